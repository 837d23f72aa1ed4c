// save_load_test.cpp - the save and load built-ins: file contents, where
// saves go, bounds and their messages, and that a failed save keeps the
// file it was meant to replace.
//
// Depends on: files/save_load.h, core/memory_image.h, core/errors.h,
// tests/support/harness.h.
#include "files/save_load.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/memory_image.h"
#include "tests/support/builtin_call.h"
#include "tests/support/harness.h"

namespace fs = std::filesystem;

namespace {

constexpr int SAVE_FN = 34;
constexpr int LOAD_FN = 35;

const std::string kSaveOutside = "ZOT Execution error: Se intent\xa2 escribir un bloque fuera de la memoria. (save)";
const std::string kLoadOutside = "ZOT Execution error: Se intent\xa2 leer fuera de la memoria. (load)";
const std::string kLoadNoOpen = "ZOT Execution error: No se pudo abrir el archivo para lectura. (load)";
const std::string kLoadNoRead = "ZOT Execution error: No se pudo leer el archivo. (load)";

constexpr const char* kProgram = R"(
text plain "slot1.sav"
text nested "games\\slot1.sav"
text ten "ten.bin"
text missing "nothere.sav"
text cpus "cpus.sav"
global data[] = {7, -1, 0x12345678, 0x80000000, 0x7fffffff}
global spare[8]
process main()
loop:
  FRAME
  JUMP loop
end process
)";

const std::vector<int32_t> kData = {7, -1, 0x12345678, INT32_MIN, INT32_MAX};

std::string le_bytes(const std::vector<int32_t>& cells) {
  std::string s;
  for (int32_t v : cells)
    for (int k = 0; k < 4; k++) s.push_back(char(uint32_t(v) >> (8 * k)));
  return s;
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string& path, const std::string& bytes) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class SaveLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd = fs::current_path();
    fs::current_path(temp_dir("work"));
    ASSERT_TRUE(load_in_process(kProgram));
    old_handler = zot_exit_handler;
    zot_exit_handler = throw_exit;
    data = sym("data");
    spare = sym("spare");
    for (int i = 0; i < 8; i++) mem[spare + i] = 1000 + i;
  }
  void TearDown() override {
    zot_exit_handler = old_handler;
    fs::current_path(old_cwd);
  }

  int32_t text(const char* name) { return sym(name); }
  Call do_save(const char* name, int32_t first, int32_t count) {
    return call_one_result(SAVE_FN, save, {text(name), first, count});
  }
  Call do_load(const char* name, int32_t first) { return call_one_result(LOAD_FN, load, {text(name), first}); }
  std::vector<int32_t> cells(int first, int n) { return std::vector<int32_t>(mem + first, mem + first + n); }

  fs::path old_cwd;
  void (*old_handler)(int) = nullptr;
  int data = 0, spare = 0;
};

// ---- round trips ---------------------------------------------------------------

TEST_F(SaveLoad, RoundTripInWorkingDirectory) {
  Call s = do_save("plain", data, 5);
  EXPECT_FALSE(s.exited);
  EXPECT_EQ(s.result, text("plain"));
  EXPECT_EQ(s.out, "Looking for save file: sav/slot1.sav\nLooking for save file: slot1.sav\n");
  EXPECT_EQ(file_bytes("slot1.sav"), le_bytes(kData));
  EXPECT_STREQ(full, "slot1.sav");
  EXPECT_FALSE(fs::exists("slot1.sav.tmp"));

  Call l = do_load("plain", spare);
  EXPECT_FALSE(l.exited);
  EXPECT_EQ(l.result, text("plain"));
  EXPECT_EQ(cells(spare, 5), kData);
  EXPECT_EQ(mem[spare + 5], 1005) << "a cell beyond the file was written";
}

// A save goes to the directory named after its extension when there is
// one; the game's directory part is dropped, and load finds the file again
// through the extension directory.
TEST_F(SaveLoad, ExtensionDirectoryHoldsTheSave) {
  fs::create_directory("sav");
  Call s = do_save("nested", data, 3);
  EXPECT_EQ(s.result, text("nested"));
  EXPECT_EQ(s.out, "Looking for save file: sav/slot1.sav\n");
  EXPECT_EQ(file_bytes("sav/slot1.sav"), le_bytes({7, -1, 0x12345678}));
  EXPECT_FALSE(fs::exists("slot1.sav"));
  EXPECT_FALSE(fs::exists("games"));
  EXPECT_STREQ(text_at(text("nested")), "games/slot1.sav");  // converted in place

  Call l = do_load("nested", spare);
  EXPECT_EQ(l.result, text("nested"));
  EXPECT_STREQ(full, "sav/slot1.sav");
  EXPECT_EQ(cells(spare, 4), (std::vector<int32_t>{7, -1, 0x12345678, 1003}));
}

