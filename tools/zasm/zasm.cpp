// zasm.cpp - the assembler. Two passes: the first reads the source line by
// line into cells whose values may still be unresolved expressions; once the
// sizes of every area are known the layout is fixed and the expressions are
// evaluated in source order. See README.md for the syntax.
#include "tools/zasm/zasm.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <optional>
#include <set>
#include <utility>

#include "core/builtin_names.h"
#include "core/bytes.h"
#include "core/memory_image.h"
#include "core/opcodes.h"

namespace {

constexpr int GLOBALS_START = 256;        // first cell of the program's own globals
constexpr int MAX_EXPR_NODES = 1000;      // per expression
constexpr int MAX_EXPR_DEPTH = 200;       // nesting of parentheses / unary operators
constexpr int MAX_CONST_DEPTH = 1000;     // constants defined through constants

struct AsmError {
  int line;
  std::string msg;
};

[[noreturn]] void fail(int line, std::string msg) { throw AsmError{line, std::move(msg)}; }

char lower_char(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = lower_char(c);
  return r;
}

bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }

// A piece of source text for an error message: non-printable bytes escaped,
// long text cut.
std::string shown(std::string_view s) {
  std::string r;
  for (unsigned char c : s) {
    if (r.size() > 40) {
      r += "...";
      break;
    }
    if (c >= 32 && c < 127) {
      r += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      r += buf;
    }
  }
  return r;
}

// The predefined cells of the global area that have names (memory_image.h).
struct PredefGlobal {
  std::string_view name;
  int addr;
};
constexpr PredefGlobal predef_globals[] = {
    {"mouse", glob::mouse},           {"scroll", glob::scroll},
    {"m7", glob::m7},                 {"joy", glob::joy},
    {"setup", glob::setup},           {"timer", glob::timer},
    {"text_depth", glob::text_depth}, {"fading", glob::fading},
    {"shift_flags", glob::shift_flags}, {"last_char", glob::last_char},
    {"last_scan", glob::last_scan},   {"joy_mode", glob::joy_mode},
    {"restore_type", glob::restore_type}, {"dump_type", glob::dump_type},
    {"fps", glob::fps},
};

std::optional<int> cell_name_offset(std::string_view n) {
  for (const CellName& c : block_cell_names)
    if (c.name == n) return c.offset;
  return std::nullopt;
}

std::optional<int> predef_global_addr(std::string_view n) {
  for (const PredefGlobal& g : predef_globals)
    if (g.name == n) return g.addr;
  return std::nullopt;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower_char(a[i]) != lower_char(b[i])) return false;
  return true;
}

std::optional<int> opcode_number(std::string_view n) {
  for (int i = 0; i < OP_COUNT; ++i)
    if (equal_ignoring_case(opcode_info[i].name, n)) return i;
  return std::nullopt;
}

std::optional<int> builtin_number(std::string_view n) {
  for (int i = 0; i < BUILTIN_COUNT; ++i)
    if (equal_ignoring_case(fname_table[i], n)) return i;
  return std::nullopt;
}

// ---- lexer -------------------------------------------------------------------

enum class T { Ident, Number, String, Punct };

struct Token {
  T kind;
  std::string text;  // identifier, punctuation character, or the decoded string bytes
  int64_t num = 0;   // Number: 0 .. 0xFFFFFFFF
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one escape after the backslash at s[i]; advances i past it.
char decode_escape(std::string_view s, size_t& i, int line) {
  // s[i] is the backslash
  if (i + 1 >= s.size()) fail(line, "unterminated escape at the end of the line");
  char c = s[i + 1];
  i += 2;
  switch (c) {
    case 'n': return '\n';
    case 't': return '\t';
    case 'r': return '\r';
    case '0': return '\0';
    case '\\': return '\\';
    case '"': return '"';
    case '\'': return '\'';
    case 'x': {
      int v = 0, digits = 0;
      while (digits < 2 && i < s.size() && hex_value(s[i]) >= 0) {
        v = v * 16 + hex_value(s[i]);
        ++i;
        ++digits;
      }
      if (digits == 0) fail(line, "\\x needs one or two hex digits");
      return static_cast<char>(v);
    }
    default:
      fail(line, "unknown escape '\\" + shown(std::string_view(&c, 1)) + "'");
  }
}

std::vector<Token> lex_line(std::string_view s, int line) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
      continue;
    }
    if (c == ';' || c == '#') break;
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') break;
    if (is_ident_start(c) || (c == '.' && i + 1 < s.size() && is_ident_start(s[i + 1]))) {
      size_t j = i + 1;
      while (j < s.size() && is_ident_char(s[j])) ++j;
      out.push_back({T::Ident, std::string(s.substr(i, j - i))});
      i = j;
      continue;
    }
    if (c >= '0' && c <= '9') {
      size_t j = i;
      while (j < s.size() && is_ident_char(s[j])) ++j;
      std::string_view w = s.substr(i, j - i);
      int base = 10;
      std::string_view digits = w;
      if (w.size() > 1 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
        base = 16;
        digits = w.substr(2);
      } else if (w.size() > 1 && w[0] == '0' && (w[1] == 'b' || w[1] == 'B')) {
        base = 2;
        digits = w.substr(2);
      }
      if (digits.empty()) fail(line, "bad number '" + shown(w) + "'");
      int64_t v = 0;
      for (char d : digits) {
        int dv = hex_value(d);
        if (dv < 0 || dv >= base) fail(line, "bad number '" + shown(w) + "'");
        v = v * base + dv;
        if (v > 0xFFFFFFFFLL) fail(line, "number '" + shown(w) + "' does not fit in 32 bits");
      }
      Token t{T::Number, std::string(w)};
      t.num = v;
      out.push_back(std::move(t));
      i = j;
      continue;
    }
    if (c == '"') {
      std::string bytes;
      size_t j = i + 1;
      bool closed = false;
      while (j < s.size()) {
        if (s[j] == '"') {
          closed = true;
          ++j;
          break;
        }
        if (s[j] == '\\') {
          bytes += decode_escape(s, j, line);
        } else {
          bytes += s[j];
          ++j;
        }
      }
      if (!closed) fail(line, "unterminated string");
      out.push_back({T::String, std::move(bytes)});
      i = j;
      continue;
    }
    if (c == '\'') {
      size_t j = i + 1;
      if (j >= s.size()) fail(line, "unterminated character constant");
      char v;
      if (s[j] == '\\') {
        v = decode_escape(s, j, line);
      } else {
        v = s[j];
        ++j;
      }
      if (j >= s.size() || s[j] != '\'') fail(line, "a character constant holds exactly one character");
      Token t{T::Number, std::string(s.substr(i, j + 1 - i))};
      t.num = static_cast<unsigned char>(v);
      out.push_back(std::move(t));
      i = j + 1;
      continue;
    }
    if (std::string_view("()[]{},=+-*/:~").find(c) != std::string_view::npos) {
      out.push_back({T::Punct, std::string(1, c)});
      ++i;
      continue;
    }
    fail(line, "unexpected character '" + shown(std::string_view(&c, 1)) + "'");
  }
  return out;
}

