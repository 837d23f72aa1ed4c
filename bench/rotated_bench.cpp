// rotated_bench.cpp - the rotated drawer against Allegro 4's
// pivot_scaled_sprite: the same 8-bit square sprite (a disc on a colour-0
// background) turned about its centre into the same 640 x 480 memory
// bitmap, at sizes 16, 64 and 256 and a few angles; and the transparent
// variant against pivot_scaled_sprite_trans with our mix table as Allegro's
// colour map.
//
// Depends on: the run-time library (render/rotated.h, render/sprite.h,
// graphics/screen.h, graphics/ghost.h), Google Benchmark, Allegro 4
// (liballegro4-dev; started with SYSTEM_NONE, no display). Linked into the
// Allegro binary, whose main comes from its first source.
//
// Each side draws into its own bitmap with the sprite centred and wholly
// visible, so neither pays for clipping. Arguments: side in pixels, angle in
// degrees. Allegro measures angles in 1/256 of a turn and turns clockwise;
// the direction makes no difference to the work.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "graphics/ghost.h"
#include "graphics/screen.h"
#include "render/rotated.h"
#include "render/sprite.h"

#include <allegro.h>

namespace {

constexpr int TARGET_W = 640, TARGET_H = 480;

// A disc of colours 1..255 filling the square, corners left at colour 0.
std::vector<uint8_t> disc(int side) {
  std::vector<uint8_t> px(size_t(side * side));
  const int r2 = side * side / 4;
  for (int y = 0; y < side; y++)
    for (int x = 0; x < side; x++) {
      const int dx = 2 * x - side + 1, dy = 2 * y - side + 1;
      px[size_t(y * side + x)] = dx * dx + dy * dy <= 4 * r2 ? uint8_t(1 + (x * 7 + y * 3) % 255) : 0;
    }
  return px;
}

bool allegro_started() {
  static const bool ready = install_allegro(SYSTEM_NONE, &errno, std::atexit) == 0;
  if (ready) set_color_depth(8);
  return ready;
}

struct BitmapDeleter {
  void operator()(BITMAP* b) const { destroy_bitmap(b); }
};
using Bitmap = std::unique_ptr<BITMAP, BitmapDeleter>;

// Our mix table, so both sides look colours up in the same 64 KiB.
std::vector<uint8_t> mix_table() {
  std::vector<uint8_t> t(65536);
  for (int d = 0; d < 256; d++)
    for (int s = 0; s < 256; s++) t[size_t(d * 256 + s)] = uint8_t((d + s) / 2);
  return t;
}

void run_ours(benchmark::State& state, int flags) {
  const int side = int(state.range(0)), angle = int(state.range(1)) * 1000;
  const std::vector<uint8_t> px = disc(side);
  std::vector<uint8_t> target(size_t(TARGET_W * TARGET_H));
  std::vector<uint8_t> mix = mix_table();
  uint8_t* const saved_ghost = ghost;
  uint8_t* const saved_copia = copia;
  const int saved_an = vga_an, saved_al = vga_al;
  ghost = mix.data();
  copia = target.data();
  vga_an = TARGET_W;
  vga_al = TARGET_H;
  clipx0 = 0;
  clipx1 = TARGET_W;
  clipy0 = 0;
  clipy1 = TARGET_H;
  for (auto _ : state) {
    sp_rotado(px.data(), TARGET_W / 2, TARGET_H / 2, side, side, side / 2, side / 2, angle, 100, flags);
    benchmark::DoNotOptimize(target[size_t(TARGET_H / 2 * TARGET_W + TARGET_W / 2)]);
    benchmark::ClobberMemory();
  }
  ghost = saved_ghost;
  copia = saved_copia;
  vga_an = saved_an;
  vga_al = saved_al;
  state.SetItemsProcessed(state.iterations() * side * side);
}

void run_allegro(benchmark::State& state, bool trans) {
  if (!allegro_started()) {
    state.SkipWithError("Allegro did not start");
    return;
  }
  const int side = int(state.range(0));
  const fixed angle = ftofix(double(state.range(1)) * 256.0 / 360.0);
  const std::vector<uint8_t> px = disc(side);
  Bitmap sprite(create_bitmap_ex(8, side, side)), target(create_bitmap_ex(8, TARGET_W, TARGET_H));
  if (!sprite || !target) {
    state.SkipWithError("no bitmaps");
    return;
  }
  for (int y = 0; y < side; y++)
    for (int x = 0; x < side; x++) sprite->line[y][x] = px[size_t(y * side + x)];
  clear_bitmap(target.get());
  auto map = std::make_unique<COLOR_MAP>();
  const std::vector<uint8_t> mix = mix_table();
  for (int s = 0; s < 256; s++)
    for (int d = 0; d < 256; d++) map->data[s][d] = mix[size_t(d * 256 + s)];
  color_map = map.get();
  for (auto _ : state) {
    if (trans)
      pivot_scaled_sprite_trans(target.get(), sprite.get(), TARGET_W / 2, TARGET_H / 2, side / 2, side / 2, angle,
                                itofix(1));
    else
      pivot_scaled_sprite(target.get(), sprite.get(), TARGET_W / 2, TARGET_H / 2, side / 2, side / 2, angle,
                          itofix(1));
    benchmark::DoNotOptimize(target->line[TARGET_H / 2][TARGET_W / 2]);
    benchmark::ClobberMemory();
  }
  color_map = nullptr;
  state.SetItemsProcessed(state.iterations() * side * side);
}

void BM_RotatedZot(benchmark::State& state) { run_ours(state, 0); }
void BM_RotatedAllegro(benchmark::State& state) { run_allegro(state, false); }
void BM_RotatedGhostZot(benchmark::State& state) { run_ours(state, 4); }
void BM_RotatedGhostAllegro(benchmark::State& state) { run_allegro(state, true); }

void plain_args(benchmark::internal::Benchmark* b) {
  for (int side : {16, 64, 256})
    for (int degrees : {1, 30, 45, 90}) b->Args({side, degrees});
}
void ghost_args(benchmark::internal::Benchmark* b) {
  for (int side : {16, 64, 256}) b->Args({side, 30});
}

BENCHMARK(BM_RotatedZot)->Apply(plain_args);
BENCHMARK(BM_RotatedAllegro)->Apply(plain_args);
BENCHMARK(BM_RotatedGhostZot)->Apply(ghost_args);
BENCHMARK(BM_RotatedGhostAllegro)->Apply(ghost_args);

}  // namespace
