// wav_check.h - the checks a WAV image passes before the mixer's loader
// sees it.
//
// Depends on: nothing.
//
// SDL 1.2's loader and converter trust the header. A channel count whose
// low byte is 0 sends the converter's channel loop round for ever; a rate
// far from 44100 Hz (0, a few hertz, or beyond 2^31 where the converter
// reads it as negative) needs more conversion steps than its table of 10
// filters holds; an ADPCM block size of 0 divides by zero; a long sound
// overflows the converter's int lengths; chunks that run past the data
// make it read what is not there. An image is refused here when it would
// do any of that; everything else the loader judges itself, with its own
// messages, and plays as it makes it (PCM at any rate it can convert, IMA
// and Microsoft ADPCM decoded to 16 bits).
#pragma once

#include <cstddef>
#include <cstdint>

struct WavFormat {
  uint32_t rate;    // as the header gives it
  int channels;     // the header's 16-bit count
  int bits;         // 8 or 16: the samples the loader hands to the converter
  size_t data_len;  // bytes of those samples (ADPCM: once decoded)
};

// Why the converter must not be given samples of this format, or null when
// it may: a channel count it loops on, more conversion steps than it holds,
// a converted length (16-bit stereo at 44100 Hz) past its int lengths, or
// a channel layout it cannot resample, which it would refuse without a
// message.
const char* wav_format_refusal(const WavFormat& f);

// Why the mixer must not load the WAV image of `len` bytes (the stream it
// will read), or null. The image starts with "RIFF" and "WAVE".
const char* wav_refusal(const uint8_t* image, size_t len);
