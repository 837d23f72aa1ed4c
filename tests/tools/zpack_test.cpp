// zpack_test.cpp - the game packer end to end: zpack writes a game from the
// real run-time, the game runs its own program and finds its resources in
// its own archive; zpack's refusals; trailers that lie about their sizes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/memory_image.h"
#include "tests/support/harness.h"

namespace fs = std::filesystem;

namespace {

const std::string EXIT_WITH_5 = "process main()\n  PUSH 5\n  BUILTIN exit\n";

// Loads a cell block from "SLOT.DAT" to cell 300 and exits with cell 300.
const std::string LOAD_SLOT =
    "text slot \"SLOT.DAT\"\n"
    "process main()\n"
    "  PUSH slot\n  PUSH 300\n  BUILTIN load\n  POP\n"
    "  PUSH 300\n  LOAD\n  BUILTIN exit\n";

std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

void put_le32(std::string& s, int32_t v) {
  for (int i = 0; i < 4; i++) s.push_back(char(uint32_t(v) >> (8 * i)));
}

int32_t le32_at(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) v |= uint32_t(uint8_t(s[at + size_t(i)])) << (8 * i);
  return int32_t(v);
}

std::string trailer(int32_t exesize, int32_t datsize) {
  std::string t;
  put_le32(t, exesize);
  put_le32(t, datsize);
  return t + "QK";
}

std::string cell_file(int32_t v) {
  std::string s;
  put_le32(s, v);
  return s;
}

// Runs zpack with `args`; standard output and error are kept apart.
ToolRun zpack(const std::vector<std::string>& args) { return run_tool(ZPACK_PATH, args); }

// What the run-time prints on start-up for its own trailer.
std::string packed_banner(size_t runtime, size_t exesize, size_t datsize) {
  std::string e = std::to_string(exesize), d = std::to_string(datsize), s = std::to_string(runtime);
  std::string datstart = datsize ? std::to_string(runtime + exesize) : "0";
  return "searching for magic\nFound exe\ndata and exe packed\nexesize: " + e + "\ndatsize: " + d +
         "\n[Q][K]\nexesize: " + e + " datasize: " + d + " exestart: " + s + " datstart: " + datstart +
         " filepos:" + s + "\n SDL KEY INIT\n" + sound_start_lines();
}

bool executable(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && (st.st_mode & 0777) == 0755;
}

