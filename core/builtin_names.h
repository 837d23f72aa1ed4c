// builtin_names.h - the names of the 78 built-in functions, by number.
//
// Shared by the dispatcher (labels of run-time errors), the assembler and
// the disassembler. The number of each row is its position.
#pragma once

#include <array>
#include <string_view>

constexpr int BUILTIN_COUNT = 78;

// same order as the built-in numbers
inline constexpr std::array<std::string_view, BUILTIN_COUNT> fname_table = {{
    "signal",           // 0
    "key",              // 1
    "load_pal",         // 2
    "load_fpg",         // 3
    "start_scroll",     // 4
    "stop_scroll",      // 5
    "out_region",       // 6
    "graphic_info",     // 7
    "collision",        // 8
    "get_id",           // 9
    "get_distx",        // 10
    "get_disty",        // 11
    "get_angle",        // 12
    "get_dist",         // 13
    "fade",             // 14
    "load_fnt",         // 15
    "write",            // 16
    "write_int",        // 17
    "delete_text",      // 18
    "move_text",        // 19
    "unload_fpg",       // 20
    "rand",             // 21
    "define_region",    // 22
    "xput",             // 23
    "put",              // 24
    "put_screen",       // 25
    "map_xput",         // 26
    "map_put",          // 27
    "put_pixel",        // 28
    "get_pixel",        // 29
    "map_put_pixel",    // 30
    "map_get_pixel",    // 31
    "get_point",        // 32
    "clear_screen",     // 33
    "save",             // 34
    "load",             // 35
    "set_mode",         // 36
    "load_pcm",         // 37
    "unload_pcm",       // 38
    "sound",            // 39
    "stop_sound",       // 40
    "change_sound",     // 41
    "set_fps",          // 42
    "start_fli",        // 43
    "frame_fli",        // 44
    "end_fli",          // 45
    "reset_fli",        // 46
    "system",           // 47
    "refresh_scroll",   // 48
    "fget_dist",        // 49
    "fget_angle",       // 50
    "play_cd",          // 51
    "stop_cd",          // 52
    "is_playing_cd",    // 53
    "start_mode7",      // 54
    "stop_mode7",       // 55
    "advance",          // 56
    "abs",              // 57
    "fade_on",          // 58
    "fade_off",         // 59
    "rand_seed",        // 60
    "sqrt",             // 61
    "pow",              // 62
    "map_block_copy",   // 63
    "move_scroll",      // 64
    "near_angle",       // 65
    "let_me_alone",     // 66
    "exit",             // 67
    "roll_palette",     // 68
    "get_real_point",   // 69
    "get_joy_button",   // 70
    "get_joy_position", // 71
    "convert_palette",  // 72
    "load_map",         // 73
    "reset_sound",      // 74
    "unload_map",       // 75
    "unload_fnt",       // 76
    "set_volume",       // 77
}};
static_assert(fname_table.size() == BUILTIN_COUNT);
