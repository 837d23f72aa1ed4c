// texts_test.cpp - the text table and the drawing of texts: the nine
// centrings, the exact pixels of the system font and of a loaded font,
// write_int following its variable, deleting and moving texts, the last
// free identifier, texts at and beyond every screen edge, the clipped glyph
// copy, direct text output, and the boxes handed to the span table.
#include "graphics/texts.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/memory_image.h"
#include "graphics/fonts.h"
#include "graphics/screen.h"
#include "tests/support/builtin_call.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

namespace {

// ---- fonts made here --------------------------------------------------------------

// Puts the font in the first free slot as load_fnt would leave it.
int install_font(const Bytes& b) {
  EXPECT_TRUE(fnt_valid(b.data(), b.size()));
  // Slot 0 is the system font, which the tests reach as font 0, so the search starts at 1. The
  // first font a test installs lands in slot 1.
  int n = 1;
  while (fonts[n]) n++;
  // The slot gets a block of its own, so callers may pass a temporary such as ab_font().
  // font_metrics comes last because it is given just the slot number and needs the bytes and the
  // length already stored there.
  fonts[n] = static_cast<uint8_t*>(std::malloc(b.size()));
  std::memcpy(fonts[n], b.data(), b.size());
  f_i[n].len = int32_t(b.size());
  font_metrics(n);
  return n;
}

// 'A' 3 x 2 a row down, 'B' 2 x 3, a blank space: space width 5 / 2 / 2 = 1,
// text height 3. Pixel 0 of 'A''s second row is transparent.
Bytes ab_font() {
  // A glyph is given as character, width, height, rows down and pixels. "AB" is 3 + 2 = 5 wide and
  // "A B" is 3 + 1 + 2 = 6. 'A' covers rows 1 and 2, 'B' rows 0 to 2, hence the height of 3.
  return fnt_bytes({{'A', 3, 2, 1, {1, 2, 3, 4, 0, 6}}, {'B', 2, 3, 0, {7, 8, 9, 10, 11, 12}}, {' ', 0, 0, 0, {}}});
}

// ---- pictures of the screen -----------------------------------------------------------

size_t screen_size() { return size_t(vga_an) * size_t(vga_al); }

// A glyph is 6 x 8 = 48 bits in 6 bytes, high bit first, with no padding between rows. Row 1,
// column 3 is bit 9, so it sits in byte 1 and is shifted down by 7 - 1 = 6.
bool sys_ink(unsigned char c, int row, int col) {
  int bit = row * 6 + col;
  return (_06x08[size_t(c) * 6 + size_t(bit / 8)] >> (7 - bit % 8)) & 1;
}

// What the system font shows for `s` with its top-left at (x, y), on a
// blank screen.
Bytes sys_picture(std::string_view s, int x, int y) {
  Bytes img(screen_size(), 0);
  for (size_t i = 0; i < s.size(); i++)
    for (int r = 0; r < 8; r++)
      for (int c = 0; c < 6; c++) {
        // Worked in 64 bits because the edge tests pass INT_MIN and INT_MAX. INT_MAX + 6 would
        // overflow an int; here it simply lies right of the screen and the test below drops it.
        int64_t px = int64_t(x) + 6 * int64_t(i) + c, py = int64_t(y) + r;
        if (px >= 0 && px < vga_an && py >= 0 && py < vga_al && sys_ink(uint8_t(s[i]), r, c))
          img[size_t(py * vga_an + px)] = 1;
      }
  return img;
}

// "" when the screen shows `want`, else where it first differs.
std::string screen_differs(const Bytes& want) {
  int wrong = 0;
  std::string first;
  // The && evaluates wrong++ just for pixels that differ, and it equals 0 for the first of them,
  // so one place is described while the count covers the screen. `want` must hold at least
  // screen_size() bytes.
  for (size_t i = 0; i < screen_size(); i++)
    if (copia[i] != want[i] && wrong++ == 0)
      first = "at (" + std::to_string(i % size_t(vga_an)) + ", " + std::to_string(i / size_t(vga_an)) + ") " +
              std::to_string(copia[i]) + " instead of " + std::to_string(want[i]);
  return wrong ? std::to_string(wrong) + " pixels wrong, first " + first : "";
}

// Gives each test a loaded program, an empty text table and the system font. The builtins work on
// globals (texto, fonts, mem, copia), so whatever an earlier test left there has to be cleared
// first.
class TextsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(load_in_process("process main()\n  FRAME\n  RETURN\n"));
    clear_texts();
    clear_fonts();
    system_font();
    // With throw_exit installed, an error exit comes back to the test, which sees it as c.exited,
    // instead of ending the test process.
    zot_exit_handler = throw_exit;
    std::memset(copia, 0, screen_size());
  }
  void TearDown() override {
    zot_exit_handler = nullptr;
    clear_texts();
    clear_fonts();
  }

  // Stores `s` with its zero byte in fresh cells of mem and returns the offset from itxt that
  // write takes. A cell holds 4 bytes, so size / 4 + 1 leaves room for the zero: 3 characters take
  // 1 cell, 4 take 2.
  int32_t text(const std::string& s) {
    int cell = next_text_;
    next_text_ += int(s.size()) / 4 + 1;
    std::memcpy(mem + cell, s.c_str(), s.size() + 1);
    return cell - itxt;
  }

  Call write(int32_t font, int32_t x, int32_t y, int32_t centring, const std::string& s) {
    return call("write", _write, {font, x, y, centring, text(s)});
  }

  // The texts are drawn over what is already in copia, so it is filled first. A background other
  // than 0 tells a skipped transparent pixel from one drawn as 0.
  void redraw(uint8_t background = 0) {
    std::memset(copia, background, screen_size());
    pinta_textos();
  }

  // googletest builds a new fixture object for each test, so the count starts here again. Cell
  // 150000, the variable of the write_int tests, lies below this start and is not overwritten by a
  // text.
  int next_text_ = 200000;
};

