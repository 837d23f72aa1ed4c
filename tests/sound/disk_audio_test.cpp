// disk_audio_test.cpp - games run by the real zot32run with SDL's disk
// audio driver, which writes every mixed buffer to a file: the samples
// heard are compared value for value with the sound files (written by sox)
// at rates 256, 512 and 16, once and looping, muted and not. The games
// wait for the audio by keeping all eight channels busy and polling `sound`
// until one is free again: no clock is involved.
//
// Also: what start-up prints for sound, and a game without sound.
//
// Depends on: tests/support/harness.h (run_zot, write_program, temp_dir,
// startup_banner), tests/sound/sound_files.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/sound/sound_files.h"
#include "tests/support/harness.h"

namespace {

constexpr int BUFFER_VALUES = 2048;  // 1024 stereo frames of 16 bits
constexpr int POLL_LIMIT = 5000000;
constexpr int TONE_VALUES = 8 * BUFFER_VALUES;
constexpr int LOOP_VALUES = 3000;
constexpr int MARKER_BYTES = 2048;  // bare data: 8 values each, 16384 in all

// ---- the sounds ---------------------------------------------------------------------

// Distinct, never zero: left values count up, right ones down.
Samples tone(int n, int base) {
  Samples s;
  for (int p = 0; p < n; p++) s.push_back(int16_t(p % 2 == 0 ? base + p / 2 + 1 : -(base + p / 2 + 1)));
  return s;
}

// ---- the games ------------------------------------------------------------------------

const std::string kHead = R"(
text tone_wav "tone.wav"
text loop_wav "loop.wav"
text marker_pcm "marker.pcm"
text quiet_pcm "quiet.pcm"
text result "result.dat"
global s, l, m, q, first, second, ninth, freed, polls, spare
process main()
)";

std::string n(int v) { return std::to_string(v); }

std::string load(const std::string& g, const std::string& text, int loop) {
  return "  PUSH " + g + "\n  PUSH " + text + "\n  PUSH " + n(loop) + "\n  BUILTIN load_pcm\n  ASSIGN\n  POP\n";
}

std::string play(const std::string& g, const std::string& snd, int volume, int rate) {
  return "  PUSH " + g + "\n  PUSH " + snd + "\n  LOAD\n  PUSH " + n(volume) + "\n  PUSH " + n(rate) +
         "\n  BUILTIN sound\n  ASSIGN\n  POP\n";
}

std::string change(const std::string& ch, int volume, int rate) {
  return "  PUSH " + ch + "\n  LOAD\n  PUSH " + n(volume) + "\n  PUSH " + n(rate) + "\n  BUILTIN change_sound\n  POP\n";
}

// Frames until `sound(snd)` finds a free channel (stored in `freed`).
std::string wait_free(const std::string& label, const std::string& snd) {
  return label + ":\n  FRAME\n  PUSH polls\n  POSTINC\n  PUSH " + n(POLL_LIMIT) + "\n  GT\n  JFALSE " + label +
         "_go\n  PUSH 3\n  BUILTIN exit\n" + label + "_go:\n  PUSH freed\n  PUSH " + snd +
         "\n  LOAD\n  PUSH 256\n  PUSH 256\n  BUILTIN sound\n  ASSIGN\n  PUSH -1\n  EQ\n  JFALSE " + label +
         "_done\n  JUMP " + label + "\n" + label + "_done:\n";
}

std::string fill(int count) {
  std::string s;
  for (int i = 0; i < count; i++) s += play("spare", "q", 256, 256);
  return s;
}

const std::string kFinish = "  PUSH result\n  PUSH s\n  PUSH 10\n  BUILTIN save\n  POP\n  PUSH 0\n  BUILTIN exit\n";

struct Result {
  std::map<std::string, int32_t> cells;
  Samples heard;
};

