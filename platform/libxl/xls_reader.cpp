// Reader of .xls workbooks: the compound file through libgsf, the BIFF8 (and
// BIFF5) records by our own code. Every length read from the file is checked
// against the bytes that are really there before it is used.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "formula.h"
#include "model.h"
#include "text_codec.h"

namespace xl {
namespace {

// Assembles a little-endian 16-bit value from two bytes, so the result does not depend on the
// host's byte order or alignment.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Little-endian 32-bit value built from two 16-bit halves; for example the bytes 01 00 02 00 give
// 0x00020001.
uint32_t U32(const uint8_t* p) { return U16(p) | (static_cast<uint32_t>(U16(p + 2)) << 16); }
// Copies eight bytes into a double with memcpy, which avoids an unaligned load and reads the bytes
// as an IEEE double in host order.
double F64(const uint8_t* p) {
  double d;
  std::memcpy(&d, p, 8);
  return d;
}
// Decodes a 32-bit RK number. Bit 1 set: the upper 30 bits are a signed integer, so 0x0E gives 14
// >> 2 = 3. Bit 1 clear: they are the top 30 bits of a double, so 0x3FF00000 gives 1.0. Bit 0
// divides the result by 100, so 0x0F gives 0.03.
double RkValue(uint32_t rk) {
  double v;
  if (rk & 2) {
    // Casting to int32_t before the shift keeps the sign, so a negative integer stays negative.
    v = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    // The two low flag bits are masked off, and the remaining 30 bits become the high half of the
    // double; the low 32 bits of the double stay zero.
    uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&v, &bits, 8);
  }
  return (rk & 1) ? v / 100.0 : v;
}

// Record identifiers that the reader switches on; other ids appear as literals where they are
// used.
enum : uint16_t {
  kFormula = 0x0006, kEof = 0x000A, kNote = 0x001C, kDateMode = 0x0022, kFilePass = 0x002F, kFont = 0x0031,
  kContinue = 0x003C, kCodePage = 0x0042, kObj = 0x005D, kColInfo = 0x007D, kBoundSheet = 0x0085,
  kMulRk = 0x00BD, kMulBlank = 0x00BE, kXf = 0x00E0, kMergedCells = 0x00E5, kSst = 0x00FC, kLabelSst = 0x00FD,
  kTxo = 0x01B6, kDimensions = 0x0200, kBlank = 0x0201, kNumber = 0x0203, kLabel = 0x0204, kBoolErr = 0x0205,
  kString = 0x0207, kRow = 0x0208, kRk = 0x027E, kFormat = 0x041E, kFormat5 = 0x001E, kBof = 0x0809,
  kExternSheet = 0x0017, kXf5 = 0x0043, kFont5 = 0x0231, kBoundSheet5 = 0x0085, kShrFmla = 0x04BC,
};

// One record as seen in place: `data` points into the caller's stream buffer and stays valid only
// while that buffer lives.
struct Record {
  uint16_t id = 0;
  const uint8_t* data = nullptr;
  size_t len = 0;
  // Code that keeps a record byte for byte copies from here, so the 4-byte header goes out with
  // the body.
  size_t offset = 0;  // of the header in the stream
};

// Forward cursor over the BIFF record stream. Each record is a 2-byte id and a 2-byte length
// followed by that many bytes, and no record is returned that would reach past `n`.
class Records {
 public:
  Records(const uint8_t* p, size_t n, size_t start) : p_(p), n_(n), pos_(start) {}
  // False at the end of the stream; bad_ is set when a record runs past it.
  bool Next(Record& r) {
    // Fewer than four bytes left means no further header; this is a normal end and does not set
    // bad_.
    if (pos_ + 4 > n_) return false;
    r.offset = pos_;
    r.id = U16(p_ + pos_);
    r.len = U16(p_ + pos_ + 2);
    // With pos_ 0, n_ 10 and a length of 8, the record would end at 12 and is refused. bad_ lets
    // callers tell this apart from a clean end.
    if (pos_ + 4 + r.len > n_) {
      bad_ = true;
      return false;
    }
    r.data = p_ + pos_ + 4;
    pos_ += 4 + r.len;
    return true;
  }
  // Reads the next record and then puts the cursor back, so callers can look for a CONTINUE
  // without taking a record that belongs to someone else.
  bool Peek(Record& r) {
    size_t keep = pos_;
    bool ok = Next(r);
    pos_ = keep;
    return ok;
  }
  // Set only by Next when a declared length overruns the buffer. After that, every call returns
  // false because pos_ no longer moves.
  bool bad() const { return bad_; }
  size_t pos() const { return pos_; }

 private:
  // The buffer being walked; the Records object does not own it.
  const uint8_t* p_;
  size_t n_;
  size_t pos_;
  // Once set, it stays set for the life of the cursor.
  bool bad_ = false;
};

// Reads a BIFF8 unicode string inside one record: a character count of
// `countSize` bytes, option flags, then the characters.
bool ReadUnicode(const uint8_t* d, size_t len, size_t& pos, int countSize, std::string& out) {
  // Needs the count and the flags byte in bounds before either is read.
  if (pos + countSize + 1 > len) return false;
  // With countSize 1 and the bytes 03 01 followed by six bytes, cch is 3 and flags is 1, so the
  // characters are read as 6 bytes of UTF-16.
  size_t cch = countSize == 1 ? d[pos] : U16(d + pos);
  pos += countSize;
  uint8_t flags = d[pos++];
  size_t runs = 0, ext = 0;
  // Flag 0x08 means a 2-byte count of formatting runs comes before the characters. The runs
  // themselves come after the characters and are only skipped here.
  if (flags & 0x08) {
    if (pos + 2 > len) return false;
    runs = U16(d + pos);
    pos += 2;
  }
  // Flag 0x04 means a 4-byte size of extension data, which is also skipped after the characters.
  if (flags & 0x04) {
    if (pos + 4 > len) return false;
    ext = U32(d + pos);
    pos += 4;
  }
  // Bit 0 picks 2-byte UTF-16 units over 1-byte characters; the byte length follows from it.
  size_t bytes = (flags & 1) ? cch * 2 : cch;
  // Written as a subtraction from len so that a huge cch cannot overflow the sum.
  if (bytes > len - pos) return false;
  out = (flags & 1) ? Utf16LeBytesToUtf8(d + pos, cch) : Latin1ToUtf8(d + pos, cch);
  pos += bytes;
  // Each formatting run takes 4 bytes. A trailer that claims more than the record holds moves pos
  // to the end and does not fail, so the text that was read is kept.
  size_t tail = runs * 4 + ext;
  pos = tail > len - pos ? len : pos + tail;
  return true;
}

// Reads a BIFF5 byte string with a count of `countSize` bytes.
bool ReadByteString(const uint8_t* d, size_t len, size_t& pos, int countSize, int codePage, std::string& out) {
  // In the BIFF5 layout there is no flags byte: just a count of 1 or 2 bytes, then that many 8-bit
  // characters in the file's code page.
  if (pos + countSize > len) return false;
  size_t cch = countSize == 1 ? d[pos] : U16(d + pos);
  pos += countSize;
  // Compared against the remaining length to avoid overflow, as in ReadUnicode.
  if (cch > len - pos) return false;
  out = CodePageToUtf8(codePage, std::string_view(reinterpret_cast<const char*>(d + pos), cch));
  pos += cch;
  return true;
}

// The shared-string table runs over the SST record and its CONTINUE records;
// a string's characters may break across them, with fresh option flags at the
// start of each CONTINUE.
class Segments {
 public:
  // Segments must be added in stream order: the SST body first, then each CONTINUE body. The
  // pointers refer into the stream buffer.
  void Add(const uint8_t* p, size_t n) { segs_.push_back({p, n}); }
  // Ensure moves to the next non-empty segment, so fixed-size fields may straddle a record
  // boundary without any flag byte being consumed.
  bool U8(uint8_t& v) {
    if (!Ensure()) return false;
    v = segs_[si_].first[pos_++];
    return true;
  }
  // Built from two U8 calls so the two bytes may come from different segments.
  bool U16v(uint16_t& v) {
    uint8_t a, b;
    if (!U8(a) || !U8(b)) return false;
    v = static_cast<uint16_t>(a | (b << 8));
    return true;
  }
  bool U32v(uint32_t& v) {
    uint16_t a, b;
    if (!U16v(a) || !U16v(b)) return false;
    v = a | (static_cast<uint32_t>(b) << 16);
    return true;
  }
  // Advances n bytes across segments. It fails only when the data ends first, so a skip of 0
  // always succeeds.
  bool Skip(size_t n) {
    while (n > 0) {
      if (!Ensure()) return false;
      // Takes at most the rest of the current segment; the next loop turn calls Ensure to move on.
      size_t take = std::min(n, segs_[si_].second - pos_);
      pos_ += take;
      n -= take;
    }
    return true;
  }
  // Reads cch characters, starting in the width given by `high`. On entering a new segment in the
  // middle of a string, that segment's first byte is a fresh flags byte whose bit 0 sets the width
  // from then on. Example: 5 characters, 3 left narrow in one segment, next segment starting 0x01
  // then 4 bytes gives the last 2 as UTF-16.
  bool Chars(size_t cch, bool high, std::string& out) {
    out.clear();
    bool first = true;
    while (cch > 0) {
      if (si_ >= segs_.size()) return false;
      // Only a boundary reached inside a string reads a flags byte. A string that starts at a
      // boundary is handled by U16v/U8, which skip over with Ensure.
      if (pos_ >= segs_[si_].second) {
        if (++si_ >= segs_.size()) return false;
        pos_ = 0;
        // An empty continuation segment can't carry the flags byte the string needs, so the string
        // fails.
        if (segs_[si_].second == 0) return false;
        high = segs_[si_].first[pos_++] & 1;
        continue;
      }
      size_t avail = segs_[si_].second - pos_;
      size_t unit = high ? 2 : 1;
      // A character count, not a byte count, so with `high` set an odd trailing byte is never
      // used.
      size_t take = std::min(cch, avail / unit);
      if (take == 0) return false;  // half a character at a record end
      const uint8_t* p = segs_[si_].first + pos_;
      // The common case of a string wholly inside one segment assigns once rather than appending.
      if (first && take == cch) {
        out = high ? Utf16LeBytesToUtf8(p, take) : Latin1ToUtf8(p, take);
      } else {
        out += high ? Utf16LeBytesToUtf8(p, take) : Latin1ToUtf8(p, take);
      }
      first = false;
      pos_ += take * unit;
      cch -= take;
    }
    return true;
  }
  // Bytes still unread across the current segment and all later ones. ReadSst uses it to cap its
  // reserve and to check extension sizes.
  size_t Remaining() const {
    size_t n = 0;
    for (size_t i = si_; i < segs_.size(); ++i) n += segs_[i].second - (i == si_ ? pos_ : 0);
    return n;
  }

 private:
  // Skips exhausted segments, including empty ones, and resets the in-segment offset. False means
  // no bytes remain anywhere.
  bool Ensure() {
    while (si_ < segs_.size() && pos_ >= segs_[si_].second) {
      ++si_;
      pos_ = 0;
    }
    return si_ < segs_.size();
  }
  // Each pair is a pointer into the stream and that segment's length.
  std::vector<std::pair<const uint8_t*, size_t>> segs_;
  // si_ indexes segs_, and pos_ is the byte offset inside segs_[si_].
  size_t si_ = 0, pos_ = 0;
};

// One BOUNDSHEET entry of the globals, collected before any sheet is read.
struct SheetEntry {
  // Stream offset of the sheet's BOF, checked only against the stream size when it is read.
  uint32_t offset;
  // The low two bits of the visibility byte, copied into Sheet::state unchanged.
  int state;
  // Raw sheet-kind byte: 0 becomes a worksheet and 2 a chart. 1 is reported as a macro sheet and
  // anything else as another kind.
  int type;
  std::string name;
};

// Reads one workbook stream into the Book. Read runs the globals first, which fill fonts, formats,
// shared strings and sheet entries, then each sheet, then the defined names, because names refer
// to sheets by index. State in the fields carries from one phase to the next.
class XlsReader {
 public:
  // The options are copied, so the caller's object need not outlive the reader.
  XlsReader(Book& book, const LoadOptions& opt) : book_(book), opt_(opt) {}

