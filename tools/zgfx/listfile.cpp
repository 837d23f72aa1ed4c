// listfile.cpp - parsing and writing graphic lines and list files.
//
// Depends on: tools/zgfx/formats.h.
#include "tools/zgfx/listfile.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>

namespace zgfx {

namespace {

// '\r' counts as blank so that lines ending in CR LF lose the CR when trimmed.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The whole text must be a number: "12 ", "+3" and "" fail, as does a value beyond 64 bits, while
// a leading minus is accepted.
bool to_int(std::string_view s, int64_t& v) {
  if (s.empty()) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size();
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A quoted string at the start of `s` (which starts with '"'); consumes it.
std::string unquote(std::string_view& s, std::string& out) {
  // Starts at 1 to step over the opening quote. `s` is shortened only on success, to what follows
  // the closing quote; on an error it keeps its old start.
  out.clear();
  size_t i = 1;
  for (; i < s.size() && s[i] != '"'; i++) {
    if (s[i] != '\\') {
      out.push_back(s[i]);
      continue;
    }
    // Steps onto the escaped character, so that \" does not end the loop. A backslash as the last
    // character leaves `i` at the end and is reported as an unclosed quote.
    if (++i >= s.size()) break;
    if (s[i] == '\\' || s[i] == '"') {
      out.push_back(s[i]);
    } else if (s[i] == 'x' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
      // Exactly two hex digits are taken: \x41 gives 'A', and in \x412 the 2 is an ordinary
      // character.
      out.push_back(char(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2])));
      i += 2;
    } else {
      return std::string("unknown escape \\") + s[i] + " (\\\\, \\\" and \\xHH are known)";
    }
  }
  if (i >= s.size()) return "a quote is not closed";
  s.remove_prefix(i + 1);
  return "";
}

// One "@X,Y": a coordinate of 0..65535, or -1 for 65535.
std::string point_of(std::string_view text, Point& p) {
  size_t comma = text.find(',');
  int64_t x, y;
  if (comma == std::string_view::npos || !to_int(text.substr(0, comma), x) || !to_int(text.substr(comma + 1), y))
    return "a control point is written @X,Y, not @" + std::string(text);
  if (x < -1 || x > 65535 || y < -1 || y > 65535)
    return "control point @" + std::string(text) + " is outside 0..65535 (-1 stands for 65535)";
  // The cast turns -1 into 65535, the value that as point 0's x means "no centre".
  p = {uint16_t(x), uint16_t(y)};
  return "";
}

// "@X,Y" groups one after the other.
std::string points_of(std::string_view text, std::vector<Point>& points) {
  while (!text.empty()) {
    if (text[0] != '@') return "unexpected text after the image: " + std::string(text);
    // The search starts at 1 to skip the group's own '@'. For "@1,2@3,4" it finds 4, so point_of
    // gets "1,2" and the loop goes on with "@3,4".
    size_t next = text.find('@', 1);
    Point p;
    if (std::string why = point_of(text.substr(1, next == std::string_view::npos ? text.npos : next - 1), p);
        !why.empty())
      return why;
    points.push_back(p);
    text = next == std::string_view::npos ? std::string_view() : text.substr(next);
  }
  return "";
}

// Whether `group` (after an '@') looks like X,Y.
bool point_like(std::string_view group) {
  size_t comma = group.find(',');
  int64_t v;
  // Checks the form only, not the range, so "a.png@70000,1" is still split off as a point and then
  // refused by point_of with the range in its message.
  return comma != std::string_view::npos && to_int(group.substr(0, comma), v) && to_int(group.substr(comma + 1), v);
}

// An unquoted IMAGE@X,Y... token: the image is what precedes the trailing
// run of point groups.
std::string split_image(std::string_view token, GraphicLine& item) {
  size_t end = token.size();
  while (true) {
    size_t at = token.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string_view::npos || !point_like(token.substr(at + 1, end - at - 1))) break;
    end = at;
    if (end == 0) break;
  }
  item.image = std::string(token.substr(0, end));
  // "a.png@1" or "a.png@1,2,3" is a point written wrong, not a file name.
  size_t at = item.image.rfind('@');
  if (at != std::string::npos && at + 1 < item.image.size() &&
      item.image.find_first_not_of("0123456789,-", at + 1) == std::string::npos)
    return "a control point is written @X,Y, not " + item.image.substr(at);
  return points_of(token.substr(end), item.points);
}

// Absolute paths pass unchanged, and an empty path stays empty rather than turning into the
// directory.
std::string joined(const std::string& base, const std::string& path) {
  if (base.empty() || path.empty() || path[0] == '/') return path;
  return base.back() == '/' ? base + path : base + "/" + path;
}

}  // namespace

