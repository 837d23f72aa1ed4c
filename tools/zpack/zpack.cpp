// zpack.cpp - writes a standalone game: run-time, program file, resource
// archive, trailer.
//
// Depends on: minizip's zip writer (on zlib), the C++ file system library,
// core/memory_image.h for the program file's layout, files/archive.h for
// the largest member the run-time reads.
//
// The run-time reads the appended archive as a ZIP file whose byte 0 is
// the first byte after the program file, so every offset inside it must be
// relative to its own start. The archive is therefore written on its own to
// a scratch file and only then copied into the game.
#include "tools/zpack/zpack.h"

#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>

#include "core/bytes.h"
#include "core/file_io.h"
#include "core/memory_image.h"
#include "files/archive.h"

namespace fs = std::filesystem;

namespace {

// INT32_MAX is 2147483647, one byte short of 2 GiB, so a file of exactly 2 GiB is already refused.
constexpr int64_t MAX_SIZE = INT32_MAX;  // the trailer and `datastartpos` are int32
constexpr size_t CHUNK = 1 << 16;

using File = std::unique_ptr<FILE, FileCloser>;

// A scratch file that disappears unless kept.
struct Scratch {
  // An empty path means there is no file to remove, which zpack_write uses for a game without
  // resources.
  std::string path;
  bool keep = false;
  ~Scratch() {
    if (!keep && !path.empty()) std::remove(path.c_str());
  }
};

// Reads errno, so it has to be called before another library call can change it.
std::string why() { return std::strerror(errno); }

std::string lower(std::string s) {
  // tolower is undefined for negative values other than EOF, hence the cast for bytes above 127.
  // The length never changes, so positions found in a name also hold in its lower-case form.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Size of a regular file, or -1 with `error` set.
int64_t regular_size(const std::string& path, const char* what, std::string& error) {
  // fs::status follows symbolic links, so a link to a regular file passes. The error_code
  // overloads turn failures into error texts instead of exceptions.
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st)) {
    error = path + ": no such " + what;
    return -1;
  }
  if (!fs::is_regular_file(st)) {
    error = path + ": not a regular file (" + what + " expected)";
    return -1;
  }
  auto size = fs::file_size(path, ec);
  if (ec) {
    error = path + ": cannot read " + what + " (" + ec.message() + ")";
    return -1;
  }
  if (size > uint64_t(MAX_SIZE)) {
    error = path + ": " + what + " larger than 2 GiB";
    return -1;
  }
  return int64_t(size);
}

std::string read_whole(const std::string& path, std::vector<uint8_t>& bytes) {
  File f{std::fopen(path.c_str(), "rb")};
  if (!f) return path + ": cannot open (" + why() + ")";
  // The limit is applied again while reading, because the file may have grown since regular_size
  // looked at it.
  StreamRead r = read_stream(f.get(), bytes, size_t(MAX_SIZE));
  if (r == StreamRead::too_large) return path + ": larger than 2 GiB";
  if (r == StreamRead::read_error) return path + ": cannot read (" + why() + ")";
  return "";
}

// Copies the whole of `path` to `out`; returns the bytes copied or -1.
int64_t append_file(FILE* out, const std::string& path, std::string& error) {
  File in{std::fopen(path.c_str(), "rb")};
  if (!in) {
    error = path + ": cannot open (" + why() + ")";
    return -1;
  }
  std::array<uint8_t, CHUNK> buf;
  int64_t total = 0;
  size_t n;
  // fread returns 0 both at the end of the file and on a failure, so ferror after the loop tells a
  // complete copy from a broken one. A failed write blames the game, a failed read names `path`.
  while ((n = std::fread(buf.data(), 1, buf.size(), in.get())) > 0) {
    if (std::fwrite(buf.data(), 1, n, out) != n) {
      error = "cannot write the game (" + why() + ")";
      return -1;
    }
    total += int64_t(n);
  }
  if (std::ferror(in.get())) {
    error = path + ": cannot read (" + why() + ")";
    return -1;
  }
  return total;
}

