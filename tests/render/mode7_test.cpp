// mode7_test.cpp - the mode-7 planes: floors seen from several camera poses
// against an independent projection of the map, the floor's row rules
// (ceiling, eye height 0, horizon), tiles, the camera angle written back,
// and the billboards' depth order, cuts and angle graphics; one game draws
// a plane through the frame end.
#include "render/mode7.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/memory_image.h"
#include "core/process.h"
#include "graphics/graphics.h"
#include "graphics/screen.h"
#include "math/sincos.h"
#include "graphics/palette.h"
#include "render/regions.h"
#include "render/scroll.h"
#include "tests/support/builtin_call.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

namespace {

constexpr int START_MODE7 = 54, STOP_MODE7 = 55;
constexpr int MAP = 256, BLOCK = 8;

uint8_t map_colour(int x, int y) { return uint8_t(1 + ((x / BLOCK) * 7 + (y / BLOCK) * 3) % 50); }
uint8_t tile_colour(int x, int y) { return uint8_t(100 + ((x / 4) + (y / 4) * 4) % 16); }

std::vector<FpgGraphic> floor_graphics() {
  FpgGraphic map{1, MAP, MAP, {}, {}}, tile{2, 16, 16, {}, {}}, odd{3, 64, 48, {}, {}};
  for (int y = 0; y < MAP; y++)
    for (int x = 0; x < MAP; x++) map.pixels.push_back(map_colour(x, y));
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) tile.pixels.push_back(tile_colour(x, y));
  odd.pixels.assign(64 * 48, 77);
  // Billboards: 4 x 6 of one colour each; code 10 + k has colour 200 + k.
  std::vector<FpgGraphic> out = {map, tile, odd};
  for (int k = 0; k < 8; k++) out.push_back({10 + k, 4, 6, {}, std::vector<uint8_t>(24, uint8_t(200 + k))});
  return out;
}

class Mode7 : public testing::Test {
 protected:
  int file = 0, cam = 0;
  int32_t* rec = nullptr;
  void SetUp() override {
    ASSERT_TRUE(load_in_process("process main()\n  FRAME\n  RETURN\n"));
    file = install_fpg(fpg_bytes(floor_graphics()));
    cam = new_block();
    mem[cam] = cam;
    mem[cam + loc::status] = ST_ALIVE;
    region[1] = {10, 170, 20, 120};  // a 160 x 100 window
    rec = m7_record(0);
    start(1, 2, 30);
    rec[m7rec::camera] = cam;
    rec[m7rec::outside_color] = 250;
  }
  void TearDown() override { mode7_reset(); }
  void start(int map, int tile, int horizon) {
    Call r = call(START_MODE7, start_mode7, {0, file, map, tile, 1, horizon});
    ASSERT_FALSE(r.exited) << r.out;
  }
  void pose(int x, int y, int angle) {
    mem[cam + loc::x] = x;
    mem[cam + loc::y] = y;
    mem[cam + loc::angle] = angle;
  }
  void draw() {
    std::memset(copia, 0xEE, size_t(vga_an) * vga_al);
    pinta_m7(0);
  }
  uint8_t at(int x, int y) const { return copia[size_t(y) * vga_an + x]; }
};

// Where window pixel (col, r) lands on the map, worked out in doubles: the
// eye eye_distance behind the camera (true sine and cosine), the row's depth
// zr, the centre column F pixels ahead along the table's direction, each
// column zr to the side.
struct MapPoint {
  double x, y;
};
MapPoint project(const int32_t* rec, int W, int r, int col, int32_t cx, int32_t cy, int angle) {
  const double a = double(float(double(float(angle)) / 57295.77951));
  const int index = int(int64_t(angle) * 4096 / 360000);
  const double s = seno[index] / 16777216.0, c = coseno[index] / 16777216.0;
  const double D = rec[m7rec::eye_distance];
  const double ex = cx - std::cos(a) * D, ey = cy + std::sin(a) * D;
  const int64_t k = int64_t(rec[m7rec::horizon]) - r - 1;
  const double zr = double(-int64_t(rec[m7rec::eye_height]) * 16384 / k) / 65536.0;
  const double F = double(rec[m7rec::focus] * W / 320);
  const double side = double(col - W / 2);
  return {ex + (F * c + side * s) * zr, ey + (-F * s + side * c) * zr};
}

