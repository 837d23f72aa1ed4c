// graphics.cpp - the graphic store: the table of loaded graphics, the FPG
// and MAP loaders, the lookup and graphic_info.
//
// Depends on: core/errors.h, core/memory_image.h (pila, sp, text_at),
// files/lookup.h (open_file), files/resource.h (reading a file's header
// and the bytes its format uses), graphics/palette.h (palette adoption).
//
// Files stay in memory exactly as read and the records point into them, so
// a loader is one read plus one walk. Because every reader downstream trusts
// a record, a file is checked whole before any of it enters the table: a
// refused file leaves the table as it was.
#include "graphics/graphics.h"

#include <climits>
#include <cstdlib>
#include <memory>

#include "core/bytes.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/memory_image.h"
#include "files/lookup.h"
#include "graphics/file_layouts.h"
#include "files/resource.h"
#include "graphics/palette.h"

GraphicFile g[MAX_FPGS];
int next_map_code = FIRST_MAP_CODE;
uint32_t fpg_released[MAX_FPGS];
void (*process_fpg)(char* data, int len) = nullptr;
void (*process_map)(char* data, int len) = nullptr;

namespace {

using Buffer = std::unique_ptr<uint8_t, FreeDeleter>;
using Table = std::unique_ptr<GraphicRecord*, FreeDeleter>;

bool has_magic(const uint8_t* data, long len, const uint8_t (&magic)[MAGIC_LEN], long header) {
  return len >= header && std::memcmp(data, magic, sizeof magic) == 0;
}

// Header, points and pixels of a graphic all inside `room` bytes; a graphic
// has at least one pixel (the planes wrap coordinates modulo its size).
bool graphic_fits(int64_t width, int64_t height, int64_t points, int64_t header, int64_t room) {
  if (width < 1 || height < 1 || points < 0) return false;
  return header + 4 * points + width * height <= room;
}

// The walk over the FPG entries from the first on, each entry's header
// given by fetch(pos, &header): on_entry gets the offset of every entry up
// to the first code outside 1..999, or up to where fewer bytes are left than
// an entry's header needs (a few stray bytes at the end are no entry). The
// result is where the walk stopped, or -1 when an entry does not lie whole
// inside the `len` bytes.
template <typename Fetch, typename OnEntry>
long walk_entries(long len, Fetch fetch, OnEntry on_entry) {
  long pos = FPG_ENTRIES;
  while (len - pos >= long(sizeof(GraphicRecord))) {
    GraphicRecord rec;
    if (!fetch(pos, &rec)) return -1;
    if (rec.code < 1 || rec.code >= FPG_CODES) break;
    if (rec.length < int32_t(sizeof(GraphicRecord)) || rec.length > len - pos) return -1;
    if (!graphic_fits(rec.width, rec.height, rec.points, sizeof(GraphicRecord), rec.length)) return -1;
    on_entry(pos);
    pos += rec.length;
  }
  return pos;
}

// The same walk over a file in memory; false when an entry does not fit.
template <typename OnEntry>
bool walk_fpg(const uint8_t* data, long len, OnEntry on_entry) {
  auto fetch = [data](long pos, GraphicRecord* rec) {
    std::memcpy(rec, data + pos, sizeof *rec);
    return true;
  };
  return walk_entries(len, fetch, on_entry) >= 0;
}

// The bytes of a MAP file its header accounts for.
int64_t map_extent(const uint8_t* head) {
  return MAP_POINTS + 4 * int64_t(get_le16(head + MAP_POINT_COUNT)) +
         int64_t(get_le16(head + MAP_WIDTH)) * get_le16(head + MAP_HEIGHT);
}

LoadFault read_fault(ReadFault fault) { return fault == RF_NO_MEMORY ? LF_NO_MEMORY : LF_INVALID; }

// The front `keep` bytes of an open file whose `size` is known, with the
// checks that come before any allocation: a plug-in hook sees the whole
// file, so with one installed the whole file is kept.
LoadFault keep_front(FILE* f, int64_t keep, long size, bool hooked, uint8_t** data, long* len) {
  if (hooked) keep = size;
  if (keep > size) return LF_INVALID;
  if (keep > INT_MAX) return LF_NO_MEMORY;  // the plug-in hooks take an int length
  ReadFault fault = read_front(f, size_t(keep), data);
  if (fault != RF_OK) return read_fault(fault);
  *len = long(keep);
  return LF_OK;
}

// The lowest code a new MAP may take: the next one never used while there
// is one, then the lowest freed; 0 when every code holds a MAP.
int free_map_code() {
  if (next_map_code < FILE0_CODES) return next_map_code;
  if (!g[0].grf) return 0;
  for (int code = FIRST_MAP_CODE; code < FILE0_CODES; code++)
    if (!g[0].grf[code]) return code;
  return 0;
}

void offer_palette(const uint8_t* colours) {
  if (paleta_cargada) return;
  adopt_palette(colours);
  paleta_cargada = 1;
}

void release_map(GraphicRecord* rec) { std::free(reinterpret_cast<uint8_t*>(rec) - MAP_RECORD); }

// The game's text argument at the top of the stack, its backslashes
// turned to slashes in place (through the write watch).
char* name_argument() { return game_name(pila[sp]); }

// The result cell first, then the error: the error returns only while errors
// are ignored, and the game then reads 0.
void fail(const char* message) {
  pila[sp] = 0;
  e(message);
}

const char* load_fault_message(LoadFault fault, const char* not_found, const char* invalid) {
  switch (fault) {
    case LF_NOT_FOUND: return not_found;
    case LF_NO_MEMORY: return msg::grf_no_memory;
    case LF_INVALID: return invalid;
    case LF_TOO_MANY: return msg::fpg_too_many;
    case LF_OK: break;
  }
  return nullptr;
}

}  // namespace

