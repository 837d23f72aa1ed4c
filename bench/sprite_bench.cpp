// sprite_bench.cpp - the sprite drawers against Allegro 4's sprite routines
// drawing the same 8-bit sprite into a target of the same size: the plain
// copy against draw_sprite, the mirrored copies against draw_sprite_h_flip
// and draw_sprite_v_flip, the scaled copy against stretch_sprite, the
// transparent copy against draw_trans_sprite with a 50 % table for the same
// palette; and the plain copy against memcpy of the same rows, the floor
// for any copy that must skip colour 0.
//
// Depends on: the run-time library (render/sprite.h, graphics/screen.h,
// graphics/ghost.h, graphics/palette.h), Google Benchmark, Allegro 4
// (liballegro4-dev; started with SYSTEM_NONE, no display). Linked into the
// binary of ghost_bench.cpp, which holds main.
//
// The argument is the side of the square sprite: 16, 64 or 256 pixels; the
// scaled pair has the size in percent as its second argument. The
// sprite is mostly opaque: a filled disc with its corners and a scatter of
// single pixels transparent, as game sprites are. Counter: per_pixel, the
// time per source pixel. The BM_Ratio* lines run both sides of a pair in
// the same iterations and report ratio = our time / the other's time.
#include <benchmark/benchmark.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "graphics/ghost.h"
#include "graphics/palette.h"
#include "graphics/screen.h"
#include "render/sprite.h"

#include <allegro.h>

namespace {

constexpr int TARGET_W = 640, TARGET_H = 480;
constexpr int AT = 16;  // the sprite's corner: wholly inside the target

bool allegro_started() {
  static const bool ready = [] {
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) return false;
    set_color_depth(8);
    return true;
  }();
  return ready;
}

std::vector<uint8_t> sprite_pixels(int side) {
  std::vector<uint8_t> px(size_t(side) * size_t(side));
  const int r = side / 2;
  for (int y = 0; y < side; y++)
    for (int x = 0; x < side; x++) {
      int dx = x - r, dy = y - r;
      bool inside = dx * dx + dy * dy <= r * r + r;
      bool speck = (x * 7 + y * 13) % 29 == 0;
      px[size_t(y * side + x)] = inside && !speck ? uint8_t(1 + (x * 3 + y * 5) % 255) : 0;
    }
  return px;
}

// Ramps of eight hues, as in most game palettes.
void game_palette(uint8_t* p) {
  const int hues[8][3] = {{63, 63, 63}, {63, 0, 0}, {0, 63, 0}, {0, 0, 63},
                          {63, 63, 0},  {0, 63, 63}, {63, 0, 63}, {63, 40, 20}};
  for (int h = 0; h < 8; h++)
    for (int k = 0; k < 32; k++)
      for (int ch = 0; ch < 3; ch++) p[(h * 32 + k) * 3 + ch] = uint8_t(hues[h][ch] * (k + 1) / 32);
}

// Our side: the target buffer made the drawers' target, the mix table built
// for the palette.
struct Ours {
  std::vector<uint8_t> target = std::vector<uint8_t>(size_t(TARGET_W) * TARGET_H, 7);
  std::vector<uint8_t> sprite;
  uint8_t* saved_copia = copia;
  int saved_an = vga_an, saved_al = vga_al;

  explicit Ours(int side) : sprite(sprite_pixels(side)) {
    copia = target.data();
    vga_an = TARGET_W;
    vga_al = TARGET_H;
    clipx0 = 0;
    clipx1 = TARGET_W;
    clipy0 = 0;
    clipy1 = TARGET_H;
  }
  ~Ours() {
    copia = saved_copia;
    vga_an = saved_an;
    vga_al = saved_al;
  }
  Ours(const Ours&) = delete;
  Ours& operator=(const Ours&) = delete;
};

bool ours_mix_table() {
  static const bool ready = [] {
    if (!alloc_ghost() || !crea_cuad()) return false;
    game_palette(paleta);
    init_ghost();
    crear_ghost();
    return true;
  }();
  return ready;
}

struct BitmapDeleter {
  void operator()(BITMAP* b) const { destroy_bitmap(b); }
};
using Bitmap = std::unique_ptr<BITMAP, BitmapDeleter>;

// Allegro's side: the same sprite and a target of the same size.
struct Theirs {
  Bitmap target, sprite;
  explicit Theirs(int side) {
    target.reset(create_bitmap_ex(8, TARGET_W, TARGET_H));
    sprite.reset(create_bitmap_ex(8, side, side));
    if (!target || !sprite) return;
    clear_to_color(target.get(), 7);
    std::vector<uint8_t> px = sprite_pixels(side);
    for (int y = 0; y < side; y++) std::memcpy(sprite->line[y], px.data() + size_t(y * side), size_t(side));
  }
  bool ok() const { return target && sprite; }
};

