// Macros go back as the file had them: the VBA storage of an .xls compound
// file (with the records that name it), and the project part of an .xlsm
// package with its relationship and content type.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>
#include <fstream>
#include <map>

#include "test_util.h"

namespace {

using Entries = std::map<std::string, std::string>;  // path ("a/b") -> bytes; storages end with "/"

// Walks a compound-file directory depth first. A child with a non-negative child count is a
// storage: it is recorded as its path plus "/" with empty bytes and then walked under that prefix.
// Any other child is a stream and is read whole.
void Collect(GsfInfile* dir, const std::string& path, Entries& out) {
  for (int i = 0; i < gsf_infile_num_children(dir); ++i) {
    std::string name = path + gsf_infile_name_by_index(dir, i);
    GsfInput* child = gsf_infile_child_by_index(dir, i);
    if (gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
      out[name + "/"] = "";
      Collect(GSF_INFILE(child), name + "/", out);
    } else {
      // A zero-sized stream is recorded as empty without a read.
      std::string bytes(static_cast<size_t>(gsf_input_size(child)), '\0');
      if (!bytes.empty()) gsf_input_read(child, bytes.size(), reinterpret_cast<guint8*>(bytes.data()));
      out[name] = bytes;
    }
    // Each child from gsf_infile_child_by_index is released once it has been handled.
    g_object_unref(child);
  }
}

// Returns an empty map when the bytes are not a compound file, because then gsf_infile_msole_new
// gives null.
Entries OleEntries(const std::string& file) {
  gsf_init();
  Entries out;
  // FALSE leaves the bytes owned by file, which outlives the input.
  GsfInput* in = gsf_input_memory_new(reinterpret_cast<const guint8*>(file.data()), static_cast<gsf_off_t>(file.size()), FALSE);
  GsfInfile* ole = gsf_infile_msole_new(in, nullptr);
  if (ole) {
    Collect(ole, "", out);
    g_object_unref(ole);
  }
  g_object_unref(in);
  return out;
}

// Builds a compound file holding a Workbook stream that carries the project records, a
// _VBA_PROJECT_CUR storage with a nested VBA storage, and a summary stream. Every part except
// Workbook can then be compared byte for byte after a save.
std::string MacroXls() {
  Biff globals;
  globals.Bof(0x0005);
  globals.Rec(0x00D3, "");                                          // OBJPROJ: the book has a VBA project
  // The length 12 is followed by a flag byte and the 12 characters of ThisWorkbook, 13 bytes in
  // the string.
  globals.Rec(0x01BA, Biff::U16(12) + std::string("\x00ThisWorkbook", 13));  // CODENAME
  // The +4 points past the record header at the offset field, which is patched once the size of
  // the globals is known.
  size_t boundSheetAt = globals.bytes.size() + 4;
  globals.Rec(0x0085, Biff::U32(0) + std::string("\0\0", 2) + std::string("\x01\x00S", 3));
  globals.Eof();
  Biff sheet;
  sheet.Bof(0x0010);
  sheet.Rec(0x01BA, Biff::U16(6) + std::string("\x00Sheet1", 7));
  sheet.Eof();
  // The sheet follows the globals directly, so its offset is the size of the globals.
  uint32_t offset = static_cast<uint32_t>(globals.bytes.size());
  std::memcpy(&globals.bytes[boundSheetAt], &offset, 4);
  std::string stream = globals.bytes + sheet.bytes;
  // The padding is zero bytes, which HasRecord reads as a record with id 0 and length 0, where it
  // stops.
  stream.resize(4096, '\0');
  gsf_init();
  GsfOutput* mem = gsf_output_memory_new();
  GsfOutfile* ole = gsf_outfile_msole_new(mem);
  // Creates one stream (FALSE means not a storage), writes the bytes into it and closes it.
  auto write = [](GsfOutfile* parent, const char* name, const std::string& bytes) {
    GsfOutput* o = gsf_outfile_new_child(parent, name, FALSE);
    gsf_output_write(o, bytes.size(), reinterpret_cast<const guint8*>(bytes.data()));
    gsf_output_close(o);
    g_object_unref(o);
  };
  write(ole, "Workbook", stream);
  GsfOutfile* vba = GSF_OUTFILE(gsf_outfile_new_child(ole, "_VBA_PROJECT_CUR", TRUE));
  write(vba, "PROJECT", "ID=\"{00000000-0000-0000-0000-000000000000}\"\r\nDocument=ThisWorkbook/&H00000000\r\n");
  GsfOutfile* inner = GSF_OUTFILE(gsf_outfile_new_child(vba, "VBA", TRUE));
  write(inner, "dir", std::string(5000, '\x07'));
  write(inner, "ThisWorkbook", "Attribute VB_Name = \"ThisWorkbook\"");
  // Each storage is closed after its children and the root is closed last, all before the bytes of
  // the memory output are copied out.
  gsf_output_close(GSF_OUTPUT(inner));
  g_object_unref(inner);
  gsf_output_close(GSF_OUTPUT(vba));
  g_object_unref(vba);
  write(ole, "\x05SummaryInformation", std::string(200, '\x01'));
  gsf_output_close(GSF_OUTPUT(ole));
  g_object_unref(ole);
  std::string out(reinterpret_cast<const char*>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(mem))),
                  static_cast<size_t>(gsf_output_size(mem)));
  g_object_unref(mem);
  return out;
}

