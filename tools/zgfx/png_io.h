// png_io.h - PNG images in and out, through libpng.
//
// Depends on: libpng (pkg-config libpng).
//
// Any PNG is read as 8-bit RGBA; a palette image also keeps its colour
// indices and its palette, so that pictures drawn with a game's palette can
// keep their indices. Colours are taken as stored: gamma and colour profile
// chunks are ignored. Images are written as 8-bit palette PNGs whose colour
// 0 is fully transparent.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zgfx {

constexpr int64_t MAX_IMAGE_PIXELS = int64_t(1) << 26;  // 64 Mi pixels: 256 MiB as RGBA
constexpr int MAX_IMAGE_SIDE = 65535;

struct Image {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;  // width x height x {red, green, blue, alpha}
  // Palette images only:
  bool indexed = false;
  std::vector<uint8_t> indices;                  // width x height
  std::vector<std::array<uint8_t, 4>> colours;   // the palette, alpha from tRNS (255 without)
};

// Fills `img` and returns "", or returns the reason: "not a PNG file",
// "broken PNG file (...)", "too large (...)".
std::string decode_png(std::span<const uint8_t> bytes, Image& img);

// An 8-bit palette PNG of width x height indices; `rgb` holds the 256
// colours (8-bit red, green, blue); colour 0 is written fully transparent.
// "" or the reason.
std::string encode_png(int32_t width, int32_t height, std::span<const uint8_t> indices,
                       const std::array<uint8_t, 768>& rgb, std::vector<uint8_t>& out);

}  // namespace zgfx
