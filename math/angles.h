// angles.h - conversions between angles, distances and coordinate
// differences, and the built-ins that move and turn processes.
//
// Depends on core/memory_image.h (mem, pila, sp, id, process cells) and
// math/arith.h. Angles are in thousandths of a degree, counter-clockwise on
// a screen whose y grows downwards.
#pragma once

#include <cstdint>

// A whole turn in thousandths of a degree.
constexpr int FULL_TURN = 360000;

// Thousandths of a degree per radian.
constexpr double MILIGRADOS_RADIAN = 57295.77951;

// The horizontal and vertical (screen direction) parts of `distance`
// travelled along `angle`.
int get_distx(int angle, int distance);
int get_disty(int angle, int distance);

// Built-in handlers (arguments on pila, result where the first one was).
void get_disx();    // angle, distance -> horizontal component
void get_disy();    // angle, distance -> vertical component
void get_angle();   // process -> angle from the caller to it
void get_dist();    // process -> distance from the caller to it
void fget_dist();   // x0, y0, x1, y1 -> distance between the points
void fget_angle();  // x0, y0, x1, y1 -> angle from point 0 to point 1
void advance();     // distance -> moves the caller; the distance stays
void near_angle();  // angle, target, step -> angle turned toward target