// ---- records ----------------------------------------------------------------

GraphicPoint graphic_centre(const GraphicRecord* rec) {
  if (rec->points > 0) {
    GraphicPoint p = graphic_point(rec, 0);
    if (p.x != 0xFFFF) return p;
  }
  return {rec->width / 2, rec->height / 2};
}

// ---- the table ----------------------------------------------------------------

void init_graphics() {
  for (int s = 0; s < MAX_FPGS; s++) {
    std::free(g[s].fpg);
    fpg_released[s]++;
    if (s != 0) std::free(g[s].grf);
  }
  if (g[0].grf) {
    for (int code = FIRST_MAP_CODE; code < FILE0_CODES; code++)
      if (g[0].grf[code]) release_map(g[0].grf[code]);
  }
  GraphicRecord** file0 = g[0].grf;
  for (GraphicFile& f : g) f = {};
  if (!file0) file0 = static_cast<GraphicRecord**>(std::calloc(FILE0_CODES, sizeof(GraphicRecord*)));
  if (!file0) exer(1);
  std::memset(file0, 0, FILE0_CODES * sizeof(GraphicRecord*));
  g[0].grf = file0;
  next_map_code = FIRST_MAP_CODE;
}

int free_fpg_slot() {
  for (int s = 0; s < MAX_FPGS; s++)
    if (!g[s].fpg) return s;
  return -1;
}

// ---- lookup -------------------------------------------------------------------

GraphicFault find_graphic(int file, int code, GraphicRecord** rec) {
  *rec = nullptr;
  if (file < 0 || file >= MAX_FPGS) return GF_BAD_FILE;
  if (code < 1 || code >= (file == 0 ? FILE0_CODES : FPG_CODES)) return GF_BAD_CODE;
  if (!g[file].grf) return GF_NOT_LOADED;
  *rec = g[file].grf[code];
  return *rec ? GF_OK : GF_MISSING;
}

const char* graphic_fault_message(GraphicFault fault) {
  switch (fault) {
    case GF_BAD_FILE: return msg::bad_file_code;
    case GF_BAD_CODE: return msg::bad_graphic_code;
    case GF_NOT_LOADED: return msg::fpg_not_loaded;
    case GF_MISSING: return msg::no_such_graphic;
    case GF_OK: break;
  }
  return nullptr;
}

