// fli_bench.cpp - the FLI/FLC player decoding a 320 x 200 FLC against
// FFmpeg's FLIC decoder (libavcodec) and Allegro 4's FLI player on the same
// file, in the same binary and the same run.
//
// Depends on: the run-time library (graphics/fli.h, the background and the
// screen surface), the test encoder tests/graphics/fli_writer.h, Google
// Benchmark, libavcodec and libavutil (libavcodec-dev), Allegro 4
// (liballegro4-dev, started with SYSTEM_NONE), SDL 1.2 on its dummy driver.
//
// The animation looks like a game's: a tiled background, a dozen moving
// sprites and a strip of changing digits. Three kinds are timed: every
// frame a BYTE_RUN (`byterun`), one BYTE_RUN then DELTA_FLC frames
// (`delta`), and a BYTE_RUN every 15 frames with DELTA_FLC between
// (`mixed`). Each side plays from memory: ours through a memory stream (the
// same fread a file costs, without the disk), FFmpeg from one reference-
// counted packet per frame, Allegro from open_memory_fli. Opening and
// closing are not timed, only the frames; ns_per_frame is the time per
// decoded frame. Before timing, every frame of every side is compared with
// ours; a difference marks the benchmark as failed. The BM_Ratio lines run
// two sides in the same iterations: ratio = our time / the other's.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <utility>
#include <vector>

#include "graphics/fli.h"
#include "graphics/screen.h"
#include "graphics/video.h"
#include "tests/graphics/fli_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

#include <allegro.h>

namespace {

using fliw::Bytes;
using fliw::Picture;
using Clock = std::chrono::steady_clock;

constexpr int W = 320, H = 200, FRAMES = 60;
enum Kind { BYTERUN, DELTA, MIXED };
const char* const kind_names[] = {"byterun", "delta", "mixed"};

// ---- the animation -----------------------------------------------------------------

Picture game_frame(int k) {
  Picture p(W, H);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      int tx = x % 16, ty = y % 16;
      p.at(x, y) = uint8_t(tx == 0 || ty == 0 ? 1 : 32 + ((x / 16 + y / 16) % 3) * 8 + (tx * ty) / 40);
    }
  for (int s = 0; s < 12; s++) {
    int cx = (s * 53 + k * (2 + s % 3)) % (W + 24) - 12, cy = (s * 31 + k * (1 + s % 2)) % (H + 24) - 12;
    for (int y = -11; y <= 11; y++)
      for (int x = -11; x <= 11; x++) {
        int px = cx + x, py = cy + y;
        if (x * x + y * y > 121 || px < 0 || py < 0 || px >= W || py >= H) continue;
        p.at(px, py) = uint8_t(96 + s * 8 + (x * x + y * y) / 20);
      }
  }
  for (int y = 4; y < 12; y++)
    for (int x = 240; x < 316; x++) p.at(x, y) = uint8_t(((x / 6 + k) * 7 + y) % 5 == 0 ? 250 : 2);
  return p;
}

struct Animation {
  Bytes file;
  std::vector<Bytes> frames;  // each frame as stored, header included
};

Animation make_animation(Kind kind) {
  std::vector<std::array<uint8_t, 3>> pal(256);
  for (int i = 0; i < 256; i++) pal[size_t(i)] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)};
  Animation a;
  Picture prev(W, H);
  for (int k = 0; k < FRAMES; k++) {
    Picture p = game_frame(k);
    std::vector<Bytes> chunks;
    if (k == 0) chunks.push_back(fliw::colour_chunk(CHUNK_COLOR_256, pal));
    bool full = k == 0 || kind == BYTERUN || (kind == MIXED && k % 15 == 0);
    chunks.push_back(full ? fliw::chunk(CHUNK_BYTE_RUN, fliw::byte_run_body(p))
                          : fliw::chunk(CHUNK_DELTA_FLC, fliw::delta_flc_body(prev, p)));
    a.frames.push_back(fliw::frame(chunks));
    prev = std::move(p);
  }
  a.file = fliw::file(fliw::FLC_FILE, W, H, a.frames);
  return a;
}

