// graphics_test.cpp - the graphic store: FPG and MAP files written byte by
// byte here, loaded from a temporary directory, the table they leave, the
// lookup and graphic_info answers, unloading, and every refusal with its
// exact message.
#include "graphics/graphics.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/memory_image.h"
#include "files/archive.h"
#include "graphics/palette.h"
#include "tests/support/builtin_call.h"
#include "tests/support/harness.h"

namespace {

// ---- file writers --------------------------------------------------------------

using Bytes = std::vector<uint8_t>;

// Low byte first. The casts drop the higher bits, so values such as 0xFFFF or 40000 are written as
// unsigned 16-bit numbers.
void put16(Bytes& b, int v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
// Going through uint32_t writes a negative value in two's complement, which lets a test put a
// negative code such as -3 into a file.
void put32(Bytes& b, int64_t v) {
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}
void put_zeros(Bytes& b, size_t n) { b.insert(b.end(), n, 0); }

// Seven bytes of magic and one of version make eight, so in an FPG the palette begins at offset 8.
void put_magic(Bytes& b, const char* kind) {
  b.insert(b.end(), kind, kind + 3);
  for (uint8_t c : {0x1A, 0x0D, 0x0A, 0x00}) b.push_back(c);
  b.push_back(1);  // version
}

// Components stay within 0 to 63. Two seeds that differ by less than 64 give palettes that differ
// in all bytes, so a comparison cannot succeed with the wrong file's palette.
Bytes palette_of(int seed) {
  Bytes p(768);
  for (int i = 0; i < 768; i++) p[i] = uint8_t((i * 5 + seed) % 64);
  return p;
}

struct Point {
  int x, y;
};

// Describes one FPG entry to write. length and pixels can be made to disagree with the real size,
// which is how the refusal tests produce entries whose header lies about what follows.
struct Entry {
  int32_t code;
  int32_t width, height;
  std::vector<Point> points = {};
  int64_t length = 0;  // 0: exactly header, points and pixels; more: padded
  int pixels = -1;     // pixel bytes written; -1: width x height
};

// The value depends on both code and position, so pixels read from a wrong entry or a shifted
// offset show up: code 5 starts 155, 162, 169. It wraps at 256.
uint8_t pixel_value(int code, int i) { return uint8_t(code * 31 + i * 7); }

// The 64 header bytes are code, length, 44 bytes of text, width, height and point count. Entry 5
// of the list three takes 64 + 2 x 4 + 4 x 3 = 84.
int64_t natural_length(const Entry& en) { return 64 + 4 * int64_t(en.points.size()) + int64_t(en.width) * en.height; }

// Field offsets inside the entry are code 0, length 4, text 8, width 52, height 56, point count 60
// and points from 64. The refusal cases patch fields by these offsets, so the order here must not
// change.
void put_entry(Bytes& b, const Entry& en) {
  put32(b, en.code);
  put32(b, en.length ? en.length : natural_length(en));
  std::string text = "graphic " + std::to_string(en.code);
  text.resize(44, ' ');
  b.insert(b.end(), text.begin(), text.end());
  put32(b, en.width);
  put32(b, en.height);
  put32(b, int64_t(en.points.size()));
  for (Point p : en.points) {
    put16(b, p.x);
    put16(b, p.y);
  }
  int n = en.pixels >= 0 ? en.pixels : en.width * en.height;
  for (int i = 0; i < n; i++) b.push_back(pixel_value(en.code, i));
  // Padding is added only when the pixels are complete and the stated length is larger. A length
  // that is too small is written as it stands, with no bytes removed.
  if (en.pixels < 0 && en.length > natural_length(en)) put_zeros(b, size_t(en.length - natural_length(en)));
}

// 8 bytes of magic and version, 768 of palette and 576 zeros put the first entry at offset 1352,
// the number the tests below use directly.
Bytes fpg_bytes(const std::vector<Entry>& entries, int palette_seed = 1) {
  Bytes b;
  put_magic(b, "fpg");
  Bytes pal = palette_of(palette_seed);
  b.insert(b.end(), pal.begin(), pal.end());
  put_zeros(b, 576);
  for (const Entry& en : entries) put_entry(b, en);
  return b;
}

struct MapSpec {
  int width = 4, height = 3;
  std::vector<Point> points = {};
  int pixels = -1;  // -1: width x height
  int palette_seed = 2;
};

uint8_t map_pixel(int i) { return uint8_t(200 + i); }

// The size fields lie at 8 and 10, the palette at 48, the point count at 48 + 768 + 576 = 1392,
// and points or pixels start at 1394.
Bytes map_bytes(const MapSpec& m) {
  Bytes b;
  put_magic(b, "map");
  put16(b, m.width);
  put16(b, m.height);
  put32(b, 77);  // code, not used
  put_zeros(b, 32);
  Bytes pal = palette_of(m.palette_seed);
  b.insert(b.end(), pal.begin(), pal.end());
  put_zeros(b, 576);
  put16(b, int(m.points.size()));
  for (Point p : m.points) {
    put16(b, p.x);
    put16(b, p.y);
  }
  int n = m.pixels >= 0 ? m.pixels : m.width * m.height;
  for (int i = 0; i < n; i++) b.push_back(map_pixel(i));
  return b;
}

// The names used are relative, so files land in the temporary directory that SetUp has made
// current. Binary mode keeps bytes such as 0x0A unchanged.
void write_file(const std::string& name, const Bytes& b) {
  std::ofstream f(name, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// ---- calling the built-ins --------------------------------------------------------

std::string numbered(int n) {
  // graphic_info is expected to report a number, where the loaders and the lookup report a message
  // text through error_line.
  return "error " + std::to_string(n) + "\nZOT Execution error: ZOT ERROR\n (graphic_info)";
}

// Fixture that runs the real built-ins against files in a temporary directory. SetUp loads a small
// program, whose text variable carries file names to the loaders, and empties the store. TearDown
// clears the hooks and returns to the old directory.
class GraphicStore : public testing::Test {
 protected:
  void SetUp() override {
    // The text of 60 dots reserves room inside the program's memory, which name() later overwrites
    // with a file name.
    ASSERT_TRUE(load_in_process("text name \"" + std::string(60, '.') + "\"\nprocess main()\n  FRAME\n  RETURN\n"));
    init_graphics();
    // The first file loaded gives its palette only while this is 0, so it has to be reset for
    // tests that check which palette is in use.
    paleta_cargada = 0;
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    old_dir = here;
    ASSERT_EQ(chdir(temp_dir("files").c_str()), 0);
  }
  void TearDown() override {
    // The hooks are globals. Left set, one test's hook would run on the files of the next.
    process_fpg = nullptr;
    process_map = nullptr;
    EXPECT_EQ(chdir(old_dir.c_str()), 0);
  }

  // The file name as a text of the program, for a built-in's argument.
  int32_t name(const std::string& s) {
    // Up to 59 characters and the closing zero fit the 60 reserved by the program's text. The
    // built-ins get the returned offset, not a pointer, and the next call overwrites the same
    // text.
    EXPECT_LT(s.size(), 60u);
    int32_t offset = sym("name");
    char* text = reinterpret_cast<char*>(mem + itxt + offset);
    std::memcpy(text, s.c_str(), s.size() + 1);
    return offset;
  }

  Call fpg(const std::string& file) { return call(BI_load_fpg, ::load_fpg, {name(file)}); }
  Call map(const std::string& file) { return call(BI_load_map, ::load_map, {name(file)}); }
  Call unfpg(int32_t file) { return call(BI_unload_fpg, ::unload_fpg, {file}); }
  Call unmap(int32_t code) { return call(BI_unload_map, ::unload_map, {code}); }
  Call info(int32_t file, int32_t code, int32_t what) { return call(BI_graphic_info, ::graphic_info, {file, code, what}); }

  // Loads one FPG file and expects its slot number.
  void load_fpg_ok(const std::string& file, int slot) {
    // The ASSERT leaves only this helper, not the test that called it. A caller that must stop at
    // a failure wraps the call in ASSERT_NO_FATAL_FAILURE.
    Call c = fpg(file);
    ASSERT_FALSE(c.exited) << c.out;
    EXPECT_EQ(c.result, slot);
    // The stack pointer is expected at the same height after this one-argument call as after the
    // three arguments of graphic_info: one above the base.
    EXPECT_EQ(c.sp, PILA_TURN_BASE + 1);
  }
  int load_map_ok(const std::string& file) {
    // EXPECT is used because ASSERT needs a function that returns void, and the code has to be
    // returned.
    Call c = map(file);
    EXPECT_FALSE(c.exited) << c.out;
    return c.result;
  }

  std::string old_dir;
};

// The three entries take 70, 84 and 74 bytes, which makes a file of 1352 + 228 = 1580. The last is
// nine bytes longer than its content needs.
const std::vector<Entry> three = {
    {1, 3, 2},
    {5, 4, 3, {{1, 2}, {3, 0}}},
    {999, 1, 1, {}, 64 + 1 + 9},  // a longer entry: the walk skips by length
};

// ---- the table ------------------------------------------------------------------------

TEST_F(GraphicStore, StartsEmpty) {
  for (int s = 0; s < MAX_FPGS; s++) {
    EXPECT_EQ(g[s].fpg, nullptr) << s;
    // Slot 0 is the exception: it has its table of records even with no FPG loaded, because MAP
    // codes are kept there too.
    if (s != 0) {
      EXPECT_EQ(g[s].grf, nullptr) << s;
    }
  }
  ASSERT_NE(g[0].grf, nullptr);
  for (int code = 0; code < FILE0_CODES; code++) EXPECT_EQ(g[0].grf[code], nullptr) << code;
  EXPECT_EQ(next_map_code, 1000);
}

TEST_F(GraphicStore, FpgEntriesPointIntoTheFileAsRead) {
  Bytes file = fpg_bytes(three);
  write_file("a.fpg", file);
  load_fpg_ok("a.fpg", 0);

  ASSERT_NE(g[0].fpg, nullptr);
  EXPECT_EQ(std::memcmp(g[0].fpg, file.data(), file.size()), 0);
  // Entry 5 begins at 1352 + 70 = 1422 and entry 999 at 1422 + 84 = 1506. Comparing pointers, not
  // contents, proves that the records lie inside the file buffer and are not copies.
  int64_t at5 = 1352 + natural_length(three[0]);
  int64_t at999 = at5 + natural_length(three[1]);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(g[0].grf[1]), g[0].fpg + 1352);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(g[0].grf[5]), g[0].fpg + at5);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(g[0].grf[999]), g[0].fpg + at999);
  for (int code = 0; code < 1000; code++) {
    if (code != 1 && code != 5 && code != 999) {
      EXPECT_EQ(g[0].grf[code], nullptr) << code;
    }
  }

  GraphicRecord* r = g[0].grf[5];
  EXPECT_EQ(r->code, 5);
  EXPECT_EQ(r->width, 4);
  EXPECT_EQ(r->height, 3);
  EXPECT_EQ(r->points, 2);
  EXPECT_EQ(graphic_point(r, 0).x, 1);
  EXPECT_EQ(graphic_point(r, 0).y, 2);
  EXPECT_EQ(graphic_point(r, 1).x, 3);
  // Two points of four bytes stand between the header and the pixels, hence 64 + 8.
  EXPECT_EQ(graphic_pixels(r), g[0].fpg + at5 + 64 + 8);
  for (int i = 0; i < 12; i++) EXPECT_EQ(graphic_pixels(r)[i], pixel_value(5, i)) << i;
}

TEST_F(GraphicStore, SlotsAreTakenLowestFirstAndReused) {
  write_file("a.fpg", fpg_bytes(three));
  load_fpg_ok("a.fpg", 0);
  load_fpg_ok("a.fpg", 1);
  load_fpg_ok("a.fpg", 2);
  EXPECT_EQ(unfpg(0).result, 0);
  EXPECT_EQ(unfpg(1).result, 0);
  load_fpg_ok("a.fpg", 0);
  load_fpg_ok("a.fpg", 1);
  // Slots 0 and 1 are taken again and slot 2 was not released, so the next free one is 3.
  load_fpg_ok("a.fpg", 3);
  EXPECT_NE(g[1].grf, g[3].grf);
  EXPECT_EQ(g[3].grf[5]->width, 4);
}

TEST_F(GraphicStore, WalkStopsAtACodeOutsideTheRange) {
  for (int stop : {0, 1000, -3}) {
    // Empties the store so that each round loads into slot 0 again.
    init_graphics();
    Bytes file = fpg_bytes({{7, 2, 2}, {stop, 2, 2}, {8, 2, 2}});
    file.resize(file.size() + 3, 0xEE);  // whatever follows is never read
    write_file("s.fpg", file);
    load_fpg_ok("s.fpg", 0);
    // Entry 7 comes before the stopping code and is kept. Entry 8 is well formed but comes after
    // it, so it must not appear.
    EXPECT_NE(g[0].grf[7], nullptr) << stop;
    EXPECT_EQ(g[0].grf[8], nullptr) << stop;
  }
}

TEST_F(GraphicStore, LaterEntryOfTheSameCodeWins) {
  write_file("d.fpg", fpg_bytes({{4, 2, 2}, {4, 6, 1}}));
  load_fpg_ok("d.fpg", 0);
  ASSERT_NE(g[0].grf[4], nullptr);
  EXPECT_EQ(g[0].grf[4]->width, 6);
}

// The file is exactly 1352 bytes long, the shortest that is accepted: one byte less is among the
// refused files below.
TEST_F(GraphicStore, AnFpgWithoutEntriesLoads) {
  write_file("e.fpg", fpg_bytes({}));
  load_fpg_ok("e.fpg", 0);
  EXPECT_NE(g[0].fpg, nullptr);
}

TEST_F(GraphicStore, MapRecordLiesInsideTheFile) {
  MapSpec m{5, 3, {{2, 1}, {4, 4}}};
  write_file("m.map", map_bytes(m));
  EXPECT_EQ(load_map_ok("m.map"), 1000);
  GraphicRecord* r = g[0].grf[1000];
  ASSERT_NE(r, nullptr);
  // The record's 64-byte header must end where the points begin, at 1394, so it starts at 1394 -
  // 64 = 1330. It therefore overlies the zero-filled block and the point count, and subtracting
  // 1330 leads back to the start of the buffer.
  const uint8_t* file = reinterpret_cast<uint8_t*>(r) - 1330;
  EXPECT_EQ(std::memcmp(file, "map\x1a\x0d\x0a", 7), 0);
  EXPECT_EQ(r->width, 5);
  EXPECT_EQ(r->height, 3);
  EXPECT_EQ(r->points, 2);
  EXPECT_EQ(graphic_point(r, 0).x, 2);
  EXPECT_EQ(graphic_point(r, 0).y, 1);
  EXPECT_EQ(graphic_point(r, 1).x, 4);
  EXPECT_EQ(graphic_pixels(r), file + 1394 + 8);
  for (int i = 0; i < 15; i++) EXPECT_EQ(graphic_pixels(r)[i], map_pixel(i)) << i;
  EXPECT_EQ(next_map_code, 1001);
  EXPECT_EQ(load_map_ok("m.map"), 1001);
  // Loading the same file twice gives two codes with separate records, so unloading one leaves the
  // other usable.
  EXPECT_NE(g[0].grf[1001], r);
}

// MAP records share the table of slot 0 with the FPG loaded there. Loading or unloading that FPG
// may touch the codes below 1000 only.
TEST_F(GraphicStore, MapsOutliveTheFpgOfSlotZero) {
  write_file("m.map", map_bytes({}));
  write_file("a.fpg", fpg_bytes(three));
  EXPECT_EQ(load_map_ok("m.map"), 1000);
  load_fpg_ok("a.fpg", 0);
  EXPECT_NE(g[0].grf[1000], nullptr);
  EXPECT_EQ(unfpg(0).result, 0);
  EXPECT_EQ(g[0].grf[1000]->width, 4);
  EXPECT_EQ(g[0].grf[5], nullptr);
  EXPECT_EQ(info(0, 1000, 0).result, 4);
}

TEST_F(GraphicStore, UnloadMapFreesOnlyMapCodes) {
  write_file("m.map", map_bytes({}));
  write_file("a.fpg", fpg_bytes(three));
  load_fpg_ok("a.fpg", 0);
  EXPECT_EQ(load_map_ok("m.map"), 1000);
  // Code 5 belongs to an FPG, 2000 and -1 are out of range, and 1500 is in range but empty. All
  // four are ignored without a message, and the code comes back as the result just as after a real
  // unload.
  for (int32_t code : {5, 2000, 1500, -1}) {
    Call c = unmap(code);
    EXPECT_FALSE(c.exited);
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(c.result, code);
  }
  EXPECT_NE(g[0].grf[5], nullptr);
  EXPECT_NE(g[0].grf[1000], nullptr);
  Call c = unmap(1000);
  EXPECT_EQ(c.result, 1000);
  EXPECT_EQ(g[0].grf[1000], nullptr);
  EXPECT_EQ(load_map_ok("m.map"), 1001);  // codes are not given back
}

// The same file sits in slots 0 and 1, so the last check shows that releasing one slot leaves the
// other's records in place.
TEST_F(GraphicStore, UnloadFpgReleasesTheSlot) {
  write_file("a.fpg", fpg_bytes(three));
  load_fpg_ok("a.fpg", 0);
  load_fpg_ok("a.fpg", 1);
  Call c = unfpg(1);
  EXPECT_FALSE(c.exited);
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(g[1].fpg, nullptr);
  EXPECT_EQ(g[1].grf, nullptr);
  GraphicRecord* rec;
  EXPECT_EQ(find_graphic(1, 5, &rec), GF_NOT_LOADED);
  EXPECT_EQ(find_graphic(0, 5, &rec), GF_OK);
}

// ---- palettes and hooks ---------------------------------------------------------------

TEST_F(GraphicStore, FirstFileGivesThePalette) {
  // Seeds 9, 20 and 33 give three different palettes, so the final comparison would notice if
  // either later file had replaced the first.
  write_file("a.fpg", fpg_bytes(three, 9));
  write_file("b.fpg", fpg_bytes(three, 20));
  write_file("m.map", map_bytes({4, 3, {}, -1, 33}));
  load_fpg_ok("a.fpg", 0);
  EXPECT_EQ(paleta_cargada, 1);
  Bytes first = palette_of(9);
  EXPECT_EQ(std::memcmp(paleta, first.data(), 768), 0);
  load_fpg_ok("b.fpg", 1);
  load_map_ok("m.map");
  EXPECT_EQ(std::memcmp(paleta, first.data(), 768), 0);
}

TEST_F(GraphicStore, MapPaletteAtOffset48) {
  write_file("m.map", map_bytes({4, 3, {}, -1, 33}));
  load_map_ok("m.map");
  EXPECT_EQ(paleta_cargada, 1);
  Bytes pal = palette_of(33);
  EXPECT_EQ(std::memcmp(paleta, pal.data(), 768), 0);
}

// The hook lambdas capture nothing, so they leave what they saw in these two globals. Tests reset
// them before use.
int hook_len = 0;
int hook_calls = 0;

TEST_F(GraphicStore, HooksSeeTheWholeFileAndMayChangeIt) {
  hook_len = hook_calls = 0;
  process_fpg = [](char* data, int len) {
    hook_calls++;
    hook_len = len;
    // The change is later read through the record, which shows that the hook works on the buffer
    // that is kept and not on a temporary copy.
    data[1352 + 64] = 77;  // the first pixel of the first entry
  };
  process_map = [](char* data, int len) {
    hook_calls++;
    hook_len = len;
    data[1394] = 66;
  };
  Bytes file = fpg_bytes(three);
  write_file("a.fpg", file);
  write_file("m.map", map_bytes({}));
  // 2000 bytes are more than the 1352 of a header, so this file is refused for its magic and not
  // for its size.
  write_file("bad.fpg", Bytes(2000, 'x'));
  load_fpg_ok("a.fpg", 0);
  EXPECT_EQ(hook_calls, 1);
  EXPECT_EQ(hook_len, int(file.size()));
  EXPECT_EQ(graphic_pixels(g[0].grf[1])[0], 77);
  EXPECT_EQ(load_map_ok("m.map"), 1000);
  EXPECT_EQ(hook_calls, 2);
  EXPECT_EQ(hook_len, int(map_bytes({}).size()));
  EXPECT_EQ(graphic_pixels(g[0].grf[1000])[0], 66);
  EXPECT_TRUE(fpg("bad.fpg").exited);
  EXPECT_EQ(hook_calls, 2);  // a file of another kind is not offered
}

// What follows the bytes a format uses is not read, unless a hook may want it.
TEST_F(GraphicStore, OnlyTheBytesTheFormatUsesAreKept) {
  const size_t junk = 200000;
  Bytes fpg_file = fpg_bytes({{1, 3, 2}, {5, 4, 3}, {0, 2, 2}});
  // The entry with code 0 only ends the walk and is not counted. What remains is 1352 + 70 + 76 =
  // 1498 bytes, far below the 200000 of junk.
  size_t used = fpg_file.size() - size_t(natural_length({0, 2, 2}));
  fpg_file.resize(fpg_file.size() + junk, 0xEE);
  Bytes map_file = map_bytes({5, 3});
  size_t map_used = map_file.size();
  map_file.resize(map_file.size() + junk, 0xEE);
  write_file("a.fpg", fpg_file);
  write_file("m.map", map_file);

  load_fpg_ok("a.fpg", 0);
  // malloc may round a block up, so the check allows 4096 bytes of slack. That is still small
  // enough to fail if the junk had been kept.
  EXPECT_LT(malloc_usable_size(g[0].fpg), used + 4096);
  EXPECT_EQ(std::memcmp(g[0].fpg, fpg_file.data(), used), 0);
  EXPECT_EQ(load_map_ok("m.map"), 1000);
  auto* kept = reinterpret_cast<uint8_t*>(g[0].grf[1000]) - 1330;
  EXPECT_LT(malloc_usable_size(kept), map_used + 4096);
  EXPECT_EQ(graphic_pixels(g[0].grf[1000])[14], map_pixel(14));

  hook_len = 0;
  // With a hook set, the whole file must be read and offered, junk included, so the length is
  // compared with the full size. The earlier load stays in place, hence slot 1.
  process_fpg = [](char*, int len) { hook_len = len; };
  load_fpg_ok("a.fpg", 1);
  EXPECT_EQ(hook_len, int(fpg_file.size()));
  process_map = [](char*, int len) { hook_len = len; };
  EXPECT_EQ(load_map_ok("m.map"), 1001);
  EXPECT_EQ(hook_len, int(map_file.size()));
}

// A MAP whose header asks for more pixels than the file holds is refused
// before its pixels are read.
TEST_F(GraphicStore, MapHeaderLargerThanTheFileIsRefused) {
  Bytes big = map_bytes({1, 1});
  // Bytes 8 to 11 hold width and height. Their product is 4294836225, too large for a signed
  // 32-bit integer, so the size check has to be done in a wider type.
  big[8] = big[9] = big[10] = big[11] = 0xFF;  // 65535 x 65535
  write_file("big.map", big);
  Call c = map("big.map");
  EXPECT_TRUE(c.exited);
  EXPECT_EQ(c.out, error_line("Se intent\xa2 cargar un archivo de mapa inv\xa0lido.", "load_map"));
}

// Files found in the packed archive: the member's buffer becomes the file
// buffer (one copy of the member, cut to what the format uses), and nothing
// is left held by the archive afterwards.
TEST_F(GraphicStore, ArchiveMembersAreTakenOverNotCopied) {
  Bytes file = fpg_bytes(three);
  size_t used = file.size();
  file.resize(used + 100000, 0);  // a code 0 ends the walk
  write_file("packed.fpg", file);
  write_file("packed.map", map_bytes({5, 3}));
  // Runs python3 to write a compressed archive, data.zot, in the current temporary directory. The
  // test fails here if python3 cannot be run.
  ASSERT_EQ(std::system("python3 -c \"import zipfile\n"
                        "with zipfile.ZipFile('data.zot', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                        "    z.write('packed.fpg'); z.write('packed.map')\""),
            0);
  // With the loose files gone, a successful load can only have come from the archive.
  std::remove("packed.fpg");
  std::remove("packed.map");

  Call c = fpg("packed.fpg");
  ASSERT_FALSE(c.exited) << c.out;
  // A null pointer here shows that the archive no longer holds the member's buffer, which now
  // belongs to the store.
  EXPECT_EQ(zipptr, nullptr);
  ASSERT_NE(g[0].fpg, nullptr);
  EXPECT_EQ(std::memcmp(g[0].fpg, file.data(), used), 0);
  EXPECT_LT(malloc_usable_size(g[0].fpg), used + 4096);
  EXPECT_EQ(g[0].grf[5]->width, 4);

  Call m = map("packed.map");
  ASSERT_FALSE(m.exited) << m.out;
  EXPECT_EQ(m.result, 1000);
  EXPECT_EQ(zipptr, nullptr);
  EXPECT_EQ(graphic_pixels(g[0].grf[1000])[14], map_pixel(14));
}

// ---- graphic_info -----------------------------------------------------------------------

struct InfoCase {
  const char* name;
  Entry entry;
  int width, height, cx, cy;
};

class GraphicInfo : public GraphicStore, public testing::WithParamInterface<InfoCase> {};

TEST_P(GraphicInfo, Answers) {
  const InfoCase& c = GetParam();
  write_file("i.fpg", fpg_bytes({c.entry}));
  load_fpg_ok("i.fpg", 0);
  // The order matches the third argument of graphic_info: 0 width, 1 height, 2 and 3 the centre's
  // x and y.
  const int expected[] = {c.width, c.height, c.cx, c.cy};
  for (int what = 0; what < 4; what++) {
    Call r = info(0, c.entry.code, what);
    EXPECT_FALSE(r.exited) << r.out;
    EXPECT_EQ(r.sp, PILA_TURN_BASE + 1);
    EXPECT_EQ(r.result, expected[what]) << what;
  }
  // The C++ function must agree with the built-in, so both are held to the same expected centre.
  GraphicPoint centre = graphic_centre(g[0].grf[c.entry.code]);
  EXPECT_EQ(centre.x, c.cx);
  EXPECT_EQ(centre.y, c.cy);
}

// Point 0 is the centre. Without it, or with 0xFFFF as its x, half the size is used, rounded down:
// 7 x 5 gives (3, 2) and 9 x 4 gives (4, 2). The last case needs unsigned coordinates: read as
// signed, 40000 would become -25536. A centre may lie outside the graphic.
INSTANTIATE_TEST_SUITE_P(
    Table, GraphicInfo,
    testing::Values(InfoCase{"no_points", {3, 7, 5}, 7, 5, 3, 2},
                    InfoCase{"unset_centre", {3, 9, 4, {{0xFFFF, 1}}}, 9, 4, 4, 2},
                    InfoCase{"centre", {3, 9, 4, {{6, 1}}}, 9, 4, 6, 1},
                    InfoCase{"centre_unsigned", {3, 2, 2, {{40000, 65534}, {1, 1}}}, 2, 2, 40000, 65534}),
    [](const testing::TestParamInfo<InfoCase>& info) { return std::string(info.param.name); });

struct InfoError {
  const char* name;
  int32_t file, code, what;
  int number;
};

class GraphicInfoErrors : public GraphicStore, public testing::WithParamInterface<InfoError> {};

TEST_P(GraphicInfoErrors, NumberedError) {
  const InfoError& c = GetParam();
  write_file("a.fpg", fpg_bytes(three));
  load_fpg_ok("a.fpg", 0);
  // The second load makes slot 1 a loaded slot other than 0, which the code range cases need. Slot
  // 2 stays free for the not_loaded case.
  load_fpg_ok("a.fpg", 1);
  Call r = info(c.file, c.code, c.what);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.out, numbered(c.number));
  EXPECT_EQ(r.result, 0);
}

