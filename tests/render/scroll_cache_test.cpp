// scroll_cache_test.cpp - the incremental caches of the scroll planes: after
// any sequence of movements every window row equals a cache rebuilt at the
// final position and every exact run-table entry equals a fresh row scan;
// plus the bookkeeping of single steps, the half-window rule, clamping and
// positions near the 32-bit limits.
#include "render/scroll_cache.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "core/memory_image.h"
#include "graphics/graphics.h"
#include "graphics/screen.h"
#include "render/scroll.h"
#include "render/sprite.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

namespace {

struct Picture {
  int w, h;
  std::vector<uint8_t> px;
  uint8_t at(int64_t x, int64_t y) const {
    return px[size_t(wrap_mod(y, h)) * size_t(w) + size_t(wrap_mod(x, w))];
  }
};

// Rows of runs of random lengths, colour 0 and not; `max_run` 1 gives
// noise with a run almost every pixel.
Picture make_picture(int w, int h, int max_run, std::mt19937& rng) {
  Picture p{w, h, std::vector<uint8_t>(size_t(w) * size_t(h))};
  std::uniform_int_distribution<int> len(1, max_run), colour(1, 255);
  for (int y = 0; y < h; y++) {
    bool solid = rng() & 1;
    for (int x = 0; x < w;) {
      int n = len(rng);
      for (int k = 0; k < n && x < w; k++, x++) p.px[size_t(y) * w + x] = solid ? uint8_t(colour(rng)) : 0;
      solid = !solid;
    }
  }
  return p;
}

constexpr int PLANE = 3;

// Plane PLANE with a w x h window at (0, 0) onto the pictures, entered in
// the graphic store as codes 1 and 2 of a file of their own (the plane
// looks them up whenever it draws); the second picture makes it a plane
// with two graphics.
void open_plane(int w, int h, const Picture& fg, const Picture* bg, int wrap) {
  std::vector<FpgGraphic> graphics = {{1, fg.w, fg.h, {}, fg.px}};
  if (bg) graphics.push_back({2, bg->w, bg->h, {}, bg->px});
  const int file = install_fpg(fpg_bytes(graphics));
  ScrollState& s = iscroll[PLANE];
  s = ScrollState{};
  s.width = w;
  s.height = h;
  s.fg_graphic = hold_graphic(file, 1, g[file].grf[1]);
  s.fg_pixels = graphic_pixels(g[file].grf[1]);
  s.fg_width = fg.w;
  s.fg_height = fg.h;
  s.wrap_flags = s.wrap_asked = wrap;
  if (w > fg.w) s.wrap_flags |= WRAP_FG_X;
  if (h > fg.h) s.wrap_flags |= WRAP_FG_Y;
  s.fg_cache.reset(new uint8_t[size_t(h + 1) * w]);
  s.run_table.reset(new RunEntry[size_t(h)]);
  s.planes = bg ? 2 : 1;
  if (bg) {
    s.bg_graphic = hold_graphic(file, 2, g[file].grf[2]);
    s.bg_pixels = graphic_pixels(g[file].grf[2]);
    s.bg_width = bg->w;
    s.bg_height = bg->h;
    if (w > bg->w) s.wrap_flags |= WRAP_BG_X;
    if (h > bg->h) s.wrap_flags |= WRAP_BG_Y;
    s.bg_cache.reset(new uint8_t[size_t(h + 1) * w]);
  }
  snum = PLANE;
  set_scroll(0, 0, 0);
  if (bg) set_scroll(1, 0, 0);
}

int64_t offset_of(const ScrollState& s, int plane) {
  return plane == 0 ? s.fg_top - s.fg_cache.get() : s.bg_top - s.bg_cache.get();
}

// Every window pixel of one cache against the picture at the stored
// position, and rows_left against the start offset.
void expect_cache(int plane, const Picture& pic) {
  const ScrollState& s = iscroll[PLANE];
  const int W = s.width, H = s.height;
  uint8_t* top = plane == 0 ? s.fg_top : s.bg_top;
  const int rows_left = plane == 0 ? s.fg_rows_left : s.bg_rows_left;
  const int64_t px = plane == 0 ? s.fg_pos_x : s.bg_pos_x, py = plane == 0 ? s.fg_pos_y : s.bg_pos_y;
  const int64_t off = offset_of(s, plane);
  ASSERT_GE(off, 0);
  ASSERT_LT(off, int64_t(W) * H);
  ASSERT_EQ(rows_left, H - off / W) << "plane " << plane;
  for (int r = 0; r < H; r++) {
    const uint8_t* row = cache_row(top, rows_left, r, W, H);
    for (int c = 0; c < W; c++)
      ASSERT_EQ(row[c], pic.at(px + c, py + r)) << "plane " << plane << " row " << r << " column " << c;
  }
}

// Exact entries (count below 32) against a scan of the row made here.
void expect_runs(const Picture& fg) {
  const ScrollState& s = iscroll[PLANE];
  for (int r = 0; r < s.height; r++) {
    std::vector<int> runs{0};
    bool solid = false;
    for (int c = 0; c < s.width; c++) {
      bool k = fg.at(int64_t(s.fg_pos_x) + c, int64_t(s.fg_pos_y) + r) != 0;
      if (k == solid) {
        runs.back()++;
      } else {
        runs.push_back(1);
        solid = k;
      }
    }
    const RunEntry& e = s.run_table[(s.run_first + r) % s.height];
    if (e.count >= MAX_RUNS) continue;
    ASSERT_EQ(e.count, int(runs.size()) - 1) << "row " << r;
    for (int i = 0; i <= e.count; i++) ASSERT_EQ(e.L[i], runs[size_t(i)]) << "row " << r << " run " << i;
  }
}

// The composed window through the drawing routine, with the plane kept
// where it is (manual mode, record cells equal to the positions).
void expect_composed(const Picture& fg, const Picture& bg) {
  ScrollState& s = iscroll[PLANE];
  int32_t* rec = scroll_record(PLANE);
  rec[srec::camera] = 0;
  std::memset(copia, 0xEE, size_t(vga_an) * vga_al);
  snum = PLANE;
  scroll_parallax();
  for (int r = 0; r < s.height; r++)
    for (int c = 0; c < s.width; c++) {
      uint8_t f = fg.at(int64_t(s.fg_pos_x) + c, int64_t(s.fg_pos_y) + r);
      uint8_t want = f ? f : bg.at(int64_t(s.bg_pos_x) + c, int64_t(s.bg_pos_y) + r);
      ASSERT_EQ(copia[size_t(r) * vga_an + c], want) << "row " << r << " column " << c;
    }
  // Nothing right of or below the window.
  for (int r = 0; r <= s.height && r < vga_al; r++)
    for (int c = s.width; c < vga_an; c++) ASSERT_EQ(copia[size_t(r) * vga_an + c], 0xEE);
}

class ScrollCache : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(load_in_process("process main()\n  FRAME\n  RETURN\n")); }
  void TearDown() override { iscroll[PLANE] = ScrollState{}; }
};

