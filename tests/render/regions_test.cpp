// regions_test.cpp - the region table: define_region's clamping and its
// refusals, the intersection of a region with a target, out_region for
// screen and scroll processes with its numbered errors, and the boxes of
// scaled and rotated graphics.
#include "render/regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/memory_image.h"
#include "graphics/graphics.h"
#include "graphics/screen.h"
#include "tests/support/builtin_call.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

namespace {

// ---- graphics in the store ---------------------------------------------------------

struct Grf {
  int code, width, height;
  std::vector<std::pair<int, int>> points = {};
};

// An FPG with these graphics (every pixel colour 1) entered into the first
// free slot; returns the slot.
int load_graphics(const std::vector<Grf>& grfs) {
  std::vector<FpgGraphic> graphics;
  for (const Grf& gr : grfs)
    graphics.push_back({gr.code, gr.width, gr.height, gr.points, std::vector<uint8_t>(size_t(gr.width) * size_t(gr.height), 1)});
  return install_fpg(fpg_bytes(graphics));
}

// ---- calling the built-ins -------------------------------------------------------------

constexpr int DEFINE_REGION = BI_define_region, OUT_REGION = BI_out_region;

std::string numbered(int n) { return "error " + std::to_string(n) + "\nZOT Execution error: ZOT ERROR\n (out_region)"; }

bool same(const Region& a, const Region& b) { return a.x0 == b.x0 && a.x1 == b.x1 && a.y0 == b.y0 && a.y1 == b.y1; }

class RegionTable : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(load_in_process("process main()\n  FRAME\n  RETURN\n"));
    init_regions();
    plane_view = nullptr;
    ASSERT_EQ(vga_an, 320);
    ASSERT_EQ(vga_al, 200);
  }
  void TearDown() override { plane_view = nullptr; }

  Call define(int32_t n, int32_t x, int32_t y, int32_t w, int32_t h) {
    return call(DEFINE_REGION, ::define_region, {n, x, y, w, h});
  }
};

// ---- the table -------------------------------------------------------------------------

TEST_F(RegionTable, StartAsTheWholeScreenAndOnlyRegionZeroFollowsAModeChange) {
  region.fill({1, 2, 3, 4});
  init_regions();
  for (int n = 0; n < MAX_REGIONS; n++) EXPECT_TRUE(same(region[n], {0, 320, 0, 200})) << n;

  vga_an = 640;
  vga_al = 480;
  full_screen_region0();
  EXPECT_TRUE(same(region[0], {0, 640, 0, 480}));
  EXPECT_TRUE(same(region[1], {0, 320, 0, 200}));
  EXPECT_TRUE(same(region[31], {0, 320, 0, 200}));
  vga_an = 320;
  vga_al = 200;
}

struct DefineCase {
  int32_t n, x, y, w, h;
  Region expected;
};

TEST_F(RegionTable, DefineClampsToTheScreen) {
  const DefineCase cases[] = {
      {1, -10, -10, 50, 50, {0, 40, 0, 40}},
      {1, 300, 0, 100, 10, {300, 320, 0, 10}},
      {2, 10, 20, 30, 40, {10, 40, 20, 60}},
      {0, 0, 190, 320, 50, {0, 320, 190, 200}},
      {31, 10, 20, 0, 0, {10, 10, 20, 20}},         // an empty region is accepted
      {3, 320, 200, 0, 0, {320, 320, 200, 200}},    // so is one on the far edge
      {4, 100, 50, INT_MAX, INT_MAX, {100, 320, 50, 200}},  // no wrap-around
      {5, -50, -60, 100, 100, {0, 50, 0, 40}},
  };
  for (const DefineCase& c : cases) {
    init_regions();
    Call r = define(c.n, c.x, c.y, c.w, c.h);
    EXPECT_FALSE(r.exited) << c.n << ": " << r.out;
    EXPECT_EQ(r.result, 1) << c.x;
    EXPECT_EQ(r.sp, PILA_TURN_BASE + 1);
    const Region& got = region[size_t(c.n)];
    EXPECT_TRUE(same(got, c.expected)) << c.x << "," << c.y << " -> " << got.x0 << " " << got.x1 << " " << got.y0
                                       << " " << got.y1;
  }
}

