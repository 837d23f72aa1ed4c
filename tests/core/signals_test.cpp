// signals_test.cpp - ending a run from outside: the real zot32run, headless,
// sent SIGINT, SIGTERM, SIGHUP or SIGQUIT while its game loops (with and
// without FRAME) or after a FIFO named like its resource, ends through the
// normal shut-down with status 128 + the signal; in-process, a closed
// window ends a turn that never reaches FRAME, and a frame that does reach
// its end is not cut short.
//
// Depends on: tests/support/harness.h (run_zot_signalled, in-process runs),
// tests/support/fixtures.h (an FPG file), the test plug-in tp_end.
#include "core/signals.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "core/errors.h"
#include "core/interpreter.h"
#include "core/memory_image.h"
#include "core/scheduler.h"
#include "input/keyboard.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

namespace fs = std::filesystem;

namespace {

// The game writes ready.dat (one cell) and then does `body` for good.
std::string game(const std::string& before, const std::string& body) {
  return "global flag = 7\nprocess main()\n" + before +
         "  PUSH \"ready.dat\"\n  PUSH flag\n  PUSH 1\n  BUILTIN save\n  POP\n" + body + "end process\n";
}

// A working directory with the game and the plug-in that reports its unload.
std::string game_dir(const std::string& tag, const std::string& source) {
  std::string dir = temp_dir(tag);
  write_program(source, dir + "/game.prg");
  fs::copy_file(std::string(ZOT_TEST_PLUGIN_DIR) + "/tp_end.so", dir + "/end.so");
  fs::permissions(dir + "/end.so", fs::perms(0755));
  return dir;
}

// Everything the run prints up to the ready file, then the shut-down's line.
std::string expected_out(const std::string& game_lines = "") {
  return startup_banner() + "Loading dll [./end.so]\n" + game_lines +
         "Looking for save file: dat/ready.dat\nLooking for save file: ready.dat\ntp_end: unloaded\n";
}

struct LoopCase {
  const char* label;
  const char* body;  // what the game does after writing ready.dat
  int sig;
};

class SignalEnd : public testing::TestWithParam<LoopCase> {};

// Whatever the game's loop, the signal ends the run through finalizacion
// (the plug-in's unload line is the last of standard output) with status
// 128 + the signal.
TEST_P(SignalEnd, NormalShutDownAndStatus) {
  const LoopCase& c = GetParam();
  std::string dir = game_dir(c.label, game("", c.body));
  SignalledRun r = run_zot_signalled({ZOT32RUN_PATH, "game.prg"}, dir, {}, "ready.dat", c.sig);
  ASSERT_TRUE(r.ready) << r.run.out;
  ASSERT_FALSE(r.timed_out) << r.run.out;
  EXPECT_EQ(r.run.status, 128 + c.sig);
  EXPECT_EQ(r.run.out, expected_out());
  RecordProperty("ms_after_signal", std::to_string(r.ms_after_signal));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalEnd,
    testing::Values(LoopCase{"jump_to_itself", ".spin:\n  JUMP .spin\n", SIGTERM},
                    LoopCase{"frame_loop", ".loop:\n  FRAME\n  JUMP .loop\n", SIGINT},
                    // Endless turns in one frame: the frame never ends.
                    LoopCase{"framep_0", ".loop:\n  PUSH 0\n  FRAMEP\n  JUMP .loop\n", SIGHUP},
                    // A compare and a conditional jump back, no JUMP.
                    LoopCase{"compare_back", ".loop:\n  PUSH 1\n  PUSH 2\n  EQ\n  JFALSE .loop\n", SIGQUIT},
                    // PRIVATE to its own cell jumps back without any jump.
                    LoopCase{"private_to_itself", ".p:\n  PRIVATE .p\n", SIGTERM}),
    [](const testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.label); });

