// Saving never loses what a workbook holds: checked through other programs'
// readers (xlrd, openpyxl), and with saves that must fail leaving the file as
// it was.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "test_util.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

std::string Script() {
  const char* s = std::getenv("LIBXL_READER_SCRIPT");
  return s ? s : "independent_reader.py";
}

// Runs the reader script (Debian's python3, which has the readers) and
// returns what it printed.
std::string Reader(const std::string& args) {
  return testing_support::CommandOutput("/usr/bin/python3 " + Script() + " " + args + " 2>&1",
                                        "cannot run the reader");
}

bool HaveReaders() {
  return Reader("dump /nonexistent.xls").find("No module named") == std::string::npos;
}

std::string Copy(const std::string& from, const std::string& name) {
  std::string to = TempDir() + "/" + name;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  return to;
}

// Loads `path`, adds one row (row 11) to sheet 5, saves over it.
void AddRowAndSave(const std::string& path, bool xml) {
  BookHandle book = xml ? xlCreateXMLBookCA() : xlCreateBookCA();
  ASSERT_TRUE(xlBookLoadA(book, path.c_str())) << xlBookErrorMessageA(book);
  ASSERT_EQ(xlBookSheetCountA(book), 300);
  SheetHandle s = xlBookGetSheetA(book, 5);
  int row = 10;
  ASSERT_LT(xlSheetLastRowA(s), row);
  ASSERT_TRUE(xlSheetWriteStrA(s, row, 0, G("新行 😀").c_str(), 0));
  ASSERT_TRUE(xlSheetWriteNumA(s, row, 1, 42, 0));
  ASSERT_TRUE(xlBookSaveA(book, path.c_str())) << xlBookErrorMessageA(book);
  xlBookReleaseA(book);
}

TEST(SaveKeepsEverything, XlsWorkbookReadsBackUnchangedButTheNewRow) {
  if (!HaveReaders()) GTEST_SKIP() << "python3-xlwt, python3-xlrd and python3-openpyxl are needed";
  std::string made = TempDir() + "/made.xls";
  ASSERT_EQ(Reader("make-xls " + made), "");
  // Our first save: the other writer's cells, formats and merges survive it,
  // with comments, hyperlinks and names added on every tenth sheet.
  std::string path = Copy(made, "book.xls");
  BookHandle book = xlCreateBookCA();
  ASSERT_TRUE(xlBookLoadA(book, path.c_str())) << xlBookErrorMessageA(book);
  for (int i = 0; i < 300; i += 10) {
    SheetHandle s = xlBookGetSheetA(book, i);
    xlSheetWriteCommentA(s, 0, 0, G("批注 " + std::to_string(i) + " 😀").c_str(), G("作者").c_str(), 100, 60);
    xlSheetAddHyperlinkA(s, ("https://example.com/" + std::to_string(i)).c_str(), 1, 1, 2, 2);
    xlSheetAddHyperlinkA(s, G("#'表1'!A1").c_str(), 2, 2, 2, 2);
    ASSERT_TRUE(xlSheetSetNamedRangeA(s, G("范围" + std::to_string(i)).c_str(), 0, 3, 0, 2, SCOPE_WORKBOOK));
  }
  ASSERT_TRUE(xlBookSaveA(book, path.c_str())) << xlBookErrorMessageA(book);
  xlBookReleaseA(book);
  EXPECT_EQ(Reader("compare " + made + " " + path + " -1 --cells-only"), "\n");
  // xlrd reads each comment with its text and author (the dump writes a
  // comment as [row, col, text, author], one item a line).
  const std::string comment10 = "[\n0,\n0,\n\"批注 10 😀\",\n\"作者\"\n]";
  std::string dump = Reader("dump " + path);
  EXPECT_NE(dump.find(comment10), std::string::npos) << dump.substr(0, 2000);
  EXPECT_NE(dump.find("https://example.com/290"), std::string::npos);
  EXPECT_NE(dump.find("范围290"), std::string::npos);

  // Then the save under test: one row more on one sheet, nothing else changed.
  // The comments went through the library's reader and writer once more; the
  // comparison includes their authors.
  std::string before = Copy(path, "before.xls");
  AddRowAndSave(path, false);
  EXPECT_EQ(Reader("compare " + before + " " + path + " 5"),
            "ADDED [10, 0, 1, \"新行 😀\"]\nADDED [10, 1, 2, 42.0]\n");
  EXPECT_NE(Reader("dump " + path).find(comment10), std::string::npos) << "the author after a second save";
  EXPECT_EQ(ReadFile(path + ".bak"), ReadFile(before)) << "the previous file is kept as .bak";
}

