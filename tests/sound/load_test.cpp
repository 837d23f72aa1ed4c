// load_test.cpp - load_pcm on real sound files: WAV files written by sox
// and espeak-ng in several formats, bare 8-bit data, and bad files
// (truncated, lying sizes, empty, huge, headers the mixer's loader would
// crash on). The data the mixer holds afterwards is compared value for
// value with what the file says.
//
// Depends on: sound/mixer.h, sound/sound_builtins.h, core (memory image,
// messages), tests/support (builtin_call.h, harness.h),
// tests/sound/sound_files.h.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/memory_image.h"
#include "core/messages.h"
#include "sound/mixer.h"
#include "sound/sound_builtins.h"
#include "tests/sound/sound_files.h"
#include "tests/support/builtin_call.h"
#include "tests/support/harness.h"

namespace fs = std::filesystem;

namespace {

constexpr int LOAD_PCM = 37;

constexpr const char* kProgram = R"(
text s0 "s0"
text s1 "s1"
text nested "sub\\s2"
text missing "nothere.wav"
process main()
loop:
  FRAME
  JUMP loop
end process
)";

const std::string kNotLoaded = error_line(msg::pcm_not_loaded, "load_pcm");

class LoadPcm : public testing::Test {
 protected:
  void SetUp() override {
    old_cwd = fs::current_path();
    dir = temp_dir("work");
    fs::current_path(dir);
    ASSERT_TRUE(load_in_process(kProgram));
    testing::internal::CaptureStdout();
    InitSound();
    testing::internal::GetCapturedStdout();
    ASSERT_GT(Mix_AllocateChannels(-1), 0) << "no audio device, even SDL's dummy one";
    reset_sounds();
  }
  void TearDown() override {
    reset_sounds();
    fs::current_path(old_cwd);
  }

  Call load(const char* text, int loop = 0) { return call_one_result(LOAD_PCM, load_pcm, {sym(text), loop}); }

  // Loads `bytes` as file s0: the sound code, with the chunk's data in `got`.
  int load_bytes(const Bytes& bytes, Samples* got = nullptr, std::string* out = nullptr) {
    write_file("s0", bytes);
    Call c = load("s0");
    EXPECT_FALSE(c.exited) << c.out;
    if (out) *out = c.out;
    if (c.result >= 0 && got) *got = chunk_samples(c.result);
    return c.result;
  }

  static Samples chunk_samples(int code) {
    const Mix_Chunk* ch = sonido[code].chunk;
    if (!ch) return {};
    return samples_of(Bytes(ch->abuf, ch->abuf + ch->alen));
  }

  fs::path old_cwd;
  std::string dir;
};

Bytes ramp_u8(size_t n) {
  Bytes b;
  for (size_t i = 0; i < n; i++) b.push_back(uint8_t(i * 37 + 11));
  return b;
}

Samples ramp_s16(size_t n) {
  Samples s;
  for (size_t i = 0; i < n; i++) s.push_back(int16_t(int(i * 997 % 60000) - 30000));
  return s;
}

// ---- files from sox and espeak-ng -------------------------------------------------

struct SoxCase {
  const char* name;
  std::string format;  // sox's description of the raw data
  int bits, channels, times;
};

class SoxFiles : public LoadPcm, public testing::WithParamInterface<SoxCase> {};

TEST_P(SoxFiles, ChunkHoldsTheConvertedSamples) {
  if (!have_tool("sox")) GTEST_SKIP() << "sox is not installed";
  const SoxCase& c = GetParam();
  Bytes raw = c.bits == 8 ? ramp_u8(3000) : bytes_of(ramp_s16(3000));
  ASSERT_TRUE(sox_wav(dir + "/s1", raw, c.format));
  Call r = load("s1");
  ASSERT_GE(r.result, 0) << r.out;
  EXPECT_EQ(r.out, "");
  Samples expect = c.bits == 8 ? from_u8(raw, c.channels, c.times) : from_s16(samples_of(raw), c.channels, c.times);
  Samples got = chunk_samples(r.result);
  ASSERT_EQ(got.size(), expect.size());
  EXPECT_TRUE(got == expect) << "the converted samples differ";
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SoxFiles,
    testing::Values(SoxCase{"u8_mono_11025", "-r 11025 -e unsigned -b 8 -c 1", 8, 1, 4},
                    SoxCase{"u8_stereo_44100", "-r 44100 -e unsigned -b 8 -c 2", 8, 2, 1},
                    SoxCase{"u8_stereo_22050", "-r 22050 -e unsigned -b 8 -c 2", 8, 2, 2},
                    SoxCase{"s16_mono_22050", "-r 22050 -e signed -b 16 -c 1", 16, 1, 2},
                    SoxCase{"s16_stereo_44100", "-r 44100 -e signed -b 16 -c 2", 16, 2, 1},
                    SoxCase{"s16_mono_11025", "-r 11025 -e signed -b 16 -c 1", 16, 1, 4}),
    [](const testing::TestParamInfo<SoxCase>& info) { return std::string(info.param.name); });

