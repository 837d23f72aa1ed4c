// ghost.cpp - the transparency table: for every pair of palette colours,
// the colour nearest to their average, looked for in the colour cube of the
// average and, when that cube is nearly empty, in its neighbours.
//
// Depends on: graphics/palette.h (paleta, last_c1).
//
// The search order (home cube, then the face neighbours, then three edge
// cubes, then every second colour of the palette) decides which colour
// wins, so the table is built exactly that way even where a nearer colour
// exists further off. Which cubes a search visits depends only on the home
// cube and on how many colours the cubes hold, so the colours each home cube
// leads to are laid out once per palette, in visiting order; a pair then
// scans a short contiguous run instead of walking up to ten lists.
#include "graphics/ghost.h"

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

// A colour as the cube search sees it: 6-bit components.
struct Cand {
  uint8_t r, g, b, col;
};

// A colour reaches a home cube's run as the home cube itself, as one of its
// 6 face neighbours or as one of its edge cubes; each of the three edge
// directions pairs a colour's cube with at most 4 home cubes. So no colour
// is in more than 1 + 6 + 12 runs.
constexpr int MAX_CANDS = 256 * 19;
std::array<Cand, MAX_CANDS> cands;
std::array<uint16_t, 513> cand_start;  // run of home cube h: [h], [h + 1]

// Components above 63 do not exist on screen (the active palette shows
// them as 63); a file that carries them must not index past `cuad`.
inline uint8_t comp(uint8_t v) { return v > 63 ? 63 : v; }

inline int cube_of(int r, int g, int b) { return (r >> 3) * 64 + (g >> 3) * 8 + (b >> 3); }

int cand_count = 0;

void append_cube(int cube) {
  for (int c = vcubos[cube]; c >= 0; c = tpuntos[c].next)
    cands[cand_count++] = {uint8_t(tpuntos[c].r >> 2), uint8_t(tpuntos[c].g >> 2), uint8_t(tpuntos[c].b >> 2),
                           uint8_t(c)};
}

// Lays out the colours a search from `home` examines, in the order it
// examines them, stopping where the search would stop.
void lay_out_run(int home) {
  int first = cand_count;
  int cr = home >> 6, cg = (home >> 3) & 7, cb = home & 7;
  append_cube(home);
  if (cand_count - first >= 2) return;
  if (cr > 0) append_cube(home - 64);
  if (cr < 7) append_cube(home + 64);
  if (cg > 0) append_cube(home - 8);
  if (cg < 7) append_cube(home + 8);
  if (cb > 0) append_cube(home - 1);
  if (cb < 7) append_cube(home + 1);
  if (cand_count - first >= 3) return;
  int dr = cr > 0 ? -64 : 64, dg = cg > 0 ? -8 : 8, db = cb > 0 ? -1 : 1;
  append_cube(home + dr + dg);
  append_cube(home + dr + db);
  append_cube(home + dg + db);
}

// No cube near the target holds a colour: every second colour of the
// palette is tried instead.
int scan_even_colours(const int32_t* row_r, const int32_t* row_g, const int32_t* row_b) {
  int best = NOTHING, col = 0;
  for (int c = 0; c < 256; c += 2) {
    int d = row_r[dac4[c * 3] >> 2] + row_g[dac4[c * 3 + 1] >> 2] + row_b[dac4[c * 3 + 2] >> 2];
    if (d < best) best = d, col = c;
  }
  return col;
}

int nearest(int tr, int tg, int tb) {
  int h = cube_of(tr, tg, tb);
  int s = cand_start[h], n = cand_start[h + 1] - s;
  if (n == 1) return cands[s].col;  // any distance beats "nothing found"
  const int32_t* row_r = cuad + tr * 64;
  const int32_t* row_g = cuad + tg * 64;
  const int32_t* row_b = cuad + tb * 64;
  if (n == 0) return scan_even_colours(row_r, row_g, row_b);
  int best = NOTHING, col = 0;
  for (const Cand* p = &cands[s]; p != &cands[s] + n; ++p) {
    int d = row_r[p->r] + row_g[p->g] + row_b[p->b];
    if (d < best) best = d, col = p->col;
  }
  return col;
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
  cand_count = 0;
  for (int h = 0; h < 512; h++) {
    cand_start[h] = uint16_t(cand_count);
    lay_out_run(h);
  }
  cand_start[512] = uint16_t(cand_count);
}

void crear_ghost() {
  if (!ghost || !cuad) return;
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
