// interpreter_test.cpp - the opcodes, each run both as the plain sequence
// and in the forms the decoder fuses, which must agree.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "core/memory_image.h"
#include "tests/support/harness.h"

namespace {

std::string num(int64_t v) { return std::to_string(v); }

// Runs `body` inside the main process with globals r, a, b; returns r.
int32_t run_body(const std::string& body, int32_t a = 0, int32_t b = 0) {
  std::string src = "global r = 0, a = " + num(a) + ", b = " + num(b) + "\nprocess main()\n" + body +
                    "\n  RETURN\n";
  InProcessRun run = run_in_process(src, 3);
  EXPECT_FALSE(run.exited) << run.out;
  return mem[sym("r")];
}

struct BinCase {
  const char* op;
  int32_t u, v, want;
};

class BinaryOps : public testing::TestWithParam<BinCase> {};

// r = u OP v with v as a constant operand (fused), and with v loaded from a
// variable (the plain opcode).
TEST_P(BinaryOps, ConstantAndVariableFormsAgree) {
  const BinCase& c = GetParam();
  std::string fused = "  PUSH r\n  PUSH " + num(c.u) + "\n  PUSH " + num(c.v) + "\n  " + c.op + "\n  ASSIGN\n  POP";
  std::string plain = "  PUSH r\n  PUSH a\n  LOAD\n  PUSH b\n  LOAD\n  " + std::string(c.op) + "\n  ASSIGN\n  POP";
  EXPECT_EQ(run_body(fused), c.want) << c.op << " " << c.u << " " << c.v;
  EXPECT_EQ(run_body(plain, c.u, c.v), c.want) << c.op << " " << c.u << " " << c.v;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BinaryOps,
    testing::Values(BinCase{"ADD", 5, 7, 12}, BinCase{"ADD", INT_MAX, 1, INT_MIN}, BinCase{"SUB", 5, 7, -2},
                    BinCase{"SUB", INT_MIN, 1, INT_MAX}, BinCase{"MUL", 65536, 65536, 0},
                    BinCase{"MUL", -3, 7, -21}, BinCase{"QUOT", 7, 2, 3}, BinCase{"QUOT", -7, 2, -3},
                    BinCase{"QUOT", 7, 0, 7}, BinCase{"QUOT", INT_MIN, -1, INT_MIN}, BinCase{"REM", 7, 3, 1},
                    BinCase{"REM", -7, 3, -1}, BinCase{"REM", 7, 0, 7}, BinCase{"REM", 7, -2, 7},
                    BinCase{"REM", INT_MIN, -1, INT_MIN}, BinCase{"OR", 12, 3, 15}, BinCase{"XOR", 12, 10, 6},
                    BinCase{"AND", 12, 10, 8}, BinCase{"SHL", 1, 33, 2}, BinCase{"SHL", 1, 31, INT_MIN},
                    BinCase{"SHR", -8, 1, -4}, BinCase{"SHR", -8, 33, -4}, BinCase{"SHR", INT_MIN, 31, -1},
                    BinCase{"EQ", 3, 3, 1}, BinCase{"EQ", 3, 4, 0}, BinCase{"NE", 3, 4, 1},
                    BinCase{"GT", -1, -2, 1}, BinCase{"GT", -2, -1, 0}, BinCase{"LT", INT_MIN, INT_MAX, 1},
                    BinCase{"LE", 4, 4, 1}, BinCase{"LE", 5, 4, 0}, BinCase{"GE", 4, 5, 0},
                    BinCase{"GE", 4, 4, 1}));

struct UnaryCase {
  const char* op;
  int32_t v, want;
};
class UnaryOps : public testing::TestWithParam<UnaryCase> {};
TEST_P(UnaryOps, Result) {
  const UnaryCase& c = GetParam();
  EXPECT_EQ(run_body("  PUSH r\n  PUSH a\n  LOAD\n  " + std::string(c.op) + "\n  ASSIGN\n  POP", c.v), c.want);
}
INSTANTIATE_TEST_SUITE_P(Table, UnaryOps,
                         testing::Values(UnaryCase{"NEG", 5, -5}, UnaryCase{"NEG", INT_MIN, INT_MIN},
                                         UnaryCase{"NOT", 0, -1}, UnaryCase{"NOT", 0x0F0F0F0F, int32_t(0xF0F0F0F0)}));

struct AsgCase {
  const char* op;
  int32_t var, v;
  int32_t want_var, want_result;
};
class AssignOps : public testing::TestWithParam<AsgCase> {};

// a OP= v: the variable afterwards, and the value of the expression; once
// with the result kept and once dropped right away (the fused form).
TEST_P(AssignOps, VariableAndResult) {
  const AsgCase& c = GetParam();
  bool unary = std::string(c.op).find("INC") != std::string::npos || std::string(c.op).find("DEC") != std::string::npos;
  std::string operand = unary ? "" : "  PUSH " + num(c.v) + "\n";
  std::string keep = "  PUSH r\n  PUSH a\n" + operand + "  " + c.op + "\n  ASSIGN\n  POP";
  EXPECT_EQ(run_body(keep, c.var), c.want_result) << c.op;
  EXPECT_EQ(mem[sym("a")], c.want_var) << c.op;
  std::string drop = "  PUSH a\n" + operand + "  " + c.op + "\n  POP";
  run_body(drop, c.var);
  EXPECT_EQ(mem[sym("a")], c.want_var) << c.op << " dropped";
}
INSTANTIATE_TEST_SUITE_P(
    Table, AssignOps,
    testing::Values(AsgCase{"ADDASG", 7, 5, 12, 12}, AsgCase{"SUBASG", 7, 5, 2, 2}, AsgCase{"MULASG", 7, 5, 35, 35},
                    AsgCase{"QUOTASG", 7, 2, 3, 3}, AsgCase{"QUOTASG", 7, 0, 7, 7},
                    AsgCase{"QUOTASG", INT_MIN, -1, INT_MIN, INT_MIN}, AsgCase{"REMASG", 7, -2, 1, 1},
                    AsgCase{"REMASG", 7, 0, 7, 7}, AsgCase{"REMASG", INT_MIN, -1, 0, 0},
                    AsgCase{"ANDASG", 12, 10, 8, 8}, AsgCase{"ORASG", 12, 3, 15, 15},
                    AsgCase{"XORASG", 12, 10, 6, 6}, AsgCase{"SHRASG", -8, 1, -4, -4},
                    AsgCase{"SHLASG", 3, 34, 12, 12}, AsgCase{"PREINC", 7, 0, 8, 8},
                    AsgCase{"POSTINC", 7, 0, 8, 7}, AsgCase{"PREDEC", 7, 0, 6, 6},
                    AsgCase{"POSTDEC", INT_MIN, 0, INT_MAX, INT_MIN}));

// Locals reached as offset + ADDID take the same fused forms.
TEST(Interpreter, LocalVariableForms) {
  const char* src = R"(
global r = 0, r2 = 0
process main()
  private i = 10, s
  PUSH s
  ADDID
  PUSH 5
  ASSIGN
  POP
  PUSH i
  ADDID
  POSTINC
  POP
  PUSH s
  ADDID
  PUSH 3
  SUBASG
  POP
  PUSH r
  PUSH i
  ADDID
  LOAD
  PUSH s
  ADDID
  LOAD
  MUL
  ASSIGN
  POP
  PUSH i
  ADDID
  LOAD
  PUSH 11
  EQ
  JFALSE no
  PUSH r2
  PUSH 1
  ASSIGN
  POP
no:
  RETURN
)";
  run_in_process(src, 2);
  EXPECT_EQ(mem[sym("r")], 22);  // i = 11, s = 2
  EXPECT_EQ(mem[sym("r2")], 1);
}

