// errors_test.cpp - the exact bytes and exit status of every way a program
// can end badly, and the dispatcher's own built-ins.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "core/memory_image.h"
#include "core/scheduler.h"
#include "tests/support/harness.h"

namespace {

// One row of the table of bad endings. The body is pasted into a small program that runs inside
// the test process, and the row passes only if the run ended itself with exactly this output and
// status.
struct ErrorCase {
  // Becomes the test's name through the lambda that closes the table, so it must be unique there
  // and hold only letters, digits and underscores.
  const char* name;
  std::string body;  // code of the main process
  std::string out;   // the whole standard output
  int status;  // 1 after an error
};

std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; i++) r += s;
  return r;
}

// Empty because each row carries all its data. The plain TEST(Errors, ...) below does not use this
// class; the "Table" prefix keeps the two suites apart in gtest.
class Errors : public testing::TestWithParam<ErrorCase> {};

TEST_P(Errors, ExactOutputAndStatus) {
  const ErrorCase& c = GetParam();
  // `rec` spawns itself before it reaches its FRAME, so the spawns nest until the stack overflows.
  // `idle` stops at its FRAME and stays alive, so a main that spawns it in a loop without a FRAME
  // piles up processes until there are too many.
  std::string src = "global r = 0\nprocess main()\n" + c.body + "\n  RETURN\nprocess rec()\n  SPAWN rec\n  FRAME\n"
                    "process idle()\n  FRAME\n  RETURN\n";
  InProcessRun run = run_in_process(src, 5000);
  // The body is followed by RETURN, so one that fails to end the run falls through to a normal end
  // and is caught here.
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.out, c.out);
}

const std::string RT = "ZOT Execution error: ";

