// settings.cpp - the settings table, the settings file, the environment and
// the command line.
//
// Depends on: scheduler (pacing, frame limit), video (the scale's range),
// the gamepad (its key names),
// errors (the ways out), console (the error line), SDL, SDL_mixer, zlib
// (their versions).
#include "core/settings.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <strings.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

#include "core/console.h"
#include "core/debugger.h"
#include "core/profiler.h"
#include "core/errors.h"
#include "core/scheduler.h"
#include "graphics/video.h"
#include "input/gamepad.h"

// Holds the run-time's settings and fills them from three sources. read_settings first scans the
// command line without applying it, then applies the settings file, the environment and finally
// the collected options, so a later source overwrites an earlier one. All three go through apply,
// which calls the parser of a row in the settings table; a parser stores its value or returns a
// complaint, and a complaint ends the program. The defaults below stand for whatever no source
// sets.
int setting_splash_ms = 5000;
bool setting_no_plugins = false;
bool setting_headless = false;
bool setting_quiet = false;
int setting_scale = 1;
bool setting_aspect = false;
bool setting_smooth = false;
bool setting_fullscreen = false;
std::string setting_screenshot_dir;
bool setting_gamepad = false;
std::string setting_gamepad_buttons = "lctrl,space";
std::string setting_input;
std::string setting_record;
std::string setting_replay;
std::string setting_frame_dump;