// A FIFO and a FIFO data.zot no longer hold the lookup: the FIFO attempt
// fails like a missing file, the next attempt (fpg/hero.fpg) is loaded, and
// the game runs on until the signal ends it.
TEST(Signals, FifoResourceIsPassedOver) {
  std::string dir = game_dir("fifo", game("  PUSH \"hero.fpg\"\n  BUILTIN load_fpg\n  POP\n", ".spin:\n  JUMP .spin\n"));
  ASSERT_EQ(mkfifo((dir + "/hero.fpg").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((dir + "/data.zot").c_str(), 0644), 0);
  fs::create_directory(dir + "/fpg");
  write_bytes(dir + "/fpg/hero.fpg", fpg_bytes({{1, 2, 2, {}, {1, 2, 3, 4}}}));
  SignalledRun r = run_zot_signalled({ZOT32RUN_PATH, "game.prg"}, dir, {}, "ready.dat", SIGTERM);
  ASSERT_TRUE(r.ready) << r.run.out;
  ASSERT_FALSE(r.timed_out) << r.run.out;
  EXPECT_EQ(r.run.status, 143);
  EXPECT_EQ(r.run.out, expected_out());
}

// With the resource missing on disk, the lookup's last attempt is data.zot:
// a FIFO there is no archive, and the game meets its not-found error at once.
TEST(Signals, FifoArchiveIsNoArchive) {
  std::string dir = game_dir("fifo_zot", game("  PUSH \"none.fpg\"\n  BUILTIN load_fpg\n  POP\n", ".spin:\n  JUMP .spin\n"));
  ASSERT_EQ(mkfifo((dir + "/data.zot").c_str(), 0644), 0);
  SignalledRun r = run_zot_signalled({ZOT32RUN_PATH, "game.prg"}, dir, {}, "ready.dat", SIGTERM);
  EXPECT_FALSE(r.ready);
  ASSERT_FALSE(r.timed_out) << r.run.out;
  EXPECT_NE(r.run.out.find("Looking for fpg/none.fpg\nfailed none.fpg\n"), std::string::npos) << r.run.out;
}

// ---- in-process: the window, and the frame that ends by itself ---------------

struct ExitCalled {
  int status;
};
[[noreturn]] void throw_exit(int status) { throw ExitCalled{status}; }

const char* const SPIN = "process main()\n.spin:\n  JUMP .spin\n";

class InProcessEnd : public testing::Test {
 protected:
  void SetUp() override {
    zot_exit_handler = throw_exit;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
    }
  }
  void TearDown() override {
    zot_exit_handler = nullptr;
    signals_reset();
    alt_x = 0;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
    }
  }
  // Runs one frame as mainloop does; the status if the run ended in it.
  static int frame_until_exit(bool quit_after_frame_start) {
    try {
      frame_start();
      if (quit_after_frame_start) push_quit();
      do exec_process();
      while (ide != 0);
      frame_end();
    } catch (const ExitCalled& e) {
      return e.status;
    }
    return -1;
  }
  static void push_quit() {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 0);
  }
};

// The window is closed while the game loops without FRAME: the quit event
// arrives after the frame's pump, and the check sees it without taking it.
TEST_F(InProcessEnd, WindowClosedDuringTheLoop) {
  ASSERT_TRUE(load_in_process(SPIN));
  unpaced = 1;
  EXPECT_EQ(frame_until_exit(true), 0);
  SDL_Event ev;
  SDL_PumpEvents();
  EXPECT_EQ(SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_QUITMASK), 1) << "the quit event was taken";
}

// Closed before the frame: the pump sets alt_x, the loop never ends its
// frame, and alt_x ends the run from inside the turn.
TEST_F(InProcessEnd, WindowClosedBeforeTheLoop) {
  ASSERT_TRUE(load_in_process(SPIN));
  unpaced = 1;
  push_quit();
  EXPECT_EQ(frame_until_exit(false), 0);
  EXPECT_EQ(alt_x, 1);
}

// A pending signal does not cut short a frame that ends by itself: the
// loop (far more than END_CHECK_EVERY backward jumps, far less than
// STUCK_MS) runs to its end and FRAME, and the frame loop ends after it.
TEST_F(InProcessEnd, FrameThatEndsIsNotCutShort) {
  ASSERT_TRUE(load_in_process(
      "global done\nprocess main()\n  private i\n.test:\n  PUSH i\n  ADDID\n  LOAD\n  PUSH 20000\n  LT\n"
      "  JFALSE .out\n  PUSH i\n  ADDID\n  POSTINC\n  POP\n  JUMP .test\n.out:\n"
      "  PUSH done\n  PUSH 1\n  ASSIGN\n  POP\n  FRAME\n  JUMP .test\n"));
  unpaced = 1;
  end_signal = SIGTERM;
  EXPECT_EQ(frame_until_exit(false), -1);
  EXPECT_EQ(mem[sym("done")], 1);
  EXPECT_EQ(end_status(0), 128 + SIGTERM);
  EXPECT_EQ(alt_x, 1);  // the frame's pump passed the request on
}

}  // namespace
