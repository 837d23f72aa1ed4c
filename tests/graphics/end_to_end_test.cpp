// end_to_end_test.cpp - a whole game run by the real zot32run, every frame
// it dumps compared pixel for pixel and colour for colour with a picture
// computed here: texts in the system font and in a loaded FNT at all nine
// centrings and across every screen edge, write_int texts that follow their
// variables, the first FPG's palette faded in, a fade that stops each
// channel at its own target, a PAL file adopted with its fade-out, new font
// colours and fade-in, fade_off, and a fade to white. The dumps are read
// back with SDL and, as a second opinion, with Python's PIL.
//
// Depends on: the subprocess harness (tests/support/harness.h), the system
// font's shapes `_06x08` (graphics/fonts.h), SDL 1.2 for reading BMP files.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/fonts.h"
#include "tests/support/harness.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using Palette = std::array<uint8_t, 768>;

constexpr int W = 320, H = 200;

// ---- fixture files ---------------------------------------------------------------

void put32(Bytes& b, int64_t v) {
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}
void put32_at(Bytes& b, size_t at, int64_t v) {
  for (int i = 0; i < 4; i++) b.at(at + size_t(i)) = uint8_t(uint32_t(v) >> (8 * i));
}
void put_header(Bytes& b, const char* kind, const Palette& pal) {
  b.insert(b.end(), kind, kind + 3);
  for (uint8_t c : {0x1A, 0x0D, 0x0A, 0x00, 0x01}) b.push_back(c);  // magic tail, version
  b.insert(b.end(), pal.begin(), pal.end());
  b.insert(b.end(), 576, 0);  // colour ranges
}
void write_file(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

void set_colour(Palette& p, int i, int r, int g, int b) {
  p[size_t(3 * i)] = uint8_t(r);
  p[size_t(3 * i + 1)] = uint8_t(g);
  p[size_t(3 * i + 2)] = uint8_t(b);
}

// Every component of every colour in 20..43: at least 1200 (squared) away
// from black and from white, so the system font's shadow and ink colours
// are the few entries set apart below, whatever the nearest-colour metric.
Palette mid_palette(int kr, int kg, int kb) {
  Palette p{};
  for (int i = 0; i < 256; i++) set_colour(p, i, 20 + i * kr % 24, 20 + i * kg % 24, 20 + i * kb % 24);
  set_colour(p, 0, 0, 0, 0);
  return p;
}

// The FPG's palette, the first one adopted. Colour 1 is pure white but is
// the system font's ink at start-up, which the search for the new ink
// passes over: the ink becomes 9, the shadow 4 (colour 0 is never chosen).
constexpr int INK_1 = 9, SHADOW_1 = 4;
Palette fpg_palette() {
  Palette p = mid_palette(1, 5, 7);
  set_colour(p, 1, 63, 63, 63);
  set_colour(p, 9, 61, 62, 63);
  set_colour(p, 4, 2, 1, 0);
  return p;
}

// The PAL file's palette. White is now at 9, the current ink, and passed
// over; 200 and 250 tie for the nearest to white, 17 and 100 for the
// nearest to black, and the lower colour of each pair wins.
constexpr int INK_2 = 200, SHADOW_2 = 17;
Palette pal_palette() {
  Palette p = mid_palette(3, 11, 13);
  set_colour(p, 9, 63, 63, 63);
  set_colour(p, 200, 62, 62, 62);
  set_colour(p, 250, 62, 62, 62);
  set_colour(p, 4, 5, 5, 5);
  set_colour(p, 17, 1, 1, 1);
  set_colour(p, 100, 1, 1, 1);
  return p;
}

// The FNT carries a palette of its own, which loading a font never adopts.
Palette fnt_palette() {
  Palette p{};
  for (int i = 0; i < 256; i++) set_colour(p, i, 10, 20, 30);
  return p;
}

Bytes fpg_file() {
  Bytes b;
  put_header(b, "fpg", fpg_palette());
  put32(b, 1);        // code
  put32(b, 64 + 16);  // entry length
  b.insert(b.end(), 44, 0);
  put32(b, 4);  // width
  put32(b, 4);  // height
  put32(b, 0);  // no control points
  for (int i = 0; i < 16; i++) b.push_back(uint8_t(i + 1));
  return b;
}

Bytes pal_file() {
  Bytes b;
  put_header(b, "pal", pal_palette());
  return b;
}

struct FntGlyph {
  int code;
  int width, height, voffset;
};

// Widths 3 to 6, heights 1 to 9, vertical offsets 0 to 5; the blank has no
// glyph, so it advances by the space width.
std::vector<FntGlyph> fnt_glyphs() {
  std::vector<FntGlyph> gl = {{'A', 5, 7, 1}, {'B', 4, 9, 0}, {'C', 6, 5, 3}, {'-', 3, 1, 5}};
  for (int d = 0; d < 10; d++) gl.push_back({'0' + d, 4 + d % 3, 6, 2});
  return gl;
}

// Colours 32..71 with transparent holes.
uint8_t fnt_pixel(int code, int r, int c) {
  if ((r * 7 + c * 3 + code) % 5 == 0) return 0;
  return uint8_t(32 + (r + 2 * c + code) % 40);
}

Bytes fnt_file() {
  Bytes b;
  put_header(b, "fnt", fnt_palette());
  b.resize(5452, 0);
  for (const FntGlyph& g : fnt_glyphs()) {
    size_t e = 1356 + 16 * size_t(g.code);
    put32_at(b, e, g.width);
    put32_at(b, e + 4, g.height);
    put32_at(b, e + 8, g.voffset);
    put32_at(b, e + 12, int64_t(b.size()));
    for (int r = 0; r < g.height; r++)
      for (int c = 0; c < g.width; c++) b.push_back(fnt_pixel(g.code, r, c));
  }
  return b;
}

// ---- the game ----------------------------------------------------------------------

enum Shown { STRING, COUNTER, FADING };

struct TextCase {
  int font;  // 0 the system font, 1 the loaded FNT
  int x, y, centring;
  Shown shown;
  const char* text;  // for STRING
};

// Anchors of the two grids of nine centrings; the column of a centring is
// code % 3 and its row code / 3.
std::vector<TextCase> text_cases() {
  std::vector<TextCase> t;
  for (int c = 0; c < 9; c++) t.push_back({0, 60 + 100 * (c % 3), 30 + 30 * (c / 3), c, STRING, "Zot"});
  for (int c = 0; c < 9; c++) t.push_back({1, 60 + 100 * (c % 3), 125 + 25 * (c / 3), c, STRING, "AB C"});
  const TextCase edges[] = {
      {0, -4, 188, 0, STRING, "Edge"},   // the left edge cuts through the E
      {1, 316, 100, 0, STRING, "AB"},    // the right edge cuts the A; B lies wholly beyond it
      {0, 150, -3, 0, STRING, "Top"},    // three rows above the screen
      {0, 200, 196, 0, STRING, "Low"},   // four rows below it
      {0, 100, 200, 0, STRING, "Gone"},  // starts at the bottom edge: not drawn
      {0, 100, -8, 0, STRING, "Gone"},   // ends at the top edge: not drawn
      {0, 160, 105, 4, COUNTER, ""},
      {1, 318, 197, 8, COUNTER, ""},
      {0, 2, 2, 0, FADING, ""},
  };
  t.insert(t.end(), std::begin(edges), std::end(edges));
  return t;
}

// The game's schedule, by the number of the frame whose turn does it.
constexpr int PARTIAL_FADE_AT = 12;  // fade(50, 100, 0, 12)
constexpr int LOAD_PAL_AT = 20;
constexpr int FADE_OFF_AT = 30;
constexpr int WHITE_FADE_AT = 32;  // fade(200, 200, 200, 64)
constexpr int FRAMES = 35;

// The counter in frame f.
int counter_in(int f) { return 5000 - 617 * f; }

std::string on_frame(int frame, const std::string& code) {
  std::string n = std::to_string(frame);
  return "  PUSH tick\n  LOAD\n  PUSH " + n + "\n  EQ\n  JFALSE .not" + n + "\n" + code + ".not" + n + ":\n";
}

std::string game_source() {
  std::string s =
      "global counter = 5000, tick = 0, fnt = 0\n"
      "process main()\n"
      "  PUSH \"e2e.fpg\"\n  BUILTIN load_fpg\n  POP\n"
      "  PUSH fnt\n  PUSH \"e2e.fnt\"\n  BUILTIN load_fnt\n  ASSIGN\n  POP\n";
  for (const TextCase& t : text_cases()) {
    s += t.font == 0 ? "  PUSH 0\n" : "  PUSH fnt\n  LOAD\n";
    s += "  PUSH " + std::to_string(t.x) + "\n  PUSH " + std::to_string(t.y) + "\n  PUSH " +
         std::to_string(t.centring) + "\n";
    if (t.shown == STRING)
      s += "  PUSH \"" + std::string(t.text) + "\"\n  BUILTIN write\n  POP\n";
    else
      s += std::string("  PUSH ") + (t.shown == COUNTER ? "counter" : "fading") + "\n  BUILTIN write_int\n  POP\n";
  }
  s += "loop:\n  PUSH tick\n  PREINC\n  POP\n  PUSH counter\n  PUSH 617\n  SUBASG\n  POP\n";
  s += on_frame(PARTIAL_FADE_AT, "  PUSH 50\n  PUSH 100\n  PUSH 0\n  PUSH 12\n  BUILTIN fade\n  POP\n");
  s += on_frame(LOAD_PAL_AT, "  PUSH \"e2e.pal\"\n  BUILTIN load_pal\n  POP\n");
  s += on_frame(FADE_OFF_AT, "  BUILTIN fade_off\n  POP\n");
  s += on_frame(WHITE_FADE_AT, "  PUSH 200\n  PUSH 200\n  PUSH 200\n  PUSH 64\n  BUILTIN fade\n  POP\n");
  s += "  FRAME\n  JUMP loop\nend process\n";
  return s;
}

// What each frame shows: the fade offsets per channel, which palette, and
// the value of `fading` when the texts are drawn.
struct FrameCase {
  int frame;
  int r, g, b;
  bool pal_file;  // the PAL file's palette (else the FPG's)
  int fading;
};

// Frame 1 loads the FPG: its palette is adopted behind a fade-out and
// faded in at 8 a frame. Frame 12 asks for red 50 %, green 100 %, blue 0 %
// at 12 a frame: each channel stops at its own target. Frame 20 loads the
// PAL file: black at once, then the 8-frame fade-in whatever the targets
// were. Frame 30: fade_off, black at once and no fade running. Frame 32
// fades to white at 64 a frame: from black, one step reaches normal
// colours and the next one white.
constexpr FrameCase frame_cases[FRAMES] = {
    {1, 64, 64, 64, false, 1},  {2, 56, 56, 56, false, 1},  {3, 48, 48, 48, false, 1},
    {4, 40, 40, 40, false, 1},  {5, 32, 32, 32, false, 1},  {6, 24, 24, 24, false, 1},
    {7, 16, 16, 16, false, 1},  {8, 8, 8, 8, false, 1},     {9, 0, 0, 0, false, 1},
    {10, 0, 0, 0, false, 0},    {11, 0, 0, 0, false, 0},    {12, 0, 0, 0, false, 1},
    {13, 12, 0, 12, false, 1},  {14, 24, 0, 24, false, 1},  {15, 32, 0, 36, false, 1},
    {16, 32, 0, 48, false, 1},  {17, 32, 0, 60, false, 1},  {18, 32, 0, 64, false, 1},
    {19, 32, 0, 64, false, 0},  {20, 64, 64, 64, true, 1},  {21, 56, 56, 56, true, 1},
    {22, 48, 48, 48, true, 1},  {23, 40, 40, 40, true, 1},  {24, 32, 32, 32, true, 1},
    {25, 24, 24, 24, true, 1},  {26, 16, 16, 16, true, 1},  {27, 8, 8, 8, true, 1},
    {28, 0, 0, 0, true, 1},     {29, 0, 0, 0, true, 0},     {30, 64, 64, 64, true, 0},
    {31, 64, 64, 64, true, 0},  {32, 64, 64, 64, true, 1},  {33, 0, 0, 0, true, 1},
    {34, -64, -64, -64, true, 1}, {35, -64, -64, -64, true, 0},
};
static_assert([] {
  for (int i = 0; i < FRAMES; i++)
    if (frame_cases[i].frame != i + 1) return false;
  return true;
}());

// ---- the expected pictures ---------------------------------------------------------

struct GlyphPic {
  int width = 0, height = 0, voffset = 0;
  Bytes pixels;
};
struct FontPic {
  std::array<GlyphPic, 256> glyphs;
  int space = 0, height = 0;
};

// The system font's 12288 pixel bytes: ink 1, everything else 0.
Bytes system_font_start() {
  Bytes px(256 * 48);
  for (int c = 0; c < 256; c++)
    for (int k = 0; k < 48; k++) px[size_t(48 * c + k)] = (_06x08[size_t(6 * c + k / 8)] >> (7 - k % 8)) & 1;
  return px;
}

// A palette change: the ink becomes `ink`, and every other byte that
// follows an ink byte inside the same group of eight bytes becomes
// `shadow`. The groups do not follow the glyphs' rows of six.
Bytes recoloured(const Bytes& px, int old_ink, int ink, int shadow) {
  Bytes out = px;
  for (size_t i = 0; i < px.size(); i++) {
    if (px[i] == old_ink)
      out[i] = uint8_t(ink);
    else if (i % 8 != 0 && px[i - 1] == old_ink)
      out[i] = uint8_t(shadow);
  }
  return out;
}

FontPic system_font_pic(const Bytes& px) {
  FontPic f;
  for (int c = 0; c < 256; c++)
    f.glyphs[size_t(c)] = {6, 8, 0, Bytes(px.begin() + 48 * c, px.begin() + 48 * (c + 1))};
  f.space = 3;
  f.height = 8;
  return f;
}

// Space width: half the average width of the glyphs there are; height: the
// lowest row any glyph reaches.
FontPic fnt_pic() {
  FontPic f;
  int sum = 0, n = 0;
  for (const FntGlyph& g : fnt_glyphs()) {
    GlyphPic& p = f.glyphs[size_t(g.code)];
    p = {g.width, g.height, g.voffset, {}};
    for (int r = 0; r < g.height; r++)
      for (int c = 0; c < g.width; c++) p.pixels.push_back(fnt_pixel(g.code, r, c));
    sum += g.width;
    n++;
    f.height = std::max(f.height, g.voffset + g.height);
  }
  f.space = sum / n / 2;
  return f;
}

using Picture = std::vector<uint8_t>;  // W x H colour indices

void draw_text(Picture& pic, const FontPic& f, const std::string& s, int x, int y, int centring) {
  int width = 0;
  for (unsigned char ch : s) width += f.glyphs[ch].width ? f.glyphs[ch].width : f.space;
  int col = centring % 3, row = centring / 3;
  x -= col == 0 ? 0 : col == 1 ? width / 2 : width;
  y -= row == 0 ? 0 : row == 1 ? f.height / 2 : f.height;
  if (y >= H || y + f.height <= 0) return;
  for (unsigned char ch : s) {
    const GlyphPic& g = f.glyphs[ch];
    if (g.width == 0) {
      x += f.space;
      continue;
    }
    for (int r = 0; r < g.height; r++)
      for (int c = 0; c < g.width; c++) {
        int px = x + c, py = y + g.voffset + r;
        uint8_t v = g.pixels[size_t(r * g.width + c)];
        if (v && px >= 0 && px < W && py >= 0 && py < H) pic[size_t(py * W + px)] = v;
      }
    x += g.width;
  }
}

std::string shown_string(const TextCase& t, const FrameCase& fc) {
  if (t.shown == COUNTER) return std::to_string(counter_in(fc.frame));
  if (t.shown == FADING) return std::to_string(fc.fading);
  return t.text;
}

struct Expected {
  Picture pixels;
  std::array<SDL_Color, 256> colours;
};

Expected expected_frame(const FrameCase& fc) {
  static const Bytes ink_1 = recoloured(system_font_start(), 1, INK_1, SHADOW_1);
  static const Bytes ink_2 = recoloured(ink_1, INK_1, INK_2, SHADOW_2);
  const FontPic sys = system_font_pic(fc.pal_file ? ink_2 : ink_1);
  static const FontPic fnt = fnt_pic();

  Expected e;
  e.pixels.assign(size_t(W * H), 0);
  for (const TextCase& t : text_cases())
    draw_text(e.pixels, t.font == 0 ? sys : fnt, shown_string(t, fc), t.x, t.y, t.centring);

  const Palette pal = fc.pal_file ? pal_palette() : fpg_palette();
  const int offset[3] = {fc.r, fc.g, fc.b};
  for (int i = 0; i < 256; i++) {
    uint8_t rgb[3];
    for (int c = 0; c < 3; c++) rgb[c] = uint8_t(4 * std::clamp(pal[size_t(3 * i + c)] - offset[c], 0, 63));
    e.colours[size_t(i)] = SDL_Color{rgb[0], rgb[1], rgb[2], 0};
  }
  return e;
}

// ---- running it ---------------------------------------------------------------------

std::string frame_path(const std::string& dir, int f) {
  char name[32];
  std::snprintf(name, sizeof name, "frame%05d.bmp", f);
  return dir + "/frames/" + name;
}

// Writes the game and its files into `dir` and runs it for FRAMES frames.
ProcessRun run_game(const std::string& dir) {
  write_file(dir + "/e2e.fpg", fpg_file());
  write_file(dir + "/e2e.fnt", fnt_file());
  write_file(dir + "/e2e.pal", pal_file());
  write_program(game_source(), dir + "/game.prg");
  return run_zot({ZOT32RUN_PATH, "game.prg"}, dir,
                 {"ZOT_MAX_FRAMES=" + std::to_string(FRAMES), "ZOT_FRAME_DUMP=frames"});
}

std::string xy(size_t i) {
  char text[48];
  std::snprintf(text, sizeof text, "(%zu, %zu)", i % W, i / W);
  return text;
}

void compare_dump(const std::string& path, const FrameCase& fc) {
  SCOPED_TRACE("frame " + std::to_string(fc.frame));
  SDL_Surface* s = SDL_LoadBMP(path.c_str());
  ASSERT_NE(s, nullptr) << path << ": " << SDL_GetError();
  std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> owner(s, SDL_FreeSurface);
  ASSERT_EQ(s->w, W);
  ASSERT_EQ(s->h, H);
  ASSERT_EQ(s->format->BitsPerPixel, 8);
  ASSERT_NE(s->format->palette, nullptr);
  ASSERT_EQ(s->format->palette->ncolors, 256);
  const Expected e = expected_frame(fc);

  int bad_colours = 0;
  std::string first_colour;
  for (int i = 0; i < 256; i++) {
    const SDL_Color& got = s->format->palette->colors[i];
    const SDL_Color& want = e.colours[size_t(i)];
    if (got.r == want.r && got.g == want.g && got.b == want.b) continue;
    if (bad_colours++ == 0)
      first_colour = "colour " + std::to_string(i) + " is " + std::to_string(got.r) + "," + std::to_string(got.g) +
                     "," + std::to_string(got.b) + ", expected " + std::to_string(want.r) + "," +
                     std::to_string(want.g) + "," + std::to_string(want.b);
  }
  EXPECT_EQ(bad_colours, 0) << first_colour;

  int bad_pixels = 0;
  std::string first_pixel;
  const auto* rows = static_cast<const uint8_t*>(s->pixels);
  for (size_t i = 0; i < e.pixels.size(); i++) {
    uint8_t got = rows[(i / W) * size_t(s->pitch) + i % W];
    if (got == e.pixels[i]) continue;
    if (bad_pixels++ == 0)
      first_pixel = "pixel " + xy(i) + " is " + std::to_string(got) + ", expected " + std::to_string(e.pixels[i]);
  }
  EXPECT_EQ(bad_pixels, 0) << first_pixel;
}

TEST(EndToEnd, EveryDumpedFrameIsTheComputedPicture) {
  std::string dir = temp_dir("game");
  ProcessRun run = run_game(dir);
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, startup_banner());

  // The pictures are worth checking only if every text shows something:
  // a blank glyph set would make the comparisons vacuous.
  for (const TextCase& t : text_cases()) {
    Picture alone(size_t(W * H), 0);
    draw_text(alone, t.font == 0 ? system_font_pic(system_font_start()) : fnt_pic(), shown_string(t, frame_cases[0]),
              t.x, t.y, t.centring);
    bool visible = std::any_of(alone.begin(), alone.end(), [](uint8_t v) { return v != 0; });
    EXPECT_EQ(visible, std::string(t.text) != "Gone") << t.text << " at " << t.x << "," << t.y;
  }

  for (const FrameCase& fc : frame_cases) compare_dump(frame_path(dir, fc.frame), fc);
  EXPECT_FALSE(fs::exists(frame_path(dir, FRAMES + 1)));
}

