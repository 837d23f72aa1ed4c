// describe.cpp - the listings of `zgfx list`.
//
// Depends on: tools/zgfx/formats.h, tools/zgfx/listfile.h (quoted names).
#include "tools/zgfx/describe.h"

#include <algorithm>

#include "tools/zgfx/listfile.h"

namespace zgfx {

namespace {

// Zero takes the plural: "0 graphics", "1 graphic".
std::string plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string xy(int64_t x, int64_t y) { return std::to_string(x) + "," + std::to_string(y); }

// "W x H, centre X,Y, points (X,Y)..., name "..."".
std::string graphic_line(const Graphic& g) {
  Centre c = centre_of(g);
  // The graphic has a centre of its own when its first point exists and its x is not 0xFFFF.
  // Otherwise the line marks the centre as the middle.
  bool own = !g.points.empty() && g.points[0].x != 0xFFFF;
  std::string s = std::to_string(g.width) + " x " + std::to_string(g.height) + ", centre " + xy(c.x, c.y) +
                  (own ? "" : " (middle)") + ", ";
  if (g.points.empty()) {
    s += "no points";
  } else {
    s += "points";
    // The points are printed as stored, so a first point with x 0xFFFF shows up here as 65535.
    for (const Point& p : g.points) s += " (" + xy(p.x, p.y) + ")";
  }
  return s + ", name " + quoted(g.name);
}

}  // namespace

// Zero-width glyphs count neither as glyphs nor towards the average. The space is half the average
// width, rounded down twice: widths 8, 7 and 5 give 20 / 3 = 6, then 3. A font without glyphs gets
// 0.
FontMetrics metrics_of(const FntFile& fnt) {
  FontMetrics m;
  int64_t widths = 0;
  for (const Glyph& gl : fnt.glyphs) {
    if (gl.width != 0) {
      widths += gl.width;
      m.glyphs++;
    }
    // The lowest bottom edge of the glyphs, offset included. Glyphs of zero width take part here.
    m.text_height = std::max<int64_t>(m.text_height, int64_t(gl.voffset) + gl.height);
  }
  m.space_width = m.glyphs ? int(widths / m.glyphs / 2) : 0;
  return m;
}

// Of several entries with one code the last counts: with codes 5, 7, 5 the first is hidden and the
// third is not.
bool hidden(const FpgFile& fpg, size_t i) {
  for (size_t j = i + 1; j < fpg.graphics.size(); j++)
    if (fpg.graphics[j].code == fpg.graphics[i].code) return true;
  return false;
}

// Hidden entries are listed and counted like the others, so the total is the number of entries in
// the file, not of distinct codes.
std::string describe_fpg(const std::string& path, const FpgFile& fpg) {
  std::string s = path + ": FPG file, " + plural(fpg.graphics.size(), "graphic", "graphics") + "\n";
  for (size_t i = 0; i < fpg.graphics.size(); i++) {
    const Graphic& g = fpg.graphics[i];
    s += "  " + std::to_string(g.code) + ": " + graphic_line(g) + (hidden(fpg, i) ? ", hidden by a later entry" : "") +
         "\n";
  }
  return s;
}

std::string describe_map(const std::string& path, const MapFile& map) {
  return path + ": MAP file\n  " + std::to_string(map.graphic.code) + ": " + graphic_line(map.graphic) + "\n";
}

std::string describe_fnt(const std::string& path, const FntFile& fnt) {
  FontMetrics m = metrics_of(fnt);
  std::string s = path + ": FNT file, " + plural(size_t(m.glyphs), "glyph", "glyphs") + ", space width " +
                  std::to_string(m.space_width) + ", text height " + std::to_string(m.text_height) + "\n";
  for (int c = 0; c < 256; c++) {
    const Glyph& gl = fnt.glyphs[size_t(c)];
    // The same test as in metrics_of, so the lines listed match the count in the heading.
    if (gl.width == 0) continue;
    s += "  " + std::to_string(c);
    // Codes 33 to 126 also show their character. The space and the codes outside that range appear
    // as numbers alone.
    if (c > 32 && c < 127) s += std::string(" '") + char(c) + "'";
    s += ": " + std::to_string(gl.width) + " x " + std::to_string(gl.height) + ", offset " +
         std::to_string(gl.voffset) + "\n";
  }
  return s;
}

std::string describe_pal(const std::string& path, const Palette& palette) {
  std::string s = path + ": PAL file, 256 colours (red green blue, 0 to 63)\n";
  for (int i = 0; i < 256; i++)
    s += "  " + std::to_string(i) + ": " + std::to_string(palette.rgb[size_t(3 * i)]) + " " +
         std::to_string(palette.rgb[size_t(3 * i + 1)]) + " " + std::to_string(palette.rgb[size_t(3 * i + 2)]) + "\n";
  return s;
}

std::string describe_png(const std::string& path, const Image& img) {
  std::string s = path + ": PNG image, " + std::to_string(img.width) + " x " + std::to_string(img.height) + ", ";
  return s + (img.indexed ? "palette of " + plural(img.colours.size(), "colour", "colours") : std::string("RGBA")) +
         "\n";
}

}  // namespace zgfx
