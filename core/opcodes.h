// opcodes.h - the instruction set of the program image.
//
// One row per opcode: name, operand count (0 or 1), stack effect and action.
// The interpreter, the assembler and the disassembler all expand this list,
// so names, numbers and operand counts cannot drift apart.
// "a" is the operand cell; v is the top of the stack, u the cell below it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#define ZOT_OPCODES(X)                                                              \
  X(NOP, 0)       /*  0  -                  nothing                             */ \
  X(PUSH, 1)      /*  1  -> a               push the constant                   */ \
  X(ASSIGN, 0)    /*  2  addr, v -> v       mem[addr] = v                       */ \
  X(OR, 0)        /*  3  u, v -> u | v                                          */ \
  X(XOR, 0)       /*  4  u, v -> u ^ v                                          */ \
  X(AND, 0)       /*  5  u, v -> u & v                                          */ \
  X(EQ, 0)        /*  6  u, v -> u == v     1 or 0                              */ \
  X(NE, 0)        /*  7  u, v -> u != v                                         */ \
  X(GT, 0)        /*  8  u, v -> u > v      signed                              */ \
  X(LT, 0)        /*  9  u, v -> u < v                                          */ \
  X(LE, 0)        /* 10  u, v -> u <= v                                         */ \
  X(GE, 0)        /* 11  u, v -> u >= v                                         */ \
  X(ADD, 0)       /* 12  u, v -> u + v      wraps                               */ \
  X(SUB, 0)       /* 13  u, v -> u - v                                          */ \
  X(MUL, 0)       /* 14  u, v -> u * v                                          */ \
  X(QUOT, 0)      /* 15  u, v -> u / v      u when v == 0                       */ \
  X(REM, 0)       /* 16  u, v -> u mod v    u when v <= 0                       */ \
  X(NEG, 0)       /* 17  v -> -v                                                */ \
  X(LOAD, 0)      /* 18  addr -> mem[addr]                                      */ \
  X(NOT, 0)       /* 19  v -> ~v                                                */ \
  X(ADDID, 0)     /* 20  v -> v + id        local offset to address             */ \
  X(PUSHID, 0)    /* 21  -> id                                                  */ \
  X(SKIP, 1)      /* 22  -                  step over the operand               */ \
  X(JUMP, 1)      /* 23  -                  ip = a                              */ \
  X(JFALSE, 1)    /* 24  v ->               ip = a when bit 0 of v is 0         */ \
  X(BUILTIN, 1)   /* 25  per built-in       call built-in a                     */ \
  X(SPAWN, 1)     /* 26  p -> p, id, ret    create a process running at a       */ \
  X(RETURN, 1)    /* 27  p, c, ret -> id    end the process, a parameters       */ \
  X(POP, 0)       /* 28  v ->                                                   */ \
  X(FRAME, 1)     /* 29  p, c, ret -> id    end the turn, a parameters          */ \
  X(PARAMS, 1)    /* 30  -                  param_index = sp - a - 1            */ \
  X(BINDPARAM, 0) /* 31  addr ->            mem[addr] = pila[param_index++]     */ \
  X(SETTYPE, 1)   /* 32  -                  process_type = a                    */ \
  X(PRIVATE, 1)   /* 33  -                  copy cells up to a into the block   */ \
  X(CASE, 1)      /* 34  u, v -> u          ip = a when u != v                  */ \
  X(CASERANGE, 1) /* 35  w, lo, hi -> w     ip = a when w outside lo..hi        */ \
  X(SHR, 0)       /* 36  u, v -> u >> v     arithmetic, count mod 32            */ \
  X(SHL, 0)       /* 37  u, v -> u << v                                         */ \
  X(PREINC, 0)    /* 38  addr -> new                                            */ \
  X(POSTINC, 0)   /* 39  addr -> old                                            */ \
  X(PREDEC, 0)    /* 40  addr -> new                                            */ \
  X(POSTDEC, 0)   /* 41  addr -> old                                            */ \
  X(ADDASG, 0)    /* 42  addr, v -> new     mem[addr] += v                      */ \
  X(SUBASG, 0)    /* 43  addr, v -> new                                         */ \
  X(MULASG, 0)    /* 44  addr, v -> new                                         */ \
  X(QUOTASG, 0)   /* 45  addr, v -> new     unchanged when v == 0               */ \
  X(REMASG, 0)    /* 46  addr, v -> new     unchanged when v == 0               */ \
  X(ANDASG, 0)    /* 47  addr, v -> new                                         */ \
  X(ORASG, 0)     /* 48  addr, v -> new                                         */ \
  X(XORASG, 0)    /* 49  addr, v -> new                                         */ \
  X(SHRASG, 0)    /* 50  addr, v -> new                                         */ \
  X(SHLASG, 0)    /* 51  addr, v -> new                                         */ \
  X(PRIVOFS, 1)   /* 52  -                  inicio_privadas = cell 6 + a        */ \
  X(RETVAL, 1)    /* 53  p, c, ret, v -> v  end the process with a value        */ \
  X(CLONE, 1)     /* 54  -                  copy the process; go on at a        */ \
  X(FRAMEP, 1)    /* 55  p, c, ret, pct -> id  end the turn with a percentage   */ \
  X(IMPORT, 1)    /* 56  -                  load the plug-in named by text a    */ \
  X(EXTERN, 1)    /* 57  per function       call plug-in function a             */ \
  X(CHKID, 0)     /* 58  v -> v             error unless v is a process id      */

enum Opcode : uint8_t {
#define ZOT_OP_ENUM(name, n) OP_##name,
  ZOT_OPCODES(ZOT_OP_ENUM)
#undef ZOT_OP_ENUM
  OP_COUNT
};
static_assert(OP_COUNT == 59, "the instruction set has 59 opcodes");

struct OpcodeInfo {
  std::string_view name;
  int operands;
};

// same order as OP_*
inline constexpr std::array<OpcodeInfo, OP_COUNT> opcode_info = {{
#define ZOT_OP_INFO(name, n) {#name, n},
    ZOT_OPCODES(ZOT_OP_INFO)
#undef ZOT_OP_INFO
}};
