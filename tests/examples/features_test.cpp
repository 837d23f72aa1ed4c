// features_test.cpp - every small game of examples/features draws its
// reference frame.
//
// Each NAME.zasm there shows one feature and names the frame it is judged
// by in a line "; Reference: frame N"; NAME.bmp is that frame as the
// run-time dumps it. The games double as the guide's examples, so a change
// that alters what one of them draws shows here. With
// ZOT_UPDATE_FEATURE_FRAMES=1 the test writes the frames it gets as the new
// references instead (for a new example, or a change meant to alter them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace fs = std::filesystem;

namespace {

const fs::path FEATURES = fs::path(ZOT_SOURCE_DIR) / "examples" / "features";

struct Feature {
  std::string name;
  int frame = 0;  // 0: the source names no reference frame
};
void PrintTo(const Feature& f, std::ostream* os) { *os << f.name << " (frame " << f.frame << ")"; }

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<Feature> features() {
  static const std::regex reference(R"(; Reference: frame (\d+))");
  std::vector<Feature> out;
  for (const auto& e : fs::directory_iterator(FEATURES)) {
    if (e.path().extension() != ".zasm") continue;
    Feature f{e.path().stem().string()};
    std::smatch m;
    const std::string source = read_all(e.path());
    if (std::regex_search(source, m, reference)) f.frame = std::stoi(m[1].str());
    out.push_back(f);
  }
  std::sort(out.begin(), out.end(), [](const Feature& a, const Feature& b) { return a.name < b.name; });
  return out;
}

class Features : public testing::TestWithParam<Feature> {};

TEST_P(Features, DrawsItsReferenceFrame) {
  const Feature& f = GetParam();
  ASSERT_GT(f.frame, 0) << f.name << ".zasm names no reference frame";
  const std::string dir = temp_dir("feature_" + f.name);
  fs::copy_file(fs::path(ZOT_EXAMPLES_DIR) / "race.pal", fs::path(dir) / "features.pal");
  write_program(read_all(FEATURES / (f.name + ".zasm")), dir + "/game.prg");
  ProcessRun run = run_zot({ZOT32RUN_PATH, "game.prg"}, dir,
                           {"ZOT_MAX_FRAMES=" + std::to_string(f.frame), "ZOT_FRAME_DUMP=frames"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  char name[32];
  std::snprintf(name, sizeof name, "frame%05d.bmp", f.frame);
  const fs::path got = fs::path(dir) / "frames" / name, want = FEATURES / (f.name + ".bmp");
  ASSERT_TRUE(fs::exists(got)) << got;
  if (std::getenv("ZOT_UPDATE_FEATURE_FRAMES")) fs::copy_file(got, want, fs::copy_options::overwrite_existing);
  ASSERT_TRUE(fs::exists(want)) << want << " is missing (ZOT_UPDATE_FEATURE_FRAMES=1 writes it)";
  EXPECT_TRUE(read_all(got) == read_all(want)) << f.name << ": frame " << f.frame << " (" << got
                                               << ") is not " << want;
}

INSTANTIATE_TEST_SUITE_P(Examples, Features, testing::ValuesIn(features()),
                         [](const testing::TestParamInfo<Feature>& i) { return i.param.name; });

}  // namespace
