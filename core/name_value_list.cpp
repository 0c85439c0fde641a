/*
 * Holds ordered name/value pairs in two parallel arrays, names_ and values_, which every change
 * grows, edits or shrinks together at the same index. Form, header and JSON texts are built from
 * these pairs. Lookups go through IndexOfText, whose result is 1-based with 0 for no match, hence
 * the i - 1 indexing. UrlEncodeText and ReplacePairs are free helpers.
 */
#include "core/name_value_list.h"

#include <cstdio>

#include "platform/win32/codepage.h"

using namespace httptext;

namespace {

// JSON string contents: quotes, backslashes and control characters escaped.
// Double-byte characters are stepped over whole, so a second byte that
// happens to be 0x5C is not taken for a backslash.
GbkText EscapeJson(const GbkText& text) {
  GbkText out;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (size_t n = win32::GbkCharLength(text, i); n > 1) {
      out.append(text, i, n);
      i += n - 1;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

void NameValueList::Add(const GbkText& name, const GbkText& value, bool toUtf8) {
  names_.push_back(toUtf8 ? GbkToUtf8(name) : name);
  values_.push_back(toUtf8 ? GbkToUtf8(value) : value);
}

void NameValueList::ParseForm(const GbkText& form, bool toUtf8) {
  for (const GbkText& piece : SplitText(form, "&")) Add(TextBeforeMarker(piece, "="), TextAfterMarker(piece, "="), toUtf8);
}

GbkText NameValueList::Get(const GbkText& name) const {
  int i = IndexOfText(names_, name);
  // A result of 0 means no match and gives an empty value.
  return i > 0 ? values_[static_cast<size_t>(i - 1)] : GbkText();
}

void NameValueList::Set(const GbkText& name, const GbkText& value) {
  int i = IndexOfText(names_, name);
  if (i > 0) values_[static_cast<size_t>(i - 1)] = value;
  else Add(name, value);
}

GbkText NameValueList::ToFormText(bool encode) const {
  GbkText out;
  for (size_t i = 0; i < names_.size(); ++i)
    out += (encode ? UrlEncodeText(names_[i]) : names_[i]) + "=" + (encode ? UrlEncodeText(values_[i]) : values_[i]) + "&";
  // Drops the final "&", so the pairs a=1 and b=2 give "a=1&b=2"; no pairs give "".
  if (!out.empty()) out.pop_back();
  return out;
}

GbkText NameValueList::ToHeaderText(bool encode) const {
  GbkText out;
  for (size_t i = 0; i < names_.size(); ++i)
    out += names_[i] + ": " + (encode ? UrlEncodeText(values_[i]) : values_[i]) + "\r\n";
  // Drops the final CR LF, so the last header line has no line end.
  if (!out.empty()) out.resize(out.size() - 2);
  return out;
}

void NameValueList::Names(TextArray& names) const { names = names_; }
void NameValueList::Values(TextArray& values) const { values = values_; }

void NameValueList::Clear() {
  names_.clear();
  values_.clear();
}

void NameValueList::Remove(const GbkText& name) {
  int i = IndexOfText(names_, name);
  if (i <= 0) return;
  names_.erase(names_.begin() + (i - 1));
  values_.erase(values_.begin() + (i - 1));
}

GbkText NameValueList::ToJsonText() const {
  // Names and values are escaped in full: a backslash or a control
  // character left as it is would end or break the string.
  GbkText out = "{";
  for (size_t i = 0; i < names_.size(); ++i) out += "\"" + EscapeJson(names_[i]) + "\":\"" + EscapeJson(values_[i]) + "\",";
  // The leading brace is cut off again so that TrimMarker only removes the trailing comma; no
  // pairs give "{}".
  GbkText members = out.substr(1);
  TrimMarker(members, ",");
  return "{" + members + "}";
}

GbkText NameValueList::EscapeQuotes(const GbkText& text) { return ReplacePairs(text, {{"\"", "\\\""}}); }

GbkText NameValueList::TrimMarker(GbkText& text, const GbkText& marker) {
  if (marker.empty()) return text;
  // The marker is cut once from the end, then tested at the start of what is left; text shorter
  // than the marker is left as it is.
  if (text.size() >= marker.size() && text.compare(text.size() - marker.size(), marker.size(), marker) == 0)
    text.resize(text.size() - marker.size());
  if (text.compare(0, marker.size(), marker) == 0) text.erase(0, marker.size());
  return text;
}

GbkText UrlEncodeText(const GbkText& text) {
  static const char hex[] = "0123456789ABCDEF";
  GbkText out;
  for (unsigned char c : text) {
    if (c == '-' || c == '.' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high and low nibbles each pick a hex digit, e.g. a space (0x20) becomes %20 and GBK
      // byte 0xC4 becomes %C4.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

GbkText ReplacePairs(const GbkText& text, const std::vector<std::pair<GbkText, GbkText>>& pairs, int start, int count) {
  GbkText result = text;
  // Only the first five pairs are applied, and each pair works on the result of the pairs before
  // it.
  for (size_t p = 0; p < pairs.size() && p < 5; ++p) {
    const auto& [find, replacement] = pairs[p];
    if (find.empty()) continue;
    GbkText out;
    int from = start > 1 ? start : 1;
    int done = 0;
    size_t copied = 0;
    for (;;) {
      if (count >= 0 && done >= count) break;
      // FindText gives a 1-based position, with 0 for no match. Bytes before start are copied
      // unchanged, since copied begins at 0. For example, "a-b-c" with "-" to "+" and start 3
      // gives "a-b+c".
      int at = FindText(result, find, from);
      if (!at) break;
      out.append(result, copied, static_cast<size_t>(at - 1) - copied);
      out += replacement;
      copied = static_cast<size_t>(at - 1) + find.size();
      // The search goes on after the match in the old text, so a replacement that contains find is
      // never replaced again.
      from = static_cast<int>(copied) + 1;
      ++done;
    }
    out.append(result, copied);
    result = out;
  }
  return result;
}