GraphicRecord* graphic_lookup(int file, int code) {
  GraphicRecord* rec;
  GraphicFault fault = find_graphic(file, code, &rec);
  if (fault != GF_OK) e(graphic_fault_message(fault));
  return rec;
}

HeldGraphic hold_graphic(int file, int code, const GraphicRecord* rec) {
  return {file, code, rec, file >= 0 && file < MAX_FPGS ? fpg_released[file] : 0};
}

GraphicFault recheck_graphic(const HeldGraphic& h, const GraphicRecord** rec, bool* same) {
  GraphicRecord* now;
  GraphicFault fault = find_graphic(h.file, h.code, &now);
  *rec = now;
  *same = fault == GF_OK && now == h.rec && fpg_released[h.file] == h.released;
  return fault;
}

// ---- loaders ------------------------------------------------------------------

LoadFault read_fpg_file(FILE* file, uint8_t** data, long* len) {
  std::unique_ptr<FILE, FileCloser> f(file);
  *data = nullptr;
  *len = 0;
  long size = resource_length(f.get());
  uint8_t head[FPG_ENTRIES];
  if (size < 0 || read_at(f.get(), 0, head, sizeof head) != sizeof head) return LF_INVALID;
  if (!has_magic(head, sizeof head, fpg_magic, FPG_ENTRIES)) return LF_INVALID;
  long end = size;
  if (!process_fpg) {
    auto fetch = [&f](long pos, GraphicRecord* rec) { return read_at(f.get(), pos, rec, sizeof *rec) == sizeof *rec; };
    end = walk_entries(size, fetch, [](long) {});
    if (end < 0) return LF_INVALID;
  }
  return keep_front(f.get(), end, size, process_fpg != nullptr, data, len);
}

LoadFault read_map_file(FILE* file, uint8_t** data, long* len) {
  std::unique_ptr<FILE, FileCloser> f(file);
  *data = nullptr;
  *len = 0;
  long size = resource_length(f.get());
  uint8_t head[MAP_POINTS];
  if (size < 0 || read_at(f.get(), 0, head, sizeof head) != sizeof head) return LF_INVALID;
  if (!has_magic(head, sizeof head, map_magic, MAP_POINTS)) return LF_INVALID;
  return keep_front(f.get(), map_extent(head), size, process_map != nullptr, data, len);
}

bool fpg_valid(const uint8_t* data, long len) {
  if (!has_magic(data, len, fpg_magic, FPG_ENTRIES)) return false;
  return walk_fpg(data, len, [](long) {});
}

bool map_valid(const uint8_t* data, long len) {
  if (!has_magic(data, len, map_magic, MAP_POINTS)) return false;
  return graphic_fits(get_le16(data + MAP_WIDTH), get_le16(data + MAP_HEIGHT), get_le16(data + MAP_POINT_COUNT), MAP_POINTS,
                      len);
}

LoadFault fpg_from_buffer(uint8_t* data, long len, int* slot) {
  Buffer buf(data);
  *slot = free_fpg_slot();
  if (*slot < 0) return LF_TOO_MANY;
  if (!g[0].grf) return LF_NO_MEMORY;  // the store was never set up
  if (len > INT_MAX || !has_magic(data, len, fpg_magic, FPG_ENTRIES)) return LF_INVALID;
  if (process_fpg) plugin_call(process_fpg, reinterpret_cast<char*>(data), int(len));
  if (!fpg_valid(data, len)) return LF_INVALID;

  Table own;
  GraphicRecord** grf = g[0].grf;
  if (*slot != 0) {
    own.reset(static_cast<GraphicRecord**>(std::calloc(FPG_CODES, sizeof(GraphicRecord*))));
    if (!own) return LF_NO_MEMORY;
    grf = own.get();
  }
  std::memset(grf, 0, FPG_CODES * sizeof(GraphicRecord*));  // file 0 keeps its MAP files above
  offer_palette(data + FPG_PALETTE);

  walk_fpg(data, len, [data, grf](long pos) {
    auto* rec = reinterpret_cast<GraphicRecord*>(data + pos);
    grf[rec->code] = rec;
  });
  g[*slot].fpg = buf.release();
  if (own) g[*slot].grf = own.release();
  return LF_OK;
}