struct RefusedCase {
  int32_t n, x, y, w, h;
  const char* message;
};

TEST_F(RegionTable, DefineRefusesABadRectangleOrNumber) {
  const RefusedCase cases[] = {
      {1, 330, 0, 10, 10, msg::bad_region_rect},
      {1, 0, 210, 10, 10, msg::bad_region_rect},
      {1, -20, 0, 10, 10, msg::bad_region_rect},
      {1, INT_MIN, 0, 10, 10, msg::bad_region_rect},
      {1, 0, 0, -1, 10, msg::bad_region_rect},
      {32, 0, 0, 10, 10, msg::bad_region},
      {-1, 0, 0, 10, 10, msg::bad_region},
      {32, 330, 0, 10, 10, msg::bad_region_rect},  // the rectangle is checked first
  };
  for (const RefusedCase& c : cases) {
    init_regions();
    Call r = define(c.n, c.x, c.y, c.w, c.h);
    EXPECT_TRUE(r.exited) << c.n << " " << c.x;
    EXPECT_EQ(r.out, error_line(c.message, "define_region")) << c.n << " " << c.x;
    EXPECT_EQ(r.result, 0);
    for (int n = 0; n < MAX_REGIONS; n++) EXPECT_TRUE(same(region[n], {0, 320, 0, 200})) << n;
  }
}

// ---- a region on a target ------------------------------------------------------------

TEST_F(RegionTable, ClampIntersectsWithTheTarget) {
  region[1] = {-10, 500, -20, 300};  // larger than the target
  region[2] = {30, 60, 5, 15};
  region[3] = {100, 200, 0, 10};  // wholly right of a 50-wide target
  region[4] = {0, 0, 0, 10};       // empty but inside
  region[5] = {0, 50, -30, 0};     // wholly above

  Region r;
  EXPECT_TRUE(clamp_region(1, 50, 40, &r));
  EXPECT_TRUE(same(r, {0, 50, 0, 40}));
  EXPECT_TRUE(clamp_region(2, 50, 40, &r));
  EXPECT_TRUE(same(r, {30, 50, 5, 15}));
  EXPECT_FALSE(clamp_region(3, 50, 40, &r));
  EXPECT_FALSE(clamp_region(4, 50, 40, &r));  // its right bound 0 is not inside
  EXPECT_FALSE(clamp_region(5, 50, 40, &r));
  for (int n : {-1, 32, INT_MAX}) {
    EXPECT_TRUE(clamp_region(n, 50, 40, &r)) << n;
    EXPECT_TRUE(same(r, {0, 50, 0, 40})) << n;
  }
}

// ---- out_region ----------------------------------------------------------------------

class OutRegion : public RegionTable {
 protected:
  void SetUp() override {
    RegionTable::SetUp();
    init_graphics();
    // 10 x 4 with its centre at (2, 1); 5 x 5 with the default centre (2, 2).
    ASSERT_EQ(load_graphics({{1, 10, 4, {{2, 1}}}, {2, 5, 5}}), 0);
    pid = id_start;
    set(loc::file, 0);
    set(loc::graphic, 1);
    set(loc::size, 100);
    set(loc::angle, 0);
    set(loc::flags, 0);
    set(loc::coord_type, 0);
    set(loc::angle_graphics, 0);
    set(loc::resolution, 0);
    region[1] = {100, 150, 50, 80};
  }
  void set(int cell, int32_t v) { mem[pid + cell] = v; }
  Call out(int32_t r) { return call(OUT_REGION, ::out_region, {pid, r}); }
  int32_t out_at(int32_t x, int32_t y, int32_t r = 1) {
    set(loc::x, x);
    set(loc::y, y);
    Call c = out(r);
    EXPECT_FALSE(c.exited) << c.out;
    EXPECT_EQ(c.sp, PILA_TURN_BASE + 1);
    return c.result;
  }
  int pid = 0;
};

