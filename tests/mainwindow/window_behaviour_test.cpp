// What the main window does with the viewer control (its set-up calls and
// the events it raises), the docking of the viewer's search window, the
// version texts of the configuration rows, the help and contact links, the
// tab strip's colours and the snapshot timer. Literals here are GBK.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "catalog/catalog_database.h"
#include "catalog/sheet_table.h"
#include "core/ui_helpers.h"
#include "maker_data.h"
#include "mainwindow/pdf_view_control.h"
#include "mainwindow/snapshot_ocr.h"
#include "mainwindow/viewer_hosting.h"
#include "ocr_server.h"
#include "platform/win32/clipboard.h"
#include "platform/win32/windows.h"
#include "clipboard_support.h"
#include "window_fixture.h"
#include "window_probe.h"

namespace window_test {
namespace {

namespace fs = std::filesystem;
using testing_support::Dib;
using testing_support::PutDibOnClipboard;

std::vector<std::string> Described(const std::vector<RecordedCall>& calls) {
  std::vector<std::string> out;
  for (size_t i = 0; i < calls.size(); ++i)
    out.push_back(std::to_string(calls[i].dispId) + "/" + std::to_string(calls[i].kind) + " " + calls[i].args);
  return out;
}

std::vector<std::string> CallsSince() { return Described(*RecordingViewer_Calls()); }

// At start the window calls the control only to set it up, in this order.
TEST_F(WindowTest, SetupViewerCallsTheControlInItsOrder) {
  const std::string program = Utf8(win32::ProgramFolder());
  const std::vector<std::string> expected = {
      "18/1 b:-1", "76/1 b:-1", "17/1 b:-1", "116/1 b:-1", "49/1 b:0",
      // Tool bar.
      "19/1 b:0", "105/1 b:-1", "16/1 S:0|b:0", "16/1 S:1|b:0", "16/1 S:2|b:0", "16/1 S:3|b:0", "16/1 S:4|b:0",
      "16/1 S:31|b:-1",
      "69/1 T:" + U8(u8"打印,用本机默认PDF软件打开,查看文档信息"), "95/1 T:lang_zh_cn.xml",
      "105/1 b:-1",  // the second time, on again
      "125/1 T:decrypt.fzip",
      // The default document: closed, then opened from the program folder.
      "22/1 ", "15/1 T:" + program + "\\16G101-1.pdf|T:"};
  EXPECT_EQ(Described(startCalls), expected);
  SetupViewer();
  EXPECT_EQ(CallsSince(), expected) << "the same when called again";
}

TEST_F(WindowTest, ViewerEventsReachTheirHandlers) {
  // 3: the zoom slider follows the viewer's zoom.
  for (int zoom : {250, 75}) {
    g_state->pdfView->SetZoom(zoom);
    RecordingViewer_RaiseWords(3, 0);
    EXPECT_EQ(SliderValue(g_state->zoomSlider), zoom);
  }
  // 14, 20: status texts; 15: back to the hand tool.
  RecordingViewer_RaiseWords(14, 3);
  EXPECT_EQ(Status(), "你点我两下干啥，哼！");
  RecordingViewer_RaiseText(20, U8(u8"第3页，共5页").c_str());
  EXPECT_EQ(Status(), "第3页，共5页");
  g_state->pdfView->SetCurrentTool("Snapshot Tool");
  RecordingViewer_Clear();
  RecordingViewer_RaiseWords(15, 3);
  EXPECT_EQ(CallsSince(), std::vector<std::string>{"7/4 T:Hand Tool"});
}

TEST_F(WindowTest, ViewerContextMenuItems) {
  const GbkText present = win32::ProgramFolder() + "\\图集\\a.pdf";
  const GbkText missing = win32::ProgramFolder() + "\\图集\\gone.pdf";
  const struct {
    int item;
    GbkText document;  // what the control has open ("": leave it)
    std::vector<std::string> calls;
    std::string opened;  // "" none
    GbkText box;         // "" none
  } cases[] = {
      {1, "", {"35/1 "}, "", ""},
      {3, "", {"67/1 "}, "", ""},
      {4, "", {}, "", ""},
      {2, present, {"13/2 "}, "file://" + folder->path() + U8(u8"/图集/a.pdf"), ""},
      {2, missing, {"13/2 "}, "", "该图集文件不存在，请检查：\r\n" + missing},
  };
  for (const auto& c : cases) {
    if (!c.document.empty()) OpenAtlasDocument(c.document);
    g_state->currentAtlasFile = "before";
    RecordingViewer_Clear();
    ui.Clear();
    RecordingViewer_RaiseInt(11, c.item);
    EXPECT_EQ(CallsSince(), c.calls) << c.item;
    if (c.opened.empty()) {
      EXPECT_TRUE(ui.opened.empty()) << c.item;
    } else {
      EXPECT_EQ(ui.opened, std::vector<std::string>{c.opened}) << c.item;
    }
    if (c.box.empty()) {
      EXPECT_TRUE(ui.boxes.empty()) << c.item;
    } else {
      ASSERT_EQ(ui.boxes.size(), 1u) << c.item;
      EXPECT_EQ(Utf8(ui.boxes[0].text), Utf8(c.box));
      EXPECT_EQ(ui.boxes[0].caption, "找不到图集文件。");
      EXPECT_EQ(ui.boxes[0].type, 0u);
    }
    EXPECT_EQ(Utf8(g_state->currentAtlasFile), Utf8(c.item == 2 ? c.document : GbkText("before"))) << c.item;
  }
}

TEST_F(WindowTest, SearchWindowDocksUnderItsButton) {
  RECT main{};
  GetWindowRect(XWnd_GetHWND(g_state->mainWindow), &main);
  RECT button{};
  XEle_GetWndClientRect(Element(85), &button);
  const Box docked{main.left + button.left, main.top + button.bottom, 270, 61};
  const Box placed[7] = {{0, 0, 270, 61}, {3, 26, 270, 61}, {211, 0, 22, 12}, {179, 0, 23, 13},
                         {59, 0, 24, 14}, {5, 8, 50, 15},   {75, 5, 26, 16}};
  auto start = [](int i) { return Box{1 + i, 2 + i, 20 + i, 10 + i}; };

  // The viewer's search window (UTF-8 titles: the fake window is Qt's).
  FakeWindow seven(U8(u8"高级搜索").c_str(), 7);
  win32::SetForegroundWindowForTesting(seven.Handle());
  XCT_Click(Element(85));
  EXPECT_EQ(LastCall() ? LastCall()->args : "", "T:Find Text Tool");
  EXPECT_EQ(Status(), "查找指定的文本关键字,并定位到查找到的位置。");
  EXPECT_EQ(seven.Geometry(), docked);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(seven.ChildGeometry(i), placed[i]) << "child " << i + 1;

  // Six children: only the window itself moves.
  FakeWindow six(U8(u8"高级搜索").c_str(), 6);
  win32::SetForegroundWindowForTesting(six.Handle());
  XCT_Click(Element(85));
  EXPECT_EQ(six.Geometry(), docked);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(six.ChildGeometry(i), start(i)) << "child " << i + 1;

  // Another title: nothing moves.
  FakeWindow other(U8(u8"查找").c_str(), 7);
  win32::SetForegroundWindowForTesting(other.Handle());
  XCT_Click(Element(85));
  EXPECT_EQ(other.Geometry(), (Box{5, 5, 400, 300}));
  for (int i = 0; i < 7; ++i) EXPECT_EQ(other.ChildGeometry(i), start(i)) << "child " << i + 1;
  win32::SetForegroundWindowForTesting(0);
}

TEST_F(WindowTest, VersionTextsFollowTheConfigurationRows) {
  const GbkText header = "\"id\",\"属性值\"\r\n";
  auto rows = [&](const char* row4, bool withRow6) {
    GbkText csv = header + "\"1\",\"测试软件\"\r\n\"2\",\"测试人\"\r\n\"3\",\"测试说明\"\r\n";
    if (row4) csv += GbkText("\"4\",\"") + row4 + "\"\r\n";
    if (withRow6) csv += "\"6\",\"9.9\"\r\n";
    return csv;
  };
  const struct {
    const char* name;
    GbkText csv;
    GbkText label, about, version;
  } cases[] = {
      {"row 4 否", rows("否", true), "建筑 3.5", "", "3.5"},
      {"normal", rows("是", true), "测试软件 9.9",
       "软件名：测试软件\r\n版本号：9.9\r\n开发人员：测试人\r\n软件说明：测试说明\r\n", "3.2  子版本号：9.9"},
      {"rows 4 and 6 missing", rows(nullptr, false), "测试软件 找不到该配置项！",
       "软件名：测试软件\r\n版本号：找不到该配置项！\r\n开发人员：测试人\r\n软件说明：测试说明\r\n",
       "3.2  子版本号：找不到该配置项！"},
  };
  for (const auto& c : cases) {
    CreateSheetTable("版本信息", c.csv);
    ASSERT_TRUE(g_state->lastSqlOk) << c.name;
    g_state->aboutText.clear();
    SetVersionTexts();
    EXPECT_EQ(Utf8(ElementText(17)), Utf8(c.label)) << c.name;
    EXPECT_EQ(Utf8(g_state->aboutText), Utf8(c.about)) << c.name;
    EXPECT_EQ(Utf8(g_state->versionText), Utf8(c.version)) << c.name;
  }
  CreateSheetTable("版本信息", rows("是", true) + "\"7\",\"是\"\r\n");
}

// The HVAC/power build loads its catalog while its window is built: a
// built-in table that fails then shows SQLite's text on the status line.
TEST_F(WindowTest, FailedBuiltInTableWithTheWindowUpReachesTheStatusLine) {
  SetStatusText("before");
  EXPECT_FALSE(CreateBuiltinTable("no such-name", ""));
  EXPECT_NE(Status().find("syntax error"), std::string::npos) << Utf8(Status());
}

TEST_F(WindowTest, LinkButtonsOpenTheirAddresses) {
  const std::string forum = "https://" QUILLET_MAKER_FORUM;
  const std::string group = "https://" QUILLET_CHAT_HOST "/wpa/qunwpa?idkey=" QUILLET_MAKER_QQ_GROUP_KEY;
  const std::string chat = "tencent://message/?uin=" QUILLET_MAKER_QQ "&uin=&site=qq&menu=yes";
  const struct {
    int element;
    std::string url;
  } cases[] = {
      {30, "http://" QUILLET_MAKER_FORUM},
      {31, chat},
      {37, group},
      {81, forum + "/forum-2-1.html"},
      {126, forum + "/forum-2-1.html"},
      {82, forum + "/"},
      {127, forum + "/"},
      {83, group},
      {128, group},
      {143, QUILLET_MAKER_WEBSITE "/docs/quillet"},
      {144, QUILLET_MAKER_WEBSITE "/docs/quillet/release-log"},
      {124, forum + "/thread-17-1-1.html"},
      {125, forum + "/thread-47-1-1.html"},
      {129, "mailto:" QUILLET_MAKER_EMAIL},
      {130, chat},
  };
  for (const auto& c : cases) {
    ui.opened.clear();
    XCT_Click(Element(c.element));
    EXPECT_EQ(ui.opened, std::vector<std::string>{c.url}) << c.element;
  }
}

TEST_F(WindowTest, ChosenTabIsBlackOthersWhiteAndTheFoldingGapFollows) {
  const int buttons[8] = {46, 47, 48, 49, 50, 166, 51, 52};
  const std::string black = "rgba(0,0,0,255)", white = "rgba(255,255,255,255)";
  for (int chosen : {50, 166, 47}) {
    XCT_Click(Element(chosen));
    for (int b : buttons) {
      const std::string style = StyleSheetOf(Element(b));
      EXPECT_NE(style.find(b == chosen ? black : white), std::string::npos) << chosen << ": " << b << " " << style;
    }
  }
  // Button 25 folds element 23 away and widens the gap 27 to 30; again: 10.
  const bool shown = XEle_IsShow(g_state->foldingPanel);
  for (int click = 0; click < 2; ++click) {
    XCT_Click(Element(25));
    ProcessUiEvents();
    const bool nowShown = XEle_IsShow(g_state->foldingPanel);
    EXPECT_NE(nowShown, click == 0 ? shown : !shown);
    EXPECT_EQ(XEle_GetWidth(g_state->foldingPanelGap), nowShown ? 10 : 30) << click;
  }
}

bool g_ocrWindowSeen = false;
int g_pollsSeen = 0;
int CountTicks(UINT id, BOOL*) {
  if (id == 7) ++g_pollsSeen;
  return 0;
}
void CloseOcrWindow(uint32_t window, void*) {
  g_ocrWindowSeen = true;
  XWnd_CloseWindow(window);
}

// Runs the UI until done() or a generous limit (the limit only ends a
// broken run; nothing here measures time).
template <typename Done>
void RunUiUntil(Done done, int limitMs) {
  for (int waited = 0; !done() && waited < limitMs; waited += 10) {
    ProcessUiEvents();
    usleep(10000);
  }
}

// The snapshot button arms the kit timer 20200318 at 500 ms on the main
// window; the window's timer registration polls the clipboard; a new picture
// stops the timer and is recognised.
TEST_F(WindowTest, SnapshotTimerPollsTheClipboardUntilANewPicture) {
  const int kKitTimer = 0x7005;
  const UINT kSnapshotTimer = 20200318;
  int port = StartOcrServer(R"({"access_token":"T","expires_in":2592000})",
                            U8(u8R"({"words_result_num":1,"words_result":[{"words":"总说明"}]})"));
  SetOcrServiceHostForTesting("127.0.0.1:" + std::to_string(port));
  PutDibOnClipboard(Dib(1));
  g_ocrWindowSeen = false;
  XCT_RunInNextModal(CloseOcrWindow, nullptr);  // a text window closes at once
  XCT_Click(Element(141));
  EXPECT_EQ(XCT_TimerInterval(g_state->mainWindow, kKitTimer, kSnapshotTimer), 500u);

  // The same picture: the timer goes on and nothing is sent.
  XWnd_SetXCTimer(g_state->mainWindow, 7, 100);  // a second kit timer, to see time pass
  XWnd_RegEventC(g_state->mainWindow, kKitTimer, reinterpret_cast<void*>(&CountTicks));
  g_pollsSeen = 0;
  RunUiUntil([] { return g_pollsSeen >= 12; }, 10000);
  XWnd_KillXCTimer(g_state->mainWindow, 7);
  EXPECT_EQ(OcrServerRequests().tokenRequests, 0);
  EXPECT_FALSE(g_ocrWindowSeen);
  EXPECT_EQ(XCT_TimerInterval(g_state->mainWindow, kKitTimer, kSnapshotTimer), 500u);

  // A new picture: recognised through the timer, which then stops.
  g_ocrWindowSeen = false;
  XCT_RunInNextModal(CloseOcrWindow, nullptr);
  PutDibOnClipboard(Dib(2));
  RunUiUntil([] { return g_ocrWindowSeen; }, 10000);
  EXPECT_TRUE(g_ocrWindowSeen);
  EXPECT_EQ(OcrServerRequests().tokenRequests, 1);
  EXPECT_EQ(XCT_TimerInterval(g_state->mainWindow, kKitTimer, kSnapshotTimer), 0u);
  ASSERT_NE(LastCall(), nullptr);
  EXPECT_EQ(LastCall()->args, "T:Hand Tool");
  SetOcrServiceHostForTesting("");
  StopOcrServer();
}

}  // namespace
}  // namespace window_test
