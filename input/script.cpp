// script.cpp - scripted input: events from a file, queued frame by frame.
//
// Depends on: SDL 1.2 (SDL_PushEvent), core/errors (exer for the way out).
#include "input/script.h"
#ifdef __EMSCRIPTEN__
#include "web/keys.h"
#endif

#include <SDL.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <type_traits>
#include <vector>

#include "core/console.h"
#include "core/errors.h"
#include "core/settings.h"
#include "graphics/video.h"
#include "input/mouse.h"

namespace {

// Events sit in script order with frames that never decrease, and mouse coordinates stay in screen
// pixels until push_next converts a copy.
struct ScriptEvent {
  int frame;
  SDL_Event event;
};

std::array<ScriptEvent, SCRIPT_EVENTS> events;
// Entries from next_event up to n_events are still to be queued, so 0 <= next_event <= n_events <=
// SCRIPT_EVENTS holds throughout.
int n_events = 0;
int next_event = 0;
// Set once a whole script has parsed, even one without events; it separates an exhausted script
// from having none, which matters to script_before_pump.
bool loaded = false;
bool waiting = false;
bool quit_sent = false;  // a wait met the end of the script

// The words are views into the text given to split, so that text must outlive the Line.
struct Line {
  std::vector<std::string_view> words;
};

Line split(std::string_view text) {
  Line l;
  // The cut comes before splitting, so a # inside a word also starts a comment: "5 quit#end" gives
  // "5" and "quit".
  if (size_t hash = text.find('#'); hash != text.npos) text = text.substr(0, hash);
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) i++;
    size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r') i++;
    // After trailing blanks i equals start; the test keeps an empty word from being added.
    if (i > start) l.words.push_back(text.substr(start, i - start));
  }
  return l;
}

// Decimal, or hexadecimal with 0x (handy for modifier masks).
bool number(std::string_view w, long lo, long hi, long& out) {
  int base = 10;
  if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
    w.remove_prefix(2);
    base = 16;
  }
  // Taken after the 0x prefix is dropped; from_chars does not accept that prefix itself.
  const char* end = w.data() + w.size();
  auto [p, ec] = std::from_chars(w.data(), end, out, base);
  // Requiring p == end rejects trailing characters, as in "12a". A value that parses but lies out
  // of range has already been written to out, so callers must heed the result.
  return ec == std::errc() && p == end && !w.empty() && out >= lo && out <= hi;
}

// Each field: its name (for the message) and its range.
struct Field {
  const char* name;
  long lo, hi;
};
// The upper bounds match the widths make_event casts to, so an accepted character, coordinate or
// button number is not cut short.
constexpr Field F_SYM{"key symbol", 0, SDLK_LAST - 1}, F_MOD{"modifier mask", 0, 0xFFFF},
    F_UNICODE{"character", 0, 0xFFFF}, F_SCAN{"scan code", 0, 255}, F_X{"x", 0, 0xFFFF}, F_Y{"y", 0, 0xFFFF},
    F_BUTTON{"button", 1, 255};

// Reads words[first..] into `out` per the fields; `optional` of them may be
// missing at the end (they stay 0). "" or the complaint.
std::string fields(const Line& l, size_t first, std::initializer_list<Field> want, size_t optional,
                   long* out) {
  // Unsigned subtraction: the caller must make sure that the line has at least `first` words.
  size_t given = l.words.size() - first;
  if (given > want.size()) return "too many values";
  // For "keydown" four fields are wanted and three are optional: one value passes as 1 + 3 = 4,
  // none gives "missing key symbol". For "motion 5" the first absent field is named, "missing y".
  if (given + optional < want.size()) return std::string("missing ") + want.begin()[given].name;
  for (size_t i = 0; i < given; i++) {
    const Field& f = want.begin()[i];
    out[i] = 0;
    if (!number(l.words[first + i], f.lo, f.hi, out[i]))
      return std::string("bad ") + f.name + " '" + std::string(l.words[first + i]) + "'";
  }
  return "";
}