struct PlaceCase {
  int32_t x, y, result;
};

TEST_F(OutRegion, ScreenProcessAgainstTheRegionEdges) {
  // Graphic 1 covers x - 2 .. x + 7 and y - 1 .. y + 2.
  const PlaceCase cases[] = {
      {120, 60, 0},  // well inside
      {93, 60, 0},   // its last column is the region's first
      {92, 60, 1},   // it ends one column before the region
      {151, 60, 0},  // its first column is the region's last
      {152, 60, 1},  // it starts at the region's right bound
      {120, 48, 0},  // its last row is the region's first
      {120, 47, 1},
      {120, 80, 0},  // its first row is the region's last
      {120, 81, 1},
      {92, 48, 1},
  };
  for (const PlaceCase& c : cases) EXPECT_EQ(out_at(c.x, c.y), c.result) << c.x << "," << c.y;
}

TEST_F(OutRegion, MirroringMovesTheBoxAroundTheCentre) {
  // Mirrored, graphic 1 covers x - 7 .. x + 2 and y - 2 .. y + 1.
  set(loc::flags, 3);
  const PlaceCase cases[] = {
      {98, 60, 0}, {97, 60, 1}, {156, 60, 0}, {157, 60, 1}, {120, 49, 0}, {120, 48, 1}, {120, 81, 0}, {120, 82, 1},
  };
  for (const PlaceCase& c : cases) EXPECT_EQ(out_at(c.x, c.y), c.result) << c.x << "," << c.y;
}

TEST_F(OutRegion, PositionIsDividedByTheResolution) {
  set(loc::resolution, 10);
  EXPECT_EQ(out_at(939, 600), 0);  // 93.9 truncates to 93: last column on the region's first
  EXPECT_EQ(out_at(929, 600), 1);  // 92
}

TEST_F(OutRegion, ScaledAndRotatedBoxes) {
  // At size 200 the box is x - 4 .. x + 15.
  set(loc::size, 200);
  EXPECT_EQ(out_at(85, 60), 0);
  EXPECT_EQ(out_at(84, 60), 1);
  // Size 0 still covers the single pixel (x, y).
  set(loc::size, 0);
  EXPECT_EQ(out_at(100, 60), 0);
  EXPECT_EQ(out_at(99, 60), 1);
  // A quarter turn stands graphic 1 upright: it covers about x - 1 .. x + 2
  // and y - 7 .. y + 2 instead of x - 2 .. x + 7 and y - 1 .. y + 2.
  set(loc::size, 100);
  set(loc::angle, 90000);
  EXPECT_EQ(out_at(120, 84), 0);
  EXPECT_EQ(out_at(95, 60), 1);
  EXPECT_EQ(out_at(120, 88), 1);
}

TEST_F(OutRegion, AngleGraphicsChooseTheGraphicAndItsMirror) {
  // Table: 4 sectors; sector 1 (45000 .. 134999) is graphic 1 mirrored.
  int table = 5000;
  mem[table] = 4;
  mem[table + 1] = 2;
  mem[table + 2] = -1;
  mem[table + 3] = 2;
  mem[table + 4] = 2;
  set(loc::angle_graphics, table);
  set(loc::angle, 90000 + 3 * 360000);
  set(loc::flags, 0x1F0);
  // Mirrored graphic 1, not turned: x - 7 .. x + 2.
  EXPECT_EQ(out_at(98, 60), 0);
  EXPECT_EQ(out_at(97, 60), 1);
  EXPECT_EQ(mem[pid + loc::flags], 0xF1);               // bits 1..7 kept, bit 0 for the mirror
  EXPECT_EQ(mem[pid + loc::angle], 90000 + 3 * 360000);  // normalised only in passing
  EXPECT_EQ(mem[pid + loc::graphic], 1);                 // the cell is not written

  // Sector 0 (graphic 2, 5 x 5, centre 2): x - 2 .. x + 2.
  set(loc::angle, -1000);
  EXPECT_EQ(out_at(98, 60), 0);
  EXPECT_EQ(out_at(97, 60), 1);
  EXPECT_EQ(mem[pid + loc::flags], 0xF0);
}

