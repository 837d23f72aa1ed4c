// lookup_test.cpp - the resource file lookup against real directory trees,
// the path helpers, the directory scan and itoa.
//
// Depends on: files/lookup.h, tests/support/harness.h (temp_dir).
#include "files/lookup.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <tuple>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace fs = std::filesystem;

namespace {

// Runs each test inside a fresh directory, so relative names resolve there.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd = fs::current_path();
    dir = temp_dir("tree");
    fs::current_path(dir);
    datastartpos = 0;  // the archive, when any, is data.zot in that directory
  }
  void TearDown() override { fs::current_path(old_cwd); }

  static void make_file(const std::string& path, const std::string& contents) {
    fs::path p(path);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
  }

  fs::path old_cwd;
  std::string dir;
};

std::string read_all(FILE* f) {
  std::string s;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

struct Opened {
  std::string contents;  // empty when nothing was opened
  bool found = false;
  std::string full_after;
  std::string name_after;
  std::string out;
};

Opened lookup(const std::string& name) {
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back(0);
  Opened r;
  testing::internal::CaptureStdout();
  FILE* f = open_file(buf.data());
  r.out = testing::internal::GetCapturedStdout();
  r.found = f != nullptr;
  if (f) {
    r.contents = read_all(f);
    std::fclose(f);
  }
  r.full_after = full;
  r.name_after = buf.data();
  return r;
}

// ---- the eight disk attempts -----------------------------------------------------

// A name whose eight disk candidates are all different paths.
constexpr const char* kName = "gfx\\Hero.Fpg";
const std::vector<std::string> kCandidates = {
    "gfx/Hero.Fpg",      // 1 the name
    "Fpg/gfx/Hero.Fpg",  // 2 extension directory + name
    "FPG/GFX/HERO.FPG",  // 3 ... upper case
    "Hero.Fpg",          // 4 base name
    "HERO.FPG",          // 5 ... upper case
    "hero.fpg",          // 6 ... lower case
    "Fpg/Hero.Fpg",      // 7 extension directory + base name
    "fpg/hero.fpg",      // 8 ... lower case
};

class AttemptTest : public InTempDir, public ::testing::WithParamInterface<size_t> {};

// With the files of attempts k..8 all present, attempt k is the one opened:
// each attempt finds its file, and no later attempt runs before it.
TEST_P(AttemptTest, EarliestExistingCandidateWins) {
  size_t k = GetParam();
  for (size_t i = k; i < kCandidates.size(); i++) make_file(kCandidates[i], "attempt " + std::to_string(i + 1));
  Opened r = lookup(kName);
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.contents, "attempt " + std::to_string(k + 1));
  EXPECT_EQ(r.full_after, kCandidates[k]);
  EXPECT_EQ(r.name_after, "gfx/Hero.Fpg");
  EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Lookup, AttemptTest, ::testing::Range<size_t>(0, 8));

// ---- name shapes -------------------------------------------------------------------

struct ShapeCase {
  const char* label;
  const char* name;
  std::vector<std::string> files;  // created in the working directory
  const char* expect_full;         // the candidate that must be opened
  const char* expect_name;         // the name after the lookup
};

class ShapeTest : public InTempDir, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(ShapeTest, OpensExpectedCandidate) {
  const ShapeCase& c = GetParam();
  for (const std::string& f : c.files) make_file(f, f);
  Opened r = lookup(c.name);
  ASSERT_TRUE(r.found) << r.out;
  EXPECT_EQ(r.full_after, c.expect_full);
  EXPECT_EQ(r.contents, c.expect_full);
  EXPECT_EQ(r.name_after, c.expect_name);
}

const std::string kLongDir(200, 'd');

