// The ADO classes over the workbook provider: connections, record sets read
// by position, by name and by Find, typed field reads, and the failures the
// program relies on, against workbooks made by make_fixtures.py.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sqlite3.h>

#include "catalog/excel_book.h"
#include "hvac/ado_connection.h"
#include "hvac/ado_recordset.h"
#include "platform/win32/codepage.h"
#include "platform/win32/module.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }
std::string Utf8(const GbkText& t) { return win32::GbkToUtf8(t); }
// A fixture's path as the program writes paths (GBK, Windows-style).
GbkText ProgramPath(const std::string& utf8Path) { return win32::WindowsPath(utf8Path); }

const std::string kFull = FIXTURE_DIR + U8(u8"/full/暖通空调.xls");
const std::string kTypes = FIXTURE_DIR + std::string("/types.xls");

class AdoTest : public testing::Test {
 protected:
  AdoConnection connection;
  AdoRecordset records;
};

TEST_F(AdoTest, ReadsTheSettingsSheetRowByRowInSheetOrder) {
  ASSERT_TRUE(connection.IsCreated());
  ASSERT_TRUE(records.IsCreated());
  ASSERT_TRUE(connection.OpenExcel(ProgramPath(kFull))) << Utf8(connection.LastAdoError());
  EXPECT_TRUE(connection.IsOpen());
  EXPECT_FALSE(connection.Version().empty());
  EXPECT_EQ(connection.CursorLocation(), 3);
  EXPECT_EQ(connection.LastAdoError(), "");

  ASSERT_TRUE(records.Open("[版本信息$]", connection));
  ASSERT_EQ(records.RecordCount(), 9);
  std::vector<GbkText> values, ids;
  for (int i = 0; i < 9; ++i) {
    values.push_back(records.ReadFieldText("属性值"));
    ids.push_back(records.ReadFieldText("id"));
    records.MoveNext();
  }
  EXPECT_TRUE(records.IsEof());
  EXPECT_EQ(Utf8(values[0]), U8(u8"示例开发者"));  // the row with id 2 comes first
  EXPECT_EQ(ids[0], "2");                           // numbers read as text without ".0"
  EXPECT_EQ(ids[6], "8");
  EXPECT_EQ(Utf8(values[6]), U8(u8"是"));
  // Past the end a read fails with the provider's text and gives "".
  EXPECT_EQ(records.ReadFieldText("属性值"), "");
  EXPECT_FALSE(records.LastError().empty());
  records.Close();
  EXPECT_FALSE(records.IsOpen());
  EXPECT_TRUE(connection.Close());
  EXPECT_FALSE(connection.IsOpen());
  EXPECT_FALSE(connection.Close());  // closing a closed connection is an error
  EXPECT_FALSE(connection.LastAdoError().empty());
}

