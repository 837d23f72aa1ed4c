// memory_image_test.cpp - the rule the scheduler's order of turns and the
// interpreter's decoded code rest on, checked in the sources: the run-time
// stores into `mem` only through poke, poke_quiet or a range it reports to
// mem_written, never by a plain assignment.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Stores that are allowed to skip the watch, each with its reason.
struct Allowed {
  const char* file;
  const char* text;  // a piece of the line; empty: the whole file
};
constexpr Allowed allowed[] = {
    {"core/memory_image.h", "mem[addr] = v;"},  // poke and poke_quiet themselves
    {"core/startup.cpp", ""},  // the image and the first blocks, before the watch is set up
    {"core/interpreter.cpp", "mem[addr] = (val);"},  // STORE, which tests the watch
    {"core/interpreter.cpp", "mem[dst + k] = mem[src + k];"},  // PRIVATE, then mem_written
    {"core/interpreter.cpp", "std::memmove(mem + p"},  // SPAWN and CLONE, then mem_written
    {"files/save_load.cpp", "mem[first + int64_t(i)] ="},  // load, then mem_written
};

bool is_allowed(const std::string& file, const std::string& line) {
  for (const Allowed& a : allowed)
    if (file == a.file && (a.text[0] == 0 || line.find(a.text) != std::string::npos)) return true;
  return false;
}

// The line without its comments (those of the opcode table hold stores in
// words).
std::string without_comment(const std::string& line) {
  static const std::regex block(R"(/\*.*?\*/)");
  std::string code = std::regex_replace(line, block, "");
  const size_t c = code.find("//");
  return c == std::string::npos ? code : code.substr(0, c);
}

TEST(WriteWatch, TheRunTimeStoresIntoMemOnlyThroughTheWatch) {
  // A store into a cell of `mem` or of a record inside it, a copy into it,
  // or a pointer into it through which cells could be written.
  const std::regex store(
      R"((\b(mem|mouse|scroll|m7|joy|setup)\s*\[[^\]]*\]\s*([-+*/%|&^]?=[^=]|<<=|>>=|\+\+|--))|)"
      R"(((\+\+|--)\s*\b(mem|mouse|scroll|m7|joy|setup)\s*\[)|)"
      R"((\bmem(cpy|move|set)\s*\(\s*(mem|mouse|scroll|m7|joy|setup)\b)|)"
      R"(((^|[^t]\s)int32_t\s*\*\s*\w+\s*=\s*(mem|mouse|scroll|m7|joy|setup)\b))");
  const char* folders[] = {"core", "graphics", "render", "collision", "sound", "input", "plugins", "files", "math"};
  std::vector<std::string> found;
  int files = 0;
  for (const char* folder : folders) {
    for (const auto& entry : fs::directory_iterator(fs::path(ZOT_SOURCE_DIR) / folder)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      files++;
      const std::string name = std::string(folder) + "/" + entry.path().filename().string();
      std::ifstream in(entry.path());
      std::string line;
      for (int n = 1; std::getline(in, line); n++) {
        const std::string code = without_comment(line);
        if (std::regex_search(code, store) && !is_allowed(name, code))
          found.push_back(name + ":" + std::to_string(n) + ": " + line);
      }
    }
  }
  EXPECT_GT(files, 20);
  std::string list;
  for (const std::string& f : found) list += f + "\n";
  EXPECT_TRUE(found.empty()) << "stores past the write watch (use poke, poke_quiet or mem_written):\n" << list;
}

}  // namespace
