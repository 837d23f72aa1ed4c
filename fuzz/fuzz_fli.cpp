// fuzz_fli.cpp - plays a fuzzed FLI/FLC file from memory: the header, then
// up to 64 frames of chunks decoded into the background and the palette of
// a 320 x 200 screen surface. A read failure's way out (status 1) comes
// back through the exit handler, so one process runs input after input.
//
// Depends on: graphics/fli.h, graphics/screen.h and graphics/video.h (the
// background and the surface), core/errors.h (zot_exit_handler), SDL 1.2 on
// its dummy driver.
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/errors.h"
#include "graphics/fli.h"
#include "graphics/screen.h"
#include "graphics/video.h"

namespace {
struct ExitCalled {};
[[noreturn]] void throw_exit(int) { throw ExitCalled{}; }

constexpr int FRAMES = 64;

bool start() {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
  vga = SDL_SetVideoMode(320, 200, 8, 0);
  if (!vga || !std::freopen("/dev/null", "w", stdout)) return false;
  zot_exit_handler = throw_exit;
  return alloc_screen_buffers();
}

volatile unsigned fuzz_sink;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = start();
  if (!ready || size == 0) return 0;
  static std::vector<uint8_t> file;
  file.assign(data, data + size);
  try {
    if (StartFLI_stream(fmemopen(file.data(), file.size(), "rb"), "fuzz.flc") > 0)
      for (int f = 0; f < FRAMES && Nextframe() > 0; f++) {
      }
  } catch (const ExitCalled&) {
  }
  EndFli();
  fuzz_sink = copia2[0] + copia2[320 * 200 - 1];
  return 0;
}
