// scheduler_test.cpp - the order of turns, frame percentages, process
// creation and removal, and the process built-ins, observed through a log
// that the processes write into a global array.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/memory_image.h"
#include "core/scheduler.h"
#include "graphics/fonts.h"
#include "graphics/graphics.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "math/angles.h"
#include "tests/support/builtin_call.h"
#include "tests/support/harness.h"

namespace {

// mem[log + logn] = tag; logn += 1
std::string LOG(int tag) {
  return "  PUSH log\n  PUSH logn\n  POSTINC\n  ADD\n  PUSH " + std::to_string(tag) + "\n  ASSIGN\n  POP\n";
}
// A process type that only waits, frame after frame.
const std::string KID = "process kid()\nkid_loop:\n  FRAME\n  JUMP kid_loop\n";
const std::string LOG_GLOBALS = "global logn = 0\nglobal log[200]\n";

std::vector<int> log_entries() {
  std::vector<int> v;
  for (int i = 0; i < mem[sym("logn")]; i++) v.push_back(mem[sym("log") + i]);
  return v;
}

// A process type that logs `tag` once per turn, at priority `prio`.
std::string looper(const std::string& name, int tag, int prio) {
  return "process " + name + "()\n  PUSH priority\n  ADDID\n  PUSH " + std::to_string(prio) +
         "\n  ASSIGN\n  POP\n" + name + "_loop:\n" + LOG(tag) + "  FRAME\n  JUMP " + name + "_loop\n";
}

TEST(Scheduler, PriorityThenLowerBlockFirst) {
  std::string src = LOG_GLOBALS + R"(
process main()
  SPAWN pa
  POP
  SPAWN pb
  POP
  SPAWN pc
  POP
main_loop:
)" + LOG(9) + "  FRAME\n  JUMP main_loop\n" +
                    looper("pa", 1, 0) + looper("pb", 2, 5) + looper("pc", 3, 0);
  run_in_process(src, 3);
  // Frame 1: the children's first stretches inside main's turn, then main.
  // Frames 2 and 3: pb (priority 5), then main, pa, pc by block.
  std::vector<int> want = {1, 2, 3, 9, 2, 9, 1, 3, 2, 9, 1, 3};
  EXPECT_EQ(log_entries(), want);
}

TEST(Scheduler, PriorityChangedDuringTheFrame) {
  // pa raises pc's priority in its turn: pc, still waiting, runs next.
  std::string src = LOG_GLOBALS + R"(
global pcid = 0
process main()
  SPAWN pa
  POP
  PUSH pcid
  SPAWN pc
  ASSIGN
  POP
  SPAWN pd
  POP
main_loop:
  FRAME
  JUMP main_loop
process pa()
  PUSH priority
  ADDID
  PUSH 10
  ASSIGN
  POP
pa_loop:
)" + LOG(1) + R"(
  PUSH pcid
  LOAD
  PUSH priority
  ADD
  PUSH 20
  ASSIGN
  POP
  FRAME
  JUMP pa_loop
)" + looper("pc", 3, 0) + looper("pd", 4, 5);
  run_in_process(src, 2);
  // Frame 1: first stretches 1 3 4 (pc's own start sets priority 0 after
  // pa set 20). Frame 2: pa (10), sets pc to 20 -> pc, then pd (5).
  std::vector<int> want = {1, 3, 4, 1, 3, 4};
  EXPECT_EQ(log_entries(), want);
}

TEST(Scheduler, FramePercentages) {
  std::string src = LOG_GLOBALS + R"(
process main()
  SPAWN half
  POP
  SPAWN twice
  POP
main_loop:
  FRAME
  JUMP main_loop
process half()
half_loop:
)" + LOG(1) + R"(
  PUSH 50
  FRAMEP
  JUMP half_loop
process twice()
twice_loop:
)" + LOG(2) + R"(
  PUSH 200
  FRAMEP
  JUMP twice_loop
)";
  run_in_process(src, 4);
  // FRAMEP 50 runs twice a frame: in frame 1 its first stretch leaves it
  // not executed, so it runs once more. FRAMEP 200 runs in every second
  // frame: its first stretch, then frame 3.
  std::vector<int> v = log_entries();
  int halves = 0, twices = 0;
  for (int t : v) (t == 1 ? halves : twices)++;
  EXPECT_EQ(halves, 2 * 4);
  EXPECT_EQ(twices, 2);
}