// Rates that are not a power of two away from 44100 load as whole stereo
// frames, none lost (SDL 1.2's converter is only exact for powers of two).
TEST_F(LoadPcm, SoxRatesOtherThanPowersOfTwo) {
  if (!have_tool("sox")) GTEST_SKIP() << "sox is not installed";
  for (int rate : {8000, 16000, 48000}) {
    ASSERT_EQ(run_tool("sox -n -r " + std::to_string(rate) + " -b 16 -c 1 -t wav s1 synth 0.25 sine 440 vol 0.5"), 0);
    Call r = load("s1");
    ASSERT_GE(r.result, 0) << rate << ": " << r.out;
    Uint32 alen = sonido[r.result].chunk->alen;
    EXPECT_EQ(alen % 4, 0u) << rate;
    EXPECT_GE(alen / 4, Uint32(rate / 4)) << rate;
    reset_sounds();
  }
}

TEST_F(LoadPcm, EspeakSpeech) {
  if (!have_tool("espeak-ng") || !have_tool("sox")) GTEST_SKIP() << "espeak-ng or sox is not installed";
  ASSERT_EQ(run_tool("espeak-ng -w s1 'hola, mundo' 2>/dev/null"), 0);
  ASSERT_EQ(run_tool("sox --i -r s1 | grep -qx 22050"), 0) << "espeak-ng no longer speaks at 22050 Hz";
  Samples speech = samples_of(sox_raw(dir + "/s1", "-e signed -b 16 -c 1"));
  ASSERT_GT(speech.size(), 1000u);
  Call r = load("s1");
  ASSERT_GE(r.result, 0) << r.out;
  EXPECT_TRUE(chunk_samples(r.result) == from_s16(speech, 1, 2)) << "the speech was not converted value for value";
}

// ---- bare data --------------------------------------------------------------------

TEST_F(LoadPcm, BareDataIs8BitMonoAt11025) {
  Bytes raw = ramp_u8(1001);
  Samples got;
  ASSERT_GE(load_bytes(raw, &got), 0);
  EXPECT_TRUE(got == from_u8(raw, 1, 4));
}

TEST_F(LoadPcm, ThreeBytes) {
  Samples got;
  ASSERT_GE(load_bytes({'a', 'b', 'c'}, &got), 0);
  // 'a' = 0x61 is 0x61 - 0x80 = -31 below the middle: -31 * 256.
  Samples expect;
  for (int v : {-31 * 256, -30 * 256, -29 * 256})
    for (int i = 0; i < 8; i++) expect.push_back(int16_t(v));
  EXPECT_EQ(got, expect);
}

