// cp850.h - code page 850, the encoding of the run-time's messages, turned
// into UTF-8 for people's terminals and for the English error lines.
#pragma once

#include <string>
#include <string_view>

// The UTF-8 form of one code page 850 byte, written to `out` (room for 3
// bytes); returns its length. Bytes below 0x80 are themselves.
int cp850_utf8(unsigned char c, char out[3]);

// The whole text in UTF-8.
std::string cp850_to_utf8(std::string_view text);
