// zasm.h - the assembler: readable text source -> program image.
//
// The source syntax and the image layout are described in tools/zasm/README.md.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct ZasmResult {
  std::vector<int32_t> cells;   // the image: header, globals, code, template, texts
  std::string error;            // empty on success; "line N: ..." otherwise, the first error
  std::vector<std::string> errors;  // every error, "line N: ...", in line order
  std::map<std::string, int> symbols; // labels, globals (absolute addresses), locals (offsets), texts (offsets)
  std::map<std::string, std::string> symbol_kinds;  // the kind of each symbol: label, process, global, ...
  std::vector<std::string> warnings;  // what assembles but probably does not do what was meant
  bool ok() const { return error.empty(); }
};

// Assembles a source text. Never throws; on failure `cells` and `symbols`
// are empty, `errors` holds every error found, each naming its line, and
// `error` the first of them.
ZasmResult zasm_assemble(std::string_view source);

// The symbol file of an assembled program: one "KIND VALUE NAME" line per
// symbol, KIND one of label, process, global, local, private, text, const;
// labels and processes are code addresses, globals cells, locals and
// privates offsets in a process block ("process.name" for privates and a
// process's own labels), texts offsets from the text area.
std::string zasm_symbol_text(const ZasmResult& r);

// The bytes of a program file: an 8819-byte prefix (our own marker text,
// zero padded) then the cells little-endian.
std::vector<uint8_t> zasm_program_file(const std::vector<int32_t>& cells);

// Writes the program file of `cells`; returns "" or why it could not.
std::string zasm_write_program(const std::vector<int32_t>& cells, const std::string& path);

// Convenience: assemble and write a program file; returns the (first) error
// text or "". The assembler's warnings go to `warnings` when it is given.
std::string zasm_write_file(std::string_view source, const std::string& path,
                            std::vector<std::string>* warnings = nullptr);
