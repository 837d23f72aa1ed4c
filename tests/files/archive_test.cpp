// archive_test.cpp - the packed data archive against ZIP files written by
// Info-ZIP's zip and by Python's zipfile: members found by base name or
// under their extension's directory whatever their letter case, "data.zot"
// in the working directory, an archive appended to other bytes, the console
// and trace lines, and archives that are truncated, corrupt or lie.
#include "files/archive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "files/lookup.h"
#include "tests/support/harness.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::string;

// Compressible, distinct contents: deflate has something to do and a
// member read from the wrong place cannot pass for the right one.
Bytes pattern(const std::string& seed, size_t n) {
  Bytes b;
  for (size_t i = 0; b.size() < n; i++) b += seed + std::to_string(i % 97) + ";";
  b.resize(n);
  return b;
}

const Bytes HERO = pattern("hero", 3000);
const Bytes TILES = pattern("tiles", 2000);
const Bytes BOSS = pattern("boss", 700);
const Bytes MUSIC = pattern("music", 500);

void write_file(const std::string& path, const Bytes& b) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << b;
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

bool sh(const std::string& command) { return std::system(command.c_str()) == 0; }

// Writes `members` under `dir`, their names as the archive will hold them.
void write_members(const std::string& dir, const std::vector<std::pair<std::string, Bytes>>& members) {
  for (const auto& [name, bytes] : members) write_file(dir + "/" + name, bytes);
}

constexpr char MAKE_ZIP_PY[] =
    "import sys, zipfile\n"
    "method = zipfile.ZIP_STORED if sys.argv[2] == 'stored' else zipfile.ZIP_DEFLATED\n"
    "with zipfile.ZipFile(sys.argv[1], 'w', method) as z:\n"
    "    for name in sys.argv[3:]:\n"
    "        z.write(name)\n";

// Archives `names` (files under `dir`) into `dir`/`out` with Python's
// zipfile, every member stored or every member deflated.
bool python_zip(const std::string& dir, const std::string& out, const std::string& method,
                const std::vector<std::string>& names) {
  write_file(dir + "/make_zip.py", MAKE_ZIP_PY);
  std::string command = "cd '" + dir + "' && python3 make_zip.py '" + out + "' " + method;
  for (const std::string& n : names) command += " '" + n + "'";
  return sh(command);
}

// The members every builder puts in its archive.
const std::vector<std::pair<std::string, Bytes>> MEMBERS = {
    {"hero.fpg", HERO}, {"fpg/tiles.fpg", TILES}, {"gfx/boss.fpg", BOSS}, {"empty.map", ""}, {"MUSIC.PCM", MUSIC}};

std::vector<std::string> member_names() {
  std::vector<std::string> names;
  for (const auto& m : MEMBERS) names.push_back(m.first);
  return names;
}

struct Builder {
  const char* label;
  std::function<bool(const std::string& dir)> build;  // writes dir/data.zot
};

const Builder BUILDERS[] = {
    // Info-ZIP deflates what it can; the sound is added stored.
    {"info_zip", [](const std::string& dir) {
       return sh("cd '" + dir + "' && zip -q -X -D data.zot hero.fpg fpg/tiles.fpg gfx/boss.fpg empty.map" +
                 " && zip -q -X -D -0 data.zot MUSIC.PCM");
     }},
    {"python_stored", [](const std::string& dir) { return python_zip(dir, "data.zot", "stored", member_names()); }},
    {"python_deflated",
     [](const std::string& dir) { return python_zip(dir, "data.zot", "deflated", member_names()); }},
};

void PrintTo(const Builder& b, std::ostream* os) { *os << b.label; }

// Runs the test in another working directory.
struct InDir {
  fs::path old = fs::current_path();
  explicit InDir(const std::string& dir) { fs::current_path(dir); }
  ~InDir() { fs::current_path(old); }
};

long trace_end() {
  if (!rum) return 0;
  std::fflush(rum);
  std::fseek(rum, 0, SEEK_END);
  return std::ftell(rum);
}

// What the lookup appended to "zipout.txt" since `from` (the stream is
// "w+", so it reads back what it wrote).
std::string trace_since(long from) {
  if (!rum) return "";
  std::fflush(rum);
  std::fseek(rum, from, SEEK_SET);
  std::string s;
  for (int c; (c = std::fgetc(rum)) != EOF;) s.push_back(char(c));
  std::fseek(rum, 0, SEEK_END);
  return s;
}

