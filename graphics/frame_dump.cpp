// frame_dump.cpp - writing each shown frame to a BMP file for automated
// runs.
//
// Depends on: SDL 1.2, the screen surface (video.h).
//
// The surface is saved rather than the frame buffer: its palette is the
// one the player saw, fades included. A failure is reported once, on
// standard error, so the run's standard output stays what the game wrote.
#include "graphics/frame_dump.h"

#include <SDL.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graphics/video.h"

char frame_dump_dir[1024];

static bool dump_failed_once = false;

void frame_dump_init() {
  frame_dump_dir[0] = '\0';
  dump_failed_once = false;
  const char* dir = std::getenv("ZOT_FRAME_DUMP");
  if (!dir || !*dir) return;
  // Room for "/frame" and five or more digits of a frame number.
  if (std::strlen(dir) + 24 > sizeof frame_dump_dir) {
    std::fprintf(stderr, "ZOT_FRAME_DUMP: directory name too long, frames are not dumped\n");
    return;
  }
  std::snprintf(frame_dump_dir, sizeof frame_dump_dir, "%s", dir);
  mkdir(frame_dump_dir, 0777);  // one level, as a convenience; it may exist
}

void frame_dump(int frame) {
  if (!frame_dump_dir[0] || !vga) return;
  char path[sizeof frame_dump_dir + 32];
  std::snprintf(path, sizeof path, "%s/frame%05d.bmp", frame_dump_dir, frame);
  if (SDL_SaveBMP(vga, path) != 0 && !dump_failed_once) {
    dump_failed_once = true;
    std::fprintf(stderr, "ZOT_FRAME_DUMP: cannot write %s: %s\n", path, SDL_GetError());
  }
}
