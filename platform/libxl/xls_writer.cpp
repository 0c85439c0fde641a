// Writer of .xls workbooks: our own BIFF8 records in a compound file made by
// libgsf, with the records, drawings and streams of the file that the model
// does not read put back where they were.
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-utils.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "formula.h"
#include "model.h"
#include "palette.h"
#include "text_codec.h"

namespace xl {
namespace {

// Upper bound used here for one record's data: WriteSst starts a CONTINUE record rather than pass
// it, WriteValidations refuses a DV record over it, and the merge chunks of 1026 ranges (2 + 1026
// * 8 = 8210 bytes) stay under it.
constexpr size_t kMaxRecordData = 8224;
// User formats get the XF indices after these, so formats[0] is XF 15, and XF 15 is also the
// fallback when a format has no index.
constexpr int kStyleXfs = 15;  // a BIFF8 file starts with 15 style XFs

// Little-endian byte builder that every record body is assembled in; bytes is public so callers
// can read its size for offsets and patch placeholders in place.
class Out {
 public:
  std::string bytes;
  // Keeps only the low 8 bits, so wider values passed here are cut, not checked.
  void U8(unsigned v) { bytes.push_back(static_cast<char>(v & 0xFF)); }
  // Low byte first: 0x0809 becomes the bytes 09 08.
  void U16(unsigned v) {
    U8(v);
    U8(v >> 8);
  }
  // Two halves, low half first: 0x12345678 becomes 78 56 34 12.
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  // Copies the double's eight in-memory bytes as they are, with no conversion.
  void F64(double d) {
    char b[8];
    std::memcpy(b, &d, 8);
    bytes.append(b, 8);
  }
  void Raw(const std::string& s) { bytes += s; }
};

// Points the 3-D references of a kept formula at the sheets' places in the
// saved file, whose EXTERNSHEET entry i stands for sheet i. False when one
// names a sheet that is no longer in the book.
bool Remap3d(const Book& book, uint8_t* f, size_t cce) {
  // Walks the token stream token by token; size is the number of bytes after the token byte, so a
  // token this switch sizes wrongly would throw off every later step.
  size_t i = 0;
  while (i < cce) {
    uint8_t t = f[i];
    // Tokens from 0x20 up share a base per low 5 bits: 0x5A and 0x7A both become 0x3A, 0x7B
    // becomes 0x3B; tokens below 0x20 stay as they are.
    uint8_t base = t >= 0x20 ? static_cast<uint8_t>((t & 0x1F) | 0x20) : t;
    size_t size;
    switch (base) {
      case 0x01: case 0x02: size = 4; break;
      case 0x17: {
        // A token whose header runs past cce ends the walk without a failure; the bytes are left
        // unchanged.
        if (i + 2 >= cce) return true;
        // A count byte and a flags byte, then count characters, two bytes each when bit 0 of the
        // flags is set: count 5 with the bit set gives 2 + 10 = 12.
        size = 2 + static_cast<size_t>(f[i + 1]) * ((f[i + 2] & 1) ? 2 : 1);
        break;
      }
      case 0x19: {
        if (i + 3 >= cce) return true;
        size = 3;
        // With bit 0x04 of the next byte set, 2 * (count + 1) more bytes follow: a count of 3
        // gives 3 + 8 = 11.
        if (f[i + 1] & 0x04) size += 2 * (static_cast<size_t>(f[i + 2] | (f[i + 3] << 8)) + 1);
        break;
      }
      case 0x1C: case 0x1D: size = 1; break;
      case 0x1E: size = 2; break;
      case 0x1F: size = 8; break;
      case 0x20: size = 7; break;
      case 0x21: size = 2; break;
      case 0x22: size = 3; break;
      case 0x23: case 0x24: case 0x2A: case 0x2C: size = 4; break;
      case 0x25: case 0x2B: case 0x2D: size = 8; break;
      case 0x26: case 0x27: case 0x28: size = 6; break;
      case 0x29: size = 2; break;
      case 0x39: size = 6; break;
      case 0x3A: case 0x3B: case 0x3C: case 0x3D: {
        // 0x3A and 0x3C carry 6 bytes, 0x3B and 0x3D carry 10; all four start with the 2-byte
        // sheet-table index that is rewritten below.
        size = base == 0x3A || base == 0x3C ? 6 : 10;
        if (i + 1 + size > cce) return true;
        unsigned ixti = f[i + 1] | (f[i + 2] << 8);
        // An index past the table loaded from the file is left untouched.
        if (ixti < book.xlsExternSheets.size()) {
          // xlsExternSheets maps the loaded index to a sheet; SheetIndex gives that sheet's place
          // now, or a negative value when it is gone.
          int now = book.SheetIndex(book.xlsExternSheets[ixti]);
          if (now < 0) return false;
          // WriteNames writes entry i for sheet i, so the new index is simply the sheet's
          // position: a reference to a sheet now first becomes 00 00.
          f[i + 1] = static_cast<uint8_t>(now & 0xFF);
          f[i + 2] = static_cast<uint8_t>(now >> 8);
        }
        break;
      }
      default:
        // Tokens 0x03 to 0x16 carry no data after the token byte.
        if (base >= 0x03 && base <= 0x16) {
          size = 0;
          break;
        }
        return true;  // a token this walk does not know: the rest stays as it is
    }
    // Steps past the token byte and its data.
    i += 1 + size;
  }
  return true;
}

// A record: id, length, then the data.
void Rec(Out& o, uint16_t id, const Out& data) {
  // The length field is 16 bits, so data is expected to fit in it; callers split long bodies into
  // CONTINUE records themselves.
  o.U16(id);
  o.U16(static_cast<unsigned>(data.bytes.size()));
  o.Raw(data.bytes);
}

// Writes only the 2-byte units, with no count or flags; callers write those before it.
void UnicodeChars(Out& o, const std::u16string& u) {
  for (char16_t c : u) o.U16(c);
}
// String with a 1-byte count (sheet and font names), stored as UTF-16.
void ShortString(Out& o, const std::string& text, size_t maxChars) {
  // The count is in UTF-16 units, not UTF-8 bytes.
  std::u16string u = Utf8ToUtf16(text);
  if (u.size() > maxChars) u.resize(maxChars);
  o.U8(static_cast<unsigned>(u.size()));
  // Flags byte 1: the characters that follow take two bytes each.
  o.U8(1);
  UnicodeChars(o, u);
}
// The UTF-16 units of u from `from` on, in CONTINUE records of 4000 units,
// each opening with its own flags byte: how long texts go on past a record.
void UnicodeContinues(Out& o, const std::u16string& u, size_t from) {
  // Each part holds 1 + 4000 * 2 = 8001 bytes of data, under kMaxRecordData.
  constexpr size_t kPart = 4000;
  // With 9000 units and from = 4000, parts start at 4000 and 8000, holding 4000 and 1000 units;
  // from at or past the end writes nothing.
  for (size_t at = from; at < u.size(); at += kPart) {
    Out part;
    part.U8(1);
    for (size_t i = at; i < std::min(u.size(), at + kPart); ++i) part.U16(u[i]);
    Rec(o, 0x003C, part);
  }
}
// String with a 2-byte count.
void LongString(Out& o, const std::string& text) {
  std::u16string u = Utf8ToUtf16(text);
  // Capped at 32767 units, the largest count written here.
  if (u.size() > 32767) u.resize(32767);
  o.U16(static_cast<unsigned>(u.size()));
  o.U8(1);
  UnicodeChars(o, u);
}

// One-shot writer for a single save: Write runs all checks first, then IndexFormats, KeptNames,
// KeptDrawing, PlanDrawings, the globals and the sheets, each filling member tables the later
// steps read, and vectors such as boundSheetPos_ only grow, so an instance serves one Write call.
class XlsWriter {
 public:
  explicit XlsWriter(Book& book) : book_(book) {}

