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

// ---- a scaled window ---------------------------------------------------------------
//
// A 320 x 200 game in a window three times larger (ZOT_SCALE=3): the dump
// enlarges every pixel to 3 x 3 while it copies. The memcpy beside it moves
// the 960 x 600 window's bytes once, the least any enlarged copy must do.

namespace {

constexpr int SW = 320, SH = 200, SCALE = 3;

struct ScaledScreen {
  std::string old_cwd, dir, error;
  int old_an = vga_an, old_al = vga_al, old_splash = setting_splash_ms, old_scale = video_scale;

  ScaledScreen() {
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
    vga_an = SW;
    vga_al = SH;
    video_scale = SCALE;
    setting_splash_ms = 0;
    if (!alloc_screen_buffers()) {
      error = "no screen buffers";
      return;
    }
    for (int i = 0; i < SW * SH; i++) copia[i] = uint8_t(i * 31 / 7);
    video_reset();
    svmode();
    for (int i = 0; i < VTRACE_CAP; i++) vtrace("filler\n");  // a long run's trace is capped
  }
  ~ScaledScreen() {
    video_reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    vga_an = old_an;
    vga_al = old_al;
    video_scale = old_scale;
    alloc_screen_buffers();
    setting_splash_ms = old_splash;
    if (!dir.empty()) {
      std::remove((dir + "/videoout.txt").c_str());
      if (chdir(old_cwd.c_str()) == 0) rmdir(dir.c_str());
    }
  }
  bool check(benchmark::State& state) {
    if (error.empty() && (!vga || vga->w != SW * SCALE || vga->h != SH * SCALE)) error = "no 960 x 600 surface";
    if (!error.empty()) state.SkipWithError(error.c_str());
    return error.empty();
  }
};

bool surface_holds_enlarged_frame() {
  const auto* px = static_cast<const uint8_t*>(vga->pixels);
  for (int y = 0; y < SH * SCALE; y++)
    for (int x = 0; x < SW * SCALE; x++)
      if (px[size_t(y) * size_t(vga->pitch) + size_t(x)] != copia[(y / SCALE) * SW + x / SCALE]) return false;
  return true;
}

void BM_VideoDumpScaled(benchmark::State& state) {
  ScaledScreen screen;
  if (!screen.check(state)) return;
  std::vector<uint8_t> src(size_t(SW) * SCALE * SH * SCALE, 7), dst(src.size());
  double dump_ns = 0, copy_ns = 0;
  for (auto _ : state) {
    Clock::time_point t = Clock::now();
    std::memcpy(dst.data(), src.data(), dst.size());
    benchmark::ClobberMemory();
    copy_ns += ns_since(t);
    t = Clock::now();
    volcadosdl(copia);
    dump_ns += ns_since(t);
  }
  if (!surface_holds_enlarged_frame()) {
    state.SkipWithError("the surface does not hold the enlarged frame");
    return;
  }
  double n = double(state.iterations());
  state.counters["volcadosdl_ns"] = dump_ns / n;
  state.counters["memcpy_window_ns"] = copy_ns / n;
  state.counters["ratio"] = dump_ns / copy_ns;
}

BENCHMARK(BM_VideoDumpScaled)->Name("BM_VideoDump/scaled_3x_320x200")->Unit(benchmark::kMicrosecond);

}  // namespace
