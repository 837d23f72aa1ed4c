// rotated_test.cpp - the rotated drawer: its corners and its fill checked
// against a slow walk written here from the rules (corner rounding, edge
// entry with the 0xFFFF adjustment, the exact last row, spans from walker
// A to B or B to A), pictures that follow from the rules alone (quarter and
// half turns, no turn, mirroring, clipping, mixing), a few frozen pictures,
// and input far outside what a game should pass.
//
// Depends on: render/rotated.h, render/regions.h (rotated_corners),
// render/sprite.h (clip rectangle, last box), graphics/screen.h,
// graphics/ghost.h.
#include "render/rotated.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/ghost.h"
#include "graphics/screen.h"
#include "render/regions.h"
#include "render/sprite.h"

namespace {

// ---- graphics and targets -------------------------------------------------------

struct Graphic {
  int w, h, cx, cy;
  std::vector<uint8_t> px;
  uint8_t at(int col, int row) const { return px[size_t(row * w + col)]; }
};

// Every pixel its own colour (1..255 repeating), with holes of colour 0.
Graphic patterned(int w, int h, int cx, int cy, bool holes = true) {
  Graphic g{w, h, cx, cy, std::vector<uint8_t>(size_t(w * h))};
  for (int i = 0; i < w * h; i++) g.px[size_t(i)] = uint8_t(1 + i % 255);
  if (holes)
    for (int i = 3; i < w * h; i += 7) g.px[size_t(i)] = 0;
  return g;
}

Graphic solid(int w, int h, int cx, int cy, uint8_t colour) {
  return Graphic{w, h, cx, cy, std::vector<uint8_t>(size_t(w * h), colour)};
}

struct Clip {
  int x0, x1, y0, y1;
};

constexpr int GUARD_ROWS = 4;
constexpr uint8_t GUARD = 0xA5;

// A width x height picture with guard rows above and below it, so a write
// past either end shows.
struct Picture {
  int width, height;
  std::vector<uint8_t> bytes;
  Picture(int w, int h, uint8_t fill = 0)
      : width(w), height(h), bytes(size_t(w * (h + 2 * GUARD_ROWS)), GUARD) {
    std::fill(begin(), end(), fill);
  }
  uint8_t* begin() { return bytes.data() + size_t(GUARD_ROWS * width); }
  uint8_t* end() { return begin() + size_t(width * height); }
  uint8_t at(int x, int y) const { return bytes[size_t((y + GUARD_ROWS) * width + x)]; }
  uint8_t& at(int x, int y) { return bytes[size_t((y + GUARD_ROWS) * width + x)]; }
  bool guards_intact() const {
    const size_t g = size_t(GUARD_ROWS * width);
    return std::all_of(bytes.begin(), bytes.begin() + long(g), [](uint8_t b) { return b == GUARD; }) &&
           std::all_of(bytes.end() - long(g), bytes.end(), [](uint8_t b) { return b == GUARD; });
  }
  bool operator==(const Picture& o) const { return width == o.width && bytes == o.bytes; }
  void background(uint8_t seed) {
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) at(x, y) = uint8_t(seed + x * 3 + y * 5);
  }
};

// One row per line, '.' for colour 0, otherwise two hex digits.
std::string show(const Picture& p) {
  std::string s;
  const char* hex = "0123456789abcdef";
  for (int y = 0; y < p.height; y++) {
    for (int x = 0; x < p.width; x++) {
      const uint8_t c = p.at(x, y);
      s += c ? std::string{' ', hex[c >> 4], hex[c & 15]} : std::string("  .");
    }
    s += '\n';
  }
  return s;
}

// A mix table that is not symmetric, so the order of its indices shows.
std::vector<uint8_t> lopsided_mix() {
  std::vector<uint8_t> t(65536);
  for (int d = 0; d < 256; d++)
    for (int s = 0; s < 256; s++) t[size_t(d * 256 + s)] = uint8_t(d * 7 + s * 13 + 1);
  return t;
}