TEST_F(Mode7, TheFloorIsTheMapSeenFromTheCamera) {
  struct Pose {
    int x, y, angle;
  } poses[] = {{128, 128, 0}, {40, 200, 90000}, {128, 60, 45000}, {200, 30, 200000}, {-50, 128, 0}};
  const int W = 160, H = 100;
  for (const Pose& ps : poses) {
    SCOPED_TRACE(testing::Message() << ps.x << "," << ps.y << " at " << ps.angle);
    pose(ps.x, ps.y, ps.angle);
    draw();
    int checked = 0;
    for (int r = 0; r < H; r++) {
      if (int64_t(rec[m7rec::horizon]) - r - 1 >= 0) {
        for (int col = 0; col < W; col++) ASSERT_EQ(at(10 + col, 20 + r), 0xEE) << "above the horizon, row " << r;
        continue;
      }
      for (int col = 0; col < W; col++) {
        // Only pixels well inside a block of the map or the tile are
        // compared: the fixed-point steps may round across an edge.
        const MapPoint m = project(rec, W, r, col, ps.x, ps.y, ps.angle);
        const double fx = m.x / 4 - std::floor(m.x / 4), fy = m.y / 4 - std::floor(m.y / 4);
        if (fx < 0.1 || fx > 0.9 || fy < 0.1 || fy > 0.9) continue;
        const int ix = int(std::floor(m.x)), iy = int(std::floor(m.y));
        uint8_t want;
        if (ix >= 0 && ix < MAP && iy >= 0 && iy < MAP)
          want = map_colour(ix, iy);
        else
          want = tile_colour(((ix % 16) + 16) % 16, ((iy % 16) + 16) % 16);
        ASSERT_EQ(at(10 + col, 20 + r), want) << "row " << r << " column " << col << " map " << m.x << "," << m.y;
        checked++;
      }
    }
    EXPECT_GT(checked, 2000);
  }
}

TEST_F(Mode7, RowRulesOfFloorCeilingAndHorizon) {
  pose(128, 128, 0);
  auto drawn_rows = [&] {
    std::vector<int> rows;
    draw();
    for (int r = 0; r < 100; r++)
      if (at(90, 20 + r) != 0xEE) rows.push_back(r);
    return rows;
  };
  rec[m7rec::horizon] = 30;
  rec[m7rec::eye_height] = 32;
  std::vector<int> floor = drawn_rows();
  ASSERT_FALSE(floor.empty());
  EXPECT_EQ(floor.front(), 30);
  EXPECT_EQ(floor.back(), 99);
  rec[m7rec::eye_height] = -32;  // a ceiling: the rows above horizon - 1
  std::vector<int> ceiling = drawn_rows();
  ASSERT_FALSE(ceiling.empty());
  EXPECT_EQ(ceiling.front(), 0);
  EXPECT_EQ(ceiling.back(), 28);
  rec[m7rec::eye_height] = 0;
  EXPECT_TRUE(drawn_rows().empty());
  rec[m7rec::eye_height] = 32;
  rec[m7rec::horizon] = 100;  // the window's height
  EXPECT_TRUE(drawn_rows().empty());
}

TEST_F(Mode7, ATileMustBeAPowerOfTwoEachWay) {
  pose(-2000, 128, 0);  // the whole floor beyond the map
  start(1, 3, 30);      // 64 x 48: no tile
  EXPECT_EQ(im7[0].tile_pixels, nullptr);
  draw();
  EXPECT_EQ(at(90, 119), 250);
  start(0, 2, 30);  // the second graphic alone is the map, without a tile
  EXPECT_EQ(im7[0].map_width, 16);
  EXPECT_EQ(im7[0].tile_pixels, nullptr);
}

TEST_F(Mode7, TheCameraAngleIsWrittenBackInOneTurn) {
  for (auto [in, out] : {std::pair{-90000, 270000}, {360000, 360000}, {720001, 1}, {-360000, 0}, {INT32_MIN, 0}}) {
    mem[cam + loc::angle] = in;
    draw();
    if (in == INT32_MIN)
      EXPECT_GE(mem[cam + loc::angle], 0);
    else
      EXPECT_EQ(mem[cam + loc::angle], out) << in;
  }
}

TEST_F(Mode7, ACameraThatIsNoProcessDrawsNothing) {
  for (int32_t bad : {0, -1, id_end + 100, INT32_MAX, MEM_CELLS - 3}) {
    rec[m7rec::camera] = bad;
    draw();
    EXPECT_EQ(at(90, 119), 0xEE) << bad;
  }
}

