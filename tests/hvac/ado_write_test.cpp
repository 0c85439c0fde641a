// Records changed through the ADO classes: in a SQLite file (each Update a
// transaction of its own, read back through another connection) and in
// workbooks of both formats made by other programs (read back by xlrd and
// openpyxl); dates read from texts.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "hvac/ado_connection.h"
#include "hvac/ado_recordset.h"
#include "platform/win32/codepage.h"
#include "platform/win32/module.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }
std::string Utf8(const GbkText& t) { return win32::GbkToUtf8(t); }
GbkText Gbk(const char8_t* text) { return win32::Utf8ToGbk(U8(text)); }
GbkText ProgramPath(const std::string& utf8Path) { return win32::WindowsPath(utf8Path); }

// Runs the other programs' reader or writer and returns what it printed.
std::string WorkbookCells(const std::string& args) {
  return testing_support::CommandOutput("/usr/bin/python3 " WORKBOOK_CELLS_SCRIPT " " + args + " 2>&1",
                                        "cannot run the script");
}

bool HaveOtherPrograms() {
  testing_support::TempFolder folder;
  return WorkbookCells("make " + folder.path() + "/a.xls") == "" &&
         WorkbookCells("make " + folder.path() + "/a.xlsx") == "";
}

// One statement's rows as "a|b|c" lines, read through a connection of its own.
std::string Sql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK) {
    sqlite3_exec(
        db, sql.c_str(),
        [](void* text, int n, char** values, char**) {
          std::string& o = *static_cast<std::string*>(text);
          for (int i = 0; i < n; ++i) o += (i ? "|" : "") + std::string(values[i] ? values[i] : "NULL");
          o += "\n";
          return 0;
        },
        &out, nullptr);
  }
  sqlite3_close(db);
  return out;
}

const double k20240204 = 45326;  // 2024-02-04 as an OLE date

class AdoWriteTest : public testing::Test {
 protected:
  testing_support::TempFolder folder;
  AdoConnection connection;
  AdoRecordset records;
};