class DiskAudio : public testing::Test {
 protected:
  void SetUp() override {
    if (!have_tool("sox")) GTEST_SKIP() << "sox is not installed";
    dir = temp_dir("game");
    ASSERT_TRUE(sox_wav(dir + "/tone.wav", bytes_of(tone(TONE_VALUES, 0)), "-r 44100 -e signed -b 16 -c 2"));
    ASSERT_TRUE(sox_wav(dir + "/loop.wav", bytes_of(tone(LOOP_VALUES, 10000)), "-r 44100 -e signed -b 16 -c 2"));
    write_file(dir + "/marker.pcm", Bytes(MARKER_BYTES, 0x80));
    write_file(dir + "/quiet.pcm", Bytes(64, 0x80));
  }

  Result run_game(const std::string& body) {
    Result r;
    write_program(kHead + body + kFinish, dir + "/game.prg");
    ProcessRun run = run_zot({ZOT32RUN_PATH, "game.prg"}, dir,
                             {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + dir + "/out.raw", "SDL_DISKAUDIODELAY=1"});
    EXPECT_EQ(run.status, 0) << run.out;
    std::string printed = run.out.substr(std::min(run.out.size(), startup_banner().size()));
    EXPECT_EQ(run.out.substr(0, startup_banner().size()), startup_banner());
    EXPECT_EQ(printed, "Looking for save file: dat/result.dat\nLooking for save file: result.dat\n");
    Bytes cells = read_file(dir + "/result.dat");
    const char* names[] = {"s", "l", "m", "q", "first", "second", "ninth", "freed", "polls", "spare"};
    for (size_t i = 0; i < std::size(names) && 4 * i + 3 < cells.size(); i++)
      r.cells[names[i]] = int32_t(cells[4 * i] | cells[4 * i + 1] << 8 | cells[4 * i + 2] << 16 | uint32_t(cells[4 * i + 3]) << 24);
    r.heard = samples_of(read_file(dir + "/out.raw"));
    return r;
  }

  std::string dir;
};

size_t first_sound(const Samples& s, size_t from = 0) {
  for (size_t i = from; i < s.size(); i++)
    if (s[i] != 0) return i;
  return s.size();
}

bool silent(const Samples& s, size_t from, size_t to) {
  return std::all_of(s.begin() + long(from), s.begin() + long(std::min(to, s.size())), [](int16_t v) { return v == 0; });
}

// What is heard of a sound that plays once: silence, the sound from the
// start of a buffer, silence to the end.
void expect_once(const Samples& heard, const Samples& sound) {
  size_t start = first_sound(heard);
  ASSERT_LT(start, heard.size()) << "nothing was heard";
  EXPECT_EQ(start % BUFFER_VALUES, 0u) << "the sound did not start with a buffer";
  ASSERT_GE(heard.size(), start + sound.size()) << "the game ended before the sound";
  EXPECT_TRUE(std::equal(sound.begin(), sound.end(), heard.begin() + long(start))) << "the samples differ";
  EXPECT_TRUE(silent(heard, start + sound.size(), heard.size())) << "something was heard after the end";
}

TEST_F(DiskAudio, OwnSpeedThenTheChannelIsFree) {
  Result r = run_game(load("s", "tone_wav", 0) + load("q", "quiet_pcm", 1) + play("first", "s", 256, 256) + fill(7) +
                      play("ninth", "q", 256, 256) + wait_free("w", "q"));
  EXPECT_EQ(r.cells["s"], 0);
  EXPECT_EQ(r.cells["first"], 0);
  EXPECT_EQ(r.cells["ninth"], -1) << "a ninth sound found a channel";
  EXPECT_EQ(r.cells["freed"], 0) << "the ended sound's channel was not the one freed";
  EXPECT_LT(r.cells["polls"], POLL_LIMIT);
  expect_once(r.heard, tone(TONE_VALUES, 0));
}

// An IMA ADPCM file from sox is heard as sox decodes it, value for value.
TEST_F(DiskAudio, ImaAdpcmFileHeardAsDecoded) {
  // Loud enough that the decoding starts with a value heard.
  ASSERT_TRUE(sox_wav(dir + "/tone.wav", bytes_of(tone(TONE_VALUES, 5000)), "-r 44100 -e signed -b 16 -c 2",
                      "-e ima-adpcm"));
  Samples decoded = samples_of(sox_raw(dir + "/tone.wav", "-e signed -b 16"));
  ASSERT_GE(decoded.size(), size_t(TONE_VALUES));
  ASSERT_NE(decoded[0], 0);
  Result r = run_game(load("s", "tone_wav", 0) + load("q", "quiet_pcm", 1) + play("first", "s", 256, 256) + fill(7) +
                      wait_free("w", "q"));
  EXPECT_EQ(r.cells["s"], 0);
  EXPECT_EQ(r.cells["freed"], r.cells["first"]);
  expect_once(r.heard, decoded);
}

