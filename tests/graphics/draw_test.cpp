// draw_test.cpp - painting for good: graphics put into the background and
// into other graphics, block copies between graphics, single pixels, the
// cleared background, and control points as stored and as they lie for
// the calling process; every refusal with its exact message, and nothing
// written outside the target.
#include "graphics/draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/memory_image.h"
#include "graphics/graphics.h"
#include "graphics/screen.h"
#include "render/regions.h"
#include "tests/support/builtin_call.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

namespace {

// ---- graphics in the store ---------------------------------------------------------

struct Grf {
  // The initialisers in load_test_graphics depend on this member order: code, size, pixels,
  // points, fill.
  int code, width, height;
  std::vector<uint8_t> pixels;  // empty: every pixel `fill`
  // Coordinates go in as unsigned 16-bit values, so -3 is entered as 0xFFFD, which is 65533.
  std::vector<std::pair<int, int>> points = {};
  uint8_t fill = 0;
};

// An FPG with these graphics entered into the first free slot.
int load_graphics(const std::vector<Grf>& grfs) {
  std::vector<FpgGraphic> graphics;
  for (const Grf& gr : grfs) {
    std::vector<uint8_t> pixels = gr.pixels;
    // An empty list grows to width * height copies of `fill`; TARGET, for instance, becomes 48
    // bytes of colour 3.
    if (pixels.empty()) pixels.assign(size_t(gr.width) * size_t(gr.height), gr.fill);
    graphics.push_back({gr.code, gr.width, gr.height, gr.points, pixels});
  }
  // The result is the slot the file went into, which the caller has to check because the codes
  // below are used with file 0.
  return install_fpg(fpg_bytes(graphics));
}

// Graphic codes of file 0.
constexpr int SMALL = 1;   // 3 x 2, centre (1, 1): 1 2 0 / 4 5 6
constexpr int POINTS = 3;  // 12 x 12 with points (10, 10) and (-3, 5)
constexpr int TARGET = 4;  // 8 x 6, all colour 3
constexpr int BLOCK = 5;   // 4 x 3: 1 2 3 4 / 5 0 6 7 / 8 9 10 11
constexpr int REAL = 6;    // 21 x 11, centre (10, 5), points 10 right and 5 up
constexpr int NO_CENTRE = 7;  // 10 x 4, point 0 has x 0xFFFF, point 1 (9, 2)

// Pixel 0 is the one zero; the rest cycle through 1 to 7, so i = 6 gives 7 and i = 7 gives 1. A
// row of 12 is no multiple of 7, so neighbouring rows differ and a shifted copy shows.
uint8_t points_pixel(int i) { return i == 0 ? 0 : uint8_t(i % 7 + 1); }

std::vector<uint8_t> points_pixels() {
  std::vector<uint8_t> v(144);
  for (int i = 0; i < 144; i++) v[size_t(i)] = points_pixel(i);
  return v;
}

void load_test_graphics() {
  // ASSERT_EQ returns from this function only, so SetUp carries on, but the recorded fatal failure
  // keeps the test body from running.
  ASSERT_EQ(load_graphics({
                {SMALL, 3, 2, {1, 2, 0, 4, 5, 6}},
                {POINTS, 12, 12, points_pixels(), {{10, 10}, {0xFFFD, 5}}},
                {TARGET, 8, 6, {}, {}, 3},
                {BLOCK, 4, 3, {1, 2, 3, 4, 5, 0, 6, 7, 8, 9, 10, 11}},
                {REAL, 21, 11, {}, {{10, 5}, {20, 5}, {10, 0}}, 1},
                {NO_CENTRE, 10, 4, {}, {{0xFFFF, 0}, {9, 2}}, 1},
            }),
            0);
}

GraphicRecord* grf(int code) { return g[0].grf[code]; }

// ---- pictures ------------------------------------------------------------------------

using Rows = std::vector<std::string>;

// Values 10 to 35 become a to z and anything above becomes #. In a picture 44 and 255 therefore
// look alike, and a test that must tell them apart has to read the pixel itself.
char shade(uint8_t v) { return v < 10 ? char('0' + v) : v < 36 ? char('a' + v - 10) : '#'; }

// The w x h window at (x, y) of a buffer, one character per pixel.
Rows window(const uint8_t* buf, int stride, int x, int y, int w, int h) {
  // There is no bounds check: the caller must keep the window inside the buffer. `stride` is the
  // width of the whole buffer, not of the window.
  Rows rows;
  for (int r = y; r < y + h; r++) {
    std::string s;
    for (int c = x; c < x + w; c++) s += shade(buf[size_t(r) * size_t(stride) + size_t(c)]);
    rows.push_back(s);
  }
  return rows;
}

Rows picture(GraphicRecord* rec) { return window(graphic_pixels(rec), rec->width, 0, 0, rec->width, rec->height); }

// Used together with a window to show that nothing else changed: the window proves the expected
// pixels, the count proves there are no more. A pixel written with the value `v` itself goes
// unnoticed, so test graphics avoid colour 9 where the background is counted.
size_t count_not(const uint8_t* buf, size_t n, uint8_t v) { return size_t(std::count_if(buf, buf + n, [v](uint8_t c) { return c != v; })); }

size_t screen_pixels() { return size_t(vga_an) * size_t(vga_al); }

// ---- calling the built-ins -------------------------------------------------------------

enum : int {
  XPUT = BI_xput, PUT = BI_put, PUT_SCREEN = BI_put_screen, MAP_XPUT = BI_map_xput, MAP_PUT = BI_map_put,
  PUT_PIXEL = BI_put_pixel, GET_PIXEL = BI_get_pixel, MAP_PUT_PIXEL = BI_map_put_pixel,
  MAP_GET_PIXEL = BI_map_get_pixel, GET_POINT = BI_get_point, CLEAR_SCREEN = BI_clear_screen,
  MAP_BLOCK_COPY = BI_map_block_copy, GET_REAL_POINT = BI_get_real_point,
};

// Fixture for calling a built-in directly. The background copia2 starts as all 9 and the frame
// buffer copia as all 8, two different values, so a write to the wrong buffer stands out.
class DrawBuiltins : public testing::Test {
 protected:
  void SetUp() override {
    // The process is loaded first, and the regions and graphics are set up before the test files
    // are entered; the buffers are filled last, so the tests start from known pixels.
    ASSERT_TRUE(load_in_process("process main()\n  FRAME\n  RETURN\n"));
    init_regions();
    init_graphics();
    load_test_graphics();
    ASSERT_EQ(vga_an, 320);
    ASSERT_EQ(vga_al, 200);
    std::memset(copia2, 9, screen_pixels());
    std::memset(copia, 8, screen_pixels());
    // The pointer is kept so that TearDown can tell whether a built-in left copia pointing
    // elsewhere, for example at a target graphic.
    frame = copia;
  }
  // The frame buffer is never the target of these built-ins.
  void TearDown() override {
    // The pointer and both screen sizes must be back at their SetUp values after the test. Tests
    // that make many calls repeat these checks in their loops, to name the call that broke them.
    EXPECT_EQ(copia, frame);
    EXPECT_EQ(vga_an, 320);
    EXPECT_EQ(vga_al, 200);
    EXPECT_EQ(count_not(copia, screen_pixels(), 8), 0u);
  }
  // The literal 320 is sound because SetUp stops unless vga_an is 320. The coordinates are not
  // checked.
  uint8_t bg(int x, int y) const { return copia2[size_t(y) * 320 + size_t(x)]; }
  uint8_t* frame = nullptr;
};

// Ran without a word, leaving `result` in the first argument's cell.
void expect_ok(const Call& c, int32_t result) {
  // The stack pointer must be one above the base however many arguments were passed: the arguments
  // are gone and one result cell remains.
  EXPECT_FALSE(c.exited) << c.out;
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(c.result, result);
  EXPECT_EQ(c.sp, PILA_TURN_BASE + 1);
}

// Bounds are compared one by one. The order in an initialiser is x0, x1, y0, y1, and x1 is
// exclusive: with {0, 10, 0, 200} column 9 is drawn and column 10 is not.
bool same_region(const Region& a, const Region& b) {
  return a.x0 == b.x0 && a.x1 == b.x1 && a.y0 == b.y0 && a.y1 == b.y1;
}

// ---- into the background ---------------------------------------------------------------

TEST_F(DrawBuiltins, PutPlacesTheCentreAndSkipsColourZero) {
  // Centre (1, 1) at (10, 20) puts the top-left corner at (9, 19). The third pixel of the first
  // row is 0, so the background's 9 shows through and five pixels change, not six.
  Call c = call(PUT, _put, {0, SMALL, 10, 20});
  expect_ok(c, 0);
  EXPECT_EQ(window(copia2, 320, 8, 18, 5, 4), (Rows{"99999", "91299", "94569", "99999"}));
  EXPECT_EQ(count_not(copia2, screen_pixels(), 9), 5u);
}

TEST_F(DrawBuiltins, PutIsClippedToTheScreen) {
  call(PUT, _put, {0, SMALL, 0, 0});  // top-left corner at (-1, -1)
  EXPECT_EQ(window(copia2, 320, 0, 0, 3, 2), (Rows{"569", "999"}));
  call(PUT, _put, {0, SMALL, 320, 200});  // only its first pixel on screen
  EXPECT_EQ(bg(319, 199), 1);
  // Far outside on both axes. Subtracting the centre from INT_MIN gives a value that does not fit
  // in 32 bits, and still nothing may be drawn.
  call(PUT, _put, {0, SMALL, INT_MAX, INT_MIN});
  call(PUT, _put, {0, SMALL, -2, 100});
  // The three are 5 and 6 from the first call and 1 from the second; the last two calls add none,
  // the final one covering columns -3 to -1.
  EXPECT_EQ(count_not(copia2, screen_pixels(), 9), 3u);
}

TEST_F(DrawBuiltins, PutClipsToRegionZeroWhateverTheOthersSay) {
  // Columns 10 and 11 remain of the graphic's 9 to 11, so 1 and 4 are cut off. Region 1 would hide
  // everything if put looked at it.
  region[0] = {10, 12, 0, 200};
  region[1] = {0, 1, 0, 1};
  call(PUT, _put, {0, SMALL, 10, 20});
  EXPECT_EQ(window(copia2, 320, 9, 19, 3, 2), (Rows{"929", "956"}));
  EXPECT_EQ(count_not(copia2, screen_pixels(), 9), 3u);
}

TEST_F(DrawBuiltins, XputPassesMirrorSizeAndRegion) {
  // The last four arguments are angle, size, mirror flags and region. Flag 1 reverses each row,
  // and the centre column becomes 3 - 1 - 1 = 1, so the corner stays at (9, 19).
  Call c = call(XPUT, _xput, {0, SMALL, 10, 20, 0, 100, 1, -1});
  expect_ok(c, 0);
  EXPECT_EQ(window(copia2, 320, 9, 19, 3, 2), (Rows{"921", "654"}));

  std::memset(copia2, 9, screen_pixels());
  // Only column 9 of the graphic lies inside region 1, so 1 and 4 are drawn.
  region[1] = {0, 10, 0, 200};
  call(XPUT, _xput, {0, SMALL, 10, 20, 0, 100, 0, 1});
  EXPECT_EQ(window(copia2, 320, 9, 19, 3, 2), (Rows{"199", "499"}));
  EXPECT_EQ(count_not(copia2, screen_pixels(), 9), 2u);

  std::memset(copia2, 9, screen_pixels());
  // Region 1 is still narrow here, yet columns up to 13 are drawn, so -1 does not select it. Each
  // of the five coloured pixels becomes a 2 x 2 block, which gives the count of 20.
  call(XPUT, _xput, {0, SMALL, 10, 20, 0, 200, 0, -1});  // centre (1, 1) scaled to (2, 2)
  EXPECT_EQ(window(copia2, 320, 8, 18, 6, 4), (Rows{"112299", "112299", "445566", "445566"}));
  EXPECT_EQ(count_not(copia2, screen_pixels(), 9), 20u);
}

TEST_F(DrawBuiltins, PutScreenPutsTheTopLeftCornerAtTheOriginAndClearsTheRest) {
  // POINTS has (10, 10) as its point 0. Had that been placed at the origin, just the graphic's
  // last two rows and columns would be visible.
  Call c = call(PUT_SCREEN, put_screen, {0, POINTS});
  expect_ok(c, 0);
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 320; x++) {
      uint8_t want = x < 12 && y < 12 ? points_pixel(y * 12 + x) : 0;
      ASSERT_EQ(bg(x, y), want) << x << "," << y;
    }
}