// Looks at the last two bytes alone, not at the sizes before them. A file that cannot be opened or
// is shorter than two bytes gives false, as the seek fails.
bool ends_with_trailer(const std::string& path) {
  File f{std::fopen(path.c_str(), "rb")};
  char tail[2] = {};
  return f && std::fseek(f.get(), -2, SEEK_END) == 0 && std::fread(tail, 1, 2, f.get()) == 2 && tail[0] == 'Q' &&
         tail[1] == 'K';
}

// ---- the archive ---------------------------------------------------------------

struct ZipCloser {
  // Serves the early returns, where the result of closing no longer matters. zpack_zip_dir closes
  // the archive itself on success, because there the result counts.
  void operator()(zipFile z) const { zipClose(z, nullptr); }
};
using Zip = std::unique_ptr<void, ZipCloser>;

// Every member gets the same time, so the same inputs give the same bytes:
// SOURCE_DATE_EPOCH (seconds since 1970, UTC) when it is set and valid,
// otherwise the first day ZIP dates can hold, 1980-01-01 00:00:00.
zip_fileinfo member_info() {
  zip_fileinfo info{};
  std::tm t{};
  // tm_year counts from 1900 and tm_mon stays 0, which is January.
  t.tm_year = 80;
  t.tm_mday = 1;
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
    char* end = nullptr;
    long long v = std::strtoll(epoch, &end, 10);
    time_t when = time_t(v);
    std::tm u{};
    // The whole string must be a number and the year must lie in 1980 to 2107, the 128 years a ZIP
    // date can hold. For example, 315532800 is 1980-01-01 and is taken, while 0 gives tm_year 70
    // and leaves the default. gmtime_r keeps the result independent of the local time zone.
    if (*end == '\0' && v >= 0 && gmtime_r(&when, &u) && u.tm_year >= 80 && u.tm_year < 80 + 128) t = u;
  }
  info.tmz_date.tm_sec = uInt(t.tm_sec);
  info.tmz_date.tm_min = uInt(t.tm_min);
  info.tmz_date.tm_hour = uInt(t.tm_hour);
  info.tmz_date.tm_mday = uInt(t.tm_mday);
  // minizip counts months from 0 as struct tm does, so the month needs no adjustment, while the
  // year is passed in full.
  info.tmz_date.tm_mon = uInt(t.tm_mon);
  info.tmz_date.tm_year = uInt(t.tm_year + 1900);
  return info;
}

// Streams one file into the open archive as member `name`, a chunk at a time, so its size does not
// matter for memory. Returns "" or the error text; the caller then gives up the whole archive.
std::string add_member(zipFile z, const fs::path& file, const std::string& name) {
  File in{std::fopen(file.c_str(), "rb")};
  if (!in) return file.string() + ": cannot open (" + why() + ")";
  zip_fileinfo info = member_info();
  if (zipOpenNewFileInZip(z, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                          Z_BEST_COMPRESSION) != ZIP_OK)
    return name + ": cannot add to the archive";
  std::array<uint8_t, CHUNK> buf;
  size_t n;
  int64_t total = 0;
  int rc = ZIP_OK;
  while (rc == ZIP_OK && (n = std::fread(buf.data(), 1, buf.size(), in.get())) > 0) {
    total += int64_t(n);
    // The caller has checked the listed sizes, but the file can grow before it is read, so the
    // bytes really read are counted too.
    if (total > MAX_SIZE) {
      zipCloseFileInZip(z);
      return file.string() + ": larger than 2 GiB";
    }
    rc = zipWriteInFileInZip(z, buf.data(), unsigned(n));
  }
  bool read_error = std::ferror(in.get()) != 0;
  // The close stands first in the condition so that the entry is closed even after a failed write.
  if (zipCloseFileInZip(z) != ZIP_OK || rc != ZIP_OK) return name + ": cannot write to the archive";
  if (read_error) return file.string() + ": cannot read (" + why() + ")";
  return "";
}

// The trace files the run-time writes into its working directory: a game
// run from its resource folder leaves them there, and they are no resource.
bool is_trace_file(const std::string& name) {
  // The whole archive name is compared, so "VIDEOOUT.TXT" at the top matches but
  // "sub/videoout.txt" does not and is packed.
  std::string l = lower(name);
  return l == "videoout.txt" || l == "zipout.txt";
}

