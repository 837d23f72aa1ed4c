// graphics.h - the graphic store: every loaded graphic, addressed by file
// number and graphic code; the FPG and MAP loaders and the lookup that every
// built-in taking a (file, graphic) pair goes through.
//
// Depends on: core/errors.h (run-time errors), files/lookup.h (open_file),
// files/resource.h (reading a file's share), graphics/palette.h (the first
// file's palette is adopted).
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

// ---- the graphic record ---------------------------------------------------

static_assert(std::endian::native == std::endian::little, "records are read in place from little-endian files");

// One graphic as it lies in its file buffer; for FPG files this is also the
// entry on disk, byte for byte. Entries sit at any byte offset, hence packed.
// The control points (n x {uint16 x, uint16 y}) follow the header, then the
// width x height pixels, row after row; colour 0 is transparent.
struct [[gnu::packed]] GraphicRecord {
  int32_t code;     // 1..999, FPG entries only
  int32_t length;   // of the whole entry, FPG entries only
  char text[44];    // description and source name, never used
  int32_t width;
  int32_t height;
  int32_t points;   // number of control points
};
static_assert(sizeof(GraphicRecord) == 64);

struct GraphicPoint {
  int x, y;  // unsigned 16-bit values from the file
};

// Control point i; the caller keeps i below rec->points.
inline GraphicPoint graphic_point(const GraphicRecord* rec, int i) {
  const auto* p = reinterpret_cast<const uint8_t*>(rec + 1) + 4 * i;
  uint16_t xy[2];
  std::memcpy(xy, p, sizeof xy);
  return {xy[0], xy[1]};
}

inline uint8_t* graphic_pixels(GraphicRecord* rec) {
  return reinterpret_cast<uint8_t*>(rec + 1) + 4 * size_t(rec->points);
}
inline const uint8_t* graphic_pixels(const GraphicRecord* rec) {
  return reinterpret_cast<const uint8_t*>(rec + 1) + 4 * size_t(rec->points);
}

// Control point 0 marks the centre unless there is none or its x is 0xFFFF;
// then the centre is the middle pixel, rounded towards the top-left.
GraphicPoint graphic_centre(const GraphicRecord* rec);

// ---- the graphic table ----------------------------------------------------

constexpr int MAX_FPGS = 64;          // file numbers 0..63
constexpr int FPG_CODES = 1000;       // codes 0..999 in files 1..63
constexpr int FILE0_CODES = 2000;     // file 0 also holds the MAP files
constexpr int FIRST_MAP_CODE = 1000;  // MAP files take codes 1000..1999

struct GraphicFile {
  uint8_t* fpg;         // the whole FPG file as read; null: the slot is free
  GraphicRecord** grf;  // records by graphic code; null: none (entry 0 unused)
};

extern GraphicFile g[MAX_FPGS];
// The next MAP code never used in file 0. Once all 1000 have been used, a
// new MAP takes the lowest code a MAP was unloaded from.
extern int next_map_code;

// Plug-in hooks: they see a file just read, after its magic was checked
// and before anything else reads it, and may change it in place.
extern void (*process_fpg)(char* data, int len);
extern void (*process_map)(char* data, int len);

// The start-up state: no file loaded, file 0's table of 2000 null pointers
// (fatal error 1 when it cannot be had), next_map_code 1000. Whatever an
// earlier run in the same process left loaded is released first.
void init_graphics();

// ---- lookup ---------------------------------------------------------------

// Why a (file, code) pair names no graphic, in the order they are checked.
enum GraphicFault { GF_OK, GF_BAD_FILE, GF_BAD_CODE, GF_NOT_LOADED, GF_MISSING };

// The checks of the lookup without any error: GF_OK and *rec set, or the
// first check that failed (*rec null).
GraphicFault find_graphic(int file, int code, GraphicRecord** rec);

// The graphic lookup of the drawing built-ins: the record, or null after
// raising the run-time error of the failed check (which returns only while
// errors are ignored).
GraphicRecord* graphic_lookup(int file, int code);

// The run-time message of a failed check (GF_OK: null).
const char* graphic_fault_message(GraphicFault fault);

// ---- graphics kept from frame to frame --------------------------------------