  // On success stream holds the globals substream followed by each sheet's substream in book
  // order; on any failure book_.Fail records the message and stream is not set.
  bool Write(std::string& stream) {
    for (auto& s : book_.sheets)
      for (auto& [r, row] : s->rows) {
        // Rows are 0-based, so the message shows r + 1; index 65535 is the last row a sheet can
        // hold.
        if (r > 65535) return book_.Fail("row " + std::to_string(r + 1) + " lies outside the xls grid");
        // Only the row's last entry is checked, taken as its highest column; 255 is the last
        // column index.
        if (!row.empty() && row.rbegin()->first > 255)
          return book_.Fail("a column beyond IV lies outside the xls grid");
      }
    // Must come before any record that writes a font or XF index.
    IndexFormats();
    // Handed to CompileFormula so sheet references compile against the sheets as they are now.
    for (auto& sh : book_.sheets) sheetNames_.push_back(sh->name);
    // Rewrites the loaded NAME records now, so a reference to a deleted sheet stops the save
    // before anything is written.
    if (!KeptNames()) return false;
    for (auto& sh : book_.sheets) {
      std::string drawing;
      // Only sheets with a kept drawing or chart stream are walked; the rest get an empty string,
      // so keptDrawings_ has an entry for every sheet.
      if ((!sh->rawDrawing.empty() || !sh->xlsChartStream.empty()) && !KeptDrawing(*sh, drawing)) return false;
      keptDrawings_[sh.get()] = std::move(drawing);
    }
    // A formula the BIFF8 tokens can't express would be saved as its value
    // alone: refuse rather than lose it.
    for (auto& s : book_.sheets)
      for (auto& [r, row] : s->rows)
        for (auto& [c, cell] : row) {
          // Compiled here only to check; WriteCell compiles again to write the tokens.
          std::vector<uint8_t> rgce;
          if (cell.isFormula && !CompileFormula(cell.formula, rgce, &sheetNames_))
            return book_.Fail("can't save: the formula in " + s->name + "!" + ColumnName(c) + std::to_string(r + 1) +
                              (cell.formula.empty() ? "" : " (=" + cell.formula + ")") +
                              " can't be written to an xls file; nothing was written");
        }
    // Texts that must fit in one record.
    for (auto& s : book_.sheets) {
      for (auto& l : s->hyperlinks) {
        if (l.range.rowLast > 65535 || l.range.colLast > 255)
          return book_.Fail("can't save: a hyperlink lies outside the xls grid; nothing was written");
        // Lengths are counted in UTF-16 units, as they are written.
        if (Utf8ToUtf16(l.target).size() > 2000 || Utf8ToUtf16(l.display).size() > 2000)
          return book_.Fail("can't save: a hyperlink is longer than 2000 characters; nothing was written");
      }
      for (auto& [cell, c] : s->comments)
        if (Utf8ToUtf16(c.author).size() > 255)
          return book_.Fail("can't save: a comment's author is longer than 255 characters; nothing was written");
    }
    for (auto& n : book_.names)
      if (Utf8ToUtf16(n.name).size() > 255)
        return book_.Fail("can't save: a name is longer than 255 characters; nothing was written");
    for (auto& [id, picture] : book_.customNumFormats)
      if (Utf8ToUtf16(picture).size() > 255)
        return book_.Fail("can't save: a number format is longer than 255 characters; nothing was written");
    for (auto& n : book_.names)
      if (n.range.rowLast > 65535 || n.range.colLast > 255)
        return book_.Fail("can't save: the name " + n.name + " lies outside the xls grid; nothing was written");
    for (auto& s : book_.sheets)
      for (auto& [cell, c] : s->comments)
        if (cell.first > 65535 || cell.second > 255)
          return book_.Fail("can't save: a comment lies outside the xls grid; nothing was written");
    // WriteFilter writes at most two values per column, so a third would be dropped silently.
    for (auto& s : book_.sheets)
      if (s->autoFilter)
        for (auto& c : s->autoFilter->columns)
          if (c->filterType == 0 && c->values.size() > 2)
            return book_.Fail("can't save: the filter of sheet \"" + s->name +
                              "\" lets through more than two values, which an xls file can't hold; nothing was written");
    // Must run before WriteGlobals, whose drawing group record needs the totals this plans.
    PlanDrawings();
    Out globals;
    WriteGlobals(globals);
    std::vector<std::string> sheets;
    // WriteGlobals must come first: its WriteSst call fills sstIndex_, which WriteCell reads for
    // every string cell.
    for (auto& s : book_.sheets) {
      Out o;
      WriteSheet(o, *s);
      // failed_ is set when WriteValidations refuses a sheet.
      if (failed_) return false;
      sheets.push_back(std::move(o.bytes));
    }
    // Patch the stream offsets into the BOUNDSHEET records.
    size_t offset = globals.bytes.size();
    for (size_t i = 0; i < sheets.size(); ++i) {
      uint32_t v = static_cast<uint32_t>(offset);
      // boundSheetPos_[i] is the 4-byte placeholder of sheet i; with globals of 3000 bytes and a
      // first sheet of 5000, the offsets written are 3000 and 8000.
      std::memcpy(&globals.bytes[boundSheetPos_[i]], &v, 4);
      offset += sheets[i].size();
    }
    stream = std::move(globals.bytes);
    for (auto& s : sheets) stream += s;
    return true;
  }

 private:
  void IndexFormats() {
    // Fonts 0 to 3 keep their place and later fonts shift up by one, so index 4 is never given
    // out: the fifth font (i = 4) gets 5.
    for (size_t i = 0; i < book_.fonts.size(); ++i) fontIndex_[book_.fonts[i].get()] = i < 4 ? static_cast<int>(i) : static_cast<int>(i) + 1;
    // The XF for formats[i] is 15 + i, which matches the order WriteGlobals writes the user XFs
    // in.
    for (size_t i = 0; i < book_.formats.size(); ++i) xfIndex_[book_.formats[i].get()] = kStyleXfs + static_cast<int>(i);
  }
  int Xf(const Format* f) const {
    auto it = xfIndex_.find(f);
    // A format not in the book falls back to XF 15.
    return it == xfIndex_.end() ? kStyleXfs : it->second;
  }
  int FontIndex(const Font* f) const {
    auto it = fontIndex_.find(f);
    // A font not in the book falls back to index 0.
    return it == fontIndex_.end() ? 0 : it->second;
  }
  static unsigned Color7(int c) {
    int p = PaletteIndex(c);
    // Only palette indices 0 to 0x7F fit the 7-bit colour fields; anything else, including a
    // negative result, becomes 0x40.
    return p >= 0 && p <= 0x7F ? static_cast<unsigned>(p) : 0x40;
  }
  static unsigned FontColor(int c) {
    // 0x7FFF and negative colours are written as 0x7FFF; others go through the palette.
    if (c == 0x7FFF || c < 0) return 0x7FFF;
    return static_cast<unsigned>(PaletteIndex(c)) & 0xFFFF;
  }

  // Writes the globals in a fixed order: BOF and a two-byte record, the kept head, window and date
  // settings, fonts, number formats, the 15 style XFs then one XF per format, palette, sheet
  // entries, names, drawing group, the kept tail, the shared strings and EOF.
  void WriteGlobals(Out& o) {
    Out d;
    d.U16(0x0600); d.U16(0x0005); d.U16(0x0DBB); d.U16(0x07CC); d.U32(0); d.U32(0x06);
    Rec(o, 0x0809, d);
    d = Out(); d.U16(1200); Rec(o, 0x0042, d);
    // Kept records from the loaded file go back at this point, unchanged.
    o.Raw(book_.xlsGlobalsHead);
    d = Out();
    d.U16(0); d.U16(0); d.U16(0x4000); d.U16(0x2000); d.U16(0x0038);
    // The active sheet is written as its index in book order.
    d.U16(static_cast<unsigned>(book_.activeSheet)); d.U16(0); d.U16(1); d.U16(0x0258);
    Rec(o, 0x003D, d);
    d = Out(); d.U16(book_.date1904 ? 1 : 0); Rec(o, 0x0022, d);
    for (auto& f : book_.fonts) {
      d = Out();
      // Size times 20: an 11-point font gives 220.
      d.U16(static_cast<unsigned>(f->size * 20));
      d.U16((f->bold ? 0x01 : 0) | (f->italic ? 0x02 : 0) | (f->strikeOut ? 0x08 : 0));  // readers take bold from here too
      d.U16(FontColor(f->color));
      // The weight field repeats the bold flag: 700 bold, 400 otherwise.
      d.U16(f->bold ? 700 : 400);
      d.U16(static_cast<unsigned>(f->script));
      d.U8(static_cast<unsigned>(f->underline));
      d.U8(0);
      d.U8(static_cast<uint8_t>(f->name.size() && static_cast<unsigned char>(f->name[0]) >= 0x80 ? 134 : 0));
      d.U8(0);
      ShortString(d, f->name, 255);
      Rec(o, 0x0031, d);
    }
    for (auto& [id, picture] : book_.customNumFormats) {
      d = Out();
      d.U16(static_cast<unsigned>(id));
      LongString(d, picture);
      Rec(o, 0x041E, d);
    }
    // Fifteen identical style XFs except for the last byte of the first; user XFs follow at index
    // 15.
    for (int i = 0; i < kStyleXfs; ++i) {
      d = Out();
      d.U16(0); d.U16(0); d.U16(0xFFF5); d.U8(0x20); d.U8(0); d.U8(0); d.U8(i == 0 ? 0 : 0xF4);
      d.U32(0); d.U32(0); d.U16(0x20C0);
      Rec(o, 0x00E0, d);
    }
    // Written in book_.formats order, so that Xf's 15 + i matches each format's place.
    for (auto& f : book_.formats) {
      d = Out();
      d.U16(static_cast<unsigned>(FontIndex(f->font)));
      d.U16(static_cast<unsigned>(f->numFormat));
      d.U16((f->locked ? 1 : 0) | (f->hidden ? 2 : 0));
      // Horizontal alignment in bits 0-2, wrap in bit 3, vertical in bits 4-6: alignH 2, wrap,
      // alignV 1 give 0x1A.
      d.U8((static_cast<unsigned>(f->alignH) & 7) | (f->wrap ? 8 : 0) | ((static_cast<unsigned>(f->alignV) & 7) << 4));
      d.U8(static_cast<unsigned>(f->rotation));
      d.U8((static_cast<unsigned>(f->indent) & 0xF) | (f->shrinkToFit ? 0x10 : 0));
      d.U8(0xFC);
      // Four border styles of 4 bits each in bits 0-15, left and right colours in bits 16-22 and
      // 23-29, diagonal flags in bits 30-31.
      uint32_t b1 = (static_cast<uint32_t>(f->borderLeft) & 0xF) | ((static_cast<uint32_t>(f->borderRight) & 0xF) << 4) |
                    ((static_cast<uint32_t>(f->borderTop) & 0xF) << 8) |
                    ((static_cast<uint32_t>(f->borderBottom) & 0xF) << 12) | (Color7(f->borderLeftColor) << 16) |
                    (Color7(f->borderRightColor) << 23) | ((static_cast<uint32_t>(f->borderDiagonal) & 3) << 30);
      // Top, bottom and diagonal colours take 7 bits each from bit 0, the diagonal style bits
      // 21-24 and the fill pattern bits 26-31.
      uint32_t b2 = Color7(f->borderTopColor) | (Color7(f->borderBottomColor) << 7) |
                    (Color7(f->borderDiagonalColor) << 14) |
                    ((static_cast<uint32_t>(f->borderDiagonalStyle) & 0xF) << 21) |
                    ((static_cast<uint32_t>(f->fillPattern) & 0x3F) << 26);
      d.U32(b1);
      d.U32(b2);
      // Pattern foreground in bits 0-6, background in bits 7-13.
      d.U16(Color7(f->patternForegroundColor) | (Color7(f->patternBackgroundColor) << 7));
      Rec(o, 0x00E0, d);
    }
    d = Out(); d.U16(0x8000); d.U8(0); d.U8(0xFF); Rec(o, 0x0293, d);
    // The loaded palette bytes go back as they were; with none, no palette record is written.
    if (!book_.palette.empty()) {
      d = Out();
      d.Raw(book_.palette);
      Rec(o, 0x0092, d);
    }
    for (auto& s : book_.sheets) {
      d = Out();
      // Placeholder for the stream offset, patched in Write once every substream's size is known.
      d.U32(0);
      d.U8(static_cast<unsigned>(s->state));
      // A sheet with a kept chart stream is marked as type 2, others 0.
      d.U8(s->xlsChartStream.empty() ? 0 : 2);
      ShortString(d, s->name, 31);
      // Plus 4 skips the record header Rec writes, so the position points at the placeholder
      // itself.
      boundSheetPos_.push_back(o.bytes.size() + 4);
      Rec(o, 0x0085, d);
    }
    WriteNames(o);
    // A kept drawing group replaces the generated one; PlanDrawings then planned nothing, so the
    // two never both apply.
    if (!book_.rawDrawingGroup.empty()) o.Raw(book_.rawDrawingGroup);
    else WriteDrawingGroup(o);
    o.Raw(book_.xlsGlobalsTail);
    // Runs before any sheet is written, because WriteCell looks string cells up in the index this
    // fills.
    WriteSst(o);
    // EOF record with no data.
    Rec(o, 0x000A, Out());
  }

