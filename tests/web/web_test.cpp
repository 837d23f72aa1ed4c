// web_test.cpp - games packed by `zpack --web` played in headless Chromium
// (tests/web/browser.py drives it over its debugging protocol): the demo's
// canvas after a scripted run equals the desktop's frame dump of the same
// frame, a key and a click sent to the page reach the game, a save made
// in the page is there after a reload, and the sound a game plays, kept in
// the page, equals what the desktop's disk audio driver writes.
//
// The browser build is made by web/build.sh into the build folder's web/.
// Skipped when emscripten, Chromium or python3 is missing, or when the
// zlib sources cannot be had (not root and no deb-src entry).
//
// Depends on: tests/support/harness.h (run_zot, run_tool, write_program,
// temp_dir), tests/support/fixtures.h (read_bmp8, frame_dump_path),
// tests/sound/sound_files.h (WAV images, files).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/sound/sound_files.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

namespace fs = std::filesystem;

namespace {

const fs::path source_dir = ZOT_SOURCE_DIR;
const fs::path demo_dir = fs::path(ZOT_EXAMPLES_DIR) / "demo";
const fs::path web_dir = fs::path(ZOT_EXAMPLES_DIR).parent_path() / "web";

// ---- the page's results -------------------------------------------------------------

// The few fields of browser.py's JSON the tests read.
struct PageResult {
  bool ok = false;
  int exit = -1, first_exit = -1, width = 0, height = 0;
  Bytes rgb, sound;
  std::string out;  // the printed lines, each ended by a newline
};

std::string field(const std::string& json, const std::string& name) {
  std::string key = "\"" + name + "\": ";
  size_t at = json.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  if (json[at] == '"') return json.substr(at + 1, json.find('"', at + 1) - at - 1);
  if (json[at] == '[') return json.substr(at, json.find(']', at) - at + 1);
  size_t end = json.find_first_of(",}", at);
  return json.substr(at, end - at);
}

Bytes base64(const std::string& s) {
  Bytes out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* p = c ? std::strchr(digits, c) : nullptr;
    if (!p) continue;
    acc = acc << 6 | uint32_t(p - digits);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(uint8_t(acc >> bits));
    }
  }
  return out;
}

int number(const std::string& s, int otherwise = -1) { return s.empty() || s == "null" ? otherwise : std::atoi(s.c_str()); }

// ---- the browser build -----------------------------------------------------------------

bool on_path(const char* tool) { return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0; }

// Why the browser tests cannot run here, or "" when they can (the browser
// build made once per test binary).
std::string web_unavailable() {
  static std::string why = [] {
    if (!on_path("emcc")) return std::string("emscripten is not installed");
    if (!on_path("chromium") && !on_path("chromium-browser")) return std::string("chromium is not installed");
    if (!on_path("python3")) return std::string("python3 is not installed");
    std::string log = (fs::path(ZOT_EXAMPLES_DIR).parent_path() / "web-build.log").string();
    int rc = std::system(((source_dir / "web" / "build.sh").string() + " " + web_dir.string() + " >" + log + " 2>&1").c_str());
    if (WIFEXITED(rc) && WEXITSTATUS(rc) == 3) return std::string("the zlib sources cannot be fetched (see " + log + ")");
    if (rc != 0) return std::string("FAILED: web/build.sh, see " + log);
    return std::string();
  }();
  return why;
}

#define NEED_WEB()                                                  \
  do {                                                              \
    std::string why = web_unavailable();                            \
    ASSERT_EQ(why.rfind("FAILED", 0), std::string::npos) << why;    \
    if (!why.empty()) GTEST_SKIP() << why;                          \
  } while (0)

// Packs `program` (and `resources`) into `dir` with zpack --web.
void pack_web(const std::string& dir, const std::string& program, const std::string& resources = "") {
  std::vector<std::string> args = {"--web", dir, program};
  if (!resources.empty()) args.push_back(resources);
  args.push_back("--web-runtime");
  args.push_back(web_dir.string());
  ToolRun r = run_tool(ZPACK_PATH, args);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* f : {"index.html", "zot32run.js", "zot32run.wasm", "game.zot"})
    EXPECT_TRUE(fs::is_regular_file(fs::path(dir) / f)) << f;
}