TEST_F(OutRegion, AnUnusableAngleTableMeansOutsideWithoutError) {
  for (int32_t n : {0, 257, -3}) {
    mem[5000] = n;
    set(loc::angle_graphics, 5000);
    set(loc::flags, 0x1F1);
    EXPECT_EQ(out_at(120, 60), 1) << n;
    EXPECT_EQ(mem[pid + loc::flags], 0x1F1) << n;
  }
  // A table that would run past the end of the memory image.
  mem[MEM_CELLS - 2] = 4;
  set(loc::angle_graphics, MEM_CELLS - 2);
  EXPECT_EQ(out_at(120, 60), 1);
  set(loc::angle_graphics, INT_MAX);
  EXPECT_EQ(out_at(120, 60), 1);
}

struct NumberedCase {
  const char* what;
  int cell;
  int32_t value;
  int32_t region_number;
  int error;
};

TEST_F(OutRegion, NumberedErrors) {
  const NumberedCase cases[] = {
      {"mode 7 process", loc::coord_type, 2, 1, 137},
      {"mode 7 before the region number", loc::coord_type, 2, 32, 137},
      {"region 32", loc::graphic, 1, 32, 108},
      {"region -1", loc::graphic, 1, -1, 108},
      {"file 64", loc::file, 64, 1, 109},
      {"file -1", loc::file, -1, 1, 109},
      {"graphic 0", loc::graphic, 0, 1, 110},
      {"graphic 2000", loc::graphic, 2000, 1, 110},
      {"file never loaded", loc::file, 3, 1, 111},
      {"missing graphic", loc::graphic, 7, 1, 121},
  };
  for (const NumberedCase& c : cases) {
    SetUp();
    set(c.cell, c.value);
    set(loc::x, 120);
    set(loc::y, 60);
    Call r = out(c.region_number);
    EXPECT_TRUE(r.exited) << c.what;
    EXPECT_EQ(r.out, numbered(c.error)) << c.what;
    EXPECT_EQ(r.result, 1) << c.what;
  }
}

TEST_F(OutRegion, CodeLimitOfAFileIsCheckedBeforeItsPresence) {
  set(loc::file, 3);
  set(loc::graphic, 1000);
  Call r = out(1);
  EXPECT_EQ(r.out, numbered(110));
}

TEST_F(OutRegion, AFirstArgumentThatIsNoProcessIsRefused) {
  for (int32_t bad : {0, -1, id_start + 1, MEM_CELLS - 1, INT_MAX, INT_MIN}) {
    Call r = call(OUT_REGION, ::out_region, {bad, 1});
    EXPECT_TRUE(r.exited) << bad;
    EXPECT_EQ(r.out, error_line("Se intent\xa2 acceder a un proceso inv\xa0lido.", "out_region")) << bad;
  }
}

TEST_F(OutRegion, ErrorsIgnoredWhileThePointerIsDrawnLeaveOutside) {
  set(loc::graphic, 7);
  set(loc::x, 120);
  set(loc::y, 60);
  Call r = call(-1, ::out_region, {pid, 1});
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.out, "error 121\n");
  EXPECT_EQ(r.result, 1);
}

// Two planes: plane 2 shows foreground (1000, 500) in a window at screen
// (100, 50) of 50 x 30; plane 5 shows (0, 0) at (0, 0), 20 x 20.
bool two_planes(int plane, PlaneView* v) {
  if (plane == 2) *v = {100, 50, 50, 30, 1000, 500};
  else if (plane == 5) *v = {0, 0, 20, 20, 0, 0};
  else return false;
  return true;
}

