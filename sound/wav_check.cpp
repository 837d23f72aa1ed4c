// wav_check.cpp - the checks a WAV image passes before the mixer's loader.
//
// Depends on: core/messages.h (the refusals).
//
// The chunks are walked the way the loader walks them: after the 12-byte
// RIFF header, "fact" and "LIST" chunks may come before the "fmt " chunk;
// after it, any chunks until "data". Chunks are not padded to even lengths.
#include "sound/wav_check.h"

#include <climits>
#include <cstring>

#include "core/messages.h"

namespace {

constexpr size_t RIFF_HEADER = 12;
constexpr size_t CHUNK_HEADER = 8;
constexpr size_t FMT_MIN_LEN = 16;
constexpr int ENC_PCM = 1, ENC_MS_ADPCM = 2, ENC_IMA_ADPCM = 0x11;
constexpr uint32_t MIXER_RATE = 44100;

uint32_t rd16(const uint8_t* b) { return uint32_t(b[0]) | uint32_t(b[1]) << 8; }
uint32_t rd32(const uint8_t* b) { return rd16(b) | rd16(b + 2) << 16; }

struct Chunk {
  const uint8_t* body;
  size_t len;
  bool fits;
};

// The chunk at `pos`; `fits` is false when its header or body runs past the
// image.
Chunk chunk_at(const uint8_t* image, size_t len, size_t pos) {
  if (pos > len || len - pos < CHUNK_HEADER) return {nullptr, 0, false};
  size_t body_len = rd32(image + pos + 4);
  if (body_len > len - pos - CHUNK_HEADER) return {nullptr, 0, false};
  return {image + pos + CHUNK_HEADER, body_len, true};
}

bool is(const uint8_t* body, const char* magic) { return std::memcmp(body - CHUNK_HEADER, magic, 4) == 0; }

// An upper bound of how many times longer the data becomes at 44100 Hz:
// each doubling of the rate doubles it, a last uneven step once more.
uint64_t rate_growth(uint32_t rate) {
  if (rate >= MIXER_RATE) return 1;
  return (2 * (MIXER_RATE + 99) + rate - 1) / rate;
}

}  // namespace

const char* wav_format_refusal(const WavFormat& f) {
  if (f.channels != 1 && f.channels != 2 && f.channels != 4 && f.channels != 6) return msg::wav_bad_channels;
  if (f.rate < WAV_MIN_RATE || f.rate > WAV_MAX_RATE) return msg::wav_bad_rate;
  uint64_t growth = (f.bits == 8 ? 2 : 1) * (f.channels == 1 ? 2 : 1) * rate_growth(f.rate);
  if (f.data_len > INT_MAX / growth) return msg::wav_too_long;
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
  uint32_t encoding = rd16(c.body);
  if (encoding == ENC_MS_ADPCM || encoding == ENC_IMA_ADPCM) return msg::wav_adpcm;
  WavFormat f{rd32(c.body + 4), int(rd16(c.body + 2)), int(rd16(c.body + 14)), 0};
  if (encoding != ENC_PCM || (f.bits != 8 && f.bits != 16)) return nullptr;  // the loader refuses it

  do {
    c = chunk_at(image, len, pos);
    if (!c.fits) return msg::wav_chunk_overrun;
    pos += CHUNK_HEADER + c.len;
  } while (!is(c.body, "data"));
  f.data_len = c.len;
  return wav_format_refusal(f);
}
