// fuzz_wav.cpp - a fuzzed sound file through the WAV/PCM conversion and
// into the mixer: pcm2wav on memory streams (bare data must come out as
// its 44-byte header and the data, a WAV file untouched), then LoadSound
// as load_pcm calls it, and a few buffers of the rate effect over the
// chunk the mixer made of it.
//
// Depends on: sound/pcm.h, sound/mixer.h; SDL's dummy audio driver.
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sound/mixer.h"
#include "sound/pcm.h"

namespace {

constexpr int BUFFER_BYTES = MIX_BUFFER * 4;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

bool looks_wav(const uint8_t* data, size_t size) {
  return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WAVE", 4) == 0;
}

void convert(const uint8_t* data, size_t size) {
  std::vector<uint8_t> in(data, data + size), out(size + LOAD_PAD, 0xEE);
  FILE* fin = fmemopen(in.data(), in.size(), "rb");
  FILE* fout = fmemopen(out.data(), out.size(), "wb");
  check(fin && fout);
  PcmStatus status = pcm2wav(fin, size, fout, out.size());
  std::fclose(fin);
  std::fclose(fout);
  if (looks_wav(data, size)) {
    check(status == PCM_IS_WAV);
    return;
  }
  check(status == PCM_CONVERTED);
  check(std::memcmp(out.data(), "RIFF", 4) == 0 && std::memcmp(out.data() + 8, "WAVEfmt ", 8) == 0);
  check(std::memcmp(out.data() + 36, "data", 4) == 0);
  check(out[40] == uint8_t(size) && out[41] == uint8_t(size >> 8));
  check(size == 0 || std::memcmp(out.data() + WAV_HEADER_LEN, data, size) == 0);
}

void play(int code, int rate) {
  ChannelRecord& r = channels[0];
  r.rate = rate;
  r.position = 0;
  r.sound = code;
  r.ended = false;
  static std::vector<uint8_t> buffer(BUFFER_BYTES);
  for (int i = 0; i < 4; i++) freqEffect(0, buffer.data(), BUFFER_BYTES - i, nullptr);
  const Mix_Chunk* chunk = sonido[code].chunk;
  check(r.position.load() >= 0 && uint32_t(r.position.load()) <= chunk->alen / 2 + 4 * 4096);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  SDL_Init(SDL_INIT_AUDIO);
  InitSound();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  convert(data, size);
  int loop = size ? data[0] & 1 : 0;
  int code = LoadSound(data, size, loop);
  if (code < 0) return 0;
  const Mix_Chunk* chunk = sonido[code].chunk;
  check(chunk && chunk->abuf && chunk->alen < uint32_t(INT32_MAX));
  int rate = size >= 3 ? int(int16_t(data[1] | data[2] << 8)) : 256;
  play(code, rate);
  UnloadSound(code);
  return 0;
}
