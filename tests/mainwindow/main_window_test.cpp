// The main window built up whole against a fixture program folder, driven
// the way a user drives it (clicks, tree items, keys) through the kit's test
// entry points, with a recording viewer control in place of the real one.
#include "mainwindow/main_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "catalog/catalog_database.h"
#include "catalog/workbook_import.h"
#include "core/log.h"
#include "core/program_state.h"
#include "editions/arch_start.h"
#include "mainwindow/snapshot_ocr.h"
#include "mainwindow/tab_strip.h"
#include "mainwindow/viewer_commands.h"
#include "maker_data.h"
#include "platform/win32/clipboard.h"
#include "platform/win32/codepage.h"
#include "platform/win32/file_dialogs.h"
#include "platform/win32/shell.h"
#include "platform/win32/windows.h"
#include "platform/win32/keyboard_hook.h"
#include "platform/win32/message_box.h"
#include "platform/win32/module.h"
#include "platform/xcgui/xcgui_testing.h"
#include "ocr_server.h"
#include "recording_viewer.h"
#include "test_support.h"
#include "ui_recorder.h"
#include "clipboard_support.h"
#include "window_fixture.h"

namespace fs = std::filesystem;

namespace {

using namespace window_test;
using testing_support::ClipboardText;
using testing_support::Dib;
using testing_support::PutDibOnClipboard;

// The shared fixture under this file's suite name, with short names for
// what the user was shown.
class MainWindowTest : public WindowTest {};
// These are references into the fixture's recorder, not copies, so clearing g_opened or g_dialogs
// here clears what the fixture itself records and later reads.
testing_support::UiRecorder& g_ui = WindowTest::ui;
auto& g_boxes = g_ui.boxes;
auto& g_opened = g_ui.opened;
auto& g_dialogs = g_ui.fileDialogs;
auto& g_dialogAnswer = g_ui.fileAnswer;

// Scans item ids 1 to 19999 in order and returns the first whose cate1 column equals name, or -1
// when none does; a category beyond that range is not found.
int CategoryItem(const GbkText& name) {
  for (int item = 1; item < 20000; ++item)
    if (ItemText(item, "cate1") == name) return item;
  return -1;
}

// The log is read back newest first, so each message found is inserted at the front to put them
// oldest first.
TEST_F(MainWindowTest, StartLogsItsStepsInOrder) {
  const std::string log = testing_support::ReadFile(folder->path() + "/log.txt");
  std::vector<std::string> messages;  // oldest first
  // Each message begins after a "\r\n": pos + 23 skips those two bytes and a fixed 21-byte prefix,
  // and the text runs to the next "\r\n" or, for the last one, to the end; anything before the
  // first line break is not read.
  for (size_t pos = 0; (pos = log.find("\r\n", pos)) != std::string::npos; pos += 2) {
    size_t end = log.find("\r\n", pos + 2);
    messages.insert(messages.begin(), log.substr(pos + 23, end == std::string::npos ? end : end - pos - 23));
  }
  const char* expected[] = {"当前专业版本：建筑",
                            "系统自带目录加载完毕！",
                            "成功读取用户自定义分类：标准_A",
                            "成功读取用户自定义分类：标准_B",
                            "正在分析用户自定义表中的内容：标准_A",
                            "正在分析用户自定义表中的内容：标准_B",
                            "分析用户自定义目录……",
                            "用户自定义目录加载完毕！"};
  // A subsequence check: at only moves forward, so each expected message must be found at or after
  // the match of the one before, and B logged before A fails although both are present; at does
  // not step past a match, which does no harm because the eight expected texts all differ.
  size_t at = 0;
  for (const char* e : expected) {
    while (at < messages.size() && messages[at] != e) ++at;
    ASSERT_LT(at, messages.size()) << "missing or out of order: " << Utf8(e);
  }
}

// Fixture ids 101, 104 and 105 cover a bound atlas, one with no file and one whose bookfile is a
// lone backslash.
TEST_F(MainWindowTest, CatalogTreeItemsCarryMarksAndBindings) {
  auto items = AtlasItems();
  ASSERT_TRUE(items.count("101"));
  int a = items["101"];
  EXPECT_EQ(ItemText(a, "bookcode"), "[√]03J111-1");
  EXPECT_EQ(ItemText(a, "bookname"), "轻钢龙骨内隔墙");
  EXPECT_EQ(ItemText(a, "bookfile"), "\\图集\\a.pdf");
  ASSERT_TRUE(items.count("104"));
  EXPECT_EQ(ItemText(items["104"], "bookfile"), "");
  // The mark is compared as 4 bytes because "×" takes two bytes in GBK, so "[×]" is '[' plus 2
  // plus ']'.
  EXPECT_EQ(ItemText(items["104"], "bookcode").substr(0, 4), "[×]");
  ASSERT_TRUE(items.count("105"));
  EXPECT_EQ(ItemText(items["105"], "bookfile"), "\\");
  EXPECT_EQ(ItemText(items["105"], "bookcode").substr(0, 4), "[×]");
  // The user categories: 标准 with the children A and B, in sheet order.
  int standard = CategoryItem("标准");
  ASSERT_GT(standard, 0);
  int first = XTree_GetFirstChildItem(g_state->catalogTree, standard);
  ASSERT_GT(first, 0);
  EXPECT_EQ(ItemText(first, "cate1"), "A");
  // Category items keep the tree's own template, atlas items get the atlas
  // one. Templates are given as items are first drawn: bring the atlas into
  // view and paint the window.
  ASSERT_NE(g_state->atlasItemTemplate, 0u);
  // The window is painted after each selection so that the item has been drawn, and so given its
  // template, before the template is read.
  ASSERT_TRUE(XCT_TreeSelect(g_state->catalogTree, a));
  ASSERT_TRUE(XCT_SaveWindowPicture(g_state->mainWindow, (folder->path() + "/tree.png").c_str()));
  EXPECT_EQ(XCT_TreeItemTemplate(g_state->catalogTree, a), g_state->atlasItemTemplate);
  // The parent category and its first child are each drawn first and must carry a template, one
  // other than the atlas template.
  for (int category : {standard, first}) {
    ASSERT_TRUE(XCT_TreeSelect(g_state->catalogTree, category));
    ASSERT_TRUE(XCT_SaveWindowPicture(g_state->mainWindow, (folder->path() + "/tree.png").c_str()));
    uint32_t drawnWith = XCT_TreeItemTemplate(g_state->catalogTree, category);
    EXPECT_NE(drawnWith, 0u) << "drawn";
    EXPECT_NE(drawnWith, g_state->atlasItemTemplate) << category;
  }
}

// hint is the status after a single click, open the status after a double click, and opened the
// path the viewer should get; an empty opened means no open call (dispId 15) may be made; for 104
// the two texts differ, the click asking for the file and the double click for its storage place.
TEST_F(MainWindowTest, SelectingAndOpeningAtlasesShowTheirTexts) {
  auto items = AtlasItems();
  const GbkText folder = win32::ProgramFolder();
  // 102 is bound to an absolute path outside the program folder, so its expected texts use that
  // path as it is instead of folder plus a relative bookfile.
  const GbkText absolute = win32::WindowsPath(fs::absolute(FIXTURE_DIR "/abs/b.pdf").string());
  struct Case {
    const char* id;
    GbkText hint, open, opened;
  } cases[] = {
      {"104", "图集ID：104,该图集文件不存在，请将图集文件添加到Excel配置文件中。",
       "图集ID：104,该图集文件不存在，请将图集存储位置添加到Excel配置文件中。", ""},
      {"101", "双击打开，图集文件位于：" + folder + "\\图集\\a.pdf", "双击打开，图集文件位于：" + folder + "\\图集\\a.pdf",
       folder + "\\图集\\a.pdf"},
      {"102", "双击打开，图集文件位于：" + absolute, "双击打开，图集文件位于：" + absolute, absolute},
      {"103", "图集ID：103,该图集文件不存在，请检查：\\图集\\missing.pdf",
       "图集ID：103,该图集文件不存在，请检查：\\图集\\missing.pdf", ""},
      // A lone "\\" (empty folder and file) is unbound, as its mark says.
      {"105", "图集ID：105,该图集文件不存在，请将图集文件添加到Excel配置文件中。",
       "图集ID：105,该图集文件不存在，请将图集存储位置添加到Excel配置文件中。", ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(items.count(c.id)) << c.id;
    RecordingViewer_Clear();
    ASSERT_TRUE(XCT_TreeSelect(g_state->catalogTree, items[c.id]));
    EXPECT_EQ(Utf8(Status()), Utf8(c.hint)) << c.id;
    EXPECT_TRUE(RecordingViewer_Calls()->empty()) << "selecting opens nothing";
    ASSERT_TRUE(XCT_TreeDoubleClick(g_state->catalogTree, items[c.id]));
    EXPECT_EQ(Utf8(Status()), Utf8(c.open)) << c.id;
    if (c.opened.empty()) {
      for (const RecordedCall& call : *RecordingViewer_Calls()) EXPECT_NE(call.dispId, 15) << c.id;
    } else {
      ASSERT_NE(LastCall(), nullptr);
      EXPECT_EQ(LastCall()->dispId, 15);
      // The open call carries two text arguments, the path and an empty one, which the recorder
      // writes as "T:path|T:".
      EXPECT_EQ(LastCall()->args, "T:" + Utf8(c.opened) + "|T:");
      EXPECT_EQ(g_state->currentAtlasFile, c.opened);
    }
  }
}

TEST_F(MainWindowTest, ContextMenuOfAnAtlasAndItsOpenCommand) {
  auto items = AtlasItems();
  // The right-click alone records which atlas and which bookfile the menu acts on, before any item
  // is chosen; 103's file is missing.
  ASSERT_TRUE(XCT_TreeRightClick(g_state->catalogTree, items["103"]));
  HMENUX menu = XCT_OpenMenu();
  ASSERT_NE(menu, 0u);
  EXPECT_EQ(XCT_MenuItemCount(menu), 4);
  EXPECT_EQ(g_state->selectedAtlasId, "103");
  EXPECT_EQ(g_state->contextAtlasFile, "\\图集\\missing.pdf");
  // Item 203 on a missing file shows one box naming the relative bookfile, with type 0, and opens
  // nothing.
  ASSERT_TRUE(XCT_ChooseMenuItem(menu, 203));
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text, "该图集文件不存在，请检查：\r\n\\图集\\missing.pdf");
  EXPECT_EQ(g_boxes[0].caption, "找不到图集文件。");
  EXPECT_EQ(g_boxes[0].type, 0u);
  // On an atlas whose file exists the command opens it with its default
  // application ("explorer.exe " + the resolved path).
  ASSERT_TRUE(XCT_TreeRightClick(g_state->catalogTree, items["101"]));
  ASSERT_TRUE(XCT_ChooseMenuItem(XCT_OpenMenu(), 203));
  ASSERT_EQ(g_opened.size(), 1u);
  // The recorder shows the opened path as a file URL of the folder's UTF-8 path, not in the GBK
  // Windows form.
  EXPECT_EQ(g_opened[0], "file://" + folder->path() + U8(u8"/图集/a.pdf"));
  EXPECT_EQ(g_boxes.size(), 1u) << "no further message box";
  // A category item shows no menu.
  ASSERT_TRUE(XCT_TreeRightClick(g_state->catalogTree, CategoryItem("标准")));
  EXPECT_EQ(XCT_OpenMenu(), 0u);
}

// One command button: the element clicked, the viewer call it must make (dispId, kind, and args as
// the recorder writes them, "T:" for text and "I:" for an integer) and the status it must leave.
struct ButtonCase {
  int element;
  int dispId;
  int kind;
  const char* args;    // UTF-8
  const char* status;  // GBK, nullptr: unchanged
};

TEST_F(MainWindowTest, CommandButtonsCallTheViewerAndSetTheirStatus) {
  const char* const draw = "画完后，右键选择绘制的对象可以修改多种样式。";
  const char* const measure = "测量完后，右键选择绘制的对象可以修改多种样式。";
  const ButtonCase cases[] = {
      {60, 7, 4, "T:Hand Tool", "点击或者拖拽着文档移动。"},
      {61, 7, 4, "T:Select Text Tool", "选择文本或图像用于复制。"},
      {62, 7, 4, "T:Snapshot Tool",
       "选取一块PDF区域，并截取到剪贴板，你可以按 Ctrl+V 粘贴到聊天窗口、Word等任何地方。"},
      {63, 7, 4, "T:Magnifier",
       "可以快捷的放大PDF局部，连续点击右键可以放大缩小放大镜的范围，点击左键切换仿真模式。"},
      {71, 7, 4, "T:Typewriter", "为PDF文件添加文字。"},
      {72, 7, 4, "T:Textbox", "添加文本框，文本会被框起来。"},
      {77, 7, 4, "T:Highlight Tool", "选中后的文字会呈高亮显示。"},
      {78, 7, 4, "T:Pencil Tool", "使用铅笔在PDF上随意绘制。"},
      {99, 7, 4, "T:Underline Tool", "请选择需要添加下划线的文字。"},
      {100, 7, 4, "T:Squiggly Tool", "请选择需要添加波浪线的文字。"},
      {101, 7, 4, "T:Strikeout Tool", "请选择需要添加删除线的文字。"},
      {103, 7, 4, "T:Rubber Tool", "请选择需要擦除的对象。"},
      {104, 7, 4, "T:Line Tool", draw},
      {105, 7, 4, "T:Polyline Tool", draw},
      {106, 7, 4, "T:Arrow Tool", draw},
      {107, 7, 4, "T:Square Tool", draw},
      {108, 7, 4, "T:Rectangle Tool", draw},
      {109, 7, 4, "T:Cloudy Tool", draw},
      {110, 7, 4, "T:Polygon Tool", draw},
      {111, 7, 4, "T:Ellipse Tool", draw},
      {112, 7, 4, "T:Circle Tool", draw},
      {113, 7, 4, "T:Distance Tool", measure},
      {114, 7, 4, "T:Perimeter Tool", measure},
      {115, 7, 4, "T:Area Tool", measure},
      {116, 7, 4, "T:Note Tool", nullptr},
      {117, 7, 4, "T:Callout", nullptr},
      {133, 7, 4, "T:Loupe Tool", nullptr},
      {134, 7, 4, "T:ZoomIn Tool", nullptr},
      {135, 7, 4, "T:ZoomOut Tool", nullptr},
      {92, 123, 1, "T:Bookmarks", nullptr},
      {137, 123, 1, "T:Pages", nullptr},
      {138, 123, 1, "T:Layer", nullptr},
      {139, 123, 1, "T:Attachments", nullptr},
      {65, 5, 4, "I:0", "显示页面的原始尺寸， 相当于 100%。"},
      {66, 5, 4, "I:1", "以适当的缩放比率显示页面，确保客户端显示窗口能够显示整个 PDF 页面。"},
      {67, 5, 4, "I:2", "以适当的缩放比率显示页面，确保在水平方向上页面充满整个客户端显示窗口。"},
      {7, 35, 1, "", nullptr},
      {75, 35, 1, "", nullptr},
      {74, 46, 1, "", nullptr},
      {90, 67, 1, "", nullptr},
  };

  // The status is read before each click so that a nullptr status is checked as unchanged by this
  // click, not as whatever the last case left.
  for (const ButtonCase& c : cases) {
    RecordingViewer_Clear();
    GbkText before = Status();
    ASSERT_TRUE(XCT_Click(Element(c.element))) << c.element;
    ASSERT_NE(LastCall(), nullptr) << c.element;
    EXPECT_EQ(LastCall()->dispId, c.dispId) << c.element;
    EXPECT_EQ(LastCall()->kind, c.kind) << c.element;
    EXPECT_EQ(LastCall()->args, c.args) << c.element;
    if (c.status) {
      EXPECT_EQ(Utf8(Status()), Utf8(c.status)) << c.element;
    } else {
      EXPECT_EQ(Status(), before) << c.element << " leaves the status line";
    }
  }
  RecordingViewer_Clear();
  // Element 68 is the one zoom button that calls nothing and only explains itself in the status
  // line.
  XCT_Click(Element(68));
  EXPECT_TRUE(RecordingViewer_Calls()->empty());
  EXPECT_EQ(Utf8(Status()), Utf8("该功能是将PDF放大到整个窗口那么宽。（未启用）"));
}

// Elements in each pair sit in different places and must record the same viewer calls and the same
// status.
TEST_F(MainWindowTest, TwinButtonsRunTheSameCommand) {
  const int twins[][2] = {{74, 87}, {75, 89}, {96, 71}, {97, 72}, {98, 77}, {102, 78}, {118, 65},
                          {119, 66}, {120, 67}, {121, 68}, {132, 63}, {136, 92}, {122, 69}, {123, 70}};
  for (const auto& pair : twins) {
    std::vector<std::string> seen[2];
    GbkText status[2];
    for (int k = 0; k < 2; ++k) {
      // Rotation is reset before each click because 122 and 123 are twins of the rotate buttons 69
      // and 70: their argument depends on the viewer's current rotation, and without the reset the
      // second click would report one turn further on.
      RecordingViewer_SetRotation(0);
      RecordingViewer_Clear();
      XCT_Click(Element(pair[k]));
      for (const RecordedCall& c : *RecordingViewer_Calls())
        seen[k].push_back(std::to_string(c.dispId) + "/" + std::to_string(c.kind) + "/" + c.args);
      status[k] = Status();
    }
    // A pair where neither button does anything would compare equal, so the first must at least
    // make a call or set a status.
    EXPECT_FALSE(seen[0].empty() && status[0].empty()) << pair[0];
    EXPECT_EQ(seen[0], seen[1]) << pair[0] << " and " << pair[1];
    EXPECT_EQ(status[0], status[1]) << pair[0] << " and " << pair[1];
  }
}

TEST_F(MainWindowTest, RotationFollowsTheViewersQuarterTurns) {
  // From rotation 0, four clicks of 70 give 1, 2, 3, 0 and four of 69 give 3, 2, 1, 0: each click
  // moves one quarter turn and wraps at 4, so the fourth click comes back to 0.
  for (auto [button, expected] : {std::pair{70, std::vector<int>{1, 2, 3, 0}}, {69, {3, 2, 1, 0}}}) {
    RecordingViewer_SetRotation(0);
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
      XCT_Click(Element(button));
      ASSERT_NE(LastCall(), nullptr);
      // substr(2) skips the "I:" that marks an integer argument.
      seen.push_back(std::stoi(LastCall()->args.substr(2)));
    }
    EXPECT_EQ(seen, expected) << button;
  }
}

