// loader_test.cpp - plug-ins: the exchange keeps the first value of a name,
// the auto-load rule and its stickiness, a failed last candidate leaving no
// hooks, safe candidates only, function numbering across imports, a late
// import without hooks, every hook called at its point, the table limits,
// and the example plug-ins.
#include "plugins/loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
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

// Output of the start-up, for tests that check what the loader printed.
std::string start_in(const std::string& dir, const std::string& source = "process main()\n  FRAME\n  RETURN\n") {
  InDir in(dir);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(load_in_process(source));
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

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
  std::string out = start_in(dir);
  EXPECT_NE(out.find("Skipping dll [./open.so]: writable by group or others\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Loading dll"), std::string::npos) << out;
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