// Walks little-endian record headers (a 2-byte id, then a 2-byte length) and jumps 4 + length each
// time. For example, the sheet's CODENAME record in MacroXls, with 2 + 7 = 9 payload bytes, is
// followed by the next header 13 bytes on. An id of 0 with a length of 0 ends the walk.
bool HasRecord(const std::string& stream, uint16_t id) {
  for (size_t pos = 0; pos + 4 <= stream.size();) {
    uint16_t rid = static_cast<uint8_t>(stream[pos]) | (static_cast<uint8_t>(stream[pos + 1]) << 8);
    size_t len = static_cast<uint8_t>(stream[pos + 2]) | (static_cast<uint8_t>(stream[pos + 3]) << 8);
    if (rid == id) return true;
    if (rid == 0 && len == 0) break;
    pos += 4 + len;
  }
  return false;
}

TEST(MacrosAreKept, XlsVbaStorageAndItsRecords) {
  std::string path = TempDir() + "/macro.xls";
  std::ofstream(path, std::ios::binary) << MacroXls();
  // before holds every storage and stream of the file as written, and the test needs the nested
  // dir stream to be among them.
  Entries before = OleEntries(ReadFile(path));
  ASSERT_EQ(before.count("_VBA_PROJECT_CUR/VBA/dir"), 1u);
  BookHandle book = xlCreateBookCA();
  ASSERT_TRUE(xlBookLoadA(book, path.c_str())) << xlBookErrorMessageA(book);
  // One cell is changed so that the save writes a new Workbook stream rather than leaving the file
  // untouched.
  xlSheetWriteStrA(xlBookGetSheetA(book, 0), 3, 3, "changed", 0);
  ASSERT_TRUE(xlBookSaveA(book, path.c_str())) << xlBookErrorMessageA(book);
  xlBookReleaseA(book);
  Entries after = OleEntries(ReadFile(path));
  // Every entry except Workbook must come back byte for byte, storages and the summary stream
  // included. The rewritten Workbook stream is only checked for the two project records.
  for (auto& [name, bytes] : before) {
    if (name == "Workbook") continue;
    SCOPED_TRACE(name);
    ASSERT_EQ(after.count(name), 1u);
    EXPECT_TRUE(after[name] == bytes);
  }
  EXPECT_TRUE(HasRecord(after["Workbook"], 0x00D3)) << "OBJPROJ";
  EXPECT_TRUE(HasRecord(after["Workbook"], 0x01BA)) << "CODENAME";
}

