// angles_test.cpp - angle and distance conversions and the built-ins that
// read, move and turn processes.
//
// Depends on math/angles.h, core/memory_image.h, core/errors.h and the
// shared set-up in math_env.h. Expected values were worked out by hand or
// with an independent float32 calculation, not with this code.
#include "math/angles.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "core/errors.h"
#include "core/messages.h"
#include "tests/math/math_env.h"

namespace {

using mathtest::call_builtin;
using mathtest::STACK_BASE;

struct ComponentCase {
  int angle, distance, x, y;
};

// Several of these come out one unit different if any step is carried in
// double instead of single precision.
constexpr ComponentCase component_cases[] = {
    {90000, 100, 0, -100},   // straight up the screen
    {-90000, 100, 0, 100},   // straight down
    {0, 100, 100, 0},
    {360000, 100, 100, 0},
    {180000, 100, -100, 0},
    {270000, 777, 0, 777},
    {45000, 1000, 707, -707},
    {30000, 1000, 866, -500},
    {-30000, 12345, 10691, 6172},
    {123456, -5000, 2756, 4171},
    {378105, -76952, -73142, 23913},  // double would give -73141
    {200202, -81357, 76352, -28095},  // double would give 76351
    {227166, -49281, 33505, -36139},
    {14002, -8379777, -8130791, 2027535},    // product kept in double: -8130790
    {-324046, 7981216, 6460704, -4686055},   // product kept in double: 6460703
    // The float product reaches 2^31, past the int32 range.
    {0, INT_MAX, INT_MIN, 0},
    {1, INT_MAX, INT_MIN, -37480},
    {0, INT_MIN, INT_MIN, 0},
};

TEST(MathComponents, HorizontalAndVerticalParts) {
  for (const auto& c : component_cases) {
    SCOPED_TRACE(testing::Message() << "angle " << c.angle << " distance " << c.distance);
    EXPECT_EQ(get_distx(c.angle, c.distance), c.x);
    EXPECT_EQ(get_disty(c.angle, c.distance), c.y);
  }
}

TEST(MathComponents, HandlersTakeAngleThenDistance) {
  EXPECT_EQ(call_builtin(get_disx, {30000, 1000}), 866);
  EXPECT_EQ(call_builtin(get_disy, {30000, 1000}), -500);
}

struct PointCase {
  int32_t x0, y0, x1, y1;
  int32_t angle, dist;
};

constexpr PointCase point_cases[] = {
    {0, 0, 0, 0, 0, 0},                // equal points
    {5, 5, 5, -903, 90000, 908},       // above: double would give 89999
    {5, 5, 5, 725, -90000, 720},       // below: double would give -89999
    {10, 0, 0, 0, 180000, 10},         // left
    {0, 0, 10, 0, 0, 10},              // right
    {0, 0, 3, -4, 53130, 5},
    {0, 0, 891, 891, -45000, 1260},    // double would give -44999
    {1, 1, -570, -411, 144187, 704},
    {0, 0, 100001, 0, 0, 100000},      // halved twice, factor 4
    {0, 0, 45999, 0, 0, 45999},        // largest sum left whole
    {0, 0, 46000, 0, 0, 46000},
    {0, 0, 23000, -22999, 44998, 32526},   // sum 45999: exact
    {0, 0, 23001, -22999, 44997, 32525},   // sum 46000: halved, low bits lost
    {0, 0, 30000, 30000, -45000, 42426},
    {100, -200, 12445, -6989, 28808, 14088},
};

TEST(MathPointBuiltins, AngleAndDistanceBetweenPoints) {
  for (const auto& c : point_cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x0 << "," << c.y0 << ") -> (" << c.x1 << ","
                                    << c.y1 << ")");
    EXPECT_EQ(call_builtin(fget_angle, {c.x0, c.y0, c.x1, c.y1}), c.angle);
    EXPECT_EQ(call_builtin(fget_dist, {c.x0, c.y0, c.x1, c.y1}), c.dist);
  }
}

TEST(MathPointBuiltins, DistancesPastTheInt32Range) {
  // Differences wrap in 32 bits; their sizes are then taken in 64 bits, and
  // a distance that does not fit comes back as INT32_MIN.
  EXPECT_EQ(call_builtin(fget_dist, {0, 0, INT_MIN, 0}), INT_MIN);
  EXPECT_EQ(call_builtin(fget_dist, {0, 0, INT_MAX, INT_MAX}), INT_MIN);
  EXPECT_EQ(call_builtin(fget_dist, {-1, 0, INT_MAX, 0}), INT_MIN);  // wraps to -2^31
  EXPECT_EQ(call_builtin(fget_dist, {0, 0, 1500000000, 0}), 1499987968);
}

using MathProcessBuiltins = mathtest::ProcessTest;

struct ProcessCase {
  int32_t dx, dy;  // target minus caller, in screen coordinates
  int32_t angle, dist;
};

