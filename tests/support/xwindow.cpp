// xwindow.cpp - Xvfb, the game on it, captures and pointer motion.
#include "tests/support/xwindow.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Puts a game on its own Xvfb server and works on it from outside, with forked children and shell
// commands. start_xvfb comes first, because start_game, capture_root and move_pointer all pass its
// display on as DISPLAY. Both starters poll a path through wait_until, and ended cuts that wait
// short when the child is gone: signal 0 only asks whether the pid exists, and waitpid reaps a
// child that has exited but would still count as existing. stop_process is left to the caller once
// a start has succeeded.
bool ended(pid_t pid) { return kill(pid, 0) != 0 || waitpid(pid, nullptr, WNOHANG) == pid; }

}  // namespace

pid_t spawn_quiet(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& dir) {
  pid_t pid = fork();
  if (pid == 0) {
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
    // putenv keeps the pointer itself, which is fine here because env lives on in the child until
    // exec replaces it.
    for (const std::string& kv : env) putenv(const_cast<char*>(kv.c_str()));
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when execvp failed; _exit keeps the child from running the parent's exit
    // handlers and flushing its copied buffers.
    _exit(127);
  }
  return pid;
}

bool have_x_tool(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

bool wait_until(const std::function<bool()>& ready) {
  for (int i = 0; i < 1200; i++) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

void stop_process(pid_t pid) {
  if (pid <= 0) return;
  // A child that has already exited is reaped here and needs no signal.
  if (waitpid(pid, nullptr, WNOHANG) == pid) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

Xvfb start_xvfb(int w, int h, int depth) {
  // A display number of this process's own, away from the other X tests.
  static int next = 0;
  Xvfb x;
  // Formatted in one piece: GCC 12 warns falsely about ":" + a string.
  char name[16];
  // The range is 200..1799. With pid 1234 the calls give :234, :634, :1034, :1434 and then :234
  // again.
  std::snprintf(name, sizeof name, ":%d", 200 + int(getpid() % 400) + 400 * (next++ % 4));
  x.display = name;
  const std::string socket = "/tmp/.X11-unix/X" + x.display.substr(1);
  const std::string screen = std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(depth);
  x.pid = spawn_quiet({"Xvfb", x.display, "-screen", "0", screen, "-nolisten", "tcp"}, {}, "");
  // The wait also ends when Xvfb dies, so the socket is looked for once more to tell the two
  // apart.
  x.up = wait_until([&] { return fs::exists(socket) || ended(x.pid); }) && fs::exists(socket);
  return x;
}

pid_t start_game(const Xvfb& x, const std::string& dir, const std::string& game, const std::vector<std::string>& env,
                 const std::string& ready) {
  std::vector<std::string> all = {"DISPLAY=" + x.display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"};
  all.insert(all.end(), env.begin(), env.end());
  for (int attempt = 0; attempt < 5; attempt++) {
    pid_t pid = spawn_quiet({ZOT32RUN_PATH, game}, all, dir);
    bool shown = wait_until([&] { return fs::exists(ready) || ended(pid); }) && fs::exists(ready);
    if (shown) return pid;
    stop_process(pid);
  }
  return -1;
}

SDL_Surface* capture_root(const Xvfb& x, const std::string& path) {
  if (std::system(("DISPLAY=" + x.display + " import -window root -type TrueColor BMP3:" + path).c_str()) != 0) return nullptr;
  SDL_Surface* shot = SDL_LoadBMP(path.c_str());
  if (!shot) return nullptr;
  // These masks give the 0x00RRGGBB layout that pixel_at reads, whatever format the BMP had.
  SDL_Surface* rgb = SDL_CreateRGBSurface(SDL_SWSURFACE, shot->w, shot->h, 32, 0xFF0000, 0xFF00, 0xFF, 0);
  if (rgb) SDL_BlitSurface(shot, nullptr, rgb, nullptr);
  SDL_FreeSurface(shot);
  return rgb;
}

bool move_pointer(const Xvfb& x, int px, int py) {
  return std::system(("DISPLAY=" + x.display + " xdotool mousemove " + std::to_string(px) + " " +
                      std::to_string(py))
                         .c_str()) == 0;
}
