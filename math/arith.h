// arith.h - integer helpers of the game language: abs, sqrt, pow, and the
// one conversion from a host double to a game integer.
//
// Depends on core/memory_image.h (pila, sp) for the handlers.
#pragma once

#include <cstdint>

// Truncates toward zero. A value outside the int32 range (or NaN) gives
// INT32_MIN, as the host's own truncating conversion does, instead of the
// undefined behaviour a plain cast would have.
int32_t trunca_int(double v);

// |v| in wrap-around arithmetic: -2147483648 stays -2147483648.
int32_t zot_abs(int32_t v);

// Built-in handlers (arguments on pila, result where the first one was).
void _sqrt();  // value -> integer square root of |value|
void _pow();   // base, exponent -> integer power
