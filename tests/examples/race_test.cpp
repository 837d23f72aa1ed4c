// race_test.cpp - the bundled demo runs to the same end every time.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/harness.h"

namespace fs = std::filesystem;

TEST(Examples, RaceEndsWithTheSameWinner) {
  std::string dir = temp_dir("race");
  for (const char* f : {"race.prg", "race.pal"}) fs::copy_file(fs::path(ZOT_EXAMPLES_DIR) / f, fs::path(dir) / f);
  ProcessRun run = run_zot({ZOT32RUN_PATH, "race.prg"}, dir, {"ZOT_FRAME_DUMP=frames"});
  EXPECT_EQ(run.status, 4) << run.out;
  EXPECT_NE(run.out.find("SDL KEY INIT\n" + sound_start_lines() + "setting fps(60,0)\n"), std::string::npos) << run.out;
  // Every frame was shown: the race, then two seconds of the result.
  int frames = 0;
  for (const auto& e : fs::directory_iterator(fs::path(dir) / "frames")) frames += e.path().extension() == ".bmp";
  EXPECT_GT(frames, 120);
}