namespace {

// ---- values ----------------------------------------------------------------------

// Each parser stores a value and returns null, or says what is wrong with it.
using Parser = const char* (*)(const char* text);

// Accepts digits only, so an empty text, a sign, a blank or a trailing letter is refused, although
// strtoll alone would take some of these. v is written only on success.
bool whole_number(const char* text, int64_t max, int64_t& v) {
  if (!*text) return false;
  for (const char* p = text; *p; p++)
    if (*p < '0' || *p > '9') return false;
  // strtoll sets errno on overflow but never clears it, so an old error would otherwise refuse a
  // good number.
  errno = 0;
  long long n = std::strtoll(text, nullptr, 10);
  if (errno != 0 || n > max) return false;
  v = n;
  return true;
}

// Case does not matter. The returns use the comma operator: v is assigned first, then null is
// returned for success. With an unknown word v keeps its value.
const char* switch_value(const char* text, bool& v) {
  static constexpr const char* on[] = {"1", "yes", "true", "on"};
  static constexpr const char* off[] = {"0", "no", "false", "off"};
  for (const char* w : on)
    if (strcasecmp(text, w) == 0) return v = true, nullptr;
  for (const char* w : off)
    if (strcasecmp(text, w) == 0) return v = false, nullptr;
  return "is not 1 or 0";
}

// These wrappers give each switch the plain function signature that the table's Parser pointer
// needs.
const char* set_headless(const char* t) { return switch_value(t, setting_headless); }
const char* set_no_plugins(const char* t) { return switch_value(t, setting_no_plugins); }
const char* set_quiet(const char* t) { return switch_value(t, setting_quiet); }
const char* set_aspect(const char* t) { return switch_value(t, setting_aspect); }
const char* set_fullscreen(const char* t) { return switch_value(t, setting_fullscreen); }
const char* set_gamepad(const char* t) { return switch_value(t, setting_gamepad); }

const char* set_filter(const char* t) {
  if (strcasecmp(t, "nearest") == 0) return setting_smooth = false, nullptr;
  if (strcasecmp(t, "smooth") == 0) return setting_smooth = true, nullptr;
  return "is not nearest or smooth";
}

const char* set_screenshot_dir(const char* t) {
  if (!*t) return "is not a directory name";
  if (std::strlen(t) > 4000) return "is too long a directory name";
  setting_screenshot_dir = t;
  return nullptr;
}

// The list is checked before it is stored, so a refused one leaves the earlier keys in place.
const char* set_gamepad_buttons(const char* t) {
  if (!gamepad_keys_valid(t)) return "is not a list of key names (such as lctrl,space,return,a)";
  setting_gamepad_buttons = t;
  return nullptr;
}

const char* set_debug(const char* t) { return switch_value(t, setting_debug); }

const char* set_profile(const char* t) {
  if (!*t) return "is not a file name";
  setting_profile = t;
  return nullptr;
}

const char* set_unpaced(const char* t) {
  // unpaced is an int, which switch_value's bool reference cannot bind to, hence the local.
  bool v = false;
  if (const char* bad = switch_value(t, v)) return bad;
  unpaced = v;
  return nullptr;
}

// Longer than ten minutes is taken as ten minutes.
const char* set_splash(const char* t) {
  int64_t v;
  if (!whole_number(t, INT64_MAX, v)) return "is not a whole number of milliseconds (0 or more)";
  // The limit is applied before the narrowing to int, so a huge number cannot wrap: 900000 becomes
  // 600000, and 200 stays 200.
  setting_splash_ms = v > 600000 ? 600000 : int(v);
  return nullptr;
}

const char* set_frames(const char* t) {
  int64_t v;
  if (!whole_number(t, INT64_MAX, v)) return "is not a whole number of frames (0 or more)";
  // whole_number lets no negative value through, so the cast keeps the number; 0 means no limit.
  max_frames = uint64_t(v);
  return nullptr;
}

const char* set_scale(const char* t) {
  // A negative result is the refusal; anything else is stored as it is, including the result for
  // auto.
  int n = parse_video_scale(t);
  if (n < 0) return "is not a whole number from 1 to 8";  // nor auto, as the usage says
  setting_scale = n;
  return nullptr;
}
// The help text of scale in the table spells out the same range, so a new maximum means editing
// both texts.
static_assert(MAX_VIDEO_SCALE == 8, "the message of set_scale names the range");

const char* set_input(const char* t) {
  if (!*t) return "is not a file name";
  setting_input = t;
  return nullptr;
}

const char* set_record(const char* t) {
  if (!*t) return "is not a file name";
  setting_record = t;
  return nullptr;
}

const char* set_replay(const char* t) {
  if (!*t) return "is not a file name";
  setting_replay = t;
  return nullptr;
}

// Room for "/frame" and the digits of a frame number (graphics/frame_dump).
const char* set_dump(const char* t) {
  if (!*t) return "is not a directory name";
  // The longest name accepted has 1000 characters, since 1000 + 24 is exactly 1024.
  if (std::strlen(t) + 24 > 1024) return "is too long a directory name";
  setting_frame_dump = t;
  return nullptr;
}

// ---- the table ---------------------------------------------------------------------

struct Setting {
  // Matched exactly, including case, and without the leading dashes.
  const char* name;  // the long option and the settings file's key
  char letter;       // a short option, or 0
  const char* env;   // the environment variable
  // Also decides how scan reads the option: null means it takes no value on the command line. In
  // the file and the environment a switch still needs one, such as headless = 1.
  const char* value; // the value's name in the usage; null for a switch
  const char* help;
  Parser set;
};

// One row is enough to make an option, a file key, a variable and a usage line. Names and letters
// must be unique, because the lookups return the first match. The order of the rows is the order
// of the usage and of reading the variables.
constexpr Setting settings[] = {
    {"headless", 0, "ZOT_HEADLESS", nullptr, "no window and no sound device (SDL's dummy drivers)", set_headless},
    {"splash", 0, "ZOT_SPLASH", "MS", "show the start-up splash for MS milliseconds (default 5000)", set_splash},
    {"unpaced", 0, "ZOT_UNPACED", nullptr, "start each frame without waiting for its time", set_unpaced},
    {"frames", 0, "ZOT_MAX_FRAMES", "N", "end the run after N frames, as ALT+X would (0: no limit)", set_frames},
    {"input", 0, "ZOT_INPUT", "FILE", "play the scripted input of FILE", set_input},
    {"record", 0, "ZOT_RECORD", "FILE", "record the session (input, clock, sound channels) into FILE", set_record},
    {"replay", 0, "ZOT_REPLAY", "FILE", "replay the session recorded in FILE", set_replay},
    {"scale", 0, "ZOT_SCALE", "N", "show each screen pixel as N x N (1 to 8, auto: the largest that fits)",
     set_scale},
    {"aspect", 0, "ZOT_ASPECT", nullptr, "show 320 x 200 and 640 x 400 at 4:3 (rows 1.2 times taller)",
     set_aspect},
    {"filter", 0, "ZOT_FILTER", "F", "nearest (rows repeated) or smooth (rows blended) with --aspect",
     set_filter},
    {"fullscreen", 0, "ZOT_FULLSCREEN", nullptr, "start in full screen (ALT+ENTER switches)", set_fullscreen},
    {"screenshot-dir", 0, "ZOT_SCREENSHOT_DIR", "DIR", "save CTRL+ALT+S screenshots (PNG) in DIR",
     set_screenshot_dir},
    {"gamepad", 0, "ZOT_GAMEPAD", nullptr, "joystick 0 presses keys: d-pad and stick the arrows, buttons",
     set_gamepad},
    {"gamepad-buttons", 0, "ZOT_GAMEPAD_BUTTONS", "KEYS",
     "the keys of gamepad buttons 0, 1... (default lctrl,space)", set_gamepad_buttons},
    {"dump", 0, "ZOT_FRAME_DUMP", "DIR", "write every frame shown as DIR/frameNNNNN.bmp", set_dump},
    {"no-plugins", 0, "ZOT_NO_PLUGINS", nullptr, "load no plug-ins at start-up", set_no_plugins},
    {"quiet", 'q', "ZOT_QUIET", nullptr, "leave out the trace lines on standard output", set_quiet},
    {"debug", 0, "ZOT_DEBUG", nullptr, "run under the debugger: commands on standard input ('help')", set_debug},
    {"profile", 0, "ZOT_PROFILE", "FILE", "write where the time went to FILE and FILE.folded", set_profile},
};

const Setting* by_name(std::string_view name) {
  for (const Setting& s : settings)
    if (name == s.name) return &s;
  return nullptr;
}

// Rows without a short option hold 0, which must never count as a match.
const Setting* by_letter(char c) {
  for (const Setting& s : settings)
    if (s.letter && s.letter == c) return &s;
  return nullptr;
}

// Callers rely on this not returning: they go on to use a row pointer that they have just tested
// for null. The text goes through "%s" because it can quote user input containing a percent sign.
[[noreturn]] void bad_setting(const std::string& text) {
  error_line("%s", text.c_str());
  zot_exit(EXIT_CANNOT_START);
}

// where names the source, so the message reads, for example, --splash: 'abc' is not a whole number
// of milliseconds (0 or more).
void apply(const Setting& s, const char* value, const std::string& where) {
  if (const char* bad = s.set(value)) bad_setting(where + ": '" + value + "' " + bad);
}

// ---- the settings file -------------------------------------------------------------

std::string trimmed(std::string_view s) {
  // Stripping the carriage return lets files with CR LF line ends work, as the stream is opened in
  // binary mode. Blanks inside the text stay.
  size_t a = s.find_first_not_of(" \t\r");
  if (a == s.npos) return "";
  size_t b = s.find_last_not_of(" \t\r");
  return std::string(s.substr(a, b - a + 1));
}

// A relative XDG_CONFIG_HOME is ignored in favour of HOME. An empty result means there is no
// default file to read.
std::string default_settings_path() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/zot32run/settings";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.config/zot32run/settings";
  return "";
}

