// The atlas path dialog and the resource search dialog, opened the way the
// main window opens them and driven inside their modal loops as a user
// drives them (typing, clicking, double-clicking list rows).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <utility>
#include <vector>

#include "catalog/catalog_database.h"
#include "catalog/workbook_import.h"
#include "core/program_state.h"
#include "editions/arch_start.h"
#include "core/ui_helpers.h"
#include "mainwindow/atlas_path_dialog.h"
#include "mainwindow/main_window.h"
#include "mainwindow/resource_search_dialog.h"
#include "maker_data.h"
#include "platform/win32/codepage.h"
#include "platform/win32/file_dialogs.h"
#include "platform/win32/message_box.h"
#include "platform/win32/module.h"
#include "platform/win32/shell.h"
#include "platform/win32/windows.h"
#include "platform/xcgui/xcgui_testing.h"
#include "test_support.h"
#include "ui_recorder.h"

namespace fs = std::filesystem;

namespace {

// Created in SetUpTestSuite. It serves as the program folder and configuration folder and holds
// the copied workbook and the test files.
testing_support::TempFolder* g_folder = nullptr;
// Once installed, it records message boxes, shell opens and file dialogs. The references below are
// short names for its members.
testing_support::UiRecorder g_ui;
auto& g_boxes = g_ui.boxes;
auto& g_opened = g_ui.opened;
auto& g_fileDialogs = g_ui.fileDialogs;
// When set, it is the path list the next file dialog returns; when reset, the dialog reports a
// cancel and the path edit is emptied.
auto& g_fileAnswer = g_ui.fileAnswer;

// Turns a u8 literal into std::string bytes for names created on disk.
std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }
std::string Utf8(const GbkText& text) { return win32::GbkToUtf8(text); }

// A path under the test folder: created on disk (UTF-8), handed to the
// program Windows-style in GBK.
GbkText MakeFile(const std::string& utf8Name) {
  // Parent folders are created first so that nested names work, and the file gets a PDF header
  // line.
  fs::path p = fs::path(g_folder->path()) / utf8Name;
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "%PDF-1.4\n";
  return win32::WindowsPath(p.string());
}
GbkText FolderPath(const std::string& utf8Name) {
  fs::path p = fs::path(g_folder->path()) / utf8Name;
  fs::create_directories(p);
  return win32::WindowsPath(p.string());
}

GbkText Text(HXCGUI element) {
  WCHAR buffer[1024] = {};
  XCT_GetText(element, buffer, 1024);
  return win32::Utf16ToGbk(buffer);
}
// Sets the edit through SetEditText, so no key events are produced.
void Type(HWINDOW dialog, int id, const GbkText& text) { SetEditText(XC_GetObjectByID(dialog, id), text); }
void Click(HWINDOW dialog, int id) { XCT_Click(XC_GetObjectByID(dialog, id)); }
bool IsOpen(HWINDOW dialog) { return XCT_IsVisible(dialog) != FALSE; }

// Reads one cell as GBK. Column 1 holds the post id, which ListedPostIds relies on.
GbkText Cell(HELE list, int row, int column) {
  WCHAR buffer[1024] = {};
  XCT_ListCellText(list, row, column, buffer, 1024);
  return win32::Utf16ToGbk(buffer);
}
GbkText Header(HELE list, int column) {
  WCHAR buffer[256] = {};
  XCT_ListHeaderText(list, column, buffer, 256);
  return win32::Utf16ToGbk(buffer);
}
// The post ids the result list shows, in its order.
std::vector<GbkText> ListedPostIds(HWINDOW dialog) {
  // Element 175 is the search dialog's result list.
  HELE list = XC_GetObjectByID(dialog, 175);
  std::vector<GbkText> ids;
  for (int row = 0; row < XCT_ListRowCount(list); ++row) ids.push_back(Cell(list, row, 1));
  return ids;
}

