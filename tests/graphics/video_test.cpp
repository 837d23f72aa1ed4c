// video_test.cpp - video output: the span table and the restore, the mode
// set with its trace lines and splash, palette uploads, the dump, the
// full-screen toggle, frame dumps and the trace cap.
//
// Tests that need a surface start SDL's video on the dummy driver and work
// in a directory of their own, since the trace log is written to the
// working directory.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/memory_image.h"
#include "core/settings.h"
#include "graphics/frame_dump.h"
#include "graphics/palette.h"
#include "graphics/screen.h"
#include "graphics/splash.h"
#include "graphics/video.h"
#include "input/keyboard.h"
#include "tests/support/harness.h"

namespace fs = std::filesystem;

namespace {

using Entry = std::array<int16_t, 4>;

// ---- span table -------------------------------------------------------------

struct Box {
  // Corner and size as passed to volcado_parcial; they may be negative or reach far off the
  // screen.
  int x, y, w, h;
};
struct Lines {
  int first, last;  // inclusive
  Entry entry;
};
struct SpanCase {
  const char* name;
  std::vector<Box> boxes;
  std::vector<Lines> expect;  // every other line stays empty
};

// An entry is start and length of span 1, then of span 2, with span 1 on the left and length 0 for
// an unused span. A third run that touches neither span joins the nearer one and takes in the gap.
// In the "equally near" case the spans are 10..19 and 100..109 and the run is 55..64: both gaps
// are 35, so span 1 grows to 10..64, length 55. A run that bridges both spans leaves one. Just the
// exact box 0, 0, 320, 200 goes unrecorded; moved by one pixel it is clipped and recorded.
const SpanCase span_cases[] = {
    {"edge_to_edge_runs_become_one", {{10, 5, 10, 1}, {20, 5, 5, 1}}, {{5, 5, {10, 15, 0, 0}}}},
    {"overlapping_boxes_merge", {{10, 0, 10, 2}, {15, 1, 10, 2}},
     {{0, 0, {10, 10, 0, 0}}, {1, 1, {10, 15, 0, 0}}, {2, 2, {15, 10, 0, 0}}}},
    {"second_run_to_the_right", {{10, 0, 5, 1}, {100, 0, 5, 1}}, {{0, 0, {10, 5, 100, 5}}}},
    {"second_run_to_the_left_moves_span_1", {{100, 0, 10, 1}, {10, 0, 10, 1}}, {{0, 0, {10, 10, 100, 10}}}},
    {"third_run_nearer_span_1", {{10, 0, 5, 1}, {100, 0, 5, 1}, {30, 0, 5, 1}}, {{0, 0, {10, 25, 100, 5}}}},
    {"third_run_nearer_span_2", {{10, 0, 5, 1}, {100, 0, 5, 1}, {80, 0, 5, 1}}, {{0, 0, {10, 5, 80, 25}}}},
    {"third_run_equally_near_goes_to_span_1", {{10, 0, 10, 1}, {100, 0, 10, 1}, {55, 0, 10, 1}},
     {{0, 0, {10, 55, 100, 10}}}},
    {"third_run_right_of_both", {{10, 0, 5, 1}, {50, 0, 5, 1}, {200, 0, 5, 1}}, {{0, 0, {10, 5, 50, 155}}}},
    {"third_run_left_of_both", {{100, 0, 5, 1}, {200, 0, 5, 1}, {10, 0, 5, 1}}, {{0, 0, {10, 95, 200, 5}}}},
    {"run_touching_span_2_only", {{10, 0, 10, 1}, {50, 0, 10, 1}, {45, 0, 5, 1}}, {{0, 0, {10, 10, 45, 15}}}},
    {"run_joining_both_spans", {{10, 0, 10, 1}, {50, 0, 10, 1}, {15, 0, 40, 1}}, {{0, 0, {10, 50, 0, 0}}}},
    {"run_covering_both_spans", {{10, 0, 10, 1}, {50, 0, 10, 1}, {5, 0, 100, 1}}, {{0, 0, {5, 100, 0, 0}}}},
    {"clipped_left", {{-5, 3, 10, 2}}, {{3, 4, {0, 5, 0, 0}}}},
    {"clipped_top", {{10, -3, 5, 5}}, {{0, 1, {10, 5, 0, 0}}}},
    {"clipped_right", {{315, 7, 10, 1}}, {{7, 7, {315, 5, 0, 0}}}},
    {"clipped_bottom", {{0, 198, 4, 10}}, {{198, 199, {0, 4, 0, 0}}}},
    {"huge_box_clipped_to_the_screen", {{INT_MIN / 2, 10, INT_MAX, 1}}, {{10, 10, {0, 320, 0, 0}}}},
    {"off_screen_on_every_side", {{-10, 0, 10, 1}, {320, 0, 5, 1}, {0, -5, 5, 5}, {0, 200, 5, 5}}, {}},
    {"empty_boxes", {{10, 0, 0, 5}, {10, 0, 5, 0}, {10, 0, -3, 5}, {10, 0, 5, -1}}, {}},
    {"whole_screen_records_nothing", {{0, 0, 320, 200}}, {}},
    {"whole_screen_leaves_earlier_spans", {{10, 5, 5, 1}, {0, 0, 320, 200}}, {{5, 5, {10, 5, 0, 0}}}},
    {"whole_screen_shifted_right", {{1, 0, 320, 200}}, {{0, 199, {1, 319, 0, 0}}}},
    {"whole_screen_shifted_down", {{0, 1, 320, 200}}, {{1, 199, {0, 320, 0, 0}}}},
    {"whole_screen_shifted_left", {{-1, 0, 320, 200}}, {{0, 199, {0, 319, 0, 0}}}},
};

// googletest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const SpanCase& c, std::ostream* os) { *os << c.name; }

class SpanTable : public testing::TestWithParam<SpanCase> {
 protected:
  void SetUp() override {
    // Boxes are clipped against this size, and the expected spans above are worked out for 320 x
    // 200.
    vga_an = 320;
    vga_al = 200;
    init_volcado();
  }
};

TEST_P(SpanTable, RecordsTheExpectedSpans) {
  const SpanCase& c = GetParam();
  for (const Box& b : c.boxes) volcado_parcial(b.x, b.y, b.w, b.h);
  for (int line = 0; line < SCAN_LINES; line++) {
    // A line that no Lines range names has to be all zero, so a span recorded on a wrong line
    // fails as well.
    Entry want{0, 0, 0, 0};
    for (const Lines& l : c.expect)
      if (line >= l.first && line <= l.last) want = l.entry;
    Entry got{scan[line][0], scan[line][1], scan[line][2], scan[line][3]};
    ASSERT_EQ(got, want) << "line " << line;
  }
}

// The case names become part of the test names, so they must be unique and use just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Boxes, SpanTable, testing::ValuesIn(span_cases),
                         [](const testing::TestParamInfo<SpanCase>& info) { return std::string(info.param.name); });

