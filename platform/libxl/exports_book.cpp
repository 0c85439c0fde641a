// Book entry points of libxl.dll.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "exports.h"
#include "palette.h"
#include "text_codec.h"

using namespace xl;

namespace {

// Owns every Book that is created. The function-local static is built on first use, and Release
// erases from it.
std::vector<std::unique_ptr<Book>>& Books() {
  static std::vector<std::unique_ptr<Book>> books;
  return books;
}

// A binary book starts at BIFF version 0x600 and an XML book at 0. Register gets the book before
// Reset runs. The handle is read after the move into Books(), which leaves the Book's address
// unchanged.
BookHandle NewBook(bool xml) {
  auto b = std::make_unique<Book>();
  b->xml = xml;
  b->biffVersion = xml ? 0 : 0x600;
  Register(b.get());
  b->Reset();
  Books().push_back(std::move(b));
  return Books().back()->handle;
}

// The rules: the name is not empty, contains none of []:*?/\, is at most 31 UTF-16 units long, and
// differs from every other sheet name once ASCII letters are folded to lower case. `except` skips
// the sheet being renamed. Each failure records its message through Fail.
bool ValidSheetName(Book& b, const char* name, const Sheet* except) {
  if (!name || !*name) return b.Fail("sheet name is empty");
  if (std::strpbrk(name, "[]:*?/\\")) return b.Fail("sheet name contains an invalid character");
  // Length is counted in UTF-16 units, so a character outside the BMP counts as two of the 31.
  if (Utf8ToUtf16(name).size() > 31) return b.Fail("sheet name is longer than 31 characters");
  std::u16string lower = Utf8ToUtf16(name);
  // Only code units below 128 are folded. "Data" clashes with "DATA", but "Ä" and "ä" stay
  // distinct.
  for (auto& c : lower) c = static_cast<char16_t>(c < 128 ? std::tolower(c) : c);
  for (auto& s : b.sheets) {
    if (s.get() == except) continue;
    std::u16string other = Utf8ToUtf16(s->name);
    for (auto& c : other) c = static_cast<char16_t>(c < 128 ? std::tolower(c) : c);
    if (other == lower) return b.Fail("sheet with the same name already exists");
  }
  return true;
}

// Copies the whole content and page setup of src into dst. Format and Font pointers of the source
// belong to its book. Across books, cells therefore take dst's default format, rich runs lose
// their font, and row and column formats are cleared. Pictures are copied only within one book.
void CopySheetContent(Sheet& dst, const Sheet& src) {
  bool sameBook = dst.book == src.book;
  dst.rows = src.rows;
  dst.Changed();
  dst.rowInfo = src.rowInfo;
  dst.colInfo = src.colInfo;
  if (!sameBook) {
    Format* def = dst.book->DefaultFormat();
    for (auto& [r, row] : dst.rows)
      for (auto& [c, cell] : row) {
        cell.format = def;
        for (auto& run : cell.rich) run.font = nullptr;
      }
    for (auto& [r, i] : dst.rowInfo) i.format = nullptr;
    for (auto& [c, i] : dst.colInfo) i.format = nullptr;
  }
  dst.merges = src.merges;
  dst.comments = src.comments;
  if (sameBook) dst.pictures = src.pictures;
  dst.hyperlinks = src.hyperlinks;
  dst.horBreaks = src.horBreaks;
  dst.verBreaks = src.verBreaks;
  dst.validations = src.validations;
  dst.ignoredErrors = src.ignoredErrors;
  dst.splitRow = src.splitRow; dst.splitCol = src.splitCol;
  dst.summaryBelow = src.summaryBelow; dst.summaryRight = src.summaryRight;
  dst.displayGridlines = src.displayGridlines; dst.printGridlines = src.printGridlines;
  dst.printRowCol = src.printRowCol; dst.zoom = src.zoom; dst.printZoom = src.printZoom;
  dst.fitWidth = src.fitWidth; dst.fitHeight = src.fitHeight; dst.fitToPage = src.fitToPage;
  dst.landscape = src.landscape; dst.paper = src.paper;
  dst.header = src.header; dst.footer = src.footer;
  dst.headerMargin = src.headerMargin; dst.footerMargin = src.footerMargin;
  dst.hCenter = src.hCenter; dst.vCenter = src.vCenter;
  dst.marginLeft = src.marginLeft; dst.marginRight = src.marginRight;
  dst.marginTop = src.marginTop; dst.marginBottom = src.marginBottom;
  dst.hasRepeatRows = src.hasRepeatRows; dst.hasRepeatCols = src.hasRepeatCols;
  dst.hasPrintArea = src.hasPrintArea;
  dst.repeatRowFirst = src.repeatRowFirst; dst.repeatRowLast = src.repeatRowLast;
  dst.repeatColFirst = src.repeatColFirst; dst.repeatColLast = src.repeatColLast;
  dst.printArea = src.printArea;
  dst.protect = src.protect; dst.password = src.password; dst.enhancedProtection = src.enhancedProtection;
  dst.topRow = src.topRow; dst.leftCol = src.leftCol; dst.rightToLeft = src.rightToLeft;
  dst.tabColor = src.tabColor;
}

// index may equal the sheet count, which appends the sheet. The index is checked before the name,
// so a bad index never creates a sheet. A template handle that does not resolve leaves the new
// sheet empty. Returns 0 on any failure.
SheetHandle InsertSheetAt(Book* b, int index, const char* name, SheetHandle initSheet) {
  if (index < 0 || index > static_cast<int>(b->sheets.size())) {
    b->Fail("invalid sheet index");
    return 0;
  }
  if (!ValidSheetName(*b, name, nullptr)) return 0;
  Sheet* s = b->NewSheet(name);
  if (initSheet) {
    Sheet* tmpl = GetSheet(initSheet);
    if (tmpl) CopySheetContent(*s, *tmpl);
  }
  // NewSheet appended it; move it into place.
  auto owned = std::move(b->sheets.back());
  // `s` stays valid, because moving the unique_ptr does not move the Sheet. For example, with 3
  // sheets and index 1, the new sheet goes from position 3 to 1, and the old sheets 1 and 2 become
  // 2 and 3.
  b->sheets.pop_back();
  b->sheets.insert(b->sheets.begin() + index, std::move(owned));
  b->Ok();
  return s->handle;
}

// Identifies the format from its leading bytes: the PNG signature, the JPEG SOI marker plus FF,
// "GIF", "BM", the TIFF byte-order mark followed by 42, the placeable WMF key, and the EMF " EMF"
// signature at offset 40. Each test first checks the size it needs.
int DetectPictureType(const std::string& d) {
  auto at = [&](size_t i) { return i < d.size() ? static_cast<unsigned char>(d[i]) : 0; };
  if (d.size() >= 8 && at(0) == 0x89 && d.compare(1, 3, "PNG") == 0) return PICTURETYPE_PNG;
  if (d.size() >= 3 && at(0) == 0xFF && at(1) == 0xD8 && at(2) == 0xFF) return PICTURETYPE_JPEG;
  if (d.size() >= 6 && d.compare(0, 3, "GIF") == 0) return PICTURETYPE_GIF;
  if (d.size() >= 2 && d.compare(0, 2, "BM") == 0) return PICTURETYPE_DIB;
  if (d.size() >= 4 && ((at(0) == 'I' && at(1) == 'I' && at(2) == 42) || (at(0) == 'M' && at(1) == 'M' && at(3) == 42)))
    return PICTURETYPE_TIFF;
  if (d.size() >= 4 && at(0) == 0xD7 && at(1) == 0xCD && at(2) == 0xC6 && at(3) == 0x9A) return PICTURETYPE_WMF;
  if (d.size() >= 44 && at(40) == ' ' && at(41) == 'E' && at(42) == 'M' && at(43) == 'F') return PICTURETYPE_EMF;
  return PICTURETYPE_ERROR;
}

// Returns the zero-based position of the picture in b->pictures, or -1 with an error when the
// format is not recognised.
int AddPictureBytes(Book* b, std::string data, const std::string& link) {
  int type = DetectPictureType(data);
  if (type == PICTURETYPE_ERROR) {
    b->Fail("unknown picture format");
    return -1;
  }
  Picture p;
  p.data = std::move(data);
  p.type = type;
  p.linkPath = link;
  b->pictures.push_back(std::move(p));
  b->Ok();
  return static_cast<int>(b->pictures.size()) - 1;
}

// ReadPathBytes's own error text is not passed on; callers report any failure as "file not found".
bool ReadFileBytes(const char* ansiPath, std::string& out) {
  std::string error;
  return ReadPathBytes(ansiPath, out, error);
}

}  // namespace

