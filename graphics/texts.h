// texts.h - the game's persistent texts: the text table, the write,
// write_int, delete_text and move_text built-ins, the drawing of every text
// into the frame, and direct text output in the system font for plug-ins.
//
// Depends on: the fonts (graphics/fonts.h), the frame buffer, its size and
// the span table (graphics/screen.h), the memory image and evaluation stack
// (core/memory_image.h), run-time errors (core/errors.h), itoa
// (files/lookup.h).
#pragma once

#include <cstdint>

constexpr int MAX_TEXTS = 256;  // identifiers 1..255; entry 0 is never used

enum : int { TEXT_CONSTANT = 0, TEXT_INT = 1 };

struct Texto {
  int type;       // TEXT_CONSTANT or TEXT_INT
  uint8_t* font;  // the font's bytes; null: the entry is free
  int x, y;       // the anchor on screen
  int value;      // cell of the string's first byte, or of the variable
  int centring;   // 0..8: column = centring % 3, row = centring / 3
  // The box the text took when last drawn; drawn_w 0: nothing drawn.
  int drawn_x, drawn_y, drawn_w, drawn_h;
};

extern Texto texto[MAX_TEXTS];

// Frees every entry.
void clear_texts();

// The font at `font` is about to be freed: the texts shown in it keep their
// entries and identifiers but show nothing from now on, even once another
// font is loaded where this one lay.
void forget_font(const uint8_t* font);

// Built-ins: write(font, x, y, centring, text) -> identifier;
// write_int(font, x, y, centring, address) -> identifier;
// delete_text(identifier or 0) -> the argument; move_text(identifier, x, y)
// -> the identifier.
void _write();
void write_int();
void delete_text();
void move_text();

// Lays out and draws every live text into `copia`, rewriting the drawn
// boxes. The frame end calls it once, when the text depth comes up.
void pinta_textos();

// Records the drawn box of every live text in the span table
// (volcado_parcial), so that the next frame's restore erases them.
void record_text_boxes();

// Draws one glyph of width x height pixel bytes at (x, y) into `copia`,
// clipped to the screen; pixels of value 0 leave the screen as it is.
void texc(const uint8_t* pixels, int x, int y, int width, int height);

// Draws a zero-terminated byte string in the system font into `copia` at
// once, (x, y) being its top-left corner. Exported to plug-ins as
// "zot_text_out".
void text_out(const char* string, int x, int y);
