// window_icon.h - the window's icon: the run-time's ship, drawn here from a
// table of 16 x 16 colour letters and shown twice as large.
//
// Depends on: SDL 1.2 (SDL_WM_SetIcon, which must come before the first
// mode set).
#pragma once

#include <cstdint>

constexpr int ICON_CELLS = 16, ICON_SIZE = 32;

// The icon's colour at (x, y) of the 32 x 32 picture, as 0xAARRGGBB.
uint32_t window_icon_pixel(int x, int y);
// Gives the window its icon; nothing when SDL cannot make the surface.
void set_window_icon();
