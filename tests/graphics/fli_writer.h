// fli_writer.h - a small FLI/FLC encoder: files built chunk by chunk from
// pictures, so a test states every chunk it hands the player and a
// benchmark gets a realistic animation. Header-only, used by the tests
// (tests/graphics/fli_test.cpp) and the benchmark (bench/fli_bench.cpp).
//
// Pictures are row-major colour indices, width x height. The delta encoders
// describe how `cur` differs from `prev`; DELTA_FLC works on pixel pairs,
// so its pictures have an even width.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace fliw {

using Bytes = std::vector<uint8_t>;

struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  Picture() = default;
  Picture(int w_, int h_, uint8_t fill = 0) : w(w_), h(h_), px(size_t(w_) * size_t(h_), fill) {}
  uint8_t& at(int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)]; }
  uint8_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

inline void put8(Bytes& b, int v) { b.push_back(uint8_t(v)); }
inline void put16(Bytes& b, int v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}
inline void set16(Bytes& b, size_t at, int v) {
  b.at(at) = uint8_t(v);
  b.at(at + 1) = uint8_t(v >> 8);
}
inline void set32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b.at(at + size_t(i)) = uint8_t(v >> (8 * i));
}
inline void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// ---- containers ----------------------------------------------------------------

// A chunk: u32 size (header included), u16 type, then the body.
inline Bytes chunk(int type, const Bytes& body) {
  Bytes b;
  put32(b, uint32_t(body.size() + 6));
  put16(b, type);
  append(b, body);
  return b;
}

constexpr int FRAME_TYPE = 0xF1FA, PREFIX_TYPE = 0xF100;

// A frame: u32 size (header included), u16 type, u16 chunk count, 8 bytes
// that the player does not read, then the chunks.
inline Bytes frame(const std::vector<Bytes>& chunks, int type = FRAME_TYPE) {
  Bytes body;
  for (const Bytes& c : chunks) append(body, c);
  Bytes b;
  put32(b, uint32_t(body.size() + 16));
  put16(b, type);
  put16(b, int(chunks.size()));
  b.insert(b.end(), 8, 0);
  append(b, body);
  return b;
}

constexpr int FLI_FILE = 0xAF11, FLC_FILE = 0xAF12;

// The 128-byte file header and the frames. `frames_field` < 0 writes the
// real count.
inline Bytes file(int magic, int w, int h, const std::vector<Bytes>& frames, int frames_field = -1) {
  Bytes b;
  put32(b, 0);  // size, set below
  put16(b, magic);
  put16(b, frames_field < 0 ? int(frames.size()) : frames_field);
  put16(b, w);
  put16(b, h);
  put16(b, 8);  // depth
  put16(b, 3);  // flags
  if (magic == FLI_FILE) {
    put16(b, 5);  // speed in 1/70 s
    put16(b, 0);
  } else {
    put32(b, 70);  // speed in ms
  }
  b.resize(128, 0);
  if (magic == FLC_FILE) {
    set16(b, 22, 1);  // aspect x
    set16(b, 24, 1);  // aspect y
    if (!frames.empty()) {
      set32(b, 80, 128);
      set32(b, 84, uint32_t(128 + frames[0].size()));
    }
  }
  for (const Bytes& f : frames) append(b, f);
  set32(b, 0, uint32_t(b.size()));
  return b;
}

// ---- palette chunks ----------------------------------------------------------------

struct ColourPacket {
  int first;                               // index byte
  std::vector<std::array<uint8_t, 3>> rgb;  // 1..256 colours (256 is written as 0)
};

inline Bytes colour_body(const std::vector<ColourPacket>& packets) {
  Bytes b;
  put16(b, int(packets.size()));
  for (const ColourPacket& p : packets) {
    put8(b, p.first);
    put8(b, int(p.rgb.size()) & 255);
    for (const auto& c : p.rgb) b.insert(b.end(), c.begin(), c.end());
  }
  return b;
}
// A whole palette in one packet, components as given (0..255 or 0..63).
inline Bytes colour_chunk(int type, const std::vector<std::array<uint8_t, 3>>& rgb) {
  return chunk(type, colour_body({{0, rgb}}));
}

// ---- picture chunks ----------------------------------------------------------------

// Per row a packet count, then packets: a positive count and a byte to
// repeat, or a negative count and that many bytes.
inline Bytes byte_run_body(const Picture& p) {
  Bytes b;
  for (int y = 0; y < p.h; y++) {
    Bytes row;
    int packets = 0, x = 0;
    while (x < p.w) {
      int run = 1;
      while (x + run < p.w && run < 127 && p.at(x + run, y) == p.at(x, y)) run++;
      if (run >= 3 || x + run == p.w) {
        put8(row, run);
        put8(row, p.at(x, y));
        x += run;
      } else {
        int n = 0;
        while (x + n < p.w && n < 127) {
          int r = 1;
          while (x + n + r < p.w && r < 3 && p.at(x + n + r, y) == p.at(x + n, y)) r++;
          if (r >= 3) break;
          n++;
        }
        put8(row, -n);
        for (int i = 0; i < n; i++) put8(row, p.at(x + i, y));
        x += n;
      }
      packets++;
    }
    if (packets > 255) throw std::runtime_error("byte_run: too many packets in a row");
    put8(b, packets);
    append(b, row);
  }
  return b;
}

