// fonts.cpp - the font table, the system font and its 6 x 8 shapes, and the
// FNT loader.
//
// Depends on: core/errors.h, core/memory_image.h (pila, sp, text_at),
// core/messages.h, files/lookup.h (open_file), files/resource.h (a file's
// header first, then the bytes its glyphs use), graphics/palette.h
// (last_c1), graphics/texts.h (forget_font: texts let go of a font being
// unloaded).
//
// A loaded font stays exactly as its file was read. Its glyph table is
// checked whole before the slot counts as loaded, so the text drawer can
// trust every width, height and offset it finds there.
#include "graphics/fonts.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/errors.h"
#include "core/memory_image.h"
#include "core/messages.h"
#include "files/lookup.h"
#include "files/resource.h"
#include "graphics/palette.h"
#include "graphics/texts.h"

uint8_t* fonts[MAX_FONTS] = {};
FontInfo f_i[MAX_FONTS] = {};
void (*process_fnt)(char* buffer, int length) = nullptr;

// ---- the system font's shapes -------------------------------------------------

namespace {

// Each shape is drawn as its 8 rows of 6 pixels, '#' for ink, rows apart by
// one blank. Capitals and digits stand on row 6 with row 7 for descenders;
// lower-case bodies start on row 2. Accented lower-case letters squeeze
// their body into rows 3..6 so the accent keeps a blank row below it;
// accented capitals carry a one-row mark on row 0.
struct Shape {
  unsigned char code;
  std::string_view rows;
};

constexpr Shape shapes[] = {
    {'!', "..#... ..#... ..#... ..#... ..#... ...... ..#... ......"},
    {'"', ".#.#.. .#.#.. .#.#.. ...... ...... ...... ...... ......"},
    {'#', ".#.#.. .#.#.. #####. .#.#.. #####. .#.#.. .#.#.. ......"},
    {'$', "..#... .####. #.#... .###.. ..#.#. ####.. ..#... ......"},
    {'%', "##.... ##..#. ...#.. ..#... .#.... #..##. ...##. ......"},
    {'&', ".##... #..#.. #.#... .#.... #.#.#. #..#.. .##.#. ......"},
    {'\'', "..#... ..#... .#.... ...... ...... ...... ...... ......"},
    {'(', "...#.. ..#... .#.... .#.... .#.... ..#... ...#.. ......"},
    {')', ".#.... ..#... ...#.. ...#.. ...#.. ..#... .#.... ......"},
    {'*', "...... ..#... #.#.#. .###.. #.#.#. ..#... ...... ......"},
    {'+', "...... ..#... ..#... #####. ..#... ..#... ...... ......"},
    {',', "...... ...... ...... ...... ...... .##... ..#... .#...."},
    {'-', "...... ...... ...... #####. ...... ...... ...... ......"},
    {'.', "...... ...... ...... ...... ...... .##... .##... ......"},
    {'/', "...... ....#. ...#.. ..#... .#.... #..... ...... ......"},
    {'0', ".###.. #...#. #..##. #.#.#. ##..#. #...#. .###.. ......"},
    {'1', "..#... .##... ..#... ..#... ..#... ..#... .###.. ......"},
    {'2', ".###.. #...#. ....#. ...#.. ..#... .#.... #####. ......"},
    {'3', "#####. ...#.. ..#... ...#.. ....#. #...#. .###.. ......"},
    {'4', "...#.. ..##.. .#.#.. #..#.. #####. ...#.. ...#.. ......"},
    {'5', "#####. #..... ####.. ....#. ....#. #...#. .###.. ......"},
    {'6', "..##.. .#.... #..... ####.. #...#. #...#. .###.. ......"},
    {'7', "#####. ....#. ...#.. ..#... .#.... .#.... .#.... ......"},
    {'8', ".###.. #...#. #...#. .###.. #...#. #...#. .###.. ......"},
    {'9', ".###.. #...#. #...#. .####. ....#. ...#.. .##... ......"},
    {':', "...... .##... .##... ...... .##... .##... ...... ......"},
    {';', "...... .##... .##... ...... .##... ..#... .#.... ......"},
    {'<', "...#.. ..#... .#.... #..... .#.... ..#... ...#.. ......"},
    {'=', "...... ...... #####. ...... #####. ...... ...... ......"},
    {'>', ".#.... ..#... ...#.. ....#. ...#.. ..#... .#.... ......"},
    {'?', ".###.. #...#. ....#. ...#.. ..#... ...... ..#... ......"},
    {'@', ".###.. #...#. ....#. .##.#. #.#.#. #.#.#. .###.. ......"},
    {'A', ".###.. #...#. #...#. #####. #...#. #...#. #...#. ......"},
    {'B', "####.. #...#. #...#. ####.. #...#. #...#. ####.. ......"},
    {'C', ".###.. #...#. #..... #..... #..... #...#. .###.. ......"},
    {'D', "###... #..#.. #...#. #...#. #...#. #..#.. ###... ......"},
    {'E', "#####. #..... #..... ####.. #..... #..... #####. ......"},
    {'F', "#####. #..... #..... ####.. #..... #..... #..... ......"},
    {'G', ".###.. #...#. #..... #.###. #...#. #...#. .####. ......"},
    {'H', "#...#. #...#. #...#. #####. #...#. #...#. #...#. ......"},
    {'I', ".###.. ..#... ..#... ..#... ..#... ..#... .###.. ......"},
    {'J', "..###. ...#.. ...#.. ...#.. ...#.. #..#.. .##... ......"},
    {'K', "#...#. #..#.. #.#... ##.... #.#... #..#.. #...#. ......"},
    {'L', "#..... #..... #..... #..... #..... #..... #####. ......"},
    {'M', "#...#. ##.##. #.#.#. #.#.#. #...#. #...#. #...#. ......"},
    {'N', "#...#. #...#. ##..#. #.#.#. #..##. #...#. #...#. ......"},
    {'O', ".###.. #...#. #...#. #...#. #...#. #...#. .###.. ......"},
    {'P', "####.. #...#. #...#. ####.. #..... #..... #..... ......"},
    {'Q', ".###.. #...#. #...#. #...#. #.#.#. #..#.. .##.#. ......"},
    {'R', "####.. #...#. #...#. ####.. #.#... #..#.. #...#. ......"},
    {'S', ".####. #..... #..... .###.. ....#. ....#. ####.. ......"},
    {'T', "#####. ..#... ..#... ..#... ..#... ..#... ..#... ......"},
    {'U', "#...#. #...#. #...#. #...#. #...#. #...#. .###.. ......"},
    {'V', "#...#. #...#. #...#. #...#. #...#. .#.#.. ..#... ......"},
    {'W', "#...#. #...#. #...#. #.#.#. #.#.#. #.#.#. .#.#.. ......"},
    {'X', "#...#. #...#. .#.#.. ..#... .#.#.. #...#. #...#. ......"},
    {'Y', "#...#. #...#. #...#. .#.#.. ..#... ..#... ..#... ......"},
    {'Z', "#####. ....#. ...#.. ..#... .#.... #..... #####. ......"},
    {'[', ".###.. .#.... .#.... .#.... .#.... .#.... .###.. ......"},
    {'\\', "...... #..... .#.... ..#... ...#.. ....#. ...... ......"},
    {']', ".###.. ...#.. ...#.. ...#.. ...#.. ...#.. .###.. ......"},
    {'^', "..#... .#.#.. #...#. ...... ...... ...... ...... ......"},
    {'_', "...... ...... ...... ...... ...... ...... ...... #####."},
    {'`', ".#.... ..#... ...#.. ...... ...... ...... ...... ......"},
    {'a', "...... ...... .###.. ....#. .####. #...#. .####. ......"},
    {'b', "#..... #..... ####.. #...#. #...#. #...#. ####.. ......"},
    {'c', "...... ...... .###.. #..... #..... #...#. .###.. ......"},
    {'d', "....#. ....#. .####. #...#. #...#. #...#. .####. ......"},
    {'e', "...... ...... .###.. #...#. #####. #..... .###.. ......"},
    {'f', "..##.. .#..#. .#.... ###... .#.... .#.... .#.... ......"},
    {'g', "...... ...... .####. #...#. #...#. .####. ....#. .###.."},
    {'h', "#..... #..... #.##.. ##..#. #...#. #...#. #...#. ......"},
    {'i', "..#... ...... .##... ..#... ..#... ..#... .###.. ......"},
    {'j', "...#.. ...... ..##.. ...#.. ...#.. ...#.. #..#.. .##..."},
    {'k', "#..... #..... #..#.. #.#... ##.... #.#... #..#.. ......"},
    {'l', ".##... ..#... ..#... ..#... ..#... ..#... .###.. ......"},
    {'m', "...... ...... ##.#.. #.#.#. #.#.#. #...#. #...#. ......"},
    {'n', "...... ...... #.##.. ##..#. #...#. #...#. #...#. ......"},
    {'o', "...... ...... .###.. #...#. #...#. #...#. .###.. ......"},
    {'p', "...... ...... ####.. #...#. #...#. ####.. #..... #....."},
    {'q', "...... ...... .####. #...#. #...#. .####. ....#. ....#."},
    {'r', "...... ...... #.##.. ##..#. #..... #..... #..... ......"},
    {'s', "...... ...... .####. #..... .###.. ....#. ####.. ......"},
    {'t', ".#.... .#.... ###... .#.... .#.... .#..#. ..##.. ......"},
    {'u', "...... ...... #...#. #...#. #...#. #..##. .##.#. ......"},
    {'v', "...... ...... #...#. #...#. #...#. .#.#.. ..#... ......"},
    {'w', "...... ...... #...#. #...#. #.#.#. #.#.#. .#.#.. ......"},
    {'x', "...... ...... #...#. .#.#.. ..#... .#.#.. #...#. ......"},
    {'y', "...... ...... #...#. #...#. #...#. .####. ....#. .###.."},
    {'z', "...... ...... #####. ...#.. ..#... .#.... #####. ......"},
    {'{', "...#.. ..#... ..#... .#.... ..#... ..#... ...#.. ......"},
    {'|', "..#... ..#... ..#... ..#... ..#... ..#... ..#... ......"},
    {'}', ".#.... ..#... ..#... ...#.. ..#... ..#... .#.... ......"},
    {'~', "...... ...... .#.... #.#.#. ...#.. ...... ...... ......"},
    // Spanish and the other Latin letters of code page 850.
    {0x80, ".###.. #...#. #..... #..... #...#. .###.. ..#... .##..."},  // C cedilla
    {0x81, "...... .#.#.. ...... #...#. #...#. #..##. .##.#. ......"},  // u diaeresis
    {0x82, "...#.. ..#... ...... .###.. #####. #..... .###.. ......"},  // e acute
    {0x87, "...... ...... .###.. #..... #...#. .###.. ..#... .##..."},  // c cedilla
    {0x90, "...#.. ...... #####. #..... ####.. #..... #####. ......"},  // E acute
    {0x9A, ".#.#.. ...... #...#. #...#. #...#. #...#. .###.. ......"},  // U diaeresis
    {0xA0, "...#.. ..#... ...... .####. #...#. #..##. .##.#. ......"},  // a acute
    {0xA1, "...#.. ..#... ...... .##... ..#... ..#... .###.. ......"},  // i acute
    {0xA2, "...#.. ..#... ...... .###.. #...#. #...#. .###.. ......"},  // o acute
    {0xA3, "...#.. ..#... ...... #...#. #...#. #..##. .##.#. ......"},  // u acute
    {0xA4, "..#.#. .#.#.. ...... #.##.. ##..#. #...#. #...#. ......"},  // n tilde
    {0xA5, "..#.#. .#.#.. #...#. ##..#. #.#.#. #..##. #...#. ......"},  // N tilde
    {0xA6, ".###.. ....#. .####. #...#. .####. ...... #####. ......"},  // feminine ordinal
    {0xA7, ".###.. #...#. #...#. #...#. .###.. ...... #####. ......"},  // masculine ordinal
    {0xA8, "..#... ...... ..#... .#.... #..... #...#. .###.. ......"},  // inverted question mark
    {0xAD, "..#... ...... ..#... ..#... ..#... ..#... ..#... ......"},  // inverted exclamation mark
    {0xAE, "...... ..#.#. .#.#.. #.#... .#.#.. ..#.#. ...... ......"},  // left guillemet
    {0xAF, "...... #.#... .#.#.. ..#.#. .#.#.. #.#... ...... ......"},  // right guillemet
    {0xB5, "...#.. ...... .###.. #...#. #####. #...#. #...#. ......"},  // A acute
    {0xD6, "...#.. ...... .###.. ..#... ..#... ..#... .###.. ......"},  // I acute
    {0xE0, "...#.. ...... .###.. #...#. #...#. #...#. .###.. ......"},  // O acute
    {0xE9, "...#.. ...... #...#. #...#. #...#. #...#. .###.. ......"},  // U acute
    {0xF8, ".##... #..#.. .##... ...... ...... ...... ...... ......"},  // degree sign
    // Blocks, for bars and frames.
    {0xDB, "###### ###### ###### ###### ###### ###### ###### ######"},  // full block
    {0xDC, "...... ...... ...... ...... ###### ###### ###### ######"},  // lower half
    {0xDF, "###### ###### ###### ###### ...... ...... ...... ......"},  // upper half
};

constexpr size_t SHAPE_TEXT_LEN = SYS_GLYPH_H * (SYS_GLYPH_W + 1) - 1;

constexpr bool shape_well_formed(const Shape& s) {
  if (s.rows.size() != SHAPE_TEXT_LEN) return false;
  for (size_t i = 0; i < s.rows.size(); i++) {
    char c = s.rows[i];
    bool gap = i % (SYS_GLYPH_W + 1) == SYS_GLYPH_W;
    if (gap ? c != ' ' : (c != '#' && c != '.')) return false;
  }
  return true;
}

constexpr bool shapes_well_formed() {
  for (size_t i = 0; i < std::size(shapes); i++) {
    if (!shape_well_formed(shapes[i])) return false;
    for (size_t j = 0; j < i; j++)
      if (shapes[j].code == shapes[i].code) return false;
  }
  return true;
}
static_assert(shapes_well_formed(), "every shape is 8 rows of 6 '#' or '.', one per code");

constexpr std::array<uint8_t, 256 * 6> pack_shapes() {
  std::array<uint8_t, 256 * 6> bits{};
  for (const Shape& s : shapes) {
    int bit = 0;
    for (char c : s.rows) {
      if (c == ' ') continue;
      if (c == '#') bits[s.code * 6 + bit / 8] |= uint8_t(0x80 >> (bit % 8));
      bit++;
    }
  }
  return bits;
}

}  // namespace

