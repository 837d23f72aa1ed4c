// zpack_web.cpp - `zpack --web`: a game as a folder for a static web server.
//
// Depends on: tools/zpack/zpack.h (zpack_write makes the game file), the
// browser build of the run-time (web/build.sh: zot32run.js, zot32run.wasm,
// index.html).
#include <filesystem>
#include <fstream>
#include <system_error>

#include "tools/zpack/zpack.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* WEB_FILES[] = {"index.html", "zot32run.js", "zot32run.wasm"};

// Stands where a packed executable has the run-time: the browser's run-time
// is a file of its own, and the game file only needs a first part that is
// not empty, so that its trailer reads as a packed game's.
constexpr char WEB_HEAD[] = "zot32run web game\n";

bool has_web_files(const fs::path& dir) {
  std::error_code ec;
  for (const char* f : WEB_FILES)
    if (!fs::is_regular_file(dir / f, ec)) return false;
  return true;
}

}  // namespace

std::string zpack_find_web_runtime(const std::string& self) {
  fs::path dir = fs::path(self).parent_path();
  for (const fs::path& p : {dir / "web", dir.parent_path() / "web", dir})
    if (has_web_files(p)) return p.string();
  return "";
}

ZpackResult zpack_write_web(const ZpackWebJob& job) {
  ZpackResult r;
  if (job.web_runtime.empty()) {
    r.error = "no browser run-time found beside zpack (build it with web/build.sh); name its folder with --web-runtime DIR";
    return r;
  }
  if (!has_web_files(job.web_runtime)) {
    r.error = job.web_runtime + ": not a browser run-time (index.html, zot32run.js and zot32run.wasm are needed)";
    return r;
  }
  std::error_code ec;
  fs::create_directories(job.out_dir, ec);
  if (!fs::is_directory(job.out_dir, ec)) {
    r.error = job.out_dir + ": cannot create the folder";
    return r;
  }
  fs::path head = fs::path(job.out_dir) / ".zot-web-head.tmp";
  {
    std::ofstream h(head, std::ios::binary | std::ios::trunc);
    h.write(WEB_HEAD, sizeof WEB_HEAD - 1);
    if (!h) {
      r.error = head.string() + ": cannot write";
      return r;
    }
  }
  ZpackJob game{(fs::path(job.out_dir) / "game.zot").string(), job.program, job.resources, head.string()};
  r = zpack_write(game);
  fs::remove(head, ec);
  if (!r.ok()) return r;
  for (const char* f : WEB_FILES) {
    fs::copy_file(fs::path(job.web_runtime) / f, fs::path(job.out_dir) / f, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      r.error = (fs::path(job.out_dir) / f).string() + ": cannot copy (" + ec.message() + ")";
      return r;
    }
  }
  return r;
}
