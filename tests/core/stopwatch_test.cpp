// A stopwatch started again measures from its second start.
#include <gtest/gtest.h>

#include <string>

#include "core/program_state.h"
#include "core/stopwatch.h"
#include "platform/win32/datetime.h"

namespace {

// Moves the start of the only stopwatch back by an hour.
void StartedAnHourAgo() {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  std::string& start = g_state->stopwatches.at(0).start;
  start = std::to_string(std::stoll(start) - 3600 * frequency.QuadPart);
}

TEST(Stopwatch, ARestartMeasuresFromTheSecondStart) {
  CreateGlobals();
  StartStopwatch("load");
  StartedAnHourAgo();
  EXPECT_EQ(StopStopwatch("load").rfind("1时", 0), 0u) << "measured from the first start";
  StartedAnHourAgo();
  StartStopwatch("load");
  std::string again = StopStopwatch("load");
  EXPECT_EQ(again.find("时"), std::string::npos) << again;
  EXPECT_EQ(again.find("分"), std::string::npos) << again;
  EXPECT_EQ(g_state->stopwatches.size(), 1u);
  FreeGlobals();
}

}  // namespace
