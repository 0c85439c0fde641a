// Reading .xlsx workbooks: the zip container through libzip, the XML parts
// through expat, into the model. The elements of the model's parts that the
// model does not hold, and every other part of the package (theme, drawings,
// charts, pictures, pivot caches, macros, ...), are kept for the writer.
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
#include "xlsx_parts.h"

namespace xl {
namespace {

// All sheet parts of one workbook together.
constexpr size_t kMaxUnpacked = size_t{1} << 30;

// A part's bytes; never more than kMaxPart, whatever the archive claims.
PartRead ReadPartChecked(zip_t* zip, const std::string& name, std::string& out) {
  // Reads in 64 KiB chunks and checks the running total before each append, so the limit applies
  // to the bytes actually unpacked.
  out.clear();
  zip_file_t* f = zip_fopen(zip, name.c_str(), 0);
  if (!f) return PartRead::kMissing;
  char buf[65536];
  zip_int64_t n;
  PartRead result = PartRead::kOk;
  while ((n = zip_fread(f, buf, sizeof buf)) > 0) {
    // With kMaxPart at 256 MB, a part of exactly 256 MB passes, and one byte more gives kTooLarge.
    if (out.size() + static_cast<size_t>(n) > kMaxPart) {
      result = PartRead::kTooLarge;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  // After a kTooLarge break n is still positive, so that result stands; only a loop that ended on
  // a read error gives kBad.
  if (n < 0) result = PartRead::kBad;
  zip_fclose(f);
  // On any failure out is emptied and its memory released, so a caller never sees a partial part.
  if (result != PartRead::kOk) out = std::string();
  return result;
}

// Parts whose absence or damage the load can live with.
bool ReadPart(zip_t* zip, const std::string& name, std::string& out) {
  // Missing, too large and damaged all collapse to false; callers that must tell them apart use
  // ReadPartChecked or ParsePart instead.
  return ReadPartChecked(zip, name, out) == PartRead::kOk;
}

std::string PartTooLarge(const std::string& name) {
  // kMaxPart >> 20 converts bytes to MB, giving 256.
  return "workbook too large: the part " + name + " unpacks to more than " + std::to_string(kMaxPart >> 20) + " MB";
}

// The namespace declarations (and the markup-compatibility list) of a root
// element, for a written root that takes kept XML of the same part.
std::string RootNamespaces(const char** a) {
  std::string out;
  for (int i = 0; a[i]; i += 2) {
    std::string n = a[i];
    // Keeps each xmlns:prefix declaration and mc:Ignorable, but not the default xmlns, not xmlns:r
    // and no other attribute. For example, xmlns, xmlns:x14ac and mc:Ignorable on the root give
    // only the last two. Values are escaped again because expat hands them over unescaped.
    if (n == "xmlns" || n == "xmlns:r" || !(n.starts_with("xmlns:") || n == "mc:Ignorable")) continue;
    out += " " + n + "=\"" + Esc(a[i + 1]) + "\"";
  }
  return out;
}

// Collects the XML of chosen children of a part's root element as the part
// has it, by their place in the element order that the root prescribes.
class KeptElements {
 public:
  // order and keep are held by reference and must outlive the object; the file-level constants
  // used here do.
  KeptElements(const std::vector<std::string>& order, const std::set<std::string>& keep) : order_(order), keep_(keep) {}
  void Start(XmlParser& p, const std::string& n) {
    // The start handler runs before XmlParser raises the depth, so depth 1 means a direct child of
    // the root. Only one element is held at a time, and its own children, at depth 2, pass
    // through.
    if (p.Depth() != 1 || !keep_.count(n)) return;
    p.Hold();
    name_ = n;
  }
  // The number of bytes kept.
  size_t End(XmlParser& p, const std::string& n, std::map<int, std::string>& into) {
    // name_ pairs this end with the held start. A depth-1 end of an element that is not kept
    // returns 0.
    if (p.Depth() != 1 || name_ != n) return 0;
    std::string xml = p.Held();
    // Elements at the same place are appended in document order. For example, two
    // conditionalFormatting elements both land at 16.
    into[Place(n)] += xml;
    name_.clear();
    return xml.size();
  }
  // Same as SheetPlace and WorkbookPlace, but over the order given here, so styles can use their
  // own.
  int Place(const std::string& n) const {
    for (size_t i = 0; i < order_.size(); ++i)
      if (order_[i] == n) return static_cast<int>(i);
    return static_cast<int>(order_.size());
  }

 private:
  const std::vector<std::string>& order_;
  const std::set<std::string>& keep_;
  std::string name_;
};

// What the writer does not make of a worksheet: kept as the file had it.
const std::set<std::string> kSheetKept = {
    "sheetFormatPr", "sheetCalcPr", "sheetProtection", "protectedRanges", "scenarios", "sortState",
    "dataConsolidate", "customSheetViews", "phoneticPr", "conditionalFormatting", "customProperties",
    "cellWatches", "ignoredErrors", "smartTags", "drawing", "legacyDrawing", "legacyDrawingHF", "drawingHF", "picture",
    "oleObjects", "controls", "webPublishItems", "tableParts", "extLst"};
// workbookPr, bookViews, sheets and definedNames are absent from this set because ReadAll reads
// them into the model.
const std::set<std::string> kWorkbookKept = {
    "fileVersion", "fileSharing", "workbookProtection", "functionGroups", "externalReferences", "calcPr",
    "oleSize", "customWorkbookViews", "pivotCaches", "smartTagPr", "smartTagTypes", "webPublishing",
    "fileRecoveryPr", "webPublishObjects", "extLst"};
// The child order of the styles root. Only the last four, listed in kStylesKept, are kept
// verbatim; the rest are read into fonts and formats.
const std::vector<std::string> kStylesOrder = {"numFmts", "fonts", "fills", "borders", "cellStyleXfs", "cellXfs",
                                               "cellStyles", "dxfs", "tableStyles", "colors", "extLst"};
const std::set<std::string> kStylesKept = {"dxfs", "tableStyles", "colors", "extLst"};

// An error text that is none of the error values reads as #N/A.
int ErrorCode(const std::string& t) {
  // Compares the cell's text with each entry of kErrorValues and returns the first match's code.
  for (const ErrorValue& e : kErrorValues)
    if (t == e.text) return e.code;
  return 0x2A;
}

// "A1" or "A1:B2" (either with "$"), its corners in order.
bool ParseRangeRef(const std::string& ref, Range& range) {
  // A single cell gives a one-cell range, with the second corner equal to the first. The "$" flags
  // from ParseA1 are ignored.
  size_t colon = ref.find(':');
  int r1, c1, r2, c2;
  bool x, y;
  if (!ParseA1(ref.substr(0, colon), r1, c1, x, y)) return false;
  r2 = r1;
  c2 = c1;
  if (colon != std::string::npos && !ParseA1(ref.substr(colon + 1), r2, c2, x, y)) return false;
  // Reversed corners such as "B2:A1" are rejected, not swapped.
  if (r2 < r1 || c2 < c1) return false;
  range = Range{r1, r2, c1, c2};
  return true;
}

class XlsxReader {
 public:
  XlsxReader(Book& book, const LoadOptions& opt) : book_(book), opt_(opt) {}

  // The archive is read-only over the caller's buffer, which must stay valid until Read returns.
  bool Read(const char* data, size_t size) {
    zip_t* zip = OpenZipOnBuffer(data, size, ZIP_RDONLY);
    if (!zip) return book_.Fail("damaged file: can't read the zip container");
    bool ok = ReadAll(zip);
    // zip_discard closes the archive without writing anything back.
    zip_discard(zip);
    return ok;
  }

 private:
  bool Damaged(const std::string& what) { return book_.Fail("damaged file: " + what); }

  bool ReadAll(zip_t* zip) {
    std::string xml;
    // The workbook part is the one part that must exist, and its path is fixed; without it the
    // buffer is a zip file but not a workbook.
    if (!ReadPart(zip, "xl/workbook.xml", xml)) return book_.Fail("not an Excel file");
    auto& pkg = book_.xlsx;
    // owned lists the parts the reader turns into model data. Each archive entry not in it is
    // copied whole into pkg.parts at the end. Sheets, their .rels files, styles, shared strings
    // and calcChain are added as they are found.
    std::set<std::string> owned = {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                   "xl/_rels/workbook.xml.rels"};
    // One parser serves the content types, the relationships and the workbook part in turn; each
    // Parse call resets its state.
    XmlParser p;
    std::string other;
    if (ReadPart(zip, "[Content_Types].xml", other))
      p.Parse(
          other,
          [&](const std::string& n, const char** a) {
            const char* type = XmlParser::Attr(a, "ContentType");
            if (!type) return;
            if (n == "Default" && XmlParser::Attr(a, "Extension")) {
              std::string e = XmlParser::Attr(a, "Extension");
              // Extensions are lowercased, so "XML" and "xml" map to one default.
              for (char& ch : e) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
              pkg.defaults[e] = type;
            } else if (n == "Override" && XmlParser::Attr(a, "PartName")) {
              pkg.overrides[XmlParser::Attr(a, "PartName")] = type;
            }
          },
          [](const std::string&) {}, nullptr);
    if (ReadPart(zip, "_rels/.rels", other))
      ParseRelationships(p, other, [&](const Relationship& r) {
        // The officeDocument relationship, the one pointing at the workbook part, is left out of
        // rootRels, and so is any relationship lacking an Id or Target.
        if (!r.id || !r.target || r.type.ends_with("/officeDocument")) return;
        bool external = r.mode && std::strcmp(r.mode, "External") == 0;
        // Internal targets resolve from the package root, so "xl/workbook.xml" and
        // "/xl/workbook.xml" name the same part; external targets stay as written.
        pkg.rootRels.push_back({r.id, r.type, external ? r.target : Resolve("", r.target), external});
      });
    // A sheet element as listed in the workbook: state 0 is visible, 1 hidden, 2 veryHidden.
    struct Entry {
      std::string name, rid;
      int state = 0;
    };
    std::vector<Entry> entries;
    // A definedName as read. scope is -1 for a workbook-wide name, otherwise the localSheetId,
    // which is an index into the sheets.
    struct DefinedName {
      std::string name, text, xml;
      int scope = -1;
      bool hidden = false;
    };
    std::vector<DefinedName> definedNames;
    // True between a definedName's start and end tags, so only its character data goes into the
    // last DefinedName.
    bool inName = false;
    KeptElements kept(kWorkbookOrder, kWorkbookKept);
    bool parsed = p.Parse(
        xml,
        [&](const std::string& n, const char** a) {
          kept.Start(p, n);
          // At depth 0, the root's namespace declarations are kept for the root that will later
          // hold the kept children.
          if (p.Depth() == 0) pkg.workbookRootAttrs = RootNamespaces(a);
          if (n == "definedName") {
            DefinedName d;
            const char* name = XmlParser::Attr(a, "name");
            const char* local = XmlParser::Attr(a, "localSheetId");
            const char* hidden = XmlParser::Attr(a, "hidden");
            d.name = name ? name : "";
            // A localSheetId that is not a number reads as 0 through atoi.
            d.scope = local ? std::atoi(local) : -1;
            d.hidden = hidden && (std::strcmp(hidden, "1") == 0 || std::strcmp(hidden, "true") == 0);
            // Kept as it was when the model can't read it; its scope is put back on saving.
            d.xml = "<definedName@SCOPE@";
            // Every attribute except localSheetId is copied, escaped again. The start tag stays
            // open, and it is closed together with the text and end tag when the name is kept as
            // XML.
            for (int i = 0; a[i]; i += 2)
              if (std::strcmp(a[i], "localSheetId") != 0) d.xml += std::string(" ") + a[i] + "=\"" + Esc(a[i + 1]) + "\"";
            definedNames.push_back(std::move(d));
            inName = true;
          } else if (n == "sheet") {
            Entry e;
            const char* name = XmlParser::Attr(a, "name");
            // Attr matches "r:id" only as written; the fallback lookup of "id" matches any prefix,
            // or none.
            const char* rid = XmlParser::Attr(a, "r:id");
            if (!rid) rid = XmlParser::Attr(a, "id");
            const char* state = XmlParser::Attr(a, "state");
            e.name = name ? name : "";
            e.rid = rid ? rid : "";
            // A state attribute with any other value leaves the sheet visible.
            if (state) e.state = std::strcmp(state, "hidden") == 0 ? 1 : std::strcmp(state, "veryHidden") == 0 ? 2 : 0;
            entries.push_back(std::move(e));
          } else if (n == "workbookPr") {
            const char* d = XmlParser::Attr(a, "date1904");
            // date1904 is false unless the attribute is "1" or "true".
            book_.date1904 = d && (std::strcmp(d, "1") == 0 || std::strcmp(d, "true") == 0);
            const char* code = XmlParser::Attr(a, "codeName");
            if (code) pkg.workbookCodeName = code;
          } else if (n == "calcPr") {
            const char* mode = XmlParser::Attr(a, "calcMode");
            // manual gives 0, autoNoTable 2, and anything else, or no attribute, 1. loadedCalcMode
            // keeps the value as read.
            book_.calcMode = !mode ? 1 : std::strcmp(mode, "manual") == 0 ? 0 : std::strcmp(mode, "autoNoTable") == 0 ? 2 : 1;
            pkg.loadedCalcMode = book_.calcMode;
          } else if (n == "workbookView") {
            const char* t = XmlParser::Attr(a, "activeTab");
            // activeTab is taken as written; a value outside the sheets becomes 0 once the sheets
            // exist.
            if (t) book_.activeSheet = std::atoi(t);
          }
        },
        [&](const std::string& n) {
          // Kept children are taken at their end tag; the size that End returns is not used here.
          kept.End(p, n, pkg.workbookKept);
          if (n == "definedName") inName = false;
        },
        [&](const char* t, int len) {
          // One name's text may arrive in several calls, so each piece is appended.
          if (inName && !definedNames.empty()) definedNames.back().text.append(t, static_cast<size_t>(len));
        });
    // Only the workbook part failing to parse is fatal; damaged content types or root
    // relationships are ignored.
    if (!parsed) return Damaged("bad workbook part");
    std::unordered_map<std::string, std::string> targets, types;
    std::vector<XlsxRel> workbookRels;
    if (ReadPart(zip, "xl/_rels/workbook.xml.rels", xml)) {
      ParseRelationships(p, xml, [&](const Relationship& r) {
        if (!r.id || !r.target) return;
        bool external = r.mode && std::strcmp(r.mode, "External") == 0;
        // Workbook targets resolve against "xl/", the folder of the fixed workbook part:
        // "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml".
        std::string target = external ? r.target : Resolve("xl/", r.target);
        targets[r.id] = target;
        types[r.id] = r.type;
        // kind is the type's last segment. With no "/" in the type, rfind gives npos, and npos + 1
        // wraps to 0, so the whole type is used.
        std::string kind = r.type.substr(r.type.rfind('/') + 1);
        // Styles, shared strings and the calc chain are owned. Every other workbook relationship
        // is a candidate for pkg.workbookRels.
        if (kind == "styles" || kind == "sharedStrings" || kind == "calcChain") owned.insert(target);
        else workbookRels.push_back({r.id, r.type, target, external});
      });
    }
    std::set<std::string> sheetIds;
    for (auto& e : entries) sheetIds.insert(e.rid);
    // Relationships that a sheet element names are left out; the rest go into pkg.workbookRels.
    for (auto& r : workbookRels)
      if (!sheetIds.count(r.id)) pkg.workbookRels.push_back(r);
    // Shared strings are read before the sheets because cells index into sst_. A missing part is
    // fine. A bad one fails the load, with the budget's message when the budget stopped the parse.
    switch (ReadSharedStrings(zip)) {
      case PartRead::kOk: break;
      case PartRead::kMissing: break;
      case PartRead::kTooLarge: return book_.Fail(PartTooLarge("xl/sharedStrings.xml"));
      case PartRead::kBad:
        if (budget_.Over()) return book_.Fail(budget_.Message());
        return Damaged("bad shared strings");
    }
    // Styles also come before the sheets, because cells look up their format in xfs_. Without a
    // styles part, every cell gets the default format.
    if (ReadPart(zip, "xl/styles.xml", xml) && !ReadStyles(xml)) return Damaged("bad styles");
    // Both parts are owned even when no relationship names them, since they were read from these
    // fixed paths.
    owned.insert("xl/sharedStrings.xml");
    owned.insert("xl/styles.xml");
    // Sheets are made in the order of the workbook's sheet elements, so sheet i matches
    // localSheetId i and activeTab i.
    book_.sheets.clear();
    for (size_t i = 0; i < entries.size(); ++i) {
      Sheet* s = book_.NewSheet(entries[i].name);
      s->loadedName = entries[i].name;
      pkg.loadedSheetNames.push_back(entries[i].name);
      s->state = entries[i].state;
      auto t = targets.find(entries[i].rid);
      // A sheet whose relationship is missing falls back to a numbered worksheet part: the third
      // such sheet reads "xl/worksheets/sheet3.xml".
      std::string part = t != targets.end() ? t->second : "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml";
      std::string type = t != targets.end() ? types[entries[i].rid] : std::string(kRelNs) + "/worksheet";
      if (!type.ends_with("/worksheet")) {
        // A chart sheet, dialog sheet or macro sheet: kept whole.
        s->type = type.ends_with("/chartsheet") ? SHEETTYPE_CHART : SHEETTYPE_UNKNOWN;
        // The part is recorded on the sheet and never added to owned, so it is copied whole with
        // the other parts.
        s->xlsxPart = part;
        s->xlsxPartType = type;
        continue;
      }
      // From here on, a worksheet and its .rels are owned even when this load skips their cells,
      // so they are never also copied as raw parts.
      owned.insert(part);
      owned.insert(RelsPartOf(part));
      // kLoadInfo reads only the list of sheets, and a chosen sheetIndex skips every other sheet;
      // the skipped ones are marked after the loop.
      if (opt_.mode == kLoadInfo) continue;
      if (opt_.sheetIndex >= 0 && static_cast<int>(i) != opt_.sheetIndex) continue;
      // A part named by several sheets would be read once per sheet.
      if (!sheetParts_.insert(part).second) return Damaged("two sheets share the part " + part);
      // The sheet is parsed as its part unpacks, never held whole.
      if (zip_name_locate(zip, part.c_str(), 0) < 0) {
        // A worksheet whose part is absent becomes an unknown sheet without cells, not a failure.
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
        // Each target goes into sheetTargets for the hyperlinks. The comments relationship gets
        // its own slot, and hyperlink relationships are not kept among sheetRels because the model
        // holds the links.
        ParseRelationships(p, relsXml, [&](const Relationship& r) {
          if (!r.id || !r.target) return;
          bool external = r.mode && std::strcmp(r.mode, "External") == 0;
          // Targets resolve against the sheet's folder: "../comments1.xml" from "xl/worksheets/"
          // gives "xl/comments1.xml".
          std::string target = external ? std::string(r.target) : Resolve(folder, r.target);
          sheetTargets[r.id] = target;
          // If several comments relationships exist, the last one wins.
          if (r.type.ends_with("/comments")) {
            commentsPart = target;
            commentsRel = {r.id, r.type, target, external};
          } else if (!r.type.ends_with("/hyperlink")) {
            sheetRels.push_back({r.id, r.type, target, external});
          }
        });
      }
      // Both are per sheet, so one sheet's notes drawing id or shared formula index never carries
      // over to the next sheet.
      notesRel_.clear();
      sharedFormulas_.clear();
      bool outside = false;
      size_t unpacked = 0;
      // unpacked holds the sheet's uncompressed bytes whether or not the parse succeeded, and it
      // is added to the book's running total.
      PartRead read = ReadSheet(*s, static_cast<int>(i), zip, part, sheetTargets, outside, unpacked);
      unpacked_ += unpacked;
      // The checks run in order: one part over kMaxPart, then all parts together over kMaxUnpacked
      // (1024 MB), then any other failure.
      if (read == PartRead::kTooLarge) return book_.Fail(PartTooLarge(part));
      if (unpacked_ > kMaxUnpacked) return book_.Fail("workbook too large: its sheets unpack to more than " +
                                                     std::to_string(kMaxUnpacked >> 20) + " MB");
      if (read != PartRead::kOk) {
        // A failed parse is reported with the first cause that holds: the budget spent, then a
        // cell outside the grid, otherwise damage.
        if (budget_.Over()) return book_.Fail(budget_.Message());
        if (outside) return Damaged("a cell of sheet \"" + s->name + "\" lies outside the sheet's 1048576 rows and 16384 columns");
        return Damaged("bad sheet \"" + s->name + "\"");
      }
      if (!budget_.TakeArea(*s)) return book_.Fail(budget_.Message());
      // A comments part that is missing or unreadable is skipped; one that is not valid XML fails
      // the load.
      if (!commentsPart.empty() && ReadPart(zip, commentsPart, xml) && !ReadComments(*s, xml))
        return Damaged("bad comments of sheet \"" + s->name + "\"");
      // The comments and the drawing that shows them are made anew on
      // saving, unless the comments have formatting or the drawing holds
      // form controls too: then both are kept as they were, as long as the
      // comments stay as they are.
      bool keepNotes = s->unkept.erase("comment formatting") > 0;
      // Searches the notes drawing's text for ObjectType attributes; at + 12 is just past the 12
      // characters of `ObjectType="`. Any value other than Note keeps the drawing.
      for (auto& r : sheetRels)
        if (r.id == notesRel_ && ReadPart(zip, r.target, xml))
          for (size_t at = xml.find("ObjectType=\""); at != std::string::npos; at = xml.find("ObjectType=\"", at + 1))
            if (xml.compare(at + 12, 5, "Note\"") != 0) keepNotes = true;
      // Relationships other than the notes drawing always stay with the sheet. The notes drawing
      // stays only with keepNotes; otherwise it is owned, so it is not copied as a raw part
      // either.
      for (auto& r : sheetRels)
        if (r.id != notesRel_ || keepNotes) s->xlsxRels.push_back(r);
        else owned.insert(r.target);
      if (!commentsPart.empty()) {
        if (keepNotes) s->xlsxRels.push_back(commentsRel);
        else owned.insert(commentsPart);
      }
      // A copy of the comments as loaded is kept alongside them.
      if (keepNotes) {
        s->xlsxNotesKept = true;
        s->rawComments = s->comments;
      }
    }
    // Worksheets whose cells were skipped, or read only in part through firstRow or lastRow, are
    // marked as lacking cells. Chart and other kept sheets, which have xlsxPart set, are not
    // marked.
    for (size_t i = 0; i < book_.sheets.size(); ++i)
      if (book_.sheets[i]->xlsxPart.empty() &&
          (opt_.mode == kLoadInfo || (opt_.sheetIndex >= 0 && static_cast<int>(i) != opt_.sheetIndex) ||
           (static_cast<int>(i) == opt_.sheetIndex && (opt_.firstRow >= 0 || opt_.lastRow >= 0))))
        book_.sheets[i]->unkept.insert("cells the load left out");
    for (auto& d : definedNames) {
      // A name scoped to a sheet index that does not exist is dropped.
      Sheet* scope = d.scope >= 0 && d.scope < static_cast<int>(book_.sheets.size()) ? book_.sheets[d.scope].get() : nullptr;
      if (d.scope >= 0 && !scope) continue;
      if (d.name == "_xlnm._FilterDatabase") continue;  // made anew from the sheet's filter
      // If the text of Print_Area or Print_Titles does not parse, the name falls through and is
      // kept as XML.
      if (scope && (d.name == "_xlnm.Print_Area" || d.name == "_xlnm.Print_Titles") && ReadPrintName(*scope, d.name, d.text))
        continue;
      NamedRange n;
      // Other built-in names, and any name whose text is not a plain sheet range, are kept as XML
      // together with their scope sheet. All other names become NamedRanges.
      if (d.name.starts_with("_xlnm.") || !ParseNameRange(d.text, n)) {
        // The ">" closes the start tag that was left open, and the text is escaped again.
        pkg.names.emplace_back(scope, d.xml + ">" + Esc(d.text) + "</definedName>");
        continue;
      }
      n.name = d.name;
      n.hidden = d.hidden;
      n.scopeSheet = scope;
      book_.names.push_back(std::move(n));
    }
    // Clamping happens after the sheets exist: a negative activeTab, or one beyond the last sheet,
    // gives 0, even when there are no sheets.
    if (book_.activeSheet < 0 || book_.activeSheet >= static_cast<int>(book_.sheets.size())) book_.activeSheet = 0;
    // Every other part goes back as it was. The book holds them until it
    // is saved: they share the budget of the cells.
    zip_int64_t count = zip_get_num_entries(zip, 0);
    // Directory entries (names ending in "/") and empty names are skipped. Each other part not
    // owned is unpacked whole and counted against kMaxUnpacked and against the budget, with no
    // cell count.
    for (zip_int64_t k = 0; k < count; ++k) {
      const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(k), 0);
      if (!name || !*name || name[std::strlen(name) - 1] == '/' || owned.count(name)) continue;
      std::string bytes;
      // Unlike the optional parts read earlier, a leftover part that cannot be unpacked fails the
      // load.
      if (!ReadPart(zip, name, bytes)) return Damaged(std::string("can't unpack ") + name);
      unpacked_ += bytes.size();
      if (unpacked_ > kMaxUnpacked) return book_.Fail("workbook too large: its parts unpack to more than " +
                                                     std::to_string(kMaxUnpacked >> 20) + " MB");
      if (!budget_.Take(0, bytes.size()))
        return book_.Fail("workbook too large: its cells and the parts it carries would take more than " +
                          std::to_string(kMaxLoadBytes >> 20) + " MB");
      pkg.parts[name] = std::move(bytes);
    }
    return true;
  }

  // "Sheet!$A$1:$B$2" as a print area; "Sheet!$1:$2" and "Sheet!$A:$B" as titles.
  bool ReadPrintName(Sheet& s, const std::string& name, const std::string& text) {
    // The text is a comma-separated list. Each item may carry a sheet prefix up to its last "!",
    // which is dropped without checking that it names this sheet, and "$" signs are removed before
    // parsing.
    size_t start = 0;
    bool any = false;
    while (start < text.size()) {
      size_t comma = text.find(',', start);
      std::string one = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      start = comma == std::string::npos ? text.size() : comma + 1;
      size_t bang = one.rfind('!');
      std::string ref = bang == std::string::npos ? one : one.substr(bang + 1);
      std::string plain;
      for (char c : ref)
        if (c != '$') plain += c;
      size_t colon = plain.find(':');
      if (colon == std::string::npos) return false;
      std::string a = plain.substr(0, colon), b = plain.substr(colon + 1);
      // An item counts as rows when its first corner starts with a digit, as in "1:2", and as
      // columns when it has no digit at all, as in "A:B". Anything else, such as "A1:B2", is read
      // as an area.
      bool rows = !a.empty() && std::isdigit(static_cast<unsigned char>(a[0]));
      bool cols = !a.empty() && !rows && a.find_first_of("0123456789") == std::string::npos;
      if (name == "_xlnm.Print_Titles" && rows) {
        s.hasRepeatRows = true;
        // Rows are stored from 0: "$1:$3" gives repeatRowFirst 0 and repeatRowLast 2.
        s.repeatRowFirst = std::atoi(a.c_str()) - 1;
        s.repeatRowLast = std::atoi(b.c_str()) - 1;
      } else if (name == "_xlnm.Print_Titles" && cols) {
        int r;
        bool x, y;
        // A column letter is parsed by appending row 1, so "C" is read as "C1"; the row result is
        // discarded.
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
    // Empty text gives false, so the name is kept as XML.
    return any;
  }

  // "Sheet!$A$1:$B$2" or "'My sheet'!$A$1" on a sheet of the book.
  bool ParseNameRange(const std::string& text, NamedRange& n) {
    // The sheet is everything before the last "!". Quotes are stripped, and a doubled quote inside
    // reads as one: "'Q''s'!A1" names sheet "Q's".
    size_t bang = text.rfind('!');
    if (bang == std::string::npos) return false;
    std::string sheet = text.substr(0, bang), ref = text.substr(bang + 1);
    if (sheet.size() >= 2 && sheet.front() == '\'' && sheet.back() == '\'') {
      std::string unq;
      for (size_t i = 1; i + 1 < sheet.size(); ++i) {
        unq += sheet[i];
        if (sheet[i] == '\'' && i + 2 < sheet.size() && sheet[i + 1] == '\'') ++i;
      }
      sheet = unq;
    }
    // When two sheets share a name, the last one is taken. An unknown sheet makes the whole name
    // unreadable.
    for (auto& s : book_.sheets)
      if (s->name == sheet) n.sheet = s.get();
    return n.sheet && ParseRangeRef(ref, n.range);
  }

  bool ReadComments(Sheet& s, const std::string& xml) {
    XmlParser p;
    std::vector<std::string> authors;
    std::string text, ref;
    int author = -1;
    bool inAuthor = false, inComment = false, inT = false, inPhonetic = false;
    // Authors are collected in document order, so authorId indexes into them.
    return p.Parse(
        xml,
        [&](const std::string& n, const char** a) {
          if (n == "author") {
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
            // Run formatting is only noted on the sheet; the text is read without it.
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
            // A comment whose ref does not parse is dropped. Two comments on one cell leave the
            // later one.
            if (!ParseA1(ref, r, c, x, y)) return;
            Comment& cm = s.comments[{r, c}];
            cm.text = text;
            // An authorId that is missing or outside the list gives an empty author.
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
    // Shared strings are parsed as the part streams in, so their size counts against the budget
    // string by string.
    XmlParser p;
    std::string current;
    std::vector<RichRun> runs;
    bool inSi = false, inT = false, inPhonetic = false, inRPr = false;
    return p.ParsePart(
        zip, "xl/sharedStrings.xml",
        [&](const std::string& n, const char** a) {
          // Inside rPr, every child element is a font property of the current run. This branch is
          // checked before any other element name.
          if (inRPr && !runs.empty()) {
            ReadFontElement(*runs.back().font, n, a);
          } else if (n == "si") {
            inSi = true;
            current.clear();
            // current holds the whole string and runs holds its pieces; both start again at each
            // si.
            runs.clear();
          } else if (n == "t" && inSi && !inPhonetic) {
            inT = true;
          } else if (n == "rPh") {
            inPhonetic = true;
          } else if (n == "r" && inSi && !inPhonetic) {
            // Runs and their fonts count against the budget as they come:
            // one string may hold millions of them.
            if (!budget_.Take(0, sizeof(RichRun))) return p.Stop();
            // A t directly inside si, with no r, adds to current only, since runs stays empty.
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
              // Stopping makes ParsePart return kBad, and ReadAll then reports the budget's
              // message.
              p.Stop();
              return;
            }
            // Only strings with at least one run font are kept as rich. They are keyed by their
            // index, which is sst_'s size before the push.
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
          // Run text goes both into the whole string and into its run, so the texts of the runs
          // together equal the string.
          if (!runs.empty()) runs.back().text.append(s, static_cast<size_t>(len));
        });
  }

  static bool HasFonts(const std::vector<RichRun>& runs) {
    for (auto& r : runs)
      if (r.font) return true;
    return false;
  }

  // A run font starts as a copy of a base font, so properties the run leaves unset follow that
  // base.
  Font* NewRunFont() {
    Font* f = book_.NewFont();
    // Shared strings are read before styles, so fonts_ is still empty there and the book's first
    // font is copied, but only when the book has more than one font.
    if (!fonts_.empty()) f->CopyFrom(*fonts_[0]);
    else if (book_.fonts.size() > 1) f->CopyFrom(*book_.fonts[0]);
    return f;
  }

  // A colour as the model keeps it: a palette index or packed RGB; theme
  // colours as the default theme has them.
  static int ReadColor(const char** a, int automatic) {
    static const unsigned kTheme[] = {0xFFFFFF, 0x000000, 0xEEECE1, 0x1F497D, 0x4F81BD, 0xC0504D,
                                      0x9BBB59, 0x8064A2, 0x4BACC6, 0xF79646, 0x0000FF, 0x800080};
    const char* rgb = XmlParser::Attr(a, "rgb");
    const char* indexed = XmlParser::Attr(a, "indexed");
    const char* theme = XmlParser::Attr(a, "theme");
    // Only the last six hex digits are used, so a leading alpha byte is ignored: "FF336699" gives
    // red 0x33, green 0x66 and blue 0x99.
    if (rgb && std::strlen(rgb) >= 6) {
      unsigned v = static_cast<unsigned>(std::strtoul(rgb + std::strlen(rgb) - 6, nullptr, 16));
      return PackRgb(static_cast<int>(v >> 16), static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF));
    }
    // Indexes 0 to 63 are returned as palette indexes; any other value gives automatic.
    if (indexed) {
      int i = std::atoi(indexed);
      return i >= 0 && i < 64 ? i : automatic;
    }
    // Precedence is rgb, then indexed, then theme. Theme indexes 0 to 11 map through kTheme, and
    // tint is ignored.
    if (theme) {
      int t = std::atoi(theme);
      if (t >= 0 && t < 12)
        return PackRgb(static_cast<int>(kTheme[t] >> 16), static_cast<int>((kTheme[t] >> 8) & 0xFF),
                       static_cast<int>(kTheme[t] & 0xFF));
    }
    return automatic;
  }

  static void ReadFontElement(Font& font, const std::string& n, const char** a) {
    const char* v = XmlParser::Attr(a, "val");
    // b, i and strike without val mean on; only "0" turns them off.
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
      // A color with theme 1 and no tint gets 0x7FFF, the same value as a font with no colour.
      font.color = theme && std::strcmp(theme, "1") == 0 && !XmlParser::Attr(a, "tint") ? 0x7FFF : ReadColor(a, 0x7FFF);
    }
  }

  // One pass over the styles part. Fonts, fills and borders are collected in document order, and
  // each xf in cellXfs becomes a Format that refers to them by index, so they must come before
  // cellXfs.
  bool ReadStyles(const std::string& xml) {
    XmlParser p;
    bool inCellXfs = false, inFonts = false, inFont = false, inFills = false, inBorders = false;
    Font* font = nullptr;
    bool firstFont = true, firstXf = true;
    struct Fill {
      // 64 and 65 are the same fallbacks ReadColor uses for fgColor and bgColor, so a fill without
      // colours matches one whose colours are unreadable.
      int pattern = 0, fg = 64, bg = 65;
    };
    struct Border {
      // Indexes 0 to 4 are the left, right, top, bottom and diagonal edges, as side selects them.
      int style[5] = {0, 0, 0, 0, 0}, color[5] = {8, 8, 8, 8, 8};  // left, right, top, bottom, diagonal
      int diagonal = 0;
    };
    std::vector<Fill> fills;
    std::vector<Border> borders;
    // The border edge being read, or -1 outside any edge, so a color element goes to that edge.
    int side = -1;
    KeptElements kept(kStylesOrder, kStylesKept);
    std::map<int, std::string> keptXml;
    bool ok = p.Parse(
        xml,
        [&](const std::string& n, const char** a) {
          kept.Start(p, n);
          if (p.Depth() == 0) book_.xlsx.stylesRootAttrs = RootNamespaces(a);
          if (n == "numFmt") {
            const char* id = XmlParser::Attr(a, "numFmtId");
            const char* code = XmlParser::Attr(a, "formatCode");
            if (id && code) book_.customNumFormats[std::atoi(id)] = code;
          } else if (n == "fonts") {
            inFonts = true;
          } else if (n == "font" && inFonts) {
            inFont = true;
            // The first font fills the book's existing font 0 rather than adding a font; either
            // way, fonts_ index i is the file's font i.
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
            // The pattern is its index in kPatterns. An unknown or missing patternType leaves 0,
            // which is none.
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
            // start and end count as left and right. For example, bottom gives side 3.
            side = n == "left" || n == "start" ? 0 : n == "right" || n == "end" ? 1 : n == "top" ? 2 : n == "bottom" ? 3 : 4;
            const char* st = XmlParser::Attr(a, "style");
            for (int k = 0; k < 14; ++k)
              if (st && std::strcmp(st, kStyles[k]) == 0) borders.back().style[side] = k;
          } else if (n == "color" && inBorders && side >= 0 && !borders.empty()) {
            borders.back().color[side] = ReadColor(a, 8);
          } else if (n == "cellXfs") {
            inCellXfs = true;
          } else if (n == "xf" && inCellXfs) {
            // The first xf likewise reuses the book's format 0, so xfs_ index i is the file's xf
            // i, the index that a cell's s attribute names.
            Format* f = firstXf && !book_.formats.empty() ? book_.formats[0].get() : book_.NewFormat();
            firstXf = false;
            const char* id = XmlParser::Attr(a, "numFmtId");
            const char* fontId = XmlParser::Attr(a, "fontId");
            const char* fillId = XmlParser::Attr(a, "fillId");
            const char* borderId = XmlParser::Attr(a, "borderId");
            f->numFormat = id ? std::atoi(id) : 0;
            if (fontId) {
              size_t fi = static_cast<size_t>(std::atoi(fontId));
              if (fi < fonts_.size()) f->font = fonts_[fi];
            }
            size_t fill = fillId ? static_cast<size_t>(std::atoi(fillId)) : 0;
            // A fillId out of range leaves the format's fill as it was.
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
            xfs_.push_back(f);
          } else if (n == "alignment" && inCellXfs && !xfs_.empty()) {
            Format* f = xfs_.back();
            // alignH and alignV are indexes into these lists; unknown values leave the format's
            // alignment unchanged.
            static const char* const kH[] = {"general", "left", "center", "right", "fill", "justify",
                                             "centerContinuous", "distributed"};
            static const char* const kV[] = {"top", "center", "bottom", "justify", "distributed"};
            const char* h = XmlParser::Attr(a, "horizontal");
            const char* v = XmlParser::Attr(a, "vertical");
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
            // locked is true unless it is "0" or "false"; hidden is true only for "1" or "true".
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
    // The kept style elements are joined in kStylesOrder order, whatever order the file had them
    // in.
    for (auto& [place, x] : keptXml) book_.xlsx.stylesKept += x;
    return ok;
  }

  Format* Xf(const char* s) const {
    if (!s) return book_.DefaultFormat();
    // A cell with no s attribute, or with an index beyond the xfs read, gets the default format.
    size_t i = static_cast<size_t>(std::atol(s));
    return i < xfs_.size() ? xfs_[i] : book_.DefaultFormat();
  }

  // Streams the sheet part through ParsePart. The row and cell being read live in captured locals
  // and a few members, each cell is written into the sheet at its end tag, and kept root children
  // are charged to the budget as they close.
  PartRead ReadSheet(Sheet& s, int index, zip_t* zip, const std::string& part,
                     const std::map<std::string, std::string>& targets, bool& outside, size_t& unpacked) {
    XmlParser p;
    KeptElements kept(kSheetOrder, kSheetKept);
    // nextCol lets a c without r follow the previous cell in its row, and row + 1 lets a row
    // without r follow the previous row.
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
          auto flag = [&](const char* key, bool otherwise) {
            const char* v = XmlParser::Attr(a, key);
            return v ? std::strcmp(v, "1") == 0 || std::strcmp(v, "true") == 0 : otherwise;
          };
          auto number = [&](const char* key, double otherwise) {
            const char* v = XmlParser::Attr(a, key);
            return v ? std::atof(v) : otherwise;
          };
          // Inside the rPr of an inline rich string, each child element is a property of the
          // current run's font.
          if (inRPr && !runs.empty() && runs.back().font) {
            ReadFontElement(*runs.back().font, n, a);
          } else if (inCell && n == "r") {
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
            const char* id = XmlParser::Attr(a, "r:id");
            if (!id) id = XmlParser::Attr(a, "id");
            // The legacyDrawing's id names the drawing that shows the notes; ReadAll uses it to
            // decide whether to keep that drawing.
            if (id) notesRel_ = id;
          } else if (n == "sheetPr" && p.Depth() == 1) {
            const char* code = XmlParser::Attr(a, "codeName");
            if (code) s.xlsxCodeName = code;
          } else if (n == "tabColor") {
            s.tabColor = ReadColor(a, -1);
          } else if (n == "outlinePr") {
            s.summaryBelow = flag("summaryBelow", true);
            s.summaryRight = flag("summaryRight", true);
          } else if (n == "pageSetUpPr") {
            s.fitToPage = flag("fitToPage", false);
          } else if (n == "sheetView") {
            // Without zoomScale the zoom is 100.
            s.zoom = static_cast<int>(number("zoomScale", 100));
            s.displayGridlines = flag("showGridLines", true);
            s.rightToLeft = flag("rightToLeft", false);
            const char* tl = XmlParser::Attr(a, "topLeftCell");
            bool x, y;
            // A missing or unparsable topLeftCell puts the view at the top-left corner.
            if (!tl || !ParseA1(tl, s.topRow, s.leftCol, x, y)) s.topRow = s.leftCol = 0;
          } else if (n == "pane") {
            const char* state = XmlParser::Attr(a, "state");
            // Only frozen panes reach the model; a split that is not frozen is noted as unkept.
            if (state && (std::strcmp(state, "frozen") == 0 || std::strcmp(state, "frozenSplit") == 0)) {
              s.splitRow = static_cast<int>(number("ySplit", 0));
              s.splitCol = static_cast<int>(number("xSplit", 0));
            } else {
              s.unkept.insert("split panes");
            }
          } else if (n == "sheetProtection") {
            s.protect = flag("sheet", false);
          } else if (n == "autoFilter" && p.Depth() == 1) {
            // The filter object is made once per sheet, and a second autoFilter element only
            // updates its ref.
            if (!s.autoFilter) {
              s.autoFilter = std::make_unique<AutoFilter>();
              s.autoFilter->sheet = &s;
              Register(s.autoFilter.get());
            }
            const char* ref = XmlParser::Attr(a, "ref");
            s.autoFilter->hasRef = ref && ParseRangeRef(ref, s.autoFilter->ref);
          } else if (n == "filterColumn" && s.autoFilter) {
            auto c = std::make_unique<FilterColumn>();
            c->owner = s.autoFilter.get();
            c->index = static_cast<int>(number("colId", 0));
            Register(c.get());
            filterColumn = c.get();
            customSecond_ = false;
            s.autoFilter->columns.push_back(std::move(c));
          } else if (filterColumn && n == "filter") {
            const char* v = XmlParser::Attr(a, "val");
            // Each filter element sets the type to value filtering and adds its value.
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
            const char* op = XmlParser::Attr(a, "operator");
            int code = 0;
            for (int k = 0; k < 6; ++k)
              if (op && std::strcmp(op, kOps[k]) == 0) code = k;
            const char* v = XmlParser::Attr(a, "val");
            // The first customFilter after a filterColumn fills op1 and v1, and later ones fill
            // op2 and v2.
            bool first = !customSecond_;
            (first ? filterColumn->op1 : filterColumn->op2) = code;
            (first ? filterColumn->v1 : filterColumn->v2) = v ? v : "";
            // A third customFilter overwrites op2 and v2.
            customSecond_ = true;
          } else if (n == "sortCondition" && s.autoFilter && s.autoFilter->hasRef && p.Depth() == 3) {
            // The sort order kept with the sheet's filter.
            const char* ref = XmlParser::Attr(a, "ref");
            // Depth 3 is sortCondition under sortState under autoFilter. The first condition at or
            // right of the filter's first column is taken: ref "D2:D9" under a filter starting at
            // B gives sortColumn 2.
            Range column;
            if (ref && ParseRangeRef(ref, column) && column.colFirst >= s.autoFilter->ref.colFirst &&
                s.autoFilter->sortColumn < 0) {
              s.autoFilter->sortColumn = column.colFirst - s.autoFilter->ref.colFirst;
              s.autoFilter->sortDescending = flag("descending", false);
            }
          } else if (n == "dataValidation") {
            static const char* const kTypes[] = {"none", "whole", "decimal", "list", "date", "time", "textLength", "custom"};
            static const char* const kOps[] = {"between", "notBetween", "equal", "notEqual", "greaterThan",
                                               "lessThan", "greaterThanOrEqual", "lessThanOrEqual"};
            static const char* const kStyles[] = {"stop", "warning", "information"};
            // An attribute that is missing or has an unknown value gives 0.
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
            // sqref is separated by spaces: "A1:A5 C1:C5" gives two validations that differ only
            // in their range. validationFirst_ marks the first, so the formulas read later go to
            // all of them.
            while (start < refs.size()) {
              size_t space = refs.find(' ', start);
              std::string one = refs.substr(start, space == std::string::npos ? std::string::npos : space - start);
              start = space == std::string::npos ? refs.size() : space + 1;
              // A piece that does not parse is skipped; the other pieces still produce
              // validations.
              if (one.empty() || !ParseRangeRef(one, v.range)) continue;
              s.validations.push_back(v);
              if (!validation) validationFirst_ = s.validations.size() - 1;
              validation = &s.validations.back();
            }
          } else if (validation && (n == "formula1" || n == "formula2")) {
            // The formula's character data is collected in formulaText_ until the end tag copies
            // it out.
            text = &formulaText_;
            formulaText_.clear();
          } else if (n == "printOptions") {
            s.printGridlines = flag("gridLines", false);
            s.printRowCol = flag("headings", false);
            s.hCenter = flag("horizontalCentered", false);
            s.vCenter = flag("verticalCentered", false);
          } else if (n == "pageMargins") {
            s.marginLeft = number("left", s.marginLeft);
            s.marginRight = number("right", s.marginRight);
            s.marginTop = number("top", s.marginTop);
            s.marginBottom = number("bottom", s.marginBottom);
            s.headerMargin = number("header", s.headerMargin);
            s.footerMargin = number("footer", s.footerMargin);
          } else if (n == "pageSetup") {
            const char* o = XmlParser::Attr(a, "orientation");
            s.landscape = o && std::strcmp(o, "landscape") == 0;
            // Without paperSize the paper is 0; without scale the print zoom is 100.
            s.paper = static_cast<int>(number("paperSize", 0));
            s.printZoom = static_cast<int>(number("scale", 100));
            s.fitWidth = static_cast<int>(number("fitToWidth", 1));
            s.fitHeight = static_cast<int>(number("fitToHeight", 1));
            const char* id = XmlParser::Attr(a, "r:id");
            // Key -1 sits below every place that KeptElements uses, so the printer settings id
            // never mixes with the kept XML.
            if (id) s.xlsxKept[-1] = id;  // the printer settings it names
          } else if (n == "oddHeader") {
            text = &headerText;
          } else if (n == "oddFooter") {
            text = &footerText;
          } else if (n == "evenHeader" || n == "evenFooter" || n == "firstHeader" || n == "firstFooter") {
            // The text of these headers is collected only to learn whether it is empty.
            otherHeaders_.clear();
            text = &otherHeaders_;
          } else if (n == "brk") {
            const char* id = XmlParser::Attr(a, "id");
            // Breaks go to horizontal breaks inside rowBreaks and to vertical breaks inside
            // colBreaks; breaksOfRows_ remembers which of the two was opened last.
            if (id) (breaksOfRows_ ? s.horBreaks : s.verBreaks).push_back(std::atoi(id));
          } else if (n == "rowBreaks" || n == "colBreaks") {
            breaksOfRows_ = n == "rowBreaks";
          } else if (n == "hyperlink") {
            const char* ref = XmlParser::Attr(a, "ref");
            const char* id = XmlParser::Attr(a, "r:id");
            if (!id) id = XmlParser::Attr(a, "id");
            const char* location = XmlParser::Attr(a, "location");
            std::string target;
            // A relationship target with a location gives "x.xlsx#S!A1", a location alone gives
            // "#S!A1", and an unknown id with no location gives no target.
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
            // A link with no target, or with a ref that does not parse, is dropped.
            if (!target.empty() && ParseRangeRef(ref ? ref : "", range))
              s.hyperlinks.push_back(Hyperlink{target, range, display ? display : "", tooltip ? tooltip : ""});
          } else if (n == "row") {
            const char* r = XmlParser::Attr(a, "r");
            // r is 1-based: r="5" gives row 4.
            row = r ? std::atoi(r) - 1 : row + 1;
            nextCol = 0;
            const char* ht = XmlParser::Attr(a, "ht");
            const char* hidden = XmlParser::Attr(a, "hidden");
            const char* custom = XmlParser::Attr(a, "customHeight");
            const char* level = XmlParser::Attr(a, "outlineLevel");
            const char* style = flag("customFormat", false) ? XmlParser::Attr(a, "s") : nullptr;
            bool collapsed = flag("collapsed", false);
            // A RowInfo is made only when the row carries something beyond its cells: a custom
            // height, hidden, an outline level, its own format, or collapsed. ht without
            // customHeight is ignored.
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
              // An r that does not parse marks the sheet bad, and the load fails once the part
              // ends.
              if (!ParseA1(r, rr, cc, rRel, cRel)) {
                bad = true;
                return;
              }
              row = rr;
              col = cc;
            }
            nextCol = col + 1;
            const char* t = XmlParser::Attr(a, "t");
            type = t ? t : "n";
            format = Xf(XmlParser::Attr(a, "s"));
            value.clear();
            formula.clear();
            inlineText.clear();
            runs.clear();
            sharedIndex_ = -1;
          } else if (n == "v" && inCell) {
            inV = true;
          } else if (n == "f" && inCell) {
            inF = true;
            const char* t = XmlParser::Attr(a, "t");
            const char* si = XmlParser::Attr(a, "si");
            // Only a shared formula with an si takes part in sharing; every other formula keeps
            // sharedIndex_ at -1.
            sharedIndex_ = t && std::strcmp(t, "shared") == 0 && si ? std::atoi(si) : -1;
            // Any other type, such as array or dataTable, is noted as unkept.
            if (t && std::strcmp(t, "normal") != 0 && sharedIndex_ < 0) s.unkept.insert("array formulas");
          } else if (n == "t" && inCell) {
            inIsT = true;
          } else if (n == "rPh" && inCell) {
            inPhonetic_ = true;
          } else if (n == "mergeCell") {
            const char* ref = XmlParser::Attr(a, "ref");
            if (!ref) return;
            std::string r = ref;
            size_t colon = r.find(':');
            int r1, c1, r2, c2;
            bool x, y;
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
            // min and max are 1-based, and max is capped at kMaxCol. A span covering all 16384
            // columns is skipped by the width check that follows.
            int first = std::atoi(mn) - 1, last = std::min(std::atoi(mx) - 1, kMaxCol);
            if (first < 0 || last - first > 1024) return;  // whole-row spans carry no width of their own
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
          // The bytes of a kept element are charged when it closes; if the charge fails, the parse
          // stops.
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
            // The formula goes to each validation made from the same sqref.
            for (size_t k = validationFirst_; k < s.validations.size(); ++k)
              (n == "formula1" ? s.validations[k].value1 : s.validations[k].value2) = formulaText_;
            text = nullptr;
          } else if (n == "oddHeader" || n == "oddFooter") {
            (n == "oddHeader" ? s.header : s.footer) = *text;
            // Clearing text keeps later character data from being appended to the header or
            // footer.
            text = nullptr;
          } else if (n == "evenHeader" || n == "evenFooter" || n == "firstHeader" || n == "firstFooter") {
            if (!otherHeaders_.empty()) s.unkept.insert("headers and footers of even or first pages");
            text = nullptr;
          } else if (n == "c" && inCell) {
            inCell = false;
            // With a master in B2 holding "A2*2", a cell B5 of the same index gets "A5*2".
            if (sharedIndex_ >= 0) {
              // A formula shared down a range: the first cell has its text,
              // the others take it moved by their distance from it.
              auto master = sharedFormulas_.find(sharedIndex_);
              if (!formula.empty()) {
                // A cell with its own formula text becomes the master for its index, replacing any
                // earlier master.
                sharedFormulas_[sharedIndex_] = {FormulaToR1C1(formula, row, col), 0};
              } else if (master != sharedFormulas_.end()) {
                formula = FormulaFromR1C1(master->second.first, row, col);
              } else {
                s.unkept.insert("shared formulas");
              }
            }
            // Checked after the shared formula is resolved, so a cell outside the grid fails the
            // load even if the options would have skipped it.
            if (!ValidCell(row, col)) {
              outside = bad = true;
              p.Stop();
              return;
            }
            // A cell is skipped without a charge when the options do not want its sheet and row,
            // or when the budget is already over.
            if (!opt_.Wanted(index, row) || budget_.Over()) return;
            // A cell costs one cell plus its text bytes. A shared string's length is counted again
            // for each cell that uses it.
            if (!budget_.Take(1, value.size() + formula.size() + inlineText.size() +
                                     (type == "s" ? SharedStringSize(value) : 0))) {
              bad = true;
              p.Stop();
              return;
            }
            // An inline string counts as a value even when it is empty.
            bool hasValue = !value.empty() || type == "inlineStr";
            if (!hasValue && formula.empty()) {
              // A cell with neither value nor formula stays as a blank that keeps its format,
              // unless the options ask to leave out empty cells.
              if (opt_.mode == kLoadWithoutEmptyCells) return;
              Cell& c = s.At(row, col);
              // Resetting the cell means a position listed twice ends up with the later cell.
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
              // An index beyond the shared strings marks the sheet bad, and the cell stays a
              // string without text.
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
              // strtod reads the stored number as written, exponent included.
              c.num = std::strtod(value.c_str(), nullptr);
            }
          }
        },
        [&](const char* t, int len) {
          // Character data goes to the first target open: a value, a formula, inline text outside
          // rPh, or the element text currently wanted.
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
    // A parse that ended cleanly but marked the sheet bad reports kBad; kTooLarge and kMissing
    // pass through unchanged.
    return read == PartRead::kOk && bad ? PartRead::kBad : read;
  }

  // The length of the shared string a cell's value names, or 0 when the index is out of range.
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
  // customSecond_ tells the first customFilter of a column from the second, and breaksOfRows_
  // tells row breaks from column breaks. inPhonetic_ keeps rPh text out of inline strings.
  bool customSecond_ = false, breaksOfRows_ = false, inPhonetic_ = false;
  // The index in the sheet's validations of the first one made from the current dataValidation.
  size_t validationFirst_ = 0;
  std::string formulaText_, otherHeaders_;
  std::map<size_t, std::vector<RichRun>> sstRich_;  // shared strings with runs of their own fonts
  // Uncompressed bytes of the sheets and the copied parts so far, checked against kMaxUnpacked.
  size_t unpacked_ = 0;
  // Shared strings in file order; a cell of type s holds an index into this list.
  std::vector<std::string> sst_;
  // The Format for each xf of cellXfs, by its index in the file.
  std::vector<Format*> xfs_;
  // The fonts of the styles part by their index in the file; xf fontId values look them up here.
  std::vector<Font*> fonts_;
};

}  // namespace

// Each call uses a fresh reader, so the budget, shared strings and formats start empty. The book
// receives either the data or the failure message.
bool ReadXlsx(Book& book, const char* data, size_t size, const LoadOptions& opt) {
  XlsxReader reader(book, opt);
  return reader.Read(data, size);
}

}  // namespace xl
