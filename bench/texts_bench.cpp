// texts_bench.cpp - the cost of drawing the game's texts in one frame:
// pinta_textos over 100 texts of 20 characters each in the system font,
// once with every text inside the screen (the quick row copy) and once with
// every text crossing an edge (every glyph on the edge goes through the
// clipped copy).
//
// Depends on: the run-time library (start-up, memory image, fonts, texts,
// screen buffers), the assembler (tools/zasm), Google Benchmark.
//
// The time per iteration is the time per frame; `glyph_time` is that time
// over the 2000 characters laid out.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "core/errors.h"
#include "core/memory_image.h"
#include "core/startup.h"
#include "graphics/fonts.h"
#include "graphics/screen.h"
#include "graphics/texts.h"
#include "tools/zasm/zasm.h"

namespace {

constexpr int TEXTS = 100;
constexpr int CHARS = 20;
constexpr int STRINGS_CELL = 200000;  // far above the blocks of the one process

struct BenchExit {
  int status;
};
[[noreturn]] void throw_exit(int status) { throw BenchExit{status}; }

// Starts a one-process image and writes the texts through the built-in;
// `edge` puts every text across the left, right, top or bottom edge.
// Returns "" or why it could not.
std::string set_up_texts(bool edge) {
  ZasmResult r = zasm_assemble("process main()\n  FRAME\n  RETURN\n");
  if (!r.ok()) return "zasm: " + r.error;
  auto* old_handler = zot_exit_handler;
  zot_exit_handler = throw_exit;
  std::string why;
  try {
    zot_reset();
    if (!mem_alloc()) throw BenchExit{-1};
    vga_an = 320;
    vga_al = 200;
    std::vector<uint8_t> file = zasm_program_file(r.cells);
    load_program_bytes(file.data(), file.size());
    inicializacion();
    clear_fonts();
    clear_texts();
    system_font();
    for (int i = 0; i < TEXTS; i++) {
      std::string s;
      for (int c = 0; c < CHARS; c++) s += char('A' + (i + c) % 58);
      int cell = STRINGS_CELL + i * (CHARS / 4 + 1);
      std::memcpy(mem + cell, s.c_str(), s.size() + 1);
      int x = (i % 2) * 170 + 20, y = (i / 2) * 3 + 10;
      if (edge) {
        static constexpr int place[4][2] = {{-60, 50}, {260, 80}, {100, -4}, {100, 196}};
        x = place[i % 4][0];
        y = place[i % 4][1] + (i / 4) % 3;
      }
      sp = 100;
      for (int32_t a : {0, x, y, 0, cell - itxt}) pila[++sp] = a;
      _write();
    }
  } catch (const BenchExit& e) {
    why = "the run-time stopped (status " + std::to_string(e.status) + ")";
  }
  zot_exit_handler = old_handler;
  return why;
}

void run(benchmark::State& state, bool edge) {
  std::string why = set_up_texts(edge);
  if (!why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  for (auto _ : state) {
    pinta_textos();
    benchmark::DoNotOptimize(copia[0]);
    benchmark::ClobberMemory();
  }
  state.counters["glyph_time"] =
      benchmark::Counter(TEXTS * CHARS, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  clear_texts();
}

void BM_TextsInside(benchmark::State& state) { run(state, false); }
void BM_TextsOnEdges(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_TextsInside)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextsOnEdges)->Unit(benchmark::kMicrosecond);

}  // namespace