INSTANTIATE_TEST_SUITE_P(
    Lookup, ShapeTest,
    ::testing::Values(
        // The example of an old game: drive, directory, upper case; only
        // the lower-case extension directory exists here.
        ShapeCase{"dos_path", "G:\\GAME\\FPG\\HERO.FPG", {"fpg/hero.fpg"}, "fpg/hero.fpg", "G:/GAME/FPG/HERO.FPG"},
        ShapeCase{"dos_path_upper", "G:\\GAME\\FPG\\HERO.FPG", {"FPG/HERO.FPG", "fpg/hero.fpg"}, "FPG/HERO.FPG",
                  "G:/GAME/FPG/HERO.FPG"},
        // A leading "/" gets the prefix without a doubled slash.
        ShapeCase{"leading_slash", "/zot_no_such_dir/hero.fpg", {"fpg/zot_no_such_dir/hero.fpg", "fpg/hero.fpg"},
                  "fpg/zot_no_such_dir/hero.fpg", "/zot_no_such_dir/hero.fpg"},
        // ... while attempt 7 takes only the base name.
        ShapeCase{"leading_slash_base", "/zot_no_such_dir/Hero.Fpg", {"Fpg/Hero.Fpg"}, "Fpg/Hero.Fpg",
                  "/zot_no_such_dir/Hero.Fpg"},
        // No extension: no prefix anywhere, the base name in three cases.
        ShapeCase{"no_ext_as_is", "sub\\Readme", {"sub/Readme"}, "sub/Readme", "sub/Readme"},
        ShapeCase{"no_ext_upper", "sub\\Readme", {"README", "readme"}, "README", "sub/Readme"},
        ShapeCase{"no_ext_lower", "sub\\Readme", {"readme"}, "readme", "sub/Readme"},
        // Everything after the first dot is the extension.
        ShapeCase{"two_dots", "Pack.B.C", {"b.c/pack.b.c"}, "b.c/pack.b.c", "Pack.B.C"},
        // Mixed case stored in lower case is found by attempt 6.
        ShapeCase{"mixed_case", "HeRo.FpG", {"hero.fpg"}, "hero.fpg", "HeRo.FpG"},
        // A directory in the way is not a file; the next candidate is.
        ShapeCase{"directory_skipped", "hero.fpg", {"hero.fpg/inside", "fpg/hero.fpg"}, "fpg/hero.fpg", "hero.fpg"}),
    [](const auto& info) { return std::string(info.param.label); });

// An extension of "." or ".." does not name a directory: "hiscore..." would
// otherwise be looked for as "../hiscore...", one directory up. The other
// attempts still run.
TEST_F(InTempDir, DotsAreNoExtensionDirectory) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // relative to the working directory "work"
    const char* expect_full;         // "" when nothing may be found
  };
  const Case cases[] = {
      {"hiscore...", {"../hiscore..."}, ""},
      {"HISCORE...", {"../hiscore...", "../HISCORE..."}, ""},
      {"sub\\x...", {"../sub/x...", "../x..."}, ""},
      {"/x...", {"../x..."}, ""},
      {"hiscore...", {"hiscore...", "../hiscore..."}, "hiscore..."},
      {"HiScore...", {"hiscore...", "../hiscore..."}, "hiscore..."},
      {"sub\\x...", {"x...", "../sub/x..."}, "x..."},
      {"a..", {"a.."}, "a.."},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string root = dir + "/case" + std::to_string(n++);
    fs::create_directories(root + "/work");
    fs::current_path(root + "/work");
    for (const std::string& f : c.files) make_file(f, f);
    Opened r = lookup(c.name);
    EXPECT_EQ(r.found, c.expect_full[0] != 0) << r.out;
    EXPECT_EQ(r.full_after, c.expect_full);
    if (r.found) {
      EXPECT_EQ(r.contents, c.expect_full);
    }
    fs::current_path(dir);
  }
  EXPECT_TRUE(ext_dir_allowed("fpg"));
  EXPECT_TRUE(ext_dir_allowed("..."));
  EXPECT_FALSE(ext_dir_allowed(".."));
  EXPECT_FALSE(ext_dir_allowed("."));
}

// ---- candidates that are no regular file ----------------------------------------

