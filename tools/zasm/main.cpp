// zasm IN.zasm OUT.prg - assembles a source file into a program file.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/zasm/zasm.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zasm IN.zasm OUT.prg\n");
    return 1;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "zasm: cannot open '%s'\n", argv[1]);
    return 1;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) {
    std::fprintf(stderr, "zasm: cannot read '%s'\n", argv[1]);
    return 1;
  }
  std::vector<std::string> warnings;
  std::string err = zasm_write_file(ss.str(), argv[2], &warnings);
  for (const std::string& w : warnings) std::fprintf(stderr, "zasm: %s: warning: %s\n", argv[1], w.c_str());
  if (!err.empty()) {
    std::fprintf(stderr, "zasm: %s: %s\n", argv[1], err.c_str());
    return 1;
  }
  return 0;
}