const Animation& animation(Kind kind) {
  static const Animation all[] = {make_animation(BYTERUN), make_animation(DELTA), make_animation(MIXED)};
  return all[kind];
}

// ---- ours --------------------------------------------------------------------------

bool ours_ready() {
  static const bool ready = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    vga = SDL_SetVideoMode(W, H, 8, 0);
    vga_an = W;
    vga_al = H;
    return vga && alloc_screen_buffers();
  }();
  return ready;
}

// The player's "Loaded" and "Frames" lines would land among the results.
struct QuietStdout {
  int saved;
  QuietStdout() {
    std::fflush(stdout);
    saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
  }
};

struct Ours {
  Bytes data;
  explicit Ours(const Animation& a) : data(a.file) {}
  bool open() {
    QuietStdout q;
    return StartFLI_stream(fmemopen(data.data(), data.size(), "rb"), "bench.flc") == FRAMES;
  }
  bool open_file(const char* path) {
    QuietStdout q;
    return StartFLI(path) == FRAMES;
  }
  static bool frame() { return Nextframe() > 0; }
  static const uint8_t* pixels() { return copia2; }
};

// ---- FFmpeg -------------------------------------------------------------------------

struct Ffmpeg {
  AVCodecContext* ctx = nullptr;
  AVPacket* pkt = nullptr;
  AVFrame* out = nullptr;
  std::vector<AVPacket*> packets;
  bool ok = false;

  explicit Ffmpeg(const Animation& a) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_FLIC);
    if (!codec || !(ctx = avcodec_alloc_context3(codec))) return;
    ctx->width = W;
    ctx->height = H;
    ctx->extradata = static_cast<uint8_t*>(av_mallocz(128 + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(ctx->extradata, a.file.data(), 128);
    ctx->extradata_size = 128;
    if (avcodec_open2(ctx, codec, nullptr) < 0) return;
    pkt = av_packet_alloc();
    out = av_frame_alloc();
    for (const Bytes& f : a.frames) {
      AVPacket* p = av_packet_alloc();
      if (av_new_packet(p, int(f.size())) < 0) return;
      std::memcpy(p->data, f.data(), f.size());
      packets.push_back(p);
    }
    ok = pkt && out;
  }
  ~Ffmpeg() {
    for (AVPacket* p : packets) av_packet_free(&p);
    av_packet_free(&pkt);
    av_frame_free(&out);
    avcodec_free_context(&ctx);
  }
  // The output frame is let go at once, so the decoder's own picture stays
  // writable and is not copied for the next frame.
  bool frame(int k) {
    av_packet_ref(pkt, packets[size_t(k)]);
    if (avcodec_send_packet(ctx, pkt) < 0) return false;
    bool got = avcodec_receive_frame(ctx, out) == 0;
    av_frame_unref(out);
    return got;
  }
  // The same, keeping the frame for a comparison; false on a mismatch.
  bool frame_equals(int k, const uint8_t* want) {
    av_packet_ref(pkt, packets[size_t(k)]);
    if (avcodec_send_packet(ctx, pkt) < 0 || avcodec_receive_frame(ctx, out) != 0) return false;
    bool same = true;
    for (int y = 0; y < H && same; y++) same = std::memcmp(out->data[0] + y * out->linesize[0], want + y * W, W) == 0;
    av_frame_unref(out);
    return same;
  }
};

// ---- Allegro -------------------------------------------------------------------------

// The FLI player installs a timer for play_fli's pacing, which SYSTEM_NONE
// lacks: it gets a timer driver that never ticks (next_fli_frame does not
// wait on it) and the mutexes the timer code takes, which can be no-ops on
// one thread.
int no_ticks_init() { return 0; }
void no_ticks_exit() {}
int no_ticks_install(void (*)(), long) { return 0; }
void no_ticks_remove(void (*)()) {}
TIMER_DRIVER no_ticks = {AL_ID('N', 'O', 'T', 'K'), "no ticks", "no ticks", "no ticks", no_ticks_init, no_ticks_exit,
                         no_ticks_install, no_ticks_remove, nullptr, nullptr, nullptr, nullptr, nullptr};
