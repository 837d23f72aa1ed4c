// elf_symbols.cpp - the dynamic symbol table of a shared library file, read
// from its bytes with every read checked against the file's end.
//
// Only this machine's own kind of ELF file is read (ElfW: the class of the
// run-time itself), as only that kind can be loaded into it. The table is
// found as the dynamic loader finds it, through the program headers rather
// than the section headers, which a loader never reads, and a name is
// looked up through the same hash table the loader's symbol lookup uses, so
// what is found here is what the loader finds.
#include "plugins/elf_symbols.h"

#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstring>

namespace {

using Ehdr = ElfW(Ehdr);
using Phdr = ElfW(Phdr);
using Dyn = ElfW(Dyn);
using Sym = ElfW(Sym);
using Addr = ElfW(Addr);

#if __SIZEOF_POINTER__ == 8
constexpr unsigned char HOST_CLASS = ELFCLASS64;
#define SYM_BIND ELF64_ST_BIND
#define SYM_TYPE ELF64_ST_TYPE
#else
constexpr unsigned char HOST_CLASS = ELFCLASS32;
#define SYM_BIND ELF32_ST_BIND
#define SYM_TYPE ELF32_ST_TYPE
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char HOST_DATA = ELFDATA2LSB;
#else
constexpr unsigned char HOST_DATA = ELFDATA2MSB;
#endif

#if defined(__x86_64__)
constexpr uint16_t HOST_MACHINE = EM_X86_64;
#elif defined(__i386__)
constexpr uint16_t HOST_MACHINE = EM_386;
#elif defined(__aarch64__)
constexpr uint16_t HOST_MACHINE = EM_AARCH64;
#elif defined(__arm__)
constexpr uint16_t HOST_MACHINE = EM_ARM;
#elif defined(__riscv)
constexpr uint16_t HOST_MACHINE = EM_RISCV;
#elif defined(__powerpc64__)
constexpr uint16_t HOST_MACHINE = EM_PPC64;
#elif defined(__s390x__)
constexpr uint16_t HOST_MACHINE = EM_S390;
#elif defined(__EMSCRIPTEN__)
constexpr uint16_t HOST_MACHINE = EM_NONE;  // a browser loads no native library
#else
#error "the ELF machine number of this architecture is missing here"
#endif

// The file, and its program headers once the ELF header has been checked.
struct Image {
  std::span<const uint8_t> bytes;
  uint64_t phoff = 0;
  unsigned phnum = 0;
};

// A T copied from `offset`, if all of it lies inside the file.
template <class T>
bool read_at(const Image& im, uint64_t offset, T& out) {
  if (offset > im.bytes.size() || im.bytes.size() - offset < sizeof(T)) return false;
  std::memcpy(&out, im.bytes.data() + offset, sizeof(T));
  return true;
}

// The file offset of a link-time address, through the loadable segment
// whose file image holds it.
bool offset_of(const Image& im, uint64_t address, uint64_t& offset) {
  for (unsigned i = 0; i < im.phnum; i++) {
    Phdr ph;
    if (!read_at(im, im.phoff + uint64_t(i) * sizeof(Phdr), ph)) return false;
    if (ph.p_type != PT_LOAD || address < ph.p_vaddr || address - ph.p_vaddr >= ph.p_filesz) continue;
    offset = uint64_t(ph.p_offset) + (address - ph.p_vaddr);
    return offset >= ph.p_offset && offset < im.bytes.size();
  }
  return false;
}

const char* check_header(Image& im) {
  Ehdr eh;
  if (!read_at(im, 0, eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) return msg::elf_not_elf;
  if (eh.e_ident[EI_CLASS] != HOST_CLASS || eh.e_ident[EI_DATA] != HOST_DATA || eh.e_machine != HOST_MACHINE)
    return msg::elf_other_machine;
  if (eh.e_type != ET_DYN || eh.e_phentsize != sizeof(Phdr) || eh.e_phnum == PN_XNUM) return msg::elf_not_shared;
  im.phoff = eh.e_phoff;
  im.phnum = eh.e_phnum;
  return nullptr;
}

// The entries of the dynamic section that lead to the symbols.
struct DynamicTables {
  uint64_t symtab = 0, strtab = 0, strsz = 0, syment = 0, hash = 0, gnu_hash = 0;
  bool has_symtab = false, has_strtab = false;
};

const char* read_dynamic(const Image& im, DynamicTables& t) {
  Phdr dynamic{};
  bool found = false;
  for (unsigned i = 0; i < im.phnum && !found; i++) {
    if (!read_at(im, im.phoff + uint64_t(i) * sizeof(Phdr), dynamic)) return msg::elf_not_shared;
    found = dynamic.p_type == PT_DYNAMIC;
  }
  if (!found) return msg::elf_no_dynamic;
  const uint64_t count = dynamic.p_filesz / sizeof(Dyn);
  for (uint64_t i = 0; i < count; i++) {
    Dyn d;
    if (!read_at(im, uint64_t(dynamic.p_offset) + i * sizeof(Dyn), d)) return msg::elf_damaged;
    switch (d.d_tag) {
      case DT_NULL: return nullptr;
      case DT_SYMTAB: t.symtab = d.d_un.d_ptr; t.has_symtab = true; break;
      case DT_STRTAB: t.strtab = d.d_un.d_ptr; t.has_strtab = true; break;
      case DT_STRSZ: t.strsz = d.d_un.d_val; break;
      case DT_SYMENT: t.syment = d.d_un.d_val; break;
      case DT_HASH: t.hash = d.d_un.d_ptr; break;
      case DT_GNU_HASH: t.gnu_hash = d.d_un.d_ptr; break;
      default: break;
    }
  }
  return nullptr;  // no DT_NULL: the loader stops at the section's end too
}

// The symbol table as file offsets.
struct Symbols {
  const Image* im;
  uint64_t symtab, strtab, strsz;
};

// Whether symbol `index` is `name`, defined, global or weak, and a function.
bool is_function(const Symbols& s, uint64_t index, const char* name) {
  Sym sym;
  if (!read_at(*s.im, s.symtab + index * sizeof(Sym), sym)) return false;
  if (sym.st_shndx == SHN_UNDEF || sym.st_value == 0 || SYM_TYPE(sym.st_info) != STT_FUNC) return false;
  const unsigned bind = SYM_BIND(sym.st_info);
  if (bind != STB_GLOBAL && bind != STB_WEAK) return false;
  const size_t len = std::strlen(name);
  if (sym.st_name >= s.strsz || s.strsz - sym.st_name <= len) return false;
  const uint64_t at = s.strtab + sym.st_name;
  if (at > s.im->bytes.size() || s.im->bytes.size() - at <= len) return false;
  return std::memcmp(s.im->bytes.data() + at, name, len + 1) == 0;
}

uint32_t gnu_hash(const char* name) {
  uint32_t h = 5381;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c; c++) h = h * 33 + *c;
  return h;
}

uint32_t sysv_hash(const char* name) {
  uint32_t h = 0;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c; c++) {
    h = (h << 4) + *c;
    const uint32_t g = h & 0xF0000000u;
    if (g) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

// The GNU hash table: a Bloom filter, buckets, and chains of hashes whose
// lowest bit ends a chain. Symbols below `symoffset` are not in it.
bool gnu_lookup(const Symbols& s, uint64_t table, const char* name) {
  const Image& im = *s.im;
  uint32_t head[4];  // buckets, symoffset, Bloom words, Bloom shift
  if (!read_at(im, table, head) || head[0] == 0 || head[2] == 0) return false;
  const uint32_t h = gnu_hash(name);
  constexpr unsigned BITS = sizeof(Addr) * 8;
  Addr word;
  // As the loader indexes it: the word count is meant to be a power of 2.
  if (!read_at(im, table + 16 + uint64_t((h / BITS) & (head[2] - 1)) * sizeof(Addr), word)) return false;
  const Addr mask = (Addr(1) << (h % BITS)) | (Addr(1) << ((h >> (head[3] % 32)) % BITS));
  if ((word & mask) != mask) return false;
  const uint64_t buckets = table + 16 + uint64_t(head[2]) * sizeof(Addr);
  const uint64_t chains = buckets + uint64_t(head[0]) * 4;
  uint32_t index;
  if (!read_at(im, buckets + uint64_t(h % head[0]) * 4, index) || index == 0 || index < head[1]) return false;
  // Every step reads a further chain word, so the walk ends at the file's end.
  for (uint64_t i = index;; i++) {
    uint32_t chain;
    if (!read_at(im, chains + (i - head[1]) * 4, chain)) return false;
    if ((chain | 1) == (h | 1) && is_function(s, i, name)) return true;
    if (chain & 1) return false;
  }
}

// The SysV hash table: buckets and a chain link per symbol.
bool sysv_lookup(const Symbols& s, uint64_t table, const char* name) {
  const Image& im = *s.im;
  uint32_t head[2];  // buckets, chain links
  if (!read_at(im, table, head) || head[0] == 0) return false;
  uint32_t index;
  if (!read_at(im, table + 8 + uint64_t(sysv_hash(name) % head[0]) * 4, index)) return false;
  // A chain that visits more symbols than the table has links, or than the
  // file has room for, runs in a loop.
  const uint64_t most = std::min<uint64_t>(head[1], im.bytes.size() / 4);
  for (uint64_t steps = 0; index != STN_UNDEF && steps < most; steps++) {
    if (is_function(s, index, name)) return true;
    if (!read_at(im, table + 8 + (uint64_t(head[0]) + index) * 4, index)) return false;
  }
  return false;
}

}  // namespace

ElfAnswer elf_defines_function(std::span<const uint8_t> file, std::span<const char* const> names,
                               const char** why) {
  Image im{file};
  DynamicTables t;
  *why = check_header(im);
  if (!*why) *why = read_dynamic(im, t);
  if (*why) return ELF_UNLOADABLE;
  Symbols s{&im, 0, 0, t.strsz};
  if (!t.has_symtab || !t.has_strtab || (!t.hash && !t.gnu_hash) || (t.syment && t.syment != sizeof(Sym))) {
    *why = msg::elf_no_table;
    return ELF_UNLOADABLE;
  }
  uint64_t hash = 0;
  if (!offset_of(im, t.symtab, s.symtab) || !offset_of(im, t.strtab, s.strtab) ||
      !offset_of(im, t.gnu_hash ? t.gnu_hash : t.hash, hash)) {
    *why = msg::elf_damaged;
    return ELF_UNLOADABLE;
  }
  // The dynamic loader prefers the GNU table when a library has both.
  for (const char* name : names)
    if (t.gnu_hash ? gnu_lookup(s, hash, name) : sysv_lookup(s, hash, name)) return ELF_DEFINES;
  return ELF_LACKS;
}