TEST_F(Mode7, RefusalsNameTheirFault) {
  struct Case {
    std::vector<int32_t> args;
    const char* message;
  } cases[] = {
      {{10, -1, 1, 0, 1, 0}, msg::bad_mode7},       {{0, -1, 1, 0, 40, 0}, msg::bad_region},
      {{0, 64, 1, 0, 1, 0}, msg::bad_file_code},    {{0, -1, 1, 2000, 1, 0}, msg::bad_graphic_code},
      {{0, -1, 0, 99, 1, 0}, msg::mode7_needs_graphic},
  };
  for (Case c : cases) {
    if (c.args[1] == -1) c.args[1] = file;
    Call r = call(START_MODE7, start_mode7, c.args);
    EXPECT_TRUE(ends_with(r.out, error_line(c.message, "start_mode7"))) << r.out;
  }
  Call r = call(STOP_MODE7, stop_mode7, {-3});
  EXPECT_TRUE(ends_with(r.out, error_line(msg::bad_mode7, "stop_mode7"))) << r.out;
}

// ---- billboards -----------------------------------------------------------------------------

class Billboards : public Mode7 {
 protected:
  int add(int x, int y, int graphic, int z = 0) {
    int p = new_block();
    mem[p] = p;
    int32_t* b = mem + p;
    b[loc::status] = ST_ALIVE;
    b[loc::coord_type] = 2;
    b[loc::file] = file;
    b[loc::graphic] = graphic;
    b[loc::size] = 600;  // about 4 x 6 pixels at the depths used here
    b[loc::x] = x;
    b[loc::y] = y;
    b[loc::z] = z;
    return p;
  }
  int count(uint8_t colour) const {
    int n = 0;
    for (int i = 0; i < vga_an * vga_al; i++) n += copia[i] == colour;
    return n;
  }
};

TEST_F(Billboards, FartherFirstAndEqualDepthsByZ) {
  pose(0, 128, 0);
  const int near = add(120, 128, 10), far = add(200, 128, 11);
  const int low = add(160, 120, 12, 1), high = add(160, 120, 13, 5);
  draw();
  EXPECT_GT(mem[far + loc::m7_distance], mem[low + loc::m7_distance]);
  EXPECT_GT(mem[low + loc::m7_distance], mem[near + loc::m7_distance]);
  EXPECT_EQ(mem[low + loc::m7_distance], mem[high + loc::m7_distance]);
  EXPECT_GT(count(200), 0);
  // Same depth: the greater z is drawn first, so the lower z covers it.
  EXPECT_GT(count(202), 0);
  EXPECT_EQ(count(203), 0);
}

TEST_F(Billboards, TheEyeAndTheFarLimitCutProcesses) {
  pose(100, 128, 0);
  rec[m7rec::eye_distance] = 64;  // the eye at x 36
  const int at_eye = add(36, 128, 10);
  const int beyond = add(36 + 2801, 128, 11);
  const int within = add(36 + 2799, 128, 12);
  const int behind = add(0, 128, 13);
  draw();
  EXPECT_EQ(mem[at_eye + loc::m7_distance], 0);
  EXPECT_EQ(mem[beyond + loc::m7_distance], 0);
  EXPECT_GT(mem[within + loc::m7_distance], 44000);
  EXPECT_LT(mem[behind + loc::m7_distance], 0);
  EXPECT_EQ(count(210), 0);
  EXPECT_EQ(count(213), 0);
}

TEST_F(Billboards, CoordinatesAtThe32BitLimitsAreSafe) {
  pose(INT32_MAX, INT32_MIN, 45000);
  rec[m7rec::eye_distance] = INT32_MAX;
  rec[m7rec::focus] = INT32_MAX;
  rec[m7rec::eye_height] = INT32_MIN;
  for (int v : {INT32_MAX, INT32_MIN, 0}) {
    const int p = add(v, int(0u - uint32_t(v)), 10);
    mem[p + loc::floor_height] = INT32_MAX;
    mem[p + loc::size] = INT32_MAX;
  }
  // Under the sanitizers: no overflow, nothing read or written outside.
  draw();
  rec[m7rec::horizon] = INT32_MIN;
  draw();
  EXPECT_EQ(mem[cam + loc::angle], 45000);
}

