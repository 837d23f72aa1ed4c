// mode7.h - the ten mode-7 planes: a map graphic seen in perspective as a
// floor (or a ceiling) from a camera process inside a window of the screen,
// a repeating tile or one colour beyond the map, and the processes standing
// on it drawn as scaled billboards from the farthest to the nearest.
//
// Map coordinates: x to the right, y downwards; a camera at angle 0 faces +x
// and positive angles turn counter-clockwise on the map. Eye positions are
// 16.16 fixed point in map pixels, billboard depths sixteenths of a pixel.
//
// Depends on: core/memory_image.h (the mode-7 records, process cells),
// graphics/graphics.h (map and tile), math/sincos.h (seno, coseno),
// render/sprite.h (sp_escalado, the angle-graphics choice).
#pragma once

#include <cstdint>

#include "graphics/graphics.h"

constexpr int MODE7_PLANES = 10;  // planes 0..9
constexpr int MODE7_RECORD = 7;   // cells per mode-7 record

// Cells of a mode-7 record (mem + glob::m7 + 7 * n).
namespace m7rec {
constexpr int z = 0;
constexpr int camera = 1;
constexpr int eye_height = 2;
constexpr int eye_distance = 3;
constexpr int horizon = 4;
constexpr int focus = 5;
constexpr int outside_color = 6;
}  // namespace m7rec

struct Mode7State {
  int32_t active;
  int32_t drawn;                // drawn in this frame
  int32_t x, y, width, height;  // the window on the screen
  const uint8_t* map_pixels;
  int32_t map_width, map_height;
  const uint8_t* tile_pixels;       // null: no tile
  int32_t tile_width, tile_height;  // powers of two, or 0
  HeldGraphic map_graphic, tile_graphic;  // looked up again on every frame drawn
};

extern Mode7State im7[MODE7_PLANES];

// Plug-in hook: called once a plane's floor is drawn, before its processes.
extern void (*post_process_m7)();

// The game-visible record of plane n.
int32_t* m7_record(int n);

// ---- built-ins ------------------------------------------------------------------

void start_mode7();  // (number, file, graphic, outside graphic, region, horizon) -> 0
void stop_mode7();   // (number)

// ---- drawing ----------------------------------------------------------------------

// Floor, hook and processes of plane n, seen from its camera.
void pinta_m7(int n);
// The floor rows; height_q = eye_height * 16384, angle_index 0..4096.
void pinta_modo7(int n, int32_t eye_x, int32_t height_q, int32_t eye_y_neg, int angle_index);
// Depths of the plane's processes, then each billboard from the farthest.
void pinta_sprites_m7(int n, int32_t eye_x, int32_t eye_y, float angle);
// One billboard with its foot at (x, y), scaled to size percent; view_index
// 0..4095 picks from an angle-graphics table.
void pinta_sprite_m7(int n, int id, int x, int y, int size, int view_index);

// ---- for the frame end and the scroll planes ------------------------------------------

bool mode7_active(int n);
void stop_mode7_plane(int n);  // as stop_mode7, without the checks
// The screen box of an active plane; false for an inactive one.
bool mode7_box(int n, int* x, int* y, int* width, int* height);
// Every plane inactive (start-up of a run).
void mode7_reset();

// ---- messages (code page 850) ---------------------------------------------------

namespace msg {
inline constexpr char bad_mode7[] = "N\xa3mero de modo 7 inv\xa0lido (debe estar entre 0 y 9).";
inline constexpr char mode7_needs_graphic[] = "Se necesita un c\xa2" "digo de gr\xa0" "fico para el modo 7.";
}  // namespace msg
