// scene_bench.cpp - one frame of a scene: N processes with 32 x 32 sprites
// at random places and depths on a 640 x 480 screen, drawn by the frame end
// in depth order. The cost per process should stay flat as N grows: the
// drawing order is sorted once per frame.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/memory_image.h"
#include "core/scheduler.h"
#include "core/settings.h"
#include "core/startup.h"
#include "input/keyboard.h"
#include "tools/zasm/zasm.h"

namespace {

namespace fs = std::filesystem;

void put32(std::vector<uint8_t>& b, int64_t v) {
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

// An FPG file with one 32 x 32 graphic (code 1): a ring of colours with a
// transparent corner, so the drawers take their transparent path too.
std::vector<uint8_t> sprite_fpg() {
  std::vector<uint8_t> b = {'f', 'p', 'g', 0x1A, 0x0D, 0x0A, 0x00, 1};
  for (int i = 0; i < 768; i++) b.push_back(uint8_t((i * 7) % 64));
  b.insert(b.end(), 576, 0);
  put32(b, 1);
  put32(b, 64 + 32 * 32);
  std::string name = "sprite";
  name.resize(44, ' ');
  b.insert(b.end(), name.begin(), name.end());
  put32(b, 32);
  put32(b, 32);
  put32(b, 0);
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) b.push_back(x + y < 6 ? 0 : uint8_t(1 + (x * 3 + y * 5) % 250));
  return b;
}

std::string scene_source(int n) {
  return R"(
.template size = 100
text fpgname "sprite.fpg"
global fpgfile = 0
process main()
  private k
  PUSH 640480
  BUILTIN set_mode
  POP
  PUSH fpgfile
  PUSH fpgname
  BUILTIN load_fpg
  ASSIGN
  POP
more:
  SPAWN spr
  POP
  PUSH k
  ADDID
  PREINC
  PUSH )" + std::to_string(n) +
         R"(
  LT
  JFALSE idle
  JUMP more
idle:
  FRAME
  JUMP idle
process spr()
  PUSH file
  ADDID
  PUSH fpgfile
  LOAD
  ASSIGN
  POP
  PUSH graphic
  ADDID
  PUSH 1
  ASSIGN
  POP
  PUSH x
  ADDID
  PUSH 0
  PUSH 639
  BUILTIN rand
  ASSIGN
  POP
  PUSH y
  ADDID
  PUSH 0
  PUSH 479
  BUILTIN rand
  ASSIGN
  POP
  PUSH z
  ADDID
  PUSH -1000
  PUSH 1000
  BUILTIN rand
  ASSIGN
  POP
wait:
  FRAME
  JUMP wait
)";
}

struct ExitCalled {
  int status;
};
[[noreturn]] void throw_exit(int status) { throw ExitCalled{status}; }

void BM_SceneFrame(benchmark::State& state) {
  int n = int(state.range(0));
  fs::path dir = fs::temp_directory_path() / ("zot_scene_" + std::to_string(getpid()));
  fs::create_directories(dir);
  {
    std::vector<uint8_t> fpg = sprite_fpg();
    std::ofstream(dir / "sprite.fpg", std::ios::binary).write(reinterpret_cast<const char*>(fpg.data()),
                                                              std::streamsize(fpg.size()));
  }
  fs::path old = fs::current_path();
  fs::current_path(dir);
  ZasmResult r = zasm_assemble(scene_source(n));
  if (!r.ok()) {
    state.SkipWithError(r.error.c_str());
    fs::current_path(old);
    return;
  }
  std::vector<uint8_t> file = zasm_program_file(r.cells);
  auto old_handler = zot_exit_handler;
  zot_exit_handler = throw_exit;
  // The run-time's console lines would mix with the report.
  std::fflush(stdout);
  int saved_out = dup(1);
  int null_out = open("/dev/null", O_WRONLY);
  dup2(null_out, 1);
  double total_ns = 0;
  int64_t frames = 0;
  try {
    setting_splash_ms = 0;
    mem_alloc();
    zot_reset();
    load_program_bytes(file.data(), file.size());
    inicializacion();
    unpaced = 1;
    for (int f = 0; f < 20; f++) mainloop();  // fades in, every sprite placed
    for (auto _ : state) {
      auto t0 = std::chrono::steady_clock::now();
      mainloop();
      total_ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
      frames++;
    }
  } catch (const ExitCalled& e) {
    state.SkipWithError(("the scene ended with status " + std::to_string(e.status)).c_str());
  }
  std::fflush(stdout);
  dup2(saved_out, 1);
  close(saved_out);
  close(null_out);
  zot_exit_handler = old_handler;
  fs::current_path(old);
  state.counters["procs"] = n;
  if (frames) state.counters["ns_per_proc"] = total_ns / double(frames) / n;
}

BENCHMARK(BM_SceneFrame)->Arg(10)->Arg(100)->Arg(1000)->Arg(7000)->Unit(benchmark::kMicrosecond);

}  // namespace
