// video.cpp - the SDL video mode, palette upload, the per-frame dump, the
// full-screen toggle and the trace log "videoout.txt".
//
// Depends on: SDL 1.2, screen buffers and span table, the active palette
// `dac`, the key states and event pump, the splash, frame dumps, settings,
// the clock (core/clock.h) and the shut-down steps.
//
// The mode is 8 bits per pixel; SDL converts at each update on a display of
// another depth. With --scale the window is a whole multiple of the screen,
// with --aspect a 320 x 200 or 640 x 400 screen is shown 1.2 times taller,
// and full screen takes the desktop's size with the picture centred on
// black (graphics/view.h); the game never sees any of it. A surface with
// black borders or blended rows cannot be 8-bit (the game owns all 256
// colours), so those are 32-bit surfaces filled through a table of the
// palette. A surface that cannot be had at all ends the run: nothing after
// a failed windowed mode set can show anything.
#include "graphics/video.h"

#include <SDL.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "core/console.h"
#include "core/errors.h"
#include "core/memory_image.h"
#include "core/clock.h"
#include "core/settings.h"
#include "files/create.h"
#include "graphics/frame_dump.h"
#include "graphics/palette.h"
#include "graphics/recorder.h"
#include "graphics/screen.h"
#include "graphics/screenshot.h"
#include "graphics/splash.h"
#include "graphics/view.h"
#include "graphics/window_icon.h"
#include "input/keyboard.h"
#include "input/script.h"

SDL_Surface* vga = nullptr;
int video_scale = 1;
bool video_aspect = false, video_smooth = false;
SDL_Color shown_colours[256];
uint32_t shown_rgb[256];
const uint8_t* shown_frame = nullptr;
void (*post_dump_hook)(SDL_Surface* surface) = nullptr;
uint8_t fsmode = 0;
float mouse_fx = 0, mouse_fy = 0;
FILE* vout = nullptr;
const char vtrace_stop_line[] = "(trace stops here: line limit reached)\n";

// The trace counts its lines so that a long run stops writing it.
static int vtrace_lines = 0;
// The splash goes up on the first mode set only, even if the surface was
// lost and is set up again later.
static bool mode_set_before = false;
// The desktop's size as SDL told it before the first mode set (0 when the
// driver does not say), and the pixel value of each colour on a 32-bit
// surface.
static int desktop_w = 0, desktop_h = 0;
static uint32_t surface_pixel[256];

// No window at all: the run cannot go on.
static constexpr char no_video_mode[] = "Error: No se pudo iniciar el modo de v\xa1" "deo %dx%d.";

static constexpr int ALT_HELD = 8;  // shift_flags bit

// ---- trace ------------------------------------------------------------------

void vtrace(const char* fmt, ...) {
  if (!vout || vtrace_lines > VTRACE_CAP) return;
  if (vtrace_lines == VTRACE_CAP) {
    std::fputs(vtrace_stop_line, vout);
  } else {
    va_list args;
    va_start(args, fmt);
    std::vfprintf(vout, fmt, args);
    va_end(args);
  }
  vtrace_lines++;
  std::fflush(vout);
}

// ---- start and reset ---------------------------------------------------------

int parse_video_scale(const char* text) {
  if (!text || !*text) return 1;
  if (std::strcmp(text, "auto") == 0) return VIDEO_SCALE_AUTO;
  char* end = nullptr;
  long n = std::strtol(text, &end, 10);
  if (*end != '\0' || n < 1 || n > MAX_VIDEO_SCALE) return -1;
  return int(n);
}

void video_init() {
  set_shutdown_step(SD_VIDEO, rvmode);
  frame_dump_init();
  video_scale = setting_scale;
  video_aspect = setting_aspect;
  video_smooth = setting_smooth;
  fsmode = setting_fullscreen ? 1 : 0;
}

void video_reset() {
  if (vout) std::fclose(vout);
  vout = nullptr;
  vtrace_lines = 0;
  vga = nullptr;
  fsmode = 0;
  shown_frame = nullptr;
  mode_set_before = false;
  splashtime = oldticks = 0;
  init_volcado();
}

// ---- mode set ----------------------------------------------------------------

[[noreturn]] static void no_surface() {
  std::printf(no_video_mode, vga_an, vga_al);
  error_line("no video mode of %d x %d: %s", vga_an, vga_al, SDL_GetError());
  run_shutdown_steps();
  zot_exit(EXIT_FAILED);
}

