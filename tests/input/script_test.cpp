// script_test.cpp - scripted input: the script's format and its errors, the
// queueing frame by frame and inside a wait for a release, and whole runs
// of the real executable driven by a script.
//
// The game of the whole runs records, in every frame, the key cells and a
// few key() results into a global table and saves the table each frame, so
// the file holds every frame that ran however the run ended.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/memory_image.h"
#include "graphics/video.h"
#include "input/keyboard.h"
#include "input/script.h"
#include "tests/support/harness.h"

namespace {

// ---- format -------------------------------------------------------------------------

TEST(ScriptFormat, GoodScriptsLoadEveryEvent) {
  // Covers a comment line, a blank line, a trailing comment, a CR LF ending and hex numbers. Seven
  // lines hold events, hence the count below.
  EXPECT_EQ(script_parse("# a comment line\n\n1 keydown 97 0 97\n1 keyup 97   # trailing\r\n"
                         "2 motion 10 20\n2 button down 1 10 20\n3 button up 3 0 0\n3 quit\n"
                         "4 keydown 0x134 0x1\n"),
            "");
  EXPECT_EQ(script_pending(), 7);
  // An empty script is valid, and loading it drops the seven events of the one before.
  EXPECT_EQ(script_parse(""), "");
  EXPECT_EQ(script_pending(), 0);
  script_clear();
}

TEST(ScriptFormat, MalformedLinesAreNamed) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"1 keydown 97\nx keyup 97\n", "ZOT_INPUT line 2: bad frame 'x'"},
      {"0 quit\n", "ZOT_INPUT line 1: bad frame '0'"},
      {"1\n", "ZOT_INPUT line 1: missing event"},
      {"1 press 97\n", "ZOT_INPUT line 1: unknown event 'press'"},
      {"1 keydown\n", "ZOT_INPUT line 1: missing key symbol"},
      {"1 keydown 323\n", "ZOT_INPUT line 1: bad key symbol '323'"},
      {"1 keydown 97 0 97 5 6\n", "ZOT_INPUT line 1: too many values"},
      {"1 keydown 97 0 97 256\n", "ZOT_INPUT line 1: bad scan code '256'"},
      {"1 keyup 97 0 97\n", "ZOT_INPUT line 1: too many values"},
      {"1 keydown 97 -1\n", "ZOT_INPUT line 1: bad modifier mask '-1'"},
      {"1 keydown 97 0 70000\n", "ZOT_INPUT line 1: bad character '70000'"},
      {"1 motion 5\n", "ZOT_INPUT line 1: missing y"},
      {"1 button 1 5 5\n", "ZOT_INPUT line 1: button needs down or up"},
      {"1 button down 0 5 5\n", "ZOT_INPUT line 1: bad button '0'"},
      {"1 quit now\n", "ZOT_INPUT line 1: too many values"},
      {"\n\n3 quit\n2 quit\n", "ZOT_INPUT line 4: frame 2 comes after frame 3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(script_parse(c.text), c.error) << c.text;
    // The first case has a good line before the bad one; that line must not stay queued either.
    EXPECT_EQ(script_pending(), 0) << "a bad script loads nothing: " << c.text;
  }
}

TEST(ScriptFormat, OneFrameHoldsAtMostAQueueful) {
  std::string text;
  // Fills frame 5 exactly to its limit. One more event is accepted in frame 6 but refused in frame
  // 5, in the line after the full frame's last, so the limit counts by frame and not by script.
  for (int i = 0; i < SCRIPT_FRAME_EVENTS; i++) text += "5 motion 1 1\n";
  EXPECT_EQ(script_parse(text), "");
  EXPECT_EQ(script_parse(text + "6 quit\n"), "");
  EXPECT_EQ(script_parse(text + "5 quit\n"), "ZOT_INPUT line " + std::to_string(SCRIPT_FRAME_EVENTS + 1) +
                                                 ": more than " + std::to_string(SCRIPT_FRAME_EVENTS) +
                                                 " events in frame 5");
  script_clear();
}

// ---- queueing -------------------------------------------------------------------------

