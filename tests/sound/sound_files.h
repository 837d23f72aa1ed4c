// sound_files.h - sound files for the sound tests: WAV images written byte
// by byte, files made by sox and espeak-ng, and the 16-bit stereo 44100 Hz
// data the mixer makes of simple formats.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;
using Samples = std::vector<int16_t>;

struct WavLayout {
  int encoding = 1, channels = 1;
  uint32_t rate = 11025;
  int bits = 8;
  int64_t block = -1;                 // bytes per block; -1: channels * bits / 8
  int64_t fmt_len = -1;               // the format chunk's stated length; -1: its real one
  Bytes fmt_extra = {};               // format bytes after the common 16 (ADPCM's)
  int64_t data_len = -1;              // the data chunk's stated length; -1: its real one
  int64_t riff_len = -1;              // -1: the real one
  std::vector<Bytes> before_fmt = {}; // whole chunks put before "fmt "
  std::vector<Bytes> before_data = {};
};

// A WAV image of `data` as `layout` says (its numbers may lie).
Bytes wav_bytes(const WavLayout& layout, const Bytes& data);
// A chunk: magic, length, body.
Bytes chunk(const char* magic, const Bytes& body);

void write_file(const std::string& path, const Bytes& bytes);
Bytes read_file(const std::string& path);
Samples samples_of(const Bytes& bytes);  // little-endian 16-bit values
Bytes bytes_of(const Samples& samples);

bool have_tool(const char* tool);
// Runs a shell command; its exit status (-1 when it could not run).
int run_tool(const std::string& command);

// Writes `raw` (sample data in the encoding `sox_format` names, e.g.
// "-r 22050 -e signed -b 16 -c 1") and has sox turn it into the WAV file
// `path`; false when sox fails.
// `wav_options` choose the file's encoding (e.g. "-e ima-adpcm").
bool sox_wav(const std::string& path, const Bytes& raw, const std::string& sox_format,
             const std::string& wav_options = "");
// The sample data of a WAV file as sox reads it, in `sox_format`.
Bytes sox_raw(const std::string& path, const std::string& sox_format);

// The 16-bit samples of a Microsoft ADPCM WAV file (one or two channels,
// the format and data chunks straight after the header's "fmt " and an
// optional "fact"), decoded block by block as the format defines it: the
// prediction from the two previous samples divided by 256 toward zero.
// Empty when the file is not such a file.
Samples ms_adpcm_samples(const Bytes& wav);

// What the mixer makes of power-of-two rates: 8-bit unsigned bytes become
// signed 16-bit values, a mono value is doubled into both channels, every
// frame is repeated `times` times (44100 / rate).
Samples from_u8(const Bytes& bytes, int channels, int times);
Samples from_s16(const Samples& values, int channels, int times);
