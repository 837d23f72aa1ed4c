// collision.cpp - the collision built-in: resolving each process's graphic
// and box, the caller's mask, the scan over candidates with its broad tests,
// and the test twins of the drawers.
#include "collision/collision.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "core/errors.h"
#include "core/memory_image.h"
#include "graphics/screen.h"
#include "math/angles.h"
#include "render/regions.h"
#include "render/rotated.h"
#include "render/scroll.h"
#include "render/sprite.h"

uint8_t* buffer = nullptr;
int buffer_an = 0, buffer_al = 0;
int colisiona = 0;

namespace {

constexpr int COORD_SCROLL = 1, COORD_MODE7 = 2;

// A box on the screen, inclusive on all four sides.
struct Box {
  int64_t x0, y0, x1, y1;
  int64_t width() const { return x1 - x0 + 1; }
  int64_t height() const { return y1 - y0 + 1; }
};
Box box;  // the caller's
// The part of the caller's box the mask covers: all of it, or, for a box
// larger than mask_limit, a window on it that one candidate can reach.
Box win;

// The mask grows to the largest box asked for and is kept: a game calls
// collision every frame.
std::unique_ptr<uint8_t[]> mask_store;
int64_t mask_capacity = 0;

// A process's graphic as it would be drawn now.
struct Placed {
  const GraphicRecord* rec;
  int x, y, cx, cy, angle, size, flags;
};

// 0 and *out filled, -1 for a table that cannot be one, or the number of
// the error the caller raises.
int resolve(int p, Placed* out) {
  const int32_t* b = mem + p;
  const uint32_t file = uint32_t(b[loc::file]);
  if (file >= uint32_t(MAX_FPGS)) return ERR_FILE_NUMBER;
  int code = b[loc::graphic], angle = b[loc::angle];
  const int table = b[loc::angle_graphics];
  if (table > 0) {
    const int n = angle_table_size(table);
    if (n == 0) return -1;
    int a = angle % FULL_TURN;
    if (a < 0) a += FULL_TURN;
    const AngleEntry e = angle_entry(table, angle_sector(a, n, FULL_TURN));
    code = e.code;
    poke(p + loc::flags, (b[loc::flags] & 0xFE) | (e.mirrored ? FLAG_MIRROR_X : 0));
    angle = 0;
  }
  const int limit = file == 0 ? FILE0_CODES : FPG_CODES;
  max_grf = limit;
  if (code <= 0 || code >= limit) return ERR_GRAPHIC_CODE;
  if (!g[file].grf) return ERR_FILE_NOT_LOADED;
  const GraphicRecord* rec = g[file].grf[code];
  if (!rec) return ERR_NO_GRAPHIC;
  int x = b[loc::x], y = b[loc::y];
  if (b[loc::resolution] > 0) {
    x /= b[loc::resolution];
    y /= b[loc::resolution];
  }
  // The centre as the renderer reads it: unsigned 16-bit values.
  const GraphicPoint c = graphic_centre(rec);
  *out = {rec, x, y, c.x, c.y, angle, b[loc::size], b[loc::flags]};
  return 0;
}

// The screen box of a placed graphic; a turned one leaves its corners in p.
Box box_of(const Placed& g) {
  int x = g.x, y = g.y, w = g.rec->width, h = g.rec->height;
  if (g.angle != 0) {
    sp_size(&x, &y, &w, &h, g.cx, g.cy, g.angle, g.size, g.flags);
    return {x, y, w, h};
  }
  if (g.size == 100) {
    const int64_t left = int64_t(g.x) - shown_centre_x(w, g.cx, g.flags);
    const int64_t top = int64_t(g.y) - shown_centre_y(h, g.cy, g.flags);
    return {left, top, left + w - 1, top + h - 1};
  }
  sp_size_scaled(&x, &y, &w, &h, g.cx, g.cy, g.size, g.flags);
  return {x, y, w, h};
}

bool in_plane(int32_t plane_mask, int n) { return plane_mask == 0 || ((uint32_t(plane_mask) >> n) & 1); }

// The first active scroll plane a process may appear on, or -1.
int first_plane(int p) {
  for (int n = 0; n < SCROLL_PLANES; n++)
    if (iscroll[n].planes && in_plane(mem[p + loc::plane_mask], n)) return n;
  return -1;
}

// How a plane moves its processes onto the screen.
void plane_shift(int n, int64_t* dx, int64_t* dy) {
  const ScrollState& s = iscroll[n];
  *dx = int64_t(s.x) - s.fg_pos_x;
  *dy = int64_t(s.y) - s.fg_pos_y;
}

int32_t clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Points the renderer at the mask, positions relative to the box, for the
// length of one put or test.
struct OnMask {
  DrawTarget target;
  int saved_clip[4] = {clipx0, clipx1, clipy0, clipy1};
  explicit OnMask(uint8_t* mask) : target(mask, buffer_an, buffer_al) {
    clipx0 = 0;
    clipx1 = buffer_an;
    clipy0 = 0;
    clipy1 = buffer_al;
  }
  ~OnMask() {
    clipx0 = saved_clip[0];
    clipx1 = saved_clip[1];
    clipy0 = saved_clip[2];
    clipy1 = saved_clip[3];
  }
};

// The corners in p moved to the mask.
void corners_to_mask() {
  for (int i = 0; i < 4; i++) {
    p[size_t(i)].x = clamp32(p[size_t(i)].x - win.x0);
    p[size_t(i)].y = clamp32(p[size_t(i)].y - win.y0);
  }
}

inline bool hit_at(int64_t col, int64_t row, uint8_t texel) {
  return texel && buffer[row * buffer_an + col];
}

int64_t isqrt(double v) { return int64_t(std::sqrt(v)); }

}  // namespace