TEST_F(OutRegion, ScrollProcessesAreSeenThroughTheirPlanes) {
  set(loc::coord_type, 1);
  set(loc::plane_mask, 0);
  // Without any active plane a scroll process is outside.
  EXPECT_EQ(out_at(1020, 510), 1);

  plane_view = two_planes;
  region[1] = {0, 320, 0, 200};
  EXPECT_EQ(out_at(1020, 510), 0);  // on screen at (120, 60) through plane 2
  EXPECT_EQ(out_at(10, 10), 0);     // through plane 5
  EXPECT_EQ(out_at(500, 500), 1);   // in neither window

  // The region must meet the visible part: plane 2's window is 100..149.
  region[1] = {150, 320, 0, 200};
  EXPECT_EQ(out_at(1045, 510), 1);  // its right part is cut off by the window
  region[1] = {149, 320, 0, 200};
  EXPECT_EQ(out_at(1045, 510), 0);

  // Only the planes of its mask count.
  region[1] = {0, 320, 0, 200};
  set(loc::plane_mask, 1 << 5);
  EXPECT_EQ(out_at(1020, 510), 1);
  EXPECT_EQ(out_at(10, 10), 0);
  set(loc::plane_mask, 1 << 2);
  EXPECT_EQ(out_at(10, 10), 1);
}

TEST_F(OutRegion, OtherCoordinateKindsAreOutside) {
  for (int32_t kind : {3, -1}) {
    set(loc::coord_type, kind);
    EXPECT_EQ(out_at(120, 60), 1) << kind;
  }
}

// ---- boxes -----------------------------------------------------------------------------

struct ScaledCase {
  int x, y, w, h, cx, cy, size, flags;
  int x0, y0, x1, y1;
};

TEST(RegionBoxes, ScaledBox) {
  const ScaledCase cases[] = {
      {50, 50, 10, 4, 2, 1, 100, 0, 48, 49, 57, 52},
      {50, 50, 10, 4, 2, 1, 200, 0, 46, 48, 65, 55},
      {50, 50, 10, 4, 2, 1, 200, 1, 36, 48, 55, 55},  // mirrored: the lead is 10 - 1 - 2 = 7
      {50, 50, 10, 4, 2, 1, 200, 2, 46, 46, 65, 53},
      {50, 50, 10, 4, 2, 1, 50, 0, 49, 50, 53, 51},
      {50, 50, 10, 4, 2, 1, 0, 0, 50, 50, 50, 50},   // one pixel
      {50, 50, 1, 1, 0, 0, 50, 0, 50, 50, 50, 50},   // scaled to nothing
      {50, 50, 10, 4, 2, 1, -100, 0, 52, 51, 52, 51},
  };
  for (const ScaledCase& c : cases) {
    int x = c.x, y = c.y, w = c.w, h = c.h;
    sp_size_scaled(&x, &y, &w, &h, c.cx, c.cy, c.size, c.flags);
    EXPECT_EQ(x, c.x0) << c.size << " " << c.flags;
    EXPECT_EQ(y, c.y0) << c.size << " " << c.flags;
    EXPECT_EQ(w, c.x1) << c.size << " " << c.flags;
    EXPECT_EQ(h, c.y1) << c.size << " " << c.flags;
  }
}