  // `p` must stay valid for the whole call, because records, kept raw bytes and XF data all point
  // into it until they are copied out.
  bool Read(const uint8_t* p, size_t n) {
    p_ = p;
    n_ = n;
    if (!ReadGlobals()) return false;
    // Each sheet owns its records: an entry that points into the globals or
    // at records another entry names would read them many times over.
    std::vector<uint32_t> starts;
    // Sorted start offsets let the duplicate check compare neighbours, and let ReadSheet find the
    // next sheet's start with a binary search.
    for (auto& e : entries_) starts.push_back(e.offset);
    std::sort(starts.begin(), starts.end());
    for (size_t i = 0; i < starts.size(); ++i) {
      // globalsEnd_ is the position just past the globals' EOF, so any start below it lies inside
      // the globals.
      if (starts[i] < globalsEnd_) return Damaged("a sheet entry points into the workbook globals");
      if (i > 0 && starts[i] == starts[i - 1]) return Damaged("two sheet entries share the same records");
    }
    sheetStarts_ = std::move(starts);
    // Sheets are rebuilt from the file's entries in file order, so index i here matches BOUNDSHEET
    // entry i and the itab and EXTERNSHEET indexes used later.
    book_.sheets.clear();
    std::vector<std::string> names;
    for (auto& e : entries_) names.push_back(e.name);
    sheetNames_ = names;
    for (size_t i = 0; i < entries_.size(); ++i) {
      Sheet* s = book_.NewSheet(entries_[i].name);
      s->state = entries_[i].state;
      // For example, type 2 becomes SHEETTYPE_CHART, while types 1 and 5 both become
      // SHEETTYPE_UNKNOWN and are told apart only in the unkept message.
      s->type = entries_[i].type == 0 ? SHEETTYPE_SHEET : entries_[i].type == 2 ? SHEETTYPE_CHART : SHEETTYPE_UNKNOWN;
      // A BIFF8 chart sheet whose records can be copied out whole is kept in xlsChartStream.
      // Otherwise it is listed as lost.
      if (s->type == SHEETTYPE_CHART && (biff5_ || !KeepChartSheet(*s, entries_[i].offset))) s->unkept.insert("charts");
      else if (s->type != SHEETTYPE_SHEET && s->type != SHEETTYPE_CHART) s->unkept.insert(entries_[i].type == 1 ? "macro sheets" : "sheets of other kinds");
      // A kLoadInfo load reads no cells. With a sheetIndex of 0 or more, only that sheet is read.
      bool read = opt_.mode != kLoadInfo && (opt_.sheetIndex < 0 || static_cast<int>(i) == opt_.sheetIndex);
      // The sheet is marked as incomplete when it is skipped, or when a row window limits which of
      // its rows are loaded.
      if (s->type == SHEETTYPE_SHEET && (!read || (opt_.sheetIndex >= 0 && (opt_.firstRow >= 0 || opt_.lastRow >= 0))))
        s->unkept.insert("cells the load left out");
      // Only worksheets are read record by record; chart and other sheets keep just their entry.
      if (!read || s->type != SHEETTYPE_SHEET) continue;
      if (!ReadSheet(*s, static_cast<int>(i), entries_[i].offset)) return false;
    }
    // Must run after every sheet exists, since names resolve itab and EXTERNSHEET entries to Sheet
    // pointers.
    ReadNames();
    // Pictures are kept by writing every sheet's drawing records and the
    // drawing group back as they were; without pictures the writer makes
    // its own drawings for comments.
    if (sheetPictures_) {
      // Set only when some sheet was read and found drawing or chart records.
      book_.rawDrawingGroup = std::move(drawingGroup_);
    } else {
      // Without pictures, raw drawing bytes and the comment copies are dropped from every sheet.
      for (auto& s : book_.sheets) {
        s->rawDrawing.clear();
        s->rawComments.clear();
      }
    }
    return true;
  }

 private:
  // Always returns whatever Book::Fail returns, so callers can `return Damaged(...)` directly.
  bool Damaged(const std::string& what) { return book_.Fail("damaged file: " + what); }

  // Walks the globals from the stream start up to their EOF. It checks the BOF and version, keeps
  // records the writer does not make, and gathers fonts, formats, XFs, shared strings, sheet
  // entries, names and EXTERNSHEET. The drawing group and palette are also stored here.
  bool ReadGlobals() {
    Records rs(p_, n_, 0);
    Record r;
    // The three other ids are accepted here only so that older files get the more specific message
    // below rather than "not an Excel file".
    if (!rs.Next(r) || (r.id != kBof && r.id != 0x0409 && r.id != 0x0209 && r.id != 0x0009))
      return book_.Fail("not an Excel file");
    // The version word is the first two bytes of the BOF body, so a BIFF8 BOF shorter than 4 bytes
    // is refused.
    if (r.id != kBof || r.len < 4) return book_.Fail("unsupported file: Excel 2.x-4.x workbooks are not read");
    uint16_t vers = U16(r.data);
    // Only 0x0500 and 0x0600 pass the check below. biff5_ then switches every string and XF layout
    // choice in the reader.
    biff5_ = vers == 0x0500;
    if (vers != 0x0600 && vers != 0x0500) return book_.Fail("unsupported file: unknown BIFF version");
    book_.biffVersion = vers;
    // Default used until a CODEPAGE record in the globals overrides it. Only BIFF5 byte strings
    // are decoded with it.
    codePage_ = biff5_ ? 1252 : 1200;
    // XF records are only collected here; BuildFormats turns them into formats once all fonts are
    // known.
    std::vector<int> xfFont, xfFormat;
    std::vector<const uint8_t*> xfData;
    std::vector<size_t> xfLen;
    bool sawEof = false;
    // Records of the globals the writer does not make, kept as they are.
    static const std::set<int> kHead = {0x00D3, 0x01BA, 0x009C, 0x0019, 0x0012, 0x0013, 0x01AF,
                                        0x01BC, 0x008D, 0x00DA, 0x000E, 0x01B7, 0x0040};
    // Ids the writer makes itself. Any other BIFF8 record is kept raw in head or tail.
    static const std::set<int> kMade = {0x0809, 0x000A, 0x0042, 0x003D, 0x0022, 0x0031, 0x0231, 0x041E, 0x001E,
                                        0x00E0, 0x0043, 0x0293, 0x0092, 0x0085, 0x0018, 0x00EB, 0x00FC, 0x00FF,
                                        0x01AE, 0x0017, 0x0023, 0x013D, 0x087D, 0x0892, 0x003C, 0x00E1, 0x00E2,
                                        0x00C1, 0x005C, 0x0161, 0x01C1, 0x008C, 0x0160, 0x002F, 0x087C};
    // The string that received the last kept record, so that its CONTINUE records follow it. It is
    // reset by any other record.
    std::string* keptTo = nullptr;
    while (rs.Next(r)) {
      // A CONTINUE after a kept record goes with it and is not looked at further.
      if (r.id == kContinue && keptTo) {
        keptTo->append(reinterpret_cast<const char*>(p_ + r.offset), 4 + r.len);
        continue;
      }
      keptTo = nullptr;
      // BIFF5 globals are never kept raw. kHead records go into xlsGlobalsHead, all others into
      // xlsGlobalsTail.
      if (!biff5_ && !kMade.count(r.id)) {
        keptTo = kHead.count(r.id) ? &book_.xlsGlobalsHead : &book_.xlsGlobalsTail;
        keptTo->append(reinterpret_cast<const char*>(p_ + r.offset), 4 + r.len);
      }
      switch (r.id) {
        case kFilePass:
          return book_.Fail("can't read an encrypted workbook");
        case kCodePage:
          // CODEPAGE, for example 1252; it only affects strings read after it.
          if (r.len >= 2) codePage_ = U16(r.data);
          break;
        case kDateMode:
          // DATEMODE: a value of 1 selects the 1904 date system; any other value leaves the book
          // on 1900.
          if (r.len >= 2) book_.date1904 = U16(r.data) == 1;
          break;
        case kFont:
        case kFont5:
          // Fonts must be read in file order, since an XF names its font by position.
          if (!ReadFont(r)) return Damaged("bad FONT record");
          break;
        case kFormat:
        case kFormat5:
          if (!ReadFormat(r)) return Damaged("bad FORMAT record");
          break;
        case kXf:
        case kXf5:
          // A BIFF5 XF needs 16 bytes and a BIFF8 XF 20, the largest offsets BuildFormats reads.
          // Pointers into the stream are stored, so p_ must outlive BuildFormats.
          if (r.len < (biff5_ ? 16u : 20u)) return Damaged("bad XF record");
          xfData.push_back(r.data);
          xfLen.push_back(r.len);
          break;
        // BOUNDSHEET: a 4-byte offset, a visibility byte, a type byte, then the name with a 1-byte
        // count.
        case kBoundSheet: {
          if (r.len < 7) return Damaged("bad BOUNDSHEET record");
          SheetEntry e;
          // The offset is relative to the start of the workbook stream, the same base as Records
          // positions.
          e.offset = U32(r.data);
          e.state = r.data[4] & 3;
          e.type = r.data[5];
          size_t pos = 6;
          // A BIFF5 name is in the code page known so far, so a CODEPAGE record must come first to
          // affect it.
          bool ok = biff5_ ? ReadByteString(r.data, r.len, pos, 1, codePage_, e.name)
                           : ReadUnicode(r.data, r.len, pos, 1, e.name);
          if (!ok) return Damaged("bad sheet name");
          // Only the start is checked here; ReadSheet finds a sheet whose records overrun.
          if (e.offset >= n_) return Damaged("a sheet lies past the end of the stream");
          entries_.push_back(std::move(e));
          break;
        }
        case kSst:
          if (biff5_) break;
          // ReadSst advances `rs` past its CONTINUE records. A failure caused by the load budget
          // reports the budget, not damage.
          if (!ReadSst(rs, r)) return budget_.Over() ? book_.Fail(budget_.Message()) : Damaged("bad shared string table");
          break;
        // The body is copied because names are decoded only after all sheets exist.
        case 0x0018:  // NAME
          names_.push_back(std::vector<uint8_t>(r.data, r.data + r.len));
          break;
        // The group and each of its CONTINUE records are stored with their headers so they can be
        // written back unchanged. 0x00EB is in kMade, so it is not kept again in the tail.
        case 0x00EB:  // MSODRAWINGGROUP, and the CONTINUE records that carry it on
          drawingGroup_.append(reinterpret_cast<const char*>(p_ + r.offset), 4 + r.len);
          {
            Record next;
            // Peek-then-Next takes only the CONTINUE records that directly follow; the first other
            // record is left for the main loop.
            while (rs.Peek(next) && next.id == kContinue) {
              rs.Next(next);
              drawingGroup_.append(reinterpret_cast<const char*>(p_ + next.offset), 4 + next.len);
            }
          }
          break;
        case 0x0092:  // PALETTE: colour indexes stay as they are, so the palette is kept whole
          // The length must match the colour count exactly: 56 colours need 2 + 224 = 226 bytes.
          // Any other size loses the custom palette.
          if (r.len >= 2 && r.len == 2 + 4 * static_cast<size_t>(U16(r.data)))
            book_.palette.assign(reinterpret_cast<const char*>(r.data), r.len);
          else
            book_.unkept.insert("custom colour palette");
          break;
        case 0x0012:  // PROTECT (of the workbook structure)
        case 0x0019:  // WINDOWPROTECT
          // Only BIFF5 reports this; in BIFF8 these ids are not in kMade and so are kept raw.
          if (biff5_ && r.len >= 2 && U16(r.data) != 0) book_.unkept.insert("workbook protection");
          break;
        case kExternSheet:
          if (!biff5_ && r.len >= 2) {
            // Each entry is 6 bytes, and the 16-bit field at offset 2 is taken as a sheet index.
            // Two entries need 14 bytes.
            size_t count = U16(r.data);
            if (2 + count * 6 > r.len) return Damaged("bad EXTERNSHEET record");
            // Cast to int16_t so that 0xFFFF becomes -1; ReadNames and NameSheet treat negative
            // values as no sheet of this book.
            for (size_t i = 0; i < count; ++i) externSheets_.push_back(static_cast<int16_t>(U16(r.data + 2 + i * 6 + 2)));
          }
          break;
        case kEof:
          sawEof = true;
          break;
        default:
          break;
      }
      // Stops right after EOF, so rs.pos() is the first byte past the globals.
      if (sawEof) break;
    }
    // An overrun ends the loop before EOF, so it is checked first to give the more exact message.
    if (rs.bad()) return Damaged("a record runs past the end of the stream");
    if (!sawEof) return Damaged("the workbook globals have no end");
    // Sheet starts below this position are refused by Read.
    globalsEnd_ = rs.pos();
    // Fonts: index 4 is never stored, so file index i >= 4 is list entry i - 1.
    if (book_.fonts.size() > fileFonts_ + 1) {
      // The default font made by Reset stays first only when the file has none.
    }
    // XF data still points into the stream, which is valid for the whole Read call.
    BuildFormats(xfData, xfLen);
    return true;
  }