// ---- the twins -------------------------------------------------------------------------

namespace {

void test_cut(const uint8_t* pixels, int x, int y, int w, int h, int flags, const CutRect& c) {
  for (int j = 0; j < c.rows; j++)
    for (int i = 0; i < c.cols; i++)
      if (hit_at(int64_t(x) + c.left + i, int64_t(y) + c.top + j, pixels[unscaled_texel(c, w, h, flags, i, j)])) {
        colisiona = 1;
        return;
      }
}

}  // namespace

void test_normal(const uint8_t* pixels, int x, int y, int w, int h, int flags) {
  test_cut(pixels, x, y, w, h, flags, CutRect{0, 0, w, h});
}

void test_cortado(const uint8_t* pixels, int x, int y, int w, int h, int flags) {
  CutRect c;
  if (w > 0 && h > 0 && cut_rect(x, y, w, h, Region{0, buffer_an, 0, buffer_al}, &c))
    test_cut(pixels, x, y, w, h, flags, c);
}

void test_escalado(const uint8_t* pixels, int x, int y, int w, int h, int cx, int cy, int size, int flags) {
  ScaledPlan q;
  if (!plan_scaled(x, y, w, h, cx, cy, size, flags, Region{0, buffer_an, 0, buffer_al}, &q)) return;
  for (int64_t j = 0; j < q.rows; j++)
    for (int64_t i = 0; i < q.cols; i++)
      if (hit_at(q.x0 + q.left + i, q.y0 + q.top + j, pixels[scaled_texel(q, w, int(i), int(j))])) {
        colisiona = 1;
        return;
      }
}

void test_scan(int row, int xl, int n, const uint8_t* pixels, int w, int uL, int vL, int uR, int vR) {
  test_scanc(row, xl, n, n, 0, pixels, w, uL, vL, uR, vR);
}

