// demo_test.cpp - the packed demo game played by a script: its scenes show
// what they should, the score counts hits, the high score is saved and read
// back by the next run.
//
// The numbers on screen are read back from the frame dumps by laying out
// the game's own font (demo.fnt from the resource folder) at the text's
// place: every ink pixel of the glyphs must be in the frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

namespace fs = std::filesystem;

namespace {

const fs::path demo_dir = fs::path(ZOT_EXAMPLES_DIR) / "demo";

Bytes slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

int32_t le32(const Bytes& b, size_t at) {
  if (at + 4 > b.size()) return 0;
  return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
}

// The colour table of an 8-bit BMP, as (red, green, blue) triples.
std::vector<uint8_t> bmp_colours(const std::string& path) {
  Bytes b = slurp(path);
  std::vector<uint8_t> rgb;
  size_t table = 14 + size_t(le32(b, 14));
  for (size_t i = 0; i < 256 && table + 4 * i + 3 <= b.size(); i++)
    for (int c : {2, 1, 0}) rgb.push_back(b[table + 4 * i + size_t(c)]);
  return rgb;
}

struct Font {
  Bytes file;
  int width(unsigned char c) const { return le32(file, 1356 + 16 * size_t(c)); }
  int height(unsigned char c) const { return le32(file, 1356 + 16 * size_t(c) + 4); }
  int voffset(unsigned char c) const { return le32(file, 1356 + 16 * size_t(c) + 8); }
  size_t data(unsigned char c) const { return size_t(le32(file, 1356 + 16 * size_t(c) + 12)); }
};

// Whether `s`, written in `font` with its top-left corner at (x, y), shows
// in the picture: every non-zero glyph pixel is there with its colour.
bool shows(const IndexedPicture& pic, const Font& font, const std::string& s, int x, int y) {
  for (unsigned char c : s) {
    int w = font.width(c), h = font.height(c);
    if (w <= 0) return false;  // the numbers have no blanks
    for (int gy = 0; gy < h; gy++)
      for (int gx = 0; gx < w; gx++) {
        size_t at = font.data(c) + size_t(gy * w + gx);
        if (at >= font.file.size()) return false;
        uint8_t ink = font.file[at];
        int px = x + gx, py = y + font.voffset(c) + gy;
        if (ink == 0) continue;
        if (px < 0 || py < 0 || px >= pic.w || py >= pic.h || pic.at(px, py) != ink) return false;
      }
    x += w;
  }
  return true;
}

// The number a write_int text at (x, y) shows, -1 when none of 0..999 does.
// A number's first digits also match a longer one, so the longest wins.
int number_at(const IndexedPicture& pic, const Font& font, int x, int y) {
  int found = -1;
  for (int v = 0; v < 1000; v++)
    if (shows(pic, font, std::to_string(v), x, y) &&
        (found < 0 || std::to_string(v).size() > std::to_string(found).size()))
      found = v;
  return found;
}

// Top and bottom rows holding colour `c` (the ship's cockpit), -1 if none.
std::pair<int, int> rows_of(const IndexedPicture& pic, uint8_t c) {
  int top = -1, bottom = -1;
  for (int y = 0; y < pic.h; y++)
    for (int x = 0; x < pic.w; x++)
      if (pic.at(x, y) == c) {
        if (top < 0) top = y;
        bottom = y;
      }
  return {top, bottom};
}

// SDL 1.2 key symbols
constexpr int SPACE = 32, ENTER = 13, UP = 273, DOWN = 274;

// Title until SPACE at frame 15 (then a 16-frame fade); the shooter with
// the pointer to the right and SPACE held, DOWN for a moment; ENTER at 230
// skips to the mode-7 drive, UP held; ENTER at 340 ends it.
std::string script() {
  std::string s;
  auto ev = [&](int f, const std::string& e) { s += std::to_string(f) + " " + e + "\n"; };
  ev(15, "keydown " + std::to_string(SPACE));
  ev(16, "keyup " + std::to_string(SPACE));
  ev(30, "motion 300 90");
  ev(40, "keydown " + std::to_string(SPACE));
  ev(60, "keydown " + std::to_string(DOWN));
  ev(66, "keyup " + std::to_string(DOWN));
  ev(120, "keydown " + std::to_string(UP));
  ev(126, "keyup " + std::to_string(UP));
  ev(150, "motion 300 120");
  ev(200, "keyup " + std::to_string(SPACE));
  ev(230, "keydown " + std::to_string(ENTER));
  ev(231, "keyup " + std::to_string(ENTER));
  ev(260, "keydown " + std::to_string(UP));
  ev(330, "keyup " + std::to_string(UP));
  ev(340, "keydown " + std::to_string(ENTER));
  ev(341, "keyup " + std::to_string(ENTER));
  return s;
}

ProcessRun play(const std::string& dir, int frames, bool with_script) {
  std::vector<std::string> env = {"ZOT_SPLASH=0", "ZOT_UNPACED=1", "ZOT_FRAME_DUMP=frames",
                                  "ZOT_MAX_FRAMES=" + std::to_string(frames)};
  if (with_script) {
    std::ofstream(fs::path(dir) / "input.txt") << script();
    env.push_back("ZOT_INPUT=input.txt");
  }
  fs::remove_all(fs::path(dir) / "frames");
  fs::create_directory(fs::path(dir) / "frames");
  return run_zot({(demo_dir / "zotdemo").string()}, dir, env);
}

// Palette indices used by the game's pictures (make_assets.py)
constexpr uint8_t COCKPIT = 96 + 12, GOLD_TOP = 80 + 15, TRUNK_LIT = 48 + 6, TRUNK_DARK = 48 + 9;
constexpr int GREEN_FIRST = 32, GREEN_LAST = 47;

}  // namespace

