/* tp_hooks.c - a test plug-in that stays loaded (Autoload), exports every
 * hook, and counts each call in its exported "tp_counts". It also tries to
 * replace "mem", and keeps in "tp_seen_mem" what importing "mem" gave it
 * afterwards. The screensaver starts at once and ends itself after two
 * frames. */
#include "zot_plugin.h"

/* Each value is an index into counts. loader_test.cpp repeats this list to read "tp_counts", so a
   change of order here must be made there too. */
enum {
  H_SET_VIDEO_MODE, H_PALETTE, H_ACTIVE_PALETTE, H_FPG, H_MAP, H_FNT, H_BACKGROUND, H_VIDEO, H_SCROLL, H_M7,
  H_BUFFER, H_POST, H_SPRITE, H_SS_INIT, H_SS_FRAME, H_SS_END, H_COUNT
};
static int counts[H_COUNT];
/* Only its address matters: a value for "mem" that differs from the run-time's own. */
static int dummy_mem[4];
static void* seen_mem;
/* Point at the run-time's own cells once zotmain has imported them; the screensaver hooks write
   through them. */
static int *ss_time, *ss_exit;

static void set_video_mode(void) { counts[H_SET_VIDEO_MODE]++; }
static void palette(void) { counts[H_PALETTE]++; }
static void active_palette(void) { counts[H_ACTIVE_PALETTE]++; }
static void fpg(char* data, int len) { (void)data; (void)len; counts[H_FPG]++; }
static void map(char* data, int len) { (void)data; (void)len; counts[H_MAP]++; }
static void fnt(char* data, int len) { (void)data; (void)len; counts[H_FNT]++; }
static void background(void) { counts[H_BACKGROUND]++; }
static void video(void) { counts[H_VIDEO]++; }
static void scroll(void) { counts[H_SCROLL]++; }
static void m7(void) { counts[H_M7]++; }
static void buffer(void) { counts[H_BUFFER]++; }
static void post(void) { counts[H_POST]++; }
static void sprite(uint8_t* p, int x, int y, int w, int h, int cx, int cy, int a, int s, int f) {
  (void)p; (void)x; (void)y; (void)w; (void)h; (void)cx; (void)cy; (void)a; (void)s; (void)f;
  counts[H_SPRITE]++;
}
static void ss_init(void) { counts[H_SS_INIT]++; }
/* Counts first, then tests: call 1 gives 1 % 2 = 1 and goes on, call 2 gives 0 and asks for the
   end. As the count is never reset, a second run would end at call 4. */
static void ss_frame(void) {
  if (++counts[H_SS_FRAME] % 2 == 0) *ss_exit = 1;
}
static void ss_end(void) {
  counts[H_SS_END]++;
  *ss_time = 1000000; /* once is enough */
}

void zotmain(zot_import_fn import, zot_export_fn export_) {
  ss_time = (int*)import(ZOT_SS_TIME);
  ss_exit = (int*)import(ZOT_SS_EXIT);
  *ss_time = 0;
  /* Must come before the import below: if this export replaced the first value, seen_mem would
     hold dummy_mem instead of the run-time's memory. */
  export_(ZOT_MEM, dummy_mem);
  seen_mem = import(ZOT_MEM);
  /* Exports the variable's address, so a reader has to dereference once more to get the imported
     pointer. */
  export_("tp_seen_mem", &seen_mem);
  export_("tp_counts", counts);
  export_(ZOT_AUTOLOAD, (void*)1);
  /* The cast to void* hides the signature from the compiler, here and below, so each hook's
     parameters must be matched by hand to what the run-time passes. */
  export_(ZOT_HOOK_SET_VIDEO_MODE, (void*)set_video_mode);
  export_(ZOT_HOOK_PROCESS_PALETTE, (void*)palette);
  export_(ZOT_HOOK_PROCESS_ACTIVE_PALETTE, (void*)active_palette);
  export_(ZOT_HOOK_PROCESS_FPG, (void*)fpg);
  export_(ZOT_HOOK_PROCESS_MAP, (void*)map);
  export_(ZOT_HOOK_PROCESS_FNT, (void*)fnt);
  export_(ZOT_HOOK_BACKGROUND_TO_BUFFER, (void*)background);
  export_(ZOT_HOOK_BUFFER_TO_VIDEO, (void*)video);
  export_(ZOT_HOOK_POST_PROCESS_SCROLL, (void*)scroll);
  export_(ZOT_HOOK_POST_PROCESS_M7, (void*)m7);
  export_(ZOT_HOOK_POST_PROCESS_BUFFER, (void*)buffer);
  export_(ZOT_HOOK_POST_PROCESS, (void*)post);
  export_(ZOT_HOOK_PUT_SPRITE, (void*)sprite);
  export_(ZOT_HOOK_SS_INIT, (void*)ss_init);
  export_(ZOT_HOOK_SS_FRAME, (void*)ss_frame);
  export_(ZOT_HOOK_SS_END, (void*)ss_end);
}

void zotlibrary(zot_register_fn register_) { (void)register_; }
