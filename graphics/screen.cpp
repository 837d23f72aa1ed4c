// screen.cpp - the screen buffers and the span table.
//
// Depends on: nothing.
//
// Two spans per line bound the bookkeeping of a frame to four 16-bit values
// a line. When a third run arrives on a line it is merged into the nearer
// span, so a restore may copy a little more than was drawn (the gap between
// merged runs), never less.
#include "graphics/screen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

int vga_an = 320, vga_al = 200;
uint8_t* copia = nullptr;
uint8_t* copia2 = nullptr;
uint32_t splashtime = 0, oldticks = 0;

int16_t scan[SCAN_LINES][4];

bool alloc_screen_buffers() {
  size_t n = size_t(vga_an) * size_t(vga_al);
  std::free(copia);
  std::free(copia2);
  copia = static_cast<uint8_t*>(std::calloc(n, 1));
  copia2 = static_cast<uint8_t*>(std::calloc(n, 1));
  return copia && copia2;
}

void init_volcado() { std::memset(scan, 0, sizeof scan); }

namespace {

// The lines both the recorder and the restore may touch.
int scan_lines() { return std::clamp(vga_al, 0, SCAN_LINES); }

// A span as [start, end) in plain ints, read from and written back to one
// pair of an entry.
struct Span {
  int s, end;
};

Span span_at(const int16_t* entry, int first) { return {entry[first], entry[first] + entry[first + 1]}; }

void set_span(int16_t* entry, int first, int s, int end) {
  entry[first] = int16_t(s);
  entry[first + 1] = int16_t(end - s);
}

// Runs that only meet edge to edge touch too.
bool touches(Span sp, int x, int e) { return x <= sp.end && sp.s <= e; }

void merge_into(int16_t* entry, int first, int x, int e) {
  Span sp = span_at(entry, first);
  set_span(entry, first, std::min(x, sp.s), std::max(e, sp.end));
}

// How far the run [x, e) lies from a span it does not touch.
int gap(Span sp, int x, int e) { return sp.s > e ? sp.s - e : x - sp.end; }

// Ties go to span 1.
void merge_nearest(int16_t* entry, int x, int e) {
  Span a = span_at(entry, SCAN_S1), b = span_at(entry, SCAN_S2);
  merge_into(entry, gap(a, x, e) > gap(b, x, e) ? SCAN_S2 : SCAN_S1, x, e);
}

// Merges the run [x, e) into one line's entry, keeping span 1 left of
// span 2.
void merge_run(int16_t* entry, int x, int e) {
  if (entry[SCAN_N1] == 0) {
    set_span(entry, SCAN_S1, x, e);
    return;
  }
  Span a = span_at(entry, SCAN_S1);
  if (entry[SCAN_N2] == 0) {
    if (touches(a, x, e)) {
      merge_into(entry, SCAN_S1, x, e);
    } else if (x <= a.s) {
      entry[SCAN_S2] = entry[SCAN_S1];
      entry[SCAN_N2] = entry[SCAN_N1];
      set_span(entry, SCAN_S1, x, e);
    } else {
      set_span(entry, SCAN_S2, x, e);
    }
    return;
  }
  Span b = span_at(entry, SCAN_S2);
  if (x <= a.end) {
    if (e >= b.s) {  // the run bridges both spans: they become one
      set_span(entry, SCAN_S1, std::min(x, a.s), std::max(e, b.end));
      entry[SCAN_S2] = entry[SCAN_N2] = 0;
    } else if (a.s <= e) {
      merge_into(entry, SCAN_S1, x, e);
    } else {
      merge_nearest(entry, x, e);
    }
  } else if (touches(b, x, e)) {
    merge_into(entry, SCAN_S2, x, e);
  } else {
    merge_nearest(entry, x, e);
  }
}

}  // namespace

void volcado_parcial(int x, int y, int width, int height) {
  // The whole screen is restored by other means (a full copy), so it is
  // never worth a span on every line.
  if (width == vga_an && height == vga_al && x == 0 && y == 0) return;
  if (height <= 0 || x >= vga_an || width <= 0 || y >= vga_al) return;
  // Clipped in 64 bits: a game's box may be near the int limits.
  int64_t cx = x, cy = y, w = width, h = height;
  if (cx < 0) w += cx, cx = 0;
  if (cy < 0) h += cy, cy = 0;
  if (cx + w > vga_an) w = vga_an - cx;
  if (cy + h > vga_al) h = vga_al - cy;
  if (w <= 0 || h <= 0) return;
  int last = int(std::min<int64_t>(cy + h, scan_lines()));
  int e = int(cx + w);
  for (int line = int(cy); line < last; line++) merge_run(scan[line], int(cx), e);
}

void restore(uint8_t* frame, const uint8_t* background) {
  int lines = scan_lines();
  for (int line = 0; line < lines; line++) {
    const int16_t* entry = scan[line];
    for (int first : {SCAN_S1, SCAN_S2}) {
      int s = entry[first], n = entry[first + 1];
      // A span is always inside the screen it was recorded on; one that is
      // not (the table was filled by hand) is cut to the line.
      if (n <= 0 || s < 0 || s >= vga_an) continue;
      n = std::min(n, vga_an - s);
      size_t at = size_t(line) * size_t(vga_an) + size_t(s);
      std::memcpy(frame + at, background + at, size_t(n));
    }
  }
}
