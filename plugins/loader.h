// loader.h - loading and unloading plug-ins: the game's IMPORT, the
// auto-load scan of the working directory at start-up, and the unloading
// at shut-down and by exit.
//
// Depends on: plugins/exchange.h (the symbol exchange), plugins/externs.h
// (the function table), files/lookup.h (the directory scan).
#pragma once

constexpr int MAX_PLUGINS = 128;

// The loaded plug-ins, in load order.
extern void* pe[MAX_PLUGINS];
extern int nDLL;

// The registrar handed to plug-ins: CMP_export normally, CNT_export while
// auto-load candidates are examined.
extern void (*COM_export)(const char* name, void (*function)(), int parameters);
void CMP_export(const char* name, void (*function)(), int parameters);
void CNT_export(const char* name, void (*function)(), int parameters);

// Opens "./name" once, checks it and loads exactly that file if it is a
// plug-in, then runs its entry points; the handle, or null. A name that is
// absolute or climbs out with ".." is refused.
void* ZOT_LoadDll(char* name);
// Runs the end entry if there is one, then closes the library.
void ZOT_UnLoadDll(void* handle);
// Start-up: every "*.so" of the working directory that asks to stay
// (none with ZOT_NO_PLUGINS).
void LookForAutoLoadDlls();
// Every plug-in still loaded, the last first.
void unload_plugins();
// The run-time's part at start-up: an empty exchange, its exports, the
// auto-load scan, and the interpreter's IMPORT and the exit paths wired.
void plugins_start();

// ---- messages ---------------------------------------------------------------------

namespace msg {
inline constexpr char plugin_not_found[] = "Not found";  // a library that cannot be taken
inline constexpr char plugin_no_entry[] = "Couldn't find ZOT entrypoint";
inline constexpr char plugin_no_library[] = "Couldn't find ZOT zotlibrary";
inline constexpr char plugin_too_many[] = "Too many plug-ins loaded (at most 128)";
inline constexpr char plugin_too_many_functions[] = "Too many plug-in functions (at most 1024)";
// Why a library is not loaded, after "Refusing dll [./name]: " or, in the
// auto-load scan, "Skipping dll [./name]: " (standard error).
inline constexpr char plugin_absolute[] = "an absolute name, not one below the working directory";
inline constexpr char plugin_climbs[] = "a name that climbs out of the working directory with ..";
inline constexpr char plugin_link[] = "a symbolic link";
inline constexpr char plugin_not_file[] = "not a regular file";
inline constexpr char plugin_writable[] = "writable by group or others";
inline constexpr char plugin_owner[] = "owned by another user";
inline constexpr char plugin_dir_link[] = "a directory on the way is a symbolic link";
inline constexpr char plugin_dir_writable[] = "in a directory writable by group or others";
inline constexpr char plugin_dir_owner[] = "in a directory owned by another user";
inline constexpr char plugin_too_large[] = "larger than 256 MiB";
inline constexpr char plugin_unreadable[] = "cannot be read";
}  // namespace msg
