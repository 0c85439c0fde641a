// The date strip's text for known days, the clock's timer, the week script
// and the settings and about dialogs opened from the main window's buttons.
#include "mainwindow/date_strip.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "core/program_state.h"
#include "editions/arch_start.h"
#include "mainwindow/main_window.h"
#include "maker_data.h"
#include "platform/win32/codepage.h"
#include "platform/win32/datetime.h"
#include "platform/win32/shell.h"
#include "platform/xcgui/xcgui_testing.h"
#include "test_support.h"

namespace {

// Created in SetUpTestSuite and deleted in TearDownTestSuite. It holds the configuration folder
// for the whole suite.
testing_support::TempFolder* g_folder = nullptr;
// Cleared before each test by SetUp.
std::vector<std::string> g_opened;  // what the shell was asked to open

std::string Utf8(const GbkText& text) { return win32::GbkToUtf8(text); }

// The zeroed buffer makes sure a short text ends with a terminator before it is converted to GBK.
GbkText Text(HXCGUI element) {
  WCHAR buffer[1024] = {};
  XCT_GetText(element, buffer, 1024);
  return win32::Utf16ToGbk(buffer);
}
HXCGUI MainElement(int id) { return XC_GetObjectByID(g_state->mainWindow, id); }

// Builds an OLE Automation date at 10:00 of the given day. The hour matters for 2024-02-04, whose
// lunar year turns later that day.
double Day(int y, int m, int d) {
  SYSTEMTIME st{};
  st.wYear = y, st.wMonth = m, st.wDay = d, st.wHour = 10;
  double date = 0;
  SystemTimeToVariantTime(&st, &date);
  return date;
}

class DateStripTest : public testing::Test {
 protected:
  // The configuration folder and locale are set before CreateGlobals, and the resource password is
  // stored before the archive is opened with it.
  static void SetUpTestSuite() {
    g_folder = new testing_support::TempFolder();
    const std::string dir = g_folder->path();
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("LC_ALL", "zh_CN.UTF-8", 1);
    // Replaces the shell so that opened links are recorded instead of launched. Returning true
    // reports success to the caller.
    win32::SetShellOpenForTesting([](const std::string& url) {
      g_opened.push_back(url);
      return true;
    });
    CreateGlobals();
    g_state->resourcePassword = kResourcePassword;
    g_state->resourceMode = 1;
    XInitXCGUI(WideText(AnsiToUtf16("")));
    XC_LoadResourceZipMem(ResourceArchiveData(), ResourceArchiveLength(), WideText(AnsiToUtf16("resource.res")),
                          WideText(AnsiToUtf16(g_state->resourcePassword)));
    g_state->mainWindow = LoadLayoutByMode("main.xml", 0);
    // The main window's registrations of this part.
    XEle_RegEventC(MainElement(5), XE_BNCLICK, ShowSettingsDialog);
    XEle_RegEventC(MainElement(10), XE_BNCLICK, ShowAboutDialog);
    // HandleMainTimer receives every timer of the main window. The timer test calls it directly
    // with chosen ids.
    XWnd_RegEventC(g_state->mainWindow, XWM_TIMER, HandleMainTimer);
    XWnd_ShowWindow(g_state->mainWindow, 5);
  }
  static void TearDownTestSuite() {
    XWnd_CloseWindow(g_state->mainWindow);
    win32::SetShellOpenForTesting(nullptr);
    delete g_folder;
  }
  // Each test sees only the links it opened itself.
  void SetUp() override { g_opened.clear(); }
};

TEST_F(DateStripTest, StripTextsOfKnownDays) {
  struct Case {
    int y, m, d;
    const char* text;
  } cases[] = {
      {2020, 4, 19, "农历庚子年(鼠)三月廿七【谷雨】 第16周 第110天 星期日"},
      {2020, 6, 1, "农历庚子年(鼠)闰四月(闰月)初十 第23周 第153天 星期一"},
      {2020, 1, 25, "农历己亥年(猪)正月初一 第4周 第25天 星期六"},
      {2017, 1, 1, "农历丙申年(猴)腊月初四 第0周 第1天 星期日"},
      {2020, 4, 20, "农历庚子年(鼠)三月廿八 第17周 第111天 星期一"},
      // 10:00 of 立春's day: the year turns only at 16:26:50.
      {2024, 2, 4, "农历癸卯年(兔)腊月廿五【立春】 第5周 第35天 星期日"},
      {2020, 12, 31, "农历庚子年(鼠)冬月十七 第53周 第366天 星期四"},
      {2021, 3, 1, "农历辛丑年(牛)正月十八 第10周 第60天 星期一"},
      {2020, 5, 12, "农历庚子年(鼠)四月廿十 第20周 第133天 星期二"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
    // Weeks start on Monday, and days before the first Monday are week 0. 2017-01-01 was a Sunday,
    // so it is week 0, and 2020-12-31 is day 366 because 2020 is a leap year.
    const GbkText text = DateStripText(Day(c.y, c.m, c.d));
    EXPECT_EQ(text, c.text) << Utf8(text);
  }
}

TEST_F(DateStripTest, ShowDateStripWritesElement76) {
  ShowDateStrip();
  // ShowDateStrip keeps the handle of element 76 in the global state.
  EXPECT_EQ(g_state->dateStripText, MainElement(76));
  const GbkText shown = Text(MainElement(76));
  // The shown text must equal a fresh DateStripText of the current moment.
  EXPECT_EQ(shown, DateStripText(CurrentDateTime())) << Utf8(shown);
  EXPECT_EQ(shown.rfind("农历", 0), 0u);
}

TEST_F(DateStripTest, ScriptFunctionsRunInFreshEngines) {
  // Every argument is passed, a left-out one as the empty text.
  const char* echo = "function f(a, b, c, d) { return a + '|' + b + '|' + c + '|' + d + '|' + arguments.length; }";
  // 'x' and three empty texts joined by '|', followed by the argument count 4, give x||||4.
  EXPECT_EQ(RunScriptFunction(echo, "f", "x"), "x||||4");
  // Nothing survives from one call to the next.
  const char* counter = "var n = (typeof n == 'undefined') ? 1 : n + 1; function g() { return n; }";
  // Both calls return 1 because n is undefined at the start of each new engine.
  EXPECT_EQ(RunScriptFunction(counter, "g"), "1");
  EXPECT_EQ(RunScriptFunction(counter, "g"), "1");
  // A script that does not parse returns this fixed failure text instead of a value.
  EXPECT_EQ(RunScriptFunction("function (", "f"), "JS代码运行失败");
  EXPECT_EQ(RunScriptFunction(WeekScript(), "getMonthWeek", "2020", "4", "19"), "4");
  EXPECT_EQ(GetWeekOfYear(Day(2023, 1, 1)), 0);  // a Sunday
  // 2023-01-02 is the first Monday of 2023, so week 1 begins there.
  EXPECT_EQ(GetWeekOfYear(Day(2023, 1, 2)), 1);
}

TEST_F(DateStripTest, TimerHundredRewritesTheClockOnly) {
  XShapeText_SetText(MainElement(6), WideText(AnsiToUtf16("x")));
  // Timer ids other than 100 leave element 6's text alone and leave handled FALSE.
  for (UINT id : {101u, 7u}) {
    BOOL handled = FALSE;
    HandleMainTimer(id, &handled);
    EXPECT_FALSE(handled);
    EXPECT_EQ(Text(MainElement(6)), "x");
  }
  BOOL handled = FALSE;
  // Timer 100 writes the current time into element 6 as yyyy-MM-dd HH:mm:ss and keeps the
  // element's handle in clockText. It still leaves handled FALSE.
  HandleMainTimer(100, &handled);
  EXPECT_FALSE(handled);
  EXPECT_EQ(g_state->clockText, MainElement(6));
  const std::string clock = Text(MainElement(6));
  EXPECT_TRUE(std::regex_match(clock, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << clock;
}

TEST_F(DateStripTest, AboutDialogShowsTextsAndOpensTheForum) {
  g_state->versionText = "3.2  子版本号：7";
  // The about text uses CR LF. The edit in the dialog gives it back with LF, as the check below
  // shows.
  g_state->aboutText = "软件名：图集\r\n版本号：7\r\n";
  struct Seen {
    GbkText version, about;
    bool ran = false;
  } seen;
  // This callback runs inside the dialog's modal loop. It reads both texts, clicks both forum
  // buttons and then ends the loop.
  XCT_RunInNextModal(
      [](uint32_t dialog, void* context) {
        auto* s = static_cast<Seen*>(context);
        s->ran = true;
        s->version = Text(XC_GetObjectByID(dialog, 14));
        s->about = Text(XC_GetObjectByID(dialog, 19));
        // Element 15 opens the forum's list page over https and element 20 the forum's home over
        // http, in that order, as g_opened shows.
        XCT_Click(XC_GetObjectByID(dialog, 15));
        XCT_Click(XC_GetObjectByID(dialog, 20));
        XModalWnd_EndModal(dialog, 1);
      },
      &seen);
  XCT_Click(MainElement(10));
  ASSERT_TRUE(seen.ran);
  EXPECT_EQ(seen.version, g_state->versionText);
  EXPECT_EQ(seen.about, "软件名：图集\n版本号：7\n");  // the edit keeps its lines with LF
  const std::string forum = QUILLET_MAKER_FORUM;
  ASSERT_EQ(g_opened.size(), 2u);
  EXPECT_EQ(g_opened[0], "https://" + forum + "/forum.php?mod=forumdisplay&fid=2");
  EXPECT_EQ(g_opened[1], "http://" + forum);
  BOOL handled = FALSE;
  XCT_RunInNextModal([](uint32_t dialog, void*) { XModalWnd_EndModal(dialog, 1); }, nullptr);
  // Called directly, the handler returns 0 once the modal loop has ended.
  EXPECT_EQ(ShowAboutDialog(&handled), 0);
}

TEST_F(DateStripTest, SettingsDialogOpensOverTheMainWindow) {
  bool ran = false;
  XCT_RunInNextModal(
      [](uint32_t dialog, void* context) {
        *static_cast<bool*>(context) = XCT_IsVisible(dialog) != FALSE;
        XModalWnd_EndModal(dialog, 1);
      },
      &ran);
  // The click goes through the registered ShowSettingsDialog. The dialog is visible while its
  // modal loop runs, and nothing is handed to the shell.
  XCT_Click(MainElement(5));
  EXPECT_TRUE(ran);
  EXPECT_TRUE(g_opened.empty());
}

}  // namespace
