// pacing_bench.cpp - how late frames start when the run-time waits for
// their due time at 60 frames per second, sleeping and then spinning or
// spinning only, and how much CPU the waiting costs.
//
// Depends on: the scheduler (pace_wait and the pacing state), SDL's clock,
// Google Benchmark.
//
// A frame is due when SDL's millisecond count reaches ten times its due
// hundredth. That count does not step evenly (within every second one value
// lasts two milliseconds and another a fraction of one), so the moment each
// value is reached is observed on the steady clock over one whole second
// before the frames; the pattern repeats exactly every second.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

#include "core/scheduler.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int FRAMES = 500;
constexpr double FPS = 60;

// When SDL's count reached each of 1000 consecutive values from `first`.
struct TickTimes {
  uint32_t first = 0;
  std::array<Clock::time_point, 1000> at{};

  Clock::time_point reached(uint32_t ms) const {
    uint32_t k = ms - first;
    return at[k % 1000] + std::chrono::seconds(k / 1000);
  }
};

// Spins for one second watching the count. A value skipped while this
// thread was not running gets the moment its successor was seen.
TickTimes observe_ticks() {
  TickTimes t;
  uint32_t last = SDL_GetTicks();
  int filled = -1;
  while (filled < 999) {
    uint32_t now = SDL_GetTicks();
    if (now == last) continue;
    Clock::time_point at = Clock::now();
    if (filled < 0) {
      t.first = now;
      t.at[++filled] = at;
    } else {
      for (uint32_t k = 0; k < now - last && filled < 999; k++) t.at[++filled] = at;
    }
    last = now;
  }
  return t;
}

double ms_between(Clock::time_point from, Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(t - from).count();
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
  uint32_t due_ms;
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
    starts.push_back({Clock::now(), uint32_t(due) * 10u});
  }
  return starts;
}

// Lateness of every frame start in ms, sorted.
std::vector<double> lateness(const std::vector<FrameStart>& starts, const TickTimes& ticks) {
  std::vector<double> late;
  late.reserve(starts.size());
  for (const FrameStart& s : starts) late.push_back(ms_between(ticks.reached(s.due_ms), s.at));
  std::sort(late.begin(), late.end());
  return late;
}

void BM_FramePacing(benchmark::State& state) {
  if (SDL_WasInit(SDL_INIT_TIMER) == 0) SDL_InitSubSystem(SDL_INIT_TIMER);
  const double saved_ireloj = ireloj, saved_freloj = freloj;
  const int saved_sleep = pacing_sleep;
  pacing_sleep = int(state.range(0));
  for (auto _ : state) {
    TickTimes ticks = observe_ticks();
    Clock::time_point t0 = Clock::now();
    double cpu0 = cpu_ms();
    int restarts = 0;
    std::vector<FrameStart> starts = run_frames(restarts);
    double cpu = cpu_ms() - cpu0;
    std::vector<double> late = lateness(starts, ticks);
    double wall_ms = ms_between(t0, starts.back().at);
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
