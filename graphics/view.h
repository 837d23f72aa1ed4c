// view.h - how the screen is shown on the surface: a whole scale, rows made
// 1.2 times taller for screens whose pixels were not square (320 x 200,
// 640 x 400), the picture centred on a larger surface (full screen), and
// the way back from a surface pixel to a screen pixel.
//
// Depends on: nothing but the C++ library; video.cpp sets the view at each
// mode set and copies every frame through it.
//
// With aspect correction the picture is pic_h = src_h * scale * 6 / 5 rows
// tall; surface row r of the picture shows screen row r * src_h / pic_h
// (nearest), so at scale 1 five screen rows fill six surface rows. The
// smooth filter blends the two screen rows nearest to each surface row's
// centre instead.
#pragma once

#include <cstdint>
#include <vector>

struct View {
  int src_w = 0, src_h = 0;    // the screen
  int scale = 1;               // every screen pixel is scale surface pixels wide
  bool aspect = false;         // rows 6/5 taller
  bool smooth = false;         // blended rows (only changes anything with aspect)
  int pic_w = 0, pic_h = 0;    // the picture on the surface
  int off_x = 0, off_y = 0;    // its top-left corner there
  int surf_w = 0, surf_h = 0;  // the surface
};

extern View view;

// Whether a screen of w x h was made for a display with tall pixels.
bool aspect_applies(int w, int h);
// Rows of the picture of a screen h rows tall.
int picture_height(int w, int h, int scale, bool aspect);
// The largest whole scale (1 or more, at most max_scale) whose picture fits
// room_w x room_h; 1 when the room is unknown (0).
int fit_scale(int w, int h, bool aspect, int room_w, int room_h, int max_scale);
// Sets `view` for a screen of w x h on a surface of surf_w x surf_h; the
// picture is centred (its corner at 0, 0 when it is as large as the surface
// or larger). Sizes the row buffers: call at a mode set, not every frame.
void view_set(int w, int h, int scale, bool aspect, bool smooth, int surf_w, int surf_h);

// The screen row surface row `r` of the picture shows (nearest).
inline int view_source_row(int r) { return int(int64_t(r) * view.src_h / view.pic_h); }

// Maps a surface (window) pixel to the screen pixel shown there, through
// the borders, the scale and the aspect; a point on a border or outside is
// clamped to the nearest screen edge. Returns whether the point was on the
// picture.
bool window_to_game(int wx, int wy, int& gx, int& gy);
// The surface pixel at the top-left of the area showing screen pixel (gx, gy).
void game_to_window(int gx, int gy, int& wx, int& wy);

// Copies the screen `buffer` (src_w x src_h) into an 8-bit surface's pixels
// at the picture's place (nearest only); borders are not touched.
void view_copy8(const uint8_t* buffer, uint8_t* pixels, int pitch);
// Copies it into 32-bit pixels through `table` (a pixel value per colour
// index), smooth rows blended per byte, and paints the borders `border`.
void view_copy32(const uint8_t* buffer, uint32_t* pixels, int pitch_px, const uint32_t* table, uint32_t border);
