// main.cpp - process entry of the run-time.
#include "core/startup.h"

#ifdef __EMSCRIPTEN__
#include <sys/stat.h>

#include <cstdlib>

// In the browser main has returned long before the game ends (it sleeps
// through its frames), so the end is an explicit exit the page can see.
// The browser's file system starts with a umask of 0777, which would make
// every saved file unreadable: start as a desktop session does.
int main(int argc, char** argv) {
  umask(022);
  std::exit(zot_main(argc, argv));
}
#else
int main(int argc, char** argv) { return zot_main(argc, argv); }
#endif
