// keyboard.h - key codes, key states, the end request and the event pump.
//
// Every key the game can test has a key code 1..127: its PC make code
// (scan code set 1, extended keys without the E0 prefix). The game sees the
// keyboard through kbdFLAGS and the cells shift_flags, last_char and
// last_scan of the memory image.
//
// Depends on: SDL 1.2, core/memory_image (the three cells), input/mouse
// (motion and button events), input/script (scripted input).
#pragma once

#include <array>
#include <cstdint>

union SDL_Event;

// Bits of the shift_flags cell.
inline constexpr int32_t SF_RSHIFT = 1, SF_LSHIFT = 2, SF_CTRL = 4, SF_ALT = 8, SF_NUM = 32, SF_CAPS = 64,
                         SF_INSERT = 128;

// The key codes the run-time and its tests name (docs/keys.md lists all).
inline constexpr int KEY_ESC = 1, KEY_9 = 10, KEY_0 = 11, KEY_P = 25, KEY_ENTER = 28, KEY_CONTROL = 29, KEY_A = 30,
                     KEY_X = 45, KEY_SLASH = 53, KEY_ALT = 56, KEY_INSERT = 82;

// Key code of each SDL 1.2 key symbol; 0: the key has none. SDL 1.2 symbols
// lie in 0..322; the table is larger so that any symbol a driver could send
// stays inside it.
inline constexpr int SDL2KEY_SIZE = 2048;
extern const std::array<uint8_t, SDL2KEY_SIZE> sdl2key;

// One byte per key code: 1 while the key is held. Entry 0 belongs to every
// key without a code; key() never reads it.
extern uint8_t kbdFLAGS[128];
// Set to end the run before the next frame (window closed, ALT+X, a
// signal).
extern int alt_x;

// Start-up: after the image is read, before sound.
void kbdInit();
// "SDL KEY INIT", Unicode translation and key repeat (500 ms, then 30 ms).
void sdlkeyinit();
// Every way out of the run-time calls it; the keyboard needs no restoring.
void kbdReset();
// ORs the shift_flags bits of an SDL 1.2 modifier state into the cell.
void checkmod(int mod);
// The key code of an SDL 1.2 key symbol, 0 for none or out of range.
int key_code(int sym);

// The single place that takes events from SDL's queue; never waits.
void tecla();
// Whether a closed window's quit event waits in SDL's queue. Pumps SDL's
// events but takes none, so tecla still meets every event in order.
bool quit_waiting();
// Applies one event as tecla does (the end-request test included).
void tecla_event(const SDL_Event& event);