  // Names that stand for a cell range of one sheet (a 3-D reference through
  // EXTERNSHEET to this book) are kept; built-in and formula names are not.
  void ReadNames() {
    // Every sheet in file order, kept for use when the book is written back.
    for (auto& sh : book_.sheets) book_.xlsLoadedSheets.push_back(sh.get());
    // One entry per EXTERNSHEET item, the sheet pointer or nullptr when the index is negative or
    // too large.
    if (!biff5_)
      for (int16_t e : externSheets_)
        book_.xlsExternSheets.push_back(e >= 0 && e < static_cast<int>(book_.sheets.size()) ? book_.sheets[e].get() : nullptr);
    // In BIFF8, a name the model rejects is kept as raw bytes; in BIFF5 it is recorded as unkept
    // by the lambda in ReadName.
    for (auto& rec : names_)  // kept whole when the model can't take it: the writer puts its references to sheets right
      if (!ReadName(rec) && !biff5_) book_.xlsNames.emplace_back(reinterpret_cast<const char*>(rec.data()), rec.size());
  }
  // False when the model can't take the name.
  bool ReadName(const std::vector<uint8_t>& rec) {
    // Only BIFF5 records the loss; in BIFF8 the caller keeps the raw record, so nothing is lost.
    auto lost = [&](const char* what) {
      if (biff5_) book_.unkept.insert(what);
      return false;
    };
    {
      const uint8_t* d = rec.data();
      size_t len = rec.size();
      // A BIFF8 NAME has 14 bytes of fixed fields before its text.
      if (biff5_ || len < 14) {
        return lost("names that are not cell ranges");
      }
      // 0x01 marks a hidden name and 0x20 a built-in one, whose first character is a code rather
      // than text.
      uint16_t grbit = U16(d);
      // cch is the character count and cce the byte size of the formula. itab is a 1-based sheet
      // index, with 0 meaning the book as a whole.
      size_t cch = d[3], cce = U16(d + 4), itab = U16(d + 8);
      size_t pos = 14;
      if (pos >= len) return true;
      // Flags byte of the name text; bit 0 selects 2-byte characters.
      bool high = d[pos++] & 1;
      // For example, 4 characters with bit 0 set take 8 bytes.
      size_t bytes = cch * (high ? 2 : 1);
      if (bytes > len - pos) {
        return lost("names that are not cell ranges");
      }
      std::string name = high ? Utf16LeBytesToUtf8(d + pos, cch) : Latin1ToUtf8(d + pos, cch);
      pos += bytes;
      // Built-in names are taken only for print area and titles (codes 6 and 7) and the filter
      // range (code 13). Other codes are lost or kept raw.
      if (grbit & 0x20) {
        // d[pos - bytes] is the first byte of the name text, which is the code of a built-in name.
        uint8_t code = cch >= 1 ? d[pos - bytes] : 0xFF;
        if ((code == 0x06 || code == 0x07) && cce <= len - pos && ReadPrintName(code, d + pos, cce, itab)) return true;
        // The filter range must be a single 11-byte area token of one of three accepted ids, on a
        // sheet that exists.
        if (code == 0x0D && cce == 11 && cce <= len - pos && itab > 0 && itab <= book_.sheets.size() &&
            (d[pos] == 0x3B || d[pos] == 0x5B || d[pos] == 0x7B)) {
          // The range of the sheet's filter.
          const uint8_t* f = d + pos;
          AutoFilter& af = SheetFilter(*book_.sheets[itab - 1]);
          // Rows are at +3 and +5 and columns at +7 and +9. Only the low byte of each column word
          // is taken as the column.
          af.ref = Range{U16(f + 3), U16(f + 5), U16(f + 7) & 0xFF, U16(f + 9) & 0xFF};
          // A reversed range leaves hasRef false while the AutoFilter object itself stays on the
          // sheet.
          af.hasRef = af.ref.rowFirst <= af.ref.rowLast && af.ref.colFirst <= af.ref.colLast;
          return true;
        }
        // Picks the unkept label by code, so a failed code 6 or 7 reports print areas and titles.
        return lost(code == 0x0D ? "filters" : code == 0x06 || code == 0x07 ? "print areas and titles" : "built-in names");
      }
      // A user name that the model keeps only when its formula is one sheet area or one cell of a
      // sheet in this book.
      NamedRange n;
      n.name = std::move(name);
      n.hidden = grbit & 0x01;
      const uint8_t* f = d + pos;
      bool ok = false;
      if (cce <= len - pos) {
        // An 11-byte area token: the EXTERNSHEET index at +1, then rows and columns as in the
        // filter case.
        if (cce == 11 && (f[0] == 0x3B || f[0] == 0x5B || f[0] == 0x7B)) {
          ok = NameSheet(U16(f + 1), n) && SetRange(n, U16(f + 3), U16(f + 5), U16(f + 7) & 0xFF, U16(f + 9) & 0xFF);
        } else if (cce == 7 && (f[0] == 0x3A || f[0] == 0x5A || f[0] == 0x7A)) {
          ok = NameSheet(U16(f + 1), n) && SetRange(n, U16(f + 3), U16(f + 3), U16(f + 5) & 0xFF, U16(f + 5) & 0xFF);
        }
      }
      // A nonzero itab limits the name to one sheet. An index past the sheet list rejects the name
      // even when its formula was valid.
      if (itab > 0) {
        if (itab > book_.sheets.size()) ok = false;
        else n.scopeSheet = book_.sheets[itab - 1].get();
      }
      // Any name whose formula is not a plain area or cell ends here.
      if (!ok) {
        return lost("names that are not cell ranges");
      }
      book_.names.push_back(std::move(n));
    }
    return true;
  }
  // The print area (code 6) or print titles (code 7) of sheet itab - 1:
  // areas of that sheet, joined by a union when there are two.
  bool ReadPrintName(uint8_t code, const uint8_t* f, size_t cce, size_t itab) {
    // itab is 1-based, so 1 means the first sheet.
    if (itab == 0 || itab > book_.sheets.size()) return false;
    Sheet& s = *book_.sheets[itab - 1];
    std::vector<Range> areas;
    size_t i = 0;
    // Walks the formula tokens. Token 0x29 is skipped with its two following bytes, and 0x10 is a
    // single byte joining two areas. Area tokens are 11 bytes, and any other token makes the name
    // unreadable here.
    while (i < cce) {
      uint8_t t = f[i];
      if (t == 0x29 && i + 3 <= cce) {
        i += 3;
      } else if (t == 0x10) {
        // The joining token carries no data.
        i += 1;
      } else if ((t == 0x3B || t == 0x5B || t == 0x7B) && i + 11 <= cce) {
        NamedRange n;
        // Every area must lie on the sheet that the name belongs to, as reached through
        // EXTERNSHEET.
        if (!NameSheet(U16(f + i + 1), n) || n.sheet != &s) return false;
        areas.push_back(Range{U16(f + i + 3), U16(f + i + 5), U16(f + i + 7) & 0xFF, U16(f + i + 9) & 0xFF});
        i += 11;
      } else {
        return false;
      }
    }
    if (areas.empty()) return false;
    // A print area must be exactly one well-ordered area.
    if (code == 0x06) {
      if (areas.size() != 1 || areas[0].rowLast < areas[0].rowFirst || areas[0].colLast < areas[0].colFirst) return false;
      s.hasPrintArea = true;
      s.printArea = areas[0];
      return true;
    }
    // Print titles: an area covering all rows (0 to 65535 or more) repeats columns, and an area
    // covering all columns (0 to 255 or more) repeats rows. For example, rows 0–65535 and columns
    // 0–1 repeat columns 0 to 1.
    for (auto& a : areas) {
      if (a.rowFirst == 0 && a.rowLast >= 65535 && a.colFirst <= a.colLast) {
        s.hasRepeatCols = true;
        s.repeatColFirst = a.colFirst;
        s.repeatColLast = a.colLast;
      } else if (a.colFirst == 0 && a.colLast >= 255 && a.rowFirst <= a.rowLast) {
        s.hasRepeatRows = true;
        s.repeatRowFirst = a.rowFirst;
        s.repeatRowLast = a.rowLast;
      } else {
        return false;
      }
    }
    return true;
  }

  // Resolves an EXTERNSHEET index to a sheet of this book; an index out of range or an entry of -1
  // fails.
  bool NameSheet(uint16_t ixti, NamedRange& n) {
    if (ixti >= externSheets_.size()) return false;
    int sheet = externSheets_[ixti];
    if (sheet < 0 || sheet >= static_cast<int>(book_.sheets.size())) return false;
    n.sheet = book_.sheets[static_cast<size_t>(sheet)].get();
    return true;
  }
  // Refuses ranges whose last row or column comes before the first.
  static bool SetRange(NamedRange& n, int r1, int r2, int c1, int c2) {
    if (r2 < r1 || c2 < c1) return false;
    n.range = Range{r1, r2, c1, c2};
    return true;
  }

  // A hyperlink: a URL or file moniker and/or a place in the book.
  static AutoFilter& SheetFilter(Sheet& s) {
    // Creates the filter on first use, so AUTOFILTERINFO, AUTOFILTER and the filter-range name can
    // come in any order and still share one object.
    if (!s.autoFilter) {
      s.autoFilter = std::make_unique<AutoFilter>();
      s.autoFilter->sheet = &s;
      Register(s.autoFilter.get());
    }
    return *s.autoFilter;
  }

  // A chart sheet is kept whole: its records from its BOF to the EOF that closes it.
  bool KeepChartSheet(Sheet& s, uint32_t offset) {
    // Walks the chart's records from its own BOF and counts nesting, since a chart sheet may hold
    // embedded substreams with their own BOF and EOF.
    Records rs(p_, n_, offset);
    Record r;
    // For BOF, BOF, EOF, EOF the depth goes 1, 2, 1, 0, and the copy is taken at the final EOF.
    int depth = 0;
    while (rs.Next(r)) {
      if (r.id == kBof) ++depth;
      else if (r.id == kEof && --depth == 0) {
        // Copies every byte from the BOF to the end of the closing EOF, headers included.
        s.xlsChartStream.assign(reinterpret_cast<const char*>(p_ + offset), rs.pos() - offset);
        return true;
      }
      // The first record must be a BOF; otherwise depth is still 0 here and the chart is not kept.
      if (depth <= 0) return false;
    }
    return false;
  }

