// process.h - the process tree: taking a block for a new process, linking
// it under its creator, and removing a process.
//
// Depends on: memory image, errors.
#pragma once

// Finds a free block for a new process (the first free one from id_start,
// else the one above id_end) and counts the process; raises "Too many
// process!" when no block fits in `mem`.
int new_block();

// The search for a free block starts at a hint below which no block is
// free. Whoever frees a block, or may have freed one without saying which,
// tells it here.
void block_freed(int p);
void forget_free_blocks();

// Makes `p` the youngest child of `creator`.
void link_child(int p, int creator);

// Frees `p`, unlinks it and hands its children to the root process.
void elimina_proceso(int p);

// Called with every block that becomes used above the old id_end.
extern void (*on_new_block)(int p);