TEST(Scheduler, CloneIsAChildAndRunsInTheSameFrame) {
  std::string src = LOG_GLOBALS + R"(
global parent_of_clone = 0, first_child = 0
process main()
  CLONE orig
copy:
)" + LOG(2) + R"(
  PUSH parent_of_clone
  PUSH parent
  ADDID
  LOAD
  ASSIGN
  POP
  FRAME
  RETURN
orig:
)" + LOG(1) + R"(
  PUSH first_child
  PUSH child
  ADDID
  LOAD
  ASSIGN
  POP
  FRAME
  RETURN
)";
  InProcessRun run = run_in_process(src, 1);
  std::vector<int> want = {1, 2};
  EXPECT_EQ(log_entries(), want);
  EXPECT_EQ(mem[sym("parent_of_clone")], id_start);
  EXPECT_EQ(mem[sym("first_child")], id_start + iloc_len);
}

TEST(Scheduler, ReturnBeforeFrameLeavesTheDeadId) {
  std::string src = R"(
global got = 0
process main()
  PUSH got
  SPAWN quick
  ASSIGN
  POP
  RETURN
process quick()
  RETURN
)";
  run_in_process(src, 1);
  EXPECT_EQ(mem[sym("got")], id_start + iloc_len);
  EXPECT_EQ(mem[id_start + iloc_len + loc::status], ST_FREE);
  EXPECT_EQ(procesos, 0);
}

TEST(Scheduler, RetvalGivesTheValue) {
  std::string src = R"(
global got = 0
process main()
  PUSH got
  PUSH 4
  SPAWN sq
  ASSIGN
  POP
  RETURN
process sq(n)
  private k = 9, n
  PUSH n
  ADDID
  LOAD
  PUSH n
  ADDID
  LOAD
  MUL
  RETVAL
)";
  run_in_process(src, 1);
  EXPECT_EQ(mem[sym("got")], 16);
}

TEST(Scheduler, FrameWritesItsIdBelowTheTurnBase) {
  std::string src = R"(
process main()
  FRAME 3
  RETURN
)";
  run_in_process(src, 1);
  EXPECT_EQ(pila[63 - 3], id_start);
}

TEST(Scheduler, OrphansGoToTheRootInOrder) {
  // main spawns mid; mid spawns k1, k2; mid ends: k2, k1 become the root's
  // children after main (youngest first), parent = root.
  std::string src = R"(
global k1 = 0, k2 = 0, midid = 0
process main()
  PUSH midid
  SPAWN mid
  ASSIGN
  POP
main_loop:
  FRAME
  JUMP main_loop
process mid()
  PUSH k1
  SPAWN kid
  ASSIGN
  POP
  PUSH k2
  SPAWN kid
  ASSIGN
  POP
  FRAME
  RETURN
)" + KID;
  run_in_process(src, 2);
  int a = mem[sym("k1")], b = mem[sym("k2")];
  EXPECT_EQ(mem[a + loc::parent], id_init);
  EXPECT_EQ(mem[b + loc::parent], id_init);
  EXPECT_EQ(mem[id_init + loc::child], b);
  EXPECT_EQ(mem[b + loc::older_sibling], a);
  EXPECT_EQ(mem[a + loc::older_sibling], id_start);
  EXPECT_EQ(mem[id_start + loc::younger_sibling], a);
  EXPECT_EQ(mem[id_start + loc::child], 0);  // mid was main's only child
}

// ---- process built-ins ---------------------------------------------------------

struct SignalCase {
  int code;
  int want_status_target, want_status_grandchild;
};
class Signals : public testing::TestWithParam<SignalCase> {};

// main -> t -> g; main signals t and checks the statuses in the same frame.
TEST_P(Signals, StatusAndDescendants) {
  const SignalCase& c = GetParam();
  std::string src = R"(
global t = 0, g = 0, res = 0
process main()
  PUSH t
  SPAWN tp
  ASSIGN
  POP
  PUSH res
  PUSH t
  LOAD
  PUSH )" + std::to_string(c.code) +
                    R"(
  BUILTIN signal
  ASSIGN
  POP
  FRAME
  RETURN
process tp()
  PUSH g
  SPAWN gp
  ASSIGN
  POP
tp_loop:
  FRAME
  JUMP tp_loop
process gp()
gp_loop:
  FRAME
  JUMP gp_loop
)";
  run_in_process(src, 1);
  int t = mem[sym("t")], g = mem[sym("g")];
  EXPECT_EQ(mem[sym("res")], t);
  EXPECT_EQ(mem[t + loc::status], c.want_status_target);
  EXPECT_EQ(mem[g + loc::status], c.want_status_grandchild);
}
INSTANTIATE_TEST_SUITE_P(Table, Signals,
                         testing::Values(SignalCase{0, 1, 2}, SignalCase{2, 3, 2}, SignalCase{3, 4, 2},
                                         SignalCase{100, 1, 1}, SignalCase{102, 3, 3}, SignalCase{103, 4, 4},
                                         SignalCase{-1, 2, 2}, SignalCase{7, 2, 2}, SignalCase{104, 2, 2}));

