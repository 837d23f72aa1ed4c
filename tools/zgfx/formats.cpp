// formats.cpp - reading and writing FPG, MAP, PAL and FNT files.
//
// Depends on: graphics/graphics.h (the FPG entry header), graphics/fonts.h
// (the FNT layout), graphics/palette.h (the length of a PAL file).
//
// Every read is bounds-checked against the buffer with 64-bit arithmetic, so
// a file that lies about its sizes is refused with its reason instead of
// being read past its end.
#include "tools/zgfx/formats.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/bytes.h"
#include "graphics/fonts.h"
#include "graphics/graphics.h"
#include "graphics/palette.h"

namespace zgfx {

namespace {

// ---- layouts ----------------------------------------------------------------------

// The offsets and magics are graphics/file_layouts.h's, shared with the run-time.
constexpr uint8_t VERSION = 0;  // the byte after the magic; no reader looks at it
// An entry header is code, length, 44-byte name, width, height and point count: 4 + 4 + 44 + 3 * 4
// = 64 bytes. fpg_entry reads these at fixed offsets (width at 8 + 44 = 52), so write_fpg has to
// push them in exactly that order.
constexpr int64_t ENTRY_HEADER = sizeof(GraphicRecord);  // 64

// The colour ranges end at 1352 and write_fnt puts four more bytes there, which brings the table
// to 1356. Its 256 entries of 16 bytes take 4096, so pixels start at 5452.
constexpr int64_t FNT_TABLE = FNT_GLYPHS;       // 1356
constexpr int64_t FNT_DATA = FNT_PIXELS;        // 5452: the table's end
constexpr int64_t FNT_ENTRY = FNT_GLYPH_ENTRY;  // 16

// The readers go by offsets while the writers push field after field, so a size changed on one
// side only would shift everything behind it. These checks stop the build instead.
static_assert(FPG_ENTRIES == PALETTE_AT + PALETTE_BYTES + RANGES_BYTES);
static_assert(MAP_POINT_COUNT == MAP_PALETTE + PALETTE_BYTES + RANGES_BYTES);
static_assert(PAL_FILE_LEN == FPG_ENTRIES);
static_assert(FPG_CODES == MAX_CODE + 1 && FNT_MAX_WIDTH == GLYPH_MAX_WIDTH);

// One row per file kind. `letters` holds a closing zero byte that is neither written nor compared,
// and `palette` is the byte offset where that kind's colours begin.
struct KindMagic {
  Kind kind;
  char letters[4];
  int64_t palette;
};
constexpr KindMagic kinds[] = {
    {Kind::fpg, "fpg", PALETTE_AT}, {Kind::map, "map", MAP_PALETTE}, {Kind::pal, "pal", PALETTE_AT},
    {Kind::fnt, "fnt", PALETTE_AT}};

// ---- little-endian access -------------------------------------------------------

int32_t rd32(const uint8_t* p) { return int32_t(get_le32(p)); }

// Lowest byte first. The cast to unsigned makes the shift drop plain bits for negative values too:
// -2 becomes FE FF FF FF.
void put32(std::vector<uint8_t>& b, int32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}
// Keeps the low 16 bits only, so callers must have limited the value to 0..65535 beforehand, as
// write_map does for sides and point count.
void put16(std::vector<uint8_t>& b, int v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

// Three letters, the four-byte tail shared by all kinds and the version make 8 bytes.
void put_magic(std::vector<uint8_t>& b, Kind kind) {
  for (const KindMagic& k : kinds)
    if (k.kind == kind) b.insert(b.end(), k.letters, k.letters + 3);
  b.insert(b.end(), magic_tail, magic_tail + 4);
  b.push_back(VERSION);
}

void put_palette(std::vector<uint8_t>& b, const Palette& p) {
  b.insert(b.end(), p.rgb.begin(), p.rgb.end());
  b.insert(b.end(), p.ranges.begin(), p.ranges.end());
}

// A text field: the name, then zeros up to its length.
void put_name(std::vector<uint8_t>& b, const std::string& name, size_t field) {
  b.insert(b.end(), name.begin(), name.end());
  b.insert(b.end(), field - name.size(), 0);
}

// Only zeros at the end are dropped; one inside the text stays, so "ab", 0, "c", 0, 0 gives four
// bytes. put_name pads with zeros again, which restores the same field.
std::string name_from(const uint8_t* p, size_t field) {
  size_t n = field;
  while (n > 0 && p[n - 1] == 0) n--;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// The palette and as many of the colour ranges as the file holds.
void palette_from(std::span<const uint8_t> bytes, int64_t at, Palette& p) {
  // The caller must have made sure that `at` + 768 lies inside the buffer; only the ranges behind
  // the colours may be missing.
  std::memcpy(p.rgb.data(), bytes.data() + at, PALETTE_BYTES);
  // With the palette at 8, a file of 1000 bytes leaves 1000 - 8 - 768 = 224 bytes of ranges, and
  // the other 352 read as zeros. The fill comes first because `p` may still hold another file's
  // ranges.
  int64_t ranges = std::min<int64_t>(RANGES_BYTES, int64_t(bytes.size()) - at - PALETTE_BYTES);
  p.ranges.fill(0);
  if (ranges > 0) std::memcpy(p.ranges.data(), bytes.data() + at + PALETTE_BYTES, size_t(ranges));
}

// `kind` carries its article, so "an FPG" and "bad magic" give "not an FPG file (bad magic)".
std::string refused(const char* kind, const std::string& why) { return std::string("not ") + kind + " file (" + why + ")"; }

// Run first by each read_ function for a single kind: once it returns "", fields below `header`
// can be read without further length checks. The magic is tested before the length, so a short
// file of another kind is reported as the wrong kind.
std::string has_header(std::span<const uint8_t> bytes, Kind kind, int64_t header, const char* article) {
  if (kind_of(bytes) != kind) return refused(article, "bad magic");
  if (int64_t(bytes.size()) < header)
    return refused(article, "cut short: " + std::to_string(bytes.size()) + " bytes, its header needs " +
                                std::to_string(header));
  return "";
}

// Points and pixels of a graphic, which the caller found to fit.
void body_from(const uint8_t* p, int64_t points, Graphic& g) {
  // Width and height must already be set in `g`, and points plus pixels must have been checked
  // against the buffer, since nothing is tested here. Each point takes four bytes, so the pixels
  // start at 4 * points.
  g.points.resize(size_t(points));
  for (int64_t i = 0; i < points; i++) g.points[size_t(i)] = {get_le16(p + 4 * i), get_le16(p + 4 * i + 2)};
  const uint8_t* px = p + 4 * points;
  g.pixels.assign(px, px + int64_t(g.width) * g.height);
}

void put_body(std::vector<uint8_t>& b, const Graphic& g) {
  for (const Point& pt : g.points) {
    put16(b, pt.x);
    put16(b, pt.y);
  }
  b.insert(b.end(), g.pixels.begin(), g.pixels.end());
}

// The sign test has to precede the product: -2 x -3 would otherwise match six pixels. The product
// is taken in 64 bits because two valid 32-bit sides can exceed an int.
std::string check_pixels(const Graphic& g, const char* what) {
  if (g.width < 1 || g.height < 1)
    return std::string(what) + " is " + std::to_string(g.width) + " x " + std::to_string(g.height) +
           " pixels; a graphic needs at least one";
  if (int64_t(g.pixels.size()) != int64_t(g.width) * g.height) return std::string(what) + ": pixels do not match its size";
  return "";
}

// ---- FPG entries ------------------------------------------------------------------

// The entry at `pos`, whose code is 1..999: "" and `g` filled, or the reason.
std::string fpg_entry(std::span<const uint8_t> bytes, int64_t pos, int index, Graphic& g) {
  // What is left from this entry to the end of the buffer. Both the fixed header and the entry's
  // own length are held against it before any byte behind the header is read.
  const int64_t room = int64_t(bytes.size()) - pos;
  const uint8_t* p = bytes.data() + pos;
  std::string where = "entry " + std::to_string(index) + " at byte " + std::to_string(pos);
  if (room < ENTRY_HEADER) return where + " is cut short in its header";
  int64_t length = rd32(p + 4);
  g.code = rd32(p);
  g.width = rd32(p + 52);
  g.height = rd32(p + 56);
  int64_t points = rd32(p + 60);
  // read_fpg moves on by this length, so the minimum of 64 also guarantees that its loop advances.
  if (length < ENTRY_HEADER) return where + " has a length of " + std::to_string(length);
  if (length > room) return where + " runs past the end of the file";
  if (g.width < 1 || g.height < 1)
    return where + " is " + std::to_string(g.width) + " x " + std::to_string(g.height) + " pixels";
  if (points < 0) return where + " has " + std::to_string(points) + " control points";
  // A 10 x 10 graphic with one point needs 64 + 4 + 100 = 168 bytes. A longer length is accepted
  // and the surplus skipped; a shorter one would take pixels from the next entry. Points are known
  // not to be negative here, so they cannot make the sum look smaller.
  if (ENTRY_HEADER + 4 * points + int64_t(g.width) * g.height > length)
    return where + ": its points and pixels do not fit in its length";
  g.name = name_from(p + FPG_ENTRY_NAME, FPG_NAME_LEN);
  body_from(p + ENTRY_HEADER, points, g);
  return "";
}

}  // namespace

// ---- reading --------------------------------------------------------------------

Kind kind_of(std::span<const uint8_t> bytes) {
  // The length test must come first, because the comparisons read the magic without looking at the
  // size again.
  if (bytes.size() < MAGIC_LEN || std::memcmp(bytes.data() + 3, magic_tail, 4) != 0) return Kind::unknown;
  for (const KindMagic& k : kinds)
    if (std::memcmp(bytes.data(), k.letters, 3) == 0) return k.kind;
  return Kind::unknown;
}

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::fpg: return "FPG";
    case Kind::map: return "MAP";
    case Kind::pal: return "PAL";
    case Kind::fnt: return "FNT";
    case Kind::unknown: break;
  }
  return "unknown";
}

// Walks the entries by their stored lengths, starting after the palette and ranges. Old graphics
// are cleared first, so an FpgFile can be reused. A refusal part way leaves the entries read so
// far in place.
std::string read_fpg(std::span<const uint8_t> bytes, FpgFile& fpg) {
  if (std::string why = has_header(bytes, Kind::fpg, FPG_ENTRIES, "an FPG"); !why.empty()) return why;
  palette_from(bytes, PALETTE_AT, fpg.palette);
  fpg.graphics.clear();
  const int64_t len = int64_t(bytes.size());
  // Fewer bytes at the end than an entry's header are no entry, as the
  // run-time reads them.
  for (int64_t pos = FPG_ENTRIES; len - pos >= ENTRY_HEADER;) {
    int32_t code = rd32(bytes.data() + pos);
    // Such a code ends the collection without an error, and whatever follows is ignored. It has to
    // be tested before fpg_entry, which would refuse the trailing bytes as a damaged entry.
    if (code < 1 || code > MAX_CODE) break;
    Graphic g;
    std::string why = fpg_entry(bytes, pos, int(fpg.graphics.size()) + 1, g);
    if (!why.empty()) return refused("an FPG", why);
    // Uses the stored length, not the size of the parsed content, so that surplus bytes in an
    // entry are passed over. fpg_entry has already held it to at least 64 and to the bytes left.
    pos += rd32(bytes.data() + pos + 4);
    fpg.graphics.push_back(std::move(g));
  }
  return "";
}

std::string read_map(std::span<const uint8_t> bytes, MapFile& map) {
  if (std::string why = has_header(bytes, Kind::map, MAP_POINTS, "a MAP"); !why.empty()) return why;
  const uint8_t* d = bytes.data();
  Graphic& g = map.graphic;
  g.width = get_le16(d + MAP_WIDTH);
  g.height = get_le16(d + MAP_HEIGHT);
  g.code = rd32(d + MAP_CODE);
  g.name = name_from(d + MAP_NAME, MAP_NAME_LEN);
  int64_t points = get_le16(d + MAP_POINT_COUNT);
  if (g.width < 1 || g.height < 1)
    return refused("a MAP", std::to_string(g.width) + " x " + std::to_string(g.height) + " pixels");
  // Two 16-bit sides can give 65535 * 65535 = 4294836225 pixels, more than an int holds, hence the
  // 64-bit sum. Bytes beyond `end` are accepted and ignored.
  int64_t end = MAP_POINTS + 4 * points + int64_t(g.width) * g.height;
  if (end > int64_t(bytes.size()))
    return refused("a MAP", "cut short: " + std::to_string(bytes.size()) + " bytes, its points and pixels need " +
                                std::to_string(end));
  palette_from(bytes, MAP_PALETTE, map.palette);
  body_from(d + MAP_POINTS, points, g);
  return "";
}

// The header check covers the whole glyph table, so the loop only has to test the pixel ranges the
// entries point to. Glyphs may share pixels or lie in any order, since each offset is checked by
// itself.
std::string read_fnt(std::span<const uint8_t> bytes, FntFile& fnt) {
  if (std::string why = has_header(bytes, Kind::fnt, FNT_DATA, "an FNT"); !why.empty()) return why;
  palette_from(bytes, PALETTE_AT, fnt.palette);
  const int64_t len = int64_t(bytes.size());
  for (int c = 0; c < 256; c++) {
    const uint8_t* e = bytes.data() + FNT_TABLE + FNT_ENTRY * c;
    Glyph& gl = fnt.glyphs[size_t(c)];
    gl.width = rd32(e);
    gl.height = rd32(e + 4);
    gl.voffset = rd32(e + 8);
    int64_t offset = rd32(e + 12);
    std::string where = "glyph " + std::to_string(c);
    // Height and offset are checked even for characters without a glyph, because both values are
    // kept in that case too.
    if (gl.height < 0 || gl.voffset < 0) return refused("an FNT", where + " has a negative height or offset");
    if (int64_t(gl.voffset) + gl.height > INT_MAX) return refused("an FNT", where + " reaches too far down");
    gl.pixels.clear();
    // A width of 0 means there are no pixels, so the offset is not looked at. The pixels are
    // cleared before this to drop those of an earlier file.
    if (gl.width == 0) continue;
    if (gl.width < 0 || gl.width > GLYPH_MAX_WIDTH)
      return refused("an FNT", where + " is " + std::to_string(gl.width) + " pixels wide");
    // The width is at most 255 by now, so the product stays far inside 64 bits. A glyph may end
    // exactly at the end of the file.
    if (offset < 0 || offset + int64_t(gl.width) * gl.height > len)
      return refused("an FNT", where + ": its pixels lie outside the file");
    gl.pixels.assign(bytes.data() + offset, bytes.data() + offset + int64_t(gl.width) * gl.height);
  }
  return "";
}

// Asks only for the magic and the 768 colour bytes; missing ranges become zeros in palette_from.
std::string read_pal(std::span<const uint8_t> bytes, Palette& palette) {
  if (std::string why = has_header(bytes, Kind::pal, PALETTE_AT + PALETTE_BYTES, "a PAL"); !why.empty()) return why;
  palette_from(bytes, PALETTE_AT, palette);
  return "";
}

// Needs the file to be whole only up to the end of its colours, so the palette of an FPG with
// damaged entries can still be read. An unknown kind matches no row and ends at the last return.
std::string read_any_palette(std::span<const uint8_t> bytes, Palette& palette) {
  Kind kind = kind_of(bytes);
  for (const KindMagic& k : kinds) {
    if (k.kind != kind) continue;
    if (int64_t(bytes.size()) < k.palette + PALETTE_BYTES)
      return "cut short in its palette (" + std::to_string(bytes.size()) + " bytes)";
    palette_from(bytes, k.palette, palette);
    return "";
  }
  return "not a palette file (bad magic; PAL, FPG, MAP or FNT expected)";
}

// ---- writing --------------------------------------------------------------------

std::string write_fpg(const FpgFile& fpg, std::vector<uint8_t>& out) {
  // Each graphic is checked just before it is appended, so after a refusal `out` holds the start
  // of a file and must not be used. Two graphics of one code are both written, in order.
  out.clear();
  put_magic(out, Kind::fpg);
  put_palette(out, fpg.palette);
  for (const Graphic& g : fpg.graphics) {
    std::string what = "graphic " + std::to_string(g.code);
    if (g.code < 1 || g.code > MAX_CODE) return what + ": codes are 1 to " + std::to_string(MAX_CODE);
    if (std::string why = check_pixels(g, what.c_str()); !why.empty()) return why;
    if (g.name.size() > FPG_NAME_LEN)
      return what + ": its name is " + std::to_string(g.name.size()) + " bytes long, at most " +
             std::to_string(FPG_NAME_LEN) + " fit";
    int64_t length = ENTRY_HEADER + 4 * int64_t(g.points.size()) + int64_t(g.pixels.size());
    // Tested before the cast below, as the entry's length is stored in a signed 32-bit field.
    if (int64_t(out.size()) + length > INT_MAX) return what + ": the file would pass 2 GiB";
    put32(out, g.code);
    put32(out, int32_t(length));
    put_name(out, g.name, FPG_NAME_LEN);
    put32(out, g.width);
    put32(out, g.height);
    put32(out, int32_t(g.points.size()));
    put_body(out, g);
  }
  return "";
}

// All limits are checked before the first byte is pushed, so a refusal leaves `out` empty. They
// also make the 16-bit writes of sides and point count lossless.
std::string write_map(const MapFile& map, std::vector<uint8_t>& out) {
  const Graphic& g = map.graphic;
  out.clear();
  if (std::string why = check_pixels(g, "the graphic"); !why.empty()) return why;
  if (g.width > MAP_MAX_SIDE || g.height > MAP_MAX_SIDE)
    return "the graphic is " + std::to_string(g.width) + " x " + std::to_string(g.height) +
           " pixels; a MAP holds at most 65535 x 65535";
  if (g.points.size() > MAP_MAX_SIDE) return "a MAP holds at most 65535 control points";
  if (g.name.size() > MAP_NAME_LEN)
    return "its name is " + std::to_string(g.name.size()) + " bytes long, at most " + std::to_string(MAP_NAME_LEN) +
           " fit";
  put_magic(out, Kind::map);
  put16(out, g.width);
  put16(out, g.height);
  put32(out, g.code);
  put_name(out, g.name, MAP_NAME_LEN);
  put_palette(out, map.palette);
  put16(out, int(g.points.size()));
  put_body(out, g);
  return "";
}

// Writes the complete table first, working out where each glyph's pixels will land, then the
// pixels in the same character order. The two loops must agree on that order, or the stored
// offsets point at the wrong glyphs.
std::string write_fnt(const FntFile& fnt, std::vector<uint8_t>& out) {
  out.clear();
  put_magic(out, Kind::fnt);
  put_palette(out, fnt.palette);
  // Fills the four bytes between the ranges and the glyph table; without them each entry would sit
  // four bytes too early.
  put32(out, 0);
  int64_t at = FNT_DATA;
  for (int c = 0; c < 256; c++) {
    const Glyph& gl = fnt.glyphs[size_t(c)];
    std::string what = "glyph " + std::to_string(c);
    if (gl.width < 0 || gl.width > GLYPH_MAX_WIDTH)
      return what + " is " + std::to_string(gl.width) + " pixels wide, at most " + std::to_string(GLYPH_MAX_WIDTH) +
             " fit";
    if (gl.height < 0 || gl.voffset < 0 || int64_t(gl.voffset) + gl.height > INT_MAX)
      return what + ": height and offset must be 0 or more";
    // For a width of 0 this demands an empty pixel vector, whatever the height.
    if (int64_t(gl.pixels.size()) != int64_t(gl.width) * gl.height) return what + ": pixels do not match its size";
    bool drawn = gl.width > 0;
    put32(out, gl.width);
    put32(out, gl.height);
    put32(out, gl.voffset);
    // With a first glyph of 8 x 10 the offsets run 5452, then 5532. `at` was held to INT_MAX after
    // the previous glyph, so the cast keeps its value.
    put32(out, drawn ? int32_t(at) : 0);
    at += int64_t(gl.pixels.size());
    if (at > INT_MAX) return what + ": the file would pass 2 GiB";
  }
  for (const Glyph& gl : fnt.glyphs) out.insert(out.end(), gl.pixels.begin(), gl.pixels.end());
  return "";
}

// Returns no reason because nothing can fail: both arrays have fixed sizes, and the result is 8 +
// 768 + 576 = 1352 bytes.
std::vector<uint8_t> write_pal(const Palette& palette) {
  std::vector<uint8_t> out;
  put_magic(out, Kind::pal);
  put_palette(out, palette);
  return out;
}

// ---- graphics -------------------------------------------------------------------

Centre centre_of(const Graphic& g) {
  // Only x marks a missing centre; a y of 0xFFFF is returned as it is.
  if (!g.points.empty() && g.points[0].x != 0xFFFF) return {g.points[0].x, g.points[0].y};
  // A 5 x 4 graphic gives (2, 2).
  return {g.width / 2, g.height / 2};
}

}  // namespace zgfx
