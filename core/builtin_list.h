// builtin_list.h - every built-in function in one row: its number, its name,
// the handler that carries it out, the cells it takes off the stack and the
// cells it adds.
//
// The one list the dispatcher's table (core/builtins.cpp), the names the
// error lines, the assembler and the disassembler use (core/builtin_names.h)
// and the numbers the tests call by (BI_name) are expanded from. A row is
// X(number, name, handler, args, pushes); rows stand in the order of their
// numbers, which a check where the list is expanded keeps so. Plain macro
// text, so it costs nothing to include where only the names are wanted.
#pragma once

// clang-format off
#define ZOT_BUILTINS(X) \
  X( 0, signal,           _signal,          2, 0) \
  X( 1, key,              _key,             1, 0) \
  X( 2, load_pal,         load_pal,         1, 0) \
  X( 3, load_fpg,         load_fpg,         1, 0) \
  X( 4, start_scroll,     start_scroll,     6, 0) \
  X( 5, stop_scroll,      stop_scroll,      1, 0) \
  X( 6, out_region,       out_region,       2, 0) \
  X( 7, graphic_info,     graphic_info,     3, 0) \
  X( 8, collision,        collision,        1, 0) \
  X( 9, get_id,           get_id,           1, 0) \
  X(10, get_distx,        get_disx,         2, 0) \
  X(11, get_disty,        get_disy,         2, 0) \
  X(12, get_angle,        get_angle,        1, 0) \
  X(13, get_dist,         get_dist,         1, 0) \
  X(14, fade,             fade,             4, 0) \
  X(15, load_fnt,         load_fnt,         1, 0) \
  X(16, write,            _write,           5, 0) \
  X(17, write_int,        write_int,        5, 0) \
  X(18, delete_text,      delete_text,      1, 0) \
  X(19, move_text,        move_text,        3, 0) \
  X(20, unload_fpg,       unload_fpg,       1, 0) \
  X(21, rand,             zotrandom,        2, 0) \
  X(22, define_region,    define_region,    5, 0) \
  X(23, xput,             _xput,            8, 0) \
  X(24, put,              _put,             4, 0) \
  X(25, put_screen,       put_screen,       2, 0) \
  X(26, map_xput,         map_xput,         8, 0) \
  X(27, map_put,          map_put,          5, 0) \
  X(28, put_pixel,        put_pixel,        3, 0) \
  X(29, get_pixel,        get_pixel,        2, 0) \
  X(30, map_put_pixel,    map_put_pixel,    5, 0) \
  X(31, map_get_pixel,    map_get_pixel,    4, 0) \
  X(32, get_point,        get_point,        5, 0) \
  X(33, clear_screen,     clear_screen,     0, 1) \
  X(34, save,             save,             3, 0) \
  X(35, load,             load,             2, 0) \
  X(36, set_mode,         set_mode,         1, 0) \
  X(37, load_pcm,         load_pcm,         2, 0) \
  X(38, unload_pcm,       unload_pcm,       1, 0) \
  X(39, sound,            _sound,           3, 0) \
  X(40, stop_sound,       stop_sound,       1, 0) \
  X(41, change_sound,     change_sound,     3, 0) \
  X(42, set_fps,          set_fps,          2, 0) \
  X(43, start_fli,        start_fli,        3, 0) \
  X(44, frame_fli,        frame_fli,        0, 1) \
  X(45, end_fli,          end_fli,          0, 1) \
  X(46, reset_fli,        reset_fli,        0, 1) \
  X(47, system,           leave_top,        1, 0) \
  X(48, refresh_scroll,   refresh_scroll,   1, 0) \
  X(49, fget_dist,        fget_dist,        4, 0) \
  X(50, fget_angle,       fget_angle,       4, 0) \
  X(51, play_cd,          leave_top,        0, 0) \
  X(52, stop_cd,          push_zero,        0, 1) \
  X(53, is_playing_cd,    push_zero,        0, 1) \
  X(54, start_mode7,      start_mode7,      6, 0) \
  X(55, stop_mode7,       stop_mode7,       1, 0) \
  X(56, advance,          advance,          1, 0) \
  X(57, abs,              abs_top,          1, 0) \
  X(58, fade_on,          fade_on,          0, 1) \
  X(59, fade_off,         fade_off,         0, 1) \
  X(60, rand_seed,        rand_seed_top,    1, 0) \
  X(61, sqrt,             _sqrt,            1, 0) \
  X(62, pow,              _pow,             2, 0) \
  X(63, map_block_copy,   map_block_copy,   9, 0) \
  X(64, move_scroll,      _move_scroll,     1, 0) \
  X(65, near_angle,       near_angle,       3, 0) \
  X(66, let_me_alone,     let_me_alone,     0, 1) \
  X(67, exit,             _exit_dos,        1, 0) \
  X(68, roll_palette,     roll_palette,     3, 0) \
  X(69, get_real_point,   get_real_point,   3, 0) \
  X(70, get_joy_button,   joy_button_top,   1, 0) \
  X(71, get_joy_position, get_joy_position, 1, 0) \
  X(72, convert_palette,  convert_palette,  3, 0) \
  X(73, load_map,         load_map,         1, 0) \
  X(74, reset_sound,      push_zero,        0, 1) \
  X(75, unload_map,       unload_map,       1, 0) \
  X(76, unload_fnt,       unload_fnt,       1, 0) \
  X(77, set_volume,       set_volume,       0, 1)
// clang-format on
