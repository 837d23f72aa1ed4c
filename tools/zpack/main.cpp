// zpack OUT PROGRAM [RESOURCE_DIR] [--runtime PATH] - packs a game into one
// executable; zpack --web OUT_DIR PROGRAM [RESOURCE_DIR] [--web-runtime DIR]
// makes a folder that plays it in a browser.
//
// Depends on: tools/zpack (the packing), /proc/self/exe (to find the
// run-time beside this tool when --runtime is not given).
//
// Exit status 0 on success, 1 when the packing fails, 2 on wrong usage.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/zpack/zpack.h"

namespace {

// The defaults fit a wrong command line: text on stderr and status 2. The status is handed back so
// that main can end with `return usage()`, while --help passes stdout and 0, as being asked for
// help is no error.
int usage(FILE* to = stderr, int status = 2) {
  std::fprintf(to,
               "usage: zpack OUT PROGRAM [RESOURCE_DIR] [--runtime PATH]\n"
               "       zpack --web OUT_DIR PROGRAM [RESOURCE_DIR] [--web-runtime DIR]\n"
               "  writes OUT: the run-time, PROGRAM, a ZIP of RESOURCE_DIR and the trailer\n"
               "  --runtime: the zot32run to copy (default: the one beside zpack or one directory up)\n"
               "  --web: writes OUT_DIR/index.html, zot32run.js, zot32run.wasm and game.zot for a web server\n"
               "  --web-runtime: the folder web/build.sh wrote (default: web/ beside zpack or one directory up)\n"
               "  --version: the version of zpack\n");
  return status;
}

// readlink writes no terminating NUL, so the string is built from the returned length. "" means
// the link could not be read.
std::string self_path() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  return std::string(buf, size_t(n));
}

// Warnings are printed before the error check, so they appear even when a later step fails. The
// run-time's size is left out of the message, since game.zot holds a short placeholder there.
int write_web(const ZpackWebJob& job) {
  ZpackResult r = zpack_write_web(job);
  for (const std::string& w : r.warnings) std::fprintf(stderr, "zpack: warning: %s\n", w.c_str());
  if (!r.ok()) {
    std::fprintf(stderr, "zpack: %s\n", r.error.c_str());
    return 1;
  }
  std::printf("zpack: wrote %s: index.html, zot32run.js, zot32run.wasm and game.zot (program %lld + archive %lld bytes, %d member%s)\n",
              job.out_dir.c_str(), static_cast<long long>(r.exesize), static_cast<long long>(r.datsize), r.members,
              r.members == 1 ? "" : "s");
  return 0;
}

}  // namespace

// Options may stand before, between or after the plain arguments, which keep their order in
// `plain`. --help and --version act as soon as they are reached, so a wrong option before them
// still ends with status 2.
int main(int argc, char** argv) {
  std::vector<std::string> plain;
  ZpackJob job;
  bool runtime_given = false, web = false;
  std::string web_runtime;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--web") == 0) {
      web = true;
    } else if (std::strcmp(argv[i], "--web-runtime") == 0) {
      if (i + 1 >= argc) return usage();
      web_runtime = argv[++i];
    } else if (std::strcmp(argv[i], "--runtime") == 0) {
      // The next argument is taken as the value whatever it looks like, even when it begins with
      // "--".
      if (i + 1 >= argc) return usage();
      job.runtime = argv[++i];
      runtime_given = true;
    } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      return usage(stdout, 0);
    } else if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("zpack (zot32run) %s\n", ZOT_VERSION);
      // An argument with a single dash, such as -x, is not refused here: it goes into `plain` as a
      // path.
      return 0;
    } else if (argv[i][0] == '-' && argv[i][1] == '-') {
      std::fprintf(stderr, "zpack: unknown option '%s'\n", argv[i]);
      return usage();
    } else {
      plain.push_back(argv[i]);
    }
  }
  if (plain.size() < 2 || plain.size() > 3) return usage();
  job.out = plain[0];
  job.program = plain[1];
  if (plain.size() == 3) job.resources = plain[2];
  // The first plain argument is the output folder here, not a file. An empty --web-runtime counts
  // as not given and starts the search.
  if (web) return write_web({job.out, job.program, job.resources, web_runtime.empty() ? zpack_find_web_runtime(self_path()) : web_runtime});
  // The flag, not an empty string, decides whether to search: `--runtime ""` stays empty and
  // zpack_write reports it.
  if (!runtime_given) job.runtime = zpack_find_runtime(self_path());

  ZpackResult r = zpack_write(job);
  for (const std::string& w : r.warnings) std::fprintf(stderr, "zpack: warning: %s\n", w.c_str());
  if (!r.ok()) {
    std::fprintf(stderr, "zpack: %s\n", r.error.c_str());
    return 1;
  }
  std::printf("zpack: wrote %s: run-time %lld + program %lld + archive %lld bytes (%d member%s) + trailer\n",
              job.out.c_str(), static_cast<long long>(r.runtime_size), static_cast<long long>(r.exesize),
              static_cast<long long>(r.datsize), r.members, r.members == 1 ? "" : "s");
  return 0;
}
