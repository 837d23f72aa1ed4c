// recorder.cpp - the capture step of the dump and the frame recorder.
//
// Depends on: SDL 1.2 (SDL_RWFromFP, SDL_SaveBMP_RW), vga (video.h),
// create_own (files/create.h: a link planted at a frame's name is left alone),
// snapshot (pcx.h), kbdFLAGS, alt_x and tecla (input/keyboard.h),
// script_in_wait (input/script.h), the shift_flags and fps cells.
//
// Every key test reads the state as the last event pump left it. A
// screenshot is taken once per press: the game waits inside the dump until
// P is let go.
#include "graphics/recorder.h"

#include <SDL.h>

#include <cstdio>

#include "core/memory_image.h"
#include "files/create.h"
#include "graphics/pcx.h"
#include "graphics/screenshot.h"
#include "graphics/video.h"
#include "input/keyboard.h"
#include "input/script.h"

int recording = 0;
int framecount = 0;

void recorder_reset() { recording = framecount = 0; }

int record_interval(int fps) {
  int interval = fps / RECORD_PER_SECOND;
  return interval > 0 ? interval : 1;
}

// The surface still holds the frame shown before this dump.
static void save_frame(int number) {
  if (!vga) return;
  char name[255];
  std::snprintf(name, sizeof name, RECORD_PATTERN, number);
  FILE* f = create_own(name, false);
  if (!f) return;
#ifdef __EMSCRIPTEN__
  // The browser's SDL has no stream over a FILE: the checked name is
  // written again by name (its file system holds no one else's links).
  std::fclose(f);
  SDL_SaveBMP(vga, name);
#else
  SDL_RWops* out = SDL_RWFromFP(f, SDL_TRUE);
  if (out)
    SDL_SaveBMP_RW(vga, out, 1);
  else
    std::fclose(f);
#endif
}

void recorder_step() {
  framecount++;
  if (framecount % record_interval(mem[glob::fps]) == 0 && framecount >= RECORD_FIRST &&
      framecount <= RECORD_LAST)
    save_frame(framecount);
  if (framecount >= RECORD_END) alt_x = 1;
}

static bool ctrl_alt_held() { return (mem[glob::shift_flags] & (SF_CTRL | SF_ALT)) == (SF_CTRL | SF_ALT); }

// Closing the window ends the wait too: it would never send the release.
static void wait_for_release(int key) {
  script_in_wait(true);
  while (kbdFLAGS[key] && !alt_x) tecla();
  script_in_wait(false);
}

void capture_step(const uint8_t* buffer) {
  if (ctrl_alt_held()) {
    if (kbdFLAGS[KEY_0])
      recording = kbdFLAGS[KEY_9] ? 0 : 1;
    else if (kbdFLAGS[KEY_9])
      recording = 0;
  }
  if (recording) recorder_step();
  if (ctrl_alt_held() && kbdFLAGS[KEY_P]) {
    snapshot(buffer);
    wait_for_release(KEY_P);
  }
  if (ctrl_alt_held() && kbdFLAGS[KEY_S]) {
    save_screenshot_png(buffer);
    wait_for_release(KEY_S);
  }
}