LoadFault map_from_buffer(uint8_t* data, long len, int* code) {
  Buffer buf(data);
  *code = 0;
  // File 0's table ends at 1999: once every code is taken there is no room.
  if (!g[0].grf || free_map_code() == 0) return LF_NO_MEMORY;
  if (len > INT_MAX || !has_magic(data, len, map_magic, MAP_POINTS)) return LF_INVALID;
  if (process_map) plugin_call(process_map, reinterpret_cast<char*>(data), int(len));
  if (!map_valid(data, len)) return LF_INVALID;
  offer_palette(data + MAP_PALETTE);

  auto* rec = reinterpret_cast<GraphicRecord*>(data + MAP_RECORD);
  int width = get_le16(data + MAP_WIDTH), height = get_le16(data + MAP_HEIGHT), points = get_le16(data + MAP_POINT_COUNT);
  rec->width = width;
  rec->height = height;
  rec->points = points;
  buf.release();
  *code = free_map_code();
  if (*code == next_map_code) next_map_code++;
  g[0].grf[*code] = rec;
  return LF_OK;
}

// ---- built-ins ----------------------------------------------------------------

void load_fpg() {
  if (free_fpg_slot() < 0) return fail(msg::fpg_too_many);
  FILE* f = open_file(name_argument());
  if (!f) return fail(msg::fpg_not_found);
  uint8_t* data;
  long len;
  LoadFault fault = read_fpg_file(f, &data, &len);
  int slot = 0;
  if (fault == LF_OK) fault = fpg_from_buffer(data, len, &slot);
  if (fault != LF_OK) return fail(load_fault_message(fault, msg::fpg_not_found, msg::fpg_invalid));
  pila[sp] = slot;
}

void unload_fpg() {
  int file = pila[sp];
  pila[sp] = 0;
  if (file < 0 || file >= MAX_FPGS || !g[file].fpg) return e(msg::bad_file_code);
  std::free(g[file].fpg);
  g[file].fpg = nullptr;
  fpg_released[file]++;
  if (!g[file].grf) return;
  if (file == 0) {
    std::memset(g[0].grf, 0, FPG_CODES * sizeof(GraphicRecord*));
  } else {
    std::free(g[file].grf);
    g[file].grf = nullptr;
  }
}

void load_map() {
  if (free_map_code() == 0) return fail(msg::grf_no_memory);
  FILE* f = open_file(name_argument());
  if (!f) return fail(msg::map_not_found);
  uint8_t* data;
  long len;
  LoadFault fault = read_map_file(f, &data, &len);
  int code = 0;
  if (fault == LF_OK) fault = map_from_buffer(data, len, &code);
  if (fault != LF_OK) return fail(load_fault_message(fault, msg::map_not_found, msg::map_invalid));
  pila[sp] = code;
}

void unload_map() {
  int code = pila[sp];
  if (code < FIRST_MAP_CODE || code >= FILE0_CODES || !g[0].grf || !g[0].grf[code]) return;
  release_map(g[0].grf[code]);
  g[0].grf[code] = nullptr;
}

void graphic_info() {
  sp -= 2;
  int file = pila[sp], code = pila[sp + 1], what = pila[sp + 2];
  pila[sp] = 0;
  GraphicRecord* rec;
  switch (find_graphic(file, code, &rec)) {
    case GF_BAD_FILE: return e(ERR_FILE_NUMBER);
    case GF_BAD_CODE: return e(ERR_GRAPHIC_CODE);
    case GF_NOT_LOADED: return e(ERR_FILE_NOT_LOADED);
    case GF_MISSING: return e(ERR_NO_GRAPHIC);
    case GF_OK: break;
  }
  GraphicPoint centre = graphic_centre(rec);
  switch (what) {
    case 0: pila[sp] = rec->width; break;
    case 1: pila[sp] = rec->height; break;
    case 2: pila[sp] = centre.x; break;
    case 3: pila[sp] = centre.y; break;
    default: e(ERR_GRAPHIC_INFO); break;
  }
}
