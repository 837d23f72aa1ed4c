// regions.h - the clipping regions: 32 screen rectangles that limit where
// a process, a plane or a drawing built-in may paint, the built-ins that
// define a region and test a process against one, and the bounding boxes of
// a scaled or rotated graphic (also used by collision detection).
//
// Depends on: core/memory_image.h (pila, sp, the process cells),
// core/errors.h, graphics/graphics.h (records and their centre),
// graphics/screen.h (vga_an, vga_al), math/arith.h (float to int).
#pragma once

#include <array>
#include <cstdint>

// ---- the region table ---------------------------------------------------------

constexpr int MAX_REGIONS = 32;  // region numbers 0..31

// Left and top inclusive, right and bottom exclusive: x1 = x0 + width.
struct Region {
  int32_t x0, x1, y0, y1;
};

extern std::array<Region, MAX_REGIONS> region;

// Start-up: every region is the whole vga_an x vga_al screen.
void init_regions();
// After a change of screen size only region 0 follows the new screen; the
// others keep their rectangles, and may now reach beyond it.
void full_screen_region0();

// The rectangle to clip to when drawing with region number n into a
// width x height target: region n intersected with the target, or the whole
// target for a number outside 0..31. False when the region lies wholly
// outside the target (nothing may be drawn); the rectangle may still be
// empty when true.
bool clamp_region(int n, int width, int height, Region* out);

// ---- bounding boxes -------------------------------------------------------------

// A corner of a rotated graphic on screen.
struct Corner {
  int32_t x, y;
};

// The four corners P0..P3 (top-left, top-right, bottom-right, bottom-left of
// the graphic) that the last sp_size computed, then room for two more copies
// of them for the rotated walks of collision detection.
extern std::array<Corner, 12> p;

// The four screen corners P0..P3 of a graphic rotated by angle and scaled
// by size about its point (cx, cy), placed at (x, y) and mirrored by flags
// bits 0 and 1: the set-up of the rotated drawer, so that boxes, drawing
// and collision agree to the pixel. Corners far off screen saturate.
void rotated_corners(int x, int y, int w, int h, int cx, int cy, int angle, int size, int flags, Corner out[4]);

// Both take the graphic's screen position (x, y) of its point (cx, cy) and
// its width and height in *x, *y, *w, *h, and leave there the inclusive box
// x0, y0, x1, y1 of the drawn graphic.
//
// Rotated by angle (thousandths of a degree), scaled by size percent and
// mirrored by flags bits 0 and 1; also leaves the corners in p.
void sp_size(int* x, int* y, int* w, int* h, int cx, int cy, int angle, int size, int flags);
// Scaled and mirrored; never empty: a graphic scaled to nothing still
// covers the pixel (x0, y0).
void sp_size_scaled(int* x, int* y, int* w, int* h, int cx, int cy, int size, int flags);

// ---- scroll planes, as far as out_region needs them ---------------------------

constexpr int SCROLL_PLANES = 10;  // planes 0..9

// The screen window of a scroll plane and the foreground pixel shown at its
// top-left corner.
struct PlaneView {
  int32_t x, y, width, height;
  int32_t fg_x, fg_y;
};

// Filled in by the scroll planes: true and *view for an active plane
// 0..9, false for an inactive one. Null: no plane is active.
extern bool (*plane_view)(int plane, PlaneView* view);

// ---- built-ins ------------------------------------------------------------------

void define_region();  // (region, x, y, width, height) -> 1, or 0 for a bad number
void out_region();     // (process, region) -> 1 outside, 0 when any part is inside

// ---- messages (code page 850) -----------------------------------------------------

namespace msg {
inline constexpr char bad_region[] = "N\xa3mero de regi\xa2n inv\xa0lido (fuera de rango).";
inline constexpr char bad_region_rect[] = "Regi\xa2n de pantalla definida incorrectamente.";
}  // namespace msg
