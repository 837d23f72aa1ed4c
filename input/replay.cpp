// replay.cpp - recording a play session and playing it back exactly.
//
// Depends on: SDL 1.2 (events, delays), core/console (error_line),
// core/errors (zot_exit), core/scheduler (ticks_source, frames_done,
// max_frames, unpaced), core/settings, core/signals (end_signal),
// input/keyboard (tecla_event, alt_x), input/script (event lines).
//
// A replay file is read whole at start-up into tables; the run then takes
// each kind of value from its own table, in order, so a replay that drifts
// (it should not) still gets every event, late rather than never.
#include "input/replay.h"

#include <SDL.h>

#include <cinttypes>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/clock.h"
#include "core/console.h"
#include "core/errors.h"
#include "core/memory_image.h"
#include "core/scheduler.h"
#include "core/settings.h"
#include "core/signals.h"
#include "input/keyboard.h"
#include "input/script.h"

// Makes a run repeatable by standing between the host and the game. When recording, clock
// readings, input events, signals, mixer channels and file hashes are written as text lines in the
// order the game takes them. When replaying, replay_parse loads such a text into tables, and
// recorded_clock, replay_pump, replay_channel and replay_file each walk their own table with their
// own cursor. replay_init picks the mode and must run before the other hooks have any effect;
// replay_end closes the session. The current frame and pump number, kept by replay_frame_start and
// replay_pump, give each input its address in both modes.
bool recording_session = false;

namespace {

constexpr std::string_view HEADER = "zot-replay";

// One input, due at pump number pump of frame frame. A nonzero signal means the event field is not
// used.
struct Input {
  int frame, pump;
  int signal;  // 0: an event
  SDL_Event event;
};
// A run of count equal readings in a row, so a game that polls the clock in a loop costs one
// entry, not thousands.
struct ClockRun {
  uint32_t ms, count;
};
struct FileSeen {
  std::string name;
  uint64_t hash;
};

// ---- the replay's tables ----
std::vector<Input> inputs;
std::vector<ClockRun> clocks;
std::vector<int> channel_values;
std::vector<FileSeen> files;
// Each cursor only moves forward and is the index of the next entry to hand out; one equal to its
// table's size means that table is used up.
size_t next_input = 0, next_clock = 0, next_channel = 0, next_file = 0;
// clock_used counts the readings already taken from clocks[next_clock]; last_clock is the latest
// reading given, from which the clock goes on after the table ends.
uint32_t clock_used = 0, last_clock = 0;
uint64_t image_hash = 0;
bool image_given = false;
uint64_t end_frames = 0;
int splash_ms = -1;  // the recording's splash time; -1: not given
uint32_t host_at_end = 0;  // the host's clock when the recorded readings ran out
bool past_end = false;
int end_status_recorded = 0;
// Kept by replay_reset, because replay_init sets it before replay_parse resets the rest and refuse
// names it afterwards.
std::string replay_path;

// ---- the recording ----
FILE* out = nullptr;
constexpr uint64_t FNV_BASIS = 0xcbf29ce484222325ull;
// Running hash of every line written through put, the header line included; the end line carries
// it.
uint64_t out_sum = FNV_BASIS;
// While set, pending_ms was read pending_count times and that run is not in the file yet.
bool clock_pending = false;
uint32_t pending_ms = 0, pending_count = 0;
bool signal_written = false;
bool ended = false;

// ---- both ----
int cur_frame = 0, next_pump = 0, pump_now = 0;
bool pace_started = false;
uint32_t pace_host0 = 0, pace_rec0 = 0;

void put(const char* line) {
  out_sum = replay_hash(line, std::strlen(line), out_sum);
  std::fputs(line, out);
}

// Writes the waiting run of equal readings, if there is one. Readings 5, 5, 5, 7 become "clock 5
// 3" and then "clock 7".
void flush_clock() {
  if (!clock_pending) return;
  clock_pending = false;
  char line[48];
  if (pending_count == 1)
    std::snprintf(line, sizeof line, "clock %" PRIu32 "\n", pending_ms);
  else
    std::snprintf(line, sizeof line, "clock %" PRIu32 " %" PRIu32 "\n", pending_ms, pending_count);
  put(line);
}

// Every record but a clock reading ends the run of equal readings first,
// so the file keeps the order the game took the values in.
void record(const char* line) {
  flush_clock();
  put(line);
}

// Writes the current pump's address, leaving out pump 0: frame 12 gives "12" at its first pump and
// "12.2" at its third. pump_address reads both forms back.
void address(char* buf, size_t n) {
  if (pump_now == 0)
    std::snprintf(buf, n, "%d", cur_frame);
  else
    std::snprintf(buf, n, "%d.%d", cur_frame, pump_now);
}

// A paced replay keeps the recording's time: each reading waits until as
// long has passed since the first one as had in the recording.
void pace_to(uint32_t ms) {
  if (!pace_started) {
    pace_started = true;
    pace_host0 = host_clock();
    pace_rec0 = ms;
    return;
  }
  // With a first reading of 1000 taken at host time 5000, a reading of 1040 is due 40 ms later. At
  // host time 5010, 30 ms are left. Measuring from the first reading each time keeps small delays
  // from adding up.
  const int64_t due = int64_t(ms) - int64_t(pace_rec0);
  for (;;) {
    int64_t left = due - (int64_t(host_clock()) - int64_t(pace_host0));
    if (left <= 0) return;
    // Sleeps up to 2 ms short and spins through the rest, since SDL_Delay may return later than
    // asked.
    if (left > 2) SDL_Delay(uint32_t(left - 2));
  }
}

// Takes the place of ticks_source in both modes. A replay hands out the table's readings; a
// recording asks the host and merges equal neighbours into one pending run.
uint32_t recorded_clock() {
  if (replaying_session) {
    if (next_clock < clocks.size()) {
      last_clock = clocks[next_clock].ms;
      // An entry {100, 3} answers three calls with 100; the third moves on to the next entry.
      if (++clock_used >= clocks[next_clock].count) {
        next_clock++;
        clock_used = 0;
      }
      if (!unpaced) pace_to(last_clock);
      return last_clock;
    }
    // Past the recording the clock goes on at the host's pace, so that no
    // wait on it lasts for ever.
    if (!past_end) {
      past_end = true;
      host_at_end = host_clock();
    }
    return last_clock + (host_clock() - host_at_end);
  }
  uint32_t v = host_source();
  if (clock_pending && v == pending_ms) {
    pending_count++;
  } else {
    flush_clock();
    clock_pending = true;
    pending_ms = v;
    pending_count = 1;
  }
  return v;
}

// ---- parsing ----

std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> w;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) i++;
    size_t s = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') i++;
    if (i > s) w.push_back(line.substr(s, i - s));
  }
  return w;
}