PageResult play_page(const std::string& scenario, const std::string& dir, const std::string& query) {
  PageResult r;
  std::string out = dir + "/page.json";
  std::string cmd = "python3 " + (source_dir / "tests" / "web" / "browser.py").string() + " " + scenario + " " + dir +
                    " '" + query + "&quiet=1' " + out + " 2>" + dir + "/browser.log";
  int rc = std::system(cmd.c_str());
  EXPECT_EQ(rc, 0) << "browser.py failed; see " << dir << "/browser.log";
  std::ifstream in(out);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string json = ss.str();
  if (json.empty()) return r;
  r.ok = true;
  r.exit = number(field(json, "exit"));
  r.first_exit = number(field(json, "first_exit"));
  r.width = number(field(json, "width"), 0);
  r.height = number(field(json, "height"), 0);
  r.rgb = base64(field(json, "rgb"));
  r.sound = base64(field(json, "sound"));
  Bytes lines = read_file(dir + "/out.txt");
  r.out.assign(lines.begin(), lines.end());
  return r;
}

// An 8-bit BMP frame dump as RGB triples, through its own colour table.
Bytes bmp_rgb(const std::string& path) {
  IndexedPicture pic = read_bmp8(path);
  Bytes b = read_file(path);
  Bytes rgb;
  if (b.size() < 54) return rgb;
  size_t table = 14 + size_t(b[14] | b[15] << 8 | b[16] << 16 | b[17] << 24);
  for (uint8_t i : pic.px) {
    size_t at = table + 4 * size_t(i);
    if (at + 3 > b.size()) return {};
    rgb.push_back(b[at + 2]);
    rgb.push_back(b[at + 1]);
    rgb.push_back(b[at]);
  }
  return rgb;
}

// ---- the demo, frame for frame ---------------------------------------------------------------

constexpr int DEMO_FRAMES = 150;

// SDL 1.2 key symbols: the title is left with SPACE, the shooter is played
// with the pointer moved and SPACE and DOWN held.
std::string demo_script() {
  return "15 keydown 32\n16 keyup 32\n30 motion 300 90\n40 keydown 32\n60 keydown 274\n66 keyup 274\n"
         "100 button down 1 200 60\n104 button up 1 200 60\n120 keydown 273\n126 keyup 273\n";
}

TEST(Web, DemoCanvasEqualsTheDesktopFrameDump) {
  NEED_WEB();
  std::string desk = temp_dir("desk");
  std::ofstream(desk + "/input.txt") << demo_script();
  fs::create_directory(desk + "/frames");
  ProcessRun d = run_zot({(demo_dir / "zotdemo").string()}, desk,
                         {"ZOT_SPLASH=0", "ZOT_UNPACED=1", "ZOT_FRAME_DUMP=frames", "ZOT_INPUT=input.txt",
                          "ZOT_MAX_FRAMES=" + std::to_string(DEMO_FRAMES)});
  ASSERT_EQ(d.status, 0) << d.out;
  Bytes want = bmp_rgb(frame_dump_path(desk, DEMO_FRAMES));
  ASSERT_EQ(want.size(), size_t(320 * 200 * 3));
  std::set<uint32_t> colours;
  for (size_t i = 0; i + 2 < want.size(); i += 3) colours.insert(uint32_t(want[i] << 16 | want[i + 1] << 8 | want[i + 2]));
  ASSERT_GT(colours.size(), 8u) << "the frame shows too little to compare";

  std::string page = temp_dir("page");
  pack_web(page, (demo_dir / "demo.prg").string(), (demo_dir / "res").string());
  std::ofstream(page + "/input.txt") << demo_script();
  PageResult r = play_page("run", page,
                           "ZOT_SPLASH=0&ZOT_UNPACED=1&ZOT_INPUT=/zot/input.txt&file=input.txt&ZOT_MAX_FRAMES=" +
                               std::to_string(DEMO_FRAMES));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.exit, 0);
  ASSERT_EQ(r.width, 320);
  ASSERT_EQ(r.height, 200);
  ASSERT_EQ(r.rgb.size(), want.size());
  size_t differ = 0, first = want.size();
  for (size_t i = 0; i < want.size(); i++)
    if (r.rgb[i] != want[i]) differ++, first = std::min(first, i);
  EXPECT_EQ(differ, 0u) << "first at pixel " << first / 3 << " (" << (first / 3) % 320 << ", " << (first / 3) / 320 << ")";
}

// ---- keys, clicks and saves -------------------------------------------------------------------

// Waits for A (scan code 30), saves key.dat, waits for the left button,
// saves the pointer's position to click.dat and ends with status 7.
const char* kInputGame = R"(
text key_dat "key.dat"
text click_dat "click.dat"
global seen, mx, my
process main()
  PUSH 30
  PUSH 0
  BUILTIN set_fps
  POP