// ---- the second opinion -----------------------------------------------------------------

constexpr const char* PYTHON = "/usr/bin/python3";

// Prints "MODE WIDTH HEIGHT", then "INDEX R G B" for each "X,Y" argument
// (index -1 when the image has no palette).
constexpr const char* PIL_READER = R"(import sys
from PIL import Image
im = Image.open(sys.argv[1])
print(im.mode, im.size[0], im.size[1])
rgb = im.convert("RGB")
for arg in sys.argv[2:]:
    x, y = map(int, arg.split(","))
    index = im.getpixel((x, y)) if im.mode == "P" else -1
    r, g, b = rgb.getpixel((x, y))
    print(index, r, g, b)
)";

std::string read_command(const std::string& command, int& status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) {
    status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  status = pclose(p);
  return out;
}

// The corners, then the first pixel of each colour index in reading order.
std::vector<size_t> probe_points(const Picture& pic) {
  std::vector<size_t> points = {0, size_t(W * H - 1)};
  std::array<bool, 256> seen{};
  for (size_t i = 0; i < pic.size(); i++)
    if (!seen[pic[i]]) {
      seen[pic[i]] = true;
      points.push_back(i);
    }
  return points;
}

TEST(EndToEnd, PilReadsTheSameFrames) {
  if (std::system((std::string(PYTHON) + " -c 'import PIL.Image' >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << PYTHON << " cannot import PIL";
  std::string dir = temp_dir("pil");
  ProcessRun run = run_game(dir);
  ASSERT_EQ(run.status, 0) << run.out;
  write_file(dir + "/read.py", Bytes(PIL_READER, PIL_READER + std::char_traits<char>::length(PIL_READER)));

  // Black with the first font colours, half faded in, the channels at
  // different offsets, black with the second font colours, the PAL file
  // half faded in, white.
  for (int f : {1, 5, 14, 20, 24, 34}) {
    SCOPED_TRACE("frame " + std::to_string(f));
    const FrameCase& fc = frame_cases[f - 1];
    const Expected e = expected_frame(fc);
    std::vector<size_t> points = probe_points(e.pixels);
    std::string command = std::string(PYTHON) + " " + dir + "/read.py " + frame_path(dir, f);
    for (size_t i : points) {
      char point[48];
      std::snprintf(point, sizeof point, " %zu,%zu", i % W, i / W);
      command += point;
    }
    int status = 0;
    std::istringstream out(read_command(command, status));
    ASSERT_EQ(status, 0) << command;

    std::string mode;
    int width = 0, height = 0;
    out >> mode >> width >> height;
    EXPECT_EQ(mode, "P");
    EXPECT_EQ(width, W);
    EXPECT_EQ(height, H);
    for (size_t i : points) {
      int index = -2, r = -1, g = -1, b = -1;
      out >> index >> r >> g >> b;
      ASSERT_TRUE(out) << "no answer for " << xy(i);
      uint8_t want = e.pixels[i];
      if (mode == "P") {
        EXPECT_EQ(index, want) << xy(i);
      }
      const SDL_Color& c = e.colours[want];
      EXPECT_EQ(r, c.r) << xy(i);
      EXPECT_EQ(g, c.g) << xy(i);
      EXPECT_EQ(b, c.b) << xy(i);
    }
  }
}

}  // namespace
