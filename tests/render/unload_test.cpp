// unload_test.cpp - scroll and mode-7 planes whose graphics are unloaded
// while they show them: games that unload the plane's FPG or MAP file in
// the middle of a run, with and without loading another file into the same
// slot, checked through their frame dumps, exit status and output; and the
// lookup that every use of a held graphic makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/memory_image.h"
#include "core/process.h"
#include "graphics/file_layouts.h"
#include "graphics/graphics.h"
#include "render/mode7.h"
#include "render/regions.h"
#include "render/scroll.h"
#include "tests/support/builtin_call.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

namespace {

// ---- the graphics ----------------------------------------------------------------------

// Graphic A, shown first, in colours 1..97; graphic B, which a reload puts
// under the same code, in 150..199. Neither has colour 0.
uint8_t a_pixel(int x, int y) { return uint8_t(1 + (x + 3 * y) % 97); }
uint8_t b_pixel(int x, int y) { return uint8_t(150 + (2 * x + y) % 50); }
bool a_colour(uint8_t c) { return c >= 1 && c <= 97; }
bool b_colour(uint8_t c) { return c >= 150 && c <= 199; }

using PixelFn = uint8_t (*)(int, int);

std::vector<uint8_t> pixels_of(int w, int h, PixelFn f) {
  std::vector<uint8_t> px;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) px.push_back(f(x, y));
  return px;
}
std::vector<uint8_t> pixels_of(int size, PixelFn f) { return pixels_of(size, size, f); }

// A MAP file of a size x size graphic without control points.
Bytes map_bytes(int size, PixelFn f) {
  Bytes b(MAP_POINTS, 0);
  std::copy(std::begin(map_magic), std::end(map_magic), b.begin());
  put_le16(b.data() + MAP_WIDTH, uint32_t(size));
  put_le16(b.data() + MAP_HEIGHT, uint32_t(size));
  std::vector<uint8_t> px = pixels_of(size, f);
  b.insert(b.end(), px.begin(), px.end());
  return b;
}

// Powers of two, so that in mode 7 the graphic is its own tile and the
// whole floor shows its colours.
constexpr int SMALL = 32, LARGE = 512;

// ---- zasm snippets -----------------------------------------------------------------------

std::string push(const std::string& a) {
  if (!a.empty() && a[0] == '@') return "  PUSH " + a.substr(1) + "\n  LOAD\n";
  return "  PUSH " + a + "\n";
}
std::string zcall(const std::string& builtin, const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += push(a);
  return s + "  BUILTIN " + builtin + "\n  POP\n";
}
// g = builtin(args)
std::string zcall_into(const std::string& g, const std::string& builtin, const std::vector<std::string>& args) {
  std::string s = "  PUSH " + g + "\n";
  for (const std::string& a : args) s += push(a);
  return s + "  BUILTIN " + builtin + "\n  ASSIGN\n  POP\n";
}
std::string set(const std::string& addr, const std::string& value) {
  return "  PUSH " + addr + "\n" + push(value) + "  ASSIGN\n  POP\n";
}
// When global t equals n, run `body`.
std::string at_frame(int n, const std::string& body) {
  static int label = 0;
  std::string l = "skip" + std::to_string(label++);
  return "  PUSH t\n  LOAD\n  PUSH " + std::to_string(n) + "\n  EQ\n  JFALSE " + l + "\n" + body + l + ":\n";
}

// ---- the games ---------------------------------------------------------------------------

enum Kind { SCROLL, MODE7 };
enum Source { FPG_SLOT0, FPG_SLOT1, MAP };  // where graphic A comes from
enum Step {
  UNLOAD,          // the file goes in frame 3
  RELOAD,          // in frame 3 the file goes and b.fpg takes its slot
  RELOAD_MISSING,  // in frame 3 the file goes and c.fpg, without the code, takes its slot
  UNLOAD_QUIET,    // the pointer is drawn first, so errors are ignored; b.fpg comes in frame 5
};

struct Case {
  const char* name;
  Kind kind;
  int size;  // of graphic A; a reload brings B in the other size
  Source source;
  Step step;
};

