// externs.cpp - storage for the plug-in function table.
#include "plugins/externs.h"

void (*ExternDirs[MAX_EXTERNS])() = {};
int extern_count = 0;
bool (*plugin_import)(const char* name) = nullptr;