TEST_F(AdoWriteTest, ASqliteFileTakesChangesNewRecordsAndDeletionsEachInATransaction) {
  const std::string db = folder.path() + "/data.db";
  Sql(db, U8(u8"create table t(id integer primary key, name text, qty real, day date, flag bool, data blob);"
             u8"insert into t values (1, '风机', 2.5, '2024-01-01', 0, null), (2, '水泵', 1, null, 1, null),"
             u8" (3, '冷塔', 7, null, 0, null);"));
  ASSERT_TRUE(connection.OpenSqlite(ProgramPath(db))) << Utf8(connection.LastAdoError());
  ASSERT_TRUE(records.Open("select * from t order by id", connection, true));

  // Every typed writer; the values wait in the record until Update.
  EXPECT_TRUE(records.WriteFieldText("name", Gbk(u8"离心风机")));
  EXPECT_TRUE(records.WriteFieldDouble("qty", 3.75));
  EXPECT_TRUE(records.WriteFieldDateTime("day", k20240204 + 0.5));
  EXPECT_TRUE(records.WriteFieldBool("flag", true));
  EXPECT_TRUE(records.WriteFieldBytes("data", std::string("\x01\x00\x02", 3)));
  EXPECT_EQ(records.EditMode(), 1);
  EXPECT_EQ(Utf8(records.ReadFieldText("name")), U8(u8"离心风机"));
  EXPECT_EQ(Sql(db, "select name from t where id = 1"), U8(u8"风机\n"));
  EXPECT_TRUE(records.Update()) << Utf8(records.LastError());
  EXPECT_EQ(records.EditMode(), 0);
  EXPECT_EQ(Sql(db, "select name, qty, typeof(qty), day, flag, hex(data) from t where id = 1"),
            U8(u8"离心风机|3.75|real|2024-02-04 12:00:00|1|010002\n"));
  EXPECT_DOUBLE_EQ(records.ReadFieldDateTime("day"), k20240204 + 0.5);

  // Moving on writes what is pending, as ADO does; the next record is the
  // one after it.
  ASSERT_TRUE(records.SetFieldValue("qty", com::Variant::FromInt(4)));
  ASSERT_TRUE(records.MoveNext());
  EXPECT_EQ(Sql(db, "select qty from t where id = 1"), "4.0\n");
  EXPECT_EQ(records.ReadFieldInteger("id"), 2);

  // A new record, with an integer kept an integer in a column of no type.
  ASSERT_TRUE(records.AddNew());
  EXPECT_EQ(records.EditMode(), 2);
  EXPECT_TRUE(records.WriteFieldInteger("id", 10));
  EXPECT_TRUE(records.WriteFieldText("name", "O'Brien"));
  EXPECT_TRUE(records.WriteFieldInteger("data", 7));
  EXPECT_TRUE(records.Update()) << Utf8(records.LastError());
  EXPECT_EQ(records.RecordCount(), 4);
  EXPECT_EQ(Sql(db, "select id, name, qty, typeof(data) from t where id = 10"), "10|O'Brien|NULL|integer\n");

  // Delete: gone from the file at once; the cursor moves on from its place.
  ASSERT_TRUE(records.MoveFirst());
  ASSERT_TRUE(records.MoveNext());
  EXPECT_TRUE(records.Delete());
  EXPECT_EQ(records.EditMode(), 4);
  EXPECT_EQ(records.ReadFieldText("name"), "");  // the deleted record has no values
  EXPECT_TRUE(records.MoveNext());
  EXPECT_EQ(records.ReadFieldInteger("id"), 3);
  EXPECT_EQ(records.RecordCount(), 3);
  EXPECT_EQ(Sql(db, "select group_concat(id) from t"), "1,3,10\n");

  // Nothing stays locked between Updates: another program writes at once.
  EXPECT_EQ(Sql(db, "update t set qty = 8 where id = 3; select changes()"), "1\n");
  // A failing Update changes nothing and keeps the record pending.
  ASSERT_TRUE(records.WriteFieldInteger("id", 1));  // the key of another record
  EXPECT_FALSE(records.Update());
  EXPECT_NE(Utf8(records.LastError()).find("UNIQUE"), std::string::npos) << Utf8(records.LastError());
  EXPECT_EQ(records.EditMode(), 1);
  records.Close();
  EXPECT_TRUE(records.IsOpen()) << "pending changes are not dropped by Close";
  ASSERT_TRUE(records.WriteFieldInteger("id", 3));
  ASSERT_TRUE(records.Update()) << Utf8(records.LastError());
  records.Close();
  EXPECT_FALSE(records.IsOpen());
  EXPECT_EQ(Sql(db, "select group_concat(id || ':' || coalesce(qty, 'NULL')) from t"), "1:4.0,3:8.0,10:NULL\n");

  // The connection's transaction holds Updates until it ends.
  ASSERT_TRUE(records.Open("select * from t where id = 3", connection, true));
  EXPECT_EQ(connection.BeginTrans(), 1);
  ASSERT_TRUE(records.WriteFieldText("name", "rolled back"));
  ASSERT_TRUE(records.Update());
  EXPECT_TRUE(connection.RollbackTrans());
  EXPECT_EQ(Sql(db, "select name from t where id = 3"), U8(u8"冷塔\n"));
  EXPECT_EQ(connection.BeginTrans(), 1);
  ASSERT_TRUE(records.WriteFieldText("name", "kept"));
  ASSERT_TRUE(records.Update());
  EXPECT_TRUE(connection.CommitTrans());
  EXPECT_EQ(Sql(db, "select name from t where id = 3"), "kept\n");
}

