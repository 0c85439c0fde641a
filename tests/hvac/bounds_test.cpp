// Hostile configuration workbooks, read as each program reads its own: the
// architecture program imports every sheet into the catalog, the HVAC/power
// program opens the workbook through ADO and reads its user sheets. Each run
// is a child process under a 1 GB address-space cap and a time limit: it
// must end by itself (no crash, no abort, no hang), leave the library's
// clear message in the log, and no sheet name may run as SQL.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <ctime>
#include <ostream>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "catalog/catalog_database.h"
#include "catalog/catalog_tree.h"
#include "catalog/excel_book.h"
#include "catalog/sql_text.h"
#include "catalog/workbook_import.h"
#include "core/program_state.h"
#include "hvac/catalog_hvac.h"
#include "hvac/config_workbook.h"
#include "hvac/hvac_state.h"
#include "hvac/start_hvac.h"
#include "platform/com/ado_data.h"
#include "platform/win32/codepage.h"
#include "platform/win32/message_box.h"
#include "platform/win32/module.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

const char kUnion[] = "zz$] UNION SELECT 7,name,sql,1,2 FROM sqlite_master --";
const char kCte[] =
    "cte$] UNION SELECT * FROM (WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM r) SELECT x,x,x,x,x FROM r) --";

// How a case puts its workbook in place.
enum class Place { kCopy, kFifo, kDevZeroLink };

struct Case {
  const char* name;
  Place place;
  const char* fixture;   // in the fixture folder (kCopy)
  const char8_t* archLog;  // expected in the architecture program's log
  const char8_t* hvacLog;  // expected in the HVAC/power program's log
};