// ---- the property: incremental equals rebuilt ----------------------------------------

struct Shape {
  int W, H;        // window
  int fw, fh;      // foreground
  int bw, bh;      // background
  int wrap;        // wrap flags asked for
  int max_run;     // of the foreground's runs
};

TEST_F(ScrollCache, AnyMovesLeaveTheCachesAsARebuildWould) {
  const Shape shapes[] = {
      {64, 40, 200, 150, 90, 70, 0, 6},                   // clamped both ways
      {97, 13, 300, 41, 50, 20, WRAP_FG_X | WRAP_FG_Y, 3},  // repeating foreground
      {31, 5, 17, 3, 31, 5, 0, 1},                         // graphics smaller than the window
      {1, 1, 7, 9, 3, 4, 0, 2},                            // one pixel
      {3, 2, 200, 200, 5, 5, WRAP_FG_X | WRAP_BG_Y, 12},
      {160, 100, 320, 200, 400, 240, WRAP_BG_X | WRAP_BG_Y, 2},  // rows of 32 runs and more
      {17, 33, 1, 1, 40, 60, 0, 1},                        // a one-pixel graphic
      {64, 24, 600, 100, 80, 60, WRAP_FG_X, 3},            // rows of about 32 runs
      {50, 30, 500, 60, 80, 60, 0, 2},
  };
  std::mt19937 rng(20261218);
  for (const Shape& sh : shapes) {
    SCOPED_TRACE(testing::Message() << sh.W << "x" << sh.H << " fg " << sh.fw << "x" << sh.fh);
    Picture fg = make_picture(sh.fw, sh.fh, sh.max_run, rng);
    Picture bg = make_picture(sh.bw, sh.bh, 8, rng);
    open_plane(sh.W, sh.H, fg, &bg, sh.wrap);
    auto step = [&](int limit) { return std::uniform_int_distribution<int>(-limit, limit)(rng); };
    for (int i = 0; i < 300; i++) {
      int plane = rng() % 2;
      int64_t dx, dy;
      switch (rng() % 6) {
        case 0: dx = step(sh.W / 2); dy = step(sh.H / 2); break;     // the largest step by step
        case 1: dx = sh.W / 2 + 1; dy = 0; break;                   // just a rebuild
        case 2: dx = step(5000); dy = step(5000); break;            // far
        default: dx = step(3); dy = step(3); break;                 // a few pixels
      }
      move_scroll(plane, dx, dy);
      ASSERT_NO_FATAL_FAILURE(expect_cache(0, fg)) << "move " << i;
      ASSERT_NO_FATAL_FAILURE(expect_cache(1, bg)) << "move " << i;
      ASSERT_NO_FATAL_FAILURE(expect_runs(fg)) << "move " << i;
    }
    if (sh.W <= vga_an && sh.H <= vga_al) {
      ASSERT_NO_FATAL_FAILURE(expect_composed(fg, bg));
    }
  }
}