void expect_box(const Texto& t, int x, int y, int w, int h) {
  EXPECT_EQ(t.drawn_x, x);
  EXPECT_EQ(t.drawn_y, y);
  EXPECT_EQ(t.drawn_w, w);
  EXPECT_EQ(t.drawn_h, h);
}

// ---- layout and pixels ----------------------------------------------------------------

TEST_F(TextsTest, CentringPicksThePointOfTheBox) {
  struct Case {
    int centring, x, y;
  };
  // "AB" is 12 x 8. centring % 3 takes 0, 6 or 12 off x, and centring / 3 takes 0, 4 or 8 off y.
  // Centring 5 gives 160 - 12 = 148 and 100 - 4 = 96.
  const Case cases[] = {{0, 160, 100}, {1, 154, 100}, {2, 148, 100}, {3, 160, 96}, {4, 154, 96},
                        {5, 148, 96},  {6, 160, 92},  {7, 154, 92},  {8, 148, 92}};
  for (const Case& k : cases) {
    clear_texts();
    Call c = write(0, 160, 100, k.centring, "AB");
    ASSERT_FALSE(c.exited) << c.out;
    ASSERT_EQ(c.result, 1);
    // The five arguments must be gone from the stack and one result left. move_text, with three
    // arguments, has to end at the same height.
    EXPECT_EQ(c.sp, CALL_BASE + 1);
    redraw();
    SCOPED_TRACE("centring " + std::to_string(k.centring));
    expect_box(texto[1], k.x, k.y, 12, 8);
    EXPECT_EQ(screen_differs(sys_picture("AB", k.x, k.y)), "");
  }
}

