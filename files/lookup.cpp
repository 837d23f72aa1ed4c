// lookup.cpp - the resource file lookup and the DOS-era path and directory
// routines.
//
// Depends on: files/archive.h (memz_open_file, the last attempt of the
// lookup), the C library's scandir/alphasort/fnmatch.
//
// Games were written for a machine with case-insensitive file names and one
// directory per file type, so a name from a game is tried as it is and then
// under the variants such a game usually means. Every candidate is built in
// a FULL_LEN buffer; a candidate that does not fit is not tried at all,
// because cutting it would open some other file.
#include "files/lookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/console.h"
#include "core/memory_image.h"
#include "files/archive.h"
#include "input/replay.h"

char full[FULL_LEN];
char lookup_name[FULL_LEN];
int datastartpos = 0;
char exebin[255];

namespace {

bool copy_piece(char* out, std::string_view piece) { return join_path(out, std::array{piece}); }

enum Case { AS_IS, UPPER, LOWER };

struct Variant {
  std::array<std::string_view, 4> pieces;
  Case letters;
  bool in_ext_dir = false;  // starts with the extension's directory
};

}  // namespace

// Opened without waiting, so that a FIFO (whose open blocks until a writer
// comes) is seen and refused like a directory or a device; the stream then
// reads as an ordinary blocking one.
FILE* open_regular(const char* path) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  FILE* f = fdopen(fd, "rb");
  if (!f) close(fd);
  return f;
}

PathParts split_path(std::string_view path) {
  size_t slash = path.rfind('/');
  size_t base = slash == std::string_view::npos ? 0 : slash + 1;
  std::string_view rest = path.substr(base);
  size_t dot = rest.find('.');
  if (dot == std::string_view::npos) return {path.substr(0, base), rest, {}};
  return {path.substr(0, base), rest.substr(0, dot), rest.substr(dot)};
}

bool join_path(char* out, std::span<const std::string_view> pieces) {
  size_t len = 0;
  for (std::string_view s : pieces) len += s.size();
  out[0] = 0;
  if (len >= size_t(FULL_LEN)) return false;
  char* w = out;
  for (std::string_view s : pieces) w = std::copy(s.begin(), s.end(), w);
  *w = 0;
  return true;
}

bool ext_dir_allowed(std::string_view e) { return e != "." && e != ".."; }

void to_slashes(char* s) {
  for (; *s; s++)
    if (*s == '\\') *s = '/';
}

char* game_name(int32_t offset) {
  char* s = const_cast<char*>(text_at(offset));
  if (std::strchr(s, '\\') == nullptr) return s;
  to_slashes(s);
  mem_written(itxt + offset, int((std::strlen(s) + 1 + 3) / 4));
  return s;
}

FILE* open_file(char* name) {
  full[0] = 0;
  if (name == nullptr || name[0] == 0) return nullptr;
  to_slashes(name);
  std::snprintf(lookup_name, sizeof lookup_name, "%s", name);

  std::string_view n = name;
  PathParts p = split_path(n);
  std::string_view e = p.ext.empty() ? p.ext : p.ext.substr(1);
  std::string_view sep = (e.empty() || n.front() == '/') ? "" : "/";
  std::string_view ext_dir_sep = e.empty() ? "" : "/";
  const std::array<Variant, 8> variants = {{
      {{n}, AS_IS},
      {{e, sep, n}, AS_IS, true},
      {{e, sep, n}, UPPER, true},
      {{p.fname, p.ext}, AS_IS},
      {{p.fname, p.ext}, UPPER},
      {{p.fname, p.ext}, LOWER},
      {{e, ext_dir_sep, p.fname, p.ext}, AS_IS, true},
      {{e, ext_dir_sep, p.fname, p.ext}, LOWER, true},
  }};

  char tried[FULL_LEN] = "";
  for (const Variant& v : variants) {
    if (v.in_ext_dir && !ext_dir_allowed(e)) continue;
    if (!join_path(full, v.pieces)) continue;
    if (v.letters == UPPER) strupr(full);
    if (v.letters == LOWER) strlwr(full);
    std::memcpy(tried, full, sizeof tried);
    if (FILE* f = open_regular(full)) {
      replay_file(lookup_name, f);
      return f;
    }
  }

  FILE* f = memz_open_file(name);
  if (f) {
    std::memcpy(full, tried, sizeof full);
    replay_file(lookup_name, f);
    return f;
  }
  full[0] = 0;
  trace("failed %s\n", name);
  return nullptr;
}

bool _splitpath(const char* path, char* /*drive*/, char* dir, char* fname, char* ext) {
  PathParts p = split_path(path ? path : "");
  bool fits = copy_piece(dir, p.dir);
  fits = copy_piece(fname, p.fname) && fits;
  return copy_piece(ext, p.ext) && fits;
}

char* _fullpath(char* dest, const char* src, size_t size) {
  if (dest == nullptr || size == 0) return dest;
  size_t n = std::min(std::strlen(src), size - 1);
  std::memcpy(dest, src, n);
  dest[n] = 0;
  return dest;
}

char* strupr(char* s) {
  for (char* c = s; *c; c++) *c = char(std::toupper(static_cast<unsigned char>(*c)));
  return s;
}

char* strlwr(char* s) {
  for (char* c = s; *c; c++) *c = char(std::tolower(static_cast<unsigned char>(*c)));
  return s;
}

// ---- directory scan ------------------------------------------------------------

namespace {

constexpr size_t MASK_MAX = 254;

dirent** lista = nullptr;  // the working directory, sorted
int lista_len = 0;
int lista_pos = 0;
char mascara[MASK_MAX + 1];
unsigned atributo = 0;

void free_lista() {
  for (int i = 0; i < lista_len; i++) std::free(lista[i]);
  std::free(lista);
  lista = nullptr;
  lista_len = lista_pos = 0;
}

// Whether the entry is one the scan hands out: not hidden, of the kind
// asked for, matching the mask.
bool wanted(const char* name) {
  if (name[0] == '.' && name[1] != '.') return false;
  size_t len = std::strlen(name);
  if (len >= sizeof(find_t::name)) return false;
  if (atributo == 0) {
    struct stat st;
    if (stat(name, &st) != 0 || S_ISDIR(st.st_mode)) return false;
  }
  char lower[sizeof(find_t::name)];
  std::memcpy(lower, name, len + 1);
  strlwr(lower);
  return fnmatch(mascara, lower, FNM_PATHNAME) == 0;
}

}  // namespace

unsigned _dos_findfirst(const char* mask, unsigned attributes, find_t* result) {
  free_lista();
  if (mask == nullptr || std::strlen(mask) > MASK_MAX) return 1;
  std::strcpy(mascara, mask);
  strlwr(mascara);
  atributo = attributes;
  int n = scandir(".", &lista, nullptr, alphasort);
  if (n < 0) {
    lista = nullptr;
    return 1;
  }
  lista_len = n;
  return _dos_findnext(result);
}

unsigned _dos_findnext(find_t* result) {
  while (lista_pos < lista_len) {
    const char* name = lista[lista_pos++]->d_name;
    if (!wanted(name)) continue;
    std::strcpy(result->name, name);
    return 0;
  }
  free_lista();
  return 1;
}

// ---- numbers ---------------------------------------------------------------------

char* itoa(long value, char* buffer, int width) {
  char text[24];
  int len = std::snprintf(text, sizeof text, "%ld", value);
  int sign = value < 0 ? 1 : 0;
  int keep = sign + std::clamp(width, 0, len - sign);
  std::memcpy(buffer, text, size_t(keep));
  buffer[keep] = 0;
  return buffer;
}