TEST_F(AdoTest, FindsAtlasRowsByIdAndStopsAtEofWhenNothingMatches) {
  ASSERT_TRUE(connection.OpenExcel(ProgramPath(kFull)));
  struct Case {
    const char* criteria;
    bool found;
    const char* file;
  } cases[] = {
      {"id=101", true, "101.pdf"},
      {"id=104", true, "104.pdf"},  // a text cell "104" matches the number
      {"id=103", true, ""},
      {"id=105", false, ""},
      {"code='12K101-1'", true, "102.pdf"},
      {"code LIKE '*101-3'", true, "104.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.criteria);
    ASSERT_TRUE(records.Open("[Sheet1$]", connection));
    EXPECT_TRUE(records.Find(c.criteria));  // a miss is no error
    EXPECT_EQ(records.IsEof(), !c.found);
    EXPECT_EQ(records.ReadFieldText("文件名"), c.file);
    records.Close();
  }
  // A column the sheet lacks makes Find fail; FindNext then has nothing to repeat.
  ASSERT_TRUE(records.Open("[Sheet1$]", connection));
  EXPECT_FALSE(records.Find("nosuch=1"));
  EXPECT_FALSE(records.LastError().empty());
  EXPECT_FALSE(records.FindNext());
  EXPECT_TRUE(records.MoveFirst());
  EXPECT_TRUE(records.Find("图集所在文件夹='\\图集'"));
  EXPECT_EQ(records.ReadFieldText("id"), "101");
  EXPECT_TRUE(records.FindNext());
  EXPECT_EQ(records.ReadFieldText("id"), "103");
  EXPECT_TRUE(records.FindNext()) << Utf8(records.LastError());
  EXPECT_EQ(records.ReadFieldText("id"), "104");
  // From the last record the move reaches EOF, where Find has no record to start from.
  EXPECT_FALSE(records.FindNext());
  EXPECT_TRUE(records.IsEof());
  EXPECT_TRUE(records.MoveLast());
  EXPECT_TRUE(records.Find("id<102", true));
  EXPECT_EQ(records.ReadFieldText("id"), "101");
}

TEST_F(AdoTest, TypedReadsFollowTheCellsAndFailToTheTypesZero) {
  ASSERT_TRUE(connection.OpenExcel(ProgramPath(kTypes)));
  ASSERT_TRUE(records.Open("[数据$]", connection));
  EXPECT_EQ(records.RecordCount(), 4);  // formatted empty rows at the end are no records
  ASSERT_EQ(records.FieldCount(), 6);
  EXPECT_EQ(records.FieldName(4), "F5");  // a blank header cell
  EXPECT_EQ(Utf8(records.FieldName(5)), U8(u8"名称1"));  // a second "名称"
  EXPECT_EQ(records.FieldType(1), 5);     // mostly numbers: adDouble
  EXPECT_EQ(records.FieldType(2), 7);     // dates: adDate
  EXPECT_EQ(records.FieldType(std::nullopt, GbkText("标志")), 11);

  EXPECT_DOUBLE_EQ(records.ReadFieldDouble("数量"), 1.5);
  EXPECT_EQ(records.ReadFieldInteger("数量"), 1);
  EXPECT_DOUBLE_EQ(records.ReadFieldDateTime("日期"), 43941.0);  // 2020-04-20
  EXPECT_TRUE(records.ReadFieldBool("标志"));
  EXPECT_EQ(records.ReadFieldText("F5"), "x1");
  EXPECT_TRUE(records.MoveNext());
  // A text in a number column stays a text; a number read of it gives 0.
  EXPECT_EQ(Utf8(records.ReadFieldText("数量")), U8(u8"不是数"));
  EXPECT_EQ(records.ReadFieldDouble("数量"), 0.0);
  // Empty cells read as the zero of each type.
  EXPECT_EQ(records.ReadFieldText("日期"), "");
  EXPECT_EQ(records.ReadFieldDateTime("日期"), 0.0);
  EXPECT_TRUE(records.MoveNext());
  EXPECT_EQ(records.ReadFieldText("名称"), "O'Brien");
  EXPECT_DOUBLE_EQ(records.ReadFieldDateTime("日期"), 36525.0);  // 1999-12-31
  records.Close();

  // An empty sheet is a table of one column and no records.
  ASSERT_TRUE(records.Open("[空表$]", connection));
  EXPECT_EQ(records.RecordCount(), 0);
  EXPECT_TRUE(records.IsBof());
  EXPECT_TRUE(records.IsEof());
  EXPECT_FALSE(records.MoveNext());
  EXPECT_FALSE(records.Find("F1=1"));
  EXPECT_EQ(records.ReadFieldText("F1"), "");
}

TEST_F(AdoTest, FieldLookupAndArgumentChecksRecordTheirMessages) {
  ASSERT_TRUE(connection.OpenExcel(ProgramPath(kTypes)));
  ASSERT_TRUE(records.Open("[数据$]", connection));
  struct Case {
    std::function<void()> call;
    const char8_t* message;
  } cases[] = {
      {[&] { EXPECT_EQ(records.ReadFieldText(""), ""); }, u8"字段名为空"},
      {[&] { EXPECT_EQ(records.ReadFieldText("nosuch"), ""); }, u8"找不到字段"},
      {[&] { EXPECT_TRUE(records.FieldValueAt(-1).IsEmpty()); }, u8"记录序号小于零"},
      {[&] { EXPECT_FALSE(records.Delete(5)); }, u8"删除选项值不在1-4之间"},
      {[&] { EXPECT_FALSE(records.Delete(-1)); }, u8"删除选项值不在1-4之间"},
      {[&] { EXPECT_FALSE(records.Move(3, 3)); }, u8"移动方式值不在0-2之间"},
      {[&] { EXPECT_FALSE(records.Move(3, -1)); }, u8"移动方式值不在0-2之间"},
      {[&] { EXPECT_FALSE(records.SetPageSize(-1)); }, u8"每页的记录数小于0"},
      {[&] { EXPECT_EQ(records.FieldName(-1), ""); }, u8"字段序号小于0"},
      {[&] { EXPECT_EQ(records.FieldType(std::nullopt), 0); }, u8"字段序号和字段名都为空"},
      {[&] { EXPECT_EQ(records.FieldType(-2), 0); }, u8"字段序号小于0"},
      {[&] { EXPECT_EQ(records.FieldType(std::nullopt, GbkText("nosuch")), 0); }, u8"找不到字段"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.message));
    c.call();
    EXPECT_EQ(Utf8(records.LastError()), U8(c.message));
  }
  // The date-time failure value is 1 January of the year 100.
  EXPECT_DOUBLE_EQ(records.ReadFieldDateTime("nosuch"), -657434.0);
  // Move(3) counts from the first record; a page size of 0 is accepted.
  EXPECT_TRUE(records.Move(3));
  EXPECT_EQ(Utf8(records.ReadFieldText("名称")), U8(u8"丁"));
  EXPECT_TRUE(records.SetPageSize(0));
  EXPECT_TRUE(records.SetPageSize(2));
  EXPECT_EQ(records.PageCount(), 2);
  EXPECT_TRUE(records.SetAbsolutePage(2));
  EXPECT_EQ(Utf8(records.ReadFieldText("名称")), U8(u8"O'Brien"));
  // FieldAttributes with a position and a name takes the name.
  EXPECT_EQ(records.FieldDefinedSize(0, GbkText("数量")), 8);
}