// Draws with the drawer's globals pointed at the picture; everything they
// held before comes back afterwards.
class Rotated : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_copia = copia;
    saved_an = vga_an;
    saved_al = vga_al;
    saved_ghost = ghost;
    saved_clip = {clipx0, clipx1, clipy0, clipy1};
    mix = lopsided_mix();
    ghost = mix.data();
  }
  void TearDown() override {
    copia = saved_copia;
    vga_an = saved_an;
    vga_al = saved_al;
    ghost = saved_ghost;
    clipx0 = saved_clip.x0;
    clipx1 = saved_clip.x1;
    clipy0 = saved_clip.y0;
    clipy1 = saved_clip.y1;
  }

  static void draw(Picture& p, const Graphic& g, int x, int y, int angle, int size, int flags, Clip clip) {
    copia = p.begin();
    vga_an = p.width;
    vga_al = p.height;
    clipx0 = clip.x0;
    clipx1 = clip.x1;
    clipy0 = clip.y0;
    clipy1 = clip.y1;
    sp_rotado(g.px.data(), x, y, g.w, g.h, g.cx, g.cy, angle, size, flags);
  }
  static void draw(Picture& p, const Graphic& g, int x, int y, int angle, int size, int flags) {
    draw(p, g, x, y, angle, size, flags, Clip{0, p.width, 0, p.height});
  }
  static std::array<int, 4> box() { return {x0s, y0s, x1s, y1s}; }

  std::vector<uint8_t> mix;

 private:
  uint8_t* saved_copia = nullptr;
  int saved_an = 0, saved_al = 0;
  uint8_t* saved_ghost = nullptr;
  Clip saved_clip{};
};

// ---- the rules, walked slowly -------------------------------------------------------

struct Pt {
  int x, y;
  bool operator==(const Pt&) const = default;
};

// The corner set-up as the rules give it.
std::array<Pt, 4> rule_corners(int x, int y, const Graphic& g, int angle, int size, int flags) {
  const float a = (float)((double)(float)angle / 57295.77951);
  const float s = (float)size / 100.0f;
  const int dxs[4] = {-g.cx, g.w - 1 - g.cx, g.w - 1 - g.cx, -g.cx};
  const int dys[4] = {-g.cy, -g.cy, g.h - 1 - g.cy, g.h - 1 - g.cy};
  std::array<Pt, 4> out{};
  for (int i = 0; i < 4; i++) {
    const int dx = dxs[i], dy = dys[i];
    const float r = (float)std::sqrt((double)(dx * dx + dy * dy)) * s;
    const float th = (dx == 0 && dy == 0) ? a : (float)std::atan2((double)-dy, (double)dx) + a;
    const int ox = (int)((float)std::cos((double)th) * r);
    const int oy = (int)(-(float)std::sin((double)th) * r);
    out[size_t(i)] = {(flags & 1) ? x - ox : x + ox, (flags & 2) ? y - oy : y + oy};
  }
  return out;
}

// The fill as the rules give it: the corners repeated three times so the
// walkers can go round, each walker keeping the corner its edge ends at.
void rule_walk(Picture& p, const Graphic& g, const std::array<Pt, 4>& k, int flags, Clip clip,
               const uint8_t* mixing) {
  int64_t X[12], Y[12], U[12], V[12];
  const int64_t W = int64_t(g.w) * 65536, H = int64_t(g.h) * 65536;
  const int64_t tu[4] = {0, W - 1, W - 1, 0}, tv[4] = {0, 0, H - 1, H - 1};
  for (int i = 0; i < 12; i++) {
    X[i] = k[size_t(i % 4)].x;
    Y[i] = k[size_t(i % 4)].y;
    U[i] = tu[i % 4];
    V[i] = tv[i % 4];
  }
  const int64_t ymin = std::min({Y[0], Y[1], Y[2], Y[3]}), ymax = std::max({Y[0], Y[1], Y[2], Y[3]});
  int top = 0;
  while (Y[top] != ymin) top++;

  struct Side {
    int at, dir;
    int64_t x, dx, u, du, v, dv;
  };
  Side A{top + 4, -1, X[top] * 65536, 0, U[top], 0, V[top], 0};
  Side B{top + 4, +1, X[top] * 65536, 0, U[top], 0, V[top], 0};
  const bool one_mirror = ((flags & 1) != 0) != ((flags & 2) != 0);

  for (int64_t row = ymin; row <= ymax; row++) {
    for (Side* s : {&A, &B}) {
      if (Y[s->at] != row) continue;
      if (row == ymax) {
        *s = Side{s->at, s->dir, X[s->at] * 65536, 0, U[s->at], 0, V[s->at], 0};
        continue;
      }
      int from = s->at;
      while (Y[from + s->dir] == row) from += s->dir;
      const int to = from + s->dir;
      const int64_t dy = Y[to] - row;
      s->x = X[from] * 65536;
      s->dx = (X[to] * 65536 - X[from] * 65536) / dy;
      if (s->dx < 0) s->x += 0xFFFF;
      s->u = U[from];
      s->v = V[from];
      s->du = U[to] == U[from] ? 0 : U[to] > U[from] ? W / dy : -(W / dy);
      s->dv = V[to] == V[from] ? 0 : V[to] > V[from] ? H / dy : -(H / dy);
      s->at = 4 + (to % 4 + 4) % 4;
    }
    if (row >= clip.y0 && row < clip.y1) {
      const Side& L = one_mirror ? B : A;
      const Side& R = one_mirror ? A : B;
      const int xl = int16_t(L.x >> 16), xr = int16_t(R.x >> 16);
      if (xl < xr && xl < clip.x1 && xr >= clip.x0) {
        const int64_t n = xr - xl, du = (R.u - L.u) / n, dv = (R.v - L.v) / n;
        for (int64_t i = 0; i <= n; i++) {
          const int64_t col = xl + i;
          if (col < clip.x0 || col >= clip.x1) continue;
          const int su = int16_t((L.u + i * du) >> 16);
          const int64_t sv = (L.v + i * dv) >> 16;
          const uint8_t c = g.px[size_t(su + g.w * sv)];
          if (!c) continue;
          uint8_t& d = p.at(int(col), int(row));
          d = mixing ? mixing[d * 256 + c] : c;
        }
      }
    }
    for (Side* s : {&A, &B}) {
      s->x += s->dx;
      s->u += s->du;
      s->v += s->dv;
    }
  }
}