bool is_punct(const std::vector<Token>& t, size_t i, char c) {
  return i < t.size() && t[i].kind == T::Punct && t[i].text[0] == c;
}

std::string describe(const Token& t) {
  switch (t.kind) {
    case T::Ident: return "'" + shown(t.text) + "'";
    case T::Number: return "'" + shown(t.text) + "'";
    case T::String: return "a string";
    case T::Punct: return "'" + t.text + "'";
  }
  return "?";
}

// ---- expressions ---------------------------------------------------------------

struct Node {
  enum K : uint8_t { Num, Name, Text, Neg, Not, Add, Sub, Mul, Div } k;
  explicit Node(K kind) : k(kind) {}
  int32_t v = 0;  // Num: value; Text: text index
  std::string name;
  int a = -1, b = -1;
};

struct Expr {
  enum Mode : uint8_t { Normal, Builtin, Param };
  std::vector<Node> nodes;
  int root = -1;
  int line = 0;
  int scope = -1;  // process index whose privates and local labels are visible
  Mode mode = Normal;
  bool hint_private = false;  // the operand of PRIVATE: maybe a misplaced declaration
};

// A cell whose value is known now, an expression, or a code offset.
struct Cell {
  enum K : uint8_t { Lit, Ex, Code } k = Lit;
  int32_t v = 0;
  static Cell lit(int32_t x) { return {Lit, x}; }
  static Cell ex(int id) { return {Ex, id}; }
  static Cell code(int off) { return {Code, off}; }
};

struct Sym {
  enum K { Label, Global, Local, Text, Const } k;
  int value;  // Label: code offset; Global: index; Local: index; Text: index; Const: expression id
  int line;
};

struct Proc {
  std::string name;
  int line = 0;
  std::vector<std::string> params;
  std::map<std::string, std::pair<int, int>> privs;  // name -> (index, line)
  std::vector<Cell> priv_init;                       // one per private cell
  std::map<std::string, int> labels;                 // local labels -> code offset
  bool prologue_done = false;
  size_t copied_privates = 0;  // leading private cells PRIVATE initialises
};

struct TextDef {
  std::string bytes;
  int cells = 0;
};

struct Patch {
  enum Where : uint8_t { Header, Any, Template } where;
  int lhs, rhs;  // expression ids
  int line;
};

class Assembler {
 public:
  ZasmResult run(std::string_view src);
  // Every error found; after one the assembler goes on with the next line
  // or the next expression, so a run reports them all.
  std::vector<AsmError> errors;

 private:
  // pass 1
  void do_line(int no, const std::vector<Token>& t);
  void directive(int no, const std::string& d, const std::vector<Token>& t, size_t i);
  void instruction(int no, int op, const std::vector<Token>& t, size_t i);
  void emit_prologue(int no);
  void define_label(int no, const std::string& name);
  void declare(int no, const std::string& name, Sym s);
  void check_new_name(int no, const std::string& name);
  void declarations(int no, const std::vector<Token>& t, size_t i, int kind);
  void patches(int no, const std::vector<Token>& t, size_t i, Patch::Where w);
  int parse_expr_at(int no, const std::vector<Token>& t, size_t& i, Expr::Mode mode = Expr::Normal);
  int expr_node(Expr& e, int no, const std::vector<Token>& t, size_t& i, int depth, int level);
  int add_node(Expr& e, int no, Node n);
  int add_text(std::string bytes);
  size_t image_size() const;
  void expect_end(int no, const std::vector<Token>& t, size_t i, std::string_view what);

  // pass 2
  int32_t eval(int id, int depth);
  int32_t eval_node(const Expr& e, int n, int depth);
  int32_t lookup(const Expr& e, const std::string& n, int depth);
  int32_t resolve(const Cell& c) const;

  std::vector<Expr> exprs;
  std::map<std::string, Sym> syms;
  std::vector<Proc> procs;
  int cur = -1;  // open process, -1 outside
  std::map<std::string, int> file_labels;
  std::vector<Cell> globals, code, locals;
  std::vector<TextDef> texts;
  std::map<std::string, int> anon_texts;
  size_t text_cells = 0;
  std::set<int32_t> builtins_used;  // every BUILTIN operand, for the palette warning
  std::string palette_warning(const std::vector<int32_t>& cells) const;
  Cell kind = Cell::lit(0);
  std::optional<Cell> entry;
  int entry_line = 0;
  std::vector<Patch> patch_list;

