// draw.cpp - drawing into the background and into graphics, pixels and
// control points.
//
// Depends on: core/memory_image.h, core/errors.h, graphics/graphics.h,
// graphics/screen.h, render/sprite.h, math/arith.h.
//
// The sprite renderer does the drawing; these built-ins choose the target
// buffer, the clipping and the arguments. Coordinates come from the game
// and sizes from files, so every pixel address is checked against its
// buffer before it is touched, and game addresses against the memory image.
#include "graphics/draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/errors.h"
#include "core/memory_image.h"
#include "graphics/graphics.h"
#include "graphics/screen.h"
#include "math/arith.h"
#include "render/sprite.h"

namespace {

constexpr int WHOLE_TARGET = -1;  // a region number that clips to the target

int32_t mul32(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
int32_t add32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

bool inside(int64_t x, int64_t y, int64_t width, int64_t height) {
  return x >= 0 && x < width && y >= 0 && y < height;
}

size_t pixel_offset(int32_t x, int32_t y, int32_t width) { return size_t(y) * size_t(width) + size_t(x); }

int32_t signed16(int v) { return int16_t(uint16_t(v)); }

// Both game variables are checked before either is written.
void store_pair(int32_t x_address, int32_t y_address, int32_t x, int32_t y) {
  int xa = mem_checked(x_address), ya = mem_checked(y_address);
  poke(xa, x);
  poke(ya, y);
}

void put_into_background(int file, int graphic, int x, int y, int angle, int size, int flags, int reg) {
  put_sprite(file, graphic, x, y, angle, size, flags, reg, copia2, vga_an, vga_al);
}

// map_put and map_xput: the target is looked up here, the source by the
// renderer with the same messages.
void put_into_graphic(const int32_t* a, int angle, int size, int flags) {
  GraphicRecord* target = graphic_lookup(a[0], a[1]);
  if (!target) return;
  put_sprite(a[0], a[2], a[3], a[4], angle, size, flags, WHOLE_TARGET, graphic_pixels(target), target->width,
             target->height);
}

// The checks of map_block_copy: both codes before the file's presence,
// both presences last. The message of the first failed check, or null.
const char* block_copy_fault(int file, int target, int source, GraphicRecord** dst, GraphicRecord** src) {
  if (file < 0 || file >= MAX_FPGS) return msg::bad_file_code;
  int limit = file == 0 ? FILE0_CODES : FPG_CODES;
  if (target < 1 || target >= limit || source < 1 || source >= limit) return msg::bad_graphic_code;
  if (!g[file].grf) return msg::fpg_not_loaded;
  *dst = g[file].grf[target];
  *src = g[file].grf[source];
  if (!*dst || !*src) return msg::no_such_graphic;
  return nullptr;
}

}  // namespace

// ---- into the background ----------------------------------------------------------

void _put() {
  sp -= 3;
  const int32_t* a = pila + sp;
  put_into_background(a[0], a[1], a[2], a[3], 0, 100, 0, 0);
}

void _xput() {
  sp -= 7;
  const int32_t* a = pila + sp;
  put_into_background(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
}

void put_screen() {
  sp -= 1;
  int32_t file = pila[sp], graphic = pila[sp + 1];
  GraphicRecord* rec = graphic_lookup(file, graphic);
  if (!rec) return;
  std::memset(copia2, 0, size_t(vga_an) * size_t(vga_al));
  GraphicPoint c = graphic_centre(rec);
  put_into_background(file, graphic, c.x, c.y, 0, 100, 0, 0);
}

void clear_screen() {
  std::memset(copia2, 0, size_t(vga_an) * size_t(vga_al));
  pila[++sp] = 0;
}

// ---- into graphics ------------------------------------------------------------------

void map_put() {
  sp -= 4;
  put_into_graphic(pila + sp, 0, 100, 0);
}

void map_xput() {
  sp -= 7;
  const int32_t* a = pila + sp;
  put_into_graphic(a, a[5], a[6], a[7]);
}

void map_block_copy() {
  sp -= 8;
  const int32_t* a = pila + sp;
  int32_t file = a[0], tx = a[2], ty = a[3], sx = a[5], sy = a[6], width = a[7], height = a[8];
  GraphicRecord *dst, *src;
  if (const char* fault = block_copy_fault(file, a[1], a[4], &dst, &src)) return e(fault);

  const int64_t tw = dst->width, th = dst->height;
  const int64_t left = std::max<int64_t>(tx, 0), top = std::max<int64_t>(ty, 0);
  const int64_t right = std::min<int64_t>(int64_t(tx) + width, tw);
  const int64_t bottom = std::min<int64_t>(int64_t(ty) + height, th);
  if (left >= tw || right <= 0 || top >= th || bottom <= 0 || left >= right || top >= bottom) return;

  // Source pixel (sx, sy) lands on target pixel (tx, ty).
  const int64_t x0 = int64_t(tx) - sx, y0 = int64_t(ty) - sy;
  const int64_t sw = src->width, sh = src->height;
  if (x0 >= right || y0 >= bottom || x0 + sw <= left || y0 + sh <= top) return;

  DrawTarget into(graphic_pixels(dst), dst->width, dst->height);
  // Inside the window, which lies inside the target: all fit in 32 bits.
  clipx0 = int(left);
  clipx1 = int(right);
  clipy0 = int(top);
  clipy1 = int(bottom);
  const uint8_t* pixels = graphic_pixels(src);
  if (x0 >= left && x0 + sw <= right && y0 >= top && y0 + sh <= bottom)
    sp_normal(pixels, int(x0), int(y0), src->width, src->height, 0);
  else
    sp_cortado(pixels, int(x0), int(y0), src->width, src->height, 0);
}

// ---- pixels ---------------------------------------------------------------------------

void put_pixel() {
  sp -= 2;
  int32_t x = pila[sp], y = pila[sp + 1], colour = pila[sp + 2];
  if (inside(x, y, vga_an, vga_al)) copia2[pixel_offset(x, y, vga_an)] = uint8_t(colour);
}

void get_pixel() {
  sp -= 1;
  int32_t x = pila[sp], y = pila[sp + 1];
  pila[sp] = inside(x, y, vga_an, vga_al) ? copia2[pixel_offset(x, y, vga_an)] : 0;
}

void map_put_pixel() {
  sp -= 4;
  const int32_t* a = pila + sp;
  int32_t x = a[2], y = a[3], colour = a[4];
  GraphicRecord* rec = graphic_lookup(a[0], a[1]);
  if (!rec) return;
  if (inside(x, y, rec->width, rec->height)) graphic_pixels(rec)[pixel_offset(x, y, rec->width)] = uint8_t(colour);
}

void map_get_pixel() {
  sp -= 3;
  const int32_t* a = pila + sp;
  int32_t file = a[0], graphic = a[1], x = a[2], y = a[3];
  pila[sp] = 0;
  GraphicRecord* rec = graphic_lookup(file, graphic);
  if (!rec) return;
  if (inside(x, y, rec->width, rec->height)) pila[sp] = graphic_pixels(rec)[pixel_offset(x, y, rec->width)];
}

// ---- control points ---------------------------------------------------------------------

void get_point() {
  sp -= 4;
  const int32_t* a = pila + sp;
  int32_t file = a[0], graphic = a[1], point = a[2], x_address = a[3], y_address = a[4];
  pila[sp] = 0;
  GraphicRecord* rec = graphic_lookup(file, graphic);
  if (!rec || point < 0 || point >= rec->points) return;
  GraphicPoint pt = graphic_point(rec, point);
  store_pair(x_address, y_address, signed16(pt.x), signed16(pt.y));
}

void real_point(const GraphicRecord* rec, int point, int32_t x, int32_t y, int32_t res, int32_t angle,
                int32_t size, int32_t flags, int32_t* out_x, int32_t* out_y) {
  GraphicPoint pt = graphic_point(rec, point);
  GraphicPoint c = graphic_centre(rec);
  if (res > 0) {
    x /= res;
    y /= res;
  }
  const int32_t dx = signed16(pt.x) - c.x, dy = signed16(pt.y) - c.y;
  const int32_t mx = (flags & 1) ? -dx : dx, my = (flags & 2) ? -dy : dy;
  if (angle == 0) {
    x = add32(x, size == 100 ? mx : mul32(mx, size) / 100);
    y = add32(y, size == 100 ? my : mul32(my, size) / 100);
  } else if (dx != 0 || dy != 0) {
    constexpr float quarter = 1.5707999467849731f;
    float a = dx != 0 ? float(std::atan2(double(-dy), double(dx))) : (dy <= 0 ? quarter : -quarter);
    float d = float(std::sqrt(double(dx) * dx + double(dy) * dy));
    float r = d * float(size) / 100.0f;
    double theta = float(angle / 57295.77951 + a);
    double along_x = std::cos(theta) * r, along_y = r * std::sin(theta);
    x = trunca_int((flags & 1) ? x - along_x : x + along_x);
    y = trunca_int((flags & 2) ? y + along_y : y - along_y);
  }
  if (res > 0) {
    x = mul32(x, res);
    y = mul32(y, res);
  }
  *out_x = x;
  *out_y = y;
}

void get_real_point() {
  sp -= 2;
  int32_t point = pila[sp], x_address = pila[sp + 1], y_address = pila[sp + 2];
  const int32_t* block = mem + id;
  GraphicRecord* rec = graphic_lookup(block[loc::file], block[loc::graphic]);
  if (!rec) return;
  if (point < 0 || point >= rec->points) return e(msg::bad_control_point);
  int32_t x, y;
  real_point(rec, point, block[loc::x], block[loc::y], block[loc::resolution], block[loc::angle], block[loc::size],
             block[loc::flags], &x, &y);
  store_pair(x_address, y_address, x, y);
}
