// zasm_test.cpp - the assembler: encodings, layout, prologue, errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/builtin_names.h"
#include "core/memory_image.h"
#include "core/opcodes.h"
#include "tools/zasm/zasm.h"

namespace {

// Feeds short sources to zasm_assemble and compares the resulting image cell by cell, or the
// message when the source is wrong. Two tables hold the small cases, one of sources with expected
// cells and one of broken sources with the start of their error. The tests after them cover the
// symbol map, limits on depth and length, random input, the bytes of the program file and the
// command line. One layout runs through all the numbers: cells 0..255, globals, code, the template
// of 35 cells plus the public locals, then texts. A cell added early therefore shifts every later
// position.
struct CellCase {
  // Shown by SCOPED_TRACE when a case fails, since all cases share one test body.
  const char* what;
  const char* src;
  // Only the listed positions are compared. "PUSH 5" then "ADD" gives OP_PUSH at 256, 5 at 257 and
  // OP_ADD at 258, because an operand takes a cell of its own.
  std::vector<std::pair<int, int32_t>> cells;  // position, expected value
};

// Programs without globals have their code at cell 256.
const CellCase cell_cases[] = {
    {"opcode encoding", "PUSH 5\nADD\nPUSH -1\nSHLASG\nCHKID",
     {{256, OP_PUSH}, {257, 5}, {258, OP_ADD}, {259, OP_PUSH}, {260, -1}, {261, OP_SHLASG}, {262, OP_CHKID}}},
    {"number forms", "PUSH 0x10\nPUSH 'A'\nPUSH 0xFFFFFFFF\nPUSH -2147483648\nPUSH 0b101\nPUSH '\\n'",
     {{257, 16}, {259, 65}, {261, -1}, {263, INT32_MIN}, {265, 5}, {267, 10}}},
    {"expressions", "PUSH 2+3*4\nPUSH (2+3)*4\nPUSH -7/2\nPUSH ~0\nPUSH 10-3-2",
     {{257, 14}, {259, 20}, {261, -3}, {263, -1}, {265, 5}}},
    {"mnemonics ignore case", "push 1\nAdd\njFalse 256", {{256, OP_PUSH}, {258, OP_ADD}, {259, OP_JFALSE}, {260, 256}}},
    {"forward and backward references", "top: JUMP end\nNOP\nend: JFALSE top\nCASE end+1",
     {{256, OP_JUMP}, {257, 259}, {258, OP_NOP}, {259, OP_JFALSE}, {260, 256}, {262, 260}}},
    {"label and instruction on one line, several labels", "a: b: NOP\nc:\nRETURN 0",
     {{256, OP_NOP}, {257, OP_RETURN}, {258, 0}}},
    {"built-ins by name and number", "BUILTIN set_fps\nBUILTIN 42\nBUILTIN RAND\nBUILTIN signal\nBUILTIN set_volume",
     {{256, OP_BUILTIN}, {257, 42}, {259, 42}, {261, 21}, {263, 0}, {265, 77}}},
    {"process cell names stand for offsets", "PUSH x\nADDID\nPUSH graphic\nPUSH resolution\nPUSH self_id\nPUSH y+1",
     {{257, 22}, {258, OP_ADDID}, {260, 25}, {262, 34}, {264, 0}, {266, 24}}},
    {"predefined globals stand for addresses",
     "PUSH mouse+2\nPUSH restore_type\nPUSH fps\nPUSH timer\nPUSH scroll\nPUSH m7\nPUSH joy\nPUSH setup\nPUSH text_depth",
     {{257, 38}, {259, 251}, {261, 254}, {263, 234}, {265, 48}, {267, 148}, {269, 218}, {271, 226}, {273, 244}}},
    {"globals from cell 256, code after them",
     "global a = 7, b\nglobal t[3] = {1, 2}\nglobal u[] = {-1, a}\nPUSH a\nPUSH t+1\nPUSH u",
     {{256, 7}, {257, 0}, {258, 1}, {259, 2}, {260, 0}, {261, -1}, {262, 256},
      {263, OP_PUSH}, {264, 256}, {266, 259}, {268, 261}, {hdr::entry_ip, 263}}},
    {"globals declared after the code still come first", "PUSH g\nglobal g = 3", {{256, 3}, {257, OP_PUSH}, {258, 256}}},
    {"text packing and offsets", "text t1 \"abcd\"\ntext t2 \"hola\\n\"\nPUSH t2\nPUSH t1",
     // code 256..259, template 260..294, texts from 295
     {{257, 2}, {259, 0}, {hdr::itxt, 295}, {hdr::itxt_len, 4},
      {295, 0x64636261}, {296, 0}, {297, 0x616c6f68}, {298, 10}}},
    {"text escapes and code page 850 bytes", "text t \"\\x82\\t\\\\\\\"\"\ntext e \"\"",
     {{hdr::itxt, 291}, {291, 0x225C0982}, {292, 0}, {293, 0}, {hdr::itxt_len, 3}}},
    {"texts concatenate", "text t \"ab\" \"cd\" \"e\"", {{291, 0x64636261}, {292, 'e'}}},
    {"inline strings become texts, equal ones shared", "text named \"zz\"\nPUSH \"abc\"\nPUSH \"abc\"\nPUSH \"x\"",
     {{257, 1}, {259, 1}, {261, 2}, {hdr::itxt_len, 3}}},
    {"header cells", ".kind 1\n.entry start\nNOP\nstart: NOP",
     {{hdr::image_kind, 1}, {hdr::entry_ip, 257}, {hdr::iloc, 258}, {hdr::iloc_priv_len, 0},
      {hdr::iloc_pub_len, 35}, {hdr::itxt, 293}, {hdr::itxt_len, 0}}},
    {"main label is the entry", "NOP\nNOP\nmain: NOP", {{hdr::entry_ip, 258}}},
    {".main marks the entry", "NOP\n.main\nNOP", {{hdr::entry_ip, 257}}},
    {"no main: entry is the first code cell", "global g\nNOP", {{hdr::entry_ip, 257}}},
    {"public locals follow cell 34, values in the template",
     "local a = 5, b[2] = {6, 7}\nPUSH b\nPUSH a",
     // code 256..259; iloc 260; 38 public cells; texts at 298
     {{257, 36}, {259, 35}, {hdr::iloc, 260}, {hdr::iloc_pub_len, 38}, {hdr::itxt, 298},
      {260 + 35, 5}, {260 + 36, 6}, {260 + 37, 7}}},
    {".template sets cells of the template", "local e\n.template graphic = 3, e = 9, 14 = -1\nNOP",
     {{257 + 25, 3}, {257 + 35, 9}, {257 + 14, -1}}},
    {"constants", "const N = 3*4+1, M = N-1\nPUSH N\nPUSH -N\nPUSH M\nconst LATE = 2\nPUSH LATE",
     {{257, 13}, {259, -13}, {261, 12}, {263, 2}}},
    {".word emits raw cells", ".word 1, 2, 0x7FFFFFFF, here\nhere: NOP", {{256, 1}, {257, 2}, {258, INT32_MAX}, {259, 260}}},
    {".header and .cell patch the image", "NOP\n.header 3 = 77, 0 = 128\n.cell 256 = 0x105",
     {{3, 77}, {0, 128}, {256, 0x105}}},
    {"comments", "PUSH 1 ; one\nPUSH 2 # two\nPUSH 3 // three\n; only a comment\n\n   \t\nPUSH 4",
     {{257, 1}, {259, 2}, {261, 3}, {263, 4}}},
    {"CRLF line ends", "PUSH 1\r\nPUSH 2\r\n", {{257, 1}, {259, 2}}},
    {"process prologue",
     "local energy\n"
     "process ball(x, energy, s)\n"
     "  private s, speed = 3\n"
     "  NOP\n",
     // public length 36: privates speed = 36, s = 37. The parameter s lies
     // after the privates PRIVATE initialises, so its value survives.
     {{256, OP_PARAMS}, {257, 3},
      {258, OP_PUSH}, {259, 22}, {260, OP_ADDID}, {261, OP_BINDPARAM},
      {262, OP_PUSH}, {263, 35}, {264, OP_ADDID}, {265, OP_BINDPARAM},
      {266, OP_PUSH}, {267, 37}, {268, OP_ADDID}, {269, OP_BINDPARAM},
      {270, OP_SETTYPE}, {271, 256},
      {272, OP_PRIVATE}, {273, 275}, {274, 3},
      {275, OP_NOP},
      {hdr::iloc_priv_len, 2}, {hdr::iloc_pub_len, 36}}},
    {"process without parameters and privates", "process main()\n  PUSH 1\n  FRAME",
     {{256, OP_PARAMS}, {257, 0}, {258, OP_SETTYPE}, {259, 256}, {260, OP_PUSH}, {261, 1},
      {262, OP_FRAME}, {263, 0}, {hdr::entry_ip, 256}}},
    {"process without parentheses", "process p\nNOP", {{256, OP_PARAMS}, {257, 0}, {258, OP_SETTYPE}, {260, OP_NOP}}},
    {"a prologue at the end of the source", "process p(x)\n private a = 4",
     {{256, OP_PARAMS}, {257, 1}, {258, OP_PUSH}, {259, 22}, {262, OP_SETTYPE}, {263, 256},
      {264, OP_PRIVATE}, {265, 267}, {266, 4}}},
    {"private arrays and privates with expressions", "process p()\n private t[3] = {1, 2}, u = p\n NOP",
     {{260, OP_PRIVATE}, {261, 266}, {262, 1}, {263, 2}, {264, 0}, {265, 256}, {266, OP_NOP},
      {hdr::iloc_priv_len, 4}}},
    {"FRAME, RETURN, RETVAL, FRAMEP default to the parameter count",
     "process p(x, y)\n FRAME\n FRAMEP\n RETVAL\n RETURN\n FRAME 7\nend process",
     // 256 PARAMS 2, 258..265 two bindings, 266 SETTYPE p, then the code
     {{266, OP_SETTYPE}, {268, OP_FRAME}, {269, 2}, {270, OP_FRAMEP}, {271, 2}, {272, OP_RETVAL}, {273, 2},
      {274, OP_RETURN}, {275, 2}, {276, OP_FRAME}, {277, 7}}},
    {"privates are scoped; header cell 5 is the largest count",
     "process a()\n private i, j\n PUSH i\nend process\n"
     "process b()\n private k, i, m\n PUSH i\nend\n",
     // a: 256 PARAMS 0, 258 SETTYPE, 260 PRIVATE 262.., 264 PUSH 35
     {{265, 35}, {hdr::iloc_priv_len, 3}}},
    {"local labels per process",
     "process a()\n.l: JUMP .l\nend process\nprocess b()\n.l: JUMP .l\nend process\n.l: JUMP .l",
     // a: 256 PARAMS 0, 258 SETTYPE a, 260 JUMP 260; b: 262.., 266 JUMP 266; 268 JUMP 268
     {{261, 260}, {265, 262}, {267, 266}, {269, 268}}},
    {"spawn of a process by name", "process main()\n PUSH 1\n SPAWN ball\n POP\nend process\nprocess ball(x)\n FRAME",
     // main: 256 PARAMS 0, 258 SETTYPE, 260 PUSH 1, 262 SPAWN ball, 264 POP; ball at 265
     {{262, OP_SPAWN}, {263, 265}, {265, OP_PARAMS}, {266, 1}, {271, OP_SETTYPE}, {272, 265}}},
    {"raw prologue instructions stay usable",
     "ball: PARAMS 1\nPUSH x\nADDID\nBINDPARAM\nSETTYPE ball\nPRIVATE go\n.word 5\ngo: PRIVOFS 2\nIMPORT \"plug\"",
     {{256, OP_PARAMS}, {259, 22}, {262, OP_SETTYPE}, {263, 256}, {264, OP_PRIVATE}, {265, 267}, {266, 5},
      {267, OP_PRIVOFS}, {268, 2}, {269, OP_IMPORT}, {270, 0}}},
};

TEST(Zasm, CellTable) {
  for (const CellCase& c : cell_cases) {
    SCOPED_TRACE(c.what);
    ZasmResult r = zasm_assemble(c.src);
    // An assert, because a failed assembly leaves no cells to index; it also ends the test, so
    // later cases do not run.
    ASSERT_TRUE(r.ok()) << r.error;
    for (const auto& [pos, v] : c.cells) {
      // Checked before the read below, as operator[] has no bounds check of its own.
      ASSERT_LT(static_cast<size_t>(pos), r.cells.size()) << "cell " << pos;
      EXPECT_EQ(r.cells[pos], v) << "cell " << pos;
    }
  }
}

// The smallest image: no globals, code or texts, just cells 0..255 and a template of 35 cells at
// 256..290. The entry point and the template then share cell 256, and the empty text area begins
// at 291, which is also the image's size.
TEST(Zasm, EmptySource) {
  ZasmResult r = zasm_assemble("");
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.cells.size(), 256u + 35u);
  EXPECT_EQ(r.cells[hdr::entry_ip], 256);
  EXPECT_EQ(r.cells[hdr::iloc], 256);
  EXPECT_EQ(r.cells[hdr::iloc_pub_len], 35);
  EXPECT_EQ(r.cells[hdr::itxt], 291);
  EXPECT_EQ(r.cells[hdr::itxt_len], 0);
}

