// zdis.cpp - the disassembler. Reads nothing outside the span it is given,
// whatever the cells hold.
#include "tools/zdis/zdis.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string_view>

#include "core/builtin_names.h"
#include "core/bytes.h"
#include "core/memory_image.h"
#include "core/opcodes.h"
#include "core/symbols.h"

namespace {

// Cells from HEADER_CELLS up to 255 are listed as predefined globals and cells from here to the
// code as program globals. It is also the lowest address the code search reaches, unless the entry
// point lies lower.
constexpr int64_t GLOBALS_START = 256;

struct HeaderName {
  int cell;
  std::string_view name;
};
constexpr HeaderName header_names[] = {
    {hdr::image_kind, "image_kind"}, {hdr::entry_ip, "entry_ip"},         {hdr::iloc, "iloc"},
    {hdr::iloc_priv_len, "iloc_priv_len"}, {hdr::iloc_pub_len, "iloc_pub_len"}, {hdr::itxt, "itxt"},
    {hdr::itxt_len, "itxt_len"},
};

// A run of len cells starting at addr, so that one row can name a whole block of cells.
struct GlobalName {
  std::string_view name;
  int addr;
  int len;
};
constexpr GlobalName global_names[] = {
    {"mouse", glob::mouse, 12},       {"scroll", glob::scroll, 100},    {"m7", glob::m7, 70},
    {"joy", glob::joy, 8},            {"setup", glob::setup, 8},        {"timer", glob::timer, 10},
    {"text_depth", glob::text_depth, 1}, {"fading", glob::fading, 1},   {"shift_flags", glob::shift_flags, 1},
    {"last_char", glob::last_char, 1}, {"last_scan", glob::last_scan, 1}, {"joy_mode", glob::joy_mode, 1},
    {"restore_type", glob::restore_type, 1}, {"dump_type", glob::dump_type, 1}, {"fps", glob::fps, 1},
};

// The opcodes whose operand is a cell address. The scan and the listing both ask here, so an
// opcode added to this set gets its target marked and its operand printed as a label.
bool is_address_op(int op) {
  return op == OP_JUMP || op == OP_JFALSE || op == OP_SPAWN || op == OP_CASE || op == OP_CASERANGE ||
         op == OP_CLONE || op == OP_PRIVATE || op == OP_SETTYPE;
}

void appendf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* fmt, ...) {
  // One call adds at most 511 characters and the rest is cut. Text of unbounded length therefore
  // has to be added with +=, as texts() does.
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  int k = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (k > 0) out.append(buf, std::min<size_t>(static_cast<size_t>(k), sizeof buf - 1));
}

// Keeps each text on one line of the listing: bytes outside 32..126 come out as hex, so byte 7
// gives \x07, and quotes and backslashes are escaped because the text is printed between quotes.
void escape_byte(std::string& out, unsigned char b) {
  switch (b) {
    case '\n': out += "\\n"; return;
    case '\t': out += "\\t"; return;
    case '\r': out += "\\r"; return;
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    default: break;
  }
  if (b >= 32 && b < 127) {
    out += static_cast<char>(b);
  } else {
    appendf(out, "\\x%02X", b);
  }
}

// Names of code addresses from a symbol file; a process's name wins over a
// label at the same address.
std::map<int64_t, std::string> code_names;

// Definitions and operands both get their label here, so a jump and its target show the same name.
std::string code_label(int64_t a) {
  auto it = code_names.find(a);
  if (it != code_names.end()) return it->second;
  // Formatted in one piece: GCC 12 warns falsely about "L" + a string.
  char label[24];
  std::snprintf(label, sizeof label, "L%lld", static_cast<long long>(a));
  return label;
}

// Two passes over one image. run() settles the text area and the code range, scan() marks the jump
// targets and may pull the start of the code down, and then the printing methods write their
// sections in image order. They rely on the ranges and marks being final, so nothing may be
// printed before scanning ends. An object serves one run().
class Dis {
 public:
  explicit Dis(std::span<const int32_t> c) : c_(c), n_(static_cast<int64_t>(c.size())) {}
  std::string run(int64_t first, int64_t last);