TEST_F(SaveLoad, SaveReplacesOldFile) {
  write_bytes("slot1.sav", "an older and longer save file");
  Call s = do_save("plain", data + 1, 2);
  EXPECT_EQ(s.result, text("plain"));
  EXPECT_EQ(file_bytes("slot1.sav"), le_bytes({-1, 0x12345678}));
}

TEST_F(SaveLoad, TenByteFileLoadsTwoCells) {
  write_bytes("ten.bin", le_bytes({0x01020304, -2}) + "\x7f\x7f");
  Call l = do_load("ten", spare);
  EXPECT_FALSE(l.exited);
  EXPECT_EQ(l.result, text("ten"));
  EXPECT_EQ(cells(spare, 3), (std::vector<int32_t>{0x01020304, -2, 1002}));
}

// Cells loaded into watched places (decoded code) are reported, and only
// those the file held.
TEST_F(SaveLoad, LoadReportsWrittenCellsToTheWatch) {
  static std::vector<int> seen;
  seen.clear();
  auto* old_hook = on_code_written;
  on_code_written = [](int addr) { seen.push_back(addr); };
  mem_watch[spare + 1] |= WATCH_CODE;
  mem_watch[spare + 3] |= WATCH_CODE;
  write_bytes("ten.bin", le_bytes({5, 6}));
  do_load("ten", spare);
  mem_watch[spare + 1] &= uint8_t(~WATCH_CODE);
  mem_watch[spare + 3] &= uint8_t(~WATCH_CODE);
  on_code_written = old_hook;
  EXPECT_EQ(seen, std::vector<int>{spare + 1});
}

// ---- bounds ----------------------------------------------------------------------

struct SaveBound {
  int32_t first, count;
  bool ok;
};

TEST_F(SaveLoad, SaveBounds) {
  const SaveBound cases[] = {
      {35, 1, false},          {36, 1, true},          {36, 0, true},        {MEM_CELLS - 1, 1, true},
      {MEM_CELLS - 1, 2, false}, {MEM_CELLS, 0, true}, {36, -1, false},      {-5, 1, false},
      {INT_MAX, INT_MAX, false}, {100, INT_MAX, false}, {INT_MIN, INT_MAX, false},
  };
  for (const SaveBound& c : cases) {
    SCOPED_TRACE("first " + std::to_string(c.first) + " count " + std::to_string(c.count));
    fs::remove("slot1.sav");
    Call s = do_save("plain", c.first, c.count);
    if (c.ok) {
      EXPECT_FALSE(s.exited);
      EXPECT_EQ(s.result, text("plain"));
      EXPECT_EQ(file_bytes("slot1.sav").size(), size_t(c.count) * 4);
    } else {
      EXPECT_TRUE(s.exited);
      EXPECT_EQ(s.result, 0);
      EXPECT_EQ(s.out, kSaveOutside);
      EXPECT_FALSE(fs::exists("slot1.sav"));
    }
  }
}

TEST_F(SaveLoad, LoadBeforeTheGlobalsIsRefused) {
  write_bytes("ten.bin", le_bytes({1}));
  int32_t header1 = mem[1];
  Call l = do_load("ten", 35);
  EXPECT_TRUE(l.exited);
  EXPECT_EQ(l.result, 0);
  EXPECT_EQ(l.out, kLoadOutside);
  EXPECT_EQ(mem[1], header1);
}

TEST_F(SaveLoad, LoadPastTheEndIsRefused) {
  write_bytes("ten.bin", le_bytes({11, 22}));
  int32_t last = mem[MEM_CELLS - 1];
  Call l = do_load("ten", MEM_CELLS - 1);
  EXPECT_TRUE(l.exited);
  EXPECT_EQ(l.result, 0);
  EXPECT_EQ(l.out, kLoadOutside);
  EXPECT_EQ(mem[MEM_CELLS - 1], last);

  Call fits = do_load("ten", MEM_CELLS - 2);
  EXPECT_FALSE(fits.exited);
  EXPECT_EQ(cells(MEM_CELLS - 2, 2), (std::vector<int32_t>{11, 22}));
}

TEST_F(SaveLoad, LoadOfMissingFile) {
  Call l = do_load("missing", spare);
  EXPECT_TRUE(l.exited);
  EXPECT_EQ(l.result, 0);
  EXPECT_NE(l.out.find("failed nothere.sav\n"), std::string::npos) << l.out;
  ASSERT_GE(l.out.size(), kLoadNoOpen.size());
  EXPECT_EQ(l.out.substr(l.out.size() - kLoadNoOpen.size()), kLoadNoOpen);
}