TEST(SaveKeepsEverything, XlsxWorkbookReadsBackUnchangedButTheNewRow) {
  if (!HaveReaders()) GTEST_SKIP() << "python3-xlwt, python3-xlrd and python3-openpyxl are needed";
  std::string made = TempDir() + "/made.xlsx";
  ASSERT_EQ(Reader("make-xlsx " + made), "");
  std::string path = Copy(made, "book.xlsx");
  AddRowAndSave(path, true);
  EXPECT_EQ(Reader("compare " + made + " " + path + " 5"),
            "ADDED [11, 1, \"新行 😀\", false]\nADDED [11, 2, 42, false]\n");
  EXPECT_EQ(ReadFile(path + ".bak"), ReadFile(made));
}

std::string RichFixture(const std::string& name) {
  const char* folder = std::getenv("LIBXL_RICH_FIXTURES");
  return std::string(folder ? folder : "fixtures") + "/" + name;
}

// Workbooks made by other programs (openpyxl; LibreOffice, by
// scripts/make_rich_workbooks.py) with charts, pictures, validations,
// filters, conditional formats, rich text, fills, borders and page setup:
// one cell changed, saved, and everything else reads back as it was.
TEST(SaveKeepsEverything, WorkbooksOfOtherWritersKeepWhatTheModelDoesNotRead) {
  if (!HaveReaders()) GTEST_SKIP() << "python3-xlwt, python3-xlrd and python3-openpyxl are needed";
  for (const char* name : {"rich.xlsx", "lo.xlsx", "lo.xls"}) {
    SCOPED_TRACE(name);
    bool xml = std::string(name).ends_with(".xlsx");
    std::string before = RichFixture(name);
    std::string path = Copy(before, std::string("saved-") + name);
    BookHandle book = xml ? xlCreateXMLBookCA() : xlCreateBookCA();
    ASSERT_TRUE(xlBookLoadA(book, path.c_str())) << xlBookErrorMessageA(book);
    // A formula filled down (shared in the file) reads moved to each cell.
    EXPECT_STREQ(xlSheetReadFormulaA(xlBookGetSheetA(book, 0), 3, 3, nullptr), "B4*2+$B$2");
    ASSERT_TRUE(xlSheetWriteStrA(xlBookGetSheetA(book, 0), 30, 0, "changed", 0));
    ASSERT_TRUE(xlBookSaveA(book, path.c_str())) << xlBookErrorMessageA(book);
    xlBookReleaseA(book);
    EXPECT_EQ(Reader("compare-rich " + before + " " + path + " 0"),
              xml ? "ADDED [31, 1, \"changed\", false]\n" : "ADDED [30, 0, 1, \"changed\"]\n");
    // The kept parts came through whole, and so does a second save.
    std::string dump = Reader("dump-rich " + path);
    EXPECT_NE(dump.find(xml ? "\"B2:B6\",\n\"cellIs\"" : "\"cf\""), std::string::npos) << dump;
    std::string again = Copy(path, std::string("again-") + name);
    book = xml ? xlCreateXMLBookCA() : xlCreateBookCA();
    ASSERT_TRUE(xlBookLoadA(book, again.c_str())) << xlBookErrorMessageA(book);
    ASSERT_TRUE(xlBookSaveA(book, again.c_str())) << xlBookErrorMessageA(book);
    xlBookReleaseA(book);
    EXPECT_EQ(Reader("compare-rich " + path + " " + again + " 0"), "\n");
  }
}

