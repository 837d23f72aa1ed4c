// mixer.cpp - sound slots, channels and the rate effect on SDL_mixer 1.2.
//
// Depends on: SDL 1.2 (audio lock), SDL_mixer 1.2, core/messages.h,
// sound/pcm.h, sound/wav_check.h.
//
// Two threads meet here. The main thread fills a channel record and
// registers the effect while holding the audio lock, so the audio thread
// never mixes a buffer of the raw chunk or of a half-written record; after
// that it writes only the rate. The audio thread runs the effect, which
// writes the record's position (and the rate when it clamps it) and marks a
// channel whose sound has ended. Halting a channel from inside its own
// effect would free the effect list SDL_mixer is walking, so the main
// thread halts marked channels at the next frame start; until then the
// effect writes silence, which sounds the same.
#include "sound/mixer.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/console.h"
#include "core/file_io.h"
#include "core/messages.h"
#include "sound/pcm.h"
#include "input/replay.h"
#include "sound/wav_check.h"

SoundSlot sonido[SOUND_SLOTS];
ChannelRecord channels[CHANNEL_RECORDS];

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

bool sound_started = false;

using Stream = std::unique_ptr<FILE, FileCloser>;

struct AudioLock {
  AudioLock() { SDL_LockAudio(); }
  ~AudioLock() { SDL_UnlockAudio(); }
  AudioLock(const AudioLock&) = delete;
  AudioLock& operator=(const AudioLock&) = delete;
};

struct Decoder {
  int flag;
  const char* name;
};
constexpr Decoder decoders[] = {
    {MIX_INIT_FLAC, "FLAC "}, {MIX_INIT_MOD, "MOD "}, {MIX_INIT_MP3, "MP3 "}, {MIX_INIT_OGG, "OGG "}};

void print_init_flags(int flags) {
  for (const Decoder& d : decoders)
    if (flags & d.flag) trace("%s", d.name);
  if (flags & MIX_INIT_FLUIDSYNTH)
    trace("FLUIDSYNTH ");
  else if (flags == 0)
    trace("None");
  trace("\n");
}

int free_slot() {
  for (int code = 0; code < SOUND_SLOTS; code++)
    if (!sonido[code].used) return code;
  return -1;
}

bool slot_loaded(int code) { return code >= 0 && code < SOUND_SLOTS && sonido[code].chunk; }

// Channel numbers the mixer itself bounds-checks: -1 (every channel) only
// once it has channels, and the non-negative ones.
bool mixer_channel(int channel) { return channel >= 0 || (channel == -1 && Mix_AllocateChannels(-1) > 0); }

// The WAV image the mixer loads: bare data wrapped, a WAV file copied. The
// buffer is zeroed whole, so a file that ends early reads as silence.
uint8_t* wav_image(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t, FreeDeleter> work(static_cast<uint8_t*>(std::calloc(size + LOAD_PAD, 1)));
  if (!work) return nullptr;
  PcmStatus status;
  {
    Stream in(fmemopen(const_cast<uint8_t*>(data), size, "rb"));
    Stream out(fmemopen(work.get(), size + LOAD_PAD, "wb"));
    if (!in || !out) return nullptr;
    status = pcm2wav(in.get(), size, out.get(), size + LOAD_PAD);
  }  // closing `out` leaves the image in the buffer
  if (status == PCM_IS_WAV) {
    std::memcpy(work.get(), data, size);
  } else if (status != PCM_CONVERTED) {
    std::printf(msg::pcm_failed, int(status));
    return nullptr;
  }
  return work.release();
}

bool looks_wav(const uint8_t* data, size_t size) {
  return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WAVE", 4) == 0;
}

}  // namespace

// ---- start and end --------------------------------------------------------------

void InitSound() {
  if (sound_started) return;
  sound_started = true;
  int flags = Mix_Init(MIX_DECODERS);
  if ((flags & MIX_DECODERS) != MIX_DECODERS) trace(msg::mix_init_error, Mix_GetError());
  SDL_Init(SDL_INIT_AUDIO);
  const bool open = Mix_OpenAudio(MIX_RATE, MIX_FORMAT, MIX_CHANNELS_OUT, MIX_BUFFER) >= 0;
  if (!open) std::fprintf(stderr, msg::audio_init_error, Mix_GetError());
  replay_audio(open);
  print_init_flags(flags);
}

void EndSound() {}

// ---- sounds ---------------------------------------------------------------------

int LoadSound(const uint8_t* data, size_t size, int loop) {
  static const uint8_t nothing = 0;
  if (!data) data = &nothing, size = 0;
  if (!sound_can_load(data, size, size)) return -1;
  int code = free_slot();
  std::unique_ptr<uint8_t, FreeDeleter> image(wav_image(data, size));
  if (!image) return -1;
  if (const char* why = wav_refusal(image.get(), size + LOAD_PAD)) {
    std::printf(msg::mix_load_wav, why);
    return -1;
  }
  Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromMem(image.get(), int(size + LOAD_PAD)), 1);
  if (!chunk) {
    std::printf(msg::mix_load_wav, Mix_GetError());
    return -1;
  }
  sonido[code] = {1, chunk, uint8_t(loop)};
  return code;
}

