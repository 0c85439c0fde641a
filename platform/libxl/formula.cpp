#include "formula.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "model.h"
#include "text_codec.h"

namespace xl {
namespace {

// One row of the built-in function table: index is the number that function tokens store, and argc
// is the exact argument count, or -1 when each call carries its own count.
struct FunctionInfo {
  int index;
  const char* name;
  int argc;  // -1: variable
};

// Searched linearly in both directions, so the order of entries does not matter. Indexes skip
// numbers that have no entry, and a token naming such a number makes decoding fail. A fixed argc
// makes the compiler emit 0x41 with the index only and lets the decoder take the count from here;
// -1 entries are emitted as 0x42 with a count byte.
const FunctionInfo kFunctions[] = {
    {0, "COUNT", -1}, {1, "IF", -1}, {2, "ISNA", 1}, {3, "ISERROR", 1}, {4, "SUM", -1}, {5, "AVERAGE", -1},
    {6, "MIN", -1}, {7, "MAX", -1}, {8, "ROW", -1}, {9, "COLUMN", -1}, {10, "NA", 0}, {11, "NPV", -1},
    {12, "STDEV", -1}, {13, "DOLLAR", -1}, {14, "FIXED", -1}, {15, "SIN", 1}, {16, "COS", 1}, {17, "TAN", 1},
    {18, "ATAN", 1}, {19, "PI", 0}, {20, "SQRT", 1}, {21, "EXP", 1}, {22, "LN", 1}, {23, "LOG10", 1},
    {24, "ABS", 1}, {25, "INT", 1}, {26, "SIGN", 1}, {27, "ROUND", 2}, {28, "LOOKUP", -1}, {29, "INDEX", -1},
    {30, "REPT", 2}, {31, "MID", 3}, {32, "LEN", 1}, {33, "VALUE", 1}, {34, "TRUE", 0}, {35, "FALSE", 0},
    {36, "AND", -1}, {37, "OR", -1}, {38, "NOT", 1}, {39, "MOD", 2}, {48, "TEXT", 2}, {56, "PV", -1},
    {63, "RAND", 0}, {64, "MATCH", -1}, {65, "DATE", 3}, {66, "TIME", 3}, {67, "DAY", 1}, {68, "MONTH", 1},
    {69, "YEAR", 1}, {70, "WEEKDAY", -1}, {71, "HOUR", 1}, {72, "MINUTE", 1}, {73, "SECOND", 1}, {74, "NOW", 0},
    {76, "ROWS", 1}, {77, "COLUMNS", 1}, {78, "OFFSET", -1}, {82, "SEARCH", -1}, {97, "ATAN2", 2},
    {98, "ASIN", 1}, {99, "ACOS", 1}, {100, "CHOOSE", -1}, {101, "HLOOKUP", -1}, {102, "VLOOKUP", -1},
    {109, "LOG", -1}, {111, "CHAR", 1}, {112, "LOWER", 1}, {113, "UPPER", 1}, {114, "PROPER", 1},
    {115, "LEFT", -1}, {116, "RIGHT", -1}, {117, "EXACT", 2}, {118, "TRIM", 1}, {119, "REPLACE", 4},
    {120, "SUBSTITUTE", -1}, {121, "CODE", 1}, {124, "FIND", -1}, {126, "ISERR", 1}, {127, "ISTEXT", 1},
    {128, "ISNUMBER", 1}, {129, "ISBLANK", 1}, {130, "T", 1}, {131, "N", 1}, {140, "DATEVALUE", 1},
    {141, "TIMEVALUE", 1}, {169, "COUNTA", -1}, {183, "PRODUCT", -1}, {184, "FACT", 1}, {190, "ISNONTEXT", 1},
    {197, "TRUNC", -1}, {198, "ISLOGICAL", 1}, {212, "ROUNDUP", 2}, {213, "ROUNDDOWN", 2}, {220, "DAYS360", -1},
    {221, "TODAY", 0}, {227, "MEDIAN", -1}, {228, "SUMPRODUCT", -1}, {285, "FLOOR", 2}, {288, "CEILING", 2},
    {336, "CONCATENATE", -1}, {337, "POWER", 2}, {342, "RADIANS", 1}, {343, "DEGREES", 1},
    {344, "SUBTOTAL", -1}, {345, "SUMIF", -1}, {346, "COUNTIF", 2}, {347, "COUNTBLANK", 1},
};

// Returns the first entry with this index, or nullptr; both decoding paths treat nullptr as an
// unknown function and fail.
const FunctionInfo* FunctionByIndex(int index) {
  for (auto& f : kFunctions)
    if (f.index == index) return &f;
  return nullptr;
}
// Compares exactly, case included, so the caller must uppercase the name first. The compiler does
// this, which lets "sum(" find SUM; nullptr makes compiling fail.
const FunctionInfo* FunctionByName(const std::string& name) {
  for (auto& f : kFunctions)
    if (name == f.name) return &f;
  return nullptr;
}

// %.15g keeps 15 significant digits and drops trailing zeros, so 0.5 gives "0.5", 3 gives "3" and
// 1e20 gives "1e+20"; 40 bytes hold the longest such form.
std::string NumberText(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// Rows are stored from 0 but shown from 1, and a part that is not relative gets a "$". Row 4 with
// an absolute column and a relative row gives "$", the column's name, then "5".
std::string CellRef(int row, int col, bool rowRel, bool colRel) {
  return (colRel ? "" : "$") + ColumnName(col) + (rowRel ? "" : "$") + std::to_string(row + 1);
}

// A nonempty name made of letters, digits, underscores and bytes from 0x80 up (the parts of UTF-8
// multibyte characters) stays bare. Anything else, the empty name included, is wrapped in single
// quotes with each inner quote doubled, so Bob's becomes 'Bob''s'. The compiler's SheetReference
// reads both forms back.
std::string QuoteSheet(const std::string& name) {
  bool plain = !name.empty();
  for (unsigned char ch : name) plain = plain && (std::isalnum(ch) || ch == '_' || ch >= 0x80);
  if (plain) return name;
  std::string q = "'";
  for (char ch : name) {
    q += ch;
    if (ch == '\'') q += '\'';
  }
  return q + "'";
}

}  // namespace

// Operand tokens push their text, and operator and function tokens pop their operands and push the
// combined text. An unknown token, truncated operand bytes, stack underflow, or a final stack of
// other than one entry returns false and leaves text untouched.
bool DecompileFormula(const uint8_t* p, size_t n, const FormulaContext& ctx, std::string& text) {
  std::vector<std::string> st;
  size_t i = 0;
  // True when k more bytes remain after the cursor; every read of operand bytes is guarded by it
  // first.
  auto need = [&](size_t k) { return i + k <= n; };
  // Little-endian 16-bit read at an absolute offset; it checks nothing, so callers call need
  // first.
  auto u16 = [&](size_t at) { return static_cast<unsigned>(p[at] | (p[at + 1] << 8)); };
  // Moves the top entry out; an empty stack means an operator without enough operands, reported as
  // false.
  auto pop = [&](std::string& out) {
    if (st.empty()) return false;
    out = std::move(st.back());
    st.pop_back();
    return true;
  };
  // BIFF8 reference fields: row, then column with its relative flags.
  auto ref = [&](size_t at, bool relativeToCell, std::string& out) {
    unsigned rw = u16(at), cf = u16(at + 2);
    // BIFF8 keeps the flags in the column word: bit 15 marks a relative row, bit 14 a relative
    // column, and the low 14 bits hold the column.
    bool rowRel = cf & 0x8000, colRel = cf & 0x4000;
    int row = static_cast<int>(rw), col = static_cast<int>(cf & 0x3FFF);
    // BIFF5 uses a 3-byte field instead: the flags sit in the top bits of the row word, the row in
    // its low 14 bits, and the column is the single byte after it.
    if (ctx.biff5) {
      rowRel = rw & 0x8000;
      colRel = rw & 0x4000;
      row = static_cast<int>(rw & 0x3FFF);
      col = p[at + 2];
    }
    // Tokens relative to the cell (0x2C) store offsets, not positions: the row word reads as
    // signed 16-bit and the column's low byte as signed 8-bit. With ctx at row 10, column 3, a row
    // word of 0xFFFF gives row 9 and a low byte of 0xFE gives column 1.
    if (relativeToCell) {
      if (rowRel) row = ctx.row + static_cast<int16_t>(rw);
      if (colRel) col = ctx.col + static_cast<int8_t>(cf & 0xFF);
    }
    // A position outside the sheet after the offset shows as #REF! rather than failing the whole
    // formula.
    if (row < 0 || col < 0 || row > kMaxRow || col > kMaxCol) {
      out = "#REF!";
      return;
    }
    out = CellRef(row, col, rowRel, colRel);
  };
  // The BIFF8 area field is 8 bytes: first row, last row, then the first and last column words.
  // Each column word has its own relative flags, so the two corners can differ in "$".
  auto area = [&](size_t at, bool relativeToCell, std::string& out) {
    unsigned r1 = u16(at), r2 = u16(at + 2), c1 = u16(at + 4), c2 = u16(at + 6);
    int row1 = static_cast<int>(r1), row2 = static_cast<int>(r2);
    int col1 = static_cast<int>(c1 & 0x3FFF), col2 = static_cast<int>(c2 & 0x3FFF);
    if (relativeToCell) {
      // Offsets work as in ref, with each corner's flags taken from its own column word.
      if (c1 & 0x8000) row1 = ctx.row + static_cast<int16_t>(r1);
      if (c2 & 0x8000) row2 = ctx.row + static_cast<int16_t>(r2);
      if (c1 & 0x4000) col1 = ctx.col + static_cast<int8_t>(c1 & 0xFF);
      if (c2 & 0x4000) col2 = ctx.col + static_cast<int8_t>(c2 & 0xFF);
    }
    // Only a negative corner becomes #REF! here.
    if (row1 < 0 || col1 < 0 || row2 < 0 || col2 < 0) {
      out = "#REF!";
      return;
    }
    out = CellRef(row1, col1, c1 & 0x8000, c1 & 0x4000) + ":" + CellRef(row2, col2, c2 & 0x8000, c2 & 0x4000);
  };
  // Resolves an XTI index in two steps: through externSheets to a sheet index, then to that
  // sheet's name. A missing table, an index past its end, or a sheet of -1 returns false, which
  // fails the whole decode.
  auto sheetPrefix = [&](unsigned ixti, std::string& out) {
    if (!ctx.externSheets || !ctx.sheetNames || ixti >= ctx.externSheets->size()) return false;
    int sheet = (*ctx.externSheets)[ixti];
    if (sheet < 0 || sheet >= static_cast<int>(ctx.sheetNames->size())) return false;
    out = QuoteSheet((*ctx.sheetNames)[sheet]) + "!";
    return true;
  };
  // Indexed by token minus 0x03, covering 0x03 to 0x11 in order. The last three, 0x0F, 0x10 and
  // 0x11, are the intersection, union and range operators, shown as space, comma and colon.
  static const char* const kBinary[] = {"+", "-", "*", "/", "^", "&", "<", "<=", "=", ">=", ">", "<>", " ", ",", ":"};
  while (i < n) {
    uint8_t ptg = p[i++];
    // Operand classes (reference, value, array) share one base token.
    uint8_t base = ptg >= 0x20 ? static_cast<uint8_t>((ptg & 0x1F) | 0x20) : ptg;
    // The right operand is on top, so it is popped first. No parentheses are added, since explicit
    // ones arrive as token 0x15: tokens 1, 2, 0x03 give "1+2".
    if (base >= 0x03 && base <= 0x11) {
      std::string b, a;
      if (!pop(b) || !pop(a)) return false;
      st.push_back(a + kBinary[base - 0x03] + b);
      continue;
    }
    switch (base) {
      case 0x12:
      case 0x13:
      case 0x14: {
        std::string a;
        if (!pop(a)) return false;
        // 0x12 and 0x13 are prefix plus and minus, and 0x14 is the postfix percent.
        st.push_back(base == 0x12 ? "+" + a : base == 0x13 ? "-" + a : a + "%");
        break;
      }
      case 0x15: {
        std::string a;
        if (!pop(a)) return false;
        st.push_back("(" + a + ")");
        break;
      }
      // A missing argument pushes an empty string, so IF(A1,,B1) keeps its empty slot when the
      // function joins its arguments.
      case 0x16:
        st.emplace_back();
        break;
      // The count byte counts characters. BIFF8 adds an options byte whose bit 0 selects 2-byte
      // UTF-16LE characters, while BIFF5 strings always use 1 byte per character; three 2-byte
      // characters take 6 bytes.
      case 0x17: {
        if (!need(1)) return false;
        size_t cch = p[i++];
        bool high = false;
        if (!ctx.biff5) {
          if (!need(1)) return false;
          high = p[i++] & 1;
        }
        size_t bytes = high ? cch * 2 : cch;
        if (!need(bytes)) return false;
        std::string s = high ? Utf16LeBytesToUtf8(p + i, cch) : Latin1ToUtf8(p + i, cch);
        i += bytes;
        // Embedded quotes are doubled as formula text needs, so a"b is shown as "a""b".
        std::string q = "\"";
        for (char ch : s) {
          q += ch;
          if (ch == '"') q += '"';
        }
        st.push_back(q + "\"");
        break;
      }
      // Attribute token: an options byte followed by a 16-bit word w. Bit 0x04 marks a CHOOSE jump
      // table of w+1 16-bit offsets, which is skipped (w = 2 skips 6 bytes). Bit 0x10 wraps the
      // top operand in SUM(), and any other attribute adds no text.
      case 0x19: {
        if (!need(3)) return false;
        uint8_t grbit = p[i];
        unsigned w = u16(i + 1);
        i += 3;
        if (grbit & 0x04) {  // jump table of CHOOSE
          if (!need((w + 1) * 2)) return false;
          i += (w + 1) * 2;
        }
        if (grbit & 0x10) {  // SUM of one argument
          std::string a;
          if (!pop(a)) return false;
          st.push_back("SUM(" + a + ")");
        }
        break;
      }
      // An error code of one byte; codes not in kErrorValues read as #N/A.
      case 0x1C: {
        if (!need(1)) return false;
        st.push_back(ErrorValueText(p[i++]));
        break;
      }
      case 0x1D:
        if (!need(1)) return false;
        st.push_back(p[i++] ? "TRUE" : "FALSE");
        break;
      // An unsigned integer from 0 to 65535.
      case 0x1E:
        if (!need(2)) return false;
        st.push_back(std::to_string(u16(i)));
        i += 2;
        break;
      // An IEEE double in 8 bytes; memcpy avoids an unaligned read and takes the bytes in host
      // order.
      case 0x1F: {
        if (!need(8)) return false;
        double v;
        std::memcpy(&v, p + i, 8);
        i += 8;
        st.push_back(NumberText(v));
        break;
      }
      // 0x21 stores only the index, so its count comes from the table and variable-count entries
      // are rejected. 0x22 stores a count byte (low 7 bits used) and the index with bit 15
      // cleared.
      case 0x21:
      case 0x22: {
        int argc;
        unsigned index;
        if (base == 0x21) {
          if (!need(2)) return false;
          index = u16(i);
          i += 2;
          const FunctionInfo* f = FunctionByIndex(static_cast<int>(index));
          if (!f || f->argc < 0) return false;
          argc = f->argc;
        } else {
          if (!need(3)) return false;
          argc = p[i] & 0x7F;
          index = u16(i + 1) & 0x7FFF;
          i += 3;
        }
        const FunctionInfo* f = FunctionByIndex(static_cast<int>(index));
        // The arguments are the top argc entries in push order, which is left to right: with A1,
        // B1, C1 on top and a count of 3, SUM gives SUM(A1,B1,C1), and a count of 0 gives PI().
        // Checking the stack size first keeps first from wrapping below zero.
        if (!f || static_cast<int>(st.size()) < argc) return false;
        std::string args;
        const size_t first = st.size() - static_cast<size_t>(argc);
        for (size_t k = first; k < st.size(); ++k) {
          if (k > first) args += ",";
          args += st[k];
        }
        st.resize(st.size() - argc);
        st.push_back(std::string(f->name) + "(" + args + ")");
        break;
      }
      // Single-cell reference, 4 bytes in BIFF8 and 3 in BIFF5; only 0x2C is resolved against
      // ctx's cell.
      case 0x24:
      case 0x2C: {
        if (!need(ctx.biff5 ? 3 : 4)) return false;
        std::string r;
        ref(i, base == 0x2C, r);
        i += ctx.biff5 ? 3 : 4;
        st.push_back(r);
        break;
      }
      // Areas are read only in the BIFF8 layout; a BIFF5 area fails the decode.
      case 0x25:
      case 0x2D: {
        if (ctx.biff5 || !need(8)) return false;
        std::string r;
        area(i, base == 0x2D, r);
        i += 8;
        st.push_back(r);
        break;
      }
      // Reference and area tokens with no valid target: their bytes are skipped and #REF! is
      // shown.
      case 0x2A:
        if (!need(ctx.biff5 ? 3 : 4)) return false;
        i += ctx.biff5 ? 3 : 4;
        st.push_back("#REF!");
        break;
      case 0x2B:
        if (!need(ctx.biff5 ? 6 : 8)) return false;
        i += ctx.biff5 ? 6 : 8;
        st.push_back("#REF!");
        break;
      // 3-D reference and area, BIFF8 only. They hold a 16-bit XTI index followed by the same
      // fields as 0x24 or 0x25, never relative to the cell, for 6 or 10 bytes in all.
      case 0x3A:
      case 0x3B: {
        if (ctx.biff5 || !need(base == 0x3A ? 6 : 10)) return false;
        std::string prefix, r;
        if (!sheetPrefix(u16(i), prefix)) return false;
        if (base == 0x3A) ref(i + 2, false, r);
        else area(i + 2, false, r);
        i += base == 0x3A ? 6 : 10;
        st.push_back(prefix + r);
        break;
      }
      // Every other token fails the whole decode.
      default:
        return false;
    }
  }
  // Exactly one result must remain: tokens 1, 2 with no operator leave two and fail, and an empty
  // array leaves none.
  if (st.size() != 1) return false;
  text = std::move(st[0]);
  return true;
}

// ---- compiling ------------------------------------------------------------------

namespace {

// Each method parses the level of higher precedence first and emits its operator token after both
// operands, which gives the postfix order the decoder expects. Every method returns false on bad
// input, leaving the bytes emitted so far in out_.
class Compiler {
 public:
  Compiler(const std::string& s, std::vector<uint8_t>& out, const std::vector<std::string>* sheets)
      : s_(s), out_(out), sheets_(sheets) {}

