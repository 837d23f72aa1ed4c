// errors.cpp - fatal and run-time errors and the shut-down sequence that
// every way out of the program shares.
//
// Depends on: builtin names (the label of a run-time error).
#include "core/errors.h"

#include <cstdio>
#include <cstdlib>

#include "core/builtin_names.h"
#include "core/messages.h"

int v_function = -2;
void (*zot_exit_handler)(int status) = nullptr;

static void (*shutdown_steps[SD_COUNT])() = {};

void set_shutdown_step(ShutdownStep step, void (*fn)()) { shutdown_steps[step] = fn; }

void run_shutdown_steps() {
  for (auto* step : shutdown_steps)
    if (step) step();
}

void zot_exit(int status) {
  std::fflush(stdout);
  if (zot_exit_handler) zot_exit_handler(status);
  std::exit(status);
}

void exer(int code) {
  if (code != 0) {
    const char* text = (code > 0 && code < int(std::size(msg::fatal))) ? msg::fatal[code] : msg::fatal_other;
    std::printf("Error: %s", text);
  }
  run_shutdown_steps();
  zot_exit(0);
}

// The label of a built-in number; a number without a built-in is shown as
// itself, so the report still says what the program called.
static const char* builtin_label(int n) {
  static char number[16];
  if (n >= 0 && n < BUILTIN_COUNT) return fname_table[n].data();
  std::snprintf(number, sizeof number, "%d", n);
  return number;
}

void e_fatal(const char* message) {
  if (v_function >= 0)
    std::printf("ZOT Execution error: %s (%s)", message, builtin_label(v_function));
  else
    std::printf("ZOT Execution error: %s", message);
  run_shutdown_steps();
  zot_exit(0);
}

void e(const char* message) {
  if (v_function == -1) return;
  e_fatal(message);
}

void e(int number) {
  std::printf("error %d\n", number);
  e(msg::zot_error);
}
