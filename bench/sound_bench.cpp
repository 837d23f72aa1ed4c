// sound_bench.cpp - the rate effect on one mixer buffer (1024 stereo frames
// of 16 bits, 4096 bytes) at rates 256 (the sound's own speed), 300 (an
// uneven step) and 1024 (four times), next to a plain memcpy of the same
// buffer, the least any effect that writes the buffer must cost.
//
// Depends on: sound/mixer.h (freqEffect, the slot and channel tables),
// Google Benchmark. No audio device is opened: the effect is called as the
// mixer's audio thread would call it, on a chunk built here.
//
// The time per iteration is the time per buffer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "sound/mixer.h"

namespace {

constexpr int BUFFER_BYTES = MIX_BUFFER * 4;
constexpr int SLOT = 0, CH = 0;
constexpr int CHUNK_VALUES = 44100 * 2 * 10;  // ten seconds

struct Fixture {
  std::vector<int16_t> data;
  Mix_Chunk chunk{};
  std::vector<uint8_t> out = std::vector<uint8_t>(BUFFER_BYTES);
  Fixture() {
    for (int i = 0; i < CHUNK_VALUES; i++) data.push_back(int16_t(i * 31));
    chunk.abuf = reinterpret_cast<Uint8*>(data.data());
    chunk.alen = Uint32(data.size() * 2);
    chunk.volume = 128;
    sonido[SLOT] = {1, &chunk, 1};  // looping, so it never ends
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_FreqEffect(benchmark::State& state) {
  Fixture& f = fixture();
  channels[CH].rate = int(state.range(0));
  channels[CH].sound = SLOT;
  channels[CH].position = 0;
  for (auto _ : state) {
    freqEffect(CH, f.out.data(), BUFFER_BYTES, nullptr);
    benchmark::DoNotOptimize(f.out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * BUFFER_BYTES);
}
BENCHMARK(BM_FreqEffect)->Arg(256)->Arg(300)->Arg(1024);

// The same source walk as the effect at 256, without the effect: the data
// moves on by one buffer each time.
void BM_FreqEffectMemcpyPeer(benchmark::State& state) {
  Fixture& f = fixture();
  size_t position = 0;
  const auto* src = reinterpret_cast<const uint8_t*>(f.data.data());
  for (auto _ : state) {
    std::memcpy(f.out.data(), src + position, BUFFER_BYTES);
    position = (position + BUFFER_BYTES) % (f.data.size() * 2 - BUFFER_BYTES);
    benchmark::DoNotOptimize(f.out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * BUFFER_BYTES);
}
BENCHMARK(BM_FreqEffectMemcpyPeer);

}  // namespace