// The game is the run-time, then the program file, with an empty archive,
// and runs that program whatever its command line names. The run-time comes
// from beside zpack when none is named.
TEST(Zpack, GameRunsItsOwnProgram) {
  std::string dir = temp_dir("game"), cwd = temp_dir("cwd");
  write_program(EXIT_WITH_5, dir + "/game.prg");
  ToolRun packed = zpack({dir + "/game", dir + "/game.prg"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_EQ(packed.err, "");

  std::string runtime = bytes_of(ZOT32RUN_PATH), prg = bytes_of(dir + "/game.prg"), game = bytes_of(dir + "/game");
  EXPECT_EQ(game, runtime + prg + trailer(int32_t(prg.size()), 0));
  EXPECT_TRUE(executable(dir + "/game"));
  EXPECT_FALSE(fs::exists(dir + "/game.tmp"));

  ProcessRun run = run_zot({dir + "/game", "nonsense.prg"}, cwd);
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.out, packed_banner(runtime.size(), prg.size(), 0));
}

// The appended archive is a ZIP of its own: it starts with a local header
// at its byte 0, its central directory offset counts from there, and an
// independent reader sees every file deflated under its path below the
// resource directory.
TEST(Zpack, ArchiveIsAZipOfItsOwn) {
  std::string dir = temp_dir("zip");
  write_program(EXIT_WITH_5, dir + "/game.prg");
  write_bytes(dir + "/res/slot.dat", cell_file(42));
  write_bytes(dir + "/res/fpg/hero.fpg", std::string(5000, 'h'));
  write_bytes(dir + "/res/gfx/other.fpg", "other");
  ToolRun packed = zpack({dir + "/game", dir + "/game.prg", dir + "/res", "--runtime", ZOT32RUN_PATH});
  ASSERT_EQ(packed.status, 0) << packed.err;

  std::string game = bytes_of(dir + "/game"), prg = bytes_of(dir + "/game.prg");
  size_t runtime = fs::file_size(ZOT32RUN_PATH);
  ASSERT_GT(game.size(), runtime + prg.size() + 10 + 22);
  ASSERT_EQ(game.substr(game.size() - 2), "QK");
  EXPECT_EQ(le32_at(game, game.size() - 10), int32_t(prg.size()));
  int32_t datsize = le32_at(game, game.size() - 6);
  ASSERT_EQ(size_t(datsize), game.size() - runtime - prg.size() - 10);
  std::string zip = game.substr(runtime + prg.size(), size_t(datsize));
  EXPECT_EQ(zip.substr(0, 4), "PK\x03\x04");
  size_t eocd = zip.size() - 22;
  ASSERT_EQ(zip.substr(eocd, 4), "PK\x05\x06");
  EXPECT_EQ(le32_at(zip, eocd + 12) + le32_at(zip, eocd + 16), int32_t(eocd));  // directory size + offset

  write_bytes(dir + "/archive.zip", zip);
  std::string script =
      "import zipfile, sys\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "for i in z.infolist(): print(i.filename, i.compress_type, len(z.read(i)), z.read(i)[:2].hex())\n";
  write_bytes(dir + "/list.py", script);
  std::string cmd = "python3 " + dir + "/list.py " + dir + "/archive.zip > " + dir + "/list.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(bytes_of(dir + "/list.txt"), "fpg/hero.fpg 8 5000 6868\ngfx/other.fpg 8 5 6f74\nslot.dat 8 4 2a00\n");
}

// zpack names every member the run-time's lookup can never return, and
// packs it all the same.
TEST(Zpack, WarnsOfUnreachableMembers) {
  std::string dir = temp_dir("warn");
  write_program(EXIT_WITH_5, dir + "/game.prg");
  for (const char* name : {"hero.fpg", "fpg/hero.fpg", "FPG/boss.fpg", "gfx/x.fpg", "b.c/a.b.c", "noext", "x/noext",
                           "SLOT.DAT", "slot.dat"})
    write_bytes(dir + "/res/" + name, "data");
  write_bytes(dir + "/res/empty.dat", "");
  ToolRun packed = zpack({dir + "/game", dir + "/game.prg", dir + "/res", "--runtime", ZOT32RUN_PATH});
  EXPECT_EQ(packed.status, 0);
  const std::string other =
      " is in a directory other than its extension's: only NAME.EXT and EXT/NAME.EXT are looked up\n";
  EXPECT_EQ(packed.err, "zpack: warning: empty.dat is empty, which the run-time takes as missing\n"
                        "zpack: warning: fpg/hero.fpg is hidden by hero.fpg at the top of the archive\n"
                        "zpack: warning: gfx/x.fpg" + other +
                        "zpack: warning: slot.dat has the name of an earlier member (letter case is ignored)\n"
                        "zpack: warning: x/noext" + other);
  EXPECT_NE(packed.out.find("(10 members)"), std::string::npos) << packed.out;
}

// The same inputs give the same bytes whatever the files' times; the
// run-time's trace files lying in the resource folder are left out with a
// warning (one in a subdirectory is an ordinary member).
TEST(Zpack, SameInputsSameBytes) {
  std::string dir = temp_dir("repro");
  write_program(EXIT_WITH_5, dir + "/game.prg");
  write_bytes(dir + "/res/slot.dat", cell_file(42));
  write_bytes(dir + "/res/fpg/hero.fpg", std::string(300, 'h'));
  write_bytes(dir + "/res/videoout.txt", "trace");
  write_bytes(dir + "/res/ZIPOUT.TXT", "trace");
  write_bytes(dir + "/res/txt/videoout.txt", "kept");
  ToolRun first = zpack({dir + "/a", dir + "/game.prg", dir + "/res", "--runtime", ZOT32RUN_PATH});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "zpack: warning: ZIPOUT.TXT is a trace file of the run-time, left out\n"
                       "zpack: warning: videoout.txt is a trace file of the run-time, left out\n");
  EXPECT_NE(first.out.find("(3 members)"), std::string::npos) << first.out;

  for (const char* name : {"slot.dat", "fpg/hero.fpg", "fpg"}) {
    std::string path = dir + "/res/" + name;
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  }
  ToolRun second = zpack({dir + "/b", dir + "/game.prg", dir + "/res", "--runtime", ZOT32RUN_PATH});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(bytes_of(dir + "/a"), bytes_of(dir + "/b"));

  // SOURCE_DATE_EPOCH sets the members' time: 2001-09-09 01:46:40 UTC.
  ASSERT_EQ(setenv("SOURCE_DATE_EPOCH", "1000000000", 1), 0);
  ToolRun dated = zpack({dir + "/c", dir + "/game.prg", dir + "/res", "--runtime", ZOT32RUN_PATH});
  unsetenv("SOURCE_DATE_EPOCH");
  ASSERT_EQ(dated.status, 0) << dated.err;
  std::string c = bytes_of(dir + "/c");
  size_t local = c.find("PK\x03\x04", fs::file_size(ZOT32RUN_PATH));
  ASSERT_NE(local, std::string::npos);
  uint32_t dos = uint32_t(le32_at(c, local + 10));  // time in the low half, date in the high half
  EXPECT_EQ(dos & 0xFFFF, (1u << 11) | (46u << 5) | (40u / 2));
  EXPECT_EQ(dos >> 16, ((2001u - 1980u) << 9) | (9u << 5) | 9u);
  EXPECT_NE(c, bytes_of(dir + "/a"));
}

