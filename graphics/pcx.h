// pcx.h - screenshots: the frame as a 256-colour PCX file with the game's
// palette, under the first free name SNAP0000.PCX, SNAP0001.PCX, ... of the
// working directory.
//
// Depends on: the game's palette `paleta` (palette.h), the screen size
// (screen.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

inline constexpr int PCX_HEADER = 128;
inline constexpr int PCX_PALETTE_MARK = 12;
// The longest run one byte pair can carry.
inline constexpr int PCX_MAX_RUN = 63;
// Screenshot names are tried up to this number.
inline constexpr int SNAP_LIMIT = 100000000;

// Run-length codes of `width` x `height` pixels (rows follow each other)
// into `out`, which has room for 2 x width x height bytes; their length.
size_t pcx_encode(const uint8_t* pixels, int width, int height, uint8_t* out);
// The 128-byte header of a picture of that size.
void pcx_header(int width, int height, uint8_t out[PCX_HEADER]);
// Writes the picture as a PCX file with `paleta` to `stream`: 0 when
// written, 1 when there is no work buffer (nothing is written). A picture
// without pixels has none.
int graba_PCX(const uint8_t* buffer, int width, int height, FILE* stream);
// Writes `buffer` (vga_an x vga_al) as the first SNAP%04d.PCX of the
// working directory that nothing has yet, not even a dangling link; nothing when it cannot be
// created.
void snapshot(const uint8_t* buffer);
