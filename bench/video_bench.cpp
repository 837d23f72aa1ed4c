// video_bench.cpp - the copy of one 640 x 480 frame to the SDL surface
// (volcadosdl) against a plain memcpy of the same 307200 bytes, on SDL's
// dummy video driver, with the trace log past its line limit (a long run)
// and while it is still being written (a run's first minutes).
//
// Depends on: video output (svmode, volcadosdl, the trace log), the screen
// buffers, settings (no splash), SDL, Google Benchmark.
//
// Both copies run in every iteration, so their ratio comes from one stretch
// of time on one machine state. The trace log goes to a directory of its
// own, removed afterwards.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"
#include "graphics/screen.h"
#include "graphics/video.h"

namespace {

using Clock = std::chrono::steady_clock;

double ns_since(Clock::time_point t) { return std::chrono::duration<double, std::nano>(Clock::now() - t).count(); }

constexpr int W = 640, H = 480;
// volcadosdl writes three trace lines: this many dumps stay under the cap.
constexpr int DUMPS_PER_TRACE = (VTRACE_CAP - 16) / 3;

// A 640 x 480 screen in a scratch working directory; everything is put back
// when it goes.
struct Screen {
  std::string old_cwd, dir;
  int old_an = vga_an, old_al = vga_al, old_splash = setting_splash_ms;
  std::string error;

  Screen() {
    char here[4096], tmpl[] = "/tmp/zot_video_bench_XXXXXX";
    if (!getcwd(here, sizeof here) || !mkdtemp(tmpl) || chdir(tmpl) != 0) {
      error = "no scratch directory";
      return;
    }
    old_cwd = here;
    dir = tmpl;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      error = std::string("SDL video: ") + SDL_GetError();
      return;
    }
    vga_an = W;
    vga_al = H;
    setting_splash_ms = 0;
    if (!alloc_screen_buffers()) {
      error = "no screen buffers";
      return;
    }
    for (int i = 0; i < W * H; i++) copia[i] = uint8_t(i * 31 / 7);
    start_trace();
  }
  ~Screen() {
    video_reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    vga_an = old_an;
    vga_al = old_al;
    alloc_screen_buffers();
    setting_splash_ms = old_splash;
    if (!dir.empty()) {
      std::remove((dir + "/videoout.txt").c_str());
      if (chdir(old_cwd.c_str()) == 0) rmdir(dir.c_str());
    }
  }
  // A fresh mode set: a new, empty trace log.
  void start_trace() {
    video_reset();
    svmode();
  }
  void fill_trace() {
    for (int i = 0; i < VTRACE_CAP; i++) vtrace("filler\n");
  }
  bool check(benchmark::State& state) {
    if (error.empty() && (!vga || vga->w != W || vga->h != H)) error = "no 640 x 480 surface";
    if (!error.empty()) state.SkipWithError(error.c_str());
    return error.empty();
  }
};

bool surface_holds_frame() {
  const auto* px = static_cast<const uint8_t*>(vga->pixels);
  for (int y = 0; y < H; y++)
    if (std::memcmp(px + size_t(y) * size_t(vga->pitch), copia + size_t(y) * W, W) != 0) return false;
  return true;
}

void run(benchmark::State& state, bool tracing) {
  Screen screen;
  if (!screen.check(state)) return;
  if (!tracing) screen.fill_trace();
  std::vector<uint8_t> dst(size_t(W) * H);
  double dump_ns = 0, copy_ns = 0;
  int since_start = 0;
  for (auto _ : state) {
    if (tracing && ++since_start == DUMPS_PER_TRACE) {
      since_start = 0;
      screen.start_trace();
    }
    Clock::time_point t = Clock::now();
    std::memcpy(dst.data(), copia, dst.size());
    benchmark::ClobberMemory();
    copy_ns += ns_since(t);
    t = Clock::now();
    volcadosdl(copia);
    dump_ns += ns_since(t);
  }
  if (!surface_holds_frame()) {
    state.SkipWithError("the surface does not hold the frame");
    return;
  }
  double n = double(state.iterations());
  state.counters["volcadosdl_ns"] = dump_ns / n;
  state.counters["memcpy_ns"] = copy_ns / n;
  state.counters["ratio"] = dump_ns / copy_ns;
}

void BM_VideoDump(benchmark::State& state, bool tracing) { run(state, tracing); }

BENCHMARK_CAPTURE(BM_VideoDump, trace_capped, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_VideoDump, trace_written, true)->Unit(benchmark::kMicrosecond);

}  // namespace
