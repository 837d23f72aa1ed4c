// keyboard.h - key states, the end request and the event pump.
//
// Depends on: SDL.
#pragma once

#include <cstdint>

// One byte per key code: 1 while the key is held.
extern uint8_t kbdFLAGS[128];
// Set to end the run after the current frame (window closed).
extern int alt_x;

// The single place that takes events from SDL's queue.
void tecla();
