// video.h - the SDL side of the screen: the 8-bit video mode (window or
// full screen), the upload of the active palette, the dump of each frame to
// the surface, the full-screen toggle and the video trace log.
//
// Depends on: SDL 1.2, the screen buffers and span table (screen.h), the
// active palette `dac` (palette.h), the event pump and key states
// (input/keyboard.h), the splash (splash.h), settings and errors (core).
#pragma once

#include <cstdint>
#include <cstdio>

struct SDL_Surface;

// The screen surface; null until the first mode set, and again only when
// no mode at all could be had.
extern SDL_Surface* vga;
// 1 while in (or wanting) full screen; the toggle changes it, and
// --fullscreen makes a run start in full screen.
extern uint8_t fsmode;
// The window shows every screen pixel as video_scale x video_scale pixels
// (--scale, 1 to MAX_VIDEO_SCALE; 1 without it; VIDEO_SCALE_AUTO for the
// largest that fits the desktop). Full screen takes the largest whole scale
// that fits the desktop. The game, frame dumps and the mouse record keep
// the screen's own size.
constexpr int MAX_VIDEO_SCALE = 8;
constexpr int VIDEO_SCALE_AUTO = 0;
extern int video_scale;
// --aspect: 320 x 200 and 640 x 400 shown 1.2 times taller; --filter
// smooth: those rows blended rather than repeated.
extern bool video_aspect, video_smooth;
// The value of a --scale setting: 1 when absent, VIDEO_SCALE_AUTO for
// "auto", -1 when not a whole number from 1 to MAX_VIDEO_SCALE.
int parse_video_scale(const char* text);

// The colours the surface shows (the game's palette, or the splash's while
// it is up), also as 0x00RRGGBB.
struct SDL_Color;
extern SDL_Color shown_colours[256];
extern uint32_t shown_rgb[256];
// Makes `colours` the ones shown: the surface's palette, or the pixel
// values of a 32-bit surface.
void show_colours(const SDL_Color* colours);
// The last frame dumped (the buffer given to volcadosdl), null before.
extern const uint8_t* shown_frame;
// Called after every dump has put the frame on the surface and before the
// flip: what it draws is on the display only, in no screenshot or frame dump.
extern void (*post_dump_hook)(SDL_Surface* surface);
// Puts `buffer` on the surface through the view, without flipping.
void show_on_surface(const uint8_t* buffer);

// The mouse's fractional position, put at the screen centre on every mode
// set.
extern float mouse_fx, mouse_fy;

// The trace log "videoout.txt", opened at the first mode set; null until
// then, or when it cannot be created (or a link or some other file than
// a plain one of its own stands at the name).
extern FILE* vout;
// The trace stops after this many lines, with one last line saying so: a
// long run writes some four lines a frame and would otherwise fill the disk.
constexpr int VTRACE_CAP = 10000;
extern const char vtrace_stop_line[];
// Writes one line to the trace log (flushed at once) while under the cap.
void vtrace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Registers the shut-down step and reads the frame dump and scale settings; call once
// at start-up, before the first svmode.
void video_init();
// Back to the state before the first mode set (tests, a new image): closes
// the trace log, forgets the surface (SDL keeps owning it) and the splash.
void video_reset();

// Sets the video mode for vga_an x vga_al; the first call puts up the
// splash. When not even a window can be had the run ends with a message.
void svmode();
// Uploads `dac` to the surface's palette; nothing while the splash is up.
void set_dac();
// Switches between window and full screen: 1 when the wanted mode came up.
int SDL_ToggleFS(SDL_Surface* surface);
// Back to a window if in full screen; the video shut-down step.
void rvmode();
// The dump of one frame: the capture keys (screenshot, frame recording),
// the ALT+ENTER toggle, the copy to the surface, then the span table is
// emptied.
void volcado(const uint8_t* buffer);
// Copies `buffer` (vga_an x vga_al) to the surface through the view
// (scale, aspect, centring) and flips it.
void volcadosdl(const uint8_t* buffer);
