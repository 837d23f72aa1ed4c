// sprite.cpp - the sprite renderer: the process and explicit-graphic entry
// points, the clip choice, and the unclipped, clipped and scaled drawers.
//
// Depends on: core/memory_image.h (process cells, poke), core/errors.h
// (put_sprite's run-time errors), graphics/graphics.h, graphics/screen.h,
// graphics/ghost.h, render/regions.h (the regions, clamp_region, the scroll
// windows through plane_view), render/rotated.h (sp_rotado).
//
// The unscaled copies run once per visible process per frame, so each of the
// eight flag combinations is its own instantiation of one template: mirroring
// picks the row and the direction once per row, transparency picks the pixel
// operation at compile time, and the opaque rows blend 16 pixels at a time
// (32 where the processor has AVX2).
// Positions that callers compute from game cells are worked out in 64 bits,
// so a graphic placed near the 32-bit limits is clipped, never wrapped into
// the buffer.
#include "render/sprite.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "core/errors.h"
#include "core/memory_image.h"
#include "graphics/ghost.h"
#include "graphics/graphics.h"
#include "graphics/screen.h"
#include "math/angles.h"
#include "render/regions.h"
#include "render/rotated.h"

int clipx0, clipx1, clipy0, clipy1;
int x0s, y0s, x1s, y1s;
int max_grf;
int snum;
void (*putsprite)(uint8_t* pixels, int x, int y, int w, int h, int cx, int cy, int angle, int size,
                  int flags) = nullptr;