class Queue : public ::testing::Test {
 protected:
  // The key states, the game memory and alt_x are globals, so each test starts by clearing them.
  // The dummy driver is set without overwriting, so a driver chosen in the environment is kept.
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ASSERT_TRUE(mem_alloc());
    std::memset(mem, 0, MEM_CELLS * sizeof(int32_t));
    std::memset(kbdFLAGS, 0, sizeof kbdFLAGS);
    alt_x = 0;
  }
  void TearDown() override {
    // Drops unplayed lines first, then the key states, so nothing a test queued or held reaches
    // the next one.
    script_clear();
    std::memset(kbdFLAGS, 0, sizeof kbdFLAGS);
    alt_x = 0;
    mem[glob::shift_flags] = mem[glob::last_char] = mem[glob::last_scan] = 0;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
};

TEST_F(Queue, EventsWaitForTheirFrame) {
  // script_frame_start makes a frame's lines due and tecla takes them in, so each step below needs
  // both calls in that order.
  ASSERT_EQ(script_parse("2 keydown 97 1 65\n2 keydown 13\n4 keyup 97\n"), "");
  script_frame_start(1);
  tecla();
  EXPECT_EQ(kbdFLAGS[KEY_A], 0);
  script_frame_start(2);
  tecla();
  EXPECT_EQ(kbdFLAGS[KEY_A], 1);
  EXPECT_EQ(kbdFLAGS[KEY_ENTER], 1);
  // Both keys went down in one pump and the later one counts: 28 is ENTER, not A's 30.
  EXPECT_EQ(mem[glob::last_scan], 28);
  // ENTER's line gives no modifier mask, yet the left shift from A's line is still expected.
  EXPECT_EQ(mem[glob::shift_flags], SF_LSHIFT);
  script_frame_start(3);
  tecla();
  // Frame 3 has no lines, and a held key stays held until its release in frame 4.
  EXPECT_EQ(kbdFLAGS[KEY_A], 1);
  script_frame_start(4);
  tecla();
  EXPECT_EQ(kbdFLAGS[KEY_A], 0);
  EXPECT_EQ(script_pending(), 0);
}

// Script coordinates are screen pixels: one script plays the same game at
// every window scale, and the recorder writes window events back in them.
TEST_F(Queue, MouseCoordinatesAreScreenPixelsAtEveryScale) {
  for (int scale : {1, 2, 3}) {
    SCOPED_TRACE(scale);
    video_scale = scale;
    ASSERT_EQ(script_parse("1 motion 101 53\n1 button down 1 7 9\n"), "");
    script_frame_start(1);
    SDL_Event ev;
    ASSERT_EQ(SDL_PollEvent(&ev), 1);
    // At scale 3, script pixel 101,53 is queued as window position 303,159; turning the event back
    // into text must give 101 and 53 again.
    EXPECT_EQ(ev.motion.x, 101 * scale);
    EXPECT_EQ(ev.motion.y, 53 * scale);
    char text[96];
    ASSERT_TRUE(script_event_text(ev, text, sizeof text));
    EXPECT_STREQ(text, "motion 101 53");
    ASSERT_EQ(SDL_PollEvent(&ev), 1);
    EXPECT_EQ(ev.button.x, 7 * scale);
    ASSERT_TRUE(script_event_text(ev, text, sizeof text));
    EXPECT_STREQ(text, "button down 1 7 9");
    // SDL_Event is a union, so clearing the motion part wipes the type as well; the type has to be
    // set after it.
    ev.motion = {};
    ev.type = SDL_MOUSEMOTION;
    // The last window pixel that belongs to 101: at scale 3 it is 305, and 305 / 3 rounds down to
    // 101.
    ev.motion.x = Uint16(101 * scale + scale - 1);  // any window pixel of screen pixel 101
    ev.motion.y = 0;
    ASSERT_TRUE(script_event_text(ev, text, sizeof text));
    EXPECT_STREQ(text, "motion 101 0");
  }
  // video_scale is a global that SetUp does not touch, so it is put back here for the tests that
  // follow.
  video_scale = 1;
  SDL_Event ev{};
  ev.type = SDL_ACTIVEEVENT;
  char text[96];
  EXPECT_FALSE(script_event_text(ev, text, sizeof text)) << "the game never sees it";
}

