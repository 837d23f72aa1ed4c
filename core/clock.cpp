// clock.cpp - the run-time's clock and the wait for a frame's time.
//
// Depends on: SDL 1.2 (SDL_GetTicks, SDL_Delay).
#include "core/clock.h"

#include <SDL.h>

int pacing_sleep = 1;

uint32_t (*ticks_source)() = SDL_GetTicks;

uint32_t (*host_source)() = nullptr;
bool replaying_session = false;

int get_reloj() { return int(ticks_source() / 10u); }

uint32_t host_clock() { return host_source ? host_source() : ticks_source(); }

// The wait reads the host's clock: its readings change nothing the game
// sees, so a recording leaves them out; a replay keeps the recording's
// pace through its clock readings instead.
void pace_wait(int due) {
  if (replaying_session) return;
  if (pacing_sleep) {
    // Sleep while more than 2 ms remain, then spin: no frame starts early.
    for (;;) {
      int64_t left_ms = int64_t(due) * 10 - int64_t(host_clock());
      if (left_ms <= 2) break;
      SDL_Delay(uint32_t(left_ms - 2));
    }
  }
  while (int(host_clock() / 10u) < due) {
  }
}