// Runs fn inside the next dialog's modal loop and closes the dialog after it
// when fn left it open.
std::function<void(HWINDOW)> g_inDialog;
bool g_dialogRan = false;
// The function is moved out before it is called. That way, a call that sets g_inDialog again while
// running does not destroy the closure that is still executing.
void RunInDialog(uint32_t dialog, void*) {
  auto fn = std::move(g_inDialog);
  g_dialogRan = true;
  fn(dialog);
  // Closing a dialog that fn left open ends its modal loop, so the call that opened it returns to
  // the test.
  if (IsOpen(dialog)) XWnd_CloseWindow(dialog);
}
// Must be called before the code that opens the dialog. g_dialogRan lets the test check that the
// callback ran at all.
void InNextDialog(std::function<void(HWINDOW)> fn) {
  g_inDialog = std::move(fn);
  g_dialogRan = false;
  XCT_RunInNextModal(RunInDialog, nullptr);
}

// id -> path of every Filepath row, ordered by id.
std::vector<std::pair<GbkText, GbkText>> FilepathRows() {
  // Data rows are read from 2 up to t.rows, and columns are numbered from 1.
  QueryTable t = QueryCatalog("select id, path from Filepath order by id");
  std::vector<std::pair<GbkText, GbkText>> rows;
  for (int r = 2; r <= t.rows; ++r) rows.emplace_back(t.At(r, 1), t.At(r, 2));
  return rows;
}

class DialogsTest : public testing::Test {
 protected:
  // The program folder is set first, and the workbook is copied into it before ImportUserWorkbook
  // reads it.
  static void SetUpTestSuite() {
    g_folder = new testing_support::TempFolder();
    const std::string dir = g_folder->path();
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("LC_ALL", "zh_CN.UTF-8", 1);
    win32::SetProgramFolderForTesting(win32::WindowsPath(dir));
    // Installed before any dialog code runs, so every message box, file dialog and shell open is
    // recorded from the start.
    g_ui.Install();
    CreateGlobals();
    SetStartFields();
    LoadCatalogDatabase();
    // Saved bindings go into the configuration workbook's Sheet1.
    fs::copy(WORKBOOK_FIXTURE_DIR + U8(u8"/建筑.xls"), dir + U8(u8"/建筑.xls"));
    ImportUserWorkbook();
    XInitXCGUI(WideText(AnsiToUtf16("")));
    XC_LoadResourceZipMem(ResourceArchiveData(), ResourceArchiveLength(), WideText(AnsiToUtf16("resource.res")),
                          WideText(AnsiToUtf16(g_state->resourcePassword)));
    g_state->mainWindow = LoadLayoutByMode("main.xml", 0);
    // The main window's registrations of the two dialogs' buttons.
    XEle_RegEventC(XC_GetObjectByID(g_state->mainWindow, 29), XE_BNCLICK, HandleAtlasPathButton);
    XEle_RegEventC(XC_GetObjectByID(g_state->mainWindow, 170), XE_BNCLICK, ShowResourceSearchDialog);
    XWnd_ShowWindow(g_state->mainWindow, 5);
  }
  static void TearDownTestSuite() {
    XWnd_CloseWindow(g_state->mainWindow);
    g_ui.Uninstall();
    win32::SetProgramFolderForTesting("");
    delete g_folder;
  }
  // Each test starts with no records, no right-clicked atlas and no Filepath table, so rows from
  // earlier tests never show.
  void SetUp() override {
    g_ui.Clear();
    g_state->selectedAtlasId.clear();
    ExecuteCatalogSql("DROP TABLE IF EXISTS Filepath");
  }
};

// --- Atlas path dialog ---------------------------------------------------

