// archive.cpp - the packed data archive: opens the ZIP file afresh for every
// lookup, finds a member by name whatever its letter case, decompresses it
// whole into one buffer and hands it out as a read-only memory stream.
//
// A member's stream owns the member's buffer and frees it when it is closed,
// so a loader that reads only part of a member (a palette, a block of
// cells) leaves nothing behind, a stream still open keeps its bytes when
// another member is read, and a loader that keeps the whole member takes
// the buffer over instead of copying it (take_member).
//
// An archive appended to the executable is read through a file-function
// layer that shows minizip only the window between `datastartpos` and the
// 10-byte trailer, so the offsets inside the ZIP stay relative to its own
// start.
//
// Depends on: minizip and zlib; files/lookup.h (_splitpath, datastartpos,
// exebin), files/create.h (the trace file).
#include "files/archive.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/console.h"
#include "core/file_io.h"
#include "files/create.h"
#include "files/lookup.h"

unzFile zip = nullptr;
char* zipptr = nullptr;
FILE* rum = nullptr;

namespace {

constexpr int TRAILER_LEN = 10;
constexpr int TRACE_LINE = 119;
constexpr int CASE_INSENSITIVE = 2;  // minizip's setting for unzLocateFile

// Whether `zipptr` belongs to an open member stream rather than to the
// archive: then reading the next member leaves it to the stream.
bool zipptr_in_stream = false;

// The member behind a stream: its bytes (owned; null once taken over) and
// the read position.
struct Member {
  char* data;
  size_t len, pos;
  FILE* file;
};
// The member of the newest stream while it is open: the one a loader that
// just looked its file up may take over.
Member* newest = nullptr;

// When set, these bytes stand in for the executable on disk.
const unsigned char* carrier_bytes = nullptr;
size_t carrier_size = 0;

// The appended archive: file positions [start, end) of the executable, with
// the position of the next read.
struct Window {
  FILE* f;
  int64_t start, end, pos;
};

FILE* open_carrier(const char* path) {
  if (!carrier_bytes) return open_regular(path);
  if (carrier_size == 0) return nullptr;
  // A stream opened "rb" never writes through the pointer.
  return fmemopen(const_cast<unsigned char*>(carrier_bytes), carrier_size, "rb");
}

// A trailer or start position that puts the archive outside the file means
// there is no archive: the open fails and minizip reports no handle.
voidpf ZCALLBACK window_open(voidpf, const void* filename, int mode) {
  if (!filename || !(mode & ZLIB_FILEFUNC_MODE_READ)) return nullptr;
  FILE* f = open_carrier(static_cast<const char*>(filename));
  if (!f) return nullptr;
  long length = file_length(f);
  int64_t end = int64_t(length) - TRAILER_LEN;
  Window* w = nullptr;
  if (length >= 0 && datastartpos >= 0 && datastartpos <= end && std::fseek(f, datastartpos, SEEK_SET) == 0)
    w = new (std::nothrow) Window{f, datastartpos, end, datastartpos};
  if (!w) std::fclose(f);
  return w;
}

uLong ZCALLBACK window_read(voidpf, voidpf stream, void* buf, uLong size) {
  auto* w = static_cast<Window*>(stream);
  uint64_t left = uint64_t(w->end - w->pos);
  size_t n = size_t(size < left ? size : left);
  size_t got = n ? std::fread(buf, 1, n, w->f) : 0;
  w->pos += int64_t(got);
  return uLong(got);
}

uLong ZCALLBACK window_write(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK window_tell(voidpf, voidpf stream) {
  auto* w = static_cast<Window*>(stream);
  return ZPOS64_T(w->pos - w->start);
}

// Positions outside the window are refused rather than clamped, so a
// corrupt directory offset reads as an error instead of as other bytes.
long ZCALLBACK window_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* w = static_cast<Window*>(stream);
  int64_t base;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = w->start; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = w->pos; break;
    case ZLIB_FILEFUNC_SEEK_END: base = w->end; break;
    default: return -1;
  }
  int64_t span = w->end - w->start;
  auto off = static_cast<int64_t>(offset);  // backward moves arrive wrapped
  if (off < -span || off > span) return -1;
  int64_t target = base + off;
  if (target < w->start || target > w->end) return -1;
  if (std::fseek(w->f, long(target), SEEK_SET) != 0) return -1;
  w->pos = target;
  return 0;
}

int ZCALLBACK window_close(voidpf, voidpf stream) {
  auto* w = static_cast<Window*>(stream);
  int r = std::fclose(w->f);
  delete w;
  return r;
}

int ZCALLBACK window_error(voidpf, voidpf stream) { return std::ferror(static_cast<Window*>(stream)->f); }

void trace(const char* format, int value) {
  if (!rum) return;
  std::fprintf(rum, format, value);
  std::fflush(rum);
}

// The handles in the trace lines identify nothing beyond the run: an open
// handle prints as 1, a missing one as 0, so the lines are the same from
// run to run.
unsigned handle_id(const void* handle) { return handle ? 1u : 0u; }

void trace_member(int len) {
  if (!rum) return;
  std::fprintf(rum, "zipptr %x, len: %d\n", handle_id(zipptr), len);
  std::fflush(rum);
}

