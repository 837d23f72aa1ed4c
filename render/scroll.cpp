// scroll.cpp - the scroll planes: starting and stopping them, the camera,
// drawing their graphics and their processes, and the removal of processes
// that are in no plane.
#include "render/scroll.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/errors.h"
#include "core/memory_image.h"
#include "core/process.h"
#include "graphics/graphics.h"
#include "graphics/screen.h"
#include "render/draw_order.h"
#include "render/mode7.h"
#include "render/scroll_cache.h"
#include "render/sprite.h"

ScrollState iscroll[SCROLL_PLANES];
void (*post_process_scroll)() = nullptr;

int32_t* scroll_record(int n) { return mem + glob::scroll + SCROLL_RECORD * n; }

namespace {

bool plane_number_ok(int32_t n) { return n >= 0 && n < SCROLL_PLANES; }

// What out_region and the renderer see of a plane.
bool scroll_plane_view(int n, PlaneView* v) {
  if (!plane_number_ok(n) || iscroll[n].planes == 0) return false;
  const ScrollState& s = iscroll[n];
  *v = {s.x, s.y, s.width, s.height, s.fg_pos_x, s.fg_pos_y};
  return true;
}

void release(ScrollState& s) {
  s.fg_cache.reset();
  s.bg_cache.reset();
  s.run_table.reset();
  s.fg_top = s.bg_top = nullptr;
  s.fg_pixels = s.bg_pixels = nullptr;
  s.fg_graphic = s.bg_graphic = {};
  s.planes = 0;
}


GraphicPoint start_position(const GraphicRecord* rec) {
  return rec->points > 0 ? graphic_point(rec, 0) : GraphicPoint{0, 0};
}

uint8_t* new_cache(const ScrollState& s) {
  return new (std::nothrow) uint8_t[size_t(s.height + 1) * size_t(s.width)];
}


bool in_plane(int32_t plane_mask, int n) { return plane_mask == 0 || ((uint32_t(plane_mask) >> n) & 1); }

// Sizes and pixels of the foreground; a graphic smaller than the window
// always repeats.
void take_foreground(ScrollState& s, const GraphicRecord* fg) {
  s.fg_width = fg->width;
  s.fg_height = fg->height;
  s.fg_pixels = graphic_pixels(fg);
  if (s.width > s.fg_width) s.wrap_flags |= WRAP_FG_X;
  if (s.height > s.fg_height) s.wrap_flags |= WRAP_FG_Y;
}

void take_background(ScrollState& s, const GraphicRecord* bg) {
  s.bg_width = bg->width;
  s.bg_height = bg->height;
  s.bg_pixels = graphic_pixels(bg);
  if (s.width > s.bg_width) s.wrap_flags |= WRAP_BG_X;
  if (s.height > s.bg_height) s.wrap_flags |= WRAP_BG_Y;
}

// Starts a plane with the graphics found; the record and the errors are the
// caller's.
void start_plane(ScrollState& s, const GraphicRecord* fg, const GraphicRecord* bg) {
  take_foreground(s, fg);
  s.fg_pos_x = s.fg_pos_y = s.bg_pos_x = s.bg_pos_y = 0;
  s.fg_cache.reset(new_cache(s));
  s.run_table.reset(new (std::nothrow) RunEntry[size_t(s.height)]);
  if (!s.fg_cache || !s.run_table) {
    release(s);
    return e(msg::grf_no_memory);
  }
  // set_scroll fills only the graphics a plane has; the plane stays
  // inactive until every cache is there.
  s.planes = bg ? 2 : 1;
  GraphicPoint p = start_position(fg);
  set_scroll(0, p.x, p.y);
  s.planes = 0;
  if (bg) {
    take_background(s, bg);
    s.bg_cache.reset(new_cache(s));
    if (!s.bg_cache) {
      release(s);
      return e(msg::grf_no_memory);
    }
    s.planes = 2;
    GraphicPoint q = start_position(bg);
    set_scroll(1, q.x, q.y);
  }
  s.planes = bg ? 2 : 1;
}

// The graphics of plane snum looked up again, as on every use of them.
// False after the run-time error of a failed lookup, which returns only
// while errors are ignored: the plane then neither moves nor draws. A pair
// that names another record now (its slot was unloaded and loaded again) is
// taken over and the caches refilled where the plane stands (clamped to the
// new sizes). A camera plane shows the positions in its record at once; a
// manual one's record may hold this frame's request, which the position
// update still has to read.
bool graphics_current() {
  ScrollState& s = iscroll[snum];
  const GraphicRecord *fg, *bg = nullptr;
  bool same_fg, same_bg = true;
  GraphicFault fault = recheck_graphic(s.fg_graphic, &fg, &same_fg);
  if (fault == GF_OK && s.planes == 2) fault = recheck_graphic(s.bg_graphic, &bg, &same_bg);
  if (fault != GF_OK) {
    e(graphic_fault_message(fault));
    return false;
  }
  if (same_fg && same_bg) return true;
  s.wrap_flags = s.wrap_asked;
  take_foreground(s, fg);
  s.fg_graphic = hold_graphic(s.fg_graphic.file, s.fg_graphic.code, fg);
  if (bg) {
    take_background(s, bg);
    s.bg_graphic = hold_graphic(s.bg_graphic.file, s.bg_graphic.code, bg);
  }
  auto refill = scroll_record(snum)[srec::camera] != 0 ? set_scroll : fill_cache;
  refill(0, s.fg_pos_x, s.fg_pos_y);
  refill(1, s.bg_pos_x, s.bg_pos_y);  // nothing for a plane with one graphic
  return true;
}

// Processes of plane snum to draw, in depth order.
DrawOrder plane_order;

// The depth of a process of plane snum not drawn in it yet; the smallest
// depth is never drawn.
constexpr auto plane_key = [](int p) -> int64_t {
  const int32_t* b = mem + p;
  const int32_t st = b[loc::status], z = b[loc::z];
  if ((st != ST_ALIVE && st != ST_FROZEN) || b[loc::coord_type] != 1 || !in_plane(b[loc::plane_mask], snum) ||
      b[loc::plane_drawn] != 0 || z == INT32_MIN)
    return NOT_IN_ORDER;
  return z;
};

}  // namespace