TEST(MacrosAreKept, XlsmProjectPartWithItsRelationshipAndContentType) {
  std::string path = TempDir() + "/macro.xlsm";
  {
    // The fixture comes from LIBXL_RICH_FIXTURES when that is set, and from the relative fixtures
    // folder otherwise.
    std::string rich = ReadFile(std::string(std::getenv("LIBXL_RICH_FIXTURES") ? std::getenv("LIBXL_RICH_FIXTURES")
                                                                               : "fixtures") + "/rich.xlsx");
    std::ofstream(path, std::ios::binary) << rich;
    int err = 0;
    // Opened for update, so the entries added below replace or join those already in the package.
    zip_t* z = zip_open(path.c_str(), 0, &err);
    ASSERT_TRUE(z);
    auto read = [&](const char* name) {
      zip_stat_t st;
      zip_stat(z, name, 0, &st);
      std::string bytes(st.size, '\0');
      zip_file_t* f = zip_fopen(z, name, 0);
      zip_fread(f, bytes.data(), st.size);
      zip_fclose(f);
      return bytes;
    };
    // zip_source_buffer keeps pointers without copying, and the bytes are read at zip_close.
    // types, rels and project must therefore stay alive until the close at the end of this block.
    static std::string types = read("[Content_Types].xml"), rels = read("xl/_rels/workbook.xml.rels");
    static const std::string project(3000, '\x42');
    const std::string plain = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
    // The fixture must name the plain main content type and end its types and relationships with
    // their closing tags. Swapping the type and adding the override and the relationship turns the
    // package into an .xlsm with a project part.
    types.replace(types.find(plain), plain.size(), "application/vnd.ms-excel.sheet.macroEnabled.main+xml");
    types.insert(types.find("</Types>"),
                 "<Override PartName=\"/xl/vbaProject.bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/>");
    rels.insert(rels.find("</Relationships>"),
                "<Relationship Id=\"rIdVba\" Type=\"http://schemas.microsoft.com/office/2006/relationships/vbaProject\" "
                "Target=\"vbaProject.bin\"/>");
    zip_file_add(z, "[Content_Types].xml", zip_source_buffer(z, types.data(), types.size(), 0), ZIP_FL_OVERWRITE);
    zip_file_add(z, "xl/_rels/workbook.xml.rels", zip_source_buffer(z, rels.data(), rels.size(), 0), ZIP_FL_OVERWRITE);
    // The project part is 3000 bytes of one repeated value, compared whole after the save.
    zip_file_add(z, "xl/vbaProject.bin", zip_source_buffer(z, project.data(), project.size(), 0), 0);
    ASSERT_EQ(zip_close(z), 0);
  }
  BookHandle book = xlCreateXMLBookCA();
  ASSERT_TRUE(xlBookLoadA(book, path.c_str())) << xlBookErrorMessageA(book);
  // Row 30 and column 0 make cell A31.
  xlSheetWriteStrA(xlBookGetSheetA(book, 0), 30, 0, "changed", 0);
  ASSERT_TRUE(xlBookSaveA(book, path.c_str())) << xlBookErrorMessageA(book);
  xlBookReleaseA(book);
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  ASSERT_TRUE(z);
  auto read = [&](const char* name) {
    zip_stat_t st;
    // Here an absent entry reads as "missing", so the theme check can tell an absent part from an
    // empty one.
    if (zip_stat(z, name, 0, &st) != 0) return std::string("missing");
    std::string bytes(st.size, '\0');
    zip_file_t* f = zip_fopen(z, name, 0);
    zip_fread(f, bytes.data(), st.size);
    zip_fclose(f);
    return bytes;
  };
  // The project part must come back unchanged, and the content types and relationships must still
  // name it.
  EXPECT_TRUE(read("xl/vbaProject.bin") == std::string(3000, '\x42'));
  std::string types = read("[Content_Types].xml"), rels = read("xl/_rels/workbook.xml.rels");
  EXPECT_NE(types.find("macroEnabled.main+xml"), std::string::npos) << types;
  EXPECT_NE(types.find("/xl/vbaProject.bin\" ContentType=\"application/vnd.ms-office.vbaProject"), std::string::npos);
  EXPECT_NE(rels.find("Id=\"rIdVba\" Type=\"http://schemas.microsoft.com/office/2006/relationships/vbaProject\" "
                      "Target=\"vbaProject.bin\""), std::string::npos) << rels;
  EXPECT_NE(read("xl/theme/theme1.xml"), "missing") << "the theme goes back too";
  zip_close(z);
}

