// gamepad.cpp - joystick events turned into key events.
//
// Depends on: SDL 1.2, keyboard.h (tecla_event), settings.
//
// A direction may be held by the d-pad and the stick at once: its key goes
// down when the first of them presses it and up when the last lets go.
#include "input/gamepad.h"

#include <SDL.h>

#include <array>
#include <cstdint>
#include <string>

#include "core/console.h"
#include "core/settings.h"
#include "input/keyboard.h"
#include "input/mouse.h"

namespace {

struct KeyName {
  const char* name;
  int sym;
};

constexpr KeyName named_keys[] = {
    {"space", SDLK_SPACE},   {"return", SDLK_RETURN},     {"enter", SDLK_RETURN},     {"escape", SDLK_ESCAPE},
    {"esc", SDLK_ESCAPE},    {"tab", SDLK_TAB},           {"backspace", SDLK_BACKSPACE}, {"lctrl", SDLK_LCTRL},
    {"rctrl", SDLK_RCTRL},   {"lalt", SDLK_LALT},         {"ralt", SDLK_RALT},        {"lshift", SDLK_LSHIFT},
    {"rshift", SDLK_RSHIFT}, {"up", SDLK_UP},             {"down", SDLK_DOWN},        {"left", SDLK_LEFT},
    {"right", SDLK_RIGHT},   {"insert", SDLK_INSERT},     {"delete", SDLK_DELETE},    {"home", SDLK_HOME},
    {"end", SDLK_END},       {"pageup", SDLK_PAGEUP},     {"pagedown", SDLK_PAGEDOWN},
};

// SDL's symbol of a key name, 0 for none, -1 for an unknown name.
int sym_of(std::string_view name) {
  if (name.empty()) return 0;
  if (name.size() == 1 && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= '0' && name[0] <= '9')))
    return name[0];  // SDL 1.2's symbols of letters and digits are their characters
  if ((name[0] == 'f') && name.size() <= 3) {
    int n = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return -1;
      n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= 12 ? SDLK_F1 + n - 1 : -1;
  }
  for (const KeyName& k : named_keys)
    if (name == k.name) return k.sym;
  return -1;
}

// Splits the list into button_syms; false on an unknown name or too many.
bool parse_keys(std::string_view keys, std::array<int, GAMEPAD_BUTTONS>& syms) {
  syms.fill(0);
  int n = 0;
  size_t at = 0;
  while (true) {
    size_t comma = keys.find(',', at);
    std::string_view name = keys.substr(at, comma == keys.npos ? keys.npos : comma - at);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    int sym = sym_of(name);
    if (sym < 0 || n >= GAMEPAD_BUTTONS) return false;
    syms[size_t(n++)] = sym;
    if (comma == keys.npos) return true;
    at = comma + 1;
  }
}

enum Direction { UP, DOWN, LEFT, RIGHT, DIRECTIONS };
enum Source : uint8_t { FROM_HAT = 1, FROM_STICK = 2 };
constexpr int direction_syms[DIRECTIONS] = {SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT};

bool active = false;
std::array<int, GAMEPAD_BUTTONS> button_syms{};
std::array<uint8_t, DIRECTIONS> held_by{};       // Source bits per direction
std::array<bool, GAMEPAD_BUTTONS> button_down{};
SDL_Joystick* pad = nullptr;  // joystick 0 when zotjoy did not keep it
SDLMod pad_mods = KMOD_NONE;  // modifiers the gamepad's buttons hold

SDLMod mod_of(int sym) {
  switch (sym) {
    case SDLK_LCTRL: return KMOD_LCTRL;
    case SDLK_RCTRL: return KMOD_RCTRL;
    case SDLK_LALT: return KMOD_LALT;
    case SDLK_RALT: return KMOD_RALT;
    case SDLK_LSHIFT: return KMOD_LSHIFT;
    case SDLK_RSHIFT: return KMOD_RSHIFT;
    default: return KMOD_NONE;
  }
}

// A key event as the keyboard would send it, through the pump's key path.
void send_key(int sym, bool down) {
  if (sym <= 0) return;
  pad_mods = SDLMod(down ? pad_mods | mod_of(sym) : pad_mods & ~mod_of(sym));
  SDL_Event key{};
  key.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  key.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  key.key.keysym.sym = SDLKey(sym);
  key.key.keysym.mod = SDLMod(SDL_GetModState() | pad_mods);
  key.key.keysym.unicode = down && sym >= 32 && sym < 127 ? uint16_t(sym) : 0;
  tecla_event(key);
}

void hold(Direction d, Source from, bool on) {
  const uint8_t before = held_by[d];
  held_by[d] = uint8_t(on ? before | from : before & ~from);
  if ((before != 0) != (held_by[d] != 0)) send_key(direction_syms[d], held_by[d] != 0);
}

void hat(uint8_t value) {
  hold(UP, FROM_HAT, value & SDL_HAT_UP);
  hold(DOWN, FROM_HAT, value & SDL_HAT_DOWN);
  hold(LEFT, FROM_HAT, value & SDL_HAT_LEFT);
  hold(RIGHT, FROM_HAT, value & SDL_HAT_RIGHT);
}

void axis(int number, int value) {
  if (number == 0) {
    hold(LEFT, FROM_STICK, value < -GAMEPAD_DEAD_ZONE);
    hold(RIGHT, FROM_STICK, value > GAMEPAD_DEAD_ZONE);
  } else if (number == 1) {
    hold(UP, FROM_STICK, value < -GAMEPAD_DEAD_ZONE);
    hold(DOWN, FROM_STICK, value > GAMEPAD_DEAD_ZONE);
  }
}

void button(int number, bool down) {
  if (number < 0 || number >= GAMEPAD_BUTTONS || button_down[size_t(number)] == down) return;
  button_down[size_t(number)] = down;
  send_key(button_syms[size_t(number)], down);
}

}  // namespace

bool gamepad_keys_valid(std::string_view keys) {
  std::array<int, GAMEPAD_BUTTONS> syms{};
  return parse_keys(keys, syms);
}

void gamepad_configure(bool on, std::string_view keys) {
  active = on && parse_keys(keys, button_syms);
  held_by.fill(0);
  button_down.fill(false);
  pad_mods = KMOD_NONE;
}

void gamepad_init() {
  gamepad_configure(setting_gamepad, setting_gamepad_buttons);
  if (!active) return;
  if (!zotjoy && SDL_NumJoysticks() > 0) pad = SDL_JoystickOpen(0);
  SDL_JoystickEventState(SDL_ENABLE);
}

void gamepad_event(const SDL_Event& event) {
  if (!active) return;
  switch (event.type) {
    case SDL_JOYHATMOTION:
      if (event.jhat.hat == 0) hat(event.jhat.value);
      break;
    case SDL_JOYAXISMOTION:
      axis(event.jaxis.axis, event.jaxis.value);
      break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      button(event.jbutton.button, event.type == SDL_JOYBUTTONDOWN);
      break;
    default:
      break;
  }
}