TEST_F(MainWindowTest, SliderZoomAndPageCommands) {
  // Slider positions 0, 1 and 2 all send zoom 3, while position 100 goes out as 100.
  for (auto [position, zoom] : {std::pair{100, 100}, {0, 3}, {1, 3}, {2, 3}}) {
    RecordingViewer_Clear();
    XCT_MoveSlider(g_state->zoomSlider, position);
    ASSERT_NE(LastCall(), nullptr) << position;
    EXPECT_EQ(LastCall()->dispId, 5);
    EXPECT_EQ(LastCall()->args, "I:" + std::to_string(zoom)) << position;
  }
  // Extraction: an empty page leaves the clipboard alone.
  SetClipboardText("before");
  RecordingViewer_SetCurrentPage(0);
  RecordingViewer_SetPageText("");
  XCT_Click(Element(80));
  EXPECT_EQ(Utf8(Status()), Utf8("当前页未提取到文字内容。"));
  EXPECT_EQ(ClipboardText(), "before");
  RecordingViewer_SetPageText(U8(u8"总说明 第1页").c_str());
  XCT_Click(Element(80));
  EXPECT_EQ(ClipboardText(), "总说明 第1页") << "GBK on the clipboard";
  // Only the last dispId 54 call counts: with current page 0 it must ask for page 1.
  bool asked54 = false;
  for (const RecordedCall& c : *RecordingViewer_Calls())
    if (c.dispId == 54) asked54 = c.args == "I:1";
  EXPECT_TRUE(asked54) << "page numbers count from 1";
}

