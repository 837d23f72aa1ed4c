// debugger.h - the debugger console of --debug: line commands on standard
// input (while the game runs and while it is stopped), answers on standard
// error, never on the game's standard output.
//
//   pause, continue, frame [N], step, next, ps, print, set, watch, break,
//   delete, disas, bt, files, texts, planes, help ("help" explains each)
//
// Stops come from breakpoints at code addresses, watched cells that
// change, steps, `pause` (also CTRL+C in the console and CTRL+ALT+D in the
// window) and, before the shut-down, every error (`break error`, on by
// default): the state can be looked at, then `continue` ends the run as
// the error would have.
//
// Names come from the symbol file beside the program (zasm -g): processes
// by their process name, cells by their variable names; without it
// everything is shown by address. Nothing the game sees changes unless a
// command says so (`set`, through the write watch).
//
// Depends on: memory image, interpreter (its instruction hook, plain
// decoding), scheduler (frames), symbols, graphics, texts, scroll and
// mode-7 planes.
#pragma once

#include <csignal>

extern bool setting_debug;  // --debug
// The debugger runs (set by debugger_start).
extern bool debug_active;
// A stop asked for from outside (SIGINT, the window's key).
extern volatile std::sig_atomic_t debug_pause_requested;

// Reads the symbols, hooks the interpreter and stops before the first
// frame for the first commands.
void debugger_start(const char* game_path);
// After every frame: `frame N`, watches written outside a turn, commands
// typed while the game runs, the window's CTRL+ALT+D.
void debugger_frame_end();
// An error is about to shut the run down (break error).
void debugger_error();
