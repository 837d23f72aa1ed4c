// harness.cpp - in-process and subprocess runs of program images.
#include "tests/support/harness.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "core/errors.h"
#include "core/memory_image.h"
#include "core/scheduler.h"
#include "core/settings.h"
#include "core/startup.h"
#include "input/keyboard.h"
#include "tools/zasm/zasm.h"

namespace {
struct ExitCalled {
  int status;
};
[[noreturn]] void throw_exit(int status) { throw ExitCalled{status}; }
// Replaced by each successful assembly; after a failed one sym still answers from the source
// before it.
std::map<std::string, int> last_symbols;

// In-process runs open the run-time's window on SDL's dummy driver, with no
// splash.
void start_sdl() {
  // The final 0 leaves a driver that is already set in the environment in force.
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  if (!SDL_WasInit(SDL_INIT_VIDEO)) SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO);
  setting_splash_ms = 0;
}
}  // namespace

// A missing name fails the test but does not stop it, and the caller goes on with 0.
int sym(const std::string& name) {
  auto it = last_symbols.find(name);
  EXPECT_NE(it, last_symbols.end()) << "no symbol " << name;
  return it == last_symbols.end() ? 0 : it->second;
}

InProcessRun run_in_process(std::string_view source, int max_frames) {
  InProcessRun run;
  ZasmResult asm_result = zasm_assemble(source);
  EXPECT_TRUE(asm_result.ok()) << asm_result.error;
  if (!asm_result.ok()) return run;
  last_symbols = asm_result.symbols;
  std::vector<uint8_t> file = zasm_program_file(asm_result.cells);

  start_sdl();
  // Handler and capture are in place before loading starts, so an exit during loading or start-up
  // is reported like one from a frame.
  zot_exit_handler = throw_exit;
  testing::internal::CaptureStdout();
  try {
    mem_alloc();
    zot_reset();
    load_program_bytes(file.data(), file.size());
    inicializacion();
    unpaced = 1;
    while (procesos != 0 && !alt_x && run.frames < max_frames) {
      mainloop();
      // Counted after mainloop returns, so the frame in which the program exits is not included.
      run.frames++;
    }
  } catch (const ExitCalled& e) {
    run.exited = true;
    run.status = e.status;
  }
  std::fflush(stdout);
  run.out = testing::internal::GetCapturedStdout();
  zot_exit_handler = nullptr;
  return run;
}

// Same steps as run_in_process up to the first frame, but with no exit handler installed and no
// output captured: a way out taken while loading is not turned into a return value.
bool load_in_process(std::string_view source) {
  ZasmResult asm_result = zasm_assemble(source);
  EXPECT_TRUE(asm_result.ok()) << asm_result.error;
  if (!asm_result.ok()) return false;
  last_symbols = asm_result.symbols;
  std::vector<uint8_t> file = zasm_program_file(asm_result.cells);
  start_sdl();
  mem_alloc();
  zot_reset();
  load_program_bytes(file.data(), file.size());
  inicializacion();
  return true;
}

std::string temp_dir(const std::string& name) {
  namespace fs = std::filesystem;
  // Valid only while a test is running, since the info is null otherwise. The process id keeps
  // test binaries running side by side apart.
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  fs::path p = fs::temp_directory_path() / ("zot_tests_" + std::to_string(getpid())) /
               (std::string(info->test_suite_name()) + "_" + info->name() + "_" + name);
  // A second call with the same name in the same test deletes what the first directory held.
  fs::remove_all(p);
  fs::create_directories(p);
  return p.string();
}

void write_program(std::string_view source, const std::string& path) {
  std::string error = zasm_write_file(source, path);
  // ASSERT_EQ returns from this function only; the calling test goes on unless it checks for the
  // failure.
  ASSERT_EQ(error, "");
}

// Starts zot32run headless with its standard output into a pipe; returns
// its pid (-1 on failure) and the pipe's reading end in `out`.
static pid_t start_zot(const std::vector<std::string>& args, const std::string& dir,
                       const std::vector<std::string>& env, int* out, FILE* err = nullptr) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    // Once the pipe is standard output, both original descriptors are closed, so the child holds
    // no writing end beyond its own output.
    dup2(fds[1], 1);
    if (err) dup2(fileno(err), 2);
    close(fds[0]);
    close(fds[1]);
    // The change of directory comes before execv, so a relative program path in args[0] is looked
    // up from `dir`.
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
    setenv("ZOT_HEADLESS", "1", 1);
    setenv("ZOT_SPLASH", "0", 1);
    setenv("ZOT_UNPACED", "1", 1);
    setenv("XDG_CONFIG_HOME", "/nonexistent", 1);
    // Applied after the defaults above, so `env` can override them. putenv keeps the pointer
    // itself, which is fine here because the child's copy of `env` lasts until execv.
    for (const std::string& kv : env) putenv(const_cast<char*>(kv.c_str()));
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit keeps the child from running the test binary's exit
    // handlers and from writing out its copied buffers.
    _exit(127);
  }
  // With this end left open in the parent, reading would not reach end of file even after the
  // child has ended.
  close(fds[1]);
  *out = fds[0];
  return pid;
}

