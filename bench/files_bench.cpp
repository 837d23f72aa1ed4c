// files_bench.cpp - what a resource costs to load from the archive appended
// to the executable against the same bytes loaded from a plain file, both
// through the run-time's lookup and read completely as a loader reads them.
//
// Depends on: files/lookup (open_file, datastartpos, exebin), files/archive
// (reached through open_file), minizip's zip writer for the test archive,
// Google Benchmark.
//
// The data are 10 MB, once incompressible (an xorshift stream) and once
// compressible (runs from a small alphabet, like the pixels of a graphic).
// Both files live in a scratch directory that is the working directory
// while a benchmark runs; the archive member has a name no disk file has,
// so the lookup tries its eight disk variants and then the archive. The
// archive's trace lines on standard output are sent to /dev/null during the
// loads, in both cases alike.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/lookup.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t DATA_BYTES = 10'000'000;
constexpr size_t FILLER_BYTES = 65536;  // stands for the run-time and the program file

enum Kind { RANDOM, COMPRESSIBLE };
constexpr const char* kind_name[] = {"random", "compressible"};

std::vector<uint8_t> make_data(Kind kind) {
  std::vector<uint8_t> d(DATA_BYTES);
  uint64_t x = 0x9E3779B97F4A7C15ull;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  if (kind == RANDOM) {
    for (size_t i = 0; i < d.size(); i++) d[i] = uint8_t(next() >> 56);
    return d;
  }
  for (size_t i = 0; i < d.size();) {
    uint64_t r = next();
    size_t run = 1 + (r & 15);
    uint8_t colour = uint8_t(16 + ((r >> 8) & 15));
    for (size_t k = 0; k < run && i < d.size(); k++) d[i++] = colour;
  }
  return d;
}

std::string plain_name(Kind k) { return std::string("plain_") + kind_name[k] + ".dat"; }
std::string member_name(Kind k) { return std::string("packed_") + kind_name[k] + ".dat"; }

void put_le32(std::string& s, int32_t v) {
  for (int i = 0; i < 4; i++) s.push_back(char(uint32_t(v) >> (8 * i)));
}

// The scratch directory: both plain files, and a stand-in executable
// whose archive holds both members. "" or what went wrong.
struct Scene {
  std::string dir, exe, error;
  int datastart = 0;
  std::vector<uint8_t> data[2];
};

