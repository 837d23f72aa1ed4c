// collision_test.cpp - the collision built-in: a hit exactly where the
// renderer would put a pixel of both processes on the same place (for
// random sizes, angles, mirrors, scales and positions), the scan through
// one frame, the states that collide, the mouse, scroll planes,
// resolution, and the numbered errors.
#include "collision/collision.h"

#include <gtest/gtest.h>

#include <climits>
#include <tuple>
#include <random>
#include <string>
#include <vector>

#include "core/memory_image.h"
#include "core/process.h"
#include "graphics/screen.h"
#include "render/regions.h"
#include "render/scroll.h"
#include "render/sprite.h"
#include "tests/support/builtin_call.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

namespace {

constexpr int COLLISION = BI_collision, T = 777, U = 778;

// Blobs with holes, so that overlapping boxes often do not collide.
std::vector<FpgGraphic> shapes() {
  std::mt19937 rng(8);
  std::vector<FpgGraphic> out;
  struct Size {
    int w, h;
    std::vector<std::pair<int, int>> points;
  } sizes[] = {{1, 1, {}}, {5, 3, {}}, {16, 16, {{3, 12}}}, {23, 9, {}}, {40, 30, {{39, 0}}}, {7, 31, {}}};
  int code = 1;
  for (const Size& s : sizes) {
    FpgGraphic g{code++, s.w, s.h, s.points, {}};
    for (int y = 0; y < s.h; y++)
      for (int x = 0; x < s.w; x++) {
        bool hole = (s.w > 2 && (x * 7 + y * 3) % 5 == 0) || rng() % 4 == 0;
        g.pixels.push_back(hole && s.w > 1 ? 0 : uint8_t(1 + rng() % 200));
      }
    out.push_back(g);
  }
  return out;
}

struct Sprite {
  int graphic, x, y, angle, size, flags;
};

class Collision : public testing::Test {
 protected:
  int file = 0;
  int caller = 0;
  void SetUp() override {
    ASSERT_TRUE(load_in_process("process main()\n  FRAME\n  RETURN\n"));
    file = install_fpg(fpg_bytes(shapes()));
    caller = id_start;
    id = caller;
    place(caller, 0, {1, 0, 0, 0, 100, 0});
  }
  void TearDown() override {
    scroll_reset();
    mask_limit = MAX_MASK_BYTES;
  }