wait_key:
  FRAME
  PUSH 30
  BUILTIN key
  JFALSE wait_key
  PUSH seen
  PUSH 1
  ASSIGN
  POP
  PUSH key_dat
  PUSH seen
  PUSH 1
  BUILTIN save
  POP
wait_click:
  FRAME
  PUSH mouse+9
  LOAD
  JFALSE wait_click
  PUSH mx
  PUSH mouse
  LOAD
  ASSIGN
  POP
  PUSH my
  PUSH mouse+1
  LOAD
  ASSIGN
  POP
  PUSH click_dat
  PUSH mx
  PUSH 2
  BUILTIN save
  POP
  PUSH 7
  BUILTIN exit
end process
)";

TEST(Web, KeyAndClickFromTheBrowserReachTheGame) {
  NEED_WEB();
  std::string page = temp_dir("input");
  write_program(kInputGame, page + "/input.prg");
  pack_web(page, page + "/input.prg");
  PageResult r = play_page("input", page, "ZOT_SPLASH=0&click=123,45");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.exit, 7) << r.out;
  EXPECT_EQ(read_file(page + "/saved/key.dat"), (Bytes{1, 0, 0, 0}));
  // The pointer in screen pixels, whatever the page's scale.
  EXPECT_EQ(read_file(page + "/saved/click.dat"), (Bytes{123, 0, 0, 0, 45, 0, 0, 0}));
}

// The first run reads score.dat from the game's archive (0), saves 4321
// and ends with 1; the run after the reload reads the saved one first and
// ends with 2.
const char* kSaveGame = R"(
text score_dat "score.dat"
global score
process main()
  PUSH score_dat
  PUSH score
  BUILTIN load
  POP
  PUSH score
  LOAD
  PUSH 4321
  EQ
  JFALSE first
  PUSH 2
  BUILTIN exit
first:
  PUSH score
  PUSH 4321
  ASSIGN
  POP
  PUSH score_dat
  PUSH score
  PUSH 1
  BUILTIN save
  POP
  PUSH 1
  BUILTIN exit
end process
)";

TEST(Web, ASaveSurvivesAReload) {
  NEED_WEB();
  std::string page = temp_dir("reload");
  write_program(kSaveGame, page + "/save.prg");
  fs::create_directory(page + "/res");
  write_file(page + "/res/score.dat", Bytes(4, 0));
  pack_web(page, page + "/save.prg", page + "/res");
  PageResult r = play_page("reload", page, "ZOT_SPLASH=0");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.first_exit, 1) << "the first run found a score already";
  EXPECT_EQ(r.exit, 2) << "the score was not there after the reload";
  EXPECT_EQ(read_file(page + "/saved/score.dat"), (Bytes{0xE1, 0x10, 0, 0}));
}

// ---- a wait for a key's release ------------------------------------------------------------------

// Frames until A (scan code 30), then status 4. CTRL+ALT+P on the way saves
// SNAP0000.PCX and waits inside the frame until P is let go: the page must
// stay alive meanwhile (browser.py's "snapshot" polls it through the wait).
const char* kWaitGame = R"(
process main()
  PUSH 30
  PUSH 0
  BUILTIN set_fps
  POP
wait_key:
  FRAME
  PUSH 30
  BUILTIN key
  JFALSE wait_key
  PUSH 4
  BUILTIN exit
end process
)";

TEST(Web, SnapshotKeyWaitsForItsReleaseWithoutStoppingThePage) {
  NEED_WEB();
  std::string page = temp_dir("snapshot");
  write_program(kWaitGame, page + "/wait.prg");
  pack_web(page, page + "/wait.prg");
  PageResult r = play_page("snapshot", page, "ZOT_SPLASH=0");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.exit, 4) << r.out;
  Bytes pcx = read_file(page + "/saved/SNAP0000.PCX");
  ASSERT_GT(pcx.size(), 128u);
  EXPECT_EQ(pcx[0], 0x0A) << "not a PCX file";
  EXPECT_FALSE(fs::exists(page + "/saved/SNAP0001.PCX")) << "one press saved two pictures";
}

// ---- plug-ins -----------------------------------------------------------------------------------