  // Names of cell ranges: one EXTERNSHEET entry per sheet, through the book's
  // own SUPBOOK, and a NAME record with a 3-D reference.
  void WriteNames(Out& o) {
    // Names whose target sheet is no longer in the book are dropped.
    std::vector<const NamedRange*> names;
    for (auto& n : book_.names)
      if (book_.SheetIndex(n.sheet) >= 0) names.push_back(&n);
    // Formulas with references to other sheets use the same entries.
    size_t count = book_.sheets.size();
    // With no sheets nothing at all is written here, including the built-in and kept names.
    if (count == 0) return;
    Out d;
    // The book's own SUPBOOK: the sheet count, then the bytes 01 04.
    d.U16(static_cast<unsigned>(count));
    d.U8(0x01);
    d.U8(0x04);
    Rec(o, 0x01AE, d);
    d = Out();
    // EXTERNSHEET: entry i names sheet i both as first and last, the layout Remap3d and every 3-D
    // reference here rely on.
    d.U16(static_cast<unsigned>(count));
    for (size_t i = 0; i < count; ++i) {
      d.U16(0);
      d.U16(static_cast<unsigned>(i));
      d.U16(static_cast<unsigned>(i));
    }
    Rec(o, 0x0017, d);
    for (const NamedRange* n : names) {
      std::u16string u = Utf8ToUtf16(n->name);
      if (u.size() > 255) u.resize(255);
      // A single cell takes the 7-byte formula (token, sheet, row, column); a range takes 11 bytes
      // (token, sheet, two rows, two columns).
      bool single = n->range.rowFirst == n->range.rowLast && n->range.colFirst == n->range.colLast;
      d = Out();
      d.U16(n->hidden ? 1 : 0);
      d.U8(0);
      d.U8(static_cast<unsigned>(u.size()));
      d.U16(single ? 7 : 11);
      d.U16(0);
      // Scope is the 1-based sheet position, or 0 for a name of the whole book.
      d.U16(n->scopeSheet ? static_cast<unsigned>(book_.SheetIndex(n->scopeSheet) + 1) : 0);
      d.U32(0);
      // Flags byte 1: the name's characters take two bytes each.
      d.U8(1);
      UnicodeChars(d, u);
      unsigned ixti = static_cast<unsigned>(book_.SheetIndex(n->sheet));
      if (single) {
        d.U8(0x3A);
        d.U16(ixti);
        d.U16(static_cast<unsigned>(n->range.rowFirst));
        d.U16(static_cast<unsigned>(n->range.colFirst));
      } else {
        d.U8(0x3B);
        d.U16(ixti);
        d.U16(static_cast<unsigned>(n->range.rowFirst));
        d.U16(static_cast<unsigned>(n->range.rowLast));
        d.U16(static_cast<unsigned>(n->range.colFirst));
        d.U16(static_cast<unsigned>(n->range.colLast));
      }
      Rec(o, 0x0018, d);
    }
    // Print areas and titles: built-in names local to their sheet.
    auto area = [](Out& f, unsigned ixti, int r1, int r2, int c1, int c2) {
      f.U8(0x3B);
      f.U16(ixti);
      f.U16(static_cast<unsigned>(std::min(r1, 65535)));
      f.U16(static_cast<unsigned>(std::min(r2, 65535)));
      f.U16(static_cast<unsigned>(std::min(c1, 255)));
      f.U16(static_cast<unsigned>(std::min(c2, 255)));
    };
    // A built-in name's text is the single code byte; the name is local to sheet + 1.
    auto builtIn = [&](uint8_t code, unsigned sheet, const Out& formula) {
      Out n;
      n.U16(0x0020);
      n.U8(0);
      n.U8(1);
      n.U16(static_cast<unsigned>(formula.bytes.size()));
      n.U16(0);
      n.U16(sheet + 1);
      n.U32(0);
      n.U8(0);
      n.U8(code);
      n.Raw(formula.bytes);
      Rec(o, 0x0018, n);
    };
    for (size_t i = 0; i < book_.sheets.size(); ++i) {
      const Sheet& s = *book_.sheets[i];
      unsigned ixti = static_cast<unsigned>(i);
      if (s.hasPrintArea) {
        Out f;
        area(f, ixti, s.printArea.rowFirst, s.printArea.rowLast, s.printArea.colFirst, s.printArea.colLast);
        // Code 0x06 holds the print area.
        builtIn(0x06, ixti, f);
      }
      if (s.hasRepeatRows || s.hasRepeatCols) {
        Out f;
        // Both titles: a 0x29 token with length 23, the two 11-byte areas and the 1-byte 0x10
        // joining them (11 + 11 + 1).
        if (s.hasRepeatRows && s.hasRepeatCols) {
          f.U8(0x29);
          f.U16(23);
        }
        // Repeated columns span all rows 0-65535, repeated rows all columns 0-255.
        if (s.hasRepeatCols) area(f, ixti, 0, 65535, s.repeatColFirst, s.repeatColLast);
        if (s.hasRepeatRows) area(f, ixti, s.repeatRowFirst, s.repeatRowLast, 0, 255);
        if (s.hasRepeatRows && s.hasRepeatCols) f.U8(0x10);
        // Code 0x07 holds the print titles.
        builtIn(0x07, ixti, f);
      }
    }
    // Each sheet with a filter range gets a hidden built-in name with code 0x0D holding that
    // range.
    for (size_t i = 0; i < book_.sheets.size(); ++i) {
      const Sheet& s = *book_.sheets[i];
      if (!s.autoFilter || !s.autoFilter->hasRef) continue;
      const Range& r = s.autoFilter->ref;
      Out f;
      area(f, static_cast<unsigned>(i), r.rowFirst, r.rowLast, r.colFirst, r.colLast);
      Out n;
      n.U16(0x0021);  // built-in, hidden
      n.U8(0);
      n.U8(1);
      n.U16(static_cast<unsigned>(f.bytes.size()));
      n.U16(0);
      n.U16(static_cast<unsigned>(i + 1));
      n.U32(0);
      n.U8(0);
      n.U8(0x0D);
      n.Raw(f.bytes);
      Rec(o, 0x0018, n);
    }
    // Loaded names go last, already remapped by KeptNames.
    for (auto& x : keptNames_) {
      Out n;
      n.Raw(x);
      Rec(o, 0x0018, n);
    }
  }

