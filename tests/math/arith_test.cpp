// arith_test.cpp - abs, sqrt, pow and the double-to-int conversion.
//
// Depends on math/arith.h and the stack helper in math_env.h.
#include "math/arith.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "tests/math/math_env.h"

namespace {

using mathtest::call_builtin;

// Negating INT_MIN would need 2^31, one more than int32 holds, so the expected result is the input
// itself and a caller can still get a negative number back.
TEST(MathArith, AbsKeepsTheMostNegativeValue) {
  const struct {
    int32_t v, r;
  } cases[] = {{0, 0}, {7, 7}, {-7, 7}, {INT_MAX, INT_MAX}, {-INT_MAX, INT_MAX}, {INT_MIN, INT_MIN}};
  for (const auto& c : cases) EXPECT_EQ(zot_abs(c.v), c.r) << c.v;
}

// The range test applies to the truncated value: 2147483647.9 drops to INT_MAX and fits, while
// 2147483648.0 does not. INT_MIN is therefore ambiguous, being both the answer for NaN or overflow
// and the proper result for -2147483648.9.
TEST(MathArith, TruncationTowardZeroAndOutOfRange) {
  const struct {
    double v;
    int32_t r;
  } cases[] = {
      {2.9, 2},
      {-2.9, -2},
      {2147483647.9, INT_MAX},
      {-2147483648.9, INT_MIN},
      {2147483648.0, INT_MIN},
      {-2147483649.0, INT_MIN},
      {1e300, INT_MIN},
      {-1e300, INT_MIN},
      {std::nan(""), INT_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(trunca_int(c.v), c.r) << c.v;
}

// Roots round down, so 15 gives 3. For INT_MAX, 46340 squared is 2147395600, while 46341 squared
// already exceeds 2^31.
TEST(MathArith, SquareRootOfTheMagnitude) {
  const struct {
    int32_t v, r;
  } cases[] = {{0, 0},         {1, 1},         {15, 3},     {16, 4},
               {-16, 4},       {1000000, 1000}, {INT_MAX, 46340},
               {INT_MIN, 46340}};  // |INT_MIN| is 2^31 here, not negative
  for (const auto& c : cases) EXPECT_EQ(call_builtin(_sqrt, {c.v}), c.r) << c.v;
}

// Products are kept modulo 2^32 and read as signed: 3^20 is 3486784401, less 4294967296 gives
// -808182895.
TEST(MathArith, IntegerPowerWrapsAround) {
  const struct {
    int32_t base, exp, r;
  } cases[] = {
      {2, 31, INT_MIN},
      {2, 32, 0},
      {5, 0, 1},
      {0, 0, 1},
      {5, -1, 0},
      {5, INT_MIN, 0},
      {5, 1, 5},
      {INT_MIN, 1, INT_MIN},
      {3, 4, 81},
      {-2, 3, -8},
      {3, 20, -808182895},
      {-3, 21, -1870418611},
      {12345, 6, -574201583},
      {-1, INT_MAX, -1},
      {7, INT_MAX, -1227133513},  // must not take 2^31 steps either
  };
  for (const auto& c : cases)
    EXPECT_EQ(call_builtin(_pow, {c.base, c.exp}), c.r) << c.base << "^" << c.exp;
}

}  // namespace
