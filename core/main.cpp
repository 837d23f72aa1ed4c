// main.cpp - process entry of the run-time.
#include "core/startup.h"

#ifdef __EMSCRIPTEN__
#include <cstdlib>

// In the browser main has returned long before the game ends (it sleeps
// through its frames), so the end is an explicit exit the page can see.
int main(int argc, char** argv) { std::exit(zot_main(argc, argv)); }
#else
int main(int argc, char** argv) { return zot_main(argc, argv); }
#endif
