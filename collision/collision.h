// collision.h - pixel-exact collision between the calling process and
// processes of a type, or the mouse pointer's hot spot.
//
// The caller's graphic is drawn by the renderer into a mask covering its
// screen box (or, for a box too large for one mask, windows on it that a
// candidate can reach); each candidate is then stepped through by twins of the
// renderer's drawers that test where those would write: a non-zero texel
// over a non-zero mask byte is a hit. The twins take their placement,
// cutting and stepping from the renderer (render/sprite.h, render/rotated.h),
// so what is seen overlapping on screen collides.
//
// Depends on: core/memory_image.h (process cells, the scan state in cells
// 1 and 3), graphics/graphics.h, render/sprite.h, render/rotated.h,
// render/regions.h (sp_size, the corners p), render/scroll.h (planes).
#pragma once

#include <cstdint>

#include "graphics/graphics.h"

// The mask of the current call: buffer_an x buffer_al bytes, one per pixel
// of the caller's box; 0 is empty.
extern uint8_t* buffer;
extern int buffer_an, buffer_al;
// Set by a test routine at its first hit.
extern int colisiona;

// The largest mask a call builds: a caller whose box needs more is tested
// in windows of at most mask_limit bytes, each candidate over the part of
// the box it can reach, the caller's pixels drawn again into each window.
constexpr int64_t MAX_MASK_BYTES = int64_t(16) << 20;
extern int64_t mask_limit;  // MAX_MASK_BYTES; tests lower it

// Built-in 8: (type) -> the next colliding process of that type this frame,
// the caller's id for type 0 when the mouse hot spot is on its pixels, or 0.
void collision();

// The scan from block `start`; plane is the caller's scroll plane or -1.
int comprobar_colisiones(int start, int type, int plane);

// The caller's graphic into the mask / a candidate against it; x and y are
// screen positions, the mask's corner is taken off here.
void put_collision(uint8_t* mask, const GraphicRecord* graphic, int x, int y, int cx, int cy, int angle, int size,
                   int flags);
void test_collision(uint8_t* mask, const GraphicRecord* graphic, int x, int y, int cx, int cy, int angle, int size,
                    int flags);

// Twins of the drawers, positions relative to the mask.
void test_normal(const uint8_t* pixels, int x, int y, int w, int h, int flags);
void test_cortado(const uint8_t* pixels, int x, int y, int w, int h, int flags);
void test_escalado(const uint8_t* pixels, int x, int y, int w, int h, int cx, int cy, int size, int flags);
// Rotated: the corners are those in p, relative to the mask.
void test_rotado(const uint8_t* pixels, int w, int h, int flags);
void sp_rotado_p(const uint8_t* pixels, int w, int h, int flags);
// One span of n + 1 positions at mask row `row` from column xl; the cut
// variant tests only positions skip .. skip + last.
void test_scan(int row, int xl, int n, const uint8_t* pixels, int w, int uL, int vL, int uR, int vR);
void test_scanc(int row, int xl, int n, int last, int skip, const uint8_t* pixels, int w, int uL, int vL, int uR,
                int vR);