// Needs at least two words. The event is filled in even when fields complains, so ev is meaningful
// only when the result is empty.
std::string make_event(const Line& l, SDL_Event& ev) {
  std::string_view kind = l.words[1];
  long v[4] = {};
  std::string err;
  ev = SDL_Event{};
  if (kind == "keydown" || kind == "keyup") {
    bool down = kind == "keydown";
    err = down ? fields(l, 2, {F_SYM, F_MOD, F_UNICODE, F_SCAN}, 3, v) : fields(l, 2, {F_SYM, F_MOD}, 1, v);
    ev.key.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
#ifdef __EMSCRIPTEN__
    ev.key.keysym.sym = SDLKey(web_key_from_sdl12(v[0]));  // scripts keep SDL 1.2's numbers
#else
    ev.key.keysym.sym = SDLKey(v[0]);
#endif
    ev.key.keysym.mod = SDLMod(v[1]);
    ev.key.keysym.unicode = Uint16(v[2]);
    ev.key.keysym.scancode = decltype(ev.key.keysym.scancode)(v[3]);
  } else if (kind == "motion") {
    err = fields(l, 2, {F_X, F_Y}, 0, v);
    ev.motion.type = SDL_MOUSEMOTION;
    ev.motion.x = Uint16(v[0]);
    ev.motion.y = Uint16(v[1]);
  } else if (kind == "button") {
    // The size test guards the read of words[2] and also keeps the subtraction in fields, which
    // starts at word 3, from wrapping.
    if (l.words.size() < 3 || (l.words[2] != "down" && l.words[2] != "up")) return "button needs down or up";
    bool down = l.words[2] == "down";
    err = fields(l, 3, {F_BUTTON, F_X, F_Y}, 0, v);
    ev.button.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    ev.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    ev.button.button = Uint8(v[0]);
    ev.button.x = Uint16(v[1]);
    ev.button.y = Uint16(v[2]);
  } else if (kind == "quit") {
    // With no fields wanted, this call only rejects extra words after quit.
    err = fields(l, 2, {}, 0, v);
    ev.quit.type = SDL_QUIT;
  } else {
    return "unknown event '" + std::string(kind) + "'";
  }
  return err;
}

std::string parse_line(std::string_view text, int last_frame, int frame_count) {
  Line l = split(text);
  if (l.words.empty()) return "";
  long frame = 0;
  if (!number(l.words[0], 1, 0x7FFFFFFF, frame)) return "bad frame '" + std::string(l.words[0]) + "'";
  if (l.words.size() < 2) return "missing event";
  // Keeping frames in order lets script_frame_start stop at the first event that lies in a later
  // frame.
  if (frame < last_frame) return "frame " + std::to_string(frame) + " comes after frame " + std::to_string(last_frame);
  if (frame == last_frame && frame_count >= SCRIPT_FRAME_EVENTS)
    return "more than " + std::to_string(SCRIPT_FRAME_EVENTS) + " events in frame " + std::to_string(frame);
  if (n_events >= SCRIPT_EVENTS) return "more than " + std::to_string(SCRIPT_EVENTS) + " events";
  // The slot is filled before n_events grows, so a line that fails leaves nothing counted.
  ScriptEvent& se = events[size_t(n_events)];
  if (std::string err = make_event(l, se.event); !err.empty()) return err;
  se.frame = int(frame);
  n_events++;
  return "";
}

void push_next() {
  // Only a copy is converted, so an event kept back by a full queue is converted afresh from
  // screen pixels on the next try.
  SDL_Event ev = script_to_window(events[size_t(next_event)].event);
  // A full queue keeps the event for the next pump rather than losing it.
  if (SDL_PushEvent(&ev) == 0) next_event++;
}

}  // namespace

std::string script_make_event(std::string_view line, SDL_Event& ev) {
  Line l = split(line);
  if (l.words.size() < 2) return "missing event";
  return make_event(l, ev);
}

// Scripts and recorded sessions give mouse positions in screen pixels;
// the window shows them through its scale, borders and aspect. A screen
// pixel's window position is the top-left of the area that shows it.
SDL_Event script_to_window(SDL_Event ev) {
  // The coordinate fields are 16-bit in SDL 1.2, wider in the browser's SDL.
  auto to_window = [](auto& x, auto& y) {
    int wx, wy;
    mouse_game_to_window(int(x), int(y), wx, wy);
    // Without the clamp a 16-bit field would wrap: -1 would become 65535 and 65540 would become 4.
    x = static_cast<std::remove_reference_t<decltype(x)>>(std::clamp(wx, 0, 0xFFFF));
    y = static_cast<std::remove_reference_t<decltype(y)>>(std::clamp(wy, 0, 0xFFFF));
  };
  if (ev.type == SDL_MOUSEMOTION) {
    to_window(ev.motion.x, ev.motion.y);
  } else if (ev.type == SDL_MOUSEBUTTONDOWN || ev.type == SDL_MOUSEBUTTONUP) {
    to_window(ev.button.x, ev.button.y);
  }
  return ev;
}

