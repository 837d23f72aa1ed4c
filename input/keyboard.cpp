// keyboard.cpp - key codes, key states and the SDL event pump.
//
// Depends on: SDL 1.2, core/memory_image, core/signals (end_signal),
// input/mouse (mouse_event), input/gamepad (joystick events), input/script (scripted events are queued
// before a pump that waits), input/replay (a recorded session's events).
#include "input/keyboard.h"

#include <SDL.h>

#include <cstdio>
#include <utility>

#include "core/console.h"
#include "core/memory_image.h"
#include "core/signals.h"
#include "input/gamepad.h"
#include "input/mouse.h"
#include "input/replay.h"
#include "input/script.h"
#ifdef __EMSCRIPTEN__
#include "web/platform.h"
#endif

uint8_t kbdFLAGS[128];
int alt_x = 0;

namespace {

struct SymCode {
  int sym;
  uint8_t code;
};

// Symbols that share a code (both controls, both alts, the two slashes,
// PRINT and keypad "*") appear once each.
constexpr SymCode sym_codes[] = {
    {SDLK_ESCAPE, 1},       {SDLK_1, 2},          {SDLK_2, 3},          {SDLK_3, 4},
    {SDLK_4, 5},            {SDLK_5, 6},          {SDLK_6, 7},          {SDLK_7, 8},
    {SDLK_8, 9},            {SDLK_9, 10},         {SDLK_0, 11},         {SDLK_MINUS, 12},
    {SDLK_PLUS, 13},        {SDLK_BACKSPACE, 14}, {SDLK_TAB, 15},       {SDLK_q, 16},
    {SDLK_w, 17},           {SDLK_e, 18},         {SDLK_r, 19},         {SDLK_t, 20},
    {SDLK_y, 21},           {SDLK_u, 22},         {SDLK_i, 23},         {SDLK_o, 24},
    {SDLK_p, 25},           {SDLK_LEFTBRACKET, 26}, {SDLK_RIGHTBRACKET, 27}, {SDLK_RETURN, 28},
    {SDLK_LCTRL, 29},       {SDLK_RCTRL, 29},     {SDLK_a, 30},         {SDLK_s, 31},
    {SDLK_d, 32},           {SDLK_f, 33},         {SDLK_g, 34},         {SDLK_h, 35},
    {SDLK_j, 36},           {SDLK_k, 37},         {SDLK_l, 38},         {SDLK_SEMICOLON, 39},
    {SDLK_QUOTE, 40},       {SDLK_BACKQUOTE, 41}, {SDLK_LSHIFT, 42},    {SDLK_BACKSLASH, 43},
    {SDLK_z, 44},           {SDLK_x, 45},         {SDLK_c, 46},         {SDLK_v, 47},
    {SDLK_b, 48},           {SDLK_n, 49},         {SDLK_m, 50},         {SDLK_COMMA, 51},
    {SDLK_PERIOD, 52},      {SDLK_SLASH, 53},     {SDLK_KP_DIVIDE, 53}, {SDLK_RSHIFT, 54},
    {SDLK_PRINT, 55},       {SDLK_KP_MULTIPLY, 55}, {SDLK_LALT, 56},    {SDLK_RALT, 56},
    {SDLK_SPACE, 57},       {SDLK_CAPSLOCK, 58},  {SDLK_F1, 59},        {SDLK_F2, 60},
    {SDLK_F3, 61},          {SDLK_F4, 62},        {SDLK_F5, 63},        {SDLK_F6, 64},
    {SDLK_F7, 65},          {SDLK_F8, 66},        {SDLK_F9, 67},        {SDLK_F10, 68},
    {SDLK_NUMLOCK, 69},     {SDLK_SCROLLOCK, 70}, {SDLK_HOME, 71},      {SDLK_UP, 72},
    {SDLK_PAGEUP, 73},      {SDLK_KP_MINUS, 74},  {SDLK_LEFT, 75},      {SDLK_RIGHT, 77},
    {SDLK_END, 79},         {SDLK_DOWN, 80},      {SDLK_PAGEDOWN, 81},  {SDLK_INSERT, 82},
    {SDLK_DELETE, 83},      {SDLK_F11, 87},       {SDLK_F12, 88},
};

constexpr std::array<uint8_t, SDL2KEY_SIZE> build_sdl2key() {
  std::array<uint8_t, SDL2KEY_SIZE> t{};
  for (const SymCode& sc : sym_codes) t[size_t(sc.sym)] = sc.code;
  return t;
}

// Bits a key press itself sets, whatever SDL's modifier state says.
constexpr std::pair<int, int32_t> press_bits[] = {
    {SDLK_INSERT, SF_INSERT}, {SDLK_RSHIFT, SF_RSHIFT}, {SDLK_LSHIFT, SF_LSHIFT}, {SDLK_LCTRL, SF_CTRL},
    {SDLK_RCTRL, SF_CTRL},    {SDLK_LALT, SF_ALT},      {SDLK_RALT, SF_ALT},
};

constexpr std::pair<int, int32_t> mod_bits[] = {
    {KMOD_LSHIFT, SF_LSHIFT}, {KMOD_RSHIFT, SF_RSHIFT}, {KMOD_LCTRL, SF_CTRL}, {KMOD_RCTRL, SF_CTRL},
    {KMOD_LALT, SF_ALT},      {KMOD_RALT, SF_ALT},      {KMOD_NUM, SF_NUM},    {KMOD_CAPS, SF_CAPS},
};

void key_down(const SDL_keysym& k) {
  for (const auto& [sym, bit] : press_bits)
    if (int(k.sym) == sym) poke(glob::shift_flags, mem[glob::shift_flags] | bit);
  int code = key_code(k.sym);
  poke(glob::last_scan, code);
  poke(glob::last_char, k.scancode);
  if (k.mod != 0) checkmod(k.mod);
  if (k.unicode <= 127) poke(glob::last_char, k.unicode);
  kbdFLAGS[code] = 1;
}

// A release rebuilds shift_flags from SDL's state alone, which is what
// clears INSERT's bit. Shared codes are not counted: letting go of one
// control key clears code 29 while the other is still down.
void key_up(const SDL_keysym& k) {
  poke(glob::shift_flags, 0);
  if (k.mod != 0) checkmod(k.mod);
  kbdFLAGS[key_code(k.sym)] = 0;
}

}  // namespace

