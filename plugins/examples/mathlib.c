/* mathlib.c - a plug-in the game imports: IMPORT "mathlib.so" makes its
 * functions the next function numbers, in this order:
 *
 *   n + 0  clamp(v, lo, hi) -> v kept within lo..hi
 *   n + 1  isqrt(v)         -> the integer square root of v (0 for v < 0)
 *   n + 2  bits(v)          -> how many bits of v are set
 *
 * Build: cc -shared -fPIC -I<zot32run>/plugins mathlib.c -o mathlib.so */
#include "zot_plugin.h"

static int32_t* stack;
static int* sp;

static void clamp(void) {
  int32_t hi = stack[(*sp)--], lo = stack[(*sp)--];
  int32_t v = stack[*sp];
  stack[*sp] = v < lo ? lo : v > hi ? hi : v;
}

static void isqrt(void) {
  int64_t v = stack[*sp], r = 0;
  if (v > 0)
    while ((r + 1) * (r + 1) <= v) r++;
  stack[*sp] = (int32_t)r;
}

static void bits(void) {
  uint32_t v = (uint32_t)stack[*sp];
  int n = 0;
  for (; v; v &= v - 1) n++;
  stack[*sp] = n;
}

void zotmain(zot_import_fn import, zot_export_fn export_) {
  (void)export_;
  stack = (int32_t*)import(ZOT_STACK);
  sp = (int*)import(ZOT_SP);
}

void zotlibrary(zot_register_fn register_) {
  register_("clamp", clamp, 3);
  register_("isqrt", isqrt, 1);
  register_("bits", bits, 1);
}
