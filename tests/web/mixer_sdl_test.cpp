// mixer_sdl_test.cpp - the browser build's mixer (web/mixer_sdl.cpp, here
// with its `web_` names) held against the real SDL_mixer in one process:
// WAV files of every bit depth, channel count and a range of rates come out
// of both loaders as the same converted bytes, and the same channels with
// the run-time's rate effect mix to the same buffers.
//
// Depends on: web/mixer_sdl.h, sound/mixer.h (InitSound, freqEffect and its
// records), tests/sound/sound_files.h (WAV images).
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sound/mixer.h"
#include "tests/sound/sound_files.h"
#include "web/mixer_sdl.h"

namespace {

struct Format {
  int bits, channels;
  uint32_t rate;
};

// Bytes that are never the same twice in a row, of a length that is no
// whole number of frames.
Bytes data_for(const Format& f) {
  Bytes b;
  int frame = f.bits / 8 * f.channels;
  for (int i = 0; i < 997 * frame + 1; i++) b.push_back(uint8_t((i * 89 + i / 7) & 0xFF));
  return b;
}

class WebMixer : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    testing::internal::CaptureStdout();
    InitSound();
    testing::internal::GetCapturedStdout();
    ASSERT_GT(Mix_AllocateChannels(-1), 0) << "no audio device, even SDL's dummy one";
    int freq = 0, channels = 0;
    Uint16 format = 0;
    ASSERT_TRUE(Mix_QuerySpec(&freq, &format, &channels));
    ASSERT_EQ(web_Mix_OpenAudio(freq, format, channels, MIX_BUFFER), 0);
  }
};

Mix_Chunk* real_load(const Bytes& wav) {
  return Mix_LoadWAV_RW(SDL_RWFromConstMem(wav.data(), int(wav.size())), 1);
}

Mix_Chunk* web_load(const Bytes& wav) {
  WebBytes b{wav.data(), wav.size()};
  return web_Mix_LoadWAV_RW(reinterpret_cast<SDL_RWops*>(&b), 1);
}

TEST_F(WebMixer, LoadsEveryFormatAsSdlMixerConvertsIt) {
  for (int bits : {8, 16})
    for (int channels : {1, 2, 4, 6})
      for (uint32_t rate : {8000u, 11025u, 16000u, 22050u, 32000u, 44100u, 48000u, 96000u}) {
        Format f{bits, channels, rate};
        Bytes wav = wav_bytes(WavLayout{1, channels, rate, bits}, data_for(f));
        Mix_Chunk* want = real_load(wav);
        Mix_Chunk* got = web_load(wav);
        SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(channels) + " channels, " + std::to_string(rate));
        ASSERT_EQ(got != nullptr, want != nullptr) << web_error();
        if (!want) continue;
        ASSERT_EQ(got->alen, want->alen);
        EXPECT_EQ(Bytes(got->abuf, got->abuf + got->alen), Bytes(want->abuf, want->abuf + want->alen));
        EXPECT_EQ(got->volume, want->volume);
        Mix_FreeChunk(want);
        web_Mix_FreeChunk(got);
      }
}

TEST_F(WebMixer, RefusesWhatSdlMixerRefuses) {
  const Bytes data(400, 0x40);
  std::vector<Bytes> files = {
      Bytes{'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e', 0, 0},
      wav_bytes(WavLayout{2, 1, 11025, 8}, data),         // not PCM
      wav_bytes(WavLayout{1, 1, 11025, 12}, data),        // 12 bits
      wav_bytes(WavLayout{1, 1, 11025, 8, 16, 100000}, data),  // data past the end
  };
  for (size_t i = 0; i < files.size(); i++) {
    Mix_Chunk* want = real_load(files[i]);
    Mix_Chunk* got = web_load(files[i]);
    EXPECT_EQ(got != nullptr, want != nullptr) << "file " << i;
    if (want) Mix_FreeChunk(want);
    if (got) web_Mix_FreeChunk(got);
  }
}

// Plays `chunks` (at the rates and volumes given) on the channels with the
// run-time's rate effect, through the real mixer (buffers taken after its
// mixing, the device paused until every channel is set) or through the
// browser's; `buffers` buffers of the mix.
struct Play {
  int rate, volume;
  bool loop;
};