// Every regular file below `dir`, as archive names, sorted; the run-time's
// trace files at the top are left out, each with a warning.
std::string list_files(const std::string& dir, std::vector<ZpackMember>& found, std::vector<std::string>& warnings) {
  // `ec` belongs to the directory walk and `fec` to single entries, so a problem with one entry
  // cannot be mistaken for the end of the walk. Entries that are not regular files are skipped;
  // the iterator still descends into real directories, but by default not into linked ones.
  std::error_code ec;
  fs::file_status st = fs::status(dir, ec);
  if (!fs::exists(st)) return dir + ": no such directory";
  if (!fs::is_directory(st)) return dir + ": not a directory";
  fs::recursive_directory_iterator it(dir, ec), end;
  if (ec) return dir + ": cannot read directory (" + ec.message() + ")";
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code fec;
    if (!it->is_regular_file(fec)) continue;
    ZpackMember m;
    // The name is relative to `dir` with "/" separators: DIR/fpg/ship.fpg becomes "fpg/ship.fpg".
    m.name = it->path().lexically_relative(dir).generic_string();
    if (is_trace_file(m.name)) {
      warnings.push_back(m.name + " is a trace file of the run-time, left out");
      continue;
    }
    m.size = int64_t(it->file_size(fec));
    if (fec) return it->path().string() + ": cannot read (" + fec.message() + ")";
    found.push_back(m);
  }
  // A failed increment turns the iterator into the end iterator, so the loop may stop without
  // reaching its own check; the error is caught here.
  if (ec) return dir + ": cannot read directory (" + ec.message() + ")";
  // The order of a directory walk is unspecified. Sorting makes the archive repeatable and also
  // settles which of two names differing in letter case comes first: "A.FPG" sorts before "a.fpg".
  std::sort(found.begin(), found.end(), [](const ZpackMember& a, const ZpackMember& b) { return a.name < b.name; });
  return "";
}

// The extension of a base name without its dot: from the first dot on.
std::string extension_dir(const std::string& base) {
  // "ship.fpg" gives "fpg" and "a.b.c" gives "b.c"; a name without a dot gives "", which matches
  // no directory.
  size_t dot = base.find('.');
  return dot == std::string::npos ? "" : base.substr(dot + 1);
}

}  // namespace

std::string zpack_check_program(const std::vector<uint8_t>& bytes) {
  // The image header follows the prefix directly and has four bytes a cell. This length check must
  // come first, as the kind is read from the header's first cell below.
  const size_t need = size_t(PROGRAM_PREFIX) + 4 * size_t(HEADER_CELLS);
  if (bytes.size() < need)
    return "not a program file (" + std::to_string(bytes.size()) + " bytes; a program file has an " +
           std::to_string(PROGRAM_PREFIX) + "-byte prefix and a " + std::to_string(HEADER_CELLS) +
           "-cell header, at least " + std::to_string(need) + " bytes)";
  int32_t kind = int32_t(get_le32(bytes.data() + PROGRAM_PREFIX));
  // Bit 128 is dropped before the comparison, so 128 and 129 pass as 0 and 1.
  if (kind & 128) kind -= 128;
  // The unsigned cast lets one comparison refuse negative kinds as well: -1 becomes -129 above and
  // then a huge number.
  if (uint32_t(kind) > 1) return "not a program file (image kind " + std::to_string(kind) + ", expected 0 or 1)";
  return "";
}

