// save_load.h - the save and load built-ins: a run of cells of the memory
// image written to a file as little-endian int32 values without a header,
// and read back.
//
// Depends on: files/lookup.h (path pieces, open_file, full),
// core/memory_image.h (mem, pila, sp, text_at), core/errors.h (e).
#pragma once

#include <cstdio>

#include "files/lookup.h"

#include <climits>

// The file a save replaces is only touched once the new one is complete:
// the cells go to a temporary file `save_tmp`, created afresh beside
// `save_target`, which takes its place when it has been written and is on
// the disk. `save_target` is the save's path, or where the save's symbolic
// link leads: the player's link stays a link and its target gets the cells.
constexpr int SAVE_PATH_LEN = PATH_MAX;
extern char save_target[SAVE_PATH_LEN];
extern char save_tmp[SAVE_PATH_LEN];

// Decides where a save of `name` goes (the directory named after its
// extension, else the working directory; "\" becomes "/" in place),
// printing "Looking for save file: %s\n" for each candidate. A candidate is
// taken where the player could write it: not a file they may not write,
// not a directory, not in the directory "." or "..". The final path is left
// in `full`; the result is the temporary file, open for writing ("wb"),
// with the mode the saved file keeps (an old file's own, else 0666 less the
// umask), or null (and `full` empty) when no candidate can be written.
FILE* open_save_file(char* name);

// Finishes a save opened by open_save_file: flushes, syncs and closes f
// and, when `written` and all of that succeeded, moves the temporary file
// over `save_target` and syncs its directory. Otherwise the temporary file
// is removed, the old file stays as it was and the result is false.
bool close_save_file(FILE* f, bool written);

// save(name, first, count): the file-name argument, or 0 when the file
// could not be written.
void save();
// load(name, first): the file-name argument.
void load();