TEST_F(AdoTest, ExecuteSortAndFilterWorkOnTheSheetTables) {
  ASSERT_TRUE(connection.OpenExcel(ProgramPath(kTypes)));
  int affected = 0;
  com::ObjectRef result = connection.Execute("select 名称 from [数据$] where 数量 >= 1.5 and 数量 < 10", affected);
  ASSERT_NE(result, nullptr);
  records.Attach(result);
  EXPECT_EQ(records.RecordCount(), 2);
  EXPECT_EQ(Utf8(records.ReadFieldText("名称")), U8(u8"甲"));
  records.Close();

  AdoRecordset sorted;
  EXPECT_FALSE(sorted.OpenSorted(connection, "[数据$]", ""));
  EXPECT_EQ(Utf8(sorted.LastError()), U8(u8"表名或者排序条件为空"));
  ASSERT_TRUE(sorted.OpenSorted(connection, "[数据$]", "名称 ASC"));
  EXPECT_EQ(sorted.ReadFieldText("名称"), "O'Brien");
  AdoRecordset filtered;
  EXPECT_FALSE(filtered.OpenFiltered(connection, "", "x=1"));
  EXPECT_EQ(Utf8(filtered.LastError()), U8(u8"表名或者过滤条件为空"));
  ASSERT_TRUE(filtered.OpenFiltered(connection, "[数据$]", "数量 >= 1.5 AND 名称 <> '甲'"));
  EXPECT_EQ(filtered.RecordCount(), 1);
  EXPECT_EQ(filtered.ReadFieldText("名称"), "O'Brien");
  EXPECT_TRUE(filtered.SetFilter(""));
  EXPECT_EQ(filtered.RecordCount(), 4);

  testing_support::TempFolder folder;
  GbkText xml = ProgramPath(folder.path() + "/rows.xml");
  EXPECT_TRUE(filtered.SaveXml(xml));
  EXPECT_FALSE(filtered.SaveXml(xml));  // an existing file is not replaced
  EXPECT_FALSE(filtered.SaveAdtg(ProgramPath(folder.path() + "/rows.adtg")));
  std::ifstream in(folder.path() + "/rows.xml");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("O&apos;Brien"), std::string::npos);
}

