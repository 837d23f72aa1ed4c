// sprite_test.cpp - the sprite renderer: the unclipped, clipped and scaled
// copies for every flag combination, compared with pictures built from the
// source by the drawing rules; the placement, clip choice and box recording
// of pinta_sprite and put_sprite; and bad input, which must leave every byte
// outside the target and the clip rectangle alone.
#include "render/sprite.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/memory_image.h"
#include "graphics/ghost.h"
#include "graphics/graphics.h"
#include "graphics/palette.h"
#include "graphics/screen.h"
#include "render/regions.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

namespace {

// ---- pictures --------------------------------------------------------------------

struct Graphic {
  // Width and height in pixels. px must hold exactly w * h bytes, since at() and the drawers both
  // index by these sizes.
  int w, h;
  // Row-major palette indices, one byte per pixel. A 0 is a hole that the drawers leave out.
  std::vector<uint8_t> px;
  // Does no range check, so the mappings that feed it must give a column in 0..w-1 and a row in
  // 0..h-1, or -1, which drawn() filters out first.
  uint8_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

// No two pixels alike while w * h <= 251 (13 is prime to 251), and holes of
// colour 0 placed so that no mirroring maps the hole pattern onto itself.
Graphic sample(int w, int h) {
  Graphic g{w, h, std::vector<uint8_t>(size_t(w) * size_t(h))};
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      // In row 0 the holes fall at x = 3, 10, 17..., in row 1 at x = 6, 13... and in row 2 at x =
      // 2, 9..., so the pattern shifts from row to row.
      bool hole = (x * 3 + y * 5) % 7 == 2;
      // The + 1 keeps solid pixels in 1..251, so a 0 in the result can only be a hole. With w = 7,
      // pixel (1, 1) has index 8 and gets 8 * 13 % 251 + 1 = 105. The product is taken in 64 bits
      // so that large graphics cannot overflow it.
      g.px[size_t(y) * size_t(w) + size_t(x)] = hole ? 0 : uint8_t((int64_t(y) * w + x) * 13 % 251 + 1);
    }
  return g;
}

// The mix table of these tests is deliberately not symmetric, so that a
// swapped index shows.
uint8_t mix(uint8_t d, uint8_t s) { return uint8_t(d * 3 + s * 5 + 1); }

// Because no background pixel is 0, a drawer that copied a hole as colour 0 instead of skipping it
// would show up in the comparison.
uint8_t background(int x, int y) { return uint8_t(1 + (x * 7 + y * 29) % 250); }  // never 0

// Number of guard bytes on each side of the pixels. A write that strays further than this from the
// target goes unnoticed by guards_intact().
constexpr int GUARD = 64;
constexpr uint8_t GUARD_BYTE = 0xA5;

// A drawing target with guard bytes before and after it.
struct Target {
  // Size of the drawable part alone; the guard bytes are not counted.
  int w, h;
  // Layout: GUARD guard bytes, then w * h pixels row by row without padding, then GUARD guard
  // bytes.
  std::vector<uint8_t> bytes;
  // Fills the whole buffer with the guard byte, then paints the background over the middle part.
  // The pattern depends only on the position, so two targets of equal size start out identical,
  // and a second one can serve as the expected picture.
  Target(int width, int height) : w(width), h(height), bytes(size_t(width * height + 2 * GUARD), GUARD_BYTE) {
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) at(x, y) = background(x, y);
  }
  // Points into this object's own vector. A copied Target has different storage, so make_current()
  // must be called on the copy that is to be drawn into.
  uint8_t* data() { return bytes.data() + GUARD; }
  uint8_t& at(int x, int y) { return bytes[size_t(GUARD + y * w + x)]; }
  uint8_t at(int x, int y) const { return bytes[size_t(GUARD + y * w + x)]; }
  // Walks inwards from both ends at once: byte i of the front guard and byte i counted back from
  // the last byte. It finds writes before the first row or after the last one; a write that spills
  // into a neighbouring row is found by comparing the pixels.
  bool guards_intact() const {
    for (int i = 0; i < GUARD; i++)
      if (bytes[size_t(i)] != GUARD_BYTE || bytes[bytes.size() - 1 - size_t(i)] != GUARD_BYTE) return false;
    return true;
  }
  // Points the renderer's global target at this buffer with its size. The clip rectangle is left
  // as it was, so tests of the bare drawers call set_clip() as well. The Target must outlive the
  // drawing calls, because only a raw pointer is stored.
  void make_current() {
    copia = data();
    vga_an = w;
    vga_al = h;
  }
};

// A half-open rectangle in the order x0, x1, y0, y1: x0 and y0 are inside, x1 and y1 are the first
// column and row outside. {46, 47, 16, 17} is the single pixel (46, 16).
struct Clip {
  int x0, x1, y0, y1;
};

// Writes the globals the drawers read. Nothing is cut to the target here, so a test can pass a
// rectangle larger than the target on purpose.
void set_clip(Clip c) {
  clipx0 = c.x0;
  clipx1 = c.x1;
  clipy0 = c.y0;
  clipy1 = c.y1;
}

// Which source column (row) a screen column (row) shows; -1: none.
using Mapping = std::function<int(int)>;

// Screen column x + j shows source column j, or w - 1 - j when mirrored.
Mapping unscaled(int origin, int side, bool mirrored) {
  // Captures by value, so the mapping stays valid after this function returns. With origin 2 and
  // side 5, screen column 3 gives j = 1, which shows source column 1, or 3 when mirrored.
  return [=](int s) {
    int j = s - origin;
    if (j < 0 || j >= side) return -1;
    return mirrored ? side - 1 - j : j;
  };
}

// Scaled by `num / den` exactly (sizes 200 and 50): screen column x0 + j
// shows source column j * den / num, counted from the far end when mirrored.
Mapping exact_scale(int origin, int side, int num, int den, bool mirrored) {
  // The scaled length is side * num / den. With side 10 at 1/2 that is 5 columns: j = 3 reads
  // source column 6, or 9 - 6 = 3 when mirrored. Mirroring counts source columns from the far end,
  // not screen columns.
  return [=](int s) {
    int j = s - origin;
    if (j < 0 || j >= side * num / den) return -1;
    int k = j * den / num;
    return mirrored ? side - 1 - k : k;
  };
}

// Listed source columns (rows) from screen column (row) x0 on.
Mapping listed(int origin, std::vector<int> list) {
  // The length of the list is the scaled width or height, so a drawer that paints one column too
  // many or too few differs from the expected picture.
  return [=](int s) {
    int j = s - origin;
    return j < 0 || j >= int(list.size()) ? -1 : list[size_t(j)];
  };
}

// The picture `before` with `g` drawn over it: inside the clip, each
// position shows the source pixel its mappings name, unless that pixel is
// colour 0; with flag bit 2 the pixel is mixed with what was there.
Target drawn(const Target& before, const Graphic& g, int flags, Clip c, const Mapping& col, const Mapping& row) {
  // Starts from a copy and changes only covered pixels, so everything outside the graphic, outside
  // the clip or under a hole is expected to keep its old value.
  Target out = before;
  // The clip is cut to the target here as well, so an oversized clip rectangle cannot make the
  // expected picture index outside its buffer.
  for (int y = std::max(c.y0, 0); y < std::min(c.y1, before.h); y++)
    for (int x = std::max(c.x0, 0); x < std::min(c.x1, before.w); x++) {
      // Column and row are mapped independently, which is enough for mirroring and scaling but not
      // for rotation; the rotation tests check the box instead of the pixels.
      int sx = col(x), sy = row(y);
      if (sx < 0 || sy < 0) continue;
      uint8_t s = g.at(sx, sy);
      // Each position is visited once, so out.at(x, y) still holds the pixel from before the
      // drawing when it goes into mix() as the destination.
      if (s) out.at(x, y) = (flags & 4) ? mix(out.at(x, y), s) : s;
    }
  return out;
}

// Takes the position of the graphic's top-left corner, not of its centre. Tests that go through
// pinta_sprite or put_sprite must subtract the centre first.
Target drawn_at(const Target& before, const Graphic& g, int x, int y, int flags, Clip c) {
  return drawn(before, g, flags, c, unscaled(x, g.w, flags & 1), unscaled(y, g.h, flags & 2));
}

