// loader_test.cpp - plug-ins: the exchange keeps the first value of a name,
// the auto-load rule and its stickiness, a failed last candidate leaving no
// hooks, safe candidates only, function numbering across imports, a late
// import without hooks, every hook called at its point, the table limits,
// and the example plug-ins.
#include "plugins/loader.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <string>
#include <vector>

#include "core/memory_image.h"
#include "core/scheduler.h"
#include "core/startup.h"
#include "graphics/palette.h"
#include "plugins/exchange.h"
#include "plugins/externs.h"
#include "tests/support/builtin_call.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

namespace fs = std::filesystem;

namespace {

// A working directory holding copies of the test plug-ins under the given
// names (the scan takes them in alphabetical order).
std::string plugin_dir(const std::string& tag, const std::vector<std::pair<std::string, std::string>>& files) {
  std::string dir = temp_dir(tag);
  chmod(dir.c_str(), 0755);  // whatever the umask: the loader refuses a directory others can write
  for (const auto& [plugin, as] : files) {
    fs::copy_file(std::string(ZOT_TEST_PLUGIN_DIR) + "/" + plugin + ".so", dir + "/" + as);
    chmod((dir + "/" + as).c_str(), 0755);
  }
  return dir;
}

// Runs the start-up in `dir` (the auto-load scan with it), back in the
// old working directory afterwards.
class InDir {
 public:
  explicit InDir(const std::string& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~InDir() { fs::current_path(old_); }

 private:
  fs::path old_;
};

// Standard output and error of the start-up, for tests that check what the
// loader printed.
struct Printed {
  std::string out, err;
};
Printed start_printing(const std::string& dir, const std::string& source = "process main()\n  FRAME\n  RETURN\n") {
  InDir in(dir);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(load_in_process(source));
  std::fflush(stdout);
  Printed p;
  p.out = testing::internal::GetCapturedStdout();
  p.err = testing::internal::GetCapturedStderr();
  return p;
}
std::string start_in(const std::string& dir) { return start_printing(dir).out; }

uint32_t fake_ms = 0;
uint32_t fake_ticks() { return fake_ms += 20; }

class Plugins : public testing::Test {
 protected:
  void TearDown() override {
    unload_plugins();
    ticks_source = old_ticks_;
  }
  uint32_t (*old_ticks_)() = ticks_source;
};

TEST_F(Plugins, ANameKeepsItsFirstValue) {
  std::string out = start_in(plugin_dir("first", {{"tp_hooks", "hooks.so"}}));
  EXPECT_NE(out.find("Loading dll [./hooks.so]\n"), std::string::npos) << out;
  ASSERT_EQ(nDLL, 1);
  EXPECT_EQ(ZOT_import("mem"), mem);
  auto* seen = static_cast<void**>(ZOT_import("tp_seen_mem"));
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(*seen, mem);  // the plug-in's own export did not replace it
}

TEST_F(Plugins, OnceOneStaysEveryLaterCleanLoadStays) {
  start_in(plugin_dir("sticky", {{"tp_funcs_a", "a.so"}, {"tp_hooks", "b.so"}, {"tp_funcs_b", "c.so"}}));
  // a.so loads but does not ask to stay: closed, its entries gone; c.so
  // stays because b.so's "Autoload" is in the exchange now.
  EXPECT_EQ(nDLL, 2);
  EXPECT_EQ(findexportentry("tp_a_mark"), nullptr);
  EXPECT_NE(findexportentry("tp_b_calls"), nullptr);
  EXPECT_EQ(extern_count, 0);  // auto-loaded plug-ins take no function numbers
}

TEST_F(Plugins, ALastCandidateThatIsNoPluginLeavesNoHooks) {
  ticks_source = fake_ticks;
  std::string out = start_in(plugin_dir("no_hooks", {{"tp_hooks", "b.so"}, {"tp_none", "z.so"}}));
  EXPECT_NE(out.find("Loading dll [./z.so]\nCouldn't find ZOT entrypoint\n"), std::string::npos) << out;
  EXPECT_EQ(nDLL, 1);
  ASSERT_NE(dll_error, nullptr);
  unpaced = 1;
  mainloop();
  EXPECT_EQ(dll_loaded, 1);
  EXPECT_EQ(post_process_buffer, nullptr);
  EXPECT_EQ(post_process, nullptr);
}

TEST_F(Plugins, CandidatesOthersCouldHaveChangedAreSkipped) {
  std::string dir = plugin_dir("unsafe", {{"tp_hooks", "open.so"}});
  chmod((dir + "/open.so").c_str(), 0777);
  Printed p = start_printing(dir);
  EXPECT_NE(p.err.find("Skipping dll [./open.so]: writable by group or others\n"), std::string::npos) << p.err;
  EXPECT_EQ(p.out.find("Loading dll"), std::string::npos) << p.out;
  EXPECT_EQ(nDLL, 0);
}

TEST_F(Plugins, TheTableOfPluginsRefusesThe129th) {
  std::vector<std::pair<std::string, std::string>> copies;
  for (int i = 0; i < MAX_PLUGINS + 1; i++) {
    char name[16];
    std::snprintf(name, sizeof name, "p%d.so", 1000 + i);
    copies.push_back({"tp_hooks", name});
  }
  std::string out = start_in(plugin_dir("full", copies));
  EXPECT_EQ(nDLL, MAX_PLUGINS);
  EXPECT_NE(out.find("Too many plug-ins loaded (at most 128)\n"), std::string::npos);
  EXPECT_EQ(out.find("Loading dll [./p1128.so]"), std::string::npos);
}

// ---- the game's imports ------------------------------------------------------------------

TEST(PluginGame, ImportsNumberTheirFunctionsInOrder) {
  std::string dir = plugin_dir("numbering", {{"tp_funcs_a", "tp_funcs_a.so"}, {"tp_funcs_b", "tp_funcs_b.so"}});
  write_program(R"(
text a "tp_funcs_a.so"
text b "tp_funcs_b.so"
process main()
  IMPORT a
  IMPORT b
  PUSH 1
  EXTERN 0
  EXTERN 1
  EXTERN 2
  PUSH 600
  SUB
  BUILTIN exit
)",
                dir + "/game.prg");
  ProcessRun run = run_zot({ZOT32RUN_PATH, "game.prg"}, dir);
  // 1 + 100 (f0, number 0) + 200 (f1, number 1) + 300 (g0, number 2) - 600.
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("Loading dll [./tp_funcs_a.so]\nLoading dll [./tp_funcs_b.so]\n"), std::string::npos)
      << run.out;
}

