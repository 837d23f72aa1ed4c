// resource.cpp - reading a loader's share of a resource: its length, bytes
// at an offset, and its front in a buffer of the loader's own.
//
// Depends on: files/archive.h (take_member).
#include "files/resource.h"

#include <cstdlib>
#include <cstring>

#include "core/file_io.h"
#include "files/archive.h"

long resource_length(FILE* f) { return file_length(f); }

size_t read_at(FILE* f, long at, void* out, size_t n) {
  if (at < 0 || std::fseek(f, at, SEEK_SET) != 0) return 0;
  return std::fread(out, 1, n, f);
}

ReadFault read_front(FILE* f, size_t n, uint8_t** data) {
  *data = nullptr;
  size_t have = 0;
  if (char* member = take_member(f, &have)) {
    if (have < n) {
      std::free(member);
      return RF_SHORT;
    }
    // Cutting a large block gives its tail back to the system.
    void* cut = n < have ? std::realloc(member, n ? n : 1) : member;
    *data = static_cast<uint8_t*>(cut ? cut : member);
    return RF_OK;
  }
  auto* buf = static_cast<uint8_t*>(std::malloc(n ? n : 1));
  if (!buf) return RF_NO_MEMORY;
  if (read_at(f, 0, buf, n) != n) {
    std::free(buf);
    return RF_SHORT;
  }
  *data = buf;
  return RF_OK;
}
