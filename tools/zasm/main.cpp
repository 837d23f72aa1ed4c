// zasm IN.zasm OUT.prg - assembles a source file into a program file.
//
// Exit status 0 on success, 1 when the source has errors (each one on
// standard error with its line) or a file cannot be read or written, 2 on
// wrong usage.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/zasm/zasm.h"

namespace {

int usage(FILE* to, int status) {
  std::fprintf(to,
               "usage: zasm IN.zasm OUT.prg\n"
               "  assembles IN.zasm into the program file OUT.prg (syntax: tools/zasm/README.md)\n"
               "  --version: the version of zasm\n");
  return status;
}

// Errors beyond this many are counted, not shown.
constexpr size_t SHOWN_ERRORS = 100;

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) return usage(stdout, 0);
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("zasm (zot32run) %s\n", ZOT_VERSION);
      return 0;
    }
  }
  if (argc != 3) return usage(stderr, 2);
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "zasm: cannot open '%s': %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) {
    std::fprintf(stderr, "zasm: cannot read '%s': %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  ZasmResult r = zasm_assemble(ss.str());
  if (!r.ok()) {
    for (size_t i = 0; i < r.errors.size() && i < SHOWN_ERRORS; i++)
      std::fprintf(stderr, "zasm: %s: %s\n", argv[1], r.errors[i].c_str());
    if (r.errors.size() > SHOWN_ERRORS)
      std::fprintf(stderr, "zasm: %s: %zu more errors\n", argv[1], r.errors.size() - SHOWN_ERRORS);
    return 1;
  }
  for (const std::string& w : r.warnings) std::fprintf(stderr, "zasm: %s: warning: %s\n", argv[1], w.c_str());
  if (std::string err = zasm_write_program(r.cells, argv[2]); !err.empty()) {
    std::fprintf(stderr, "zasm: %s\n", err.c_str());
    return 1;
  }
  return 0;
}