TEST_F(DrawBuiltins, ClearScreenPushesZero) {
  // There are no arguments whose cell could take the result, so the stack must grow by one cell.
  Call c = call(CLEAR_SCREEN, clear_screen, {});
  EXPECT_FALSE(c.exited);
  EXPECT_EQ(c.sp, PILA_TURN_BASE + 1);
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(count_not(copia2, screen_pixels(), 0), 0u);
}

// ---- lookups and their messages -------------------------------------------------------

struct LookupCase {
  int32_t file, graphic;
  const char* message;
};

// Where two things are wrong the order of the checks matters: {5, 1000} has both a refused code
// and a file that is not loaded, and the code's message wins. {5, SMALL} has an acceptable code
// and so gets as far as the missing file.
const LookupCase lookups[] = {
    {64, SMALL, msg::bad_file_code},
    {-1, SMALL, msg::bad_file_code},
    {0, 0, msg::bad_graphic_code},
    {0, 2000, msg::bad_graphic_code},
    {5, 1000, msg::bad_graphic_code},
    {5, SMALL, msg::fpg_not_loaded},
    {0, 77, msg::no_such_graphic},
};

struct Builtin {
  int number;
  void (*handler)();
  // The name is expected in the error line, so it must be the built-in's name as a program writes
  // it.
  const char* name;
  // The arguments with the (file, graphic) pair under test.
  std::vector<int32_t> (*args)(int32_t file, int32_t graphic);
};

