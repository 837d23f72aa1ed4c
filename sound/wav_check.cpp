// wav_check.cpp - the checks a WAV image passes before the mixer's loader.
//
// Depends on: core/messages.h (the refusals).
//
// The chunks are walked the way the loader walks them: after the 12-byte
// RIFF header, "fact" and "LIST" chunks may come before the "fmt " chunk;
// after it, any chunks until "data". Chunks are not padded to even lengths.
// The converter's steps are counted the way SDL_BuildAudioCVT sets them up
// for the mixer's 16-bit signed stereo at 44100 Hz, in its own integer
// types.
#include "sound/wav_check.h"

#include <climits>
#include <cstring>

#include "core/bytes.h"
#include "core/messages.h"

namespace {

constexpr size_t RIFF_HEADER = 12;
constexpr size_t CHUNK_HEADER = 8;
constexpr size_t FMT_MIN_LEN = 16;
constexpr int ENC_PCM = 1, ENC_MS_ADPCM = 2, ENC_IMA_ADPCM = 0x11;
// The ADPCM format blocks: after the 16 common bytes, an extra-size word,
// then the samples per block; Microsoft's adds the number of coefficient
// pairs, which must be its 7 standard ones.
constexpr size_t ADPCM_SAMPLES_PER_BLOCK = 18;
constexpr size_t MS_COEF_COUNT = 20;
constexpr uint32_t MS_COEFS = 7;
constexpr size_t MS_FMT_LEN = 22 + 4 * MS_COEFS;
constexpr size_t IMA_FMT_LEN = 20;
constexpr int IMA_MAX_CHANNELS = 2, MS_MAX_CHANNELS = 2;

constexpr int MIXER_RATE = 44100;
constexpr int CVT_FILTERS = 10;  // the converter's table, its end mark included
constexpr int RATE_STEP = 100;   // the converter compares rates in hundreds of hertz


struct Chunk {
  const uint8_t* body;
  size_t len;
  bool fits;
};

// The chunk at `pos`; `fits` is false when its header or body runs past the
// image.
Chunk chunk_at(const uint8_t* image, size_t len, size_t pos) {
  if (pos > len || len - pos < CHUNK_HEADER) return {nullptr, 0, false};
  size_t body_len = get_le32(image + pos + 4);
  if (body_len > len - pos - CHUNK_HEADER) return {nullptr, 0, false};
  return {image + pos + CHUNK_HEADER, body_len, true};
}

bool is(const uint8_t* body, const char* magic) { return std::memcmp(body - CHUNK_HEADER, magic, 4) == 0; }

struct Conversion {
  int filters = 0;       // steps in the converter's table
  int64_t len_mult = 1;  // its buffer: the data's length times this
  bool resampled = true; // false: the channel layout has no rate step, the converter fails
};

// The converter's steps for samples of format `f` whose channel count's low
// byte (all the loader keeps) is `ch`, 1 or more. A rate of 0, or one that
// wraps when doubled, would loop for ever: counting stops past the table.
Conversion conversion(const WavFormat& f, int ch) {
  Conversion c;
  if (f.bits == 8) c.filters += 2, c.len_mult *= 2;  // to signed, to 16 bits
  if (ch == 1) c.filters++, c.len_mult *= 2, ch = 2;
  if (ch == 6) c.filters++, ch = 2;  // the surround channels dropped
  while (ch % 2 == 0 && ch / 2 >= 2) c.filters++, ch /= 2;
  int rate = int(f.rate);  // the loader's int: a rate past 2^31 is negative
  if (rate / RATE_STEP == MIXER_RATE / RATE_STEP) return c;
  if (ch != 2) {
    c.resampled = false;
    return c;
  }
  bool up = rate <= MIXER_RATE;
  uint32_t lo = up ? uint32_t(rate) : uint32_t(MIXER_RATE), hi = up ? uint32_t(MIXER_RATE) : uint32_t(rate);
  while (uint32_t(lo * 2) / RATE_STEP <= hi / RATE_STEP && c.filters < CVT_FILTERS) {
    c.filters++;
    if (up) c.len_mult *= 2;
    lo *= 2;
  }
  return c;
}

// Why the mixer's ADPCM decoder would fail on `data` (len bytes, whole
// blocks of `block` only), or null. It walks the data from block to block
// by what it reads, not by the block size, and checks its input and its
// output of `out_len` bytes as it goes; on failure it loses its output
// buffer, so such data is refused here, with its own message.
const char* adpcm_refusal(bool ms, const uint8_t* data, size_t len, uint64_t block, uint64_t per_block,
                          uint64_t channels, uint64_t out_len) {
  const uint64_t blocks = len / block;
  uint64_t in_step, out_step;  // bytes read and written per block
  if (ms) {
    const uint64_t head = channels == 2 ? 14 : 7;
    const int64_t left = (int64_t(per_block) - 2) * int64_t(channels);
    const uint64_t steps = left > 0 ? uint64_t(left + 1) / 2 : 0;  // a byte, two samples, a step
    in_step = head + steps;
    out_step = (channels == 2 ? 8 : 4) + 4 * steps;
  } else {
    const uint64_t steps = per_block > 1 ? (per_block - 1 + 7) / 8 : 0;  // 8 samples a channel a step
    in_step = 4 * channels * (1 + steps);
    out_step = 2 * channels + 16 * channels * steps;
  }
  if (blocks * in_step > len || blocks * out_step > out_len) return ms ? msg::wav_ms_short : msg::wav_ima_short;
  if (ms)
    for (uint64_t b = 0; b < blocks; b++)
      if (data[b * in_step] >= MS_COEFS || (channels == 2 && data[b * in_step + 1] >= MS_COEFS))
        return msg::wav_ms_predictor;
  return nullptr;
}

}  // namespace

