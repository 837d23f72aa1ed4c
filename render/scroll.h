// scroll.h - the ten scroll planes: a screen window onto a graphic larger
// than the window, or one that repeats, with an optional background graphic
// behind it (parallax); their state, the built-ins, the camera, the drawing
// and the removal of processes that are in no plane any more. The
// window-sized caches the drawing copies from are in render/scroll_cache.h.
//
// Depends on: core/memory_image.h (the scroll records, process cells),
// graphics/graphics.h (the graphics shown), render/regions.h (the window),
// render/sprite.h (pinta_sprite for the plane's processes).
#pragma once

#include <cstdint>
#include <memory>

#include "graphics/graphics.h"
#include "render/regions.h"

constexpr int SCROLL_RECORD = 10;    // cells per scroll record

// Cells of a scroll record (mem + glob::scroll + 10 * n).
namespace srec {
constexpr int z = 0;
constexpr int camera = 1;
constexpr int parallax_ratio = 2;
constexpr int camera_speed = 3;
constexpr int camera_region = 4;
constexpr int speed_region = 5;
constexpr int fg_x = 6, fg_y = 7, bg_x = 8, bg_y = 9;
}  // namespace srec

// One row of the foreground seen as alternating runs: L[0] colour-0
// pixels, L[1] non-zero pixels, L[2] colour 0 again, ...; count is the index
// of the last run. Lengths past index 31 are not kept: a row with count 32 or
// more is composed pixel by pixel.
constexpr int MAX_RUNS = 32;
struct RunEntry {
  int32_t count;
  uint16_t L[MAX_RUNS];
};
static_assert(sizeof(RunEntry) == 68);

// wrap_flags bits: the graphic repeats in that direction instead of its
// position being clamped to its edges.
enum : int32_t { WRAP_FG_X = 1, WRAP_FG_Y = 2, WRAP_BG_X = 4, WRAP_BG_Y = 8 };

struct ScrollState {
  int32_t planes;  // 0 inactive, 1 foreground only, 2 with a background
  int32_t drawn;   // drawn in this frame
  int32_t x, y, width, height;  // the window on the screen
  std::unique_ptr<uint8_t[]> fg_cache, bg_cache;  // (height + 1) x width
  uint8_t *fg_top, *bg_top;  // cache address of the window's first pixel
  const uint8_t *fg_pixels, *bg_pixels;
  int32_t fg_width, fg_height, bg_width, bg_height;
  HeldGraphic fg_graphic, bg_graphic;  // looked up again on every use
  int32_t wrap_asked;  // the game's wrap flags; a small graphic adds its own
  int32_t wrap_flags;
  int32_t fg_pos_x, fg_pos_y, bg_pos_x, bg_pos_y;  // unreduced positions
  int32_t fg_rows_left, bg_rows_left;
  int32_t run_first;  // the run-table entry of window row 0
  std::unique_ptr<RunEntry[]> run_table;
};

extern ScrollState iscroll[SCROLL_PLANES];

// Plug-in hook: called once a plane's graphics are drawn, before its
// processes.
extern void (*post_process_scroll)();

// The game-visible record of plane n.
int32_t* scroll_record(int n);

// ---- built-ins ------------------------------------------------------------------

void start_scroll();    // (number, file, graphic, background graphic, region, wrap flags) -> 0
void stop_scroll();     // (number)
void _move_scroll();    // (number): the position update, at once
void refresh_scroll();  // (number): both caches rebuilt from the graphics

// ---- routines of the frame end and other subsystems -------------------------------

void scroll_simple();                  // plane snum, one graphic
void scroll_parallax();                // plane snum, two graphics
void mover_scroll(int two_planes);     // position update of plane snum
void pinta_sprites_scroll();           // the processes of plane snum
void kill_invisible();                 // removes processes in no active plane
void stop_plane(int n);                // as stop_scroll, without the checks

// What starting a scroll or mode-7 plane checks, in order: the region
// number, the window (region r now, cut to the screen; *window), the file,
// both codes, the file loaded. The message of the first fault, or null with
// *a and *b the graphics found (null for code 0 or an empty slot).
const char* plane_start_fault(int r, int file, int code_a, int code_b, Region* window, const GraphicRecord** a,
                              const GraphicRecord** b);

// The screen box of an active plane; false for an inactive one.
bool scroll_box(int n, int* x, int* y, int* width, int* height);
// Plane 0 active over the whole screen: the frame end need not restore.
bool scroll_covers_screen();
// Releases every plane (start-up of a new run in the same process).
void scroll_reset();

// ---- messages (code page 850) ---------------------------------------------------

namespace msg {
inline constexpr char bad_scroll[] = "N\xa3mero de scroll inv\xa0lido (debe estar entre 0 y 9).";
inline constexpr char bad_region_size[] = "El tama\xa4o de la regi\xa2n es incorrecto.";
inline constexpr char scroll_needs_graphic[] = "Se necesita un c\xa2" "digo de gr\xa0" "fico para el scroll.";
}  // namespace msg
