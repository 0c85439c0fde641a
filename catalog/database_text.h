// The conversions at the catalog database's edge (GBK inside, UTF-8 in
// SQLite), with the results of core's Utf8ToGbk and GbkToUtf8. Whole CSV
// tables cross here at start-up, so the usual text goes through lookup
// tables built once from the code-page functions; text the tables do not
// cover (bytes that do not decode, characters outside the BMP, zero bytes)
// takes core's conversion, so the result is always the same.
#pragma once
#include <string_view>

#include "core/text.h"

GbkText DatabaseTextToGbk(std::string_view utf8);
std::string GbkToDatabaseText(std::string_view gbk);