TEST(PluginGame, AMissingLibraryEndsTheGame) {
  std::string dir = temp_dir("missing");
  write_program("text lib \"nothere.so\"\nprocess main()\n  IMPORT lib\n  RETURN\n", dir + "/game.prg");
  ProcessRun run = run_zot({ZOT32RUN_PATH, "game.prg"}, dir);
  EXPECT_TRUE(ends_with(run.out, "Loading dll [./nothere.so]\nNot found\nError: DLL not found!")) << run.out;
}

TEST_F(Plugins, APluginImportedLaterGivesFunctionsButNoHooks) {
  // Not "*.so": the start-up scan passes it over, the game imports it.
  std::string dir = plugin_dir("late", {{"tp_funcs_b", "late.plugin"}});
  InDir in(dir);
  InProcessRun run = run_in_process(R"(
text b "late.plugin"
global r = 0
process main()
  FRAME
  IMPORT b
  PUSH r
  PUSH 7
  EXTERN 0
  ASSIGN
  POP
  FRAME
  FRAME
  RETURN
)",
                                    10);
  EXPECT_EQ(mem[sym("r")], 307) << run.out;
  EXPECT_EQ(post_process_buffer, nullptr);
  auto* calls = static_cast<int*>(ZOT_import("tp_b_calls"));
  ASSERT_NE(calls, nullptr);
  EXPECT_EQ(*calls, 0);
}

TEST_F(Plugins, TheFunctionTableRefusesWhatItCannotHold) {
  std::string dir = plugin_dir("many", {{"tp_many", "many.plugin"}});
  InDir in(dir);
  InProcessRun run = run_in_process("text m \"many.plugin\"\nprocess main()\n  IMPORT m\n  RETURN\n", 3);
  EXPECT_EQ(extern_count, MAX_EXTERNS);
  EXPECT_NE(run.out.find("Too many plug-in functions (at most 1024)\n"), std::string::npos);
}

// ---- every hook at its point -------------------------------------------------------------------

enum {
  H_SET_VIDEO_MODE, H_PALETTE, H_ACTIVE_PALETTE, H_FPG, H_MAP, H_FNT, H_BACKGROUND, H_VIDEO, H_SCROLL, H_M7,
  H_BUFFER, H_POST, H_SPRITE, H_SS_INIT, H_SS_FRAME, H_SS_END, H_COUNT
};