 private:
  // The bounds check for addresses that come out of the image itself.
  std::optional<int64_t> at(int64_t i) const {
    if (i < 0 || i >= n_) return std::nullopt;
    return c_[static_cast<size_t>(i)];
  }
  // A missing cell reads as 0, so callers that must tell it from a stored 0 compare n_ with the
  // cell number first.
  int64_t hv(int i) const { return at(i).value_or(0); }
  void scan(int64_t a, int64_t b);
  // a label is printed at a target from start_ to end_ (a jump may lead just past the code)
  bool target(int64_t a) const {
    // is_target_ is indexed from lo_, not from cell 0. The range checks must come before the
    // lookup, as operands can hold any value.
    return a >= start_ && a <= end_ && a >= lo_ && is_target_[static_cast<size_t>(a - lo_)];
  }
  // Also remembers the lowest target seen, which run() uses to find code lying before the entry
  // point. end_ itself is accepted, since is_target_ has a slot for it.
  void add_target(int64_t a) {
    if (a < lo_ || a > end_) return;
    is_target_[static_cast<size_t>(a - lo_)] = 1;
    min_target_ = std::min(min_target_, a);
  }
  std::string text_at(int64_t offset, size_t max_bytes, int64_t* cells_used) const;
  void header(std::string& out);
  void globals(std::string& out);
  void code(std::string& out);
  void templ(std::string& out);
  void texts(std::string& out);
  std::string global_name(int64_t addr) const;

  // A view and not a copy: the caller's cells must outlive this object.
  std::span<const int32_t> c_;
  // Signed, so that it compares directly with addresses that may be negative.
  int64_t n_;
  // lo_ <= start_ <= end_ holds once run() has set them. lo_ is the floor for the search and stays
  // put, while start_ can move down towards it.
  int64_t lo_ = 0, start_ = 0, end_ = 0, min_target_ = 0;
  std::vector<uint8_t> is_target_;  // for cells lo_ .. end_-1
  int64_t txt_begin_ = -1, txt_end_ = -1;  // the text area inside the image, when valid
};

// Follows the code linearly from a to b, noting every address operand.
void Dis::scan(int64_t a, int64_t b) {
  int64_t ip = a;
  while (ip < b) {
    int32_t v = c_[static_cast<size_t>(ip)];
    // The low byte alone selects the opcode, and the mask gives 0..255 for negative cells too.
    int op = v & 0xFF;
    // Unknown opcodes take one cell, just as code() steps over them, so both passes stay in step.
    if (op >= OP_COUNT || opcode_info[op].operands == 0) {
      ++ip;
      continue;
    }
    // An operand beyond end_ is not part of the code, even if the image goes on there.
    if (ip + 1 >= end_) break;
    int64_t a1 = c_[static_cast<size_t>(ip + 1)];
    if (is_address_op(op)) add_target(a1);
    // OP_PRIVATE is followed by data up to the address in its operand. Decoding those cells would
    // invent targets, so they are skipped. The test that the address lies ahead keeps the scan
    // moving forward.
    if (op == OP_PRIVATE && a1 > ip + 2 && a1 <= end_) {
      ip = a1;
    } else {
      ip += 2;
    }
  }
}

// Decodes a zero-terminated text, four bytes to a cell with the low byte first: 0x00636261 gives
// abc. The offset counts cells from itxt. cells_used includes the cell with the zero, so abc takes
// 1 cell and abcd takes 2.
std::string Dis::text_at(int64_t offset, size_t max_bytes, int64_t* cells_used) const {
  std::string s;
  int64_t base = hv(hdr::itxt);
  // Without a valid text area the end of the image is the limit, so an unterminated text still
  // stops.
  int64_t limit = txt_end_ >= 0 ? txt_end_ : n_;
  int64_t cell = base + offset;
  size_t bytes = 0;
  bool done = false;
  while (!done && cell >= 0 && cell < limit && cell < n_) {
    uint32_t u = static_cast<uint32_t>(c_[static_cast<size_t>(cell)]);
    for (int k = 0; k < 4; ++k) {
      unsigned char b = static_cast<unsigned char>(u >> (8 * k));
      if (b == 0) {
        done = true;
        break;
      }
      // Bytes past max_bytes are counted but not stored. That way cells_used covers the whole text
      // and the dots appear just when something was cut.
      if (bytes < max_bytes) escape_byte(s, b);
      ++bytes;
    }
    ++cell;
  }
  if (bytes > max_bytes) s += "...";
  if (cells_used) *cells_used = cell - (base + offset);
  return s;
}

