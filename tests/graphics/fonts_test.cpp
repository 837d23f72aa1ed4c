// fonts_test.cpp - the system font built from its 6 x 8 shapes, FNT files
// written byte by byte here and loaded from a temporary directory, the
// metrics they give, the plug-in's look at them, unloading, and every
// refusal with its exact message.
#include "graphics/fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/memory_image.h"
#include "graphics/palette.h"
#include "graphics/texts.h"
#include "tests/support/builtin_call.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

namespace {

// ---- fonts made here ------------------------------------------------------------

constexpr char INVALID[] = "Se intent\xa2 cargar un archivo de fuente no v\xa0lido.";

// Consecutive values make a pixel that is shifted or copied from the wrong glyph show up in a
// comparison: ramp(20) gives 1 to 20, ramp(21, 30) gives 30 to 50.
std::vector<uint8_t> ramp(int n, int first = 1) {
  std::vector<uint8_t> p(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) p[size_t(i)] = uint8_t(first + i);
  return p;
}

// Three glyphs: widths 4, 7, 2 (average 13 / 3 = 4, space width 2);
// the lowest reaches row 4 + 3 = 7.
Bytes abc_font() {
  // Each ramp has to hold width times height pixels: 4 x 5 = 20, 7 x 3 = 21, 2 x 1 = 2. The
  // bottoms are 1 + 5 = 6, 4 + 3 = 7 and 0 + 1 = 1, so 'B' sets the text height.
  return fnt_bytes({{'A', 4, 5, 1, ramp(20)}, {'B', 7, 3, 4, ramp(21, 30)}, {'C', 2, 1, 0, ramp(2, 90)}});
}

// ---- running the built-ins -------------------------------------------------------

class FontsTest : public testing::Test {
 protected:
  // The fonts are cleared before system_font() builds slot 0 again, so the first font a test loads
  // gets number 1. If the program does not load, the ASSERT leaves before the rest is set up.
  void SetUp() override {
    ASSERT_TRUE(load_in_process("process main()\n  FRAME\n  RETURN\n"));
    clear_texts();
    clear_fonts();
    system_font();
    zot_exit_handler = throw_exit;
    dir_ = temp_dir("fnt");
  }
  // The exit handler and the plug-in hook are globals; a hook left in place would run during the
  // loads of the next test.
  void TearDown() override {
    zot_exit_handler = nullptr;
    process_fnt = nullptr;
    clear_texts();
    clear_fonts();
  }

  // The name as a game text high in the memory image; its offset from itxt.
  int32_t text(const std::string& s) {
    // Texts are laid out in cells of four bytes, and the division leaves room for the closing
    // zero: 7 characters take 7 / 4 + 1 = 2 cells, 8 characters take 3.
    int cell = next_text_;
    next_text_ += int(s.size()) / 4 + 1;
    std::memcpy(mem + cell, s.c_str(), s.size() + 1);
    return cell - itxt;
  }

  // The stream is a temporary, so it is closed and flushed at the end of that statement, before
  // the path is handed to the loader. Writing the same name again replaces the file.
  std::string write(const std::string& name, const Bytes& b) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return path;
  }

  Call load(const std::string& name, const Bytes& b) { return load_path(write(name, b)); }
  Call load_path(const std::string& path) { return call("load_fnt", load_fnt, {text(path)}); }

  std::string dir_;
  // Moves up with every text, so one test's names never overlap. The fixture is built anew for
  // each test, which starts it here again.
  int next_text_ = 200000;
};

// The 48 bits of a shape are packed row after row with no padding between rows, highest bit first,
// in 6 bytes per character. Row 1, column 2 is bit 8: byte 1 of the shape, shifted by 7.
bool sys_ink(int c, int row, int col) {
  int bit = row * 6 + col;
  return (_06x08[size_t(c) * 6 + size_t(bit / 8)] >> (7 - bit % 8)) & 1;
}