// A release of 27 is ignored; pressing 160 and then 162 builds modifierState from 16 and 1 up to
// 17; once both are released, pressing 27 selects the hand tool.
TEST_F(MainWindowTest, EscPressedAnywhereSelectsTheHandTool) {
  RecordingViewer_Clear();
  win32::DeliverKeyForTesting(27, false);
  EXPECT_TRUE(RecordingViewer_Calls()->empty()) << "a release does nothing";
  win32::DeliverKeyForTesting(160, true);
  EXPECT_EQ(g_state->modifierState, 16);
  win32::DeliverKeyForTesting(162, true);
  EXPECT_EQ(g_state->modifierState, 17);
  win32::DeliverKeyForTesting(162, false);
  EXPECT_EQ(g_state->modifierState, 0);
  win32::DeliverKeyForTesting(160, false);
  win32::DeliverKeyForTesting(27, true);
  ASSERT_NE(LastCall(), nullptr);
  EXPECT_EQ(LastCall()->dispId, 7);
  EXPECT_EQ(LastCall()->args, "T:Hand Tool");
}

// Clicking tab 50 leaves exactly panel 57 visible among the eight, and tab 47 brings back 54.
TEST_F(MainWindowTest, TabsShowTheirPanelsAndTogglesFlip) {
  // The start chose tab 47 and its panel 54.
  EXPECT_TRUE(XCT_IsVisible(Element(54)));
  EXPECT_FALSE(XCT_IsVisible(Element(53)));
  XCT_Click(Element(50));
  const int panels[8] = {53, 54, 55, 56, 57, 167, 58, 59};
  for (int p : panels) EXPECT_EQ(XCT_IsVisible(Element(p)) != 0, p == 57) << p;
  XCT_Click(Element(47));
  EXPECT_TRUE(XCT_IsVisible(Element(54)));

  // Buttons 22, 25 and 26 each toggle one panel; two clicks must restore the state read before
  // them, whatever it was at the start.
  for (int button : {22, 25, 26}) {
    KitHandle target = button == 22 ? g_state->sidePanel : button == 25 ? g_state->foldingPanel : g_state->optionalPanel;
    BOOL before = XEle_IsShow(target);
    XCT_Click(Element(button));
    EXPECT_NE(XEle_IsShow(target), before) << button;
    XCT_Click(Element(button));
    EXPECT_EQ(XEle_IsShow(target), before) << button;
  }
}

