// interpreter.cpp - the instruction loop.
//
// Depends on: memory image, process tree, errors, built-in dispatcher,
// plug-in function table.
//
// The loop does not read code cells directly. Every code cell it reaches is
// decoded once into `dec`, a side table with one entry per cell: the opcode
// with its operand already read, or a fused form of a frequent sequence
// (PUSH offset + ADDID + LOAD, PUSH + arithmetic, compare + JFALSE, ...).
// Decoding marks the cells it read in the write watch; a store into a
// watched cell drops the entries that read it, so programs that write into
// their own code still run exactly as written.
//
// Registers live in locals: vip (next code cell), vsp (stack top index),
// vtos (the top of the stack, kept out of `pila`), vid (running process).
// They are written back to the globals only by savestate(), before anything
// that reads the globals (built-ins, plug-ins) and at the end of a turn.
#include "core/interpreter.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/builtins.h"
#include "core/errors.h"
#include "core/memory_image.h"
#include "core/messages.h"
#include "core/opcodes.h"
#include "core/process.h"
#include "core/profiler.h"
#include "core/scheduler.h"
#include "core/signals.h"
#include "plugins/externs.h"

uint64_t interp_budget = 0;
void (*interp_instruction_hook)(int at, int pid) = nullptr;
bool interp_counting = false;
bool interp_plain = false;

// Backward jumps and calls left until the next end_check; kept across
// turns, so a frame of endless short turns (FRAMEP 0) counts too.
static int checks_left = END_CHECK_EVERY;

// ---- the decoded instruction set -------------------------------------------

// Decoded opcodes: the 59 plain ones keep their numbers; fused forms follow.
// Names: L = a local cell of the running process (offset checked against the
// block length when decoded), G = a global address (checked when decoded),
// K = a constant operand.
enum DecodedOp : uint16_t {
  D_DECODE = OP_COUNT,  // not decoded yet
  D_IPFAULT,            // an instruction that runs outside `mem`
  D_JUMPBACK,           // JUMP to itself or to an earlier cell: counted
  D_LOADL,              // PUSH k ADDID LOAD            -> mem[id+k]
  D_LOADG,              // PUSH a LOAD                  -> mem[a]
  D_ADDRL,              // PUSH k ADDID                 -> id+k
  D_INCL,               // PUSH k ADDID (PRE|POST)(INC|DEC) POP
  D_ADDLK,              // PUSH k ADDID PUSH c (ADD|SUB)ASG POP
  D_SETLK,              // PUSH k ADDID PUSH c ASSIGN POP
  D_SETGK,              // PUSH a PUSH c ASSIGN POP
  D_ASSIGN_POP,         // ASSIGN POP
  D_ADDASG_POP,         // ADDASG POP
  D_SUBASG_POP,         // SUBASG POP
  D_ADDK,               // PUSH c (ADD|SUB)
  D_MULK,               // PUSH c MUL
  D_QUOTK,              // PUSH c QUOT, c not 0 or -1
  D_REMK,               // PUSH c REM, c > 0
  D_ANDK,
  D_ORK,
  D_XORK,
  D_SHLK,
  D_SHRK,
#define ZOT_CMP_OPS(X) X(EQ, ==) X(NE, !=) X(GT, >) X(LT, <) X(LE, <=) X(GE, >=)
#define ZOT_DECL_CMP(name, op) D_##name##K, D_J##name, D_J##name##K, D_J##name##L, D_J##name##G,
  ZOT_CMP_OPS(ZOT_DECL_CMP)
#undef ZOT_DECL_CMP
  D_COUNT
};
// D_<cmp>K:   PUSH c <cmp>                  -> (v cmp c)
// D_J<cmp>:   <cmp> JFALSE L
// D_J<cmp>K:  PUSH c <cmp> JFALSE L
// D_J<cmp>L:  PUSH k ADDID LOAD PUSH c <cmp> JFALSE L
// D_J<cmp>G:  PUSH a LOAD PUSH c <cmp> JFALSE L

struct Decoded {
  uint16_t op;
  uint8_t len;  // cells read
  uint8_t aux;
  int32_t a, b, c;
};

constexpr int MAX_DECODED_LEN = 9;

// One entry per cell, and one more past the end that always faults: an
// instruction that would run off `mem` ends there.
static Decoded dec[MEM_CELLS + 1];

static void code_written(int addr);

void interp_reset() {
  for (auto& d : dec) d = Decoded{D_DECODE, 1, 0, 0, 0, 0};
  dec[MEM_CELLS].op = D_IPFAULT;
  for (auto& w : mem_watch) w &= uint8_t(~WATCH_CODE);
  on_code_written = code_written;
}

static void code_written(int addr) {
  int first = addr - MAX_DECODED_LEN + 1;
  if (first < 0) first = 0;
  for (int j = first; j <= addr; j++)
    if (dec[j].op != D_DECODE && j + dec[j].len > addr) dec[j].op = D_DECODE;
}

// ---- decoding --------------------------------------------------------------

// Code cells from `at`, as far as they exist (up to `end`).
struct CodeView {
  int at;
  int end = MEM_CELLS;
  bool has(int k) const { return int64_t(at) + k < end; }
  int op(int k) const { return has(k) ? (mem[at + k] & 0xFF) : -1; }
  int32_t cell(int k) const { return mem[at + k]; }
};