Bytes map_file() {
  // Magic, version, 4 x 3, then the code, the name, the palette and the
  // colour ranges left at 0.
  Bytes b(12 + 4 + 32 + 768 + 576, 0);
  const uint8_t head[12] = {'m', 'a', 'p', 0x1A, 0x0D, 0x0A, 0x00, 1, 4, 0, 3, 0};
  std::copy(std::begin(head), std::end(head), b.begin());
  b.push_back(0);
  b.push_back(0);  // no control points
  for (int i = 0; i < 12; i++) b.push_back(uint8_t(5 + i));
  return b;
}


TEST_F(Plugins, EveryHookIsCalledAtItsPoint) {
  std::string dir = plugin_dir("hooks", {{"tp_hooks", "hooks.so"}});
  Bytes fpg = fpg_bytes({{1, 8, 8, {}, std::vector<uint8_t>(64, 3)}});
  fpg[8 + 3 * 3] = 40;  // colour 3 is not black: adopting the palette changes it
  write_bytes(dir + "/g.fpg", fpg);
  write_bytes(dir + "/g.map", map_file());
  write_bytes(dir + "/g.fnt", fnt_bytes({{65, 2, 2, 0, {1, 1, 1, 1}}}));
  ticks_source = fake_ticks;
  InDir in(dir);
  InProcessRun run = run_in_process(R"(
.template size = 100
text f "g.fpg"
text m "g.map"
text t "g.fnt"
global fl = 0
process main()
  FRAME  ; the hooks are taken at the end of the first frame
  PUSH 1
  PUSH 0
  PUSH 0
  PUSH 100
  PUSH 100
  BUILTIN define_region
  POP
  PUSH fl
  PUSH f
  BUILTIN load_fpg
  ASSIGN
  POP
  PUSH m
  BUILTIN load_map
  POP
  PUSH t
  BUILTIN load_fnt
  POP
  PUSH 0
  PUSH fl
  LOAD
  PUSH 1
  PUSH 0
  PUSH 1
  PUSH 0
  BUILTIN start_scroll
  POP
  PUSH 0
  PUSH fl
  LOAD
  PUSH 1
  PUSH 0
  PUSH 0
  PUSH 0
  BUILTIN start_mode7
  POP
  PUSH m7+1
  PUSHID
  ASSIGN
  POP
  PUSH graphic
  ADDID
  PUSH 1
  ASSIGN
  POP
  PUSH file
  ADDID
  PUSH fl
  LOAD
  ASSIGN
  POP
  FRAME
  FRAME
  PUSH 320200
  BUILTIN set_mode
  POP
  FRAME
  FRAME
  RETURN
)",
                                    9);
  auto* counts = static_cast<int*>(ZOT_import("tp_counts"));
  ASSERT_NE(counts, nullptr) << run.out;
  const char* names[H_COUNT] = {"set_video_mode", "process_palette", "process_active_palette", "process_fpg",
                                "process_map",    "process_fnt",     "background_to_buffer",   "buffer_to_video",
                                "post_process_scroll", "post_process_m7", "post_process_buffer", "post_process",
                                "put_sprite",     "ss_init",         "ss_frame",               "ss_end"};
  for (int h = 0; h < H_COUNT; h++) EXPECT_GT(counts[h], 0) << names[h];
}

// ---- orders kept across plug-in code --------------------------------------------------------

// A store a plug-in makes past the write watch: when the sprite at x is
// drawn (kind 0) or the process at x has had its pick (kind 1), the cell
// `cell` of the process in global `target` (or, with no target, the cell
// at address `cell`) becomes `value`.
struct Store {
  int kind, x;
  std::string target, cell;
  int value;
};