// Built-ins that take two graphics have two rows, one with the bad code as target and one as
// source. In the source rows file 0 gets the valid TARGET, so that the source alone fails; with
// other files both codes are the one under test.
const Builtin looked_up[] = {
    {PUT, _put, "put", [](int32_t f, int32_t c) { return std::vector<int32_t>{f, c, 10, 10}; }},
    {XPUT, _xput, "xput", [](int32_t f, int32_t c) { return std::vector<int32_t>{f, c, 10, 10, 0, 100, 0, 0}; }},
    {PUT_SCREEN, put_screen, "put_screen", [](int32_t f, int32_t c) { return std::vector<int32_t>{f, c}; }},
    {MAP_PUT, map_put, "map_put", [](int32_t f, int32_t c) { return std::vector<int32_t>{f, c, SMALL, 1, 1}; }},
    {MAP_PUT, map_put, "map_put",  // the source, looked up by the renderer
     [](int32_t f, int32_t c) { return std::vector<int32_t>{f, f == 0 ? TARGET : c, c, 1, 1}; }},
    {MAP_XPUT, map_xput, "map_xput",
     [](int32_t f, int32_t c) { return std::vector<int32_t>{f, c, SMALL, 1, 1, 0, 100, 0}; }},
    {MAP_BLOCK_COPY, map_block_copy, "map_block_copy",
     [](int32_t f, int32_t c) { return std::vector<int32_t>{f, c, 0, 0, BLOCK, 0, 0, 4, 3}; }},
    {MAP_BLOCK_COPY, map_block_copy, "map_block_copy",
     [](int32_t f, int32_t c) { return std::vector<int32_t>{f, f == 0 ? TARGET : c, 0, 0, c, 0, 0, 4, 3}; }},
    {MAP_PUT_PIXEL, map_put_pixel, "map_put_pixel",
     [](int32_t f, int32_t c) { return std::vector<int32_t>{f, c, 0, 0, 7}; }},
    {MAP_GET_PIXEL, map_get_pixel, "map_get_pixel",
     [](int32_t f, int32_t c) { return std::vector<int32_t>{f, c, 0, 0}; }},
    {GET_POINT, get_point, "get_point", [](int32_t f, int32_t c) { return std::vector<int32_t>{f, c, 0, 6000, 6001}; }},
};

