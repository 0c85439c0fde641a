#include "platform/win32/datetime.h"

#include <langinfo.h>
#include <locale.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/civil_date.h"
#include "platform/win32/codepage.h"

namespace {

// The user's LC_TIME locale, looked up once per call (tests switch it).
locale_t UserTimeLocale() {
  const char* names[] = {std::getenv("LC_ALL"), std::getenv("LC_TIME"), std::getenv("LANG")};
  for (const char* n : names) {
    if (n && *n) {
      locale_t l = newlocale(LC_TIME_MASK, n, static_cast<locale_t>(0));
      if (l) return l;
      break;  // the first variable set decides, as in POSIX
    }
  }
  return newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
}

struct LocaleTexts {
  std::string days[7], shortDays[7], months[12], shortMonths[12], am, pm;
  bool clock24 = true;
};

LocaleTexts ReadLocale() {
  LocaleTexts t;
  locale_t l = UserTimeLocale();
  if (!l) return t;
  // The locale's texts are in its own charset (UTF-8 for the locales in use);
  // pictures are worked on in UTF-8 too, where a letter is never part of a
  // double-byte character, and the result is turned into GBK at the end.
  auto text = [&](nl_item item) { return std::string(nl_langinfo_l(item, l)); };
  for (int i = 0; i < 7; ++i) {
    t.days[i] = text(DAY_1 + i);
    t.shortDays[i] = text(ABDAY_1 + i);
  }
  for (int i = 0; i < 12; ++i) {
    t.months[i] = text(MON_1 + i);
    t.shortMonths[i] = text(ABMON_1 + i);
  }
  t.am = text(AM_STR);
  t.pm = text(PM_STR);
  std::string fmt = nl_langinfo_l(T_FMT, l);
  t.clock24 = fmt.find("%I") == std::string::npos && fmt.find("%l") == std::string::npos &&
              fmt.find("%r") == std::string::npos;
  freelocale(l);
  return t;
}

bool ValidSystemTime(const SYSTEMTIME* t) {
  return t && t->wYear >= 100 && t->wYear <= 9999 && t->wMonth >= 1 && t->wMonth <= 12 &&
         t->wDay >= 1 && t->wDay <= 31 && t->wHour < 24 && t->wMinute < 60 && t->wSecond < 60;
}

using civil_date::DaysFromCivil;

constexpr long long kOleEpochDays = -25569;  // 1899-12-30 counted from 1970-01-01

int CopyOut(const std::string& utf8, char* out, int size) {
  std::string text = win32::Utf8ToGbk(utf8);
  int needed = static_cast<int>(text.size()) + 1;
  if (size == 0) return needed;
  if (!out || size < needed) return 0;
  std::memcpy(out, text.c_str(), needed);
  return needed;
}

// Counts how many times the character at p repeats (at most max).
int Run(const char* p, char c, int max) {
  int n = 0;
  while (p[n] == c && n < max) ++n;
  return n;
}

std::string Two(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

// The time a formatter is given, or the local time now (kept in `now`) when
// it is given none.
const SYSTEMTIME* TimeOrNow(const SYSTEMTIME* t, SYSTEMTIME& now) {
  if (t) return t;
  GetLocalTime(&now);
  return &now;
}

// A picture's quoted text goes out as it is, without its quotes (an
// unclosed one runs to the end); true when p, now past it, started one.
bool CopyQuoted(const char*& p, std::string& s) {
  if (*p != '\'') return false;
  ++p;
  while (*p && *p != '\'') s.push_back(*p++);
  if (*p) ++p;
  return true;
}

}  // namespace

BOOL VariantTimeToSystemTime(double v, SYSTEMTIME* out) {
  if (!out || !std::isfinite(v)) return FALSE;
  // 100-01-01 .. 9999-12-31 23:59:59
  if (v < -657434.0 || v >= 2958466.0) return FALSE;
  // Negative dates count days back, but the fraction is still the time of day.
  double dayPart = std::trunc(v);
  double frac = std::fabs(v - dayPart);
  long long seconds = std::llround(frac * 86400.0);
  long long day = static_cast<long long>(dayPart);
  // A time that rounds up to midnight is the start of the next day, also
  // before 1899-12-30 (-1.9999999 is 1899-12-29 23:59:59.99, so 12-30 00:00).
  if (seconds >= 86400) {
    seconds -= 86400;
    day += 1;
  }
  long long unixDays = day + kOleEpochDays;
  const civil_date::Civil date = civil_date::CivilFromDays(unixDays);
  if (date.year < 100 || date.year > 9999) return FALSE;
  out->wYear = static_cast<WORD>(date.year);
  out->wMonth = static_cast<WORD>(date.month);
  out->wDay = static_cast<WORD>(date.day);
  out->wDayOfWeek = static_cast<WORD>(((unixDays % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  out->wHour = static_cast<WORD>(seconds / 3600);
  out->wMinute = static_cast<WORD>(seconds / 60 % 60);
  out->wSecond = static_cast<WORD>(seconds % 60);
  out->wMilliseconds = 0;
  return TRUE;
}

BOOL SystemTimeToVariantTime(const SYSTEMTIME* t, double* v) {
  if (!ValidSystemTime(t) || !v) return FALSE;
  long long days = DaysFromCivil(t->wYear, t->wMonth, t->wDay) - kOleEpochDays;
  double time = (t->wHour * 3600.0 + t->wMinute * 60.0 + t->wSecond) / 86400.0;
  *v = days >= 0 ? days + time : days - time;
  return TRUE;
}

void GetLocalTime(SYSTEMTIME* out) {
  if (!out) return;
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  localtime_r(&ts.tv_sec, &tm);
  out->wYear = static_cast<WORD>(tm.tm_year + 1900);
  out->wMonth = static_cast<WORD>(tm.tm_mon + 1);
  out->wDay = static_cast<WORD>(tm.tm_mday);
  out->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  out->wHour = static_cast<WORD>(tm.tm_hour);
  out->wMinute = static_cast<WORD>(tm.tm_min);
  out->wSecond = static_cast<WORD>(tm.tm_sec);
  out->wMilliseconds = static_cast<WORD>(ts.tv_nsec / 1000000);
}

int GetDateFormatA(DWORD, DWORD, const SYSTEMTIME* t, const char* picture, char* out, int size) {
  SYSTEMTIME now;
  t = TimeOrNow(t, now);
  if (!ValidSystemTime(t)) return 0;
  LocaleTexts lt = ReadLocale();
  // The weekday comes from the date itself, not from the caller's field.
  int wday = static_cast<int>(((DaysFromCivil(t->wYear, t->wMonth, t->wDay) % 7) + 11) % 7);
  std::string s;
  std::string pic = picture ? win32::GbkToUtf8(picture) : "yyyy/M/d";
  const char* p = pic.c_str();
  while (*p) {
    if (CopyQuoted(p, s)) continue;
    char c = *p;
    if (c == 'd') {
      int n = Run(p, 'd', 4);
      if (n == 1) s += std::to_string(t->wDay);
      else if (n == 2) s += Two(t->wDay);
      else if (n == 3) s += lt.shortDays[wday];
      else s += lt.days[wday];
      p += n;
    } else if (c == 'M') {
      int n = Run(p, 'M', 4);
      if (n == 1) s += std::to_string(t->wMonth);
      else if (n == 2) s += Two(t->wMonth);
      else if (n == 3) s += lt.shortMonths[t->wMonth - 1];
      else s += lt.months[t->wMonth - 1];
      p += n;
    } else if (c == 'y') {
      int n = Run(p, 'y', 5);
      if (n == 1) s += std::to_string(t->wYear % 100);
      else if (n == 2) s += Two(t->wYear % 100);
      else s += std::to_string(t->wYear);
      p += n;
    } else if (c == 'g') {
      p += Run(p, 'g', 2);  // era: none in the locales in use
    } else {
      s.push_back(c);
      ++p;
    }
  }
  return CopyOut(s, out, size);
}

int GetTimeFormatA(DWORD, DWORD flags, const SYSTEMTIME* t, const char* picture, char* out,
                   int size) {
  SYSTEMTIME now;
  t = TimeOrNow(t, now);
  if (!ValidSystemTime(t)) return 0;
  LocaleTexts lt = ReadLocale();
  bool force24 = (flags & TIME_FORCE24HOURFORMAT) != 0;
  std::string s;
  std::string pic = picture ? win32::GbkToUtf8(picture) : (lt.clock24 ? "HH:mm:ss" : "h:mm:ss tt");
  const char* p = pic.c_str();
  while (*p) {
    if (CopyQuoted(p, s)) continue;
    char c = *p;
    if (c == 'h' || c == 'H') {
      int n = Run(p, c, 2);
      int hour = t->wHour;
      if (c == 'h' && !force24) {
        hour %= 12;
        if (hour == 0) hour = 12;
      }
      s += n == 1 ? std::to_string(hour) : Two(hour);
      p += n;
    } else if (c == 'm' || c == 's') {
      int n = Run(p, c, 2);
      if (!(c == 's' && (flags & TIME_NOSECONDS))) {
        int v = c == 'm' ? t->wMinute : t->wSecond;
        s += n == 1 ? std::to_string(v) : Two(v);
      }
      p += n;
    } else if (c == 't') {
      int n = Run(p, 't', 2);
      if (!force24) {
        const std::string& marker = t->wHour < 12 ? lt.am : lt.pm;
        s += n == 1 ? marker.substr(0, 1) : marker;
      }
      p += n;
    } else {
      s.push_back(c);
      ++p;
    }
  }
  return CopyOut(s, out, size);
}

int GetLocaleInfoA(DWORD, DWORD type, char* out, int size) {
  LocaleTexts lt = ReadLocale();
  std::string value;
  if (type == LOCALE_ITIME) {
    value.assign(1, lt.clock24 ? '1' : '0');
  } else if (type >= LOCALE_SDAYNAME1 && type < LOCALE_SDAYNAME1 + 7) {
    // Windows counts Monday as day 1.
    value = lt.days[(type - LOCALE_SDAYNAME1 + 1) % 7];
  } else {
    return 0;
  }
  return CopyOut(value, out, size);
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* counter) {
  if (!counter) return FALSE;
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  counter->QuadPart = static_cast<LONGLONG>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) return FALSE;
  frequency->QuadPart = 1000000000LL;
  return TRUE;
}

LONG NtQuerySystemInformation(DWORD infoClass, void* info, DWORD size, DWORD* returned) {
  if (infoClass != SystemTimeOfDayInformation) return static_cast<LONG>(0xC0000003);  // invalid class
  if (!info || size < sizeof(SYSTEM_TIMEOFDAY_INFORMATION)) return static_cast<LONG>(0xC0000004);
  SYSTEM_TIMEOFDAY_INFORMATION data{};
  struct timespec real, boot;
  clock_gettime(CLOCK_REALTIME, &real);
  clock_gettime(CLOCK_BOOTTIME, &boot);
  constexpr LONGLONG k1601To1970 = 116444736000000000LL;  // 100 ns units
  data.CurrentTime = k1601To1970 + real.tv_sec * 10000000LL + real.tv_nsec / 100;
  data.BootTime = data.CurrentTime - (boot.tv_sec * 10000000LL + boot.tv_nsec / 100);
  std::memcpy(info, &data, sizeof data);
  if (returned) *returned = sizeof data;
  return 0;
}
