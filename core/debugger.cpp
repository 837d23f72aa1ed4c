// debugger.cpp - the debugger console of --debug.
#include "core/debugger.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/builtin_names.h"
#include "core/errors.h"
#include "core/interpreter.h"
#include "core/memory_image.h"
#include "core/opcodes.h"
#include "core/scheduler.h"
#include "core/symbols.h"
#include "graphics/graphics.h"
#include "graphics/texts.h"
#include "input/keyboard.h"
#include "render/mode7.h"
#include "render/scroll.h"

// Stops the game at chosen moments and answers line commands typed on standard input.
// debugger_start loads the names, sizes the breakpoint table and installs the hooks, so it has to
// run before anything else here. Reasons to stop are raised as flags and tested in two places,
// on_instruction inside a turn and debugger_frame_end between frames, which then call stop. stop
// feeds lines to run_command until one resumes the run. The resuming commands run nothing
// themselves: at most they arm a flag or counter and return, and the next test acts on it.
bool setting_debug = false;
bool debug_active = false;
volatile std::sig_atomic_t debug_pause_requested = 0;

namespace {

// ---- names -------------------------------------------------------------------------

std::map<int32_t, std::string> process_names;  // type (code address) -> process name
std::map<int32_t, std::string> label_names;    // code address -> label
std::map<std::string, Symbol> symbol_by_name;

std::string type_label(int32_t type) {
  auto it = process_names.find(type);
  return it != process_names.end() ? it->second : "type " + std::to_string(type);
}

std::string code_label(int32_t at) {
  // A label wins over a process name when both stand at the same address.
  if (auto it = label_names.find(at); it != label_names.end()) return it->second;
  if (auto it = process_names.find(at); it != process_names.end()) return it->second;
  return "";
}

// "cell 123 (loop)"
std::string code_place(int32_t at) {
  std::string name = code_label(at);
  return "cell " + std::to_string(at) + (name.empty() ? "" : " (" + name + ")");
}

// A block in use holds its own address in its first cell. The range tests come first, so a number
// typed by the user is never used as an index before it is known to fit.
bool live_block(int p) { return p >= id_init && p <= id_end && p + iloc_len <= MEM_CELLS && mem[p] == p; }

std::string process_label(int p) {
  if (!live_block(p)) return "process " + std::to_string(p);
  return "process " + std::to_string(p) + " (" + type_label(mem[p + loc::process_type]) + ")";
}

std::string instruction_text(int at) {
  if (!mem_valid(at)) return "outside memory";
  // The opcode is the low byte of the cell; the higher bits are left out of the decoding.
  int op = mem[at] & 0xFF;
  if (op >= OP_COUNT) return "NOP";
  std::string s(opcode_info[size_t(op)].name);
  if (opcode_info[size_t(op)].operands && mem_valid(int64_t(at) + 1)) {
    int32_t a = mem[at + 1];
    if (op == OP_BUILTIN && a >= 0 && a < BUILTIN_COUNT) {
      s += " " + std::string(fname_table[size_t(a)]);
    } else {
      s += " " + std::to_string(a);
      std::string name = code_label(a);
      // The name is added just for opcodes listed here, whose operand is looked up as a code
      // address. Elsewhere a plain number that happens to equal a label's address would get a
      // misleading name.
      if (!name.empty() && (op == OP_JUMP || op == OP_JFALSE || op == OP_SPAWN || op == OP_CLONE ||
                            op == OP_CASE || op == OP_CASERANGE || op == OP_SETTYPE || op == OP_PRIVATE))
        s += " (" + name + ")";
    }
  }
  return s;
}

// ---- output and input --------------------------------------------------------------

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vfprintf(stderr, format, ap);
  va_end(ap);
  std::fflush(stderr);
}

// Bytes read but not yet taken as commands. Both stop and typed_pause work on it, so lines typed
// while the game runs are still there at the next stop.
std::string inbuf;
bool input_ended = false;

