// zot_bench.cpp - benchmarks of the interpreter and the scheduler, each next
// to the same work done by Lua 5.4 in the same binary, so the figures of one
// run can be compared directly.
//
// Depends on: the run-time library (start-up, scheduler, memory image,
// errors), the assembler (tools/zasm), Google Benchmark, Lua 5.4, SDL.
//
// Every image runs in-process: it is assembled, loaded into `mem` and
// started as the run-time itself would, with frames unpaced. Errors of the
// run-time come back as a C++ exception through `zot_exit_handler`, so a
// faulty image stops its benchmark instead of the whole binary.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/memory_image.h"
#include "core/profiler.h"
#include "core/scheduler.h"
#include "core/settings.h"
#include "core/startup.h"
#include "graphics/screen.h"
#include "input/keyboard.h"
#include "tools/zasm/zasm.h"

namespace {

using Clock = std::chrono::steady_clock;

double ns_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::nano>(b - a).count();
}

// ---- running images in-process ---------------------------------------------

struct ZotExit {
  int status;
};

[[noreturn]] void throw_exit(int status) { throw ZotExit{status}; }

std::string exit_text(const ZotExit& e) {
  return "the run-time ended the program (status " + std::to_string(e.status) + ")";
}

// Assembles `source` and loads it as the running image, its main process
// ready for the first frame. Returns "" or why it could not.
std::string start_image(const std::string& source, std::map<std::string, int>* symbols = nullptr) {
  ZasmResult r = zasm_assemble(source);
  if (!r.ok()) return "zasm: " + r.error;
  try {
    zot_reset();
    if (!mem_alloc()) return "no memory image";
    vga_an = 320;
    vga_al = 200;
    std::vector<uint8_t> file = zasm_program_file(r.cells);
    load_program_bytes(file.data(), file.size());
    inicializacion();
  } catch (const ZotExit& e) {
    return exit_text(e);
  }
  splashtime = 0;  // no splash: every frame runs the processes
  unpaced = 1;
  if (symbols) *symbols = std::move(r.symbols);
  return "";
}

// One frame; "" or the reason the run-time stopped.
std::string run_frame() {
  try {
    mainloop();
  } catch (const ZotExit& e) {
    return exit_text(e);
  }
  return "";
}

// How many process blocks the loaded image leaves room for, the main
// process's included: blocks follow each other from id_start, and a new one
// may not end past the last cell of `mem`.
int blocks_that_fit() { return (MEM_CELLS - iloc_len - id_start) / iloc_len + 1; }

// ---- Lua ---------------------------------------------------------------------

struct LuaCloser {
  void operator()(lua_State* L) const { lua_close(L); }
};
using LuaState = std::unique_ptr<lua_State, LuaCloser>;

LuaState new_lua() {
  LuaState L{luaL_newstate()};
  if (L) luaL_openlibs(L.get());
  return L;
}

// Compiles a chunk and keeps it in the registry; returns its reference or
// LUA_NOREF with the message in `err`.
int lua_chunk(lua_State* L, const char* code, std::string& err) {
  if (luaL_loadstring(L, code) != LUA_OK) {
    err = lua_tostring(L, -1);
    lua_pop(L, 1);
    return LUA_NOREF;
  }
  return luaL_ref(L, LUA_REGISTRYINDEX);
}

// ---- integer loop --------------------------------------------------------------

constexpr int LOOP_N = 10'000'000;

// What the loop must leave, and how many times its `if` was taken.
struct LoopReference {
  int32_t s = 0;
  int64_t taken = 0;
};

LoopReference loop_reference(int n) {
  LoopReference r;
  for (int i = 0; i < n; i++) {
    r.s += (i * 7) % 13;
    if (r.s > 1000) {
      r.s -= 1000;
      r.taken++;
    }
  }
  return r;
}

// The loop as a compiler emits it for two private locals i and s, then
// the final s stored into the global `result`.
std::string loop_source(int n) {
  return "const N = " + std::to_string(n) + R"(
global result
process main()
  private i, s
.test:
  PUSH i
  ADDID
  LOAD
  PUSH N
  LT
  JFALSE .done
  PUSH s
  ADDID
  PUSH i
  ADDID
  LOAD
  PUSH 7
  MUL
  PUSH 13
  REM
  ADDASG
  POP
  PUSH s
  ADDID
  LOAD
  PUSH 1000
  GT
  JFALSE .skip
  PUSH s
  ADDID
  PUSH 1000
  SUBASG
  POP
.skip:
  PUSH i
  ADDID
  POSTINC
  POP
  JUMP .test
.done:
  PUSH result
  PUSH s
  ADDID
  LOAD
  ASSIGN
  POP
  RETURN 0
end process
)";
}