// Counts, per slot, the FPG files released from it. A record pointer found
// under an older count may point into freed memory, even where the same
// address holds a record again: a file loaded later can reuse the block.
extern uint32_t fpg_released[MAX_FPGS];

// A (file, code) pair that a scroll or mode-7 plane keeps between frames,
// with the record the pair named when it was last looked up. Holders look
// the pair up on every use, so an unloaded graphic fails the lookup and a
// reloaded slot shows its new graphic.
struct HeldGraphic {
  int32_t file = 0, code = 0;
  const GraphicRecord* rec = nullptr;  // null: nothing held
  uint32_t released = 0;               // fpg_released[file] when rec was found
};

HeldGraphic hold_graphic(int file, int code, const GraphicRecord* rec);

// The pair looked up again: GF_OK with *rec the record it names now and
// *same whether that is still the record held, or the first check that
// failed (*rec null). Two array reads after the range checks.
GraphicFault recheck_graphic(const HeldGraphic& h, const GraphicRecord** rec, bool* same);

// ---- loaders, usable without the interpreter (plug-ins, fuzzing) ----------

// Why a loader refused a file.
enum LoadFault { LF_OK, LF_NOT_FOUND, LF_NO_MEMORY, LF_INVALID, LF_TOO_MANY };

// Read an open FPG or MAP file (disk or archive member) into a new malloc'd
// buffer and close it. The header is checked first, so a file that is not
// of the format costs no memory; then only the bytes the format uses are
// read: an FPG's header and entries up to where its walk stops, a MAP's
// header, points and pixels. With the plug-in hook of the format installed
// the whole file is read, since the hook may rewrite anything in it.
LoadFault read_fpg_file(FILE* f, uint8_t** data, long* len);
LoadFault read_map_file(FILE* f, uint8_t** data, long* len);

// A whole FPG file: magic, header, and every entry up to the first code
// outside 1..999 (or up to the last bytes, too few for an entry's header)
// lying inside the file with room for its points and pixels, at least one
// pixel wide and high.
bool fpg_valid(const uint8_t* data, long len);
// A whole MAP file: magic, header, points and pixels inside it.
bool map_valid(const uint8_t* data, long len);

// Enters a file read into the table: the FPG into the first free slot
// (*slot), the MAP under the next code never used, or once there is none,
// the lowest freed one (*code). The buffer (malloc'd)
// belongs to the store from here on; a refused file is released.
LoadFault fpg_from_buffer(uint8_t* data, long len, int* slot);
LoadFault map_from_buffer(uint8_t* data, long len, int* code);

// The first free file slot, or -1.
int free_fpg_slot();

// ---- built-ins ------------------------------------------------------------

void load_fpg();      // (name) -> file number
void unload_fpg();    // (file) -> 0
void load_map();      // (name) -> graphic code in file 0
void unload_map();    // (code) -> code
void graphic_info();  // (file, code, what) -> width, height, centre x, centre y

// ---- messages (code page 850) -----------------------------------------------

namespace msg {
inline constexpr char bad_file_code[] = "C\xa2" "digo de fichero inv\xa0lido.";
inline constexpr char bad_graphic_code[] = "C\xa2" "digo de gr\xa0" "fico inv\xa0lido.";
inline constexpr char fpg_not_loaded[] = "Se intent\xa2 usar un fichero FPG antes de cargarlo.";
inline constexpr char no_such_graphic[] = "Se intent\xa2 utilizar un gr\xa0" "fico que no existe.";
inline constexpr char grf_no_memory[] = "No hay memoria suficiente para ejecutar el juego.";
inline constexpr char fpg_not_found[] = "No se pudo cargar el fichero, archivo no encontrado.";
inline constexpr char fpg_invalid[] = "Se intent\xa2 cargar un fichero FPG no v\xa0lido.";
inline constexpr char fpg_too_many[] = "Demasiados ficheros FPG abiertos a la vez.";
inline constexpr char map_not_found[] = "No se pudo cargar el mapa, archivo no encontrado.";
inline constexpr char map_invalid[] = "Se intent\xa2 cargar un archivo de mapa inv\xa0lido.";
}  // namespace msg