// The upper limit for codes depends on the file: 1000 is out of range in file 1 but valid in file
// 0, where it is merely missing. For file 0 the range ends at 1999.
INSTANTIATE_TEST_SUITE_P(Table, GraphicInfoErrors,
                         testing::Values(InfoError{"file64", 64, 5, 0, 109}, InfoError{"file_negative", -1, 5, 0, 109},
                                         InfoError{"code0", 1, 0, 0, 110}, InfoError{"code1000", 1, 1000, 0, 110},
                                         InfoError{"file0_code2000", 0, 2000, 0, 110},
                                         InfoError{"not_loaded", 2, 5, 0, 111}, InfoError{"missing", 1, 6, 0, 121},
                                         InfoError{"map_missing", 0, 1000, 0, 121},
                                         InfoError{"what4", 1, 5, 4, 138}, InfoError{"what_negative", 1, 5, -1, 138}),
                         [](const testing::TestParamInfo<InfoError>& info) { return std::string(info.param.name); });

// ---- the lookup ----------------------------------------------------------------------------

struct LookupCase {
  const char* name;
  int32_t file, code;
  GraphicFault fault;
  const char* message;
};

class GraphicLookup : public GraphicStore, public testing::WithParamInterface<LookupCase> {};

TEST_P(GraphicLookup, ChecksInOrder) {
  const LookupCase& c = GetParam();
  write_file("a.fpg", fpg_bytes(three));
  load_fpg_ok("a.fpg", 0);
  load_fpg_ok("a.fpg", 1);
  GraphicRecord* rec = nullptr;
  EXPECT_EQ(find_graphic(c.file, c.code, &rec), c.fault);
  // The record pointer is expected to stay null on any fault and to be set on success.
  EXPECT_EQ(rec == nullptr, c.fault != GF_OK);

  // As the drawing built-ins raise it, with the built-in called last.
  GraphicRecord* found = nullptr;
  // The handler throws instead of ending the process, so the test can note that an exit was asked
  // for. It is cleared again before the checks.
  zot_exit_handler = throw_exit;
  // The error text ends with the name of the built-in called last. With 31 here the expected name
  // is map_get_pixel.
  v_function = 31;
  testing::internal::CaptureStdout();
  bool exited = false;
  try {
    found = graphic_lookup(c.file, c.code);
  } catch (const ExitCalled&) {
    exited = true;
  }
  std::string out = testing::internal::GetCapturedStdout();
  zot_exit_handler = nullptr;
  EXPECT_EQ(exited, c.fault != GF_OK);
  EXPECT_EQ(out, c.message ? error_line(c.message, "map_get_pixel") : "");
  if (!exited) {
    EXPECT_EQ(found, rec);
  }
}

