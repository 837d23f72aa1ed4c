// mouse_test.cpp - the mouse record (events, scaled motion, clamping), the
// pointer sprite and its box, get_joy_position, and the scaled window:
// the enlarged copy to the surface and frame dumps at the game's size.
//
// Tests with a surface run on SDL's dummy driver in a working directory of
// their own, since the video trace log is written there.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/memory_image.h"
#include "core/messages.h"
#include "core/settings.h"
#include "graphics/frame_dump.h"
#include "graphics/screen.h"
#include "graphics/video.h"
#include "input/mouse.h"
#include "render/sprite.h"
#include "tests/support/builtin_call.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

namespace {

// The loop never ends by itself, so the run-time stays in a started state for as long as a test
// needs it.
constexpr char idle_game[] = "process main()\nloop:\n  FRAME\n  JUMP loop\n";

// A started run-time in a scratch directory, with a 320 x 200 screen.
class Mouse : public testing::Test {
 protected:
  // The directory changes before the load so that files written by relative name land in the
  // scratch directory. The size is asserted because the expected positions below assume 320 x 200.
  void SetUp() override {
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    old_cwd = here;
    dir = temp_dir("cwd");
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ASSERT_TRUE(load_in_process(idle_game));
    ASSERT_EQ(vga_an, 320);
    ASSERT_EQ(vga_al, 200);
  }
  // The scale and the exit handler are globals, so a test that sets them must not pass them on to
  // the next.
  void TearDown() override {
    video_scale = 1;
    zot_exit_handler = nullptr;
    ASSERT_EQ(chdir(old_cwd.c_str()), 0);
  }
  std::string old_cwd, dir;
};

// The position is in window pixels, as SDL reports it; mouse_event does the division by
// video_scale.
SDL_Event motion(int x, int y) {
  SDL_Event ev{};
  ev.type = SDL_MOUSEMOTION;
  ev.motion.x = uint16_t(x);
  ev.motion.y = uint16_t(y);
  return ev;
}

// SDL numbers the buttons 1 left, 2 middle and 3 right, and SDL 1.2 reports the wheel as buttons 4
// and 5.
SDL_Event button(int number, bool down) {
  SDL_Event ev{};
  ev.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  ev.button.button = uint8_t(number);
  ev.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  return ev;
}

// ---- the record ------------------------------------------------------------------

TEST_F(Mouse, StartPutsThePointerAtTheCentreInFront) {
  mouse[0] = mouse[1] = mouse[2] = 7;
  mouse[6] = 55;
  mouse[4] = 12;
  // Odd sizes show that the centre is rounded down: 321 / 2 is 160 and 201 / 2 is 100.
  vga_an = 321;
  vga_al = 201;
  mouse_on();
  EXPECT_EQ(mouse[0], 160);
  EXPECT_EQ(mouse[1], 100);
  EXPECT_EQ(mouse[2], -512);
  EXPECT_EQ(mouse[6], 100);
  EXPECT_EQ(mouse[4], 12);  // the program's own cells stay
  // TearDown does not restore the screen size, so the test does it here.
  vga_an = 320;
  vga_al = 200;
}

struct ClampCase {
  int x, y, want_x, want_y;
};
class Clamp : public Mouse, public testing::WithParamInterface<ClampCase> {};

// The position is written straight into the record, as a program may do, and readmouse must bring
// it into 0 to 319 and 0 to 199. The INT_MIN and INT_MAX row requires a clamp that does not
// overflow on the way.
TEST_P(Clamp, PointerStaysOnTheScreen) {
  const ClampCase& c = GetParam();
  mouse[0] = c.x;
  mouse[1] = c.y;
  readmouse();
  EXPECT_EQ(mouse[0], c.want_x);
  EXPECT_EQ(mouse[1], c.want_y);
}
INSTANTIATE_TEST_SUITE_P(Table, Clamp,
                         testing::Values(ClampCase{-20, 50, 0, 50}, ClampCase{320, 199, 319, 199},
                                         ClampCase{319, 200, 319, 199}, ClampCase{1000, -1, 319, 0},
                                         ClampCase{INT_MIN, INT_MAX, 0, 199}, ClampCase{0, 0, 0, 0},
                                         ClampCase{200, 120, 200, 120}));

TEST_F(Mouse, NewScreenSizeClampsTheOldPosition) {
  mouse[0] = 600;
  mouse[1] = 400;
  vga_an = 640;
  vga_al = 480;
  // 600 is within a width of 640, so the first call must leave it alone. Only the smaller screen
  // pulls the position back to its last column and row.
  mouse_window();
  EXPECT_EQ(mouse[0], 600);
  vga_an = 320;
  vga_al = 200;
  mouse_window();
  EXPECT_EQ(mouse[0], 319);
  EXPECT_EQ(mouse[1], 199);
}

struct MotionCase {
  int scale, wx, wy, x, y;
};
class Motion : public Mouse, public testing::WithParamInterface<MotionCase> {};

// The window position is divided by the scale, rounding down, and then clamped. At scale 3, 959
// becomes 319 and 5 becomes 1; at scale 2, 641 becomes 320, which is one too far and ends at 319.
TEST_P(Motion, WindowPixelsBecomeScreenPixels) {
  const MotionCase& c = GetParam();
  video_scale = c.scale;
  mouse_event(motion(c.wx, c.wy));
  readmouse();
  EXPECT_EQ(mouse[0], c.x);
  EXPECT_EQ(mouse[1], c.y);
}
INSTANTIATE_TEST_SUITE_P(Table, Motion,
                         testing::Values(MotionCase{1, 17, 23, 17, 23}, MotionCase{3, 959, 599, 319, 199},
                                         MotionCase{3, 2, 5, 0, 1}, MotionCase{3, 300, 301, 100, 100},
                                         MotionCase{2, 641, 3, 319, 1}, MotionCase{8, 2559, 1599, 319, 199},
                                         MotionCase{1, 400, 250, 319, 199}));

// This goes through SDL's queue instead of calling mouse_event, so it covers the pumping in
// readmouse too. At scale 2, 631 becomes 315 and 9 becomes 4.
TEST_F(Mouse, PumpedEventsReachTheRecord) {
  video_scale = 2;
  mouse[11] = 0;
  SDL_Event ev = motion(631, 9);
  ASSERT_EQ(SDL_PushEvent(&ev), 0);
  // SDL copies an event when it is pushed, so the same variable can be used again for the button.
  ev = button(3, true);
  ASSERT_EQ(SDL_PushEvent(&ev), 0);
  readmouse();
  EXPECT_EQ(mouse[0], 315);
  EXPECT_EQ(mouse[1], 4);
  EXPECT_EQ(mouse[11], 1);
}

// Buttons 1, 2 and 3 have cells 9, 10 and 11. Each follows its own button, so releasing the left
// one leaves the right one at 1.
TEST_F(Mouse, ButtonsFollowPressAndRelease) {
  mouse[9] = mouse[10] = mouse[11] = 0;
  mouse_event(button(1, true));
  mouse_event(button(3, true));
  EXPECT_EQ(mouse[9], 1);
  EXPECT_EQ(mouse[10], 0);
  EXPECT_EQ(mouse[11], 1);
  mouse_event(button(1, false));
  EXPECT_EQ(mouse[9], 0);
  EXPECT_EQ(mouse[11], 1);
  mouse_event(button(2, true));
  EXPECT_EQ(mouse[10], 1);
}

TEST_F(Mouse, WheelAndOtherEventsChangeNothing) {
  // The first twelve cells are copied and compared whole, so a change to the position or to a
  // button cell shows up as well.
  std::vector<int32_t> before(mouse, mouse + 12);
  mouse_event(button(4, true));
  mouse_event(button(5, true));
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  mouse_event(key);
  EXPECT_EQ(std::vector<int32_t>(mouse, mouse + 12), before);
}

// ---- the pointer -----------------------------------------------------------------

int lines_recorded() {
  int n = 0;
  // A scan line has room for two spans, and a length of 0 means the span is unused. A line with
  // both in use still counts once.
  for (int y = 0; y < SCAN_LINES; y++) n += scan[y][SCAN_N1] != 0 || scan[y][SCAN_N2] != 0;
  return n;
}

TEST_F(Mouse, PointerIsDrawnAndItsBoxRecordedOnce) {
  // The file holds one graphic with code 5, 4 pixels wide and 3 high, all of colour 9. The screen
  // is filled with 1, so each 9 found later belongs to the pointer.
  int slot = install_fpg(fpg_bytes({{5, 4, 3, {}, std::vector<uint8_t>(12, 9)}}));
  std::memset(copia, 1, size_t(vga_an) * vga_al);
  mouse[3] = slot;
  mouse[4] = 5;
  mouse[0] = 100;
  mouse[1] = 50;
  mouse[5] = mouse[7] = mouse[8] = 0;
  // Clears the recorded spans, so that those counted below come from the pointer alone.
  init_volcado();
  draw_mouse();
  EXPECT_EQ(v_function, -1);
  // The scan runs row by row, so the first 9 is the top left corner of the rectangle. An index of
  // 16100 would be column 100 of row 50, as 50 * 320 + 100.
  int painted = 0, first = -1;
  for (int i = 0; i < vga_an * vga_al; i++)
    if (copia[i] == 9) {
      painted++;
      if (first < 0) first = i;
    }
  EXPECT_EQ(painted, 12);
  ASSERT_GE(first, 0);
  int x = first % vga_an, y = first / vga_an;
  // The tolerance is the graphic's own width and height, so the test does not depend on which of
  // its points sits at the mouse position.
  EXPECT_NEAR(x, 100, 4);
  EXPECT_NEAR(y, 50, 3);

  // draw_mouse paints and remembers the box but records nothing; record_mouse_box then enters it
  // in scan as one span of 4 pixels on each of 3 rows.
  EXPECT_EQ(lines_recorded(), 0);
  record_mouse_box();
  EXPECT_EQ(lines_recorded(), 3);
  for (int row = y; row < y + 3; row++) {
    EXPECT_EQ(scan[row][SCAN_S1], x);
    EXPECT_EQ(scan[row][SCAN_N1], 4);
  }
  // With the spans cleared again and nothing drawn since, a second call must add none. A box that
  // stayed behind would mark lines the pointer no longer touches.
  init_volcado();
  record_mouse_box();  // the box belongs to one frame only
  EXPECT_EQ(lines_recorded(), 0);
}

struct HiddenCase {
  int file, graphic;
};
class Hidden : public Mouse, public testing::WithParamInterface<HiddenCase> {};

TEST_P(Hidden, PointerThatCannotBeDrawnIsNotShownAndNoError) {
  std::memset(copia, 1, size_t(vga_an) * vga_al);
  mouse[3] = GetParam().file;
  mouse[4] = GetParam().graphic;
  init_volcado();
  // An error exit would end the test program, so the handler throws instead and the catch below
  // turns it into a plain flag.
  zot_exit_handler = throw_exit;
  testing::internal::CaptureStdout();
  bool exited = false;
  try {
    draw_mouse();
    record_mouse_box();
  } catch (const ExitCalled&) {
    exited = true;
  }
  // The capture is ended after the try block, so it stops whether or not an exit was thrown.
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(exited);
  EXPECT_EQ(out, "");
  EXPECT_EQ(lines_recorded(), 0);
  for (int i = 0; i < vga_an * vga_al; i++) ASSERT_EQ(copia[i], 1) << "at " << i;
}
INSTANTIATE_TEST_SUITE_P(Table, Hidden,
                         testing::Values(HiddenCase{0, 0}, HiddenCase{0, 777}, HiddenCase{70, 1},
                                         HiddenCase{-1, 1}, HiddenCase{0, -5}));

// ---- get_joy_position ------------------------------------------------------------

TEST_F(Mouse, JoyPositionIsNumber71) { EXPECT_EQ(builtin_number("get_joy_position"), 71); }

struct JoyCase {
  int32_t axis;
  bool valid;
};
class JoyPosition : public Mouse, public testing::WithParamInterface<JoyCase> {};

// Axes 0 to 3 are accepted. The result is 0 either way, so an error can be told only by the exit
// and by the text printed.
TEST_P(JoyPosition, ValidAxesAnswerZeroOthersRaiseTheButtonError) {
  Call c = call_one_result(BI_get_joy_position, get_joy_position, {GetParam().axis});
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.exited, !GetParam().valid);
  EXPECT_EQ(c.out, GetParam().valid ? "get joy pos\n" : error_line(msg::bad_button, "get_joy_position"));
}
INSTANTIATE_TEST_SUITE_P(Table, JoyPosition,
                         testing::Values(JoyCase{0, true}, JoyCase{3, true}, JoyCase{4, false},
                                         JoyCase{-1, false}, JoyCase{INT32_MIN, false}));

