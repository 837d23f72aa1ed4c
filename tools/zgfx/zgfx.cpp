// zgfx.cpp - the commands of the asset tool.
//
// Depends on: the C++ file system library, tools/zgfx/formats.h,
// tools/zgfx/png_io.h, tools/zgfx/colours.h, tools/zgfx/listfile.h,
// tools/zgfx/describe.h.
#include "tools/zgfx/zgfx.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>

#include "core/file_io.h"
#include "tools/zgfx/colours.h"
#include "tools/zgfx/describe.h"
#include "tools/zgfx/formats.h"
#include "tools/zgfx/png_io.h"

namespace fs = std::filesystem;

namespace zgfx {

namespace {

// Cell c is in column c % 16 and row c / 16, so character 65 is in column 1, row 4. The palette
// swatch uses the same layout with one pixel per cell.
constexpr int GRID_CELLS = 16;  // a font grid is 16 x 16 cells

using Bytes = std::vector<uint8_t>;

using File = std::unique_ptr<FILE, FileCloser>;

// Outcome takes the error first and the report second; a successful command returns an empty
// error.
Outcome failed(std::string error) { return {std::move(error), ""}; }

// Messages from here already start with the path, so callers pass them on unchanged.
std::string read_file(const std::string& path, Bytes& bytes) {
  std::error_code ec;
  // Asked first because some systems let fopen open a directory and fail only when it is read. If
  // the query itself fails, it yields false and fopen reports the cause.
  if (fs::is_directory(path, ec)) return path + ": is a directory";
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return path + ": cannot open (" + std::strerror(errno) + ")";
  bytes.clear();
  if (read_stream(f.get(), bytes) != StreamRead::ok) return path + ": cannot read (" + std::strerror(errno) + ")";
  return "";
}

// Through PATH.tmp and a rename, so that readers never see half a file.
std::string write_file(const std::string& path, const Bytes& bytes) {
  // The temporary file is beside the target, so the rename stays within one file system.
  std::string tmp = path + ".tmp";
  File f(std::fopen(tmp.c_str(), "wb"));
  if (!f) return path + ": cannot write (" + std::strerror(errno) + ")";
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
  // Buffered bytes may fail to reach the disk only at the close, so its result counts too.
  // release() keeps FileCloser from closing the file again, and fclose stands before ok so that it
  // runs even after a short write.
  ok = std::fclose(f.release()) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    // The message is put together before the clean-up, because remove may change errno.
    std::string why = path + ": cannot write (" + std::strerror(errno) + ")";
    std::remove(tmp.c_str());
    return why;
  }
  return "";
}

bool is_png(const Bytes& b) {
  static constexpr uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return b.size() >= 8 && std::memcmp(b.data(), sig, 8) == 0;
}

std::string load_png(const std::string& path, Image& img) {
  Bytes bytes;
  if (std::string why = read_file(path, bytes); !why.empty()) return why;
  if (std::string why = decode_png(bytes, img); !why.empty()) return path + ": " + why;
  return "";
}

// The palette named by `path`: a PNG, or any graphic file's palette.
std::string load_palette(const std::string& path, Palette& palette) {
  Bytes bytes;
  if (std::string why = read_file(path, bytes); !why.empty()) return why;
  // The content decides, not the extension, so a PNG under another name still works.
  if (is_png(bytes)) {
    Image img;
    if (std::string why = decode_png(bytes, img); !why.empty()) return path + ": " + why;
    palette = palette_of_png(img);
    return "";
  }
  if (std::string why = read_any_palette(bytes, palette); !why.empty()) return path + ": " + why;
  return "";
}

// The palette for `images` and the report's words about it.
struct PaletteChoice {
  Palette palette;
  bool from_file = false;
  std::string how;
};

// A named palette file wins and the images are not looked at. Otherwise one palette is built from
// all the images together, since the graphics of a file share it. from_file tells to_indices later
// which of the two happened.
std::string choose_palette(const std::string& file, const std::vector<Image>& images, PaletteChoice& choice) {
  if (!file.empty()) {
    choice.from_file = true;
    choice.how = "palette from " + file;
    return load_palette(file, choice.palette);
  }
  std::vector<const Image*> all;
  for (const Image& img : images) all.push_back(&img);
  PaletteBuild build = build_palette(all);
  choice.palette = build.palette;
  // The report says whether colours were lost: 12 colours that all fit give "palette of the
  // images' 12 colours", otherwise it names the count that was reduced.
  choice.how = build.exact ? "palette of the images' " + std::to_string(build.colours) +
                                 (build.colours == 1 ? " colour" : " colours")
                           : "palette of 255 colours by median cut from " + std::to_string(build.colours);
  return "";
}

// The default text of a graphic: its image's file name, cut to the field.
std::string name_for(const GraphicLine& item, size_t field) {
  // The flag, not an empty string, marks a missing name, so an empty name can be given on purpose.
  // Only the default is cut: with a field of 8, "hero_walk.png" becomes "hero_wal".
  if (item.has_name) return item.name;
  return fs::path(item.image).filename().string().substr(0, field);
}

Graphic graphic_of(const GraphicLine& item, const Image& img, const PaletteChoice& choice, size_t field) {
  Graphic g;
  g.code = item.code;
  g.width = img.width;
  g.height = img.height;
  g.points = item.points;
  // Every graphic of a job goes through the same choice, so its indices agree with the palette
  // stored in the file.
  g.pixels = to_indices(img, choice.palette, choice.from_file);
  g.name = name_for(item, field);
  return g;
}

std::string read_list(const std::string& path, ListFile& list) {
  Bytes bytes;
  if (std::string why = read_file(path, bytes); !why.empty()) return why;
  // The list's own directory: "art/list.txt" gives "art", and a bare "list.txt" gives an empty
  // string.
  std::string base = fs::path(path).parent_path().string();
  std::string text(bytes.begin(), bytes.end());
  if (std::string why = parse_list(text, base, list); !why.empty()) return path + ": " + why;
  return "";
}

// Why a file of no known kind was refused: in the words of the kind its
// name promises, if it promises one.
std::string unknown_kind(const std::string& path, const Bytes& bytes, bool png_allowed) {
  std::string ext = fs::path(path).extension().string();
  // The cast is needed because tolower is undefined for negative char values, which bytes above
  // 127 can be.
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".fpg") return "not an FPG file (bad magic)";
  if (ext == ".map") return "not a MAP file (bad magic)";
  if (ext == ".fnt") return "not an FNT file (bad magic)";
  if (ext == ".pal") return "not a PAL file (bad magic)";
  // Reached by PNG data only from extract, as list_file handles PNGs before asking. A PNG named
  // .fpg has already been refused above as a bad FPG.
  if (is_png(bytes)) return "a PNG image has nothing to extract";
  if (ext == ".png") return "not a PNG file";
  return png_allowed ? "not a graphic file (FPG, MAP, FNT, PAL or PNG expected)"
                     : "not a graphic file (FPG, MAP, FNT or PAL expected)";
}

