/* zot_plugin.h - the one header a zot32run plug-in compiles against.
 *
 * A plug-in is a shared library ("name.so") in the game's working
 * directory: native code, running with all the rights of the player.
 * Before any of it runs, the run-time checks the opened file: a regular
 * file, not a symbolic link, owned by the player (or root) and writable by
 * nobody else, in a directory nobody else can write to, whose dynamic
 * symbol table defines zotmain as a function; then it loads exactly that
 * file. The run-time and the plug-in meet through the symbol exchange,
 * a table of named pointers: the run-time enters the addresses of its data
 * and a few services under the names below; a plug-in imports what it needs
 * and exports its own hooks under the hook names. The first value entered
 * for a name stays: a plug-in cannot replace what the run-time exported.
 *
 * Entry points (plain C names; "_zotmain" and "W?zotmain" are tried too):
 *
 *   void zotmain(zot_import_fn import, zot_export_fn export_);   every load, first
 *   void zotlibrary(zot_register_fn register_);                  every load, then
 *   void zotend(zot_import_fn import, zot_remove_fn remove);     at unload, optional
 *
 * Two ways in:
 *   - auto-load: at start-up every "*.so" of the working directory is tried;
 *     one that exports a non-null "Autoload" entry stays loaded (and so does
 *     every later one that loads cleanly). Auto-loaded plug-ins give hooks,
 *     never game-callable functions. ZOT_NO_PLUGINS=1 turns this off.
 *   - the game's IMPORT "name.so": the plug-in's registered functions get the
 *     next function numbers, in the order it registers them, and the game
 *     calls them with EXTERN n.
 *
 * Hooks are looked up once, at the end of the first frame: a plug-in loaded
 * later contributes functions but no hooks, and no hook is installed when
 * the last load before that failed.
 *
 * A registered function takes no C arguments: like a built-in, it pops its
 * arguments from the stack and leaves one result where the first was.
 *
 *   static int32_t* stack; static int* sp;      // imported in zotmain
 *   static void add(void) {                     // add(a, b) -> a + b
 *     int32_t b = stack[(*sp)--];
 *     stack[*sp] += b;
 *   }
 *   void zotlibrary(zot_register_fn reg) { reg("add", add, 2); }
 */
#ifndef ZOT_PLUGIN_H
#define ZOT_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* (*zot_import_fn)(const char* name);
typedef void* (*zot_export_fn)(const char* name, void* value);
typedef void (*zot_remove_fn)(const char* name);
typedef void (*zot_function)(void);
typedef void (*zot_register_fn)(const char* name, zot_function function, int parameters);

/* ---- what the run-time exports ------------------------------------------------------ */

#define ZOT_FOPEN "zot_fopen"           /* FILE* (*)(const char*, const char*) */
#define ZOT_FCLOSE "zot_fclose"         /* int (*)(FILE*) */
#define ZOT_MALLOC "zot_malloc"         /* void* (*)(size_t) */
#define ZOT_FREE "zot_free"             /* void (*)(void*) */
#define ZOT_RAND "zot_rand"             /* int (*)(int min, int max) */
#define ZOT_TEXT_OUT "zot_text_out"     /* void (*)(const char*, int x, int y): system font into the frame */
#define ZOT_STACK "stack"               /* int32_t[]: the stack */
#define ZOT_SP "sp"                     /* int*: index of the stack's top */
#define ZOT_WIDE "wide"                 /* int*: screen width */
#define ZOT_HEIGHT "height"             /* int*: screen height */
#define ZOT_BUFFER "buffer"             /* uint8_t**: the frame being composed */
#define ZOT_BACKGROUND "background"     /* uint8_t**: the background */
#define ZOT_SS_TIME "ss_time"           /* int*: screensaver delay, hundredths */
#define ZOT_SS_STATUS "ss_status"       /* int*: 0 stops the screensaver */
#define ZOT_SS_EXIT "ss_exit"           /* int*: set to end the screensaver */
#define ZOT_PROCESS_SIZE "process_size" /* int*: cells per process block */
#define ZOT_ID "id_offset"              /* int*: the running process */
#define ZOT_ID_INIT "id_init_offset"    /* int*: the root process */
#define ZOT_ID_START "id_start_offset"  /* int*: the first process block */
#define ZOT_ID_END "id_end_offset"      /* int*: the last process block */
#define ZOT_SET_PALETTE "set_palette"   /* int*: set to 1 to have the palette applied */
#define ZOT_GHOST "ghost"               /* uint8_t**: the 256 x 256 transparency table */
#define ZOT_MEM "mem"                   /* int32_t[]: the memory image */
#define ZOT_PALETTE "palette"           /* uint8_t[768]: the game's palette, 0..63 */
#define ZOT_ACTIVE_PALETTE "active_palette" /* uint8_t[768]: the palette as shown */
#define ZOT_KEY "key"                   /* uint8_t[128]: key states by scan code */

/* Export this with any non-null value to stay loaded as an auto-load plug-in. */
#define ZOT_AUTOLOAD "Autoload"

/* ---- hooks a plug-in may export --------------------------------------------------------
 * All take no arguments and return nothing, except where noted. */

