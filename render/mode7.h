// mode7.h - the ten mode-7 planes: a floor graphic seen in perspective from
// a camera process, with the processes that stand on it.
//
// Depends on: core/memory_image.h (the mode-7 records).
#pragma once

// Whether mode-7 plane n (0..9) is active.
bool mode7_active(int n);
