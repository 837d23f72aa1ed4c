// sincos.h - fixed-point sine and cosine tables for the mode-7 renderer.
//
// Depends on nothing. Entry k is the sine (cosine) of k/4096 of a full
// turn with 24 fractional bits (1.0 = 16777216).
#pragma once

#include <cstdint>

constexpr int SINCOS_LEN = 4097;
extern int32_t seno[SINCOS_LEN], coseno[SINCOS_LEN];

// Fills both tables; called once at start-up.
void init_sin_cos();
