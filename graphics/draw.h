// draw.h - the built-ins that paint for good: graphics put into the screen
// background or into other graphics, blocks copied between graphics,
// single pixels written and read, the background cleared, and control
// points read as stored or as they lie on screen for the calling process.
//
// Depends on: core/memory_image.h (pila, sp, mem, id), core/errors.h,
// graphics/graphics.h (lookup and records), graphics/screen.h (copia2,
// vga_an, vga_al), render/sprite.h (put_sprite and the plain and clipped
// drawers), math/arith.h.
#pragma once

#include <cstdint>

// Handlers on pila/sp: arguments in the order listed, the result left where
// the first argument was (clear_screen has none and pushes its result).
void _put();            // (file, graphic, x, y) -> file
void _xput();           // (file, graphic, x, y, angle, size, flags, region) -> file
void put_screen();      // (file, graphic) -> file
void clear_screen();    // () -> 0
void map_put();         // (file, target, source, x, y) -> file
void map_xput();        // (file, target, source, x, y, angle, size, flags) -> file
void map_block_copy();  // (file, target, tx, ty, source, sx, sy, width, height) -> file
void put_pixel();       // (x, y, colour) -> x
void get_pixel();       // (x, y) -> colour, 0 off the screen
void map_put_pixel();   // (file, graphic, x, y, colour) -> file
void map_get_pixel();   // (file, graphic, x, y) -> colour, 0 off the graphic
void get_point();       // (file, graphic, point, x address, y address) -> 0
void get_real_point();  // (point, x address, y address) -> point

// Where control point `point` of graphic `rec` lies for a process drawn at
// (x, y) (before the division by resolution res) with angle, size and flags;
// the result in the same coordinates as (x, y). The caller keeps point
// below rec's point count.
struct GraphicRecord;
void real_point(const GraphicRecord* rec, int point, int32_t x, int32_t y, int32_t res, int32_t angle,
                int32_t size, int32_t flags, int32_t* out_x, int32_t* out_y);

// ---- messages (code page 850) -------------------------------------------------

namespace msg {
inline constexpr char bad_control_point[] = "N\xa3mero de punto de control inv\xa0lido.";
}  // namespace msg
