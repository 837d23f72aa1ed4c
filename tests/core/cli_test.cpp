// cli_test.cpp - the command line, the settings file and the environment,
// the exit status of every way out, the English line on standard error and
// standard output on a terminal, all through the real executable.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "core/memory_image.h"
#include "tests/support/harness.h"

namespace {

namespace fs = std::filesystem;

// Runs until the frame limit ends it: the number of frames shows in the
// number of frames dumped.
const std::string FOREVER = "process main()\nloop:\n  FRAME\n  JUMP loop\n";

// Counts the .bmp files directly in `dir`. A missing directory gives 0, because directory_iterator
// would throw on it.
int frames_dumped(const std::string& dir) {
  if (!fs::exists(dir)) return 0;
  int n = 0;
  for (const auto& entry : fs::directory_iterator(dir)) n += entry.path().extension() == ".bmp";
  return n;
}

// One run of the executable. An empty `err` means the run must succeed quietly and `frames` is
// checked; otherwise `err` is checked and `frames` plays no part.
struct SettingCase {
  // Also the suffix of the generated test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  std::vector<std::string> args;  // between the executable and the game
  std::vector<std::string> env;
  std::string file;               // the default settings file; "" for none
  int status;
  int frames;       // frames dumped, when the run starts
  // Written without the "zot32run: error: " prefix and the newline, which the test adds. A leading
  // '@' stands for the path of the default settings file.
  std::string err;  // part of standard error, when it does not
};

class Settings : public testing::TestWithParam<SettingCase> {};

// The game never ends by itself, so the number of dumped frames tells which source's limit won.
// With 3 in the file, 4 in the variable and 5 on the command line, five bitmaps mean the option
// was used.
TEST_P(Settings, PrecedenceAndBadValues) {
  const SettingCase& c = GetParam();
  std::string dir = temp_dir("run");
  write_program(FOREVER, dir + "/game.prg");
  fs::create_directories(dir + "/config/zot32run");
  // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
  // closed before the run starts.
  if (!c.file.empty()) std::ofstream(dir + "/config/zot32run/settings", std::ios::binary) << c.file;
  // Written for each case but named only by the --settings one. Its 2 differs from the 3 in that
  // case's default file, so the count shows which of them was read.
  std::ofstream(dir + "/two", std::ios::binary) << "frames = 2\n";

  // The game comes last, unless the case names it or ends on an option
  // that lacks its value.
  std::vector<std::string> args{ZOT32RUN_PATH, "--dump", "frames"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  // The cases about "--" and about arguments after the game place game.prg themselves; a second
  // one at the end would change what they test.
  bool named = std::find(c.args.begin(), c.args.end(), "game.prg") != c.args.end();
  // After a lone --frames, an appended game.prg would be taken as the option's value, and the
  // error would be about a bad number instead of a missing value.
  if (!named && c.args != std::vector<std::string>{"--frames"}) args.push_back("game.prg");
  // Points the settings lookup into the test's own directory, so the settings of whoever runs the
  // tests cannot alter the result.
  std::vector<std::string> env{"XDG_CONFIG_HOME=" + dir + "/config"};
  env.insert(env.end(), c.env.begin(), c.env.end());
  ProcessRun run = run_zot(args, dir, env);

  EXPECT_EQ(run.status, c.status) << run.err;
  if (c.err.empty()) {
    EXPECT_EQ(frames_dumped(dir + "/frames"), c.frames);
    EXPECT_EQ(run.err, "");
  } else {
    // One line, naming what is wrong, and the game never started.
    std::string err = c.err;
    // The directory is known only at run time, so the table cannot hold the path: "@:2: unknown
    // setting 'colour'" becomes "<dir>/config/zot32run/settings:2: unknown setting 'colour'".
    // `err` is not empty in this branch, so err[0] exists.
    if (err[0] == '@') err = dir + "/config/zot32run/settings" + err.substr(1);
    EXPECT_EQ(run.err, "zot32run: error: " + err + "\n");
    EXPECT_EQ(run.out, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Settings,
    testing::Values(
        SettingCase{"file", {}, {}, "# comment\n\nframes = 3\n", 0, 3, ""},
        SettingCase{"file_spacing_and_comment", {}, {}, "  frames=4   # four\n", 0, 4, ""},
        SettingCase{"variable_over_file", {}, {"ZOT_MAX_FRAMES=4"}, "frames = 3\n", 0, 4, ""},
        SettingCase{"option_over_both", {"--frames", "5"}, {"ZOT_MAX_FRAMES=4"}, "frames = 3\n", 0, 5, ""},
        SettingCase{"option_with_equals", {"--frames=6"}, {}, "", 0, 6, ""},
        SettingCase{"settings_option_replaces_the_file", {"--settings", "two"}, {}, "frames = 3\n", 0, 2, ""},
        SettingCase{"double_dash_ends_the_options", {"--frames", "1", "--", "game.prg"}, {}, "", 0, 1, ""},
        SettingCase{"after_the_game_ignored", {"--frames", "1", "game.prg", "--bogus"}, {}, "", 0, 1, ""},
        SettingCase{"switch_in_the_file", {"--frames", "2"}, {}, "headless = yes\nquiet = 1\n", 0, 2, ""},
        SettingCase{"bad_variable", {}, {"ZOT_MAX_FRAMES=abc"}, "", 2, 0,
                    "ZOT_MAX_FRAMES: 'abc' is not a whole number of frames (0 or more)"},
        SettingCase{"bad_variable_over_good_file", {}, {"ZOT_SCALE=0"}, "scale = 2\n", 2, 0,
                    "ZOT_SCALE: '0' is not a whole number from 1 to 8"},
        SettingCase{"bad_switch_variable", {}, {"ZOT_UNPACED=2"}, "", 2, 0, "ZOT_UNPACED: '2' is not 1 or 0"},
        SettingCase{"bad_option", {"--frames", "-1"}, {}, "", 2, 0,
                    "--frames: '-1' is not a whole number of frames (0 or more)"},
        SettingCase{"bad_option_over_good_variable", {"--scale", "9"}, {"ZOT_SCALE=2"}, "", 2, 0,
                    "--scale: '9' is not a whole number from 1 to 8"},
        SettingCase{"option_without_its_value", {"--frames"}, {}, "", 2, 0,
                    "--frames needs a value (zot32run --help shows the usage)"},
        SettingCase{"unknown_option", {"--bogus"}, {}, "", 2, 0,
                    "unknown option '--bogus' (zot32run --help lists them)"},
        SettingCase{"unknown_short_option", {"-x"}, {}, "", 2, 0, "unknown option '-x' (zot32run --help lists them)"},
        SettingCase{"switch_with_a_value", {"--headless=1"}, {}, "", 2, 0, "--headless takes no value"},
        SettingCase{"file_line_without_equals", {}, {}, "frames 3\n", 2, 0,
                    "@:1: expected 'key = value', found 'frames 3'"},
        SettingCase{"file_unknown_key", {}, {}, "frames = 3\ncolour = red\n", 2, 0, "@:2: unknown setting 'colour'"},
        SettingCase{"file_bad_value", {}, {}, "\nsplash = soon\n", 2, 0,
                    "@:2: splash: 'soon' is not a whole number of milliseconds (0 or more)"}),
    [](const testing::TestParamInfo<SettingCase>& info) { return std::string(info.param.name); });


// A packed game takes the same options and still ignores its other
// arguments.
TEST(Settings, PackedGameTakesTheOptions) {
  std::string dir = temp_dir("packed");
  write_program(FOREVER, dir + "/game.prg");
  ToolRun packed = run_tool(ZPACK_PATH, {dir + "/game", dir + "/game.prg", "--runtime", ZOT32RUN_PATH});
  ASSERT_EQ(packed.status, 0) << packed.err;
  // other.prg does not exist in the directory, so a packed game that tried to open it would not
  // dump its two frames.
  ProcessRun run = run_zot({dir + "/game", "--frames", "2", "--dump", "frames", "other.prg"}, dir);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(frames_dumped(dir + "/frames"), 2);
  // The message still starts with "zot32run", although the file that was run is called "game".
  ProcessRun bad = run_zot({dir + "/game", "--frames", "two"}, dir);
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "zot32run: error: --frames: 'two' is not a whole number of frames (0 or more)\n");
}

// ---- exit statuses -----------------------------------------------------------------

struct StatusCase {
  // Besides naming the test, "corrupt_image" makes the test body resize the game file.
  const char* name;
  std::string source;  // "" for no game file at all
  // Placed before game.prg. With an empty `source` they are the whole command line, which is how
  // missing_file names a game that was not written.
  std::vector<std::string> args;
  int status;
};
class Statuses : public testing::TestWithParam<StatusCase> {};

// Statuses 1 and 2 must come with an error line, and other statuses must not. The 7 a game passes
// to exit is its own result, so it counts as no failure here.
TEST_P(Statuses, TellFailureFromSuccess) {
  const StatusCase& c = GetParam();
  std::string dir = temp_dir("run");
  std::vector<std::string> args{ZOT32RUN_PATH};
  args.insert(args.end(), c.args.begin(), c.args.end());
  if (!c.source.empty()) {
    write_program(c.source, dir + "/game.prg");
    args.push_back("game.prg");
  }
  // Must follow write_program, since it sets the written file's length to 8819 + 40 = 8859 bytes.
  // `name` is a char pointer; the std::string on the right makes this compare the text and not the
  // addresses.
  if (c.name == std::string("corrupt_image")) fs::resize_file(dir + "/game.prg", 8819 + 40);
  // The limit of 3 applies to each row, but frame_limit depends on it: its program loops for ever
  // and ends with status 0 only because of it.
  ProcessRun run = run_zot(args, dir, {"ZOT_MAX_FRAMES=3"});
  EXPECT_EQ(run.status, c.status) << run.out;
  // Every failure says so on standard error; a success says nothing there.
  EXPECT_EQ(run.err.rfind("zot32run: error: ", 0) == 0, c.status == 1 || c.status == 2) << run.err;
}

// 2 is for a run refused before the game starts, 1 for an error while it runs; otherwise the
// status is the game's own or 0.
INSTANTIATE_TEST_SUITE_P(
    Table, Statuses,
    testing::Values(StatusCase{"no_argument", "", {}, 2}, StatusCase{"missing_file", "", {"nothing.prg"}, 2},
                    StatusCase{"corrupt_image", FOREVER, {}, 2},
                    StatusCase{"not_a_program", ".header 0 = 2\n" + FOREVER, {}, 2},
                    StatusCase{"bad_option", FOREVER, {"--frames", "x"}, 2},
                    StatusCase{"fatal_error", "process main()\n  SPAWN main\n  FRAME\n", {}, 1},
                    StatusCase{"run_time_error", "process main()\n  PUSH 0\n  BUILTIN key\n", {}, 1},
                    StatusCase{"exit_7", "process main()\n  PUSH 7\n  BUILTIN exit\n", {}, 7},
                    StatusCase{"normal_end", "process main()\n  RETURN\n", {}, 0},
                    StatusCase{"frame_limit", FOREVER, {}, 0}),
    [](const testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

// An end asked for by SIGTERM runs the normal shut-down and tells the
// signal in the status, as a shell does (128 + 15).
TEST(Statuses, TerminatedBySigterm) {
  std::string dir = temp_dir("sigterm");
  // The game says it is running through a file, so the signal comes while
  // it loops.
  write_program("text ready \"ready.dat\"\nprocess main()\n  PUSH ready\n  PUSH 300\n  PUSH 1\n"
                "  BUILTIN save\n  POP\nloop:\n  FRAME\n  JUMP loop\n",
                dir + "/game.prg");
  SignalledRun r = run_zot_signalled({ZOT32RUN_PATH, "game.prg"}, dir, {}, "ready.dat", SIGTERM);
  // Checked before the status: if the game never wrote ready.dat, the status would say nothing
  // about how a looping game takes the signal.
  ASSERT_TRUE(r.ready) << r.run.out;
  ASSERT_FALSE(r.timed_out) << r.run.out;
  EXPECT_EQ(r.run.status, 128 + SIGTERM);
}

// ---- the English line --------------------------------------------------------------

struct PlaceCase {
  const char* name;
  std::string body;  // code of the main process; the label `at` marks the failing instruction
  // The text between "zot32run: error: " and the opening parenthesis of the place.
  std::string what;  // the line up to its place
  // When false, the expected place ends after the instruction's address and `builtin` is not used.
  bool in_builtin;
  std::string builtin;
};
class ErrorLine : public testing::TestWithParam<PlaceCase> {};

// The expected line holds numbers that depend on the loaded image, so the same source is loaded
// here to learn them and then run by the executable. The whole line is compared, so a wrong id,
// type or address fails the test.
TEST_P(ErrorLine, NamesTheProcessItsTypeTheInstructionAndTheBuiltin) {
  const PlaceCase& c = GetParam();
  // `pal` is declared for each row, though only file_error pushes it. The RETURN closes whichever
  // process the body ends in: in too_many_processes that is `idle`, not `main`.
  std::string src = "text pal \"nowhere/none.pal\"\nprocess main()\n" + c.body + "\n  RETURN\n";
  // The same image in this process tells the main process's id; its type
  // is the address of its code.
  ASSERT_TRUE(load_in_process(src));
  // These are valid only after the load above has succeeded, hence the ASSERT there.
  int main_id = id_start, type = sym("main"), at = sym("at");
  std::string dir = temp_dir("run");
  write_program(src, dir + "/game.prg");
  ProcessRun run = run_zot({ZOT32RUN_PATH, "game.prg"}, dir);
  EXPECT_EQ(run.status, 1);
  std::string place = "process " + std::to_string(main_id) + " of type " + std::to_string(type) + ", instruction " +
                      std::to_string(at);
  if (c.in_builtin) place += ", built-in " + c.builtin;
  EXPECT_EQ(run.err, "zot32run: error: " + c.what + " (" + place + ")\n");
}

// `at` stands before the failing instruction, not before the pushes that prepare its arguments. In
// "fatal" the loop pushes without popping until the stack is full; in too_many_processes the POP
// keeps the stack level, so that the processes run out first.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorLine,
    testing::Values(PlaceCase{"builtin", "  PUSH 0\nat:\n  BUILTIN key",
                              "key() called with a key code that does not exist", true, "key"},
                    PlaceCase{"file_error", "  PUSH pal\nat:\n  BUILTIN load_pal",
                              "palette file not found: 'nowhere/none.pal'", true, "load_pal"},
                    PlaceCase{"numbered", "  PUSH 99\n  PUSH 1\n  PUSH 1\nat:\n  BUILTIN graphic_info",
                              "error 109: file number out of range", true, "graphic_info"},
                    PlaceCase{"outside_a_builtin", "  PUSH 12345\nat:\n  CHKID",
                              "access to a process that does not exist", false, ""},
                    PlaceCase{"outside_the_memory", "  PUSH 300000\nat:\n  LOAD", "access outside the memory image",
                              false, ""},
                    PlaceCase{"fatal", "loop:\nat:\n  PUSH 1\n  JUMP loop", "stack overflow", false, ""},
                    PlaceCase{"too_many_processes",
                              "loop:\nat:\n  SPAWN idle\n  POP\n  JUMP loop\nprocess idle()\n  FRAME",
                              "too many processes", false, ""}),
    [](const testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

// ---- standard output on a terminal -------------------------------------------------

// Runs zot32run on a pseudo-terminal in `dir` with LC_ALL=`locale`: what the
// terminal received, standard error included.
std::string on_terminal(const std::string& dir, const std::string& locale, int& status) {
  int master = -1;
  // The child gets the terminal as its standard input, output and error, which is why the text
  // read back mixes the last two.
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    // _exit leaves the forked copy of the test program without running its exit handlers or
    // flushing its buffered output a second time.
    if (chdir(dir.c_str()) != 0) _exit(127);
    // Set after the fork, so these changes reach only the child and the program it becomes.
    setenv("LC_ALL", locale.c_str(), 1);
    setenv("ZOT_HEADLESS", "1", 1);
    setenv("ZOT_SPLASH", "0", 1);
    setenv("XDG_CONFIG_HOME", "/nonexistent", 1);
    execl(ZOT32RUN_PATH, ZOT32RUN_PATH, "-q", "game.prg", static_cast<char*>(nullptr));
    // Reached only when execl fails, as it does not return otherwise.
    _exit(127);
  }
  std::string seen;
  // When the fork fails `status` is left untouched, so the caller should set it beforehand to a
  // value it does not expect.
  if (pid < 0) return seen;
  char buf[512];
  // Read to the end before waiting: a child blocked on a full terminal buffer would never exit.
  // Linux reports the closed far side as an error (-1) rather than as 0, so the loop stops on
  // both.
  ssize_t n;
  while ((n = read(master, buf, sizeof buf)) > 0) seen.append(buf, size_t(n));
  close(master);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  // -1 stands for a child that was ended by a signal and so has no exit status.
  status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return seen;
}

TEST(Terminal, ShowsTheMessagesInItsEncodingWhilePipesKeepTheBytes) {
  std::string dir = temp_dir("run");
  write_program("process main()\n  PUSH 12345\n  CHKID\n", dir + "/game.prg");
  int status = -1;
  std::string seen = on_terminal(dir, "C.UTF-8", status);
  EXPECT_EQ(status, 1);
  const std::string utf8 = "ZOT Execution error: Se intent\xc3\xb3 acceder a un proceso inv\xc3\xa1lido.";
  EXPECT_NE(seen.find(utf8), std::string::npos) << seen;
  // 0xA2 is the single byte the program writes for the accented o. The UTF-8 forms are C3 B3 and
  // C3 A1, so finding A2 would mean that the raw byte got through.
  EXPECT_EQ(seen.find('\xa2'), std::string::npos) << seen;

  ProcessRun piped = run_zot({ZOT32RUN_PATH, "-q", "game.prg"}, dir);
  // The same message through a pipe keeps one byte per accented letter. Equality also shows that
  // nothing comes before it and no newline after it.
  EXPECT_EQ(piped.out, "ZOT Execution error: Se intent\xa2 acceder a un proceso inv\xa0lido.");
}

// A machine without a display gets one line, not the game drawn in
// coloured letters over the terminal.
TEST(Terminal, NoDisplayIsRefused) {
  if (fs::exists("/dev/fb0")) GTEST_SKIP() << "a frame buffer console is a display";
  std::string dir = temp_dir("run");
  write_program(FOREVER, dir + "/game.prg");
  ToolRun run;
  {
    // Clean surroundings: no DISPLAY, no driver asked for, no headless run.
    std::vector<std::string> keep;
    // Each variable is removed from this process's own environment, so it must be put back for the
    // tests that run later.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "ZOT_HEADLESS"}) {
      // The value is copied into a string before unsetenv, after which the pointer from getenv may
      // no longer be used.
      if (const char* v = std::getenv(name)) keep.push_back(std::string(name) + "=" + v);
      unsetenv(name);
    }
    run = run_tool(ZOT32RUN_PATH, {dir + "/game.prg"});
    for (const std::string& kv : keep) {
      // Split at the first '=': the names hold none, so a value containing one stays whole.
      // "DISPLAY=:0" splits at 7 into "DISPLAY" and ":0". Variables that were not set before stay
      // unset.
      size_t eq = kv.find('=');
      setenv(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str(), 1);
    }
  }
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "zot32run: error: no display: set DISPLAY or use --headless\n");
  EXPECT_EQ(run.out, "");
}

// ---- help, version, quiet ------------------------------------------------------------

TEST(CommandLine, HelpAndVersionOnStandardOutput) {
  for (const char* flag : {"-h", "--help"}) {
    ProcessRun help = run_zot({ZOT32RUN_PATH, flag});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match only at the very start, so this tests a prefix and leaves
    // the rest of the text free.
    EXPECT_EQ(help.out.rfind("usage: zot32run [OPTIONS] [GAME]\n", 0), 0u) << help.out;
    for (const char* option : {"--headless", "--splash MS", "--unpaced", "--frames N", "--input FILE", "--scale N",
                               "--dump DIR", "--no-plugins", "-q, --quiet", "--settings FILE", "--version"})
      EXPECT_NE(help.out.find(option), std::string::npos) << option;
    EXPECT_EQ(help.err, "");
  }
  ProcessRun version = run_zot({ZOT32RUN_PATH, "--version"});
  EXPECT_EQ(version.status, 0);
  // The newline after the version makes the whole first line count: a longer version that merely
  // starts with ZOT_VERSION fails.
  EXPECT_EQ(version.out.rfind(std::string("zot32run ") + ZOT_VERSION + "\n", 0), 0u) << version.out;
  // The leading newline requires each library to begin a line of its own, while the rest of its
  // version may vary.
  for (const char* library : {"\nSDL 1.2.", "\nSDL_mixer 1.2.", "\nzlib ", "\nminizip "})
    EXPECT_NE(version.out.find(library), std::string::npos) << library;
}

TEST(CommandLine, QuietLeavesOutTraceLinesNotErrors) {
  std::string dir = temp_dir("run");
  write_program("process main()\n  RETURN\n", dir + "/end.prg");
  write_program("text pal \"none.pal\"\nprocess main()\n  PUSH pal\n  BUILTIN load_pal\n", dir + "/fail.prg");
  ProcessRun loud = run_zot({ZOT32RUN_PATH, "end.prg"}, dir);
  // The run without -q shows that there is something to silence; without it the empty outputs
  // below would prove little.
  EXPECT_EQ(loud.out, startup_banner());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{ZOT32RUN_PATH, "-q", "end.prg"}, {ZOT32RUN_PATH, "--quiet", "end.prg"}}) {
    ProcessRun quiet = run_zot(args, dir);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "");
  }
  // The lookup's "failed" line goes; the error stays, byte for byte.
  ProcessRun fail = run_zot({ZOT32RUN_PATH, "fail.prg"}, dir, {"ZOT_QUIET=1"});
  EXPECT_EQ(fail.status, 1);
  // Compared whole, so a trace line left in front of the error would fail the test. ZOT_QUIET is
  // the third way to ask for quiet, after -q and --quiet above.
  EXPECT_EQ(fail.out, "ZOT Execution error: No se pudo cargar la paleta, archivo no encontrado. (load_pal)");
}

}  // namespace
