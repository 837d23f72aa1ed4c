// fli_test.cpp - the FLI/FLC player: every chunk type decoded into the
// background and compared pixel for pixel and colour for colour with
// FFmpeg's FLIC decoder on the same files; the frame count and the end of
// an animation; the palette left to the game's next upload; the built-ins
// and their errors; damaged files, which must give a clean refusal or a
// clipped frame; and a whole game run by the real executable whose frame
// dumps show the animation.
//
// Depends on: the in-process and subprocess harness, the built-in caller,
// the encoder in fli_writer.h, SDL 1.2 (the surface's palette, BMP files),
// and the ffmpeg command (Debian's ffmpeg) as the independent decoder.
#include "graphics/fli.h"

#include <SDL.h>
#include <dirent.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/memory_image.h"
#include "graphics/palette.h"
#include "graphics/screen.h"
#include "graphics/video.h"
#include "tests/graphics/fli_writer.h"
#include "tests/support/builtin_call.h"
#include "tests/support/harness.h"

namespace {

using fliw::Bytes;
using fliw::Picture;
using Rgb = std::array<uint8_t, 3>;
using Palette = std::vector<Rgb>;  // 256 colours
using Rgb768 = std::array<uint8_t, 768>;

// Several tests index copia2 with W as the row length, which holds only while vga_an is 320, so a
// test that changes the mode has to change it back.
constexpr int W = 320, H = 200;

// ---- fixtures ----------------------------------------------------------------------

void write_file(const std::string& path, const Bytes& b) {
  // The stream is a temporary that closes at the end of the statement, so the whole file is on
  // disk before the player or ffmpeg opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
Bytes read_file(const std::string& path) {
  // A file that cannot be opened gives an empty result rather than an error. After a failed ffmpeg
  // run this leaves no frames, and expect_same then stops at the frame count.
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Components up to `top` (255 or 63), every colour different.
Palette palette(int seed, int top) {
  Palette p(256);
  // With seed 1 and top 255, colour 0 is (1, 2, 4), the last from 260 % 256. With seed 3 and top
  // 63 it is (3, 6, 14), the last from 270 % 64.
  for (int i = 0; i < 256; i++)
    p[size_t(i)] = {uint8_t((i * 7 + seed) % (top + 1)), uint8_t((i * 13 + 2 * seed) % (top + 1)),
                    uint8_t((255 - i + seed * 5) % (top + 1))};
  return p;
}

// A picture of the kind games animate: bands of colour, a block that moves
// with the frame number, and a stretch of noise that changes every frame.
Picture scene(int w, int h, int k) {
  // The result depends only on the arguments, so a test can call scene again with the same k for
  // the expected picture instead of keeping a copy.
  Picture p(w, h);
  uint32_t r = 12345u + uint32_t(k) * 977u;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) p.at(x, y) = uint8_t(16 + (y / 8 + k / 3) % 32);
  for (int y = 10 + k; y < 40 + k && y < h; y++)
    for (int x = 5 + 3 * k; x < 60 + 3 * k && x < w; x++) p.at(x, y) = uint8_t(200 + (x + y) % 5);
  for (int y = h / 2; y < h / 2 + 6 && y < h; y++)
    for (int x = 0; x < w / 3; x++) {
      // The unsigned arithmetic wraps by definition, so the noise is the same on every run. The
      // start value contains k, which is what makes it differ between frames.
      r = r * 1103515245u + 12345u;
      p.at(x, y) = uint8_t(r >> 24);
    }
  return p;
}

// An FLC that uses every chunk type a FLC animation may hold; `prev` follows
// what the player must show, so every delta is against the right picture.
Bytes flc_every_chunk(int w, int h) {
  using namespace fliw;
  std::vector<Bytes> frames;
  Picture prev(w, h);
  Picture p0 = scene(w, h, 0);
  // The first frame sets all colours and all pixels, so the deltas that follow start from a known
  // picture. The 40 bytes of CHUNK_PSTAMP between them must leave no trace in it.
  frames.push_back(frame({colour_chunk(CHUNK_COLOR_256, palette(1, 255)), chunk(CHUNK_PSTAMP, Bytes(40, 9)),
                          chunk(CHUNK_BYTE_RUN, byte_run_body(p0))}));
  prev = p0;
  // Each delta is encoded from the picture before it, so one wrong pixel in the player carries on
  // into the later frames until a full picture replaces it.
  for (int k = 1; k <= 4; k++) {
    Picture p = scene(w, h, k);
    frames.push_back(frame({chunk(CHUNK_DELTA_FLC, delta_flc_body(prev, p))}));
    prev = p;
  }
  Picture p5 = scene(w, h, 5);
  frames.push_back(frame({chunk(CHUNK_FLI_COPY, copy_body(p5))}));
  frames.push_back(frame({chunk(CHUNK_BLACK, {})}));
  // After the black chunk the player's picture is all zeros, so this delta is encoded against a
  // blank picture and not against p5.
  Picture black(w, h), p6 = scene(w, h, 6);
  frames.push_back(frame({chunk(CHUNK_DELTA_FLC, delta_flc_body(black, p6))}));
  // A second palette in two packets that do not overlap, and a byte delta.
  Palette second = palette(7, 255);
  // Colours 0 to 99 change in one frame and 100 to 255 in the next. Between the two, the upper
  // colours must still be those of the first palette, so a player that clears what a packet leaves
  // out is caught.
  std::vector<Rgb> low(second.begin(), second.begin() + 100), high(second.begin() + 100, second.end());
  Picture p7 = scene(w, h, 9);
  // The byte delta starts from p6, the picture that the word delta of the frame before has left.
  frames.push_back(frame(
      {chunk(CHUNK_COLOR_256, colour_body({{0, low}})), chunk(CHUNK_DELTA_FLI, delta_fli_body(p6, p7))}));
  // This is the tenth frame, and the run of the real executable relies on that count.
  frames.push_back(frame({chunk(CHUNK_COLOR_256, colour_body({{100, high}})), chunk(CHUNK_BYTE_RUN, byte_run_body(p0))}));
  return file(FLC_FILE, w, h, frames);
}

// An FLI (6-bit palette) with its own chunk types; the pixel copy only when
// the width is a multiple of 4.
Bytes fli_every_chunk(int w, int h) {
  using namespace fliw;
  std::vector<Bytes> frames;
  Picture p0 = scene(w, h, 0);
  frames.push_back(frame({colour_chunk(CHUNK_COLOR_64, palette(3, 63)), chunk(CHUNK_BYTE_RUN, byte_run_body(p0))}));
  Picture prev = p0;
  // The same chain of deltas as in the FLC, here with byte deltas: prev must be what the player
  // shows when the delta arrives.
  for (int k = 1; k <= 4; k++) {
    Picture p = scene(w, h, k);
    frames.push_back(frame({chunk(CHUNK_DELTA_FLI, delta_fli_body(prev, p))}));
    prev = p;
  }
  frames.push_back(frame({chunk(CHUNK_BLACK, {})}));
  Picture black(w, h), p5 = scene(w, h, 5);
  frames.push_back(frame({chunk(CHUNK_DELTA_FLI, delta_fli_body(black, p5))}));
  // FFmpeg takes a pixel copy only with rows of a multiple of 4 bytes.
  Picture p8 = scene(w, h, 8);
  // Widths 320 and 404 get the pixel copy, width 101 the byte run. Both replace the whole picture,
  // in the same frame that replaces the whole palette.
  Bytes last = w % 4 == 0 ? chunk(CHUNK_FLI_COPY, copy_body(p8)) : chunk(CHUNK_BYTE_RUN, byte_run_body(p8));
  frames.push_back(frame({colour_chunk(CHUNK_COLOR_64, palette(11, 63)), last}));
  return file(FLI_FILE, w, h, frames);
}

// ---- the two decoders ----------------------------------------------------------------

struct Shown {
  // The two vectors grow together: entry f of each belongs to animation frame f + 1.
  std::vector<Bytes> px;      // per frame, the visible part: w x h
  std::vector<Rgb768> pal;    // per frame, the colours shown
};

// FFmpeg's frames as palette indices and the palette, cut to w x h.
Shown ffmpeg_frames(const std::string& path, int file_w, int file_h, int w, int h) {
  Shown s;
  std::string raw = path + ".raw";
  // Each output frame is the index bytes followed by the palette. The passthrough mode keeps
  // ffmpeg from repeating or dropping frames to hold a steady rate, which would shift all later
  // comparisons. The path stands in single quotes, so it must not contain one.
  std::string cmd = "ffmpeg -v error -nostdin -i '" + path + "' -f rawvideo -pix_fmt pal8 -fps_mode passthrough -y '" +
                    raw + "' 2>/dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  Bytes all = read_file(raw);
  // The 1024 bytes are 256 colours of 4 bytes each. A 320 x 200 frame therefore takes 64000 + 1024
  // = 65024 bytes, and an incomplete piece at the end of the file is left out by the loop's
  // condition.
  const size_t per = size_t(file_w) * size_t(file_h) + 1024;
  for (size_t at = 0; at + per <= all.size(); at += per) {
    Bytes px;
    // Rows are file_w apart in ffmpeg's output but only w bytes of each are kept, so a 404 x 251
    // file cut to 320 x 200 loses 84 columns on the right and 51 lines at the bottom.
    for (int y = 0; y < h; y++)
      px.insert(px.end(), all.begin() + long(at + size_t(y) * size_t(file_w)),
                all.begin() + long(at + size_t(y) * size_t(file_w) + size_t(w)));
    Rgb768 pal{};
    // The palette follows all file_h rows, also those that were cut off, so its place comes from
    // the file's size and not from w and h. Its bytes lie as blue, green, red, alpha and are
    // turned round here.
    const uint8_t* bgra = all.data() + at + size_t(file_w) * size_t(file_h);
    for (int i = 0; i < 256; i++) {
      pal[size_t(3 * i)] = bgra[4 * i + 2];
      pal[size_t(3 * i + 1)] = bgra[4 * i + 1];
      pal[size_t(3 * i + 2)] = bgra[4 * i];
    }
    s.px.push_back(px);
    s.pal.push_back(pal);
  }
  return s;
}

Rgb768 surface_palette() {
  Rgb768 p{};
  // SDL 1.2 gives a surface a palette only at 8 bits per pixel, so this needs vga to be an 8-bit
  // surface.
  const SDL_Color* c = vga->format->palette->colors;
  for (int i = 0; i < 256; i++) {
    p[size_t(3 * i)] = c[i].r;
    p[size_t(3 * i + 1)] = c[i].g;
    p[size_t(3 * i + 2)] = c[i].b;
  }
  return p;
}

Bytes background_part(int w, int h) {
  Bytes px;
  // The rows lie vga_an bytes apart in copia2 and are packed here to w bytes, so the result
  // compares directly with a Picture's px of the same size.
  for (int y = 0; y < h; y++) px.insert(px.end(), copia2 + y * vga_an, copia2 + y * vga_an + w);
  return px;
}

// Our frames, from the background and the surface's palette after each
// frame_fli; `out` gets what the player wrote.
Shown our_frames(const std::string& path, int w, int h, std::string* out = nullptr) {
  Shown s;
  testing::internal::CaptureStdout();
  // The count that StartFLI returns drives the loop. If it is wrong, either the call after the
  // loop does not give 0 or the comparison with FFmpeg fails on the number of frames.
  int frames = StartFLI(path.c_str());
  for (int n = 1; n <= frames; n++) {
    // Pixels and palette are copied right after each call, because the next call draws over the
    // same background.
    EXPECT_EQ(Nextframe(), n);
    s.px.push_back(background_part(w, h));
    s.pal.push_back(surface_palette());
  }
  EXPECT_EQ(Nextframe(), 0);
  // The animation is closed before the capture ends, so a line printed while closing would show up
  // in `out` as well.
  EndFli();
  std::string o = testing::internal::GetCapturedStdout();
  if (out) *out = o;
  return s;
}

// The same frames; a 6-bit palette is shown as value x 4 by us and with its
// top bits repeated below by FFmpeg, so only the top six bits are compared.
void expect_same(const Shown& ours, const Shown& theirs, bool six_bit) {
  // A failed ASSERT leaves only this helper, which is enough to keep the loop from indexing past
  // the shorter list.
  ASSERT_EQ(ours.px.size(), theirs.px.size());
  for (size_t f = 0; f < ours.px.size(); f++) {
    SCOPED_TRACE("frame " + std::to_string(f + 1));
    ASSERT_EQ(ours.px[f].size(), theirs.px[f].size());
    size_t bad = 0;
    while (bad < ours.px[f].size() && ours.px[f][bad] == theirs.px[f][bad]) bad++;
    EXPECT_EQ(bad, ours.px[f].size()) << "first different pixel";
    for (int i = 0; i < 768; i++) {
      int a = ours.pal[f][size_t(i)], b = theirs.pal[f][size_t(i)];
      // For the 6-bit value 41 we show 41 x 4 = 164 and FFmpeg 164 + (41 >> 4) = 166. Clearing the
      // two low bits of 166 gives 164 again.
      if (six_bit) b &= 0xFC;
      ASSERT_EQ(a, b) << "colour " << i / 3 << " component " << i % 3;
    }
  }
}

// ---- fixture ---------------------------------------------------------------------

const char* const IDLE_GAME = "process main()\nloop:\n  FRAME\n  JUMP loop\nend process\n";

// Each test starts with the idle game loaded and a temporary directory for its files. Tests use
// the player either through StartFLI, Nextframe and EndFli or through the built-ins, and all of
// them draw into the same copia2.
class Fli : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(load_in_process(IDLE_GAME));
    dir = temp_dir("fli");
  }
  // This runs also after a failed ASSERT, so no animation stays open for the next test. Many tests
  // have closed theirs by then, so EndFli has to accept a call with nothing open.
  void TearDown() override { EndFli(); }
  // Returns the full path, which is also the text expected in the player's "Loaded" line.
  std::string put(const std::string& name, const Bytes& b) {
    std::string path = dir + "/" + name;
    write_file(path, b);
    return path;
  }
  // A pattern that no animation here draws, to see what a frame left alone.
  static void fill_background() {
    // The values are 0xA0 to 0xA6. As 320 is not a multiple of 7, each line starts 5 steps further
    // on in the pattern than the line above, so a line copied to its neighbour is noticed too.
    for (int i = 0; i < vga_an * vga_al; i++) copia2[i] = uint8_t(0xA0 + i % 7);
  }
  static bool background_untouched(int x0, int y0, int x1, int y1) {
    // The limits x1 and y1 are not included, and an empty rectangle counts as untouched. The
    // screen must still have the width it had in fill_background, since the pattern follows from y
    // * vga_an + x.
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++)
        if (copia2[y * vga_an + x] != uint8_t(0xA0 + (y * vga_an + x) % 7)) return false;
    return true;
  }
  std::string dir;
};

