/*
 * Converts OLE dates (days since 1899-12-30, with the fraction as time of day) to Chinese lunar
 * dates, solar terms and formatted text, using packed per-year tables for 1900 to 2100.
 * LunarDateOf walks one lunar year's month lengths from its new-year day. SolarTermOf works the
 * other way: it rebuilds the Gregorian day from a lunar date and checks it against the two terms
 * of that Gregorian month. FormatLunarDate combines these with a stem-branch year that turns at
 * 立春, and converts the names it emits to GBK.
 */
#include "platform/lunar/lunar.h"

#include <cmath>
#include <cstdint>

#include "platform/civil_date.h"
#include "platform/win32/codepage.h"

namespace {

#include "platform/lunar/lunar_tables.inc"

constexpr int kFirstYear = 1900;
constexpr int kLastYear = 2100;
constexpr int64_t kOleEpoch = -25569;  // 1899-12-30 in days since 1970-01-01

using civil_date::DaysFromCivil;

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  const civil_date::Civil c = civil_date::CivilFromDays(z);
  y = static_cast<int>(c.year);
  m = c.month;
  d = c.day;
}

// The day of an OLE date; the time of day does not count (also for the
// negative dates, whose fraction counts forward from the day).
int64_t DayOf(double date) { return static_cast<int64_t>(std::trunc(date)) + kOleEpoch; }

// A year's entry packs three things: the month lengths in bits 0 to 12, indexed by position with
// the leap month in its place, where a set bit makes that month 30 days instead of 29; the leap
// month number in bits 13 to 16, with 0 meaning none; and in bits 17 to 21 the new-year day
// counted from January 20.
uint32_t YearEntry(int year) { return kLunarYears[year - kFirstYear]; }
int LeapMonthOf(int year) { return static_cast<int>((YearEntry(year) >> 13) & 0xF); }
int MonthCountOf(int year) { return LeapMonthOf(year) ? 13 : 12; }
int MonthLength(int year, int index) { return 29 + static_cast<int>((YearEntry(year) >> index) & 1); }
int64_t NewYearDay(int year) { return DaysFromCivil(year, 1, 20) + ((YearEntry(year) >> 17) & 0x1F); }

// Day of month of solar term k (0 小寒 ... 23 冬至) in a Gregorian year.
int TermDay(int year, int k) {
  // Two bits per term add 0 to 3 days to the term's base day of month.
  return kTermBaseDay[k] + static_cast<int>((kSolarTermDays[year - kFirstYear] >> (2 * k)) & 3);
}

// The range starts at the 1900 lunar new year, because earlier days have no lunar year in the
// table.
bool InRange(int64_t day) {
  return day >= NewYearDay(kFirstYear) && day <= DaysFromCivil(kLastYear, 12, 31);
}

// Counted from 立春, as the term numbers are.
const char* const kTermNames[24] = {"立春", "雨水", "惊蛰", "春分", "清明", "谷雨", "立夏", "小满",
                                    "芒种", "夏至", "小暑", "大暑", "立秋", "处暑", "白露", "秋分",
                                    "寒露", "霜降", "立冬", "小雪", "大雪", "冬至", "小寒", "大寒"};
const char* const kStems[10] = {"甲", "乙", "丙", "丁", "戊", "己", "庚", "辛", "壬", "癸"};
const char* const kBranches[12] = {"子", "丑", "寅", "卯", "辰", "巳", "午", "未", "申", "酉", "戌", "亥"};
const char* const kAnimals[12] = {"鼠", "牛", "虎", "兔", "龙", "蛇", "马", "羊", "猴", "鸡", "狗", "猪"};
const char* const kMonthNames[12] = {"正月", "二月", "三月", "四月", "五月", "六月",
                                     "七月", "八月", "九月", "十月", "冬月", "腊月"};
const char* const kDigits[10] = {"十", "一", "二", "三", "四", "五", "六", "七", "八", "九"};

// Days 1 to 9 take 初, 11 to 19 take 十 and 21 to 29 take 廿, followed by the unit digit.
std::string DayName(int day) {
  if (day == 10) return "初十";
  if (day == 30) return "三十";
  static const char* const kTens[3] = {"初", "十", "廿"};
  // Day 20 reads 廿十, as the calendar this facility follows writes it.
  return std::string(kTens[day / 10]) + kDigits[day % 10];
}

// The result stays in [0, divisor) for negative values too, for example Mod(-3, 10) is 7.
int Mod(int value, int divisor) { return ((value % divisor) + divisor) % divisor; }

}  // namespace