TEST_F(DialogsTest, AtlasPathRefusesBadIdsAndMissingFilesAndStaysOpen) {
  const GbkText pdf = MakeFile("atlas/a.pdf");
  const GbkText missing = win32::WindowsPath(g_folder->path() + "/atlas/missing.pdf");
  struct Case {
    GbkText id, path, message;
  } cases[] = {
      {"12a", pdf, "图集ID必须是数字，请检查您的图集ID。"},
      {"-5", pdf, "图集ID必须是数字，请检查您的图集ID。"},
      {"1.5", pdf, "图集ID必须是数字，请检查您的图集ID。"},
      {"", pdf, "图集ID必须是数字，请检查您的图集ID。"},
      {"１２", pdf, "图集ID必须是数字，请检查您的图集ID。"},  // full-width digits
      {"123", missing, "该路径指向的文件不存在，请检查。"},
      {"123", "", "该路径指向的文件不存在，请检查。"},
  };
  // Bad ids are paired with an existing file and the valid id with missing paths, so each case
  // fails exactly one check.
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.id) + " / " + Utf8(c.path));
    g_boxes.clear();
    bool open = false;
    GbkText idAfter, pathAfter;
    InNextDialog([&](HWINDOW dialog) {
      Type(dialog, 33, c.id);
      Type(dialog, 34, c.path);
      Click(dialog, 36);
      open = IsOpen(dialog);
      idAfter = Text(XC_GetObjectByID(dialog, 33));
      pathAfter = Text(XC_GetObjectByID(dialog, 34));
    });
    ShowAtlasPathDialog();
    ASSERT_TRUE(g_dialogRan);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(Utf8(g_boxes[0].text), Utf8(c.message));
    EXPECT_EQ(Utf8(g_boxes[0].caption), Utf8("出错了"));
    // An owner of 0 with MB_TASKMODAL means the box has no owner window but still blocks the
    // task's windows.
    EXPECT_EQ(g_boxes[0].owner, 0u);
    EXPECT_TRUE(g_boxes[0].type & MB_TASKMODAL);
    EXPECT_TRUE(open) << "a refused input keeps the dialog open";
    EXPECT_EQ(idAfter, c.id);
    EXPECT_EQ(pathAfter, c.path);
    // SetUp dropped the table, so an empty result means no row was written.
    EXPECT_TRUE(FilepathRows().empty());
  }
}

TEST_F(DialogsTest, AtlasPathStoresRowsAndUpdatesOnlyTheSameId) {
  // Apostrophes and Chinese in paths are stored as they are.
  const GbkText first = MakeFile(U8(u8"图集/O'Neil 结构图.pdf"));
  const GbkText other = MakeFile(U8(u8"图集/b.pdf"));
  const GbkText folder = FolderPath(U8(u8"图集/it's a folder"));
  // Fills both edits, presses save button 36 and records whether the dialog stayed open. Each call
  // must show exactly one success box.
  auto save = [](const GbkText& id, const GbkText& path) {
    g_boxes.clear();
    bool open = true;
    InNextDialog([&](HWINDOW dialog) {
      Type(dialog, 33, id);
      Type(dialog, 34, path);
      Click(dialog, 36);
      open = IsOpen(dialog);
    });
    ShowAtlasPathDialog();
    EXPECT_TRUE(g_dialogRan);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(Utf8(g_boxes[0].text), Utf8("添加成功！"));
    EXPECT_EQ(Utf8(g_boxes[0].caption), Utf8("提示："));
    EXPECT_TRUE(g_boxes[0].type & MB_TASKMODAL);
    EXPECT_FALSE(open) << "a saved pair closes the dialog";
  };
  // Leading zeros are dropped before storing, so 00123 is stored as 123.
  save("00123", first);
  EXPECT_EQ(FilepathRows(), (std::vector<std::pair<GbkText, GbkText>>{{"123", first}}));
  save("7", other);
  // The same atlas written without leading zeros: its row changes, no other.
  save("123", folder);
  // 7 is listed before 123, so ids sort as numbers and not as text.
  EXPECT_EQ(FilepathRows(), (std::vector<std::pair<GbkText, GbkText>>{{"7", other}, {"123", folder}}));
  // The lookup also ignores leading zeros: 0007 finds the row stored as 7.
  EXPECT_TRUE(FilepathRowExists("0007"));
  EXPECT_FALSE(FilepathRowExists("8"));
  // An id that holds quotes matches no row, even though the table has rows.
  EXPECT_FALSE(FilepathRowExists("1' or '1'='1"));
}