// ---- built-ins ------------------------------------------------------------------

void start_scroll() {
  sp -= 5;
  const int32_t* a = pila + sp;
  const int32_t n = a[0], file = a[1], code = a[2], back = a[3], r = a[4], wrap = a[5];
  pila[sp] = 0;
  snum = n;
  if (!plane_number_ok(n)) return e(msg::bad_scroll);
  ScrollState& s = iscroll[n];
  s.wrap_flags = s.wrap_asked = wrap;
  if (s.planes) stop_plane(n);
  Region w;
  const GraphicRecord *fg, *bg;
  if (const char* fault = plane_start_fault(r, file, code, back, &w, &fg, &bg)) return e(fault);
  s.x = w.x0;
  s.y = w.y0;
  s.width = w.x1 - w.x0;
  s.height = w.y1 - w.y0;
  if (!fg && !bg) return e(msg::scroll_needs_graphic);
  s.fg_graphic = fg ? hold_graphic(file, code, fg) : hold_graphic(file, back, bg);
  s.bg_graphic = fg && bg ? hold_graphic(file, back, bg) : HeldGraphic{};
  if (!fg) std::swap(fg, bg);
  // set_scroll has written the four positions into the record.
  start_plane(s, fg, bg);
}

void stop_scroll() {
  const int32_t n = pila[sp];
  pila[sp] = 0;
  snum = n;
  if (!plane_number_ok(n)) return e(msg::bad_scroll);
  stop_plane(n);
}

void _move_scroll() {
  const int32_t n = pila[sp];
  pila[sp] = 0;
  snum = n;
  if (!plane_number_ok(n)) return e(msg::bad_scroll);
  if (iscroll[n].planes && graphics_current()) mover_scroll(iscroll[n].planes - 1);
}

void refresh_scroll() {
  const int32_t n = pila[sp];
  pila[sp] = 0;
  snum = n;
  if (!plane_number_ok(n) || iscroll[n].planes == 0 || !graphics_current()) return;
  const ScrollState& s = iscroll[n];
  set_scroll(0, s.fg_pos_x, s.fg_pos_y);
  set_scroll(1, s.bg_pos_x, s.bg_pos_y);
}

// ---- what both kinds of plane start from ---------------------------------------------

