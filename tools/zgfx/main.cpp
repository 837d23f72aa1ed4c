// zgfx COMMAND ... - makes the run-time's graphic files from PNG images,
// lists them and takes them apart again.
//
// Depends on: tools/zgfx (the commands).
//
// Exit status 0 on success, 1 when the work fails (a message "zgfx: ..." on
// standard error), 2 on wrong usage (the message, or the usage text, on
// standard error).
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tools/zgfx/zgfx.h"

namespace {

constexpr char usage_text[] =
    "usage: zgfx fpg OUT.fpg [--palette FILE] [--list LIST] [CODE=IMAGE.png[@X,Y]...]...\n"
    "       zgfx map OUT.map IMAGE.png[@X,Y]... [--palette FILE] [--code N] [--name TEXT]\n"
    "       zgfx map OUT.map --list LIST [--palette FILE]\n"
    "       zgfx pal OUT.pal SOURCE\n"
    "       zgfx fnt OUT.fnt GRID.png [--palette FILE] [--spacing N]\n"
    "       zgfx list FILE\n"
    "       zgfx extract FILE DIR\n"
    "  fpg      a collection of graphics, codes 1..999; @X,Y adds a control point (the first is the centre)\n"
    "  map      a single graphic\n"
    "  pal      the palette of a PNG or of a PAL, FPG, MAP or FNT file\n"
    "  fnt      a font from a grid of 16 x 16 cells, one character a cell (cell c: column c % 16, row c / 16)\n"
    "  list     what a FPG, MAP, FNT, PAL or PNG file holds\n"
    "  extract  a PNG per graphic, palette.pal and list.txt, from which fpg or map makes the file again\n"
    "  --palette FILE  the palette to use (PAL, FPG, MAP, FNT or PNG); without it the palette is made\n"
    "                  from the images: their colours if 255 or fewer, else 255 by median cut\n"
    "  --list LIST     graphics from a list file, one CODE=IMAGE[@X,Y]... [\"NAME\"] a line\n"
    "See tools/zgfx/README.md for the details.\n";

int usage(FILE* to, int status) {
  std::fputs(usage_text, to);
  return status;
}

// Turns a command's outcome into the exit status: an error goes to standard error with 1, a report
// to standard output with 0. Wrong usage does not come through here but through bad or usage, with
// 2.
int finish(const zgfx::Outcome& o) {
  if (!o.ok()) {
    std::fprintf(stderr, "zgfx: %s\n", o.error.c_str());
    return 1;
  }
  std::fputs(o.report.c_str(), stdout);
  return 0;
}

// Wrong usage: what is wrong, status 2.
int bad(const std::string& why) {
  std::fprintf(stderr, "zgfx: %s\n", why.c_str());
  return 2;
}

// The command line sorted but not interpreted: numbers stay text until run_map or run_fnt converts
// them. An empty string means the option was not given, except for the name, which has its own
// flag.
struct Args {
  std::vector<std::string> plain;
  std::string palette, list, name, code, spacing;
  bool has_name = false;
  std::string error;
};

// Options may come anywhere after the command; each takes one value.
Args parse(int argc, char** argv, const std::vector<std::string_view>& allowed) {
  // Starts at 2, behind the program and the command. It stops at the first mistake and returns it
  // in `error`, which main checks before it uses the rest.
  Args a;
  for (int i = 2; i < argc; i++) {
    std::string_view arg = argv[i];
    if (!arg.starts_with("--")) {
      a.plain.emplace_back(arg);
      continue;
    }
    bool known = false;
    // The list differs by command, so --code is accepted for map but refused for fpg.
    for (std::string_view o : allowed) known |= o == arg;
    if (!known) {
      a.error = "unknown option " + std::string(arg) + " for zgfx " + argv[1];
      return a;
    }
    if (i + 1 >= argc) {
      a.error = std::string(arg) + " needs a value";
      return a;
    }
    // Takes the next argument whatever it looks like and moves `i` past it, so a value is never
    // counted as a plain argument. An option given twice keeps its last value.
    std::string value = argv[++i];
    if (arg == "--palette") a.palette = value;
    if (arg == "--list") a.list = value;
    if (arg == "--code") a.code = value;
    if (arg == "--spacing") a.spacing = value;
    if (arg == "--name") {
      a.name = value;
      // Lets --name "" set an empty name, which differs from giving no name at all.
      a.has_name = true;
    }
  }
  return a;
}

// The whole string must be a decimal number within 32 bits: "12x", "" and 3000000000 all fail.
bool number(const std::string& s, int32_t& v) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

int run_fpg(const Args& a) {
  if (a.plain.empty()) return usage(stderr, 2);
  zgfx::FpgJob job{a.plain[0], a.palette, a.list, {}};
  for (size_t i = 1; i < a.plain.size(); i++) {
    zgfx::GraphicLine item;
    // Each graphic is one argument with an obligatory code, so a name after a blank has to be
    // inside the same argument, as in '1=a.png NAME'. A bad one ends the run before make_fpg is
    // called.
    if (std::string why = zgfx::parse_graphic(a.plain[i], true, item); !why.empty()) return bad(why);
    job.graphics.push_back(item);
  }
  return finish(zgfx::make_fpg(job));
}

int run_map(const Args& a) {
  // Either an output and an image, or an output alone with --list. An empty --list value counts as
  // missing.
  if (a.plain.empty() || a.plain.size() > 2 || (a.plain.size() == 1 && a.list.empty())) return usage(stderr, 2);
  zgfx::MapJob job;
  job.out = a.plain[0];
  job.palette = a.palette;
  job.list = a.list;
  if (a.plain.size() == 2) {
    job.has_graphic = true;
    if (std::string why = zgfx::parse_graphic(a.plain[1], false, job.graphic); !why.empty()) return bad(why);
  }
  if (!a.code.empty() || a.has_name) {
    // The two options change the one graphic from the command line; with a list alone there is no
    // such graphic to change.
    if (!job.has_graphic) return bad("--code and --name go with an image, not with --list");
    if (!a.code.empty() && !number(a.code, job.graphic.code)) return bad("--code takes a number, not " + a.code);
    // `|=` keeps a code written before the image when --code is absent. With both, number has
    // already overwritten it: "7=a.png" and --code 9 give 9.
    job.graphic.has_code |= !a.code.empty();
    if (a.has_name) {
      job.graphic.has_name = true;
      job.graphic.name = a.name;
    }
  }
  return finish(zgfx::make_map(job));
}

int run_fnt(const Args& a) {
  if (a.plain.size() != 2) return usage(stderr, 2);
  // Spacing starts at 0 and stays so without --spacing.
  zgfx::FntJob job{a.plain[0], a.plain[1], a.palette, 0};
  if (!a.spacing.empty() && !number(a.spacing, job.spacing)) return bad("--spacing takes a number, not " + a.spacing);
  return finish(zgfx::make_fnt(job));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage(stderr, 2);
  std::string_view command = argv[1];
  // Looks through all arguments before any is interpreted, so help works after a command, and even
  // after a wrong one, with status 0.
  for (int i = 1; i < argc; i++)
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) return usage(stdout, 0);
  if (command == "--version") {
    std::printf("zgfx (zot32run) %s\n", ZOT_VERSION);
    return 0;
  }
  if (command == "help") return usage(stdout, 0);
  Args a;
  // Every command goes through parse, even those without options, so that an unknown "--" argument
  // is refused instead of being taken for a file name.
  if (command == "fpg") a = parse(argc, argv, {"--palette", "--list"});
  else if (command == "map") a = parse(argc, argv, {"--palette", "--list", "--code", "--name"});
  else if (command == "fnt") a = parse(argc, argv, {"--palette", "--spacing"});
  else if (command == "pal" || command == "list" || command == "extract") a = parse(argc, argv, {});
  else return bad("unknown command '" + std::string(command) + "' (zgfx --help lists them)");
  // Must come before the commands run, because on an error the arguments behind it were not read.
  if (!a.error.empty()) return bad(a.error);

  if (command == "fpg") return run_fpg(a);
  if (command == "map") return run_map(a);
  if (command == "fnt") return run_fnt(a);
  if (command == "pal") return a.plain.size() == 2 ? finish(zgfx::make_pal(a.plain[0], a.plain[1])) : usage(stderr, 2);
  if (command == "list") return a.plain.size() == 1 ? finish(zgfx::list_file(a.plain[0])) : usage(stderr, 2);
  // Only extract gets here: the other commands returned above, and unknown ones were refused
  // before.
  return a.plain.size() == 2 ? finish(zgfx::extract(a.plain[0], a.plain[1])) : usage(stderr, 2);
}
