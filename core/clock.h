// clock.h - the run-time's clock and the wait for a frame's time, on the
// ground floor so that every part that measures time (the frame pacing,
// the video's splash, the recorder) reads it without the scheduler.
//
// Depends on: SDL 1.2 (SDL_GetTicks, SDL_Delay).
#pragma once

#include <cstdint>

// 1: wait for a frame by sleeping most of the time, then spinning;
// 0: spin on the clock for the whole wait.
extern int pacing_sleep;

// Milliseconds since start-up: SDL's clock, or a test's; while a session is
// recorded or replayed, the recording's clock (input/replay.h).
extern uint32_t (*ticks_source)();
// The clock ticks_source replaced while a session is recorded or replayed
// (null otherwise), and the host's clock whatever ticks_source is: the
// pacing waits on it.
extern uint32_t (*host_source)();
uint32_t host_clock();
// True while a session is replayed: its clock readings keep the pace.
extern bool replaying_session;
// The clock in hundredths of a second.
int get_reloj();
// Waits until the host's clock reaches `due` (hundredths of a second); a
// replay does not wait.
void pace_wait(int due);
