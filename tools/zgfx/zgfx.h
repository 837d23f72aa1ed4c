// zgfx.h - the asset tool: the run-time's graphic files (FPG, MAP, PAL,
// FNT) made from PNG images, described, and taken back apart into PNGs.
//
// Depends on: tools/zgfx/formats.h (the files), tools/zgfx/png_io.h (PNG),
// tools/zgfx/colours.h (palettes and colour mapping), tools/zgfx/listfile.h
// (graphic lines and list files), tools/zgfx/describe.h (the
// listings).
//
// Every command reads all its inputs before it writes anything, and writes
// each file through FILE.tmp and a rename, so a failure leaves no partial
// file behind. Errors name the file they concern: "FILE: reason".
#pragma once

#include <string>
#include <vector>

#include "tools/zgfx/listfile.h"

namespace zgfx {

struct Outcome {
  std::string error;   // "" on success
  std::string report;  // what was done (or the listing), one line each
  bool ok() const { return error.empty(); }
};

// The palette comes from `palette` (a PAL, FPG, MAP or FNT file, or a PNG:
// see palette_of_png), else from the list file's `palette` line, else it is
// built from the images (build_palette). With a palette from a file,
// palette PNGs already in that palette keep their indices.
struct FpgJob {
  std::string out;
  std::string palette;
  std::string list;                   // a list file of graphics, read first
  std::vector<GraphicLine> graphics;  // codes 1..999, each once
};
Outcome make_fpg(const FpgJob& job);

// One graphic, from `graphic` or else from the only graphic of `list`;
// its code (default 0) goes into the MAP's code field.
struct MapJob {
  std::string out;
  std::string palette;
  std::string list;
  bool has_graphic = false;
  GraphicLine graphic;
};
Outcome make_map(const MapJob& job);

// A PAL file of the palette of `source`: a PAL, FPG, MAP or FNT file (its
// colour ranges too) or a PNG.
Outcome make_pal(const std::string& out, const std::string& source);

// A font from a PNG of 16 x 16 equal cells, character c in column c % 16 of
// row c / 16. A glyph is the bounding box of the cell's non-transparent
// pixels (colour index not 0): its width and height, and as vertical offset
// the row of the box's top within the cell; `spacing` transparent columns
// are added on the right of every glyph. A cell without such pixels has no
// glyph (width 0).
struct FntJob {
  std::string out;
  std::string grid;
  std::string palette;
  int spacing = 0;
};
Outcome make_fnt(const FntJob& job);

// The report is a listing of the file: FPG, MAP, FNT, PAL or PNG.
Outcome list_file(const std::string& path);

// Takes a file apart into `dir` (created if missing):
// - FPG and MAP: a palette PNG per graphic (NNN.png by code, colour 0
//   transparent, the file's colours as the screen shows them), the palette
//   with its colour ranges in palette.pal, and list.txt, from which
//   `zgfx fpg OUT --list DIR/list.txt` (or `zgfx map`) makes the same file;
//   of two entries with one code only the later, which the run-time shows;
// - FNT: grid.png (16 x 16 cells, each glyph at its cell's left edge and its
//   vertical offset), palette.pal and list.txt with the font's listing;
// - PAL: palette.pal and palette.png, one pixel a colour.
Outcome extract(const std::string& path, const std::string& dir);

}  // namespace zgfx
