// errors.cpp - fatal and run-time errors and the shut-down sequence that
// every way out of the program shares.
//
// Depends on: builtin names (the label of a run-time error), the file
// lookup (the file an error names), the console (the English line).
#include "core/errors.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/builtin_names.h"
#include "core/console.h"
#include "core/debugger.h"
#include "core/cp850.h"
#include "core/memory_image.h"
#include "core/messages.h"
#include "files/lookup.h"
#include "input/replay.h"

int v_function = -2;
bool in_turn = false;
bool in_builtin = false;
void (*zot_exit_handler)(int status) = nullptr;

static void (*shutdown_steps[SD_COUNT])() = {};
static int error_number = 0;  // of e(number), for the English line

void set_shutdown_step(ShutdownStep step, void (*fn)()) { shutdown_steps[step] = fn; }

void run_shutdown_steps() {
  for (auto* step : shutdown_steps)
    if (step) step();
}

void zot_exit(int status) {
  std::fflush(stdout);
  replay_end(status);
  if (zot_exit_handler) zot_exit_handler(status);
  std::exit(status);
}

// The label of a built-in number; a number without a built-in is shown as
// itself, so the report still says what the program called.
static const char* builtin_label(int n) {
  static char number[16];
  if (n >= 0 && n < BUILTIN_COUNT) return fname_table[n].data();
  std::snprintf(number, sizeof number, "%d", n);
  return number;
}

// ---- the English line ------------------------------------------------------------

// " (process P of type T, instruction I, built-in NAME)" during a turn.
static std::string turn_place() {
  if (!in_turn) {
    if (in_builtin && v_function >= 0) return std::string(" (built-in ") + builtin_label(v_function) + ")";
    return "";
  }
  int type = id > 0 && id + loc::process_type < MEM_CELLS ? mem[id + loc::process_type] : 0;
  // A built-in's instruction is the BUILTIN before its operand; the
  // dispatcher has read the operand.
  int at = in_builtin ? ip - 2 : ip;
  std::string s = " (process " + std::to_string(id) + " of type " + std::to_string(type) + ", instruction " +
                  std::to_string(at);
  if (in_builtin && v_function >= 0) s += std::string(", built-in ") + builtin_label(v_function);
  return s + ")";
}

static void report(const std::string& what) { error_line("%s%s", what.c_str(), turn_place().c_str()); }

static const char* fatal_english(int code) {
  switch (code) {
    case 1: return "out of memory";
    case 2: return "too many processes";
    case 3: return "stack overflow";
    case 4: return "a plug-in the game imports cannot be loaded";
    case 5: return "the system font file is missing";
    case 6: return "the system graphic file is missing";
    default: return "internal error";
  }
}

static const char* numbered_english(int number) {
  switch (number) {
    case ERR_NO_MEMORY: return "no memory for the collision mask";
    case ERR_REGION_NUMBER: return "region number out of range";
    case ERR_FILE_NUMBER: return "file number out of range";
    case ERR_GRAPHIC_CODE: return "graphic code out of range";
    case ERR_FILE_NOT_LOADED: return "the file was not loaded";
    case ERR_NO_GRAPHIC: return "the graphic does not exist";
    case ERR_MODE7_PROCESS: return "out_region of a process in a mode-7 plane";
    case ERR_GRAPHIC_INFO: return "graphic_info asked for an unknown value";
    case ERR_MODE7_CALLER: return "collision called by a process in a mode-7 plane";
    default: return "run-time error";
  }
}

static void report_runtime(const char* message) {
  std::string what;
  int number = error_number;
  error_number = 0;
  if (number != 0) {
    what = "error " + std::to_string(number) + ": " + numbered_english(number);
  } else {
    ErrorEnglish en = english_error(message);
    what = en.what ? en.what : cp850_to_utf8(message);
    if (en.names_file) what += std::string(": '") + cp850_to_utf8(lookup_name) + "'";
  }
  report(what);
}

// ---- the ways out ------------------------------------------------------------------

void exer(int code) {
  if (code != 0) {
    const char* text = (code > 0 && code < int(std::size(msg::fatal))) ? msg::fatal[code] : msg::fatal_other;
    std::printf(msg::fatal_line, text);
    report(fatal_english(code));
    if (debug_active) debugger_error();
  }
  run_shutdown_steps();
  zot_exit(EXIT_FAILED);
}

void e_fatal(const char* message) {
  if (v_function >= 0)
    std::printf(msg::runtime_line, message, builtin_label(v_function));
  else
    std::printf(msg::runtime_line_bare, message);
  report_runtime(message);
  if (debug_active) debugger_error();
  run_shutdown_steps();
  zot_exit(EXIT_FAILED);
}

void e(const char* message) {
  if (v_function == -1) return;
  e_fatal(message);
}

void e(int number) {
  std::printf(msg::error_number_line, number);
  if (v_function == -1) return;
  error_number = number;
  e(msg::zot_error);
}
