/*
 * Runs the in-process object layer: a per-thread initialisation count that CreateObject requires,
 * a locked table from lower-cased programmatic names to factory functions, and Invoke wrappers
 * that call an object's own Invoke and record each call's error text per thread. It also gives
 * Variant its VB-style conversions. Booleans are -1 and 0, text is parsed by ParseNumber and
 * ParseDateText, and objects convert through their default member. Dates are OLE serial days
 * counted with civil_date. Text crosses to and from GBK through the win32 codepage helpers.
 */
#include "platform/com/com_runtime.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/civil_date.h"
#include "platform/com/components.h"
#include "platform/win32/codepage.h"

namespace {

// Counts this thread's CoInitialize calls; CreateObject refuses to create anything while it is 0.
thread_local int t_comCount = 0;
// Set by every CreateObject and Invoke, empty after a success; LastErrorText and PutProperty read
// it.
thread_local std::string t_lastError;

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

struct FactoryTable {
  std::mutex lock;
  std::map<std::string, com::ObjectFactory> factories;

  // The built-in classes are entered at construction; every key is lower case, as CreateObject
  // looks them up.
  FactoryTable() {
    factories["scriptcontrol"] = com::CreateScriptControl;
    factories["msscriptcontrol.scriptcontrol"] = com::CreateScriptControl;
    factories["vbscript.regexp"] = com::CreateRegExp;
    factories["adodb.stream"] = com::CreateAdoStream;
  }
};

FactoryTable& Factories() {
  // Constructed on first use, so registrations made before any CreateObject still find the
  // built-ins in place.
  static FactoryTable table;
  return table;
}

std::u16string Ascii(std::string_view s) { return std::u16string(s.begin(), s.end()); }

// VB-style number text: up to 15 significant digits, "1E+21" for large ones.
std::u16string DoubleText(double v) {
  // %.15G drops trailing zeros and switches to exponent form for large values. For example 0.1 +
  // 0.2 prints "0.3" and 1e21 prints "1E+21".
  if (std::isnan(v)) return u"NaN";
  if (std::isinf(v)) return v > 0 ? u"Infinity" : u"-Infinity";
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.15G", v);
  return Ascii(buffer);
}

// An OLE date as VariantChangeType writes it in the zh-CN locale.
std::optional<std::u16string> DateText(double v) {
  // Values outside this range, or not finite, have no text. Day 0 with a time prints only the
  // time, so 0.75 gives "18:00:00". A whole day prints only the date.
  if (!std::isfinite(v) || v < -657434.0 || v >= 2958466.0) return std::nullopt;
  const com::OleDateParts p = com::SplitOleDate(v);
  char buffer[64];
  const int h = static_cast<int>(p.seconds / 3600), mi = static_cast<int>(p.seconds / 60 % 60),
            s = static_cast<int>(p.seconds % 60);
  if (p.dayNumber == 0 && p.seconds != 0)
    std::snprintf(buffer, sizeof buffer, "%d:%02d:%02d", h, mi, s);
  else if (p.seconds == 0)
    std::snprintf(buffer, sizeof buffer, "%lld/%d/%d", p.year, p.month, p.day);
  else
    std::snprintf(buffer, sizeof buffer, "%lld/%d/%d %d:%02d:%02d", p.year, p.month, p.day, h, mi, s);
  return Ascii(buffer);
}

std::optional<double> ParseNumber(std::u16string_view text) {
  std::string ascii;
  for (char16_t c : text) {
    if (c > 0x7f) return std::nullopt;
    ascii += static_cast<char>(c);
  }
  size_t b = ascii.find_first_not_of(" \t");
  if (b == std::string::npos) return std::nullopt;
  size_t e = ascii.find_last_not_of(" \t");
  ascii = ascii.substr(b, e - b + 1);
  // "&H" starts a hexadecimal integer, so "&HFF" gives 255; errno is cleared first so that an
  // overflow is seen.
  if (ascii.size() > 2 && ascii[0] == '&' && (ascii[1] == 'H' || ascii[1] == 'h')) {
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(ascii.c_str() + 2, &end, 16);
    if (errno || *end) return std::nullopt;
    return static_cast<double>(v);
  }
  // strtod would also take "inf", "nan" and hexadecimal floats; VB takes none.
  for (char c : ascii)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
      return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(ascii.c_str(), &end);
  // strtod must take the whole text: "1e" stops after "1" and is refused, and "." takes nothing.
  if (end == ascii.c_str() || *end) return std::nullopt;
  return v;
}

// Days from 1899-12-30 (25569 days before 1970-01-01) of a proleptic Gregorian date.
constexpr long long kOleEpochDays = -25569;
// For example 1970-01-01 is day 0 of DaysFromCivil and therefore serial day 25569.
long long SerialDay(long long y, int m, int d) { return civil_date::DaysFromCivil(y, m, d) - kOleEpochDays; }

// A date text as VariantChangeType takes it, plus ISO's "T" between date and
// time. Dates before 1899-12-30 keep their time as a positive fraction, as
// OLE dates do.
std::optional<double> ParseDateText(std::u16string_view text) {
  std::string s;
  for (char16_t c : text) {
    if (c > 0x7f) return std::nullopt;
    s += static_cast<char>(c);
  }
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return std::nullopt;
  s = s.substr(b, s.find_last_not_of(" \t") - b + 1);
  size_t i = 0;
  auto digits = [&](size_t minCount, size_t maxCount, int& out) {
    size_t start = i;
    out = 0;
    while (i < s.size() && i - start < maxCount && s[i] >= '0' && s[i] <= '9') out = out * 10 + (s[i++] - '0');
    return i - start >= minCount;
  };
  long long day = 0;
  bool haveDate = false;
  // A date part is read when there is no colon, or when a "-" or "/" comes before the first colon;
  // otherwise the text is a time alone.
  if (s.find(':') == std::string::npos || s.find_first_of("-/") < s.find(':')) {
    int y = 0, m = 0, d = 0;
    // The year has exactly four digits and the separator after the month must repeat the first
    // one, so "2024/1-5" is refused.
    if (!digits(4, 4, y) || i >= s.size() || (s[i] != '-' && s[i] != '/')) return std::nullopt;
    const char sep = s[i++];
    if (!digits(1, 2, m) || i >= s.size() || s[i++] != sep || !digits(1, 2, d)) return std::nullopt;
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (y < 100 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1] || (m == 2 && d == 29 && !leap)) return std::nullopt;
    day = SerialDay(y, m, d);
    haveDate = true;
    if (i == s.size()) return static_cast<double>(day);
    if (s[i] == 'T' || s[i] == 't') ++i;
    else if (s[i] == ' ') while (i < s.size() && s[i] == ' ') ++i;
    else return std::nullopt;
  }
  int h = 0, mi = 0, sec = 0;
  double fraction = 0;
  // Hours take one or two digits and minutes exactly two; seconds are optional, and a "." after
  // them needs at least one digit.
  if (!digits(1, 2, h) || i >= s.size() || s[i++] != ':' || !digits(2, 2, mi)) return std::nullopt;
  if (i < s.size() && s[i] == ':') {
    ++i;
    if (!digits(2, 2, sec)) return std::nullopt;
    if (i < s.size() && s[i] == '.') {
      double scale = 0.1;
      if (++i == s.size()) return std::nullopt;
      for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, scale /= 10) fraction += (s[i] - '0') * scale;
    }
  }
  if (i != s.size() || h > 23 || mi > 59 || sec > 59) return std::nullopt;
  const double time = (h * 3600 + mi * 60 + sec + fraction) / 86400.0;
  if (!haveDate) return time;
  // For day -1 at 06:00 the result is -1.25, whose fraction SplitOleDate reads back as 21600
  // seconds.
  return day >= 0 ? day + time : day - time;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char16_t>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char16_t>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The default member of an object (DISPID_VALUE), as a conversion reads it.