std::string code_name(int32_t code) {
  // 16 bytes hold the longest result exactly: 11 characters for -2147483648, 4 for ".png" and the
  // terminator. Code 7 gives "007.png" and 1234 gives "1234.png".
  char s[16];
  std::snprintf(s, sizeof s, "%03d.png", code);
  return s;
}

// ---- extracting ---------------------------------------------------------------------

struct Extraction {
  // Names relative to the output directory, with contents, in the order they will be written.
  std::vector<std::pair<std::string, Bytes>> files;  // written only when all are made
};

std::string add_png(Extraction& x, const std::string& name, int32_t w, int32_t h, const Bytes& indices,
                    const Palette& palette) {
  Bytes png;
  if (std::string why = encode_png(w, h, indices, shown_colours(palette), png); !why.empty())
    return name + ": " + why;
  x.files.emplace_back(name, std::move(png));
  return "";
}

void add_text(Extraction& x, const std::string& name, const std::string& text) {
  x.files.emplace_back(name, Bytes(text.begin(), text.end()));
}

std::string list_line(const Graphic& g) {
  GraphicLine item;
  item.has_code = true;
  item.code = g.code;
  item.image = code_name(g.code);
  item.points = g.points;
  // Set even for an empty name, because name_for takes an unset flag as a request for the image's
  // file name.
  item.has_name = true;
  item.name = g.name;
  return format_graphic(item) + "\n";
}