COLOR_MAP* allegro_mix_table() {
  static std::unique_ptr<COLOR_MAP> table = [] {
    auto t = std::make_unique<COLOR_MAP>();
    uint8_t p[768];
    game_palette(p);
    PALETTE pal;
    for (int i = 0; i < 256; i++) pal[i] = RGB{p[i * 3], p[i * 3 + 1], p[i * 3 + 2], 0};
    create_trans_table(t.get(), pal, 128, 128, 128, nullptr);
    return t;
  }();
  return table.get();
}

// Seconds per source pixel, printed with an SI suffix (p: picoseconds).
void per_pixel(benchmark::State& state, int side) {
  state.counters["per_pixel"] = benchmark::Counter(double(side) * side, benchmark::Counter::kIsIterationInvariantRate |
                                                                            benchmark::Counter::kInvert);
}

// ---- ours ---------------------------------------------------------------------

void run_normal(benchmark::State& state, int flags) {
  const int side = int(state.range(0));
  Ours o(side);
  if (flags & FLAG_GHOST && !ours_mix_table()) {
    state.SkipWithError("no memory for the mix table");
    return;
  }
  for (auto _ : state) {
    sp_normal(o.sprite.data(), AT, AT, side, side, flags);
    benchmark::ClobberMemory();
  }
  per_pixel(state, side);
}

void BM_SpNormal(benchmark::State& state) { run_normal(state, 0); }
void BM_SpNormalMirrorX(benchmark::State& state) { run_normal(state, FLAG_MIRROR_X); }
void BM_SpNormalMirrorY(benchmark::State& state) { run_normal(state, FLAG_MIRROR_Y); }
void BM_SpNormalGhost(benchmark::State& state) { run_normal(state, FLAG_GHOST); }
void BM_SpNormalGhostMirrorX(benchmark::State& state) { run_normal(state, FLAG_GHOST | FLAG_MIRROR_X); }

void BM_SpEscalado(benchmark::State& state) {
  const int side = int(state.range(0)), size = int(state.range(1));
  Ours o(side);
  for (auto _ : state) {
    sp_escalado(o.sprite.data(), AT, AT, side, side, 0, 0, size, 0);
    benchmark::ClobberMemory();
  }
  per_pixel(state, side);
}

void BM_MemcpyRows(benchmark::State& state) {
  const int side = int(state.range(0));
  Ours o(side);
  for (auto _ : state) {
    for (int y = 0; y < side; y++)
      std::memcpy(o.target.data() + size_t(AT + y) * TARGET_W + AT, o.sprite.data() + size_t(y * side),
                  size_t(side));
    benchmark::ClobberMemory();
  }
  per_pixel(state, side);
}

// ---- Allegro's ------------------------------------------------------------------

template <typename Draw>
void run_allegro(benchmark::State& state, Draw draw) {
  if (!allegro_started()) {
    state.SkipWithError("Allegro did not start");
    return;
  }
  const int side = int(state.range(0));
  Theirs t(side);
  if (!t.ok()) {
    state.SkipWithError("no bitmaps");
    return;
  }
  for (auto _ : state) {
    draw(t.target.get(), t.sprite.get(), side);
    benchmark::ClobberMemory();
  }
  per_pixel(state, side);
}

void BM_AllegroDrawSprite(benchmark::State& state) {
  run_allegro(state, [](BITMAP* dst, BITMAP* spr, int) { draw_sprite(dst, spr, AT, AT); });
}
void BM_AllegroHFlip(benchmark::State& state) {
  run_allegro(state, [](BITMAP* dst, BITMAP* spr, int) { draw_sprite_h_flip(dst, spr, AT, AT); });
}
void BM_AllegroVFlip(benchmark::State& state) {
  run_allegro(state, [](BITMAP* dst, BITMAP* spr, int) { draw_sprite_v_flip(dst, spr, AT, AT); });
}
void BM_AllegroStretchSprite(benchmark::State& state) {
  const int size = int(state.range(1));
  run_allegro(state, [size](BITMAP* dst, BITMAP* spr, int side) {
    stretch_sprite(dst, spr, AT, AT, side * size / 100, side * size / 100);
  });
}
void BM_AllegroTransSprite(benchmark::State& state) {
  if (!allegro_started()) {
    state.SkipWithError("Allegro did not start");
    return;
  }
  color_map = allegro_mix_table();
  run_allegro(state, [](BITMAP* dst, BITMAP* spr, int) { draw_trans_sprite(dst, spr, AT, AT); });
  color_map = nullptr;
}

// ---- ratios ---------------------------------------------------------------------

// Both sides in the same iterations, alternating in batches, so that a
// loaded machine slows both alike: ratio = our time / the other's time.
constexpr int BATCH = 16;

template <typename Ours_, typename Theirs_>
void run_ratio(benchmark::State& state, Ours_ ours, Theirs_ theirs) {
  using Clock = std::chrono::steady_clock;
  Clock::duration ours_time{}, their_time{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int k = 0; k < BATCH; k++) {
      ours();
      benchmark::ClobberMemory();
    }
    auto t1 = Clock::now();
    for (int k = 0; k < BATCH; k++) {
      theirs();
      benchmark::ClobberMemory();
    }
    auto t2 = Clock::now();
    ours_time += t1 - t0;
    their_time += t2 - t1;
  }
  state.counters["ratio"] = double(ours_time.count()) / double(their_time.count());
}

