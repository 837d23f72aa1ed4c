// rotated.h - the rotated drawer: a graphic turned by an angle and scaled by
// a size about its centre, mirrored and optionally mixed through the
// transparency table, filled row by row between two edge walkers in 16.16
// fixed point and clipped to the clip rectangle.
//
// Depends on: render/regions.h (Corner, rotated_corners: the corner set-up
// the bounding box shares), render/sprite.h (the clip rectangle and the
// last box), graphics/screen.h (copia, vga_an, vga_al), graphics/ghost.h.
//
// The walk over the quadrilateral (rotated_walk) and the stepping along one
// span (rotated_span) are templates on what is done at each place, so that
// the collision test can visit exactly the positions and texels this
// drawer writes and reads, from the same code.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "render/regions.h"

// Draws the w x h graphic with its point (cx, cy) at (x, y), turned by angle
// (thousandths of a degree, counter-clockwise on screen) and scaled by size
// percent; flags bit 0 mirrors horizontally, bit 1 vertically, bit 2 mixes
// through `ghost`. Sets the last box to the corners' extent, also when
// nothing is visible. A graphic or a turned picture that does not fit the
// 16-bit span coordinates (a side above 32767 pixels, a corner beyond
// +-32767, corners more than 32767 columns apart) sets the box and draws
// nothing.
void sp_rotado(const uint8_t* pixels, int x, int y, int w, int h, int cx, int cy, int angle, int size, int flags);

// One span of n + 1 pixels from dst on, its texture running from (uL, vL)
// to (uR, vR) (16.16 texel coordinates of a w pixels wide graphic). Colour 0
// is skipped; the g variants write ghost[destination * 256 + source].
void sp_scan(uint8_t* dst, int n, const uint8_t* pixels, int w, int uL, int vL, int uR, int vR);
void sp_scang(uint8_t* dst, int n, const uint8_t* pixels, int w, int uL, int vL, int uR, int vR);

// The same span cut at the clip edges: its first `skip` positions are
// stepped over and the last + 1 after them are drawn, from dst on (dst is
// where position `skip` lands).
void sp_scanc(uint8_t* dst, int n, int last, int skip, const uint8_t* pixels, int w, int uL, int vL, int uR,
              int vR);
void sp_scancg(uint8_t* dst, int n, int last, int skip, const uint8_t* pixels, int w, int uL, int vL, int uR,
               int vR);

// ---- the walk, shared with the collision test -------------------------------------

// Whether a w x h graphic with these screen corners can be walked in 16-bit
// span coordinates: sides of 1..32767 pixels, every corner within +-32767,
// no two corners more than 32767 columns apart. Inside these limits every
// 16.16 position, step and span length of the walk fits its 32 bits.
bool rotated_fits(std::span<const Corner, 4> c, int w, int h);

namespace rotated_detail {

constexpr int ONE = 65536;  // 1.0 in 16.16

// The quadrilateral with the texture point of each corner.
struct Quad {
  int X[4], Y[4], U[4], V[4];
  int wide, high;  // w and h in 16.16: the texture steps per edge
};

struct Walker {
  int x, xstep;  // screen column, 16.16
  int u, v, ustep, vstep;
  int far;  // corner the current edge runs to
};

inline int wrap_add(int a, int b) { return int(uint32_t(a) + uint32_t(b)); }

// Takes the walker from the corner it has just reached onto its next edge,
// going round the corners in direction dir and passing over edges that end
// on this row. Should the truncated corners of a sliver ever leave an edge
// that climbs back up, it is passed over too, so a walker only goes down;
// round a turned rectangle no edge does. Called only on rows above the
// lowest corner, so an edge going down exists.
inline void enter_edge(Walker& k, const Quad& q, int dir, int row) {
  int c = k.far, n = (c + dir) & 3;
  for (int i = 0; i < 3 && q.Y[n] <= row; i++) {
    c = n;
    n = (c + dir) & 3;
  }
  const int dy = q.Y[n] - row;
  k.far = n;
  k.x = q.X[c] * ONE;
  k.xstep = (q.X[n] * ONE - q.X[c] * ONE) / dy;
  if (k.xstep < 0) k.x += 0xFFFF;
  k.u = q.U[c];
  k.v = q.V[c];
  k.ustep = 0;
  k.vstep = 0;
  if (q.U[n] != q.U[c])
    k.ustep = q.U[n] > q.U[c] ? q.wide / dy : -(q.wide / dy);
  else
    k.vstep = q.V[n] > q.V[c] ? q.high / dy : -(q.high / dy);
}

// On the last row a walker stands on its far corner exactly.
inline void land(Walker& k, const Quad& q) {
  k.x = q.X[k.far] * ONE;
  k.xstep = 0;
  k.u = q.U[k.far];
  k.v = q.V[k.far];
  k.ustep = 0;
  k.vstep = 0;
}

inline void step(Walker& k) {
  k.x = wrap_add(k.x, k.xstep);
  k.u = wrap_add(k.u, k.ustep);
  k.v = wrap_add(k.v, k.vstep);
}

}  // namespace rotated_detail