const std::array<uint8_t, SDL2KEY_SIZE> sdl2key = build_sdl2key();

int key_code(int sym) { return sym >= 0 && sym < SDL2KEY_SIZE ? sdl2key[size_t(sym)] : 0; }

void checkmod(int mod) {
  for (const auto& [m, bit] : mod_bits)
    if (mod & m) poke(glob::shift_flags, mem[glob::shift_flags] | bit);
}

void sdlkeyinit() {
  trace("SDL KEY INIT\n");
  SDL_EnableUNICODE(1);
  SDL_EnableKeyRepeat(500, 30);
}

void kbdInit() { sdlkeyinit(); }

void kbdReset() {}

void tecla_event(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      alt_x = 1;
      break;
    case SDL_KEYDOWN:
      key_down(event.key.keysym);
      break;
    case SDL_KEYUP:
      key_up(event.key.keysym);
      break;
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      mouse_event(event);
      break;
    case SDL_JOYAXISMOTION:
    case SDL_JOYHATMOTION:
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      gamepad_event(event);  // with the mapping on, it comes back here as key events
      return;
    default:
      break;
  }
  if ((mem[glob::shift_flags] & SF_ALT) && mem[glob::last_scan] == KEY_X) alt_x = 1;
}

void tecla() {
#ifdef __EMSCRIPTEN__
  web_yield();  // the browser delivers events only while the game waits
#endif
  script_before_pump();
  if (!replay_pump()) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (!mem) continue;
      if (recording_session) replay_record_event(event);
      tecla_event(event);
    }
  }
  // Every loop that waits on the pump ends on alt_x: a signal ends them too.
  if (end_signal) {
    replay_record_signal(end_signal);
    alt_x = 1;
  }
}

bool quit_waiting() {
  SDL_PumpEvents();
  SDL_Event event;
  return SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_QUITMASK) > 0;
}
