// mode7_bench.cpp - the mode-7 floor: one 320 x 200 and one 640 x 480
// window of floor rows from a camera turning a little every frame, in ns per
// pixel drawn. Each pixel costs two shifts, two bound tests, one map read
// and two additions.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/memory_image.h"
#include "graphics/screen.h"
#include "math/sincos.h"
#include "render/mode7.h"

namespace {

void BM_Mode7Floor(benchmark::State& state) {
  const int W = int(state.range(0)), H = int(state.range(1));
  static std::vector<uint8_t> map, tile;
  constexpr int MW = 1024, MH = 1024;
  map.resize(size_t(MW) * MH);
  for (int y = 0; y < MH; y++)
    for (int x = 0; x < MW; x++) map[size_t(y) * MW + x] = uint8_t(1 + ((x >> 3) * 7 + (y >> 3) * 3) % 200);
  tile.assign(64 * 64, 9);
  mem_alloc();
  vga_an = W;
  vga_al = H;
  alloc_screen_buffers();
  init_sin_cos();
  im7[0] = Mode7State{1, 0, 0, 0, W, H, map.data(), MW, MH, tile.data(), 64, 64, {}, {}};
  int32_t* rec = m7_record(0);
  rec[m7rec::horizon] = 0;  // every row is floor
  rec[m7rec::focus] = 256;
  rec[m7rec::outside_color] = 3;
  int angle = 0;
  for (auto _ : state) {
    angle = (angle + 7) % 4096;
    pinta_modo7(0, 512 << 16, 32 * 16384, -(512 << 16), angle);
    benchmark::DoNotOptimize(copia);
  }
  state.counters["ns_per_pixel"] =
      benchmark::Counter(double(W) * H, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_Mode7Floor)->Args({320, 200})->Args({640, 480});

}  // namespace
