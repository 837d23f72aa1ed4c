// pcx_test.cpp - screenshots: the run-length codes byte for byte, the
// header, whole files read back by Python's PIL as the independent decoder,
// the numbering of SNAP%04d.PCX with earlier screenshots present or absent,
// links at the names, a stream that cannot be opened, and CTRL+ALT+P pressed in a game run by
// the real executable: one file per press, equal to the frame dump.
//
// Depends on: graphics/pcx.h, the game's palette (palette.h), the screen
// size (screen.h), the subprocess harness and the FPG writer, and
// /usr/bin/python3 with PIL.
#include "graphics/pcx.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/palette.h"
#include "graphics/screen.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

namespace fs = std::filesystem;

namespace {

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void write_file(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

Bytes encode(const Bytes& px, int w, int h) {
  Bytes out(2 * px.size() + 1, 0xEE);
  out.resize(pcx_encode(px.data(), w, h, out.data()));
  return out;
}

// ---- codes -----------------------------------------------------------------------

TEST(PcxEncode, RunsAndSinglePixels) {
  struct Case {
    const char* name;
    Bytes px;
    int w, h;
    Bytes want;
  };
  const Case cases[] = {
      {"run then a single low pixel", {5, 5, 5, 7}, 4, 1, {0xC3, 0x05, 0x07}},
      {"single high pixel", {200}, 1, 1, {0xC1, 0xC8}},
      {"64 equal high pixels", Bytes(64, 100), 64, 1, {0xFF, 100, 0xC1, 100}},
      {"64 equal low pixels", Bytes(64, 10), 64, 1, {0xFF, 10, 10}},
      {"130 equal pixels", Bytes(130, 7), 130, 1, {0xFF, 7, 0xFF, 7, 0xC4, 7}},
      {"63 and 64 stand alone or not", {63, 64, 0}, 3, 1, {63, 0xC1, 64, 0}},
      {"a pixel that looks like a run byte", {0xC0, 0xFF}, 2, 1, {0xC1, 0xC0, 0xC1, 0xFF}},
      {"runs end at the row's end", {9, 9, 9, 9}, 2, 2, {0xC2, 9, 0xC2, 9}},
      {"two-pixel run", {70, 70, 1}, 3, 1, {0xC2, 70, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(encode(c.px, c.w, c.h), c.want) << c.name;
}

TEST(PcxEncode, HeaderFields) {
  uint8_t h[PCX_HEADER];
  pcx_header(321, 7, h);
  Bytes want(PCX_HEADER, 0);
  const std::pair<int, int> bytes[] = {{0, 10},   {1, 5},   {2, 1},    {3, 8},   {8, 0x40}, {9, 1},
                                       {10, 6},   {12, 0x41}, {13, 1}, {14, 7},  {65, 1},   {66, 0x41},
                                       {67, 1},   {70, 0x41}, {71, 1}, {72, 7}};
  for (auto [at, v] : bytes) want[size_t(at)] = uint8_t(v);
  EXPECT_EQ(Bytes(h, h + PCX_HEADER), want);
}

// ---- whole files -----------------------------------------------------------------------

class PcxFile : public testing::Test {
 protected:
  void SetUp() override {
    dir = temp_dir("pcx");
    for (int i = 0; i < 768; i++) paleta[i] = uint8_t((i * 37 + i / 3) % 64);
  }
  std::string dir;
};

struct Decoded {
  std::string info;  // format, mode, width, height
  Bytes rgb;
};

Decoded pil_decode(const std::string& path) {
  std::string rgb = path + ".rgb", info = path + ".txt";
  std::string cmd = "/usr/bin/python3 -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                    "print(im.format, im.mode, im.size[0], im.size[1]); "
                    "open(sys.argv[2], \"wb\").write(im.convert(\"RGB\").tobytes())' '" +
                    path + "' '" + rgb + "' > '" + info + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  Bytes text = read_file(info);
  return {std::string(text.begin(), text.end()), read_file(rgb)};
}

Bytes expected_rgb(const Bytes& px) {
  Bytes rgb;
  for (uint8_t p : px)
    for (int c = 0; c < 3; c++) rgb.push_back(uint8_t(paleta[3 * p + c] * 4));
  return rgb;
}

TEST_F(PcxFile, PilReadsBackEveryPixelAndTheColours) {
  struct Size {
    int w, h;
  };
  uint32_t r = 99;
  for (Size s : {Size{1, 1}, Size{5, 3}, Size{64, 2}, Size{321, 7}, Size{320, 200}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    Bytes px(size_t(s.w * s.h));
    for (size_t i = 0; i < px.size(); i++) {
      r = r * 1103515245u + 12345u;
      // Runs of every length, and every value.
      px[i] = (r >> 28) < 9 && i ? px[i - 1] : uint8_t(r >> 20);
    }
    std::string path = dir + "/pic.pcx";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(graba_PCX(px.data(), s.w, s.h, f), 0);
    std::fclose(f);

    Bytes file = read_file(path);
    Bytes codes = encode(px, s.w, s.h);
    ASSERT_EQ(file.size(), PCX_HEADER + codes.size() + 769);
    EXPECT_EQ(Bytes(file.begin() + PCX_HEADER, file.begin() + long(PCX_HEADER + codes.size())), codes);
    EXPECT_EQ(file[file.size() - 769], PCX_PALETTE_MARK);
    for (int i = 0; i < 768; i++) ASSERT_EQ(file[file.size() - 768 + size_t(i)], paleta[i] * 4);

    Decoded d = pil_decode(path);
    EXPECT_EQ(d.info, "PCX P " + std::to_string(s.w) + " " + std::to_string(s.h) + "\n");
    EXPECT_EQ(d.rgb, expected_rgb(px));
  }
}

TEST_F(PcxFile, APictureWithoutPixelsIsNotWritten) {
  std::string path = dir + "/none.pcx";
  FILE* f = std::fopen(path.c_str(), "wb");
  uint8_t px = 1;
  EXPECT_EQ(graba_PCX(&px, 0, 5, f), 1);
  EXPECT_EQ(graba_PCX(&px, 5, 0, f), 1);
  std::fclose(f);
  EXPECT_EQ(fs::file_size(path), 0u);
}

// ---- numbering ------------------------------------------------------------------------

// Runs `fn` with the working directory at `d`, then goes back.
template <class Fn>
void in_dir(const std::string& d, Fn fn) {
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(d.c_str()), 0);
  fn();
  ASSERT_EQ(chdir(old), 0);
}

class Snapshot : public PcxFile {
 protected:
  void SetUp() override {
    // The start-up clears the palette: the test's colours come after it.
    ASSERT_TRUE(load_in_process("process main()\n  RETURN\nend process\n"));
    PcxFile::SetUp();
    for (int i = 0; i < vga_an * vga_al; i++) copia[i] = uint8_t(i * 7 / 3);
    frame = Bytes(copia, copia + vga_an * vga_al);
  }
  Bytes frame;
};

TEST_F(Snapshot, TakesTheFirstFreeNumber) {
  struct Case {
    std::vector<std::string> present;
    std::string written;
  };
  const Case cases[] = {
      {{}, "SNAP0000.PCX"},
      {{"SNAP0000.PCX", "SNAP0001.PCX"}, "SNAP0002.PCX"},
      {{"SNAP0001.PCX"}, "SNAP0000.PCX"},
      {{"SNAP0000.PCX", "SNAP0002.PCX"}, "SNAP0001.PCX"},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string d = dir + "/case" + std::to_string(n++);
    fs::create_directories(d);
    for (const std::string& name : c.present) write_file(d + "/" + name, {'o', 'l', 'd'});
    in_dir(d, [&] { snapshot(copia); });
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(d)) {
      (void)entry;
      files++;
    }
    EXPECT_EQ(files, c.present.size() + 1) << c.written;
    for (const std::string& name : c.present) EXPECT_EQ(read_file(d + "/" + name), Bytes({'o', 'l', 'd'})) << name;
    Decoded got = pil_decode(d + "/" + c.written);
    EXPECT_EQ(got.info, "PCX P 320 200\n") << c.written;
    EXPECT_EQ(got.rgb, expected_rgb(frame)) << c.written;
  }
}

// A link at a screenshot's name takes the name, whether it leads to a file,
// to nothing or to a directory: the screenshot goes to the next number and
// nothing outside the working directory changes.
TEST_F(Snapshot, ALinkTakesTheName) {
  struct Case {
    const char* name;
    const char* target;  // relative to the working directory
  };
  const Case cases[] = {
      {"dangling", "../outside/new.PCX"},
      {"dangling_in_missing_dir", "missing/dir/SNAP.PCX"},
      {"to_a_file", "../outside/victim"},
      {"to_a_directory", "../outside"},
      {"to_itself", "SNAP0000.PCX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string root = dir + "/" + c.name, work = root + "/work", outside = root + "/outside";
    fs::create_directories(work);
    fs::create_directories(outside);
    write_file(outside + "/victim", {'o', 'l', 'd'});
    ASSERT_EQ(symlink(c.target, (work + "/SNAP0000.PCX").c_str()), 0);
    in_dir(work, [&] { snapshot(copia); });
    EXPECT_EQ(fs::read_symlink(work + "/SNAP0000.PCX"), c.target);
    EXPECT_EQ(pil_decode(work + "/SNAP0001.PCX").rgb, expected_rgb(frame));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(outside)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"victim"});
    EXPECT_EQ(read_file(outside + "/victim"), Bytes({'o', 'l', 'd'}));
    EXPECT_FALSE(fs::exists(work + "/missing"));
  }
}

TEST_F(Snapshot, AStreamThatFailsToOpenIsNotWritten) {
  // A working directory that has been removed.
  std::string gone = dir + "/gone";
  fs::create_directories(gone);
  in_dir(gone, [&] {
    ASSERT_EQ(rmdir(gone.c_str()), 0);
    snapshot(copia);
  });
}

// ---- CTRL+ALT+P in a game ------------------------------------------------------------------

constexpr int W = 320, H = 200;

// A game with a palette and a picture of its own: the FPG's palette fades in,
// its graphic fills the background, and every frame draws one more pixel
// into it, so each frame differs from the one before.
std::string snap_game() {
  return "global n = 0, f = 0\n"
         "text fpg \"pics.fpg\"\n"
         "process main()\n"
         "  PUSH restore_type\n  PUSH 1\n  ASSIGN\n  POP\n"
         "  PUSH f\n  PUSH fpg\n  BUILTIN load_fpg\n  ASSIGN\n  POP\n"
         "  PUSH f\n  LOAD\n  PUSH 1\n  BUILTIN put_screen\n  POP\n"
         "loop:\n"
         "  PUSH n\n  LOAD\n  PUSH 3\n  PUSH n\n  LOAD\n  BUILTIN put_pixel\n  POP\n"
         "  PUSH n\n  POSTINC\n  POP\n  FRAME\n  JUMP loop\n"
         "end process\n";
}

Bytes snap_fpg() {
  Bytes px(size_t(W * H));
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) px[size_t(y * W + x)] = uint8_t((x / 4 + y / 5 * 3) % 200 + 40);
  Bytes fpg = fpg_bytes({{1, W, H, {}, px}});
  for (int i = 0; i < 768; i++) fpg[8 + size_t(i)] = uint8_t((i * 11 + i / 3 * 5) % 64);
  return fpg;
}

TEST(SnapshotRun, OneFilePerPressEqualToTheFrameDump) {
  std::string dir = temp_dir("run");
  write_file(dir + "/pics.fpg", snap_fpg());
  write_program(snap_game(), dir + "/game.prg");
  // CTRL and ALT held from frame 18; P pressed at frame 20 and held until
  // frame 24, pressed again at frame 30.
  std::ofstream(dir + "/input.txt") << "18 keydown 306 0x40\n"
                                       "18 keydown 308 0x140\n"
                                       "20 keydown 112 0x140 112\n"
                                       "24 keyup 112 0x140\n"
                                       "30 keydown 112 0x140 112\n"
                                       "31 keyup 112 0x140\n"
                                       "33 keyup 308 0x40\n"
                                       "33 keyup 306\n";
  ProcessRun p = run_zot({ZOT32RUN_PATH, "game.prg"}, dir,
                         {"ZOT_INPUT=" + dir + "/input.txt", "ZOT_FRAME_DUMP=" + dir + "/frames", "ZOT_MAX_FRAMES=40"});
  EXPECT_EQ(p.status, 0) << p.out;
  std::vector<std::string> snaps;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().rfind("SNAP", 0) == 0) snaps.push_back(entry.path().filename().string());
  std::sort(snaps.begin(), snaps.end());
  EXPECT_EQ(snaps, (std::vector<std::string>{"SNAP0000.PCX", "SNAP0001.PCX"}));
  // The dump of frame 20 waited for P's release, so the game's frame 21
  // follows it; the second press is frame 30's dump.
  const std::pair<const char*, const char*> shots[] = {{"SNAP0000.PCX", "frame00020.bmp"},
                                                       {"SNAP0001.PCX", "frame00030.bmp"}};
  for (auto [snap, dump] : shots) {
    SCOPED_TRACE(snap);
    Decoded s = pil_decode(dir + "/" + snap), d = pil_decode(dir + "/frames/" + dump);
    EXPECT_EQ(s.info, "PCX P 320 200\n");
    ASSERT_EQ(s.rgb.size(), size_t(W * H * 3));
    EXPECT_EQ(s.rgb, d.rgb);
  }
  EXPECT_NE(pil_decode(dir + "/SNAP0000.PCX").rgb, pil_decode(dir + "/frames/frame00019.bmp").rgb);
}

}  // namespace