_DRIVER_INFO no_ticks_list[] = {{AL_ID('N', 'O', 'T', 'K'), &no_ticks, TRUE}, {0, nullptr, 0}};
_DRIVER_INFO* timer_list() { return no_ticks_list; }
int mutex_token;
void* new_mutex() { return &mutex_token; }
void mutex_nothing(void*) {}

bool allegro_ready() {
  static const bool ready = [] {
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) return false;
    system_driver->timer_drivers = timer_list;
    system_driver->create_mutex = new_mutex;
    system_driver->destroy_mutex = mutex_nothing;
    system_driver->lock_mutex = mutex_nothing;
    system_driver->unlock_mutex = mutex_nothing;
    return install_timer() == 0;
  }();
  return ready;
}

struct Allegro {
  Bytes data;
  explicit Allegro(const Animation& a) : data(a.file) {}
  bool open() { return open_memory_fli(data.data()) == FLI_OK; }
  static bool frame() { return next_fli_frame(0) == FLI_OK; }
  static void close() { close_fli(); }
  static bool equals(const uint8_t* want) {
    for (int y = 0; y < H; y++)
      if (std::memcmp(fli_bitmap->line[y], want + y * W, W) != 0) return false;
    return true;
  }
};

// ---- checks ---------------------------------------------------------------------------

// Plays the whole animation on every side and compares each frame with
// ours: "" when all agree.
std::string check(const Animation& a) {
  if (!ours_ready()) return "no video surface";
  if (!allegro_ready()) return "Allegro did not start";
  Ours o(a);
  Ffmpeg f(a);
  Allegro al(a);
  if (!f.ok) return "FFmpeg's FLIC decoder did not open";
  if (!o.open() || !al.open()) return "an animation did not open";
  std::string err;
  for (int k = 0; k < FRAMES && err.empty(); k++) {
    if (!Ours::frame() || !Allegro::frame()) err = "a frame did not decode";
    else if (!f.frame_equals(k, Ours::pixels())) err = "FFmpeg's frame " + std::to_string(k + 1) + " differs";
    else if (!Allegro::equals(Ours::pixels())) err = "Allegro's frame " + std::to_string(k + 1) + " differs";
  }
  EndFli();
  Allegro::close();
  return err;
}

bool checked(benchmark::State& state, Kind kind) {
  static std::string result[3];
  static bool done[3] = {};
  if (!done[kind]) {
    result[kind] = check(animation(kind));
    done[kind] = true;
  }
  if (!result[kind].empty()) state.SkipWithError(result[kind].c_str());
  return result[kind].empty();
}

// Times the frames of one animation for the iteration; `total` adds up.
template <typename Frames>
void timed(benchmark::State& state, double& total, Frames frames) {
  auto t0 = Clock::now();
  frames();
  benchmark::ClobberMemory();
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  state.SetIterationTime(s);
  total += s;
}

void per_frame(benchmark::State& state, double total) {
  if (state.iterations() > 0) state.counters["ns_per_frame"] = total * 1e9 / double(state.iterations()) / FRAMES;
  state.SetLabel(kind_names[state.range(0)]);
}

// ---- one side each ------------------------------------------------------------------------

void BM_FliOurs(benchmark::State& state) {
  Kind kind = Kind(state.range(0));
  if (!checked(state, kind)) return;
  Ours o(animation(kind));
  double total = 0;
  for (auto _ : state) {
    if (!o.open()) {
      state.SkipWithError("did not open");
      break;
    }
    timed(state, total, [] {
      for (int k = 0; k < FRAMES; k++) Ours::frame();
    });
    EndFli();
  }
  per_frame(state, total);
}
BENCHMARK(BM_FliOurs)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMicrosecond);

