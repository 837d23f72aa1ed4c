// errors.h - fatal errors, run-time errors and the ways out of the program.
//
// Every error ends the program. Subsystems that must be shut down on the way
// out (video, sound, mouse, keyboard) register a step here, so this floor
// never includes them.
#pragma once

#include <cstdint>

// Shut-down steps, run in this order by every way out.
enum ShutdownStep { SD_VIDEO, SD_SOUND, SD_MOUSE, SD_KEYBOARD, SD_COUNT };
void set_shutdown_step(ShutdownStep step, void (*fn)());
// rvmode, EndSound, mouse_off, kbdReset: whichever are registered.
void run_shutdown_steps();

// Exit statuses besides 0 and the game's own `exit` value.
enum : int {
  EXIT_FAILED = 1,        // a fatal or run-time error
  EXIT_CANNOT_START = 2,  // no game, not found, not a program, corrupt, a bad setting
};

// Ends the process with `status` after flushing standard output. Tests and
// the fuzz target install `zot_exit_handler` to get control back instead.
[[noreturn]] void zot_exit(int status);
extern void (*zot_exit_handler)(int status);

// Fatal error: "Error: " and the code's message, then shut down (status 1).
[[noreturn]] void exer(int code);

// Run-time error; returns only while v_function is -1 (the mouse pointer is
// being drawn), otherwise shuts down with status 1.
void e(const char* message);
// Numbered run-time error: "error %d\n", then e("ZOT ERROR\n").
void e(int number);

// The numbered run-time errors.
enum : int {
  ERR_NO_MEMORY = 100,        // collision's mask cannot be had
  ERR_REGION_NUMBER = 108,
  ERR_FILE_NUMBER = 109,
  ERR_GRAPHIC_CODE = 110,
  ERR_FILE_NOT_LOADED = 111,
  ERR_NO_GRAPHIC = 121,
  ERR_MODE7_PROCESS = 137,    // out_region of a mode-7 process
  ERR_GRAPHIC_INFO = 138,     // graphic_info asked for an unknown value
  ERR_MODE7_CALLER = 139,     // collision called by a mode-7 process
};
// A run-time error that never returns: for faults of the interpreter itself.
[[noreturn]] void e_fatal(const char* message);

// Where the program is, for the English line on standard error: the
// interpreter sets `in_turn` while a process runs its code (`id` and `ip`
// then name the process and the instruction, written back at the points
// where an error can be raised), the dispatcher sets `in_builtin` while a
// built-in runs.
extern bool in_turn;
extern bool in_builtin;

// Every error also gets one English line on standard error; `what` is the
// English of a run-time error's message (core/error_texts.cpp), `file` the
// name of the file concerned, or null.
struct ErrorEnglish {
  const char* what;
  bool names_file;
};
ErrorEnglish english_error(const char* message);

// The number of the built-in being (or last) called; -1 while the mouse
// pointer is drawn (errors ignored), -2 for errors outside any built-in.
extern int v_function;
