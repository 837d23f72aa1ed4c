// scheduler.cpp - the frame cycle and the choice of the next process.
//
// Depends on: memory image, process tree, interpreter, input, screen.
//
// Every pick takes, among the alive blocks not yet executed this frame, the
// one of highest priority, the lower id on a tie. Rescanning every block
// for every pick would make a frame quadratic in the number of processes,
// so the blocks are kept in that order once per frame (`order`, walked by a
// cursor), and whatever can change a pick during the frame goes into a small
// heap (`late`): a process created or woken, a priority changed, an
// `executed` cell cleared. The status, `executed` and `priority` cells of
// every block are in the write watch, so stores into them reach
// sched_touch. An entry is only believed while the block still matches it.
// Plug-in code writes cells past the watch: after it has run, the next pick
// takes the order again from the blocks as they are.
#include "core/scheduler.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "core/console.h"
#include "core/interpreter.h"
#include "core/memory_image.h"
#include "core/process.h"
#include "core/signals.h"
#include "core/debugger.h"
#include "core/profiler.h"
#include "graphics/frame_dump.h"
#include "graphics/overlay.h"
#include "graphics/palette.h"
#include "graphics/screen.h"
#include "graphics/texts.h"
#include "plugins/exchange.h"
#include "render/draw_order.h"
#include "render/mode7.h"
#include "render/scroll.h"
#include "render/sprite.h"
#include "graphics/video.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "input/replay.h"
#include "input/script.h"
#include "sound/mixer.h"

double ireloj = 5.5, freloj = 5.5;
int max_saltos = 0, volcados_saltados = 0, saltar_volcado = 0, ultimo_reloj = 0;
float ffps = 18.2f;
int old_restore_type = 0, old_dump_type = 0;

int ss_status = 1, ss_time = 3000, ss_time_counter = 0, ss_exit = 0;
int key_check, last_key_check, mou_check, last_mou_check, joy_check, last_joy_check;

void (*post_process)() = nullptr;
void (*post_process_buffer)() = nullptr;
void (*buffer_to_video)() = nullptr;
void (*background_to_buffer)() = nullptr;
void (*ss_init)() = nullptr;
void (*ss_frame)() = nullptr;
void (*ss_end)() = nullptr;

uint64_t frames_done = 0;
uint64_t max_frames = 0;
int unpaced = 0;

static bool first_frame_end = true;

// ---- the order of turns ------------------------------------------------------

// Blocks are at least 36 cells long, so this many fit in `mem`.
constexpr int MAX_BLOCKS = MEM_CELLS / 36 + 1;

// A block and its sort key: its priority when ordering turns, its depth
// when ordering the drawing. Both orders put the greater key first and the
// lower block first on a tie.
struct Entry {
  int32_t key;
  int32_t p;
};

// a runs before b
static inline bool before(const Entry& a, const Entry& b) {
  return a.key > b.key || (a.key == b.key && a.p < b.p);
}
static inline bool heap_less(const Entry& a, const Entry& b) { return before(b, a); }

static Entry order[MAX_BLOCKS];
static int order_n = 0, order_pos = 0;
static Entry late[4 * MAX_BLOCKS];
static int late_n = 0;
// Blocks whose status or priority changed since `order` was built.
static uint8_t touched[MAX_BLOCKS];
static int touched_list[MAX_BLOCKS];
static int touched_n = 0;
static bool rebuild_all = true;
static uint32_t order_runs = 0;  // plugin_runs when `order` was last believed
static Entry merge_buf[MAX_BLOCKS];

static inline int block_index(int p) { return (p - id_start) / iloc_len; }

static inline bool eligible(int p) {
  return mem[p + loc::status] == ST_ALIVE && mem[p + loc::executed] == 0;
}
static inline bool still_valid(const Entry& e) {
  return eligible(e.p) && mem[e.p + loc::priority] == e.key;
}

static void late_push(int p) {
  if (late_n == int(std::size(late))) {
    rebuild_all = true;  // the heap would overflow: start over from the blocks
    late_n = 0;
    return;
  }
  late[late_n++] = Entry{mem[p + loc::priority], p};
  std::push_heap(late, late + late_n, heap_less);
}

