// frame_dump.cpp - writing each shown frame to a BMP file for automated
// runs.
//
// Depends on: SDL 1.2, the screen surface and its scale (video.h), the
// screen size (screen.h).
//
// The surface is saved rather than the frame buffer: its palette is the
// one the player saw, fades included; a surface that does not hold the
// screen pixel for pixel gives the last frame shown in the colours shown. A failure is reported once, on
// standard error, so the run's standard output stays what the game wrote.
#include "graphics/frame_dump.h"

#include <SDL.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/settings.h"
#include "graphics/screen.h"
#include "graphics/video.h"
#include "graphics/view.h"

char frame_dump_dir[1024];

static bool dump_failed_once = false;

void frame_dump_init() {
  frame_dump_dir[0] = '\0';
  dump_failed_once = false;
  const char* dir = setting_frame_dump.c_str();
  if (!*dir) return;
  // Room for "/frame" and five or more digits of a frame number; the
  // setting refuses a longer name.
  if (std::strlen(dir) + 24 > sizeof frame_dump_dir) return;
  std::snprintf(frame_dump_dir, sizeof frame_dump_dir, "%s", dir);
  mkdir(frame_dump_dir, 0777);  // one level, as a convenience; it may exist
}

// The frame last put on a scaled, aspect-corrected or full-screen surface,
// in the colours shown: the file has the game's own size whatever the view.
static SDL_Surface* shown_copy() {
  if (!shown_frame || vga_an <= 0 || vga_al <= 0) return nullptr;
  SDL_Surface* out = SDL_CreateRGBSurface(SDL_SWSURFACE, vga_an, vga_al, 8, 0, 0, 0, 0);
  if (!out) return nullptr;
  SDL_SetColors(out, shown_colours, 0, 256);
  auto* dst = static_cast<uint8_t*>(out->pixels);
  for (int y = 0; y < vga_al; y++)
    std::memcpy(dst + y * out->pitch, shown_frame + size_t(y) * size_t(vga_an), size_t(vga_an));
  return out;
}

// A scaled window is sampled once per screen pixel, so the file has the
// game's own size whatever ZOT_SCALE says.
static SDL_Surface* unscaled_copy() {
  if (view.aspect || view.off_x || view.off_y || vga->format->BitsPerPixel != 8) return shown_copy();
  const int n = std::max(view.scale, 1), w = std::min(vga_an, vga->w / n), h = std::min(vga_al, vga->h / n);
  if (w <= 0 || h <= 0 || !vga->format->palette) return nullptr;
  SDL_Surface* out = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 8, 0, 0, 0, 0);
  if (!out) return nullptr;
  SDL_SetColors(out, vga->format->palette->colors, 0, vga->format->palette->ncolors);
  bool locked = SDL_MUSTLOCK(vga) && SDL_LockSurface(vga) == 0;
  if (!SDL_MUSTLOCK(vga) || locked) {
    const auto* src = static_cast<const uint8_t*>(vga->pixels);
    auto* dst = static_cast<uint8_t*>(out->pixels);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) dst[y * out->pitch + x] = src[size_t(y) * n * vga->pitch + size_t(x) * n];
  }
  if (locked) SDL_UnlockSurface(vga);
  return out;
}

static int save_screen(const char* path) {
  if (view.scale <= 1 && !view.aspect && vga->w == vga_an && vga->format->BitsPerPixel == 8)
    return SDL_SaveBMP(vga, path);
  SDL_Surface* copy = unscaled_copy();
  if (!copy) return -1;
  int result = SDL_SaveBMP(copy, path);
  SDL_FreeSurface(copy);
  return result;
}

void frame_dump(int frame) {
  if (!frame_dump_dir[0] || !vga) return;
  char path[sizeof frame_dump_dir + 32];
  std::snprintf(path, sizeof path, "%s/frame%05d.bmp", frame_dump_dir, frame);
  if (save_screen(path) != 0 && !dump_failed_once) {
    dump_failed_once = true;
    std::fprintf(stderr, "ZOT_FRAME_DUMP: cannot write %s: %s\n", path, SDL_GetError());
  }
}