  // DV: a data validation of one or more ranges.
  bool ReadValidation(Sheet& s, const uint8_t* d, size_t len) {
    // A DV record has a 4-byte flags word, four texts, two formulas and a list of ranges. Any
    // length check that fails rejects the whole record.
    if (len < 4) return false;
    // The low 4 bits are the type, bits 4–6 the error style and bits 20–23 the operator. The
    // single bits set the blank, drop-down and message switches.
    uint32_t flags = U32(d);
    DataValidation v;
    v.type = flags & 0xF;
    v.errorStyle = (flags >> 4) & 7;
    v.allowBlank = flags & 0x100;
    v.hideDropDown = flags & 0x200;
    v.showInputMessage = flags & 0x40000;
    v.showErrorMessage = flags & 0x80000;
    v.op = (flags >> 20) & 0xF;
    size_t pos = 4;
    // Each text has a 2-byte character count.
    for (std::string* text : {&v.promptTitle, &v.errorTitle, &v.prompt, &v.error}) {
      if (!ReadUnicode(d, len, pos, 2, *text)) return false;
      // A text made of one zero character stands for no text.
      if (*text == std::string(1, '\0')) text->clear();  // how an empty text is stored
    }
    std::vector<std::pair<const uint8_t*, size_t>> formulas;
    // Each formula is a 2-byte size and two more bytes, then its tokens. Both are located once and
    // decoded later for every range.
    for (int k = 0; k < 2; ++k) {
      if (pos + 4 > len) return false;
      size_t cce = U16(d + pos);
      pos += 4;
      if (cce > len - pos) return false;
      formulas.emplace_back(d + pos, cce);
      pos += cce;
    }
    if (pos + 2 > len) return false;
    // Each range is 8 bytes: first row, last row, first column, last column.
    size_t count = U16(d + pos);
    pos += 2;
    // Compared against the remaining length, so a large count can't overflow the product.
    if (count * 8 > len - pos) return false;
    for (size_t i = 0; i < count; ++i, pos += 8) {
      // Each range gets its own copy of the shared settings, and its formulas are decoded relative
      // to that range's first cell.
      DataValidation one = v;
      one.range = Range{U16(d + pos), U16(d + pos + 2), U16(d + pos + 4), U16(d + pos + 6)};
      if (one.range.rowLast < one.range.rowFirst || one.range.colLast < one.range.colFirst) return false;
      for (int k = 0; k < 2; ++k) {
        auto [f, cce] = formulas[k];
        std::string& text = k == 0 ? one.value1 : one.value2;
        if (cce == 0) continue;
        // An explicit list is a single string token whose size exactly matches its text. For
        // example, "a\0b" in narrow characters gives cch 3 and cce 6, and becomes the text "a,b"
        // in quotes.
        if (f[0] == 0x17 && cce >= 3 && cce == 3 + static_cast<size_t>(f[1]) * ((f[2] & 1) ? 2 : 1)) {
          // A list written out: its items are parted by zero characters.
          size_t at = 1;
          std::string items;
          if (!ReadUnicode(f, cce, at, 1, items)) return false;
          // A zero byte inside the UTF-8 text can only come from a zero character, so the
          // replacement does not touch multibyte characters.
          for (char& c : items)
            if (c == '\0') c = ',';
          text = "\"" + items + "\"";
          continue;
        }
        FormulaContext ctx;
        ctx.row = one.range.rowFirst;
        ctx.col = one.range.colFirst;
        ctx.sheetNames = &sheetNames_;
        ctx.externSheets = &externSheets_;
        if (!DecompileFormula(f, cce, ctx, text)) return false;
      }
      s.validations.push_back(std::move(one));
    }
    return true;
  }

  // AUTOFILTER: the condition of one column of the sheet's filter.
  bool ReadFilterColumn(Sheet& s, const uint8_t* d, size_t len) {
    // An AUTOFILTER record has a 4-byte head and two 10-byte conditions, 24 bytes in all, before
    // any strings.
    if (len < 24) return false;
    AutoFilter& f = SheetFilter(s);
    auto c = std::make_unique<FilterColumn>();
    c->owner = &f;
    c->index = U16(d);
    // Bit 0x10 marks a top-10 filter. Bits 0x20 and 0x40 choose top and percent, and the bits from
    // 7 up give the count, so a grbit of 0x0510 gives top 10 by count.
    uint16_t grbit = U16(d + 2);
    if (grbit & 0x10) {
      c->filterType = 1;
      c->top10Top = grbit & 0x20;
      c->top10Percent = grbit & 0x40;
      c->top10Value = grbit >> 7;
    } else {
      // Two conditions; strings follow the two operands.
      size_t pos = 24;
      // The strings of both conditions follow the 24 bytes in order, so pos moves on only when a
      // condition actually carries a string.
      std::string value[2];
      int op[2] = {0, 0};
      bool used[2] = {false, false};
      for (int k = 0; k < 2; ++k) {
        // The first byte is the value type and the second the comparison code. For a string, byte
        // 6 is its character count.
        const uint8_t* doper = d + 4 + 10 * k;
        // Comparison codes 1–6 map to the model's operator numbers; code 0 and codes above 6 map
        // to -1, which drops the condition.
        static const int kOps[] = {-1, 3, 0, 4, 1, 5, 2};  // grbitSign -> the model's operator
        op[k] = doper[1] < 7 ? kOps[doper[1]] : -1;
        // Type 4 holds a full double in bytes 2–9, written with 15 significant digits.
        if (doper[0] == 4) {
          double x;
          std::memcpy(&x, doper + 2, 8);
          char buf[32];
          std::snprintf(buf, sizeof buf, "%.15g", x);
          value[k] = buf;
          used[k] = true;
        } else if (doper[0] == 2) {
          // Type 2 holds an RK number in bytes 2–5.
          char buf[32];
          std::snprintf(buf, sizeof buf, "%.15g", RkValue(U32(doper + 2)));
          value[k] = buf;
          used[k] = true;
        } else if (doper[0] == 6) {
          // Type 6 is a string, read from the tail with its own flags byte.
          size_t cch = doper[6];
          if (pos + 1 > len) return false;
          bool high = d[pos++] & 1;
          if (cch * (high ? 2 : 1) > len - pos) return false;
          value[k] = high ? Utf16LeBytesToUtf8(d + pos, cch) : Latin1ToUtf8(d + pos, cch);
          pos += cch * (high ? 2 : 1);
          used[k] = true;
        }
        // A condition with an unknown operator is dropped even when it had a value.
        if (op[k] < 0) used[k] = false;
      }
      // The low two bits of grbit join the two conditions: 1 means OR, anything else AND.
      bool orJoin = (grbit & 3) == 1;
      // Only equality conditions joined by OR become a list of values. For example, both
      // conditions with operator 0 and OR give filterType 0 with two values.
      bool equals = used[0] && op[0] == 0 && (!used[1] || (op[1] == 0 && orJoin));
      if (equals) {
        c->filterType = 0;
        for (int k = 0; k < 2; ++k)
          if (used[k]) c->values.push_back(value[k]);
      } else if (used[0]) {
        c->filterType = 2;
        c->op1 = op[0];
        c->v1 = value[0];
        if (used[1]) {
          c->op2 = op[1];
          c->v2 = value[1];
        }
        // AND is set only when there really is a second condition.
        c->andOp = !orJoin && used[1];
      }
    }
    Register(c.get());
    f.columns.push_back(std::move(c));
    return true;
  }

