// fuzz_fnt.cpp - loads a fuzzed FNT file through load_fnt, draws texts of
// every character code in it at and across every edge of the screen, then
// unloads it.
//
// Depends on: graphics/fonts.h, graphics/texts.h, graphics/screen.h,
// core/memory_image.h (mem, pila, sp), core/errors.h (the exit handler).
//
// The input goes to a file of its own first, so that the loader reads it
// the way it reads a game's font. A refused file comes back through the
// exit handler like any run-time error.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "core/errors.h"
#include "core/memory_image.h"
#include "graphics/fonts.h"
#include "graphics/screen.h"
#include "graphics/texts.h"

namespace {

struct ExitCalled {};
[[noreturn]] void throw_exit(int) { throw ExitCalled{}; }

constexpr int NAME_CELL = 1000;
constexpr int CODES_CELL = 2000;  // the bytes 1..255, then 0
std::string path;

bool start() {
  if (!std::freopen("/dev/null", "w", stdout)) return false;
  zot_exit_handler = throw_exit;
  if (!mem_alloc()) return false;
  vga_an = 320;
  vga_al = 200;
  if (!alloc_screen_buffers()) return false;
  itxt = 0;
  system_font();
  path = "/tmp/zot_fuzz_fnt_" + std::to_string(getpid()) + ".fnt";
  std::memcpy(mem + NAME_CELL, path.c_str(), path.size() + 1);
  auto* codes = reinterpret_cast<uint8_t*>(mem + CODES_CELL);
  for (int c = 1; c < 256; c++) codes[c - 1] = uint8_t(c);
  return true;
}

int32_t builtin(void (*handler)(), std::initializer_list<int32_t> args) {
  sp = 10;
  for (int32_t a : args) pila[++sp] = a;
  handler();
  return pila[11];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = start();
  if (!ready) return 0;
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  v_function = 15;
  int32_t font = 0;
  try {
    font = builtin(load_fnt, {NAME_CELL});
  } catch (const ExitCalled&) {
    return 0;
  }
  if (font <= 0) return 0;
  static constexpr int places[][2] = {{0, 0}, {-40, 100}, {300, 100}, {100, -5}, {100, 195}, {-1000, -1000}};
  for (const auto& p : places)
    for (int centring : {0, 4, 8}) builtin(_write, {font, p[0], p[1], centring, CODES_CELL});
  pinta_textos();
  text_out(reinterpret_cast<const char*>(mem + CODES_CELL), -3, 190);
  clear_texts();
  builtin(unload_fnt, {font});
  return 0;
}
