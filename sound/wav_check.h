// wav_check.h - the checks a WAV image passes before the mixer's loader
// sees it.
//
// Depends on: nothing.
//
// SDL 1.2's loader and converter trust the header: a sample rate of 0 or a
// few hertz, or no channel, crashes them; extreme rate ratios overrun the
// converter's table of filters; a long sound overflows its int lengths;
// chunks that run past the data make it read what is not there. An image is
// refused here when it would do any of that; everything else the loader
// judges itself, with its own messages.
#pragma once

#include <cstddef>
#include <cstdint>

// Sample rates the converter takes safely to 44100 Hz.
constexpr uint32_t WAV_MIN_RATE = 2000;
constexpr uint32_t WAV_MAX_RATE = 1000000;

struct WavFormat {
  uint32_t rate;
  int channels, bits;
  size_t data_len;  // bytes of sample data
};

// Why the format cannot be handed to the converter, or null when it can:
// PCM data whose converted length (16-bit stereo at 44100 Hz) must fit the
// converter's int lengths.
const char* wav_format_refusal(const WavFormat& f);

// Why the mixer must not load the WAV image of `len` bytes (the stream it
// will read), or null. The image starts with "RIFF" and "WAVE".
const char* wav_refusal(const uint8_t* image, size_t len);
