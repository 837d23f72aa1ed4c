// startup_test.cpp - the real zot32run, headless: finding and refusing
// program files, the appended-game trailer, the block layout, the sound
// set-up record, and the settings of automated runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/memory_image.h"
#include "core/startup.h"
#include "tests/support/harness.h"
#include "tools/zasm/zasm.h"

namespace fs = std::filesystem;

namespace {

// Status 5 means the program's own code ran, since the refused starts in these tests end with 2.
const std::string EXIT_WITH_5 = "process main()\n  PUSH 5\n  BUILTIN exit\n";

// Reads the whole file in binary. A file that cannot be opened gives an empty string, not an
// error.
std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Appends the low byte first, so 5000 (0x1388) becomes 88 13 00 00. The cast to unsigned makes a
// negative value shift as its bit pattern.
void put_le32(std::string& s, int32_t v) {
  for (int i = 0; i < 4; i++) s.push_back(char(uint32_t(v) >> (8 * i)));
}

TEST(Startup, NoArgumentNeedsAProgram) {
  ProcessRun run = run_zot({ZOT32RUN_PATH});
  EXPECT_EQ(run.status, 2);
  std::string tail = "Error: Needs a ZOT32RUN executable to load.\n";
  // Without this check, output shorter than the tail would make the unsigned subtraction below
  // wrap round and substr throw.
  ASSERT_GE(run.out.size(), tail.size());
  EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail);
  // rfind from position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(run.out.rfind("searching for magic\n", 0), 0u);
}

TEST(Startup, MissingFile) {
  std::string dir = temp_dir("missing");
  ProcessRun run = run_zot({ZOT32RUN_PATH, dir + "/nothing.prg"});
  EXPECT_EQ(run.status, 2);
  std::string b = startup_banner();
  // The sizes are known only once a file is open, so the expected text stops just before "exesize"
  // and the error follows directly.
  std::string head = b.substr(0, b.find("exesize"));
  EXPECT_EQ(run.out, head + "Error: FILE NOT FOUND.");
}

TEST(Startup, RunsAProgramAndPrintsTheLayout) {
  std::string dir = temp_dir("run");
  write_program(EXIT_WITH_5, dir + "/game.prg");
  ProcessRun run = run_zot({ZOT32RUN_PATH, "game.prg"}, dir);
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.out, startup_banner());
}

// An empty `out` also marks an image that is accepted: the test passes that on to startup_banner.
struct KindCase {
  int32_t cell0;
  int status;
  std::string out;  // after the start-up lines
};
class ImageKinds : public testing::TestWithParam<KindCase> {};

// The flag is bit 128, and clearing it leaves the other bits alone: 128 gives 0 and 129 gives 1,
// which run. 2 has no such bit and stays 2, while -1 becomes -129, and both are refused with the
// cleared value in the message.
TEST_P(ImageKinds, FlagRemovedOthersRefused) {
  std::string dir = temp_dir("kind");
  write_program(".header 0 = " + std::to_string(GetParam().cell0) + "\n" + EXIT_WITH_5, dir + "/game.prg");
  ProcessRun run = run_zot({ZOT32RUN_PATH, "game.prg"}, dir);
  EXPECT_EQ(run.status, GetParam().status);
  // A kind-1 image (129 less the flag) runs without sound.
  EXPECT_EQ(run.out, startup_banner(GetParam().out.empty(), GetParam().cell0 != 129) + GetParam().out);
}
INSTANTIATE_TEST_SUITE_P(Table, ImageKinds,
                         testing::Values(KindCase{128, 5, ""}, KindCase{129, 5, ""},
                                         KindCase{2, 2, "Error: 2 256 Needs a ZOT32RUN executable to load."},
                                         KindCase{-1, 2, "Error: -129 256 Needs a ZOT32RUN executable to load."}));

// A `truncate_to` of 0 leaves the file whole, so the shortest file a case can ask for is one byte.
struct BadImageCase {
  const char* name;
  std::string header;  // .header lines, or "" with `truncate_to`
  size_t truncate_to;
  std::string fault;
};
class BadImages : public testing::TestWithParam<BadImageCase> {};

