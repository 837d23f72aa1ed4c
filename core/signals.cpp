// signals.cpp - the end requested by a signal, and the check that lets a
// turn without FRAME see it.
#include "core/signals.h"

#include <SDL.h>

#include <cstdint>

#include "core/errors.h"
#include "core/scheduler.h"
#include "core/startup.h"
#include "input/keyboard.h"

volatile std::sig_atomic_t end_signal = 0;

namespace {

constexpr int end_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The frame end_check last saw and when it first saw it.
constexpr uint64_t NO_FRAME = UINT64_MAX;
uint64_t watched_frame = NO_FRAME;
uint32_t watched_since = 0, last_poll = 0;

extern "C" void on_end_signal(int sig) {
  if (end_signal == 0) end_signal = sig;
}

}  // namespace

void install_end_signals() {
  struct sigaction action {};
  action.sa_handler = on_end_signal;
  // SA_RESTART: no system call elsewhere fails with EINTR because of us.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int s : end_signals) sigaddset(&action.sa_mask, s);
  for (int s : end_signals) sigaction(s, &action, nullptr);
}

int end_status(int status) { return end_signal != 0 ? 128 + end_signal : status; }

void end_check() {
  uint32_t now = SDL_GetTicks();
  if (frames_done != watched_frame) {
    watched_frame = frames_done;
    watched_since = last_poll = now;
    return;
  }
  if (now - watched_since < STUCK_MS) return;
  bool pending = end_signal != 0 || alt_x != 0;
  if (!pending && now - last_poll >= WINDOW_POLL_MS) {
    last_poll = now;
    pending = quit_waiting();
  }
  if (!pending) return;
  finalizacion();
  zot_exit(end_status(0));
}

void signals_reset() {
  end_signal = 0;
  watched_frame = NO_FRAME;
  watched_since = last_poll = 0;
}