const Case kCases[] = {
    {"two cells, A1 and IV65536", Place::kCopy, "corner.xls",
     u8"读取Excel配置文件失败：workbook too large: more than 1000000 cells",
     u8"连接Excel配置文件失败：外部表不是预期的格式：workbook too large: more than 1000000 cells"},
    {"a formatted empty cell at IV65536", Place::kCopy, "blank.xls",
     u8"读取Excel配置文件失败：workbook too large: more than 1000000 cells",
     u8"连接Excel配置文件失败：外部表不是预期的格式：workbook too large: more than 1000000 cells"},
    {"a cell past column IV", Place::kCopy, "col300.xls",
     u8"读取Excel配置文件失败：damaged file: a cell of sheet \"far\" lies outside the sheet's 65536 rows and 256 columns",
     u8"外部表不是预期的格式：damaged file: a cell of sheet \"far\" lies outside"},
    {"xlsx with A1 and XFD1048576", Place::kCopy, "corner.xlsx", u8"workbook too large: more than 1000000 cells",
     u8"连接Excel配置文件失败：外部表不是预期的格式：workbook too large: more than 1000000 cells"},
    {"52 million empty shared strings", Place::kCopy, "emptysi.xlsx", u8"workbook too large: more than 1000000 cells",
     u8"连接Excel配置文件失败：外部表不是预期的格式：workbook too large: more than 1000000 cells"},
    {"a million and more numbers in 120 KB", Place::kCopy, "dense.xlsx", u8"workbook too large: more than 1000000 cells",
     u8"连接Excel配置文件失败：外部表不是预期的格式：workbook too large: more than 1000000 cells"},
    {"a sheet part over the part cap", Place::kCopy, "bigpart.xlsx",
     u8"workbook too large: the part xl/worksheets/sheet2.xml unpacks to more than 256 MB",
     u8"外部表不是预期的格式：workbook too large: the part xl/worksheets/sheet2.xml unpacks to more than 256 MB"},
    // Loads; no table can have 16,384 columns, and naming them takes no time.
    {"16,384 equal headers", Place::kCopy, "headers.xlsx", u8"", u8"外部表不是预期的格式：too many columns on wide$"},
    {"sheet names that try to run SQL", Place::kCopy, "inject.xls", u8"成功读取用户自定义分类：zz$] UNION",
     u8"master -- 分类有1条记录。"},
    {"a FIFO", Place::kFifo, nullptr, u8"读取Excel配置文件失败：not a regular file",
     u8"连接Excel配置文件失败：外部表不是预期的格式：不是普通文件"},
    {"a link to /dev/zero", Place::kDevZeroLink, nullptr, u8"读取Excel配置文件失败：not a regular file",
     u8"读取Excel配置文件失败：not a regular file"},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// (<chrono> does not compile with the program code's execution character set.)
double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs body in a child under the caps; its exit status, or -1 for a signal
// (a crash, an abort, the kill after the time limit), or -2 when it ran
// longer than seconds.
int InChild(int seconds, const std::function<int()>& body) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    rlimit limit{1ul << 30, 1ul << 30};
    setrlimit(RLIMIT_AS, &limit);
    _exit(body());
  }
  double deadline = Now() + seconds;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -2;
    }
    usleep(20000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void PutWorkbook(const Case& c, const std::string& path) {
  switch (c.place) {
    case Place::kCopy: fs::copy_file(std::string(FIXTURE_DIR) + "/bounds/" + c.fixture, path); break;
    case Place::kFifo: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
    case Place::kDevZeroLink: fs::create_symlink("/dev/zero", path); break;
  }
}

bool IsXlsx(const Case& c) { return c.fixture && std::string(c.fixture).ends_with(".xlsx"); }

// The architecture program's start: the catalog, then every sheet of the
// workbook as a table (an .xlsx workbook through a book of its format).
// Writes "table <name> <rows>" for every sheet table into the log.
int ImportAsArchitectureProgram(const Case& c, const std::string& folder) {
  win32::SetProgramFolderForTesting(win32::WindowsPath(folder));
  g_state = new ProgramState();
  g_state->editionLabel = "建筑";
  ExcelBook book;
  g_state->excelBook = &book;
  LoadCatalogDatabase();
  if (!IsXlsx(c)) {
    ImportUserWorkbook();
  } else {
    SetWorkbookPath();
    book.CreateXmlBook();
    if (!book.Load(g_state->workbookPath)) WriteLog(book.ErrorMessage());
    for (int i = 0; i < book.SheetCount(); ++i) ImportSheet(i);
  }
  ReadUserCategorySheets();
  for (const GbkText& name : g_state->userSheetNames) {
    QueryTable t = QueryCatalog("select count(*) from " + SqlIdentifier(name));
    WriteLog("table " + name + " " + (t.rows == 2 ? t.At(2, 1) : GbkText("none")));
  }
  return 0;
}

int ReadAsHvacProgram(const std::string& folder, std::vector<std::string>* codes) {
  win32::SetProgramFolderForTesting(win32::WindowsPath(folder));
  win32::SetMessageBoxAnswerForTesting([](const win32::MessageBoxRecord&) { return IDOK; });
  static std::vector<std::string>* shown;
  shown = codes;
  static const TreeItemSink sink = {[](uint32_t, const GbkText&, int) { return static_cast<int>(shown->size()) + 1; },
                                    [](uint32_t, int, const char16_t* column, const GbkText& text) {
                                      if (std::u16string(column) == u"bookcode") shown->push_back(text);
                                    }};
  SetTreeItemSinkForTesting(&sink);
  CreateGlobalsHvac();
  g_state->editionLabel = "暖通空调";
  OpenConfigWorkbookAdo();
  ReadConfigRowsByPosition();
  LoadCatalogDatabaseHvac();
  FillUserTreeHvac();
  for (const std::string& code : *codes) WriteLog("atlas " + code);
  return 0;
}

class HostileConfigurationWorkbook : public testing::TestWithParam<Case> {};

TEST_P(HostileConfigurationWorkbook, EndsWithItsMessageWithinTheCaps) {
  const Case& c = GetParam();
  for (bool hvac : {false, true}) {
    SCOPED_TRACE(hvac ? "HVAC/power program" : "architecture program");
    testing_support::TempFolder folder;
    PutWorkbook(c, folder.path() + (hvac ? U8(u8"/暖通空调.xls") : U8(u8"/建筑.xls")));
    double start = Now();
    int status = InChild(20, [&] {
      std::vector<std::string> codes;
      return hvac ? ReadAsHvacProgram(folder.path(), &codes) : ImportAsArchitectureProgram(c, folder.path());
    });
    double seconds = Now() - start;
    ASSERT_EQ(status, 0) << "-1: crashed or aborted; -2: still running after 20 s";
    std::string log = win32::GbkToUtf8(testing_support::ReadFile(folder.path() + "/log.txt"));
    EXPECT_NE(log.find(U8(hvac ? c.hvacLog : c.archLog)), std::string::npos) << log.substr(0, 2000);
    if (std::string(c.fixture ? c.fixture : "") == "inject.xls") {
      // Each payload sheet is read as the sheet it is: its one binding row,
      // never rows of sqlite_master nor an endless recursion.
      for (const char* name : {kUnion, kCte}) {
        if (!hvac) {
          EXPECT_NE(log.find("table " + std::string(name) + " 1"), std::string::npos) << name;
        }
      }
      if (hvac) {
        size_t atlases = 0;
        for (size_t at = log.find("atlas "); at != std::string::npos; at = log.find("atlas ", at + 1)) ++atlases;
        EXPECT_EQ(atlases, 2u) << "one binding row in each of the two payload sheets";
        EXPECT_EQ(log.find("CREATE TABLE"), std::string::npos) << "no schema text shown";
      }
      EXPECT_EQ(log.find("sqlite_master 1"), std::string::npos);
    }
    std::printf("  %s, %s: %.2f s\n", c.name, hvac ? "HVAC/power" : "architecture", seconds);
  }
}

INSTANTIATE_TEST_SUITE_P(Classes, HostileConfigurationWorkbook, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

// The provider's SQL reaches SQLite with every bracketed name as a quoted
// one: "]]" stays inside the name, so a name cannot close its bracket.
TEST(ProviderSql, NamesBetweenBracketsBecomeQuotedNames) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"SELECT * FROM [Sheet1$]", "SELECT * FROM \"Sheet1$\""},
      {"SELECT * FROM [zz$]] UNION SELECT 7,name FROM sqlite_master --$]",
       "SELECT * FROM \"zz$] UNION SELECT 7,name FROM sqlite_master --$\""},
      {"SELECT * FROM [a\"b]]]]$]", "SELECT * FROM \"a\"\"b]]$\""},
      {"SELECT '[x]', \"[y]\", `[z]` FROM [t] WHERE a='it''s [' ", "SELECT '[x]', \"[y]\", `[z]` FROM \"t\" WHERE a='it''s [' "},
  };
  for (const Case& c : cases) {
    std::string out, error;
    EXPECT_TRUE(ado::TranslateProviderSql(c.in, out, error)) << c.in << ": " << error;
    EXPECT_EQ(out, c.out);
  }
  for (const char* open : {"SELECT * FROM [Sheet1$", "SELECT * FROM [a]]", "SELECT 'x"}) {
    std::string out, error;
    EXPECT_FALSE(ado::TranslateProviderSql(open, out, error)) << open;
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
