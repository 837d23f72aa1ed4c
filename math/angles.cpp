// angles.cpp - angle and distance built-ins.
//
// Depends on core/memory_image.h (mem, pila, sp, id, loc::x/y/angle) and
// math/arith.h (trunca_int). The single-precision steps are part of the
// results games see, so each rounding to float is written out.
#include "math/angles.h"

#include <cmath>

#include "core/memory_image.h"
#include "math/arith.h"

// a - b with the game language's 32-bit wrap-around.
static int32_t resta(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

static int32_t suma(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// cos or sin of the angle, times distance, all in single precision.
static float componente(int angle, int distance, bool vertical) {
  float r = static_cast<float>(angle / MILIGRADOS_RADIAN);
  double t = static_cast<double>(r);
  float c = static_cast<float>(vertical ? std::sin(t) : std::cos(t));
  return c * static_cast<float>(distance);
}

int get_distx(int angle, int distance) {
  return trunca_int(componente(angle, distance, false));
}

int get_disty(int angle, int distance) {
  return resta(0, trunca_int(componente(angle, distance, true)));
}

// dy is already flipped to "up is positive".
static int32_t angulo(int32_t dx, int32_t dy) {
  if (dx == 0 && dy == 0) return 0;
  float a = static_cast<float>(std::atan2(static_cast<double>(dy), static_cast<double>(dx)));
  return trunca_int(static_cast<double>(a) * MILIGRADOS_RADIAN);
}

// Halving until |dx|+|dy| <= 45999 keeps dx*dx+dy*dy within 31 bits; the
// factor puts the lost scale back. Everything is 64-bit so that |INT32_MIN|
// and sums past 2^31 stay exact.
static int32_t distancia(int32_t dx, int32_t dy) {
  int64_t ax = dx < 0 ? -static_cast<int64_t>(dx) : dx;
  int64_t ay = dy < 0 ? -static_cast<int64_t>(dy) : dy;
  int64_t f = 1;
  while (ax + ay > 45999) {
    ax /= 2;
    ay /= 2;
    f *= 2;
  }
  double h = std::sqrt(static_cast<double>(ax * ax + ay * ay));
  return trunca_int(static_cast<double>(f) * h);
}

void get_disx() {
  int angle = pila[sp - 1], distance = pila[sp];
  sp -= 1;
  pila[sp] = get_distx(angle, distance);
}

void get_disy() {
  int angle = pila[sp - 1], distance = pila[sp];
  sp -= 1;
  pila[sp] = get_disty(angle, distance);
}

// The argument is not checked to be a process, but its cells must lie in
// the memory image; an address outside is the run-time's memory error.
static void diferencia(int64_t p, int32_t& dx, int32_t& dy) {
  int32_t px = mem[mem_checked(p + loc::x)];
  int32_t py = mem[mem_checked(p + loc::y)];
  dx = resta(px, mem[id + loc::x]);
  dy = resta(mem[id + loc::y], py);
}

void get_angle() {
  int32_t dx, dy;
  diferencia(pila[sp], dx, dy);
  pila[sp] = angulo(dx, dy);
}

void get_dist() {
  int32_t dx, dy;
  diferencia(pila[sp], dx, dy);
  pila[sp] = distancia(dx, dy);
}

void fget_dist() {
  int32_t x0 = pila[sp - 3], y0 = pila[sp - 2], x1 = pila[sp - 1], y1 = pila[sp];
  sp -= 3;
  pila[sp] = distancia(resta(x1, x0), resta(y1, y0));
}

void fget_angle() {
  int32_t x0 = pila[sp - 3], y0 = pila[sp - 2], x1 = pila[sp - 1], y1 = pila[sp];
  sp -= 3;
  pila[sp] = angulo(resta(x1, x0), resta(y0, y1));
}

void advance() {
  int distance = pila[sp];
  int angle = mem[id + loc::angle];
  poke(id + loc::x, suma(mem[id + loc::x], get_distx(angle, distance)));
  poke(id + loc::y, suma(mem[id + loc::y], get_disty(angle, distance)));
}

// Floor division for a positive divisor.
static int64_t div_abajo(int64_t a, int64_t b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Brings the angle within half a turn of the target: whole turns are added
// while it lies below target-180000, or taken away while it lies above
// target+180000. Done by division in 64 bits so that no value, however
// far off, can make it wrap or loop for long.
static int64_t acerca(int64_t angle, int64_t target) {
  if (angle < target - 180000) {
    int64_t turns = -div_abajo(angle - (target - 180000), 360000);
    return angle + turns * 360000;
  }
  if (angle > target + 180000) {
    int64_t turns = -div_abajo((target + 180000) - angle, 360000);
    return angle - turns * 360000;
  }
  return angle;
}

void near_angle() {
  int64_t target = pila[sp - 1], step = pila[sp];
  int64_t angle = acerca(pila[sp - 2], target);
  int64_t s = step < 0 ? -step : step;
  int64_t r;
  if (target > angle) {
    r = angle + s;
    if (r > target) r = target;
  } else {
    r = angle - s;
    if (r < target) r = target;
  }
  sp -= 2;
  pila[sp] = static_cast<int32_t>(static_cast<uint32_t>(r));
}
