// splash.cpp - the start-up splash picture and its display.
//
// Depends on: SDL 1.2, the screen surface (video.h).
//
// The picture is drawn by this file: a gradient with the run-time's name in
// a small glyph table scaled up, shadowed. It goes through a BMP file in
// memory, loaded by SDL and blitted onto an 8-bit picture with a palette of
// its own (3 bits of red, 3 of green, 2 of blue), so it looks the same on a
// display of any depth; that picture is then shown like a frame, scaled
// and centred as the game's frames will be.
#include "graphics/splash.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "graphics/screen.h"
#include "graphics/video.h"

uint8_t madewithsplash[SPLASH_BMP_SIZE];

namespace {

// 5 x 7 glyphs, one byte per row, bit 4 the leftmost column.
struct Glyph {
  char c;
  std::array<uint8_t, 7> rows;
};

constexpr std::array<Glyph, 8> glyphs = {{
    {'z', {0x00, 0x00, 0x1f, 0x02, 0x04, 0x08, 0x1f}},
    {'o', {0x00, 0x00, 0x0e, 0x11, 0x11, 0x11, 0x0e}},
    {'t', {0x08, 0x08, 0x1e, 0x08, 0x08, 0x09, 0x06}},
    {'3', {0x1e, 0x01, 0x01, 0x0e, 0x01, 0x01, 0x1e}},
    {'2', {0x0e, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1f}},
    {'r', {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}},
    {'u', {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0d}},
    {'n', {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11}},
}};

constexpr char title[] = "zot32run";
constexpr int GLYPH_W = 5, GLYPH_H = 7, ADVANCE = 6, SCALE = 6;
constexpr int TITLE_W = ((sizeof title - 1) * ADVANCE - 1) * SCALE;
constexpr int TITLE_X = (SPLASH_W - TITLE_W) / 2;
constexpr int TITLE_Y = (SPLASH_H - GLYPH_H * SCALE) / 2;
constexpr int SHADOW = 3;

constexpr const Glyph* glyph_of(char c) {
  for (const Glyph& g : glyphs)
    if (g.c == c) return &g;
  return nullptr;
}

// Is the title's ink at picture pixel (x, y)?
bool ink(int x, int y) {
  int tx = x - TITLE_X, ty = y - TITLE_Y;
  if (tx < 0 || ty < 0 || tx >= TITLE_W || ty >= GLYPH_H * SCALE) return false;
  int col = tx / SCALE, row = ty / SCALE;
  int letter = col / ADVANCE, gx = col % ADVANCE;
  if (gx >= GLYPH_W) return false;
  const Glyph* g = glyph_of(title[letter]);
  return g && (g->rows[size_t(row)] >> (GLYPH_W - 1 - gx) & 1);
}

// The colour of picture pixel (x, y), top-left origin, as 0x00RRGGBB.
uint32_t colour_at(int x, int y) {
  if (ink(x, y)) return 0xf0f0ff;
  if (ink(x - SHADOW, y - SHADOW)) return 0x100818;
  uint32_t r = uint32_t(24 + y * 72 / SPLASH_H);
  uint32_t g = uint32_t(8 + x * 48 / SPLASH_W);
  uint32_t b = uint32_t(96 + y * 128 / SPLASH_H);
  return r << 16 | g << 8 | b;
}

void write_headers(uint8_t* bmp) {
  std::memset(bmp, 0, SPLASH_PIXELS_AT);
  // File header.
  bmp[0] = 'B';
  bmp[1] = 'M';
  put_le32(bmp + 2, SPLASH_BMP_SIZE);
  put_le32(bmp + 10, SPLASH_PIXELS_AT);
  // 124-byte info header: size, bottom-up rows, 32 bpp in bit fields.
  uint8_t* h = bmp + 14;
  put_le32(h + 0, 124);
  put_le32(h + 4, SPLASH_W);
  put_le32(h + 8, SPLASH_H);
  put_le16(h + 12, 1);   // planes
  put_le16(h + 14, 32);  // bits per pixel
  put_le32(h + 16, 3);   // bit fields
  put_le32(h + 20, SPLASH_W * SPLASH_H * 4);
  put_le32(h + 24, 2835);  // 72 dpi
  put_le32(h + 28, 2835);
  put_le32(h + 40, 0x00ff0000);  // red, green, blue, alpha masks
  put_le32(h + 44, 0x0000ff00);
  put_le32(h + 48, 0x000000ff);
  put_le32(h + 52, 0xff000000);
  put_le32(h + 56, 0x73524742);  // colour space "sRGB"
  put_le32(h + 108, 4);          // rendering intent: pictures
}

}  // namespace

std::span<const uint8_t> build_madewithsplash() {
  static bool built = false;
  if (!built) {
    write_headers(madewithsplash);
    uint8_t* px = madewithsplash + SPLASH_PIXELS_AT;
    for (int row = 0; row < SPLASH_H; row++) {
      int y = SPLASH_H - 1 - row;  // the file holds the bottom row first
      for (int x = 0; x < SPLASH_W; x++, px += 4) put_le32(px, 0xff000000u | colour_at(x, y));
    }
    built = true;
  }
  return {madewithsplash, sizeof madewithsplash};
}

void splash_palette(SDL_Color* colours) {
  for (int i = 0; i < 256; i++) {
    colours[i].r = uint8_t((i >> 5) * 255 / 7);
    colours[i].g = uint8_t((i >> 2 & 7) * 255 / 7);
    colours[i].b = uint8_t((i & 3) * 255 / 3);
    colours[i].unused = 0;
  }
}

void madewith() {
  if (!vga) return;
  std::span<const uint8_t> bmp = build_madewithsplash();
  SDL_RWops* rw = SDL_RWFromConstMem(bmp.data(), int(bmp.size()));
  SDL_Surface* picture = rw ? SDL_LoadBMP_RW(rw, 1) : nullptr;
  if (!picture) return;
  SDL_Color colours[256];
  splash_palette(colours);
  SDL_Surface* indexed = SDL_CreateRGBSurface(SDL_SWSURFACE, SPLASH_W, SPLASH_H, 8, 0, 0, 0, 0);
  if (indexed) {
    SDL_SetColors(indexed, colours, 0, 256);
    SDL_BlitSurface(picture, nullptr, indexed, nullptr);
    // The splash goes in the top-left corner of a black screen.
    std::vector<uint8_t> frame(size_t(vga_an) * size_t(vga_al), 0);
    const int w = std::min(vga_an, SPLASH_W), h = std::min(vga_al, SPLASH_H);
    const auto* px = static_cast<const uint8_t*>(indexed->pixels);
    for (int y = 0; y < h; y++) std::memcpy(&frame[size_t(y) * size_t(vga_an)], px + y * indexed->pitch, size_t(w));
    show_colours(colours);
    show_on_surface(frame.data());
    SDL_FreeSurface(indexed);
  }
  SDL_FreeSurface(picture);
  SDL_Flip(vga);
}