// One entry of a zip file ("missing" when it has none).
std::string ZipEntry(const std::string& path, const char* name) {
  // Returns "missing" both when the zip cannot be opened and when it has no such entry.
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!z) return "missing";
  std::string bytes = "missing";
  zip_stat_t st;
  if (zip_stat(z, name, 0, &st) == 0) {
    bytes.assign(st.size, '\0');
    zip_file_t* f = zip_fopen(z, name, 0);
    zip_fread(f, bytes.data(), st.size);
    zip_fclose(f);
  }
  zip_close(z);
  return bytes;
}

// Sheet parts are parsed as they unpack, a slice at a time: an element the
// model does not read goes back byte for byte also when its tag starts in
// one slice and ends in the next, and when it is longer than a slice.
TEST(KeptElements, XlsxElementAcrossTheSlicesOfItsPart) {
  const std::string rich = ReadFile(std::string(std::getenv("LIBXL_RICH_FIXTURES") ? std::getenv("LIBXL_RICH_FIXTURES")
                                                                                   : "fixtures") + "/rich.xlsx");
  std::string path = TempDir() + "/slices.xlsx";
  std::ofstream(path, std::ios::binary) << rich;
  std::string sheet = ZipEntry(path, "xl/worksheets/sheet1.xml");
  // The whitespace goes right after the first </cfRule> following the element's start, which
  // places 1,200,001 bytes inside the element, more than a 1 MB slice.
  const std::string cfRule = "</cfRule>";
  size_t at = sheet.find("<conditionalFormatting ");
  ASSERT_NE(at, std::string::npos);
  // Whitespace inside the element, longer than a slice (1 MB)...
  sheet.insert(sheet.find(cfRule, at) + cfRule.size(), std::string(1200000, ' ') + "\n");
  // ...and before it, so that its start tag spans two slices.
  sheet.insert(at, std::string((size_t{1} << 20) - 10 - at, '\n'));
  // The newlines inserted at at number 2^20 - 10 - at, so the element now starts at 1,048,566, ten
  // bytes before the first slice ends, and its start tag runs into the second slice. This needs at
  // to start below that value.
  at = (size_t{1} << 20) - 10;
  const std::string close = "</conditionalFormatting>";
  // The element as written, from its start tag through its closing tag; the saved part must
  // contain it unchanged.
  const std::string element = sheet.substr(at, sheet.find(close, at) + close.size() - at);
  {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), 0, &err);
    ASSERT_TRUE(z);
    // Replaces the sheet part in place. sheet stays alive until zip_close reads it.
    zip_file_add(z, "xl/worksheets/sheet1.xml", zip_source_buffer(z, sheet.data(), sheet.size(), 0),
                 ZIP_FL_OVERWRITE);
    ASSERT_EQ(zip_close(z), 0);
  }
  BookHandle book = xlCreateXMLBookCA();
  ASSERT_TRUE(xlBookLoadA(book, path.c_str())) << xlBookErrorMessageA(book);
  xlSheetWriteStrA(xlBookGetSheetA(book, 0), 30, 0, "changed", 0);
  ASSERT_TRUE(xlBookSaveA(book, path.c_str())) << xlBookErrorMessageA(book);
  xlBookReleaseA(book);
  const std::string saved = ZipEntry(path, "xl/worksheets/sheet1.xml");
  EXPECT_NE(saved.find(element), std::string::npos) << saved.substr(0, 2000);
  // A31 is the cell written at row 30, column 0, which shows that the changed sheet itself was
  // saved.
  EXPECT_NE(saved.find("r=\"A31\""), std::string::npos) << "the changed cell";
}

}  // namespace

