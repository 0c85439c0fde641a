#include "catalog/database_text.h"
#include "catalog_fixture.h"

namespace catalog_test {
namespace {

using CsvTableTest = CatalogTest;

// Rows chosen to tell text equality from numeric equality and to repeat
// values, so an index lookup must give the scan's rows in the scan's order.
const char kRows[] =
    "\"id\",\"ClassID\",\"upsublibid\",\"title\"\r\n"
    "\"110\",\"3\",,\"a\"\r\n"
    "\"110.0\",\"3\",\"1\",\"b\"\r\n"
    "\"111\",\"03\",\"1\",\"c\"\r\n"
    "\" 110\",\"3\",,\"d\"\r\n"
    "\"112\",\"x\",\"\",\"E\"\r\n"
    "\"110\",\"4\",\"2\"\r\n"
    "\"1e2\",\"3\",,\"e\"\r\n"
    "\"113\",\"5\",,\"甲乙E\"\r\n";

TEST_F(CsvTableTest, ColumnsFromTheHeaderAndFieldsAsText) {
  OpenEmptyDatabase();
  Run(std::string("CREATE VIRTUAL TABLE t USING csv(data='") + kRows + "',header = true)");
  QueryTable t = QueryCatalog("select * from t");
  ASSERT_EQ(t.rows, 9);
  EXPECT_EQ(t.cols, 4);
  EXPECT_EQ(std::vector<std::string>(t.cells.begin(), t.cells.begin() + 4),
            (std::vector<std::string>{"id", "ClassID", "upsublibid", "title"}));
  EXPECT_EQ(Column("select typeof(id) from t group by typeof(id)"), std::vector<std::string>{"text"});
  // A short row reads NULL in its missing fields; an empty field is ''.
  EXPECT_EQ(Column("select quote(title) from t where ClassID='4'"), std::vector<std::string>{"NULL"});
  EXPECT_EQ(Column("select quote(upsublibid) from t where title='a'"), std::vector<std::string>{"''"});

  Run("CREATE VIRTUAL TABLE h USING csv(data='1,2\r\n3,4\r\n', header=false)");
  EXPECT_EQ(Column("select c1 from h"), (std::vector<std::string>{"2", "4"}));
}

TEST_F(CsvTableTest, EqualityLookupsGiveTheRowsOfAFullScan) {
  OpenEmptyDatabase();
  Run(std::string("CREATE VIRTUAL TABLE t USING csv(data='") + kRows + "',header = true)");
  Run("create table n(v integer); insert into n values(110); insert into n values(3)");
  // The reference: SQLite's own table with the same TEXT columns and rows.
  Run("create table ref(id TEXT, ClassID TEXT, upsublibid TEXT, title TEXT); insert into ref select * from t");
  const char* conditions[] = {
      "id=110",           "id='110'",          "id=110.0",         "id='110.0'",
      "id=100",           "ClassID=3",         "ClassID='03'",     "upsublibid=''",
      "upsublibid='1'",   "id=NULL",           "title='e'",        "title='e' collate nocase",
      "id=x'313130'",     "id in (110, 111)",  "ClassID=3 and id=110",
      "title like 'e'",   "title like '%E%'",  "id like '11_'",    "id like '%1_0%'",
      "title like NULL",  "id like 110",       "title like '%'",   "title like '%甲%'",
      "title like '_'",   "ClassID like '0%' and id like '1%'",
  };
  for (const char* condition : conditions) {
    std::string where(condition);
    EXPECT_EQ(Column("select rowid from t where " + where), Column("select rowid from ref where " + where)) << where;
  }
  // Joined with a column of numeric affinity, 110 also meets the cell 110.0.
  EXPECT_EQ(Column("select t.rowid from n, t where t.id=n.v"), Column("select ref.rowid from n, ref where ref.id=n.v"));
  EXPECT_EQ(Column("select rowid from t where id=110"), (std::vector<std::string>{"1", "6"}));
}

TEST_F(CsvTableTest, QuotedFieldsKeepCommasQuotesAndLineBreaks) {
  OpenEmptyDatabase();
  Run("CREATE VIRTUAL TABLE q USING csv(data='\"a\",\"b\"\r\n\"x, y\",\"say \"\"hi\"\"\"\r\n\"two\r\nlines\",\"it''s\"\r\n', "
      "header = true)");
  EXPECT_EQ(Column("select a from q"), (std::vector<std::string>{"x, y", "two\r\nlines"}));
  EXPECT_EQ(Column("select b from q"), (std::vector<std::string>{"say \"hi\"", "it's"}));
}

TEST_F(CsvTableTest, BadArgumentsFailTheCreate) {
  OpenEmptyDatabase();
  GbkText error;
  for (const char* args : {"header = true", "data='a',bogus=1", "data='a',header=maybe", "data='a',data='b'"}) {
    EXPECT_FALSE(RunCatalogStatement(std::string("CREATE VIRTUAL TABLE z USING csv(") + args + ")", error)) << args;
  }
  // Two header cells of one name cannot both be columns.
  EXPECT_FALSE(RunCatalogStatement("CREATE VIRTUAL TABLE z USING csv(data='a,a\r\n',header = true)", error));
}

TEST_F(CsvTableTest, DroppedAndRecreatedTablesServeTheirOwnRows) {
  OpenEmptyDatabase();
  for (int round = 0; round < 3; ++round) {
    Run("DROP TABLE IF EXISTS 'r'");
    Run("CREATE VIRTUAL TABLE 'r' USING csv(data='\"id\"\r\n\"" + std::to_string(round) + "\"\r\n',header = true)");
    EXPECT_EQ(Column("select id from r where id=" + std::to_string(round)),
              std::vector<std::string>{std::to_string(round)});
  }
}

// A table over a source takes its text only when a statement first reads
// it, and then reads exactly as the same text handed over with data=.
int g_sourceTexts = 0;
std::string SourceFirstLine() { return "\"id\",\"ClassID\",\"upsublibid\",\"title\"\r\n"; }
std::string SourceText() {
  ++g_sourceTexts;
  return GbkToDatabaseText(kRows);  // sources are UTF-8, as SQLite sees them
}

TEST_F(CsvTableTest, SourceTablesAreReadAtFirstUseAndMatchTheDataForm) {
  OpenEmptyDatabase();
  RegisterCsvSource("rows", {SourceFirstLine, SourceText});
  g_sourceTexts = 0;
  Run(std::string("CREATE VIRTUAL TABLE d USING csv(data='") + kRows + "',header = true)");
  Run("CREATE VIRTUAL TABLE s USING csv(source='rows',header = true)");
  Run("CREATE VIRTUAL TABLE gone USING csv(source='rows',header = true)");
  // Creating, naming the columns and dropping touch no rows.
  EXPECT_EQ(Column("select name from pragma_table_info('s')"),
            (std::vector<std::string>{"id", "ClassID", "upsublibid", "title"}));
  Run("DROP TABLE gone");
  EXPECT_EQ(g_sourceTexts, 0);

  for (const char* where : {"", " where id=110", " where id='110'", " where title like '%e%'", " where rowid=3"}) {
    std::string select = "select rowid, quote(id), quote(ClassID), quote(upsublibid), quote(title) from ";
    EXPECT_EQ(QueryCatalog(select + "s" + where).cells, QueryCatalog(select + "d" + where).cells) << where;
  }
  EXPECT_EQ(g_sourceTexts, 1);

  GbkText error;
  EXPECT_FALSE(RunCatalogStatement("CREATE VIRTUAL TABLE z USING csv(source='unknown')", error));
  EXPECT_FALSE(RunCatalogStatement("CREATE VIRTUAL TABLE z USING csv(source='rows',data='a')", error));
}

}  // namespace
}  // namespace catalog_test
