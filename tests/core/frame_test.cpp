// frame_test.cpp - the frame start and end on a clock the test controls:
// pacing and skipping, the frame-rate average, timers, removal of killed
// processes, and the latched restore mode.
#include <gtest/gtest.h>

#include <cstring>

#include "core/memory_image.h"
#include "core/scheduler.h"
#include "graphics/screen.h"
#include "tests/support/harness.h"

namespace {

uint32_t fake_ms = 0;
uint32_t fake_step = 0;  // added on every read, so waits end
uint32_t fake_ticks() { return fake_ms += fake_step; }

class Frame : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(load_in_process("process main()\nloop:\n  FRAME\n  JUMP loop\n"));
    ticks_source = fake_ticks;
    unpaced = 0;
    pacing_sleep = 0;
    fake_step = 0;
  }
  void TearDown() override { ticks_source = old_source; }
  uint32_t (*old_source)() = ticks_source;
};

TEST_F(Frame, LateFrameWithoutSkipsRestartsThePace) {
  fake_ms = 1000;  // clock 100, due at 5.5
  frame_start();
  EXPECT_EQ(saltar_volcado, 0);
  EXPECT_EQ(volcados_saltados, 0);
  EXPECT_DOUBLE_EQ(freloj, 100 + 5.5);
}

TEST_F(Frame, LateFramesAreSkippedUpToTheLimit) {
  max_saltos = 2;
  freloj = 50;
  ireloj = 10;
  fake_ms = 1000;  // clock 100: late by more than a third of a frame
  frame_start();
  EXPECT_EQ(saltar_volcado, 1);
  EXPECT_DOUBLE_EQ(freloj, 60);
  frame_start();
  EXPECT_EQ(volcados_saltados, 2);
  EXPECT_DOUBLE_EQ(freloj, 70);
  frame_start();  // the limit is reached: give up catching up
  EXPECT_EQ(saltar_volcado, 0);
  EXPECT_EQ(volcados_saltados, 0);
  EXPECT_DOUBLE_EQ(freloj, 110);
}

TEST_F(Frame, OnTimeFrameWaitsForItsDueTime) {
  freloj = 120.7;
  ireloj = 5;
  fake_ms = 1000;
  fake_step = 1;
  frame_start();
  EXPECT_GE(fake_ms, 1200u);  // waited until the clock reached 120
  EXPECT_LT(fake_ms, 1215u);
  EXPECT_DOUBLE_EQ(freloj, 125.7);
  EXPECT_EQ(saltar_volcado, 0);
}

TEST_F(Frame, SlightlyLateIsStillOnTime) {
  freloj = 100;
  ireloj = 6;
  fake_ms = 1010;  // clock 101 <= 100 + 6 / 3
  frame_start();
  EXPECT_DOUBLE_EQ(freloj, 106);
}

TEST_F(Frame, FrameRateAverageAndTimers) {
  ultimo_reloj = 95;
  freloj = 1000;  // not late
  fake_ms = 1000;
  unpaced = 1;
  mem[glob::timer + 3] = 7;
  frame_start();
  EXPECT_FLOAT_EQ(ffps, float((18.2f * 49.0 + 100.0 / 5) / 50));
  EXPECT_EQ(mem[glob::fps], 18);
  EXPECT_EQ(mem[glob::timer + 0], 5);
  EXPECT_EQ(mem[glob::timer + 3], 12);
  EXPECT_EQ(ultimo_reloj, 100);
}

TEST_F(Frame, KilledProcessesGoAtFrameStart) {
  mem[id_start + loc::status] = ST_KILLED;
  unpaced = 1;
  frame_start();
  EXPECT_EQ(mem[id_start + loc::status], ST_FREE);
  EXPECT_EQ(procesos, 0);
}

// The game may write anything into the mouse buttons and the joystick
// record; the idle sums wrap around instead of overflowing, and a changed
// sum still restarts the idle time.
TEST_F(Frame, IdleSumsOfExtremeCellsWrapAround) {
  unpaced = 1;
  fake_ms = 1000;
  ss_time = 3000;
  mem[glob::mouse + 0] = INT32_MAX;  // clamped to 319 by the frame start
  mem[glob::mouse + 1] = INT32_MAX;  // clamped to 199
  for (int c : {9, 10, 11}) mem[glob::mouse + c] = INT32_MAX;
  for (int c : {0, 1, 4, 5, 6, 7}) mem[glob::joy + c] = INT32_MAX;
  mem[glob::joy_mode] = 1;
  last_mou_check = last_joy_check = 0;
  ss_time_counter = 0;
  frame_start();
  EXPECT_EQ(mou_check, INT32_MIN + 515);  // 319 + 199 + 3 x INT32_MAX
  EXPECT_EQ(last_mou_check, mou_check);
  EXPECT_EQ(joy_check, -6);  // 6 x INT32_MAX
  EXPECT_EQ(last_joy_check, joy_check);
  EXPECT_EQ(ss_time_counter, 100 + 3000);
  mem[glob::mouse + 11] = INT32_MIN;
  frame_start();
  EXPECT_EQ(mou_check, INT32_MIN + 516);  // INT32_MIN - INT32_MAX wraps to 1
  EXPECT_EQ(mouse_sum(), mou_check);
}

struct RestoreCase {
  int latched, current;
  bool restored;
};
class Restore : public Frame, public testing::WithParamInterface<RestoreCase> {};

TEST_P(Restore, LatchedModeDecidesHowCurrentDecidesWhether) {
  std::memset(copia, 1, size_t(vga_an) * vga_al);
  std::memset(copia2, 7, size_t(vga_an) * vga_al);
  old_restore_type = GetParam().latched;
  mem[glob::restore_type] = GetParam().current;
  frame_end();
  EXPECT_EQ(copia[123], GetParam().restored ? 7 : 1);
}
INSTANTIATE_TEST_SUITE_P(Table, Restore,
                         testing::Values(RestoreCase{1, 1, true}, RestoreCase{1, 0, true},
                                         RestoreCase{0, 1, false}, RestoreCase{1, 2, false},
                                         RestoreCase{1, -1, false}));

}  // namespace