// Uses globals, locals, texts and privates together, so that each area has to be sized right for
// the next one to start in the right place.
TEST(Zasm, ImageEndsWithTheTextArea) {
  ZasmResult r = zasm_assemble("global g[4]\nlocal l[3]\ntext a \"12345\"\nprocess p()\n private q[9]\n NOP");
  ASSERT_TRUE(r.ok()) << r.error;
  // Holds only if nothing follows the texts and the recorded text length counts cells, not bytes.
  EXPECT_EQ(static_cast<int>(r.cells.size()), r.cells[hdr::itxt] + r.cells[hdr::itxt_len]);
  // The template ends exactly where the texts begin, with no gap.
  EXPECT_EQ(r.cells[hdr::iloc] + r.cells[hdr::iloc_pub_len], r.cells[hdr::itxt]);
  // 35 built-in cells and the 3 of l make 38.
  EXPECT_EQ(r.cells[hdr::iloc_pub_len], 38);
  // Privates are counted apart from the public cells: q[9] gives 9 and leaves the 38 above alone.
  EXPECT_EQ(r.cells[hdr::iloc_priv_len], 9);
  for (int i = 9; i < HEADER_CELLS; ++i) EXPECT_EQ(r.cells[i], 0) << i;
  // The predefined globals lie in this range, for example mouse at 36 and fps at 254, so they
  // start out as zero.
  for (int i = 36; i < 256; ++i) EXPECT_EQ(r.cells[i], 0) << i;
}