TEST_F(TextsTest, LoadedFontGlyphsKeepTheirOffsetsAndTransparency) {
  int f = install_font(ab_font());
  ASSERT_EQ(f_i[f].space_width, 1);
  ASSERT_EQ(f_i[f].text_height, 3);
  ASSERT_EQ(write(f, 10, 20, 0, "A B").result, 1);
  redraw(0xEE);
  expect_box(texto[1], 10, 20, 6, 3);
  Bytes want(screen_size(), 0xEE);
  auto at = [&](int x, int y) -> uint8_t& { return want[size_t(y * vga_an + x)]; };
  at(10, 21) = 1, at(11, 21) = 2, at(12, 21) = 3;  // 'A', one row down
  at(10, 22) = 4, at(12, 22) = 6;                  // its 0 pixel leaves 0xEE
  at(14, 20) = 7, at(15, 20) = 8;                  // 'B' after one space pixel
  at(14, 21) = 9, at(15, 21) = 10;
  at(14, 22) = 11, at(15, 22) = 12;
  EXPECT_EQ(screen_differs(want), "");
}

TEST_F(TextsTest, WriteIntShowsTheVariableEveryFrame) {
  constexpr int VAR = 150000;
  mem[VAR] = -45;
  Call c = call("write_int", write_int, {0, 0, 0, 0, VAR});
  ASSERT_FALSE(c.exited) << c.out;
  ASSERT_EQ(c.result, 1);
  EXPECT_EQ(c.sp, CALL_BASE + 1);
  struct Case {
    int32_t value;
    const char* shown;
  };
  // write_int ran once; the passes change just the cell, and box and pixels must follow. The
  // widths go 18, 6, 66, 6, so a remembered width would show. INT_MIN has no positive counterpart
  // in 32 bits, which catches a conversion that negates first.
  for (Case k : {Case{-45, "-45"}, Case{7, "7"}, Case{INT_MIN, "-2147483648"}, Case{0, "0"}}) {
    mem[VAR] = k.value;
    redraw();
    expect_box(texto[1], 0, 0, 6 * int(std::strlen(k.shown)), 8);
    EXPECT_EQ(screen_differs(sys_picture(k.shown, 0, 0)), "") << k.shown;
  }
}

TEST_F(TextsTest, TextsAtAndBeyondTheEdges) {
  struct Case {
    int x, y;
    bool boxed;  // the drawn box is set
  };
  const Case cases[] = {
      {100, -3, true},  {100, -7, true},  {100, -8, false}, {100, -500, false},  // top
      {100, 196, true}, {100, 199, true}, {100, 200, false}, {100, INT_MAX, false},  // bottom
      {-4, 50, true},   {-12, 50, true},  {INT_MIN, 50, true},                   // left
      {316, 50, true},  {319, 50, true},  {320, 50, true},  {INT_MAX, 50, true},  // right
  };
  for (const Case& k : cases) {
    clear_texts();
    ASSERT_EQ(write(0, 100, 100, 0, "AB").result, 1);
    redraw();  // a box from the last frame is not kept
    ASSERT_EQ(texto[1].drawn_w, 12);
    call("move_text", move_text, {1, k.x, k.y});
    redraw();
    SCOPED_TRACE("at (" + std::to_string(k.x) + ", " + std::to_string(k.y) + ")");
    if (k.boxed)
      expect_box(texto[1], k.x, k.y, 12, 8);
    else
      EXPECT_EQ(texto[1].drawn_w, 0);
    EXPECT_EQ(screen_differs(sys_picture("AB", k.x, k.y)), "");
  }
}

// Centring 2 takes the width of 12 off x. INT_MIN - 12 in 32 bits would wrap to 2147483636, so the
// place is expected to stay at INT_MIN.
TEST_F(TextsTest, RightAlignedTextFarLeftDoesNotWrap) {
  ASSERT_EQ(write(0, INT_MIN, 0, 2, "AB").result, 1);
  redraw();
  EXPECT_EQ(texto[1].drawn_x, INT_MIN);
  EXPECT_EQ(texto[1].drawn_w, 12);
  EXPECT_EQ(screen_differs(Bytes(screen_size(), 0)), "");
}

