// builtin_call.h - running one built-in handler outside the interpreter.
//
// The arguments go on pila above a chosen sp and the handler runs as the
// dispatcher would call it; an error's way out comes back as `exited` with
// everything printed on the way. Depends on core/memory_image.h (pila, sp,
// v_function) and core/errors.h (zot_exit_handler).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/builtin_names.h"  // BI_name, the numbers to call by

// What throw_exit throws; a test that installs throw_exit catches it.
struct ExitCalled {
  int status;
};
[[noreturn]] void throw_exit(int status);

struct Call {
  int32_t result = 0;   // the cell where the first argument was
  bool exited = false;  // the program ended through an error
  std::string out;      // everything written to standard output
  int sp = 0;           // sp when the handler returned
};

// The sp the by-name and one-result calls start from: clear of the base
// of a turn, so a handler that reaches below its arguments shows.
constexpr int CALL_BASE = 100;

// Pushes `args` above sp = `base`, puts `number` in v_function and runs
// `handler` with throw_exit installed (the previous handler comes back).
Call call_at(int base, int number, void (*handler)(), const std::vector<int32_t>& args);

// From the base of a turn, with a marker above the arguments that a
// built-in without arguments must overwrite with its result.
Call call(int number, void (*handler)(), const std::vector<int32_t>& args);

// From CALL_BASE, the built-in's number found from its name.
Call call(std::string_view name, void (*handler)(), const std::vector<int32_t>& args);

// From CALL_BASE, expecting the arguments to be replaced by exactly one
// result and the cell below them untouched.
Call call_one_result(int number, void (*handler)(), const std::vector<int32_t>& args);

// The number of the built-in called `name`, -1 when there is none.
int builtin_number(std::string_view name);

// The line a run-time error prints for `message` raised in `builtin`.
std::string error_line(const char* message, const char* builtin);

bool ends_with(const std::string& s, const std::string& tail);
