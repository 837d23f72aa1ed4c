// fuzz_zgfx.cpp - the asset tool's readers on fuzzed bytes: the FPG, MAP,
// FNT and PAL readers must accept exactly what the run-time's loaders
// accept, and a file they accept must come back unchanged from being
// written and read again; the PNG reader and the colour mapping must keep
// inside their buffers; list files must parse back from their own form.
//
// Depends on: tools/zgfx (formats, png_io, colours, listfile, describe),
// graphics/graphics.h, graphics/fonts.h, graphics/palette.h (the run-time's
// checks, for the comparison).
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/fonts.h"
#include "graphics/graphics.h"
#include "graphics/palette.h"
#include "tools/zgfx/colours.h"
#include "tools/zgfx/describe.h"
#include "tools/zgfx/formats.h"
#include "tools/zgfx/listfile.h"
#include "tools/zgfx/png_io.h"

namespace {

using Bytes = std::vector<uint8_t>;

void check(bool ok) {
  if (!ok) std::abort();
}

void fpg(std::span<const uint8_t> b) {
  zgfx::FpgFile f, again;
  bool ok = zgfx::read_fpg(b, f).empty();
  check(ok == fpg_valid(b.data(), long(b.size())));
  if (!ok) return;
  Bytes out;
  check(zgfx::write_fpg(f, out).empty());
  check(fpg_valid(out.data(), long(out.size())));
  check(zgfx::read_fpg(out, again).empty() && again.graphics == f.graphics && again.palette == f.palette);
  zgfx::describe_fpg("f", f);
}

void map(std::span<const uint8_t> b) {
  zgfx::MapFile f, again;
  bool ok = zgfx::read_map(b, f).empty();
  check(ok == map_valid(b.data(), long(b.size())));
  if (!ok) return;
  Bytes out;
  check(zgfx::write_map(f, out).empty());
  check(map_valid(out.data(), long(out.size())));
  check(zgfx::read_map(out, again).empty() && again.graphic == f.graphic && again.palette == f.palette);
  zgfx::describe_map("f", f);
}

void fnt(std::span<const uint8_t> b) {
  zgfx::FntFile f, again;
  bool ok = zgfx::read_fnt(b, f).empty();
  check(ok == fnt_valid(b.data(), b.size()));
  if (!ok) return;
  Bytes out;
  check(zgfx::write_fnt(f, out).empty());
  check(fnt_valid(out.data(), out.size()));
  check(zgfx::read_fnt(out, again).empty() && again.glyphs == f.glyphs && again.palette == f.palette);
  zgfx::describe_fnt("f", f);
}

void palettes(std::span<const uint8_t> b) {
  zgfx::Palette p;
  check(zgfx::read_any_palette(b, p).empty() == (palette_in_file(b.data(), b.size()) != nullptr));
  if (zgfx::read_pal(b, p).empty()) zgfx::describe_pal("f", p);
}

// Small pictures only: a few header bytes may ask for 256 MiB.
bool small_png(std::span<const uint8_t> b) {
  if (b.size() < 24) return true;
  auto be32 = [&](size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
  };
  return uint64_t(be32(16)) * be32(20) <= (1u << 16);
}

void png(std::span<const uint8_t> b) {
  zgfx::Image img;
  if (!small_png(b) || !zgfx::decode_png(b, img).empty()) return;
  check(img.rgba.size() == 4 * size_t(img.width) * size_t(img.height));
  const zgfx::Image* one[] = {&img};
  zgfx::Palette p = zgfx::build_palette(one).palette;
  for (bool keep : {false, true}) {
    Bytes px = zgfx::to_indices(img, keep ? zgfx::palette_of_png(img) : p, keep);
    check(px.size() == size_t(img.width) * size_t(img.height));
    if (!keep)
      for (size_t i = 0; i < px.size(); i++) check((px[i] == 0) == (img.rgba[4 * i + 3] == 0));
  }
}

void list(std::span<const uint8_t> b) {
  std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
  zgfx::ListFile l;
  if (!zgfx::parse_list(text, "", l).empty()) return;
  for (const zgfx::GraphicLine& s : l.graphics) {
    zgfx::GraphicLine again;
    check(zgfx::parse_graphic(zgfx::format_graphic(s), false, again).empty());
    check(again.image == s.image && again.points == s.points && again.name == s.name && again.code == s.code);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> b(data, size);
  fpg(b);
  map(b);
  fnt(b);
  palettes(b);
  png(b);
  list(b);
  return 0;
}