// The map mixes meanings: a global or a label stands for a cell of the image, a local or a private
// for an offset in a process, a text for its offset in the text area and a constant for its value.
TEST(Zasm, Symbols) {
  ZasmResult r = zasm_assemble(
      "global g = 1, h[2]\nlocal energy, pts[2]\ntext hello \"hi\"\ntext bye \"b\"\nconst K = 5\n"
      "process main()\n private i\n.loop: JUMP .loop\nend process\nprocess ball(x)\n private i, j\n NOP\n");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.symbols.at("g"), 256);
  // g takes 256 and h[2] takes 257 and 258, which leaves 259 as the first code cell.
  EXPECT_EQ(r.symbols.at("h"), 257);
  EXPECT_EQ(r.symbols.at("energy"), 35);
  EXPECT_EQ(r.symbols.at("pts"), 36);
  EXPECT_EQ(r.symbols.at("hello"), 0);
  // "hi" with its ending zero fits in one cell, so the next text is at offset 1.
  EXPECT_EQ(r.symbols.at("bye"), 1);
  EXPECT_EQ(r.symbols.at("K"), 5);
  EXPECT_EQ(r.symbols.at("main"), 259);
  // energy is 35 and pts[2] takes 36 and 37, so privates begin at 38. Each process counts its own
  // from there, which is why main.i and ball.i are equal.
  EXPECT_EQ(r.symbols.at("main.i"), 38);
  EXPECT_EQ(r.symbols.at("ball.i"), 38);
  EXPECT_EQ(r.symbols.at("ball.j"), 39);
  // main: 259 PARAMS, 261 SETTYPE, 263 PRIVATE 266 + 1 value, 266 .loop
  EXPECT_EQ(r.symbols.at("main..loop"), 266);
  // The JUMP at 266 takes two cells, and the end of main adds none.
  EXPECT_EQ(r.symbols.at("ball"), 268);
  EXPECT_EQ(r.cells[hdr::entry_ip], 259);
}

