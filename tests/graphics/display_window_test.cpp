// display_window_test.cpp - the picture in a real X window (Xvfb, SDL's x11
// driver): aspect correction at scale 3, full screen on a 1920 x 1080
// desktop centred on black, the PNG screenshot against the window, the
// pointer mapped back to screen pixels, and the splash on displays of
// every depth.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/xwindow.h"

namespace fs = std::filesystem;

namespace {

// A palette of many colours, a title, and the mouse record saved every
// frame to mouse.dat (x and y are its first two cells).
void write_game(const std::string& dir) {
  std::string pal = std::string("pal\x1a\x0d\x0a\x00\x00", 8);
  for (int i = 0; i < 768; i++) pal.push_back(char((i * 11 + i / 3) % 64));
  pal.append(576, '\0');
  std::ofstream(dir + "/grey.pal", std::ios::binary) << pal;
  write_program(R"(
text hola "zot32run 4:3"
text palname "grey.pal"
text mousefile "mouse.dat"
process main()
  PUSH palname
  BUILTIN load_pal
  POP
  PUSH 0
  PUSH 160
  PUSH 100
  PUSH 4
  PUSH hola
  BUILTIN write
  POP
loop:
  PUSH mousefile
  PUSH mouse
  PUSH 2
  BUILTIN save
  POP
  FRAME
  JUMP loop
)",
                dir + "/game.prg");
}

bool mouse_at(const std::string& dir, int x, int y) {
  std::ifstream in(dir + "/mouse.dat", std::ios::binary);
  std::vector<char> b{std::istreambuf_iterator<char>(in), {}};
  if (b.size() != 8) return false;
  int32_t cells[2];
  std::memcpy(cells, b.data(), 8);
  return cells[0] == x && cells[1] == y;
}

struct Picture {
  int left, top, scale;
  bool aspect;
};

