// zpack.h - the game packer: a copy of the run-time executable with a
// program file, a ZIP archive of the game's resources and the 10-byte
// trailer appended, so the result runs its own game.
//
// Depends on: minizip's zip writer, zlib, core/memory_image.h (the program
// file's layout) and files/archive.h (the largest member the run-time
// reads): constants only, nothing of the run-time is linked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ZpackJob {
  std::string out;        // the game executable to write
  std::string program;    // the program file
  std::string resources;  // directory to archive; empty: no archive
  std::string runtime;    // the zot32run executable to copy
};

struct ZpackResult {
  std::string error;                  // empty on success
  std::vector<std::string> warnings;  // members the run-time can never find
  int64_t runtime_size = 0, exesize = 0, datsize = 0;
  int members = 0;
  bool ok() const { return error.empty(); }
};

// Writes job.out (mode 0755) through job.out + ".tmp" and a rename, so a
// failure never leaves a partial game behind. Error texts name the file.
ZpackResult zpack_write(const ZpackJob& job);

// Checks that `bytes` can be a program file: the 8819-byte prefix, a whole
// image header, and an image kind the run-time accepts. "" or the reason.
std::string zpack_check_program(const std::vector<uint8_t>& bytes);

// Writes a ZIP of every regular file under `dir` to `zip_path`, members
// deflated, named by their path below `dir` with "/" separators, in sorted
// order, each with the same time (SOURCE_DATE_EPOCH when set, else
// 1980-01-01), so the same inputs give the same bytes. The run-time's trace
// files (videoout.txt, zipout.txt) at the top of `dir` are left out with a
// warning. Adds to `warnings` the members the run-time's lookup cannot reach.
// Returns "" or the error text; `members` gets the count.
std::string zpack_zip_dir(const std::string& dir, const std::string& zip_path, std::vector<std::string>& warnings,
                          int& members);

struct ZpackMember {
  std::string name;  // path inside the archive, "/" separators
  int64_t size = 0;  // uncompressed bytes
};

// The members of an archive (in archive order) that the run-time's lookup
// can never return, each with the reason. The lookup asks for a request's
// base name, then for EXT/base name when that gave nothing, letter case
// ignored, the first match winning; an empty member counts as missing and
// one above ZIP_MEMBER_MAX is refused.
std::vector<std::string> zpack_unreachable(const std::vector<ZpackMember>& members);

// The trailer: exesize and datsize as little-endian int32, then "QK".
std::vector<uint8_t> zpack_trailer(int32_t exesize, int32_t datsize);

// The run-time beside the executable `self` (its directory or the one
// above, where the build puts it), or "" when there is none.
std::string zpack_find_runtime(const std::string& self);

// `zpack --web`: OUT_DIR gets index.html, zot32run.js and zot32run.wasm
// from the browser run-time's folder and game.zot, the game as zpack packs
// it with a short placeholder where the run-time would be.
struct ZpackWebJob {
  std::string out_dir;      // the folder to fill (made when missing)
  std::string program;      // the program file
  std::string resources;    // directory to archive; empty: no archive
  std::string web_runtime;  // folder with the browser build's files
};
ZpackResult zpack_write_web(const ZpackWebJob& job);

// The browser run-time's folder beside the executable `self`: its "web"
// subfolder, the "web" folder one up (where web/build.sh puts it by
// default, build/web beside build/tools), or its own folder; "" if none.
std::string zpack_find_web_runtime(const std::string& self);