bool LunarDateOf(double date, int& lunarYear, int& lunarMonth, int& lunarDay, bool& leap) {
  if (!std::isfinite(date) || std::fabs(date) > 3.0e6) return false;
  const int64_t day = DayOf(date);
  if (!InRange(day)) return false;
  int y, m, d;
  CivilFromDays(day, y, m, d);
  // A day before this Gregorian year's lunar new year still belongs to the previous lunar year.
  int year = (y <= kLastYear && day >= NewYearDay(y)) ? y : y - 1;
  int64_t offset = day - NewYearDay(year);
  const int leapMonth = LeapMonthOf(year);
  // With leap month 4, indices 0 to 3 are months 1 to 4, index 4 is leap month 4, and index 5 is
  // month 5.
  for (int i = 0; i < MonthCountOf(year); ++i) {
    const int length = MonthLength(year, i);
    if (offset < length) {
      lunarYear = year;
      lunarDay = static_cast<int>(offset) + 1;
      leap = leapMonth != 0 && i == leapMonth;
      lunarMonth = (leapMonth == 0 || i < leapMonth) ? i + 1 : i;
      return true;
    }
    offset -= length;
  }
  return false;  // not reached: the range ends inside lunar year 2100
}

std::string SolarTermOf(int lunarYear, int lunarMonth, int lunarDay, bool leap, int* termNumber) {
  if (termNumber) *termNumber = 0;
  if (lunarYear < kFirstYear || lunarYear > kLastYear || lunarMonth < 1 || lunarMonth > 12 || lunarDay < 1)
    return std::string();
  const int leapMonth = LeapMonthOf(lunarYear);
  if (leap && leapMonth != lunarMonth) return std::string();
  // This inverts the mapping in LunarDateOf, so with leap month 4, month 5 maps to index 5 and
  // leap month 4 maps to index 4.
  const int index = leap ? lunarMonth : (leapMonth != 0 && lunarMonth > leapMonth ? lunarMonth : lunarMonth - 1);
  if (lunarDay > MonthLength(lunarYear, index)) return std::string();
  int64_t day = NewYearDay(lunarYear) + lunarDay - 1;
  for (int i = 0; i < index; ++i) day += MonthLength(lunarYear, i);
  int y, m, d;
  CivilFromDays(day, y, m, d);
  // Term tables stop at 2100, so a day spilling into 2101 gets no term.
  if (y > kLastYear) return std::string();
  for (int k = 2 * (m - 1); k <= 2 * (m - 1) + 1; ++k) {
    if (TermDay(y, k) != d) continue;
    // This turns the 小寒-based k into the 立春-based number, so k = 0 (小寒) gives 23 and k = 2 (立春)
    // gives 1.
    const int number = (k + 22) % 24 + 1;
    if (termNumber) *termNumber = number;
    return win32::Utf8ToGbk(kTermNames[number - 1]);
  }
  return std::string();
}

std::string FormatLunarDate(double date, const std::string& format) {
  if (!std::isfinite(date) || std::fabs(date) > 3.0e6) return std::string();
  const int64_t day = DayOf(date);
  int y, m, d;
  CivilFromDays(day, y, m, d);
  // The stem-branch year turns at the moment of 立春, not at the lunar new
  // year nor at the start of 立春's day.
  const bool tabled = y >= kFirstYear && y <= kLastYear;
  // Years outside the tables fall back to 立春 at the start of February 4.
  const int springDay = tabled ? TermDay(y, 2) : 4;
  const int springSecond = tabled ? kSpringSecond[y - kFirstYear] : 0;
  // The time of day is measured in whole seconds, and fabs makes negative dates count forward from
  // the day, as DayOf does.
  const long long second = std::llround(std::fabs(date - std::trunc(date)) * 86400.0);
  const bool beforeSpring = m < 2 || (m == 2 && (d < springDay || (d == springDay && second < springSecond)));
  const int cycleYear = beforeSpring ? y - 1 : y;
  int lunarYear = 0, lunarMonth = 0, lunarDay = 0;
  bool leap = false;
  const bool known = LunarDateOf(date, lunarYear, lunarMonth, lunarDay, leap);

  const std::string pattern = format.empty() ? win32::Utf8ToGbk("%Y年(%S)%M%D %y-%m-%d") : format;
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(pattern[i]);
    // Copying multi-byte characters whole stops a trail byte from being read as '%'.
    if (size_t n = win32::GbkCharLength(pattern, i); n > 1) {  // a multi-byte character goes over whole
      out.append(pattern, i, n);
      i += n - 1;
      continue;
    }
    if (c != '%' || i + 1 == pattern.size()) {
      out += pattern[i];
      continue;
    }
    std::string piece;
    switch (pattern[i + 1]) {
      // Offsetting by 4 makes 1984 give index 0 for both the stem and the branch, which is 甲子.
      case 'Y': piece = std::string(kStems[Mod(cycleYear - 4, 10)]) + kBranches[Mod(cycleYear - 4, 12)]; break;
      case 'S': piece = kAnimals[Mod(cycleYear - 4, 12)]; break;
      // When the date has no lunar equivalent, %M and %D expand to nothing.
      case 'M': if (known) piece = std::string(leap ? "闰" : "") + kMonthNames[lunarMonth - 1]; break;
      case 'D': if (known) piece = DayName(lunarDay); break;
      case 'y': piece = std::to_string(y); break;
      case 'm': piece = std::to_string(m); break;
      case 'd': piece = std::to_string(d); break;
      // For an unknown directive, only the '%' is copied here, and the next character is handled
      // on the next pass.
      default: out += pattern[i]; continue;
    }
    out += win32::Utf8ToGbk(piece);
    ++i;
  }
  return out;
}
