// zdis.h - the disassembler: program image -> readable listing.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Disassembles an image (cells from cell 0): header, texts, code with opcode and built-in names and labels at jump targets.
std::string zdis_disassemble(std::span<const int32_t> cells);

// The same with an explicit code range: cells first .. last-1 are listed as
// code. A negative first or last means "find it as zdis_disassemble does".
std::string zdis_disassemble(std::span<const int32_t> cells, int64_t first, int64_t last);

// Names for code addresses (labels and processes) taken from a symbol file's
// text (core/symbols.h): the listing shows them instead of L<address>.
// An empty text forgets them.
void zdis_use_symbols(std::string_view symbol_text);

// Reads a program file (skips the 8819-byte prefix); false with a message on error.
// On success `error` is empty, or holds a warning (stray bytes at the end of
// the file, or more cells than the memory image holds: those are dropped).
bool zdis_read_program(const std::string& path, std::vector<int32_t>& cells, std::string& error);