TEST_F(DrawBuiltins, EveryLookupFailureEndsTheProgramWithItsMessage) {
  for (const Builtin& b : looked_up)
    for (const LookupCase& l : lookups) {
      Call c = call(b.number, b.handler, b.args(l.file, l.graphic));
      EXPECT_TRUE(c.exited) << b.name << " " << l.file << "," << l.graphic;
      EXPECT_EQ(c.out, error_line(l.message, b.name)) << b.name << " " << l.file << "," << l.graphic;
    }
  // Checked once after the loops, since nothing is reset between the calls and any stray write
  // would still be there.
  EXPECT_EQ(count_not(copia2, screen_pixels(), 9), 0u);
  EXPECT_EQ(picture(grf(TARGET)), Rows(6, "33333333"));
}

TEST_F(DrawBuiltins, AnIgnoredLookupFailureDrawsNothing) {
  for (const Builtin& b : looked_up) {
    // With -1 as the number the same failure must return quietly. Code 77 is in range but not in
    // file 0, so each built-in gets as far as finding no graphic.
    Call c = call(-1, b.handler, b.args(0, 77));
    EXPECT_FALSE(c.exited) << b.name;
    EXPECT_EQ(c.out, "") << b.name;
  }
  EXPECT_EQ(count_not(copia2, screen_pixels(), 9), 0u);  // put_screen did not clear either
  EXPECT_EQ(picture(grf(TARGET)), Rows(6, "33333333"));
}

// ---- into graphics ---------------------------------------------------------------------

TEST_F(DrawBuiltins, MapPutDrawsIntoTheTargetClippedToIt) {
  Call c = call(MAP_PUT, map_put, {0, TARGET, SMALL, 0, 0});
  expect_ok(c, 0);
  // The corner lands at (6, 4), which leaves two columns and two rows inside the 8 x 6 target. The
  // next call lies wholly inside, and its zero pixel leaves a 3 at column 5.
  call(MAP_PUT, map_put, {0, TARGET, SMALL, 7, 5});
  call(MAP_PUT, map_put, {0, TARGET, SMALL, 4, 2});
  call(MAP_PUT, map_put, {0, TARGET, SMALL, -100, 2});
  EXPECT_EQ(picture(grf(TARGET)), (Rows{
                                      "56333333",
                                      "33312333",
                                      "33345633",
                                      "33333333",
                                      "33333312",
                                      "33333345",
                                  }));
  EXPECT_EQ(count_not(copia2, screen_pixels(), 9), 0u);
}

TEST_F(DrawBuiltins, MapPutIgnoresTheRegions) {
  // An empty region 0 would suppress a put to the screen. The 3 ending the first expected row is
  // the target's own colour, seen through the zero pixel.
  region[0] = {0, 0, 0, 0};
  call(MAP_PUT, map_put, {0, TARGET, SMALL, 1, 1});
  EXPECT_EQ(window(graphic_pixels(grf(TARGET)), 8, 0, 0, 3, 2), (Rows{"123", "456"}));
}

