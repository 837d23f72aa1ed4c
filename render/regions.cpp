// regions.cpp - the region table, define_region and out_region, and the
// boxes of scaled and rotated graphics.
//
// Depends on: core/memory_image.h, core/errors.h, core/messages.h,
// graphics/graphics.h, graphics/screen.h, math/arith.h.
//
// Positions and sizes come from the game and graphic sizes from files, so
// anything may be out of range: sums that could leave 32 bits are worked
// out in 64 bits, and products the game language would wrap are wrapped.
#include "render/regions.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/errors.h"
#include "core/memory_image.h"
#include "core/messages.h"
#include "graphics/graphics.h"
#include "graphics/screen.h"
#include "math/angles.h"
#include "math/arith.h"

std::array<Region, MAX_REGIONS> region;
std::array<Corner, 12> p;
bool (*plane_view)(int plane, PlaneView* view) = nullptr;

namespace {

constexpr int MAX_ANGLE_GRAPHICS = 256;
constexpr int COORD_SCREEN = 0, COORD_SCROLL = 1, COORD_MODE7 = 2;


int32_t mul32(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
int32_t add32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t sub32(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

int32_t saturate(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// A corner offset truncated toward zero; beyond 32 bits it sticks to the
// limit, so a huge graphic still gets a box on the right side.
int32_t corner_offset(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return int32_t(v);
}

// The offset of the box's left (top) edge from the point: the point's
// distance from the graphic's left (top) edge after mirroring, scaled.
int32_t scaled_lead(int32_t size, int32_t w, int32_t c, bool mirrored) {
  int32_t from_edge = mirrored ? sub32(sub32(w, 1), c) : c;
  return mul32(size, from_edge) / 100;
}

// The graphic of an angle-graphics table at `table` for `angle`, with the
// flags it implies (bit 0 cleared, set again for a mirrored entry, nothing
// above bit 7). False for a table outside the memory image or with a count
// outside 1..256.
bool angle_graphic(int32_t table, int32_t angle, int32_t* code, int32_t* flags) {
  if (!mem_valid(table)) return false;
  int32_t n = mem[table];
  if (n < 1 || n > MAX_ANGLE_GRAPHICS || !mem_valid(int64_t(table) + n)) return false;
  int32_t a = angle % FULL_TURN;
  if (a < 0) a += FULL_TURN;
  int32_t i = (a + FULL_TURN / (2 * n)) * n / FULL_TURN;
  if (i >= n) i = 0;
  int32_t c = mem[table + 1 + i];
  *flags &= 0xFE;
  if (c < 0) {
    c = zot_abs(c);
    *flags |= 1;
  }
  *code = c;
  return true;
}

// The raised number for a graphic that the lookup refused.
int fault_number(GraphicFault fault) {
  switch (fault) {
    case GF_BAD_FILE: return ERR_FILE_NUMBER;
    case GF_BAD_CODE: return ERR_GRAPHIC_CODE;
    case GF_NOT_LOADED: return ERR_FILE_NOT_LOADED;
    case GF_MISSING: return ERR_NO_GRAPHIC;
    case GF_OK: break;
  }
  return 0;
}

// An inclusive box as origin and extent, wide enough for any 32-bit box.
struct Box {
  int64_t x, y, w, h;
};

bool box_meets_region(const Box& b, const Region& r) {
  return r.x1 > b.x && r.y1 > b.y && b.x + b.w > r.x0 && b.y + b.h > r.y0;
}

// Whether a scroll process with box b (foreground coordinates) shows any
// part of itself inside region r through one of the planes it belongs to.
bool scroll_box_meets_region(const Box& b, int32_t plane_mask, const Region& r) {
  if (!plane_view) return false;
  for (int n = 0; n < SCROLL_PLANES; n++) {
    if (plane_mask != 0 && !((uint32_t(plane_mask) >> n) & 1)) continue;
    PlaneView v;
    if (!plane_view(n, &v)) continue;
    int64_t sx = int64_t(v.x) + b.x - v.fg_x;
    int64_t sy = int64_t(v.y) + b.y - v.fg_y;
    int64_t ix0 = std::max<int64_t>(v.x, sx);
    int64_t iy0 = std::max<int64_t>(v.y, sy);
    int64_t ix1 = std::min<int64_t>(int64_t(v.x) + v.width, sx + b.w);
    int64_t iy1 = std::min<int64_t>(int64_t(v.y) + v.height, sy + b.h);
    if (ix1 > ix0 && iy1 > iy0 && r.x1 > ix0 && r.y1 > iy0 && ix1 > r.x0 && iy1 > r.y0) return true;
  }
  return false;
}

// The box the process's graphic covers, as the renderer would place it.
Box process_box(const int32_t* block, const GraphicRecord* rec, int32_t angle, int32_t flags) {
  int x = block[loc::x], y = block[loc::y];
  int32_t res = block[loc::resolution];
  if (res > 0) {
    x /= res;
    y /= res;
  }
  GraphicPoint c = graphic_centre(rec);
  int w = rec->width, h = rec->height, size = block[loc::size];
  if (angle != 0) {
    sp_size(&x, &y, &w, &h, c.x, c.y, angle, size, flags);
  } else if (size == 100) {
    int bx = sub32(x, (flags & 1) ? w - 1 - c.x : c.x);
    int by = sub32(y, (flags & 2) ? h - 1 - c.y : c.y);
    return {bx, by, w, h};
  } else {
    sp_size_scaled(&x, &y, &w, &h, c.x, c.y, size, flags);
  }
  return {x, y, int64_t(w) - x + 1, int64_t(h) - y + 1};
}

}  // namespace

// ---- the table ------------------------------------------------------------------

void init_regions() { region.fill({0, vga_an, 0, vga_al}); }

void full_screen_region0() { region[0] = {0, vga_an, 0, vga_al}; }

bool clamp_region(int n, int width, int height, Region* out) {
  if (n < 0 || n >= MAX_REGIONS) {
    *out = {0, width, 0, height};
    return true;
  }
  const Region& r = region[n];
  *out = {std::max(r.x0, 0), std::min(r.x1, width), std::max(r.y0, 0), std::min(r.y1, height)};
  return !(out->x0 >= width || out->x1 <= 0 || out->y0 >= height || out->y1 <= 0);
}

// ---- boxes ------------------------------------------------------------------------

// The distance and direction of each corner from the centre depend only on
// the graphic's size and centre, so the last graphic's are kept: drawing it
// again (the common case) skips the square roots and arctangents. The
// values are the same expressions, so the corners come out bit for bit
// the same.
struct CornerGeometry {
  int w = -1, h = -1, cx = 0, cy = 0;
  float dist[4];
  float dir[4];
  bool at_centre[4];
};
static CornerGeometry last_geometry;

static const CornerGeometry& corner_geometry(int w, int h, int cx, int cy) {
  CornerGeometry& g = last_geometry;
  if (g.w == w && g.h == h && g.cx == cx && g.cy == cy) return g;
  const int64_t right = int64_t(w) - 1 - cx, bottom = int64_t(h) - 1 - cy;
  const int64_t dxs[4] = {-int64_t(cx), right, right, -int64_t(cx)};
  const int64_t dys[4] = {-int64_t(cy), -int64_t(cy), bottom, bottom};
  for (int i = 0; i < 4; i++) {
    double dx = double(dxs[i]), dy = double(dys[i]);
    g.dist[i] = float(std::sqrt(dx * dx + dy * dy));
    g.at_centre[i] = dxs[i] == 0 && dys[i] == 0;
    g.dir[i] = g.at_centre[i] ? 0.0f : float(std::atan2(-dy, dx));
  }
  g.w = w;
  g.h = h;
  g.cx = cx;
  g.cy = cy;
  return g;
}

void rotated_corners(int x, int y, int w, int h, int cx, int cy, int angle, int size, int flags, Corner out[4]) {
  const float a = float(double(float(angle)) / 57295.77951);
  const float s = float(size) / 100.0f;
  const CornerGeometry& geo = corner_geometry(w, h, cx, cy);
  for (int i = 0; i < 4; i++) {
    float r = geo.dist[i] * s;
    float t = geo.at_centre[i] ? a : geo.dir[i] + a;
    int64_t ox = corner_offset(float(std::cos(double(t))) * r);
    int64_t oy = corner_offset(-float(std::sin(double(t))) * r);
    out[i].x = saturate((flags & 1) ? x - ox : x + ox);
    out[i].y = saturate((flags & 2) ? y - oy : y + oy);
  }
}

void sp_size(int* x, int* y, int* w, int* h, int cx, int cy, int angle, int size, int flags) {
  rotated_corners(*x, *y, *w, *h, cx, cy, angle, size, flags, p.data());
  int x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
  for (int i = 0; i < 4; i++) {
    x0 = std::min(x0, p[i].x);
    y0 = std::min(y0, p[i].y);
    x1 = std::max(x1, p[i].x);
    y1 = std::max(y1, p[i].y);
  }
  *x = x0;
  *y = y0;
  *w = x1;
  *h = y1;
}

void sp_size_scaled(int* x, int* y, int* w, int* h, int cx, int cy, int size, int flags) {
  int32_t x0 = sub32(*x, scaled_lead(size, *w, cx, flags & 1));
  int32_t y0 = sub32(*y, scaled_lead(size, *h, cy, flags & 2));
  *x = x0;
  *y = y0;
  *w = std::max(x0, sub32(add32(x0, mul32(size, *w) / 100), 1));
  *h = std::max(y0, sub32(add32(y0, mul32(size, *h) / 100), 1));
}

// ---- built-ins --------------------------------------------------------------------

void define_region() {
  sp -= 4;
  const int32_t* a = pila + sp;
  int32_t n = a[0];
  int64_t x = a[1], y = a[2], w = a[3], h = a[4];
  pila[sp] = 0;
  if (x < 0) {
    w += x;
    x = 0;
  }
  if (y < 0) {
    h += y;
    y = 0;
  }
  if (x + w > vga_an) w = vga_an - x;
  if (y + h > vga_al) h = vga_al - y;
  if (w < 0 || h < 0) return e(msg::bad_region_rect);
  if (n < 0 || n >= MAX_REGIONS) return e(msg::bad_region);
  // Clamped to the screen, so every bound fits in 32 bits.
  region[n] = {int32_t(x), int32_t(x + w), int32_t(y), int32_t(y + h)};
  pila[sp] = 1;
}

void out_region() {
  sp -= 1;
  int32_t id_arg = pila[sp], r = pila[sp + 1];
  pila[sp] = 1;
  if (!is_process(id_arg) || !mem_valid(int64_t(id_arg) + loc::fixed_cells - 1)) return e(msg::bad_process);
  const int32_t* block = mem + id_arg;
  int32_t coord = block[loc::coord_type];
  if (coord == COORD_MODE7) return e(ERR_MODE7_PROCESS);
  if (r < 0 || r >= MAX_REGIONS) return e(ERR_REGION_NUMBER);
  int32_t file = block[loc::file];
  if (file < 0 || file >= MAX_FPGS) return e(ERR_FILE_NUMBER);

  int32_t code = block[loc::graphic], angle = block[loc::angle], flags = block[loc::flags];
  if (block[loc::angle_graphics] > 0) {
    if (!angle_graphic(block[loc::angle_graphics], angle, &code, &flags)) return;
    poke(id_arg + loc::flags, flags);
    angle = 0;  // the table chose the graphic; it is not turned
  }
  GraphicRecord* rec;
  GraphicFault fault = find_graphic(file, code, &rec);
  if (fault != GF_OK) return e(fault_number(fault));

  Box b = process_box(block, rec, angle, flags);
  const Region& reg = region[r];
  bool inside = false;
  if (coord == COORD_SCREEN)
    inside = box_meets_region(b, reg);
  else if (coord == COORD_SCROLL)
    inside = scroll_box_meets_region(b, block[loc::plane_mask], reg);
  if (inside) pila[sp] = 0;
}
