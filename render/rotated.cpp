// rotated.cpp - the rotated drawer: corner set-up, the last box, the row
// walk clipped to the clip rectangle, and the four span routines (plain and
// mixed, whole and cut).
//
// Depends on: render/rotated.h (the walk), render/regions.h
// (rotated_corners), render/sprite.h (clip rectangle, last box),
// graphics/screen.h (copia, vga_an, vga_al), graphics/ghost.h (ghost).
//
// The only floating-point work is the corner set-up; rows and spans step in
// 16.16 integers. Which span routine draws a row is decided once per row, so
// the pixel loops test nothing but colour 0.
#include "render/rotated.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "graphics/ghost.h"
#include "graphics/screen.h"
#include "render/sprite.h"

namespace {

constexpr int SPAN_LIMIT = 32767;  // the walk's positions are 16-bit

// Row starts of the graphic width last asked for, rows 0..row_count - 1.
std::array<uint32_t, SPAN_LIMIT> row_start;
int row_width = 0, row_count = 0;

// Positions first .. first + count - 1 of a span, from dst on.
template <bool Ghost>
inline void span(uint8_t* dst, int n, int first, int count, const uint8_t* pixels, const uint32_t* rows, int uL,
                 int vL, int uR, int vR) {
  if constexpr (Ghost) {
    const uint8_t* mix = ghost;
    rotated_span(pixels, rows, n, first, count, uL, vL, uR, vR, [dst, mix](int i, uint8_t c) {
      if (c) dst[i] = mix[dst[i] * 256 + c];
      return true;
    });
  } else {
    rotated_span(pixels, rows, n, first, count, uL, vL, uR, vR, [dst](int i, uint8_t c) {
      if (c) dst[i] = c;
      return true;
    });
  }
}

// The rows a span from vL to vR touches, for the span routines called
// on their own.
const uint32_t* rows_for(int w, int vL, int vR) {
  return texel_rows(w, std::min(std::max(vL, vR) >> 16, SPAN_LIMIT - 1) + 1);
}

// The rows of one draw into copia, cut to the columns x0..x1 - 1.
template <bool Ghost>
void draw_rows(std::span<const Corner, 4> c, const uint8_t* pixels, int w, int h, int flags, int x0, int x1, int y0,
               int y1) {
  uint8_t* const target = copia;
  const size_t stride = size_t(vga_an);
  const uint32_t* rows = texel_rows(w, h);
  rotated_walk(c, w, h, flags, y0, y1, [&](int row, int xl, int xr, int uL, int vL, int uR, int vR) {
    SpanCut cut;
    if (!cut_span(xl, xr, x0, x1, &cut)) return true;
    // Whole spans are sp_scan's (sp_scang's) work, cut ones sp_scanc's
    // (sp_scancg's): one loop serves both, started at the first visible
    // position.
    uint8_t* dst = target + size_t(row) * stride + size_t(xl + cut.first);
    span<Ghost>(dst, xr - xl, cut.first, cut.count, pixels, rows, uL, vL, uR, vR);
    return true;
  });
}

}  // namespace

const uint32_t* texel_rows(int w, int h) {
  h = std::clamp(h, 0, SPAN_LIMIT);
  if (w != row_width) {
    row_width = w;
    row_count = 0;
  }
  // Only widths of 1..32767 are ever walked; any other still fills the
  // table without overflow.
  for (; row_count < h; row_count++) row_start[size_t(row_count)] = uint32_t(int64_t(row_count) * w);
  return row_start.data();
}

bool rotated_fits(std::span<const Corner, 4> c, int w, int h) {
  if (w < 1 || w > SPAN_LIMIT || h < 1 || h > SPAN_LIMIT) return false;
  int xmin = c[0].x, xmax = c[0].x;
  for (const Corner& k : c) {
    if (k.x < -SPAN_LIMIT || k.x > SPAN_LIMIT || k.y < -SPAN_LIMIT || k.y > SPAN_LIMIT) return false;
    xmin = std::min(xmin, k.x);
    xmax = std::max(xmax, k.x);
  }
  return xmax - xmin <= SPAN_LIMIT;
}

void sp_scan(uint8_t* dst, int n, const uint8_t* pixels, int w, int uL, int vL, int uR, int vR) {
  if (n < 1) return;
  span<false>(dst, n, 0, n + 1, pixels, rows_for(w, vL, vR), uL, vL, uR, vR);
}

void sp_scang(uint8_t* dst, int n, const uint8_t* pixels, int w, int uL, int vL, int uR, int vR) {
  if (n < 1 || !ghost) return;
  span<true>(dst, n, 0, n + 1, pixels, rows_for(w, vL, vR), uL, vL, uR, vR);
}

void sp_scanc(uint8_t* dst, int n, int last, int skip, const uint8_t* pixels, int w, int uL, int vL, int uR,
              int vR) {
  if (n < 1) return;
  span<false>(dst, n, skip, last + 1, pixels, rows_for(w, vL, vR), uL, vL, uR, vR);
}

void sp_scancg(uint8_t* dst, int n, int last, int skip, const uint8_t* pixels, int w, int uL, int vL, int uR,
               int vR) {
  if (n < 1 || !ghost) return;
  span<true>(dst, n, skip, last + 1, pixels, rows_for(w, vL, vR), uL, vL, uR, vR);
}

void sp_rotado(const uint8_t* pixels, int x, int y, int w, int h, int cx, int cy, int angle, int size, int flags) {
  Corner c[4];
  rotated_corners(x, y, w, h, cx, cy, angle, size, flags, c);
  x0s = std::min({c[0].x, c[1].x, c[2].x, c[3].x});
  x1s = std::max({c[0].x, c[1].x, c[2].x, c[3].x});
  y0s = std::min({c[0].y, c[1].y, c[2].y, c[3].y});
  y1s = std::max({c[0].y, c[1].y, c[2].y, c[3].y});

  if (!copia || !pixels) return;
  // A clip rectangle reaching past the target is cut to it.
  const int x0 = std::max(clipx0, 0), x1 = std::min(clipx1, vga_an);
  const int y0 = std::max(clipy0, 0), y1 = std::min(clipy1, vga_al);
  if (x0 >= x1 || y0 >= y1 || !rotated_fits(c, w, h)) return;
  if ((flags & FLAG_GHOST) && ghost)
    draw_rows<true>(c, pixels, w, h, flags, x0, x1, y0, y1);
  else
    draw_rows<false>(c, pixels, w, h, flags, x0, x1, y0, y1);
}
