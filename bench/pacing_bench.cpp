// pacing_bench.cpp - how late frames start when the run-time waits for
// their due time at 60 frames per second, sleeping and then spinning or
// spinning only, and how much CPU the waiting costs.
//
// Depends on: the scheduler (pace_wait and the pacing state), SDL's clock,
// Google Benchmark.
//
// A frame is due when SDL's millisecond count reaches ten times its due
// hundredth. SDL only counts whole milliseconds, so the moment a count is
// reached is placed on the steady clock from two observed changes of the
// count, one before and one after the frames; between them the two clocks
// are assumed to drift linearly.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "core/scheduler.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int FRAMES = 500;
constexpr double FPS = 60;

// A change of SDL's count to `tick` ms, seen at `at`.
struct TickSeen {
  uint32_t tick;
  Clock::time_point at;
};

TickSeen next_tick() {
  uint32_t first = SDL_GetTicks(), t;
  while ((t = SDL_GetTicks()) == first) {
  }
  return {t, Clock::now()};
}

double ns_since(Clock::time_point from, Clock::time_point t) {
  return std::chrono::duration<double, std::nano>(t - from).count();
}

double cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) * 1e-3; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

// One frame start: when it happened and the millisecond it was due.
struct FrameStart {
  Clock::time_point at;
  double due_ms;
};

// Frame starts as the scheduler's pacing makes them, with nothing to do
// between frames. Counts in `restarts` the frames found so late that the
// pace started over without waiting.
std::vector<FrameStart> run_frames(int& restarts) {
  std::vector<FrameStart> starts;
  starts.reserve(FRAMES);
  ireloj = 100.0 / FPS;
  freloj = get_reloj() + ireloj;
  restarts = 0;
  for (int f = 0; f < FRAMES; f++) {
    int due = int(freloj);
    if (get_reloj() > freloj + ireloj / 3) {
      restarts++;
      freloj = get_reloj() + ireloj;
    } else {
      pace_wait(due);
      freloj += ireloj;
    }
    starts.push_back({Clock::now(), due * 10.0});
  }
  return starts;
}

// Lateness of every frame start in ms, sorted.
std::vector<double> lateness(const std::vector<FrameStart>& starts, const TickSeen& before, const TickSeen& after) {
  double span = ns_since(before.at, after.at);
  double drift = span - double(after.tick - before.tick) * 1e6;
  std::vector<double> late;
  late.reserve(starts.size());
  for (const FrameStart& s : starts) {
    double t = ns_since(before.at, s.at);
    double due = (s.due_ms - before.tick) * 1e6 + (span > 0 ? drift * t / span : 0);
    late.push_back((t - due) * 1e-6);
  }
  std::sort(late.begin(), late.end());
  return late;
}

void BM_FramePacing(benchmark::State& state) {
  if (SDL_WasInit(SDL_INIT_TIMER) == 0) SDL_InitSubSystem(SDL_INIT_TIMER);
  const double saved_ireloj = ireloj, saved_freloj = freloj;
  const int saved_sleep = pacing_sleep;
  pacing_sleep = int(state.range(0));
  for (auto _ : state) {
    TickSeen before = next_tick();
    double cpu0 = cpu_ms();
    int restarts = 0;
    std::vector<FrameStart> starts = run_frames(restarts);
    double cpu = cpu_ms() - cpu0;
    TickSeen after = next_tick();
    std::vector<double> late = lateness(starts, before, after);
    double wall_ms = ns_since(before.at, starts.back().at) * 1e-6;
    state.counters["median_late_ms"] = late[late.size() / 2];
    state.counters["worst_late_ms"] = late.back();
    state.counters["cpu_ms"] = cpu;
    state.counters["cpu_pct"] = wall_ms > 0 ? 100 * cpu / wall_ms : 0;
    state.counters["restarts"] = restarts;
  }
  pacing_sleep = saved_sleep;
  ireloj = saved_ireloj;
  freloj = saved_freloj;
}

BENCHMARK(BM_FramePacing)
    ->ArgName("sleep")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