TEST_F(TextsTest, TextWhoseEndWasOverwrittenStopsAtTheEndOfTheImage) {
  // The last two cells hold exactly "ABCDEFG" and its zero byte, so the text is well formed when
  // write takes it. Overwriting the last cell afterwards removes the zero, and drawing must stop
  // after 8 characters, 8 * 6 = 48 pixels.
  constexpr int LAST = MEM_CELLS - 2;
  std::memcpy(mem + LAST, "ABCDEFG", 8);
  ASSERT_EQ(call("write", _write, {0, 0, 0, 0, LAST - itxt}).result, 1);
  mem[LAST + 1] = 0x48484848;  // "HHHH": no zero byte up to the end
  redraw();
  EXPECT_EQ(texto[1].drawn_w, 48);
  EXPECT_EQ(screen_differs(sys_picture("ABCDHHHH", 0, 0)), "");
}

TEST_F(TextsTest, TextOutDrawsAtOnceWithoutAnEntry) {
  struct Case {
    const char* s;
    int x, y;
  };
  // The literal is split after \xa4 because the 'a' that follows is a hex digit and would be read
  // into the escape. "xyz" at 310 is cut inside the 'y', which spans columns 316 to 321.
  for (Case k : {Case{"Hola", 5, 7}, Case{"\xa4" "and\xa3", -3, -2}, Case{"xyz", 310, 195}}) {
    std::memset(copia, 0, screen_size());
    text_out(k.s, k.x, k.y);
    EXPECT_EQ(screen_differs(sys_picture(k.s, k.x, k.y)), "") << k.s;
  }
  for (const Texto& t : texto) EXPECT_EQ(t.font, nullptr);
}

// ---- the clipped glyph copy -----------------------------------------------------------

TEST_F(TextsTest, TexcClipsOnEveryEdge) {
  // 4 x 3, values 1..12 row after row.
  const Bytes glyph = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  struct Case {
    const char* where;
    int x, y;
    int count;  // pixels written
    int first_x = 0, first_y = 0, first_v = 0, last_x = 0, last_y = 0, last_v = 0;
  };
  // The counts are visible columns times visible rows. "left" at x = -1 keeps 3 x 3 = 9 pixels
  // starting with the 2, and "top" at y = -2 keeps just the last row, 9 to 12. In the far cases
  // INT_MAX + 4 would overflow an int.
  const Case cases[] = {
      {"inside", 10, 10, 12, 10, 10, 1, 13, 12, 12},
      {"left", -1, 10, 9, 0, 10, 2, 2, 12, 12},
      {"right", 317, 10, 9, 317, 10, 1, 319, 12, 11},
      {"top", 10, -2, 4, 10, 0, 9, 13, 0, 12},
      {"bottom", 10, 199, 4, 10, 199, 1, 13, 199, 4},
      {"top-left corner", -3, -2, 1, 0, 0, 12, 0, 0, 12},
      {"bottom-right corner", 319, 199, 1, 319, 199, 1, 319, 199, 1},
      {"off the left", -4, 10, 0},
      {"off the right", 320, 10, 0},
      {"off the top", 10, -3, 0},
      {"off the bottom", 10, 200, 0},
      {"far away", INT_MIN, INT_MAX, 0},
      {"far the other way", INT_MAX, INT_MIN, 0},
  };
  for (const Case& k : cases) {
    std::memset(copia, 0xEE, screen_size());
    texc(glyph.data(), k.x, k.y, 4, 3);
    int count = 0;
    size_t first = 0, last = 0;
    for (size_t i = 0; i < screen_size(); i++)
      if (copia[i] != 0xEE) {
        // The scan goes row by row, so `first` and `last` are the top-left and bottom-right pixels
        // of the visible part. With the count they pin down its place and size.
        if (count++ == 0) first = i;
        last = i;
      }
    SCOPED_TRACE(k.where);
    ASSERT_EQ(count, k.count);
    if (!count) continue;
    EXPECT_EQ(first, size_t(k.first_y * vga_an + k.first_x));
    EXPECT_EQ(copia[first], k.first_v);
    EXPECT_EQ(last, size_t(k.last_y * vga_an + k.last_x));
    EXPECT_EQ(copia[last], k.last_v);
  }
}

// ---- the table ------------------------------------------------------------------------

