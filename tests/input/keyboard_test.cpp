// keyboard_test.cpp - key codes, the key-state and shift-flag rules of the
// event pump, the modifier bits and the end request.
//
// Events are handed to the pump's per-event step, so no SDL queue is needed.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "core/memory_image.h"
#include "input/keyboard.h"

namespace {

// ---- the key-code table ----------------------------------------------------------

struct Named {
  int sym;  // SDL 1.2 symbol value, written as a number on purpose
  int code;
};

// Every symbol that has a code, by value.
const std::vector<Named> coded = {
    {27, 1},   {49, 2},   {50, 3},   {51, 4},   {52, 5},   {53, 6},   {54, 7},   {55, 8},   {56, 9},
    {57, 10},  {48, 11},  {45, 12},  {43, 13},  {8, 14},   {9, 15},   {113, 16}, {119, 17}, {101, 18},
    {114, 19}, {116, 20}, {121, 21}, {117, 22}, {105, 23}, {111, 24}, {112, 25}, {91, 26},  {93, 27},
    {13, 28},  {306, 29}, {305, 29}, {97, 30},  {115, 31}, {100, 32}, {102, 33}, {103, 34}, {104, 35},
    {106, 36}, {107, 37}, {108, 38}, {59, 39},  {39, 40},  {96, 41},  {304, 42}, {92, 43},  {122, 44},
    {120, 45}, {99, 46},  {118, 47}, {98, 48},  {110, 49}, {109, 50}, {44, 51},  {46, 52},  {47, 53},
    {267, 53}, {303, 54}, {316, 55}, {268, 55}, {308, 56}, {307, 56}, {32, 57},  {301, 58},  {282, 59},
    {283, 60}, {284, 61}, {285, 62}, {286, 63}, {287, 64}, {288, 65}, {289, 66}, {290, 67}, {291, 68},
    {300, 69}, {302, 70}, {278, 71}, {273, 72}, {280, 73}, {269, 74}, {276, 75}, {275, 77}, {279, 79},
    {274, 80}, {281, 81}, {277, 82}, {127, 83}, {292, 87}, {293, 88},
};

// A symbol missing from the list must hold 0, so a stray entry fails as surely as a wrong one.
// Several symbols may share a code: 47 and 267 both give 53, and 305 and 306 both give 29.
TEST(KeyCodes, EverySymbolHasItsCodeAndNoOtherHasOne) {
  std::map<int, int> want;
  for (const Named& n : coded) want[n.sym] = n.code;
  for (int sym = 0; sym < SDL2KEY_SIZE; sym++) {
    auto it = want.find(sym);
    EXPECT_EQ(sdl2key[size_t(sym)], it == want.end() ? 0 : it->second) << "symbol " << sym;
  }
}

TEST(KeyCodes, KeysWithoutACodeAndSymbolsOutOfRange) {
  // The last three values lie outside the table, below it, just past its end and far past it.
  // key_code must answer 0 for them without using them as an index.
  const int none[] = {SDLK_KP0,    SDLK_KP5,   SDLK_KP9,   SDLK_KP_PERIOD, SDLK_KP_PLUS, SDLK_KP_ENTER,
                      SDLK_KP_EQUALS, SDLK_EQUALS, SDLK_LESS, SDLK_PAUSE,   SDLK_F13,     SDLK_F15,
                      SDLK_LMETA,  SDLK_RSUPER, SDLK_MODE,  SDLK_COMPOSE,  SDLK_HELP,    SDLK_SYSREQ,
                      SDLK_BREAK,  SDLK_MENU,   SDLK_POWER, SDLK_EURO,     SDLK_UNDO,    SDLK_WORLD_0,
                      SDLK_WORLD_95, -1,        SDL2KEY_SIZE, 100000};
  for (int sym : none) EXPECT_EQ(key_code(sym), 0) << "symbol " << sym;
  // The main period key does have a code, unlike the keypad's, which shows that key_code does not
  // simply answer 0 to everything.
  EXPECT_EQ(key_code(SDLK_PERIOD), 52);
}

// ---- the pump's rules --------------------------------------------------------------

class Pump : public ::testing::Test {
 protected:
  // The pump keeps its results in mem, kbdFLAGS and alt_x, which are all global. The allocation is
  // asserted first because the memset writes through mem.
  void SetUp() override {
    ASSERT_TRUE(mem_alloc());
    std::memset(mem, 0, MEM_CELLS * sizeof(int32_t));
    std::memset(kbdFLAGS, 0, sizeof kbdFLAGS);
    alt_x = 0;
  }
  void TearDown() override {
    std::memset(kbdFLAGS, 0, sizeof kbdFLAGS);
    alt_x = 0;
    mem[glob::shift_flags] = mem[glob::last_char] = mem[glob::last_scan] = 0;
  }
  // SDL_Event is a union whose type field overlaps key.type, so setting the latter is enough for
  // the pump to recognise the event. Arguments left out stay 0: no modifier held, no character and
  // no scan code byte.
  static void down(int sym, int mod = 0, int unicode = 0, int scancode = 0) {
    SDL_Event ev{};
    ev.key.type = SDL_KEYDOWN;
    ev.key.keysym.sym = SDLKey(sym);
    ev.key.keysym.mod = SDLMod(mod);
    ev.key.keysym.unicode = Uint16(unicode);
    ev.key.keysym.scancode = Uint8(scancode);
    tecla_event(ev);
  }
  // For a release, mod is the modifier state that remains afterwards; the pump rebuilds
  // shift_flags from it.
  static void up(int sym, int mod = 0) {
    SDL_Event ev{};
    ev.key.type = SDL_KEYUP;
    ev.key.keysym.sym = SDLKey(sym);
    ev.key.keysym.mod = SDLMod(mod);
    tecla_event(ev);
  }
  static int32_t flags() { return mem[glob::shift_flags]; }
  static int32_t scan() { return mem[glob::last_scan]; }
  static int32_t chr() { return mem[glob::last_char]; }
};

TEST_F(Pump, SharedCodesAreNotCounted) {
  down(SDLK_SLASH);
  // Both slash keys have code 53, and the entry is a plain 0 or 1. The second press writes 1
  // again, and the first release clears it although the other key is still down.
  down(SDLK_KP_DIVIDE);
  EXPECT_EQ(kbdFLAGS[KEY_SLASH], 1);
  up(SDLK_KP_DIVIDE);
  EXPECT_EQ(kbdFLAGS[KEY_SLASH], 0);

  down(SDLK_LCTRL, KMOD_LCTRL);
  down(SDLK_RCTRL, KMOD_LCTRL | KMOD_RCTRL);
  EXPECT_EQ(kbdFLAGS[KEY_CONTROL], 1);
  // The remaining left CTRL is passed as the modifier state. The key state therefore reads 0 while
  // shift_flags still has SF_CTRL, and code that reads the two may get different answers.
  up(SDLK_RCTRL, KMOD_LCTRL);
  EXPECT_EQ(kbdFLAGS[KEY_CONTROL], 0);  // the left one is still down
  EXPECT_EQ(flags(), SF_CTRL);
}

TEST_F(Pump, PressSetsScanCharAndState) {
  struct Case {
    int sym, unicode, scancode;
    int32_t scan, chr;
  };
  // last_char is the typed character when that is at most 127, with 0 for none. A larger one is
  // replaced by the scan code byte: 0xF1 is 241, so the semicolon row expects 47.
  const Case cases[] = {
      {SDLK_a, 'a', 30, 30, 'a'},
      {SDLK_a, 'A', 30, 30, 'A'},       // the character as typed, shift included
      {SDLK_PERIOD, '.', 60, 52, '.'},
      {SDLK_UP, 0, 111, 72, 0},         // no character: 0 whatever the scan code byte
      {SDLK_F5, 0, 71, 63, 0},
      {SDLK_SEMICOLON, 0xF1, 47, 39, 47},  // a character above 127 leaves the scan code byte
      {SDLK_KP5, '5', 84, 0, '5'},      // no key code: last_scan 0, entry 0 is set
  };
  for (const Case& c : cases) {
    // Rows share codes, such as the two for A, so each starts with every entry clear and the 1
    // found can only come from its own press.
    std::memset(kbdFLAGS, 0, sizeof kbdFLAGS);
    down(c.sym, 0, c.unicode, c.scancode);
    EXPECT_EQ(scan(), c.scan) << "symbol " << c.sym;
    EXPECT_EQ(chr(), c.chr) << "symbol " << c.sym;
    // The keypad 5 row has code 0, so this looks at entry 0, which is set and cleared like any
    // other.
    EXPECT_EQ(kbdFLAGS[c.scan], 1) << "symbol " << c.sym;
    up(c.sym);
    EXPECT_EQ(kbdFLAGS[c.scan], 0) << "symbol " << c.sym;
    EXPECT_EQ(scan(), c.scan) << "a release leaves last_scan";
    EXPECT_EQ(chr(), c.chr) << "a release leaves last_char";
  }
}

TEST_F(Pump, PressedModifierKeysSetTheirBitsThemselves) {
  struct Case {
    int sym;
    int32_t bit;
  };
  const Case cases[] = {{SDLK_INSERT, SF_INSERT}, {SDLK_RSHIFT, SF_RSHIFT}, {SDLK_LSHIFT, SF_LSHIFT},
                        {SDLK_LCTRL, SF_CTRL},    {SDLK_RCTRL, SF_CTRL},     {SDLK_LALT, SF_ALT},
                        {SDLK_RALT, SF_ALT},      {SDLK_q, 0}};
  for (const Case& c : cases) {
    mem[glob::shift_flags] = SF_NUM;  // a press clears nothing
    // The modifier argument is left at 0, so the new bit can only come from the key itself. The Q
    // row adds nothing and must leave SF_NUM alone.
    down(c.sym);                      // without SDL's modifier state
    EXPECT_EQ(flags(), SF_NUM | c.bit) << "symbol " << c.sym;
  }
}

TEST_F(Pump, InsertBitLastsUntilAnyRelease) {
  down(SDLK_INSERT);
  EXPECT_EQ(flags(), SF_INSERT);
  EXPECT_EQ(kbdFLAGS[KEY_INSERT], 1);
  down(SDLK_a, 0, 'a');
  EXPECT_EQ(flags(), SF_INSERT);
  // The insert bit has no counterpart in SDL's modifier state, so the rebuild drops it even though
  // the key released was A. CAPS is passed to show that the flags are replaced and not merged.
  up(SDLK_a, KMOD_CAPS);
  EXPECT_EQ(flags(), SF_CAPS);  // rebuilt from SDL's state alone
  EXPECT_EQ(kbdFLAGS[KEY_INSERT], 1);
  down(SDLK_INSERT);
  // Releasing Insert itself follows the same rule: the state passed is 0, so the flags become 0.
  up(SDLK_INSERT);
  EXPECT_EQ(flags(), 0);
  EXPECT_EQ(kbdFLAGS[KEY_INSERT], 0);
}

TEST_F(Pump, ModifierBits) {
  struct Case {
    int mod;
    int32_t bits;
  };
  // The last row gives its bits as plain numbers, so their sum of 111 also pins the values of the
  // SF_ constants, which programs see through shift_flags. The meta and mode keys set no bit.
  const Case cases[] = {
      {0, 0},
      {KMOD_LSHIFT, SF_LSHIFT},
      {KMOD_RSHIFT, SF_RSHIFT},
      {KMOD_LCTRL, SF_CTRL},
      {KMOD_RCTRL, SF_CTRL},
      {KMOD_LALT, SF_ALT},
      {KMOD_RALT, SF_ALT},
      {KMOD_NUM, SF_NUM},
      {KMOD_CAPS, SF_CAPS},
      {KMOD_LMETA | KMOD_RMETA | KMOD_MODE, 0},
      {KMOD_LSHIFT | KMOD_RSHIFT | KMOD_LCTRL | KMOD_RALT | KMOD_NUM | KMOD_CAPS, 2 | 1 | 4 | 8 | 32 | 64},
  };
  for (const Case& c : cases) {
    // Each state is tried three ways: added to empty flags, added to flags holding SF_INSERT, and
    // through a release, which must lose SF_INSERT.
    mem[glob::shift_flags] = 0;
    checkmod(c.mod);
    EXPECT_EQ(flags(), c.bits) << "mod " << c.mod;
    mem[glob::shift_flags] = SF_INSERT;
    checkmod(c.mod);
    EXPECT_EQ(flags(), SF_INSERT | c.bits) << "checkmod only adds bits, mod " << c.mod;
    mem[glob::shift_flags] = SF_INSERT;
    up(SDLK_z, c.mod);
    EXPECT_EQ(flags(), c.bits) << "release, mod " << c.mod;
  }
}

TEST_F(Pump, AltThenXEndsTheRunButXThenAltDoesNot) {
  down(SDLK_x, 0, 'x');
  // ALT becomes the last key pressed, so last_scan is 56 and no longer X's 45. The end request
  // needs the ALT bit together with 45 in last_scan.
  down(SDLK_LALT, KMOD_LALT);
  EXPECT_EQ(scan(), 56);
  EXPECT_EQ(alt_x, 0);
  // ALT is still held here, but a release leaves last_scan at 56, so letting go of X does not
  // complete the pair.
  up(SDLK_x, KMOD_LALT);
  up(SDLK_LALT);
  EXPECT_EQ(alt_x, 0);
  down(SDLK_RALT, KMOD_RALT);
  // ALT's bit is already set when this press puts 45 in last_scan, so both halves of the test
  // hold.
  down(SDLK_x, KMOD_RALT, 'x');
  EXPECT_EQ(alt_x, 1);
}

TEST_F(Pump, EndRequestIsTestedAfterEveryEventType) {
  // ALT is held and the last key pressed was X, but the pair came in a way
  // no single key event tests: any later event notices it.
  mem[glob::shift_flags] = SF_ALT;
  // 45 is the code of X. Both cells are written directly, so no key event has had the chance to
  // test the pair.
  mem[glob::last_scan] = 45;
  SDL_Event ev{};
  ev.type = SDL_ACTIVEEVENT;
  tecla_event(ev);
  EXPECT_EQ(alt_x, 1);
}

TEST_F(Pump, WindowCloseEndsTheRunOtherEventsAreDropped) {
  SDL_Event ev{};
  ev.type = SDL_ACTIVEEVENT;
  tecla_event(ev);
  ev.type = SDL_VIDEORESIZE;
  tecla_event(ev);
  EXPECT_EQ(alt_x, 0);
  // The OR is 0 only if all three cells are 0, so one check covers them.
  EXPECT_EQ(flags() | scan() | chr(), 0);
  // The event is cleared so that the quit carries nothing over from the two before it.
  ev = SDL_Event{};
  ev.type = SDL_QUIT;
  tecla_event(ev);
  EXPECT_EQ(alt_x, 1);
}

}  // namespace