  // FILTERMODE, AUTOFILTERINFO and one AUTOFILTER for each filtered column.
  void WriteFilter(Out& o, const Sheet& s) {
    const AutoFilter* f = s.autoFilter.get();
    // Without a filter range the sheet gets no filter records.
    if (!f || !f->hasRef) return;
    bool filtered = false;
    // Any column of type 0, 1 or 2 marks the sheet as filtered, giving an empty FILTERMODE record.
    for (auto& c : f->columns) filtered = filtered || c->filterType <= 2;
    if (filtered) Rec(o, 0x009B, Out());
    Out d;
    // Columns in the filter range, the last clamped to 255: columns B to E give 4 - 1 + 1 = 4.
    d.U16(static_cast<unsigned>(std::min(f->ref.colLast, 255) - f->ref.colFirst + 1));
    Rec(o, 0x009D, d);
    // Operators 0-5 index this table; any other operator leaves its slot empty.
    static const unsigned kSign[] = {2, 4, 6, 1, 3, 5};  // the model's operator -> grbitSign
    for (auto& c : f->columns) {
      // Types above 2, and value filters with no values, get no AUTOFILTER record.
      if (c->filterType > 2 || (c->filterType == 0 && c->values.empty())) continue;
      d = Out();
      // This index only fills the first two bytes of d; body.substr(2) drops them again below.
      d.U16(static_cast<unsigned>(c->index));
      std::string values[2];
      int ops[2] = {-1, -1};
      unsigned grbit = 0;
      // Each value is matched with operator 0, whose sign code is 2.
      if (c->filterType == 0) {
        for (size_t k = 0; k < c->values.size() && k < 2; ++k) {
          values[k] = c->values[k];
          ops[k] = 0;
        }
        // Two values are joined by or (1); one value needs no join.
        grbit = c->values.size() > 1 ? 1 : 0;  // either value
      } else if (c->filterType == 2) {
        values[0] = c->v1;
        ops[0] = c->op1;
        if (!c->v2.empty()) {
          values[1] = c->v2;
          ops[1] = c->op2;
        }
        // Or (1) only when there is a second condition and andOp is false.
        grbit = c->andOp || c->v2.empty() ? 0 : 1;
      } else {
        // Top-10: flag 0x10, 0x20 for top, 0x40 for percent, the rounded count in 9 bits from bit
        // 7; the top 10 items give 0x10 | 0x20 | (10 << 7) = 0x530.
        grbit = 0x10 | (c->top10Top ? 0x20 : 0) | (c->top10Percent ? 0x40 : 0) |
                ((static_cast<unsigned>(std::lround(c->top10Value)) & 0x1FF) << 7);
      }
      std::string strings;
      for (int k = 0; k < 2; ++k) {
        if (ops[k] < 0 || ops[k] > 5) {
          // An unused slot is ten zero bytes.
          for (int b = 0; b < 10; ++b) d.U8(0);
          continue;
        }
        char* end = nullptr;
        double x = std::strtod(values[k].c_str(), &end);
        // A number only when the whole text parses: "12.5" is a number, "12a" and "" are text.
        bool number = !values[k].empty() && end && *end == '\0';
        if (number) {
          // A number slot: kind 4, sign code, then the 8-byte double, ten bytes in all.
          d.U8(4);
          d.U8(kSign[ops[k]]);
          d.F64(x);
        } else {
          std::u16string u = Utf8ToUtf16(values[k]);
          if (u.size() > 255) u.resize(255);
          // A text slot: kind 6, sign code, four zero bytes, the length, then three zero bytes;
          // the characters come after both slots.
          d.U8(6);
          d.U8(kSign[ops[k]]);
          d.U32(0);
          d.U8(static_cast<unsigned>(u.size()));
          d.U8(0);
          d.U16(0);
          Out str;
          str.U8(1);
          UnicodeChars(str, u);
          strings += str.bytes;
        }
      }
      // Bytes 2-3 hold the join and kind; they were reserved above as the first U16 after the index.
      std::string body = d.bytes;
      Out head;
      head.U16(static_cast<unsigned>(c->index));
      head.U16(grbit);
      Out rec;
      rec.Raw(head.bytes + body.substr(2) + strings);
      Rec(o, 0x009E, rec);
    }
  }

  // DVAL and the DV records of the sheet's data validations.
  bool WriteValidations(Out& o, const Sheet& s) {
    // A sheet without validations gets no DVAL record.
    if (s.validations.empty()) return true;
    Out d;
    d.U16(0); d.U32(0); d.U32(0); d.U32(0xFFFFFFFF);
    // The last field is the count of DV records that follow.
    d.U32(static_cast<uint32_t>(s.validations.size()));
    Rec(o, 0x01B2, d);
    for (auto& v : s.validations) {
      d = Out();
      // A list given as one quoted text, such as "\"a,b,c\"", is stored as a literal list.
      bool literal = v.type == 3 && !v.isDouble && v.value1.size() >= 2 && v.value1.front() == '"' && v.value1.back() == '"';
      // Type in bits 0-3, error style in bits 4-6, the literal-list flag 0x80, then the flags, and
      // the operator in bits 20-23.
      d.U32((static_cast<uint32_t>(v.type) & 0xF) | ((static_cast<uint32_t>(v.errorStyle) & 7) << 4) |
            (literal ? 0x80 : 0) | (v.allowBlank ? 0x100 : 0) | (v.hideDropDown ? 0x200 : 0) |
            (v.showInputMessage ? 0x40000 : 0) | (v.showErrorMessage ? 0x80000 : 0) |
            ((static_cast<uint32_t>(v.op) & 0xF) << 20));
      // Prompt title, error title, prompt and error in that order, capped at 32, 32, 255 and 255
      // units.
      for (auto [text, max] : {std::pair{&v.promptTitle, 32}, std::pair{&v.errorTitle, 32}, std::pair{&v.prompt, 255},
                               std::pair{&v.error, 255}}) {
        std::u16string u = Utf8ToUtf16(*text);
        if (u.size() > static_cast<size_t>(max)) u.resize(static_cast<size_t>(max));
        if (u.empty()) {  // an empty text is stored as one zero character
          d.U16(1);
          d.U8(0);
          d.U8(0);
          continue;
        }
        d.U16(static_cast<unsigned>(u.size()));
        d.U8(1);
        UnicodeChars(d, u);
      }
      for (int k = 0; k < 2; ++k) {
        const std::string& text = k == 0 ? v.value1 : v.value2;
        double number = k == 0 ? v.number1 : v.number2;
        std::vector<uint8_t> rgce;
        // The first value of a numeric rule is always a number; the second only when op is 0 or 1,
        // otherwise it goes through the branches below.
        if (v.isDouble && (k == 0 || v.op <= 1)) {
          Out n;
          // Token 0x1F and its double: a 9-byte formula.
          n.U8(0x1F);
          n.F64(number);
          rgce.assign(n.bytes.begin(), n.bytes.end());
        } else if (k == 0 && literal) {
          // Quotes are stripped and commas become zero units, which separate the entries: "a,b"
          // becomes a, 0, b.
          std::u16string u = Utf8ToUtf16(text.substr(1, text.size() - 2));
          for (char16_t& c : u)
            if (c == u',') c = u'\0';
          if (u.size() > 255) return book_.Fail("can't save: a list of a data validation is longer than 255 characters; nothing was written");
          Out n;
          // A string token with its length, flags byte 1 and the 16-bit characters.
          n.U8(0x17);
          n.U8(static_cast<unsigned>(u.size()));
          n.U8(1);
          UnicodeChars(n, u);
          rgce.assign(n.bytes.begin(), n.bytes.end());
        } else if (!text.empty() && !CompileFormula(text[0] == '=' ? text.substr(1) : text, rgce, &sheetNames_)) {
          return book_.Fail("can't save: the data validation formula " + text + " can't be written to an xls file; nothing was written");
        }
        // Formula length, then two zero bytes.
        d.U16(static_cast<unsigned>(rgce.size()));
        d.U16(0);
        for (uint8_t b : rgce) d.U8(b);
      }
      // One range per record, clamped to the grid.
      d.U16(1);
      d.U16(static_cast<unsigned>(std::min(v.range.rowFirst, 65535)));
      d.U16(static_cast<unsigned>(std::min(v.range.rowLast, 65535)));
      d.U16(static_cast<unsigned>(std::min(v.range.colFirst, 255)));
      d.U16(static_cast<unsigned>(std::min(v.range.colLast, 255)));
      if (d.bytes.size() > kMaxRecordData) return book_.Fail("can't save: a data validation is too long for an xls file; nothing was written");
      Rec(o, 0x01BE, d);
    }
    return true;
  }

  // Names kept as the file had them, with their sheets where they are now.
  bool KeptNames() {
    // Each entry is the data of one NAME record as loaded; the copy is edited, book_.xlsNames
    // stays as it was.
    for (const std::string& rec : book_.xlsNames) {
      std::string x = rec;
      auto* d = reinterpret_cast<uint8_t*>(x.data());
      // Shorter than the 15-byte fixed part: skipped, so not written.
      if (x.size() < 15) continue;
      // Name length in byte 3, formula length in bytes 4-5, the 1-based sheet of a local name in
      // bytes 8-9.
      size_t cch = d[3], cce = d[4] | (d[5] << 8), itab = d[8] | (d[9] << 8);
      // The formula follows the name, whose characters take two bytes when bit 0 of byte 14 is
      // set: 5 such characters put it at 15 + 10 = 25.
      size_t at = 15 + cch * ((d[14] & 1) ? 2 : 1);
      if (itab > 0) {
        // The sheet number counts from 1 in the loaded file; 0 means a name of the whole book.
        int now = itab <= book_.xlsLoadedSheets.size() ? book_.SheetIndex(book_.xlsLoadedSheets[itab - 1]) : -1;
        if (now < 0) continue;  // local to a sheet that is gone: gone with it
        // Written back as the sheet's current position plus one: loaded sheet 3 now first becomes
        // 1.
        d[8] = static_cast<uint8_t>((now + 1) & 0xFF);
        d[9] = static_cast<uint8_t>((now + 1) >> 8);
      }
      // A formula reaching past the record is kept without remapping.
      if (at + cce <= x.size() && !Remap3d(book_, d + at, cce))
        return book_.Fail("can't save: a name of the workbook refers to a sheet that was deleted; nothing was written");
      keptNames_.push_back(std::move(x));
    }
    return true;
  }

