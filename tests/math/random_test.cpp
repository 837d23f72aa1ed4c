// random_test.cpp - the byte-pool generator, rand and seeding.
//
// Depends on math/random.h and the stack helper in math_env.h. The
// reference generator below is a separate, deliberately plain rendering of
// the generator's rules, used to check the real one from many states.
#include "math/random.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <vector>

#include "tests/math/math_env.h"

namespace {

using mathtest::call_builtin;

struct RefGen {
  std::array<unsigned, 128> s{};  // wider than a byte on purpose

  unsigned step() {
    unsigned pos = s[127];
    unsigned next = (pos + s[pos % 128]) % 128;
    if (next == 127) next = 0;
    s[127] = next;
    unsigned out = (pos + s[next] + 1) % 256;
    s[next] = out;
    return out;
  }

  void fill(uint32_t value) {
    for (int k = 0; k < 128; k++) s[k] = (value >> (8 * (k % 4))) & 0xffu;
    for (int k = 0; k < 2048; k++) step();
  }

  void load_into_seed() const {
    for (int k = 0; k < 128; k++) seed[k] = static_cast<uint8_t>(s[k]);
  }
};

void reset_generator() { std::memset(seed, 0, sizeof seed); }

std::vector<int> draw(int min, int max, int n) {
  std::vector<int> v;
  for (int k = 0; k < n; k++) v.push_back(_random(min, max));
  return v;
}

TEST(MathGenerator, FromAZeroStateEveryRunGivesTheSameNumbers) {
  reset_generator();
  EXPECT_EQ(draw(0, INT_MAX, 6),
            (std::vector<int>{16843267, 84413717, 574052624, 1769562715, 1025004909, 1110405408}));
  reset_generator();
  EXPECT_EQ(draw(1, 10, 12), (std::vector<int>{8, 8, 5, 6, 10, 9, 4, 5, 3, 5, 7, 8}));
}

TEST(MathGenerator, StepMatchesTheReferenceFromManyStates) {
  // Includes positions of 127 and above, which only a seed can produce.
  for (uint32_t start : {0u, 1u, 12345u, 0xffffffffu, 0x7f000000u, 0x80000000u, 0xfe123456u}) {
    SCOPED_TRACE(testing::Message() << "seed " << start);
    RefGen ref;
    for (int k = 0; k < 128; k++) ref.s[k] = (start >> (8 * (k % 4))) & 0xffu;
    ref.load_into_seed();
    for (int n = 0; n < 5000; n++) ASSERT_EQ(rnd_step(), ref.step()) << "step " << n;
    for (int k = 0; k < 128; k++) ASSERT_EQ(seed[k], ref.s[k]) << "byte " << k;
  }
}

TEST(MathGenerator, HighPositionReadsInsideTheState) {
  // Position 200 reads pool[200 & 127] = pool[72] and carries 200 itself
  // into the sum: next = (200 + 9) % 128 = 81, out = (200 + 3 + 1) % 256.
  reset_generator();
  seed[72] = 9;
  seed[81] = 3;
  seed[127] = 200;
  EXPECT_EQ(rnd_step(), 204);
  EXPECT_EQ(seed[127], 81);
  EXPECT_EQ(seed[81], 204);
  EXPECT_EQ(seed[72], 9);
}

TEST(MathGenerator, PositionNeverRestsOn127) {
  // (0 + pool[0]) % 128 = 127 is turned into 0.
  reset_generator();
  seed[0] = 127;
  EXPECT_EQ(rnd_step(), 128);  // (0 + pool[0] + 1) with pool[0] = 127
  EXPECT_EQ(seed[127], 0);
}

TEST(MathGenerator, SeedingFillsAndStirs) {
  for (int32_t s : {0, 1, 12345, -1, INT_MIN, 0x7f000000, INT_MIN + 5}) {
    SCOPED_TRACE(testing::Message() << "seed " << s);
    RefGen ref;
    ref.fill(static_cast<uint32_t>(s));
    init_rnd(s);
    for (int k = 0; k < 128; k++) ASSERT_EQ(seed[k], ref.s[k]) << "byte " << k;
    EXPECT_LT(seed[127], 127);
  }
}

TEST(MathGenerator, SameSeedSameNumbersDifferentSeedOthers) {
  init_rnd(12345);
  EXPECT_EQ(draw(0, INT_MAX, 4), (std::vector<int>{1176530482, 1254590572, 1844589055, 1285057147}));
  init_rnd(12345);
  auto again = draw(0, INT_MAX, 4);
  init_rnd(12346);
  EXPECT_NE(draw(0, INT_MAX, 4), again);
  // A top byte of 128 or more starts from a position outside the pool.
  init_rnd(INT_MIN);
  EXPECT_EQ(draw(0, INT_MAX, 4), (std::vector<int>{1424614229, 110763103, 1110946730, 2071662554}));
}

TEST(MathRand, ReversedBoundsBehaveAsInOrder) {
  reset_generator();
  auto forward = draw(1, 10, 50);
  reset_generator();
  EXPECT_EQ(draw(10, 1, 50), forward);
  for (int v : forward) {
    EXPECT_GE(v, 1);
    EXPECT_LE(v, 10);
  }
}

TEST(MathRand, SingleValueRange) {
  reset_generator();
  for (int v : draw(-5, -5, 8)) EXPECT_EQ(v, -5);
}

TEST(MathRand, FullInt32RangeIsTheRawValueShifted) {
  // max - min + 1 is 2^32 there: every 31-bit value fits, none is lost to
  // a zero range.
  init_rnd(-1);
  auto raw = draw(0, INT_MAX, 4);
  init_rnd(-1);
  auto full = draw(INT_MIN, INT_MAX, 4);
  for (int k = 0; k < 4; k++) EXPECT_EQ(full[k], INT_MIN + raw[k]);
  EXPECT_EQ(full[0], -1959265318);
}

TEST(MathRand, WideRangeAboveInt32) {
  // Range 2^31 + 1: still 64-bit, result min + v.
  reset_generator();
  auto raw = draw(0, INT_MAX, 3);
  reset_generator();
  auto wide = draw(-1, INT_MAX, 3);
  for (int k = 0; k < 3; k++) EXPECT_EQ(wide[k], raw[k] - 1);
}

TEST(MathRand, HandlerTakesMinThenMax) {
  reset_generator();
  auto expected = draw(100, 200, 1);
  reset_generator();
  EXPECT_EQ(call_builtin(zotrandom, {200, 100}), expected[0]);
}

}  // namespace