struct JumpCase {
  int32_t cond;
  int32_t want;  // 1: JFALSE jumped
};
class JfalseBit0 : public testing::TestWithParam<JumpCase> {};
TEST_P(JfalseBit0, TestsOnlyBitZero) {
  std::string body = "  PUSH a\n  LOAD\n  JFALSE yes\n  JUMP done\nyes:\n  PUSH r\n  PUSH 1\n  ASSIGN\n  POP\ndone:";
  EXPECT_EQ(run_body(body, GetParam().cond), GetParam().want);
}
INSTANTIATE_TEST_SUITE_P(Table, JfalseBit0,
                         testing::Values(JumpCase{0, 1}, JumpCase{1, 0}, JumpCase{2, 1}, JumpCase{-1, 0},
                                         JumpCase{-2, 1}));

TEST(Interpreter, CaseAndCaseRange) {
  // r counts the arms taken for a = 5: CASE 4 no, CASE 5 yes, range 1..4 no,
  // range 5..9 yes; the tested value stays on the stack until POP.
  const char* body = R"(
  PUSH a
  LOAD
  PUSH 4
  CASE c1
  PUSH r
  PUSH 100
  ADDASG
  POP
c1:
  PUSH 5
  CASE c2
  PUSH r
  PUSH 1
  ADDASG
  POP
c2:
  PUSH 1
  PUSH 4
  CASERANGE c3
  PUSH r
  PUSH 100
  ADDASG
  POP
c3:
  PUSH 5
  PUSH 9
  CASERANGE c4
  PUSH r
  PUSH 10
  ADDASG
  POP
c4:
  PUSH b
  PUSH 5
  ASSIGN
  POP
  POP)";
  EXPECT_EQ(run_body(body, 5), 11);
}

