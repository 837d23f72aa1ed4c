// scroll_cache.cpp - the window-sized caches of the scroll planes and the
// foreground run table: rebuild, one-pixel steps and the run bookkeeping.
#include "render/scroll_cache.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/memory_image.h"
#include "render/sprite.h"

namespace {

bool plane_ok(int plane) {
  return plane >= 0 && snum >= 0 && snum < SCROLL_PLANES && plane < iscroll[snum].planes;
}

CacheRef cache_ref(ScrollState& s, int plane) {
  if (plane == 0)
    return {s.fg_cache.get(), &s.fg_top, &s.fg_rows_left, s.width, s.height, s.fg_pixels, s.fg_width, s.fg_height};
  return {s.bg_cache.get(), &s.bg_top, &s.bg_rows_left, s.width, s.height, s.bg_pixels, s.bg_width, s.bg_height};
}

// A graphic that does not repeat keeps the window inside it.
int64_t clamp_axis(int64_t v, int window, int g, bool repeats) {
  if (repeats) return v;
  if (v < 0) return 0;
  if (v + window >= g) return int64_t(g) - window;
  return v;
}

// A repeating position is kept unreduced while it fits in 32 bits; past
// that it starts again from its remainder, which shows the same pixels.
int32_t stored(int64_t v, int g) {
  if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) return int32_t(v);
  return wrap_mod(v, g);
}

// W pixels of graphic row gy from column gx, wrapping at gw.
void fill_row(uint8_t* dst, const uint8_t* pixels, int gw, int gx, int gy, int W) {
  const uint8_t* src = pixels + int64_t(gy) * gw;
  while (W > 0) {
    int seg = gw - gx < W ? gw - gx : W;
    std::memcpy(dst, src + gx, size_t(seg));
    dst += seg;
    W -= seg;
    gx = 0;
  }
}

// Column col of every window row from graphic column gx, rows from gy on.
void fill_column(const CacheRef& c, uint8_t* top, int col, int gx, int gy) {
  const uint8_t* src = c.pixels + gx;
  const int rows_left = *c.rows_left;
  uint8_t* dst = top + col;
  for (int r = 0; r < c.H; r++) {
    if (r == rows_left) dst -= int64_t(c.H) * c.W;
    *dst = src[int64_t(gy) * c.gw];
    dst += c.W;
    if (++gy == c.gh) gy = 0;
  }
}

void write_cells(int first, int32_t a, int32_t b) {
  int cell = glob::scroll + SCROLL_RECORD * snum + first;
  poke(cell, a);
  poke(cell + 1, b);
}

RunEntry& entry_of(ScrollState& s, int row) { return s.run_table[(s.run_first + row) % s.height]; }

uint8_t* fg_row(ScrollState& s, int row) { return cache_row(s.fg_top, s.fg_rows_left, row, s.width, s.height); }

}  // namespace

// ---- rebuild and movement ----------------------------------------------------------

void set_scroll(int plane, int64_t x, int64_t y) {
  if (!plane_ok(plane)) return;
  fill_cache(plane, x, y);
  const ScrollState& s = iscroll[snum];
  write_cells(srec::fg_x, s.fg_pos_x, s.fg_pos_y);
  write_cells(srec::bg_x, s.bg_pos_x, s.bg_pos_y);
}

void fill_cache(int plane, int64_t x, int64_t y) {
  if (!plane_ok(plane)) return;
  ScrollState& s = iscroll[snum];
  CacheRef c = cache_ref(s, plane);
  int bit = plane == 0 ? WRAP_FG_X : WRAP_BG_X;
  x = clamp_axis(x, c.W, c.gw, s.wrap_flags & bit);
  y = clamp_axis(y, c.H, c.gh, s.wrap_flags & (bit << 1));
  int32_t* pos = plane == 0 ? &s.fg_pos_x : &s.bg_pos_x;
  pos[0] = stored(x, c.gw);
  pos[1] = stored(y, c.gh);
  *c.top = c.cache;
  *c.rows_left = c.H;
  int gx = wrap_mod(x, c.gw), gy = wrap_mod(y, c.gh);
  for (int r = 0; r < c.H; r++) {
    fill_row(c.cache + int64_t(r) * c.W, c.pixels, c.gw, gx, gy, c.W);
    if (++gy == c.gh) gy = 0;
  }
  if (plane == 0 && s.planes == 2) {
    s.run_first = 0;
    for (int r = 0; r < c.H; r++) process_scan(r);
  }
}

