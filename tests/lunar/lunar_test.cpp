// The lunar-calendar facility against known dates of the Chinese calendar,
// and its tables against themselves over the whole range.
#include "platform/lunar/lunar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/win32/codepage.h"

namespace {

// OLE date of a Gregorian day (days since 1899-12-30), with a time of day.
double Ole(int y, int m, int d, double time = 0.5) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<double>(era * 146097 + doe - 719468 + 25569) + time;
}

std::string Format(double date, const char* utf8Format) {
  return win32::GbkToUtf8(FormatLunarDate(date, win32::Utf8ToGbk(utf8Format)));
}

TEST(LunarDateTest, KnownDates) {
  struct Case {
    int y, m, d;
    int lunarYear, lunarMonth, lunarDay;
    bool leap;
    const char* text;  // "%Y年(%S)%M%D"
  } cases[] = {
      {2020, 1, 25, 2020, 1, 1, false, "己亥年(猪)正月初一"},  // new year before 立春
      {2020, 2, 4, 2020, 1, 11, false, "己亥年(猪)正月十一"},  // noon: 立春 comes at 17:03
      {2020, 4, 19, 2020, 3, 27, false, "庚子年(鼠)三月廿七"},
      {2020, 6, 1, 2020, 4, 10, true, "庚子年(鼠)闰四月初十"},
      {2023, 3, 22, 2023, 2, 1, true, "癸卯年(兔)闰二月初一"},
      {2023, 4, 19, 2023, 2, 29, true, "癸卯年(兔)闰二月廿九"},
      {2023, 4, 20, 2023, 3, 1, false, "癸卯年(兔)三月初一"},
      {2026, 2, 17, 2026, 1, 1, false, "丙午年(马)正月初一"},
      {2017, 1, 1, 2016, 12, 4, false, "丙申年(猴)腊月初四"},
      {2033, 12, 22, 2033, 11, 1, true, "癸丑年(牛)闰冬月初一"},
      {1900, 1, 31, 1900, 1, 1, false, "己亥年(猪)正月初一"},
      {2100, 12, 31, 2100, 12, 1, false, "庚申年(猴)腊月初一"},
      {2020, 5, 12, 2020, 4, 20, false, "庚子年(鼠)四月廿十"},
      {2020, 5, 22, 2020, 4, 30, false, "庚子年(鼠)四月三十"},
      {2020, 5, 2, 2020, 4, 10, false, "庚子年(鼠)四月初十"},
      // Month ends that copies of the public year table get wrong, settled by
      // the new moons (1996-07-16 00:15, 1996-09-13 07:08, 2060-04-30 18:18).
      {1996, 7, 15, 1996, 5, 30, false, "丙子年(鼠)五月三十"},
      {1996, 9, 12, 1996, 7, 30, false, "丙子年(鼠)七月三十"},
      {1996, 9, 13, 1996, 8, 1, false, "丙子年(鼠)八月初一"},
      {2060, 4, 30, 2060, 4, 1, false, "庚辰年(龙)四月初一"},
      // 1933: the new moon of 06-23 begins the leap fifth month (no principal
      // term in it), the one of 07-23 00:04 the sixth.
      {1933, 6, 22, 1933, 5, 30, false, "癸酉年(鸡)五月三十"},
      {1933, 6, 23, 1933, 5, 1, true, "癸酉年(鸡)闰五月初一"},
      {1933, 7, 22, 1933, 5, 30, true, "癸酉年(鸡)闰五月三十"},
      {1933, 7, 23, 1933, 6, 1, false, "癸酉年(鸡)六月初一"},
      // The calendars of 1912-1928 were made for Beijing mean time: the new
      // moons of 1914-11-18 00:02, 1916-02-04 00:05 and 1920-11-11 00:05
      // (UTC+8) fell before its midnight. 1916's new year comes before 立春.
      {1914, 11, 16, 1914, 9, 29, false, "甲寅年(虎)九月廿九"},
      {1914, 11, 17, 1914, 10, 1, false, "甲寅年(虎)十月初一"},
      {1916, 2, 2, 1915, 12, 29, false, "乙卯年(兔)腊月廿九"},
      {1916, 2, 3, 1916, 1, 1, false, "乙卯年(兔)正月初一"},
      {1920, 11, 10, 1920, 10, 1, false, "庚申年(猴)十月初一"},
      // The Qing calendar of 1906 began the fourth month with the new moon
      // of 04-24 00:07 (UTC+8), as the ephemeris does in UTC+8.
      {1906, 4, 23, 1906, 3, 30, false, "丙午年(马)三月三十"},
      {1906, 4, 24, 1906, 4, 1, false, "丙午年(马)四月初一"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
    int year = -1, month = -1, day = -1;
    bool leap = !c.leap;
    ASSERT_TRUE(LunarDateOf(Ole(c.y, c.m, c.d), year, month, day, leap));
    EXPECT_EQ(year, c.lunarYear);
    EXPECT_EQ(month, c.lunarMonth);
    EXPECT_EQ(day, c.lunarDay);
    EXPECT_EQ(leap, c.leap);
    EXPECT_EQ(Format(Ole(c.y, c.m, c.d), "%Y年(%S)%M%D"), c.text);
  }
}

TEST(LunarDateTest, OutsideTheRangeLeavesTheValuesAlone) {
  for (double date : {Ole(1900, 1, 30), Ole(2101, 1, 1), -700000.0, 1e300}) {
    int year = 7, month = 7, day = 7;
    bool leap = true;
    EXPECT_FALSE(LunarDateOf(date, year, month, day, leap));
    EXPECT_EQ(year + month + day, 21);
    EXPECT_TRUE(leap);
  }
  // The year still turns at 立春 there; the lunar parts are empty.
  EXPECT_EQ(Format(Ole(2101, 3, 1), "%Y(%S)%M%D %y-%m-%d"), "辛酉(鸡) 2101-3-1");
}

TEST(LunarDateTest, TimeOfDayDoesNotCount) {
  EXPECT_EQ(Format(Ole(2020, 1, 24, 0.999), "%M%D"), "腊月三十");
  EXPECT_EQ(Format(Ole(2020, 1, 25, 0.0), "%M%D"), "正月初一");
}

TEST(LunarFormatTest, DefaultFormatAndPlainText) {
  EXPECT_EQ(Format(Ole(2020, 4, 19), ""), "庚子年(鼠)三月廿七 2020-4-19");
  EXPECT_EQ(win32::GbkToUtf8(FormatLunarDate(Ole(2020, 4, 19))), "庚子年(鼠)三月廿七 2020-4-19");
  // Unknown placeholders, a lone % at the end and double-byte text stay.
  EXPECT_EQ(Format(Ole(2024, 2, 4, 0.75), "农历%Q%Y%"), "农历%Q甲辰%");
  EXPECT_EQ(Format(Ole(2024, 2, 3), "%Y%S"), "癸卯兔");
}

TEST(SolarTermTest, KnownTerms) {
  struct Case {
    int lunarYear, lunarMonth, lunarDay;
    bool leap;
    const char* name;
    int number;
  } cases[] = {
      {2023, 12, 25, false, "立春", 1},  // 2024-02-04
      {2020, 3, 27, false, "谷雨", 6},   // 2020-04-19
      {2020, 11, 22, false, "小寒", 23},  // 2021-01-05
      {2020, 12, 8, false, "大寒", 24},  // 2021-01-20
      {2033, 11, 30, false, "冬至", 22},  // 2033-12-21, the eve of the leap month
      {2033, 11, 1, true, "", 0},        // 2033-12-22
      {2033, 11, 1, false, "小雪", 20},  // 2033-11-22: the same day of the month before
      {2020, 3, 26, false, "", 0},
      {2020, 2, 1, true, "", 0},  // 2020 has no leap second month
      {2020, 4, 31, false, "", 0},
      {1899, 12, 1, false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lunarYear << "/" << c.lunarMonth << "/" << c.lunarDay << " " << c.leap);
    int number = -1;
    EXPECT_EQ(win32::GbkToUtf8(SolarTermOf(c.lunarYear, c.lunarMonth, c.lunarDay, c.leap, &number)), c.name);
    EXPECT_EQ(number, c.number);
  }
}

// Gregorian days of terms close to midnight: from the new year of 1912 to
// 1928 in Beijing mean time, 14 min 20 s behind UTC+8 (大雪 1917 at 00:01:02
// UTC+8 is on the 7th), before and after in UTC+8 (立夏 1911 at 00:00:30 and
// 小寒 1912 at 00:07:48 stay on their days, 大寒 1979 at 23:59:53 too).
TEST(SolarTermTest, TermsOnTheirDays) {
  const struct {
    int y, m, d;
    const char* name;
  } cases[] = {
      {1911, 5, 7, "立夏"},   {1912, 1, 7, "小寒"},  {1912, 10, 8, "寒露"},
      {1912, 11, 22, "小雪"}, {1913, 9, 23, "秋分"}, {1917, 12, 7, "大雪"},
      {1927, 9, 8, "白露"},   {1928, 6, 21, "夏至"}, {1979, 1, 20, "大寒"},
  };
  for (const auto& c : cases) {
    int year, month, day;
    bool leap;
    ASSERT_TRUE(LunarDateOf(Ole(c.y, c.m, c.d), year, month, day, leap));
    EXPECT_EQ(win32::GbkToUtf8(SolarTermOf(year, month, day, leap)), c.name) << c.y;
    ASSERT_TRUE(LunarDateOf(Ole(c.y, c.m, c.d - 1), year, month, day, leap));
    EXPECT_EQ(SolarTermOf(year, month, day, leap), "") << c.y << " the day before";
  }
}

// New moons and solar terms in China Standard Time as computed by the
// ephemeris (platform/lunar/sky_events.csv): moment -> 0 for a new moon,
// 1 + k for term k (0 小寒 ... 23 冬至). Moments are OLE dates in the time the
// calendar then used: Beijing mean time (116°25' E, UTC+7:45:40) from the new
// year of 1912 to the end of 1928, UTC+8 before and after.
struct SkyEvent {
  double moment;
  int kind;
};

double CalendarMoment(double utc8) {
  if (utc8 >= Ole(1912, 2, 18, 0) && utc8 < Ole(1929, 1, 1, 0)) return utc8 - (14 * 60 + 20) / 86400.0;
  return utc8;
}

std::vector<SkyEvent> ReadSky() {
  std::ifstream in(SKY_EVENTS);
  std::vector<SkyEvent> events;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    int y, mo, d, h, mi, s;
    char kind[8] = {};
    if (std::sscanf(line.c_str(), "%7[^,],%d-%d-%d %d:%d:%d", kind, &y, &mo, &d, &h, &mi, &s) != 7) continue;
    const double moment = CalendarMoment(Ole(y, mo, d, (h * 3600 + mi * 60 + s) / 86400.0));
    events.push_back({moment, std::string(kind) == "moon" ? 0 : 1 + std::atoi(kind + 4)});
  }
  return events;
}

