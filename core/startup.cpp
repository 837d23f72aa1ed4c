// startup.cpp - start-up, the frame loop and shut-down.
//
// Depends on: every subsystem.
//
// A run-time executable may carry a game: the program file and the data
// archive appended to it, then a 10-byte trailer: the two sizes as
// little-endian int32 and the characters "QK".
#include "core/debugger.h"
#include "core/profiler.h"
#include "core/startup.h"

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "core/bytes.h"
#include "core/console.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/interpreter.h"
#include "core/memory_image.h"
#include "core/messages.h"
#include "core/process_builtins.h"
#include "core/scheduler.h"
#include "core/settings.h"
#include "core/signals.h"
#include "graphics/fonts.h"
#include "graphics/ghost.h"
#include "graphics/graphics.h"
#include "graphics/palette.h"
#include "graphics/recorder.h"
#include "graphics/screen.h"
#include "graphics/texts.h"
#include "graphics/video.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "input/replay.h"
#include "input/script.h"
#include "math/sincos.h"
#include "render/regions.h"
#include "sound/mixer.h"
#include "plugins/loader.h"
#include "render/mode7.h"
#include "render/scroll.h"

namespace {

using File = std::unique_ptr<FILE, FileCloser>;

struct Trailer {
  int32_t exesize = 0, datsize = 0;
};

// Looks for the trailer at the end of the executable.
Trailer find_trailer(FILE* f) {
  Trailer t;
  unsigned char tail[10] = {};
  char magic[3] = {};
  if (std::fseek(f, -2, SEEK_END) == 0 && std::fread(magic, 1, 2, f) == 2 && magic[0] == 'Q' && magic[1] == 'K' &&
      std::fseek(f, -10, SEEK_END) == 0 && std::fread(tail, 1, 10, f) == 10) {
    trace("Found exe\ndata and exe packed\n");
    t.exesize = int32_t(get_le32(tail));
    t.datsize = int32_t(get_le32(tail + 4));
    trace("exesize: %d\n", t.exesize);
    trace("datsize: %d\n", t.datsize);
    trace("[%c][%c]\n", magic[0], magic[1]);
  } else {
    trace("failed: %s\n", magic);
  }
  return t;
}

// The name of the game file, for the English lines.
const char* game_file = "program";

// The game cannot be started: the message the player sees, the English
// line, status 2.
[[noreturn]] void refuse(const char* text, const std::string& english) {
  std::fputs(text, stdout);
  error_line("%s", english.c_str());
  zot_exit(EXIT_CANNOT_START);
}

[[noreturn]] void refuse_image(const char* fault) {
  std::printf(msg::bad_image, fault);
  error_line("%s: corrupt program image (%s)", game_file, fault);
  zot_exit(EXIT_CANNOT_START);
}

// Reads the image cells that follow the file prefix into `mem`.
void read_image(FILE* f) {
  static unsigned char bytes[PROGRAM_PREFIX + MEM_CELLS * 4];
  size_t got = std::fread(bytes, 1, sizeof bytes, f);
  replay_image(bytes, got);
  load_program_bytes(bytes, got);
}

// Opens the executable itself: by argv[0], or by the system's link to it
// when argv[0] was found through PATH.
FILE* open_self(const char* argv0, const char** path) {
  *path = argv0;
  if (FILE* f = std::fopen(argv0, "rb")) return f;
  *path = "/proc/self/exe";
  return std::fopen(*path, "rb");
}

// argv[game] is the game file named on the command line (game == argc:
// none).
void load_program(int argc, char** argv, int game) {
  trace("searching for magic\n");
  const char* self_path = argv[0];
  Trailer t;
  if (File self{open_self(argv[0], &self_path)}) t = find_trailer(self.get());

  if (game >= argc && t.exesize == 0) {
    std::fputs(msg::banner, stdout);
    refuse(msg::needs_exe, "no game file given (zot32run --help shows the usage)");
  }
  vga_an = 320;
  vga_al = 200;
  max_saltos = 0;
  if (!mem_alloc()) exer(1);

  game_file = t.exesize != 0 ? self_path : argv[game];
  File f{std::fopen(game_file, "rb")};
  if (!f)
    refuse(msg::file_not_found, std::string("cannot open the game file '") + game_file + "': " + std::strerror(errno));
  long length = file_length(f.get());
  long start = t.exesize != 0 ? length - long(t.exesize) - long(t.datsize) - 10 : 0;
  if (t.exesize < 0 || t.datsize < 0 || start < 0) refuse_image("trailer sizes do not fit the file");
  std::fseek(f.get(), start, SEEK_SET);
  if (t.datsize != 0) {
    datastartpos = int(start + t.exesize);
    std::snprintf(exebin, sizeof exebin, "%s", self_path);
  }
  trace("exesize: %d datasize: %d exestart: %ld datstart: %d filepos:%ld\n ", t.exesize, t.datsize, start,
        datastartpos, std::ftell(f.get()));
  read_image(f.get());
}

}  // namespace

