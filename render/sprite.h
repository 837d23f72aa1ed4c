// sprite.h - the sprite renderer: draws one graphic of the graphic store
// into an 8-bit buffer, placed by its centre, mirrored, mixed through the
// transparency table, scaled or rotated, clipped to a rectangle.
//
// Depends on: core/memory_image.h (the process cells), graphics/graphics.h
// (records and lookup), graphics/screen.h (the target copia, vga_an,
// vga_al), graphics/ghost.h (the mix table), render/regions.h (the clip
// regions), render/rotated.h (the rotated drawer).
//
// Every drawer writes through `copia` with a row stride of `vga_an`, and
// only inside both the clip rectangle and the vga_an x vga_al target.
#pragma once

#include <cstdint>

#include "render/regions.h"

// Flag bits of a draw; the drawers ignore every higher bit.
enum : int { FLAG_MIRROR_X = 1, FLAG_MIRROR_Y = 2, FLAG_GHOST = 4 };

// The clip rectangle: (px, py) may be written when clipx0 <= px < clipx1
// and clipy0 <= py < clipy1. The caller of a drawer sets it.
extern int clipx0, clipx1, clipy0, clipy1;

// The inclusive rectangle the last positioned graphic covers, before
// clipping; set even when nothing of it turned out to be visible.
extern int x0s, y0s, x1s, y1s;

// The scroll plane whose processes are being drawn: pinta_sprite draws a
// process in scroll coordinates inside that plane's window.
extern int snum;

// The code limit of the file being drawn: 2000 for file 0, 1000 otherwise.
extern int max_grf;

// True where the processor has AVX2: the opaque unscaled copies then blend
// 32 pixels at a time. Set at start-up; clearing it picks the narrower
// loops, which draw the same pictures.
extern bool wide_rows;

// A plug-in's replacement for drawing a process (imported as "put_sprite"):
// pixels, x, y, width, height, centre x, centre y, angle, size, flags.
// Null: the renderer draws.
extern void (*putsprite)(uint8_t* pixels, int x, int y, int w, int h, int cx, int cy, int angle, int size,
                         int flags);

// ---- the rules the renderer and the collision test share ------------------------

// The centre's distance from the left (top) edge of a graphic as shown:
// mirroring takes it to the other side.
constexpr int64_t shown_centre_x(int w, int cx, int flags) { return flags & FLAG_MIRROR_X ? int64_t(w) - 1 - cx : cx; }
constexpr int64_t shown_centre_y(int h, int cy, int flags) { return flags & FLAG_MIRROR_Y ? int64_t(h) - 1 - cy : cy; }

constexpr int MAX_ANGLE_GRAPHICS = 256;  // entries of an angle-graphics table at the most

// The entry count of the angle-graphics table at `table`, or 0 when the
// cells there cannot be one (a count outside 1..MAX_ANGLE_GRAPHICS, or
// entries past the end of the memory image).
int angle_table_size(int table);

// Which of n entries a direction `view` in 0..turn falls to: the sector
// centred on it, the last half sector back to entry 0.
constexpr int angle_sector(int64_t view, int n, int turn) {
  const int i = int((view + turn / (2 * n)) * n / turn);
  return i >= n ? 0 : i;
}

// Entry i of the table as a graphic code and whether it is mirrored (a
// negative entry; the smallest int stays negative: no graphic).
struct AngleEntry {
  int code;
  bool mirrored;
};
AngleEntry angle_entry(int table, int i);

// Picks the graphic of process p from its angle-graphics table at `table`
// for a view direction 0..turn: the entry of the sector it falls in, with
// a negative entry mirrored; writes the process's graphic and flags. False,
// changing nothing, for a table that cannot be one.
bool select_by_view(int p, int table, int view, int turn);

// ---- placement, shared with the collision test ----------------------------------
//
// The collision test visits exactly the positions and texels the drawers
// write and read: it places, cuts and steps through these.

// The part of a w x h graphic at (x, y) inside r: `left` columns and `top`
// rows into the picture as shown (with mirroring, `left` removes columns
// from the source's far end), cols x rows of it. False when none is inside.
struct CutRect {
  int left, top, cols, rows;
};
bool cut_rect(int64_t x, int64_t y, int w, int h, const Region& r, CutRect* out);

// Shown pixel (i, j) of the cut, i < cols and j < rows, samples this texel.
inline int64_t unscaled_texel(const CutRect& c, int w, int h, int flags, int i, int j) {
  const int64_t col = flags & FLAG_MIRROR_X ? int64_t(w) - 1 - c.left - i : int64_t(c.left) + i;
  const int64_t row = flags & FLAG_MIRROR_Y ? int64_t(h) - 1 - c.top - j : int64_t(c.top) + j;
  return row * w + col;
}

// A graphic scaled by size percent with (cx, cy) at (x, y): the picture's
// corners (x0, y0)-(x1, y1), the cut of it inside r, and the 8.8 source
// steps from the cut's first pixel. False when nothing of it is inside r;
// the corners are set either way.
struct ScaledPlan {
  int64_t x0, y0, x1, y1;
  int64_t left, top, cols, rows;
  int64_t ustart, du, vstart, dv;
};
bool plan_scaled(int x, int y, int w, int h, int cx, int cy, int size, int flags, const Region& r,
                 ScaledPlan* out);

// Shown pixel (i, j) of the cut samples this texel.
inline int64_t scaled_texel(const ScaledPlan& q, int w, int i, int j) {
  return ((q.vstart + j * q.dv) >> 8) * w + ((q.ustart + i * q.du) >> 8);
}

// Draws the process at `ide` from its own cells and records its box. Bad
// codes or tables draw nothing and report nothing.
void pinta_sprite();

// Draws a graphic into `buffer` (buffer_width x buffer_height bytes) with
// its centre at (x, y); bad codes raise the graphic lookup's run-time
// errors. Leaves the last box for the caller.
void put_sprite(int file, int graphic, int x, int y, int angle, int size, int flags, int region, uint8_t* buffer,
                int buffer_width, int buffer_height);

// The w x h graphic with its top-left corner at (x, y), for a graphic that
// lies wholly inside the clip rectangle.
void sp_normal(const uint8_t* pixels, int x, int y, int w, int h, int flags);

// The same, for a graphic that crosses the clip rectangle's border; the
// cut is made in screen space, so mirroring cuts the source's far end.
void sp_cortado(const uint8_t* pixels, int x, int y, int w, int h, int flags);

// The graphic at size percent, with its point (cx, cy) at (x, y); sets the
// last box.
void sp_escalado(const uint8_t* pixels, int x, int y, int w, int h, int cx, int cy, int size, int flags);

// The last box, clamped to the clip rectangle, into the box cells of the
// screen process at `ide`; an empty box leaves them as they are.
void save_region();
