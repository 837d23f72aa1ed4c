// zcmp - compares the frame dumps of two runs (--dump DIR): names the first
// frame and pixel that differ.
//
//   zcmp DIR1 DIR2
//
// Frames are compared by the colour each pixel shows (the palette applied),
// in frame order. Status 0: every frame equal; 1: a difference, named on
// standard output; 2: a directory or dump that cannot be read.
//
// Depends on: SDL 1.2 (SDL_LoadBMP).
#include <SDL.h>
#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>

namespace {

struct SurfaceFree {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceFree>;

// The frame numbers of DIR's frameNNNNN.bmp files; false if DIR cannot be read.
bool frames_of(const char* dir, std::set<int>& out) {
  DIR* d = opendir(dir);
  if (!d) return false;
  while (dirent* e = readdir(d)) {
    int n = 0, end = 0;
    if (std::sscanf(e->d_name, "frame%d.bmp%n", &n, &end) == 1 && e->d_name[end] == 0) out.insert(n);
  }
  closedir(d);
  return true;
}

Surface load(const char* dir, int frame) {
  char path[4096];
  std::snprintf(path, sizeof path, "%s/frame%05d.bmp", dir, frame);
  Surface s(SDL_LoadBMP(path));
  if (!s) std::fprintf(stderr, "zcmp: cannot read %s: %s\n", path, SDL_GetError());
  return s;
}

uint32_t colour(SDL_Surface* s, int x, int y) {
  const int bytes = s->format->BytesPerPixel;
  const uint8_t* p = static_cast<const uint8_t*>(s->pixels) + size_t(y) * s->pitch + size_t(x) * bytes;
  uint32_t v = 0;
  std::memcpy(&v, p, size_t(bytes));
  uint8_t r, g, b;
  SDL_GetRGB(v, s->format, &r, &g, &b);
  return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

// 0: equal; 1: differ (reported); 2: unreadable.
int compare_frame(const char* a_dir, const char* b_dir, int frame) {
  Surface a = load(a_dir, frame), b = load(b_dir, frame);
  if (!a || !b) return 2;
  if (a->w != b->w || a->h != b->h) {
    std::printf("frame %d: %dx%d against %dx%d\n", frame, a->w, a->h, b->w, b->h);
    return 1;
  }
  for (int y = 0; y < a->h; y++)
    for (int x = 0; x < a->w; x++)
      if (uint32_t ca = colour(a.get(), x, y), cb = colour(b.get(), x, y); ca != cb) {
        std::printf("frame %d: pixel %d,%d is #%06x against #%06x\n", frame, x, y, unsigned(ca), unsigned(cb));
        return 1;
      }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zcmp DIR1 DIR2\n");
    return 2;
  }
  std::set<int> fa, fb;
  for (int i : {1, 2})
    if (!frames_of(argv[i], i == 1 ? fa : fb)) {
      std::fprintf(stderr, "zcmp: cannot read the directory %s\n", argv[i]);
      return 2;
    }
  auto ia = fa.begin(), ib = fb.begin();
  for (; ia != fa.end() && ib != fb.end(); ++ia, ++ib) {
    if (*ia != *ib) {
      int missing = std::min(*ia, *ib);
      std::printf("frame %d: only in %s\n", missing, *ia < *ib ? argv[1] : argv[2]);
      return 1;
    }
    if (int r = compare_frame(argv[1], argv[2], *ia)) return r;
  }
  if (ia != fa.end() || ib != fb.end()) {
    bool in_a = ia != fa.end();
    std::printf("frame %d: only in %s\n", in_a ? *ia : *ib, in_a ? argv[1] : argv[2]);
    return 1;
  }
  std::printf("%zu frames equal\n", fa.size());
  return 0;
}