struct Lookup {
  bool found = false;
  Bytes bytes;       // the stream's contents
  std::string out;   // standard output
  std::string trace; // new lines of the trace file
  std::string name;  // the name buffer afterwards
  Bytes held;        // what zipptr held while the stream was open
  bool freed = false;  // zipptr was let go when the stream was closed
};

Lookup lookup(const std::string& name) {
  Lookup r;
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back(0);
  long from = trace_end();
  testing::internal::CaptureStdout();
  FILE* s = memz_open_file(buf.data());
  std::fflush(stdout);
  r.out = testing::internal::GetCapturedStdout();
  if (s) {
    r.found = true;
    for (int c; (c = std::fgetc(s)) != EOF;) r.bytes.push_back(char(c));
    if (zipptr) r.held = Bytes(zipptr, r.bytes.size());
    std::fclose(s);
    r.freed = zipptr == nullptr;
  }
  r.trace = trace_since(from);
  r.name = buf.data();
  return r;
}

// An appended archive: other bytes, the archive, and a trailer whose first
// four bytes ("PK\5\6") would pass for the start of an end-of-directory
// record if the trailer were not kept out of the archive's sight.
Bytes carrier(const Bytes& prefix, const Bytes& archive) {
  Bytes b = prefix + archive + "PK\x05\x06";
  for (int i = 0; i < 4; i++) b.push_back(char(uint32_t(archive.size()) >> (8 * i)));
  return b + "QK";
}

class Archive : public testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    datastartpos = 0;
    exebin[0] = 0;
    archive_in_memory(nullptr, 0);
  }
  Bytes memory_carrier;  // outlives the lookups that read it
};

// --- Finding members ---------------------------------------------------

struct FindCase {
  const char* asked;
  const Bytes* expected;  // null: not found
};

const FindCase FIND_CASES[] = {
    {"HERO.FPG", &HERO},                   // letter case ignored
    {"C:\\GAMES\\FPG\\hero.fpg", &HERO},   // the directory part is dropped
    {"tiles.fpg", &TILES},                 // second try: fpg/tiles.fpg
    {"Tiles.Fpg", &TILES},
    {"music.pcm", &MUSIC},                 // stored, upper case in the archive
    {"boss.fpg", nullptr},                 // under gfx/, not fpg/
    {"gfx/boss.fpg", nullptr},             // not even when asked for by that path
    {"empty.map", nullptr},                // length 0 counts as missing
    {"nothing.fpg", nullptr},
    {"hero", nullptr},
};

class ArchiveBuilders : public Archive, public testing::WithParamInterface<Builder> {};