// Gives at most one reason a member, the first that applies, so the order of the tests decides the
// message. For example, "fpg/ship.fpg" is reachable unless a non-empty "ship.fpg" lies at the top,
// while "gfx/ship.fpg" and "a/fpg/ship.fpg" are reported for their directory.
std::vector<std::string> zpack_unreachable(const std::vector<ZpackMember>& members) {
  // What a request for a base name finds first: a non-empty member of
  // that name at the top of the archive.
  std::set<std::string> top;
  for (const ZpackMember& m : members)
    if (m.name.find('/') == std::string::npos && m.size > 0) top.insert(lower(m.name));

  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const ZpackMember& m : members) {
    std::string key = lower(m.name);
    // The name is recorded even when the member is empty or too large, so a later one with the
    // same name still counts as a duplicate.
    bool first = seen.insert(key).second;
    size_t slash = m.name.rfind('/');
    std::string dir = slash == std::string::npos ? "" : key.substr(0, slash);
    std::string base = slash == std::string::npos ? key : key.substr(slash + 1);
    std::string reason;
    if (m.size == 0)
      reason = "is empty, which the run-time takes as missing";
    else if (uint64_t(m.size) > ZIP_MEMBER_MAX)
      reason = "is larger than the run-time reads from an archive (" + std::to_string(ZIP_MEMBER_MAX >> 20) + " MiB)";
    else if (!first)
      reason = "has the name of an earlier member (letter case is ignored)";
    else if (!dir.empty() && dir != extension_dir(base))
      reason = "is in a directory other than its extension's: only NAME.EXT and EXT/NAME.EXT are looked up";
    else if (!dir.empty() && top.count(base))
      reason = "is hidden by " + m.name.substr(slash + 1) + " at the top of the archive";
    if (!reason.empty()) out.push_back(m.name + " " + reason);
  }
  return out;
}

std::string zpack_zip_dir(const std::string& dir, const std::string& zip_path, std::vector<std::string>& warnings,
                          int& members) {
  // Nothing is stored in `warnings` or `members` until the archive has been closed without error.
  // Sizes are checked before the archive is created, so an oversized file costs no compression.
  std::vector<ZpackMember> files;
  std::vector<std::string> left_out;
  if (std::string err = list_files(dir, files, left_out); !err.empty()) return err;
  for (const ZpackMember& m : files)
    if (m.size > MAX_SIZE) return (fs::path(dir) / m.name).string() + ": larger than 2 GiB";
  Zip z{zipOpen(zip_path.c_str(), APPEND_STATUS_CREATE)};
  if (!z) return zip_path + ": cannot create (" + why() + ")";
  for (const ZpackMember& m : files)
    if (std::string err = add_member(z.get(), fs::path(dir) / m.name, m.name); !err.empty()) return err;
  // Closing writes the ZIP's central directory, so a full disk may show up only here. release()
  // hands the archive over first, or ZipCloser would close it a second time.
  if (zipClose(z.release(), nullptr) != ZIP_OK) return zip_path + ": cannot write the archive";
  // list_files sorts the members but leaves these warnings in walk order.
  std::sort(left_out.begin(), left_out.end());
  warnings = left_out;
  for (std::string& w : zpack_unreachable(files)) warnings.push_back(std::move(w));
  members = int(files.size());
  return "";
}

// Always ten bytes. The shifts fix the byte order whatever the machine: an exesize of 8819, which
// is 0x2273, becomes 73 22 00 00.
std::vector<uint8_t> zpack_trailer(int32_t exesize, int32_t datsize) {
  std::vector<uint8_t> t;
  for (int32_t v : {exesize, datsize})
    for (int i = 0; i < 4; i++) t.push_back(uint8_t(uint32_t(v) >> (8 * i)));
  t.push_back('Q');
  t.push_back('K');
  return t;
}

// Tries the executable's own directory first, then the one above: for /b/tools/zpack these are
// /b/tools/zot32run and /b/zot32run. A path that cannot be examined counts as not found.
std::string zpack_find_runtime(const std::string& self) {
  fs::path dir = fs::path(self).parent_path();
  for (const fs::path& p : {dir / "zot32run", dir.parent_path() / "zot32run"}) {
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return p.string();
  }
  return "";
}