static void note_changed(int p) {
  int b = block_index(p);
  if (!touched[b]) {
    touched[b] = 1;
    touched_list[touched_n++] = b;
  }
}

void sched_touch(int p) {
  if (p < id_start || p > id_end) return;
  note_changed(p);
  if (eligible(p)) late_push(p);
}

void sched_touch_all() { plugin_ran(); }

static void sched_cell_written(int addr) {
  if (addr < id_start || addr >= id_end + iloc_len) return;
  int p = id_start + block_index(addr) * iloc_len;
  if (addr - p == loc::status && mem[addr] == ST_FREE) block_freed(p);
  if (addr - p != loc::executed) note_changed(p);
  if (eligible(p)) late_push(p);
}

static void watch_block(int p) {
  mem_watch[p + loc::status] |= WATCH_SCHED;
  mem_watch[p + loc::executed] |= WATCH_SCHED;
  mem_watch[p + loc::priority] |= WATCH_SCHED;
}

static void block_added(int p) {
  watch_block(p);
  note_changed(p);
}

void sched_init() {
  on_sched_written = sched_cell_written;
  on_new_block = block_added;
  std::memset(touched, 0, sizeof touched);
  touched_n = 0;
  for (int p = id_start; p <= id_end; p += iloc_len) watch_block(p);
  rebuild_all = true;
  order_n = order_pos = late_n = 0;
  forget_free_blocks();
}

static void build_all() {
  order_n = 0;
  for (int p = id_start; p <= id_end; p += iloc_len)
    if (mem[p + loc::status] == ST_ALIVE) order[order_n++] = Entry{mem[p + loc::priority], p};
  std::stable_sort(order, order + order_n, before);
}

// Keeps the entries that still hold and merges in the changed blocks: the
// cost is linear in the blocks plus the sorting of the changed ones.
static void merge_changed() {
  int kept = 0;
  for (int i = 0; i < order_n; i++) {
    const Entry& e = order[i];
    if (!touched[block_index(e.p)] && mem[e.p + loc::status] == ST_ALIVE && mem[e.p + loc::priority] == e.key)
      order[kept++] = e;
  }
  int added = 0;
  for (int i = 0; i < touched_n; i++) {
    int p = id_start + touched_list[i] * iloc_len;
    if (mem[p + loc::status] == ST_ALIVE) merge_buf[added++] = Entry{mem[p + loc::priority], p};
  }
  std::sort(merge_buf, merge_buf + added, before);
  // Merge from the back so `order` can take the result in place.
  int i = kept - 1, j = added - 1, out = kept + added - 1;
  while (j >= 0) order[out--] = (i >= 0 && before(merge_buf[j], order[i])) ? order[i--] : merge_buf[j--];
  order_n = kept + added;
}

// Brings `order` up to date; called when every `executed` cell was cleared.
static void sched_new_frame() {
  if (order_runs != plugin_runs) {
    order_runs = plugin_runs;
    rebuild_all = true;
  }
  if (rebuild_all)
    build_all();
  else if (touched_n > 0)
    merge_changed();
  for (int i = 0; i < touched_n; i++) touched[touched_list[i]] = 0;
  touched_n = 0;
  rebuild_all = false;
  order_pos = 0;
  late_n = 0;
}

static int pick() {
  if (order_runs != plugin_runs) {
    order_runs = plugin_runs;
    rebuild_all = true;
  }
  if (rebuild_all) {  // mid-frame: start over from the blocks as they are
    for (int i = 0; i < touched_n; i++) touched[touched_list[i]] = 0;
    touched_n = 0;
    build_all();
    rebuild_all = false;
    order_pos = 0;
    late_n = 0;
  }
  while (order_pos < order_n && !still_valid(order[order_pos])) order_pos++;
  while (late_n > 0 && !still_valid(late[0])) std::pop_heap(late, late + late_n--, heap_less);
  if (late_n > 0 && (order_pos == order_n || before(late[0], order[order_pos]))) return late[0].p;
  return order_pos < order_n ? order[order_pos].p : 0;
}