  // Success also needs the whole text consumed, apart from trailing spaces: "1 2" fails because
  // "2" is left over.
  bool Run() {
    if (!Comparison()) return false;
    Space();
    return i_ == s_.size();
  }

 private:
  void Space() {
    while (i_ < s_.size() && s_[i_] == ' ') ++i_;
  }
  // Skips spaces, which moves i_, then tests the token without consuming it; callers advance i_ by
  // its length.
  bool Peek(const char* tok) {
    Space();
    return s_.compare(i_, std::strlen(tok), tok) == 0;
  }
  void Emit(uint8_t b) { out_.push_back(b); }
  // Little-endian, matching the decoder's u16.
  void Emit16(unsigned v) {
    out_.push_back(static_cast<uint8_t>(v & 0xFF));
    out_.push_back(static_cast<uint8_t>(v >> 8));
  }

  // Lowest level, left-associative. Two-character operators are tried before "<", ">" and "=", so
  // "<=" is not read as "<" followed by "=". "1<2=TRUE" gives 1, 2, 0x09, TRUE, 0x0B.
  bool Comparison() {
    if (!Concat()) return false;
    for (;;) {
      static const struct { const char* tok; uint8_t ptg; } kOps[] = {
          {"<=", 0x0A}, {">=", 0x0C}, {"<>", 0x0E}, {"<", 0x09}, {">", 0x0D}, {"=", 0x0B}};
      bool matched = false;
      for (auto& op : kOps)
        if (Peek(op.tok)) {
          i_ += std::strlen(op.tok);
          if (!Concat()) return false;
          Emit(op.ptg);
          matched = true;
          break;
        }
      if (!matched) return true;
    }
  }
  // Concatenation binds looser than arithmetic: "1+2&3" gives 1, 2, 0x03, 3, 0x08.
  bool Concat() {
    if (!Additive()) return false;
    while (Peek("&")) {
      ++i_;
      if (!Additive()) return false;
      Emit(0x08);
    }
    return true;
  }
  // Left-associative through the loop: "1-2-3" emits 1, 2, 0x04, 3, 0x04, which is (1-2)-3.
  bool Additive() {
    if (!Multiplicative()) return false;
    for (;;) {
      if (Peek("+")) {
        ++i_;
        if (!Multiplicative()) return false;
        Emit(0x03);
      } else if (Peek("-")) {
        ++i_;
        if (!Multiplicative()) return false;
        Emit(0x04);
      } else {
        return true;
      }
    }
  }
  bool Multiplicative() {
    if (!Power()) return false;
    for (;;) {
      if (Peek("*")) {
        ++i_;
        if (!Power()) return false;
        Emit(0x05);
      } else if (Peek("/")) {
        ++i_;
        if (!Power()) return false;
        Emit(0x06);
      } else {
        return true;
      }
    }
  }
  // Also left-associative, so "2^3^2" is (2^3)^2. Because its operands come from Unary, "-2^2" is
  // (-2)^2, with tokens 2, 0x13, 2, 0x07.
  bool Power() {
    if (!Unary()) return false;
    while (Peek("^")) {
      ++i_;
      if (!Unary()) return false;
      Emit(0x07);
    }
    return true;
  }
  // Prefix signs recurse, so "--1" emits 1, 0x13, 0x13. Percent signs follow the primary and bind
  // tighter than a prefix sign: "-A1%" emits A1, 0x14, 0x13.
  bool Unary() {
    if (Peek("-")) {
      ++i_;
      if (!Unary()) return false;
      Emit(0x13);
      return true;
    }
    if (Peek("+")) {
      ++i_;
      if (!Unary()) return false;
      Emit(0x12);
      return true;
    }
    if (!Primary(false)) return false;
    while (Peek("%")) {
      ++i_;
      Emit(0x14);
    }
    return true;
  }
  // Dispatches on the first character after spaces: parenthesis, string, error, number, then a
  // sheet reference, then a word. argument chooses reference token 0x24 over value token 0x44 for
  // a lone cell.
  bool Primary(bool argument) {
    Space();
    if (i_ >= s_.size()) return false;
    char ch = s_[i_];
    if (ch == '(') {
      ++i_;
      // The inner expression restarts at the lowest level, and 0x15 keeps the parentheses for the
      // decoder.
      if (!Comparison() || !Peek(")")) return false;
      ++i_;
      Emit(0x15);
      return true;
    }
    // A doubled quote inside the string stands for one quote, and a string with no closing quote
    // fails. The text is always stored as UTF-16 with options byte 1, and the one-byte count
    // limits it to 255 UTF-16 units. "ab" becomes 0x17, 2, 1, then 61 00 62 00.
    if (ch == '"') {
      std::string v;
      ++i_;
      for (;;) {
        if (i_ >= s_.size()) return false;
        if (s_[i_] == '"') {
          if (i_ + 1 < s_.size() && s_[i_ + 1] == '"') {
            v += '"';
            i_ += 2;
            continue;
          }
          ++i_;
          break;
        }
        v += s_[i_++];
      }
      std::u16string u = Utf8ToUtf16(v);
      if (u.size() > 255) return false;
      Emit(0x17);
      Emit(static_cast<uint8_t>(u.size()));
      Emit(0x01);
      for (char16_t c : u) Emit16(c);
      return true;
    }
    // The text must start with one of the kErrorValues texts exactly, case included, checked in
    // table order; anything else starting with "#" fails.
    if (ch == '#') {
      for (const ErrorValue& e : kErrorValues)
        if (s_.compare(i_, std::strlen(e.text), e.text) == 0) {
          i_ += std::strlen(e.text);
          Emit(0x1C);
          Emit(e.code);
          return true;
        }
      return false;
    }
    // strtod reads from the null-terminated string, exponents included, and stops where the number
    // ends. A whole number from 0 to 65535 takes token 0x1E with 2 bytes; any other number takes
    // 0x1F with 8. "42" gives 1E 2A 00, while "1.5" and "70000" take 9 bytes each. A leading minus
    // never reaches here, since Unary takes it.
    if (std::isdigit(static_cast<unsigned char>(ch)) || ch == '.') {
      const char* start = s_.c_str() + i_;
      char* end = nullptr;
      double v = std::strtod(start, &end);
      if (end == start) return false;
      i_ += static_cast<size_t>(end - start);
      if (v >= 0 && v <= 65535 && v == std::floor(v)) {
        Emit(0x1E);
        Emit16(static_cast<unsigned>(v));
      } else {
        Emit(0x1F);
        uint8_t b[8];
        std::memcpy(b, &v, 8);
        out_.insert(out_.end(), b, b + 8);
      }
      return true;
    }
    // With sheet names given, sheet-qualified text is tried first. False with failed_ clear means
    // the text is no sheet reference and i_ is back where it was. failed_ set means a "!" was
    // found but the reference cannot be encoded.
    if (sheets_ && SheetReference()) return true;
    if (failed_) return false;
    // A word: function name, TRUE/FALSE, or a cell reference or area.
    size_t start = i_;
    // Letters, digits, "$", "_" and "." make up a word, which covers names such as LOG10 and cells
    // such as $B$2.
    while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '$' || s_[i_] == '_' ||
                              s_[i_] == '.'))
      ++i_;
    std::string word = s_.substr(start, i_ - start);
    if (word.empty()) return false;
    std::string upper = word;
    // Upper case is used for the function table and for TRUE/FALSE; the original word goes to
    // ParseA1.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Space();
    // A word followed by "(", with spaces allowed between, is a function call; an unknown name
    // fails.
    if (i_ < s_.size() && s_[i_] == '(') {
      const FunctionInfo* f = FunctionByName(upper);
      if (!f) return false;
      ++i_;
      int argc = 0;
      if (!Peek(")")) {
        for (;;) {
          // An empty slot before "," or ")" becomes token 0x16 and still counts, so "IF(A1,,1)"
          // has 3 arguments. "NOW()" has 0 because of the check above.
          if (Peek(",") || Peek(")")) {
            Emit(0x16);  // missing argument
          } else if (!Argument()) {
            return false;
          }
          ++argc;
          if (Peek(",")) {
            ++i_;
            continue;
          }
          break;
        }
      }
      if (!Peek(")")) return false;
      ++i_;
      // A fixed-count function needs exactly its count and is emitted as 0x41 with the index; any
      // other function as 0x42, a count byte and the index. "ROUND(A1)" fails, and "SUM(A1,B1)"
      // ends with 42 02 04 00.
      if (f->argc >= 0) {
        if (argc != f->argc) return false;
        Emit(0x41);
        Emit16(static_cast<unsigned>(f->index));
      } else {
        Emit(0x42);
        Emit(static_cast<uint8_t>(argc));
        Emit16(static_cast<unsigned>(f->index));
      }
      return true;
    }
    // Only bare TRUE and FALSE become a boolean token; with parentheses they take the function
    // path above.
    if (upper == "TRUE" || upper == "FALSE") {
      Emit(0x1D);
      Emit(upper == "TRUE" ? 1 : 0);
      return true;
    }
    int r1, c1;
    bool rr1, cr1;
    // Rows above 65535 or columns above 255 do not fit the 16-bit row or the column bits, so they
    // fail, as does any word that is not a cell.
    if (!ParseA1(word, r1, c1, rr1, cr1) || r1 > 65535 || c1 > 255) return false;
    // The same layout the decoder's ref reads: column in the low bits, bit 15 for a relative row,
    // bit 14 for a relative column.
    auto colField = [](int c, bool rowRel, bool colRel) {
      return static_cast<unsigned>(c) | (rowRel ? 0x8000u : 0) | (colRel ? 0x4000u : 0);
    };
    // An area: if the text after ":" is not a cell, i_ returns to before ":" and the parse fails.
    // Corners are ordered by min and max, so "B5:A1" is stored as rows 0 to 4, columns 0 to 1.
    // Each corner's relative flags stay with the corner written first or second. The area token
    // takes 9 bytes.
    if (Peek(":")) {
      size_t save = i_;
      ++i_;
      Space();
      size_t s2 = i_;
      while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '$')) ++i_;
      int r2, c2;
      bool rr2, cr2;
      if (!ParseA1(s_.substr(s2, i_ - s2), r2, c2, rr2, cr2) || r2 > 65535 || c2 > 255) {
        i_ = save;
        return false;
      }
      Emit(0x25);
      Emit16(static_cast<unsigned>(std::min(r1, r2)));
      Emit16(static_cast<unsigned>(std::max(r1, r2)));
      Emit16(colField(std::min(c1, c2), rr1, cr1));
      Emit16(colField(std::max(c1, c2), rr2, cr2));
      return true;
    }
    // A lone cell takes 5 bytes: the token, the row and the column word.
    Emit(argument ? 0x24 : 0x44);
    Emit16(static_cast<unsigned>(r1));
    Emit16(colField(c1, rr1, cr1));
    return true;
  }
  // A function argument: a bare reference keeps its reference class.
  bool Argument() {
    size_t mark = out_.size();
    if (!Comparison()) return false;
    // Only an argument that produced exactly one 5-byte cell token or one 7-byte 3-D cell token
    // counts as bare. Those switch from value class (0x44, 0x5A) to reference class (0x24, 0x3A),
    // so "ROWS(A1)" passes a reference while "A1+1" stays a value.
    if (out_.size() - mark == 5 && out_[mark] == 0x44) out_[mark] = 0x24;
    if (out_.size() - mark == 7 && out_[mark] == 0x5A) out_[mark] = 0x3A;
    return true;
  }
  // "Sheet!A1", "'My sheet'!A1:B2": a 3-D reference through the EXTERNSHEET
  // entry of that sheet (the writer gives sheet i entry i). False with the
  // position unchanged when the text here is no sheet reference.
  bool SheetReference() {
    size_t save = i_;
    std::string sheet;
    // A quoted name may hold any character, with a doubled quote standing for one. With no closing
    // quote the position is restored and false returned.
    if (s_[i_] == '\'') {
      ++i_;
      for (;;) {
        if (i_ >= s_.size()) {
          i_ = save;
          return false;
        }
        if (s_[i_] == '\'') {
          if (i_ + 1 < s_.size() && s_[i_ + 1] == '\'') {
            sheet += '\'';
            i_ += 2;
            continue;
          }
          ++i_;
          break;
        }
        sheet += s_[i_++];
      }
    } else {
      // A bare name takes letters, digits, "_", "." and bytes from 0x80 up, so cell words and
      // function names are scanned here too. They are rejected below for lacking "!".
      while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_' || s_[i_] == '.' ||
                                static_cast<unsigned char>(s_[i_]) >= 0x80))
        ++i_;
      sheet = s_.substr(save, i_ - save);
    }
    // The text is a sheet reference only if a nonempty name is directly followed by "!". For "A1"
    // or "SUM(", i_ is restored and Primary goes on with a word.
    if (sheet.empty() || i_ >= s_.size() || s_[i_] != '!') {
      i_ = save;
      return false;
    }
    ++i_;
    // The first name that matches exactly, case included, gives the index written as the XTI.
    int index = -1;
    for (size_t k = 0; k < sheets_->size() && index < 0; ++k)
      if ((*sheets_)[k] == sheet) index = static_cast<int>(k);
    // Reads a cell right after the cursor, with no spaces allowed, limited like plain cells to row
    // 65535 and column 255.
    auto ref = [&](int& r, int& c, bool& rr, bool& cr) {
      size_t start = i_;
      while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '$')) ++i_;
      return ParseA1(s_.substr(start, i_ - start), r, c, rr, cr) && r <= 65535 && c <= 255;
    };
    int r1, c1, r2, c2;
    bool rr1, cr1, rr2, cr2;
    // From here the text is surely a sheet reference, so failure sets failed_ and Primary gives up
    // instead of trying a word.
    if (index < 0 || !ref(r1, c1, rr1, cr1)) {
      failed_ = true;  // a sheet that is not in the book, or no cell after "!"
      return false;
    }
    auto colField = [](int c, bool rowRel, bool colRel) {
      return static_cast<unsigned>(c) | (rowRel ? 0x8000u : 0) | (colRel ? 0x4000u : 0);
    };
    // An area orders its corners as plain areas do. Token 0x3B with the XTI, two rows and two
    // column words takes 11 bytes.
    if (i_ < s_.size() && s_[i_] == ':') {
      ++i_;
      if (!ref(r2, c2, rr2, cr2)) {
        failed_ = true;
        return false;
      }
      Emit(0x3B);
      Emit16(static_cast<unsigned>(index));
      Emit16(static_cast<unsigned>(std::min(r1, r2)));
      Emit16(static_cast<unsigned>(std::max(r1, r2)));
      Emit16(colField(std::min(c1, c2), rr1, cr1));
      Emit16(colField(std::max(c1, c2), rr2, cr2));
      return true;
    }
    // A single 3-D cell takes 7 bytes in value class; Argument turns a bare one into reference
    // class.
    Emit(0x5A);
    Emit16(static_cast<unsigned>(index));
    Emit16(static_cast<unsigned>(r1));
    Emit16(colField(c1, rr1, cr1));
    return true;
  }

  // s_ and out_ refer to the caller's objects, which must outlive the Compiler; CompileFormula
  // keeps both alive for its whole run.
  const std::string& s_;
  std::vector<uint8_t>& out_;
  const std::vector<std::string>* sheets_;
  // Set only by SheetReference and never cleared, so once a bad sheet reference is seen, the rest
  // of the parse fails.
  bool failed_ = false;
  // Index into s_; it only moves forward, except where a look-ahead restores a saved position.
  size_t i_ = 0;
};

}  // namespace

// Clears rgce, drops one leading "=", and fails on empty text, so "" and "=" both fail. The result
// must also fit in 1800 bytes: "=SUM(A1:B2)" takes a 9-byte area plus a 4-byte function token, 13
// bytes in all.
bool CompileFormula(const std::string& text, std::vector<uint8_t>& rgce, const std::vector<std::string>* sheetNames) {
  rgce.clear();
  std::string t = text;
  if (!t.empty() && t[0] == '=') t.erase(0, 1);
  if (t.empty()) return false;
  Compiler c(t, rgce, sheetNames);
  return c.Run() && rgce.size() <= 1800;
}

}  // namespace xl