// Checkbox 32 sets and clears the window's topmost extended style together with its own check
// state.
TEST_F(MainWindowTest, KeepOnTopFollowsItsCheckBox) {
  HWND window = XWnd_GetHWND(g_state->mainWindow);
  HELE box = Element(32);
  ASSERT_FALSE(XBtn_IsCheck(box));
  XCT_Click(box);
  EXPECT_TRUE(XBtn_IsCheck(box));
  EXPECT_EQ(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST, WS_EX_TOPMOST);
  XCT_Click(box);
  EXPECT_FALSE(XBtn_IsCheck(box));
  EXPECT_EQ(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
}

// Element 82 copies the forum address and repeats it in the status, 130 copies the QQ number, 91
// only sets a status, and 8 shows a single message box.
TEST_F(MainWindowTest, ContactButtonsFillTheClipboardAndStatus) {
  XCT_Click(Element(82));
  EXPECT_EQ(ClipboardText(), ForumRootAddress());
  EXPECT_EQ(Status(), "Varentis 官网地址：" + ForumRootAddress() + "，已复制网址到剪贴板，按Ctrl+V可以直接粘贴。");
  XCT_Click(Element(130));
  EXPECT_EQ(ClipboardText(), QUILLET_MAKER_QQ);
  EXPECT_EQ(Status(), "QQ号码已复制到剪贴板。");
  XCT_Click(Element(91));
  EXPECT_EQ(Status(), "开发测试时使用。无具体功能。");
  XCT_Click(Element(8));
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text, "该功能被废弃。");
}

