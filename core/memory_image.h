// memory_image.h - the memory image, the evaluation stack and the process
// registers shared by every subsystem.
//
// Everything a game owns lives in `mem`: header, globals, code, texts, the
// local-variable template and one block of cells per process. Addresses in
// the game language are indices into it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// ---- constants ------------------------------------------------------------

constexpr int MEM_CELLS = 262144;       // 1 MiB of int32 cells
constexpr int PILA_LEN = 2624;          // evaluation stack cells
constexpr int PILA_SPAWN_LIMIT = 2048;  // process creation refuses to push past this
constexpr int PILA_TURN_BASE = 64;      // sp at the start of every turn
constexpr int PROGRAM_PREFIX = 8819;    // bytes before the image in a program file
constexpr int HEADER_CELLS = 36;        // cells 0..35 are the image header

// Image header cells.
namespace hdr {
constexpr int image_kind = 0;
constexpr int entry_ip = 1;
constexpr int iloc = 2;
constexpr int iloc_priv_len = 5;
constexpr int iloc_pub_len = 6;
constexpr int itxt = 7;
constexpr int itxt_len = 8;
}  // namespace hdr

// Process-block cells, one row each: name, offset.
#define ZOT_BLOCK_CELLS(X)                                          \
  X(self_id, 0)         /* the block's own index                 */ \
  X(getid_next, 1)      /* where get_id continues                */ \
  X(process_type, 2)    /* code address naming the kind          */ \
  X(getid_type, 3)      /* negated type of the last get_id       */ \
  X(status, 4)          /* 0 free 1 killed 2 alive 3 asleep 4 frozen */ \
  X(param_index, 5)     /* pila index of the next parameter      */ \
  X(resume_ip, 6)       /* where the next turn starts            */ \
  X(executed, 7)        /* had its turn (or was drawn) this frame */ \
  X(plane_drawn, 8)                                                 \
  X(m7_distance, 9)                                                 \
  X(m7_offset, 10)                                                  \
  X(frame_percent, 11)                                              \
  X(box_x0, 12)                                                     \
  X(box_y0, 13)                                                     \
  X(box_x1, 14)         /* -1: nothing drawn                     */ \
  X(box_y1, 15)                                                     \
  X(parent, 16)                                                     \
  X(child, 17)          /* youngest child                        */ \
  X(younger_sibling, 18)                                            \
  X(older_sibling, 19)                                              \
  X(priority, 20)       /* higher runs first                     */ \
  X(coord_type, 21)                                                 \
  X(x, 22)                                                          \
  X(y, 23)                                                          \
  X(z, 24)                                                          \
  X(graphic, 25)                                                    \
  X(flags, 26)                                                      \
  X(size, 27)                                                       \
  X(angle, 28)                                                      \
  X(region, 29)                                                     \
  X(file, 30)                                                       \
  X(angle_graphics, 31)                                             \
  X(floor_height, 32)                                               \
  X(plane_mask, 33)                                                 \
  X(resolution, 34)

namespace loc {
#define ZOT_LOC_CONST(name, off) constexpr int name = off;
ZOT_BLOCK_CELLS(ZOT_LOC_CONST)
#undef ZOT_LOC_CONST
constexpr int fixed_cells = 35;  // cells 0..34 have fixed meanings
}  // namespace loc

struct CellName {
  std::string_view name;
  int offset;
};
inline constexpr std::array<CellName, loc::fixed_cells> block_cell_names = {{
#define ZOT_LOC_NAME(name, off) {#name, off},
    ZOT_BLOCK_CELLS(ZOT_LOC_NAME)
#undef ZOT_LOC_NAME
}};

// Status values.
enum : int32_t { ST_FREE = 0, ST_KILLED = 1, ST_ALIVE = 2, ST_ASLEEP = 3, ST_FROZEN = 4 };

// Predefined cells of the global area.
namespace glob {
constexpr int mouse = 36;     // 12 cells
constexpr int scroll = 48;    // 10 records of 10 cells
constexpr int m7 = 148;       // 10 records of 7 cells
constexpr int joy = 218;      // 8 cells
constexpr int setup = 226;    // 8 cells, the contents of "sound.cfg"
constexpr int timer = 234;    // 10 cells
constexpr int text_depth = 244;
constexpr int fading = 245;
constexpr int shift_flags = 246;
constexpr int last_char = 247;
constexpr int last_scan = 248;
constexpr int joy_mode = 250;
constexpr int restore_type = 251;
constexpr int dump_type = 252;
constexpr int fps = 254;
}  // namespace glob

