// mouse.cpp - reading the pointing devices into their records.
//
// Depends on: keyboard (the event pump).
#include "input/mouse.h"

#include "input/keyboard.h"

void readmouse() { tecla(); }

void read_joy() {}

#include <SDL.h>

#include <cstdio>

SDL_Joystick* zotjoy = nullptr;

void open_joystick() {
  if (SDL_NumJoysticks() < 1) return;
  zotjoy = SDL_JoystickOpen(0);
  if (!zotjoy) return;
  std::printf("NUmhats: %d\nNumButtons: %d", SDL_JoystickNumHats(zotjoy), SDL_JoystickNumButtons(zotjoy));
  if (SDL_JoystickNumHats(zotjoy) == 0) {
    SDL_JoystickClose(zotjoy);
    zotjoy = nullptr;
  }
}