// Checks the guards first, then reports the first differing pixel, row by row. Both targets must
// have the same size, since the loops use the bounds of got for want too.
testing::AssertionResult same_picture(const Target& got, const Target& want) {
  if (!got.guards_intact()) return testing::AssertionFailure() << "a guard byte was overwritten";
  for (int y = 0; y < got.h; y++)
    for (int x = 0; x < got.w; x++)
      if (got.at(x, y) != want.at(x, y))
        return testing::AssertionFailure() << "at (" << x << ", " << y << "): " << int(got.at(x, y)) << ", expected "
                                           << int(want.at(x, y));
  return testing::AssertionSuccess();
}

Clip whole(const Target& t) { return {0, t.w, 0, t.h}; }

// ---- the drawers alone --------------------------------------------------------------

// Points the drawers at test targets and at the test's mix table, and puts
// everything back afterwards.
class Drawers : public testing::Test {
 protected:
  // Saves the globals before anything is replaced; TearDown depends on these copies.
  void SetUp() override {
    saved_copia = copia;
    saved_an = vga_an;
    saved_al = vga_al;
    saved_ghost = ghost;
    saved_wide = wide_rows;
    // One byte for each pair of colours, indexed destination * 256 + source. The vector must not
    // be resized after ghost has been pointed at its data.
    mix_table.resize(65536);
    for (int d = 0; d < 256; d++)
      for (int s = 0; s < 256; s++) mix_table[size_t(d * 256 + s)] = mix(uint8_t(d), uint8_t(s));
    ghost = mix_table.data();
  }
  // The globals point at targets local to a test and at this fixture's mix table, both gone after
  // the test, so the old pointers have to come back before the next one runs.
  void TearDown() override {
    copia = saved_copia;
    vga_an = saved_an;
    vga_al = saved_al;
    ghost = saved_ghost;
    wide_rows = saved_wide;
  }

  // Passes 0..7 take the flags 0..7 with the narrow row loops, passes 8..15
  // again with the wide ones where this machine has them.
  int flags_of_pass(int pass) {
    // Pass 13, for example, gives flags 5 with wide rows. Where saved_wide is false, passes 8..15
    // simply repeat the narrow loops and must give the same pictures.
    wide_rows = pass >= 8 && saved_wide;
    return pass & 7;
  }

  // Owned by the fixture and kept for the whole test, because ghost points into it.
  std::vector<uint8_t> mix_table;
  uint8_t* saved_copia = nullptr;
  int saved_an = 0, saved_al = 0;
  uint8_t* saved_ghost = nullptr;
  // Doubles as the answer to whether wide rows may be switched on at all, see flags_of_pass().
  bool saved_wide = false;
};

