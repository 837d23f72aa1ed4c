// fuzz_fpg.cpp - enters a fuzzed FPG file into the graphic store, once as
// the loader reads it from a stream and once handed in whole, reads every
// graphic it left there, and unloads it again.
//
// Depends on: graphics/graphics.h, core/memory_image.h (pila, sp for the
// unload built-in), graphics/palette.h. The palette is marked as adopted
// so that only the store's own reading of the file is exercised.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/memory_image.h"
#include "graphics/graphics.h"
#include "graphics/palette.h"

namespace {

// Touches every byte a drawer may read, so a record reaching outside its
// file shows up.
unsigned read_graphic(const GraphicRecord* rec) {
  GraphicPoint c = graphic_centre(rec);
  unsigned sum = unsigned(c.x + c.y);
  for (int i = 0; i < rec->points; i++) sum += unsigned(graphic_point(rec, i).x);
  const uint8_t* px = graphic_pixels(rec);
  for (int64_t i = 0; i < int64_t(rec->width) * rec->height; i++) sum += px[i];
  return sum;
}

// The file as the loader reads it from a stream (its header first, then its
// entries up to where the walk stops); null when the reading refuses it.
uint8_t* read_as_file(const uint8_t* data, size_t size, long* len) {
  std::vector<uint8_t> copy(data, data + size);
  copy.push_back(0);  // fmemopen wants a buffer even for no bytes
  uint8_t* kept = nullptr;
  FILE* f = fmemopen(copy.data(), size, "rb");
  if (f && read_fpg_file(f, &kept, len) == LF_OK) return kept;
  return nullptr;
}

// The same bytes whole, for the checks of a buffer handed in directly.
uint8_t* whole_copy(const uint8_t* data, size_t size) {
  auto* whole = static_cast<uint8_t*>(std::malloc(size + 1));
  if (whole && size) std::memcpy(whole, data, size);
  return whole;
}

volatile unsigned fuzz_sink;

void enter_and_read(uint8_t* file, long len) {
  init_graphics();
  paleta_cargada = 1;
  int slot = -1;
  if (fpg_from_buffer(file, len, &slot) != LF_OK) return;
  for (int code = 1; code < FPG_CODES; code++) {
    GraphicRecord* rec;
    if (find_graphic(slot, code, &rec) == GF_OK) fuzz_sink = read_graphic(rec);
  }
  sp = 1;
  pila[sp] = slot;
  unload_fpg();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  long len = 0;
  if (uint8_t* kept = read_as_file(data, size, &len)) enter_and_read(kept, len);
  if (uint8_t* whole = whole_copy(data, size)) enter_and_read(whole, long(size));
  return 0;
}