// ---- against FFmpeg ----------------------------------------------------------------------

TEST_F(Fli, EveryChunkTypeMatchesFfmpeg) {
  struct Case {
    const char* name;
    Bytes file;
    int w, h;
    bool six_bit;
  };
  // Two sizes fill the screen, and two smaller ones leave a margin on the right and below. Width
  // 101 also gives rows of an odd length.
  const Case cases[] = {
      {"every_chunk.flc", flc_every_chunk(W, H), W, H, false},
      {"every_chunk.fli", fli_every_chunk(W, H), W, H, true},
      {"small.flc", flc_every_chunk(100, 60), 100, 60, false},
      {"odd_width.fli", fli_every_chunk(101, 61), 101, 61, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pattern is renewed for each case, or the margins checked below would still hold the
    // picture of the case before.
    fill_background();
    std::string path = put(c.name, c.file);
    std::string out;
    Shown ours = our_frames(path, c.w, c.h, &out);
    // The comparison is exact, so an "Ieek" line for any chunk type in these files fails the test.
    EXPECT_EQ(out, "Loaded " + path + "\nFrames: " + std::to_string(ours.px.size()) + "\n");
    expect_same(ours, ffmpeg_frames(path, c.w, c.h, c.w, c.h), c.six_bit);
    // Rows start vga_an bytes apart and nothing right of or below the
    // animation is written.
    EXPECT_TRUE(background_untouched(c.w, 0, W, H));
    EXPECT_TRUE(background_untouched(0, c.h, W, H));
  }
}

TEST_F(Fli, AnimationLargerThanTheScreenIsClippedToIt) {
  for (const char* name : {"big.flc", "big.fli"}) {
    SCOPED_TRACE(name);
    bool flc = name[5] == 'c';
    std::string path = put(name, flc ? flc_every_chunk(400, 250) : fli_every_chunk(404, 251));
    Shown ours = our_frames(path, W, H);
    expect_same(ours, ffmpeg_frames(path, flc ? 400 : 404, flc ? 250 : 251, W, H), !flc);
  }
}

TEST_F(Fli, UnknownChunkIsNamedAndSkipped) {
  using namespace fliw;
  Picture a = scene(W, H, 2);
  // Chunk 99 lies between the palette and the picture, so the picture appears only if the player
  // steps over the chunk by its size and goes on with the next one.
  std::string path = put("unknown.flc", file(FLC_FILE, W, H,
                                             {frame({colour_chunk(CHUNK_COLOR_256, palette(5, 255)),
                                                     chunk(99, Bytes(33, 0xEE)), chunk(CHUNK_BYTE_RUN, byte_run_body(a))})}));
  std::string out;
  Shown ours = our_frames(path, W, H, &out);
  EXPECT_EQ(out, "Loaded " + path + "\nFrames: 1\nIeek an non implemented chunk type: 99\n");
  expect_same(ours, ffmpeg_frames(path, W, H, W, H), false);
}

// ---- the frame count and the end -----------------------------------------------------------

TEST_F(Fli, TenFramesThenZeroOnEveryCall) {
  using namespace fliw;
  // Every frame is a full byte run, so each one can be checked without the frames before it.
  std::vector<Bytes> frames;
  for (int k = 0; k < 10; k++) frames.push_back(frame({chunk(CHUNK_BYTE_RUN, byte_run_body(scene(W, H, k)))}));
  std::string path = put("ten.flc", file(FLC_FILE, W, H, frames));
  testing::internal::CaptureStdout();
  EXPECT_EQ(StartFLI(path.c_str()), 10);
  for (int n = 1; n <= 10; n++) EXPECT_EQ(Nextframe(), n);
  // The animation does not start again by itself: once the last frame is shown, every further call
  // gives 0.
  for (int n = 0; n < 5; n++) EXPECT_EQ(Nextframe(), 0);
  EndFli();
  EXPECT_EQ(Nextframe(), 0) << "after end_fli";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Loaded " + path + "\nFrames: 10\n");
  // The background keeps the last frame.
  EXPECT_EQ(background_part(W, H), scene(W, H, 9).px);
}

TEST_F(Fli, PstampAndByteRunFramesWriteNoIeekLine) {
  using namespace fliw;
  std::vector<Bytes> frames;
  // CHUNK_PSTAMP comes first in each frame, so the byte run behind it is reached only if the chunk
  // is passed over by its size, and without a message.
  for (int k = 0; k < 3; k++)
    frames.push_back(frame({chunk(CHUNK_PSTAMP, Bytes(100, uint8_t(k))), chunk(CHUNK_BYTE_RUN, byte_run_body(scene(W, H, k)))}));
  std::string path = put("pstamp.flc", file(FLC_FILE, W, H, frames));
  std::string out;
  Shown ours = our_frames(path, W, H, &out);
  EXPECT_EQ(out, "Loaded " + path + "\nFrames: 3\n");
  ASSERT_EQ(ours.px.size(), 3u);
  EXPECT_EQ(ours.px[2], scene(W, H, 2).px);
}

TEST_F(Fli, PrefixFrameCountsButDrawsNothing) {
  using namespace fliw;
  Picture a = scene(W, H, 1);
  // The prefix frame holds a black chunk on purpose: if the player carried it out, the pattern
  // would turn to zeros.
  std::string path =
      put("prefix.flc", file(FLC_FILE, W, H,
                             {frame({chunk(CHUNK_BLACK, {})}, PREFIX_TYPE), frame({chunk(CHUNK_BYTE_RUN, byte_run_body(a))})}));
  fill_background();
  testing::internal::CaptureStdout();
  EXPECT_EQ(StartFLI(path.c_str()), 2);
  // The prefix frame takes number 1 although nothing is drawn, so the first visible picture is
  // frame 2.
  EXPECT_EQ(Nextframe(), 1);
  EXPECT_TRUE(background_untouched(0, 0, W, H));
  EXPECT_EQ(Nextframe(), 2);
  EXPECT_EQ(background_part(W, H), a.px);
  testing::internal::GetCapturedStdout();
}

TEST_F(Fli, DeltaFromLineTwentyLeavesTheLinesAboveAlone) {
  using namespace fliw;
  fill_background();
  Picture before(W, H), after(W, H);
  // The delta must be encoded from what is in the background now, because the player changes only
  // the pixels it names.
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) before.at(x, y) = copia2[y * W + x];
  after = before;
  for (int y = 20; y < 60; y++)
    for (int x = 0; x < W; x += 3) after.at(x, y) = uint8_t(x + y);
  Bytes body = delta_fli_body(before, after);
  ASSERT_EQ(body[0] | body[1] << 8, 20) << "the delta starts at line 20";
  std::string path = put("line20.fli", file(FLI_FILE, W, H, {frame({chunk(CHUNK_DELTA_FLI, body)})}));
  testing::internal::CaptureStdout();
  StartFLI(path.c_str());
  EXPECT_EQ(Nextframe(), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(background_untouched(0, 0, W, 20));
  // The whole picture is compared, which also covers the unchanged pixels between the changed ones
  // and the lines from 60 down.
  EXPECT_EQ(background_part(W, H), after.px);
}

// ---- palettes ----------------------------------------------------------------------------

TEST_F(Fli, PalettePacketsStartAtTheirOwnIndex) {
  using namespace fliw;
  Rgb768 before = surface_palette();
  // Second packet's index is not counted on from the first; the third runs
  // past colour 255 and the fourth past the chunk's end.
  Bytes body = colour_body({{10, {{1, 2, 3}, {4, 5, 6}}}, {5, {{7, 8, 9}}}, {250, std::vector<Rgb>(20, Rgb{30, 31, 32})}});
  Bytes cut = colour_body({{40, std::vector<Rgb>(200, Rgb{50, 51, 52})}});
  // That is 15 bytes: the packet count (2), the packet's index and colour count (2), three colours
  // (9) and two bytes of a fourth. The packet still claims 200 colours.
  cut.resize(2 + 2 + 3 * 3 + 2);  // three whole colours and part of a fourth
  std::string path = put("packets.flc", file(FLC_FILE, W, H,
                                             {frame({chunk(CHUNK_COLOR_256, body), chunk(CHUNK_COLOR_256, cut)})}));
  testing::internal::CaptureStdout();
  StartFLI(path.c_str());
  EXPECT_EQ(Nextframe(), 1);
  testing::internal::GetCapturedStdout();
  // The expected palette starts as a copy of the one before, so colours that no packet names are
  // checked too. Colour 5 is set at 5; counting on from the end of the first packet would have put
  // it at 17.
  Rgb768 want = before;
  auto set = [&](int i, Rgb c) { std::copy(c.begin(), c.end(), want.begin() + 3 * i); };
  set(10, {1, 2, 3});
  set(11, {4, 5, 6});
  set(5, {7, 8, 9});
  // Of the 20 colours sent from index 250 only six fit. The other 14 must be dropped and not wrap
  // round to colour 0.
  for (int i = 250; i < 256; i++) set(i, {30, 31, 32});
  for (int i = 40; i < 43; i++) set(i, {50, 51, 52});
  EXPECT_EQ(surface_palette(), want);
}

TEST_F(Fli, GamePaletteComesBackWithTheNextFadeStep) {
  using namespace fliw;
  for (int i = 0; i < 768; i++) paleta[i] = uint8_t((i * 5) % 64);
  // The game's palette is put into dac and on the surface first, so that the animation has known
  // colours to replace.
  std::memcpy(dac, paleta, 768);
  set_dac();
  std::string path = put("c64.fli", file(FLI_FILE, W, H, {frame({colour_chunk(CHUNK_COLOR_64, palette(4, 63))})}));
  testing::internal::CaptureStdout();
  StartFLI(path.c_str());
  EXPECT_EQ(Nextframe(), 1);
  testing::internal::GetCapturedStdout();
  Rgb768 shown = surface_palette();
  // Index 3 is the red part of colour 1. The file holds (7 + 4) % 64 = 11 for it, so 44 is shown.
  EXPECT_EQ(shown[3], palette(4, 63)[1][0] * 4);
  for (int i = 0; i < 768; i++) ASSERT_EQ(paleta[i], uint8_t((i * 5) % 64)) << "the game's palette is kept";

  // The game asks for its palette at full brightness; one fade step of the
  // frame start shows it again.
  Call c = call("fade", fade, {100, 100, 100, 64});
  ASSERT_FALSE(c.exited);
  // One step has to bring every colour all the way to the game's palette, since the check below
  // allows no difference.
  palette_step();
  Rgb768 faded = surface_palette();
  for (int i = 0; i < 768; i++) ASSERT_EQ(faded[size_t(i)], paleta[i] * 4) << i;
  // This shows that the two palettes differ, so the loop above cannot pass just because the
  // animation's colours stayed on the surface.
  EXPECT_NE(faded, shown);
}

TEST_F(Fli, IgnoredWordsOfAWordDelta) {
  using namespace fliw;
  fill_background();
  // Line 0: a word with only the top bit set, one with the second bit set,
  // then one packet of one pair at column 4; line 1 skipped by a skip word.
  Bytes body;
  put16(body, 2);
  put16(body, 0x8000 | 0x55);
  put16(body, 0x4000 | 0x66);
  // With its two top bits clear, a word is the number of packets on the line. This packet skips 4
  // columns and copies one pair, so columns 4 and 5 become 0x11 and 0x22.
  put16(body, 1);
  put8(body, 4);
  put8(body, 1);
  put8(body, 0x11);
  put8(body, 0x22);
  put16(body, 65536 - 1);
  put16(body, 1);
  put8(body, 0);
  // A negative count repeats the one pair that follows: -3 writes 0x33 0x44 three times, which is
  // six pixels from column 0.
  put8(body, -3);
  put8(body, 0x33);
  put8(body, 0x44);
  std::string path = put("words.flc", file(FLC_FILE, W, H, {frame({chunk(CHUNK_DELTA_FLC, body)})}));
  testing::internal::CaptureStdout();
  StartFLI(path.c_str());
  EXPECT_EQ(Nextframe(), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(copia2[4], 0x11);
  EXPECT_EQ(copia2[5], 0x22);
  EXPECT_TRUE(background_untouched(6, 0, W, 1)) << "the last pixel of the line stays";
  EXPECT_TRUE(background_untouched(0, 1, W, 2));
  const uint8_t want[] = {0x33, 0x44, 0x33, 0x44, 0x33, 0x44};
  EXPECT_EQ(std::memcmp(copia2 + 2 * W, want, 6), 0);
  EXPECT_TRUE(background_untouched(6, 2, W, H));
}

// ---- the target -------------------------------------------------------------------------

TEST_F(Fli, ResolutionChangeWhilePlayingDrawsIntoTheNewBackground) {
  using namespace fliw;
  std::vector<Bytes> frames;
  for (int k = 0; k < 2; k++) frames.push_back(frame({chunk(CHUNK_BYTE_RUN, byte_run_body(scene(W, H, k)))}));
  std::string path = put("mode.flc", file(FLC_FILE, W, H, frames));
  testing::internal::CaptureStdout();
  StartFLI(path.c_str());
  EXPECT_EQ(Nextframe(), 1);
  testing::internal::GetCapturedStdout();
  // The mode is one number, width x 1000 + height, so 160100 asks for 160 x 100.
  Call c = call("set_mode", set_mode, {160 * 1000 + 100});
  ASSERT_FALSE(c.exited);
  ASSERT_EQ(vga_an, 160);
  // The second frame is a full byte run, so its result does not depend on what the new background
  // held before.
  EXPECT_EQ(Nextframe(), 2);
  Picture want = scene(W, H, 1);
  // The two sides have different row lengths, 160 in the new background and W in the scene. Only
  // the top left 160 x 100 pixels of the animation are visible.
  for (int y = 0; y < 100; y++)
    EXPECT_EQ(std::memcmp(copia2 + y * 160, &want.px[size_t(y * W)], 160), 0) << "line " << y;
  // The old mode is set again because the other tests take W for the row length of copia2.
  call("set_mode", set_mode, {W * 1000 + H});
  EXPECT_EQ(vga_an, W);
}

TEST_F(Fli, StartingAgainClosesTheOpenAnimation) {
  using namespace fliw;
  std::vector<Bytes> frames;
  for (int k = 0; k < 4; k++) frames.push_back(frame({chunk(CHUNK_BYTE_RUN, byte_run_body(scene(W, H, k)))}));
  std::string path = put("again.flc", file(FLC_FILE, W, H, frames));
  auto open_fds = [] {
    // The count includes "." and ".." and the descriptor of this opendir. They are there on every
    // call, so only the difference between two counts means something.
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (readdir(d)) n++;
    closedir(d);
    return n;
  };
  testing::internal::CaptureStdout();
  StartFLI(path.c_str());
  // The base count is taken with one animation already open, as one is open again after the last
  // round.
  int fds = open_fds();
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(Nextframe(), 1);
    EXPECT_EQ(Nextframe(), 2);
    // There is no EndFli before this call. A file left open by each new start would raise the
    // count by five over the loop. The next round also shows that numbering begins at 1 again.
    EXPECT_EQ(StartFLI(path.c_str()), 4);
  }
  EXPECT_EQ(open_fds(), fds);
  testing::internal::GetCapturedStdout();
}

// ---- built-ins -----------------------------------------------------------------------------

// A game whose texts name the files of the test directory.
std::string texts_game(const std::vector<std::pair<std::string, std::string>>& texts) {
  std::string src;
  // The value goes between the quotes as it is, so a caller has to double its backslashes
  // beforehand.
  for (const auto& [name, value] : texts) src += "text " + name + " \"" + value + "\"\n";
  return src + IDLE_GAME;
}

TEST_F(Fli, BuiltinsPlayAnAnimationAtTheTopLeftCorner) {
  using namespace fliw;
  std::vector<Bytes> frames;
  for (int k = 0; k < 3; k++) frames.push_back(frame({chunk(CHUNK_BYTE_RUN, byte_run_body(scene(64, 32, k)))}));
  std::string path = put("anim.flc", file(FLC_FILE, 64, 32, frames));
  // The name as a DOS game writes it: the lookup turns "\" into "/".
  std::string dos;
  // The literal of four characters stands for two backslashes, so each "/" of the directory
  // becomes a doubled backslash in the game's source.
  for (char ch : dir) dos += ch == '/' ? std::string("\\\\") : std::string(1, ch);
  ASSERT_TRUE(load_in_process(texts_game({{"anim", dos + "\\\\anim.flc"}})));
  fill_background();
  // The corner 100, 50 is passed but the picture is expected at 0, 0, as the check on
  // background_part shows.
  Call s = call_one_result(BI_start_fli, start_fli, {sym("anim"), 100, 50});
  EXPECT_FALSE(s.exited) << s.out;
  EXPECT_EQ(s.result, 3);
  EXPECT_EQ(s.out, "Loaded " + path + "\nFrames: 3\n");
  for (int n = 1; n <= 4; n++) {
    Call f = call(BI_frame_fli, frame_fli, {});
    // Three frames and then the end: n % 4 gives 1, 2, 3, 0.
    EXPECT_EQ(f.result, n % 4);
    // These built-ins take no arguments, so the stack must end exactly one place above its base,
    // holding the result. A different height would disturb the calling program.
    EXPECT_EQ(f.sp, PILA_TURN_BASE + 1);
  }
  EXPECT_EQ(background_part(64, 32), scene(64, 32, 2).px) << "x and y are not used";
  EXPECT_TRUE(background_untouched(64, 0, W, H));
  Call r = call(BI_reset_fli, reset_fli, {});
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.sp, PILA_TURN_BASE + 1);
  Call e = call(BI_end_fli, end_fli, {});
  EXPECT_EQ(e.result, 0);
  EXPECT_EQ(e.sp, PILA_TURN_BASE + 1);
  EXPECT_EQ(call(BI_frame_fli, frame_fli, {}).result, 0);
}