TEST_F(Queue, AWaitTakesOneLinePerPumpWhateverItsFrame) {
  ASSERT_EQ(script_parse("1 keydown 13 256 13\n7 keydown 97\n9 keyup 13 256\n12 keyup 97\n"), "");
  script_frame_start(1);
  tecla();
  ASSERT_EQ(kbdFLAGS[KEY_ENTER], 1);
  script_in_wait(true);
  // The current frame is still 1, but the first pump of the wait takes A's press from frame 7. The
  // next one takes ENTER's release from frame 9.
  tecla();
  EXPECT_EQ(kbdFLAGS[KEY_A], 1);
  EXPECT_EQ(kbdFLAGS[KEY_ENTER], 1);
  tecla();
  EXPECT_EQ(kbdFLAGS[KEY_ENTER], 0);
  script_in_wait(false);
  // Only A's release of frame 12 is left, and it is not taken by the pump after the wait.
  EXPECT_EQ(script_pending(), 1);
  tecla();  // outside a wait the last line keeps its frame
  EXPECT_EQ(kbdFLAGS[KEY_A], 1);
  EXPECT_EQ(alt_x, 0);
}

TEST_F(Queue, AWaitPastTheEndOfTheScriptEndsTheRun) {
  ASSERT_EQ(script_parse("1 keydown 13 256 13\n"), "");
  script_frame_start(1);
  tecla();
  // From here no line is left that could release ENTER. The loop's test of alt_x is what ends it.
  script_in_wait(true);
  while (kbdFLAGS[KEY_ENTER] && !alt_x) tecla();
  script_in_wait(false);
  EXPECT_EQ(alt_x, 1);
  // ENTER is still down, so the wait ended through alt_x and not through a release made up for it.
  EXPECT_EQ(kbdFLAGS[KEY_ENTER], 1);
}

// The counterpart of the test before: having no script differs from having one that has run out,
// so alt_x must stay 0.
TEST_F(Queue, WithoutAScriptAWaitQueuesNothing) {
  script_clear();
  script_in_wait(true);
  tecla();
  script_in_wait(false);
  SDL_Event ev;
  EXPECT_EQ(SDL_PollEvent(&ev), 0);
  EXPECT_EQ(alt_x, 0);
}

// ---- whole runs -------------------------------------------------------------------------

constexpr int FRAMES = 12;
// Columns of a frame's row.
enum Col { C_FRAME, C_SCAN, C_CHAR, C_FLAGS, C_ENTER, C_CTRL, C_A, C_SLASH, COLS };
using Row = std::vector<int32_t>;

// The store of `value_lines` (leaving one value) into rec[n * COLS + col].
std::string store(int col, const std::string& value_lines) {
  // Pushes the address, then the value, then assigns. With 8 columns, column 3 in the second frame
  // (n = 1) is cell 3 + 1 * 8 = 11 of rec. The COLS in the text is the constant that recorder()
  // defines.
  return "  PUSH rec+" + std::to_string(col) + "\n  PUSH n\n  LOAD\n  PUSH COLS\n  MUL\n  ADD\n" + value_lines +
         "  ASSIGN\n  POP\n";
}
std::string cell(const char* name) { return std::string("  PUSH ") + name + "\n  LOAD\n"; }
std::string key(int code) { return "  PUSH " + std::to_string(code) + "\n  BUILTIN key\n"; }

// Builds the game's source from the same COLS and FRAMES that the checks use, so the table and its
// reader keep one layout. n counts from 0 but the first column stores n + 1, which tells a frame
// that ran from an empty row. The row is stored and saved before FRAME, so the frame in which a
// run ends is in the file too.
std::string recorder() {
  return "const COLS = " + std::to_string(COLS) + ", FRAMES = " + std::to_string(FRAMES) +
         "\n"
         "global n = 0\n"
         "global rec[" + std::to_string(COLS * FRAMES) + "]\n"
         "text fname \"rec.sav\"\n"
         "process main()\n"
         "loop:\n" +
         store(C_FRAME, "  PUSH n\n  LOAD\n  PUSH 1\n  ADD\n") + store(C_SCAN, cell("last_scan")) +
         store(C_CHAR, cell("last_char")) + store(C_FLAGS, cell("shift_flags")) + store(C_ENTER, key(28)) +
         store(C_CTRL, key(29)) + store(C_A, key(30)) + store(C_SLASH, key(53)) +
         "  PUSH fname\n  PUSH rec\n  PUSH COLS*FRAMES\n  BUILTIN save\n  POP\n"
         "  PUSH n\n  PREINC\n  PUSH FRAMES\n  LT\n  JFALSE done\n  FRAME\n  JUMP loop\n"
         "done:\n  RETURN\nend process\n";
}