// Instructions the program above executes, counted from its text: the
// prologue (PARAMS, SETTYPE, PRIVATE), per iteration the test (6), the
// addition (11), the comparison (6), the increment (4) and the JUMP, the
// subtraction (5) when its branch is taken, the last test, the store of the
// result (6) and RETURN.
int64_t loop_opcodes(int n, const LoopReference& ref) {
  return 3 + int64_t(n) * (6 + 11 + 6 + 4 + 1) + ref.taken * 5 + 6 + 6 + 1;
}

// Runs the integer loop image once; returns the ns the frame took, or -1
// with the reason in `err`.
double time_zot_loop(const LoopReference& ref, std::string& err) {
  std::map<std::string, int> syms;
  err = start_image(loop_source(LOOP_N), &syms);
  if (!err.empty()) return -1;
  auto t0 = Clock::now();
  while (procesos != 0 && !alt_x && err.empty()) err = run_frame();
  auto t1 = Clock::now();
  if (!err.empty()) return -1;
  int32_t got = mem[syms.at("result")];
  if (got != ref.s) {
    err = "the loop left " + std::to_string(got) + ", expected " + std::to_string(ref.s);
    return -1;
  }
  return ns_between(t0, t1);
}

constexpr const char* LUA_LOOP = R"(
local n = ...
local s = 0
for i = 0, n - 1 do
  s = s + (i * 7) % 13
  if s > 1000 then s = s - 1000 end
end
return s
)";

// Runs the Lua loop once; returns the ns lua_pcall took, or -1 with `err`.
double time_lua_loop(lua_State* L, int chunk, const LoopReference& ref, std::string& err) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
  lua_pushinteger(L, LOOP_N);
  auto t0 = Clock::now();
  int status = lua_pcall(L, 1, 1, 0);
  auto t1 = Clock::now();
  if (status != LUA_OK) {
    err = lua_tostring(L, -1);
    lua_pop(L, 1);
    return -1;
  }
  lua_Integer got = lua_tointeger(L, -1);
  lua_pop(L, 1);
  if (got != ref.s) {
    err = "the Lua loop left " + std::to_string(got) + ", expected " + std::to_string(ref.s);
    return -1;
  }
  return ns_between(t0, t1);
}

void BM_IntLoopZot(benchmark::State& state) {
  const LoopReference ref = loop_reference(LOOP_N);
  double total_ns = 0;
  std::string err;
  for (auto _ : state) {
    double ns = time_zot_loop(ref, err);
    if (ns < 0) break;
    total_ns += ns;
    state.SetIterationTime(ns * 1e-9);
  }
  if (!err.empty()) {
    state.SkipWithError(err.c_str());
    return;
  }
  const double runs = double(state.iterations());
  const double opcodes = double(loop_opcodes(LOOP_N, ref));
  state.counters["ns_per_iter"] = total_ns / (runs * LOOP_N);
  state.counters["ns_per_opcode"] = total_ns / (runs * opcodes);
  state.counters["opcodes_per_iter"] = opcodes / LOOP_N;
}

// A Lua state with the loop chunk compiled; "" or why there is none.
std::string lua_loop_setup(LuaState& L, int& chunk) {
  L = new_lua();
  if (!L) return "no Lua state";
  std::string err;
  chunk = lua_chunk(L.get(), LUA_LOOP, err);
  return err;
}

void BM_IntLoopLua(benchmark::State& state) {
  const LoopReference ref = loop_reference(LOOP_N);
  LuaState L;
  int chunk = LUA_NOREF;
  std::string err = lua_loop_setup(L, chunk);
  double total_ns = 0;
  if (err.empty()) {
    for (auto _ : state) {
      double ns = time_lua_loop(L.get(), chunk, ref, err);
      if (ns < 0) break;
      total_ns += ns;
      state.SetIterationTime(ns * 1e-9);
    }
  }
  if (!err.empty()) {
    state.SkipWithError(err.c_str());
    return;
  }
  state.counters["ns_per_iter"] = total_ns / (double(state.iterations()) * LOOP_N);
}