std::string Dis::global_name(int64_t addr) const {
  for (const GlobalName& g : global_names) {
    if (addr >= g.addr && addr < g.addr + g.len) {
      std::string s(g.name);
      // Blocks of several cells show the position inside them: the fourth cell of scroll is
      // scroll+3.
      if (g.len > 1) appendf(s, "+%d", static_cast<int>(addr - g.addr));
      return s;
    }
  }
  return "";
}

void Dis::header(std::string& out) {
  out += "header\n";
  if (n_ < HEADER_CELLS) appendf(out, "  ; the image is too short for a header: %lld of %d cells\n",
                                 static_cast<long long>(n_), HEADER_CELLS);
  for (const HeaderName& h : header_names) {
    if (h.cell >= n_) continue;
    appendf(out, "  %2d %-14s= %d\n", h.cell, std::string(h.name).c_str(), c_[static_cast<size_t>(h.cell)]);
  }
  for (int i = 0; i < HEADER_CELLS && i < n_; ++i) {
    bool named = false;
    for (const HeaderName& h : header_names) named = named || h.cell == i;
    if (!named && c_[static_cast<size_t>(i)] != 0) appendf(out, "  %2d %-14s= %d\n", i, "(unused)", c_[static_cast<size_t>(i)]);
  }
  if (n_ > hdr::itxt_len) {
    int64_t kind = hv(hdr::image_kind);
    // Flag 128 is taken off before the check, so 129 counts as kind 1. The unsigned comparison
    // below rejects negative kinds as well.
    int64_t k = (kind & 128) ? kind - 128 : kind;
    if (static_cast<uint32_t>(k) > 1) out += "  ; image_kind is not 0 or 1 (flag 128 aside): the run-time refuses this image\n";
    int64_t len = hv(hdr::iloc_priv_len) + hv(hdr::iloc_pub_len);
    // The process size is rounded up to an even number and the first block to an odd address:
    // lengths 7 and 4 give 12 cells, and texts ending at 1024 put the block at 1025.
    if (len % 2 != 0) ++len;
    int64_t imem = hv(hdr::itxt) + hv(hdr::itxt_len);
    if (imem % 2 == 0) ++imem;
    appendf(out, "  ; derived: iloc_len = %lld (cells per process), first process block at %lld\n",
            static_cast<long long>(len), static_cast<long long>(imem));
  }
}

void Dis::globals(std::string& out) {
  int64_t top = std::min<int64_t>(n_, GLOBALS_START);
  bool any = false;
  for (int64_t a = HEADER_CELLS; a < top; ++a) {
    int32_t v = c_[static_cast<size_t>(a)];
    if (v == 0) continue;
    if (!any) out += "predefined globals (non-zero cells)\n";
    any = true;
    std::string nm = global_name(a);
    appendf(out, "  %lld %s = %d\n", static_cast<long long>(a), nm.empty() ? "(unnamed)" : nm.c_str(), v);
  }
  // start_ is where the scan finally left it, so cells found to be code are not listed as globals
  // too.
  int64_t gend = std::min(start_, n_);
  if (gend > GLOBALS_START) {
    appendf(out, "program globals %lld..%lld (non-zero cells)\n", static_cast<long long>(GLOBALS_START),
            static_cast<long long>(gend - 1));
    for (int64_t a = GLOBALS_START; a < gend; ++a) {
      int32_t v = c_[static_cast<size_t>(a)];
      if (v != 0) appendf(out, "  %lld = %d\n", static_cast<long long>(a), v);
    }
  }
}

