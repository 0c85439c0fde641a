#include "catalog/sql_text.h"

#include "platform/sqlite/sqlite_policy.h"
#include "platform/win32/codepage.h"

namespace {

size_t CharLength(const GbkText& text, size_t i) { return win32::GbkCharLength(text, i); }

}  // namespace

GbkText DoubleQuoteChar(const GbkText& text, char quote) {
  // No quote byte: none after the conversion either, which turns every
  // multi-byte sequence and every invalid byte into non-ASCII characters.
  if (text.find(quote) == GbkText::npos) return text;  // the common case
  // The quotes are doubled in the UTF-8 text the database receives, so no
  // byte the conversion reads otherwise than a scan would (a broken lead
  // byte before a quote) can leave one bare. The result comes back in the
  // program's code page, which converts to exactly that text again.
  std::string utf8 = win32::GbkToUtf8(text);
  std::string out;
  out.reserve(utf8.size() + 8);
  for (char c : utf8) {
    out.push_back(c);
    if (c == quote) out.push_back(quote);
  }
  return win32::Utf8ToGbk(out);
}

// As DoubleQuoteChar: quoted in UTF-8 (a trail byte may equal "]"), by the
// program's one quoting routine.
GbkText QuotedName(const GbkText& name, char open, char close) {
  return win32::Utf8ToGbk(sqlite_policy::QuoteIdentifier(win32::GbkToUtf8(name), open, close));
}

GbkText SqlIdentifier(const GbkText& name) { return QuotedName(name, '"', '"'); }

GbkText BracketIdentifier(const GbkText& name) { return QuotedName(name, '[', ']'); }

GbkText SqlValue(const GbkText& text) {
  bool number = !text.empty() && text.size() < 19;
  for (size_t i = 0; number && i < text.size(); ++i)
    number = (text[i] >= '0' && text[i] <= '9') || (i == 0 && text[i] == '-' && text.size() > 1);
  // A leading zero would be dropped by the number: 07 must stay the text 07.
  size_t digits = text[0] == '-' ? 1 : 0;
  if (number && text[digits] == '0' && text.size() > digits + 1) number = false;
  return number ? text : "'" + SqlEscape(text) + "'";
}

GbkText CsvField(const GbkText& text) { return "\"" + DoubleQuoteChar(text, '"') + "\""; }

std::vector<GbkText> SplitGbk(const GbkText& text, char separator) {
  std::vector<GbkText> parts;
  GbkText current;
  for (size_t i = 0; i < text.size();) {
    size_t n = CharLength(text, i);
    if (n == 1 && text[i] == separator) {
      parts.push_back(current);
      current.clear();
    } else {
      current.append(text, i, n);
    }
    i += n;
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}