TEST_P(ArchiveBuilders, FindsMembersOfDataZotByBaseNameOrExtensionDirectory) {
  std::string dir = temp_dir(GetParam().label);
  write_members(dir, MEMBERS);
  ASSERT_TRUE(GetParam().build(dir));
  InDir in(dir);
  for (const FindCase& c : FIND_CASES) {
    SCOPED_TRACE(c.asked);
    Lookup r = lookup(c.asked);
    ASSERT_EQ(r.found, c.expected != nullptr);
    if (!c.expected) continue;
    EXPECT_EQ(r.bytes, *c.expected);
    EXPECT_EQ(r.held, *c.expected);
    EXPECT_TRUE(r.freed);
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, ArchiveBuilders, testing::ValuesIn(BUILDERS),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(Archive, NameIsConvertedToSlashesInPlace) {
  std::string dir = temp_dir("slashes");
  write_members(dir, MEMBERS);
  ASSERT_TRUE(BUILDERS[1].build(dir));
  InDir in(dir);
  EXPECT_EQ(lookup("gfx\\sub\\tiles.fpg").name, "gfx/sub/tiles.fpg");
}

// Only the base name must fit the lookup's path buffers: a long directory
// part is dropped anyway, a base name too long to hold is not looked for.
TEST_F(Archive, LongNames) {
  std::string dir = temp_dir("long");
  write_members(dir, MEMBERS);
  ASSERT_TRUE(BUILDERS[1].build(dir));
  InDir in(dir);
  std::string deep;
  while (deep.size() < 300) deep += "levels/";
  EXPECT_EQ(lookup(deep + "hero.fpg").bytes, HERO);
  Lookup r = lookup(std::string(FULL_LEN, 'h') + ".fpg");
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.trace, "unzip.c: 119\n");
}

// --- Who holds a member's bytes ------------------------------------------

// A stream keeps its member when others are read (the next lookup must not
// free the bytes under it); each frees its own bytes when it is closed.
TEST_F(Archive, AStreamKeepsItsMemberWhileOthersAreRead) {
  std::string dir = temp_dir("two_streams");
  write_members(dir, MEMBERS);
  ASSERT_TRUE(BUILDERS[2].build(dir));
  InDir in(dir);
  char hero[] = "hero.fpg", tiles[] = "tiles.fpg";
  testing::internal::CaptureStdout();
  FILE* a = memz_open_file(hero);
  FILE* b = memz_open_file(tiles);
  testing::internal::GetCapturedStdout();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  auto read_all = [](FILE* f) {
    Bytes got;
    for (int c; (c = std::fgetc(f)) != EOF;) got.push_back(char(c));
    return got;
  };
  EXPECT_EQ(read_all(a), HERO);
  EXPECT_EQ(std::fclose(a), 0);
  EXPECT_NE(zipptr, nullptr);  // the newer member is still held by its stream
  EXPECT_EQ(read_all(b), TILES);
  std::fclose(b);
  EXPECT_EQ(zipptr, nullptr);
}

// A loader that keeps a whole member takes its buffer over instead of a
// copy; only the newest stream's member can be taken.
TEST_F(Archive, TheNewestMemberCanBeTakenOver) {
  std::string dir = temp_dir("take");
  write_members(dir, MEMBERS);
  ASSERT_TRUE(BUILDERS[1].build(dir));
  InDir in(dir);
  char hero[] = "HERO.FPG", tiles[] = "tiles.fpg";
  testing::internal::CaptureStdout();
  FILE* older = memz_open_file(hero);
  FILE* s = memz_open_file(tiles);
  testing::internal::GetCapturedStdout();
  ASSERT_NE(older, nullptr);
  ASSERT_NE(s, nullptr);
  size_t len = 0;
  EXPECT_EQ(take_member(older, &len), nullptr);
  char* taken = take_member(s, &len);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(Bytes(taken, len), TILES);
  EXPECT_EQ(zipptr, nullptr);
  EXPECT_EQ(std::fgetc(s), EOF);  // the stream has nothing left to read
  EXPECT_EQ(take_member(s, &len), nullptr);
  std::fclose(s);
  EXPECT_EQ(Bytes(taken, len), TILES);  // closing the stream left it alone
  std::free(taken);
  FILE* disk = std::fopen("hero.fpg", "rb");
  ASSERT_NE(disk, nullptr);
  EXPECT_EQ(take_member(disk, &len), nullptr);
  std::fclose(disk);
  std::fclose(older);
}

// --- What the lookup prints and traces -----------------------------------

struct LinesCase {
  const char* asked;
  const char* out;
  const char* trace;
};

const LinesCase LINES_CASES[] = {
    {"HERO.FPG",
     "zotz open file: HERO.FPG\nloaded zip: 1  0\nLooking for HERO.FPG\nFOUND IT!\nRead 3000 of 3000 byte\n",
     "unzip.c: 119\nzipptr 1, len: 3000\n"},
    {"tiles.fpg",
     "zotz open file: tiles.fpg\nloaded zip: 1  0\nLooking for tiles.fpg\n"
     "zotz open file: fpg/tiles.fpg\nloaded zip: 1  0\nLooking for fpg/tiles.fpg\nFOUND IT!\n"
     "Read 2000 of 2000 byte\n",
     "unzip.c: 119\nzipptr 1, len: 2000\nzipptr 1, len: 2000\n"},
    {"boss.fpg",
     "zotz open file: boss.fpg\nloaded zip: 1  0\nLooking for boss.fpg\n"
     "zotz open file: fpg/boss.fpg\nloaded zip: 1  0\nLooking for fpg/boss.fpg\n",
     "unzip.c: 119\n"},
    {"empty.map",
     "zotz open file: empty.map\nloaded zip: 1  0\nLooking for empty.map\nFOUND IT!\nRead 0 of 0 byte\n"
     "zotz open file: map/empty.map\nloaded zip: 1  0\nLooking for map/empty.map\n",
     "unzip.c: 119\n"},
    // Without an extension both tries ask for the same member.
    {"readme",
     "zotz open file: readme\nloaded zip: 1  0\nLooking for readme\n"
     "zotz open file: readme\nloaded zip: 1  0\nLooking for readme\n",
     "unzip.c: 119\n"},
};

TEST_F(Archive, ConsoleAndTraceLines) {
  std::string dir = temp_dir("lines");
  write_members(dir, MEMBERS);
  ASSERT_TRUE(BUILDERS[2].build(dir));
  InDir in(dir);
  for (const LinesCase& c : LINES_CASES) {
    SCOPED_TRACE(c.asked);
    Lookup r = lookup(c.asked);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.trace, c.trace);
  }
}

