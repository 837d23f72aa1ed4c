// scroll_cache.h - the window-sized caches of a scroll plane's graphics and
// their incremental update.
//
// A cache is (H + 1) x W bytes: H x W of them circular, then a guard row. The
// window starts at offset s (held as the top pointer); window row r starts at
// s + r*W, less H*W once it would pass the circular area, and a row starting
// in the last circular row runs on into the guard row, so every window row is
// one contiguous block. rows_left = H - s / W counts the rows from row 0 that
// start before the wrap point. Window pixel (r, c) is graphic pixel
// ((px + c) mod gw, (py + r) mod gh).
//
// A small movement shifts the cache by whole columns and rows, reading only
// the exposed column or row from the graphic; more than half a window
// rebuilds it. The foreground of a plane with two graphics also keeps its run
// table up to date, one entry per window row.
//
// Every routine works on plane `snum`; plane 0 is the foreground graphic, 1
// the background.
//
// Depends on: render/scroll.h (iscroll, the records), render/sprite.h (snum).
#pragma once

#include <cstdint>

#include "render/scroll.h"

// One cache and the graphic it shows, as the four steps need them.
struct CacheRef {
  uint8_t* cache;
  uint8_t** top;
  int32_t* rows_left;
  int W, H;
  const uint8_t* pixels;
  int gw, gh;
};

// Clamps the position, stores it, rebuilds the whole cache (and the run
// table) and writes the record's four position cells.
void set_scroll(int plane, int64_t x, int64_t y);
// The same without writing the record: for a plane whose graphic was
// replaced, before the position update reads the record.
void fill_cache(int plane, int64_t x, int64_t y);
// Moves by (dx, dy) with clamping: step by step up to half a window in each
// direction, else through set_scroll; writes the plane's two position cells.
void move_scroll(int plane, int64_t dx, int64_t dy);
// The movement the last move_scroll really made, after clamping (a stored
// position that starts again from its remainder does not count as one).
extern int64_t scroll_moved_x, scroll_moved_y;

// One-pixel shifts; x and y are the position before the step.
uint8_t* scroll_right(const CacheRef& c, int64_t x, int64_t y);
uint8_t* scroll_left(const CacheRef& c, int64_t x, int64_t y);
uint8_t* scroll_down(const CacheRef& c, int64_t x, int64_t y);
uint8_t* scroll_up(const CacheRef& c, int64_t x, int64_t y);

// The run table of plane snum's foreground.
void process_scan(int row);   // rebuilds the entry of window row `row`
void process_scan_right();    // after a one-column shift to the right
void process_scan_left();     // after a one-column shift to the left

// Window row r of a cache: its first byte.
inline uint8_t* cache_row(uint8_t* top, int rows_left, int r, int W, int H) {
  return r < rows_left ? top + int64_t(r) * W : top + (int64_t(r) - H) * W;
}

// Non-negative remainder.
inline int wrap_mod(int64_t v, int m) {
  int64_t r = v % m;
  return int(r < 0 ? r + m : r);
}
