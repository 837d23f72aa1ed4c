// replay_test.cpp - recorded sessions: the file's format and its refusals,
// a recorded run replayed headless and unpaced giving the same frames, save
// file, output and exit status, the bundled demo, a session typed into a
// real window (Xvfb, xdotool), and zcmp naming the first difference.
//
// The session game seeds rand from the timer, draws a random pixel where
// the mouse is and a pixel of the timer's value every frame, plays a sound
// on SPACE (the channel it gets is saved), saves its state every frame and
// ends with status 3 on ESCAPE: a replay that took any value from the host
// instead of the recording would draw or save something else.
#include <SDL.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "input/replay.h"
#include "tests/support/harness.h"
#include "tests/support/xwindow.h"

namespace fs = std::filesystem;

namespace {

// A missing file gives an empty string, not an error: the stream iterators are at their end at
// once. Callers must therefore check a size or a text before they trust two equal results.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// the next program is started. Binary mode keeps the palette, sound and recording bytes as they
// are given.
void spit(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// ---- the format -------------------------------------------------------------------------

// A recording's text with its end line and the right sum.
std::string sealed(const std::string& body, const char* end = "end 5 0") {
  std::string text = "zot-replay 1\n" + body;
  char line[64];
  std::snprintf(line, sizeof line, "%s %016" PRIx64 "\n", end, replay_hash(text.data(), text.size()));
  return text + line;
}

TEST(ReplayFormat, GoodRecordingsRead) {
  // An empty result means the text was accepted. The file record's name has a blank in it, so the
  // hash has to be found as the last field, and 1.2 is the form with a pump number after the
  // frame.
  EXPECT_EQ(replay_parse(sealed("splash 0\nimage 0123456789abcdef\naudio 1\n# a comment\n\nclock 10 3\n"
                                "1 keydown 97 0x0 97 30\n1.2 motion 5 6\nchannel -1\nchannel 7\n"
                                "file dat/a b.map 0123456789abcdef\n3 signal 15\n4 quit\n")),
            "");
  EXPECT_EQ(replay_parse(sealed("")), "");
  replay_reset();
}

// The string is taken by value, so the caller's text stays whole; at must lie inside it.
std::string edit(std::string s, size_t at, char c) {
  s[at] = c;
  return s;
}

TEST(ReplayFormat, BadFilesNameTheLine) {
  struct Case {
    std::string text;
    const char* error;
  };
  const std::string good = sealed("clock 10\n2 keydown 97\n");
  // Each text breaks one rule, and those made with sealed carry a matching sum, so that the sum
  // cannot be what refuses them. In the edited case the header takes 13 characters, so index 20 is
  // the 0 of "clock 10"; it becomes 17, a line that still reads well and that only the sum gives
  // away.
  const Case cases[] = {
      {"1 keydown 97\n", "line 1: not a recording (no zot-replay line)"},
      {"zot-replay 2\n", "line 1: version 2, this run-time reads version 1"},
      {good.substr(0, good.size() - 5), "line 4: the line is cut short (the file was truncated)"},
      {"zot-replay 1\nclock 10\n2 keydown 97\n", "line 4: no end line (the file was truncated)"},
      {edit(sealed("clock 10\n2 keydown 98\n"), 20, '7'),
       "line 4: the lines before do not match the sum (the file was edited)"},
      {sealed("clock x\n"), "line 2: clock needs milliseconds"},
      {sealed("clock 5 0\n"), "line 2: bad clock count"},
      {sealed("image 12\n"), "line 2: image needs one 16-digit hash"},
      {sealed("channel 256\n"), "line 2: bad channel '256'"},
      {sealed("file a.map\n"), "line 2: file needs a name and a 16-digit hash"},
      {sealed("2 press 97\n"), "line 2: unknown event 'press'"},
      {sealed("2.x quit\n"), "line 2: unknown record '2.x'"},
      {sealed("3 quit\n2.5 quit\n"), "line 3: pump 2.5 comes after a later one"},
      {sealed("2 signal 0\n"), "line 2: bad signal '0'"},
      {sealed("2 keydown 97 0 97 300\n"), "line 2: bad scan code '300'"},
      {sealed("") + "clock 1\n", "line 3: a line after the end line"},
      {sealed("", "end 5"), "line 2: end needs frames, status, sum"},
  };
  for (const Case& c : cases) EXPECT_EQ(replay_parse(c.text), c.error) << c.text;
  replay_reset();
}

// ---- sessions ----------------------------------------------------------------------------

const char* const SESSION_GAME = R"(
global n = 0
global s = -1
global ch = -1
global state[4]
text fname "state.sav"
text pcmname "beep.pcm"
text palname "grey.pal"
process main()
  PUSH restore_type
  PUSH 1
  ASSIGN
  POP
  PUSH 30
  PUSH 0
  BUILTIN set_fps
  POP
  PUSH palname
  BUILTIN load_pal
  POP
  PUSH timer
  LOAD
  BUILTIN rand_seed
  POP
  PUSH s
  PUSH pcmname
  PUSH 0
  BUILTIN load_pcm
  ASSIGN
  POP
loop:
  PUSH mouse
  LOAD
  PUSH mouse+1
  LOAD
  PUSH 1
  PUSH 255
  BUILTIN rand
  BUILTIN put_pixel
  POP
  PUSH n
  LOAD
  PUSH 255
  AND
  PUSH 150
  PUSH timer
  LOAD
  PUSH 255
  AND
  BUILTIN put_pixel
  POP
  PUSH 1
  BUILTIN key
  JFALSE go_on
  PUSH 3
  BUILTIN exit
go_on:
  PUSH 57
  BUILTIN key
  JFALSE quiet
  PUSH ch
  PUSH s
  LOAD
  PUSH 256
  PUSH 256
  BUILTIN sound
  ASSIGN
  POP
quiet:
  PUSH state
  PUSH n
  LOAD
  ASSIGN
  POP
  PUSH state+1
  PUSH ch
  LOAD
  ASSIGN
  POP
  PUSH state+2
  PUSH timer
  LOAD
  ASSIGN
  POP
  PUSH state+3
  PUSH fps
  LOAD
  ASSIGN
  POP
  PUSH fname
  PUSH state
  PUSH 4
  BUILTIN save
  POP
  PUSH n
  POSTINC
  POP
  FRAME
  JUMP loop
end process
)";

// SPACE (sym 32) held over frames, the mouse moved and clicked.
const char* const SESSION_INPUT =
    "3 keydown 32 0 32\n5 keyup 32\n6 motion 100 50\n8 keydown 32 0 32\n9 button down 1 10 10\n"
    "10 keyup 32\n11 motion 200 120\n12 button up 1 200 120\n14 keydown 32 0 32\n15 keyup 32\n";

// Makes a directory of its own with all that the session game reads: the program, its palette and
// its sound. The recording names these files by hash, so a test that changes one of them changes
// what a replay finds.
std::string session_dir(const std::string& name) {
  std::string dir = temp_dir(name);
  write_program(SESSION_GAME, dir + "/game.prg");
  // The length is given because the header ends in two zero bytes, at which a plain C string would
  // stop. With the 768 colour bytes and 576 zero bytes the file is 1352 bytes long.
  std::string pal = std::string("pal\x1a\x0d\x0a\x00\x00", 8);
  // 256 colours of three parts, each kept within 0 to 63 by the remainder: for i = 100 it is 1100
  // + 33 = 1133, which leaves 45.
  for (int i = 0; i < 768; i++) pal.push_back(char((i * 11 + i / 3) % 64));
  pal.append(576, '\0');
  spit(dir + "/grey.pal", pal);
  std::string pcm;
  for (int i = 0; i < 8000; i++) pcm += char(i % 2 ? 0xA0 : 0x80);
  spit(dir + "/beep.pcm", pcm);
  return dir;
}

// What one run leaves behind: its output and exit status, and the bytes of state.sav, empty if the
// run saved nothing.
struct Played {
  ProcessRun run;
  std::string save;
};

// A run in `dir` with `args` before the game, its frames dumped into `frames`.
Played play(const std::string& dir, std::vector<std::string> args, const std::string& frames,
            const std::vector<std::string>& env = {"ZOT_SPLASH=0"}) {
  // Runs in one directory share state.sav. Without this a replay that saved nothing would be
  // compared with the recording's own file and pass.
  fs::remove(dir + "/state.sav");
  // Frames left by an earlier, longer run would be counted by zcmp as well.
  fs::remove_all(dir + "/" + frames);
  // The options have to stand between the executable and the game, so the path goes in front and
  // the dump option and game.prg at the end. args is a copy, so the caller's list is not changed.
  args.insert(args.begin(), ZOT32RUN_PATH);
  args.insert(args.end(), {"--dump", frames, "game.prg"});
  Played p;
  p.run = run_zot(args, dir, env);
  p.save = slurp(dir + "/state.sav");
  return p;
}

// As the tests below expect it, the status is 0 for equal dumps, 1 for a difference and 2 when a
// directory is not there.
ToolRun zcmp(const std::string& a, const std::string& b) { return run_tool(ZCMP_PATH, {a, b}); }

TEST(ReplaySession, ReplayGivesTheRecordedFramesSaveOutputAndStatus) {
  std::string dir = session_dir("session");
  // ALT+ENTER at frame 16 and CTRL+ALT+P at frame 18 wait inside their
  // frame for the release, which comes in a later pump of that frame.
  spit(dir + "/input.txt", std::string(SESSION_INPUT) +
                               "16 keydown 308 0x100\n16 keydown 13 0x100 13\n17 keyup 13 0x100\n17 keyup 308\n"
                               "18 keydown 306 0x40\n18 keydown 308 0x140\n18 keydown 112 0x140 112\n"
                               "19 keyup 112 0x140\n19 keyup 308 0x40\n19 keyup 306\n"
                               "20 keydown 27 0 27\n");
  Played rec = play(dir, {"--record", "s.rec", "--input", "input.txt"}, "rec");
  // Status 3 is the game's own exit on ESCAPE, so it also shows that the scripted keys got as far
  // as frame 20.
  ASSERT_EQ(rec.run.status, 3) << rec.run.err;
  // Four cells of four bytes each.
  ASSERT_EQ(rec.save.size(), 16u);
  std::string text = slurp(dir + "/s.rec");
  EXPECT_NE(text.find("\nchannel 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n11 motion 200 120\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nfile beep.pcm "), std::string::npos) << text;
  // Both searched texts begin at the blank after the record's number. What stands between the
  // line's start and that blank is the number alone, and a dot in it means a later pump of the
  // same frame.
  for (const char* released : {" keyup 13 0x100\n", " keyup 112 0x140\n"}) {
    size_t at = text.find(released);
    ASSERT_NE(at, std::string::npos) << released;
    // The header line comes first, so there is a newline to find before any event.
    size_t line = text.rfind('\n', at) + 1;
    EXPECT_NE(text.substr(line, at - line).find('.'), std::string::npos)
        << "a release inside the wait has its pump: " << text.substr(line, at - line);
  }

  // The replay gets neither the input script nor a frame limit: keys, clock and ending must all
  // come from s.rec.
  Played rep = play(dir, {"--replay", "s.rec", "--unpaced"}, "rep");
  EXPECT_EQ(rep.run.status, 3) << rep.run.err;
  EXPECT_EQ(rep.run.out, rec.run.out);
  EXPECT_EQ(rep.run.err, "");
  EXPECT_EQ(rep.save, rec.save);
  ToolRun same = zcmp(dir + "/rec", dir + "/rep");
  EXPECT_EQ(same.status, 0) << same.out;
  EXPECT_EQ(same.out, "19 frames equal\n") << "ESCAPE ends frame 20 before it is shown";

  // The clock's readings seed rand: later ones (a 9 in front of each),
  // with the sum made right again, draw other frames.
  std::string body;
  // Copies the text line by line up to the end line. A clock record loses its first six characters
  // and gets a new start: "clock 10 3" becomes "clock 910 3", so the time changes and the count
  // stays.
  for (size_t at = 0; at < text.rfind("end ");) {
    size_t nl = text.find('\n', at) + 1;
    std::string line = text.substr(at, nl - at);
    body += line.rfind("clock ", 0) == 0 ? "clock 9" + line.substr(6) : line;
    at = nl;
  }
  // The old end line still holds the right frame count and status. Cutting it at its last blank
  // drops only the old sum, and the new one is taken over the changed body, or the replay would be
  // refused as edited.
  std::string end = text.substr(text.rfind("end "));
  char line[64];
  std::snprintf(line, sizeof line, "%s %016" PRIx64 "\n", end.substr(0, end.rfind(' ')).c_str(),
                replay_hash(body.data(), body.size()));
  spit(dir + "/other.rec", body + line);
  Played other = play(dir, {"--replay", "other.rec", "--unpaced"}, "other");
  EXPECT_EQ(other.run.status, 3) << other.run.err;
  ToolRun differs = zcmp(dir + "/rec", dir + "/other");
  EXPECT_EQ(differs.status, 1);
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // output begins with "frame ".
  EXPECT_EQ(differs.out.rfind("frame ", 0), 0u) << differs.out;
  EXPECT_NE(differs.out.find(": pixel "), std::string::npos) << differs.out;
}

TEST(ReplaySession, AReplayEndsWhereTheRecordingEnded) {
  std::string dir = session_dir("ends");
  spit(dir + "/input.txt", SESSION_INPUT);
  // Without ESCAPE the game loops on, so the limit of 25 frames ends it, with status 0. The replay
  // below is given no limit and has to stop at frame 25 from the recording alone.
  Played rec = play(dir, {"--record", "s.rec", "--input", "input.txt", "--frames", "25"}, "rec");
  ASSERT_EQ(rec.run.status, 0) << rec.run.err;
  Played rep = play(dir, {"--replay", "s.rec", "--unpaced"}, "rep");
  EXPECT_EQ(rep.run.status, 0) << rep.run.err;
  EXPECT_EQ(rep.save, rec.save);
  EXPECT_EQ(zcmp(dir + "/rec", dir + "/rep").out, "25 frames equal\n");
}

TEST(ReplaySession, RefusalsAndChangedFiles) {
  std::string dir = session_dir("refusals");
  spit(dir + "/input.txt", SESSION_INPUT);
  Played rec = play(dir, {"--record", "s.rec", "--input", "input.txt", "--frames", "12"}, "rec");
  ASSERT_EQ(rec.run.status, 0) << rec.run.err;
  const std::string text = slurp(dir + "/s.rec");

  // A file the game reads changed on disk: named, and the replay goes on.
  spit(dir + "/beep.pcm", std::string(100, '\x80'));
  // The sound is now 100 bytes in place of 8000. That gives one line on stderr and no refusal, and
  // the dumps stay equal because no pixel depends on the samples.
  Played changed = play(dir, {"--replay", "s.rec", "--unpaced"}, "changed");
  EXPECT_EQ(changed.run.status, 0);
  EXPECT_EQ(changed.run.err, "zot32run: replay: beep.pcm differs from the file the recording read\n");
  EXPECT_EQ(zcmp(dir + "/rec", dir + "/changed").status, 0);

  struct Case {
    const char* name;
    std::string file;
    std::string error;
  };
  // The cut is made after a whole line, the first to end at or past the middle. A half line would
  // give the "cut short" error instead of the missing end line.
  std::string cut = text.substr(0, text.find('\n', text.size() / 2) + 1);
  std::string edited = text;
  // The blank, "keydown" and the next blank take 9 characters, so this turns the 3 of 32 into a 4.
  // 42 is as well formed as 32, which leaves the sum as the only thing that fails.
  edited[edited.find(" keydown 32") + 9] = '4';
  // The missing end line is reported one past the last line that is there. For the edited text the
  // error names the end line, whose number is the count of newlines.
  const long cut_lines = std::count(cut.begin(), cut.end(), '\n');
  const Case cases[] = {
      {"truncated", cut, "line " + std::to_string(cut_lines + 1) + ": no end line (the file was truncated)"},
      {"edited", edited,
       "line " + std::to_string(std::count(text.begin(), text.end(), '\n')) +
           ": the lines before do not match the sum (the file was edited)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spit(dir + "/bad.rec", c.file);
    Played p = play(dir, {"--replay", "bad.rec"}, "bad");
    EXPECT_EQ(p.run.status, 2);
    EXPECT_EQ(p.run.err, "zot32run: error: replay bad.rec: " + c.error + "\n");
    // A refused recording must not have let the game draw. play clears the dump directory before
    // each case, so a frame found here could only come from this run.
    EXPECT_FALSE(fs::exists(dir + "/bad/frame00001.bmp"));
  }

  // Another program image: refused before it starts, both hashes shown.
  write_program("process main()\n  FRAME\nend process\n", dir + "/game.prg");
  // The expected hash is taken over the bytes of the program file, with the same function as the
  // recording's sum.
  const std::string image = slurp(dir + "/game.prg");
  Played other = play(dir, {"--replay", "s.rec"}, "other");
  EXPECT_EQ(other.run.status, 2);
  // Skips the six characters of "image ", so h is at the first hex digit. The %.16s below then
  // takes just the 16 digits out of the middle of the text.
  size_t h = text.find("image ") + 6;
  char want[200];
  std::snprintf(want, sizeof want,
                "zot32run: error: replay s.rec: another program image (this one %016" PRIx64
                ", the recording's %.16s)\n",
                replay_hash(image.data(), image.size()), text.c_str() + h);
  EXPECT_EQ(other.run.err, want);
  EXPECT_FALSE(fs::exists(dir + "/other/frame00001.bmp"));
}

TEST(ReplaySession, AHandWrittenScriptReplaysAsScriptedInput) {
  std::string dir = session_dir("script");
  spit(dir + "/input.txt", "2 keydown 27 0 27\n");
  // The same option takes a plain input script, which has no header and no sum. ESCAPE comes in
  // frame 2 and the game exits before that frame's FRAME, so only frame 1 is dumped.
  Played p = play(dir, {"--replay", "input.txt", "--unpaced"}, "frames");
  EXPECT_EQ(p.run.status, 3) << p.run.err;
  EXPECT_TRUE(fs::exists(dir + "/frames/frame00001.bmp"));
  EXPECT_FALSE(fs::exists(dir + "/frames/frame00002.bmp"));
}

// ---- the demo ------------------------------------------------------------------------------

TEST(ReplaySession, TheDemoRecordedFor600FramesReplaysFrameForFrame) {
  const fs::path demo = fs::path(ZOT_EXAMPLES_DIR) / "demo" / "zotdemo";
  std::string dir = temp_dir("demo");
  // Keys: start, steer, fire, over the 600 frames.
  spit(dir + "/input.txt",
       "30 keydown 13 0 13\n32 keyup 13\n60 keydown 275\n90 keyup 275\n100 keydown 32 0 32\n104 keyup 32\n"
       "150 keydown 276\n200 keyup 276\n300 keydown 32 0 32\n302 keyup 32\n400 keydown 273\n450 keyup 273\n");
  // Like play, but the demo is started without a game.prg argument. Both runs are unpaced, so 600
  // frames need not take their real time.
  auto run = [&](std::vector<std::string> args, const std::string& frames) {
    args.insert(args.begin(), demo.string());
    args.insert(args.end(), {"--dump", frames});
    return run_zot(args, dir, {"ZOT_SPLASH=0", "ZOT_UNPACED=1"});
  };
  ProcessRun rec = run({"--record", "demo.rec", "--input", "input.txt", "--frames", "600"}, "rec");
  ASSERT_EQ(rec.status, 0) << rec.err;
  // Neither the script nor the frame count is passed again, so the 600 frames compared below
  // depend on what demo.rec holds.
  ProcessRun rep = run({"--replay", "demo.rec"}, "rep");
  EXPECT_EQ(rep.status, 0) << rep.err;
  EXPECT_EQ(rep.err, "");
  EXPECT_EQ(rep.out, rec.out);
  EXPECT_EQ(zcmp(dir + "/rec", dir + "/rep").out, "600 frames equal\n");
}

// ---- zcmp ------------------------------------------------------------------------------------

void write_bmp(const std::string& path, int w, int h, int x, int y, uint8_t index) {
  SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 8, 0, 0, 0, 0);
  // A fatal assertion returns from this helper only; the test that called it goes on.
  ASSERT_NE(s, nullptr);
  SDL_Color colours[256];
  // Red is the index itself, so no two indices share a colour and a different index is sure to be
  // a different pixel. Index 0 is #00ff00, and index 9 is 9, 246, 4, or #09f604.
  for (int i = 0; i < 256; i++) colours[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0};
  SDL_SetColors(s, colours, 0, 256);
  SDL_FillRect(s, nullptr, 0);
  // Rows may be padded, so the step from one to the next is the pitch and not the width.
  static_cast<uint8_t*>(s->pixels)[y * s->pitch + x] = index;
  ASSERT_EQ(SDL_SaveBMP(s, path.c_str()), 0);
  SDL_FreeSurface(s);
}

TEST(Zcmp, NamesTheFirstFrameAndPixelThatDiffer) {
  std::string a = temp_dir("zcmp_a"), b = temp_dir("zcmp_b");
  for (int f = 1; f <= 3; f++) {
    write_bmp(a + "/frame0000" + std::to_string(f) + ".bmp", 8, 4, 0, 0, 0);
    // Frame 1 is the same in both directories, while frames 2 and 3 differ at 5,3. The tool has to
    // name frame 2 and stop there.
    write_bmp(b + "/frame0000" + std::to_string(f) + ".bmp", 8, 4, f >= 2 ? 5 : 0, f >= 2 ? 3 : 0, f >= 2 ? 9 : 0);
  }
  ToolRun r = zcmp(a, b);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "frame 2: pixel 5,3 is #00ff00 against #09f604\n");
  EXPECT_EQ(zcmp(a, a).out, "3 frames equal\n");
  write_bmp(a + "/frame00004.bmp", 8, 4, 0, 0, 0);
  EXPECT_EQ(zcmp(b, b).status, 0);
  // b keeps only frame 1, while a has four. Frame 2 is the first without a partner, and it is the
  // only one reported.
  fs::remove(b + "/frame00002.bmp");
  fs::remove(b + "/frame00003.bmp");
  ToolRun missing = zcmp(a, b);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "frame 2: only in " + a + "\n");
  EXPECT_EQ(zcmp(a, a + "/none").status, 2);
}

