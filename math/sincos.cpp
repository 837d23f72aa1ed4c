// sincos.cpp - builds the sine and cosine tables from one quarter turn.
//
// Depends on the host math library (sin).
#include "math/sincos.h"

#include <cmath>

int32_t seno[SINCOS_LEN], coseno[SINCOS_LEN];

void init_sin_cos() {
  for (int k = 1; k < 1024; k++) {
    // The step 1131/737280 is a touch above 2*pi/4096 and is taken in
    // single precision; the tables depend on both.
    float x = static_cast<float>(k * 1131) / 737280.0f;
    int32_t v = static_cast<int32_t>(std::sin(static_cast<double>(x)) * 256.0 * 65536.0);
    seno[k] = v;
    seno[2048 - k] = v;
    seno[2048 + k] = -v;
    seno[4096 - k] = -v;
    coseno[1024 - k] = v;
    coseno[1024 + k] = -v;
    coseno[3072 - k] = -v;
    coseno[3072 + k] = v;
  }
  // The loop never reaches the quarter points; they are set exactly.
  seno[0] = 0;
  seno[1024] = 16777216;
  seno[2048] = 0;
  seno[3072] = -16777216;
  seno[4096] = 0;
  coseno[0] = 16777216;
  coseno[1024] = 0;
  coseno[2048] = -16777216;
  coseno[3072] = 0;
  coseno[4096] = 16777216;
}
