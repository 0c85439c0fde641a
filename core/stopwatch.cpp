/*
 * Keeps named stopwatches in g_state->stopwatches, each holding its start reading of the
 * performance counter as decimal text. StartStopwatch creates or restarts a watch. StopStopwatch
 * reads the counter again and formats the difference through FormatElapsed. Stopping leaves the
 * entry in place, so a watch can be read again from the same start.
 */
#include "core/stopwatch.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/program_state.h"
#include "platform/win32/datetime.h"

namespace {

const char* const kDefaultName = "耗时";

Stopwatch* Find(const GbkText& name) {
  for (Stopwatch& s : g_state->stopwatches)
    if (s.name == name) return &s;
  return nullptr;
}

std::string Number(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.13g", v);
  return buffer;
}

}  // namespace

void StartStopwatch(const GbkText& name) {
  GbkText key = name.empty() ? kDefaultName : name;
  Stopwatch* s = Find(key);
  if (!s) {
    g_state->stopwatches.push_back({key, ""});
    s = &g_state->stopwatches.back();
  }
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  s->start = std::to_string(now.QuadPart);
}

GbkText StopStopwatch(const GbkText& name) {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  // The counter is read before the lookup, so the search time is not counted.
  QueryPerformanceCounter(&now);
  Stopwatch* s = Find(name.empty() ? kDefaultName : name);
  if (!s) return "";
  double start = std::strtod(s->start.c_str(), nullptr);
  // For example, 3,000,000 ticks at 10,000,000 per second give 300 ms.
  double elapsed = (static_cast<double>(now.QuadPart) - start) / static_cast<double>(frequency.QuadPart) * 1000.0;
  return FormatElapsed(elapsed);
}

GbkText FormatElapsed(double milliseconds) {
  // For example, 3,723,456.5 ms splits into 1 hour, 2 minutes, 3 seconds and 456.5 ms. Zero parts
  // are left out.
  double r = std::fmod(milliseconds, 86400000.0);
  double hours = std::trunc(r / 3600000.0);
  double minutes = std::trunc(std::fmod(r, 3600000.0) / 60000.0);
  double seconds = std::trunc(std::fmod(std::fmod(r, 3600000.0), 60000.0) / 1000.0);
  double ms = std::fmod(std::fmod(std::fmod(r, 3600000.0), 60000.0), 1000.0);
  ms = std::round(ms * 10000.0) / 10000.0;
  GbkText out;
  if (hours != 0) out += Number(hours) + "时";
  if (minutes != 0) out += Number(minutes) + "分";
  if (seconds != 0) out += Number(seconds) + "秒";
  if (std::fabs(ms) > 0.0000001) out += Number(ms) + "毫秒";
  return out;
}