std::string extract_graphics(Extraction& x, const std::vector<const Graphic*>& graphics, const Palette& palette,
                             const char* command) {
  // The list opens with the command that rebuilds the file, as a comment, followed by the palette
  // line that make_fpg and make_map use when no palette is given to them.
  std::string list = std::string("# zgfx ") + command + " OUT --list list.txt\npalette palette.pal\n";
  for (const Graphic* g : graphics) {
    // The PNGs are named by code alone, so the graphics passed in need distinct codes or one would
    // overwrite another.
    if (std::string why = add_png(x, code_name(g->code), g->width, g->height, g->pixels, palette); !why.empty())
      return why;
    list += list_line(*g);
  }
  x.files.emplace_back("palette.pal", write_pal(palette));
  add_text(x, "list.txt", list);
  return "";
}

std::string extract_font(Extraction& x, const std::string& path, const FntFile& fnt) {
  // Starting at 1 gives a font without glyphs a grid of 16 x 16 pixels instead of an empty image,
  // which encode_png would refuse.
  int64_t cw = 1, ch = 1;
  for (int c = 0; c < 256; c++) {
    const Glyph& gl = fnt.glyphs[size_t(c)];
    if (gl.width == 0) continue;
    cw = std::max<int64_t>(cw, gl.width);
    // A cell must hold the glyph at its vertical offset: offset 3 and height 10 need 13 rows. All
    // cells share the largest width and height found.
    ch = std::max<int64_t>(ch, int64_t(gl.voffset) + gl.height);
  }
  int64_t w = cw * GRID_CELLS, h = ch * GRID_CELLS;
  // The grid must be readable again as a PNG.
  if (h > MAX_IMAGE_SIDE || w * h > MAX_IMAGE_PIXELS)
    return path + ": its glyphs need a grid of " + std::to_string(w) + " x " + std::to_string(h) +
           " pixels, more than a PNG read here may have";
  // Index 0 fills the grid, which encode_png writes as transparent and glyph_in reads back as
  // background.
  Bytes grid(size_t(w * h), 0);
  for (int c = 0; c < 256; c++) {
    const Glyph& gl = fnt.glyphs[size_t(c)];
    // With cells of 8 x 12 and an offset of 2, character 65 starts at x = 1 * 8 = 8 and y = 4 * 12
    // + 2 = 50.
    int64_t x0 = (c % GRID_CELLS) * cw, y0 = (c / GRID_CELLS) * ch + gl.voffset;
    // Glyphs of width 0 must be skipped here as they were when the cells were measured, since
    // their height was not allowed for.
    for (int64_t y = 0; y < gl.height && gl.width > 0; y++)
      std::copy_n(&gl.pixels[size_t(y * gl.width)], gl.width, &grid[size_t((y0 + y) * w + x0)]);
  }
  if (std::string why = add_png(x, "grid.png", int32_t(w), int32_t(h), grid, fnt.palette); !why.empty()) return why;
  x.files.emplace_back("palette.pal", write_pal(fnt.palette));
  std::string list = "# zgfx fnt OUT grid.png --palette palette.pal\n";
  std::string listing = describe_fnt(path, fnt);
  // Turns each line of the listing into a comment. The last line must end in a newline too:
  // without one, npos + 1 wraps to 0 and the loop starts over.
  for (size_t at = 0; at < listing.size();) {
    size_t nl = listing.find('\n', at);
    list += "# " + listing.substr(at, nl - at) + "\n";
    at = nl + 1;
  }
  add_text(x, "list.txt", list);
  return "";
}

std::string extract_palette(Extraction& x, const Palette& palette) {
  Bytes swatch(256);
  // Pixel i has index i, so colour 35 appears at column 3, row 2.
  for (int i = 0; i < 256; i++) swatch[size_t(i)] = uint8_t(i);
  if (std::string why = add_png(x, "palette.png", GRID_CELLS, GRID_CELLS, swatch, palette); !why.empty()) return why;
  x.files.emplace_back("palette.pal", write_pal(palette));
  add_text(x, "list.txt", "# zgfx pal OUT palette.png\n");
  return "";
}

// ---- fonts --------------------------------------------------------------------------