  // A sheet's kept drawing (or a kept chart sheet) with the charts in it
  // pointing at the sheets where they are now.
  bool KeptDrawing(const Sheet& s, std::string& out) {
    // A chart sheet's kept stream takes precedence over a kept drawing.
    out = s.xlsChartStream.empty() ? s.rawDrawing : s.xlsChartStream;
    size_t pos = 0;
    // Walks the kept bytes as records of a 4-byte header (id, length) and data.
    while (pos + 4 <= out.size()) {
      auto* p = reinterpret_cast<uint8_t*>(out.data() + pos);
      unsigned id = p[0] | (p[1] << 8), len = p[2] | (p[3] << 8);
      // A record running past the end stops the walk; the bytes stay as they are.
      if (pos + 4 + len > out.size()) break;
      if (id == 0x1051 && len >= 8) {  // a chart's link to its data
        // The formula length sits in data bytes 6-7 and the formula from data byte 8, hence p + 10
        // and p + 12.
        size_t cce = p[10] | (p[11] << 8);
        if (8 + cce <= len && !Remap3d(book_, p + 12, cce))
          return book_.Fail("can't save: a chart on sheet \"" + s.name +
                            "\" refers to a sheet that was deleted; nothing was written");
      }
      pos += 4 + len;
    }
    return true;
  }

  // Office drawing records: a header for the whole book, and on each sheet
  // with comments a drawing of one text box a comment.
  static void DrawingHeader(Out& o, unsigned ver, unsigned instance, unsigned type, uint32_t len) {
    // The low 4 bits carry ver, the upper 12 the instance: ver 0xF, instance 0 gives 0x000F, the
    // form every container header here uses.
    o.U16((ver & 0xF) | (instance << 4));
    o.U16(type);
    o.U32(len);
  }
  void PlanDrawings() {
    uint32_t cluster = 1;
    // With a kept drawing group nothing is planned, so no comment drawings are generated.
    if (!book_.rawDrawingGroup.empty()) return;  // the file's own drawings are written back instead
    for (auto& s : book_.sheets) {
      if (s->comments.empty()) continue;
      Drawing dr;
      dr.id = static_cast<uint32_t>(drawings_.size() + 1);
      // shapes counts the comments plus the group shape that holds them.
      dr.shapes = static_cast<uint32_t>(s->comments.size()) + 1;  // and the group
      // Shape ids start at the drawing's first cluster times 1024, and each drawing takes whole
      // clusters of 1024 ids.
      dr.firstSpid = cluster * 1024;
      // Clusters round up: 4 shapes need 1 and move cluster from 1 to 2; a following sheet with
      // 2000 comments (2001 shapes) starts at id 2048 and takes 2 clusters, leaving cluster at 4.
      uint32_t clusters = (dr.shapes + 1023) / 1024;
      dr.clusters = clusters;
      cluster += clusters;
      drawingOf_[s.get()] = drawings_.size();
      drawings_.push_back(dr);
    }
    // One more than the last cluster used, since counting started at 1.
    clusterCount_ = cluster;
  }
  void WriteDrawingGroup(Out& o) {
    // Nothing when no sheet has generated comments, which includes every book with a kept drawing
    // group.
    if (drawings_.empty()) return;
    Out fdgg;
    uint32_t shapes = 0;
    for (auto& dr : drawings_) shapes += dr.shapes;
    const Drawing& last = drawings_.back();
    // One past the last shape id planned: a first drawing at 1024 with 4 shapes gives 1028.
    fdgg.U32(last.firstSpid + last.shapes);
    fdgg.U32(clusterCount_);
    fdgg.U32(shapes);
    fdgg.U32(static_cast<uint32_t>(drawings_.size()));
    // One entry per cluster with its drawing id and its shape count plus one: 2001 shapes give
    // 1025, then 977 + 1 = 978.
    for (auto& dr : drawings_)
      for (uint32_t k = 0; k < dr.clusters; ++k) {
        fdgg.U32(dr.id);
        uint32_t inCluster = std::min<uint32_t>(1024, dr.shapes - k * 1024);
        fdgg.U32(inCluster + 1);
      }
    Out body;
    // The atom goes inside a container record, then into one BIFF record.
    DrawingHeader(body, 0, 0, 0xF006, static_cast<uint32_t>(fdgg.bytes.size()));
    body.Raw(fdgg.bytes);
    Out d;
    DrawingHeader(d, 0xF, 0, 0xF000, static_cast<uint32_t>(body.bytes.size()));
    d.Raw(body.bytes);
    Rec(o, 0x00EB, d);
  }

  // Shape of one comment: text box, its properties and its place.
  static Out NoteShape(uint32_t spid, int row, int col) {
    Out fsp;
    fsp.U32(spid);
    // The flag set that NoteShape gives every comment shape.
    fsp.U32(0x0A00);  // has an anchor and a shape type
    // Eight fixed properties, written as id and value pairs; their count goes into the properties
    // header's instance.
    static const std::pair<unsigned, uint32_t> kProps[] = {
        {0x0080, 0}, {0x00BF, 0x00080008}, {0x0181, 0x08000050}, {0x0183, 0x08000050},
        {0x01BF, 0x00100010}, {0x01C0, 0x08000051}, {0x023F, 0x00030003}, {0x03BF, 0x00020002}};
    Out opt;
    for (auto& [id, value] : kProps) {
      opt.U16(id);
      opt.U32(value);
    }
    Out anchor;
    // The anchor runs from the column after the comment's cell to three columns on and from the
    // row above to three rows below, clamped: a note on A1 spans columns 1-3, rows 0-3.
    anchor.U16(3);
    anchor.U16(static_cast<unsigned>(std::min(col + 1, 255))); anchor.U16(0x00F0);
    anchor.U16(static_cast<unsigned>(row > 0 ? row - 1 : 0)); anchor.U16(0x001E);
    anchor.U16(static_cast<unsigned>(std::min(col + 3, 255))); anchor.U16(0x00F0);
    anchor.U16(static_cast<unsigned>(std::min(row + 3, 65535))); anchor.U16(0x0078);
    Out s;
    DrawingHeader(s, 2, 202, 0xF00A, static_cast<uint32_t>(fsp.bytes.size()));
    s.Raw(fsp.bytes);
    DrawingHeader(s, 3, static_cast<unsigned>(std::size(kProps)), 0xF00B, static_cast<uint32_t>(opt.bytes.size()));
    s.Raw(opt.bytes);
    DrawingHeader(s, 0, 0, 0xF010, static_cast<uint32_t>(anchor.bytes.size()));
    s.Raw(anchor.bytes);
    // An empty client data record closes each shape.
    DrawingHeader(s, 0, 0, 0xF011, 0);
    return s;
  }

  void WriteComments(Out& o, const Sheet& s) {
    // Only sheets that PlanDrawings gave a drawing get one.
    auto it = drawingOf_.find(&s);
    if (it == drawingOf_.end()) return;
    const Drawing& dr = drawings_[it->second];
    // The text box header written below has no data, so only its 8 header bytes count in the
    // container lengths.
    constexpr uint32_t kTextbox = 8;  // the client text box that closes each shape
    std::vector<Out> shapes;
    // The group takes firstSpid; comments take the following ids in the sheet's comment order.
    uint32_t spid = dr.firstSpid + 1;
    // The second loop below walks the comments in the same order and indexes shapes with k.
    for (auto& [cell, c] : s.comments) shapes.push_back(NoteShape(spid++, cell.first, cell.second));
    Out group;
    {
      Out fspgr;
      // Four zero 32-bit values fill the group's coordinates.
      for (int i = 0; i < 4; ++i) fspgr.U32(0);
      Out fsp;
      fsp.U32(dr.firstSpid);
      fsp.U32(0x0005);  // group, patriarch
      Out inner;
      DrawingHeader(inner, 1, 0, 0xF009, 16);
      inner.Raw(fspgr.bytes);
      DrawingHeader(inner, 2, 0, 0xF00A, 8);
      inner.Raw(fsp.bytes);
      DrawingHeader(group, 0xF, 0, 0xF004, static_cast<uint32_t>(inner.bytes.size()));
      group.Raw(inner.bytes);
    }
    // The group container spans the group shape and, for each comment, an 8-byte header, its shape
    // and its text box header.
    uint32_t groupLen = static_cast<uint32_t>(group.bytes.size());
    for (auto& sh : shapes) groupLen += 8 + static_cast<uint32_t>(sh.bytes.size()) + kTextbox;
    Out first;
    // 8 + 8 for the drawing atom's header and data, 8 for the group container's header, then
    // groupLen.
    uint32_t dgLen = 8 + 8 + 8 + groupLen;  // FDG, then the group container
    DrawingHeader(first, 0xF, 0, 0xF002, dgLen);
    DrawingHeader(first, 0, dr.id, 0xF008, 8);
    first.U32(dr.shapes);
    // The last shape id: firstSpid 1024 with 4 shapes gives 1027.
    first.U32(dr.firstSpid + dr.shapes - 1);
    DrawingHeader(first, 0xF, 0, 0xF003, groupLen);
    first.Raw(group.bytes);
    uint16_t objId = 1;
    size_t k = 0;
    for (auto& [cell, c] : s.comments) {
      // Only the first comment's record carries the drawing and group headers; their lengths cover
      // bytes in the records that follow, so the shapes must be written in this order.
      Out rec = k == 0 ? first : Out();
      DrawingHeader(rec, 0xF, 0, 0xF004, static_cast<uint32_t>(shapes[k].bytes.size()) + kTextbox);
      rec.Raw(shapes[k].bytes);
      Rec(o, 0x00EC, rec);
      Out obj;
      // Object record: a part of kind 0x15 and length 18 holding the type 0x19, objId and flags
      // 0x4011, then a part of kind 0x0D with 22 zero bytes, then two zero words.
      obj.U16(0x15); obj.U16(18); obj.U16(0x19); obj.U16(objId); obj.U16(0x4011);
      obj.U32(0); obj.U32(0); obj.U32(0);
      obj.U16(0x0D); obj.U16(22);
      for (int i = 0; i < 22; ++i) obj.U8(0);
      obj.U16(0); obj.U16(0);
      Rec(o, 0x005D, obj);
      Out box;
      // An empty text box record, the kTextbox bytes counted above.
      DrawingHeader(box, 0, 0, 0xF00D, 0);
      Rec(o, 0x00EC, box);
      std::u16string text = Utf8ToUtf16(c.text);
      if (text.size() > 32767) text.resize(32767);
      Out txo;
      txo.U16(0x0212); txo.U16(0); txo.U32(0); txo.U16(0);
      txo.U16(static_cast<unsigned>(text.size()));
      // 16 bytes of formatting runs follow the text when there is text, none otherwise.
      txo.U16(text.empty() ? 0 : 16);
      txo.U32(0);
      Rec(o, 0x01B6, txo);
      if (!text.empty()) {
        // The whole text goes into CONTINUE records, starting from unit 0.
        UnicodeContinues(o, text, 0);
        // Two 8-byte runs, at unit 0 and at the text's end, giving the 16 bytes announced above.
        Out runs;
        runs.U16(0); runs.U16(0); runs.U32(0);
        runs.U16(static_cast<unsigned>(text.size())); runs.U16(0); runs.U32(0);
        Rec(o, 0x003C, runs);
      }
      // The NOTE record is written later by WriteNotes; objId ties it to the object record,
      // starting at 1 again on each sheet.
      notes_.push_back({cell.first, cell.second, objId, &c.author});
      ++objId;
      ++k;
    }
  }

