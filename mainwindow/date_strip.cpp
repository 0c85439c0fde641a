/*
 * Fills the main window's date strip and clock, runs the settings and about dialogs, and opens the
 * forum pages. DateStripText combines the lunar date, the solar term, the week number, the day of
 * the year and the weekday. The week number comes from the week script, run in a fresh ScriptHost
 * on each call. Timer 100 rewrites the clock. The about dialog shows aboutText and versionText as
 * set beforehand by the program's version step.
 */
#include "mainwindow/date_strip.h"

#include <cstdlib>

#include "core/program_state.h"
#include "core/script_host.h"
#include "core/ui_helpers.h"
#include "maker_data.h"
#include "mainwindow/ui_resources.h"
#include "platform/lunar/lunar.h"
#include "platform/win32/datetime.h"

namespace {

ByteSet Wide(const GbkText& text) { return AnsiToUtf16(text); }

HXCGUI MainElement(int id) { return XC_GetObjectByID(g_state->mainWindow, id); }

int DayOfYear(const SYSTEMTIME& day) {
  static const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int y = day.wYear;
  // Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
  const bool leapYear = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  int total = day.wDay;
  // The days of the earlier months are added to the day. For 1 March 2024 that is 1 + 31 + 29 =
  // 61. The bound m <= 12 keeps a bad month inside the table.
  for (int m = 1; m < day.wMonth && m <= 12; ++m) total += (m == 2 && leapYear) ? 29 : kMonthDays[m - 1];
  return total;
}

void PrepareAboutDialog(HWINDOW dialog, void*) {
  XEdit_SetText(XC_GetObjectByID(dialog, 19), WideText(Wide(g_state->aboutText)));
  XShapeText_SetText(XC_GetObjectByID(dialog, 14), WideText(Wide(g_state->versionText)));
  XEle_RegEventC(XC_GetObjectByID(dialog, 15), XE_BNCLICK, OpenForumDownloadPage);
  XEle_RegEventC(XC_GetObjectByID(dialog, 20), XE_BNCLICK, OpenForumHomePage);
}

}  // namespace

const GbkText& WeekScript() {
  // getYearWeek computes ceil((days since 1 January + weekday of 1 January) / 7). With 1 January
  // on a Monday (getDay 1) that day gives ceil(1/7) = 1; with 1 January on a Sunday (getDay 0) it
  // gives 0. Math.round absorbs a daylight-saving hour.
  static const GbkText script =
      "function getYearWeek(a, b, c) {\n"
      "  var date1 = new Date(a, parseInt(b) - 1, c), date2 = new Date(a, 0, 1),\n"
      "      d = Math.round((date1.valueOf() - date2.valueOf()) / 86400000);\n"
      "  return Math.ceil((d + ((date2.getDay() + 1) - 1)) / 7);\n"
      "}\n"
      "function getMonthWeek(a, b, c) {\n"
      "  var date = new Date(a, parseInt(b) - 1, c), w = date.getDay(), d = date.getDate();\n"
      "  return Math.ceil((d + 6 - w) / 7);\n"
      "}\n";
  return script;
}

GbkText RunScriptFunction(const GbkText& script, const GbkText& functionName, const GbkText& argument1,
                          const GbkText& argument2, const GbkText& argument3, const GbkText& argument4) {
  // A fresh engine per call: nothing of one call leaks into the next.
  ScriptHost host;
  // A script that fails to execute gives this failure text instead of a result.
  if (!host.ExecuteStatement(script)) return "JS代码运行失败";
  return host.Run(functionName, argument1, argument2, argument3, argument4);
}

int GetWeekOfYear(DateTime date) {
  SYSTEMTIME st{};
  // With no date given, the current time is used. A date that cannot be converted gives week 0.
  if (!VariantTimeToSystemTime(date ? *date : CurrentDateTime(), &st)) return 0;
  // Year, month and day are passed as decimal text, and the month is made zero-based inside the
  // script.
  const GbkText result = RunScriptFunction(WeekScript(), "getYearWeek", std::to_string(st.wYear),
                                           std::to_string(st.wMonth), std::to_string(st.wDay));
  // The failure text is no number and counts as week 0.
  return static_cast<int>(std::strtol(result.c_str(), nullptr, 10));
}

GbkText DateStripText(double today) {
  int lunarYear = 0, lunarMonth = 0, lunarDay = 0;
  bool leap = false;
  if (!LunarDateOf(today, lunarYear, lunarMonth, lunarDay, leap)) {
    // A failed lunar conversion leaves all-zero fields for the solar-term lookup.
    lunarYear = lunarMonth = lunarDay = 0;
    leap = false;
  }
  int termNumber = 0;
  const GbkText termName = SolarTermOf(lunarYear, lunarMonth, lunarDay, leap, &termNumber);
  GbkText lunarText = FormatLunarDate(today, leap ? "%Y年(%S)%M(闰月)%D" : "%Y年(%S)%M%D");
  // The term is appended only when termNumber is positive.
  if (termNumber > 0) lunarText += "【" + termName + "】";
  SYSTEMTIME st{};
  // The result is not checked; a failed conversion leaves st zeroed, and DayOfYear then gives 0.
  VariantTimeToSystemTime(today, &st);
  const int week = GetWeekOfYear(today);
  const GbkText weekday = FormatDateTimeWithPatterns(today, "dddd", "", true);
  return "农历" + lunarText + " 第" + std::to_string(week) + "周 第" + std::to_string(DayOfYear(st)) + "天 " +
         weekday;
}

void ShowDateStrip() {
  const GbkText text = DateStripText(CurrentDateTime());
  // The element handle is stored again on every call.
  g_state->dateStripText = MainElement(76);
  XShapeText_SetText(g_state->dateStripText, WideText(Wide(text)));
  XShape_Redraw(g_state->dateStripText);
}

int HandleMainTimer(UINT timerId, BOOL*) {
  // Other timer ids are ignored, and every call returns 0.
  if (timerId == 100) {
    g_state->clockText = MainElement(6);
    XShapeText_SetText(g_state->clockText, WideText(Wide(FormatDateTime(CurrentDateTime(), 1, 0))));
    XShape_Redraw(g_state->clockText);
  }
  return 0;
}

int ShowSettingsDialog(BOOL*) {
  RunDialog("config.xml", g_state->mainWindow, nullptr, nullptr);
  return 0;
}

int ShowAboutDialog(BOOL*) {
  RunDialog("about.xml", g_state->mainWindow, PrepareAboutDialog, nullptr);
  return 0;
}

GbkText ForumDownloadPageUrl() { return GbkText("https://") + QUILLET_MAKER_FORUM + "/forum.php?mod=forumdisplay&fid=2"; }
GbkText ForumHomePageUrl() { return GbkText("http://") + QUILLET_MAKER_FORUM; }

int OpenForumDownloadPage(BOOL*) {
  ShellOpen(ForumDownloadPageUrl());
  return 0;
}

int OpenForumHomePage(BOOL*) {
  ShellOpen(ForumHomePageUrl());
  return 0;
}