// At 512 every second value is heard: the left ones, in both channels.
TEST_F(DiskAudio, DoubleSpeedSkipsEverySecondValue) {
  Result r = run_game(load("s", "tone_wav", 0) + load("q", "quiet_pcm", 1) + play("first", "s", 256, 512) + fill(7) +
                      wait_free("w", "q"));
  EXPECT_EQ(r.cells["freed"], r.cells["first"]);
  Samples every_second, all = tone(TONE_VALUES, 0);
  for (size_t i = 0; i < all.size(); i += 2) every_second.push_back(all[i]);
  expect_once(r.heard, every_second);
}

// A looping sound runs on without a gap for as long as a silent marker of
// more than five times its length plays beside it.
TEST_F(DiskAudio, LoopingSoundRestarts) {
  Result r = run_game(load("l", "loop_wav", 1) + load("m", "marker_pcm", 0) + load("q", "quiet_pcm", 1) +
                      play("first", "l", 256, 256) + play("second", "m", 256, 256) + fill(6) +
                      play("ninth", "q", 256, 256) + wait_free("w", "q"));
  EXPECT_EQ(r.cells["ninth"], -1);
  EXPECT_EQ(r.cells["freed"], r.cells["second"]) << "the marker's channel was not freed";
  Samples sound = tone(LOOP_VALUES, 10000);
  size_t start = first_sound(r.heard);
  ASSERT_LT(start, r.heard.size());
  size_t heard = r.heard.size() - start;
  EXPECT_GE(heard, size_t(MARKER_BYTES) * 8) << "the game ended before the marker";
  size_t bad = 0;
  for (size_t j = 0; j < heard; j++) bad += r.heard[start + j] != sound[j % sound.size()];
  EXPECT_EQ(bad, 0u) << "of " << heard << " values after the start";
}

// The rate written while the audio thread reads it, frame after frame with
// no other call into the mixer in between: what is heard stays exact.
TEST_F(DiskAudio, RateWrittenWhilePlaying) {
  std::string changes = "  PUSH 0\n  PUSH polls\n  ASSIGN\n  POP\nchanges:\n" + change("first", 256, 256) +
                        "  FRAME\n  PUSH polls\n  PREINC\n  PUSH 3000\n  LT\n  JFALSE changed\n  JUMP changes\n"
                        "changed:\n";
  Result r = run_game(load("l", "loop_wav", 1) + load("m", "marker_pcm", 0) + load("q", "quiet_pcm", 1) +
                      play("first", "l", 256, 256) + fill(6) + changes + play("second", "m", 256, 256) +
                      wait_free("w", "m"));
  Samples sound = tone(LOOP_VALUES, 10000);
  size_t start = first_sound(r.heard);
  ASSERT_LT(start, r.heard.size());
  size_t heard = r.heard.size() - start, bad = 0;
  EXPECT_GE(heard, size_t(MARKER_BYTES) * 8);
  for (size_t j = 0; j < heard; j++) bad += r.heard[start + j] != sound[j % sound.size()];
  EXPECT_EQ(bad, 0u) << "of " << heard << " values after the start";
}

