// scroll_test.cpp - the scroll planes: start_scroll's choice of graphics and
// its refusals, stop and restart removing the plane's processes, the
// camera's regions and speed, and a whole game with a parallax plane that
// follows a camera and a second, manual plane, checked frame by frame
// against pictures composed here.
#include "render/scroll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "core/memory_image.h"
#include "graphics/graphics.h"
#include "graphics/screen.h"
#include "render/regions.h"
#include "render/scroll_cache.h"
#include "render/sprite.h"
#include "tests/support/builtin_call.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

namespace {

// ---- zasm snippets -------------------------------------------------------------------

// An argument: a number or expression pushed as it is, or "@g" for the value
// of global g.
std::string push(const std::string& a) {
  if (!a.empty() && a[0] == '@') return "  PUSH " + a.substr(1) + "\n  LOAD\n";
  return "  PUSH " + a + "\n";
}
std::string zcall(const std::string& builtin, const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += push(a);
  return s + "  BUILTIN " + builtin + "\n  POP\n";
}
std::string set(const std::string& addr, const std::string& value) {
  return "  PUSH " + addr + "\n" + push(value) + "  ASSIGN\n  POP\n";
}
std::string set_own(const std::string& cell, const std::string& value) {
  return "  PUSH " + cell + "\n  ADDID\n" + push(value) + "  ASSIGN\n  POP\n";
}
std::string add_own(const std::string& cell, int v) {
  return "  PUSH " + cell + "\n  ADDID\n  PUSH " + std::to_string(v) + "\n  ADDASG\n  POP\n";
}

// ---- graphics ---------------------------------------------------------------------------

using PixelFn = uint8_t (*)(int x, int y);

FpgGraphic graphic(int code, int w, int h, PixelFn f, std::vector<std::pair<int, int>> points = {}) {
  FpgGraphic gr{code, w, h, std::move(points), {}};
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) gr.pixels.push_back(f(x, y));
  return gr;
}

// The foreground has holes of colour 0 in diagonal bands; the second
// plane's graphic has colour-0 pixels that must stay 0 on screen.
uint8_t fg_pixel(int x, int y) { return (x / 7 + y / 5) % 3 == 0 ? 0 : uint8_t(1 + (x + 3 * y) % 50); }
uint8_t bg_pixel(int x, int y) { return uint8_t(100 + (x + 2 * y) % 40); }
uint8_t tile_pixel(int x, int y) { return (x + y) % 5 == 0 ? 0 : uint8_t(60 + x % 30); }
uint8_t camera_pixel(int, int) { return 200; }
uint8_t marker_pixel(int, int) { return 210; }

constexpr int FG_W = 400, FG_H = 300, BG_W = 200, BG_H = 150, TILE_W = 64, TILE_H = 32;

std::vector<FpgGraphic> plane_graphics() {
  return {graphic(1, FG_W, FG_H, fg_pixel, {{30, 20}}), graphic(2, BG_W, BG_H, bg_pixel),
          graphic(3, 8, 8, camera_pixel), graphic(4, TILE_W, TILE_H, tile_pixel),
          graphic(5, 6, 6, marker_pixel)};
}

// ---- the built-ins in-process ---------------------------------------------------------------

constexpr int START_SCROLL = BI_start_scroll, STOP_SCROLL = BI_stop_scroll, REFRESH_SCROLL = BI_refresh_scroll,
              MOVE_SCROLL = BI_move_scroll;

class ScrollBuiltins : public testing::Test {
 protected:
  int file = 0;
  void SetUp() override {
    ASSERT_TRUE(load_in_process("process main()\n  FRAME\n  RETURN\n"));
    file = install_fpg(fpg_bytes(plane_graphics()));
  }
  void TearDown() override { scroll_reset(); }
  Call start(int n, int fg, int bg, int r, int wrap) {
    return call(START_SCROLL, start_scroll, {n, file, fg, bg, r, wrap});
  }
};

