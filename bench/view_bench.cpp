// view_bench.cpp - the dump's copy through the view against a plain memcpy
// of the same output bytes: a 320 x 200 screen with aspect correction at
// scale 3 (960 x 720, 8-bit and smooth 32-bit) and full screen on a
// 1920 x 1080 surface (scale 5, and 4 with aspect; 32-bit with black
// borders). The goal is at most twice the memcpy.
//
// Depends on: the view (graphics/view.h), Google Benchmark.
//
// Both copies run in every iteration, so their ratio comes from one stretch
// of time on one machine state.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/view.h"

namespace {

using Clock = std::chrono::steady_clock;

double ns_since(Clock::time_point t) { return std::chrono::duration<double, std::nano>(Clock::now() - t).count(); }

struct Case {
  int scale;
  bool aspect, smooth;
  int surf_w, surf_h, bytes_per_pixel;
};

void run(benchmark::State& state, const Case& c) {
  std::vector<uint8_t> frame(320 * 200);
  for (size_t i = 0; i < frame.size(); i++) frame[i] = uint8_t(i * 31 / 7);
  std::vector<uint32_t> table(256);
  for (int i = 0; i < 256; i++) table[size_t(i)] = uint32_t(i) * 0x010203u;
  view_set(320, 200, c.scale, c.aspect, c.smooth, c.surf_w, c.surf_h);
  const size_t bytes = size_t(c.surf_w) * size_t(c.surf_h) * size_t(c.bytes_per_pixel);
  std::vector<uint8_t> out(bytes), src(bytes, 7), plain(bytes);
  double view_ns = 0, copy_ns = 0;
  for (auto _ : state) {
    auto t = Clock::now();
    if (c.bytes_per_pixel == 1)
      view_copy8(frame.data(), out.data(), c.surf_w);
    else
      view_copy32(frame.data(), reinterpret_cast<uint32_t*>(out.data()), c.surf_w, table.data(), 0);
    benchmark::DoNotOptimize(out.data());
    view_ns += ns_since(t);
    t = Clock::now();
    std::memcpy(plain.data(), src.data(), bytes);
    benchmark::DoNotOptimize(plain.data());
    copy_ns += ns_since(t);
  }
  state.counters["view_us"] = view_ns / 1000 / double(state.iterations());
  state.counters["memcpy_us"] = copy_ns / 1000 / double(state.iterations());
  state.counters["ratio"] = view_ns / copy_ns;
}

void BM_ViewAspectScale3(benchmark::State& s) { run(s, {3, true, false, 960, 720, 1}); }
void BM_ViewAspectScale3Smooth(benchmark::State& s) { run(s, {3, true, true, 960, 720, 4}); }
void BM_ViewFullScreen1080(benchmark::State& s) { run(s, {5, false, false, 1920, 1080, 4}); }
void BM_ViewFullScreen1080Aspect(benchmark::State& s) { run(s, {4, true, false, 1920, 1080, 4}); }

BENCHMARK(BM_ViewAspectScale3);
BENCHMARK(BM_ViewAspectScale3Smooth);
BENCHMARK(BM_ViewFullScreen1080);
BENCHMARK(BM_ViewFullScreen1080Aspect);

}  // namespace