  int code_base = 0, iloc = 0, pub_len = 0, itxt = 0;
  std::vector<int> text_off;
  std::vector<int32_t> values;
  std::vector<uint8_t> state;  // 0 not evaluated, 1 being evaluated, 2 done
  void evaluate_all();
};

size_t Assembler::image_size() const {
  return GLOBALS_START + globals.size() + code.size() + loc::fixed_cells + locals.size() + text_cells;
}

void Assembler::expect_end(int no, const std::vector<Token>& t, size_t i, std::string_view what) {
  if (i < t.size()) fail(no, "unexpected " + describe(t[i]) + " after " + std::string(what));
}

int Assembler::add_node(Expr& e, int no, Node n) {
  if (e.nodes.size() >= MAX_EXPR_NODES) fail(no, "expression too long");
  e.nodes.push_back(std::move(n));
  return static_cast<int>(e.nodes.size()) - 1;
}

int Assembler::add_text(std::string bytes) {
  TextDef td;
  td.cells = static_cast<int>(bytes.size() / 4 + 1);
  td.bytes = std::move(bytes);
  text_cells += td.cells;
  texts.push_back(std::move(td));
  return static_cast<int>(texts.size()) - 1;
}

// level 0: sum, 1: product, 2: unary / primary
int Assembler::expr_node(Expr& e, int no, const std::vector<Token>& t, size_t& i, int depth, int level) {
  if (depth > MAX_EXPR_DEPTH) fail(no, "expression nested too deeply");
  if (level < 2) {
    int left = expr_node(e, no, t, i, depth + 1, level + 1);
    while (true) {
      char op = 0;
      if (level == 0 && (is_punct(t, i, '+') || is_punct(t, i, '-'))) op = t[i].text[0];
      if (level == 1 && (is_punct(t, i, '*') || is_punct(t, i, '/'))) op = t[i].text[0];
      if (!op) return left;
      ++i;
      int right = expr_node(e, no, t, i, depth + 1, level + 1);
      Node n{op == '+' ? Node::Add : op == '-' ? Node::Sub : op == '*' ? Node::Mul : Node::Div};
      n.a = left;
      n.b = right;
      left = add_node(e, no, std::move(n));
    }
  }
  if (i >= t.size()) fail(no, "missing operand value at the end of the line");
  const Token& tok = t[i];
  if (is_punct(t, i, '-') || is_punct(t, i, '~') || is_punct(t, i, '+')) {
    char op = tok.text[0];
    ++i;
    int a = expr_node(e, no, t, i, depth + 1, 2);
    if (op == '+') return a;
    Node n{op == '-' ? Node::Neg : Node::Not};
    n.a = a;
    return add_node(e, no, std::move(n));
  }
  if (is_punct(t, i, '(')) {
    ++i;
    int a = expr_node(e, no, t, i, depth + 1, 0);
    if (!is_punct(t, i, ')')) fail(no, "missing ')'");
    ++i;
    return a;
  }
  if (tok.kind == T::Number) {
    Node n{Node::Num};
    n.v = static_cast<int32_t>(static_cast<uint32_t>(tok.num));
    ++i;
    return add_node(e, no, std::move(n));
  }
  if (tok.kind == T::Ident) {
    Node n{Node::Name};
    n.name = tok.text;
    ++i;
    return add_node(e, no, std::move(n));
  }
  if (tok.kind == T::String) {
    auto it = anon_texts.find(tok.text);
    int idx;
    if (it != anon_texts.end()) {
      idx = it->second;
    } else {
      idx = add_text(tok.text);
      anon_texts.emplace(tok.text, idx);
    }
    Node n{Node::Text};
    n.v = idx;
    ++i;
    return add_node(e, no, std::move(n));
  }
  fail(no, "expected a value, found " + describe(tok));
}

int Assembler::parse_expr_at(int no, const std::vector<Token>& t, size_t& i, Expr::Mode mode) {
  Expr e;
  e.line = no;
  e.scope = cur;
  e.mode = mode;
  e.root = expr_node(e, no, t, i, 0, 0);
  exprs.push_back(std::move(e));
  return static_cast<int>(exprs.size()) - 1;
}

void Assembler::check_new_name(int no, const std::string& name) {
  if (!name.empty() && name[0] == '.') fail(no, "'" + name + "': names starting with '.' are local labels");
  if (cell_name_offset(name)) fail(no, "'" + name + "' is a process cell name and cannot be redefined");
  if (predef_global_addr(name)) fail(no, "'" + name + "' is a predefined global and cannot be redefined");
}

void Assembler::declare(int no, const std::string& name, Sym s) {
  check_new_name(no, name);
  auto it = syms.find(name);
  if (it != syms.end())
    fail(no, "'" + name + "' is already defined (line " + std::to_string(it->second.line) + ")");
  for (const Proc& p : procs) {
    auto pit = p.privs.find(name);
    if (pit != p.privs.end())
      fail(no, "'" + name + "' is already a private of process '" + p.name + "' (line " +
                   std::to_string(pit->second.second) + ")");
  }
  s.line = no;
  syms.emplace(name, s);
}

void Assembler::define_label(int no, const std::string& name) {
  int off = static_cast<int>(code.size());
  if (name[0] == '.') {
    auto& m = cur >= 0 ? procs[cur].labels : file_labels;
    if (m.count(name)) fail(no, "local label '" + name + "' is already defined in this process");
    m.emplace(name, off);
    return;
  }
  declare(no, name, Sym{Sym::Label, off, no});
}