constinit const std::array<uint8_t, 256 * 6> _06x08 = pack_shapes();

// ---- reading a font -----------------------------------------------------------

namespace {

void wr32(uint8_t* p, int32_t value) {
  uint32_t v = uint32_t(value);
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

bool glyph_fits(const Glyph& gl, size_t len) {
  if (gl.height < 0 || gl.voffset < 0) return false;
  if (int64_t(gl.voffset) + gl.height > INT_MAX) return false;
  if (gl.width == 0) return true;
  if (gl.width < 0 || gl.width > FNT_MAX_WIDTH || gl.offset < 0) return false;
  return uint64_t(gl.offset) + uint64_t(gl.width) * uint64_t(gl.height) <= len;
}

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t, FreeDeleter>;

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The result cell first, then the error: the error returns only while
// errors are ignored, and the game then reads 0.
void fail(const char* message) {
  pila[sp] = 0;
  e(message);
}

int free_font_slot() {
  for (int n = 1; n < MAX_FONTS; n++)
    if (!fonts[n]) return n;
  return -1;
}

// The bytes of a font its glyph table accounts for: the table and every
// glyph's pixels; -1 when a glyph does not lie inside the `size` bytes.
int64_t fnt_extent(const uint8_t* head, long size) {
  int64_t end = FNT_PIXELS;
  for (int c = 0; c < 256; c++) {
    Glyph gl = glyph_of(head, c);
    if (!glyph_fits(gl, size_t(size))) return -1;
    if (gl.width != 0) end = std::max(end, int64_t(gl.offset) + int64_t(gl.width) * gl.height);
  }
  return end;
}

// The font file as the loader keeps it: the header is checked before
// anything is allocated, then the bytes its glyph table accounts for are
// read (the whole file when a plug-in hook may rewrite it). Null with
// `invalid` set for a file that is not a usable font.
Buffer read_font(FILE* f, long& len, bool& invalid) {
  invalid = true;
  long size = resource_length(f);
  uint8_t head[FNT_PIXELS];
  size_t got = size < 0 ? 0 : read_at(f, 0, head, sizeof head);
  if (got < size_t(FNT_MAGIC_LEN) || std::memcmp(head, fnt_magic, FNT_MAGIC_LEN) != 0) return nullptr;
  int64_t keep = size;
  if (!process_fnt) {
    if (got < sizeof head) return nullptr;
    keep = fnt_extent(head, size);
    if (keep < 0) return nullptr;
  }
  invalid = false;
  if (keep > INT_MAX) return nullptr;
  uint8_t* data = nullptr;
  ReadFault fault = read_front(f, size_t(keep), &data);
  invalid = fault == RF_SHORT;
  len = long(keep);
  return Buffer{data};
}

void free_font(int n) {
  std::free(fonts[n]);
  fonts[n] = nullptr;
  f_i[n] = {};
}

}  // namespace

bool fnt_valid(const uint8_t* data, size_t len) {
  if (len < size_t(FNT_GLYPHS) + 256 * FNT_GLYPH_ENTRY) return false;
  if (std::memcmp(data, fnt_magic, FNT_MAGIC_LEN) != 0) return false;
  for (int c = 0; c < 256; c++)
    if (!glyph_fits(glyph_of(data, c), len)) return false;
  return true;
}

void font_metrics(int n) {
  const uint8_t* font = fonts[n];
  int64_t widths = 0, glyphs = 0, height = 0;
  for (int c = 0; c < 256; c++) {
    Glyph gl = glyph_of(font, c);
    if (gl.width != 0) {
      widths += gl.width;
      glyphs++;
    }
    if (gl.voffset + gl.height > height) height = gl.voffset + gl.height;
  }
  f_i[n].space_width = glyphs ? int(widths / glyphs / 2) : 0;
  f_i[n].text_height = int(height);
}

void clear_fonts() {
  for (int n = 0; n < MAX_FONTS; n++) free_font(n);
}

void system_font() {
  std::free(fonts[0]);
  fonts[0] = static_cast<uint8_t*>(std::calloc(SYS_FONT_LEN, 1));
  if (!fonts[0]) exer(1);
  uint8_t* font = fonts[0];
  for (int c = 0; c < 256; c++) {
    uint8_t* entry = font + FNT_GLYPHS + FNT_GLYPH_ENTRY * c;
    wr32(entry, SYS_GLYPH_W);
    wr32(entry + 4, SYS_GLYPH_H);
    wr32(entry + 8, 0);
    wr32(entry + 12, FNT_PIXELS + SYS_GLYPH_BYTES * c);
    uint8_t* pixels = font + FNT_PIXELS + SYS_GLYPH_BYTES * c;
    for (int bit = 0; bit < SYS_GLYPH_BYTES; bit++)
      pixels[bit] = (_06x08[c * 6 + bit / 8] >> (7 - bit % 8)) & 1;
  }
  f_i[0] = {3, SYS_GLYPH_H, SYS_FONT_LEN};
  last_c1 = 1;
}

// ---- built-ins ------------------------------------------------------------------

void load_fnt() {
  int n = free_font_slot();
  if (n < 0) return fail(msg::fnt_too_many);
  File f{open_file(game_name(pila[sp]))};
  if (!f) return fail(msg::fnt_not_found);
  long len = 0;
  bool invalid = false;
  Buffer data = read_font(f.get(), len, invalid);
  f.reset();
  if (!data) return fail(invalid ? msg::fnt_invalid : msg::fnt_no_memory);
  if (process_fnt) plugin_call(process_fnt, reinterpret_cast<char*>(data.get()), int(len));
  if (!fnt_valid(data.get(), size_t(len))) return fail(msg::fnt_invalid);
  fonts[n] = data.release();
  f_i[n].len = int32_t(len);
  font_metrics(n);
  pila[sp] = n;
}

void unload_fnt() {
  int n = pila[sp];
  if (n < 1 || n >= MAX_FONTS || !fonts[n]) return;
  forget_font(fonts[n]);
  free_font(n);
}
