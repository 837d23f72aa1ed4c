// exchange.cpp - the symbol exchange, the run-time's exports and the hook
// import.
#include "plugins/exchange.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/memory_image.h"
#include "core/scheduler.h"
#include "graphics/fonts.h"
#include "graphics/ghost.h"
#include "graphics/graphics.h"
#include "graphics/palette.h"
#include "graphics/screen.h"
#include "graphics/texts.h"
#include "input/keyboard.h"
#include "math/random.h"
#include "plugins/zot_plugin.h"
#include "render/mode7.h"
#include "render/scroll.h"
#include "render/sprite.h"

// Keeps a singly linked list of names and pointers through which the run-time and its plug-ins
// reach each other's data and functions. New entries go in at the front, and a lookup walks from
// there comparing the names' text. register_exports fills the list from the rows in zot_plugin.h;
// import_hooks later reads the hook names back out of it into the run-time's hook pointers. While
// dll_error is non-null imports answer null, but exporting and removing still work.
const char* dll_error = "No error";
int dll_loaded = 0;
void (*process_sound)() = nullptr;

namespace {

ExportEntry* exports = nullptr;

// Data pointers and function pointers travel as void*, as the exchange's
// C interface has them.
template <class F>
void* as_value(F* f) {
  return reinterpret_cast<void*>(f);
}

// Takes the hook `name` into *hook (null when no plug-in exports it).
template <class F>
void take(F** hook, const char* name) {
  *hook = reinterpret_cast<F*>(ZOT_import(name));
}

}  // namespace

ExportEntry* findexportentry(const char* name) {
  for (ExportEntry* e = exports; e; e = e->next)
    if (std::strcmp(e->name, name) == 0) return e;
  return nullptr;
}

ExportEntry* ZOT_export(const char* name, void* value) {
  if (!name) return nullptr;
  if (ExportEntry* e = findexportentry(name)) return e;
  auto* e = static_cast<ExportEntry*>(std::malloc(sizeof(ExportEntry)));
  if (!e) return nullptr;
  *e = {exports, name, value};
  exports = e;
  return e;
}

void* ZOT_import(const char* name) {
  if (dll_error || !name) return nullptr;
  ExportEntry* e = findexportentry(name);
  return e ? e->value : nullptr;
}

void ZOT_RemoveExport(const char* name) {
  if (!name) return;
  ExportEntry* e = findexportentry(name);
  if (!e) return;
  // The links run one way, so moving the front's content into the found entry avoids searching for
  // its predecessor. With C, B, A in the list, removing A leaves B, C. A found entry that is
  // itself the front is copied onto itself, then freed.
  ExportEntry* front = exports;
  e->name = front->name;
  e->value = front->value;
  exports = front->next;
  std::free(front);
}

int export_count() {
  int n = 0;
  for (ExportEntry* e = exports; e; e = e->next) n++;
  return n;
}

void drop_front_exports(int n) {
  // An n beyond the length stops at the empty list; zero or less removes nothing.
  while (n-- > 0 && exports) {
    ExportEntry* front = exports;
    exports = front->next;
    std::free(front);
  }
}

void clear_exports() {
  drop_front_exports(export_count());
  dll_error = "No error";
  dll_loaded = 0;
}

// The names and what goes under them come from plugins/zot_plugin.h.
void register_exports() {
// The row X(ZOT_RAND, _random) becomes ZOT_export("zot_rand", as_value(&_random));
#define ZOT_EXPORT_FUNCTION(name, function) ZOT_export(name, as_value(&function));
#define ZOT_EXPORT_DATA(name, address) ZOT_export(name, address);
  ZOT_EXPORTED_FUNCTIONS(ZOT_EXPORT_FUNCTION)
  ZOT_EXPORTED_DATA(ZOT_EXPORT_DATA)
#undef ZOT_EXPORT_FUNCTION
#undef ZOT_EXPORT_DATA
}

namespace {

template <class F>
void set_all(F take_one) {
#define ZOT_TAKE_HOOK(name, hook) take_one(&hook, name);
  ZOT_HOOKS(ZOT_TAKE_HOOK)
#undef ZOT_TAKE_HOOK
}

}  // namespace

void import_hooks() {
  dll_loaded = 1;
  // The hook pointers differ in function type, so auto** lets take deduce the type to cast to.
  set_all([](auto** hook, const char* name) { take(hook, name); });
}

void clear_hooks() {
  // Only the pointers are reset; entries in the exchange stay.
  set_all([](auto** hook, const char*) { *hook = nullptr; });
}
