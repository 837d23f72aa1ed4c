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
#include <cstring>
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

// ---- a library written field by field ------------------------------------------------
//
// One loadable segment holding everything: the headers, a symbol table with
// "zotmain" as symbol 1, its strings, a SysV or a GNU hash table and the
// dynamic section. Each case changes one thing.

constexpr uint64_t SYMTAB = 0x100, STRTAB = 0x200, HASH = 0x300, DYNAMIC = 0x400, FILE_LEN = 0x500;

struct Tiny {
  ElfW(Sym) sym{};                 // symbol 1
  uint64_t strsz = 9;              // "\0zotmain\0"
  uint64_t symtab = SYMTAB;        // address of the symbol table
  bool gnu = false;                // a GNU hash table instead of the SysV one
  bool dynamic = true;             // a PT_DYNAMIC header
  bool hash = true;                // a hash table entry in the dynamic section
  std::vector<uint32_t> table;     // the hash table's words; empty: a correct one
  uint64_t bloom = ~uint64_t(0);   // the GNU table's Bloom word
};

uint32_t gnu_hash_of(const char* name) {
  uint32_t h = 5381;
  for (; *name; name++) h = h * 33 + uint8_t(*name);
  return h;
}

template <class T>
void put(std::vector<uint8_t>& b, uint64_t at, const T& v) {
  std::memcpy(b.data() + at, &v, sizeof v);
}

std::vector<uint8_t> tiny_library(Tiny t) {
  std::vector<uint8_t> b(FILE_LEN, 0);
  ElfW(Ehdr) eh{};
  std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
  eh.e_ident[EI_CLASS] = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
  eh.e_ident[EI_DATA] = ELFDATA2LSB;
  eh.e_ident[EI_VERSION] = EV_CURRENT;
  eh.e_type = ET_DYN;
  eh.e_machine = EM_X86_64;
  eh.e_phoff = sizeof eh;
  eh.e_phentsize = sizeof(ElfW(Phdr));
  eh.e_phnum = 2;
  put(b, 0, eh);
  ElfW(Phdr) load{}, dyn{};
  load.p_type = PT_LOAD;
  load.p_filesz = load.p_memsz = FILE_LEN;
  dyn.p_type = t.dynamic ? PT_DYNAMIC : PT_NOTE;
  dyn.p_offset = dyn.p_vaddr = DYNAMIC;
  dyn.p_filesz = 6 * sizeof(ElfW(Dyn));
  put(b, sizeof eh, load);
  put(b, sizeof eh + sizeof load, dyn);
  put(b, SYMTAB + sizeof(ElfW(Sym)), t.sym);
  std::memcpy(b.data() + STRTAB, "\0zotmain", 9);
  if (t.table.empty()) {
    if (t.gnu)  // 1 bucket, symbols from 1, 1 Bloom word (written below), shift 6; bucket 0 -> symbol 1
      t.table = {1, 1, 1, 6, 1, gnu_hash_of("zotmain") | 1};
    else  // 1 bucket, 2 links; bucket 0 -> symbol 1, whose chain ends
      t.table = {1, 2, 1, 0, 0};
  }
  for (size_t i = 0; i < t.table.size(); i++) {
    // The GNU table's Bloom word (64 bits) sits after its 4 header words.
    const uint64_t at = HASH + 4 * i + (t.gnu && i >= 4 ? sizeof(ElfW(Addr)) : 0);
    put(b, at, t.table[i]);
  }
  if (t.gnu) put(b, HASH + 16, ElfW(Addr)(t.bloom));
  const ElfW(Dyn) entries[] = {{DT_SYMTAB, {t.symtab}},
                               {DT_STRTAB, {STRTAB}},
                               {DT_STRSZ, {t.strsz}},
                               {DT_SYMENT, {sizeof(ElfW(Sym))}},
                               {t.hash ? (t.gnu ? DT_GNU_HASH : DT_HASH) : DT_DEBUG, {HASH}},
                               {DT_NULL, {0}}};
  for (size_t i = 0; i < std::size(entries); i++) put(b, DYNAMIC + i * sizeof(ElfW(Dyn)), entries[i]);
  return b;
}