TEST_F(ScrollBuiltins, TheGraphicsFoundMakeTheKindOfPlane) {
  struct Case {
    int fg, bg, planes, width;
  } cases[] = {
      {1, 2, 2, FG_W},  // both
      {1, 0, 1, FG_W},  // no background
      {0, 2, 1, BG_W},  // the background alone becomes the foreground
      {1, 77, 1, FG_W}, // an empty slot is no graphic
  };
  for (const Case& c : cases) {
    Call r = start(2, c.fg, c.bg, 0, 0);
    ASSERT_FALSE(r.exited) << r.out;
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(iscroll[2].planes, c.planes) << c.fg << "," << c.bg;
    EXPECT_EQ(iscroll[2].fg_width, c.width);
  }
  // Control point 0 of the foreground is the start position.
  start(2, 1, 2, 0, 0);
  const int32_t* rec = scroll_record(2);
  EXPECT_EQ(rec[srec::fg_x], 30);
  EXPECT_EQ(rec[srec::fg_y], 20);
  EXPECT_EQ(rec[srec::bg_x], 0);
}

TEST_F(ScrollBuiltins, AGraphicSmallerThanTheWindowRepeats) {
  start(1, 4, 0, 0, 0);  // 64 x 32 in the 320 x 200 screen
  EXPECT_EQ(iscroll[1].wrap_flags & (WRAP_FG_X | WRAP_FG_Y), WRAP_FG_X | WRAP_FG_Y);
  start(1, 1, 0, 0, 0);  // 400 x 300: clamped both ways
  EXPECT_EQ(iscroll[1].wrap_flags, 0);
  snum = 1;
  move_scroll(0, -5000, 9000);
  EXPECT_EQ(iscroll[1].fg_pos_x, 0);
  EXPECT_EQ(iscroll[1].fg_pos_y, FG_H - 200);
}

TEST_F(ScrollBuiltins, RefusalsNameTheirFault) {
  struct Case {
    std::vector<int32_t> args;  // after the file number is filled in
    const char* message;
  } cases[] = {
      {{10, -1, 1, 0, 0, 0}, msg::bad_scroll},
      {{0, -1, 1, 0, 32, 0}, msg::bad_region},
      {{0, 64, 1, 0, 0, 0}, msg::bad_file_code},
      {{0, -1, 2000, 0, 0, 0}, msg::bad_graphic_code},
      {{0, -1, 1, -1, 0, 0}, msg::bad_graphic_code},
      {{0, 9, 1, 0, 0, 0}, msg::fpg_not_loaded},
      {{0, -1, 0, 0, 0, 0}, msg::scroll_needs_graphic},
      {{0, -1, 50, 51, 0, 0}, msg::scroll_needs_graphic},
  };
  for (Case c : cases) {
    if (c.args[1] == -1) c.args[1] = file;
    Call r = call(START_SCROLL, start_scroll, c.args);
    EXPECT_TRUE(r.exited) << c.message;
    EXPECT_TRUE(ends_with(r.out, error_line(c.message, "start_scroll"))) << r.out << " / " << c.message;
  }
  Call r = call(STOP_SCROLL, stop_scroll, {-1});
  EXPECT_TRUE(ends_with(r.out, error_line(msg::bad_scroll, "stop_scroll"))) << r.out;
  r = call(MOVE_SCROLL, _move_scroll, {10});
  EXPECT_TRUE(ends_with(r.out, error_line(msg::bad_scroll, "move_scroll"))) << r.out;
  // Out of range or inactive: refresh_scroll and move_scroll do nothing.
  r = call(REFRESH_SCROLL, refresh_scroll, {12});
  EXPECT_FALSE(r.exited) << r.out;
  r = call(MOVE_SCROLL, _move_scroll, {4});
  EXPECT_FALSE(r.exited) << r.out;
}