static int jump_target(int32_t a) { return mem_valid(a) ? a : MEM_CELLS; }

static int cmp_index(int op) {
  switch (op) {
    case OP_EQ: return 0;
    case OP_NE: return 1;
    case OP_GT: return 2;
    case OP_LT: return 3;
    case OP_LE: return 4;
    case OP_GE: return 5;
    default: return -1;
  }
}
// Distance between the five forms of consecutive comparisons in DecodedOp.
constexpr int CMP_STRIDE = D_NEK - D_EQK;

static bool local_ok(int32_t k) { return k >= 0 && k < iloc_len; }

// Fused compare-and-jump forms only jump forward, so they need no count; a
// backward one stays a compare and a plain JFALSE, which counts it.
static bool forward(int at, int32_t target) { return jump_target(target) > at; }

// Fuses sequences that start with PUSH c; returns false when none applies.
static bool decode_push(const CodeView& v, Decoded& d) {
  int32_t c = v.cell(1);
  int o2 = v.op(2), o3 = v.op(3), o4 = v.op(4), o5 = v.op(5);
  if (o2 == OP_ADDID && local_ok(c)) {
    if (o3 == OP_LOAD) {
      int ci = cmp_index(v.op(6));
      if (o4 == OP_PUSH && v.has(5) && ci >= 0 && v.op(7) == OP_JFALSE && v.has(8) && forward(v.at, v.cell(8))) {
        d = {uint16_t(D_JEQL + ci * CMP_STRIDE), 9, 0, c, v.cell(5), jump_target(v.cell(8))};
        return true;
      }
      d = {D_LOADL, 4, 0, c, 0, 0};
      return true;
    }
    if ((o3 == OP_PREINC || o3 == OP_POSTINC || o3 == OP_PREDEC || o3 == OP_POSTDEC) && o4 == OP_POP) {
      int delta = (o3 == OP_PREINC || o3 == OP_POSTINC) ? 1 : -1;
      d = {D_INCL, 5, uint8_t(o3), c, delta, 0};
      return true;
    }
    if (o3 == OP_PUSH && v.has(4) && v.op(6) == OP_POP) {
      int32_t k = v.cell(4);
      if (o5 == OP_ADDASG || o5 == OP_SUBASG) {
        d = {D_ADDLK, 7, uint8_t(o5), c, k, 0};
        return true;
      }
      if (o5 == OP_ASSIGN) {
        d = {D_SETLK, 7, 0, c, k, 0};
        return true;
      }
    }
  }
  if (o2 == OP_ADDID) {
    d = {D_ADDRL, 3, 0, c, 0, 0};
    return true;
  }
  if (o2 == OP_LOAD && mem_valid(c)) {
    int ci = cmp_index(o5);
    if (o3 == OP_PUSH && v.has(4) && ci >= 0 && v.op(6) == OP_JFALSE && v.has(7) && forward(v.at, v.cell(7))) {
      d = {uint16_t(D_JEQG + ci * CMP_STRIDE), 8, 0, c, v.cell(4), jump_target(v.cell(7))};
      return true;
    }
    d = {D_LOADG, 3, 0, c, 0, 0};
    return true;
  }
  if (o2 == OP_PUSH && v.has(3) && o4 == OP_ASSIGN && o5 == OP_POP && mem_valid(c)) {
    d = {D_SETGK, 6, 0, c, v.cell(3), 0};
    return true;
  }
  if (int ci = cmp_index(o2); ci >= 0) {
    if (o3 == OP_JFALSE && v.has(4) && forward(v.at, v.cell(4))) {
      d = {uint16_t(D_JEQK + ci * CMP_STRIDE), 5, 0, c, jump_target(v.cell(4)), 0};
      return true;
    }
    d = {uint16_t(D_EQK + ci * CMP_STRIDE), 3, 0, c, 0, 0};
    return true;
  }
  uint16_t op = 0;
  switch (o2) {
    case OP_ADD: op = D_ADDK; break;
    case OP_SUB: op = D_ADDK; c = int32_t(0u - uint32_t(c)); break;
    case OP_MUL: op = D_MULK; break;
    case OP_QUOT:
      if (c == 0 || c == -1) return false;
      op = D_QUOTK;
      break;
    case OP_REM:
      if (c <= 0) return false;
      op = D_REMK;
      break;
    case OP_AND: op = D_ANDK; break;
    case OP_OR: op = D_ORK; break;
    case OP_XOR: op = D_XORK; break;
    case OP_SHL: op = D_SHLK; break;
    case OP_SHR: op = D_SHRK; break;
    default: return false;
  }
  d = {op, 3, 0, c, 0, 0};
  return true;
}

