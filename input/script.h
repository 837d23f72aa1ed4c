// script.h - scripted input for automated runs.
//
// ZOT_INPUT=FILE names a text file of input events, one a line; `#` starts
// a comment:
//   F keydown SYM [MOD [UNICODE [SCANCODE]]]
//   F keyup SYM [MOD]
//   F motion X Y
//   F button down|up N X Y
//   F quit
// F is the frame ordinal from 1 (lines in non-decreasing order), SYM an
// SDL 1.2 key symbol, MOD an SDL 1.2 modifier mask, X and Y game-screen
// pixels whatever the window's scale. The events of frame F
// enter SDL's queue at the start of that frame, before its first pump, so
// the game meets them exactly as if they had been typed then.
//
// Depends on: SDL 1.2 (the event queue), core/errors (start-up failure).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

union SDL_Event;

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

// The event of one script line (its first word, the frame, is not read);
// "" or the complaint. Mouse coordinates stay in screen pixels.
std::string script_make_event(std::string_view line, SDL_Event& ev);
// A script event as the window would send it: mouse coordinates times the
// window's scale.
SDL_Event script_to_window(SDL_Event ev);
// The script words of an event from the window (without the frame), mouse
// coordinates in screen pixels; false for an event the game never sees.
bool script_event_text(const SDL_Event& ev, char* out, size_t size);
