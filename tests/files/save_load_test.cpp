// save_load_test.cpp - the save and load built-ins: file contents, where
// saves go, bounds and their messages, and that a failed save keeps the
// file it was meant to replace.
//
// Depends on: files/save_load.h, core/memory_image.h, core/errors.h,
// tests/support/harness.h.
#include "files/save_load.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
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

constexpr int SAVE_FN = BI_save;
constexpr int LOAD_FN = BI_load;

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
text dots "slot1..."
text bare "slot1"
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

// The temporary files a save of slot1.sav may have left in `dir`.
std::vector<std::string> temporaries(const std::string& dir) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::string n = entry.path().filename();
    if (entry.is_symlink() || n == "slot1.sav") continue;  // a temporary is never a link
    if (n.find("slot1.sav") != std::string::npos) found.push_back(n);
  }
  return found;
}

// Makes every write to a file fail once it passes `bytes`, for the life of
// the object.
struct FileSizeLimit {
  rlimit old{};
  void (*old_signal)(int) = nullptr;
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old);
    old_signal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_signal);
  }
};

TEST_F(SaveLoad, FailedSaveKeepsOldFile) {
  const std::string old_bytes = le_bytes({41, 42, 43});
  const FailedSave cases[] = {
      // Neither candidate can be created: the extension directory is a
      // file, and a directory stands at the name in the working directory.
      {"nothing_creatable",
       [] {
         write_bytes("sav", "not a directory");
         fs::create_directory("slot1.sav");
       },
       "slot1.sav/old"},
      // The data cannot reach the disk: writes fail past 64 KiB (the save
      // is 400 000 bytes).
      {"write_fails", [] {}, "slot1.sav"},
      // A link planted where the temporary used to be made is not
      // followed, and the data cannot reach the disk.
      {"write_fails_planted", [] { fs::create_symlink("slot1.sav.old", "slot1.sav.tmp"); }, "slot1.sav"},
  };
  for (const FailedSave& c : cases) {
    SCOPED_TRACE(c.label);
    fs::path root = fs::current_path();
    fs::create_directory(c.label);
    fs::current_path(c.label);
    c.prepare();
    write_bytes(c.old_path, old_bytes);
    Call s;
    if (std::string(c.label).starts_with("write_fails")) {
      FileSizeLimit limit(64 << 10);
      s = do_save("plain", HEADER_CELLS, 100000);
    } else {
      s = do_save("plain", data, 5);
    }
    EXPECT_FALSE(s.exited);
    EXPECT_EQ(s.result, 0);
    EXPECT_STREQ(full, "");
    EXPECT_EQ(file_bytes(c.old_path), old_bytes);
    // nothing left behind but what was prepared
    EXPECT_FALSE(fs::exists("slot1.sav.old"));
    EXPECT_EQ(temporaries("."), std::vector<std::string>{});
    EXPECT_EQ(temporaries("sav"), std::vector<std::string>{});
    fs::current_path(root);
  }
}

// Written, but the file cannot take the final name: a directory came there
// in the meantime.
TEST_F(SaveLoad, FailedRenameKeepsWhatIsThere) {
  char name[] = "sav/slot1.sav";
  fs::create_directory("sav");
  testing::internal::CaptureStdout();
  FILE* f = open_save_file(name);
  testing::internal::GetCapturedStdout();
  ASSERT_NE(f, nullptr);
  write_bytes("sav/slot1.sav/old", "old");
  EXPECT_EQ(std::fputs("cells", f) >= 0, true);
  EXPECT_FALSE(close_save_file(f, true));
  EXPECT_STREQ(full, "");
  EXPECT_EQ(file_bytes("sav/slot1.sav/old"), "old");
  EXPECT_EQ(temporaries("sav"), std::vector<std::string>{});
}

// ---- saving as the player would write the file -----------------------------------------

constexpr uid_t PLAYER = 65534;  // nobody

// Where the link `path` leads, "" when it is no link.
std::string link_of(const std::string& path) {
  std::error_code ec;
  return fs::read_symlink(path, ec).string();
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Hands `dir` and everything below it to the player.
void give_to_player(const std::string& dir) {
  lchown(dir.c_str(), PLAYER, PLAYER);
  for (const auto& entry : fs::recursive_directory_iterator(dir)) lchown(entry.path().c_str(), PLAYER, PLAYER);
}

// Runs `fn` as the player: as the user nobody, with the directory `home`
// handed over, when the tests run as root (permission bits do not stop
// root); as the test's own user otherwise. The call's result comes back
// through a pipe. False when the privileges cannot be dropped.
bool as_player(const std::string& home, const std::function<Call()>& fn, Call* got) {
  if (geteuid() != 0) {
    *got = fn();
    return true;
  }
  give_to_player(home);
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (setgroups(0, nullptr) != 0 || setresgid(PLAYER, PLAYER, PLAYER) != 0 || setresuid(PLAYER, PLAYER, PLAYER) != 0)
      _exit(3);
    Call c = fn();
    std::string msg(reinterpret_cast<const char*>(&c.result), sizeof c.result);
    msg += char(c.exited);
    msg += c.out;
    bool sent = write(fds[1], msg.data(), msg.size()) == ssize_t(msg.size());
    _exit(sent ? 0 : 4);
  }
  close(fds[1]);
  std::string msg;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) msg.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) return false;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the player's save did not finish";
  if (msg.size() < sizeof(int32_t) + 1) return true;
  std::memcpy(&got->result, msg.data(), sizeof got->result);
  got->exited = msg[sizeof(int32_t)] != 0;
  got->out = msg.substr(sizeof(int32_t) + 1);
  return true;
}