// Compares the picture on the capture with frame 30 of the dump shown
// through the rules (rows 5-in-6 with aspect), and the rest with black.
void expect_picture(SDL_Surface* shot, SDL_Surface* frame, const Picture& p, bool borders_black) {
  const int pic_w = 320 * p.scale, pic_h = p.aspect ? 240 * p.scale : 200 * p.scale;
  int wrong = 0, ink = 0, not_black = 0;
  for (int y = 0; y < shot->h; y++)
    for (int x = 0; x < shot->w; x++) {
      const int px = x - p.left, py = y - p.top;
      const uint32_t got = pixel_at(shot, x, y);
      if (px < 0 || py < 0 || px >= pic_w || py >= pic_h) {
        not_black += got != 0;
        continue;
      }
      const int sy = p.aspect ? py * 5 / (6 * p.scale) : py / p.scale;
      uint8_t index = static_cast<uint8_t*>(frame->pixels)[sy * frame->pitch + px / p.scale];
      SDL_Color c = frame->format->palette->colors[index];
      wrong += got != (uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
      ink += index != 0;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(ink, 0);
  if (borders_black) {
    EXPECT_EQ(not_black, 0);
  }
}

// Pointer positions on the picture reach the screen pixels shown there.
void expect_mouse(const Xvfb& x, const std::string& dir, const Picture& p) {
  struct {
    int wx, wy;
  } points[] = {{0, 0}, {7, 11}, {100, 301}, {319 * p.scale + p.scale - 1, 0}, {500, 599}};
  for (const auto& pt : points) {
    const int sy = p.aspect ? pt.wy * 5 / (6 * p.scale) : pt.wy / p.scale;
    const int gx = std::min(pt.wx / p.scale, 319), gy = std::min(sy, 199);
    ASSERT_TRUE(move_pointer(x, p.left + pt.wx, p.top + pt.wy));
    EXPECT_TRUE(wait_until([&] { return mouse_at(dir, gx, gy); })) << "window " << pt.wx << "," << pt.wy;
  }
}

bool have_x_tools() { return have_x_tool("Xvfb") && have_x_tool("import") && have_x_tool("xdotool"); }

// A script that presses CTRL+ALT+S at frame 35.
void write_screenshot_script(const std::string& dir) {
  std::ofstream(dir + "/keys.txt") << "35 keydown 306 64\n35 keydown 308 320\n35 keydown 115 320\n"
                                      "36 keyup 115 320\n36 keyup 308 64\n36 keyup 306 0\n";
}

TEST(DisplayWindow, AspectAtScale3WithScreenshotAndMouse) {
  if (!have_x_tools()) GTEST_SKIP() << "Xvfb, ImageMagick's import or xdotool is not installed";
  std::string dir = temp_dir("aspect_window");
  write_game(dir);
  write_screenshot_script(dir);
  fs::create_directories(dir + "/shots");
  Xvfb x = start_xvfb(1280, 1024, 24);
  ASSERT_TRUE(x.up) << "Xvfb did not start";
  pid_t game = start_game(x, dir, "game.prg",
                          {"ZOT_SCALE=3", "ZOT_ASPECT=1", "ZOT_SPLASH=0", "ZOT_UNPACED=1", "ZOT_FRAME_DUMP=frames",
                           "ZOT_INPUT=keys.txt", "ZOT_SCREENSHOT_DIR=shots"},
                          dir + "/frames/frame00040.bmp");
  SDL_Surface* shot = game > 0 ? capture_root(x, dir + "/window.bmp") : nullptr;
  const Picture p{(1280 - 960) / 2, (1024 - 720) / 2, 3, true};
  if (shot) expect_mouse(x, dir, p);
  stop_process(game);
  stop_process(x.pid);
  ASSERT_GT(game, 0) << "the game did not show its frames";
  ASSERT_NE(shot, nullptr);
  SDL_Surface* frame = SDL_LoadBMP((dir + "/frames/frame00030.bmp").c_str());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->w, 320);
  EXPECT_EQ(frame->h, 200);
  expect_picture(shot, frame, p, false);

  // The PNG, read back by PIL, is the window's picture.
  std::vector<fs::path> pngs;
  for (const auto& e : fs::directory_iterator(dir + "/shots")) pngs.push_back(e.path());
  ASSERT_EQ(pngs.size(), 1u);
  EXPECT_EQ(pngs[0].filename().string().rfind("zot32run-", 0), 0u);
  const std::string png_bmp = dir + "/png.bmp";
  if (std::system("/usr/bin/python3 -c 'import PIL.Image' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "/usr/bin/python3 cannot import PIL";
  ASSERT_EQ(std::system(("/usr/bin/python3 -c \"from PIL import Image; Image.open('" + pngs[0].string() +
                         "').convert('RGB').save('" + png_bmp + "')\"")
                            .c_str()),
            0);
  SDL_Surface* png = SDL_LoadBMP(png_bmp.c_str());
  ASSERT_NE(png, nullptr);
  ASSERT_EQ(png->w, 960);
  ASSERT_EQ(png->h, 720);
  SDL_Surface* rgb = SDL_CreateRGBSurface(SDL_SWSURFACE, 960, 720, 32, 0xFF0000, 0xFF00, 0xFF, 0);
  SDL_BlitSurface(png, nullptr, rgb, nullptr);
  int wrong = 0;
  for (int y = 0; y < 720; y++)
    for (int x2 = 0; x2 < 960; x2++) wrong += pixel_at(rgb, x2, y) != pixel_at(shot, p.left + x2, p.top + y);
  EXPECT_EQ(wrong, 0);
  SDL_FreeSurface(rgb);
  SDL_FreeSurface(png);
  SDL_FreeSurface(frame);
  SDL_FreeSurface(shot);
}

class FullScreen : public testing::TestWithParam<bool> {};

// 320 x 200 on 1920 x 1080: scale 5 (1600 x 1000), with aspect scale 4
// (1280 x 960), centred, the rest black.
TEST_P(FullScreen, FillsTheDesktopCentredOnBlack) {
  if (!have_x_tools()) GTEST_SKIP() << "Xvfb, ImageMagick's import or xdotool is not installed";
  const bool aspect = GetParam();
  std::string dir = temp_dir("full_screen");
  write_game(dir);
  Xvfb x = start_xvfb(1920, 1080, 24);
  ASSERT_TRUE(x.up) << "Xvfb did not start";
  pid_t game = start_game(x, dir, "game.prg",
                          {"ZOT_FULLSCREEN=1", std::string("ZOT_ASPECT=") + (aspect ? "1" : "0"), "ZOT_SPLASH=0",
                           "ZOT_UNPACED=1", "ZOT_FRAME_DUMP=frames"},
                          dir + "/frames/frame00040.bmp");
  SDL_Surface* shot = game > 0 ? capture_root(x, dir + "/screen.bmp") : nullptr;
  const Picture p = aspect ? Picture{320, 60, 4, true} : Picture{160, 40, 5, false};
  // On libsdl1.2-compat (SDL 1.2.50 and later) a full-screen window with the
  // pointer hidden takes the mouse in SDL2's relative mode, which xdotool's
  // synthetic motion does not reach under Xvfb.
  const bool on_sdl2 = SDL_Linked_Version()->patch >= 50;
  if (shot && !on_sdl2) expect_mouse(x, dir, p);
  stop_process(game);
  stop_process(x.pid);
  ASSERT_GT(game, 0) << "the game did not show its frames";
  ASSERT_NE(shot, nullptr);
  ASSERT_EQ(shot->w, 1920);
  SDL_Surface* frame = SDL_LoadBMP((dir + "/frames/frame00030.bmp").c_str());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->w, 320);
  expect_picture(shot, frame, p, true);
  SDL_FreeSurface(frame);
  SDL_FreeSurface(shot);
}
INSTANTIATE_TEST_SUITE_P(Aspect, FullScreen, testing::Bool());

class SplashDepth : public testing::TestWithParam<int> {};

// The splash is a picture, not one flat colour, on 8-, 16- and 24-bit
// displays (a 24-bit display has 32-bit pixels).
TEST_P(SplashDepth, SplashIsNotUniform) {
  if (!have_x_tools()) GTEST_SKIP() << "Xvfb, ImageMagick's import or xdotool is not installed";
  // libsdl1.2-compat (SDL 1.2.50 and later) runs on SDL2, which has no
  // 8-bit X visuals at all.
  if (GetParam() == 8 && SDL_Linked_Version()->patch >= 50) GTEST_SKIP() << "SDL2 does not open 8-bit X displays";
  std::string dir = temp_dir("splash_depth");
  write_game(dir);
  Xvfb x = start_xvfb(640, 480, GetParam());
  ASSERT_TRUE(x.up) << "Xvfb did not start";
  pid_t game = start_game(x, dir, "game.prg", {"ZOT_SPLASH=20000"}, dir + "/videoout.txt");
  int colours = 0;
  // The splash is up once the trace has its mode line; it stays 20 s.
  bool seen = game > 0 && wait_until([&] {
    if (waitpid(game, nullptr, WNOHANG) == game) return game = 0, true;  // it could not show anything
    SDL_Surface* shot = capture_root(x, dir + "/splash.bmp");
    if (!shot) return false;
    std::vector<uint32_t> distinct;
    for (int y = 140; y < 340; y += 3)
      for (int xx = 160; xx < 480; xx += 3) {
        uint32_t c = pixel_at(shot, xx, y);
        if (distinct.size() < 64 && std::find(distinct.begin(), distinct.end(), c) == distinct.end())
          distinct.push_back(c);
      }
    SDL_FreeSurface(shot);
    colours = int(distinct.size());
    return colours > 8;
  });
  stop_process(game);
  stop_process(x.pid);
  ASSERT_NE(game, -1) << "the game did not start";
  ASSERT_NE(game, 0) << "the game ended during its splash";
  EXPECT_TRUE(seen) << "colours on the splash: " << colours;
}
INSTANTIATE_TEST_SUITE_P(Depths, SplashDepth, testing::Values(8, 16, 24));

}  // namespace
