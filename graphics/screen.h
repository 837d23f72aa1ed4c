// screen.h - the screen buffers, their size, and the span table that
// remembers which parts of the frame were drawn over, so that the next
// frame restores only those parts from the background.
//
// Depends on: nothing (no SDL: this is plain buffer bookkeeping).
#pragma once

#include <cstdint>

extern int vga_an, vga_al;  // screen width and height in pixels
extern uint8_t* copia;      // the frame being composed
extern uint8_t* copia2;     // the background

// The start-up splash: shown for `splashtime` ms from `oldticks`.
extern uint32_t splashtime, oldticks;

// Allocates copia and copia2 for the current size; false when they cannot
// be had.
bool alloc_screen_buffers();

// Points copia, vga_an and vga_al at another buffer for one scope (the
// drawers write through them) and puts the screen back however the scope
// is left.
struct DrawTarget {
  uint8_t* saved_copia = copia;
  int saved_an = vga_an, saved_al = vga_al;
  DrawTarget(uint8_t* buffer, int width, int height) {
    copia = buffer;
    vga_an = width;
    vga_al = height;
  }
  ~DrawTarget() {
    copia = saved_copia;
    vga_an = saved_an;
    vga_al = saved_al;
  }
  DrawTarget(const DrawTarget&) = delete;
  DrawTarget& operator=(const DrawTarget&) = delete;
};

// ---- the span table ----------------------------------------------------------

// One entry per screen line: start and length of span 1, start and length
// of span 2, in pixels. A length of 0 is an empty span; span 2 is used only
// when span 1 is, and lies to its right. Lines past SCAN_LINES are never
// recorded nor restored.
constexpr int SCAN_LINES = 2048;
enum : int { SCAN_S1, SCAN_N1, SCAN_S2, SCAN_N2 };
extern int16_t scan[SCAN_LINES][4];

// Empties the span table (start-up, every dump, every mode change).
void init_volcado();
// Records the box at (x, y) of width by height pixels, clipped to the
// screen; the whole screen exactly is not recorded.
void volcado_parcial(int x, int y, int width, int height);
// Copies every recorded span from `background` to `frame`, both
// vga_an x vga_al bytes.
void restore(uint8_t* frame, const uint8_t* background);
