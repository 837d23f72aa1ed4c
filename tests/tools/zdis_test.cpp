// zdis_test.cpp - the disassembler: round trip through zasm, garbage input,
// program files.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/memory_image.h"
#include "core/opcodes.h"
#include "tools/zasm/zasm.h"
#include "tools/zdis/zdis.h"

namespace {

// Checks the disassembler from both ends: zasm_assemble turns source text into cells and the
// listing zdis_disassemble makes of them is searched for expected pieces, while hand-built, random
// and truncated images supply input that the assembler would not produce. demo_src is shared by
// the round trip, the file reading and the truncation test, so an edit to it can shift the numbers
// they expect. Addresses come from the assembler's symbols where possible, and small helpers turn
// them into the listing lines to look for.
const char* demo_src = R"(global counter = 0
global table[] = {5, 6, 7}
local energy = 100
text hello "hola\n"
.template graphic = 1

process ball(x, y)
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

process main()
  private i
  PUSH 0
  PUSH 160
  PUSH 10
  PUSH 1
  PUSH hello
  BUILTIN write
  POP
loop:
  PUSH i
  ADDID
  LOAD
  PUSH 5
  LT
  JFALSE done
  PUSH 10
  PUSH 190
  BUILTIN rand
  PUSH 20
  SPAWN ball
  POP
  PUSH counter
  POSTINC
  POP
  PUSH i
  ADDID
  POSTINC
  POP
  FRAME
  JUMP loop
done:
  RETURN
end process
)";

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// The line end is part of the piece, so the text after the colon must match to its last character:
// at(258, "PUSH 7") does not match a line that goes on with a comment. The two leading blanks keep
// address 58 from matching inside 1258.
std::string at(int addr, const std::string& rest) { return "  " + std::to_string(addr) + ": " + rest + "\n"; }

TEST(Zdis, RoundTrip) {
  ZasmResult r = zasm_assemble(demo_src);
  ASSERT_TRUE(r.ok()) << r.error;
  std::string out = zdis_disassemble(r.cells);
  // A label with a leading dot belongs to its process and is stored as process name, dot, label,
  // so .move in ball has two dots in its key.
  int ball = r.symbols.at("ball"), main_at = r.symbols.at("main"), loop = r.symbols.at("loop");
  int done = r.symbols.at("done"), move = r.symbols.at("ball..move");
  SCOPED_TRACE(out);
  // header by name
  EXPECT_TRUE(has(out, "image_kind    = 0\n"));
  EXPECT_TRUE(has(out, "entry_ip      = " + std::to_string(main_at) + "\n"));
  // energy is the only declared local and is listed further down at offset 35, so the public part
  // is 35 + 1 = 36 cells long.
  EXPECT_TRUE(has(out, "iloc_pub_len  = 36\n"));
  EXPECT_TRUE(has(out, "iloc_priv_len = 1\n"));
  // the code starts at ball, below the entry point: found through the SPAWN
  EXPECT_TRUE(has(out, "code " + std::to_string(ball) + ".."));
  EXPECT_TRUE(has(out, "L" + std::to_string(ball) + ":\n" + at(ball, "PARAMS 2")));
  // PARAMS 2 fills ball and ball + 1. Each parameter then takes four cells (PUSH, its operand,
  // ADDID, BINDPARAM), so x ends at ball + 5 and y at ball + 9, which puts SETTYPE at ball + 10.
  EXPECT_TRUE(has(out, at(ball + 2, "PUSH 22  ; x")));
  EXPECT_TRUE(has(out, at(ball + 4, "ADDID")));
  EXPECT_TRUE(has(out, at(ball + 5, "BINDPARAM")));
  EXPECT_TRUE(has(out, at(ball + 10, "SETTYPE L" + std::to_string(ball))));
  // PRIVATE sits at ball + 12 and its operand at ball + 13. The operand is the address just past
  // the initial values: the single value 3 lies in ball + 14, hence ball + 15.
  EXPECT_TRUE(has(out, "PRIVATE L" + std::to_string(ball + 15) + "  ; 1 initial value(s)\n"));
  EXPECT_TRUE(has(out, at(ball + 14, ".word 3")));
  EXPECT_TRUE(has(out, "L" + std::to_string(move) + ":\n"));
  EXPECT_TRUE(has(out, "JUMP L" + std::to_string(move) + "\n"));
  // The source writes FRAME bare; the assembled instruction has an operand, here equal to ball's
  // two parameters, just as RETURN in main gets 0.
  EXPECT_TRUE(has(out, "FRAME 2\n"));
  // One joined piece proves that the entry mark ends the line directly before main's first
  // instruction, not merely that both occur somewhere.
  EXPECT_TRUE(has(out, "  ; entry point\n" + at(main_at, "PARAMS 0")));
  EXPECT_TRUE(has(out, "BUILTIN write  ; 16\n"));
  EXPECT_TRUE(has(out, "BUILTIN rand  ; 21\n"));
  EXPECT_TRUE(has(out, "SPAWN L" + std::to_string(ball) + "\n"));
  EXPECT_TRUE(has(out, "L" + std::to_string(loop) + ":\n"));
  EXPECT_TRUE(has(out, "JFALSE L" + std::to_string(done) + "\n"));
  EXPECT_TRUE(has(out, "JUMP L" + std::to_string(loop) + "\n"));
  EXPECT_TRUE(has(out, "L" + std::to_string(done) + ":\n" + at(done, "RETURN 0")));
  EXPECT_TRUE(has(out, "PUSH 256\n"));  // counter
  // globals, template, texts
  EXPECT_TRUE(has(out, "  257 = 5\n"));
  EXPECT_TRUE(has(out, "  25 graphic = 1\n"));
  EXPECT_TRUE(has(out, "  35 local+0 = 100\n"));
  EXPECT_TRUE(has(out, "  T0: \"hola\\n\"\n"));
  // nothing of the globals is listed as code
  EXPECT_FALSE(has(out, at(257, "")));
}

