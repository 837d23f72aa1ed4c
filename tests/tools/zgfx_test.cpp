// zgfx_test.cpp - the asset tool: PNG images written here with libpng's
// simplified interface (and Python's PIL as a second, independent reader
// and writer) become FPG, MAP, PAL and FNT files that the run-time's own
// loaders take as they are meant; files taken apart and made again keep
// their bytes; palettes from files and by quantisation map every pixel to
// its nearest colour; bad files are refused with their reasons.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/memory_image.h"
#include "graphics/fonts.h"
#include "graphics/graphics.h"
#include "graphics/palette.h"
#include "tests/support/builtin_call.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"
#include "tools/zgfx/formats.h"
#include "tools/zgfx/listfile.h"

namespace fs = std::filesystem;

namespace {

// ---- files --------------------------------------------------------------------------

Bytes file_bytes(const std::string& path) {
  // A file that cannot be opened yields no bytes rather than an exception, so a missing output
  // shows up in the caller's size or content check.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const Bytes& b) {
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before a tool is started on it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

void write_text(const std::string& path, const std::string& s) { std::ofstream(path, std::ios::binary) << s; }

std::string text_of(const std::string& path) {
  Bytes b = file_bytes(path);
  return std::string(b.begin(), b.end());
}

// ---- pictures -----------------------------------------------------------------------

struct Rgba {
  // Four single bytes in the order of PNG_FORMAT_RGBA, so a vector of Rgba can be handed to libpng
  // as its pixel buffer without conversion.
  uint8_t r, g, b, a;
  // Alpha counts in the comparison. Tests that only care whether a pixel is transparent must bring
  // alpha to 0 or 255 first.
  bool operator==(const Rgba&) const = default;
};

// Pixels lie row by row from the top without padding, and px must hold w * h of them. at() does no
// range check, so x and y have to be inside the picture.
struct Picture {
  int w = 0, h = 0;
  std::vector<Rgba> px;
  Rgba& at(int x, int y) { return px[size_t(y * w + x)]; }
};

// Starts fully transparent, so a test only paints the pixels it wants to be opaque.
Picture blank(int w, int h) { return {w, h, std::vector<Rgba>(size_t(w * h), Rgba{0, 0, 0, 0})}; }

// RGBA PNGs through libpng's simplified interface, not zgfx's writer.
void save_png(const std::string& path, const Picture& p) {
  // libpng's simplified interface expects the structure zeroed, with the version set, before its
  // first call. In the write call a row stride of 0 means tightly packed rows, which is how
  // Picture stores them.
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = png_uint_32(p.w);
  img.height = png_uint_32(p.h);
  img.format = PNG_FORMAT_RGBA;
  ASSERT_NE(png_image_write_to_file(&img, path.c_str(), 0, p.px.data(), 0, nullptr), 0) << img.message;
}

// Failures are reported with ADD_FAILURE, since the ASSERT macros only work in functions returning
// void. If the file cannot be opened the result is an empty 0 x 0 picture, which then fails the
// caller's comparison as well.
Picture load_png(const std::string& path) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  Picture p;
  if (!png_image_begin_read_from_file(&img, path.c_str())) {
    ADD_FAILURE() << path << ": " << img.message;
    return p;
  }
  // The begin call has filled in the size and the file's own format. Setting the format afterwards
  // asks libpng to convert whatever the file holds to 8-bit RGBA.
  img.format = PNG_FORMAT_RGBA;
  p.w = int(img.width);
  p.h = int(img.height);
  p.px.resize(size_t(p.w * p.h));
  if (!png_image_finish_read(&img, nullptr, p.px.data(), 0, nullptr)) ADD_FAILURE() << path << ": " << img.message;
  return p;
}

// Runs a Python script with PIL; its standard output.
std::string python(const std::string& dir, const std::string& script, const std::string& args) {
  // The command goes through the shell unquoted, so several arguments can be passed in one string
  // separated by blanks, but dir and the paths must not contain blanks themselves. Both script.py
  // and script.out are overwritten by each call with the same dir.
  write_text(dir + "/script.py", script);
  std::string cmd = "/usr/bin/python3 " + dir + "/script.py " + args + " > " + dir + "/script.out";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return text_of(dir + "/script.out");
}

// A 6-bit colour as the screen shows it.
uint8_t shown(uint8_t v6) { return uint8_t(std::min<int>(v6, 63) * 4); }

// Squared distance over the three components, measured on the 8-bit scale; alpha plays no part.
// Pure red 255 against an entry with red 63 and the rest 0 gives (255 - 252)^2 = 9.
int64_t distance(const Rgba& c, const uint8_t* entry) {
  int64_t d = 0;
  const uint8_t rgb[3] = {c.r, c.g, c.b};
  for (int i = 0; i < 3; i++) {
    int64_t diff = int64_t(rgb[i]) - shown(entry[i]);
    d += diff * diff;
  }
  return d;
}

// Every transparent pixel 0, every other one a nearest entry 1..255 of
// the palette (768 bytes at `palette`).
void expect_nearest(const Picture& p, const uint8_t* indices, const uint8_t* palette) {
  for (size_t i = 0; i < p.px.size(); i++) {
    const Rgba& c = p.px[i];
    if (c.a == 0) {
      ASSERT_EQ(indices[i], 0) << "pixel " << i;
      continue;
    }
    ASSERT_NE(indices[i], 0) << "pixel " << i;
    int64_t best = INT64_MAX;
    // Entry 0 is left out of the search because it stands for transparency, even if its colour
    // would be the closest.
    for (int e = 1; e < 256; e++) best = std::min(best, distance(c, palette + 3 * e));
    // Distances are compared instead of indices, so when several entries are equally near, any of
    // them is accepted.
    ASSERT_EQ(distance(c, palette + 3 * indices[i]), best) << "pixel " << i << " got entry " << int(indices[i]);
  }
}

// A picture of colours the palette holds exactly (multiples of 4), with a
// transparent diagonal and one half-transparent pixel, which is opaque.
Picture sample(int w, int h, int seed) {
  Picture p = blank(w, h);
  // The inner assignment skips pixels where x + y + seed divides by 4, which leaves the diagonals
  // transparent. With seed 0, pixel (1, 0) gets red 4 * 9 = 36, green 0 and blue 4 * 7 = 28.
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      if ((x + y + seed) % 4 != 0)
        p.at(x, y) = {uint8_t(4 * ((x * 9 + seed) % 64)), uint8_t(4 * ((y * 13 + seed) % 64)),
                      uint8_t(4 * ((x + y) * 7 % 64)), 255};
  // This can hit a pixel on a transparent diagonal, as in sample(5, 4, 0), where 4 + 0 + 0 divides
  // by 4. The blank pixel then becomes half-transparent black and has to come out as an opaque
  // black, not as index 0.
  p.at(w - 1, 0).a = 128;
  return p;
}

// ---- running the tool ---------------------------------------------------------------

ToolRun zgfx(const std::vector<std::string>& args) { return run_tool(ZGFX_PATH, args); }

// Exit status 0 is not enough: a successful run must also leave the error stream empty.
void expect_ok(const ToolRun& r) {
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// ---- the run-time's side ------------------------------------------------------------

// The run-time started on an empty program, with an empty graphic store and
// no palette adopted yet.
class ZgfxRuntime : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so no test runs against a run-time that
    // did not start.
    ASSERT_TRUE(load_in_process("process main()\n  FRAME\n  RETURN\n"));
    init_graphics();
    // Cleared so that the palette of the next file loaded is the one adopted; the tests compare
    // paleta with that file's palette.
    paleta_cargada = 0;
    dir = temp_dir("files");
  }
  void TearDown() override { init_graphics(); }