namespace {

// Compares the files themselves, not the spelling of their paths, so links are recognised. It
// gives false when `a` does not exist yet, the usual case for a new game.
bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

// The checks that need no writing.
std::string check_job(const ZpackJob& job, std::vector<uint8_t>& program, ZpackResult& r) {
  // Runs before any file is created, and leaves the program's bytes in `program` and the
  // run-time's size in `r` for write_game. zpack_write_web passes its placeholder file as the
  // run-time, so that goes through the same checks.
  std::string err;
  if (regular_size(job.program, "program file", err) < 0) return err;
  if (std::string e = read_whole(job.program, program); !e.empty()) return e;
  if (std::string e = zpack_check_program(program); !e.empty()) return job.program + ": " + e;
  if (job.runtime.empty()) return "no run-time executable found beside zpack; name one with --runtime PATH";
  r.runtime_size = regular_size(job.runtime, "run-time executable", err);
  if (r.runtime_size < 0) return err;
  if (ends_with_trailer(job.runtime)) return job.runtime + ": this run-time already carries a game";
  // This sum is where the archive starts in the game, an offset that must fit an int32.
  if (r.runtime_size + int64_t(program.size()) > MAX_SIZE)
    return "the run-time and the program file together are larger than 2 GiB";
  fs::path parent = fs::path(job.out).parent_path();
  std::error_code ec;
  // An empty parent means the current directory and needs no check.
  if (!parent.empty() && !fs::is_directory(parent, ec))
    return job.out + ": cannot create (no directory " + parent.string() + ")";
  // The final rename would replace an input that is also the output.
  for (const std::string* src : {&job.program, &job.runtime})
    if (same_file(job.out, *src)) return job.out + ": would overwrite " + *src;
  return "";
}

// The order is fixed: run-time, program, archive, trailer. The trailer goes last because it holds
// the sizes of the two parts before it and is recognised by the file's last bytes.
std::string write_game(FILE* out, const ZpackJob& job, const std::vector<uint8_t>& program, const std::string& zip,
                       ZpackResult& r) {
  std::string err;
  int64_t copied = append_file(out, job.runtime, err);
  if (copied < 0) return err;
  // check_job's limit was worked out from the earlier size, so a run-time that has changed since
  // is refused.
  if (copied != r.runtime_size) return job.runtime + ": changed while it was copied";
  if (std::fwrite(program.data(), 1, program.size(), out) != program.size())
    return "cannot write the game (" + why() + ")";
  r.exesize = int64_t(program.size());
  // Without an archive datsize stays 0 and the trailer says so.
  if (!zip.empty()) {
    r.datsize = append_file(out, zip, err);
    if (r.datsize < 0) return err;
    // The trailer stores the size as an int32, so it must be checked before the cast below.
    if (r.datsize > MAX_SIZE) return "the archive is larger than 2 GiB";
  }
  std::vector<uint8_t> t = zpack_trailer(int32_t(r.exesize), int32_t(r.datsize));
  if (std::fwrite(t.data(), 1, t.size(), out) != t.size()) return "cannot write the game (" + why() + ")";
  return "";
}

}  // namespace

// Checks the job, builds the archive in a scratch file, assembles the game in a second one and
// renames that into place. Each early return leaves the removal of the scratch files to their
// destructors.
ZpackResult zpack_write(const ZpackJob& job) {
  ZpackResult r;
  std::vector<uint8_t> program;
  if (r.error = check_job(job, program, r); !r.error.empty()) return r;

  // `keep` is never set for this one, so the scratch archive goes away after a success too.
  Scratch zip{job.resources.empty() ? "" : job.out + ".zip.tmp"};
  if (!zip.path.empty()) {
    r.error = zpack_zip_dir(job.resources, zip.path, r.warnings, r.members);
    if (!r.error.empty()) return r;
  }
  Scratch tmp{job.out + ".tmp"};
  {
    File out{std::fopen(tmp.path.c_str(), "wb")};
    if (!out) {
      r.error = tmp.path + ": cannot create (" + why() + ")";
      return r;
    }
    if (r.error = write_game(out.get(), job, program, zip.path, r); !r.error.empty()) return r;
    // Buffered bytes may not reach the disk until fclose, so its result is checked before the file
    // may become the game. release() prevents a second close.
    if (std::fclose(out.release()) != 0) {
      r.error = tmp.path + ": cannot write (" + why() + ")";
      return r;
    }
  }
  // The mode is set before the rename, so the game is executable from the moment it appears under
  // its name. The scratch file lies in the same directory, so the rename does not cross file
  // systems.
  if (chmod(tmp.path.c_str(), 0755) != 0 || std::rename(tmp.path.c_str(), job.out.c_str()) != 0) {
    r.error = job.out + ": cannot create (" + why() + ")";
    return r;
  }
  tmp.keep = true;
  return r;
}
