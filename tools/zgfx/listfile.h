// listfile.h - the text forms of zgfx: a graphic named on the command line
// or in a list file, quoted names, and the list files themselves.
//
// Depends on: tools/zgfx/formats.h (Point).
//
// A graphic is written CODE=IMAGE[@X,Y]...[ NAME]: each @X,Y adds a control
// point (the first is the centre; X and Y are 0..65535, -1 standing for
// 65535), NAME is the graphic's text, in double quotes when it has to be
// exact (\\, \" and \xHH escapes) or the rest of the line as it is. IMAGE
// may be quoted too; unquoted, it ends at the first blank and its points
// are the @X,Y groups at its end. A list file holds one graphic a line,
// and optionally a line `palette FILE`; `#` starts a comment line. Paths in
// a list file are relative to the list file's directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/zgfx/formats.h"

namespace zgfx {

struct GraphicLine {
  bool has_code = false;
  int32_t code = 0;
  std::string image;
  std::vector<Point> points;
  bool has_name = false;
  std::string name;  // bytes
};

// Parses one graphic; `code_needed` makes CODE= obligatory. "" or the reason.
std::string parse_graphic(std::string_view text, bool code_needed, GraphicLine& item);

// The graphic as parse_graphic reads it back: CODE=IMAGE@X,Y... "NAME".
std::string format_graphic(const GraphicLine& item);

// A byte string in double quotes; printable ASCII stays, the rest is escaped.
std::string quoted(std::string_view bytes);

struct ListFile {
  std::string palette;  // "" when the list names none
  std::vector<GraphicLine> graphics;
};

// Parses the text of a list file; image and palette paths become relative
// to `base` (a directory, "" for the current one) unless absolute. ""
// or "line N: reason".
std::string parse_list(std::string_view text, const std::string& base, ListFile& list);

}  // namespace zgfx
