// process_builtins.cpp - signal, key, get_id, let_me_alone and exit.
//
// Depends on: memory image, process tree, errors, keyboard.
#include "core/process_builtins.h"

#include "core/errors.h"
#include "core/memory_image.h"
#include "core/messages.h"
#include "input/keyboard.h"

void (*unload_all_plugins)() = nullptr;

// ---- signal ------------------------------------------------------------------

constexpr int MAX_TREE_STEPS = MEM_CELLS / 36 + 1;

static bool link_ok(int p) { return p > 0 && p <= MEM_CELLS - loc::fixed_cells; }

// Every descendant of p, depth first: a child, its own descendants, then
// its older sibling. The walk is bounded, so links a program overwrote
// cannot make it loop.
static void set_descendants(int p, int status) {
  static int pending[MAX_TREE_STEPS];
  int n = 0, steps = 0;
  int c = mem[p + loc::child];
  while (steps++ < MAX_TREE_STEPS) {
    if (link_ok(c)) {
      poke(c + loc::status, status);
      pending[n++] = mem[c + loc::older_sibling];
      c = mem[c + loc::child];
    } else if (n > 0) {
      c = pending[--n];
    } else {
      break;
    }
  }
}

// Codes 0..3 set status code + 1; 100..103 also reach every descendant.
// Other codes would set values that are no status at all (a block marked
// free while still linked), so they change nothing.
static void apply_signal(int p, int code) {
  if (code >= 0 && code <= 3) {
    poke(p + loc::status, code + 1);
  } else if (code >= 100 && code <= 103) {
    poke(p + loc::status, code - 99);
    set_descendants(p, code - 99);
  }
}

void _signal() {
  int32_t target = pila[sp - 1], code = pila[sp];
  sp--;
  if ((target & 1) && is_process(target)) {
    if (mem[target + loc::status] == ST_FREE) {
      pila[sp] = 0;
      return;
    }
    apply_signal(target, code);
    return;  // the target stays as the result
  }
  for (int p = id_start; p <= id_end; p += iloc_len)
    if (mem[p + loc::status] != ST_FREE && mem[p + loc::process_type] == target) apply_signal(p, code);
  pila[sp] = 0;
}

// ---- key ---------------------------------------------------------------------

void _key() {
  int32_t code = pila[sp];
  if (code < 1 || code > 127) {
    pila[sp] = 0;
    e(msg::bad_key);
    return;
  }
  pila[sp] = kbdFLAGS[code];
}

// ---- get_id ------------------------------------------------------------------

void get_id() {
  int32_t type = pila[sp];
  int32_t neg_type = int32_t(0u - uint32_t(type));
  int caller = id;
  int64_t pos;
  if (mem[caller + loc::getid_next] == 0 || mem[caller + loc::getid_type] != neg_type) {
    poke(caller + loc::getid_type, neg_type);
    pos = id_init;
  } else {
    pos = mem[caller + loc::getid_next];
    if (pos > id_end) {
      pila[sp] = 0;
      return;
    }
    if (pos < id_init) pos = id_init;  // a search position the program overwrote
  }
  for (; pos <= id_end; pos += iloc_len) {
    int p = int(pos);
    int32_t st = mem[p + loc::status];
    if (p != caller && mem[p + loc::process_type] == type && (st == ST_ALIVE || st == ST_FROZEN)) {
      poke(caller + loc::getid_next, p + iloc_len);
      pila[sp] = p;
      return;
    }
  }
  poke(caller + loc::getid_next, int32_t(pos));
  pila[sp] = 0;
}

// ---- let_me_alone and exit ---------------------------------------------------

void let_me_alone() {
  for (int p = id_start; p <= id_end; p += iloc_len)
    if (p != id && mem[p + loc::status] != ST_FREE) poke(p + loc::status, ST_KILLED);
  pila[++sp] = 0;
}

void _exit_dos() {
  int status = pila[sp];
  if (unload_all_plugins) unload_all_plugins();
  run_shutdown_steps();
  zot_exit(status);
}
