// gamepad_test.cpp - joystick events pushed into SDL's queue come out of
// the event pump as key presses: key states, shift_flags, the last key,
// and the waits for a release.
#include "input/gamepad.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/memory_image.h"
#include "graphics/recorder.h"
#include "graphics/screen.h"
#include "input/keyboard.h"
#include "tests/support/harness.h"

namespace {

// These numbers index kbdFLAGS and are also the values last_scan reports, so one constant serves
// both checks.
constexpr int KEY_UP = 72, KEY_DOWN = 80, KEY_LEFT = 75, KEY_RIGHT = 77, KEY_CTRL = 29, KEY_SPACE = 57,
              KEY_A = 30;

// Each test starts with the pad switched on, no key down and the button list "lctrl,space,,a". The
// empty third entry gives button 2 no key, while button 3 still gets "a".
class Gamepad : public ::testing::Test {
 protected:
  void SetUp() override {
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    old_cwd = here;
    // The working directory belongs to the whole process, so the old path is kept for TearDown to
    // go back to.
    ASSERT_EQ(chdir(temp_dir("gamepad").c_str()), 0);
    ASSERT_TRUE(load_in_process("process main()\nloop:\n  FRAME\n  JUMP loop\n"));
    std::memset(kbdFLAGS, 0, sizeof kbdFLAGS);
    poke(glob::shift_flags, 0);
    gamepad_configure(true, "lctrl,space,,a");
  }
  void TearDown() override {
    gamepad_configure(false, "");
    std::memset(kbdFLAGS, 0, sizeof kbdFLAGS);
    ASSERT_EQ(chdir(old_cwd.c_str()), 0);
  }
  // SDL_PushEvent takes a pointer to a non-const event, hence the local copy. It only queues the
  // event; nothing changes in the key states until tecla() pumps the queue.
  static void push(const SDL_Event& ev) {
    SDL_Event copy = ev;
    ASSERT_EQ(SDL_PushEvent(&copy), 0);
  }
  static void hat(uint8_t value) {
    SDL_Event ev{};
    ev.type = SDL_JOYHATMOTION;
    ev.jhat.hat = 0;
    ev.jhat.value = value;
    push(ev);
  }
  // Axis 0 is the horizontal one and axis 1 the vertical one, where a negative value means up.
  static void axis(uint8_t number, int16_t value) {
    SDL_Event ev{};
    ev.type = SDL_JOYAXISMOTION;
    ev.jaxis.axis = number;
    ev.jaxis.value = value;
    push(ev);
  }
  static void button(uint8_t number, bool down) {
    SDL_Event ev{};
    ev.type = down ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP;
    ev.jbutton.button = number;
    ev.jbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    push(ev);
  }
  std::string old_cwd;
};

TEST_F(Gamepad, HatAndStickPressTheArrows) {
  struct Case {
    uint8_t hat;
    int up, down, left, right;
  } cases[] = {
      {SDL_HAT_UP, 1, 0, 0, 0},       {SDL_HAT_RIGHTDOWN, 0, 1, 0, 1}, {SDL_HAT_LEFTUP, 1, 0, 1, 0},
      {SDL_HAT_CENTERED, 0, 0, 0, 0}, {SDL_HAT_LEFT, 0, 0, 1, 0},
  };
  // The hat is not centred between cases, so one event may have to release and press together.
  // Going from RIGHTDOWN to LEFTUP must clear down and right while it sets up and left.
  for (const Case& c : cases) {
    hat(c.hat);
    tecla();
    EXPECT_EQ(kbdFLAGS[KEY_UP], c.up) << int(c.hat);
    EXPECT_EQ(kbdFLAGS[KEY_DOWN], c.down) << int(c.hat);
    EXPECT_EQ(kbdFLAGS[KEY_LEFT], c.left) << int(c.hat);
    EXPECT_EQ(kbdFLAGS[KEY_RIGHT], c.right) << int(c.hat);
  }
  EXPECT_EQ(mem[glob::last_scan], KEY_LEFT);
  // Three events are queued and a single tecla() takes them all. The hat lets go of left before
  // the stick presses right and up.
  hat(SDL_HAT_CENTERED);
  axis(0, 30000);
  axis(1, -30000);
  tecla();
  EXPECT_EQ(kbdFLAGS[KEY_RIGHT], 1);
  EXPECT_EQ(kbdFLAGS[KEY_UP], 1);
  EXPECT_EQ(kbdFLAGS[KEY_LEFT], 0);
  axis(0, GAMEPAD_DEAD_ZONE - 1);  // inside the dead zone: let go
  tecla();
  EXPECT_EQ(kbdFLAGS[KEY_RIGHT], 0);
  EXPECT_EQ(kbdFLAGS[KEY_UP], 1);
}

// The d-pad and the stick holding one direction: it stays down until both
// let go.
TEST_F(Gamepad, ADirectionHeldTwiceIsLetGoOnce) {
  hat(SDL_HAT_UP);
  axis(1, -32000);
  // The hat lets go while the stick is still at -32000, so the release of one source must not
  // clear a key the other still holds.
  hat(SDL_HAT_CENTERED);
  tecla();
  EXPECT_EQ(kbdFLAGS[KEY_UP], 1);
  axis(1, 0);
  tecla();
  EXPECT_EQ(kbdFLAGS[KEY_UP], 0);
}

TEST_F(Gamepad, ButtonsPressTheNamedKeysWithTheirShiftFlags) {
  button(0, true);
  tecla();
  EXPECT_EQ(kbdFLAGS[KEY_CTRL], 1);
  // The pad's CTRL has to reach shift_flags as well as the key state, as a real CTRL key does.
  EXPECT_EQ(mem[glob::shift_flags] & SF_CTRL, SF_CTRL);
  button(1, true);
  tecla();
  EXPECT_EQ(kbdFLAGS[KEY_SPACE], 1);
  EXPECT_EQ(mem[glob::last_char], ' ');
  hat(SDL_HAT_DOWN);
  tecla();
  // Letting go of another key keeps the CTRL the pad still holds.
  hat(SDL_HAT_CENTERED);
  // A key release rebuilds shift_flags from SDL's modifier state, which knows nothing of the pad,
  // so the pad's own CTRL must be put back afterwards.
  tecla();
  EXPECT_EQ(mem[glob::shift_flags] & SF_CTRL, SF_CTRL);
  button(0, false);
  button(1, false);
  tecla();
  EXPECT_EQ(kbdFLAGS[KEY_CTRL], 0);
  EXPECT_EQ(kbdFLAGS[KEY_SPACE], 0);
  EXPECT_EQ(mem[glob::shift_flags] & SF_CTRL, 0);
  button(2, true);  // named no key
  button(3, true);
  tecla();
  EXPECT_EQ(kbdFLAGS[KEY_A], 1);
  EXPECT_EQ(mem[glob::last_scan], KEY_A);
}

TEST_F(Gamepad, OffByDefaultNothingIsPressed) {
  gamepad_configure(false, "lctrl,space");
  hat(SDL_HAT_UP);
  button(0, true);
  tecla();
  EXPECT_EQ(kbdFLAGS[KEY_UP], 0);
  EXPECT_EQ(kbdFLAGS[KEY_CTRL], 0);
  EXPECT_EQ(mem[glob::last_scan], 0);
}

// The screenshot key's release wait pumps the pad's release of it (a
// window close queued behind ends the wait should the release be lost).
TEST_F(Gamepad, ReleaseWaitsSeeThePad) {
  gamepad_configure(true, "p");
  button(0, true);
  tecla();
  ASSERT_EQ(kbdFLAGS[KEY_P], 1);
  // The flags are poked because only P comes from the pad; capture_step needs to see CTRL and ALT
  // held with it.
  poke(glob::shift_flags, SF_CTRL | SF_ALT);
  button(0, false);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  // The queue is first in, first out, so the release is read before the quit. In the other order
  // the wait could end with P still down.
  push(quit);
  capture_step(copia);
  EXPECT_EQ(kbdFLAGS[KEY_P], 0);
  // The queued quit can raise the end request, which is global and would otherwise be seen by
  // later tests.
  alt_x = 0;
}

// Names are lower case, blanks around them are ignored, and an empty entry is allowed. The
// modifier needs its side, so "lctrl" passes and "ctrl" does not. A list holds at most 16 entries:
// a to p passes, a to q is one too many.
TEST(GamepadKeys, NamesAndLists) {
  struct {
    const char* keys;
    bool valid;
  } cases[] = {{"lctrl,space", true}, {"a, b ,return,f12", true}, {"", true}, {",,x", true},
               {"f13", false},        {"ctrl", false},            {"A", false}, {"a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p", true},
               {"a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q", false}};
  for (const auto& c : cases) EXPECT_EQ(gamepad_keys_valid(c.keys), c.valid) << c.keys;
}

}  // namespace