// The lookup in a child process, so that a lookup that waits (a FIFO opened
// for reading blocks until a writer comes) fails the test after 10 s
// instead of holding it: what the opened file holds, "<none>" when nothing
// was opened, "<waits>" when the lookup did not come back.
std::string lookup_in_child(const std::string& name) {
  int fds[2];
  if (pipe(fds) != 0) return "<no pipe>";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back(0);
    if (!std::freopen("/dev/null", "w", stdout)) _exit(2);
    FILE* f = open_file(buf.data());
    std::string got = f ? read_all(f) : "<none>";
    if (write(fds[1], got.data(), got.size()) != ssize_t(got.size())) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  std::string got;
  bool done = false;
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    char chunk[256];
    ssize_t n = read(fds[0], chunk, sizeof chunk);
    if (n <= 0) {
      done = true;
      break;
    }
    got.append(chunk, size_t(n));
  }
  close(fds[0]);
  if (!done) kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return done ? got : "<waits>";
}

enum class Odd { FIFO, DIRECTORY, DEVICE };

struct OddCase {
  const char* label;
  Odd kind;
};

class OddCandidate : public InTempDir, public ::testing::WithParamInterface<std::tuple<OddCase, size_t>> {
 protected:
  static void make_odd(const std::string& path, Odd kind) {
    fs::path p(path);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    switch (kind) {
      case Odd::FIFO: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
      case Odd::DIRECTORY: fs::create_directory(path); break;
      case Odd::DEVICE: fs::create_symlink("/dev/zero", path); break;
    }
  }
};

// A FIFO, a directory or a device (endless /dev/zero) at attempt k fails
// that attempt like a missing file: attempt k+1 opens, and nothing waits.
TEST_P(OddCandidate, FailsItsAttemptLikeAMissingFile) {
  const auto& [odd, k] = GetParam();
  make_odd(kCandidates[k], odd.kind);
  for (size_t i = k + 1; i < kCandidates.size(); i++) make_file(kCandidates[i], "attempt " + std::to_string(i + 1));
  EXPECT_EQ(lookup_in_child(kName), k + 1 < kCandidates.size() ? "attempt " + std::to_string(k + 2) : "<none>");
}

INSTANTIATE_TEST_SUITE_P(Lookup, OddCandidate,
                         ::testing::Combine(::testing::Values(OddCase{"fifo", Odd::FIFO},
                                                              OddCase{"directory", Odd::DIRECTORY},
                                                              OddCase{"device", Odd::DEVICE}),
                                            ::testing::Values<size_t>(0, 3, 7)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).label) + "_attempt" +
                                  std::to_string(std::get<1>(info.param) + 1);
                         });

// The archive's own file, data.zot, as a FIFO: no archive, no wait.
TEST_F(InTempDir, FifoDataZotIsNoArchive) {
  ASSERT_EQ(mkfifo("data.zot", 0644), 0);
  EXPECT_EQ(lookup_in_child("hero.fpg"), "<none>");
}

TEST_F(InTempDir, LongDirectoryPartStillFindsBaseName) {
  make_file("hero.fpg", "base");
  std::string name = kLongDir + "\\hero.fpg";
  Opened r = lookup(name);
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.full_after, "hero.fpg");
  EXPECT_EQ(r.name_after, kLongDir + "/hero.fpg");
}

// 144 characters fit; one more does not, and the lookup must not open the
// file whose name is the first 144 characters.
TEST_F(InTempDir, NameLongerThanPathBufferFailsCleanly) {
  std::string fits(144, 'n');
  make_file(fits, "fits");
  Opened ok = lookup(fits);
  ASSERT_TRUE(ok.found);
  EXPECT_EQ(ok.full_after, fits);

  std::string too_long = fits + "X";
  Opened r = lookup(too_long);
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.full_after, "");
  EXPECT_EQ(r.name_after, too_long);
  const std::string tail = "failed " + too_long + "\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

TEST_F(InTempDir, NothingFoundPrintsFailedAndEmptiesFull) {
  make_file("other.fpg", "x");
  lookup("other.fpg");
  ASSERT_EQ(std::string(full), "other.fpg");
  Opened r = lookup("Dir\\Missing.Map");
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.full_after, "");
  EXPECT_EQ(r.name_after, "Dir/Missing.Map");
  const std::string tail = "failed Dir/Missing.Map\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

