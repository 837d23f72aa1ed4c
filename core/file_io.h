// file_io.h - the small pieces every reader and writer of files shares:
// owning a stdio stream or a malloc'd buffer so every way out releases it,
// a stream's length, and a whole stream read into memory.
//
// Depends on: nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// The stream's length in bytes, or -1 when it cannot be told; the stream is
// left at its end.
inline long file_length(FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  return std::ftell(f);
}

enum class StreamRead { ok, read_error, too_large };

// Appends what is left of the stream to `bytes`, in chunks, stopping with
// too_large once more than `limit` bytes are held.
inline StreamRead read_stream(FILE* f, std::vector<uint8_t>& bytes, size_t limit = SIZE_MAX) {
  uint8_t chunk[1 << 16];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + n);
    if (bytes.size() > limit) return StreamRead::too_large;
  }
  return std::ferror(f) ? StreamRead::read_error : StreamRead::ok;
}