TEST_F(Archive, NoDataZotFindsNothing) {
  InDir in(temp_dir("none"));
  Lookup r = lookup("hero.fpg");
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.out,
            "zotz open file: hero.fpg\nloaded zip: 0  0\nLooking for hero.fpg\n"
            "zotz open file: fpg/hero.fpg\nloaded zip: 0  0\nLooking for fpg/hero.fpg\n");
  EXPECT_EQ(r.trace, "unzip.c: 119\n");
}

// The first lookup creates "zipout.txt" afresh in the working directory.
TEST_F(Archive, TraceFileIsCreatedInTheWorkingDirectoryAtTheFirstLookup) {
  std::string dir = temp_dir("trace");
  write_members(dir, MEMBERS);
  ASSERT_TRUE(BUILDERS[1].build(dir));
  write_file(dir + "/zipout.txt", "left from an earlier run\n");
  FILE* earlier = rum;
  rum = nullptr;
  {
    InDir in(dir);
    EXPECT_TRUE(lookup("hero.fpg").found);
    EXPECT_FALSE(lookup("boss.fpg").found);
  }
  ASSERT_NE(rum, nullptr);
  std::fclose(rum);
  rum = earlier;
  EXPECT_EQ(read_file(dir + "/zipout.txt"), "unzip.c: 119\nzipptr 1, len: 3000\nunzip.c: 119\n");
}

// A link planted at "zipout.txt" is not written through: the lookup still
// works, without a trace, and what the link leads to stays as it was.
TEST_F(Archive, TraceFileIsNotOpenedThroughALink) {
  std::string root = temp_dir("planted"), dir = root + "/work";
  fs::create_directories(dir);
  fs::create_directories(root + "/outside");
  write_members(dir, MEMBERS);
  ASSERT_TRUE(BUILDERS[1].build(dir));
  write_file(root + "/outside/victim", "victim");
  const std::pair<const char*, const char*> links[] = {{"to_a_file", "../outside/victim"},
                                                       {"dangling", "../outside/new.txt"}};
  FILE* earlier = rum;
  for (auto [label, target] : links) {
    SCOPED_TRACE(label);
    fs::remove(dir + "/zipout.txt");
    fs::create_symlink(target, dir + "/zipout.txt");
    rum = nullptr;
    {
      InDir in(dir);
      EXPECT_TRUE(lookup("hero.fpg").found);
    }
    EXPECT_EQ(rum, nullptr);
    EXPECT_EQ(fs::read_symlink(dir + "/zipout.txt"), target);
  }
  rum = earlier;
  EXPECT_EQ(read_file(root + "/outside/victim"), "victim");
  EXPECT_FALSE(fs::exists(root + "/outside/new.txt"));
}

// --- An archive appended to the executable --------------------------------

class ArchiveAppended : public Archive, public testing::WithParamInterface<bool> {
 protected:
  // Builds the archive and a decoy (another ZIP holding a different
  // hero.fpg) to stand before it, and sets the appended archive up, on disk
  // or from memory.
  void place(const std::string& dir) {
    write_members(dir, MEMBERS);
    ASSERT_TRUE(python_zip(dir, "real.zip", "deflated", member_names()));
    write_file(dir + "/decoy/hero.fpg", pattern("decoy", 3000));
    ASSERT_TRUE(python_zip(dir + "/decoy", "decoy.zip", "stored", {"hero.fpg"}));
    prefix = read_file(dir + "/decoy/decoy.zip") + pattern("code", 5000);
    Bytes exe = carrier(prefix, read_file(dir + "/real.zip"));
    exe_path = dir + "/game.exe";
    write_file(exe_path, exe);
    datastartpos = int(prefix.size());
    std::snprintf(exebin, sizeof exebin, "%s", exe_path.c_str());
    if (GetParam()) {
      memory_carrier = exe;
      archive_in_memory(reinterpret_cast<const unsigned char*>(memory_carrier.data()), memory_carrier.size());
      fs::remove(exe_path);
    }
  }
  Bytes prefix;
  std::string exe_path;
};

