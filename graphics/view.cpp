// view.cpp - the picture's geometry, the mapping back to screen pixels and
// the enlarging copies of a frame.
//
// Depends on: the C++ library only.
//
// Each surface row is built once from its screen row; surface rows that
// show the same screen row are copies of the first, so a frame costs one
// pass over the picture plus one over the screen.
#include "graphics/view.h"

#include <algorithm>
#include <cstring>

View view;

namespace {

// Two enlarged screen rows for the smooth filter, the screen rows they hold.
std::vector<uint32_t> row_a, row_b;
int row_a_of = -1, row_b_of = -1;

// An 8-bit surface takes the colour index itself, a 32-bit one its pixel
// value from the table.
template <class T>
inline T pixel_of(uint8_t index, const uint32_t* table) {
  if constexpr (sizeof(T) == 1)
    return index;
  else
    return table[index];
}

// A fixed factor lets the compiler unroll and widen the inner loop. On an
// 8-bit surface each pixel is one 8-byte store of eight copies, the next
// pixel's store overwriting the surplus; the last few go one byte at a time
// so nothing is written past the row.
template <int N, class T>
void enlarge_fixed(const uint8_t* src, T* dst, int whole, const uint32_t* table) {
  int x = 0;
  if constexpr (sizeof(T) == 1 && N < 8) {
    for (; x + 8 / N + 1 < whole; x++) {
      const uint64_t eight = uint64_t(src[x]) * 0x0101010101010101ull;
      std::memcpy(dst + x * N, &eight, 8);
    }
  }
  for (; x < whole; x++) {
    const T v = pixel_of<T>(src[x], table);
    for (int k = 0; k < N; k++) dst[x * N + k] = v;
  }
}

// Writes the first `cols` surface pixels of one enlarged screen row.
template <class T>
void enlarge_row(const uint8_t* src, T* dst, int cols, const uint32_t* table) {
  const int n = view.scale, whole = std::min(cols / n, view.src_w);
  switch (n) {
    case 1: enlarge_fixed<1>(src, dst, whole, table); break;
    case 2: enlarge_fixed<2>(src, dst, whole, table); break;
    case 3: enlarge_fixed<3>(src, dst, whole, table); break;
    case 4: enlarge_fixed<4>(src, dst, whole, table); break;
    case 5: enlarge_fixed<5>(src, dst, whole, table); break;
    default:
      for (int x = 0; x < whole; x++) std::fill(dst + x * n, dst + x * n + n, pixel_of<T>(src[x], table));
      break;
  }
  const int last = std::min(whole, view.src_w - 1);
  for (int wx = whole * n; wx < cols; wx++) dst[wx] = pixel_of<T>(src[last], table);
}

// The part of the picture that lies on the surface.
int shown_rows() { return std::clamp(std::min(view.pic_h, view.surf_h - view.off_y), 0, view.pic_h); }
int shown_cols() { return std::clamp(std::min(view.pic_w, view.surf_w - view.off_x), 0, view.pic_w); }

// Blends two pixels byte by byte, `w` of 256 parts from b.
inline uint32_t blend(uint32_t a, uint32_t b, uint32_t w) {
  const uint32_t rb = ((a & 0xff00ffu) * (256 - w) + (b & 0xff00ffu) * w) >> 8 & 0xff00ffu;
  const uint32_t ga = (((a >> 8) & 0xff00ffu) * (256 - w) + ((b >> 8) & 0xff00ffu) * w) & 0xff00ff00u;
  return rb | ga;
}

// The smooth filter's two screen rows for surface row r, and the weight of
// the second in 256ths: the row's centre (r + 1/2) * src_h / pic_h - 1/2.
void smooth_rows(int r, int& first, int& second, uint32_t& w) {
  const int64_t at = (int64_t(2 * r + 1) * view.src_h * 256) / (2 * int64_t(view.pic_h)) - 128;
  if (at <= 0) {
    first = second = 0;
    w = 0;
    return;
  }
  first = int(at / 256);
  w = uint32_t(at % 256);
  second = std::min(first + 1, view.src_h - 1);
  if (first >= view.src_h - 1) first = second = view.src_h - 1, w = 0;
}

const uint32_t* enlarged(std::vector<uint32_t>& row, int& holds, int y, const uint8_t* buffer, int cols,
                         const uint32_t* table) {
  if (holds != y) {
    enlarge_row(buffer + size_t(y) * size_t(view.src_w), row.data(), cols, table);
    holds = y;
  }
  return row.data();
}

void smooth_row(const uint8_t* buffer, int r, uint32_t* out, int cols, const uint32_t* table) {
  int first, second;
  uint32_t w;
  smooth_rows(r, first, second, w);
  // Each buffer keeps the row it holds, so walking down the picture enlarges
  // each screen row about once.
  if (row_b_of == first) std::swap(row_a, row_b), std::swap(row_a_of, row_b_of);
  const uint32_t* a = enlarged(row_a, row_a_of, first, buffer, cols, table);
  if (w == 0) {
    std::memcpy(out, a, size_t(cols) * 4);
    return;
  }
  const uint32_t* b = enlarged(row_b, row_b_of, second, buffer, cols, table);
  for (int x = 0; x < cols; x++) out[x] = blend(a[x], b[x], w);
}

}  // namespace

