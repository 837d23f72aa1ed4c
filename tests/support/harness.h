// harness.h - running program images in tests.
//
// In-process runs assemble a source, load it and run frames inside the test
// binary: the run-time's globals stay there for the test to inspect, and a
// way out of the program (exit, an error) comes back as `exited`.
// Subprocess runs start the real zot32run headless on a program file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct InProcessRun {
  bool exited = false;  // the program ended through exit or an error
  int status = -1;      // its exit status
  std::string out;      // everything written to standard output
  int frames = 0;       // frames run
};

// Assembles `source` (failing the test on an assembler error), loads it and
// runs up to `max_frames` frames or until no process is left.
InProcessRun run_in_process(std::string_view source, int max_frames = 50);

// Assembles and loads `source` and starts the run-time (root and main
// processes exist), without running a frame; false on an assembler error.
bool load_in_process(std::string_view source);

// Address of a symbol of the last assembled source.
int sym(const std::string& name);

struct ProcessRun {
  int status = -1;      // exit status, or -1 when killed by a signal
  std::string out;      // standard output, byte for byte
  std::string err;      // standard error
  long max_rss_kb = 0;  // the run's peak resident memory, in KiB
};

// Runs zot32run headless in `dir` with `args`; `env` adds variables. No
// settings file is read unless `env` sets XDG_CONFIG_HOME.
ProcessRun run_zot(const std::vector<std::string>& args, const std::string& dir = "",
                   const std::vector<std::string>& env = {});

// A run of zot32run that the test ends with a signal.
struct SignalledRun {
  ProcessRun run;
  bool ready = false;            // the game wrote its ready file: the signal was sent
  bool timed_out = false;        // the run had not ended after 30 s and was killed
  double ms_after_signal = 0;    // how long the run took to end after the signal
};
// Runs zot32run headless in `dir` as run_zot does and sends it `sig` as soon
// as `ready_file` (a name in `dir`, written by the game) exists.
SignalledRun run_zot_signalled(const std::vector<std::string>& args, const std::string& dir,
                               const std::vector<std::string>& env, const std::string& ready_file, int sig);

// A command-line tool run with `args`: its exit status (-1 when killed by
// a signal) and its standard output and error, kept apart, byte for byte.
struct ToolRun {
  int status = -1;
  std::string out, err;
};
ToolRun run_tool(const char* path, const std::vector<std::string>& args);

// Writes a program file assembled from `source` to `path`.
void write_program(std::string_view source, const std::string& path);

// A fresh empty directory under the test's temporary directory.
std::string temp_dir(const std::string& name);

// The start-up lines the run-time prints for a program file named on the
// command line (they depend on the last two bytes of the executable); an
// image refused at loading ends before the keyboard's line, and an image of
// kind 1 (`sound` false) starts no sound.
std::string startup_banner(bool keyboard = true, bool sound = true);

// The lines the start of sound prints for an ordinary image: the decoders
// this machine's SDL_mixer has.
std::string sound_start_lines();
