// arith.cpp - integer helpers: abs, sqrt, pow and the double-to-int
// truncation every math built-in goes through.
//
// Depends on core/memory_image.h (pila, sp).
#include "math/arith.h"

#include <cmath>

#include "core/memory_image.h"

int32_t trunca_int(double v) {
  // The comparison is written so that NaN falls out too.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int32_t zot_abs(int32_t v) {
  if (v >= 0) return v;
  return static_cast<int32_t>(0u - static_cast<uint32_t>(v));
}

void _sqrt() {
  // Taken in 64 bits so that |-2147483648| is 2^31, not a negative number.
  int64_t v = pila[sp];
  if (v < 0) v = -v;
  pila[sp] = trunca_int(std::sqrt(static_cast<double>(v)));
}

// base^exp modulo 2^32. Squaring gives the same bits as exp-1 successive
// products (multiplication mod 2^32 is associative) without letting a game
// stall the frame with pow(x, 2000000000).
static int32_t potencia(int32_t base, int32_t exp) {
  if (exp < 0) return 0;
  uint32_t r = 1, b = static_cast<uint32_t>(base);
  for (uint32_t e = static_cast<uint32_t>(exp); e != 0; e >>= 1) {
    if (e & 1u) r *= b;
    b *= b;
  }
  return static_cast<int32_t>(r);
}

void _pow() {
  int32_t base = pila[sp - 1], exp = pila[sp];
  sp -= 1;
  pila[sp] = potencia(base, exp);
}