// Data that only starts like a WAV file is bare data.
TEST_F(LoadPcm, AlmostWavIsBareData) {
  Bytes raw = {'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'A', 'V', 'X', 9, 9};
  Samples got;
  ASSERT_GE(load_bytes(raw, &got), 0);
  EXPECT_TRUE(got == from_u8(raw, 1, 4));
}

// ---- slots and loops ---------------------------------------------------------------

TEST_F(LoadPcm, LoopFlagIsTheLowByte) {
  write_file("s0", ramp_u8(50));
  for (auto [loop, flag] : {std::pair{1, 1}, {257, 1}, {0, 0}, {2, 2}, {-255, 1}}) {
    Call c = load("s0", loop);
    ASSERT_GE(c.result, 0);
    EXPECT_EQ(sonido[c.result].loop, flag) << loop;
  }
}

TEST_F(LoadPcm, SlotsInOrderUntilAllAreUsed) {
  write_file("s0", ramp_u8(4));
  for (int code = 0; code < SOUND_SLOTS; code++) ASSERT_EQ(load("s0").result, code);
  EXPECT_EQ(load("s0").result, -1);
  call_one_result(38, unload_pcm, {77});
  EXPECT_EQ(load("s0").result, 77);
}

TEST_F(LoadPcm, NameWithBackslashes) {
  fs::create_directory("sub");
  write_file("sub/s2", ramp_u8(10));
  Call c = load("nested");
  EXPECT_GE(c.result, 0) << c.out;
}

TEST_F(LoadPcm, MissingFileIsAnError) {
  Call c = load("missing");
  EXPECT_TRUE(c.exited);
  EXPECT_TRUE(ends_with(c.out, kNotLoaded)) << c.out;
}

// ---- bad files ---------------------------------------------------------------------

struct BadCase {
  const char* name;
  Bytes file;
  std::string out;  // the message printed; "" when the sound loads
};

Bytes data_of(size_t n) { return Bytes(n, 0x40); }

std::vector<BadCase> bad_cases() {
  std::string refused = "Mix_LoadWAV: ";
  WavLayout adpcm{.encoding = 2, .bits = 4};
  WavLayout ima{.encoding = 0x11, .bits = 4};
  return {
      {"empty", {}, refused + "Error reading from datastream\n"},
      {"riff_wave_only", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, refused + "Error reading from datastream\n"},
      {"rate_0", wav_bytes({.rate = 0}, data_of(100)), refused + msg::wav_bad_rate + "\n"},
      {"rate_1", wav_bytes({.rate = 1}, data_of(100)), refused + msg::wav_bad_rate + "\n"},
      {"rate_100", wav_bytes({.rate = 100}, data_of(100)), refused + msg::wav_bad_rate + "\n"},
      {"rate_1999", wav_bytes({.rate = 1999}, data_of(100)), refused + msg::wav_bad_rate + "\n"},
      {"rate_huge", wav_bytes({.rate = 4000000000u}, data_of(100)), refused + msg::wav_bad_rate + "\n"},
      {"no_channel", wav_bytes({.channels = 0}, data_of(100)), refused + msg::wav_bad_channels + "\n"},
      {"three_channels", wav_bytes({.channels = 3}, data_of(99)), refused + msg::wav_bad_channels + "\n"},
      {"ms_adpcm", wav_bytes(adpcm, data_of(100)), refused + msg::wav_adpcm + "\n"},
      {"ima_adpcm", wav_bytes(ima, data_of(100)), refused + msg::wav_adpcm + "\n"},
      {"short_format", wav_bytes({.fmt_len = 8}, data_of(100)), refused + msg::wav_short_format + "\n"},
      {"format_longer_than_file", wav_bytes({.fmt_len = 100000}, data_of(100)), refused + msg::wav_chunk_overrun + "\n"},
      {"data_longer_than_file", wav_bytes({.data_len = 100000}, data_of(100)), refused + msg::wav_chunk_overrun + "\n"},
      {"data_length_negative", wav_bytes({.data_len = 0xFFFFFFF0}, data_of(100)), refused + msg::wav_chunk_overrun + "\n"},
      {"list_chunk_too_long", wav_bytes({.before_fmt = {{'L', 'I', 'S', 'T', 0xff, 0xff, 0xff, 0x7f}}}, data_of(10)),
       refused + msg::wav_chunk_overrun + "\n"},
      {"unknown_encoding", wav_bytes({.encoding = 3, .bits = 32}, data_of(100)),
       refused + "Unknown WAVE data format: 0x0003\n"},
      {"pcm_24_bits", wav_bytes({.bits = 24}, data_of(99)), refused + "Unknown 24-bit PCM data format\n"},
      {"no_format_chunk", wav_bytes({.before_fmt = {chunk("junk", data_of(4))}}, data_of(10)),
       refused + "Complex WAVE files not supported\n"},
      // Sizes that lie within the loader's reach are harmless: the RIFF
      // length is not used, and up to 255 missing bytes read as silence.
      {"riff_length_lies", wav_bytes({.riff_len = 0xFFFFFFFF}, data_of(100)), ""},
      {"data_length_a_little_long", wav_bytes({.data_len = 300}, data_of(100)), ""},
      {"chunks_before_format_and_data",
       wav_bytes({.before_fmt = {chunk("LIST", data_of(6)), chunk("fact", data_of(4))},
                  .before_data = {chunk("junk", data_of(3))}},
                 data_of(100)),
       ""},
      {"rate_2000", wav_bytes({.rate = 2000}, data_of(100)), ""},
      {"rate_1000000", wav_bytes({.rate = 1000000}, data_of(1000)), ""},
      {"six_channels", wav_bytes({.channels = 6, .bits = 16}, data_of(1200)), ""},
  };
}

class BadFiles : public LoadPcm, public testing::WithParamInterface<BadCase> {};

TEST_P(BadFiles, RefusedOrLoadedWithoutHarm) {
  const BadCase& c = GetParam();
  std::string out;
  Samples got;
  int code = load_bytes(c.file, &got, &out);
  EXPECT_EQ(out, c.out);
  if (c.out.empty()) {
    ASSERT_GE(code, 0);
    EXPECT_FALSE(got.empty());
  } else {
    EXPECT_EQ(code, -1);
    for (const SoundSlot& s : sonido) EXPECT_FALSE(s.used);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BadFiles, testing::ValuesIn(bad_cases()),
                         [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// A data chunk that claims a little more than the file holds reads zero
// bytes for the rest: never what lies in memory after the file.
TEST_F(LoadPcm, MissingTailReadsAsZeroBytes) {
  Bytes data = data_of(100);
  Samples got;
  ASSERT_GE(load_bytes(wav_bytes({.data_len = 311}, data), &got), 0);
  Samples expect = from_u8(data, 1, 4);
  // The 211 missing bytes come from the 255 after the file, all 0: the
  // lowest 8-bit value.
  Bytes tail(211, 0);
  Samples rest = from_u8(tail, 1, 4);
  expect.insert(expect.end(), rest.begin(), rest.end());
  EXPECT_TRUE(got == expect);
}

// Every cut of a real WAV file is refused or loads what it holds.
TEST_F(LoadPcm, TruncatedSoxFile) {
  if (!have_tool("sox")) GTEST_SKIP() << "sox is not installed";
  Bytes raw = bytes_of(ramp_s16(4000));
  ASSERT_TRUE(sox_wav(dir + "/s1", raw, "-r 44100 -e signed -b 16 -c 2"));
  Bytes whole = read_file("s1");
  size_t header = whole.size() - raw.size();
  ASSERT_EQ(header, 44u) << "sox wrote an unexpected header";
  for (size_t cut : {size_t(0), size_t(4), size_t(11), size_t(12), size_t(20), size_t(36), size_t(43), size_t(44),
                     size_t(45), header + 200, whole.size() - 300, whole.size() - 255, whole.size() - 1}) {
    std::string out;
    Samples got;
    int code = load_bytes(Bytes(whole.begin(), whole.begin() + long(cut)), &got, &out);
    if (cut == 0) {
      EXPECT_EQ(code, -1);
    } else if (cut < 12) {
      EXPECT_GE(code, 0) << cut << ": too short for a WAV file, it is bare data";
    } else if (cut + 255 < whole.size()) {
      EXPECT_EQ(code, -1) << cut;
      EXPECT_EQ(out.rfind("Mix_LoadWAV: ", 0), 0u) << cut << ": " << out;
    } else {
      ASSERT_GE(code, 0) << cut << ": " << out;
      Bytes kept(whole.begin() + long(header), whole.begin() + long(cut));
      kept.resize(raw.size(), 0);
      Samples expect = samples_of(kept);
      got.resize(expect.size());
      EXPECT_TRUE(got == expect) << cut;
    }
    reset_sounds();
  }
}

// A file of hundreds of megabytes (sparse: nothing is written) is read, and
// refused as too long for the mixer.
TEST_F(LoadPcm, HugeFileIsRefused) {
  {
    FILE* f = std::fopen("s0", "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ftruncate(fileno(f), 300L << 20), 0);
    std::fclose(f);
  }
  Call c = load("s0");
  EXPECT_FALSE(c.exited);
  EXPECT_EQ(c.result, -1);
  EXPECT_EQ(c.out, std::string("Mix_LoadWAV: ") + msg::wav_too_long + "\n");
}

}  // namespace