// The decoded form of the cells at..end-1; a fusion never reads past its
// own length to decide on itself, only to try a longer one.
static Decoded decode_cells(int at, int end) {
  CodeView v{at, end};
  Decoded d{D_IPFAULT, 1, 0, 0, 0, 0};
  int op = mem[at] & 0xFF;  // `at` is always inside `mem`
  if (op >= OP_COUNT) {
    d = {OP_NOP, 1, 0, 0, 0, 0};
  } else if (opcode_info[op].operands == 1 && !v.has(1)) {
    d = {D_IPFAULT, 1, 0, 0, 0, 0};  // the operand would lie outside `mem`
  } else if (op == OP_PUSH && !interp_plain && decode_push(v, d)) {
    // fused
  } else if (int ci = cmp_index(op); !interp_plain && ci >= 0 && v.op(1) == OP_JFALSE && v.has(2) && forward(at, v.cell(2))) {
    d = {uint16_t(D_JEQ + ci * CMP_STRIDE), 3, 0, jump_target(v.cell(2)), 0, 0};
  } else if (!interp_plain && (op == OP_ASSIGN || op == OP_ADDASG || op == OP_SUBASG) && v.op(1) == OP_POP) {
    d = {uint16_t(op == OP_ASSIGN ? D_ASSIGN_POP : op == OP_ADDASG ? D_ADDASG_POP : D_SUBASG_POP), 2, 0, 0, 0, 0};
  } else {
    int32_t a = opcode_info[op].operands ? v.cell(1) : 0;
    if (op == OP_JUMP || op == OP_JFALSE || op == OP_CASE || op == OP_CASERANGE) a = jump_target(a);
    d = {uint16_t(op), uint8_t(1 + opcode_info[op].operands), 0, a, 0, 0};
    if (op == OP_JUMP && a <= at) d.op = D_JUMPBACK;
  }
  return d;
}

static void decode(int at) {
  const Decoded d = decode_cells(at, MEM_CELLS);
  dec[at] = d;
  for (int k = 0; k < d.len && at + k < MEM_CELLS; k++) mem_watch[at + k] |= WATCH_CODE;
}

// The number of opcodes a decoded form stands for (0: not decoded yet).
static constexpr int decoded_weight(int op) {
  if (op < OP_COUNT) return 1;
  switch (op) {
    case D_DECODE: case D_IPFAULT: return 0;
    case D_JUMPBACK: return 1;
    case D_LOADL: return 3;
    case D_LOADG: case D_ADDRL: case D_ASSIGN_POP: case D_ADDASG_POP: case D_SUBASG_POP: return 2;
    case D_INCL: case D_SETGK: return 4;
    case D_ADDLK: case D_SETLK: return 5;
    case D_ADDK: case D_MULK: case D_QUOTK: case D_REMK: case D_ANDK: case D_ORK: case D_XORK: case D_SHLK:
    case D_SHRK: return 2;
    default: break;
  }
  switch ((op - D_EQK) % CMP_STRIDE) {  // D_<cmp>K, D_J<cmp>, D_J<cmp>K, D_J<cmp>L, D_J<cmp>G
    case 0: return 2;
    case 1: return 2;
    case 2: return 3;
    case 3: return 6;
    default: return 5;
  }
}

static constexpr auto decoded_weights = [] {
  std::array<uint8_t, D_COUNT> w{};
  for (int op = 0; op < D_COUNT; op++) w[size_t(op)] = uint8_t(decoded_weight(op));
  return w;
}();

// ---- helpers of the loop ---------------------------------------------------

static inline int32_t add32(int32_t u, int32_t v) { return int32_t(uint32_t(u) + uint32_t(v)); }
static inline int32_t sub32(int32_t u, int32_t v) { return int32_t(uint32_t(u) - uint32_t(v)); }
static inline int32_t mul32(int32_t u, int32_t v) { return int32_t(uint32_t(u) * uint32_t(v)); }
static inline int32_t neg32(int32_t v) { return int32_t(0u - uint32_t(v)); }
static inline int32_t shl32(int32_t u, int32_t v) { return int32_t(uint32_t(u) << (v & 31)); }
static inline int32_t shr32(int32_t u, int32_t v) { return u >> (v & 31); }
// The quotient of the most negative value by -1 wraps to itself.
static inline int32_t quot32(int32_t u, int32_t v) { return v == 0 ? u : v == -1 ? neg32(u) : u / v; }
// Opcode 16 takes no remainder for a divisor of 0 or below.
static inline int32_t rem32(int32_t u, int32_t v) { return v <= 0 ? u : u % v; }
// The compound assignment takes it for negative divisors too.
static inline int32_t remasg32(int32_t u, int32_t v) { return v == 0 ? u : v == -1 ? 0 : u % v; }

[[noreturn]] static void vm_fault(const char* message) {
  v_function = -2;
  e_fatal(message);
}
[[noreturn]] static void stack_overflow() { exer(3); }

#if defined(__GNUC__) && !defined(ZOT_SWITCH_DISPATCH)
#define ZOT_COMPUTED_GOTO 1
#endif

#ifdef ZOT_FUZZING
#define COUNT_STEP() \
  if (interp_budget && --interp_budget == 0) zot_exit(0)
#else
#define COUNT_STEP() ((void)0)
#endif

#ifdef ZOT_CROSS_CHECK
// Builds for testing and fuzzing decode every instruction again from its
// cells before it runs: an entry that no longer matches them means that a
// store went past the write watch.
static void check_decoded(int at) {
  if (at >= MEM_CELLS || dec[at].op == D_DECODE) return;
  const Decoded& kept = dec[at];
  const Decoded fresh = decode_cells(at, int(std::min<int64_t>(MEM_CELLS, int64_t(at) + kept.len)));
  if (fresh.op != kept.op || fresh.len != kept.len || fresh.aux != kept.aux || fresh.a != kept.a ||
      fresh.b != kept.b || fresh.c != kept.c) {
    std::fprintf(stderr, "interpreter: the instruction decoded at cell %d (form %d) is now form %d\n", at,
                 int(kept.op), int(fresh.op));
    std::abort();
  }
}
#define CHECK_DECODED() check_decoded(vip)
#else
#define CHECK_DECODED() ((void)0)
#endif

