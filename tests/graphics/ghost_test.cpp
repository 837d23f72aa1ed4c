// ghost_test.cpp - the transparency table and the nearest-colour search:
// the table's shape for any palette, hand-worked palettes that end the
// search at each of its stages, a step-by-step model of the search for
// many palettes, and find_color's exclusions and ties.
//
// Depends on: graphics/ghost.h, graphics/palette.h.
#include "graphics/ghost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "graphics/palette.h"

namespace {

using Palette = std::array<uint8_t, 768>;

// Gives all 256 colours the same components. Tests start from this and overwrite a few entries
// with put(), so the colours they do not name sit at one known place, far from the target being
// mixed.
Palette filled(uint8_t r, uint8_t g, uint8_t b) {
  Palette p{};
  for (int i = 0; i < 256; i++) p[i * 3] = r, p[i * 3 + 1] = g, p[i * 3 + 2] = b;
  return p;
}

// Stores the components as given, with no clamp to 63. Colour c occupies bytes c * 3 to c * 3 + 2,
// so colour 255 ends exactly at byte 767.
void put(Palette& p, int c, uint8_t r, uint8_t g, uint8_t b) {
  p[c * 3] = r;
  p[c * 3 + 1] = g;
  p[c * 3 + 2] = b;
}

// Fixture for tests that work on the global palette and table. It keeps a copy of the palette and
// of last_c1 and puts both back afterwards, so a test may overwrite them freely. The table itself
// is not restored: a test that reads it must call build() first.
class Ghost : public ::testing::Test {
 protected:
  void SetUp() override {
    // build() and mix() rely on what these two calls set up. A fatal failure in SetUp keeps the
    // test body from running.
    ASSERT_TRUE(alloc_ghost());
    ASSERT_TRUE(crea_cuad());
    std::memcpy(saved.data(), paleta, 768);
    saved_ink = last_c1;
  }
  void TearDown() override {
    std::memcpy(paleta, saved.data(), 768);
    last_c1 = saved_ink;
  }

  // The palette goes into the global first, because the two calls after it take no arguments and
  // the table has to follow the new colours. A second build() overwrites the table, so a test that
  // compares two tables must copy the first.
  static void build(const Palette& p) {
    std::memcpy(paleta, p.data(), 768);
    init_ghost();
    crear_ghost();
  }
  // The first colour picks the row of 256 entries and the second the column: mix(1, 0) reads entry
  // 256, mix(0, 1) reads entry 1.
  static int mix(int a, int b) { return ghost[a * 256 + b]; }

  Palette saved{};
  int saved_ink = 1;
};

// A palette as games ship them: ramps of several hues from black to full.
Palette ramps_palette() {
  // The k / 4 term lifts the channels a hue leaves at zero, so the pure red ramp ends at (63, 7,
  // 7). The min is needed at the top: k = 31 gives 62 + 7 = 69, cut to 63. Step 0 of all eight
  // ramps is black, which also puts duplicate colours into the palette.
  Palette p{};
  const int hues[8][3] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {1, 2, 3}};
  for (int h = 0; h < 8; h++)
    for (int k = 0; k < 32; k++)
      for (int ch = 0; ch < 3; ch++) p[(h * 32 + k) * 3 + ch] = uint8_t(std::min(63, hues[h][ch] * k * 2 + k / 4));
  return p;
}

// Draws up to distinct colours and hands them out at random to the 256 entries, so a small count
// gives long runs of equal colours and many empty cubes. The seed makes a failing case repeatable.
// distinct must be at least 1, or the range of pick would be empty.
Palette random_palette(uint32_t seed, int distinct) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> comp(0, 63), pick(0, distinct - 1);
  std::vector<std::array<uint8_t, 3>> colours(static_cast<size_t>(distinct));
  for (auto& c : colours) c = {uint8_t(comp(rng)), uint8_t(comp(rng)), uint8_t(comp(rng))};
  Palette p{};
  for (int i = 0; i < 256; i++) {
    const auto& c = colours[size_t(pick(rng))];
    put(p, i, c[0], c[1], c[2]);
  }
  return p;
}

// ---- the table's shape -----------------------------------------------------------

TEST_F(Ghost, SymmetricWithTheIdentityDiagonal) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    build(random_palette(seed, 256));
    for (int a = 0; a < 256; a++) {
      EXPECT_EQ(mix(a, a), a);
      // Running b below a visits each unordered pair once, which is enough because the check
      // compares both orders.
      for (int b = 0; b < a; b++) ASSERT_EQ(mix(a, b), mix(b, a)) << a << "," << b << " seed " << seed;
    }
  }
}

