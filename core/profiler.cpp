// profiler.cpp - counting and timing for --profile, and the frame phases.
#include "core/profiler.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/builtin_names.h"
#include "core/console.h"
#include "core/interpreter.h"
#include "core/memory_image.h"
#include "core/scheduler.h"
#include "core/symbols.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

std::string setting_profile;
bool profile_active = false;
bool phase_timing = false;
double last_phase_us[PH_COUNT] = {};

namespace {

// The cheapest clock there is; converted to microseconds with the rate
// measured over the run.
inline uint64_t ticks() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
#endif
}

double steady_us() {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Process types by code address, open addressing; the last slot takes the
// types beyond the table.
constexpr int TYPE_SLOTS = 512;
struct TypeRow {
  int32_t type = 0;
  bool used = false;
  uint64_t turns = 0, opcodes = 0, ticks = 0;
  std::array<uint64_t, BUILTIN_COUNT> bi_ticks{};
};
std::vector<TypeRow> types;  // TYPE_SLOTS rows while profiling

struct BuiltinRow {
  uint64_t calls = 0, ticks = 0;
};
std::array<BuiltinRow, BUILTIN_COUNT> builtins{};
std::array<uint64_t, PH_COUNT> phase_ticks{};
uint64_t phase_since = 0;
int phase_now = PH_BETWEEN;
std::array<uint64_t, PH_COUNT> frame_ticks{};

uint64_t segment_since = 0;
uint64_t run_ticks0 = 0;
double run_us0 = 0;
std::map<int32_t, std::string> type_names;
bool written = false;
// The turn is counted with its first segment's end, when a new process has
// set its type.
bool turn_open = false;

TypeRow* cached_row = nullptr;  // the row of the type looked up last

TypeRow& row_of(int32_t type) {
  if (cached_row && cached_row->type == type) return *cached_row;
  uint32_t h = (uint32_t(type) * 2654435761u) % (TYPE_SLOTS - 1);
  for (int k = 0; k < TYPE_SLOTS - 1; k++) {
    TypeRow& r = types[(h + k) % (TYPE_SLOTS - 1)];
    if (!r.used) {
      r.used = true;
      r.type = type;
      return *(cached_row = &r);
    }
    if (r.type == type) return *(cached_row = &r);
  }
  return types[TYPE_SLOTS - 1];
}

int32_t type_of(int pid) {
  if (pid < 0 || pid + loc::process_type >= MEM_CELLS) return 0;
  return mem[pid + loc::process_type];
}

double us_per_tick() {
  double dt = double(ticks() - run_ticks0);
  double us = steady_us() - run_us0;
  return dt > 0 && us > 0 ? us / dt : 0.001;
}

std::string type_name(int32_t type) {
  auto it = type_names.find(type);
  return it != type_names.end() ? it->second : "type " + std::to_string(type);
}

// Time is read when the type of what runs changes, not at every turn: a
// run of turns of one type (the usual order of the scheduler) costs one
// clock reading. `run_row` is the type being timed since `segment_since`.
TypeRow* run_row = nullptr;

void close_run(uint64_t now) {
  if (run_row) run_row->ticks += now - segment_since;
  segment_since = now;
  run_row = nullptr;
}

void at_exit() { profile_write(); }

}  // namespace

double profile_now_us() { return steady_us(); }

void phase_switch(FramePhase p) {
  uint64_t now = ticks();
  uint64_t spent = now - phase_since;
  phase_ticks[size_t(phase_now)] += spent;
  frame_ticks[size_t(phase_now)] += spent;
  close_run(now);
  phase_since = now;
  phase_now = p;
  if (p == PH_START) {  // a frame is complete: keep its phases for the overlay
    double k = run_ticks0 ? us_per_tick() : 0;
    if (!run_ticks0) {
      run_ticks0 = now;
      run_us0 = steady_us();
    }
    for (int i = 0; i < PH_COUNT; i++) last_phase_us[i] = double(frame_ticks[size_t(i)]) * k;
    frame_ticks.fill(0);
  }
}

void profile_start(const char* game_path) {
  if (setting_profile.empty()) return;
  types.assign(TYPE_SLOTS, TypeRow{});
  cached_row = run_row = nullptr;
  std::vector<Symbol> symbols;
  if (game_path && read_symbol_file(symbol_file_beside(game_path), symbols))
    for (const Symbol& s : symbols)
      if (s.kind == "process") type_names[s.value] = s.name;
  profile_active = true;
  phase_timing = true;
  interp_counting = true;
  run_ticks0 = phase_since = ticks();
  run_us0 = steady_us();
  builtins.fill(BuiltinRow{});
  phase_ticks.fill(0);
  written = false;
  static bool registered = false;  // one image after another (tests, benchmarks)
  if (!registered) std::atexit(at_exit);
  registered = true;
}