TEST_F(AdoWriteTest, ARecordChangedByAnotherProgramIsNotOverwritten) {
  const std::string db = folder.path() + "/nokey.db";
  Sql(db, "create table t(a, b); insert into t values (1, 'x'), (1, 'x'), (2, 'y');");
  ASSERT_TRUE(connection.OpenSqlite(ProgramPath(db)));
  ASSERT_TRUE(records.Open("select a as first, b from t", connection, true));
  // Without a key a record is found by all its values; of two equal
  // records one changes.
  ASSERT_TRUE(records.WriteFieldText("b", "z"));
  ASSERT_TRUE(records.Update()) << Utf8(records.LastError());
  EXPECT_EQ(Sql(db, "select group_concat(b) from t"), "z,x,y\n");
  ASSERT_TRUE(records.MoveLast());
  Sql(db, "update t set b = 'changed' where a = 2");
  ASSERT_TRUE(records.WriteFieldInteger("first", 5));
  EXPECT_FALSE(records.Update());
  EXPECT_EQ(Utf8(records.LastError()), U8(u8"无法为更新定位行。一些值可能已在最后读取后已更改。"));
  EXPECT_EQ(Sql(db, "select a, b from t where rowid = 3"), "2|changed\n");

  // What cannot be changed says so: an expression, and what Execute returned.
  AdoRecordset counted;
  ASSERT_TRUE(counted.Open("select count(*) as n from t", connection, true));
  EXPECT_FALSE(counted.WriteFieldInteger("n", 1));
  EXPECT_EQ(Utf8(counted.LastError()), U8(u8"当前记录集不支持更新。这可能是提供程序或选定锁定类型的限制。"));
  EXPECT_FALSE(counted.AddNew());
  int affected = 0;
  AdoRecordset executed;
  executed.Attach(connection.Execute("select * from t", affected));
  ASSERT_TRUE(executed.IsOpen());
  EXPECT_FALSE(executed.WriteFieldText("b", "w"));
  EXPECT_FALSE(executed.Delete());
  EXPECT_EQ(Sql(db, "select count(*) from t"), "3\n");
}

TEST_F(AdoWriteTest, ReadFieldDateTimeReadsDateTexts) {
  const std::string db = folder.path() + "/dates.db";
  const struct {
    const char* stored;  // an SQL literal
    double expected;
  } cases[] = {
      {"'2024-02-04'", k20240204},
      {"'2024-02-04 13:05:00'", k20240204 + (13 * 60 + 5) / 1440.0},
      {"'2024-02-04T13:05:00'", k20240204 + (13 * 60 + 5) / 1440.0},
      {"'2024-02-04T13:05'", k20240204 + (13 * 60 + 5) / 1440.0},
      {"'2024-02-04 13:05:00.500'", k20240204 + (13 * 3600 + 5 * 60 + 0.5) / 86400.0},
      {"' 2024-02-04 '", k20240204},
      {"'2024/2/4'", k20240204},
      {"'2024/2/4 8:05:09'", k20240204 + (8 * 3600 + 5 * 60 + 9) / 86400.0},  // the zh-CN text of a date
      {"'2024-02-29'", k20240204 + 25},
      {"'1899-12-29 06:00'", -1.25},  // before day 0 the time still counts forward
      {"'13:05'", (13 * 60 + 5) / 1440.0},
      {"45326.25", k20240204 + 0.25},  // a number is a date already
      {"null", 0},
      {"''", 0},
      {"'2023-02-29'", 0},
      {"'2024-13-01'", 0},
      {"'2024-02-04 24:00'", 0},
      {"'24-02-04'", 0},
      {"'2024-02-04x'", 0},
      {"'2024-02-04T'", 0},
      {"'45326'", 0},
      {"'not a date'", 0},
  };
  std::string sql = "create table d(n integer, v);";
  for (size_t i = 0; i < std::size(cases); ++i)
    sql += "insert into d values (" + std::to_string(i) + ", " + cases[i].stored + ");";
  Sql(db, sql);
  ASSERT_TRUE(connection.OpenSqlite(ProgramPath(db)));
  ASSERT_TRUE(records.Open("select v from d order by n", connection, true));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_NEAR(records.ReadFieldDateTime("v"), c.expected, 1e-9);
    records.MoveNext();
  }
}