TEST_F(DialogsTest, AtlasPathReportsAFailedStatementAndStaysOpen) {
  // The CHECK allows only paths shorter than 3 characters, so inserting a real path fails and the
  // failure branch runs.
  ExecuteCatalogSql("CREATE TABLE Filepath(id INTEGER, path TEXT CHECK (length(path) < 3))");
  const GbkText pdf = MakeFile("atlas/c.pdf");
  bool open = false;
  InNextDialog([&](HWINDOW dialog) {
    Type(dialog, 33, "42");
    Type(dialog, 34, pdf);
    Click(dialog, 36);
    open = IsOpen(dialog);
  });
  ShowAtlasPathDialog();
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(Utf8(g_boxes[0].text), Utf8("添加失败！"));
  EXPECT_EQ(Utf8(g_boxes[0].caption), Utf8("出错："));
  EXPECT_TRUE(open);
  // lastSqlOk reflects the failed insert.
  EXPECT_FALSE(g_state->lastSqlOk);
  EXPECT_TRUE(FilepathRows().empty());
}

TEST_F(DialogsTest, AtlasPathButtonOpensOverTheMainWindowWithTheRightClickedAtlas) {
  // Runs once with a right-clicked atlas id and once with none. The id edit 33 must show exactly
  // that value when the dialog opens.
  for (const GbkText& selected : {GbkText("4711"), GbkText()}) {
    g_state->selectedAtlasId = selected;
    GbkText shown = "untouched";
    HWND parent = 0;
    InNextDialog([&](HWINDOW dialog) {
      shown = Text(XC_GetObjectByID(dialog, 33));
      // The dialog's native parent must be the main window's handle.
      parent = GetParent(XWnd_GetHWND(dialog));
    });
    XCT_Click(XC_GetObjectByID(g_state->mainWindow, 29));
    ASSERT_TRUE(g_dialogRan);
    EXPECT_EQ(shown, selected);
    EXPECT_EQ(parent, XWnd_GetHWND(g_state->mainWindow));
    // The tree's menu items open the same dialog, still showing the atlas.
    InNextDialog([&](HWINDOW dialog) { shown = Text(XC_GetObjectByID(dialog, 33)); });
    ShowAtlasPathDialog();
    EXPECT_EQ(shown, selected);
  }
}

TEST_F(DialogsTest, AtlasPathBrowseFillsThePathAndCancelEmptiesIt) {
  const GbkText chosen = MakeFile(U8(u8"图集/选中的.pdf"));
  GbkText afterChoice, afterCancel;
  InNextDialog([&](HWINDOW dialog) {
    Type(dialog, 34, "typed before");
    g_fileAnswer = std::vector<std::string>{chosen};
    Click(dialog, 35);
    afterChoice = Text(XC_GetObjectByID(dialog, 34));
    // A chosen file replaces what was typed. A cancel empties the edit instead of keeping the
    // earlier choice.
    g_fileAnswer.reset();
    Click(dialog, 35);
    afterCancel = Text(XC_GetObjectByID(dialog, 34));
  });
  ShowAtlasPathDialog();
  EXPECT_EQ(Utf8(afterChoice), Utf8(chosen));
  EXPECT_EQ(afterCancel, "");
  ASSERT_EQ(g_fileDialogs.size(), 2u);
  const win32::FileDialogRecord& r = g_fileDialogs[0];
  EXPECT_FALSE(r.save);
  // Only these four flags are checked: both must-exist flags must be set, and the other two must
  // be clear.
  EXPECT_EQ(r.flags & (OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_CREATEPROMPT),
            static_cast<DWORD>(OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST));
  EXPECT_EQ(r.defaultExtension, ".pdf");
  EXPECT_EQ(Utf8(r.title), Utf8("请选择该图集对应的PDF文件..."));
  ASSERT_EQ(r.filters.size(), 1u);
  EXPECT_EQ(Utf8(r.filters[0].first), Utf8("PDF文件(*.pdf)"));
  EXPECT_EQ(r.filters[0].second, "*.pdf");
  EXPECT_TRUE(g_boxes.empty());
}

