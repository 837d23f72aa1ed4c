// fli.cpp - the FLI/FLC player and its chunk decoders.
//
// Depends on: SDL 1.2 (SDL_SetColors, SDL_UpdateRect), the background
// `copia2` and the screen size (screen.h), the surface `vga` (video.h),
// open_file and its path buffer `full` (files/lookup.h), zot_exit and the
// run-time errors, messages.
//
// Each frame costs one read: the rest of the frame followed by the header of
// the frame after it. The buffer grows only as bytes arrive, so a frame size
// that the file does not hold costs memory only for the bytes it does; the
// bytes a short read leaves out are zero, which makes a missing next header
// a corrupt frame rather than stale data. Every decoder reads through a
// bounded cursor and writes through a clipped target.
#include "graphics/fli.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/bytes.h"
#include "core/console.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/memory_image.h"
#include "core/messages.h"
#include "files/lookup.h"
#include "graphics/screen.h"
#include "graphics/video.h"

namespace {

// The buffer grows by at least this much when a read outgrows it.
constexpr size_t READ_STEP = 65536;

struct Player {
  FILE* file = nullptr;
  std::unique_ptr<uint8_t, FreeDeleter> buf;
  size_t cap = 0;       // bytes the buffer holds room for
  size_t data_len = 0;  // chunk bytes of the frame just read
  int frames = 0, width = 0, height = 0;
  int counter = 0;                     // frames shown, at most frames + 1
  uint8_t header[FLI_FRAME_HEADER]{};  // the next frame's header
  SDL_Color colours[256]{};
};
Player fli;

// ---- reading -------------------------------------------------------------------

// The animation's name, for the English line of a read failure.
char fli_name[256];

[[noreturn]] void fli_failed(const char* what) {
  error_line("%s: FLI/FLC animation %s", fli_name, what);
  zot_exit(EXIT_FAILED);
}

void reserve(size_t n) {
  if (n <= fli.cap) return;
  void* p = std::realloc(fli.buf.get(), n + 1);
  if (!p) {
    std::printf(msg::fli_realloc_failed, int(n));
    fli_failed("needs more memory than there is");
  }
  (void)fli.buf.release();
  fli.buf.reset(static_cast<uint8_t*>(p));
  fli.cap = n;
}

// Up to `want` bytes into the buffer; a read that gets nothing at all ends
// the run.
size_t read_bytes(size_t want) {
  size_t got = 0;
  while (got < want) {
    if (got == fli.cap) reserve(std::min(want, std::max(fli.cap * 2, READ_STEP)));
    size_t n = std::fread(fli.buf.get() + got, 1, std::min(want, fli.cap) - got, fli.file);
    if (n == 0) break;
    got += n;
  }
  if (got == 0) {
    std::printf(msg::fli_cant_read);
    fli_failed("cannot be read");
  }
  return got;
}

// Reads `size` bytes: `chunks` bytes of this frame, then the next header.
void read_frame(size_t size) {
  const size_t chunks = size - FLI_FRAME_HEADER;
  size_t got = read_bytes(size);
  fli.data_len = std::min(got, chunks);
  std::memset(fli.header, 0, sizeof fli.header);
  if (got > chunks) std::memcpy(fli.header, fli.buf.get() + chunks, got - chunks);
}

// ---- decoding --------------------------------------------------------------------

// The chunk's bytes after its header; every read is checked against `end`.
struct Cursor {
  const uint8_t* p;
  const uint8_t* end;
  size_t left() const { return size_t(end - p); }
  bool has(size_t n) const { return left() >= n; }
  uint8_t u8() { return *p++; }
  uint16_t u16() {
    uint16_t v = get_le16(p);
    p += 2;
    return v;
  }
};

// The part of the background the animation covers: its own size cut to the
// screen.
struct Target {
  uint8_t* px;
  size_t stride;
  int w, h;
  uint8_t* row(int y) const { return px + size_t(y) * stride; }
};

Target current_target() {
  return {copia2, size_t(vga_an), std::clamp(fli.width, 0, vga_an), std::clamp(fli.height, 0, vga_al)};
}

// Runs are mostly a few pixels long, too short for a call to pay off. Each
// size class is written with two stores that may overlap, so exactly n
// bytes are written and read, never more.
template <size_t N>
inline void move_n(uint8_t* d, const uint8_t* s) {
  uint8_t t[N];
  std::memcpy(t, s, N);
  std::memcpy(d, t, N);
}
inline void copy_run(uint8_t* d, const uint8_t* s, int n) {
  if (n >= 16) {
    if (n > 32) {
      std::memcpy(d, s, size_t(n));
      return;
    }
    move_n<16>(d, s);
    move_n<16>(d + n - 16, s + n - 16);
  } else if (n >= 8) {
    move_n<8>(d, s);
    move_n<8>(d + n - 8, s + n - 8);
  } else if (n >= 4) {
    move_n<4>(d, s);
    move_n<4>(d + n - 4, s + n - 4);
  } else if (n >= 2) {
    move_n<2>(d, s);
    move_n<2>(d + n - 2, s + n - 2);
  } else if (n == 1) {
    *d = *s;
  }
}
inline void fill_run(uint8_t* d, uint8_t v, int n) {
  const uint64_t v8 = v * 0x0101010101010101ull;
  uint8_t b[16];
  std::memcpy(b, &v8, 8);
  std::memcpy(b + 8, &v8, 8);
  if (n >= 16) {
    if (n > 32) {
      std::memset(d, v, size_t(n));
      return;
    }
    std::memcpy(d, b, 16);
    std::memcpy(d + n - 16, b, 16);
  } else if (n >= 8) {
    std::memcpy(d, b, 8);
    std::memcpy(d + n - 8, b, 8);
  } else if (n >= 4) {
    std::memcpy(d, b, 4);
    std::memcpy(d + n - 4, b, 4);
  } else if (n >= 2) {
    std::memcpy(d, b, 2);
    std::memcpy(d + n - 2, b, 2);
  } else if (n == 1) {
    *d = v;
  }
}

// n pixels of value v from column x of a row `w` pixels wide.
inline void fill_clipped(uint8_t* row, int x, int n, uint8_t v, int w) {
  if (x + n <= w) {
    fill_run(row + x, v, n);
  } else if (x < w) {
    fill_run(row + x, v, w - x);
  }
}
inline void copy_clipped(uint8_t* row, int x, const uint8_t* s, int n, int w) {
  if (x + n <= w) {
    copy_run(row + x, s, n);
  } else if (x < w) {
    copy_run(row + x, s, w - x);
  }
}

void black(const Target& t) {
  for (int y = 0; y < t.h; y++) std::memset(t.row(y), 0, size_t(t.w));
}

// Rows of the animation's width, as many as the chunk holds.
void fli_copy(Cursor in, const Target& t) {
  const size_t src_w = size_t(fli.width);
  for (int y = 0; y < t.h; y++) {
    size_t at = size_t(y) * src_w;
    if (at >= in.left()) return;
    size_t n = std::min(size_t(t.w), in.left() - at);
    std::memcpy(t.row(y), in.p + at, n);
  }
}

// BYTE_RUN: per row a packet count; per packet a signed count: positive,
// the next byte repeated; negative, that many bytes copied.
//
// A row's packets cover it from column 0 without gaps, so while the chunk
// has room for the largest packet they are decoded into a scratch row that
// may be overwritten past each packet's end: every packet stores 16 bytes
// (a run's value or the literal bytes) and only longer packets store more,
// which spares the branches on the length that a packet's exact size would
// cost. The part the packets covered is then copied to the row. Near the
// chunk's end, and for the packets past the right edge, every read is
// checked.

constexpr int BRUN_MAX_PACKET = 1 + 128;  // count byte and the longest literal
constexpr int SCRATCH_W = 32768;
uint8_t scratch[SCRATCH_W + 128 + 16];

// Packets of one row into `scratch` from column x while x < w and the chunk
// holds a whole packet more; k counts the packets done.
void byte_run_fast(Cursor& in, int& k, int packets, int& x, int w) {
  const uint8_t* p = in.p;
  if (in.left() < size_t(BRUN_MAX_PACKET)) return;
  const uint8_t* last = in.end - BRUN_MAX_PACKET;
  uint8_t* d = scratch + x;
  const uint8_t* stop = scratch + w;
  for (; k < packets && d < stop && p <= last; k++) {
    const int n = int8_t(*p++);
    if (n > 0) {
      const uint64_t rep = uint64_t(p[0]) * 0x0101010101010101ull;
      std::memcpy(d, &rep, 8);
      std::memcpy(d + 8, &rep, 8);
      if (n > 16) std::memset(d + 16, p[0], size_t(n) - 16);
      p += 1;
      d += n;
    } else {
      const size_t len = size_t(-n);
      move_n<16>(d, p);
      if (len > 16) std::memcpy(d + 16, p + 16, len - 16);
      p += len;
      d += len;
    }
  }
  in.p = p;
  x = int(d - scratch);
}

// The rest of a row's packets from packet k and column x, every read
// checked, clipped at w; false when the chunk ends first.
bool byte_run_checked(Cursor& in, uint8_t* row, int k, int packets, int x, int w) {
  for (; k < packets; k++) {
    if (!in.has(2)) return false;
    int n = int8_t(in.u8());
    if (n > 0) {
      fill_clipped(row, x, n, in.u8(), w);
      x += n;
    } else if (n < 0) {
      n = -n;
      if (!in.has(size_t(n))) {
        copy_clipped(row, x, in.p, int(in.left()), w);
        return false;
      }
      copy_clipped(row, x, in.p, n, w);
      in.p += n;
      x += n;
    }
  }
  return true;
}

void byte_run(Cursor in, const Target& t) {
  const bool fast = t.w <= SCRATCH_W;
  for (int y = 0; y < t.h; y++) {
    if (!in.has(1)) return;
    int packets = in.u8();
    uint8_t* row = t.row(y);
    int k = 0, x = 0;
    if (fast) {
      byte_run_fast(in, k, packets, x, t.w);
      std::memcpy(row, scratch, size_t(std::min(x, t.w)));
    }
    if (!byte_run_checked(in, row, k, packets, x, t.w)) return;
  }
}

// A first line and a line count; per line a packet count; per packet a
// column skip and a signed count: positive, that many bytes copied;
// negative, one byte repeated.
void delta_fli(Cursor in, const Target& t) {
  if (!in.has(4)) return;
  int y = in.u16();
  int lines = in.u16();
  for (int l = 0; l < lines && y < t.h; l++, y++) {
    if (!in.has(1)) return;
    int packets = in.u8();
    uint8_t* row = t.row(y);
    int x = 0;
    for (int k = 0; k < packets; k++) {
      if (!in.has(3)) return;
      x += in.u8();
      int n = int8_t(in.u8());
      if (n > 0) {
        if (!in.has(size_t(n))) {
          copy_clipped(row, x, in.p, int(in.left()), t.w);
          return;
        }
        copy_clipped(row, x, in.p, n, t.w);
        in.p += n;
        x += n;
      } else if (n < 0) {
        fill_clipped(row, x, -n, in.u8(), t.w);
        x -= n;
      }
    }
  }
}

// One pixel pair repeated n times from column x; a pair cut by the edge
// keeps its first pixel.
void fill_pairs(uint8_t* row, int x, int n, uint8_t a, uint8_t b, int w) {
  int end = std::min(x + 2 * n, w);
  int i = x;
  for (; i + 1 < end; i += 2) {
    row[i] = a;
    row[i + 1] = b;
  }
  if (i < end) row[i] = a;
}

// A line count; per line, words with the top bits 11 skip lines (others
// with a top bit set are ignored) until the packet count; per packet a
// column skip and a signed count: positive, that many pixel pairs copied;
// negative, one pair repeated.
void delta_flc(Cursor in, const Target& t) {
  if (!in.has(2)) return;
  int lines = in.u16();
  int y = 0;
  for (int l = 0; l < lines; l++, y++) {
    int word;
    for (;;) {
      if (!in.has(2)) return;
      word = in.u16();
      if ((word & 0xC000) == 0) break;
      // Lines only go down: past the bottom nothing more can show.
      if ((word & 0xC000) == 0xC000 && (y += 65536 - word) >= t.h) return;
    }
    if (y >= t.h) return;
    uint8_t* row = t.row(y);
    int x = 0;
    for (int k = 0; k < word; k++) {
      if (!in.has(2)) return;
      x += in.u8();
      int n = int8_t(in.u8());
      if (n > 0) {
        int bytes = 2 * n;
        if (!in.has(size_t(bytes))) {
          copy_clipped(row, x, in.p, int(in.left()), t.w);
          return;
        }
        copy_clipped(row, x, in.p, bytes, t.w);
        in.p += bytes;
        x += bytes;
      } else if (n < 0) {
        if (!in.has(2)) return;
        uint8_t a = in.u8(), b = in.u8();
        if (x < t.w) fill_pairs(row, x, -n, a, b, t.w);
        x -= 2 * n;
      }
    }
  }
}

// Packets of a first colour, a count (0: 256) and the colours; each packet
// is shown at once. The game's own palette is left alone, so its next
// palette upload replaces these colours.
void colours(Cursor in, int shift) {
  if (!in.has(2)) return;
  int packets = in.u16();
  for (int k = 0; k < packets; k++) {
    if (!in.has(2)) return;
    int first = in.u8();
    int n = in.u8();
    if (n == 0) n = 256;
    int whole = int(std::min(size_t(n), in.left() / 3));
    int fit = std::min(whole, 256 - first);
    for (int i = 0; i < fit; i++) {
      SDL_Color& c = fli.colours[first + i];
      c.r = uint8_t(in.p[3 * i] << shift);
      c.g = uint8_t(in.p[3 * i + 1] << shift);
      c.b = uint8_t(in.p[3 * i + 2] << shift);
      c.unused = 0;
    }
    in.p += 3 * whole;
    if (fit > 0 && vga) SDL_SetColors(vga, fli.colours + first, first, fit);
    if (whole < n) return;
  }
}

void decode_chunk(uint16_t type, Cursor in, const Target& t) {
  switch (type) {
    case CHUNK_COLOR_256: colours(in, 0); break;
    case CHUNK_DELTA_FLC: delta_flc(in, t); break;
    case CHUNK_COLOR_64: colours(in, 2); break;
    case CHUNK_DELTA_FLI: delta_fli(in, t); break;
    case CHUNK_BLACK: black(t); break;
    case CHUNK_BYTE_RUN: byte_run(in, t); break;
    case CHUNK_FLI_COPY: fli_copy(in, t); break;
    case CHUNK_PSTAMP: break;
    default: std::printf(msg::fli_unknown_chunk, type); break;
  }
}

// A chunk too small for its own header ends the frame: its size cannot say
// where the next one starts. A chunk that runs past the frame is decoded as
// far as the frame goes.
void decode_chunks(int count) {
  const Target t = current_target();
  const uint8_t* p = fli.buf.get();
  const uint8_t* end = p + fli.data_len;
  for (int i = 0; i < count; i++) {
    size_t left = size_t(end - p);
    if (left < size_t(FLI_CHUNK_HEADER)) return;
    uint32_t size = get_le32(p);
    if (size < uint32_t(FLI_CHUNK_HEADER)) return;
    size_t len = std::min(size_t(size), left);
    decode_chunk(get_le16(p + 4), Cursor{p + FLI_CHUNK_HEADER, p + len}, t);
    if (size >= left) return;
    p += size;
  }
}

}  // namespace