TEST_F(AdoTest, ConnectionFailuresAndSettings) {
  testing_support::TempFolder folder;
  // A path holding ";" goes into the string unquoted and still opens.
  fs::create_directories(folder.path() + "/a;b");
  fs::copy(kFull, folder.path() + "/a;b/book.xls");
  EXPECT_TRUE(connection.OpenExcel(ProgramPath(folder.path() + "/a;b/book.xls"))) << Utf8(connection.LastAdoError());
  ASSERT_TRUE(connection.Close());

  EXPECT_FALSE(connection.OpenExcel(ProgramPath(folder.path() + "/missing.xls")));
  EXPECT_FALSE(connection.LastAdoError().empty());
  EXPECT_FALSE(connection.IsOpen());
  std::ofstream(folder.path() + "/bad.xls") << "not a workbook";
  EXPECT_FALSE(connection.OpenExcel(ProgramPath(folder.path() + "/bad.xls")));
  EXPECT_FALSE(connection.OpenAccess(ProgramPath(folder.path() + "/x.mdb")));

  EXPECT_FALSE(connection.SetMode(-1));
  EXPECT_FALSE(connection.SetMode(17));
  EXPECT_TRUE(connection.SetMode(16));
  EXPECT_EQ(connection.Mode(), 16);
  EXPECT_TRUE(connection.SetConnectionTimeout(2500));
  EXPECT_EQ(connection.ConnectionTimeout(), 2000);

  // A record set on a closed connection, or on a sheet that is not there.
  EXPECT_FALSE(records.Open("[Sheet1$]", connection));
  ASSERT_TRUE(connection.OpenExcel(ProgramPath(kFull)));
  EXPECT_EQ(connection.LastAdoError(), "");
  EXPECT_FALSE(records.Open("[没有$]", connection));
  EXPECT_FALSE(connection.LastAdoError().empty());
  EXPECT_EQ(connection.BeginTrans(), 1);
  EXPECT_TRUE(connection.CommitTrans());
  EXPECT_FALSE(connection.RollbackTrans());
}

// Each cell reads back as ADO's text conversion gives it, whatever most of
// its column holds: 2023 not "2023.0", "007" not "7", a date as a date.
TEST_F(AdoTest, EachCellKeepsItsOwnValueWhateverItsColumnHolds) {
  ASSERT_TRUE(connection.OpenExcel(ProgramPath(kTypes)));
  ASSERT_TRUE(records.Open("[混合$]", connection));
  EXPECT_EQ(records.FieldType(std::nullopt, GbkText("属性值")), 202);
  EXPECT_EQ(records.FieldType(std::nullopt, GbkText("编号")), 5);
  EXPECT_EQ(records.FieldType(std::nullopt, GbkText("日期")), 7);
  const std::vector<std::vector<std::string>> expected = {
      {U8(u8"软件名"), "1", "2020/4/20"},
      {"2023", "007", "2021/1/2"},
      {"3.5", "2", "42"},
      {"2023/5/1", "3", "2022/3/4"},
      {U8(u8"说明"), "4", ""},
  };
  for (size_t r = 0; r < expected.size(); ++r) {
    SCOPED_TRACE(r);
    ASSERT_FALSE(records.IsEof());
    EXPECT_EQ(Utf8(records.ReadFieldText("属性值")), expected[r][0]);
    EXPECT_EQ(Utf8(records.ReadFieldText("编号")), expected[r][1]);
    EXPECT_EQ(Utf8(records.ReadFieldText("日期")), expected[r][2]);
    if (r == 1) {
      EXPECT_EQ(records.ReadFieldDouble("编号"), 7.0) << "the text converts when a number is asked";
    }
    if (r == 3) {
      EXPECT_EQ(records.ReadFieldDateTime("属性值"), 45047.0);
    }
    records.MoveNext();
  }
  EXPECT_TRUE(records.IsEof());
}