XLAPI BookHandle xlCreateBookCA(void) { return NewBook(false); }
XLAPI BookHandle xlCreateXMLBookCA(void) { return NewBook(true); }

// -1 for the sheet index and row range, where the partial loads pass real values.
XLAPI int xlBookLoadA(BookHandle h, const char* fileName) {
  BOOK_OR(h, 0);
  return LoadFile(*b, fileName, -1, -1, -1, kLoadAll);
}
XLAPI int xlBookSaveA(BookHandle h, const char* fileName) {
  BOOK_OR(h, 0);
  return SaveFile(*b, fileName);
}
// The temp-file path is ignored; loading works exactly as in xlBookLoadA. The same holds for the
// other UsingTempFile variants.
XLAPI int xlBookLoadUsingTempFileA(BookHandle h, const char* fileName, const char*) {
  BOOK_OR(h, 0);
  return LoadFile(*b, fileName, -1, -1, -1, kLoadAll);
}
XLAPI int xlBookSaveUsingTempFileA(BookHandle h, const char* fileName, int) {
  BOOK_OR(h, 0);
  return SaveFile(*b, fileName);
}
XLAPI int xlBookLoadPartiallyA(BookHandle h, const char* fileName, int sheetIndex, int firstRow, int lastRow) {
  BOOK_OR(h, 0);
  return LoadFile(*b, fileName, sheetIndex, firstRow, lastRow, kLoadAll);
}
XLAPI int xlBookLoadPartiallyUsingTempFileA(BookHandle h, const char* fileName, int sheetIndex, int firstRow,
                                             int lastRow, const char*) {
  BOOK_OR(h, 0);
  return LoadFile(*b, fileName, sheetIndex, firstRow, lastRow, kLoadAll);
}
XLAPI int xlBookLoadWithoutEmptyCellsA(BookHandle h, const char* fileName) {
  BOOK_OR(h, 0);
  return LoadFile(*b, fileName, -1, -1, -1, kLoadWithoutEmptyCells);
}
XLAPI int xlBookLoadInfoA(BookHandle h, const char* fileName) {
  BOOK_OR(h, 0);
  return LoadFile(*b, fileName, -1, -1, -1, kLoadInfo);
}
XLAPI int xlBookLoadRawA(BookHandle h, const char* data, unsigned size) {
  BOOK_OR(h, 0);
  return LoadBytes(*b, data, size, -1, -1, -1, kLoadAll);
}
XLAPI int xlBookLoadRawPartiallyA(BookHandle h, const char* data, unsigned size, int sheetIndex, int firstRow,
                                  int lastRow) {
  BOOK_OR(h, 0);
  return LoadBytes(*b, data, size, sheetIndex, firstRow, lastRow, kLoadAll);
}
// The bytes live in b->saved, so the returned pointer stays usable until b->saved is next written.
// A null data or size pointer fails before anything is saved.
XLAPI int xlBookSaveRawA(BookHandle h, const char** data, unsigned* size) {
  BOOK_OR(h, 0);
  if (!data || !size) return b->Fail("no place for the saved bytes");
  if (!SaveBytes(*b, b->saved)) return 0;
  *data = b->saved.data();
  *size = static_cast<unsigned>(b->saved.size());
  return 1;
}