// Unpacks a shape to 48 bytes of 0 or 1, row by row, which is the layout of the glyph pixels in a
// font block when the ink is 1, so the two can be compared directly.
std::vector<uint8_t> sys_shape(int c) {
  std::vector<uint8_t> s;
  for (int r = 0; r < 8; r++)
    for (int col = 0; col < 6; col++) s.push_back(sys_ink(c, r, col));
  return s;
}

// ---- the system font -------------------------------------------------------------

TEST_F(FontsTest, SystemFontIsAnFntBlockOfTheShapes) {
  ASSERT_NE(fonts[0], nullptr);
  // Every glyph is 6 wide, so the average is 6 and the space gets half of it.
  EXPECT_EQ(f_i[0].space_width, 3);
  EXPECT_EQ(f_i[0].text_height, 8);
  // 5452 bytes up to the first pixel, then 256 glyphs of 48 bytes: 5452 + 12288 = 17740.
  EXPECT_EQ(f_i[0].len, 17740);
  EXPECT_EQ(last_c1, 1);
  // These are the bytes ahead of the glyph table: 256 entries of 16 bytes end at 5452, so the
  // table starts at 5452 - 4096 = 1356.
  for (int i = 0; i < 1356; i++) ASSERT_EQ(fonts[0][i], 0) << "byte " << i;
  for (int c = 0; c < 256; c++) {
    Glyph gl = glyph_of(fonts[0], c);
    EXPECT_EQ(gl.width, 6);
    EXPECT_EQ(gl.height, 8);
    EXPECT_EQ(gl.voffset, 0);
    // An ASSERT, because the next line reads 48 bytes at this offset and a wrong one could reach
    // outside the block.
    ASSERT_EQ(gl.offset, 5452 + 48 * c);
    std::vector<uint8_t> pixels(fonts[0] + gl.offset, fonts[0] + gl.offset + 48);
    EXPECT_EQ(pixels, sys_shape(c)) << "code " << c;
  }
}

TEST_F(FontsTest, SystemFontShapesAreDistinctAndInked) {
  std::vector<int> codes;
  for (int c = 33; c <= 126; c++) codes.push_back(c);
  for (int c : {0xA0, 0x82, 0xA1, 0xA2, 0xA3, 0x81, 0xA4, 0xA5, 0xA8, 0xAD, 0xB5, 0x90, 0xD6, 0xE0, 0xE9, 0x9A})
    codes.push_back(c);
  std::set<std::string> seen;
  for (int c : codes) {
    std::vector<uint8_t> s = sys_shape(c);
    EXPECT_NE(std::count(s.begin(), s.end(), 1), 0) << "code " << c << " is blank";
    // insert() reports false when an equal shape is already in the set. The string is built from a
    // range, so the zero bytes in it do not cut it short.
    EXPECT_TRUE(seen.insert(std::string(s.begin(), s.end())).second) << "code " << c << " looks like another";
  }
  std::vector<uint8_t> space = sys_shape(' ');
  EXPECT_EQ(std::count(space.begin(), space.end(), 1), 0);
}

// Every code page 850 character is drawn: all codes but 0, the space and
// the no-break space (0xFF) have ink, and no two look alike but the
// pilcrow and section sign, which the control codes 0x14 and 0x15 repeat.
TEST_F(FontsTest, SystemFontDrawsEveryCharacter) {
  std::map<std::string, int> seen;
  for (int c = 0; c < 256; c++) {
    std::vector<uint8_t> s = sys_shape(c);
    const bool blank = c == 0 || c == ' ' || c == 0xFF;
    // Compares two truths, so it fails both for a character without ink and for a blank code that
    // has some.
    EXPECT_EQ(std::count(s.begin(), s.end(), 1) == 0, blank) << "code " << c;
    if (blank) continue;
    // When the shape is known, emplace() keeps the earlier entry and returns it, so `at` names the
    // lower code that drew it first.
    auto [at, fresh] = seen.emplace(std::string(s.begin(), s.end()), c);
    const bool repeat = (c == 0xF4 && at->second == 0x14) || (c == 0xF5 && at->second == 0x15);
    EXPECT_TRUE(fresh || repeat) << "code " << c << " looks like code " << at->second;
  }
}