// A whole program with loops, a spawn and text output, checked at chosen cells. Where a position
// would be tedious to count, it is taken from the symbol map.
TEST(Zasm, TypicalProgram) {
  const char* src = R"(; a main process that spawns balls and shows a text
global counter = 0
local energy = 100
text hello "hola\n"

process main()
  private i
  PUSH 60
  PUSH 0
  BUILTIN set_fps
  POP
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
  PUSH 0
  PUSH 10
  PUSH 190
  BUILTIN rand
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
)";
  ZasmResult r = zasm_assemble(src);
  ASSERT_TRUE(r.ok()) << r.error;
  const auto& c = r.cells;
  int main_at = r.symbols.at("main"), ball = r.symbols.at("ball"), loop = r.symbols.at("loop");
  // The single global counter takes cell 256, so main begins right after it.
  EXPECT_EQ(main_at, 257);
  EXPECT_EQ(c[hdr::entry_ip], main_at);
  EXPECT_EQ(c[256], 0);  // counter
  // main's prologue: PARAMS 0, SETTYPE main, PRIVATE +1 value
  EXPECT_EQ(c[257], OP_PARAMS);
  EXPECT_EQ(c[259], OP_SETTYPE);
  EXPECT_EQ(c[260], main_at);
  EXPECT_EQ(c[261], OP_PRIVATE);
  // PRIVATE's operand is the cell after its initial values: 261 and 262 hold the instruction, 263
  // the value of i, and code goes on at 264.
  EXPECT_EQ(c[262], 264);
  EXPECT_EQ(c[264], OP_PUSH);
  EXPECT_EQ(c[265], 60);
  // PUSH 60 and PUSH 0 fill 264..267 and BUILTIN is at 268, so 269 holds the number of set_fps.
  EXPECT_EQ(c[269], 42);
  EXPECT_EQ(c[loop], OP_PUSH);
  EXPECT_EQ(c[loop + 1], 36);  // i: first private after 36 public cells
  // the spawn
  bool found = false;
  // Looks for the opcode and its operand side by side, so the test does not depend on where the
  // spawn lies inside the loop. The bound k + 1 keeps the second read within the image.
  for (size_t k = 256; k + 1 < c.size(); ++k)
    if (c[k] == OP_SPAWN && c[k + 1] == ball) found = true;
  EXPECT_TRUE(found);
  EXPECT_EQ(c[ball], OP_PARAMS);
  // ball takes x and y, so PARAMS has the operand 2.
  EXPECT_EQ(c[ball + 1], 2);
  EXPECT_EQ(c[hdr::iloc_pub_len], 36);
  // Each process has one private, and the cell records the largest count of any process, not the
  // sum of 2.
  EXPECT_EQ(c[hdr::iloc_priv_len], 1);
  // The initial value of a public local is stored in the template at the local's own offset, here
  // 35 for energy.
  EXPECT_EQ(c[c[hdr::iloc] + 35], 100);
  // Four characters go into a cell with the first in the lowest byte: h 0x68, o 0x6f, l 0x6c, a
  // 0x61 give 0x616c6f68.
  EXPECT_EQ(c[c[hdr::itxt]], 0x616c6f68);
}