// ---- the scaled window -----------------------------------------------------------

TEST(VideoScale, SettingIsAWholeNumberFromOneToEight) {
  // No setting and an empty one both mean scale 1, and -1 marks a bad one. The whole text must be
  // a number, so "3x" is refused, and the twenty-digit value must be refused and not wrap into the
  // range.
  struct {
    const char* text;
    int scale;
  } cases[] = {{nullptr, 1}, {"", 1}, {"1", 1}, {"3", 3}, {"8", 8}, {"0", -1},
               {"9", -1},    {"-2", -1}, {"3x", -1}, {"two", -1}, {"99999999999999999999", -1}};
  for (const auto& c : cases) EXPECT_EQ(parse_video_scale(c.text), c.scale) << (c.text ? c.text : "(none)");
}

class Scaled : public Mouse {
 protected:
  // The base fixture has already started the run-time, so video_reset comes before the new scale
  // and each test then opens its own surface with svmode.
  void SetUp() override {
    Mouse::SetUp();
    video_reset();
    video_scale = 3;
  }
  // The video is reset before the base class sets the scale back to 1 and leaves the directory.
  void TearDown() override {
    video_reset();
    Mouse::TearDown();
  }
  void pattern() {
    // Values wrap at 256, but neighbours differ by 5 across and 11 down, so a picture shifted by a
    // pixel does not match.
    for (int y = 0; y < vga_al; y++)
      for (int x = 0; x < vga_an; x++) copia[y * vga_an + x] = uint8_t(x * 5 + y * 11);
  }
};

