// screen.cpp - the screen buffers.
//
// Depends on: nothing.
#include "graphics/screen.h"

#include <cstdlib>

int vga_an = 320, vga_al = 200;
uint8_t* copia = nullptr;
uint8_t* copia2 = nullptr;
uint32_t splashtime = 0, oldticks = 0;

bool alloc_screen_buffers() {
  size_t n = size_t(vga_an) * size_t(vga_al);
  std::free(copia);
  std::free(copia2);
  copia = static_cast<uint8_t*>(std::calloc(n, 1));
  copia2 = static_cast<uint8_t*>(std::calloc(n, 1));
  return copia && copia2;
}
