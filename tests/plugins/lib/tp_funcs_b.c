/* tp_funcs_b.c - a test plug-in with one function, 300 + x, and a
 * post_process_buffer hook that counts its calls in "tp_b_calls". */
#include "zot_plugin.h"

static int32_t* stack;
static int* sp;
static int calls;
static void g0(void) { stack[*sp] += 300; }
static void hook(void) { calls++; }

void zotmain(zot_import_fn import, zot_export_fn export_) {
  stack = (int32_t*)import(ZOT_STACK);
  sp = (int*)import(ZOT_SP);
  export_("tp_b_calls", &calls);
  export_(ZOT_HOOK_POST_PROCESS_BUFFER, (void*)hook);
}

void zotlibrary(zot_register_fn register_) { register_("g0", g0, 1); }
