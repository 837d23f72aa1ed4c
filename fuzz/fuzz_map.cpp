// fuzz_map.cpp - enters a fuzzed MAP file into the graphic store, once as
// the loader reads it from a stream and once handed in whole, reads the
// graphic it made, and unloads it again.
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

volatile unsigned fuzz_sink;

// Enters the file, reads the graphic it made and unloads it.
void enter_and_read(uint8_t* file, long len) {
  init_graphics();
  paleta_cargada = 1;
  int code = 0;
  if (map_from_buffer(file, len, &code) != LF_OK) return;

  GraphicRecord* rec;
  if (find_graphic(0, code, &rec) != GF_OK) std::abort();  // a loaded map is always found
  GraphicPoint c = graphic_centre(rec);
  unsigned sum = unsigned(c.x + c.y);
  for (int i = 0; i < rec->points; i++) sum += unsigned(graphic_point(rec, i).y);
  const uint8_t* px = graphic_pixels(rec);
  for (int64_t i = 0; i < int64_t(rec->width) * rec->height; i++) sum += px[i];
  fuzz_sink = sum;

  sp = 1;
  pila[sp] = code;
  unload_map();
  if (find_graphic(0, code, &rec) != GF_MISSING) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // As the loader reads it from a stream: the header, then what it asks for.
  std::vector<uint8_t> bytes(data, data + size);
  bytes.push_back(0);  // fmemopen wants a buffer even for no bytes
  uint8_t* kept = nullptr;
  long len = 0;
  if (FILE* f = fmemopen(bytes.data(), size, "rb"); f && read_map_file(f, &kept, &len) == LF_OK)
    enter_and_read(kept, len);

  // Handed in whole.
  auto* copy = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (!copy) return 0;
  if (size) std::memcpy(copy, data, size);
  enter_and_read(copy, long(size));
  return 0;
}