#define ZOT_HOOK_SET_VIDEO_MODE "set_video_mode"           /* replaces setting the video mode */
#define ZOT_HOOK_PROCESS_PALETTE "process_palette"         /* at every palette change */
#define ZOT_HOOK_PROCESS_ACTIVE_PALETTE "process_active_palette" /* after every fade step */
#define ZOT_HOOK_PROCESS_SOUND "process_sound"             /* imported, never called */
#define ZOT_HOOK_PROCESS_FPG "process_fpg"                 /* void (*)(char* file, int length) */
#define ZOT_HOOK_PROCESS_MAP "process_map"                 /* void (*)(char* file, int length) */
#define ZOT_HOOK_PROCESS_FNT "process_fnt"                 /* void (*)(char* file, int length) */
#define ZOT_HOOK_BACKGROUND_TO_BUFFER "background_to_buffer" /* replaces the background restore */
#define ZOT_HOOK_BUFFER_TO_VIDEO "buffer_to_video"         /* replaces showing the frame */
#define ZOT_HOOK_POST_PROCESS_SCROLL "post_process_scroll" /* a scroll plane drawn, before its processes */
#define ZOT_HOOK_POST_PROCESS_M7 "post_process_m7"         /* a mode-7 floor drawn, before its processes */
#define ZOT_HOOK_POST_PROCESS_BUFFER "post_process_buffer" /* the frame drawn, before it is shown */
#define ZOT_HOOK_POST_PROCESS "post_process"               /* after the scheduler's every pick */
#define ZOT_HOOK_PUT_SPRITE "put_sprite" /* void (*)(uint8_t* pixels, int x, int y, int w, int h,
                                            int cx, int cy, int angle, int size, int flags):
                                            replaces drawing a process */
#define ZOT_HOOK_SS_INIT "ss_init"       /* the screensaver starts */
#define ZOT_HOOK_SS_FRAME "ss_frame"     /* one screensaver frame; its presence enables it */
#define ZOT_HOOK_SS_END "ss_end"         /* the screensaver ends */

/* ---- the same names as lists ---------------------------------------------------------
 * One row a name, in the order the run-time enters them: X(NAME, run-time side). The second
 * column is what the run-time exchanges under the name (its own function or variable); it is
 * text the run-time's exchange expands, and means nothing to a plug-in, which needs only the
 * names above. A name added to the exchange is added here, and nowhere else. */

#define ZOT_EXPORTED_FUNCTIONS(X) \
  X(ZOT_FOPEN, std::fopen)        \
  X(ZOT_FCLOSE, std::fclose)      \
  X(ZOT_MALLOC, std::malloc)      \
  X(ZOT_FREE, std::free)          \
  X(ZOT_RAND, _random)            \
  X(ZOT_TEXT_OUT, text_out)

#define ZOT_EXPORTED_DATA(X)              \
  X(ZOT_STACK, pila)                      \
  X(ZOT_SP, &sp)                          \
  X(ZOT_WIDE, &vga_an)                    \
  X(ZOT_HEIGHT, &vga_al)                  \
  X(ZOT_BUFFER, &copia)                   \
  X(ZOT_BACKGROUND, &copia2)              \
  X(ZOT_SS_TIME, &ss_time)                \
  X(ZOT_SS_STATUS, &ss_status)            \
  X(ZOT_SS_EXIT, &ss_exit)                \
  X(ZOT_PROCESS_SIZE, &iloc_len)          \
  X(ZOT_ID, &id)                          \
  X(ZOT_ID_INIT, &id_init)                \
  X(ZOT_ID_START, &id_start)              \
  X(ZOT_ID_END, &id_end)                  \
  X(ZOT_SET_PALETTE, &activar_paleta)     \
  X(ZOT_GHOST, &ghost)                    \
  X(ZOT_MEM, mem)                         \
  X(ZOT_PALETTE, paleta)                  \
  X(ZOT_ACTIVE_PALETTE, dac)              \
  X(ZOT_KEY, kbdFLAGS)

#define ZOT_HOOKS(X)                                             \
  X(ZOT_HOOK_SET_VIDEO_MODE, set_video_mode)                     \
  X(ZOT_HOOK_PROCESS_PALETTE, process_palette)                   \
  X(ZOT_HOOK_PROCESS_ACTIVE_PALETTE, process_active_palette)     \
  X(ZOT_HOOK_PROCESS_SOUND, process_sound)                       \
  X(ZOT_HOOK_PROCESS_FPG, process_fpg)                           \
  X(ZOT_HOOK_PROCESS_MAP, process_map)                           \
  X(ZOT_HOOK_PROCESS_FNT, process_fnt)                           \
  X(ZOT_HOOK_BACKGROUND_TO_BUFFER, background_to_buffer)         \
  X(ZOT_HOOK_BUFFER_TO_VIDEO, buffer_to_video)                   \
  X(ZOT_HOOK_POST_PROCESS_SCROLL, post_process_scroll)           \
  X(ZOT_HOOK_POST_PROCESS_M7, post_process_m7)                   \
  X(ZOT_HOOK_POST_PROCESS_BUFFER, post_process_buffer)           \
  X(ZOT_HOOK_POST_PROCESS, post_process)                         \
  X(ZOT_HOOK_PUT_SPRITE, putsprite)                              \
  X(ZOT_HOOK_SS_INIT, ss_init)                                   \
  X(ZOT_HOOK_SS_FRAME, ss_frame)                                 \
  X(ZOT_HOOK_SS_END, ss_end)

/* ---- entry points ----------------------------------------------------------------------- */

#if defined(__GNUC__)
#define ZOT_PLUGIN_EXPORT __attribute__((visibility("default")))
#else
#define ZOT_PLUGIN_EXPORT
#endif

ZOT_PLUGIN_EXPORT void zotmain(zot_import_fn import, zot_export_fn export_);
ZOT_PLUGIN_EXPORT void zotlibrary(zot_register_fn register_);
ZOT_PLUGIN_EXPORT void zotend(zot_import_fn import, zot_remove_fn remove);

#ifdef __cplusplus
}
#endif

#endif /* ZOT_PLUGIN_H */
