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
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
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

constexpr int LOAD_PCM = BI_load_pcm;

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
                    SoxCase{"s16_mono_11025", "-r 11025 -e signed -b 16 -c 1", 16, 1, 4},
                    // Low rates are doubled until they pass 22050 Hz: 9 steps
                    // at most, with the ones for sign, width and stereo.
                    SoxCase{"u8_mono_1000", "-r 1000 -e unsigned -b 8 -c 1", 8, 1, 32},
                    SoxCase{"u8_mono_500", "-r 500 -e unsigned -b 8 -c 1", 8, 1, 64},
                    SoxCase{"s16_stereo_50", "-r 50 -e signed -b 16 -c 2", 16, 2, 512}),
    [](const testing::TestParamInfo<SoxCase>& info) { return std::string(info.param.name); });

// ---- ADPCM files from sox ------------------------------------------------------------

struct AdpcmCase {
  const char* name;
  std::string encoding, format;  // sox's options for the file and for the raw data
  int channels, times;
  bool ima;
};

class SoxAdpcm : public LoadPcm, public testing::WithParamInterface<AdpcmCase> {
 protected:
  // What the mixer's own loader makes of the file.
  static Samples mixer_samples(const std::string& path) {
    Mix_Chunk* ch = Mix_LoadWAV_RW(SDL_RWFromFile(path.c_str(), "rb"), 1);
    if (!ch) return {};
    Samples s = samples_of(Bytes(ch->abuf, ch->abuf + ch->alen));
    Mix_FreeChunk(ch);
    return s;
  }
};

