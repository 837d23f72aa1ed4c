// docs_examples_test.cpp - the example programs of the READMEs and the
// guides work as printed: every fenced block that starts with a
// "; NAME.zasm" line is assembled without a warning and run headless, and
// its frames show something other than black.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

namespace fs = std::filesystem;

namespace {

struct DocExample {
  std::string doc, name, source;
};

std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<DocExample> doc_examples() {
  std::vector<fs::path> docs = {fs::path(ZOT_SOURCE_DIR) / "README.md",
                                fs::path(ZOT_SOURCE_DIR) / "tools/zasm/README.md"};
  for (const auto& e : fs::directory_iterator(fs::path(ZOT_SOURCE_DIR) / "docs"))
    if (e.path().extension() == ".md") docs.push_back(e.path());
  std::vector<DocExample> out;
  const std::regex block("```[a-z]*\n(; ([A-Za-z0-9_]+)\\.zasm[^\n]*\n[^`]*)```");
  for (const fs::path& doc : docs) {
    std::string text = text_of(doc);
    for (std::sregex_iterator it(text.begin(), text.end(), block), end; it != end; ++it)
      out.push_back({doc.filename().string(), (*it)[2], (*it)[1]});
  }
  return out;
}

// Whether any pixel of a frame dump is shown in a colour other than black:
// the BMP's own palette says how each index looks.
bool shows_something(const std::string& bmp_path) {
  std::string b = text_of(bmp_path);
  if (b.size() < 54) return false;
  auto le32 = [&](size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
  };
  size_t palette = 14 + le32(14);
  IndexedPicture pic = read_bmp8(bmp_path);
  if (palette + 1024 > b.size()) return false;
  for (uint8_t i : pic.px)
    if (b[palette + 4 * i] || b[palette + 4 * i + 1] || b[palette + 4 * i + 2]) return true;
  return false;
}

class DocExamples : public testing::TestWithParam<DocExample> {};

TEST(DocExamplesFound, InEveryGuide) {
  std::vector<std::string> names;
  for (const DocExample& e : doc_examples()) names.push_back(e.name);
  for (const char* name : {"hello", "first"}) EXPECT_NE(std::find(names.begin(), names.end(), name), names.end());
}

TEST_P(DocExamples, AssembleAndShowSomething) {
  const DocExample& e = GetParam();
  std::string dir = temp_dir("doc_" + e.name);
  // The files the examples load: a palette of our own, and the guide's
  // pictures turned into an FPG as the guide does it.
  std::string pal = "python3 " ZOT_SOURCE_DIR "/examples/make_palette.py " + dir + "/hello.pal";
  ASSERT_EQ(std::system(pal.c_str()), 0);
  std::string pictures = "python3 " ZOT_SOURCE_DIR "/docs/guide/make_pictures.py " + dir;
  ASSERT_EQ(std::system(pictures.c_str()), 0);
  ToolRun fpg = run_tool(ZGFX_PATH, {"fpg", dir + "/ship.fpg", "1=" + dir + "/ship.png@8,8", "2=" + dir + "/sky.png"});
  ASSERT_EQ(fpg.status, 0) << fpg.err;
  std::ofstream(dir + "/" + e.name + ".zasm", std::ios::binary) << e.source;
  ToolRun as = run_tool(ZASM_PATH, {dir + "/" + e.name + ".zasm", dir + "/" + e.name + ".prg"});
  ASSERT_EQ(as.status, 0) << e.doc << ": " << as.err;
  EXPECT_EQ(as.err, "") << e.doc;

  ProcessRun run = run_zot({ZOT32RUN_PATH, e.name + ".prg"}, dir,
                           {"ZOT_SPLASH=0", "ZOT_UNPACED=1", "ZOT_MAX_FRAMES=40", "ZOT_FRAME_DUMP=frames"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(shows_something(frame_dump_path(dir, 30))) << e.doc << ": " << e.name << " frame 30 is all black";
}

INSTANTIATE_TEST_SUITE_P(Docs, DocExamples, testing::ValuesIn(doc_examples()),
                         [](const testing::TestParamInfo<DocExample>& info) { return info.param.name; });

}  // namespace
