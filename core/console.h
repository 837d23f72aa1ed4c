// console.h - what the run-time writes for the people who run it, beside
// what games rely on: the trace lines on standard output (left out by
// --quiet), the English error line on standard error, and standard output
// shown in the terminal's own encoding.
//
// Depends on: settings (quiet).
#pragma once

// A trace line (start-up, lookups, archive members): printf to standard
// output unless the run is quiet.
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "zot32run: error: " and the text on standard error, one UTF-8 line,
// after what standard output holds so far.
void error_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// When standard output is a terminal, from here on its code page 850 bytes
// reach the terminal in the terminal's encoding; pipes and files keep them.
void console_init();
