// externs.h - the game-callable plug-in functions and the game's plug-in
// import, as the interpreter sees them.
//
// The plug-in loader fills these; the interpreter only calls through them.
#pragma once

constexpr int MAX_EXTERNS = 1024;

// Plug-in functions by number (EXTERN); null where none is registered.
extern void (*ExternDirs[MAX_EXTERNS])();
// Next free function number.
extern int extern_count;

// Loads the plug-in named `name` for the game's IMPORT; false when it cannot
// be loaded. Null until the plug-in loader is present.
extern bool (*plugin_import)(const char* name);
