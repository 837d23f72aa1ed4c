// png_io.cpp - reading any PNG, writing palette PNGs.
//
// Depends on: libpng's classic interface.
//
// libpng reports errors by longjmp to the setjmp in the function that drives
// it. Those functions therefore keep only plain locals: every buffer lives
// in an object owned by the caller, so the jump back skips no destructor.
#include "tools/zgfx/png_io.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace zgfx {

namespace {

// What libpng's callbacks reach through its io and error pointers.
struct PngJob {
  // The bytes are borrowed from decode_png's caller. pos never passes len, which read_bytes relies
  // on when it subtracts the two.
  const uint8_t* data = nullptr;  // reading: the file
  size_t len = 0, pos = 0;
  // Points at the caller's vector, so the bytes survive the jump out of write_image and encode_png
  // can clear them after a failure.
  std::vector<uint8_t>* out = nullptr;  // writing: the file so far
  // Stays empty until something fails; longer messages are cut to 255 characters and the
  // terminator.
  char error[256] = "";
};

// libpng requires that its error handler never returns. The message is copied into the job before
// the jump, because the frames that may hold it are gone afterwards.
[[noreturn]] void on_error(png_structp png, png_const_charp message) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  std::snprintf(job->error, sizeof job->error, "%s", message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep to, size_t n) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  // Compares with what is left instead of adding n to pos, so a huge n cannot wrap around. With
  // len 100 and pos 90, a request for 20 bytes fails because only 10 remain.
  if (n > job->len - job->pos) png_error(png, "file cut short");
  std::memcpy(to, job->data + job->pos, n);
  job->pos += n;
}

void write_bytes(png_structp png, png_bytep from, size_t n) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  job->out->insert(job->out->end(), from, from + n);
}

// An empty function, not null: given null, libpng falls back to its stdio flush, which would take
// the PngJob pointer for a FILE.
void flush_nothing(png_structp) {}

// Sizes libpng reported, checked before anything is allocated.
bool size_allowed(png_uint_32 w, png_uint_32 h) {
  // Both limits matter: 65535 x 1024 is 67107840 pixels and passes, while 65535 x 1025 keeps to
  // the side limit but exceeds the 67108864 pixels allowed.
  return w >= 1 && h >= 1 && w <= MAX_IMAGE_SIDE && h <= MAX_IMAGE_SIDE && int64_t(w) * h <= MAX_IMAGE_PIXELS;
}

