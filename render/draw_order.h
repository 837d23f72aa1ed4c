// draw_order.h - the processes a drawing loop has still to draw, greatest
// depth first and the lower block first on equal depths.
//
// Depends on: core/memory_image.h (the blocks).
//
// A loop draws the deepest process not drawn yet, again and again. Drawing
// changes no depth, so one sort gives that order; but a plug-in hook that
// runs while the loop draws ("put_sprite", a plane's post-process hook)
// writes cells past the write watch and may move a depth, a status or a
// drawn mark. So the order keeps what placed each block, and after a hook
// the loop compares it with the cells and sorts again from them when any of
// it moved: the drawing stays exactly that of the repeated pick.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/memory_image.h"

// Blocks are at least 36 cells long, so this many fit in `mem`.
constexpr int MAX_DRAW_BLOCKS = MEM_CELLS / 36 + 1;
// The key of a block the loop does not draw (a depth is 32 bits).
constexpr int64_t NOT_IN_ORDER = INT64_MIN;

struct DepthEntry {
  int32_t z;
  int32_t p;
};

struct DrawOrder {
  DepthEntry entry[MAX_DRAW_BLOCKS];
  int n = 0, next = 0;
  int64_t seen[MAX_DRAW_BLOCKS];  // per block: its depth, or NOT_IN_ORDER
};

inline bool drawn_before(const DepthEntry& a, const DepthEntry& b) {
  return a.z > b.z || (a.z == b.z && a.p < b.p);
}

// Takes the order from the blocks: key(p) is the depth of a block still to
// be drawn, or NOT_IN_ORDER (lambdas, so that they are inlined); a loop that
// starts clears its marks with `prepare` on the same pass.
template <class Key, class Prepare>
void draw_order_collect(DrawOrder& o, Key key, Prepare prepare) {
  o.n = o.next = 0;
  int b = 0;
  for (int p = id_start; p <= id_end; p += iloc_len, b++) {
    prepare(p);
    const int64_t k = key(p);
    o.seen[b] = k;
    if (k != NOT_IN_ORDER) o.entry[o.n++] = DepthEntry{int32_t(k), p};
  }
  // Often every process has the same depth, or the depths follow the blocks.
  // (A lambda, so the comparison is inlined.)
  auto less = [](const DepthEntry& a, const DepthEntry& b) { return drawn_before(a, b); };
  if (!std::is_sorted(o.entry, o.entry + o.n, less)) std::sort(o.entry, o.entry + o.n, less);
}

template <class Key>
void draw_order_collect(DrawOrder& o, Key key) {
  draw_order_collect(o, key, [](int) {});
}

// The next block to draw; the caller has checked that one is left.
inline int draw_order_take(DrawOrder& o) {
  const int p = o.entry[o.next++].p;
  o.seen[(p - id_start) / iloc_len] = NOT_IN_ORDER;  // drawn: out of the order
  return p;
}

// After plug-in code ran: sorts again when any block's key moved.
template <class Key>
void draw_order_recheck(DrawOrder& o, Key key) {
  int b = 0;
  for (int p = id_start; p <= id_end; p += iloc_len, b++)
    if (key(p) != o.seen[b]) return draw_order_collect(o, key);
}
