// Ordered name/value pairs (a name may repeat; lookups take the first
// match) from which form bodies, header blocks and flat JSON objects are
// built. Texts are GBK. Copies share nothing.
#pragma once
#include <utility>
#include <vector>

#include "core/http_request.h"

class NameValueList {
 public:
  // With toUtf8, name and value are converted from GBK to UTF-8 first.
  void Add(const GbkText& name, const GbkText& value, bool toUtf8 = false);
  // Pieces between "&": the name before the first "=", the value after the
  // last; a piece without "=" adds an empty pair.
  void ParseForm(const GbkText& form, bool toUtf8 = false);
  GbkText Get(const GbkText& name) const;
  // Changes the first pair of that name, or adds one.
  void Set(const GbkText& name, const GbkText& value);
  // name=value joined by "&"; with encode, names and values URL-encoded.
  GbkText ToFormText(bool encode = false) const;
  // "name: value" lines joined by CR LF; with encode, values URL-encoded.
  GbkText ToHeaderText(bool encode = false) const;
  void Names(TextArray& names) const;
  void Values(TextArray& values) const;
  void Clear();
  void Remove(const GbkText& name);
  // A flat object of string members, in the order of the pairs.
  GbkText ToJsonText() const;
  static GbkText EscapeQuotes(const GbkText& text);
  // Cuts the marker once from the end, then once from the start; changes
  // text and returns it.
  static GbkText TrimMarker(GbkText& text, const GbkText& marker);

 private:
  TextArray names_;
  TextArray values_;
};

// Keeps - . 0-9 A-Z a-z; every other byte becomes %XX (upper-case hex).
GbkText UrlEncodeText(const GbkText& text);

// Applies the pairs in turn, each to every occurrence at or after byte
// start (1-based), at most count replacements per pair (-1: all).
GbkText ReplacePairs(const GbkText& text, const std::vector<std::pair<GbkText, GbkText>>& pairs, int start = 1,
                     int count = -1);
