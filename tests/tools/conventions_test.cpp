// conventions_test.cpp - what the four tools share: --help on standard
// output with status 0, --version, status 2 for wrong usage and 1 for work
// that failed; zasm's report of every error of a source.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

// Runs each tool as an outside process through run_tool and compares its exit status, standard
// output and standard error. The first test walks one table and holds every tool in it to the same
// calls: help, version, wrong usage and work that fails. The second gives zasm sources and paths
// of its own and compares whole messages, so a change of wording there breaks the test.
struct Tool {
  const char* name;
  const char* path;
  std::vector<std::string> failing;  // arguments of work that fails: a missing input
};

const Tool tools[] = {
    {"zasm", ZASM_PATH, {"/nonexistent/in.zasm", "/nonexistent/out.prg"}},
    {"zdis", ZDIS_PATH, {"/nonexistent/in.prg"}},
    {"zgfx", ZGFX_PATH, {"list", "/nonexistent/in.fpg"}},
    {"zpack", ZPACK_PATH, {"/nonexistent/out", "/nonexistent/in.prg"}},
};

TEST(ToolConventions, HelpVersionAndStatuses) {
  for (const Tool& t : tools) {
    SCOPED_TRACE(t.name);
    for (const char* flag : {"-h", "--help"}) {
      ToolRun help = run_tool(t.path, {flag});
      EXPECT_EQ(help.status, 0);
      // rfind with position 0 can match only at the start, so this is a prefix test that does not
      // search the rest of the text.
      EXPECT_EQ(help.out.rfind(std::string("usage: ") + t.name + " ", 0), 0u) << help.out;
      EXPECT_EQ(help.err, "");
    }
    ToolRun version = run_tool(t.path, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string(t.name) + " (zot32run) " + ZOT_VERSION + "\n");

    ToolRun none = run_tool(t.path, {});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err, "");
    EXPECT_EQ(none.out, "");
    ToolRun unknown = run_tool(t.path, {"--no-such-option", "a", "b"});
    EXPECT_EQ(unknown.status, 2) << unknown.err;

    // The arguments are well formed and only the input is missing, which is what separates status
    // 1 from status 2.
    ToolRun failed = run_tool(t.path, t.failing);
    EXPECT_EQ(failed.status, 1) << failed.err;
    EXPECT_EQ(failed.err.rfind(std::string(t.name) + ": ", 0), 0u) << failed.err;
  }
}

TEST(ToolConventions, ZasmReportsEveryErrorAndWhyAFileDidNotOpen) {
  std::string dir = temp_dir("zasm");
  std::ofstream(dir + "/bad.zasm") << "process main()\n  PUHS 1\n  PUSH nowhere\n  NOPE\n";
  ToolRun bad = run_tool(ZASM_PATH, {dir + "/bad.zasm", dir + "/bad.prg"});
  EXPECT_EQ(bad.status, 1);
  std::string at = "zasm: " + dir + "/bad.zasm: ";
  EXPECT_EQ(bad.err, at + "line 2: unknown opcode 'PUHS'\n" + at + "line 3: unknown name 'nowhere'\n" + at +
                         "line 4: unknown opcode 'NOPE'\n");

  ToolRun missing = run_tool(ZASM_PATH, {dir + "/none.zasm", dir + "/out.prg"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "zasm: cannot open '" + dir + "/none.zasm': No such file or directory\n");
  std::ofstream(dir + "/good.zasm") << "process main()\n  RETURN\n";
  // The source assembles, but the directory "no" was never made, so the failure comes from writing
  // the output.
  ToolRun unwritable = run_tool(ZASM_PATH, {dir + "/good.zasm", dir + "/no/out.prg"});
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_EQ(unwritable.err, "zasm: cannot write '" + dir + "/no/out.prg': No such file or directory\n");
}

}  // namespace