TEST_F(DrawBuiltins, MapXputPassesMirrorAndSize) {
  // Both mirrors: the centre (1, 1) becomes (1, 0), the top-left corner (2, 3).
  Call c = call(MAP_XPUT, map_xput, {0, TARGET, SMALL, 3, 3, 0, 100, 3});
  expect_ok(c, 0);
  EXPECT_EQ(window(graphic_pixels(grf(TARGET)), 8, 2, 3, 3, 2), (Rows{"654", "321"}));
  EXPECT_EQ(count_not(graphic_pixels(grf(TARGET)), 48, 3), 5u);
  // Back to all 3 (8 * 6 = 48 bytes) so that the second picture shows one draw. Doubling the size
  // takes the centre to (2, 2), which puts the corner at (0, 0).
  std::memset(graphic_pixels(grf(TARGET)), 3, 48);
  call(MAP_XPUT, map_xput, {0, TARGET, SMALL, 2, 2, 0, 200, 0});
  EXPECT_EQ(picture(grf(TARGET)), (Rows{
                                      "11223333",
                                      "11223333",
                                      "44556633",
                                      "44556633",
                                      "33333333",
                                      "33333333",
                                  }));
}

struct BlockCase {
  // (tx, ty) is the block's corner in the target and (sx, sy) its corner in the source.
  int32_t tx, ty, sx, sy, width, height;
  Rows expected;
};

TEST_F(DrawBuiltins, MapBlockCopyWindows) {
  const Rows untouched(6, "33333333");
  // A block is cut by both graphics and keeps its alignment. With target (-1, -1) the first pixel
  // to land at (0, 0) is source (1, 1); it is 0, so the row reads 3 6 7. The cases with INT_MIN
  // and INT_MAX have sums and differences that overflow 32 bits, such as INT_MAX - INT_MIN, and
  // must neither wrap into view nor write.
  const BlockCase cases[] = {
      {1, 1, 0, 0, 4, 3, {"33333333", "31234333", "35367333", "389ab333", "33333333", "33333333"}},
      {2, 1, 1, 1, 2, 2, {"33333333", "33363333", "339a3333", "33333333", "33333333", "33333333"}},
      // the source rectangle runs past the source's edges
      {0, 0, 2, 1, 5, 5, {"67333333", "ab333333", "33333333", "33333333", "33333333", "33333333"}},
      // target coordinates partly negative
      {-1, -1, 0, 0, 4, 3, {"36733333", "9ab33333", "33333333", "33333333", "33333333", "33333333"}},
      {6, 4, 0, 0, 10, 10, {"33333333", "33333333", "33333333", "33333333", "33333312", "33333353"}},
      {1, 1, 0, 0, 0, 3, untouched},
      {1, 1, 0, 0, 4, 0, untouched},
      {1, 1, 0, 0, -4, 3, untouched},
      {8, 0, 0, 0, 4, 3, untouched},
      {0, 6, 0, 0, 4, 3, untouched},
      {-5, 0, 0, 0, 4, 3, untouched},
      {0, 0, 10, 10, 8, 6, untouched},  // the source lies wholly before the window
      {0, 0, -8, 0, 8, 6, untouched},   // and wholly after it
      {INT_MAX, 0, INT_MIN, 0, INT_MAX, 5, untouched},
      {0, 0, INT_MIN, INT_MIN, INT_MAX, INT_MAX, untouched},
      {0, 0, INT_MAX, INT_MAX, INT_MAX, INT_MAX, untouched},
      {5, 0, 0, 0, INT_MAX, INT_MAX, {"33333123", "33333536", "3333389a", "33333333", "33333333", "33333333"}},
  };
  for (const BlockCase& b : cases) {
    // The cases share one target, so it is refilled before each; otherwise a case expecting
    // `untouched` would see the previous block.
    std::memset(graphic_pixels(grf(TARGET)), 3, 48);
    Call c = call(MAP_BLOCK_COPY, map_block_copy, {0, TARGET, b.tx, b.ty, BLOCK, b.sx, b.sy, b.width, b.height});
    expect_ok(c, 0);
    EXPECT_EQ(picture(grf(TARGET)), b.expected) << b.tx << "," << b.ty << " " << b.sx << "," << b.sy;
    EXPECT_EQ(copia, frame);
    EXPECT_EQ(vga_an, 320);
    EXPECT_EQ(vga_al, 200);
  }
  // The source must come through all the copies unchanged.
  EXPECT_EQ(picture(grf(BLOCK)), (Rows{"1234", "5067", "89ab"}));
}