TEST(Examples, DemoPlaysItsScenesAndKeepsTheHighScore) {
  const Font font{slurp(demo_dir / "res" / "demo.fnt")};
  ASSERT_GT(font.file.size(), 5452u);
  const Bytes pal = slurp(demo_dir / "res" / "demo.pal");
  ASSERT_EQ(pal.size(), 1352u);
  std::string dir = temp_dir("demo");

  ProcessRun run = play(dir, 400, true);
  ASSERT_EQ(run.status, 0) << run.out;
  // Everything came out of the archive packed into the executable.
  for (const char* f : {"demo.pal", "demo.fpg", "demo.fnt", "boom.wav", "hiscore.dat"})
    EXPECT_NE(run.out.find(std::string("zotz open file: ") + f), std::string::npos) << f << "\n" << run.out;

  // Title: faded in to the game's own palette, then out to black.
  std::vector<uint8_t> shown = bmp_colours(frame_dump_path(dir, 10));
  ASSERT_EQ(shown.size(), 768u);
  for (size_t i = 0; i < 768; i++) ASSERT_EQ(shown[i], pal[8 + i] * 4) << "component " << i;
  std::vector<uint8_t> fading = bmp_colours(frame_dump_path(dir, 24));
  ASSERT_EQ(fading.size(), 768u);
  EXPECT_GT(fading[3 * GOLD_TOP], 0);
  EXPECT_LT(fading[3 * GOLD_TOP], shown[3 * GOLD_TOP]);
  IndexedPicture title = read_bmp8(frame_dump_path(dir, 10));
  EXPECT_EQ(number_at(title, font, 200, 180), 0);  // no high score yet

  // The shooter: DOWN held for six frames moves the ship down on screen.
  auto before = rows_of(read_bmp8(frame_dump_path(dir, 58)), COCKPIT);
  auto after = rows_of(read_bmp8(frame_dump_path(dir, 70)), COCKPIT);
  ASSERT_GE(before.first, 0);
  EXPECT_GE(after.first - before.first, 12);
  int shot_score = number_at(read_bmp8(frame_dump_path(dir, 200)), font, 56, 4);
  EXPECT_GE(shot_score, 10);  // at least one hit
  EXPECT_EQ(shot_score % 10, 0);

  // The drive: a green floor below the horizon, tree trunks on it, the
  // score still counting.
  IndexedPicture drive = read_bmp8(frame_dump_path(dir, 300));
  int green = 0, trunks = 0;
  for (int y = 100; y < 180; y++)
    for (int x = 0; x < drive.w; x++) {
      uint8_t c = drive.at(x, y);
      green += c >= GREEN_FIRST && c <= GREEN_LAST;
      trunks += c == TRUNK_LIT || c == TRUNK_DARK;
    }
  EXPECT_GT(green, 80 * drive.w / 4);  // the rest: the road, the gold ring, trees
  EXPECT_GT(trunks, 0);
  EXPECT_GE(number_at(drive, font, 56, 4), shot_score);

  // The end: score and high score, and the high score saved beside it.
  IndexedPicture over = read_bmp8(frame_dump_path(dir, 390));
  int final_score = number_at(over, font, 200, 100);
  EXPECT_GT(final_score, shot_score);  // the posts count too
  EXPECT_EQ(number_at(over, font, 200, 120), final_score);
  Bytes saved = slurp(fs::path(dir) / "hiscore.dat");
  ASSERT_EQ(saved.size(), 4u);
  EXPECT_EQ(le32(saved, 0), final_score);

  // The next run reads it back (from the disk, before the archive's 0).
  ProcessRun again = play(dir, 12, false);
  ASSERT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(number_at(read_bmp8(frame_dump_path(dir, 10)), font, 200, 180), final_score);
}