int64_t scroll_moved_x, scroll_moved_y;

void move_scroll(int plane, int64_t dx, int64_t dy) {
  scroll_moved_x = scroll_moved_y = 0;
  if (!plane_ok(plane)) return;
  ScrollState& s = iscroll[snum];
  CacheRef c = cache_ref(s, plane);
  int bit = plane == 0 ? WRAP_FG_X : WRAP_BG_X;
  int32_t* pos = plane == 0 ? &s.fg_pos_x : &s.bg_pos_x;
  const int64_t ox = pos[0], oy = pos[1];
  const int64_t nx = clamp_axis(ox + dx, c.W, c.gw, s.wrap_flags & bit);
  const int64_t ny = clamp_axis(oy + dy, c.H, c.gh, s.wrap_flags & (bit << 1));
  const int64_t n = nx - ox, m = ny - oy;
  scroll_moved_x = n;
  scroll_moved_y = m;
  if (std::llabs(n) > c.W / 2 || std::llabs(m) > c.H / 2) {
    set_scroll(plane, nx, ny);
    return;
  }
  pos[0] = stored(nx, c.gw);
  pos[1] = stored(ny, c.gh);
  const bool runs = plane == 0 && s.planes == 2;
  for (int64_t k = 0; k < n; k++) {
    *c.top = scroll_right(c, ox + k, oy);
    if (runs) process_scan_right();
  }
  for (int64_t k = 0; k < -n; k++) {
    *c.top = scroll_left(c, ox - k, oy);
    if (runs) process_scan_left();
  }
  for (int64_t k = 0; k < m; k++) {
    *c.top = scroll_down(c, nx, oy + k);
    if (runs) {
      s.run_first = (s.run_first + 1) % c.H;
      process_scan(c.H - 1);
    }
  }
  for (int64_t k = 0; k < -m; k++) {
    *c.top = scroll_up(c, nx, oy - k);
    if (runs) {
      s.run_first = (s.run_first + c.H - 1) % c.H;
      process_scan(0);
    }
  }
  write_cells(plane == 0 ? srec::fg_x : srec::bg_x, pos[0], pos[1]);
}

// ---- the four steps ----------------------------------------------------------------
//
// The guard row continues the window row that starts in the last circular
// row. When the start offset crosses a row boundary, that row's bytes move
// between the guard row and circular row 0 so the continuation stays where
// the new offsets expect it.

uint8_t* scroll_right(const CacheRef& c, int64_t x, int64_t y) {
  const int64_t area = int64_t(c.H) * c.W;
  int64_t s = (*c.top - c.cache) + 1;
  if (s == area) {
    std::memcpy(c.cache, c.cache + area, size_t(c.W));
    s = 0;
    *c.rows_left = c.H;
  } else if (s % c.W == 0) {
    std::memcpy(c.cache, c.cache + area, size_t(c.W));
    --*c.rows_left;
  }
  uint8_t* top = c.cache + s;
  fill_column(c, top, c.W - 1, wrap_mod(x + c.W, c.gw), wrap_mod(y, c.gh));
  return top;
}

uint8_t* scroll_left(const CacheRef& c, int64_t x, int64_t y) {
  const int64_t area = int64_t(c.H) * c.W;
  int64_t s = *c.top - c.cache;
  if (s == 0) {
    std::memcpy(c.cache + area, c.cache, size_t(c.W));
    s = area - 1;
    *c.rows_left = 1;
  } else if (s % c.W == 0) {
    std::memcpy(c.cache + area, c.cache, size_t(c.W));
    s--;
    ++*c.rows_left;
  } else {
    s--;
  }
  uint8_t* top = c.cache + s;
  fill_column(c, top, 0, wrap_mod(x - 1, c.gw), wrap_mod(y, c.gh));
  return top;
}