  // Reads an HLINK body. It starts with an 8-byte range, then the bytes up to offset 28, then a
  // flags word at 28. Optional parts follow in the order their flags are tested. It returns false
  // for any layout it does not take, and the caller then keeps the record raw.
  static bool ReadHyperlink(const uint8_t* d, size_t len, Hyperlink& link) {
    static const uint8_t kUrl[16] = {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                     0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
    static const uint8_t kFile[16] = {0x03, 0x03, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    // The flags word at offset 28 is the last fixed field.
    if (len < 32) return false;
    link.range = Range{U16(d), U16(d + 2), U16(d + 4), U16(d + 6)};
    if (link.range.rowLast < link.range.rowFirst || link.range.colLast < link.range.colFirst) return false;
    // Bit 0x01 means a moniker or UNC path, and 0x08 a location inside the book. 0x14 together
    // means a display text, 0x80 a target frame, and 0x100 with 0x01 a UNC path.
    uint32_t flags = U32(d + 28);
    size_t pos = 32;
    // Counted UTF-16 texts (count in characters, with the closing zero).
    auto text = [&](std::string& out) -> bool {
      if (pos + 4 > len) return false;
      // The count includes the closing zero. For example, n = 3 ending in 0 gives 2 characters,
      // and pos moves on by 6 bytes.
      size_t n = U32(d + pos);
      pos += 4;
      if (n > (len - pos) / 2) return false;
      // The closing zero is dropped only when present, so a text without one keeps every
      // character.
      size_t chars = n > 0 && U16(d + pos + (n - 1) * 2) == 0 ? n - 1 : n;
      out = Utf16LeBytesToUtf8(d + pos, chars);
      pos += n * 2;
      return true;
    };
    std::string ignored;
    // Both bits 0x04 and 0x10 must be set for the display text to be there.
    if ((flags & 0x14) == 0x14 && !text(link.display)) return false;  // shown text
    if (flags & 0x80) {
      if (!text(ignored)) return false;  // target frame
    }
    // A UNC path is a counted text, with no 16-byte identifier before it.
    if ((flags & 0x100) && (flags & 0x01)) {  // a UNC path
      if (!text(link.target)) return false;
    } else if (flags & 0x01) {
      if (pos + 16 > len) return false;
      const uint8_t* clsid = d + pos;
      pos += 16;
      // The URL form stores a byte count that must be even, then UTF-16 text with an optional
      // closing zero.
      if (std::memcmp(clsid, kUrl, 16) == 0) {
        if (pos + 4 > len) return false;
        size_t bytes = U32(d + pos);
        pos += 4;
        if (bytes > len - pos || bytes % 2) return false;
        size_t chars = bytes / 2;
        if (chars > 0 && U16(d + pos + (chars - 1) * 2) == 0) --chars;
        link.target = Utf16LeBytesToUtf8(d + pos, chars);
        pos += bytes;
      } else if (std::memcmp(clsid, kFile, 16) == 0) {
        // The file form starts with a count of "..\" steps up, then an 8-bit path with its length.
        if (pos + 6 > len) return false;
        // For example, up = 2 and the path a.xls give "..\..\a.xls".
        size_t up = U16(d + pos);
        size_t ansiLen = U32(d + pos + 2);
        pos += 6;
        if (ansiLen > len - pos) return false;
        std::string ansi(reinterpret_cast<const char*>(d + pos), ansiLen);
        if (!ansi.empty() && ansi.back() == '\0') ansi.pop_back();
        pos += ansiLen;
        std::string path;
        for (size_t i = 0; i < up; ++i) path += "..\\";
        path += Latin1ToUtf8(reinterpret_cast<const uint8_t*>(ansi.data()), ansi.size());
        // When 24 bytes and a size word follow, the size covers an optional block. If it holds a
        // byte count and the path in UTF-16 from its sixth byte on, that form replaces the 8-bit
        // path.
        if (pos + 24 + 4 <= len) {
          pos += 24;
          size_t extra = U32(d + pos);
          pos += 4;
          // The block is skipped as a whole, whether or not it held the UTF-16 path.
          if (extra >= 6 && extra <= len - pos) {
            size_t bytes = U32(d + pos);
            // bytes / 2 characters are read from the block's sixth byte on, within the `extra`
            // bytes.
            if (bytes + 6 <= extra) {  // the path again, in UTF-16
              path.clear();
              for (size_t i = 0; i < up; ++i) path += "..\\";
              path += Utf16LeBytesToUtf8(d + pos + 6, bytes / 2);
            }
            pos += extra;
          }
        }
        // A local file target keeps its Windows separators as stored.
        link.target = path;
      } else {
        return false;
      }
    }
    // The location is joined on with '#', so a link with only a location still ends up with a
    // target like "#Sheet2!A1".
    if (flags & 0x08) {
      std::string location;
      if (!text(location)) return false;
      link.target += "#" + location;
    }
    // A link that produced no target is treated as unreadable.
    return !link.target.empty();
  }

  // The first 14 bytes hold height, options, colour, weight, script and underline; the name
  // follows with a 1-byte count.
  bool ReadFont(const Record& r) {
    if (r.len < 15) return false;
    Font* f = nullptr;
    // The book already holds a default font, and the file's first font overwrites it. The file's
    // font order then matches book_.fonts from index 0.
    if (fileFonts_ == 0 && !book_.fonts.empty()) f = book_.fonts[0].get();  // replaces the default
    else f = book_.NewFont();
    ++fileFonts_;
    // The height is in twentieths of a point, so 200 gives 10. The division is integer division,
    // so 190 gives 9.
    f->size = U16(r.data) / 20;
    uint16_t grbit = U16(r.data + 2);
    f->italic = grbit & 0x02;
    f->strikeOut = grbit & 0x08;
    f->color = U16(r.data + 4);
    // A weight of 700 or more counts as bold; 400 does not.
    f->bold = U16(r.data + 6) >= 700;
    f->script = U16(r.data + 8);
    f->underline = r.data[10];
    size_t pos = 14;
    std::string name;
    bool ok = biff5_ ? ReadByteString(r.data, r.len, pos, 1, codePage_, name) : ReadUnicode(r.data, r.len, pos, 1, name);
    if (!ok) return false;
    f->name = name;
    return true;
  }

  bool ReadFormat(const Record& r) {
    if (r.len < 3) return false;
    int id = U16(r.data);
    size_t pos = 2;
    std::string picture;
    bool ok = biff5_ ? ReadByteString(r.data, r.len, pos, 1, codePage_, picture)
                     : ReadUnicode(r.data, r.len, pos, 2, picture);
    if (!ok) return false;
    // Format ids below 164 that match the built-in pattern for their id are not stored. Any other
    // id, or a built-in id with a different pattern, is stored as custom.
    if (id >= 164 || BuiltInNumFormat(id) != picture) book_.customNumFormats[id] = picture;
    return true;
  }

  // Turns the collected XF records into formats, building xfToFormat_ so that a cell's XF index
  // maps straight to a Format. The unused second parameter carries the record lengths, which Read
  // has already checked against the minimum.
  void BuildFormats(const std::vector<const uint8_t*>& xfs, const std::vector<size_t>&) {
    // Style XFs become no formats of their own: cells never point at them.
    Format* first = nullptr;
    // The first cell XF takes over the book's existing first format rather than adding another, so
    // a file's formats line up from index 0.
    bool reuseDefault = !book_.formats.empty();
    for (const uint8_t* d : xfs) {
      uint16_t attrs = U16(d + 4);
      bool style = attrs & 0x04;
      if (style) {
        // Style XFs keep their slot so that later cell XF indexes stay aligned; the slot is filled
        // with the default at the end.
        xfToFormat_.push_back(nullptr);
        continue;
      }
      // Only the very first cell XF reuses format 0; every later one is new.
      Format* f = reuseDefault ? book_.formats[0].get() : book_.NewFormat();
      reuseDefault = false;
      if (!first) first = f;
      int ifnt = U16(d);
      // The font list has no slot for file index 4, so file index 5 is list entry 4 and index 3 is
      // entry 3. An index past the list falls back to the first font, or to none when there are no
      // fonts.
      int pos = ifnt >= 4 ? ifnt - 1 : ifnt;
      f->font = pos >= 0 && pos < static_cast<int>(book_.fonts.size()) ? book_.fonts[pos].get()
                                                                         : (book_.fonts.empty() ? nullptr : book_.fonts[0].get());
      // The raw number-format id; ids 164 and up refer to customNumFormats.
      f->numFormat = U16(d + 2);
      f->locked = attrs & 0x01;
      f->hidden = attrs & 0x02;
      // Both layouts keep the alignment in the same byte.
      f->alignH = d[6] & 0x07;
      f->wrap = d[6] & 0x08;
      f->alignV = (d[6] >> 4) & 0x07;
      if (!biff5_) {
        f->rotation = d[7];
        f->indent = d[8] & 0x0F;
        f->shrinkToFit = d[8] & 0x10;
        // The two words at 10 and 14 pack the line styles in 4-bit fields and the colours in 7-bit
        // palette indexes. For example, b1 = 0x00000021 gives left style 1 and right style 2.
        uint32_t b1 = U32(d + 10), b2 = U32(d + 14);
        f->borderLeft = b1 & 0xF;
        f->borderRight = (b1 >> 4) & 0xF;
        f->borderTop = (b1 >> 8) & 0xF;
        f->borderBottom = (b1 >> 12) & 0xF;
        f->borderLeftColor = (b1 >> 16) & 0x7F;
        f->borderRightColor = (b1 >> 23) & 0x7F;
        f->borderDiagonal = (b1 >> 30) & 0x3;
        f->borderTopColor = b2 & 0x7F;
        f->borderBottomColor = (b2 >> 7) & 0x7F;
        f->borderDiagonalColor = (b2 >> 14) & 0x7F;
        f->borderDiagonalStyle = (b2 >> 21) & 0xF;
        f->fillPattern = (b2 >> 26) & 0x3F;
        uint16_t c = U16(d + 18);
        f->patternForegroundColor = c & 0x7F;
        f->patternBackgroundColor = (c >> 7) & 0x7F;
      } else {
        // Excel 5 keeps fill and borders in two other words.
        uint32_t a = U32(d + 8), b = U32(d + 12);
        // BIFF5 packs fill colours and pattern, plus bottom border, into the word at 8; top, left
        // and right go into the word at 12. Their line styles are 3 bits wide.
        f->patternForegroundColor = a & 0x7F;
        f->patternBackgroundColor = (a >> 7) & 0x7F;
        f->fillPattern = (a >> 16) & 0x3F;
        f->borderBottom = (a >> 22) & 0x7;
        f->borderBottomColor = (a >> 25) & 0x7F;
        f->borderTop = b & 0x7;
        f->borderLeft = (b >> 3) & 0x7;
        f->borderRight = (b >> 6) & 0x7;
        f->borderTopColor = (b >> 9) & 0x7F;
        f->borderLeftColor = (b >> 16) & 0x7F;
        f->borderRightColor = (b >> 23) & 0x7F;
      }
      xfToFormat_.push_back(f);
    }
    // With no cell XF at all, the book's own default format stands in.
    defaultFormat_ = first ? first : book_.DefaultFormat();
    for (auto& f : xfToFormat_)
      if (!f) f = defaultFormat_;
  }

  // An XF index past the table gives the default format, not a failure.
  Format* Xf(uint16_t index) const {
    return index < xfToFormat_.size() ? xfToFormat_[index] : defaultFormat_;
  }

  // The pieces of a text between the starts of its formatting runs (counted
  // in UTF-16 units), each with its font.
  std::vector<RichRun> RichRuns(const std::string& text, const std::vector<std::pair<uint16_t, uint16_t>>& runs) {
    // Cuts `text` at the start of each run, given in UTF-16 units. The units count 2 for
    // characters from U+10000 up, so the offsets match those in the file. For example, "ab😀c" with
    // runs at 0 and 3 gives "ab😀" and "c", because "c" starts at unit 4.
    std::vector<RichRun> out;
    auto font = [&](uint16_t ifnt) -> Font* {
      // The same font mapping as BuildFormats, except that an unknown index gives nullptr here,
      // not the first font.
      size_t pos = ifnt >= 4 ? ifnt - 1u : ifnt;
      return pos < book_.fonts.size() ? book_.fonts[pos].get() : nullptr;
    };
    size_t next = 0, units = 0, i = 0;
    RichRun current;
    while (i < text.size()) {
      // Several runs may start at or before the same point; only the last one opened applies, and
      // empty pieces are never emitted.
      while (next < runs.size() && runs[next].first <= units) {
        if (!current.text.empty()) out.push_back(current);
        current = RichRun{std::string(), font(runs[next].second)};
        ++next;
      }
      size_t start = i;
      char32_t cp = NextCodePoint(text, i);
      current.text.append(text, start, i - start);
      // Advances by the character's UTF-16 length, so a run boundary that falls inside a surrogate
      // pair takes effect at the next character.
      units += cp >= 0x10000 ? 2 : 1;
    }
    if (!current.text.empty()) out.push_back(current);
    return out;
  }

  // Reads the whole SST: the SST record plus every CONTINUE right after it. It leaves `rs` just
  // past them and fills sst_ and sstRuns_. A cut-off string fails the table, but a table with
  // fewer strings than claimed is kept.
  bool ReadSst(Records& rs, const Record& first) {
    Segments segs;
    if (first.len < 8) return false;
    // The unique-string count at offset 4 sets how many strings to read. The total count at offset
    // 0 is not used.
    uint32_t unique = U32(first.data + 4);
    // The strings start at offset 8.
    segs.Add(first.data + 8, first.len - 8);
    Record r;
    // Only CONTINUE records that directly follow are part of the table.
    while (rs.Peek(r) && r.id == kContinue) {
      rs.Next(r);
      segs.Add(r.data, r.len);
    }
    // A string takes at least three bytes: trust the count only that far.
    sst_.reserve(std::min<size_t>(unique, segs.Remaining() / 3));
    // The loop stops on the claimed count or at the end of the data, whichever comes first.
    for (uint32_t i = 0; i < unique; ++i) {
      uint16_t cch;
      uint8_t flags;
      // A string's fixed fields may straddle records without a flags byte; Chars handles the flags
      // bytes inside the text.
      if (!segs.U16v(cch) || !segs.U8(flags)) break;  // fewer strings than claimed: keep what is there
      uint16_t runs = 0;
      uint32_t ext = 0;
      // The run count and extension size come before the characters, but their data comes after
      // them.
      if ((flags & 0x08) && !segs.U16v(runs)) return false;
      if ((flags & 0x04) && !segs.U32v(ext)) return false;
      std::string s;
      // Bit 0 of the string's own flags gives the width of its first segment only.
      if (!segs.Chars(cch, flags & 1, s)) return false;
      if (runs > 0) {
        // Formatting runs: from character ich on, font ifnt.
        std::vector<std::pair<uint16_t, uint16_t>> list;
        for (uint16_t k = 0; k < runs; ++k) {
          uint16_t ich, ifnt;
          if (!segs.U16v(ich) || !segs.U16v(ifnt)) return false;
          list.emplace_back(ich, ifnt);
        }
        // Keyed by the string's index in sst_, which LABELSST uses to find both text and runs.
        sstRuns_[sst_.size()] = std::move(list);
      }
      // An extension larger than what remains fails the table at once, without walking the
      // segments.
      if (ext > segs.Remaining()) return false;
      if (!segs.Skip(ext)) return false;
      // Each string is a cell's worth of the budget, whatever its length.
      if (!budget_.Take(1, s.size())) return false;
      sst_.push_back(std::move(s));
    }
    return true;
  }

  // Reads one worksheet from its BOF to its EOF. It fills cells, row and column settings, page
  // setup, links, validations, filters and comments. It keeps the drawing records and the records
  // the writer does not make as raw bytes. Per-sheet state is all local, apart from the
  // shared-formula maps, which are cleared at the end.
  bool ReadSheet(Sheet& s, int index, uint32_t offset) {
    Records rs(p_, n_, offset);
    Record r;
    if (!rs.Next(r) || r.id != kBof) return Damaged("sheet \"" + s.name + "\" does not start with BOF");
    Cell* pendingString = nullptr;  // formula waiting for its STRING record
    bool withoutEmpty = opt_.mode == kLoadWithoutEmptyCells;
    int lastObjId = -1;
    int txoObjId = -1;
    std::map<int, std::string> objText;
    struct PendingNote {
      int row, col, obj;
      std::string author;
    };
    std::vector<PendingNote> notes;
    int depth = 0;  // embedded substreams (charts) have their own BOF/EOF
    std::string raw;
    bool lastWasDrawing = false, pictures = false;
    // A cell past column IV (or row 65536) is no cell of an .xls sheet.
    bool outside = false;
    // Places one cell and returns it, or nullptr when the cell is out of the load window or over
    // budget. The cell is cleared first, so a second record for the same cell replaces the first
    // entirely.
    auto put = [&](int row, int col, uint16_t xf, uint8_t type) -> Cell* {
      // A position outside the sheet does not fail at once; the flag is checked after the record
      // is handled.
      if (row < 0 || row >= kXlsRows || col < 0 || col >= kXlsCols) {
        outside = true;
        return nullptr;
      }
      // Cells outside the requested sheet or rows are skipped quietly and not counted.
      if (!opt_.Wanted(index, row)) return nullptr;
      if (!budget_.Take(1, 0)) return nullptr;
      Cell& c = s.At(row, col);
      c = Cell{};
      c.type = type;
      c.format = Xf(xf);
      return &c;
    };
    // Records the writer makes itself (or leaves out); any other goes back as it was.
    static const std::set<int> kMade = {
        0x0809, 0x000A, 0x020B, 0x00D7, 0x0200, 0x0208, 0x007D, 0x0203, 0x027E, 0x00BD, 0x0204, 0x00FD, 0x0205,
        0x0201, 0x00BE, 0x0006, 0x04BC, 0x0207, 0x0221, 0x0236, 0x002A, 0x002B, 0x0083, 0x0084, 0x0012, 0x0026,
        0x0027, 0x0028, 0x0029, 0x0081, 0x0014, 0x0015, 0x00A1, 0x001A, 0x001B, 0x023E, 0x00A0, 0x00E5, 0x01B8,
        0x0041, 0x003C, 0x00EC, 0x005D, 0x01B6, 0x007F, 0x001C, 0x00ED, 0x0013, 0x0063, 0x00DD, 0x01B2, 0x01BE,
        0x009D, 0x009E, 0x009B, 0x0800, 0x0862, 0x000D};
    // Conditional-format ids, kept in zone 3 when they come after the window record.
    static const std::set<int> kWithConditions = {0x01B0, 0x01B1, 0x0879, 0x087A, 0x087B, 0x00EF, 0x015F};
    static const std::set<int> kWithWindow = {0x001D, 0x01AA, 0x01AB, 0x0862};
    // 0 before any cell data, 1 once dimensions, rows or cells appear, and 2 once record 0x023E
    // has been seen. After that, kept records go to slot 2, 3 or 4 by the sets above, so each
    // lands back in the same part of the sheet.
    int zone = 0;  // see Sheet::xlsRaw
    bool rawLink = false;  // the last HLINK was kept as it was
    std::string* keptTo = nullptr;
    while (rs.Next(r)) {
      const uint8_t* d = r.data;
      size_t len = r.len;
      // Inside an embedded substream every record goes to the drawing bytes, including the nested
      // EOF that brings depth back to 0.
      if (depth > 0 || r.id == kBof) {
        // A chart's own records, kept with the drawing that holds it.
        raw.append(reinterpret_cast<const char*>(p_ + r.offset), 4 + r.len);
        if (r.id == kBof) ++depth;
        else if (r.id == kEof) --depth;
        pictures = true;
        continue;
      }
      // The sheet's own EOF, at depth 0, ends it; a nested EOF has already been handled above.
      if (r.id == kEof) break;
      // Zone only moves forward, so a late cell record can't send later records back to slot 1.
      if (r.id == kDimensions || r.id == kRow || r.id == kNumber || r.id == kRk || r.id == kLabelSst || r.id == kFormula)
        zone = std::max(zone, 1);
      if (r.id == 0x023E) zone = 2;
      // CONTINUE records follow the kept record before them into the same slot.
      if (r.id == kContinue && keptTo) {
        keptTo->append(reinterpret_cast<const char*>(p_ + r.offset), 4 + r.len);
        continue;
      }
      keptTo = nullptr;
      // OBJ and TXO are excluded because the drawing bytes keep them.
      if (!biff5_ && !kMade.count(r.id) && !(r.id == kObj || r.id == kTxo)) {
        // For example, a record after the window record that is in neither set goes to slot 4.
        int at = zone < 2 ? zone : kWithWindow.count(r.id) ? 2 : kWithConditions.count(r.id) ? 3 : 4;
        keptTo = &s.xlsRaw[at];
        keptTo->append(reinterpret_cast<const char*>(p_ + r.offset), 4 + r.len);
        s.xlsRawIds.insert(r.id);
      } else if (!biff5_ && (r.id == 0x0013 || r.id == 0x0063 || r.id == 0x00DD)) {
        // Protection of a sheet beside its switch (password, objects, scenarios).
        s.xlsRaw[0].append(reinterpret_cast<const char*>(p_ + r.offset), 4 + r.len);
      }
      // Drawing records are kept as they are, in case the sheet holds pictures.
      bool drawingRecord = r.id == 0x00EC || r.id == kObj || r.id == kTxo || r.id == 0x007F || r.id == kNote ||
                           r.id == 0x00ED || (r.id == kContinue && lastWasDrawing);
      // Remembers whether this record was a drawing record, so that a CONTINUE after a drawing
      // record joins the drawing bytes.
      lastWasDrawing = drawingRecord;
      if (drawingRecord) raw.append(reinterpret_cast<const char*>(p_ + r.offset), 4 + r.len);
      // Records that may come between a formula and its STRING leave it waiting; any other record
      // drops it, so a stray STRING can't land on the wrong cell.
      if (pendingString && r.id != kString && r.id != kShrFmla && r.id != 0x0221 && r.id != 0x0236) {
        pendingString = nullptr;
      }
      switch (r.id) {
        case kNumber:
          // Row, column and XF take 6 bytes and the double 8 more.
          if (len < 14) return Damaged("bad NUMBER record");
          if (Cell* c = put(U16(d), U16(d + 2), U16(d + 4), CELLTYPE_NUMBER)) c->num = F64(d + 6);
          break;
        case kRk:
          if (len < 10) return Damaged("bad RK record");
          if (Cell* c = put(U16(d), U16(d + 2), U16(d + 4), CELLTYPE_NUMBER)) c->num = RkValue(U32(d + 6));
          break;
        case kMulRk: {
          // 4 bytes of row and first column, a 6-byte XF and RK pair per cell, and a 2-byte last
          // column at the end. An 18-byte record holds two cells.
          if (len < 6 || (len - 6) % 6 != 0) return Damaged("bad MULRK record");
          int row = U16(d), col = U16(d + 2);
          // The trailing last-column field is not read; the cell count comes only from the length.
          size_t n = (len - 6) / 6;
          for (size_t i = 0; i < n; ++i)
            if (Cell* c = put(row, col + static_cast<int>(i), U16(d + 4 + i * 6), CELLTYPE_NUMBER))
              c->num = RkValue(U32(d + 6 + i * 6));
          break;
        }
        case kLabelSst: {
          if (len < 10) return Damaged("bad LABELSST record");
          // The index into the shared strings read with the globals.
          uint32_t isst = U32(d + 6);
          // A bad index fails the whole load rather than leaving an empty cell.
          if (isst >= sst_.size()) return Damaged("a cell names a shared string that does not exist");
          if (Cell* c = put(U16(d), U16(d + 2), U16(d + 4), CELLTYPE_STRING)) {
            // The string's bytes are counted before it is copied, so a budget already spent leaves
            // the cell empty and stops the sheet after this record.
            budget_.Take(0, sst_[isst].size());
            if (!budget_.Over()) c->str = sst_[isst];
            auto runs = sstRuns_.find(isst);
            if (runs != sstRuns_.end() && !budget_.Over()) {
              budget_.Take(0, c->str.size() + runs->second.size() * sizeof(RichRun));
              c->rich = RichRuns(c->str, runs->second);
            }
          }
          break;
        }
        case kLabel: {
          if (len < 8) return Damaged("bad LABEL record");
          size_t pos = 6;
          std::string text;
          bool ok = biff5_ ? ReadByteString(d, len, pos, 2, codePage_, text) : ReadUnicode(d, len, pos, 2, text);
          if (!ok) return Damaged("bad LABEL record");
          if (Cell* c = put(U16(d), U16(d + 2), U16(d + 4), CELLTYPE_STRING)) {
            budget_.Take(0, text.size());
            c->str = std::move(text);
          }
          break;
        }
        case kBoolErr: {
          if (len < 8) return Damaged("bad BOOLERR record");
          // Byte 7 picks error over boolean, and byte 6 is the error code or the boolean value.
          bool isError = d[7] != 0;
          if (Cell* c = put(U16(d), U16(d + 2), U16(d + 4), isError ? CELLTYPE_ERROR : CELLTYPE_BOOLEAN)) {
            if (isError) c->error = d[6];
            else c->num = d[6] ? 1 : 0;
          }
          break;
        }
        case kBlank:
          if (len < 6) return Damaged("bad BLANK record");
          // A kLoadWithoutEmptyCells load skips blank cells, and marks the sheet so the loss is
          // known.
          if (withoutEmpty) s.unkept.insert("blank cells the load left out");
          else put(U16(d), U16(d + 2), U16(d + 4), CELLTYPE_BLANK);
          break;
        case kMulBlank: {
          // 4 bytes of row and first column, a 2-byte XF per cell, and a 2-byte last column; 12
          // bytes hold three blanks.
          if (len < 6 || (len - 6) % 2 != 0) return Damaged("bad MULBLANK record");
          if (withoutEmpty) {
            s.unkept.insert("blank cells the load left out");
            break;
          }
          int row = U16(d), col = U16(d + 2);
          size_t n = (len - 6) / 2;
          for (size_t i = 0; i < n; ++i) put(row, col + static_cast<int>(i), U16(d + 4 + i * 2), CELLTYPE_BLANK);
          break;
        }
        case kFormula: {
          if (len < 22) return Damaged("bad FORMULA record");
          int row = U16(d), col = U16(d + 2);
          // The cached result is 8 bytes at offset 6, and the token size follows at offset 20.
          const uint8_t* res = d + 6;
          uint8_t type = CELLTYPE_NUMBER;
          // When the last two result bytes are 0xFFFF the result is not a number, and byte 0 gives
          // its kind.
          bool special = res[6] == 0xFF && res[7] == 0xFF;
          if (special) {
            switch (res[0]) {
              // A string result's text comes in the next STRING record.
              case 0: type = CELLTYPE_STRING; break;
              case 1: type = CELLTYPE_BOOLEAN; break;
              case 2: type = CELLTYPE_ERROR; break;
              // Kind 3 is a string cell with no following STRING record, so its text stays empty.
              case 3: type = CELLTYPE_STRING; break;  // empty string
              default: type = CELLTYPE_NUMBER; break;
            }
          }
          Cell* c = put(row, col, U16(d + 4), type);
          if (!c) break;
          c->isFormula = true;
          if (!special) c->num = F64(res);
          else if (type == CELLTYPE_BOOLEAN) c->num = res[2] ? 1 : 0;
          else if (type == CELLTYPE_ERROR) c->error = res[2];
          if (special && res[0] == 0) pendingString = c;
          // Tokens start at offset 22, and a size past the record is damage.
          size_t cce = U16(d + 20);
          if (cce > len - 22) return Damaged("formula runs past its record");
          FormulaContext ctx;
          ctx.row = row;
          ctx.col = col;
          ctx.sheetNames = &sheetNames_;
          ctx.externSheets = &externSheets_;
          ctx.biff5 = biff5_;
          std::string text;
          if (DecompileFormula(d + 22, cce, ctx, text)) {
            c->formula = std::move(text);
          } else if (cce >= 5 && d[22] == 0x01) {
            // Part of a shared formula: its tokens come in a SHRFMLA record,
            // which follows the first cell of the block.
            // The tokens name the block's first cell; the block is found by it.
            std::pair<int, int> base{U16(d + 23), U16(d + 25)};
            // If the block's SHRFMLA was already seen, decode at once. A cell outside the block's
            // range is left without a formula text.
            auto b = sharedBlocks_.find(base);
            if (b != sharedBlocks_.end()) {
              if (row >= b->second.rowFirst && row <= b->second.rowLast && col >= b->second.colFirst &&
                  col <= b->second.colLast && DecompileFormula(b->second.rgce.data(), b->second.rgce.size(), ctx, text))
                c->formula = std::move(text);
            } else {
              // Otherwise the cell waits under its block's first cell until that SHRFMLA arrives.
              sharedRefs_[base].push_back({c, base.first, base.second, row, col});
            }
          }
          // The formula text counts toward the budget, even when it stayed empty.
          budget_.Take(0, c->formula.size());
          break;
        }
        case kShrFmla: {
          // Shared formula: range, then its tokens with cell-relative references.
          if (len < 10) break;
          // Rows are 16-bit and columns a single byte each. The token size is at offset 8 and the
          // tokens start at 10.
          int rowFirst = U16(d), rowLast = U16(d + 2), colFirst = d[4], colLast = d[5];
          size_t cce = U16(d + 8);
          if (cce > len - 10) return Damaged("shared formula runs past its record");
          // Cells that came before this SHRFMLA and name this block's first cell are decoded now,
          // each relative to its own position.
          auto waiting = sharedRefs_.find({rowFirst, colFirst});
          if (waiting != sharedRefs_.end()) {
            for (auto& sr : waiting->second) {
              // Cells outside the block's range are skipped and keep no formula text.
              if (sr.row < rowFirst || sr.row > rowLast || sr.col < colFirst || sr.col > colLast) continue;
              FormulaContext ctx;
              ctx.row = sr.row;
              ctx.col = sr.col;
              ctx.sheetNames = &sheetNames_;
              ctx.externSheets = &externSheets_;
              std::string text;
              if (DecompileFormula(d + 10, cce, ctx, text)) {
                budget_.Take(0, text.size());
                sr.cell->formula = std::move(text);
              }
            }
            // Waiting cells are resolved once, whether decoding succeeded or not.
            sharedRefs_.erase(waiting);
          }
          // try_emplace keeps the first block stored at a position, so a later SHRFMLA with the
          // same first cell doesn't replace it.
          sharedBlocks_.try_emplace({rowFirst, colFirst},
                                    SharedBlock{std::vector<uint8_t>(d + 10, d + 10 + cce), rowFirst, rowLast, colFirst, colLast});
          break;
        }
        case kString: {
          // A STRING with no formula waiting for it is ignored.
          if (!pendingString) break;
          size_t pos = 0;
          std::string text;
          bool ok;
          if (biff5_) {
            ok = ReadByteString(d, len, pos, 2, codePage_, text);
          } else {
            // A long result goes on in CONTINUE records, each with fresh flags.
            ok = len >= 3;
            // Needs the 2-byte count and the flags byte.
            if (ok) {
              size_t cch = U16(d);
              bool high = d[2] & 1;
              std::string units;
              // The first record holds as many characters as fit, up to the count.
              size_t n = std::min(cch, (len - 3) / (high ? 2 : 1));
              // Collects UTF-16LE units. An 8-bit character becomes its byte followed by a zero
              // high byte.
              auto take = [&](const uint8_t* p, size_t count, bool wide) {
                for (size_t k = 0; k < count; ++k) {
                  units.push_back(static_cast<char>(wide ? p[2 * k] : p[k]));
                  units.push_back(static_cast<char>(wide ? p[2 * k + 1] : 0));
                }
              };
              take(d + 3, n, high);
              Record next;
              // Each CONTINUE begins with a flags byte whose bit 0 gives its width. For example,
              // cch 5 with 3 narrow characters first, then a CONTINUE of 0x01 and 4 bytes,
              // supplies the last 2.
              while (units.size() / 2 < cch && rs.Peek(next) && next.id == kContinue && next.len >= 1) {
                rs.Next(next);
                bool wide = next.data[0] & 1;
                take(next.data + 1, std::min(cch - units.size() / 2, (next.len - 1) / (wide ? 2 : 1)), wide);
              }
              // A result cut short before cch characters is damage.
              ok = units.size() / 2 == cch;
              text = Utf16LeBytesToUtf8(reinterpret_cast<const uint8_t*>(units.data()), units.size() / 2);
            }
          }
          if (!ok) return Damaged("bad STRING record");
          budget_.Take(0, text.size());
          pendingString->str = std::move(text);
          pendingString = nullptr;
          break;
        }
        case kMergedCells: {
          if (len < 2) return Damaged("bad MERGEDCELLS record");
          size_t count = U16(d);
          // Each range is 8 bytes; three ranges need 26 bytes.
          if (2 + count * 8 > len) return Damaged("MERGEDCELLS claims more ranges than it holds");
          for (size_t i = 0; i < count; ++i) {
            const uint8_t* m = d + 2 + i * 8;
            Range rg{U16(m), U16(m + 2), U16(m + 4), U16(m + 6)};
            // Backwards ranges and ranges past kMaxCol are skipped quietly, not treated as damage.
            if (rg.rowFirst <= rg.rowLast && rg.colFirst <= rg.colLast && rg.colLast <= kMaxCol)
              s.merges.push_back(rg);
          }
          break;
        }
        case kRow: {
          if (len < 16) break;
          int row = U16(d);
          // Height in twentieths of a point at offset 6; the top bit is masked off, so 300 gives
          // 15.0.
          uint16_t height = U16(d + 6);
          uint32_t grbit = U32(d + 12);
          bool custom = (grbit & 0x40) != 0;
          bool hidden = (grbit & 0x20) != 0;
          int level = grbit & 0x7;
          if (grbit & 0x80) s.unkept.insert("row groups and formats");
          // A row gets a RowInfo only when it has a custom height, is hidden or has an outline
          // level, and only when it lies in the load window.
          if (!(custom || hidden || level) || !opt_.Wanted(index, row)) break;
          RowInfo& ri = s.rowInfo[row];
          if (custom) ri.height = (height & 0x7FFF) / 20.0;
          ri.hidden = hidden;
          ri.level = level;
          ri.collapsed = grbit & 0x10;
          break;
        }
        // These settings records store a 16-bit switch; any nonzero value counts as on.
        case 0x002A: if (len >= 2) s.printRowCol = U16(d) != 0; break;
        case 0x002B: if (len >= 2) s.printGridlines = U16(d) != 0; break;
        case 0x0083: if (len >= 2) s.hCenter = U16(d) != 0; break;
        case 0x0084: if (len >= 2) s.vCenter = U16(d) != 0; break;
        case 0x0012: if (len >= 2) s.protect = U16(d) != 0; break;
        // The four margins are doubles in the record's first 8 bytes.
        case 0x0026: if (len >= 8) s.marginLeft = F64(d); break;
        case 0x0027: if (len >= 8) s.marginRight = F64(d); break;
        case 0x0028: if (len >= 8) s.marginTop = F64(d); break;
        case 0x0029: if (len >= 8) s.marginBottom = F64(d); break;
        // Bits 0x40, 0x80 and 0x100 of this word set summaryBelow, summaryRight and fitToPage.
        case 0x0081:
          if (len >= 2) {
            uint16_t g = U16(d);
            s.summaryBelow = g & 0x40;
            s.summaryRight = g & 0x80;
            s.fitToPage = g & 0x100;
          }
          break;
        case 0x0014:
        case 0x0015: {
          // Header and footer text in BIFF8 only, with a 2-byte count; an unreadable text leaves
          // the old value.
          if (biff5_ || len < 3) break;
          size_t pos = 0;
          std::string text;
          if (ReadUnicode(d, len, pos, 2, text)) (r.id == 0x0014 ? s.header : s.footer) = std::move(text);
          break;
        }
        case 0x00A1:
          // Needs the full 34 bytes, with the two doubles at 16 and 24.
          if (len >= 34) {
            s.paper = U16(d);
            s.printZoom = U16(d + 2);
            s.fitWidth = U16(d + 6);
            s.fitHeight = U16(d + 8);
            // Orientation is landscape when bit 0x02 is clear.
            s.landscape = !(U16(d + 10) & 0x02);
            s.headerMargin = F64(d + 16);
            s.footerMargin = F64(d + 24);
          }
          break;
        case 0x001A:
        case 0x001B: {
          if (len < 2) break;
          // Each break is 6 bytes and only its first 16-bit field is kept. 0x001B fills horBreaks
          // and 0x001A verBreaks.
          size_t count = U16(d);
          if (2 + count * 6 > len) return Damaged("page breaks run past their record");
          auto& v = r.id == 0x001B ? s.horBreaks : s.verBreaks;
          for (size_t i = 0; i < count; ++i) v.push_back(U16(d + 2 + i * 6));
          // Sorted and made unique, so repeated records add no duplicate breaks.
          std::sort(v.begin(), v.end());
          v.erase(std::unique(v.begin(), v.end()), v.end());
          break;
        }
        case 0x023E:
          if (len >= 6) {
            uint16_t g = U16(d);
            // The bit taken as frozen is also what lets record 0x0041 below keep its split.
            s.xlsFrozen = g & 0x08;
            s.displayGridlines = g & 0x02;
            s.rightToLeft = g & 0x40;
            s.topRow = U16(d + 2);
            s.leftCol = U16(d + 4);
          }
          break;
        case 0x00A0:
          if (len >= 4 && U16(d + 2) != 0) {
            // Numerator over denominator as a percentage, with integer division: 3/4 gives 75.
            // Results outside 10–400 leave the zoom unchanged.
            int zoom = U16(d) * 100 / U16(d + 2);
            if (zoom >= 10 && zoom <= 400) s.zoom = zoom;
          }
          break;
        case kColInfo: {
          if (len < 10) break;
          // The last column is capped at 255, and a range that becomes empty is skipped.
          int first = U16(d), last = std::min<int>(U16(d + 2), 255);
          if (first > last) break;
          // The width is in 1/256 of a character, so 2560 gives 10.0.
          double width = U16(d + 4) / 256.0;
          uint16_t grbit = U16(d + 8);
          // Columns whose XF is neither 15 nor 0 are marked as having formats that are not kept.
          if (U16(d + 6) != 15 && U16(d + 6) != 0) s.unkept.insert("column groups and formats");
          for (int c = first; c <= last; ++c) {
            ColInfo& ci = s.colInfo[c];
            ci.width = width;
            ci.hidden = grbit & 1;
            ci.level = (grbit >> 8) & 7;
            ci.collapsed = grbit & 0x1000;
          }
          break;
        }
        case kObj:
          // The first sub-record has id 0x15, with the object type at +4 and the object id at +6.
          // The id ties a later TXO, and the NOTE that names it, to this object.
          if (len >= 8 && U16(d) == 0x15) {
            lastObjId = U16(d + 6);
            uint16_t ot = U16(d + 4);
            if (ot != 0x19) pictures = true;  // charts, shapes and controls go back with the pictures
          } else if (len >= 6 && U16(d + 4) == 0x08) {  // the older layout: a count, then the object kind
            pictures = true;
          } else if (biff5_) {
            s.unkept.insert("drawing objects");
          } else {
            pictures = true;
          }
          break;
        case 0x007F: pictures = true; break;  // IMDATA
        case 0x000D:  // CALCMODE, the same on every sheet
          // 0xFFFF becomes 2, 0 stays 0, and any other value becomes 1. The last sheet read sets
          // the book's value.
          if (!biff5_ && len >= 2) book_.calcMode = U16(d) == 0xFFFF ? 2 : U16(d) == 0 ? 0 : 1;
          break;
        case 0x0862:  // SHEETEXT: the tab colour, a palette index
          // Needs a size field of at least 0x14 at offset 12; an index of 0x7F leaves the tab
          // colour unset.
          if (!biff5_ && len >= 20 && U32(d + 12) >= 0x14 && (U32(d + 16) & 0x7F) != 0x7F) s.tabColor = U32(d + 16) & 0x7F;
          break;
        case 0x0800:  // HLINKTOOLTIP: the text shown over the last link with its range
          // When the link before it was kept raw, its tooltip is kept raw right after it, so the
          // pair goes back together.
          if (rawLink) {
            s.xlsRaw[4].append(reinterpret_cast<const char*>(p_ + r.offset), 4 + r.len);
          } else if (!biff5_ && len >= 10 && !s.hyperlinks.empty()) {
            // The tooltip text starts at offset 10 and fills the rest of the record; a trailing
            // zero is dropped.
            size_t chars = (len - 10) / 2;
            if (chars > 0 && U16(d + 10 + (chars - 1) * 2) == 0) --chars;
            s.hyperlinks.back().tooltip = Utf16LeBytesToUtf8(d + 10, chars);
          }
          break;
        case 0x01B8: {  // HLINK
          Hyperlink link;
          // Cleared for every HLINK, so a tooltip only follows the link directly before it.
          rawLink = false;
          if (!biff5_ && ReadHyperlink(d, len, link)) {
            s.hyperlinks.push_back(std::move(link));
          } else if (!biff5_) {
            // A link of a kind the model does not read goes back as it was.
            s.xlsRaw[4].append(reinterpret_cast<const char*>(p_ + r.offset), 4 + r.len);
            s.xlsRawIds.insert(0x01B8);
            rawLink = true;
          } else {
            s.unkept.insert("hyperlinks of other kinds");
          }
          break;
        }
        case 0x01BE:
          // A validation the reader can't take is reported lost; the model holds no raw copy of
          // it.
          if (biff5_ || !ReadValidation(s, d, len)) s.unkept.insert("data validations");
          break;
        case 0x01B2: if (biff5_) s.unkept.insert("data validations"); break;
        case 0x009D: case 0x009B:
          if (biff5_) s.unkept.insert("filters");
          else SheetFilter(s);
          break;
        case 0x009E:
          if (biff5_ || !ReadFilterColumn(s, d, len)) s.unkept.insert("filters");
          break;
        case 0x01B0: case 0x01B1: case 0x087A: case 0x087B: if (biff5_) s.unkept.insert("conditional formats"); break;
        case 0x0041:
          // Frozen panes are the model's; a split that moves is not.
          if (len >= 4 && s.xlsFrozen) {
            // The split position is kept only after a window record has marked the panes frozen.
            s.splitCol = U16(d);
            s.splitRow = U16(d + 2);
          } else {
            s.unkept.insert("split panes");
          }
          break;
        case 0x0013: if (biff5_ && len >= 2 && U16(d) != 0) s.unkept.insert("sheet protection settings"); break;
        case 0x00E9: if (biff5_) s.unkept.insert("pictures"); break;  // background picture
        case kTxo: {
          if (biff5_ || len < 12) break;
          // The character count is at offset 10; the text itself is in the CONTINUE records that
          // follow.
          size_t cch = U16(d + 10);
          // The text belongs to the OBJ just before it, or to -1 when there was none.
          txoObjId = lastObjId;
          // The text runs over CONTINUE records, each with its own option flags.
          std::string units;  // UTF-16LE
          Record next;
          // These CONTINUE records are taken here, so the main loop never sees them; they join the
          // drawing bytes here instead.
          while (units.size() < cch * 2 && rs.Peek(next) && next.id == kContinue && next.len >= 1) {
            rs.Next(next);
            raw.append(reinterpret_cast<const char*>(p_ + next.offset), 4 + next.len);
            // Each CONTINUE's first byte sets its width, so narrow and wide pieces can mix within
            // one text.
            bool high = next.data[0] & 1;
            size_t avail = (next.len - 1) / (high ? 2 : 1);
            size_t n = std::min(cch - units.size() / 2, avail);
            for (size_t k = 0; k < n; ++k) {
              units.push_back(static_cast<char>(high ? next.data[1 + 2 * k] : next.data[1 + k]));
              units.push_back(static_cast<char>(high ? next.data[2 + 2 * k] : 0));
            }
          }
          // A text cut short is kept as far as it was read.
          objText[txoObjId] = Utf16LeBytesToUtf8(reinterpret_cast<const uint8_t*>(units.data()), units.size() / 2);
          break;
        }
        case kNote: {
          if (biff5_) s.unkept.insert("comments");
          if (biff5_ || len < 8) break;
          // Row, column and object id are at 0, 2 and 6; the author follows from offset 8 with a
          // 2-byte count.
          PendingNote note{U16(d), U16(d + 2), U16(d + 6), {}};
          size_t pos = 8;
          // A missing or unreadable author leaves it empty and still keeps the note.
          if (pos < len) ReadUnicode(d, len, pos, 2, note.author);
          notes.push_back(std::move(note));
          break;
        }
        default:
          break;
      }
      // Checked after each record, so one cell outside the sheet's 65536 rows and 256 columns
      // fails the load.
      if (outside)
        return Damaged("a cell of sheet \"" + s.name + "\" lies outside the sheet's 65536 rows and 256 columns");
      if (budget_.Over()) return book_.Fail(budget_.Message());
    }
    // A record running past the stream ends the loop early, so it is checked before the other
    // end-of-sheet tests.
    if (rs.bad()) return Damaged("a record runs past the end of the stream");
    // Charges the sheet's whole area against the budget once its cells are in.
    if (!budget_.TakeArea(s)) return book_.Fail(budget_.Message());
    // Finds the next sheet's start after this one. For example, with starts 1000 and 5000, a sheet
    // at 1000 that ends at 5200 has overlapped.
    if (auto next = std::upper_bound(sheetStarts_.begin(), sheetStarts_.end(), offset);
        next != sheetStarts_.end() && rs.pos() > *next)
      return Damaged("sheet records overlap another sheet's");
    // Notes are matched to their texts only now, because the TXO for a note's object can come
    // before or after the NOTE.
    for (auto& n : notes) {
      if (!ValidCell(n.row, n.col)) continue;
      Comment& c = s.comments[{n.row, n.col}];
      // A note whose object had no text gets an empty text.
      c.text = objText[n.obj];
      c.author = n.author;
    }
    // Drawing records of every sheet are stored, and Read clears them again when no sheet had
    // pictures.
    s.rawDrawing = std::move(raw);
    // A copy of the comments as read, stored beside the raw drawing bytes.
    s.rawComments = s.comments;
    if (pictures) {
      if (biff5_) s.unkept.insert("pictures");
      else sheetPictures_ = true;
    }
    // Shared formulas are keyed only by cell position, so they must not carry over to the next
    // sheet.
    sharedRefs_.clear();
    sharedBlocks_.clear();
    return true;
  }

  // A formula cell waiting for the SHRFMLA of the block whose first cell is baseRow, baseCol.
  struct SharedRef {
    Cell* cell;
    int baseRow, baseCol, row, col;
  };
  // A shared formula's tokens and the range of cells it may serve.
  struct SharedBlock {
    std::vector<uint8_t> rgce;
    int rowFirst, rowLast, colFirst, colLast;
  };

  Book& book_;
  LoadOptions opt_;
  const uint8_t* p_ = nullptr;
  size_t n_ = 0;
  bool biff5_ = false;
  int codePage_ = 1200;
  size_t fileFonts_ = 0;
  std::vector<std::string> sst_;
  // Runs of each shared string, as pairs of start unit and file font index.
  std::map<size_t, std::vector<std::pair<uint16_t, uint16_t>>> sstRuns_;  // formatting runs of shared strings
  std::vector<SheetEntry> entries_;
  std::vector<std::vector<uint8_t>> names_;
  std::vector<std::string> sheetNames_;
  std::vector<int> externSheets_;
  // Indexed by the file's XF index; style XF slots hold the default format.
  std::vector<Format*> xfToFormat_;
  Format* defaultFormat_ = nullptr;
  // Keyed by the block's first cell, as named in the cell's 0x01 token.
  std::map<std::pair<int, int>, std::vector<SharedRef>> sharedRefs_;  // waiting for their block
  std::map<std::pair<int, int>, SharedBlock> sharedBlocks_;            // by their first cell
  LoadBudget budget_;
  std::string drawingGroup_;
  bool sheetPictures_ = false;
  size_t globalsEnd_ = 0;
  std::vector<uint32_t> sheetStarts_;
};

// Initialises libgsf once per process, even when loads run on several threads.
void InitGsf() {
  static std::once_flag once;
  std::call_once(once, [] {
    gsf_init();
    // Damaged compound files make libgsf complain on stderr; the load
    // reports the damage through the error message instead.
    auto quiet = [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {};
    // Critical and warning messages from these log domains are silenced.
    for (const char* domain : {"libgsf:msole", "libgsf", "GLib-GObject"})
      g_log_set_handler(domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING), quiet, nullptr);
  });
}

}  // namespace

namespace {
// Copies every other stream and storage of the compound file into book.xlsOle, depth first, with
// paths joined by "/". A storage's entry comes before its children's entries. Nesting stops at
// depth 8, and the summed stream sizes may not pass `limit`. The first failure stops the walk.
bool KeepOle(Book& book, GsfInfile* dir, const std::string& path, size_t limit, size_t& total, int depth) {
  // A nesting depth over 8 fails the walk rather than recursing further.
  if (depth > 8) return false;
  int n = gsf_infile_num_children(dir);
  for (int i = 0; i < n; ++i) {
    const char* name = gsf_infile_name_by_index(dir, i);
    if (!name) continue;
    std::string full = path.empty() ? name : path + "/" + name;
    // The workbook stream at the root is skipped, whichever of the three names it has, since the
    // writer makes it again.
    if (path.empty() && (full == "Workbook" || full == "Book" || full == "WORKBOOK")) continue;
    GsfInput* child = gsf_infile_child_by_index(dir, i);
    if (!child) return false;
    bool ok = true;
    Book::OleEntry e;
    e.path = full;
    // A child with children of its own, even zero, is treated as a storage.
    if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
      e.storage = true;
      book.xlsOle.push_back(e);
      ok = KeepOle(book, GSF_INFILE(child), full, limit, total, depth + 1);
    } else {
      // `total` is summed across the whole walk. A negative size, or a total past the limit, stops
      // it.
      gsf_off_t size = gsf_input_size(child);
      total += size > 0 ? static_cast<size_t>(size) : 0;
      if (size < 0 || total > limit) {
        ok = false;
      } else {
        e.bytes.resize(static_cast<size_t>(size));
        // An empty stream is kept without a read.
        ok = size == 0 || gsf_input_read(child, static_cast<size_t>(size), reinterpret_cast<guint8*>(e.bytes.data()));
        book.xlsOle.push_back(std::move(e));
      }
    }
    g_object_unref(child);
    if (!ok) return false;
  }
  return true;
}
}  // namespace

// Loads a .xls file held in memory. It opens the compound file, reads the workbook stream into a
// buffer, parses it, and then keeps the other streams. Every failure is reported through
// book.Fail, and the GObjects are released on every path.
bool ReadXls(Book& book, const char* data, size_t size, const LoadOptions& opt) {
  InitGsf();
  // FALSE means libgsf does not take ownership of `data`, so the caller's buffer must outlive the
  // input object.
  GsfInput* input = gsf_input_memory_new(reinterpret_cast<const guint8*>(data), static_cast<gsf_off_t>(size), FALSE);
  if (!input) return book.Fail("damaged file: can't read the compound file");
  GError* err = nullptr;
  GsfInfile* ole = gsf_infile_msole_new(input, &err);
  // Any error detail is dropped; the null check below decides the outcome.
  if (err) g_error_free(err);
  if (!ole) {
    g_object_unref(input);
    return book.Fail("damaged file: can't read the compound file");
  }
  // The workbook stream is looked up under three names, tried in order.
  GsfInput* stream = gsf_infile_child_by_name(ole, "Workbook");
  if (!stream) stream = gsf_infile_child_by_name(ole, "Book");
  if (!stream) stream = gsf_infile_child_by_name(ole, "WORKBOOK");
  bool ok = false;
  if (!stream) {
    book.Fail("not an Excel file");
  } else {
    gsf_off_t claimed = gsf_input_size(stream);
    // A stream can't hold more than the file around it.
    if (claimed < 0 || static_cast<size_t>(claimed) > size) {
      book.Fail("damaged file: the workbook stream is larger than the file");
    } else {
      // The stream is copied into its own buffer, which the reader's pointers refer into until
      // Read returns.
      std::vector<uint8_t> bytes(static_cast<size_t>(claimed));
      if (claimed > 0 && !gsf_input_read(stream, static_cast<size_t>(claimed), bytes.data())) {
        book.Fail("damaged file: the workbook stream can't be read");
      } else {
        // Only a successful parse goes on to keep the other streams, with the file size as the
        // limit on their total.
        XlsReader reader(book, opt);
        ok = reader.Read(bytes.data(), bytes.size());
        // The compound file's other streams and storages (macros, document
        // properties) go back as they were.
        size_t total = 0;
        if (ok && !KeepOle(book, GSF_INFILE(ole), "", size, total, 0)) ok = book.Fail("damaged file: can't read the compound file");
      }
    }
    g_object_unref(stream);
  }
  g_object_unref(ole);
  g_object_unref(input);
  return ok;
}

}  // namespace xl