ElfW(Sym) function_symbol(unsigned bind = STB_GLOBAL, unsigned type = STT_FUNC) {
  ElfW(Sym) sym{};
  sym.st_name = 1;
  sym.st_info = uint8_t((bind << 4) | type);
  sym.st_shndx = 1;
  sym.st_value = 0x80;
  return sym;
}

TEST(ElfSymbols, TheSymbolAndItsTablesAsTheLoaderReadsThem) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the library is written for x86-64";
#endif
  auto with = [](auto change) {
    Tiny t;
    t.sym = function_symbol();
    change(t);
    return t;
  };
  ElfW(Sym) undefined = function_symbol(), no_value = function_symbol();
  undefined.st_shndx = SHN_UNDEF;
  no_value.st_value = 0;
  struct Case {
    const char* what;
    Tiny tiny;
    const char* name;
    ElfAnswer answer;
    const char* why;
  } cases[] = {
      {"SysV", with([](Tiny&) {}), "zotmain", ELF_DEFINES, nullptr},
      {"GNU", with([](Tiny& t) { t.gnu = true; }), "zotmain", ELF_DEFINES, nullptr},
      {"another name", with([](Tiny&) {}), "zotend", ELF_LACKS, nullptr},
      {"weak", with([](Tiny& t) { t.sym = function_symbol(STB_WEAK); }), "zotmain", ELF_DEFINES, nullptr},
      {"local", with([](Tiny& t) { t.sym = function_symbol(STB_LOCAL); }), "zotmain", ELF_LACKS, nullptr},
      {"data", with([](Tiny& t) { t.sym = function_symbol(STB_GLOBAL, STT_OBJECT); }), "zotmain", ELF_LACKS, nullptr},
      {"resolver", with([](Tiny& t) { t.sym = function_symbol(STB_GLOBAL, STT_GNU_IFUNC); }), "zotmain", ELF_LACKS,
       nullptr},
      {"undefined", with([&](Tiny& t) { t.sym = undefined; }), "zotmain", ELF_LACKS, nullptr},
      {"no value", with([&](Tiny& t) { t.sym = no_value; }), "zotmain", ELF_LACKS, nullptr},
      {"name past the strings", with([](Tiny& t) { t.strsz = 5; }), "zotmain", ELF_LACKS, nullptr},
      {"Bloom filter says no", with([](Tiny& t) { t.gnu = true, t.bloom = 0; }), "zotmain", ELF_LACKS, nullptr},
      {"GNU chain that never ends", with([](Tiny& t) { t.gnu = true, t.table = {1, 1, 1, 6, 1, 2, 2, 2}; }),
       "zotend", ELF_LACKS, nullptr},
      {"GNU bucket below the hashed symbols", with([](Tiny& t) { t.gnu = true, t.table = {1, 2, 1, 6, 1, 0}; }),
       "zotmain", ELF_LACKS, nullptr},
      {"SysV chain in a loop", with([](Tiny& t) { t.table = {1, 0xFFFFFFFF, 1, 0, 1}; }), "zotend", ELF_LACKS,
       nullptr},
      {"SysV bucket far out", with([](Tiny& t) { t.table = {1, 2, 0x7FFFFFFF, 0, 0}; }), "zotmain", ELF_LACKS,
       nullptr},
      {"no buckets", with([](Tiny& t) { t.table = {0, 2, 1, 0, 0}; }), "zotmain", ELF_LACKS, nullptr},
      {"table outside the segment", with([](Tiny& t) { t.symtab = 0x9000; }), "zotmain", ELF_UNLOADABLE,
       msg::elf_damaged},
      {"no hash table", with([](Tiny& t) { t.hash = false; }), "zotmain", ELF_UNLOADABLE, msg::elf_no_table},
      {"no dynamic section", with([](Tiny& t) { t.dynamic = false; }), "zotmain", ELF_UNLOADABLE,
       msg::elf_no_dynamic},
  };
  for (const Case& c : cases) {
    const char* why = nullptr;
    EXPECT_EQ(look_up(tiny_library(c.tiny), c.name, &why), c.answer) << c.what << " " << (why ? why : "");
    EXPECT_EQ(why, c.why) << c.what;
  }
}

}  // namespace