#ifdef ZOT_CROSS_CHECK
// The pick as the blocks give it: the alive block not yet executed with the
// highest priority, the lower block on a tie.
static int rescan_pick() {
  int best = 0;
  for (int p = id_old; p <= id_end; p += iloc_len)
    if (eligible(p) && (best == 0 || mem[p + loc::priority] > mem[best + loc::priority])) best = p;
  return best;
}
#endif

// Builds for testing and fuzzing hold every pick against the rescan, so a
// store that went past the write watch fails where it happens.
static int next_pick() {
  int p = pick();
#ifdef ZOT_CROSS_CHECK
  if (int want = rescan_pick(); p != want) {
    std::fprintf(stderr, "scheduler: picked block %d, the blocks give %d (frame %llu)\n", p, want,
                 static_cast<unsigned long long>(frames_done + 1));
    std::abort();
  }
#endif
  return p;
}

// ---- turns -------------------------------------------------------------------

static void call_post_process() {
  if (post_process) plugin_call(post_process);
}

void exec_process() {
  ide = next_pick();
  if (ide == 0) {
    id = 0;
    call_post_process();
    return;
  }
  if (mem[ide + loc::frame_percent] >= 100) {
    poke(ide + loc::frame_percent, mem[ide + loc::frame_percent] - 100);
    poke_quiet(ide + loc::executed, 1);
    id = ide;
  } else {
    run_turn();
    id = ide;
  }
  call_post_process();
}

// ---- pacing (the clock and the wait are in core/clock.cpp) ----------------------

static void pacing() {
  int t = get_reloj();
  if (t > freloj + ireloj / 3) {
    if (volcados_saltados < max_saltos) {
      saltar_volcado = 1;
      volcados_saltados++;
      freloj += ireloj;
    } else {
      volcados_saltados = 0;
      saltar_volcado = 0;
      freloj = t + ireloj;
    }
  } else {
    if (!unpaced) pace_wait(int(freloj));
    volcados_saltados = 0;
    saltar_volcado = 0;
    freloj += ireloj;
  }
}

// ---- screensaver -------------------------------------------------------------

static int count_keys() {
  int n = 0;
  for (uint8_t k : kbdFLAGS) n += k != 0;
  return n;
}
// The game may write any value into these cells: the sums wrap around.
static int32_t cell_sum(const int32_t* record, std::span<const int> cells) {
  uint32_t sum = 0;
  for (int c : cells) sum += uint32_t(record[c]);
  return int32_t(sum);
}
int mouse_sum() { return cell_sum(mouse, mouserec::watched); }
int joy_sum() { return cell_sum(joy, joyrec::watched); }

static void screensaver() {
  if (!ss_status || !ss_frame || get_reloj() <= ss_time_counter) return;
  if (ss_init) ss_init();
  ss_exit = 0;
  while (!ss_exit && !end_signal) {
    if (count_keys() != last_key_check) ss_exit = 1;
    readmouse();
    if (mouse_sum() != last_mou_check) ss_exit = 1;
    if (mem[glob::joy_mode]) {
      read_joy();
      if (joy_sum() != last_joy_check) ss_exit = 3;
    }
    ss_frame();
    volcado(copia);
  }
  if (ss_end) ss_end();
  std::memcpy(copia, copia2, size_t(vga_an) * size_t(vga_al));
  volcado_parcial(0, 0, vga_an, vga_al);
  ss_time_counter = get_reloj() + ss_time;
  plugin_ran();
}

// A check value that changed restarts the idle time.
static void activity(int now, int& last) {
  if (now != last) {
    last = now;
    ss_time_counter = get_reloj() + ss_time;
  }
}

// ---- the frame ---------------------------------------------------------------

