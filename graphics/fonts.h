// fonts.h - bitmap fonts: the table of loaded fonts with their metrics, the
// built-in 6 x 8 system font, and the load_fnt / unload_fnt built-ins.
//
// Depends on: the memory image and evaluation stack (core/memory_image.h),
// run-time errors (core/errors.h), the resource lookup (files/lookup.h),
// the system font's ink colour `last_c1` (graphics/palette.h).
//
// A font in memory is an FNT file exactly as read; glyphs are reached
// through the file's own glyph table, which is checked once when the file
// is loaded so that drawing never has to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "graphics/file_layouts.h"  // FNT_GLYPHS, FNT_PIXELS, fnt_magic

// ---- the FNT layout ---------------------------------------------------------

constexpr int MAX_FONTS = 32;         // slot 0 is the system font
constexpr int FNT_MAX_WIDTH = 255;

constexpr int SYS_GLYPH_W = 6;
constexpr int SYS_GLYPH_H = 8;
constexpr int SYS_GLYPH_BYTES = SYS_GLYPH_W * SYS_GLYPH_H;  // 48
constexpr int SYS_FONT_PIXELS = 256 * SYS_GLYPH_BYTES;      // 12288
constexpr int SYS_FONT_LEN = FNT_PIXELS + SYS_FONT_PIXELS;  // 17740

// One glyph as its table entry gives it.
struct Glyph {
  int32_t width;    // 0: no glyph, the character advances by the space width
  int32_t height;
  int32_t voffset;  // rows from the top of the line to the top of the glyph
  int32_t offset;   // of the width x height pixel bytes, from the file start
};

// What the run-time keeps of a font besides its bytes.
struct FontInfo {
  int space_width;  // advance of a character whose glyph has width 0
  int text_height;  // height of a line of text
  int32_t len;      // bytes in the font's buffer
};

// ---- globals ------------------------------------------------------------------

extern uint8_t* fonts[MAX_FONTS];  // null: the slot is free
extern FontInfo f_i[MAX_FONTS];

// The system font's shapes: 6 bytes a character, its 8 rows of 6 pixels
// as 48 bits, most significant first, 1 = ink.
extern const std::array<uint8_t, 256 * 6> _06x08;

// A plug-in's look at every FNT file just read (after its magic check);
// null when none is installed.
extern void (*process_fnt)(char* buffer, int length);

// ---- functions ----------------------------------------------------------------

// The glyph of character c of the font at `font` (its table was checked).
// Drawn texts look up every character, so this stays inline.
inline Glyph glyph_of(const uint8_t* font, int c) {
  const uint8_t* e = font + FNT_GLYPHS + FNT_GLYPH_ENTRY * (c & 255);
  auto rd32 = [](const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
  };
  return {rd32(e), rd32(e + 4), rd32(e + 8), rd32(e + 12)};
}

// Whether `len` bytes hold a font the drawing routines can use safely: the
// magic, a whole glyph table, every glyph's pixels inside the buffer, no
// negative sizes or offsets, widths up to 255.
bool fnt_valid(const uint8_t* data, size_t len);

// Space width and text height of the font in slot n.
void font_metrics(int n);

// Frees every font (the system font too) and empties the table.
void clear_fonts();

// Builds the system font into slot 0 from _06x08 (ink 1, everything else 0)
// and sets its ink colour to 1; running out of memory is fatal error 1.
void system_font();

// Built-ins: load_fnt(name) -> slot or 0; unload_fnt(slot) -> slot.
void load_fnt();
void unload_fnt();
