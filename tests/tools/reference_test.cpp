// reference_test.cpp - the game makers' reference cannot drift from the
// run-time: every built-in's heading (number, name, arguments) matches the
// dispatcher's table, and the key table matches the keyboard's.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "core/builtin_names.h"
#include "core/builtins.h"
#include "input/keyboard.h"

namespace {

std::string doc(const char* name) {
  std::ifstream in(std::string(ZOT_SOURCE_DIR) + "/docs/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int count_args(const std::string& list) {
  if (list.empty()) return 0;
  int n = 1;
  for (char c : list) n += c == ',';
  return n;
}

TEST(Reference, EveryBuiltinOnceWithItsArguments) {
  std::string text = doc("builtins.md");
  ASSERT_FALSE(text.empty());
  std::map<int, int> seen;
  const std::regex heading("\n### ([0-9]+) `([a-z_0-9]+)\\(([^)]*)\\)`\n");
  for (std::sregex_iterator it(text.begin(), text.end(), heading), end; it != end; ++it) {
    int n = std::stoi((*it)[1]);
    ASSERT_TRUE(n >= 0 && n < BUILTIN_COUNT) << (*it)[0];
    EXPECT_EQ((*it)[2], std::string(fname_table[size_t(n)])) << "built-in " << n;
    EXPECT_EQ(count_args((*it)[3]), builtin_arg_count(n)) << fname_table[size_t(n)];
    seen[n]++;
  }
  for (int n = 0; n < BUILTIN_COUNT; n++) EXPECT_EQ(seen[n], 1) << "built-in " << n << " " << fname_table[size_t(n)];
}

// Rows "| code | key | `SDLK_name` | symbol |": the run-time gives the key
// code for the symbol, and every symbol with a code has its row.
TEST(Reference, KeyTableMatchesTheKeyboard) {
  std::string text = doc("keys.md");
  ASSERT_FALSE(text.empty());
  const std::regex row("\n\\| ([0-9]+) \\| [^\n]*\\| `SDLK_[A-Za-z0-9_]+` \\| ([0-9]+) \\|");
  int rows = 0;
  std::map<int, bool> listed;
  for (std::sregex_iterator it(text.begin(), text.end(), row), end; it != end; ++it) {
    int code = std::stoi((*it)[1]), symbol = std::stoi((*it)[2]);
    EXPECT_EQ(key_code(symbol), code) << (*it)[0];
    listed[symbol] = true;
    rows++;
  }
  EXPECT_GT(rows, 80);
  for (int symbol = 0; symbol < SDL2KEY_SIZE; symbol++)
    if (key_code(symbol)) {
      EXPECT_TRUE(listed[symbol]) << "symbol " << symbol << " has key code " << key_code(symbol);
    }
}

}  // namespace
