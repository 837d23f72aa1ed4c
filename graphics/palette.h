// palette.h - the game's palette, the active palette shown on screen (the
// game's darkened or brightened by the current fade), fades stepped once a
// frame, the adoption of a new palette with its fade-out and fade-in, the
// palette built-ins and the resolution change.
//
// Depends on: core (mem, pila, sp, errors, messages), files/lookup.h
// (open_file), graphics/ghost.h (the transparency table rebuilt on every
// palette change), graphics/fonts.h (the system font recoloured with it),
// graphics/graphics.h (convert_palette's graphic), graphics/screen.h and
// graphics/video.h (buffers, span table, video mode, palette upload).
#pragma once

#include <cstddef>
#include <cstdint>

// 256 entries of red, green, blue, 0..63 each.
extern uint8_t paleta[768];  // the game's palette
extern uint8_t dac[768];     // what is shown: paleta minus the fade offsets

// Fade targets and the current offsets, per channel: 0 shows the palette
// unchanged, 64 black, negative values brighten (-64: white).
extern int dacout_r, dacout_g, dacout_b;
extern int now_dacout_r, now_dacout_g, now_dacout_b;
// Step of the offsets per frame; its absolute value (modulo 65536) is used.
extern int dacout_speed;
// 0 until a palette has been adopted; FPG and MAP files offer theirs only
// while it is 0.
extern int paleta_cargada;
// Palette updates asked for while no fade runs (plug-ins set it); one is
// served per frame.
extern int activar_paleta;
// Set while a palette change has faded the screen out and owes a fade-in.
extern int hacer_fade;
// The colour of the system font's ink.
extern int last_c1;

// Plug-in hooks; null when no plug-in provides them.
extern void (*process_palette)();         // at every palette change
extern void (*process_active_palette)();  // after every recompute of dac
extern void (*set_video_mode)();          // replaces svmode in set_mode

// What a resolution change asks of subsystems that live outside the
// graphics core; each is skipped while null.
extern void (*mode_mouse_window)();  // keep the mouse inside the new screen
extern void (*mode_stop_planes)();   // stop every active scroll and mode-7 plane
extern void (*mode_full_region)();   // region 0 becomes the whole new screen

// The start-up state: black palette, targets 0, offsets 64 (the screen
// fades in), speed 8, nothing adopted or pending, ink colour 1; dac is
// uploaded.
void palette_init();

// One fade step towards the targets, then dac from paleta.
void set_paleta();
// The palette's share of the frame start: a fade step and upload while the
// offsets move (fading = 1), else one pending update (fading = 0).
void palette_step();
// Targets 64 at `speed` (not 0), stepped and uploaded at once until the
// screen is black.
void fade_out_now(int speed);
// Takes 768 palette bytes: when they differ from paleta, fades out at once
// (unless the game already has), adopts them and fades in again.
void adopt_palette(const uint8_t* colours);
// The work of a palette change: transparency table, system font colours,
// dac, and the fade-in a fade-out before it owes.
void nueva_paleta();

// A PAL file is read this far at most.
constexpr int PAL_FILE_LEN = 1352;
// Where a PAL, FPG, FNT or MAP file of `len` bytes keeps its 768 palette
// bytes; null for any other file or one that ends before its palette does.
const uint8_t* palette_in_file(const uint8_t* data, size_t len);

// Built-ins.
void load_pal();         // (name) -> 1
void fade();             // (red %, green %, blue %, speed) -> 0
void fade_on();          // () -> 0
void fade_off();         // () -> 0, with the screen black
void roll_palette();     // (first, count, step) -> first
void convert_palette();  // (file, graphic, table) -> file
void set_mode();         // (width * 1000 + height) -> 0