TEST(SpanRestore, CopiesExactlyTheRecordedSpans) {
  vga_an = 320;
  vga_al = 200;
  init_volcado();
  std::vector<uint8_t> frame(320 * 200, 0xAA), background(320 * 200);
  // 251 is prime and larger than the 200 rows, so two pixels in the same column always differ: one
  // row down adds 320 * 7 % 251 = 232. A copy taken from the wrong row would therefore show.
  for (size_t i = 0; i < background.size(); i++) background[i] = uint8_t(i * 7 % 251);

  volcado_parcial(10, 5, 20, 3);
  volcado_parcial(100, 5, 10, 2);
  volcado_parcial(10, 0, 5, 1);
  volcado_parcial(100, 0, 5, 1);
  volcado_parcial(30, 0, 5, 1);  // merged into span 1: the gap is restored too
  volcado_parcial(300, 199, 50, 9);
  restore(frame.data(), background.data());

  struct Run {
    int line, from, to;  // [from, to)
  };
  const std::vector<Run> restored = {{0, 10, 35},  {0, 100, 105}, {5, 10, 30},  {6, 10, 30},
                                     {7, 10, 30},  {5, 100, 110}, {6, 100, 110}, {199, 300, 320}};
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 320; x++) {
      bool in = false;
      for (const Run& r : restored) in |= r.line == y && x >= r.from && x < r.to;
      size_t i = size_t(y) * 320 + size_t(x);
      ASSERT_EQ(frame[i], in ? background[i] : 0xAA) << "x " << x << " y " << y;
    }
}

// ---- with a surface ------------------------------------------------------------

struct ExitCalled {
  int status;
};
// An exit handler must not return to the code that called it, so this one throws. The status
// travels in the exception to the test that catches it.
[[noreturn]] void throw_exit(int status) { throw ExitCalled{status}; }