std::string write_zip(const Scene& s, const std::string& path) {
  zipFile z = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  if (!z) return "cannot create " + path;
  for (Kind k : {RANDOM, COMPRESSIBLE}) {
    zip_fileinfo info{};
    info.tmz_date.tm_mday = 1;
    info.tmz_date.tm_year = 1980;
    const std::vector<uint8_t>& d = s.data[k];
    if (zipOpenNewFileInZip(z, member_name(k).c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION) != ZIP_OK ||
        zipWriteInFileInZip(z, d.data(), unsigned(d.size())) != ZIP_OK || zipCloseFileInZip(z) != ZIP_OK) {
      zipClose(z, nullptr);
      return "cannot write " + path;
    }
  }
  return zipClose(z, nullptr) == ZIP_OK ? "" : "cannot write " + path;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Scene make_scene() {
  Scene s;
  char tmpl[] = "/tmp/zot_files_bench_XXXXXX";
  if (!mkdtemp(tmpl)) {
    s.error = "cannot create a scratch directory";
    return s;
  }
  s.dir = tmpl;
  for (Kind k : {RANDOM, COMPRESSIBLE}) {
    s.data[k] = make_data(k);
    std::ofstream(s.dir + "/" + plain_name(k), std::ios::binary)
        .write(reinterpret_cast<const char*>(s.data[k].data()), std::streamsize(s.data[k].size()));
  }
  std::string zip_path = s.dir + "/members.zip";
  if (s.error = write_zip(s, zip_path); !s.error.empty()) return s;
  std::string zip = read_all(zip_path);
  fs::remove(zip_path);
  std::string exe(FILLER_BYTES, '\x7f');
  s.datastart = int(exe.size());
  exe += zip;
  put_le32(exe, int32_t(FILLER_BYTES));  // all filler counts as the program file
  put_le32(exe, int32_t(zip.size()));
  exe += "QK";
  s.exe = s.dir + "/game";
  std::ofstream(s.exe, std::ios::binary) << exe;
  if (s.exe.size() >= sizeof exebin) s.error = "scratch path too long";
  return s;
}

// Removes the scratch directory when the binary ends.
struct Sweep {
  std::string dir;
  ~Sweep() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

Scene& scene() {
  static Scene s = make_scene();
  static Sweep sweep{s.dir};
  return s;
}

// The working directory is the scene's and the archive is the stand-in's
// while a benchmark runs.
struct InScene {
  fs::path was = fs::current_path();
  int saved_datastart = datastartpos;
  InScene() {
    fs::current_path(scene().dir);
    datastartpos = scene().datastart;
    std::snprintf(exebin, sizeof exebin, "%s", scene().exe.c_str());
  }
  ~InScene() {
    fs::current_path(was);
    datastartpos = saved_datastart;
  }
};

// Standard output goes to /dev/null while it lives.
struct Quiet {
  int saved;
  Quiet() {
    static int devnull = open("/dev/null", O_WRONLY);
    std::fflush(stdout);
    saved = dup(1);
    dup2(devnull, 1);
  }
  ~Quiet() {
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
  }
};

// Looks `name` up and reads the stream completely, the way the loaders do:
// its length, then one read. Returns the bytes read, or -1.
long load(const std::string& name, std::vector<uint8_t>& buf) {
  char n[FULL_LEN];
  std::snprintf(n, sizeof n, "%s", name.c_str());
  Quiet quiet;
  FILE* f = open_file(n);
  if (!f) return -1;
  long got = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    long len = std::ftell(f);
    std::rewind(f);
    if (len >= 0 && size_t(len) <= buf.size()) got = long(std::fread(buf.data(), 1, size_t(len), f));
  }
  std::fclose(f);
  return got;
}

// One load outside the timing, checked byte for byte.
bool check(benchmark::State& state, const std::string& name, Kind k, std::vector<uint8_t>& buf) {
  long got = load(name, buf);
  const std::vector<uint8_t>& want = scene().data[k];
  if (got != long(want.size()) || std::memcmp(buf.data(), want.data(), want.size()) != 0) {
    state.SkipWithError((name + " did not load as written").c_str());
    return false;
  }
  return true;
}

// Megabytes (10^6 bytes) per second; the time per load is the line's time.
void report(benchmark::State& state) {
  state.counters["MB"] = benchmark::Counter(double(DATA_BYTES) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void run_loads(benchmark::State& state, Kind k, bool packed) {
  if (!scene().error.empty()) {
    state.SkipWithError(scene().error.c_str());
    return;
  }
  InScene in;
  std::vector<uint8_t> buf(DATA_BYTES);
  std::string name = packed ? member_name(k) : plain_name(k);
  if (!check(state, name, k, buf)) return;
  for (auto _ : state) benchmark::DoNotOptimize(load(name, buf));
  report(state);
}

void BM_FileDisk(benchmark::State& state, Kind k) { run_loads(state, k, false); }
void BM_FileArchive(benchmark::State& state, Kind k) { run_loads(state, k, true); }

double ns_since(Clock::time_point t) { return std::chrono::duration<double, std::nano>(Clock::now() - t).count(); }

// Both loads in every iteration, so the ratio comes from one stretch of
// time on one machine state.
void BM_FileRatio(benchmark::State& state, Kind k) {
  if (!scene().error.empty()) {
    state.SkipWithError(scene().error.c_str());
    return;
  }
  InScene in;
  std::vector<uint8_t> buf(DATA_BYTES);
  if (!check(state, plain_name(k), k, buf) || !check(state, member_name(k), k, buf)) return;
  double disk_ns = 0, archive_ns = 0;
  for (auto _ : state) {
    Clock::time_point t = Clock::now();
    benchmark::DoNotOptimize(load(plain_name(k), buf));
    disk_ns += ns_since(t);
    t = Clock::now();
    benchmark::DoNotOptimize(load(member_name(k), buf));
    archive_ns += ns_since(t);
  }
  double n = double(state.iterations());
  state.counters["disk_ns"] = disk_ns / n;
  state.counters["archive_ns"] = archive_ns / n;
  state.counters["disk_MB_per_s"] = double(DATA_BYTES) / 1e6 / (disk_ns / n * 1e-9);
  state.counters["archive_MB_per_s"] = double(DATA_BYTES) / 1e6 / (archive_ns / n * 1e-9);
  state.counters["ratio"] = archive_ns / disk_ns;
}

BENCHMARK_CAPTURE(BM_FileDisk, random, RANDOM)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FileDisk, compressible, COMPRESSIBLE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FileArchive, random, RANDOM)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FileArchive, compressible, COMPRESSIBLE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FileRatio, random, RANDOM)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FileRatio, compressible, COMPRESSIBLE)->Unit(benchmark::kMillisecond);

}  // namespace
