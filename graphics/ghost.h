// ghost.h - the transparency table (what colour a 50 % mix of two palette
// colours shows), the squared-difference table used to build it, and the
// nearest-colour search that picks the system font's colours.
//
// Depends on: graphics/palette.h (paleta, last_c1).
#pragma once

#include <array>
#include <cstdint>

extern uint8_t* ghost;  // 256 x 256 mix results: ghost[a * 256 + b]
extern int32_t* cuad;   // 64 x 64: cuad[i * 64 + j] = (i - j)^2

// The palette with every component times 4 (0..252).
extern uint8_t dac4[768];

// One point per palette colour (components times 4) and the colour cube
// it lies in: 8 x 8 x 8 cubes of side 8 over the 6-bit colour space.
struct Punto {
  uint8_t r, g, b;
  int16_t next;  // next colour of the same cube; -1 ends the list
};
extern std::array<Punto, 256> tpuntos;
// First colour of each cube's list (-1: empty); lists run from the highest
// colour index down.
extern std::array<int16_t, 512> vcubos;

// Result of the last find_color: its distance and its colour.
extern int find_min, find_col;

bool alloc_ghost();
// Builds `cuad`; false when it cannot be allocated.
bool crea_cuad();

// Rebuilds dac4, the points and the cubes from `paleta`.
void init_ghost();
// Fills `ghost` from the cubes built by init_ghost.
void crear_ghost();
// find_col = the colour of 1..255, other than last_c1, nearest to (r, g, b)
// on `paleta`; the lowest index wins a tie.
void find_color(uint8_t r, uint8_t g, uint8_t b);