// A 3 x 2 graphic at (1, 1) of a 5 x 4 target, written out by hand.
TEST_F(Drawers, MirroringByHand) {
  // Rows 1 2 _ and 4 _ 6, with _ for a hole. The holes lie in different columns, so each of the
  // four orientations gives a different picture.
  const Graphic g{3, 2, {1, 2, 0, 4, 0, 6}};
  struct Case {
    int flags;
    // The six cells of the 3 x 2 area, upper row first. For flag 1 the rows read backwards: _ 2 1
    // and 6 _ 4.
    std::array<int, 6> rows;  // -1: the background shows
  };
  const Case cases[] = {
      {0, {1, 2, -1, 4, -1, 6}},
      {1, {-1, 2, 1, 6, -1, 4}},
      {2, {4, -1, 6, 1, 2, -1}},
      {3, {6, -1, 4, -1, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    Target t(5, 4);
    t.make_current();
    set_clip(whole(t));
    sp_normal(g.px.data(), 1, 1, 3, 2, c.flags);
    Target want(5, 4);
    // Cell i belongs at column 1 + i % 3 and row 1 + i / 3, because the graphic's corner is at (1,
    // 1). Cells of -1 keep the background the Target was built with.
    for (int i = 0; i < 6; i++)
      if (c.rows[size_t(i)] >= 0) want.at(1 + i % 3, 1 + i / 3) = uint8_t(c.rows[size_t(i)]);
    EXPECT_TRUE(same_picture(t, want));
  }
}

// The left cut of a mirrored copy removes source columns from the right.
TEST_F(Drawers, MirroredCutByHand) {
  // Mirrored, the rows read 3 2 1 and 6 _ 4. The clip starts at column 1 and hides the 3 and the
  // 6, which are the rightmost source pixels, so 2 1 and _ 4 remain.
  const Graphic g{3, 2, {1, 2, 3, 4, 0, 6}};
  Target t(4, 3);
  t.make_current();
  set_clip({1, 4, 0, 3});
  sp_cortado(g.px.data(), 0, 0, 3, 2, 1);
  Target want(4, 3);
  want.at(1, 0) = 2;
  want.at(2, 0) = 1;
  want.at(2, 1) = 4;
  EXPECT_TRUE(same_picture(t, want));
}

// background(1, 0) is 8, so the drawn pixel must be mix(8, 9) = 24 + 45 + 1 = 70; swapped operands
// would give 27 + 40 + 1 = 68. The second source pixel is a hole and must leave column 2 unmixed.
TEST_F(Drawers, GhostMixesDestinationFirst) {
  const Graphic g{2, 1, {9, 0}};
  Target t(3, 1);
  t.make_current();
  set_clip(whole(t));
  sp_normal(g.px.data(), 1, 0, 2, 1, 4);
  Target want(3, 1);
  want.at(1, 0) = mix(background(1, 0), 9);
  EXPECT_TRUE(same_picture(t, want));
}

// Widths below, at and past the 16-pixel steps of the opaque rows.
class UnclippedCopy : public Drawers, public testing::WithParamInterface<std::array<int, 2>> {};

// Draws at (2, 3) into a target with a margin on all four sides, so that a row that runs too long
// or starts too early changes a background pixel.
TEST_P(UnclippedCopy, EveryFlagCombination) {
  const auto [w, h] = GetParam();
  const Graphic g = sample(w, h);
  for (int pass = 0; pass < 16; pass++) {
    SCOPED_TRACE(pass);
    const int flags = flags_of_pass(pass);
    // With the corner at (2, 3), the + 5 and + 6 leave 3 columns free on the right and 3 rows free
    // below.
    Target before(w + 5, h + 6);
    Target t = before;
    t.make_current();
    set_clip(whole(t));
    sp_normal(g.px.data(), 2, 3, w, h, flags | ~7);  // the higher bits are ignored
    EXPECT_TRUE(same_picture(t, drawn_at(before, g, 2, 3, flags, whole(before))));
  }
}

// 1 and 5 stay below one 16-pixel step, 16 and 64 are whole steps, 17 leaves one pixel over and 37
// leaves five.
INSTANTIATE_TEST_SUITE_P(Sizes, UnclippedCopy,
                         testing::Values(std::array<int, 2>{1, 1}, std::array<int, 2>{5, 3},
                                         std::array<int, 2>{16, 4}, std::array<int, 2>{17, 2},
                                         std::array<int, 2>{37, 5}, std::array<int, 2>{64, 3}));

// A named clip rectangle; the name becomes part of the test's name, so it may contain only
// letters, digits and underscores.
struct CutCase {
  const char* name;
  Clip clip;
};

// GoogleTest finds this overload by argument lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

// A 37 x 9 graphic at (10, 8) of a 60 x 30 target.
class ClippedCopy : public Drawers, public testing::WithParamInterface<CutCase> {};

// Position and size stay fixed while the clip varies. The expected picture comes from drawn_at()
// with the same clip, so a cut that shifts the source by one column or row shows at once, in
// mirrored copies too.
TEST_P(ClippedCopy, EveryFlagCombination) {
  const Graphic g = sample(37, 9);
  const Clip c = GetParam().clip;
  for (int pass = 0; pass < 16; pass++) {
    SCOPED_TRACE(pass);
    const int flags = flags_of_pass(pass);
    Target before(60, 30);
    Target t = before;
    t.make_current();
    set_clip(c);
    sp_cortado(g.px.data(), 10, 8, 37, 9, flags);
    EXPECT_TRUE(same_picture(t, drawn_at(before, g, 10, 8, flags, c)));
  }
}

// The graphic covers columns 10..46 and rows 8..16. "left" removes 3 columns and "right" 17.
// "last_pixel" and "top_left_corner" leave one pixel each, at (46, 16) and (10, 8); all four
// source corners are solid, so that pixel is visible whichever way the graphic is mirrored.
INSTANTIATE_TEST_SUITE_P(Sides, ClippedCopy,
                         testing::Values(CutCase{"left", {13, 60, 0, 30}}, CutCase{"right", {0, 30, 0, 30}},
                                         CutCase{"top", {0, 60, 11, 30}}, CutCase{"bottom", {0, 60, 0, 12}},
                                         CutCase{"all_four", {12, 40, 9, 15}},
                                         CutCase{"last_pixel", {46, 47, 16, 17}},
                                         CutCase{"top_left_corner", {0, 11, 0, 9}},
                                         CutCase{"nothing_cut", {0, 60, 0, 30}}),
                         [](const testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// ---- scaling --------------------------------------------------------------------------

// Where the scaled graphic's top-left corner lands.
int scaled_origin(int pos, int side, int centre, int size, bool mirrored) {
  // The centre's distance from the corner is scaled and cut to an integer, then subtracted from
  // the position. Mirroring swaps the centre to side - 1 - centre. At 50 % with side 10 and centre
  // 4, position 20 gives 20 - 2 = 18, and mirrored 50 * 5 / 100 = 2 gives 18 too.
  return pos - size * (mirrored ? side - 1 - centre : centre) / 100;
}

struct ExactScale {
  // size is in percent and num / den is the same ratio as a fraction; the two must agree, since
  // the drawer gets the first and the expected picture is built from the second.
  int size, num, den;
};

// At 200 % every source pixel is shown twice, at 50 % every second one.
void PrintTo(const ExactScale& c, std::ostream* os) { *os << c.size << " %"; }

class ScaledExactly : public Drawers, public testing::WithParamInterface<ExactScale> {};

// Checks the picture and also the box the drawer leaves in x0s, y0s, x1s and y1s. The centre (4,
// 2) is off the middle, so a mirrored copy that forgot to mirror the centre would land elsewhere
// at 200 %.
TEST_P(ScaledExactly, EveryFlagCombination) {
  const auto [size, num, den] = GetParam();
  const Graphic g = sample(10, 6);
  for (int flags = 0; flags < 8; flags++) {
    SCOPED_TRACE(flags);
    Target before(40, 30);
    Target t = before;
    t.make_current();
    set_clip(whole(t));
    sp_escalado(g.px.data(), 20, 15, 10, 6, 4, 2, size, flags);
    int x0 = scaled_origin(20, 10, 4, size, flags & 1), y0 = scaled_origin(15, 6, 2, size, flags & 2);
    Target want = drawn(before, g, flags, whole(before), exact_scale(x0, 10, num, den, flags & 1),
                        exact_scale(y0, 6, num, den, flags & 2));
    EXPECT_TRUE(same_picture(t, want));
    EXPECT_EQ(x0s, x0);
    EXPECT_EQ(y0s, y0);
    // The box edges are inclusive, hence the - 1. At 200 % without mirroring the 10 columns become
    // 20, from 20 - 8 = 12 to 31.
    EXPECT_EQ(x1s, x0 + 10 * num / den - 1);
    EXPECT_EQ(y1s, y0 + 6 * num / den - 1);
  }
}

// These two ratios divide without remainder for 10 x 6, so the expected source column is plain
// integer arithmetic; uneven ratios are left to ScaledSteps.
INSTANTIATE_TEST_SUITE_P(Sizes, ScaledExactly, testing::Values(ExactScale{200, 2, 1}, ExactScale{50, 1, 2}));

// Where the 8.8 steps alone decide which source pixels are shown. Worked
// by hand from the rules: 3 columns at 166 % are 4 wide with
// su = (int)(768 / 4.0f) = 192, so u = 0, 192, 384, 576 reads columns
// 0 0 1 2, and mirrored u = 767, 575, 383, 191 reads 2 2 1 0; 2 rows at
// 166 % are 3 high with sv = (int)(512 / 3.0f) = 170: v = 0, 170, 340 reads
// 0 0 1, mirrored 511, 341, 171 reads 1 1 0. 5 columns at 70 % are 3 wide
// with su = (int)(1280 / 3.0f) = 426: 0, 426, 852 reads 0 1 3, mirrored
// 1279, 853, 427 reads 4 3 1; 3 rows at 70 % are 2 high with sv = 384:
// 0, 384 reads 0 1, mirrored 767, 383 reads 2 1.
struct SteppedCase {
  int w, h, size;
  // The source column or row shown at each successive screen position. The mirrored lists are not
  // simply the plain ones reversed: for 5 columns at 70 % the plain list is 0 1 3 and the mirrored
  // one 4 3 1.
  std::vector<int> cols, cols_mirrored, rows, rows_mirrored;
};

void PrintTo(const SteppedCase& c, std::ostream* os) { *os << c.w << " x " << c.h << " at " << c.size << " %"; }

class ScaledSteps : public Drawers, public testing::WithParamInterface<SteppedCase> {};

// The centre is (0, 0), so without mirroring the corner is the position itself. Mirrored, the
// 3-wide graphic at 166 % starts at 5 - 166 * 2 / 100 = 2.
TEST_P(ScaledSteps, EveryFlagCombination) {
  const SteppedCase& c = GetParam();
  const Graphic g = sample(c.w, c.h);
  for (int flags = 0; flags < 8; flags++) {
    SCOPED_TRACE(flags);
    Target before(12, 8);
    Target t = before;
    t.make_current();
    set_clip(whole(t));
    sp_escalado(g.px.data(), 5, 4, c.w, c.h, 0, 0, c.size, flags);
    int x0 = scaled_origin(5, c.w, 0, c.size, flags & 1), y0 = scaled_origin(4, c.h, 0, c.size, flags & 2);
    Target want = drawn(before, g, flags, whole(before), listed(x0, flags & 1 ? c.cols_mirrored : c.cols),
                        listed(y0, flags & 2 ? c.rows_mirrored : c.rows));
    EXPECT_TRUE(same_picture(t, want));
  }
}

INSTANTIATE_TEST_SUITE_P(Goldens, ScaledSteps,
                         testing::Values(SteppedCase{3, 2, 166, {0, 0, 1, 2}, {2, 2, 1, 0}, {0, 0, 1}, {1, 1, 0}},
                                         SteppedCase{5, 3, 70, {0, 1, 3}, {4, 3, 1}, {0, 1}, {2, 1}}));

// Rows wider than any screen are stepped straight into the target.
TEST_F(Drawers, ScaledRowsOfThousandsOfPixels) {
  // Doubled to 6000 columns. Unmirrored it covers 50..6049 of the 6100 and is drawn whole across;
  // mirrored it starts at 50 - 5998 = -5948, so only its last 52 columns are seen and the stepping
  // has to begin deep inside the row.
  const Graphic g = sample(3000, 2);
  for (int flags = 0; flags < 8; flags++) {
    SCOPED_TRACE(flags);
    Target before(6100, 5);
    Target t = before;
    t.make_current();
    set_clip(whole(t));
    sp_escalado(g.px.data(), 50, 0, 3000, 2, 0, 0, 200, flags);
    int x0 = scaled_origin(50, 3000, 0, 200, flags & 1), y0 = scaled_origin(0, 2, 0, 200, flags & 2);
    Target want = drawn(before, g, flags, whole(before), exact_scale(x0, 3000, 2, 1, flags & 1),
                        exact_scale(y0, 2, 2, 1, flags & 2));
    EXPECT_TRUE(same_picture(t, want));
  }
}

// Cutting a scaled graphic shows exactly the part of the uncut picture
// inside the clip: the steps count from the graphic's own corner.
TEST_F(Drawers, ScaledCutIsTheUncutPictureClipped) {
  // Draws the same graphic twice, once with the whole target as clip and once with c, then pastes
  // the clip's part of the first picture over the background to get the expected second one. No
  // mapping is needed, so an uneven size such as 230 % can be used.
  const Graphic g = sample(7, 5);
  const Clip c{9, 21, 6, 13};
  for (int flags = 0; flags < 8; flags++) {
    SCOPED_TRACE(flags);
    Target before(32, 24);
    Target uncut = before;
    uncut.make_current();
    set_clip(whole(uncut));
    sp_escalado(g.px.data(), 15, 10, 7, 5, 3, 2, 230, flags);
    Target cut = before;
    cut.make_current();
    set_clip(c);
    sp_escalado(g.px.data(), 15, 10, 7, 5, 3, 2, 230, flags);
    Target want = before;
    for (int y = c.y0; y < c.y1; y++)
      for (int x = c.x0; x < c.x1; x++) want.at(x, y) = uncut.at(x, y);
    EXPECT_TRUE(same_picture(cut, want));
    // If both calls drew nothing the comparison above would hold too; this makes sure the cut copy
    // changed something.
    EXPECT_NE(cut.bytes, before.bytes);
  }
}

TEST_F(Drawers, ScaledBoxFollowsTheMirroredCentre) {
  // The pixels do not matter here, only the size; sample() just supplies a valid source.
  const Graphic g = sample(10, 6);
  struct Case {
    int flags;
    std::array<int, 4> box;
  };
  // 150 % of 10 x 6 is 15 x 9; the centre (5, 3) is 7, 4 pixels in, or
  // 150 % of (4, 2), 6, 3 pixels, from the mirrored corner.
  const Case cases[] = {{0, {43, 36, 57, 44}}, {1, {44, 36, 58, 44}}, {2, {43, 37, 57, 45}}, {3, {44, 37, 58, 45}}};
  for (const Case& c : cases) {
    // The target is only 8 x 8 and the box starts at column 43 or 44, so nothing lands in it. The
    // box must still be the full, uncut one, which shows that it is recorded before any clipping.
    Target t(8, 8);
    t.make_current();
    set_clip(whole(t));
    sp_escalado(g.px.data(), 50, 40, 10, 6, 5, 3, 150, c.flags);
    EXPECT_EQ((std::array<int, 4>{x0s, y0s, x1s, y1s}), c.box) << c.flags;
  }
}

TEST_F(Drawers, ScaledToNothingDrawsNothing) {
  struct Case {
    int w, size;
  };
  // Zero, negative and extreme negative sizes, and a 1-pixel graphic at 50 %, where 1 * 50 / 100 =
  // 0 columns remain.
  for (const Case c : {Case{10, 0}, Case{10, -50}, Case{1, 50}, Case{10, INT_MIN}}) {
    SCOPED_TRACE(c.size);
    const Graphic g = sample(c.w, c.w);
    Target before(16, 16);
    Target t = before;
    t.make_current();
    set_clip(whole(t));
    sp_escalado(g.px.data(), 8, 8, c.w, c.w, 0, 0, c.size, 0);
    EXPECT_TRUE(same_picture(t, before));
    // An empty drawing is reported as a box whose right edge lies left of its left edge, so
    // callers can tell it from a one-pixel box, where both are equal.
    EXPECT_LT(x1s, x0s);
  }
}

// ---- bad input --------------------------------------------------------------------------

// Millions of percent: every position steps by less than one source pixel
// from the corner the cut starts at, so the whole target shows that pixel.
TEST_F(Drawers, HugeSizesStayInsideTheTarget) {
  // All four corners of this 40 x 40 sample are solid, so the single pixel that fills the clip is
  // visible for every mirroring.
  const Graphic g = sample(40, 40);
  for (int size : {2000000, INT_MAX}) {
    for (int flags = 0; flags < 8; flags++) {
      SCOPED_TRACE(testing::Message() << size << " " << flags);
      Target before(32, 24);
      Target t = before;
      t.make_current();
      // Smaller than the target on all sides, so the border must keep its background even though
      // the scaled graphic reaches far beyond it.
      set_clip({2, 30, 1, 23});
      sp_escalado(g.px.data(), 10, 10, 40, 40, 20, 20, size, flags);
      int sx = flags & 1 ? 39 : 0, sy = flags & 2 ? 39 : 0;
      // Constant mappings state the result directly: source column 0, or 39 when mirrored,
      // everywhere. scaled_origin() cannot be used, because its int product INT_MAX * 20 would
      // overflow.
      Target want = drawn(before, g, flags, {2, 30, 1, 23}, [=](int) { return sx; }, [=](int) { return sy; });
      EXPECT_TRUE(same_picture(t, want));
    }
  }
}

TEST_F(Drawers, PositionsNearTheLimitsDrawNothing) {
  const Graphic g = sample(9, 7);
  struct Pos {
    int x, y;
  };
  // Each case puts at least one coordinate at an end of the int range, where adding a width or
  // subtracting a scaled centre in 32 bits would wrap round and could bring the graphic back onto
  // the target.
  for (Pos p : {Pos{INT_MAX, 3}, Pos{INT_MIN, 3}, Pos{3, INT_MAX}, Pos{3, INT_MIN}, Pos{INT_MAX, INT_MIN}}) {
    // Even at 1000000 % the graphic is only 90000 x 70000 pixels, far too small to reach the
    // target from these positions, so an unchanged target is the right result for every size.
    for (int size : {100, 150, 1000000}) {
      SCOPED_TRACE(testing::Message() << p.x << " " << p.y << " " << size);
      Target before(16, 16);
      Target t = before;
      t.make_current();
      set_clip(whole(t));
      sp_escalado(g.px.data(), p.x, p.y, 9, 7, 4, 3, size, 0);
      sp_cortado(g.px.data(), p.x, p.y, 9, 7, 0);
      EXPECT_TRUE(same_picture(t, before));
    }
  }
}

// A caller that hands sp_normal a graphic beyond the target gets the part
// inside it, and the clip rectangle is never trusted beyond the target.
TEST_F(Drawers, NothingLeavesTheTarget) {
  // On the 16 x 12 target, sp_normal at (11, -3) runs over the right and top edges, sp_cortado at
  // (-4, 8) over the left and bottom ones, and at 300 % sp_escalado covers columns -4..22 and rows
  // -3..17, past all four. The three drawings overlap, so the guards are checked and not the
  // picture.
  const Graphic g = sample(9, 7);
  for (int flags : {0, 1, 4, 7}) {
    SCOPED_TRACE(flags);
    Target before(16, 12);
    Target t = before;
    t.make_current();
    set_clip({-100, 100, -100, 100});
    sp_normal(g.px.data(), 11, -3, 9, 7, flags);
    sp_cortado(g.px.data(), -4, 8, 9, 7, flags);
    sp_escalado(g.px.data(), 8, 6, 9, 7, 4, 3, 300, flags);
    EXPECT_TRUE(t.guards_intact());
  }
}

// Wider than the 16-bit coordinates of the rotated drawer: the copies
// still show the right columns.
TEST_F(Drawers, GraphicWiderThan32767) {
  const int w = 40000;
  Graphic g{w, 2, std::vector<uint8_t>(size_t(w) * 2)};
  // The hole rule uses the running index here instead of x and y, and the colours repeat every 251
  // pixels. A source column off by one still shows as a different value.
  for (size_t i = 0; i < g.px.size(); i++) g.px[i] = uint8_t(i % 7 == 3 ? 0 : i % 251 + 1);
  for (int flags : {0, 1, 3, 4}) {
    SCOPED_TRACE(flags);
    Target before(64, 6);
    Target t = before;
    t.make_current();
    set_clip(whole(t));
    // Screen column 0 must show source column 20000, or 39999 - 20000 = 19999 when mirrored.
    sp_cortado(g.px.data(), -20000, 1, w, 2, flags);
    EXPECT_TRUE(same_picture(t, drawn_at(before, g, -20000, 1, flags, whole(t))));

    t = before;
    t.make_current();
    // At 50 % about centre 20000 the corner is 10 - 10000 = -9990, so screen column 0 reads source
    // column 9990 * 2 = 19980. Both the corner and the source offset are far outside the target
    // while the visible part is only 64 columns wide.
    sp_escalado(g.px.data(), 10, 2, w, 2, 20000, 0, 50, flags);
    int x0 = scaled_origin(10, w, 20000, 50, flags & 1), y0 = scaled_origin(2, 2, 0, 50, flags & 2);
    Target want = drawn(before, g, flags, whole(before), exact_scale(x0, w, 1, 2, flags & 1),
                        exact_scale(y0, 2, 1, 2, flags & 2));
    EXPECT_TRUE(same_picture(t, want));
  }
}

// ---- through the graphic store: pinta_sprite and put_sprite --------------------------------

struct Entry {
  int code;
  Graphic pic;
  // Control points, starting with point 0. Left empty, the graphic has none and its centre is the
  // middle.
  std::vector<std::pair<int, int>> points = {};
};

// An FPG file of the entries, entered into the first free slot.
int install_entries(const std::vector<Entry>& entries) {
  // Converts the entries to the fixture format and returns the slot number they were given, which
  // is the file number that processes and put_sprite use.
  std::vector<FpgGraphic> graphics;
  for (const Entry& e : entries) graphics.push_back({e.code, e.pic.w, e.pic.h, e.points, e.pic.px});
  return install_fpg(fpg_bytes(graphics));
}

struct ExitCalled {};
// Takes the place of the program's exit. Throwing instead of returning unwinds out of the renderer
// to the catch in draw() or put(), so the error path does not run on after its message and the
// test process survives.
[[noreturn]] void throw_exit(int) { throw ExitCalled{}; }

struct HookCall {
  int calls = 0;
  uint8_t* pixels = nullptr;
  // In the order of the hook's parameters after the pixels: x, y, w, h, cx, cy, angle, size,
  // flags.
  std::array<int, 9> args{};
};
// The hook's parameters carry no context, so it leaves its results in this global. A test has to
// clear it first, or calls from an earlier test would be counted.
HookCall hook_call;
void record_hook(uint8_t* pixels, int x, int y, int w, int h, int cx, int cy, int angle, int size, int flags) {
  hook_call.calls++;
  hook_call.pixels = pixels;
  hook_call.args = {x, y, w, h, cx, cy, angle, size, flags};
}

// What plane_two() hands out for plane 2; a test fills it in before setting plane_view.
PlaneView test_plane{};
// Plane 2 is active and every other number is not. For an inactive plane it returns false without
// touching *view.
bool plane_two(int plane, PlaneView* view) {
  if (plane != 2) return false;
  *view = test_plane;
  return true;
}

// The main process of a loaded program, graphics in files 0 and 1, and a
// 48 x 32 test target standing in for the frame buffer.
class Renderer : public Drawers {
 protected:
  void SetUp() override {
    // The program's global table is used by the angle tests: first the count 4, then the entries
    // 1, 2, -3 and 0.
    ASSERT_TRUE(load_in_process("global table[] = {4, 1, 2, -3, 0}\nprocess main()\n  FRAME\n  RETURN\n"));
    // Runs after the load, so the globals it saves and later restores are those the load left
    // behind, and the test's mix table is the last one set.
    Drawers::SetUp();
    saved_regions = region;
    paleta_cargada = 1;  // no palette change: it would rebuild the mix table
    // The tests refer to these graphics by file and code, so the slot numbers are asserted. Code 2
    // has a real control point 0, code 3 one whose x is 0xFFFF, and the others have none.
    ASSERT_EQ(install_entries({{1, sample(7, 5)},
                           {2, sample(5, 3), {{1, 0}}},
                           {3, sample(6, 4), {{0xFFFF, 2}}},
                           {4, sample(10, 6)},
                           {999, sample(4, 4)}}),
              0);
    ASSERT_EQ(install_entries({{5, sample(3, 3)}}), 1);
    screen.make_current();
    // Opens every region to the whole target, so a process is clipped only where a test narrows a
    // region itself.
    region.fill({0, screen.w, 0, screen.h});
    p = id_start;
    // Gives the process a known state: graphic 1 of file 0 at (20, 12), unscaled and unrotated.
    // The box cells start at -7, except box_x1, which starts at -1; a test can thus tell cells
    // that were written from cells left alone.
    for (auto [cell, v] : std::initializer_list<std::array<int, 2>>{{loc::coord_type, 0},
                                                                     {loc::x, 20},
                                                                     {loc::y, 12},
                                                                     {loc::graphic, 1},
                                                                     {loc::file, 0},
                                                                     {loc::size, 100},
                                                                     {loc::angle, 0},
                                                                     {loc::flags, 0},
                                                                     {loc::region, 0},
                                                                     {loc::angle_graphics, 0},
                                                                     {loc::resolution, 0},
                                                                     {loc::box_x0, -7},
                                                                     {loc::box_y0, -7},
                                                                     {loc::box_x1, -1},
                                                                     {loc::box_y1, -7}})
      mem[p + cell] = v;
    // Selects the process that pinta_sprite() draws.
    ide = p;
    zot_exit_handler = throw_exit;
  }
  // Takes the hooks out before the drawing globals are restored. A putsprite left in place would
  // swallow the drawing of later tests, and throw_exit would throw where nothing catches it.
  void TearDown() override {
    zot_exit_handler = nullptr;
    putsprite = nullptr;
    plane_view = nullptr;
    region = saved_regions;
    init_graphics();
    paleta_cargada = 0;
    Drawers::TearDown();
  }

  // Draws the process; fails the test on any output or error.
  void draw() {
    // Output is captured round the call and the exit exception is caught inside, so the capture is
    // ended on both paths. A process that cannot be drawn must be skipped silently, hence the
    // empty output expected even for bad codes.
    testing::internal::CaptureStdout();
    bool exited = false;
    try {
      pinta_sprite();
    } catch (const ExitCalled&) {
      exited = true;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(exited);
  }
  // The recorded edges in the order x0, y0, x1, y1, right and bottom inclusive unless they were
  // clamped.
  std::array<int, 4> box() const {
    return {mem[p + loc::box_x0], mem[p + loc::box_y0], mem[p + loc::box_x1], mem[p + loc::box_y1]};
  }
  Graphic graphic(int file, int code) const {
    // Reads the graphic back from the store, so the expected picture uses the same pixels the
    // renderer sees. The code must exist, since the record is dereferenced unchecked.
    GraphicRecord* rec = g[file].grf[code];
    const uint8_t* px = graphic_pixels(rec);
    return {rec->width, rec->height, std::vector<uint8_t>(px, px + rec->width * rec->height)};
  }

  // The drawing target of the process tests. It belongs to the fixture, so copia stays valid until
  // TearDown has put the old pointer back.
  Target screen{48, 32};
  // Equal to the screen before drawing; it serves both as the starting picture for drawn() and as
  // the expected result when nothing is drawn.
  const Target blank{48, 32};
  std::array<Region, MAX_REGIONS> saved_regions{};
  int p = 0;
};

struct CentreCase {
  const char* name;
  int code, flags;
  int left, top;  // where the graphic's corner lands for a process at (20, 12)
};

void PrintTo(const CentreCase& c, std::ostream* os) { *os << c.name; }

class ProcessCentre : public Renderer, public testing::WithParamInterface<CentreCase> {};

// Compares the picture with the graphic placed at the listed corner, and the recorded box with the
// same corner plus the size minus one.
TEST_P(ProcessCentre, PlacesTheCentreAtXY) {
  const CentreCase& c = GetParam();
  mem[p + loc::graphic] = c.code;
  mem[p + loc::flags] = c.flags;
  draw();
  const Graphic pic = graphic(0, c.code);
  EXPECT_TRUE(same_picture(screen, drawn_at(blank, pic, c.left, c.top, c.flags, whole(blank))));
  EXPECT_EQ(box(), (std::array<int, 4>{c.left, c.top, c.left + pic.w - 1, c.top + pic.h - 1}));
}

// The corner is (20, 12) minus the centre, mirrored where the flags say so: 7 x 5 gives (20 - 3,
// 12 - 2) = (17, 10), and point (1, 0) of the 5 x 3 graphic gives (19, 12), or with flags 3 the
// centre (3, 2) and the corner (17, 10). A first point of 0xFFFF counts as absent and falls back
// to half the size.
INSTANTIATE_TEST_SUITE_P(
    Centres, ProcessCentre,
    testing::Values(CentreCase{"half_size", 1, 0, 17, 10},        // 7 x 5: centre (3, 2)
                    CentreCase{"point_zero", 2, 0, 19, 12},       // point 0 at (1, 0)
                    CentreCase{"point_mirrored", 2, 3, 17, 10},   // (5 - 1 - 1, 3 - 1 - 0)
                    CentreCase{"point_ffff_absent", 3, 0, 17, 10},  // 6 x 4: centre (3, 2)
                    CentreCase{"ghost", 4, 4, 15, 9}),
    [](const testing::TestParamInfo<CentreCase>& info) { return std::string(info.param.name); });

// 5 / 2 is 2, so the left edge is 20 - 2 = 18.
TEST_F(Renderer, FiveWideIsCentredOnColumnTwo) {
  ASSERT_EQ(install_entries({{7, sample(5, 1)}}), 2);
  mem[p + loc::file] = 2;
  mem[p + loc::graphic] = 7;
  draw();
  EXPECT_EQ(box()[0], 18);
}

TEST_F(Renderer, ResolutionDividesTowardZero) {
  // Rounding down instead would give -2 and a corner at -5, one column further left.
  mem[p + loc::x] = -15;  // -1.5: -1, so the 7-wide graphic starts at -4
  mem[p + loc::y] = 125;
  mem[p + loc::resolution] = 10;
  draw();
  EXPECT_TRUE(same_picture(screen, drawn_at(blank, graphic(0, 1), -4, 10, 0, whole(blank))));
}

struct BadCode {
  const char* name;
  int file, code;
};

void PrintTo(const BadCode& c, std::ostream* os) { *os << c.name; }

class ProcessBadCode : public Renderer, public testing::WithParamInterface<BadCode> {};

// The drawing path stays quiet where put_sprite raises an error, see PutSpriteError. The -1 left
// in box_x1 shows that no box was recorded either.
TEST_P(ProcessBadCode, DrawsNothingAndSaysNothing) {
  mem[p + loc::file] = GetParam().file;
  mem[p + loc::graphic] = GetParam().code;
  draw();
  EXPECT_TRUE(same_picture(screen, blank));
  EXPECT_EQ(mem[p + loc::box_x1], -1);
}

INSTANTIATE_TEST_SUITE_P(Codes, ProcessBadCode,
                         testing::Values(BadCode{"file64", 64, 1}, BadCode{"file_negative", -1, 1},
                                         BadCode{"code0", 0, 0}, BadCode{"code2000", 0, 2000},
                                         BadCode{"code1000_file1", 1, 1000}, BadCode{"not_loaded", 9, 1},
                                         BadCode{"missing", 0, 998}, BadCode{"missing_map", 0, 1000}),
                         [](const testing::TestParamInfo<BadCode>& info) { return std::string(info.param.name); });

struct AngleCase {
  int angle, flags;
  // The cells expected after drawing: the chosen graphic is written back to the process, and flags
  // and angle may change as well.
  int graphic, flags_after, angle_after;  // graphic 0: nothing is drawn
};

void PrintTo(const AngleCase& c, std::ostream* os) { *os << "angle " << c.angle << ", flags " << c.flags; }

// table = {4, 1, 2, -3, 0}: four sectors of 90 degrees, sector 0 centred on 0.
class AngleGraphics : public Renderer, public testing::WithParamInterface<AngleCase> {};

TEST_P(AngleGraphics, PicksTheSectorsGraphic) {
  const AngleCase& c = GetParam();
  // The cell holds the address of the table, whose first cell is the number of sectors.
  mem[p + loc::angle_graphics] = sym("table");
  mem[p + loc::angle] = c.angle;
  mem[p + loc::flags] = c.flags;
  // Starts with a graphic that is not in the table, so a test in which the table was ignored
  // cannot pass by accident.
  mem[p + loc::graphic] = 4;
  draw();
  EXPECT_EQ(mem[p + loc::graphic], c.graphic);
  EXPECT_EQ(mem[p + loc::flags], c.flags_after);
  EXPECT_EQ(mem[p + loc::angle], c.angle_after);
  if (c.graphic == 0) {
    EXPECT_TRUE(same_picture(screen, blank));
    return;
  }
  // Never rotated: the angle only chose the graphic.
  const Graphic pic = graphic(0, c.graphic);
  // Works the corner out from the stored centre, mirrored by the flags after drawing, because a
  // negative table entry sets the horizontal bit itself.
  GraphicPoint centre = graphic_centre(g[0].grf[c.graphic]);
  int cx = c.flags_after & 1 ? pic.w - 1 - centre.x : centre.x;
  int cy = c.flags_after & 2 ? pic.h - 1 - centre.y : centre.y;
  EXPECT_TRUE(same_picture(screen, drawn_at(blank, pic, 20 - cx, 12 - cy, c.flags_after, whole(blank))));
}

// The sector is (angle + 45000) / 90000, wrapped at 4: 44999 gives 0, 45000 gives 1 and 315000
// gives 4, which is 0 again. Flags are cut to eight bits and bit 0 is replaced by the entry's
// sign: 0x1FA becomes 0xFA, and entry -3 sets bit 0 to make 0xFB. INT_MIN is -83648 after removing
// whole turns, so it normalises to 276352 and falls into sector 3.
INSTANTIATE_TEST_SUITE_P(Sectors, AngleGraphics,
                         testing::Values(AngleCase{44999, 0, 1, 0, 44999}, AngleCase{45000, 0, 2, 0, 45000},
                                         AngleCase{45000, 1, 2, 0, 45000},       // bit 0 is the table's
                                         AngleCase{135000, 0x1FA, 3, 0xFB, 135000},  // negative: mirrored
                                         AngleCase{225000, 0, 0, 0, 225000},     // entry 0
                                         AngleCase{315000, 0, 1, 0, 315000},     // past the last: sector 0
                                         AngleCase{-90000, 2, 0, 2, 270000},     // normalised first
                                         AngleCase{-1, 0, 1, 0, 359999},
                                         AngleCase{INT_MIN, 0, 0, 0, 276352}));

TEST_F(Renderer, TablesThatCannotBeOneHideTheProcess) {
  const int table = sym("table");
  struct Case {
    int address, count;
  };
  // Three counts that are refused, then a table whose count cell is valid but whose 5 entries
  // would run past the end of memory, since only 3 cells are left there, and two addresses outside
  // memory altogether.
  for (Case c : {Case{table, 0}, Case{table, 257}, Case{table, -4}, Case{MEM_CELLS - 3, 5}, Case{MEM_CELLS, 1},
                 Case{INT_MAX, 1}}) {
    SCOPED_TRACE(c.address);
    // The count is written only where the address is a real cell; the last two cases have nowhere
    // to store one.
    if (mem_valid(c.address)) mem[c.address] = c.count;
    mem[p + loc::angle_graphics] = c.address;
    mem[p + loc::angle] = -5;
    mem[p + loc::flags] = 1;
    draw();
    EXPECT_TRUE(same_picture(screen, blank));
    EXPECT_EQ(mem[p + loc::box_x1], -1);
    EXPECT_EQ(mem[p + loc::graphic], 1);
    // A refused table must leave the process untouched. With a usable table the angle would have
    // been normalised, as -1 becomes 359999 in AngleGraphics.
    EXPECT_EQ(mem[p + loc::angle], -5);
    EXPECT_EQ(mem[p + loc::flags], 1);
  }
  // Clears the count that the fourth case left near the end of memory.
  mem[MEM_CELLS - 3] = 0;
}

// The hook gets the position after the resolution is divided out (300 / 10 = 30, 12 / 10 = 1) but
// angle, size and flags as the process has them. The centre arrives as stored, (1, 0), although
// flag bit 1 asks for vertical mirroring, so mirroring it is left to the hook. Nothing is drawn
// and no box is recorded.
TEST_F(Renderer, HookReplacesTheDrawing) {
  hook_call = {};
  putsprite = record_hook;
  mem[p + loc::graphic] = 2;
  mem[p + loc::x] = 300;
  mem[p + loc::resolution] = 10;
  mem[p + loc::angle] = 1234;
  mem[p + loc::size] = 77;
  mem[p + loc::flags] = 6;
  draw();
  EXPECT_EQ(hook_call.calls, 1);
  EXPECT_EQ(hook_call.pixels, graphic_pixels(g[0].grf[2]));
  EXPECT_EQ(hook_call.args, (std::array<int, 9>{30, 1, 5, 3, 1, 0, 1234, 77, 6}));
  EXPECT_TRUE(same_picture(screen, blank));
  EXPECT_EQ(mem[p + loc::box_x1], -1);
}

struct RegionCase {
  const char* name;
  // The region number given to the process; rect matters only when it is 3.
  int number;
  Region rect;  // region 3's rectangle
  Clip clip;    // what is drawn into
};

void PrintTo(const RegionCase& c, std::ostream* os) { *os << c.name; }

class ProcessRegion : public Renderer, public testing::WithParamInterface<RegionCase> {};

// The expected picture is the graphic clipped to c.clip, so the cases state directly which part of
// the region survives on the 48 x 32 screen.
TEST_P(ProcessRegion, ClipsToTheRegionInsideTheScreen) {
  const RegionCase& c = GetParam();
  region[3] = c.rect;
  mem[p + loc::region] = c.number;
  mem[p + loc::graphic] = 4;  // 10 x 6 from (15, 9)
  draw();
  EXPECT_TRUE(same_picture(screen, drawn_at(blank, graphic(0, 4), 15, 9, 0, c.clip)));
}

// {20, 480, -40, 12} is cut to {20, 48, 0, 12}. A region that is empty or lies off the screen
// hides the graphic, while the numbers 32 and -1 mean the whole screen and are not an error.
INSTANTIATE_TEST_SUITE_P(
    Regions, ProcessRegion,
    testing::Values(RegionCase{"inside", 3, {17, 22, 10, 13}, {17, 22, 10, 13}},
                    RegionCase{"partly_off_screen", 3, {20, 480, -40, 12}, {20, 48, 0, 12}},
                    RegionCase{"wholly_off_screen", 3, {60, 90, 0, 32}, {0, 0, 0, 0}},
                    RegionCase{"empty", 3, {18, 18, 0, 32}, {0, 0, 0, 0}},
                    RegionCase{"number_32_whole_screen", 32, {0, 0, 0, 0}, {0, 48, 0, 32}},
                    RegionCase{"number_negative_whole_screen", -1, {0, 0, 0, 0}, {0, 48, 0, 32}}),
    [](const testing::TestParamInfo<RegionCase>& info) { return std::string(info.param.name); });

struct BoxCase {
  const char* name;
  int x, y;
  std::array<int, 4> box;  // box_x1 -1: nothing recorded
};

void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

// Graphic 4 (10 x 6, centre (5, 3)) in region 3 = (8, 40) x (4, 28).
class ProcessBox : public Renderer, public testing::WithParamInterface<BoxCase> {};

// Runs with the region {8, 40, 4, 28} and compares all four cells, so a case in which nothing is
// recorded also proves that the starting values survived.
TEST_P(ProcessBox, RecordsTheBoxClampedToTheClip) {
  const BoxCase& c = GetParam();
  region[3] = {8, 40, 4, 28};
  mem[p + loc::region] = 3;
  mem[p + loc::graphic] = 4;
  mem[p + loc::x] = c.x;
  mem[p + loc::y] = c.y;
  draw();
  EXPECT_EQ(box(), c.box);
}

// At (9, 5) the graphic covers columns 4..13 and rows 2..7, and the left and top edges clamp to 8
// and 4. At (38, 26) it covers columns 33..42 and the right edge clamps to 40, one past the last
// drawable column.
INSTANTIATE_TEST_SUITE_P(
    Boxes, ProcessBox,
    testing::Values(BoxCase{"inside", 20, 12, {15, 9, 24, 14}},
                    BoxCase{"in_the_corner", 13, 7, {8, 4, 17, 9}},
                    BoxCase{"crossing_left_top", 9, 5, {8, 4, 13, 7}},
                    // the right and bottom edges clamp to the exclusive bound
                    BoxCase{"crossing_right_bottom", 38, 26, {33, 23, 40, 28}},
                    BoxCase{"outside", 100, 12, {-7, -7, -1, -7}},
                    BoxCase{"far_outside", INT_MIN, INT_MAX, {-7, -7, -1, -7}}),
    [](const testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.name); });

TEST_F(Renderer, ExactFitIsTheWholeRectangle) {
  // The graphic's last column 24 and last row 14 are the last ones inside the region, so nothing
  // may be cut and the box must not be clamped.
  region[3] = {15, 25, 9, 15};  // graphic 4 at (20, 12) covers exactly this
  mem[p + loc::region] = 3;
  mem[p + loc::graphic] = 4;
  draw();
  EXPECT_EQ(box(), (std::array<int, 4>{15, 9, 24, 14}));
  EXPECT_TRUE(same_picture(screen, drawn_at(blank, graphic(0, 4), 15, 9, 0, whole(blank))));
}

TEST_F(Renderer, OnlyScreenProcessesRecordABox) {
  for (int coord_type : {2, 3, -1}) {
    mem[p + loc::coord_type] = coord_type;
    draw();
    EXPECT_EQ(mem[p + loc::box_x1], -1) << coord_type;
  }
  // The graphic is still drawn for these coordinate types; only the recording of the box is
  // skipped.
  EXPECT_NE(screen.bytes, blank.bytes);
}

TEST_F(Renderer, SizeScalesAboutTheCentre) {
  mem[p + loc::graphic] = 4;  // 10 x 6, centre (5, 3): at 200 % from (10, 6)
  mem[p + loc::size] = 200;
  mem[p + loc::flags] = 1;
  draw();
  const Graphic pic = graphic(0, 4);
  // The mirrored centre is 10 - 1 - 5 = 4, doubled to 8, so the left edge is 12 and the box runs
  // to 12 + 19 = 31. The vertical axis is not mirrored: 12 - 2 * 3 = 6.
  int x0 = 20 - 2 * (10 - 1 - 5);
  Target want = drawn(blank, pic, 1, whole(blank), exact_scale(x0, 10, 2, 1, true), exact_scale(6, 6, 2, 1, false));
  EXPECT_TRUE(same_picture(screen, want));
  EXPECT_EQ(box(), (std::array<int, 4>{x0, 6, x0 + 19, 17}));
}

// A quarter turn of a wide graphic covers a tall box.
TEST_F(Renderer, AngleRotates) {
  mem[p + loc::graphic] = 4;
  mem[p + loc::angle] = 90000;
  draw();
  auto [x0, y0, x1, y1] = box();
  // Turned by 90 degrees the 10 x 6 graphic is about 6 wide and 10 tall; the bounds allow one
  // pixel of rounding each way.
  EXPECT_LE(x1 - x0 + 1, 7);
  EXPECT_GE(y1 - y0 + 1, 9);
  EXPECT_NE(screen.bytes, blank.bytes);
}

TEST_F(Renderer, ScrollProcessDrawsInItsPlanesWindow) {
  // The fields act as window corner (8, 6), size 16 x 12 and plane position (100, 50). The clip
  // expected below, {8, 24, 6, 18}, is that window.
  test_plane = {8, 6, 16, 12, 100, 50};
  plane_view = plane_two;
  mem[p + loc::coord_type] = 1;
  mem[p + loc::region] = 32;
  mem[p + loc::graphic] = 4;
  mem[p + loc::x] = 110;  // 110 + 8 - 100 = 18 on screen
  mem[p + loc::y] = 57;   // 57 + 6 - 50 = 13
  snum = 2;
  draw();
  EXPECT_TRUE(same_picture(screen, drawn_at(blank, graphic(0, 4), 13, 10, 0, {8, 24, 6, 18})));
  EXPECT_EQ(mem[p + loc::box_x1], -1);

  // An inactive plane: clipped by the region, not moved.
  Target again = blank;
  // A fresh target keeps the first picture out of the second comparison.
  again.make_current();
  mem[p + loc::x] = 20;
  mem[p + loc::y] = 12;
  // plane_two() returns false for 3, so the coordinates are taken as screen coordinates.
  snum = 3;
  draw();
  EXPECT_TRUE(same_picture(again, drawn_at(blank, graphic(0, 4), 15, 9, 0, whole(blank))));
}

// ---- put_sprite ------------------------------------------------------------------------

struct PutResult {
  // exited tells whether the error path reached the exit handler; out holds everything printed on
  // the way.
  bool exited = false;
  std::string out;
};

// Calls put_sprite with t as the explicit buffer and catches the exit, so one test can look at the
// error and the target together and then call again.
PutResult put(int file, int code, int x, int y, int angle, int size, int flags, int reg, Target& t) {
  PutResult r;
  testing::internal::CaptureStdout();
  try {
    put_sprite(file, code, x, y, angle, size, flags, reg, t.data(), t.w, t.h);
  } catch (const ExitCalled&) {
    r.exited = true;
  }
  // Pushes out what C stdio still holds in its buffer, so the captured text is complete.
  std::fflush(stdout);
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

struct PutError {
  const char* name;
  int file, code;
  const char* message;
};

void PrintTo(const PutError& c, std::ostream* os) { *os << c.name; }

class PutSpriteError : public Renderer, public testing::WithParamInterface<PutError> {};

// The same bad call is made twice: with a built-in active it must print exactly one message and
// exit, and with v_function at -1 it must return silently. The target stays unchanged both times.
TEST_P(PutSpriteError, RaisesTheLookupsMessage) {
  const PutError& c = GetParam();
  Target t(20, 10);
  const Target before = t;
  // The active built-in decides the name in brackets at the end of the message, here xput.
  v_function = 23;
  PutResult r = put(c.file, c.code, 5, 5, 0, 100, 0, 0, t);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.out, std::string("ZOT Execution error: ") + c.message + " (xput)");
  EXPECT_TRUE(same_picture(t, before));

  // While errors are ignored it simply draws nothing.
  v_function = -1;
  r = put(c.file, c.code, 5, 5, 0, 100, 0, 0, t);
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(same_picture(t, before));
  // The early return must also leave the global target pointing at the screen.
  EXPECT_EQ(copia, screen.data());
}

// The literals are split after some escapes because a hexadecimal escape swallows every hex digit
// that follows: joined up, the d of "digo" or the f of "fico" would become part of the byte.
INSTANTIATE_TEST_SUITE_P(
    Codes, PutSpriteError,
    testing::Values(PutError{"file64", 64, 1, "C\xa2" "digo de fichero inv\xa0lido."},
                    PutError{"file_negative", -1, 1, "C\xa2" "digo de fichero inv\xa0lido."},
                    PutError{"code0", 0, 0, "C\xa2" "digo de gr\xa0" "fico inv\xa0lido."},
                    PutError{"code1000_file1", 1, 1000, "C\xa2" "digo de gr\xa0" "fico inv\xa0lido."},
                    PutError{"not_loaded", 9, 1, "Se intent\xa2 usar un fichero FPG antes de cargarlo."},
                    PutError{"missing", 1, 6, "Se intent\xa2 utilizar un gr\xa0" "fico que no existe."}),
    [](const testing::TestParamInfo<PutError>& info) { return std::string(info.param.name); });

// put_sprite switches the global target to its buffer for the call and must switch it back.
// Mirrored, the centre (1, 0) of the 5 x 3 graphic becomes column 3, so the corner is (6 - 3, 4)
// and the box is 3..7 by 4..6. Region 40 names no region, so the whole buffer is the clip.
TEST_F(Renderer, PutSpriteDrawsIntoItsBufferAndPutsTheTargetBack) {
  Target t(20, 10);
  const Target before = t;
  PutResult r = put(0, 2, 6, 4, 0, 100, 1, 40, t);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(same_picture(t, drawn_at(before, graphic(0, 2), 3, 4, 1, whole(before))));
  EXPECT_EQ((std::array<int, 4>{x0s, y0s, x1s, y1s}), (std::array<int, 4>{3, 4, 7, 6}));
  EXPECT_EQ(copia, screen.data());
  EXPECT_EQ(vga_an, 48);
  EXPECT_EQ(vga_al, 32);
  EXPECT_TRUE(same_picture(screen, blank));

  put(0, 4, 10, 5, 0, 50, 0, 40, t);  // 5 x 3 from (10 - 2, 5 - 1)
  EXPECT_EQ((std::array<int, 4>{x0s, y0s, x1s, y1s}), (std::array<int, 4>{8, 4, 12, 6}));
  // The rotated path has to record its box and restore the target as well; one pixel of rounding
  // is allowed as in AngleRotates.
  put(0, 4, 10, 5, 90000, 100, 0, 40, t);
  EXPECT_LE(x1s - x0s + 1, 7);
  EXPECT_GE(y1s - y0s + 1, 9);
  EXPECT_EQ(copia, screen.data());
}

TEST_F(Renderer, PutSpriteRegionLargerThanTheBufferClipsToIt) {
  region[6] = {-50, 500, -50, 500};
  Target t(20, 10);
  const Target before = t;
  // Positions near two opposite corners, so the 10 x 6 graphic runs over the left and top edges
  // and then over the right and bottom ones; at 300 % it is larger than the buffer itself.
  for (auto [x, y] : {std::array<int, 2>{1, 1}, std::array<int, 2>{18, 8}}) {
    put(0, 4, x, y, 0, 100, 0, 6, t);
    put(0, 4, x, y, 0, 300, 2, 6, t);
  }
  EXPECT_TRUE(t.guards_intact());
  Target once = before;
  // On a fresh buffer the graphic's corner is (1 - 5, 1 - 3) = (-4, -2), and just the part inside
  // the buffer may appear.
  put(0, 4, 1, 1, 0, 100, 0, 6, once);
  EXPECT_TRUE(same_picture(once, drawn_at(before, graphic(0, 4), -4, -2, 0, whole(before))));
}

TEST_F(Renderer, PutSpriteRegionOutsideTheBufferIsNoError) {
  Target t(20, 10);
  const Target before = t;
  // Each region touches one edge of the 20 x 10 buffer from outside. Bounds are half-open, so a
  // region starting at column 20 or ending at column 0 shares no pixel with it.
  for (Region r : {Region{20, 30, 0, 10}, Region{-10, 0, 0, 10}, Region{0, 20, 10, 12}, Region{0, 20, -5, 0}}) {
    region[7] = r;
    // A marker value that no drawing here produces; finding it again shows that no box was
    // recorded.
    x0s = y0s = x1s = y1s = 77;
    v_function = 23;
    // Code 998 would normally raise an error with v_function at 23. Its silence here shows that
    // the empty clip ends the call before the graphic is looked up, an order that games with such
    // regions rely on to keep running.
    for (int code : {4, 998}) {  // an existing graphic and a missing one
      PutResult res = put(0, code, 5, 5, 0, 100, 0, 7, t);
      EXPECT_FALSE(res.exited);
      EXPECT_EQ(res.out, "");
    }
    EXPECT_TRUE(same_picture(t, before));
    EXPECT_EQ((std::array<int, 4>{x0s, y0s, x1s, y1s}), (std::array<int, 4>{77, 77, 77, 77}));
  }
}

TEST_F(Renderer, PutSpriteFarAwayDrawsNothing) {
  Target t(20, 10);
  const Target before = t;
  for (auto [x, y] : {std::array<int, 2>{INT_MAX, 0}, std::array<int, 2>{INT_MIN, 0}, std::array<int, 2>{0, INT_MAX},
                      std::array<int, 2>{0, INT_MIN}}) {
    // Even at 5000000 % the 10-wide graphic spans only 500000 pixels, so it cannot reach the
    // buffer from either end of the int range. The three sizes cover the unscaled and the scaled
    // path, and the flags 3 and 4 mirroring and mixing.
    for (int size : {100, 300, 5000000}) {
      put(0, 4, x, y, 0, size, 3, 40, t);
      put(0, 999, x, y, 0, size, 4, 40, t);
    }
  }
  EXPECT_TRUE(same_picture(t, before));
}

}  // namespace
