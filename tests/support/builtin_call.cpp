// builtin_call.cpp - one built-in handler run on arguments placed on pila.
#include "tests/support/builtin_call.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "core/builtin_names.h"
#include "core/errors.h"
#include "core/memory_image.h"

void throw_exit(int status) { throw ExitCalled{status}; }

namespace {
// Puts back whatever exit handler the test had, even when an assertion
// inside the handler's run unwinds.
struct ExitHandlerSwap {
  void (*saved)(int) = zot_exit_handler;
  // The member initialiser has already saved the old handler when this body runs.
  ExitHandlerSwap() { zot_exit_handler = throw_exit; }
  ~ExitHandlerSwap() { zot_exit_handler = saved; }
  // A copy would put the handler back a second time, when it may no longer be the right one.
  ExitHandlerSwap(const ExitHandlerSwap&) = delete;
  ExitHandlerSwap& operator=(const ExitHandlerSwap&) = delete;
};

constexpr int32_t NO_RESULT_MARK = 0x5A5A;
constexpr int32_t STACK_GUARD = 0x5a5a5a5a;
}  // namespace

Call call_at(int base, int number, void (*handler)(), const std::vector<int32_t>& args) {
  Call c;
  ExitHandlerSwap swap;
  sp = base;
  // The first argument lands at base + 1 and sp ends on the last one; without arguments sp stays
  // at base.
  for (int32_t a : args) pila[++sp] = a;
  v_function = number;
  testing::internal::CaptureStdout();
  try {
    handler();
  } catch (const ExitCalled&) {
    c.exited = true;
  }
  // Text still in the C buffer would otherwise miss the capture.
  std::fflush(stdout);
  c.out = testing::internal::GetCapturedStdout();
  c.sp = sp;
  // Read after an exit as well, when the cell may still hold the first argument.
  c.result = pila[base + 1];
  return c;
}

Call call(int number, void (*handler)(), const std::vector<int32_t>& args) {
  // Without arguments this is PILA_TURN_BASE + 1, the very cell call_at reads as the result.
  pila[PILA_TURN_BASE + args.size() + 1] = NO_RESULT_MARK;
  return call_at(PILA_TURN_BASE, number, handler, args);
}

// An unknown name puts -1 in v_function, and the handler still runs.
Call call(std::string_view name, void (*handler)(), const std::vector<int32_t>& args) {
  return call_at(CALL_BASE, builtin_number(name), handler, args);
}

Call call_one_result(int number, void (*handler)(), const std::vector<int32_t>& args) {
  pila[CALL_BASE] = STACK_GUARD;
  Call c = call_at(CALL_BASE, number, handler, args);
  // Two arguments leave sp at CALL_BASE + 2 before the handler, which must bring it down to
  // CALL_BASE + 1.
  EXPECT_EQ(c.sp, CALL_BASE + 1) << "the arguments were not replaced by one result";
  EXPECT_EQ(pila[CALL_BASE], STACK_GUARD) << "the cell below the arguments changed";
  return c;
}

int builtin_number(std::string_view name) {
  for (int n = 0; n < BUILTIN_COUNT; n++)
    if (fname_table[n] == name) return n;
  return -1;
}

std::string error_line(const char* message, const char* builtin) {
  return std::string("ZOT Execution error: ") + message + " (" + builtin + ")";
}

bool ends_with(const std::string& s, const std::string& tail) {
  // The size test comes first because the unsigned subtraction would wrap for a tail longer than
  // s.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
