// ghost.h - the transparency table and the squared-difference table used
// to build it.
//
// Depends on: nothing.
#pragma once

#include <cstdint>

extern uint8_t* ghost;  // 256 x 256 blend results
extern int32_t* cuad;   // 64 x 64: cuad[i * 64 + j] = (i - j)^2

bool alloc_ghost();
// Builds `cuad`; false when it cannot be allocated.
bool crea_cuad();
