// startup.h - the run-time's entry: finding and loading the program image,
// starting every subsystem in order, running frames, shutting down.
//
// Depends on: every subsystem.
#pragma once

extern int datastartpos;  // byte offset of the appended data archive; 0: none
extern char exebin[255];  // the executable's path when it carries an archive

int zot_main(int argc, char** argv);
void interprete();
void inicializacion();
void finalizacion();

// Checks the header of the image in `mem`; on a fault returns its
// description, otherwise null.
const char* header_fault();
