// signals.h - ending the run from outside: SIGINT, SIGTERM, SIGHUP and
// SIGQUIT ask for the normal end (shut-down steps, standard output flushed,
// exit status 128 + the signal's number), and a turn that never reaches
// FRAME still sees that request, or a closed window.
//
// Depends on: SDL 1.2 (the clock), core/startup.h (finalizacion),
// core/scheduler.h (frames_done), input/keyboard.h (alt_x, the window's
// quit event).
//
// The frame loop takes a pending request at the end of its frame. The
// interpreter counts backward jumps and calls and every END_CHECK_EVERY of
// them calls end_check, which ends the run at once when a request is
// pending and the frame has already lasted STUCK_MS: a game looping
// without FRAME ends within a second, a game that reaches its frame end
// ends there, its last frame complete.
#pragma once

#include <csignal>
#include <cstdint>

// The signal that asked for the end; 0 while none has.
extern volatile std::sig_atomic_t end_signal;

// Installs the handlers (after SDL has started, so they replace SDL's own).
// Each handler is one-shot: a second signal of the same kind ends the
// process at once, without the shut-down, should the shut-down itself hang.
void install_end_signals();

// The exit status of a normal end: 128 + the signal that asked for it,
// otherwise `status`.
int end_status(int status);

// Backward jumps and calls between two calls of end_check.
inline constexpr int END_CHECK_EVERY = 4096;
// How long a frame runs before a pending end cuts it short, in ms.
inline constexpr uint32_t STUCK_MS = 250;
// How often a frame that runs on looks for a closed window, in ms.
inline constexpr uint32_t WINDOW_POLL_MS = 20;

// Ends the run through the normal shut-down when the frame has run on for
// STUCK_MS and a signal, alt_x or a closed window asks for the end.
void end_check();

// Forgets the request and the frame watched (a new image is loaded).
void signals_reset();
