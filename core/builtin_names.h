// builtin_names.h - the names of the 78 built-in functions, by number.
//
// Shared by the dispatcher (labels of run-time errors), the assembler and
// the disassembler; expanded from the rows of core/builtin_list.h. The
// number of each name is its position.
#pragma once

#include <array>
#include <string_view>

#include "core/builtin_list.h"

// BI_load_fpg and the rest: the numbers tests and tools name built-ins by.
enum BuiltinNumber : int {
#define ZOT_BUILTIN_NUMBER(n, name, handler, args, pushes) BI_##name = n,
  ZOT_BUILTINS(ZOT_BUILTIN_NUMBER)
#undef ZOT_BUILTIN_NUMBER
};

#define ZOT_BUILTIN_ONE(n, name, handler, args, pushes) +1
constexpr int BUILTIN_COUNT = 0 ZOT_BUILTINS(ZOT_BUILTIN_ONE);
#undef ZOT_BUILTIN_ONE

// same order as the built-in numbers
inline constexpr std::array<std::string_view, BUILTIN_COUNT> fname_table = {{
#define ZOT_BUILTIN_NAME(n, name, handler, args, pushes) #name,
    ZOT_BUILTINS(ZOT_BUILTIN_NAME)
#undef ZOT_BUILTIN_NAME
}};

// Each row's number is its position, so a row put in the wrong place fails
// to build here rather than calling the wrong handler.
constexpr bool builtin_rows_in_order() {
  int at = 0;
  bool ok = true;
#define ZOT_BUILTIN_AT(n, name, handler, args, pushes) ok = ok && (n == at++);
  ZOT_BUILTINS(ZOT_BUILTIN_AT)
#undef ZOT_BUILTIN_AT
  return ok;
}
static_assert(builtin_rows_in_order(), "core/builtin_list.h: rows out of the order of their numbers");
static_assert(BUILTIN_COUNT == 78);