// A missing default file is no error; a file named by --settings must be there.
void read_settings_file(const std::string& path, bool named) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (named) bad_setting("cannot read the settings file " + path + ": " + std::strerror(errno));
    return;
  }
  std::string line;
  // The count advances on skipped lines too, so messages give the line's true position in the
  // file.
  for (int no = 1; std::getline(in, line); no++) {
    std::string where = path + ":" + std::to_string(no);
    // The first # cuts the line wherever it stands, so a value cannot contain one. Without a #,
    // find gives npos and the whole line is kept.
    std::string text = trimmed(std::string_view(line).substr(0, line.find('#')));
    if (text.empty()) continue;
    // Only the first equals sign separates: input = a=b gives the key input and the value a=b.
    size_t eq = text.find('=');
    if (eq == text.npos) bad_setting(where + ": expected 'key = value', found '" + text + "'");
    std::string key = trimmed(std::string_view(text).substr(0, eq));
    std::string value = trimmed(std::string_view(text).substr(eq + 1));
    const Setting* s = by_name(key);
    if (!s) bad_setting(where + ": unknown setting '" + key + "'");
    // Lines take effect as they are read, so a repeated key ends with its last value.
    apply(*s, value.c_str(), where + ": " + key);
  }
}

// ---- the command line --------------------------------------------------------------