// The same changes on a workbook of each format: the file is saved by the
// workbook library and read back by the other programs.
class AdoWorkbookWriteTest : public AdoWriteTest, public testing::WithParamInterface<const char*> {};

TEST_P(AdoWorkbookWriteTest, ChangedAndNewRecordsAreSavedIntoTheWorkbookKeepingTheirTypes) {
  if (!HaveOtherPrograms()) GTEST_SKIP() << "python3-xlwt, python3-xlrd and python3-openpyxl are needed";
  const std::string extension = GetParam();
  const bool xlsx = extension == ".xlsx";
  const std::string path = folder.path() + U8(u8"/配置") + extension;
  ASSERT_EQ(WorkbookCells("make " + path), "");
  ASSERT_TRUE(xlsx ? connection.OpenExcel2007(ProgramPath(path)) : connection.OpenExcel(ProgramPath(path)))
      << Utf8(connection.LastAdoError());
  ASSERT_TRUE(records.Open(Gbk(u8"[数据$]"), connection));

  // A formula saved without its value reads as Null, not as 0.
  EXPECT_EQ(records.FieldValue(Gbk(u8"公式")).type, com::Variant::Type::Null);
  EXPECT_EQ(records.ReadFieldText(Gbk(u8"公式")), "");

  ASSERT_TRUE(records.Find("id=2"));
  EXPECT_TRUE(records.WriteFieldText(Gbk(u8"名称"), Gbk(u8"乙（改）")));
  EXPECT_TRUE(records.WriteFieldDouble(Gbk(u8"数量"), 2.5));
  EXPECT_TRUE(records.WriteFieldDateTime(Gbk(u8"日期"), k20240204));
  EXPECT_TRUE(records.WriteFieldBool(Gbk(u8"标志"), true));
  EXPECT_FALSE(records.WriteFieldBytes(Gbk(u8"名称"), "\x01\x02")) << "a cell holds no byte array";
  ASSERT_TRUE(records.Update()) << Utf8(records.LastError());

  // A number into a date cell stays a number, a date into a number cell
  // becomes a date; the new record takes the formats above it.
  ASSERT_TRUE(records.Find("id=3"));
  EXPECT_TRUE(records.WriteFieldInteger(Gbk(u8"日期"), 12));
  EXPECT_TRUE(records.WriteFieldDateTime(Gbk(u8"数量"), k20240204 + 0.5));
  ASSERT_TRUE(records.AddNew()) << Utf8(records.LastError());  // writes the pending changes first
  EXPECT_TRUE(records.WriteFieldInteger("id", 4));
  EXPECT_TRUE(records.SetFieldValue(Gbk(u8"名称"), com::Variant::FromGbk("O'Brien")));
  EXPECT_TRUE(records.WriteFieldDateTime(Gbk(u8"日期"), k20240204 + 1));
  ASSERT_TRUE(records.Update()) << Utf8(records.LastError());
  records.Close();

  // xlrd has no formulas, only their values; openpyxl shows formulas.
  const std::string f2 = xlsx ? "\"formula:=C2*2\"" : "null";
  const std::string f3 = xlsx ? "\"formula:=C3*2\"" : "null";
  const std::string f4 = xlsx ? "\"formula:=C4*2\"" : "null";
  EXPECT_EQ(WorkbookCells("cells " + path + U8(u8" 数据")),
            U8(u8"[\"id\", \"名称\", \"数量\", \"日期\", \"标志\", \"公式\"]\n"
               u8"[1.0, \"甲\", 1.5, \"date:2020-04-20\", true, ") + f2 + "]\n" +
                U8(u8"[2.0, \"乙（改）\", 2.5, \"date:2024-02-04\", true, ") + f3 + "]\n" +
                U8(u8"[3.0, \"丙\", \"date:2024-02-04 12:00:00\", 12.0, true, ") + f4 + "]\n" +
                "[4.0, \"O'Brien\", null, \"date:2024-02-05\", null, null]\n");

  // Read back through ADO: the same values of the same kinds.
  connection.Close();
  ASSERT_TRUE(xlsx ? connection.OpenExcel2007(ProgramPath(path)) : connection.OpenExcel(ProgramPath(path)));
  ASSERT_TRUE(records.Open(Gbk(u8"[数据$]"), connection));
  ASSERT_EQ(records.RecordCount(), 4);
  ASSERT_TRUE(records.Find("id=2"));
  EXPECT_EQ(Utf8(records.ReadFieldText(Gbk(u8"名称"))), U8(u8"乙（改）"));
  EXPECT_EQ(records.FieldValue(Gbk(u8"日期")).type, com::Variant::Type::Date);
  EXPECT_DOUBLE_EQ(records.ReadFieldDateTime(Gbk(u8"日期")), k20240204);
  EXPECT_EQ(records.FieldValue(Gbk(u8"标志")).type, com::Variant::Type::Bool);
  ASSERT_TRUE(records.Find("id=3"));
  EXPECT_EQ(records.FieldValue(Gbk(u8"日期")).type, com::Variant::Type::Double);
  EXPECT_EQ(records.ReadFieldText(Gbk(u8"数量")), "2024/2/4 12:00:00");
}

