// mixer.h - sound slots, the mixer's channels and their rate effect.
//
// Depends on: SDL_mixer 1.2 (device, chunks, channels, effects),
// sound/pcm.h (bare data wrapped into WAV), sound/wav_check.h.
//
// Every playing channel carries `freqEffect`, which SDL_mixer calls on its
// audio thread for each buffer: it resamples the sound's converted data at
// the channel's rate, ends a sound that plays once and restarts a looping
// one. The mixer itself loops every chunk without end, so only the effect
// decides what is heard. The effect never calls back into the mixer: a
// sound that has ended is marked, and the frame start halts marked
// channels (`halt_ended_channels`).
#pragma once

#include <SDL_mixer.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

// ---- constants ------------------------------------------------------------------

constexpr int SOUND_SLOTS = 128;
constexpr int CHANNEL_RECORDS = 64;  // the mixer runs 8 channels; records 0..7 are used
constexpr int MIX_RATE = 44100;
constexpr uint16_t MIX_FORMAT = 0x8010;  // 16-bit signed little-endian
constexpr int MIX_CHANNELS_OUT = 2;
constexpr int MIX_BUFFER = 1024;         // sample frames per buffer
constexpr int MIX_DECODERS = 31;         // FLAC, MOD, MP3, OGG, FLUIDSYNTH
constexpr int RATE_MAX = 1024;           // 4 times the sound's own speed
constexpr int RATE_UNIT = 256;           // the sound's own speed
constexpr size_t LOAD_PAD = 255;         // zero bytes after the image the loader reads

// ---- types ----------------------------------------------------------------------

struct SoundSlot {
  uint8_t used;
  Mix_Chunk* chunk;  // null when free
  uint8_t loop;      // 1: repeats; anything else: plays once
};

// Shared with the audio thread: every field is read and written whole, with
// relaxed order (the audio lock orders the filling of a record before its
// first buffer).
struct ChannelRecord {
  std::atomic<int> rate;      // in 1/256 of the sound's speed
  std::atomic<int> volume;    // as given when the sound was started
  std::atomic<int> channel;
  std::atomic<int> sound;     // the slot playing here
  std::atomic<int> position;  // read position, in 16-bit values
  std::atomic<bool> ended;    // a sound that plays once has ended; halt me
};

// ---- globals --------------------------------------------------------------------

extern SoundSlot sonido[SOUND_SLOTS];
extern ChannelRecord channels[CHANNEL_RECORDS];

// ---- start and end --------------------------------------------------------------

// Starts the decoders and the audio device (once), printing the decoders
// found; a device that cannot be opened leaves every later play at -1.
void InitSound();
// Nothing to close: SDL's shutdown at exit ends the audio.
void EndSound();

// ---- sounds and channels --------------------------------------------------------

// Loads a sound file held in memory (WAV, or bare 8-bit 11025 Hz mono data)
// into the first free slot; the slot's code, or -1.
int LoadSound(const uint8_t* data, size_t size, int loop);
// Whether LoadSound could take a file of `size` bytes that starts with the
// `head_len` bytes at `head` (12 are enough to tell a WAV file): false when
// no slot is free, or when bare data is too long for the mixer or a file
// too long for its loader (the refusal printed). Lets a caller refuse a
// file before reading it.
bool sound_can_load(const uint8_t* head, size_t head_len, size_t size);
// Frees the slot's sound, halting the channels that play it.
void UnloadSound(int code);
// Starts a loaded sound on the first free channel: the channel, or -1.
int PlaySound(int code, int volume, int rate);
// Halts the channel if it plays; -1 halts every channel.
void StopSound(int channel);
// A new rate (records 0..63) and volume for a channel.
void ChangeSound(int channel, int volume, int rate);

// The rate effect (a Mix_EffectFunc_t): overwrites `length` bytes of the
// channel's buffer.
void freqEffect(int channel, void* stream, int length, void* udata);

// Halts the channels whose sound has ended since the last call.
void halt_ended_channels();

// Halts every channel, frees every slot and clears the records, so one
// process can run several games (tests, fuzzing).
void reset_sounds();
