// collision_bench.cpp - one caller against 10, 100 and 1000 candidates of
// which a few overlap it, through the collision built-in; against the naive
// test that draws the caller and each candidate into screen-sized masks and
// compares them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "collision/collision.h"
#include "core/memory_image.h"
#include "core/process.h"
#include "core/settings.h"
#include "core/startup.h"
#include "graphics/graphics.h"
#include "graphics/screen.h"
#include "render/sprite.h"
#include "tools/zasm/zasm.h"

namespace {

constexpr int TYPE = 4242;

// A 32 x 32 ring: overlapping boxes often miss each other's pixels.
std::vector<uint8_t> ring_fpg() {
  std::vector<uint8_t> b = {'f', 'p', 'g', 0x1A, 0x0D, 0x0A, 0x00, 1};
  b.resize(8 + 768 + 576, 0);
  auto put32 = [&](int64_t v) {
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
  };
  put32(1);
  put32(64 + 32 * 32);
  b.resize(b.size() + 44, ' ');
  put32(32);
  put32(32);
  put32(0);
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) {
      int d = (x - 16) * (x - 16) + (y - 16) * (y - 16);
      b.push_back(d >= 100 && d < 225 ? 7 : 0);
    }
  return b;
}

int file_slot = -1;

// The run-time started on an empty game, the ring loaded, n candidates
// spread over the screen with `near` of them around the caller.
bool set_up(int n, int near) {
  static bool started = false;
  if (!started) {
    ZasmResult r = zasm_assemble("process main()\n  FRAME\n  RETURN\n");
    if (!r.ok()) return false;
    std::vector<uint8_t> file = zasm_program_file(r.cells);
    setting_splash_ms = 0;
    mem_alloc();
    zot_reset();
    load_program_bytes(file.data(), file.size());
    inicializacion();
    std::vector<uint8_t> fpg = ring_fpg();
    auto* data = static_cast<uint8_t*>(std::malloc(fpg.size()));
    std::memcpy(data, fpg.data(), fpg.size());
    if (fpg_from_buffer(data, long(fpg.size()), &file_slot) != LF_OK) return false;
    started = true;
  }
  for (int p = id_start + iloc_len; p <= id_end; p += iloc_len) mem[p + loc::status] = ST_FREE;
  id_end = id_start;
  forget_free_blocks();
  auto place = [](int p, int type, int x, int y, int angle, int size) {
    int32_t* b = mem + p;
    b[loc::self_id] = p;
    b[loc::status] = ST_ALIVE;
    b[loc::process_type] = type;
    b[loc::file] = file_slot;
    b[loc::graphic] = 1;
    b[loc::x] = x;
    b[loc::y] = y;
    b[loc::angle] = angle;
    b[loc::size] = size;
    b[loc::flags] = 0;
    b[loc::coord_type] = 0;
  };
  place(id_start, 0, 160, 100, 30000, 120);
  std::mt19937 rng(5);
  for (int i = 0; i < n; i++) {
    const int p = new_block();
    const bool close = i < near;
    place(p, TYPE, close ? 150 + int(rng() % 20) : int(rng() % 320), close ? 90 + int(rng() % 20) : int(rng() % 200),
          i % 3 == 0 ? int(rng() % 360000) : 0, i % 4 == 0 ? 150 : 100);
  }
  id = id_start;
  return true;
}

// Every hit of the frame: the scan runs until it returns 0.
void BM_Collision(benchmark::State& state) {
  if (!set_up(int(state.range(0)), 3)) return state.SkipWithError("set-up failed");
  for (auto _ : state) {
    mem[id + loc::getid_next] = mem[id + loc::getid_type] = 0;
    int hits = 0;
    do {
      pila[sp = 10] = TYPE;
      collision();
    } while (pila[sp] != 0 && ++hits < 1000);
    benchmark::DoNotOptimize(hits);
  }
}

// The naive way: both graphics drawn into screen-sized masks, compared.
void BM_CollisionNaive(benchmark::State& state) {
  if (!set_up(int(state.range(0)), 3)) return state.SkipWithError("set-up failed");
  std::vector<uint8_t> mine(size_t(vga_an) * vga_al), theirs(mine.size());
  auto draw = [](std::vector<uint8_t>& m, int p) {
    std::memset(m.data(), 0, m.size());
    const int32_t* b = mem + p;
    put_sprite(b[loc::file], b[loc::graphic], b[loc::x], b[loc::y], b[loc::angle], b[loc::size], b[loc::flags], -1,
               m.data(), vga_an, vga_al);
  };
  for (auto _ : state) {
    int hits = 0;
    draw(mine, id_start);
    for (int p = id_start + iloc_len; p <= id_end; p += iloc_len) {
      draw(theirs, p);
      for (size_t i = 0; i < mine.size(); i++)
        if (mine[i] && theirs[i]) {
          hits++;
          break;
        }
    }
    benchmark::DoNotOptimize(hits);
  }
}

BENCHMARK(BM_Collision)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollisionNaive)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