TEST_P(ArchiveAppended, FindsMembersBetweenTheStartAndTheTrailer) {
  std::string dir = temp_dir("appended");
  place(dir);
  if (HasFatalFailure()) return;
  InDir in(temp_dir("cwd"));  // no data.zot here
  for (const FindCase& c : FIND_CASES) {
    SCOPED_TRACE(c.asked);
    Lookup r = lookup(c.asked);
    ASSERT_EQ(r.found, c.expected != nullptr);
    if (c.expected) {
      EXPECT_EQ(r.bytes, *c.expected);
    }
  }
  std::string loaded = "loaded zip: 1 " + exe_path + " " + std::to_string(prefix.size()) + "\n";
  EXPECT_EQ(lookup("HERO.FPG").out,
            "zotz open file: HERO.FPG\n" + loaded + "Looking for HERO.FPG\nFOUND IT!\nRead 3000 of 3000 byte\n");
}

// The same bytes read as an ordinary ZIP let the trailer pass for the end
// record and do not open: what the appended reading finds, it finds only
// because the trailer stays out of view.
TEST_P(ArchiveAppended, TheTrailerIsOutOfView) {
  std::string dir = temp_dir("trailer");
  place(dir);
  if (HasFatalFailure()) return;
  Bytes exe = GetParam() ? memory_carrier : read_file(exe_path);
  EXPECT_TRUE(lookup("hero.fpg").found);
  Archive::reset();
  write_file(dir + "/data.zot", exe);
  InDir in(dir);
  EXPECT_FALSE(lookup("hero.fpg").found);
}

// Starts that put the archive outside the executable mean no archive.
TEST_P(ArchiveAppended, StartOutsideTheFileMeansNoArchive) {
  std::string dir = temp_dir("outside");
  place(dir);
  if (HasFatalFailure()) return;
  long size = long(prefix.size() + read_file(dir + "/real.zip").size() + 10);
  InDir in(temp_dir("cwd"));
  for (long start : {-1L, -100000L, size - 9, size, size + 1000}) {
    SCOPED_TRACE(start);
    datastartpos = int(start);
    Lookup r = lookup("hero.fpg");
    EXPECT_FALSE(r.found);
    EXPECT_NE(r.out.find("loaded zip: 0 " + exe_path + " " + std::to_string(start) + "\n"), std::string::npos)
        << r.out;
  }
}

TEST_F(Archive, MissingExecutableMeansNoArchive) {
  InDir in(temp_dir("cwd"));
  datastartpos = 1234;
  std::snprintf(exebin, sizeof exebin, "%s", "/nonexistent/game.exe");
  Lookup r = lookup("hero.fpg");
  EXPECT_FALSE(r.found);
  EXPECT_NE(r.out.find("loaded zip: 0 /nonexistent/game.exe 1234\n"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Carrier, ArchiveAppended, testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "in_memory" : "on_disk"); });

// --- Bad archives ------------------------------------------------------

uint32_t le16(const Bytes& b, size_t at) { return uint8_t(b[at]) | uint8_t(b[at + 1]) << 8; }
uint32_t le32(const Bytes& b, size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }
void put_le32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = char(v >> (8 * i));
}

// Positions in an archive of one member without comments.
size_t end_record(const Bytes& z) { return z.size() - 22; }
size_t central_dir(const Bytes& z) { return le32(z, end_record(z) + 16); }
size_t member_data(const Bytes& z) { return 30 + le16(z, 26) + le16(z, 28); }

// Sets a size field of the member in both headers (local at 18 / 22,
// central at 20 / 24): a lie told consistently gets past minizip's own
// check that the two agree.
void claim(Bytes& z, bool compressed, uint32_t v) {
  put_le32(z, compressed ? 18 : 22, v);
  put_le32(z, central_dir(z) + (compressed ? 20 : 24), v);
}

constexpr uint32_t GIGS_3 = 3000000000u;

struct Damage {
  const char* label;
  bool stored;                         // the member is stored, not deflated
  bool reaches_member;                 // the member is found and opened
  std::function<void(Bytes&)> damage;  // applied to the archive
};