TEST_F(InTempDir, EmptyNameIsNullAtOnce) {
  Opened r = lookup("");
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.full_after, "");
}

// Attempt 9: the packed archive, after every disk candidate failed. `full`
// keeps the last disk path tried.
TEST_F(InTempDir, ArchiveIsTheLastAttempt) {
  if (std::system("command -v zip >/dev/null 2>&1") != 0) GTEST_SKIP() << "zip is not installed";
  make_file("pack/hero.fpg", "from the archive");
  ASSERT_EQ(std::system("cd pack && zip -q ../data.zot hero.fpg"), 0);
  fs::remove_all("pack");
  Opened r = lookup("GFX\\Hero.Fpg");
  ASSERT_TRUE(r.found) << r.out;
  EXPECT_EQ(r.contents, "from the archive");
  EXPECT_EQ(r.full_after, "fpg/hero.fpg");

  make_file("hero.fpg", "from the disk");
  Opened disk = lookup("GFX\\Hero.Fpg");
  EXPECT_EQ(disk.contents, "from the disk");
}

// ---- path helpers ------------------------------------------------------------------

struct SplitCase {
  const char* path;
  const char* dir;
  const char* fname;
  const char* ext;
};

TEST(SplitPath, Pieces) {
  const SplitCase cases[] = {
      {"a.b.c", "", "a", ".b.c"},
      {"noext", "", "noext", ""},
      {"dir/", "dir/", "", ""},
      {"dir/sub/hero.fpg", "dir/sub/", "hero", ".fpg"},
      {"/abs.x", "/", "abs", ".x"},
      {"d.x/name", "d.x/", "name", ""},
      {".hidden", "", "", ".hidden"},
      {"a/b.", "a/", "b", "."},
      {"", "", "", ""},
  };
  for (const SplitCase& c : cases) {
    char drive[4] = "zz", dir[FULL_LEN], fname[FULL_LEN], ext[FULL_LEN];
    std::memset(dir, 'Q', sizeof dir);
    EXPECT_TRUE(_splitpath(c.path, drive, dir, fname, ext)) << c.path;
    EXPECT_STREQ(dir, c.dir) << c.path;
    EXPECT_STREQ(fname, c.fname) << c.path;
    EXPECT_STREQ(ext, c.ext) << c.path;
    EXPECT_STREQ(drive, "zz") << "drive written for " << c.path;
  }
}

TEST(SplitPath, PieceTooLongComesBackEmpty) {
  std::string path = std::string(200, 'd') + "/a.b";
  char dir[FULL_LEN], fname[FULL_LEN], ext[FULL_LEN];
  EXPECT_FALSE(_splitpath(path.c_str(), nullptr, dir, fname, ext));
  EXPECT_STREQ(dir, "");
  EXPECT_STREQ(fname, "a");
  EXPECT_STREQ(ext, ".b");
}

TEST(CaseConversion, InPlaceUpToTheZero) {
  struct {
    const char* in;
    const char* upper;
    const char* lower;
  } cases[] = {
      {"Hero.Fpg", "HERO.FPG", "hero.fpg"},
      {"g:/Game/x_1", "G:/GAME/X_1", "g:/game/x_1"},
      {"Se intent\xa2", "SE INTENT\xa2", "se intent\xa2"},  // bytes above 127 stay
      {"", "", ""},
  };
  for (const auto& c : cases) {
    char buf[32];
    std::strcpy(buf, c.in);
    EXPECT_EQ(strupr(buf), buf);
    EXPECT_STREQ(buf, c.upper);
    std::strcpy(buf, c.in);
    EXPECT_EQ(strlwr(buf), buf);
    EXPECT_STREQ(buf, c.lower);
  }
  char stop[] = "ab\0cd";
  strupr(stop);
  EXPECT_EQ(std::memcmp(stop, "AB\0cd", 6), 0);
  strlwr(stop);
  EXPECT_EQ(std::memcmp(stop, "ab\0cd", 6), 0);
}

