// ghost.cpp - storage of the transparency table and the squared-difference
// table.
//
// Depends on: nothing.
#include "graphics/ghost.h"

#include <cstdlib>

uint8_t* ghost = nullptr;
int32_t* cuad = nullptr;

bool alloc_ghost() {
  if (!ghost) ghost = static_cast<uint8_t*>(std::calloc(65536, 1));
  return ghost != nullptr;
}

bool crea_cuad() {
  if (!cuad) cuad = static_cast<int32_t*>(std::malloc(64 * 64 * sizeof(int32_t)));
  if (!cuad) return false;
  for (int i = 0; i < 64; i++)
    for (int j = 0; j < 64; j++) cuad[i * 64 + j] = (i - j) * (i - j);
  return true;
}
