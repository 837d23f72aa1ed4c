// colours.cpp - palettes built from pictures (exact or by median cut) and
// pictures mapped to a palette.
//
// Depends on: tools/zgfx/formats.h, tools/zgfx/png_io.h.
//
// Everything is deterministic: colours are gathered in a fixed order and
// every tie has a stated winner, so the same pictures always give the same
// bytes, which build systems rely on.
#include "tools/zgfx/colours.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>

namespace zgfx {

namespace {

constexpr int ENTRIES = 255;  // 1..255; 0 is transparent
constexpr int LEVELS = 64;

struct Colour {
  std::array<uint8_t, 3> c;  // 6-bit
  int64_t count;             // pixels of this colour
};

uint32_t key6(const uint8_t* rgba) {
  return uint32_t(to_6bit(rgba[0]) << 12 | to_6bit(rgba[1]) << 6 | to_6bit(rgba[2]));
}

std::array<uint8_t, 3> unkey(uint32_t k) { return {uint8_t(k >> 12), uint8_t(k >> 6 & 63), uint8_t(k & 63)}; }

// Distinct 6-bit colours of the opaque pixels, in order of first appearance.
std::vector<Colour> gather(std::span<const Image* const> images) {
  std::vector<int32_t> slot(LEVELS * LEVELS * LEVELS, -1);
  std::vector<Colour> found;
  for (const Image* img : images)
    for (size_t i = 0; i + 3 < img->rgba.size(); i += 4) {
      if (img->rgba[i + 3] == 0) continue;
      uint32_t k = key6(&img->rgba[i]);
      if (slot[k] < 0) {
        slot[k] = int32_t(found.size());
        found.push_back({unkey(k), 0});
      }
      found[size_t(slot[k])].count++;
    }
  return found;
}

struct Box {
  size_t begin, end;  // into the colour list
  int64_t pixels;
  int channel;  // the widest component
  int range;    // its extent; 0: nothing left to cut
};

Box measure(const std::vector<Colour>& colours, size_t begin, size_t end) {
  Box box{begin, end, 0, 0, 0};
  std::array<int, 3> lo{63, 63, 63}, hi{0, 0, 0};
  for (size_t i = begin; i < end; i++) {
    box.pixels += colours[i].count;
    for (int ch = 0; ch < 3; ch++) {
      lo[ch] = std::min<int>(lo[ch], colours[i].c[ch]);
      hi[ch] = std::max<int>(hi[ch], colours[i].c[ch]);
    }
  }
  for (int ch = 0; ch < 3; ch++)
    if (hi[ch] - lo[ch] > box.range) {
      box.range = hi[ch] - lo[ch];
      box.channel = ch;
    }
  return box;
}

// The box to cut next, or -1 when every box holds one colour.
int widest(const std::vector<Box>& boxes) {
  int best = -1;
  for (size_t i = 0; i < boxes.size(); i++) {
    const Box& b = boxes[i];
    if (b.range == 0) continue;
    if (best < 0 || b.range > boxes[size_t(best)].range ||
        (b.range == boxes[size_t(best)].range && b.pixels > boxes[size_t(best)].pixels))
      best = int(i);
  }
  return best;
}

// Cuts `box` at the weighted median of its widest component; both halves
// keep at least one colour.
std::pair<Box, Box> cut(std::vector<Colour>& colours, const Box& box) {
  int ch = box.channel;
  std::stable_sort(colours.begin() + std::ptrdiff_t(box.begin), colours.begin() + std::ptrdiff_t(box.end),
                   [ch](const Colour& a, const Colour& b) { return a.c[ch] < b.c[ch]; });
  int64_t half = box.pixels / 2, seen = 0;
  size_t at = box.begin + 1;
  for (size_t i = box.begin; i + 1 < box.end; i++) {
    seen += colours[i].count;
    at = i + 1;
    if (seen >= half) break;
  }
  return {measure(colours, box.begin, at), measure(colours, at, box.end)};
}

std::array<uint8_t, 3> mean_of(const std::vector<Colour>& colours, const Box& box) {
  std::array<uint8_t, 3> m{};
  for (int ch = 0; ch < 3; ch++) {
    int64_t sum = 0;
    for (size_t i = box.begin; i < box.end; i++) sum += int64_t(colours[i].c[ch]) * colours[i].count;
    m[ch] = uint8_t((sum + box.pixels / 2) / box.pixels);
  }
  return m;
}

std::vector<std::array<uint8_t, 3>> median_cut(std::vector<Colour> colours) {
  std::vector<Box> boxes{measure(colours, 0, colours.size())};
  while (boxes.size() < ENTRIES) {
    int i = widest(boxes);
    if (i < 0) break;
    auto [a, b] = cut(colours, boxes[size_t(i)]);
    boxes[size_t(i)] = a;
    boxes.insert(boxes.begin() + i + 1, b);
  }
  std::vector<std::array<uint8_t, 3>> entries;
  for (const Box& b : boxes) entries.push_back(mean_of(colours, b));
  return entries;
}

// Entries by exact 6-bit colour and a cache of nearest entries for the rest.
struct Finder {
  std::array<int, 768> shown{};
  std::vector<int16_t> exact = std::vector<int16_t>(LEVELS * LEVELS * LEVELS, -1);
  std::unordered_map<uint32_t, uint8_t> near;

