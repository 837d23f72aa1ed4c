// archive.cpp - the packed data archive: opens the ZIP file afresh for every
// lookup, finds a member by name whatever its letter case, decompresses it
// whole into one buffer and hands it out as a read-only memory stream.
//
// An archive appended to the executable is read through a file-function
// layer that shows minizip only the window between `datastartpos` and the
// 10-byte trailer, so the offsets inside the ZIP stay relative to its own
// start.
//
// Depends on: minizip and zlib; files/lookup.h (_splitpath, datastartpos,
// exebin).
#include "files/archive.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/console.h"
#include "files/lookup.h"

unzFile zip = nullptr;
char* zipptr = nullptr;
FILE* rum = nullptr;

namespace {

constexpr int TRAILER_LEN = 10;
constexpr int TRACE_LINE = 119;
constexpr int CASE_INSENSITIVE = 2;  // minizip's setting for unzLocateFile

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
  if (!carrier_bytes) return std::fopen(path, "rb");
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
  long length = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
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

unzFile open_archive(const std::string& carrier) {
  if (datastartpos == 0) return unzOpen64("data.zot");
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

FILE* member_stream(int len) { return fmemopen(zipptr, size_t(len), "rb"); }

}  // namespace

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
  std::free(zipptr);
  zipptr = nullptr;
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
  if (!rum) rum = std::fopen("zipout.txt", "w+");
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
