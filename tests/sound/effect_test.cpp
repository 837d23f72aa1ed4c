// effect_test.cpp - the rate effect on a chunk built here: each step, the
// clamps, the end of a sound that plays once or loops, and buffers it must
// overwrite whole whatever the record holds.
//
// Depends on: sound/mixer.h.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sound/mixer.h"

namespace {

constexpr int SLOT = 5, CH = 3, TOTAL = 40;
constexpr int16_t GARBAGE = 0x5a5a;

int16_t value(int i) { return int16_t(1000 + i); }

class Effect : public testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < TOTAL; i++) data.push_back(value(i));
    chunk.allocated = 0;
    chunk.abuf = reinterpret_cast<Uint8*>(data.data());
    chunk.alen = Uint32(data.size() * 2);
    chunk.volume = 128;
    saved = sonido[SLOT];
    sonido[SLOT] = {1, &chunk, 0};
  }
  void TearDown() override {
    sonido[SLOT] = saved;
    channels[CH].ended.store(false);
  }

  // Runs the effect on `n` values of garbage, with the record at rate and
  // position; the values written.
  std::vector<int16_t> run(int rate, int position, int n = 8, int channel = CH) {
    if (channel == CH) {
      channels[CH].rate = rate;
      channels[CH].position = position;
      channels[CH].sound = SLOT;
      channels[CH].ended = false;
    }
    std::vector<int16_t> out(size_t(n), GARBAGE);
    freqEffect(channel, out.data(), n * 2, nullptr);
    return out;
  }

  std::vector<int16_t> data;
  Mix_Chunk chunk{};
  SoundSlot saved{};
};

// Indices into the data; -1 stands for silence.
std::vector<int16_t> at(const std::vector<int>& indices) {
  std::vector<int16_t> v;
  for (int i : indices) v.push_back(i < 0 ? int16_t(0) : value(i));
  return v;
}

struct StepCase {
  const char* name;
  int rate, position, loop;
  std::vector<int> expect;  // indices read
  int position_after, rate_after;
  bool ended;
};

class Steps : public Effect, public testing::WithParamInterface<StepCase> {};

