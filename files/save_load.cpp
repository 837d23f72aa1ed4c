// save_load.cpp - the save and load built-ins and the choice of where a
// save file is created.
//
// Depends on: files/lookup.h, core/memory_image.h, core/errors.h,
// core/messages.h.
//
// A save is the player's progress: a full disk, a missing directory or a
// write that stops half-way must leave the previous save as it was. So the
// cells are written beside it under a temporary name and only renamed over
// it once every byte is on disk.
#include "files/save_load.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/console.h"
#include "core/errors.h"
#include "core/memory_image.h"
#include "core/messages.h"

char save_tmp[SAVE_TMP_LEN];

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The bytes of the largest block a game can save or load.
unsigned char bloque[size_t(MEM_CELLS) * 4];

// Tries one candidate: the final path in `full`, its temporary beside it.
FILE* try_candidate(std::span<const std::string_view> pieces) {
  if (!join_path(full, pieces)) return nullptr;
  trace("Looking for save file: %s\n", full);
  if (full[0] == 0) return nullptr;
  std::snprintf(save_tmp, sizeof save_tmp, "%s.tmp", full);
  return std::fopen(save_tmp, "wb");
}

void put_le32(unsigned char* b, int32_t v) {
  uint32_t u = uint32_t(v);
  b[0] = uint8_t(u);
  b[1] = uint8_t(u >> 8);
  b[2] = uint8_t(u >> 16);
  b[3] = uint8_t(u >> 24);
}

int32_t get_le32(const unsigned char* b) {
  return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

// Bytes in the stream, or -1 when it cannot tell; the stream is left at
// its start.
long stream_length(FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  long len = std::ftell(f);
  if (std::fseek(f, 0, SEEK_SET) != 0) return -1;
  return len;
}

}  // namespace

FILE* open_save_file(char* name) {
  to_slashes(name);
  PathParts p = split_path(name);
  std::string_view e = p.ext.empty() ? p.ext : p.ext.substr(1);
  std::string_view sep = e.empty() ? "" : "/";
  if (FILE* f = try_candidate(std::array{e, sep, p.fname, p.ext})) return f;
  if (FILE* f = try_candidate(std::array{p.fname, p.ext})) return f;
  full[0] = 0;
  return nullptr;
}

bool close_save_file(FILE* f, bool written) {
  bool ok = written && std::fflush(f) == 0 && !std::ferror(f);
  // Without this the rename may reach the disk before the data does, and a
  // crash would leave an empty file where the old save was.
  if (ok && fsync(fileno(f)) != 0 && errno != EINVAL) ok = false;
  ok = std::fclose(f) == 0 && ok;
  ok = ok && std::rename(save_tmp, full) == 0;
  if (!ok) {
    std::remove(save_tmp);
    full[0] = 0;
  }
  return ok;
}

void save() {
  sp -= 2;
  int32_t name_arg = pila[sp];
  int64_t first = pila[sp + 1], count = pila[sp + 2];
  pila[sp] = 0;
  if (first < HEADER_CELLS || count < 0 || first + count > MEM_CELLS) {
    e(msg::save_outside);
    return;
  }
  FILE* f = open_save_file(game_name(name_arg));
  if (f == nullptr) return;
  size_t bytes = size_t(count) * 4;
  for (int64_t i = 0; i < count; i++) put_le32(bloque + 4 * i, mem[first + i]);
  bool written = std::fwrite(bloque, 1, bytes, f) == bytes;
  if (close_save_file(f, written)) pila[sp] = name_arg;
}

void load() {
  sp -= 1;
  int32_t name_arg = pila[sp];
  int64_t first = pila[sp + 1];
  pila[sp] = 0;
  if (first < HEADER_CELLS) {
    e(msg::load_outside);
    return;
  }
  File f{open_file(game_name(name_arg))};
  if (!f) {
    e(msg::load_no_open);
    return;
  }
  long len = stream_length(f.get());
  if (len < 0) {
    e(msg::load_no_read);
    return;
  }
  int64_t n = len / 4;
  if (first + n > MEM_CELLS) {
    e(msg::load_outside);
    return;
  }
  size_t got = std::fread(bloque, 1, size_t(n) * 4, f.get()) / 4;
  for (size_t i = 0; i < got; i++) mem[first + int64_t(i)] = get_le32(bloque + 4 * i);
  mem_written(int(first), int(got));
  if (int64_t(got) < n) {
    e(msg::load_no_read);
    return;
  }
  pila[sp] = name_arg;
}