// Room a window may take: the desktop less its panels and the title bar.
static constexpr int WINDOW_FRAME_ROOM = 80;

static bool aspect_on() { return video_aspect && aspect_applies(vga_an, vga_al); }

static int window_scale() {
  if (video_scale >= 1) return video_scale;
  return fit_scale(vga_an, vga_al, aspect_on(), desktop_w, desktop_h - WINDOW_FRAME_ROOM, MAX_VIDEO_SCALE);
}

// Sets a mode and, when it came up, the view on it.
static SDL_Surface* set_mode(int w, int h, int scale, uint32_t flags) {
  const bool smooth = video_smooth && aspect_on();
  const int pic_w = vga_an * scale, pic_h = picture_height(vga_an, vga_al, scale, video_aspect);
  const int bpp = smooth || w != pic_w || h != pic_h ? 32 : 8;
  SDL_Surface* s = SDL_SetVideoMode(w, h, bpp, flags);
  if (s) {
    view_set(vga_an, vga_al, scale, video_aspect, smooth, s->w, s->h);
    // A 32-bit surface needs the pixel values of the colours it shows.
    if (s->format->BitsPerPixel == 32)
      for (int i = 0; i < 256; i++)
        surface_pixel[i] = SDL_MapRGB(s->format, shown_colours[i].r, shown_colours[i].g, shown_colours[i].b);
  }
  return s;
}

static SDL_Surface* window_mode() {
  const int n = window_scale();
  return set_mode(vga_an * n, picture_height(vga_an, vga_al, n, video_aspect), n, 0);
}

// Full screen fills the desktop with the largest whole scale that fits;
// a driver that does not tell the desktop's size gets the window's.
static SDL_Surface* full_mode(uint32_t flags) {
  if (desktop_w <= 0 || desktop_h <= 0) {
    const int n = window_scale();
    return set_mode(vga_an * n, picture_height(vga_an, vga_al, n, video_aspect), n, flags);
  }
  const int n = fit_scale(vga_an, vga_al, aspect_on(), desktop_w, desktop_h, MAX_VIDEO_SCALE * 2);
  return set_mode(desktop_w, desktop_h, n, flags);
}

void svmode() {
  if (!vout) vout = create_own("videoout.txt", true);
  if (!mode_set_before) {
    mode_set_before = true;
    splashtime = uint32_t(setting_splash_ms);
    oldticks = ticks_source();
    // SDL tells the desktop's size only until a mode has been set.
    const SDL_VideoInfo* info = SDL_GetVideoSurface() ? nullptr : SDL_GetVideoInfo();
    if (info) {
      desktop_w = info->current_w;
      desktop_h = info->current_h;
    }
    set_window_icon();
  }
  vtrace("setting new video mode %d %d %x\n", vga_an, vga_al, unsigned(uintptr_t(vga)));
  vtrace("AT LINE: %d\n", 322);
  vtrace("AT LINE: %d\n", 350);
  vtrace("Setting new video mode\n");
  SDL_ShowCursor(0);
  if (fsmode == 1) vga = full_mode(SDL_FULLSCREEN);
  if (!vga || fsmode == 0) {
    vtrace("Failed, trying alternative\n");
    vga = window_mode();
  }
  if (!vga) no_surface();
  vtrace("Set mode: %d,%d\n", vga->w, vga->h);
  SDL_WM_SetCaption("ZOT2015", "");
  vtrace("Screen shit\n");
  mouse_fx = float(vga_an) * 0.5f;
  mouse_fy = float(vga_al) * 0.5f;
  if (splashtime > 0) madewith();
}

// ---- palette -----------------------------------------------------------------

void show_colours(const SDL_Color* colours) {
  for (int i = 0; i < 256; i++) {
    shown_colours[i] = colours[i];
    shown_rgb[i] = uint32_t(colours[i].r) << 16 | uint32_t(colours[i].g) << 8 | colours[i].b;
    if (vga && vga->format->BitsPerPixel == 32)
      surface_pixel[i] = SDL_MapRGB(vga->format, colours[i].r, colours[i].g, colours[i].b);
  }
  if (!vga || !vga->format->palette) return;
  if (SDL_SetPalette(vga, SDL_LOGPAL | SDL_PHYSPAL, shown_colours, 0, 256) == 0) vtrace("Failed to set palette :(\n");
}

