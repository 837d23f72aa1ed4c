// install_test.cpp - what `cmake --install` gives a user: the programs, the
// manual pages, the plug-in header with its pkg-config file, and a CMake
// package with which an outside project builds its assets and its game; the
// Debian package CPack makes from the same rules.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace fs = std::filesystem;

namespace {

// A shell command's exit status and its standard output (stderr joins it,
// so a failure shows why).
struct Shell {
  int status = -1;
  std::string out;
};

Shell shell(const std::string& cmd) {
  Shell r;
  std::string full = "(" + cmd + ") 2>&1";
  FILE* p = popen(full.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

void write_text(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// One install for the whole suite: the rules are the same every time.
const std::string& installed_prefix() {
  static std::string prefix = [] {
    std::string p = temp_dir("install") + "/prefix";
    Shell r = shell("cmake --install '" ZOT_BINARY_DIR "' --prefix '" + p + "'");
    EXPECT_EQ(r.status, 0) << r.out;
    return p;
  }();
  return prefix;
}

// Exits with 5 after one frame.
const std::string EXIT_WITH_5 = "process main()\n  FRAME\n  PUSH 5\n  BUILTIN exit\n";

TEST(Install, PutsEverythingWherePeopleLook) {
  const std::string& p = installed_prefix();
  for (const char* f :
       {"bin/zot32run", "bin/zasm", "bin/zdis", "bin/zgfx", "bin/zpack", "bin/zcmp", "include/zot32run/zot_plugin.h",
        "share/man/man1/zot32run.1", "share/man/man1/zasm.1", "share/man/man1/zdis.1", "share/man/man1/zgfx.1",
        "share/man/man1/zpack.1", "share/applications/zot32run.desktop",
        "share/icons/hicolor/scalable/apps/zot32run.svg", "share/doc/zot32run/README.md",
        "share/zot32run/examples/race.zasm", "share/zot32run/examples/plugins/mathlib.c"})
    EXPECT_TRUE(fs::is_regular_file(p + "/" + f)) << f;
  bool found_pc = false, found_config = false;
  for (const char* lib : {"lib", "lib64", "lib/x86_64-linux-gnu"}) {
    found_pc |= fs::is_regular_file(p + "/" + lib + "/pkgconfig/zot32run-plugin.pc");
    found_config |= fs::is_regular_file(p + "/" + lib + "/cmake/zot32run/zot32run-config.cmake");
  }
  EXPECT_TRUE(found_pc);
  EXPECT_TRUE(found_config);

  if (shell("command -v man").status != 0) GTEST_SKIP() << "no man command";
  Shell man = shell("man -M '" + p + "/share/man' -w zot32run");
  EXPECT_EQ(man.status, 0) << man.out;
  EXPECT_EQ(man.out, p + "/share/man/man1/zot32run.1\n");
}

// A plug-in built outside this tree against the installed header, with the
// flags pkg-config gives, exports its entry point.
TEST(Install, OutsidePluginBuildsWithPkgConfig) {
  const std::string& p = installed_prefix();
  std::string dir = temp_dir("outside_plugin");
  write_text(dir + "/hello.c",
             "#include \"zot_plugin.h\"\n"
             "static int32_t twice(int32_t* args) { return 2 * args[0]; }\n"
             "void zotmain(zot_import_fn import, zot_export_fn export_) { (void)import; (void)export_; }\n"
             "void zotlibrary(zot_register_fn register_) { (void)register_; (void)twice; }\n");
  std::string pc = "PKG_CONFIG_PATH='" + p + "/lib/pkgconfig:" + p + "/lib64/pkgconfig:" + p +
                   "/lib/x86_64-linux-gnu/pkgconfig' ";
  Shell flags = shell(pc + "pkg-config --cflags zot32run-plugin");
  ASSERT_EQ(flags.status, 0) << flags.out;
  EXPECT_NE(flags.out.find("/include/zot32run "), std::string::npos) << flags.out;
  Shell cc = shell("cd '" + dir + "' && cc -shared -Wall -Werror $(" + pc +
                   "pkg-config --cflags zot32run-plugin) hello.c -o hello.so");
  ASSERT_EQ(cc.status, 0) << cc.out;
  Shell nm = shell("nm -D --defined-only '" + dir + "/hello.so'");
  EXPECT_NE(nm.out.find(" T zotmain"), std::string::npos) << nm.out;
}

// An outside game: find_package gives the installed tools and zgfx_asset(),
// the build assembles the program and makes a palette from a PNG, and the
// installed run-time plays the game.
TEST(Install, OutsideGameBuildsWithFindPackage) {
  const std::string& p = installed_prefix();
  std::string dir = temp_dir("outside_game");
  write_text(dir + "/src/game.zasm", EXIT_WITH_5);
  // A 2 x 1 PNG (red, blue), written by Python's zlib so the test needs no
  // image library.
  write_text(dir + "/src/png.py",
             "import struct, zlib, sys\n"
             "def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))\n"
             "raw = b'\\x00' + bytes([255, 0, 0, 0, 0, 255])\n"
             "png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 2, 1, 8, 2, 0, 0, 0))\n"
             "png += chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')\n"
             "open(sys.argv[1], 'wb').write(png)\n");
  ASSERT_EQ(shell("python3 '" + dir + "/src/png.py' '" + dir + "/src/colours.png'").status, 0);
  write_text(dir + "/src/CMakeLists.txt",
             "cmake_minimum_required(VERSION 3.20)\n"
             "project(outside NONE)\n"
             "find_package(zot32run REQUIRED)\n"
             "zgfx_asset(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/game.pal KIND pal\n"
             "           ARGS ${CMAKE_CURRENT_SOURCE_DIR}/colours.png)\n"
             "add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/game.prg\n"
             "  COMMAND zot32run::zasm ${CMAKE_CURRENT_SOURCE_DIR}/game.zasm ${CMAKE_CURRENT_BINARY_DIR}/game.prg\n"
             "  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/game.zasm)\n"
             "add_custom_target(game ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/game.pal "
             "${CMAKE_CURRENT_BINARY_DIR}/game.prg)\n");
  Shell conf = shell("cmake -S '" + dir + "/src' -B '" + dir + "/build' -DCMAKE_PREFIX_PATH='" + p + "'");
  ASSERT_EQ(conf.status, 0) << conf.out;
  Shell build = shell("cmake --build '" + dir + "/build'");
  ASSERT_EQ(build.status, 0) << build.out;
  EXPECT_EQ(fs::file_size(dir + "/build/game.pal"), 8u + 768u + 576u);
  Shell run = shell("cd '" + dir + "/build' && ZOT_HEADLESS=1 ZOT_SPLASH=0 '" + p + "/bin/zot32run' game.prg");
  EXPECT_EQ(run.status, 5) << run.out;
}

// The Debian package: the programs under /usr with the shared libraries
// they link as dependencies, and the extracted run-time plays a game.
TEST(Install, DebianPackage) {
  if (shell("command -v dpkg-deb && command -v dpkg-shlibdeps").status != 0)
    GTEST_SKIP() << "no dpkg-deb or dpkg-shlibdeps";
  std::string dir = temp_dir("deb");
  Shell pack = shell("cd '" + dir + "' && cpack -G DEB --config '" ZOT_BINARY_DIR "/CPackConfig.cmake' -B '" + dir +
                     "/out'");
  ASSERT_EQ(pack.status, 0) << pack.out;
  std::string deb;
  for (const auto& e : fs::directory_iterator(dir + "/out"))
    if (e.path().extension() == ".deb") deb = e.path().string();
  ASSERT_FALSE(deb.empty()) << pack.out;

  Shell depends = shell("dpkg-deb -f '" + deb + "' Depends");
  EXPECT_NE(depends.out.find("libsdl1.2"), std::string::npos) << depends.out;
  EXPECT_NE(depends.out.find("libsdl-mixer1.2"), std::string::npos) << depends.out;
  EXPECT_NE(depends.out.find("libminizip"), std::string::npos) << depends.out;
  Shell list = shell("dpkg-deb -c '" + deb + "'");
  for (const char* f : {"./usr/bin/zot32run", "./usr/bin/zgfx", "./usr/include/zot32run/zot_plugin.h",
                        "./usr/share/man/man1/zot32run.1", "./usr/share/applications/zot32run.desktop"})
    EXPECT_NE(list.out.find(f), std::string::npos) << f;

  ASSERT_EQ(shell("dpkg-deb -x '" + deb + "' '" + dir + "/root'").status, 0);
  write_program(EXIT_WITH_5, dir + "/game.prg");
  Shell run = shell("cd '" + dir + "' && ZOT_HEADLESS=1 ZOT_SPLASH=0 '" + dir + "/root/usr/bin/zot32run' game.prg");
  EXPECT_EQ(run.status, 5) << run.out;
}

}  // namespace