// ---- the player ------------------------------------------------------------------

int StartFLI(const char* path) { return StartFLI_stream(std::fopen(path, "rb"), path); }

int StartFLI_stream(FILE* stream, const char* name) {
  EndFli();
  uint8_t head[FLI_FILE_HEADER];
  bool ok = stream && std::fread(head, 1, sizeof head, stream) == sizeof head;
  uint16_t magic = ok ? get_le16(head + 4) : 0;
  if (magic != FLI_MAGIC && magic != FLC_MAGIC) {
    if (stream) std::fclose(stream);
    std::printf(msg::fli_wrong_header);
    return 0;
  }
  fli.file = stream;
  std::snprintf(fli_name, sizeof fli_name, "%s", name);
  trace(msg::fli_loaded, name);
  if (std::fseek(stream, FLI_FILE_HEADER, SEEK_SET) != 0) {
    std::printf(msg::fli_seek_failed);
    fli_failed("cannot be read (seek failed)");
  }
  fli.frames = get_le16(head + 6);
  fli.width = get_le16(head + 8);
  fli.height = get_le16(head + 10);
  fli.counter = 0;
  size_t got = read_bytes(FLI_FRAME_HEADER);
  std::memset(fli.header, 0, sizeof fli.header);
  std::memcpy(fli.header, fli.buf.get(), got);
  trace(msg::fli_frames, fli.frames);
  return fli.frames;
}

