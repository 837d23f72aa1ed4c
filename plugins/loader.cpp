// loader.cpp - plug-in libraries: loading with their entry points, the
// auto-load scan, the game's IMPORT, unloading.
#include "plugins/loader.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstring>

#include "core/memory_image.h"
#include "core/process_builtins.h"
#include "files/lookup.h"
#include "plugins/exchange.h"
#include "plugins/externs.h"

void* pe[MAX_PLUGINS];
int nDLL = 0;
void (*COM_export)(const char* name, void (*function)(), int parameters) = CMP_export;

namespace {

constexpr size_t NAME_MAX_LEN = 254;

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

// Closes a library that is no plug-in (or that refused itself) and says
// why, when the loader is the one to say it.
void* refused(void* handle, const char* why) {
  dlclose(handle);
  if (why) {
    std::printf("%s\n", why);
    dll_error = why;
  }
  return nullptr;
}

bool refused_full_table() {
  if (nDLL < MAX_PLUGINS) return false;
  std::printf("%s\n", msg::plugin_too_many);
  return true;
}

// Loading a library runs its code: a candidate found lying in the working
// directory is taken only when nobody but its owner (the player, or root)
// can have changed it.
bool safe_candidate(const char* name) {
  struct stat st;
  if (stat(name, &st) != 0) return false;
  const char* why = nullptr;
  if (st.st_mode & (S_IWGRP | S_IWOTH))
    why = "writable by group or others";
  else if (st.st_uid != getuid() && st.st_uid != 0)
    why = "owned by another user";
  if (!why) return true;
  std::printf("Skipping dll [./%s]: %s\n", name, why);
  return false;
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

void* ZOT_LoadDll(char* name) {
  for (char* c = name; *c; c++)
    if (*c == '\\') *c = '/';
  dll_error = nullptr;
  if (std::strlen(name) > NAME_MAX_LEN) {
    std::printf("Not found\n");
    return nullptr;
  }
  char path[NAME_MAX_LEN + 3];
  std::snprintf(path, sizeof path, "./%s", name);
  std::printf("Loading dll [%s]\n", path);
#ifdef __EMSCRIPTEN__
  void* handle = nullptr;  // a browser cannot load native libraries
#else
  void* handle = dlopen(path, RTLD_LAZY);
#endif
  if (!handle) {
    std::printf("Not found\n");
    return nullptr;
  }
  auto main_entry = reinterpret_cast<MainEntry>(entry(handle, MAIN_NAMES));
  if (!main_entry) return refused(handle, msg::plugin_no_entry);
  main_entry(ZOT_import, ZOT_export);
  if (dll_error) return refused(handle, nullptr);
  auto library_entry = reinterpret_cast<LibraryEntry>(entry(handle, LIBRARY_NAMES));
  if (!library_entry) return refused(handle, msg::plugin_no_library);
  library_entry(COM_export);
  if (dll_error) return refused(handle, nullptr);
  return handle;
}

void ZOT_UnLoadDll(void* handle) {
  if (!handle) return;
  if (auto end = reinterpret_cast<EndEntry>(entry(handle, END_NAMES))) end(ZOT_import, ZOT_RemoveExport);
  dlclose(handle);
}

void LookForAutoLoadDlls() {
  COM_export = CNT_export;
  nDLL = 0;
  find_t found;
  for (unsigned none = _dos_findfirst("*.so", 0, &found); !none; none = _dos_findnext(&found)) {
    if (refused_full_table()) break;
    if (!safe_candidate(found.name)) continue;
    const int before = export_count();
    char name[sizeof found.name];
    std::memcpy(name, found.name, sizeof name);
    void* handle = ZOT_LoadDll(name);
    if (handle && !dll_error) {
      ExportEntry* autoload = findexportentry("Autoload");
      if (autoload && autoload->value) {
        pe[nDLL++] = handle;
        continue;
      }
    }
    if (handle) dlclose(handle);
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