TEST(AtlasPathText, IsAllDigits) {
  // Only ASCII 0 to 9 count. An empty text, a sign, a point, a blank or full-width digits do not.
  const std::pair<GbkText, bool> cases[] = {{"00123", true}, {"0", true},    {"", false},  {"12a", false},
                                            {"-5", false},   {"1.5", false}, {" 1", false}, {"１", false}};
  for (const auto& [text, digits] : cases) EXPECT_EQ(IsAllDigits(text), digits) << Utf8(text);
}

// --- Resource search dialog ------------------------------------------------

// Post ids of the built-in index whose title matches the pattern (an
// ECMAScript regular expression over the title with ASCII letters in upper
// case), found here without SQL.
std::vector<GbkText> IndexRowsMatching(const std::string& pattern) {
  // Upper-cases only the bytes a to z and leaves every other byte as it is.
  auto upper = [](GbkText text) {
    for (char& c : text)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return text;
  };
  const std::regex re(pattern);
  // Scans the whole built-in downsearch index. regex_search finds the pattern anywhere in the
  // title.
  QueryTable all = QueryCatalog("select postid, title from downsearch");
  std::vector<GbkText> ids;
  for (int r = 2; r <= all.rows; ++r)
    if (std::regex_search(upper(all.At(r, 2)), re)) ids.push_back(all.At(r, 1));
  return ids;
}

std::vector<GbkText> IndexRowsHolding(const GbkText& keyword) {
  std::string quoted;
  // Each regex special character gets a backslash so the keyword matches literally, and then
  // letters are upper-cased like the titles. For example, a.b becomes A\.B.
  for (char c : keyword) quoted += std::string(std::strchr(".^$|()[]{}*+?\\-", c) ? "\\" : "") + c;
  for (char& c : quoted)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return IndexRowsMatching(quoted);
}

TEST_F(DialogsTest, SearchKeepsPercentAndUnderscoreAsWildcards) {
  const struct {
    GbkText keyword;
    std::string pattern;  // what the keyword must match, as a regular expression
  } cases[] = {
      {"1_G101", "1.G101"},     // "_" is any one character ("11G101", "16G101")
      {"16g%101", "16G.*101"},  // "%" is any run, letters in any case
  };
  // Each keyword is typed into edit 172 and searched with button 173. The listed ids must equal
  // the regex scan, in index order.
  for (const auto& c : cases) {
    std::vector<GbkText> listed;
    InNextDialog([&](HWINDOW dialog) {
      Type(dialog, 172, c.keyword);
      Click(dialog, 173);
      listed = ListedPostIds(dialog);
    });
    ShowResourceSearchDialog();
    EXPECT_EQ(listed, IndexRowsMatching(c.pattern)) << Utf8(c.keyword);
  }
  // For example, 16G101 matches 1.G101 but does not contain 1G101.
  EXPECT_GT(IndexRowsMatching("1.G101").size(), IndexRowsHolding("1G101").size())
      << "the fixture needs titles that only the wildcard finds";
}

TEST_F(DialogsTest, SearchOpensWithTheG101MatchesOfTheIndex) {
  const std::vector<GbkText> expected = IndexRowsHolding("G101");
  // The dialog searches for G101 as it opens. More than 100 matches shows that the full index is
  // loaded.
  ASSERT_GT(expected.size(), 100u);
  const GbkText firstTitle =
      QueryCatalog("select title from downsearch where postid='" + expected[0] + "'").At(2, 1);

  std::vector<GbkText> atOpen, lowerCase;
  GbkText firstRow[4], headers[4], hint;
  InNextDialog([&](HWINDOW dialog) {
    HELE list = XC_GetObjectByID(dialog, 175);
    atOpen = ListedPostIds(dialog);
    for (int c = 0; c < 4; ++c) {
      firstRow[c] = Cell(list, 0, c);
      headers[c] = Header(list, c);
    }
    hint = Text(XC_GetObjectByID(dialog, 177));
    // Lower-case g101 must list the same rows, so the search ignores ASCII case.
    Type(dialog, 172, "g101");
    Click(dialog, 173);
    lowerCase = ListedPostIds(dialog);
  });
  XCT_Click(XC_GetObjectByID(g_state->mainWindow, 170));
  ASSERT_TRUE(g_dialogRan);
  EXPECT_EQ(atOpen, expected);
  EXPECT_EQ(lowerCase, expected);
  // Column 0 numbers the rows from 1, column 1 holds the post id, column 2 the title and column 3
  // the size.
  EXPECT_EQ(firstRow[0], "1");
  EXPECT_EQ(firstRow[1], expected[0]);
  EXPECT_EQ(Utf8(firstRow[2]), Utf8(firstTitle));
  EXPECT_FALSE(firstRow[3].empty());
  EXPECT_EQ(Utf8(headers[0]), Utf8("序号"));
  EXPECT_EQ(Utf8(headers[2]), Utf8("资源名称"));
  EXPECT_EQ(Utf8(headers[3]), Utf8("大小"));
  // A successful search leaves the layout's own hint line alone.
  for (const char* refusal : {"搜索内容不能为空！", "搜索关键字太短！", "你必须选中至少一个要下载的项。"})
    EXPECT_NE(Utf8(hint), Utf8(refusal));
}

