/*
 * Shared helpers for the package reader and writer: opening a libzip archive over a memory buffer,
 * the names of fill patterns and border styles, the child order of worksheet and workbook roots
 * with a lookup of a name's place in it, XML escaping, and the path arithmetic of relationship
 * parts. PartFolder, RelsPartOf and Resolve work together: a part's .rels file sits beside it
 * under _rels, and its relative targets resolve against the part's folder. ParseRelationships runs
 * a caller's XmlParser over a .rels text and hands each Relationship element to a callback.
 */
#include "xlsx_parts.h"

namespace xl {

zip_t* OpenZipOnBuffer(const void* data, size_t size, int flags, zip_source_t** source) {
  zip_error_t error;
  zip_error_init(&error);
  // The fourth argument 0 tells libzip not to free data, so the caller keeps the buffer alive for
  // as long as the archive is open.
  zip_source_t* src = zip_source_buffer_create(data, size, 0, &error);
  zip_t* zip = src ? zip_open_from_source(src, flags, &error) : nullptr;
  zip_error_fini(&error);
  // zip_open_from_source takes ownership of the source only when it succeeds; when it fails, the
  // source is still ours and is freed here, so nothing stays open.
  if (src && !zip) zip_source_free(src);
  // *source is set only when the archive opened and is null otherwise, so a caller never holds a
  // pointer to a freed source.
  if (source) *source = zip ? src : nullptr;
  return zip;
}

// Fill patterns and border styles by their number in the model.
const char* const kPatterns[] = {"none", "solid", "mediumGray", "darkGray", "lightGray", "darkHorizontal",
                                 "darkVertical", "darkDown", "darkUp", "darkGrid", "darkTrellis",
                                 "lightHorizontal", "lightVertical", "lightDown", "lightUp", "lightGrid",
                                 "lightTrellis", "gray125", "gray0625"};
const char* const kStyles[] = {"none", "thin", "medium", "dashed", "dotted", "thick", "double",
                               "hair", "mediumDashed", "dashDot", "mediumDashDot", "dashDotDot",
                               "mediumDashDotDot", "slantDashDot"};

const std::vector<std::string> kSheetOrder = {
    "sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData", "sheetCalcPr", "sheetProtection",
    "protectedRanges", "scenarios", "autoFilter", "sortState", "dataConsolidate", "customSheetViews", "mergeCells",
    "phoneticPr", "conditionalFormatting", "dataValidations", "hyperlinks", "printOptions", "pageMargins",
    "pageSetup", "headerFooter", "rowBreaks", "colBreaks", "customProperties", "cellWatches", "ignoredErrors",
    "smartTags", "drawing", "legacyDrawing", "legacyDrawingHF", "drawingHF", "picture", "oleObjects", "controls",
    "webPublishItems", "tableParts", "extLst"};
// Linear search by name; n must not be null. For example, "mergeCells" gives 14, and a name not in
// the list, such as "row", gives 39, which places it after every known element.
int SheetPlace(const char* n) {
  for (size_t i = 0; i < kSheetOrder.size(); ++i)
    if (kSheetOrder[i] == n) return static_cast<int>(i);
  return static_cast<int>(kSheetOrder.size());
}
const std::vector<std::string> kWorkbookOrder = {
    "fileVersion", "fileSharing", "workbookPr", "workbookProtection", "bookViews", "sheets", "functionGroups",
    "externalReferences", "definedNames", "calcPr", "oleSize", "customWorkbookViews", "pivotCaches",
    "smartTagPr", "smartTagTypes", "webPublishing", "fileRecoveryPr", "webPublishObjects", "extLst"};
// Same search over the 19 workbook children: "sheets" gives 5, and an unknown name gives 19.
int WorkbookPlace(const char* n) {
  for (size_t i = 0; i < kWorkbookOrder.size(); ++i)
    if (kWorkbookOrder[i] == n) return static_cast<int>(i);
  return static_cast<int>(kWorkbookOrder.size());
}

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

const char* const kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Resolves a relationship target against the folder of the part that refers to it.
std::string Resolve(const std::string& base, const std::string& target) {
  // A target starting with "/" is relative to the package root: base is ignored and only the
  // leading slash is dropped, with no further normalising.
  if (!target.empty() && target[0] == '/') return target.substr(1);
  // Otherwise base, a folder ending in "/" as PartFolder gives it, is joined to the target and
  // normalised segment by segment. For example, base "xl/worksheets/" with target
  // "../drawings/d1.xml" gives "xl/drawings/d1.xml".
  std::string path = base + target;
  std::vector<std::string> parts;
  size_t start = 0;
  // Empty segments and "." are skipped, so "a//b" becomes "a/b".
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") {
      // A ".." above the top is dropped rather than failing: "../../x" from "xl/" yields "x".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::string out;
  // Segments are joined by single slashes, with no leading or trailing slash.
  for (auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

// The folder of a part, with its slash ("" at the top), against which its
// relationships resolve.
std::string PartFolder(const std::string& part) {
  size_t slash = part.rfind('/');
  // For example, "xl/worksheets/sheet1.xml" gives "xl/worksheets/", and "x.xml" gives "".
  return slash == std::string::npos ? "" : part.substr(0, slash + 1);
}

// Where a part's relationships are kept: "_rels/<name>.rels" in its folder.
std::string RelsPartOf(const std::string& part) {
  std::string folder = PartFolder(part);
  // For example, "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and a top-level "x.xml"
  // gives "_rels/x.xml.rels".
  return folder + "_rels/" + part.substr(folder.size()) + ".rels";
}

// Calls each for every relationship of a .rels part; false when the part is not XML.
bool ParseRelationships(XmlParser& p, const std::string& xml, const std::function<void(const Relationship&)>& each) {
  return p.Parse(
      xml,
      [&](const std::string& n, const char** a) {
        // The handler receives the local name, so a prefixed Relationship element matches too;
        // every other element is ignored.
        if (n != "Relationship") return;
        const char* type = XmlParser::Attr(a, "Type");
        // Id, Target and TargetMode are the attribute pointers expat passes in, valid only during
        // this call, so each callback must copy what it keeps; Type is copied into a string.
        each({XmlParser::Attr(a, "Id"), XmlParser::Attr(a, "Target"), XmlParser::Attr(a, "TargetMode"),
              type ? type : ""});
      },
      [](const std::string&) {}, nullptr);
}

}  // namespace xl