  // Enters an FPG file into the store as load_fpg does; its slot.
  int store_fpg(const Bytes& file) {
    // The loader gets a malloc copy instead of the vector's memory. It is not freed here, since
    // the buffer is handed over and the graphics are still read after this function returns.
    auto* data = static_cast<uint8_t*>(std::malloc(file.size()));
    std::memcpy(data, file.data(), file.size());
    // Starts at -1 so that a load that sets nothing cannot pass for slot 0.
    int slot = -1;
    EXPECT_EQ(fpg_from_buffer(data, long(file.size()), &slot), LF_OK);
    return slot;
  }

  std::string dir;
};

// The graphic's pixels: colour 0 exactly where the picture is transparent,
// elsewhere the picture's colour in the adopted palette.
void expect_shows(const GraphicRecord* rec, const Picture& p) {
  ASSERT_EQ(rec->width, p.w);
  ASSERT_EQ(rec->height, p.h);
  const uint8_t* px = graphic_pixels(rec);
  for (size_t i = 0; i < p.px.size(); i++) {
    const Rgba& c = p.px[i];
    if (c.a == 0) {
      ASSERT_EQ(px[i], 0) << "pixel " << i;
      continue;
    }
    ASSERT_NE(px[i], 0) << "pixel " << i;
    // Alpha is copied from the expected pixel, so only the colour is compared. The exact match
    // needs picture colours that are multiples of 4, because that is all a 6-bit palette can show.
    Rgba got{shown(paleta[3 * px[i]]), shown(paleta[3 * px[i] + 1]), shown(paleta[3 * px[i] + 2]), c.a};
    ASSERT_EQ(got, c) << "pixel " << i;
  }
}

// Two pictures with control points become an FPG that the store takes: its
// palette is adopted, every graphic has its size, points and colours.
TEST_F(ZgfxRuntime, StoreTakesTheFpgItWrites) {
  Picture hero = sample(5, 4, 0), tile = sample(3, 7, 1);
  save_png(dir + "/hero.png", hero);
  save_png(dir + "/tile.png", tile);
  std::string out = dir + "/set.fpg";
  // The first @X,Y is point 0, the graphic's centre, and further ones follow in order. For tile
  // the x of -1 says that it has no centre of its own.
  ToolRun r = zgfx({"fpg", out, "12=" + dir + "/hero.png@2,3@0,1", "999=" + dir + "/tile.png@-1,5"});
  expect_ok(r);
  // Collects the distinct opaque colours of both pictures, packed as red, green, blue from the
  // high byte down. Half-transparent pixels count as opaque here, as they do in the tool.
  std::set<uint32_t> colours;  // all multiples of 4: 6-bit values c / 4
  for (const Picture* p : {&hero, &tile})
    for (const Rgba& c : p->px)
      if (c.a != 0) colours.insert(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
  EXPECT_EQ(r.out, "wrote " + out + ": FPG file, 2 graphics, palette of the images' " +
                       std::to_string(colours.size()) + " colours\n");

  Bytes file = file_bytes(out);
  ASSERT_TRUE(fpg_valid(file.data(), long(file.size())));
  int slot = store_fpg(file);
  ASSERT_EQ(slot, 0);
  // The 768 palette bytes start at offset 8 of the file and must be adopted unchanged.
  EXPECT_EQ(Bytes(paleta, paleta + 768), Bytes(file.begin() + 8, file.begin() + 776));

  GraphicRecord* a = g[slot].grf[12];
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->points, 2);
  EXPECT_EQ(graphic_point(a, 1).x, 0);
  EXPECT_EQ(graphic_point(a, 1).y, 1);
  EXPECT_EQ(graphic_centre(a).x, 2);
  EXPECT_EQ(graphic_centre(a).y, 3);
  expect_shows(a, hero);
  // No name was given on the command line, so the image's file name without its directory is used,
  // followed by a zero byte.
  EXPECT_EQ(std::string(a->text, 8), std::string("hero.png"));
  EXPECT_EQ(a->text[8], 0);

  GraphicRecord* b = g[slot].grf[999];
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->points, 1);
  EXPECT_EQ(graphic_point(b, 0).x, 0xFFFF);  // -1: no centre of its own
  // With no centre of its own the graphic uses its middle, rounded down: 3 / 2 = 1 and 7 / 2 = 3.
  EXPECT_EQ(graphic_centre(b).x, 1);
  EXPECT_EQ(graphic_centre(b).y, 3);
  expect_shows(b, tile);
  for (int code = 1; code < FPG_CODES; code++)
    if (code != 12 && code != 999) {
      EXPECT_EQ(g[slot].grf[code], nullptr) << code;
    }
}

// A MAP with points, code and name: the store takes it under the next MAP
// code, with the file's points and pixels where they lie.
TEST_F(ZgfxRuntime, StoreTakesTheMapItWrites) {
  Picture door = sample(7, 5, 2);
  save_png(dir + "/door.png", door);
  std::string out = dir + "/door.map";
  expect_ok(zgfx({"map", out, dir + "/door.png@3,2@0,4", "--code", "12", "--name", "door"}));
  Bytes file = file_bytes(out);
  ASSERT_TRUE(map_valid(file.data(), long(file.size())));
  // 1394 bytes come before the points: 8 of magic, 40 of size, code and name, 768 of palette, 576
  // of colour ranges and 2 for the number of points. Two points take 4 bytes each, and 7 x 5
  // pixels one byte each.
  ASSERT_EQ(file.size(), 1394u + 8u + 35u);
  EXPECT_EQ(file[12], 12);
  EXPECT_EQ(std::string(file.begin() + 16, file.begin() + 21), std::string("door\0", 5));

  auto* data = static_cast<uint8_t*>(std::malloc(file.size()));
  std::memcpy(data, file.data(), file.size());
  int code = 0;
  ASSERT_EQ(map_from_buffer(data, long(file.size()), &code), LF_OK);
  // The code 12 stored in the file is not the one the graphic gets; the loader hands out codes of
  // its own, and in the emptied store the first one is due.
  EXPECT_EQ(code, FIRST_MAP_CODE);
  GraphicRecord* rec = g[0].grf[code];
  ASSERT_EQ(rec->points, 2);
  EXPECT_EQ(graphic_centre(rec).x, 3);
  EXPECT_EQ(graphic_centre(rec).y, 2);
  EXPECT_EQ(graphic_point(rec, 1).y, 4);
  expect_shows(rec, door);
}

// The FNT loader takes a font made from a grid of 16 x 16 cells of 6 x 9:
// each glyph is the box of its cell's ink, the box's top its vertical
// offset; empty cells have no glyph. The metrics follow from the boxes.
class ZgfxFont : public ZgfxRuntime {
 protected:
  void SetUp() override {
    // The base has to run first, because it starts the run-time that the font calls below work on.
    ZgfxRuntime::SetUp();
    clear_fonts();
    system_font();
    // Lets a run-time exit end up in the exited flag of the Call result, which the tests check,
    // instead of ending the test process.
    zot_exit_handler = throw_exit;
  }
  void TearDown() override {
    // Undone in reverse order of SetUp, with the exit handler removed before the fonts and
    // graphics are cleared.
    zot_exit_handler = nullptr;
    clear_fonts();
    ZgfxRuntime::TearDown();
  }

  Call load(const std::string& path) {
    // The built-in takes its path as a text in the run-time's memory, so the path is copied there
    // with its closing zero. Its argument is the position relative to itxt, hence 200000 - itxt.
    std::memcpy(mem + 200000, path.c_str(), path.size() + 1);
    return call("load_fnt", load_fnt, {200000 - itxt});
  }

  // Ink of character c at (x, y) of its cell.
  void ink(int c, int x, int y, Rgba colour) { grid.at(c % 16 * 6 + x, c / 16 * 9 + y) = colour; }

