/* tp_order.c - a test plug-in for the orders the run-time keeps across
 * plug-in code. Its "put_sprite" hook records the x of every sprite it is
 * given ("tp_drawn"), its "post_process" hook the x of every process that
 * has had its pick ("tp_turns"); each frame's drawing and each frame's
 * turns end with -1. Its function 0 (kind, x, address, value) asks for one
 * store past the write watch: mem[address] = value, once, when the sprite
 * at x has been drawn (kind 0) or the process at x has had its pick
 * (kind 1). */
#include "zot_plugin.h"

#define LOG_LEN 256
#define MAX_RULES 16
#define CELL_X 22

static int32_t *mem, *stack;
static int *sp, *id;
static int32_t drawn[LOG_LEN], turns[LOG_LEN];
static int drawn_n, turns_n;
static struct {
  int32_t kind, x, address, value, done;
} rules[MAX_RULES];
static int rules_n;

static void note(int32_t* log, int* n, int32_t v) {
  if (*n < LOG_LEN) log[(*n)++] = v;
}

static void apply(int kind, int32_t x) {
  for (int i = 0; i < rules_n; i++)
    if (!rules[i].done && rules[i].kind == kind && rules[i].x == x) {
      mem[rules[i].address] = rules[i].value;
      rules[i].done = 1;
    }
}

static void sprite(uint8_t* p, int x, int y, int w, int h, int cx, int cy, int a, int s, int f) {
  (void)p; (void)y; (void)w; (void)h; (void)cx; (void)cy; (void)a; (void)s; (void)f;
  note(drawn, &drawn_n, x);
  apply(0, x);
}

static void frame_drawn(void) { note(drawn, &drawn_n, -1); }

static void post(void) {
  if (*id == 0) {
    note(turns, &turns_n, -1);
    return;
  }
  const int32_t x = mem[*id + CELL_X];
  note(turns, &turns_n, x);
  apply(1, x);
}

static void rule(void) {
  const int32_t* a = stack + *sp - 3;
  if (rules_n < MAX_RULES) {
    rules[rules_n].kind = a[0];
    rules[rules_n].x = a[1];
    rules[rules_n].address = a[2];
    rules[rules_n].value = a[3];
    rules[rules_n].done = 0;
    rules_n++;
  }
  *sp -= 3;
  stack[*sp] = 0;
}

void zotmain(zot_import_fn import, zot_export_fn export_) {
  mem = (int32_t*)import(ZOT_MEM);
  stack = (int32_t*)import(ZOT_STACK);
  sp = (int*)import(ZOT_SP);
  id = (int*)import(ZOT_ID);
  drawn_n = turns_n = rules_n = 0;
  export_("tp_drawn", drawn);
  export_("tp_drawn_n", &drawn_n);
  export_("tp_turns", turns);
  export_("tp_turns_n", &turns_n);
  export_(ZOT_HOOK_PUT_SPRITE, (void*)sprite);
  export_(ZOT_HOOK_POST_PROCESS_BUFFER, (void*)frame_drawn);
  export_(ZOT_HOOK_POST_PROCESS, (void*)post);
}

void zotlibrary(zot_register_fn register_) { register_("rule", rule, 4); }