int Nextframe() {
  if (!fli.file || fli.counter > fli.frames) return 0;
  if (++fli.counter > fli.frames) return 0;
  uint32_t size = get_le32(fli.header);
  uint16_t type = get_le16(fli.header + 4);
  int chunks = get_le16(fli.header + 6);
  // A size below the header's own cannot hold the next frame's header.
  if ((type != FLI_FRAME && type != FLI_PREFIX) || size < uint32_t(FLI_FRAME_HEADER)) {
    std::printf(msg::fli_frame_failure);
    return 0;
  }
  read_frame(size);
  if (type == FLI_FRAME) {
    decode_chunks(chunks);
    if (vga) SDL_UpdateRect(vga, 0, 0, 0, 0);
  }
  return fli.counter;
}

void EndFli() {
  if (fli.file) std::fclose(fli.file);
  fli.file = nullptr;
  fli.buf.reset();
  fli.cap = fli.data_len = 0;
}

// ---- built-ins ---------------------------------------------------------------------

// The lookup's stream is closed and the player opens the path it was found
// under; a file found only in the packed archive has none and is refused.
void start_fli() {
  sp -= 2;
  FILE* f = open_file(game_name(pila[sp]));
  if (!f) {
    pila[sp] = 0;
    e(msg::fli_not_found);
    return;
  }
  std::fclose(f);
  char path[FULL_LEN];
  std::memcpy(path, full, sizeof path);
  int frames = StartFLI(path);
  pila[sp] = frames;
  if (frames == 0) e(msg::fli_no_start);
}

void frame_fli() { pila[++sp] = Nextframe(); }

void end_fli() {
  EndFli();
  pila[++sp] = 0;
}

void reset_fli() { pila[++sp] = 0; }
