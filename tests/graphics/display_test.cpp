// display_test.cpp - the dump through the view on SDL's dummy driver: the
// aspect-corrected window, frame dumps at the screen's own size, the PNG
// screenshot as shown, the splash's own colours and the settings rows.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/memory_image.h"
#include "core/settings.h"
#include "graphics/frame_dump.h"
#include "graphics/palette.h"
#include "graphics/screen.h"
#include "graphics/screenshot.h"
#include "graphics/splash.h"
#include "graphics/video.h"
#include "graphics/view.h"
#include "graphics/window_icon.h"
#include "tests/support/harness.h"
#include "tools/zgfx/png_io.h"

namespace fs = std::filesystem;

namespace {

// Checks what reaches the SDL surface, the BMP dumps and the PNG files against a known picture.
// Most tests on the fixture start from a synthetic palette in dac and a pattern in copia, call
// show to push both through svmode, set_dac and volcado, then recompute the expected pixel at each
// position and count mismatches, so a failure reports one number instead of thousands of lines.
// The video state and settings are globals shared between tests, which is why they are put back
// afterwards. Relative file names work because SetUp moves into a temporary directory.
class Display : public testing::Test {
 protected:
  void SetUp() override {
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    old_cwd = here;
    dir = temp_dir("display");
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ASSERT_TRUE(load_in_process("process main()\nloop:\n  FRAME\n  JUMP loop\n"));
    video_reset();
    // Values stay within 0..63, so the comparisons with dac * 4 reach at most 252 and fit a byte.
    // Entry 1, for example, is 22, 29, 36 and is expected on screen as 88, 116, 144.
    for (int i = 0; i < 768; i++) dac[i] = uint8_t((i * 7 + i / 3) % 64);
    // The cast wraps modulo 256, so x = 60, y = 0 gives 300 - 256 = 44. Neighbours differ by 5
    // across and 11 down, so a picture shifted by one pixel shows up as mismatches.
    for (int y = 0; y < vga_al; y++)
      for (int x = 0; x < vga_an; x++) copia[y * vga_an + x] = uint8_t(x * 5 + y * 11);
  }
  void TearDown() override {
    video_reset();
    video_scale = 1;
    video_aspect = video_smooth = false;
    setting_screenshot_dir.clear();
    ASSERT_EQ(chdir(old_cwd.c_str()), 0);
  }
  // The three settings have to be in place before svmode, which builds the mode from them. svmode
  // can also start the splash, so splashtime is zeroed before volcado draws the game's picture.
  void show(int scale, bool aspect, bool smooth = false) {
    video_scale = scale;
    video_aspect = aspect;
    video_smooth = smooth;
    svmode();
    splashtime = 0;
    set_dac();
    volcado(copia);
  }
  std::string old_cwd, dir;
};

TEST_F(Display, AspectWindowRepeatsRowsFiveInSix) {
  show(3, true);
  ASSERT_NE(vga, nullptr);
  ASSERT_EQ(vga->w, 960);
  ASSERT_EQ(vga->h, 720);
  ASSERT_EQ(vga->format->BitsPerPixel, 8);
  const auto* px = static_cast<const uint8_t*>(vga->pixels);
  int wrong = 0;
  // At scale 3 with aspect, 18 window rows show 5 screen rows, repeated 4, 4, 3, 4 and 3 times.
  // Window row 4 gives 20 / 18 = 1, and the last, 719, gives 3595 / 18 = 199.
  for (int y = 0; y < 720; y++)
    for (int x = 0; x < 960; x++) wrong += px[y * vga->pitch + x] != copia[(y * 5 / 18) * 320 + x / 3];
  EXPECT_EQ(wrong, 0);
}

TEST_F(Display, FrameDumpKeepsTheScreensSize) {
  for (bool smooth : {false, true}) {
    // The bool prints as 0 or 1, so each pass dumps into its own directory and cannot read the
    // other's frame.
    setting_frame_dump = "frames" + std::to_string(smooth);
    frame_dump_init();
    setting_frame_dump.clear();
    show(3, true, smooth);
    // Smoothing makes the window 32-bit, with no palette indices to copy back, yet the dump is
    // still expected as 320 x 200 with the game's exact colours.
    ASSERT_EQ(vga->format->BitsPerPixel, smooth ? 32 : 8);
    frame_dump(1);
    SDL_Surface* f = SDL_LoadBMP(("frames" + std::to_string(smooth) + "/frame00001.bmp").c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->w, 320);
    EXPECT_EQ(f->h, 200);
    int wrong = 0;
    for (int y = 0; y < 200; y++)
      for (int x = 0; x < 320; x++) {
        const SDL_Color c = f->format->palette->colors[static_cast<uint8_t*>(f->pixels)[y * f->pitch + x]];
        const int i = copia[y * 320 + x];
        wrong += c.r != dac[3 * i] * 4 || c.g != dac[3 * i + 1] * 4 || c.b != dac[3 * i + 2] * 4;
      }
    EXPECT_EQ(wrong, 0) << "smooth " << smooth;
    SDL_FreeSurface(f);
    frame_dump_dir[0] = '\0';
  }
}

// A file that cannot be opened yields an empty vector, which then reaches the decoder as empty
// input.
std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The PNG holds the picture as shown: scaled, rows repeated, the game's colours.
TEST_F(Display, ScreenshotIsThePictureAsShown) {
  fs::create_directory("shots");
  setting_screenshot_dir = "shots";
  show(2, true);
  const std::string path = save_screenshot_png(copia);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(fs::path(path).parent_path().filename(), "shots");
  EXPECT_EQ(fs::path(path).extension(), ".png");
  zgfx::Image img;
  // decode_png reports through its string: empty means success, and other text is shown by the
  // failed assertion.
  ASSERT_EQ(zgfx::decode_png(read_file(path), img), "");
  ASSERT_EQ(img.width, 640);
  ASSERT_EQ(img.height, 480);
  int wrong = 0;
  // At scale 2, 12 picture rows cover 5 screen rows: row 479 gives 2395 / 12 = 199.
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++) {
      const int i = copia[(y * 5 / 12) * 320 + x / 2];
      const uint8_t* p = &img.rgba[size_t(y * 640 + x) * 4];
      wrong += p[0] != dac[3 * i] * 4 || p[1] != dac[3 * i + 1] * 4 || p[2] != dac[3 * i + 2] * 4 || p[3] != 255;
    }
  EXPECT_EQ(wrong, 0);
  // A second one in the same second gets a name of its own.
  const std::string again = save_screenshot_png(copia);
  EXPECT_FALSE(again.empty());
  EXPECT_NE(again, path);
}