struct Given {
  // An option waiting until the file and the environment have been applied; option keeps its
  // spelling for error messages.
  const Setting* setting;
  std::string value, option;
};

struct CommandLine {
  std::vector<Given> given;
  std::string settings_file;
  bool help = false, version = false;
  int game = 0;  // index of the first argument that is not an option
};

// Takes the value of an option that needs one: "--opt=V", "--opt V", "-xV" or "-x V".
std::string option_value(int argc, char** argv, int& i, const std::string& option, const char* attached) {
  // An attached value counts even when empty: --input= passes an empty text to the parser and does
  // not take the next argument.
  if (attached) return attached;
  if (i + 1 >= argc) bad_setting(option + " needs a value (zot32run --help shows the usage)");
  // i is the caller's index; advancing it keeps scan from reading the value as an option or as the
  // game. The next argument is taken even if it starts with a dash.
  return argv[++i];
}

// Collects options up to the first argument that is not one and leaves the rest alone. Unknown
// options and missing values end the program here, but values are not parsed until read_settings
// applies them.
CommandLine scan(int argc, char** argv) {
  CommandLine cl;
  int i = 1;
  for (; i < argc; i++) {
    std::string arg = argv[i];
    // Stepping past the marker makes the next argument the game, even if its name starts with a
    // dash.
    if (arg == "--") {
      i++;
      break;
    }
    // An empty argument or a lone dash is taken as the game.
    if (arg.size() < 2 || arg[0] != '-') break;
    if (arg == "-h" || arg == "--help") {
      // Only noted, so a bad option later on the line still ends the run with an error instead of
      // the help.
      cl.help = true;
      continue;
    }
    if (arg == "--version") {
      cl.version = true;
      continue;
    }
    const Setting* s = nullptr;
    const char* attached = nullptr;
    std::string option = arg;
    if (arg[1] == '-') {
      // For --splash=200, eq is 8, option becomes --splash and attached points at 200 inside argv.
      size_t eq = arg.find('=');
      option = arg.substr(0, eq);
      if (eq != arg.npos) attached = argv[i] + eq + 1;
      // Handled apart from the table, because it must be known before the file is read and has no
      // key or variable.
      if (option == "--settings") {
        cl.settings_file = option_value(argc, argv, i, option, attached);
        continue;
      }
      s = by_name(option.substr(2));
    } else {
      option = arg.substr(0, 2);
      s = by_letter(arg[1]);
      // Whatever follows the letter is its value, so short switches cannot be grouped: -qx is
      // refused because -q takes none.
      if (arg.size() > 2) attached = argv[i] + 2;
    }
    if (!s) bad_setting("unknown option '" + option + "' (zot32run --help lists them)");
    if (s->value) {
      cl.given.push_back({s, option_value(argc, argv, i, option, attached), option});
    } else if (attached) {
      bad_setting(option + " takes no value");
    } else {
      // Naming a switch turns it on; turning it off takes the file or the variable, as --quiet=0
      // is refused above.
      cl.given.push_back({s, "1", option});
    }
  }
  cl.game = i;
  return cl;
}