// Some literals are split after \xa2 or \xa0 because a hex escape takes all hex digits that
// follow: the d of digo or the f of fico would be read as part of the number. Before the l of lido
// no split is needed.
INSTANTIATE_TEST_SUITE_P(
    Table, GraphicLookup,
    testing::Values(LookupCase{"file64", 64, 5, GF_BAD_FILE, "C\xa2" "digo de fichero inv\xa0lido."},
                    LookupCase{"file_negative", -1, 5, GF_BAD_FILE, "C\xa2" "digo de fichero inv\xa0lido."},
                    LookupCase{"code0", 1, 0, GF_BAD_CODE, "C\xa2" "digo de gr\xa0" "fico inv\xa0lido."},
                    LookupCase{"code1000_file1", 1, 1000, GF_BAD_CODE, "C\xa2" "digo de gr\xa0" "fico inv\xa0lido."},
                    LookupCase{"code2000_file0", 0, 2000, GF_BAD_CODE, "C\xa2" "digo de gr\xa0" "fico inv\xa0lido."},
                    LookupCase{"file2", 2, 5, GF_NOT_LOADED, "Se intent\xa2 usar un fichero FPG antes de cargarlo."},
                    LookupCase{"code1000_file0", 0, 1000, GF_MISSING,
                               "Se intent\xa2 utilizar un gr\xa0" "fico que no existe."},
                    LookupCase{"code6", 1, 6, GF_MISSING, "Se intent\xa2 utilizar un gr\xa0" "fico que no existe."},
                    LookupCase{"found", 1, 999, GF_OK, nullptr}),
    [](const testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

// An ignored error lets graphic_lookup return to its caller, so code that uses it must be ready
// for a null record.
TEST_F(GraphicStore, IgnoredErrorGivesNullAndNoOutput) {
  v_function = -1;
  testing::internal::CaptureStdout();
  GraphicRecord* rec = graphic_lookup(0, 5);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(rec, nullptr);
}

// ---- refusals -------------------------------------------------------------------------------

TEST_F(GraphicStore, NotFound) {
  Call f = fpg("nothere.fpg");
  EXPECT_TRUE(f.exited);
  EXPECT_EQ(f.result, 0);
  std::string tail =
      "failed nothere.fpg\n" + error_line("No se pudo cargar el fichero, archivo no encontrado.", "load_fpg");
  // Only the end of the output is compared, since other text may be printed before the line that
  // names the failed file.
  EXPECT_TRUE(f.out.ends_with(tail)) << f.out;

  Call m = map("nothere.map");
  EXPECT_TRUE(m.exited);
  EXPECT_EQ(m.result, 0);
  tail = "failed nothere.map\n" + error_line("No se pudo cargar el mapa, archivo no encontrado.", "load_map");
  EXPECT_TRUE(m.out.ends_with(tail)) << m.out;
}

TEST_F(GraphicStore, UnloadFpgOfAFreeSlotOrBadNumber) {
  write_file("a.fpg", fpg_bytes(three));
  load_fpg_ok("a.fpg", 0);
  // 64 and -1 lie outside the table, while 1 and 63 are valid slots with nothing loaded. Both
  // kinds must give the same message and leave slot 0 alone.
  for (int32_t file : {64, -1, 1, 63}) {
    Call c = unfpg(file);
    EXPECT_TRUE(c.exited) << file;
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.out, error_line("C\xa2" "digo de fichero inv\xa0lido.", "unload_fpg")) << file;
  }
  EXPECT_NE(g[0].fpg, nullptr);
}

TEST_F(GraphicStore, SixtyFifthFpg) {
  write_file("a.fpg", fpg_bytes(three));
  // Stops at the first slot that fails. Without the wrapper a fatal failure inside the helper
  // would end the helper alone and the loop would go on.
  for (int s = 0; s < MAX_FPGS; s++) ASSERT_NO_FATAL_FAILURE(load_fpg_ok("a.fpg", s));
  Call c = fpg("a.fpg");
  EXPECT_TRUE(c.exited);
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.out, error_line("Demasiados ficheros FPG abiertos a la vez.", "load_fpg"));
}