// Each letter with a mark (or a stroke, or without its dot) differs from
// its letter.
TEST_F(FontsTest, MarkedLettersDifferFromTheirLetters) {
  const std::pair<int, char> marked[] = {
      {0x80, 'C'}, {0x81, 'u'}, {0x82, 'e'}, {0x83, 'a'}, {0x84, 'a'}, {0x85, 'a'}, {0x86, 'a'}, {0x87, 'c'},
      {0x88, 'e'}, {0x89, 'e'}, {0x8A, 'e'}, {0x8B, 'i'}, {0x8C, 'i'}, {0x8D, 'i'}, {0x8E, 'A'}, {0x8F, 'A'},
      {0x90, 'E'}, {0x93, 'o'}, {0x94, 'o'}, {0x95, 'o'}, {0x96, 'u'}, {0x97, 'u'}, {0x98, 'y'}, {0x99, 'O'},
      {0x9A, 'U'}, {0x9B, 'o'}, {0x9D, 'O'}, {0xA0, 'a'}, {0xA1, 'i'}, {0xA2, 'o'}, {0xA3, 'u'}, {0xA4, 'n'},
      {0xA5, 'N'}, {0xB5, 'A'}, {0xB6, 'A'}, {0xB7, 'A'}, {0xC6, 'a'}, {0xC7, 'A'}, {0xD2, 'E'}, {0xD3, 'E'},
      {0xD4, 'E'}, {0xD5, 'i'}, {0xD6, 'I'}, {0xD7, 'I'}, {0xD8, 'I'}, {0xDE, 'I'}, {0xE0, 'O'}, {0xE2, 'O'},
      {0xE3, 'O'}, {0xE4, 'o'}, {0xE5, 'O'}, {0xE9, 'U'}, {0xEA, 'U'}, {0xEB, 'U'}, {0xEC, 'y'}, {0xED, 'Y'},
  };
  for (auto [c, base] : marked) EXPECT_NE(sys_shape(c), sys_shape(base)) << "code " << c;
}

// Frames join from cell to cell: a line that leaves a box-drawing character
// at one edge does so where its neighbour's enters, single lines through
// column 2 and row 3, double ones through columns 1 and 3 and rows 2 and 4.
TEST_F(FontsTest, FrameCharactersJoin) {
  // The flags say which edges of the cell the line reaches; is_double picks the columns and rows
  // where it must cross them.
  struct Arms {
    int code;
    bool up, down, left, right, is_double;
  };
  const Arms frames[] = {
      {0xB3, 1, 1, 0, 0, 0}, {0xB4, 1, 1, 1, 0, 0}, {0xBF, 0, 1, 1, 0, 0}, {0xC0, 1, 0, 0, 1, 0},
      {0xC1, 1, 0, 1, 1, 0}, {0xC2, 0, 1, 1, 1, 0}, {0xC3, 1, 1, 0, 1, 0}, {0xC4, 0, 0, 1, 1, 0},
      {0xC5, 1, 1, 1, 1, 0}, {0xD9, 1, 0, 1, 0, 0}, {0xDA, 0, 1, 0, 1, 0}, {0xB9, 1, 1, 1, 0, 1},
      {0xBA, 1, 1, 0, 0, 1}, {0xBB, 0, 1, 1, 0, 1}, {0xBC, 1, 0, 1, 0, 1}, {0xC8, 1, 0, 0, 1, 1},
      {0xC9, 0, 1, 0, 1, 1}, {0xCA, 1, 0, 1, 1, 1}, {0xCB, 0, 1, 1, 1, 1}, {0xCC, 1, 1, 0, 1, 1},
      {0xCD, 0, 0, 1, 1, 1}, {0xCE, 1, 1, 1, 1, 1},
  };
  for (const Arms& a : frames) {
    std::vector<int> cols = a.is_double ? std::vector<int>{1, 3} : std::vector<int>{2};
    std::vector<int> rows = a.is_double ? std::vector<int>{2, 4} : std::vector<int>{3};
    for (int col = 0; col < 6; col++) {
      const bool line = std::count(cols.begin(), cols.end(), col) > 0;
      // All six pixels of the edge row are checked, not just the line's own: 0xBA must have ink in
      // columns 1 and 3 of the top row and none in the other four.
      EXPECT_EQ(sys_ink(a.code, 0, col), line && a.up) << "code " << a.code << " top, column " << col;
      EXPECT_EQ(sys_ink(a.code, 7, col), line && a.down) << "code " << a.code << " bottom, column " << col;
    }
    for (int row = 0; row < 8; row++) {
      const bool line = std::count(rows.begin(), rows.end(), row) > 0;
      EXPECT_EQ(sys_ink(a.code, row, 0), line && a.left) << "code " << a.code << " left, row " << row;
      EXPECT_EQ(sys_ink(a.code, row, 5), line && a.right) << "code " << a.code << " right, row " << row;
    }
  }
}

