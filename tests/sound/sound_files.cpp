// sound_files.cpp - sound files for the sound tests.
#include "tests/sound/sound_files.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

// Appends the low 16 bits of v, low byte first, and drops anything higher: 0x12345 becomes 45 23.
void put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
// Only the low 32 bits are written, so a length or byte rate beyond that wraps.
void put32(Bytes& b, uint64_t v) {
  put16(b, uint32_t(v));
  put16(b, uint32_t(v >> 16));
}
void put_magic(Bytes& b, const char* m) {
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(m[i]));
}

}  // namespace

// The length counts the body alone. An odd body gets no padding byte, so a caller that wants one
// must put it in the body.
Bytes chunk(const char* magic, const Bytes& body) {
  Bytes b;
  put_magic(b, magic);
  put32(b, body.size());
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

Bytes wav_bytes(const WavLayout& s, const Bytes& data) {
  Bytes fmt;
  put16(fmt, uint32_t(s.encoding));
  put16(fmt, uint32_t(s.channels));
  put32(fmt, s.rate);
  // Bytes per second, multiplied in 64 bits so that large layout numbers do not overflow before
  // the division.
  put32(fmt, uint64_t(s.rate) * uint64_t(s.channels) * uint64_t(s.bits) / 8);
  // Two channels of 16 bits give 4. The division is whole, so one channel of 4 bits gives 0 and
  // such a layout has to set block itself.
  put16(fmt, uint32_t(s.block < 0 ? s.channels * s.bits / 8 : s.block));
  put16(fmt, uint32_t(s.bits));
  fmt.insert(fmt.end(), s.fmt_extra.begin(), s.fmt_extra.end());
  size_t fmt_len = s.fmt_len < 0 ? fmt.size() : size_t(s.fmt_len);
  Bytes body;
  for (const Bytes& c : s.before_fmt) body.insert(body.end(), c.begin(), c.end());
  put_magic(body, "fmt ");
  put32(body, fmt_len);
  // A stated length below the real one also cuts the bytes written (14 writes 14 of 16); a longer
  // one changes only the number, so a reader that believes it runs on into the next chunk.
  body.insert(body.end(), fmt.begin(), fmt.begin() + long(std::min(fmt.size(), fmt_len)));
  for (const Bytes& c : s.before_data) body.insert(body.end(), c.begin(), c.end());
  put_magic(body, "data");
  put32(body, s.data_len < 0 ? data.size() : uint64_t(s.data_len));
  body.insert(body.end(), data.begin(), data.end());
  Bytes b;
  put_magic(b, "RIFF");
  // The 4 is for "WAVE"; "RIFF" and the length field are not counted. With a plain 16-byte format
  // and 4 data bytes, body is 24 + 12 = 36 and the length 40.
  put32(b, s.riff_len < 0 ? body.size() + 4 : uint64_t(s.riff_len));
  put_magic(b, "WAVE");
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// An odd last byte is dropped. The cast to int16_t brings back the sign: FF FF becomes -1.
Samples samples_of(const Bytes& b) {
  Samples s(b.size() / 2);
  for (size_t i = 0; i < s.size(); i++) s[i] = int16_t(b[2 * i] | b[2 * i + 1] << 8);
  return s;
}

Bytes bytes_of(const Samples& s) {
  Bytes b;
  for (int16_t v : s) put16(b, uint16_t(v));
  return b;
}

bool have_tool(const char* tool) { return run_tool(std::string("command -v ") + tool + " >/dev/null") == 0; }

// std::system returns a wait status, not an exit code. A shell ended by a signal gives -1 too.
int run_tool(const std::string& command) {
  int status = std::system(command.c_str());
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The path stands in single quotes in the command, so it may hold spaces but no single quote. The
// input stays behind as path.raw.
bool sox_wav(const std::string& path, const Bytes& raw, const std::string& sox_format,
             const std::string& wav_options) {
  write_file(path + ".raw", raw);
  return run_tool("sox -t raw " + sox_format + " '" + path + ".raw' -t wav " + wav_options + " '" + path + "'") == 0;
}

Bytes sox_raw(const std::string& path, const std::string& sox_format) {
  if (run_tool("sox '" + path + "' -t raw " + sox_format + " '" + path + ".out'") != 0) return {};
  return read_file(path + ".out");
}

namespace {

// Reads past the end give 0, so a short file fails the magic checks of ms_adpcm_samples instead of
// being read out of bounds.
uint32_t get16(const Bytes& b, size_t at) { return at + 2 <= b.size() ? uint32_t(b[at] | b[at + 1] << 8) : 0; }
uint32_t get32(const Bytes& b, size_t at) { return get16(b, at) | get16(b, at + 2) << 16; }

// s1 is the latest sample and s2 the one before it; predictor picks the row of coefs.
struct MsChannel {
  int predictor, delta, s1, s2;
};

// Decodes one sample and moves the channel's state on. With coefficients 256 and 0, s1 = 100 and
// delta = 16, nibble 4 gives 100 + 4 * 16 = 164, and delta becomes 16 * 307 / 256 = 19.
int16_t ms_nibble(MsChannel& c, int nibble, const int (&coefs)[7][2]) {
  static constexpr int adapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
  int predicted = (c.s1 * coefs[c.predictor][0] + c.s2 * coefs[c.predictor][1]) / 256;
  int v = std::clamp(predicted + c.delta * (nibble >= 8 ? nibble - 16 : nibble), -32768, 32767);
  // The table is indexed by the unsigned nibble. The floor of 16 keeps the step from shrinking to
  // 0, after which no nibble could change the prediction.
  c.delta = std::max(16, c.delta * adapt[nibble] / 256);
  c.s2 = c.s1;
  c.s1 = v;
  return int16_t(v);
}

}  // namespace

Samples ms_adpcm_samples(const Bytes& w) {
  size_t fmt = 12;
  if (get32(w, fmt) != 0x20746d66 || get16(w, fmt + 8) != 2) return {};
  int channels = int(get16(w, fmt + 10));
  size_t block = get16(w, fmt + 20), per_block = get16(w, fmt + 26);
  int coefs[7][2];
  for (int i = 0; i < 7; i++)
    for (int j = 0; j < 2; j++) coefs[i][j] = int16_t(get16(w, fmt + 30 + 4 * size_t(i) + 2 * size_t(j)));
  size_t data = fmt + 8 + get32(w, fmt + 4);
  if (get32(w, data) == 0x74636166) data += 8 + get32(w, data + 4);  // "fact"
  if (get32(w, data) != 0x61746164 || (channels != 1 && channels != 2) || block == 0) return {};
  size_t len = std::min<size_t>(get32(w, data + 4), w.size() - data - 8);
  Samples out;
  // An incomplete block at the end is skipped.
  for (size_t at = data + 8; at + block <= data + 8 + len; at += block) {
    MsChannel ch[2];
    size_t p = at;
    // The block header holds each field for all channels before the next field. The predictor is
    // capped at 6, the last row of coefs.
    for (int c = 0; c < channels; c++) ch[c].predictor = std::min(6, int(w[p++]));
    for (int c = 0; c < channels; c++, p += 2) ch[c].delta = int16_t(get16(w, p));
    for (int c = 0; c < channels; c++, p += 2) ch[c].s1 = int16_t(get16(w, p));
    for (int c = 0; c < channels; c++, p += 2) ch[c].s2 = int16_t(get16(w, p));
    // s2 is the older sample, so it goes out first.
    for (int c = 0; c < channels; c++) out.push_back(int16_t(ch[c].s2));
    for (int c = 0; c < channels; c++) out.push_back(int16_t(ch[c].s1));
    // n counts samples over all channels and starts after the header's two per channel. A mono
    // block of 256 bytes has 249 left after its 7 header bytes, which makes 2 + 498 = 500 samples.
    for (size_t n = 2 * size_t(channels); n < per_block * size_t(channels); n += 2, p++) {
      out.push_back(ms_nibble(ch[0], w[p] >> 4, coefs));
      // In mono both nibbles belong to channel 0; in stereo the high one is left and the low one
      // right.
      out.push_back(ms_nibble(ch[channels - 1], w[p] & 15, coefs));
    }
  }
  return out;
}

// Byte 128 becomes 0, byte 0 becomes -32768 and byte 255 becomes 32512.
Samples from_u8(const Bytes& bytes, int channels, int times) {
  Samples v;
  for (uint8_t b : bytes) v.push_back(int16_t((int(b) - 128) * 256));
  return from_s16(v, channels, times);
}

// Mono 5, 7 with times = 2 gives 5 5 5 5 7 7 7 7. An incomplete last frame is dropped.
Samples from_s16(const Samples& values, int channels, int times) {
  Samples out;
  for (size_t f = 0; f + size_t(channels) <= values.size(); f += size_t(channels))
    for (int t = 0; t < times; t++) {
      out.push_back(values[f]);
      out.push_back(values[f + (channels == 2 ? 1 : 0)]);
    }
  return out;
}
