// builtins_test.cpp - the sound built-ins on SDL_mixer's dummy device:
// sound, change_sound, stop_sound, unload_pcm, set_volume, the channel
// records they fill and the mixer's view of the channels, and the halting
// of ended channels at the frame start.
//
// Depends on: sound/mixer.h, sound/sound_builtins.h, core/memory_image.h,
// tests/support (builtin_call.h, harness.h), tests/sound/sound_files.h.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "core/memory_image.h"
#include "sound/mixer.h"
#include "sound/sound_builtins.h"
#include "tests/sound/sound_files.h"
#include "tests/support/builtin_call.h"
#include "tests/support/harness.h"

namespace fs = std::filesystem;

namespace {

// Calls the sound built-ins inside the test process and compares what they return with SDL_mixer's
// own state and the shared `channels` records. The fixture loads one sound, and small helpers wrap
// the calls that start, change and stop it. The mixer, the records, the loaded sounds and the
// working directory outlive a single test, so the fixture resets the sounds before and after each
// one and puts the directory back.
constexpr int LOAD_PCM = BI_load_pcm, UNLOAD_PCM = BI_unload_pcm, SOUND = BI_sound, STOP_SOUND = BI_stop_sound,
              CHANGE_SOUND = BI_change_sound, SET_VOLUME = BI_set_volume;

// The tests call the built-ins directly; the program is there so that `sym("beep")` has a text to
// find.
constexpr const char* kProgram = R"(
text beep "beep.pcm"
process main()
loop:
  FRAME
  JUMP loop
end process
)";

class SoundBuiltins : public testing::Test {
 protected:
  void SetUp() override {
    old_cwd = fs::current_path();
    // Both the program's text and write_file use the relative name beep.pcm, so the directory must
    // change before either is used.
    fs::current_path(temp_dir("work"));
    ASSERT_TRUE(load_in_process(kProgram));
    testing::internal::CaptureStdout();
    InitSound();
    testing::internal::GetCapturedStdout();
    // An argument of -1 asks for the number of channels without changing it.
    ASSERT_GT(Mix_AllocateChannels(-1), 0) << "no audio device, even SDL's dummy one";
    reset_sounds();
    Bytes beep;
    for (int i = 0; i < 20000; i++) beep.push_back(uint8_t(i));
    write_file("beep.pcm", beep);
    // Loaded with the loop flag set, so the sound does not run out while a test counts playing
    // channels. Code 0 is expected because reset_sounds ran first.
    s = call_one_result(LOAD_PCM, load_pcm, {sym("beep"), 1}).result;
    ASSERT_EQ(s, 0);
  }
  void TearDown() override {
    reset_sounds();
    fs::current_path(old_cwd);
  }

  int play(int code, int volume, int rate) { return call_one_result(SOUND, _sound, {code, volume, rate}).result; }
  int change(int ch, int volume, int rate) {
    return call_one_result(CHANGE_SOUND, change_sound, {ch, volume, rate}).result;
  }
  int stop(int ch) { return call_one_result(STOP_SOUND, stop_sound, {ch}).result; }

  fs::path old_cwd;
  int s = -1;
};

TEST_F(SoundBuiltins, SoundFillsTheRecordAtFullVolume) {
  int ch = play(s, 256, 256);
  ASSERT_GE(ch, 0);
  ASSERT_LT(ch, 8);
  EXPECT_EQ(Mix_Playing(ch), 1);
  // Mix_Volume with -1 reads the level and leaves it alone; 256 / 2 gives 128, the mixer's
  // maximum.
  EXPECT_EQ(Mix_Volume(ch, -1), 128);
  EXPECT_EQ(channels[ch].rate.load(), 256);
  EXPECT_EQ(channels[ch].volume.load(), 256);
  EXPECT_EQ(channels[ch].channel.load(), ch);
  EXPECT_EQ(channels[ch].sound.load(), s);
  EXPECT_FALSE(channels[ch].ended.load());
}

