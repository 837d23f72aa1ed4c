// random.cpp - the byte-pool random generator behind rand and rand_seed.
//
// Depends on core/memory_image.h (pila, sp).
#include "math/random.h"

#include "core/memory_image.h"

uint8_t seed[SEED_LEN];

uint8_t rnd_step() {
  int c = seed[127];
  // After a seed whose top byte is 128 or more the position is out of the
  // pool for one step; masking keeps that read inside the state and is
  // the identity for every ordinary position.
  int i = (c + seed[c & 127]) % 128;
  if (i == 127) i = 0;
  seed[127] = static_cast<uint8_t>(i);
  uint8_t r = static_cast<uint8_t>((c + seed[i] + 1) % 256);
  seed[i] = r;
  return r;
}

int _random(int min, int max) {
  if (max < min) {
    int t = min;
    min = max;
    max = t;
  }
  uint32_t b1 = rnd_step(), b2 = rnd_step(), b3 = rnd_step(), b4 = rnd_step();
  int64_t v = ((b1 & 127u) << 24) | (b2 << 16) | (b3 << 8) | b4;
  // 64 bits: the full int32 span is 2^32, which would wrap to 0 in 32.
  int64_t range = static_cast<int64_t>(max) - min + 1;
  return static_cast<int32_t>(static_cast<uint32_t>(min + v % range));
}

void init_rnd(int semilla) {
  uint32_t s = static_cast<uint32_t>(semilla);
  for (int k = 0; k < SEED_LEN; k++) seed[k] = static_cast<uint8_t>(s >> (8 * (k % 4)));
  for (int k = 0; k < 2048; k++) rnd_step();
}

void zotrandom() {
  int min = pila[sp - 1], max = pila[sp];
  sp -= 1;
  pila[sp] = _random(min, max);
}