TEST_P(AdoWorkbookWriteTest, RefusedChangesLeaveTheWorkbookAsItWas) {
  if (!HaveOtherPrograms()) GTEST_SKIP() << "python3-xlwt, python3-xlrd and python3-openpyxl are needed";
  const std::string path = folder.path() + "/book" + std::string(GetParam());
  ASSERT_EQ(WorkbookCells("make " + path), "");
  const std::string bytes = testing_support::ReadFile(path);
  ASSERT_TRUE(connection.OpenExcel(ProgramPath(path)));
  ASSERT_TRUE(records.Open(Gbk(u8"[数据$]"), connection));
  for (int option : {0, 2, 3}) {
    SCOPED_TRACE(option);
    EXPECT_FALSE(records.Delete(option));
    EXPECT_EQ(Utf8(records.LastError()), U8(u8"该 ISAM 不支持在链接表中删除数据。"));
    EXPECT_EQ(Utf8(connection.LastAdoError()), U8(u8"该 ISAM 不支持在链接表中删除数据。"));
  }
  EXPECT_EQ(records.RecordCount(), 3);
  EXPECT_EQ(records.ReadFieldInteger("id"), 1);
  // Statements that change a sheet stay refused: the change would be lost.
  int affected = 0;
  EXPECT_EQ(connection.Execute(Gbk(u8"delete from [数据$]"), affected), nullptr);
  EXPECT_FALSE(connection.CreateTable("t", {{"a", "TEXT"}}));

  // A workbook that cannot be saved (marked read-only) takes no change, and
  // the sheet's table keeps what the file holds.
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(records.WriteFieldText(Gbk(u8"名称"), "x"));
  EXPECT_FALSE(records.Update());
  EXPECT_NE(Utf8(records.LastError()).find(U8(u8"无法保存工作簿")), std::string::npos) << Utf8(records.LastError());
  EXPECT_EQ(records.EditMode(), 1);
  AdoRecordset check;
  ASSERT_TRUE(check.Open(Gbk(u8"select 名称 from [数据$] where id = 1"), connection, true));
  EXPECT_EQ(Utf8(check.ReadFieldText(Gbk(u8"名称"))), U8(u8"甲"));
  EXPECT_EQ(testing_support::ReadFile(path), bytes);
  EXPECT_FALSE(fs::exists(path + ".bak"));
}

INSTANTIATE_TEST_SUITE_P(BothFormats, AdoWorkbookWriteTest, testing::Values(".xls", ".xlsx"),
                         [](const auto& info) { return std::string(info.param + 1); });

}  // namespace