uint8_t* scroll_down(const CacheRef& c, int64_t x, int64_t y) {
  const int64_t area = int64_t(c.H) * c.W;
  int64_t s = (*c.top - c.cache) + c.W;
  if (s >= area) {
    s -= area;
    *c.rows_left = c.H;
  } else {
    --*c.rows_left;
  }
  uint8_t* top = c.cache + s;
  fill_row(cache_row(top, *c.rows_left, c.H - 1, c.W, c.H), c.pixels, c.gw, wrap_mod(x, c.gw),
           wrap_mod(y + c.H, c.gh), c.W);
  return top;
}

uint8_t* scroll_up(const CacheRef& c, int64_t x, int64_t y) {
  const int64_t area = int64_t(c.H) * c.W;
  int64_t s = (*c.top - c.cache) - c.W;
  if (s < 0) {
    s += area;
    *c.rows_left = 1;
  } else {
    ++*c.rows_left;
  }
  uint8_t* top = c.cache + s;
  fill_row(top, c.pixels, c.gw, wrap_mod(x, c.gw), wrap_mod(y - 1, c.gh), c.W);
  return top;
}

// ---- the run table -----------------------------------------------------------------

void process_scan(int row) {
  ScrollState& s = iscroll[snum];
  RunEntry& e = entry_of(s, row);
  const uint8_t* p = fg_row(s, row);
  int count = 0;
  bool solid = false;  // the kind of run `count`
  e.L[0] = 0;
  for (int c = 0; c < s.width; c++) {
    if ((p[c] != 0) == solid) {
      if (count < MAX_RUNS) e.L[count]++;
    } else {
      count++;
      if (count < MAX_RUNS) e.L[count] = 1;
      solid = !solid;
    }
  }
  e.count = count;
}

// Even runs are colour 0, odd runs are not.
static bool run_is_solid(int32_t count) { return (count & 1) != 0; }

void process_scan_right() {
  ScrollState& s = iscroll[snum];
  for (int r = 0; r < s.height; r++) {
    RunEntry& e = entry_of(s, r);
    // The leftmost pixel went out of the window.
    if (e.L[0] > 0) {
      e.L[0]--;
    } else if (e.L[1] > 1) {
      e.L[1]--;
    } else {
      e.count -= 2;
      std::memmove(e.L, e.L + 2, (MAX_RUNS - 2) * sizeof e.L[0]);
      // Runs 30 and 31 are not known after the shift.
      if (e.count == 30 || e.count == 31) {
        process_scan(r);
        continue;
      }
    }
    // The new rightmost pixel joins the last run or starts one.
    const bool solid = fg_row(s, r)[s.width - 1] != 0;
    if (solid == run_is_solid(e.count)) {
      if (e.count < MAX_RUNS) e.L[e.count]++;
    } else {
      e.count++;
      if (e.count < MAX_RUNS) e.L[e.count] = 1;
    }
  }
}

void process_scan_left() {
  ScrollState& s = iscroll[snum];
  for (int r = 0; r < s.height; r++) {
    RunEntry& e = entry_of(s, r);
    const uint8_t* row = fg_row(s, r);
    // The rightmost pixel went out of the window.
    if (e.count < MAX_RUNS) {
      if (--e.L[e.count] == 0) e.count--;
    } else if ((row[s.width - 1] != 0) != run_is_solid(e.count)) {
      if (e.count-- == MAX_RUNS) {
        process_scan(r);
        continue;
      }
    }
    // The new leftmost pixel joins the first run or starts two.
    if (row[0] == 0) {
      e.L[0]++;
    } else if (e.L[0] > 0) {
      e.count += 2;
      if (e.count < MAX_RUNS) {
        std::memmove(e.L + 2, e.L, (MAX_RUNS - 2) * sizeof e.L[0]);
        e.L[0] = 0;
        e.L[1] = 1;
      }
    } else {
      e.L[1]++;
    }
  }
}
