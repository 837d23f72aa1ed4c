// loader.cpp - plug-in libraries: opening and checking a candidate, loading
// it with its entry points, the auto-load scan, the game's IMPORT,
// unloading.
//
// Loading a library runs its code (its constructors run inside dlopen), so
// nothing is handed to the dynamic loader before it is known to be a
// plug-in that only its owner can have written: a candidate is opened once,
// without following a symbolic link; that descriptor is checked (a regular
// file, owned by the user running the game or by root, writable by nobody
// else, in directories nobody else can change); its dynamic symbol table
// must define the entry point; then exactly that descriptor is loaded,
// through "/proc/self/fd/N", so the file cannot be swapped in between.
//
// Settings: ZOT_NO_PLUGINS (core/settings.h) turns the auto-load scan off.
#include "plugins/loader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "core/console.h"
#include "core/memory_image.h"
#include "core/process_builtins.h"
#include "core/settings.h"
#include "files/lookup.h"
#include "plugins/elf_symbols.h"
#include "plugins/exchange.h"
#include "plugins/externs.h"

void* pe[MAX_PLUGINS];
int nDLL = 0;
void (*COM_export)(const char* name, void (*function)(), int parameters) = CMP_export;

namespace {

constexpr size_t NAME_MAX_LEN = 254;
// The symbol table is read from a copy of the whole file.
constexpr off_t MAX_LIBRARY_BYTES = off_t(256) << 20;

using MainEntry = void (*)(void* (*)(const char*), ExportEntry* (*)(const char*, void*));
using LibraryEntry = void (*)(void (*)(const char*, void (*)(), int));
using EndEntry = void (*)(void* (*)(const char*), void (*)(const char*));

// An entry point under any of its three names.
void* entry(void* handle, const char* const (&names)[3]) {
  for (const char* n : names)
    if (void* f = dlsym(handle, n)) return f;
  return nullptr;
}
constexpr const char* MAIN_NAMES[3] = {"zotmain", "_zotmain", "W?zotmain"};
constexpr const char* LIBRARY_NAMES[3] = {"zotlibrary", "_zotlibrary", "W?zotlibrary"};
constexpr const char* END_NAMES[3] = {"zotend", "_zotend", "W?zotend"};

// ---- opening a candidate, once ------------------------------------------------------

// Why someone other than the file's owner (the user running the game, or
// root) could have changed it; null when nobody else can.
const char* unsafe(const struct stat& st, bool directory) {
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return directory ? msg::plugin_dir_writable : msg::plugin_writable;
  if (st.st_uid != geteuid() && st.st_uid != 0) return directory ? msg::plugin_dir_owner : msg::plugin_owner;
  return nullptr;
}

// A name stays below the working directory.
const char* bad_name(const char* name) {
  if (name[0] == '/') return msg::plugin_absolute;
  for (const char* c = name;; c++) {
    const char* end = std::strchr(c, '/');
    const size_t len = end ? size_t(end - c) : std::strlen(c);
    if (len == 2 && c[0] == '.' && c[1] == '.') return msg::plugin_climbs;
    if (!end) return nullptr;
    c = end;
  }
}

// Why opening `piece` in `dir` failed: a link that O_NOFOLLOW refused says
// so (with O_DIRECTORY a link to a directory is "not a directory").
const char* open_error(int dir, const char* piece, int error, bool directory) {
  struct stat st;
  if (error == ELOOP || (error == ENOTDIR && fstatat(dir, piece, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)))
    return directory ? msg::plugin_dir_link : msg::plugin_link;
  return std::strerror(error);
}

struct Opened {
  int fd = -1;                // the library, checked; -1 when refused
  const char* why = nullptr;  // why it was refused
};

Opened refuse(int fd, const char* why) {
  if (fd >= 0) close(fd);
  return {-1, why};
}

// Opens `name` (below the working directory, at most NAME_MAX_LEN long)
// for loading; each directory on the way is checked on its own descriptor
// before the next name is looked up in it.
Opened open_candidate(const char* name) {
  if (const char* why = bad_name(name)) return {-1, why};
  // O_PATH: a directory the player may search but not list will do.
  int dir = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return {-1, std::strerror(errno)};
  const char* part = name;
  for (;;) {
    struct stat st;
    if (fstat(dir, &st) != 0) return refuse(dir, std::strerror(errno));
    if (const char* why = unsafe(st, true)) return refuse(dir, why);
    const char* slash = std::strchr(part, '/');
    if (!slash) break;
    char piece[NAME_MAX_LEN + 1];
    const size_t len = size_t(slash - part);
    std::memcpy(piece, part, len);
    piece[len] = 0;
    part = slash + 1;
    if (len == 0 || std::strcmp(piece, ".") == 0) continue;
    const int sub = openat(dir, piece, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) return refuse(dir, open_error(dir, piece, errno, true));
    close(dir);
    dir = sub;
  }
  // O_NONBLOCK: a FIFO under a library's name must not hold up the start.
  const int fd = openat(dir, part, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return refuse(dir, open_error(dir, part, errno, false));
  close(dir);
  struct stat st;
  if (fstat(fd, &st) != 0) return refuse(fd, std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return refuse(fd, msg::plugin_not_file);
  if (const char* why = unsafe(st, false)) return refuse(fd, why);
  return {fd, nullptr};
}

// The whole file behind `fd`, for reading its symbol table.
const char* read_whole(int fd, std::vector<uint8_t>& bytes) {
  struct stat st;
  if (fstat(fd, &st) != 0) return std::strerror(errno);
  if (st.st_size > MAX_LIBRARY_BYTES) return msg::plugin_too_large;
  bytes.resize(size_t(st.st_size));
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = pread(fd, bytes.data() + done, bytes.size() - done, off_t(done));
    if (n <= 0) return msg::plugin_unreadable;
    done += size_t(n);
  }
  return nullptr;
}

// ---- libraries in memory ---------------------------------------------------------------

// The dynamic loader knows a library by the name it was opened under,
// "/proc/self/fd/N": if N were given out again while that library is in
// memory, opening another file under the same name would give the old
// library. So a library's descriptor stays open while the library does.
struct Loaded {
  void* handle = nullptr;
  int fd = -1;
};
std::array<Loaded, MAX_PLUGINS + 1> loaded;  // the plug-ins and one candidate

struct FdPath {
  char text[32];
  explicit FdPath(int fd) { std::snprintf(text, sizeof text, "/proc/self/fd/%d", fd); }
};

bool in_memory(int fd) {
  void* h = dlopen(FdPath(fd).text, RTLD_LAZY | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

// Closes a handle, and its descriptor once the library is gone. One still
// in memory (loaded twice, or one that cannot be unloaded) keeps its
// descriptor open to the end of the run.
void close_library(void* handle) {
  auto it = std::find_if(loaded.rbegin(), loaded.rend(), [&](const Loaded& l) { return l.handle == handle; });
  dlclose(handle);
  if (it == loaded.rend()) return;
  if (!in_memory(it->fd)) close(it->fd);
  *it = Loaded{};
}

// Closes a library that is no plug-in (or that refused itself) and says
// why, when the loader is the one to say it.
void* refused(void* handle, const char* why) {
  close_library(handle);
  if (why) {
    std::printf("%s\n", why);
    dll_error = why;
  }
  return nullptr;
}

// A library that cannot be taken: "Not found" as for a missing one, and
// the reason for the player on standard error.
void* not_loaded(const char* path, const char* why) {
  std::fprintf(stderr, "Refusing dll [%s]: %s\n", path, why);
  std::printf("%s\n", msg::plugin_not_found);
  return nullptr;
}

// The checked library behind `fd` (which this takes over), if its symbol
// table defines the main entry: loaded, and its entry points run.
void* load_opened(int fd, const char* path) {
  const char* why = nullptr;
  ElfAnswer answer = ELF_UNLOADABLE;
  {
    std::vector<uint8_t> bytes;
    why = read_whole(fd, bytes);
    if (!why) answer = elf_defines_function(bytes, MAIN_NAMES, &why);
  }
  auto slot = std::find_if(loaded.begin(), loaded.end(), [](const Loaded& l) { return l.fd < 0; });
  if (answer == ELF_DEFINES && slot == loaded.end()) answer = ELF_UNLOADABLE, why = msg::plugin_too_many;
  if (answer != ELF_DEFINES) close(fd);
  if (answer == ELF_UNLOADABLE) return not_loaded(path, why);
  if (answer == ELF_LACKS) {
    // As when the loader finds no entry point, but nothing of it has run.
    std::printf("%s\n", msg::plugin_no_entry);
    dll_error = msg::plugin_no_entry;
    return nullptr;
  }
  void* handle = dlopen(FdPath(fd).text, RTLD_LAZY);
  if (!handle) {
    const char* error = dlerror();
    close(fd);
    return not_loaded(path, error ? error : msg::plugin_unreadable);
  }
  *slot = {handle, fd};
  auto main_entry = reinterpret_cast<MainEntry>(entry(handle, MAIN_NAMES));
  if (!main_entry) return refused(handle, msg::plugin_no_entry);
  plugin_call(main_entry, ZOT_import, ZOT_export);
  if (dll_error) return refused(handle, nullptr);
  auto library_entry = reinterpret_cast<LibraryEntry>(entry(handle, LIBRARY_NAMES));
  if (!library_entry) return refused(handle, msg::plugin_no_library);
  plugin_call(library_entry, COM_export);
  if (dll_error) return refused(handle, nullptr);
  return handle;
}

// ZOT_LoadDll. In the auto-load scan (`scan`) a candidate refused at its
// opening is passed over, with a line on standard error only.
void* load_dll(char* name, bool scan) {
  for (char* c = name; *c; c++)
    if (*c == '\\') *c = '/';
  dll_error = nullptr;
  if (std::strlen(name) > NAME_MAX_LEN) {
    std::printf("%s\n", msg::plugin_not_found);
    return nullptr;
  }
  char path[NAME_MAX_LEN + 3];
  std::snprintf(path, sizeof path, "./%s", name);
#ifdef __EMSCRIPTEN__
  // A browser cannot load native libraries: a game's IMPORT ends with
  // "DLL not found!", and the start-up scan finds nothing.
  if (!scan) {
    trace("Loading dll [%s]\n", path);
    std::printf("Not found\n");
  }
  return nullptr;
#endif
  Opened lib = open_candidate(name);
  if (lib.fd < 0 && scan) {
    std::fprintf(stderr, "Skipping dll [%s]: %s\n", path, lib.why);
    return nullptr;
  }
  trace("Loading dll [%s]\n", path);
  if (lib.fd < 0) return not_loaded(path, lib.why);
  return load_opened(lib.fd, path);
}

bool refused_full_table() {
  if (nDLL < MAX_PLUGINS) return false;
  std::printf("%s\n", msg::plugin_too_many);
  return true;
}

// The game's IMPORT: the plug-in joins the loaded ones.
bool game_import(const char* text) {
  if (refused_full_table()) return false;
  // The name is replaced in place, in the game's own text.
  char* name = const_cast<char*>(text);
  const size_t len = std::strlen(name);
  void* handle = ZOT_LoadDll(name);
  const auto first = int((reinterpret_cast<int32_t*>(name) - mem));
  mem_written(first, int(len / sizeof(int32_t)) + 1);
  if (!handle) return false;
  pe[nDLL++] = handle;
  return true;
}

}  // namespace

void CMP_export(const char*, void (*function)(), int) {
  if (extern_count >= MAX_EXTERNS) {
    std::printf("%s\n", msg::plugin_too_many_functions);
    return;
  }
  ExternDirs[extern_count++] = function;
}

void CNT_export(const char*, void (*)(), int) {}

void* ZOT_LoadDll(char* name) { return load_dll(name, false); }

void ZOT_UnLoadDll(void* handle) {
  if (!handle) return;
  if (auto end = reinterpret_cast<EndEntry>(entry(handle, END_NAMES))) plugin_call(end, ZOT_import, ZOT_RemoveExport);
  close_library(handle);
}

void LookForAutoLoadDlls() {
  nDLL = 0;
  if (setting_no_plugins) return;
  COM_export = CNT_export;
  find_t found;
  for (unsigned none = _dos_findfirst("*.so", 0, &found); !none; none = _dos_findnext(&found)) {
    if (refused_full_table()) break;
    const int before = export_count();
    char name[sizeof found.name];
    std::memcpy(name, found.name, sizeof name);
    void* handle = load_dll(name, true);
    if (handle && !dll_error) {
      ExportEntry* autoload = findexportentry("Autoload");
      if (autoload && autoload->value) {
        pe[nDLL++] = handle;
        continue;
      }
    }
    if (handle) close_library(handle);
    // Nothing may point into a library that is gone, whoever closed it.
    drop_front_exports(export_count() - before);
  }
  COM_export = CMP_export;
}

void unload_plugins() {
  while (nDLL > 0) ZOT_UnLoadDll(pe[--nDLL]);
  clear_hooks();
}

void plugins_start() {
  unload_plugins();
  std::fill(std::begin(ExternDirs), std::end(ExternDirs), nullptr);
  extern_count = 0;
  clear_exports();
  register_exports();
  plugin_import = game_import;
  unload_all_plugins = unload_plugins;
}