namespace {


// The clip rectangle as far as it lies inside the target buffer.
Region drawable() {
  if (!copia) return {0, 0, 0, 0};
  return {std::max(clipx0, 0), std::min(clipx1, vga_an), std::max(clipy0, 0), std::min(clipy1, vga_al)};
}

// ---- rows ---------------------------------------------------------------------

using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Halves8 = uint16_t __attribute__((vector_size(16)));
using Quads4 = uint32_t __attribute__((vector_size(16)));

inline Bytes16 load16(const uint8_t* p) {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store16(uint8_t* p, Bytes16 v) { std::memcpy(p, &v, sizeof v); }

// Reversed in three whole-register steps (quads, then halves, then the bytes
// of each half), which plain SSE2 has instructions for; a byte shuffle
// would need SSSE3.
inline Bytes16 reversed(Bytes16 v) {
  Quads4 q = reinterpret_cast<Quads4>(v);
  q = __builtin_shufflevector(q, q, 3, 2, 1, 0);
  Halves8 h = reinterpret_cast<Halves8>(q);
  h = __builtin_shufflevector(h, h, 1, 0, 3, 2, 5, 4, 7, 6);
  h = (h << 8) | (h >> 8);
  return reinterpret_cast<Bytes16>(h);
}

// (s == 0) is all ones exactly where the destination shows through.
inline Bytes16 over(Bytes16 d, Bytes16 s) { return (d & reinterpret_cast<Bytes16>(s == 0)) | s; }

inline void mix_pixel(uint8_t* d, uint8_t c, const uint8_t* mix) {
  if (c) *d = mix[unsigned(*d) << 8 | c];
}

inline bool clear8(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word == 0;
}

// n pixels from src, left to right, over dst. The mixed rows skip eight
// transparent pixels at a time: sprites have wide clear margins.
template <bool Ghost>
inline void row_forward(uint8_t* dst, const uint8_t* src, int n, const uint8_t* mix) {
  int i = 0;
  if constexpr (Ghost) {
    for (; i + 8 <= n; i += 8) {
      if (clear8(src + i)) continue;
      for (int k = i; k < i + 8; k++) mix_pixel(dst + k, src[k], mix);
    }
    for (; i < n; i++) mix_pixel(dst + i, src[i], mix);
  } else {
    for (; i + 32 <= n; i += 32) {
      Bytes16 a = over(load16(dst + i), load16(src + i));
      Bytes16 b = over(load16(dst + i + 16), load16(src + i + 16));
      store16(dst + i, a);
      store16(dst + i + 16, b);
    }
    for (; i + 16 <= n; i += 16) store16(dst + i, over(load16(dst + i), load16(src + i)));
    for (; i < n; i++)
      if (src[i]) dst[i] = src[i];
  }
}

// n pixels from last, last - 1, ... over dst, left to right.
template <bool Ghost>
inline void row_backward(uint8_t* dst, const uint8_t* last, int n, const uint8_t* mix) {
  int i = 0;
  if constexpr (Ghost) {
    for (; i + 8 <= n; i += 8) {
      if (clear8(last - i - 7)) continue;
      for (int k = i; k < i + 8; k++) mix_pixel(dst + k, *(last - k), mix);
    }
    for (; i < n; i++) mix_pixel(dst + i, *(last - i), mix);
  } else {
    for (; i + 16 <= n; i += 16) store16(dst + i, over(load16(dst + i), reversed(load16(last - i - 15))));
    for (; i < n; i++)
      if (*(last - i)) dst[i] = *(last - i);
  }
}

// The cols x rows part of a w x h graphic that starts `left` columns and
// `top` rows into the drawn picture, at dst. The cut counts in screen space:
// with mirroring, `left` removes columns from the source's right end.
template <bool MirrorX, bool MirrorY, bool Ghost>
void blit(const uint8_t* pixels, int w, int h, int left, int top, int cols, int rows, uint8_t* dst, int stride,
          const uint8_t* mix) {
  for (int r = top; r < top + rows; r++, dst += stride) {
    const uint8_t* src = pixels + size_t(MirrorY ? h - 1 - r : r) * size_t(w);
    if constexpr (MirrorX)
      row_backward<Ghost>(dst, src + (w - 1 - left), cols, mix);
    else
      row_forward<Ghost>(dst, src + left, cols, mix);
  }
}

using BlitFn = void (*)(const uint8_t*, int, int, int, int, int, int, uint8_t*, int, const uint8_t*);

// Indexed by the flag bits 0..2.
constexpr std::array<BlitFn, 8> blits = {
    blit<false, false, false>, blit<true, false, false>, blit<false, true, false>, blit<true, true, false>,
    blit<false, false, true>,  blit<true, false, true>,  blit<false, true, true>,  blit<true, true, true>,
};

#if defined(__x86_64__) || defined(__i386__)
// Where the processor has AVX2 the opaque rows blend 32 pixels at a time,
// as fast as a plain copy moves them.
#define WIDE_ROWS 1
#define WIDE __attribute__((target("avx2")))

using Bytes32 = uint8_t __attribute__((vector_size(32)));

WIDE inline Bytes32 load32(const uint8_t* p) {
  Bytes32 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
WIDE inline void store32(uint8_t* p, Bytes32 v) { std::memcpy(p, &v, sizeof v); }
WIDE inline Bytes32 over32(Bytes32 d, Bytes32 s) { return (d & reinterpret_cast<Bytes32>(s == 0)) | s; }
WIDE inline Bytes32 reversed32(Bytes32 v) {
  return __builtin_shufflevector(v, v, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13,
                                 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
}

template <bool MirrorX, bool MirrorY>
WIDE void blit_wide(const uint8_t* pixels, int w, int h, int left, int top, int cols, int rows, uint8_t* dst,
                    int stride, const uint8_t* mix) {
  for (int r = top; r < top + rows; r++, dst += stride) {
    const uint8_t* src = pixels + size_t(MirrorY ? h - 1 - r : r) * size_t(w);
    int i = 0;
    if constexpr (MirrorX) {
      const uint8_t* last = src + (w - 1 - left);
      for (; i + 32 <= cols; i += 32) store32(dst + i, over32(load32(dst + i), reversed32(load32(last - i - 31))));
      row_backward<false>(dst + i, last - i, cols - i, mix);
    } else {
      src += left;
      for (; i + 32 <= cols; i += 32) store32(dst + i, over32(load32(dst + i), load32(src + i)));
      row_forward<false>(dst + i, src + i, cols - i, mix);
    }
  }
}

constexpr std::array<BlitFn, 4> wide_blits = {blit_wide<false, false>, blit_wide<true, false>,
                                              blit_wide<false, true>, blit_wide<true, true>};
#endif

bool has_wide_rows() {
#ifdef WIDE_ROWS
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}

BlitFn blit_for(int flags) {
  // Without a mix table there is nothing to mix through.
  flags &= ghost ? 7 : 3;
#ifdef WIDE_ROWS
  if (wide_rows && flags < 4) return wide_blits[size_t(flags)];
#endif
  return blits[size_t(flags)];
}

// The graphic at (x, y) cut to `r`.
void draw_cut(const uint8_t* pixels, int x, int y, int w, int h, int flags, Region r) {
  CutRect c;
  if (!cut_rect(x, y, w, h, r, &c)) return;
  uint8_t* dst = copia + size_t(y + c.top) * size_t(vga_an) + size_t(x + c.left);
  blit_for(flags)(pixels, w, h, c.left, c.top, c.cols, c.rows, dst, vga_an, ghost);
}

// ---- scaled rows --------------------------------------------------------------

// One scaled source row, as wide as it is shown. Enlarged graphics show
// each source row on several screen rows: it is stepped through once and
// then laid over each of them with the unscaled row copy. Rows narrower
// than one 16-pixel blend, or wider than the buffer, are stepped straight
// into the target.
constexpr int SCALED_ROW_MAX = 4096;
uint8_t scaled_row[SCALED_ROW_MAX];

inline void scale_row(uint8_t* out, const uint8_t* src, int64_t u, int64_t du, int cols) {
  for (int i = 0; i < cols; i++, u += du) out[i] = src[u >> 8];
}

template <bool Ghost>
void scaled_rows(const uint8_t* pixels, int w, int64_t ustart, int64_t du, int64_t v, int64_t dv, int cols,
                 int rows, uint8_t* dst, int stride, const uint8_t* mix) {
  if (cols >= 16 && cols <= SCALED_ROW_MAX) {
    int64_t row_in_buffer = -1;
    for (int r = 0; r < rows; r++, v += dv, dst += stride) {
      if (v >> 8 != row_in_buffer) {
        row_in_buffer = v >> 8;
        scale_row(scaled_row, pixels + size_t(row_in_buffer) * size_t(w), ustart, du, cols);
      }
      row_forward<Ghost>(dst, scaled_row, cols, mix);
    }
    return;
  }
  for (int r = 0; r < rows; r++, v += dv, dst += stride) {
    const uint8_t* src = pixels + size_t(v >> 8) * size_t(w);
    int64_t u = ustart;
    for (int i = 0; i < cols; i++, u += du) {
      uint8_t c = src[u >> 8];
      if constexpr (Ghost)
        mix_pixel(dst + i, c, mix);
      else
        dst[i] = c ? c : dst[i];
    }
  }
}

// The 8.8 source step for `side` source pixels shown as `shown` pixels. The
// single-precision quotient can round past the exact one only for sides
// above 65536 pixels; it is brought back so that no step leaves the graphic.
int64_t scale_step(int side, int64_t shown) {
  int64_t span = int64_t(side) * 256;
  auto step = int64_t(float(span) / float(shown));
  if (step * shown > span) step = span / shown;
  return step;
}

// ---- placing a graphic --------------------------------------------------------

// The unscaled placement of pinta_sprite and put_sprite: the centre flips
// with the mirroring, and the cheaper copy is taken when nothing is cut.
void draw_unscaled(const uint8_t* pixels, int px, int py, int w, int h, int cx, int cy, int flags) {
  int64_t x0 = int64_t(px) - shown_centre_x(w, cx, flags), y0 = int64_t(py) - shown_centre_y(h, cy, flags);
  if (x0 >= clipx0 && x0 + w <= clipx1 && y0 >= clipy0 && y0 + h <= clipy1)
    sp_normal(pixels, int(x0), int(y0), w, h, flags);
  else if (x0 < clipx1 && y0 < clipy1 && x0 + w > clipx0 && y0 + h > clipy0)
    sp_cortado(pixels, int(x0), int(y0), w, h, flags);
  x0s = int(x0);
  y0s = int(y0);
  x1s = int(x0 + w - 1);
  y1s = int(y0 + h - 1);
}

void set_clip(const Region& r) {
  clipx0 = r.x0;
  clipx1 = r.x1;
  clipy0 = r.y0;
  clipy1 = r.y1;
}

// A scroll process is drawn in the window of the plane `snum`, moved by the
// window's corner less the foreground position; false while that plane is
// not active.
bool scroll_window(Region* window, int* shift_x, int* shift_y) {
  PlaneView v;
  if (!plane_view || snum < 0 || snum >= SCROLL_PLANES || !plane_view(snum, &v)) return false;
  *window = {v.x, int(int64_t(v.x) + v.width), v.y, int(int64_t(v.y) + v.height)};
  *shift_x = int(uint32_t(v.x) - uint32_t(v.fg_x));
  *shift_y = int(uint32_t(v.y) - uint32_t(v.fg_y));
  return true;
}

}  // namespace

int angle_table_size(int table) {
  if (!mem_valid(table)) return 0;
  const int n = mem[table];
  if (n < 1 || n > MAX_ANGLE_GRAPHICS || !mem_valid(int64_t(table) + n)) return 0;
  return n;
}

AngleEntry angle_entry(int table, int i) {
  const int code = mem[table + 1 + i];
  if (code < 0) return {int(0u - uint32_t(code)), true};
  return {code, false};
}

bool select_by_view(int p, int table, int view, int turn) {
  const int n = angle_table_size(table);
  if (n == 0) return false;
  const int flags = mem[p + loc::flags] & 0xFE;
  const AngleEntry e = angle_entry(table, angle_sector(view, n, turn));
  poke(p + loc::graphic, e.code);
  poke(p + loc::flags, flags | (e.mirrored ? FLAG_MIRROR_X : 0));
  return true;
}

namespace {

// The angle, brought into one turn, picks the graphic; the angle is
// written back.
bool select_by_angle(int p, int table) {
  if (angle_table_size(table) == 0) return false;
  int angle = mem[p + loc::angle] % FULL_TURN;
  if (angle < 0) angle += FULL_TURN;
  poke(p + loc::angle, angle);
  return select_by_view(p, table, angle, FULL_TURN);
}


bool block_valid(int p) { return mem && p >= 0 && int64_t(p) + loc::fixed_cells <= MEM_CELLS; }

}  // namespace

bool wide_rows = has_wide_rows();

// ---- drawers --------------------------------------------------------------------

void sp_normal(const uint8_t* pixels, int x, int y, int w, int h, int flags) {
  if (w <= 0 || h <= 0 || !copia) return;
  if (x < 0 || y < 0 || int64_t(x) + w > vga_an || int64_t(y) + h > vga_al) {
    // A caller's mistake must not write outside the target.
    draw_cut(pixels, x, y, w, h, flags, Region{0, vga_an, 0, vga_al});
    return;
  }
  blit_for(flags)(pixels, w, h, 0, 0, w, h, copia + size_t(y) * size_t(vga_an) + size_t(x), vga_an, ghost);
}

void sp_cortado(const uint8_t* pixels, int x, int y, int w, int h, int flags) {
  if (w <= 0 || h <= 0) return;
  draw_cut(pixels, x, y, w, h, flags, drawable());
}

bool cut_rect(int64_t x, int64_t y, int w, int h, const Region& r, CutRect* out) {
  int64_t left = x < r.x0 ? int64_t(r.x0) - x : 0;
  int64_t right = x + w > r.x1 ? x + w - r.x1 : 0;
  int64_t top = y < r.y0 ? int64_t(r.y0) - y : 0;
  int64_t bottom = y + h > r.y1 ? y + h - r.y1 : 0;
  int64_t cols = w - left - right, rows = h - top - bottom;
  if (cols <= 0 || rows <= 0) return false;
  *out = {int(left), int(top), int(cols), int(rows)};
  return true;
}

bool plan_scaled(int x, int y, int w, int h, int cx, int cy, int size, int flags, const Region& r,
                 ScaledPlan* out) {
  ScaledPlan& q = *out;
  q.x0 = x - int64_t(size) * shown_centre_x(w, cx, flags) / 100;
  q.y0 = y - int64_t(size) * shown_centre_y(h, cy, flags) / 100;
  const int64_t sw = int64_t(w) * size / 100, sh = int64_t(h) * size / 100;
  q.x1 = q.x0 + sw - 1;
  q.y1 = q.y0 + sh - 1;
  if (q.x1 < q.x0 || q.y1 < q.y0 || q.x1 < r.x0 || q.y1 < r.y0 || q.x0 >= r.x1 || q.y0 >= r.y1 || w <= 0 || h <= 0)
    return false;
  const int64_t su = scale_step(w, sw), sv = scale_step(h, sh);
  q.left = q.x0 < r.x0 ? r.x0 - q.x0 : 0;
  q.top = q.y0 < r.y0 ? r.y0 - q.y0 : 0;
  const int64_t right = q.x1 >= r.x1 ? q.x1 - r.x1 + 1 : 0, bottom = q.y1 >= r.y1 ? q.y1 - r.y1 + 1 : 0;
  q.cols = sw - q.left - right;
  q.rows = sh - q.top - bottom;
  if (q.cols <= 0 || q.rows <= 0) return false;
  q.ustart = su * q.left;
  q.du = su;
  q.vstart = sv * q.top;
  q.dv = sv;
  if (flags & FLAG_MIRROR_X) {
    q.ustart = int64_t(w) * 256 - q.ustart - 1;
    q.du = -su;
  }
  if (flags & FLAG_MIRROR_Y) {
    q.vstart = int64_t(h) * 256 - q.vstart - 1;
    q.dv = -sv;
  }
  return true;
}

void sp_escalado(const uint8_t* pixels, int x, int y, int w, int h, int cx, int cy, int size, int flags) {
  ScaledPlan q;
  const bool visible = plan_scaled(x, y, w, h, cx, cy, size, flags, drawable(), &q);
  x0s = int(q.x0);
  y0s = int(q.y0);
  x1s = int(q.x1);
  y1s = int(q.y1);
  if (!visible) return;
  uint8_t* dst = copia + size_t(q.y0 + q.top) * size_t(vga_an) + size_t(q.x0 + q.left);
  if ((flags & FLAG_GHOST) && ghost)
    scaled_rows<true>(pixels, w, q.ustart, q.du, q.vstart, q.dv, int(q.cols), int(q.rows), dst, vga_an, ghost);
  else
    scaled_rows<false>(pixels, w, q.ustart, q.du, q.vstart, q.dv, int(q.cols), int(q.rows), dst, vga_an, ghost);
}

// ---- entry points ---------------------------------------------------------------

void save_region() {
  if (!block_valid(ide)) return;
  if (mem[ide + loc::coord_type] != 0) return;
  x0s = std::max(x0s, clipx0);
  x1s = std::min(x1s, clipx1);
  y0s = std::max(y0s, clipy0);
  y1s = std::min(y1s, clipy1);
  if (x1s < x0s || y1s < y0s) return;
  poke(ide + loc::box_x0, x0s);
  poke(ide + loc::box_y0, y0s);
  poke(ide + loc::box_x1, x1s);
  poke(ide + loc::box_y1, y1s);
}

void pinta_sprite() {
  if (!block_valid(ide)) return;
  const int p = ide;
  const int file = mem[p + loc::file];
  if (file < 0 || file >= MAX_FPGS) return;
  const int table = mem[p + loc::angle_graphics];
  if (table > 0 && !select_by_angle(p, table)) return;

  max_grf = file == 0 ? FILE0_CODES : FPG_CODES;
  const int code = mem[p + loc::graphic];
  if (code < 1 || code >= max_grf || !g[file].grf) return;

  // A region partly off the screen (kept across a change of screen size)
  // is cut to the screen; one wholly off it leaves an empty rectangle.
  Region clip{};
  int shift_x = 0, shift_y = 0;
  const bool in_scroll = mem[p + loc::coord_type] == 1 && scroll_window(&clip, &shift_x, &shift_y);
  if (in_scroll)
    clip = {std::max(clip.x0, 0), std::min(clip.x1, vga_an), std::max(clip.y0, 0), std::min(clip.y1, vga_al)};
  else
    clamp_region(mem[p + loc::region], vga_an, vga_al, &clip);
  set_clip(clip);

  GraphicRecord* rec = g[file].grf[code];
  if (!rec) return;

  int px = mem[p + loc::x], py = mem[p + loc::y];
  const int resolution = mem[p + loc::resolution];
  if (resolution > 0) {
    px /= resolution;
    py /= resolution;
  }
  if (in_scroll) {
    px = int(uint32_t(px) + uint32_t(shift_x));
    py = int(uint32_t(py) + uint32_t(shift_y));
  }
  const GraphicPoint centre = graphic_centre(rec);
  uint8_t* pixels = graphic_pixels(rec);
  const int w = rec->width, h = rec->height;
  const int angle = mem[p + loc::angle], size = mem[p + loc::size], flags = mem[p + loc::flags];

  if (putsprite) {
    plugin_call(putsprite, pixels, px, py, w, h, centre.x, centre.y, angle, size, flags);
    return;
  }
  if (angle != 0 && table <= 0)
    sp_rotado(pixels, px, py, w, h, centre.x, centre.y, angle, size, flags);
  else if (size != 100)
    sp_escalado(pixels, px, py, w, h, centre.x, centre.y, size, flags);
  else
    draw_unscaled(pixels, px, py, w, h, centre.x, centre.y, flags);
  save_region();
}

void put_sprite(int file, int graphic, int x, int y, int angle, int size, int flags, int region_number,
                uint8_t* buffer, int buffer_width, int buffer_height) {
  GraphicRecord* rec;
  const GraphicFault fault = find_graphic(file, graphic, &rec);
  if (file >= 0 && file < MAX_FPGS) max_grf = file == 0 ? FILE0_CODES : FPG_CODES;
  if (fault != GF_OK && fault != GF_MISSING) {
    e(graphic_fault_message(fault));
    return;
  }

  Region clip;
  const bool visible = clamp_region(region_number, buffer_width, buffer_height, &clip);
  set_clip(clip);
  if (!visible) return;

  if (!rec) {
    e(graphic_fault_message(fault));
    return;
  }
  if (!buffer) return;
  DrawTarget target(buffer, buffer_width, buffer_height);
  const GraphicPoint centre = graphic_centre(rec);
  uint8_t* pixels = graphic_pixels(rec);
  if (angle != 0)
    sp_rotado(pixels, x, y, rec->width, rec->height, centre.x, centre.y, angle, size, flags);
  else if (size == 100)
    draw_unscaled(pixels, x, y, rec->width, rec->height, centre.x, centre.y, flags);
  else
    sp_escalado(pixels, x, y, rec->width, rec->height, centre.x, centre.y, size, flags);
}
