// frame_dump.h - frame dumps for automated runs: with --dump DIR (ZOT_FRAME_DUMP=DIR)
// every frame shown is also written as DIR/frame%05d.bmp, an 8-bit BMP of
// the screen surface in the colours it was shown with, at the screen's own
// size even when the window is scaled.
//
// Depends on: SDL 1.2 (saving BMP files), the screen surface (video.h).
#pragma once

// The directory, empty when frames are not dumped.
extern char frame_dump_dir[1024];

// Takes the directory from the dump setting (called by video_init).
void frame_dump_init();
// Writes the picture just shown as frame number `frame` (from 1); nothing
// when no directory is set or no surface exists.
void frame_dump(int frame);