TEST(FullPath, CopiesCutToSize) {
  char dest[8];
  EXPECT_EQ(_fullpath(dest, "abc/d.e", sizeof dest), dest);
  EXPECT_STREQ(dest, "abc/d.e");
  std::memset(dest, 'Z', sizeof dest);
  _fullpath(dest, "0123456789", 5);
  EXPECT_STREQ(dest, "0123");
  EXPECT_EQ(dest[5], 'Z');
}

TEST(Itoa, Table) {
  struct {
    long value;
    int width;
    const char* text;
  } cases[] = {
      {0, 10, "0"},
      {-45, 10, "-45"},
      {12345, 5, "12345"},
      {12345, 3, "123"},
      {-12345, 3, "-123"},
      {2147483647, 10, "2147483647"},
      {-2147483648L, 10, "-2147483648"},
      {7, 0, ""},
      {-7, 0, "-"},
      {42, -3, ""},
  };
  for (const auto& c : cases) {
    char buf[16];
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(itoa(c.value, buf, c.width), buf);
    EXPECT_STREQ(buf, c.text) << c.value << " width " << c.width;
    size_t len = std::strlen(c.text);
    for (size_t i = len + 1; i < sizeof buf; i++) EXPECT_EQ(buf[i], 'Z') << "written past the text at " << i;
  }
}

// ---- directory scan ------------------------------------------------------------

std::vector<std::string> scan(const char* mask, unsigned attributes = 0) {
  std::vector<std::string> names;
  find_t r;
  for (unsigned rc = _dos_findfirst(mask, attributes, &r); rc == 0; rc = _dos_findnext(&r)) names.push_back(r.name);
  return names;
}

TEST_F(InTempDir, FindReturnsMatchingFilesInOrder) {
  for (const char* f : {"b.so", "A.SO", "c.txt", ".hidden.so", "..odd.so", "Z.so", "d.so/inner"}) make_file(f, "x");
  using V = std::vector<std::string>;
  EXPECT_EQ(scan("*.so"), (V{"..odd.so", "A.SO", "Z.so", "b.so"}));
  EXPECT_EQ(scan("*.SO"), (V{"..odd.so", "A.SO", "Z.so", "b.so"}));  // the mask is lower-cased too
  EXPECT_EQ(scan("?.txt"), (V{"c.txt"}));
  EXPECT_EQ(scan("d.so"), V{});  // a directory
  EXPECT_EQ(scan("*"), (V{"..odd.so", "A.SO", "Z.so", "b.so", "c.txt"}));
  EXPECT_EQ(scan("*/inner"), V{});  // the scan does not descend
}

TEST_F(InTempDir, FindNextAfterTheEndKeepsSayingNone) {
  make_file("only.so", "x");
  find_t r;
  ASSERT_EQ(_dos_findfirst("*.so", 0, &r), 0u);
  EXPECT_STREQ(r.name, "only.so");
  EXPECT_EQ(_dos_findnext(&r), 1u);
  EXPECT_EQ(_dos_findnext(&r), 1u);
}

TEST_F(InTempDir, FindRefusesOverlongMask) {
  make_file("a.so", "x");
  std::string mask(254, '*');
  EXPECT_EQ(scan(mask.c_str()), std::vector<std::string>{"a.so"});
  mask += "*";
  find_t r;
  EXPECT_EQ(_dos_findfirst(mask.c_str(), 0, &r), 1u);
}

// A new scan starts over, whatever was left of the one before.
TEST_F(InTempDir, FindFirstRestarts) {
  for (const char* f : {"a.so", "b.so", "c.so"}) make_file(f, "x");
  find_t r;
  ASSERT_EQ(_dos_findfirst("*.so", 0, &r), 0u);
  ASSERT_EQ(_dos_findnext(&r), 0u);
  ASSERT_STREQ(r.name, "b.so");
  ASSERT_EQ(_dos_findfirst("*.so", 0, &r), 0u);
  EXPECT_STREQ(r.name, "a.so");
}

}  // namespace
