// fixtures.h - graphic and font files written byte by byte for the tests.
//
// The writers build files in memory so that each test states exactly the
// bytes it hands to the loaders. Depends on graphics/graphics.h
// (fpg_from_buffer) for entering an FPG into the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Overwrites the four bytes at `pos`, little-endian; throws past the end.
void put32_at(Bytes& b, size_t pos, int64_t v);

// ---- FNT -----------------------------------------------------------------------------

struct FntGlyph {
  int code;
  int32_t width, height, voffset;
  std::vector<uint8_t> pixels = {};  // appended to the file
  int64_t offset = -1;               // -1: where the pixels were appended
};

// Header with the magic, a palette and empty colour ranges, the glyph table,
// then each glyph's pixels in turn.
Bytes fnt_bytes(const std::vector<FntGlyph>& glyphs);

// ---- FPG -----------------------------------------------------------------------------

struct FpgGraphic {
  int code, width, height;
  std::vector<std::pair<int, int>> points;  // written as 16-bit pairs
  std::vector<uint8_t> pixels;              // width x height of them
};

// An FPG of these graphics, with a black palette and blank names.
Bytes fpg_bytes(const std::vector<FpgGraphic>& graphics);

// Enters a copy of the FPG `file` into the first free slot of the store
// (a failure fails the test); returns the slot.
int install_fpg(const Bytes& file);

// Writes the bytes to `path` (the test fails when they cannot be written).
void write_bytes(const std::string& path, const Bytes& b);

// ---- frame dumps ---------------------------------------------------------------------

// An 8-bit BMP as colour indices, row after row (w and h 0 when it cannot
// be read, which fails the test).
struct IndexedPicture {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  uint8_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};
IndexedPicture read_bmp8(const std::string& path);

// DIR/frames/frameNNNNN.bmp, where ZOT_FRAME_DUMP=frames run in DIR writes
// frame n.
std::string frame_dump_path(const std::string& dir, int frame);