void load_program_bytes(const unsigned char* bytes, size_t n) {
  if (n < size_t(PROGRAM_PREFIX) + 4 * HEADER_CELLS) refuse_image("truncated");
  size_t cells = std::min((n - PROGRAM_PREFIX) / 4, size_t(MEM_CELLS));
  for (size_t i = 0; i < cells; i++) mem[i] = int32_t(get_le32(bytes + PROGRAM_PREFIX + 4 * i));

  if (mem[hdr::image_kind] & 128) mem[hdr::image_kind] -= 128;
  if (uint32_t(mem[hdr::image_kind]) > 1) {
    std::printf(msg::bad_kind, mem[0], mem[1]);
    error_line("%s is not a program file (its first cell is %d, not 0 or 1)", game_file, mem[0]);
    zot_exit(EXIT_CANNOT_START);
  }
  if (const char* fault = header_fault()) refuse_image(fault);
}

void zot_reset() {
  if (mem) std::memset(mem, 0, MEM_CELLS * sizeof(int32_t));
  std::memset(mem_watch, 0, sizeof mem_watch);
  std::memset(kbdFLAGS, 0, sizeof kbdFLAGS);
  alt_x = 0;
  datastartpos = 0;
  frames_done = 0;
  v_function = -2;
  in_turn = in_builtin = false;
  scheduler_reset();
  video_reset();
  recorder_reset();
  signals_reset();
}

const char* header_fault() {
  int64_t iloc_v = mem[hdr::iloc], priv = mem[hdr::iloc_priv_len], pub = mem[hdr::iloc_pub_len];
  int64_t txt = mem[hdr::itxt], txt_len = mem[hdr::itxt_len];
  if (priv < 0 || pub < 0) return "negative local count";
  int64_t len = priv + pub + ((priv + pub) & 1);
  if (len < loc::fixed_cells) return "process blocks shorter than 35 cells";
  if (iloc_v < 0 || iloc_v + pub > MEM_CELLS) return "local template outside memory";
  if (txt < 0 || txt_len < 0 || txt + txt_len > MEM_CELLS) return "text area outside memory";
  int64_t first_block = txt + txt_len + ((txt + txt_len) % 2 == 0 ? 1 : 0);
  if (first_block + 2 * len > MEM_CELLS) return "no room for the first processes";
  return nullptr;
}

// ---- initialisation ------------------------------------------------------------

static void read_sound_setup() {
  bool defaults = mem[hdr::image_kind] == 1;
  if (!defaults) {
    File cfg{open_regular("sound.cfg")};
    if (cfg) {
      unsigned char bytes[32] = {};
      size_t got = std::fread(bytes, 1, sizeof bytes, cfg.get());
      // The bytes land in the cells as they stand: a file cut inside a
      // cell replaces only that cell's low bytes.
      for (size_t i = 0; i < got; i++) {
        int shift = 8 * int(i % 4);
        uint32_t cell = uint32_t(setup[i / 4]) & ~(0xFFu << shift);
        setup[i / 4] = int32_t(cell | uint32_t(bytes[i]) << shift);
      }
    } else {
      defaults = true;
    }
  }
  if (defaults)
    for (int v = setuprec::first_volume; v <= setuprec::last_volume; v++) setup[v] = setuprec::volume_max;
}

static void read_header() {
  iloc = mem[hdr::iloc];
  iloc_pub_len = inicio_privadas = mem[hdr::iloc_pub_len];
  iloc_len = mem[hdr::iloc_priv_len] + mem[hdr::iloc_pub_len];
  if (iloc_len & 1) iloc_len++;
  itxt = mem[hdr::itxt];
  imem = mem[hdr::itxt] + mem[hdr::itxt_len];
  if ((imem & 1) == 0) imem++;
}

// A block from the template, its own id in cells 0 and 1, alive.
static void first_process(int p) {
  std::memmove(mem + p, mem + iloc, size_t(iloc_pub_len) * sizeof(int32_t));
  mem[p + loc::self_id] = p;
  mem[p + 1] = p;
  mem[p + loc::status] = ST_ALIVE;
}

static void create_first_processes() {
  procesos = 1;
  id_init = imem;
  imem += iloc_len;
  id_start = id_end = imem;
  mem[iloc + loc::box_x1] = -1;
  first_process(id_init);
  first_process(id_start);
  mem[id_start + loc::resume_ip] = mem[hdr::entry_ip];
  mem[id_init + loc::child] = id_start;
  mem[id_start + loc::parent] = id_init;
}

