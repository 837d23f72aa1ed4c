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
#include "core/memory_image.h"
#include "core/messages.h"
#include "files/lookup.h"
#include "sound/mixer.h"

namespace {

constexpr int MIN_CHANGE_RATE = 16;

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
struct Freer {
  void operator()(uint8_t* p) const { std::free(p); }
};

// The whole file, in a buffer of at least one byte; null when it cannot be
// had or read.
std::unique_ptr<uint8_t, Freer> read_whole(FILE* f, size_t& len) {
  if (std::fseek(f, 0, SEEK_END) != 0) return nullptr;
  long size = std::ftell(f);
  if (size < 0 || size > INT_MAX || std::fseek(f, 0, SEEK_SET) != 0) return nullptr;
  std::unique_ptr<uint8_t, Freer> data(static_cast<uint8_t*>(std::malloc(size_t(size) + 1)));
  if (!data || std::fread(data.get(), 1, size_t(size), f) != size_t(size)) return nullptr;
  len = size_t(size);
  return data;
}

}  // namespace

void load_pcm() {
  sp--;
  int32_t name = pila[sp], loop = pila[sp + 1];
  pila[sp] = 0;
  std::unique_ptr<FILE, FileCloser> f(open_file(game_name(name)));
  if (!f) return e(msg::pcm_not_loaded);
  size_t len = 0;
  auto data = read_whole(f.get(), len);
  f.reset();
  if (!data) return e(msg::pcm_not_loaded);
  pila[sp] = LoadSound(data.get(), len, loop);
}

void unload_pcm() { UnloadSound(pila[sp]); }

void _sound() {
  sp -= 2;
  int code = pila[sp], volume = pila[sp + 1], rate = pila[sp + 2];
  if (rate != 0) pila[sp] = PlaySound(code, volume, rate);
}

void stop_sound() { StopSound(pila[sp]); }

void change_sound() {
  sp -= 2;
  int channel = pila[sp], volume = std::max(pila[sp + 1], 0), rate = std::max(pila[sp + 2], MIN_CHANGE_RATE);
  ChangeSound(channel, volume, rate);
}

void set_volume() {
  for (int i = 5; i < 8; i++) poke(glob::setup + i, std::clamp(mem[glob::setup + i], 0, 15));
  pila[++sp] = 0;
}