constexpr int UNLOAD_FRAME = 3, QUIET_RELOAD_FRAME = 5, FRAMES = 6;
constexpr int WIN_X = 20, WIN_Y = 10, WIN_W = 160, WIN_H = 100, HORIZON = 30;

// The game: A's file loaded (after a dummy FPG in slot 0 for FPG_SLOT1),
// a plane in region 1 showing it, and then, once a frame, scroll plane 0's
// fg_x moved 3 pixels on, and the case's step at its frame.
std::string game_source(const Case& c) {
  std::string s = R"(
.template size = 100
text fa "a.fpg"
text fb "b.fpg"
text fc "c.fpg"
text fd "d.fpg"
text ma "a.map"
global fl = 0, code = 1, t = 0, other = 0
process main()
)";
  if (c.source == FPG_SLOT1) s += zcall_into("other", "load_fpg", {"fd"});
  if (c.source == MAP)
    s += zcall_into("code", "load_map", {"ma"});
  else
    s += zcall_into("fl", "load_fpg", {"fa"});
  if (c.step == UNLOAD_QUIET) s += set("mouse+2", "1000");
  s += zcall("define_region", {"1", std::to_string(WIN_X), std::to_string(WIN_Y), std::to_string(WIN_W),
                               std::to_string(WIN_H)});
  if (c.kind == SCROLL) {
    s += zcall("start_scroll", {"0", "@fl", "@code", "0", "1", "0"});
  } else {
    // The graphic is map and tile; main is the camera.
    s += zcall("start_mode7", {"0", "@fl", "@code", "@code", "1", std::to_string(HORIZON)});
    s += "  PUSH m7+1\n  PUSHID\n  ASSIGN\n  POP\n";
    s += "  PUSH x\n  ADDID\n  PUSH 100\n  ASSIGN\n  POP\n  PUSH y\n  ADDID\n  PUSH 100\n  ASSIGN\n  POP\n";
  }
  s += R"(loop:
  PUSH t
  POSTINC
  POP
  PUSH scroll+6
  PUSH 3
  ADDASG
  POP
)";
  std::string unload = c.source == MAP ? zcall("unload_map", {"@code"}) : zcall("unload_fpg", {"@fl"});
  switch (c.step) {
    case UNLOAD: s += at_frame(UNLOAD_FRAME, unload); break;
    case RELOAD: s += at_frame(UNLOAD_FRAME, unload + zcall_into("other", "load_fpg", {"fb"})); break;
    case RELOAD_MISSING: s += at_frame(UNLOAD_FRAME, unload + zcall_into("other", "load_fpg", {"fc"})); break;
    case UNLOAD_QUIET:
      s += at_frame(UNLOAD_FRAME, unload) + at_frame(QUIET_RELOAD_FRAME, zcall_into("other", "load_fpg", {"fb"}));
      break;
  }
  return s + "  FRAME\n  JUMP loop\n";
}

void write_files(const std::string& dir, const Case& c) {
  const int other = c.size == SMALL ? LARGE : SMALL;
  write_bytes(dir + "/a.fpg", fpg_bytes({{1, c.size, c.size, {}, pixels_of(c.size, a_pixel)}}));
  write_bytes(dir + "/a.map", map_bytes(c.size, a_pixel));
  write_bytes(dir + "/b.fpg", fpg_bytes({{1, other, other, {}, pixels_of(other, b_pixel)}}));
  write_bytes(dir + "/c.fpg", fpg_bytes({{2, other, other, {}, pixels_of(other, b_pixel)}}));
  write_bytes(dir + "/d.fpg", fpg_bytes({{7, 4, 4, {}, std::vector<uint8_t>(16, 250)}}));
}

// ---- what the frames show ----------------------------------------------------------------

enum Shows { SHOWS_A, SHOWS_B, SHOWS_NOTHING };

