// overlay.h - the on-screen overlay, toggled by CTRL+ALT+O in the window:
// frames per second, the time of the last frame split into turns,
// restore, drawing and dump, the process count, and each visible
// process's box outlined with its id.
//
// Drawn into the window's surface after the frame's picture was shown and
// dumped, so frame dumps and screenshots stay the game's own; the next
// frame's picture covers it again.
//
// Depends on: video (the surface, the scale), palette (a bright colour),
// profiler (the frame phases), memory image (the boxes), keyboard.
#pragma once

extern bool overlay_on;

// Looks at CTRL+ALT+O and, while the overlay is on, draws it and shows
// the surface again. Called once per frame, after the dump.
void overlay_draw();