void test_scanc(int row, int xl, int n, int last, int skip, const uint8_t* pixels, int w, int uL, int vL, int uR,
                int vR) {
  if (n < 1) return;
  const uint8_t* at = buffer + int64_t(row) * buffer_an + xl + skip;
  const uint32_t* rows = texel_rows(w, std::min(std::max(vL, vR) >> 16, 32766) + 1);
  rotated_span(pixels, rows, n, skip, last + 1, uL, vL, uR, vR, [at](int i, uint8_t c) {
    if (c && at[i]) {
      colisiona = 1;
      return false;
    }
    return true;
  });
}

void test_rotado(const uint8_t* pixels, int w, int h, int flags) {
  const Corner c[4] = {p[0], p[1], p[2], p[3]};
  rotated_walk(std::span<const Corner, 4>(c), w, h, flags, 0, buffer_al,
               [&](int row, int xl, int xr, int uL, int vL, int uR, int vR) {
                 SpanCut cut;
                 if (!cut_span(xl, xr, 0, buffer_an, &cut)) return true;
                 if (cut.first == 0 && cut.count == xr - xl + 1)
                   test_scan(row, xl, xr - xl, pixels, w, uL, vL, uR, vR);
                 else
                   test_scanc(row, xl, xr - xl, cut.count - 1, cut.first, pixels, w, uL, vL, uR, vR);
                 return colisiona == 0;
               });
}

void sp_rotado_p(const uint8_t* pixels, int w, int h, int flags) {
  const Corner c[4] = {p[0], p[1], p[2], p[3]};
  rotated_walk(std::span<const Corner, 4>(c), w, h, flags, 0, buffer_al,
               [&](int row, int xl, int xr, int uL, int vL, int uR, int vR) {
                 // The spans lie inside the box the corners gave; the cut
                 // only keeps a damaged table from writing past the mask.
                 SpanCut cut;
                 if (!cut_span(xl, xr, 0, buffer_an, &cut)) return true;
                 uint8_t* dst = buffer + int64_t(row) * buffer_an + xl + cut.first;
                 const uint32_t* rows = texel_rows(w, std::min(std::max(vL, vR) >> 16, 32766) + 1);
                 rotated_span(pixels, rows, xr - xl, cut.first, cut.count, uL, vL, uR, vR, [dst](int i, uint8_t t) {
                   if (t) dst[i] = t;
                   return true;
                 });
                 return true;
               });
}

// ---- mask and test ---------------------------------------------------------------------

void put_collision(uint8_t* mask, const GraphicRecord* graphic, int x, int y, int cx, int cy, int angle, int size,
                   int flags) {
  OnMask on(mask);
  const uint8_t* pixels = graphic_pixels(graphic);
  const int w = graphic->width, h = graphic->height;
  const int rx = clamp32(int64_t(x) - win.x0), ry = clamp32(int64_t(y) - win.y0);
  if (angle != 0) {
    corners_to_mask();
    sp_rotado_p(pixels, w, h, flags);
  } else if (size == 100) {
    const int64_t left = int64_t(rx) - shown_centre_x(w, cx, flags);
    const int64_t top = int64_t(ry) - shown_centre_y(h, cy, flags);
    if (left >= 0 && left + w <= buffer_an && top >= 0 && top + h <= buffer_al)
      sp_normal(pixels, int(left), int(top), w, h, flags);
    else if (left < buffer_an && top < buffer_al && left + w > 0 && top + h > 0)
      sp_cortado(pixels, int(left), int(top), w, h, flags);
  } else {
    sp_escalado(pixels, rx, ry, w, h, cx, cy, size, flags);
  }
}

