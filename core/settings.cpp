// settings.cpp - the environment settings of automated runs.
//
// Depends on: scheduler (pacing, frame limit).
#include "core/settings.h"

#include <cstdlib>
#include <cstring>

#include "core/scheduler.h"

int setting_splash_ms = 5000;
bool setting_no_plugins = false;

// A whole number >= 0, or `fallback` when the text is not one.
static int64_t env_number(const char* name, int64_t fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  if (*end != '\0' || v < 0) return fallback;
  return v;
}

static bool env_flag(const char* name) { return env_number(name, 0) == 1; }

void read_settings() {
  if (env_flag("ZOT_HEADLESS")) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
  }
  int64_t splash = env_number("ZOT_SPLASH", 5000);
  setting_splash_ms = splash > 600000 ? 600000 : int(splash);
  unpaced = env_flag("ZOT_UNPACED");
  max_frames = uint64_t(env_number("ZOT_MAX_FRAMES", 0));
  setting_no_plugins = env_flag("ZOT_NO_PLUGINS");
}