  explicit Finder(const Palette& p) {
    for (int i = 0; i < 768; i++) shown[size_t(i)] = to_8bit(p.rgb[size_t(i)]);
    for (int e = ENTRIES; e >= 1; e--) {
      uint32_t k = uint32_t(shown[3 * e] / 4 << 12 | shown[3 * e + 1] / 4 << 6 | shown[3 * e + 2] / 4);
      exact[k] = int16_t(e);
    }
  }

  uint8_t nearest(const uint8_t* rgba) {
    uint32_t rgb = uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2];
    if (auto it = near.find(rgb); it != near.end()) return it->second;
    int best = 1;
    int64_t best_d = INT64_MAX;
    for (int e = 1; e <= ENTRIES; e++) {
      int64_t d = 0;
      for (int ch = 0; ch < 3; ch++) {
        int64_t diff = int64_t(rgba[ch]) - shown[size_t(3 * e + ch)];
        d += diff * diff;
      }
      if (d < best_d) {
        best_d = d;
        best = e;
      }
    }
    near.emplace(rgb, uint8_t(best));
    return uint8_t(best);
  }

  uint8_t index_of(const uint8_t* rgba) {
    if (rgba[3] == 0) return 0;
    int e = exact[key6(rgba)];
    return e > 0 ? uint8_t(e) : nearest(rgba);
  }
};

// A palette image whose used colours are the palette's own entries.
bool indices_fit(const Image& img, const Palette& palette) {
  std::array<bool, 256> used{};
  for (uint8_t i : img.indices) used[i] = true;
  for (size_t i = 1; i < img.colours.size(); i++) {
    const auto& c = img.colours[i];
    if (!used[i] || c[3] == 0) continue;
    for (int ch = 0; ch < 3; ch++)
      if (to_6bit(c[size_t(ch)]) != std::min<int>(palette.rgb[3 * i + size_t(ch)], 63)) return false;
  }
  return true;
}

}  // namespace

std::array<uint8_t, 768> shown_colours(const Palette& palette) {
  std::array<uint8_t, 768> rgb{};
  for (size_t i = 0; i < rgb.size(); i++) rgb[i] = uint8_t(to_8bit(palette.rgb[i]));
  return rgb;
}

PaletteBuild build_palette(std::span<const Image* const> images) {
  PaletteBuild build;
  std::vector<Colour> colours = gather(images);
  build.colours = int(colours.size());
  build.exact = colours.size() <= ENTRIES;
  std::vector<std::array<uint8_t, 3>> entries;
  if (build.exact) {
    for (const Colour& c : colours) entries.push_back(c.c);
  } else {
    entries = median_cut(std::move(colours));
  }
  for (size_t e = 0; e < entries.size(); e++)
    std::copy(entries[e].begin(), entries[e].end(), build.palette.rgb.begin() + std::ptrdiff_t(3 * (e + 1)));
  return build;
}

Palette palette_of_png(const Image& img) {
  if (!img.indexed) {
    const Image* one[] = {&img};
    return build_palette(one).palette;
  }
  Palette p;
  for (size_t i = 0; i < img.colours.size() && i < 256; i++)
    for (size_t ch = 0; ch < 3; ch++) p.rgb[3 * i + ch] = uint8_t(to_6bit(img.colours[i][ch]));
  return p;
}

std::vector<uint8_t> to_indices(const Image& img, const Palette& palette, bool keep_indices) {
  std::vector<uint8_t> out(size_t(img.width) * size_t(img.height));
  if (keep_indices && img.indexed && indices_fit(img, palette)) {
    for (size_t i = 0; i < out.size(); i++) {
      uint8_t c = img.indices[i];
      out[i] = img.colours[c][3] == 0 ? 0 : c;
    }
    return out;
  }
  Finder finder(palette);
  for (size_t i = 0; i < out.size(); i++) out[i] = finder.index_of(&img.rgba[4 * i]);
  return out;
}

}  // namespace zgfx
