// screenshot.cpp - the PNG screenshot of the picture as shown.
//
// Depends on: libpng, view.h, video.h, screen.h, files/create.h, settings.
//
// The picture is drawn again from the frame through the view, with the
// borders left out, rather than read back from the surface: a surface may
// be 8-bit with a palette, in another pixel format, or double-buffered.
#include "graphics/screenshot.h"

#ifndef __EMSCRIPTEN__
#include <png.h>
#endif

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/settings.h"
#include "files/create.h"
#include "graphics/screen.h"
#include "graphics/video.h"
#include "graphics/view.h"

namespace {

#ifdef __EMSCRIPTEN__
// The browser build has no libpng: CTRL+ALT+S writes nothing there (the
// page can save its canvas itself).
bool png_write(FILE*, const uint32_t*, int, int) { return false; }
#else
// libpng reports its errors by jumping back to png_write's setjmp.
bool png_write(FILE* f, const uint32_t* pixels, int w, int h) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  std::vector<png_byte> row(size_t(w) * 3);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; y++) {
    const uint32_t* src = pixels + size_t(y) * size_t(w);
    for (int x = 0; x < w; x++) {
      row[size_t(x) * 3] = png_byte(src[x] >> 16);
      row[size_t(x) * 3 + 1] = png_byte(src[x] >> 8);
      row[size_t(x) * 3 + 2] = png_byte(src[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}
#endif

// The view of the picture alone; a run that has shown nothing yet gets the
// screen at its own size.
View picture_view() {
  View v = view;
  if (v.src_w != vga_an || v.src_h != vga_al) {
    v = View{};
    v.src_w = v.pic_w = vga_an;
    v.src_h = v.pic_h = vga_al;
  }
  v.off_x = v.off_y = 0;
  v.surf_w = v.pic_w;
  v.surf_h = v.pic_h;
  return v;
}

std::string stamped_name(const std::string& dir, int attempt) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  // Formatted in one piece: GCC 12 warns falsely about appended short strings.
  char tail[64];
  if (attempt > 1)
    std::snprintf(tail, sizeof tail, "/zot32run-%s-%d.png", stamp, attempt);
  else
    std::snprintf(tail, sizeof tail, "/zot32run-%s.png", stamp);
  return dir + tail;
}

}  // namespace

bool write_png_rgb(const char* path, const uint32_t* pixels, int w, int h) {
  FILE* f = create_new(path);
  if (!f) return false;
  bool ok = png_write(f, pixels, w, h);
  ok = std::fclose(f) == 0 && ok;
  if (!ok) std::remove(path);
  return ok;
}

std::string save_screenshot_png(const uint8_t* buffer) {
  if (!buffer || vga_an <= 0 || vga_al <= 0) return "";
  const View saved = view;
  view = picture_view();
  // The screenshot is rare and may be large: its pixels are allocated here.
  std::vector<uint32_t> pixels(size_t(view.pic_w) * size_t(view.pic_h));
  view_copy32(buffer, pixels.data(), view.pic_w, shown_rgb, 0);
  const int w = view.pic_w, h = view.pic_h;
  view = saved;
  const std::string dir = setting_screenshot_dir.empty() ? "." : setting_screenshot_dir;
  for (int attempt = 1; attempt < 100; attempt++) {
    std::string path = stamped_name(dir, attempt);
    if (!name_free(path.c_str())) continue;
    if (write_png_rgb(path.c_str(), pixels.data(), w, h)) {
      std::fprintf(stderr, "screenshot: %s\n", path.c_str());
      return path;
    }
    std::fprintf(stderr, "screenshot: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return "";
  }
  std::fprintf(stderr, "screenshot: no free name in %s\n", dir.c_str());
  return "";
}