// A game that imports tp_order and makes processes at x 1..4 (screen
// coordinates; z 30, 20, 10, 0; priority 30, 20, 10, 0) and, with `scroll`,
// a scroll plane 0 at depth 15 holding processes at x 100..102 (z 5, 3, 1).
std::string order_game(const std::vector<Store>& stores, bool scroll) {
  std::string s = R"(
.template size = 100
text lib "order.plugin"
text f "g.fpg"
global fl = 0
global a = 0
global b = 0
global c = 0
global d = 0
global e = 0
global f2 = 0
global g = 0
process main()
  IMPORT lib
  PUSH fl
  PUSH f
  BUILTIN load_fpg
  ASSIGN
  POP
)";
  if (scroll)
    s += "  PUSH 0\n  PUSH fl\n  LOAD\n  PUSH 1\n  PUSH 0\n  PUSH 0\n  PUSH 0\n  BUILTIN start_scroll\n  POP\n"
         "  PUSH scroll\n  PUSH 15\n  ASSIGN\n  POP\n";
  struct Spawn {
    const char* global;
    int x, z, coord, priority;
  };
  std::vector<Spawn> spawns = {{"a", 1, 30, 0, 30}, {"b", 2, 20, 0, 20}, {"c", 3, 10, 0, 10}, {"d", 4, 0, 0, 0}};
  if (scroll) spawns.insert(spawns.end(), {{"e", 100, 5, 1, 0}, {"f2", 101, 3, 1, 0}, {"g", 102, 1, 1, 0}});
  for (const Spawn& p : spawns)
    s += "  PUSH " + std::string(p.global) + "\n  PUSH " + std::to_string(p.x) + "\n  PUSH " + std::to_string(p.z) +
         "\n  PUSH " + std::to_string(p.coord) + "\n  PUSH " + std::to_string(p.priority) +
         "\n  SPAWN sprite\n  ASSIGN\n  POP\n";
  for (const Store& st : stores) {
    s += "  PUSH " + std::to_string(st.kind) + "\n  PUSH " + std::to_string(st.x) + "\n";
    s += st.target.empty() ? "  PUSH " + st.cell + "\n"
                           : "  PUSH " + st.target + "\n  LOAD\n  PUSH " + st.cell + "\n  ADD\n";
    s += "  PUSH " + std::to_string(st.value) + "\n  EXTERN 0\n  POP\n";
  }
  s += R"(loop:
  FRAME
  JUMP loop
process sprite(x, z, coord_type, priority)
  PUSH file
  ADDID
  PUSH fl
  LOAD
  ASSIGN
  POP
  PUSH graphic
  ADDID
  PUSH 1
  ASSIGN
  POP
again:
  FRAME
  JUMP again
)";
  return s;
}

// The log `name` of tp_order up to its first -1.
std::vector<int> first_frame_of(const char* name) {
  auto* log = static_cast<int32_t*>(ZOT_import(name));
  auto* n = static_cast<int*>(ZOT_import((std::string(name) + "_n").c_str()));
  std::vector<int> v;
  if (!log || !n) return v;
  for (int i = 0; i < *n && log[i] != -1; i++) v.push_back(log[i]);
  return v;
}

std::vector<int> run_order_game(const std::string& dir, const std::vector<Store>& stores, bool scroll,
                                const char* log) {
  InDir in(dir);
  InProcessRun run = run_in_process(order_game(stores, scroll), 2);
  EXPECT_FALSE(run.exited) << run.out;
  std::vector<int> v = first_frame_of(log);
  unload_plugins();
  return v;
}

std::string order_dir(const std::string& tag) {
  std::string dir = plugin_dir(tag, {{"tp_order", "order.plugin"}});
  write_bytes(dir + "/g.fpg", fpg_bytes({{1, 8, 8, {}, std::vector<uint8_t>(64, 3)}}));
  return dir;
}

// A "put_sprite" hook that moves a later process's depth, puts it to
// sleep, takes a process off its plane or clears a drawn mark sees the
// drawing go on exactly as picking the deepest item not drawn yet, again
// before every draw, gives it: on the screen, among the items of the frame
// (a scroll plane whose depth moves) and inside a scroll plane.
TEST_F(Plugins, AHookThatWritesCellsWhileDrawingKeepsTheDrawingOrder) {
  std::string dir = order_dir("draw_order");
  struct Case {
    const char* what;
    std::vector<Store> stores;
    bool scroll;
    std::vector<int> drawn;
  } cases[] = {
      {"nothing written", {}, false, {1, 2, 3, 4}},
      {"a later depth moves forward", {{0, 1, "d", "z", 25}}, false, {1, 4, 2, 3}},
      {"a later depth moves back", {{0, 1, "b", "z", -5}}, false, {1, 3, 4, 2}},
      {"a later process falls asleep", {{0, 1, "c", "status", 3}}, false, {1, 2, 4}},
      {"a later process leaves the screen", {{0, 1, "c", "coord_type", 1}}, false, {1, 2, 4}},
      {"a drawn mark is cleared", {{0, 2, "a", "executed", 0}}, false, {1, 2, 1, 3, 4}},
      {"a later process is marked drawn", {{0, 2, "d", "executed", 1}}, false, {1, 2, 3}},
      {"with a plane, nothing written", {}, true, {1, 2, 100, 101, 102, 3, 4}},
      {"the plane's depth moves", {{0, 1, "", "scroll", 25}}, true, {1, 100, 101, 102, 2, 3, 4}},
      {"a plane's sprite moves a screen depth", {{0, 100, "d", "z", 18}}, true, {1, 2, 100, 101, 102, 4, 3}},
      {"inside the plane a depth moves", {{0, 100, "g", "z", 4}}, true, {1, 2, 100, 102, 101, 3, 4}},
      {"inside the plane a sprite leaves it", {{0, 100, "f2", "plane_mask", 2}}, true, {1, 2, 100, 102, 3, 4}},
  };
  for (const Case& c : cases) EXPECT_EQ(run_order_game(dir, c.stores, c.scroll, "tp_drawn"), c.drawn) << c.what;
}