void frame_start() {
  halt_ended_channels();
  replay_frame_start(int(frames_done + 1));
  script_frame_start(int(frames_done + 1));
  screensaver();
  for (int p = id_start; p <= id_end; p += iloc_len)
    if (mem[p + loc::status] == ST_KILLED) elimina_proceso(p);
  palette_step();

  for (int i = 0; i < 10; i++)
    poke(glob::timer + i, int32_t(uint32_t(mem[glob::timer + i]) + uint32_t(get_reloj() - ultimo_reloj)));

  int clock = get_reloj();
  if (clock > ultimo_reloj) {
    ffps = float((double(ffps) * 49 + 100.0 / (clock - ultimo_reloj)) / 50);
    poke(glob::fps, int(ffps));
  }
  ultimo_reloj = clock;
  poke(glob::last_char, 0);
  poke(glob::last_scan, 0);
  tecla();

  pacing();

  for (int p = id_start; p <= id_end; p += iloc_len) poke_quiet(p + loc::executed, 0);
  id_old = id_start;
  sched_new_frame();
  readmouse();

  if (mem[glob::joy_mode]) {
    read_joy();
    activity(joy_check = joy_sum(), last_joy_check);
  }
  activity(key_check = count_keys(), last_key_check);
  activity(mou_check = mouse_sum(), last_mou_check);
}

// ---- the drawing loop ----------------------------------------------------------

// The items of a frame are drawn from the greatest depth to the smallest; on
// equal depths the mouse pointer comes first, then the texts, the scroll
// planes (higher plane first), the mode-7 planes (higher plane first) and
// last the processes (lower id first). The processes are ordered once
// (render/draw_order.h) and the few other items are merged in front of the
// first process they outrank; after plug-in code ran, both are taken again
// from the cells.
enum DrawItem : int8_t { ITEM_MOUSE, ITEM_TEXTS, ITEM_SCROLL, ITEM_MODE7 };

struct Plane {
  int32_t depth;
  int8_t rank;  // position in the tie order
  DrawItem item;
  int8_t number;  // of a scroll or mode-7 plane
};

static DrawOrder screen_order;
static bool mouse_drawn = false, texts_drawn = false;

static void draw_plane_item(const Plane& it) {
  switch (it.item) {
    case ITEM_MOUSE:
      mouse_drawn = true;
      draw_mouse();
      break;
    case ITEM_TEXTS:
      texts_drawn = true;
      pinta_textos();
      break;
    case ITEM_MODE7:
      pinta_m7(it.number);
      im7[it.number].drawn = 1;
      break;
    case ITEM_SCROLL:
      iscroll[it.number].drawn = 1;
      snum = it.number;
      if (iscroll[snum].planes == 1)
        scroll_simple();
      else
        scroll_parallax();
      break;
  }
}

// The items other than processes not drawn yet, in drawing order.
static int collect_planes(Plane* out) {
  int n = 0;
  if (!mouse_drawn) out[n++] = Plane{mouse[mouserec::z], 0, ITEM_MOUSE, 0};
  if (!texts_drawn) out[n++] = Plane{mem[glob::text_depth], 1, ITEM_TEXTS, 0};
  for (int k = SCROLL_PLANES - 1; k >= 0; k--)
    if (iscroll[k].planes && !iscroll[k].drawn)
      out[n++] = Plane{scroll[SCROLL_RECORD * k + srec::z], int8_t(2 + 9 - k), ITEM_SCROLL, int8_t(k)};
  for (int k = MODE7_PLANES - 1; k >= 0; k--)
    if (im7[k].active && !im7[k].drawn)
      out[n++] = Plane{m7[MODE7_RECORD * k + m7rec::z], int8_t(12 + 9 - k), ITEM_MODE7, int8_t(k)};
  std::sort(out, out + n, [](const Plane& a, const Plane& b) {
    return a.depth > b.depth || (a.depth == b.depth && a.rank < b.rank);
  });
  return n;
}

// The depth of a screen process not drawn yet.
constexpr auto screen_key = [](int p) -> int64_t {
  const int32_t* b = mem + p;
  const int32_t st = b[loc::status];
  if ((st != ST_ALIVE && st != ST_FROZEN) || b[loc::coord_type] != 0 || b[loc::executed] != 0) return NOT_IN_ORDER;
  return b[loc::z];
};