// ---- the bookkeeping of single steps -----------------------------------------------

TEST_F(ScrollCache, HalfAWindowIsSteppedOneMoreRebuilds) {
  std::mt19937 rng(1);
  Picture fg = make_picture(2000, 200, 5, rng);
  open_plane(320, 200, fg, nullptr, 0);
  move_scroll(0, 160, 0);
  EXPECT_EQ(offset_of(iscroll[PLANE], 0), 160);
  move_scroll(0, 161, 0);
  EXPECT_EQ(offset_of(iscroll[PLANE], 0), 0);
  EXPECT_EQ(iscroll[PLANE].fg_pos_x, 321);
  expect_cache(0, fg);
}

TEST_F(ScrollCache, RightAndLeftStepsKeepTheStartOffset) {
  std::mt19937 rng(2);
  Picture fg = make_picture(1000, 300, 5, rng);
  open_plane(320, 200, fg, nullptr, 0);
  for (int i = 0; i < 320; i++) move_scroll(0, 1, 0);
  EXPECT_EQ(offset_of(iscroll[PLANE], 0), 320);
  EXPECT_EQ(iscroll[PLANE].fg_rows_left, 199);
  expect_cache(0, fg);

  set_scroll(0, 10, 0);
  move_scroll(0, -1, 0);
  const ScrollState& s = iscroll[PLANE];
  EXPECT_EQ(offset_of(s, 0), 320 * 200 - 1);
  EXPECT_EQ(s.fg_rows_left, 1);
  // Row 0: the last circular byte, then the guard row.
  EXPECT_EQ(cache_row(s.fg_top, s.fg_rows_left, 0, 320, 200), s.fg_cache.get() + 320 * 200 - 1);
  expect_cache(0, fg);
}

TEST_F(ScrollCache, AClampedGraphicKeepsTheWindowInside) {
  std::mt19937 rng(3);
  Picture fg = make_picture(400, 200, 5, rng);
  open_plane(320, 200, fg, nullptr, 0);
  const int32_t* rec = scroll_record(PLANE);
  for (int64_t d : {-1000, 50, 50, 50, -7, 1000, 3, -81, -1}) {
    move_scroll(0, d, 0);
    EXPECT_GE(iscroll[PLANE].fg_pos_x, 0);
    EXPECT_LE(iscroll[PLANE].fg_pos_x, 80);
    EXPECT_EQ(rec[srec::fg_x], iscroll[PLANE].fg_pos_x);
  }
  move_scroll(0, 1000, 0);
  EXPECT_EQ(iscroll[PLANE].fg_pos_x, 80);
  expect_cache(0, fg);
}