// The glyph in the cell at (x0, y0) of a grid of indices `width` wide.
Glyph glyph_in(const Bytes& px, int64_t width, int64_t x0, int64_t y0, int64_t cw, int64_t ch, int spacing) {
  // Finds the smallest box around the pixels that are not 0. The bounds start inside out, so right
  // is still -1 if the cell holds none.
  int64_t left = cw, right = -1, top = ch, bottom = -1;
  for (int64_t y = 0; y < ch; y++)
    for (int64_t x = 0; x < cw; x++)
      if (px[size_t((y0 + y) * width + x0 + x)] != 0) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  Glyph gl;
  // Returns before the spacing is added, so a blank cell does not turn into a glyph made of
  // spacing alone.
  if (right < 0) return gl;
  // Spacing adds empty columns on the right: pixels in columns 2 to 6 with a spacing of 1 give a
  // width of 6. The blank columns on the left are dropped, while blank rows above are kept as
  // voffset.
  gl.width = int32_t(right - left + 1 + spacing);
  gl.height = int32_t(bottom - top + 1);
  gl.voffset = int32_t(top);
  gl.pixels.assign(size_t(int64_t(gl.width) * gl.height), 0);
  // Copies only the columns of the box; the spacing columns keep the 0 from the assign.
  for (int64_t y = 0; y < gl.height; y++)
    for (int64_t x = 0; x <= right - left; x++)
      gl.pixels[size_t(y * gl.width + x)] = px[size_t((y0 + top + y) * width + x0 + left + x)];
  return gl;
}

}  // namespace

// ---- building -----------------------------------------------------------------------

Outcome make_fpg(const FpgJob& job) {
  std::vector<GraphicLine> items;
  // A palette given with the job takes precedence over the one named in the list.
  std::string palette_file = job.palette;
  if (!job.list.empty()) {
    ListFile list;
    if (std::string why = read_list(job.list, list); !why.empty()) return failed(why);
    items = list.graphics;
    if (palette_file.empty()) palette_file = list.palette;
  }
  // List entries come first, then the job's own, and the checks below see both together. A code
  // used once in each is therefore caught as given twice.
  items.insert(items.end(), job.graphics.begin(), job.graphics.end());
  std::set<int32_t> codes;
  for (const GraphicLine& s : items) {
    if (!s.has_code) return failed(s.image + ": no code given (CODE=IMAGE)");
    if (s.code < 1 || s.code > MAX_CODE)
      return failed(s.image + ": code " + std::to_string(s.code) + " is outside 1.." + std::to_string(MAX_CODE));
    if (!codes.insert(s.code).second) return failed("graphic " + std::to_string(s.code) + " is given twice");
    // Only names that were given can fail here; those made from a file name are cut to fit by
    // name_for.
    if (s.name.size() > FPG_NAME_LEN)
      return failed(s.image + ": the name is " + std::to_string(s.name.size()) + " bytes long, at most " +
                    std::to_string(FPG_NAME_LEN) + " fit");
  }
  // All images are loaded before a palette is chosen, because one built from them needs the
  // colours of every image. images[i] belongs to items[i] throughout.
  std::vector<Image> images(items.size());
  for (size_t i = 0; i < items.size(); i++)
    if (std::string why = load_png(items[i].image, images[i]); !why.empty()) return failed(why);
  PaletteChoice choice;
  if (std::string why = choose_palette(palette_file, images, choice); !why.empty()) return failed(why);

  FpgFile fpg;
  fpg.palette = choice.palette;
  for (size_t i = 0; i < items.size(); i++) fpg.graphics.push_back(graphic_of(items[i], images[i], choice, FPG_NAME_LEN));
  Bytes out;
  // The whole file is formed in memory first, so a refusal here leaves an existing output file
  // untouched.
  if (std::string why = write_fpg(fpg, out); !why.empty()) return failed(job.out + ": " + why);
  if (std::string why = write_file(job.out, out); !why.empty()) return failed(why);
  return {"", "wrote " + job.out + ": FPG file, " + std::to_string(items.size()) + " graphic" +
                  (items.size() == 1 ? "" : "s") + ", " + choice.how + "\n"};
}