// ---- corners and the box --------------------------------------------------------------

TEST_F(Rotated, CornersAndBoxFollowTheCornerRules) {
  struct Case {
    int w, h, cx, cy, x, y, angle, size, flags;
  };
  const Case cases[] = {
      {5, 3, 2, 1, 10, 10, 0, 100, 0},        {5, 3, 2, 1, 10, 10, 90000, 100, 0},
      {5, 3, 2, 1, 10, 10, 45000, 100, 1},    {8, 6, 1, 4, -3, 7, 1000, 250, 2},
      {8, 6, 0, 0, 100, 50, 359999, 100, 3},  {17, 9, 8, 4, 0, 0, -123456, 37, 0},
      {1, 1, 0, 0, 5, 5, 30000, 100, 0},      {64, 64, 32, 32, 160, 100, 200000, 1000, 1},
      {3, 7, 40, 2, -20, -20, 270000, 100, 2}, {10, 10, 5, 5, 0, 0, 45000, -100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " angle " << c.angle << " size " << c.size << " flags "
                                    << c.flags);
    const Graphic g = patterned(c.w, c.h, c.cx, c.cy);
    const auto want = rule_corners(c.x, c.y, g, c.angle, c.size, c.flags);
    Corner got[4];
    rotated_corners(c.x, c.y, c.w, c.h, c.cx, c.cy, c.angle, c.size, c.flags, got);
    for (int i = 0; i < 4; i++) EXPECT_EQ((Pt{got[i].x, got[i].y}), want[size_t(i)]) << "corner P" << i;

    Picture p(8, 8);
    draw(p, g, c.x, c.y, c.angle, c.size, c.flags);
    auto xs = {want[0].x, want[1].x, want[2].x, want[3].x};
    auto ys = {want[0].y, want[1].y, want[2].y, want[3].y};
    EXPECT_EQ(box(), (std::array<int, 4>{std::min(xs), std::min(ys), std::max(xs), std::max(ys)}));
  }
}

// Truncation toward zero pulls a corner whose offset comes out a hair
// short of a whole pixel one pixel in: the corner rule's own rounding.
TEST_F(Rotated, CornerRoundingTruncatesTowardTheControlPoint) {
  Corner got[4];
  rotated_corners(10, 10, 5, 3, 2, 1, 0, 100, 0, got);
  EXPECT_EQ((Pt{got[0].x, got[0].y}), (Pt{8, 10}));  // -sin * r is just above -1
  EXPECT_EQ((Pt{got[2].x, got[2].y}), (Pt{12, 11}));
}

// ---- the fill against the slow walk ---------------------------------------------------