// A change that would leave a kept part pointing at the wrong place fails
// the save with a message naming it, and the file stays as it was.
TEST(SaveKeepsEverything, ChangesTheKeptPartsCantFollowFailTheSave) {
  struct Case {
    const char* file;
    const char* what;
    std::function<void(BookHandle)> apply;
    const char* named;
  } cases[] = {
      {"rich.xlsx", "sheet the chart shows deleted", [](BookHandle b) { xlBookDelSheetA(b, 0); },
       "xl/charts/chart2.xml refers to the sheet \"数据\""},
      {"rich.xlsx", "that sheet renamed", [](BookHandle b) { xlSheetSetNameA(xlBookGetSheetA(b, 0), "other"); },
       "refers to the sheet \"数据\", which was deleted or renamed"},
      {"rich.xlsx", "row inserted under the chart",
       [](BookHandle b) { xlSheetInsertRowA(xlBookGetSheetA(b, 0), 0, 0, 1); },
       "pictures of a sheet whose rows or columns moved"},
      {"rich.xlsx", "formatted comment changed",
       [](BookHandle b) { xlSheetWriteCommentA(xlBookGetSheetA(b, 0), 19, 4, "new", "me", 100, 60); },
       "changed comments of a sheet whose comments have formatting"},
      {"lo.xls", "sheet the chart shows deleted", [](BookHandle b) { xlBookDelSheetA(b, 0); },
       "refers to a sheet that was deleted"},
      {"lo.xls", "row inserted above the conditional formats",
       [](BookHandle b) { xlSheetInsertRowA(xlBookGetSheetA(b, 0), 0, 0, 1); },
       "conditional formats of a sheet whose rows or columns moved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.what);
    bool xml = std::string(c.file).ends_with(".xlsx");
    std::string path = Copy(RichFixture(c.file), std::string("refused-") + c.file);
    std::string original = ReadFile(path);
    BookHandle book = xml ? xlCreateXMLBookCA() : xlCreateBookCA();
    ASSERT_TRUE(xlBookLoadA(book, path.c_str())) << xlBookErrorMessageA(book);
    c.apply(book);
    EXPECT_FALSE(xlBookSaveA(book, path.c_str()));
    std::string message = U(xlBookErrorMessageA(book));
    EXPECT_NE(message.find(c.named), std::string::npos) << message;
    EXPECT_TRUE(ReadFile(path) == original) << "the file stays as it was";
    EXPECT_FALSE(fs::exists(path + ".bak"));
    xlBookReleaseA(book);
  }
}

// Pictures go back as the file had them (the drawing records of an xls
// sheet, the drawing part and picture files of an xlsx sheet); once rows
// move under them they would point at other cells, and the save fails.
TEST(SaveKeepsEverything, PicturesAreKept) {
  if (!HaveReaders()) GTEST_SKIP() << "python3-xlwt, python3-xlrd and python3-openpyxl are needed";
  for (bool xml : {false, true}) {
    SCOPED_TRACE(xml ? "xlsx" : "xls");
    std::string path = TempDir() + (xml ? "/picture.xlsx" : "/picture.xls");
    ASSERT_EQ(Reader(std::string(xml ? "make-xlsx " : "make-xls ") + path + " --picture"), "");
    std::string before = Copy(path, xml ? "picture-before.xlsx" : "picture-before.xls");
    std::string dump = Reader("dump " + path);
    ASSERT_NE(dump.find(xml ? "\"pictures\": [\n\"" : "\"pictures\": [\n[\n127,"), std::string::npos)
        << "the fixture has its picture";
    AddRowAndSave(path, xml);
    EXPECT_EQ(Reader("compare " + before + " " + path + " 5"),
              xml ? "ADDED [11, 1, \"新行 😀\", false]\nADDED [11, 2, 42, false]\n"
                  : "ADDED [10, 0, 1, \"新行 😀\"]\nADDED [10, 1, 2, 42.0]\n");

    // Edits the carried drawing can't follow.
    struct Edit {
      const char* what;
      std::function<void(SheetHandle)> apply;
      const char* named;
    } edits[] = {
        {"row inserted", [](SheetHandle s) { xlSheetInsertRowA(s, 0, 0, 1); },
         "pictures of a sheet whose rows or columns moved"},
        {"comment added", [](SheetHandle s) { xlSheetWriteCommentA(s, 0, 0, "new", "me", 100, 60); },
         xml ? nullptr : "changed comments of a sheet with pictures"},
    };
    std::string saved = ReadFile(path);
    for (const Edit& e : edits) {
      SCOPED_TRACE(e.what);
      BookHandle book = xml ? xlCreateXMLBookCA() : xlCreateBookCA();
      ASSERT_TRUE(xlBookLoadA(book, path.c_str())) << xlBookErrorMessageA(book);
      e.apply(xlBookGetSheetA(book, 7));
      if (!e.named) {  // the xlsx writer keeps comments apart from the drawing
        EXPECT_TRUE(xlBookSaveA(book, (TempDir() + "/edited.xlsx").c_str())) << xlBookErrorMessageA(book);
      } else {
        EXPECT_FALSE(xlBookSaveA(book, path.c_str()));
        EXPECT_NE(std::string(xlBookErrorMessageA(book)).find(e.named), std::string::npos) << xlBookErrorMessageA(book);
        EXPECT_EQ(ReadFile(path), saved);
      }
      xlBookReleaseA(book);
    }
  }
}

// A validation and a tab colour set through the library are saved in both formats, and another
// reader finds them.
TEST(SaveKeepsEverything, ValidationsAndTabColoursSetThroughTheLibraryAreSaved) {
  for (bool xml : {false, true}) {
    BookHandle book = xml ? xlCreateXMLBookCA() : xlCreateBookCA();
    SheetHandle s = xlBookAddSheetA(book, "S", 0);
    xlSheetAddDataValidationA(s, 1, 0, 0, 5, 0, 0, "1", "9");
    xlSheetSetTabColorA(s, 10);
    xlSheetInsertRowAndKeepRangesA(s, 0, 0);  // the validation moves down with its cells
    std::string path = TempDir() + (xml ? "/dv.xlsx" : "/dv.xls");
    std::remove(path.c_str());
    EXPECT_TRUE(xlBookSaveA(book, path.c_str())) << xlBookErrorMessageA(book);
    xlBookReleaseA(book);
    if (!HaveReaders()) continue;
    std::string dump = Reader("dump-rich " + path);
    EXPECT_NE(dump.find(xml ? "\"A2:A7\",\n\"whole\",\n\"1\",\n\"9\"" : "\"dv\""), std::string::npos) << dump;
    EXPECT_NE(dump.find(xml ? "\"indexed 10\"" : "\"sheetext\""), std::string::npos) << "the tab colour\n" << dump;
  }
}

// A picture placed through the library goes into an .xlsx file as a drawing
// of its own, which another reader finds, and which a second save keeps.
TEST(SaveKeepsEverything, PicturesPlacedThroughTheLibraryAreSavedToXlsx) {
  if (!HaveReaders()) GTEST_SKIP() << "python3-openpyxl is needed";
  static const unsigned char kPng[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
      0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60, 0xf8, 0x0f, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x5a,
      0x4d, 0x6f, 0x53, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  BookHandle book = xlCreateXMLBookCA();
  SheetHandle s = xlBookAddSheetA(book, "S", 0);
  xlSheetWriteStrA(s, 0, 0, "picture below", 0);
  int id = xlBookAddPicture2A(book, reinterpret_cast<const char*>(kPng), sizeof kPng);
  ASSERT_GE(id, 0) << xlBookErrorMessageA(book);
  xlSheetSetPicture2A(s, 2, 1, id, 40, 30, 0, 0, 0);
  std::string path = TempDir() + "/placed.xlsx";
  std::remove(path.c_str());
  ASSERT_TRUE(xlBookSaveA(book, path.c_str())) << xlBookErrorMessageA(book);
  xlBookReleaseA(book);
  std::string dump = Reader("dump " + path);
  EXPECT_NE(dump.find("\"pictures\": [\n\""), std::string::npos) << dump;
  std::string again = Copy(path, "placed-again.xlsx");
  book = xlCreateXMLBookCA();
  ASSERT_TRUE(xlBookLoadA(book, again.c_str())) << xlBookErrorMessageA(book);
  xlSheetWriteStrA(xlBookGetSheetA(book, 0), 5, 0, "changed", 0);
  ASSERT_TRUE(xlBookSaveA(book, again.c_str())) << xlBookErrorMessageA(book);
  xlBookReleaseA(book);
  EXPECT_EQ(Reader("compare " + path + " " + again + " 0"), "ADDED [6, 1, \"changed\", false]\n");
}

// Read-only files and folders, and a write that fails half way (a file size
// limit stands in for a full disk): the save fails and the file is as it was.
TEST(SaveKeepsEverything, FailedSavesLeaveTheFileAsItWas) {
  std::string folder = TempDir() + "/failing";
  fs::create_directories(folder);
  std::string path = folder + "/book.xls";
  BookHandle book = xlCreateBookCA();
  SheetHandle s = xlBookAddSheetA(book, "S", 0);
  xlSheetWriteStrA(s, 0, 0, "first", 0);
  ASSERT_TRUE(xlBookSaveA(book, path.c_str())) << xlBookErrorMessageA(book);
  std::string original = ReadFile(path);
  for (int i = 0; i < 3000; ++i) xlSheetWriteStrA(s, i, 1, ("second " + std::to_string(i)).c_str(), 0);

  chmod(path.c_str(), 0444);
  EXPECT_FALSE(xlBookSaveA(book, path.c_str()));
  EXPECT_NE(std::string(xlBookErrorMessageA(book)).find("read-only"), std::string::npos);
  EXPECT_EQ(ReadFile(path), original);
  chmod(path.c_str(), 0644);

  chmod(folder.c_str(), 0555);
  EXPECT_FALSE(xlBookSaveA(book, path.c_str()));
  EXPECT_NE(std::string(xlBookErrorMessageA(book)).find("read-only"), std::string::npos);
  EXPECT_EQ(ReadFile(path), original);
  chmod(folder.c_str(), 0755);

  rlimit keep{};
  getrlimit(RLIMIT_FSIZE, &keep);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = keep;
  small.rlim_cur = 8192;
  setrlimit(RLIMIT_FSIZE, &small);
  bool saved = xlBookSaveA(book, path.c_str());
  setrlimit(RLIMIT_FSIZE, &keep);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(saved);
  EXPECT_NE(std::string(xlBookErrorMessageA(book)).find("can't write file"), std::string::npos)
      << xlBookErrorMessageA(book);
  EXPECT_EQ(ReadFile(path), original);
  for (auto& e : fs::directory_iterator(folder))
    EXPECT_EQ(e.path().filename(), "book.xls") << "no temporary file is left behind";

  EXPECT_TRUE(xlBookSaveA(book, path.c_str())) << xlBookErrorMessageA(book);
  EXPECT_EQ(ReadFile(path + ".bak"), original);
  xlBookReleaseA(book);
}

}  // namespace

namespace {

// Texts longer than one record: a formula's cached text and a comment.
TEST(SaveKeepsEverything, LongTextsSpanSeveralRecords) {
  std::string longText;
  for (int i = 0; i < 3000; ++i) longText += "文字 ";
  BookHandle book = xlCreateBookCA();
  SheetHandle s = xlBookAddSheetA(book, "S", 0);
  ASSERT_TRUE(xlSheetWriteFormulaStrA(s, 0, 0, "B1", G(longText).c_str(), 0));
  xlSheetWriteCommentA(s, 1, 1, G(longText).c_str(), "me", 100, 60);
  std::string path = TempDir() + "/long.xls";
  ASSERT_TRUE(xlBookSaveA(book, path.c_str())) << xlBookErrorMessageA(book);
  xlBookReleaseA(book);
  book = xlCreateBookCA();
  ASSERT_TRUE(xlBookLoadA(book, path.c_str())) << xlBookErrorMessageA(book);
  s = xlBookGetSheetA(book, 0);
  EXPECT_EQ(U(xlSheetReadStrA(s, 0, 0, nullptr)), longText);
  EXPECT_EQ(U(xlSheetReadCommentA(s, 1, 1)), longText);
  xlBookReleaseA(book);
}

}  // namespace

namespace {

// Formulas that refer to other sheets are saved as formulas, not as values;
// one naming a sheet the book does not have fails the save.
TEST(SaveKeepsEverything, FormulasWithSheetReferences) {
  BookHandle book = xlCreateBookCA();
  SheetHandle s = xlBookAddSheetA(book, "S1", 0);
  xlBookAddSheetA(book, G("表 2").c_str(), 0);
  xlBookAddSheetA(book, "S3", 0);
  const std::string formula = "SUM('表 2'!A1:B2)+S3!$C$4";
  ASSERT_TRUE(xlSheetWriteFormulaA(s, 0, 0, G(formula).c_str(), 0));
  std::string path = TempDir() + "/sheetrefs.xls";
  ASSERT_TRUE(xlBookSaveA(book, path.c_str())) << xlBookErrorMessageA(book);
  ASSERT_TRUE(xlSheetWriteFormulaA(s, 1, 0, "Missing!A1", 0));
  EXPECT_FALSE(xlBookSaveA(book, path.c_str()));
  EXPECT_NE(std::string(xlBookErrorMessageA(book)).find("Missing!A1"), std::string::npos) << xlBookErrorMessageA(book);
  xlBookReleaseA(book);
  book = xlCreateBookCA();
  ASSERT_TRUE(xlBookLoadA(book, path.c_str())) << xlBookErrorMessageA(book);
  EXPECT_EQ(U(xlSheetReadFormulaA(xlBookGetSheetA(book, 0), 0, 0, nullptr)), formula);
  xlBookReleaseA(book);
}

}  // namespace

namespace {

// Print areas and titles are built-in names of their sheet in an xls file.
TEST(SaveKeepsEverything, PrintAreasAndTitles) {
  BookHandle book = xlCreateBookCA();
  xlBookAddSheetA(book, "first", 0);
  SheetHandle s = xlBookAddSheetA(book, "second", 0);
  xlSheetSetPrintAreaA(s, 1, 20, 0, 5);
  xlSheetSetPrintRepeatRowsA(s, 0, 1);
  xlSheetSetPrintRepeatColsA(s, 0, 0);
  std::string path = TempDir() + "/print.xls";
  ASSERT_TRUE(xlBookSaveA(book, path.c_str())) << xlBookErrorMessageA(book);
  xlBookReleaseA(book);
  book = xlCreateBookCA();
  ASSERT_TRUE(xlBookLoadA(book, path.c_str())) << xlBookErrorMessageA(book);
  s = xlBookGetSheetA(book, 1);
  int a = -1, b = -1, c = -1, d = -1;
  ASSERT_TRUE(xlSheetPrintAreaA(s, &a, &b, &c, &d));
  EXPECT_EQ(std::vector<int>({a, b, c, d}), std::vector<int>({1, 20, 0, 5}));
  ASSERT_TRUE(xlSheetPrintRepeatRowsA(s, &a, &b));
  EXPECT_EQ(std::vector<int>({a, b}), std::vector<int>({0, 1}));
  ASSERT_TRUE(xlSheetPrintRepeatColsA(s, &a, &b));
  EXPECT_EQ(std::vector<int>({a, b}), std::vector<int>({0, 0}));
  EXPECT_FALSE(xlSheetPrintAreaA(xlBookGetSheetA(book, 0), &a, &b, &c, &d));
  xlBookReleaseA(book);
}

}  // namespace
