// mode7.cpp - the mode-7 planes.
#include "render/mode7.h"

bool mode7_active(int) { return false; }