TEST_F(Rotated, FillFollowsTheWalkRules) {
  const Graphic graphics[] = {patterned(5, 3, 2, 1), patterned(8, 6, 1, 4), patterned(17, 9, 8, 4),
                              patterned(1, 4, 0, 2), patterned(12, 12, 0, 11)};
  const int angles[] = {0, 1000, 45000, 90000, 180000, 359999, -1000, 270000, 123456, 300001};
  const int sizes[] = {100, 50, 233};
  const Clip clips[] = {{0, 48, 0, 40}, {20, 30, 15, 26}, {0, 24, 0, 40}, {24, 48, 0, 40}, {0, 48, 0, 20},
                        {0, 48, 20, 40}};
  int drawn_somewhere = 0;
  for (const Graphic& g : graphics)
    for (int angle : angles)
      for (int size : sizes)
        for (int flags = 0; flags < 8; flags++)
          for (const Clip& clip : clips) {
            SCOPED_TRACE(testing::Message() << g.w << "x" << g.h << " angle " << angle << " size " << size
                                            << " flags " << flags << " clip " << clip.x0 << "," << clip.x1 << ","
                                            << clip.y0 << "," << clip.y1);
            Picture got(48, 40), want(48, 40);
            got.background(9);
            want.background(9);
            draw(got, g, 24, 20, angle, size, flags, clip);
            rule_walk(want, g, rule_corners(24, 20, g, angle, size, flags), flags, clip,
                      (flags & 4) ? mix.data() : nullptr);
            ASSERT_TRUE(got.guards_intact());
            ASSERT_EQ(show(got), show(want));
            Picture untouched(48, 40);
            untouched.background(9);
            drawn_somewhere += !(got == untouched);
          }
  // The table is not one of pictures that all came out empty.
  EXPECT_GT(drawn_somewhere, 2000);
}

// ---- pictures that follow from the rules alone ----------------------------------------

// Size 101 keeps every corner offset of these small graphics a hair beyond
// its whole pixel, so the corners land where an exact turn puts them and
// the pictures below are exact.
constexpr int ONE_PIXEL_MARGIN = 101;

TEST_F(Rotated, QuarterTurnExchangesRowsAndColumns) {
  const Graphic graphics[] = {patterned(5, 3, 2, 1), patterned(7, 5, 3, 2), patterned(9, 9, 4, 4),
                              patterned(3, 11, 1, 5)};
  for (const Graphic& g : graphics) {
    SCOPED_TRACE(testing::Message() << g.w << "x" << g.h);
    const int x = 20, y = 16;
    Picture p(40, 32);
    draw(p, g, x, y, 90000, ONE_PIXEL_MARGIN, 0);
    // Counter-clockwise: source row k becomes column x - cy + k, source
    // column c becomes row y + cx - c.
    EXPECT_EQ(box(), (std::array<int, 4>{x - g.cy, y - (g.w - 1 - g.cx), x + (g.h - 1 - g.cy), y + g.cx}));
    Picture want(40, 32);
    for (int row = 0; row < g.h; row++)
      for (int col = 0; col < g.w; col++) want.at(x - g.cy + row, y + g.cx - col) = g.at(col, row);
    EXPECT_EQ(show(p), show(want));
  }
}

// With no turn the corners are the unturned ones and the fill samples one
// texel per pixel, so every mirroring gives the unrotated copy: the centre
// flips with the mirroring, source column j of a mirrored graphic shows at
// the mirrored place.
TEST_F(Rotated, NoTurnIsTheUnrotatedCopy) {
  const Graphic graphics[] = {patterned(5, 3, 2, 1), patterned(8, 6, 1, 4), patterned(13, 7, 12, 0)};
  for (const Graphic& g : graphics)
    for (int flags = 0; flags < 4; flags++) {
      SCOPED_TRACE(testing::Message() << g.w << "x" << g.h << " flags " << flags);
      const int x = 20, y = 16;
      Picture p(40, 32);
      draw(p, g, x, y, 0, ONE_PIXEL_MARGIN, flags);
      const int cx = (flags & 1) ? g.w - 1 - g.cx : g.cx, cy = (flags & 2) ? g.h - 1 - g.cy : g.cy;
      Picture want(40, 32);
      for (int row = 0; row < g.h; row++)
        for (int col = 0; col < g.w; col++)
          want.at(x - cx + col, y - cy + row) =
              g.at((flags & 1) ? g.w - 1 - col : col, (flags & 2) ? g.h - 1 - row : row);
      EXPECT_EQ(show(p), show(want));
      EXPECT_EQ(box(), (std::array<int, 4>{x - cx, y - cy, x - cx + g.w - 1, y - cy + g.h - 1}));
    }
}

// Both mirror bits turn the picture by half a turn, and so does 180000; a
// half turn with both bits is the graphic as it is.
TEST_F(Rotated, HalfTurns) {
  const Graphic g = patterned(7, 4, 2, 1);
  const int x = 20, y = 16;
  Picture turned(40, 32);
  for (int row = 0; row < g.h; row++)
    for (int col = 0; col < g.w; col++) turned.at(x + g.cx - col, y + g.cy - row) = g.at(col, row);
  Picture upright(40, 32);
  for (int row = 0; row < g.h; row++)
    for (int col = 0; col < g.w; col++) upright.at(x - g.cx + col, y - g.cy + row) = g.at(col, row);

  struct Case {
    int angle, flags;
    const Picture* want;
  };
  for (const Case& c : {Case{0, 3, &turned}, Case{180000, 0, &turned}, Case{180000, 3, &upright},
                        Case{-180000, 0, &turned}}) {
    SCOPED_TRACE(testing::Message() << "angle " << c.angle << " flags " << c.flags);
    Picture p(40, 32);
    draw(p, g, x, y, c.angle, ONE_PIXEL_MARGIN, c.flags);
    EXPECT_EQ(show(p), show(*c.want));
  }
}