// Every day 1900-2100 against the sky (in the calendar's time): a month begins exactly on the day of
// a new moon, a term falls exactly on the day of its moment, a leap month
// holds no principal term (大寒, 雨水, ... 冬至) and the eleventh month holds
// 冬至.
TEST(LunarTableTest, AgreesWithTheSkyEveryDay) {
  const std::vector<SkyEvent> sky = ReadSky();
  ASSERT_GT(sky.size(), 7000u) << SKY_EVENTS;
  std::set<long> moonDays;
  std::map<long, int> termOfDay;  // day -> k
  for (const SkyEvent& e : sky) {
    const long day = static_cast<long>(std::floor(e.moment));
    if (e.kind == 0) moonDays.insert(day);
    else termOfDay[day] = e.kind - 1;
  }
  bool monthHasPrincipal = false, monthHasSolstice = false;
  int month = 0, leapMonths = 0;
  bool leap = false;
  auto closeMonth = [&](long day) {
    if (month == 0) return;
    EXPECT_FALSE(leap && monthHasPrincipal) << "leap month ending before OLE day " << day;
    EXPECT_EQ(month == 11 && !leap, monthHasSolstice) << "month " << month << " ending before OLE day " << day;
  };
  for (long day = static_cast<long>(Ole(1900, 1, 31, 0)); day < static_cast<long>(Ole(2101, 1, 1, 0)); ++day) {
    int lunarYear, lunarMonth, lunarDay;
    bool isLeap;
    ASSERT_TRUE(LunarDateOf(day + 0.5, lunarYear, lunarMonth, lunarDay, isLeap));
    ASSERT_EQ(lunarDay == 1, moonDays.count(day) == 1) << "OLE day " << day << ": " << Format(day, "%M%D %y-%m-%d");
    if (lunarDay == 1) {
      closeMonth(day);
      month = lunarMonth, leap = isLeap, monthHasPrincipal = monthHasSolstice = false;
      leapMonths += isLeap;
    }
    int number = 0;
    const std::string name = SolarTermOf(lunarYear, lunarMonth, lunarDay, isLeap, &number);
    auto term = termOfDay.find(day);
    if (term == termOfDay.end()) {
      ASSERT_EQ(number, 0) << Format(day, "%y-%m-%d");
    } else {
      ASSERT_EQ(number, (term->second + 22) % 24 + 1) << Format(day, "%y-%m-%d");
      monthHasPrincipal |= term->second % 2 == 1;
      monthHasSolstice |= term->second == 23;
    }
  }
  EXPECT_EQ(leapMonths, 74);  // 201 years hold 74 leap months (7 in 19 years)
}

