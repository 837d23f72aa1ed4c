// resource_test.cpp - memory bounded by what a file holds: the real
// executable loads each kind of resource from a sparse 2 GiB file (nothing
// but a header, or not even that) and from a packed archive whose member
// expands to many times the archive's size; its peak resident memory is
// read from the kernel when it ends. The reading helpers themselves are
// checked on disk files and archive members.
#include "files/resource.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/archive.h"
#include "files/lookup.h"
#include "tests/support/harness.h"

namespace fs = std::filesystem;

namespace {

// AddressSanitizer's shadow memory and quarantine make resident memory say
// nothing about the run-time's own allocations.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool RSS_MEANINGFUL = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool RSS_MEANINGFUL = false;
#else
constexpr bool RSS_MEANINGFUL = true;
#endif
#else
constexpr bool RSS_MEANINGFUL = true;
#endif

constexpr off_t TWO_GIB = off_t(2) << 30;
constexpr long LIMIT_KB = 64 * 1024;

using Bytes = std::string;

Bytes le16(int v) { return Bytes{char(v & 255), char((v >> 8) & 255)}; }
Bytes le32(int64_t v) { return le16(int(v & 0xFFFF)) + le16(int((v >> 16) & 0xFFFF)); }
Bytes magic(const char* kind) { return Bytes(kind) + "\x1a\x0d\x0a" + Bytes(1, '\0') + "\x01"; }
Bytes zeros(size_t n) { return Bytes(n, '\0'); }

// Headers of a valid file of each kind, all that the sparse files hold
// before their zeros.
Bytes fpg_head() { return magic("fpg") + zeros(768 + 576); }
Bytes map_head(int w, int h) { return magic("map") + le16(w) + le16(h) + zeros(4 + 32 + 768 + 576) + le16(0); }
Bytes fnt_head() { return magic("fnt") + zeros(768 + 576 + 4 + 256 * 16); }
Bytes pal_head() { return magic("pal") + zeros(768 + 576); }
Bytes fli_head() { return le32(0) + le16(0xAF11) + le16(1) + le16(320) + le16(200) + zeros(128 - 12); }

// A file of `size` bytes that holds `head` and then a hole.
void sparse_file(const std::string& path, const Bytes& head, off_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, head.data(), head.size()), ssize_t(head.size()));
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
}

struct SparseCase {
  const char* name;
  const char* file;  // the resource, 2 GiB
  Bytes head;        // what the file holds before the hole
  std::string call;  // the code that loads it
  const char* expected;  // part of the output; null: no error at all
};
void PrintTo(const SparseCase& c, std::ostream* os) { *os << c.name; }

std::string game(const SparseCase& c) {
  return std::string("text name \"") + c.file + "\"\nprocess main()\n" + c.call + "  PUSH 7\n  BUILTIN exit\n";
}

const char* const LOAD1 = "  PUSH name\n  BUILTIN LOADER\n  POP\n";

std::string with_loader(const char* loader) {
  std::string s = LOAD1;
  s.replace(s.find("LOADER"), 6, loader);
  return s;
}

class SparseFiles : public testing::TestWithParam<SparseCase> {};

// The program file too is a sparse 2 GiB file: the image loader reads only
// the image.
TEST_P(SparseFiles, PeakMemoryStaysSmall) {
  const SparseCase& c = GetParam();
  std::string dir = temp_dir(std::string("sparse_") + c.name);
  write_program(game(c), dir + "/game.prg");
  ASSERT_EQ(truncate((dir + "/game.prg").c_str(), TWO_GIB), 0);
  if (c.file[0]) {
    sparse_file(dir + "/" + c.file, c.head, TWO_GIB);
    if (HasFatalFailure()) return;
  }
  ProcessRun run = run_zot({ZOT32RUN_PATH, dir + "/game.prg"}, dir);
  if (c.expected) {
    EXPECT_NE(run.out.find(c.expected), std::string::npos) << run.out;
  } else {
    EXPECT_EQ(run.status, 7) << run.out;
    EXPECT_EQ(run.out.find("Execution error"), std::string::npos) << run.out;
  }
  if (RSS_MEANINGFUL) {
    EXPECT_LT(run.max_rss_kb, LIMIT_KB);
  }
}

const char FPG_INVALID[] = "Se intent\xa2 cargar un fichero FPG no v\xa0lido.";
const char MAP_INVALID[] = "Se intent\xa2 cargar un archivo de mapa inv\xa0lido.";
const char FNT_INVALID[] = "Se intent\xa2 cargar un archivo de fuente no v\xa0lido.";
const char PAL_INVALID[] = "Se intent\xa2 cargar un archivo de paleta inv\xa0lido.";