const Damage DAMAGES[] = {
    {"truncated_in_directory", false, false, [](Bytes& z) { z.resize(central_dir(z) + 20); }},
    {"truncated_end_record", false, false, [](Bytes& z) { z.resize(z.size() - 22); }},
    {"truncated_to_half", false, false, [](Bytes& z) { z.resize(z.size() / 2); }},
    {"data_cut_out", false, false, [](Bytes& z) { z.erase(member_data(z) + 10, 100); }},
    {"empty_file", false, false, [](Bytes& z) { z.clear(); }},
    {"directory_past_end", false, false, [](Bytes& z) { put_le32(z, end_record(z) + 16, 0x7ffffff0); }},
    {"directory_size_huge", false, false, [](Bytes& z) { put_le32(z, end_record(z) + 12, GIGS_3); }},
    {"flipped_deflated_data", false, true, [](Bytes& z) { z[member_data(z) + 40] ^= 0x5a; }},
    {"flipped_stored_data", true, true, [](Bytes& z) { z[member_data(z) + 1000] ^= 0x01; }},
    {"claims_3_gb", false, true, [](Bytes& z) { claim(z, false, GIGS_3); }},
    {"claims_3_gb_only_in_directory", false, false, [](Bytes& z) { put_le32(z, central_dir(z) + 24, GIGS_3); }},
    {"claims_100_more", false, true, [](Bytes& z) { claim(z, false, uint32_t(HERO.size() + 100)); }},
    {"claims_one_less", false, true, [](Bytes& z) { claim(z, false, uint32_t(HERO.size() - 1)); }},
    {"stored_claims_100_more", true, true, [](Bytes& z) {
       claim(z, false, uint32_t(HERO.size() + 100));
       claim(z, true, uint32_t(HERO.size() + 100));
     }},
    {"compressed_claims_3_gb", false, true, [](Bytes& z) { claim(z, true, GIGS_3); }},
};

// Each damaged archive is read as "data.zot" and as an appended archive,
// from disk and from memory.
enum Placement { AS_DATA_ZOT, APPENDED_ON_DISK, APPENDED_IN_MEMORY };

class ArchiveDamaged : public Archive, public testing::WithParamInterface<Placement> {};

TEST_P(ArchiveDamaged, FailsCleanly) {
  std::string dir = temp_dir("damaged");
  write_file(dir + "/hero.fpg", HERO);
  ASSERT_TRUE(python_zip(dir, "stored.zip", "stored", {"hero.fpg"}));
  ASSERT_TRUE(python_zip(dir, "deflated.zip", "deflated", {"hero.fpg"}));
  InDir in(dir);
  for (const Damage& d : DAMAGES) {
    SCOPED_TRACE(d.label);
    Bytes z = read_file(d.stored ? "stored.zip" : "deflated.zip");
    d.damage(z);
    Bytes prefix = pattern("code", 777);
    Bytes exe = carrier(prefix, z);
    Archive::reset();
    switch (GetParam()) {
      case AS_DATA_ZOT: write_file(dir + "/data.zot", z); break;
      case APPENDED_ON_DISK:
        write_file(dir + "/game.exe", exe);
        datastartpos = int(prefix.size());
        std::snprintf(exebin, sizeof exebin, "%s", "game.exe");
        break;
      case APPENDED_IN_MEMORY:
        memory_carrier = exe;
        archive_in_memory(reinterpret_cast<const unsigned char*>(memory_carrier.data()), memory_carrier.size());
        datastartpos = int(prefix.size());
        break;
    }
    Lookup r = lookup("hero.fpg");
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.out.find("FOUND IT!") != std::string::npos, d.reaches_member) << r.out;
    if (d.reaches_member) {
      EXPECT_EQ(zipptr, nullptr);
    }
    fs::remove(dir + "/data.zot");
  }
}

// A size above the limit is refused before anything is allocated or read.
TEST_F(Archive, HugeMemberIsRefusedBeforeReading) {
  std::string dir = temp_dir("huge");
  write_file(dir + "/hero.fpg", HERO);
  ASSERT_TRUE(python_zip(dir, "data.zot", "deflated", {"hero.fpg"}));
  Bytes z = read_file(dir + "/data.zot");
  claim(z, false, uint32_t(ZIP_MEMBER_MAX + 1));
  write_file(dir + "/data.zot", z);
  InDir in(dir);
  Lookup r = lookup("hero.fpg");
  EXPECT_FALSE(r.found);
  EXPECT_NE(r.out.find("FOUND IT!\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Read "), std::string::npos) << r.out;
}

constexpr const char* PLACEMENT_NAMES[] = {"data_zot", "appended_on_disk", "appended_in_memory"};

INSTANTIATE_TEST_SUITE_P(Places, ArchiveDamaged, testing::Values(AS_DATA_ZOT, APPENDED_ON_DISK, APPENDED_IN_MEMORY),
                         [](const auto& info) { return std::string(PLACEMENT_NAMES[info.param]); });

}  // namespace