TEST_P(Steps, ReadsAtTheRate) {
  const StepCase& c = GetParam();
  sonido[SLOT].loop = uint8_t(c.loop);
  EXPECT_EQ(run(c.rate, c.position), at(c.expect));
  EXPECT_EQ(channels[CH].position.load(), c.position_after);
  EXPECT_EQ(channels[CH].rate.load(), c.rate_after);
  EXPECT_EQ(channels[CH].ended.load(), c.ended);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Steps,
    testing::Values(
        StepCase{"own_speed", 256, 0, 0, {0, 1, 2, 3, 4, 5, 6, 7}, 8, 256, false},
        StepCase{"half_speed", 128, 10, 0, {10, 10, 11, 11, 12, 12, 13, 13}, 14, 128, false},
        StepCase{"stopped", 0, 5, 0, {5, 5, 5, 5, 5, 5, 5, 5}, 5, 0, false},
        StepCase{"four_times", 1024, 0, 0, {0, 4, 8, 12, 16, 20, 24, 28}, 32, 1024, false},
        // 300/256 = 1.171875 per value; 9.375 values read, the fraction dropped.
        StepCase{"uneven", 300, 0, 0, {0, 1, 2, 3, 4, 5, 7, 8}, 9, 300, false},
        StepCase{"uneven_next_buffer", 300, 9, 0, {9, 10, 11, 12, 13, 14, 16, 17}, 18, 300, false},
        StepCase{"above_1024_clamped", 5000, 0, 0, {0, 4, 8, 12, 16, 20, 24, 28}, 32, 1024, false},
        StepCase{"negative_clamped", -7, 6, 0, {6, 6, 6, 6, 6, 6, 6, 6}, 6, 0, false},
        StepCase{"ends_inside", 256, 36, 0, {36, 37, 38, 39, -1, -1, -1, -1}, 40, 256, true},
        StepCase{"ends_with_buffer", 256, 32, 0, {32, 33, 34, 35, 36, 37, 38, 39}, 40, 256, true},
        StepCase{"ends_four_times", 1024, 30, 0, {30, 34, 38, -1, -1, -1, -1, -1}, 42, 1024, true},
        StepCase{"loops_inside", 1024, 30, 1, {30, 34, 38, -1, -1, -1, -1, -1}, 0, 1024, false},
        StepCase{"loops_with_buffer", 256, 32, 1, {32, 33, 34, 35, 36, 37, 38, 39}, 0, 256, false},
        StepCase{"loop_flag_2_plays_once", 256, 36, 2, {36, 37, 38, 39, -1, -1, -1, -1}, 40, 256, true},
        StepCase{"past_the_end", 256, 40, 0, {-1, -1, -1, -1, -1, -1, -1, -1}, 40, 256, true}),
    [](const testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

// A looping sound runs on from its beginning in the buffer after the one
// where it ended.
TEST_F(Effect, LoopRestartsInTheNextBuffer) {
  sonido[SLOT].loop = 1;
  EXPECT_EQ(run(512, 30), at({30, 32, 34, 36, 38, -1, -1, -1}));
  std::vector<int16_t> out(8, GARBAGE);
  freqEffect(CH, out.data(), 16, nullptr);
  EXPECT_EQ(out, at({0, 2, 4, 6, 8, 10, 12, 14}));
  EXPECT_EQ(channels[CH].position.load(), 16);
}

// Once ended, the channel stays silent until it is halted.
TEST_F(Effect, EndedSoundStaysSilent) {
  run(256, 38);
  ASSERT_TRUE(channels[CH].ended.load());
  for (int buffer = 0; buffer < 3; buffer++) {
    std::vector<int16_t> out(8, GARBAGE);
    freqEffect(CH, out.data(), 16, nullptr);
    EXPECT_EQ(out, at({-1, -1, -1, -1, -1, -1, -1, -1}));
  }
  EXPECT_EQ(channels[CH].position.load(), 40);
}

TEST_F(Effect, LongBufferBeyondTheData) {
  std::vector<int16_t> out = run(256, 0, 100);
  std::vector<int> expect;
  for (int i = 0; i < 100; i++) expect.push_back(i < TOTAL ? i : -1);
  EXPECT_EQ(out, at(expect));
}

// The whole buffer is written, an odd last byte included.
TEST_F(Effect, OddLengthLastByteSilenced) {
  channels[CH].rate = 256;
  channels[CH].position = 0;
  channels[CH].sound = SLOT;
  std::vector<uint8_t> out(17, 0x5a);
  freqEffect(CH, out.data(), 17, nullptr);
  std::vector<int16_t> first(8);
  std::memcpy(first.data(), out.data(), 16);
  EXPECT_EQ(first, at({0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(out[16], 0);
}

// A record that names no loaded sound, or a channel without a record, gives
// silence and leaves the record's position alone.
TEST_F(Effect, NothingToPlayGivesSilence) {
  sonido[SLOT].chunk = nullptr;
  EXPECT_EQ(run(256, 7), at({-1, -1, -1, -1, -1, -1, -1, -1}));
  EXPECT_EQ(channels[CH].position.load(), 7);
  sonido[SLOT].chunk = &chunk;
  for (int code : {-1, SOUND_SLOTS, 1 << 30}) {
    channels[CH].sound = code;
    std::vector<int16_t> out(8, GARBAGE);
    freqEffect(CH, out.data(), 16, nullptr);
    EXPECT_EQ(out, at({-1, -1, -1, -1, -1, -1, -1, -1})) << code;
  }
  for (int ch : {-1, CHANNEL_RECORDS}) EXPECT_EQ(run(256, 0, 8, ch), at({-1, -1, -1, -1, -1, -1, -1, -1}));
}

}  // namespace