// ---- a real window -----------------------------------------------------------------------------

// Waits for something an outside process makes, up to a limit.
template <class F>
bool wait_for(F ready) {
  // 1200 tries 25 ms apart make a limit of about 30 seconds, plus the time ready() itself takes. A
  // condition that is met early ends the wait at once.
  for (int i = 0; i < 1200; i++) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

bool have(const char* tool) {
  // command -v belongs to the shell that std::system starts; status 0 means the tool was found on
  // the path.
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Waits for the child with a limit, so that a hung game fails the test and does not block it.
// After the limit the child is killed and then reaped by a blocking wait. -1 stands for that case
// and for a death by signal, so it cannot be taken for an exit status.
int wait_status(pid_t pid) {
  int st = 0;
  bool done = wait_for([&] { return waitpid(pid, &st, WNOHANG) == pid; });
  if (!done) {
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
    return -1;
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(ReplayRealWindow, XdotoolSessionReplaysHeadless) {
  if (!have("Xvfb") || !have("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  std::string dir = session_dir("window");
  char display_name[16];
  // Display numbers 190 to 289, chosen by process id so that tests running side by side seldom
  // meet. The other window test uses 90 to 189, so the two ranges do not overlap.
  std::snprintf(display_name, sizeof display_name, ":%d", 190 + int(getpid() % 100));
  const std::string display = display_name;
  pid_t x = spawn_quiet({"Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {}, "");
  ASSERT_TRUE(wait_for([&] { return fs::exists("/tmp/.X11-unix/X" + display.substr(1)); })) << "Xvfb did not start";
  const std::vector<std::string> env = {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                                        "ZOT_SPLASH=0"};
  pid_t game = -1;
  bool shown = false;
  for (int attempt = 0; attempt < 5 && !shown; attempt++) {
    // A frame left by an earlier attempt would make the next one look as if it had shown its
    // window.
    fs::remove_all(dir + "/rec");
    game = spawn_quiet({ZOT32RUN_PATH, "--record", "s.rec", "--dump", "rec", "game.prg"}, env, dir);
    const std::string fifth = dir + "/rec/frame00005.bmp";
    // The wait ends for either of two reasons, the fifth frame or the game's end, so the file is
    // looked for once more to tell them apart.
    shown = wait_for([&] { return fs::exists(fifth) || waitpid(game, nullptr, WNOHANG) == game; }) && fs::exists(fifth);
  }
  ASSERT_TRUE(shown) << "the game did not show its frames";
  // The window is centred: the pointer goes onto it so that it has the focus.
  const std::string xdo = "DISPLAY=" + display + " xdotool ";
  auto send = [&](const std::string& what) { return std::system((xdo + what).c_str()); };
  // A press and its release in one pump would never be seen held: each key
  // is held for a few frames.
  auto press = [&](const std::string& keys) {
    // The session game asks for 30 frames a second and this run is paced, so 0.3 seconds are about
    // nine frames with the key down.
    return send("keydown " + keys + " sleep 0.3 keyup " + keys + " sleep 0.2");
  };
  EXPECT_EQ(send("mousemove 400 300 sleep 0.2"), 0);
  EXPECT_EQ(press("space"), 0);
  EXPECT_EQ(send("mousemove 450 320 click 1 sleep 0.1 mousedown 1 mousemove 500 350 sleep 0.3 mouseup 1"), 0);
  EXPECT_EQ(send("keydown space sleep 0.6 keyup space sleep 0.2"), 0);  // held across many frames
  // ENTER goes up before ALT, while the game waits inside the frame for that release; the
  // recording is checked for this below.
  EXPECT_EQ(send("keydown alt keydown Return sleep 0.4 keyup Return keyup alt sleep 0.3"), 0);  // ALT+ENTER
  EXPECT_EQ(send("keydown ctrl keydown alt keydown p sleep 0.4 keyup p keyup alt keyup ctrl sleep 0.3"), 0);
  EXPECT_EQ(press("space"), 0);
  EXPECT_EQ(press("Escape"), 0);
  // The game is waited for before the server is stopped, since a lost display would end it in
  // another way than ESCAPE does.
  int recorded = wait_status(game);
  // Read now, because play removes state.sav before the replay.
  std::string rec_save = slurp(dir + "/state.sav");
  kill(x, SIGTERM);
  waitpid(x, nullptr, 0);
  // Checked only after the server is stopped and reaped, so a failure here does not leave Xvfb
  // running.
  ASSERT_EQ(recorded, 3);
  std::string text = slurp(dir + "/s.rec");
  EXPECT_NE(text.find(" keydown 13 "), std::string::npos) << "ENTER reached the game";
  EXPECT_NE(text.find(" keydown 112 "), std::string::npos) << "P reached the game";
  EXPECT_NE(text.find(" button down 1 "), std::string::npos);
  for (const char* released : {" keyup 13 ", " keyup 112 "}) {
    size_t at = text.find(released);
    ASSERT_NE(at, std::string::npos) << released;
    size_t line = text.rfind('\n', at) + 1;
    EXPECT_NE(text.substr(line, at - line).find('.'), std::string::npos)
        << "the release came inside the wait: " << text.substr(line, at - line);
  }

  // The X server is gone by now, so the replay has to do without a window. The environment given
  // here replaces play's default, so ZOT_SPLASH is not set for this run.
  Played rep = play(dir, {"--replay", "s.rec", "--unpaced"}, "rep", {"ZOT_HEADLESS=1"});
  EXPECT_EQ(rep.run.status, 3) << rep.run.err;
  EXPECT_EQ(rep.save, rec_save);
  ToolRun same = zcmp(dir + "/rec", dir + "/rep");
  EXPECT_EQ(same.status, 0) << same.out;
}

}  // namespace
