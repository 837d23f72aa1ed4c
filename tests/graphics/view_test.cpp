// view_test.cpp - the picture's geometry, the 5-in-6 rows of the aspect
// correction, centring on a larger surface and the mouse's way back.
#include "graphics/view.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct SizeCase {
  int w, h, scale;
  bool aspect;
  int pic_w, pic_h;
};

TEST(View, PictureSizes) {
  const SizeCase cases[] = {
      {320, 200, 3, true, 960, 720},  {320, 200, 1, true, 320, 240},  {640, 400, 2, true, 1280, 960},
      {320, 240, 3, true, 960, 720},  {320, 200, 3, false, 960, 600}, {640, 480, 1, true, 640, 480},
      {360, 240, 2, true, 720, 480},
  };
  for (const SizeCase& c : cases) {
    view_set(c.w, c.h, c.scale, c.aspect, false, c.pic_w, c.pic_h);
    EXPECT_EQ(view.pic_w, c.pic_w) << c.w << "x" << c.h << " x" << c.scale;
    EXPECT_EQ(view.pic_h, c.pic_h) << c.w << "x" << c.h << " x" << c.scale;
  }
}

TEST(View, LargestWholeScaleThatFits) {
  struct {
    int w, h;
    bool aspect;
    int room_w, room_h, scale;
  } cases[] = {
      {320, 200, false, 1920, 1080, 5}, {320, 200, true, 1920, 1080, 4}, {640, 480, false, 1920, 1080, 2},
      {320, 200, false, 0, 0, 1},       {320, 200, false, 100, 100, 1},  {320, 200, true, 3840, 2160, 9},
      {640, 400, true, 1280, 960, 2},   {640, 400, true, 1280, 959, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fit_scale(c.w, c.h, c.aspect, c.room_w, c.room_h, 16), c.scale) << c.room_w << "x" << c.room_h;
  EXPECT_EQ(fit_scale(320, 200, false, 3840, 2160, 8), 8);
}

std::vector<uint8_t> pattern(int w, int h) {
  std::vector<uint8_t> b(size_t(w) * size_t(h));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) b[size_t(y * w + x)] = uint8_t(x * 5 + y * 11);
  return b;
}

// Every five screen rows fill six picture rows at scale 1: surface row r
// shows screen row r * 5 / (6 * scale).
TEST(View, AspectRowsRepeatFiveInSix) {
  for (int n : {1, 2, 3, 4, 5}) {
    const std::vector<uint8_t> frame = pattern(320, 200);
    view_set(320, 200, n, true, false, 320 * n, 240 * n);
    std::vector<uint8_t> out(size_t(view.pic_w) * size_t(view.pic_h), 0xEE);
    view_copy8(frame.data(), out.data(), view.pic_w);
    int wrong = 0;
    for (int y = 0; y < view.pic_h; y++)
      for (int x = 0; x < view.pic_w; x++)
        wrong += out[size_t(y * view.pic_w + x)] != frame[size_t((y * 5 / (6 * n)) * 320 + x / n)];
    EXPECT_EQ(wrong, 0) << "scale " << n;
  }
  // Six rows per five at scale 1: the first screen row of each group twice.
  view_set(320, 200, 1, true, false, 320, 240);
  std::vector<int> shown;
  for (int r = 0; r < 12; r++) shown.push_back(view_source_row(r));
  EXPECT_EQ(shown, (std::vector<int>{0, 0, 1, 2, 3, 4, 5, 5, 6, 7, 8, 9}));
}

// A full-screen surface: the picture centred, the rest black.
TEST(View, CentredOnBlackBorders) {
  const std::vector<uint8_t> frame = pattern(320, 200);
  std::vector<uint32_t> table(256);
  for (int i = 0; i < 256; i++) table[size_t(i)] = 0x10000u * uint32_t(i) + 0x0101u;  // never 0
  view_set(320, 200, 4, true, false, 1920, 1080);
  ASSERT_EQ(view.off_x, 320);
  ASSERT_EQ(view.off_y, 60);
  std::vector<uint32_t> out(1920 * 1080, 0x12345678);
  view_copy32(frame.data(), out.data(), 1920, table.data(), 0);
  int wrong_border = 0, wrong_picture = 0, border = 0;
  for (int y = 0; y < 1080; y++)
    for (int x = 0; x < 1920; x++) {
      const uint32_t got = out[size_t(y * 1920 + x)];
      int gx, gy;
      if (window_to_game(x, y, gx, gy))
        wrong_picture += got != table[frame[size_t(gy * 320 + gx)]];
      else
        wrong_border += got != 0, border++;
    }
  EXPECT_EQ(border, 1920 * 1080 - 1280 * 960);
  EXPECT_EQ(wrong_border, 0);
  EXPECT_EQ(wrong_picture, 0);
}

// The mouse maps back exactly: every surface pixel to the screen pixel the
// copy put there, every screen pixel's first surface pixel back to it, and
// a point on a border to the nearest edge.
TEST(View, WindowPixelsMapBackToTheScreenPixelShown) {
  struct {
    int scale;
    bool aspect;
    int surf_w, surf_h;
  } modes[] = {{3, true, 960, 720}, {2, false, 640, 400}, {4, true, 1920, 1080}, {5, false, 1920, 1080}};
  for (const auto& m : modes) {
    view_set(320, 200, m.scale, m.aspect, false, m.surf_w, m.surf_h);
    int wrong = 0;
    for (int y = 0; y < view.pic_h; y++) {
      int gx, gy;
      ASSERT_TRUE(window_to_game(view.off_x + 7, view.off_y + y, gx, gy));
      wrong += gy != view_source_row(y) || gx != 7 / m.scale;
    }
    for (int gy = 0; gy < 200; gy++)
      for (int gx = 0; gx < 320; gx += 13) {
        int wx, wy, bx, by;
        game_to_window(gx, gy, wx, wy);
        wrong += !window_to_game(wx, wy, bx, by) || bx != gx || by != gy;
      }
    EXPECT_EQ(wrong, 0) << "scale " << m.scale;
    int gx, gy;
    EXPECT_EQ(window_to_game(0, 0, gx, gy), view.off_x == 0 && view.off_y == 0);
    EXPECT_EQ(gx, 0);
    EXPECT_EQ(gy, 0);
    window_to_game(m.surf_w - 1, m.surf_h - 1, gx, gy);
    EXPECT_EQ(gx, 319);
    EXPECT_EQ(gy, 199);
  }
}

// Smooth rows lie between the two screen rows they blend, and rows whose
// centre falls on a screen row are that row.
TEST(View, SmoothRowsBlendNeighbours) {
  std::vector<uint8_t> frame(320 * 200);
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 320; x++) frame[size_t(y * 320 + x)] = uint8_t(y % 2);
  const uint32_t table[256] = {0x000000, 0xf0f0f0};
  view_set(320, 200, 1, true, true, 320, 240);
  ASSERT_TRUE(view.smooth);
  std::vector<uint32_t> out(320 * 240);
  view_copy32(frame.data(), out.data(), 320, table, 0);
  int blended = 0;
  for (int r = 0; r < 240; r++) {
    const uint32_t v = out[size_t(r * 320 + 5)];
    const uint32_t g = v & 0xff;
    EXPECT_EQ(v, g * 0x010101u) << "row " << r;  // a grey, every channel alike
    EXPECT_LE(g, 0xf0u);
    blended += g != 0 && g != 0xf0;
  }
  EXPECT_GT(blended, 100);
  EXPECT_EQ(out[0], 0u);  // the first row is screen row 0
}

}  // namespace