void Dis::code(std::string& out) {
  if (start_ >= end_) {
    out += "code\n  ; no code range found\n";
    return;
  }
  appendf(out, "code %lld..%lld\n", static_cast<long long>(start_), static_cast<long long>(end_ - 1));
  int64_t entry = hv(hdr::entry_ip);
  int64_t ip = start_;
  while (ip < end_) {
    if (target(ip) || code_names.count(ip)) out += code_label(ip) + ":\n";
    // The size test keeps a missing header cell, read as 0, from marking cell 0 as the entry.
    if (ip == entry && n_ > hdr::entry_ip) out += "  ; entry point\n";
    int32_t v = c_[static_cast<size_t>(ip)];
    int op = v & 0xFF;
    std::string raw;
    // Shown when the upper bytes are not zero, because the opcode name alone would hide them.
    if (op < OP_COUNT && v != op) appendf(raw, "  ; cell 0x%08X, the opcode is its low byte", static_cast<uint32_t>(v));
    if (op >= OP_COUNT) {
      appendf(out, "  %lld: .word %d  ; no opcode (low byte %d): a no-op\n", static_cast<long long>(ip), v, op);
      ++ip;
      continue;
    }
    const OpcodeInfo& info = opcode_info[op];
    std::string name(info.name);
    if (info.operands == 0) {
      appendf(out, "  %lld: %s%s\n", static_cast<long long>(ip), name.c_str(), raw.c_str());
      ++ip;
      continue;
    }
    if (ip + 1 >= end_) {
      appendf(out, "  %lld: %s  ; the operand is missing (end of the code range)%s\n", static_cast<long long>(ip),
              name.c_str(), raw.c_str());
      ++ip;
      continue;
    }
    // Something jumps into the operand cell, so this cell is printed as plain data and decoding
    // resumes at the next one. Taking both as one instruction would swallow the label.
    if (target(ip + 1)) {
      appendf(out, "  %lld: .word %d  ; would be %s, but its operand cell is a jump target\n",
              static_cast<long long>(ip), v, name.c_str());
      ++ip;
      continue;
    }
    int32_t a = c_[static_cast<size_t>(ip + 1)];
    std::string operand, note;
    if (is_address_op(op)) {
      if (target(a)) {
        operand = code_label(a);
      } else {
        appendf(operand, "%d", a);
        note = "  ; outside the code range";
      }
    } else if (op == OP_BUILTIN) {
      if (a >= 0 && a < BUILTIN_COUNT) {
        operand = std::string(fname_table[static_cast<size_t>(a)]);
        appendf(note, "  ; %d", a);
      } else {
        appendf(operand, "%d", a);
        note = "  ; no such built-in: does nothing";
      }
    } else if (op == OP_IMPORT) {
      appendf(operand, "%d", a);
      // 80 bytes become at most 320 characters when each is escaped as hex, which fits the buffer
      // of appendf.
      note = "  ; \"" + text_at(a, 80, nullptr) + "\"";
    } else {
      appendf(operand, "%d", a);
      // A small number pushed right before OP_ADDID is taken as an offset into a process block, so
      // the cell's name is noted. Otherwise it is just a number.
      if (op == OP_PUSH && a >= 0 && a < loc::fixed_cells && ip + 2 < end_ &&
          (c_[static_cast<size_t>(ip + 2)] & 0xFF) == OP_ADDID)
        note = "  ; " + std::string(block_cell_names[static_cast<size_t>(a)].name);
    }
    // Must stay the same test as in scan(), or the two passes would disagree on where instructions
    // begin. With ip 300 and operand 305, cells 302 to 304 are the 3 values.
    bool priv_data = op == OP_PRIVATE && a > ip + 2 && a <= end_;
    if (priv_data) appendf(note, "  ; %lld initial value(s)", static_cast<long long>(a - ip - 2));
    appendf(out, "  %lld: %s %s%s%s\n", static_cast<long long>(ip), name.c_str(), operand.c_str(), note.c_str(),
            raw.c_str());
    if (priv_data) {
      for (int64_t d = ip + 2; d < a; ++d)
        appendf(out, "  %lld: .word %d\n", static_cast<long long>(d), c_[static_cast<size_t>(d)]);
      ip = a;
    } else {
      ip += 2;
    }
  }
  // A jump may lead just past the last instruction, and the loop has ended before that address.
  if (target(end_)) out += code_label(end_) + ":\n";
}

