// pcm.h - bare PCM sample data wrapped into a WAV image, and the test that
// tells a WAV file from bare data.
//
// Depends on: the C library's streams only. The mixer (sound/mixer.h) opens
// these streams over memory buffers.
//
// Bare data is 8-bit unsigned, one channel, 11025 samples per second, with
// no header at all; its WAV image is the 44-byte header below followed by
// the bytes unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---- the WAV image of bare data -------------------------------------------------

constexpr int WAV_HEADER_LEN = 44;
constexpr int WAV_RIFF_LEN = 4;     // n + 36
constexpr int WAV_FORMAT = 16;      // the 20-byte format block: its length, then the format
constexpr int WAV_FORMAT_LEN = 20;
constexpr int WAV_DATA_LEN = 40;    // n
constexpr int PCM_RATE = 11025;

// Results of pcm2wav.
enum PcmStatus : uint8_t {
  PCM_CONVERTED = 0,     // out holds the WAV image of the bare data
  PCM_IS_WAV = 1,        // in already is a WAV file; nothing written
  PCM_WRITE_FAILED = 2,  // "...Error"
  PCM_SHORT_READ = 3,    // fewer than size bytes could be read
  PCM_NO_MEMORY = 4,
};

// ---- functions ------------------------------------------------------------------

// 1 when bytes 0..3 of the stream are "RIFF" and bytes 8..11 "WAVE"; 0
// otherwise, and for no stream. The stream is left at its start.
int _IsWAV(FILE* f);

// Writes the WAV image of n bytes of bare data. 0 as soon as the length at
// offset 4, the format block or the length at offset 40 cannot be written;
// otherwise 1 exactly when all n data bytes were written.
int SaveWAV(const uint8_t* data, size_t n, FILE* f);

// Converts the size bytes of `in` into a WAV image on `out` (room, the
// space on out, is not consulted), printing the failure's message.
PcmStatus pcm2wav(FILE* in, size_t size, FILE* out, size_t room);