// The stem-branch year turns at the moment of 立春, to the second.
TEST(LunarFormatTest, YearTurnsAtTheMomentOfSpringsBeginning) {
  int checked = 0;
  for (const SkyEvent& e : ReadSky()) {
    if (e.kind != 1 + 2) continue;
    std::string before = Format(e.moment - 1.0 / 86400, "%Y%S %y");
    std::string after = Format(e.moment + 1.0 / 86400, "%Y%S %y");
    if (before.substr(before.size() - 4) < "1900" || before.substr(before.size() - 4) > "2100") continue;
    EXPECT_NE(before.substr(0, 9), after.substr(0, 9)) << after;
    EXPECT_EQ(Format(e.moment - 1, "%Y%S"), before.substr(0, 9)) << "a day before: " << after;
    ++checked;
  }
  EXPECT_EQ(checked, 201);
  // 2024: 立春 at 16:26:50; noon is still 癸卯.
  EXPECT_EQ(Format(Ole(2024, 2, 4, 0.5), "%Y%S"), "癸卯兔");
  EXPECT_EQ(Format(Ole(2024, 2, 4, 0.7), "%Y%S"), "甲辰龙");
}

// Every day of the range, in order: lunar dates run on without gaps, months
// have 29 or 30 days, years 12 or 13 months with at most one leap month, and
// going back through SolarTermOf every Gregorian year gets each term once.
TEST(LunarTableTest, WholeRangeIsConsistent) {
  int prevYear = 1899, prevMonth = 12, prevDay = 30;
  bool prevLeap = false;
  std::map<int, std::map<int, int>> termsByYear;
  for (double date = Ole(1900, 1, 31); date < Ole(2101, 1, 1); date += 1) {
    int year = 0, month = 0, day = 0;
    bool leap = false;
    ASSERT_TRUE(LunarDateOf(date, year, month, day, leap)) << date;
    if (day == prevDay + 1) {
      ASSERT_EQ(year, prevYear);
      ASSERT_EQ(month, prevMonth);
      ASSERT_EQ(leap, prevLeap);
    } else {
      ASSERT_EQ(day, 1) << date;
      ASSERT_TRUE(prevDay == 29 || prevDay == 30) << date;
      if (leap) {
        ASSERT_EQ(month, prevMonth) << date;
        ASSERT_FALSE(prevLeap);
      } else if (month == 1) {
        ASSERT_EQ(year, prevYear + 1) << date;
        ASSERT_EQ(prevMonth, 12);
      } else {
        ASSERT_EQ(month, prevMonth + 1) << date;
      }
    }
    int number = 0;
    SolarTermOf(year, month, day, leap, &number);
    if (number > 0) {
      const int gregorianYear = 1900 + static_cast<int>((date - Ole(1900, 1, 1)) / 365.2425);
      termsByYear[gregorianYear][number]++;
    }
    prevYear = year, prevMonth = month, prevDay = day, prevLeap = leap;
  }
  for (int y = 1901; y <= 2100; ++y) {
    ASSERT_EQ(termsByYear[y].size(), 24u) << y;
    for (auto [number, count] : termsByYear[y]) ASSERT_EQ(count, 1) << y << " term " << number;
  }
}

}  // namespace
