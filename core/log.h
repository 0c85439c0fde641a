// The progress log log.txt in the program folder, newest entry first.
#pragma once
#include "core/text.h"

// Inserts CR LF, the timestamp, two blanks and the message at the start of
// the log. A log that cannot be opened loses the message silently.
void WriteLog(const GbkText& message);