std::optional<com::Variant> DefaultValue(const com::ObjectRef& o) {
  // The default member is the empty name read as a property. An object result is refused, so a
  // conversion never follows a chain of objects.
  if (!o) return std::nullopt;
  com::Variant r;
  std::u16string error;
  if (FAILED(o->Invoke("", com::InvokeKind::PropertyGet, {}, r, error))) return std::nullopt;
  if (r.type == com::Variant::Type::Object) return std::nullopt;
  return r;
}

}  // namespace

// Only the first call on a thread returns S_OK, later ones S_FALSE; the argument is ignored.
HRESULT CoInitialize(void*) { return t_comCount++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  // Extra calls leave the count at 0 rather than below it.
  if (t_comCount > 0) --t_comCount;
}

namespace com {

Variant Variant::Null() { Variant v; v.type = Type::Null; return v; }
Variant Variant::FromBool(bool b) { Variant v; v.type = Type::Bool; v.boolean = b; return v; }
Variant Variant::FromInt(int32_t i) { Variant v; v.type = Type::Int; v.integer = i; return v; }
Variant Variant::FromDouble(double d) { Variant v; v.type = Type::Double; v.real = d; return v; }
Variant Variant::FromDate(double d) { Variant v; v.type = Type::Date; v.real = d; return v; }
Variant Variant::FromText(std::u16string t) { Variant v; v.type = Type::Text; v.text = std::move(t); return v; }
Variant Variant::FromGbk(std::string_view gbk) { return FromText(GbkToBstr(gbk)); }
Variant Variant::FromBytes(std::string raw) { Variant v; v.type = Type::Bytes; v.bytes = std::move(raw); return v; }
Variant Variant::FromObject(ObjectRef o) { Variant v; v.type = Type::Object; v.object = std::move(o); return v; }

std::optional<double> Variant::AsDouble() const {
  switch (type) {
    case Type::Empty: return 0.0;
    // True is -1 here, as in VB, and AsBool maps any nonzero number back to true.
    case Type::Bool: return boolean ? -1.0 : 0.0;
    case Type::Int: return static_cast<double>(integer);
    case Type::Double:
    case Type::Date: return real;
    case Type::Text: return ParseNumber(text);
    case Type::Object: {
      auto d = DefaultValue(object);
      return d ? d->AsDouble() : std::nullopt;
    }
    default: return std::nullopt;
  }
}

std::optional<int32_t> Variant::AsInt() const {
  if (type == Type::Int) return integer;
  auto d = AsDouble();
  if (!d || std::isnan(*d)) return std::nullopt;
  double r = std::nearbyint(*d);  // the default rounding mode: half to even
  // Rounding is half to even, so 2.5 gives 2 and 3.5 gives 4; anything outside the int32 range has
  // no value.
  if (r < -2147483648.0 || r > 2147483647.0) return std::nullopt;
  return static_cast<int32_t>(r);
}

std::optional<bool> Variant::AsBool() const {
  switch (type) {
    case Type::Empty: return false;
    case Type::Bool: return boolean;
    case Type::Int: return integer != 0;
    case Type::Double:
    case Type::Date: return real != 0;
    case Type::Text: {
      // "True" or "FALSE" in any case are accepted, then numeric text; "abc" has no boolean value.
      if (EqualsNoCase(text, u"true")) return true;
      if (EqualsNoCase(text, u"false")) return false;
      auto d = ParseNumber(text);
      if (!d) return std::nullopt;
      return *d != 0;
    }
    case Type::Object: {
      auto d = DefaultValue(object);
      return d ? d->AsBool() : std::nullopt;
    }
    default: return std::nullopt;
  }
}

std::optional<std::u16string> Variant::AsText() const {
  switch (type) {
    case Type::Empty: return std::u16string();
    case Type::Bool: return boolean ? std::u16string(u"-1") : std::u16string(u"0");
    case Type::Int: return Ascii(std::to_string(integer));
    case Type::Double: return DoubleText(real);
    case Type::Date: return DateText(real);
    case Type::Text: return text;
    case Type::Object: {
      auto d = DefaultValue(object);
      return d ? d->AsText() : std::nullopt;
    }
    default: return std::nullopt;
  }
}

std::optional<double> Variant::AsDate() const {
  switch (type) {
    // Text is parsed as a date, not a number; every other type is taken as a count of days.
    case Type::Text: return ParseDateText(text);
    case Type::Object: {
      auto d = DefaultValue(object);
      return d ? d->AsDate() : std::nullopt;
    }
    default: return AsDouble();
  }
}

std::string Variant::ToGbk() const {
  auto t = AsText();
  return t ? BstrToGbk(*t) : std::string();
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

ObjectRef CreateObject(std::string_view progId, std::string* errorText) {
  std::string error;
  ObjectRef object;
  if (t_comCount == 0) {
    error = "CoInitialize has not been called.";
  } else {
    ObjectFactory factory = nullptr;
    {
      FactoryTable& table = Factories();
      std::lock_guard<std::mutex> guard(table.lock);
      auto it = table.factories.find(Lower(progId));
      if (it != table.factories.end()) factory = it->second;
    }
    // The factory runs after the lock is released, so it may call RegisterObjectFactory without
    // deadlocking.
    if (factory) object = factory();
    if (!object) error = "Invalid class string: " + std::string(progId);
  }
  t_lastError = error;
  if (errorText) *errorText = error;
  return object;
}

void RegisterObjectFactory(std::string_view progId, ObjectFactory factory) {
  FactoryTable& table = Factories();
  std::lock_guard<std::mutex> guard(table.lock);
  // An existing entry is replaced; "Foo.Bar" and "foo.bar" name one class.
  table.factories[Lower(progId)] = factory;
}

Variant Invoke(const ObjectRef& object, std::string_view name, InvokeKind kind,
               std::span<const Variant> args, std::string* errorText) {
  Variant result;
  std::string error;
  if (!object) {
    error = "Object required";
  } else {
    std::u16string text;
    HRESULT hr = object->Invoke(name, kind, args, result, text);
    if (FAILED(hr)) {
      // A failed call returns Empty, with the object's message converted to GBK, or a generic text
      // naming the member.
      result = Variant();
      error = text.empty() ? "Call of " + std::string(name) + " failed" : BstrToGbk(text);
    }
  }
  t_lastError = error;
  if (errorText) *errorText = error;
  return result;
}

Variant CallMethod(const ObjectRef& object, std::string_view name,
                   std::initializer_list<Variant> args, std::string* errorText) {
  return Invoke(object, name, InvokeKind::Method, std::span<const Variant>(args.begin(), args.size()),
                errorText);
}

Variant GetProperty(const ObjectRef& object, std::string_view name,
                    std::initializer_list<Variant> args, std::string* errorText) {
  return Invoke(object, name, InvokeKind::PropertyGet,
                std::span<const Variant>(args.begin(), args.size()), errorText);
}

bool PutProperty(const ObjectRef& object, std::string_view name, const Variant& value,
                 std::string* errorText) {
  Invoke(object, name, InvokeKind::PropertyPut, std::span<const Variant>(&value, 1), errorText);
  // The put's result is discarded; success is read from the error text that Invoke left for this
  // thread.
  return t_lastError.empty();
}

OleDateParts SplitOleDate(double oleDate) {
  double whole = std::trunc(oleDate);
  // The time is the absolute fraction rounded to whole seconds. When it rounds up to 86400 it
  // carries into the next day, so 1.9999999 becomes day 2 at 0 seconds.
  long long seconds = std::llround(std::fabs(oleDate - whole) * 86400.0);
  long long day = static_cast<long long>(whole);
  if (seconds >= 86400) seconds -= 86400, ++day;
  const civil_date::Civil date = civil_date::CivilFromDays(day + kOleEpochDays);
  return {date.year, date.month, date.day, day, seconds};
}

// The error of this thread's last CreateObject or Invoke, or "" after a success.
std::string LastErrorText() { return t_lastError; }

std::u16string GbkToBstr(std::string_view gbk) { return win32::GbkToUtf16(gbk); }
std::string BstrToGbk(std::u16string_view text) { return win32::Utf16ToGbk(text); }

}  // namespace com