// Mirroring horizontally reflects every corner about column x; the edge
// walk rounds up exactly where the unmirrored one rounds down and the spans
// run from B to A, so a solid graphic covers exactly the reflected area.
TEST_F(Rotated, HorizontalMirrorCoversTheReflectedArea) {
  const Graphic g = solid(13, 8, 3, 5, 77);
  const int x = 32;
  for (int angle : {1000, 17000, 45000, 90000, 133333, 200000, 359999, -40000})
    for (int size : {100, 180}) {
      SCOPED_TRACE(testing::Message() << "angle " << angle << " size " << size);
      Picture plain(64, 48), mirrored(64, 48);
      draw(plain, g, x, 24, angle, size, 0);
      draw(mirrored, g, x, 24, angle, size, 1);
      Picture reflected(64, 48);
      int covered = 0;
      for (int row = 0; row < 48; row++)
        for (int col = 0; col < 64; col++)
          if (plain.at(col, row)) {
            reflected.at(2 * x - col, row) = 77;
            covered++;
          }
      EXPECT_GT(covered, 13 * 8 / 2);
      EXPECT_EQ(show(mirrored), show(reflected));
    }
}

// The rows and the texels of a span do not depend on the clip: a clipped
// draw is the whole draw seen through the clip rectangle.
TEST_F(Rotated, ClippedDrawIsTheWholeDrawInsideTheClip) {
  const Graphic g = patterned(21, 13, 10, 6);
  const Clip clips[] = {
      {25, 64, 0, 48},  // left
      {0, 35, 0, 48},   // right
      {0, 64, 20, 48},  // top
      {0, 64, 0, 27},   // bottom
      {27, 36, 19, 30}, // all four sides
      {31, 32, 0, 48},  // one column
  };
  for (int angle : {1000, 45000, 90000, 180000, 359999})
    for (int flags : {0, 1, 2, 3, 5})
      for (const Clip& clip : clips) {
        SCOPED_TRACE(testing::Message() << "angle " << angle << " flags " << flags << " clip " << clip.x0 << ","
                                        << clip.x1 << "," << clip.y0 << "," << clip.y1);
        Picture whole(64, 48), cut(64, 48);
        whole.background(1);
        cut.background(1);
        draw(whole, g, 31, 24, angle, 150, flags);
        const auto whole_box = box();
        draw(cut, g, 31, 24, angle, 150, flags, clip);
        EXPECT_EQ(box(), whole_box) << "the box is the one before clipping";
        Picture want(64, 48);
        want.background(1);
        for (int row = clip.y0; row < clip.y1; row++)
          for (int col = clip.x0; col < clip.x1; col++) want.at(col, row) = whole.at(col, row);
        EXPECT_EQ(show(cut), show(want));
      }
}

// With bit 2 every pixel the plain draw writes with colour s over colour d
// becomes ghost[d * 256 + s]; the rest of the picture stays.
TEST_F(Rotated, TransparencyMixesSourceOverDestination) {
  const Graphic g = patterned(11, 7, 5, 3);
  for (int angle : {1000, 45000, 270000})
    for (int flags : {4, 5, 6, 7}) {
      SCOPED_TRACE(testing::Message() << "angle " << angle << " flags " << flags);
      Picture sources(40, 32);  // colour 0 is never written, so 0 is "not drawn"
      draw(sources, g, 20, 16, angle, 200, flags & 3);
      Picture mixed(40, 32), want(40, 32);
      mixed.background(40);
      want.background(40);
      draw(mixed, g, 20, 16, angle, 200, flags);
      for (int row = 0; row < 32; row++)
        for (int col = 0; col < 40; col++)
          if (uint8_t s = sources.at(col, row)) want.at(col, row) = mix[size_t(want.at(col, row) * 256 + s)];
      EXPECT_EQ(show(mixed), show(want));
    }
}

TEST_F(Rotated, ColourZeroIsNeverWritten) {
  const Graphic g = solid(9, 9, 4, 4, 0);
  for (int flags : {0, 4}) {
    Picture p(32, 32), before(32, 32);
    p.background(3);
    before.background(3);
    draw(p, g, 16, 16, 30000, 300, flags);
    EXPECT_EQ(show(p), show(before)) << "flags " << flags;
  }
}