  void place(int p, int type, const Sprite& s, int coord = 0) {
    int32_t* b = mem + p;
    b[loc::process_type] = type;
    b[loc::status] = ST_ALIVE;
    b[loc::coord_type] = coord;
    b[loc::graphic] = s.graphic;
    b[loc::file] = file;
    b[loc::x] = s.x;
    b[loc::y] = s.y;
    b[loc::angle] = s.angle;
    b[loc::size] = s.size;
    b[loc::flags] = s.flags;
    b[loc::angle_graphics] = 0;
    b[loc::resolution] = 0;
    b[loc::plane_mask] = 0;
  }
  int spawn(int type, const Sprite& s, int coord = 0) {
    int p = new_block();
    mem[p] = p;
    place(p, type, s, coord);
    return p;
  }
  void hits_where_drawn(int candidate, uint32_t seed);
  // A new scan, as at the start of the caller's frame.
  Call collide(int type, bool new_scan = true) {
    if (new_scan) mem[caller + loc::getid_next] = mem[caller + loc::getid_type] = 0;
    id = caller;
    return call(COLLISION, collision, {type});
  }
};

// ---- the defining property --------------------------------------------------------------

constexpr int ORACLE = 512;

std::vector<uint8_t> drawn(int file, const Sprite& s) {
  std::vector<uint8_t> px(ORACLE * ORACLE, 0);
  put_sprite(file, s.graphic, s.x, s.y, s.angle, s.size, s.flags, -1, px.data(), ORACLE, ORACLE);
  return px;
}

// Random pairs of sprites (the caller and `candidate`): collision finds a
// hit exactly when the renderer draws a pixel of both on one place.
void Collision::hits_where_drawn(int candidate, uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int hits = 0, misses_with_overlapping_boxes = 0;
  for (int trial = 0; trial < 1500; trial++) {
    auto random_sprite = [&](int cx, int cy) {
      Sprite s{pick(1, 6), cx + pick(-30, 30), cy + pick(-30, 30), 0, 100, pick(0, 3)};
      int kind = pick(0, 3);
      if (kind == 1) s.size = pick(10, 320);
      if (kind >= 2) s.angle = pick(-400000, 400000);
      if (kind == 3) s.size = pick(30, 250);
      return s;
    };
    Sprite a = random_sprite(256, 256), b = random_sprite(a.x, a.y);
    place(caller, 0, a);
    place(candidate, T, b);
    const std::vector<uint8_t> pa = drawn(file, a), pb = drawn(file, b);
    bool want = false;
    for (size_t i = 0; i < pa.size() && !want; i++) want = pa[i] && pb[i];
    Call r = collide(T);
    ASSERT_FALSE(r.exited) << r.out;
    ASSERT_EQ(r.result, want ? candidate : 0)
        << "trial " << trial << ": caller g" << a.graphic << " (" << a.x << "," << a.y << ") a" << a.angle << " s"
        << a.size << " f" << a.flags << "; candidate g" << b.graphic << " (" << b.x << "," << b.y << ") a"
        << b.angle << " s" << b.size << " f" << b.flags;
    hits += want;
    misses_with_overlapping_boxes += !want;
  }
  // Both outcomes were exercised in quantity.
  EXPECT_GT(hits, 300);
  EXPECT_GT(misses_with_overlapping_boxes, 300);
}

TEST_F(Collision, AHitExactlyWhereTheRendererDrawsBothOnOnePixel) {
  hits_where_drawn(spawn(T, {1, 0, 0, 0, 100, 0}), 4101);
}

// A caller whose box needs a larger mask than allowed is tested in windows
// (here of at most 37 or 1 bytes, so that almost every pair is): the same
// hits, where the renderer draws both.
TEST_F(Collision, WindowsOfASmallMaskFindTheSameHits) {
  const int candidate = spawn(T, {1, 0, 0, 0, 100, 0});
  for (int64_t limit : {37, 1}) {
    mask_limit = limit;
    hits_where_drawn(candidate, uint32_t(4101 + limit));
  }
}

// Single-pixel overlaps on each edge of the caller's box, for unscaled,
// scaled and turned candidates: the 1 x 1 graphic touching a solid corner.
TEST_F(Collision, OnePixelOnAnyEdgeOfTheBox) {
  std::vector<FpgGraphic> solid = {{1, 10, 10, {}, std::vector<uint8_t>(100, 9)},
                                   {2, 1, 1, {}, std::vector<uint8_t>(1, 9)}};
  const int f = install_fpg(fpg_bytes(solid));
  auto with_file = [&](int p) { mem[p + loc::file] = f; };
  place(caller, 0, {1, 100, 100, 0, 100, 0});  // covers 95..104 both ways
  with_file(caller);
  const int c = spawn(T, {2, 0, 0, 0, 100, 0});
  with_file(c);
  struct Case {
    int x, y, size, angle;
    bool hit;
  } cases[] = {
      {95, 95, 100, 0, true},   {104, 104, 100, 0, true},  {94, 100, 100, 0, false}, {105, 100, 100, 0, false},
      {100, 94, 100, 0, false}, {100, 105, 100, 0, false}, {95, 100, 300, 0, true},  {104, 104, 300, 0, true},
  };
  for (const Case& k : cases) {
    mem[c + loc::x] = k.x;
    mem[c + loc::y] = k.y;
    mem[c + loc::size] = k.size;
    mem[c + loc::angle] = k.angle;
    EXPECT_EQ(collide(T).result, k.hit ? c : 0) << k.x << "," << k.y << " size " << k.size;
  }
}

// ---- the scan through a frame ------------------------------------------------------------

TEST_F(Collision, HitsComeInBlockOrderUntilTheScanHasPassed) {
  const int a = spawn(T, {3, 0, 0, 0, 100, 0});
  const int u = spawn(U, {3, 0, 0, 0, 100, 0});
  const int b = spawn(T, {3, 2, 1, 0, 100, 0});
  const int c = spawn(T, {3, -1, 2, 0, 100, 0});
  place(caller, 0, {3, 0, 0, 0, 300, 0});
  EXPECT_EQ(collide(T).result, a);
  EXPECT_EQ(collide(T, false).result, b);
  EXPECT_EQ(collide(T, false).result, c);
  EXPECT_EQ(collide(T, false).result, 0);
  // Once past the last block nothing is tested any more in this frame.
  EXPECT_EQ(mem[caller + loc::getid_next], id_end + iloc_len);
  EXPECT_EQ(collide(T, false).result, 0);
  // Another type, then T again: a new scan from the first block.
  EXPECT_EQ(collide(U, false).result, u);
  EXPECT_EQ(collide(T, false).result, a);
  // get_id's negated type never continues a collision scan.
  EXPECT_EQ(mem[caller + loc::getid_type], T);
}

TEST_F(Collision, AsleepAndKilledNeverCollideFrozenDoes) {
  place(caller, 0, {3, 0, 0, 0, 100, 0});
  const int c = spawn(T, {3, 0, 0, 0, 100, 0});
  for (auto [status, hit] : {std::pair{ST_ALIVE, true}, {ST_FROZEN, true}, {ST_ASLEEP, false}, {ST_KILLED, false}}) {
    mem[c + loc::status] = status;
    EXPECT_EQ(collide(T).result, hit ? c : 0) << "status " << status;
  }
  mem[c + loc::status] = ST_ALIVE;
  mem[c + loc::graphic] = 0;  // a candidate without a graphic is passed over
  EXPECT_EQ(collide(T).result, 0);
  mem[c + loc::graphic] = 3;
  mem[c + loc::coord_type] = 2;  // mode-7 candidates are never tested
  EXPECT_EQ(collide(T).result, 0);
}

TEST_F(Collision, MirroredPixelsCollideNotTheStoredOnes) {
  // Graphic 1: one solid column at the left edge of 8 x 4, centred on
  // column 3; graphic 2: a single pixel.
  std::vector<FpgGraphic> g = {{1, 8, 4, {{3, 0}}, std::vector<uint8_t>(32, 0)},
                               {2, 1, 1, {}, std::vector<uint8_t>(1, 5)}};
  for (int y = 0; y < 4; y++) g[0].pixels[size_t(y) * 8] = 5;
  const int f = install_fpg(fpg_bytes(g));
  place(caller, 0, {1, 50, 50, 0, 100, 0});
  mem[caller + loc::file] = f;
  const int c = spawn(T, {2, 47, 51, 0, 100, 0});
  mem[c + loc::file] = f;
  EXPECT_EQ(collide(T).result, c);
  mem[caller + loc::flags] = FLAG_MIRROR_X;  // the column is now at x 50 + 3
  EXPECT_EQ(collide(T).result, 0);
  mem[c + loc::x] = 53;
  EXPECT_EQ(collide(T).result, c);
}

TEST_F(Collision, ResolutionDividesThePosition) {
  place(caller, 0, {2, 100, 100, 0, 100, 0});  // 5 x 3 around (100, 100)
  const int c = spawn(T, {1, 1005, 1000, 0, 100, 0});
  mem[c + loc::resolution] = 10;
  const GraphicRecord* rec = g[file].grf[2];
  const uint8_t centre = graphic_pixels(rec)[1 * 5 + 2];
  EXPECT_EQ(collide(T).result, centre ? c : 0);
  mem[c + loc::x] = 1030;  // x 103: outside the 5-wide box
  EXPECT_EQ(collide(T).result, 0);
}

// ---- the mouse and the scroll planes ---------------------------------------------------------

TEST_F(Collision, TheMouseHotSpotOnAPixelOfTheCaller) {
  std::vector<FpgGraphic> g = {{1, 4, 4, {}, {0, 0, 0, 0, 0, 7, 7, 0, 0, 7, 7, 0, 0, 0, 0, 0}}};
  const int f = install_fpg(fpg_bytes(g));
  place(caller, 0, {1, 20, 20, 0, 100, 0});  // covers 18..21
  mem[caller + loc::file] = f;
  for (auto [mx, my, hit] : {std::tuple{19, 19, true}, {20, 20, true}, {18, 18, false}, {22, 19, false}}) {
    mouse[0] = mx;
    mouse[1] = my;
    EXPECT_EQ(collide(0).result, hit ? caller : 0) << mx << "," << my;
  }
  // In scroll coordinates: the box is moved onto the screen first.
  region[1] = {100, 200, 50, 150};
  ASSERT_FALSE(call(BI_start_scroll, start_scroll, {0, file, 5, 0, 1, 0}).exited);
  mem[caller + loc::coord_type] = 1;
  mouse[0] = 100 + 19 - iscroll[0].fg_pos_x;
  mouse[1] = 50 + 19 - iscroll[0].fg_pos_y;
  EXPECT_EQ(collide(0).result, caller);
}

TEST_F(Collision, ScrollProcessesCollideWhereThePlaneShowsThem) {
  region[1] = {100, 200, 50, 150};
  ASSERT_FALSE(call(BI_start_scroll, start_scroll, {0, file, 5, 0, 1, 0}).exited);
  const int dx = 100 - iscroll[0].fg_pos_x, dy = 50 - iscroll[0].fg_pos_y;
  // A scroll caller against a screen candidate drawn where the caller is seen.
  place(caller, 0, {3, 30, 30, 0, 300, 0}, 1);
  const int screen = spawn(T, {3, 30 + dx, 30 + dy, 0, 300, 0});
  EXPECT_EQ(collide(T).result, screen);
  mem[screen + loc::x] = 30;  // where the caller would be without the plane
  mem[screen + loc::y] = 30;
  EXPECT_EQ(collide(T).result, 0);
  // Two processes of the same plane collide at their plane coordinates.
  const int same = spawn(T, {3, 31, 30, 0, 300, 0}, 1);
  EXPECT_EQ(collide(T).result, same);
  // One that may not appear on plane 0 is not tested.
  mem[same + loc::plane_mask] = 2;
  EXPECT_EQ(collide(T).result, 0);
  // A scroll caller with no plane it may appear on: 0, no error.
  mem[caller + loc::plane_mask] = 4;
  Call r = collide(T);
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.result, 0);
}

