/*
 * Provides the program's text helpers: date and time formatting through the Windows locale
 * functions, conversions between GBK, UTF-8 and UTF-16, and small value helpers. FormatDateTime
 * picks a date picture and a time picture from kPictures and hands them to
 * FormatDateTimeWithPatterns, which formats a SYSTEMTIME built from the OLE date. The code-page
 * conversions cut their input at the first zero byte, and the UTF-16 results carry a terminating
 * zero unit.
 */
#include "core/text.h"

#include <cstdlib>
#include <cstring>

#include "platform/win32/codepage.h"
#include "platform/win32/datetime.h"
#include "platform/xcgui/xcgui_import.h"

namespace {

struct Pictures {
  const char* date;
  const char* time;
  const char* monthDay;
  const char* hourMinute;
  const char* minuteSecond;
};

// Rows are styles 0..3. The trailing space of each date picture separates the date from the time
// when both are printed.
const Pictures kPictures[4] = {
    {"yyyy年MM月dd日 ", "hh时mm分ss秒", "MM月dd日", "hh时mm分", "mm分ss秒"},
    {"yyyy-MM-dd ", "hh:mm:ss", "MM-dd", "hh:mm", "mm:ss"},
    {"yyyy/MM/dd ", "hh/mm/ss", "MM/dd", "hh/mm", "mm/ss"},
    {"yyyyMMdd", "hhmmss", "MMdd", "hhmm", "mmss"},
};

std::string TrimBlanks(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
  // The search continues past the inserted text, so a replacement that contains the searched text
  // is not replaced again.
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
}

// The text up to its first zero byte, as the Windows conversions read it.
std::string UpToZero(const std::string& s) { return s.substr(0, std::strlen(s.c_str())); }

}  // namespace

double CurrentDateTime() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  double v = 0;
  SystemTimeToVariantTime(&now, &v);
  return v;
}

GbkText FormatDateTime(DateTime dateTime, int style, int part) {
  double when = dateTime ? *dateTime : CurrentDateTime();
  if (style < 0 || style > 3) style = 0;
  const Pictures& p = kPictures[style];
  std::string datePicture = p.date;
  std::string timePicture = p.time;
  // part 0 gives date and time, 1 the date only (trailing space trimmed), 2 the month and day, 3
  // the time only, 4 hour and minute, 5 minute and second. For example, style 1 with part 4 gives
  // "hh:mm" and no date.
  if (part >= 3 && part <= 5) datePicture.clear();
  if (part >= 1 && part <= 2) timePicture.clear();
  if (part == 1) datePicture = TrimBlanks(datePicture);
  if (part == 2) datePicture = p.monthDay;
  if (part == 4) timePicture = p.hourMinute;
  if (part == 5) timePicture = p.minuteSecond;
  // LOCALE_ITIME 1 means a 24-hour clock, and "HH" is the 24-hour picture.
  if (GetLocaleTimeFlag() == 1) ReplaceAll(timePicture, "hh", "HH");
  return FormatDateTimeWithPatterns(when, datePicture, timePicture, false);
}

int GetLocaleTimeFlag() {
  // The blank prefill bounds strnlen to 4 even if the call writes nothing. atoi of blanks gives 0,
  // the 12-hour setting.
  char buffer[4] = {' ', ' ', ' ', ' '};
  GetLocaleInfoA(0, LOCALE_ITIME, buffer, 4);
  return std::atoi(std::string(buffer, strnlen(buffer, 4)).c_str());
}

GbkText FormatDateTimeWithPatterns(DateTime dateTime, const GbkText& datePicture,
                                   const GbkText& timePicture, bool force24Hour) {
  SYSTEMTIME st;
  if (!VariantTimeToSystemTime(dateTime ? *dateTime : CurrentDateTime(), &st)) return "";
  std::string dateText, timeText;
  char buffer[50];
  // A picture of two characters or fewer, including an empty one, produces no text for its part.
  if (datePicture.size() > 2) {
    // The leading zero makes a failed format call yield empty text.
    buffer[0] = 0;
    GetDateFormatA(0, 0, &st, datePicture.c_str(), buffer, 50);
    dateText = buffer;
  }
  if (timePicture.size() > 2) {
    buffer[0] = 0;
    GetTimeFormatA(0, force24Hour ? TIME_FORCE24HOURFORMAT : 0, &st, timePicture.c_str(), buffer, 50);
    timeText = buffer;
  }
  return dateText + timeText;
}

