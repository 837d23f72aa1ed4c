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
#include "render/mode7.h"
#include "render/scroll.h"
#include "render/sprite.h"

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

void register_exports() {
  ZOT_export("zot_fopen", as_value(&std::fopen));
  ZOT_export("zot_fclose", as_value(&std::fclose));
  ZOT_export("zot_malloc", as_value(&std::malloc));
  ZOT_export("zot_free", as_value(&std::free));
  ZOT_export("zot_rand", as_value(&_random));
  ZOT_export("zot_text_out", as_value(&text_out));
  ZOT_export("stack", pila);
  ZOT_export("sp", &sp);
  ZOT_export("wide", &vga_an);
  ZOT_export("height", &vga_al);
  ZOT_export("buffer", &copia);
  ZOT_export("background", &copia2);
  ZOT_export("ss_time", &ss_time);
  ZOT_export("ss_status", &ss_status);
  ZOT_export("ss_exit", &ss_exit);
  ZOT_export("process_size", &iloc_len);
  ZOT_export("id_offset", &id);
  ZOT_export("id_init_offset", &id_init);
  ZOT_export("id_start_offset", &id_start);
  ZOT_export("id_end_offset", &id_end);
  ZOT_export("set_palette", &activar_paleta);
  ZOT_export("ghost", &ghost);
  ZOT_export("mem", mem);
  ZOT_export("palette", paleta);
  ZOT_export("active_palette", dac);
  ZOT_export("key", kbdFLAGS);
}

namespace {

template <class F>
void set_all(F take_one) {
  take_one(&set_video_mode, "set_video_mode");
  take_one(&process_palette, "process_palette");
  take_one(&process_active_palette, "process_active_palette");
  take_one(&process_sound, "process_sound");
  take_one(&process_fpg, "process_fpg");
  take_one(&process_map, "process_map");
  take_one(&process_fnt, "process_fnt");
  take_one(&background_to_buffer, "background_to_buffer");
  take_one(&buffer_to_video, "buffer_to_video");
  take_one(&post_process_scroll, "post_process_scroll");
  take_one(&post_process_m7, "post_process_m7");
  take_one(&post_process_buffer, "post_process_buffer");
  take_one(&post_process, "post_process");
  take_one(&putsprite, "put_sprite");
  take_one(&ss_init, "ss_init");
  take_one(&ss_frame, "ss_frame");
  take_one(&ss_end, "ss_end");
}

}  // namespace

void import_hooks() {
  dll_loaded = 1;
  set_all([](auto** hook, const char* name) { take(hook, name); });
}

void clear_hooks() {
  set_all([](auto** hook, const char*) { *hook = nullptr; });
}