// Each element must open exactly one address, so g_opened is cleared before every click; 82 and
// 130 also copy text, but only the link is checked here.
TEST_F(MainWindowTest, LinkButtonsOpenTheMakersAddresses) {
  const struct {
    int element;
    GbkText url;
  } cases[] = {
      {30, ForumRootPlainUrl()},       {31, QqChatUrl()},         {37, QqGroupInviteUrl()},
      {81, ForumBoard2Url()},          {82, ForumRootSecureUrl()}, {83, QqGroupInviteUrl()},
      {143, ManualPageUrl()},          {124, ForumThreadUrl(17)}, {125, ForumThreadUrl(47)},
      {144, ReleaseLogUrl()},          {126, ForumBoard2Url()},   {127, ForumRootSecureUrl()},
      {128, QqGroupInviteUrl()},       {129, MailtoUrl()},        {130, QqChatUrl()},
  };
  for (const auto& c : cases) {
    g_opened.clear();
    XCT_Click(Element(c.element));
    ASSERT_EQ(g_opened.size(), 1u) << c.element;
    EXPECT_EQ(g_opened[0], Utf8(c.url)) << c.element;
  }
  // These two pin how the helpers build their URLs from the maker macros, so a case above cannot
  // pass because both sides were built wrongly in the same way.
  EXPECT_EQ(ForumThreadUrl(17), "https://" QUILLET_MAKER_FORUM "/thread-17-1-1.html");
  EXPECT_EQ(QqChatUrl(), "tencent://message/?uin=" QUILLET_MAKER_QQ "&uin=&site=qq&menu=yes");
  g_opened.clear();
  XCT_Click(Element(131));
  EXPECT_TRUE(g_opened.empty()) << "the WeChat button opens no link";
  EXPECT_EQ(ClipboardText(), QUILLET_MAKER_WECHAT);
}

