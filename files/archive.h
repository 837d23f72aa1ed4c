// archive.h - the packed data archive: resource files read from a ZIP file,
// either appended to the run-time executable or "data.zot" in the working
// directory, one member at a time into memory.
//
// Depends on: minizip and zlib; files/lookup.h (path splitting, where the
// appended archive starts).
#pragma once

#include <unzip.h>

#include <cstddef>
#include <cstdio>

// The archive while a lookup has it open (opened and closed again within
// every lookup), otherwise null.
extern unzFile zip;
// The last member read (malloc'ed), or null. Until a stream is made over
// it the archive frees it when the next member is read; a stream frees it
// when it is closed, and a loader that takes it over, when it is done.
extern char* zipptr;
// The trace stream "zipout.txt": opened at the first lookup, never closed;
// null while a link or anything but a plain file of its own has the name.
extern FILE* rum;

// Members whose uncompressed size is above this are refused: a header that
// lies, or a zip bomb, must not make the run-time allocate gigabytes.
inline constexpr unsigned long ZIP_MEMBER_MAX = 256ul << 20;

// Looks `name` up in the archive, first as its base name, then under the
// directory named after its extension. Backslashes in `name` become slashes
// (in place). Returns a read-only stream over `zipptr`, or null; the stream
// owns the member's bytes, stays good whatever is looked up later, and
// frees them when it is closed.
FILE* memz_open_file(char* name);

// Hands the bytes behind `f` over to the caller (malloc'ed, *len of them)
// when f is the newest stream memz_open_file made and is still open; the
// stream reads nothing afterwards and must still be closed. Null for any
// other stream.
char* take_member(FILE* f, size_t* len);

// Reads the member `path` (letter case ignored) into `zipptr`. Returns its
// length, or 0 when the archive or the member is missing, empty, too large
// or unreadable.
int zotz_open_file(const char* path);

// Makes the executable that carries the archive (`exebin`) be read from
// `bytes` instead of from the disk, for harnesses that have no file to
// offer; null restores the disk. The bytes must outlive the lookups.
void archive_in_memory(const unsigned char* bytes, size_t n);