// The reader follows the file's signature; a SQLite file opens through the
// SQLite ODBC string; other sources fail with a text that says so.
TEST_F(AdoTest, WorkbooksOfEitherFormatAndSqliteFilesOpen) {
  testing_support::TempFolder folder;
  const std::string xlsx = folder.path() + "/book.xlsx";
  {
    ExcelBookHvac book;
    book.CreateXmlBook();
    book.AddSheet("Sheet1");
    book.WriteStr(0, 0, "id");
    book.WriteStr(0, 1, "title");
    book.WriteNum(1, 0, 101);
    book.WriteStr(1, 1, "通风机安装");
    ASSERT_TRUE(book.Save(ProgramPath(xlsx))) << Utf8(book.ErrorMessage());
    book.Release();
  }
  fs::copy(xlsx, folder.path() + "/named-as.xls");
  fs::copy(kTypes, folder.path() + "/types-named-as.xlsx");
  const struct {
    std::string path;
    bool excel2007;
    const char* sheet;
    const char* field;
    std::string value;
  } workbooks[] = {
      {xlsx, true, "[Sheet1$]", "title", U8(u8"通风机安装")},
      {folder.path() + "/named-as.xls", false, "[Sheet1$]", "id", "101"},
      {folder.path() + "/types-named-as.xlsx", true, "[数据$]", "数量", "1.5"},
  };
  for (const auto& w : workbooks) {
    SCOPED_TRACE(w.path);
    const bool opened = w.excel2007 ? connection.OpenExcel2007(ProgramPath(w.path)) : connection.OpenExcel(ProgramPath(w.path));
    ASSERT_TRUE(opened) << Utf8(connection.LastAdoError());
    ASSERT_TRUE(records.Open(w.sheet, connection));
    EXPECT_EQ(Utf8(records.ReadFieldText(w.field)), w.value);
    records.Close();
    connection.Close();
  }

  const std::string db = folder.path() + "/data.db";
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
  const std::string sql = U8(u8"create table t(id integer, name text, v real);"
                             u8"insert into t values (5, '007', 2.5), (6, '风机', null);");
  ASSERT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(handle);
  ASSERT_TRUE(connection.OpenSqlite(ProgramPath(db))) << Utf8(connection.LastAdoError());
  ASSERT_TRUE(records.Open("select * from t order by id", connection, true));
  EXPECT_EQ(records.ReadFieldText("id"), "5");
  EXPECT_EQ(records.ReadFieldText("name"), "007");
  EXPECT_EQ(records.ReadFieldText("v"), "2.5");
  records.MoveNext();
  EXPECT_EQ(Utf8(records.ReadFieldText("name")), U8(u8"风机"));
  records.Close();
  EXPECT_FALSE(records.Open("delete from t", connection, true)) << "a record set opens on a query";
  connection.Close();

  // What cannot be opened says why.
  std::ofstream(folder.path() + "/text.db") << "not a database at all";
  const struct {
    std::function<bool()> open;
    std::string says;
  } failures[] = {
      {[&] { return connection.OpenSqlite(ProgramPath(folder.path() + "/text.db")); }, "SQLite"},
      {[&] { return connection.OpenExcel(ProgramPath(db)); }, ".xlsx"},
      {[&] { return connection.OpenAccess(ProgramPath(folder.path() + "/x.mdb")); }, "Access"},
      {[&] { return connection.OpenMySql("127.0.0.1", "db", "u", "p", "3306", "5.3"); }, "MySQL"},
      {[&] { return connection.OpenSqlServer("db"); }, "SQLOLEDB"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.says);
    EXPECT_FALSE(f.open());
    EXPECT_NE(Utf8(connection.LastAdoError()).find(f.says), std::string::npos) << Utf8(connection.LastAdoError());
    EXPECT_FALSE(connection.IsOpen());
  }
}

TEST(AdoConnectionStrings, PlaceholdersAreReplacedAsPlainText) {
  EXPECT_EQ(ReplaceAll("a%Xb%X", "%X", "1"), "a1b1");
  EXPECT_EQ(ReplaceAll("%x", "%X", "1"), "%x");
  EXPECT_EQ(ReplaceAll("%PWD%PWD", "%PWD", "%PWD!"), "%PWD!%PWD!");
}

}  // namespace
