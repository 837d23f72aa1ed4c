// process_builtins.h - the built-ins that act on processes: signal, key,
// get_id, let_me_alone and exit.
//
// Depends on: memory image, process tree, scheduler, keyboard, errors.
#pragma once

void _signal();       // 0
void _key();          // 1
void get_id();        // 9
void let_me_alone();  // 66
void _exit_dos();     // 67

// Unloads every plug-in, the last loaded first (set by the plug-in loader).
extern void (*unload_all_plugins)();
