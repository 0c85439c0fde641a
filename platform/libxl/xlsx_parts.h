// What the .xlsx reader and writer share: the expat parser that runs over
// the package's XML parts, the relationship parts and how their targets
// resolve, the element order the worksheet and workbook parts prescribe, and
// the names of fill patterns and border styles.
#pragma once
#include <expat.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace xl {

// Unpacked parts are read in chunks and never beyond this, whatever sizes the
// archive claims.
constexpr size_t kMaxPart = 256u << 20;

enum class PartRead { kOk, kMissing, kTooLarge, kBad };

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
  // Parses a part as it unpacks, never holding more than a slice of it
  // (and the element a handler holds, see Hold).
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
  // Inside a handler: where the element's tag starts in the text, and where
  // the tag being handled ends; the depth of the element (the root is 0).
  size_t TagStart() const { return static_cast<size_t>(XML_GetCurrentByteIndex(parser_)); }
  size_t TagEnd() const { return TagStart() + static_cast<size_t>(XML_GetCurrentByteCount(parser_)); }
  int Depth() const { return depth_; }
  // In a start handler: keeps the part's bytes from this tag on (the part
  // itself is parsed as it comes and not kept), until Held takes them.
  void Hold() {
    holding_ = true;
    holdFrom_ = TagStart();
  }
  // In an end handler: the bytes held, up to the end of this tag.
  std::string Held() {
    holding_ = false;
    size_t end = TagEnd();
    if (holdFrom_ < windowStart_ || end < holdFrom_ || end - windowStart_ > window_.size()) return std::string();
    return window_.substr(holdFrom_ - windowStart_, end - holdFrom_);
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
    auto* self = static_cast<XmlParser*>(u);
    self->start_(Local(name), attrs);
    ++self->depth_;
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
    if (self->text_) self->text_(s, len);
    self->lastEventEnd_ = self->TagEnd();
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
      if (n) window_.append(data, n);
      ok = XML_Parse(p, data, static_cast<int>(n), n == 0) == XML_STATUS_OK;
      if (!ok || n == 0) break;
      if (!holding_ && lastEventEnd_ > windowStart_) {
        window_.erase(0, std::min(window_.size(), lastEventEnd_ - windowStart_));
        windowStart_ = lastEventEnd_;
      }
    }
    window_ = std::string();
    parser_ = nullptr;
    XML_ParserFree(p);
    return ok && read && !stopped_ ? PartRead::kOk : PartRead::kBad;
  }

  Start start_;
  End end_;
  Text text_;
  XML_Parser parser_ = nullptr;
  int depth_ = 0;
  bool stopped_ = false;
  // The part's bytes from windowStart_ on: those of the element being held,
  // else the few after the last event reported, where the next one starts.
  std::string window_;
  size_t windowStart_ = 0, lastEventEnd_ = 0;
  bool holding_ = false;
  size_t holdFrom_ = 0;
};

// A zip archive opened with flags (ZIP_RDONLY, ZIP_TRUNCATE) on a buffer
// source over data..size, which the archive owns and *source names; null,
// with nothing left open, when libzip cannot open it.
zip_t* OpenZipOnBuffer(const void* data, size_t size, int flags, zip_source_t** source = nullptr);

// Fill patterns (19) and border styles (14) by their number in the model.
extern const char* const kPatterns[];
extern const char* const kStyles[];

// The order in which the worksheet and workbook parts have the children of
// their root; an element's place in it (one past the end for one it lacks).
extern const std::vector<std::string> kSheetOrder;
extern const std::vector<std::string> kWorkbookOrder;
int SheetPlace(const char* n);
int WorkbookPlace(const char* n);

// Text as XML content or attribute value: markup characters escaped, control
// characters other than tab and line breaks left out.
std::string Esc(const std::string& u);

extern const char* const kRelNs;

// Resolves a relationship target against the folder of the part that refers to it.
std::string Resolve(const std::string& base, const std::string& target);

// The folder of a part, with its slash ("" at the top), against which its
// relationships resolve.
std::string PartFolder(const std::string& part);

// Where a part's relationships are kept: "_rels/<name>.rels" in its folder.
std::string RelsPartOf(const std::string& part);

// One <Relationship> of a .rels part; an attribute it lacks is null.
struct Relationship {
  const char* id;
  const char* target;
  const char* mode;  // TargetMode
  std::string type;  // "" when it has none
};

// Calls each for every relationship of a .rels part; false when the part is not XML.
bool ParseRelationships(XmlParser& p, const std::string& xml, const std::function<void(const Relationship&)>& each);

}  // namespace xl
