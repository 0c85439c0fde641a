// GBK <-> UTF-16 for the host's conversions of texts (as the ANSI code page
// conversions of BSTRs do: characters GBK cannot hold become "?").
#pragma once
#include <string>
#include <string_view>

namespace axhost {
std::u16string GbkToUtf16(std::string_view gbk);
std::string Utf16ToGbk(std::u16string_view text);
}  // namespace axhost