// change_sound(c, -5, 3): volume 0 (nothing heard) and rate 16; later
// change_sound(c, 256, 3) makes it heard at 16/256 of its speed, from
// where the silent playing had brought it.
TEST_F(DiskAudio, ChangeSoundMutesAndSlowsDown) {
  Result r = run_game(load("s", "tone_wav", 0) + load("m", "marker_pcm", 0) + load("q", "quiet_pcm", 1) +
                      play("first", "s", 256, 256) + change("first", -5, 3) + play("second", "m", 256, 256) +
                      fill(6) + wait_free("w1", "m") + change("first", 256, 3) + wait_free("w2", "m"));
  EXPECT_EQ(r.cells["first"], 0);
  Samples sound = tone(TONE_VALUES, 0);
  const Samples& h = r.heard;
  size_t start = first_sound(h);
  ASSERT_LT(start, h.size()) << "nothing was heard";
  // The audio thread may have mixed one buffer between sound and
  // change_sound, at the sound's own speed.
  if (std::equal(sound.begin(), sound.begin() + BUFFER_VALUES, h.begin() + long(start)))
    start = first_sound(h, start + BUFFER_VALUES);
  ASSERT_LT(start, h.size());
  EXPECT_EQ(start % BUFFER_VALUES, 0u);
  auto found = std::find(sound.begin(), sound.end(), h[start]);
  ASSERT_NE(found, sound.end()) << "heard a value that is not in the sound";
  size_t from = size_t(found - sound.begin());
  EXPECT_GE(from, size_t(MARKER_BYTES) * 8 / 16) << "the silent part did not advance at rate 16";
  EXPECT_EQ(from % (BUFFER_VALUES / 16), 0u);
  // Heard from the buffer after the second marker started, or the one
  // after that, to the marker's end at least.
  size_t heard = h.size() - start, bad = 0;
  EXPECT_GE(heard, size_t(MARKER_BYTES) * 8 - BUFFER_VALUES);
  for (size_t j = 0; j < heard; j++) bad += h[start + j] != sound[from + j / 16];
  EXPECT_EQ(bad, 0u) << "of " << heard << " values heard at rate 16";
}

// ---- start-up and games without sound ------------------------------------------------

const std::string kLoadAndExit = R"(
text beep "beep.pcm"
process main()
  PUSH beep
  PUSH 0
  BUILTIN load_pcm
  PUSH 10
  ADD
  BUILTIN exit
end process
)";

TEST(SoundStart, OrdinaryImageStartsSound) {
  std::string dir = temp_dir("kind0");
  write_file(dir + "/beep.pcm", Bytes(100, 0x90));
  write_program(kLoadAndExit, dir + "/game.prg");
  ProcessRun run = run_zot({ZOT32RUN_PATH, "game.prg"}, dir);
  EXPECT_EQ(run.status, 10) << run.out;
  EXPECT_EQ(run.out, startup_banner());
  EXPECT_GT(run.out.size(), startup_banner(true, false).size()) << "start-up printed nothing for sound";
}

TEST(SoundStart, KindOneRunsWithoutSound) {
  std::string dir = temp_dir("kind1");
  write_file(dir + "/beep.pcm", Bytes(100, 0x90));
  write_program(".kind 1\n" + kLoadAndExit, dir + "/game.prg");
  ProcessRun run = run_zot({ZOT32RUN_PATH, "game.prg"}, dir);
  EXPECT_EQ(run.status, 9) << run.out;
  EXPECT_EQ(run.out, startup_banner(true, false) + "Mix_LoadWAV: Audio device hasn't been opened\n");
}

// A device that cannot be opened is reported on standard error; the game
// runs on and every load gives -1.
TEST(SoundStart, NoAudioDevice) {
  std::string dir = temp_dir("nodevice");
  write_file(dir + "/beep.pcm", Bytes(100, 0x90));
  write_program(kLoadAndExit, dir + "/game.prg");
  int status = run_tool("cd '" + dir + "' && ZOT_HEADLESS=1 ZOT_SPLASH=0 SDL_AUDIODRIVER=no_such_driver '" +
                        std::string(ZOT32RUN_PATH) + "' game.prg >out.txt 2>err.txt");
  EXPECT_EQ(status, 9);
  Bytes out = read_file(dir + "/out.txt"), err = read_file(dir + "/err.txt");
  EXPECT_EQ(std::string(out.begin(), out.end()), startup_banner() + "Mix_LoadWAV: Audio device hasn't been opened\n");
  std::string errors(err.begin(), err.end());
  EXPECT_NE(errors.find("Unable to initialize audio: "), std::string::npos) << errors;
}

}  // namespace