// volume / 2, truncated; the mixer caps at 128 and ignores a negative one.
TEST_F(SoundBuiltins, VolumeIsHalvedAndCapped) {
  for (auto [volume, heard] : {std::pair{100, 50}, {101, 50}, {255, 127}, {1000, 128}, {1, 0}}) {
    int ch = play(s, volume, 256);
    ASSERT_GE(ch, 0);
    EXPECT_EQ(Mix_Volume(ch, -1), heard) << volume;
    stop(ch);
  }
  // 60 / 2 leaves 30 on the channel, and stopping does not reset it. The next sound gets the same
  // channel, where -9 / 2 = -4 is ignored.
  int ch = play(s, 60, 256);
  stop(ch);
  EXPECT_EQ(play(s, -9, 256), ch);
  EXPECT_EQ(Mix_Volume(ch, -1), 30) << "a negative volume keeps the channel's last one";
}

TEST_F(SoundBuiltins, RateZeroPlaysNothing) {
  // The sound code comes back instead of a channel. As `s` is 0 it looks just like channel 0, so
  // the playing count has to be checked too.
  EXPECT_EQ(play(s, 256, 0), s);
  EXPECT_EQ(Mix_Playing(-1), 0);
}

TEST_F(SoundBuiltins, NinthSoundGetsNoChannel) {
  std::set<int> used;
  // A set drops duplicates, so eight entries prove that no channel was given out twice.
  for (int i = 0; i < 8; i++) used.insert(play(s, 256, 256));
  EXPECT_EQ(used, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(play(s, 256, 256), -1);
  EXPECT_EQ(Mix_Playing(-1), 8);
}

TEST_F(SoundBuiltins, UnloadedOrBadCodesPlayNothing) {
  for (int code : {1, 127, 128, -1, 1 << 20}) EXPECT_EQ(play(code, 256, 256), -1) << code;
  EXPECT_EQ(Mix_Playing(-1), 0);
}

TEST_F(SoundBuiltins, ChangeSoundClampsRateAndVolume) {
  int ch = play(s, 256, 256);
  // Unlike `sound`, a negative volume here mutes the channel instead of keeping its last level;
  // rate 3 is raised to 16.
  EXPECT_EQ(change(ch, -5, 3), ch);
  EXPECT_EQ(channels[ch].rate.load(), 16);
  EXPECT_EQ(Mix_Volume(ch, -1), 0);
  EXPECT_EQ(change(ch, 90, 700), ch);
  EXPECT_EQ(channels[ch].rate.load(), 700);
  EXPECT_EQ(Mix_Volume(ch, -1), 45);
  // Above 1024 the record keeps the rate until the effect clamps it.
  change(ch, 90, 5000);
  EXPECT_EQ(channels[ch].rate.load(), 5000);
}

TEST_F(SoundBuiltins, ChangeSoundOnEveryChannel) {
  int a = play(s, 256, 256), b = play(s, 256, 300);
  // The volume reaches both channels, 40 / 2 = 20, while their rates stay as they were.
  EXPECT_EQ(change(-1, 40, 100), -1);
  EXPECT_EQ(Mix_Volume(a, -1), 20);
  EXPECT_EQ(Mix_Volume(b, -1), 20);
  EXPECT_EQ(channels[a].rate.load(), 256) << "-1 has no record";
  EXPECT_EQ(channels[b].rate.load(), 300);
}

// Channel numbers the mixer does not have change nothing and harm nothing.
TEST_F(SoundBuiltins, ChannelsOutsideTheMixer) {
  int ch = play(s, 256, 256);
  // 8 and 63 lie past the mixer's eight channels but still have records; 64 and 1000 have neither.
  for (int bad : {-2, -5, INT32_MIN, 8, 63, 64, 1000}) {
    EXPECT_EQ(change(bad, 10, 100), bad);
    EXPECT_EQ(stop(bad), bad);
  }
  EXPECT_EQ(Mix_Playing(ch), 1);
  // Volume 10 would be heard as 5, so 128 shows that no bad number reached the playing channel.
  EXPECT_EQ(Mix_Volume(ch, -1), 128);
  EXPECT_EQ(channels[63].rate.load(), 100) << "records 8..63 exist and take the rate";
}

TEST_F(SoundBuiltins, StopSoundOneOrAll) {
  int a = play(s, 256, 256), b = play(s, 256, 256), c = play(s, 256, 256);
  EXPECT_EQ(stop(b), b);
  EXPECT_EQ(Mix_Playing(b), 0);
  EXPECT_EQ(Mix_Playing(a) + Mix_Playing(c), 2);
  EXPECT_EQ(stop(-1), -1);
  EXPECT_EQ(Mix_Playing(-1), 0);
}

// Unloading a playing sound halts its channels with their effect; a sound
// started there afterwards runs one effect, not two.
TEST_F(SoundBuiltins, UnloadHaltsItsChannels) {
  // Loading the same file again gives a separate code, so this sound must survive the unloading of
  // `s`.
  int other = call_one_result(LOAD_PCM, load_pcm, {sym("beep"), 0}).result;
  int a = play(s, 256, 256), b = play(other, 256, 256);
  EXPECT_EQ(call_one_result(UNLOAD_PCM, unload_pcm, {s}).result, s);
  EXPECT_FALSE(sonido[s].used);
  EXPECT_EQ(sonido[s].chunk, nullptr);
  EXPECT_EQ(Mix_Playing(a), 0);
  EXPECT_EQ(Mix_Playing(b), 1);
  EXPECT_EQ(play(other, 256, 256), a);
  // SDL_mixer returns 0 when the effect is not registered: the first call removes the only one,
  // the second must find none.
  EXPECT_EQ(Mix_UnregisterEffect(a, freqEffect), 1);
  EXPECT_EQ(Mix_UnregisterEffect(a, freqEffect), 0) << "a second effect was left on the channel";
  // The code comes back whether or not anything was unloaded, so the result does not tell success.
  EXPECT_EQ(call_one_result(UNLOAD_PCM, unload_pcm, {s}).result, s) << "unloading twice";
  EXPECT_EQ(call_one_result(UNLOAD_PCM, unload_pcm, {-3}).result, -3);
}

TEST_F(SoundBuiltins, EndedChannelsHaltAtTheFrameStart) {
  int a = play(s, 256, 256), b = play(s, 256, 256);
  // Marked by hand, since a looping sound does not end by itself.
  channels[a].ended = true;
  halt_ended_channels();
  EXPECT_EQ(Mix_Playing(a), 0);
  EXPECT_EQ(Mix_Playing(b), 1);
  EXPECT_FALSE(channels[a].ended.load());
  EXPECT_EQ(Mix_UnregisterEffect(a, freqEffect), 0) << "the halted channel kept its effect";
}

// A mark left from an earlier sound does not halt the next one.
TEST_F(SoundBuiltins, NewSoundClearsAnOldMark) {
  channels[0].ended = true;
  EXPECT_EQ(play(s, 256, 256), 0);
  halt_ended_channels();
  EXPECT_EQ(Mix_Playing(0), 1);
}

TEST_F(SoundBuiltins, SetVolumeClampsTheSetupLevels) {
  // Only 20 and -3 change, to 15 and 0; -7 and 99 stay, so the first two cells are not clamped.
  const int32_t before[8] = {-7, 99, 3, 4, 5, 20, -3, 9};
  for (int i = 0; i < 8; i++) mem[glob::setup + i] = before[i];
  Call c = call(SET_VOLUME, set_volume, {});
  EXPECT_EQ(c.result, 0);
  // Called without arguments, the built-in still leaves one result on the stack.
  EXPECT_EQ(c.sp, PILA_TURN_BASE + 1);
  const int32_t after[8] = {-7, 99, 3, 4, 5, 15, 0, 9};
  for (int i = 0; i < 8; i++) EXPECT_EQ(mem[glob::setup + i], after[i]) << i;
}

}  // namespace