ProcessRun run_zot(const std::vector<std::string>& args, const std::string& dir,
                   const std::vector<std::string>& env) {
  ProcessRun run;
  int fd = -1;
  // A file rather than a second pipe: only standard output is drained while the child runs, and a
  // full second pipe would block it.
  FILE* err = std::tmpfile();
  if (!err) return run;
  pid_t pid = start_zot(args, dir, env, &fd, err);
  if (pid < 0) {
    std::fclose(err);
    return run;
  }
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) run.out.append(buf, size_t(n));
  close(fd);
  int wstatus = 0;
  struct rusage usage {};
  // Called after the pipe has reached its end, since a child waiting on a full pipe would not
  // finish. wait4 reports the usage of this child alone, not a peak over earlier runs.
  wait4(pid, &wstatus, 0, &usage);
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  run.max_rss_kb = usage.ru_maxrss;
  // The child wrote through the same open file, so the shared position stands at the end of its
  // text.
  std::rewind(err);
  while ((n = ssize_t(std::fread(buf, 1, sizeof buf, err))) > 0) run.err.append(buf, size_t(n));
  std::fclose(err);
  return run;
}

// One loop collects output, watches for the ready file and looks for the child's end. Standard
// error is not redirected, so run.err stays empty, and max_rss_kb stays 0. A ready file left from
// an earlier run would trigger the signal at once.
SignalledRun run_zot_signalled(const std::vector<std::string>& args, const std::string& dir,
                               const std::vector<std::string>& env, const std::string& ready_file, int sig) {
  using Clock = std::chrono::steady_clock;
  constexpr auto LIMIT = std::chrono::seconds(30);
  SignalledRun r;
  int fd = -1;
  auto start = Clock::now();
  pid_t pid = start_zot(args, dir, env, &fd);
  if (pid < 0) return r;
  std::string ready = dir + "/" + ready_file;
  Clock::time_point sent{};
  bool open = true;
  int wstatus = 0;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // Waits for output or 10 ms, then looks at the ready file and the child.
    if (open && poll(&p, 1, 10) > 0) {
      char buf[4096];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) r.run.out.append(buf, size_t(n));
      if (n <= 0) open = false;
    } else if (!open) {
      // With the pipe closed there is nothing to wait on, and this pause keeps the loop from
      // spinning until the child ends.
      poll(nullptr, 0, 10);
    }
    // Testing r.ready first makes sure the signal goes out only once.
    if (!r.ready && access(ready.c_str(), F_OK) == 0) {
      kill(pid, sig);
      r.ready = true;
      sent = Clock::now();
    }
    // The child is reaped only after its output has ended, so nothing it printed is lost. WNOHANG
    // returns 0 while it still runs, and the loop goes on to the time limit.
    if (!open && waitpid(pid, &wstatus, WNOHANG) == pid) break;
    if (Clock::now() - start > LIMIT) {
      r.timed_out = true;
      kill(pid, SIGKILL);
      // Waits without WNOHANG, as SIGKILL cannot be ignored. The status then comes out as -1,
      // unless the child had exited just before.
      waitpid(pid, &wstatus, 0);
      break;
    }
  }
  close(fd);
  if (r.ready) r.ms_after_signal = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
  r.run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return r;
}

// Mix_Init returns the decoders it could start. If only FLAC and OGG are there, the result is the
// error line followed by "FLAC OGG " and a line end.
std::string sound_start_lines() {
  int all = MIX_INIT_FLAC | MIX_INIT_MOD | MIX_INIT_MP3 | MIX_INIT_OGG | MIX_INIT_FLUIDSYNTH;
  int got = Mix_Init(all);
  std::string s = got == all ? "" : "Mix_Init error: " + std::string(Mix_GetError()) + "\n";
  const std::pair<int, const char*> names[] = {
      {MIX_INIT_FLAC, "FLAC "}, {MIX_INIT_MOD, "MOD "}, {MIX_INIT_MP3, "MP3 "}, {MIX_INIT_OGG, "OGG "}};
  for (const auto& [flag, name] : names)
    if (got & flag) s += name;
  // "None" appears only when no decoder started at all; if others did but FluidSynth did not,
  // nothing is added.
  s += (got & MIX_INIT_FLUIDSYNTH) ? "FLUIDSYNTH " : got == 0 ? "None" : "";
  return s + "\n";
}

std::string startup_banner(bool keyboard, bool sound) {
  std::ifstream exe(ZOT32RUN_PATH, std::ios::binary);
  exe.seekg(-2, std::ios::end);
  // The third byte stays 0 and ends the string. A zero among the two bytes read would end it
  // sooner.
  char tail[3] = {};
  exe.read(tail, 2);
  // The sound lines need both flags, so with `keyboard` false the value of `sound` makes no
  // difference.
  return std::string("searching for magic\nfailed: ") + tail + "\n" +
         "exesize: 0 datasize: 0 exestart: 0 datstart: 0 filepos:0\n " + (keyboard ? "SDL KEY INIT\n" : "") +
         (keyboard && sound ? sound_start_lines() : "");
}

static std::string file_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Both streams go to files, so the tool cannot block on a full pipe and can be waited for before
// anything is read. Each call empties the log directory of the one before in the same test.
ToolRun run_tool(const char* path, const std::vector<std::string>& args) {
  std::string logs = temp_dir("tool_logs");
  ToolRun run;
  pid_t pid = fork();
  if (pid == 0) {
    // Status 126 means a stream could not be redirected, and 127 below that the tool could not be
    // started.
    if (!freopen((logs + "/out").c_str(), "w", stdout) || !freopen((logs + "/err").c_str(), "w", stderr)) _exit(126);
    std::vector<char*> argv{const_cast<char*>(path)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  run.out = file_bytes(logs + "/out");
  run.err = file_bytes(logs + "/err");
  return run;
}