namespace {

// Stream of a compound file (its "Workbook").
std::string WorkbookStream(const std::string& file) { return OleEntries(file)["Workbook"]; }

// A worksheet "S" and a chart sheet "C" whose series shows S!A1:A3 (through
// EXTERNSHEET entry 0).
std::string ChartSheetBook() {
  Biff globals;
  globals.Bof(0x0005);
  // s0 and s1 point at the offset fields of the two sheet entries, patched once the sizes of the
  // sheet and the chart are known.
  size_t s0 = globals.bytes.size() + 4;
  globals.Rec(0x0085, Biff::U32(0) + std::string("\0\0", 2) + std::string("\x01\x00S", 3));
  size_t s1 = globals.bytes.size() + 4;
  globals.Rec(0x0085, Biff::U32(0) + std::string("\0\x02", 2) + std::string("\x01\x00" "C", 3));
  globals.Rec(0x01AE, Biff::U16(2) + std::string("\x01\x04", 2));                   // SUPBOOK: this book
  globals.Rec(0x0017, Biff::U16(1) + Biff::U16(0) + Biff::U16(0) + Biff::U16(0));   // EXTERNSHEET: sheet 0
  globals.Eof();
  Biff sheet;
  sheet.Bof(0x0010);
  sheet.Rec(0x0203, Biff::U16(0) + Biff::U16(0) + Biff::U16(15) + Biff::F64(1));
  sheet.Eof();
  Biff chart;
  chart.Rec(0x0809, Biff::U16(0x0600) + Biff::U16(0x0020) + Biff::U16(0) + Biff::U16(0) + Biff::U32(0) + Biff::U32(6));
  chart.Rec(0x1002, std::string(16, '\0'));  // CHART
  std::string area = std::string("\x3B", 1) + Biff::U16(0) + Biff::U16(0) + Biff::U16(2) + Biff::U16(0) + Biff::U16(0);
  // The formula length 11 is the size of area: the 0x3B byte followed by five 16-bit fields (1 + 5
  // × 2). Its first field, 0, picks EXTERNSHEET entry 0, and the next ones give rows 0 to 2.
  chart.Rec(0x1051, std::string("\x01\x02", 2) + Biff::U16(0) + Biff::U16(0) + Biff::U16(11) + area);  // BRAI
  chart.Eof();
  std::string stream = globals.bytes;
  // Sheet S follows the globals and the chart follows S, so at1 is at0 plus the size of S.
  uint32_t at0 = static_cast<uint32_t>(stream.size()), at1 = at0 + static_cast<uint32_t>(sheet.bytes.size());
  std::memcpy(&stream[s0], &at0, 4);
  std::memcpy(&stream[s1], &at1, 4);
  return CompoundFile(stream + sheet.bytes + chart.bytes);
}

TEST(ChartSheetsAreKept, XlsChartSheetGoesBackWholeAndFollowsItsSheet) {
  std::string path = TempDir() + "/chartsheet.xls";
  std::ofstream(path, std::ios::binary) << ChartSheetBook();
  BookHandle book = xlCreateBookCA();
  ASSERT_TRUE(xlBookLoadA(book, path.c_str())) << xlBookErrorMessageA(book);
  ASSERT_EQ(xlBookSheetCountA(book), 2);
  EXPECT_EQ(xlBookSheetTypeA(book, 1), SHEETTYPE_CHART);
  // A new sheet first: the chart's reference moves with its sheet.
  xlBookInsertSheetA(book, 0, "new", 0);
  ASSERT_TRUE(xlBookSaveA(book, path.c_str())) << xlBookErrorMessageA(book);
  xlBookReleaseA(book);
  std::string stream = WorkbookStream(ReadFile(path));
  // The header carries id 0x1051 and length 0x13 = 19, which is 2 + 2 + 2 + 2 plus the 11 formula
  // bytes. The payload is the same as before except for the field after 0x3B, now 1 where it was
  // 0.
  std::string brai = std::string("\x51\x10\x13\x00\x01\x02", 6) + Biff::U16(0) + Biff::U16(0) + Biff::U16(11) + "\x3B" +
                     Biff::U16(1);
  EXPECT_NE(stream.find(brai), std::string::npos) << "the series shows sheet 1 (S) now";
  book = xlCreateBookCA();
  ASSERT_TRUE(xlBookLoadA(book, path.c_str())) << xlBookErrorMessageA(book);
  ASSERT_EQ(xlBookSheetCountA(book), 3);
  EXPECT_EQ(xlBookSheetTypeA(book, 2), SHEETTYPE_CHART);
  EXPECT_STREQ(xlBookGetSheetNameA(book, 2), "C");
  // Deleting S leaves the chart's series referring to a sheet that is gone, so the save below must
  // be refused with a message that says so.
  ASSERT_TRUE(xlBookDelSheetA(book, 1));
  EXPECT_FALSE(xlBookSaveA(book, path.c_str()));
  EXPECT_NE(std::string(xlBookErrorMessageA(book)).find("refers to a sheet that was deleted"), std::string::npos)
      << xlBookErrorMessageA(book);
  xlBookReleaseA(book);
}

}  // namespace

