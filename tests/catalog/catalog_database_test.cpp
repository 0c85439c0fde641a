/*
 * Tests the catalog database layer from packed block to query result. A packed block is a
 * little-endian CRC-32 of a zlib stream followed by the stream; it must unpack to its CSV only
 * when intact. The tests then check how LoadCatalogDatabase names and fills tables for each
 * edition label, and how QueryCatalog, RunCatalogStatement and ExecuteCatalogSql report rows,
 * errors and lastSqlOk. They also cover how sheet cells become CSV tables and config items, and
 * that the database-side text conversions agree with core's. Each CatalogTest starts from a fresh
 * g_state, and loops over editions call TearDown then SetUp so that each label loads into an empty
 * state.
 */
#include <map>
#include <set>

#include "catalog/builtin_blocks.h"
#include "catalog/database_text.h"
#include "catalog/packed_block.h"
#include "catalog/sheet_table.h"
#include "catalog/sql_text.h"
#include "catalog_fixture.h"

namespace catalog_test {
namespace {

TEST(PackedBlockTest, UnpacksOnlyIntactBlocks) {
  // Two CSV lines ending in CRLF, so the one-line start used below is the header line with its
  // "\r\n".
  std::string content = "\"id\",\"title\"\r\n\"1\",\"平法\"\r\n";
  std::string good = PackBytes(content);
  std::string badCrc = good;
  // Only the stored checksum changes; the stream itself would still inflate, so the CRC check
  // alone must reject it.
  badCrc[0] = static_cast<char>(badCrc[0] ^ 0x5A);
  std::string badStream = good;
  // One bit flips inside the compressed bytes while the stored checksum stays put, so the CRC no
  // longer matches.
  badStream[good.size() / 2] = static_cast<char>(badStream[good.size() / 2] ^ 0x01);
  // Drops the last three bytes of the stream.
  std::string truncated = PackBytes(content).substr(0, good.size() - 3);
  // Re-sign the truncated stream so that only the inflate can catch it.
  {
    // The CRC covers only the bytes after the 4-byte prefix and is written back low byte first, as
    // PackBytes writes it.
    uint32_t crc = crc32(0L, reinterpret_cast<const Bytef*>(truncated.data() + 4), truncated.size() - 4);
    for (int i = 0; i < 4; ++i) truncated[i] = static_cast<char>(crc >> (8 * i));
  }
  struct Case {
    const char* name;
    std::string block;
    std::string expected;
  } cases[] = {
      {"intact", good, content},
      {"crc changed", badCrc, ""},
      {"stream changed", badStream, ""},
      {"stream truncated", truncated, ""},
      {"four bytes", good.substr(0, 4), ""},
      {"empty", "", ""},
  };
  // Every damaged or short block must give an empty string, never a partial text.
  for (const Case& c : cases) {
    EXPECT_EQ(UnpackBlock(c.block), c.expected) << c.name;
    // The start of a block: its first lines only; nothing from a block that
    // fails its CRC.
    if (c.name != std::string("stream truncated")) {
      // For an empty expectation find returns npos, npos + 1 wraps to 0, and substr(0, 0) gives
      // "", so failing blocks must also give an empty start; for the intact block this is the
      // header line.
      EXPECT_EQ(UnpackBlockStart(c.block, 1), c.expected.substr(0, c.expected.find('\n') + 1)) << c.name;
    }
  }
  // Asking for at least as many lines as the content has gives the whole content, here two lines
  // and five.
  EXPECT_EQ(UnpackBlockStart(good, 2), content);
  EXPECT_EQ(UnpackBlockStart(good, 5), content);
}

TEST(PackedBlockTest, BuiltInBlocksAreDefaultZlibStreamsOfCsv) {
  struct Case {
    const char* name;
    ByteSet block;
    const char* header;
  } cases[] = {
      {"architecture", ArchitectureAtlasBlock(),
       "\"id\",\"title\",\"code\",\"code2\",\"ClassID\",\"releasedate\",\"activedate\",\"editorcompany\",\"summary\"\r\n"},
      {"architecture_cate", ArchitectureCategoryBlock(),
       "\"cateid\",\"sublibid\",\"sublibname\",\"sublibidall\",\"sublibnameall\",\"upsublibid\",\"upsublibname\"\r\n"},
      {"air", HvacAtlasBlock(), "\"id\",\"title\",\"code\",\"code2\",\"ClassID\"\r\n"},
      {"air_cate", HvacCategoryBlock(),
       "\"cateid\",\"sublibid\",\"sublibname\",\"sublibidall\",\"sublibnameall\",\"upsublibid\",\"upsublibname\"\r\n"},
      {"downsearch", ResourceIndexBlock(), "\"postid\",\"title\",\"size\"\r\n"},
  };
  for (const Case& c : cases) {
    // More than six bytes makes the indexes 4 and 5 valid and leaves a stream after the two-byte
    // zlib header.
    ASSERT_GT(c.block.size(), 6u) << c.name;
    // The zlib header sits just after the 4-byte CRC, and 0x78 0x9C is the header for default
    // compression.
    EXPECT_EQ(static_cast<unsigned char>(c.block[4]), 0x78) << c.name;
    EXPECT_EQ(static_cast<unsigned char>(c.block[5]), 0x9C) << c.name;
    std::string csv = UnpackBlock(c.block);
    // rfind at position 0 returns 0 only when the text starts with the header.
    EXPECT_EQ(csv.rfind(c.header, 0), 0u) << c.name;
    EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n") << c.name;
    // The text goes between single quotes unchanged and splits plainly.
    EXPECT_EQ(csv.find('\''), std::string::npos) << c.name;
    // No doubled double quote means no cell holds an escaped quote.
    EXPECT_EQ(csv.find("\"\""), std::string::npos) << c.name;
  }
}

using LoadTest = CatalogTest;

TEST_F(LoadTest, EachEditionGetsItsTableNamesAndOnlyThreeGetTables) {
  struct Case {
    const char* label;
    const char* atlas;
    const char* category;
    int atlasRows;     // -1: no table
    int categoryRows;
  } cases[] = {
      {"建筑", "architecture", "architecture_cate", 294, 15},
      {"结构", "structure", "structure_cate", 294, 15},
      {"给排水", "water", "water_cate", -1, -1},
      {"暖通空调", "air", "air_cate", 93, 22},
      {"动力", "dongli", "dongli_cate", -1, -1},
      {"电气", "electrical", "electrical_cate", -1, -1},
      {"弱电", "ruodian", "ruodian_cate", -1, -1},
      {"城市道路", "road", "road_cate", -1, -1},
      {"机械", "", "", -1, -1},
  };
  for (const Case& c : cases) {
    // Resets g_state and closes the database so each label loads into a fresh state.
    TearDown();
    SetUp();
    g_state->editionLabel = c.label;
    LoadCatalogDatabase();
    EXPECT_EQ(g_state->atlasTable, c.atlas) << Show(c.label);
    EXPECT_EQ(g_state->categoryTable, c.category) << Show(c.label);
    // The last case has empty table names, so its row counts are not checked.
    if (*c.atlas) {
      EXPECT_EQ(Count(c.atlas), c.atlasRows) << Show(c.label);
      EXPECT_EQ(Count(c.category), c.categoryRows) << Show(c.label);
    }
    // The resource index is loaded for every edition, including those without atlas tables.
    EXPECT_EQ(Count("downsearch"), 71553) << Show(c.label);
    EXPECT_TRUE(g_state->lastSqlOk);
    // The last statement of a load creates downsearch by naming its source, not by inlining its
    // text.
    EXPECT_EQ(g_state->lastSql, "CREATE VIRTUAL TABLE downsearch USING csv(source='downsearch',header = true)");
  }
}

// The structure edition's table must hold the same header and data as the architecture one,
// compared cell by cell.
TEST_F(LoadTest, StructureEditionCarriesTheArchitectureRows) {
  g_state->editionLabel = "结构";
  LoadCatalogDatabase();
  QueryTable structure = QueryCatalog("select * from structure");
  TearDown();
  SetUp();
  g_state->editionLabel = "建筑";
  LoadCatalogDatabase();
  QueryTable architecture = QueryCatalog("select * from architecture");
  EXPECT_EQ(structure.rows, architecture.rows);
  EXPECT_EQ(structure.cells, architecture.cells);
}

// The trees show atlases only under categories below the top level, and
// find them by ClassID: every atlas must sit in such a category.
TEST_F(LoadTest, EveryAtlasSitsInAnExistingSubcategory) {
  // Only the two editions whose tables are expected to exist are checked.
  for (const char* label : {"建筑", "暖通空调"}) {
    TearDown();
    SetUp();
    g_state->editionLabel = label;
    LoadCatalogDatabase();
    const std::string& atlas = g_state->atlasTable;
    const std::string& cate = g_state->categoryTable;
    // A category with a non-empty upsublibid lies below the top level.
    EXPECT_EQ(Column("select id from " + atlas + " where ClassID not in (select sublibid from " + cate +
                     " where upsublibid<>'')"),
              std::vector<std::string>{})
        << Show(label);
    // Each non-top category must name a parent that exists in the same table.
    EXPECT_EQ(Column("select sublibid from " + cate + " where upsublibid<>'' and upsublibid not in (select sublibid from " +
                     cate + ")"),
              std::vector<std::string>{});
    // Both code and id must be unique within an atlas table.
    EXPECT_EQ(Column("select code from " + atlas + " group by code having count(*)>1"), std::vector<std::string>{})
        << Show(label);
    EXPECT_EQ(Column("select id from " + atlas + " group by id having count(*)>1"), std::vector<std::string>{});
    // At least three top-level categories, those with an empty upsublibid.
    EXPECT_GE(QueryCatalog("select * from " + cate + " where upsublibid=''").rows, 3);
  }
}

TEST_F(LoadTest, ResourceIndexIsSearchableByTitle) {
  g_state->editionLabel = "建筑";
  LoadCatalogDatabase();
  QueryTable t = QueryCatalog("select * from downsearch where title like '%G101%'");
  // Row 1 is the header, so more than 100 rows means more than 99 matches.
  ASSERT_GT(t.rows, 100);
  EXPECT_EQ(t.cols, 3);
  // QueryTable is 1-based and row 1 holds the column names.
  EXPECT_EQ(t.At(1, 1), "postid");
  for (int r = 2; r <= t.rows; ++r) {
    ASSERT_NE(t.At(r, 2).find("G101"), std::string::npos);
    const std::string& size = t.At(r, 3);
    // A size is either the fixed unknown text or digits only; an empty size also passes, since
    // find_first_not_of on "" returns npos.
    ASSERT_TRUE(size == "未知" || size.find_first_not_of("0123456789") == std::string::npos) << Show(size);
  }
}

// The resource index is read when first searched; it reads exactly as the
// whole text handed over in the CREATE statement did.
TEST_F(LoadTest, ResourceIndexReadsAsItsTextInTheStatement) {
  g_state->editionLabel = "建筑";
  LoadCatalogDatabase();
  // The same index is unpacked, converted to GBK and escaped for a single-quoted SQL literal, then
  // handed over inline as data.
  Run("CREATE VIRTUAL TABLE whole USING csv(data='" + SqlEscape(DatabaseTextToGbk(UnpackBlock(ResourceIndexBlock()))) +
      "',header = true)");
  // At(2, 1) is the first data row, so this takes the postid of rowid 1234 as a filter value.
  std::string postid = QueryCatalog("select postid from whole where rowid=1234").At(2, 1);
  for (const std::string& where : std::vector<std::string>{"", " where title like '%G101%'", " where postid='" + postid + "'", " where size='未知'"}) {
    QueryTable lazy = QueryCatalog("select rowid, * from downsearch" + where);
    QueryTable whole = QueryCatalog("select rowid, * from whole" + where);
    // More than one row means each filter matches at least one data row.
    EXPECT_GT(lazy.rows, 1) << where;
    // Including rowid makes row order and numbering part of the comparison.
    EXPECT_EQ(lazy.cells, whole.cells) << where;
  }
}

TEST_F(LoadTest, DamagedBlockGivesATableWithoutRows) {
  OpenEmptyDatabase();
  std::string block = PackBlock("\"id\",\"title\"\r\n\"1\",\"a\"\r\n");
  // Byte 1 lies inside the CRC prefix, so the checksum fails and the block unpacks to nothing.
  block[1] = static_cast<char>(block[1] + 1);
  CreateBuiltinTable("damaged", block);
  EXPECT_TRUE(g_state->lastSqlOk);
  QueryTable t = QueryCatalog("select * from damaged");
  // One row is the QueryTable shape of a result without data rows, and the statement itself still
  // succeeds.
  EXPECT_EQ(t.rows, 1);
  EXPECT_EQ(Count("damaged"), 0);
}

TEST_F(LoadTest, BuiltInCellsWithQuotesLoadAndAreFound) {
  OpenEmptyDatabase();
  // In CSV a double quote inside a cell is doubled, and an apostrophe and a comma sit inside the
  // quoted cell unchanged.
  std::string csv = "\"id\",\"title\"\r\n\"1\",\"O'Neil \"\"quoted\"\", with comma\"\r\n\"2\",\"b\"\r\n";
  ASSERT_TRUE(CreateBuiltinTable("quoted", PackBlock(csv)));
  EXPECT_EQ(Column("select title from quoted where id=1"),
            std::vector<std::string>{"O'Neil \"quoted\", with comma"});
  // The SQL literal doubles the apostrophe, so the stored text must match with its quotes
  // undoubled.
  EXPECT_EQ(Column("select id from quoted where title='O''Neil \"quoted\", with comma'"),
            std::vector<std::string>{"1"});
}

using QueryTest = CatalogTest;

TEST_F(QueryTest, ShapesOfSuccessEmptyAndFailure) {
  OpenEmptyDatabase();
  // The NULL in column a checks how a missing value reads back.
  Run("create table t(a, b); insert into t values('甲', 1); insert into t values(NULL, 2)");
  bool ok = false;
  GbkText error = "unchanged";
  QueryTable t = QueryCatalog("select a, b from t order by b", &ok, &error);
  EXPECT_TRUE(ok);
  // On success the error text is left as the caller set it.
  EXPECT_EQ(error, "unchanged");
  EXPECT_EQ(t.rows, 3);
  EXPECT_EQ(t.cols, 2);
  // Cells are row-major with the column names first, and NULL reads as an empty string.
  EXPECT_EQ(t.cells, (std::vector<std::string>{"a", "b", "甲", "1", "", "2"}));
  EXPECT_EQ(t.At(2, 1), "甲");

  QueryTable empty = QueryCatalog("select a, b from t where b > 5", &ok);
  EXPECT_TRUE(ok);
  // A query with no matching rows gives one row, no columns and no cells: the header is not kept.
  EXPECT_EQ(empty.rows, 1);
  EXPECT_EQ(empty.cols, 0);
  EXPECT_TRUE(empty.cells.empty());

  QueryTable failed = QueryCatalog("select * from 不存在的表", &ok, &error);
  EXPECT_FALSE(ok);
  // A failed query gives zero rows and the error reported by SQLite.
  EXPECT_EQ(failed.rows, 0);
  EXPECT_EQ(error, "no such table: 不存在的表");
}

TEST_F(QueryTest, StatementErrorIsWrittenOnlyOnFailure) {
  OpenEmptyDatabase();
  GbkText error = "earlier";
  // On success the error argument keeps its earlier value.
  EXPECT_TRUE(RunCatalogStatement("create table a(x); insert into a values(1)", error));
  EXPECT_EQ(error, "earlier");
  EXPECT_FALSE(RunCatalogStatement("insert into 表(x) values(1)", error));
  EXPECT_EQ(error, "no such table: 表");
  // Set beforehand so that the next line shows ExecuteCatalogSql clears it on failure.
  g_state->lastSqlOk = true;
  EXPECT_FALSE(ExecuteCatalogSql("bogus"));
  EXPECT_FALSE(g_state->lastSqlOk);
  EXPECT_TRUE(ExecuteCatalogSql("select 1"));
  EXPECT_TRUE(g_state->lastSqlOk);
}

TEST_F(QueryTest, WithoutDatabaseEverythingFailsQuietly) {
  bool ok = true;
  // No database was opened in this test, so every call must fail without a connection.
  EXPECT_EQ(QueryCatalog("select 1", &ok).rows, 0);
  EXPECT_FALSE(ok);
  GbkText error;
  EXPECT_FALSE(RunCatalogStatement("select 1", error));
  EXPECT_FALSE(error.empty());
  // With no database the fixed not-found text is returned, as for a missing item.
  EXPECT_EQ(ReadConfigItem(1), "找不到该配置项！");
}

using SheetTableTest = CatalogTest;

// Cells of a small sheet as the workbook gives them.
struct Sheet {
  // The used range: first row and column are included, last row and column are one past the end,
  // so {0, 2, 0, 3} covers rows 0 and 1 and columns 0 to 2.
  int firstRow, lastRow, firstCol, lastCol;
  // Cells keyed by (row, column); positions not in the map read as empty.
  std::map<std::pair<int, int>, std::string> cells;
  std::string Csv() const {
    // The callback gives the cell text for a position, or an empty string for an unset cell.
    return BuildSheetCsv(firstRow, lastRow, firstCol, lastCol, [this](int r, int c) {
      auto it = cells.find({r, c});
      return it == cells.end() ? std::string() : it->second;
    });
  }
};

TEST_F(SheetTableTest, CsvTextOfTheUsedRange) {
  struct Case {
    const char* name;
    Sheet sheet;
    const char* csv;
  } cases[] = {
      {"header cell empty in column C is named 2",
       {0, 2, 0, 3, {{{0, 0}, "id"}, {{0, 1}, "code"}, {{1, 0}, "1"}, {{1, 2}, "x"}}},
       "\"id\",\"code\",2\r\n\"1\",\"\",\"x\"\r\n"},
      {"used range from row 3 and column B",
       {2, 4, 1, 3, {{{2, 1}, "id"}, {{2, 2}, "属性值"}, {{3, 1}, "7"}, {{3, 2}, "是"}}},
       "\"id\",\"属性值\"\r\n\"7\",\"是\"\r\n"},
      {"one column keeps its comma", {0, 2, 0, 1, {{{0, 0}, "id"}, {{1, 0}, "5"}}}, "\"id\",\r\n\"5\",\r\n"},
      {"empty sheet", {0, 0, 0, 0, {}}, ""},
      {"quotes doubled", {0, 2, 0, 2, {{{0, 0}, "a\"b"}, {{0, 1}, "c"}, {{1, 0}, "say \"hi\""}, {{1, 1}, "it's"}}},
       "\"a\"\"b\",\"c\"\r\n\"say \"\"hi\"\"\",\"it's\"\r\n"},
  };
  // Case 1: the empty header cell becomes an unquoted 2, its zero-based column index here, while
  // an empty data cell is written as "". One column keeps a trailing comma after each cell, an
  // empty range gives no text, and quotes are doubled while apostrophes stay.
  for (const Case& c : cases) EXPECT_EQ(c.sheet.Csv(), c.csv) << c.name;
}

TEST_F(SheetTableTest, TablesOfSheetsAsTheTreesReadThem) {
  OpenEmptyDatabase();
  CreateSheetTable("C列", Sheet{0, 2, 0, 3, {{{0, 0}, "id"}, {{0, 1}, "code"}, {{1, 0}, "1"}, {{1, 2}, "x"}}}.Csv());
  EXPECT_TRUE(g_state->lastSqlOk);
  // The column named 2 needs a double-quoted identifier in SQL.
  EXPECT_EQ(Column("select \"2\" from C列"), std::vector<std::string>{"x"});

  CreateSheetTable("单列", Sheet{0, 3, 0, 1, {{{0, 0}, "id"}, {{1, 0}, "5"}, {{2, 0}, "6"}}}.Csv());
  QueryTable one = QueryCatalog("select * from 单列");
  // The trailing comma of a one-column CSV gives a second column with an empty name.
  EXPECT_EQ(one.cols, 2);
  EXPECT_EQ(one.At(1, 1), "id");
  EXPECT_EQ(one.At(1, 2), "");
  // Range rows 0 to 2 give the header plus two data rows.
  EXPECT_EQ(one.rows, 3);

  // An empty CSV still creates a table, with no rows and no failure.
  CreateSheetTable("空表", "");
  EXPECT_TRUE(g_state->lastSqlOk);
  EXPECT_EQ(Count("空表"), 0);
}

// An apostrophe or double quote in a sheet name or a cell must not cost the
// sheet its table: the values are escaped on their way into the statement.
TEST_F(SheetTableTest, QuotesInNamesAndCellsLoadLikeAnyOtherText) {
  OpenEmptyDatabase();
  Sheet s{0, 3, 0, 4, {{{0, 0}, "id"}, {{0, 1}, "code"}, {{0, 2}, "title"}, {{0, 3}, "文件名"},
                       {{1, 0}, "1"}, {{1, 1}, "O'Brien"}, {{1, 2}, "\"双引号\", 逗号"}, {{1, 3}, "a'b\"c.pdf"},
                       {{2, 0}, "2"}, {{2, 1}, "x"}, {{2, 2}, "y"}, {{2, 3}, "z"}}};
  // The sheet name contains both quote kinds and must still become the table name.
  CreateSheetTable("标准's \"A\"", s.Csv());
  // On failure the first 200 bytes of the statement are shown.
  ASSERT_TRUE(g_state->lastSqlOk) << Show(g_state->lastSql.substr(0, 200));
  // Backticks quote the table name, so its apostrophe and double quote need no escaping here.
  QueryTable t = QueryCatalog("select id,code,title,文件名 from `标准's \"A\"` where id=1");
  ASSERT_EQ(t.rows, 2);
  EXPECT_EQ(t.At(2, 2), "O'Brien");
  EXPECT_EQ(t.At(2, 3), "\"双引号\", 逗号");
  EXPECT_EQ(t.At(2, 4), "a'b\"c.pdf");
  EXPECT_EQ(Column("select id from `标准's \"A\"` where code='O''Brien'"), std::vector<std::string>{"1"});

  // A later sheet of the same name (any ASCII case) replaces the table.
  CreateSheetTable("标准'S \"a\"", Sheet{0, 1, 0, 1, {{{0, 0}, "only"}}}.Csv());
  // The replacing sheet has only a header row, so counting under the old spelling gives 0.
  EXPECT_TRUE(g_state->lastSqlOk);
  EXPECT_EQ(Count("`标准's \"A\"`"), 0);
}

TEST_F(SheetTableTest, ConfigItemsByNumber) {
  OpenEmptyDatabase();
  // Without a settings table every id gives the fixed not-found text.
  EXPECT_EQ(ReadConfigItem(1), "找不到该配置项！");  // no settings sheet
  Sheet settings{0, 6, 0, 2, {{{0, 0}, "id"}, {{0, 1}, "属性值"},
                              {{1, 0}, "1"}, {{1, 1}, "图集管理"},
                              {{2, 0}, "4"}, {{2, 1}, "否"},
                              {{3, 0}, "07"}, {{3, 1}, "是"},
                              {{4, 0}, "1"}, {{4, 1}, "第二行"},
                              {{5, 0}, "14"}, {{5, 1}, ""}}};
  CreateSheetTable("版本信息", settings.Csv());
  struct Case {
    int id;
    const char* value;
  } cases[] = {
      {1, "图集管理"},  // the first of two rows
      {4, "否"},
      {7, "找不到该配置项！"},  // the cell holds the text 07
      {5, "找不到该配置项！"},
      {14, ""},
      {-1, "找不到该配置项！"},
  };
  // id 1 matches twice and the first row wins. The cell text 07 is not matched by 7, and 5 has no
  // row. 14 exists with an empty value, so it returns "" rather than the not-found text.
  for (const Case& c : cases) EXPECT_EQ(ReadConfigItem(c.id), c.value) << c.id;
  // A missing item is not a failed SQL statement.
  EXPECT_EQ(g_state->lastSqlOk, true);
}

}  // namespace
}  // namespace catalog_test