TEST_F(ScrollCache, ARepeatingGraphicKeepsItsPositionUnreduced) {
  std::mt19937 rng(4);
  Picture fg = make_picture(90, 50, 5, rng);
  open_plane(64, 40, fg, nullptr, WRAP_FG_X | WRAP_FG_Y);
  set_scroll(0, 7, 3);
  move_scroll(0, -1000, 0);
  EXPECT_EQ(iscroll[PLANE].fg_pos_x, 7 - 1000);
  EXPECT_EQ(cache_row(iscroll[PLANE].fg_top, iscroll[PLANE].fg_rows_left, 0, 64, 40)[0], fg.at(7 - 1000, 3));
  expect_cache(0, fg);
}

TEST_F(ScrollCache, PositionsAtThe32BitLimitsStartAgainFromTheirRemainder) {
  std::mt19937 rng(5);
  Picture fg = make_picture(90, 50, 5, rng);
  Picture bg = make_picture(33, 21, 5, rng);
  open_plane(64, 40, fg, &bg, WRAP_FG_X | WRAP_FG_Y | WRAP_BG_X | WRAP_BG_Y);
  set_scroll(0, INT32_MAX - 2, INT32_MIN + 1);
  const int64_t x = int64_t(INT32_MAX) - 2 + 9, y = int64_t(INT32_MIN) + 1 - 4;
  move_scroll(0, 9, -4);  // past both limits, step by step
  EXPECT_EQ(iscroll[PLANE].fg_pos_x, wrap_mod(x, 90));
  EXPECT_EQ(iscroll[PLANE].fg_pos_y, wrap_mod(y, 50));
  EXPECT_EQ(scroll_moved_x, 9);
  EXPECT_EQ(scroll_moved_y, -4);
  expect_cache(0, fg);
  expect_runs(fg);
  move_scroll(1, int64_t(INT32_MAX) * 3, int64_t(INT32_MIN) * 3);  // far past them: a rebuild
  expect_cache(1, bg);
}

// ---- the run table ------------------------------------------------------------------

TEST_F(ScrollCache, ARowOfManyRunsBecomesExactWhenFewerAreInView) {
  // Row 0: 40 alternating runs of 2 pixels in the first 80 columns, then
  // colour 0; the window is 80 wide.
  Picture fg{400, 4, std::vector<uint8_t>(400 * 4, 0)};
  for (int x = 0; x < 80; x++) fg.px[size_t(x)] = (x / 2) % 2 ? 9 : 0;
  Picture bg{400, 4, std::vector<uint8_t>(400 * 4, 5)};
  open_plane(80, 4, fg, &bg, 0);
  const RunEntry& row0 = iscroll[PLANE].run_table[0];
  EXPECT_EQ(row0.count, 39);
  move_scroll(0, 40, 0);  // 20 runs of the pattern left, then colour 0
  const RunEntry& e = iscroll[PLANE].run_table[iscroll[PLANE].run_first];
  EXPECT_EQ(e.count, 20);
  expect_runs(fg);
  expect_composed(fg, bg);
}

TEST_F(ScrollCache, PlanesAGraphicDoesNotHaveAreIgnored) {
  std::mt19937 rng(6);
  Picture fg = make_picture(100, 100, 5, rng);
  open_plane(50, 50, fg, nullptr, 0);
  const int32_t before = scroll_record(PLANE)[srec::bg_x];
  move_scroll(1, 10, 10);
  set_scroll(1, 10, 10);
  move_scroll(-1, 10, 10);
  EXPECT_EQ(scroll_record(PLANE)[srec::bg_x], before);
  EXPECT_EQ(iscroll[PLANE].fg_pos_x, 0);
  snum = 10;
  move_scroll(0, 5, 5);
  snum = PLANE;
  EXPECT_EQ(iscroll[PLANE].fg_pos_x, 0);
}

}  // namespace
