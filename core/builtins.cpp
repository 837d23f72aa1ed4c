// builtins.cpp - the built-in dispatcher, its table and the built-ins it
// carries out itself.
//
// Depends on: every subsystem that carries out built-ins.
#include "core/builtins.h"

#include "collision/collision.h"
#include "core/errors.h"
#include "core/memory_image.h"
#include "core/messages.h"
#include "core/process_builtins.h"
#include "core/profiler.h"
#include "core/scheduler.h"
#include "files/save_load.h"
#include "graphics/draw.h"
#include "graphics/fli.h"
#include "graphics/fonts.h"
#include "graphics/graphics.h"
#include "graphics/palette.h"
#include "graphics/texts.h"
#include "input/mouse.h"
#include "math/angles.h"
#include "render/regions.h"
#include "sound/sound_builtins.h"
#include "render/mode7.h"
#include "render/scroll.h"
#include "math/arith.h"
#include "math/random.h"

// ---- built-ins carried out by the dispatcher ---------------------------------

static void push_zero() { pila[++sp] = 0; }
static void leave_top() {}  // the argument stays as the result
static void abs_top() { pila[sp] = zot_abs(pila[sp]); }
static void rand_seed_top() { init_rnd(pila[sp]); }
static void joy_button_top() {
  if (uint32_t(pila[sp]) > 3) {
    pila[sp] = 0;
    e(msg::bad_button);
    return;
  }
  pila[sp] = 1;  // every valid button reads as pressed
}

// ---- the table ---------------------------------------------------------------

struct BuiltinRow {
  void (*handler)();
  int8_t args;    // cells read below and at the top
  int8_t pushes;  // 1 when the built-in adds a cell
};

// same order as the built-in numbers; {} where the built-in is not carried out
static constexpr BuiltinRow builtin_rows[BUILTIN_COUNT] = {
    {_signal, 2, 0},         // 0 signal
    {_key, 1, 0},            // 1 key
    {load_pal, 1, 0},        // 2 load_pal
    {load_fpg, 1, 0},        // 3 load_fpg
    {start_scroll, 6, 0},    // 4 start_scroll
    {stop_scroll, 1, 0},     // 5 stop_scroll
    {out_region, 2, 0},      // 6 out_region
    {graphic_info, 3, 0},    // 7 graphic_info
    {collision, 1, 0},       // 8 collision
    {get_id, 1, 0},          // 9 get_id
    {get_disx, 2, 0},        // 10 get_distx
    {get_disy, 2, 0},        // 11 get_disty
    {get_angle, 1, 0},       // 12 get_angle
    {get_dist, 1, 0},        // 13 get_dist
    {fade, 4, 0},            // 14 fade
    {load_fnt, 1, 0},        // 15 load_fnt
    {_write, 5, 0},          // 16 write
    {write_int, 5, 0},       // 17 write_int
    {delete_text, 1, 0},     // 18 delete_text
    {move_text, 3, 0},       // 19 move_text
    {unload_fpg, 1, 0},      // 20 unload_fpg
    {zotrandom, 2, 0},       // 21 rand
    {define_region, 5, 0},   // 22 define_region
    {_xput, 8, 0},           // 23 xput
    {_put, 4, 0},            // 24 put
    {put_screen, 2, 0},      // 25 put_screen
    {map_xput, 8, 0},        // 26 map_xput
    {map_put, 5, 0},         // 27 map_put
    {put_pixel, 3, 0},       // 28 put_pixel
    {get_pixel, 2, 0},       // 29 get_pixel
    {map_put_pixel, 5, 0},   // 30 map_put_pixel
    {map_get_pixel, 4, 0},   // 31 map_get_pixel
    {get_point, 5, 0},       // 32 get_point
    {clear_screen, 0, 1},    // 33 clear_screen
    {save, 3, 0},            // 34 save
    {load, 2, 0},            // 35 load
    {set_mode, 1, 0},        // 36 set_mode
    {load_pcm, 2, 0},        // 37 load_pcm
    {unload_pcm, 1, 0},      // 38 unload_pcm
    {_sound, 3, 0},          // 39 sound
    {stop_sound, 1, 0},      // 40 stop_sound
    {change_sound, 3, 0},    // 41 change_sound
    {set_fps, 2, 0},         // 42 set_fps
    {start_fli, 3, 0},       // 43 start_fli
    {frame_fli, 0, 1},       // 44 frame_fli
    {end_fli, 0, 1},         // 45 end_fli
    {reset_fli, 0, 1},       // 46 reset_fli
    {leave_top, 1, 0},       // 47 system
    {refresh_scroll, 1, 0},  // 48 refresh_scroll
    {fget_dist, 4, 0},       // 49 fget_dist
    {fget_angle, 4, 0},      // 50 fget_angle
    {leave_top, 0, 0},       // 51 play_cd
    {push_zero, 0, 1},       // 52 stop_cd
    {push_zero, 0, 1},       // 53 is_playing_cd
    {start_mode7, 6, 0},     // 54 start_mode7
    {stop_mode7, 1, 0},      // 55 stop_mode7
    {advance, 1, 0},         // 56 advance
    {abs_top, 1, 0},         // 57 abs
    {fade_on, 0, 1},         // 58 fade_on
    {fade_off, 0, 1},        // 59 fade_off
    {rand_seed_top, 1, 0},   // 60 rand_seed
    {_sqrt, 1, 0},           // 61 sqrt
    {_pow, 2, 0},            // 62 pow
    {map_block_copy, 9, 0},  // 63 map_block_copy
    {_move_scroll, 1, 0},    // 64 move_scroll
    {near_angle, 3, 0},      // 65 near_angle
    {let_me_alone, 0, 1},    // 66 let_me_alone
    {_exit_dos, 1, 0},       // 67 exit
    {roll_palette, 3, 0},    // 68 roll_palette
    {get_real_point, 3, 0},  // 69 get_real_point
    {joy_button_top, 1, 0},  // 70 get_joy_button
    {get_joy_position, 1, 0},  // 71 get_joy_position
    {convert_palette, 3, 0}, // 72 convert_palette
    {load_map, 1, 0},        // 73 load_map
    {push_zero, 0, 1},       // 74 reset_sound
    {unload_map, 1, 0},      // 75 unload_map
    {unload_fnt, 1, 0},      // 76 unload_fnt
    {set_volume, 0, 1},      // 77 set_volume
};
static_assert(std::size(builtin_rows) == BUILTIN_COUNT);

int builtin_arg_count(int n) { return n < 0 || n >= BUILTIN_COUNT ? -1 : builtin_rows[n].args; }

// ---- the dispatcher ----------------------------------------------------------

void function() {
  int32_t n = mem[ip++];
  v_function = n;
  if (n < 0 || n >= BUILTIN_COUNT || !builtin_rows[n].handler) return;
  const BuiltinRow& row = builtin_rows[n];
  // A program that calls a built-in without its arguments on the stack, or
  // with no room for its result, is stopped before the handler reads or
  // writes outside the stack.
  if (sp < row.args - 1 || sp + row.pushes >= PILA_LEN) {
    if (row.pushes) exer(3);
    v_function = -2;
    e_fatal(msg::stack_empty);
  }
  in_builtin = true;
  if (profile_active) [[unlikely]]
    profile_builtin(n, row.handler);
  else
    row.handler();
  in_builtin = false;
}