inline Bytes copy_body(const Picture& p) { return Bytes(p.px.begin(), p.px.end()); }

// Changed stretches of one row, as (start, end) pairs, at `unit` pixels.
inline std::vector<std::pair<int, int>> changes(const Picture& prev, const Picture& cur, int y, int unit) {
  std::vector<std::pair<int, int>> out;
  for (int x = 0; x < cur.w; x += unit) {
    bool diff = false;
    for (int k = 0; k < unit && x + k < cur.w; k++) diff |= prev.at(x + k, y) != cur.at(x + k, y);
    if (!diff) continue;
    if (!out.empty() && out.back().second == x)
      out.back().second = x + unit;
    else
      out.push_back({x, x + unit});
  }
  return out;
}

// First line, line count, then per line packets of a column skip and a
// count: positive, that many bytes; negative, one byte repeated.
inline Bytes delta_fli_body(const Picture& prev, const Picture& cur) {
  int first = -1, last = -1;
  for (int y = 0; y < cur.h; y++)
    if (!changes(prev, cur, y, 1).empty()) {
      if (first < 0) first = y;
      last = y;
    }
  Bytes b;
  if (first < 0) {
    put16(b, 0);
    put16(b, 0);
    return b;
  }
  put16(b, first);
  put16(b, last - first + 1);
  for (int y = first; y <= last; y++) {
    Bytes row;
    int packets = 0, x = 0;
    for (auto [s, e] : changes(prev, cur, y, 1)) {
      // A gap wider than a skip: a packet that skips 255 and copies the
      // (unchanged) pixel after them. Decoders do not agree on what a count
      // of 0 means, so none is written.
      while (s - x > 255) {
        put8(row, 255);
        put8(row, 1);
        put8(row, cur.at(x + 255, y));
        x += 256;
        packets++;
      }
      put8(row, s - x);
      x = s;
      while (x < e) {
        int run = 1;
        while (x + run < e && run < 127 && cur.at(x + run, y) == cur.at(x, y)) run++;
        if (run >= 3) {
          put8(row, -run);
          put8(row, cur.at(x, y));
        } else {
          run = std::min(e - x, 127);
          put8(row, run);
          for (int i = 0; i < run; i++) put8(row, cur.at(x + i, y));
        }
        x += run;
        packets++;
        if (x < e) put8(row, 0);  // the next packet of the stretch skips nothing
      }
    }
    if (packets > 255) throw std::runtime_error("delta_fli: too many packets in a row");
    put8(b, packets);
    append(b, row);
  }
  return b;
}

// Line count, then per changed line: a skip word for the unchanged lines
// before it (65536 - n), the packet count word, packets of a column skip
// and a count: positive, that many pixel pairs; negative, one pair repeated.
inline Bytes delta_flc_body(const Picture& prev, const Picture& cur) {
  if (cur.w % 2) throw std::runtime_error("delta_flc: odd width");
  Bytes b;
  put16(b, 0);  // line count, set below
  int lines = 0, skip = 0;
  for (int y = 0; y < cur.h; y++) {
    auto ch = changes(prev, cur, y, 2);
    if (ch.empty()) {
      skip++;
      continue;
    }
    while (skip > 0) {
      int n = std::min(skip, 16384);
      put16(b, 65536 - n);
      skip -= n;
    }
    Bytes row;
    int packets = 0, x = 0;
    for (auto [s, e] : ch) {
      while (s - x > 255) {  // as for the byte delta, with one pair
        put8(row, 254);
        put8(row, 1);
        put8(row, cur.at(x + 254, y));
        put8(row, cur.at(x + 255, y));
        x += 256;
        packets++;
      }
      put8(row, s - x);
      x = s;
      while (x < e) {
        int pairs = 1;
        while (x + 2 * pairs < e && pairs < 127 && cur.at(x + 2 * pairs, y) == cur.at(x, y) &&
               cur.at(x + 2 * pairs + 1, y) == cur.at(x + 1, y))
          pairs++;
        if (pairs >= 2) {
          put8(row, -pairs);
          put8(row, cur.at(x, y));
          put8(row, cur.at(x + 1, y));
        } else {
          pairs = std::min((e - x) / 2, 127);
          put8(row, pairs);
          for (int i = 0; i < 2 * pairs; i++) put8(row, cur.at(x + i, y));
        }
        x += 2 * pairs;
        packets++;
        if (x < e) put8(row, 0);
      }
    }
    put16(b, packets);
    append(b, row);
    lines++;
  }
  set16(b, 0, lines);
  return b;
}

}  // namespace fliw