TEST(RegionBoxes, AQuarterTurnSwapsWidthAndHeight) {
  int x = 100, y = 100, w = 20, h = 10;
  sp_size(&x, &y, &w, &h, 10, 5, 90000, 100, 0);
  EXPECT_NEAR(w - x + 1, 10, 1);
  EXPECT_NEAR(h - y + 1, 20, 1);
  EXPECT_NEAR((x + w) / 2, 100, 1);
  EXPECT_NEAR((y + h) / 2, 100, 1);
  // Counter-clockwise on screen: the top edge P0-P1 is now the left edge,
  // P0 at its bottom.
  EXPECT_NEAR(p[0].x, 95, 1);
  EXPECT_NEAR(p[1].x, 95, 1);
  EXPECT_NEAR(p[0].y, 110, 1);
  EXPECT_NEAR(p[1].y, 91, 1);
  EXPECT_NEAR(p[2].x, 104, 1);
  EXPECT_NEAR(p[2].y, 91, 1);
  EXPECT_NEAR(p[3].x, 104, 1);
  EXPECT_NEAR(p[3].y, 110, 1);
}

TEST(RegionBoxes, NoTurnGivesTheNaturalBoxAndDoubleSizeDoublesIt) {
  int x = 100, y = 100, w = 20, h = 10;
  sp_size(&x, &y, &w, &h, 0, 0, 0, 100, 0);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 100);
  EXPECT_NEAR(w, 119, 1);
  EXPECT_NEAR(h, 109, 1);
  EXPECT_EQ(p[0].x, 100);  // the pivot itself
  EXPECT_EQ(p[0].y, 100);
  EXPECT_EQ(p[1].x, 119);  // straight along the top edge: exact
  EXPECT_EQ(p[1].y, 100);
  EXPECT_EQ(p[3].x, 100);
  EXPECT_EQ(p[3].y, 109);

  x = 100, y = 100, w = 20, h = 10;
  sp_size(&x, &y, &w, &h, 0, 0, 0, 200, 0);
  EXPECT_EQ(p[1].x, 138);
  EXPECT_EQ(p[3].y, 118);
}

TEST(RegionBoxes, MirroringReflectsTheCornersAboutThePoint) {
  const int angle = 30000;
  int x = 100, y = 80, w = 20, h = 10;
  sp_size(&x, &y, &w, &h, 4, 3, angle, 150, 0);
  std::array<Corner, 4> plain;
  std::copy(p.begin(), p.begin() + 4, plain.begin());
  for (int flags : {1, 2, 3}) {
    x = 100, y = 80, w = 20, h = 10;
    sp_size(&x, &y, &w, &h, 4, 3, angle, 150, flags);
    for (int i = 0; i < 4; i++) {
      EXPECT_EQ(p[i].x, (flags & 1) ? 200 - plain[i].x : plain[i].x) << flags << " " << i;
      EXPECT_EQ(p[i].y, (flags & 2) ? 160 - plain[i].y : plain[i].y) << flags << " " << i;
    }
  }
}

TEST(RegionBoxes, AllCornersOnThePointAtSizeZero) {
  int x = 7, y = 9, w = 20, h = 10;
  sp_size(&x, &y, &w, &h, 4, 3, 45000, 0, 0);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 9);
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 9);
}

TEST(RegionBoxes, ExtremeInputsStayOrdered) {
  struct Extreme {
    int x, y, w, h, cx, cy, angle, size;
  };
  const Extreme cases[] = {
      {INT_MAX, INT_MIN, 32767, 32767, 0, 0, INT_MAX, INT_MAX},
      {0, 0, 100000, 1, 65535, 65535, INT_MIN, 3000000},
      {INT_MIN, INT_MAX, 1, 100000, 0, 0, 359999, -INT_MAX},
  };
  for (const Extreme& c : cases) {
    int x = c.x, y = c.y, w = c.w, h = c.h;
    sp_size(&x, &y, &w, &h, c.cx, c.cy, c.angle, c.size, 0);
    EXPECT_LE(x, w);
    EXPECT_LE(y, h);
    x = c.x, y = c.y, w = c.w, h = c.h;
    sp_size_scaled(&x, &y, &w, &h, c.cx, c.cy, c.size, 3);
    EXPECT_LE(x, w);
    EXPECT_LE(y, h);
  }
}

}  // namespace
