// .xlsx workbooks: the zip container through libzip, the XML parts through
// expat, written by hand. Sheet names, cells of every type, shared strings,
// number formats (for date detection), fonts, merges and the 1904 date system.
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

#include "model.h"
#include "text_codec.h"

namespace xl {
namespace {

// Unpacked parts are read in chunks and never beyond this, whatever sizes the
// archive claims.
constexpr size_t kMaxPart = 256u << 20;
// All sheet parts of one workbook together.
constexpr size_t kMaxUnpacked = size_t{1} << 30;

enum class PartRead { kOk, kMissing, kTooLarge, kBad };

// A part's bytes; never more than kMaxPart, whatever the archive claims.
PartRead ReadPartChecked(zip_t* zip, const std::string& name, std::string& out) {
  out.clear();
  zip_file_t* f = zip_fopen(zip, name.c_str(), 0);
  if (!f) return PartRead::kMissing;
  char buf[65536];
  zip_int64_t n;
  PartRead result = PartRead::kOk;
  while ((n = zip_fread(f, buf, sizeof buf)) > 0) {
    if (out.size() + static_cast<size_t>(n) > kMaxPart) {
      result = PartRead::kTooLarge;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  if (n < 0) result = PartRead::kBad;
  zip_fclose(f);
  if (result != PartRead::kOk) out = std::string();
  return result;
}

// Parts whose absence or damage the load can live with.
bool ReadPart(zip_t* zip, const std::string& name, std::string& out) {
  return ReadPartChecked(zip, name, out) == PartRead::kOk;
}

std::string PartTooLarge(const std::string& name) {
  return "workbook too large: the part " + name + " unpacks to more than " + std::to_string(kMaxPart >> 20) + " MB";
}

// Runs expat over a part; the handlers get element names without prefix.
class XmlParser {
 public:
  using Start = std::function<void(const std::string&, const char**)>;
  using End = std::function<void(const std::string&)>;
  using Text = std::function<void(const char*, int)>;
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
  // Parses a part as it unpacks, never holding more than a slice of it.
  PartRead ParsePart(zip_t* zip, const std::string& name, Start start, End end, Text text,
                     size_t* unpacked = nullptr) {
    zip_file_t* f = zip_fopen(zip, name.c_str(), 0);
    if (!f) return PartRead::kMissing;
    std::string slice(kSlice, '\0');
    size_t total = 0;
    bool tooLarge = false;
    PartRead r = Run(std::move(start), std::move(end), std::move(text), [&](const char*& data, size_t& n) {
      zip_int64_t got = zip_fread(f, slice.data(), slice.size());
      if (got < 0) return false;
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
    if (unpacked) *unpacked = total;
    return tooLarge ? PartRead::kTooLarge : r;
  }
  // Ends the parse from a handler; Parse then fails.
  void Stop() {
    if (parser_ && !stopped_) XML_StopParser(parser_, XML_FALSE);
    stopped_ = true;
  }
  static const char* Attr(const char** attrs, const char* name) {
    for (int i = 0; attrs[i]; i += 2) {
      const char* a = attrs[i];
      const char* colon = std::strrchr(a, ':');
      if (std::strcmp(colon && std::strcmp(name, "r:id") != 0 ? colon + 1 : a, name) == 0) return attrs[i + 1];
    }
    return nullptr;
  }

 private:
  static std::string Local(const char* n) {
    const char* colon = std::strrchr(n, ':');
    return colon ? colon + 1 : n;
  }
  static void OnStart(void* u, const char* name, const char** attrs) {
    static_cast<XmlParser*>(u)->start_(Local(name), attrs);
  }
  static void OnEnd(void* u, const char* name) { static_cast<XmlParser*>(u)->end_(Local(name)); }
  static void OnText(void* u, const char* s, int len) {
    if (static_cast<XmlParser*>(u)->text_) static_cast<XmlParser*>(u)->text_(s, len);
  }
  static constexpr size_t kSlice = 1 << 20;

  // next hands out the following slice (n 0 at the end); false on a read failure.
  PartRead Run(Start start, End end, Text text, const std::function<bool(const char*&, size_t&)>& next) {
    start_ = std::move(start);
    end_ = std::move(end);
    text_ = std::move(text);
    stopped_ = false;
    XML_Parser p = XML_ParserCreate("UTF-8");
    if (!p) return PartRead::kBad;
    XML_SetUserData(p, this);
    XML_SetElementHandler(p, &XmlParser::OnStart, &XmlParser::OnEnd);
    XML_SetCharacterDataHandler(p, &XmlParser::OnText);
    parser_ = p;
    bool ok = true, read = true;
    for (;;) {
      const char* data = nullptr;
      size_t n = 0;
      read = next(data, n);
      if (!read) break;
      ok = XML_Parse(p, data, static_cast<int>(n), n == 0) == XML_STATUS_OK;
      if (!ok || n == 0) break;
    }
    parser_ = nullptr;
    XML_ParserFree(p);
    return ok && read && !stopped_ ? PartRead::kOk : PartRead::kBad;
  }

  Start start_;
  End end_;
  Text text_;
  XML_Parser parser_ = nullptr;
  bool stopped_ = false;
};

int ErrorCode(const std::string& t) {
  static const std::pair<const char*, int> kErrors[] = {
      {"#NULL!", 0x00}, {"#DIV/0!", 0x07}, {"#VALUE!", 0x0F}, {"#REF!", 0x17},
      {"#NAME?", 0x1D}, {"#NUM!", 0x24},   {"#N/A", 0x2A}};
  for (auto& e : kErrors)
    if (t == e.first) return e.second;
  return 0x2A;
}
const char* ErrorText(int code) {
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    default: return "#N/A";
  }
}

// Resolves a relationship target against the folder of the part that refers to it.
std::string Resolve(const std::string& base, const std::string& target) {
  if (!target.empty() && target[0] == '/') return target.substr(1);
  std::string path = base + target;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") {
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
  if (!ParseA1(ref.substr(0, colon), r1, c1, x, y)) return false;
  r2 = r1;
  c2 = c1;
  if (colon != std::string::npos && !ParseA1(ref.substr(colon + 1), r2, c2, x, y)) return false;
  if (r2 < r1 || c2 < c1) return false;
  range = Range{r1, r2, c1, c2};
  return true;
}

// The folder of a part, with its slash ("" at the top), against which its
// relationships resolve.
std::string PartFolder(const std::string& part) {
  size_t slash = part.rfind('/');
  return slash == std::string::npos ? "" : part.substr(0, slash + 1);
}

// Where a part's relationships are kept: "_rels/<name>.rels" in its folder.
std::string RelsPartOf(const std::string& part) {
  std::string folder = PartFolder(part);
  return folder + "_rels/" + part.substr(folder.size()) + ".rels";
}

// One <Relationship> of a .rels part; an attribute it lacks is null.
struct Relationship {
  const char* id;
  const char* target;
  const char* mode;  // TargetMode
  std::string type;  // "" when it has none
};

// Calls each for every relationship of a .rels part; false when the part is not XML.
bool ParseRelationships(XmlParser& p, const std::string& xml, const std::function<void(const Relationship&)>& each) {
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
  XlsxReader(Book& book, const LoadOptions& opt) : book_(book), opt_(opt) {}

  bool Read(const char* data, size_t size) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(data, size, 0, &error);
    if (!src) return book_.Fail("damaged file: can't read the zip container");
    zip_t* zip = zip_open_from_source(src, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!zip) {
      zip_source_free(src);
      return book_.Fail("damaged file: can't read the zip container");
    }
    bool ok = ReadAll(zip);
    zip_discard(zip);
    return ok;
  }

 private:
  bool Damaged(const std::string& what) { return book_.Fail("damaged file: " + what); }

  bool ReadAll(zip_t* zip) {
    std::string xml;
    if (!ReadPart(zip, "xl/workbook.xml", xml)) return book_.Fail("not an Excel file");
    struct Entry {
      std::string name, rid;
      int state = 0;
    };
    std::vector<Entry> entries;
    struct DefinedName {
      std::string name, text;
      int scope = -1;
      bool hidden = false;
    };
    std::vector<DefinedName> definedNames;
    bool inName = false;
    XmlParser p;
    bool parsed = p.Parse(
        xml,
        [&](const std::string& n, const char** a) {
          if (n == "definedName") {
            DefinedName d;
            const char* name = XmlParser::Attr(a, "name");
            const char* local = XmlParser::Attr(a, "localSheetId");
            const char* hidden = XmlParser::Attr(a, "hidden");
            d.name = name ? name : "";
            d.scope = local ? std::atoi(local) : -1;
            d.hidden = hidden && (std::strcmp(hidden, "1") == 0 || std::strcmp(hidden, "true") == 0);
            definedNames.push_back(std::move(d));
            inName = true;
          } else if (n == "workbookProtection") {
            for (int i = 0; a[i]; i += 2)
              if (std::strcmp(a[i + 1], "0") != 0 && std::strcmp(a[i + 1], "false") != 0)
                book_.unkept.insert("workbook protection");
          } else if (n == "sheet") {
            Entry e;
            const char* name = XmlParser::Attr(a, "name");
            const char* rid = XmlParser::Attr(a, "r:id");
            if (!rid) rid = XmlParser::Attr(a, "id");
            const char* state = XmlParser::Attr(a, "state");
            e.name = name ? name : "";
            e.rid = rid ? rid : "";
            if (state) e.state = std::strcmp(state, "hidden") == 0 ? 1 : std::strcmp(state, "veryHidden") == 0 ? 2 : 0;
            entries.push_back(std::move(e));
          } else if (n == "workbookPr") {
            const char* d = XmlParser::Attr(a, "date1904");
            book_.date1904 = d && (std::strcmp(d, "1") == 0 || std::strcmp(d, "true") == 0);
          } else if (n == "workbookView") {
            const char* t = XmlParser::Attr(a, "activeTab");
            if (t) book_.activeSheet = std::atoi(t);
          }
        },
        [&](const std::string& n) {
          if (n == "definedName") inName = false;
        },
        [&](const char* t, int len) {
          if (inName && !definedNames.empty()) definedNames.back().text.append(t, static_cast<size_t>(len));
        });
    if (!parsed) return Damaged("bad workbook part");
    std::unordered_map<std::string, std::string> targets;
    if (ReadPart(zip, "xl/_rels/workbook.xml.rels", xml)) {
      ParseRelationships(p, xml, [&](const Relationship& r) {
        if (r.id && r.target) targets[r.id] = Resolve("xl/", r.target);
        std::string kind = r.type.substr(r.type.rfind('/') + 1);
        static const std::map<std::string, std::string> kLost = {
            {"vbaProject", "macros"}, {"externalLink", "links to other workbooks"},
            {"pivotCacheDefinition", "pivot tables"}, {"connections", "data connections"},
            {"customXml", "custom data"}, {"chartsheet", "charts"}, {"dialogsheet", "dialog sheets"},
            {"macrosheet", "macro sheets"}, {"slicerCache", "slicers"}, {"timelineCache", "timelines"}};
        auto lost = kLost.find(kind);
        if (lost != kLost.end()) book_.unkept.insert(lost->second);
      });
    }
    switch (ReadSharedStrings(zip)) {
      case PartRead::kOk: break;
      case PartRead::kMissing: break;
      case PartRead::kTooLarge: return book_.Fail(PartTooLarge("xl/sharedStrings.xml"));
      case PartRead::kBad:
        if (budget_.Over()) return book_.Fail(budget_.Message());
        return Damaged("bad shared strings");
    }
    if (ReadPart(zip, "xl/styles.xml", xml) && !ReadStyles(xml)) return Damaged("bad styles");
    book_.sheets.clear();
    for (size_t i = 0; i < entries.size(); ++i) {
      Sheet* s = book_.NewSheet(entries[i].name);
      s->state = entries[i].state;
      if (opt_.mode == kLoadInfo) continue;
      if (opt_.sheetIndex >= 0 && static_cast<int>(i) != opt_.sheetIndex) continue;
      auto t = targets.find(entries[i].rid);
      std::string part = t != targets.end() ? t->second : "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml";
      // A part named by several sheets would be read once per sheet.
      if (!sheetParts_.insert(part).second) return Damaged("two sheets share the part " + part);
      // The sheet is parsed as its part unpacks, never held whole.
      if (zip_name_locate(zip, part.c_str(), 0) < 0) {
        s->type = SHEETTYPE_UNKNOWN;
        continue;
      }
      if (part.find("chartsheets/") != std::string::npos) {
        s->type = SHEETTYPE_CHART;
        s->unkept.insert("charts");
        continue;
      }
      std::string relsXml;
      std::map<std::string, std::string> sheetTargets;  // id -> target
      std::string commentsPart;
      std::string folder = PartFolder(part);
      if (ReadPart(zip, RelsPartOf(part), relsXml)) {
        ParseRelationships(p, relsXml, [&](const Relationship& r) {
          if (!r.id || !r.target) return;
          bool external = r.mode && std::strcmp(r.mode, "External") == 0;
          sheetTargets[r.id] = external ? std::string(r.target) : Resolve(folder, r.target);
          if (r.type.ends_with("/comments")) commentsPart = Resolve(folder, r.target);
        });
      }
      bool outside = false;
      size_t unpacked = 0;
      PartRead read = ReadSheet(*s, static_cast<int>(i), zip, part, sheetTargets, outside, unpacked);
      unpacked_ += unpacked;
      if (read == PartRead::kTooLarge) return book_.Fail(PartTooLarge(part));
      if (unpacked_ > kMaxUnpacked) return book_.Fail("workbook too large: its sheets unpack to more than " +
                                                     std::to_string(kMaxUnpacked >> 20) + " MB");
      if (read != PartRead::kOk) {
        if (budget_.Over()) return book_.Fail(budget_.Message());
        if (outside) return Damaged("a cell of sheet \"" + s->name + "\" lies outside the sheet's 1048576 rows and 16384 columns");
        return Damaged("bad sheet \"" + s->name + "\"");
      }
      if (!budget_.TakeArea(*s)) return book_.Fail(budget_.Message());
      if (!commentsPart.empty() && ReadPart(zip, commentsPart, xml) && !ReadComments(*s, xml))
        return Damaged("bad comments of sheet \"" + s->name + "\"");
      if (!drawingPart_.empty() && !ReadDrawing(zip, *s, drawingPart_)) s->unkept.insert("pictures or charts");
      drawingPart_.clear();
    }
    for (size_t i = 0; i < book_.sheets.size(); ++i)
      if (opt_.mode == kLoadInfo || (opt_.sheetIndex >= 0 && static_cast<int>(i) != opt_.sheetIndex) ||
          (static_cast<int>(i) == opt_.sheetIndex && (opt_.firstRow >= 0 || opt_.lastRow >= 0)))
        book_.sheets[i]->unkept.insert("cells the load left out");
    for (auto& d : definedNames) {
      NamedRange n;
      if (!ParseNameRange(d.text, n)) {
        book_.unkept.insert(d.name.starts_with("_xlnm.") ? "print areas and titles" : "names that are not cell ranges");
        continue;
      }
      n.name = d.name;
      n.hidden = d.hidden;
      n.scopeSheet = d.scope >= 0 && d.scope < static_cast<int>(book_.sheets.size()) ? book_.sheets[d.scope].get() : nullptr;
      if (d.scope >= 0 && !n.scopeSheet) continue;
      book_.names.push_back(std::move(n));
    }
    if (book_.activeSheet < 0 || book_.activeSheet >= static_cast<int>(book_.sheets.size())) book_.activeSheet = 0;
    return true;
  }

  // A drawing part that holds pictures only is kept whole with its pictures;
  // one with charts, shapes or anything else is not.
  bool ReadDrawing(zip_t* zip, Sheet& s, const std::string& part) {
    std::string xml, rels;
    if (!ReadPart(zip, part, xml)) return false;
    std::string folder = PartFolder(part);
    bool ok = true;
    XmlParser p;
    bool parsed = p.Parse(
        xml,
        [&](const std::string& n, const char**) {
          if (n == "graphicFrame" || n == "sp" || n == "cxnSp" || n == "contentPart" || n == "chart")
            ok = false;
        },
        [](const std::string&) {}, nullptr);
    if (!parsed || !ok) return false;
    std::vector<Sheet::XlsxMedia> media;
    if (ReadPart(zip, RelsPartOf(part), rels)) {
      parsed = ParseRelationships(p, rels, [&](const Relationship& r) {
        if (!r.id || !r.target || !r.type.ends_with("/image") || r.mode) {
          ok = false;
          return;
        }
        Sheet::XlsxMedia m;
        m.id = r.id;
        std::string path = Resolve(folder, r.target);
        m.name = path.substr(path.rfind('/') + 1);
        if (!ReadPart(zip, path, m.bytes)) ok = false;
        unpacked_ += m.bytes.size();
        media.push_back(std::move(m));
      });
      if (!parsed) return false;
    }
    if (!ok || unpacked_ > kMaxUnpacked) return false;
    s.xlsxDrawing = std::move(xml);
    s.xlsxMedia = std::move(media);
    return true;
  }

  // "Sheet!$A$1:$B$2" or "'My sheet'!$A$1" on a sheet of the book.
  bool ParseNameRange(const std::string& text, NamedRange& n) {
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
            if (!ParseA1(ref, r, c, x, y)) return;
            Comment& cm = s.comments[{r, c}];
            cm.text = text;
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
    bool inSi = false, inT = false, inPhonetic = false;
    return p.ParsePart(
        zip, "xl/sharedStrings.xml",
        [&](const std::string& n, const char**) {
          if (n == "si") {
            inSi = true;
            current.clear();
          } else if (n == "t" && inSi && !inPhonetic) {
            inT = true;
          } else if (n == "rPh") {
            inPhonetic = true;
          } else if (n == "rPr" && inSi && !inPhonetic) {
            book_.unkept.insert("rich text");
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
            sst_.push_back(current);
            inSi = false;
          } else if (n == "t") {
            inT = false;
          } else if (n == "rPh") {
            inPhonetic = false;
          }
        },
        [&](const char* s, int len) {
          if (inT) current.append(s, static_cast<size_t>(len));
        });
  }

  bool ReadStyles(const std::string& xml) {
    XmlParser p;
    bool inCellXfs = false, inFonts = false, inFont = false;
    Font* font = nullptr;
    bool firstFont = true, firstXf = true;
    std::string numFormatId;
    return p.Parse(
        xml,
        [&](const std::string& n, const char** a) {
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
            const char* v = XmlParser::Attr(a, "val");
            if (n == "b") font->bold = !v || std::strcmp(v, "0") != 0;
            else if (n == "i") font->italic = !v || std::strcmp(v, "0") != 0;
            else if (n == "strike") font->strikeOut = !v || std::strcmp(v, "0") != 0;
            else if (n == "u") font->underline = 1;
            else if (n == "sz" && v) font->size = static_cast<int>(std::lround(std::atof(v)));
            else if (n == "name" && v) font->name = v;
            else if (n == "vertAlign") book_.unkept.insert("font colours and scripts");
            else if (n == "color") {
              const char* rgb = XmlParser::Attr(a, "rgb");
              const char* theme = XmlParser::Attr(a, "theme");
              const char* indexed = XmlParser::Attr(a, "indexed");
              if ((rgb && std::strcmp(rgb, "FF000000") != 0) || (theme && std::strcmp(theme, "1") != 0) ||
                  (indexed && std::strcmp(indexed, "8") != 0 && std::strcmp(indexed, "64") != 0))
                book_.unkept.insert("font colours and scripts");
            }
          } else if (n == "protection" && inCellXfs) {
            book_.unkept.insert("cell alignment and protection");
          } else if (n == "cellXfs") {
            inCellXfs = true;
          } else if (n == "xf" && inCellXfs) {
            Format* f = firstXf && !book_.formats.empty() ? book_.formats[0].get() : book_.NewFormat();
            firstXf = false;
            const char* id = XmlParser::Attr(a, "numFmtId");
            const char* fontId = XmlParser::Attr(a, "fontId");
            const char* fillId = XmlParser::Attr(a, "fillId");
            const char* borderId = XmlParser::Attr(a, "borderId");
            if (fillId && std::atoi(fillId) >= 2) book_.unkept.insert("cell fills");
            if (borderId && std::atoi(borderId) >= 1) book_.unkept.insert("cell borders");
            f->numFormat = id ? std::atoi(id) : 0;
            if (fontId) {
              size_t fi = static_cast<size_t>(std::atoi(fontId));
              if (fi < fonts_.size()) f->font = fonts_[fi];
            }
            xfs_.push_back(f);
          } else if (n == "alignment" && inCellXfs && !xfs_.empty()) {
            Format* f = xfs_.back();
            const char* h = XmlParser::Attr(a, "horizontal");
            const char* w = XmlParser::Attr(a, "wrapText");
            const char* v = XmlParser::Attr(a, "vertical");
            if ((v && std::strcmp(v, "bottom") != 0) || XmlParser::Attr(a, "indent") ||
                XmlParser::Attr(a, "textRotation") || XmlParser::Attr(a, "shrinkToFit"))
              book_.unkept.insert("cell alignment and protection");
            if (h) f->alignH = std::strcmp(h, "left") == 0 ? 1 : std::strcmp(h, "center") == 0 ? 2 : std::strcmp(h, "right") == 0 ? 3 : 0;
            if (w) f->wrap = std::strcmp(w, "1") == 0 || std::strcmp(w, "true") == 0;
          }
        },
        [&](const std::string& n) {
          if (n == "cellXfs") inCellXfs = false;
          else if (n == "fonts") inFonts = false;
          else if (n == "font") inFont = false;
        },
        nullptr);
  }

  Format* Xf(const char* s) const {
    if (!s) return book_.DefaultFormat();
    size_t i = static_cast<size_t>(std::atol(s));
    return i < xfs_.size() ? xfs_[i] : book_.DefaultFormat();
  }

  PartRead ReadSheet(Sheet& s, int index, zip_t* zip, const std::string& part,
                     const std::map<std::string, std::string>& targets, bool& outside, size_t& unpacked) {
    // Parts of a sheet the model does not keep.
    static const std::map<std::string, std::string> kLost = {
        {"dataValidations", "data validations"}, {"autoFilter", "filters"},
        {"conditionalFormatting", "conditional formats"}, {"tableParts", "tables"},
        {"sheetProtection", "sheet protection"}, {"protectedRanges", "sheet protection"}, {"pane", "split panes"},
        {"tabColor", "tab colours"}, {"rowBreaks", "page setup"}, {"colBreaks", "page setup"},
        {"oleObjects", "embedded objects"}, {"controls", "form controls"}, {"picture", "pictures"},
        {"scenarios", "scenarios"}, {"sortState", "sort settings"}, {"ignoredErrors", "ignored errors"},
        {"customSheetViews", "custom views"}, {"dataConsolidate", "data consolidation"}, {"smartTags", "smart tags"},
        {"cellWatches", "cell watches"}, {"webPublishItems", "web publishing settings"}, {"rPr", "rich text"}};
    XmlParser p;
    int row = -1, col = -1, nextCol = 0;
    std::string type, value, formula, inlineText;
    Format* format = nullptr;
    bool inV = false, inF = false, inIsT = false, inCell = false;
    bool bad = false;
    PartRead read = p.ParsePart(
        zip, part,
        [&](const std::string& n, const char** a) {
          auto lost = kLost.find(n);
          if (lost != kLost.end()) s.unkept.insert(lost->second);
          if (n == "drawing") {
            const char* id = XmlParser::Attr(a, "r:id");
            if (!id) id = XmlParser::Attr(a, "id");
            auto t = id ? targets.find(id) : targets.end();
            if (t == targets.end() || !drawingPart_.empty()) s.unkept.insert("pictures or charts");
            else drawingPart_ = t->second;
          } else if (n == "hyperlink") {
            const char* ref = XmlParser::Attr(a, "ref");
            const char* id = XmlParser::Attr(a, "r:id");
            if (!id) id = XmlParser::Attr(a, "id");
            const char* location = XmlParser::Attr(a, "location");
            std::string target;
            if (id) {
              auto t = targets.find(id);
              if (t != targets.end()) target = t->second;
              if (location) target += std::string("#") + location;
            } else if (location) {
              target = std::string("#") + location;
            }
            Range range;
            if (!target.empty() && ParseRangeRef(ref ? ref : "", range)) s.hyperlinks.push_back(Hyperlink{target, range});
          } else if (n == "sheetView") {
            const char* zoom = XmlParser::Attr(a, "zoomScale");
            const char* grid = XmlParser::Attr(a, "showGridLines");
            const char* rtl = XmlParser::Attr(a, "rightToLeft");
            if ((zoom && std::atoi(zoom) != 100) || (grid && std::strcmp(grid, "0") == 0) || (rtl && std::strcmp(rtl, "1") == 0))
              s.unkept.insert("view settings");
          } else if (n == "pageSetup") {
            for (const char* key : {"orientation", "scale", "fitToWidth", "fitToHeight", "paperSize"}) {
              const char* v = XmlParser::Attr(a, key);
              if (v && !(std::strcmp(key, "orientation") == 0 && std::strcmp(v, "portrait") == 0) &&
                  !(std::strcmp(key, "orientation") == 0 && std::strcmp(v, "default") == 0) &&
                  !(std::strcmp(key, "scale") == 0 && std::strcmp(v, "100") == 0) &&
                  !(std::strncmp(key, "fitTo", 5) == 0 && std::strcmp(v, "1") == 0))
                s.unkept.insert("page setup");
            }
          } else if (n == "oddHeader" || n == "oddFooter" || n == "evenHeader" || n == "firstHeader") {
            s.unkept.insert("page setup");
          } else if (n == "printOptions") {
            if (XmlParser::Attr(a, "gridLines") || XmlParser::Attr(a, "headings") ||
                XmlParser::Attr(a, "horizontalCentered") || XmlParser::Attr(a, "verticalCentered"))
              s.unkept.insert("page setup");
          } else if (n == "pageMargins") {
            // The margins the office suites write by default carry nothing of the user's.
            const char* l = XmlParser::Attr(a, "left");
            const char* t = XmlParser::Attr(a, "top");
            double left = l ? std::atof(l) : 0.7, top = t ? std::atof(t) : 0.75;
            if (!((left == 0.7 && top == 0.75) || (left == 0.75 && top == 1.0)))
              s.unkept.insert("page setup");
          } else if (n == "row") {
            const char* r = XmlParser::Attr(a, "r");
            row = r ? std::atoi(r) - 1 : row + 1;
            nextCol = 0;
            const char* ht = XmlParser::Attr(a, "ht");
            const char* hidden = XmlParser::Attr(a, "hidden");
            const char* custom = XmlParser::Attr(a, "customHeight");
            if (XmlParser::Attr(a, "outlineLevel") || XmlParser::Attr(a, "customFormat"))
              s.unkept.insert("row groups and formats");
            if (row >= 0 && row <= kMaxRow && ((ht && custom) || (hidden && std::strcmp(hidden, "1") == 0))) {
              RowInfo& ri = s.rowInfo[row];
              if (ht && custom) ri.height = std::atof(ht);
              ri.hidden = hidden && std::strcmp(hidden, "1") == 0;
            }
          } else if (n == "c") {
            inCell = true;
            const char* r = XmlParser::Attr(a, "r");
            col = nextCol;
            if (r) {
              int rr, cc;
              bool rRel, cRel;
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
          } else if (n == "v" && inCell) {
            inV = true;
          } else if (n == "f" && inCell) {
            inF = true;
            const char* t = XmlParser::Attr(a, "t");
            if (t && std::strcmp(t, "normal") != 0) s.unkept.insert("shared and array formulas");
          } else if (n == "t" && inCell) {
            inIsT = true;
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
            if (XmlParser::Attr(a, "outlineLevel") || XmlParser::Attr(a, "style"))
              s.unkept.insert("column groups and formats");
            if (!mn || !mx) return;
            int first = std::atoi(mn) - 1, last = std::min(std::atoi(mx) - 1, kMaxCol);
            if (first < 0 || last - first > 1024) return;  // whole-row spans carry no width of their own
            for (int c = first; c <= last; ++c) {
              if (w) s.colInfo[c].width = std::atof(w);
              s.colInfo[c].hidden = hidden && std::strcmp(hidden, "1") == 0;
            }
          }
        },
        [&](const std::string& n) {
          if (n == "v") inV = false;
          else if (n == "f") inF = false;
          else if (n == "t") inIsT = false;
          else if (n == "c" && inCell) {
            inCell = false;
            if (!ValidCell(row, col)) {
              outside = bad = true;
              p.Stop();
              return;
            }
            if (!opt_.Wanted(index, row) || budget_.Over()) return;
            if (!budget_.Take(1, value.size() + formula.size() + inlineText.size() +
                                     (type == "s" ? SharedStringSize(value) : 0))) {
              bad = true;
              p.Stop();
              return;
            }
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
              if (i >= sst_.size()) {
                bad = true;
                return;
              }
              c.str = sst_[i];
            } else if (type == "str" || type == "inlineStr") {
              c.type = CELLTYPE_STRING;
              c.str = type == "str" ? value : inlineText;
            } else if (type == "b") {
              c.type = CELLTYPE_BOOLEAN;
              c.num = value == "1" ? 1 : 0;
            } else if (type == "e") {
              c.type = CELLTYPE_ERROR;
              c.error = static_cast<uint8_t>(ErrorCode(value));
            } else {
              c.type = CELLTYPE_NUMBER;
              c.num = std::strtod(value.c_str(), nullptr);
            }
          }
        },
        [&](const char* t, int len) {
          if (inV) value.append(t, static_cast<size_t>(len));
          else if (inF) formula.append(t, static_cast<size_t>(len));
          else if (inIsT) inlineText.append(t, static_cast<size_t>(len));
        },
        &unpacked);
    return read == PartRead::kOk && bad ? PartRead::kBad : read;
  }

  size_t SharedStringSize(const std::string& index) const {
    size_t i = static_cast<size_t>(std::atol(index.c_str()));
    return i < sst_.size() ? sst_[i].size() : 0;
  }

  Book& book_;
  LoadOptions opt_;
  LoadBudget budget_;
  std::set<std::string> sheetParts_;
  std::string drawingPart_;  // of the sheet being read
  size_t unpacked_ = 0;
  std::vector<std::string> sst_;
  std::vector<Format*> xfs_;
  std::vector<Font*> fonts_;
};

// ---- writing ----------------------------------------------------------------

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

// A sheet name as a formula writes it: quoted unless it is a plain ASCII word.
std::string QuotedSheetName(const std::string& name) {
  bool plain = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0]));
  for (unsigned char c : name) plain = plain && (std::isalnum(c) || c == '_' || c == '.');
  if (plain) return name;
  std::string q = "'";
  for (char c : name) q += c == '\'' ? std::string("''") : std::string(1, c);
  return q + "'";
}

