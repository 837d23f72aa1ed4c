// mode7.cpp - the mode-7 planes: starting and stopping them, the floor row
// loop and the billboards standing on it.
#include "render/mode7.h"

#include <algorithm>
#include <cmath>

#include "core/errors.h"
#include "core/memory_image.h"
#include "graphics/graphics.h"
#include "graphics/screen.h"
#include "math/angles.h"
#include "math/sincos.h"
#include "render/regions.h"
#include "render/scroll.h"
#include "render/sprite.h"

Mode7State im7[MODE7_PLANES];
void (*post_process_m7)() = nullptr;

int32_t* m7_record(int n) { return mem + glob::m7 + MODE7_RECORD * n; }

namespace {

constexpr int VIEW_TURN = 4096;     // a turn in sine-table steps
constexpr int FAR_LIMIT = 44800;    // sixteenths of a pixel: 2800 pixels
constexpr int NEAREST_DRAWN = 31;   // depths up to this are not drawn

bool plane_number_ok(int32_t n) { return n >= 0 && n < MODE7_PLANES; }

// Float to int as the old conversions did for values in range; values out
// of range (a game can make any) saturate instead of being undefined.
int32_t to_int(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

int32_t wrap32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

bool power_of_two(int32_t v) { return v >= 1 && v <= 8192 && (v & (v - 1)) == 0; }


bool in_plane(int32_t plane_mask, int n) { return plane_mask == 0 || ((uint32_t(plane_mask) >> n) & 1); }

// Angle in thousandths of a degree to radians, through the same float and
// double steps as the depth and view computations expect.
float radians(int32_t angle) { return float(double(float(angle)) / 57295.77951); }

struct DepthPick {
  int32_t distance, z, p;
};
DepthPick picks[MEM_CELLS / 36 + 1];

}  // namespace

bool mode7_active(int n) { return plane_number_ok(n) && im7[n].active != 0; }

bool mode7_box(int n, int* x, int* y, int* width, int* height) {
  const Mode7State& s = im7[n];
  if (!s.active) return false;
  *x = s.x;
  *y = s.y;
  *width = s.width;
  *height = s.height;
  return true;
}

void mode7_reset() {
  for (Mode7State& s : im7) s = Mode7State{};
}

// ---- built-ins ------------------------------------------------------------------

namespace {

void clear_graphics(Mode7State& s) {
  s.map_pixels = s.tile_pixels = nullptr;
  s.map_width = s.map_height = s.tile_width = s.tile_height = 0;
  s.map_graphic = s.tile_graphic = {};
}

// The map, and the tile when both its sizes are powers of two; the pairs
// that named them are kept for the lookups of later frames.
void take_graphics(Mode7State& s, int file, int map_code, const GraphicRecord* map, int tile_code,
                   const GraphicRecord* tile) {
  clear_graphics(s);
  s.map_pixels = graphic_pixels(map);
  s.map_width = map->width;
  s.map_height = map->height;
  s.map_graphic = hold_graphic(file, map_code, map);
  if (tile && power_of_two(tile->width) && power_of_two(tile->height)) {
    s.tile_pixels = graphic_pixels(tile);
    s.tile_width = tile->width;
    s.tile_height = tile->height;
    s.tile_graphic = hold_graphic(file, tile_code, tile);
  }
}

// The graphics of plane n looked up again, as on every frame that draws it.
// False after the run-time error of a failed lookup, which returns only
// while errors are ignored: the plane then draws nothing. A pair that names
// another record now (its slot was unloaded and loaded again) is taken over.
bool graphics_current(Mode7State& s) {
  const GraphicRecord *map, *tile = nullptr;
  bool same_map, same_tile = true;
  GraphicFault fault = recheck_graphic(s.map_graphic, &map, &same_map);
  if (fault == GF_OK && s.tile_graphic.rec) fault = recheck_graphic(s.tile_graphic, &tile, &same_tile);
  if (fault != GF_OK) {
    e(graphic_fault_message(fault));
    return false;
  }
  if (!same_map || !same_tile)
    take_graphics(s, s.map_graphic.file, s.map_graphic.code, map, s.tile_graphic.code, tile);
  return true;
}

}  // namespace

void stop_mode7_plane(int n) {
  Mode7State& s = im7[n];
  s.active = 0;
  clear_graphics(s);
  kill_invisible();
}

void start_mode7() {
  sp -= 5;
  const int32_t* a = pila + sp;
  const int32_t n = a[0], file = a[1], code = a[2], outside = a[3], r = a[4], horizon = a[5];
  pila[sp] = 0;
  if (!plane_number_ok(n)) return e(msg::bad_mode7);
  Mode7State& s = im7[n];
  poke(glob::m7 + MODE7_RECORD * n + m7rec::horizon, horizon);
  clear_graphics(s);
  if (s.active) stop_mode7_plane(n);
  Region w;
  const GraphicRecord *map, *tile;
  if (const char* fault = plane_start_fault(r, file, code, outside, &w, &map, &tile)) return e(fault);
  s.x = w.x0;
  s.y = w.y0;
  s.width = w.x1 - w.x0;
  s.height = w.y1 - w.y0;
  if (!map && !tile) return e(msg::mode7_needs_graphic);
  if (map)
    take_graphics(s, file, code, map, outside, tile);
  else
    take_graphics(s, file, outside, tile, 0, nullptr);
  s.active = 1;
}

void stop_mode7() {
  const int32_t n = pila[sp];
  pila[sp] = 0;
  if (!plane_number_ok(n)) return e(msg::bad_mode7);
  stop_mode7_plane(n);
}

// ---- the floor ----------------------------------------------------------------------

namespace {

// W pixels of one row from (U, V) in steps of (su, sv), 16.16 map pixels.
void floor_row(uint8_t* dst, int W, uint32_t U, uint32_t V, uint32_t su, uint32_t sv, const Mode7State& s,
               uint8_t outside) {
  const uint8_t* map = s.map_pixels;
  const uint32_t mw = uint32_t(s.map_width), mh = uint32_t(s.map_height);
  const uint8_t* tile = s.tile_pixels;
  const int32_t tw = s.tile_width, tmask_x = s.tile_width - 1, tmask_y = s.tile_height - 1;
  for (int c = 0; c < W; c++, U += su, V += sv) {
    const int32_t mu = int32_t(U) >> 16, mv = int32_t(V) >> 16;
    if (uint32_t(mu) < mw && uint32_t(mv) < mh)
      dst[c] = map[size_t(uint32_t(mv)) * mw + uint32_t(mu)];
    else if (tile)
      dst[c] = tile[(mv & tmask_y) * tw + (mu & tmask_x)];
    else
      dst[c] = outside;
  }
}

}  // namespace

void pinta_modo7(int n, int32_t eye_x, int32_t height_q, int32_t eye_y_neg, int angle_index) {
  const Mode7State& s = im7[n];
  const int W = s.width, H = s.height;
  if (height_q == 0 || H <= 0) return;
  const int32_t* rec = m7_record(n);
  const int32_t F = wrap32(int64_t(rec[m7rec::focus]) * W / 320);
  const uint8_t outside = uint8_t(rec[m7rec::outside_color]);
  const int64_t sine = seno[angle_index], cosine = coseno[angle_index];
  uint8_t* dst = copia + int64_t(s.y) * vga_an + s.x;
  for (int r = 0; r < H; r++, dst += vga_an) {
    // The game may move the horizon at any time; each row reads it anew.
    const int64_t k = int64_t(rec[m7rec::horizon]) - r - 1;
    if (height_q > 0 ? k >= 0 : k <= 0) continue;
    const int32_t zr = wrap32(-int64_t(height_q) / k);
    const uint32_t su = uint32_t(wrap32((sine * zr) >> 24)), sv = uint32_t(wrap32((cosine * zr) >> 24));
    const uint32_t U = uint32_t(eye_x) + uint32_t(F) * sv - uint32_t(W / 2) * su;
    const uint32_t V = 0u - uint32_t(eye_y_neg) - uint32_t(F) * su - uint32_t(W / 2) * sv;
    floor_row(dst, W, U, V, su, sv, s, outside);
  }
}

// ---- the camera ----------------------------------------------------------------------

void pinta_m7(int n) {
  Mode7State& s = im7[n];
  const int32_t* rec = m7_record(n);
  const int32_t cam = rec[m7rec::camera];
  if (!s.active || cam == 0 || !is_process(cam) || !mem_valid(int64_t(cam) + loc::fixed_cells - 1)) return;
  if (!graphics_current(s)) return;
  int32_t angle = mem[cam + loc::angle];
  if (angle > FULL_TURN) angle = (angle - 1) % FULL_TURN + 1;
  if (angle < 0) angle = angle % FULL_TURN + (angle % FULL_TURN ? FULL_TURN : 0);
  poke(cam + loc::angle, angle);
  const int index = int(int64_t(angle) * VIEW_TURN / FULL_TURN);
  const float a = radians(angle);
  const double sin_a = std::sin(double(a)), cos_a = std::cos(double(a));
  const float D = float(double(rec[m7rec::eye_distance]) * 65536.0);

  const int32_t x = mem[cam + loc::x], y = mem[cam + loc::y], res = mem[cam + loc::resolution];
  int32_t px, py;
  if (res > 0) {
    px = wrap32(int64_t(wrap32(int64_t(x) * 256) / res) * 256);
    py = wrap32(int64_t(wrap32(int64_t(y) * 256) / res) * 256);
  } else {
    px = wrap32(int64_t(x) * 65536);
    py = wrap32(int64_t(y) * 65536);
  }
  const int32_t eye_x = wrap32(int64_t(px) - to_int(float(cos_a) * D));
  const int32_t eye_y_neg = wrap32(-int64_t(py) - to_int(float(sin_a) * D));

  pinta_modo7(n, eye_x, wrap32(int64_t(rec[m7rec::eye_height]) * 16384), eye_y_neg, index);
  if (post_process_m7) plugin_call(post_process_m7);
  pinta_sprites_m7(n, eye_x, wrap32(-int64_t(eye_y_neg)), radians(angle));
}

// ---- the processes on the floor -------------------------------------------------------

void pinta_sprites_m7(int n, int32_t eye_x, int32_t eye_y, float angle) {
  const Mode7State& s = im7[n];
  const int32_t* rec = m7_record(n);
  const int32_t ex = eye_x / 4096, ey = eye_y / 4096;
  const int64_t G = int64_t(rec[m7rec::focus]) * s.width / 20;

  int count = 0;
  for (int p = id_start; p <= id_end; p += iloc_len) {
    const int32_t* b = mem + p;
    poke_quiet(p + loc::plane_drawn, 0);
    const int32_t st = b[loc::status];
    int32_t distance = 0;
    if ((st == ST_ALIVE || st == ST_FROZEN) && b[loc::coord_type] == 2 && in_plane(b[loc::plane_mask], n)) {
      int64_t qx = wrap32(int64_t(b[loc::x]) * 16), qy = wrap32(int64_t(b[loc::y]) * 16);
      if (b[loc::resolution] > 0) {
        qx /= b[loc::resolution];
        qy /= b[loc::resolution];
      }
      const int64_t dx = qx - ex, dy = ey - qy;
      if ((dx != 0 || dy != 0) && std::llabs(dx) + std::llabs(dy) <= FAR_LIMIT) {
        // Within the limit the squares stay below 2^31.
        const int32_t d = int32_t(std::sqrt(double(int32_t(dx * dx + dy * dy))));
        const double phi = std::atan2(double(dy), double(dx));
        const float turn = float(double(angle) - phi);
        poke_quiet(p + loc::m7_offset, to_int(double(float(d)) * std::sin(double(turn))));
        distance = to_int(double(float(d)) * std::cos(double(turn)));
      }
    }
    poke_quiet(p + loc::m7_distance, distance);
    if (distance != 0) picks[count++] = {distance, b[loc::z], p};
  }
  // Farthest first; equal depths by greater z, then block order. Drawing
  // changes no depth, so one sort gives the order of repeated picks.
  std::stable_sort(picks, picks + count, [](const DepthPick& a, const DepthPick& b) {
    return a.distance > b.distance || (a.distance == b.distance && a.z > b.z);
  });

  for (int i = 0; i < count; i++) {
    const int p = picks[i].p;
    const int32_t* b = mem + p;
    const int64_t d = picks[i].distance;
    if (d > NEAREST_DRAWN) {
      const int64_t h = int64_t(rec[m7rec::eye_height]) - b[loc::floor_height];
      const int64_t E = (h - (d - G) * h / d) / 4;
      const int64_t T = (h + 1000 - (d - G) * (h + 1000) / d) / 4;
      const int64_t size = int64_t(b[loc::size]) * (T - E) / 1000;
      const int64_t column = int64_t(s.x) + s.width / 2 + G * b[loc::m7_offset] / (d * 16);
      const int64_t foot = int64_t(s.y) + rec[m7rec::horizon] + E;
      const double turn = double(float(b[loc::angle])) / 57295.77951 - double(angle);
      const int c = to_int(double(float(turn)) * 4096.0 / 6.2831853);
      const int view = int(((int64_t(c) + 1024) % VIEW_TURN + VIEW_TURN) % VIEW_TURN);
      pinta_sprite_m7(n, p, wrap32(column), wrap32(foot), wrap32(size), view);
    }
    poke_quiet(p + loc::plane_drawn, 1);
  }
}

void pinta_sprite_m7(int n, int id, int x, int y, int size, int view_index) {
  const int file = mem[id + loc::file];
  if (file < 0 || file >= MAX_FPGS) return;
  const int table = mem[id + loc::angle_graphics];
  if (table > 0 && !select_by_view(id, table, view_index, VIEW_TURN)) return;
  max_grf = file == 0 ? FILE0_CODES : FPG_CODES;
  const int code = mem[id + loc::graphic];
  if (code < 1 || code >= max_grf || !g[file].grf) return;
  const GraphicRecord* rec = g[file].grf[code];
  if (!rec) return;
  const Mode7State& s = im7[n];
  clipx0 = s.x;
  clipx1 = s.x + s.width;
  clipy0 = s.y;
  clipy1 = s.y + s.height;
  // A billboard stands on the middle of its bottom row unless it has a
  // centre of its own.
  int cx = rec->width / 2, cy = rec->height - 1;
  if (rec->points > 0) {
    GraphicPoint c = graphic_point(rec, 0);
    if (c.x != 0xFFFF) {
      cx = c.x;
      cy = c.y;
    }
  }
  sp_escalado(graphic_pixels(rec), x, y, rec->width, rec->height, cx, cy, size, mem[id + loc::flags]);
}