// minizip's own stdio layer, except that "data.zot" must be a regular file:
// a FIFO of that name would block the lookup for good.
voidpf ZCALLBACK regular_open(voidpf, const void* filename, int mode) {
  if (!filename || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  return open_regular(static_cast<const char*>(filename));
}

unzFile open_archive(const std::string& carrier) {
  if (datastartpos == 0) {
    zlib_filefunc64_def funcs;
    fill_fopen64_filefunc(&funcs);
    funcs.zopen64_file = regular_open;
    return unzOpen2_64("data.zot", &funcs);
  }
  zlib_filefunc64_def funcs{window_open, window_read, window_write, window_tell,
                            window_seek,  window_close, window_error, nullptr};
  return unzOpen2_64(carrier.c_str(), &funcs);
}

void close_archive() {
  if (zip) unzClose(zip);
  zip = nullptr;
}

// Fills a fresh `zipptr` from the member opened for reading; the whole
// member comes in one read. Anything short of every byte with a good CRC
// leaves no buffer and counts as nothing read.
int read_current(unsigned size) {
  int got = size ? unzReadCurrentFile(zip, zipptr, size) : 0;
  bool intact = unzCloseCurrentFile(zip) == UNZ_OK;
  if (got == int(size) && intact) return got;
  std::free(zipptr);
  zipptr = nullptr;
  return 0;
}

ssize_t member_read(void* cookie, char* buf, size_t size) {
  auto* m = static_cast<Member*>(cookie);
  size_t n = std::min(size, m->len - m->pos);
  if (n) std::memcpy(buf, m->data + m->pos, n);
  m->pos += n;
  return ssize_t(n);
}

// Positions outside the member are refused, as a memory stream does.
int member_seek(void* cookie, off64_t* offset, int whence) {
  auto* m = static_cast<Member*>(cookie);
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(m->pos) : int64_t(m->len);
  int64_t target = base + *offset;
  if (target < 0 || target > int64_t(m->len)) return -1;
  m->pos = size_t(target);
  *offset = target;
  return 0;
}

int member_close(void* cookie) {
  auto* m = static_cast<Member*>(cookie);
  if (m->data && m->data == zipptr) {
    zipptr = nullptr;
    zipptr_in_stream = false;
  }
  std::free(m->data);
  if (newest == m) newest = nullptr;
  delete m;
  return 0;
}

// A read-only stream over `zipptr`, which it takes charge of.
FILE* member_stream(int len) {
  auto* m = new (std::nothrow) Member{zipptr, size_t(len), 0, nullptr};
  if (!m) return nullptr;
  cookie_io_functions_t io{member_read, nullptr, member_seek, member_close};
  m->file = fopencookie(m, "r", io);
  if (!m->file) {
    delete m;
    return nullptr;
  }
  zipptr_in_stream = true;
  newest = m;
  return m->file;
}

}  // namespace

char* take_member(FILE* f, size_t* len) {
  if (!f || !newest || newest->file != f || !newest->data) return nullptr;
  char* data = newest->data;
  *len = newest->len;
  if (data == zipptr) {
    zipptr = nullptr;
    zipptr_in_stream = false;
  }
  newest->data = nullptr;
  newest->len = newest->pos = 0;
  return data;
}

void archive_in_memory(const unsigned char* bytes, size_t n) {
  carrier_bytes = bytes;
  carrier_size = bytes ? n : 0;
}

int zotz_open_file(const char* path) {
  trace("zotz open file: %s\n", path);
  close_archive();
  std::string carrier(exebin, strnlen(exebin, sizeof exebin));
  zip = open_archive(carrier);
  trace("loaded zip: %x %s %d\n", handle_id(zip), carrier.c_str(), datastartpos);
  trace("Looking for %s\n", path);
  if (!zip) return 0;

  unz_file_info64 info{};
  bool open = unzGoToFirstFile(zip) == UNZ_OK && unzLocateFile(zip, path, CASE_INSENSITIVE) == UNZ_OK &&
              unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
              unzOpenCurrentFile(zip) == UNZ_OK;
  if (!open) {
    close_archive();
    return 0;
  }
  trace("FOUND IT!\n");
  if (!zipptr_in_stream) std::free(zipptr);
  zipptr = nullptr;
  zipptr_in_stream = false;
  bool fits = info.uncompressed_size <= ZIP_MEMBER_MAX;
  unsigned size = fits ? unsigned(info.uncompressed_size) : 0;
  if (fits && size > 0) {
    zipptr = static_cast<char*>(std::malloc(size));
    fits = zipptr != nullptr;
  }
  int got = fits ? read_current(size) : 0;
  close_archive();
  if (fits) trace("Read %d of %d byte\n", got, int(size));
  return got;
}

FILE* memz_open_file(char* name) {
  if (!rum) rum = create_own("zipout.txt", true);
  trace("unzip.c: %d\n", TRACE_LINE);
  to_slashes(name);
  // Only the base name and the extension are used, so only they must fit;
  // a directory part too long for the splitter does no harm.
  const char* slash = std::strrchr(name, '/');
  if (std::strlen(slash ? slash + 1 : name) >= size_t(FULL_LEN)) return nullptr;
  char dir[FULL_LEN], fname[FULL_LEN], ext[FULL_LEN];
  _splitpath(name, nullptr, dir, fname, ext);

  std::string base = std::string(fname) + ext;
  if (int len = zotz_open_file(base.c_str()); len > 0) {
    trace_member(len);
    return member_stream(len);
  }
  std::string under_ext = ext[0] ? std::string(ext + 1) + "/" + base : base;
  if (int len = zotz_open_file(under_ext.c_str()); len > 0) {
    trace_member(len);
    FILE* s = member_stream(len);
    trace_member(len);
    return s;
  }
  return nullptr;
}