// Writes at most size bytes including the terminator, cutting longer text short; out is left
// untouched when the result is false.
bool script_event_text(const SDL_Event& ev, char* out, size_t size) {
  int gx = 0, gy = 0;
  if (ev.type == SDL_MOUSEMOTION) mouse_window_to_game(ev.motion.x, ev.motion.y, gx, gy);
  if (ev.type == SDL_MOUSEBUTTONDOWN || ev.type == SDL_MOUSEBUTTONUP)
    mouse_window_to_game(ev.button.x, ev.button.y, gx, gy);
  switch (ev.type) {
    case SDL_KEYDOWN:
      std::snprintf(out, size, "keydown %d 0x%x %d %d", int(ev.key.keysym.sym), unsigned(ev.key.keysym.mod),
                    int(ev.key.keysym.unicode), int(ev.key.keysym.scancode));
      return true;
    case SDL_KEYUP:
      std::snprintf(out, size, "keyup %d 0x%x", int(ev.key.keysym.sym), unsigned(ev.key.keysym.mod));
      return true;
    case SDL_MOUSEMOTION:
      std::snprintf(out, size, "motion %d %d", gx, gy);
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      std::snprintf(out, size, "button %s %d %d %d", ev.type == SDL_MOUSEBUTTONDOWN ? "down" : "up",
                    int(ev.button.button), gx, gy);
      return true;
    case SDL_QUIT:
      std::snprintf(out, size, "quit");
      return true;
    default:
      return false;
  }
}

void script_clear() {
  // The array keeps its old contents; zero counts put them out of reach, and make_event zeroes
  // each slot before reuse.
  n_events = next_event = 0;
  loaded = waiting = quit_sent = false;
}

std::string script_parse(std::string_view text) {
  script_clear();
  int line_no = 0, last_frame = 0, frame_count = 0;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // The npos case needs its own branch: npos + 1 wraps to 0, which would keep the last line in
    // text forever.
    text = nl == text.npos ? std::string_view{} : text.substr(nl + 1);
    line_no++;
    int before = n_events;
    if (std::string err = parse_line(line, last_frame, frame_count); !err.empty()) {
      // Drops the events of earlier good lines too, so a script is loaded whole or not at all.
      script_clear();
      return "ZOT_INPUT line " + std::to_string(line_no) + ": " + err;
    }
    // A blank or comment line added no event; going on would count the previous event twice or
    // read before the array.
    if (n_events == before) continue;
    int frame = events[size_t(n_events - 1)].frame;
    // Frames 5, 5, 7 give counts 1, 2, 1. Since last_frame starts at 0 and frames at 1, the first
    // event starts a new count.
    frame_count = frame == last_frame ? frame_count + 1 : 1;
    last_frame = frame;
  }
  loaded = true;
  return "";
}

void script_init() {
  script_clear();
  if (setting_input.empty()) return;
  const char* path = setting_input.c_str();
  std::ifstream in(path, std::ios::binary);
  std::string err;
  if (!in) {
    err = std::string("ZOT_INPUT: cannot read ") + path;
  } else {
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    err = script_parse(text);
  }
  if (err.empty()) return;
  std::printf("Error: %s\n", err.c_str());
  error_line("input script %s: %s", path, err.c_str());
  run_shutdown_steps();
  zot_exit(EXIT_CANNOT_START);
}

void script_frame_start(int frame) {
  // The test is <= rather than ==, so events held back by a full queue in an earlier frame still
  // go out.
  while (next_event < n_events && events[size_t(next_event)].frame <= frame) {
    int before = next_event;
    push_next();
    // No progress means the push failed; looping on would never end, as nothing drains the queue
    // here.
    if (next_event == before) return;
  }
}

void script_in_wait(bool w) { waiting = w; }

// A wait for a release takes one line per pump. Should the script run out
// while the run-time waits, nothing could ever end the wait: the run is
// ended as if the window had been closed.
void script_before_pump() {
  if (!loaded || !waiting) return;
  if (next_event < n_events) {
    // The event's frame is ignored: in a wait during frame 10, an event for frame 50 goes out now,
    // and frame 50 later finds it already passed.
    push_next();
  } else if (!quit_sent) {
    SDL_Event ev{};
    ev.quit.type = SDL_QUIT;
    // Marked only when the push succeeds, so a full queue leads to another try at the next pump,
    // and one script sends this quit at most once.
    if (SDL_PushEvent(&ev) == 0) quit_sent = true;
  }
}

int script_pending() { return n_events - next_event; }
