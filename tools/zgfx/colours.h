// colours.h - from 8-bit RGBA pictures to colour indices of one palette.
//
// Depends on: tools/zgfx/formats.h (Palette), tools/zgfx/png_io.h (Image).
//
// A palette entry v (0..63) shows as 4 v on screen, as the run-time shows it
// (values above 63 show as 63). An 8-bit value c becomes the nearest such
// level, min(63, (c + 2) / 4), so 6 -> 8 -> 6 bits gives back every value.
// Colour 0 is transparent: fully transparent pixels (alpha 0) become 0 and
// no other pixel does. Any other alpha counts as opaque, colour unblended.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/zgfx/formats.h"
#include "tools/zgfx/png_io.h"

namespace zgfx {

constexpr int to_8bit(int v6) { return (v6 > 63 ? 63 : v6) * 4; }
constexpr int to_6bit(int v8) { return (v8 + 2) / 4 > 63 ? 63 : (v8 + 2) / 4; }

// The 256 colours as the screen shows them, 8 bits a component.
std::array<uint8_t, 768> shown_colours(const Palette& palette);

// How a palette was made from pictures.
struct PaletteBuild {
  Palette palette;     // entry 0 black and reserved; unused entries black
  int colours = 0;     // distinct 6-bit colours among the opaque pixels
  bool exact = false;  // every one of them has an entry of its own
};

// The palette of the opaque pixels of `images`: when they hold 255 distinct
// 6-bit colours or fewer, those colours in order of first appearance (image
// by image, row by row) from entry 1; otherwise 255 colours by median cut.
//
// Median cut: all distinct colours, weighted by their pixel counts, start
// as one box. While there are fewer than 255 boxes, the box with the widest
// range on one component (ties: more pixels, then the earlier box) is cut
// at the weighted median along that component. Each box gives the entry of
// its pixels' mean colour, rounded to the nearest 6-bit value.
PaletteBuild build_palette(std::span<const Image* const> images);

// The palette a PNG names when given as a palette: a palette image's own
// colours (entries past its palette black); any other, build_palette.
Palette palette_of_png(const Image& img);

// The colour indices of `img` in `palette`. Transparent pixels give 0.
// Each opaque pixel gives the first entry 1..255 holding its own 6-bit
// colour, else the entry 1..255 nearest to it by squared RGB distance
// (entries as shown, 8 bits a component; ties: the lowest entry).
//
// With `keep_indices`, a palette image whose every used colour is the
// palette's entry of the same index (in 6 bits) keeps its indices as they
// are; its colour 0 and its fully transparent colours give 0.
std::vector<uint8_t> to_indices(const Image& img, const Palette& palette, bool keep_indices);

}  // namespace zgfx
