// zdis FILE.prg [--from N] [--to N] [--symbols FILE.sym] - prints a listing
// of a program file; the names of a symbol file (by default FILE.sym beside
// the program, when there is one) label the code.
//
// Exit status 0 on success, 1 when the file cannot be read, 2 on wrong usage.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/symbols.h"
#include "tools/zdis/zdis.h"

namespace {

// Base 0 lets strtoll take decimal, hex and octal, so "0x10" gives 16 and "010" gives 8. Empty
// text, trailing characters ("12x"), overflow and negative numbers return false, though v has been
// overwritten by then.
bool parse_cell(const char* s, long long& v) {
  // strtoll sets errno on overflow but doesn't clear it on success, so a stale value would reject
  // a good number.
  errno = 0;
  char* end = nullptr;
  v = std::strtoll(s, &end, 0);
  return errno == 0 && end != s && *end == '\0' && v >= 0;
}

// Returns the status it is given, so main can print and exit in one statement; the defaults serve
// the error paths, while --help passes stdout and 0.
int usage(FILE* to = stderr, int status = 2) {
  std::fprintf(to,
               "usage: zdis FILE.prg [--from CELL] [--to CELL] [--symbols FILE.sym]\n"
               "  --from, --to: list cells CELL.. / ..CELL-1 as code instead of finding the code range\n"
               "  --symbols: name the code from FILE.sym (default: FILE.sym beside the program, if any)\n"
               "  --version: the version of zdis\n");
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = nullptr;
  // -1 stands for "not given"; parse_cell refuses negatives, so no option value can collide with
  // it.
  long long first = -1, last = -1;
  std::string symbols_path;
  bool symbols_named = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-h" || a == "--help") return usage(stdout, 0);
    if (a == "--version") {
      std::printf("zdis (zot32run) %s\n", ZOT_VERSION);
      return 0;
    }
    // With no argument after it, the option falls through to the '-' branch below and ends in the
    // usage text.
    if (a == "--symbols" && i + 1 < argc) {
      symbols_path = argv[++i];
      symbols_named = true;
    } else if ((a == "--from" || a == "--to") && i + 1 < argc) {
      long long v;
      if (!parse_cell(argv[i + 1], v)) {
        std::fprintf(stderr, "zdis: bad cell number '%s'\n", argv[i + 1]);
        return 2;
      }
      (a == "--from" ? first : last) = v;
      ++i;
    } else if (!a.empty() && a[0] == '-') {
      return usage();
    } else if (!path) {
      path = argv[i];
    } else {
      return usage();
    }
  }
  if (!path) return usage();
  std::vector<int32_t> cells;
  std::string err;
  if (!zdis_read_program(path, cells, err)) {
    std::fprintf(stderr, "zdis: %s\n", err.c_str());
    return 1;
  }
  // A successful read can still leave text in err; it is shown as a warning and the listing goes
  // on.
  if (!err.empty()) std::fprintf(stderr, "zdis: warning: %s\n", err.c_str());
  if (!symbols_named) symbols_path = symbol_file_beside(path);
  std::vector<Symbol> symbols;
  // Failure here is fatal only for a file named with --symbols; without the option the listing
  // simply goes on.
  if (read_symbol_file(symbols_path, symbols)) {
    std::ifstream f(symbols_path, std::ios::binary);
    std::ostringstream text;
    text << f.rdbuf();
    // Must come before zdis_disassemble, which isn't passed the symbols.
    zdis_use_symbols(text.str());
  } else if (symbols_named) {
    std::fprintf(stderr, "zdis: cannot read '%s': %s\n", symbols_path.c_str(), std::strerror(errno));
    return 1;
  }
  std::string out = zdis_disassemble(cells, first, last);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