void Dis::templ(std::string& out) {
  if (n_ <= hdr::iloc_pub_len) return;
  int64_t iloc = hv(hdr::iloc);
  int64_t len = hv(hdr::iloc_pub_len);
  if (iloc < 0 || iloc >= n_) {
    appendf(out, "template\n  ; iloc %lld is outside the image\n", static_cast<long long>(iloc));
    return;
  }
  // Cut to what the image holds: 16 cells at 990 in an image of 1000 leave 10 to list.
  int64_t avail = std::min(len, n_ - iloc);
  appendf(out, "template at %lld, %lld public cells (non-zero cells)\n", static_cast<long long>(iloc),
          static_cast<long long>(len));
  if (avail < len) appendf(out, "  ; only %lld of them are inside the image\n", static_cast<long long>(std::max<int64_t>(avail, 0)));
  for (int64_t k = 0; k < avail; ++k) {
    int32_t v = c_[static_cast<size_t>(iloc + k)];
    if (v == 0) continue;
    if (k < loc::fixed_cells) {
      appendf(out, "  %lld %s = %d\n", static_cast<long long>(k),
              std::string(block_cell_names[static_cast<size_t>(k)].name).c_str(), v);
    } else {
      appendf(out, "  %lld local+%lld = %d\n", static_cast<long long>(k), static_cast<long long>(k - loc::fixed_cells), v);
    }
  }
}

void Dis::texts(std::string& out) {
  if (n_ <= hdr::itxt_len) return;
  int64_t itxt = hv(hdr::itxt), len = hv(hdr::itxt_len);
  appendf(out, "texts at %lld, %lld cells\n", static_cast<long long>(itxt), static_cast<long long>(len));
  if (txt_begin_ < 0) {
    out += "  ; the text area is outside the image\n";
    return;
  }
  // run() cut the area to the image, so a shorter span than the header's length shows that it did.
  if (txt_end_ - txt_begin_ < len) out += "  ; the text area runs past the end of the image\n";
  int64_t off = 0;
  while (txt_begin_ + off < txt_end_) {
    int64_t used = 0;
    std::string s = text_at(off, 4096, &used);
    appendf(out, "  T%lld: \"", static_cast<long long>(off));
    out += s;
    out += "\"\n";
    // Moves to the cell after the text's terminator. T numbers are therefore cell offsets, the
    // same unit as the operand of OP_IMPORT.
    off += std::max<int64_t>(used, 1);
  }
}

std::string Dis::run(int64_t first, int64_t last) {
  // text area
  if (n_ > hdr::itxt_len) {
    int64_t itxt = hv(hdr::itxt), len = hv(hdr::itxt_len);
    if (itxt >= 0 && itxt < n_ && len >= 0) {
      txt_begin_ = itxt;
      txt_end_ = std::min(n_, itxt + len);
    }
  }
  // code range
  int64_t iloc = hv(hdr::iloc), itxt = hv(hdr::itxt);
  // An explicit end wins, then the template, then the texts, then the end of the image. A header
  // address is used just when it lies past the header and inside the image.
  if (last >= 0) {
    end_ = std::min(last, n_);
  } else if (n_ > hdr::iloc && iloc > HEADER_CELLS && iloc <= n_) {
    end_ = iloc;
  } else if (n_ > hdr::itxt && itxt > HEADER_CELLS && itxt <= n_) {
    end_ = itxt;
  } else {
    end_ = n_;
  }
  int64_t entry = hv(hdr::entry_ip);
  bool entry_ok = n_ > hdr::entry_ip && entry >= HEADER_CELLS && entry < end_;
  if (first >= 0) {
    lo_ = std::min(first, end_);
    start_ = lo_;
  } else {
    // An entry below 256 lowers the floor to itself, so that the start never lies under lo_.
    lo_ = std::min(entry_ok ? std::min(entry, GLOBALS_START) : GLOBALS_START, end_);
    start_ = entry_ok ? entry : lo_;
  }
  if (end_ < lo_) end_ = lo_;
  // One slot more than there are code cells, for a label at end_.
  is_target_.assign(static_cast<size_t>(end_ - lo_ + 1), 0);
  min_target_ = end_;
  scan(start_, end_);
  if (first < 0) {
    // Code may lie before the entry. With the entry at 400 and a jump to 300, cells 300 to 399 are
    // scanned next, and a jump there to 280 repeats the step. start_ falls each time and lo_
    // bounds it, so the loop ends.
    while (min_target_ < start_) {
      int64_t old = start_;
      start_ = min_target_;
      scan(start_, old);
    }
  }

  std::string out;
  appendf(out, "; zdis listing of %lld cells\n", static_cast<long long>(n_));
  header(out);
  globals(out);
  code(out);
  templ(out);
  texts(out);
  return out;
}

}  // namespace

