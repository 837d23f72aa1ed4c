// bytes.h - little-endian numbers in byte buffers: every file format the
// run-time and its tools read or write (program images, FPG, MAP, FNT, FLI,
// WAV, BMP, PCX, saved globals) stores them so, whatever the machine.
//
// Depends on: nothing.
#pragma once

#include <cstdint>

constexpr uint16_t get_le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

constexpr uint32_t get_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr void put_le16(uint8_t* p, uint32_t v) {  // the low 16 bits of v
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

constexpr void put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
