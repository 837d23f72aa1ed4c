// screen.h - the screen buffers and their size.
//
// Depends on: nothing.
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
