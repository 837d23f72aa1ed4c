// ghost.cpp - the transparency table: for every pair of palette colours,
// the colour nearest to their average, looked for in the colour cube of the
// average and, when that cube is nearly empty, in its neighbours.
//
// Depends on: graphics/palette.h (paleta, last_c1).
//
// The search order (home cube, then the face neighbours, then three edge
// cubes, then every second colour of the palette) decides which colour
// wins, so the table is built exactly that way even where a nearer colour
// exists further off. Which colours a search examines depends only on the
// home cube of its target and on how many colours the cubes hold, so each
// home cube's colours are laid out once per palette, in examining order and
// without those that cannot win anywhere in the cube; a pair then scans a
// short contiguous run instead of walking up to ten lists or 128 colours.
#include "graphics/ghost.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "graphics/palette.h"

uint8_t* ghost = nullptr;
int32_t* cuad = nullptr;
uint8_t dac4[768];
std::array<Punto, 256> tpuntos;
std::array<int16_t, 512> vcubos;
int find_min = 65536, find_col = 0;

namespace {

constexpr int NOTHING = 65536;

// A colour as the search sees it: 6-bit components.
struct Cand {
  uint8_t r, g, b, col;
};

// The colours a search from one home cube examines, in the order it
// examines them, less those that cannot win for any target in the cube:
// a colour whose nearest point of the cube is farther than some other
// colour's farthest point loses to that colour everywhere in the cube,
// never even ties, so leaving it out changes no result. Runs are laid out
// the first time a pair aims at their cube.
struct Run {
  uint32_t begin;
  uint16_t len;
  bool laid_out;
};
std::array<Run, 512> runs;

// A colour reaches a home cube's run as the home cube itself, as one of its
// 6 face neighbours or as one of its edge cubes; each of the three edge
// directions pairs a colour's cube with at most 4 home cubes, so the runs
// from cubes hold at most 256 x 19 colours. A run of the every-second-colour
// scan holds at most 128.
constexpr int POOL_LEN = 256 * 19 + 512 * 128;
std::array<Cand, POOL_LEN> pool;
int pool_used = 0;
bool cubes_built = false;  // the lists are only valid after init_ghost

// Components above 63 do not exist on screen (the active palette shows
// them as 63); a file that carries them must not index past `cuad`.
inline uint8_t comp(uint8_t v) { return v > 63 ? 63 : v; }

inline int cube_of(int r, int g, int b) { return (r >> 3) * 64 + (g >> 3) * 8 + (b >> 3); }

inline Cand cand_of(int c) {
  return {uint8_t(dac4[c * 3] >> 2), uint8_t(dac4[c * 3 + 1] >> 2), uint8_t(dac4[c * 3 + 2] >> 2), uint8_t(c)};
}

int append_cube(int cube, Cand* out, int n) {
  for (int c = vcubos[cube]; c >= 0; c = tpuntos[c].next) out[n++] = cand_of(c);
  return n;
}

// The colours the search from `home` examines, in order, stopping where
// the search would stop; when it would find none, every second colour.
int visit_order(int home, Cand* out) {
  int cr = home >> 6, cg = (home >> 3) & 7, cb = home & 7;
  int n = append_cube(home, out, 0);
  if (n >= 2) return n;
  if (cr > 0) n = append_cube(home - 64, out, n);
  if (cr < 7) n = append_cube(home + 64, out, n);
  if (cg > 0) n = append_cube(home - 8, out, n);
  if (cg < 7) n = append_cube(home + 8, out, n);
  if (cb > 0) n = append_cube(home - 1, out, n);
  if (cb < 7) n = append_cube(home + 1, out, n);
  if (n >= 3) return n;
  int dr = cr > 0 ? -64 : 64, dg = cg > 0 ? -8 : 8, db = cb > 0 ? -1 : 1;
  n = append_cube(home + dr + dg, out, n);
  n = append_cube(home + dr + db, out, n);
  n = append_cube(home + dg + db, out, n);
  if (n > 0) return n;
  for (int c = 0; c < 256; c += 2) out[n++] = cand_of(c);
  return n;
}

// Squared distances from v to the nearest and the farthest point of the
// span lo..lo + 7.
inline int near_sq(int v, int lo) {
  int d = v < lo ? lo - v : v > lo + 7 ? v - lo - 7 : 0;
  return d * d;
}
inline int far_sq(int v, int lo) {
  int d = std::max(v - lo, lo + 7 - v);
  return d * d;
}

void lay_out_run(int home) {
  Cand seen[256];
  int n = visit_order(home, seen);
  int lr = (home >> 6) * 8, lg = ((home >> 3) & 7) * 8, lb = (home & 7) * 8;
  int bound = NOTHING;
  for (int i = 0; i < n; i++)
    bound = std::min(bound, far_sq(seen[i].r, lr) + far_sq(seen[i].g, lg) + far_sq(seen[i].b, lb));
  Run& run = runs[home];
  run.begin = uint32_t(pool_used);
  for (int i = 0; i < n; i++)
    if (near_sq(seen[i].r, lr) + near_sq(seen[i].g, lg) + near_sq(seen[i].b, lb) <= bound) pool[pool_used++] = seen[i];
  run.len = uint16_t(pool_used - int(run.begin));
  run.laid_out = true;
}

int nearest(int tr, int tg, int tb) {
  int h = cube_of(tr, tg, tb);
  if (!runs[h].laid_out) lay_out_run(h);
  const Cand* run = &pool[runs[h].begin];
  int n = runs[h].len;  // at least 1: the colour that set the bound stays
  if (n == 1) return run[0].col;
  const int32_t* row_r = cuad + tr * 64;
  const int32_t* row_g = cuad + tg * 64;
  const int32_t* row_b = cuad + tb * 64;
  // Distance and place in the run in one key: the smallest key is the
  // nearest colour and, of equally near ones, the one examined first.
  int best = INT_MAX;
  for (int i = 0; i < n; i++) best = std::min(best, (row_r[run[i].r] + row_g[run[i].g] + row_b[run[i].b]) << 8 | i);
  return run[best & 255].col;
}

}  // namespace

