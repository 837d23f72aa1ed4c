// resource.h - reading what a loader needs of a resource the lookup opened
// (a disk file or an archive member): its length, a few bytes at a known
// place (a header, an entry header), and the front of the resource that its
// format uses, in a buffer the loader keeps. Loaders check a header before
// they allocate anything for the rest, so a file's size alone never costs
// memory.
//
// Depends on: files/archive.h (an archive member's buffer is handed over
// instead of copied).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The length of the open resource in bytes, or -1 when it cannot be told.
long resource_length(FILE* f);

// Reads up to n bytes from offset `at` into out; the number of bytes read
// (fewer when the resource ends first, 0 when it cannot be read there).
size_t read_at(FILE* f, long at, void* out, size_t n);

enum ReadFault { RF_OK, RF_NO_MEMORY, RF_SHORT };

// The first n bytes of the resource (n no more than its length) in a fresh
// malloc'd buffer of at least one byte, *data; null and the fault when the
// buffer cannot be had or the bytes are not all there. An archive member's
// own buffer is handed over (cut to n bytes) rather than copied, and its
// stream reads nothing afterwards. The caller still closes f.
ReadFault read_front(FILE* f, size_t n, uint8_t** data);
