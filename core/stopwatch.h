// Named stopwatches over the performance counter.
#pragma once
#include "core/text.h"

// An empty name stands for "耗时".
void StartStopwatch(const GbkText& name);
// Elapsed time such as "1时2分3秒456.5毫秒"; empty for a name never started.
GbkText StopStopwatch(const GbkText& name);
// The text of an elapsed time in milliseconds (whole days are dropped).
GbkText FormatElapsed(double milliseconds);
