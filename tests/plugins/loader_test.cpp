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
