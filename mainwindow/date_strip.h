// The date strip (element 76), the clock (element 6) and the settings and
// about dialogs of the main window.
#pragma once
#include "core/text.h"
#include "platform/xcgui/xcgui_import.h"

// Writes today's lunar date, solar term, week and day of the year and
// weekday into element 76 of the main window.
void ShowDateStrip();
// The strip's text for a day (ShowDateStrip uses the current local time).
GbkText DateStripText(double today);

// Week of the year by the week script's getYearWeek: weeks run Monday to
// Sunday, the week holding 1 January is week 1 (week 0 when 1 January is a
// Sunday); 0 when the script does not run.
int GetWeekOfYear(DateTime date = std::nullopt);
// Runs a function of a script in an engine of its own; "JS代码运行失败" when
// the script does not execute.
GbkText RunScriptFunction(const GbkText& script, const GbkText& functionName, const GbkText& argument1 = "",
                          const GbkText& argument2 = "", const GbkText& argument3 = "",
                          const GbkText& argument4 = "");
// The week script: getYearWeek(year, month, day) and getMonthWeek(...).
const GbkText& WeekScript();

// Window timer handler of the main window (275): timer 100 rewrites the clock.
int HandleMainTimer(UINT timerId, BOOL* handled);
// Click handlers of main-window buttons 5 and 10.
int ShowSettingsDialog(BOOL* handled);
int ShowAboutDialog(BOOL* handled);
// Click handlers of about-dialog buttons 15 and 20, and their addresses.
int OpenForumDownloadPage(BOOL* handled);
int OpenForumHomePage(BOOL* handled);
GbkText ForumDownloadPageUrl();
GbkText ForumHomePageUrl();