// Only the low byte of a code cell is the opcode; 59..255 do nothing.
TEST(Interpreter, OpcodeIsTheLowByte) {
  const char* body = R"(
  .word 0x12345600
  .word 59
  .word 255
  .word 0x7F00003B
  PUSH r
  .word 0x00000101, 42
  PUSH 0
  ADD
  .word 0xABCDEF02
  POP)";
  EXPECT_EQ(run_body(body), 42);
}

TEST(Interpreter, SkipStepsOverItsOperand) {
  EXPECT_EQ(run_body("  SKIP 28\n  PUSH r\n  PUSH 9\n  ASSIGN\n  POP"), 9);
}

// A program that rewrites its own code runs what it wrote: the constant of
// a fused compare-and-jump, and the POP right after an assignment.
TEST(Interpreter, SelfModifyingCodeRunsAsWritten) {
  const char* src = R"(
global r = 0, n = 0
process main()
loop:
  PUSH n
  LOAD
  PUSH 3
cst:
  LT
  JFALSE out
  PUSH n
  POSTINC
  POP
  PUSH r
  PUSH r
  LOAD
  PUSH 10
  ADD
  ASSIGN
  POP
  PUSH cst-1
  PUSH 5
  ASSIGN
  POP
  JUMP loop
out:
  RETURN
)";
  run_in_process(src, 2);
  // The limit becomes 5 after the first pass: five passes in all.
  EXPECT_EQ(mem[sym("n")], 5);
  EXPECT_EQ(mem[sym("r")], 50);
}

TEST(Interpreter, StoreOverwritingTheFollowingPop) {
  // ASSIGN writes 1 (PUSH) over the POP that follows it, so the next cell
  // becomes its operand: the program pushes 7, adds it to the 1 that the
  // assignment left, and stores 8.
  const char* src = R"(
global r = 0
process main()
  PUSH r
  PUSH here
  PUSH 1
  ASSIGN
here:
  POP
  .word 7
  ADD
  ASSIGN
  POP
  RETURN
)";
  run_in_process(src, 2);
  EXPECT_EQ(mem[sym("r")], 8);
}

}  // namespace
