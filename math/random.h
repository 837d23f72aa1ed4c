// random.h - the run-time's own random generator and the rand built-in.
//
// Depends on core/memory_image.h (pila, sp) for the handler. The generator
// is never seeded by the run-time itself, so an unseeded game gets the
// same numbers on every run.
#pragma once

#include <cstdint>

// Bytes 0..126 are the pool, byte 127 the current position.
constexpr int SEED_LEN = 128;
extern uint8_t seed[SEED_LEN];

// One generator step: the next output byte.
uint8_t rnd_step();

// A random integer in min..max (either order); offered to plug-ins too.
int _random(int min, int max);

// Fills the state with the four bytes of `semilla` and stirs it.
void init_rnd(int semilla);

// Built-in handler: min, max -> random integer.
void zotrandom();
