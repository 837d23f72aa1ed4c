// recorder_test.cpp - the frame recorder and the capture keys: the interval
// from the measured frame rate, the numbers that are saved and the limit
// that ends the run, the keys that switch recording on and off, and whole
// runs of the real executable driven by scripted CTRL+ALT+0 and CTRL+ALT+9
// whose recorded pictures are the frames shown before them.
//
// Depends on: graphics/recorder.h, the key states (input/keyboard.h), the
// in-process and subprocess harness.
#include "graphics/recorder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/memory_image.h"
#include "graphics/screen.h"
#include "input/keyboard.h"
#include "tests/support/harness.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The numbers of the out%05d.bmp files in `d`, in order.
std::vector<int> recorded(const std::string& d) {
  std::vector<int> n;
  if (!fs::is_directory(d)) return n;
  for (const auto& entry : fs::directory_iterator(d)) {
    int v = 0;
    if (std::sscanf(entry.path().filename().c_str(), "out%05d.bmp", &v) == 1) n.push_back(v);
  }
  std::sort(n.begin(), n.end());
  return n;
}

TEST(RecordInterval, TwelvePicturesASecondAndEveryDumpBelowThat) {
  const std::pair<int, int> cases[] = {{60, 5}, {24, 2}, {100, 8}, {12, 1}, {13, 1}, {11, 1}, {0, 1}, {-30, 1}};
  for (auto [fps, interval] : cases) EXPECT_EQ(record_interval(fps), interval) << fps;
}

class Recorder : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(load_in_process("process main()\nloop:\n  FRAME\n  JUMP loop\nend process\n"));
    recorder_reset();
    dir = temp_dir("rec");
    fs::create_directories(dir + "/out");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_dir = cwd;
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
  void TearDown() override {
    EXPECT_EQ(chdir(old_dir.c_str()), 0);
    recorder_reset();
    std::memset(kbdFLAGS, 0, sizeof kbdFLAGS);
    mem[glob::shift_flags] = 0;
    alt_x = 0;
  }
  std::string dir, old_dir;
};

