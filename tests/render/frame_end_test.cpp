// frame_end_test.cpp - processes drawn by the real run-time: depth order
// with its tie rule, and the background restore of each restore_type, seen
// in the frame dumps.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace fs = std::filesystem;

namespace {

void put32(std::vector<uint8_t>& b, int64_t v) {
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

// An FPG whose graphic n (1..3) is a solid 8 x 8 square of colour 10 * n;
// colour c of the palette is (c % 64, c % 64, c % 64) so nothing blends.
void write_squares(const std::string& path) {
  std::vector<uint8_t> b = {'f', 'p', 'g', 0x1A, 0x0D, 0x0A, 0x00, 1};
  for (int i = 0; i < 768; i++) b.push_back(uint8_t((i / 3) % 64));
  b.insert(b.end(), 576, 0);
  for (int code = 1; code <= 3; code++) {
    put32(b, code);
    put32(b, 64 + 64);
    std::string name = "square";
    name.resize(44, ' ');
    b.insert(b.end(), name.begin(), name.end());
    put32(b, 8);
    put32(b, 8);
    put32(b, 0);
    b.insert(b.end(), 64, uint8_t(10 * code));
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// The start of a game that loads the squares into the global `fl`; the
// main process goes on after it.
const std::string SQUARES_MAIN = R"(
.template size = 100
text f "sq.fpg"
global fl = 0
process main()
  PUSH fl
  PUSH f
  BUILTIN load_fpg
  ASSIGN
  POP)";

struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  uint8_t at(int x, int y) const { return px[size_t(y) * w + x]; }
};

Picture read_dump(const std::string& path) {
  Picture p;
  SDL_Surface* s = SDL_LoadBMP(path.c_str());
  EXPECT_NE(s, nullptr) << path;
  if (!s) return p;
  EXPECT_EQ(s->format->BitsPerPixel, 8);
  p.w = s->w;
  p.h = s->h;
  for (int y = 0; y < s->h; y++)
    for (int x = 0; x < s->w; x++) p.px.push_back(static_cast<uint8_t*>(s->pixels)[y * s->pitch + x]);
  SDL_FreeSurface(s);
  return p;
}

std::string dump(const std::string& dir, int frame) {
  char name[32];
  std::snprintf(name, sizeof name, "/frames/frame%05d.bmp", frame);
  return dir + name;
}

int count(const Picture& p, uint8_t colour) {
  int n = 0;
  for (uint8_t c : p.px) n += c == colour;
  return n;
}

// The squares are drawn in the order the frame end picks them: a over b
// shows which one came later.
TEST(FrameEnd, DepthOrderAndTies) {
  std::string dir = temp_dir("depth");
  write_squares(dir + "/sq.fpg");
  // Three squares on the same spot: graphic 1 at z 5, graphic 2 at z 0,
  // graphic 3 at z 0 created later (higher block). Drawn: 1 (deepest), then
  // 2, then 3 (equal depth: lower block first), so 3 is on top.
  write_program(SQUARES_MAIN + R"(
  PUSH 1
  PUSH 5
  SPAWN sq
  POP
  PUSH 2
  PUSH 0
  SPAWN sq
  POP
  PUSH 3
  PUSH 0
  SPAWN sq
  POP
  PUSH 1
  PUSH 4
  SPAWN sq
  POP
loop:
  FRAME
  JUMP loop
process sq(graphic, z)
  PUSH file
  ADDID
  PUSH fl
  LOAD
  ASSIGN
  POP
  PUSH x
  ADDID
  PUSH 100
  ASSIGN
  POP
  PUSH y
  ADDID
  PUSH 100
  ASSIGN
  POP
wait:
  FRAME
  JUMP wait
)",
                dir + "/game.prg");
  ProcessRun run = run_zot({ZOT32RUN_PATH, "game.prg"}, dir, {"ZOT_MAX_FRAMES=12", "ZOT_FRAME_DUMP=frames"});
  ASSERT_EQ(run.status, 0) << run.out;
  Picture p = read_dump(dump(dir, 12));
  ASSERT_EQ(p.w, 320);
  // The fourth square (graphic 1 at z 4) lies under the two at z 0.
  EXPECT_EQ(count(p, 30), 64);
  EXPECT_EQ(count(p, 10), 0);
  EXPECT_EQ(count(p, 20), 0);
}

// Size, angle and region reach the drawing: a square at 200 % covers four
// times its pixels, a turned square is drawn by the rotated drawer (whose
// edge rules leave out the far row and column), and a region that ends
// inside a square cuts it.
TEST(FrameEnd, SizeAngleAndRegion) {
  std::string dir = temp_dir("transform");
  write_squares(dir + "/sq.fpg");
  write_program(SQUARES_MAIN + R"(
  PUSH 1
  PUSH 0
  PUSH 0
  PUSH 250
  PUSH 200
  BUILTIN define_region
  POP
  PUSH 1
  PUSH 50
  PUSH 200
  PUSH 0
  PUSH 0
  SPAWN sq
  POP
  PUSH 2
  PUSH 150
  PUSH 100
  PUSH 90000
  PUSH 0
  SPAWN sq
  POP
  PUSH 3
  PUSH 250
  PUSH 100
  PUSH 0
  PUSH 1
  SPAWN sq
  POP
loop:
  FRAME
  JUMP loop
process sq(graphic, x, size, angle, region)
  PUSH file
  ADDID
  PUSH fl
  LOAD
  ASSIGN
  POP
  PUSH y
  ADDID
  PUSH 50
  ASSIGN
  POP
wait:
  FRAME
  JUMP wait
)",
                dir + "/game.prg");
  ProcessRun run = run_zot({ZOT32RUN_PATH, "game.prg"}, dir, {"ZOT_MAX_FRAMES=3", "ZOT_FRAME_DUMP=frames"});
  ASSERT_EQ(run.status, 0) << run.out;
  Picture p = read_dump(dump(dir, 3));
  ASSERT_EQ(p.w, 320);
  EXPECT_EQ(count(p, 10), 4 * 64);
  EXPECT_GE(count(p, 20), 6 * 7);
  EXPECT_LE(count(p, 20), 64);
  EXPECT_GT(count(p, 30), 0);
  EXPECT_LT(count(p, 30), 64);
  for (int y = 0; y < p.h; y++)
    for (int x = 250; x < p.w; x++) EXPECT_NE(p.at(x, y), 30) << x << "," << y;
}

