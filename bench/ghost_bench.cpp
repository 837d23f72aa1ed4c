// ghost_bench.cpp - the transparency table for a typical game palette
// against Allegro 4's create_trans_table building the same 50 % mix table
// for the same palette, with and without Allegro's rgb_map.
//
// Depends on: the run-time library (graphics/ghost.h, graphics/palette.h),
// Google Benchmark, Allegro 4 (liballegro4-dev; started with SYSTEM_NONE,
// no display).
//
// Each side is timed for what a palette change costs it: ours rebuilds the
// cubes (init_ghost) and fills the table (crear_ghost); Allegro's rgb_map
// variant builds the map (create_rgb_table) and then the table, since the
// map belongs to the palette too. The variant with a prebuilt map shows
// the table fill alone.
#include <benchmark/benchmark.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "graphics/ghost.h"
#include "graphics/palette.h"

#include <allegro.h>

namespace {

// Ramps from black to full of eight hues, 32 shades each: the shape of most
// game palettes.
std::array<uint8_t, 768> game_palette() {
  std::array<uint8_t, 768> p{};
  const int hues[8][3] = {{63, 63, 63}, {63, 0, 0}, {0, 63, 0}, {0, 0, 63},
                          {63, 63, 0},  {0, 63, 63}, {63, 0, 63}, {63, 40, 20}};
  for (int h = 0; h < 8; h++)
    for (int k = 0; k < 32; k++)
      for (int ch = 0; ch < 3; ch++) p[size_t((h * 32 + k) * 3 + ch)] = uint8_t(hues[h][ch] * (k + 1) / 32);
  return p;
}

void to_allegro(const std::array<uint8_t, 768>& p, PALETTE out) {
  for (int i = 0; i < 256; i++) {
    out[i].r = p[size_t(i * 3)];
    out[i].g = p[size_t(i * 3 + 1)];
    out[i].b = p[size_t(i * 3 + 2)];
    out[i].filler = 0;
  }
}

bool allegro_ready() {
  static const bool ready = install_allegro(SYSTEM_NONE, &errno, std::atexit) == 0;
  return ready;
}

void BM_Ghost(benchmark::State& state) {
  if (!alloc_ghost() || !crea_cuad()) {
    state.SkipWithError("no memory for the tables");
    return;
  }
  auto p = game_palette();
  std::memcpy(paleta, p.data(), 768);
  for (auto _ : state) {
    init_ghost();
    crear_ghost();
    benchmark::DoNotOptimize(ghost[65535]);
  }
}
BENCHMARK(BM_Ghost)->Unit(benchmark::kMicrosecond);

void BM_AllegroTransWithRgbMap(benchmark::State& state) {
  if (!allegro_ready()) {
    state.SkipWithError("Allegro did not start");
    return;
  }
  PALETTE pal;
  to_allegro(game_palette(), pal);
  auto map = std::make_unique<RGB_MAP>();
  auto table = std::make_unique<COLOR_MAP>();
  for (auto _ : state) {
    create_rgb_table(map.get(), pal, nullptr);
    rgb_map = map.get();
    create_trans_table(table.get(), pal, 128, 128, 128, nullptr);
    benchmark::DoNotOptimize(table->data[255][255]);
  }
  rgb_map = nullptr;
}
BENCHMARK(BM_AllegroTransWithRgbMap)->Unit(benchmark::kMicrosecond);

void BM_AllegroTransPrebuiltRgbMap(benchmark::State& state) {
  if (!allegro_ready()) {
    state.SkipWithError("Allegro did not start");
    return;
  }
  PALETTE pal;
  to_allegro(game_palette(), pal);
  auto map = std::make_unique<RGB_MAP>();
  auto table = std::make_unique<COLOR_MAP>();
  create_rgb_table(map.get(), pal, nullptr);
  rgb_map = map.get();
  for (auto _ : state) {
    create_trans_table(table.get(), pal, 128, 128, 128, nullptr);
    benchmark::DoNotOptimize(table->data[255][255]);
  }
  rgb_map = nullptr;
}
BENCHMARK(BM_AllegroTransPrebuiltRgbMap)->Unit(benchmark::kMicrosecond);

void BM_AllegroTransBestfit(benchmark::State& state) {
  if (!allegro_ready()) {
    state.SkipWithError("Allegro did not start");
    return;
  }
  PALETTE pal;
  to_allegro(game_palette(), pal);
  auto table = std::make_unique<COLOR_MAP>();
  rgb_map = nullptr;
  for (auto _ : state) {
    create_trans_table(table.get(), pal, 128, 128, 128, nullptr);
    benchmark::DoNotOptimize(table->data[255][255]);
  }
}
BENCHMARK(BM_AllegroTransBestfit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
