// fuzz_archive.cpp - looks names up in a fuzzed ZIP archive.
//
// The input is the archive. It is read as if appended to an executable
// (other bytes before it, the 10-byte trailer after it) from memory, so
// every read goes through the windowed file functions and no file is
// written. The lookups cover the base name, the extension directory and a
// member that may be empty.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "files/archive.h"
#include "files/lookup.h"

namespace {

constexpr char PREFIX[] = "not an archive: PK\x05\x06 PK\x03\x04 ";
constexpr size_t PREFIX_LEN = sizeof PREFIX - 1;
constexpr char TRAILER[] = "PK\x05\x06\0\0\0\0QK";
constexpr size_t TRAILER_LEN = sizeof TRAILER - 1;
constexpr const char* NAMES[] = {"HERO.FPG", "gfx\\tiles.fpg", "empty.map"};

void look_up(const char* name) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s", name);
  FILE* s = memz_open_file(buf);
  if (!s) return;
  while (std::fgetc(s) != EOF) {
  }
  std::fclose(s);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The console and trace lines of every lookup would only fill the disk.
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  rum = std::fopen("/dev/null", "w+");
  std::snprintf(exebin, sizeof exebin, "%s", "fuzz.exe");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<unsigned char> exe;
  exe.assign(PREFIX, PREFIX + PREFIX_LEN);
  exe.insert(exe.end(), data, data + size);
  exe.insert(exe.end(), TRAILER, TRAILER + TRAILER_LEN);
  archive_in_memory(exe.data(), exe.size());
  datastartpos = int(PREFIX_LEN);
  for (const char* name : NAMES) look_up(name);
  return 0;
}