// Accented letters are single bytes, not UTF-8. A literal is split where the next letter is a hex
// digit: "c\xa2" "digo" in one piece would read the d as part of the escape. Address 262144 must
// already be refused. `stack_empty` takes 65 values with POP alone, while `builtin_without_args`
// stops at 64 and leaves the next removal to the built-in. `exit_two_args` shows that the last
// value pushed is the status, and that 300 arrives whole, where a real process status would keep
// only 300 - 256 = 44.
INSTANTIATE_TEST_SUITE_P(
    Table, Errors,
    testing::Values(
        ErrorCase{"chkid", "  PUSH 12345\n  CHKID", RT + "Se intent\xa2 acceder a un proceso inv\xa0lido.", 1},
        ErrorCase{"key0", "  PUSH 0\n  BUILTIN key",
                  RT + "Llamada a key() con un c\xa2" "digo de tecla inexistente. (key)", 1},
        ErrorCase{"key128", "  PUSH 128\n  BUILTIN key",
                  RT + "Llamada a key() con un c\xa2" "digo de tecla inexistente. (key)", 1},
        ErrorCase{"joy4", "  PUSH 4\n  BUILTIN get_joy_button",
                  RT + "N\xa3mero de bot\xa2n incorrecto (debe estar entre 0 y 3). (get_joy_button)", 1},
        ErrorCase{"joyneg", "  PUSH -1\n  BUILTIN get_joy_button",
                  RT + "N\xa3mero de bot\xa2n incorrecto (debe estar entre 0 y 3). (get_joy_button)", 1},
        ErrorCase{"spawn_depth", "  SPAWN rec", "Error: Stack overflow!", 1},
        ErrorCase{"too_many", "loop:\n  SPAWN idle\n  POP\n  JUMP loop", "Error: Too many process!", 1},
        ErrorCase{"load_high", "  PUSH 300000\n  LOAD", RT + "Se intent\xa2 acceder fuera de la memoria.", 1},
        ErrorCase{"load_negative", "  PUSH -1\n  LOAD", RT + "Se intent\xa2 acceder fuera de la memoria.", 1},
        ErrorCase{"store_end", "  PUSH 262144\n  PUSH 1\n  ASSIGN", RT + "Se intent\xa2 acceder fuera de la memoria.",
                  1},
        ErrorCase{"inc_far", "  PUSH 999999\n  POSTINC", RT + "Se intent\xa2 acceder fuera de la memoria.", 1},
        ErrorCase{"jump_out", "  JUMP 300000", RT + "Se intent\xa2 ejecutar c\xa2" "digo fuera de la memoria.", 1},
        ErrorCase{"stack_empty", repeat("  POP\n", 65),
                  RT + "Se intent\xa2 sacar un valor de la pila vac\xa1" "a.", 1},
        ErrorCase{"builtin_without_args", repeat("  POP\n", 64) + "  BUILTIN fget_dist",
                  RT + "Se intent\xa2 sacar un valor de la pila vac\xa1" "a.", 1},
        ErrorCase{"return_too_many", "  RETURN 1000", RT + "Se intent\xa2 sacar un valor de la pila vac\xa1" "a.", 1},
        ErrorCase{"expression_stack", "loop:\n  PUSH 1\n  JUMP loop", "Error: Stack overflow!", 1},
        ErrorCase{"exit_status", "  PUSH 7\n  BUILTIN exit", "", 7},
        ErrorCase{"exit_two_args", "  PUSH 1\n  PUSH 300\n  BUILTIN exit", "", 300}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// Without a plug-in loader no IMPORT can succeed.
TEST(Errors, ImportNamesAText) {
  InProcessRun run = run_in_process("text lib \"missing.so\"\nprocess main()\n  IMPORT lib\n  RETURN\n", 2);
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.out, "Loading dll [./missing.so]\nNot found\nError: DLL not found!");
}

// ---- the dispatcher's own built-ins ----------------------------------------------

struct BuiltinCase {
  const char* name;
  // Must leave exactly one value: the address of r is pushed before it, and the ASSIGN after it
  // takes both.
  std::string body;  // leaves a value that is stored in r
  int32_t want;
  std::string out;
};
class DispatcherBuiltins : public testing::TestWithParam<BuiltinCase> {};

TEST_P(DispatcherBuiltins, Result) {
  const BuiltinCase& c = GetParam();
  std::string src = "global r = 0\nprocess main()\n  PUSH r\n" + c.body + "\n  ASSIGN\n  POP\n  RETURN\n";
  InProcessRun run = run_in_process(src, 2);
  // Checked apart from the value: a built-in that ended the run would leave r at its initial 0,
  // which is just what rows such as `stop_cd` expect.
  EXPECT_FALSE(run.exited) << run.out;
  // Reads the global memory image after the run, so it has to come before another program is run.
  EXPECT_EQ(mem[sym("r")], c.want);
  EXPECT_EQ(run.out, c.out);
}

// The two rows with unassigned numbers expect the pushed 5 back, so such a call leaves the stack
// as it was. `abs_min` has no positive counterpart in 32 bits and stays INT_MIN. `set_fps` returns
// the rate after limiting it: 3 and 20 become 4 and 10, 500 and -1 become 100 and 0.
INSTANTIATE_TEST_SUITE_P(
    Table, DispatcherBuiltins,
    testing::Values(BuiltinCase{"unknown_number", "  PUSH 5\n  BUILTIN 80", 5, ""},
                    BuiltinCase{"negative_number", "  PUSH 5\n  BUILTIN -3", 5, ""},
                    BuiltinCase{"abs", "  PUSH -9\n  BUILTIN abs", 9, ""},
                    BuiltinCase{"abs_min", "  PUSH -2147483648\n  BUILTIN abs", INT_MIN, ""},
                    BuiltinCase{"system", "  PUSH 5\n  BUILTIN system", 5, ""},
                    BuiltinCase{"play_cd", "  PUSH 5\n  BUILTIN play_cd", 5, ""},
                    BuiltinCase{"stop_cd", "  BUILTIN stop_cd", 0, ""},
                    BuiltinCase{"is_playing_cd", "  BUILTIN is_playing_cd", 0, ""},
                    BuiltinCase{"reset_sound", "  BUILTIN reset_sound", 0, ""},
                    BuiltinCase{"joy_button_3", "  PUSH 3\n  BUILTIN get_joy_button", 1, ""},
                    BuiltinCase{"rand_seed", "  PUSH 1234\n  BUILTIN rand_seed", 1234, ""},
                    BuiltinCase{"set_fps_low", "  PUSH 3\n  PUSH 20\n  BUILTIN set_fps", 4, "setting fps(4,10)\n"},
                    BuiltinCase{"set_fps_high", "  PUSH 500\n  PUSH -1\n  BUILTIN set_fps", 100,
                                "setting fps(100,0)\n"}),
    [](const testing::TestParamInfo<BuiltinCase>& info) { return std::string(info.param.name); });

TEST(DispatcherBuiltins, SetFpsSetsThePace) {
  run_in_process("global r = 0\nprocess main()\n  PUSH 25\n  PUSH 3\n  BUILTIN set_fps\n  POP\n  RETURN\n", 2);
  // A rate of 25 lies within the limits and gives 100 / 25 = 4.0; the second argument, 3, is
  // stored unchanged. Both are globals that keep their values after the run.
  EXPECT_DOUBLE_EQ(ireloj, 4.0);
  EXPECT_EQ(max_saltos, 3);
}

}  // namespace
