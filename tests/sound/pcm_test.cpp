// pcm_test.cpp - bare PCM data wrapped into WAV images: the image's bytes,
// the WAV test, the statuses and messages of pcm2wav, SaveWAV's failures,
// and sox reading an image back.
//
// Depends on: sound/pcm.h, tests/support/harness.h (temp_dir).
#include "sound/pcm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using Stream = std::unique_ptr<FILE, FileCloser>;

// The header for n data bytes, written out byte by byte.
std::string header(uint32_t n) {
  auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  return "RIFF" + le32(n + 36) + "WAVE" + "fmt " + le32(16) + std::string("\x01\x00\x01\x00", 4) + le32(11025) +
         le32(11025) + std::string("\x01\x00\x08\x00", 4) + "data" + le32(n);
}

struct Converted {
  PcmStatus status;
  std::string image;  // what was written to the output stream
  std::string out;    // standard output
};

// pcm2wav on `input` (claiming `size` bytes) into a memory stream of `room`
// bytes; unbuffered, so a write that does not fit fails where it happens.
Converted convert(const std::string& input, size_t size, size_t room = 4096) {
  std::string in_bytes = input;
  std::vector<char> out_buf(room + 1, '\x7f');
  Stream in(fmemopen(in_bytes.data(), in_bytes.size(), "rb"));
  Stream out(fmemopen(out_buf.data(), room, "wb"));
  EXPECT_TRUE(in && out);
  setvbuf(out.get(), nullptr, _IONBF, 0);
  testing::internal::CaptureStdout();
  PcmStatus status = pcm2wav(in.get(), size, out.get(), room);
  long written = std::ftell(out.get());
  out.reset();
  std::string printed = testing::internal::GetCapturedStdout();
  return {status, std::string(out_buf.data(), size_t(written < 0 ? 0 : written)), printed};
}

std::string run(const std::string& command) {
  std::string text;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    pclose(p);
  }
  return text;
}

bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) == 0; }

TEST(Pcm, ThreeBytesBecomeA47ByteImage) {
  Converted c = convert("abc", 3);
  EXPECT_EQ(c.status, PCM_CONVERTED);
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(c.image, header(3) + "abc");
  ASSERT_EQ(c.image.size(), 47u);
  EXPECT_EQ(uint8_t(c.image[4]), 39);
  EXPECT_EQ(uint8_t(c.image[40]), 3);
}

TEST(Pcm, EmptyInputBecomesA44ByteImage) {
  Converted c = convert("", 0);
  EXPECT_EQ(c.status, PCM_CONVERTED);
  EXPECT_EQ(c.image, header(0));
}

// Only bytes 0..3 and 8..11 decide; whatever follows does not matter.
TEST(Pcm, RiffWaveIsLeftAlone) {
  for (const std::string& wav : {std::string("RIFF\xff\xff\xff\xffWAVE"), std::string("RIFFxxxxWAVEjunk and more")}) {
    Converted c = convert(wav, wav.size());
    EXPECT_EQ(c.status, PCM_IS_WAV) << wav;
    EXPECT_EQ(c.image, "") << "a WAV file was written over";
  }
  for (const std::string& raw : {std::string("RIFFxxxxWAV"), std::string("RIFFxxxxWAVX"), std::string("riffxxxxWAVE")}) {
    Converted c = convert(raw, raw.size());
    EXPECT_EQ(c.status, PCM_CONVERTED) << raw;
    EXPECT_EQ(c.image, header(uint32_t(raw.size())) + raw);
  }
}

TEST(Pcm, IsWavLooksFromTheStartAndRewinds) {
  EXPECT_EQ(_IsWAV(nullptr), 0);
  std::string bytes("RIFF\x10\x00\x00\x00WAVEfmt ", 16);
  Stream f(fmemopen(bytes.data(), bytes.size(), "rb"));
  std::fseek(f.get(), 9, SEEK_SET);
  EXPECT_EQ(_IsWAV(f.get()), 1);
  EXPECT_EQ(std::ftell(f.get()), 0);
  std::string short_one("RIFF\x10\x00\x00\x00WAV", 11);
  Stream g(fmemopen(short_one.data(), short_one.size(), "rb"));
  EXPECT_EQ(_IsWAV(g.get()), 0);
  EXPECT_EQ(std::ftell(g.get()), 0);
}

TEST(Pcm, ShortReadReportsBothCounts) {
  Converted c = convert("abc", 10);
  EXPECT_EQ(c.status, PCM_SHORT_READ);
  EXPECT_EQ(c.out, "\n\nError: 3 10 No se pudo leer el archivo.\n");
  EXPECT_EQ(c.image, "");
}

// Every room smaller than the 47-byte image fails somewhere: in the
// header's numbers, the format block, or the data.
TEST(Pcm, WriteFailuresAnywhereGiveStatus2) {
  for (size_t room : {size_t(0), size_t(3), size_t(6), size_t(12), size_t(20), size_t(35), size_t(38),
                      size_t(43), size_t(44), size_t(46)}) {
    Converted c = convert("abc", 3, room);
    EXPECT_EQ(c.status, PCM_WRITE_FAILED) << "room " << room;
    EXPECT_EQ(c.out, "...Error\n") << "room " << room;
  }
  EXPECT_EQ(convert("abc", 3, 47).status, PCM_CONVERTED);
}

TEST(Pcm, SaveWavResult) {
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  for (size_t room : {size_t(44), size_t(48), size_t(49), size_t(60)}) {
    std::vector<char> buf(room);
    Stream out(fmemopen(buf.data(), room, "wb"));
    setvbuf(out.get(), nullptr, _IONBF, 0);
    EXPECT_EQ(SaveWAV(data, 5, out.get()), room >= 49 ? 1 : 0) << "room " << room;
  }
}

// sox, an independent reader, takes the image for what it says: 8-bit
// unsigned mono at 11025 Hz, holding exactly the bytes given.
TEST(Pcm, SoxReadsTheImage) {
  if (!have("sox")) GTEST_SKIP() << "sox is not installed";
  std::string raw;
  for (int i = 0; i < 300; i++) raw.push_back(char(i * 7));
  Converted c = convert(raw, raw.size());
  ASSERT_EQ(c.status, PCM_CONVERTED);
  std::string dir = temp_dir("sox");
  std::ofstream(dir + "/image.wav", std::ios::binary) << c.image;
  EXPECT_EQ(run("sox --i -r " + dir + "/image.wav"), "11025\n");
  EXPECT_EQ(run("sox --i -c " + dir + "/image.wav"), "1\n");
  EXPECT_EQ(run("sox --i -b " + dir + "/image.wav"), "8\n");
  EXPECT_EQ(run("sox --i -e " + dir + "/image.wav"), "Unsigned Integer PCM\n");
  EXPECT_EQ(run("sox " + dir + "/image.wav -t raw -e unsigned -b 8 -"), raw);
}

}  // namespace
