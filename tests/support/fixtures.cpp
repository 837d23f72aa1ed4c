// fixtures.cpp - the FNT and FPG writers and the store's intake of an FPG.
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <fstream>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "graphics/file_layouts.h"
#include "graphics/fonts.h"
#include "graphics/graphics.h"

// The check comes before the first write, so a throw leaves b unchanged. Only the low 32 bits are
// kept: -2 is written as FE FF FF FF.
void put32_at(Bytes& b, size_t pos, int64_t v) {
  if (pos + 4 > b.size()) throw std::out_of_range("put32_at past the end");
  for (int i = 0; i < 4; i++) b[pos + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
}

Bytes fnt_bytes(const std::vector<FntGlyph>& glyphs) {
  // Everything before the pixels starts at 0, so codes without a glyph keep an all-zero table
  // entry.
  Bytes b(FNT_PIXELS, 0);
  std::memcpy(b.data(), fnt_magic, sizeof fnt_magic);
  b[MAGIC_LEN] = 1;  // the version
  for (int i = 0; i < 768; i++) b[size_t(FNT_PALETTE + i)] = uint8_t(i % 64);
  for (const FntGlyph& gl : glyphs) {
    // Taken before the insert, this is the file offset where the glyph's pixels begin. If a code
    // comes twice, the later entry wins and the earlier pixels stay in the file.
    size_t at = b.size();
    b.insert(b.end(), gl.pixels.begin(), gl.pixels.end());
    size_t e = FNT_GLYPHS + FNT_GLYPH_ENTRY * size_t(gl.code);
    put32_at(b, e, gl.width);
    put32_at(b, e + 4, gl.height);
    put32_at(b, e + 8, gl.voffset);
    // A given offset replaces only the number in the table; the pixels are still appended.
    put32_at(b, e + 12, gl.offset >= 0 ? gl.offset : int64_t(at));
  }
  return b;
}

namespace {
void put32(Bytes& b, int32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}
void put16(Bytes& b, int v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
}  // namespace

Bytes fpg_bytes(const std::vector<FpgGraphic>& graphics) {
  // Magic and version, then the palette and colour ranges left at 0.
  Bytes b(FPG_ENTRIES, 0);
  std::copy(std::begin(fpg_magic), std::end(fpg_magic), b.begin());
  b[MAGIC_LEN] = 1;  // the version
  for (const FpgGraphic& gr : graphics) {
    put32(b, gr.code);
    // The 64 covers the fixed part: code, this length, 44 blank bytes, width, height and point
    // count (4 + 4 + 44 + 12). Two points and 6 pixels give 64 + 8 + 6 = 78.
    put32(b, int32_t(64 + 4 * gr.points.size() + gr.pixels.size()));
    b.resize(b.size() + 44, ' ');
    put32(b, gr.width);
    put32(b, gr.height);
    put32(b, int32_t(gr.points.size()));
    for (auto [x, y] : gr.points) {
      put16(b, x);
      put16(b, y);
    }
    b.insert(b.end(), gr.pixels.begin(), gr.pixels.end());
  }
  return b;
}

// The loader gets its own malloc'd copy, which is not freed here, and the caller keeps `file`.
// EXPECT_EQ does not stop the function, so a failed load still returns slot, which starts at -1.
int install_fpg(const Bytes& file) {
  auto* data = static_cast<uint8_t*>(std::malloc(file.size()));
  std::memcpy(data, file.data(), file.size());
  int slot = -1;
  EXPECT_EQ(fpg_from_buffer(data, long(file.size()), &slot), LF_OK);
  return slot;
}

// ---- frame dumps ---------------------------------------------------------------------

IndexedPicture read_bmp8(const std::string& path) {
  IndexedPicture p;
  SDL_Surface* s = SDL_LoadBMP(path.c_str());
  EXPECT_NE(s, nullptr) << path;
  if (!s) return p;
  EXPECT_EQ(s->format->BitsPerPixel, 8) << path;
  // Tested again because EXPECT_EQ lets the function go on; another depth leaves the picture
  // empty.
  if (s->format->BitsPerPixel == 8) {
    p.w = s->w;
    p.h = s->h;
    // Rows are pitch bytes apart, which can be more than the width. With width 5 and pitch 8,
    // pixel (2, 1) is read at 10 but stored at 7.
    for (int y = 0; y < s->h; y++)
      for (int x = 0; x < s->w; x++) p.px.push_back(static_cast<const uint8_t*>(s->pixels)[y * s->pitch + x]);
  }
  SDL_FreeSurface(s);
  return p;
}

// Frame 7 gives frame00007.bmp. Larger numbers widen the field, and name has room for any int.
std::string frame_dump_path(const std::string& dir, int frame) {
  char name[32];
  std::snprintf(name, sizeof name, "/frames/frame%05d.bmp", frame);
  return dir + name;
}

void write_bytes(const std::string& path, const Bytes& b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  EXPECT_TRUE(f.good()) << path;
}
