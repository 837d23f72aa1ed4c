// scroll_bench.cpp - one frame of a scroll plane with two graphics (a
// foreground with large colour-0 holes over a background) in a 320 x 200 and
// a 640 x 480 window, moving 1, 4 and 40 pixels per frame: the incremental
// caches against rebuilding both caches every frame, and the composed copy
// of a still plane against a plain memcpy of the window.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/memory_image.h"
#include "graphics/graphics.h"
#include "graphics/palette.h"
#include "graphics/screen.h"
#include "render/scroll.h"
#include "render/scroll_cache.h"
#include "render/sprite.h"

namespace {

// An FPG file of the two pictures as codes 1 and 2 (w x h each), entered
// into a fresh graphic store: the plane looks its graphics up there on
// every frame, as a game's would. Returns the slot.
int store_pictures(const std::vector<uint8_t>& fg, const std::vector<uint8_t>& bg, int w, int h) {
  init_graphics();
  paleta_cargada = 1;
  const long entry = long(sizeof(GraphicRecord)) + long(w) * h, len = 1352 + 2 * entry;
  auto* file = static_cast<uint8_t*>(std::calloc(size_t(len), 1));
  std::memcpy(file, "fpg\x1a\r\n\0", 7);
  const std::vector<uint8_t>* pictures[] = {&fg, &bg};
  for (int k = 0; k < 2; k++) {
    uint8_t* at = file + 1352 + k * entry;
    GraphicRecord rec{};
    rec.code = k + 1;
    rec.length = int32_t(entry);
    rec.width = w;
    rec.height = h;
    std::memcpy(at, &rec, sizeof rec);
    std::memcpy(at + sizeof rec, pictures[k]->data(), pictures[k]->size());
  }
  int slot = -1;
  if (fpg_from_buffer(file, len, &slot) != LF_OK) std::abort();
  return slot;
}

struct Scene {
  int W, H;
  std::vector<uint8_t> fg, bg;
};

// A plane over the whole window, both graphics twice the window's size and
// repeating, so no movement is ever clamped.
Scene& scene(int W, int H) {
  static Scene s;
  s.W = W;
  s.H = H;
  const int fw = 2 * W, fh = 2 * H, bw = 2 * W, bh = 2 * H;
  s.fg.assign(size_t(fw) * fh, 0);
  s.bg.assign(size_t(bw) * bh, 0);
  for (int y = 0; y < fh; y++)
    for (int x = 0; x < fw; x++) s.fg[size_t(y) * fw + x] = (x / 40 + y / 30) % 3 == 0 ? 0 : uint8_t(1 + (x + y) % 90);
  for (int y = 0; y < bh; y++)
    for (int x = 0; x < bw; x++) s.bg[size_t(y) * bw + x] = uint8_t(100 + (x * 3 + y) % 100);
  mem_alloc();
  id_start = 1;
  id_end = 0;  // no processes
  iloc_len = 36;
  vga_an = W;
  vga_al = H;
  alloc_screen_buffers();

  const int file = store_pictures(s.fg, s.bg, fw, fh);
  ScrollState& p = iscroll[0];
  p = ScrollState{};
  p.width = W;
  p.height = H;
  p.fg_graphic = hold_graphic(file, 1, g[file].grf[1]);
  p.bg_graphic = hold_graphic(file, 2, g[file].grf[2]);
  p.fg_pixels = graphic_pixels(g[file].grf[1]);
  p.fg_width = fw;
  p.fg_height = fh;
  p.bg_pixels = graphic_pixels(g[file].grf[2]);
  p.bg_width = bw;
  p.bg_height = bh;
  p.wrap_flags = p.wrap_asked = WRAP_FG_X | WRAP_FG_Y | WRAP_BG_X | WRAP_BG_Y;
  p.fg_cache.reset(new uint8_t[size_t(H + 1) * W]);
  p.bg_cache.reset(new uint8_t[size_t(H + 1) * W]);
  p.run_table.reset(new RunEntry[size_t(H)]);
  p.planes = 2;
  snum = 0;
  set_scroll(0, 0, 0);
  set_scroll(1, 0, 0);
  return s;
}

void set_counters(benchmark::State& state, const Scene& s) {
  state.counters["ns_per_pixel"] =
      benchmark::Counter(double(s.W) * s.H, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The game moves the plane by `step` pixels right and half as many down,
// the background by half of that; the frame end brings the caches up to
// date and composes the window.
void BM_ScrollIncremental(benchmark::State& state) {
  Scene& s = scene(int(state.range(0)), int(state.range(1)));
  const int step = int(state.range(2));
  int32_t* rec = scroll_record(0);
  for (auto _ : state) {
    rec[srec::fg_x] += step;
    rec[srec::fg_y] += step / 2;
    rec[srec::bg_x] += step / 2;
    rec[srec::bg_y] += step / 4;
    snum = 0;
    scroll_parallax();
    benchmark::DoNotOptimize(copia);
  }
  set_counters(state, s);
}

// The naive way: both caches rebuilt at the new positions every frame.
void BM_ScrollRebuild(benchmark::State& state) {
  Scene& s = scene(int(state.range(0)), int(state.range(1)));
  const int step = int(state.range(2));
  int64_t x = 0, y = 0, bx = 0, by = 0;
  for (auto _ : state) {
    x += step;
    y += step / 2;
    bx += step / 2;
    by += step / 4;
    snum = 0;
    set_scroll(0, x, y);
    set_scroll(1, bx, by);
    scroll_parallax();
    benchmark::DoNotOptimize(copia);
  }
  set_counters(state, s);
}

// A still plane: only the composition.
void BM_ScrollCompose(benchmark::State& state) {
  Scene& s = scene(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) {
    snum = 0;
    scroll_parallax();
    benchmark::DoNotOptimize(copia);
  }
  set_counters(state, s);
}

// The peer of the composition: the window's rows copied from a cache.
void BM_WindowMemcpy(benchmark::State& state) {
  Scene& s = scene(int(state.range(0)), int(state.range(1)));
  const ScrollState& p = iscroll[0];
  for (auto _ : state) {
    for (int r = 0; r < s.H; r++)
      std::memcpy(copia + size_t(r) * s.W, p.fg_cache.get() + size_t(r) * s.W, size_t(s.W));
    benchmark::DoNotOptimize(copia);
  }
  set_counters(state, s);
}

void moving(benchmark::internal::Benchmark* b) {
  for (auto [w, h] : {std::pair{320, 200}, std::pair{640, 480}})
    for (int step : {1, 4, 40}) b->Args({w, h, step});
}
void still(benchmark::internal::Benchmark* b) {
  b->Args({320, 200});
  b->Args({640, 480});
}

BENCHMARK(BM_ScrollIncremental)->Apply(moving);
BENCHMARK(BM_ScrollRebuild)->Apply(moving);
BENCHMARK(BM_ScrollCompose)->Apply(still);
BENCHMARK(BM_WindowMemcpy)->Apply(still);

}  // namespace