// PRIVATE copies the initial values over the start of the private cells
// after the parameters were bound, so privates that receive a parameter are
// moved behind the others, out of the range PRIVATE writes.
static size_t order_privates(Proc& p) {
  // Each private is a run of cells (arrays take several): name by start.
  std::map<int, std::string> by_start;
  for (const auto& [name, v] : p.privs) by_start[v.first] = name;
  auto is_param = [&](const std::string& name) {
    return std::find(p.params.begin(), p.params.end(), name) != p.params.end();
  };
  std::vector<Cell> init;
  std::vector<std::pair<std::string, int>> moved;  // name, new start
  for (int pass = 0; pass < 2; pass++) {
    for (auto it = by_start.begin(); it != by_start.end(); ++it) {
      if (is_param(it->second) != (pass == 1)) continue;
      auto next = std::next(it);
      int end = next == by_start.end() ? int(p.priv_init.size()) : next->first;
      moved.emplace_back(it->second, int(init.size()));
      init.insert(init.end(), p.priv_init.begin() + it->first, p.priv_init.begin() + end);
    }
    if (pass == 0) p.copied_privates = init.size();
  }
  for (const auto& [name, start] : moved) p.privs[name].first = start;
  p.priv_init = std::move(init);
  return p.copied_privates;
}

void Assembler::emit_prologue(int no) {
  Proc& p = procs[cur];
  p.prologue_done = true;
  (void)no;
  size_t copied = order_privates(p);
  code.push_back(Cell::lit(OP_PARAMS));
  code.push_back(Cell::lit(static_cast<int32_t>(p.params.size())));
  for (const std::string& par : p.params) {
    Expr e;
    e.line = p.line;
    e.scope = cur;
    e.mode = Expr::Param;
    Node n{Node::Name};
    n.name = par;
    e.nodes.push_back(n);
    e.root = 0;
    exprs.push_back(std::move(e));
    code.push_back(Cell::lit(OP_PUSH));
    code.push_back(Cell::ex(static_cast<int>(exprs.size()) - 1));
    code.push_back(Cell::lit(OP_ADDID));
    code.push_back(Cell::lit(OP_BINDPARAM));
  }
  code.push_back(Cell::lit(OP_SETTYPE));
  code.push_back(Cell::code(syms.at(p.name).value));
  if (copied > 0) {
    code.push_back(Cell::lit(OP_PRIVATE));
    code.push_back(Cell::code(static_cast<int>(code.size() + 1 + copied)));
    code.insert(code.end(), p.priv_init.begin(), p.priv_init.begin() + long(copied));
  }
}

// global / local / private declarations: name, name = v, name[N], name[] = {..}, name[N] = {..}
void Assembler::declarations(int no, const std::vector<Token>& t, size_t i, int kind) {
  const char* what = kind == Sym::Global ? "global" : kind == Sym::Local ? "local" : "private";
  if (i >= t.size()) fail(no, std::string("'") + what + "' needs a name");
  while (true) {
    if (i >= t.size() || t[i].kind != T::Ident) fail(no, std::string("expected a ") + what + " name");
    std::string name = t[i].text;
    ++i;
    bool array = false;
    int64_t size = 1;
    bool size_given = true;
    if (is_punct(t, i, '[')) {
      array = true;
      ++i;
      if (i < t.size() && t[i].kind == T::Number) {
        size = t[i].num;
        if (size < 1 || size > MEM_CELLS) fail(no, "array size of '" + name + "' must be 1.." + std::to_string(MEM_CELLS));
        ++i;
      } else {
        size_given = false;
      }
      if (!is_punct(t, i, ']')) fail(no, "expected ']' after the array size of '" + name + "'");
      ++i;
    }
    std::vector<Cell> init;
    if (is_punct(t, i, '=')) {
      ++i;
      if (is_punct(t, i, '{')) {
        if (!array) fail(no, "'" + name + "' is not an array; declare it as " + name + "[] to give a list of values");
        ++i;
        if (!is_punct(t, i, '}')) {
          while (true) {
            if (init.size() >= static_cast<size_t>(MEM_CELLS)) fail(no, "too many initial values");
            init.push_back(Cell::ex(parse_expr_at(no, t, i)));
            if (is_punct(t, i, ',')) {
              ++i;
              continue;
            }
            break;
          }
        }
        if (!is_punct(t, i, '}')) fail(no, "expected '}' or ',' in the values of '" + name + "'");
        ++i;
      } else {
        init.push_back(Cell::ex(parse_expr_at(no, t, i)));
      }
    }
    if (!size_given) {
      if (init.empty()) fail(no, "array '" + name + "[]' needs a list of initial values or a size");
      size = static_cast<int64_t>(init.size());
    }
    if (static_cast<int64_t>(init.size()) > size)
      fail(no, "too many initial values for '" + name + "' (" + std::to_string(init.size()) + " for " +
                   std::to_string(size) + " cells)");
    init.resize(static_cast<size_t>(size), Cell::lit(0));
    if (kind == Sym::Global) {
      declare(no, name, Sym{Sym::Global, static_cast<int>(globals.size()), no});
      globals.insert(globals.end(), init.begin(), init.end());
    } else if (kind == Sym::Local) {
      declare(no, name, Sym{Sym::Local, static_cast<int>(locals.size()), no});
      locals.insert(locals.end(), init.begin(), init.end());
    } else {
      Proc& p = procs[cur];
      check_new_name(no, name);
      auto it = syms.find(name);
      if (it != syms.end())
        fail(no, "'" + name + "' is already defined (line " + std::to_string(it->second.line) + ")");
      auto pit = p.privs.find(name);
      if (pit != p.privs.end())
        fail(no, "private '" + name + "' is already defined (line " + std::to_string(pit->second.second) + ")");
      if (p.priv_init.size() + init.size() > static_cast<size_t>(MEM_CELLS)) fail(no, "too many private cells");
      p.privs.emplace(name, std::make_pair(static_cast<int>(p.priv_init.size()), no));
      p.priv_init.insert(p.priv_init.end(), init.begin(), init.end());
    }
    if (image_size() > static_cast<size_t>(MEM_CELLS))
      fail(no, "the image would be larger than the memory image (" + std::to_string(MEM_CELLS) + " cells)");
    if (i >= t.size()) return;
    if (!is_punct(t, i, ',')) fail(no, "unexpected " + describe(t[i]) + " in the " + what + " declaration");
    ++i;
  }
}

