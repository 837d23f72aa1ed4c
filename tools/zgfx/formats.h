// formats.h - the run-time's graphic files in memory and as bytes: FPG
// collections, single MAP graphics, PAL palettes and FNT fonts.
//
// Depends on: graphics/graphics.h and graphics/fonts.h for the layouts the
// run-time reads (constants only, nothing of the run-time is linked).
//
// The readers accept exactly what the run-time's loaders accept and say
// why when they refuse; the writers produce files those loaders take. A
// file read and written again keeps every byte the run-time can see.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "graphics/file_layouts.h"  // MAGIC_LEN and the offsets

namespace zgfx {

// ---- constants ------------------------------------------------------------------

constexpr int PALETTE_BYTES = 768;   // 256 x red, green, blue, 0..63 each
constexpr int RANGES_BYTES = 576;    // 16 colour ranges the run-time never reads
constexpr int FPG_NAME_LEN = 44;     // an FPG entry's descriptive text
constexpr int MAP_NAME_LEN = 32;     // a MAP file's description
constexpr int MAX_CODE = 999;        // FPG codes are 1..999
constexpr int MAP_MAX_SIDE = 65535;  // MAP sizes and every control point are 16-bit
constexpr int GLYPH_MAX_WIDTH = 255;

enum class Kind { unknown, fpg, map, pal, fnt };

// ---- in memory ------------------------------------------------------------------

// 6-bit colours and the colour ranges stored beside them.
struct Palette {
  std::array<uint8_t, PALETTE_BYTES> rgb{};
  std::array<uint8_t, RANGES_BYTES> ranges{};
  bool operator==(const Palette&) const = default;
};

struct Point {
  uint16_t x, y;  // 0xFFFF as point 0's x: no centre, the middle pixel is used
  bool operator==(const Point&) const = default;
};

struct Graphic {
  int32_t code = 0;            // 1..999 in an FPG; anything in a MAP
  int32_t width = 0, height = 0;
  std::vector<Point> points;   // point 0 is the centre
  std::vector<uint8_t> pixels;  // width x height colour indices, 0 transparent
  std::string name;            // the text field without its trailing zero bytes
  bool operator==(const Graphic&) const = default;
};

struct FpgFile {
  Palette palette;
  std::vector<Graphic> graphics;  // in file order
};

struct MapFile {
  Palette palette;
  Graphic graphic;
};

struct Glyph {
  int32_t width = 0;  // 0: no glyph, the character advances by the space width
  int32_t height = 0;
  int32_t voffset = 0;          // rows from the top of the line to the glyph's top
  std::vector<uint8_t> pixels;  // width x height
  bool operator==(const Glyph&) const = default;
};

struct FntFile {
  Palette palette;
  std::array<Glyph, 256> glyphs;
};

// ---- reading --------------------------------------------------------------------

// What the first bytes say the file is.
Kind kind_of(std::span<const uint8_t> bytes);
const char* kind_name(Kind kind);  // "FPG", "MAP", "PAL", "FNT", "unknown"

// Each reader fills its file and returns "", or returns the reason for a
// refusal ("not an FPG file (bad magic)") and leaves the file half filled.
// An FPG ends, as the run-time reads it, at the first code outside 1..999;
// two entries of one code are both kept (the run-time shows the later).
std::string read_fpg(std::span<const uint8_t> bytes, FpgFile& fpg);
std::string read_map(std::span<const uint8_t> bytes, MapFile& map);
std::string read_fnt(std::span<const uint8_t> bytes, FntFile& fnt);
std::string read_pal(std::span<const uint8_t> bytes, Palette& palette);

// The palette of any of the four kinds; colour ranges cut off by the end of
// the file read as zeros, as the palette itself must be whole.
std::string read_any_palette(std::span<const uint8_t> bytes, Palette& palette);

// ---- writing --------------------------------------------------------------------

// Each writer checks what the format cannot hold (codes, sizes, name
// lengths, glyph widths) and returns "" with `out` filled, or the reason.
std::string write_fpg(const FpgFile& fpg, std::vector<uint8_t>& out);
std::string write_map(const MapFile& map, std::vector<uint8_t>& out);
std::string write_fnt(const FntFile& fnt, std::vector<uint8_t>& out);
std::vector<uint8_t> write_pal(const Palette& palette);

// ---- graphics -------------------------------------------------------------------

struct Centre {
  int32_t x, y;
};

// The centre the run-time uses: point 0 unless there is none or its x is
// 0xFFFF, else the middle pixel rounded towards the top-left.
Centre centre_of(const Graphic& g);

}  // namespace zgfx