TEST(ProcessBuiltins, SignalOnATypeAndOnAFreeBlock) {
  std::string src = R"(
global r1 = 0, r2 = 0, dead = 0
process main()
  SPAWN kid
  POP
  SPAWN kid
  POP
  PUSH dead
  SPAWN quick
  ASSIGN
  POP
  PUSH r1
  PUSH kid
  PUSH 0
  BUILTIN signal
  ASSIGN
  POP
  PUSH r2
  PUSH dead
  LOAD
  PUSH 0
  BUILTIN signal
  ASSIGN
  POP
  FRAME
  FRAME
  RETURN
)" + KID + R"(
process quick()
  RETURN
)";
  run_in_process(src, 1);
  EXPECT_EQ(mem[sym("r1")], 0);
  EXPECT_EQ(mem[sym("r2")], 0);
  EXPECT_EQ(mem[id_start + iloc_len + loc::status], ST_KILLED);
  EXPECT_EQ(mem[id_start + 2 * iloc_len + loc::status], ST_KILLED);
  // Killed blocks are removed at the next frame start.
  run_in_process(src, 2);
  EXPECT_EQ(mem[id_start + iloc_len + loc::status], ST_FREE);
  EXPECT_EQ(procesos, 1);
}

TEST(ProcessBuiltins, GetIdFindsEachOnceAFrame) {
  std::string src = R"(
global f1 = 0, f2 = 0, f3 = 0, f4 = 0, sleeper = 0
process main()
  SPAWN kid
  POP
  PUSH sleeper
  SPAWN kid
  ASSIGN
  POP
  PUSH sleeper
  LOAD
  PUSH 2
  BUILTIN signal
  POP
  PUSH f1
  PUSH kid
  BUILTIN get_id
  ASSIGN
  POP
  PUSH f2
  PUSH kid
  BUILTIN get_id
  ASSIGN
  POP
  FRAME
  PUSH f3
  PUSH kid
  BUILTIN get_id
  ASSIGN
  POP
  PUSH f4
  PUSH kid
  BUILTIN get_id
  ASSIGN
  POP
  FRAME
  RETURN
)" + KID;
  run_in_process(src, 2);
  int first_kid = id_start + iloc_len;
  EXPECT_EQ(mem[sym("f1")], first_kid);
  EXPECT_EQ(mem[sym("f2")], 0);  // the other one is asleep
  EXPECT_EQ(mem[sym("f3")], first_kid);
  EXPECT_EQ(mem[sym("f4")], 0);
}

TEST(ProcessBuiltins, LetMeAloneKillsAllOthers) {
  std::string src = R"(
global r = 7
process main()
  SPAWN kid
  POP
  SPAWN kid
  POP
  PUSH r
  BUILTIN let_me_alone
  ASSIGN
  POP
  FRAME
  FRAME
  RETURN
)" + KID;
  run_in_process(src, 1);
  EXPECT_EQ(mem[sym("r")], 0);
  EXPECT_EQ(mem[id_start + iloc_len + loc::status], ST_KILLED);
  EXPECT_EQ(mem[id_start + loc::status], ST_ALIVE);
  EXPECT_EQ(mem[id_init + loc::status], ST_ALIVE);
}

TEST(ProcessBuiltins, FrozenIsNotRunAsleepIsNotRun) {
  std::string src = LOG_GLOBALS + R"(
process main()
  SPAWN pa
  PUSH 3
  BUILTIN signal
  POP
  SPAWN pb
  PUSH 2
  BUILTIN signal
  POP
main_loop:
  FRAME
  JUMP main_loop
)" + looper("pa", 1, 0) + looper("pb", 2, 0);
  run_in_process(src, 3);
  std::vector<int> want = {1, 2};  // only the first stretches
  EXPECT_EQ(log_entries(), want);
}

// ---- the run-time's own stores and the write watch ------------------------------------

std::vector<int> heard;
void hear(int addr) { heard.push_back(addr); }

uint32_t fake_ms = 0;
uint32_t fake_ticks() { return fake_ms += 30; }

SDL_Event key(uint8_t type, SDLKey sym, uint16_t unicode) {
  SDL_Event ev{};
  ev.type = type;
  ev.key.keysym.sym = sym;
  ev.key.keysym.unicode = unicode;
  return ev;
}