struct BadCase {
  // A std::string and not a pointer, because the last case builds its source by concatenation.
  std::string src;
  const char* error;  // the whole message, or its beginning
};

const BadCase bad_cases[] = {
    {"PUSH 1\n\nPUHS 2", "line 3: unknown opcode 'PUHS'"},
    {"PUSH", "line 1: PUSH needs an operand"},
    {"NOP\nADD 3", "line 2: ADD takes no operand"},
    {"JUMP nowhere", "line 1: unknown name 'nowhere'"},
    {"NOP\nBUILTIN no_such", "line 2: unknown built-in 'no_such'"},
    {"a: NOP\na: NOP", "line 2: 'a' is already defined (line 1)"},
    {"global g\ntext g \"x\"", "line 2: 'g' is already defined (line 1)"},
    {"global x", "line 1: 'x' is a process cell name"},
    {"local graphic = 1", "line 1: 'graphic' is a process cell name"},
    {"priority: NOP", "line 1: 'priority' is a process cell name"},
    {"global mouse", "line 1: 'mouse' is a predefined global"},
    {"text t \"abc", "line 1: unterminated string"},
    {"text t \"a\\qb\"", "line 1: unknown escape '\\q'"},
    {"text t \"\\x\"", "line 1: \\x needs one or two hex digits"},
    {"text t", "line 1: 'text t' needs a string"},
    // undotted 'private' away from a process line is the PRIVATE instruction
    {"private a", "line 1: unknown name 'a' ('private' declarations must come right after a 'process' line)"},
    {"process p()\n NOP\n private a = 1", "line 3: 'private' declarations must come right after a 'process' line"},
    {"process p()\n NOP\n private a, b", "line 3: 'private' declarations must come right after a 'process' line"},
    {"process p()\n private a\n lbl:\n private b", "line 4: unknown name 'b' ('private' declarations"},
    {".private a", "line 1: 'private' outside a process"},
    {"process p()\n NOP\n .private a", "line 3: 'private' must come right after the 'process' line"},
    {"process p(foo)\n NOP", "line 1: parameter 'foo' of process 'p' must be a process cell"},
    {"global g\nprocess p(g)\n NOP", "line 2: parameter 'g' of process 'p' must be"},
    {"process p(a, a)", "line 1: parameter 'a' is listed twice"},
    {"process p(a", "line 1: expected ')' or ','"},
    {"process ()", "line 1: 'process' needs a name"},
    {"process p()\n private i, i", "line 2: private 'i' is already defined (line 2)"},
    {"global i\nprocess p()\n private i", "line 3: 'i' is already defined (line 1)"},
    {"process p()\n private i\nend\nglobal i", "line 4: 'i' is already a private of process 'p' (line 2)"},
    {"process p()\nend\nprocess p()", "line 3: 'p' is already defined (line 1)"},
    {"end", "line 1: 'end' without an open process"},
    {"end nonsense", "line 1: unexpected 'nonsense' after 'end'"},
    {"PUSH 0x1FFFFFFFF", "line 1: number '0x1FFFFFFFF' does not fit in 32 bits"},
    {"PUSH 99999999999", "line 1: number '99999999999' does not fit in 32 bits"},
    {"PUSH 12ab", "line 1: bad number '12ab'"},
    {"PUSH 0x", "line 1: bad number '0x'"},
    {"PUSH 1 2", "line 1: unexpected '2' after the operand"},
    {"PUSH (1", "line 1: missing ')'"},
    {"PUSH 1+", "line 1: missing operand value"},
    {"PUSH ,", "line 1: expected a value, found ','"},
    {"PUSH 1/0", "line 1: division by zero"},
    {"PUSH 'ab'", "line 1: a character constant holds exactly one character"},
    {"const a = b\nconst b = a\nPUSH a", "line 1: constant 'a' is defined through itself"},
    {"const a = 1\nconst a = 2", "line 2: 'a' is already defined (line 1)"},
    {".foo 1", "line 1: unknown directive '.foo'"},
    {"global t[2] = {1, 2, 3}", "line 1: too many initial values for 't'"},
    {"global t[0]", "line 1: array size of 't' must be 1.."},
    {"global t[]", "line 1: array 't[]' needs a list of initial values or a size"},
    {"global s = {1}", "line 1: 's' is not an array"},
    {"global t[2] = {1 2}", "line 1: expected '}' or ','"},
    {"global", "line 1: 'global' needs a name"},
    {".entry a\n.main\na: NOP", "line 2: the entry point is already set (line 1)"},
    {"FRAME", "line 1: FRAME needs an operand"},
    {"process p()\nend\nFRAME", "line 3: FRAME needs an operand"},
    {".header 40 = 1", "line 1: header cell 40 is outside 0..35"},
    {".template 35 = 1", "line 1: template cell 35 is outside 0..34"},
    {".cell 100000 = 1", "line 1: cell 100000 is outside the image"},
    {"NOP\n\n  @", "line 3: unexpected character '@'"},
    {"NOP\nPUSH \x01", "line 2: unexpected character '\\x01'"},
    {"123", "line 1: expected an instruction, a directive or a label, found '123'"},
    {"PUSH .x", "line 1: unknown local label '.x'"},
    {".l: NOP\n.l: NOP", "line 2: local label '.l' is already defined"},
    {"global .g", "line 1: '.g': names starting with '.' are local labels"},
    {"global big[262144]", "line 1: the image would be larger than the memory image"},
    {".word 1 2", "line 1: unexpected '2' after the value"},
    {"PUSH " + std::string(300, '(') + "1", "line 1: expression nested too deeply"},
};