TEST_F(TextsTest, DeletedIdentifiersAreHandedOutAgain) {
  for (int id = 1; id <= 3; id++) ASSERT_EQ(write(0, 0, 10 * id, 0, "x").result, id);
  Call c = call("delete_text", delete_text, {2});
  EXPECT_FALSE(c.exited);
  EXPECT_EQ(c.result, 2);
  EXPECT_EQ(texto[2].font, nullptr);
  EXPECT_NE(texto[3].font, nullptr);
  EXPECT_EQ(call("delete_text", delete_text, {2}).result, 2);  // already free: accepted
  EXPECT_EQ(write(0, 0, 0, 0, "y").result, 2);

  // Identifier 0 frees the whole table and returns 0, after which numbering starts at 1 again.
  c = call("delete_text", delete_text, {0});
  EXPECT_FALSE(c.exited);
  EXPECT_EQ(c.result, 0);
  for (const Texto& t : texto) EXPECT_EQ(t.font, nullptr);
  redraw();
  EXPECT_EQ(screen_differs(Bytes(screen_size(), 0)), "");
  EXPECT_EQ(write(0, 0, 0, 0, "z").result, 1);
}

TEST_F(TextsTest, MoveTextMovesTheAnchor) {
  ASSERT_EQ(write(0, 10, 10, 4, "AB").result, 1);
  Call c = call("move_text", move_text, {1, 100, 50});
  ASSERT_FALSE(c.exited);
  EXPECT_EQ(c.result, 1);
  EXPECT_EQ(c.sp, CALL_BASE + 1);
  redraw();
  expect_box(texto[1], 94, 46, 12, 8);
  EXPECT_EQ(screen_differs(sys_picture("AB", 94, 46)), "");

  c = call("move_text", move_text, {9, 3, 4});  // a free entry takes the place too
  EXPECT_FALSE(c.exited);
  EXPECT_EQ(c.result, 9);
  EXPECT_EQ(texto[9].x, 3);
  EXPECT_EQ(texto[9].y, 4);
  EXPECT_EQ(texto[9].font, nullptr);
}

TEST_F(TextsTest, BadIdentifiersAreRefused) {
  struct Case {
    const char* name;
    void (*handler)();
    std::vector<int32_t> args;
  };
  // Valid identifiers run from 1 to 255. 0 is listed for move_text alone, because delete_text
  // accepts it as meaning all texts.
  const Case cases[] = {
      {"delete_text", delete_text, {-1}},  {"delete_text", delete_text, {256}},
      {"move_text", move_text, {0, 1, 1}}, {"move_text", move_text, {-1, 1, 1}},
      {"move_text", move_text, {256, 1, 1}},
  };
  ASSERT_EQ(write(0, 0, 0, 0, "kept").result, 1);
  for (const Case& k : cases) {
    Call c = call(k.name, k.handler, k.args);
    EXPECT_TRUE(c.exited) << k.name << " " << k.args[0];
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.out, error_line("Indentificador de texto no v\xa0lido.", k.name));
    EXPECT_NE(texto[1].font, nullptr);
  }
}

TEST_F(TextsTest, TheTwoHundredFiftySixthTextIsRefused) {
  for (int id = 1; id <= 255; id++) ASSERT_EQ(write(0, 0, 0, 0, "t").result, id);
  Call c = write(0, 0, 0, 0, "one too many");
  EXPECT_TRUE(c.exited);
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.out, error_line("Hay demasiados textos activos en el programa.", "write"));
  c = call("write_int", write_int, {0, 0, 0, 0, 150000});
  EXPECT_EQ(c.out, error_line("Hay demasiados textos activos en el programa.", "write_int"));
}