static void draw_items() {
  for (ScrollState& s : iscroll) s.drawn = 0;
  for (Mode7State& s : im7) s.drawn = 0;
  mouse_drawn = texts_drawn = false;
  Plane planes[32];
  int np = collect_planes(planes), next_plane = 0;
  DrawOrder& o = screen_order;
  // Every block starts the drawing not drawn and without a box.
  draw_order_collect(o, screen_key, [](int p) {
    poke_quiet(p + loc::executed, 0);
    poke(p + loc::box_x1, -1);
  });
  for (;;) {
    const uint32_t runs = plugin_runs;
    if (next_plane < np && (o.next == o.n || planes[next_plane].depth >= o.entry[o.next].z)) {
      draw_plane_item(planes[next_plane++]);
    } else if (o.next < o.n) {
      id = ide = draw_order_take(o);
      pinta_sprite();
      poke_quiet(ide + loc::executed, 1);
    } else {
      break;
    }
    if (plugin_runs != runs) {  // a hook may have moved a depth, a status or a mark
      np = collect_planes(planes);
      next_plane = 0;
      draw_order_recheck(o, screen_key);
    }
  }
}

// What was drawn this frame, for the next frame's restore.
static void record_drawn_boxes() {
  for (int p = id_start; p <= id_end; p += iloc_len) {
    const int32_t* b = mem + p;
    if (b[loc::box_x1] != -1)
      volcado_parcial(b[loc::box_x0], b[loc::box_y0], b[loc::box_x1] - b[loc::box_x0] + 1,
                      b[loc::box_y1] - b[loc::box_y0] + 1);
  }
  int x, y, w, h;
  for (int k = 0; k < SCROLL_PLANES; k++) {
    if (mode7_box(k, &x, &y, &w, &h)) volcado_parcial(x, y, w, h);
    if (scroll_box(k, &x, &y, &w, &h)) volcado_parcial(x, y, w, h);
  }
  record_mouse_box();
  record_text_boxes();
}

void frame_end() {
  if (first_frame_end) {
    first_frame_end = false;
    import_hooks();
    ss_time_counter = get_reloj() + ss_time;
  }
  if (saltar_volcado == 1) return;

  uint32_t restore_type = uint32_t(mem[glob::restore_type]);
  if (restore_type <= 1 && !scroll_covers_screen()) {
    if (background_to_buffer)
      plugin_call(background_to_buffer);
    else if (old_restore_type != 0)
      std::memcpy(copia, copia2, size_t(vga_an) * size_t(vga_al));
    else
      restore(copia, copia2);
  }

  phase_mark(PH_DRAW);
  draw_items();

  if (post_process_buffer) plugin_call(post_process_buffer);
  if (buffer_to_video) {
    plugin_call(buffer_to_video);
    return;
  }
  phase_mark(PH_DUMP);
  volcado(copia);
  frame_dump(int(frames_done + 1));
  if (!(mem[glob::dump_type] != 0 && mem[glob::restore_type] != 0)) record_drawn_boxes();
  overlay_draw();
}

void mainloop() {
  if (splashtime > 0 && ticks_source() - oldticks < splashtime) {
    tecla();
    return;
  }
  splashtime = 0;
  phase_mark(PH_START);
  frame_start();
  phase_mark(PH_TURNS);
  old_restore_type = mem[glob::restore_type];
  old_dump_type = mem[glob::dump_type];
  do exec_process();
  while (ide != 0);
  phase_mark(PH_RESTORE);
  frame_end();
  phase_mark(PH_BETWEEN);
  frames_done++;
  if (debug_active) [[unlikely]] debugger_frame_end();
  if (max_frames && frames_done >= max_frames) alt_x = 1;
}

void scheduler_reset() {
  ireloj = freloj = 5.5;
  max_saltos = volcados_saltados = saltar_volcado = ultimo_reloj = 0;
  ffps = 18.2f;
  ss_status = 1;
  ss_time = 3000;
  ss_time_counter = ss_exit = 0;
  key_check = last_key_check = mou_check = last_mou_check = joy_check = last_joy_check = 0;
  first_frame_end = true;
}

// ---- set_fps -----------------------------------------------------------------

void set_fps() {
  int skips = std::clamp(pila[sp], 0, 10);
  int fps = std::clamp(pila[sp - 1], 4, 100);
  sp--;
  pila[sp] = fps;
  max_saltos = skips;
  trace("setting fps(%d,%d)\n", fps, skips);
  ireloj = 100.0 / fps;
}