// Reads the whole image into `img`: indices and palette for a palette
// image, RGBA otherwise. False with job.error set on any failure.
bool read_image(PngJob& job, Image& img) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, on_error, on_warning);
  if (!png) return std::snprintf(job.error, sizeof job.error, "out of memory"), false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return std::snprintf(job.error, sizeof job.error, "out of memory"), false;
  }
  // Returns 0 when first called and nonzero when on_error jumps back here. png and info are not
  // changed after this point, so their values are still valid for the clean-up.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &job, read_bytes);
  png_set_user_limits(png, MAX_IMAGE_SIDE, MAX_IMAGE_SIDE);
  png_read_info(png, info);
  png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (!size_allowed(w, h)) png_error(png, "image too large");
  img.width = int32_t(w);
  img.height = int32_t(h);
  img.indexed = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
  if (img.indexed) {
    png_colorp plte = nullptr;
    int entries = 0;
    png_get_PLTE(png, info, &plte, &entries);
    png_bytep alpha = nullptr;
    int alphas = 0;
    // tRNS may hold fewer entries than the palette, and the colours after its end are opaque. With
    // 4 colours and 1 entry, colour 0 takes the stored alpha and 1 to 3 get 255.
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_get_tRNS(png, info, &alpha, &alphas, nullptr);
    img.colours.resize(size_t(entries));
    for (int i = 0; i < entries; i++)
      img.colours[size_t(i)] = {plte[i].red, plte[i].green, plte[i].blue, i < alphas ? alpha[i] : uint8_t(255)};
    // Spreads 1, 2 and 4-bit indices to one byte each: a 2-bit row of 5 pixels grows from 2 bytes
    // to 5.
    png_set_packing(png);
  } else {
    // Together these four steps turn grey or RGB, of any depth and with or without transparency,
    // into 8-bit RGBA. The alpha filler goes only to images that still have no alpha channel.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  }
  int passes = png_set_interlace_handling(png);
  // Has to follow the transformations above, since it makes png_get_rowbytes report the size of
  // the converted rows.
  png_read_update_info(png, info);
  size_t per_pixel = img.indexed ? 1 : 4;
  // png_read_row writes a full converted row without knowing the buffer's size, so a different row
  // length would run past its end.
  if (png_get_rowbytes(png, info) != per_pixel * w) png_error(png, "unexpected row layout");
  std::vector<uint8_t>& to = img.indexed ? img.indices : img.rgba;
  to.assign(per_pixel * w * h, 0);
  // An interlaced image takes several passes over the same rows, each adding pixels to those
  // already there, so the buffer must be kept between passes.
  for (int pass = 0; pass < passes; pass++)
    for (png_uint_32 y = 0; y < h; y++) png_read_row(png, to.data() + per_pixel * w * y, nullptr);
  // Reads on to the end chunk, so damage after the last row also fails the image.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool write_image(PngJob& job, int32_t width, int32_t height, const uint8_t* indices, const uint8_t* rgb) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, on_error, on_warning);
  if (!png) return std::snprintf(job.error, sizeof job.error, "out of memory"), false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return std::snprintf(job.error, sizeof job.error, "out of memory"), false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &job, write_bytes, flush_nothing);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color plte[256];
  // The colours lie packed in threes: colour 2 is bytes 6, 7 and 8.
  for (int i = 0; i < 256; i++) plte[i] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
  png_set_PLTE(png, info, plte, 256);
  png_byte transparent = 0;  // colour 0 only
  png_set_tRNS(png, info, &transparent, 1, nullptr);
  png_write_info(png, info);
  for (int32_t y = 0; y < height; y++)
    png_write_row(png, const_cast<png_bytep>(indices + size_t(width) * size_t(y)));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::string decode_png(std::span<const uint8_t> bytes, Image& img) {
  // Any failure leaves the image empty, whatever read_image had filled in before it stopped.
  img = {};
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return "not a PNG file";
  PngJob job;
  job.data = bytes.data();
  job.len = bytes.size();
  if (!read_image(job, img)) {
    img = {};
    return std::string("broken PNG file (") + job.error + ")";
  }
  if (!img.indexed) return "";
  // The RGBA view of a palette image, from its indices.
  img.rgba.resize(img.indices.size() * 4);
  for (size_t i = 0; i < img.indices.size(); i++) {
    size_t c = img.indices[i];
    // Indices can exceed a short palette: a 4-bit image may store 15 with only 3 colours defined.
    // The message turns i into a position, so i = 23 in a width of 10 is pixel 3,2.
    if (c >= img.colours.size()) {
      std::string why = "broken PNG file (pixel " + std::to_string(i % size_t(img.width)) + "," +
                        std::to_string(i / size_t(img.width)) + " uses colour " + std::to_string(c) + " of a " +
                        std::to_string(img.colours.size()) + "-colour palette)";
      img = {};
      return why;
    }
    std::memcpy(&img.rgba[4 * i], img.colours[c].data(), 4);
  }
  return "";
}

std::string encode_png(int32_t width, int32_t height, std::span<const uint8_t> indices,
                       const std::array<uint8_t, 768>& rgb, std::vector<uint8_t>& out) {
  out.clear();
  if (width < 1 || height < 1 || width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE)
    return "a PNG of " + std::to_string(width) + " x " + std::to_string(height) + " pixels cannot be written";
  // write_image steps through the indices by width and height alone, so their number must match
  // exactly.
  if (indices.size() != size_t(width) * size_t(height)) return "pixels do not match the image size";
  PngJob job;
  job.out = &out;
  if (!write_image(job, width, height, indices.data(), rgb.data())) {
    out.clear();
    return std::string("cannot write PNG (") + job.error + ")";
  }
  return "";
}

}  // namespace zgfx