XLAPI SheetHandle xlBookAddSheetA(BookHandle h, const char* name, SheetHandle initSheet) {
  BOOK_OR(h, 0);
  // u must outlive the call below, since its c_str() is passed on. A null name stays null, so
  // validation reports "sheet name is empty".
  std::string u = In(name);
  return InsertSheetAt(b, static_cast<int>(b->sheets.size()), name ? u.c_str() : nullptr, initSheet);
}
XLAPI SheetHandle xlBookInsertSheetA(BookHandle h, int index, const char* name, SheetHandle initSheet) {
  BOOK_OR(h, 0);
  std::string u = In(name);
  return InsertSheetAt(b, index, name ? u.c_str() : nullptr, initSheet);
}
XLAPI SheetHandle xlBookGetSheetA(BookHandle h, int index) {
  BOOK_OR(h, 0);
  if (index < 0 || index >= static_cast<int>(b->sheets.size())) {
    b->Fail("invalid sheet index");
    return 0;
  }
  return b->sheets[index]->handle;
}
XLAPI const char* xlBookGetSheetNameA(BookHandle h, int index) {
  BOOK_OR(h, nullptr);
  if (index < 0 || index >= static_cast<int>(b->sheets.size())) return nullptr;
  return Out(*b, b->sheets[index]->name);
}
XLAPI int xlBookSheetTypeA(BookHandle h, int index) {
  BOOK_OR(h, SHEETTYPE_UNKNOWN);
  if (index < 0 || index >= static_cast<int>(b->sheets.size())) return SHEETTYPE_UNKNOWN;
  return b->sheets[index]->type;
}
XLAPI int xlBookMoveSheetA(BookHandle h, int srcIndex, int dstIndex) {
  BOOK_OR(h, 0);
  int n = static_cast<int>(b->sheets.size());
  if (srcIndex < 0 || srcIndex >= n || dstIndex < 0 || dstIndex >= n) return b->Fail("invalid sheet index");
  // dstIndex is the final position after removal. For example, with 4 sheets, moving 0 to 3 gives
  // [1, 2, 3, 0].
  auto s = std::move(b->sheets[srcIndex]);
  b->sheets.erase(b->sheets.begin() + srcIndex);
  b->sheets.insert(b->sheets.begin() + dstIndex, std::move(s));
  return b->Ok();
}
XLAPI int xlBookDelSheetA(BookHandle h, int index) {
  BOOK_OR(h, 0);
  if (index < 0 || index >= static_cast<int>(b->sheets.size())) return b->Fail("invalid sheet index");
  Sheet* s = b->sheets[index].get();
  // Removes the defined names bound to or scoped on the sheet, and the kept xlsx names for it,
  // before the sheet itself is erased.
  b->names.erase(std::remove_if(b->names.begin(), b->names.end(),
                                [&](const NamedRange& n) { return n.sheet == s || n.scopeSheet == s; }),
                 b->names.end());
  auto& kept = b->xlsx.names;
  kept.erase(std::remove_if(kept.begin(), kept.end(), [&](const auto& n) { return n.first == s; }), kept.end());
  b->sheets.erase(b->sheets.begin() + index);
  // Keeps activeSheet inside the smaller list. For example, with 3 sheets, active 2, deleting any
  // sheet sets active to 1; deleting the only sheet sets it to 0.
  if (b->activeSheet >= static_cast<int>(b->sheets.size())) b->activeSheet = std::max(0, static_cast<int>(b->sheets.size()) - 1);
  return b->Ok();
}
XLAPI int xlBookSheetCountA(BookHandle h) {
  BOOK_OR(h, 0);
  return static_cast<int>(b->sheets.size());
}

