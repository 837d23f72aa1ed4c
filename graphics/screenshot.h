// screenshot.h - CTRL+ALT+S: the picture as the player sees it (scale and
// aspect applied, no borders) saved as a PNG file named after the time,
// "zot32run-YYYYMMDD-HHMMSS.png" ("-2", "-3"... when the name is taken),
// in the working directory or the one --screenshot-dir names.
//
// Depends on: libpng, the view and the shown colours (video.h, view.h),
// the link-proof file creation (files/create.h), settings.
#pragma once

#include <cstdint>
#include <string>

// Key code of S.
inline constexpr int KEY_S = 31;

// Writes `buffer` (vga_an x vga_al) as it is shown to a new time-stamped
// file; returns its path, or "" when it could not be written (a line on
// standard error says why).
std::string save_screenshot_png(const uint8_t* buffer);
// Writes w x h pixels of 0x00RRGGBB to `path` (which must not exist) as
// an 8-bit RGB PNG; false when that fails.
bool write_png_rgb(const char* path, const uint32_t* pixels, int w, int h);
