// sound_files.cpp - sound files for the sound tests.
#include "tests/sound/sound_files.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

void put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, uint64_t v) {
  put16(b, uint32_t(v));
  put16(b, uint32_t(v >> 16));
}
void put_magic(Bytes& b, const char* m) {
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(m[i]));
}

}  // namespace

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
  put32(fmt, uint64_t(s.rate) * uint64_t(s.channels) * uint64_t(s.bits) / 8);
  put16(fmt, uint32_t(s.channels * s.bits / 8));
  put16(fmt, uint32_t(s.bits));
  Bytes body;
  for (const Bytes& c : s.before_fmt) body.insert(body.end(), c.begin(), c.end());
  put_magic(body, "fmt ");
  put32(body, s.fmt_len);
  body.insert(body.end(), fmt.begin(), fmt.begin() + std::min<size_t>(fmt.size(), s.fmt_len));
  for (const Bytes& c : s.before_data) body.insert(body.end(), c.begin(), c.end());
  put_magic(body, "data");
  put32(body, s.data_len < 0 ? data.size() : uint64_t(s.data_len));
  body.insert(body.end(), data.begin(), data.end());
  Bytes b;
  put_magic(b, "RIFF");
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

int run_tool(const std::string& command) {
  int status = std::system(command.c_str());
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool sox_wav(const std::string& path, const Bytes& raw, const std::string& sox_format) {
  write_file(path + ".raw", raw);
  return run_tool("sox -t raw " + sox_format + " '" + path + ".raw' -t wav '" + path + "'") == 0;
}

Bytes sox_raw(const std::string& path, const std::string& sox_format) {
  if (run_tool("sox '" + path + "' -t raw " + sox_format + " '" + path + ".out'") != 0) return {};
  return read_file(path + ".out");
}

Samples from_u8(const Bytes& bytes, int channels, int times) {
  Samples v;
  for (uint8_t b : bytes) v.push_back(int16_t((int(b) - 128) * 256));
  return from_s16(v, channels, times);
}

Samples from_s16(const Samples& values, int channels, int times) {
  Samples out;
  for (size_t f = 0; f + size_t(channels) <= values.size(); f += size_t(channels))
    for (int t = 0; t < times; t++) {
      out.push_back(values[f]);
      out.push_back(values[f + (channels == 2 ? 1 : 0)]);
    }
  return out;
}