// Reads a whole word as an unsigned number of at most hi; an empty word, a sign or a stray
// character fails. hi must be no smaller than the largest digit, as hi - d is unsigned.
// Hexadecimal digits must be lower case.
bool whole(std::string_view w, uint64_t hi, uint64_t& v, int base = 10) {
  if (w.empty()) return false;
  v = 0;
  for (char c : w) {
    int d = c >= '0' && c <= '9' ? c - '0' : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    // Tests before multiplying, so v cannot overflow. With hi 255 and v 25, digit 5 passes as 250
    // / 10 is 25, but digit 6 fails as 249 / 10 is 24.
    if (d < 0 || v > (hi - uint64_t(d)) / uint64_t(base)) return false;
    v = v * uint64_t(base) + uint64_t(d);
  }
  return true;
}

bool hash_word(std::string_view w, uint64_t& v) { return w.size() == 16 && whole(w, UINT64_MAX, v, 16); }

// "F" or "F.K".
bool pump_address(std::string_view w, int& frame, int& pump) {
  // k stays 0 when there is no dot, so "12" is pump 0 of frame 12. "12." and ".3" fail, because
  // whole refuses an empty word.
  uint64_t f = 0, k = 0;
  size_t dot = w.find('.');
  if (!whole(w.substr(0, dot), 0x7FFFFFFF, f)) return false;
  if (dot != w.npos && !whole(w.substr(dot + 1), 0x7FFFFFFF, k)) return false;
  frame = int(f);
  pump = int(k);
  return true;
}