TEST(Zasm, ErrorTable) {
  for (const BadCase& b : bad_cases) {
    SCOPED_TRACE(b.src);
    ZasmResult r = zasm_assemble(b.src);
    ASSERT_FALSE(r.ok());
    // A prefix match, so an entry may leave off the end of a message, such as the upper bound
    // after "must be 1..".
    EXPECT_EQ(r.error.rfind(b.error, 0), 0u) << "got: " << r.error;
    // A failed run hands out neither cells nor symbols, so a caller cannot take a half-built image
    // for a result.
    EXPECT_TRUE(r.cells.empty());
    EXPECT_TRUE(r.symbols.empty());
  }
}

// Two different limits. The brackets nest 100000 deep and must be refused by depth; the sum of
// 5001 ones never nests and must be refused by length. Each has its own message, and both are
// compared in full.
TEST(Zasm, DeeplyNestedExpressionIsAnError) {
  std::string src = "PUSH " + std::string(100000, '(') + "1" + std::string(100000, ')');
  ZasmResult r = zasm_assemble(src);
  EXPECT_EQ(r.error, "line 1: expression nested too deeply");
  std::string longsum = "PUSH 1";
  for (int i = 0; i < 5000; ++i) longsum += "+1";
  r = zasm_assemble(longsum);
  EXPECT_EQ(r.error, "line 1: expression too long");
}