// All colours share one cube and match the target exactly, so the first one visited wins. A cube's
// list runs from the highest index down, hence 255 everywhere off the diagonal.
TEST_F(Ghost, UniformPaletteGivesTheHighestColour) {
  build(filled(40, 12, 33));
  for (int a = 0; a < 256; a++)
    for (int b = 0; b < 256; b++) ASSERT_EQ(mix(a, b), a == b ? a : 255) << a << "," << b;
}

TEST_F(Ghost, ComponentsAbove63ActAs63) {
  Palette wild = random_palette(9, 256), tame = wild;
  // A step of 7 is not a multiple of 3, so red, green and blue components are all hit. The wild
  // value lies between 64 and 255 and still fits a byte, while tame holds 63 at the same places.
  for (int i = 0; i < 768; i += 7) wild[i] = uint8_t(64 + i % 192), tame[i] = 63;
  build(tame);
  std::vector<uint8_t> expected(ghost, ghost + 65536);
  build(wild);
  EXPECT_EQ(std::vector<uint8_t>(ghost, ghost + 65536), expected);
}

// ---- each stage of the search --------------------------------------------------------
//
// Colour 1 mixed with colour 0 (black) aims at a target whose cube and
// neighbours the palettes below fill by hand; every colour not named is
// black, far from the target.

TEST_F(Ghost, BlackAndWhiteMixInTheMiddleCube) {
  Palette p = filled(0, 0, 0);
  put(p, 1, 63, 63, 63);   // target (31, 31, 31), cube (3, 3, 3)
  put(p, 2, 24, 24, 24);   // cube (3, 3, 3)
  put(p, 3, 30, 30, 30);   // cube (3, 3, 3), distance 3
  put(p, 4, 31, 32, 31);   // face neighbour (3, 4, 3), distance 1
  build(p);
  // Colour 4 is nearer, at distance 1 against 3, but it lies one cube away. Home already supplied
  // colours 2 and 3, and two are enough to skip the faces.
  EXPECT_EQ(mix(1, 0), 3) << "two colours in the home cube end the search there";
  EXPECT_EQ(mix(0, 1), 3);
}

TEST_F(Ghost, OneColourAtHomeLooksAtTheFaces) {
  Palette p = filled(0, 0, 0);
  put(p, 1, 63, 63, 63);
  put(p, 3, 30, 30, 30);  // alone in cube (3, 3, 3)
  put(p, 4, 31, 32, 31);  // face neighbour, nearer
  // Home yields a single colour, below the two that would stop the search, so the faces are
  // visited as well. Colour 4 at distance 1 then beats colour 3 at distance 3.
  build(p);
  EXPECT_EQ(mix(1, 0), 4);
}

TEST_F(Ghost, FewFaceColoursLookAtTheEdgeCubes) {
  Palette p = filled(0, 0, 0);
  put(p, 1, 48, 48, 56);  // target (24, 24, 28), cube (3, 3, 3), empty
  put(p, 2, 39, 24, 28);  // face (4, 3, 3), distance 225
  put(p, 3, 23, 23, 28);  // edge (2, 2, 3), distance 2
  // Home holds nothing and the faces hold one colour, so the count is 1, below 3, and the edge
  // cubes are visited too. There colour 3 wins with 1 + 1 + 0 = 2 against 225.
  build(p);
  EXPECT_EQ(mix(1, 0), 3);
}

TEST_F(Ghost, ThreeFaceColoursEndTheSearchBeforeTheEdges) {
  Palette p = filled(0, 0, 0);
  put(p, 1, 48, 48, 56);
  put(p, 2, 39, 24, 28);  // face (4, 3, 3), distance 225
  put(p, 3, 23, 23, 28);  // edge (2, 2, 3), distance 2, never looked at
  put(p, 4, 39, 25, 28);  // face (4, 3, 3), distance 226
  put(p, 5, 24, 24, 39);  // face (3, 3, 4), distance 121
  // The faces bring the count to exactly 3, which closes the search. It is colours that count, not
  // cubes: 2 and 4 share one cube. Colour 5 wins with (39 - 28) squared = 121.
  build(p);
  EXPECT_EQ(mix(1, 0), 5);
}

