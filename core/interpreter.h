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