XLAPI FormatHandle xlBookAddFormatA(BookHandle h, FormatHandle initFormat) {
  BOOK_OR(h, 0);
  Format* f = b->NewFormat();
  // The new format is a copy of initFormat. When initFormat comes from another book, its font is
  // replaced by this book's first font, or null if the book has none.
  if (Format* t = GetFormat(initFormat)) {
    f->CopyFrom(*t);
    if (t->book != b) f->font = b->fonts.empty() ? nullptr : b->fonts[0].get();
  }
  return f->handle;
}
XLAPI FontHandle xlBookAddFontA(BookHandle h, FontHandle initFont) {
  BOOK_OR(h, 0);
  Font* f = b->NewFont();
  // Without a template, the new font copies the default font, fonts[0].
  if (Font* t = GetFont(initFont)) f->CopyFrom(*t);
  else if (!b->fonts.empty()) f->CopyFrom(*b->fonts[0]);
  return f->handle;
}
XLAPI RichStringHandle xlBookAddRichStringA(BookHandle h) {
  BOOK_OR(h, 0);
  b->richStrings.push_back(std::make_unique<RichString>());
  RichString* r = b->richStrings.back().get();
  r->book = b;
  return Register(r);
}
XLAPI int xlBookAddCustomNumFormatA(BookHandle h, const char* ansiPicture) {
  BOOK_OR(h, 0);
  std::string picture = In(ansiPicture);
  if (picture.empty()) {
    b->Fail("empty number format");
    return 0;
  }
  // A built-in picture among ids 0 to 49 is reused by id, except for 5 to 8. An existing custom
  // picture is reused next.
  for (int id = 0; id < 50; ++id)
    if (BuiltInNumFormat(id) == picture && !(id >= 5 && id <= 8)) return id;
  for (auto& [id, p] : b->customNumFormats)
    if (p == picture) return id;
  // Because the map is ordered by id, rbegin() gives the largest custom id. For example, customs
  // {164, 170} give 171, and an empty map starts at 164.
  int id = b->customNumFormats.empty() ? 164 : std::max(164, b->customNumFormats.rbegin()->first + 1);
  b->customNumFormats[id] = picture;
  return id;
}
XLAPI const char* xlBookCustomNumFormatA(BookHandle h, int fmt) {
  BOOK_OR(h, nullptr);
  // Custom formats are searched first. An id with no built-in text returns null.
  auto it = b->customNumFormats.find(fmt);
  if (it != b->customNumFormats.end()) return Out(*b, it->second);
  std::string builtIn = BuiltInNumFormat(fmt);
  if (builtIn.empty()) return nullptr;
  return b->Ret(builtIn);
}
XLAPI FormatHandle xlBookFormatA(BookHandle h, int index) {
  BOOK_OR(h, 0);
  if (index < 0 || index >= static_cast<int>(b->formats.size())) return 0;
  return b->formats[index]->handle;
}
XLAPI int xlBookFormatSizeA(BookHandle h) {
  BOOK_OR(h, 0);
  return static_cast<int>(b->formats.size());
}
XLAPI FontHandle xlBookFontA(BookHandle h, int index) {
  BOOK_OR(h, 0);
  if (index < 0 || index >= static_cast<int>(b->fonts.size())) return 0;
  return b->fonts[index]->handle;
}
XLAPI int xlBookFontSizeA(BookHandle h) {
  BOOK_OR(h, 0);
  return static_cast<int>(b->fonts.size());
}
XLAPI double xlBookDatePackA(BookHandle h, int year, int month, int day, int hour, int min, int sec, int msec) {
  BOOK_OR(h, 0.0);
  // Only these ranges are checked here. The time fields pass straight to DatePack, with date1904
  // choosing the epoch.
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1900 || year > 9999) {
    b->Fail("invalid date");
    return 0.0;
  }
  return DatePack(b->date1904, year, month, day, hour, min, sec, msec);
}
XLAPI int xlBookDateUnpackA(BookHandle h, double value, int* year, int* month, int* day, int* hour, int* min,
                            int* sec, int* msec) {
  BOOK_OR(h, 0);
  int y, mo, d, hh, mi, s, ms;
  // On failure nothing is written. On success, each null output pointer is skipped.
  if (!DateUnpack(b->date1904, value, y, mo, d, hh, mi, s, ms)) return b->Fail("invalid date value");
  if (year) *year = y;
  if (month) *month = mo;
  if (day) *day = d;
  if (hour) *hour = hh;
  if (min) *min = mi;
  if (sec) *sec = s;
  if (msec) *msec = ms;
  return 1;
}
XLAPI int xlBookColorPackA(BookHandle h, int red, int green, int blue) {
  BOOK_OR(h, 0);
  // The handle is only checked for validity; the color does not depend on the book.
  return PackRgb(red, green, blue);
}
XLAPI void xlBookColorUnpackA(BookHandle h, int color, int* red, int* green, int* blue) {
  BOOK_OR(h, );
  int r, g, bl;
  UnpackColor(color, r, g, bl);
  if (red) *red = r;
  if (green) *green = g;
  if (blue) *blue = bl;
}
XLAPI int xlBookActiveSheetA(BookHandle h) {
  BOOK_OR(h, 0);
  return b->activeSheet;
}
XLAPI void xlBookSetActiveSheetA(BookHandle h, int index) {
  BOOK_OR(h, );
  // An out-of-range index is ignored without recording an error.
  if (index >= 0 && index < static_cast<int>(b->sheets.size())) b->activeSheet = index;
}
XLAPI int xlBookPictureSizeA(BookHandle h) {
  BOOK_OR(h, 0);
  return static_cast<int>(b->pictures.size());
}
XLAPI int xlBookGetPictureA(BookHandle h, int index, const char** data, unsigned* size) {
  BOOK_OR(h, PICTURETYPE_ERROR);
  if (index < 0 || index >= static_cast<int>(b->pictures.size())) return PICTURETYPE_ERROR;
  const Picture& p = b->pictures[index];
  // A picture added only as a link reports size 0, since its bytes were cleared.
  if (data) *data = p.data.data();
  if (size) *size = static_cast<unsigned>(p.data.size());
  return p.type;
}
XLAPI int xlBookAddPictureA(BookHandle h, const char* fileName) {
  BOOK_OR(h, -1);
  std::string bytes;
  if (!fileName || !ReadFileBytes(fileName, bytes)) {
    b->Fail("file not found");
    return -1;
  }
  // A missing name and an unreadable file both report "file not found". Bytes of an unknown format
  // report "unknown picture format".
  return AddPictureBytes(b, std::move(bytes), {});
}
XLAPI int xlBookAddPicture2A(BookHandle h, const char* data, unsigned size) {
  BOOK_OR(h, -1);
  if (!data) {
    b->Fail("no picture data");
    return -1;
  }
  return AddPictureBytes(b, std::string(data, size), {});
}
XLAPI int xlBookAddPictureAsLinkA(BookHandle h, const char* fileName, int insert) {
  BOOK_OR(h, -1);
  std::string bytes;
  if (!fileName || !ReadFileBytes(fileName, bytes)) {
    b->Fail("file not found");
    return -1;
  }
  // Without insert the picture is only linked: keep no bytes beyond its type.
  int id = AddPictureBytes(b, std::move(bytes), In(fileName));
  // Checking id >= 0 is needed because AddPictureBytes returns -1 on failure.
  if (id >= 0 && !insert) b->pictures[id].data.clear();
  return id;
}
XLAPI const char* xlBookDefaultFontA(BookHandle h, int* fontSize) {
  BOOK_OR(h, nullptr);
  if (b->fonts.empty()) return nullptr;
  // The default font is always fonts[0]; a book with no fonts has none.
  if (fontSize) *fontSize = b->fonts[0]->size;
  return Out(*b, b->fonts[0]->name);
}
XLAPI void xlBookSetDefaultFontA(BookHandle h, const char* fontName, int fontSize) {
  BOOK_OR(h, );
  if (b->fonts.empty()) return;
  // An empty name or a size of 0 or less leaves that part of the default font unchanged.
  if (fontName && *fontName) b->fonts[0]->name = In(fontName);
  if (fontSize > 0) b->fonts[0]->size = fontSize;
}
// Each line defines an int getter and setter pair for one Book field.
BOOK_FIELD(xlBookRefR1C1A, xlBookSetRefR1C1A, refR1C1)
BOOK_FIELD(xlBookRgbModeA, xlBookSetRgbModeA, rgbMode)
BOOK_FIELD(xlBookCalcModeA, xlBookSetCalcModeA, calcMode)
XLAPI int xlBookVersionA(BookHandle h) {
  BOOK_OR(h, 0);
  // A constant, the same for every book.
  return 0x03090000;
}
XLAPI int xlBookBiffVersionA(BookHandle h) {
  BOOK_OR(h, 0);
  // XML books always report 0, whatever biffVersion holds.
  return b->xml ? 0 : b->biffVersion;
}
BOOK_FIELD(xlBookIsDate1904A, xlBookSetDate1904A, date1904)
BOOK_FIELD(xlBookIsTemplateA, xlBookSetTemplateA, isTemplate)
XLAPI int xlBookSetLocaleA(BookHandle h, const char* locale) {
  BOOK_OR(h, 0);
  if (!locale) return 0;
  b->locale = locale;
  return 1;
}
XLAPI const char* xlBookErrorMessageA(BookHandle h) {
  // An unknown handle gets this literal message.
  BOOK_OR(h, "invalid book handle");
  return Out(*b, b->error);
}
XLAPI void xlBookReleaseA(BookHandle h) {
  // Erasing the unique_ptr from Books destroys the Book, along with the sheets and rich strings
  // its unique_ptrs own.
  BOOK_OR(h, );
  auto& books = Books();
  books.erase(std::remove_if(books.begin(), books.end(), [&](const std::unique_ptr<Book>& p) { return p.get() == b; }),
              books.end());
}