  void draw_grid() {
    // 'A' is 65, so its cell is in column 1 and row 4 and starts at pixel (6, 36). Ink in columns
    // 1..3 and rows 2..6 makes a glyph of 3 x 5 with a vertical offset of 2, in 15 different
    // colours.
    for (int y = 2; y < 7; y++)
      for (int x = 1; x < 4; x++) ink('A', x, y, {uint8_t(8 * x), uint8_t(4 * y), 200, 255});
    // Two separate pixels at opposite corners: the box spans columns 0..1 and rows 4..8, so it is
    // 2 x 5 and its other pixels are transparent.
    ink('g', 0, 4, {252, 0, 0, 255});
    ink('g', 1, 8, {0, 252, 0, 255});
    ink(0, 0, 0, {4, 4, 4, 255});
    // The last pixel of the last cell and so of the whole grid, just as the pixel of code 0 is the
    // first, to catch cells that are cut one off.
    ink(255, 5, 8, {60, 60, 60, 255});
    save_png(dir + "/grid.png", grid);
  }

  // 16 cells of 6 across and 16 cells of 9 down.
  Picture grid = blank(96, 144);
};

TEST_F(ZgfxFont, LoaderTakesTheGridFont) {
  draw_grid();
  std::string out = dir + "/font.fnt";
  ToolRun r = zgfx({"fnt", out, dir + "/grid.png"});
  expect_ok(r);
  // 19 colours: 15 from 'A', two from 'g' and one each from codes 0 and 255.
  EXPECT_EQ(r.out, "wrote " + out + ": FNT file, 4 glyphs in cells of 6 x 9, palette of the images' 19 colours\n");

  Call c = load(out);
  ASSERT_FALSE(c.exited) << c.out;
  ASSERT_EQ(c.result, 1);
  Bytes file = file_bytes(out);
  EXPECT_EQ(Bytes(fonts[1], fonts[1] + file.size()), file);
  // Integer division at each step: 7 / 4 is 1 and 1 / 2 is 0.
  EXPECT_EQ(f_i[1].space_width, 0);  // (3 + 2 + 1 + 1) / 4 / 2
  // The lowest edge of any glyph counts, offset plus height: 4 + 5 for 'g' and 8 + 1 for code 255
  // both give 9.
  EXPECT_EQ(f_i[1].text_height, 9);

  struct Want {
    int code, width, height, voffset;
  };
  for (Want w : {Want{'A', 3, 5, 2}, Want{'g', 2, 5, 4}, Want{0, 1, 1, 0}, Want{255, 1, 1, 8}}) {
    Glyph gl = glyph_of(fonts[1], w.code);
    EXPECT_EQ(gl.width, w.width) << w.code;
    EXPECT_EQ(gl.height, w.height) << w.code;
    EXPECT_EQ(gl.voffset, w.voffset) << w.code;
  }
  for (int ch = 0; ch < 256; ch++)
    if (ch != 'A' && ch != 'g' && ch != 0 && ch != 255) {
      EXPECT_EQ(glyph_of(fonts[1], ch).width, 0) << ch;
    }

  // The pixels, in the font's palette; 'g' has a transparent corner.
  const uint8_t* pal = file.data() + 8;
  Glyph a = glyph_of(fonts[1], 'A');
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 3; x++) {
      // A glyph's offset counts from the start of the font's bytes, and its rows are as wide as
      // the glyph, not as the cell.
      uint8_t p = fonts[1][a.offset + y * 3 + x];
      // Column 0 of the glyph is column 1 of the cell and row 0 is row 2, which explains the + 1
      // here and the + 2 for green.
      EXPECT_EQ(shown(pal[3 * p]), 8 * (x + 1));
      EXPECT_EQ(shown(pal[3 * p + 1]), 4 * (y + 2));
    }
  Glyph gg = glyph_of(fonts[1], 'g');
  // In the 2 x 5 box, index 1 is the top right pixel and index 8 the bottom left one, both without
  // ink. The two painted pixels are index 0 and index 9.
  EXPECT_EQ(fonts[1][gg.offset + 1], 0);
  EXPECT_EQ(fonts[1][gg.offset + 2 * 4], 0);
  EXPECT_NE(fonts[1][gg.offset], 0);
  EXPECT_NE(fonts[1][gg.offset + 9], 0);
}

// --spacing adds transparent columns on the right of every glyph.
TEST_F(ZgfxFont, SpacingWidensEveryGlyph) {
  draw_grid();
  std::string out = dir + "/wide.fnt";
  expect_ok(zgfx({"fnt", out, dir + "/grid.png", "--spacing", "2"}));
  Call c = load(out);
  ASSERT_FALSE(c.exited) << c.out;
  Glyph a = glyph_of(fonts[1], 'A');
  EXPECT_EQ(a.width, 5);
  // The ink of 'A' fills columns 0..2 of each row; the two columns added behind it must hold index
  // 0.
  for (int y = 0; y < 5; y++) {
    EXPECT_NE(fonts[1][a.offset + y * 5 + 2], 0);
    EXPECT_EQ(fonts[1][a.offset + y * 5 + 3], 0);
    EXPECT_EQ(fonts[1][a.offset + y * 5 + 4], 0);
  }
  // The added columns count in the average: 15 / 4 is 3 and 3 / 2 is 1, where the same font
  // without spacing has 0.
  EXPECT_EQ(f_i[1].space_width, (5 + 4 + 3 + 3) / 4 / 2);
}

// ---- round trips --------------------------------------------------------------------

// FPG -> extract -> FPG gives the same bytes; an independent reader (PIL)
// sees in the extracted PNGs the pictures the FPG was made from.
TEST(Zgfx, FpgExtractRebuildKeepsEveryByte) {
  std::string dir = temp_dir("trip");
  Picture hero = sample(5, 4, 0), tile = sample(3, 7, 1);
  save_png(dir + "/hero.png", hero);
  save_png(dir + "/tile.png", tile);
  std::string fpg = dir + "/set.fpg";
  // Code 7 is given before code 3 to show that the order of the entries is kept rather than
  // sorted. The name of graphic 3 holds an escaped byte and quotes, which must come back in the
  // list in the same escaped form.
  expect_ok(zgfx({"fpg", fpg, "7=" + dir + "/tile.png", "3=" + dir + "/hero.png@4,0@1,1 \"H\\xa2roe \\\"1\\\"\""}));
  ToolRun x = zgfx({"extract", fpg, dir + "/out"});
  expect_ok(x);
  EXPECT_EQ(x.out, "extracted 2 graphics of " + fpg + " into " + dir + "/out\n");
  EXPECT_EQ(text_of(dir + "/out/list.txt"),
            "# zgfx fpg OUT --list list.txt\npalette palette.pal\n7=007.png \"tile.png\"\n"
            "3=003.png@4,0@1,1 \"H\\xa2roe \\\"1\\\"\"\n");

  std::string pixels = python(dir,
                              "import sys\nfrom PIL import Image\n"
                              "for f in sys.argv[1:]:\n"
                              "    im = Image.open(f)\n"
                              "    print(im.mode, im.size[0], im.size[1], im.convert('RGBA').tobytes().hex())\n",
                              dir + "/out/003.png " + dir + "/out/007.png");
  // Takes the picture by value because it changes alpha. An extracted PNG has a palette and knows
  // only transparent and opaque, so each non-zero alpha, such as the 128 from sample(), is
  // expected as 255.
  auto expected = [](Picture p) {
    std::string hex = "P " + std::to_string(p.w) + " " + std::to_string(p.h) + " ";
    for (Rgba& c : p.px) {
      char s[9];
      if (c.a != 0) c.a = 255;
      std::snprintf(s, sizeof s, "%02x%02x%02x%02x", c.r, c.g, c.b, c.a);
      hex += s;
    }
    return hex + "\n";
  };
  EXPECT_EQ(pixels, expected(hero) + expected(tile));
  // The binding copies each pair, so evening out the alpha of pic leaves hero and tile as they
  // were.
  for (auto [name, pic] : {std::pair{"003.png", hero}, std::pair{"007.png", tile}}) {
    Picture back = load_png(dir + "/out/" + name);
    for (Rgba& c : pic.px) c.a = c.a ? 255 : 0;
    EXPECT_EQ(back.px, pic.px) << name;
  }

  std::string again = dir + "/again.fpg";
  // The list names its palette and images without a directory; they are found beside the list
  // file, as the path in the message below shows.
  ToolRun r = zgfx({"fpg", again, "--list", dir + "/out/list.txt"});
  expect_ok(r);
  EXPECT_EQ(r.out, "wrote " + again + ": FPG file, 2 graphics, palette from " + dir + "/out/palette.pal\n");
  EXPECT_EQ(file_bytes(again), file_bytes(fpg));
}