// A game run from an empty working directory loads a resource from its own
// archive, asked for in upper case: at the top of the archive or under its
// extension's directory.
class ZpackArchivedResource : public testing::TestWithParam<const char*> {};

TEST_P(ZpackArchivedResource, FoundInTheGame) {
  std::string dir = temp_dir("game"), cwd = temp_dir("cwd");
  write_program(LOAD_SLOT, dir + "/game.prg");
  write_bytes(dir + "/res/" + GetParam(), cell_file(42));
  write_bytes(dir + "/res/other.dat", cell_file(7));
  ToolRun packed = zpack({dir + "/game", dir + "/game.prg", dir + "/res", "--runtime", ZOT32RUN_PATH});
  ASSERT_EQ(packed.status, 0) << packed.err;

  ProcessRun run = run_zot({dir + "/game", "nonsense.prg"}, cwd);
  EXPECT_EQ(run.status, 42) << run.out;
  size_t prg = fs::file_size(dir + "/game.prg");
  size_t datsize = fs::file_size(dir + "/game") - fs::file_size(ZOT32RUN_PATH) - prg - 10;
  EXPECT_EQ(run.out.rfind(packed_banner(fs::file_size(ZOT32RUN_PATH), prg, datsize), 0), 0u) << run.out;
  EXPECT_EQ(run.out.find("failed"), std::string::npos) << run.out;
}
INSTANTIATE_TEST_SUITE_P(Table, ZpackArchivedResource, testing::Values("slot.dat", "dat/slot.dat"));

