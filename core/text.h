// Text, code-page and date helpers used all over the program.
//
// GbkText is the program's own text form (code page 936). ByteSet is a run
// of bytes; UTF-16 texts travel in one as little-endian 16-bit units with a
// terminating zero unit.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/win32/win_types.h"

using GbkText = std::string;
using ByteSet = std::string;

// An OLE Automation date; nullopt means the current local time.
using DateTime = std::optional<double>;

double CurrentDateTime();

// style 0..3 selects the picture column (others count as 0); part 0..5 selects
// the pictures (others count as 0). Empty text for an invalid date.
GbkText FormatDateTime(DateTime dateTime = std::nullopt, int style = 0, int part = 0);
int GetLocaleTimeFlag();
GbkText FormatDateTimeWithPatterns(DateTime dateTime, const GbkText& datePicture = "",
                                   const GbkText& timePicture = "", bool force24Hour = false);

GbkText Utf8ToGbk(const std::string& utf8);
std::string GbkToUtf8(const GbkText& text);
ByteSet MultiByteToUtf16(const std::string& text, int codePage = 65001);
std::string Utf16ToMultiByte(const ByteSet& data, int codePage = 0);

// Through the UI kit's own conversions; every text for the kit passes here.
ByteSet AnsiToUtf16(const GbkText& text, int* length = nullptr);
GbkText Utf16ToAnsi(const ByteSet& data);

// The UTF-16 units of a ByteSet made by AnsiToUtf16, for the kit's calls.
inline const WCHAR* WideText(const ByteSet& data) {
  return reinterpret_cast<const WCHAR*>(data.c_str());
}

uint32_t MakeRgb(int red, int green, int blue);
ByteSet TrimTrailingZeroBytes(const ByteSet& data);
const char* TextPointer(const GbkText& text);
const char* ByteSetDataPointer(const ByteSet* data);
int32_t TickMilliseconds();
ByteSet AllocByteSet(int size);
