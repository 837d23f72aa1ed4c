// clock.cpp - the run-time's clock and the wait for a frame's time.
//
// Depends on: SDL 1.2 (SDL_GetTicks, SDL_Delay).
#include "core/clock.h"

#include <SDL.h>

int pacing_sleep = 1;

uint32_t (*ticks_source)() = SDL_GetTicks;

int get_reloj() { return int(ticks_source() / 10u); }

void pace_wait(int due) {
  if (pacing_sleep) {
    // Sleep while more than 2 ms remain, then spin: no frame starts early.
    for (;;) {
      int64_t left_ms = int64_t(due) * 10 - int64_t(ticks_source());
      if (left_ms <= 2) break;
      SDL_Delay(uint32_t(left_ms - 2));
    }
  }
  while (get_reloj() < due) {
  }
}