// The program is written with its header change first and cut afterwards. The exact match on the
// fault text shows which check refused it, as the status is 2 for all of them.
TEST_P(BadImages, RefusedWithAMessage) {
  const BadImageCase& c = GetParam();
  std::string dir = temp_dir("bad");
  write_program(c.header + EXIT_WITH_5, dir + "/game.prg");
  if (c.truncate_to) fs::resize_file(dir + "/game.prg", c.truncate_to);
  ProcessRun run = run_zot({ZOT32RUN_PATH, "game.prg"}, dir);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, startup_banner(false) + "Error: Corrupt program image (" + c.fault + ").\n");
}
// Each row spoils one thing in a program that otherwise runs. 8819 + 40 bytes keeps ten four-byte
// cells after the prefix.
INSTANTIATE_TEST_SUITE_P(
    Table, BadImages,
    testing::Values(BadImageCase{"empty", "", 1, "truncated"}, BadImageCase{"prefix_only", "", 8819, "truncated"},
                    BadImageCase{"half_header", "", 8819 + 40, "truncated"},
                    BadImageCase{"template_outside", ".header 2 = 300000\n", 0, "local template outside memory"},
                    BadImageCase{"negative_locals", ".header 5 = -40\n", 0, "negative local count"},
                    BadImageCase{"short_blocks", ".header 6 = 10\n", 0, "process blocks shorter than 35 cells"},
                    BadImageCase{"texts_outside", ".header 8 = 262000\n", 0, "text area outside memory"},
                    BadImageCase{"no_room", ".header 5 = 200000\n", 0, "no room for the first processes"}),
    [](const testing::TestParamInfo<BadImageCase>& info) { return std::string(info.param.name); });

// A run-time executable with a game appended runs that game, whatever the
// command line names.
TEST(Startup, AppendedGameIgnoresTheArgument) {
  std::string dir = temp_dir("appended");
  write_program(EXIT_WITH_5, dir + "/game.prg");
  std::string exe = bytes_of(ZOT32RUN_PATH), prg = bytes_of(dir + "/game.prg");
  // The trailer is ten bytes at the very end of the file: program size, data size (0 here), then
  // the two letters.
  std::string trailer;
  put_le32(trailer, int32_t(prg.size()));
  put_le32(trailer, 0);
  trailer += "QK";
  {
    // The inner scope closes the stream before the run. Bytes still buffered would be missing from
    // the file, and Linux refuses to execute a file that is open for writing.
    std::ofstream out(dir + "/packed", std::ios::binary);
    out << exe << prg << trailer;
  }
  // A file made by ofstream has no execute permission.
  fs::permissions(dir + "/packed", fs::perms::owner_all);
  ProcessRun run = run_zot({dir + "/packed", "no_such_file.prg"}, dir);
  EXPECT_EQ(run.status, 5);
  // The program begins right after the run-time's own bytes, so its start is the run-time's size,
  // while "exesize" in the output is the size of the program.
  std::string start = std::to_string(exe.size());
  EXPECT_EQ(run.out, "searching for magic\nFound exe\ndata and exe packed\nexesize: " + std::to_string(prg.size()) +
                         "\ndatsize: 0\n[Q][K]\nexesize: " + std::to_string(prg.size()) +
                         " datasize: 0 exestart: " + start + " datstart: 0 filepos:" + start + "\n SDL KEY INIT\n" +
                         sound_start_lines());
}

