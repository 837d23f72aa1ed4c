/* tp_many.c - a test plug-in that registers 1100 functions, more than the
 * function table holds. */
#include "zot_plugin.h"

static int32_t* stack;
static int* sp;
static void one(void) { stack[*sp] = 1; }

void zotmain(zot_import_fn import, zot_export_fn export_) {
  (void)export_;
  stack = (int32_t*)import(ZOT_STACK);
  sp = (int*)import(ZOT_SP);
}

void zotlibrary(zot_register_fn register_) {
  for (int i = 0; i < 1100; i++) register_("one", one, 1);
}
