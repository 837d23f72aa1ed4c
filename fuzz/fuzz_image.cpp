// fuzz_image.cpp - loads a fuzzed program image and runs a few frames.
//
// The input is the image's cells (little-endian); the program-file prefix
// is added here. Every way out of the program (exit, an error, the end of
// the instruction budget) comes back through the exit handler, so one
// process runs input after input.
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/errors.h"
#include "core/interpreter.h"
#include "core/memory_image.h"
#include "core/scheduler.h"
#include "core/settings.h"
#include "core/startup.h"
#include "input/keyboard.h"

namespace {
struct ExitCalled {};
[[noreturn]] void throw_exit(int) { throw ExitCalled{}; }

constexpr int FRAMES = 8;
constexpr uint64_t STEPS_PER_FRAME = 200000;

bool start() {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO);
  setting_splash_ms = 0;
  if (!std::freopen("/dev/null", "w", stdout)) return false;
  zot_exit_handler = throw_exit;
  return mem_alloc();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = start();
  if (!ready || size > size_t(MEM_CELLS) * 4) return 0;
  static std::vector<uint8_t> file;
  file.assign(PROGRAM_PREFIX, 0);
  file.insert(file.end(), data, data + size);
  zot_reset();
  try {
    load_program_bytes(file.data(), file.size());
    inicializacion();
    unpaced = 1;
    for (int f = 0; f < FRAMES && procesos != 0 && !alt_x; f++) {
      interp_budget = STEPS_PER_FRAME;
      mainloop();
    }
  } catch (const ExitCalled&) {
  }
  return 0;
}
