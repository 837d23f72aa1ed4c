// console.cpp - trace lines, the English error line and the conversion of
// standard output for a terminal.
//
// Depends on: settings (quiet), the code page 850 table, iconv (terminals
// whose encoding is not UTF-8), glibc's fopencookie.
#include "core/console.h"

#include <iconv.h>
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/cp850.h"
#include "core/settings.h"

void trace(const char* format, ...) {
  if (setting_quiet) return;
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

void error_line(const char* format, ...) {
  std::fflush(stdout);
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::fprintf(stderr, "zot32run: error: %s\n", text);
  std::fflush(stderr);
}

// ---- standard output on a terminal -------------------------------------------

namespace {

#ifndef __EMSCRIPTEN__
int terminal_fd = -1;
iconv_t to_terminal = iconv_t(-1);  // for an encoding other than UTF-8

bool write_all(const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(terminal_fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// One byte at a time through iconv: code page 850 has no multi-byte
// sequences, and a byte the terminal cannot show becomes '?'.
bool write_iconv(const char* p, size_t n) {
  for (size_t i = 0; i < n; i++) {
    char in = p[i], out[16];
    char* ip = &in;
    char* op = out;
    size_t il = 1, ol = sizeof out;
    if (iconv(to_terminal, &ip, &il, &op, &ol) == size_t(-1)) {
      iconv(to_terminal, nullptr, nullptr, nullptr, nullptr);
      if (!write_all("?", 1)) return false;
    } else if (!write_all(out, size_t(op - out))) {
      return false;
    }
  }
  return true;
}

ssize_t write_converted(void*, const char* p, size_t n) {
  if (to_terminal != iconv_t(-1)) return write_iconv(p, n) ? ssize_t(n) : -1;
  std::string utf8 = cp850_to_utf8(std::string_view(p, n));
  return write_all(utf8.data(), utf8.size()) ? ssize_t(n) : -1;
}

// The terminal's encoding as the locale names it; the run-time itself keeps
// the "C" locale, so toupper and tolower on file names stay byte for byte.
std::string terminal_codeset() {
  std::string old = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "");
  std::string codeset = nl_langinfo(CODESET);
  std::setlocale(LC_CTYPE, old.c_str());
  return codeset;
}
#endif

}  // namespace

#ifdef __EMSCRIPTEN__
void console_init() {}  // the page shows standard output as it is: no terminal
#else
void console_init() {
  if (!isatty(STDOUT_FILENO)) return;
  std::string codeset = terminal_codeset();
  if (codeset == "IBM850" || codeset == "CP850") return;
  if (codeset != "UTF-8") {
    to_terminal = iconv_open(codeset.c_str(), "CP850");
    if (to_terminal == iconv_t(-1)) return;
  }
  cookie_io_functions_t io{nullptr, write_converted, nullptr, nullptr};
  FILE* converted = fopencookie(nullptr, "w", io);
  if (!converted) return;
  std::fflush(stdout);
  terminal_fd = STDOUT_FILENO;
  setvbuf(converted, nullptr, _IOLBF, BUFSIZ);
  stdout = converted;
}
#endif