constexpr ProcessCase process_cases[] = {
    {0, -908, 90000, 908},    // straight above (smaller y)
    {0, 720, -90000, 720},    // straight below
    {-10, 0, 180000, 10},     // to the left
    {0, 0, 0, 0},             // same place
    {100001, 0, 0, 100000},
    {-7, 2, -164054, 7},
};

TEST_F(MathProcessBuiltins, AngleAndDistanceToAnotherProcess) {
  for (const auto& c : process_cases) {
    SCOPED_TRACE(testing::Message() << "dx " << c.dx << " dy " << c.dy);
    place(caller, 300, 400);
    place(target, 300 + c.dx, 400 + c.dy);
    EXPECT_EQ(call_builtin(get_angle, {target}), c.angle);
    EXPECT_EQ(call_builtin(get_dist, {target}), c.dist);
  }
}

TEST_F(MathProcessBuiltins, TargetNeedNotBeAProcess) {
  // Any block address whose cells lie in the image is read as it is.
  int p = MEM_CELLS - 1 - loc::y;
  mem[p + loc::x] = 300;
  mem[p + loc::y] = 0;
  place(caller, 300, 50);
  EXPECT_EQ(call_builtin(get_angle, {p}), 90000);
  EXPECT_EQ(call_builtin(get_dist, {p}), 50);
  mem[p + loc::x] = 0;
  mem[p + loc::y] = 0;
}

struct ExitCalled {
  int status;
};

TEST_F(MathProcessBuiltins, TargetOutsideTheImageIsAMemoryError) {
  auto* old_handler = zot_exit_handler;
  int old_function = v_function;
  zot_exit_handler = [](int status) { throw ExitCalled{status}; };
  const int32_t bad[] = {MEM_CELLS - loc::x, MEM_CELLS - loc::y, -loc::x - 1, INT_MAX, INT_MIN};
  for (void (*h)() : {get_angle, get_dist}) {
    for (int32_t p : bad) {
      SCOPED_TRACE(testing::Message() << "target " << p);
      v_function = 12;
      sp = STACK_BASE;
      pila[++sp] = p;
      testing::internal::CaptureStdout();
      int status = -1;
      try {
        h();
      } catch (const ExitCalled& e) {
        status = e.status;
      }
      std::string out = testing::internal::GetCapturedStdout();
      EXPECT_EQ(status, 1);
      EXPECT_NE(out.find(msg::bad_address), std::string::npos) << out;
    }
  }
  zot_exit_handler = old_handler;
  v_function = old_function;
}

TEST_F(MathProcessBuiltins, AdvanceMovesAlongTheAngle) {
  struct {
    int32_t angle, distance, x, y;
  } cases[] = {
      {90000, 100, 1000, 900},     // up the screen
      {0, 100, 1100, 1000},
      {30000, 1000, 1866, 500},
      {180000, -50, 1050, 1000},   // backwards
      {-30000, 12345, 11691, 7172},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "angle " << c.angle);
    place(caller, 1000, 1000);
    mem[caller + loc::angle] = c.angle;
    EXPECT_EQ(call_builtin(advance, {c.distance}), c.distance);
    EXPECT_EQ(mem[caller + loc::x], c.x);
    EXPECT_EQ(mem[caller + loc::y], c.y);
    EXPECT_EQ(mem[caller + loc::angle], c.angle);
  }
}

TEST_F(MathProcessBuiltins, AdvanceWrapsAtTheEdgeOfInt32) {
  place(caller, INT_MAX, INT_MIN);
  mem[caller + loc::angle] = 45000;
  call_builtin(advance, {1000});
  EXPECT_EQ(mem[caller + loc::x], INT_MIN + 706);
  EXPECT_EQ(mem[caller + loc::y], INT_MAX - 706);
}

struct NearCase {
  int32_t angle, target, step, result;
};

constexpr NearCase near_cases[] = {
    {350000, 10000, 30000, 10000},  // brought to -10000, target reached
    {0, 90000, 10000, 10000},
    {0, 90000, -10000, 10000},      // the step's sign does not matter
    {90000, 0, 10000, 80000},
    {85000, 90000, 10000, 90000},   // never past the target
    {10000, 350000, 5000, 365000},  // not reduced to 0..360000
    {720005, 0, 1, 4},
    {180000, 0, 1, 179999},         // exactly half a turn stays
    {-180000, 0, 1, -179999},
    {180001, 0, 1, -179998},
    // Far-off values take whole turns at once and never wrap.
    {INT_MIN, 0, 1000, -82648},
    {0, 90000, INT_MIN, 90000},
    {INT_MIN, INT_MAX, 0, 2147316352},
    {INT_MAX, INT_MIN, 10, -2147316363},
    {INT_MAX - 100000, INT_MAX, 1000, INT_MAX - 99000},
};

TEST(MathNearAngle, TurnsTowardTheTargetByAtMostTheStep) {
  for (const auto& c : near_cases) {
    SCOPED_TRACE(testing::Message() << c.angle << " toward " << c.target << " by " << c.step);
    EXPECT_EQ(call_builtin(near_angle, {c.angle, c.target, c.step}), c.result);
  }
}

}  // namespace