// From a file on disk, as a game plays it (the file is in the page cache).
void BM_FliOursFromFile(benchmark::State& state) {
  Kind kind = Kind(state.range(0));
  if (!checked(state, kind)) return;
  std::string path = "/tmp/fli_bench_" + std::to_string(getpid()) + ".flc";
  const Bytes& data = animation(kind).file;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size()) {
    if (f) std::fclose(f);
    state.SkipWithError("cannot write the file");
    return;
  }
  std::fclose(f);
  Ours o(animation(kind));
  double total = 0;
  for (auto _ : state) {
    if (!o.open_file(path.c_str())) {
      state.SkipWithError("did not open");
      break;
    }
    timed(state, total, [] {
      for (int k = 0; k < FRAMES; k++) Ours::frame();
    });
    EndFli();
  }
  std::remove(path.c_str());
  per_frame(state, total);
}
BENCHMARK(BM_FliOursFromFile)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_FliFfmpeg(benchmark::State& state) {
  Kind kind = Kind(state.range(0));
  if (!checked(state, kind)) return;
  Ffmpeg f(animation(kind));
  double total = 0;
  for (auto _ : state) {
    timed(state, total, [&f] {
      for (int k = 0; k < FRAMES; k++) f.frame(k);
    });
  }
  per_frame(state, total);
}
BENCHMARK(BM_FliFfmpeg)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_FliAllegro(benchmark::State& state) {
  Kind kind = Kind(state.range(0));
  if (!checked(state, kind)) return;
  Allegro al(animation(kind));
  double total = 0;
  for (auto _ : state) {
    if (!al.open()) {
      state.SkipWithError("did not open");
      break;
    }
    timed(state, total, [] {
      for (int k = 0; k < FRAMES; k++) Allegro::frame();
    });
    Allegro::close();
  }
  per_frame(state, total);
}
BENCHMARK(BM_FliAllegro)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---- ratios ------------------------------------------------------------------------------

// Whole animations of both sides alternate in the same iterations, so a
// loaded machine slows both alike; only the frames are timed.
template <typename Theirs>
void run_ratio(benchmark::State& state, Theirs theirs) {
  Kind kind = Kind(state.range(0));
  if (!checked(state, kind)) return;
  Ours o(animation(kind));
  Clock::duration ours_time{}, their_time{};
  for (auto _ : state) {
    if (!o.open()) {
      state.SkipWithError("did not open");
      break;
    }
    auto t0 = Clock::now();
    for (int k = 0; k < FRAMES; k++) Ours::frame();
    benchmark::ClobberMemory();
    ours_time += Clock::now() - t0;
    EndFli();
    their_time += theirs();
  }
  state.counters["ours_ns_per_frame"] = double(std::chrono::nanoseconds(ours_time).count()) / double(state.iterations()) / FRAMES;
  state.counters["their_ns_per_frame"] =
      double(std::chrono::nanoseconds(their_time).count()) / double(state.iterations()) / FRAMES;
  state.counters["ratio"] = double(ours_time.count()) / double(their_time.count());
  state.SetLabel(kind_names[kind]);
}

void BM_RatioToFfmpeg(benchmark::State& state) {
  Ffmpeg f(animation(Kind(state.range(0))));
  run_ratio(state, [&f] {
    auto t0 = Clock::now();
    for (int k = 0; k < FRAMES; k++) f.frame(k);
    benchmark::ClobberMemory();
    return Clock::now() - t0;
  });
}
BENCHMARK(BM_RatioToFfmpeg)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_RatioToAllegro(benchmark::State& state) {
  Allegro al(animation(Kind(state.range(0))));
  run_ratio(state, [&al] {
    if (!al.open()) return Clock::duration{};
    auto t0 = Clock::now();
    for (int k = 0; k < FRAMES; k++) Allegro::frame();
    benchmark::ClobberMemory();
    Clock::duration d = Clock::now() - t0;
    Allegro::close();
    return d;
  });
}
BENCHMARK(BM_RatioToAllegro)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