// Each screen pixel must fill an n by n block: at scale 3, window pixel (7, 4) shows screen pixel
// (2, 1). Rows are stepped by the surface's pitch, which may be larger than its width.
void expect_enlarged(int n) {
  ASSERT_NE(vga, nullptr);
  ASSERT_EQ(vga->w, vga_an * n);
  ASSERT_EQ(vga->h, vga_al * n);
  const auto* px = static_cast<const uint8_t*>(vga->pixels);
  for (int y = 0; y < vga->h; y++)
    for (int x = 0; x < vga->w; x++)
      ASSERT_EQ(px[y * vga->pitch + x], copia[(y / n) * vga_an + x / n]) << "window x " << x << " y " << y;
}

class EachScale : public Scaled, public testing::WithParamInterface<int> {};

TEST_P(EachScale, WindowIsTheFrameEnlarged) {
  video_scale = GetParam();
  // svmode must come first, since it makes the surface that volcado copies the frame to.
  svmode();
  pattern();
  volcado(copia);
  expect_enlarged(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Table, EachScale, testing::Values(1, 2, 3, 4, 5, 8));

TEST_F(Scaled, ToggleKeepsTheScaledSize) {
  svmode();
  SDL_ToggleFS(vga);
  pattern();
  volcado(copia);
  expect_enlarged(3);
  // The second toggle goes back to a window, which must still have the scaled size and accept a
  // frame. copia is unchanged since pattern(), so the same check applies.
  SDL_ToggleFS(vga);
  ASSERT_NE(vga, nullptr);
  EXPECT_EQ(vga->flags & SDL_FULLSCREEN, 0u);
  volcado(copia);
  expect_enlarged(3);
}

TEST_F(Scaled, FrameDumpHasTheGamesSizeAndColours) {
  std::string frames = dir + "/frames";
  setting_frame_dump = frames;
  frame_dump_init();
  // frame_dump_init has read the setting by now. It is cleared here so that the call after the
  // dump starts from an empty one and later tests do not write into this directory.
  setting_frame_dump.clear();
  svmode();
  SDL_Color colours[256];
  // Red equals the index, so no two entries are alike and a wrong index always shows up as a wrong
  // colour.
  for (int i = 0; i < 256; i++) colours[i] = SDL_Color{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0};
  SDL_SetPalette(vga, SDL_LOGPAL | SDL_PHYSPAL, colours, 0, 256);
  pattern();
  volcado(copia);
  // The number passed becomes the five-digit part of the file name, frame00002.bmp.
  frame_dump(2);
  frame_dump_init();

  SDL_Surface* shot = SDL_LoadBMP((frames + "/frame00002.bmp").c_str());
  ASSERT_NE(shot, nullptr) << SDL_GetError();
  EXPECT_EQ(shot->w, 320);
  EXPECT_EQ(shot->h, 200);
  ASSERT_EQ(shot->format->BitsPerPixel, 8);
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 320; x++) {
      // Pixels are compared by colour, through the palette stored in the file, so both the index
      // and the saved palette have to be right.
      const SDL_Color& got = shot->format->palette->colors[static_cast<uint8_t*>(shot->pixels)[y * shot->pitch + x]];
      const SDL_Color& want = colours[copia[y * 320 + x]];
      ASSERT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b) << "x " << x << " y " << y;
    }
  SDL_FreeSurface(shot);
}

