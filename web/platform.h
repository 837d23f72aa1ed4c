// platform.h - what the browser build adds to the run-time's loop.
//
// Depends on: emscripten (ASYNCIFY).
#pragma once

#ifdef __EMSCRIPTEN__
// Hands control to the browser for one turn of its event loop and comes
// back: the browser shows the canvas and queues keys, the mouse and audio
// requests meanwhile. Called at every input pump, so each frame, each turn
// of a wait for a key to be released and each splash step yields.
extern "C" void web_yield();
#endif
