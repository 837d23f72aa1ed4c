// interpreter.h - runs the code of one process for one turn.
//
// Depends on: memory image, process tree, built-in dispatcher, scheduler
// (it reports the blocks it creates), plug-in function table.
#pragma once

#include <cstdint>

// Runs the turn of `ide`: from its resume_ip to its FRAME or its end.
void run_turn();

// Forgets every decoded instruction (a new image was loaded).
void interp_reset();

// Instructions executed so far, counted only in builds for fuzzing, where
// `interp_budget` (when not 0) ends a turn that runs longer.
extern uint64_t interp_budget;

// Watching a turn from outside (core/debugger.h, core/profiler.h). When
// either is set at the start of a turn, that turn runs every instruction
// through a slower entry; otherwise nothing in the loop looks at them.
// The hook is called before each instruction with its cell and process.
extern void (*interp_instruction_hook)(int at, int pid);
// Count the opcodes each process runs and tell profile_segment() (set by
// the profiler).
extern bool interp_counting;
// Decode no fused forms, so that every opcode is an instruction of its own
// (the debugger steps and stops at each one). Set before the first turn.
extern bool interp_plain;