struct ScriptRun {
  ProcessRun proc;
  std::vector<Row> rows;  // one per frame, all 0 for a frame that did not run
};

ScriptRun run_script(const std::string& script) {
  ScriptRun r;
  std::string dir = temp_dir("run");
  write_program(recorder(), dir + "/game.prg");
  std::ofstream(dir + "/input.txt", std::ios::binary) << script;
  r.proc = run_zot({ZOT32RUN_PATH, "game.prg"}, dir, {"ZOT_INPUT=" + dir + "/input.txt"});
  std::ifstream in(dir + "/rec.sav", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // This function returns a value, so a fatal assertion cannot be used here. A short or missing
  // file is reported and the rows are still built.
  EXPECT_EQ(bytes.size(), size_t(4 * COLS * FRAMES)) << r.proc.out;
  for (int f = 0; f < FRAMES; f++) {
    Row row(COLS, 0);
    // A cell is copied only if all four of its bytes are in the file; the others keep their 0, so
    // rows has FRAMES entries whatever was read.
    for (int c = 0; c < COLS && size_t(4 * (f * COLS + c) + 4) <= bytes.size(); c++)
      std::memcpy(&row[size_t(c)], bytes.data() + 4 * (f * COLS + c), 4);
    r.rows.push_back(row);
  }
  return r;
}

// Rows in the column order frame, last_scan, last_char, shift_flags,
// key(ENTER), key(CONTROL), key(A), key(SLASH); frames not listed ran with
// nothing held and nothing pressed; frames from `ran + 1` did not run.
void expect_rows(const ScriptRun& r, std::vector<Row> listed, int ran) {
  // Builds the wanted row in steps: all 0, then the frame number if the frame ran, then a listed
  // row in place of both. A listed row must therefore carry its own frame number in the first
  // column.
  for (int f = 1; f <= FRAMES; f++) {
    Row want(COLS, 0);
    if (f <= ran) want[C_FRAME] = f;
    for (const Row& row : listed)
      if (row[C_FRAME] == f) want = row;
    EXPECT_EQ(r.rows[size_t(f - 1)], want) << "frame " << f;
  }
  // Applies to the runs that are ended early as well: ALT+X, a closed window or a script that runs
  // out still exit with 0.
  EXPECT_EQ(r.proc.status, 0);
}

TEST(ScriptedRun, KeyCellsAndKeyStatesFrameByFrame) {
  ScriptRun r = run_script(
      "1 keydown 97 0 97\n"
      "2 keyup 97\n"
      "3 keydown 304 1\n"
      "3 keydown 97 1 65\n"
      "4 keyup 97 1\n"
      "4 keyup 304\n"
      "5 keydown 277\n"          // INSERT
      "6 keyup 277\n"
      "7 keydown 306 64\n"       // both controls
      "7 keydown 305 192\n"
      "8 keyup 305 64\n"         // one let go: code 29 is clear
      "9 keyup 306\n"
      "10 keydown 47 0 47\n"     // both slashes
      "10 keydown 267 0 47\n"
      "11 keyup 267\n"
      "12 keydown 273 0 0\n");   // UP: a code, no character
  // Frame 2 is not listed, so the last scan code and character must be back at 0 without a new
  // press. In frame 8 one control is still held: the flag stays 4, but key(29) is 0 because both
  // controls share that code. Frame 11 is the same for the two slashes and code 53.
  expect_rows(r,
              {
                  {1, 30, 97, 0, 0, 0, 1, 0},
                  {3, 30, 65, 2, 0, 0, 1, 0},
                  {5, 82, 0, 128, 0, 0, 0, 0},
                  {7, 29, 0, 4, 0, 1, 0, 0},
                  {8, 0, 0, 4, 0, 0, 0, 0},
                  {10, 53, 47, 0, 0, 0, 0, 1},
                  {12, 72, 0, 0, 0, 0, 0, 0},
              },
              FRAMES);
}

TEST(ScriptedRun, EndingKeys) {
  struct Case {
    const char* name;
    const char* script;
    int ran;
    std::vector<Row> listed;
  };
  // The order of the keys decides: X pressed while ALT is held ends the run in frame 4, but ALT
  // pressed while X is held does not, and all 12 frames run. The ending frame still has its row.
  const Case cases[] = {
      {"ALT+X", "3 keydown 308 256\n4 keydown 120 256 120\n", 4, {{3, 56, 0, 8}, {4, 45, 120, 8}}},
      {"X then ALT", "3 keydown 120 0 120\n4 keydown 308 256\n", FRAMES,
       {{3, 45, 120, 0}, {4, 56, 0, 8}, {5, 0, 0, 8}, {6, 0, 0, 8}, {7, 0, 0, 8}, {8, 0, 0, 8}, {9, 0, 0, 8},
        {10, 0, 0, 8}, {11, 0, 0, 8}, {12, 0, 0, 8}}},
      {"CONTROL+ESCAPE", "2 keydown 306 64\n3 keydown 27 64 27\n", 3,
       {{2, 29, 0, 4, 0, 1}, {3, 1, 27, 4, 0, 1}}},
      {"window close", "5 quit\n", 5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Row> listed;
    for (Row row : c.listed) {
      // The cases list only the columns they need; the rest are filled with 0 so that whole rows
      // can be compared.
      row.resize(COLS, 0);
      listed.push_back(row);
    }
    ScriptRun r = run_script(c.script);
    expect_rows(r, listed, c.ran);
  }
}

TEST(ScriptedRun, AltEnterFreezesTheGameUntilEnterIsLetGo) {
  // The dump of frame 3 toggles the mode and then waits for ENTER: it takes
  // A's press and ENTER's release meant for frames 6 and 8, so frame 4
  // already sees A held and ENTER free, and no second toggle waits.
  ScriptRun r = run_script(
      "3 keydown 13 256 13\n"
      "6 keydown 97 256 97\n"
      "8 keyup 13 256\n"
      "10 keyup 97\n");
  std::vector<Row> listed = {{3, 28, 13, 8, 1, 0, 0, 0}};
  // A's press was taken inside the wait, so frame 4 sees the key held but no new scan code. The
  // ALT flag, 8, lasts to frame 9; A's release in frame 10 carries no mask, and that frame is
  // expected to be all 0.
  for (int f = 4; f <= 9; f++) listed.push_back({f, 0, 0, 8, 0, 0, 1, 0});
  expect_rows(r, listed, FRAMES);
}

TEST(ScriptedRun, AWaitPastTheScriptsEndEndsTheRun) {
  ScriptRun r = run_script("2 keydown 13 256 13\n");
  // Frame 2 saved its row before FRAME began the wait, so it counts as run; the run ends there and
  // frame 3 stays empty.
  expect_rows(r, {{2, 28, 13, 8, 1, 0, 0, 0}}, 2);
}

TEST(ScriptedRun, MalformedScriptEndsStartUp) {
  std::string dir = temp_dir("bad");
  write_program("process main()\n  RETURN\nend process\n", dir + "/game.prg");
  std::ofstream(dir + "/input.txt", std::ios::binary) << "1 keydown 97\n# fine\n2 keydown x\n";
  ProcessRun p = run_zot({ZOT32RUN_PATH, "game.prg"}, dir, {"ZOT_INPUT=" + dir + "/input.txt"});
  EXPECT_NE(p.out.find("Error: ZOT_INPUT line 3: bad key symbol 'x'\n"), std::string::npos) << p.out;
  EXPECT_EQ(p.status, 2);
  // The script is read before the video mode is set, so a bad one ends the program before that
  // message.
  EXPECT_EQ(p.out.find("Set mode"), std::string::npos);

  // A script that cannot be read is an error too, not a run without input; it names the path and
  // has no line number.
  ProcessRun missing = run_zot({ZOT32RUN_PATH, "game.prg"}, dir, {"ZOT_INPUT=" + dir + "/none.txt"});
  EXPECT_NE(missing.out.find("Error: ZOT_INPUT: cannot read " + dir + "/none.txt\n"), std::string::npos)
      << missing.out;
  EXPECT_EQ(missing.status, 2);
}

}  // namespace
