// save_load.h - the save and load built-ins: a run of cells of the memory
// image written to a file as little-endian int32 values without a header,
// and read back.
//
// Depends on: files/lookup.h (path pieces, open_file, full),
// core/memory_image.h (mem, pila, sp, text_at), core/errors.h (e).
#pragma once

#include <cstdio>

#include "files/lookup.h"

// The file a save replaces is only touched once the new one is complete:
// the cells go to `save_tmp` (the final path + ".tmp"), which takes the
// final path's place when it has been written, flushed and closed.
constexpr int SAVE_TMP_LEN = FULL_LEN + 4;
extern char save_tmp[SAVE_TMP_LEN];

// Decides where a save of `name` goes (the directory named after its
// extension, else the working directory; "\" becomes "/" in place),
// printing "Looking for save file: %s\n" for each candidate. The final path
// is left in `full`; the result is the temporary file, open for writing
// ("wb"), or null (and `full` empty) when none can be created.
FILE* open_save_file(char* name);

// Finishes a save opened by open_save_file: flushes and closes f and, when
// `written` and all of that succeeded, moves the temporary file over the
// final path. Otherwise the temporary file is removed, the old file stays
// as it was and the result is false.
bool close_save_file(FILE* f, bool written);

// save(name, first, count): the file-name argument, or 0 when the file
// could not be written.
void save();
// load(name, first): the file-name argument.
void load();