namespace {

// A link of a kind the library does not read goes back as it was.
TEST(LinksAreKept, XlsLinkOfAnotherKind) {
  // The payload is 56 bytes: four 16-bit fields (8), a 16-byte identifier, two 32-bit fields (8),
  // 16 bytes, a 32-bit length of 4 and the four bytes "abcd".
  std::string hlink = Biff::U16(2) + Biff::U16(2) + Biff::U16(1) + Biff::U16(1) +
                      std::string("\xD0\xC9\xEA\x79\xF9\xBA\xCE\x11\x8C\x82\x00\xAA\x00\x4B\xA9\x0B", 16) + Biff::U32(2) +
                      Biff::U32(0x01) + std::string(16, '\x5A') + Biff::U32(4) + "abcd";
  Biff sheet;
  sheet.Rec(0x0203, Biff::U16(2) + Biff::U16(1) + Biff::U16(15) + Biff::F64(1));
  sheet.Rec(0x023E, Biff::U16(0x06B6) + std::string(16, '\0'));
  sheet.Rec(0x01B8, hlink);
  std::string path = TempDir() + "/otherlink.xls";
  std::ofstream(path, std::ios::binary) << OneSheetWorkbook(sheet.bytes);
  BookHandle book = xlCreateBookCA();
  ASSERT_TRUE(xlBookLoadA(book, path.c_str())) << xlBookErrorMessageA(book);
  // The library does not read this record as a hyperlink, so the sheet reports none.
  EXPECT_EQ(xlSheetHyperlinkSizeA(xlBookGetSheetA(book, 0)), 0) << "not one the library reads";
  xlSheetWriteStrA(xlBookGetSheetA(book, 0), 5, 0, "changed", 0);
  ASSERT_TRUE(xlBookSaveA(book, path.c_str())) << xlBookErrorMessageA(book);
  // The saved stream must hold the record as a header (id 0x01B8, length 56) followed by the same
  // 56 bytes.
  EXPECT_NE(WorkbookStream(ReadFile(path)).find(Biff::U16(0x01B8) + Biff::U16(static_cast<unsigned>(hlink.size())) + hlink),
            std::string::npos);
  // Inserting a row at the top moves the rows of a sheet that holds the kept record, so the next
  // save is refused with the message checked below.
  xlSheetInsertRowA(xlBookGetSheetA(book, 0), 0, 0, 1);
  EXPECT_FALSE(xlBookSaveA(book, path.c_str()));
  EXPECT_NE(std::string(xlBookErrorMessageA(book)).find("hyperlinks of a sheet whose rows or columns moved"),
            std::string::npos) << xlBookErrorMessageA(book);
  xlBookReleaseA(book);
}

}  // namespace