// c0 is defined as c1, c1 as c2 and so on to c2000 = 1. Nothing here is circular, yet resolving c0
// has to pass through 2000 further constants, and the test expects an error for that. Only the
// "line " prefix is compared, so the wording and the line reported are free to change.
TEST(Zasm, LongConstantChain) {
  std::string src;
  for (int i = 0; i < 2000; ++i) src += "const c" + std::to_string(i) + " = c" + std::to_string(i + 1) + "\n";
  src += "const c2000 = 1\nPUSH c0\n";
  ZasmResult r = zasm_assemble(src);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error.rfind("line ", 0), 0u) << r.error;
}

// Random byte soup and random token soup: always a result, never a crash.
TEST(Zasm, GarbageNeverCrashes) {
  // A fixed seed makes every run try the same sources, so a failure can be repeated.
  std::mt19937 rng(20240601);
  // The newline is listed three times to make it likelier, which breaks the soup into more lines.
  const std::vector<std::string> words = {
      "PUSH", "JUMP", "BUILTIN", "process", "private", "global", "local", "text", "const", "end", ".kind",
      ".entry", ".main", ".word", ".header", ".cell", ".template", "x", "main", "a", "b", ".l", "rand",
      "(", ")", "[", "]", "{", "}", ",", "=", "+", "-", "*", "/", ":", "~", "0", "1", "-1", "0x7fffffff",
      "\"s\"", "\"", "'a'", "\\", ";", "\n", "\n", "\n", "FRAME", "RETURN", "PRIVATE", "SETTYPE", "262143"};
  for (int round = 0; round < 3000; ++round) {
    std::string src;
    int n = static_cast<int>(rng() % 60);
    // Every third round uses raw bytes, up to 59 * 3 = 177 of them. The others join up to 59 known
    // words, which get further into the parser than random bytes would.
    if (round % 3 == 0) {
      for (int i = 0; i < n * 3; ++i) src += static_cast<char>(rng() % 256);
    } else {
      for (int i = 0; i < n; ++i) {
        src += words[rng() % words.size()];
        src += ' ';
      }
    }
    ZasmResult r = zasm_assemble(src);
    if (!r.ok()) {
      // Even for nonsense the message has to begin with a line number.
      EXPECT_EQ(r.error.rfind("line ", 0), 0u) << r.error;
    } else {
      // 256 + 35 = 291 is the size of the empty program's image, and no accepted source may give
      // less.
      ASSERT_GE(r.cells.size(), 291u);
      // Both terms are widened before the addition, so the sum cannot overflow 32 bits.
      EXPECT_EQ(static_cast<int64_t>(r.cells.size()),
                static_cast<int64_t>(r.cells[hdr::itxt]) + r.cells[hdr::itxt_len]);
    }
  }
}