// Checks one line and stores it in its table or variable; returns "" or the reason it is bad. The
// caller must have skipped blank lines, since w[0] is read at once.
std::string parse_record(std::string_view line, std::vector<std::string_view>& w, bool& end_seen) {
  std::string_view kind = w[0];
  uint64_t a = 0, b = 0;
  if (end_seen) return "a line after the end line";
  if (kind == "image") {
    if (w.size() != 2 || !hash_word(w[1], image_hash)) return "image needs one 16-digit hash";
    image_given = true;
  } else if (kind == "splash") {
    if (w.size() != 2 || !whole(w[1], 600000, a)) return "splash needs milliseconds";
    splash_ms = int(a);
  } else if (kind == "audio") {
    if (w.size() != 2 || (w[1] != "0" && w[1] != "1")) return "audio needs 0 or 1";
  } else if (kind == "clock") {
    if (w.size() < 2 || w.size() > 3 || !whole(w[1], UINT32_MAX, a)) return "clock needs milliseconds";
    // A count of 0 is refused because recorded_clock would still hand the reading out once.
    b = 1;
    if (w.size() == 3 && (!whole(w[2], UINT32_MAX, b) || b == 0)) return "bad clock count";
    clocks.push_back({uint32_t(a), uint32_t(b)});
  } else if (kind == "channel") {
    if (w.size() != 2) return "channel needs one number";
    bool neg = w[1].starts_with('-');
    // substr(neg) skips the minus sign when there is one, so "-1" is read as 1 and then negated.
    if (!whole(w[1].substr(neg), 255, a)) return "bad channel '" + std::string(w[1]) + "'";
    channel_values.push_back(neg ? -int(a) : int(a));
  } else if (kind == "file") {
    if (w.size() < 3 || !hash_word(w.back(), b)) return "file needs a name and a 16-digit hash";
    // A file name may hold spaces, so it is cut from the line itself, from the second word up to
    // the hash, rather than joined from words; inner runs of spaces survive.
    size_t from = size_t(w[1].data() - line.data()), to = size_t(w.back().data() - line.data());
    std::string_view name = line.substr(from, to - from);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    files.push_back({std::string(name), b});
  } else if (kind == "end") {
    if (w.size() != 4 || !whole(w[1], UINT64_MAX, a) || !whole(w[2], 255, b)) return "end needs frames, status, sum";
    end_frames = a;
    end_status_recorded = int(b);
    end_seen = true;
  } else {
    Input in{};
    if (!pump_address(kind, in.frame, in.pump)) return "unknown record '" + std::string(kind) + "'";
    // Addresses may repeat but not go back: replay_pump stops at the first input not yet due, so
    // one out of order would be held up behind a later one.
    if (!inputs.empty()) {
      const Input& last = inputs.back();
      if (in.frame < last.frame || (in.frame == last.frame && in.pump < last.pump))
        return "pump " + std::string(kind) + " comes after a later one";
    }
    if (w.size() == 3 && w[1] == "signal") {
      // Signal 0 is refused because 0 marks an ordinary event in Input.
      if (!whole(w[2], 64, a) || a == 0) return "bad signal '" + std::string(w[2]) + "'";
      in.signal = int(a);
    } else if (std::string err = script_make_event(line, in.event); !err.empty()) {
      return err;
    }
    inputs.push_back(in);
  }
  return "";
}

std::string read_file(const std::string& path, std::string& text) {
  // Binary mode keeps the bytes as stored, which the sum is computed over.
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read the file";
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return "";
}

[[noreturn]] void refuse(const std::string& why) {
  ended = true;  // a refused replay has no exit status to compare
  error_line("replay %s: %s", replay_path.c_str(), why.c_str());
  zot_exit(EXIT_CANNOT_START);
}

// Must run once per session, after any replay_reset: a second call would save recorded_clock as
// its own source and it would call itself.
void install_clock() {
  host_source = ticks_source;
  ticks_source = recorded_clock;
}

}  // namespace

// Passing an earlier result as h continues that hash, so hashing line by line equals hashing the
// joined text. With n 0 it returns h and never touches data.
uint64_t replay_hash(const void* data, size_t n, uint64_t h) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

// Also gives ticks_source back to the host's clock and closes an open recording without an end
// line, dropping any pending clock run.
void replay_reset() {
  if (out) std::fclose(out);
  out = nullptr;
  if (host_source) ticks_source = host_source;
  host_source = nullptr;
  recording_session = replaying_session = false;
  inputs.clear();
  clocks.clear();
  channel_values.clear();
  files.clear();
  next_input = next_clock = next_channel = next_file = 0;
  clock_used = last_clock = 0;
  image_hash = 0;
  image_given = false;
  end_frames = 0;
  end_status_recorded = 0;
  splash_ms = -1;
  host_at_end = 0;
  past_end = false;
  out_sum = FNV_BASIS;
  clock_pending = signal_written = ended = false;
  pending_ms = pending_count = 0;
  cur_frame = next_pump = pump_now = 0;
  pace_started = false;
}

