// window_icon.cpp - the window's icon, drawn from a table of letters.
//
// Depends on: SDL 1.2.
#include "graphics/window_icon.h"

#include <SDL.h>

#include <array>

namespace {

// '.' the night background, y gold hull, w the cockpit's glass, b blue
// body, r red wing tips, o the flame; the corners are left transparent.
constexpr std::array<const char*, ICON_CELLS> cells = {
    "................", "................", ".......yy.......", "......ywwy......",
    "......ywwy......", ".....yybbyy.....", ".....ybbbby.....", "....yybbbbyy....",
    "...yrybbbbyry...", "..yrryyyyyyrry..", "..yrr.yooy.rry..", "..yy..oooo..yy..",
    "......o..o......", "................", ".w...........w..", "................",
};

constexpr uint32_t colour_of(char c) {
  switch (c) {
    case 'y': return 0xfff2c14e;
    case 'w': return 0xffffffff;
    case 'b': return 0xff3fa7d6;
    case 'r': return 0xffd1495b;
    case 'o': return 0xfff78154;
    default: return 0xff1b1f3b;
  }
}

}  // namespace

uint32_t window_icon_pixel(int x, int y) {
  if (x < 0 || y < 0 || x >= ICON_SIZE || y >= ICON_SIZE) return 0;
  const int cx = x / 2, cy = y / 2;
  // Rounded corners, one cell.
  const bool corner = (cx == 0 || cx == ICON_CELLS - 1) && (cy == 0 || cy == ICON_CELLS - 1);
  return corner ? 0 : colour_of(cells[size_t(cy)][cx]);
}

void set_window_icon() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;  // SDL 1.2's call would crash without a driver
  SDL_Surface* icon = SDL_CreateRGBSurface(SDL_SWSURFACE, ICON_SIZE, ICON_SIZE, 32, 0x00ff0000, 0x0000ff00,
                                           0x000000ff, 0xff000000);
  if (!icon) return;
  if (SDL_LockSurface(icon) == 0) {
    for (int y = 0; y < ICON_SIZE; y++) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(icon->pixels) + y * icon->pitch);
      for (int x = 0; x < ICON_SIZE; x++) row[x] = window_icon_pixel(x, y);
    }
    SDL_UnlockSurface(icon);
    SDL_WM_SetIcon(icon, nullptr);
  }
  SDL_FreeSurface(icon);
}