// Scroll plane 0 in frame k stands at fg_x = 3k, fg_y = 0: a graphic
// larger than the window is clamped (never reached here), a smaller one
// repeats.
void expect_scroll_frame(const IndexedPicture& pic, int k, Shows shows, int size) {
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 320; x++) {
      const bool inside = x >= WIN_X && x < WIN_X + WIN_W && y >= WIN_Y && y < WIN_Y + WIN_H;
      uint8_t want = 0;
      if (inside && shows != SHOWS_NOTHING) {
        const int gx = (3 * k + x - WIN_X) % size, gy = (y - WIN_Y) % size;
        want = shows == SHOWS_A ? a_pixel(gx, gy) : b_pixel(gx, gy);
      }
      ASSERT_EQ(pic.at(x, y), want) << "at " << x << "," << y;
    }
}

// A mode-7 floor of a graphic that is its own tile shows only its colours
// from the horizon down; everything else keeps the background.
void expect_mode7_frame(const IndexedPicture& pic, Shows shows) {
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 320; x++) {
      const bool floor = x >= WIN_X && x < WIN_X + WIN_W && y >= WIN_Y + HORIZON && y < WIN_Y + WIN_H;
      const uint8_t c = pic.at(x, y);
      if (!floor || shows == SHOWS_NOTHING)
        ASSERT_EQ(c, 0) << "at " << x << "," << y;
      else
        ASSERT_TRUE(shows == SHOWS_A ? a_colour(c) : b_colour(c)) << int(c) << " at " << x << "," << y;
    }
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Unload : public testing::TestWithParam<Case> {};

TEST_P(Unload, ThePlaneLooksItsGraphicUpOnEveryFrame) {
  const Case& c = GetParam();
  std::string dir = temp_dir(c.name);
  write_files(dir, c);
  write_program(game_source(c), dir + "/game.prg");
  ProcessRun run = run_zot({ZOT32RUN_PATH, "game.prg"}, dir,
                           {"ZOT_MAX_FRAMES=" + std::to_string(FRAMES), "ZOT_FRAME_DUMP=frames"});
  // A run-time error ends the run with status 1.
  const bool fails = c.step == UNLOAD || c.step == RELOAD_MISSING;
  ASSERT_EQ(run.status, fails ? 1 : 0) << run.out;

  // The last frame dumped, and the error the frame after it ended with.
  int last = FRAMES;
  std::string error;
  if (c.step == UNLOAD) {
    last = UNLOAD_FRAME - 1;
    error = c.source == MAP       ? error_line(msg::no_such_graphic, "unload_map")
            : c.source == FPG_SLOT0 ? error_line(msg::no_such_graphic, "unload_fpg")
                                    : error_line(msg::fpg_not_loaded, "unload_fpg");
  } else if (c.step == RELOAD_MISSING) {
    last = UNLOAD_FRAME - 1;
    error = error_line(msg::no_such_graphic, "load_fpg");
  }
  if (!error.empty()) {
    EXPECT_TRUE(ends_with(run.out, error)) << run.out;
  }
  EXPECT_EQ(run.out.find("ZOT Execution error"), error.empty() ? std::string::npos : run.out.size() - error.size())
      << run.out;
  EXPECT_FALSE(std::filesystem::exists(frame_dump_path(dir, last + 1)));

  const int other = c.size == SMALL ? LARGE : SMALL;
  for (int k = 1; k <= last; k++) {
    SCOPED_TRACE("frame " + std::to_string(k));
    Shows shows = SHOWS_A;
    if (k >= UNLOAD_FRAME && c.step == RELOAD) shows = SHOWS_B;
    if (k >= UNLOAD_FRAME && c.step == UNLOAD_QUIET) shows = k >= QUIET_RELOAD_FRAME ? SHOWS_B : SHOWS_NOTHING;
    IndexedPicture pic = read_bmp8(frame_dump_path(dir, k));
    ASSERT_EQ(pic.w, 320);
    ASSERT_EQ(pic.h, 200);
    if (c.kind == SCROLL)
      ASSERT_NO_FATAL_FAILURE(expect_scroll_frame(pic, k, shows, shows == SHOWS_A ? c.size : other));
    else
      ASSERT_NO_FATAL_FAILURE(expect_mode7_frame(pic, shows));
  }
}