std::string replay_parse(std::string_view text) {
  replay_reset();
  const std::string_view whole_text = text;
  int line_no = 0;
  bool end_seen = false;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // The line's offset in the whole text, which is also the number of bytes before it; the sum on
    // the end line covers exactly those.
    const size_t at = size_t(line.data() - whole_text.data());
    text = nl == text.npos ? std::string_view{} : text.substr(nl + 1);
    line_no++;
    // Empties the tables on the way out, so a refused text leaves no half-read session behind.
    auto fail = [&](const std::string& why) {
      replay_reset();
      return "line " + std::to_string(line_no) + ": " + why;
    };
    // The end line needs its newline too, since end_seen is not yet set when it is reached.
    if (nl == std::string_view::npos && !end_seen) return fail("the line is cut short (the file was truncated)");
    std::vector<std::string_view> w = words_of(line);
    if (line_no == 1) {
      uint64_t v = 0;
      if (w.size() != 2 || w[0] != HEADER || !whole(w[1], 1000, v)) return fail("not a recording (no zot-replay line)");
      if (v != REPLAY_VERSION)
        return fail("version " + std::string(w[1]) + ", this run-time reads version " + std::to_string(REPLAY_VERSION));
      continue;
    }
    if (w.empty() || w[0].starts_with('#')) continue;
    if (std::string err = parse_record(line, w, end_seen); !err.empty()) return fail(err);
    // True only straight after the end line, as parse_record refuses any record that follows; w[3]
    // exists because it checked for four words.
    if (end_seen) {
      uint64_t sum = 0;
      if (!hash_word(w[3], sum)) return fail("bad sum '" + std::string(w[3]) + "'");
      if (sum != replay_hash(whole_text.data(), at))
        return fail("the lines before do not match the sum (the file was edited)");
    }
  }
  if (!end_seen) {
    replay_reset();
    return "line " + std::to_string(line_no + 1) + ": no end line (the file was truncated)";
  }
  return "";
}

void replay_init() {
  if (!setting_replay.empty()) {
    replay_path = setting_replay;
    std::string text;
    if (std::string err = read_file(replay_path, text); !err.empty()) refuse(err);
    // A hand-written ZOT_INPUT script is played as scripted input.
    if (!text.starts_with(HEADER)) {
      setting_input = replay_path;
      return;
    }
    // replaying_session and the clock are set only after this call, because replay_parse starts
    // with replay_reset, which would undo both.
    if (std::string err = replay_parse(text); !err.empty()) refuse(err);
    replaying_session = true;
    setting_input.clear();  // the recording_session holds every input
    // Stops the replay where the recording stopped. With 300 recorded frames, a limit of 0 (none)
    // becomes 300, while a limit of 100 stays.
    if (end_frames && (!max_frames || max_frames > end_frames)) max_frames = end_frames;
    if (splash_ms >= 0) setting_splash_ms = splash_ms;
    install_clock();
    return;
  }
  if (setting_record.empty()) return;
  out = std::fopen(setting_record.c_str(), "w");
  if (!out) {
    error_line("record %s: %s", setting_record.c_str(), std::strerror(errno));
    zot_exit(EXIT_CANNOT_START);
  }
  // Static because the stream goes on using the buffer after this function returns.
  static char buffer[1 << 16];
  std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
  recording_session = true;
  char line[32];
  std::snprintf(line, sizeof line, "%.*s %d\n", int(HEADER.size()), HEADER.data(), REPLAY_VERSION);
  put(line);
  // The splash decides how many frames the start-up pumps and how long.
  std::snprintf(line, sizeof line, "splash %d\n", setting_splash_ms);
  put(line);
  install_clock();
}

void replay_image(const unsigned char* bytes, size_t n) {
  if (!recording_session && !replaying_session) return;
  const uint64_t h = replay_hash(bytes, n);
  char line[48];
  if (recording_session) {
    std::snprintf(line, sizeof line, "image %016" PRIx64 "\n", h);
    record(line);
  } else if (image_given && h != image_hash) {
    char why[160];
    std::snprintf(why, sizeof why, "another program image (this one %016" PRIx64 ", the recording's %016" PRIx64 ")", h,
                  image_hash);
    refuse(why);
  }
}

void replay_audio(bool open) {
  if (!recording_session) return;
  record(open ? "audio 1\n" : "audio 0\n");
}