TEST_F(ScrollBuiltins, TheWindowIsTheRegionCutToTheScreen) {
  region[5] = {300, 900, -40, 50};  // a region kept from a larger screen
  start(0, 1, 2, 5, 0);
  EXPECT_EQ(iscroll[0].x, 300);
  EXPECT_EQ(iscroll[0].y, 0);
  EXPECT_EQ(iscroll[0].width, 20);
  EXPECT_EQ(iscroll[0].height, 50);
  region[6] = {330, 900, 0, 50};  // wholly off the screen
  Call r = start(0, 1, 2, 6, 0);
  EXPECT_TRUE(ends_with(r.out, error_line(msg::bad_region_size, "start_scroll"))) << r.out;
}

TEST_F(ScrollBuiltins, RefreshShowsPixelsTheGameChanged) {
  start(3, 1, 0, 0, 0);
  uint8_t* pixels = const_cast<uint8_t*>(iscroll[3].fg_pixels);
  const int64_t at = int64_t(20) * FG_W + 30;  // the pixel at the window's corner
  pixels[at] = 0xAB;
  EXPECT_NE(iscroll[3].fg_top[0], 0xAB);
  call(REFRESH_SCROLL, refresh_scroll, {3});
  EXPECT_EQ(iscroll[3].fg_top[0], 0xAB);
}

// The camera's regions, on a plane over the whole screen with the main
// process as the camera.
class Camera : public ScrollBuiltins {
 protected:
  int32_t* rec = nullptr;
  int32_t* cam = nullptr;
  void SetUp() override {
    ScrollBuiltins::SetUp();
    region[1] = {20, 180, 10, 110};  // the window
    start(0, 1, 2, 1, 0);
    rec = scroll_record(0);
    rec[srec::camera] = id_start;
    cam = mem + id_start;
    snum = 0;
  }
  void follow() {
    snum = 0;
    mover_scroll(1);
  }
};

TEST_F(Camera, WithoutRegionsTheCameraStaysCentred) {
  cam[loc::x] = 200;
  cam[loc::y] = 150;
  follow();
  EXPECT_EQ(iscroll[0].fg_pos_x, 200 - 80);
  EXPECT_EQ(iscroll[0].fg_pos_y, 150 - 50);
  // Until the graphic's edge: 400 wide, 160 window.
  cam[loc::x] = 390;
  follow();
  EXPECT_EQ(iscroll[0].fg_pos_x, FG_W - 160);
  // Resolution divides the coordinates.
  cam[loc::resolution] = 10;
  cam[loc::x] = 2000;
  cam[loc::y] = 1000;
  follow();
  EXPECT_EQ(iscroll[0].fg_pos_x, 200 - 80);
  EXPECT_EQ(iscroll[0].fg_pos_y, 100 - 50);
}

TEST_F(Camera, ASpeedRegionSpreadsAJumpOverFrames) {
  region[3] = {20, 180, 10, 110};  // the whole window
  rec[srec::speed_region] = 3;
  rec[srec::camera_speed] = 4;
  cam[loc::x] = 30 + 80;
  cam[loc::y] = 20 + 50;
  follow();  // centred already
  ASSERT_EQ(iscroll[0].fg_pos_x, 30);
  cam[loc::x] += 40;
  std::vector<int> xs;
  for (int i = 0; i < 11; i++) {
    follow();
    xs.push_back(iscroll[0].fg_pos_x);
  }
  EXPECT_EQ(xs, (std::vector<int>{34, 38, 42, 46, 50, 54, 58, 62, 66, 70, 70}));
  // The background follows at half speed, its fractions lost: 4 * 100 / 200.
  EXPECT_EQ(iscroll[0].bg_pos_x, 20);
}

