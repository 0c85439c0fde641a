// Writing .xlsx workbooks by hand: the model's parts (workbook, styles,
// shared strings, worksheets, comments) are written anew; every other part of
// the package (theme, drawings, charts, pictures, pivot caches, macros, ...)
// and the elements of the model's parts that the reader kept go back as they
// were.
#include <algorithm>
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

const char* kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// A sheet name as a formula writes it: quoted unless it is a plain ASCII word.
std::string QuotedSheetName(const std::string& name) {
  // A name is plain only if it is non-empty, does not start with a digit, and every byte is a
  // letter, digit, underscore or dot. "Sales" stays as it is, while "2024", "Q1 Plan" and
  // "O'Brien" get quoted, the last as 'O''Brien'. An empty name comes out as ''.
  bool plain = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0]));
  for (unsigned char c : name) plain = plain && (std::isalnum(c) || c == '_' || c == '.');
  if (plain) return name;
  std::string q = "'";
  for (char c : name) q += c == '\'' ? std::string("''") : std::string(1, c);
  return q + "'";
}

// Seventeen significant digits let the text read back as the same double, at the cost of long
// forms: 0.1 is written 0.10000000000000001 and the default column width 8.43 as
// 8.4299999999999997.
std::string Num(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// A relationships part holding the given <Relationship> elements.
std::string RelsPart(const std::string& relationships) {
  return std::string(kXmlHead) + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
         relationships + "</Relationships>";
}

// One instance writes one workbook. The member maps fill up as Write goes and later steps read
// what earlier ones left, so an instance is not meant for a second save.
class XlsxWriter {
 public:
  explicit XlsxWriter(Book& book) : book_(book) {}

  // Builds every part as a name and its bytes, then zips them in the order gathered. The order
  // matters: reachability comes before the sheet-name check and the copy of kept parts. Styles
  // come before the sheets, which need the font and xf indexes. Sheets come before the workbook
  // (part names) and the shared strings (string table). Content types come after everything else
  // has added its overrides.
  bool Write(std::string& out) {
    const auto& pkg = book_.xlsx;
    // Fills reached_, which the name check, the copy of kept parts and the content types all read.
    Reachable();
    // The check runs before anything is built, so a refused save leaves out untouched.
    if (!KeptPartsStillRight()) return false;
    std::vector<std::pair<std::string, std::string>> parts;
    // Reserving slot 0 makes the content-types part the first entry of the archive, even though
    // its text can only be made once every other part and override is known.
    parts.emplace_back("[Content_Types].xml", "");  // filled in last
    // The workbook relationship takes the lowest id the kept root relationships leave free: with
    // kept rId1 and rId2 it becomes rId3.
    std::string root = "<Relationship Id=\"" + FreeId(pkg.rootRels, 1) + "\" Type=\"" + std::string(kRelNs) +
                       "/officeDocument\" Target=\"xl/workbook.xml\"/>";
    // With an empty folder, KeptRel leaves internal targets exactly as the loader stored them.
    for (auto& r : pkg.rootRels) root += KeptRel(r, "");
    parts.emplace_back("_rels/.rels", RelsPart(root));
    // Cells, columns and rows look their format up in xfIndex_, so a format not yet numbered there
    // would lose its style attribute without any error.
    std::string styles = Styles();  // first: it numbers the fonts and formats the sheets name
    // Sheet parts before the shared strings: they name them.
    std::vector<std::string> sheetParts(book_.sheets.size());
    std::vector<std::pair<std::string, std::string>> sheetOut;
    for (size_t i = 0; i < book_.sheets.size(); ++i) {
      const Sheet& sh = *book_.sheets[i];
      // A sheet loaded as a part the model does not rewrite keeps that part. Reachable has already
      // queued it, so the copy of kept parts near the end writes its bytes unchanged.
      if (!sh.xlsxPart.empty()) {
        sheetParts[i] = sh.xlsxPart;
        continue;
      }
      // The sheet's 1-based position names its new parts; Free appends _2, _3 and so on when a
      // kept or earlier made part already has that name.
      std::string n = std::to_string(i + 1);
      sheetParts[i] = Free("xl/worksheets/sheet" + n + ".xml");
      std::string rels;
      std::string commentsPart, vmlPart;
      // New notes parts are made only when the sheet has comments and the loaded notes were not
      // kept; kept notes stay with their kept legacyDrawing element.
      bool notes = !sh.comments.empty() && !sh.xlsxNotesKept;
      if (notes) {
        commentsPart = Free("xl/comments" + n + ".xml");
        vmlPart = Free("xl/drawings/vmlDrawing" + n + ".vml");
      }
      // Cleared for each sheet so that SheetXml does not point this sheet at the drawing made for
      // an earlier one.
      drawingPart_.clear();
      if (!sh.pictures.empty()) {
        drawingPart_ = Free("xl/drawings/drawing" + n + ".xml");
        std::string drels;
        // PicturesDrawing appends the picture files to sheetOut while the arguments are evaluated,
        // so they precede the drawing's own entry. The drawing's relationships come back in drels.
        sheetOut.emplace_back(drawingPart_, PicturesDrawing(sh, n, drels, sheetOut));
        sheetOut.emplace_back(RelsPartOf(drawingPart_), RelsPart(drels));
        // Without this override the drawing would fall under the xml default, application/xml.
        overrides_["/" + drawingPart_] = "application/vnd.openxmlformats-officedocument.drawing+xml";
      }
      // SheetXml puts into rels both the sheet's kept relationships and new ones for hyperlinks,
      // drawing and notes. It also fills sst_ through the cells it writes.
      sheetOut.emplace_back(sheetParts[i], SheetXml(sh, rels, commentsPart, vmlPart));
      overrides_["/" + sheetParts[i]] = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
      if (notes) {
        sheetOut.emplace_back(commentsPart, CommentsXml(sh));
        // The 1-based sheet number keeps the VML shape ids of different sheets apart.
        sheetOut.emplace_back(vmlPart, NotesVml(sh, i + 1));
        overrides_["/" + commentsPart] = "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml";
      }
      // A sheet with no relationship at all gets no relationships part.
      if (!rels.empty()) sheetOut.emplace_back(RelsPartOf(sheetParts[i]), RelsPart(rels));
    }
    // Workbook also builds workbookRels_, which is why the next line has to come after this call.
    parts.emplace_back("xl/workbook.xml", Workbook(sheetParts));
    parts.emplace_back("xl/_rels/workbook.xml.rels", workbookRels_);
    parts.emplace_back("xl/styles.xml", std::move(styles));
    for (auto& p : sheetOut) parts.push_back(std::move(p));
    // Only after every sheet is written does sst_ hold all the strings the cells referred to by
    // index.
    parts.emplace_back("xl/sharedStrings.xml", SharedStrings());
    // Parts of the loaded package that nothing written points at, directly or through other kept
    // parts, are left out.
    for (auto& [name, bytes] : pkg.parts)
      if (reached_.count(name)) parts.emplace_back(name, bytes);
    // ContentTypes reads the mediaTypes_ left by the pictures and the overrides_ gathered above.
    parts[0].second = ContentTypes(parts);
    return Zip(parts, out);
  }

 private:
  // A name for a part the writer makes that no kept part has.
  std::string Free(const std::string& name) {
    std::string n = name;
    for (int k = 2; book_.xlsx.parts.count(n) || made_.count(n); ++k) {
      size_t dot = name.rfind('.');
      n = name.substr(0, dot) + "_" + std::to_string(k) + name.substr(dot);
    }
    made_.insert(n);
    return n;
  }
  // Returns the lowest rIdk with k at least from that no relationship in kept uses. Each candidate
  // is checked against the whole list, and the search ends because the list is finite.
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
    // Targets are stored from the package root. With folder "xl/", the target
    // "xl/theme/theme1.xml" becomes "theme/theme1.xml". With folder "xl/worksheets/",
    // "xl/drawings/drawing1.xml" becomes "../drawings/drawing1.xml". Anything else under a
    // non-empty folder becomes absolute, as "/docProps/app.xml". External targets stay as they
    // are.
    std::string target = r.target;
    if (!r.external) {
      if (!folder.empty() && target.starts_with(folder)) target = target.substr(folder.size());
      else if (folder == "xl/worksheets/" && target.starts_with("xl/")) target = "../" + target.substr(3);
      else if (!folder.empty()) target = "/" + target;
    }
    // Id, type and target are each escaped because they come from the loaded file or from the
    // book.
    return "<Relationship Id=\"" + Esc(r.id) + "\" Type=\"" + Esc(r.type) + "\" Target=\"" + Esc(target) + "\"" +
           (r.external ? " TargetMode=\"External\"" : "") + "/>";
  }

  // The kept parts that something written still points at, with their own relationships.
  void Reachable() {
    // A depth-first walk starting from the relationships of the root, the workbook and each sheet,
    // plus each sheet kept as a part. Every reached part that has its own relationships part
    // brings that part in too, and its internal targets, resolved against the part's folder, join
    // the walk.
    const auto& pkg = book_.xlsx;
    std::vector<std::string> todo;
    auto add = [&](const XlsxRel& r) {
      if (!r.external) todo.push_back(r.target);
    };
    for (auto& r : pkg.rootRels) add(r);
    for (auto& r : pkg.workbookRels) add(r);
    for (auto& sh : book_.sheets) {
      for (auto& r : sh->xlsxRels) add(r);
      if (!sh->xlsxPart.empty()) todo.push_back(sh->xlsxPart);
    }
    XmlParser p;
    while (!todo.empty()) {
      std::string part = todo.back();
      todo.pop_back();
      // Targets missing from the package are skipped. The insert into reached_ keeps a part from
      // being walked twice, which also ends cycles of relationships.
      if (!pkg.parts.count(part) || !reached_.insert(part).second) continue;
      std::string rels = RelsPartOf(part);
      auto it = pkg.parts.find(rels);
      if (it == pkg.parts.end()) continue;
      reached_.insert(rels);
      std::string folder = PartFolder(part);
      ParseRelationships(p, it->second, [&](const Relationship& r) {
        // External targets are not parts of the package and are never followed.
        if (r.target && !(r.mode && std::strcmp(r.mode, "External") == 0)) todo.push_back(Resolve(folder, r.target));
      });
    }
  }

  // A sheet deleted or renamed since the load leaves a chart, pivot table or
  // name that the writer keeps pointing at nothing: the save is refused.
  bool KeptPartsStillRight() {
    // Only sheets whose present name equals their loaded name count as still there; a sheet
    // renamed from "Data" to "Input" leaves "Data" to be searched for.
    const auto& pkg = book_.xlsx;
    std::set<std::string> here;
    for (auto& sh : book_.sheets)
      if (sh->loadedName == sh->name) here.insert(sh->name);
    for (auto& gone : pkg.loadedSheetNames) {
      if (here.count(gone)) continue;
      auto refersTo = [&](const std::string& xml) {
        // Four forms are searched for: Data! unquoted, 'Data'! with inner quotes doubled, the same
        // with the quotes written as &apos;, and an attribute sheet="Data". The name is escaped
        // first because it is looked for in raw XML.
        std::string esc = Esc(gone), quoted;
        for (char c : esc) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        for (const std::string& needle : {esc + "!", "'" + quoted + "'!", "&apos;" + quoted + "&apos;!",
                                          "sheet=\"" + esc + "\""}) {
          // An unquoted match counts only when the byte before it cannot belong to a longer sheet
          // name. For the gone name "Data", "=Data!A1" counts but "=MyData!A1" does not. Bytes
          // from 0x80 up count as name bytes, so the tail of a longer non-ASCII name is not taken
          // for the gone one. Quoted and attribute forms count wherever they occur.
          for (size_t at = xml.find(needle); at != std::string::npos; at = xml.find(needle, at + 1)) {
            unsigned char before = at ? static_cast<unsigned char>(xml[at - 1]) : ' ';
            if (needle[0] == '\'' || needle[0] == '&' || needle[0] == 's' ||
                !(std::isalnum(before) || before == '_' || before == '.' || before >= 0x80))
              return true;
          }
        }
        return false;
      };
      std::string where;
      // Only reached XML and VML parts are searched, since only those are written, and parts under
      // docProps/ are skipped.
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
      // The first place found is named in the message, and Write stops at once without building
      // any part.
      if (!where.empty())
        return book_.Fail("can't save: " + where + " refers to the sheet \"" + gone +
                          "\", which was deleted or renamed; nothing was written");
    }
    return true;
  }

  // Defaults start from the loaded file. The rels, xml and vml types are always set, and picture
  // extensions are added only where the file had no default for them. The workbook keeps the
  // override it was loaded with, so a different main type the file declared survives; otherwise it
  // gets the ordinary one.
  std::string ContentTypes(const std::vector<std::pair<std::string, std::string>>& parts) {
    const auto& pkg = book_.xlsx;
    std::map<std::string, std::string> defaults = pkg.defaults;
    defaults["rels"] = "application/vnd.openxmlformats-package.relationships+xml";
    defaults["xml"] = "application/xml";
    defaults["vml"] = "application/vnd.openxmlformats-officedocument.vmlDrawing";
    // emplace leaves an extension the file already defined with its loaded type.
    for (auto& [e, type] : mediaTypes_) defaults.emplace(e, type);
    auto wb = pkg.overrides.find("/xl/workbook.xml");
    overrides_["/xl/workbook.xml"] = wb != pkg.overrides.end()
                                         ? wb->second
                                         : "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
    overrides_["/xl/styles.xml"] = "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
    overrides_["/xl/sharedStrings.xml"] =
        "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
    // Each copied part keeps its loaded override. One without an override whose lowercased
    // extension has no default gets application/octet-stream, so no written part is left without a
    // type.
    for (auto& [name, bytes] : pkg.parts) {
      if (!reached_.count(name)) continue;
      auto o = pkg.overrides.find("/" + name);
      if (o != pkg.overrides.end()) {
        overrides_[o->first] = o->second;
        continue;
      }
      size_t dot = name.rfind('.');
      std::string e = dot == std::string::npos ? "" : name.substr(dot + 1);
      // Lowercased so that "image1.PNG" matches a png default.
      for (char& ch : e) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (!defaults.count(e)) overrides_["/" + name] = "application/octet-stream";
    }
    (void)parts;
    std::string s = std::string(kXmlHead) + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
    // Both lists come out sorted, defaults by extension and overrides by part name, since both are
    // std::map.
    for (auto& [e, type] : defaults)
      if (!e.empty()) s += "<Default Extension=\"" + Esc(e) + "\" ContentType=\"" + Esc(type) + "\"/>";
    for (auto& [name, type] : overrides_) s += "<Override PartName=\"" + Esc(name) + "\" ContentType=\"" + Esc(type) + "\"/>";
    return s + "</Types>";
  }
  // The relationships start with the kept workbook relationships, written relative to xl/. New ids
  // follow for each sheet, the styles and the shared strings. Elements follow the schema's order
  // for the workbook, with kept elements copied verbatim into their slots.
  std::string Workbook(const std::vector<std::string>& sheetParts) {
    const auto& pkg = book_.xlsx;
    std::vector<XlsxRel> used = pkg.workbookRels;
    std::string rels;
    for (auto& r : pkg.workbookRels) rels += KeptRel(r, "xl/");
    auto rel = [&](const std::string& type, const std::string& target) {
      // used grows with each id handed out. With kept rId1 to rId3, two sheets get rId4 and rId5,
      // styles rId6 and shared strings rId7.
      std::string id = FreeId(used, 1);
      used.push_back({id, type, target, false});
      rels += "<Relationship Id=\"" + id + "\" Type=\"" + Esc(type) + "\" Target=\"" + Esc(target) + "\"/>";
      return id;
    };
    std::string s = std::string(kXmlHead) + "<workbook xmlns=\"" + kMainNs + "\" xmlns:r=\"" + kRelNs + "\"" +
                    pkg.workbookRootAttrs + ">";
    // Appends the element the loader kept under that name, unchanged, or nothing if there is none.
    auto kept = [&](const char* name) {
      auto it = pkg.workbookKept.find(WorkbookPlace(name));
      if (it != pkg.workbookKept.end()) s += it->second;
    };
    kept("fileVersion");
    kept("fileSharing");
    // workbookPr is written only when there is a code name or the 1904 date system is on.
    if (book_.date1904 || !pkg.workbookCodeName.empty()) {
      s += "<workbookPr";
      if (!pkg.workbookCodeName.empty()) s += " codeName=\"" + Esc(pkg.workbookCodeName) + "\"";
      if (book_.date1904) s += " date1904=\"1\"";
      s += "/>";
    }
    kept("workbookProtection");
    // activeTab is the position of the active sheet, the same index SheetXml compares against for
    // tabSelected.
    s += "<bookViews><workbookView activeTab=\"" + std::to_string(book_.activeSheet) + "\"/></bookViews><sheets>";
    for (size_t i = 0; i < book_.sheets.size(); ++i) {
      const Sheet& sh = *book_.sheets[i];
      // A sheet kept as a part keeps its loaded relationship type; sheets built here are
      // worksheets.
      std::string type = sh.xlsxPart.empty() ? std::string(kRelNs) + "/worksheet" : sh.xlsxPartType;
      // Parts under xl/ are addressed relative to it, as "worksheets/sheet1.xml"; others get an
      // absolute "/" target.
      std::string target = sheetParts[i].starts_with("xl/") ? sheetParts[i].substr(3) : "/" + sheetParts[i];
      // sheetId is renumbered from the position on each save, running from 1 to the number of
      // sheets.
      s += "<sheet name=\"" + Esc(sh.name) + "\" sheetId=\"" + std::to_string(i + 1) + "\"";
      // State 0 is visible and writes nothing; 1 and 2 are the two hidden states.
      if (sh.state == 1) s += " state=\"hidden\"";
      if (sh.state == 2) s += " state=\"veryHidden\"";
      s += " r:id=\"" + rel(type, target) + "\"/>";
    }
    s += "</sheets>";
    kept("functionGroups");
    kept("externalReferences");
    std::string names;
    // Names whose sheet is no longer in the book are dropped.
    for (auto& n : book_.names) {
      int on = book_.SheetIndex(n.sheet);
      if (on < 0) continue;
      names += "<definedName name=\"" + Esc(n.name) + "\"";
      if (n.scopeSheet) names += " localSheetId=\"" + std::to_string(book_.SheetIndex(n.scopeSheet)) + "\"";
      if (n.hidden) names += " hidden=\"1\"";
      // The reference is escaped as element text. Rows 0 to 4 and columns 0 to 1 on sheet "My
      // Data" become 'My Data'!$A$1:$B$5.
      names += ">" + Esc(QuotedSheetName(n.sheet->name) + "!" + AbsoluteRange(n.range)) + "</definedName>";
    }
    // Built-in names carry a localSheetId equal to the sheet's present position.
    for (size_t i = 0; i < book_.sheets.size(); ++i) {
      const Sheet& sh = *book_.sheets[i];
      std::string q = QuotedSheetName(sh.name) + "!", local = " localSheetId=\"" + std::to_string(i) + "\"";
      if (sh.autoFilter && sh.autoFilter->hasRef)
        names += "<definedName name=\"_xlnm._FilterDatabase\"" + local + " hidden=\"1\">" +
                 Esc(q + AbsoluteRange(sh.autoFilter->ref)) + "</definedName>";
      if (sh.hasPrintArea)
        names += "<definedName name=\"_xlnm.Print_Area\"" + local + ">" + Esc(q + AbsoluteRange(sh.printArea)) +
                 "</definedName>";
      if (sh.hasRepeatRows || sh.hasRepeatCols) {
        std::string t;
        // Columns come first, joined to the rows by a comma: columns 0 to 1 and row 0 on sheet S
        // give S!$A:$B,S!$1:$1.
        if (sh.hasRepeatCols)
          t += q + "$" + ColumnName(sh.repeatColFirst) + ":$" + ColumnName(sh.repeatColLast);
        if (sh.hasRepeatRows)
          t += (t.empty() ? "" : ",") + q + "$" + std::to_string(sh.repeatRowFirst + 1) + ":$" +
               std::to_string(sh.repeatRowLast + 1);
        names += "<definedName name=\"_xlnm.Print_Titles\"" + local + ">" + Esc(t) + "</definedName>";
      }
    }
    // Names kept as raw XML carry a @SCOPE@ mark where their scope goes. Sheet-scoped ones get the
    // present index of their sheet, workbook-scoped ones lose the mark, and ones whose sheet is
    // gone are dropped. The 7 is the length of the mark, and only its first occurrence is
    // replaced.
    for (auto& [scope, xml] : pkg.names) {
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
    // The remaining kept elements close the workbook in schema order.
    for (const char* name : {"oleSize", "customWorkbookViews", "pivotCaches", "smartTagPr", "smartTagTypes",
                             "webPublishing", "fileRecoveryPr", "webPublishObjects", "extLst"})
      kept(name);
    // Added last so their ids come after the sheets'. Both parts are written on every save, so
    // both relationships are always needed.
    rel(std::string(kRelNs) + "/styles", "styles.xml");
    rel(std::string(kRelNs) + "/sharedStrings", "sharedStrings.xml");
    // Stored for Write, which places it in the package after this call returns.
    workbookRels_ = RelsPart(rels);
    return s + "</workbook>";
  }
  // Returns nothing for an automatic colour, or for one that is neither packed RGB nor a palette
  // index 0 to 63, so the element is left out. An RGB value gets an opaque FF alpha in front:
  // 0x336699 becomes rgb="FF336699".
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
  // Serves both the font list in the styles part (element font, name element name) and the run
  // properties of rich strings (rPr, rFont). Underline 1, and any value without its own case,
  // writes a bare <u/>; 2 is double, and 0x21 and 0x22 are the accounting styles. Colours 0x7FFF
  // and 64 count as automatic and write no color element.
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
    s += Color("color", f.color, f.color == 0x7FFF || f.color == 64);
    return s + "<" + nameElement + " val=\"" + Esc(f.name) + "\"/></" + element + ">";
  }
  // Numbers fonts and formats by their position in the book and records both in fontIndex_ and
  // xfIndex_ for the sheets and shared strings. Fills and borders are deduplicated by their XML
  // text, and the loader's stylesKept is appended before the closing tag.
  std::string Styles() {
    const auto& pkg = book_.xlsx;
    std::string s = std::string(kXmlHead) + "<styleSheet xmlns=\"" + kMainNs + "\"" + pkg.stylesRootAttrs + ">";
    if (!book_.customNumFormats.empty()) {
      // Custom number formats keep the ids the book gave them, which the formats' numFmtId values
      // refer to.
      s += "<numFmts count=\"" + std::to_string(book_.customNumFormats.size()) + "\">";
      for (auto& [id, code] : book_.customNumFormats)
        s += "<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"" + Esc(code) + "\"/>";
      s += "</numFmts>";
    }
    s += "<fonts count=\"" + std::to_string(book_.fonts.size()) + "\">";
    for (size_t i = 0; i < book_.fonts.size(); ++i) {
      const Font& f = *book_.fonts[i];
      fontIndex_[&f] = static_cast<int>(i);
      s += FontXml(f, "font", "name");
    }
    s += "</fonts>";
    // Fills and borders, each kind once.
    std::vector<std::string> fills = {"<fill><patternFill patternType=\"none\"/></fill>",
                                      "<fill><patternFill patternType=\"gray125\"/></fill>"};
    std::vector<std::string> borders = {"<border><left/><right/><top/><bottom/><diagonal/></border>"};
    std::map<std::string, int> fillIndex, borderIndex;
    // Fill ids 0 and 1 are held by the none and gray125 patterns. Only entry 0 goes into
    // fillIndex, and a built fill always ends in </patternFill></fill>, so it never matches the
    // self-closing gray125 entry.
    fillIndex[fills[0]] = 0;
    borderIndex[borders[0]] = 0;
    // Returns the id of x, appending it if new. Ten formats with the same solid fill share one
    // entry, id 2 if it is the first fill built.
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
      // Patterns 1 to 18 are looked up in kPatterns; 0 and out-of-range values keep fill 0. A
      // pattern colour of 64 or more that is not packed RGB counts as automatic and is left out.
      if (f.fillPattern > 0 && f.fillPattern < 19) {
        std::string x = std::string("<fill><patternFill patternType=\"") + kPatterns[f.fillPattern] + "\">" +
                        Color("fgColor", f.patternForegroundColor, f.patternForegroundColor >= 64 && !IsPackedRgb(f.patternForegroundColor)) +
                        Color("bgColor", f.patternBackgroundColor, f.patternBackgroundColor >= 64 && !IsPackedRgb(f.patternBackgroundColor)) +
                        "</patternFill></fill>";
        fill = indexOf(fills, fillIndex, x);
      }
      // A border is built when any side has a style, or when a diagonal is set with a style. Bit 1
      // of borderDiagonal is the down diagonal and bit 2 the up one.
      if (f.borderLeft || f.borderRight || f.borderTop || f.borderBottom || (f.borderDiagonal && f.borderDiagonalStyle)) {
        auto side = [&](const char* name, int style, int color) {
          // Styles 1 to 13 name a kStyles entry; anything else writes an empty side element with
          // no colour.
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
      // fillBorder[i] holds the fill and border ids of the i-th format, read when the cellXfs are
      // written below.
      fillBorder.emplace_back(fill, border);
    }
    s += "<fills count=\"" + std::to_string(fills.size()) + "\">";
    for (auto& x : fills) s += x;
    s += "</fills><borders count=\"" + std::to_string(borders.size()) + "\">";
    for (auto& x : borders) s += x;
    s += "</borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
    // One xf per format in book order, so a format's cellXfs index is its position in
    // book_.formats.
    s += "<cellXfs count=\"" + std::to_string(book_.formats.size()) + "\">";
    static const char* const kAlign[] = {"general", "left", "center", "right", "fill", "justify", "centerContinuous", "distributed"};
    static const char* const kVAlign[] = {"top", "center", "bottom", "justify", "distributed"};
    for (size_t i = 0; i < book_.formats.size(); ++i) {
      const Format& f = *book_.formats[i];
      xfIndex_[&f] = static_cast<int>(i);
      // A format whose font is not in the book's font list falls back to font 0.
      auto fi = fontIndex_.find(f.font);
      s += "<xf numFmtId=\"" + std::to_string(f.numFormat) + "\" fontId=\"" +
           std::to_string(fi == fontIndex_.end() ? 0 : fi->second) + "\" fillId=\"" +
           std::to_string(fillBorder[i].first) + "\" borderId=\"" + std::to_string(fillBorder[i].second) +
           "\" xfId=\"0\"";
      // Each apply flag is set only where the format departs from id 0 for number format, font,
      // fill or border.
      if (f.numFormat) s += " applyNumberFormat=\"1\"";
      if (fi != fontIndex_.end() && fi->second) s += " applyFont=\"1\"";
      if (fillBorder[i].first) s += " applyFill=\"1\"";
      if (fillBorder[i].second) s += " applyBorder=\"1\"";
      std::string align;
      if (f.alignH > 0 && f.alignH < 8) align += std::string(" horizontal=\"") + kAlign[f.alignH] + "\"";
      // alignV 2 is bottom, the default vertical alignment, so it is left out.
      if (f.alignV >= 0 && f.alignV < 5 && f.alignV != 2) align += std::string(" vertical=\"") + kVAlign[f.alignV] + "\"";
      if (f.rotation) align += " textRotation=\"" + std::to_string(f.rotation) + "\"";
      if (f.wrap) align += " wrapText=\"1\"";
      if (f.indent) align += " indent=\"" + std::to_string(f.indent) + "\"";
      if (f.shrinkToFit) align += " shrinkToFit=\"1\"";
      std::string protection;
      // Cells are locked by default, so only an unlocked format writes locked="0".
      if (!f.locked) protection += " locked=\"0\"";
      if (f.hidden) protection += " hidden=\"1\"";
      if (!align.empty()) s += " applyAlignment=\"1\"";
      if (!protection.empty()) s += " applyProtection=\"1\"";
      if (align.empty() && protection.empty()) {
        s += "/>";
        continue;
      }
      s += ">";
      if (!align.empty()) s += "<alignment" + align + "/>";
      if (!protection.empty()) s += "<protection" + protection + "/>";
      s += "</xf>";
    }
    // A single Normal cell style ties to the one cellStyleXfs entry, xfId 0.
    return s + "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>" +
           pkg.stylesKept + "</styleSheet>";
  }
  // Writes the worksheet's elements in the schema's order, building the ones the model owns and
  // copying kept elements into their slots. Kept relationships come first in rels, relative to
  // xl/worksheets/, and new ones for hyperlinks, drawing and notes take the next free ids.
  std::string SheetXml(const Sheet& sh, std::string& rels, const std::string& commentsPart, const std::string& vmlPart) {
    std::vector<XlsxRel> used = sh.xlsxRels;
    for (auto& r : sh.xlsxRels) rels += KeptRel(r, "xl/worksheets/");
    // type is the part that follows kRelNs, as "hyperlink" or "drawing".
    auto rel = [&](const std::string& type, const std::string& target, bool external) {
      std::string id = FreeId(used, 1);
      used.push_back({id, type, target, external});
      rels += "<Relationship Id=\"" + id + "\" Type=\"" + kRelNs + "/" + type + "\" Target=\"" + Esc(target) + "\"" +
              (external ? " TargetMode=\"External\"" : "") + "/>";
      return id;
    };
    // Turns a package path into one seen from xl/worksheets/: "xl/drawings/drawing2.xml" gives
    // "../drawings/drawing2.xml".
    auto local = [](const std::string& part) {
      return part.starts_with("xl/") ? "../" + part.substr(3) : "/" + part;
    };
    std::string s = std::string(kXmlHead) + "<worksheet xmlns=\"" + kMainNs + "\" xmlns:r=\"" + kRelNs + "\"" +
                    sh.xlsxRootAttrs + ">";
    auto kept = [&](const char* name) {
      auto it = sh.xlsxKept.find(SheetPlace(name));
      if (it != sh.xlsxKept.end()) s += it->second;
    };
    // A default-constructed sheet supplies the default zoom to compare against, so the default is
    // not written.
    const Sheet plain;
    // sheetPr
    std::string pr;
    // A tabColor of -1 means no tab colour.
    if (sh.tabColor != -1) pr += Color("tabColor", sh.tabColor, false);
    // Summary rows below and summary columns to the right are the defaults, so outlinePr appears
    // only when one of them is off.
    if (!sh.summaryBelow || !sh.summaryRight)
      pr += std::string("<outlinePr") + (sh.summaryBelow ? "" : " summaryBelow=\"0\"") +
            (sh.summaryRight ? "" : " summaryRight=\"0\"") + "/>";
    if (sh.fitToPage) pr += "<pageSetUpPr fitToPage=\"1\"/>";
    // A code name alone still yields a sheetPr, self-closing.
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
    // The first visible cell: topRow 9 and leftCol 2 give C10.
    if (sh.topRow || sh.leftCol) s += " topLeftCell=\"" + ColumnName(sh.leftCol) + std::to_string(sh.topRow + 1) + "\"";
    s += " workbookViewId=\"0\"";
    // Frozen panes: splitRow 3 and splitCol 1 give xSplit 1, ySplit 3, topLeftCell B4 and
    // activePane bottomRight. Rows alone give bottomLeft and columns alone topRight.
    if (sh.splitRow > 0 || sh.splitCol > 0) {
      const char* pane = sh.splitRow > 0 && sh.splitCol > 0 ? "bottomRight" : sh.splitRow > 0 ? "bottomLeft" : "topRight";
      s += "><pane";
      if (sh.splitCol > 0) s += " xSplit=\"" + std::to_string(sh.splitCol) + "\"";
      if (sh.splitRow > 0) s += " ySplit=\"" + std::to_string(sh.splitRow) + "\"";
      s += " topLeftCell=\"" + ColumnName(sh.splitCol) + std::to_string(sh.splitRow + 1) + "\" activePane=\"" + pane +
           "\" state=\"frozen\"/></sheetView>";
    } else {
      s += "/>";
    }
    s += "</sheetViews>";
    kept("sheetFormatPr");
    if (!sh.colInfo.empty()) {
      s += "<cols>";
      // Each described column gets its own col element with min equal to max, never a span. A
      // width below 0 means none was set, so 8.43 is written without customWidth.
      for (auto& [c, ci] : sh.colInfo) {
        s += "<col min=\"" + std::to_string(c + 1) + "\" max=\"" + std::to_string(c + 1) + "\" width=\"" +
             Num(ci.width >= 0 ? ci.width : 8.43) + "\"" + (ci.width >= 0 ? " customWidth=\"1\"" : "") +
             (ci.hidden ? " hidden=\"1\"" : "");
        auto xf = xfIndex_.find(ci.format);
        // style is written only for a format that Styles numbered.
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
    // Rows with cells and rows with only settings are merged into one ordered set, so each row is
    // written once and in ascending order.
    for (auto& [r, row] : sh.rows) rowNumbers[r] = true;
    for (auto& [r, ri] : sh.rowInfo) rowNumbers[r] = true;
    for (auto& [r, unused] : rowNumbers) {
      s += "<row r=\"" + std::to_string(r + 1) + "\"";
      auto ri = sh.rowInfo.find(r);
      if (ri != sh.rowInfo.end()) {
        // A height of 0 or more is custom; a negative one leaves the default.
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
    // A protected sheet keeps its loaded sheetProtection element with all its settings; otherwise
    // a plain one is made. An unprotected sheet writes none, even if one was kept.
    if (sh.protect) {
      auto it = sh.xlsxKept.find(SheetPlace("sheetProtection"));
      s += it != sh.xlsxKept.end() ? it->second : "<sheetProtection sheet=\"1\" objects=\"1\" scenarios=\"1\"/>";
    }
    kept("protectedRanges");
    kept("scenarios");
    // The filter comes from the model, not from a kept element.
    if (sh.autoFilter && sh.autoFilter->hasRef) s += AutoFilterXml(*sh.autoFilter);
    kept("sortState");
    kept("dataConsolidate");
    kept("customSheetViews");
    if (!sh.merges.empty()) {
      s += "<mergeCells count=\"" + std::to_string(sh.merges.size()) + "\">";
      // A merge of rows 0 to 1 and columns 0 to 1 gives ref A1:B2.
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
        s += "<hyperlink ref=\"" + RangeRef(l.range) + "\"";
        // A target starting with # stays inside the workbook: "#Sheet2!A1" writes
        // location="Sheet2!A1" and no relationship. Any other target, an empty one included,
        // becomes an external hyperlink relationship.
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
    // A drawing made for this sheet's pictures takes the place of any kept drawing element.
    if (!drawingPart_.empty()) s += "<drawing r:id=\"" + rel("drawing", local(drawingPart_), false) + "\"/>";
    else kept("drawing");
    // Kept notes keep their legacyDrawing. New notes need a comments relationship, which no
    // element names, and a legacyDrawing pointing at the VML. With neither, no legacyDrawing is
    // written.
    if (sh.xlsxNotesKept) {
      kept("legacyDrawing");
    } else if (!sh.comments.empty()) {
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
    // Picture types 0 to 7 index both tables; any other type falls back to png.
    static const char* const kExt[] = {"png", "jpeg", "gif", "wmf", "bmp", "emf", "pict", "tiff"};
    static const char* const kType[] = {"image/png", "image/jpeg", "image/gif", "image/x-wmf", "image/bmp",
                                        "image/x-emf", "image/pict", "image/tiff"};
    std::string s = std::string(kXmlHead) +
                    "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
                    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:r=\"" + kRelNs + "\">";
    int k = 0;
    for (auto& p : sh.pictures) {
      // Pictures whose id lies outside book_.pictures are skipped without using up a number.
      if (p.pictureId < 0 || p.pictureId >= static_cast<int>(book_.pictures.size())) continue;
      const Picture& pic = book_.pictures[p.pictureId];
      int type = pic.type >= 0 && pic.type < 8 ? pic.type : 0;
      // Media names combine sheet and picture number: a second png picture on sheet 1 goes to
      // xl/media/image1_2.png.
      std::string media = Free("xl/media/image" + n + "_" + std::to_string(++k) + "." + kExt[type]);
      parts.emplace_back(media, pic.data);
      mediaTypes_[kExt[type]] = kType[type];
      // The drawing's relationships part is built fresh for this drawing, so rId1, rId2 and so on
      // cannot clash.
      std::string id = "rId" + std::to_string(k);
      rels += "<Relationship Id=\"" + id + "\" Type=\"" + kRelNs + "/image\" Target=\"../media/" +
              media.substr(media.rfind('/') + 1) + "\"/>";
      // Sizes and offsets are pixels turned into EMUs at 9525 per pixel, so 200 pixels give
      // 1905000. A size below 1 is raised to 1 pixel.
      std::string cx = std::to_string(static_cast<long long>(std::max(p.width, 1)) * 9525),
                  cy = std::to_string(static_cast<long long>(std::max(p.height, 1)) * 9525);
      // cNvPr ids start at 2, since k is already 1 for the first picture.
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

  // Filter column kinds: 0 lists values and writes nothing if the list is empty, 1 is a top-10
  // rule, and 2 holds one or two custom conditions. Other kinds write no filterColumn. Operator
  // codes outside 0 to 5 become equal.
  static std::string AutoFilterXml(const AutoFilter& f) {
    static const char* const kOps[] = {"equal", "greaterThan", "greaterThanOrEqual", "lessThan", "lessThanOrEqual", "notEqual"};
    auto op = [](int k) { return k >= 0 && k < 6 ? kOps[k] : "equal"; };
    std::string s = "<autoFilter ref=\"" + RangeRef(f.ref) + "\"";
    std::string cols;
    for (auto& c : f.columns) {
      std::string body;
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
        if (!c->v2.empty()) body += std::string("<customFilter operator=\"") + op(c->op2) + "\" val=\"" + Esc(c->v2) + "\"/>";
        body += "</customFilters>";
      }
      // colId is the column's offset within the filter range.
      if (!body.empty()) cols += "<filterColumn colId=\"" + std::to_string(c->index) + "\">" + body + "</filterColumn>";
    }
    // A sort needs at least one row under the header row. With ref A1:C10 and sortColumn 1, the
    // sortState covers A2:C10 and sorts by B2:B10.
    if (f.sortColumn >= 0 && f.ref.rowLast > f.ref.rowFirst) {
      Range rows{f.ref.rowFirst + 1, f.ref.rowLast, f.ref.colFirst, f.ref.colLast};
      Range column{rows.rowFirst, rows.rowLast, f.ref.colFirst + f.sortColumn, f.ref.colFirst + f.sortColumn};
      cols += "<sortState ref=\"" + RangeRef(rows) + "\"><sortCondition" + (f.sortDescending ? " descending=\"1\"" : "") +
              " ref=\"" + RangeRef(column) + "\"/></sortState>";
    }
    return s + (cols.empty() ? "/>" : ">" + cols + "</autoFilter>");
  }
  // Type 0 (none), error style 0 (stop) and operator 0 (between) are the defaults and are not
  // written. List (3) and custom (7) validations never take an operator.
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
      if (v.op > 0 && v.op < 8 && v.type != 3 && v.type != 7) s += std::string(" operator=\"") + kOps[v.op] + "\"";
      if (v.allowBlank) s += " allowBlank=\"1\"";
      // The showDropDown attribute set to 1 hides the in-cell list arrow, which is why
      // hideDropDown maps onto it.
      if (v.hideDropDown) s += " showDropDown=\"1\"";
      if (v.showInputMessage) s += " showInputMessage=\"1\"";
      if (v.showErrorMessage) s += " showErrorMessage=\"1\"";
      if (!v.errorTitle.empty()) s += " errorTitle=\"" + Esc(v.errorTitle) + "\"";
      if (!v.error.empty()) s += " error=\"" + Esc(v.error) + "\"";
      if (!v.promptTitle.empty()) s += " promptTitle=\"" + Esc(v.promptTitle) + "\"";
      if (!v.prompt.empty()) s += " prompt=\"" + Esc(v.prompt) + "\"";
      s += " sqref=\"" + RangeRef(v.range) + "\">";
      // A numeric validation writes its numbers through Num, otherwise its formula texts. formula1
      // is written when the validation is numeric or its text is non-empty.
      std::string f1 = v.isDouble ? Num(v.number1) : v.value1, f2 = v.isDouble ? Num(v.number2) : v.value2;
      if (!f1.empty() || v.isDouble) s += "<formula1>" + Esc(f1) + "</formula1>";
      // formula2 belongs only to between (0) and notBetween (1). A numeric list or custom
      // validation gets none.
      if ((v.op == 0 || v.op == 1) && (!f2.empty() || (v.isDouble && v.type != 3 && v.type != 7)))
        s += "<formula2>" + Esc(f2) + "</formula2>";
      s += "</dataValidation>";
    }
    return s + "</dataValidations>";
  }
  std::string PageXml(const Sheet& sh) {
    const Sheet plain;
    std::string s;
    // printOptions appears only when a flag is on, while pageMargins is written for every sheet.
    if (sh.printGridlines || sh.printRowCol || sh.hCenter || sh.vCenter)
      s += std::string("<printOptions") + (sh.hCenter ? " horizontalCentered=\"1\"" : "") +
           (sh.vCenter ? " verticalCentered=\"1\"" : "") + (sh.printRowCol ? " headings=\"1\"" : "") +
           (sh.printGridlines ? " gridLines=\"1\"" : "") + "/>";
    s += "<pageMargins left=\"" + Num(sh.marginLeft) + "\" right=\"" + Num(sh.marginRight) + "\" top=\"" +
         Num(sh.marginTop) + "\" bottom=\"" + Num(sh.marginBottom) + "\" header=\"" + Num(sh.headerMargin) +
         "\" footer=\"" + Num(sh.footerMargin) + "\"/>";
    // The entry kept under -1 holds the relationship id of the loaded printer settings. It is
    // reused only if the sheet still has a relationship with that id.
    auto printer = sh.xlsxKept.find(-1);
    std::string setup;
    if (sh.paper) setup += " paperSize=\"" + std::to_string(sh.paper) + "\"";
    // scale is written only when it differs from a default sheet's print zoom.
    if (sh.printZoom != plain.printZoom && sh.printZoom > 0) setup += " scale=\"" + std::to_string(sh.printZoom) + "\"";
    if (sh.fitToPage) setup += " fitToWidth=\"" + std::to_string(sh.fitWidth) + "\" fitToHeight=\"" + std::to_string(sh.fitHeight) + "\"";
    if (sh.landscape) setup += " orientation=\"landscape\"";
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
    // Every break is manual, so count and manualBreakCount are both the list's size; the max
    // written with each break is fixed per kind.
    for (auto [name, list, max] : {std::tuple{"rowBreaks", &sh.horBreaks, 16383}, std::tuple{"colBreaks", &sh.verBreaks, 1048575}}) {
      if (list->empty()) continue;
      s += std::string("<") + name + " count=\"" + std::to_string(list->size()) + "\" manualBreakCount=\"" +
           std::to_string(list->size()) + "\">";
      for (int b : *list) s += "<brk id=\"" + std::to_string(b) + "\" max=\"" + std::to_string(max) + "\" man=\"1\"/>";
      s += std::string("</") + name + ">";
    }
    return s;
  }
  // A single cell collapses to one reference: row and column 0 give A1, and a wider range gives
  // A1:C3.
  static std::string RangeRef(const Range& r) {
    std::string a = ColumnName(r.colFirst) + std::to_string(r.rowFirst + 1);
    if (r.rowFirst == r.rowLast && r.colFirst == r.colLast) return a;
    return a + ":" + ColumnName(r.colLast) + std::to_string(r.rowLast + 1);
  }
  // Works like RangeRef with every part absolute: $A$1 or $A$1:$C$3.
  static std::string AbsoluteRange(const Range& r) {
    std::string a = "$" + ColumnName(r.colFirst) + "$" + std::to_string(r.rowFirst + 1);
    if (r.rowFirst == r.rowLast && r.colFirst == r.colLast) return a;
    return a + ":$" + ColumnName(r.colLast) + "$" + std::to_string(r.rowLast + 1);
  }
  std::string CommentsXml(const Sheet& sh) {
    // Authors are listed once each, in the order first met, and each comment points at its author
    // by that index. ref takes the key's first as the row and second as the column.
    std::vector<std::string> authors;
    std::map<std::string, size_t> authorIndex;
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
    // Shape ids run in blocks of 1024 per sheet number: sheet 2's notes are _x0000_s2049,
    // _x0000_s2050 and so on, in step with the idmap data above.
    size_t shape = sheetNumber * 1024 + 1;
    for (auto& [cell, c] : sh.comments) {
      int r = cell.first, col = cell.second;
      // Width and height become points at three quarters, so 128 gives 96pt; without one the box
      // is 96 by 56pt. The anchor spans from one column right of the note's column to three
      // columns right, over rows r to r+4.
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
    // Style 0 is the default and is left out, as is a format Styles did not number.
    auto xf = xfIndex_.find(cell.format);
    if (xf != xfIndex_.end() && xf->second != 0) s += " s=\"" + std::to_string(xf->second) + "\"";
    std::string f = cell.isFormula ? "<f>" + Esc(cell.formula) + "</f>" : "";
    switch (cell.type) {
      case CELLTYPE_NUMBER: return s + ">" + f + "<v>" + Num(cell.num) + "</v></c>";
      // The string result of a formula is written inline as t="str"; a plain string goes through
      // the shared table by index.
      case CELLTYPE_STRING:
        if (cell.isFormula) return s + " t=\"str\">" + f + "<v>" + Esc(cell.str) + "</v></c>";
        return s + " t=\"s\"><v>" + std::to_string(StringIndex(cell)) + "</v></c>";
      case CELLTYPE_BOOLEAN: return s + " t=\"b\">" + f + "<v>" + (cell.num != 0 ? "1" : "0") + "</v></c>";
      case CELLTYPE_ERROR: return s + " t=\"e\">" + f + "<v>" + ErrorValueText(cell.error) + "</v></c>";
      // Other cell types write an empty cell that keeps only its style.
      default: return s + "/>";
    }
  }
  // A string with any run carrying a font is rich and always gets its own entry. Plain strings
  // share one entry by text, so "Total" in a thousand cells is stored once. sst_ holds pointers
  // into the book's cells, which must stay in place until SharedStrings runs.
  size_t StringIndex(const Cell& cell) {
    bool rich = false;
    for (auto& r : cell.rich) rich = rich || r.font;
    if (rich) {
      sst_.push_back(&cell);
      return sst_.size() - 1;
    }
    auto it = sstIndex_.find(cell.str);
    if (it != sstIndex_.end()) return it->second;
    sst_.push_back(&cell);
    return sstIndex_[cell.str] = sst_.size() - 1;
  }
  // Entries come in the order StringIndex added them, matching the indexes the cells wrote. A rich
  // run without a font writes only its text.
  std::string SharedStrings() {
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

  // Builds the archive in a memory buffer and reads the finished bytes back into out. Each part's
  // buffer is handed to libzip with freeing off, so the part strings must outlive zip_close; they
  // do, since Write owns them.
  bool Zip(const std::vector<std::pair<std::string, std::string>>& parts, std::string& out) {
    zip_source_t* src = nullptr;
    zip_t* zip = OpenZipOnBuffer(nullptr, 0, ZIP_TRUNCATE, &src);
    if (!zip) return book_.Fail("can't make the zip container");
    // The extra reference keeps the buffer source, which holds the finished archive, alive after
    // zip_close.
    zip_source_keep(src);
    bool ok = true;
    for (auto& [name, data] : parts) {
      zip_source_t* part = zip_source_buffer(zip, data.data(), data.size(), 0);
      zip_int64_t index = part ? zip_file_add(zip, name.c_str(), part, ZIP_FL_ENC_UTF_8) : -1;
      // On a failed add the part source is freed here, since the archive did not take it.
      if (index < 0) {
        if (part) zip_source_free(part);
        ok = false;
        break;
      }
      // The fastest deflate: sheet XML repeats itself so much that the
      // slower levels take most of a save's time for a few per cent of size.
      zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
    }
    // On any failure the archive is discarded and the extra reference released, leaving out as it
    // was.
    if (!ok || zip_close(zip) < 0) {
      zip_discard(zip);
      zip_source_free(src);
      return book_.Fail("can't make the zip container");
    }
    zip_stat_t st;
    ok = zip_source_stat(src, &st) == 0 && zip_source_open(src) == 0;
    if (ok) {
      // Reads the whole finished archive in one call; a short read counts as failure.
      out.resize(static_cast<size_t>(st.size));
      ok = zip_source_read(src, out.data(), st.size) == static_cast<zip_int64_t>(st.size);
      zip_source_close(src);
    }
    zip_source_free(src);
    return ok ? true : book_.Fail("can't make the zip container");
  }

  Book& book_;
  // Font pointer to its index in the fonts list, set by Styles.
  std::unordered_map<const Font*, int> fontIndex_;
  // Format pointer to its cellXfs index, set by Styles and read by sheets and cells.
  std::unordered_map<const Format*, int> xfIndex_;
  // Plain string text to its shared-string index.
  std::unordered_map<std::string, size_t> sstIndex_;
  // Cells whose strings make up the shared table, in index order.
  std::vector<const Cell*> sst_;
  // made_ holds the names Free handed out; reached_ holds the kept parts copied into the package.
  std::set<std::string> made_, reached_;
  // Part name to content type for the Override entries, filled in as parts are made.
  std::map<std::string, std::string> overrides_;
  std::string workbookRels_;
  std::string drawingPart_;  // of the sheet being written, for its pictures
  // Extension to content type for picture files made here.
  std::map<std::string, std::string> mediaTypes_;
};

}  // namespace

bool WriteXlsx(Book& book, std::string& out) {
  // A fresh writer per call, since its maps must start empty.
  XlsxWriter writer(book);
  return writer.Write(out);
}

}  // namespace xl