// Checks the file's bytes without touching the disk: a prefix of PROGRAM_PREFIX bytes, then four
// bytes for each cell.
TEST(Zasm, ProgramFile) {
  std::vector<int32_t> cells = {0, 1, -1, 0x12345678};
  std::vector<uint8_t> f = zasm_program_file(cells);
  ASSERT_EQ(f.size(), static_cast<size_t>(PROGRAM_PREFIX) + 16);
  EXPECT_EQ(f[0], 'z');
  EXPECT_EQ(f[PROGRAM_PREFIX - 1], 0);
  // Cells are stored lowest byte first: 1 becomes 01 00 00 00, -1 four bytes of FF, and 0x12345678
  // the bytes 78 56 34 12.
  const uint8_t tail[] = {0, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(f[PROGRAM_PREFIX + i], tail[i]) << i;
  // Without cells the prefix still stands alone.
  EXPECT_EQ(zasm_program_file({}).size(), static_cast<size_t>(PROGRAM_PREFIX));
}

TEST(Zasm, WriteFile) {
  std::string path = ::testing::TempDir() + "zasm_write_test.prg";
  // The returned string is the error message, and an empty one means success. An assembly error
  // comes back in the same way as a write error.
  EXPECT_EQ(zasm_write_file("PUHS 1", path), "line 1: unknown opcode 'PUHS'");
  EXPECT_EQ(zasm_write_file("PUSH 1", path), "");
  // Opening at the end makes tellg give the file's size.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  ASSERT_TRUE(in.good());
  // 256 cells, 2 for PUSH and its operand and 35 for the template make 293 cells, or 1172 bytes
  // after the prefix.
  EXPECT_EQ(static_cast<size_t>(in.tellg()), PROGRAM_PREFIX + 4u * (256 + 2 + 35));
  std::remove(path.c_str());
  // The source is valid here, so the message can come only from opening the output; its ending is
  // the system's text for a missing directory.
  EXPECT_EQ(zasm_write_file("NOP", "/nonexistent-dir/x.prg"),
            "cannot write '/nonexistent-dir/x.prg': No such file or directory");
}

// One run reports every error of a source, each with its line, in line
// order: those found while reading the lines and those found once every
// name is known; a bad constant is reported once, not at every use.
TEST(Zasm, EveryErrorWithItsLine) {
  ZasmResult r = zasm_assemble(
      "const bad = nowhere + 1\n"  // 1
      "process main()\n"           // 2
      "  PUHS 1\n"                 // 3
      "  PUSH bad\n"               // 4
      "  PUSH bad\n"               // 5
      "  PUSH 1 2\n"               // 6
      "  PUSH missing\n"           // 7
      "  FRAME\n"
      "end process\n"
      "end\n");                    // 10
  ASSERT_FALSE(r.ok());
  // The whole list is compared, so a repeated, extra or misplaced message fails the test.
  EXPECT_EQ(r.errors, (std::vector<std::string>{
                          "line 1: unknown name 'nowhere'",
                          "line 3: unknown opcode 'PUHS'",
                          "line 6: unexpected '2' after the operand",
                          "line 7: unknown name 'missing'",
                          "line 10: 'end' without an open process",
                      }));
  // The single error that the other tests read is the first of this list.
  EXPECT_EQ(r.error, r.errors.front());
  EXPECT_TRUE(r.cells.empty());
}

#ifdef ZASM_PATH
// Built only when ZASM_PATH is defined, as it runs the zasm program itself and not the linked
// function.
TEST(Zasm, CommandLine) {
  std::string dir = ::testing::TempDir();
  std::string good = dir + "zasm_cli_good.zasm", bad = dir + "zasm_cli_bad.zasm", out = dir + "zasm_cli.prg";
  std::ofstream(good) << "main: PUSH 1\nFRAME 0\n";
  std::ofstream(bad) << "NOP\nPUHS 1\n";
  std::string cmd = std::string(ZASM_PATH) + " " + good + " " + out;
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(out, std::ios::binary | std::ios::ate);
  // PUSH 1 and FRAME 0 take two cells each, hence the 4 between the 256 and the template's 35.
  EXPECT_EQ(static_cast<size_t>(in.tellg()), PROGRAM_PREFIX + 4u * (256 + 4 + 35));
  // Standard error is dropped so that the expected message does not clutter the test's output.
  cmd = std::string(ZASM_PATH) + " " + bad + " " + out + " 2>/dev/null";
  // std::system returns a wait status, not the plain exit code, so the test asks only for
  // something other than 0.
  EXPECT_NE(std::system(cmd.c_str()), 0);
  std::remove(good.c_str());
  std::remove(bad.c_str());
  std::remove(out.c_str());
}
#endif

}  // namespace