// getline drops the newline, so the expected lines are written without one. A file that cannot be
// opened gives an empty list.
std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The values stay within 0 to 63, so that four times a value, at most 252, still fits the 8 bits
// of an SDL colour. For i = 7 it is (35 + 2) % 64 = 37.
void fill_dac() {
  for (int i = 0; i < 768; i++) dac[i] = uint8_t((i * 5 + i / 3) % 64);
}

// The surface palette equals `dac` times four.
testing::AssertionResult palette_is_dac() {
  const SDL_Palette* pal = vga->format->palette;
  for (int i = 0; i < 256; i++) {
    const SDL_Color& c = pal->colors[i];
    if (c.r != dac[3 * i] * 4 || c.g != dac[3 * i + 1] * 4 || c.b != dac[3 * i + 2] * 4)
      return testing::AssertionFailure() << "colour " << i << " is " << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
  return testing::AssertionSuccess();
}

class Video : public testing::Test {
 protected:
  void SetUp() override {
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    old_cwd = here;
    dir = temp_dir("cwd");
    // The move to the fresh directory comes before the first mode set, which writes videoout.txt
    // into the working directory.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ASSERT_TRUE(load_in_process("process main()\n  FRAME\n  RETURN\n"));
    // The final 0 keeps a driver already named in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    video_reset();
    old_splash = setting_splash_ms;
    setting_splash_ms = 0;
    vga_an = 320;
    vga_al = 200;
    ASSERT_TRUE(alloc_screen_buffers());
  }
  // Puts back the globals that the tests change, including the key state and alt_x left by the
  // Alt+Enter test and the exit handler. googletest runs this after a failed assertion too.
  void TearDown() override {
    video_reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    setting_splash_ms = old_splash;
    kbdFLAGS[KEY_ENTER] = 0;
    alt_x = 0;
    zot_exit_handler = nullptr;
    ASSERT_EQ(chdir(old_cwd.c_str()), 0);
  }
  std::string trace() const { return dir + "/videoout.txt"; }

  std::string old_cwd, dir;
  int old_splash = 0;
};

// The whole trace of a mode set that succeeds, the "Failed" line included. The cap test also
// counts on its length of 7.
const std::vector<std::string> mode_set_lines = {
    "setting new video mode 320 200 0", "AT LINE: 322", "AT LINE: 350", "Setting new video mode",
    "Failed, trying alternative",       "Set mode: 320,200", "Screen shit",
};

TEST_F(Video, ModeSetAndDumpWriteTheirTraceLines) {
  svmode();
  ASSERT_NE(vga, nullptr);
  EXPECT_EQ(vga->w, 320);
  EXPECT_EQ(vga->h, 200);
  EXPECT_EQ(vga->format->BitsPerPixel, 8);
  EXPECT_EQ(splashtime, 0u);  // ZOT_SPLASH=0: no splash
  volcado(copia);
  std::vector<std::string> want = mode_set_lines;
  // SDL chooses the pitch and may pad the rows, so it is read from the surface and not assumed to
  // be 320.
  std::string pitch = std::to_string(vga->pitch);
  want.insert(want.end(), {"update screen", "an: 320 al: 200 pitch: " + pitch + " pitch: " + pitch, "flippin' screen"});
  EXPECT_EQ(read_lines(trace()), want);
}

// A link planted at "videoout.txt" is not written through: the mode is set
// without a trace and what the link leads to stays as it was.
TEST_F(Video, TraceIsNotOpenedThroughALink) {
  fs::create_directories(dir + "/outside");
  fs::create_directories(dir + "/work");
  std::ofstream(dir + "/outside/victim") << "victim";
  // The targets are relative to the link's own directory, so they lead from work into outside. The
  // dangling one catches an open that creates the file at the far end.
  const std::pair<const char*, const char*> links[] = {{"to_a_file", "../outside/victim"},
                                                       {"dangling", "../outside/new.txt"}};
  for (auto [label, target] : links) {
    SCOPED_TRACE(label);
    video_reset();
    // Removes the link itself and not what it points to, so the victim file survives into the
    // check after the loop.
    fs::remove(dir + "/work/videoout.txt");
    fs::create_symlink(target, dir + "/work/videoout.txt");
    ASSERT_EQ(chdir((dir + "/work").c_str()), 0);
    svmode();
    volcado(copia);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    EXPECT_NE(vga, nullptr);
    EXPECT_EQ(vout, nullptr);
    EXPECT_EQ(fs::read_symlink(dir + "/work/videoout.txt"), target);
  }
  EXPECT_EQ(read_lines(dir + "/outside/victim"), std::vector<std::string>{"victim"});
  EXPECT_FALSE(fs::exists(dir + "/outside/new.txt"));
}

TEST_F(Video, DumpCopiesTheWholeFrameAndEmptiesTheSpans) {
  svmode();
  // 320 % 253 = 67, so neighbouring rows differ and a shifted row would show. The small span
  // recorded next must not limit the copy, and it gives the dump something to empty.
  for (int i = 0; i < 320 * 200; i++) copia[i] = uint8_t(i % 253);
  volcado_parcial(5, 5, 10, 10);
  volcado(copia);
  for (int y = 0; y < 200; y++)
    ASSERT_EQ(std::memcmp(static_cast<uint8_t*>(vga->pixels) + y * vga->pitch, copia + y * 320, 320), 0) << "row " << y;
  for (int line = 0; line < SCAN_LINES; line++) ASSERT_EQ(scan[line][1], 0) << "line " << line;
}

TEST_F(Video, PaletteUploadWaitsForTheSplash) {
  setting_splash_ms = 5000;
  svmode();
  ASSERT_GT(splashtime, 0u);
  bool splash_drawn = false;
  for (int i = 0; i < 320 * 200 && !splash_drawn; i++) splash_drawn = static_cast<uint8_t*>(vga->pixels)[i] != 0;
  EXPECT_TRUE(splash_drawn);

  fill_dac();
  // A copy is needed because an upload changes the surface's palette in place.
  std::vector<SDL_Color> before(vga->format->palette->colors, vga->format->palette->colors + 256);
  ASSERT_FALSE(palette_is_dac());  // so that an upload would show
  set_dac();
  for (int i = 0; i < 256; i++) {
    const SDL_Color& c = vga->format->palette->colors[i];
    ASSERT_TRUE(c.r == before[i].r && c.g == before[i].g && c.b == before[i].b) << "colour " << i;
  }
  // Ends the splash by hand, without waiting out the 5000 ms; the same set_dac call must now go
  // through.
  splashtime = 0;
  set_dac();
  EXPECT_TRUE(palette_is_dac());
}

TEST_F(Video, ToggleGoesToFullScreenAndBackWithThePalette) {
  svmode();
  fill_dac();
  EXPECT_EQ(SDL_ToggleFS(vga), 1);
  EXPECT_EQ(fsmode, 1);
  EXPECT_NE(vga->flags & SDL_FULLSCREEN, 0u);
  EXPECT_TRUE(palette_is_dac());
  // 63 - v stays within 0 to 63 and differs from v for every whole number, so a palette left over
  // from the first toggle cannot pass.
  for (int i = 0; i < 768; i++) dac[i] = uint8_t(63 - dac[i]);
  rvmode();
  EXPECT_EQ(fsmode, 0);
  EXPECT_EQ(vga->flags & SDL_FULLSCREEN, 0u);
  EXPECT_TRUE(palette_is_dac());
}

TEST_F(Video, AltEnterTogglesOnceAndWaitsInThePump) {
  svmode();
  mem[glob::shift_flags] = 8;
  kbdFLAGS[KEY_ENTER] = 1;
  // Nothing will release ENTER here: closing the window ends the wait.
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  // Queued before volcado, because volcado itself waits for the key and would not come back to
  // push it.
  ASSERT_EQ(SDL_PushEvent(&quit), 0);
  volcado(copia);
  EXPECT_EQ(fsmode, 1);
  EXPECT_EQ(alt_x, 1);
  mem[glob::shift_flags] = 0;
}

TEST_F(Video, NoSurfaceAtAllEndsTheRunWithAMessage) {
  video_init();  // the shut-down step must cope with the missing surface
  // SDL reads the driver name when its video part starts, so that part is shut down before the
  // name is changed.
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // Copied into a string because the pointer from getenv may not survive the setenv below.
  std::string old_driver = std::getenv("SDL_VIDEODRIVER") ? std::getenv("SDL_VIDEODRIVER") : "";
  setenv("SDL_VIDEODRIVER", "no_such_driver", 1);
  zot_exit_handler = throw_exit;
  testing::internal::CaptureStdout();
  // Stays -1 if svmode returns normally, so a missing exit fails the check for 1.
  int status = -1;
  try {
    svmode();
  } catch (const ExitCalled& e) {
    status = e.status;
  }
  std::string out = testing::internal::GetCapturedStdout();
  setenv("SDL_VIDEODRIVER", old_driver.c_str(), 1);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "Error: No se pudo iniciar el modo de v\xa1" "deo 320x200.");
  EXPECT_EQ(vga, nullptr);
}