// Every cell the run-time writes while a game runs (input, advance, the
// frame start) is written through the write watch: code decoded from such a
// cell, or an order kept on it, hears of the store.
TEST(WriteWatch, TheRunTimesOwnStoresAreHeard) {
  ASSERT_TRUE(load_in_process(R"(
text fpg "a\\b.fpg"
text map "a\\b.map"
text fnt "a\\b.fnt"
process main()
loop:
  FRAME
  JUMP loop
)"));
  unpaced = 1;
  uint32_t (*old_ticks)() = ticks_source;
  ticks_source = fake_ticks;
  void (*old_hearer)(int) = on_code_written;
  SDL_Event motion{}, button{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.x = 17;
  motion.motion.y = 23;
  button.type = SDL_MOUSEBUTTONDOWN;
  button.button.button = 3;
  const int self = id_start;
  struct Case {
    const char* what;
    int cell;
    std::function<void()> act;
  } cases[] = {
      {"a key press: last_scan", glob::last_scan, [] { tecla_event(key(SDL_KEYDOWN, SDLK_a, 'a')); }},
      {"a key press: last_char", glob::last_char, [] { tecla_event(key(SDL_KEYDOWN, SDLK_a, 'a')); }},
      {"a shift key: shift_flags", glob::shift_flags, [] { tecla_event(key(SDL_KEYDOWN, SDLK_LSHIFT, 0)); }},
      {"a release: shift_flags", glob::shift_flags, [] { tecla_event(key(SDL_KEYUP, SDLK_LSHIFT, 0)); }},
      {"mouse motion: x", glob::mouse + 0, [&] { tecla_event(motion); }},
      {"mouse motion: y", glob::mouse + 1, [&] { tecla_event(motion); }},
      {"a mouse button", glob::mouse + 11, [&] { tecla_event(button); }},
      {"the pointer kept in the window", glob::mouse + 0, [] { mouse_window(); }},
      {"the pointer put in the middle: z", glob::mouse + 2, [] { mouse_on(); }},
      {"advance: x", self + loc::x, [&] {
         id = self;
         sp = PILA_TURN_BASE;
         pila[sp] = 10;
         advance();
       }},
      {"advance: y", self + loc::y, [&] {
         id = self;
         sp = PILA_TURN_BASE;
         pila[sp] = 10;
         advance();
       }},
      {"frame start: a timer", glob::timer + 7, [] { frame_start(); }},
      {"frame start: fps", glob::fps, [] { frame_start(); }},
      {"frame start: last_char cleared", glob::last_char, [] { frame_start(); }},
      // A loader turns the backslash of the game's name (its second byte)
      // into a slash in place.
      {"load_fpg's name", itxt + sym("fpg"), [] { call("load_fpg", load_fpg, {sym("fpg")}); }},
      {"load_map's name", itxt + sym("map"), [] { call("load_map", load_map, {sym("map")}); }},
      {"load_fnt's name", itxt + sym("fnt"), [] { call("load_fnt", load_fnt, {sym("fnt")}); }},
  };
  for (const Case& c : cases) {
    const uint8_t old_watch = mem_watch[c.cell];
    mem_watch[c.cell] |= WATCH_CODE;
    on_code_written = hear;
    heard.clear();
    c.act();
    on_code_written = old_hearer;
    mem_watch[c.cell] = old_watch;
    EXPECT_NE(std::find(heard.begin(), heard.end(), c.cell), heard.end()) << c.what;
  }
  ticks_source = old_ticks;
}

#ifdef ZOT_CROSS_CHECK
// In the builds for testing and fuzzing, a store that went past the write
// watch stops the run at the first pick or instruction it makes wrong.
TEST(CrossCheckDeathTest, APriorityStoredPastTheWatchEndsTheRun) {
  ASSERT_TRUE(load_in_process("process main()\n  SPAWN kid\n  POP\nloop:\n  FRAME\n  JUMP loop\n" + KID));
  unpaced = 1;
  mainloop();
  EXPECT_DEATH(
      {
        frame_start();
        mem[id_start + iloc_len + loc::priority] = 5;
        exec_process();
      },
      "scheduler: picked block");
}

TEST(CrossCheckDeathTest, CodeStoredPastTheWatchEndsTheRun) {
  ASSERT_TRUE(load_in_process("global r = 0\nprocess main()\nloop:\n  PUSH r\n  PUSH 1\n  ASSIGN\n  POP\n"
                              "  FRAME\n  JUMP loop\n"));
  unpaced = 1;
  mainloop();
  EXPECT_DEATH(
      {
        mem[sym("loop") + 3] = 2;
        mainloop();
      },
      "interpreter: the instruction decoded at cell");
}
#endif

}  // namespace
