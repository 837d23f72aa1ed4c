// sincos_test.cpp - the fixed-point sine and cosine tables.
//
// Depends on math/sincos.h. Pinned entries come from an independent
// single-precision calculation.
#include "math/sincos.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

constexpr int32_t ONE = 16777216;

TEST(MathSinCos, QuarterPointsAreExact) {
  init_sin_cos();
  const struct {
    int k;
    int32_t s, c;
  } cases[] = {{0, 0, ONE}, {1024, ONE, 0}, {2048, 0, -ONE}, {3072, -ONE, 0}, {4096, 0, ONE}};
  for (const auto& q : cases) {
    EXPECT_EQ(seno[q.k], q.s) << q.k;
    EXPECT_EQ(coseno[q.k], q.c) << q.k;
  }
}

TEST(MathSinCos, PinnedEntries) {
  init_sin_cos();
  const struct {
    int k;
    int32_t v;
  } cases[] = {{1, 25736},       {2, 51472},       {53, 1362533},     {100, 2563571},
                 {144, 3675993},   {174, 4425171},   {512, 11863502},   {1000, 16765869},
                 {1023, 16777197}};  // 53, 144 and 174 differ if the step is taken in double
  for (const auto& p : cases) {
    EXPECT_EQ(seno[p.k], p.v) << p.k;
    EXPECT_EQ(coseno[1024 - p.k], p.v) << p.k;
  }
}

TEST(MathSinCos, FirstQuadrantSum) {
  init_sin_cos();
  int64_t sum = 0;
  for (int k = 1; k < 1024; k++) sum += seno[k];
  EXPECT_EQ(sum, 10928800217);
}

TEST(MathSinCos, EveryQuadrantMirrorsTheFirst) {
  init_sin_cos();
  for (int k = 1; k < 1024; k++) {
    SCOPED_TRACE(k);
    int32_t v = seno[k];
    ASSERT_GT(v, 0);
    ASSERT_EQ(seno[2048 - k], v);
    ASSERT_EQ(seno[2048 + k], -v);
    ASSERT_EQ(seno[4096 - k], -v);
    ASSERT_EQ(coseno[1024 - k], v);
    ASSERT_EQ(coseno[1024 + k], -v);
    ASSERT_EQ(coseno[3072 - k], -v);
    ASSERT_EQ(coseno[3072 + k], v);
  }
}

TEST(MathSinCos, CloseToTheTrueSine) {
  // The step is a little longer than 2*pi/4096, so entries drift by a few
  // hundred units at most from the exact sine.
  init_sin_cos();
  for (int k = 0; k <= 4096; k++) {
    double a = 2.0 * M_PI * k / 4096.0;
    ASSERT_NEAR(seno[k], std::sin(a) * ONE, 400.0) << k;
    ASSERT_NEAR(coseno[k], std::cos(a) * ONE, 400.0) << k;
  }
}

}  // namespace