// A file zgfx did not write, whose palette is all black (so only the
// extracted indices can tell its colours apart), with a point 0 of x
// 0xFFFF and names of blanks, comes back byte for byte but for the version
// byte, which zgfx writes as 0.
TEST(Zgfx, ForeignFpgKeepsItsIndices) {
  std::string dir = temp_dir("foreign");
  // Three graphics with their codes out of order. The first has a point 0 with x 0xFFFF, and the
  // pixels use indices up to 255 that only the index itself can tell apart.
  Bytes fpg = fpg_bytes({{3, 2, 2, {{0xFFFF, 1}}, {0, 1, 2, 3}},
                         {7, 4, 1, {}, {9, 9, 0, 250}},
                         {1, 1, 3, {{0, 0}, {5, 6}}, {1, 0, 255}}});
  // The colour ranges take bytes 776 to 1351. They get a running pattern, so lost or shifted bytes
  // would show in the comparison.
  for (int i = 0; i < 576; i++) fpg[size_t(776 + i)] = uint8_t(i * 3);  // colour ranges
  write_file(dir + "/old.fpg", fpg);
  expect_ok(zgfx({"extract", dir + "/old.fpg", dir + "/x"}));
  expect_ok(zgfx({"fpg", dir + "/new.fpg", "--list", dir + "/x/list.txt"}));
  Bytes again = file_bytes(dir + "/new.fpg");
  ASSERT_EQ(again.size(), fpg.size());
  EXPECT_EQ(again[7], 0);
  // The version byte was checked on its own, so it is set back to let one comparison cover all the
  // other bytes.
  again[7] = fpg[7];
  EXPECT_EQ(again, fpg);
}

TEST(Zgfx, MapExtractRebuildKeepsEveryByte) {
  std::string dir = temp_dir("map");
  save_png(dir + "/door.png", sample(9, 2, 3));
  std::string map = dir + "/door.map";
  // A MAP accepts a code outside 1..999, here a negative one, and 65535 as a point's x is the same
  // stored value as -1. The list must bring back both, with the code padded in the image's name as
  // -05.
  expect_ok(zgfx({"map", map, "-5=" + dir + "/door.png@65535,3", "--name", "a door"}));
  expect_ok(zgfx({"extract", map, dir + "/x"}));
  EXPECT_EQ(text_of(dir + "/x/list.txt"),
            "# zgfx map OUT --list list.txt\npalette palette.pal\n-5=-05.png@65535,3 \"a door\"\n");
  expect_ok(zgfx({"map", dir + "/again.map", "--list", dir + "/x/list.txt"}));
  EXPECT_EQ(file_bytes(dir + "/again.map"), file_bytes(map));
}

TEST(Zgfx, FontExtractRebuildKeepsEveryByte) {
  std::string dir = temp_dir("font");
  Picture grid = blank(64, 48);  // cells of 4 x 3
  // Gives each fifth character one row of 1 to 4 pixels, c % 4 + 1, at a height of 0 to 2 in its
  // cell. The red value c is often no multiple of 4, so the rebuilt font depends on the extracted
  // palette giving the same indices.
  for (int c = 0; c < 256; c += 5)
    for (int k = 0; k <= c % 4; k++) grid.at(c % 16 * 4 + k, c / 16 * 3 + (c / 7) % 3) = {uint8_t(c), 40, 4, 255};
  save_png(dir + "/grid.png", grid);
  for (const char* spacing : {"0", "3"}) {
    SCOPED_TRACE(spacing);
    std::string fnt = dir + "/f.fnt";
    expect_ok(zgfx({"fnt", fnt, dir + "/grid.png", "--spacing", spacing}));
    expect_ok(zgfx({"extract", fnt, dir + "/x"}));
    // The spacing has to be given again: its columns are transparent, so they are not part of the
    // ink that the glyph boxes are measured from.
    expect_ok(zgfx({"fnt", dir + "/again.fnt", dir + "/x/grid.png", "--palette", dir + "/x/palette.pal", "--spacing",
                    spacing}));
    EXPECT_EQ(file_bytes(dir + "/again.fnt"), file_bytes(fnt));
  }
}