#ifdef ZOT_COMPUTED_GOTO
#define vmdispatch(o) goto* dispatch_table[o];
#define vmcase(l) L_##l:
#define vmbreak             \
  do {                      \
    COUNT_STEP();           \
    CHECK_DECODED();        \
    d = &dec[vip];          \
    WATCH_STEP();           \
    goto* dispatch_table[d->op]; \
  } while (0)
#else
#define vmdispatch(o) switch (o)
#define vmcase(l) case l:
#define vmbreak \
  {             \
    COUNT_STEP(); \
    continue;   \
  }
#endif

// Every loop of a game passes a backward jump or a call; counting them
// lets a turn that never reaches FRAME still end on request (end_check).
#define COUNT_CHECK()                                \
  do {                                               \
    if (--vchecks == 0) [[unlikely]] {               \
      vchecks = END_CHECK_EVERY;                     \
      end_check();                                   \
    }                                                \
  } while (0)
// ip = target; a jump that does not go forward is counted. The fused
// jumps and a forward JUMP never go back (see decode).
#define JUMP_TO(target)              \
  do {                               \
    int to_ = (target);              \
    if (to_ <= vip) COUNT_CHECK();   \
    vip = to_;                       \
  } while (0)

// ---- the loop --------------------------------------------------------------

// MODE 0 runs a turn as fast as it can; the other modes watch it (the
// profiler counts opcodes, the debugger's hook sees every instruction), in
// a copy of the loop of their own so that the plain one pays nothing.
enum WatchMode { W_NONE, W_COUNT, W_HOOK };

