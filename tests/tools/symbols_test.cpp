// symbols_test.cpp - the symbol file: zasm --symbols and -g write every
// kind of name with its address, zdis names the code from it (beside the
// program by default), and a damaged file costs only its bad lines.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/symbols.h"
#include "tests/support/harness.h"

namespace {

// Assembles one small program, then follows its names through the symbol file that zasm writes,
// the listing that zdis makes from it and the parser both rest on here. The source has a global, a
// public local, a text, two processes, a private, a label and a local label. The expected
// addresses are counted from this text, so an added declaration or instruction moves them.
constexpr char game[] = R"(
global score = 0
local energy = 7
text hello "hola"
process main()
  SPAWN ball
  POP
loop:
  FRAME
  JUMP loop
end process
process ball()
  private speed = 3
.move:
  FRAME
  JUMP .move
end process
)";

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST(Symbols, ZasmWritesEveryKind) {
  std::string dir = temp_dir("symbols");
  std::ofstream(dir + "/g.zasm") << game;
  ToolRun r = run_tool(ZASM_PATH, {"--symbols", dir + "/names.txt", dir + "/g.zasm", dir + "/g.prg"});
  ASSERT_EQ(r.status, 0) << r.err;
  // main starts the code: PARAMS, SETTYPE, SPAWN, POP, then loop.
  std::vector<Symbol> s = parse_symbols(slurp(dir + "/names.txt"));
  std::map<std::string, std::pair<std::string, int>> by;
  // Keyed by name alone; a name that is absent reads as an empty kind and 0, which fails the
  // comparisons below.
  for (const Symbol& x : s) by[x.name] = {x.kind, x.value};
  EXPECT_EQ(by["score"], (std::pair<std::string, int>{"global", 256}));
  EXPECT_EQ(by["energy"], (std::pair<std::string, int>{"local", 35}));
  // Public locals start at 35 and energy takes that cell, so the first private is 36.
  EXPECT_EQ(by["ball.speed"], (std::pair<std::string, int>{"private", 36}));
  EXPECT_EQ(by["hello"], (std::pair<std::string, int>{"text", 0}));
  EXPECT_EQ(by["main"].first, "process");
  // PARAMS, SETTYPE and SPAWN take two cells each and POP one: 2 + 2 + 2 + 1 = 7.
  EXPECT_EQ(by["loop"], (std::pair<std::string, int>{"label", by["main"].second + 7}));
  EXPECT_EQ(by["ball"].first, "process");
  EXPECT_EQ(by["ball.move"].first, "label");

  // -g: the same file as GAME.sym beside the program.
  ASSERT_EQ(run_tool(ZASM_PATH, {"-g", dir + "/g.zasm", dir + "/game.prg"}).status, 0);
  EXPECT_EQ(slurp(dir + "/game.sym"), slurp(dir + "/names.txt"));
  EXPECT_EQ(run_tool(ZASM_PATH, {"--symbols"}).status, 2);
}

TEST(Symbols, ZdisNamesTheCode) {
  std::string dir = temp_dir("symbols_zdis");
  std::ofstream(dir + "/g.zasm") << game;
  ASSERT_EQ(run_tool(ZASM_PATH, {dir + "/g.zasm", dir + "/g.prg"}).status, 0);
  // This must run before the -g call below, which puts g.sym beside the program.
  ToolRun bare = run_tool(ZDIS_PATH, {dir + "/g.prg"});
  EXPECT_EQ(bare.out.find("ball.move:"), std::string::npos);
  ASSERT_EQ(run_tool(ZASM_PATH, {"-g", dir + "/g.zasm", dir + "/g.prg"}).status, 0);
  ToolRun named = run_tool(ZDIS_PATH, {dir + "/g.prg"});
  ASSERT_EQ(named.status, 0);
  EXPECT_NE(named.out.find("\nball.move:\n"), std::string::npos) << named.out;
  EXPECT_NE(named.out.find("\nmain:\n"), std::string::npos);
  EXPECT_NE(named.out.find("SPAWN ball"), std::string::npos);
  EXPECT_NE(named.out.find("JUMP loop"), std::string::npos);
  EXPECT_EQ(run_tool(ZDIS_PATH, {dir + "/g.prg", "--symbols", dir + "/none.sym"}).status, 1);
}

TEST(Symbols, BadLinesAreSkipped) {
  // Only the first and last lines survive: "garbage" lacks fields, "x" is no number and
  // 99999999999 exceeds 32 bits.
  std::vector<Symbol> s = parse_symbols("label 12 ok\ngarbage\nglobal x y\nlocal 99999999999 big\nprocess 7 p\n");
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].name, "ok");
  EXPECT_EQ(s[1].value, 7);
  // The dot in "dir.v2" belongs to a directory, so nothing is cut and .sym is appended.
  EXPECT_EQ(symbol_file_beside("dir.v2/game"), "dir.v2/game.sym");
  EXPECT_EQ(symbol_file_beside("a/game.prg"), "a/game.sym");
}

}  // namespace