// lhs = rhs [, lhs = rhs ...]
void Assembler::patches(int no, const std::vector<Token>& t, size_t i, Patch::Where w) {
  if (i >= t.size()) fail(no, "expected CELL = VALUE");
  while (true) {
    int lhs = parse_expr_at(no, t, i);
    if (!is_punct(t, i, '=')) fail(no, "expected '=' after the cell");
    ++i;
    int rhs = parse_expr_at(no, t, i);
    patch_list.push_back({w, lhs, rhs, no});
    if (i >= t.size()) return;
    if (!is_punct(t, i, ',')) fail(no, "unexpected " + describe(t[i]) + " after the value");
    ++i;
  }
}

void Assembler::directive(int no, const std::string& d, const std::vector<Token>& t, size_t i) {
  if (d == "kind") {
    if (i >= t.size()) fail(no, "'.kind' needs a value (0 or 1)");
    kind = Cell::ex(parse_expr_at(no, t, i));
    expect_end(no, t, i, "the kind");
  } else if (d == "entry" || d == "main") {
    if (entry) fail(no, "the entry point is already set (line " + std::to_string(entry_line) + ")");
    if (d == "entry") {
      if (i >= t.size()) fail(no, "'.entry' needs a label");
      entry = Cell::ex(parse_expr_at(no, t, i));
      expect_end(no, t, i, "the entry point");
    } else {
      expect_end(no, t, i, "'.main'");
      entry = Cell::code(static_cast<int>(code.size()));
    }
    entry_line = no;
  } else if (d == "word") {
    if (i >= t.size()) fail(no, "'.word' needs at least one value");
    while (true) {
      code.push_back(Cell::ex(parse_expr_at(no, t, i)));
      if (i >= t.size()) break;
      if (!is_punct(t, i, ',')) fail(no, "unexpected " + describe(t[i]) + " after the value");
      ++i;
    }
  } else if (d == "header") {
    patches(no, t, i, Patch::Header);
  } else if (d == "cell") {
    patches(no, t, i, Patch::Any);
  } else if (d == "template") {
    patches(no, t, i, Patch::Template);
  } else if (d == "global") {
    declarations(no, t, i, Sym::Global);
  } else if (d == "local") {
    declarations(no, t, i, Sym::Local);
  } else if (d == "private") {
    if (cur < 0) fail(no, "'private' outside a process");
    if (procs[cur].prologue_done)
      fail(no, "'private' must come right after the 'process' line, before any code or label");
    declarations(no, t, i, -1);
  } else if (d == "text") {
    if (i >= t.size() || t[i].kind != T::Ident) fail(no, "'text' needs a name");
    std::string name = t[i].text;
    ++i;
    if (is_punct(t, i, '=')) ++i;
    if (i >= t.size() || t[i].kind != T::String) fail(no, "'text " + name + "' needs a string in double quotes");
    std::string bytes;
    while (i < t.size() && t[i].kind == T::String) bytes += t[i++].text;
    expect_end(no, t, i, "the text");
    declare(no, name, Sym{Sym::Text, static_cast<int>(texts.size()), no});
    add_text(std::move(bytes));
  } else if (d == "const") {
    while (true) {
      if (i >= t.size() || t[i].kind != T::Ident) fail(no, "'const' needs a name");
      std::string name = t[i].text;
      ++i;
      if (!is_punct(t, i, '=')) fail(no, "expected '=' after the constant '" + name + "'");
      ++i;
      int id = parse_expr_at(no, t, i);
      declare(no, name, Sym{Sym::Const, id, no});
      if (i >= t.size()) break;
      if (!is_punct(t, i, ',')) fail(no, "unexpected " + describe(t[i]) + " after the constant");
      ++i;
    }
  } else if (d == "process") {
    if (i >= t.size() || t[i].kind != T::Ident || t[i].text[0] == '.') fail(no, "'process' needs a name");
    Proc p;
    p.name = t[i].text;
    p.line = no;
    ++i;
    if (is_punct(t, i, '(')) {
      ++i;
      if (!is_punct(t, i, ')')) {
        while (true) {
          if (i >= t.size() || t[i].kind != T::Ident || t[i].text[0] == '.')
            fail(no, "expected a parameter name in the process line");
          for (const std::string& q : p.params)
            if (q == t[i].text) fail(no, "parameter '" + q + "' is listed twice");
          p.params.push_back(t[i].text);
          ++i;
          if (is_punct(t, i, ',')) {
            ++i;
            continue;
          }
          break;
        }
      }
      if (!is_punct(t, i, ')')) fail(no, "expected ')' or ',' in the parameter list");
      ++i;
    }
    expect_end(no, t, i, "the process line");
    cur = -1;
    define_label(no, p.name);  // a global label at the start of the prologue
    procs.push_back(std::move(p));
    cur = static_cast<int>(procs.size()) - 1;
  } else if (d == "end") {
    if (i < t.size() && t[i].kind == T::Ident && lower(t[i].text) == "process") ++i;
    expect_end(no, t, i, "'end'");
    if (cur < 0) fail(no, "'end' without an open process");
    cur = -1;
  }
}