TEST_F(Recorder, SavesEveryIntervalFromTheSixthDump) {
  struct Case {
    int fps, dumps;
    std::vector<int> saved;
  };
  const Case cases[] = {
      {60, 27, {10, 15, 20, 25}},
      {24, 11, {6, 8, 10}},
      {5, 8, {6, 7, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps);
    fs::remove_all(dir + "/out");
    fs::create_directories(dir + "/out");
    recorder_reset();
    mem[glob::fps] = c.fps;
    for (int i = 0; i < c.dumps; i++) recorder_step();
    EXPECT_EQ(framecount, c.dumps);
    EXPECT_EQ(recorded(dir + "/out"), c.saved);
    EXPECT_EQ(alt_x, 0);
  }
}

TEST_F(Recorder, TheLastNumbersAndTheEndOfTheRun) {
  mem[glob::fps] = 0;  // every dump
  framecount = RECORD_LAST - 2;
  recorder_step();
  recorder_step();
  EXPECT_EQ(alt_x, 0);
  recorder_step();  // 30000: not saved
  EXPECT_EQ(alt_x, 0);
  recorder_step();  // 30001: the run ends
  EXPECT_EQ(alt_x, 1);
  EXPECT_EQ(recorded(dir + "/out"), (std::vector<int>{RECORD_LAST - 1, RECORD_LAST}));
}

TEST_F(Recorder, AMissingDirectoryLosesTheFramesQuietly) {
  fs::remove_all(dir + "/out");
  mem[glob::fps] = 0;
  testing::internal::CaptureStdout();
  for (int i = 0; i < 10; i++) recorder_step();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(framecount, 10);
  EXPECT_FALSE(fs::exists(dir + "/out"));
}

// Links at the frames' names are left as they are and lead nowhere new;
// a frame of an earlier recording is written over.
TEST_F(Recorder, LinksAtFrameNamesAreLeftAlone) {
  fs::create_directories(dir + "/outside");
  const std::string victim = dir + "/outside/victim";
  std::ofstream(victim) << "victim";
  fs::create_symlink("../outside/victim", dir + "/out/out00006.bmp");
  fs::create_symlink("../outside/new.bmp", dir + "/out/out00007.bmp");
  fs::create_hard_link(victim, dir + "/out/out00008.bmp");
  std::ofstream(dir + "/out/out00009.bmp") << "an earlier recording";
  mem[glob::fps] = 0;
  for (int i = 0; i < 10; i++) recorder_step();
  EXPECT_EQ(fs::read_symlink(dir + "/out/out00006.bmp"), "../outside/victim");
  EXPECT_EQ(fs::read_symlink(dir + "/out/out00007.bmp"), "../outside/new.bmp");
  EXPECT_EQ(read_file(victim), Bytes({'v', 'i', 'c', 't', 'i', 'm'}));
  EXPECT_FALSE(fs::exists(dir + "/outside/new.bmp"));
  for (int n : {9, 10}) {
    char name[32];
    std::snprintf(name, sizeof name, RECORD_PATTERN, n);
    Bytes frame = read_file(dir + "/" + name);
    ASSERT_GE(frame.size(), 2u) << n;
    EXPECT_EQ(frame[0], 'B') << n;
    EXPECT_EQ(frame[1], 'M') << n;
  }
}

TEST_F(Recorder, KeysSwitchRecordingOnAndOff) {
  constexpr int CA = SF_CTRL | SF_ALT;
  struct Case {
    const char* name;
    int was;  // recording before
    int flags;
    std::vector<int> keys;
    int now;      // recording after
    int counted;  // dumps counted by this one
  };
  const Case cases[] = {
      {"CTRL+ALT+0 starts", 0, CA, {KEY_0}, 1, 1},
      {"CTRL+ALT+0 held keeps on", 1, CA, {KEY_0}, 1, 1},
      {"CTRL+ALT+9 stops", 1, CA, {KEY_9}, 0, 0},
      {"CTRL+ALT+0 and 9 stop", 1, CA, {KEY_0, KEY_9}, 0, 0},
      {"CTRL+ALT+0 and 9 do not start", 0, CA, {KEY_0, KEY_9}, 0, 0},
      {"ALT+0 alone does nothing", 0, SF_ALT, {KEY_0}, 0, 0},
      {"CTRL+0 alone does nothing", 0, SF_CTRL, {KEY_0}, 0, 0},
      {"ALT+9 alone does not stop", 1, SF_ALT, {KEY_9}, 1, 1},
      {"no keys: recording goes on", 1, 0, {}, 1, 1},
      {"CTRL+ALT alone changes nothing", 0, CA | SF_LSHIFT, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recording = c.was;
    framecount = 0;
    std::memset(kbdFLAGS, 0, sizeof kbdFLAGS);
    for (int k : c.keys) kbdFLAGS[k] = 1;
    mem[glob::shift_flags] = c.flags;
    capture_step(copia);
    EXPECT_EQ(recording, c.now);
    EXPECT_EQ(framecount, c.counted);
  }
}

// ---- whole runs ---------------------------------------------------------------------------

// Every frame the game sets the measured frame rate to `fps` (the dump
// reads it after the processes have run) and draws one more pixel into the
// background, which is copied whole to the frame, so no two frames are
// alike.
std::string recording_game(int fps) {
  return "global n = 0\n"
         "process main()\n"
         "  PUSH restore_type\n  PUSH 1\n  ASSIGN\n  POP\n"
         "loop:\n"
         "  PUSH fps\n  PUSH " + std::to_string(fps) + "\n  ASSIGN\n  POP\n"
         "  PUSH n\n  LOAD\n  PUSH 5\n  PUSH n\n  LOAD\n  PUSH 1\n  ADD\n  BUILTIN put_pixel\n  POP\n"
         "  PUSH n\n  POSTINC\n  POP\n  FRAME\n  JUMP loop\n"
         "end process\n";
}

// CTRL+ALT+0 from frame 3 to 6 (held over several dumps), CTRL+ALT+9 at
// frame 40; CTRL+ALT+0 again at frame 50, then 0 and 9 together at frame 60.
const char* const RECORD_SCRIPT =
    "3 keydown 306 0x40\n"
    "3 keydown 308 0x140\n"
    "3 keydown 48 0x140 48\n"
    "6 keyup 48 0x140\n"
    "40 keydown 57 0x140 57\n"
    "41 keyup 57 0x140\n"
    "50 keydown 48 0x140 48\n"
    "51 keyup 48 0x140\n"
    "60 keydown 48 0x140 48\n"
    "60 keydown 57 0x140 57\n"
    "61 keyup 48 0x140\n"
    "61 keyup 57 0x140\n";

struct RecordRun {
  ProcessRun proc;
  std::string dir;
};

RecordRun record(int fps, const std::string& name, bool make_out) {
  RecordRun r;
  r.dir = temp_dir(name);
  if (make_out) fs::create_directories(r.dir + "/out");
  write_program(recording_game(fps), r.dir + "/game.prg");
  std::ofstream(r.dir + "/input.txt") << RECORD_SCRIPT;
  r.proc = run_zot({ZOT32RUN_PATH, "game.prg"}, r.dir,
                   {"ZOT_INPUT=" + r.dir + "/input.txt", "ZOT_FRAME_DUMP=" + r.dir + "/frames", "ZOT_MAX_FRAMES=70"});
  return r;
}

TEST(RecordRun, ScriptedKeysGiveTheExpectedPictures) {
  // Recording counts the dumps of frames 3..39 (1..37) and, after the pause,
  // of frames 50..59 (38..47); the first dump counted is frame 3's.
  struct Case {
    int fps;
    std::vector<int> saved;
  };
  const Case cases[] = {
      {60, {10, 15, 20, 25, 30, 35, 40, 45}},
      {24, {6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40, 42, 44, 46}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps);
    RecordRun r = record(c.fps, "fps" + std::to_string(c.fps), true);
    EXPECT_EQ(r.proc.status, 0) << r.proc.out;
    EXPECT_EQ(recorded(r.dir + "/out"), c.saved);
    // A picture is the frame shown before the dump that saved it.
    for (int n : c.saved) {
      int shown = n < 38 ? n + 1 : n + 11;
      char dump[64], pic[64];
      std::snprintf(dump, sizeof dump, "/frames/frame%05d.bmp", shown);
      std::snprintf(pic, sizeof pic, "/out/out%05d.bmp", n);
      Bytes a = read_file(r.dir + pic), b = read_file(r.dir + dump);
      ASSERT_GT(a.size(), 64000u) << pic;
      EXPECT_EQ(a, b) << pic << " against " << dump;
      std::snprintf(dump, sizeof dump, "/frames/frame%05d.bmp", shown + 1);
      EXPECT_NE(a, read_file(r.dir + dump)) << pic << " is not the frame of its own dump";
    }
  }
}

TEST(RecordRun, NoDirectoryNoPicturesAndNoComplaint) {
  RecordRun with = record(60, "with", true);
  RecordRun without = record(60, "without", false);
  EXPECT_EQ(without.proc.status, 0);
  EXPECT_EQ(without.proc.out, with.proc.out);
  EXPECT_FALSE(fs::exists(without.dir + "/out"));

  // "out" is a file, not a directory.
  std::string d = temp_dir("file");
  std::ofstream(d + "/out") << "not a directory";
  write_program(recording_game(60), d + "/game.prg");
  std::ofstream(d + "/input.txt") << RECORD_SCRIPT;
  ProcessRun p = run_zot({ZOT32RUN_PATH, "game.prg"}, d, {"ZOT_INPUT=" + d + "/input.txt", "ZOT_MAX_FRAMES=70"});
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(read_file(d + "/out"), Bytes({'n', 'o', 't', ' ', 'a', ' ', 'd', 'i', 'r', 'e', 'c', 't', 'o', 'r', 'y'}));
}

}  // namespace