TEST_F(DrawBuiltins, MapBlockCopyChecksBothCodesBeforeTheFile) {
  struct Refused {
    int32_t file, target, source;
    const char* message;
  };
  // Each row differs in which argument is wrong, so the message shows which check came first.
  const Refused cases[] = {
      {64, TARGET, BLOCK, msg::bad_file_code},
      {0, TARGET, 0, msg::bad_graphic_code},
      {0, 2000, BLOCK, msg::bad_graphic_code},
      {5, SMALL, 1000, msg::bad_graphic_code},  // before the missing file
      {5, SMALL, SMALL, msg::fpg_not_loaded},
      {0, TARGET, 77, msg::no_such_graphic},
      {0, 77, BLOCK, msg::no_such_graphic},
  };
  for (const Refused& r : cases) {
    Call c = call(MAP_BLOCK_COPY, map_block_copy, {r.file, r.target, 0, 0, r.source, 0, 0, 4, 3});
    EXPECT_TRUE(c.exited);
    EXPECT_EQ(c.out, error_line(r.message, "map_block_copy")) << r.file << " " << r.target << " " << r.source;
    // A refusal, too, must leave the frame buffer pointer and the screen size as they were.
    EXPECT_EQ(copia, frame);
    EXPECT_EQ(vga_an, 320);
    EXPECT_EQ(vga_al, 200);
  }
}

// ---- pixels -------------------------------------------------------------------------------

struct PixelCase {
  int32_t x, y, colour;
  // Whether the write should change a pixel; `stored` is what reading the same place must then
  // return, 0 for a place outside.
  bool lands;
  uint8_t stored;
};

TEST_F(DrawBuiltins, PutAndGetPixelOnTheScreen) {
  // Colours are cut to their low eight bits: 300 is stored as 300 - 256 = 44 and -1 as 255. (320,
  // 0) and (0, 200) are the first positions past the right and bottom edges.
  const PixelCase cases[] = {
      {0, 0, 5, true, 5},          {319, 199, 7, true, 7},     {17, 3, 300, true, 44},
      {18, 3, -1, true, 255},      {320, 0, 5, false, 0},      {0, 200, 5, false, 0},
      {-1, 0, 5, false, 0},        {0, -1, 5, false, 0},       {INT_MIN, INT_MAX, 5, false, 0},
      {INT_MAX, 0, 5, false, 0},
  };
  size_t landed = 0;
  for (const PixelCase& p : cases) {
    Call put = call(PUT_PIXEL, put_pixel, {p.x, p.y, p.colour});
    // The x coordinate is the first argument, and put_pixel leaves it there as its result.
    expect_ok(put, p.x);
    Call get = call(GET_PIXEL, get_pixel, {p.x, p.y});
    expect_ok(get, p.stored);
    landed += p.lands;
  }
  // This works because the landing cases use different positions and none stores the background's
  // own 9.
  EXPECT_EQ(count_not(copia2, screen_pixels(), 9), landed);
}

TEST_F(DrawBuiltins, MapPutAndGetPixelInAGraphic) {
  // (8, 0) and (-1, 2) are outside the graphic but would be offsets 8 and 15 in its pixels. A
  // check of the offset alone would let them through, and they would show in the second row of the
  // picture.
  const PixelCase cases[] = {
      {2, 1, 300, true, 44}, {0, 0, 7, true, 7},     {7, 5, 1, true, 1},     {8, 0, 7, false, 0},
      {0, 6, 7, false, 0},   {-1, 2, 7, false, 0},   {2, -1, 7, false, 0},   {INT_MIN, INT_MIN, 7, false, 0},
  };
  for (const PixelCase& p : cases) {
    Call put = call(MAP_PUT_PIXEL, map_put_pixel, {0, TARGET, p.x, p.y, p.colour});
    expect_ok(put, 0);
    Call get = call(MAP_GET_PIXEL, map_get_pixel, {0, TARGET, p.x, p.y});
    expect_ok(get, p.stored);
  }
  EXPECT_EQ(picture(grf(TARGET)), (Rows{"73333333", "33#33333", "33333333", "33333333", "33333333", "33333331"}));
  EXPECT_EQ(count_not(copia2, screen_pixels(), 9), 0u);
}

// ---- control points ------------------------------------------------------------------------

TEST_F(DrawBuiltins, GetPointStoresThePointSignExtended) {
  // 111 is neither coordinate of the point, so a cell that was not written is recognisable.
  mem[6000] = mem[6001] = 111;
  // Point 1 has different coordinates, which proves that x goes to the first address and y to the
  // second.
  Call c = call(GET_POINT, get_point, {0, POINTS, 1, 6000, 6001});
  expect_ok(c, 0);
  EXPECT_EQ(mem[6000], -3);
  EXPECT_EQ(mem[6001], 5);
  call(GET_POINT, get_point, {0, POINTS, 0, 6001, 6000});
  EXPECT_EQ(mem[6001], 10);
  EXPECT_EQ(mem[6000], 10);
}