std::string quoted(std::string_view bytes) {
  std::string q = "\"";
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    // The unsigned copy is needed for the range tests: as a signed char, byte 0xE9 would be
    // negative. It is written as \xe9, which unquote turns back into the same byte.
    if (c == '"' || c == '\\') {
      q += '\\';
      q += ch;
    } else if (c < 0x20 || c >= 0x7f) {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\x%02x", c);
      q += esc;
    } else {
      q += ch;
    }
  }
  return q + "\"";
}

// Reads from left to right, cutting each part off `s`: code, image, points, name. `item` is reset
// first, so nothing of an earlier graphic remains, but after an error it may be partly filled.
std::string parse_graphic(std::string_view text, bool code_needed, GraphicLine& item) {
  item = {};
  std::string_view s = trim(text);
  size_t eq = s.find('=');
  int64_t code;
  // An '=' counts as the code's only if a number stands before it. With "a=b.png" and no code
  // needed, the whole text is taken as the image.
  if (eq != std::string_view::npos && to_int(s.substr(0, eq), code)) {
    if (code < INT32_MIN || code > INT32_MAX) return "code " + std::string(s.substr(0, eq)) + " is out of range";
    item.has_code = true;
    item.code = int32_t(code);
    s.remove_prefix(eq + 1);
  } else if (code_needed) {
    return "a graphic is written CODE=IMAGE[@X,Y]..., not " + std::string(s);
  }
  if (!s.empty() && s[0] == '"') {
    if (std::string why = unquote(s, item.image); !why.empty()) return "image name: " + why;
    // Points must follow the closing quote directly. Quoting also settles doubtful names: in
    // "\"a@1,2\"" the '@' belongs to the file.
    size_t stop = 0;
    while (stop < s.size() && !blank(s[stop])) stop++;
    if (std::string why = points_of(s.substr(0, stop), item.points); !why.empty()) return why;
    s.remove_prefix(stop);
  } else {
    size_t stop = 0;
    while (stop < s.size() && !blank(s[stop])) stop++;
    if (std::string why = split_image(s.substr(0, stop), item); !why.empty()) return why;
    s.remove_prefix(stop);
  }
  if (item.image.empty()) return "no image named in " + std::string(trim(text));
  s = trim(s);
  if (s.empty()) return "";
  item.has_name = true;
  // Unquoted text is taken as it is, backslashes included; escapes work only inside quotes.
  if (s[0] != '"') {
    item.name = std::string(s);
    return "";
  }
  if (std::string why = unquote(s, item.name); !why.empty()) return "name: " + why;
  if (!trim(s).empty()) return "unexpected text after the name: " + std::string(trim(s));
  return "";
}

std::string format_graphic(const GraphicLine& item) {
  std::string s;
  if (item.has_code) s = std::to_string(item.code) + "=";
  // A blank would end the image early, an '@' could read as a point and an '=' as the end of a
  // code, so names with any of these are quoted.
  bool plain = !item.image.empty() && item.image.find_first_of(" \t\r\n\"@") == std::string::npos &&
               item.image.find('=') == std::string::npos;
  s += plain ? item.image : quoted(item.image);
  for (const Point& p : item.points) {
    s += '@';
    s += std::to_string(p.x);
    s += ',';
    s += std::to_string(p.y);
  }
  if (item.has_name) {
    s += ' ';
    s += quoted(item.name);
  }
  return s;
}

// Handles one line at a time and stops at the first error, leaving the graphics before it in
// `list`. If several palette lines occur, the last one counts.
std::string parse_list(std::string_view text, const std::string& base, ListFile& list) {
  list = {};
  int number = 0;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = trim(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    // Counted before blank and comment lines are skipped, so that the reported number matches the
    // line in the file.
    number++;
    if (line.empty() || line[0] == '#') continue;
    std::string where = "line " + std::to_string(number) + ": ";
    // The keyword must stand alone or be followed by a blank; "palette.png" is read as an image.
    if (line.starts_with("palette") && (line.size() == 7 || blank(line[7]))) {
      std::string_view rest = trim(line.substr(7));
      std::string path(rest);
      if (!rest.empty() && rest[0] == '"') {
        if (std::string why = unquote(rest, path); !why.empty()) return where + why;
      }
      if (path.empty()) return where + "palette names no file";
      list.palette = joined(base, path);
      continue;
    }
    GraphicLine item;
    // A code is optional here, so whoever uses the list has to look at `has_code`.
    if (std::string why = parse_graphic(line, false, item); !why.empty()) return where + why;
    item.image = joined(base, item.image);
    list.graphics.push_back(std::move(item));
  }
  return "";
}

}  // namespace zgfx