// A turn's time runs from the end of the one before (or the start of the
// turns), so the scheduler's pick of a process counts with its turn and the
// types' times add up to the phase.
void profile_turn_begin(int pid) {
  turn_open = true;
  TypeRow* r = &row_of(type_of(pid));
  if (r != run_row) {
    close_run(ticks());
    run_row = r;
  }
}

void profile_segment(int pid, uint64_t opcodes, bool turn_end) {
  TypeRow* r = &row_of(type_of(pid));
  if (turn_open) r->turns++, turn_open = false;
  r->opcodes += opcodes;
  // Another process runs inside the turn (SPAWN, back to the creator), or
  // the turn's process changed its type (its first turn): read the clock.
  if (!turn_end || r != run_row) {
    run_row = r;
    close_run(ticks());
  }
}

void profile_builtin(int n, void (*handler)()) {
  int32_t type = type_of(id);
  uint64_t t0 = ticks();
  handler();
  uint64_t spent = ticks() - t0;
  builtins[size_t(n)].calls++;
  builtins[size_t(n)].ticks += spent;
  row_of(type).bi_ticks[size_t(n)] += spent;
}

void profile_write() {
  if (!profile_active || written) return;
  written = true;
  close_run(ticks());  // the run ended inside a turn (exit)
  const double k = us_per_tick();
  FILE* f = std::fopen(setting_profile.c_str(), "w");
  if (!f) {
    error_line("cannot write the profile %s", setting_profile.c_str());
    return;
  }
  std::vector<const TypeRow*> rows;
  uint64_t all_ticks = 0;
  for (const TypeRow& r : types)
    if (r.used || r.turns || r.opcodes) rows.push_back(&r), all_ticks += r.ticks;
  std::sort(rows.begin(), rows.end(), [](const TypeRow* a, const TypeRow* b) { return a->ticks > b->ticks; });
  std::fprintf(f, "profile of %llu frames, %.0f us\n\n", static_cast<unsigned long long>(frames_done),
               steady_us() - run_us0);
  std::fprintf(f, "%-24s %10s %14s %12s %7s\n", "process type", "turns", "opcodes", "time us", "time %");
  for (const TypeRow* r : rows)
    std::fprintf(f, "%-24s %10llu %14llu %12.0f %6.1f%%\n", type_name(r->type).c_str(),
                 static_cast<unsigned long long>(r->turns), static_cast<unsigned long long>(r->opcodes),
                 double(r->ticks) * k, all_ticks ? 100.0 * double(r->ticks) / double(all_ticks) : 0.0);
  std::fprintf(f, "\n%-24s %10s %12s\n", "built-in", "calls", "time us");
  for (int n = 0; n < BUILTIN_COUNT; n++)
    if (builtins[size_t(n)].calls)
      std::fprintf(f, "%-24s %10llu %12.0f\n", std::string(fname_table[size_t(n)]).c_str(),
                   static_cast<unsigned long long>(builtins[size_t(n)].calls),
                   double(builtins[size_t(n)].ticks) * k);
  std::fprintf(f, "\n%-24s %12s %12s\n", "frame phase", "time us", "per frame us");
  for (int p = 0; p < PH_COUNT; p++)
    std::fprintf(f, "%-24s %12.0f %12.1f\n", phase_names[p], double(phase_ticks[size_t(p)]) * k,
                 frames_done ? double(phase_ticks[size_t(p)]) * k / double(frames_done) : 0.0);
  std::fclose(f);

  FILE* fo = std::fopen((setting_profile + ".folded").c_str(), "w");
  if (!fo) {
    error_line("cannot write the profile %s.folded", setting_profile.c_str());
    return;
  }
  for (const TypeRow* r : rows) {
    uint64_t in_builtins = 0;
    std::string name = type_name(r->type);
    for (char& c : name)
      if (c == ' ' || c == ';') c = '_';
    for (int n = 0; n < BUILTIN_COUNT; n++) {
      uint64_t t = r->bi_ticks[size_t(n)];
      if (!t) continue;
      in_builtins += t;
      std::fprintf(fo, "%s;%s %llu\n", name.c_str(), std::string(fname_table[size_t(n)]).c_str(),
                   static_cast<unsigned long long>(double(t) * k + 0.5));
    }
    uint64_t self = r->ticks > in_builtins ? r->ticks - in_builtins : 0;
    std::fprintf(fo, "%s %llu\n", name.c_str(), static_cast<unsigned long long>(double(self) * k + 0.5));
  }
  std::fclose(fo);
}