TEST_F(DrawBuiltins, GetPointOfANonexistentPointWritesNothing) {
  struct Missing {
    int32_t graphic, point;
  };
  // POINTS has points 0 and 1, so 2 is the first past the end, while SMALL has none. The call
  // still succeeds with result 0; get_real_point treats the same mistake as an error.
  for (Missing m : {Missing{POINTS, -1}, Missing{POINTS, 2}, Missing{SMALL, 0}, Missing{POINTS, INT_MIN}}) {
    mem[6000] = mem[6001] = 111;
    Call c = call(GET_POINT, get_point, {0, m.graphic, m.point, 6000, 6001});
    expect_ok(c, 0);
    EXPECT_EQ(mem[6000], 111) << m.point;
    EXPECT_EQ(mem[6001], 111) << m.point;
  }
}

TEST_F(DrawBuiltins, GetPointIntoAnAddressOutsideTheMemoryWritesNeither) {
  // The x address is valid and the y address is not. Cell 6000 must keep its 111, so both
  // addresses have to be checked before either is written. MEM_CELLS is the first index past the
  // end.
  for (int32_t bad : {-1, MEM_CELLS, INT_MIN}) {
    mem[6000] = 111;
    Call c = call(GET_POINT, get_point, {0, POINTS, 1, 6000, bad});
    EXPECT_TRUE(c.exited);
    EXPECT_EQ(c.out, error_line("Se intent\xa2 acceder fuera de la memoria.", "get_point"));
    EXPECT_EQ(mem[6000], 111);
  }
}

// Fixture for a built-in that reads its graphic and position from the calling process. The default
// is REAL at (100, 100), full size, neither turned nor mirrored; a test changes just the cells it
// needs.
class RealPoint : public DrawBuiltins {
 protected:
  void SetUp() override {
    DrawBuiltins::SetUp();
    // Both variables must refer to the same process, since `set` writes its cells relative to pid.
    id = pid = id_start;
    set(loc::file, 0);
    set(loc::graphic, REAL);
    set(loc::x, 100);
    set(loc::y, 100);
    set(loc::size, 100);
    set(loc::angle, 0);
    set(loc::flags, 0);
    set(loc::resolution, 0);
  }
  void set(int cell, int32_t v) { mem[pid + cell] = v; }
  // The results go to cells 6000 (x) and 6001 (y), and a successful call leaves the point number
  // as its result.
  Call real(int32_t point) { return call(GET_REAL_POINT, get_real_point, {point, 6000, 6001}); }
  int pid = 0;
};

struct RealCase {
  int32_t x, y, res, angle, size, flags, point;
  int32_t want_x, want_y;
};

TEST_F(RealPoint, WhereThePointLies) {
  // Point 1 lies 10 pixels right of the centre, point 2 5 pixels above it.
  const RealCase cases[] = {
      {100, 100, 0, 0, 200, 0, 1, 120, 100},
      {100, 100, 0, 0, 200, 1, 1, 80, 100},
      {100, 100, 0, 0, 100, 0, 1, 110, 100},
      {100, 100, 0, 0, 100, 0, 2, 100, 95},
      {100, 100, 0, 0, 100, 2, 2, 100, 105},
      {100, 100, 0, 0, 50, 0, 2, 100, 98},  // -2.5 rounds toward zero
      {100, 100, 0, 0, 0, 0, 1, 100, 100},
      {100, 100, 0, 180000, 100, 0, 1, 90, 100},
      {100, 100, 0, 180000, 50, 0, 1, 95, 100},
      {100, 100, 0, 45000, 100, 0, 1, 107, 92},  // 7.07 along each axis
      {100, 100, 0, 45000, 100, 1, 1, 92, 92},
      {100, 100, 0, 45000, 100, 2, 1, 107, 107},
      {100, 100, 0, 45000, 200, 3, 1, 85, 114},
      {100, 100, 0, 45000, 100, 0, 2, 96, 96},  // straight up, then an eighth turn
      // a quarter turn lands a hair left of x = 100: truncated, not rounded
      {100, 100, 0, 90000, 100, 0, 1, 99, 90},
      {1000, 1000, 10, 0, 100, 0, 1, 1100, 1000},
      {-1000, 1000, 10, 0, 100, 1, 1, -1100, 1000},
  };
  for (const RealCase& c : cases) {
    set(loc::x, c.x);
    set(loc::y, c.y);
    set(loc::resolution, c.res);
    set(loc::angle, c.angle);
    set(loc::size, c.size);
    set(loc::flags, c.flags);
    Call r = real(c.point);
    expect_ok(r, c.point);
    EXPECT_EQ(mem[6000], c.want_x) << c.angle << " " << c.size << " " << c.flags << " point " << c.point;
    EXPECT_EQ(mem[6001], c.want_y) << c.angle << " " << c.size << " " << c.flags << " point " << c.point;
  }
}

