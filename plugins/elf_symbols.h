// elf_symbols.h - what a shared library file exports, read from its bytes
// before anything of it is loaded.
//
// The dynamic loader runs a library's constructors as it opens it, so the
// plug-in loader first reads the file itself: an ELF shared object of this
// machine's class, byte order and architecture, whose dynamic symbol table
// (found the way the dynamic loader finds it: PT_DYNAMIC, then DT_SYMTAB,
// DT_STRTAB and the GNU or SysV hash table) defines the entry point as a
// global or weak function. Every read stays inside the file's bytes.
#pragma once

#include <cstdint>
#include <span>

enum ElfAnswer {
  ELF_DEFINES,     // one of the names is a defined function in the table
  ELF_LACKS,       // a shared library of this machine, without any of them
  ELF_UNLOADABLE,  // not a shared library of this machine, or damaged
};

// Looks the names up in the dynamic symbol table of `file`, a whole file's
// bytes. On ELF_UNLOADABLE, *why says what is wrong with it.
ElfAnswer elf_defines_function(std::span<const uint8_t> file, std::span<const char* const> names,
                               const char** why);

namespace msg {
inline constexpr char elf_not_elf[] = "not an ELF file";
inline constexpr char elf_other_machine[] = "not an ELF file of this machine's class, byte order and architecture";
inline constexpr char elf_not_shared[] = "not a shared library";
inline constexpr char elf_no_dynamic[] = "no dynamic section";
inline constexpr char elf_no_table[] = "no dynamic symbol table with a hash table";
inline constexpr char elf_damaged[] = "its dynamic symbol table lies outside the file";
}  // namespace msg