TEST_F(Video, FrameDumpIsTheShownFrameInItsColours) {
  std::string frames = dir + "/frames";
  setting_frame_dump = frames;
  // The setting is taken over here. It can be cleared at once so that it does not reach other
  // tests, and frame_dump(3) still writes its file.
  video_init();
  setting_frame_dump.clear();
  svmode();
  fill_dac();
  set_dac();
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 320; x++) copia[y * 320 + x] = uint8_t(x * 3 + y * 7);
  volcado(copia);
  frame_dump(3);

  SDL_Surface* shot = SDL_LoadBMP((frames + "/frame00003.bmp").c_str());
  ASSERT_NE(shot, nullptr) << SDL_GetError();
  EXPECT_EQ(shot->w, 320);
  EXPECT_EQ(shot->h, 200);
  ASSERT_EQ(shot->format->BitsPerPixel, 8);
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 320; x++) {
      // Goes through the palette stored in the file, so colours are compared rather than colour
      // numbers.
      const SDL_Color& c = shot->format->palette->colors[static_cast<uint8_t*>(shot->pixels)[y * shot->pitch + x]];
      int want = copia[y * 320 + x];
      ASSERT_TRUE(c.r == dac[3 * want] * 4 && c.g == dac[3 * want + 1] * 4 && c.b == dac[3 * want + 2] * 4)
          << "x " << x << " y " << y;
    }
  SDL_FreeSurface(shot);

  frame_dump_init();  // without the setting nothing is written
  frame_dump(4);
  EXPECT_FALSE(std::filesystem::exists(frames + "/frame00004.bmp"));
}