const Case cases[] = {
    {"scroll_small_fpg", SCROLL, SMALL, FPG_SLOT1, UNLOAD},
    {"scroll_large_fpg", SCROLL, LARGE, FPG_SLOT1, UNLOAD},
    {"scroll_large_fpg_slot0", SCROLL, LARGE, FPG_SLOT0, UNLOAD},
    {"scroll_small_map", SCROLL, SMALL, MAP, UNLOAD},
    {"scroll_large_map", SCROLL, LARGE, MAP, UNLOAD},
    {"scroll_small_reload", SCROLL, SMALL, FPG_SLOT1, RELOAD},
    {"scroll_large_reload", SCROLL, LARGE, FPG_SLOT0, RELOAD},
    {"scroll_reload_missing", SCROLL, LARGE, FPG_SLOT1, RELOAD_MISSING},
    {"scroll_quiet", SCROLL, LARGE, FPG_SLOT1, UNLOAD_QUIET},
    {"mode7_small_fpg", MODE7, SMALL, FPG_SLOT1, UNLOAD},
    {"mode7_large_fpg", MODE7, LARGE, FPG_SLOT1, UNLOAD},
    {"mode7_large_fpg_slot0", MODE7, LARGE, FPG_SLOT0, UNLOAD},
    {"mode7_small_map", MODE7, SMALL, MAP, UNLOAD},
    {"mode7_large_map", MODE7, LARGE, MAP, UNLOAD},
    {"mode7_small_reload", MODE7, SMALL, FPG_SLOT1, RELOAD},
    {"mode7_large_reload", MODE7, LARGE, FPG_SLOT0, RELOAD},
    {"mode7_reload_missing", MODE7, SMALL, FPG_SLOT1, RELOAD_MISSING},
    {"mode7_quiet", MODE7, SMALL, FPG_SLOT1, UNLOAD_QUIET},
};
INSTANTIATE_TEST_SUITE_P(Planes, Unload, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// ---- the lookup of a held graphic, in-process ------------------------------------------------

class Held : public testing::Test {
 protected:
  int file = 0;
  void SetUp() override {
    ASSERT_TRUE(load_in_process("process main()\n  FRAME\n  RETURN\n"));
    install_fpg(fpg_bytes({{7, 4, 4, {}, std::vector<uint8_t>(16, 250)}}));  // slot 0
    file = install_fpg(a_file());
    ASSERT_EQ(file, 1);
  }
  void TearDown() override {
    scroll_reset();
    mode7_reset();
  }
  static Bytes a_file() {
    return fpg_bytes({{1, LARGE, LARGE, {}, pixels_of(LARGE, a_pixel)}, {2, SMALL, SMALL, {}, pixels_of(SMALL, b_pixel)}});
  }
};

TEST_F(Held, AReloadedSlotIsAnotherFileWhateverItsAddresses) {
  const GraphicRecord* rec = g[file].grf[1];
  const HeldGraphic h = hold_graphic(file, 1, rec);
  const GraphicRecord* now = nullptr;
  bool same = false;
  EXPECT_EQ(recheck_graphic(h, &now, &same), GF_OK);
  EXPECT_EQ(now, rec);
  EXPECT_TRUE(same);

  ASSERT_FALSE(call("unload_fpg", unload_fpg, {file}).exited);
  EXPECT_EQ(recheck_graphic(h, &now, &same), GF_NOT_LOADED);
  EXPECT_EQ(now, nullptr);
  EXPECT_FALSE(same);

  // The same bytes again, in the same slot; the block may be the same one.
  ASSERT_EQ(install_fpg(a_file()), file);
  EXPECT_EQ(recheck_graphic(h, &now, &same), GF_OK);
  EXPECT_EQ(now, g[file].grf[1]);
  EXPECT_FALSE(same);

  // A MAP's code is never given again: unloaded, it is missing for good.
  Bytes m = map_bytes(SMALL, a_pixel);
  auto* data = static_cast<uint8_t*>(std::malloc(m.size()));
  std::memcpy(data, m.data(), m.size());
  int code = 0;
  ASSERT_EQ(map_from_buffer(data, long(m.size()), &code), LF_OK);
  const HeldGraphic map = hold_graphic(0, code, g[0].grf[code]);
  EXPECT_EQ(recheck_graphic(map, &now, &same), GF_OK);
  EXPECT_TRUE(same);
  ASSERT_FALSE(call("unload_map", unload_map, {code}).exited);
  EXPECT_EQ(recheck_graphic(map, &now, &same), GF_MISSING);
}

// The built-ins that move or refill a plane read its graphics too.
TEST_F(Held, MoveAndRefreshLookThePlanesGraphicsUp) {
  region[1] = {0, 160, 0, 100};
  ASSERT_FALSE(call("start_scroll", start_scroll, {4, file, 1, 2, 1, 0}).exited);
  ASSERT_FALSE(call("unload_fpg", unload_fpg, {file}).exited);
  scroll_record(4)[srec::fg_x] = 40;
  for (const char* name : {"move_scroll", "refresh_scroll"}) {
    Call r = call(name, std::string_view(name) == "move_scroll" ? _move_scroll : refresh_scroll, {4});
    EXPECT_TRUE(r.exited) << name;
    EXPECT_TRUE(ends_with(r.out, error_line(msg::fpg_not_loaded, name))) << r.out;
  }
  // While errors are ignored the plane stays where it was.
  call_at(CALL_BASE, -1, _move_scroll, {4});
  call_at(CALL_BASE, -1, refresh_scroll, {4});
  EXPECT_EQ(iscroll[4].fg_pos_x, 0);

  // A new file in the slot: the plane takes its graphics over, the
  // foreground repeating now that it is smaller than the window.
  ASSERT_EQ(install_fpg(fpg_bytes({{1, SMALL, SMALL, {}, pixels_of(SMALL, b_pixel)},
                                   {2, LARGE, LARGE, {}, pixels_of(LARGE, a_pixel)}})),
            file);
  ASSERT_FALSE(call("move_scroll", _move_scroll, {4}).exited);
  const ScrollState& s = iscroll[4];
  EXPECT_EQ(s.fg_width, SMALL);
  EXPECT_EQ(s.bg_width, LARGE);
  EXPECT_EQ(s.wrap_flags, WRAP_FG_X | WRAP_FG_Y);
  EXPECT_EQ(s.fg_pos_x, 40);
  EXPECT_EQ(s.fg_top[0], b_pixel(40 % SMALL, 0));
}

// A camera plane's record shows where the plane stands: the clamping to a
// smaller graphic is written back even where nothing moves the background.
TEST_F(Held, ACameraPlaneWritesTheClampedPositionsOfANewGraphic) {
  install_fpg(fpg_bytes({{1, LARGE, LARGE, {}, pixels_of(LARGE, a_pixel)},
                         {2, LARGE, LARGE, {{300, 100}}, pixels_of(LARGE, b_pixel)}}));  // slot 2
  const int cam = new_block();
  mem[cam] = cam;
  mem[cam + loc::status] = ST_ALIVE;
  mem[cam + loc::x] = 80;
  mem[cam + loc::y] = 50;
  int32_t* rec = scroll_record(5);
  rec[srec::camera] = cam;
  rec[srec::parallax_ratio] = 0;
  region[1] = {0, 160, 0, 100};
  ASSERT_FALSE(call("start_scroll", start_scroll, {5, 2, 1, 2, 1, 0}).exited);
  ASSERT_EQ(rec[srec::bg_x], 300);
  ASSERT_FALSE(call("unload_fpg", unload_fpg, {2}).exited);
  ASSERT_EQ(install_fpg(fpg_bytes({{1, LARGE, LARGE, {}, pixels_of(LARGE, a_pixel)},
                                   {2, 400, 200, {}, pixels_of(400, 200, b_pixel)}})),
            2);
  ASSERT_FALSE(call("move_scroll", _move_scroll, {5}).exited);
  EXPECT_EQ(iscroll[5].bg_pos_x, 400 - 160);
  EXPECT_EQ(iscroll[5].bg_pos_y, 200 - 100);
  EXPECT_EQ(rec[srec::bg_x], 400 - 160);
  EXPECT_EQ(rec[srec::bg_y], 200 - 100);
  rec[srec::camera] = 0;
}

}  // namespace