// Pictures that have no area draw nothing but still leave their box.
TEST_F(Rotated, PicturesWithoutAreaSetTheBoxOnly) {
  struct Case {
    Graphic g;
    int angle, size;
    std::array<int, 4> box;
  };
  const Case cases[] = {
      {patterned(9, 5, 4, 2), 45000, 0, {30, 20, 30, 20}},     // size 0: all corners on the point
      {patterned(9, 1, 4, 0), 180000, 100, {26, 20, 34, 20}},  // one row: the corners share it
      {patterned(1, 1, 0, 0), 77000, 100, {30, 20, 30, 20}},   // one pixel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.g.w << "x" << c.g.h << " size " << c.size);
    Picture p(64, 40);
    draw(p, c.g, 30, 20, c.angle, c.size, 0);
    EXPECT_EQ(box(), c.box);
    EXPECT_EQ(show(p), show(Picture(64, 40)));
  }
}

// ---- frozen pictures ------------------------------------------------------------------

// Turns that only the fixed-point walk defines. Each picture was produced by
// the slow walk above and by the drawer alike, and looked over by hand: the
// outline is the turned rectangle with the single-pixel top and bottom rows
// left out (a span needs two columns), the colours run along its edges in
// the graphic's order, and rows end where the corners' truncated positions
// say. Rows not listed are empty.
TEST_F(Rotated, FrozenPictures) {
  struct Case {
    int w, h, cx, cy, angle, size, flags;
    int first_row;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      // 45 degrees, twice the size: the top corner (colour 04) is a lone
      // pixel and not drawn; the edges from it show 03 02 01 and 08 0c.
      {4, 3, 1, 1, 45000, 200, 0, 4,
       {"  .  .  .  .  .  .  .  . 03 08  .  .  .  .  .  .",
        "  .  .  .  .  .  .  . 02 03 08 08  .  .  .  .  .",
        "  .  .  .  .  .  . 01 02 07 07 0c 0c  .  .  .  .",
        "  .  .  .  .  . 01 01 06 06 0b 0b  .  .  .  .  .",
        "  .  .  .  .  .  . 05 05 09 0a  .  .  .  .  .  ."}},
      // One degree, three times the size: the right end rises, so the rows
      // there sample the next source row one or two columns early.
      {5, 3, 2, 1, 1000, 300, 0, 5,
       {"  . 01 01 01 02 02 03 03 04 04 05 05 05  .  .  .",
        "  . 01 01 01 02 02 03 03 04 09 0a 0a 0a  .  .  .",
        "  . 06 06 06 07 07 08 08 09 09 0a 0a 0a  .  .  .",
        "  . 06 06 06 07 0c 0d 0d 0e 0e 0f 0f 0f  .  .  .",
        "  . 0b 0b 0b 0c 0c 0d 0d 0d 0e 0e 0f 0f 0f  .  ."}},
      // 359.999 degrees, mirrored and mixed over colour 0 (this mix makes 13s + 1):
      // a square of 2 x 2 blocks, source column 0 on the right.
      {4, 4, 0, 0, 359999, 250, 5, 7,
       {" 35 35 28 28 1b 1b 0e 0e  .  .  .  .  .  .  .  .",
        " 35 35 28 28 1b 1b 0e 0e  .  .  .  .  .  .  .  .",
        " 69 69 5c 5c 4f 4f 42 42  .  .  .  .  .  .  .  .",
        " 69 69 5c 5c 4f 4f 42 42  .  .  .  .  .  .  .  .",
        " 9d 9d 90 90 83 83 76 76  .  .  .  .  .  .  .  .",
        " 9d 9d 90 90 83 83 76 76  .  .  .  .  .  .  .  .",
        " d1 d1 c4 c4 b7 b7 aa aa  .  .  .  .  .  .  .  .",
        " d1 d1 c4 c4 b7 b7 aa aa  .  .  .  .  .  .  .  ."}},
  };
  const std::string blank = show(Picture(16, 1));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " angle " << c.angle);
    Picture p(16, 16);
    draw(p, patterned(c.w, c.h, c.cx, c.cy, false), 7, 7, c.angle, c.size, c.flags);
    std::string want;
    for (int row = 0; row < 16; row++) {
      const int i = row - c.first_row;
      want += i >= 0 && i < int(c.rows.size()) ? c.rows[size_t(i)] + "\n" : blank;
    }
    EXPECT_EQ(show(p), want);
  }
}

// ---- the walk shared with the collision test --------------------------------------------