struct PlayerSave {
  const char* label;
  const char* text;                // the name's text in the program
  mode_t mask;                     // the player's umask
  std::function<void()> prepare;   // run in the working directory "work"
  bool saved;                      // the result is the name, not 0
  const char* out;                 // the lines printed
  std::function<void()> check;     // run in "work" after the save
};

const char* kBothLines = "Looking for save file: sav/slot1.sav\nLooking for save file: slot1.sav\n";
const std::string kOld = "old save";
const std::string kNew = le_bytes({7, -1});

void expect_unchanged(const std::string& path, mode_t mode) {
  EXPECT_EQ(file_bytes(path), kOld) << path;
  EXPECT_EQ(mode_of(path), mode) << path;
}
void write_with_mode(const std::string& path, mode_t mode) {
  write_bytes(path, kOld);
  fs::permissions(path, fs::perms(mode));
}

// Each item is what the game's save would have done had the run-time
// written the file itself (fopen "wb"), yet a failed save keeps the old
// file: a file the player may not write is left alone and the next
// candidate tried; a link is written through to its target; the file keeps
// its mode; nothing outside the working directory changes.
TEST_F(SaveLoad, SavesAsThePlayerWould) {
  const PlayerSave cases[] = {
      {"read_only", "plain", 022, [] { write_with_mode("slot1.sav", 0444); }, false, kBothLines,
       [] { expect_unchanged("slot1.sav", 0444); }},
      {"read_only_in_extension_directory", "plain", 022,
       [] {
         fs::create_directory("sav");
         write_with_mode("sav/slot1.sav", 0444);
       },
       true, kBothLines,
       [] {
         expect_unchanged("sav/slot1.sav", 0444);
         EXPECT_EQ(file_bytes("slot1.sav"), kNew);
       }},
      {"mode_kept_0600", "plain", 022, [] { write_with_mode("slot1.sav", 0600); }, true, kBothLines,
       [] { EXPECT_EQ(mode_of("slot1.sav"), 0600u); }},
      {"mode_kept_0664", "plain", 077, [] { write_with_mode("slot1.sav", 0664); }, true, kBothLines,
       [] { EXPECT_EQ(mode_of("slot1.sav"), 0664u); }},
      {"new_file_umask_022", "plain", 022, [] {}, true, kBothLines, [] { EXPECT_EQ(mode_of("slot1.sav"), 0644u); }},
      {"new_file_umask_027", "plain", 027, [] {}, true, kBothLines, [] { EXPECT_EQ(mode_of("slot1.sav"), 0640u); }},
      {"link_written_through", "plain", 022,
       [] {
         write_with_mode("../elsewhere/real.sav", 0640);
         fs::create_symlink("../elsewhere/real.sav", "slot1.sav");
       },
       true, kBothLines,
       [] {
         EXPECT_EQ(link_of("slot1.sav"), "../elsewhere/real.sav");
         EXPECT_EQ(file_bytes("../elsewhere/real.sav"), kNew);
         EXPECT_EQ(mode_of("../elsewhere/real.sav"), 0640u);
         EXPECT_EQ(temporaries("../elsewhere"), std::vector<std::string>{});
       }},
      {"link_to_a_link", "plain", 022,
       [] {
         write_with_mode("../elsewhere/real.sav", 0600);
         fs::create_symlink("real.sav", "../elsewhere/middle.sav");
         fs::create_symlink(fs::absolute("../elsewhere/middle.sav"), "slot1.sav");
       },
       true, kBothLines,
       [] {
         EXPECT_EQ(link_of("../elsewhere/middle.sav"), "real.sav");
         EXPECT_EQ(file_bytes("../elsewhere/real.sav"), kNew);
         EXPECT_EQ(mode_of("../elsewhere/real.sav"), 0600u);
       }},
      {"dangling_link_creates_its_target", "plain", 022, [] { fs::create_symlink("../elsewhere/new.sav", "slot1.sav"); },
       true, kBothLines,
       [] {
         EXPECT_EQ(link_of("slot1.sav"), "../elsewhere/new.sav");
         EXPECT_EQ(file_bytes("../elsewhere/new.sav"), kNew);
         EXPECT_EQ(mode_of("../elsewhere/new.sav"), 0644u);
       }},
      {"link_to_a_read_only_file", "plain", 022,
       [] {
         write_with_mode("../elsewhere/real.sav", 0444);
         fs::create_symlink("../elsewhere/real.sav", "slot1.sav");
       },
       false, kBothLines, [] { expect_unchanged("../elsewhere/real.sav", 0444); }},
      {"link_loop", "plain", 022, [] { fs::create_symlink("slot1.sav", "slot1.sav"); }, false, kBothLines,
       [] { EXPECT_EQ(link_of("slot1.sav"), "slot1.sav"); }},
      {"name_is_a_directory", "bare", 022, [] { fs::create_directory("slot1"); }, false,
       "Looking for save file: slot1\nLooking for save file: slot1\n", [] { EXPECT_TRUE(fs::is_directory("slot1")); }},
      {"link_planted_at_the_old_temporary", "plain", 022,
       [] {
         write_with_mode("../elsewhere/victim", 0644);
         fs::create_symlink("../elsewhere/victim", "slot1.sav.tmp");
       },
       true, kBothLines,
       [] {
         expect_unchanged("../elsewhere/victim", 0644);
         EXPECT_EQ(file_bytes("slot1.sav"), kNew);
       }},
      {"dots_are_no_extension_directory", "dots", 022, [] {}, true,
       "Looking for save file: ../slot1...\nLooking for save file: slot1...\n",
       [] {
         EXPECT_EQ(file_bytes("slot1..."), kNew);
         EXPECT_FALSE(fs::exists("../slot1..."));
       }},
  };
  fs::path top = fs::current_path();
  for (const PlayerSave& c : cases) {
    SCOPED_TRACE(c.label);
    std::string home = (top / c.label).string();
    fs::create_directories(home + "/work");
    fs::create_directories(home + "/elsewhere");
    fs::current_path(home + "/work");
    c.prepare();
    Call s;
    bool ran = as_player(home, [&] {
      mode_t old_mask = umask(c.mask);
      Call r = do_save(c.text, data, 2);
      umask(old_mask);
      return r;
    }, &s);
    if (!ran) {
      fs::current_path(top);
      GTEST_SKIP() << "cannot run as the user nobody";
    }
    EXPECT_FALSE(s.exited);
    EXPECT_EQ(s.result, c.saved ? text(c.text) : 0);
    EXPECT_EQ(s.out, c.out);
    c.check();
    EXPECT_EQ(temporaries("."), std::vector<std::string>{}) << "a temporary file was left";
    std::vector<std::string> up;
    for (const auto& entry : fs::directory_iterator(home)) up.push_back(entry.path().filename());
    std::sort(up.begin(), up.end());
    EXPECT_EQ(up, (std::vector<std::string>{"elsewhere", "work"})) << "a file was made beside the working directory";
    fs::current_path(top);
  }
}