// The game loops for good, so status 0 can only come from the frame limit.
TEST(Startup, MaxFramesEndsNormally) {
  std::string dir = temp_dir("frames");
  write_program("process main()\nloop:\n  FRAME\n  JUMP loop\n", dir + "/game.prg");
  ProcessRun run = run_zot({ZOT32RUN_PATH, "game.prg"}, dir, {"ZOT_MAX_FRAMES=3"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, startup_banner());
}

// setup cell 0 read from "sound.cfg", or cell 5 = 15 without it; an image
// of kind 1 never reads the file.
TEST(Startup, SoundSetupRecord) {
  std::string dir = temp_dir("sound");
  const std::string exit_cell = "process main()\n  PUSH setup+CELL\n  LOAD\n  BUILTIN exit\n";
  // Rewrites game.prg in the same directory so that it exits with the value of the given setup
  // cell. The sound.cfg written later stays there, so the run without it has to come first.
  auto program = [&](const std::string& kind, int cell) {
    std::string s = exit_cell;
    s.replace(s.find("CELL"), 4, std::to_string(cell));
    write_program(kind + s, dir + "/game.prg");
  };
  program("", 5);
  EXPECT_EQ(run_zot({ZOT32RUN_PATH, "game.prg"}, dir).status, 15);
  {
    std::string cfg;
    // Cell i holds 40 + i, so a status names the cell it came from: 40 for cell 0, 45 for cell 5.
    for (int i = 0; i < 8; i++) put_le32(cfg, 40 + i);
    std::ofstream(dir + "/sound.cfg", std::ios::binary) << cfg;
  }
  program("", 0);
  EXPECT_EQ(run_zot({ZOT32RUN_PATH, "game.prg"}, dir).status, 40);
  program("", 5);
  EXPECT_EQ(run_zot({ZOT32RUN_PATH, "game.prg"}, dir).status, 45);
  // sound.cfg is still there with 45 in cell 5, so 15 shows that it was not read.
  program(".kind 1\n", 5);
  EXPECT_EQ(run_zot({ZOT32RUN_PATH, "game.prg"}, dir).status, 15);
}

// A "sound.cfg" cut inside a cell: its bytes land in that cell's low bytes,
// the others keep the image's value (cell 1 starts as 0x11223344).
TEST(Startup, SoundSetupCutInsideACell) {
  std::string dir = temp_dir("sound_cut");
  std::string cfg;
  put_le32(cfg, 40);
  cfg += '\x07';
  std::ofstream(dir + "/sound.cfg", std::ios::binary) << cfg;
  const std::string image = ".cell setup+1 = 0x11223344\n.cell setup+2 = 0x55\nprocess main()\n";
  struct Case {
    std::string exit_value;
    int status;
  };
  // An exit status carries only eight bits, so cell 1 is checked a byte at a time. The five-byte
  // file turns 0x11223344 into 0x11223307: unshifted it gives 0x07, shifted by 8 it gives 0x33, by
  // 24 0x11. Cell 2 lies past the file's end and keeps 0x55.
  for (const Case& c : {Case{"PUSH setup+1\n  LOAD\n", 0x07}, Case{"PUSH setup+1\n  LOAD\n  PUSH 8\n  SHR\n", 0x33},
                        Case{"PUSH setup+1\n  LOAD\n  PUSH 24\n  SHR\n", 0x11}, Case{"PUSH setup+2\n  LOAD\n", 0x55}}) {
    write_program(image + "  " + c.exit_value + "  BUILTIN exit\n", dir + "/game.prg");
    EXPECT_EQ(run_zot({ZOT32RUN_PATH, "game.prg"}, dir).status, c.status) << c.exit_value;
  }
}

// Blocks have an even length and the root block starts on an odd cell.
TEST(Startup, BlockLayoutRounding) {
  for (int privates : {0, 1, 2}) {
    std::string decl = "process main()\n";
    for (int i = 0; i < privates; i++) decl += "  private p" + std::to_string(i) + "\n";
    // The run happens inside the test's own process, so mem and the layout variables can be read
    // afterwards.
    run_in_process(decl + "  FRAME\n  RETURN\n", 1);
    int sum = mem[5] + mem[6];
    // An odd sum is rounded up and an even one kept: 37 gives 38, and 38 stays 38.
    EXPECT_EQ(iloc_len, sum + (sum & 1));
    int after_texts = mem[7] + mem[8];
    // Here an even value moves up: texts ending at 100 put the root block at 101, and an end at
    // 101 is used as it is.
    EXPECT_EQ(id_init, after_texts + ((after_texts & 1) ? 0 : 1));
    EXPECT_EQ(id_init & 1, 1);
    // The first process follows the root block directly. An odd start plus an even length is odd
    // again, so the blocks after it keep the same alignment.
    EXPECT_EQ(id_start, id_init + iloc_len);
    EXPECT_EQ(mem[iloc + loc::box_x1], -1);
    // The link is checked from both ends: the root names the first process as its child, and that
    // process names the root as its parent.
    EXPECT_EQ(mem[id_init + loc::child], id_start);
    EXPECT_EQ(mem[id_start + loc::parent], id_init);
  }
}

}  // namespace