static void init_records() {
  mouse[mouserec::z] = -512;
  mouse[mouserec::size] = 100;
  mouse[mouserec::x] = vga_an / 2;
  mouse[mouserec::y] = vga_al / 2;
  for (int i = 0; i < 10; i++) {
    int32_t* s = scroll + 10 * i;
    s[0] = 512;
    s[2] = 200;
    s[4] = s[5] = -1;
    int32_t* m = m7 + 7 * i;
    m[0] = 256;
    m[2] = 32;
    m[3] = 64;
    m[5] = 256;
  }
}

// A change of screen mode stops every plane, scroll and mode 7, plane by
// plane.
static void stop_planes() {
  for (int n = 0; n < SCROLL_PLANES; n++) {
    if (iscroll[n].planes) stop_plane(n);
    if (im7[n].active) stop_mode7_plane(n);
  }
}

void inicializacion() {
  mouse = mem + glob::mouse;
  scroll = mem + glob::scroll;
  m7 = mem + glob::m7;
  joy = mem + glob::joy;
  setup = mem + glob::setup;
  read_sound_setup();
  read_header();
  if (!alloc_screen_buffers() || !alloc_ghost()) exer(1);
  if (!crea_cuad()) exer(1);
  create_first_processes();
  init_regions();
  mode_full_region = full_screen_region0;
  scroll_reset();
  mode7_reset();
  mode_stop_planes = stop_planes;
  init_graphics();
  clear_fonts();
  clear_texts();
  system_font();
  video_init();
  svmode();
  mouse_on();
  mouse_window();
  set_shutdown_step(SD_MOUSE, mouse_off);
  mode_mouse_window = mouse_window;
  palette_init();
  init_records();

  get_reloj();
  ultimo_reloj = 0;
  max_saltos = 0;
  ireloj = freloj = 5.5;
  saltar_volcado = 0;
  volcados_saltados = 0;
  init_sin_cos();
  init_volcado();
  plugins_start();

  ss_time = 3000;
  ss_time_counter = 0;
  ss_status = 1;
  activar_paleta = 0;
  LookForAutoLoadDlls();

  interp_reset();
  sched_init();
  profile_start(game_file);
  if (setting_debug) debugger_start(game_file);
}

void finalizacion() {
  fade_out_now(4);
  if (unload_all_plugins) unload_all_plugins();
  run_shutdown_steps();
}

void interprete() {
  inicializacion();
  while (procesos != 0 && !alt_x && !end_signal && !(kbdFLAGS[KEY_ESC] && kbdFLAGS[KEY_CONTROL])) mainloop();
  finalizacion();
}

// SDL's text-mode video drivers (aalib, caca) would fill the terminal with
// the game as coloured letters; without a display the run is refused
// instead, unless SDL_VIDEODRIVER asks for a driver. The others are tried
// in SDL's own order.
static bool start_display() {
  if (std::getenv("SDL_VIDEODRIVER")) return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  static constexpr const char* drivers[] = {"x11", "dga", "nanox", "wscons", "fbcon", "directfb",
                                            "ps2gs", "ps3", "ggi", "vgl", "svgalib"};
  for (const char* d : drivers) {
    setenv("SDL_VIDEODRIVER", d, 1);
    bool ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    unsetenv("SDL_VIDEODRIVER");
    if (ok) return true;
  }
  return false;
}

// The display first, so a run without one ends before the sound device is
// looked for; without sound or joystick the run goes on, as SDL_Init's
// fallback to timer and video does.
static void start_sdl() {
  if (SDL_Init(SDL_INIT_TIMER) < 0) {
    std::printf(msg::sdl_no_start, SDL_GetError());
    error_line("SDL could not start: %s", SDL_GetError());
    zot_exit(EXIT_CANNOT_START);
  }
  if (!start_display()) {
    if (const char* asked = std::getenv("SDL_VIDEODRIVER")) {
      std::printf(msg::sdl_no_start, SDL_GetError());
      error_line("SDL could not start the video driver %s: %s", asked, SDL_GetError());
    } else {
      error_line("no display: set DISPLAY or use --headless");
    }
    zot_exit(EXIT_CANNOT_START);
  }
  SDL_InitSubSystem(65535 & ~(SDL_INIT_TIMER | SDL_INIT_VIDEO));
}

int zot_main(int argc, char** argv) {
  int game = read_settings(argc, argv);
  console_init();
  putenv(const_cast<char*>("SDL_VIDEO_WINDOW_POS=center"));
  std::atexit(SDL_Quit);
  start_sdl();
  install_end_signals();
  open_joystick();
  replay_init();
  load_program(argc, argv, game);
  kbdInit();
  set_shutdown_step(SD_KEYBOARD, kbdReset);
  if (mem[hdr::image_kind] == 0) InitSound();
  set_shutdown_step(SD_SOUND, EndSound);
  script_init();
  interprete();
  replay_end(end_status(0));
  return end_status(0);
}