void test_collision(uint8_t* mask, const GraphicRecord* graphic, int x, int y, int cx, int cy, int angle, int size,
                    int flags) {
  OnMask on(mask);
  const uint8_t* pixels = graphic_pixels(graphic);
  const int w = graphic->width, h = graphic->height;
  if (angle != 0) {
    corners_to_mask();
    test_rotado(pixels, w, h, flags);
  } else if (size == 100) {
    const int64_t left = int64_t(x) - win.x0 - shown_centre_x(w, cx, flags);
    const int64_t top = int64_t(y) - win.y0 - shown_centre_y(h, cy, flags);
    if (left >= 0 && left + w <= buffer_an && top >= 0 && top + h <= buffer_al)
      test_normal(pixels, int(left), int(top), w, h, flags);
    else if (top < buffer_al && left < buffer_an && left + w > 0 && top + h > 0)
      test_cortado(pixels, int(left), int(top), w, h, flags);
  } else {
    test_escalado(pixels, clamp32(int64_t(x) - win.x0), clamp32(int64_t(y) - win.y0), w, h, cx, cy, size, flags);
  }
}

// ---- the scan ----------------------------------------------------------------------------

namespace {

bool overlaps(const Box& b) { return !(b.x0 > box.x1 || b.x1 < box.x0 || b.y0 > box.y1 || b.y1 < box.y0); }

int64_t caller_radius = -1;
Placed me;           // the caller, in screen coordinates
bool whole_mask;     // the mask covers the caller's whole box

// The candidate's box can meet the caller's.
bool broad_test(Placed& c) {
  if (c.angle == 0) return overlaps(box_of(c));
  if (caller_radius < 0) {
    const double an = double(box.width()), al = double(box.height());
    caller_radius = isqrt(std::floor((an * an + al * al) / 4));
  }
  const int64_t w = c.rec->width, h = c.rec->height;
  const int64_t radius = isqrt(double(w * w + h * h)) * c.size / 100;
  const double dx = double((box.x0 + box.x1) / 2 - c.x), dy = double((box.y0 + box.y1) / 2 - c.y);
  if (isqrt(dx * dx + dy * dy) > caller_radius + radius) return false;
  return overlaps(box_of(c));
}

// The mask over `w` (inside the caller's box, at most mask_limit bytes),
// holding the caller's pixels there; false when it cannot be had.
bool build_mask(const Box& w) {
  const int64_t bytes = w.width() * w.height();
  if (bytes > mask_capacity) {
    mask_store.reset(new (std::nothrow) uint8_t[size_t(bytes)]);
    mask_capacity = mask_store ? bytes : 0;
    if (!mask_store) return false;
  }
  win = w;
  buffer = mask_store.get();
  buffer_an = int(w.width());
  buffer_al = int(w.height());
  std::memset(buffer, 0, size_t(bytes));
  if (me.angle != 0) box_of(me);  // the caller's corners back in p
  put_collision(buffer, me.rec, me.x, me.y, me.cx, me.cy, me.angle, me.size, me.flags);
  return true;
}

// The candidate against the caller's pixels in the windows of at most
// mask_limit bytes that tile the part of the caller's box its own box
// reaches (with a pixel to spare on each side): the caller is drawn again
// into each window, so memory stays bounded whatever the caller's size.
bool windowed_hit(Placed& c) {
  Box cb = box_of(c);
  const Box reach{std::max(box.x0, cb.x0 - 1), std::max(box.y0, cb.y0 - 1), std::min(box.x1, cb.x1 + 1),
                  std::min(box.y1, cb.y1 + 1)};
  if (reach.x0 > reach.x1 || reach.y0 > reach.y1) return false;
  const int64_t cols = std::min(reach.width(), mask_limit), rows = std::max<int64_t>(1, mask_limit / cols);
  for (int64_t y = reach.y0; y <= reach.y1; y += rows)
    for (int64_t x = reach.x0; x <= reach.x1; x += cols) {
      const Box w{x, y, std::min(reach.x1, x + cols - 1), std::min(reach.y1, y + rows - 1)};
      if (!build_mask(w)) {
        e(ERR_NO_MEMORY);
        return false;
      }
      if (c.angle != 0) box_of(c);  // the candidate's corners back in p
      colisiona = 0;
      test_collision(buffer, c.rec, c.x, c.y, c.cx, c.cy, c.angle, c.size, c.flags);
      if (colisiona) return true;
    }
  return false;
}

// The mouse hot spot on a pixel of the caller: the mask of that one pixel
// when the caller's box is too large for a whole one.
bool mouse_hit() {
  const int64_t mx = mouse[mouserec::x], my = mouse[mouserec::y];
  if (mx < box.x0 || mx > box.x1 || my < box.y0 || my > box.y1) return false;
  if (!whole_mask && !build_mask(Box{mx, my, mx, my})) {
    e(ERR_NO_MEMORY);
    return false;
  }
  return buffer[(my - win.y0) * buffer_an + (mx - win.x0)] != 0;
}

}  // namespace

