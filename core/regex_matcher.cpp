/*
 * Wraps one VBScript.RegExp object. Execute builds a fresh object, sets its options and pattern,
 * and keeps both the subject and the match collection that comes back. Replace, MatchCount,
 * MatchText, SubMatchText and SubMatchCount all work on that stored subject and collection, so
 * they always read the most recent Execute. The component counts positions in UTF-16 units while
 * the program works in GBK bytes, so byte positions are found by converting the subject back to
 * GBK.
 */
#include "core/regex_matcher.h"

#include "core/ui_helpers.h"

// This matcher's references are released before its COM count is given back.
RegexMatcher::~RegexMatcher() {
  matches_.reset();
  regExp_.reset();
  subject_ = com::Variant();
  UninitCom();
}

RegexMatcher::RegexMatcher(const RegexMatcher& other)
    : regExp_(other.regExp_), matches_(other.matches_), subject_(other.subject_) {
  InitCom();
}

bool RegexMatcher::Execute(const GbkText& pattern, const GbkText& text, bool matchCase, bool multiLine,
                           bool global, bool quoteMarker) {
  // Both old references go first, so a failed Execute leaves matches_ null and returns false
  // instead of reporting the previous collection.
  regExp_.reset();
  matches_.reset();
  regExp_ = com::CreateObject("VBScript.RegExp");
  // IgnoreCase is the inverse of matchCase, so the default matchCase = false gives a
  // case-insensitive search.
  com::PutProperty(regExp_, "IgnoreCase", com::Variant::FromBool(!matchCase));
  com::PutProperty(regExp_, "Multiline", com::Variant::FromBool(multiLine));
  com::PutProperty(regExp_, "Singleline", com::Variant::FromBool(true));  // refused; harmless
  com::PutProperty(regExp_, "Global", com::Variant::FromBool(global));
  GbkText p = pattern;
  if (quoteMarker) {
    // The search resumes one byte after the inserted quote. For example, the pattern a#引号b becomes
    // a"b.
    const GbkText marker = "#引号";
    for (size_t at = p.find(marker); at != GbkText::npos; at = p.find(marker, at + 1))
      p.replace(at, marker.size(), 1, '"');
  }
  com::PutProperty(regExp_, "Pattern", com::Variant::FromGbk(p));
  // The subject is kept because Replace and BytePosition need the same text later.
  subject_ = com::Variant::FromGbk(text);
  com::Variant found = com::CallMethod(regExp_, "Execute", {subject_});
  // Only an object result counts as a collection; any other variant type leaves matches_ null.
  if (found.type == com::Variant::Type::Object) matches_ = found.object;
  return matches_ != nullptr;
}

GbkText RegexMatcher::Pattern() {
  if (!regExp_) return "";
  return com::GetProperty(regExp_, "Pattern").ToGbk();
}

GbkText RegexMatcher::Replace(const GbkText& replacement) {
  return com::CallMethod(regExp_, "Replace", {subject_, com::Variant::FromGbk(replacement)}).ToGbk();
}

int RegexMatcher::MatchCount() { return com::GetProperty(matches_, "Count").ToInt(); }

// The byte offset in the GBK subject of `found`, looked for from the
// match's start: FirstIndex counts UTF-16 units, so the subject's text
// before it is converted to learn its length in GBK bytes.
int RegexMatcher::BytePosition(const com::ObjectRef& match, const GbkText& found) {
  // For example, take the subject 中a and the match a. FirstIndex is 1, and the one unit 中 converts
  // to 2 GBK bytes, so the search starts at byte 2 and returns 2.
  int firstIndex = com::GetProperty(match, "FirstIndex").ToInt();
  auto units = subject_.AsText();
  // Gives -2 when the subject is not text or the index falls outside it.
  if (!units || firstIndex < 0 || static_cast<size_t>(firstIndex) > units->size()) return -2;
  size_t start = com::BstrToGbk(units->substr(0, firstIndex)).size();
  size_t at = com::BstrToGbk(*units).find(found, start);
  return at == GbkText::npos ? -2 : static_cast<int>(at);
}

GbkText RegexMatcher::MatchText(int number, int* position) {
  // The component's Item is 0-based, hence number - 1.
  com::Variant item = com::GetProperty(matches_, "Item", {com::Variant::FromInt(number - 1)});
  if (item.type != com::Variant::Type::Object) {
    if (position) *position = -2;
    return "";
  }
  GbkText value = com::GetProperty(item.object, "Value").ToGbk();
  if (position) *position = BytePosition(item.object, value);
  return value;
}

GbkText RegexMatcher::SubMatchText(int number, int group, int* position) {
  com::Variant item = com::GetProperty(matches_, "Item", {com::Variant::FromInt(number - 1)});
  if (item.type != com::Variant::Type::Object) {
    if (position) *position = -2;
    return "";
  }
  com::Variant groups = com::GetProperty(item.object, "SubMatches");
  // The group's position is looked up from the start of its whole match, so it gives the first
  // occurrence of that text at or after the match start.
  GbkText value = com::GetProperty(groups.object, "Item", {com::Variant::FromInt(group - 1)}).ToGbk();
  if (position) *position = BytePosition(item.object, value);
  return value;
}

int RegexMatcher::SubMatchCount() {
  // This always reads Item(0), whichever match the caller asked about before.
  com::Variant item = com::GetProperty(matches_, "Item", {com::Variant::FromInt(0)});
  com::Variant groups = com::GetProperty(item.object, "SubMatches");
  return com::GetProperty(groups.object, "Count").ToInt();
}
