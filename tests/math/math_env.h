// math_env.h - shared set-up for the math tests: calling a built-in
// handler through the evaluation stack, and two process blocks in the
// memory image (the caller and a target).
//
// Depends on core/memory_image.h and GoogleTest.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>

#include "core/memory_image.h"

namespace mathtest {

// The cell below the arguments; a handler must leave it alone.
constexpr int STACK_BASE = 100;
constexpr int32_t STACK_GUARD = 0x5a5a5a5a;

// Pushes the arguments (first deepest), runs the handler and checks that
// exactly one result replaced them. Returns that result.
inline int32_t call_builtin(void (*handler)(), std::initializer_list<int32_t> args) {
  sp = STACK_BASE;
  pila[sp] = STACK_GUARD;
  for (int32_t a : args) pila[++sp] = a;
  handler();
  EXPECT_EQ(sp, STACK_BASE + 1) << "stack not left with one result";
  EXPECT_EQ(pila[STACK_BASE], STACK_GUARD) << "cell below the arguments changed";
  return pila[STACK_BASE + 1];
}

// Two blocks far from anything else the tests touch; their cells are saved
// and given back so other tests see the image as they left it.
class ProcessTest : public ::testing::Test {
 protected:
  static constexpr int caller = 5001;
  static constexpr int target = 6001;

  void SetUp() override {
    ASSERT_TRUE(mem_alloc());
    saved_id = id;
    saved_sp = sp;
    for (int k = 0; k < loc::fixed_cells; k++) {
      saved_caller[k] = mem[caller + k];
      saved_target[k] = mem[target + k];
      mem[caller + k] = 0;
      mem[target + k] = 0;
    }
    mem[caller] = caller;
    mem[target] = target;
    id = caller;
  }

  void TearDown() override {
    for (int k = 0; k < loc::fixed_cells; k++) {
      mem[caller + k] = saved_caller[k];
      mem[target + k] = saved_target[k];
    }
    id = saved_id;
    sp = saved_sp;
  }

  static void place(int p, int32_t x, int32_t y) {
    mem[p + loc::x] = x;
    mem[p + loc::y] = y;
  }

 private:
  int saved_id = 0, saved_sp = 0;
  std::array<int32_t, loc::fixed_cells> saved_caller{}, saved_target{};
};

}  // namespace mathtest