// The same for the turns: a "post_process" hook that writes a priority, a
// status or an `executed` cell after a pick changes the next picks as the
// plain rescan of the blocks would.
TEST_F(Plugins, AHookThatWritesCellsBetweenTurnsKeepsTheOrderOfTurns) {
  std::string dir = order_dir("turn_order");
  struct Case {
    const char* what;
    std::vector<Store> stores;
    std::vector<int> turns;  // the x of each pick; main is at 0
  } cases[] = {
      {"nothing written", {}, {1, 2, 3, 0, 4}},
      {"a later priority rises", {{1, 1, "d", "priority", 25}}, {1, 4, 2, 3, 0}},
      {"a later priority falls", {{1, 1, "b", "priority", -1}}, {1, 3, 0, 4, 2}},
      {"a later process falls asleep", {{1, 1, "c", "status", 3}}, {1, 2, 0, 4}},
      {"a process that ran is given another turn", {{1, 2, "a", "executed", 0}}, {1, 2, 1, 3, 0, 4}},
      {"a later process is marked executed", {{1, 1, "c", "executed", 1}}, {1, 2, 0, 4}},
  };
  for (const Case& c : cases) EXPECT_EQ(run_order_game(dir, c.stores, false, "tp_turns"), c.turns) << c.what;
}

}  // namespace

namespace {

// The example plug-ins: the overlay writes the frame number into every
// frame; mathlib's functions answer a game.
TEST(PluginExamples, TheOverlayAndMathlibWork) {
  std::string dir = temp_dir("examples");
  chmod(dir.c_str(), 0755);
  fs::copy_file(std::string(ZOT_PLUGIN_DIR) + "/overlay.so", dir + "/overlay.so");
  fs::copy_file(std::string(ZOT_PLUGIN_DIR) + "/mathlib.so", dir + "/mathlib.lib");
  chmod((dir + "/overlay.so").c_str(), 0755);
  write_program(R"(
text m "mathlib.lib"
global r = 0
process main()
  IMPORT m
  FRAME
  FRAME
  PUSH 500
  PUSH 0
  PUSH 99
  EXTERN 0
  PUSH 1000
  EXTERN 1
  ADD
  PUSH 0xF0F0
  EXTERN 2
  ADD
  BUILTIN exit
)",
                dir + "/game.prg");
  ProcessRun run = run_zot({ZOT32RUN_PATH, "game.prg"}, dir, {"ZOT_FRAME_DUMP=frames"});
  // clamp(500, 0, 99) + isqrt(1000) + bits(0xF0F0) = 99 + 31 + 8.
  EXPECT_EQ(run.status, 138) << run.out;
  IndexedPicture pic = read_bmp8(frame_dump_path(dir, 2));
  ASSERT_EQ(pic.w, 320);
  int ink = 0;
  for (int y = 2; y < 10; y++)
    for (int x = 2; x < 60; x++) ink += pic.at(x, y) != 0;
  EXPECT_GT(ink, 20);  // "frame 2" in the corner
}

}  // namespace

// ---- nothing runs before it is checked -----------------------------------------------------
//
// tp_ctor and tp_marked leave "code_ran" in the working directory from a
// constructor, which the dynamic loader runs as it opens a library: where
// that file is missing, none of the library's code ran.