TEST_F(TextsTest, BadFontOrCentringIsRefused) {
  const char* bad_font = "C\xa2" "digo identificador de fuente de letras inv\xa0lido.";
  const char* bad_centring = "C\xa2" "digo de centrado de texto inv\xa0lido.";
  struct Case {
    int32_t font, centring;
    const char* message;
  };
  // 5 is a slot with nothing loaded. {5, 9} has both values wrong and expects the font message,
  // which fixes the order of the checks.
  const Case cases[] = {{-1, 0, bad_font}, {32, 0, bad_font},        {5, 0, bad_font},
                        {0, -1, bad_centring}, {0, 9, bad_centring}, {5, 9, bad_font}};
  struct Builtin {
    const char* name;
    void (*handler)();
    int32_t last;  // the text, or the variable's address
  };
  const Builtin builtins[] = {{"write", _write, text("t")}, {"write_int", write_int, 150000}};
  for (const Case& k : cases) {
    for (const auto& [name, handler, last] : builtins) {
      Call c = call(name, handler, {k.font, 0, 0, k.centring, last});
      EXPECT_TRUE(c.exited) << name << " font " << k.font << " centring " << k.centring;
      EXPECT_EQ(c.result, 0);
      EXPECT_EQ(c.out, error_line(k.message, name));
    }
  }
  for (const Texto& t : texto) EXPECT_EQ(t.font, nullptr);
}

TEST_F(TextsTest, TextsOfAnUnloadedFontDisappearButKeepTheirIdentifiers) {
  int f = install_font(ab_font());
  ASSERT_EQ(write(f, 10, 10, 0, "AB").result, 1);
  ASSERT_EQ(write(0, 10, 30, 0, "AB").result, 2);
  redraw();
  ASSERT_EQ(texto[1].drawn_w, 5);
  call("unload_fnt", unload_fnt, {f});
  ASSERT_EQ(fonts[f], nullptr);
  redraw();
  EXPECT_EQ(texto[1].drawn_w, 0);
  EXPECT_EQ(screen_differs(sys_picture("AB", 10, 30)), "");
  EXPECT_FALSE(call("move_text", move_text, {1, 0, 0}).exited);
  EXPECT_FALSE(call("delete_text", delete_text, {1}).exited);
  EXPECT_EQ(texto[1].font, nullptr);
}

// A font loaded after the unload often lands in the block the old one was
// freed from; the orphaned text must not take it for its own.
TEST_F(TextsTest, ATextOfAnUnloadedFontStaysHiddenWhenAnotherFontComes) {
  int f = install_font(ab_font());
  ASSERT_EQ(write(f, 10, 10, 0, "AB").result, 1);
  call("unload_fnt", unload_fnt, {f});
  // install_font finds the slot just emptied, so an identical font returns under the same number,
  // the likeliest case for a mix-up.
  int again = install_font(ab_font());
  redraw();
  EXPECT_EQ(texto[1].drawn_w, 0);
  EXPECT_EQ(screen_differs(Bytes(screen_size(), 0)), "");
  ASSERT_NE(texto[1].font, nullptr);  // still taken: write hands out 2
  // The entry must keep a non-null font to stay taken, yet match no loaded one, or the old text
  // would be drawn again.
  for (int n = 0; n < MAX_FONTS; n++) EXPECT_NE(texto[1].font, fonts[n]) << n;
  EXPECT_EQ(write(again, 10, 10, 0, "AB").result, 2);
}

// ---- boxes for the restore ------------------------------------------------------------

TEST_F(TextsTest, DrawnBoxesGoToTheSpanTable) {
  ASSERT_EQ(write(0, 10, 20, 0, "AB").result, 1);    // 10..21 x 20..27
  ASSERT_EQ(write(0, 100, -20, 0, "AB").result, 2);  // above the screen
  ASSERT_EQ(write(0, 200, 100, 0, "").result, 3);    // nothing to draw
  ASSERT_EQ(write(0, 50, 150, 0, "A").result, 4);
  redraw();
  call("delete_text", delete_text, {4});  // drawn, then deleted: not recorded
  init_volcado();
  record_text_boxes();
  for (int y = 0; y < vga_al; y++) {
    SCOPED_TRACE("line " + std::to_string(y));
    bool in_box = y >= 20 && y < 28;
    // Columns 10 to 21 are recorded as start 10 and length 12.
    EXPECT_EQ(scan[y][SCAN_S1], in_box ? 10 : 0);
    EXPECT_EQ(scan[y][SCAN_N1], in_box ? 12 : 0);
    EXPECT_EQ(scan[y][SCAN_N2], 0);
  }
}

}  // namespace