template <int MODE>
static void turn_loop() {
  in_turn = true;
  int vid = ide;
  int vip = jump_target(mem[ide + loc::resume_ip]);
  int vsp = PILA_TURN_BASE;
  int32_t vtos = 0;
  int vchecks = checks_left;
  const Decoded* d;
  COUNT_CHECK();  // a turn is a call too
  // Watching (debugger, profiler): `wid` is the process whose opcodes
  // `wcount` counts; the profiler hears of each change of process.
  [[maybe_unused]] int wid = vid;
  [[maybe_unused]] uint64_t wcount = 0;
  if (MODE != W_NONE && interp_counting) profile_turn_begin(vid);

#define savestate()     \
  do {                  \
    pila[vsp] = vtos;   \
    ::sp = vsp;         \
    ::ip = vip;         \
    ::id = vid;         \
  } while (0)
#define loadstate()                                           \
  do {                                                        \
    vsp = ::sp;                                               \
    if (unsigned(vsp) >= unsigned(PILA_LEN)) vm_fault(msg::stack_empty); \
    vtos = pila[vsp];                                         \
    vip = ::ip;                                               \
    vid = ::id;                                               \
  } while (0)
// The watching step before an instruction: the debugger's hook may stop
// the run (it may change cells, so the entry is read again), the profiler
// counts the opcodes the entry stands for.
#define WATCH_STEP()                                                      \
  do {                                                                    \
    if constexpr (MODE == W_HOOK) {                                       \
      if (d->op == D_DECODE) decode(vip);                                 \
      savestate();                                                        \
      interp_instruction_hook(vip, vid);                                  \
      d = &dec[vip];                                                      \
    }                                                                     \
    if constexpr (MODE != W_NONE) wcount += decoded_weights[d->op];       \
  } while (0)
// Another process runs from here: the opcodes so far were the last one's.
#define WATCH_SWITCH()                                                    \
  do {                                                                    \
    if constexpr (MODE != W_NONE) {                                       \
      if (interp_counting) profile_segment(wid, wcount, false);           \
      wid = vid;                                                          \
      wcount = 0;                                                         \
    }                                                                     \
  } while (0)
// Errors name the instruction and the process they stopped at: a step
// that may raise one outside a built-in notes the place first.
#define note_place() (::ip = vip, ::id = vid)
#define vm_fault(m) (note_place(), (vm_fault)(m))
#define stack_overflow() (note_place(), (stack_overflow)())
#define PUSHV(v)                                          \
  do {                                                    \
    pila[vsp] = vtos;                                     \
    if (++vsp >= PILA_LEN) stack_overflow();              \
    vtos = (v);                                           \
  } while (0)
#define DROP()                                \
  do {                                        \
    if (--vsp < 0) vm_fault(msg::stack_empty); \
    vtos = pila[vsp];                         \
  } while (0)
// u, v -> u OP v
#define BINOP(expr)                           \
  do {                                        \
    if (--vsp < 0) vm_fault(msg::stack_empty); \
    int32_t u = pila[vsp], v = vtos;          \
    vtos = (expr);                            \
    vip += 1;                                 \
  } while (0)
#define ADDR(a) (unsigned(a) < unsigned(MEM_CELLS) ? int(a) : (vm_fault(msg::bad_address), 0))
// A store into a watched cell; a fused instruction whose own cells were
// overwritten stops after its storing part and goes on as plain code.
#define STORE(addr, val)                            \
  do {                                              \
    mem[addr] = (val);                              \
    if (mem_watch[addr]) [[unlikely]] mem_watch_hit(addr); \
  } while (0)
#define STORE_FUSED(addr, val, result, cont, len)           \
  {                                                         \
    mem[addr] = (val);                                      \
    if (mem_watch[addr]) [[unlikely]] {                     \
      mem_watch_hit(addr);                                  \
      if ((addr) >= vip && (addr) < vip + (len)) {          \
        PUSHV(result);                                      \
        vip += (cont);                                      \
        vmbreak;                                            \
      }                                                     \
    }                                                       \
  }
// A fused form fails where its plain sequence would have overflowed.
#define NEED(n) \
  if (vsp + (n) >= PILA_LEN) stack_overflow()
// u, v -> new, for the compound assignments
#define ASGOP(expr)                                   \
  do {                                                \
    if (--vsp < 0) vm_fault(msg::stack_empty);         \
    int a = ADDR(pila[vsp]);                          \
    int32_t u = mem[a], v = vtos;                     \
    int32_t n = (expr);                               \
    STORE(a, n);                                      \
    vtos = n;                                         \
    vip += 1;                                         \
  } while (0)
// Unwinds the call frame of a process that gives up or ends its turn:
// params..., caller, return -> `value`; `extra` cells lie above the return.
#define UNWIND(nparams, extra, value)                                        \
  int64_t base = int64_t(vsp) - (extra);                                     \
  if (base < 1) vm_fault(msg::stack_empty);                                  \
  int32_t ret = (extra) ? pila[base] : vtos;                                 \
  int32_t caller = pila[base - 1];                                           \
  int64_t nsp = base - int64_t(nparams) - 1;                                 \
  if (nsp < 0 || nsp >= PILA_LEN) vm_fault(msg::stack_empty);                \
  vsp = int(nsp);                                                            \
  vtos = (value)

// FRAME's first step, shared by FRAMEP.
#define GIVE_UP_TURN()                      \
  poke(vid + loc::getid_next, 0);           \
  poke(vid + loc::getid_type, 0);           \
  poke(vid + loc::resume_ip, vip + 2)
// After an unwind: the creator goes on after its SPAWN.
#define RESUME_CALLER()                                                      \
  if (caller < 0 || caller > MEM_CELLS - iloc_len) vm_fault(msg::bad_process); \
  COUNT_CHECK();                                                             \
  vid = caller;                                                              \
  WATCH_SWITCH();                                                            \
  vip = jump_target(ret);                                                    \
  vmbreak
// A turn started by the scheduler (return address 0) ends; otherwise the
// process counts as executed and its creator goes on.
#define END_OR_RESUME()                    \
  if (ret == 0) {                          \
    poke_quiet(ide + loc::executed, 1);    \
    goto end_turn;                         \
  }                                        \
  poke_quiet(vid + loc::executed, 1);      \
  RESUME_CALLER()

#ifdef ZOT_COMPUTED_GOTO
  static void* const dispatch_table[D_COUNT] = {
#define ZOT_OP_LABEL(name, n) &&L_OP_##name,
      ZOT_OPCODES(ZOT_OP_LABEL)
#undef ZOT_OP_LABEL
      &&L_D_DECODE, &&L_D_IPFAULT, &&L_D_JUMPBACK, &&L_D_LOADL, &&L_D_LOADG, &&L_D_ADDRL, &&L_D_INCL,
      &&L_D_ADDLK, &&L_D_SETLK, &&L_D_SETGK, &&L_D_ASSIGN_POP, &&L_D_ADDASG_POP,
      &&L_D_SUBASG_POP, &&L_D_ADDK, &&L_D_MULK, &&L_D_QUOTK, &&L_D_REMK, &&L_D_ANDK,
      &&L_D_ORK, &&L_D_XORK, &&L_D_SHLK, &&L_D_SHRK,
#define ZOT_CMP_LABELS(name, op) &&L_D_##name##K, &&L_D_J##name, &&L_D_J##name##K, &&L_D_J##name##L, &&L_D_J##name##G,
      ZOT_CMP_OPS(ZOT_CMP_LABELS)
#undef ZOT_CMP_LABELS
  };
  CHECK_DECODED();
  d = &dec[vip];
  WATCH_STEP();
  goto* dispatch_table[d->op];
#else
  for (;;) {
    CHECK_DECODED();
    d = &dec[vip];
    WATCH_STEP();
#endif
  vmdispatch(d->op) {
    vmcase(D_DECODE) {
      decode(vip);
      vmbreak;
    }
    vmcase(D_IPFAULT) { vm_fault(msg::bad_jump); }
    vmcase(OP_NOP) {
      vip += 1;
      vmbreak;
    }
    vmcase(OP_PUSH) {
      PUSHV(d->a);
      vip += 2;
      vmbreak;
    }
    vmcase(OP_ASSIGN) {
      if (--vsp < 0) vm_fault(msg::stack_empty);
      int a = ADDR(pila[vsp]);
      STORE(a, vtos);
      vip += 1;
      vmbreak;
    }
    vmcase(OP_OR) { BINOP(u | v); vmbreak; }
    vmcase(OP_XOR) { BINOP(u ^ v); vmbreak; }
    vmcase(OP_AND) { BINOP(u & v); vmbreak; }
    vmcase(OP_EQ) { BINOP(u == v); vmbreak; }
    vmcase(OP_NE) { BINOP(u != v); vmbreak; }
    vmcase(OP_GT) { BINOP(u > v); vmbreak; }
    vmcase(OP_LT) { BINOP(u < v); vmbreak; }
    vmcase(OP_LE) { BINOP(u <= v); vmbreak; }
    vmcase(OP_GE) { BINOP(u >= v); vmbreak; }
    vmcase(OP_ADD) { BINOP(add32(u, v)); vmbreak; }
    vmcase(OP_SUB) { BINOP(sub32(u, v)); vmbreak; }
    vmcase(OP_MUL) { BINOP(mul32(u, v)); vmbreak; }
    vmcase(OP_QUOT) { BINOP(quot32(u, v)); vmbreak; }
    vmcase(OP_REM) { BINOP(rem32(u, v)); vmbreak; }
    vmcase(OP_SHR) { BINOP(shr32(u, v)); vmbreak; }
    vmcase(OP_SHL) { BINOP(shl32(u, v)); vmbreak; }
    vmcase(OP_NEG) {
      vtos = neg32(vtos);
      vip += 1;
      vmbreak;
    }
    vmcase(OP_NOT) {
      vtos = ~vtos;
      vip += 1;
      vmbreak;
    }
    vmcase(OP_LOAD) {
      vtos = mem[ADDR(vtos)];
      vip += 1;
      vmbreak;
    }
    vmcase(OP_ADDID) {
      vtos = add32(vtos, vid);
      vip += 1;
      vmbreak;
    }
    vmcase(OP_PUSHID) {
      PUSHV(vid);
      vip += 1;
      vmbreak;
    }
    vmcase(OP_SKIP) {
      vip += 2;
      vmbreak;
    }
    vmcase(OP_JUMP) {
      vip = d->a;
      vmbreak;
    }
    vmcase(D_JUMPBACK) {
      COUNT_CHECK();
      vip = d->a;
      vmbreak;
    }
    vmcase(OP_JFALSE) {
      int32_t v = vtos;
      DROP();
      JUMP_TO((v & 1) ? vip + 2 : d->a);
      vmbreak;
    }
    vmcase(OP_BUILTIN) {
      COUNT_CHECK();
      vip += 1;  // the dispatcher reads the operand itself
      savestate();
      function();
      loadstate();
      vmbreak;
    }
    vmcase(OP_SPAWN) {
      COUNT_CHECK();
      PUSHV(vid);
      PUSHV(vip + 2);
      if (vsp > PILA_SPAWN_LIMIT) stack_overflow();
      id2 = vid;
      note_place();  // new_block may end the program: too many processes
      int p = new_block();
      std::memmove(mem + p, mem + iloc, size_t(iloc_pub_len) * sizeof(int32_t));
      mem_written(p, iloc_pub_len);
      poke(p + loc::self_id, p);
      poke(p + loc::status, ST_ALIVE);
      link_child(p, vid);
      vid = p;
      WATCH_SWITCH();
      vip = jump_target(d->a);
      vmbreak;
    }
    vmcase(OP_CLONE) {
      COUNT_CHECK();
      note_place();
      int p = new_block();
      std::memmove(mem + p, mem + vid, size_t(iloc_len) * sizeof(int32_t));
      mem_written(p, iloc_len);
      poke(p + loc::self_id, p);
      poke(p + loc::resume_ip, vip + 2);
      link_child(p, vid);
      poke(p + loc::younger_sibling, 0);
      poke(p + loc::child, 0);
      sched_touch(p);
      vip = jump_target(d->a);
      vmbreak;
    }
    vmcase(OP_FRAME) {
      GIVE_UP_TURN();
      UNWIND(d->a, 0, vid);
      END_OR_RESUME();
    }
    vmcase(OP_FRAMEP) {
      int32_t pct = vtos;
      DROP();
      poke(vid + loc::frame_percent, add32(mem[vid + loc::frame_percent], pct));
      GIVE_UP_TURN();
      UNWIND(d->a, 0, vid);
      if (ret == 0) goto end_turn;
      if (mem[vid + loc::frame_percent] >= 100) {
        poke(vid + loc::frame_percent, mem[vid + loc::frame_percent] - 100);
        poke_quiet(vid + loc::executed, 1);
      }
      RESUME_CALLER();
    }
    vmcase(OP_RETURN) {
      elimina_proceso(vid);
      UNWIND(d->a, 0, vid);
      END_OR_RESUME();
    }
    vmcase(OP_RETVAL) {
      elimina_proceso(vid);
      UNWIND(d->a, 1, vtos);
      END_OR_RESUME();
    }
    vmcase(OP_POP) {
      DROP();
      vip += 1;
      vmbreak;
    }
    vmcase(OP_PARAMS) {
      poke(vid + loc::param_index, int32_t(int64_t(vsp) - d->a - 1));
      vip += 2;
      vmbreak;
    }
    vmcase(OP_BINDPARAM) {
      int32_t addr = vtos;
      DROP();
      int32_t pi = mem[vid + loc::param_index];
      if (unsigned(pi) >= unsigned(PILA_LEN)) vm_fault(msg::stack_empty);
      int32_t value = (pi == vsp) ? vtos : pila[pi];
      int a = ADDR(addr);
      STORE(a, value);
      poke(vid + loc::param_index, add32(mem[vid + loc::param_index], 1));
      vip += 1;
      vmbreak;
    }
    vmcase(OP_SETTYPE) {
      poke(vid + loc::process_type, d->a);
      inicio_privadas = mem[hdr::iloc_pub_len];
      vip += 2;
      vmbreak;
    }
    vmcase(OP_PRIVATE) {
      int64_t src = int64_t(vip) + 2;
      int64_t count = int64_t(d->a) - src;
      if (count > 0) {
        int64_t dst = int64_t(vid) + inicio_privadas;
        if (src + count > MEM_CELLS || dst < 0 || dst + count > MEM_CELLS) vm_fault(msg::bad_address);
        for (int64_t k = 0; k < count; k++) mem[dst + k] = mem[src + k];
        mem_written(int(dst), int(count));
      }
      JUMP_TO(jump_target(d->a));
      vmbreak;
    }
    vmcase(OP_CASE) {
      int32_t v = vtos;
      DROP();
      JUMP_TO((vtos != v) ? d->a : vip + 2);
      vmbreak;
    }
    vmcase(OP_CASERANGE) {
      if (vsp < 2) vm_fault(msg::stack_empty);
      int32_t hi = vtos, lo = pila[vsp - 1], w = pila[vsp - 2];
      vsp -= 2;
      vtos = w;
      JUMP_TO((w < lo || w > hi) ? d->a : vip + 2);
      vmbreak;
    }
    vmcase(OP_PREINC) {
      int a = ADDR(vtos);
      int32_t n = add32(mem[a], 1);
      STORE(a, n);
      vtos = n;
      vip += 1;
      vmbreak;
    }
    vmcase(OP_POSTINC) {
      int a = ADDR(vtos);
      int32_t old = mem[a];
      STORE(a, add32(old, 1));
      vtos = old;
      vip += 1;
      vmbreak;
    }
    vmcase(OP_PREDEC) {
      int a = ADDR(vtos);
      int32_t n = sub32(mem[a], 1);
      STORE(a, n);
      vtos = n;
      vip += 1;
      vmbreak;
    }
    vmcase(OP_POSTDEC) {
      int a = ADDR(vtos);
      int32_t old = mem[a];
      STORE(a, sub32(old, 1));
      vtos = old;
      vip += 1;
      vmbreak;
    }
    vmcase(OP_ADDASG) { ASGOP(add32(u, v)); vmbreak; }
    vmcase(OP_SUBASG) { ASGOP(sub32(u, v)); vmbreak; }
    vmcase(OP_MULASG) { ASGOP(mul32(u, v)); vmbreak; }
    vmcase(OP_QUOTASG) { ASGOP(quot32(u, v)); vmbreak; }
    vmcase(OP_REMASG) { ASGOP(remasg32(u, v)); vmbreak; }
    vmcase(OP_ANDASG) { ASGOP(u & v); vmbreak; }
    vmcase(OP_ORASG) { ASGOP(u | v); vmbreak; }
    vmcase(OP_XORASG) { ASGOP(u ^ v); vmbreak; }
    vmcase(OP_SHRASG) { ASGOP(shr32(u, v)); vmbreak; }
    vmcase(OP_SHLASG) { ASGOP(shl32(u, v)); vmbreak; }
    vmcase(OP_PRIVOFS) {
      inicio_privadas = add32(mem[hdr::iloc_pub_len], d->a);
      vip += 2;
      vmbreak;
    }
    vmcase(OP_IMPORT) {
      int64_t cell = int64_t(itxt) + d->a;
      if (!mem_valid(cell) ||
          !std::memchr(mem + cell, 0, size_t(MEM_CELLS - cell) * sizeof(int32_t)))
        vm_fault(msg::bad_text);
      vip += 2;
      savestate();
      if (!plugin_import || !plugin_import(reinterpret_cast<const char*>(mem + cell))) exer(4);
      loadstate();
      vmbreak;
    }
    vmcase(OP_EXTERN) {
      COUNT_CHECK();
      int32_t n = d->a;
      vip += 2;
      if (n >= 0 && n < MAX_EXTERNS && ExternDirs[n]) {
        savestate();
        ExternDirs[n]();
        loadstate();
        sched_touch_all();  // a plug-in may have written any cell
      }
      vmbreak;
    }
    vmcase(OP_CHKID) {
      if (!is_process(vtos)) vm_fault(msg::bad_process);
      vip += 1;
      vmbreak;
    }

    // ---- fused forms ----
    vmcase(D_LOADL) {
      PUSHV(mem[vid + d->a]);
      vip += 4;
      vmbreak;
    }
    vmcase(D_LOADG) {
      PUSHV(mem[d->a]);
      vip += 3;
      vmbreak;
    }
    vmcase(D_ADDRL) {
      PUSHV(add32(vid, d->a));
      vip += 3;
      vmbreak;
    }
    vmcase(D_INCL) {
      NEED(1);
      int a = vid + d->a;
      int32_t old = mem[a], n = add32(old, d->b);
      bool post = d->aux == OP_POSTINC || d->aux == OP_POSTDEC;
      STORE_FUSED(a, n, post ? old : n, 4, 5);
      vip += 5;
      vmbreak;
    }
    vmcase(D_ADDLK) {
      NEED(2);
      int a = vid + d->a;
      int32_t n = d->aux == OP_ADDASG ? add32(mem[a], d->b) : sub32(mem[a], d->b);
      STORE_FUSED(a, n, n, 6, 7);
      vip += 7;
      vmbreak;
    }
    vmcase(D_SETLK) {
      NEED(2);
      int a = vid + d->a;
      int32_t c = d->b;
      STORE_FUSED(a, c, c, 6, 7);
      vip += 7;
      vmbreak;
    }
    vmcase(D_SETGK) {
      NEED(2);
      int a = d->a;
      int32_t c = d->b;
      STORE_FUSED(a, c, c, 5, 6);
      vip += 6;
      vmbreak;
    }
    vmcase(D_ASSIGN_POP) {
      if (vsp < 1) vm_fault(msg::stack_empty);
      int a = ADDR(pila[vsp - 1]);
      int32_t v = vtos;
      vsp -= 1;
      DROP();
      STORE_FUSED(a, v, v, 1, 2);
      vip += 2;
      vmbreak;
    }
    vmcase(D_ADDASG_POP) {
      if (vsp < 1) vm_fault(msg::stack_empty);
      int a = ADDR(pila[vsp - 1]);
      int32_t n = add32(mem[a], vtos);
      vsp -= 1;
      DROP();
      STORE_FUSED(a, n, n, 1, 2);
      vip += 2;
      vmbreak;
    }
    vmcase(D_SUBASG_POP) {
      if (vsp < 1) vm_fault(msg::stack_empty);
      int a = ADDR(pila[vsp - 1]);
      int32_t n = sub32(mem[a], vtos);
      vsp -= 1;
      DROP();
      STORE_FUSED(a, n, n, 1, 2);
      vip += 2;
      vmbreak;
    }
    vmcase(D_ADDK) {
      NEED(1);
      vtos = add32(vtos, d->a);
      vip += 3;
      vmbreak;
    }
    vmcase(D_MULK) {
      NEED(1);
      vtos = mul32(vtos, d->a);
      vip += 3;
      vmbreak;
    }
    vmcase(D_QUOTK) {
      NEED(1);
      vtos = vtos / d->a;
      vip += 3;
      vmbreak;
    }
    vmcase(D_REMK) {
      NEED(1);
      vtos = vtos % d->a;
      vip += 3;
      vmbreak;
    }
    vmcase(D_ANDK) {
      NEED(1);
      vtos &= d->a;
      vip += 3;
      vmbreak;
    }
    vmcase(D_ORK) {
      NEED(1);
      vtos |= d->a;
      vip += 3;
      vmbreak;
    }
    vmcase(D_XORK) {
      NEED(1);
      vtos ^= d->a;
      vip += 3;
      vmbreak;
    }
    vmcase(D_SHLK) {
      NEED(1);
      vtos = shl32(vtos, d->a);
      vip += 3;
      vmbreak;
    }
    vmcase(D_SHRK) {
      NEED(1);
      vtos = shr32(vtos, d->a);
      vip += 3;
      vmbreak;
    }
#define ZOT_CMP_CASES(name, op)                       \
  vmcase(D_##name##K) {                               \
    NEED(1);                                          \
    vtos = vtos op d->a;                              \
    vip += 3;                                         \
    vmbreak;                                          \
  }                                                   \
  vmcase(D_J##name) {                                 \
    if (vsp < 1) vm_fault(msg::stack_empty);          \
    bool t = pila[vsp - 1] op vtos;                   \
    vsp -= 1;                                         \
    DROP();                                           \
    vip = t ? vip + 3 : d->a;                         \
    vmbreak;                                          \
  }                                                   \
  vmcase(D_J##name##K) {                              \
    NEED(1);                                          \
    bool t = vtos op d->a;                            \
    DROP();                                           \
    vip = t ? vip + 5 : d->b;                         \
    vmbreak;                                          \
  }                                                   \
  vmcase(D_J##name##L) {                              \
    NEED(2);                                          \
    vip = (mem[vid + d->a] op d->b) ? vip + 9 : d->c; \
    vmbreak;                                          \
  }                                                   \
  vmcase(D_J##name##G) {                              \
    NEED(2);                                          \
    vip = (mem[d->a] op d->b) ? vip + 8 : d->c;       \
    vmbreak;                                          \
  }
    ZOT_CMP_OPS(ZOT_CMP_CASES)
#undef ZOT_CMP_CASES
#ifndef ZOT_COMPUTED_GOTO
    default:
      vm_fault(msg::bad_jump);
#endif
  }
#ifndef ZOT_COMPUTED_GOTO
  }
#endif

end_turn:
  if (MODE != W_NONE && interp_counting) profile_segment(wid, wcount, true);
  checks_left = vchecks;
  savestate();
  ::id = ide;
  in_turn = false;
#undef vm_fault
#undef stack_overflow
#undef note_place
}

void run_turn() {
  if (interp_instruction_hook) [[unlikely]]
    turn_loop<W_HOOK>();
  else if (interp_counting) [[unlikely]]
    turn_loop<W_COUNT>();
  else
    turn_loop<W_NONE>();
}
