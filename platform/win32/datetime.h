// Dates, times and clocks with the behaviour of the Windows functions of the
// same names. The user's locale is the process locale named by LC_ALL,
// LC_TIME or LANG (in that order): it gives the weekday names and whether
// the clock counts 24 hours.
#pragma once
#include "platform/win32/win_types.h"

#define LOCALE_ITIME 0x23
#define LOCALE_SDAYNAME1 0x2A
#define TIME_FORCE24HOURFORMAT 0x8
#define TIME_NOSECONDS 0x2

// OLE Automation dates (days since 1899-12-30, years 100 to 9999); the time is
// rounded to the second. FALSE for a date out of range or not a number.
BOOL VariantTimeToSystemTime(double variantTime, SYSTEMTIME* out);
BOOL SystemTimeToVariantTime(const SYSTEMTIME* in, double* variantTime);
void GetLocalTime(SYSTEMTIME* out);

// Pictures: d dd ddd dddd M MM MMM MMMM y yy yyyy (dates); h hh H HH m mm s ss
// t tt (times); text in single quotes and every other character is copied.
// A null picture uses the locale's own. Texts are GBK. size 0 asks the size.
int GetDateFormatA(DWORD locale, DWORD flags, const SYSTEMTIME* time, const char* picture,
                   char* out, int size);
int GetTimeFormatA(DWORD locale, DWORD flags, const SYSTEMTIME* time, const char* picture,
                   char* out, int size);
int GetLocaleInfoA(DWORD locale, DWORD type, char* out, int size);

BOOL QueryPerformanceCounter(LARGE_INTEGER* counter);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

// Only the time-of-day class (3) is known: boot time, current time (100 ns
// units since 1601), time zone bias.
#define SystemTimeOfDayInformation 3
struct SYSTEM_TIMEOFDAY_INFORMATION {
  LONGLONG BootTime;
  LONGLONG CurrentTime;
  LONGLONG TimeZoneBias;
  DWORD TimeZoneId;
  DWORD Reserved;
  LONGLONG BootTimeBias;
  LONGLONG SleepTimeBias;
};
LONG NtQuerySystemInformation(DWORD infoClass, void* info, DWORD size, DWORD* returned);
