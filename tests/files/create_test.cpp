// create_test.cpp - creating the run-time's own files: what create_own and
// create_new do with each kind of thing found at the name, and that nothing
// a link or a second hard link leads to is changed.
//
// Depends on: files/create.h, tests/support/harness.h (temp_dir).
#include "files/create.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "tests/support/harness.h"

namespace fs = std::filesystem;

namespace {

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The umask can only be read by setting it, so this sets 0 and at once puts the old value back; a
// file another thread created in between would get the wrong mode.
mode_t current_umask() {
  mode_t m = umask(0);
  umask(m);
  return m;
}

// A working directory "work" and a directory "outside" beside it holding a
// file "victim" that must never change.
class CreateOwn : public ::testing::Test {
 protected:
  // The old directory is saved before the move into "work", since TearDown must return there. The
  // tests rely on the move: "trace.txt" and "../outside/victim" are relative names.
  void SetUp() override {
    old_cwd = fs::current_path();
    root = temp_dir("root");
    fs::create_directories(root + "/work");
    fs::create_directories(root + "/outside");
    write_bytes(root + "/outside/victim", "victim's bytes");
    fs::current_path(root + "/work");
  }
  void TearDown() override { fs::current_path(old_cwd); }

  // Counting names besides "victim" catches a write through the dangling link, which would leave
  // "new.txt" here while the victim's bytes stayed intact.
  void expect_outside_unchanged() {
    EXPECT_EQ(file_bytes(root + "/outside/victim"), "victim's bytes");
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(root + "/outside")) n += entry.path().filename() != "victim";
    EXPECT_EQ(n, 0u) << "a file was created outside the working directory";
  }

  fs::path old_cwd;
  std::string root;
};

struct Planted {
  const char* label;
  std::function<void()> plant;  // what stands at "trace.txt" before the open
  // Holds for create_own only. The two functions part at "old_plain_file", which create_own
  // empties and reuses but create_new refuses.
  bool opens;
};

const Planted kPlanted[] = {
    {"nothing", [] {}, true},
    {"old_plain_file", [] { write_bytes("trace.txt", "an earlier run's lines"); }, true},
    {"link_to_a_file", [] { fs::create_symlink("../outside/victim", "trace.txt"); }, false},
    {"dangling_link", [] { fs::create_symlink("../outside/new.txt", "trace.txt"); }, false},
    {"hard_link", [] { fs::create_hard_link("../outside/victim", "trace.txt"); }, false},
    {"directory", [] { fs::create_directory("trace.txt"); }, false},
    {"fifo", [] { ASSERT_EQ(mkfifo("trace.txt", 0666), 0); }, false},
};

TEST_F(CreateOwn, WhatStandsAtTheName) {
  for (bool read_too : {true, false}) {
    for (const Planted& c : kPlanted) {
      SCOPED_TRACE(std::string(c.label) + (read_too ? " w+" : " wb"));
      // Removes a link itself, not its target, and accepts a missing name, so each case starts
      // from a free name.
      fs::remove_all("trace.txt");
      c.plant();
      // For the fifo, a blocking write-only open would wait for a reader, so a wrong open can hang
      // the test instead of failing it.
      FILE* f = create_own("trace.txt", read_too);
      ASSERT_EQ(f != nullptr, c.opens);
      if (f) {
        EXPECT_GE(std::fputs("new line\n", f), 0);
        if (read_too) {
          // C requires a repositioning call between writing and reading on one update stream.
          std::rewind(f);
          char back[16] = {};
          EXPECT_NE(std::fgets(back, sizeof back, f), nullptr);
          EXPECT_STREQ(back, "new line\n");
        }
        std::fclose(f);
        EXPECT_EQ(file_bytes("trace.txt"), "new line\n");
        struct stat st;
        // lstat does not follow links, so a link left at the name would fail the regular-file
        // check.
        ASSERT_EQ(lstat("trace.txt", &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // Only a new file's mode is checked: umask 022 gives 0644.
        if (std::string(c.label) == "nothing") {
          EXPECT_EQ(st.st_mode & 0777, 0666 & ~current_umask());
        }
      }
      expect_outside_unchanged();
    }
  }
}

TEST_F(CreateOwn, CreateNewOnlyWhereNothingIs) {
  for (const Planted& c : kPlanted) {
    SCOPED_TRACE(c.label);
    fs::remove_all("trace.txt");
    c.plant();
    // Asked before create_new, which takes the name. A dangling link counts as taken although its
    // target does not exist.
    bool was_free = name_free("trace.txt");
    EXPECT_EQ(was_free, std::string(c.label) == "nothing");
    // Cleared so that an EEXIST below cannot be left from an earlier call.
    errno = 0;
    FILE* f = create_new("trace.txt");
    EXPECT_EQ(f != nullptr, was_free);
    if (f) {
      std::fputs("picture", f);
      std::fclose(f);
      EXPECT_EQ(file_bytes("trace.txt"), "picture");
    } else {
      EXPECT_EQ(errno, EEXIST);
    }
    expect_outside_unchanged();
  }
}

TEST_F(CreateOwn, AMissingDirectoryCreatesNothing) {
  EXPECT_EQ(create_new("nodir/x"), nullptr);
  // A missing directory must not look like a taken name; errno is read before create_own can
  // change it.
  EXPECT_NE(errno, EEXIST);
  EXPECT_EQ(create_own("nodir/x", true), nullptr);
}

}  // namespace