const char* plane_start_fault(int r, int file, int code_a, int code_b, Region* window, const GraphicRecord** a,
                              const GraphicRecord** b) {
  if (r < 0 || r >= MAX_REGIONS) return msg::bad_region;
  // The window is the region's rectangle now, cut to the screen: a region
  // kept from a larger screen may reach past it.
  const Region& rect = region[r];
  *window = {std::max(rect.x0, 0), std::min(rect.x1, vga_an), std::max(rect.y0, 0), std::min(rect.y1, vga_al)};
  if (window->x1 <= window->x0 || window->y1 <= window->y0) return msg::bad_region_size;
  if (file < 0 || file >= MAX_FPGS) return msg::bad_file_code;
  const int limit = file == 0 ? FILE0_CODES : FPG_CODES;
  if (code_a < 0 || code_a >= limit || code_b < 0 || code_b >= limit) return msg::bad_graphic_code;
  if (!g[file].grf) return msg::fpg_not_loaded;
  // Code 0, an empty slot and a graphic without pixels give no graphic.
  auto find = [file](int code) -> const GraphicRecord* {
    GraphicRecord* rec = nullptr;
    if (code == 0 || find_graphic(file, code, &rec) != GF_OK) return nullptr;
    return rec->width > 0 && rec->height > 0 ? rec : nullptr;
  };
  *a = find(code_a);
  *b = find(code_b);
  return nullptr;
}

// ---- stopping and the processes left over -------------------------------------------

void stop_plane(int n) {
  snum = n;
  release(iscroll[n]);
  kill_invisible();
  int cell = glob::scroll + SCROLL_RECORD * n;
  for (int k = srec::fg_x; k <= srec::bg_y; k++) poke(cell + k, 0);
}

void kill_invisible() {
  for (int p = id_start; p <= id_end; p += iloc_len) {
    if (mem[p + loc::status] == ST_FREE) continue;
    const int32_t coord = mem[p + loc::coord_type], mask = mem[p + loc::plane_mask];
    if (coord != 1 && coord != 2) continue;
    bool seen = false;
    for (int n = 0; n < SCROLL_PLANES && !seen; n++)
      seen = in_plane(mask, n) && (coord == 1 ? iscroll[n].planes != 0 : mode7_active(n));
    if (!seen) elimina_proceso(p);
  }
}

// ---- the position update ------------------------------------------------------------

namespace {

// The movement that brings a screen coordinate back inside [lo, hi).
int64_t back_inside(int64_t v, int32_t lo, int32_t hi) {
  if (v < lo) return v - lo;
  if (v >= hi) return v - hi + 1;
  return 0;
}

void follow_camera(ScrollState& s, const int32_t* rec, int two_planes) {
  const int32_t cam = rec[srec::camera];
  if (!is_process(cam) || !mem_valid(int64_t(cam) + loc::fixed_cells - 1)) return;
  int64_t px = mem[cam + loc::x], py = mem[cam + loc::y];
  if (int32_t res = mem[cam + loc::resolution]; res != 0) {
    px /= res;
    py /= res;
  }
  const int64_t sx = int64_t(s.x) + px - s.fg_pos_x, sy = int64_t(s.y) + py - s.fg_pos_y;
  int64_t dx, dy;
  if (int32_t cr = rec[srec::camera_region]; cr >= 0 && cr < MAX_REGIONS) {
    dx = back_inside(sx, region[cr].x0, region[cr].x1);
    dy = back_inside(sy, region[cr].y0, region[cr].y1);
  } else {
    dx = px - s.width / 2 - s.fg_pos_x;
    dy = py - s.height / 2 - s.fg_pos_y;
  }
  if (int32_t sr = rec[srec::speed_region]; sr >= 0 && sr < MAX_REGIONS) {
    const Region& q = region[sr];
    const int64_t speed = rec[srec::camera_speed];
    auto limit = [speed](int64_t v, int64_t d, int32_t lo, int32_t hi) {
      if (v < lo || v >= hi) return back_inside(v, lo, hi);
      return speed > 0 ? std::clamp(d, -speed, speed) : d;
    };
    dx = limit(sx, dx, q.x0, q.x1);
    dy = limit(sy, dy, q.y0, q.y1);
  }
  move_scroll(0, dx, dy);
  if (two_planes && rec[srec::parallax_ratio] != 0) {
    // The foreground's real movement, past any clamping.
    const int64_t ratio = rec[srec::parallax_ratio];
    move_scroll(1, scroll_moved_x * 100 / ratio, scroll_moved_y * 100 / ratio);
  }
}

}  // namespace

void mover_scroll(int two_planes) {
  ScrollState& s = iscroll[snum];
  const int32_t* rec = scroll_record(snum);
  if (rec[srec::camera] != 0) return follow_camera(s, rec, two_planes);
  if (rec[srec::fg_x] != s.fg_pos_x || rec[srec::fg_y] != s.fg_pos_y)
    move_scroll(0, int64_t(rec[srec::fg_x]) - s.fg_pos_x, int64_t(rec[srec::fg_y]) - s.fg_pos_y);
  if (two_planes && (rec[srec::bg_x] != s.bg_pos_x || rec[srec::bg_y] != s.bg_pos_y))
    move_scroll(1, int64_t(rec[srec::bg_x]) - s.bg_pos_x, int64_t(rec[srec::bg_y]) - s.bg_pos_y);
}