// Both loops in turn in every iteration, so the ratio compares runs made
// under the same conditions.
void BM_IntLoopRatio(benchmark::State& state) {
  const LoopReference ref = loop_reference(LOOP_N);
  LuaState L;
  int chunk = LUA_NOREF;
  std::string err = lua_loop_setup(L, chunk);
  double zot_ns = 0, lua_ns = 0;
  if (err.empty()) {
    for (auto _ : state) {
      double a = time_zot_loop(ref, err);
      double b = a >= 0 ? time_lua_loop(L.get(), chunk, ref, err) : -1;
      if (b < 0) break;
      zot_ns += a;
      lua_ns += b;
      state.SetIterationTime((a + b) * 1e-9);
    }
  }
  if (!err.empty()) {
    state.SkipWithError(err.c_str());
    return;
  }
  const double iters = double(state.iterations()) * LOOP_N;
  state.counters["zot_ns_per_iter"] = zot_ns / iters;
  state.counters["lua_ns_per_iter"] = lua_ns / iters;
  state.counters["ratio"] = zot_ns / lua_ns;
}

// ---- scheduler -------------------------------------------------------------------

// Main spawns N children that do nothing but give up their turn, then
// idles the same way.
std::string idle_source(int n) {
  return "const N = " + std::to_string(n) + R"(
process main()
  private k
.spawn:
  PUSH k
  ADDID
  LOAD
  PUSH N
  LT
  JFALSE .idle
  SPAWN idler
  POP
  PUSH k
  ADDID
  POSTINC
  POP
  JUMP .spawn
.idle:
  FRAME 0
  JUMP .idle
end process

process idler()
.turn:
  FRAME 0
  JUMP .turn
end process
)";
}

// As above, but every child changes its priority each frame and lives 16
// frames; a dying child first spawns its successor. The first children's
// lives are staggered over 1..16 frames, so one in 16 dies in every frame.
std::string churn_source(int n) {
  return "const N = " + std::to_string(n) + R"(
global deaths
local life
process main()
  private k
.spawn:
  PUSH k
  ADDID
  LOAD
  PUSH N
  LT
  JFALSE .idle
  PUSH k
  ADDID
  LOAD
  PUSH 16
  REM
  PUSH 1
  ADD
  SPAWN churner
  POP
  PUSH k
  ADDID
  POSTINC
  POP
  JUMP .spawn
.idle:
  FRAME 0
  JUMP .idle
end process

process churner(life)
.turn:
  FRAME
  PUSH priority
  ADDID
  PUSH priority
  ADDID
  LOAD
  PUSH 7
  MUL
  PUSHID
  ADD
  PUSH 100
  REM
  ASSIGN
  POP
  PUSH life
  ADDID
  PREDEC
  PUSH 0
  NE
  JFALSE .die
  JUMP .turn
.die:
  PUSH deaths
  PREINC
  POP
  PUSH 16
  SPAWN churner
  POP
  RETURN
end process
)";
}

// Frames run before the measured ones: the spawning frame and one full
// round of lives.
constexpr int WARM_FRAMES = 17;

// Times one frame per iteration with `n` children alive; reports ns per
// live process (the children and main).
void sched_frames(benchmark::State& state, const std::string& source) {
  const int n = int(state.range(0));
  std::map<std::string, int> syms;
  std::string err = start_image(source, &syms);
  for (int f = 0; f < WARM_FRAMES && err.empty(); f++) err = run_frame();
  if (err.empty() && procesos != n + 1)
    err = std::to_string(procesos) + " processes alive, expected " + std::to_string(n + 1);
  if (!err.empty()) {
    state.SkipWithError(err.c_str());
    return;
  }
  auto deaths = syms.find("deaths");
  int32_t deaths_before = deaths != syms.end() ? mem[deaths->second] : 0;
  auto t0 = Clock::now();
  for (auto _ : state) {
    err = run_frame();
    if (!err.empty()) break;
  }
  auto t1 = Clock::now();
  if (err.empty() && procesos != n + 1) err = "the number of live processes changed";
  if (!err.empty()) {
    state.SkipWithError(err.c_str());
    return;
  }
  double frames = double(state.iterations());
  state.counters["procs"] = n + 1;
  state.counters["ns_per_proc"] = ns_between(t0, t1) / (frames * (n + 1));
  if (deaths != syms.end())
    state.counters["deaths_per_frame"] = double(mem[deaths->second] - deaths_before) / frames;
}