namespace {

bool code_ran(const std::string& dir) { return fs::exists(dir + "/code_ran"); }

std::string copy_plugin(const std::string& plugin, const std::string& to, mode_t mode = 0755) {
  fs::copy_file(std::string(ZOT_TEST_PLUGIN_DIR) + "/" + plugin + ".so", to);
  chmod(to.c_str(), mode);
  return to;
}

// A safe directory holding only tp_marked as "m.so" loads it: the marker
// works, so its absence below means something.
TEST_F(Plugins, AMarkedPluginRunsWhereItIsSafe) {
  for (const char* plugin : {"tp_marked", "tp_marked_sysv"}) {
    std::string dir = plugin_dir(std::string("safe_") + plugin, {{plugin, "m.so"}});
    Printed p = start_printing(dir);
    EXPECT_EQ(p.out.find("Loading dll [./m.so]\n"), 0u) << plugin << p.out;
    EXPECT_EQ(p.err, "") << plugin;
    EXPECT_EQ(nDLL, 1) << plugin;
    EXPECT_TRUE(code_ran(dir)) << plugin;
    unload_plugins();
  }
}

// An auto-load candidate that is refused: what the scan says, and that
// none of its code ran. `prepare` returns false where the case cannot be
// set up (another owner needs root).
struct ScanRefusal {
  const char* tag;
  bool (*prepare)(const std::string& dir);  // makes "m.so" in dir
  const char* out;                          // expected on standard output; null: no "Loading dll"
  const char* err;                          // expected on standard error
};

const ScanRefusal SCAN_REFUSALS[] = {
    {"group_dir", [](const std::string& d) { copy_plugin("tp_marked", d + "/m.so"); return chmod(d.c_str(), 0775) == 0; },
     nullptr, "Skipping dll [./m.so]: in a directory writable by group or others\n"},
    {"sticky_dir", [](const std::string& d) { copy_plugin("tp_marked", d + "/m.so"); return chmod(d.c_str(), 01777) == 0; },
     nullptr, "Skipping dll [./m.so]: in a directory writable by group or others\n"},
    {"world_file", [](const std::string& d) { copy_plugin("tp_marked", d + "/m.so", 0666); return true; },
     nullptr, "Skipping dll [./m.so]: writable by group or others\n"},
    {"symlink", [](const std::string& d) {
       fs::create_directory(d + "/real");
       copy_plugin("tp_marked", d + "/real/m.so");
       fs::create_symlink("real/m.so", d + "/m.so");
       return true;
     },
     nullptr, "Skipping dll [./m.so]: a symbolic link\n"},
    {"other_owner", [](const std::string& d) {
       copy_plugin("tp_marked", d + "/m.so");
       return geteuid() != 65534 && chown((d + "/m.so").c_str(), 65534, 65534) == 0;
     },
     nullptr, "Skipping dll [./m.so]: owned by another user\n"},
    {"fifo", [](const std::string& d) { return mkfifo((d + "/m.so").c_str(), 0644) == 0; },
     nullptr, "Skipping dll [./m.so]: not a regular file\n"},
    {"constructor_only", [](const std::string& d) { copy_plugin("tp_ctor", d + "/m.so"); return true; },
     "Loading dll [./m.so]\nCouldn't find ZOT entrypoint\n", ""},
    {"data_entry", [](const std::string& d) { copy_plugin("tp_fake_entry", d + "/m.so"); return true; },
     "Loading dll [./m.so]\nCouldn't find ZOT entrypoint\n", ""},
    {"not_elf", [](const std::string& d) {
       write_bytes(d + "/m.so", Bytes{'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'});
       return true;
     },
     "Loading dll [./m.so]\nNot found\n", "Refusing dll [./m.so]: not an ELF file\n"},
};

TEST_F(Plugins, RefusedCandidatesRunNoCodeAndSayWhy) {
  for (const ScanRefusal& c : SCAN_REFUSALS) {
    std::string dir = plugin_dir(c.tag, {});
    if (!c.prepare(dir)) {
      std::printf("(case %s needs root: not run)\n", c.tag);
      continue;
    }
    Printed p = start_printing(dir);
    chmod(dir.c_str(), 0755);
    if (c.out)
      EXPECT_EQ(p.out.find(c.out), 0u) << c.tag << "\n" << p.out;
    else
      EXPECT_EQ(p.out.find("Loading dll"), std::string::npos) << c.tag << "\n" << p.out;
    EXPECT_EQ(p.err, c.err) << c.tag;
    EXPECT_EQ(nDLL, 0) << c.tag;
    EXPECT_FALSE(code_ran(dir)) << c.tag;
  }
}

// The game's IMPORT of `name` from a working directory "game" inside `root`
// (not "*.so": the start-up scan passes them over).
struct ImportRefusal {
  const char* tag;
  const char* name;
  bool (*prepare)(const std::string& root);
  const char* err;
};

const ImportRefusal IMPORT_REFUSALS[] = {
    {"climbs", "../m.plugin", [](const std::string& r) { copy_plugin("tp_marked", r + "/m.plugin"); return true; },
     "Refusing dll [./../m.plugin]: a name that climbs out of the working directory with ..\n"},
    {"climbs_backslash", "libs\\..\\..\\m.plugin",
     [](const std::string& r) {
       copy_plugin("tp_marked", r + "/m.plugin");
       return fs::create_directory(r + "/game/libs");
     },
     "Refusing dll [./libs/../../m.plugin]: a name that climbs out of the working directory with ..\n"},
    {"world_file", "m.plugin", [](const std::string& r) { copy_plugin("tp_marked", r + "/game/m.plugin", 0666); return true; },
     "Refusing dll [./m.plugin]: writable by group or others\n"},
    {"group_subdir", "libs/m.plugin",
     [](const std::string& r) {
       fs::create_directory(r + "/game/libs");
       copy_plugin("tp_marked", r + "/game/libs/m.plugin");
       return chmod((r + "/game/libs").c_str(), 0775) == 0;
     },
     "Refusing dll [./libs/m.plugin]: in a directory writable by group or others\n"},
    {"linked_subdir", "libs/m.plugin",
     [](const std::string& r) {
       fs::create_directory(r + "/real");
       copy_plugin("tp_marked", r + "/real/m.plugin");
       fs::create_directory_symlink("../real", r + "/game/libs");
       return true;
     },
     "Refusing dll [./libs/m.plugin]: a directory on the way is a symbolic link\n"},
    {"symlink", "m.plugin",
     [](const std::string& r) {
       copy_plugin("tp_marked", r + "/m.plugin");
       fs::create_symlink("../m.plugin", r + "/game/m.plugin");
       return true;
     },
     "Refusing dll [./m.plugin]: a symbolic link\n"},
    {"constructor_only", "m.plugin", [](const std::string& r) { copy_plugin("tp_ctor", r + "/game/m.plugin"); return true; },
     ""},
};

InProcessRun import_in(const std::string& dir, const std::string& name, std::string& err) {
  InDir in(dir);
  testing::internal::CaptureStderr();
  std::string escaped;
  for (char c : name) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  InProcessRun run = run_in_process("text lib \"" + escaped + "\"\nprocess main()\n  IMPORT lib\n  RETURN\n", 3);
  err = testing::internal::GetCapturedStderr();
  // Every refused import also ends with the run-time's English error line,
  // which is the errors' own concern: it is checked here and taken off.
  const std::string english = "zot32run: error: a plug-in the game imports cannot be loaded";
  size_t at = err.find(english);
  EXPECT_NE(at, std::string::npos) << err;
  if (at != std::string::npos) err.erase(at, err.find('\n', at) + 1 - at);
  return run;
}

TEST_F(Plugins, RefusedImportsEndTheGameWithoutRunningCode) {
  for (const ImportRefusal& c : IMPORT_REFUSALS) {
    std::string root = plugin_dir(c.tag, {});
    fs::create_directory(root + "/game");
    chmod((root + "/game").c_str(), 0755);
    ASSERT_TRUE(c.prepare(root)) << c.tag;
    std::string err;
    InProcessRun run = import_in(root + "/game", c.name, err);
    EXPECT_TRUE(run.exited) << c.tag;
    EXPECT_TRUE(ends_with(run.out, "Error: DLL not found!")) << c.tag << "\n" << run.out;
    EXPECT_EQ(err, c.err) << c.tag;
    EXPECT_FALSE(code_ran(root) || code_ran(root + "/game")) << c.tag;
  }
}

TEST_F(Plugins, AnAbsoluteImportIsRefused) {
  std::string root = plugin_dir("absolute", {{"tp_marked", "m.plugin"}});
  std::string err;
  InProcessRun run = import_in(root, root + "/m.plugin", err);
  EXPECT_TRUE(ends_with(run.out, "Loading dll [./" + root + "/m.plugin]\nNot found\nError: DLL not found!"))
      << run.out;
  EXPECT_EQ(err, "Refusing dll [./" + root + "/m.plugin]: an absolute name, not one below the working directory\n");
  EXPECT_FALSE(code_ran(root));
}

// A name through safe directories, with "." and doubled slashes on the way.
TEST_F(Plugins, AnImportFromASafeSubdirectoryLoads) {
  std::string dir = plugin_dir("subdir", {});
  fs::create_directories(dir + "/libs/more");
  copy_plugin("tp_funcs_a", dir + "/libs/more/a.plugin");
  InDir in(dir);
  InProcessRun run = run_in_process(R"(
text lib "./libs//more/a.plugin"
global r = 0
process main()
  IMPORT lib
  PUSH r
  PUSH 5
  EXTERN 1
  ASSIGN
  POP
  RETURN
)",
                                    3);
  EXPECT_FALSE(run.exited) << run.out;
  EXPECT_EQ(mem[sym("r")], 205) << run.out;
}

