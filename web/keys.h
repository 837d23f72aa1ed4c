// keys.h - SDL 1.2's key symbol numbers, as scripted input (ZOT_INPUT)
// writes them, turned into the symbols of emscripten's SDL, which numbers
// the keys without a character as 1024 + their scan code.
//
// Depends on: SDL's key symbols (emscripten's headers).
#pragma once

#include <SDL.h>

#include <utility>

constexpr std::pair<int, int> SDL12_KEYS[] = {
    {256, SDLK_KP_0},      {257, SDLK_KP_1},        {258, SDLK_KP_2},      {259, SDLK_KP_3},
    {260, SDLK_KP_4},      {261, SDLK_KP_5},        {262, SDLK_KP_6},      {263, SDLK_KP_7},
    {264, SDLK_KP_8},      {265, SDLK_KP_9},        {266, SDLK_KP_PERIOD}, {267, SDLK_KP_DIVIDE},
    {268, SDLK_KP_MULTIPLY}, {269, SDLK_KP_MINUS},  {270, SDLK_KP_PLUS},   {271, SDLK_KP_ENTER},
    {272, SDLK_KP_EQUALS}, {273, SDLK_UP},          {274, SDLK_DOWN},      {275, SDLK_RIGHT},
    {276, SDLK_LEFT},      {277, SDLK_INSERT},      {278, SDLK_HOME},      {279, SDLK_END},
    {280, SDLK_PAGEUP},    {281, SDLK_PAGEDOWN},    {282, SDLK_F1},        {283, SDLK_F2},
    {284, SDLK_F3},        {285, SDLK_F4},          {286, SDLK_F5},        {287, SDLK_F6},
    {288, SDLK_F7},        {289, SDLK_F8},          {290, SDLK_F9},        {291, SDLK_F10},
    {292, SDLK_F11},       {293, SDLK_F12},         {300, SDLK_NUMLOCKCLEAR}, {301, SDLK_CAPSLOCK},
    {302, SDLK_SCROLLLOCK}, {303, SDLK_RSHIFT},     {304, SDLK_LSHIFT},    {305, SDLK_RCTRL},
    {306, SDLK_LCTRL},     {307, SDLK_RALT},        {308, SDLK_LALT},      {316, SDLK_PRINTSCREEN},
};

// Symbols below 256 are characters in both and stay.
constexpr int web_key_from_sdl12(int sym) {
  for (const auto& [old, now] : SDL12_KEYS)
    if (old == sym) return now;
  return sym;
}