// A small index in place of the built-in one.
class SmallIndexTest : public DialogsTest {
 protected:
  // Runs the base SetUp first, then replaces downsearch with nine rows that exercise wildcards,
  // quotes, backslashes and GBK trail bytes.
  void SetUp() override {
    DialogsTest::SetUp();
    ASSERT_TRUE(ExecuteCatalogSql(
        "DROP TABLE downsearch; CREATE TABLE downsearch(postid TEXT, title TEXT, size TEXT);"
        "INSERT INTO downsearch VALUES"
        "('101','G101-1 混凝土结构施工图.pdf','12 MB'),"
        "('102','50%折扣 g101 合订本.pdf','3 MB'),"
        "('103','O''Brien 图集.pdf','1 MB'),"
        "('104','a_b 说明.pdf','2 MB'),"
        "('105','axb 说明.pdf','2 MB'),"
        "('106','5000 结构.pdf','9 MB'),"
        "('107','路径\\分册 说明.pdf','1 MB'),"
        // GBK characters whose trail bytes are 0x5C and 0x5F
        "('108','防擾_沖洗.pdf','1 MB'),"
        "('109','擻_册.pdf','1 MB')"));
  }
  // Drops the small table and reloads the built-in index so that later tests see it again.
  void TearDown() override {
    ExecuteCatalogSql("DROP TABLE downsearch");
    LoadDownsearchTable();
  }
};

TEST_F(SmallIndexTest, KeywordsMatchTitlesWithLikeWildcards) {
  const std::pair<GbkText, std::vector<GbkText>> cases[] = {
      {"混凝土", {"101"}},
      {"说明", {"104", "105", "107"}},
      {"图", {"101", "103"}},  // one Chinese character is long enough
      {"G101", {"101", "102"}},
      {"50%", {"102", "106"}},   // "%" is any run: 5000 too
      {"%%", {"101", "102", "103", "104", "105", "106", "107", "108", "109"}},
      {"a_b", {"104", "105"}},   // "_" is any one character: axb too
      {"O'Brien", {"103"}},
      {"'B", {"103"}},
      {"\\分", {"107"}},          // "\\" is no escape character
      {"擾", {"108"}},
      {"沖洗", {"108"}},
      {"擾_沖", {"108"}},
      {"擻_", {"109"}},            // "_" after a character whose trail byte is 0x5F
      {"不存在的资源", {}},
  };
  // Every keyword, including those with quotes or backslashes, must leave lastSqlOk true. A
  // non-empty result must be numbered from 1.
  for (const auto& [keyword, ids] : cases) {
    SCOPED_TRACE(Utf8(keyword));
    std::vector<GbkText> listed;
    GbkText firstNumber;
    InNextDialog([&](HWINDOW dialog) {
      Type(dialog, 172, keyword);
      Click(dialog, 173);
      listed = ListedPostIds(dialog);
      firstNumber = Cell(XC_GetObjectByID(dialog, 175), 0, 0);
    });
    ShowResourceSearchDialog();
    EXPECT_EQ(listed, ids);
    EXPECT_TRUE(g_state->lastSqlOk);
    if (!ids.empty()) {
      EXPECT_EQ(firstNumber, "1");
    }
  }
}