std::string Num(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

const char* kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A relationships part holding the given <Relationship> elements.
std::string RelsPart(const std::string& relationships) {
  return std::string(kXmlHead) + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
         relationships + "</Relationships>";
}

class XlsxWriter {
 public:
  explicit XlsxWriter(Book& book) : book_(book) {}

  bool Write(std::string& out) {
    std::vector<std::pair<std::string, std::string>> parts;
    parts.emplace_back("[Content_Types].xml", ContentTypes());
    parts.emplace_back("_rels/.rels", RelsPart("<Relationship Id=\"rId1\" Type=\"" + std::string(kRelNs) +
                                               "/officeDocument\" Target=\"xl/workbook.xml\"/>"));
    parts.emplace_back("xl/workbook.xml", Workbook());
    parts.emplace_back("xl/_rels/workbook.xml.rels", WorkbookRels());
    parts.emplace_back("xl/styles.xml", Styles());
    for (size_t i = 0; i < book_.sheets.size(); ++i) {
      const Sheet& sh = *book_.sheets[i];
      std::string n = std::to_string(i + 1);
      std::string rels;
      parts.emplace_back("xl/worksheets/sheet" + n + ".xml", SheetXml(sh, rels));
      if (!sh.xlsxDrawing.empty()) {
        parts.emplace_back("xl/drawings/drawing" + n + ".xml", sh.xlsxDrawing);
        std::string drels;
        for (size_t k = 0; k < sh.xlsxMedia.size(); ++k) {
          const auto& m = sh.xlsxMedia[k];
          std::string name = "sheet" + n + "_" + std::to_string(k + 1) + "_" + m.name;
          parts.emplace_back("xl/media/" + name, m.bytes);
          drels += "<Relationship Id=\"" + Esc(m.id) + "\" Type=\"" + kRelNs + "/image\" Target=\"../media/" +
                   Esc(name) + "\"/>";
        }
        parts.emplace_back("xl/drawings/_rels/drawing" + n + ".xml.rels", RelsPart(drels));
      }
      if (!sh.comments.empty()) {
        parts.emplace_back("xl/comments" + n + ".xml", CommentsXml(sh));
        parts.emplace_back("xl/drawings/vmlDrawing" + n + ".vml", NotesVml(sh, i + 1));
      }
      if (!rels.empty())
        parts.emplace_back("xl/worksheets/_rels/sheet" + n + ".xml.rels", RelsPart(rels));
    }
    parts.emplace_back("xl/sharedStrings.xml", SharedStrings());
    return Zip(parts, out);
  }

 private:
  std::string ContentTypes() {
    std::string s = std::string(kXmlHead) +
                    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                    "<Default Extension=\"vml\" ContentType=\"application/vnd.openxmlformats-officedocument.vmlDrawing\"/>"
                    "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                    "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
                    "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>";
    for (size_t i = 0; i < book_.sheets.size(); ++i) {
      s += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i + 1) +
           ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
      if (!book_.sheets[i]->comments.empty())
        s += "<Override PartName=\"/xl/comments" + std::to_string(i + 1) +
             ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml\"/>";
      if (!book_.sheets[i]->xlsxDrawing.empty())
        s += "<Override PartName=\"/xl/drawings/drawing" + std::to_string(i + 1) +
             ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.drawing+xml\"/>";
    }
    // Picture files by their extension.
    std::set<std::string> extensions;
    for (auto& sh : book_.sheets)
      for (auto& m : sh->xlsxMedia) {
        size_t dot = m.name.rfind('.');
        if (dot != std::string::npos) extensions.insert(m.name.substr(dot + 1));
      }
    static const std::map<std::string, std::string> kTypes = {
        {"png", "image/png"}, {"jpeg", "image/jpeg"}, {"jpg", "image/jpeg"}, {"gif", "image/gif"},
        {"bmp", "image/bmp"}, {"tif", "image/tiff"}, {"tiff", "image/tiff"}, {"emf", "image/x-emf"},
        {"wmf", "image/x-wmf"}, {"svg", "image/svg+xml"}};
    for (auto& e : extensions) {
      if (e == "xml" || e == "rels" || e == "vml") continue;
      std::string lower = e;
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      auto t = kTypes.find(lower);
      s += "<Default Extension=\"" + Esc(e) + "\" ContentType=\"" +
           (t == kTypes.end() ? std::string("application/octet-stream") : t->second) + "\"/>";
    }
    return s + "</Types>";
  }
  std::string Workbook() {
    std::string s = std::string(kXmlHead) + "<workbook xmlns=\"" + kMainNs + "\" xmlns:r=\"" + kRelNs + "\">";
    if (book_.date1904) s += "<workbookPr date1904=\"1\"/>";
    s += "<bookViews><workbookView activeTab=\"" + std::to_string(book_.activeSheet) + "\"/></bookViews><sheets>";
    for (size_t i = 0; i < book_.sheets.size(); ++i) {
      const Sheet& sh = *book_.sheets[i];
      s += "<sheet name=\"" + Esc(sh.name) + "\" sheetId=\"" + std::to_string(i + 1) + "\"";
      if (sh.state == 1) s += " state=\"hidden\"";
      if (sh.state == 2) s += " state=\"veryHidden\"";
      s += " r:id=\"rId" + std::to_string(i + 1) + "\"/>";
    }
    s += "</sheets>";
    if (!book_.names.empty()) {
      s += "<definedNames>";
      for (auto& n : book_.names) {
        int on = book_.SheetIndex(n.sheet);
        if (on < 0) continue;
        s += "<definedName name=\"" + Esc(n.name) + "\"";
        if (n.scopeSheet) s += " localSheetId=\"" + std::to_string(book_.SheetIndex(n.scopeSheet)) + "\"";
        if (n.hidden) s += " hidden=\"1\"";
        s += ">" + Esc(QuotedSheetName(n.sheet->name) + "!" + AbsoluteRange(n.range)) + "</definedName>";
      }
      s += "</definedNames>";
    }
    return s + "</workbook>";
  }
  std::string WorkbookRels() {
    std::string s;
    size_t n = book_.sheets.size();
    for (size_t i = 0; i < n; ++i)
      s += "<Relationship Id=\"rId" + std::to_string(i + 1) + "\" Type=\"" + kRelNs +
           "/worksheet\" Target=\"worksheets/sheet" + std::to_string(i + 1) + ".xml\"/>";
    s += "<Relationship Id=\"rId" + std::to_string(n + 1) + "\" Type=\"" + kRelNs + "/styles\" Target=\"styles.xml\"/>";
    s += "<Relationship Id=\"rId" + std::to_string(n + 2) + "\" Type=\"" + kRelNs +
         "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    return RelsPart(s);
  }
  std::string Styles() {
    std::string s = std::string(kXmlHead) + "<styleSheet xmlns=\"" + kMainNs + "\">";
    if (!book_.customNumFormats.empty()) {
      s += "<numFmts count=\"" + std::to_string(book_.customNumFormats.size()) + "\">";
      for (auto& [id, code] : book_.customNumFormats)
        s += "<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"" + Esc(code) + "\"/>";
      s += "</numFmts>";
    }
    s += "<fonts count=\"" + std::to_string(book_.fonts.size()) + "\">";
    for (size_t i = 0; i < book_.fonts.size(); ++i) {
      const Font& f = *book_.fonts[i];
      fontIndex_[&f] = static_cast<int>(i);
      s += "<font>";
      if (f.bold) s += "<b/>";
      if (f.italic) s += "<i/>";
      if (f.strikeOut) s += "<strike/>";
      if (f.underline) s += "<u/>";
      s += "<sz val=\"" + std::to_string(f.size) + "\"/><name val=\"" + Esc(f.name) + "\"/></font>";
    }
    s += "</fonts><fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
         "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
         "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
         "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
    s += "<cellXfs count=\"" + std::to_string(book_.formats.size()) + "\">";
    static const char* const kAlign[] = {"general", "left", "center", "right", "fill", "justify", "centerContinuous", "distributed"};
    for (size_t i = 0; i < book_.formats.size(); ++i) {
      const Format& f = *book_.formats[i];
      xfIndex_[&f] = static_cast<int>(i);
      auto fi = fontIndex_.find(f.font);
      s += "<xf numFmtId=\"" + std::to_string(f.numFormat) + "\" fontId=\"" +
           std::to_string(fi == fontIndex_.end() ? 0 : fi->second) + "\" fillId=\"0\" borderId=\"0\" xfId=\"0\"";
      if (f.numFormat) s += " applyNumberFormat=\"1\"";
      if (f.alignH || f.wrap) {
        s += " applyAlignment=\"1\"><alignment";
        if (f.alignH > 0 && f.alignH < 8) s += std::string(" horizontal=\"") + kAlign[f.alignH] + "\"";
        if (f.wrap) s += " wrapText=\"1\"";
        s += "/></xf>";
      } else {
        s += "/>";
      }
    }
    return s + "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
               "</styleSheet>";
  }
  std::string SheetXml(const Sheet& sh, std::string& rels) {
    int rid = 0;
    auto rel = [&](const std::string& type, const std::string& target, bool external) {
      std::string id = "rId" + std::to_string(++rid);
      rels += "<Relationship Id=\"" + id + "\" Type=\"" + kRelNs + "/" + type + "\" Target=\"" + Esc(target) + "\"" +
              (external ? " TargetMode=\"External\"" : "") + "/>";
      return id;
    };
    std::string s = std::string(kXmlHead) + "<worksheet xmlns=\"" + kMainNs + "\" xmlns:r=\"" + kRelNs + "\">";
    if (!sh.colInfo.empty()) {
      s += "<cols>";
      for (auto& [c, ci] : sh.colInfo)
        s += "<col min=\"" + std::to_string(c + 1) + "\" max=\"" + std::to_string(c + 1) + "\" width=\"" +
             Num(ci.width >= 0 ? ci.width : 8.43) + "\"" + (ci.width >= 0 ? " customWidth=\"1\"" : "") +
             (ci.hidden ? " hidden=\"1\"" : "") + "/>";
      s += "</cols>";
    }
    s += "<sheetData>";
    // Rows with cells or settings, in order.
    std::map<int, bool> rowNumbers;
    for (auto& [r, row] : sh.rows) rowNumbers[r] = true;
    for (auto& [r, ri] : sh.rowInfo) rowNumbers[r] = true;
    for (auto& [r, unused] : rowNumbers) {
      s += "<row r=\"" + std::to_string(r + 1) + "\"";
      auto ri = sh.rowInfo.find(r);
      if (ri != sh.rowInfo.end()) {
        if (ri->second.height >= 0) s += " ht=\"" + Num(ri->second.height) + "\" customHeight=\"1\"";
        if (ri->second.hidden) s += " hidden=\"1\"";
      }
      s += ">";
      auto cells = sh.rows.find(r);
      if (cells != sh.rows.end())
        for (auto& [c, cell] : cells->second) s += CellXml(r, c, cell);
      s += "</row>";
    }
    s += "</sheetData>";
    if (!sh.merges.empty()) {
      s += "<mergeCells count=\"" + std::to_string(sh.merges.size()) + "\">";
      for (auto& m : sh.merges)
        s += "<mergeCell ref=\"" + ColumnName(m.colFirst) + std::to_string(m.rowFirst + 1) + ":" +
             ColumnName(m.colLast) + std::to_string(m.rowLast + 1) + "\"/>";
      s += "</mergeCells>";
    }
    if (!sh.hyperlinks.empty()) {
      s += "<hyperlinks>";
      for (auto& l : sh.hyperlinks) {
        s += "<hyperlink ref=\"" + RangeRef(l.range) + "\"";
        if (!l.target.empty() && l.target[0] == '#') s += " location=\"" + Esc(l.target.substr(1)) + "\"/>";
        else s += " r:id=\"" + rel("hyperlink", l.target, true) + "\"/>";
      }
      s += "</hyperlinks>";
    }
    if (!sh.xlsxDrawing.empty())
      s += "<drawing r:id=\"" + rel("drawing", "../drawings/drawing" + std::to_string(book_.SheetIndex(&sh) + 1) + ".xml", false) +
           "\"/>";
    if (!sh.comments.empty()) {
      int index = book_.SheetIndex(&sh) + 1;
      rel("comments", "../comments" + std::to_string(index) + ".xml", false);
      s += "<legacyDrawing r:id=\"" + rel("vmlDrawing", "../drawings/vmlDrawing" + std::to_string(index) + ".vml", false) +
           "\"/>";
    }
    return s + "</worksheet>";
  }
  static std::string RangeRef(const Range& r) {
    std::string a = ColumnName(r.colFirst) + std::to_string(r.rowFirst + 1);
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
    size_t shape = sheetNumber * 1024 + 1;
    for (auto& [cell, c] : sh.comments) {
      int r = cell.first, col = cell.second;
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
    if (xf != xfIndex_.end() && xf->second != 0) s += " s=\"" + std::to_string(xf->second) + "\"";
    std::string f = cell.isFormula ? "<f>" + Esc(cell.formula) + "</f>" : "";
    switch (cell.type) {
      case CELLTYPE_NUMBER: return s + ">" + f + "<v>" + Num(cell.num) + "</v></c>";
      case CELLTYPE_STRING:
        if (cell.isFormula) return s + " t=\"str\">" + f + "<v>" + Esc(cell.str) + "</v></c>";
        return s + " t=\"s\"><v>" + std::to_string(StringIndex(cell.str)) + "</v></c>";
      case CELLTYPE_BOOLEAN: return s + " t=\"b\">" + f + "<v>" + (cell.num != 0 ? "1" : "0") + "</v></c>";
      case CELLTYPE_ERROR: return s + " t=\"e\">" + f + "<v>" + ErrorText(cell.error) + "</v></c>";
      default: return s + "/>";
    }
  }
  size_t StringIndex(const std::string& str) {
    auto it = sstIndex_.find(str);
    if (it != sstIndex_.end()) return it->second;
    sst_.push_back(&str);
    return sstIndex_[str] = sst_.size() - 1;
  }
  std::string SharedStrings() {
    std::string s = std::string(kXmlHead) + "<sst xmlns=\"" + kMainNs + "\" uniqueCount=\"" +
                    std::to_string(sst_.size()) + "\">";
    for (const std::string* str : sst_) s += "<si><t xml:space=\"preserve\">" + Esc(*str) + "</t></si>";
    return s + "</sst>";
  }

  bool Zip(const std::vector<std::pair<std::string, std::string>>& parts, std::string& out) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!src) return book_.Fail("can't make the zip container");
    zip_t* zip = zip_open_from_source(src, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (!zip) {
      zip_source_free(src);
      return book_.Fail("can't make the zip container");
    }
    zip_source_keep(src);
    bool ok = true;
    for (auto& [name, data] : parts) {
      zip_source_t* part = zip_source_buffer(zip, data.data(), data.size(), 0);
      if (!part || zip_file_add(zip, name.c_str(), part, ZIP_FL_ENC_UTF_8) < 0) {
        if (part) zip_source_free(part);
        ok = false;
        break;
      }
    }
    if (!ok || zip_close(zip) < 0) {
      zip_discard(zip);
      zip_source_free(src);
      return book_.Fail("can't make the zip container");
    }
    zip_stat_t st;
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
  std::unordered_map<const Font*, int> fontIndex_;
  std::unordered_map<const Format*, int> xfIndex_;
  std::unordered_map<std::string, size_t> sstIndex_;
  std::vector<const std::string*> sst_;
};

}  // namespace

bool ReadXlsx(Book& book, const char* data, size_t size, const LoadOptions& opt) {
  XlsxReader reader(book, opt);
  return reader.Read(data, size);
}

bool WriteXlsx(Book& book, std::string& out) {
  XlsxWriter writer(book);
  return writer.Write(out);
}

}  // namespace xl
