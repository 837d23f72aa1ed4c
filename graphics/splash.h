// splash.h - the start-up splash: a picture generated here, held as a
// complete BMP file, and shown on the first mode set.
//
// Depends on: SDL 1.2 (loading and blitting), the screen surface (video.h).
#pragma once

#include <cstdint>
#include <span>

// 320 x 200 pixels, 32 bits each, bit-field compression, 124-byte header,
// pixel data at byte 138.
constexpr int SPLASH_W = 320, SPLASH_H = 200;
constexpr int SPLASH_PIXELS_AT = 14 + 124;
constexpr int SPLASH_BMP_SIZE = SPLASH_PIXELS_AT + SPLASH_W * SPLASH_H * 4;  // 256138

// The BMP file, built on first use.
extern uint8_t madewithsplash[SPLASH_BMP_SIZE];
// Fills `madewithsplash` once; later calls return the same bytes.
std::span<const uint8_t> build_madewithsplash();

// Shows the splash in the top-left corner of the screen, through the view
// like a frame, with the splash's own colours, and flips it.
void madewith();
// The splash's colours: 3 bits of red, 3 of green and 2 of blue per index.
struct SDL_Color;
void splash_palette(SDL_Color* colours);
