// describe.h - what `zgfx list` prints about a file.
//
// Depends on: tools/zgfx/formats.h, tools/zgfx/png_io.h.
//
// One header line ("PATH: FPG file, 2 graphics"), then one line per
// graphic, glyph or colour, indented by two spaces.
#pragma once

#include <string>

#include "tools/zgfx/formats.h"
#include "tools/zgfx/png_io.h"

namespace zgfx {

// Space width and text height as the run-time computes them for a font.
struct FontMetrics {
  int glyphs = 0;  // of width above 0
  int space_width = 0;
  int64_t text_height = 0;
};
FontMetrics metrics_of(const FntFile& fnt);

// Whether graphic i of the FPG is hidden by a later one of the same code.
bool hidden(const FpgFile& fpg, size_t i);

std::string describe_fpg(const std::string& path, const FpgFile& fpg);
std::string describe_map(const std::string& path, const MapFile& map);
std::string describe_fnt(const std::string& path, const FntFile& fnt);
std::string describe_pal(const std::string& path, const Palette& palette);
std::string describe_png(const std::string& path, const Image& img);

}  // namespace zgfx