// Cells of the mouse record (mem + glob::mouse), beside the scroll and
// mode-7 records' srec (render/scroll.h) and m7rec (render/mode7.h).
namespace mouserec {
constexpr int x = 0, y = 1, z = 2, file = 3, graphic = 4, angle = 5, size = 6, flags = 7, region = 8;
constexpr int left = 9, middle = 10, right = 11;  // 1 while the button is held
constexpr int watched[] = {x, y, left, middle, right};  // their sum tells that the player is active
}  // namespace mouserec

// Cells of the joystick record (glob::joy): the game's own, but for the
// ones whose sum tells a screensaver plug-in that the player is active.
namespace joyrec {
constexpr int watched[] = {0, 1, 4, 5, 6, 7};
}  // namespace joyrec

// Cells of the sound set-up record (glob::setup): the 32 bytes of
// "sound.cfg"; three of them are volume levels.
namespace setuprec {
constexpr int first_volume = 5, last_volume = 7;
constexpr int volume_max = 15;  // also the level without a file
}  // namespace setuprec

// ---- globals --------------------------------------------------------------

extern int32_t* mem;  // MEM_CELLS cells, allocated once, never moved
extern int32_t pila[PILA_LEN];
extern int sp, bp, ip;

extern int id, ide, id2, id_old;
extern int id_init, id_start, id_end;
extern int iloc, iloc_len, iloc_pub_len, inicio_privadas;
extern int itxt, imem, procesos;

// Record pointers into the global area, set at start-up.
extern int32_t *mouse, *scroll, *m7, *joy, *setup;

// Write watch: one byte per cell. Every store into `mem` made by the
// interpreter or the run-time tests it (poke, poke_quiet, mem_written; a
// test scans the sources for stores that do not); a set byte sends the
// store through mem_watch_hit.
enum : uint8_t { WATCH_CODE = 1, WATCH_SCHED = 2, WATCH_DEBUG = 4 };
extern uint8_t mem_watch[MEM_CELLS];

// ---- functions ------------------------------------------------------------

// Allocates `mem` zero-filled (false when it cannot be had).
bool mem_alloc();

inline bool mem_valid(int64_t addr) { return addr >= 0 && addr < MEM_CELLS; }

// Raises the run-time error for an address outside the memory image.
[[noreturn]] void mem_fault(int64_t addr);

// Returns addr when it is inside `mem`; otherwise reports the fault.
inline int mem_checked(int64_t addr) {
  if (!mem_valid(addr)) mem_fault(addr);
  return static_cast<int>(addr);
}

// The zero-terminated text at `itxt` + offset; a text that would run past
// the end of `mem` is a run-time error.
const char* text_at(int offset);

// Who hears of stores into watched cells: the interpreter (its decoded
// code) and the scheduler (its order of turns).
extern void (*on_code_written)(int addr);
extern void (*on_sched_written)(int addr);
// And the debugger (the cells of its watches).
extern void (*on_debug_written)(int addr);

// Called after a store into a watched cell (code or scheduler cell).
void mem_watch_hit(int addr);

// A store by the run-time itself into a cell that is known to be inside
// `mem`: keeps the write watch exact.
inline void poke(int addr, int32_t v) {
  mem[addr] = v;
  if (mem_watch[addr]) mem_watch_hit(addr);
}

// The same for run-time bookkeeping that the scheduler does not need to
// hear about (it resets `executed` cells itself).
void mem_code_hit(int addr);
inline void poke_quiet(int addr, int32_t v) {
  mem[addr] = v;
  if (mem_watch[addr] & WATCH_CODE) mem_code_hit(addr);
}

// Callers that write a range of cells without the interpreter (template
// copies, `load`, plug-ins) report it here so watched cells stay exact.
void mem_written(int first, int count);

// Plug-in code reads and writes `mem` directly, past the write watch. Every
// call into a plug-in is counted here; an order kept across such a call
// (turns, drawing, decoded code) is taken again from the cells when the
// count has moved.
extern uint32_t plugin_runs;
inline void plugin_ran() { plugin_runs++; }
template <class F, class... Args>
inline void plugin_call(F* f, Args... args) {
  f(args...);
  plugin_ran();
}

// A block id p is a process when it lies in id_init..id_end and its cell 0
// holds p.
inline bool is_process(int64_t p) {
  return p >= id_init && p <= id_end && mem[p] == p;
}
