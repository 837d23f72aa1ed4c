// debugger_test.cpp - the debugger console of the real zot32run driven
// through a pipe (a command, then its answer up to the next prompt), and
// the profile of a game whose two process types differ tenfold.
//
// Depends on: tests/support/harness.h (programs, temporary directories),
// the assembler's symbol file.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tools/zasm/zasm.h"

namespace {

// Writes DIR/NAME.prg and DIR/NAME.sym; returns the symbols.
std::map<std::string, int> write_game(const std::string& source, const std::string& dir, const std::string& name) {
  ZasmResult r = zasm_assemble(source);
  EXPECT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(zasm_write_program(r.cells, dir + "/" + name + ".prg"), "");
  std::ofstream(dir + "/" + name + ".sym", std::ios::binary) << zasm_symbol_text(r);
  return r.symbols;
}

// zot32run --debug with its standard input and error on pipes.
class Console {
 public:
  Console(const std::string& dir, const std::vector<std::string>& args) {
    int in[2], err[2], out[2];
    if (pipe(in) != 0 || pipe(err) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      for (int fd : {in[0], in[1], err[0], err[1], out[0], out[1]}) close(fd);
      if (chdir(dir.c_str()) != 0) _exit(127);
      setenv("ZOT_HEADLESS", "1", 1);
      setenv("ZOT_SPLASH", "0", 1);
      setenv("ZOT_UNPACED", "1", 1);
      setenv("XDG_CONFIG_HOME", "/nonexistent", 1);
      std::vector<std::string> all = {ZOT32RUN_PATH, "-q", "--debug"};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(err[1]);
    close(out[1]);
    in_ = in[1];
    err_ = err[0];
    out_ = out[0];
  }
  ~Console() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Standard error up to the next prompt (or the end of the run).
  std::string answer() {
    std::string got;
    while (got.size() < 6 || got.compare(got.size() - 6, 6, "(zdb) ") != 0) {
      pollfd p{err_, POLLIN, 0};
      if (poll(&p, 1, 30000) <= 0) break;  // no answer in 30 s: the test fails on its text
      char buf[4096];
      ssize_t n = read(err_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, size_t(n));
    }
    return got;
  }
  void type(const std::string& line) {
    std::string l = line + "\n";
    EXPECT_EQ(write(in_, l.data(), l.size()), ssize_t(l.size()));
  }
  std::string send(const std::string& line) {
    type(line);
    return answer();
  }
  void signal(int sig) { kill(pid_, sig); }
  // Ends the commands and waits for the run's end: its status.
  int finish(std::string& out, std::string& err) {
    close(in_);
    char buf[4096];
    ssize_t n;
    while ((n = read(err_, buf, sizeof buf)) > 0) err.append(buf, size_t(n));
    while ((n = read(out_, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    int wstatus = 0;
    waitpid(pid_, &wstatus, 0);
    ended_ = true;
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, err_ = -1, out_ = -1;
  bool ended_ = false;
};

constexpr char three_processes[] = R"(
global score = 0
process main()
  SPAWN ball
  POP
  SPAWN ball
  POP
loop:
  PUSH score
  POSTINC
  POP
  FRAME
  JUMP loop
end process

process ball()
  private speed = 3
.move:
  PUSH x
  ADDID
  PUSH speed
  ADDID
  LOAD
  ADDASG
  POP
  FRAME
  JUMP .move
end process
)";

std::string cell(int n) { return "cell " + std::to_string(n); }

TEST(DebuggerConsole, BreakPsPrintSetStepNextFrameWatch) {
  std::string dir = temp_dir("debug_three");
  auto s = write_game(three_processes, dir, "three");
  const int loop = s.at("loop"), score = s.at("score");
  Console c(dir, {"--frames", "40", "three.prg"});
  EXPECT_NE(c.answer().find("stopped: before the first frame"), std::string::npos);
  EXPECT_EQ(c.send("break loop"), "breakpoint at " + cell(loop) + " (loop)\n(zdb) ");

  std::string at = c.send("continue");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(at, m, std::regex("in process (\\d+) \\(main\\): PUSH 256"))) << at;
  const std::string main_id = m[1];
  EXPECT_NE(at.find("stopped: breakpoint at " + cell(loop) + " (loop)"), std::string::npos) << at;

  // ps: the three processes by name; the balls' father is main.
  std::string ps = c.send("ps");
  std::vector<std::string> balls;
  std::regex row("\\n\\s*(\\d+) (\\w+)\\s+alive\\s+0\\s+(-?\\d+)\\s+0\\s+0\\s+0\\s+0\\s+100\\s+0\\s+(\\d+)");
  int mains = 0;
  for (auto it = std::sregex_iterator(ps.begin(), ps.end(), row); it != std::sregex_iterator(); ++it) {
    if ((*it)[2] == "ball") {
      balls.push_back((*it)[1]);
      EXPECT_EQ((*it)[4], main_id);
    }
    mains += (*it)[2] == "main";
  }
  EXPECT_EQ(mains, 1) << ps;
  ASSERT_EQ(balls.size(), 2u) << ps;
  EXPECT_NE(ps.find("3 process(es)"), std::string::npos);
  const std::string& ball = balls[0];

  // A private local by its process-qualified name; set goes into the game.
  EXPECT_NE(c.send("print " + ball + ".speed").find(ball + ".speed = 3 "), std::string::npos);
  EXPECT_NE(c.send("set " + ball + ".speed 10").find(ball + ".speed = 10 "), std::string::npos);
  std::string x0 = c.send("print " + ball + ".x");
  ASSERT_TRUE(std::regex_search(x0, m, std::regex("= (-?\\d+) ")));
  const int x_before = std::stoi(m[1]);

  // step: the next instruction; next: to the end of main's turn.
  EXPECT_NE(c.send("step").find("stopped: step\n  at " + cell(loop + 2) + " in process " + main_id +
                                " (main): POSTINC"),
            std::string::npos);
  EXPECT_NE(c.send("next").find("stopped: the end of the turn\n  at " + cell(loop + 4) + " in process " +
                                main_id + " (main): FRAME 0"),
            std::string::npos);
  EXPECT_EQ(c.send("delete loop"), "no breakpoint at " + cell(loop) + " (loop)\n(zdb) ");
  // The first frame is still running: five frame ends later is frame 5.
  EXPECT_NE(c.send("frame 5").find("stopped: after frame 5\n  between frames, after frame 5"), std::string::npos);
  std::string x1 = c.send("print " + ball + ".x");
  ASSERT_TRUE(std::regex_search(x1, m, std::regex("= (-?\\d+) ")));
  // The balls had moved in frame 1 already (their first run, inside main's
  // SPAWN): frames 2 to 5 moved them with the speed that was set.
  EXPECT_EQ(std::stoi(m[1]), x_before + 4 * 10);
  EXPECT_NE(c.send("print score").find("score = 5 (cell " + std::to_string(score) + ")"), std::string::npos);

  // watch: stops after the writing instruction, naming it and the process.
  c.send("watch score");
  EXPECT_NE(c.send("continue").find("stopped: watch score (cell " + std::to_string(score) +
                                    ") changed from 5 to 6, written by process " + main_id + " (main) at " +
                                    cell(loop + 2) + ": POSTINC\n  at " + cell(loop + 3)),
            std::string::npos);
  std::string bt = c.send("bt");
  EXPECT_NE(bt.find("#0 process " + main_id + " (main)"), std::string::npos) << bt;

  std::string out, err;
  EXPECT_EQ(c.finish(out, err), 0);  // no more commands: the game runs to its 40 frames
  EXPECT_EQ(out, "");                // nothing of the debugger on the game's output
}

TEST(DebuggerConsole, BreakErrorStopsBeforeTheShutDown) {
  std::string dir = temp_dir("debug_error");
  const std::string source = R"(
process main()
  SPAWN worker
  POP
  FRAME
  RETURN
end process
process worker()
  FRAME
  PUSH 300000
  LOAD
  POP
  RETURN
end process
)";
  auto s = write_game(source, dir, "bad");
  ProcessRun plain = run_zot({ZOT32RUN_PATH, "-q", "bad.prg"}, dir);
  ASSERT_EQ(plain.status, 1);

  Console c(dir, {"bad.prg"});
  c.answer();
  std::string stop = c.send("continue");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      stop, m, std::regex("stopped: the error above; 'continue' ends the run\n  at cell (\\d+) in process (\\d+) "
                          "\\(worker\\): LOAD")))
      << stop;
  EXPECT_EQ(std::stoi(m[1]), s.at("worker") + 8);  // PARAMS 0, SETTYPE, FRAME, PUSH
  const std::string worker = m[2];
  EXPECT_NE(c.send("bt").find("#0 process " + worker + " (worker)"), std::string::npos);
  EXPECT_NE(c.send("ps").find(worker + " worker"), std::string::npos);
  c.send("continue");
  std::string out, err;
  EXPECT_EQ(c.finish(out, err), plain.status);
  EXPECT_EQ(out, plain.out);  // the message as without the debugger
}

TEST(DebuggerConsole, CtrlCAndPauseStopARunningGame) {
  std::string dir = temp_dir("debug_pause");
  auto s = write_game("process main()\nspin:\n  JUMP spin\nend process\n", dir, "spin");
  Console c(dir, {"spin.prg"});
  c.answer();
  const std::string at = "  at cell " + std::to_string(s.at("spin")) + " (spin) in process ";
  // CTRL+C in the console: SIGINT stops the game instead of ending it
  // (wherever it is: it may come before the game goes on).
  c.type("continue");
  c.signal(SIGINT);
  std::string stop = c.answer();
  EXPECT_NE(stop.find("stopped: paused\n  at cell "), std::string::npos) << stop;
  EXPECT_EQ(c.send("break spin").find("breakpoint at cell"), 0u);
  EXPECT_NE(c.send("continue").find("stopped: breakpoint"), std::string::npos);
  c.send("delete spin");
  // `pause` typed while the game runs.
  c.type("continue");
  stop = c.send("pause");
  EXPECT_NE(stop.find("stopped: paused\n" + at), std::string::npos) << stop;
  // The other signals still end the run as they do without the debugger.
  c.type("continue");
  c.signal(SIGTERM);
  std::string out, err;
  EXPECT_EQ(c.finish(out, err), 128 + SIGTERM);
}

// Two process types: `heavy` loops ten times as long as `light` in every
// turn; `light` calls rand once per turn.
std::string tenfold(int light_steps) {
  auto body = [](const std::string& name, int steps, bool calls) {
    return "process " + name + "()\n  private i\n.frame:\n  PUSH i\n  ADDID\n  PUSH 0\n  ASSIGN\n  POP\n" +
           (calls ? std::string("  PUSH 1\n  PUSH 6\n  BUILTIN rand\n  POP\n") : std::string()) +
           ".loop:\n  PUSH i\n  ADDID\n  POSTINC\n  POP\n  PUSH i\n  ADDID\n  LOAD\n  PUSH " +
           std::to_string(steps) + "\n  LT\n  JFALSE .end\n  JUMP .loop\n.end:\n  FRAME\n  JUMP .frame\nend process\n";
  };
  return "process main()\n  private t\n  SPAWN light\n  POP\n  SPAWN heavy\n  POP\n.loop:\n  PUSH t\n  ADDID\n"
         "  POSTINC\n  POP\n  PUSH t\n  ADDID\n  LOAD\n  PUSH 100\n  LT\n  JFALSE .done\n  FRAME\n  JUMP .loop\n"
         ".done:\n  PUSH 0\n  BUILTIN exit\nend process\n" +
         body("light", light_steps, true) + body("heavy", 10 * light_steps, false);
}

// The profile's table: name -> its numbers.
std::map<std::string, std::vector<double>> profile_rows(const std::string& path) {
  std::ifstream table(path);
  std::string line;
  std::map<std::string, std::vector<double>> rows;
  while (std::getline(table, line)) {
    std::istringstream ls(line);
    std::string name;
    double v;
    ls >> name;
    std::vector<double> values;
    while (ls >> v) values.push_back(v);
    if (values.size() >= 2) rows[name] = values;
  }
  return rows;
}

TEST(Profiler, TenfoldLoopsShowTheirRatio) {
  std::string dir = temp_dir("profile");
  write_game(tenfold(30000), dir, "tenfold");
  // Time is the machine's: a run that another program slowed down at the
  // wrong moment is run again, up to three runs in all.
  std::map<std::string, std::vector<double>> rows;
  double time = 0;
  for (int run = 0; run < 3; run++) {
    ProcessRun r = run_zot({ZOT32RUN_PATH, "-q", "--profile", "prof.txt", "tenfold.prg"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    rows = profile_rows(dir + "/prof.txt");
    ASSERT_TRUE(rows.count("heavy") && rows.count("light") && rows.count("rand")) << r.err;
    time = rows["heavy"][2] / rows["light"][2];
    if (time > 8.0 && time < 12.0) break;
  }
  EXPECT_GT(time, 8.0);
  EXPECT_LT(time, 12.0);
  // Turns: frames 2 to 99; in frame 1 both run inside main's SPAWN, in
  // frame 100 main ends the run first.
  EXPECT_EQ(rows["heavy"][0], 98);
  EXPECT_EQ(rows["light"][0], 98);
  double opcodes = rows["heavy"][1] / rows["light"][1];
  EXPECT_GT(opcodes, 9.9);
  EXPECT_LT(opcodes, 10.1);
  EXPECT_EQ(rows["rand"][0], 99);  // calls: frames 1 to 99

  std::ifstream folded(dir + "/prof.txt.folded");
  std::string line;
  std::map<std::string, long> stacks;
  while (std::getline(folded, line)) {
    size_t sp = line.rfind(' ');
    ASSERT_NE(sp, std::string::npos) << line;
    stacks[line.substr(0, sp)] = std::stol(line.substr(sp + 1));
  }
  EXPECT_TRUE(stacks.count("light;rand")) << "no light;rand stack";
  ASSERT_TRUE(stacks.count("heavy") && stacks.count("light"));
  EXPECT_GT(stacks["heavy"], 5 * stacks["light"]);
}

TEST(Profiler, OffWritesNothingAndChangesNoOutput) {
  std::string dir = temp_dir("profile_off");
  write_game(tenfold(10), dir, "tenfold");
  ProcessRun plain = run_zot({ZOT32RUN_PATH, "tenfold.prg"}, dir);
  ProcessRun profiled = run_zot({ZOT32RUN_PATH, "--profile", "p.txt", "tenfold.prg"}, dir);
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(profiled.status, plain.status);
  EXPECT_EQ(profiled.out, plain.out);
}

}  // namespace