TEST(Zdis, ExplicitRange) {
  // g takes cell 256, so NOP is at 257, PUSH 7 at 258 and 259, and JUMP at 260. The range end is
  // exclusive, which is why 258, 260 lists no JUMP.
  ZasmResult r = zasm_assemble("global g = 1\nNOP\nPUSH 7\nJUMP 258\n");
  ASSERT_TRUE(r.ok()) << r.error;
  std::string out = zdis_disassemble(r.cells, 258, 260);
  EXPECT_TRUE(has(out, "code 258..259\n"));
  EXPECT_TRUE(has(out, at(258, "PUSH 7")));
  EXPECT_FALSE(has(out, "JUMP"));
  out = zdis_disassemble(r.cells);
  EXPECT_TRUE(has(out, "L258:\n" + at(258, "PUSH 7")));
  EXPECT_TRUE(has(out, at(260, "JUMP L258")));
}

TEST(Zdis, OddCells) {
  // a cell with upper bits, a no-op cell, an unknown built-in, a jump out of the code,
  // and an operand missing at the end
  std::vector<int32_t> cells(300, 0);
  cells[hdr::entry_ip] = 256;
  // The code range ends at this address, so cells 256..265 are listed and the PUSH in 265 has no
  // operand within the range, although the vector itself goes on to 299.
  cells[hdr::iloc] = 266;
  cells[256] = 0x100 | OP_ADD;
  cells[257] = 200;
  cells[258] = OP_BUILTIN;
  cells[259] = 99;
  cells[260] = OP_JUMP;
  cells[261] = 5000;
  cells[262] = OP_NOP;
  cells[263] = OP_NOP;
  cells[264] = OP_NOP;
  cells[265] = OP_PUSH;
  std::string out = zdis_disassemble(cells);
  SCOPED_TRACE(out);
  EXPECT_TRUE(has(out, at(256, "ADD  ; cell 0x0000010C, the opcode is its low byte")));
  EXPECT_TRUE(has(out, at(257, ".word 200  ; no opcode (low byte 200): a no-op")));
  EXPECT_TRUE(has(out, at(258, "BUILTIN 99  ; no such built-in: does nothing")));
  EXPECT_TRUE(has(out, at(260, "JUMP 5000  ; outside the code range")));
  EXPECT_TRUE(has(out, at(265, "PUSH  ; the operand is missing (end of the code range)")));
}

// Random cells with a fixed seed: no crash, no read outside the span (run
// under the sanitizers to see it), always a header section.
TEST(Zdis, GarbageCells) {
  std::mt19937 rng(12345);
  const size_t sizes[] = {0, 1, 2, 8, 9, 35, 36, 37, 100, 256, 300, 1000, 5000, 70000};
  for (size_t n : sizes) {
    // Six rounds use each of three fillings twice: raw 32-bit noise, values below 64 with header
    // cells near the image, and extreme header cells. The header is only overwritten when n > 8,
    // because cells up to index 8 are touched.
    for (int round = 0; round < 6; ++round) {
      std::vector<int32_t> cells(n);
      for (auto& c : cells) c = static_cast<int32_t>(rng());
      if (round % 3 == 1) {
        // opcodes with small operands, header pointing inside the image
        for (auto& c : cells) c = static_cast<int32_t>(rng() % 64);
        if (n > 8) {
          // The remainder runs from 0 to n + 9, so a header cell points mostly into the image and
          // now and then just past its end.
          cells[1] = static_cast<int32_t>(rng() % (n + 10));
          cells[2] = static_cast<int32_t>(rng() % (n + 10));
          cells[6] = static_cast<int32_t>(rng() % (n + 10));
          cells[7] = static_cast<int32_t>(rng() % (n + 10));
          cells[8] = static_cast<int32_t>(rng() % (n + 10));
        }
      } else if (round % 3 == 2 && n > 8) {
        // extreme header values
        const int32_t extremes[] = {INT32_MIN, INT32_MAX, -1, 0, static_cast<int32_t>(n), static_cast<int32_t>(n - 1)};
        for (int k = 0; k <= 8; ++k) cells[k] = extremes[rng() % 6];
      }
      std::string out = zdis_disassemble(cells);
      EXPECT_TRUE(has(out, "header\n")) << n;
      if (n < HEADER_CELLS) {
        EXPECT_TRUE(has(out, "too short for a header")) << n;
      }
      // n + 5 is never zero, so the empty image can be tried as well. The two ends may lie past
      // the image or come in reverse order.
      std::string ranged = zdis_disassemble(cells, static_cast<int64_t>(rng() % (n + 5)), static_cast<int64_t>(rng() % (n + 5)));
      EXPECT_TRUE(has(ranged, "header\n"));
    }
  }
}

