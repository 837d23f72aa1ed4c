/* tp_funcs_a.c - a test plug-in for the game's IMPORT: two functions,
 * 100 + x and 200 + x, and a mark in the exchange. */
#include "zot_plugin.h"

static int32_t* stack;
static int* sp;
static void f0(void) { stack[*sp] += 100; }
static void f1(void) { stack[*sp] += 200; }

void zotmain(zot_import_fn import, zot_export_fn export_) {
  stack = (int32_t*)import(ZOT_STACK);
  sp = (int*)import(ZOT_SP);
  export_("tp_a_mark", (void*)1);
}

void zotlibrary(zot_register_fn register_) {
  register_("f0", f0, 1);
  register_("f1", f1, 1);
}
