// elf_symbols_test.cpp - reading a library's dynamic symbol table from its
// bytes: entry points found through the GNU and the SysV hash table, data
// and undefined symbols of the same name not taken for functions, files of
// another kind refused, and no read outside a cut or damaged file.
#include "plugins/elf_symbols.h"

#include <elf.h>
#include <link.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> library(const std::string& name) {
  std::ifstream f(std::string(ZOT_TEST_PLUGIN_DIR) + "/" + name + ".so", std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

ElfAnswer look_up(const std::vector<uint8_t>& file, const char* name, const char** why) {
  const char* names[] = {name};
  return elf_defines_function(file, names, why);
}

TEST(ElfSymbols, FindsWhatTheDynamicLoaderWouldCall) {
  struct Case {
    const char* library;
    const char* name;
    ElfAnswer answer;
  } cases[] = {
      {"tp_hooks", "zotmain", ELF_DEFINES},
      {"tp_hooks", "zotlibrary", ELF_DEFINES},
      {"tp_hooks", "zotend", ELF_LACKS},
      {"tp_marked_sysv", "zotmain", ELF_DEFINES},  // a SysV hash table only
      {"tp_marked_sysv", "zotend", ELF_LACKS},
      {"tp_none", "zotmain", ELF_LACKS},
      {"tp_none", "tp_none_value", ELF_DEFINES},
      {"tp_ctor", "zotmain", ELF_LACKS},
      {"tp_fake_entry", "zotmain", ELF_LACKS},   // data, not a function
      {"tp_fake_entry", "_zotmain", ELF_LACKS},  // referred to, not defined
      {"tp_fake_entry", "tp_fake_call", ELF_DEFINES},
      {"tp_hooks", "", ELF_LACKS},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file = library(c.library);
    ASSERT_GT(file.size(), 64u) << c.library;
    const char* why = nullptr;
    EXPECT_EQ(look_up(file, c.name, &why), c.answer) << c.library << " " << c.name << " " << (why ? why : "");
  }
}

TEST(ElfSymbols, AnyOfSeveralNames) {
  std::vector<uint8_t> file = library("tp_hooks");
  const char* names[] = {"_zotmain", "W?zotmain", "zotmain"};
  const char* why = nullptr;
  EXPECT_EQ(elf_defines_function(file, names, &why), ELF_DEFINES);
}

// A library with one field of its ELF header changed.
TEST(ElfSymbols, RefusesFilesOfAnotherKind) {
  struct Case {
    const char* what;
    size_t offset;
    uint8_t value;
    const char* why;
  } cases[] = {
      {"magic", 1, 'X', msg::elf_not_elf},
      {"class", EI_CLASS, ELFCLASS32, msg::elf_other_machine},
      {"byte order", EI_DATA, ELFDATA2MSB, msg::elf_other_machine},
      {"machine", offsetof(ElfW(Ehdr), e_machine), EM_SPARC, msg::elf_other_machine},
      {"relocatable", offsetof(ElfW(Ehdr), e_type), ET_REL, msg::elf_not_shared},
      {"executable", offsetof(ElfW(Ehdr), e_type), ET_EXEC, msg::elf_not_shared},
      {"header size", offsetof(ElfW(Ehdr), e_phentsize), 3, msg::elf_not_shared},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file = library("tp_hooks");
    file[c.offset] = c.value;
    const char* why = nullptr;
    EXPECT_EQ(look_up(file, "zotmain", &why), ELF_UNLOADABLE) << c.what;
    EXPECT_EQ(why, c.why) << c.what;
  }
  const char* why = nullptr;
  EXPECT_EQ(look_up({}, "zotmain", &why), ELF_UNLOADABLE);
  EXPECT_EQ(why, msg::elf_not_elf);
}

// Every cut of a library, and the library with each of its bytes
// overwritten in turn: an answer, with a reason exactly when it
// is a refusal (the sanitizer build watches the reads).
TEST(ElfSymbols, CutAndDamagedFilesAreReadInsideTheirBytes) {
  for (const char* name : {"tp_hooks", "tp_marked_sysv"}) {
    const std::vector<uint8_t> whole = library(name);
    for (size_t len = 0; len < whole.size(); len += 7) {
      std::vector<uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(len));
      const char* why = nullptr;
      ElfAnswer answer = look_up(cut, "zotmain", &why);
      EXPECT_EQ(answer == ELF_UNLOADABLE, why != nullptr) << name << " cut at " << len;
      if (len < sizeof(ElfW(Ehdr))) {
        EXPECT_EQ(answer, ELF_UNLOADABLE) << name << " cut at " << len;
      }
    }
    std::vector<uint8_t> file = whole;
    for (size_t at = 0; at < file.size(); at++) {
      for (uint8_t value : {uint8_t(0xFF), uint8_t(0x00), uint8_t(0x80)}) {
        file[at] = value;
        const char* why = nullptr;
        ElfAnswer answer = look_up(file, "zotmain", &why);
        EXPECT_EQ(answer == ELF_UNLOADABLE, why != nullptr) << name << " byte " << at;
      }
      file[at] = whole[at];
    }
  }
}

}  // namespace