// The walk, cut to the same columns, reports exactly the positions and
// texels the drawer writes: what a test that must agree with the drawer
// pixel for pixel builds on.
TEST_F(Rotated, WalkVisitsWhatTheDrawerWrites) {
  const Graphic g = patterned(15, 10, 7, 5);
  const Clip clip{9, 37, 6, 33};
  for (int angle : {1000, 60000, 150000})
    for (int flags : {0, 1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << "angle " << angle << " flags " << flags);
      Picture drawn(48, 40), visited(48, 40);
      draw(drawn, g, 24, 20, angle, 170, flags, clip);
      Corner c[4];
      rotated_corners(24, 20, g.w, g.h, g.cx, g.cy, angle, 170, flags, c);
      const uint32_t* rows = texel_rows(g.w, g.h);
      rotated_walk(c, g.w, g.h, flags, clip.y0, clip.y1, [&](int row, int xl, int xr, int uL, int vL, int uR, int vR) {
        SpanCut cut;
        if (!cut_span(xl, xr, clip.x0, clip.x1, &cut)) return true;
        return rotated_span(g.px.data(), rows, xr - xl, cut.first, cut.count, uL, vL, uR, vR,
                            [&](int i, uint8_t colour) {
                              if (colour) visited.at(xl + cut.first + i, row) = colour;
                              return true;
                            });
      });
      EXPECT_EQ(show(visited), show(drawn));
    }
}

TEST_F(Rotated, WalkStopsWhenTheSpanSaysSo) {
  const Graphic g = solid(10, 10, 5, 5, 1);
  Corner c[4];
  rotated_corners(20, 20, g.w, g.h, g.cx, g.cy, 30000, 100, 0, c);
  std::vector<int> rows;
  rotated_walk(c, g.w, g.h, 0, 0, 40, [&](int row, int, int, int, int, int, int) {
    rows.push_back(row);
    return rows.size() < 3;
  });
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1], rows[0] + 1);
  EXPECT_EQ(rows[2], rows[0] + 2);

  int visits = 0;
  const uint32_t* texels = texel_rows(g.w, g.h);
  const bool whole =
      rotated_span(g.px.data(), texels, 9, 0, 10, 0, 0, 10 * 65536 - 1, 0, [&](int, uint8_t) { return ++visits < 4; });
  EXPECT_FALSE(whole);
  EXPECT_EQ(visits, 4);
}

