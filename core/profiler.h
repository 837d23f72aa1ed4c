// profiler.h - where the time of a run goes: per process type the turns,
// opcodes and time of its turns, per built-in the calls and time, per frame
// phase the time. Written at the end of the run (--profile FILE) as a table
// in FILE and as folded stacks ("type;builtin microseconds") in
// FILE.folded, which flame-graph tools read.
//
// Depends on: memory image (process types), interpreter (counting), symbols
// (type names), builtin names.
//
// Off, it costs one test of `profile_active` per built-in call and one of
// `phase_timing` per frame phase.
#pragma once

#include <cstdint>
#include <string>

extern std::string setting_profile;  // --profile FILE; empty: no profile
extern bool profile_active;

// Frame phases, in the order a frame passes them.
enum FramePhase : int { PH_START, PH_TURNS, PH_RESTORE, PH_DRAW, PH_DUMP, PH_BETWEEN, PH_COUNT };
inline constexpr const char* phase_names[PH_COUNT] = {"frame start", "turns", "restore", "drawing", "dump",
                                                      "between frames"};

// Times phases when set (the profiler, the overlay).
extern bool phase_timing;
// The phases of the last complete frame, in microseconds.
extern double last_phase_us[PH_COUNT];
void phase_switch(FramePhase p);
inline void phase_mark(FramePhase p) {
  if (phase_timing) [[unlikely]] phase_switch(p);
}

// Starts profiling when --profile asked for it (after the image is loaded).
void profile_start(const char* game_path);
// The interpreter's reports: a turn of `pid` begins; `pid` ran `opcodes`
// since the last report, and the turn ends (`turn_end`) or another process
// runs on in it.
void profile_turn_begin(int pid);
void profile_segment(int pid, uint64_t opcodes, bool turn_end);
// Runs a built-in's handler, timed.
void profile_builtin(int n, void (*handler)());
// Writes FILE and FILE.folded now (also done at the end of the run).
void profile_write();
// A clock in microseconds.
double profile_now_us();
