// create.h - creating the run-time's own files (the trace files,
// screenshots, recorded frames) so that a link someone planted at one of
// their names never makes the run-time write where the link points.
//
// Depends on: the C library's open/fstat/lstat.
#pragma once

#include <cstdio>

// Opens `path` emptied for writing ("w+" when `read_too`, else "wb"),
// creating it when missing (mode 0666 less the umask). A symbolic link, a
// file with a second hard link or anything but a plain file at that name is
// left alone and the result is null.
FILE* create_own(const char* path, bool read_too);

// Creates `path` for writing ("wb") only when nothing at all has that name;
// null otherwise (errno EEXIST when the name is taken).
FILE* create_new(const char* path);

// Whether nothing, not even a dangling link, has the name `path`.
bool name_free(const char* path);
