// xwindow.h - games in a real X window: an Xvfb server of a given size and
// depth, the game started on it with retries, captures of the root window
// with ImageMagick's import, pointer motion with xdotool.
#pragma once

#include <SDL.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

bool have_x_tool(const char* tool);

// Starts `args` in `dir` with `env` added, its output thrown away.
pid_t spawn_quiet(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& dir);

struct Xvfb {
  std::string display;  // ":N"
  pid_t pid = -1;
  bool up = false;
};
// Starts Xvfb with one screen of w x h x depth; `up` says whether its socket appeared.
Xvfb start_xvfb(int w, int h, int depth);
void stop_process(pid_t pid);

// Starts zot32run on `game` in `dir` with the display's variables and `env`,
// and waits until `ready` (a path) exists; tries again when the game ended
// before (the server may not take connections yet). -1 when it never came.
pid_t start_game(const Xvfb& x, const std::string& dir, const std::string& game, const std::vector<std::string>& env,
                 const std::string& ready);

// The root window as a 32-bit 0x00RRGGBB surface (null on failure).
SDL_Surface* capture_root(const Xvfb& x, const std::string& path);
inline uint32_t pixel_at(const SDL_Surface* s, int x, int y) {
  return static_cast<const uint32_t*>(s->pixels)[y * (s->pitch / 4) + x] & 0xFFFFFF;
}
// Moves the pointer to (x, y) of the root window.
bool move_pointer(const Xvfb& x, int px, int py);

// Waits for something an outside process makes, up to about 30 s.
bool wait_until(const std::function<bool()>& ready);