TEST_F(RealPoint, TheCentreStaysOnTheProcess) {
  // The centre's offset from itself is zero, so no angle, size or mirroring may move it, not even
  // a negative size or an extreme angle.
  for (int32_t angle : {0, 45000, 90000, -123456, INT_MAX})
    for (int32_t size : {0, 100, 250, -50})
      for (int32_t flags : {0, 1, 2, 3}) {
        set(loc::angle, angle);
        set(loc::size, size);
        set(loc::flags, flags);
        set(loc::x, 123);
        set(loc::y, -45);
        real(0);
        EXPECT_EQ(mem[6000], 123) << angle << " " << size << " " << flags;
        EXPECT_EQ(mem[6001], -45) << angle << " " << size << " " << flags;
      }
  // Only the truncation by the resolution moves it.
  set(loc::resolution, 10);
  set(loc::x, 1005);
  set(loc::y, -1009);
  // The position is divided by 10 towards zero and multiplied back: 1005 becomes 100 and then
  // 1000, -1009 becomes -100 and then -1000.
  real(0);
  EXPECT_EQ(mem[6000], 1000);
  EXPECT_EQ(mem[6001], -1000);
}

TEST_F(RealPoint, ACentreWithoutPointZeroIsTheMiddle) {
  set(loc::graphic, NO_CENTRE);  // centre (5, 2); point 1 at (9, 2)
  // The offset from the middle is (4, 0), hence x = 104. The stored x of 0xFFFF in point 0 is not
  // taken as a coordinate.
  real(1);
  EXPECT_EQ(mem[6000], 104);
  EXPECT_EQ(mem[6001], 100);
}

TEST_F(RealPoint, ANonexistentPointIsAnError) {
  // REAL has points 0 to 2, so 3 is the first that does not exist.
  for (int32_t point : {-1, 3, INT_MAX}) {
    Call c = real(point);
    EXPECT_TRUE(c.exited);
    EXPECT_EQ(c.out, error_line("N\xa3mero de punto de control inv\xa0lido.", "get_real_point")) << point;
  }
  set(loc::graphic, SMALL);  // no points at all
  // Even point 0 is refused here, although SMALL can be drawn with its middle as centre.
  EXPECT_EQ(real(0).out, error_line(msg::bad_control_point, "get_real_point"));
}

TEST_F(RealPoint, TheProcessGraphicIsLookedUp) {
  // The same table as for the built-ins that take the codes as arguments; here they come from the
  // process's own cells.
  for (const LookupCase& l : lookups) {
    set(loc::file, l.file);
    set(loc::graphic, l.graphic);
    Call c = real(0);
    EXPECT_TRUE(c.exited);
    EXPECT_EQ(c.out, error_line(l.message, "get_real_point")) << l.file << "," << l.graphic;
  }
}

// ---- from a program ------------------------------------------------------------------------

bool ends_with(const std::string& s, const std::string& tail) {
  // The length is tested first, because the unsigned subtraction would wrap for a shorter string
  // and compare would throw.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(DrawProgram, ABadFileEndsTheGameWithTheBuiltinsName) {
  // The arguments are file 64, target 1, source 2 and position (0, 0); the file is refused before
  // the others matter.
  InProcessRun r = run_in_process(
      "process main()\n"
      "  PUSH 64\n  PUSH 1\n  PUSH 2\n  PUSH 0\n  PUSH 0\n"
      "  BUILTIN map_put\n  POP\n"
      "  FRAME\n  RETURN\n");
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  // The literal is split after \xa2 because a hexadecimal escape takes in every hex digit that
  // follows, and the d of the next word is one.
  EXPECT_TRUE(ends_with(r.out, "ZOT Execution error: C\xa2" "digo de fichero inv\xa0lido. (map_put)")) << r.out;
}

TEST(DrawProgram, PixelsAndRegionsFromTheGame) {
  InProcessRun r = run_in_process(
      "global colour = 0, defined = 0\n"
      "process main()\n"
      "  PUSH 5\n  PUSH 6\n  PUSH 300\n  BUILTIN put_pixel\n  POP\n"
      "  PUSH colour\n  PUSH 5\n  PUSH 6\n  BUILTIN get_pixel\n  ASSIGN\n  POP\n"
      "  PUSH defined\n  PUSH 3\n  PUSH -10\n  PUSH -10\n  PUSH 50\n  PUSH 50\n  BUILTIN define_region\n  ASSIGN\n"
      "  POP\n"
      "  FRAME\n  RETURN\n");
  EXPECT_FALSE(r.exited) << r.out;
  // The variables are read from memory after the run: the pixel written as 300 comes back as 44.
  EXPECT_EQ(mem[sym("colour")], 44);
  EXPECT_EQ(mem[sym("defined")], 1);
  // The region asked for starts at -10 and is 50 wide and high, so it ends at 40; the part before
  // 0 is cut off and the end stays put.
  EXPECT_TRUE(same_region(region[3], {0, 40, 0, 40}));
}

}  // namespace