// Hashes the file's contents, then records the name and hash or compares them with the next
// recorded file. Files are matched by the order of opening, and a difference only prints a
// warning; the replay goes on.
void replay_file(const char* name, FILE* f) {
  if ((!recording_session && !replaying_session) || !f) return;
  uint64_t h = replay_hash(nullptr, 0);
  char chunk[8192];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;) h = replay_hash(chunk, got, h);
  // Reading to the end set the end-of-file mark; this and the seek give the game the file as it
  // was at its start.
  std::clearerr(f);
  std::fseek(f, 0, SEEK_SET);
  if (recording_session) {
    std::string line = std::string("file ") + name + " ";
    char hex[24];
    std::snprintf(hex, sizeof hex, "%016" PRIx64 "\n", h);
    record((line + hex).c_str());
    return;
  }
  if (next_file >= files.size()) {
    std::fprintf(stderr, "zot32run: replay: the game opened %s, which the recording did not\n", name);
    return;
  }
  const FileSeen& seen = files[next_file++];
  if (seen.name != name)
    std::fprintf(stderr, "zot32run: replay: the game opened %s where the recording opened %s\n", name,
                 seen.name.c_str());
  else if (seen.hash != h)
    std::fprintf(stderr, "zot32run: replay: %s differs from the file the recording read\n", name);
}

int replay_channel(int channel) {
  if (recording_session) {
    char line[24];
    std::snprintf(line, sizeof line, "channel %d\n", channel);
    record(line);
  } else if (replaying_session && next_channel < channel_values.size()) {
    // Once the recorded channels run out, the mixer's own channel is returned.
    return channel_values[next_channel++];
  }
  return channel;
}

void replay_frame_start(int frame) {
  cur_frame = frame;
  next_pump = 0;
}

bool replay_pump() {
  // Counted before the mode test, because a recording needs pump_now for its addresses as well.
  pump_now = next_pump++;
  if (!replaying_session) return false;
  // The window's own events are taken and dropped: only the recording's count.
  SDL_Event ignored;
  while (SDL_PollEvent(&ignored)) {
  }
  while (next_input < inputs.size()) {
    const Input& in = inputs[next_input];
    // At pump 1 of frame 5, inputs at 4.3 and 5.1 are applied and 5.2 waits. Anything overdue is
    // caught up here.
    if (in.frame > cur_frame || (in.frame == cur_frame && in.pump > pump_now)) break;
    next_input++;
    if (in.signal) {
      end_signal = in.signal;
    } else if (mem) {
      // Recorded mouse positions are screen pixels, but mouse_event expects window pixels and maps
      // them back. Without a memory image the event is used up with no effect.
      tecla_event(script_to_window(in.event));
    }
  }
  return true;
}

void replay_record_event(const SDL_Event& event) {
  if (!recording_session) return;
  char addr[32], words[96], line[140];
  // Events with no text form are left out of the recording.
  if (!script_event_text(event, words, sizeof words)) return;
  address(addr, sizeof addr);
  // The longest parts, 31 and 95 characters, with the space, newline and terminator need 129
  // bytes, so the line fits.
  std::snprintf(line, sizeof line, "%s %s\n", addr, words);
  record(line);
}

void replay_record_signal(int signal) {
  // Only the first signal is written, however many pumps meet the request.
  if (!recording_session || signal_written) return;
  signal_written = true;
  char addr[32], line[64];
  address(addr, sizeof addr);
  std::snprintf(line, sizeof line, "%s signal %d\n", addr, signal);
  record(line);
}

void replay_end(int status) {
  if (ended) return;
  ended = true;
  if (recording_session && out) {
    // Must come before the end line is built, as it can still add a line to out_sum.
    flush_clock();
    char line[96];
    // The frames started: a run that ended inside a frame ends there again.
    std::snprintf(line, sizeof line, "end %d %d %016" PRIx64 "\n", cur_frame, status & 255, out_sum);
    // Bypasses put, since the sum covers only the lines before this one. The status is cut to
    // 0..255, the range parse_record accepts, so -1 is stored as 255.
    std::fputs(line, out);
    std::fclose(out);
    out = nullptr;
  } else if (replaying_session && (status & 255) != end_status_recorded) {
    std::fprintf(stderr, "zot32run: replay: exit status %d, the recording's was %d\n", status & 255,
                 end_status_recorded);
  }
}