// A browser loads no native library: IMPORT ends the game as for a
// plug-in that is not there.
TEST(Web, ImportEndsWithDllNotFound) {
  NEED_WEB();
  std::string page = temp_dir("import");
  write_program("text lib \"overlay.so\"\nprocess main()\n  IMPORT lib\n  RETURN\nend process\n", page + "/import.prg");
  pack_web(page, page + "/import.prg");
  PageResult r = play_page("run", page, "ZOT_SPLASH=0");
  ASSERT_TRUE(r.ok);
  EXPECT_NE(r.out.find("Loading dll [./overlay.so]\nNot found\nError: DLL not found!\n"), std::string::npos)
      << r.out;
}

// ---- sound ---------------------------------------------------------------------------------

// Plays an 8-bit mono 11025 Hz sound (converted as SDL_mixer converts it)
// at rate 200 and volume 200, keeps
// the other seven channels busy with a silent loop, and polls until the
// sound's channel is free again: no clock is involved.
const char* kSoundGame = R"(
text tone_wav "tone.wav"
text quiet_pcm "quiet.pcm"
global s, q, ch, spare, freed, polls
process main()
  PUSH s
  PUSH tone_wav
  PUSH 0
  BUILTIN load_pcm
  ASSIGN
  POP
  PUSH q
  PUSH quiet_pcm
  PUSH 1
  BUILTIN load_pcm
  ASSIGN
  POP
  PUSH ch
  PUSH s
  LOAD
  PUSH 200
  PUSH 200
  BUILTIN sound
  ASSIGN
  POP
  PUSH 0
  PUSH freed
  ASSIGN
  POP
fill:
  PUSH spare
  PUSH q
  LOAD
  PUSH 256
  PUSH 256
  BUILTIN sound
  ASSIGN
  POP
  PUSH freed
  POSTINC
  PUSH 6
  LT
  JFALSE wait
  JUMP fill
wait:
  FRAME
  PUSH polls
  POSTINC
  PUSH 100000
  GT
  JFALSE poll
  PUSH 3
  BUILTIN exit
poll:
  PUSH freed
  PUSH q
  LOAD
  PUSH 256
  PUSH 256
  BUILTIN sound
  ASSIGN
  PUSH -1
  EQ
  JFALSE done
  JUMP wait
done:
  PUSH 0
  BUILTIN exit
end process
)";

// Slower than its own speed, the sound outlasts the mixer's pass over the
// converted data (48016 bytes, not a whole number of 4096-byte buffers):
// the buffer where the mixer starts the data again reaches the effect in
// two pieces, each stepped from its own start, which the page must repeat.

// What was heard from the first value that is not silence to the last.
Samples heard_part(const Bytes& raw) {
  Samples s = samples_of(raw);
  auto first = std::find_if(s.begin(), s.end(), [](int16_t v) { return v != 0; });
  auto last = std::find_if(s.rbegin(), s.rend(), [](int16_t v) { return v != 0; });
  if (first == s.end()) return {};
  return Samples(first, last.base());
}

TEST(Web, SoundKeptInThePageEqualsTheDesktopDiskDriver) {
  NEED_WEB();
  Bytes tone;
  for (int i = 0; i < 3001; i++) tone.push_back(uint8_t(1 + (i * 37) % 126));  // never 0x80, the silence
  auto add_sounds = [&](const std::string& dir) {
    write_file(dir + "/tone.wav", wav_bytes(WavLayout{}, tone));
    write_file(dir + "/quiet.pcm", Bytes(64, 0x80));
  };
  std::string desk = temp_dir("desk_sound");
  write_program(kSoundGame, desk + "/sound.prg");
  add_sounds(desk);
  ProcessRun d = run_zot({ZOT32RUN_PATH, "sound.prg"}, desk,
                         {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + desk + "/out.raw", "SDL_DISKAUDIODELAY=1"});
  ASSERT_EQ(d.status, 0) << d.out;
  Samples want = heard_part(read_file(desk + "/out.raw"));
  ASSERT_GT(want.size(), 30000u) << "the desktop heard too little";

  std::string page = temp_dir("page_sound");
  fs::create_directory(page + "/res");
  write_program(kSoundGame, page + "/sound.prg");
  add_sounds(page + "/res");
  pack_web(page, page + "/sound.prg", page + "/res");
  PageResult r = play_page("run", page, "ZOT_SPLASH=0&audio=1");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.exit, 0) << r.out;
  Samples got = heard_part(r.sound);
  ASSERT_EQ(got.size(), want.size());
  size_t differ = 0;
  for (size_t i = 0; i < want.size(); i++) differ += got[i] != want[i];
  EXPECT_EQ(differ, 0u) << "of " << want.size() << " values";
}

}  // namespace