TEST_F(GraphicStore, ThousandAndFirstMapTakesTheLowestFreedCode) {
  write_file("m.map", map_bytes({1, 1}));
  for (int i = 0; i < 1000; i++) ASSERT_EQ(load_map_ok("m.map"), 1000 + i);
  EXPECT_EQ(next_map_code, 2000);
  // Freed out of order on purpose: the loads that follow must hand the codes out by value, 1003,
  // 1500, 1999, not in the order of release.
  for (int32_t code : {1500, 1003, 1999}) unmap(code);
  EXPECT_EQ(load_map_ok("m.map"), 1003);
  EXPECT_EQ(load_map_ok("m.map"), 1500);
  EXPECT_EQ(load_map_ok("m.map"), 1999);
  EXPECT_EQ(g[0].grf[1500]->width, 1);

  // Every code holds a MAP again: there is no room.
  Call c = map("m.map");
  EXPECT_TRUE(c.exited);
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.out, error_line("No hay memoria suficiente para ejecutar el juego.", "load_map"));
  // The counter stays at 2000 once the fresh codes are used up. From then on codes come from a
  // search for a free entry.
  EXPECT_EQ(next_map_code, 2000);
}

// A game that loads and unloads one MAP per level: the first 1000 levels
// get the codes they always got, every later one the lowest freed code.
TEST_F(GraphicStore, OneMapPerLevelRunsPastAThousandLevels) {
  write_file("m.map", map_bytes({1, 1}));
  for (int level = 0; level < 2500; level++) {
    int code = load_map_ok("m.map");
    // Fresh codes run from 1000 to 1999 even though each MAP is unloaded at once. At level 1000
    // they are used up, and as nothing is loaded the lowest free code is 1000 every time.
    ASSERT_EQ(code, level < 1000 ? 1000 + level : 1000) << "level " << level;
    unmap(code);
  }
  // Two at a time: the lowest two free codes.
  EXPECT_EQ(load_map_ok("m.map"), 1000);
  EXPECT_EQ(load_map_ok("m.map"), 1001);
}