// The chunk holds, value for value, what the mixer's loader makes of the
// same file, and that is the file's decoding at the mixer's rate: sox's own
// for IMA ADPCM. For Microsoft ADPCM sox rounds the prediction downwards
// where the format (and the mixer) rounds toward zero, so the chunk is
// compared with the format's decoding, and with sox's only to a few units.
TEST_P(SoxAdpcm, ChunkHoldsTheDecodedSamples) {
  if (!have_tool("sox")) GTEST_SKIP() << "sox is not installed";
  const AdpcmCase& c = GetParam();
  Samples raw;
  for (int i = 0; i < 6000; i++) raw.push_back(int16_t(12000 * std::sin(i * 0.031) + 9000 * std::sin(i * 0.17)));
  ASSERT_TRUE(sox_wav(dir + "/s1", bytes_of(raw), c.format, c.encoding));
  Call r = load("s1");
  ASSERT_GE(r.result, 0) << r.out;
  EXPECT_EQ(r.out, "");
  Samples got = chunk_samples(r.result);
  Samples mixer = mixer_samples(dir + "/s1");
  ASSERT_FALSE(mixer.empty()) << Mix_GetError();
  EXPECT_TRUE(got == mixer) << "the chunk differs from the mixer's own loading";
  Samples sox = from_s16(samples_of(sox_raw(dir + "/s1", "-e signed -b 16")), c.channels, c.times);
  ASSERT_EQ(got.size(), sox.size());
  ASSERT_GE(got.size(), from_s16(raw, c.channels, c.times).size());
  size_t same = 0;
  int worst = 0;
  for (size_t i = 0; i < got.size(); i++) {
    same += got[i] == sox[i];
    worst = std::max(worst, std::abs(got[i] - sox[i]));
  }
  if (c.ima) {
    EXPECT_EQ(same, got.size()) << "the decodings differ";
  } else {
    EXPECT_LE(worst, 256);
    Samples ms = from_s16(ms_adpcm_samples(read_file(dir + "/s1")), c.channels, c.times);
    EXPECT_TRUE(got == ms) << "the chunk differs from the file's decoding";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SoxAdpcm,
    testing::Values(AdpcmCase{"ima_stereo_44100", "-e ima-adpcm", "-r 44100 -e signed -b 16 -c 2", 2, 1, true},
                    AdpcmCase{"ima_mono_11025", "-e ima-adpcm", "-r 11025 -e signed -b 16 -c 1", 1, 4, true},
                    AdpcmCase{"ima_mono_1000", "-e ima-adpcm", "-r 1000 -e signed -b 16 -c 1", 1, 32, true},
                    AdpcmCase{"ms_stereo_44100", "-e ms-adpcm", "-r 44100 -e signed -b 16 -c 2", 2, 1, false},
                    AdpcmCase{"ms_mono_22050", "-e ms-adpcm", "-r 22050 -e signed -b 16 -c 1", 1, 2, false}),
    [](const testing::TestParamInfo<AdpcmCase>& info) { return std::string(info.param.name); });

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
  call_one_result(BI_unload_pcm, unload_pcm, {77});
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
  // The ADPCM format blocks: extra size, samples per block, and for
  // Microsoft's the 7 standard coefficient pairs.
  Bytes ima_extra = {2, 0, 0xf9, 1};
  Bytes ms_extra = {32, 0, 0xf4, 1, 7, 0};
  for (int coef : {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232})
    ms_extra.push_back(uint8_t(coef)), ms_extra.push_back(uint8_t(coef >> 8));
  WavLayout ima{.encoding = 0x11, .channels = 2, .rate = 44100, .bits = 4, .block = 512, .fmt_extra = ima_extra};
  WavLayout ms{.encoding = 2, .channels = 2, .rate = 44100, .bits = 4, .block = 512, .fmt_extra = ms_extra};
  auto with = [](WavLayout l, auto change) {
    change(l);
    return l;
  };
  return {
      {"empty", {}, refused + "Error reading from datastream\n"},
      {"riff_wave_only", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, refused + "Error reading from datastream\n"},
      // Rates so far from 44100 Hz that the converter's doubling or halving
      // steps, with the ones for sign, width and stereo, pass its 10 places.
      {"rate_0", wav_bytes({.rate = 0}, data_of(100)), refused + msg::wav_bad_rate + "\n"},
      {"rate_1", wav_bytes({.rate = 1}, data_of(100)), refused + msg::wav_bad_rate + "\n"},
      {"rate_100", wav_bytes({.rate = 100}, data_of(100)), refused + msg::wav_bad_rate + "\n"},
      {"rate_345", wav_bytes({.rate = 345}, data_of(100)), refused + msg::wav_bad_rate + "\n"},
      {"rate_43_stereo16", wav_bytes({.channels = 2, .rate = 43, .bits = 16}, data_of(100)),
       refused + msg::wav_bad_rate + "\n"},
      {"rate_2147483647", wav_bytes({.channels = 2, .rate = 2147483647, .bits = 16}, data_of(100)),
       refused + msg::wav_bad_rate + "\n"},
      {"rate_past_2_31", wav_bytes({.channels = 2, .rate = 0x80000005u, .bits = 16}, data_of(100)),
       refused + msg::wav_bad_rate + "\n"},
      {"no_channel", wav_bytes({.channels = 0}, data_of(100)), refused + msg::wav_bad_channels + "\n"},
      {"channels_256", wav_bytes({.channels = 256, .bits = 16, .block = 4}, data_of(100)),
       refused + msg::wav_bad_channels + "\n"},
      {"three_channels", wav_bytes({.channels = 3}, data_of(99)), refused + msg::wav_bad_channels + "\n"},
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
      // ADPCM: a block size of 0 would divide by zero, Microsoft's decoder
      // leaves most of more than two channels unwritten, a decoded length
      // past the converter's ints overflows it, an IMA file without a
      // channel would make the converter loop; the loader refuses short
      // format blocks itself.
      {"ima_no_block_size", wav_bytes(with(ima, [](WavLayout& l) { l.block = 0; }), data_of(1024)),
       refused + msg::wav_no_block + "\n"},
      {"ms_no_block_size", wav_bytes(with(ms, [](WavLayout& l) { l.block = 0; }), data_of(1024)),
       refused + msg::wav_no_block + "\n"},
      {"ms_three_channels", wav_bytes(with(ms, [](WavLayout& l) { l.channels = 3; }), data_of(1024)),
       refused + msg::wav_bad_channels + "\n"},
      {"ima_no_channel", wav_bytes(with(ima, [](WavLayout& l) { l.channels = 0; }), data_of(1024)),
       refused + msg::wav_bad_channels + "\n"},
      {"ms_decoded_too_long",
       wav_bytes(with(ms, [](WavLayout& l) { l.block = 8, l.fmt_extra[2] = l.fmt_extra[3] = 0xff; }), data_of(100000)),
       refused + msg::wav_too_long + "\n"},
      {"ima_short_format", wav_bytes(with(ima, [](WavLayout& l) { l.fmt_extra.clear(); }), data_of(1024)),
       refused + "Unexpected length of a chunk with an IMA ADPCM format\n"},
      {"ms_short_format", wav_bytes(with(ms, [](WavLayout& l) { l.fmt_extra.resize(20); }), data_of(1024)),
       refused + "Unexpected length of a chunk with a MS ADPCM format\n"},
      {"ima_three_channels", wav_bytes(with(ima, [](WavLayout& l) { l.channels = 3; }), data_of(1024)),
       refused + msg::wav_ima_channels + "\n"},
      {"ima_256_channels", wav_bytes(with(ima, [](WavLayout& l) { l.channels = 256; }), data_of(1024)),
       refused + msg::wav_ima_channels + "\n"},
      // Data the decoders would fail on (losing a buffer): in their own
      // words.
      {"ms_bad_predictor", wav_bytes(ms, data_of(1024)), refused + msg::wav_ms_predictor + "\n"},
      {"ms_more_samples_than_the_block_holds",
       wav_bytes(with(ms, [](WavLayout& l) { l.fmt_extra[2] = 0xf6; }), Bytes(1024, 0)),
       refused + msg::wav_ms_short + "\n"},
      {"ima_samples_not_in_eights", wav_bytes(with(ima, [](WavLayout& l) { l.fmt_extra[2] = 0xfa; }), data_of(1024)),
       refused + msg::wav_ima_short + "\n"},
      {"ima_more_samples_than_the_block_holds",
       wav_bytes(with(ima, [](WavLayout& l) { l.fmt_extra[3] = 2; }), data_of(1024)),
       refused + msg::wav_ima_short + "\n"},
      // Sizes that lie within the loader's reach are harmless: the RIFF
      // length is not used, and up to 255 missing bytes read as silence.
      {"riff_length_lies", wav_bytes({.riff_len = 0xFFFFFFFF}, data_of(100)), ""},
      {"data_length_a_little_long", wav_bytes({.data_len = 300}, data_of(100)), ""},
      {"chunks_before_format_and_data",
       wav_bytes({.before_fmt = {chunk("LIST", data_of(6)), chunk("fact", data_of(4))},
                  .before_data = {chunk("junk", data_of(3))}},
                 data_of(100)),
       ""},
      // The rates the converter just takes, and those it reads as negative
      // and leaves as they are.
      {"rate_346", wav_bytes({.rate = 346}, data_of(100)), ""},
      {"rate_1999", wav_bytes({.rate = 1999}, data_of(100)), ""},
      {"rate_44_stereo16", wav_bytes({.channels = 2, .rate = 44, .bits = 16}, data_of(100)), ""},
      {"rate_1000000", wav_bytes({.rate = 1000000}, data_of(1000)), ""},
      {"rate_huge", wav_bytes({.rate = 4000000000u}, data_of(100)), ""},
      {"six_channels", wav_bytes({.channels = 6, .bits = 16}, data_of(1200)), ""},
      {"three_channels_at_44100", wav_bytes({.channels = 3, .rate = 44100, .bits = 16}, data_of(1200)), ""},
      {"ima_adpcm", wav_bytes(ima, data_of(1024)), ""},
      {"ms_adpcm", wav_bytes(ms, Bytes(1024, 0)), ""},  // predictor 0 in every block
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

// ADPCM data the mixer's decoder fails on is refused before it allocates its
// output, which it would lose: loading such a file again and again costs no
// memory (here a 67 MB output buffer each time).
TEST_F(LoadPcm, FailingAdpcmDataLosesNoMemory) {
  Bytes extra = {32, 0, 0xff, 0xff, 7, 0};
  for (int coef : {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232})
    extra.push_back(uint8_t(coef)), extra.push_back(uint8_t(coef >> 8));
  Bytes file = wav_bytes({.encoding = 2, .channels = 2, .rate = 44100, .bits = 4, .block = 16, .fmt_extra = extra},
                         Bytes(4096, 0));
  const size_t before = mallinfo2().hblkhd;
  for (int i = 0; i < 10; i++) {
    std::string out;
    EXPECT_EQ(load_bytes(file, nullptr, &out), -1);
    EXPECT_EQ(out, std::string("Mix_LoadWAV: ") + msg::wav_ms_short + "\n");
  }
  EXPECT_LT(mallinfo2().hblkhd, before + (64u << 20)) << "bytes mapped by malloc";
}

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

// Bare data past what the mixer can hold is refused before it is read: a
// sparse file of 1 GiB leaves the process's peak memory where it was.
TEST_F(LoadPcm, HugeBareFileIsRefusedUnread) {
  for (long size : {1L << 30, 3L << 30}) {
    {
      FILE* f = std::fopen("s0", "wb");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(ftruncate(fileno(f), size), 0);
      std::fclose(f);
    }
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    Call c = load("s0");
    getrusage(RUSAGE_SELF, &after);
    EXPECT_FALSE(c.exited) << size;
    EXPECT_EQ(c.result, -1);
    EXPECT_EQ(c.out, std::string("Mix_LoadWAV: ") + msg::wav_too_long + "\n");
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 128L << 10) << "kilobytes more at the peak";
  }
}

// A WAV file too long for the mixer's loader is refused unread as well.
TEST_F(LoadPcm, HugeWavFileIsRefusedUnread) {
  write_file("s0", wav_bytes({}, data_of(100)));
  {
    FILE* f = std::fopen("s0", "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ftruncate(fileno(f), 3L << 30), 0);
    std::fclose(f);
  }
  Call c = load("s0");
  EXPECT_FALSE(c.exited);
  EXPECT_EQ(c.result, -1);
  EXPECT_EQ(c.out, std::string("Mix_LoadWAV: ") + msg::wav_too_long + "\n");
}

// A file of hundreds of megabytes (sparse: nothing is written) is refused as
// too long for the mixer.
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