TEST_F(FontsTest, SystemFontIsRebuiltWithInkOne) {
  // Spoils one pixel of 'A' and the recorded ink together; system_font() has to restore both from
  // the packed shapes, with slot 0 already filled.
  fonts[0][5452 + 48 * 'A' + 1] = 77;  // as a recolouring would leave it
  last_c1 = 77;
  system_font();
  EXPECT_EQ(std::vector<uint8_t>(fonts[0] + 5452 + 48 * 'A', fonts[0] + 5452 + 48 * 'B'), sys_shape('A'));
  EXPECT_EQ(last_c1, 1);
}

// ---- loading ---------------------------------------------------------------------

TEST_F(FontsTest, LoadFntKeepsTheFileAndItsMetrics) {
  Bytes file = abc_font();
  Call c = load("abc.fnt", file);
  ASSERT_FALSE(c.exited) << c.out;
  EXPECT_EQ(c.result, 1);
  EXPECT_EQ(c.sp, CALL_BASE + 1);
  ASSERT_NE(fonts[1], nullptr);
  // The block is the file byte for byte, so the offsets in its glyph table serve as offsets from
  // fonts[1].
  EXPECT_EQ(Bytes(fonts[1], fonts[1] + file.size()), file);
  EXPECT_EQ(f_i[1].len, int(file.size()));
  EXPECT_EQ(f_i[1].space_width, 2);
  EXPECT_EQ(f_i[1].text_height, 7);
  Glyph b = glyph_of(fonts[1], 'B');
  EXPECT_EQ(b.width, 7);
  EXPECT_EQ(fonts[1][b.offset], 30);

  // The same contents loaded again are not shared with slot 1; they take the next number.
  EXPECT_EQ(load("again.fnt", file).result, 2);
}

// Bytes after the last glyph's pixels are not read, unless a plug-in hook
// may want the whole file.
TEST_F(FontsTest, OnlyTheGlyphsBytesAreKept) {
  Bytes file = abc_font();
  size_t used = file.size();
  file.resize(used + 100000, 0xEE);
  Call c = load("long.fnt", file);
  ASSERT_FALSE(c.exited) << c.out;
  EXPECT_EQ(f_i[1].len, int(used));
  EXPECT_EQ(Bytes(fonts[1], fonts[1] + used), Bytes(file.begin(), file.begin() + long(used)));

  static int seen_len;
  // The hook is a plain function pointer, so the lambda cannot capture and reports through a
  // static.
  process_fnt = [](char*, int length) { seen_len = length; };
  c = load("hooked.fnt", file);
  ASSERT_FALSE(c.exited) << c.out;
  EXPECT_EQ(seen_len, int(file.size()));
  EXPECT_EQ(f_i[2].len, int(file.size()));
}

