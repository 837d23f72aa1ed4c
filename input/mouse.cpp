// mouse.cpp - the mouse record, the pointer sprite and the joystick.
//
// Depends on: the memory image (the `mouse` record, pila/sp), errors and
// messages (core), the event pump (keyboard), the window scale (video),
// the screen buffers, the sprite renderer and its last box.
//
// The pump is the only reader of SDL's queue; it hands motion and button
// events here. The window sends window pixels; they are mapped back through
// the borders, the scale and the aspect (graphics/view.h): the game always
// sees screen pixels.
#include "input/mouse.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "core/console.h"
#include "core/errors.h"
#include "core/memory_image.h"
#include "core/messages.h"
#include "graphics/screen.h"
#include "graphics/video.h"
#include "graphics/view.h"
#include "input/gamepad.h"
#include "input/keyboard.h"
#include "render/sprite.h"

// Cells of the mouse record.
enum : int {
  MOUSE_X = 0,
  MOUSE_Y = 1,
  MOUSE_Z = 2,
  MOUSE_FILE = 3,
  MOUSE_GRAPHIC = 4,
  MOUSE_ANGLE = 5,
  MOUSE_SIZE = 6,
  MOUSE_FLAGS = 7,
  MOUSE_REGION = 8,
  MOUSE_LEFT = 9,
};

// The box the pointer covered when it was last drawn, until recorded.
static bool pointer_drawn = false;
static int box_x0, box_y0, box_x1, box_y1;

// ---- the record --------------------------------------------------------------

void mouse_window_to_game(int wx, int wy, int& gx, int& gy) {
  const bool same_scale = fsmode || video_scale == VIDEO_SCALE_AUTO || view.scale == video_scale;
  if (vga && view.src_w == vga_an && view.src_h == vga_al && same_scale) {
    window_to_game(wx, wy, gx, gy);
    return;
  }
  // No view for this screen and window scale yet: the window can only be
  // the screen enlarged video_scale times.
  const int scale = std::max(video_scale, 1);
  gx = wx / scale;
  gy = wy / scale;
}

void mouse_game_to_window(int gx, int gy, int& wx, int& wy) {
  const bool same_scale = fsmode || video_scale == VIDEO_SCALE_AUTO || view.scale == video_scale;
  if (vga && view.src_w == vga_an && view.src_h == vga_al && same_scale) {
    game_to_window(gx, gy, wx, wy);
    return;
  }
  const int scale = std::max(video_scale, 1);
  wx = gx * scale;
  wy = gy * scale;
}

void mouse_event(const SDL_Event& event) {
  if (!mouse) return;
  switch (event.type) {
    case SDL_MOUSEMOTION: {
      int gx, gy;
      mouse_window_to_game(event.motion.x, event.motion.y, gx, gy);
      poke(glob::mouse + MOUSE_X, gx);
      poke(glob::mouse + MOUSE_Y, gy);
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      // Buttons 1 to 3 are left, middle and right; the wheel is ignored.
      if (event.button.button >= 1 && event.button.button <= 3)
        poke(glob::mouse + MOUSE_LEFT + event.button.button - 1, event.type == SDL_MOUSEBUTTONDOWN);
      break;
    default:
      break;
  }
}

void mouse_window() {
  if (!mouse) return;
  poke(glob::mouse + MOUSE_X, std::clamp(mouse[MOUSE_X], 0, std::max(vga_an - 1, 0)));
  poke(glob::mouse + MOUSE_Y, std::clamp(mouse[MOUSE_Y], 0, std::max(vga_al - 1, 0)));
}

void readmouse() {
  tecla();
  mouse_window();
}

void mouse_on() {
  if (!mouse) return;
  poke(glob::mouse + MOUSE_X, vga_an / 2);
  poke(glob::mouse + MOUSE_Y, vga_al / 2);
  poke(glob::mouse + MOUSE_Z, -512);
  poke(glob::mouse + MOUSE_SIZE, 100);
  pointer_drawn = false;
}

// The system pointer stays hidden to the end; nothing else was taken.
void mouse_off() {}

// ---- the pointer ---------------------------------------------------------------

void draw_mouse() {
  readmouse();
  x1s = -1;
  v_function = -1;  // a pointer that cannot be drawn is simply not shown
  put_sprite(mouse[MOUSE_FILE], mouse[MOUSE_GRAPHIC], mouse[MOUSE_X], mouse[MOUSE_Y], mouse[MOUSE_ANGLE],
             mouse[MOUSE_SIZE], mouse[MOUSE_FLAGS], mouse[MOUSE_REGION], copia, vga_an, vga_al);
  pointer_drawn = x1s != -1;
  box_x0 = x0s;
  box_y0 = y0s;
  box_x1 = x1s;
  box_y1 = y1s;
}

void record_mouse_box() {
  if (!pointer_drawn) return;
  pointer_drawn = false;
  // A huge scaled pointer must not wrap its width into a small one.
  auto extent = [](int from, int to) { return int(std::min<int64_t>(int64_t(to) - from + 1, INT32_MAX)); };
  volcado_parcial(box_x0, box_y0, extent(box_x0, box_x1), extent(box_y0, box_y1));
}

// ---- the joystick --------------------------------------------------------------

void read_joy() {}

void get_joy_position() {
  if (uint32_t(pila[sp]) > 3) {
    pila[sp] = 0;
    e(msg::bad_button);
    return;
  }
  trace("get joy pos\n");
  pila[sp] = 0;
}

SDL_Joystick* zotjoy = nullptr;

static void report_joystick() {
  if (SDL_NumJoysticks() < 1) return;
  zotjoy = SDL_JoystickOpen(0);
  if (!zotjoy) return;
  trace("NUmhats: %d\nNumButtons: %d", SDL_JoystickNumHats(zotjoy), SDL_JoystickNumButtons(zotjoy));
  if (SDL_JoystickNumHats(zotjoy) == 0) {
    SDL_JoystickClose(zotjoy);
    zotjoy = nullptr;
  }
}

void open_joystick() {
  report_joystick();
  gamepad_init();
}
