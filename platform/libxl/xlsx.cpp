// .xlsx workbooks: the zip container through libzip, the XML parts through
// expat, written by hand. The model's parts (workbook, styles, shared strings,
// worksheets, comments) are written anew; every other part of the package
// (theme, drawings, charts, pictures, pivot caches, macros, ...) and the
// elements of the model's parts that it does not read go back as they were.
#include <algorithm>
#include <expat.h>
#include <zip.h>

#include <cctype>
#include <cmath>
#include <map>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <unordered_map>

#include "formula.h"
#include "model.h"
#include "palette.h"
#include "text_codec.h"

namespace xl {
namespace {

// Unpacked parts are read in chunks and never beyond this, whatever sizes the
// archive claims.
constexpr size_t kMaxPart = 256u << 20;
// All sheet parts of one workbook together.
constexpr size_t kMaxUnpacked = size_t{1} << 30;

// Loads an .xlsx package into the Book model and saves the model back as one. XlsxReader opens the
// zip from memory and reads the content types and root relationships, then the workbook and its
// relationships, the shared strings, the styles, and each worksheet with its comments. The large
// parts are parsed through XmlParser as they unpack, and cells, strings and carried bytes are
// charged to a LoadBudget. Parts the model doesn't read, and root children it doesn't read, are
// stored in book.xlsx or in each sheet, keyed by their place in the schema order, so that
// XlsxWriter can splice them back where they belong. XlsxWriter first finds which stored parts are
// still reached and refuses to save when kept XML names a sheet that has since gone; it writes the
// styles before the sheets so cells can name format numbers, and the shared strings after the
// sheets, which fill them, then zips every part.
enum class PartRead { kOk, kMissing, kTooLarge, kBad };

// A part's bytes; never more than kMaxPart, whatever the archive claims.
PartRead ReadPartChecked(zip_t* zip, const std::string& name, std::string& out) {
  out.clear();
  // A name the archive lacks gives kMissing, which callers of ReadPart treat as an optional part
  // being absent.
  zip_file_t* f = zip_fopen(zip, name.c_str(), 0);
  if (!f) return PartRead::kMissing;
  char buf[65536];
  zip_int64_t n;
  PartRead result = PartRead::kOk;
  // The loop ends on end of data (0), on a read error (negative) or once the next chunk would pass
  // kMaxPart; the size the archive records is never trusted. With full 64 KB chunks, 4096 fit in
  // 256 MB and the 4097th stops the read.
  while ((n = zip_fread(f, buf, sizeof buf)) > 0) {
    if (out.size() + static_cast<size_t>(n) > kMaxPart) {
      result = PartRead::kTooLarge;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  // A read error wins over kOk; after a kTooLarge break n is still positive, so that result
  // stands.
  if (n < 0) result = PartRead::kBad;
  zip_fclose(f);
  // On any failure the caller gets an empty string, never a partial part.
  if (result != PartRead::kOk) out = std::string();
  return result;
}

// Parts whose absence or damage the load can live with.
bool ReadPart(zip_t* zip, const std::string& name, std::string& out) {
  // Missing, oversized and damaged parts all read as false here; ReadAll uses this for optional
  // parts, and for the carried ones, where false fails the load.
  return ReadPartChecked(zip, name, out) == PartRead::kOk;
}

std::string PartTooLarge(const std::string& name) {
  // kMaxPart >> 20 turns bytes into whole megabytes: 256u << 20 prints as 256.
  return "workbook too large: the part " + name + " unpacks to more than " + std::to_string(kMaxPart >> 20) + " MB";
}

// Runs expat over a part; the handlers get element names without prefix.
class XmlParser {
 public:
  using Start = std::function<void(const std::string&, const char**)>;
  using End = std::function<void(const std::string&)>;
  using Text = std::function<void(const char*, int)>;
  // The whole text is already in memory, so next hands out successive slices of at most kSlice
  // bytes and finally an empty one, which Run passes to expat as the final call; an empty text
  // gives that final call at once.
  bool Parse(const std::string& xml, Start start, End end, Text text) {
    size_t at = 0;
    // Fed in slices: expat copies what it is given, and a handler that
    // stops the parse (a budget spent) stops it within a slice.
    return Run(std::move(start), std::move(end), std::move(text), [&](const char*& data, size_t& n) {
      data = xml.data() + at;
      n = std::min(kSlice, xml.size() - at);
      at += n;
      return true;
    }) == PartRead::kOk;
  }
  // Parses a part as it unpacks, never holding more than a slice of it
  // (and the element a handler holds, see Hold).
  PartRead ParsePart(zip_t* zip, const std::string& name, Start start, End end, Text text,
                     size_t* unpacked = nullptr) {
    zip_file_t* f = zip_fopen(zip, name.c_str(), 0);
    if (!f) return PartRead::kMissing;
    // One buffer of kSlice bytes is reused for every read; Run appends each slice to its window
    // before the next read overwrites the buffer.
    std::string slice(kSlice, '\0');
    size_t total = 0;
    bool tooLarge = false;
    PartRead r = Run(std::move(start), std::move(end), std::move(text), [&](const char*& data, size_t& n) {
      zip_int64_t got = zip_fread(f, slice.data(), slice.size());
      if (got < 0) return false;
      // total counts the bytes actually unpacked, so a part whose header claims a small size but
      // inflates to more is still stopped once it passes kMaxPart.
      total += static_cast<size_t>(got);
      if (total > kMaxPart) {
        tooLarge = true;
        return false;
      }
      data = slice.data();
      n = static_cast<size_t>(got);
      return true;
    });
    zip_fclose(f);
    // The count is reported even when the parse failed, so ReadAll can add it to the workbook-wide
    // total.
    if (unpacked) *unpacked = total;
    // An oversized part reports kTooLarge, although Run saw only a failed read from next.
    return tooLarge ? PartRead::kTooLarge : r;
  }
  // Ends the parse from a handler; Parse then fails.
  void Stop() {
    // XML_FALSE makes the stop final, so the XML_Parse in progress returns an error and Run leaves
    // its loop; stopped_ makes Run report kBad whatever XML_Parse returned.
    if (parser_ && !stopped_) XML_StopParser(parser_, XML_FALSE);
    stopped_ = true;
  }
  // Inside a handler: where the element's tag starts in the text, and where
  // the tag being handled ends; the depth of the element (the root is 0).
  size_t TagStart() const { return static_cast<size_t>(XML_GetCurrentByteIndex(parser_)); }
  // XML_GetCurrentByteCount is the length of the markup being reported, so in a start handler for
  // <row r="1"> TagEnd is just past its '>'.
  size_t TagEnd() const { return TagStart() + static_cast<size_t>(XML_GetCurrentByteCount(parser_)); }
  int Depth() const { return depth_; }
  // In a start handler: keeps the part's bytes from this tag on (the part
  // itself is parsed as it comes and not kept), until Held takes them.
  void Hold() {
    // While holding_ is set Run trims nothing from the window, so the element may span any number
    // of slices; all its bytes stay in memory until Held.
    holding_ = true;
    holdFrom_ = TagStart();
  }
  // In an end handler: the bytes held, up to the end of this tag.
  std::string Held() {
    holding_ = false;
    size_t end = TagEnd();
    // The held range must lie wholly in the window; a range that starts before the window or ends
    // before it starts gives an empty string rather than bytes from the wrong place.
    if (holdFrom_ < windowStart_ || end < holdFrom_ || end - windowStart_ > window_.size()) return std::string();
    // holdFrom_ and end are offsets in the whole part and windowStart_ is where the window begins
    // in it: with windowStart_ 1000, holdFrom_ 1200 and end 1300, the 100 bytes from window_[200]
    // come back.
    return window_.substr(holdFrom_ - windowStart_, end - holdFrom_);
  }
  static const char* Attr(const char** attrs, const char* name) {
    // Attributes come in name and value pairs, ended by a null name, as expat hands them to a
    // start handler.
    for (int i = 0; attrs[i]; i += 2) {
      const char* a = attrs[i];
      const char* colon = std::strrchr(a, ':');
      // A name is matched by its local part, so "id" finds "r:id" or an id under any other prefix;
      // asking for "r:id" itself matches only that exact prefixed name.
      if (std::strcmp(colon && std::strcmp(name, "r:id") != 0 ? colon + 1 : a, name) == 0) return attrs[i + 1];
    }
    return nullptr;
  }

 private:
  // Element names lose any prefix: "x:row" and "row" reach the handlers alike.
  static std::string Local(const char* n) {
    const char* colon = std::strrchr(n, ':');
    return colon ? colon + 1 : n;
  }
  static void OnStart(void* u, const char* name, const char** attrs) {
    auto* self = static_cast<XmlParser*>(u);
    // depth_ rises only after the start handler and OnEnd lowers it before the end handler, so
    // Depth() in both handlers is the element's own depth.
    self->start_(Local(name), attrs);
    ++self->depth_;
    // Recording where each event ends lets Run drop the window up to there when nothing is held.
    self->lastEventEnd_ = self->TagEnd();
  }
  static void OnEnd(void* u, const char* name) {
    auto* self = static_cast<XmlParser*>(u);
    --self->depth_;
    self->end_(Local(name));
    self->lastEventEnd_ = self->TagEnd();
  }
  static void OnText(void* u, const char* s, int len) {
    auto* self = static_cast<XmlParser*>(u);
    // The text handler is optional: callers that want no text pass nullptr.
    if (self->text_) self->text_(s, len);
    self->lastEventEnd_ = self->TagEnd();
  }
  // 1 MB is the unit of each read and of each call to XML_Parse.
  static constexpr size_t kSlice = 1 << 20;

  // next hands out the following slice (n 0 at the end); false on a read failure.
  PartRead Run(Start start, End end, Text text, const std::function<bool(const char*&, size_t&)>& next) {
    // Each call installs its handlers and resets depth, window and hold state, so one XmlParser
    // can parse several parts one after another, as ReadAll does with its p.
    start_ = std::move(start);
    end_ = std::move(end);
    text_ = std::move(text);
    stopped_ = false;
    // An encoding given here overrides what the document's XML declaration says.
    XML_Parser p = XML_ParserCreate("UTF-8");
    if (!p) return PartRead::kBad;
    XML_SetUserData(p, this);
    XML_SetElementHandler(p, &XmlParser::OnStart, &XmlParser::OnEnd);
    XML_SetCharacterDataHandler(p, &XmlParser::OnText);
    parser_ = p;
    depth_ = 0;
    window_.clear();
    windowStart_ = lastEventEnd_ = 0;
    holding_ = false;
    bool ok = true, read = true;
    for (;;) {
      const char* data = nullptr;
      size_t n = 0;
      read = next(data, n);
      if (!read) break;
      // Each slice is appended before it is parsed, so the positions expat reports while parsing
      // it can be found in the window.
      if (n) window_.append(data, n);
      // The empty slice goes in as the final call, which lets expat report an unclosed document as
      // an error.
      ok = XML_Parse(p, data, static_cast<int>(n), n == 0) == XML_STATUS_OK;
      if (!ok || n == 0) break;
      // After each slice the bytes up to the last reported event are dropped unless an element is
      // held; what follows that event stays, since the next tag may start there and a later Hold
      // needs its first bytes.
      if (!holding_ && lastEventEnd_ > windowStart_) {
        window_.erase(0, std::min(window_.size(), lastEventEnd_ - windowStart_));
        windowStart_ = lastEventEnd_;
      }
    }
    // The window is emptied so no bytes of the part stay in the object after the parse.
    window_ = std::string();
    parser_ = nullptr;
    XML_ParserFree(p);
    // Any failure, be it an expat error, a failed read, an oversized part or a handler's Stop,
    // comes back as kBad; ParsePart turns the oversized case into kTooLarge.
    return ok && read && !stopped_ ? PartRead::kOk : PartRead::kBad;
  }

  Start start_;
  End end_;
  Text text_;
  XML_Parser parser_ = nullptr;
  // Nesting depth of the element being handled; see Depth.
  int depth_ = 0;
  bool stopped_ = false;
  // The part's bytes from windowStart_ on: those of the element being held,
  // else the few after the last event reported, where the next one starts.
  std::string window_;
  // Offsets in the whole part: where window_ begins, and where the last reported event ended.
  size_t windowStart_ = 0, lastEventEnd_ = 0;
  bool holding_ = false;
  // Offset in the part at which the held element's start tag begins.
  size_t holdFrom_ = 0;
};

// The namespace declarations (and the markup-compatibility list) of a root
// element, for a written root that takes kept XML of the same part.
std::string RootNamespaces(const char** a) {
  std::string out;
  for (int i = 0; a[i]; i += 2) {
    std::string n = a[i];
    // Skipped: the default namespace and the r prefix, which the writers put on their roots
    // themselves, and any attribute that is neither a prefix declaration nor mc:Ignorable. So
    // xmlns:x14ac and mc:Ignorable="x14ac" pass, keeping the prefixes that kept elements use.
    if (n == "xmlns" || n == "xmlns:r" || !(n.starts_with("xmlns:") || n == "mc:Ignorable")) continue;
    std::string v;
    // Values are escaped for a double-quoted attribute: the quote, the ampersand and the less-than
    // sign are the characters that would end or break it.
    for (const char* c = a[i + 1]; *c; ++c) v += *c == '"' ? std::string("&quot;") : *c == '&' ? std::string("&amp;") : *c == '<' ? std::string("&lt;") : std::string(1, *c);
    out += " " + n + "=\"" + v + "\"";
  }
  return out;
}

// Collects the XML of chosen children of a part's root element as the part
// has it, by their place in the element order that the root prescribes.
class KeptElements {
 public:
  // order and keep are held by reference, so the tables passed must outlive the object, as the
  // file's constant tables do.
  KeptElements(const std::vector<std::string>& order, const std::set<std::string>& keep) : order_(order), keep_(keep) {}
  void Start(XmlParser& p, const std::string& n) {
    // Only children of the root (depth 1) are kept, one held at a time from its start tag to its
    // end tag.
    if (p.Depth() != 1 || !keep_.count(n)) return;
    p.Hold();
    name_ = n;
  }
  // The number of bytes kept.
  size_t End(XmlParser& p, const std::string& n, std::map<int, std::string>& into) {
    // A depth-1 end with another name means nothing is held for it.
    if (p.Depth() != 1 || name_ != n) return 0;
    std::string xml = p.Held();
    // Elements sharing a place are joined in file order: two conditionalFormatting elements end up
    // in one string under the same key.
    into[Place(n)] += xml;
    name_.clear();
    // ReadSheet charges this size to the load budget.
    return xml.size();
  }
  int Place(const std::string& n) const {
    for (size_t i = 0; i < order_.size(); ++i)
      if (order_[i] == n) return static_cast<int>(i);
    // A name outside the order sorts after every known one.
    return static_cast<int>(order_.size());
  }

 private:
  const std::vector<std::string>& order_;
  const std::set<std::string>& keep_;
  std::string name_;
};

// Fill patterns and border styles by their number in the model.
const char* const kPatterns[] = {"none", "solid", "mediumGray", "darkGray", "lightGray", "darkHorizontal",
                                 "darkVertical", "darkDown", "darkUp", "darkGrid", "darkTrellis",
                                 "lightHorizontal", "lightVertical", "lightDown", "lightUp", "lightGrid",
                                 "lightTrellis", "gray125", "gray0625"};
// Border styles by number; Styles writes a side whose style is 0, or 14 and above, as an empty
// element.
const char* const kStyles[] = {"none", "thin", "medium", "dashed", "dotted", "thick", "double",
                               "hair", "mediumDashed", "dashDot", "mediumDashDot", "dashDotDot",
                               "mediumDashDotDot", "slantDashDot"};

// The order a worksheet's children must follow; each name's index keys the kept XML, so the writer
// can put kept and written elements in this order.
const std::vector<std::string> kSheetOrder = {
    "sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData", "sheetCalcPr", "sheetProtection",
    "protectedRanges", "scenarios", "autoFilter", "sortState", "dataConsolidate", "customSheetViews", "mergeCells",
    "phoneticPr", "conditionalFormatting", "dataValidations", "hyperlinks", "printOptions", "pageMargins",
    "pageSetup", "headerFooter", "rowBreaks", "colBreaks", "customProperties", "cellWatches", "ignoredErrors",
    "smartTags", "drawing", "legacyDrawing", "legacyDrawingHF", "drawingHF", "picture", "oleObjects", "controls",
    "webPublishItems", "tableParts", "extLst"};
// What the writer does not make of a worksheet: kept as the file had it.
const std::set<std::string> kSheetKept = {
    "sheetFormatPr", "sheetCalcPr", "sheetProtection", "protectedRanges", "scenarios", "sortState",
    "dataConsolidate", "customSheetViews", "phoneticPr", "conditionalFormatting", "customProperties",
    "cellWatches", "ignoredErrors", "smartTags", "drawing", "legacyDrawing", "legacyDrawingHF", "drawingHF", "picture",
    "oleObjects", "controls", "webPublishItems", "tableParts", "extLst"};
// An unknown name gets the index past the last, the same rule as KeptElements::Place, so lookups
// by name meet the keys stored while reading.
int SheetPlace(const char* n) {
  for (size_t i = 0; i < kSheetOrder.size(); ++i)
    if (kSheetOrder[i] == n) return static_cast<int>(i);
  return static_cast<int>(kSheetOrder.size());
}
// The workbook's children in schema order, keying the kept workbook XML the same way.
const std::vector<std::string> kWorkbookOrder = {
    "fileVersion", "fileSharing", "workbookPr", "workbookProtection", "bookViews", "sheets", "functionGroups",
    "externalReferences", "definedNames", "calcPr", "oleSize", "customWorkbookViews", "pivotCaches",
    "smartTagPr", "smartTagTypes", "webPublishing", "fileRecoveryPr", "webPublishObjects", "extLst"};
// Workbook elements kept as read; workbookPr, bookViews, sheets and definedNames are written from
// the model instead, and calcPr only while the mode is unchanged.
const std::set<std::string> kWorkbookKept = {
    "fileVersion", "fileSharing", "workbookProtection", "functionGroups", "externalReferences", "calcPr",
    "oleSize", "customWorkbookViews", "pivotCaches", "smartTagPr", "smartTagTypes", "webPublishing",
    "fileRecoveryPr", "webPublishObjects", "extLst"};
// Index in kWorkbookOrder, past the end for unknown names.
int WorkbookPlace(const char* n) {
  for (size_t i = 0; i < kWorkbookOrder.size(); ++i)
    if (kWorkbookOrder[i] == n) return static_cast<int>(i);
  return static_cast<int>(kWorkbookOrder.size());
}
// Of the styles part only dxfs, tableStyles, colors and extLst survive as read; the rest is
// rebuilt from the model, with a single Normal cell style.
const std::vector<std::string> kStylesOrder = {"numFmts", "fonts", "fills", "borders", "cellStyleXfs", "cellXfs",
                                               "cellStyles", "dxfs", "tableStyles", "colors", "extLst"};
const std::set<std::string> kStylesKept = {"dxfs", "tableStyles", "colors", "extLst"};

// An error text that is none of the error values reads as #N/A.
int ErrorCode(const std::string& t) {
  for (const ErrorValue& e : kErrorValues)
    if (t == e.text) return e.code;
  return 0x2A;
}

// Escapes text for element content and double-quoted attributes, byte by byte; UTF-8 sequences
// pass unchanged, since all their bytes are 0x80 or above.
std::string Esc(const std::string& u) {
  std::string out;
  out.reserve(u.size());
  for (char c : u) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        // Control characters other than tab and line breaks are not allowed in XML.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
        out += c;
    }
  }
  return out;
}

// Head of every XML part the writer makes except the notes VML, which starts straight at its root
// element.
const char* kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Resolves a relationship target against the folder of the part that refers to it.
std::string Resolve(const std::string& base, const std::string& target) {
  // A target starting with a slash is already from the package root; the slash goes, as zip entry
  // names have none.
  if (!target.empty() && target[0] == '/') return target.substr(1);
  std::string path = base + target;
  std::vector<std::string> parts;
  size_t start = 0;
  // Splits on '/', dropping empty and '.' segments and letting '..' remove the one before: base
  // "xl/worksheets/" with target "../drawings/drawing1.xml" gives "xl/drawings/drawing1.xml".
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") {
      // A '..' at the top has nothing to climb out of and is ignored.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::string out;
  for (auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

// "A1" or "A1:B2" (either with "$"), its corners in order.
bool ParseRangeRef(const std::string& ref, Range& range) {
  size_t colon = ref.find(':');
  int r1, c1, r2, c2;
  bool x, y;
  // '$' marks an absolute row or column, which a Range doesn't keep; x and y only take those
  // flags.
  if (!ParseA1(ref.substr(0, colon), r1, c1, x, y)) return false;
  r2 = r1;
  c2 = c1;
  if (colon != std::string::npos && !ParseA1(ref.substr(colon + 1), r2, c2, x, y)) return false;
  // Reversed corners such as "B2:A1" are refused, not swapped.
  if (r2 < r1 || c2 < c1) return false;
  // Range lists rows first: first row, last row, first column, last column.
  range = Range{r1, r2, c1, c2};
  return true;
}

// The folder of a part, with its slash ("" at the top), against which its
// relationships resolve.
std::string PartFolder(const std::string& part) {
  size_t slash = part.rfind('/');
  // "xl/worksheets/sheet1.xml" gives "xl/worksheets/"; "[Content_Types].xml" gives "".
  return slash == std::string::npos ? "" : part.substr(0, slash + 1);
}

// Where a part's relationships are kept: "_rels/<name>.rels" in its folder.
std::string RelsPartOf(const std::string& part) {
  std::string folder = PartFolder(part);
  // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels".
  return folder + "_rels/" + part.substr(folder.size()) + ".rels";
}

// One <Relationship> of a .rels part; an attribute it lacks is null.
struct Relationship {
  // These pointers come from expat's attributes and hold only during the callback; callers copy
  // what they keep.
  const char* id;
  const char* target;
  const char* mode;  // TargetMode
  std::string type;  // "" when it has none
};

// Calls each for every relationship of a .rels part; false when the part is not XML.
bool ParseRelationships(XmlParser& p, const std::string& xml, const std::function<void(const Relationship&)>& each) {
  // Element names lose their prefix, so a Relationship under any prefix is seen; nothing else in
  // the part is looked at.
  return p.Parse(
      xml,
      [&](const std::string& n, const char** a) {
        if (n != "Relationship") return;
        const char* type = XmlParser::Attr(a, "Type");
        each({XmlParser::Attr(a, "Id"), XmlParser::Attr(a, "Target"), XmlParser::Attr(a, "TargetMode"),
              type ? type : ""});
      },
      [](const std::string&) {}, nullptr);
}

class XlsxReader {
 public:
  // book_ is filled in place; opt decides how much of the package is read.
  XlsxReader(Book& book, const LoadOptions& opt) : book_(book), opt_(opt) {}

  // data is read in place, not copied, so it must stay alive until Read returns.
  bool Read(const char* data, size_t size) {
    zip_error_t error;
    zip_error_init(&error);
    // The last argument 0 means libzip won't free the caller's buffer.
    zip_source_t* src = zip_source_buffer_create(data, size, 0, &error);
    if (!src) return book_.Fail("damaged file: can't read the zip container");
    zip_t* zip = zip_open_from_source(src, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    // On failure zip_open_from_source leaves the source to the caller, hence the free; on success
    // the archive owns it, and zip_discard frees both.
    if (!zip) {
      zip_source_free(src);
      return book_.Fail("damaged file: can't read the zip container");
    }
    bool ok = ReadAll(zip);
    // Discarded rather than closed: the archive was opened read-only and nothing is written back.
    zip_discard(zip);
    return ok;
  }

 private:
  bool Damaged(const std::string& what) { return book_.Fail("damaged file: " + what); }

  bool ReadAll(zip_t* zip) {
    std::string xml;
    // Without the main workbook part the package isn't read as a workbook at all.
    if (!ReadPart(zip, "xl/workbook.xml", xml)) return book_.Fail("not an Excel file");
    auto& pkg = book_.xlsx;
    // Parts the writer makes anew, so they are never carried as bytes; sheet parts, their
    // relationship parts and the styles, shared strings and calculation chain are added below.
    std::set<std::string> owned = {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                   "xl/_rels/workbook.xml.rels"};
    XmlParser p;
    std::string other;
    // Content types are optional: a missing or broken [Content_Types].xml leaves the file's
    // defaults and overrides empty, and ContentTypes still supplies its own.
    if (ReadPart(zip, "[Content_Types].xml", other))
      p.Parse(
          other,
          [&](const std::string& n, const char** a) {
            const char* type = XmlParser::Attr(a, "ContentType");
            if (!type) return;
            if (n == "Default" && XmlParser::Attr(a, "Extension")) {
              std::string e = XmlParser::Attr(a, "Extension");
              // Extensions are stored lower-case, and ContentTypes looks them up lower-case, so
              // "PNG" and "png" share an entry.
              for (char& ch : e) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
              pkg.defaults[e] = type;
            } else if (n == "Override" && XmlParser::Attr(a, "PartName")) {
              pkg.overrides[XmlParser::Attr(a, "PartName")] = type;
            }
          },
          [](const std::string&) {}, nullptr);
    if (ReadPart(zip, "_rels/.rels", other))
      ParseRelationships(p, other, [&](const Relationship& r) {
        // The relationship to the workbook is dropped because Write makes its own; the others are
        // kept with targets resolved from the package root.
        if (!r.id || !r.target || r.type.ends_with("/officeDocument")) return;
        bool external = r.mode && std::strcmp(r.mode, "External") == 0;
        // External targets lie outside the package and stay as written.
        pkg.rootRels.push_back({r.id, r.type, external ? r.target : Resolve("", r.target), external});
      });
    // One <sheet> element: its name, its relationship id and its visibility (0 visible, 1 hidden,
    // 2 very hidden).
    struct Entry {
      std::string name, rid;
      int state = 0;
    };
    std::vector<Entry> entries;
    // One <definedName>: scope -1 is workbook-wide, otherwise a sheet index; xml is its start tag
    // as read, left open so the writer can finish it.
    struct DefinedName {
      std::string name, text, xml;
      int scope = -1;
      bool hidden = false;
    };
    std::vector<DefinedName> definedNames;
    // Set between a definedName's start and end, so the text handler collects its formula.
    bool inName = false;
    KeptElements kept(kWorkbookOrder, kWorkbookKept);
    bool parsed = p.Parse(
        xml,
        [&](const std::string& n, const char** a) {
          // Every element is offered to kept, which holds only root children named in
          // kWorkbookKept.
          kept.Start(p, n);
          // The root's prefix declarations go back on the written root, as the kept elements may
          // use them.
          if (p.Depth() == 0) pkg.workbookRootAttrs = RootNamespaces(a);
          if (n == "definedName") {
            DefinedName d;
            const char* name = XmlParser::Attr(a, "name");
            const char* local = XmlParser::Attr(a, "localSheetId");
            const char* hidden = XmlParser::Attr(a, "hidden");
            d.name = name ? name : "";
            // atoi gives 0 for a value that isn't a number, so such a name is read as scoped to
            // the first sheet.
            d.scope = local ? std::atoi(local) : -1;
            d.hidden = hidden && (std::strcmp(hidden, "1") == 0 || std::strcmp(hidden, "true") == 0);
            // Kept as it was when the model can't read it; its scope is put back on saving.
            d.xml = "<definedName@SCOPE@";
            // Every other attribute is copied, escaped again; @SCOPE@ marks where the writer puts
            // localSheetId with the sheet's index at saving time, since sheets may be moved or
            // deleted in between.
            for (int i = 0; a[i]; i += 2)
              if (std::strcmp(a[i], "localSheetId") != 0) d.xml += std::string(" ") + a[i] + "=\"" + Esc(a[i + 1]) + "\"";
            definedNames.push_back(std::move(d));
            inName = true;
          } else if (n == "sheet") {
            Entry e;
            const char* name = XmlParser::Attr(a, "name");
            // The r prefix first, then an id attribute under any other prefix.
            const char* rid = XmlParser::Attr(a, "r:id");
            if (!rid) rid = XmlParser::Attr(a, "id");
            const char* state = XmlParser::Attr(a, "state");
            e.name = name ? name : "";
            e.rid = rid ? rid : "";
            // Any other state, such as "visible", leaves the sheet visible.
            if (state) e.state = std::strcmp(state, "hidden") == 0 ? 1 : std::strcmp(state, "veryHidden") == 0 ? 2 : 0;
            entries.push_back(std::move(e));
          } else if (n == "workbookPr") {
            const char* d = XmlParser::Attr(a, "date1904");
            // Only "1" or "true" turns on the 1904 date system; workbookPr is written anew from
            // date1904 and the code name.
            book_.date1904 = d && (std::strcmp(d, "1") == 0 || std::strcmp(d, "true") == 0);
            const char* code = XmlParser::Attr(a, "codeName");
            if (code) pkg.workbookCodeName = code;
          } else if (n == "calcPr") {
            const char* mode = XmlParser::Attr(a, "calcMode");
            // No calcMode means automatic (1); manual is 0 and autoNoTable 2; an unknown value
            // also reads as automatic.
            book_.calcMode = !mode ? 1 : std::strcmp(mode, "manual") == 0 ? 0 : std::strcmp(mode, "autoNoTable") == 0 ? 2 : 1;
            // The mode as loaded is remembered so the writer can tell whether to copy the file's
            // calcPr or write a new one.
            pkg.loadedCalcMode = book_.calcMode;
          } else if (n == "workbookView") {
            const char* t = XmlParser::Attr(a, "activeTab");
            // A tab out of range is brought back to the first sheet once the sheets are known.
            if (t) book_.activeSheet = std::atoi(t);
          }
        },
        [&](const std::string& n) {
          // Every end goes to kept, which acts only on the element it holds.
          kept.End(p, n, pkg.workbookKept);
          if (n == "definedName") inName = false;
        },
        [&](const char* t, int len) {
          // Text inside a definedName is its formula; expat may hand it over in several pieces,
          // hence the append.
          if (inName && !definedNames.empty()) definedNames.back().text.append(t, static_cast<size_t>(len));
        });
    // A workbook part that isn't well-formed XML fails the load.
    if (!parsed) return Damaged("bad workbook part");
    std::unordered_map<std::string, std::string> targets, types;
    std::vector<XlsxRel> workbookRels;
    // Without the workbook relationships, sheets fall back to their conventional part names below.
    if (ReadPart(zip, "xl/_rels/workbook.xml.rels", xml)) {
      ParseRelationships(p, xml, [&](const Relationship& r) {
        if (!r.id || !r.target) return;
        bool external = r.mode && std::strcmp(r.mode, "External") == 0;
        // Internal targets are relative to xl/, the workbook's folder.
        std::string target = external ? r.target : Resolve("xl/", r.target);
        targets[r.id] = target;
        types[r.id] = r.type;
        // The last segment of the type URI names the kind: ".../relationships/styles" gives
        // "styles".
        std::string kind = r.type.substr(r.type.rfind('/') + 1);
        // Styles and shared strings are made anew and the calculation chain is left out, so none
        // of the three is carried.
        if (kind == "styles" || kind == "sharedStrings" || kind == "calcChain") owned.insert(target);
        else workbookRels.push_back({r.id, r.type, target, external});
      });
    }
    std::set<std::string> sheetIds;
    for (auto& e : entries) sheetIds.insert(e.rid);
    // Relationships to sheets are made anew by Workbook(); only the rest is kept.
    for (auto& r : workbookRels)
      if (!sheetIds.count(r.id)) pkg.workbookRels.push_back(r);
    // Shared strings come before the sheets, whose cells name them by index.
    switch (ReadSharedStrings(zip)) {
      case PartRead::kOk: break;
      case PartRead::kMissing: break;
      case PartRead::kTooLarge: return book_.Fail(PartTooLarge("xl/sharedStrings.xml"));
      case PartRead::kBad:
        // A stop by the budget shows as a bad parse; the budget's own message is then the one
        // reported.
        if (budget_.Over()) return book_.Fail(budget_.Message());
        return Damaged("bad shared strings");
    }
    // Styles are optional: without them the book keeps its default fonts and formats.
    if (ReadPart(zip, "xl/styles.xml", xml) && !ReadStyles(xml)) return Damaged("bad styles");
    owned.insert("xl/sharedStrings.xml");
    owned.insert("xl/styles.xml");
    // Sheets are rebuilt in the file's order; index i ties each one to definedName scopes and to
    // opt_.sheetIndex.
    book_.sheets.clear();
    for (size_t i = 0; i < entries.size(); ++i) {
      Sheet* s = book_.NewSheet(entries[i].name);
      s->loadedName = entries[i].name;
      pkg.loadedSheetNames.push_back(entries[i].name);
      s->state = entries[i].state;
      auto t = targets.find(entries[i].rid);
      // A sheet whose relationship is missing falls back to the conventional name: the third sheet
      // to "xl/worksheets/sheet3.xml".
      std::string part = t != targets.end() ? t->second : "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml";
      std::string type = t != targets.end() ? types[entries[i].rid] : std::string(kRelNs) + "/worksheet";
      if (!type.ends_with("/worksheet")) {
        // A chart sheet, dialog sheet or macro sheet: kept whole.
        s->type = type.ends_with("/chartsheet") ? SHEETTYPE_CHART : SHEETTYPE_UNKNOWN;
        // Such sheets aren't owned: their parts stay among the carried ones, and Reachable finds
        // them through xlsxPart.
        s->xlsxPart = part;
        s->xlsxPartType = type;
        continue;
      }
      // The worksheet and its relationships are written anew, so neither is carried.
      owned.insert(part);
      owned.insert(RelsPartOf(part));
      // kLoadInfo reads names and states only: no sheet part is parsed.
      if (opt_.mode == kLoadInfo) continue;
      if (opt_.sheetIndex >= 0 && static_cast<int>(i) != opt_.sheetIndex) continue;
      // A part named by several sheets would be read once per sheet.
      if (!sheetParts_.insert(part).second) return Damaged("two sheets share the part " + part);
      // The sheet is parsed as its part unpacks, never held whole.
      if (zip_name_locate(zip, part.c_str(), 0) < 0) {
        s->type = SHEETTYPE_UNKNOWN;
        continue;
      }
      std::string relsXml;
      std::map<std::string, std::string> sheetTargets;  // id -> target
      std::vector<XlsxRel> sheetRels;
      std::string commentsPart;
      XlsxRel commentsRel;
      std::string folder = PartFolder(part);
      if (ReadPart(zip, RelsPartOf(part), relsXml)) {
        ParseRelationships(p, relsXml, [&](const Relationship& r) {
          if (!r.id || !r.target) return;
          bool external = r.mode && std::strcmp(r.mode, "External") == 0;
          // Sheet relationships resolve against the sheet's own folder.
          std::string target = external ? std::string(r.target) : Resolve(folder, r.target);
          sheetTargets[r.id] = target;
          // Comments are held apart: whether they are kept depends on what the notes drawing
          // holds, which is known only after the sheet is read.
          if (r.type.ends_with("/comments")) {
            commentsPart = target;
            commentsRel = {r.id, r.type, target, external};
          } else if (!r.type.ends_with("/hyperlink")) {
            sheetRels.push_back({r.id, r.type, target, external});
          }
        });
      }
      // Both are per sheet: the notes drawing's id and the masters of shared formulas must not
      // leak into the next sheet.
      notesRel_.clear();
      sharedFormulas_.clear();
      bool outside = false;
      size_t unpacked = 0;
      PartRead read = ReadSheet(*s, static_cast<int>(i), zip, part, sheetTargets, outside, unpacked);
      // Sheet bytes add up across the workbook and are checked against kMaxUnpacked.
      unpacked_ += unpacked;
      if (read == PartRead::kTooLarge) return book_.Fail(PartTooLarge(part));
      if (unpacked_ > kMaxUnpacked) return book_.Fail("workbook too large: its sheets unpack to more than " +
                                                     std::to_string(kMaxUnpacked >> 20) + " MB");
      if (read != PartRead::kOk) {
        // The budget's message first, then a cell outside the grid, then a plain damaged sheet:
        // the most specific reason wins.
        if (budget_.Over()) return book_.Fail(budget_.Message());
        if (outside) return Damaged("a cell of sheet \"" + s->name + "\" lies outside the sheet's 1048576 rows and 16384 columns");
        return Damaged("bad sheet \"" + s->name + "\"");
      }
      // After its cells the sheet as a whole is charged through TakeArea; if that fails, the load
      // fails with the budget's message.
      if (!budget_.TakeArea(*s)) return book_.Fail(budget_.Message());
      // Comments are read when their part can be read; one that doesn't parse as XML fails the
      // load.
      if (!commentsPart.empty() && ReadPart(zip, commentsPart, xml) && !ReadComments(*s, xml))
        return Damaged("bad comments of sheet \"" + s->name + "\"");
      // The comments and the drawing that shows them are made anew on
      // saving, unless the comments have formatting or the drawing holds
      // form controls too: then both are kept as they were, as long as the
      // comments stay as they are.
      bool keepNotes = s->unkept.erase("comment formatting") > 0;
      // Scans the notes drawing for ObjectType values: any value other than Note means other
      // objects share the drawing, so the notes can't be rebuilt alone. 12 is the length of the
      // text ObjectType=" that the comparison skips.
      for (auto& r : sheetRels)
        if (r.id == notesRel_ && ReadPart(zip, r.target, xml))
          for (size_t at = xml.find("ObjectType=\""); at != std::string::npos; at = xml.find("ObjectType=\"", at + 1))
            if (xml.compare(at + 12, 5, "Note\"") != 0) keepNotes = true;
      // Kept relationships stay with the sheet; a notes drawing that is made anew is owned
      // instead, so its old part is left behind.
      for (auto& r : sheetRels)
        if (r.id != notesRel_ || keepNotes) s->xlsxRels.push_back(r);
        else owned.insert(r.target);
      if (!commentsPart.empty()) {
        if (keepNotes) s->xlsxRels.push_back(commentsRel);
        else owned.insert(commentsPart);
      }
      // rawComments keeps the comments as loaded, the state the kept notes drawing matches.
      if (keepNotes) {
        s->xlsxNotesKept = true;
        s->rawComments = s->comments;
      }
    }
    // Sheets the load skipped, or read only in part through a row window, are marked: the book
    // doesn't hold all the cells the file had.
    for (size_t i = 0; i < book_.sheets.size(); ++i)
      if (book_.sheets[i]->xlsxPart.empty() &&
          (opt_.mode == kLoadInfo || (opt_.sheetIndex >= 0 && static_cast<int>(i) != opt_.sheetIndex) ||
           (static_cast<int>(i) == opt_.sheetIndex && (opt_.firstRow >= 0 || opt_.lastRow >= 0))))
        book_.sheets[i]->unkept.insert("cells the load left out");
    for (auto& d : definedNames) {
      // A scope index past the last sheet finds no sheet, and the name is dropped.
      Sheet* scope = d.scope >= 0 && d.scope < static_cast<int>(book_.sheets.size()) ? book_.sheets[d.scope].get() : nullptr;
      if (d.scope >= 0 && !scope) continue;
      if (d.name == "_xlnm._FilterDatabase") continue;  // made anew from the sheet's filter
      // Print areas and titles become sheet settings when ReadPrintName understands them;
      // otherwise they fall through and are kept as raw XML.
      if (scope && (d.name == "_xlnm.Print_Area" || d.name == "_xlnm.Print_Titles") && ReadPrintName(*scope, d.name, d.text))
        continue;
      NamedRange n;
      // Other built-in names, and any formula that isn't one range on a sheet, are kept as
      // written; the text is escaped again, as expat unescaped it.
      if (d.name.starts_with("_xlnm.") || !ParseNameRange(d.text, n)) {
        pkg.names.emplace_back(scope, d.xml + ">" + Esc(d.text) + "</definedName>");
        continue;
      }
      n.name = d.name;
      n.hidden = d.hidden;
      n.scopeSheet = scope;
      book_.names.push_back(std::move(n));
    }
    if (book_.activeSheet < 0 || book_.activeSheet >= static_cast<int>(book_.sheets.size())) book_.activeSheet = 0;
    // Every other part goes back as it was. The book holds them until it
    // is saved: they share the budget of the cells.
    zip_int64_t count = zip_get_num_entries(zip, 0);
    // Each remaining entry is read whole, one at a time, so both the largest single part and the
    // running total stay within bounds.
    for (zip_int64_t k = 0; k < count; ++k) {
      const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(k), 0);
      // Skipped: nameless entries, directory entries (ending in '/') and the parts in owned.
      if (!name || !*name || name[std::strlen(name) - 1] == '/' || owned.count(name)) continue;
      std::string bytes;
      if (!ReadPart(zip, name, bytes)) return Damaged(std::string("can't unpack ") + name);
      unpacked_ += bytes.size();
      if (unpacked_ > kMaxUnpacked) return book_.Fail("workbook too large: its parts unpack to more than " +
                                                     std::to_string(kMaxUnpacked >> 20) + " MB");
      // Take(0, n) adds bytes but no cells: carried parts share the memory limit with the cells.
      if (!budget_.Take(0, bytes.size()))
        return book_.Fail("workbook too large: its cells and the parts it carries would take more than " +
                          std::to_string(kMaxLoadBytes >> 20) + " MB");
      pkg.parts[name] = std::move(bytes);
    }
    return true;
  }

  // "Sheet!$A$1:$B$2" as a print area; "Sheet!$1:$2" and "Sheet!$A:$B" as titles.
  bool ReadPrintName(Sheet& s, const std::string& name, const std::string& text) {
    size_t start = 0;
    bool any = false;
    while (start < text.size()) {
      size_t comma = text.find(',', start);
      // Each comma-separated piece is one area; for titles the file may list columns and rows
      // together.
      std::string one = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      start = comma == std::string::npos ? text.size() : comma + 1;
      size_t bang = one.rfind('!');
      // The sheet before '!' is ignored; the name's scope already says which sheet it is.
      std::string ref = bang == std::string::npos ? one : one.substr(bang + 1);
      std::string plain;
      for (char c : ref)
        if (c != '$') plain += c;
      size_t colon = plain.find(':');
      if (colon == std::string::npos) return false;
      std::string a = plain.substr(0, colon), b = plain.substr(colon + 1);
      // A reference starting with a digit is a row span ("1:2"), one without digits a column span
      // ("A:B"); anything else, such as "A1:B2", is a cell range.
      bool rows = !a.empty() && std::isdigit(static_cast<unsigned char>(a[0]));
      bool cols = !a.empty() && !rows && a.find_first_of("0123456789") == std::string::npos;
      if (name == "_xlnm.Print_Titles" && rows) {
        s.hasRepeatRows = true;
        // Rows are 1-based in the text and 0-based in the model: "$1:$2" gives rows 0 to 1.
        s.repeatRowFirst = std::atoi(a.c_str()) - 1;
        s.repeatRowLast = std::atoi(b.c_str()) - 1;
      } else if (name == "_xlnm.Print_Titles" && cols) {
        int r;
        bool x, y;
        // A column alone is made a cell by adding row 1, so ParseA1 can read it: "B" becomes "B1",
        // column 1.
        if (!ParseA1(a + "1", r, s.repeatColFirst, x, y) || !ParseA1(b + "1", r, s.repeatColLast, x, y)) return false;
        s.hasRepeatCols = true;
      } else if (name == "_xlnm.Print_Area" && !any) {
        Range range;
        if (!ParseRangeRef(plain, range)) return false;
        s.hasPrintArea = true;
        s.printArea = range;
      } else {
        return false;
      }
      any = true;
    }
    // An empty text gives false, so the name is kept raw.
    return any;
  }

  // "Sheet!$A$1:$B$2" or "'My sheet'!$A$1" on a sheet of the book.
  bool ParseNameRange(const std::string& text, NamedRange& n) {
    // The last '!' splits sheet from reference, so a quoted sheet name may itself hold '!'.
    size_t bang = text.rfind('!');
    if (bang == std::string::npos) return false;
    std::string sheet = text.substr(0, bang), ref = text.substr(bang + 1);
    if (sheet.size() >= 2 && sheet.front() == '\'' && sheet.back() == '\'') {
      std::string unq;
      // Unquotes: the outer quotes go and each doubled quote becomes one, so 'It''s' reads as
      // It's.
      for (size_t i = 1; i + 1 < sheet.size(); ++i) {
        unq += sheet[i];
        if (sheet[i] == '\'' && i + 2 < sheet.size() && sheet[i + 1] == '\'') ++i;
      }
      sheet = unq;
    }
    for (auto& s : book_.sheets)
      if (s->name == sheet) n.sheet = s.get();
    // The sheet must be in the book under its present name, and the reference must be one cell or
    // a range with ordered corners.
    return n.sheet && ParseRangeRef(ref, n.range);
  }

  bool ReadComments(Sheet& s, const std::string& xml) {
    XmlParser p;
    std::vector<std::string> authors;
    std::string text, ref;
    int author = -1;
    bool inAuthor = false, inComment = false, inT = false, inPhonetic = false;
    return p.Parse(
        xml,
        [&](const std::string& n, const char** a) {
          if (n == "author") {
            // Authors are numbered by their order in the part, which authorId refers to.
            inAuthor = true;
            authors.emplace_back();
          } else if (n == "comment") {
            inComment = true;
            text.clear();
            const char* r = XmlParser::Attr(a, "ref");
            const char* id = XmlParser::Attr(a, "authorId");
            ref = r ? r : "";
            author = id ? std::atoi(id) : -1;
          } else if (n == "t" && inComment && !inPhonetic) {
            inT = true;
          } else if (n == "rPh") {
            inPhonetic = true;
          } else if (n == "rPr" && inComment) {
            // Run formatting can't be held by the model; ReadAll turns this mark into keeping the
            // comments part as read.
            s.unkept.insert("comment formatting");
          }
        },
        [&](const std::string& n) {
          if (n == "author") {
            inAuthor = false;
          } else if (n == "t") {
            inT = false;
          } else if (n == "rPh") {
            inPhonetic = false;
          } else if (n == "comment") {
            inComment = false;
            int r, c;
            bool x, y;
            // A comment on an unreadable cell reference is dropped.
            if (!ParseA1(ref, r, c, x, y)) return;
            // A second comment on the same cell replaces the first.
            Comment& cm = s.comments[{r, c}];
            cm.text = text;
            // A missing or out-of-range authorId gives an empty author.
            cm.author = author >= 0 && author < static_cast<int>(authors.size()) ? authors[author] : "";
          }
        },
        [&](const char* t, int len) {
          if (inAuthor && !authors.empty()) authors.back().append(t, static_cast<size_t>(len));
          else if (inT) text.append(t, static_cast<size_t>(len));
        });
  }

  // The shared strings, parsed as the part unpacks: a part of millions of
  // empty strings is never held whole.
  PartRead ReadSharedStrings(zip_t* zip) {
    XmlParser p;
    std::string current;
    std::vector<RichRun> runs;
    bool inSi = false, inT = false, inPhonetic = false, inRPr = false;
    return p.ParsePart(
        zip, "xl/sharedStrings.xml",
        [&](const std::string& n, const char** a) {
          // Inside rPr every child element is a font setting for the current run; this is tested
          // first so those children aren't taken for anything else.
          if (inRPr && !runs.empty()) {
            ReadFontElement(*runs.back().font, n, a);
          } else if (n == "si") {
            inSi = true;
            current.clear();
            runs.clear();
          } else if (n == "t" && inSi && !inPhonetic) {
            inT = true;
          } else if (n == "rPh") {
            inPhonetic = true;
          } else if (n == "r" && inSi && !inPhonetic) {
            // Runs and their fonts count against the budget as they come:
            // one string may hold millions of them.
            if (!budget_.Take(0, sizeof(RichRun))) return p.Stop();
            runs.emplace_back();
          } else if (n == "rPr" && inSi && !inPhonetic && !runs.empty()) {
            if (!budget_.Take(0, sizeof(Font))) return p.Stop();
            inRPr = true;
            runs.back().font = NewRunFont();
          }
        },
        [&](const std::string& n) {
          if (n == "si") {
            // Each string is a cell's worth of the budget, whatever its
            // length: millions of empty ones cost as much as millions of cells.
            if (!budget_.Take(1, current.size())) {
              p.Stop();
              return;
            }
            // Only strings with at least one run font are kept as rich, under the index the next
            // push gives them.
            if (HasFonts(runs)) sstRich_[sst_.size()] = runs;
            sst_.push_back(current);
            inSi = false;
          } else if (n == "t") {
            inT = false;
          } else if (n == "rPh") {
            inPhonetic = false;
          } else if (n == "rPr") {
            inRPr = false;
          }
        },
        [&](const char* s, int len) {
          if (!inT) return;
          current.append(s, static_cast<size_t>(len));
          // A string with runs collects its text twice: whole, for the cell, and per run, for the
          // rich text.
          if (!runs.empty()) runs.back().text.append(s, static_cast<size_t>(len));
        });
  }

  static bool HasFonts(const std::vector<RichRun>& runs) {
    for (auto& r : runs)
      if (r.font) return true;
    return false;
  }

  // Run fonts start from the file's first font, so a run that only sets bold keeps the workbook's
  // face and size. Shared strings are read before the styles, so there fonts_ is still empty and
  // the book's first font is copied when the book has more than one.
  Font* NewRunFont() {
    Font* f = book_.NewFont();
    if (!fonts_.empty()) f->CopyFrom(*fonts_[0]);
    else if (book_.fonts.size() > 1) f->CopyFrom(*book_.fonts[0]);
    return f;
  }

  // A colour as the model keeps it: a palette index or packed RGB; theme
  // colours as the default theme has them.
  static int ReadColor(const char** a, int automatic) {
    static const unsigned kTheme[] = {0xFFFFFF, 0x000000, 0xEEECE1, 0x1F497D, 0x4F81BD, 0xC0504D,
                                      0x9BBB59, 0x8064A2, 0x4BACC6, 0xF79646, 0x0000FF, 0x800080};
    // The first of rgb, indexed and theme that is present decides; a tint is not applied.
    const char* rgb = XmlParser::Attr(a, "rgb");
    const char* indexed = XmlParser::Attr(a, "indexed");
    const char* theme = XmlParser::Attr(a, "theme");
    if (rgb && std::strlen(rgb) >= 6) {
      // Only the last six hex digits count, so ARGB "FF112233" and RGB "112233" give the same
      // colour.
      unsigned v = static_cast<unsigned>(std::strtoul(rgb + std::strlen(rgb) - 6, nullptr, 16));
      return PackRgb(static_cast<int>(v >> 16), static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF));
    }
    if (indexed) {
      int i = std::atoi(indexed);
      // Indexed colours outside 0..63 fall back to automatic.
      return i >= 0 && i < 64 ? i : automatic;
    }
    if (theme) {
      int t = std::atoi(theme);
      // Theme slots outside 0..11 also fall back to automatic.
      if (t >= 0 && t < 12)
        return PackRgb(static_cast<int>(kTheme[t] >> 16), static_cast<int>((kTheme[t] >> 8) & 0xFF),
                       static_cast<int>(kTheme[t] & 0xFF));
    }
    return automatic;
  }

  static void ReadFontElement(Font& font, const std::string& n, const char** a) {
    const char* v = XmlParser::Attr(a, "val");
    // For b, i and strike, an element without val means on and val="0" off. u without val is
    // single (1); double, singleAccounting and doubleAccounting give 2, 0x21 and 0x22, anything
    // else 0. sz is rounded to a whole number, and name and rFont both set the face.
    if (n == "b") font.bold = !v || std::strcmp(v, "0") != 0;
    else if (n == "i") font.italic = !v || std::strcmp(v, "0") != 0;
    else if (n == "strike") font.strikeOut = !v || std::strcmp(v, "0") != 0;
    else if (n == "u")
      font.underline = !v || std::strcmp(v, "single") == 0 ? 1 : std::strcmp(v, "double") == 0 ? 2
                     : std::strcmp(v, "singleAccounting") == 0 ? 0x21 : std::strcmp(v, "doubleAccounting") == 0 ? 0x22 : 0;
    else if (n == "sz" && v) font.size = static_cast<int>(std::lround(std::atof(v)));
    else if ((n == "name" || n == "rFont") && v) font.name = v;
    else if (n == "vertAlign" && v) font.script = std::strcmp(v, "superscript") == 0 ? 1 : std::strcmp(v, "subscript") == 0 ? 2 : 0;
    else if (n == "color") {
      // The theme's text colour is what a font without a colour shows.
      const char* theme = XmlParser::Attr(a, "theme");
      font.color = theme && std::strcmp(theme, "1") == 0 && !XmlParser::Attr(a, "tint") ? 0x7FFF : ReadColor(a, 0x7FFF);
    }
  }

  bool ReadStyles(const std::string& xml) {
    XmlParser p;
    bool inCellXfs = false, inFonts = false, inFont = false, inFills = false, inBorders = false;
    Font* font = nullptr;
    // The file's first font and first xf overwrite the book's default font and format in place
    // rather than adding to them.
    bool firstFont = true, firstXf = true;
    struct Fill {
      // Unset fill colours keep 64 and 65, the same values ReadColor falls back to for fgColor and
      // bgColor.
      int pattern = 0, fg = 64, bg = 65;
    };
    struct Border {
      int style[5] = {0, 0, 0, 0, 0}, color[5] = {8, 8, 8, 8, 8};  // left, right, top, bottom, diagonal
      int diagonal = 0;
    };
    std::vector<Fill> fills;
    std::vector<Border> borders;
    // The border side being read, 0 to 4 as in Border, or -1 outside one; a color element applies
    // to it.
    int side = -1;
    KeptElements kept(kStylesOrder, kStylesKept);
    std::map<int, std::string> keptXml;
    bool ok = p.Parse(
        xml,
        [&](const std::string& n, const char** a) {
          kept.Start(p, n);
          if (p.Depth() == 0) book_.xlsx.stylesRootAttrs = RootNamespaces(a);
          // numFmt is taken wherever it appears; its id keys the book's custom formats.
          if (n == "numFmt") {
            const char* id = XmlParser::Attr(a, "numFmtId");
            const char* code = XmlParser::Attr(a, "formatCode");
            if (id && code) book_.customNumFormats[std::atoi(id)] = code;
          } else if (n == "fonts") {
            inFonts = true;
          } else if (n == "font" && inFonts) {
            inFont = true;
            font = firstFont && !book_.fonts.empty() ? book_.fonts[0].get() : book_.NewFont();
            firstFont = false;
            fonts_.push_back(font);
          } else if (inFont && font) {
            ReadFontElement(*font, n, a);
          } else if (n == "fills") {
            inFills = true;
          } else if (n == "fill" && inFills) {
            fills.emplace_back();
          } else if (n == "patternFill" && inFills && !fills.empty()) {
            const char* t = XmlParser::Attr(a, "patternType");
            // An unknown patternType leaves pattern 0, none.
            for (int k = 0; k < 19; ++k)
              if (t && std::strcmp(t, kPatterns[k]) == 0) fills.back().pattern = k;
          } else if ((n == "fgColor" || n == "bgColor") && inFills && !fills.empty()) {
            (n == "fgColor" ? fills.back().fg : fills.back().bg) = ReadColor(a, n == "fgColor" ? 64 : 65);
          } else if (n == "gradientFill" && inFills) {
            book_.unkept.insert("gradient fills");
          } else if (n == "borders") {
            inBorders = true;
          } else if (n == "border" && inBorders) {
            borders.emplace_back();
            auto flag = [&](const char* key) {
              const char* v = XmlParser::Attr(a, key);
              return v && (std::strcmp(v, "1") == 0 || std::strcmp(v, "true") == 0);
            };
            borders.back().diagonal = (flag("diagonalDown") ? 1 : 0) | (flag("diagonalUp") ? 2 : 0);
          } else if (inBorders && !borders.empty() &&
                     (n == "left" || n == "right" || n == "top" || n == "bottom" || n == "diagonal" ||
                      n == "start" || n == "end")) {
            // start and end are taken as left and right.
            side = n == "left" || n == "start" ? 0 : n == "right" || n == "end" ? 1 : n == "top" ? 2 : n == "bottom" ? 3 : 4;
            const char* st = XmlParser::Attr(a, "style");
            for (int k = 0; k < 14; ++k)
              if (st && std::strcmp(st, kStyles[k]) == 0) borders.back().style[side] = k;
          } else if (n == "color" && inBorders && side >= 0 && !borders.empty()) {
            borders.back().color[side] = ReadColor(a, 8);
          } else if (n == "cellXfs") {
            inCellXfs = true;
          } else if (n == "xf" && inCellXfs) {
            Format* f = firstXf && !book_.formats.empty() ? book_.formats[0].get() : book_.NewFormat();
            firstXf = false;
            const char* id = XmlParser::Attr(a, "numFmtId");
            const char* fontId = XmlParser::Attr(a, "fontId");
            const char* fillId = XmlParser::Attr(a, "fillId");
            const char* borderId = XmlParser::Attr(a, "borderId");
            // A missing numFmtId means format 0.
            f->numFormat = id ? std::atoi(id) : 0;
            if (fontId) {
              // An out-of-range fontId leaves the format's font as it was.
              size_t fi = static_cast<size_t>(std::atoi(fontId));
              if (fi < fonts_.size()) f->font = fonts_[fi];
            }
            size_t fill = fillId ? static_cast<size_t>(std::atoi(fillId)) : 0;
            // A gray125 fill, or a fillId past the list, leaves the format's fill untouched.
            if (fill < fills.size() && fills[fill].pattern != 17) {  // gray125 is the second built-in fill
              f->fillPattern = fills[fill].pattern;
              f->patternForegroundColor = fills[fill].fg;
              f->patternBackgroundColor = fills[fill].bg;
            }
            size_t border = borderId ? static_cast<size_t>(std::atoi(borderId)) : 0;
            if (border < borders.size()) {
              const Border& b = borders[border];
              f->borderLeft = b.style[0], f->borderRight = b.style[1], f->borderTop = b.style[2];
              f->borderBottom = b.style[3], f->borderDiagonalStyle = b.style[4];
              f->borderLeftColor = b.color[0], f->borderRightColor = b.color[1], f->borderTopColor = b.color[2];
              f->borderBottomColor = b.color[3], f->borderDiagonalColor = b.color[4];
              f->borderDiagonal = b.diagonal;
            }
            // xfs_ is in file order, so a cell's s attribute indexes it directly.
            xfs_.push_back(f);
          } else if (n == "alignment" && inCellXfs && !xfs_.empty()) {
            // alignment and protection are children of the xf just read.
            Format* f = xfs_.back();
            static const char* const kH[] = {"general", "left", "center", "right", "fill", "justify",
                                             "centerContinuous", "distributed"};
            static const char* const kV[] = {"top", "center", "bottom", "justify", "distributed"};
            const char* h = XmlParser::Attr(a, "horizontal");
            const char* v = XmlParser::Attr(a, "vertical");
            // Unknown names leave the alignment as it was; these indexes match the writer's
            // tables.
            for (int k = 0; k < 8; ++k)
              if (h && std::strcmp(h, kH[k]) == 0) f->alignH = k;
            for (int k = 0; k < 5; ++k)
              if (v && std::strcmp(v, kV[k]) == 0) f->alignV = k;
            const char* w = XmlParser::Attr(a, "wrapText");
            const char* shrink = XmlParser::Attr(a, "shrinkToFit");
            const char* indent = XmlParser::Attr(a, "indent");
            const char* rotation = XmlParser::Attr(a, "textRotation");
            if (w) f->wrap = std::strcmp(w, "1") == 0 || std::strcmp(w, "true") == 0;
            if (shrink) f->shrinkToFit = std::strcmp(shrink, "1") == 0 || std::strcmp(shrink, "true") == 0;
            if (indent) f->indent = std::atoi(indent);
            if (rotation) f->rotation = std::atoi(rotation);
          } else if (n == "protection" && inCellXfs && !xfs_.empty()) {
            const char* locked = XmlParser::Attr(a, "locked");
            const char* hidden = XmlParser::Attr(a, "hidden");
            // locked is on unless "0" or "false"; hidden is off unless "1" or "true".
            if (locked) xfs_.back()->locked = std::strcmp(locked, "0") != 0 && std::strcmp(locked, "false") != 0;
            if (hidden) xfs_.back()->hidden = std::strcmp(hidden, "1") == 0 || std::strcmp(hidden, "true") == 0;
          }
        },
        [&](const std::string& n) {
          kept.End(p, n, keptXml);
          if (n == "cellXfs") inCellXfs = false;
          else if (n == "fonts") inFonts = false;
          else if (n == "font") inFont = false;
          else if (n == "fills") inFills = false;
          else if (n == "borders") inBorders = false;
          else if (n == "left" || n == "right" || n == "top" || n == "bottom" || n == "diagonal" || n == "start" || n == "end") side = -1;
        },
        nullptr);
    // Kept elements join in schema order, since keptXml is keyed by place.
    for (auto& [place, x] : keptXml) book_.xlsx.stylesKept += x;
    // A failed parse still leaves in the book what was read; ReadAll then fails the load.
    return ok;
  }

  // A cell's s attribute to its format: none, or an index past the file's xfs, gives the book's
  // default format.
  Format* Xf(const char* s) const {
    if (!s) return book_.DefaultFormat();
    size_t i = static_cast<size_t>(std::atol(s));
    return i < xfs_.size() ? xfs_[i] : book_.DefaultFormat();
  }

  PartRead ReadSheet(Sheet& s, int index, zip_t* zip, const std::string& part,
                     const std::map<std::string, std::string>& targets, bool& outside, size_t& unpacked) {
    XmlParser p;
    KeptElements kept(kSheetOrder, kSheetKept);
    // row and col are 0-based; nextCol is the column a cell without r gets, one past the previous
    // cell.
    int row = -1, col = -1, nextCol = 0;
    std::string type, value, formula, inlineText;
    Format* format = nullptr;
    bool inV = false, inF = false, inIsT = false, inCell = false;
    bool bad = false;
    std::vector<RichRun> runs;  // of an inline rich string
    bool inRPr = false;
    FilterColumn* filterColumn = nullptr;
    DataValidation* validation = nullptr;
    std::string* text = nullptr;  // of the element being read, when it is wanted
    std::string headerText, footerText;
    PartRead read = p.ParsePart(
        zip, part,
        [&](const std::string& n, const char** a) {
          kept.Start(p, n);
          if (p.Depth() == 0) s.xlsxRootAttrs = RootNamespaces(a);
          // A flag is on only for "1" or "true"; a missing one takes the given default.
          auto flag = [&](const char* key, bool otherwise) {
            const char* v = XmlParser::Attr(a, key);
            return v ? std::strcmp(v, "1") == 0 || std::strcmp(v, "true") == 0 : otherwise;
          };
          // atof gives 0 for text that isn't a number.
          auto number = [&](const char* key, double otherwise) {
            const char* v = XmlParser::Attr(a, key);
            return v ? std::atof(v) : otherwise;
          };
          if (inRPr && !runs.empty() && runs.back().font) {
            ReadFontElement(*runs.back().font, n, a);
          } else if (inCell && n == "r") {
            // Each run is charged before it is added, so a string of millions of runs stops at the
            // budget.
            if (!budget_.Take(0, sizeof(RichRun))) {
              bad = true;
              return p.Stop();
            }
            runs.emplace_back();
          } else if (inCell && n == "rPr" && !runs.empty()) {
            if (!budget_.Take(0, sizeof(Font))) {
              bad = true;
              return p.Stop();
            }
            inRPr = true;
            runs.back().font = NewRunFont();
          } else if (n == "legacyDrawing") {
            // The legacy drawing's id is remembered to tell, after the sheet, which relationship
            // is the notes drawing.
            const char* id = XmlParser::Attr(a, "r:id");
            if (!id) id = XmlParser::Attr(a, "id");
            if (id) notesRel_ = id;
          } else if (n == "sheetPr" && p.Depth() == 1) {
            const char* code = XmlParser::Attr(a, "codeName");
            if (code) s.xlsxCodeName = code;
          } else if (n == "tabColor") {
            // -1 when the colour can't be read, the value SheetXml takes as no tab colour.
            s.tabColor = ReadColor(a, -1);
          } else if (n == "outlinePr") {
            s.summaryBelow = flag("summaryBelow", true);
            s.summaryRight = flag("summaryRight", true);
          } else if (n == "pageSetUpPr") {
            s.fitToPage = flag("fitToPage", false);
          } else if (n == "sheetView") {
            // Each sheetView overwrites these, so with several views the last one read stands.
            s.zoom = static_cast<int>(number("zoomScale", 100));
            s.displayGridlines = flag("showGridLines", true);
            s.rightToLeft = flag("rightToLeft", false);
            const char* tl = XmlParser::Attr(a, "topLeftCell");
            bool x, y;
            if (!tl || !ParseA1(tl, s.topRow, s.leftCol, x, y)) s.topRow = s.leftCol = 0;
          } else if (n == "pane") {
            const char* state = XmlParser::Attr(a, "state");
            // Only frozen panes are kept; a split that isn't frozen marks the sheet.
            if (state && (std::strcmp(state, "frozen") == 0 || std::strcmp(state, "frozenSplit") == 0)) {
              // xSplit and ySplit of a frozen pane count whole columns and rows.
              s.splitRow = static_cast<int>(number("ySplit", 0));
              s.splitCol = static_cast<int>(number("xSplit", 0));
            } else {
              s.unkept.insert("split panes");
            }
          } else if (n == "sheetProtection") {
            s.protect = flag("sheet", false);
          } else if (n == "autoFilter" && p.Depth() == 1) {
            // One filter per sheet: a second autoFilter at depth 1 only updates the range.
            if (!s.autoFilter) {
              s.autoFilter = std::make_unique<AutoFilter>();
              s.autoFilter->sheet = &s;
              Register(s.autoFilter.get());
            }
            const char* ref = XmlParser::Attr(a, "ref");
            // A filter whose ref can't be read has no range, and SheetXml doesn't write it.
            s.autoFilter->hasRef = ref && ParseRangeRef(ref, s.autoFilter->ref);
          } else if (n == "filterColumn" && s.autoFilter) {
            auto c = std::make_unique<FilterColumn>();
            c->owner = s.autoFilter.get();
            c->index = static_cast<int>(number("colId", 0));
            Register(c.get());
            filterColumn = c.get();
            // A new column's custom filters start over: its first customFilter fills op1 and v1,
            // the next op2 and v2.
            customSecond_ = false;
            s.autoFilter->columns.push_back(std::move(c));
          } else if (filterColumn && n == "filter") {
            const char* v = XmlParser::Attr(a, "val");
            filterColumn->filterType = 0;
            if (v) filterColumn->values.push_back(v);
          } else if (filterColumn && n == "top10") {
            filterColumn->filterType = 1;
            filterColumn->top10Value = number("val", 10);
            filterColumn->top10Top = flag("top", true);
            filterColumn->top10Percent = flag("percent", false);
          } else if (filterColumn && n == "customFilters") {
            filterColumn->filterType = 2;
            filterColumn->andOp = flag("and", false);
          } else if (filterColumn && n == "customFilter") {
            static const char* const kOps[] = {"equal", "greaterThan", "greaterThanOrEqual", "lessThan",
                                               "lessThanOrEqual", "notEqual"};
            // An unknown operator reads as equal (0).
            const char* op = XmlParser::Attr(a, "operator");
            int code = 0;
            for (int k = 0; k < 6; ++k)
              if (op && std::strcmp(op, kOps[k]) == 0) code = k;
            const char* v = XmlParser::Attr(a, "val");
            bool first = !customSecond_;
            (first ? filterColumn->op1 : filterColumn->op2) = code;
            (first ? filterColumn->v1 : filterColumn->v2) = v ? v : "";
            customSecond_ = true;
          } else if (n == "sortCondition" && s.autoFilter && s.autoFilter->hasRef && p.Depth() == 3) {
            // The sort order kept with the sheet's filter.
            const char* ref = XmlParser::Attr(a, "ref");
            // Depth 3 is worksheet, autoFilter, sortState, sortCondition: only the sort state
            // inside the filter counts, not a sortState beside it.
            Range column;
            if (ref && ParseRangeRef(ref, column) && column.colFirst >= s.autoFilter->ref.colFirst &&
                s.autoFilter->sortColumn < 0) {
              // Only the first condition at or right of the filter's first column is taken,
              // counted from that column: a condition on C with the filter starting at B gives 1.
              s.autoFilter->sortColumn = column.colFirst - s.autoFilter->ref.colFirst;
              s.autoFilter->sortDescending = flag("descending", false);
            }
          } else if (n == "dataValidation") {
            static const char* const kTypes[] = {"none", "whole", "decimal", "list", "date", "time", "textLength", "custom"};
            static const char* const kOps[] = {"between", "notBetween", "equal", "notEqual", "greaterThan",
                                               "lessThan", "greaterThanOrEqual", "lessThanOrEqual"};
            static const char* const kStyles[] = {"stop", "warning", "information"};
            // Unknown or missing values give index 0, the first name of each list.
            auto code = [&](const char* key, const char* const* names, int count) {
              const char* v = XmlParser::Attr(a, key);
              for (int k = 0; k < count; ++k)
                if (v && std::strcmp(v, names[k]) == 0) return k;
              return 0;
            };
            const char* sqref = XmlParser::Attr(a, "sqref");
            std::string refs = sqref ? sqref : "";
            DataValidation v;
            v.type = code("type", kTypes, 8);
            v.op = code("operator", kOps, 8);
            v.errorStyle = code("errorStyle", kStyles, 3);
            v.allowBlank = flag("allowBlank", false);
            v.hideDropDown = flag("showDropDown", false);
            v.showInputMessage = flag("showInputMessage", false);
            v.showErrorMessage = flag("showErrorMessage", false);
            for (auto [key, into] : {std::pair{"promptTitle", &v.promptTitle}, std::pair{"prompt", &v.prompt},
                                     std::pair{"errorTitle", &v.errorTitle}, std::pair{"error", &v.error}}) {
              const char* t = XmlParser::Attr(a, key);
              if (t) *into = t;
            }
            // One validation for each range it names.
            size_t start = 0;
            validation = nullptr;
            // sqref lists ranges separated by spaces: "A1:A5 C1" gives two validations with the
            // same settings.
            while (start < refs.size()) {
              size_t space = refs.find(' ', start);
              std::string one = refs.substr(start, space == std::string::npos ? std::string::npos : space - start);
              start = space == std::string::npos ? refs.size() : space + 1;
              // Unreadable pieces are skipped; v.range is overwritten by each piece before its
              // copy is pushed.
              if (one.empty() || !ParseRangeRef(one, v.range)) continue;
              s.validations.push_back(v);
              // validationFirst_ marks the first copy made from this element, so the formulas read
              // later reach every copy.
              if (!validation) validationFirst_ = s.validations.size() - 1;
              // validation serves only as a flag until the element ends; it is never read through.
              validation = &s.validations.back();
            }
          } else if (validation && (n == "formula1" || n == "formula2")) {
            // formula1 and formula2 text goes to formulaText_; the end handler copies it into the
            // validations.
            text = &formulaText_;
            formulaText_.clear();
          } else if (n == "printOptions") {
            s.printGridlines = flag("gridLines", false);
            s.printRowCol = flag("headings", false);
            s.hCenter = flag("horizontalCentered", false);
            s.vCenter = flag("verticalCentered", false);
          } else if (n == "pageMargins") {
            // Missing margins keep the sheet's current values.
            s.marginLeft = number("left", s.marginLeft);
            s.marginRight = number("right", s.marginRight);
            s.marginTop = number("top", s.marginTop);
            s.marginBottom = number("bottom", s.marginBottom);
            s.headerMargin = number("header", s.headerMargin);
            s.footerMargin = number("footer", s.footerMargin);
          } else if (n == "pageSetup") {
            const char* o = XmlParser::Attr(a, "orientation");
            s.landscape = o && std::strcmp(o, "landscape") == 0;
            s.paper = static_cast<int>(number("paperSize", 0));
            s.printZoom = static_cast<int>(number("scale", 100));
            s.fitWidth = static_cast<int>(number("fitToWidth", 1));
            s.fitHeight = static_cast<int>(number("fitToHeight", 1));
            const char* id = XmlParser::Attr(a, "r:id");
            // The id is stored under key -1, a key no schema place has, so it rides with the kept
            // XML without being written as an element; PageXml looks it up there.
            if (id) s.xlsxKept[-1] = id;  // the printer settings it names
          } else if (n == "oddHeader") {
            // Header and footer text is collected through text; only the odd-page ones are kept in
            // the model.
            text = &headerText;
          } else if (n == "oddFooter") {
            text = &footerText;
          } else if (n == "evenHeader" || n == "evenFooter" || n == "firstHeader" || n == "firstFooter") {
            // Even and first-page headers are collected only to see whether they have any text.
            otherHeaders_.clear();
            text = &otherHeaders_;
          } else if (n == "brk") {
            const char* id = XmlParser::Attr(a, "id");
            // rowBreaks or colBreaks starts before its brk children, so breaksOfRows_ already says
            // which list they belong to.
            if (id) (breaksOfRows_ ? s.horBreaks : s.verBreaks).push_back(std::atoi(id));
          } else if (n == "rowBreaks" || n == "colBreaks") {
            breaksOfRows_ = n == "rowBreaks";
          } else if (n == "hyperlink") {
            const char* ref = XmlParser::Attr(a, "ref");
            const char* id = XmlParser::Attr(a, "r:id");
            if (!id) id = XmlParser::Attr(a, "id");
            const char* location = XmlParser::Attr(a, "location");
            std::string target;
            // A relationship target gets any location added as a fragment; a link with no
            // relationship is just "#" and its location.
            if (id) {
              auto t = targets.find(id);
              if (t != targets.end()) target = t->second;
              if (location) target += std::string("#") + location;
            } else if (location) {
              target = std::string("#") + location;
            }
            Range range;
            const char* display = XmlParser::Attr(a, "display");
            const char* tooltip = XmlParser::Attr(a, "tooltip");
            // A link with no target or an unreadable ref is dropped.
            if (!target.empty() && ParseRangeRef(ref ? ref : "", range))
              s.hyperlinks.push_back(Hyperlink{target, range, display ? display : "", tooltip ? tooltip : ""});
          } else if (n == "row") {
            const char* r = XmlParser::Attr(a, "r");
            // A row without r follows the previous one; the first such row is row 0.
            row = r ? std::atoi(r) - 1 : row + 1;
            nextCol = 0;
            const char* ht = XmlParser::Attr(a, "ht");
            const char* hidden = XmlParser::Attr(a, "hidden");
            const char* custom = XmlParser::Attr(a, "customHeight");
            const char* level = XmlParser::Attr(a, "outlineLevel");
            // The row's style counts only with customFormat set.
            const char* style = flag("customFormat", false) ? XmlParser::Attr(a, "s") : nullptr;
            bool collapsed = flag("collapsed", false);
            // A row gets a RowInfo only when it carries something besides cells; a hidden value
            // other than "1" is not taken as hidden.
            if (row >= 0 && row <= kMaxRow &&
                ((ht && custom) || (hidden && std::strcmp(hidden, "1") == 0) || level || style || collapsed)) {
              RowInfo& ri = s.rowInfo[row];
              if (ht && custom) ri.height = std::atof(ht);
              ri.hidden = hidden && std::strcmp(hidden, "1") == 0;
              ri.level = level ? std::atoi(level) : 0;
              ri.collapsed = collapsed;
              if (style) ri.format = Xf(style);
            }
          } else if (n == "c") {
            inCell = true;
            const char* r = XmlParser::Attr(a, "r");
            col = nextCol;
            if (r) {
              int rr, cc;
              bool rRel, cRel;
              // An unreadable cell reference fails the whole sheet.
              if (!ParseA1(r, rr, cc, rRel, cRel)) {
                bad = true;
                return;
              }
              row = rr;
              col = cc;
            }
            // A cell without r lies one right of the previous: after B3 comes C3.
            nextCol = col + 1;
            const char* t = XmlParser::Attr(a, "t");
            // No t means a number.
            type = t ? t : "n";
            format = Xf(XmlParser::Attr(a, "s"));
            value.clear();
            formula.clear();
            inlineText.clear();
            runs.clear();
            // Reset per cell: only an <f t="shared" si="..."> in this cell sets it.
            sharedIndex_ = -1;
          } else if (n == "v" && inCell) {
            inV = true;
          } else if (n == "f" && inCell) {
            inF = true;
            const char* t = XmlParser::Attr(a, "t");
            const char* si = XmlParser::Attr(a, "si");
            // Only shared formulas with an si are followed; any other t but normal leaves the
            // formula as text and marks the sheet.
            sharedIndex_ = t && std::strcmp(t, "shared") == 0 && si ? std::atoi(si) : -1;
            if (t && std::strcmp(t, "normal") != 0 && sharedIndex_ < 0) s.unkept.insert("array formulas");
          } else if (n == "t" && inCell) {
            inIsT = true;
          } else if (n == "rPh" && inCell) {
            // Phonetic text inside an inline string is skipped by the text handler.
            inPhonetic_ = true;
          } else if (n == "mergeCell") {
            const char* ref = XmlParser::Attr(a, "ref");
            if (!ref) return;
            std::string r = ref;
            size_t colon = r.find(':');
            int r1, c1, r2, c2;
            bool x, y;
            // Single cells and reversed ranges are not merges and are left out.
            if (colon != std::string::npos && ParseA1(r.substr(0, colon), r1, c1, x, y) &&
                ParseA1(r.substr(colon + 1), r2, c2, x, y) && r1 <= r2 && c1 <= c2)
              s.merges.push_back(Range{r1, r2, c1, c2});
          } else if (n == "col") {
            const char* mn = XmlParser::Attr(a, "min");
            const char* mx = XmlParser::Attr(a, "max");
            const char* w = XmlParser::Attr(a, "width");
            const char* hidden = XmlParser::Attr(a, "hidden");
            const char* level = XmlParser::Attr(a, "outlineLevel");
            const char* style = XmlParser::Attr(a, "style");
            if (!mn || !mx) return;
            // min and max are 1-based and inclusive; max is clamped to the last column.
            int first = std::atoi(mn) - 1, last = std::min(std::atoi(mx) - 1, kMaxCol);
            if (first < 0 || last - first > 1024) return;  // whole-row spans carry no width of their own
            // Each column in the span gets its own entry, so the writer writes them one by one.
            for (int c = first; c <= last; ++c) {
              if (w) s.colInfo[c].width = std::atof(w);
              s.colInfo[c].hidden = hidden && std::strcmp(hidden, "1") == 0;
              s.colInfo[c].level = level ? std::atoi(level) : 0;
              s.colInfo[c].collapsed = flag("collapsed", false);
              if (style) s.colInfo[c].format = Xf(style);
            }
          }
        },
        [&](const std::string& n) {
          // Kept elements are charged as they close, so a sheet of huge kept XML stops at the
          // budget like one with many cells.
          if (!budget_.Take(0, kept.End(p, n, s.xlsxKept))) {
            bad = true;
            p.Stop();
          }
          if (n == "v") inV = false;
          else if (n == "f") inF = false;
          else if (n == "t") inIsT = false;
          else if (n == "rPr") inRPr = false;
          else if (n == "rPh") inPhonetic_ = false;
          else if (n == "filterColumn") filterColumn = nullptr;
          else if (n == "dataValidation") validation = nullptr;
          else if ((n == "formula1" || n == "formula2") && validation) {
            // Every validation made from the current element gets the formula: for "A1:A5 C1",
            // both.
            for (size_t k = validationFirst_; k < s.validations.size(); ++k)
              (n == "formula1" ? s.validations[k].value1 : s.validations[k].value2) = formulaText_;
            text = nullptr;
          } else if (n == "oddHeader" || n == "oddFooter") {
            (n == "oddHeader" ? s.header : s.footer) = *text;
            text = nullptr;
          } else if (n == "evenHeader" || n == "evenFooter" || n == "firstHeader" || n == "firstFooter") {
            if (!otherHeaders_.empty()) s.unkept.insert("headers and footers of even or first pages");
            text = nullptr;
          } else if (n == "c" && inCell) {
            inCell = false;
            if (sharedIndex_ >= 0) {
              // A formula shared down a range: the first cell has its text,
              // the others take it moved by their distance from it.
              auto master = sharedFormulas_.find(sharedIndex_);
              if (!formula.empty()) {
                sharedFormulas_[sharedIndex_] = {FormulaToR1C1(formula, row, col), 0};
              } else if (master != sharedFormulas_.end()) {
                // The master's R1C1 text fits any cell: a formula "A1+1" in B1, shared down, reads
                // as "A2+1" in B2.
                formula = FormulaFromR1C1(master->second.first, row, col);
              } else {
                // A dependent cell met before its master keeps only its value, and the sheet is
                // marked.
                s.unkept.insert("shared formulas");
              }
            }
            // Tested after the formula is settled and before the load window, so a cell off the
            // grid fails the sheet even in rows the load skips.
            if (!ValidCell(row, col)) {
              outside = bad = true;
              p.Stop();
              return;
            }
            // Cells outside the wanted sheet or rows are skipped, but only after a shared-formula
            // master was recorded, so wanted cells below can still take it.
            if (!opt_.Wanted(index, row) || budget_.Over()) return;
            // Each cell costs one cell and its texts; a shared string is charged again for every
            // cell that uses it.
            if (!budget_.Take(1, value.size() + formula.size() + inlineText.size() +
                                     (type == "s" ? SharedStringSize(value) : 0))) {
              bad = true;
              p.Stop();
              return;
            }
            // An inline string counts as a value even when empty.
            bool hasValue = !value.empty() || type == "inlineStr";
            if (!hasValue && formula.empty()) {
              if (opt_.mode == kLoadWithoutEmptyCells) return;
              Cell& c = s.At(row, col);
              c = Cell{};
              c.type = CELLTYPE_BLANK;
              c.format = format;
              return;
            }
            Cell& c = s.At(row, col);
            c = Cell{};
            c.format = format;
            c.isFormula = !formula.empty();
            c.formula = formula;
            if (type == "s") {
              size_t i = static_cast<size_t>(std::atol(value.c_str()));
              c.type = CELLTYPE_STRING;
              // A shared-string index past the table fails the sheet.
              if (i >= sst_.size()) {
                bad = true;
                return;
              }
              c.str = sst_[i];
              auto rich = sstRich_.find(i);
              if (rich != sstRich_.end()) c.rich = rich->second;
            } else if (type == "str" || type == "inlineStr") {
              c.type = CELLTYPE_STRING;
              c.str = type == "str" ? value : inlineText;
              if (type == "inlineStr" && HasFonts(runs)) c.rich = runs;
            } else if (type == "b") {
              c.type = CELLTYPE_BOOLEAN;
              // Only "1" is true.
              c.num = value == "1" ? 1 : 0;
            } else if (type == "e") {
              c.type = CELLTYPE_ERROR;
              c.error = static_cast<uint8_t>(ErrorCode(value));
            } else if (!hasValue) {
              // A formula not calculated yet has no result: an empty text, as
              // in an .xls file, not the number 0.
              c.type = CELLTYPE_STRING;
            } else {
              c.type = CELLTYPE_NUMBER;
              // strtod gives 0 when the text isn't a number.
              c.num = std::strtod(value.c_str(), nullptr);
            }
          }
        },
        [&](const char* t, int len) {
          // Text goes to the innermost open role: value, formula, inline text, or whatever text
          // points at.
          if (inV) value.append(t, static_cast<size_t>(len));
          else if (inF) formula.append(t, static_cast<size_t>(len));
          else if (inIsT && !inPhonetic_) {
            inlineText.append(t, static_cast<size_t>(len));
            if (!runs.empty()) runs.back().text.append(t, static_cast<size_t>(len));
          } else if (text) {
            text->append(t, static_cast<size_t>(len));
          }
        },
        &unpacked);
    // A handler's failure turns an otherwise good parse into kBad; kTooLarge and read failures
    // pass through as they are.
    return read == PartRead::kOk && bad ? PartRead::kBad : read;
  }

  // Length of the shared string a cell names, 0 for an index past the table.
  size_t SharedStringSize(const std::string& index) const {
    size_t i = static_cast<size_t>(std::atol(index.c_str()));
    return i < sst_.size() ? sst_[i].size() : 0;
  }

  Book& book_;
  LoadOptions opt_;
  LoadBudget budget_;
  std::set<std::string> sheetParts_;
  std::string notesRel_;  // of the sheet being read: the drawing that shows its notes
  int sharedIndex_ = -1;  // of the cell being read
  std::map<int, std::pair<std::string, int>> sharedFormulas_;  // index -> R1C1 text
  // Per-element state of ReadSheet held as members: whether a customFilter was already read, which
  // break list is open, and whether inline text is phonetic.
  bool customSecond_ = false, breaksOfRows_ = false, inPhonetic_ = false;
  size_t validationFirst_ = 0;
  std::string formulaText_, otherHeaders_;
  std::map<size_t, std::vector<RichRun>> sstRich_;  // shared strings with runs of their own fonts
  // Bytes unpacked so far for sheets and carried parts together, checked against kMaxUnpacked.
  size_t unpacked_ = 0;
  // Shared strings by index, as cells name them.
  std::vector<std::string> sst_;
  // Formats by the file's cellXfs index.
  std::vector<Format*> xfs_;
  // Fonts by the file's fonts index.
  std::vector<Font*> fonts_;
};

// ---- writing ----------------------------------------------------------------

// A sheet name as a formula writes it: quoted unless it is a plain ASCII word.
std::string QuotedSheetName(const std::string& name) {
  // Plain means a non-digit first and then only letters, digits, '_' or '.': "Sheet1" stays, "My
  // sheet" becomes 'My sheet' and It's becomes 'It''s'.
  bool plain = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0]));
  for (unsigned char c : name) plain = plain && (std::isalnum(c) || c == '_' || c == '.');
  if (plain) return name;
  std::string q = "'";
  for (char c : name) q += c == '\'' ? std::string("''") : std::string(1, c);
  return q + "'";
}