INSTANTIATE_TEST_SUITE_P(
    Table, SparseFiles,
    testing::Values(
        SparseCase{"program_only", "", {}, "", nullptr},
        SparseCase{"fpg_hole", "big.fpg", {}, with_loader("load_fpg"), FPG_INVALID},
        SparseCase{"fpg_header", "big.fpg", fpg_head(), with_loader("load_fpg"), nullptr},
        SparseCase{"map_hole", "big.map", {}, with_loader("load_map"), MAP_INVALID},
        SparseCase{"map_header", "big.map", map_head(3, 2), with_loader("load_map"), nullptr},
        SparseCase{"map_too_big_for_the_file", "big.map", map_head(65535, 65535), with_loader("load_map"),
                   MAP_INVALID},
        SparseCase{"fnt_hole", "big.fnt", {}, with_loader("load_fnt"), FNT_INVALID},
        SparseCase{"fnt_header", "big.fnt", fnt_head(), with_loader("load_fnt"), nullptr},
        SparseCase{"pal_hole", "big.pal", {}, with_loader("load_pal"), PAL_INVALID},
        SparseCase{"pal_header", "big.pal", pal_head(), with_loader("load_pal"), nullptr},
        SparseCase{"fli_hole", "big.fli", {}, "  PUSH name\n  PUSH 0\n  PUSH 0\n  BUILTIN start_fli\n  POP\n",
                   "Wrong header"},
        SparseCase{"fli_header", "big.fli", fli_head(),
                   "  PUSH name\n  PUSH 0\n  PUSH 0\n  BUILTIN start_fli\n  POP\n  BUILTIN frame_fli\n  POP\n",
                   "Frames: 1\n"}),
    [](const testing::TestParamInfo<SparseCase>& info) { return std::string(info.param.name); });

// A small archive whose FPG member expands to 96 MiB: the member is held
// once while it is read, not once by the archive and again by the loader.
TEST(ArchiveMember, IsHeldOnceWhileItIsLoaded) {
  constexpr long MEMBER_MIB = 96;
  std::string dir = temp_dir("huge_member");
  std::string head = fpg_head();
  std::ofstream(dir + "/head.bin", std::ios::binary) << head;
  std::string py =
      "import zipfile\n"
      "head = open('head.bin', 'rb').read()\n"
      "with zipfile.ZipFile('data.zot', 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    with z.open('huge.fpg', 'w') as m:\n"
      "        m.write(head)\n"
      "        for i in range(" + std::to_string(MEMBER_MIB) + "):\n"
      "            m.write(bytes(1 << 20))\n";
  std::ofstream(dir + "/make.py") << py;
  ASSERT_EQ(std::system(("cd '" + dir + "' && python3 make.py").c_str()), 0);
  EXPECT_LT(fs::file_size(dir + "/data.zot"), 1u << 20);

  write_program("text name \"huge.fpg\"\nprocess main()\n"
                "  PUSH name\n  BUILTIN load_fpg\n  BUILTIN exit\n",
                dir + "/game.prg");
  ProcessRun base = run_zot({ZOT32RUN_PATH, dir + "/game.prg"}, temp_dir("huge_member_base"));
  ProcessRun run = run_zot({ZOT32RUN_PATH, dir + "/game.prg"}, dir);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Read " + std::to_string((MEMBER_MIB << 20) + long(head.size()))), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("Execution error"), std::string::npos) << run.out;
  if (RSS_MEANINGFUL) {
    // The run without the archive fails to find the file: its peak is the
    // run-time's own.
    EXPECT_LT(run.max_rss_kb - base.max_rss_kb, MEMBER_MIB * 1024 * 3 / 2);
  }
}

// ---- the helpers ------------------------------------------------------------------

struct InDir {
  fs::path old = fs::current_path();
  explicit InDir(const std::string& dir) { fs::current_path(dir); }
  ~InDir() { fs::current_path(old); }
};

TEST(Resource, ReadsAtOffsetsAndTheFrontOfADiskFile) {
  std::string dir = temp_dir("resource_disk");
  std::ofstream(dir + "/f.bin", std::ios::binary) << "0123456789";
  FILE* f = std::fopen((dir + "/f.bin").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(resource_length(f), 10);
  char buf[8] = {};
  EXPECT_EQ(read_at(f, 7, buf, sizeof buf), 3u);
  EXPECT_EQ(std::string(buf, 3), "789");
  EXPECT_EQ(read_at(f, -1, buf, 1), 0u);
  uint8_t* data = nullptr;
  ASSERT_EQ(read_front(f, 4, &data), RF_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 4), "0123");
  std::free(data);
  EXPECT_EQ(read_front(f, 11, &data), RF_SHORT);
  EXPECT_EQ(data, nullptr);
  std::fclose(f);
}

TEST(Resource, TheFrontOfAMemberIsItsOwnBuffer) {
  std::string dir = temp_dir("resource_member");
  std::ofstream(dir + "/m.bin", std::ios::binary) << "abcdefghij";
  ASSERT_EQ(std::system(("cd '" + dir + "' && zip -q data.zot m.bin && rm m.bin").c_str()), 0);
  InDir in(dir);
  datastartpos = 0;
  char name[] = "m.bin";
  testing::internal::CaptureStdout();
  FILE* f = memz_open_file(name);
  testing::internal::GetCapturedStdout();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(resource_length(f), 10);
  char buf[3] = {};
  EXPECT_EQ(read_at(f, 8, buf, sizeof buf), 2u);
  EXPECT_EQ(std::string(buf, 2), "ij");
  const char* member = zipptr;
  uint8_t* data = nullptr;
  ASSERT_EQ(read_front(f, 10, &data), RF_OK);
  EXPECT_EQ(reinterpret_cast<const char*>(data), member);  // no copy
  EXPECT_EQ(zipptr, nullptr);
  std::fclose(f);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 10), "abcdefghij");
  std::free(data);
}

}  // namespace