TEST_F(Display, ScreenshotRefusesALinkAndAMissingDirectory) {
  setting_screenshot_dir = "no_such_dir";
  show(1, false);
  EXPECT_EQ(save_screenshot_png(copia), "");
  EXPECT_FALSE(write_png_rgb("/nonexistent/x.png", nullptr, 1, 1));
  // The link dangles on purpose: a writer that followed it would create elsewhere.png, which the
  // last check looks for.
  ASSERT_EQ(symlink("elsewhere.png", "taken.png"), 0);
  const uint32_t px[1] = {0};
  EXPECT_FALSE(write_png_rgb("taken.png", px, 1, 1));
  EXPECT_FALSE(fs::exists("elsewhere.png"));
}

// The splash is shown with colours of its own, whatever the game's palette.
TEST_F(Display, SplashShowsItsPicture) {
  video_scale = 1;
  // A nonzero duration makes svmode leave splashtime running. show is not used here because it
  // would end the splash and load the game's palette.
  setting_splash_ms = 5000;
  svmode();
  ASSERT_GT(splashtime, 0u);
  const auto* px = static_cast<const uint8_t*>(vga->pixels);
  std::vector<bool> seen(256);
  int colours = 0;
  // Counts distinct palette indices, not RGB values; the colours behind them are compared
  // separately below.
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 320; x++)
      if (!seen[px[y * vga->pitch + x]]) seen[px[y * vga->pitch + x]] = true, colours++;
  EXPECT_GT(colours, 8);
  SDL_Color want[256];
  splash_palette(want);
  const SDL_Color* pal = vga->format->palette->colors;
  for (int i = 0; i < 256; i++) ASSERT_TRUE(pal[i].r == want[i].r && pal[i].g == want[i].g && pal[i].b == want[i].b);
  splashtime = 0;
}

TEST(WindowIcon, TheShipOnItsBackground) {
  EXPECT_EQ(window_icon_pixel(0, 0), 0u);                // a rounded corner
  EXPECT_EQ(window_icon_pixel(2, 2), 0xff1b1f3bu);       // the night
  EXPECT_EQ(window_icon_pixel(14, 4), 0xfff2c14eu);      // the nose
  EXPECT_EQ(window_icon_pixel(15, 7), 0xffffffffu);      // the cockpit
  // Columns just outside either edge read as 0, the same value as the cut corner, instead of
  // wrapping into a neighbouring row.
  EXPECT_EQ(window_icon_pixel(-1, 3), 0u);
  EXPECT_EQ(window_icon_pixel(32, 3), 0u);
}

TEST(DisplaySettings, OptionsVariablesAndFileKeys) {
  const std::string cfg = temp_dir("display_cfg");
  fs::create_directories(cfg + "/zot32run");
  {
    std::ofstream f(cfg + "/zot32run/settings");
    f << "filter = smooth\nscreenshot-dir = /tmp/shots\ngamepad-buttons = return,escape\n";
  }
  setenv("XDG_CONFIG_HOME", cfg.c_str(), 1);
  setenv("ZOT_GAMEPAD", "1", 1);
  // Each source supplies different settings: options give aspect, full screen and scale, the
  // variable gives the gamepad, and the file gives the filter, directory and buttons. The result 5
  // is the index of game.prg in args.
  const char* args[] = {"zot32run", "--aspect", "--fullscreen", "--scale", "auto", "game.prg"};
  int game = read_settings(6, const_cast<char**>(args));
  unsetenv("ZOT_GAMEPAD");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(game, 5);
  EXPECT_TRUE(setting_aspect);
  EXPECT_TRUE(setting_fullscreen);
  EXPECT_TRUE(setting_smooth);
  EXPECT_TRUE(setting_gamepad);
  EXPECT_EQ(setting_scale, VIDEO_SCALE_AUTO);
  EXPECT_EQ(setting_screenshot_dir, "/tmp/shots");
  EXPECT_EQ(setting_gamepad_buttons, "return,escape");
  // This test has no fixture to clean up after it, so the globals are reset by hand for the tests
  // that follow.
  setting_aspect = setting_fullscreen = setting_smooth = setting_gamepad = false;
  setting_scale = 1;
  setting_screenshot_dir.clear();
  setting_gamepad_buttons = "lctrl,space";
}

}  // namespace