std::string Num(double v) {
  char buf[40];
  // %.17g keeps every bit of a double, so a number read back is the one written: 0.1 is written as
  // 0.10000000000000001.
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// A relationships part holding the given <Relationship> elements.
std::string RelsPart(const std::string& relationships) {
  return std::string(kXmlHead) + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
         relationships + "</Relationships>";
}

class XlsxWriter {
 public:
  explicit XlsxWriter(Book& book) : book_(book) {}

  bool Write(std::string& out) {
    const auto& pkg = book_.xlsx;
    // Reachability comes first: the refusal check, the carried parts and the content types all
    // depend on reached_.
    Reachable();
    // Refused before anything is built, so such a save writes nothing.
    if (!KeptPartsStillRight()) return false;
    std::vector<std::pair<std::string, std::string>> parts;
    parts.emplace_back("[Content_Types].xml", "");  // filled in last
    // The workbook's id avoids the kept root relationships' ids: with rId1 and rId2 kept it gets
    // rId3.
    std::string root = "<Relationship Id=\"" + FreeId(pkg.rootRels, 1) + "\" Type=\"" + std::string(kRelNs) +
                       "/officeDocument\" Target=\"xl/workbook.xml\"/>";
    // Root relationships resolve from the package root, so the empty folder leaves internal
    // targets unchanged.
    for (auto& r : pkg.rootRels) root += KeptRel(r, "");
    parts.emplace_back("_rels/.rels", RelsPart(root));
    std::string styles = Styles();  // first: it numbers the fonts and formats the sheets name
    // Sheet parts before the shared strings: they name them.
    std::vector<std::string> sheetParts(book_.sheets.size());
    std::vector<std::pair<std::string, std::string>> sheetOut;
    for (size_t i = 0; i < book_.sheets.size(); ++i) {
      const Sheet& sh = *book_.sheets[i];
      // A chart, dialog or macro sheet keeps its loaded part, carried as read.
      if (!sh.xlsxPart.empty()) {
        sheetParts[i] = sh.xlsxPart;
        continue;
      }
      std::string n = std::to_string(i + 1);
      // Names follow the sheet's position; Free adds _2, _3 and so on when a carried or made part
      // already has it.
      sheetParts[i] = Free("xl/worksheets/sheet" + n + ".xml");
      std::string rels;
      std::string commentsPart, vmlPart;
      // Notes are written anew only when the loaded notes weren't kept as read.
      bool notes = !sh.comments.empty() && !sh.xlsxNotesKept;
      if (notes) {
        commentsPart = Free("xl/comments" + n + ".xml");
        vmlPart = Free("xl/drawings/vmlDrawing" + n + ".vml");
      }
      drawingPart_.clear();
      if (!sh.pictures.empty()) {
        drawingPart_ = Free("xl/drawings/drawing" + n + ".xml");
        std::string drels;
        // The pictures' image files go into sheetOut too, and their content types into
        // mediaTypes_.
        sheetOut.emplace_back(drawingPart_, PicturesDrawing(sh, n, drels, sheetOut));
        sheetOut.emplace_back(RelsPartOf(drawingPart_), RelsPart(drels));
        overrides_["/" + drawingPart_] = "application/vnd.openxmlformats-officedocument.drawing+xml";
      }
      // SheetXml fills rels with the sheet's relationships and refers to drawingPart_, set just
      // above.
      sheetOut.emplace_back(sheetParts[i], SheetXml(sh, rels, commentsPart, vmlPart));
      overrides_["/" + sheetParts[i]] = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
      if (notes) {
        sheetOut.emplace_back(commentsPart, CommentsXml(sh));
        sheetOut.emplace_back(vmlPart, NotesVml(sh, i + 1));
        overrides_["/" + commentsPart] = "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml";
      }
      // A sheet with no relationships gets no relationships part.
      if (!rels.empty()) sheetOut.emplace_back(RelsPartOf(sheetParts[i]), RelsPart(rels));
    }
    // Workbook also builds the workbook relationships into workbookRels_, used on the next line.
    parts.emplace_back("xl/workbook.xml", Workbook(sheetParts));
    parts.emplace_back("xl/_rels/workbook.xml.rels", workbookRels_);
    parts.emplace_back("xl/styles.xml", std::move(styles));
    for (auto& p : sheetOut) parts.push_back(std::move(p));
    // Shared strings come after every sheet, as CellXml fills sst_ while writing cells.
    parts.emplace_back("xl/sharedStrings.xml", SharedStrings());
    // Carried parts go only if something written still reaches them.
    for (auto& [name, bytes] : pkg.parts)
      if (reached_.count(name)) parts.emplace_back(name, bytes);
    // Content types come last, when every part's name is known.
    parts[0].second = ContentTypes(parts);
    return Zip(parts, out);
  }

 private:
  // A name for a part the writer makes that no kept part has.
  std::string Free(const std::string& name) {
    std::string n = name;
    // "xl/comments1.xml" held by a carried part becomes "xl/comments1_2.xml", then "_3" and so on;
    // made_ keeps two made parts from taking the same name.
    for (int k = 2; book_.xlsx.parts.count(n) || made_.count(n); ++k) {
      size_t dot = name.rfind('.');
      n = name.substr(0, dot) + "_" + std::to_string(k) + name.substr(dot);
    }
    made_.insert(n);
    return n;
  }
  // The lowest rIdN from from upward that no listed relationship uses.
  static std::string FreeId(const std::vector<XlsxRel>& kept, int from) {
    for (int k = from;; ++k) {
      std::string id = "rId" + std::to_string(k);
      bool used = false;
      for (auto& r : kept) used = used || r.id == id;
      if (!used) return id;
    }
  }
  // A kept relationship, its target written relative to the folder of the part that has it.
  static std::string KeptRel(const XlsxRel& r, const std::string& folder) {
    std::string target = r.target;
    if (!r.external) {
      // Inside the folder a target is written relative to it; from xl/worksheets/ other parts
      // under xl/ go through "../", so "xl/drawings/drawing1.xml" becomes
      // "../drawings/drawing1.xml"; anything else gets a leading slash, from the package root.
      if (!folder.empty() && target.starts_with(folder)) target = target.substr(folder.size());
      else if (folder == "xl/worksheets/" && target.starts_with("xl/")) target = "../" + target.substr(3);
      else if (!folder.empty()) target = "/" + target;
    }
    return "<Relationship Id=\"" + Esc(r.id) + "\" Type=\"" + Esc(r.type) + "\" Target=\"" + Esc(target) + "\"" +
           (r.external ? " TargetMode=\"External\"" : "") + "/>";
  }

  // The kept parts that something written still points at, with their own relationships.
  void Reachable() {
    const auto& pkg = book_.xlsx;
    std::vector<std::string> todo;
    // External targets are not parts of the package.
    auto add = [&](const XlsxRel& r) {
      if (!r.external) todo.push_back(r.target);
    };
    for (auto& r : pkg.rootRels) add(r);
    for (auto& r : pkg.workbookRels) add(r);
    for (auto& sh : book_.sheets) {
      for (auto& r : sh->xlsxRels) add(r);
      // A sheet kept whole reaches its part directly; that part's relationships then lead on to
      // what it uses.
      if (!sh->xlsxPart.empty()) todo.push_back(sh->xlsxPart);
    }
    XmlParser p;
    while (!todo.empty()) {
      std::string part = todo.back();
      todo.pop_back();
      // Only carried parts are followed, each once: parts the writer makes aren't in pkg.parts, so
      // the walk ends there.
      if (!pkg.parts.count(part) || !reached_.insert(part).second) continue;
      std::string rels = RelsPartOf(part);
      auto it = pkg.parts.find(rels);
      if (it == pkg.parts.end()) continue;
      // A reached part's relationships part is carried with it.
      reached_.insert(rels);
      std::string folder = PartFolder(part);
      ParseRelationships(p, it->second, [&](const Relationship& r) {
        // Targets resolve against the folder of the part whose relationships are read.
        if (r.target && !(r.mode && std::strcmp(r.mode, "External") == 0)) todo.push_back(Resolve(folder, r.target));
      });
    }
  }

  // A sheet deleted or renamed since the load leaves a chart, pivot table or
  // name that the writer keeps pointing at nothing: the save is refused.
  bool KeptPartsStillRight() {
    const auto& pkg = book_.xlsx;
    std::set<std::string> here;
    // A sheet counts as still there only under the name it was loaded with.
    for (auto& sh : book_.sheets)
      if (sh->loadedName == sh->name) here.insert(sh->name);
    for (auto& gone : pkg.loadedSheetNames) {
      if (here.count(gone)) continue;
      auto refersTo = [&](const std::string& xml) {
        // Kept XML holds names escaped, and a quoted name doubles its apostrophes: the needles are
        // the plain reference, the quoted one, the quoted one with &apos; as quotes, and a sheet
        // attribute.
        std::string esc = Esc(gone), quoted;
        for (char c : esc) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        for (const std::string& needle : {esc + "!", "'" + quoted + "'!", "&apos;" + quoted + "&apos;!",
                                          "sheet=\"" + esc + "\""}) {
          for (size_t at = xml.find(needle); at != std::string::npos; at = xml.find(needle, at + 1)) {
            // An unquoted match must not follow a letter, digit, '_', '.' or non-ASCII byte, or
            // removing "Sheet1" would match "MySheet1!A1".
            unsigned char before = at ? static_cast<unsigned char>(xml[at - 1]) : ' ';
            if (needle[0] == '\'' || needle[0] == '&' || needle[0] == 's' ||
                !(std::isalnum(before) || before == '_' || before == '.' || before >= 0x80))
              return true;
          }
        }
        return false;
      };
      std::string where;
      // Only reached XML and VML parts are searched, and none under docProps/.
      for (auto& [name, bytes] : pkg.parts)
        if (reached_.count(name) && (name.ends_with(".xml") || name.ends_with(".vml")) && !name.starts_with("docProps/") &&
            refersTo(bytes)) {
          where = name;
          break;
        }
      for (auto& sh : book_.sheets)
        for (auto& [place, xml] : sh->xlsxKept)
          if (where.empty() && refersTo(xml)) where = "sheet \"" + sh->name + "\"";
      for (auto& [scope, xml] : pkg.names)
        if (where.empty() && refersTo(xml)) where = "a name of the workbook";
      for (auto& [place, xml] : pkg.workbookKept)
        if (where.empty() && refersTo(xml)) where = "xl/workbook.xml";
      // The first place found is named in the message.
      if (!where.empty())
        return book_.Fail("can't save: " + where + " refers to the sheet \"" + gone +
                          "\", which was deleted or renamed; nothing was written");
    }
    return true;
  }

  std::string ContentTypes(const std::vector<std::pair<std::string, std::string>>& parts) {
    const auto& pkg = book_.xlsx;
    // Starts from the file's defaults; rels, xml and vml always get the writer's types.
    std::map<std::string, std::string> defaults = pkg.defaults;
    defaults["rels"] = "application/vnd.openxmlformats-package.relationships+xml";
    defaults["xml"] = "application/xml";
    defaults["vml"] = "application/vnd.openxmlformats-officedocument.vmlDrawing";
    // emplace: an image type added by pictures doesn't replace a default the file already had.
    for (auto& [e, type] : mediaTypes_) defaults.emplace(e, type);
    auto wb = pkg.overrides.find("/xl/workbook.xml");
    // The workbook keeps the content type the file gave it, if any; otherwise the plain workbook
    // type.
    overrides_["/xl/workbook.xml"] = wb != pkg.overrides.end()
                                         ? wb->second
                                         : "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
    overrides_["/xl/styles.xml"] = "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
    overrides_["/xl/sharedStrings.xml"] =
        "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
    // Carried parts keep their overrides; the rest rely on their extension's default, and an
    // extension without one gets application/octet-stream, so every part has a type.
    for (auto& [name, bytes] : pkg.parts) {
      if (!reached_.count(name)) continue;
      auto o = pkg.overrides.find("/" + name);
      if (o != pkg.overrides.end()) {
        overrides_[o->first] = o->second;
        continue;
      }
      size_t dot = name.rfind('.');
      std::string e = dot == std::string::npos ? "" : name.substr(dot + 1);
      for (char& ch : e) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (!defaults.count(e)) overrides_["/" + name] = "application/octet-stream";
    }
    (void)parts;
    std::string s = std::string(kXmlHead) + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
    // Defaults with an empty extension are left out.
    for (auto& [e, type] : defaults)
      if (!e.empty()) s += "<Default Extension=\"" + Esc(e) + "\" ContentType=\"" + Esc(type) + "\"/>";
    for (auto& [name, type] : overrides_) s += "<Override PartName=\"" + Esc(name) + "\" ContentType=\"" + Esc(type) + "\"/>";
    return s + "</Types>";
  }
  std::string Workbook(const std::vector<std::string>& sheetParts) {
    const auto& pkg = book_.xlsx;
    // used starts with the kept relationships, so new ids never clash with them.
    std::vector<XlsxRel> used = pkg.workbookRels;
    std::string rels;
    // Kept workbook relationships are written relative to xl/.
    for (auto& r : pkg.workbookRels) rels += KeptRel(r, "xl/");
    auto rel = [&](const std::string& type, const std::string& target) {
      std::string id = FreeId(used, 1);
      used.push_back({id, type, target, false});
      rels += "<Relationship Id=\"" + id + "\" Type=\"" + Esc(type) + "\" Target=\"" + Esc(target) + "\"/>";
      return id;
    };
    std::string s = std::string(kXmlHead) + "<workbook xmlns=\"" + kMainNs + "\" xmlns:r=\"" + kRelNs + "\"" +
                    pkg.workbookRootAttrs + ">";
    auto kept = [&](const char* name) {
      auto it = pkg.workbookKept.find(WorkbookPlace(name));
      if (it != pkg.workbookKept.end()) s += it->second;
    };
    kept("fileVersion");
    kept("fileSharing");
    // workbookPr is written only for a 1904 date system or a code name.
    if (book_.date1904 || !pkg.workbookCodeName.empty()) {
      s += "<workbookPr";
      if (!pkg.workbookCodeName.empty()) s += " codeName=\"" + Esc(pkg.workbookCodeName) + "\"";
      if (book_.date1904) s += " date1904=\"1\"";
      s += "/>";
    }
    kept("workbookProtection");
    // A single view holding the active sheet; no other view settings are written.
    s += "<bookViews><workbookView activeTab=\"" + std::to_string(book_.activeSheet) + "\"/></bookViews><sheets>";
    for (size_t i = 0; i < book_.sheets.size(); ++i) {
      const Sheet& sh = *book_.sheets[i];
      std::string type = sh.xlsxPart.empty() ? std::string(kRelNs) + "/worksheet" : sh.xlsxPartType;
      // Targets are relative to xl/: "xl/worksheets/sheet1.xml" is written as
      // "worksheets/sheet1.xml"; a part outside xl/ is written from the root.
      std::string target = sheetParts[i].starts_with("xl/") ? sheetParts[i].substr(3) : "/" + sheetParts[i];
      // sheetIds are renumbered by position, from 1.
      s += "<sheet name=\"" + Esc(sh.name) + "\" sheetId=\"" + std::to_string(i + 1) + "\"";
      if (sh.state == 1) s += " state=\"hidden\"";
      if (sh.state == 2) s += " state=\"veryHidden\"";
      s += " r:id=\"" + rel(type, target) + "\"/>";
    }
    s += "</sheets>";
    kept("functionGroups");
    kept("externalReferences");
    std::string names;
    for (auto& n : book_.names) {
      // A name whose sheet is no longer in the book is left out.
      int on = book_.SheetIndex(n.sheet);
      if (on < 0) continue;
      names += "<definedName name=\"" + Esc(n.name) + "\"";
      if (n.scopeSheet) names += " localSheetId=\"" + std::to_string(book_.SheetIndex(n.scopeSheet)) + "\"";
      if (n.hidden) names += " hidden=\"1\"";
      // The formula is rebuilt from the range: sheet "My sheet" with A1:B2 gives 'My
      // sheet'!$A$1:$B$2.
      names += ">" + Esc(QuotedSheetName(n.sheet->name) + "!" + AbsoluteRange(n.range)) + "</definedName>";
    }
    for (size_t i = 0; i < book_.sheets.size(); ++i) {
      const Sheet& sh = *book_.sheets[i];
      // These built-in names are scoped to their sheet by its current index.
      std::string q = QuotedSheetName(sh.name) + "!", local = " localSheetId=\"" + std::to_string(i) + "\"";
      if (sh.autoFilter && sh.autoFilter->hasRef)
        names += "<definedName name=\"_xlnm._FilterDatabase\"" + local + " hidden=\"1\">" +
                 Esc(q + AbsoluteRange(sh.autoFilter->ref)) + "</definedName>";
      if (sh.hasPrintArea)
        names += "<definedName name=\"_xlnm.Print_Area\"" + local + ">" + Esc(q + AbsoluteRange(sh.printArea)) +
                 "</definedName>";
      if (sh.hasRepeatRows || sh.hasRepeatCols) {
        std::string t;
        // Titles list columns before rows: "Sheet1!$A:$B,Sheet1!$1:$2".
        if (sh.hasRepeatCols)
          t += q + "$" + ColumnName(sh.repeatColFirst) + ":$" + ColumnName(sh.repeatColLast);
        if (sh.hasRepeatRows)
          t += (t.empty() ? "" : ",") + q + "$" + std::to_string(sh.repeatRowFirst + 1) + ":$" +
               std::to_string(sh.repeatRowLast + 1);
        names += "<definedName name=\"_xlnm.Print_Titles\"" + local + ">" + Esc(t) + "</definedName>";
      }
    }
    for (auto& [scope, xml] : pkg.names) {
      // Raw names hold their scope sheet by pointer: one whose sheet was deleted is dropped, the
      // others get the sheet's present index in place of @SCOPE@.
      int at = scope ? book_.SheetIndex(scope) : -1;
      if (scope && at < 0) continue;
      std::string x = xml;
      size_t mark = x.find("@SCOPE@");
      if (mark != std::string::npos)
        x.replace(mark, 7, scope ? " localSheetId=\"" + std::to_string(at) + "\"" : std::string());
      names += x;
    }
    if (!names.empty()) s += "<definedNames>" + names + "</definedNames>";
    // The calculation settings as the file had them, unless the mode was changed.
    if (book_.calcMode == pkg.loadedCalcMode && pkg.workbookKept.count(WorkbookPlace("calcPr")))
      kept("calcPr");
    else if (book_.calcMode != 1)
      s += std::string("<calcPr calcId=\"0\" calcMode=\"") + (book_.calcMode == 0 ? "manual" : "autoNoTable") + "\"/>";
    // The remaining kept workbook elements, in schema order after calcPr.
    for (const char* name : {"oleSize", "customWorkbookViews", "pivotCaches", "smartTagPr", "smartTagTypes",
                             "webPublishing", "fileRecoveryPr", "webPublishObjects", "extLst"})
      kept(name);
    // Styles and shared strings are related last, taking the lowest ids still free.
    rel(std::string(kRelNs) + "/styles", "styles.xml");
    rel(std::string(kRelNs) + "/sharedStrings", "sharedStrings.xml");
    workbookRels_ = RelsPart(rels);
    return s + "</workbook>";
  }
  // automatic writes nothing; packed RGB is written as ARGB with FF as its alpha, a palette index
  // below 64 as indexed, anything else as nothing.
  static std::string Color(const char* element, int color, bool automatic) {
    if (automatic) return "";
    if (IsPackedRgb(color)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "FF%06X", static_cast<unsigned>(color) & 0xFFFFFF);
      return std::string("<") + element + " rgb=\"" + buf + "\"/>";
    }
    if (color >= 0 && color < 64) return std::string("<") + element + " indexed=\"" + std::to_string(color) + "\"/>";
    return "";
  }
  static std::string FontXml(const Font& f, const char* element, const char* nameElement) {
    std::string s = std::string("<") + element + ">";
    if (f.bold) s += "<b/>";
    if (f.italic) s += "<i/>";
    if (f.strikeOut) s += "<strike/>";
    if (f.underline)
      s += std::string("<u") + (f.underline == 2 ? " val=\"double\"" : f.underline == 0x21 ? " val=\"singleAccounting\""
                                : f.underline == 0x22 ? " val=\"doubleAccounting\"" : "") + "/>";
    if (f.script == 1) s += "<vertAlign val=\"superscript\"/>";
    if (f.script == 2) s += "<vertAlign val=\"subscript\"/>";
    s += "<sz val=\"" + std::to_string(f.size) + "\"/>";
    // A font whose colour is 0x7FFF or 64 gets no colour element.
    s += Color("color", f.color, f.color == 0x7FFF || f.color == 64);
    return s + "<" + nameElement + " val=\"" + Esc(f.name) + "\"/></" + element + ">";
  }
  std::string Styles() {
    const auto& pkg = book_.xlsx;
    std::string s = std::string(kXmlHead) + "<styleSheet xmlns=\"" + kMainNs + "\"" + pkg.stylesRootAttrs + ">";
    if (!book_.customNumFormats.empty()) {
      s += "<numFmts count=\"" + std::to_string(book_.customNumFormats.size()) + "\">";
      for (auto& [id, code] : book_.customNumFormats)
        s += "<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"" + Esc(code) + "\"/>";
      s += "</numFmts>";
    }
    s += "<fonts count=\"" + std::to_string(book_.fonts.size()) + "\">";
    for (size_t i = 0; i < book_.fonts.size(); ++i) {
      const Font& f = *book_.fonts[i];
      // fontIndex_ ties each font object to its position, which the xfs below name.
      fontIndex_[&f] = static_cast<int>(i);
      s += FontXml(f, "font", "name");
    }
    s += "</fonts>";
    // Fills and borders, each kind once.
    std::vector<std::string> fills = {"<fill><patternFill patternType=\"none\"/></fill>",
                                      "<fill><patternFill patternType=\"gray125\"/></fill>"};
    // Two fills lead every styles part, none and gray125, so fills of formats start at index 2.
    std::vector<std::string> borders = {"<border><left/><right/><top/><bottom/><diagonal/></border>"};
    // Each distinct fill or border XML is written once; formats with the same one share its index.
    std::map<std::string, int> fillIndex, borderIndex;
    fillIndex[fills[0]] = 0;
    borderIndex[borders[0]] = 0;
    auto indexOf = [](std::vector<std::string>& list, std::map<std::string, int>& index, const std::string& x) {
      auto it = index.find(x);
      if (it != index.end()) return it->second;
      list.push_back(x);
      return index[x] = static_cast<int>(list.size()) - 1;
    };
    std::vector<std::pair<int, int>> fillBorder;
    for (auto& fp : book_.formats) {
      const Format& f = *fp;
      int fill = 0, border = 0;
      // Patterns outside 1..18 give fill 0, none.
      if (f.fillPattern > 0 && f.fillPattern < 19) {
        // Palette colours from 64 up that aren't packed RGB are left out.
        std::string x = std::string("<fill><patternFill patternType=\"") + kPatterns[f.fillPattern] + "\">" +
                        Color("fgColor", f.patternForegroundColor, f.patternForegroundColor >= 64 && !IsPackedRgb(f.patternForegroundColor)) +
                        Color("bgColor", f.patternBackgroundColor, f.patternBackgroundColor >= 64 && !IsPackedRgb(f.patternBackgroundColor)) +
                        "</patternFill></fill>";
        fill = indexOf(fills, fillIndex, x);
      }
      // A border is written only when some side is set, or a diagonal with a style.
      if (f.borderLeft || f.borderRight || f.borderTop || f.borderBottom || (f.borderDiagonal && f.borderDiagonalStyle)) {
        auto side = [&](const char* name, int style, int color) {
          if (style <= 0 || style >= 14) return std::string("<") + name + "/>";
          return std::string("<") + name + " style=\"" + kStyles[style] + "\">" + Color("color", color, false) + "</" + name + ">";
        };
        std::string x = "<border";
        if (f.borderDiagonal & 1) x += " diagonalDown=\"1\"";
        if (f.borderDiagonal & 2) x += " diagonalUp=\"1\"";
        x += ">" + side("left", f.borderLeft, f.borderLeftColor) + side("right", f.borderRight, f.borderRightColor) +
             side("top", f.borderTop, f.borderTopColor) + side("bottom", f.borderBottom, f.borderBottomColor) +
             side("diagonal", f.borderDiagonal ? f.borderDiagonalStyle : 0, f.borderDiagonalColor) + "</border>";
        border = indexOf(borders, borderIndex, x);
      }
      // fillBorder runs parallel to book_.formats, so index i below finds format i's fill and
      // border.
      fillBorder.emplace_back(fill, border);
    }
    s += "<fills count=\"" + std::to_string(fills.size()) + "\">";
    for (auto& x : fills) s += x;
    s += "</fills><borders count=\"" + std::to_string(borders.size()) + "\">";
    for (auto& x : borders) s += x;
    // One cell style xf, which every cell xf names through xfId 0.
    s += "</borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
    s += "<cellXfs count=\"" + std::to_string(book_.formats.size()) + "\">";
    static const char* const kAlign[] = {"general", "left", "center", "right", "fill", "justify", "centerContinuous", "distributed"};
    static const char* const kVAlign[] = {"top", "center", "bottom", "justify", "distributed"};
    for (size_t i = 0; i < book_.formats.size(); ++i) {
      const Format& f = *book_.formats[i];
      // xfIndex_ gives each format its position, which cells, rows and columns write as s or
      // style.
      xfIndex_[&f] = static_cast<int>(i);
      auto fi = fontIndex_.find(f.font);
      s += "<xf numFmtId=\"" + std::to_string(f.numFormat) + "\" fontId=\"" +
           std::to_string(fi == fontIndex_.end() ? 0 : fi->second) + "\" fillId=\"" +
           std::to_string(fillBorder[i].first) + "\" borderId=\"" + std::to_string(fillBorder[i].second) +
           "\" xfId=\"0\"";
      if (f.numFormat) s += " applyNumberFormat=\"1\"";
      // applyFont only for a font other than the first.
      if (fi != fontIndex_.end() && fi->second) s += " applyFont=\"1\"";
      if (fillBorder[i].first) s += " applyFill=\"1\"";
      if (fillBorder[i].second) s += " applyBorder=\"1\"";
      std::string align;
      if (f.alignH > 0 && f.alignH < 8) align += std::string(" horizontal=\"") + kAlign[f.alignH] + "\"";
      // Vertical bottom (2) is not written.
      if (f.alignV >= 0 && f.alignV < 5 && f.alignV != 2) align += std::string(" vertical=\"") + kVAlign[f.alignV] + "\"";
      if (f.rotation) align += " textRotation=\"" + std::to_string(f.rotation) + "\"";
      if (f.wrap) align += " wrapText=\"1\"";
      if (f.indent) align += " indent=\"" + std::to_string(f.indent) + "\"";
      if (f.shrinkToFit) align += " shrinkToFit=\"1\"";
      std::string protection;
      if (!f.locked) protection += " locked=\"0\"";
      if (f.hidden) protection += " hidden=\"1\"";
      if (!align.empty()) s += " applyAlignment=\"1\"";
      if (!protection.empty()) s += " applyProtection=\"1\"";
      // An xf with neither alignment nor protection closes at once.
      if (align.empty() && protection.empty()) {
        s += "/>";
        continue;
      }
      s += ">";
      if (!align.empty()) s += "<alignment" + align + "/>";
      if (!protection.empty()) s += "<protection" + protection + "/>";
      s += "</xf>";
    }
    // The kept styles elements follow cellStyles, where their schema order puts them.
    return s + "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>" +
           pkg.stylesKept + "</styleSheet>";
  }
  std::string SheetXml(const Sheet& sh, std::string& rels, const std::string& commentsPart, const std::string& vmlPart) {
    // Kept relationships go first and their ids are reserved, so new ones count up past them.
    std::vector<XlsxRel> used = sh.xlsxRels;
    for (auto& r : sh.xlsxRels) rels += KeptRel(r, "xl/worksheets/");
    auto rel = [&](const std::string& type, const std::string& target, bool external) {
      std::string id = FreeId(used, 1);
      used.push_back({id, type, target, external});
      rels += "<Relationship Id=\"" + id + "\" Type=\"" + kRelNs + "/" + type + "\" Target=\"" + Esc(target) + "\"" +
              (external ? " TargetMode=\"External\"" : "") + "/>";
      return id;
    };
    // A made part's target as seen from xl/worksheets/.
    auto local = [](const std::string& part) {
      return part.starts_with("xl/") ? "../" + part.substr(3) : "/" + part;
    };
    std::string s = std::string(kXmlHead) + "<worksheet xmlns=\"" + kMainNs + "\" xmlns:r=\"" + kRelNs + "\"" +
                    sh.xlsxRootAttrs + ">";
    auto kept = [&](const char* name) {
      auto it = sh.xlsxKept.find(SheetPlace(name));
      if (it != sh.xlsxKept.end()) s += it->second;
    };
    // A default sheet to compare against, so settings at their defaults aren't written.
    const Sheet plain;
    // sheetPr
    std::string pr;
    if (sh.tabColor != -1) pr += Color("tabColor", sh.tabColor, false);
    if (!sh.summaryBelow || !sh.summaryRight)
      pr += std::string("<outlinePr") + (sh.summaryBelow ? "" : " summaryBelow=\"0\"") +
            (sh.summaryRight ? "" : " summaryRight=\"0\"") + "/>";
    if (sh.fitToPage) pr += "<pageSetUpPr fitToPage=\"1\"/>";
    if (!pr.empty() || !sh.xlsxCodeName.empty()) {
      s += "<sheetPr";
      if (!sh.xlsxCodeName.empty()) s += " codeName=\"" + Esc(sh.xlsxCodeName) + "\"";
      s += pr.empty() ? "/>" : ">" + pr + "</sheetPr>";
    }
    // sheetViews
    s += "<sheetViews><sheetView";
    // Only the active sheet is marked selected.
    if (book_.SheetIndex(&sh) == book_.activeSheet) s += " tabSelected=\"1\"";
    if (!sh.displayGridlines) s += " showGridLines=\"0\"";
    if (sh.rightToLeft) s += " rightToLeft=\"1\"";
    if (sh.zoom != plain.zoom && sh.zoom > 0) s += " zoomScale=\"" + std::to_string(sh.zoom) + "\"";
    if (sh.topRow || sh.leftCol) s += " topLeftCell=\"" + ColumnName(sh.leftCol) + std::to_string(sh.topRow + 1) + "\"";
    s += " workbookViewId=\"0\"";
    if (sh.splitRow > 0 || sh.splitCol > 0) {
      // The active pane follows the frozen splits: both give bottomRight, rows only bottomLeft,
      // columns only topRight.
      const char* pane = sh.splitRow > 0 && sh.splitCol > 0 ? "bottomRight" : sh.splitRow > 0 ? "bottomLeft" : "topRight";
      s += "><pane";
      if (sh.splitCol > 0) s += " xSplit=\"" + std::to_string(sh.splitCol) + "\"";
      if (sh.splitRow > 0) s += " ySplit=\"" + std::to_string(sh.splitRow) + "\"";
      // The pane's top-left cell is the first past the frozen area: 2 rows and 1 column frozen
      // give B3.
      s += " topLeftCell=\"" + ColumnName(sh.splitCol) + std::to_string(sh.splitRow + 1) + "\" activePane=\"" + pane +
           "\" state=\"frozen\"/></sheetView>";
    } else {
      s += "/>";
    }
    s += "</sheetViews>";
    kept("sheetFormatPr");
    if (!sh.colInfo.empty()) {
      s += "<cols>";
      for (auto& [c, ci] : sh.colInfo) {
        // Each column is written alone; one without a width of its own (negative) is written at
        // 8.43 without customWidth.
        s += "<col min=\"" + std::to_string(c + 1) + "\" max=\"" + std::to_string(c + 1) + "\" width=\"" +
             Num(ci.width >= 0 ? ci.width : 8.43) + "\"" + (ci.width >= 0 ? " customWidth=\"1\"" : "") +
             (ci.hidden ? " hidden=\"1\"" : "");
        auto xf = xfIndex_.find(ci.format);
        if (ci.format && xf != xfIndex_.end()) s += " style=\"" + std::to_string(xf->second) + "\"";
        if (ci.level) s += " outlineLevel=\"" + std::to_string(ci.level) + "\"";
        if (ci.collapsed) s += " collapsed=\"1\"";
        s += "/>";
      }
      s += "</cols>";
    }
    s += "<sheetData>";
    // Rows with cells or settings, in order.
    std::map<int, bool> rowNumbers;
    // Rows come from cells and from row settings together, ascending, each once.
    for (auto& [r, row] : sh.rows) rowNumbers[r] = true;
    for (auto& [r, ri] : sh.rowInfo) rowNumbers[r] = true;
    for (auto& [r, unused] : rowNumbers) {
      s += "<row r=\"" + std::to_string(r + 1) + "\"";
      auto ri = sh.rowInfo.find(r);
      if (ri != sh.rowInfo.end()) {
        if (ri->second.height >= 0) s += " ht=\"" + Num(ri->second.height) + "\" customHeight=\"1\"";
        if (ri->second.hidden) s += " hidden=\"1\"";
        auto xf = xfIndex_.find(ri->second.format);
        if (ri->second.format && xf != xfIndex_.end()) s += " s=\"" + std::to_string(xf->second) + "\" customFormat=\"1\"";
        if (ri->second.level) s += " outlineLevel=\"" + std::to_string(ri->second.level) + "\"";
        if (ri->second.collapsed) s += " collapsed=\"1\"";
      }
      s += ">";
      auto cells = sh.rows.find(r);
      if (cells != sh.rows.end())
        for (auto& [c, cell] : cells->second) s += CellXml(r, c, cell);
      s += "</row>";
    }
    s += "</sheetData>";
    kept("sheetCalcPr");
    if (sh.protect) {
      // The file's own sheetProtection element is used when it had one; a newly protected sheet
      // gets a plain one.
      auto it = sh.xlsxKept.find(SheetPlace("sheetProtection"));
      s += it != sh.xlsxKept.end() ? it->second : "<sheetProtection sheet=\"1\" objects=\"1\" scenarios=\"1\"/>";
    }
    kept("protectedRanges");
    kept("scenarios");
    if (sh.autoFilter && sh.autoFilter->hasRef) s += AutoFilterXml(*sh.autoFilter);
    kept("sortState");
    kept("dataConsolidate");
    kept("customSheetViews");
    if (!sh.merges.empty()) {
      s += "<mergeCells count=\"" + std::to_string(sh.merges.size()) + "\">";
      for (auto& m : sh.merges)
        s += "<mergeCell ref=\"" + ColumnName(m.colFirst) + std::to_string(m.rowFirst + 1) + ":" +
             ColumnName(m.colLast) + std::to_string(m.rowLast + 1) + "\"/>";
      s += "</mergeCells>";
    }
    kept("phoneticPr");
    kept("conditionalFormatting");
    if (!sh.validations.empty()) s += ValidationsXml(sh);
    if (!sh.hyperlinks.empty()) {
      s += "<hyperlinks>";
      for (auto& l : sh.hyperlinks) {
        // Each external target gets a new hyperlink relationship; internal ones, stored with a
        // leading '#', go into location.
        s += "<hyperlink ref=\"" + RangeRef(l.range) + "\"";
        if (!l.target.empty() && l.target[0] == '#') s += " location=\"" + Esc(l.target.substr(1)) + "\"";
        else s += " r:id=\"" + rel("hyperlink", l.target, true) + "\"";
        if (!l.tooltip.empty()) s += " tooltip=\"" + Esc(l.tooltip) + "\"";
        if (!l.display.empty()) s += " display=\"" + Esc(l.display) + "\"";
        s += "/>";
      }
      s += "</hyperlinks>";
    }
    s += PageXml(sh);
    for (const char* name : {"customProperties", "cellWatches", "ignoredErrors", "smartTags"}) kept(name);
    // Pictures added through the library replace any kept drawing; otherwise the file's drawing
    // element is kept.
    if (!drawingPart_.empty()) s += "<drawing r:id=\"" + rel("drawing", local(drawingPart_), false) + "\"/>";
    else kept("drawing");
    if (sh.xlsxNotesKept) {
      kept("legacyDrawing");
    } else if (!sh.comments.empty()) {
      // The comments part is linked only through the sheet's relationships; the sheet itself names
      // just the VML drawing.
      rel("comments", local(commentsPart), false);
      s += "<legacyDrawing r:id=\"" + rel("vmlDrawing", local(vmlPart), false) + "\"/>";
    }
    for (const char* name : {"legacyDrawingHF", "drawingHF", "picture", "oleObjects", "controls", "webPublishItems",
                             "tableParts", "extLst"})
      kept(name);
    return s + "</worksheet>";
  }
  // The drawing of the pictures placed through the library, each anchored
  // at its cell, with the picture files it names.
  std::string PicturesDrawing(const Sheet& sh, const std::string& n, std::string& rels,
                              std::vector<std::pair<std::string, std::string>>& parts) {
    // Picture types by index; an unknown type is written as the first.
    static const char* const kExt[] = {"png", "jpeg", "gif", "wmf", "bmp", "emf", "pict", "tiff"};
    static const char* const kType[] = {"image/png", "image/jpeg", "image/gif", "image/x-wmf", "image/bmp",
                                        "image/x-emf", "image/pict", "image/tiff"};
    std::string s = std::string(kXmlHead) +
                    "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
                    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:r=\"" + kRelNs + "\">";
    int k = 0;
    for (auto& p : sh.pictures) {
      // A picture naming no picture of the book is skipped.
      if (p.pictureId < 0 || p.pictureId >= static_cast<int>(book_.pictures.size())) continue;
      const Picture& pic = book_.pictures[p.pictureId];
      int type = pic.type >= 0 && pic.type < 8 ? pic.type : 0;
      std::string media = Free("xl/media/image" + n + "_" + std::to_string(++k) + "." + kExt[type]);
      parts.emplace_back(media, pic.data);
      mediaTypes_[kExt[type]] = kType[type];
      // The drawing's relationships part is new, so ids start at rId1 and follow the picture
      // count.
      std::string id = "rId" + std::to_string(k);
      rels += "<Relationship Id=\"" + id + "\" Type=\"" + kRelNs + "/image\" Target=\"../media/" +
              media.substr(media.rfind('/') + 1) + "\"/>";
      // Width and height in pixels, at least 1, scaled by 9525 into the drawing's units.
      std::string cx = std::to_string(static_cast<long long>(std::max(p.width, 1)) * 9525),
                  cy = std::to_string(static_cast<long long>(std::max(p.height, 1)) * 9525);
      // Each picture is anchored at its cell with an offset and given a fixed extent.
      s += "<xdr:oneCellAnchor><xdr:from><xdr:col>" + std::to_string(p.col) + "</xdr:col><xdr:colOff>" +
           std::to_string(static_cast<long long>(p.offsetX) * 9525) + "</xdr:colOff><xdr:row>" + std::to_string(p.row) +
           "</xdr:row><xdr:rowOff>" + std::to_string(static_cast<long long>(p.offsetY) * 9525) +
           "</xdr:rowOff></xdr:from><xdr:ext cx=\"" + cx + "\" cy=\"" + cy + "\"/><xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"" +
           std::to_string(k + 1) + "\" name=\"Picture " + std::to_string(k) +
           "\"/><xdr:cNvPicPr><a:picLocks noChangeAspect=\"1\"/></xdr:cNvPicPr></xdr:nvPicPr><xdr:blipFill><a:blip r:embed=\"" +
           id + "\"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" +
           cx + "\" cy=\"" + cy + "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic>"
           "<xdr:clientData/></xdr:oneCellAnchor>";
    }
    return s + "</xdr:wsDr>";
  }

  static std::string AutoFilterXml(const AutoFilter& f) {
    static const char* const kOps[] = {"equal", "greaterThan", "greaterThanOrEqual", "lessThan", "lessThanOrEqual", "notEqual"};
    // Operators out of range are written as equal.
    auto op = [](int k) { return k >= 0 && k < 6 ? kOps[k] : "equal"; };
    std::string s = "<autoFilter ref=\"" + RangeRef(f.ref) + "\"";
    std::string cols;
    for (auto& c : f.columns) {
      std::string body;
      // A value filter with no values writes no body, and the column is left out.
      if (c->filterType == 0 && !c->values.empty()) {
        body = "<filters>";
        for (auto& v : c->values) body += "<filter val=\"" + Esc(v) + "\"/>";
        body += "</filters>";
      } else if (c->filterType == 1) {
        body = std::string("<top10") + (c->top10Top ? "" : " top=\"0\"") + (c->top10Percent ? " percent=\"1\"" : "") +
               " val=\"" + Num(c->top10Value) + "\"/>";
      } else if (c->filterType == 2) {
        body = std::string("<customFilters") + (c->andOp ? " and=\"1\"" : "") + "><customFilter operator=\"" +
               op(c->op1) + "\" val=\"" + Esc(c->v1) + "\"/>";
        // A second condition is written only when it has a value.
        if (!c->v2.empty()) body += std::string("<customFilter operator=\"") + op(c->op2) + "\" val=\"" + Esc(c->v2) + "\"/>";
        body += "</customFilters>";
      }
      if (!body.empty()) cols += "<filterColumn colId=\"" + std::to_string(c->index) + "\">" + body + "</filterColumn>";
    }
    // The sort covers the filter's rows below its header: filter A1:C10 sorted on its second
    // column gives sortState A2:C10 with condition B2:B10. A filter of one row has nothing to
    // sort.
    if (f.sortColumn >= 0 && f.ref.rowLast > f.ref.rowFirst) {
      Range rows{f.ref.rowFirst + 1, f.ref.rowLast, f.ref.colFirst, f.ref.colLast};
      Range column{rows.rowFirst, rows.rowLast, f.ref.colFirst + f.sortColumn, f.ref.colFirst + f.sortColumn};
      cols += "<sortState ref=\"" + RangeRef(rows) + "\"><sortCondition" + (f.sortDescending ? " descending=\"1\"" : "") +
              " ref=\"" + RangeRef(column) + "\"/></sortState>";
    }
    return s + (cols.empty() ? "/>" : ">" + cols + "</autoFilter>");
  }
  static std::string ValidationsXml(const Sheet& sh) {
    static const char* const kTypes[] = {"none", "whole", "decimal", "list", "date", "time", "textLength", "custom"};
    static const char* const kOps[] = {"between", "notBetween", "equal", "notEqual", "greaterThan",
                                       "lessThan", "greaterThanOrEqual", "lessThanOrEqual"};
    static const char* const kStyles[] = {"stop", "warning", "information"};
    std::string s = "<dataValidations count=\"" + std::to_string(sh.validations.size()) + "\">";
    for (auto& v : sh.validations) {
      s += "<dataValidation";
      if (v.type > 0 && v.type < 8) s += std::string(" type=\"") + kTypes[v.type] + "\"";
      if (v.errorStyle > 0 && v.errorStyle < 3) s += std::string(" errorStyle=\"") + kStyles[v.errorStyle] + "\"";
      // between (0) and the operators of list and custom validations are not written.
      if (v.op > 0 && v.op < 8 && v.type != 3 && v.type != 7) s += std::string(" operator=\"") + kOps[v.op] + "\"";
      if (v.allowBlank) s += " allowBlank=\"1\"";
      if (v.hideDropDown) s += " showDropDown=\"1\"";
      if (v.showInputMessage) s += " showInputMessage=\"1\"";
      if (v.showErrorMessage) s += " showErrorMessage=\"1\"";
      if (!v.errorTitle.empty()) s += " errorTitle=\"" + Esc(v.errorTitle) + "\"";
      if (!v.error.empty()) s += " error=\"" + Esc(v.error) + "\"";
      if (!v.promptTitle.empty()) s += " promptTitle=\"" + Esc(v.promptTitle) + "\"";
      if (!v.prompt.empty()) s += " prompt=\"" + Esc(v.prompt) + "\"";
      s += " sqref=\"" + RangeRef(v.range) + "\">";
      // Numeric bounds are written as numbers; otherwise the formula text as read or set.
      std::string f1 = v.isDouble ? Num(v.number1) : v.value1, f2 = v.isDouble ? Num(v.number2) : v.value2;
      if (!f1.empty() || v.isDouble) s += "<formula1>" + Esc(f1) + "</formula1>";
      // Only between and notBetween have a second bound.
      if ((v.op == 0 || v.op == 1) && (!f2.empty() || (v.isDouble && v.type != 3 && v.type != 7)))
        s += "<formula2>" + Esc(f2) + "</formula2>";
      s += "</dataValidation>";
    }
    return s + "</dataValidations>";
  }
  std::string PageXml(const Sheet& sh) {
    const Sheet plain;
    std::string s;
    if (sh.printGridlines || sh.printRowCol || sh.hCenter || sh.vCenter)
      s += std::string("<printOptions") + (sh.hCenter ? " horizontalCentered=\"1\"" : "") +
           (sh.vCenter ? " verticalCentered=\"1\"" : "") + (sh.printRowCol ? " headings=\"1\"" : "") +
           (sh.printGridlines ? " gridLines=\"1\"" : "") + "/>";
    // Margins are always written.
    s += "<pageMargins left=\"" + Num(sh.marginLeft) + "\" right=\"" + Num(sh.marginRight) + "\" top=\"" +
         Num(sh.marginTop) + "\" bottom=\"" + Num(sh.marginBottom) + "\" header=\"" + Num(sh.headerMargin) +
         "\" footer=\"" + Num(sh.footerMargin) + "\"/>";
    auto printer = sh.xlsxKept.find(-1);
    std::string setup;
    if (sh.paper) setup += " paperSize=\"" + std::to_string(sh.paper) + "\"";
    if (sh.printZoom != plain.printZoom && sh.printZoom > 0) setup += " scale=\"" + std::to_string(sh.printZoom) + "\"";
    if (sh.fitToPage) setup += " fitToWidth=\"" + std::to_string(sh.fitWidth) + "\" fitToHeight=\"" + std::to_string(sh.fitHeight) + "\"";
    if (sh.landscape) setup += " orientation=\"landscape\"";
    // The printer settings id is written only while that relationship is still among the sheet's
    // kept ones.
    if (printer != sh.xlsxKept.end()) {
      bool stillThere = false;
      for (auto& r : sh.xlsxRels) stillThere = stillThere || r.id == printer->second;
      if (stillThere) setup += " r:id=\"" + Esc(printer->second) + "\"";
    }
    if (!setup.empty()) s += "<pageSetup" + setup + "/>";
    if (!sh.header.empty() || !sh.footer.empty()) {
      s += "<headerFooter>";
      if (!sh.header.empty()) s += "<oddHeader>" + Esc(sh.header) + "</oddHeader>";
      if (!sh.footer.empty()) s += "<oddFooter>" + Esc(sh.footer) + "</oddFooter>";
      s += "</headerFooter>";
    }
    // Each list gives its size both as count and as manualBreakCount, and every break is written
    // as manual.
    for (auto [name, list, max] : {std::tuple{"rowBreaks", &sh.horBreaks, 16383}, std::tuple{"colBreaks", &sh.verBreaks, 1048575}}) {
      if (list->empty()) continue;
      s += std::string("<") + name + " count=\"" + std::to_string(list->size()) + "\" manualBreakCount=\"" +
           std::to_string(list->size()) + "\">";
      for (int b : *list) s += "<brk id=\"" + std::to_string(b) + "\" max=\"" + std::to_string(max) + "\" man=\"1\"/>";
      s += std::string("</") + name + ">";
    }
    return s;
  }
  static std::string RangeRef(const Range& r) {
    std::string a = ColumnName(r.colFirst) + std::to_string(r.rowFirst + 1);
    // A range of one cell is written as that cell: A1, not A1:A1.
    if (r.rowFirst == r.rowLast && r.colFirst == r.colLast) return a;
    return a + ":" + ColumnName(r.colLast) + std::to_string(r.rowLast + 1);
  }
  static std::string AbsoluteRange(const Range& r) {
    std::string a = "$" + ColumnName(r.colFirst) + "$" + std::to_string(r.rowFirst + 1);
    if (r.rowFirst == r.rowLast && r.colFirst == r.colLast) return a;
    return a + ":$" + ColumnName(r.colLast) + "$" + std::to_string(r.rowLast + 1);
  }
  std::string CommentsXml(const Sheet& sh) {
    std::vector<std::string> authors;
    std::map<std::string, size_t> authorIndex;
    // Authors are numbered in the order they first appear as the comments are visited.
    for (auto& [cell, c] : sh.comments)
      if (authorIndex.emplace(c.author, authors.size()).second) authors.push_back(c.author);
    std::string s = std::string(kXmlHead) + "<comments xmlns=\"" + kMainNs + "\"><authors>";
    for (auto& a : authors) s += "<author>" + Esc(a) + "</author>";
    s += "</authors><commentList>";
    for (auto& [cell, c] : sh.comments)
      s += "<comment ref=\"" + ColumnName(cell.second) + std::to_string(cell.first + 1) + "\" authorId=\"" +
           std::to_string(authorIndex[c.author]) + "\"><text><t xml:space=\"preserve\">" + Esc(c.text) +
           "</t></text></comment>";
    return s + "</commentList></comments>";
  }
  // The drawing that shows the notes; without it the office suites keep the
  // comments but draw no box for them.
  std::string NotesVml(const Sheet& sh, size_t sheetNumber) {
    std::string s =
        "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
        "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\" data=\"" +
        std::to_string(sheetNumber) +
        "\"/></o:shapelayout><v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" o:spt=\"202\" "
        "path=\"m,l,21600r21600,l21600,xe\"><v:stroke joinstyle=\"miter\"/><v:path gradientshapeok=\"t\" "
        "o:connecttype=\"rect\"/></v:shapetype>";
    // Shape ids follow the sheet number: the notes of sheet 2 start at _x0000_s2049, and idmap
    // carries the same number.
    size_t shape = sheetNumber * 1024 + 1;
    for (auto& [cell, c] : sh.comments) {
      int r = cell.first, col = cell.second;
      // The box is the comment's width and height scaled by 3/4, or 96 by 56 when unset; its
      // anchor is derived from the cell's row and column.
      s += "<v:shape id=\"_x0000_s" + std::to_string(shape++) +
           "\" type=\"#_x0000_t202\" style=\"position:absolute;margin-left:59.25pt;margin-top:1.5pt;width:" +
           std::to_string(c.width > 0 ? c.width * 3 / 4 : 96) + "pt;height:" + std::to_string(c.height > 0 ? c.height * 3 / 4 : 56) +
           "pt;z-index:1;visibility:hidden\" fillcolor=\"#ffffe1\" o:insetmode=\"auto\"><v:fill color2=\"#ffffe1\"/>"
           "<v:shadow on=\"t\" color=\"black\" obscured=\"t\"/><v:path o:connecttype=\"none\"/><v:textbox "
           "style=\"mso-direction-alt:auto\"><div style=\"text-align:left\"></div></v:textbox><x:ClientData "
           "ObjectType=\"Note\"><x:MoveWithCells/><x:SizeWithCells/><x:Anchor>" +
           std::to_string(col + 1) + ", 15, " + std::to_string(r) + ", 2, " + std::to_string(col + 3) + ", 15, " +
           std::to_string(r + 4) + ", 16</x:Anchor><x:AutoFill>False</x:AutoFill><x:Row>" + std::to_string(r) +
           "</x:Row><x:Column>" + std::to_string(col) + "</x:Column></x:ClientData></v:shape>";
    }
    return s + "</xml>";
  }
  std::string CellXml(int r, int c, const Cell& cell) {
    std::string s = "<c r=\"" + ColumnName(c) + std::to_string(r + 1) + "\"";
    auto xf = xfIndex_.find(cell.format);
    // Format 0 is not written.
    if (xf != xfIndex_.end() && xf->second != 0) s += " s=\"" + std::to_string(xf->second) + "\"";
    std::string f = cell.isFormula ? "<f>" + Esc(cell.formula) + "</f>" : "";
    switch (cell.type) {
      case CELLTYPE_NUMBER: return s + ">" + f + "<v>" + Num(cell.num) + "</v></c>";
      case CELLTYPE_STRING:
        // A formula's text result is written inline in the cell; plain text goes to the shared
        // strings.
        if (cell.isFormula) return s + " t=\"str\">" + f + "<v>" + Esc(cell.str) + "</v></c>";
        return s + " t=\"s\"><v>" + std::to_string(StringIndex(cell)) + "</v></c>";
      case CELLTYPE_BOOLEAN: return s + " t=\"b\">" + f + "<v>" + (cell.num != 0 ? "1" : "0") + "</v></c>";
      case CELLTYPE_ERROR: return s + " t=\"e\">" + f + "<v>" + ErrorValueText(cell.error) + "</v></c>";
      // Blank cells and any other type write only the cell and its style.
      default: return s + "/>";
    }
  }
  size_t StringIndex(const Cell& cell) {
    bool rich = false;
    // Rich strings each get their own entry, as their runs may differ even when the text matches;
    // plain ones share one entry per text.
    for (auto& r : cell.rich) rich = rich || r.font;
    if (rich) {
      // sst_ keeps pointers to cells, which must stay in place until SharedStrings runs later in
      // the same Write.
      sst_.push_back(&cell);
      return sst_.size() - 1;
    }
    auto it = sstIndex_.find(cell.str);
    if (it != sstIndex_.end()) return it->second;
    sst_.push_back(&cell);
    return sstIndex_[cell.str] = sst_.size() - 1;
  }
  std::string SharedStrings() {
    // uniqueCount is the number of entries; rich strings with the same text count separately.
    std::string s = std::string(kXmlHead) + "<sst xmlns=\"" + kMainNs + "\" uniqueCount=\"" +
                    std::to_string(sst_.size()) + "\">";
    for (const Cell* c : sst_) {
      bool rich = false;
      for (auto& r : c->rich) rich = rich || r.font;
      if (!rich) {
        s += "<si><t xml:space=\"preserve\">" + Esc(c->str) + "</t></si>";
        continue;
      }
      s += "<si>";
      for (auto& r : c->rich) {
        s += "<r>";
        if (r.font) s += FontXml(*r.font, "rPr", "rFont");
        s += "<t xml:space=\"preserve\">" + Esc(r.text) + "</t></r>";
      }
      s += "</si>";
    }
    return s + "</sst>";
  }

  bool Zip(const std::vector<std::pair<std::string, std::string>>& parts, std::string& out) {
    zip_error_t error;
    zip_error_init(&error);
    // The archive is built in memory on an empty buffer source.
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!src) return book_.Fail("can't make the zip container");
    zip_t* zip = zip_open_from_source(src, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (!zip) {
      zip_source_free(src);
      return book_.Fail("can't make the zip container");
    }
    // The extra reference keeps the source alive past zip_close, which frees it with the archive
    // otherwise, so the finished bytes can be read from it.
    zip_source_keep(src);
    bool ok = true;
    for (auto& [name, data] : parts) {
      // The data isn't copied: the parts must stay alive until zip_close, as they do in Write's
      // vector.
      zip_source_t* part = zip_source_buffer(zip, data.data(), data.size(), 0);
      zip_int64_t index = part ? zip_file_add(zip, name.c_str(), part, ZIP_FL_ENC_UTF_8) : -1;
      if (index < 0) {
        // A source zip_file_add didn't take still belongs to the caller.
        if (part) zip_source_free(part);
        ok = false;
        break;
      }
      // The fastest deflate: sheet XML repeats itself so much that the
      // slower levels take most of a save's time for a few per cent of size.
      zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
    }
    // zip_close does the compressing and writing; only after it is the archive complete.
    if (!ok || zip_close(zip) < 0) {
      zip_discard(zip);
      // Drops the reference taken by zip_source_keep.
      zip_source_free(src);
      return book_.Fail("can't make the zip container");
    }
    zip_stat_t st;
    // The source now holds the finished archive, which is read out whole into out.
    ok = zip_source_stat(src, &st) == 0 && zip_source_open(src) == 0;
    if (ok) {
      out.resize(static_cast<size_t>(st.size));
      ok = zip_source_read(src, out.data(), st.size) == static_cast<zip_int64_t>(st.size);
      zip_source_close(src);
    }
    zip_source_free(src);
    return ok ? true : book_.Fail("can't make the zip container");
  }

  Book& book_;
  // Font and format objects to their written index, filled by Styles.
  std::unordered_map<const Font*, int> fontIndex_;
  std::unordered_map<const Format*, int> xfIndex_;
  // Plain text to its shared-string index.
  std::unordered_map<std::string, size_t> sstIndex_;
  // The shared strings in index order, as the cells that first used them.
  std::vector<const Cell*> sst_;
  // made_ holds the part names the writer chose; reached_ the carried parts still referred to.
  std::set<std::string> made_, reached_;
  // Content type overrides by part name with a leading slash.
  std::map<std::string, std::string> overrides_;
  std::string workbookRels_;
  std::string drawingPart_;  // of the sheet being written, for its pictures
  // Image extensions the pictures used, with their content types.
  std::map<std::string, std::string> mediaTypes_;
};

}  // namespace

// Reads the package in data into book; opt limits what is read.
bool ReadXlsx(Book& book, const char* data, size_t size, const LoadOptions& opt) {
  XlsxReader reader(book, opt);
  return reader.Read(data, size);
}

// Writes book as .xlsx bytes into out; failures are reported through the book.
bool WriteXlsx(Book& book, std::string& out) {
  XlsxWriter writer(book);
  return writer.Write(out);
}

}  // namespace xl