const char* wav_format_refusal(const WavFormat& f) {
  int ch = f.channels & 0xFF;
  if (ch == 0) return msg::wav_bad_channels;
  Conversion c = conversion(f, ch);
  if (!c.resampled) return msg::wav_bad_channels;
  if (c.filters >= CVT_FILTERS) return msg::wav_bad_rate;
  if (f.data_len > size_t(INT_MAX / c.len_mult)) return msg::wav_too_long;
  return nullptr;
}

const char* wav_refusal(const uint8_t* image, size_t len) {
  size_t pos = RIFF_HEADER;
  Chunk c;
  for (;;) {
    c = chunk_at(image, len, pos);
    if (!c.fits) return msg::wav_chunk_overrun;
    pos += CHUNK_HEADER + c.len;
    if (!is(c.body, "fact") && !is(c.body, "LIST")) break;
  }
  if (!is(c.body, "fmt ")) return nullptr;  // the loader refuses it
  if (c.len < FMT_MIN_LEN) return msg::wav_short_format;
  uint32_t encoding = get_le16(c.body);
  WavFormat f{get_le32(c.body + 4), int(get_le16(c.body + 2)), int(get_le16(c.body + 14)), 0};
  uint32_t block = get_le16(c.body + 12);
  uint64_t samples_per_block = 0;  // ADPCM only
  if (encoding == ENC_PCM) {
    if (f.bits != 8 && f.bits != 16) return nullptr;  // the loader refuses it
  } else if (encoding == ENC_MS_ADPCM || encoding == ENC_IMA_ADPCM) {
    bool ms = encoding == ENC_MS_ADPCM;
    // Formats the loader refuses itself.
    if (ms && (c.len < MS_FMT_LEN || get_le16(c.body + MS_COEF_COUNT) != MS_COEFS)) return nullptr;
    if (!ms && c.len < IMA_FMT_LEN) return nullptr;
    if (f.bits != 4 && f.bits != 8 && f.bits != 16) return nullptr;
    if (f.bits == 4) f.bits = 16;  // decoded to 16-bit samples
    // Microsoft's decoder lays out one or two channels; for more it would
    // leave most of its output unwritten. The IMA decoder refuses more, but
    // only once it holds the data, which it then loses.
    if (ms && f.channels > MS_MAX_CHANNELS) return msg::wav_bad_channels;
    if (!ms && f.channels > IMA_MAX_CHANNELS) return msg::wav_ima_channels;
    if (block == 0) return msg::wav_no_block;
    samples_per_block = get_le16(c.body + ADPCM_SAMPLES_PER_BLOCK);
  } else {
    return nullptr;  // the loader refuses it
  }

  do {
    c = chunk_at(image, len, pos);
    if (!c.fits) return msg::wav_chunk_overrun;
    pos += CHUNK_HEADER + c.len;
  } while (!is(c.body, "data"));
  // The decoder's output: whole blocks only, each of samples_per_block
  // 16-bit samples per channel.
  uint64_t decoded = encoding == ENC_PCM ? c.len : c.len / block * samples_per_block * uint64_t(f.channels) * 2;
  if (decoded > INT_MAX) return msg::wav_too_long;
  f.data_len = size_t(decoded);
  if (const char* why = wav_format_refusal(f)) return why;
  if (encoding == ENC_PCM) return nullptr;
  return adpcm_refusal(encoding == ENC_MS_ADPCM, c.body, c.len, block, samples_per_block, uint64_t(f.channels), decoded);
}