TEST_F(FontsTest, MetricsRoundTowardZero) {
  struct Case {
    std::vector<FntGlyph> glyphs;
    int space, height;
  };
  // The third case has only a glyph of width 0: the space width must come out as 0 with nothing to
  // average, while its height still counts, 2 + 4 = 6. In the last, (255 + 1) / 2 = 128 and half
  // of that is 64.
  const Case cases[] = {
      {{{'a', 5, 1, 0, ramp(5)}}, 2, 1},                                 // 5 / 2
      {{{'a', 3, 2, 0, ramp(6)}, {'b', 4, 2, 9, ramp(8)}}, 1, 11},       // 7 / 2 = 3, 3 / 2
      {{{'a', 0, 4, 2}}, 0, 6},                                          // no glyph at all
      {{{'a', 255, 1, 0, ramp(255, 0)}, {'z', 1, 30, 0, ramp(30)}}, 64, 30},  // 256 / 2 / 2
  };
  int i = 0;
  for (const Case& k : cases) {
    char name[24];
    std::snprintf(name, sizeof name, "m%d.fnt", i++);
    Call c = load(name, fnt_bytes(k.glyphs));
    ASSERT_FALSE(c.exited) << c.out;
    // `i` was already advanced when the name was made, so the messages count cases from 1.
    EXPECT_EQ(f_i[c.result].space_width, k.space) << "case " << i;
    EXPECT_EQ(f_i[c.result].text_height, k.height) << "case " << i;
  }
}

TEST_F(FontsTest, BadFilesAreRefused) {
  struct Case {
    const char* what;
    Bytes file;
  };
  Bytes good = abc_font();
  // Returns a copy of the good font with one field of one table entry replaced: 0 is the width, 1
  // the height, 2 the vertical offset, 3 the pixel offset, four bytes each.
  auto with = [&](int code, int field, int64_t v) {
    Bytes b = good;
    put32_at(b, FNT_GLYPHS + FNT_GLYPH_ENTRY * size_t(code) + 4 * size_t(field), v);
    return b;
  };
  Bytes bad_magic = good;
  bad_magic[2] = 'p';
  // Several cases sit right at a limit. 'A' has 20 pixels, so an offset of size - 19 ends one byte
  // past the file. With 0x7fffffff, adding the pixel count or the height no longer fits in 32
  // signed bits.
  const Case cases[] = {
      {"empty file", {}},
      {"only the magic", Bytes(good.begin(), good.begin() + 7)},
      {"cut in the glyph table", Bytes(good.begin(), good.begin() + 5000)},
      {"cut in the pixels", Bytes(good.begin(), good.end() - 1)},
      {"wrong magic", bad_magic},
      {"pixels past the end", with('A', 3, int64_t(good.size()) - 19)},
      {"offset far past the end", with('A', 3, 0x7fffffff)},
      {"negative offset", with('A', 3, -4)},
      {"negative vertical offset", with('B', 2, -1)},
      {"negative height", with('C', 1, -1)},
      {"width above 255", with('C', 0, 256)},
      {"negative width", with('C', 0, -2)},
      {"a glyph below any line", with('C', 2, 0x7fffffff)},
  };
  for (const Case& k : cases) {
    Call c = load("bad.fnt", k.file);
    EXPECT_TRUE(c.exited) << k.what;
    EXPECT_EQ(c.result, 0) << k.what;
    EXPECT_TRUE(ends_with(c.out, error_line(INVALID, "load_fnt"))) << k.what << ": " << c.out;
    // A refused file must leave the slot empty; this also means every case is tried against the
    // same slot 1.
    EXPECT_EQ(fonts[1], nullptr) << k.what;
  }
}

TEST_F(FontsTest, BlankGlyphsNeedNoPixels) {
  Bytes b = abc_font();
  put32_at(b, FNT_GLYPHS + FNT_GLYPH_ENTRY * ' ' + 12, -99);  // width 0: its offset is never read
  // The other extreme, an offset far past the end, on another code the font leaves at width 0.
  put32_at(b, FNT_GLYPHS + FNT_GLYPH_ENTRY * '!' + 12, 1 << 30);
  Call c = load("blank.fnt", b);
  EXPECT_FALSE(c.exited) << c.out;
  EXPECT_EQ(c.result, 1);
}

