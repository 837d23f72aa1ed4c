// builtins.cpp - the built-in dispatcher, its table and the built-ins it
// carries out itself.
//
// Depends on: every subsystem that carries out built-ins.
#include "core/builtins.h"

#include "collision/collision.h"
#include "core/errors.h"
#include "core/memory_image.h"
#include "core/messages.h"
#include "core/process_builtins.h"
#include "core/profiler.h"
#include "core/scheduler.h"
#include "files/save_load.h"
#include "graphics/draw.h"
#include "graphics/fli.h"
#include "graphics/fonts.h"
#include "graphics/graphics.h"
#include "graphics/palette.h"
#include "graphics/texts.h"
#include "input/mouse.h"
#include "math/angles.h"
#include "render/regions.h"
#include "sound/sound_builtins.h"
#include "render/mode7.h"
#include "render/scroll.h"
#include "math/arith.h"
#include "math/random.h"

// ---- built-ins carried out by the dispatcher ---------------------------------

static void push_zero() { pila[++sp] = 0; }
static void leave_top() {}  // the argument stays as the result
static void abs_top() { pila[sp] = zot_abs(pila[sp]); }
static void rand_seed_top() { init_rnd(pila[sp]); }
static void joy_button_top() {
  if (uint32_t(pila[sp]) > 3) {
    pila[sp] = 0;
    e(msg::bad_button);
    return;
  }
  pila[sp] = 1;  // every valid button reads as pressed
}

// ---- the table ---------------------------------------------------------------

struct BuiltinRow {
  void (*handler)();
  int8_t args;    // cells read below and at the top
  int8_t pushes;  // 1 when the built-in adds a cell
};

// expanded from core/builtin_list.h, in the order of the built-in numbers
static constexpr BuiltinRow builtin_rows[BUILTIN_COUNT] = {
#define ZOT_BUILTIN_ROW(n, name, handler, args, pushes) {handler, args, pushes},
    ZOT_BUILTINS(ZOT_BUILTIN_ROW)
#undef ZOT_BUILTIN_ROW
};
static_assert(std::size(builtin_rows) == BUILTIN_COUNT);

int builtin_arg_count(int n) { return n < 0 || n >= BUILTIN_COUNT ? -1 : builtin_rows[n].args; }

// ---- the dispatcher ----------------------------------------------------------

void function() {
  int32_t n = mem[ip++];
  v_function = n;
  if (n < 0 || n >= BUILTIN_COUNT || !builtin_rows[n].handler) return;
  const BuiltinRow& row = builtin_rows[n];
  // A program that calls a built-in without its arguments on the stack, or
  // with no room for its result, is stopped before the handler reads or
  // writes outside the stack.
  if (sp < row.args - 1 || sp + row.pushes >= PILA_LEN) {
    if (row.pushes) exer(3);
    v_function = -2;
    e_fatal(msg::stack_empty);
  }
  in_builtin = true;
  if (profile_active) [[unlikely]]
    profile_builtin(n, row.handler);
  else
    row.handler();
  in_builtin = false;
}