void set_dac() {
  if (splashtime > 0 || !vga) return;
  SDL_Color colours[256];
  for (int i = 0; i < 256; i++) {
    colours[i].r = uint8_t(dac[3 * i] * 4);
    colours[i].g = uint8_t(dac[3 * i + 1] * 4);
    colours[i].b = uint8_t(dac[3 * i + 2] * 4);
    colours[i].unused = 0;
  }
  show_colours(colours);
  if (vout) std::fflush(vout);
}

// ---- full screen ---------------------------------------------------------------

// A new surface starts with SDL's own palette, so every successful switch
// uploads the game's again.
int SDL_ToggleFS(SDL_Surface* surface) {
  if (!surface) return 0;
  if (surface->flags & SDL_FULLSCREEN) {
    vga = window_mode();
    if (!vga) return 0;
    vga = window_mode();
    if (!vga) return 0;
    fsmode = 0;
    set_dac();
    return 1;
  }
  // The old surface is gone once SDL sets the new mode.
  vga = full_mode(SDL_FULLSCREEN | SDL_DOUBLEBUF | SDL_HWSURFACE);
  if (!vga) {
    vga = window_mode();
    set_dac();
    fsmode = 0;
    return 0;
  }
  fsmode = 1;
  set_dac();
  return 1;
}

void rvmode() {
  if (vga && (vga->flags & SDL_FULLSCREEN)) SDL_ToggleFS(vga);
}

// ---- the dump ------------------------------------------------------------------

// ALT+ENTER switches once per press: the game waits here until ENTER is
// let go (or the window is closed, which would never send the release).
static void fullscreen_key() {
  if (!(mem[glob::shift_flags] & ALT_HELD) || !kbdFLAGS[KEY_ENTER]) return;
  SDL_ToggleFS(vga);
  script_in_wait(true);
  while (kbdFLAGS[KEY_ENTER] && !alt_x) tecla();
  script_in_wait(false);
}

void volcado(const uint8_t* buffer) {
  // The screenshot and frame-recording keys are handled here first.
  capture_step(buffer);
  fullscreen_key();
  volcadosdl(buffer);
  init_volcado();
}

static bool must_lock(const SDL_Surface* s) {
#ifdef __EMSCRIPTEN__
  return s != nullptr;  // the browser's canvas takes the picture at the unlock
#else
  return s->offset != 0 || (s->flags & (SDL_HWSURFACE | SDL_ASYNCBLIT | SDL_RLEACCEL)) != 0;
#endif
}

// The surface normally has the size the view was set for; should SDL have
// given another one, only the part both share is copied.
static void copy_rows(const uint8_t* buffer) {
  if (!vga->pixels) return;
  if (vga->format->BitsPerPixel == 32) {
    view_copy32(buffer, static_cast<uint32_t*>(vga->pixels), vga->pitch / 4, surface_pixel,
                SDL_MapRGB(vga->format, 0, 0, 0));
    return;
  }
  if (vga->format->BitsPerPixel != 8) return;
  auto* dst = static_cast<uint8_t*>(vga->pixels);
  const int pitch = vga->pitch;
  if (view.scale == 1 && !view.aspect && pitch == vga_an && vga->w == vga_an && vga->h >= vga_al) {
    std::memcpy(dst, buffer, size_t(vga_an) * size_t(vga_al));
    return;
  }
  view_copy8(buffer, dst, pitch);
}

void show_on_surface(const uint8_t* buffer) {
  bool locked = must_lock(vga) && SDL_LockSurface(vga) == 0;
  if (!must_lock(vga) || locked) copy_rows(buffer);
  vtrace("an: %d al: %d pitch: %d pitch: %d\n", vga_an, vga_al, vga->pitch, vga->pitch);
  if (locked) SDL_UnlockSurface(vga);
}

void volcadosdl(const uint8_t* buffer) {
  vtrace("update screen\n");
  if (!vga) {
    vtrace("setting up screen for first time %d %d\n", vga_an, vga_al);
    svmode();
    set_dac();
  }
  shown_frame = buffer;
  show_on_surface(buffer);
  // What is drawn over the picture from here on (an overlay) is in no
  // screenshot and no frame dump.
  if (post_dump_hook) post_dump_hook(vga);
  vtrace("flippin' screen\n");
  SDL_Flip(vga);
  if (vout) std::fflush(vout);
}