// Walks the rows of the quadrilateral c (P0..P3 as rotated_corners leaves
// them) of a w x h graphic, from its top corner down, and for each row in
// row0..row1 - 1 whose span is at least two columns long calls
//   span(row, xl, xr, uL, vL, uR, vR) -> bool
// with its end columns and their 16.16 texture points; false stops the walk.
// With exactly one of flags bits 0 and 1 the picture is mirrored, so its
// walkers trade sides. Does nothing unless rotated_fits.
template <class Span>
void rotated_walk(std::span<const Corner, 4> c, int w, int h, int flags, int row0, int row1, Span&& span) {
  using namespace rotated_detail;
  if (!rotated_fits(c, w, h)) return;
  const Quad q{{c[0].x, c[1].x, c[2].x, c[3].x},
               {c[0].y, c[1].y, c[2].y, c[3].y},
               {0, w * ONE - 1, w * ONE - 1, 0},
               {0, 0, h * ONE - 1, h * ONE - 1},
               w * ONE,
               h * ONE};
  const int ymin = std::min({q.Y[0], q.Y[1], q.Y[2], q.Y[3]});
  const int ymax = std::max({q.Y[0], q.Y[1], q.Y[2], q.Y[3]});
  int top = 0;
  while (q.Y[top] != ymin) top++;

  // A goes backwards round the corners, B forwards; both start standing on
  // the top corner, as if they had just reached it.
  Walker a{q.X[top] * ONE, 0, q.U[top], q.V[top], 0, 0, top};
  Walker b = a;
  const bool swapped = ((flags ^ (flags >> 1)) & 1) != 0;
  const Walker& left = swapped ? b : a;
  const Walker& right = swapped ? a : b;

  const int64_t last = std::min<int64_t>(ymax, int64_t(row1) - 1);
  for (int row = ymin; row <= last; row++) {
    if (row < ymax) {
      if (q.Y[a.far] == row) enter_edge(a, q, -1, row);
      if (q.Y[b.far] == row) enter_edge(b, q, +1, row);
    } else {
      if (q.Y[a.far] == row) land(a, q);
      if (q.Y[b.far] == row) land(b, q);
    }
    if (row >= row0) {
      const int xl = int16_t(left.x >> 16), xr = int16_t(right.x >> 16);
      if (xl < xr && !span(row, xl, xr, left.u, left.v, right.u, right.v)) return;
    }
    step(a);
    step(b);
  }
}

// The part of a span from column xl to xr that lies in columns x0..x1 - 1:
// its first visible position (the skip of a cut span) and how many follow
// from there (last + 1). False when none is visible.
struct SpanCut {
  int first, count;
};
inline bool cut_span(int xl, int xr, int x0, int x1, SpanCut* cut) {
  if (xl >= x1 || xr < x0) return false;
  cut->first = xl < x0 ? x0 - xl : 0;
  cut->count = std::min(xr, x1 - 1) - (xl + cut->first) + 1;
  return true;
}

// Where each row of a w pixels wide graphic starts: entry i is i * w, for
// rows 0..h - 1 (h up to 32767). The table is kept from draw to draw and
// grows or is rebuilt only when a draw needs other rows, so the span loops
// look a row up instead of multiplying. Valid until the next call for
// another width.
const uint32_t* texel_rows(int w, int h);

// Steps along the positions first .. first + count - 1 of a span of n + 1
// positions (n >= 1) whose texture runs from (uL, vL) to (uR, vR), calling
//   visit(i, colour) -> bool
// for the i-th of them with the texel it samples (colour 0 included);
// false stops. Returns false when stopped. rows is texel_rows of the
// graphic, covering every row the span touches.
template <class Visit>
inline bool rotated_span(const uint8_t* pixels, const uint32_t* rows, int n, int first, int count, int uL, int vL,
                         int uR, int vR, Visit&& visit) {
  // Both ends lie inside the texture and the steps are truncated toward
  // zero, so every sample stays between them: inside the graphic. The sums
  // wrap unsigned only past the last sample.
  const uint32_t du = uint32_t((uR - uL) / n), dv = uint32_t((vR - vL) / n);
  uint32_t u = uint32_t(uL) + uint32_t(first) * du, v = uint32_t(vL) + uint32_t(first) * dv;
  int i = 0;
  // Two samples per step, so that their loads overlap.
  for (; i + 1 < count; i += 2) {
    const uint8_t c0 = pixels[rows[v >> 16] + (u >> 16)];
    const uint8_t c1 = pixels[rows[(v + dv) >> 16] + ((u + du) >> 16)];
    if (!visit(i, c0) || !visit(i + 1, c1)) return false;
    u += 2 * du;
    v += 2 * dv;
  }
  if (i < count && !visit(i, pixels[rows[v >> 16] + (u >> 16)])) return false;
  return true;
}
