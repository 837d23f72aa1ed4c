// startup.h - the run-time's entry: finding and loading the program image,
// starting every subsystem in order, running frames, shutting down.
//
// Depends on: every subsystem.
#pragma once

#include <cstddef>

#include "files/lookup.h"  // datastartpos, exebin: where the appended archive is

int zot_main(int argc, char** argv);
void interprete();
void inicializacion();
void finalizacion();

// Takes a program file's bytes (prefix included) into `mem`: copies the
// cells, removes the kind flag and refuses an image the run-time cannot run
// (the refusal ends the program).
void load_program_bytes(const unsigned char* bytes, size_t n);

// Returns every run-time global to its state before a program was loaded,
// so one process can run several images (tests, fuzzing).
void zot_reset();

// Checks the header of the image in `mem`; on a fault returns its
// description, otherwise null.
const char* header_fault();
