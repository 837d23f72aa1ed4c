// zasm [--symbols FILE | -g] IN.zasm OUT.prg - assembles a source file into
// a program file, and writes its symbol file when asked (-g: OUT.sym, the
// program's name with ".sym" for its extension).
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

#include "core/symbols.h"
#include "tools/zasm/zasm.h"

namespace {

int usage(FILE* to, int status) {
  std::fprintf(to,
               "usage: zasm [--symbols FILE | -g] IN.zasm OUT.prg\n"
               "  assembles IN.zasm into the program file OUT.prg (syntax: tools/zasm/README.md)\n"
               "  --symbols FILE: also write the addresses of the labels, processes, variables and\n"
               "                  texts to FILE (read by zdis and by zot32run --debug)\n"
               "  -g: the same into OUT.sym, beside the program\n"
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
  std::vector<char*> files;
  std::string symbols_path;
  bool symbols_beside = false;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "-g") == 0) {
      symbols_beside = true;
    } else if (std::strcmp(argv[i], "--symbols") == 0) {
      if (i + 1 >= argc) return usage(stderr, 2);
      symbols_path = argv[++i];
    } else if (std::strncmp(argv[i], "--symbols=", 10) == 0) {
      symbols_path = argv[i] + 10;
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.size() != 2) return usage(stderr, 2);
  const char* source = files[0];
  const char* program = files[1];
  if (symbols_beside && symbols_path.empty()) symbols_path = symbol_file_beside(program);
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "zasm: cannot open '%s': %s\n", source, std::strerror(errno));
    return 1;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) {
    std::fprintf(stderr, "zasm: cannot read '%s': %s\n", source, std::strerror(errno));
    return 1;
  }
  ZasmResult r = zasm_assemble(ss.str());
  if (!r.ok()) {
    for (size_t i = 0; i < r.errors.size() && i < SHOWN_ERRORS; i++)
      std::fprintf(stderr, "zasm: %s: %s\n", source, r.errors[i].c_str());
    if (r.errors.size() > SHOWN_ERRORS)
      std::fprintf(stderr, "zasm: %s: %zu more errors\n", source, r.errors.size() - SHOWN_ERRORS);
    return 1;
  }
  for (const std::string& w : r.warnings) std::fprintf(stderr, "zasm: %s: warning: %s\n", source, w.c_str());
  if (std::string err = zasm_write_program(r.cells, program); !err.empty()) {
    std::fprintf(stderr, "zasm: %s\n", err.c_str());
    return 1;
  }
  if (!symbols_path.empty()) {
    std::ofstream sym(symbols_path, std::ios::binary | std::ios::trunc);
    const std::string text = zasm_symbol_text(r);
    if (!sym || !sym.write(text.data(), std::streamsize(text.size())) || !sym.flush()) {
      std::fprintf(stderr, "zasm: cannot write '%s': %s\n", symbols_path.c_str(), std::strerror(errno));
      return 1;
    }
  }
  return 0;
}