void BM_SchedIdle(benchmark::State& state) { sched_frames(state, idle_source(int(state.range(0)))); }
void BM_SchedChurn(benchmark::State& state) { sched_frames(state, churn_source(int(state.range(0)))); }

// Starts `n` coroutines that only ever yield, each run up to its first
// yield; false when Lua refuses.
bool start_coroutines(lua_State* L, int n, std::vector<lua_State*>& cos) {
  if (luaL_dostring(L, "return function() while true do coroutine.yield() end end") != LUA_OK) return false;
  cos.assign(size_t(n), nullptr);
  for (lua_State*& co : cos) {
    co = lua_newthread(L);
    luaL_ref(L, LUA_REGISTRYINDEX);  // keeps the thread from the collector
    lua_pushvalue(L, -1);
    lua_xmove(L, co, 1);
    int nres = 0;
    if (lua_resume(co, L, 0, &nres) != LUA_YIELD) return false;
  }
  return true;
}

// One "frame" of the peer: every coroutine resumed once.
bool resume_all(lua_State* L, const std::vector<lua_State*>& cos) {
  for (lua_State* co : cos) {
    int nres = 0;
    if (lua_resume(co, L, 0, &nres) != LUA_YIELD) return false;
    lua_pop(co, nres);
  }
  return true;
}

void BM_LuaCoroutines(benchmark::State& state) {
  const int n = int(state.range(0));
  LuaState L = new_lua();
  std::vector<lua_State*> cos;
  if (!L || !start_coroutines(L.get(), n, cos)) {
    state.SkipWithError("cannot start the coroutines");
    return;
  }
  bool yielded = true;
  auto t0 = Clock::now();
  for (auto _ : state) {
    yielded = resume_all(L.get(), cos);
    if (!yielded) break;
  }
  auto t1 = Clock::now();
  if (!yielded) {
    state.SkipWithError("a coroutine did not yield");
    return;
  }
  state.counters["ns_per_resume"] = ns_between(t0, t1) / (double(state.iterations()) * n);
}

// The largest child count an image leaves room for, main's block and
// `spare` blocks (successors spawned before their parent ends) set aside.
int max_children(const std::string& source, int spare) {
  std::string err = start_image(source);
  if (!err.empty()) {
    std::fprintf(stderr, "zot_bench: %s\n", err.c_str());
    return 0;
  }
  return blocks_that_fit() - 1 - spare;
}

void register_all() {
  for (auto* b : {benchmark::RegisterBenchmark("BM_IntLoopZot", BM_IntLoopZot),
                  benchmark::RegisterBenchmark("BM_IntLoopLua", BM_IntLoopLua)})
    b->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_IntLoopRatio", BM_IntLoopRatio)
      ->Iterations(2)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);

  const int idle_max = max_children(idle_source(0), 0);
  const int churn_max = max_children(churn_source(0), 1);
  auto* idle = benchmark::RegisterBenchmark("BM_SchedIdle", BM_SchedIdle);
  auto* churn = benchmark::RegisterBenchmark("BM_SchedChurn", BM_SchedChurn);
  auto* lua = benchmark::RegisterBenchmark("BM_LuaCoroutines", BM_LuaCoroutines);
  for (int n : {10, 100, 1000}) {
    idle->Arg(n);
    churn->Arg(n);
    lua->Arg(n);
  }
  if (idle_max > 1000) idle->Arg(idle_max);
  if (churn_max > 1000) churn->Arg(churn_max);
  lua->Arg(idle_max > 1000 ? idle_max : 7000);
  for (auto* b : {idle, churn, lua}) b->Unit(benchmark::kMicrosecond)->MinTime(0.3);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) < 0) {
    std::fprintf(stderr, "zot_bench: SDL could not start: %s\n", SDL_GetError());
    return 1;
  }
  zot_exit_handler = throw_exit;
  setting_splash_ms = 0;
  // ZOT_PROFILE=FILE: every image runs profiled, as under --profile FILE.
  if (const char* profile = std::getenv("ZOT_PROFILE")) setting_profile = profile;
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  SDL_Quit();
  return 0;
}
