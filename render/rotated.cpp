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
#include <cstddef>

#include "graphics/ghost.h"
#include "graphics/screen.h"
#include "render/sprite.h"

namespace {

constexpr int SPAN_LIMIT = 32767;  // the walk's positions are 16-bit

template <bool Ghost>
inline void draw_span(uint8_t* dst, int n, int first, int count, const uint8_t* pixels, int w, int uL, int vL, int uR,
                 int vR) {
  if constexpr (Ghost) {
    const uint8_t* mix = ghost;
    rotated_span(pixels, w, n, first, count, uL, vL, uR, vR, [dst, mix](int i, uint8_t c) {
      if (c) dst[i] = mix[dst[i] * 256 + c];
      return true;
    });
  } else {
    rotated_span(pixels, w, n, first, count, uL, vL, uR, vR, [dst](int i, uint8_t c) {
      if (c) dst[i] = c;
      return true;
    });
  }
}

// The rows of one draw into copia, cut to the columns x0..x1 - 1.
template <bool Ghost>
void draw_rows(std::span<const Corner, 4> c, const uint8_t* pixels, int w, int h, int flags, int x0, int x1, int y0,
               int y1) {
  uint8_t* const target = copia;
  const size_t stride = size_t(vga_an);
  rotated_walk(c, w, h, flags, y0, y1, [&](int row, int xl, int xr, int uL, int vL, int uR, int vR) {
    if (xl >= x1 || xr < x0) return true;
    uint8_t* line = target + size_t(row) * stride;
    const int n = xr - xl;
    if (xl >= x0 && xr < x1) {
      if constexpr (Ghost)
        sp_scang(line + xl, n, pixels, w, uL, vL, uR, vR);
      else
        sp_scan(line + xl, n, pixels, w, uL, vL, uR, vR);
    } else {
      const int skip = xl < x0 ? x0 - xl : 0;
      const int last = std::min(xr, x1 - 1) - (xl + skip);
      if constexpr (Ghost)
        sp_scancg(line + xl + skip, n, last, skip, pixels, w, uL, vL, uR, vR);
      else
        sp_scanc(line + xl + skip, n, last, skip, pixels, w, uL, vL, uR, vR);
    }
    return true;
  });
}

}  // namespace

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
  draw_span<false>(dst, n, 0, n + 1, pixels, w, uL, vL, uR, vR);
}

void sp_scang(uint8_t* dst, int n, const uint8_t* pixels, int w, int uL, int vL, int uR, int vR) {
  draw_span<true>(dst, n, 0, n + 1, pixels, w, uL, vL, uR, vR);
}

void sp_scanc(uint8_t* dst, int n, int last, int skip, const uint8_t* pixels, int w, int uL, int vL, int uR,
              int vR) {
  draw_span<false>(dst, n, skip, last + 1, pixels, w, uL, vL, uR, vR);
}

void sp_scancg(uint8_t* dst, int n, int last, int skip, const uint8_t* pixels, int w, int uL, int vL, int uR,
               int vR) {
  draw_span<true>(dst, n, skip, last + 1, pixels, w, uL, vL, uR, vR);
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
  if (x0 >= x1 || y0 >= y1) return;
  if ((flags & FLAG_GHOST) && ghost)
    draw_rows<true>(c, pixels, w, h, flags, x0, x1, y0, y1);
  else
    draw_rows<false>(c, pixels, w, h, flags, x0, x1, y0, y1);
}