// Takes the first complete line out of inbuf, without its line end (LF or CR LF). When no newline
// has arrived yet it returns false and leaves the partial line in place.
bool take_line(std::string& line) {
  size_t nl = inbuf.find('\n');
  if (nl == std::string::npos) return false;
  line = inbuf.substr(0, nl);
  inbuf.erase(0, nl + 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// Reads what standard input has; without `block`, only when something is
// there already.
bool read_more(bool block) {
  if (input_ended) return false;
  if (!block) {
    // A timeout of 0 makes poll return at once, so the running game is not held up waiting for
    // input.
    pollfd p{0, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
  }
  char b[512];
  ssize_t n;
  do n = read(0, b, sizeof b);
  while (n < 0 && errno == EINTR);
  // End of input and a read error are treated alike, and for good. A last line without a newline
  // gets one, so take_line can still deliver it: "ps" followed by the end of input becomes "ps\n".
  // The result tells whether anything is left to take.
  if (n <= 0) {
    input_ended = true;
    if (!inbuf.empty()) inbuf += '\n';
    return !inbuf.empty();
  }
  inbuf.append(b, size_t(n));
  return true;
}

// ---- state -------------------------------------------------------------------------

std::vector<uint8_t> breakpoints;  // one per cell
bool break_error = true;

// old is the value last reported or set by command, and a store counts as a change only against
// it.
struct Watch {
  int addr;
  std::string name;
  int32_t old;
};
std::vector<Watch> watches;
// Raised while the store is being made and acted on at the next instruction or frame end, so the
// stop comes after the writing instruction, not in the middle of it.
bool watch_hit = false;
std::string watch_report;
bool quiet_store = false;  // `set` itself is no change to report

bool step_pending = false;
// The process whose turn `next` is running to its end; 0 when there is none.
int next_pid = 0;
uint64_t frames_left = 0;
int cur_at = -1, cur_pid = 0;  // the instruction about to run, in a turn
// Tells whether cur_at and cur_pid describe the present stop. Between frames they still hold the
// last instruction seen, so the commands test this flag before using them.
bool stopped_in_turn = false;
bool in_error = false;
bool keys_held = false;

// Only sets a flag: printing or reading commands is not allowed inside a signal handler.
extern "C" void on_sigint(int) { debug_pause_requested = 1; }

// ---- resolving names ----------------------------------------------------------------

bool parse_int(const std::string& s, int64_t& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  // Base 0 takes C notation: 0x10 is 16 and 010 is 8. The whole text has to be a number, so "12a"
  // fails, and so does a value too large for long long.
  long long n = std::strtoll(s.c_str(), &end, 0);
  if (errno || *end) return false;
  v = n;
  return true;
}

// The offset of a local cell named `field` in block p (fixed cells,
// public locals, the privates of p's process type); -1 when none.
int local_offset(int p, const std::string& field) {
  // The fixed cell names are tried first, then public locals, then privates, then a plain offset,
  // so an earlier kind hides a later one of the same name.
  for (const CellName& c : block_cell_names)
    if (c.name == field) return c.offset;
  if (auto it = symbol_by_name.find(field); it != symbol_by_name.end() && it->second.kind == "local")
    return it->second.value;
  if (live_block(p)) {
    // Privates are looked up as TYPE.NAME, so two process types can each have a private of the
    // same name.
    std::string priv = type_label(mem[p + loc::process_type]) + "." + field;
    if (auto it = symbol_by_name.find(priv); it != symbol_by_name.end() && it->second.kind == "private")
      return it->second.value;
  }
  int64_t v;
  // A number is taken as an offset into the fixed part of the block: 4711.3 gives offset 3, which
  // resolve turns into cell 4714.
  if (parse_int(field, v) && v >= 0 && v < iloc_len) return int(v);
  return -1;
}

// NAME, CELL or PROCESS.NAME -> a cell of `mem`; "" or why not.
std::string resolve(const std::string& text, int& addr) {
  // Numbers are tried first, then PROCESS.NAME with a numeric process, then globals, and last the
  // locals of the stopped process. addr is written only on success.
  int64_t v;
  if (parse_int(text, v)) {
    if (!mem_valid(v)) return "cell " + text + " is outside memory";
    addr = int(v);
    return "";
  }
  size_t dot = text.find('.');
  if (dot != std::string::npos) {
    std::string who = text.substr(0, dot), field = text.substr(dot + 1);
    int64_t p;
    if (parse_int(who, p)) {
      if (!live_block(int(p))) return who + " is not a process";
      int off = local_offset(int(p), field);
      if (off < 0) return "process " + who + " has no local " + field;
      addr = int(p) + off;
      return "";
    }
  }
  // The whole text is looked up, dot included, so a global whose name contains a dot is found here
  // when the part before the dot is not a number.
  if (auto it = symbol_by_name.find(text); it != symbol_by_name.end() && it->second.kind == "global") {
    if (!mem_valid(it->second.value)) return text + " is outside memory";
    addr = it->second.value;
    return "";
  }
  // A bare local name has a meaning only while a process is stopped in its turn. TYPE.NAME is
  // accepted too, if TYPE is that process's own type.
  int p = stopped_in_turn ? cur_pid : 0;
  if (p) {
    std::string field = text;
    if (dot != std::string::npos && text.substr(0, dot) == type_label(mem[p + loc::process_type]))
      field = text.substr(dot + 1);
    int off = local_offset(p, field);
    if (off >= 0) {
      addr = p + off;
      return "";
    }
  }
  return "no variable or cell " + text + (p ? "" : " (a local needs PROCESS.NAME when no process runs)");
}

// LABEL, PROCESS or ADDR -> a code address; "" or why not.
std::string resolve_code(const std::string& text, int& addr) {
  int64_t v;
  if (parse_int(text, v)) {
    if (!mem_valid(v)) return "cell " + text + " is outside memory";
    addr = int(v);
    return "";
  }
  auto it = symbol_by_name.find(text);
  // Variables are refused here: their value is a data cell or an offset, and a breakpoint there
  // would make no sense.
  if (it != symbol_by_name.end() && (it->second.kind == "label" || it->second.kind == "process") &&
      mem_valid(it->second.value)) {
    addr = it->second.value;
    return "";
  }
  return "no label " + text;
}

// ---- the commands ------------------------------------------------------------------

void where() {
  if (stopped_in_turn)
    say("  at %s in %s: %s\n", code_place(cur_at).c_str(), process_label(cur_pid).c_str(),
        instruction_text(cur_at).c_str());
  else
    say("  between frames, after frame %llu\n", static_cast<unsigned long long>(frames_done));
}

const char* status_name(int32_t s) {
  switch (s) {
    case ST_KILLED: return "killed";
    case ST_ALIVE: return "alive";
    case ST_ASLEEP: return "asleep";
    case ST_FROZEN: return "frozen";
    default: return "?";
  }
}

void cmd_ps() {
  say("%8s %-16s %-7s %5s %6s %6s %6s %4s %5s %5s %7s %8s\n", "id", "type", "status", "prio", "x", "y", "z",
      "file", "graph", "size", "angle", "father");
  int n = 0;
  // Blocks lie iloc_len cells apart. One that is marked free, or whose first cell is not its own
  // address, is passed over.
  for (int p = id_start; p <= id_end && p + iloc_len <= MEM_CELLS; p += iloc_len) {
    const int32_t* b = mem + p;
    if (b[loc::status] == ST_FREE || b[0] != p) continue;
    say("%8d %-16s %-7s %5d %6d %6d %6d %4d %5d %5d %7d %8d\n", p, type_label(b[loc::process_type]).c_str(),
        status_name(b[loc::status]), b[loc::priority], b[loc::x], b[loc::y], b[loc::z], b[loc::file],
        b[loc::graphic], b[loc::size], b[loc::angle], b[loc::parent]);
    n++;
  }
  say("%d process(es)\n", n);
}

void cmd_print(const std::string& arg) {
  size_t range = arg.find("..");
  if (range != std::string::npos) {
    int a = 0, b = 0;
    std::string e1 = resolve(arg.substr(0, range), a), e2 = resolve(arg.substr(range + 2), b);
    if (!e1.empty() || !e2.empty()) return say("%s\n", (e1.empty() ? e2 : e1).c_str());
    // Both ends are valid cells by now, so the subtraction cannot overflow. 100..4196 differs by
    // 4096 and is the longest range allowed, 4097 cells.
    if (b < a || b - a > 4096) return say("print: a range of 1 to 4097 cells, first..last\n");
    for (int c = a; c <= b; c++) say("%d = %d\n", c, mem[c]);
    return;
  }
  int a = 0;
  std::string err = resolve(arg, a);
  if (!err.empty()) return say("%s\n", err.c_str());
  say("%s = %d (cell %d)\n", arg.c_str(), mem[a], a);
}

void cmd_set(const std::string& name, const std::string& value) {
  int a = 0;
  int64_t v;
  std::string err = resolve(name, a);
  if (!err.empty()) return say("%s\n", err.c_str());
  // Signed and unsigned 32-bit notations are both accepted, from -2147483648 to 4294967295;
  // 0xFFFFFFFF is stored as -1.
  if (!parse_int(value, v) || v < INT32_MIN || v > UINT32_MAX) return say("set: '%s' is not a 32-bit number\n", value.c_str());
  quiet_store = true;
  poke(a, int32_t(uint32_t(uint64_t(v))));
  quiet_store = false;
  // Watches on this cell take over the new value. Otherwise, after 5 is set to 7, the game storing
  // 7 again would be reported as a change from 5.
  for (Watch& w : watches)
    if (w.addr == a) w.old = mem[a];
  say("%s = %d (cell %d)\n", name.c_str(), mem[a], a);
}

// Runs after a store, so mem already holds the new value; storing an equal value is not reported.
// If several changes come before the next stop, the last report replaces the earlier ones.
void cell_written(int addr) {
  if (quiet_store) return;
  for (Watch& w : watches) {
    if (w.addr != addr || mem[addr] == w.old) continue;
    std::string by = in_turn && cur_at >= 0 ? "by " + process_label(cur_pid) + " at " + code_place(cur_at) + ": " +
                                                  instruction_text(cur_at)
                                            : "by the run-time, outside the turns";
    watch_report = "watch " + w.name + " (cell " + std::to_string(addr) + ") changed from " + std::to_string(w.old) +
                   " to " + std::to_string(mem[addr]) + ", written " + by;
    w.old = mem[addr];
    watch_hit = true;
  }
}

void cmd_watch(const std::string& name) {
  int a = 0;
  std::string err = resolve(name, a);
  if (!err.empty()) return say("%s\n", err.c_str());
  watches.push_back({a, name, mem[a]});
  // Or-ing the bit in keeps other watch bits the cell may have.
  mem_watch[a] |= WATCH_DEBUG;
  say("watching %s (cell %d), now %d\n", name.c_str(), a, mem[a]);
}

void cmd_break(const std::string& arg, bool on) {
  // Tested before names are resolved, so a label called "error" can be given by address only.
  // `delete error` arrives with `on` false and turns the stop off.
  if (arg == "error" || arg == "error on" || arg == "error off") {
    break_error = on && arg != "error off";
    return say("break error is %s\n", break_error ? "on" : "off");
  }
  int a = 0;
  std::string err = resolve_code(arg, a);
  if (!err.empty()) return say("%s\n", err.c_str());
  breakpoints[size_t(a)] = on;
  say("%s at %s\n", on ? "breakpoint" : "no breakpoint", code_place(a).c_str());
}

void cmd_disas(const std::string& arg) {
  int at = stopped_in_turn ? cur_at : mem[hdr::entry_ip];
  if (!arg.empty()) {
    std::string err = resolve_code(arg, at);
    if (!err.empty()) return say("%s\n", err.c_str());
  }
  for (int k = 0; k < 16 && mem_valid(at); k++) {
    std::string name = code_label(at);
    if (!name.empty()) say("%s:\n", name.c_str());
    say("%s %7d  %s\n", stopped_in_turn && at == cur_at ? "=>" : "  ", at, instruction_text(at).c_str());
    int op = mem[at] & 0xFF;
    // A value that is no opcode counts as one cell, so the listing always moves forward.
    int next = at + (op < OP_COUNT ? 1 + opcode_info[size_t(op)].operands : 1);
    // PRIVATE's initial values are data: listed as such.
    if (op == OP_PRIVATE && mem_valid(next - 1) && mem[next - 1] > next && mem[next - 1] - next < 64) {
      // The operand is the address just past the data. With PRIVATE at 100 and operand 105, cells
      // 102 to 104 are listed as words and decoding goes on at 105. The test above lets through
      // fewer than 64 cells, so a stray operand cannot cause a huge or backward skip.
      for (int c = next; c < mem[at + 1] && mem_valid(c); c++) say("   %7d  .word %d\n", c, mem[c]);
      next = mem[at + 1];
    }
    at = next;
  }
}

void cmd_bt() {
  if (!stopped_in_turn) return say("no process is running: ps lists them\n");
  int p = cur_pid;
  say("#0 %s at %s\n", process_label(p).c_str(), code_place(cur_at).c_str());
  // The limit ends the walk even if parent links form a circle, which can happen as the game or
  // `set` may change them.
  for (int k = 1; k < 256; k++) {
    p = mem[p + loc::parent];
    if (!live_block(p) || p == id_init) break;
    say("#%d %s, created it; resumes at %s\n", k, process_label(p).c_str(), code_place(mem[p + loc::resume_ip]).c_str());
  }
}

void cmd_files() {
  int n = 0;
  for (int f = 0; f < MAX_FPGS; f++) {
    // File 0 is looked at even without an fpg, since its graphics table has its own size; it is
    // listed only when it holds a graphic.
    if (!g[f].fpg && f != 0) continue;
    int count = 0, codes = f == 0 ? FILE0_CODES : FPG_CODES;
    if (g[f].grf)
      for (int c = 1; c < codes; c++)
        if (g[f].grf[c]) count++;
    if (f == 0 && count == 0) continue;
    say("file %d: %d graphic(s)\n", f, count);
    n++;
  }
  if (!n) say("no graphics loaded\n");
}

void cmd_texts() {
  int n = 0;
  for (int t = 1; t < MAX_TEXTS; t++) {
    const Texto& x = texto[t];
    if (!x.font) continue;
    n++;
    // For a number, value is the cell to read, so the line shows its present content. For other
    // texts it is the cell where the characters start; the bound leaves at least 64 bytes of
    // memory, enough for the 60 characters printed at most.
    if (x.type == TEXT_INT)
      say("text %d: x %d y %d centring %d, the number in cell %d = %d\n", t, x.x, x.y, x.centring, x.value,
          mem_valid(x.value) ? mem[x.value] : 0);
    else
      say("text %d: x %d y %d centring %d, \"%.60s\"\n", t, x.x, x.y, x.centring,
          x.value >= 0 && x.value < MEM_CELLS - 16 ? reinterpret_cast<const char*>(mem + x.value) : "");
  }
  if (!n) say("no texts on screen\n");
}

void cmd_planes() {
  int n = 0;
  for (int k = 0; k < SCROLL_PLANES; k++)
    if (iscroll[k].planes) {
      n++;
      say("scroll %d: window %d,%d %dx%d, %d plane(s), depth %d\n", k, iscroll[k].x, iscroll[k].y,
          iscroll[k].width, iscroll[k].height, iscroll[k].planes, scroll[k * SCROLL_RECORD]);
    }
  for (int k = 0; k < MODE7_PLANES; k++)
    if (im7[k].active) {
      n++;
      // The depth is the first cell of the plane's record of 7: plane 2's is m7[14].
      say("mode 7 %d: window %d,%d %dx%d, depth %d\n", k, im7[k].x, im7[k].y, im7[k].width, im7[k].height,
          m7[k * 7]);
    }
  if (!n) say("no scroll or mode-7 planes\n");
}

constexpr char help_text[] =
    "pause              stop the game (also CTRL+C here, CTRL+ALT+D in the window)\n"
    "continue, c        go on\n"
    "frame [N], f       run N frames (1) and stop\n"
    "step, s            run one instruction and stop\n"
    "next, n            run the stopped process to the end of its turn (its FRAME)\n"
    "ps                 every process: id, type, status, priority, x, y, z, file, graphic, size, angle, father\n"
    "print X[..Y], p    a variable or cell: NAME, CELL, PROCESS.NAME (4711.x)\n"
    "set X VALUE        change a variable or cell\n"
    "watch X            stop when X changes\n"
    "break LABEL|ADDR   stop when a process reaches it; break error [off]: stop on errors\n"
    "delete LABEL|ADDR  remove a breakpoint\n"
    "disas [ADDR]       the code from ADDR (the stopped instruction)\n"
    "bt                 the stopped process and its creators\n"
    "files, texts, planes  graphics loaded, texts shown, scroll and mode-7 planes\n";

enum class After { stay, resume };

// One command, given while the game is stopped; what the console does next.
After run_command(const std::string& line) {
  std::istringstream in(line);
  std::string cmd, a, b;
  in >> cmd;
  // a keeps the rest of the line, since "error off" is one argument. Only `set` is split further:
  // "set 4711.x 0x10" gives a = "4711.x" and b = "0x10".
  std::getline(in >> std::ws, a);
  {
    std::istringstream two(a);
    std::string first;
    two >> first;
    std::getline(two >> std::ws, b);
    if (cmd == "set") a = first;
  }
  if (cmd.empty()) return After::stay;
  if (cmd == "pause") return say("stopped already\n"), After::stay;
  if (cmd == "continue" || cmd == "c") return After::resume;
  if (cmd == "frame" || cmd == "f") {
    int64_t n = 1;
    if (!a.empty() && (!parse_int(a, n) || n < 1)) return say("frame: a number of frames, 1 or more\n"), After::stay;
    frames_left = uint64_t(n);
    return After::resume;
  }
  if (cmd == "step" || cmd == "s") {
    step_pending = true;
    return After::resume;
  }
  if (cmd == "next" || cmd == "n") {
    // Between frames there is no turn to finish, so `next` acts as `step` and stops at the first
    // instruction that runs.
    if (stopped_in_turn)
      next_pid = cur_pid;
    else
      step_pending = true;
    return After::resume;
  }
  if (cmd == "ps") cmd_ps();
  else if (cmd == "print" || cmd == "p") cmd_print(a);
  else if (cmd == "set") cmd_set(a, b);
  else if (cmd == "watch") cmd_watch(a);
  else if (cmd == "break" || cmd == "b") cmd_break(a, true);
  else if (cmd == "delete") cmd_break(a, false);
  else if (cmd == "disas") cmd_disas(a);
  else if (cmd == "bt") cmd_bt();
  else if (cmd == "files") cmd_files();
  else if (cmd == "texts") cmd_texts();
  else if (cmd == "planes") cmd_planes();
  else if (cmd == "help" || cmd == "h") say("%s", help_text);
  else say("unknown command '%s' (help lists them)\n", cmd.c_str());
  return After::stay;
}

// Stopped: commands until one resumes the run.
void stop(const std::string& why) {
  debug_pause_requested = 0;
  say("stopped: %s\n", why.c_str());
  where();
  for (;;) {
    // Once input has ended and nothing is buffered, later stops return straight away and the game
    // does not hang waiting for commands.
    if (input_ended && inbuf.empty()) return;
    say("(zdb) ");
    std::string line;
    while (!take_line(line))
      if (!read_more(true) && inbuf.empty()) {
        say("\nno more commands: the game goes on\n");
        return;
      }
    if (run_command(line) == After::resume) return;
  }
}

// While the game runs only `pause` is taken; any other command waits for
// the next stop, so a script of commands runs the same however fast it
// arrives.
void typed_pause() {
  read_more(false);
  for (;;) {
    size_t nl = inbuf.find('\n');
    if (nl == std::string::npos) break;
    std::istringstream in(inbuf.substr(0, nl));
    std::string cmd;
    in >> cmd;
    // The first other command ends the scan, so a `pause` typed behind it is not seen until a stop
    // has taken that command. Blank lines are dropped.
    if (!cmd.empty() && cmd != "pause") break;
    inbuf.erase(0, nl + 1);
    if (cmd == "pause") debug_pause_requested = 1;
  }
}

// True for the instructions that hand control back. The hook runs before the instruction, so
// `next` stops with the FRAME or RETURN still to be done. The caller checks that the address is
// valid.
bool turn_end(int at) {
  int op = mem[at] & 0xFF;
  return op == OP_FRAME || op == OP_FRAMEP || op == OP_RETURN || op == OP_RETVAL;
}

// Instructions between two looks at standard input inside a turn (a
// game that never reaches FRAME can still be paused).
constexpr uint32_t INPUT_EVERY = 1u << 16;
uint32_t until_input = INPUT_EVERY;

void on_instruction(int at, int pid) {
  cur_at = at;
  cur_pid = pid;
  // Looking at standard input costs a system call, so it is done once in 65536 instructions.
  if (--until_input == 0) {
    until_input = INPUT_EVERY;
    typed_pause();
  }
  std::string why;
  // The first reason that holds gives the message. `next` compares the process too, so the FRAME
  // of another process does not end it.
  if (debug_pause_requested) why = "paused";
  else if (watch_hit) why = watch_report;
  else if (step_pending) why = "step";
  else if (next_pid && pid == next_pid && mem_valid(at) && turn_end(at)) why = "the end of the turn";
  else if (mem_valid(at) && breakpoints[size_t(at)]) why = "breakpoint at " + code_place(at);
  if (why.empty()) return;
  // A stop for whatever reason cancels a pending step, next or frame count. This has to be done
  // before stop is called, because the commands given there arm the same variables again.
  step_pending = false;
  next_pid = 0;
  frames_left = 0;
  watch_hit = false;
  stopped_in_turn = true;
  stop(why);
  stopped_in_turn = false;
}

}  // namespace

void debugger_start(const char* game_path) {
  std::vector<Symbol> symbols;
  std::string path = game_path ? symbol_file_beside(game_path) : "";
  bool named = !path.empty() && read_symbol_file(path, symbols);
  for (const Symbol& s : symbols) {
    // A name that occurs twice keeps its last symbol, while an address with several labels keeps
    // the first one, because emplace does not replace.
    symbol_by_name[s.name] = s;
    if (s.kind == "process") process_names[s.value] = s.name;
    if (s.kind == "label") label_names.emplace(s.value, s.name);
  }
  // One entry for each cell, filled before the hook is installed: on_instruction indexes it with
  // any valid address.
  breakpoints.assign(MEM_CELLS, 0);
  interp_plain = true;
  interp_instruction_hook = on_instruction;
  on_debug_written = cell_written;
  debug_active = true;
  struct sigaction action {};
  action.sa_handler = on_sigint;
  // With SA_RESTART, CTRL+C during a blocking read at the prompt does not make the read fail.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  if (named)
    say("debugger: %zu names from %s; 'help' lists the commands\n", symbols.size(), path.c_str());
  else
    say("debugger: no symbol file %s, everything by address; 'help' lists the commands\n", path.c_str());
  stop("before the first frame");
}

void debugger_frame_end() {
  bool keys = kbdFLAGS[29] && kbdFLAGS[56] && kbdFLAGS[32];  // CTRL, ALT, D
  // Only the moment the keys go down counts; holding them over several frames asks for one pause.
  if (keys && !keys_held) debug_pause_requested = 1;
  keys_held = keys;
  typed_pause();
  std::string why;
  if (debug_pause_requested) why = "paused";
  else if (watch_hit) why = watch_report;
  else if (frames_left && --frames_left == 0) why = "after frame " + std::to_string(frames_done);
  if (why.empty()) return;
  // A pending step or next is left armed here, unlike in on_instruction, and the commands given at
  // this stop may add to it. The frame count is cleared before stop, since a new `frame` sets it
  // again.
  watch_hit = false;
  frames_left = 0;
  stop(why);
}

void debugger_error() {
  if (!break_error || in_error) return;
  // Stays set, so a further error, for instance during the shut-down, does not stop a second time.
  in_error = true;
  stopped_in_turn = in_turn && live_block(id);
  if (stopped_in_turn) {
    cur_pid = id;
    // Inside a built-in, ip has already moved past the opcode and its operand, two cells: for a
    // call at 200 it is 202, and 200 is what should be shown.
    cur_at = in_builtin ? ip - 2 : ip;
  }
  // The game's buffered output comes out first, so it stands above the debugger's text on a shared
  // terminal.
  std::fflush(stdout);
  stop("the error above; 'continue' ends the run");
}
