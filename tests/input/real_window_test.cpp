// real_window_test.cpp - a game in a real X window (Xvfb, SDL's x11
// driver), scaled by 3: the window's picture, captured with ImageMagick's
// import, is the frame dump enlarged three times.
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
#include <string>
#include <thread>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/xwindow.h"

namespace fs = std::filesystem;

namespace {

void stop(pid_t pid) {
  if (pid <= 0) return;
  if (waitpid(pid, nullptr, WNOHANG) == pid) return;  // it has ended already
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// Waits for something an outside process makes, up to a limit: the test
// cannot go on before the X server or the game is there.
template <class F>
bool wait_for(F ready) {
  for (int i = 0; i < 1200; i++) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

TEST(RealWindow, ScaledWindowIsTheFrameEnlarged) {
  if (!have("Xvfb") || !have("import")) GTEST_SKIP() << "Xvfb or ImageMagick's import is not installed";
  std::string dir = temp_dir("window");
  {
    // A palette of greys and colours, so every colour of the picture shows.
    std::string pal = std::string("pal\x1a\x0d\x0a\x00\x00", 8);
    for (int i = 0; i < 768; i++) pal.push_back(char((i * 11 + i / 3) % 64));
    pal.append(576, '\0');
    FILE* f = std::fopen((dir + "/grey.pal").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(pal.data(), 1, pal.size(), f);
    std::fclose(f);
  }
  write_program(R"(
text hola "zot32run x3"
text palname "grey.pal"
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
  FRAME
  JUMP loop
)",
                dir + "/game.prg");
  char display_name[16];
  std::snprintf(display_name, sizeof display_name, ":%d", 90 + int(getpid() % 100));
  const std::string display = display_name;
  const std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
  pid_t x = spawn_quiet({"Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {}, "");
  ASSERT_TRUE(wait_for([&] { return fs::exists(socket); })) << "Xvfb did not start";
  const std::vector<std::string> env = {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                                        "ZOT_SCALE=3",         "ZOT_SPLASH=0",        "ZOT_UNPACED=1",
                                        "ZOT_FRAME_DUMP=frames"};
  // The server's socket can appear before it takes connections: a game that
  // could not open its window has ended, and is started again.
  pid_t game = -1;
  bool shown = false;
  for (int attempt = 0; attempt < 5 && !shown; attempt++) {
    game = spawn_quiet({ZOT32RUN_PATH, "game.prg"}, env, dir);
    shown = wait_for([&] {
      return fs::exists(dir + "/frames/frame00040.bmp") || kill(game, 0) != 0 ||
             waitpid(game, nullptr, WNOHANG) == game;
    }) && fs::exists(dir + "/frames/frame00040.bmp");
    if (!shown) {
      stop(game);  // a game that never showed frame 40 is ended before the next try
      game = -1;
    }
  }
  // Frame 30: the palette has faded in and the picture no longer changes.
  std::string capture = dir + "/window.bmp";
  int captured = shown ? std::system(("DISPLAY=" + display + " import -window root BMP3:" + capture).c_str()) : -1;
  stop(game);
  stop(x);
  ASSERT_TRUE(shown) << "the game did not show its frames";
  ASSERT_EQ(captured, 0);

  SDL_Surface* frame = SDL_LoadBMP((dir + "/frames/frame00030.bmp").c_str());
  SDL_Surface* shot = SDL_LoadBMP(capture.c_str());
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(shot, nullptr);
  ASSERT_EQ(frame->w, 320);
  SDL_Surface* rgb = SDL_CreateRGBSurface(SDL_SWSURFACE, shot->w, shot->h, 32, 0xFF0000, 0xFF00, 0xFF, 0);
  SDL_BlitSurface(shot, nullptr, rgb, nullptr);
  // The window is centred on the screen, without decorations.
  int left = (rgb->w - 960) / 2, top = (rgb->h - 600) / 2;
  int wrong = 0, ink = 0;
  for (int y = 0; y < 600; y++)
    for (int x = 0; x < 960; x++) {
      uint8_t index = static_cast<uint8_t*>(frame->pixels)[(y / 3) * frame->pitch + x / 3];
      SDL_Color c = frame->format->palette->colors[index];
      uint32_t want = uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
      uint32_t got = static_cast<uint32_t*>(rgb->pixels)[(top + y) * (rgb->pitch / 4) + left + x] & 0xFFFFFF;
      wrong += got != want;
      ink += index != 0;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(ink, 0);
  SDL_FreeSurface(rgb);
  SDL_FreeSurface(shot);
  SDL_FreeSurface(frame);
}

}  // namespace