namespace catalog_test {
namespace {

// The edge conversions must give exactly what core's helpers give.
TEST(DatabaseTextTest, SameResultsAsTheCoreConversions) {
  // The full unpacked blocks are included, together with short edge cases such as an empty string,
  // text outside the BMP, a cut sequence, invalid bytes and an embedded NUL. The explicit length 9
  // keeps the NUL in its string.
  std::string utf8Cases[] = {
      UnpackBlock(ResourceIndexBlock()),
      UnpackBlock(ArchitectureAtlasBlock()),
      "plain", "",
      "\xE2\x82\xAC euro, \xC2\xB7 middle dot, \xE2\x88\x9A \xC3\x97",
      "\xF0\x9F\x98\x80 outside the BMP", "\xE4\xB8 cut", "\xFF\xFE bad", std::string("zero\0byte", 9),
      "\xEA\xB0\x80 hangul", "\xE0\xB8\x81 thai",
  };
  for (const std::string& s : utf8Cases) {
    EXPECT_EQ(DatabaseTextToGbk(s), Utf8ToGbk(s)) << s.substr(0, 40);
    // Each case also goes back from GBK to UTF-8 through both paths.
    std::string gbk = Utf8ToGbk(s);
    EXPECT_EQ(GbkToDatabaseText(gbk), GbkToUtf8(gbk)) << s.substr(0, 40);
  }
  // Raw byte strings fed straight to the GBK-to-UTF-8 paths.
  std::string gbkCases[] = {"\x80", "\xFF", "\x81\x20", "\xA1", "a\xB0\xA1z", "\xFE\xFE", "\xA2\xA0"};
  for (const std::string& s : gbkCases) EXPECT_EQ(GbkToDatabaseText(s), GbkToUtf8(s));
}

// Character by character, so that each one meets the tables on its own.
TEST(DatabaseTextTest, EveryCharacterAsTheCoreConvertsIt) {
  // Stops after five mismatches to bound the failure output.
  int mismatches = 0;
  for (uint32_t u = 1; u < 0x10000 && mismatches < 5; ++u) {
    // Surrogate code points have no UTF-8 encoding of their own, so they are skipped.
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    std::string utf8;
    if (u < 0x80) {
      utf8 = std::string(1, static_cast<char>(u));
    } else if (u < 0x800) {
      // Two bytes for U+0080 to U+07FF; for example U+00E9 gives 0xC0|3 = 0xC3 and 0x80|0x29 =
      // 0xA9.
      utf8 = {static_cast<char>(0xC0 | (u >> 6)), static_cast<char>(0x80 | (u & 0x3F))};
    } else {
      utf8 = {static_cast<char>(0xE0 | (u >> 12)), static_cast<char>(0x80 | ((u >> 6) & 0x3F)),
              static_cast<char>(0x80 | (u & 0x3F))};
    }
    // Surrounding ASCII bytes check that the conversion keeps the neighbouring characters intact.
    std::string text = "a" + utf8 + "b";
    if (DatabaseTextToGbk(text) != Utf8ToGbk(text)) {
      ++mismatches;
      ADD_FAILURE() << "U+" << std::hex << u;
    }
  }
  // Every lead byte from 0x81 to 0xFE with every trail byte from 0x30 to 0xFF; the mismatch cap is
  // checked only between lead bytes.
  for (unsigned lead = 0x81; lead <= 0xFE && mismatches < 5; ++lead)
    for (unsigned trail = 0x30; trail <= 0xFF; ++trail) {
      std::string text = {'a', static_cast<char>(lead), static_cast<char>(trail), 'b'};
      if (GbkToDatabaseText(text) != GbkToUtf8(text)) {
        ++mismatches;
        ADD_FAILURE() << std::hex << lead << " " << trail;
      }
    }
}

}  // namespace
}  // namespace catalog_test