TEST_F(Camera, ACameraRegionMovesOnlyToItsEdge) {
  region[2] = {60, 120, 40, 70};
  rec[srec::camera_region] = 2;
  // Screen x = 20 + px - 30; inside 60..119 nothing moves.
  cam[loc::x] = 100;
  cam[loc::y] = 60;
  follow();
  EXPECT_EQ(iscroll[0].fg_pos_x, 30);
  EXPECT_EQ(iscroll[0].fg_pos_y, 20);
  cam[loc::x] = 135;  // screen 125: five past the right edge (119)
  cam[loc::y] = 30;   // screen 20: twenty above the top
  follow();
  EXPECT_EQ(iscroll[0].fg_pos_x, 36);
  EXPECT_EQ(iscroll[0].fg_pos_y, 0);  // clamped at the top
}

TEST_F(Camera, ACameraThatIsNoProcessLeavesThePlane) {
  for (int32_t bad : {id_end + 1, -5, 3, INT32_MAX}) {
    rec[srec::camera] = bad;
    follow();
    EXPECT_EQ(iscroll[0].fg_pos_x, 30);
  }
}

// ---- stop and restart, through a game ---------------------------------------------------

const std::string PLANE_GAME_HEAD = R"(
.template size = 100
text f "planes.fpg"
global fl = 0, t = 0, cam = 0, s1 = 0, s2 = 0
process main()
  PUSH fl
  PUSH f
  BUILTIN load_fpg
  ASSIGN
  POP
)";

const std::string PLANE_GAME_PROCESSES = R"(
process camera()
)" + set_own("coord_type", "1") + set_own("plane_mask", "1") + set_own("graphic", "3") + set_own("file", "@fl") +
                                         set_own("x", "100") + set_own("y", "60") + R"(.loop:
)" + add_own("x", 5) + add_own("y", 2) + R"(  FRAME
  JUMP .loop
end process
process sprite(x, y, plane_mask, graphic)
)" + set_own("coord_type", "1") + set_own("file", "@fl") + R"(.loop:
  FRAME
  JUMP .loop
end process
)";

void write_fpg(const std::string& path) { write_bytes(path, fpg_bytes(plane_graphics())); }

// Spawns a process and keeps its id in global g.
std::string spawn(const std::string& g, const std::string& process, const std::vector<std::string>& args) {
  std::string s = "  PUSH " + g + "\n";
  for (const std::string& a : args) s += push(a);
  return s + "  SPAWN " + process + "\n  ASSIGN\n  POP\n";
}

// When global t equals n, run `body`.
std::string at_frame(int n, const std::string& body) {
  static int label = 0;
  std::string l = "skip" + std::to_string(label++);
  return "  PUSH t\n  LOAD\n  PUSH " + std::to_string(n) + "\n  EQ\n  JFALSE " + l + "\n" + body + l + ":\n";
}

TEST(ScrollGame, StopAndRestartKillTheProcessesOnlyInThatPlane) {
  std::string dir = temp_dir("scroll_kill");
  write_fpg(dir + "/planes.fpg");
  std::string game = PLANE_GAME_HEAD + zcall("start_scroll", {"0", "@fl", "1", "2", "0", "0"}) +
                     zcall("start_scroll", {"1", "@fl", "4", "0", "0", "0"}) +
                     spawn("cam", "camera", {}) + spawn("s1", "sprite", {"10", "10", "2", "3"}) +
                     spawn("s2", "sprite", {"10", "10", "0", "3"}) + R"(loop:
  PUSH t
  POSTINC
  POP
)" + at_frame(2, zcall("start_scroll", {"1", "@fl", "4", "0", "0", "0"})) +
                     at_frame(3, zcall("stop_scroll", {"0"})) + R"(
  ; exit status: which of the three are still alive (1 cam, 2 s1, 4 s2)
)" + at_frame(4, R"(  PUSH 0
  PUSH cam
  LOAD
  PUSH status
  ADD
  LOAD
  PUSH 2
  EQ
  PUSH s1
  LOAD
  PUSH status
  ADD
  LOAD
  PUSH 2
  EQ
  PUSH 2
  MUL
  ADD
  PUSH s2
  LOAD
  PUSH status
  ADD
  LOAD
  PUSH 2
  EQ
  PUSH 4
  MUL
  ADD
  ADD
  BUILTIN exit
)") + R"(  FRAME
  JUMP loop
)" + PLANE_GAME_PROCESSES;
  write_program(game, dir + "/game.prg");
  ProcessRun run = run_zot({ZOT32RUN_PATH, "game.prg"}, dir, {"ZOT_MAX_FRAMES=10"});
  // Restarting plane 1 killed s1 (plane 1 only) while plane 0 kept s2 (every
  // plane); stopping plane 0 killed the camera (plane 0 only) while plane 1
  // kept s2.
  EXPECT_EQ(run.status, 4) << run.out;
}

