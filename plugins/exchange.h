// exchange.h - the symbol exchange between the run-time and its plug-ins:
// a list of named pointers, the run-time's exports, and the hooks it takes
// from plug-ins at the end of the first frame.
//
// Depends on: every subsystem whose data is exported or whose hooks are
// installed (core, graphics, render, input, math).
#pragma once

// One name and its value. Names are not copied: the one who enters a name
// owns its text.
struct ExportEntry {
  ExportEntry* next;
  const char* name;
  void* value;
};

// The message of the last failed load; null after a successful one.
// Starts as "No error", so no hook is taken before any plug-in loaded.
extern const char* dll_error;
// 1 once the hooks have been taken.
extern int dll_loaded;
// Imported for plug-ins, never called.
extern void (*process_sound)();

// Enters name unless it is there already (the first value stays); returns
// its entry, or null when no entry can be had.
ExportEntry* ZOT_export(const char* name, void* value);
// The value of name, or null; null for every name while dll_error is set.
void* ZOT_import(const char* name);
// Takes name out: the front entry's name and value move into its entry.
void ZOT_RemoveExport(const char* name);
ExportEntry* findexportentry(const char* name);

// How many entries there are (the loader removes a closed candidate's).
int export_count();
// Removes the n entries at the front.
void drop_front_exports(int n);
// Empties the exchange (start of a run).
void clear_exports();

// The run-time's own exports, in their fixed order.
void register_exports();
// The first frame end: every hook imported into its pointer.
void import_hooks();
// Every hook back to null (the libraries are gone).
void clear_hooks();
