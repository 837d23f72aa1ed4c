// palette.cpp - the game's palette and the active palette derived from it,
// fades, palette adoption, the palette built-ins and set_mode.
//
// Depends on: core/memory_image.h (mem, pila, sp, text_at), core/errors.h,
// core/messages.h, files/lookup.h (open_file), graphics/ghost.h,
// graphics/fonts.h (the system font's pixels), graphics/graphics.h
// (graphic lookup), graphics/screen.h, graphics/video.h.
//
// The active palette is never edited directly: every change goes through
// set_paleta, which moves the fade one step and derives all of dac from
// paleta, so a plug-in watching process_active_palette sees every change.
#include "graphics/palette.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/memory_image.h"
#include "core/messages.h"
#include "files/lookup.h"
#include "graphics/file_layouts.h"
#include "graphics/fonts.h"
#include "graphics/ghost.h"
#include "graphics/graphics.h"
#include "graphics/screen.h"
#include "graphics/video.h"

uint8_t paleta[768];
uint8_t dac[768];
int dacout_r = 0, dacout_g = 0, dacout_b = 0;
int now_dacout_r = 64, now_dacout_g = 64, now_dacout_b = 64;
int dacout_speed = 8;
int paleta_cargada = 0;
int activar_paleta = 0;
int hacer_fade = 0;
int last_c1 = 1;

void (*process_palette)() = nullptr;
void (*process_active_palette)() = nullptr;
void (*set_video_mode)() = nullptr;
void (*mode_mouse_window)() = nullptr;
void (*mode_stop_planes)() = nullptr;
void (*mode_full_region)() = nullptr;

namespace {

bool at_target() {
  return now_dacout_r == dacout_r && now_dacout_g == dacout_g && now_dacout_b == dacout_b;
}

void set_fading(int v) { poke(glob::fading, v); }

// Moves one channel's offset towards its target without passing it.
void step_channel(int& now, int target, int step) {
  if (now < target) {
    now += step;
    if (now >= target) now = target;
  } else if (now > target) {
    now -= step;
    if (now <= target) now = target;
  }
}

void start_fade_in() {
  dacout_r = dacout_g = dacout_b = 0;
  dacout_speed = 8;
  if (now_dacout_r != 0 || now_dacout_g != 0 || now_dacout_b != 0) set_fading(1);
}

// fade_off without its result: the screen is black when it returns.
void black_now() {
  fade_out_now(8);
  set_fading(0);
}

// The ink of the system font becomes `bright`, and the pixel after each
// run of ink, within each group of 8 bytes, becomes `dark`: a shadow that
// keeps the letters readable on any background. Ink is told from shadow by
// last_c1, which the nearest-colour search never hands out again.
void recolour_system_font(int dark, int bright) {
  if (!fonts[0] || f_i[0].len < SYS_FONT_LEN) return;
  uint8_t* px = fonts[0] + FNT_PIXELS;
  for (int i = 0; i < SYS_FONT_PIXELS; i++) {
    if (px[i] != last_c1) continue;
    px[i] = uint8_t(bright);
    if (i % 8 != 7 && px[i + 1] != last_c1) px[++i] = uint8_t(dark);
  }
}

struct PaletteSource {
  char kind[4];  // the file type's magic starts with these three letters
  int at;        // where its palette lies
};
constexpr PaletteSource palette_sources[] = {
    {"pal", PALETTE_AT}, {"fpg", FPG_PALETTE}, {"fnt", FNT_PALETTE}, {"map", MAP_PALETTE}};

// The largest height a mode code can ask for is 999; the span table must
// have a line for every one of them.
static_assert(999 < SCAN_LINES);
// Span starts and lengths are 16-bit.
constexpr int MAX_MODE_WIDTH = 32767;

// The last cell a conversion table may start at: it has always been
// refused one cell short of where 256 cells would still fit.
constexpr int32_t PAL_TABLE_LAST = 261887;

}  // namespace

// ---- fades -------------------------------------------------------------------

void palette_init() {
  dacout_r = dacout_g = dacout_b = 0;
  dacout_speed = 8;
  std::memset(paleta, 0, sizeof paleta);
  now_dacout_r = now_dacout_g = now_dacout_b = 64;
  paleta_cargada = 0;
  activar_paleta = 0;
  hacer_fade = 0;
  last_c1 = 1;
  std::memset(dac, 0, sizeof dac);
  set_dac();
}

void set_paleta() {
  int step = int(std::llabs(int64_t(dacout_speed)) % 65536);
  step_channel(now_dacout_r, dacout_r, step);
  step_channel(now_dacout_g, dacout_g, step);
  step_channel(now_dacout_b, dacout_b, step);
  const int now[3] = {now_dacout_r, now_dacout_g, now_dacout_b};
  for (int i = 0; i < 768; i++) {
    int v = paleta[i] - now[i % 3];
    dac[i] = uint8_t(std::clamp(v, 0, 63));
  }
  if (process_active_palette) plugin_call(process_active_palette);
}

void palette_step() {
  if (at_target()) {
    if (activar_paleta != 0) {
      set_paleta();
      set_dac();
      activar_paleta--;
    }
    set_fading(0);
  } else {
    set_paleta();
    set_dac();
    set_fading(1);
  }
}

