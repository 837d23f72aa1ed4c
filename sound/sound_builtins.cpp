// sound_builtins.cpp - the sound built-ins.
//
// Depends on: core/errors.h, core/memory_image.h (pila, sp, setup,
// text_at), core/messages.h, files/lookup.h (open_file), sound/mixer.h.
#include "sound/sound_builtins.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/errors.h"
#include "core/file_io.h"
#include "core/memory_image.h"
#include "core/messages.h"
#include "files/lookup.h"
#include "input/replay.h"
#include "sound/mixer.h"

namespace {

constexpr int MIN_CHANGE_RATE = 16;

constexpr size_t HEAD_LEN = 12;  // enough to tell a WAV file from bare data

// The file's size, with its first bytes in `head` (`head_len` of them);
// -1 when it cannot be measured. The file is left at its start.
long measure(FILE* f, uint8_t (&head)[HEAD_LEN], size_t& head_len) {
  long size = file_length(f);
  if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) return -1;
  head_len = std::fread(head, 1, HEAD_LEN, f);
  if (std::fseek(f, 0, SEEK_SET) != 0) return -1;
  return size;
}

// The whole file of `size` bytes, in a buffer of at least one byte; null
// when it cannot be had or read.
std::unique_ptr<uint8_t, FreeDeleter> read_whole(FILE* f, long size) {
  if (size > INT_MAX) return nullptr;
  std::unique_ptr<uint8_t, FreeDeleter> data(static_cast<uint8_t*>(std::malloc(size_t(size) + 1)));
  if (!data || std::fread(data.get(), 1, size_t(size), f) != size_t(size)) return nullptr;
  return data;
}

}  // namespace

void load_pcm() {
  sp--;
  int32_t name = pila[sp], loop = pila[sp + 1];
  pila[sp] = 0;
  std::unique_ptr<FILE, FileCloser> f(open_file(game_name(name)));
  if (!f) return e(msg::pcm_not_loaded);
  uint8_t head[HEAD_LEN];
  size_t head_len = 0;
  long size = measure(f.get(), head, head_len);
  if (size < 0) return e(msg::pcm_not_loaded);
  // A file the mixer cannot take is refused before it is read.
  if (!sound_can_load(head, head_len, size_t(size))) {
    pila[sp] = -1;
    return;
  }
  auto data = read_whole(f.get(), size);
  f.reset();
  if (!data) return e(msg::pcm_not_loaded);
  pila[sp] = LoadSound(data.get(), size_t(size), loop);
}

void unload_pcm() { UnloadSound(pila[sp]); }

void _sound() {
  sp -= 2;
  int code = pila[sp], volume = pila[sp + 1], rate = pila[sp + 2];
  if (rate != 0) pila[sp] = replay_channel(PlaySound(code, volume, rate));
}

void stop_sound() { StopSound(pila[sp]); }

void change_sound() {
  sp -= 2;
  int channel = pila[sp], volume = std::max(pila[sp + 1], 0), rate = std::max(pila[sp + 2], MIN_CHANGE_RATE);
  ChangeSound(channel, volume, rate);
}

void set_volume() {
  for (int i = setuprec::first_volume; i <= setuprec::last_volume; i++)
    poke(glob::setup + i, std::clamp(mem[glob::setup + i], 0, setuprec::volume_max));
  pila[++sp] = 0;
}