// The real executable run as user 65534 in its own directory: its own
// plug-in loads; another user's library, and a symbolic link to one, are
// passed over without running.
TEST(PluginPlayer, AnotherUsersLibraryNeverRuns) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of other users";
  std::string root = temp_dir("player");
  chmod(root.c_str(), 0755);
  std::string game = root + "/game", theirs = root + "/theirs";
  fs::create_directory(game);
  fs::create_directory(theirs);
  copy_plugin("tp_hooks", game + "/a_mine.so");
  copy_plugin("tp_marked", game + "/b_theirs.so");
  copy_plugin("tp_marked", theirs + "/lib.so");
  fs::create_symlink(theirs + "/lib.so", game + "/c_link.so");
  write_program("process main()\n  FRAME\n  PUSH 7\n  BUILTIN exit\n", game + "/game.prg");
  bool owned = chown(game.c_str(), 65534, 65534) == 0 && chown((game + "/a_mine.so").c_str(), 65534, 65534) == 0 &&
               chown((game + "/game.prg").c_str(), 65534, 65534) == 0 &&
               chown((game + "/b_theirs.so").c_str(), 65533, 65533) == 0 &&
               chown(theirs.c_str(), 65533, 65533) == 0 && chown((theirs + "/lib.so").c_str(), 65533, 65533) == 0;
  ASSERT_TRUE(owned);

  std::string logs = temp_dir("player_logs");
  pid_t pid = fork();
  if (pid == 0) {
    if (!freopen((logs + "/out").c_str(), "w", stdout) || !freopen((logs + "/err").c_str(), "w", stderr)) _exit(125);
    if (chdir(game.c_str()) != 0) _exit(125);
    setenv("ZOT_HEADLESS", "1", 1);
    setenv("ZOT_SPLASH", "0", 1);
    setenv("ZOT_UNPACED", "1", 1);
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
      _exit(126);
    execl(ZOT32RUN_PATH, ZOT32RUN_PATH, "game.prg", static_cast<char*>(nullptr));
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  const int status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  if (status == 126) GTEST_SKIP() << "cannot drop privileges here";
  std::ifstream out_file(logs + "/out"), err_file(logs + "/err");
  std::string out((std::istreambuf_iterator<char>(out_file)), {}), err((std::istreambuf_iterator<char>(err_file)), {});
  EXPECT_EQ(status, 7) << out << err;
  EXPECT_NE(out.find("Loading dll [./a_mine.so]\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("b_theirs"), std::string::npos) << out;
  EXPECT_EQ(out.find("c_link"), std::string::npos) << out;
  EXPECT_EQ(err,
            "Skipping dll [./b_theirs.so]: owned by another user\n"
            "Skipping dll [./c_link.so]: a symbolic link\n");
  EXPECT_FALSE(code_ran(game));
}

// ZOT_NO_PLUGINS=1: no candidate is even opened; the game's IMPORT still
// works. Without it, the same directory loads the candidate.
TEST(PluginGame, NoPluginsTurnsTheScanOff) {
  std::string dir = plugin_dir("no_plugins", {{"tp_marked", "m.so"}, {"tp_funcs_a", "f.plugin"}});
  write_program("text f \"f.plugin\"\nprocess main()\n  IMPORT f\n  PUSH 1\n  EXTERN 0\n  BUILTIN exit\n",
                dir + "/game.prg");
  ProcessRun off = run_zot({ZOT32RUN_PATH, "game.prg"}, dir, {"ZOT_NO_PLUGINS=1"});
  EXPECT_EQ(off.status, 101) << off.out;
  EXPECT_EQ(off.out.find("Loading dll [./m.so]"), std::string::npos) << off.out;
  EXPECT_NE(off.out.find("Loading dll [./f.plugin]\n"), std::string::npos) << off.out;
  EXPECT_FALSE(code_ran(dir));

  ProcessRun on = run_zot({ZOT32RUN_PATH, "game.prg"}, dir);
  EXPECT_EQ(on.status, 101) << on.out;
  EXPECT_NE(on.out.find("Loading dll [./m.so]\n"), std::string::npos) << on.out;
  EXPECT_TRUE(code_ran(dir));
}

}  // namespace
