// gamepad.h - a gamepad for keyboard games: joystick 0's d-pad (hat 0) and
// first stick (axes 0 and 1) press the arrow keys, its buttons the keys
// the gamepad-buttons setting names (by default button 0 left CTRL, button
// 1 SPACE). The presses go through the event pump's own key path, so
// key(), shift_flags and the waits for a key's release see them as typed.
// Off unless --gamepad (ZOT_GAMEPAD=1, settings key gamepad) asks.
//
// Depends on: SDL 1.2 (joystick events), the event pump (keyboard.h),
// settings.
#pragma once

#include <string_view>

union SDL_Event;

// Most buttons a mapping names.
inline constexpr int GAMEPAD_BUTTONS = 16;
// A stick is pressed past this far from the centre (of 32767).
inline constexpr int GAMEPAD_DEAD_ZONE = 16000;

// Whether `keys` is a comma-separated list of at most GAMEPAD_BUTTONS key
// names (a to z, 0 to 9, f1 to f12, space, return, escape, tab, backspace,
// lctrl, rctrl, lalt, ralt, lshift, rshift, up, down, left, right, insert,
// delete, home, end, pageup, pagedown); an empty name leaves a button out.
bool gamepad_keys_valid(std::string_view keys);
// Turns the mapping on or off with the buttons' keys (a valid list);
// every key the gamepad held is forgotten.
void gamepad_configure(bool on, std::string_view keys);
// At start-up, after open_joystick: the settings' mapping, and joystick 0
// opened for its events when the mapping is on.
void gamepad_init();
// Takes one joystick event from the pump; with the mapping on, presses or
// lets go of the keys it maps to.
void gamepad_event(const SDL_Event& event);