TEST_F(SmallIndexTest, EmptyAndOneByteKeywordsAreRefusedOnTheHintLine) {
  // Each step records the hint line and the listed ids after the search button is pressed.
  std::vector<std::pair<GbkText, std::vector<GbkText>>> steps;  // hint, listed after each step
  InNextDialog([&](HWINDOW dialog) {
    auto step = [&](const GbkText& keyword) {
      Type(dialog, 172, keyword);
      Click(dialog, 173);
      steps.emplace_back(Text(XC_GetObjectByID(dialog, 177)), ListedPostIds(dialog));
    };
    step("");
    step("a");
    step("说明");  // found: the refusal text stays
  });
  ShowResourceSearchDialog();
  ASSERT_EQ(steps.size(), 3u);
  // The list keeps the G101 rows of the opening search until a search runs.
  EXPECT_EQ(Utf8(steps[0].first), Utf8("搜索内容不能为空！"));
  EXPECT_EQ(steps[0].second, (std::vector<GbkText>{"101", "102"}));
  EXPECT_EQ(Utf8(steps[1].first), Utf8("搜索关键字太短！"));
  EXPECT_EQ(steps[1].second, (std::vector<GbkText>{"101", "102"}));
  EXPECT_EQ(Utf8(steps[2].first), Utf8("搜索关键字太短！"));
  EXPECT_EQ(steps[2].second, (std::vector<GbkText>{"104", "105", "107"}));
}

TEST_F(SmallIndexTest, DoubleClickOpensTheDownloadPageOfTheRow) {
  GbkText hintWithoutSelection;
  std::vector<std::string> openedWithoutSelection;
  InNextDialog([&](HWINDOW dialog) {
    HELE list = XC_GetObjectByID(dialog, 175);
    XCT_ListDoubleClick(list, 1);  // the second G101 row
    Type(dialog, 172, "不存在的资源");
    Click(dialog, 173);
    // Copied right after the empty search, so it holds only what the double-click on row 1 opened.
    openedWithoutSelection = g_opened;
    // Row -1 means no row is selected, so nothing opens and the hint asks for a selection.
    XCT_ListDoubleClick(list, -1);
    hintWithoutSelection = Text(XC_GetObjectByID(dialog, 177));
  });
  ShowResourceSearchDialog();
  // Row 1 of the opening G101 list holds post 102, so its page is thread-102-1-1.html on the forum
  // host.
  const std::string page = std::string("https://") + QUILLET_MAKER_FORUM + "/thread-102-1-1.html";
  EXPECT_EQ(openedWithoutSelection, std::vector<std::string>{page});
  EXPECT_EQ(g_opened, std::vector<std::string>{page}) << "nothing opened without a selected row";
  EXPECT_EQ(Utf8(hintWithoutSelection), Utf8("你必须选中至少一个要下载的项。"));
}

TEST(ResourceSearchText, DownloadLinksAndItemTexts) {
  const std::string forum = std::string("https://") + QUILLET_MAKER_FORUM;
  EXPECT_EQ(GetDownloadLink("71553"), forum + "/thread-71553-1-1.html");
  // Anything other than a non-empty all-digit id gives no link.
  for (const GbkText& bad : {GbkText(""), GbkText("12a"), GbkText("1/../x"), GbkText("1 2")})
    EXPECT_EQ(GetDownloadLink(bad), "") << Utf8(bad);

  // A null item pointer reads as the empty text.
  EXPECT_EQ(ReadItemText(nullptr), "");
  EXPECT_EQ(Utf8(ReadItemText(u"图集G101")), Utf8("图集G101"));
  // At most 127 characters are read.
  std::u16string longText(200, u'图');
  GbkText expected;
  for (int i = 0; i < 127; ++i) expected += "图";
  EXPECT_EQ(ReadItemText(longText.c_str()), expected);
}

}  // namespace
