// overlay.cpp - the on-screen overlay: a 3x5 font of its own and boxes.
#include "graphics/overlay.h"

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/memory_image.h"
#include "core/profiler.h"
#include "graphics/palette.h"
#include "graphics/video.h"
#include "input/keyboard.h"

// Finds fresh presses of the toggle keys, then paints straight into the 8-bit window surface.
// overlay_draw wraps the surface in a Canvas, and draw picks two palette entries, outlines the
// process records found in mem and writes the status lines last, so they lie over the boxes. Boxes
// and text both end in Canvas::dot, which scales and clips, so callers may pass game coordinates
// that lie off screen.
bool overlay_on = false;

namespace {

// The key state at the previous call; holding the keys down therefore toggles once, not every
// frame.
bool keys_held = false;

// 3x5 glyphs, one row of three bits per entry, bit 2 the left column.
struct Glyph {
  char c;
  uint8_t rows[5];
};
constexpr Glyph glyphs[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 3, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 2, 2}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'.', {0, 0, 0, 0, 2}}, {'F', {7, 4, 6, 4, 4}},
    {'P', {6, 5, 6, 4, 4}}, {'S', {7, 4, 7, 1, 7}}, {'T', {7, 2, 2, 2, 2}}, {'R', {6, 5, 6, 5, 5}},
    {'D', {6, 5, 5, 5, 6}}, {'V', {5, 5, 5, 5, 2}}, {'N', {5, 7, 7, 5, 5}}, {'-', {0, 0, 7, 0, 0}},
};

// Null for a character without a glyph, such as the space; text then leaves a blank cell but still
// advances.
const Glyph* glyph(char c) {
  for (const Glyph& gl : glyphs)
    if (gl.c == c) return &gl;
  return nullptr;
}

// The brightest and the darkest colour of what is shown.
void colours(uint8_t& bright, uint8_t& dark) {
  // Both start outside the range of a sum of three bytes (0 to 765), so entry 0 sets both results.
  // Ties keep the lowest index.
  int best = -1, worst = 1 << 20;
  for (int i = 0; i < 256; i++) {
    int sum = dac[3 * i] + dac[3 * i + 1] + dac[3 * i + 2];
    if (sum > best) best = sum, bright = uint8_t(i);
    if (sum < worst) worst = sum, dark = uint8_t(i);
  }
}

struct Canvas {
  uint8_t* pixels;
  int pitch, w, h, scale;
  // One screen pixel, enlarged as the window shows it.
  void dot(int x, int y, uint8_t c) const {
    for (int dy = 0; dy < scale; dy++)
      for (int dx = 0; dx < scale; dx++) {
        int wx = x * scale + dx, wy = y * scale + dy;
        if (wx >= 0 && wy >= 0 && wx < w && wy < h) pixels[size_t(wy) * size_t(pitch) + size_t(wx)] = c;
      }
  }
  void text(int x, int y, const char* s, uint8_t fg, uint8_t bg) const {
    int n = int(std::strlen(s));
    // The background reaches one pixel beyond the letters: 3 characters at x fill columns x - 1 to
    // x + 11, 7 rows high.
    for (int yy = y - 1; yy < y + 6; yy++)
      for (int xx = x - 1; xx < x + 4 * n; xx++) dot(xx, yy, bg);
    for (int k = 0; k < n; k++, x += 4) {
      const Glyph* gl = glyph(s[k]);
      if (!gl) continue;
      for (int r = 0; r < 5; r++)
        for (int b = 0; b < 3; b++)
          if (gl->rows[r] & (4 >> b)) dot(x + b, y + r, fg);
    }
  }
  void box(int x0, int y0, int x1, int y1, uint8_t c) const {
    for (int x = x0; x <= x1; x++) dot(x, y0, c), dot(x, y1, c);
    for (int y = y0; y <= y1; y++) dot(x0, y, c), dot(x1, y, c);
  }
};

void draw(const Canvas& cv) {
  uint8_t fg = 15, bg = 0;
  colours(fg, bg);
  for (int p = id_start; p <= id_end && p + iloc_len <= MEM_CELLS; p += iloc_len) {
    const int32_t* b = mem + p;
    // A live record holds its own id in cell 0.
    if (b[0] != p || (b[loc::status] != ST_ALIVE && b[loc::status] != ST_FROZEN) || b[loc::box_x1] == -1) continue;
    cv.box(b[loc::box_x0], b[loc::box_y0], b[loc::box_x1], b[loc::box_y1], fg);
    char idtext[16];
    std::snprintf(idtext, sizeof idtext, "%d", p);
    cv.text(b[loc::box_x0] + 1, b[loc::box_y0] + 1, idtext, fg, bg);
  }
  char line[128];
  std::snprintf(line, sizeof line, "FPS %d P %d", mem[glob::fps], procesos);
  cv.text(2, 2, line, fg, bg);
  std::snprintf(line, sizeof line, "T %.2f R %.2f D %.2f V %.2f", last_phase_us[PH_TURNS] / 1000.0,
                last_phase_us[PH_RESTORE] / 1000.0, last_phase_us[PH_DRAW] / 1000.0,
                last_phase_us[PH_DUMP] / 1000.0);
  // The first line's background covers rows 1 to 7, this one's 8 to 14, so neither overwrites the
  // other.
  cv.text(2, 9, line, fg, bg);
}

}  // namespace

void overlay_draw() {
  bool keys = kbdFLAGS[29] && kbdFLAGS[56] && kbdFLAGS[24];  // CTRL, ALT, O
  if (keys && !keys_held) {
    overlay_on = !overlay_on;
    if (overlay_on) phase_timing = true;
  }
  keys_held = keys;
  // dot writes one palette index per byte, so other pixel sizes are left alone.
  if (!overlay_on || !vga || vga->format->BytesPerPixel != 1) return;
  bool locked = SDL_MUSTLOCK(vga) && SDL_LockSurface(vga) == 0;
  if (SDL_MUSTLOCK(vga) && !locked) return;
  if (vga->pixels) draw(Canvas{static_cast<uint8_t*>(vga->pixels), vga->pitch, vga->w, vga->h, video_scale});
  // SDL wants the surface unlocked before it is flipped.
  if (locked) SDL_UnlockSurface(vga);
  SDL_Flip(vga);
}