// The SDL, SDL_mixer and zlib numbers come from the libraries loaded at run time, while minizip's
// is fixed at build time.
void print_version() {
  const SDL_version* sdl = SDL_Linked_Version();
  const SDL_version* mix = Mix_Linked_Version();
  std::printf("zot32run %s\n", ZOT_VERSION);
  std::printf("SDL %d.%d.%d\n", sdl->major, sdl->minor, sdl->patch);
  std::printf("SDL_mixer %d.%d.%d\n", mix->major, mix->minor, mix->patch);
  std::printf("zlib %s\n", zlibVersion());
  std::printf("minizip %s (built with)\n", ZOT_MINIZIP_VERSION);
}

}  // namespace

std::string settings_usage() {
  std::string u =
      "usage: zot32run [OPTIONS] [GAME]\n"
      "Runs GAME, a program file; an executable that carries its game runs that one.\n"
      "\n"
      "options (each also a settings file key and an environment variable):\n";
  for (const Setting& s : settings) {
    std::string left = s.letter ? std::string("-") + s.letter + ", --" + s.name : std::string("    --") + s.name;
    if (s.value) left += std::string(" ") + s.value;
    // Pads to 20 characters but keeps at least one space before the help: "    --splash MS" grows
    // from 15 to 20, "    --gamepad-buttons KEYS" from 26 to 27.
    left.resize(std::max<size_t>(left.size() + 1, 20), ' ');
    u += "  " + left + s.help + " [" + s.env + "]\n";
  }
  u +=
      "      --settings FILE   read FILE instead of the settings file\n"
      "  -h, --help            show this text\n"
      "      --version         show the versions of zot32run and of the libraries it runs with\n"
      "      --                ends the options\n"
      "\n"
      "The settings file, $XDG_CONFIG_HOME/zot32run/settings (~/.config/zot32run/settings),\n"
      "holds 'key = value' lines with the options' long names (headless = 1, frames = 600);\n"
      "a variable wins over the file and an option over both.\n"
      "\n"
      "exit status: 0 after a normal end, the game's own exit value, 1 after a fatal or\n"
      "run-time error, 2 when the game cannot be started (no game, not found, not a\n"
      "program, corrupt, a bad option or setting).\n";
  return u;
}

int read_settings(int argc, char** argv) {
  CommandLine cl = scan(argc, argv);
  // Answered before the file and the environment are read, so a broken settings file cannot block
  // the help or the version.
  if (cl.help) {
    std::fputs(settings_usage().c_str(), stdout);
    zot_exit(0);
  }
  if (cl.version) {
    print_version();
    zot_exit(0);
  }
  if (!cl.settings_file.empty()) {
    // A named file replaces the default one; the two are not combined.
    read_settings_file(cl.settings_file, true);
  } else if (std::string path = default_settings_path(); !path.empty()) {
    read_settings_file(path, false);
  }
  for (const Setting& s : settings) {
    const char* text = std::getenv(s.env);
    // A variable set to an empty text counts as unset.
    if (text && *text) apply(s, text, s.env);
  }
  // Applied in the order given, so --scale 2 --scale 3 ends with 3.
  for (const Given& g : cl.given) apply(*g.setting, g.value.c_str(), g.option);

  // Tested after all sources, since any of them can set it. SDL reads these variables when it
  // starts its video and audio, so this has to run before that. The final 0 keeps a driver already
  // chosen in the environment.
  if (setting_headless) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
  }
  return cl.game;
}
