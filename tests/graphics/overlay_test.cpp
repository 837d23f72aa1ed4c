// overlay_test.cpp - the overlay in a real X window (Xvfb, SDL's x11
// driver): after CTRL+ALT+O the window's picture, captured with
// ImageMagick's import, shows the overlay's figures in its top left corner,
// while the frame dumps stay the game's own picture. The game runs paced:
// the overlay is shown from the end of a frame to the next frame's picture.
#include <SDL.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/xwindow.h"

namespace fs = std::filesystem;

namespace {

void stop(pid_t pid) {
  if (pid <= 0) return;
  if (waitpid(pid, nullptr, WNOHANG) == pid) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// Waits for what an outside process makes (the X server, the game's
// frames), up to a limit.
template <class F>
bool wait_for(F ready) {
  for (int i = 0; i < 1200; i++) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

TEST(Overlay, InTheWindowNotInTheDumps) {
  if (!have("Xvfb") || !have("import")) GTEST_SKIP() << "Xvfb or ImageMagick's import is not installed";
  std::string dir = temp_dir("overlay");
  {
    std::string pal = std::string("pal\x1a\x0d\x0a\x00\x00", 8);
    for (int i = 0; i < 768; i++) pal.push_back(char(i < 3 ? 0 : (i * 7) % 64));
    pal.append(576, '\0');
    std::ofstream(dir + "/p.pal", std::ios::binary) << pal;
  }
  write_program(R"(
text palname "p.pal"
process main()
  PUSH palname
  BUILTIN load_pal
  POP
  PUSH 100
  PUSH 0
  BUILTIN set_fps
  POP
loop:
  FRAME
  JUMP loop
)",
                dir + "/game.prg");
  // CTRL, ALT and O held from frame 2 on (SDL 1.2 key symbols).
  std::ofstream(dir + "/keys.txt") << "2 keydown 306\n2 keydown 308\n2 keydown 111\n";
  char display_name[16];
  std::snprintf(display_name, sizeof display_name, ":%d", 190 + int(getpid() % 100));
  const std::string display = display_name;
  const std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
  pid_t x = spawn_quiet({"Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {}, "");
  ASSERT_TRUE(wait_for([&] { return fs::exists(socket); })) << "Xvfb did not start";
  const std::vector<std::string> env = {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                                        "ZOT_SPLASH=0",       "ZOT_FRAME_DUMP=frames",
                                        "ZOT_INPUT=keys.txt"};
  pid_t game = -1;
  bool shown = false;
  for (int attempt = 0; attempt < 5 && !shown; attempt++) {
    game = spawn_quiet({ZOT32RUN_PATH, "game.prg"}, env, dir);
    shown = wait_for([&] {
      return fs::exists(dir + "/frames/frame00040.bmp") || kill(game, 0) != 0 ||
             waitpid(game, nullptr, WNOHANG) == game;
    }) && fs::exists(dir + "/frames/frame00040.bmp");
    if (!shown) {
      stop(game);
      game = -1;
    }
  }
  // The overlay stands on the window from a frame's end until the next
  // frame's picture, so a capture may fall between the two: the window is
  // captured again (up to 20 times) until one shows it. No capture may show
  // anything outside the corner.
  std::string capture = dir + "/window.bmp";
  int corner = 0, elsewhere = 0, captures = 0;
  for (; shown && captures < 20 && corner <= 40; captures++) {
    if (std::system(("DISPLAY=" + display + " import -window root BMP3:" + capture).c_str()) != 0) break;
    SDL_Surface* shot = SDL_LoadBMP(capture.c_str());
    if (!shot) break;
    SDL_Surface* rgb = SDL_CreateRGBSurface(SDL_SWSURFACE, shot->w, shot->h, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_BlitSurface(shot, nullptr, rgb, nullptr);
    int left = (rgb->w - 320) / 2, top = (rgb->h - 200) / 2;
    corner = 0;
    for (int y = 0; y < 200; y++)
      for (int xx = 0; xx < 320; xx++) {
        uint32_t got = static_cast<uint32_t*>(rgb->pixels)[(top + y) * (rgb->pitch / 4) + left + xx] & 0xFFFFFF;
        if (got == 0) continue;
        (y < 16 && xx < 120 ? corner : elsewhere)++;
      }
    SDL_FreeSurface(rgb);
    SDL_FreeSurface(shot);
  }
  stop(game);
  stop(x);
  ASSERT_TRUE(shown) << "the game did not show its frames";
  ASSERT_GT(captures, 0) << "the window could not be captured";

  // The dump is the game's picture: all colour 0, no figures.
  SDL_Surface* frame = SDL_LoadBMP((dir + "/frames/frame00030.bmp").c_str());
  ASSERT_NE(frame, nullptr);
  int ink = 0;
  for (int y = 0; y < frame->h; y++)
    for (int xx = 0; xx < frame->w; xx++) ink += static_cast<uint8_t*>(frame->pixels)[y * frame->pitch + xx] != 0;
  EXPECT_EQ(ink, 0);
  // The window: the figures in the corner, the rest as dumped (black).
  EXPECT_GT(corner, 40) << "in " << captures << " captures";
  EXPECT_EQ(elsewhere, 0);
  SDL_FreeSurface(frame);
}

}  // namespace