TEST_F(MainWindowTest, FileCommandsAskThroughTheirDialogs) {
  // Open, cancelled (both buttons): the open document stays, nothing is opened.
  for (int button : {86, 73}) {
    RecordingViewer_Clear();
    XCT_Click(Element(button));
    ASSERT_FALSE(g_dialogs.empty()) << button;
    EXPECT_EQ(g_dialogs.back().title, "请选择要打开的PDF文件");
    EXPECT_FALSE(g_dialogs.back().save);
    for (const RecordedCall& call : *RecordingViewer_Calls()) EXPECT_NE(call.dispId, 15) << button;
  }
  // Cleared so that the save dialog below is the second one recorded, after the answered open.
  g_dialogs.clear();
  // Open, answered: that file.
  g_dialogAnswer = std::vector<std::string>{"\\tmp\\x.pdf"};
  XCT_Click(Element(86));
  ASSERT_NE(LastCall(), nullptr);
  EXPECT_EQ(LastCall()->dispId, 15);
  EXPECT_EQ(LastCall()->args, "T:\\tmp\\x.pdf|T:");
  // Save the current page (page 3 counted from 0 is "4").
  RecordingViewer_SetCurrentPage(3);
  g_dialogAnswer = std::vector<std::string>{"\\tmp\\page.pdf"};
  XCT_Click(Element(93));
  // Two dialogs are recorded by now, the answered open of 86 and the save of 93, which offers its
  // own default file name.
  ASSERT_EQ(g_dialogs.size(), 2u);
  EXPECT_TRUE(g_dialogs[1].save);
  EXPECT_EQ(g_dialogs[1].fileName, "Morvane.pdf");
  ASSERT_NE(LastCall(), nullptr);
  EXPECT_EQ(LastCall()->dispId, 88);
  EXPECT_EQ(LastCall()->args, "T:\\tmp\\page.pdf|T:4");
  // Save as, cancelled: the control gets the empty path.
  g_dialogAnswer.reset();
  XCT_Click(Element(88));
  EXPECT_EQ(g_dialogs.back().fileName, "Varentis.pdf");
  ASSERT_NE(LastCall(), nullptr);
  EXPECT_EQ(LastCall()->dispId, 45);
  EXPECT_EQ(LastCall()->args, "T:");
}

