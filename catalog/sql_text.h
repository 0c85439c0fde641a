// Building SQL and CSV text from GBK values. Every value that goes into a
// statement or a CSV field passes here, so a quote inside a value stays part
// of the value. Quotes are doubled in the UTF-8 form the database receives;
// the scans step over valid multi-byte characters whole (a trail byte may
// equal '`', '\' or '_' and must not be taken for one) and over nothing else.
#pragma once
#include <string>
#include <vector>

#include "core/text.h"

// Doubles every occurrence of the single-byte character quote.
GbkText DoubleQuoteChar(const GbkText& text, char quote);

// Text for use between single quotes of an SQL string literal.
inline GbkText SqlEscape(const GbkText& text) { return DoubleQuoteChar(text, '\''); }

// A name from a file (a sheet's) as an SQL identifier: between double
// quotes, inner ones doubled in the UTF-8 text the database receives.
GbkText SqlIdentifier(const GbkText& name);

// The same for the SQL of the ADO provider, whose names stand between
// brackets: "[" + name with every "]" doubled + "]".
GbkText BracketIdentifier(const GbkText& name);

// A value compared with a TEXT column: a plain decimal number stays bare (as
// the statements write ids), anything else becomes a quoted literal; both
// compare equal to the same cell texts.
GbkText SqlValue(const GbkText& text);

// One CSV field: the text between double quotes, inner ones doubled.
GbkText CsvField(const GbkText& text);

// Splits at every single-byte separator; an empty text between two
// separators is a part, a separator at the very end adds none.
std::vector<GbkText> SplitGbk(const GbkText& text, char separator);