TEST(VideoScaleRun, FramesOfAScaledRunAreDumpedAtTheGamesSize) {
  std::string dir = temp_dir("run");
  write_program("process main()\n  FRAME\n  FRAME\n  RETURN\n", dir + "/game.prg");
  // The run is a separate process that gets its scale and dump directory from the environment. Its
  // two FRAME statements give the two numbered files checked below.
  ProcessRun run = run_zot({ZOT32RUN_PATH, "game.prg"}, dir, {"ZOT_SCALE=3", "ZOT_FRAME_DUMP=frames"});
  EXPECT_EQ(run.status, 0) << run.out;
  std::ifstream trace(dir + "/videoout.txt");
  std::string text((std::istreambuf_iterator<char>(trace)), std::istreambuf_iterator<char>());
  // 960 x 600 is 320 x 200 times 3. Without this check an unscaled run would pass as well, because
  // its dumps have the same size.
  EXPECT_NE(text.find("Set mode: 960,600\n"), std::string::npos) << "the window was not scaled";
  for (const char* name : {"/frames/frame00001.bmp", "/frames/frame00002.bmp"}) {
    SDL_Surface* shot = SDL_LoadBMP((dir + name).c_str());
    ASSERT_NE(shot, nullptr) << name << ": " << SDL_GetError();
    EXPECT_EQ(shot->w, 320);
    EXPECT_EQ(shot->h, 200);
    SDL_FreeSurface(shot);
  }
}

}  // namespace
