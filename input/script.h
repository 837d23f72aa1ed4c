// script.h - scripted input for automated runs.
//
// ZOT_INPUT=FILE names a text file of input events, one a line; `#` starts
// a comment:
//   F keydown SYM [MOD [UNICODE]]
//   F keyup SYM [MOD]
//   F motion X Y
//   F button down|up N X Y
//   F quit
// F is the frame ordinal from 1 (lines in non-decreasing order), SYM an
// SDL 1.2 key symbol, MOD an SDL 1.2 modifier mask. The events of frame F
// enter SDL's queue at the start of that frame, before its first pump, so
// the game meets them exactly as if they had been typed then.
//
// Depends on: SDL 1.2 (the event queue), core/errors (start-up failure).
#pragma once

#include <string>
#include <string_view>

// Most events one frame may name: SDL 1.2's queue holds 127.
inline constexpr int SCRIPT_FRAME_EVENTS = 100;
// Most events one script may hold.
inline constexpr int SCRIPT_EVENTS = 65536;

// Reads the script the input setting names (--input, ZOT_INPUT), if any. A
// file that cannot be read or a malformed line ends start-up with
// "Error: ZOT_INPUT line N: ..." and exit status 2.
void script_init();
// Parses a script; "" on success, otherwise the message naming the line.
// Replaces any script loaded before.
std::string script_parse(std::string_view text);
// Forgets the script (no scripted input).
void script_clear();
// Called first thing in every frame start, with the frame's ordinal from 1:
// queues every pending event up to that frame.
void script_frame_start(int frame);
// Set while the run-time waits inside a frame for a key release; each pump
// then queues the script's next line whatever frame it names.
void script_in_wait(bool waiting);
// Called by tecla before it drains the queue.
void script_before_pump();
// Events not yet queued.
int script_pending();