Outcome make_map(const MapJob& job) {
  GraphicLine item = job.graphic;
  std::string palette_file = job.palette;
  if (!job.list.empty()) {
    ListFile list;
    if (std::string why = read_list(job.list, list); !why.empty()) return failed(why);
    // Holds even when the job brings its own graphic: that replaces the list's entry, but the list
    // is still read for its palette and must name exactly one.
    if (list.graphics.size() != 1)
      return failed(job.list + ": a MAP holds one graphic, the list names " + std::to_string(list.graphics.size()));
    if (!job.has_graphic) item = list.graphics[0];
    if (palette_file.empty()) palette_file = list.palette;
  } else if (!job.has_graphic) {
    return failed("no image given");
  }
  if (item.name.size() > MAP_NAME_LEN)
    return failed(item.image + ": the name is " + std::to_string(item.name.size()) + " bytes long, at most " +
                  std::to_string(MAP_NAME_LEN) + " fit");
  // A vector of one, as choose_palette works on a list of images.
  std::vector<Image> images(1);
  if (std::string why = load_png(item.image, images[0]); !why.empty()) return failed(why);
  PaletteChoice choice;
  if (std::string why = choose_palette(palette_file, images, choice); !why.empty()) return failed(why);
  MapFile map;
  map.palette = choice.palette;
  map.graphic = graphic_of(item, images[0], choice, MAP_NAME_LEN);
  Bytes out;
  if (std::string why = write_map(map, out); !why.empty()) return failed(job.out + ": " + why);
  if (std::string why = write_file(job.out, out); !why.empty()) return failed(why);
  return {"", "wrote " + job.out + ": MAP file, " + std::to_string(map.graphic.width) + " x " +
                  std::to_string(map.graphic.height) + ", " + choice.how + "\n"};
}

Outcome make_pal(const std::string& out, const std::string& source) {
  Palette palette;
  // The source may be a PNG or another graphic file that carries a palette, as load_palette
  // accepts both.
  if (std::string why = load_palette(source, palette); !why.empty()) return failed(why);
  if (std::string why = write_file(out, write_pal(palette)); !why.empty()) return failed(why);
  return {"", "wrote " + out + ": PAL file, palette from " + source + "\n"};
}

Outcome make_fnt(const FntJob& job) {
  // Checked before glyph_in adds it to a width, which also keeps that sum far from overflowing.
  if (job.spacing < 0 || job.spacing > GLYPH_MAX_WIDTH)
    return failed("spacing " + std::to_string(job.spacing) + " is outside 0.." + std::to_string(GLYPH_MAX_WIDTH));
  std::vector<Image> images(1);
  if (std::string why = load_png(job.grid, images[0]); !why.empty()) return failed(why);
  const Image& img = images[0];
  // A grid of 160 x 256 makes cells of 10 x 16; 161 x 256 is refused, as the cell borders would
  // fall between pixels.
  if (img.width % GRID_CELLS != 0 || img.height % GRID_CELLS != 0)
    return failed(job.grid + ": " + std::to_string(img.width) + " x " + std::to_string(img.height) +
                  " pixels do not make 16 x 16 equal cells (both sides must be multiples of 16)");
  PaletteChoice choice;
  if (std::string why = choose_palette(job.palette, images, choice); !why.empty()) return failed(why);
  // The grid is converted once as a whole, and glyph_in then cuts cells from the indices. What
  // counts as background is decided by index 0, not by the PNG's colours.
  Bytes px = to_indices(img, choice.palette, choice.from_file);
  int64_t cw = img.width / GRID_CELLS, ch = img.height / GRID_CELLS;
  FntFile fnt;
  fnt.palette = choice.palette;
  int glyphs = 0;
  for (int c = 0; c < 256; c++) {
    Glyph gl = glyph_in(px, img.width, (c % GRID_CELLS) * cw, (c / GRID_CELLS) * ch, cw, ch, job.spacing);
    // The width includes the spacing, so a glyph that fits by itself can still be refused.
    if (gl.width > GLYPH_MAX_WIDTH)
      return failed(job.grid + ": glyph " + std::to_string(c) + " is " + std::to_string(gl.width) +
                    " pixels wide, at most " + std::to_string(GLYPH_MAX_WIDTH) + " fit");
    // Adds 1 for a cell with a glyph and 0 for a blank one, for the report.
    glyphs += gl.width > 0;
    fnt.glyphs[size_t(c)] = std::move(gl);
  }
  Bytes out;
  if (std::string why = write_fnt(fnt, out); !why.empty()) return failed(job.out + ": " + why);
  if (std::string why = write_file(job.out, out); !why.empty()) return failed(why);
  return {"", "wrote " + job.out + ": FNT file, " + std::to_string(glyphs) + " glyph" + (glyphs == 1 ? "" : "s") +
                  " in cells of " + std::to_string(cw) + " x " + std::to_string(ch) + ", " + choice.how + "\n"};
}

