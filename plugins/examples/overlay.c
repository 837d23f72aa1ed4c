/* overlay.c - an auto-load plug-in: it stays loaded when found in the
 * game's working directory, writes the frame number in the corner of every
 * frame, and brings a screensaver (a band of colours sweeping the screen)
 * that ends at the first key or mouse movement.
 *
 * Build: cc -shared -fPIC -I<zot32run>/plugins overlay.c -o overlay.so */
#include <stdio.h>
#include <string.h>

#include "zot_plugin.h"

static void (*text_out)(const char*, int, int);
static uint8_t** buffer;
static int *wide, *height;
static int frames, sweep;

static void count_frame(void) {
  char text[32];
  snprintf(text, sizeof text, "frame %d", ++frames);
  text_out(text, 2, 2);
}

static void saver_start(void) { sweep = 0; }

static void saver_frame(void) {
  uint8_t* frame = *buffer;
  for (int y = 0; y < *height; y++) memset(frame + (size_t)y * (size_t)*wide, (y + sweep) & 255, (size_t)*wide);
  sweep += 2;
}

void zotmain(zot_import_fn import, zot_export_fn export_) {
  text_out = (void (*)(const char*, int, int))import(ZOT_TEXT_OUT);
  buffer = (uint8_t**)import(ZOT_BUFFER);
  wide = (int*)import(ZOT_WIDE);
  height = (int*)import(ZOT_HEIGHT);
  export_(ZOT_AUTOLOAD, (void*)1);
  export_(ZOT_HOOK_POST_PROCESS_BUFFER, (void*)count_frame);
  export_(ZOT_HOOK_SS_INIT, (void*)saver_start);
  export_(ZOT_HOOK_SS_FRAME, (void*)saver_frame);
}

void zotlibrary(zot_register_fn register_) { (void)register_; }

void zotend(zot_import_fn import, zot_remove_fn remove) {
  (void)import;
  remove(ZOT_HOOK_POST_PROCESS_BUFFER);
  remove(ZOT_HOOK_SS_INIT);
  remove(ZOT_HOOK_SS_FRAME);
  remove(ZOT_AUTOLOAD);
}