struct RefusalCase {
  const char* name;
  std::vector<std::string> args;  // "@" stands for the test's directory
  std::string message;            // part of zpack's message, "@" as above
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
class ZpackRefusals : public testing::TestWithParam<RefusalCase> {};

std::string at_dir(std::string s, const std::string& dir) {
  for (size_t p; (p = s.find('@')) != std::string::npos;) s.replace(p, 1, dir);
  return s;
}

// Every refusal exits with status 1, names its cause and leaves whatever
// was at OUT untouched, with no scratch file next to it.
TEST_P(ZpackRefusals, LeaveNoGame) {
  const RefusalCase& c = GetParam();
  std::string dir = temp_dir("refuse");
  write_program(EXIT_WITH_5, dir + "/game.prg");
  write_program(".header 0 = 2\n" + EXIT_WITH_5, dir + "/kind2.prg");
  write_bytes(dir + "/short.prg", std::string(size_t(PROGRAM_PREFIX) + 4 * HEADER_CELLS - 1, '\0'));
  write_bytes(dir + "/res/slot.dat", cell_file(42));
  std::string prg = bytes_of(dir + "/game.prg");
  write_bytes(dir + "/packed", bytes_of(ZOT32RUN_PATH) + prg + trailer(int32_t(prg.size()), 0));
  write_bytes(dir + "/out", "earlier");

  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(at_dir(a, dir));
  ToolRun run = zpack(args);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("zpack: " + at_dir(c.message, dir)), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(bytes_of(dir + "/out"), "earlier");
  EXPECT_FALSE(fs::exists(dir + "/out.tmp"));
  EXPECT_FALSE(fs::exists(dir + "/out.zip.tmp"));
}
INSTANTIATE_TEST_SUITE_P(
    Table, ZpackRefusals,
    testing::Values(
        RefusalCase{"missing_program", {"@/out", "@/none.prg"}, "@/none.prg: no such program file"},
        RefusalCase{"program_is_a_directory", {"@/out", "@/res"}, "@/res: not a regular file"},
        RefusalCase{"short_program", {"@/out", "@/short.prg"}, "@/short.prg: not a program file (8962 bytes"},
        RefusalCase{"unknown_kind", {"@/out", "@/kind2.prg"}, "@/kind2.prg: not a program file (image kind 2"},
        RefusalCase{"missing_directory", {"@/out", "@/game.prg", "@/nodir"}, "@/nodir: no such directory"},
        RefusalCase{"directory_is_a_file", {"@/out", "@/game.prg", "@/game.prg"}, "@/game.prg: not a directory"},
        RefusalCase{"missing_runtime", {"@/out", "@/game.prg", "--runtime", "@/nozot"}, "@/nozot: no such run-time"},
        RefusalCase{"runtime_carries_a_game", {"@/out", "@/game.prg", "--runtime", "@/packed"},
                    "@/packed: this run-time already carries a game"},
        RefusalCase{"out_is_the_runtime", {"@/out", "@/game.prg", "--runtime", "@/out"},
                    "@/out: would overwrite @/out"},
        RefusalCase{"no_directory_for_out", {"@/no/out", "@/game.prg", "@/res"},
                    "@/no/out: cannot create (no directory @/no)"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

struct Sizes {
  int32_t exesize, datsize;
};
struct LieCase {
  const char* name;
  Sizes (*lie)(Sizes truth);  // the trailer's sizes, from the true ones
  int status;
  std::string expected;  // part of the run-time's output
};
void PrintTo(const LieCase& c, std::ostream* os) { *os << c.name; }
class ZpackLyingTrailers : public testing::TestWithParam<LieCase> {};

// Bytes before the program in a packed game: the run-time itself.
const int32_t RUNTIME_SIZE = int32_t(fs::file_size(ZOT32RUN_PATH));

const std::string UNFIT = "Error: Corrupt program image (trailer sizes do not fit the file).\n";

// A run-time whose trailer lies about the sizes ends cleanly, says why, and
// never crashes.
TEST_P(ZpackLyingTrailers, EndCleanly) {
  const LieCase& c = GetParam();
  std::string dir = temp_dir("lie"), cwd = temp_dir("cwd");
  write_program(LOAD_SLOT, dir + "/game.prg");
  write_bytes(dir + "/res/slot.dat", cell_file(42));
  ToolRun packed = zpack({dir + "/good", dir + "/game.prg", dir + "/res", "--runtime", ZOT32RUN_PATH});
  ASSERT_EQ(packed.status, 0) << packed.err;
  std::string good = bytes_of(dir + "/good");
  Sizes s = c.lie({le32_at(good, good.size() - 10), le32_at(good, good.size() - 6)});
  write_bytes(dir + "/game", good.substr(0, good.size() - 10) + trailer(s.exesize, s.datsize));
  fs::permissions(dir + "/game", fs::perms::owner_all);

  ProcessRun run = run_zot({dir + "/game"}, cwd, {"ZOT_MAX_FRAMES=5"});
  EXPECT_EQ(run.status, c.status) << run.out;
  EXPECT_NE(run.out.find(c.expected), std::string::npos) << run.out;
}
INSTANTIATE_TEST_SUITE_P(
    Table, ZpackLyingTrailers,
    testing::Values(
        // Sizes that put the program before the start of the file or past
        // its end are refused before anything is read.
        LieCase{"datsize_beyond_the_file", [](Sizes t) { return Sizes{t.exesize, INT32_MAX}; }, 2, UNFIT},
        // The program alone larger than the file: not read from the start
        // of the file either.
        LieCase{"exesize_beyond_the_file", [](Sizes) { return Sizes{INT32_MAX, 0}; }, 2, UNFIT},
        LieCase{"sizes_one_byte_too_large", [](Sizes t) { return Sizes{t.exesize, t.datsize + RUNTIME_SIZE + 1}; }, 2,
                UNFIT},
        LieCase{"exesize_negative", [](Sizes) { return Sizes{-100000, 0}; }, 2, UNFIT},
        LieCase{"exesize_most_negative", [](Sizes) { return Sizes{INT32_MIN, 7}; }, 2, UNFIT},
        LieCase{"datsize_negative", [](Sizes t) { return Sizes{t.exesize, -1}; }, 2, UNFIT},
        // The program is found and the archive start lands inside the
        // archive: its members cannot be read.
        LieCase{"archive_start_inside_the_archive", [](Sizes t) { return Sizes{t.exesize + 7, t.datsize - 7}; }, 1,
                "ZOT Execution error: No se pudo abrir el archivo para lectura. (load)"},
        // The archive start lands inside the program: the ZIP reader finds
        // the directory from the end and allows for the bytes before it.
        LieCase{"archive_start_inside_the_program", [](Sizes t) { return Sizes{t.exesize - 100, t.datsize + 100}; },
                42, "FOUND IT!"}),
    [](const testing::TestParamInfo<LieCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A stand-in for the browser build's folder: zpack only copies it.
std::string fake_web_runtime() {
  std::string web = temp_dir("web");
  for (const char* f : {"index.html", "zot32run.js", "zot32run.wasm"}) write_bytes(web + "/" + f, std::string(f) + " body");
  return web;
}

// --web: the browser build's three files copied, and game.zot a packed game
// with a placeholder where the run-time would be.
TEST(ZpackWeb, WritesThePageAndThePackedGame) {
  std::string dir = temp_dir("game"), web = fake_web_runtime();
  write_program(EXIT_WITH_5, dir + "/game.prg");
  ToolRun r = zpack({"--web", dir + "/site", dir + "/game.prg", "--web-runtime", web});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* f : {"index.html", "zot32run.js", "zot32run.wasm"})
    EXPECT_EQ(bytes_of(dir + "/site/" + f), std::string(f) + " body");
  std::string prg = bytes_of(dir + "/game.prg"), head = "zot32run web game\n";
  EXPECT_EQ(bytes_of(dir + "/site/game.zot"), head + prg + trailer(int32_t(prg.size()), 0));
  EXPECT_FALSE(fs::exists(dir + "/site/.zot-web-head.tmp"));
}

TEST(ZpackWeb, RefusesAFolderWithoutTheBrowserBuild) {
  std::string dir = temp_dir("game"), empty = temp_dir("empty");
  write_program(EXIT_WITH_5, dir + "/game.prg");
  ToolRun r = zpack({"--web", dir + "/site", dir + "/game.prg", "--web-runtime", empty});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zpack: " + empty + ": not a browser run-time (index.html, zot32run.js and zot32run.wasm are needed)\n");
  EXPECT_FALSE(fs::exists(dir + "/site/game.zot"));
}

}  // namespace
