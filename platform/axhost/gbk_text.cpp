/*
 * Forwards the host's GBK and UTF-16 text conversions to the win32 code page 936 routines.
 */
#include "gbk_text.h"

#include "platform/win32/codepage.h"

namespace axhost {

std::u16string GbkToUtf16(std::string_view gbk) { return win32::GbkToUtf16(gbk); }

std::string Utf16ToGbk(std::u16string_view text) { return win32::Utf16ToGbk(text); }

}  // namespace axhost
