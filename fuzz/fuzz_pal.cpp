// fuzz_pal.cpp - takes a fuzzed file as load_pal reads it (its first 1352
// bytes at most), finds its palette and adopts it: the fade-out, the
// transparency table, the system font's colours and the fade-in steps.
//
// Depends on: graphics/palette.h, graphics/ghost.h, graphics/fonts.h,
// core/memory_image.h (the fading cell).
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/memory_image.h"
#include "graphics/fonts.h"
#include "graphics/ghost.h"
#include "graphics/palette.h"

namespace {

bool set_up() {
  if (!mem_alloc() || !alloc_ghost() || !crea_cuad()) return false;
  system_font();
  return true;
}

volatile unsigned fuzz_sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = set_up();
  if (!ready) return 0;
  palette_init();
  uint8_t file[PAL_FILE_LEN];
  size_t len = std::min(size, sizeof file);
  std::memcpy(file, data, len);
  const uint8_t* colours = palette_in_file(file, len);
  if (!colours) return 0;
  adopt_palette(colours);
  for (int frame = 0; frame < 9; frame++) palette_step();
  unsigned sum = 0;
  for (int i = 0; i < 65536; i++) sum += ghost[i];
  fuzz_sink = sum + dac[767] + unsigned(last_c1);
  return 0;
}