// With the target at (31, 31, 31) the home cube and its neighbours are empty, which forces the
// scan over even indices. Colour 200 is at 3 x 21 x 21 = 1323 and black at 3 x 31 x 31 = 2883.
// Colour 1 would win with 3 x 19 x 19 = 1083, but its index is odd.
TEST_F(Ghost, EmptyNeighbourhoodScansEverySecondColour) {
  Palette p = filled(0, 0, 0);
  for (int c = 1; c < 256; c += 2) put(p, c, 63, 63, 63);
  put(p, 1, 50, 50, 50);     // nearest to (31, 31, 31) overall, but odd
  put(p, 200, 10, 10, 10);   // the nearest even colour
  build(p);
  EXPECT_EQ(mix(255, 0), 200);
  EXPECT_EQ(mix(0, 255), 200);
  EXPECT_EQ(mix(255, 254), 200);
}

TEST_F(Ghost, TiesKeepTheColourFoundFirst) {
  Palette p = filled(0, 0, 0);
  put(p, 1, 63, 63, 63);
  put(p, 6, 30, 31, 31);  // both at distance 1 from (31, 31, 31), both
  put(p, 9, 31, 31, 30);  // in the home cube: its list runs 9 before 6
  build(p);
  EXPECT_EQ(mix(1, 0), 9);
}

// ---- the search step by step ----------------------------------------------------------

// The table worked out as the search is described: a list per cube,
// visited cube by cube, counting the colours seen.
std::vector<uint8_t> stepwise_table(const Palette& pal) {
  // Clamping to 63 keeps the cube coordinate comp / 8 within 0 to 7, so head is not indexed past
  // its 512 entries.
  auto comp = [&](int i) { return std::min<int>(pal[size_t(i)], 63); };
  std::array<int, 512> head;
  head.fill(-1);
  std::array<int, 256> next{};
  for (int c = 0; c < 256; c++) {
    int cube = comp(c * 3) / 8 * 64 + comp(c * 3 + 1) / 8 * 8 + comp(c * 3 + 2) / 8;
    // New colours go to the front, and c rises, so a list is walked from the highest index to the
    // lowest. Tie results depend on this order.
    next[size_t(c)] = head[size_t(cube)];
    head[size_t(cube)] = c;
  }
  std::vector<uint8_t> table(65536);
  for (int a = 255; a >= 1; a--) {
    for (int b = 0; b < a; b++) {
      int t[3];
      // Components are clamped before they are averaged, and the division rounds down: 63 and 0
      // give 31.
      for (int ch = 0; ch < 3; ch++) t[ch] = (comp(a * 3 + ch) + comp(b * 3 + ch)) / 2;
      // The largest possible distance is 3 x 63 x 63 = 11907, so 65536 can only mean that no
      // colour has been examined yet. The fallback scan below tests for exactly this value.
      int best = 65536, col = -1, seen = 0;
      auto dist = [&](int c) {
        int d = 0;
        for (int ch = 0; ch < 3; ch++) d += (t[ch] - comp(c * 3 + ch)) * (t[ch] - comp(c * 3 + ch));
        return d;
      };
      auto examine = [&](int cube) {
        for (int c = head[size_t(cube)]; c >= 0; c = next[size_t(c)]) {
          seen++;
          // The strict comparison lets the colour found first keep a tie.
          if (dist(c) < best) best = dist(c), col = c;
        }
      };
      int cr = t[0] / 8, cg = t[1] / 8, cb = t[2] / 8, home = cr * 64 + cg * 8 + cb;
      examine(home);
      if (seen < 2) {
        // Without these bounds a step would wrap into an unrelated cube: from (3, 3, 0), index
        // 216, one less is 215, which is (3, 2, 7).
        if (cr > 0) examine(home - 64);
        if (cr < 7) examine(home + 64);
        if (cg > 0) examine(home - 8);
        if (cg < 7) examine(home + 8);
        if (cb > 0) examine(home - 1);
        if (cb < 7) examine(home + 1);
        if (seen < 3) {
          // Each axis leans one way only, down where it can and up from 0, so three edge cubes are
          // visited at most and the indices stay in range.
          int dr = cr > 0 ? -64 : 64, dg = cg > 0 ? -8 : 8, db = cb > 0 ? -1 : 1;
          examine(home + dr + dg);
          examine(home + dr + db);
          examine(home + dg + db);
        }
      }
      if (best == 65536)
        for (int c = 0; c < 256; c += 2)
          if (dist(c) < best) best = dist(c), col = c;
      table[size_t(a * 256 + b)] = table[size_t(b * 256 + a)] = uint8_t(col);
    }
  }
  // i * 257 equals i * 256 + i, the diagonal, which the pair loop leaves out because b stays below
  // a.
  for (int i = 0; i < 256; i++) table[size_t(i * 257)] = uint8_t(i);
  return table;
}