TEST_F(FontsTest, MissingFileIsReported) {
  Call c = load_path(dir_ + "/nothing.fnt");
  EXPECT_TRUE(c.exited);
  EXPECT_EQ(c.result, 0);
  EXPECT_TRUE(ends_with(c.out, error_line("No se pudo cargar el fuente, archivo no encontrado.", "load_fnt")))
      << c.out;
}

TEST_F(FontsTest, ThirtyOneFontsAtMost) {
  std::string path = write("one.fnt", abc_font());
  // Slot 0 belongs to the system font, so loaded ones are numbered 1 to 31 and the next load is
  // refused, though the file itself is good.
  for (int n = 1; n <= 31; n++) ASSERT_EQ(load_path(path).result, n);
  Call c = load_path(path);
  EXPECT_TRUE(c.exited);
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.out, error_line("Se han cargado demasiados fuentes de letras.", "load_fnt"));
}

TEST_F(FontsTest, PluginSeesTheFileBeforeItIsChecked) {
  static Bytes seen;
  static int seen_len;
  process_fnt = [](char* buffer, int length) {
    seen.assign(buffer, buffer + length);
    seen_len = length;
    // Changes the low byte of the width in the entry of 'A', from 4 to 3. The metrics below follow
    // it, so they are taken after the hook has run.
    buffer[FNT_GLYPHS + FNT_GLYPH_ENTRY * 'A'] = 3;  // the plug-in narrows 'A'
  };
  Bytes file = abc_font();
  Call c = load("hook.fnt", file);
  ASSERT_FALSE(c.exited) << c.out;
  EXPECT_EQ(seen, file);
  EXPECT_EQ(seen_len, int(file.size()));
  EXPECT_EQ(glyph_of(fonts[1], 'A').width, 3);
  EXPECT_EQ(f_i[1].space_width, 2);  // 12 / 3 / 2

  // Byte 15 of the entry is the top byte of the pixel offset, where 0x80 sets the sign. The
  // refusal shows that the checks see what the hook left, not what the file held.
  process_fnt = [](char* buffer, int) { buffer[FNT_GLYPHS + FNT_GLYPH_ENTRY * 'A' + 15] = char(0x80); };  // negative offset
  c = load("hook2.fnt", file);
  EXPECT_TRUE(c.exited);
  EXPECT_EQ(fonts[2], nullptr);
}

TEST_F(FontsTest, PluginIsNotOfferedAFileWithoutTheMagic) {
  static int calls;
  // Set here and not only at its definition, since a static keeps its count if the test is run
  // again in the same process.
  calls = 0;
  process_fnt = [](char*, int) { calls++; };
  Bytes file = abc_font();
  // A change of case in the first letter is enough to spoil the magic.
  file[0] = 'F';
  load("upper.fnt", file);
  EXPECT_EQ(calls, 0);
}

// ---- unloading -------------------------------------------------------------------

TEST_F(FontsTest, UnloadFntActsOnLoadedSlotsOnly) {
  ASSERT_EQ(load("u.fnt", abc_font()).result, 1);
  uint8_t* system = fonts[0];
  // The system font, a negative number, two empty slots and two numbers past the last slot: each
  // call returns its argument and leaves slots 0 and 1 as they were.
  for (int32_t n : {0, -1, 2, 31, 32, 1000}) {
    Call c = call("unload_fnt", unload_fnt, {n});
    EXPECT_FALSE(c.exited);
    EXPECT_EQ(c.result, n);
    EXPECT_EQ(c.sp, CALL_BASE + 1);
    EXPECT_EQ(fonts[0], system);
    EXPECT_NE(fonts[1], nullptr) << "after unload_fnt(" << n << ")";
  }
  Call c = call("unload_fnt", unload_fnt, {1});
  EXPECT_EQ(c.result, 1);
  EXPECT_EQ(fonts[1], nullptr);
  // The freed slot is used again, so the number 1 comes back.
  EXPECT_EQ(load("u.fnt", abc_font()).result, 1);
}

}  // namespace
