// memory_image.cpp - the memory image, the evaluation stack, the process
// registers and the write watch.
//
// Depends on: errors (memory faults end the program).
#include "core/memory_image.h"

#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/messages.h"

int32_t* mem = nullptr;
int32_t pila[PILA_LEN];
int sp, bp, ip;

int id, ide, id2, id_old;
int id_init, id_start, id_end;
int iloc, iloc_len, iloc_pub_len, inicio_privadas;
int itxt, imem, procesos;

int32_t *mouse, *scroll, *m7, *joy, *setup;

uint8_t mem_watch[MEM_CELLS];
uint32_t plugin_runs = 0;

// Set by the interpreter and the scheduler; the memory image only routes.
void (*on_code_written)(int addr) = nullptr;
void (*on_sched_written)(int addr) = nullptr;
void (*on_debug_written)(int addr) = nullptr;

bool mem_alloc() {
  if (mem == nullptr) mem = static_cast<int32_t*>(std::calloc(MEM_CELLS, sizeof(int32_t)));
  return mem != nullptr;
}

void mem_fault(int64_t) {
  if (v_function == -1) v_function = -2;  // a memory fault is never ignored
  e_fatal(msg::bad_address);
}

[[noreturn]] static void text_fault() {
  if (v_function == -1) v_function = -2;
  e_fatal(msg::bad_text);
}

const char* text_at(int offset) {
  int64_t cell = int64_t(itxt) + offset;
  if (!mem_valid(cell)) text_fault();
  auto* start = reinterpret_cast<const char*>(mem + cell);
  size_t room = size_t(MEM_CELLS - cell) * sizeof(int32_t);
  if (std::memchr(start, 0, room) == nullptr) text_fault();
  return start;
}

void mem_watch_hit(int addr) {
  uint8_t w = mem_watch[addr];
  if ((w & WATCH_CODE) && on_code_written) on_code_written(addr);
  if ((w & WATCH_SCHED) && on_sched_written) on_sched_written(addr);
  if ((w & WATCH_DEBUG) && on_debug_written) on_debug_written(addr);
}

void mem_code_hit(int addr) {
  if (on_code_written) on_code_written(addr);
}

void mem_written(int first, int count) {
  if (count <= 0) return;
  int64_t last = int64_t(first) + count;
  if (first < 0) first = 0;
  if (last > MEM_CELLS) last = MEM_CELLS;
  for (int a = first; a < last; a++)
    if (mem_watch[a]) mem_watch_hit(a);
}
