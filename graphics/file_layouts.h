// file_layouts.h - where things lie in the FPG, MAP, PAL and FNT files, and
// their magics: the one place the loaders, the palette reader, zgfx and the
// tests' fixture writers take them from.
//
// Depends on: nothing.
//
// Every one of these files starts with seven bytes: three lower-case
// letters naming the kind, then 1A 0D 0A 00; the eighth byte is a version
// no reader looks at. The palette (768 bytes of 0..63) and the 16 colour
// ranges (576 bytes) follow at PALETTE_AT, except in a MAP file.
#pragma once

#include <cstdint>

constexpr int MAGIC_LEN = 7;
inline constexpr uint8_t magic_tail[4] = {0x1a, 0x0d, 0x0a, 0x00};  // after the three letters
inline constexpr uint8_t fpg_magic[MAGIC_LEN] = {'f', 'p', 'g', 0x1a, 0x0d, 0x0a, 0x00};
inline constexpr uint8_t map_magic[MAGIC_LEN] = {'m', 'a', 'p', 0x1a, 0x0d, 0x0a, 0x00};
inline constexpr uint8_t pal_magic[MAGIC_LEN] = {'p', 'a', 'l', 0x1a, 0x0d, 0x0a, 0x00};

// FPG, PAL (and FNT): the palette, then the ranges; an FPG's entries follow.
constexpr long PALETTE_AT = 8;
constexpr long FPG_PALETTE = PALETTE_AT;
constexpr long FPG_ENTRIES = 1352;  // the first entry; a PAL file's length
constexpr long FPG_ENTRY_NAME = 8;  // in an entry: code, length, then the name

// MAP: a 16-bit width, height and code, a name, the palette and ranges,
// the point count and the points, then the pixels. The loader lays its
// graphic record over the end of the ranges (MAP_RECORD) so that the
// record's points and pixels are the file's own, where they already lie.
constexpr long MAP_WIDTH = 8;
constexpr long MAP_HEIGHT = 10;
constexpr long MAP_CODE = 12;
constexpr long MAP_NAME = 16;
constexpr long MAP_PALETTE = 48;
constexpr long MAP_RECORD = 1330;
constexpr long MAP_POINT_COUNT = 1392;
constexpr long MAP_POINTS = 1394;

// FNT: the palette at PALETTE_AT, then a table of 256 glyph entries.
constexpr int FNT_MAGIC_LEN = MAGIC_LEN;
constexpr int FNT_PALETTE = 8;        // 768 bytes, read only by load_pal
constexpr int FNT_GLYPHS = 1356;      // 256 entries of four int32
constexpr int FNT_GLYPH_ENTRY = 16;   // width, height, vertical offset, data offset
constexpr int FNT_PIXELS = 5452;      // where glyph data starts in the system font
inline constexpr unsigned char fnt_magic[FNT_MAGIC_LEN] = {'f', 'n', 't', 0x1a, 0x0d, 0x0a, 0x00};

static_assert(FPG_ENTRIES == PALETTE_AT + 768 + 576 && MAP_POINT_COUNT == MAP_PALETTE + 768 + 576);
static_assert(MAP_POINTS == MAP_POINT_COUNT + 2 && FNT_PIXELS == FNT_GLYPHS + 256 * FNT_GLYPH_ENTRY);