// ---- the caller's faults ------------------------------------------------------------------------

TEST_F(Collision, TheCallersFaultsAreNumberedErrors) {
  struct Case {
    int cell, value, error;
  } cases[] = {
      {loc::coord_type, 2, 139},  {loc::file, 64, 109},       {loc::file, -1, 109},     {loc::graphic, 0, 110},
      {loc::graphic, 2000, 110},  {loc::file, 9, 111},        {loc::graphic, 99, 121},
  };
  for (const Case& c : cases) {
    place(caller, 0, {5, 100, 100, 0, 100, 0});
    mem[caller + c.cell] = c.value;
    Call r = collide(T);
    EXPECT_TRUE(r.exited);
    EXPECT_NE(r.out.find("error " + std::to_string(c.error) + "\n"), std::string::npos) << r.out;
  }
  // A table that cannot be one: 0 without an error.
  place(caller, 0, {5, 100, 100, 0, 100, 0});
  mem[caller + loc::angle_graphics] = MEM_CELLS - 1;
  Call r = collide(T);
  EXPECT_FALSE(r.exited) << r.out;
  EXPECT_EQ(r.result, 0);
}

// ---- callers of any size ---------------------------------------------------------------------

// A caller scaled (and turned) far past what one mask may hold collides, and
// meets the mouse, where the renderer draws it; so does one of 400 000 x
// 300 000 pixels, without an error.
TEST_F(Collision, LargeCallersCollideWhereDrawn) {
  struct Case {
    Sprite s;
    int side;  // of the oracle's square
  } cases[] = {{{5, 4780, 100, 0, 12000, 0}, 5000}, {{3, 3500, 3500, 30000, 25000, 1}, 7000}};
  std::mt19937 rng(77);
  const int c = spawn(T, {1, 0, 0, 0, 100, 0});  // graphic 1: one pixel
  for (const Case& k : cases) {
    place(caller, 0, k.s);
    std::vector<uint8_t> px(size_t(k.side) * size_t(k.side), 0);
    put_sprite(file, k.s.graphic, k.s.x, k.s.y, k.s.angle, k.s.size, k.s.flags, -1, px.data(), k.side, k.side);
    int hits = 0;
    for (int trial = 0; trial < 300; trial++) {
      const int x = int(rng() % uint32_t(k.side)), y = int(rng() % uint32_t(k.side));
      const bool want = px[size_t(y) * size_t(k.side) + size_t(x)] != 0;
      mem[c + loc::x] = x;
      mem[c + loc::y] = y;
      Call r = collide(T);
      ASSERT_FALSE(r.exited) << r.out;
      ASSERT_EQ(r.result, want ? c : 0) << x << "," << y << " angle " << k.s.angle;
      mouse[0] = x;
      mouse[1] = y;
      ASSERT_EQ(collide(0).result, want ? caller : 0) << "mouse at " << x << "," << y;
      hits += want;
    }
    EXPECT_GT(hits, 50);
    EXPECT_LT(hits, 250);
  }
  place(caller, 0, {5, 100, 100, 0, 1000000, 0});  // 400 000 x 300 000 pixels
  mem[c + loc::x] = 100;
  mem[c + loc::y] = 100;
  Call r = collide(T);
  EXPECT_FALSE(r.exited) << r.out;
}

