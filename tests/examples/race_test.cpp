// race_test.cpp - the bundled demo runs to the same end every time.
#include <gtest/gtest.h>

#include "tests/support/harness.h"

TEST(Examples, RaceEndsWithTheSameWinner) {
  ProcessRun run = run_zot({ZOT32RUN_PATH, ZOT_EXAMPLES_DIR "/race.prg"}, temp_dir("race"));
  EXPECT_EQ(run.status, 4);
  std::string b = startup_banner();
  EXPECT_EQ(run.out.substr(0, b.find("exesize")), b.substr(0, b.find("exesize")));
  EXPECT_NE(run.out.find("\n setting fps(60,0)\n"), std::string::npos) << run.out;
}
