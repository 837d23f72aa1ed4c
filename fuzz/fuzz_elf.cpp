// fuzz_elf.cpp - reads a fuzzed file as the plug-in loader reads a
// candidate library before anything of it is loaded: the ELF header, the
// program headers, the dynamic section and the lookups of the entry points
// through the GNU or SysV hash table.
//
// Depends on: plugins/elf_symbols.h.
#include <cstdint>
#include <cstring>

#include "plugins/elf_symbols.h"

namespace {

volatile size_t fuzz_sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr const char* names[] = {"zotmain", "_zotmain", "W?zotmain", "zotlibrary", ""};
  const char* why = nullptr;
  const ElfAnswer answer = elf_defines_function({data, size}, names, &why);
  fuzz_sink = size_t(answer) + (why ? std::strlen(why) : 0);
  return 0;
}