// Takes the bytes by value, so the shared good file is left unchanged for the other cases.
Bytes cut(Bytes b, size_t n) {
  b.resize(n);
  return b;
}
// Replaces four bytes at an offset with a 32-bit value, low byte first, the same order as put32.
// The caller must make sure that at + 3 is inside the file.
Bytes with(Bytes b, size_t at, int32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = uint8_t(uint32_t(v) >> (8 * i));
  return b;
}

struct BadFile {
  const char* name;
  Bytes bytes;
};

// Built from the list three, which therefore has to stay defined above it: namespace-scope objects
// in one file are initialised in order of definition.
const Bytes good_fpg = fpg_bytes(three);
const size_t second = 1352 + size_t(natural_length(three[0]));  // offset of entry 5

class BadFpg : public GraphicStore, public testing::WithParamInterface<BadFile> {};

TEST_P(BadFpg, RefusedAndSlotStaysFree) {
  write_file("bad.fpg", GetParam().bytes);
  Call c = fpg("bad.fpg");
  EXPECT_TRUE(c.exited);
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.out, error_line("Se intent\xa2 cargar un fichero FPG no v\xa0lido.", "load_fpg"));
  // A refusal must leave no trace: slot free, no records, palette not taken. The good file loaded
  // at the end then gets slot 0 as if nothing had happened.
  EXPECT_EQ(g[0].fpg, nullptr);
  for (int code = 0; code < 1000; code++) EXPECT_EQ(g[0].grf[code], nullptr);
  EXPECT_EQ(paleta_cargada, 0);  // nothing of a refused file is used
  write_file("a.fpg", good_fpg);
  load_fpg_ok("a.fpg", 0);
}

