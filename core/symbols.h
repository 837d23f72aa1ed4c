// symbols.h - the symbol file the assembler writes beside a program (zasm
// --symbols / -g): one "KIND VALUE NAME" line per symbol, KIND one of
// label, process, global, local, private, text, const.
//
// Header only, so the disassembler reads the same format without the
// run-time. A line that does not parse is skipped: a damaged symbol file
// only costs names.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

struct Symbol {
  std::string kind;
  std::string name;
  int32_t value = 0;
};

inline std::vector<Symbol> parse_symbols(std::string_view text) {
  std::vector<Symbol> out;
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    Symbol s;
    long long v = 0;
    if (!(ls >> s.kind >> v >> s.name)) continue;
    if (v < INT32_MIN || v > INT32_MAX) continue;
    s.value = int32_t(v);
    out.push_back(std::move(s));
  }
  return out;
}

// False when the file cannot be read.
inline bool read_symbol_file(const std::string& path, std::vector<Symbol>& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream ss;
  ss << f.rdbuf();
  out = parse_symbols(ss.str());
  return true;
}

// GAME.prg -> GAME.sym (a name without an extension gets ".sym" added).
inline std::string symbol_file_beside(const std::string& program) {
  size_t slash = program.rfind('/'), dot = program.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return program + ".sym";
  return program.substr(0, dot) + ".sym";
}