// A centre whose coordinates lie in 32768..65534 is where the renderer puts
// it, far to the left and above the graphic, not at a negative offset.
TEST_F(Collision, CentreReadAsTheRendererReadsIt) {
  std::vector<FpgGraphic> g = {{1, 2, 2, {{40000, 50000}}, std::vector<uint8_t>(4, 6)},
                               {2, 1, 1, {}, std::vector<uint8_t>(1, 6)}};
  const int f = install_fpg(fpg_bytes(g));
  place(caller, 0, {1, 40100, 50200, 0, 100, 0});
  mem[caller + loc::file] = f;
  std::vector<uint8_t> px(ORACLE * ORACLE, 0);
  put_sprite(f, 1, 40100, 50200, 0, 100, 0, -1, px.data(), ORACLE, ORACLE);
  ASSERT_NE(px[200 * ORACLE + 100], 0) << "the renderer draws it at (100, 200)";
  const int c = spawn(T, {2, 101, 201, 0, 100, 0});
  mem[c + loc::file] = f;
  EXPECT_EQ(collide(T).result, c);
  mem[c + loc::x] = 40100 + 25536;  // where a signed centre would put it
  mem[c + loc::y] = 50200 + 15536;
  EXPECT_EQ(collide(T).result, 0);
  mouse[0] = 100;
  mouse[1] = 200;
  EXPECT_EQ(collide(0).result, caller);
}

TEST_F(Collision, CandidatesAtThe32BitLimitsAreSafe) {
  place(caller, 0, {5, 100, 100, 0, 100, 0});
  for (int v : {INT32_MAX, INT32_MIN, INT32_MAX - 10}) {
    spawn(T, {5, v, v, 0, 100, 0});
    spawn(T, {5, v, 100, 45000, 150, 3});
    spawn(T, {4, 100, v, 0, 700, 1});
  }
  EXPECT_EQ(collide(T).result, 0);
  place(caller, 0, {5, INT32_MAX, INT32_MIN, 0, 100, 0});
  Call r = collide(T);
  EXPECT_FALSE(r.exited) << r.out;
}

}  // namespace