TEST_F(Video, TraceStopsAtItsCapWithOneLastLine) {
  svmode();
  int written = int(mode_set_lines.size());
  for (int i = 0; written + i < VTRACE_CAP + 50; i++) vtrace("line %d\n", i);
  std::vector<std::string> lines = read_lines(trace());
  ASSERT_EQ(lines.size(), size_t(VTRACE_CAP + 1));
  EXPECT_EQ(lines[VTRACE_CAP - 1], "line " + std::to_string(VTRACE_CAP - 1 - written));
  EXPECT_EQ(lines.back() + "\n", vtrace_stop_line);
}

// ---- the splash picture ------------------------------------------------------------

uint32_t le32(const uint8_t* p) {
  // Put together byte by byte, so neither the alignment of p nor the byte order of the machine
  // matters.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

TEST(Splash, IsAWellFormedBitFieldBmp) {
  std::span<const uint8_t> bmp = build_madewithsplash();
  // 14 bytes of file header and 124 of info header make the pixel offset 138; 320 * 200 * 4 =
  // 256000 bytes of pixels follow, 256138 in total.
  ASSERT_EQ(bmp.size(), 256138u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(le32(&bmp[2]), 256138u);
  EXPECT_EQ(le32(&bmp[10]), 138u);
  EXPECT_EQ(le32(&bmp[14]), 124u);
  EXPECT_EQ(bmp[28], 32);         // bits per pixel
  EXPECT_EQ(le32(&bmp[30]), 3u);  // bit fields

  setenv("SDL_VIDEODRIVER", "dummy", 0);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
  // The last argument lets SDL close the stream, even when loading fails. The bytes stay with
  // `bmp`, which is just read.
  SDL_Surface* pic = SDL_LoadBMP_RW(SDL_RWFromConstMem(bmp.data(), int(bmp.size())), 1);
  ASSERT_NE(pic, nullptr) << SDL_GetError();
  EXPECT_EQ(pic->w, 320);
  EXPECT_EQ(pic->h, 200);
  EXPECT_EQ(pic->format->BitsPerPixel, 32);
  auto rgb = [&](int x, int y) {
    Uint8 r, g, b;
    // The pitch is in bytes and the pixels are read as 32-bit values, hence the division by 4.
    SDL_GetRGB(static_cast<Uint32*>(pic->pixels)[y * pic->pitch / 4 + x], pic->format, &r, &g, &b);
    return std::array<int, 3>{r, g, b};
  };
  // The gradient brightens downwards: rows are in the right order.
  EXPECT_LT(rgb(0, 0)[2], rgb(0, 199)[2]);
  bool title = false;
  for (int y = 0; y < 200 && !title; y++)
    for (int x = 0; x < 320 && !title; x++) title = rgb(x, y)[0] > 200 && rgb(x, y)[1] > 200;
  EXPECT_TRUE(title);
  SDL_FreeSurface(pic);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