// The span routines on their own: column k of a span samples
// (uL + k * du, vL + k * dv) with du and dv truncated; the cut ones draw
// the same pixels from position skip on.
TEST_F(Rotated, SpanRoutinesSampleAlongTheSpan) {
  const Graphic g = patterned(13, 9, 0, 0);
  struct Case {
    int n, uL, vL, uR, vR;
  };
  const Case cases[] = {{12, 0, 0, 13 * 65536 - 1, 9 * 65536 - 1},
                        {20, 13 * 65536 - 1, 0, 0, 9 * 65536 - 1},
                        {7, 5 * 65536 + 1234, 8 * 65536 + 99, 2 * 65536, 3 * 65536},
                        {1, 0, 0, 12 * 65536, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n " << c.n);
    const int du = (c.uR - c.uL) / c.n, dv = (c.vR - c.vL) / c.n;
    std::vector<uint8_t> want(32, 200), mixed_want(32, 200);
    for (int k = 0; k <= c.n; k++)
      if (uint8_t s = g.at((c.uL + k * du) >> 16, (c.vL + k * dv) >> 16)) {
        want[size_t(k)] = s;
        mixed_want[size_t(k)] = mix[size_t(200 * 256 + s)];
      }
    std::vector<uint8_t> got(32, 200), mixed(32, 200);
    sp_scan(got.data(), c.n, g.px.data(), g.w, c.uL, c.vL, c.uR, c.vR);
    sp_scang(mixed.data(), c.n, g.px.data(), g.w, c.uL, c.vL, c.uR, c.vR);
    EXPECT_EQ(got, want);
    EXPECT_EQ(mixed, mixed_want);
    for (int skip = 0; skip <= c.n; skip++)
      for (int last = 0; skip + last <= c.n; last++) {
        std::vector<uint8_t> cut(32, 200), mixed_cut(32, 200);
        sp_scanc(cut.data() + skip, c.n, last, skip, g.px.data(), g.w, c.uL, c.vL, c.uR, c.vR);
        sp_scancg(mixed_cut.data() + skip, c.n, last, skip, g.px.data(), g.w, c.uL, c.vL, c.uR, c.vR);
        for (int k = 0; k < 32; k++) {
          const bool inside = k >= skip && k <= skip + last;
          ASSERT_EQ(cut[size_t(k)], inside ? want[size_t(k)] : 200) << "skip " << skip << " last " << last;
          ASSERT_EQ(mixed_cut[size_t(k)], inside ? mixed_want[size_t(k)] : 200) << "skip " << skip << " last " << last;
        }
      }
  }
}

// ---- input far outside what a game should pass -------------------------------------------

// Whatever the numbers, nothing lands outside the clip rectangle or the
// target, and the box is the corners' extent.
TEST_F(Rotated, WildNumbersStayInsideTheClip) {
  struct Case {
    int x, y, angle, size;
  };
  const Case cases[] = {
      {32, 24, INT_MAX, 100},      {32, 24, INT_MIN, 100},     {32, 24, INT_MAX - 1, 350},
      {32, 24, -INT_MAX, 100},     {32, 24, 45000, INT_MAX},   {32, 24, 45000, INT_MIN},
      {32, 24, 1000, 1000000},     {32, 24, 90000, -3000000},  {INT_MAX, INT_MAX, 45000, 100},
      {INT_MIN, INT_MIN, 45000, 100}, {INT_MAX, 24, 1000, INT_MAX}, {-32760, 24, 45000, 100},
  };
  const Graphic g = patterned(20, 14, 10, 7);
  const Clip clip{10, 50, 8, 40};
  for (const Case& c : cases)
    for (int flags : {0, 3, 5}) {
      SCOPED_TRACE(testing::Message() << "x " << c.x << " y " << c.y << " angle " << c.angle << " size " << c.size
                                      << " flags " << flags);
      Picture p(64, 48);
      p.background(2);
      Picture before = p;
      draw(p, g, c.x, c.y, c.angle, c.size, flags, clip);
      ASSERT_TRUE(p.guards_intact());
      for (int row = 0; row < 48; row++)
        for (int col = 0; col < 64; col++)
          if (col < clip.x0 || col >= clip.x1 || row < clip.y0 || row >= clip.y1) {
            ASSERT_EQ(p.at(col, row), before.at(col, row)) << col << "," << row;
          }
      Corner k[4];
      rotated_corners(c.x, c.y, g.w, g.h, g.cx, g.cy, c.angle, c.size, flags, k);
      EXPECT_EQ(box(), (std::array<int, 4>{std::min({k[0].x, k[1].x, k[2].x, k[3].x}),
                                           std::min({k[0].y, k[1].y, k[2].y, k[3].y}),
                                           std::max({k[0].x, k[1].x, k[2].x, k[3].x}),
                                           std::max({k[0].y, k[1].y, k[2].y, k[3].y})}));
    }
}

// Beyond the 16-bit span coordinates nothing is drawn at all, even where
// part of the picture would cross the target.
TEST_F(Rotated, PicturesBeyondSpanCoordinatesAreNotDrawn) {
  struct Case {
    Graphic g;
    int x, y, angle, size;
  };
  const Case cases[] = {
      {patterned(64, 64, 32, 32), 32, 24, 45000, 200000},   // corners some 64000 pixels out
      {patterned(16, 16, 8, 8), -32770, 24, 1000, 100},     // a corner past -32767
      {patterned(16, 16, 8, 8), 20, 32770, 1000, 100},      // ... and past +32767 below
      {patterned(600, 2, 300, 1), 32, 24, 1000, 6000},      // corners 36000 columns apart
      {patterned(40000, 1, 20000, 0), 32, 24, 1000, 100},   // a graphic wider than 32767
      {patterned(1, 33000, 0, 16500), 32, 24, 1000, 1},     // ... and one taller
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.g.w << "x" << c.g.h << " at " << c.x << "," << c.y << " size " << c.size);
    Picture p(64, 48);
    draw(p, c.g, c.x, c.y, c.angle, c.size, 0);
    EXPECT_EQ(show(p), show(Picture(64, 48)));
  }
  // Just inside the limits the same kind of picture is drawn.
  Picture p(64, 48);
  draw(p, patterned(64, 64, 32, 32), 32, 24, 45000, 20000, 0);
  EXPECT_NE(show(p), show(Picture(64, 48)));
}

// A clip rectangle reaching past the target is cut to the target.
TEST_F(Rotated, ClipReachingPastTheTargetIsCutToIt) {
  const Graphic g = patterned(30, 20, 15, 10);
  for (int angle : {20000, 135000}) {
    Picture wide(40, 30), exact(40, 30);
    draw(wide, g, 36, 4, angle, 150, 0, Clip{-100, 1000, -100, 1000});
    draw(exact, g, 36, 4, angle, 150, 0);
    ASSERT_TRUE(wide.guards_intact());
    EXPECT_EQ(show(wide), show(exact)) << "angle " << angle;
  }
}

}  // namespace