  // Runs after WriteComments on the same sheet and clears notes_, so each sheet writes only its
  // own notes.
  void WriteNotes(Out& o) {
    for (auto& n : notes_) {
      Out d;
      d.U16(static_cast<unsigned>(n.row));
      d.U16(static_cast<unsigned>(n.col));
      // Flags 0, then the object id from WriteComments.
      d.U16(0);
      d.U16(n.obj);
      LongString(d, *n.author);
      // A trailing zero byte ends each record.
      d.U8(0);
      Rec(o, 0x001C, d);
    }
    notes_.clear();
  }

  // A hyperlink: a place in the book ("#Sheet2!A1"), or a URL moniker for
  // anything else, with an optional place after "#".
  void WriteHyperlink(Out& o, const Hyperlink& l) {
    static const uint8_t kStd[16] = {0xD0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                     0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
    static const uint8_t kUrl[16] = {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                     0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
    std::string target = l.target, location;
    size_t hash = target.find('#');
    if (hash != std::string::npos) {
      location = target.substr(hash + 1);
      target.resize(hash);
    }
    Out d;
    d.U16(static_cast<unsigned>(l.range.rowFirst)); d.U16(static_cast<unsigned>(l.range.rowLast));
    d.U16(static_cast<unsigned>(l.range.colFirst)); d.U16(static_cast<unsigned>(l.range.colLast));
    d.bytes.append(reinterpret_cast<const char*>(kStd), 16);
    d.U32(2);
    // 0x03 with a target, 0x08 with a '#', 0x14 with display text: "#Sheet2!A1" shown as text
    // gives 0x1C.
    uint32_t flags = (target.empty() ? 0 : 0x03) | (hash != std::string::npos ? 0x08 : 0) | (l.display.empty() ? 0 : 0x14);
    d.U32(flags);
    if (!l.display.empty()) {  // the text the cell shows
      std::u16string u = Utf8ToUtf16(l.display);
      // Count in characters, including the terminating zero written after them.
      d.U32(static_cast<uint32_t>(u.size() + 1));
      UnicodeChars(d, u);
      d.U16(0);
    }
    if (!target.empty()) {
      d.bytes.append(reinterpret_cast<const char*>(kUrl), 16);
      std::u16string u = Utf8ToUtf16(target);
      // The length is in bytes including the terminating zero: "abc" gives 8.
      d.U32(static_cast<uint32_t>((u.size() + 1) * 2));
      UnicodeChars(d, u);
      d.U16(0);
    }
    if (hash != std::string::npos) {
      std::u16string u = Utf8ToUtf16(location);
      // Count in characters including the zero: "top" gives 4.
      d.U32(static_cast<uint32_t>(u.size() + 1));
      UnicodeChars(d, u);
      d.U16(0);
    }
    Rec(o, 0x01B8, d);
    if (!l.tooltip.empty()) {
      Out t;
      std::u16string u = Utf8ToUtf16(l.tooltip);
      if (u.size() > 255) u.resize(255);
      // The tooltip record starts with its own id, 0x0800, then a zero word and the range.
      t.U16(0x0800);
      t.U16(0);
      t.U16(static_cast<unsigned>(l.range.rowFirst)); t.U16(static_cast<unsigned>(l.range.rowLast));
      t.U16(static_cast<unsigned>(l.range.colFirst)); t.U16(static_cast<unsigned>(l.range.colLast));
      UnicodeChars(t, u);
      t.U16(0);
      Rec(o, 0x0800, t);
    }
  }

  void WriteSst(Out& o) {
    // total counts every string cell; the index keeps each distinct key once, numbered by first
    // appearance.
    uint32_t total = 0;
    for (auto& s : book_.sheets)
      for (auto& [r, row] : s->rows)
        for (auto& [c, cell] : row)
          if (cell.type == CELLTYPE_STRING && !cell.isFormula) {
            ++total;
            // A string that is a formula result is left out, since WriteCell writes those as
            // formula results or LABEL records.
            if (sstIndex_.emplace(SstKey(cell), static_cast<uint32_t>(sstOrder_.size())).second)
              sstOrder_.push_back(&cell);
          }
    // recs[0] becomes the SST record, any later ones CONTINUE records.
    std::vector<Out> recs(1);
    recs[0].U32(total);
    recs[0].U32(static_cast<uint32_t>(sstOrder_.size()));
    for (const Cell* cell : sstOrder_) {
      std::u16string u = Utf8ToUtf16(cell->str);
      if (u.size() > 32767) u.resize(32767);
      auto runs = Runs(*cell);
      // Every unit under 0x100 allows one byte per character.
      bool compressed = true;
      for (char16_t c : u) compressed = compressed && c < 0x100;
      size_t unit = compressed ? 1 : 2;
      // Count, flags and, with runs, the run count (3 or 5 bytes) plus one character must fit in
      // the current record, else a new one starts.
      size_t head = runs.empty() ? 3 : 5;  // the header stays in one record
      if (recs.back().bytes.size() + head + unit > kMaxRecordData) recs.emplace_back();
      recs.back().U16(static_cast<unsigned>(u.size()));
      recs.back().U8((compressed ? 0 : 1) | (runs.empty() ? 0 : 0x08));
      if (!runs.empty()) recs.back().U16(static_cast<unsigned>(runs.size()));
      size_t done = 0;
      while (done < u.size()) {
        // Room in whole characters: 4 free bytes give 2 uncompressed or 4 compressed characters.
        size_t room = (kMaxRecordData - recs.back().bytes.size()) / unit;
        if (room == 0) {
          recs.emplace_back();
          recs.back().U8(compressed ? 0 : 1);  // the characters go on with fresh flags
          continue;
        }
        // A string can span any number of CONTINUE records, each starting with its flags byte.
        size_t n = std::min(room, u.size() - done);
        for (size_t k = 0; k < n; ++k) {
          if (compressed) recs.back().U8(u[done + k]);
          else recs.back().U16(u[done + k]);
        }
        done += n;
      }
      for (auto [ich, ifnt] : runs) {  // runs go on in the next record without flags
        // A run is 4 bytes and is never split between records.
        if (recs.back().bytes.size() + 4 > kMaxRecordData) recs.emplace_back();
        recs.back().U16(ich);
        recs.back().U16(ifnt);
      }
    }
    for (size_t i = 0; i < recs.size(); ++i) Rec(o, i == 0 ? 0x00FC : 0x003C, recs[i]);
  }

  // Runs are needed for more than one piece, or for a single piece with a font of its own.
  static bool HasRuns(const Cell& c) { return c.rich.size() > 1 || (c.rich.size() == 1 && c.rich[0].font); }
  // Formatting runs of a rich text: (first UTF-16 unit, font index).
  std::vector<std::pair<unsigned, unsigned>> Runs(const Cell& c) const {
    std::vector<std::pair<unsigned, unsigned>> runs;
    if (!HasRuns(c)) return runs;
    size_t at = 0;
    for (auto& run : c.rich) {
      if (run.text.empty()) continue;
      // A piece without a font of its own shows the cell's font; at the
      // start it needs no run.
      const Font* f = run.font ? run.font : (c.format ? c.format->font : nullptr);
      // Pieces "ab" with no font and "cd" with font F give one run (2, index of F); a run starting
      // at 32767 or later is dropped.
      if (at < 32767 && (run.font || at > 0)) runs.emplace_back(static_cast<unsigned>(at), static_cast<unsigned>(FontIndex(f)));
      // Positions advance in UTF-16 units, the unit the runs count in.
      at += Utf8ToUtf16(run.text).size();
    }
    return runs;
  }
  // Texts with different runs are different entries of the shared table.
  std::string SstKey(const Cell& c) const {
    // Plain strings are keyed by their text, so equal texts share one entry.
    if (!HasRuns(c)) return c.str;
    std::string key = c.str;
    key.push_back('\0');
    // "abcd" with a run at 2 in font 5 gives the key "abcd", a zero byte, "2:5,".
    for (auto [ich, ifnt] : Runs(c)) key += std::to_string(ich) + ":" + std::to_string(ifnt) + ",";
    return key;
  }

  void WriteSheet(Out& o, const Sheet& s) {
    // A chart sheet is its kept stream and nothing else.
    if (!s.xlsChartStream.empty()) {
      o.Raw(keptDrawings_[&s]);
      return;
    }
    Out d;
    // A BOF record differing from the globals' only in its second word.
    d.U16(0x0600); d.U16(0x0010); d.U16(0x0DBB); d.U16(0x07CC); d.U32(0); d.U32(0x06);
    Rec(o, 0x0809, d);
    // calcMode 1 writes no record; 0 writes 0, any other value 0xFFFF.
    if (book_.calcMode != 1) {  // CALCMODE
      d = Out();
      d.U16(book_.calcMode == 0 ? 0 : 0xFFFF);
      Rec(o, 0x000D, d);
    }
    // The sheet's records follow in a fixed order, with the five kept raw blocks from xlsRaw put
    // back between them.
    WritePageSetup(o, s);
    o.Raw(s.xlsRaw[0]);
    WriteFilter(o, s);
    for (auto& [c, ci] : s.colInfo) {
      // Columns past 255 are dropped.
      if (c > 255) continue;
      d = Out();
      d.U16(static_cast<unsigned>(c)); d.U16(static_cast<unsigned>(c));
      double w = ci.width >= 0 ? ci.width : 8.43;
      // An unset width gives 8.43; widths count in 1/256ths and are capped at 255: 10 gives 2560.
      d.U16(static_cast<unsigned>(std::lround(std::min(w, 255.0) * 256)));
      d.U16(static_cast<unsigned>(ci.format ? Xf(ci.format) : kStyleXfs));
      d.U16((ci.hidden ? 1 : 0) | ((static_cast<unsigned>(ci.level) & 7) << 8) | (ci.collapsed ? 0x1000 : 0));
      d.U16(0);
      Rec(o, 0x007D, d);
    }
    // The dimensions: an empty sheet gives all zeros, otherwise last row and column are one past
    // the highest used.
    int rowFirst = 0, rowLast = 0, colFirst = 0, colLast = 0;
    if (!s.rows.empty()) {
      rowFirst = s.rows.begin()->first;
      rowLast = s.rows.rbegin()->first + 1;
      // Starts at 256 so the minimum works; rows 2-9 with columns 1-4 give 2, 10, 1 and 5.
      colFirst = 256;
      for (auto& [r, row] : s.rows)
        if (!row.empty()) {
          colFirst = std::min(colFirst, row.begin()->first);
          colLast = std::max(colLast, row.rbegin()->first + 1);
        }
    }
    d = Out();
    d.U32(static_cast<uint32_t>(rowFirst)); d.U32(static_cast<uint32_t>(rowLast));
    d.U16(static_cast<unsigned>(colFirst)); d.U16(static_cast<unsigned>(colLast)); d.U16(0);
    Rec(o, 0x0200, d);
    for (auto& [r, ri] : s.rowInfo) {
      // Rows past 65535 are dropped.
      if (r > 65535) continue;
      d = Out();
      d.U16(static_cast<unsigned>(r)); d.U16(0); d.U16(0);
      bool custom = ri.height >= 0;
      // Heights count in 1/20ths of a point, capped at 409: 15 gives 300; without a custom height
      // 255 is written.
      d.U16(custom ? static_cast<unsigned>(std::lround(std::min(ri.height, 409.0) * 20)) : 255);
      d.U16(0); d.U16(0);
      d.U16((static_cast<unsigned>(ri.level) & 7) | (ri.collapsed ? 0x10 : 0) | (ri.hidden ? 0x20 : 0) |
            (custom ? 0x40 : 0) | (ri.format ? 0x80 : 0) | 0x100);
      d.U16(static_cast<unsigned>(ri.format ? Xf(ri.format) : kStyleXfs));
      Rec(o, 0x0208, d);
    }
    // Cells go out row by row, columns in each row's order.
    for (auto& [r, row] : s.rows)
      for (auto& [c, cell] : row) WriteCell(o, r, c, cell);
    // A kept drawing replaces the generated comment drawing and notes.
    if (!s.rawDrawing.empty()) {
      o.Raw(keptDrawings_[&s]);
    } else {
      WriteComments(o, s);
      WriteNotes(o);
    }
    o.Raw(s.xlsRaw[1]);
    d = Out();
    bool active = book_.SheetIndex(&s) == book_.activeSheet;
    bool frozen = s.splitRow > 0 || s.splitCol > 0;
    // Only the active sheet gets 0x600; a frozen sheet adds 0x108.
    d.U16((s.displayGridlines ? 0x02 : 0) | 0x04 | 0x10 | 0x20 | 0x80 | (active ? 0x600 : 0) |
          (s.rightToLeft ? 0x40 : 0) | (frozen ? 0x108 : 0));
    d.U16(static_cast<unsigned>(std::min(s.topRow, 65535)));
    d.U16(static_cast<unsigned>(std::min(s.leftCol, 255)));
    d.U16(0x40); d.U16(0); d.U16(0); d.U16(0); d.U32(0);
    Rec(o, 0x023E, d);
    // Zoom is written as zoom/100, only when it is not 100.
    if (s.zoom != 100) {
      d = Out();
      d.U16(static_cast<unsigned>(s.zoom));
      d.U16(100);
      Rec(o, 0x00A0, d);
    }
    if (frozen) {
      d = Out();
      // The split column and row, then the first row and column of the scrolled pane at the split.
      d.U16(static_cast<unsigned>(std::min(s.splitCol, 255)));
      d.U16(static_cast<unsigned>(std::min(s.splitRow, 65535)));
      d.U16(static_cast<unsigned>(std::min(s.splitRow, 65535)));
      d.U16(static_cast<unsigned>(std::min(s.splitCol, 255)));
      // 0 when split both ways, 2 for rows only, 1 for columns only.
      d.U16(s.splitRow > 0 && s.splitCol > 0 ? 0 : s.splitRow > 0 ? 2 : 1);
      Rec(o, 0x0041, d);
    }
    o.Raw(s.xlsRaw[2]);
    std::vector<Range> merges;
    // Merges reaching past the grid are dropped.
    for (auto& m : s.merges)
      if (m.rowLast <= 65535 && m.colLast <= 255) merges.push_back(m);
    // At most 1026 ranges per record: 2 + 1026 * 8 = 8210 bytes of data.
    for (size_t i = 0; i < merges.size(); i += 1026) {
      size_t n = std::min<size_t>(1026, merges.size() - i);
      d = Out();
      d.U16(static_cast<unsigned>(n));
      for (size_t k = 0; k < n; ++k) {
        const Range& m = merges[i + k];
        d.U16(static_cast<unsigned>(m.rowFirst)); d.U16(static_cast<unsigned>(m.rowLast));
        d.U16(static_cast<unsigned>(m.colFirst)); d.U16(static_cast<unsigned>(m.colLast));
      }
      Rec(o, 0x00E5, d);
    }
    o.Raw(s.xlsRaw[3]);
    for (auto& l : s.hyperlinks) WriteHyperlink(o, l);
    // The rest of the sheet is still written, but Write returns false on failed_.
    if (!WriteValidations(o, s)) failed_ = true;
    if (s.tabColor != -1) {  // SHEETEXT
      d = Out();
      d.U16(0x0862); d.U16(0); d.U32(0); d.U32(0);
      d.U32(0x14);
      // The tab colour as a 7-bit palette index.
      d.U32(Color7(s.tabColor) & 0x7F);
      Rec(o, 0x0862, d);
    }
    o.Raw(s.xlsRaw[4]);
    // Every substream ends with an empty EOF record.
    Rec(o, 0x000A, Out());
  }

  // Print and page settings, in the order the sheet substream keeps them.
  void WritePageSetup(Out& o, const Sheet& s) {
    // A flag record holds one 16-bit 0 or 1; a margin record one 8-byte double.
    auto flag = [&](uint16_t id, bool on) {
      Out d;
      d.U16(on ? 1 : 0);
      Rec(o, id, d);
    };
    auto margin = [&](uint16_t id, double v) {
      Out d;
      d.F64(v);
      Rec(o, id, d);
    };
    flag(0x002A, s.printRowCol);
    flag(0x002B, s.printGridlines);
    Out d;
    // 0x0401 is always set; the summary and fit flags are added to it.
    d.U16(0x0401 | (s.summaryBelow ? 0x40 : 0) | (s.summaryRight ? 0x80 : 0) | (s.fitToPage ? 0x100 : 0));
    Rec(o, 0x0081, d);
    // Horizontal breaks (span to column 255) keep rows 1-65535, vertical ones (span to row 65535)
    // keep columns 1-255; each entry is the position, 0 and the span's end.
    auto breaks = [&](uint16_t id, const std::vector<int>& v, unsigned spanEnd) {
      std::vector<int> kept;
      for (int b : v)
        if (b > 0 && b <= static_cast<int>(spanEnd == 255 ? 65535 : 255)) kept.push_back(b);
      if (kept.empty()) return;
      Out br;
      br.U16(static_cast<unsigned>(kept.size()));
      for (int b : kept) {
        br.U16(static_cast<unsigned>(b));
        br.U16(0);
        br.U16(spanEnd);
      }
      Rec(o, id, br);
    };
    breaks(0x001B, s.horBreaks, 255);
    breaks(0x001A, s.verBreaks, 65535);
    // Header and footer records are always written; an empty text gives an empty record.
    for (auto [id, text] : {std::make_pair(uint16_t{0x0014}, &s.header), std::make_pair(uint16_t{0x0015}, &s.footer)}) {
      Out h;
      if (!text->empty()) LongString(h, *text);
      Rec(o, id, h);
    }
    flag(0x0083, s.hCenter);
    flag(0x0084, s.vCenter);
    margin(0x0026, s.marginLeft);
    margin(0x0027, s.marginRight);
    margin(0x0028, s.marginTop);
    margin(0x0029, s.marginBottom);
    d = Out();
    d.U16(static_cast<unsigned>(s.paper));
    d.U16(static_cast<unsigned>(s.printZoom));
    d.U16(1);
    d.U16(static_cast<unsigned>(s.fitWidth));
    d.U16(static_cast<unsigned>(s.fitHeight));
    d.U16(s.landscape ? 0 : 2);  // portrait flag
    d.U16(600);
    d.U16(600);
    d.F64(s.headerMargin);
    d.F64(s.footerMargin);
    d.U16(1);
    Rec(o, 0x00A1, d);
    flag(0x0012, s.protect);
  }

  // Writes one cell record: row, column and XF, then either a formula with its cached result or
  // the value alone.
  void WriteCell(Out& o, int r, int c, const Cell& cell) {
    Out d;
    d.U16(static_cast<unsigned>(r));
    d.U16(static_cast<unsigned>(c));
    d.U16(static_cast<unsigned>(cell.format ? Xf(cell.format) : kStyleXfs));
    std::vector<uint8_t> rgce;
    // Compiled again here; when that fails the cell falls through to the value records below.
    if (cell.isFormula && CompileFormula(cell.formula, rgce, &sheetNames_)) {
      switch (cell.type) {
        case CELLTYPE_STRING:
          // The 8 bytes that hold a number hold a kind byte and value, ending in 0xFFFF: kind 0
          // has a string result in a following record, kind 3 an empty string.
          d.U8(cell.str.empty() ? 3 : 0); d.U8(0); d.U8(0); d.U8(0); d.U8(0); d.U8(0); d.U16(0xFFFF);
          break;
        case CELLTYPE_BOOLEAN:
          // Kind 1 with the truth value in the third byte.
          d.U8(1); d.U8(0); d.U8(cell.num != 0 ? 1 : 0); d.U8(0); d.U8(0); d.U8(0); d.U16(0xFFFF);
          break;
        case CELLTYPE_ERROR:
          // Kind 2 with the error code in the third byte.
          d.U8(2); d.U8(0); d.U8(cell.error); d.U8(0); d.U8(0); d.U8(0); d.U16(0xFFFF);
          break;
        default:
          d.F64(cell.num);
      }
      d.U16(0x0002);  // recalculate on load
      // Four zero bytes, then the token length and the tokens.
      d.U32(0);
      d.U16(static_cast<unsigned>(rgce.size()));
      d.bytes.append(reinterpret_cast<const char*>(rgce.data()), rgce.size());
      Rec(o, 0x0006, d);
      // The string result record must directly follow its formula record.
      if (cell.type == CELLTYPE_STRING && !cell.str.empty()) {
        // A long result goes on in CONTINUE records, each with fresh flags.
        std::u16string u = Utf8ToUtf16(cell.str);
        if (u.size() > 32767) u.resize(32767);
        constexpr size_t kPart = 4000;
        Out sd;
        sd.U16(static_cast<unsigned>(u.size()));
        sd.U8(1);
        for (size_t i = 0; i < std::min(u.size(), kPart); ++i) sd.U16(u[i]);
        // The first 4000 units go in the string record; 9000 units continue as 4000 and 1000 in
        // two CONTINUE records.
        Rec(o, 0x0207, sd);
        UnicodeContinues(o, u, kPart);
      }
      return;
    }
    // A formula the writer can't express is kept as its value.
    switch (cell.type) {
      case CELLTYPE_NUMBER:
        d.F64(cell.num);
        Rec(o, 0x0203, d);
        break;
      case CELLTYPE_STRING: {
        // Formula strings were left out of the shared table, so they are written inline.
        if (cell.isFormula) {  // not in the shared table: a plain LABEL
          LongString(d, cell.str);
          Rec(o, 0x0204, d);
          break;
        }
        // The key is built the same way as in WriteSst, which indexed every non-formula string
        // cell.
        d.U32(sstIndex_.at(SstKey(cell)));
        Rec(o, 0x00FD, d);
        break;
      }
      case CELLTYPE_BOOLEAN:
        // Booleans and errors share one record id: the second byte is 0 for a boolean, 1 for an
        // error.
        d.U8(cell.num != 0 ? 1 : 0);
        d.U8(0);
        Rec(o, 0x0205, d);
        break;
      case CELLTYPE_ERROR:
        d.U8(cell.error);
        d.U8(1);
        Rec(o, 0x0205, d);
        break;
      case CELLTYPE_BLANK:
        // A blank cell keeps only its row, column and XF.
        Rec(o, 0x0201, d);
        break;
      default:
        break;
    }
  }

  // One generated comment drawing: its id from 1, shape count with the group, first shape id and
  // cluster count, as planned by PlanDrawings.
  struct Drawing {
    uint32_t id = 0, shapes = 0, firstSpid = 0, clusters = 0;
  };
  // A NOTE record waiting for WriteNotes; author points into the sheet's comment, so the book must
  // stay unchanged until the sheet is written.
  struct PendingNote {
    int row, col;
    uint16_t obj;
    const std::string* author;
  };
  // The sheet names, in book order, handed to CompileFormula.
  std::vector<std::string> sheetNames_;
  std::vector<Drawing> drawings_;
  // Sheet to its entry in drawings_; sheets without comments, or any sheet when a drawing group is
  // kept, have none.
  std::unordered_map<const Sheet*, size_t> drawingOf_;
  // Set by PlanDrawings to the next free cluster number.
  uint32_t clusterCount_ = 1;
  std::vector<PendingNote> notes_;

  Book& book_;
  std::unordered_map<const Font*, int> fontIndex_;
  std::unordered_map<const Format*, int> xfIndex_;
  // Byte position, in the globals, of each sheet's offset placeholder, in book order.
  std::vector<size_t> boundSheetPos_;
  // Shared-string key to its index in the table; filled by WriteSst, read by WriteCell.
  std::unordered_map<std::string, uint32_t> sstIndex_;
  // Distinct string cells in index order; points into the book's cells.
  std::vector<const Cell*> sstOrder_;
  std::vector<std::string> keptNames_;
  bool failed_ = false;
  // Every sheet's drawing or chart bytes after remapping; empty for sheets with neither.
  std::unordered_map<const Sheet*, std::string> keptDrawings_;
};

}  // namespace

bool WriteXls(Book& book, std::string& out) {
  std::string stream;
  XlsWriter writer(book);
  // Any check failing stops here, before a compound file is made.
  if (!writer.Write(stream)) return false;
  // Small streams would go to the compound file's mini stream, which some
  // readers dislike; keep the workbook stream at least 4096 bytes.
  if (stream.size() < 4096) stream.resize(4096, '\0');
  static std::once_flag once;
  // gsf_init runs once per process, whichever thread saves first.
  std::call_once(once, [] { gsf_init(); });
  // The compound file is built in memory and copied to out only when every step succeeded.
  GsfOutput* mem = gsf_output_memory_new();
  GsfOutfile* ole = gsf_outfile_msole_new(mem);
  bool ok = false;
  if (ole) {
    GsfOutput* child = gsf_outfile_new_child(ole, "Workbook", FALSE);
    if (child) {
      ok = gsf_output_write(child, stream.size(), reinterpret_cast<const guint8*>(stream.data()));
      // The child is closed even when the write failed, and ok keeps the first failure.
      ok = gsf_output_close(child) && ok;
      g_object_unref(child);
    }
    // The file's other streams and storages, as they were; a storage is
    // closed once the entries below it are written.
    std::vector<std::pair<std::string, GsfOutfile*>> open;  // path, storage
    auto closeUntil = [&](const std::string& path) {
      // Closes every open storage whose path is not a prefix of path plus '/': with "A" and "A/B"
      // open, "A/C" closes "A/B" and keeps "A".
      while (!open.empty() && !(path.size() > open.back().first.size() && path.starts_with(open.back().first + "/"))) {
        ok = gsf_output_close(GSF_OUTPUT(open.back().second)) && ok;
        g_object_unref(open.back().second);
        open.pop_back();
      }
    };
    // Entries are expected with each storage before what lies under it; a child listed later goes
    // to the root or a wrong storage.
    for (auto& e : book.xlsOle) {
      // Stops at the first failure; the storages left open are closed below.
      if (!ok) break;
      closeUntil(e.path);
      GsfOutfile* parent = open.empty() ? ole : open.back().second;
      // The child's own name is the last part of its path.
      std::string name = e.path.substr(e.path.rfind('/') == std::string::npos ? 0 : e.path.rfind('/') + 1);
      GsfOutput* out = gsf_outfile_new_child(parent, name.c_str(), e.storage);
      if (!out) {
        ok = false;
        break;
      }
      if (e.storage) {
        // A storage stays open for the entries under it and is closed by closeUntil.
        open.emplace_back(e.path, GSF_OUTFILE(out));
        continue;
      }
      // An empty stream is created with no write.
      ok = (e.bytes.empty() || gsf_output_write(out, e.bytes.size(), reinterpret_cast<const guint8*>(e.bytes.data()))) && ok;
      ok = gsf_output_close(out) && ok;
      g_object_unref(out);
    }
    // An empty path is never longer than an open path, so every storage left open is closed.
    closeUntil("");
    // Closing the compound file writes its final structure into the memory output.
    ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
    g_object_unref(ole);
  }
  if (ok) {
    // The bytes are read only after the compound file is closed, when they are complete.
    const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(mem));
    gsf_off_t size = gsf_output_size(mem);
    out.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
  }
  if (!gsf_output_is_closed(mem)) gsf_output_close(mem);
  g_object_unref(mem);
  // On failure out is left as it was.
  if (!ok) return book.Fail("can't write the compound file");
  return true;
}

}  // namespace xl