void set_records(int ch, int code, const Play& p, Mix_Chunk* chunk) {
  sonido[code] = {1, chunk, uint8_t(p.loop)};
  ChannelRecord& r = channels[ch];
  r.rate = p.rate;
  r.volume = p.volume;
  r.position = 0;
  r.channel = ch;
  r.sound = code;
  r.ended = false;
}

std::vector<Bytes> web_mix(const std::vector<Mix_Chunk*>& chunks, const std::vector<Play>& plays, int buffers) {
  for (size_t i = 0; i < chunks.size(); i++) {
    int ch = web_Mix_PlayChannelTimed(-1, chunks[i], -1, -1);
    EXPECT_EQ(ch, int(i));
    set_records(ch, 100 + ch, plays[i], chunks[i]);
    web_Mix_RegisterEffect(ch, freqEffect, nullptr, nullptr);
    web_Mix_Volume(ch, plays[i].volume / 2);
  }
  std::vector<Bytes> out;
  for (int b = 0; b < buffers; b++) {
    Bytes buf(size_t(MIX_BUFFER) * 4, 0);
    web_mix_channels(buf.data(), int(buf.size()));
    out.push_back(buf);
  }
  web_Mix_HaltChannel(-1);
  return out;
}

std::vector<Bytes>* captured = nullptr;
size_t wanted_buffers = 0;

void keep_buffer(void*, Uint8* stream, int len) {
  if (captured && captured->size() < wanted_buffers) captured->emplace_back(stream, stream + len);
}

std::vector<Bytes> real_mix(const std::vector<Mix_Chunk*>& chunks, const std::vector<Play>& plays, int buffers) {
  std::vector<Bytes> out;
  SDL_LockAudio();
  Mix_HaltChannel(-1);
  for (size_t i = 0; i < chunks.size(); i++) {
    int ch = Mix_PlayChannelTimed(int(i), chunks[i], -1, -1);
    EXPECT_EQ(ch, int(i));
    set_records(ch, 100 + ch, plays[i], chunks[i]);
    Mix_RegisterEffect(ch, freqEffect, nullptr, nullptr);
    Mix_Volume(ch, plays[i].volume / 2);
  }
  wanted_buffers = size_t(buffers);
  captured = &out;
  Mix_SetPostMix(keep_buffer, nullptr);
  SDL_UnlockAudio();
  // SDL's dummy device mixes at the pace of real sound; the buffers come
  // within a second or so (a generous bound for a loaded machine).
  for (int waited = 0; waited < 20000; waited++) {
    SDL_LockAudio();
    bool done = out.size() >= wanted_buffers;
    SDL_UnlockAudio();
    if (done) break;
    SDL_Delay(1);
  }
  SDL_LockAudio();
  Mix_SetPostMix(nullptr, nullptr);
  captured = nullptr;
  Mix_HaltChannel(-1);
  SDL_UnlockAudio();
  return out;
}

TEST_F(WebMixer, MixesTheRateEffectAsSdlMixerDoes) {
  // Three sounds that wrap inside buffers at different places, slower and
  // faster than their own speed, at different volumes, one looping.
  std::vector<Bytes> wavs = {wav_bytes(WavLayout{1, 1, 11025, 8}, data_for({8, 1, 11025})),
                             wav_bytes(WavLayout{1, 2, 44100, 16}, data_for({16, 2, 44100})),
                             wav_bytes(WavLayout{1, 1, 22050, 16}, data_for({16, 1, 22050}))};
  std::vector<Play> plays = {{200, 200, false}, {384, 256, true}, {77, 90, true}};
  std::vector<Mix_Chunk*> real, web;
  for (const Bytes& w : wavs) {
    real.push_back(real_load(w));
    web.push_back(web_load(w));
    ASSERT_TRUE(real.back() && web.back());
  }
  std::vector<Bytes> want = real_mix(real, plays, 12);
  ASSERT_EQ(want.size(), 12u) << "the real mixer gave too few buffers";
  std::vector<Bytes> got = web_mix(web, plays, 12);
  for (size_t b = 0; b < want.size(); b++) EXPECT_EQ(got[b], want[b]) << "buffer " << b;
  for (int code = 100; code < 103; code++) sonido[code] = {};
  for (Mix_Chunk* c : real) Mix_FreeChunk(c);
  for (Mix_Chunk* c : web) web_Mix_FreeChunk(c);
  reset_sounds();
}

}  // namespace