// The mouse pointer is drawn at its depth: at -512 over a process at the
// same place, clamped into the screen when the mouse moves past its edge.
TEST(FrameEnd, MousePointerOnTopAndClamped) {
  std::string dir = temp_dir("mouse");
  write_squares(dir + "/sq.fpg");
  {
    std::ofstream script(dir + "/input.txt");
    script << "# the pointer leaves the screen at the bottom right\n5 motion 1000 1000\n";
  }
  write_program(R"(
.template size = 100
text f "sq.fpg"
process main()
  PUSH file
  ADDID
  PUSH f
  BUILTIN load_fpg
  ASSIGN
  POP
  PUSH mouse+3
  PUSH file
  ADDID
  LOAD
  ASSIGN
  POP
  PUSH mouse+4
  PUSH 1
  ASSIGN
  POP
  PUSH graphic
  ADDID
  PUSH 2
  ASSIGN
  POP
  PUSH x
  ADDID
  PUSH 160
  ASSIGN
  POP
  PUSH y
  ADDID
  PUSH 100
  ASSIGN
  POP
loop:
  FRAME
  JUMP loop
)",
                dir + "/game.prg");
  ProcessRun run = run_zot({ZOT32RUN_PATH, "game.prg"}, dir,
                           {"ZOT_MAX_FRAMES=8", "ZOT_FRAME_DUMP=frames", "ZOT_INPUT=input.txt"});
  ASSERT_EQ(run.status, 0) << run.out;
  // Frame 3: the pointer starts at the screen's centre, over the square.
  Picture p = read_dump(dump(dir, 3));
  ASSERT_EQ(p.w, 320);
  EXPECT_EQ(count(p, 10), 64);
  EXPECT_EQ(count(p, 20), 0);
  EXPECT_EQ(p.at(160, 100), 10);
  // Frame 8: the pointer sits clamped at the last pixel, cut by the edges;
  // the square shows whole again.
  p = read_dump(dump(dir, 8));
  EXPECT_EQ(p.at(319, 199), 10);
  EXPECT_GT(count(p, 10), 0);
  EXPECT_LT(count(p, 10), 64);
  EXPECT_EQ(count(p, 20), 64);
}

struct RestoreCase {
  int restore_type;
  bool trail;  // old positions stay on screen
};
class FrameRestore : public testing::TestWithParam<RestoreCase> {};

// A square moves 10 pixels a frame over a black background.
TEST_P(FrameRestore, MovingSprite) {
  std::string dir = temp_dir("restore");
  write_squares(dir + "/sq.fpg");
  write_program(R"(
.template size = 100
text f "sq.fpg"
process main()
  PUSH restore_type
  PUSH )" + std::to_string(GetParam().restore_type) +
                    R"(
  ASSIGN
  POP
  PUSH file
  ADDID
  PUSH f
  BUILTIN load_fpg
  ASSIGN
  POP
  PUSH graphic
  ADDID
  PUSH 2
  ASSIGN
  POP
  PUSH y
  ADDID
  PUSH 50
  ASSIGN
  POP
loop:
  PUSH x
  ADDID
  PUSH 10
  ADDASG
  POP
  FRAME
  JUMP loop
)",
                dir + "/game.prg");
  ProcessRun run = run_zot({ZOT32RUN_PATH, "game.prg"}, dir, {"ZOT_MAX_FRAMES=20", "ZOT_FRAME_DUMP=frames"});
  ASSERT_EQ(run.status, 0) << run.out;
  Picture p = read_dump(dump(dir, 20));
  ASSERT_EQ(p.w, 320);
  if (GetParam().trail)
    EXPECT_GT(count(p, 20), 64 * 5);
  else
    EXPECT_EQ(count(p, 20), 64);
}
INSTANTIATE_TEST_SUITE_P(Table, FrameRestore,
                         testing::Values(RestoreCase{0, false}, RestoreCase{1, false}, RestoreCase{2, true},
                                         RestoreCase{-1, true}));

}  // namespace