// ---- drawing ----------------------------------------------------------------------

void scroll_simple() {
  if (!graphics_current()) return;
  mover_scroll(0);
  const ScrollState& s = iscroll[snum];
  uint8_t* dst = copia + int64_t(s.y) * vga_an + s.x;
  for (int r = 0; r < s.height; r++, dst += vga_an)
    std::memcpy(dst, cache_row(s.fg_top, s.fg_rows_left, r, s.width, s.height), size_t(s.width));
  pinta_sprites_scroll();
}

namespace {

// One run of a composed row. Runs are short, so they are moved in 16-byte
// pieces; a piece may overrun the run into the next one, which is written
// afterwards, but never the row: `room` is what is left of it.
inline void copy_run(uint8_t* dst, const uint8_t* src, int len, int room) {
#if defined(__SSE2__)
  if (room >= ((len + 15) & ~15)) {
    for (int i = 0; i < len; i += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    return;
  }
#else
  (void)room;
#endif
  std::memcpy(dst, src, size_t(len));
}

// A row of many runs: the foreground where it is not colour 0, else the
// background, sixteen pixels at a time.
void blend_row(uint8_t* dst, const uint8_t* fg, const uint8_t* bg, int W) {
  int c = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; c + 16 <= W; c += 16) {
    __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fg + c));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bg + c));
    __m128i hole = _mm_cmpeq_epi8(f, zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + c), _mm_or_si128(_mm_and_si128(hole, b), _mm_andnot_si128(hole, f)));
  }
#endif
  for (; c < W; c++) dst[c] = fg[c] ? fg[c] : bg[c];
}

}  // namespace

// The background shows where the foreground is colour 0. A row of few runs
// is a few block copies; one of many is chosen pixel by pixel.
void scroll_parallax() {
  if (!graphics_current()) return;
  mover_scroll(1);
  const ScrollState& s = iscroll[snum];
  const int W = s.width, H = s.height;
  uint8_t* dst = copia + int64_t(s.y) * vga_an + s.x;
  int e = s.run_first;
  for (int r = 0; r < H; r++, dst += vga_an) {
    const uint8_t* fg = cache_row(s.fg_top, s.fg_rows_left, r, W, H);
    const uint8_t* bg = cache_row(s.bg_top, s.bg_rows_left, r, W, H);
    const RunEntry& runs = s.run_table[e];
    if (++e == H) e = 0;
    if (runs.count < MAX_RUNS) {
      int at = 0;
      for (int i = 0; i <= runs.count; i++) {
        const int len = runs.L[i];
        copy_run(dst + at, ((i & 1) ? fg : bg) + at, len, W - at);
        at += len;
      }
    } else {
      blend_row(dst, fg, bg, W);
    }
  }
  pinta_sprites_scroll();
}

void pinta_sprites_scroll() {
  if (post_process_scroll) plugin_call(post_process_scroll);
  const int saved_ide = ide;
  DrawOrder& o = plane_order;
  draw_order_collect(o, plane_key, [](int p) { poke_quiet(p + loc::plane_drawn, 0); });
  while (o.next < o.n) {
    const uint32_t runs = plugin_runs;
    ide = draw_order_take(o);
    pinta_sprite();
    poke_quiet(ide + loc::plane_drawn, 1);
    if (plugin_runs != runs) draw_order_recheck(o, plane_key);  // the put_sprite hook ran
  }
  ide = saved_ide;
}

// ---- the frame end's view ---------------------------------------------------------

bool scroll_box(int n, int* x, int* y, int* width, int* height) {
  const ScrollState& s = iscroll[n];
  if (s.planes == 0) return false;
  *x = s.x;
  *y = s.y;
  *width = s.width;
  *height = s.height;
  return true;
}

bool scroll_covers_screen() {
  const ScrollState& s = iscroll[0];
  return s.planes != 0 && s.x == 0 && s.y == 0 && s.width == vga_an && s.height == vga_al;
}

void scroll_reset() {
  for (ScrollState& s : iscroll) {
    release(s);
    s.drawn = 0;
  }
  plane_view = scroll_plane_view;
}