GbkText Utf8ToGbk(const std::string& utf8) { return win32::Utf8ToGbk(UpToZero(utf8)); }

std::string GbkToUtf8(const GbkText& text) { return win32::GbkToUtf8(UpToZero(text)); }

ByteSet MultiByteToUtf16(const std::string& text, int codePage) {
  std::u16string units = win32::MultiByteToUtf16(UpToZero(text), static_cast<UINT>(codePage));
  // The terminating zero unit lets the ByteSet be passed as a WCHAR text.
  units.push_back(0);
  return ByteSet(reinterpret_cast<const char*>(units.data()), units.size() * 2);
}

std::string Utf16ToMultiByte(const ByteSet& data, int codePage) {
  std::u16string units(data.size() / 2, u'\0');
  std::memcpy(units.data(), data.data(), units.size() * 2);
  // The text is cut at its first zero unit before conversion.
  units.resize(std::char_traits<char16_t>::length(units.c_str()));
  return win32::Utf16ToMultiByte(units, static_cast<UINT>(codePage));
}

ByteSet AnsiToUtf16(const GbkText& text, int* length) {
  int needed = XC_AnsiToUnicode(text.c_str(), -1, nullptr, 0);
  if (length) *length = needed;
  // A failed count still yields one zero unit, which is an empty UTF-16 text.
  if (needed <= 0) return ByteSet(2, '\0');
  ByteSet out(static_cast<size_t>(needed) * 2, '\0');
  XC_AnsiToUnicode(text.c_str(), -1, reinterpret_cast<WCHAR*>(out.data()), needed);
  return out;
}

GbkText Utf16ToAnsi(const ByteSet& data) {
  // Fewer than two bytes hold no complete unit.
  if (data.size() < 2) return "";
  // The kit reads up to the zero unit: make sure there is one.
  std::u16string units(data.size() / 2, u'\0');
  std::memcpy(units.data(), data.data(), units.size() * 2);
  int needed = XC_UnicodeToAnsi(units.c_str(), -1, nullptr, 0);
  if (needed <= 0) return "";
  std::string out(static_cast<size_t>(needed), '\0');
  XC_UnicodeToAnsi(units.c_str(), -1, out.data(), needed);
  return UpToZero(out);
}

uint32_t MakeRgb(int red, int green, int blue) {
  // Red goes in the low byte, then green, then blue, each masked to 8 bits. For example,
  // MakeRgb(255, 128, 0) is 0x0080FF.
  return static_cast<uint32_t>(red & 255) | (static_cast<uint32_t>(green & 255) << 8) |
         (static_cast<uint32_t>(blue & 255) << 16);
}

ByteSet TrimTrailingZeroBytes(const ByteSet& data) {
  ByteSet copy = data;
  // Every trailing zero byte goes, so an all-zero input gives an empty set.
  for (size_t i = 0; i < data.size() && !copy.empty() && copy.back() == '\0'; ++i) copy.pop_back();
  return copy;
}

const char* TextPointer(const GbkText& text) { return text.c_str(); }

const char* ByteSetDataPointer(const ByteSet* data) { return data ? data->data() : nullptr; }

int32_t TickMilliseconds() {
  SYSTEM_TIMEOFDAY_INFORMATION info{};
  NtQuerySystemInformation(SystemTimeOfDayInformation, &info, sizeof info, nullptr);
  // The difference is in 100-ns units, so dividing by 10000 gives milliseconds since boot, cut to
  // 32 bits.
  return static_cast<int32_t>((info.CurrentTime - info.BootTime) / 10000);
}

// A size of zero or less gives an empty set.
ByteSet AllocByteSet(int size) { return ByteSet(size > 0 ? static_cast<size_t>(size) : 0, '\0'); }
