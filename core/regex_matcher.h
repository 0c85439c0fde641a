// RegexMatcher: regular expressions over "VBScript.RegExp".
//
// The caller initialises COM before the first Execute; destroying the
// matcher releases it again (UninitCom).
#pragma once
#include "core/text.h"
#include "platform/com/com_runtime.h"

class RegexMatcher {
 public:
  RegexMatcher() = default;
  ~RegexMatcher();
  // Shares both references, copies the subject; takes its own COM count,
  // which its destruction gives back.
  RegexMatcher(const RegexMatcher& other);
  RegexMatcher& operator=(const RegexMatcher&) = delete;

  // True when Execute gave a match collection (also an empty one).
  // quoteMarker: every "#引号" of the pattern becomes a double quote.
  bool Execute(const GbkText& pattern, const GbkText& text, bool matchCase = false,
               bool multiLine = true, bool global = true, bool quoteMarker = false);
  void Noop() {}
  GbkText Pattern();
  GbkText Replace(const GbkText& replacement);
  int MatchCount();
  // number and group are 1-based. position (when given): the 0-based byte
  // offset of the text in the GBK subject, -2 when it cannot be found.
  GbkText MatchText(int number, int* position = nullptr);
  GbkText SubMatchText(int number, int group, int* position = nullptr);
  // Groups of the first match, whatever match was read last.
  int SubMatchCount();

 private:
  int BytePosition(const com::ObjectRef& match, const GbkText& found);

  com::ObjectRef regExp_;
  com::ObjectRef matches_;
  com::Variant subject_;
};