int64_t mask_limit = MAX_MASK_BYTES;

int comprobar_colisiones(int start, int type, int plane) {
  const int caller = id;
  if (type == 0) return mouse_hit() ? caller : 0;
  if (start > id_end) {
    poke(caller + loc::getid_next, start);
    return 0;
  }
  int64_t c = start;
  for (; c <= id_end; c += iloc_len) {
    const int q = int(c);
    const int32_t* b = mem + q;
    const int32_t st = b[loc::status], coord = b[loc::coord_type];
    if (q == caller || b[loc::process_type] != type || (st != ST_ALIVE && st != ST_FROZEN) || coord > COORD_SCROLL)
      continue;
    int64_t dx = 0, dy = 0;
    if (coord == COORD_SCROLL) {
      int n = plane;
      if (n >= 0) {
        if (!in_plane(b[loc::plane_mask], n)) continue;
      } else if ((n = first_plane(q)) < 0) {
        continue;
      }
      plane_shift(n, &dx, &dy);
    }
    Placed g;
    if (resolve(q, &g) != 0) continue;
    g.x = clamp32(g.x + dx);
    g.y = clamp32(g.y + dy);
    if (!broad_test(g)) continue;
    colisiona = 0;
    if (whole_mask)
      test_collision(buffer, g.rec, g.x, g.y, g.cx, g.cy, g.angle, g.size, g.flags);
    else
      colisiona = windowed_hit(g);
    if (colisiona) {
      poke(caller + loc::getid_next, clamp32(c + iloc_len));
      return q;
    }
  }
  poke(caller + loc::getid_next, clamp32(c));
  return 0;
}

void collision() {
  const int32_t type = pila[sp];
  pila[sp] = 0;
  const int caller = id;
  const int32_t* b = mem + caller;
  if (b[loc::coord_type] == COORD_MODE7) return e(ERR_MODE7_CALLER);
  int start;
  if (b[loc::getid_next] != 0 && type == b[loc::getid_type]) {
    if (b[loc::getid_next] > id_end) return;
    // A position the program overwrote starts again at the first block.
    start = std::max(b[loc::getid_next], id_start);
  } else {
    poke(caller + loc::getid_type, type);
    start = id_start;
  }

  if (int fault = resolve(caller, &me); fault != 0) {
    if (fault > 0) e(fault);
    return;
  }
  int plane = -1;
  if (b[loc::coord_type] == COORD_SCROLL) {
    if ((plane = first_plane(caller)) < 0) return;
    int64_t dx, dy;
    plane_shift(plane, &dx, &dy);
    me.x = clamp32(me.x + dx);
    me.y = clamp32(me.y + dy);
  }
  box = box_of(me);
  if (box.width() <= 0 || box.height() <= 0) return;
  // A box too large for one mask is tested in windows, candidate by
  // candidate.
  whole_mask = box.width() <= mask_limit && box.height() <= mask_limit / box.width();
  if (whole_mask && !build_mask(box)) return e(ERR_NO_MEMORY);
  caller_radius = -1;
  pila[sp] = comprobar_colisiones(start, type, plane);
}
