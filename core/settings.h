// settings.h - settings for automated runs, read from the environment once
// at start-up. Each defaults to the ordinary behaviour.
//
//   ZOT_HEADLESS=1    SDL video and audio drivers "dummy" (unless set)
//   ZOT_SPLASH=MS     start-up splash time in ms (0: no splash)
//   ZOT_UNPACED=1     frames start without waiting for their due time
//   ZOT_MAX_FRAMES=N  end the run after N frames, as ALT+X would
//   ZOT_NO_PLUGINS=1  no plug-in is loaded automatically at start-up
#pragma once

#include <cstdint>

extern int setting_splash_ms;  // 5000 unless ZOT_SPLASH says otherwise
extern bool setting_no_plugins;  // ZOT_NO_PLUGINS=1: no automatic plug-in loading

void read_settings();