void fade_out_now(int speed) {
  dacout_r = dacout_g = dacout_b = 64;
  dacout_speed = speed;
  do {
    set_paleta();
    set_dac();
  } while (!at_target());
}

// ---- palette changes -----------------------------------------------------------

void adopt_palette(const uint8_t* colours) {
  if (std::memcmp(colours, paleta, sizeof paleta) == 0) return;
  if (dacout_r < 63 || dacout_g < 63 || dacout_b < 63) {
    hacer_fade = 1;
    black_now();
  }
  std::memcpy(paleta, colours, sizeof paleta);
  nueva_paleta();
}

void nueva_paleta() {
  if (process_palette) plugin_call(process_palette);
  init_ghost();
  crear_ghost();
  find_color(0, 0, 0);
  int dark = find_col;
  find_color(63, 63, 63);
  int bright = find_col;
  recolour_system_font(dark, bright);
  last_c1 = bright;
  set_paleta();
  if (hacer_fade) {
    hacer_fade = 0;
    start_fade_in();
  }
}

const uint8_t* palette_in_file(const uint8_t* data, size_t len) {
  if (len < 7 || std::memcmp(data + 3, magic_tail, sizeof magic_tail) != 0) return nullptr;
  for (const PaletteSource& s : palette_sources)
    if (std::memcmp(data, s.kind, 3) == 0) return len >= size_t(s.at) + 768 ? data + s.at : nullptr;
  return nullptr;
}

// ---- built-ins -------------------------------------------------------------------

void load_pal() {
  FILE* f = open_file(game_name(pila[sp]));
  if (!f) {
    pila[sp] = 0;
    e(msg::pal_not_found);
    return;
  }
  uint8_t file[PAL_FILE_LEN];
  size_t len = std::fread(file, 1, sizeof file, f);
  std::fclose(f);
  const uint8_t* colours = palette_in_file(file, len);
  if (!colours) {
    pila[sp] = 0;
    e(msg::pal_invalid);
    return;
  }
  adopt_palette(colours);
  paleta_cargada = 1;
  pila[sp] = 1;
}

void fade() {
  int* target[3] = {&dacout_r, &dacout_g, &dacout_b};
  const int now[3] = {now_dacout_r, now_dacout_g, now_dacout_b};
  bool moves = false;
  for (int c = 0; c < 3; c++) {
    int percent = std::clamp(pila[sp - 3 + c], 0, 200);
    *target[c] = 64 - percent * 64 / 100;
    moves |= *target[c] != now[c];
  }
  dacout_speed = pila[sp];
  sp -= 3;
  pila[sp] = 0;
  if (moves) set_fading(1);
}

void fade_on() {
  start_fade_in();
  pila[++sp] = 0;
}

void fade_off() {
  black_now();
  pila[++sp] = 0;
}

void roll_palette() {
  int64_t first = std::llabs(int64_t(pila[sp - 2])) % 256;
  int64_t count = std::llabs(int64_t(pila[sp - 1]));
  int64_t step = pila[sp];
  sp -= 2;  // the first argument stays as the result
  if (first + count > 256) count = 256 - first;
  if (count < 2) return;
  uint8_t old[768];
  std::memcpy(old, paleta + first * 3, size_t(count) * 3);
  for (int64_t k = 0; k < count; k++) {
    int64_t to = first + ((k + step) % count + count) % count;
    std::memcpy(paleta + to * 3, old + k * 3, 3);
  }
}

void convert_palette() {
  int32_t table = pila[sp];
  int32_t code = pila[sp - 1];
  int32_t file = pila[sp - 2];
  sp -= 2;  // the first argument stays as the result
  if (table < HEADER_CELLS || table > PAL_TABLE_LAST) {
    pila[sp] = 0;
    e(msg::pal_table_outside);
    return;
  }
  GraphicRecord* rec = nullptr;
  GraphicFault fault = find_graphic(file, code, &rec);
  if (fault != GF_OK) {
    pila[sp] = 0;
    e(graphic_fault_message(fault));
    return;
  }
  if (rec->width <= 0 || rec->height <= 0) return;
  uint8_t* px = graphic_pixels(rec);
  size_t n = size_t(rec->width) * size_t(rec->height);
  const int32_t* map = mem + table;
  for (size_t i = 0; i < n; i++) px[i] = uint8_t(map[px[i]]);
}

void set_mode() {
  int32_t code = pila[sp];
  int width = code / 1000, height = code % 1000;
  if (width <= 0 || height <= 0 || width > MAX_MODE_WIDTH) {
    pila[sp] = 0;
    e(msg::bad_mode);
    return;
  }
  vga_an = width;
  vga_al = height;
  black_now();
  if (!alloc_screen_buffers()) exer(1);
  init_volcado();  // spans of the old geometry mean nothing in the new one
  if (set_video_mode)
    plugin_call(set_video_mode);
  else
    svmode();
  if (mode_mouse_window) mode_mouse_window();
  set_dac();
  if (mode_stop_planes) mode_stop_planes();
  if (mode_full_region) mode_full_region();
  pila[sp] = 0;
  start_fade_in();
}
