// The Chinese lunar-calendar facility: lunar dates, solar terms and lunar
// date texts for the Gregorian days from 31 January 1900 (the lunar new year
// of 1900) to 31 December 2100. Dates are OLE Automation dates (days since
// 1899-12-30, the fraction being the time of day, which is ignored); texts
// are GBK. Days and moments are those of the calendars of the time: Beijing
// mean time for 1912-1928, UTC+8 before and after.
#pragma once
#include <string>

// The lunar date of the day: year (the Gregorian number of the year in which
// that lunar year began), month 1-12 (a leap month carries the number of the
// month it follows), day 1-30 and the leap-month flag. False, with the out
// values untouched, outside the covered range.
bool LunarDateOf(double date, int& lunarYear, int& lunarMonth, int& lunarDay, bool& leap);

// The solar term on the Gregorian day of the lunar date: its name (立春 ...
// 大寒) and number 1-24 counted from 立春. Empty text and 0 when no term falls
// on that day or the lunar date does not exist.
std::string SolarTermOf(int lunarYear, int lunarMonth, int lunarDay, bool leap, int* termNumber = nullptr);

// The format with %Y (stem-branch year, changing at 立春), %S (zodiac animal),
// %M (month name, 闰 first in a leap month), %D (day name), %y, %m, %d
// (Gregorian year, month, day) replaced. An empty format stands for
// "%Y年(%S)%M%D %y-%m-%d". Outside the covered range %M and %D are empty.
std::string FormatLunarDate(double date, const std::string& format = std::string());