// Several cases miss by a single byte. pixels_past_entry states 69 bytes where 70 are needed,
// pixels_past_end states 70 but has 5 of the 6 pixels, and stray_header appends 64 bytes that
// claim to be 65. The patched ones change entry 5 at offsets 4, 52, 56 and 60 of its header.
INSTANTIATE_TEST_SUITE_P(
    Table, BadFpg,
    testing::Values(BadFile{"empty", {}}, BadFile{"magic_only", cut(good_fpg, 7)},
                    BadFile{"shorter_than_header", cut(good_fpg, 1351)},
                    BadFile{"map_magic", map_bytes({})},
                    BadFile{"wrong_magic_byte", [] { Bytes b = good_fpg; b[4] = 0x0A; return b; }()},
                    BadFile{"length_zero", with(good_fpg, second + 4, 0)},
                    BadFile{"length_negative", with(good_fpg, second + 4, -64)},
                    BadFile{"length_past_end", with(good_fpg, second + 4, int32_t(good_fpg.size())) },
                    BadFile{"length_below_header", with(good_fpg, second + 4, 63)},
                    BadFile{"pixels_past_entry", fpg_bytes({{1, 3, 2, {}, 64 + 5}})},
                    BadFile{"pixels_past_end", fpg_bytes({{1, 3, 2, {}, 0, 5}})},
                    BadFile{"points_past_end", fpg_bytes({{1, 1, 1, {{0, 0}, {1, 1}}, 0, 0}})},
                    BadFile{"points_negative", with(good_fpg, second + 60, -1)},
                    BadFile{"points_huge", with(good_fpg, second + 60, INT_MAX)},
                    BadFile{"width_zero", fpg_bytes({{1, 0, 2}})},
                    BadFile{"height_zero", fpg_bytes({{1, 2, 0}})},
                    BadFile{"width_negative", with(good_fpg, second + 52, -4)},
                    BadFile{"size_overflows", with(with(good_fpg, second + 52, INT_MAX), second + 56, INT_MAX)},
                    // As many bytes as a header: an entry, whose length lies.
                    BadFile{"stray_header", [] { Bytes b = good_fpg; put32(b, 5); put32(b, 65); put_zeros(b, 56); return b; }()}),
    [](const testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

// Bytes after the last entry too few for an entry's header are no entry,
// whatever they hold: the file loads with the entries before them.
struct Stray {
  const char* name;
  Bytes tail;
};

class StrayBytes : public GraphicStore, public testing::WithParamInterface<Stray> {};

TEST_P(StrayBytes, AfterTheLastEntryAreNotRead) {
  Bytes file = fpg_bytes(three);
  file.insert(file.end(), GetParam().tail.begin(), GetParam().tail.end());
  write_file("s.fpg", file);
  load_fpg_ok("s.fpg", 0);
  for (int code : {1, 5, 999}) EXPECT_NE(g[0].grf[code], nullptr) << code;
  // Most of the tails begin with a 3, a valid code, so a loader that read them as an entry would
  // be caught here or by a refusal.
  EXPECT_EQ(g[0].grf[3], nullptr);
}

// Makes a tail that starts like an entry of code 3 and goes on with filler. n must be at least 4
// to keep the code whole. The longest used is 63, one below the size at which the tail counts as
// an entry.
Bytes code_3_then(size_t n) {
  Bytes b = {3, 0, 0, 0};
  b.resize(n, 0x40);
  return b;
}

INSTANTIATE_TEST_SUITE_P(Table, StrayBytes,
                         testing::Values(Stray{"none", {}}, Stray{"one", {3}}, Stray{"two", {3, 0}},
                                         Stray{"three", {3, 0, 0}}, Stray{"four_zeros", {0, 0, 0, 0}},
                                         Stray{"four_a_code", code_3_then(4)},
                                         Stray{"header_cut", code_3_then(20)},
                                         Stray{"one_short_of_a_header", code_3_then(63)}),
                         [](const testing::TestParamInfo<Stray>& info) { return std::string(info.param.name); });

// 1394 bytes of header, 4 for one point and 6 pixels: 1404 in all.
const Bytes good_map = map_bytes({3, 2, {{1, 1}}});

// A point count of 65535 in a file with room for none.
Bytes many_points() {
  Bytes b = map_bytes({1, 1});
  // The count at 1392 would need 65535 x 4 = 262140 bytes of points, while the file ends one pixel
  // after the header.
  b[1392] = b[1393] = 0xFF;
  return b;
}

class BadMap : public GraphicStore, public testing::WithParamInterface<BadFile> {};

TEST_P(BadMap, RefusedAndCodeNotTaken) {
  write_file("bad.map", GetParam().bytes);
  Call c = map("bad.map");
  EXPECT_TRUE(c.exited);
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.out, error_line("Se intent\xa2 cargar un archivo de mapa inv\xa0lido.", "load_map"));
  // The code must not be used up by a refused file, so the good MAP loaded at the end still gets
  // 1000.
  EXPECT_EQ(next_map_code, 1000);
  EXPECT_EQ(g[0].grf[1000], nullptr);
  EXPECT_EQ(paleta_cargada, 0);
  write_file("m.map", good_map);
  EXPECT_EQ(load_map_ok("m.map"), 1000);
}

// 1393 is one byte short of the header, 1394 + 3 leaves the only point one byte short, and size -
// 1 drops the last pixel.
INSTANTIATE_TEST_SUITE_P(Table, BadMap,
                         testing::Values(BadFile{"empty", {}}, BadFile{"magic_only", cut(good_map, 7)},
                                         BadFile{"fpg_magic", good_fpg},
                                         BadFile{"shorter_than_header", cut(good_map, 1393)},
                                         BadFile{"points_cut", cut(good_map, 1394 + 3)},
                                         BadFile{"pixels_cut", cut(good_map, good_map.size() - 1)},
                                         BadFile{"width_zero", map_bytes({0, 2})},
                                         BadFile{"height_zero", map_bytes({2, 0})},
                                         BadFile{"many_points", many_points()}),
                         [](const testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

// The two checks take a plain buffer and its length, with no file or built-in involved. Dropping
// one byte must fail even for the FPG, where the byte lost is mere padding, because the last
// entry's stated length then runs past the end.
TEST_F(GraphicStore, BuffersAreCheckedWithoutTheInterpreter) {
  EXPECT_TRUE(fpg_valid(good_fpg.data(), long(good_fpg.size())));
  EXPECT_FALSE(fpg_valid(good_fpg.data(), long(good_fpg.size()) - 1));
  EXPECT_TRUE(map_valid(good_map.data(), long(good_map.size())));
  EXPECT_FALSE(map_valid(good_map.data(), long(good_map.size()) - 1));
}

}  // namespace