// The old file could be written in place, but a save never does that: with
// no room beside it for the new cells the save is refused.
TEST_F(SaveLoad, ReadOnlyDirectoriesKeepOldFile) {
  write_bytes("sav/slot1.sav", "old");
  const auto read_only = fs::perms::owner_read | fs::perms::owner_exec;
  fs::permissions("sav", read_only);
  fs::permissions(".", read_only);
  Call s;
  bool ran = as_player(fs::current_path(), [&] { return do_save("plain", data, 1); }, &s);
  fs::permissions(".", fs::perms::owner_all);
  fs::permissions("sav", fs::perms::owner_all);
  if (!ran) GTEST_SKIP() << "cannot run as the user nobody";
  EXPECT_FALSE(s.exited);
  EXPECT_EQ(s.result, 0);
  EXPECT_EQ(file_bytes("sav/slot1.sav"), "old");
  EXPECT_FALSE(fs::exists("slot1.sav"));
}

// Root saving a player's file leaves it the player's.
TEST_F(SaveLoad, RootKeepsThePlayersOwnership) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can save another user's file";
  write_with_mode("slot1.sav", 0640);
  ASSERT_EQ(chown("slot1.sav", PLAYER, PLAYER), 0);
  Call s = do_save("plain", data, 2);
  EXPECT_EQ(s.result, text("plain"));
  EXPECT_EQ(file_bytes("slot1.sav"), kNew);
  struct stat st;
  ASSERT_EQ(stat("slot1.sav", &st), 0);
  EXPECT_EQ(st.st_uid, PLAYER);
  EXPECT_EQ(st.st_gid, gid_t(PLAYER));
  EXPECT_EQ(st.st_mode & 07777, 0640u);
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