void Assembler::instruction(int no, int op, const std::vector<Token>& t, size_t i) {
  const OpcodeInfo& info = opcode_info[op];
  if (info.operands == 0) {
    if (i < t.size()) fail(no, std::string(info.name) + " takes no operand");
    code.push_back(Cell::lit(op));
    return;
  }
  if (i >= t.size()) {
    bool defaults = op == OP_FRAME || op == OP_RETURN || op == OP_RETVAL || op == OP_FRAMEP || op == OP_PARAMS;
    if (defaults && cur >= 0) {
      code.push_back(Cell::lit(op));
      code.push_back(Cell::lit(static_cast<int32_t>(procs[cur].params.size())));
      return;
    }
    fail(no, std::string(info.name) + " needs an operand");
  }
  int id = parse_expr_at(no, t, i, op == OP_BUILTIN ? Expr::Builtin : Expr::Normal);
  if (op == OP_PRIVATE) {
    exprs[id].hint_private = true;
    if (i < t.size()) fail(no, "'private' declarations must come right after a 'process' line");
  }
  expect_end(no, t, i, "the operand");
  code.push_back(Cell::lit(op));
  code.push_back(Cell::ex(id));
}

void Assembler::do_line(int no, const std::vector<Token>& t) {
  if (t.empty()) return;
  size_t i = 0;
  // A pending prologue is emitted before anything but a 'private' line.
  if (cur >= 0 && !procs[cur].prologue_done) {
    bool priv = t[0].kind == T::Ident && !is_punct(t, 1, ':') &&
                (lower(t[0].text) == "private" || lower(t[0].text) == ".private");
    if (!priv) emit_prologue(no);
  }
  while (i < t.size() && t[i].kind == T::Ident && is_punct(t, i + 1, ':')) {
    define_label(no, t[i].text);
    i += 2;
  }
  if (i >= t.size()) return;
  if (t[i].kind != T::Ident) fail(no, "expected an instruction, a directive or a label, found " + describe(t[i]));
  std::string word = t[i].text;
  std::string l = lower(word);
  bool dotted = l[0] == '.';
  std::string d = dotted ? l.substr(1) : l;
  static const char* const directives[] = {"kind",   "entry", "main",  "word",    "header", "cell",    "template",
                                           "global", "local", "text",  "private", "const",  "process", "end"};
  // 'private' is both a directive and an opcode: undotted it declares
  // privates only right after a 'process' line, elsewhere it is PRIVATE.
  bool pending = cur >= 0 && !procs[cur].prologue_done;
  for (const char* dn : directives) {
    if (d == dn && (dotted || d != "private" || pending)) {
      directive(no, d, t, i + 1);
      return;
    }
  }
  if (dotted) fail(no, "unknown directive '" + shown(word) + "'");
  auto op = opcode_number(word);
  if (!op) fail(no, "unknown opcode '" + shown(word) + "'");
  instruction(no, *op, t, i + 1);
}

// ---- pass 2 ---------------------------------------------------------------------

int32_t Assembler::lookup(const Expr& e, const std::string& n, int depth) {
  if (n[0] == '.') {
    const auto& m = e.scope >= 0 ? procs[e.scope].labels : file_labels;
    auto it = m.find(n);
    if (it == m.end()) fail(e.line, "unknown local label '" + n + "'");
    return code_base + it->second;
  }
  if (e.scope >= 0) {
    auto it = procs[e.scope].privs.find(n);
    if (it != procs[e.scope].privs.end()) return pub_len + it->second.first;
  }
  if (e.mode == Expr::Param) {
    auto it = syms.find(n);
    if (it != syms.end() && it->second.k == Sym::Local) return loc::fixed_cells + it->second.value;
    if (auto c = cell_name_offset(n)) return *c;
    fail(e.line, "parameter '" + n + "' of process '" + procs[e.scope].name +
                     "' must be a process cell (like x), a public local or a private of the process");
  }
  auto it = syms.find(n);
  if (it != syms.end()) {
    const Sym& s = it->second;
    switch (s.k) {
      case Sym::Label: return code_base + s.value;
      case Sym::Global: return GLOBALS_START + s.value;
      case Sym::Local: return loc::fixed_cells + s.value;
      case Sym::Text: return text_off[s.value];
      case Sym::Const:
        if (state[s.value] == 1) fail(s.line, "constant '" + n + "' is defined through itself");
        return eval(s.value, depth + 1);
    }
  }
  if (auto c = cell_name_offset(n)) return *c;
  if (auto g = predef_global_addr(n)) return *g;
  if (e.mode == Expr::Builtin && e.nodes.size() == 1) fail(e.line, "unknown built-in '" + n + "'");
  if (e.hint_private && e.nodes.size() == 1)
    fail(e.line, "unknown name '" + n + "' ('private' declarations must come right after a 'process' line)");
  fail(e.line, "unknown name '" + n + "'");
}

int32_t Assembler::eval_node(const Expr& e, int idx, int depth) {
  const Node& n = e.nodes[idx];
  auto u = [](int32_t x) { return static_cast<uint32_t>(x); };
  auto s = [](uint32_t x) { return static_cast<int32_t>(x); };
  switch (n.k) {
    case Node::Num: return n.v;
    case Node::Text: return text_off[n.v];
    case Node::Name: return lookup(e, n.name, depth);
    case Node::Neg: return s(0u - u(eval_node(e, n.a, depth)));
    case Node::Not: return ~eval_node(e, n.a, depth);
    case Node::Add: return s(u(eval_node(e, n.a, depth)) + u(eval_node(e, n.b, depth)));
    case Node::Sub: return s(u(eval_node(e, n.a, depth)) - u(eval_node(e, n.b, depth)));
    case Node::Mul: return s(u(eval_node(e, n.a, depth)) * u(eval_node(e, n.b, depth)));
    case Node::Div: {
      int32_t a = eval_node(e, n.a, depth), b = eval_node(e, n.b, depth);
      if (b == 0) fail(e.line, "division by zero");
      if (b == -1) return s(0u - u(a));
      return a / b;
    }
  }
  return 0;
}