// A jump target inside an instruction: the instruction before it is listed as
// a raw cell so that the label starts an instruction.
TEST(Zdis, TargetInsideAnInstruction) {
  // The cells from 256 on are PUSH, 1, JUMP, 257. The target 257 holds 1, which is the opcode of
  // PUSH too, so it is listed as a PUSH that takes the JUMP opcode 23 in cell 258 as its operand.
  ZasmResult r = zasm_assemble("main: PUSH 1\nJUMP 257\n");
  ASSERT_TRUE(r.ok()) << r.error;
  std::string out = zdis_disassemble(r.cells);
  EXPECT_TRUE(has(out, at(256, ".word 1  ; would be PUSH, but its operand cell is a jump target")));
  EXPECT_TRUE(has(out, "L257:\n" + at(257, "PUSH 23")));
}

// The stream closes when the function returns, so the file is complete before the caller opens it.
// Empty input leaves a file of 0 bytes.
std::string write_bytes(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string path = ::testing::TempDir() + name;
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

TEST(Zdis, ReadProgramFile) {
  ZasmResult r = zasm_assemble(demo_src);
  ASSERT_TRUE(r.ok()) << r.error;
  std::string path = write_bytes("zdis_good.prg", zasm_program_file(r.cells));
  std::vector<int32_t> cells;
  // Starts non-empty to show that a successful read clears it.
  std::string err = "x";
  ASSERT_TRUE(zdis_read_program(path, cells, err)) << err;
  EXPECT_EQ(err, "");
  EXPECT_EQ(cells, r.cells);
  std::remove(path.c_str());
}

TEST(Zdis, BadProgramFiles) {
  // Starts filled to show that a failed read empties it.
  std::vector<int32_t> cells = {1, 2, 3};
  std::string err;
  EXPECT_FALSE(zdis_read_program("/nonexistent-dir/none.prg", cells, err));
  EXPECT_EQ(err, "cannot open '/nonexistent-dir/none.prg'");
  EXPECT_TRUE(cells.empty());

  std::string tiny = write_bytes("zdis_tiny.prg", std::vector<uint8_t>(100, 7));
  EXPECT_FALSE(zdis_read_program(tiny, cells, err));
  EXPECT_TRUE(has(err, "is too short to be a program file: 100 bytes")) << err;

  std::string empty = write_bytes("zdis_empty.prg", {});
  EXPECT_FALSE(zdis_read_program(empty, cells, err));
  EXPECT_TRUE(has(err, "too short")) << err;

  std::string bare = write_bytes("zdis_bare.prg", std::vector<uint8_t>(PROGRAM_PREFIX + 3, 0));
  EXPECT_FALSE(zdis_read_program(bare, cells, err));
  EXPECT_TRUE(has(err, "holds no image cells")) << err;

  // truncated: a prefix and a cell and a half
  std::vector<uint8_t> cut(PROGRAM_PREFIX + 6, 0);
  // Cells are stored low byte first, so this byte alone makes the first cell 1. The six bytes
  // after the prefix are one cell and two left over; the read still succeeds and err carries a
  // notice.
  cut[PROGRAM_PREFIX] = 1;
  std::string trunc = write_bytes("zdis_trunc.prg", cut);
  ASSERT_TRUE(zdis_read_program(trunc, cells, err));
  EXPECT_EQ(cells, std::vector<int32_t>{1});
  EXPECT_TRUE(has(err, "2 stray byte(s)")) << err;
  std::string out = zdis_disassemble(cells);
  EXPECT_TRUE(has(out, "too short for a header"));

  // a truncated real program: the header points past the end
  ZasmResult r = zasm_assemble(demo_src);
  ASSERT_TRUE(r.ok());
  std::vector<uint8_t> f = zasm_program_file(r.cells);
  // Keeps 280 whole cells, so there are no stray bytes and only the header's addresses reach past
  // the end.
  f.resize(PROGRAM_PREFIX + 4 * 280);
  std::string half = write_bytes("zdis_half.prg", f);
  ASSERT_TRUE(zdis_read_program(half, cells, err));
  EXPECT_EQ(cells.size(), 280u);
  out = zdis_disassemble(cells);
  EXPECT_TRUE(has(out, "the text area is outside the image")) << out;
  EXPECT_TRUE(has(out, "iloc ")) << out;

  for (const std::string& p : {tiny, empty, bare, trunc, half}) std::remove(p.c_str());
}

}  // namespace
