// main.cpp - process entry of the run-time.
#include "core/startup.h"

int main(int argc, char** argv) { return zot_main(argc, argv); }