bool aspect_applies(int w, int h) { return (w == 320 && h == 200) || (w == 640 && h == 400); }

int picture_height(int w, int h, int scale, bool aspect) {
  return aspect && aspect_applies(w, h) ? h * scale * 6 / 5 : h * scale;
}

int fit_scale(int w, int h, bool aspect, int room_w, int room_h, int max_scale) {
  if (room_w <= 0 || room_h <= 0 || w <= 0 || h <= 0) return 1;
  int n = 1;
  while (n < max_scale && w * (n + 1) <= room_w && picture_height(w, h, n + 1, aspect) <= room_h) n++;
  return n;
}

void view_set(int w, int h, int scale, bool aspect, bool smooth, int surf_w, int surf_h) {
  view.src_w = std::max(w, 1);
  view.src_h = std::max(h, 1);
  view.scale = std::max(scale, 1);
  view.aspect = aspect && aspect_applies(w, h);
  view.smooth = smooth && view.aspect;
  view.pic_w = view.src_w * view.scale;
  view.pic_h = picture_height(view.src_w, view.src_h, view.scale, view.aspect);
  view.surf_w = surf_w;
  view.surf_h = surf_h;
  view.off_x = std::max((surf_w - view.pic_w) / 2, 0);
  view.off_y = std::max((surf_h - view.pic_h) / 2, 0);
  row_a.assign(size_t(view.pic_w), 0);
  row_b.assign(size_t(view.pic_w), 0);
  row_a_of = row_b_of = -1;
}

bool window_to_game(int wx, int wy, int& gx, int& gy) {
  const int px = wx - view.off_x, py = wy - view.off_y;
  const bool inside = px >= 0 && py >= 0 && px < view.pic_w && py < view.pic_h;
  gx = std::clamp(px, 0, std::max(view.pic_w - 1, 0)) / view.scale;
  gy = view.pic_h > 0 ? view_source_row(std::clamp(py, 0, view.pic_h - 1)) : 0;
  return inside;
}

void game_to_window(int gx, int gy, int& wx, int& wy) {
  wx = view.off_x + gx * view.scale;
  // The first surface row showing screen row gy: ceil(gy * pic_h / src_h).
  wy = view.off_y + int((int64_t(gy) * view.pic_h + view.src_h - 1) / view.src_h);
}

void view_copy8(const uint8_t* buffer, uint8_t* pixels, int pitch) {
  const int rows = shown_rows(), cols = shown_cols();
  if (rows <= 0 || cols <= 0) return;
  uint8_t* base = pixels + size_t(view.off_y) * size_t(pitch) + size_t(view.off_x);
  int prev = -1;
  for (int r = 0; r < rows; r++) {
    const int y = view_source_row(r);
    uint8_t* out = base + size_t(r) * size_t(pitch);
    if (y == prev)
      std::memcpy(out, out - pitch, size_t(cols));
    else
      enlarge_row(buffer + size_t(y) * size_t(view.src_w), out, cols, nullptr);
    prev = y;
  }
}

static void paint_borders(uint32_t* pixels, int pitch_px, int rows, int cols, uint32_t border) {
  for (int y = 0; y < view.surf_h; y++) {
    uint32_t* row = pixels + size_t(y) * size_t(pitch_px);
    if (y < view.off_y || y >= view.off_y + rows) {
      std::fill(row, row + view.surf_w, border);
      continue;
    }
    std::fill(row, row + view.off_x, border);
    std::fill(row + view.off_x + cols, row + view.surf_w, border);
  }
}

void view_copy32(const uint8_t* buffer, uint32_t* pixels, int pitch_px, const uint32_t* table, uint32_t border) {
  const int rows = shown_rows(), cols = shown_cols();
  paint_borders(pixels, pitch_px, rows, cols, border);
  if (rows <= 0 || cols <= 0) return;
  uint32_t* base = pixels + size_t(view.off_y) * size_t(pitch_px) + size_t(view.off_x);
  row_a_of = row_b_of = -1;  // the buffer's rows are new
  int prev = -1;
  for (int r = 0; r < rows; r++) {
    uint32_t* out = base + size_t(r) * size_t(pitch_px);
    if (view.smooth) {
      smooth_row(buffer, r, out, cols, table);
      continue;
    }
    const int y = view_source_row(r);
    if (y == prev)
      std::memcpy(out, out - pitch_px, size_t(cols) * 4);
    else
      enlarge_row(buffer + size_t(y) * size_t(view.src_w), out, cols, table);
    prev = y;
  }
}