// Bare data has a known format: a sound too long for the mixer is refused
// before three copies of it are made, or before it is read at all.
bool sound_can_load(const uint8_t* head, size_t head_len, size_t size) {
  if (free_slot() < 0) return false;
  const char* why = nullptr;
  if (looks_wav(head, std::min(head_len, size)))
    why = size > size_t(INT32_MAX) - LOAD_PAD ? msg::wav_too_long : nullptr;
  else
    why = wav_format_refusal({PCM_RATE, 1, 8, size});
  if (why) std::printf(msg::mix_load_wav, why);
  return !why;
}

void UnloadSound(int code) {
  if (!slot_loaded(code)) return;
  {
    // SDL_mixer frees a chunk without removing the effects of the channels
    // it stops, so a later sound there would run two effects: halt them
    // properly first.
    AudioLock lock;
    for (int ch = 0; ch < CHANNEL_RECORDS; ch++)
      if (channels[ch].sound.load(relaxed) == code && Mix_Playing(ch)) Mix_HaltChannel(ch);
  }
  Mix_FreeChunk(sonido[code].chunk);
  sonido[code].used = 0;
  sonido[code].chunk = nullptr;
}

// ---- channels -------------------------------------------------------------------

int PlaySound(int code, int volume, int rate) {
  if (!slot_loaded(code)) return -1;
  AudioLock lock;
  int ch = Mix_PlayChannelTimed(-1, sonido[code].chunk, -1, -1);
  if (ch < 0) return -1;
  if (ch >= CHANNEL_RECORDS) {
    Mix_HaltChannel(ch);
    return -1;
  }
  ChannelRecord& r = channels[ch];
  r.rate.store(rate, relaxed);
  r.volume.store(volume, relaxed);
  r.position.store(0, relaxed);
  r.channel.store(ch, relaxed);
  r.sound.store(code, relaxed);
  r.ended.store(false, relaxed);
  if (!Mix_RegisterEffect(ch, freqEffect, nullptr, nullptr)) {
    Mix_HaltChannel(ch);
    return -1;
  }
  Mix_Volume(ch, volume / 2);
  return ch;
}

void StopSound(int channel) {
  if (mixer_channel(channel) && Mix_Playing(channel)) Mix_HaltChannel(channel);
}

void ChangeSound(int channel, int volume, int rate) {
  if (channel >= 0 && channel < CHANNEL_RECORDS) channels[channel].rate.store(rate, relaxed);
  if (mixer_channel(channel)) Mix_Volume(channel, volume / 2);
}

void halt_ended_channels() {
  for (int ch = 0; ch < CHANNEL_RECORDS; ch++) {
    if (!channels[ch].ended.load(relaxed)) continue;
    AudioLock lock;
    if (channels[ch].ended.exchange(false, relaxed)) Mix_HaltChannel(ch);
  }
}

void reset_sounds() {
  StopSound(-1);
  for (int code = 0; code < SOUND_SLOTS; code++) UnloadSound(code);
  AudioLock lock;
  for (ChannelRecord& r : channels) {
    r.rate.store(0, relaxed);
    r.volume.store(0, relaxed);
    r.channel.store(0, relaxed);
    r.sound.store(0, relaxed);
    r.position.store(0, relaxed);
    r.ended.store(false, relaxed);
  }
}

// ---- the rate effect --------------------------------------------------------------

// The read position advances by rate/256 per value written, counted in
// 1/256 of a value, which is exact: reading stops where the position
// reaches the end of the data, as a float comparison would, but without a
// float's rounding on long sounds.
void freqEffect(int channel, void* stream, int length, void* /*udata*/) {
  auto* out = static_cast<uint8_t*>(stream);
  int n = length / 2, k = 0;
  if (channel < 0 || channel >= CHANNEL_RECORDS || length < 0) {
    if (length > 0) std::memset(out, 0, size_t(length));
    return;
  }
  ChannelRecord& r = channels[channel];
  int rate = r.rate.load(relaxed);
  if (rate > RATE_MAX) r.rate.store(rate = RATE_MAX, relaxed);
  if (rate < 0) r.rate.store(rate = 0, relaxed);

  int code = r.sound.load(relaxed);
  const Mix_Chunk* chunk = code >= 0 && code < SOUND_SLOTS ? sonido[code].chunk : nullptr;
  if (chunk) {
    const uint8_t* src = chunk->abuf;
    int64_t total = chunk->alen / 2;
    int64_t position = r.position.load(relaxed);
    if (position < 0 || position > total) position = total;
    int64_t advance = 0;
    if (rate == RATE_UNIT) {
      k = int(std::min<int64_t>(n, total - position));
      std::memcpy(out, src + 2 * position, size_t(k) * 2);
      advance = k;
    } else {
      // Value k comes from position + k * rate / 256 (whole part), which
      // stays inside the data while k * rate < (total - position) * 256.
      int64_t room = (total - position) * RATE_UNIT;
      k = rate == 0 ? (room > 0 ? n : 0) : int(std::min<int64_t>(n, (room + rate - 1) / rate));
      const uint8_t* from = src + 2 * position;
      for (int64_t i = 0, acc = 0; i < k; i++, acc += rate) std::memcpy(out + 2 * i, from + 2 * (acc >> 8), 2);
      advance = int64_t(k) * rate >> 8;
    }
    position += advance;
    if (position >= total) {
      if (sonido[code].loop == 1)
        position = 0;
      else
        r.ended.store(true, relaxed);
    }
    r.position.store(int(position), relaxed);
  }
  std::memset(out + 2 * k, 0, size_t(length) - 2 * size_t(k));  // and an odd last byte
}
