// pcx.cpp - the PCX writer and the screenshot's numbering.
//
// Depends on: paleta (palette.h), vga_an and vga_al (screen.h), the
// link-proof file creation (files/create.h).
//
// Runs stay inside a row and are at most 63 pixels long. A single pixel
// below 64 goes out as itself; any other needs the run byte 0xC1 before it,
// so no pixel byte can be read as a run length.
#include "graphics/pcx.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "core/bytes.h"
#include "files/create.h"
#include "graphics/palette.h"
#include "graphics/screen.h"

size_t pcx_encode(const uint8_t* pixels, int width, int height, uint8_t* out) {
  uint8_t* o = out;
  for (int y = 0; y < height; y++) {
    const uint8_t* row = pixels + size_t(y) * size_t(width);
    int x = 0;
    while (x < width) {
      const uint8_t v = row[x];
      int n = 1;
      while (n < PCX_MAX_RUN && x + n < width && row[x + n] == v) n++;
      if (n > 1 || v >= 64) *o++ = uint8_t(0xC0 + n);
      *o++ = v;
      x += n;
    }
  }
  return size_t(o - out);
}

void pcx_header(int width, int height, uint8_t out[PCX_HEADER]) {
  std::memset(out, 0, PCX_HEADER);
  out[0] = 10;  // manufacturer
  out[1] = 5;   // version
  out[2] = 1;   // run-length encoded
  out[3] = 8;   // bits per pixel
  put_le16(out + 8, width - 1);
  put_le16(out + 10, height - 1);
  put_le16(out + 12, width);
  put_le16(out + 14, height);
  out[65] = 1;  // colour planes
  put_le16(out + 66, width);
  put_le16(out + 70, width);
  put_le16(out + 72, height);
}

int graba_PCX(const uint8_t* buffer, int width, int height, FILE* stream) {
  if (width <= 0 || height <= 0) return 1;
  const size_t room = 2 * size_t(width) * size_t(height);
  std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[room]);
  if (!work) return 1;
  uint8_t header[PCX_HEADER];
  pcx_header(width, height, header);
  size_t len = pcx_encode(buffer, width, height, work.get());
  uint8_t palette[1 + 768];
  palette[0] = PCX_PALETTE_MARK;
  for (int i = 0; i < 768; i++) palette[1 + i] = uint8_t(paleta[i] * 4);
  std::fwrite(header, 1, sizeof header, stream);
  std::fwrite(work.get(), 1, len, stream);
  std::fwrite(palette, 1, sizeof palette, stream);
  return 0;
}

// A name is taken by anything that has it, a dangling link too: opening
// such a link would create its target outside the directory. The file is
// created only if still free, so a link planted after the test is not
// followed either. A stream that fails to open (a directory that cannot be
// written) is never written through.
void snapshot(const uint8_t* buffer) {
  char name[128];
  for (int n = 0; n < SNAP_LIMIT; n++) {
    std::snprintf(name, sizeof name, "SNAP%04d.PCX", n);
    if (!name_free(name)) continue;
    FILE* out = create_new(name);
    if (!out && errno == EEXIST) continue;
    if (!out) return;
    graba_PCX(buffer, vga_an, vga_al, out);
    std::fclose(out);
    return;
  }
}
