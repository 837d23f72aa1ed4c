// layering_test.cpp - no source file includes a header from a floor above
// its own.
//
// The run-time is built in floors: the ground (the memory image, errors and
// messages, the console, settings, math), the files, the devices (graphics,
// sound), the input, the renderer, collision, the plug-ins and, on top, the
// interpreter, the scheduler and the built-in dispatcher that call them all.
// A file may include its own floor and the ones below. Each include that
// goes up today is listed below with the reason it is there; a new one
// fails this test, so the floors stay a map a contributor can trust.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The floor of each folder; inside core/ the files named in CORE_GROUND sit
// on the ground and the rest on top.
struct Floor {
  const char* folder;
  int floor;
};
constexpr Floor FOLDER_FLOORS[] = {
    {"math", 0},   {"files", 1},     {"graphics", 2}, {"sound", 2}, {"input", 3},
    {"render", 4}, {"collision", 5}, {"plugins", 6},  {"core", 7},
};
constexpr const char* CORE_GROUND[] = {
    "memory_image", "errors",   "error_texts", "messages",     "cp850", "console", "settings",
    "process",      "opcodes",  "builtin_list", "builtin_names", "bytes", "file_io", "clock",
};
constexpr int NO_FLOOR = -1;  // outside the folders (system headers, tools)

// Includes that go up a floor today, each with the reason it is there.
struct Allowed {
  const char* from;  // the including file, without its ending
  const char* to;    // the included header, without its ending
  const char* reason;
};
constexpr Allowed ALLOWED_UP[] = {
    {"graphics/draw", "render/sprite", "the drawing built-ins (xput, map_xput) draw through the sprite renderer"},
    {"core/error_texts", "graphics/draw", "the error texts name the limits of the drawing tables"},
    {"core/error_texts", "graphics/graphics", "the error texts name the limits of the graphic tables"},
    {"core/error_texts", "render/mode7", "the error texts name the number of mode-7 planes"},
    {"core/error_texts", "render/regions", "the error texts name the number of regions"},
    {"core/error_texts", "render/scroll", "the error texts name the number of scroll planes"},
    {"core/errors", "files/lookup", "an error line names the file the failing built-in was reading"},
    {"core/settings", "core/scheduler", "settings are applied where they are read, not yet read in one place"},
    {"core/settings", "graphics/video", "settings are applied where they are read, not yet read in one place"},
    {"core/settings", "input/gamepad", "settings are applied where they are read, not yet read in one place"},
    {"graphics/video", "input/keyboard", "the video polls the hot keys (ALT+ENTER, CTRL+ALT+P) itself"},
    {"graphics/video", "input/script", "the scripted player's frame count names the dumped frames"},
    {"graphics/recorder", "input/keyboard", "the recorder polls its hot keys (CTRL+ALT+0/9) itself"},
    {"graphics/recorder", "input/script", "the scripted player's frame count paces the recording"},
    {"core/errors", "core/debugger", "under --debug a run-time error stops in the debugger before the shut-down"},
    {"core/settings", "core/debugger", "settings are applied where they are read, not yet read in one place"},
    {"core/settings", "core/profiler", "settings are applied where they are read, not yet read in one place"},
    {"graphics/overlay", "core/profiler", "the overlay shows the profiler's frame phases"},
    {"graphics/overlay", "input/keyboard", "the overlay polls its hot key (CTRL+ALT+O) itself"},
    {"core/errors", "input/replay", "an error's end status is written to a recorded session's end record"},
    {"files/lookup", "input/replay", "every file a game opens is hashed into a recorded session"},
    {"input/replay", "core/scheduler", "a recorded session counts the frames the scheduler has run"},
    {"input/replay", "core/signals", "a recorded session keeps the end a signal asked for"},
    {"sound/mixer", "input/replay", "the channel a sound gets is recorded into a session, and replayed"},
    {"sound/sound_builtins", "input/replay", "whether the audio device opened is recorded into a session"},
    {"input/keyboard", "core/signals", "ALT+X and CONTROL+ESCAPE raise the quit request kept with the signals"},
    {"input/mouse", "render/sprite", "the mouse pointer is drawn from input/, not through the frame end's items"},
    {"plugins/exchange", "core/scheduler", "plug-ins read the frame count and the process table of the scheduler"},
    {"plugins/loader", "core/process_builtins", "plug-in functions are numbered after the process built-ins"},
};

int floor_of(const std::string& path) {  // "core/errors" and the like
  const auto slash = path.find('/');
  if (slash == std::string::npos) return NO_FLOOR;
  const std::string folder = path.substr(0, slash), name = path.substr(slash + 1);
  if (folder == "core" && std::find(std::begin(CORE_GROUND), std::end(CORE_GROUND), name) != std::end(CORE_GROUND))
    return 0;
  for (const Floor& f : FOLDER_FLOORS)
    if (folder == f.folder) return f.floor;
  return NO_FLOOR;
}

bool allowed(const std::string& from, const std::string& to) {
  return std::any_of(std::begin(ALLOWED_UP), std::end(ALLOWED_UP),
                     [&](const Allowed& a) { return from == a.from && to == a.to; });
}

std::string without_ending(const std::string& path) { return path.substr(0, path.rfind('.')); }

// Every include in the source folders below `root` that goes up a floor and
// is not allowed, as "from -> to".
std::vector<std::string> upward_includes(const fs::path& root) {
  static const std::regex include_line(R"re(^\s*#\s*include\s+"([a-z0-9_]+/[a-z0-9_]+\.h)")re");
  std::vector<std::string> found;
  for (const Floor& f : FOLDER_FLOORS) {
    if (!fs::is_directory(root / f.folder)) continue;
    for (const auto& entry : fs::directory_iterator(root / f.folder)) {  // not the plug-ins' examples below
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      const std::string from = without_ending(std::string(f.folder) + "/" + entry.path().filename().string());
      std::ifstream in(entry.path());
      std::smatch m;
      for (std::string line; std::getline(in, line);) {
        if (!std::regex_search(line, m, include_line)) continue;
        const std::string to = without_ending(m[1].str());
        if (floor_of(to) > floor_of(from) && !allowed(from, to)) found.push_back(from + " -> " + to);
      }
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

TEST(Layering, NoSourceFileIncludesAFloorAboveItsOwn) {
  const std::vector<std::string> up = upward_includes(ZOT_SOURCE_DIR);
  EXPECT_TRUE(up.empty()) << "includes that go up a floor (see the floors in docs/ARCHITECTURE.md):\n" << joined(up);
}

// The check itself: a small tree with one include up, one down, one allowed.
TEST(Layering, AnIncludeUpAFloorIsFound) {
  const fs::path root = fs::path(testing::TempDir()) / "layering_tree";
  fs::remove_all(root);
  for (const char* d : {"files", "graphics", "core", "input"}) fs::create_directories(root / d);
  std::ofstream(root / "files/archive.cpp") << "#include \"core/errors.h\"\n#include \"core/scheduler.h\"\n";
  std::ofstream(root / "graphics/draw.cpp") << "#include \"render/sprite.h\"\n";  // allowed
  std::ofstream(root / "input/mouse.h") << "  #  include \"graphics/screen.h\"\n#include \"input/keyboard.h\"\n";
  std::ofstream(root / "core/memory_image.h") << "#include \"files/lookup.h\"\n";
  EXPECT_EQ(upward_includes(root), (std::vector<std::string>{"core/memory_image -> files/lookup",
                                                              "files/archive -> core/scheduler"}));
  fs::remove_all(root);
}

}  // namespace
