/*
 * Checks the conversions between OLE variant dates and SYSTEMTIME, the date and time pictures
 * under a Chinese and an English locale, and the performance counter. Date and Time call the A
 * functions with a zeroed 100-byte buffer, so a failed call shows up as an empty string.
 */
#include "platform/win32/datetime.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/codepage.h"
#include "test_support.h"

namespace {

SYSTEMTIME At(int y, int mo, int d, int h, int mi, int s) {
  SYSTEMTIME t{};
  t.wYear = y, t.wMonth = mo, t.wDay = d, t.wHour = h, t.wMinute = mi, t.wSecond = s;
  return t;
}

// The picture is converted to GBK and the result back to UTF-8, so Chinese pictures and expected
// texts can be written as UTF-8 literals; Time passes its picture unconverted.
std::string Date(const SYSTEMTIME& t, const char* picture) {
  char out[100] = {};
  GetDateFormatA(0, 0, &t, win32::Utf8ToGbk(picture).c_str(), out, 100);
  return win32::GbkToUtf8(out);
}

std::string Time(const SYSTEMTIME& t, const char* picture, DWORD flags = 0) {
  char out[100] = {};
  GetTimeFormatA(0, flags, &t, picture, out, 100);
  return out;
}

TEST(VariantTime, ConvertsOleDatesAndRejectsOutOfRange) {
  struct Case {
    double v;
    int y, mo, d, h, mi, s, wday;
  } cases[] = {
      {0.0, 1899, 12, 30, 0, 0, 0, 6},
      {43941.5451388889, 2020, 4, 20, 13, 5, 0, 1},
      {-1.25, 1899, 12, 29, 6, 0, 0, 5},     // the fraction is the time even before 1899-12-30
      {-1.9999999, 1899, 12, 30, 0, 0, 0, 6},  // 12-29 23:59:59.99 rounds up to the next day
      {-0.9999999, 1899, 12, 31, 0, 0, 0, 0},
      {1.9999999, 1900, 1, 1, 0, 0, 0, 1},
      {-657434.0, 100, 1, 1, 0, 0, 0, 5},    // first valid day
      {2958465.9999, 9999, 12, 31, 23, 59, 51, 5},
  };
  // Whole days count from 1899-12-30 and the fraction is the time of day: 0.5451388889 × 86400 =
  // 47100 seconds, which is 13:05:00.
  for (const Case& c : cases) {
    SYSTEMTIME t{};
    ASSERT_TRUE(VariantTimeToSystemTime(c.v, &t)) << c.v;
    EXPECT_EQ(t.wYear, c.y);
    EXPECT_EQ(t.wMonth, c.mo);
    EXPECT_EQ(t.wDay, c.d);
    EXPECT_EQ(t.wHour, c.h);
    EXPECT_EQ(t.wMinute, c.mi);
    EXPECT_EQ(t.wSecond, c.s) << c.v;
    EXPECT_EQ(t.wDayOfWeek, c.wday) << c.v;
  }
  SYSTEMTIME t;
  EXPECT_FALSE(VariantTimeToSystemTime(-657435.0, &t));
  EXPECT_FALSE(VariantTimeToSystemTime(2958466.0, &t));
  // The NaN from 0.0 / 0.0 is rejected like an out-of-range day.
  EXPECT_FALSE(VariantTimeToSystemTime(0.0 / 0.0, &t));
  double back = 0;
  SYSTEMTIME when = At(2020, 4, 20, 13, 5, 9);
  ASSERT_TRUE(SystemTimeToVariantTime(&when, &back));
  ASSERT_TRUE(VariantTimeToSystemTime(back, &t));
  EXPECT_EQ(t.wSecond, 9);
}

TEST(DateFormat, PicturesUnderBothLocales) {
  SYSTEMTIME t = At(2020, 4, 5, 13, 5, 9);  // a Sunday
  {
    testing_support::ScopedLocale zh("zh_CN.UTF-8");
    EXPECT_EQ(Date(t, "yyyy年MM月dd日 "), "2020年04月05日 ");
    EXPECT_EQ(Date(t, "yyyy-M-d dddd"), "2020-4-5 星期日");
    EXPECT_EQ(Time(t, "hh:mm:ss"), "01:05:09");
    EXPECT_EQ(Time(t, "HH:mm:ss"), "13:05:09");
    // The force flag turns hh into 13 instead of 01.
    EXPECT_EQ(Time(t, "hh:mm:ss", TIME_FORCE24HOURFORMAT), "13:05:09");
    char flag[4] = {};
    // LOCALE_ITIME is "1" for a 24-hour clock and "0" for a 12-hour one.
    GetLocaleInfoA(0, LOCALE_ITIME, flag, 4);
    EXPECT_STREQ(flag, "1");
  }
  {
    testing_support::ScopedLocale en("en_US.UTF-8");
    EXPECT_EQ(Date(t, "dddd, 'd' d"), "Sunday, d 5");
    EXPECT_EQ(Date(t, "yyMMdd"), "200405");
    char flag[4] = {};
    GetLocaleInfoA(0, LOCALE_ITIME, flag, 4);
    EXPECT_STREQ(flag, "0");
  }
  // Midnight and noon on a 12-hour clock.
  EXPECT_EQ(Time(At(2020, 1, 1, 0, 0, 0), "h:mm"), "12:00");
  // On a 12-hour clock, hour 0 and hour 12 both read 12.
  EXPECT_EQ(Time(At(2020, 1, 1, 12, 30, 0), "hh:mm"), "12:30");
  char small[4];
  // "2020-04-05" needs 11 bytes with its terminator, so a 4-byte buffer fails with 0 and a size
  // query returns 11.
  EXPECT_EQ(GetDateFormatA(0, 0, &t, "yyyy-MM-dd", small, 4), 0) << "buffer too small";
  EXPECT_EQ(GetDateFormatA(0, 0, &t, "yyyy-MM-dd", nullptr, 0), 11) << "size query";
}

TEST(DateFormat, QuotedTextOfBothPicturesGoesOutAsItIs) {
  SYSTEMTIME t = At(2020, 4, 5, 13, 5, 9);
  // Captureless lambdas convert to this pointer, so one quoting check covers both pictures; an
  // unclosed quote such as 'M still writes the rest literally.
  const struct {
    std::string (*format)(const SYSTEMTIME&, const char*);
    const char* picture;
    const char* text;
  } cases[] = {
      {[](const SYSTEMTIME& t, const char* p) { return Date(t, p); }, "'yy' yy 'M", "yy 20 M"},
      {[](const SYSTEMTIME& t, const char* p) { return Time(t, p); }, "'HH' HH 'mm", "HH 13 mm"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.format(t, c.picture), c.text) << c.picture;
}

// Only checks that the frequency is positive and that two consecutive readings never go backwards.
TEST(Clock, PerformanceCounterIsMonotonic) {
  LARGE_INTEGER a, b, f;
  ASSERT_TRUE(QueryPerformanceFrequency(&f));
  ASSERT_TRUE(QueryPerformanceCounter(&a));
  ASSERT_TRUE(QueryPerformanceCounter(&b));
  EXPECT_GT(f.QuadPart, 0);
  EXPECT_GE(b.QuadPart, a.QuadPart);
}

}  // namespace
