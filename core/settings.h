// settings.h - the run-time's settings: one table, read at start-up from
// the settings file, the environment and the command line, a later source
// winning over an earlier one. Each defaults to the ordinary behaviour.
//
//   option       variable            settings key
//   --headless   ZOT_HEADLESS=1      headless     SDL video and audio drivers "dummy" (unless set)
//   --splash MS  ZOT_SPLASH=MS       splash       start-up splash time in ms (0: no splash)
//   --unpaced    ZOT_UNPACED=1       unpaced      frames start without waiting for their due time
//   --frames N   ZOT_MAX_FRAMES=N    frames       end the run after N frames, as ALT+X would
//   --input FILE ZOT_INPUT=FILE      input        scripted input (input/script.h)
//   --record FILE ZOT_RECORD=FILE record    the session into FILE (input/replay.h)
//   --replay FILE ZOT_REPLAY=FILE replay    the session of FILE in place of the host's input and clock
//   --scale N    ZOT_SCALE=N         scale        window N times the screen, or "auto" (graphics/video.h)
//   --aspect     ZOT_ASPECT=1        aspect       320 x 200 and 640 x 400 shown 1.2 times taller
//   --filter F   ZOT_FILTER=F        filter       "nearest" or "smooth" rows under --aspect
//   --fullscreen ZOT_FULLSCREEN=1    fullscreen   start in full screen (ALT+ENTER toggles)
//   --screenshot-dir DIR ZOT_SCREENSHOT_DIR=DIR screenshot-dir  where CTRL+ALT+S saves
//   --gamepad    ZOT_GAMEPAD=1       gamepad      joystick 0 drives the arrow keys (input/gamepad.h)
//   --gamepad-buttons KEYS ZOT_GAMEPAD_BUTTONS=KEYS gamepad-buttons  keys of buttons 0, 1...
//   --dump DIR   ZOT_FRAME_DUMP=DIR  dump         every frame shown as a BMP (graphics/frame_dump.h)
//   --no-plugins ZOT_NO_PLUGINS=1    no-plugins   no automatic plug-in loading
//   -q, --quiet  ZOT_QUIET=1         quiet        no trace lines on standard output
//   --debug      ZOT_DEBUG=1         debug        the debugger console (core/debugger.h)
//   --profile F  ZOT_PROFILE=F       profile      the profile at the end (core/profiler.h)
//
// The settings file is $XDG_CONFIG_HOME/zot32run/settings (by default
// ~/.config/zot32run/settings), or the one --settings FILE names:
// "key = value" lines, '#' starts a comment.
#pragma once

#include <cstdint>
#include <string>

extern int setting_splash_ms;  // 5000 unless ZOT_SPLASH says otherwise
extern bool setting_no_plugins;  // ZOT_NO_PLUGINS=1: no automatic plug-in loading
extern bool setting_headless;
extern bool setting_quiet;
extern int setting_scale;               // 1 to MAX_VIDEO_SCALE, or VIDEO_SCALE_AUTO
extern bool setting_aspect;             // --aspect
extern bool setting_smooth;             // --filter smooth
extern bool setting_fullscreen;         // --fullscreen
extern std::string setting_screenshot_dir;  // empty: the working directory
extern bool setting_gamepad;            // --gamepad
extern std::string setting_gamepad_buttons; // key names, comma-separated
extern std::string setting_input;       // empty: no scripted input
extern std::string setting_record;      // empty: no recording
extern std::string setting_replay;      // empty: no replay
extern std::string setting_frame_dump;  // empty: no frame dumps

// Reads every setting; returns the index in argv of the game file (argc
// when there is none). After --help or --version the program ends with
// status 0; an unknown option, a bad value or a malformed settings line
// ends it with a one-line message on standard error and status 2.
int read_settings(int argc, char** argv);

// The usage text of --help.
std::string settings_usage();
