// scheduler.h - the frame cycle: frame start, the turns in order of
// priority, frame end; frame pacing and the screensaver bookkeeping.
//
// Depends on: memory image, process tree, interpreter, input, video.
#pragma once

#include <cstdint>

// Pacing state, in hundredths of a second.
extern double ireloj, freloj;
extern int max_saltos, volcados_saltados, saltar_volcado, ultimo_reloj;
extern float ffps;
extern int old_restore_type, old_dump_type;

// Screensaver state.
extern int ss_status, ss_time, ss_time_counter, ss_exit;
extern int key_check, last_key_check, mou_check, last_mou_check, joy_check, last_joy_check;

// The idle test's sums of the mouse cells x, y and the three buttons, and
// of the joystick cells 0, 1, 4, 5, 6, 7, wrapping around.
int mouse_sum();
int joy_sum();

// Hooks a plug-in may install (imported at the first frame end); null when
// none is installed.
extern void (*post_process)();
extern void (*post_process_buffer)();
extern void (*buffer_to_video)();
extern void (*background_to_buffer)();
extern void (*ss_init)();
extern void (*ss_frame)();
extern void (*ss_end)();

// Frames completed; with `max_frames` > 0 the run ends after that many.
extern uint64_t frames_done;
extern uint64_t max_frames;
// Settings of automated runs: frames start without waiting when 1.
extern int unpaced;
// 1: wait for a frame by sleeping most of the time, then spinning;
// 0: spin on the clock for the whole wait.
extern int pacing_sleep;

// Milliseconds since start-up: SDL's clock, or a test's; while a session is
// recorded or replayed, the recording's clock (input/replay.h).
extern uint32_t (*ticks_source)();
// The clock in hundredths of a second.
int get_reloj();
void mainloop();
void exec_process();
void frame_start();
void frame_end();
// Waits until the clock reaches `due` (hundredths of a second).
void pace_wait(int due);

// Set-up after the first two processes exist (or after a new image).
void sched_init();
// A block whose status, priority or `executed` cell may have changed.
void sched_touch(int p);
// Anything may have changed (a plug-in ran): reorder before the next pick.
void sched_touch_all();

// Back to the state before the first frame.
void scheduler_reset();

// Built-in 42.
void set_fps();