// A sysfs file says it is a page long but holds a few bytes: fewer cells
// arrive than its length promised.
TEST_F(SaveLoad, LoadOfFileShorterThanItsLength) {
  const char* source = "/sys/devices/system/cpu/online";
  std::error_code ec;
  if (!fs::exists(source, ec)) GTEST_SKIP() << source << " is not available";
  fs::create_symlink(source, "cpus.sav");
  Call l = do_load("cpus", spare);
  if (!l.exited && l.result == text("cpus")) GTEST_SKIP() << source << " reads as long as it claims";
  EXPECT_TRUE(l.exited);
  EXPECT_EQ(l.result, 0);
  EXPECT_EQ(l.out, kLoadNoRead);
}

// ---- failed saves keep the old file --------------------------------------------------

struct FailedSave {
  const char* label;
  std::function<void()> prepare;
  const char* old_path;  // the file that must survive
};

TEST_F(SaveLoad, FailedSaveKeepsOldFile) {
  const std::string old_bytes = le_bytes({41, 42, 43});
  const FailedSave cases[] = {
      // Neither candidate can be created: the extension directory is a
      // file, and a directory stands where the temporary would go.
      {"nothing_creatable",
       [] {
         write_bytes("sav", "not a directory");
         fs::create_directory("slot1.sav.tmp");
       },
       "slot1.sav"},
      // The data cannot reach the disk: every write fails.
      {"write_fails", [] { fs::create_symlink("/dev/full", "slot1.sav.tmp"); }, "slot1.sav"},
      // Written, but cannot take the final name: a directory is there.
      {"rename_fails", [] { fs::create_directories("sav/slot1.sav"); }, "sav/slot1.sav/old"},
  };
  for (const FailedSave& c : cases) {
    SCOPED_TRACE(c.label);
    if (std::string(c.label) == "write_fails" && !fs::exists("/dev/full")) continue;
    fs::path root = fs::current_path();
    fs::create_directory(c.label);
    fs::current_path(c.label);
    c.prepare();
    write_bytes(c.old_path, old_bytes);
    Call s = do_save("plain", data, 5);
    EXPECT_FALSE(s.exited);
    EXPECT_EQ(s.result, 0);
    EXPECT_STREQ(full, "");
    EXPECT_EQ(file_bytes(c.old_path), old_bytes);
    // nothing left behind but what was prepared
    EXPECT_FALSE(fs::is_regular_file("slot1.sav.tmp"));
    EXPECT_FALSE(fs::exists("sav/slot1.sav.tmp"));
    fs::current_path(root);
  }
}

TEST_F(SaveLoad, ReadOnlyDirectoriesKeepOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  write_bytes("sav/slot1.sav", "old");
  const auto read_only = fs::perms::owner_read | fs::perms::owner_exec;
  fs::permissions("sav", read_only);
  fs::permissions(".", read_only);
  Call s = do_save("plain", data, 1);
  fs::permissions(".", fs::perms::owner_all);
  fs::permissions("sav", fs::perms::owner_all);
  EXPECT_FALSE(s.exited);
  EXPECT_EQ(s.result, 0);
  EXPECT_EQ(file_bytes("sav/slot1.sav"), "old");
  EXPECT_FALSE(fs::exists("slot1.sav"));
}

// ---- through the dispatcher --------------------------------------------------------

TEST_F(SaveLoad, EndToEndThroughBuiltins) {
  InProcessRun run = run_in_process(R"(
text name "e2e.sav"
global data[] = {11, -22, 33}
global copy[3]
global saved, loaded
process main()
  PUSH saved
  PUSH name
  PUSH data
  PUSH 3
  BUILTIN save
  ASSIGN
  POP
  PUSH loaded
  PUSH name
  PUSH copy
  BUILTIN load
  ASSIGN
  POP
  RETURN
end process
)");
  EXPECT_FALSE(run.exited) << run.out;
  EXPECT_EQ(file_bytes("e2e.sav"), le_bytes({11, -22, 33}));
  EXPECT_EQ(mem[sym("saved")], sym("name"));
  EXPECT_EQ(mem[sym("loaded")], sym("name"));
  EXPECT_EQ(cells(sym("copy"), 3), (std::vector<int32_t>{11, -22, 33}));
}

TEST_F(SaveLoad, EndToEndSaveIntoHeaderEndsTheProgram) {
  InProcessRun run = run_in_process(R"(
text name "e2e.sav"
process main()
  PUSH name
  PUSH 35
  PUSH 1
  BUILTIN save
  POP
  RETURN
end process
)");
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, kSaveOutside);
  EXPECT_FALSE(fs::exists("e2e.sav"));
}

}  // namespace