TEST_F(Fli, BuiltinErrors) {
  using namespace fliw;
  // 300 bytes are more than a whole header, so this file is refused for its wrong magic and not
  // for its length.
  put("bad.flc", Bytes(300, 1));
  // The file does hold a frame, but its header says 0. StartFLI opens it and prints the count, and
  // only then does start_fli treat the 0 as a failure.
  put("none.flc", file(FLC_FILE, W, H, {frame({chunk(CHUNK_BLACK, {})})}, 0));
  struct Case {
    const char* text;
    std::string out;
  };
  // The lookup's lines before the last come from its search of the packed
  // archive.
  const Case cases[] = {
      {"missing.flc", "failed " + dir + "/missing.flc\n" +
                          error_line("No se pudo cargar FLI/FLC, archivo no encontrado.", "start_fli")},
      {"bad.flc", "Wrong header" + error_line("No se pudo iniciar la animaci\xa2n solicitada.", "start_fli")},
      {"none.flc", "Loaded " + dir + "/none.flc\nFrames: 0\n" +
                       error_line("No se pudo iniciar la animaci\xa2n solicitada.", "start_fli")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case loads its own game, because the file name is a text in the program and the case
    // before has gone through the exit.
    ASSERT_TRUE(load_in_process(texts_game({{"name", dir + "/" + c.text}})));
    Call s = call_one_result(BI_start_fli, start_fli, {sym("name"), 0, 0});
    EXPECT_TRUE(s.exited);
    EXPECT_EQ(s.result, 0);
    EXPECT_TRUE(ends_with(s.out, c.out)) << s.out;
  }
}

// ---- damaged files -------------------------------------------------------------------------

struct Damage {
  const char* name;
  std::function<Bytes()> make;
  int frames;                 // what StartFLI gives
  // The length of this list also sets how many Nextframe calls the test makes. When a case exits
  // the values are not compared, so the -1 in one of them only asks for a single call.
  std::vector<int> results;   // what the following Nextframe calls give
  std::string out;            // after the "Loaded" line ("" when refused)
  int exit_status;            // -1: no exit
  // The background afterwards, against the pattern put there before.
  std::function<void(const char*)> check;
};

// The header claims `frames` frames while no frame data follows it.
Bytes header_only(int frames, int w, int h) { return fliw::file(fliw::FLC_FILE, w, h, {}, frames); }

// With frames_field at -1 the header gets the real number of frames, which is 1. Other values let
// the header claim more than the file holds.
Bytes one_frame(int w, int h, const std::vector<Bytes>& chunks, int frames_field = -1) {
  return fliw::file(fliw::FLC_FILE, w, h, {fliw::frame(chunks)}, frames_field);
}

TEST_F(Fli, DamagedFilesAreRefusedOrClipped) {
  using namespace fliw;
  const Picture full = scene(W, H, 3);
  auto untouched = [this](const char* why) { EXPECT_TRUE(background_untouched(0, 0, W, H)) << why; };
  auto rows_of_full = [&full](int rows) {
    // The check has two halves: the first `rows` lines must be the scene's and every line below
    // must still hold the pattern, so both too little and too much drawing fail. It refers to
    // `full`, which has to outlive the cases.
    return [&full, rows](const char* why) {
      for (int y = 0; y < rows; y++)
        ASSERT_EQ(std::memcmp(copia2 + y * W, &full.px[size_t(y * W)], W), 0) << why << " line " << y;
      for (int y = rows; y < H; y++)
        for (int x = 0; x < W; x++)
          ASSERT_EQ(copia2[y * W + x], uint8_t(0xA0 + (y * W + x) % 7)) << why << " line " << y;
    };
  };
  const Picture other = scene(W, H, 7);
  const Bytes brun = byte_run_body(full);
  // Only pixel 250 of line 0 changed, to v.
  auto only_pixel_250 = [this](uint8_t v) {
    // Two delta cases use this. Their packet skips 250 columns and claims 100 bytes or 127 pairs,
    // but the chunk ends after a single byte, so exactly one pixel may change. For the word delta
    // that is half a pair.
    return [this, v](const char* why) {
      EXPECT_EQ(copia2[250], v) << why;
      EXPECT_TRUE(background_untouched(0, 1, W, H)) << why;
      EXPECT_TRUE(background_untouched(0, 0, 250, 1)) << why;
      EXPECT_TRUE(background_untouched(251, 0, W, 1)) << why;
    };
  };
  auto with_size = [](Bytes b, size_t at, uint32_t size) {
    // The size is overwritten after the file is built, so the data and all other sizes stay as the
    // encoder wrote them.
    set32(b, at, size);
    return b;
  };
  // Where the first frame's size and its first chunk's size lie.
  constexpr size_t FRAME_AT = 128, CHUNK_AT = 144;
  // Byte offset in brun where line `y` starts.
  auto brun_rows = [&brun](int rows) {
    size_t at = 0;
    for (int y = 0; y < rows; y++) {
      // Each line begins with its number of packets. A positive count is followed by one byte to
      // repeat and a negative one by that many literal bytes, so a packet of 5 takes 2 bytes and
      // one of -5 takes 6.
      int packets = brun[at++];
      for (int k = 0; k < packets; k++) {
        int n = int8_t(brun[at++]);
        at += n > 0 ? 1 : size_t(-n);
      }
    }
    return at;
  };

  // A broken frame prints its message and gives 0, and the next call goes on to the next frame
  // until the declared number is used up. After that, calls give 0 without a message: with 2
  // frames declared and both broken, three calls give 0, 0, 0 and two messages. A read that finds
  // too little of the file ends the run with status 1 instead.
  const Damage cases[] = {
      {"shorter than its header", [] { Bytes b = header_only(1, W, H); b.resize(100); return b; }, 0, {}, "", -1, untouched},
      {"wrong magic", [] { Bytes b = one_frame(W, H, {}); set16(b, 4, 0x1234); return b; }, 0, {}, "", -1, untouched},
      {"nothing after the header", [] { return header_only(1, W, H); }, 0, {}, "Can't read flx file", 1, untouched},
      {"a frame header and nothing else",
       [] { Bytes b = one_frame(W, H, {}); set32(b, FRAME_AT, 1000); return b; }, 1, {-1}, "Frames: 1\nCan't read flx file", 1,
       untouched},
      {"frame size 0", [&] { return with_size(one_frame(W, H, {chunk(CHUNK_BLACK, {})}), FRAME_AT, 0); }, 1, {0, 0},
       "Frames: 1\nFrame failure -- corrupt file?", -1, untouched},
      {"frame size below its header", [&] { return with_size(one_frame(W, H, {chunk(CHUNK_BLACK, {})}, 2), FRAME_AT, 15); }, 2,
       {0, 0, 0}, "Frames: 2\nFrame failure -- corrupt file?Frame failure -- corrupt file?", -1, untouched},
      {"frame of an unknown type", [&] { Bytes b = one_frame(W, H, {chunk(CHUNK_BLACK, {})}); set16(b, FRAME_AT + 4, 0x1234); return b; },
       1, {0}, "Frames: 1\nFrame failure -- corrupt file?", -1, untouched},
      {"frame size past the end of the file",
       [&] { return with_size(one_frame(W, H, {chunk(CHUNK_BYTE_RUN, brun)}, 2), FRAME_AT, 5000000); }, 2, {1, 0, 0},
       "Frames: 2\nFrame failure -- corrupt file?", -1, rows_of_full(H)},
      {"frame size 4 GiB",
       [&] { return with_size(one_frame(W, H, {chunk(CHUNK_BYTE_RUN, brun)}), FRAME_AT, 0xFFFFFFFF); }, 1, {1, 0},
       "Frames: 1\n", -1, rows_of_full(H)},
      {"chunk smaller than its header",
       [&] { return with_size(one_frame(W, H, {chunk(CHUNK_BLACK, {}), chunk(CHUNK_BYTE_RUN, brun)}), CHUNK_AT, 5); }, 1,
       {1}, "Frames: 1\n", -1, untouched},
      {"chunk past the frame",
       [&] {
         // The chunk holds only the first 50 lines but claims nearly 2 GiB, so the player has to
         // stop where the frame's data ends.
         Bytes cut(brun.begin(), brun.begin() + long(brun_rows(50)));
         return with_size(one_frame(W, H, {chunk(CHUNK_BYTE_RUN, cut)}), CHUNK_AT, 0x7FFFFFFF);
       },
       1, {1}, "Frames: 1\n", -1, rows_of_full(50)},
      {"more chunks than the frame holds",
       [&] { Bytes b = one_frame(W, H, {chunk(CHUNK_BYTE_RUN, brun)}); set16(b, FRAME_AT + 6, 65535); return b; }, 1, {1},
       "Frames: 1\n", -1, rows_of_full(H)},
      {"file cut inside a chunk",
       [&] {
         Bytes b = one_frame(W, H, {chunk(CHUNK_BYTE_RUN, brun)}, 3);
         b.resize(CHUNK_AT + 6 + brun_rows(120) + 1);
         return b;
       },
       3, {1, 0}, "Frames: 3\nFrame failure -- corrupt file?", -1, rows_of_full(120)},
      {"byte run packets off the chunk",
       [&] { Bytes b = brun; b.resize(brun_rows(7)); b.push_back(200); b.push_back(uint8_t(-100)); return one_frame(W, H, {chunk(CHUNK_BYTE_RUN, b)}); },
       1, {1}, "Frames: 1\n", -1, rows_of_full(7)},
      {"byte delta lines and packets off the chunk",
       [] { Bytes b; put16(b, 0); put16(b, 65535); put8(b, 255); put8(b, 250); put8(b, 100); put8(b, 0x77); return one_frame(W, H, {chunk(CHUNK_DELTA_FLI, b)}); },
       1, {1}, "Frames: 1\n", -1, only_pixel_250(0x77)},
      {"byte delta from a line below the screen",
       [] { Bytes b; put16(b, 60000); put16(b, 3); for (int i = 0; i < 3; i++) { put8(b, 1); put8(b, 0); put8(b, -5); put8(b, 1); } return one_frame(W, H, {chunk(CHUNK_DELTA_FLI, b)}); },
       1, {1}, "Frames: 1\n", -1, untouched},
      {"word delta skipping past the bottom",
       [] { Bytes b; put16(b, 65535); for (int i = 0; i < 40000; i++) put16(b, 65536 - 16384); put16(b, 1); put8(b, 0); put8(b, 1); put8(b, 9); put8(b, 9); return one_frame(W, H, {chunk(CHUNK_DELTA_FLC, b)}); },
       1, {1}, "Frames: 1\n", -1, untouched},
      {"word delta packets off the chunk",
       [] { Bytes b; put16(b, 65535); put16(b, 500); put8(b, 250); put8(b, 127); put8(b, 0x66); return one_frame(W, H, {chunk(CHUNK_DELTA_FLC, b)}); },
       1, {1}, "Frames: 1\n", -1, only_pixel_250(0x66)},
      {"pixel copy shorter than the frame",
       [&] { Bytes raw(full.px.begin(), full.px.begin() + 30 * W); return one_frame(W, H, {chunk(CHUNK_FLI_COPY, raw)}); }, 1,
       {1}, "Frames: 1\n", -1, rows_of_full(30)},
      {"0 x 0 animation",
       [&] { return one_frame(0, 0, {chunk(CHUNK_BLACK, {}), chunk(CHUNK_BYTE_RUN, brun), chunk(CHUNK_FLI_COPY, full.px)}); }, 1,
       {1}, "Frames: 1\n", -1, untouched},
      {"65535 x 65535 animation",
       [&] { return one_frame(65535, 65535, {chunk(CHUNK_BYTE_RUN, brun), chunk(CHUNK_FLI_COPY, other.px)}); }, 1,
       {1}, "Frames: 1\n", -1,
       [&](const char* why) {
         // The byte run covers the screen; the copy's rows are 65535 pixels
         // apart, so only line 0 comes from it.
         EXPECT_EQ(std::memcmp(copia2, other.px.data(), W), 0) << why;
         EXPECT_EQ(std::memcmp(copia2 + W, &full.px[W], size_t(W * (H - 1))), 0) << why;
       }},
      {"65535 x 65535 black", [] { return one_frame(65535, 65535, {chunk(CHUNK_BLACK, {})}); }, 1, {1}, "Frames: 1\n", -1,
       [](const char* why) {
         for (int i = 0; i < W * H; i++) ASSERT_EQ(copia2[i], 0) << why;
       }},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    fill_background();
    std::string path = put("damaged.flc", c.make());
    int status = -1, frames = -1;
    std::vector<int> results;
    // The exit handler is replaced by one that throws, since a real exit would end the whole test
    // program. It is put back after the try block, so that happens on both ways out.
    void (*saved)(int) = zot_exit_handler;
    zot_exit_handler = throw_exit;
    testing::internal::CaptureStdout();
    try {
      frames = StartFLI(path.c_str());
      for (size_t i = 0; i < c.results.size(); i++) results.push_back(Nextframe());
    } catch (const ExitCalled& x) {
      status = x.status;
    }
    std::string out = testing::internal::GetCapturedStdout();
    zot_exit_handler = saved;
    // A case that left through the exception may still have its animation open, and this closes it
    // before the next case starts.
    EndFli();
    EXPECT_EQ(status, c.exit_status);
    // If StartFLI itself exits, `frames` is still -1, so count and results are compared only for
    // cases that ran through.
    if (status < 0) {
      EXPECT_EQ(frames, c.frames);
      EXPECT_EQ(results, c.results);
    }
    // The status is needed here as well as the count: the file with nothing after its header also
    // has 0 in `frames`, but it ends with status 1 after the "Loaded" line was printed.
    std::string want = c.frames == 0 && status < 0 ? "Wrong header" : "Loaded " + path + "\n" + c.out;
    EXPECT_EQ(out, want);
    c.check(c.name);
  }
}

// A byte run cut anywhere inside a row keeps every whole packet before the
// cut and nothing after it; the model is the plain reading of the format.
Bytes byte_run_model(const Bytes& body, Bytes px) {
  // `px` is a copy of the background before the frame. Pixels that the data does not reach keep
  // their old value, and the loop over lines also stops when the data ends exactly between two
  // lines.
  size_t at = 0;
  for (int y = 0; y < H && at < body.size(); y++) {
    int packets = body[at++], x = 0;
    for (int k = 0; k < packets; k++) {
      // A packet needs its count and at least one data byte. A count that is the last byte of the
      // chunk draws nothing.
      if (at + 2 > body.size()) return px;
      int n = int8_t(body[at++]);
      for (int i = 0; n > 0 && i < n; i++, x++)
        if (x < W) px[size_t(y * W + x)] = body[at];
      if (n > 0) at++;
      // Literal bytes are taken one at a time, so a packet split by the cut keeps the pixels whose
      // bytes are present: of 100 literals with 30 bytes left, 30 pixels are drawn.
      for (int i = 0; n < 0 && i < -n; i++, x++) {
        if (at >= body.size()) return px;
        if (x < W) px[size_t(y * W + x)] = body[at];
        at++;
      }
    }
  }
  return px;
}

TEST_F(Fli, ByteRunCutInsideARow) {
  using namespace fliw;
  // Long literal packets, so that cuts fall inside them too.
  Picture p(W, H);
  uint32_t r = 7;
  // Setting the lowest bit makes all noise odd, while the runs put in below are 0x42, which is
  // even. Noise beside a run can therefore never lengthen it.
  for (auto& v : p.px) v = uint8_t((r = r * 1103515245u + 12345u) >> 24) | 1;
  // Every 40 columns begin with nine equal pixels followed by 31 of noise, so the lines offer both
  // runs and long literal stretches.
  for (int x = 0; x < W; x += 40)
    for (int y = 0; y < H; y++) std::fill_n(&p.px[size_t(y * W + x)], 9, uint8_t(0x42));
  const Bytes body = byte_run_body(p);
  Bytes before(size_t(W * H));
  // This must be the same pattern as in fill_background, because the model starts from it while
  // the player starts from the real background.
  for (int i = 0; i < W * H; i++) before[size_t(i)] = uint8_t(0xA0 + i % 7);
  // The cuts step by 3 through a window of 700 bytes, 234 in all, beginning three fifths into the
  // data.
  for (size_t cut = 3 * body.size() / 5; cut < 3 * body.size() / 5 + 700; cut += 3) {
    SCOPED_TRACE(cut);
    fill_background();
    Bytes part(body.begin(), body.begin() + long(cut));
    std::string path = put("cut.flc", file(FLC_FILE, W, H, {frame({chunk(CHUNK_BYTE_RUN, part)})}));
    testing::internal::CaptureStdout();
    StartFLI(path.c_str());
    int n = Nextframe();
    testing::internal::GetCapturedStdout();
    // A cut byte run still counts as a shown frame, so the result is 1 for every cut.
    ASSERT_EQ(n, 1);
    ASSERT_EQ(background_part(W, H), byte_run_model(part, before));
  }
}

// ---- the real executable -------------------------------------------------------------------

// Palette indices and colours of an 8-bit BMP file.
bool read_bmp(const std::string& path, Bytes& px, Rgb768& pal) {
  SDL_Surface* s = SDL_LoadBMP(path.c_str());
  if (!s) return false;
  // Another depth or size gives false before anything is copied. Only an 8-bit file has the
  // palette that is read below.
  bool ok = s->format->BitsPerPixel == 8 && s->w == W && s->h == H;
  if (ok) {
    px.clear();
    for (int y = 0; y < H; y++) {
      // SDL may pad the rows, so the next one is found by the pitch and not by the width.
      const uint8_t* row = static_cast<const uint8_t*>(s->pixels) + y * s->pitch;
      px.insert(px.end(), row, row + W);
    }
    for (int i = 0; i < 256; i++) {
      pal[size_t(3 * i)] = s->format->palette->colors[i].r;
      pal[size_t(3 * i + 1)] = s->format->palette->colors[i].g;
      pal[size_t(3 * i + 2)] = s->format->palette->colors[i].b;
    }
  }
  // The surface is freed whether the format fits or not; only the failed load above returns
  // without one.
  SDL_FreeSurface(s);
  return ok;
}

// Waits for the start-up fade-in, then plays the animation a frame per game
// frame over a background restored whole every frame, and ends it.
constexpr int WAIT_FRAMES = 20;
std::string player_game(const std::string& name) {
  // PREINC raises n before the test, so FRAME runs for n = 1 to 19 and the loop leaves at 20. The
  // play loop calls frame_fli first and FRAME after it, so each animation frame gets one game
  // frame, and the 0 at the end leads to `done`.
  return "text anim \"" + name + "\"\n" + "global n = 0\n" +
         "process main()\n"
         "  PUSH restore_type\n  PUSH 1\n  ASSIGN\n  POP\n"
         "wait:\n  PUSH n\n  PREINC\n  PUSH " + std::to_string(WAIT_FRAMES) + "\n  LT\n  JFALSE go\n  FRAME\n  JUMP wait\n"
         "go:\n  PUSH anim\n  PUSH 0\n  PUSH 0\n  BUILTIN start_fli\n  POP\n"
         "play:\n  BUILTIN frame_fli\n  PUSH 0\n  GT\n  JFALSE done\n  FRAME\n  JUMP play\n"
         "done:\n  BUILTIN end_fli\n  POP\n  RETURN\nend process\n";
}

TEST(FliRun, FrameDumpsShowTheAnimationAsFfmpegDecodesIt) {
  std::string dir = temp_dir("run");
  write_file(dir + "/anim.flc", flc_every_chunk(W, H));
  write_program(player_game("anim.flc"), dir + "/game.prg");
  // The program runs inside `dir`, so the text "anim.flc" is enough to find the animation, and the
  // "Loaded" line shows that bare name.
  ProcessRun p = run_zot({ZOT32RUN_PATH, "game.prg"}, dir, {"ZOT_FRAME_DUMP=" + dir + "/frames"});
  EXPECT_EQ(p.status, 0);
  EXPECT_NE(p.out.find("Loaded anim.flc\nFrames: 10\n"), std::string::npos) << p.out;
  Shown theirs = ffmpeg_frames(dir + "/anim.flc", W, H, W, H);
  ASSERT_EQ(theirs.px.size(), 10u);
  for (size_t f = 0; f < theirs.px.size(); f++) {
    SCOPED_TRACE("animation frame " + std::to_string(f + 1));
    char name[64];
    // Nineteen game frames pass in the wait loop, so the animation's first frame is game frame 20
    // and its dump is frame00020.bmp. The tenth is in frame00029.bmp.
    std::snprintf(name, sizeof name, "/frames/frame%05d.bmp", WAIT_FRAMES + int(f));
    Bytes px;
    Rgb768 pal{};
    ASSERT_TRUE(read_bmp(dir + name, px, pal)) << name;
    EXPECT_EQ(px, theirs.px[f]);
    // An FLC has 8-bit colours, so they must be equal in full, without the mask that expect_same
    // uses for 6-bit ones. A fade still going on at this point would fail here.
    EXPECT_EQ(pal, theirs.pal[f]);
  }
}

TEST(FliRun, AFileThatEndsEarlyEndsTheRunWithStatusOne) {
  std::string dir = temp_dir("cut");
  // The header promises three frames and none follows, as in the in-process case with nothing
  // after the header. Here the real process has to end itself, so its true exit status is seen.
  Bytes b = fliw::file(fliw::FLC_FILE, W, H, {}, 3);
  write_file(dir + "/anim.flc", b);
  write_program(player_game("anim.flc"), dir + "/game.prg");
  ProcessRun p = run_zot({ZOT32RUN_PATH, "game.prg"}, dir);
  EXPECT_EQ(p.status, 1);
  // The message must be the last thing printed, which shows that the game did not go on after the
  // failed read.
  EXPECT_TRUE(ends_with(p.out, "Loaded anim.flc\nCan't read flx file")) << p.out;
}

}  // namespace
