// texts.cpp - the text table, its built-ins, and the drawing of texts.
//
// Depends on: core/errors.h, core/memory_image.h (pila, sp, mem, text_at),
// core/messages.h, files/lookup.h (itoa), graphics/fonts.h,
// graphics/screen.h (copia, vga_an, vga_al, volcado_parcial).
//
// Texts are laid out again every frame: a write_int text follows its
// variable, and a text whose font was unloaded simply stops showing. Layout
// runs in 64-bit arithmetic because anchors come from the game and widths
// add up over strings as long as the memory image.
#include "graphics/texts.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>

#include "core/errors.h"
#include "core/memory_image.h"
#include "core/messages.h"
#include "files/lookup.h"
#include "graphics/fonts.h"
#include "graphics/screen.h"

Texto texto[MAX_TEXTS] = {};

namespace {

// Where an entry whose font was unloaded points: no font slot holds it.
uint8_t unloaded_font[1];

// The result cell first, then the error: the error returns only while
// errors are ignored, and the game then reads 0.
void fail(const char* message) {
  pila[sp] = 0;
  e(message);
}

int free_text_id() {
  for (int id = 1; id < MAX_TEXTS; id++)
    if (!texto[id].font) return id;
  return -1;
}

bool valid_text_id(int32_t id) { return id >= 1 && id < MAX_TEXTS; }

int font_slot(const uint8_t* font) {
  for (int n = 0; n < MAX_FONTS; n++)
    if (fonts[n] && fonts[n] == font) return n;
  return -1;
}

int clamp_int(int64_t v) { return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

// write and write_int: font, x, y, centring, and the text or the address.
void new_text(int type) {
  sp -= 4;
  const int32_t* arg = &pila[sp];
  int32_t font = arg[0];
  if (font < 0 || font >= MAX_FONTS || !fonts[font]) return fail(msg::txt_bad_font);
  int id = free_text_id();
  if (id < 0) return fail(msg::txt_too_many);
  Texto& t = texto[id];
  t.type = type;
  if (type == TEXT_CONSTANT) {
    text_at(arg[4]);  // a text outside the image ends the program here
    t.value = itxt + arg[4];
  } else {
    t.value = mem_checked(arg[4]);
  }
  int32_t centring = arg[3];
  if (centring < 0 || centring > 8) return fail(msg::txt_bad_centring);
  t.centring = centring;
  t.y = arg[2];
  t.x = arg[1];
  t.font = fonts[font];
  pila[sp] = id;
}

// Copies one row of glyph pixels over the screen, 0 being transparent.
// Ink and background alternate too irregularly for a branch per pixel to
// be predicted, so the choice is made with a mask.
inline void copy_row(uint8_t* __restrict dst, const uint8_t* __restrict src, int64_t n) {
  for (int64_t c = 0; c < n; c++) {
    uint8_t p = src[c];
    uint8_t keep = uint8_t(-(p == 0));
    dst[c] = uint8_t((dst[c] & keep) | p);
  }
}

// Glyph drawing without any clipping: the glyph lies inside the screen.
void texn(const uint8_t* pixels, int x, int y, int width, int height) {
  uint8_t* row = copia + size_t(y) * size_t(vga_an) + size_t(x);
  for (int r = 0; r < height; r++, row += vga_an, pixels += width) copy_row(row, pixels, width);
}

// Draws the characters of a line whose top is y, from column x on: the
// glyphs that lie on the screen go through the quick copy, those that
// cross an edge through texc.
void draw_line(const uint8_t* font, int space, std::string_view s, int64_t x, int64_t y) {
  for (unsigned char c : s) {
    if (x >= vga_an) break;
    Glyph gl = glyph_of(font, c);
    int advance = gl.width ? gl.width : space;
    if (gl.width && x + advance > 0) {
      int64_t top = y + gl.voffset;
      const uint8_t* pixels = font + gl.offset;
      bool on_rows = top < vga_al && top + gl.height > 0;
      bool inside = x >= 0 && x + gl.width <= vga_an && top >= 0 && top + gl.height <= vga_al;
      if (inside)
        texn(pixels, int(x), int(top), gl.width, gl.height);
      else if (on_rows)
        texc(pixels, int(x), int(top), gl.width, gl.height);
    }
    x += advance;
  }
}

// The string an entry shows this frame, or false when its cells are not in
// the memory image. `digits` holds the form of a write_int value.
bool entry_string(const Texto& t, char (&digits)[12], std::string_view& s) {
  if (!mem_valid(t.value)) return false;
  if (t.type == TEXT_INT) {
    s = itoa(mem[t.value], digits, 10);
    return true;
  }
  const char* start = reinterpret_cast<const char*>(mem + t.value);
  size_t room = size_t(MEM_CELLS - t.value) * sizeof(int32_t);
  s = std::string_view(start, strnlen(start, room));
  return true;
}

void draw_entry(Texto& t) {
  t.drawn_w = 0;
  char digits[12];
  std::string_view s;
  if (!entry_string(t, digits, s)) return;
  int n = font_slot(t.font);
  if (n < 0) return;
  int space = f_i[n].space_width;
  int64_t w = 0;
  for (unsigned char c : s) {
    int32_t width = glyph_of(t.font, c).width;
    w += width ? width : space;
  }
  int64_t h = f_i[n].text_height;
  int64_t x = int64_t(t.x) - (t.centring % 3) * w / 2;
  int64_t y = int64_t(t.y) - (t.centring / 3) * h / 2;
  if (y >= vga_al || y + h <= 0) return;
  t.drawn_x = clamp_int(x);
  t.drawn_y = clamp_int(y);
  t.drawn_w = clamp_int(w);
  t.drawn_h = clamp_int(h);
  draw_line(t.font, space, s, x, y);
}

}  // namespace

void clear_texts() {
  for (Texto& t : texto) t = {};
}

void forget_font(const uint8_t* font) {
  for (Texto& t : texto)
    if (t.font == font) t.font = unloaded_font;
}

// ---- built-ins ------------------------------------------------------------------

void _write() { new_text(TEXT_CONSTANT); }

void write_int() { new_text(TEXT_INT); }

void delete_text() {
  int32_t id = pila[sp];
  if (id == 0) {
    for (int i = 1; i < MAX_TEXTS; i++) texto[i] = {};
  } else if (valid_text_id(id)) {
    texto[id] = {};
  } else {
    fail(msg::txt_bad_id);
  }
}

void move_text() {
  sp -= 2;
  int32_t id = pila[sp];
  if (!valid_text_id(id)) return fail(msg::txt_bad_id);
  texto[id].x = pila[sp + 1];
  texto[id].y = pila[sp + 2];
}

// ---- drawing --------------------------------------------------------------------

void pinta_textos() {
  if (!copia) return;
  for (Texto& t : texto)
    if (t.font) draw_entry(t);
}

void record_text_boxes() {
  for (const Texto& t : texto)
    if (t.font && t.drawn_w != 0) volcado_parcial(t.drawn_x, t.drawn_y, t.drawn_w, t.drawn_h);
}

void texc(const uint8_t* pixels, int x, int y, int width, int height) {
  if (!copia || !pixels || width <= 0 || height <= 0) return;
  int64_t left = std::max<int64_t>(0, -int64_t(x));
  int64_t right = std::max<int64_t>(0, int64_t(x) + width - vga_an);
  int64_t top = std::max<int64_t>(0, -int64_t(y));
  int64_t bottom = std::max<int64_t>(0, int64_t(y) + height - vga_al);
  int64_t cols = width - left - right, rows = height - top - bottom;
  if (cols <= 0 || rows <= 0) return;
  const uint8_t* src = pixels + top * width + left;
  uint8_t* dst = copia + (y + top) * vga_an + (x + left);
  for (int64_t r = 0; r < rows; r++, src += width, dst += vga_an) copy_row(dst, src, cols);
}

void text_out(const char* string, int x, int y) {
  const uint8_t* font = fonts[0];
  if (!font || !string) return;
  int space = f_i[0].space_width;
  int64_t cx = x;
  for (const char* p = string; *p; p++) {
    if (cx >= vga_an) break;
    Glyph gl = glyph_of(font, static_cast<unsigned char>(*p));
    int advance = gl.width ? gl.width : space;
    int64_t top = int64_t(y) + gl.voffset;
    if (gl.width && cx + advance > 0 && top < vga_al)
      texc(font + gl.offset, int(cx), int(top), gl.width, gl.height);
    cx += advance;
  }
}