std::string zdis_disassemble(std::span<const int32_t> cells, int64_t first, int64_t last) {
  Dis d(cells);
  return d.run(first, last);
}

std::string zdis_disassemble(std::span<const int32_t> cells) { return zdis_disassemble(cells, -1, -1); }

// cells is filled after the whole read has succeeded, so it is empty on failure. error also
// carries warnings on success: test the result, not the string.
bool zdis_read_program(const std::string& path, std::vector<int32_t>& cells, std::string& error) {
  cells.clear();
  error.clear();
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = "cannot open '" + path + "'";
    return false;
  }
  f.seekg(0, std::ios::end);
  std::streamoff size = f.tellg();
  if (size < 0) {
    error = "cannot read '" + path + "'";
    return false;
  }
  if (size < PROGRAM_PREFIX) {
    error = "'" + path + "' is too short to be a program file: " + std::to_string(size) +
            " bytes, but the prefix alone is " + std::to_string(PROGRAM_PREFIX) + " bytes";
    return false;
  }
  std::streamoff payload = size - PROGRAM_PREFIX;
  if (payload < 4) {
    error = "'" + path + "' holds no image cells after its " + std::to_string(PROGRAM_PREFIX) + "-byte prefix";
    return false;
  }
  // Whole cells count and the remainder goes into the warning: 10 bytes after the prefix make 2
  // cells and 2 stray bytes.
  std::streamoff ncells = payload / 4;
  std::string warning;
  if (payload % 4 != 0)
    warning = "'" + path + "' ends with " + std::to_string(payload % 4) + " stray byte(s) after the last whole cell; ignored";
  if (ncells > MEM_CELLS) {
    if (!warning.empty()) warning += "; ";
    warning += "'" + path + "' holds " + std::to_string(ncells) + " cells; only the first " +
               std::to_string(MEM_CELLS) + " (the memory image) are read";
    // Cut before the buffer is allocated, so a huge file costs no more memory than a full image.
    ncells = MEM_CELLS;
  }
  std::vector<unsigned char> bytes(static_cast<size_t>(ncells) * 4);
  f.seekg(PROGRAM_PREFIX, std::ios::beg);
  f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (f.gcount() != static_cast<std::streamsize>(bytes.size())) {
    error = "cannot read '" + path + "'";
    return false;
  }
  cells.resize(static_cast<size_t>(ncells));
  for (size_t i = 0; i < cells.size(); ++i) {
    cells[i] = static_cast<int32_t>(get_le32(bytes.data() + 4 * i));
  }
  error = warning;
  return true;
}

// The names are shared by all later listings in the program until the next call replaces them.
void zdis_use_symbols(std::string_view symbol_text) {
  code_names.clear();
  for (const Symbol& s : parse_symbols(symbol_text)) {
    // Assignment replaces a label already stored, while emplace leaves an existing name alone. The
    // order of the symbols therefore doesn't decide between a process and a label.
    if (s.kind == "process") code_names[s.value] = s.name;
    else if (s.kind == "label") code_names.emplace(s.value, s.name);
  }
}