// ---- looking inside -----------------------------------------------------------------

Outcome list_file(const std::string& path) {
  Bytes bytes;
  if (std::string why = read_file(path, bytes); !why.empty()) return failed(why);
  std::string why;
  std::string text;
  // PNGs are recognised here, apart from kind_of, which sorts the remaining formats.
  if (is_png(bytes)) {
    Image img;
    // In this and the cases below the text is made even if reading failed; the test after the
    // switch then returns the error and drops it.
    why = decode_png(bytes, img);
    text = describe_png(path, img);
  } else {
    switch (kind_of(bytes)) {
      case Kind::fpg: {
        FpgFile f;
        why = read_fpg(bytes, f);
        text = describe_fpg(path, f);
        break;
      }
      case Kind::map: {
        MapFile f;
        why = read_map(bytes, f);
        text = describe_map(path, f);
        break;
      }
      case Kind::fnt: {
        FntFile f;
        why = read_fnt(bytes, f);
        text = describe_fnt(path, f);
        break;
      }
      case Kind::pal: {
        Palette p;
        why = read_pal(bytes, p);
        text = describe_pal(path, p);
        break;
      }
      case Kind::unknown: why = unknown_kind(path, bytes, true); break;
    }
  }
  if (!why.empty()) return failed(path + ": " + why);
  return {"", text};
}

Outcome extract(const std::string& path, const std::string& dir) {
  Bytes bytes;
  if (std::string why = read_file(path, bytes); !why.empty()) return failed(why);
  // Everything is collected here first, so an input that cannot be read or converted creates
  // neither directory nor files.
  Extraction x;
  std::string why;
  std::string what;
  switch (kind_of(bytes)) {
    case Kind::fpg: {
      FpgFile f;
      if (why = read_fpg(bytes, f); !why.empty()) break;
      // Points into f, which is enough because extract_graphics copies what it needs into x before
      // f goes out of scope.
      std::vector<const Graphic*> shown;
      for (size_t i = 0; i < f.graphics.size(); i++)
        if (!hidden(f, i)) shown.push_back(&f.graphics[i]);
      what = std::to_string(shown.size()) + " graphic" + (shown.size() == 1 ? "" : "s");
      // An FPG of 5 entries with 2 hidden is reported as "3 graphics (2 hidden by later entries
      // left out)".
      if (shown.size() != f.graphics.size())
        what += " (" + std::to_string(f.graphics.size() - shown.size()) + " hidden by later entries left out)";
      why = extract_graphics(x, shown, f.palette, "fpg");
      break;
    }
    case Kind::map: {
      MapFile f;
      if (why = read_map(bytes, f); !why.empty()) break;
      what = "1 graphic";
      why = extract_graphics(x, {&f.graphic}, f.palette, "map");
      break;
    }
    case Kind::fnt: {
      FntFile f;
      if (why = read_fnt(bytes, f); !why.empty()) break;
      what = "the font grid";
      why = extract_font(x, path, f);
      break;
    }
    case Kind::pal: {
      Palette p;
      if (why = read_pal(bytes, p); !why.empty()) break;
      what = "the palette";
      why = extract_palette(x, p);
      break;
    }
    case Kind::unknown: why = unknown_kind(path, bytes, false); break;
  }
  if (!why.empty()) return failed(path + ": " + why);
  std::error_code ec;
  // Its return value is no use as a test, being false when the directory already exists; the error
  // code and is_directory decide instead.
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir, ec)) return failed(dir + ": cannot make the directory (" + ec.message() + ")");
  // Stops at the first failure and leaves the files already written. list.txt was added last, so
  // it appears only after the files it refers to.
  for (const auto& [name, data] : x.files)
    if (std::string err = write_file((fs::path(dir) / name).string(), data); !err.empty()) return failed(err);
  return {"", "extracted " + what + " of " + path + " into " + dir + "\n"};
}

}  // namespace zgfx