// BitmapFromDib turns a clipboard DIB into a BMP file; the Dib fixture's pixels start at byte 52
// (a 40-byte header plus 12 bytes of masks), and the output puts a 14-byte file header before the
// 40-byte header and drops the masks, so 14 − 12 makes the file two bytes longer, the pixels start
// at 54, compression is written as 0 and the image size counts pixel bytes only.
TEST(SnapshotEncodings, BitmapBase64AndFormText) {
  ByteSet dib = Dib('\x7f');
  ByteSet bmp = BitmapFromDib(dib);
  ASSERT_EQ(bmp.size(), dib.size() + 2);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  uint32_t fileSize, dataOffset, compression, imageSize;
  std::memcpy(&fileSize, &bmp[2], 4);
  std::memcpy(&dataOffset, &bmp[10], 4);
  std::memcpy(&compression, &bmp[30], 4);
  std::memcpy(&imageSize, &bmp[34], 4);
  EXPECT_EQ(fileSize, dib.size() + 2);
  EXPECT_EQ(dataOffset, 54u);
  EXPECT_EQ(compression, 0u);
  EXPECT_EQ(imageSize, dib.size() - 52);
  EXPECT_EQ(bmp.substr(54), dib.substr(52));
  // An empty DIB gives an empty result, not a bare header.
  EXPECT_EQ(BitmapFromDib(""), "");
  // A 24-bit block without masks keeps its pixels where its header says.
  ByteSet plain(40 + 16, '\0');
  const uint32_t fields[] = {40, 2, 2, 1 | (24u << 16), 0};
  std::memcpy(plain.data(), fields, sizeof fields);
  ByteSet plainBmp = BitmapFromDib(plain);
  std::memcpy(&dataOffset, &plainBmp[10], 4);
  EXPECT_EQ(dataOffset, 54u);
  EXPECT_EQ(plainBmp.substr(14), plain);

  // "abc" fills exactly four characters, "ab" leaves one padding "=", and a long input must come
  // out as one unbroken line.
  EXPECT_EQ(EncodeBase64("abc"), "YWJj");
  EXPECT_EQ(EncodeBase64("ab"), "YWI=");
  EXPECT_EQ(EncodeBase64(ByteSet(100, 'x')).find('\r'), std::string::npos) << "no line breaks";
  EXPECT_EQ(EncodeBase64(""), "");
  // Only letters, digits and "-_." stay as they are; "~" is escaped too, a space becomes "+", and
  // the second argument selects upper-case hex, so "=" gives "%3D" instead of "%3d".
  EXPECT_EQ(FormUrlEncode("a+b/c= d-_.~", false), "a%2bb%2fc%3d+d-_.%7e");
  EXPECT_EQ(FormUrlEncode("=", true), "%3D");
}

namespace {
// Set by the modal handler from element 140's text; the window is closed at once so that the poll
// that opened it can return.
GbkText g_ocrWindowText;
void ReadAndCloseOcrWindow(uint32_t window, void*) {
  WCHAR buffer[256] = {};
  XCT_GetText(XC_GetObjectByID(window, 140), buffer, 256);
  g_ocrWindowText = win32::Utf16ToGbk(buffer);
  XWnd_CloseWindow(window);
}
}  // namespace

// A local server answers the token and recognition requests, and the service host points to it for
// this test only.
TEST_F(MainWindowTest, SnapshotTurnsANewClipboardPictureIntoText) {
  int port = StartOcrServer(R"({"access_token":"T0K+EN","expires_in":2592000})",
                            U8(u8R"({"words_result_num":2,"words_result":[{"words":"总说明"},{"words":"b"}]})"));
  SetOcrServiceHostForTesting("127.0.0.1:" + std::to_string(port));
  // The picture on the clipboard when the capture starts is remembered, so polling while that same
  // picture is there sends no request.
  PutDibOnClipboard(Dib(1));
  XCT_Click(Element(141));
  ASSERT_NE(LastCall(), nullptr);
  EXPECT_EQ(LastCall()->args, "T:Snapshot Tool");
  // The same picture again: nothing happens.
  BOOL handled = FALSE;
  // The poll is called directly with id 20200318, the same id whose timer the next test checks,
  // instead of waiting for the timer.
  PollSnapshotClipboard(20200318, &handled);
  EXPECT_EQ(OcrServerRequests().tokenRequests, 0);
  // A new picture is recognised; the text goes to the clipboard and window.
  PutDibOnClipboard(Dib(2));
  XCT_RunInNextModal(ReadAndCloseOcrWindow, nullptr);
  PollSnapshotClipboard(20200318, &handled);
  OcrServerLog log = OcrServerRequests();
  EXPECT_EQ(log.tokenRequests, 1) << "rows 14 and 15 read as not-found texts, which are not empty";
  EXPECT_EQ(log.tokenBody.rfind("grant_type=client_credentials&client_id=", 0), 0u) << log.tokenBody;
  // The body starts with the token exactly as the server returned it, and "Qk" is how base64
  // begins bytes that start with "BM", so the image is sent as a whole BMP file.
  EXPECT_EQ(log.recognitionBody.rfind("access_token=T0K+EN&image=Qk", 0), 0u) << log.recognitionBody;
  EXPECT_EQ(log.contentType, "application/x-www-form-urlencoded");
  // The words are joined by "\r\n" on the clipboard but by "\n" in the text window.
  EXPECT_EQ(ClipboardText(), "总说明\r\nb");
  EXPECT_EQ(g_ocrWindowText, "总说明\nb");
  ASSERT_NE(LastCall(), nullptr);
  // Once the text is out, the viewer is set back to the hand tool.
  EXPECT_EQ(LastCall()->args, "T:Hand Tool");
  // The host and the server are reset so that no later test reaches this server.
  SetOcrServiceHostForTesting("");
  StopOcrServer();
}

