// process.cpp - process blocks and the process tree.
//
// Depends on: memory image, errors.
#include "core/process.h"

#include "core/errors.h"
#include "core/memory_image.h"

void (*on_new_block)(int p) = nullptr;

// Links read from cells are followed only while they stay inside `mem`: a
// program may have written anything into them.
static bool cell_ok(int p) { return p > 0 && p <= MEM_CELLS - loc::fixed_cells; }

// No block in id_start .. free_hint - 1 is free: creating processes one
// after another does not rescan the blocks in use.
static int free_hint = 0;
static uint32_t hint_runs = 0;  // a plug-in may have freed blocks since

void block_freed(int p) {
  if (p < free_hint) free_hint = p;
}

void forget_free_blocks() { free_hint = 0; }

int new_block() {
  procesos++;
  if (hint_runs != plugin_runs) {
    hint_runs = plugin_runs;
    free_hint = 0;
  }
  int p = free_hint > id_start ? free_hint : id_start;
  while (p <= id_end && mem[p + loc::status] != ST_FREE) p += iloc_len;
  if (p > id_end) {
    // A block above id_end must end inside `mem`.
    if (p > MEM_CELLS - iloc_len) exer(2);
    id_end = p;
    if (on_new_block) on_new_block(p);
  }
  free_hint = p;
  return p;
}

void link_child(int p, int creator) {
  int older = mem[creator + loc::child];
  poke(p + loc::older_sibling, older);
  if (cell_ok(older)) poke(older + loc::younger_sibling, p);
  poke(creator + loc::child, p);
  poke(p + loc::parent, creator);
}


void elimina_proceso(int p) {
  poke(p + loc::status, ST_FREE);
  block_freed(p);
  procesos--;
  int parent = mem[p + loc::parent];
  int older = mem[p + loc::older_sibling];
  int younger = mem[p + loc::younger_sibling];
  if (cell_ok(parent) && mem[parent + loc::child] == p) poke(parent + loc::child, older);
  if (cell_ok(older)) poke(older + loc::younger_sibling, younger);
  if (cell_ok(younger)) poke(younger + loc::older_sibling, older);

  int first = mem[p + loc::child];
  if (!cell_ok(first)) return;
  // Walk to the oldest child, adopting each one; the walk is bounded by the
  // number of blocks so a damaged chain cannot loop forever.
  int oldest = first;
  int limit = MEM_CELLS / 2;
  for (;;) {
    poke(oldest + loc::parent, id_init);
    int next = mem[oldest + loc::older_sibling];
    if (next == 0 || !cell_ok(next) || --limit == 0) break;
    oldest = next;
  }
  int root_child = mem[id_init + loc::child];
  poke(oldest + loc::older_sibling, root_child);
  if (cell_ok(root_child)) poke(root_child + loc::younger_sibling, oldest);
  poke(id_init + loc::child, first);
}