bool alloc_ghost() {
  if (!ghost) ghost = static_cast<uint8_t*>(std::calloc(65536, 1));
  return ghost != nullptr;
}

bool crea_cuad() {
  if (!cuad) cuad = static_cast<int32_t*>(std::malloc(64 * 64 * sizeof(int32_t)));
  if (!cuad) return false;
  for (int i = 0; i < 64; i++)
    for (int j = 0; j < 64; j++) cuad[i * 64 + j] = (i - j) * (i - j);
  return true;
}

void init_ghost() {
  for (int i = 0; i < 768; i++) dac4[i] = uint8_t(comp(paleta[i]) * 4);
  vcubos.fill(-1);
  for (int c = 0; c < 256; c++) {
    Punto& p = tpuntos[c];
    p.r = dac4[c * 3];
    p.g = dac4[c * 3 + 1];
    p.b = dac4[c * 3 + 2];
    int cube = cube_of(p.r >> 2, p.g >> 2, p.b >> 2);
    p.next = vcubos[cube];
    vcubos[cube] = int16_t(c);
  }
  for (Run& run : runs) run.laid_out = false;
  pool_used = 0;
  cubes_built = true;
}

void crear_ghost() {
  if (!ghost || !cuad || !cubes_built) return;
  for (int a = 255; a >= 1; a--) {
    int ra = dac4[a * 3] >> 2, ga = dac4[a * 3 + 1] >> 2, ba = dac4[a * 3 + 2] >> 2;
    uint8_t* row = ghost + a * 256;
    for (int b = 0; b < a; b++) {
      int col = nearest((ra + (dac4[b * 3] >> 2)) >> 1, (ga + (dac4[b * 3 + 1] >> 2)) >> 1,
                        (ba + (dac4[b * 3 + 2] >> 2)) >> 1);
      row[b] = uint8_t(col);
      ghost[b * 256 + a] = uint8_t(col);
    }
  }
  for (int i = 0; i < 256; i++) ghost[i * 256 + i] = uint8_t(i);
}

void find_color(uint8_t r, uint8_t g, uint8_t b) {
  int best = -1, col = 0;
  for (int c = 1; c < 256; c++) {
    if (c == last_c1) continue;
    int dr = r - paleta[c * 3], dg = g - paleta[c * 3 + 1], db = b - paleta[c * 3 + 2];
    int d = dr * dr + dg * dg + db * db;
    if (best < 0 || d < best) best = d, col = c;
  }
  find_min = best;
  find_col = col;
}