// Text copied while a snapshot is awaited leaves no picture on the
// clipboard: nothing goes to the service, the capture ends, and the status
// line says why no text came; the copied text stays on the clipboard.
TEST_F(MainWindowTest, TextCopiedDuringASnapshotSendsNothing) {
  // The copied text replaces the picture that was on the clipboard when the capture started, so
  // the poll finds no picture at all.
  const int kKitTimer = 0x7005;
  int port = StartOcrServer(R"({"access_token":"T","expires_in":2592000})",
                            U8(u8R"({"words_result_num":1,"words_result":[{"words":"a"}]})"));
  SetOcrServiceHostForTesting("127.0.0.1:" + std::to_string(port));
  PutDibOnClipboard(Dib(1));
  XCT_Click(Element(141));
  SetClipboardText("复制的文字");
  // The handler is armed before g_ocrWindowText is set to "(none)", so a window that did open
  // would overwrite that marker.
  XCT_RunInNextModal(ReadAndCloseOcrWindow, nullptr);  // not expected to open
  g_ocrWindowText = "(none)";
  BOOL handled = FALSE;
  PollSnapshotClipboard(20200318, &handled);
  OcrServerLog log = OcrServerRequests();
  EXPECT_EQ(log.tokenRequests, 0);
  EXPECT_EQ(log.recognitionBody, "");
  EXPECT_EQ(g_ocrWindowText, "(none)") << "no text window";
  EXPECT_EQ(Utf8(Status()),
            U8(u8"剪贴板上没有截取的图片（其间复制了别的内容），没有进行文字识别。请重新点击“截图识字”框选区域。"));
  EXPECT_EQ(ClipboardText(), "复制的文字");
  // An interval of 0 means the capture's timer is no longer set, so the poll will not run again.
  EXPECT_EQ(XCT_TimerInterval(g_state->mainWindow, kKitTimer, 20200318), 0u);
  ASSERT_NE(LastCall(), nullptr);
  EXPECT_EQ(LastCall()->args, "T:Hand Tool");
  // The handler never ran, so it is cleared here; left armed, it would act on the next modal
  // dialog of a later test.
  XCT_RunInNextModal(nullptr, nullptr);
  SetOcrServiceHostForTesting("");
  StopOcrServer();
}

// Events are raised on the recording control as the real control raises them: 17 with code 1 sets
// the file error text, a code the window does not know leaves the status as it was, 12 reports a
// changed document, and 22 shows a message box.
TEST_F(MainWindowTest, ViewerEventsReachTheStatusLine) {
  RecordingViewer_RaiseInt(17, 1);
  EXPECT_EQ(Status(), "文件错误：文件没有找到或者文件无法打开。 ");
  RecordingViewer_RaiseInt(17, 8);
  EXPECT_EQ(Status(), "文件错误：文件没有找到或者文件无法打开。 ") << "unknown codes change nothing";
  RecordingViewer_RaiseInt(12, 0);
  EXPECT_EQ(Status(), "你已经修改了当前PDF文件的内容，如有必要，请不要忘记保存。");
  EXPECT_EQ(RecordingViewer_RaiseByRefFlag(), 0) << "event 21 clears its flag";
  RecordingViewer_RaiseText(22, "");
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].caption, "人才啊，你这都搞出错。");
  EXPECT_EQ(g_boxes[0].text, "我也不知道出了什么问题，囧~到网站或者群里问问管理吧。。。\r\n");
}

}  // namespace