int32_t Assembler::eval(int id, int depth) {
  if (state[id] == 2) return values[id];
  const Expr& e = exprs[id];
  if (depth > MAX_CONST_DEPTH) fail(e.line, "constants nested too deeply");
  state[id] = 1;
  int32_t v;
  if (e.mode == Expr::Builtin && e.nodes[e.root].k == Node::Name) {
    if (auto b = builtin_number(e.nodes[e.root].name)) {
      v = *b;
    } else {
      v = eval_node(e, e.root, depth);
    }
  } else {
    v = eval_node(e, e.root, depth);
  }
  if (e.mode == Expr::Builtin) builtins_used.insert(v);
  values[id] = v;
  state[id] = 2;
  return v;
}

// An expression that fails counts as 0 from then on, and so does every
// constant it was evaluating, so one fault is reported once.
void Assembler::evaluate_all() {
  values.assign(exprs.size(), 0);
  state.assign(exprs.size(), 0);
  for (size_t id = 0; id < exprs.size(); ++id) {
    try {
      eval(static_cast<int>(id), 0);
    } catch (const AsmError& e) {
      errors.push_back(e);
      for (uint8_t& s : state)
        if (s == 1) s = 2;
    }
  }
}

int32_t Assembler::resolve(const Cell& c) const {
  switch (c.k) {
    case Cell::Lit: return c.v;
    case Cell::Ex: return values[c.v];
    case Cell::Code: return code_base + c.v;
  }
  return 0;
}

ZasmResult Assembler::run(std::string_view src) {
  ZasmResult res;
  int no = 0;
  size_t pos = 0;
  const std::string too_big =
      "the image would be larger than the memory image (" + std::to_string(MEM_CELLS) + " cells)";
  while (pos <= src.size()) {
    size_t nl = src.find('\n', pos);
    if (nl == std::string_view::npos) nl = src.size();
    ++no;
    try {
      std::vector<Token> toks = lex_line(src.substr(pos, nl - pos), no);
      do_line(no, toks);
    } catch (const AsmError& e) {
      errors.push_back(e);
    }
    // Every later line would say it again.
    if (image_size() > static_cast<size_t>(MEM_CELLS)) {
      errors.push_back({no, too_big});
      break;
    }
    pos = nl + 1;
  }
  if (cur >= 0 && !procs[cur].prologue_done && image_size() <= static_cast<size_t>(MEM_CELLS)) {
    try {
      emit_prologue(no);
    } catch (const AsmError& e) {
      errors.push_back(e);
    }
    if (image_size() > static_cast<size_t>(MEM_CELLS)) errors.push_back({no, too_big});
  }
  if (image_size() > static_cast<size_t>(MEM_CELLS)) return res;

  // layout
  code_base = GLOBALS_START + static_cast<int>(globals.size());
  iloc = code_base + static_cast<int>(code.size());
  pub_len = loc::fixed_cells + static_cast<int>(locals.size());
  itxt = iloc + pub_len;
  text_off.clear();
  int off = 0;
  for (const TextDef& td : texts) {
    text_off.push_back(off);
    off += td.cells;
  }
  int total = itxt + off;
  int priv_len = 0;
  for (const Proc& p : procs) priv_len = std::max(priv_len, static_cast<int>(p.priv_init.size()));

  evaluate_all();

  std::vector<int32_t> cells(static_cast<size_t>(total), 0);
  cells[hdr::image_kind] = resolve(kind);
  if (entry) {
    cells[hdr::entry_ip] = resolve(*entry);
  } else {
    auto it = syms.find("main");
    cells[hdr::entry_ip] = (it != syms.end() && it->second.k == Sym::Label) ? code_base + it->second.value : code_base;
  }
  cells[hdr::iloc] = iloc;
  cells[hdr::iloc_priv_len] = priv_len;
  cells[hdr::iloc_pub_len] = pub_len;
  cells[hdr::itxt] = itxt;
  cells[hdr::itxt_len] = off;
  for (size_t k = 0; k < globals.size(); ++k) cells[GLOBALS_START + k] = resolve(globals[k]);
  for (size_t k = 0; k < code.size(); ++k) cells[code_base + k] = resolve(code[k]);
  for (size_t k = 0; k < locals.size(); ++k) cells[iloc + loc::fixed_cells + k] = resolve(locals[k]);
  // A compiled game's template starts every process at its graphic's own
  // size; without it every sprite would be drawn at size 0, invisible.
  cells[iloc + loc::size] = 100;
  for (size_t k = 0; k < texts.size(); ++k) {
    const std::string& b = texts[k].bytes;
    for (size_t j = 0; j < b.size(); ++j) {
      int32_t& c = cells[itxt + text_off[k] + j / 4];
      c = static_cast<int32_t>(static_cast<uint32_t>(c) |
                               static_cast<uint32_t>(static_cast<unsigned char>(b[j])) << (8 * (j % 4)));
    }
  }
  for (const Patch& p : patch_list) try {
    int32_t where = values[p.lhs];
    int32_t v = values[p.rhs];
    switch (p.where) {
      case Patch::Header:
        if (where < 0 || where >= HEADER_CELLS)
          fail(p.line, "header cell " + std::to_string(where) + " is outside 0.." + std::to_string(HEADER_CELLS - 1));
        cells[where] = v;
        break;
      case Patch::Template:
        if (where < 0 || where >= pub_len)
          fail(p.line, "template cell " + std::to_string(where) + " is outside 0.." + std::to_string(pub_len - 1) +
                           " (the public cells)");
        cells[iloc + where] = v;
        break;
      case Patch::Any:
        if (where < 0 || where >= total)
          fail(p.line, "cell " + std::to_string(where) + " is outside the image (0.." + std::to_string(total - 1) + ")");
        cells[where] = v;
        break;
    }
  } catch (const AsmError& e) {
    errors.push_back(e);
  }
  if (!errors.empty()) return res;

  for (const auto& [name, s] : syms) {
    switch (s.k) {
      case Sym::Label: res.symbols[name] = code_base + s.value; res.symbol_kinds[name] = "label"; break;
      case Sym::Global: res.symbols[name] = GLOBALS_START + s.value; res.symbol_kinds[name] = "global"; break;
      case Sym::Local: res.symbols[name] = loc::fixed_cells + s.value; res.symbol_kinds[name] = "local"; break;
      case Sym::Text: res.symbols[name] = text_off[s.value]; res.symbol_kinds[name] = "text"; break;
      case Sym::Const: res.symbols[name] = values[s.value]; res.symbol_kinds[name] = "const"; break;
    }
  }
  for (const Proc& p : procs) {
    res.symbol_kinds[p.name] = "process";
    for (const auto& [name, v] : p.privs) {
      res.symbols[p.name + "." + name] = pub_len + v.first;
      res.symbol_kinds[p.name + "." + name] = "private";
    }
    for (const auto& [name, v] : p.labels) {
      res.symbols[p.name + "." + name] = code_base + v;
      res.symbol_kinds[p.name + "." + name] = "label";
    }
  }
  for (const auto& [name, v] : file_labels) {
    res.symbols[name] = code_base + v;
    res.symbol_kinds[name] = "label";
  }
  if (std::string w = palette_warning(cells); !w.empty()) res.warnings.push_back(w);
  res.cells = std::move(cells);
  return res;
}