// ---- the whole picture ---------------------------------------------------------------------

struct Pos {
  int64_t x = 0, y = 0;
};

int64_t back_inside(int64_t v, int lo, int hi) { return v < lo ? v - lo : v >= hi ? v - hi + 1 : 0; }

// Draws a solid w x h square centred at (cx, cy) with its centre pixel
// (w/2, h/2), clipped to the window.
void square(std::vector<uint8_t>& pic, int64_t cx, int64_t cy, int w, int h, uint8_t colour, const Region& win) {
  for (int64_t y = cy - h / 2; y < cy - h / 2 + h; y++)
    for (int64_t x = cx - w / 2; x < cx - w / 2 + w; x++)
      if (x >= win.x0 && x < win.x1 && y >= win.y0 && y < win.y1) pic[size_t(y) * 320 + size_t(x)] = colour;
}

TEST(ScrollGame, AParallaxPlaneFollowsItsCameraFrameByFrame) {
  std::string dir = temp_dir("scroll_game");
  write_fpg(dir + "/planes.fpg");
  const Region win0{20, 180, 10, 110}, win1{200, 300, 120, 180};
  const Region camera_region{60, 120, 40, 70}, speed_region{40, 140, 25, 95};
  std::string game = PLANE_GAME_HEAD + zcall("define_region", {"1", "20", "10", "160", "100"}) +
                     zcall("define_region", {"2", "60", "40", "60", "30"}) +
                     zcall("define_region", {"3", "40", "25", "100", "70"}) +
                     zcall("define_region", {"4", "200", "120", "100", "60"}) + spawn("cam", "camera", {}) +
                     set("scroll+1", "@cam") + set("scroll+3", "4") + set("scroll+4", "2") + set("scroll+5", "3") +
                     zcall("start_scroll", {"0", "@fl", "1", "2", "1", "0"}) +
                     zcall("start_scroll", {"1", "@fl", "4", "0", "4", "3"}) +
                     spawn("s1", "sprite", {"10", "10", "2", "3"}) +
                     spawn("s2", "sprite", {"250", "150", "0", "5"}) + R"(loop:
  PUSH t
  POSTINC
  POP
  PUSH scroll+16
  PUSH 3
  ADDASG
  POP
  PUSH scroll+17
  PUSH 1
  ADDASG
  POP
)" + at_frame(15, zcall("stop_scroll", {"0"})) +
                     at_frame(18, zcall("start_scroll", {"0", "@fl", "1", "2", "1", "0"})) +
                     at_frame(21, zcall("start_scroll", {"1", "@fl", "4", "0", "4", "3"})) + R"(  FRAME
  JUMP loop
)" + PLANE_GAME_PROCESSES;
  // t counts main's turns: in frame k it is k.
  write_program(game, dir + "/game.prg");
  const int FRAMES = 24;
  ProcessRun run = run_zot({ZOT32RUN_PATH, "game.prg"}, dir, {"ZOT_MAX_FRAMES=24", "ZOT_FRAME_DUMP=frames"});
  ASSERT_EQ(run.status, 0) << run.out;

  Pos fg{30, 20}, bg{0, 0}, p1{0, 0};
  for (int k = 1; k <= FRAMES; k++) {
    SCOPED_TRACE("frame " + std::to_string(k));
    const int t = k;  // main's counter in this frame's turn
    const bool plane0 = t < 15 || t >= 18, camera_alive = t < 15, s1_alive = t < 21;
    if (t == 18) fg = {30, 20}, bg = {0, 0};
    p1 = t >= 21 ? Pos{3 * (t - 21), t - 21} : Pos{3 * t, t};
    // The camera: 100 + 5 per turn from its first, made in frame 1. Main
    // runs first and kills it in frame 15; its block keeps its id, so the
    // restarted plane follows it where it was left.
    const int turns = std::min(k, 14);
    const int64_t px = 100 + 5 * turns, py = 60 + 2 * turns;
    if (plane0) {
      int64_t sx = win0.x0 + px - fg.x, sy = win0.y0 + py - fg.y;
      int64_t dx = back_inside(sx, camera_region.x0, camera_region.x1);
      int64_t dy = back_inside(sy, camera_region.y0, camera_region.y1);
      auto limit = [](int64_t v, int64_t d, int lo, int hi) {
        return v < lo || v >= hi ? back_inside(v, lo, hi) : std::clamp<int64_t>(d, -4, 4);
      };
      dx = limit(sx, dx, speed_region.x0, speed_region.x1);
      dy = limit(sy, dy, speed_region.y0, speed_region.y1);
      Pos before = fg;
      fg.x = std::clamp<int64_t>(fg.x + dx, 0, FG_W - 160);
      fg.y = std::clamp<int64_t>(fg.y + dy, 0, FG_H - 100);
      bg.x = std::clamp<int64_t>(bg.x + (fg.x - before.x) * 100 / 200, 0, BG_W - 160);
      bg.y = std::clamp<int64_t>(bg.y + (fg.y - before.y) * 100 / 200, 0, BG_H - 100);
    }
    std::vector<uint8_t> want(320 * 200, 0);
    // Plane 1 first (equal depths: the higher plane is further back).
    for (int y = win1.y0; y < win1.y1; y++)
      for (int x = win1.x0; x < win1.x1; x++)
        want[size_t(y) * 320 + x] = tile_pixel(int((p1.x + x - win1.x0) % TILE_W), int((p1.y + y - win1.y0) % TILE_H));
    if (s1_alive) square(want, win1.x0 + 10 - p1.x, win1.y0 + 10 - p1.y, 8, 8, 200, win1);
    square(want, win1.x0 + 250 - p1.x, win1.y0 + 150 - p1.y, 6, 6, 210, win1);
    if (plane0) {
      for (int y = win0.y0; y < win0.y1; y++)
        for (int x = win0.x0; x < win0.x1; x++) {
          uint8_t f = fg_pixel(int(fg.x + x - win0.x0), int(fg.y + y - win0.y0));
          want[size_t(y) * 320 + x] = f ? f : bg_pixel(int(bg.x + x - win0.x0), int(bg.y + y - win0.y0));
        }
      if (camera_alive) square(want, win0.x0 + px - fg.x, win0.y0 + py - fg.y, 8, 8, 200, win0);
      square(want, win0.x0 + 250 - fg.x, win0.y0 + 150 - fg.y, 6, 6, 210, win0);
    }
    IndexedPicture got = read_bmp8(frame_dump_path(dir, k));
    ASSERT_EQ(got.w, 320);
    ASSERT_EQ(got.h, 200);
    int wrong = 0, first = -1;
    for (size_t i = 0; i < want.size(); i++)
      if (got.px[i] != want[i] && wrong++ == 0) first = int(i);
    ASSERT_EQ(wrong, 0) << "first at (" << first % 320 << "," << first / 320 << "): got " << int(got.px[size_t(first)])
                        << " want " << int(want[size_t(first)]) << "; fg " << fg.x << "," << fg.y << " bg " << bg.x
                        << "," << bg.y;
  }
}

}  // namespace