// PNGs of every colour type PIL writes, interlaced too, and a 16-bit RGBA
// one written by hand: each pixel comes out as PIL (or, for 16 bits, the
// high byte) says it is, in 6 bits, transparent ones as 0.
TEST(Zgfx, EveryKindOfPngIsRead) {
  std::string dir = temp_dir("kinds");
  // Each output line is a file name, a blank and the pixels as RGBA hex digits. The second pixel
  // of the 16-bit image has alpha 0x0001: its high byte is 0, so it is expected to be transparent
  // although its alpha is not zero.
  std::string listing = python(dir, R"(import struct, sys, zlib
from PIL import Image
d = sys.argv[1]
base = Image.new("RGBA", (4, 2))
base.putdata([(0, 0, 0, 0), (255, 0, 0, 255), (0, 255, 0, 128), (0, 0, 255, 255),
              (10, 20, 30, 255), (40, 40, 40, 255), (255, 255, 255, 255), (0, 0, 0, 0)])
pics = {"1": base.convert("1"), "L": base.convert("L"), "LA": base.convert("LA"), "RGB": base.convert("RGB"),
        "P": base.convert("RGB").convert("P")}
for name, im in pics.items():
    im.save(d + "/" + name + ".png")
base.convert("RGB").convert("P").save(d + "/Pt.png", transparency=0)
base.save(d + "/inter.png", interlace=1)
for name in list(pics) + ["Pt", "inter"]:
    print(name, Image.open(d + "/" + name + ".png").convert("RGBA").tobytes().hex())
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
words = [(0xABCD, 0x1234, 0xFFFF, 0xFFFF), (0x0101, 0x7F80, 0x0000, 0x0001), (0, 0, 0, 0), (0xFF00, 0x00FF, 0x8080, 0xFFFF)]
rows = b"\0" + b"".join(struct.pack(">HHHH", *w) for w in words[:2]) + b"\0" + b"".join(struct.pack(">HHHH", *w) for w in words[2:])
with open(d + "/deep.png", "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 2, 16, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
print("deep", "".join("%02x%02x%02x%02x" % tuple(v >> 8 for v in w) for w in words))
)",
                               dir);
  // Counts the lines, so that a script that printed too little cannot pass unnoticed: five modes,
  // Pt, inter and deep make 8.
  int files = 0;
  for (size_t at = 0; at < listing.size(); files++) {
    size_t space = listing.find(' ', at), nl = listing.find('\n', at);
    std::string name = listing.substr(at, space - at), hex = listing.substr(space + 1, nl - space - 1);
    at = nl + 1;
    SCOPED_TRACE(name);
    Picture want;
    for (size_t i = 0; i + 8 <= hex.size(); i += 8) {
      // Eight hex digits become one number with red in the highest byte and alpha in the lowest.
      uint32_t v = uint32_t(std::stoul(hex.substr(i, 8), nullptr, 16));
      want.px.push_back({uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    }
    expect_ok(zgfx({"fpg", dir + "/o.fpg", "1=" + dir + "/" + name + ".png"}));
    Bytes file = file_bytes(dir + "/o.fpg");
    // 1352 bytes of file header, 64 of graphic header and one byte per pixel; there are no points
    // in between.
    ASSERT_EQ(file.size(), 1352 + 64 + want.px.size());
    for (size_t i = 0; i < want.px.size(); i++) {
      uint8_t p = file[1352 + 64 + i];
      const Rgba& c = want.px[i];
      if (c.a == 0) {
        EXPECT_EQ(p, 0) << i;
        continue;
      }
      ASSERT_NE(p, 0) << i;
      // Components are rounded to the nearest 6-bit value and held at 63: 10 gives 12 / 4 = 3,
      // while 255 gives 257 / 4 = 64 and so 63. The few colours of each image fit into the
      // palette, so no other deviation is allowed.
      const uint8_t rgb[3] = {c.r, c.g, c.b};
      for (int ch = 0; ch < 3; ch++)
        EXPECT_EQ(file[8 + 3 * p + size_t(ch)], std::min(63, (rgb[ch] + 2) / 4)) << i << " " << ch;
    }
  }
  EXPECT_EQ(files, 8);
}

// ---- palettes -----------------------------------------------------------------------

Bytes colours_of(int seed) {
  Bytes p(768);
  // The remainder keeps each component within the 6-bit range 0..63. Different seeds give
  // different palettes.
  for (int i = 0; i < 768; i++) p[size_t(i)] = uint8_t((i * 37 + seed * 11 + i / 3 * 5) % 64);
  return p;
}

Bytes ranges_of(int seed) {
  Bytes r(576);
  for (int i = 0; i < 576; i++) r[size_t(i)] = uint8_t(i + seed);
  return r;
}

Bytes header(const char* kind) {
  // Three letters and five fixed bytes make the 8 bytes in front of the palette. The last one, the
  // version, is 1 here.
  Bytes b(kind, kind + 3);
  for (uint8_t c : {0x1a, 0x0d, 0x0a, 0x00, 0x01}) b.push_back(c);
  return b;
}

Bytes with_palette(Bytes b, const Bytes& colours, const Bytes& ranges) {
  // Colours go to bytes 8..775 and ranges to 776..1351 when b is a bare header. Empty ranges give
  // a file that ends after its colours.
  b.insert(b.end(), colours.begin(), colours.end());
  b.insert(b.end(), ranges.begin(), ranges.end());
  return b;
}

// A picture of many colours, none of them on the palette's levels.
Picture noisy(int w, int h) {
  Picture p = blank(w, h);
  uint32_t s = 12345;
  for (Rgba& c : p.px) {
    // A fixed generator in wrapping 32-bit arithmetic, so each run sees the same picture. Its low
    // three bits go through all eight values in turn, which makes exactly one pixel in eight
    // transparent.
    s = s * 1103515245 + 12345;
    c = {uint8_t(s >> 8), uint8_t(s >> 16), uint8_t(s >> 24), uint8_t((s & 7) == 0 ? 0 : 255)};
  }
  return p;
}

// A palette taken from each kind of file: the FPG made carries its 768
// colours (and its colour ranges, where the file has them), and every pixel
// becomes its nearest colour.
TEST(Zgfx, PaletteTakenFromAFile) {
  std::string dir = temp_dir("palettes");
  Picture pic = noisy(16, 16);
  save_png(dir + "/pic.png", pic);
  const Bytes colours = colours_of(1), ranges = ranges_of(2), none(576, 0);

  Bytes map = with_palette(Bytes(header("map")), colours, ranges);
  // Moves the palette from offset 8 to 48, where a MAP has it. The two assignments that follow set
  // the low bytes of width and height, so the file describes a 1 x 1 graphic.
  map.insert(map.begin() + 8, 40, 0);  // width, height, code, name before the palette
  map[8] = 1;
  map[10] = 1;
  map.insert(map.end(), {0, 0, 7});  // no points, one pixel
  // The font's colours and ranges come from the helper that builds it, so the expected values are
  // cut out of its own bytes below.
  Bytes fnt = fnt_bytes({{'A', 1, 1, 0, {3}}});

  struct Source {
    std::string name;
    Bytes file;
    Bytes colours, ranges;
  };
  std::vector<Source> sources = {
      {"p.pal", with_palette(header("pal"), colours, ranges), colours, ranges},
      {"cut.pal", with_palette(header("pal"), colours, {}), colours, none},
      {"p.fpg", with_palette(header("fpg"), colours, ranges), colours, ranges},
      {"p.map", map, colours, ranges},
      {"p.fnt", fnt, Bytes(fnt.begin() + 8, fnt.begin() + 776), Bytes(fnt.begin() + 776, fnt.begin() + 1352)},
  };
  for (const Source& s : sources) {
    SCOPED_TRACE(s.name);
    write_file(dir + "/" + s.name, s.file);
    std::string out = dir + "/out.fpg";
    ToolRun r = zgfx({"fpg", out, "--palette", dir + "/" + s.name, "1=" + dir + "/pic.png"});
    expect_ok(r);
    Bytes file = file_bytes(out);
    ASSERT_TRUE(fpg_valid(file.data(), long(file.size())));
    EXPECT_EQ(Bytes(file.begin() + 8, file.begin() + 776), s.colours);
    // A source without colour ranges must yield 576 zero bytes, not leftovers or a shorter file.
    EXPECT_EQ(Bytes(file.begin() + 776, file.begin() + 1352), s.ranges);
    // The pixels of the only graphic start after the file header and its own 64 bytes, as it has
    // no points.
    expect_nearest(pic, file.data() + 1352 + 64, s.colours.data());
  }
}

// PIL writes a palette PNG: as a palette it gives its own colours; a
// picture in those same colours keeps its indices, even where two entries
// share a colour; a picture in other colours is mapped by colour.
TEST(Zgfx, PalettePngKeepsItsIndices) {
  std::string dir = temp_dir("png_palette");
  python(dir,
         "import sys\nfrom PIL import Image\n"
         "pal = []\n"
         "for i in range(256): pal += [(i * 4) % 256, (i * 8) % 256, 252 - (i * 4) % 256]\n"
         "pal[3 * 9: 3 * 10] = pal[3 * 5: 3 * 6]\n"  // entries 5 and 9 alike
         "im = Image.new('P', (4, 2))\n"
         "im.putpalette(pal)\n"
         "im.putdata([0, 5, 9, 200, 255, 1, 5, 9])\n"
         "im.save(sys.argv[1] + '/same.png')\n",
         dir);
  expect_ok(zgfx({"pal", dir + "/p.pal", dir + "/same.png"}));
  Bytes pal = file_bytes(dir + "/p.pal");
  ASSERT_EQ(pal.size(), 1352u);
  ASSERT_NE(palette_in_file(pal.data(), pal.size()), nullptr);
  for (int i = 0; i < 256; i++) {
    // Entry 9 was made a copy of entry 5, so it is expected with the colour of 5: components 20,
    // 40 and 232, stored as 5, 10 and 58.
    int j = i == 9 ? 5 : i;
    EXPECT_EQ(pal[size_t(8 + 3 * i)], (j * 4) % 256 / 4) << i;
    EXPECT_EQ(pal[size_t(9 + 3 * i)], (j * 8) % 256 / 4) << i;
    EXPECT_EQ(pal[size_t(10 + 3 * i)], (252 - (j * 4) % 256) / 4) << i;
  }

  expect_ok(zgfx({"fpg", dir + "/a.fpg", "--palette", dir + "/p.pal", "1=" + dir + "/same.png"}));
  Bytes a = file_bytes(dir + "/a.fpg");
  // The file ends with the 4 x 2 pixels. Matching by colour alone could not return both 5 and 9,
  // so this shows that the indices were taken over.
  EXPECT_EQ(Bytes(a.end() - 8, a.end()), Bytes({0, 5, 9, 200, 255, 1, 5, 9}));

  // Built from its colours instead, index 0 is an opaque colour like the rest.
  expect_ok(zgfx({"fpg", dir + "/b.fpg", "1=" + dir + "/same.png"}));
  // Entries are handed out from 1 in order of first appearance: 0 becomes 1, 5 becomes 2, and 9
  // also 2 because its colour is the same. 200, 255 and 1 follow as 3, 4 and 5.
  Bytes b = file_bytes(dir + "/b.fpg");
  EXPECT_EQ(Bytes(b.end() - 8, b.end()), Bytes({1, 2, 2, 3, 4, 5, 2, 2}));
}

// More than 255 colours: median cut. Every pixel maps to its nearest entry,
// the entries spread over the picture's colours and the error stays small.
TEST(Zgfx, QuantisedPixelsMapToTheirNearestEntry) {
  std::string dir = temp_dir("quantise");
  Picture p = blank(64, 32);
  // Red follows x and green follows y, so no two of the 2048 pixels share a colour. One is then
  // made transparent, which leaves the 2047 in the message.
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 64; x++) p.at(x, y) = {uint8_t(4 * x), uint8_t(8 * y), uint8_t(4 * (x * y % 64)), 255};
  p.at(0, 0).a = 0;
  save_png(dir + "/many.png", p);
  ToolRun r = zgfx({"fpg", dir + "/q.fpg", "1=" + dir + "/many.png"});
  expect_ok(r);
  EXPECT_EQ(r.out, "wrote " + dir + "/q.fpg: FPG file, 1 graphic, palette of 255 colours by median cut from 2047\n");
  Bytes file = file_bytes(dir + "/q.fpg");
  const uint8_t* palette = file.data() + 8;
  const uint8_t* px = file.data() + 1352 + 64;
  expect_nearest(p, px, palette);

  std::set<uint8_t> used(px, px + 64 * 32);
  // A count of used indices near 256 shows that the cuts went where the picture has colours. The
  // set includes index 0 from the transparent pixel.
  EXPECT_GE(used.size(), 250u);
  int64_t squared = 0;
  // Starts at 1 because pixel 0 is the transparent one and has no colour to compare. The mean
  // below is therefore taken over one pixel less, and over three components.
  for (size_t i = 1; i < p.px.size(); i++) squared += distance(p.px[i], palette + 3 * px[i]);
  double rms = std::sqrt(double(squared) / double(p.px.size() - 1) / 3);
  // A cube of colours cut into 255 equal cells gives about 11.6.
  EXPECT_LT(rms, 12.0) << "per component, in 8-bit units";
}

// 255 colours are kept exactly, in order of first appearance; one more and
// the palette is quantised.
TEST(Zgfx, UpTo255ColoursAreKeptExactly) {
  std::string dir = temp_dir("exact");
  for (int n : {255, 256}) {
    SCOPED_TRACE(n);
    Picture p = blank(n, 1);
    // Red and green together differ for each i, so there are n distinct colours. Blue runs over
    // 0..3 to show the rounding as well: 0 and 1 become 0, 2 and 3 become 1.
    for (int i = 0; i < n; i++) p.at(i, 0) = {uint8_t(4 * (63 - i % 64)), uint8_t(4 * (i / 64)), uint8_t(i & 3), 255};
    save_png(dir + "/c.png", p);
    ToolRun r = zgfx({"fpg", dir + "/c.fpg", "1=" + dir + "/c.png"});
    expect_ok(r);
    Bytes file = file_bytes(dir + "/c.fpg");
    const uint8_t* palette = file.data() + 8;
    expect_nearest(p, file.data() + 1352 + 64, palette);
    if (n == 256) {
      EXPECT_NE(r.out.find("median cut from 256"), std::string::npos) << r.out;
      // With 256 colours the entries are no longer exact, so only the nearest-entry check above
      // applies.
      continue;
    }
    EXPECT_NE(r.out.find("the images' 255 colours"), std::string::npos) << r.out;
    EXPECT_EQ(Bytes(palette, palette + 3), Bytes({0, 0, 0}));
    for (int i = 0; i < n; i++) {
      // Entry 0 is kept for transparency, so pixel i gets entry i + 1 and the last of 255 colours
      // takes the last entry. For i = 2 that is entry 3 with the colour 61, 0, 1.
      EXPECT_EQ(file[size_t(1352 + 64 + i)], i + 1);
      EXPECT_EQ(Bytes(palette + 3 * (i + 1), palette + 3 * (i + 2)),
                Bytes({uint8_t(63 - i % 64), uint8_t(i / 64), uint8_t((i & 3) >= 2)}));
    }
  }
}

// ---- listings -----------------------------------------------------------------------

TEST(Zgfx, ListSaysWhatAFileHolds) {
  std::string dir = temp_dir("list");
  // Code 5 occurs twice, and the later entry hides the earlier one. The entry with code 0 ends the
  // list, so it is not counted and the listing speaks of 3 graphics.
  Bytes fpg = fpg_bytes({{5, 2, 3, {}, {1, 2, 3, 4, 5, 6}},
                         {9, 1, 1, {{0xFFFF, 2}, {7, 8}}, {1}},
                         {5, 4, 1, {{3, 0}}, {1, 1, 1, 1}},
                         {0, 1, 1, {}, {1}}});
  write_file(dir + "/a.fpg", fpg);
  ToolRun r = zgfx({"list", dir + "/a.fpg"});
  expect_ok(r);
  // 44 bytes is the whole room for a graphic's name; blanks are part of it and are shown, not
  // trimmed.
  const std::string blanks = "\"" + std::string(44, ' ') + "\"";
  EXPECT_EQ(r.out, dir + "/a.fpg: FPG file, 3 graphics\n"
                   "  5: 2 x 3, centre 1,1 (middle), no points, name " + blanks + ", hidden by a later entry\n"
                   "  9: 1 x 1, centre 0,0 (middle), points (65535,2) (7,8), name " + blanks + "\n"
                   "  5: 4 x 1, centre 3,0, points (3,0), name " + blanks + "\n");

  // The glyphs are given as 65 and 7 but listed by code. Space width is (4 + 2) / 2 / 2 = 1, and
  // text height is the larger of 1 + 5 and 6 + 1, so 7.
  write_file(dir + "/f.fnt", fnt_bytes({{'A', 4, 5, 1, std::vector<uint8_t>(20, 1)}, {7, 2, 1, 6, {1, 1}}}));
  r = zgfx({"list", dir + "/f.fnt"});
  expect_ok(r);
  EXPECT_EQ(r.out, dir + "/f.fnt: FNT file, 2 glyphs, space width 1, text height 7\n  7: 2 x 1, offset 6\n"
                   "  65 'A': 4 x 5, offset 1\n");

  // Extracting keeps only the later of two entries with one code.
  r = zgfx({"extract", dir + "/a.fpg", dir + "/x"});
  expect_ok(r);
  EXPECT_EQ(r.out, "extracted 2 graphics (1 hidden by later entries left out) of " + dir + "/a.fpg into " + dir + "/x\n");
  // The later entry 5 stays in its own place, so 9 now comes first. The stored 0xFFFF is written
  // out as 65535.
  EXPECT_EQ(text_of(dir + "/x/list.txt"), "# zgfx fpg OUT --list list.txt\npalette palette.pal\n9=009.png@65535,2@7,8 " +
                                              blanks + "\n5=005.png@3,0 " + blanks + "\n");

  save_png(dir + "/p.png", blank(3, 2));
  r = zgfx({"list", dir + "/p.png"});
  EXPECT_EQ(r.out, dir + "/p.png: PNG image, 3 x 2, RGBA\n");
}

// ---- refusals -----------------------------------------------------------------------

// The writers' files, cut and bent: each is refused with its reason, the
// tool exits with 1 and writes nothing.
TEST(Zgfx, BadFilesAreRefused) {
  std::string d = temp_dir("bad");
  save_png(d + "/ok.png", sample(4, 4, 0));
  // The files to be bent come from the tool itself, and a failure here stops the test, since the
  // cases below would then be refused for the wrong reason.
  ASSERT_EQ(zgfx({"fpg", d + "/ok.fpg", "1=" + d + "/ok.png"}).status, 0);
  ASSERT_EQ(zgfx({"map", d + "/ok.map", d + "/ok.png"}).status, 0);
  Bytes fpg = file_bytes(d + "/ok.fpg"), map = file_bytes(d + "/ok.map"), png = file_bytes(d + "/ok.png");
  write_file(d + "/cut.fpg", Bytes(fpg.begin(), fpg.end() - 1));
  write_file(d + "/short.fpg", Bytes(fpg.begin(), fpg.begin() + 100));
  Bytes magic = fpg;
  magic[1] = 'q';
  write_file(d + "/magic.fpg", magic);
  // The whole file has 1394 + 4 * 4 = 1410 bytes, so three less gives the 1407 in the expected
  // message.
  write_file(d + "/cut.map", Bytes(map.begin(), map.end() - 3));
  Bytes empty = map;
  empty[8] = 0;  // width 0
  write_file(d + "/empty.map", empty);
  Bytes font = fnt_bytes({{'A', 2, 2, 0, {1, 1, 1, 1}}});
  // Glyph records start at byte 1356 and take 16 bytes each, with the pixel offset at + 12. Set to
  // 3 bytes before the end, the four pixels of 'A' reach one byte too far.
  put32_at(font, 1356 + 16 * 'A' + 12, int64_t(font.size()) - 3);
  write_file(d + "/outside.fnt", font);
  write_file(d + "/not.png", Bytes({'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g', '\n'}));
  // 60 bytes hold the PNG signature and the complete image header, so the file is recognised as a
  // PNG and fails only later as cut short.
  write_file(d + "/cut.png", Bytes(png.begin(), png.begin() + 60));
  write_file(d + "/text.txt", Bytes({'h', 'i'}));
  // 32 is a multiple of 16 and 33 is not, so one wrong side is enough for the grid to be refused.
  save_png(d + "/odd.png", blank(33, 32));
  write_text(d + "/dup.txt", "1=ok.png\n\n# two of one code\n1=ok.png\n");
  write_text(d + "/quote.txt", "1=ok.png \"open\n");

  // Wrong usage ends with status 2, a failed piece of work with 1.
  struct Case {
    std::vector<std::string> args;
    std::string err;
    int status = 1;
  };
  const std::vector<Case> cases = {
      {{"list", d + "/cut.fpg"}, d + "/cut.fpg: not an FPG file (entry 1 at byte 1352 runs past the end of the file)"},
      {{"list", d + "/short.fpg"}, d + "/short.fpg: not an FPG file (cut short: 100 bytes, its header needs 1352)"},
      {{"extract", d + "/magic.fpg", d + "/x"}, d + "/magic.fpg: not an FPG file (bad magic)"},
      {{"list", d + "/cut.map"}, d + "/cut.map: not a MAP file (cut short: 1407 bytes, its points and pixels need 1410)"},
      {{"list", d + "/empty.map"}, d + "/empty.map: not a MAP file (0 x 4 pixels)"},
      {{"list", d + "/outside.fnt"}, d + "/outside.fnt: not an FNT file (glyph 65: its pixels lie outside the file)"},
      {{"list", d + "/text.txt"}, d + "/text.txt: not a graphic file (FPG, MAP, FNT, PAL or PNG expected)"},
      {{"extract", d + "/ok.png", d + "/x"}, d + "/ok.png: a PNG image has nothing to extract"},
      {{"fpg", d + "/o.fpg", "1=" + d + "/not.png"}, d + "/not.png: not a PNG file"},
      {{"fpg", d + "/o.fpg", "1=" + d + "/cut.png"}, d + "/cut.png: broken PNG file (file cut short)"},
      {{"fpg", d + "/o.fpg", "1=" + d + "/none.png"}, d + "/none.png: cannot open (No such file or directory)"},
      {{"fpg", d + "/o.fpg", "1000=" + d + "/ok.png"}, d + "/ok.png: code 1000 is outside 1..999"},
      {{"fpg", d + "/o.fpg", "0=" + d + "/ok.png"}, d + "/ok.png: code 0 is outside 1..999"},
      {{"fpg", d + "/o.fpg", d + "/ok.png"}, "a graphic is written CODE=IMAGE[@X,Y]..., not " + d + "/ok.png", 2},
      {{"fpg", d + "/o.fpg", "1=" + d + "/ok.png@70000,1"}, "control point @70000,1 is outside 0..65535 (-1 stands for 65535)", 2},
      {{"fpg", d + "/o.fpg", "--list", d + "/dup.txt"}, "graphic 1 is given twice"},
      {{"fpg", d + "/o.fpg", "--list", d + "/quote.txt"}, d + "/quote.txt: line 1: name: a quote is not closed"},
      {{"fpg", d + "/o.fpg", "1=" + d + "/ok.png " + std::string(45, 'n')},
       d + "/ok.png: the name is 45 bytes long, at most 44 fit"},
      {{"fpg", d + "/o.fpg", "--palette", d + "/text.txt", "1=" + d + "/ok.png"},
       d + "/text.txt: not a palette file (bad magic; PAL, FPG, MAP or FNT expected)"},
      {{"fpg", d + "/o.fpg", "--palette", d + "/short.fpg", "1=" + d + "/ok.png"},
       d + "/short.fpg: cut short in its palette (100 bytes)"},
      {{"fpg", d + "/o.fpg", "--colours", "4"}, "unknown option --colours for zgfx fpg", 2},
      {{"map", d + "/o.map", d + "/ok.png", "--code", "x"}, "--code takes a number, not x", 2},
      {{"fnt", d + "/o.fnt", d + "/odd.png"},
       d + "/odd.png: 33 x 32 pixels do not make 16 x 16 equal cells (both sides must be multiples of 16)"},
      {{"pal", d + "/o.pal", d + "/cut.png"}, d + "/cut.png: broken PNG file (file cut short)"},
      {{"frob", d + "/o"}, "unknown command 'frob' (zgfx --help lists them)", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    ToolRun r = zgfx(c.args);
    EXPECT_EQ(r.status, c.status);
    // The complete error output is compared, so each refusal is exactly one message with the
    // tool's name in front, and nothing goes to standard output.
    EXPECT_EQ(r.err, "zgfx: " + c.err + "\n");
    EXPECT_EQ(r.out, "");
  }
  // Looks for each output the cases ask for, and for a temporary file beside the FPG, because a
  // refused run must leave neither a partial file nor a new directory.
  for (const char* name : {"o.fpg", "o.fpg.tmp", "o.map", "o.fnt", "o.pal", "x"})
    EXPECT_FALSE(fs::exists(d + "/" + name)) << name;
}

TEST(Zgfx, UsageOnHelpAndWithoutArguments) {
  ToolRun help = zgfx({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: zgfx fpg OUT.fpg")) << help.out;
  ToolRun none = zgfx({});
  EXPECT_EQ(none.status, 2);
  // The same text serves both: asked for, it goes to standard output with status 0; after wrong
  // usage it goes to the error stream with status 2.
  EXPECT_EQ(none.err, help.out);
  EXPECT_EQ(zgfx({"extract", "only-one"}).err, help.out);
}

// zgfx's readers refuse exactly the files the run-time's loaders refuse.
TEST(Zgfx, ReadersAgreeWithTheRuntime) {
  Bytes fpg = fpg_bytes({{1, 2, 2, {{1, 1}}, {1, 2, 3, 4}}, {2, 3, 1, {}, {5, 6, 7}}});
  // Start of the second graphic: file header, then the first graphic's 64 header bytes, one point
  // of 4 bytes and 2 x 2 pixels, which gives 1424.
  const size_t second = 1352 + 64 + 4 + 4;
  // Returns a copy with one 32-bit value replaced, so each case differs from the good file in a
  // single place.
  auto bent_fpg = [&](size_t at, int64_t v) {
    Bytes b = fpg;
    put32_at(b, at, v);
    return b;
  };
  // The cut files end one byte early, exactly after the file header, one byte inside it, and
  // within the second graphic. The bent ones put zero, negative, too large or inconsistent values
  // into a graphic's header fields.
  std::vector<Bytes> fpgs = {
      fpg,
      Bytes(fpg.begin(), fpg.end() - 1),
      Bytes(fpg.begin(), fpg.begin() + 1352),
      Bytes(fpg.begin(), fpg.begin() + 1351),
      Bytes(fpg.begin(), fpg.begin() + second + 2),
      bent_fpg(1352 + 4, 63),
      bent_fpg(1352 + 4, -1),
      bent_fpg(1352 + 4, 1 << 30),
      bent_fpg(1352 + 52, 0),
      bent_fpg(1352 + 56, -2),
      bent_fpg(1352 + 60, -1),
      bent_fpg(1352 + 60, 2),
      bent_fpg(second, 0),
      bent_fpg(second, 1000),
      bent_fpg(second, 2),
  };
  for (size_t i = 0; i < fpgs.size(); i++) {
    zgfx::FpgFile f;
    // The reader returns an error text, so an empty one means accepted. The test does not say
    // which files are good, only that both sides decide alike.
    EXPECT_EQ(zgfx::read_fpg(fpgs[i], f).empty(), fpg_valid(fpgs[i].data(), long(fpgs[i].size()))) << "fpg " << i;
  }

  // 'B' has no width but a height of 9, so glyphs without pixels are covered too.
  Bytes font = fnt_bytes({{'A', 2, 2, 1, {1, 2, 3, 4}}, {'B', 0, 9, 0, {}}});
  const size_t a = 1356 + 16 * 'A';
  auto bent_fnt = [&](size_t at, int64_t v) {
    Bytes b = font;
    put32_at(b, at, v);
    return b;
  };
  // 5451 is one byte less than the 1356 + 16 * 256 = 5452 at which the glyph records end. The
  // other cases change one field of a record, such as its width on both sides of the limit between
  // 255 and 256.
  std::vector<Bytes> fnts = {font,
                             Bytes(font.begin(), font.end() - 1),
                             Bytes(font.begin(), font.begin() + 5451),
                             bent_fnt(a, 256),
                             bent_fnt(a, 255),
                             bent_fnt(a, -1),
                             bent_fnt(a + 4, -1),
                             bent_fnt(a + 8, -1),
                             bent_fnt(a + 8, INT_MAX),
                             bent_fnt(a + 12, -1),
                             bent_fnt(a + 12, 0),
                             bent_fnt(1356 + 16 * 'B' + 4, -1)};
  for (size_t i = 0; i < fnts.size(); i++) {
    zgfx::FntFile f;
    EXPECT_EQ(zgfx::read_fnt(fnts[i], f).empty(), fnt_valid(fnts[i].data(), fnts[i].size())) << "fnt " << i;
  }

  zgfx::MapFile m;
  m.graphic = {0, 3, 2, {{1, 1}}, {1, 2, 3, 4, 5, 6}, ""};
  Bytes map;
  ASSERT_EQ(zgfx::write_map(m, map), "");
  std::vector<Bytes> maps = {map, Bytes(map.begin(), map.end() - 1), Bytes(map.begin(), map.begin() + 1393)};
  // Low bytes of the width, the height and the number of points. Each is tried as 0 and as 200,
  // which asks for more data than the file holds.
  for (int at : {8, 10, 1392}) {
    maps.push_back(map);
    maps.back()[size_t(at)] = 0;
    maps.push_back(map);
    maps.back()[size_t(at)] = 200;
  }
  for (size_t i = 0; i < maps.size(); i++) {
    zgfx::MapFile f;
    EXPECT_EQ(zgfx::read_map(maps[i], f).empty(), map_valid(maps[i].data(), long(maps[i].size()))) << "map " << i;
  }
}

// ---- the text forms -----------------------------------------------------------------

TEST(Zgfx, GraphicLinesReadBackAsWritten) {
  struct Case {
    std::string text;
    int32_t code;
    std::string image;
    std::vector<zgfx::Point> points;
    std::string name;  // "-": none
  };
  // An unquoted image name ends at the first blank and the rest of the line is the name. An @ that
  // does not begin a pair of numbers stays in the file name, and -1 and 65535 both read as 0xFFFF.
  const std::vector<Case> cases = {
      {"1=a.png", 1, "a.png", {}, "-"},
      {"12=dir/a b.png", 12, "dir/a", {}, "b.png"},
      {"3=a.png@1,2@-1,0@65535,7", 3, "a.png", {{1, 2}, {0xFFFF, 0}, {0xFFFF, 7}}, "-"},
      {"3=x@y.png@4,5", 3, "x@y.png", {{4, 5}}, "-"},
      {"-7=\"my pic.png\"@0,1 \"a \\\"b\\\" \\\\ \\x00\\xff\"", -7, "my pic.png", {{0, 1}}, std::string("a \"b\" \\ \0\xff", 10)},
      {"  9=a.png   plain words  ", 9, "a.png", {}, "plain words"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    zgfx::GraphicLine s;
    ASSERT_EQ(zgfx::parse_graphic(c.text, true, s), "");
    EXPECT_EQ(s.code, c.code);
    EXPECT_EQ(s.image, c.image);
    EXPECT_EQ(s.points, c.points);
    EXPECT_EQ(s.has_name, c.name != "-");
    if (s.has_name) {
      EXPECT_EQ(s.name, c.name);
    }
    zgfx::GraphicLine again;
    // The written form need not equal the original text, for instance in its blanks, so the parsed
    // fields are compared instead.
    ASSERT_EQ(zgfx::parse_graphic(zgfx::format_graphic(s), true, again), "") << zgfx::format_graphic(s);
    EXPECT_EQ(again.image, s.image);
    EXPECT_EQ(again.points, s.points);
    EXPECT_EQ(again.name, s.name);
  }
  for (const char* bad : {"1=@1,2", "1=a.png@1", "1=a.png \"x", "1=a.png \"\\q\"", "1=a.png@1,-2", "1=\"a\"junk"}) {
    zgfx::GraphicLine s;
    EXPECT_NE(zgfx::parse_graphic(bad, true, s), "") << bad;
  }

  // Every byte survives a name's quoting.
  std::string all;
  // Includes the zero byte, line ends, the quote and the backslash, which would end or change the
  // name if they were written out bare.
  for (int c = 0; c < 256; c++) all.push_back(char(c));
  zgfx::GraphicLine s{true, 1, "a.png", {}, true, all}, back;
  ASSERT_EQ(zgfx::parse_graphic(zgfx::format_graphic(s), true, back), "");
  EXPECT_EQ(back.name, all);
}

}  // namespace