// Our drawer with `flags` against an Allegro call on the same sprite.
template <typename Draw>
void ratio_to_allegro(benchmark::State& state, int flags, int size, Draw theirs) {
  if (!allegro_started()) {
    state.SkipWithError("Allegro did not start");
    return;
  }
  if ((flags & FLAG_GHOST) && !ours_mix_table()) {
    state.SkipWithError("no memory for the mix table");
    return;
  }
  const int side = int(state.range(0));
  Ours o(side);
  Theirs t(side);
  if (!t.ok()) {
    state.SkipWithError("no bitmaps");
    return;
  }
  auto ours = [&] {
    if (size == 100)
      sp_normal(o.sprite.data(), AT, AT, side, side, flags);
    else
      sp_escalado(o.sprite.data(), AT, AT, side, side, 0, 0, size, flags);
  };
  run_ratio(state, ours, [&] { theirs(t.target.get(), t.sprite.get(), side); });
}

void BM_RatioNormalToDrawSprite(benchmark::State& state) {
  ratio_to_allegro(state, 0, 100, [](BITMAP* d, BITMAP* s, int) { draw_sprite(d, s, AT, AT); });
}
void BM_RatioMirrorXToHFlip(benchmark::State& state) {
  ratio_to_allegro(state, FLAG_MIRROR_X, 100, [](BITMAP* d, BITMAP* s, int) { draw_sprite_h_flip(d, s, AT, AT); });
}
void BM_RatioMirrorYToVFlip(benchmark::State& state) {
  ratio_to_allegro(state, FLAG_MIRROR_Y, 100, [](BITMAP* d, BITMAP* s, int) { draw_sprite_v_flip(d, s, AT, AT); });
}
void BM_RatioScaledToStretch(benchmark::State& state) {
  const int size = int(state.range(1));
  ratio_to_allegro(state, 0, size, [size](BITMAP* d, BITMAP* s, int side) {
    stretch_sprite(d, s, AT, AT, side * size / 100, side * size / 100);
  });
}
void BM_RatioGhostToTransSprite(benchmark::State& state) {
  color_map = allegro_mix_table();
  ratio_to_allegro(state, FLAG_GHOST, 100, [](BITMAP* d, BITMAP* s, int) { draw_trans_sprite(d, s, AT, AT); });
  color_map = nullptr;
}
void BM_RatioNormalToMemcpy(benchmark::State& state) {
  const int side = int(state.range(0));
  Ours o(side);
  auto rows = [&] {
    for (int y = 0; y < side; y++)
      std::memcpy(o.target.data() + size_t(AT + y) * TARGET_W + AT, o.sprite.data() + size_t(y * side),
                  size_t(side));
  };
  run_ratio(state, [&] { sp_normal(o.sprite.data(), AT, AT, side, side, 0); }, rows);
}

#define SPRITE_SIZES Arg(16)->Arg(64)->Arg(256)
// Enlarged by half and shrunk by a quarter.
#define SCALED_SIZES ArgsProduct({{16, 64, 256}, {150, 75}})

BENCHMARK(BM_MemcpyRows)->SPRITE_SIZES;
BENCHMARK(BM_SpNormal)->SPRITE_SIZES;
BENCHMARK(BM_AllegroDrawSprite)->SPRITE_SIZES;
BENCHMARK(BM_SpNormalMirrorX)->SPRITE_SIZES;
BENCHMARK(BM_AllegroHFlip)->SPRITE_SIZES;
BENCHMARK(BM_SpNormalMirrorY)->SPRITE_SIZES;
BENCHMARK(BM_AllegroVFlip)->SPRITE_SIZES;
BENCHMARK(BM_SpEscalado)->SCALED_SIZES;
BENCHMARK(BM_AllegroStretchSprite)->SCALED_SIZES;
BENCHMARK(BM_SpNormalGhost)->SPRITE_SIZES;
BENCHMARK(BM_SpNormalGhostMirrorX)->SPRITE_SIZES;
BENCHMARK(BM_AllegroTransSprite)->SPRITE_SIZES;

BENCHMARK(BM_RatioNormalToMemcpy)->SPRITE_SIZES;
BENCHMARK(BM_RatioNormalToDrawSprite)->SPRITE_SIZES;
BENCHMARK(BM_RatioMirrorXToHFlip)->SPRITE_SIZES;
BENCHMARK(BM_RatioMirrorYToVFlip)->SPRITE_SIZES;
BENCHMARK(BM_RatioScaledToStretch)->SCALED_SIZES;
BENCHMARK(BM_RatioGhostToTransSprite)->SPRITE_SIZES;

}  // namespace