// A program that shows something but never adopts a palette draws black on
// black: the palette starts all zero until a PAL, FPG or MAP file (or an
// animation) brings one.
std::string Assembler::palette_warning(const std::vector<int32_t>& cells) const {
  auto uses = [&](std::string_view name) { return builtins_used.count(*builtin_number(name)) > 0; };
  for (std::string_view source : {"load_pal", "load_fpg", "load_map", "start_fli"})
    if (uses(source)) return "";
  bool draws = cells[iloc + loc::graphic] != 0;
  for (std::string_view drawer : {"write", "write_int", "put", "xput", "put_screen", "map_put", "map_xput",
                                  "put_pixel", "map_put_pixel", "map_block_copy", "start_scroll", "start_mode7"})
    draws = draws || uses(drawer);
  if (!draws) return "";
  return "the program draws but never loads a palette (load_pal, load_fpg, load_map or start_fli): "
         "every colour stays black";
}

}  // namespace

ZasmResult zasm_assemble(std::string_view source) {
  ZasmResult res;
  std::vector<AsmError> errors;
  try {
    Assembler a;
    res = a.run(source);
    errors = a.errors;
  } catch (const AsmError& e) {
    errors.push_back(e);
  } catch (const std::exception& e) {
    errors.push_back({0, std::string("internal error: ") + e.what()});
  }
  if (errors.empty()) return res;
  std::stable_sort(errors.begin(), errors.end(), [](const AsmError& a, const AsmError& b) { return a.line < b.line; });
  res = ZasmResult{};
  for (const AsmError& e : errors) {
    std::string text = "line " + std::to_string(e.line) + ": " + e.msg;
    if (res.errors.empty() || res.errors.back() != text) res.errors.push_back(text);
  }
  res.error = res.errors.front();
  return res;
}

std::vector<uint8_t> zasm_program_file(const std::vector<int32_t>& cells) {
  static constexpr std::string_view marker =
      "zot32run program file written by zasm\r\n"
      "The run-time skips these 8819 bytes; the image cells follow, little-endian.\r\n\x1a";
  std::vector<uint8_t> out(PROGRAM_PREFIX + cells.size() * 4, 0);
  for (size_t i = 0; i < marker.size() && i < static_cast<size_t>(PROGRAM_PREFIX); ++i)
    out[i] = static_cast<uint8_t>(marker[i]);
  size_t p = PROGRAM_PREFIX;
  for (int32_t c : cells) {
    put_le32(out.data() + p, static_cast<uint32_t>(c));
    p += 4;
  }
  return out;
}

std::string zasm_write_program(const std::vector<int32_t>& cells, const std::string& path) {
  std::vector<uint8_t> bytes = zasm_program_file(cells);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return "cannot write '" + path + "': " + std::strerror(errno);
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  int why = errno;
  ok = std::fclose(f) == 0 && ok;
  if (!ok) return "cannot write '" + path + "': " + std::strerror(why ? why : errno);
  return "";
}

std::string zasm_write_file(std::string_view source, const std::string& path, std::vector<std::string>* warnings) {
  ZasmResult r = zasm_assemble(source);
  if (!r.ok()) return r.error;
  if (warnings) *warnings = r.warnings;
  return zasm_write_program(r.cells, path);
}

std::string zasm_symbol_text(const ZasmResult& r) {
  std::string out;
  for (const auto& [name, value] : r.symbols) {
    auto k = r.symbol_kinds.find(name);
    // A process's local label ".loop" is "ball.loop" here.
    std::string shown = name;
    if (size_t d = shown.find(".."); d != std::string::npos) shown.erase(d, 1);
    out += (k != r.symbol_kinds.end() ? k->second : std::string("label")) + " " + std::to_string(value) + " " +
           shown + "\n";
  }
  return out;
}
