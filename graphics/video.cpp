// video.cpp - the SDL video mode, palette upload, the per-frame dump, the
// full-screen toggle and the trace log "videoout.txt".
//
// Depends on: SDL 1.2, screen buffers and span table, the active palette
// `dac`, the key states and event pump, the splash, frame dumps, settings,
// the clock (core/clock.h) and the shut-down steps.
//
// The mode is always 8 bits per pixel; SDL converts at each update on a
// display of another depth. With ZOT_SCALE the window is a whole multiple
// of the screen and the dump enlarges every pixel; the game never sees it. A surface that cannot be had at all ends the
// run: nothing after a failed windowed mode set can show anything.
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
#include "graphics/splash.h"
#include "input/keyboard.h"
#include "input/script.h"

SDL_Surface* vga = nullptr;
int video_scale = 1;
uint8_t fsmode = 0;
float mouse_fx = 0, mouse_fy = 0;
FILE* vout = nullptr;
const char vtrace_stop_line[] = "(trace stops here: line limit reached)\n";

// The trace counts its lines so that a long run stops writing it.
static int vtrace_lines = 0;
// The splash goes up on the first mode set only, even if the surface was
// lost and is set up again later.
static bool mode_set_before = false;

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
  char* end = nullptr;
  long n = std::strtol(text, &end, 10);
  if (*end != '\0' || n < 1 || n > MAX_VIDEO_SCALE) return -1;
  return int(n);
}

void video_init() {
  set_shutdown_step(SD_VIDEO, rvmode);
  frame_dump_init();
  video_scale = setting_scale;
}

void video_reset() {
  if (vout) std::fclose(vout);
  vout = nullptr;
  vtrace_lines = 0;
  vga = nullptr;
  fsmode = 0;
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

static SDL_Surface* scaled_mode(uint32_t flags) {
  return SDL_SetVideoMode(vga_an * video_scale, vga_al * video_scale, 8, flags);
}
static SDL_Surface* window_mode() { return scaled_mode(0); }

void svmode() {
  if (!vout) vout = create_own("videoout.txt", true);
  if (!mode_set_before) {
    mode_set_before = true;
    splashtime = uint32_t(setting_splash_ms);
    oldticks = ticks_source();
  }
  vtrace("setting new video mode %d %d %x\n", vga_an, vga_al, unsigned(uintptr_t(vga)));
  vtrace("AT LINE: %d\n", 322);
  vtrace("AT LINE: %d\n", 350);
  vtrace("Setting new video mode\n");
  SDL_ShowCursor(0);
  if (fsmode == 1) vga = scaled_mode(SDL_FULLSCREEN);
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

void set_dac() {
  if (splashtime > 0 || !vga) return;
  SDL_Color colours[256];
  for (int i = 0; i < 256; i++) {
    colours[i].r = uint8_t(dac[3 * i] * 4);
    colours[i].g = uint8_t(dac[3 * i + 1] * 4);
    colours[i].b = uint8_t(dac[3 * i + 2] * 4);
    colours[i].unused = 0;
  }
  if (SDL_SetPalette(vga, SDL_LOGPAL | SDL_PHYSPAL, colours, 0, 256) == 0) vtrace("Failed to set palette :(\n");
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
  int w = surface->w, h = surface->h;
  vga = SDL_SetVideoMode(w, h, 8, SDL_FULLSCREEN | SDL_DOUBLEBUF | SDL_HWSURFACE);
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

// A fixed factor lets the compiler unroll and widen the inner loop.
template <int N>
static void enlarge_fixed(const uint8_t* src, uint8_t* dst, int whole) {
  for (int x = 0; x < whole; x++)
    for (int k = 0; k < N; k++) dst[x * N + k] = src[x];
}

// Writes the first `cols` window pixels of one enlarged screen row.
static void enlarge_row(const uint8_t* src, uint8_t* dst, int cols) {
  const int n = video_scale, whole = cols / n;  // screen pixels that fit wholly
  switch (n) {
    case 2: enlarge_fixed<2>(src, dst, whole); break;
    case 3: enlarge_fixed<3>(src, dst, whole); break;
    case 4: enlarge_fixed<4>(src, dst, whole); break;
    default:
      for (int x = 0; x < whole; x++) std::memset(dst + x * n, src[x], size_t(n));
      break;
  }
  for (int wx = whole * n; wx < cols; wx++) dst[wx] = src[whole];
}

// Each screen row is enlarged once into the first of its window rows, which
// is then repeated: the cost is one pass over the window plus one over the
// frame.
static void copy_scaled(const uint8_t* buffer, uint8_t* dst, int pitch) {
  const int n = video_scale;
  const int rows = std::min(vga_al * n, vga->h), cols = std::min(vga_an * n, vga->w);
  if (rows <= 0 || cols <= 0) return;
  for (int wy = 0; wy < rows; wy += n) {
    const uint8_t* src = buffer + size_t(wy / n) * size_t(vga_an);
    uint8_t* first = dst + size_t(wy) * size_t(pitch);
    enlarge_row(src, first, cols);
    for (int k = 1; k < n && wy + k < rows; k++)
      std::memcpy(first + size_t(k) * size_t(pitch), first, size_t(cols));
  }
}

// The surface normally has the window's size; should SDL have given another
// one, only the part both share is copied.
static void copy_rows(const uint8_t* buffer) {
  auto* dst = static_cast<uint8_t*>(vga->pixels);
  int pitch = vga->pitch;
  if (!dst) return;
  if (video_scale > 1) {
    copy_scaled(buffer, dst, pitch);
    return;
  }
  int rows = std::min(vga_al, vga->h), cols = std::min(vga_an, vga->w);
  if (rows <= 0 || cols <= 0) return;
  if (pitch == vga_an && cols == vga_an) {
    std::memcpy(dst, buffer, size_t(vga_an) * size_t(rows));
    return;
  }
  for (int y = 0; y < rows; y++)
    std::memcpy(dst + size_t(y) * size_t(pitch), buffer + size_t(y) * size_t(vga_an), size_t(cols));
}

void volcadosdl(const uint8_t* buffer) {
  vtrace("update screen\n");
  if (!vga) {
    vtrace("setting up screen for first time %d %d\n", vga_an, vga_al);
    svmode();
    set_dac();
  }
  bool locked = must_lock(vga) && SDL_LockSurface(vga) == 0;
  if (!must_lock(vga) || locked) copy_rows(buffer);
  vtrace("an: %d al: %d pitch: %d pitch: %d\n", vga_an, vga_al, vga->pitch, vga->pitch);
  if (locked) SDL_UnlockSurface(vga);
  vtrace("flippin' screen\n");
  SDL_Flip(vga);
  if (vout) std::fflush(vout);
}
