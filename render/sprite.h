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