// Holds a function rather than a finished palette, so the 768 bytes are made when the case runs.
struct PaletteCase {
  const char* name;
  Palette (*make)();
};
// GoogleTest finds this by argument type and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const PaletteCase& c, std::ostream* os) { *os << c.name; }

class GhostPalettes : public Ghost, public testing::WithParamInterface<PaletteCase> {};

TEST_P(GhostPalettes, EqualsTheStepwiseSearch) {
  Palette p = GetParam().make();
  build(p);
  std::vector<uint8_t> expected = stepwise_table(p);
  for (int i = 0; i < 65536; i++) ASSERT_EQ(ghost[i], expected[size_t(i)]) << "entry " << i / 256 << "," << i % 256;
}

INSTANTIATE_TEST_SUITE_P(
    Table, GhostPalettes,
    testing::Values(PaletteCase{"ramps", ramps_palette}, PaletteCase{"random", [] { return random_palette(11, 256); }},
                    PaletteCase{"random_again", [] { return random_palette(12, 256); }},
                    PaletteCase{"sixteen_colours", [] { return random_palette(13, 16); }},
                    PaletteCase{"four_colours", [] { return random_palette(14, 4); }},
                    PaletteCase{"two_colours", [] { return random_palette(15, 2); }},
                    PaletteCase{"dark_half",
                                [] {
                                  Palette p = random_palette(16, 256);
                                  // Halving leaves components from 0 to 31, so the colours crowd
                                  // into 64 of the 512 cubes and home cubes tend to be well
                                  // filled.
                                  for (auto& v : p) v = uint8_t(v / 2);
                                  return p;
                                }}),
    [](const testing::TestParamInfo<PaletteCase>& info) { return std::string(info.param.name); });

// ---- find_color ------------------------------------------------------------------------

struct FindCase {
  const char* name;
  std::vector<std::array<int, 4>> colours;  // colour, r, g, b over a grey palette
  int ink;                                  // last_c1
  int r, g, b;
  int expected;
};
void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

class FindColor : public Ghost, public testing::WithParamInterface<FindCase> {};

// No table is built here: the palette and last_c1 are set directly and the answer is read from the
// global find_col.
TEST_P(FindColor, NearestSkippingZeroAndTheInk) {
  const FindCase& c = GetParam();
  Palette p = filled(30, 30, 30);
  for (const auto& [col, r, g, b] : c.colours) put(p, col, uint8_t(r), uint8_t(g), uint8_t(b));
  std::memcpy(paleta, p.data(), 768);
  last_c1 = c.ink;
  find_color(uint8_t(c.r), uint8_t(c.g), uint8_t(c.b));
  EXPECT_EQ(find_col, c.expected);
}

// In the ink_255 case colour 255 matches exactly but is the ink, and 20 and 10 tie at distance 1,
// so the lower index wins. In the last case all colours are equal and colour 0 is skipped, which
// leaves 1. Unnamed entries are grey 30.
INSTANTIATE_TEST_SUITE_P(
    Table, FindColor,
    testing::Values(
        FindCase{"skips_black_colour_0", {{0, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}}, 1, 0, 0, 0, 3},
        FindCase{"skips_the_ink", {{0, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}}, 3, 0, 0, 0, 4},
        FindCase{"ink_255_ends_the_search", {{255, 63, 63, 63}, {20, 62, 63, 63}, {10, 63, 62, 63}}, 255, 63, 63, 63,
                 10},
        FindCase{"lowest_index_wins_a_tie", {{40, 50, 50, 50}, {7, 50, 50, 50}}, 1, 50, 50, 50, 7},
        FindCase{"arguments_unscaled", {{5, 63, 63, 63}, {6, 60, 60, 60}}, 1, 60, 60, 60, 6},
        FindCase{"far_arguments", {{5, 63, 63, 63}, {6, 60, 60, 60}}, 1, 255, 255, 255, 5},
        FindCase{"uniform_palette_gives_1", {}, 0, 0, 0, 0, 1}),
    [](const testing::TestParamInfo<FindCase>& info) { return std::string(info.param.name); });

}  // namespace