TEST_F(Billboards, EightAngleGraphicsFollowTheView) {
  // The table: 8 entries, codes 10..17.
  const int table = MEM_CELLS - 20;
  mem[table] = 8;
  for (int k = 0; k < 8; k++) mem[table + 1 + k] = 10 + k;
  pose(0, 128, 30000);
  const int p = add(150, 60, 10);
  mem[p + loc::angle_graphics] = table;
  mem[p + loc::angle] = 30000;  // as the camera
  draw();
  EXPECT_EQ(mem[p + loc::graphic], 12);
  mem[p + loc::angle] = 30000 + 180000;
  draw();
  EXPECT_EQ(mem[p + loc::graphic], 16);
  EXPECT_EQ(mem[p + loc::angle], 210000);  // the angle is left alone
  mem[table] = 300;                         // not a table: nothing drawn
  draw();
  EXPECT_EQ(count(216), 0);
}

TEST_F(Billboards, EyeHeightZeroStillDrawsTheProcesses) {
  pose(0, 128, 0);
  rec[m7rec::eye_height] = 0;
  add(150, 128, 14);
  rec[m7rec::eye_height] = 0;
  draw();
  EXPECT_EQ(at(90, 119), 0xEE);  // no floor
  // Foot row E = (0 - (d - G) * 0 / d) / 4 = 0: on the horizon; the scale
  // T - E = (1000 - (d - G) * 1000 / d) / 4 is still positive.
  EXPECT_GT(count(204), 0);
}

// ---- through the frame end ------------------------------------------------------------------

TEST(Mode7Game, APlaneIsDrawnAsAnItemOfTheFrame) {
  std::string dir = temp_dir("mode7_game");
  write_bytes(dir + "/floor.fpg", fpg_bytes(floor_graphics()));
  write_program(R"(
.template size = 100
text f "floor.fpg"
global fl = 0
process main()
  PUSH fl
  PUSH f
  BUILTIN load_fpg
  ASSIGN
  POP
  PUSH 1
  PUSH 10
  PUSH 20
  PUSH 160
  PUSH 100
  BUILTIN define_region
  POP
  PUSH 0
  PUSH fl
  LOAD
  PUSH 1
  PUSH 2
  PUSH 1
  PUSH 30
  BUILTIN start_mode7
  POP
  PUSH m7+1
  PUSHID
  ASSIGN
  POP
  PUSH x
  ADDID
  PUSH 128
  ASSIGN
  POP
  PUSH y
  ADDID
  PUSH 128
  ASSIGN
  POP
loop:
  PUSH angle
  ADDID
  PUSH 10000
  ADDASG
  POP
  FRAME
  JUMP loop
)",
                dir + "/game.prg");
  ProcessRun run = run_zot({ZOT32RUN_PATH, "game.prg"}, dir, {"ZOT_MAX_FRAMES=3", "ZOT_FRAME_DUMP=frames"});
  ASSERT_EQ(run.status, 0) << run.out;
  for (int k = 1; k <= 3; k++) {
    IndexedPicture pic = read_bmp8(frame_dump_path(dir, k));
    ASSERT_EQ(pic.w, 320);
    // Above the window and above the horizon: the background; below it the
    // floor, whose centre column looks along the camera, turned 10 degrees
    // a frame, onto the map's blocks.
    EXPECT_EQ(pic.at(90, 10), 0);
    EXPECT_EQ(pic.at(90, 20 + 29), 0);
    int floor = 0;
    for (int y = 20 + 30; y < 120; y++)
      for (int x = 10; x < 170; x++) floor += pic.at(x, y) >= 1 && pic.at(x, y) <= 50;
    EXPECT_GT(floor, 160 * 70 / 2) << "frame " << k;
    EXPECT_EQ(pic.at(5, 100), 0);  // beside the window
  }
}

}  // namespace

namespace {

// A change of screen mode stops every plane, scroll and mode 7.
TEST_F(Mode7, SetModeStopsEveryPlane) {
  region[2] = {0, 100, 0, 100};
  ASSERT_FALSE(call(BI_start_scroll, start_scroll, {3, file, 1, 0, 2, 0}).exited);
  ASSERT_TRUE(mode7_active(0));
  ASSERT_NE(iscroll[3].planes, 0);
  Call r = call(BI_set_mode, set_mode, {320200});  // the same size: still a change of mode
  ASSERT_FALSE(r.exited) << r.out;
  EXPECT_FALSE(mode7_active(0));
  EXPECT_EQ(iscroll[3].planes, 0);
}

}  // namespace
