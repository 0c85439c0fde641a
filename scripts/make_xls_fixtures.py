#!/usr/bin/python3
"""Makes the .xls workbooks that the workbook-library tests and benchmarks read.

Usage: make_xls_fixtures.py OUTPUT_FOLDER [--no-bench] [--small]

xlwt writes formulas without a cached result; the formula record is patched
here so that formula cells carry the values a spreadsheet program would have
stored.
"""
import datetime
import os
import struct
import sys
import zipfile

import xlwt
from xlwt import BIFFRecords

# (sheet-independent) cell position -> cached result of the formula there
CACHED = {}


def _formula_init(self, row, col, xf_index, rpn, calc_flags=0):
    kind, value = CACHED.get((row, col), ("num", 0.0))
    extra = b""
    if kind == "num":
        result = struct.pack("<d", value)
    elif kind == "str":
        result = struct.pack("<BBHHH", 0, 0, 0, 0, 0xFFFF)
        text = value.encode("utf-16-le")
        data = struct.pack("<HB", len(value), 1) + text
        extra = struct.pack("<HH", 0x0207, len(data)) + data
    elif kind == "bool":
        result = struct.pack("<BBBBHH", 1, 0, 1 if value else 0, 0, 0, 0xFFFF)
    else:  # error code
        result = struct.pack("<BBBBHH", 2, 0, value, 0, 0, 0xFFFF)
    self._rec_data = struct.pack("<3H", row, col, xf_index) + result + struct.pack("<HL", calc_flags & 3, 0) + rpn
    self._string_record = extra


def _formula_get(self):
    return BIFFRecords.BiffRecord.get(self) + self._string_record


BIFFRecords.FormulaRecord.__init__ = _formula_init
BIFFRecords.FormulaRecord.get = _formula_get


def long_texts(count):
    # Mixed Latin and Chinese texts, long enough that the shared-string table
    # breaks inside strings at its CONTINUE records.
    words = ["图集", "建筑", "alpha", "标准", "β-测试", "section", "混凝土结构"]
    out = []
    for i in range(count):
        parts = [words[(i + k) % len(words)] for k in range(i % 7 + 3)]
        out.append("%05d:" % i + "-".join(parts))
    return out


def make_cells(folder, long_text=True):
    wb = xlwt.Workbook(encoding="utf-8")
    date_style = xlwt.easyxf(num_format_str="yyyy-mm-dd")
    datetime_style = xlwt.easyxf(num_format_str="yyyy-mm-dd hh:mm")
    chinese_date_style = xlwt.easyxf(num_format_str='yyyy"年"m"月"d"日"')
    unit_style = xlwt.easyxf(num_format_str='0.00"m/s"')
    blank_style = xlwt.easyxf("pattern: pattern solid, fore_colour yellow")

    ws = wb.add_sheet("数据")
    ws.write(0, 0, 42)
    ws.write(1, 0, 0.1)
    ws.write(2, 0, 1.0 / 3.0)
    ws.write(3, 0, datetime.date(2020, 1, 5), date_style)
    ws.write(4, 0, True)
    ws.write(5, 0, False)
    ws.row(6).set_cell_error(0, "#DIV/0!")
    ws.write(7, 0, None, blank_style)
    ws.write(8, 0, "中文文本")
    ws.write(9, 0, 12.5, unit_style)
    ws.write(10, 0, datetime.datetime(2020, 1, 5, 12, 30), datetime_style)
    ws.write(11, 0, datetime.date(2021, 3, 1), chinese_date_style)
    ws.write(12, 0, -1.5)
    ws.write(13, 0, 1234567)
    ws.row(14).set_cell_error(0, 0x2A)
    ws.write(0, 1, "名称")
    ws.write(0, 2, "Latin é 한 text")
    ws.write_merge(16, 17, 0, 2, "合并")

    ws = wb.add_sheet("Sheet1")
    # The used range starts at row 3, column C (0-based row 3, column 2).
    for r in range(3, 8):
        for c in range(2, 5):
            ws.write(r, c, "r%dc%d" % (r, c))

    ws = wb.add_sheet("隐藏")
    ws.write(0, 0, "hidden")
    ws.visibility = 1

    ws = wb.add_sheet("公式")
    ws.write(0, 0, 42)
    ws.write(1, 0, 8)
    CACHED[(0, 1)] = ("num", 43.0)
    ws.write(0, 1, xlwt.Formula("A1+1"))
    CACHED[(1, 1)] = ("num", 50.0)
    ws.write(1, 1, xlwt.Formula("SUM(A1:A2)"))
    CACHED[(2, 1)] = ("str", "ab中文")
    ws.write(2, 1, xlwt.Formula('"ab"&"中文"'))
    CACHED[(3, 1)] = ("bool", True)
    ws.write(3, 1, xlwt.Formula("A1>A2"))
    CACHED[(4, 1)] = ("err", 0x07)
    ws.write(4, 1, xlwt.Formula("A1/0"))
    CACHED[(5, 1)] = ("num", 43835.0)
    ws.write(5, 1, xlwt.Formula("DATE(2020,1,5)"), date_style)

    ws = wb.add_sheet("长文本")
    for i, text in enumerate(long_texts(1500 if long_text else 40)):
        ws.write(i, 0, text)

    ws = wb.add_sheet("很隐藏")
    ws.write(0, 0, 1)
    ws.visibility = 2
    wb.save(os.path.join(folder, "cells.xls"))


def make_date1904(folder):
    wb = xlwt.Workbook(encoding="utf-8")
    wb.dates_1904 = True
    ws = wb.add_sheet("Dates")
    ws.write(0, 0, datetime.date(2020, 1, 5), xlwt.easyxf(num_format_str="yyyy-mm-dd"))
    wb.save(os.path.join(folder, "date1904.xls"))


def make_bench(folder):
    wb = xlwt.Workbook(encoding="utf-8")
    date_style = xlwt.easyxf(num_format_str="yyyy-mm-dd")
    ws = wb.add_sheet("Sheet1")
    for c, name in enumerate(["id", "code", "title", "图集所在文件夹", "日期"]):
        ws.write(0, c, name)
    start = datetime.date(2000, 1, 1)
    for r in range(1, 5000):
        ws.write(r, 0, r)
        ws.write(r, 1, "%02dG%03d-%d" % (r % 30, r % 997, r % 4))
        ws.write(r, 2, "图集名称第%d号 atlas %d" % (r, r * 7))
        ws.write(r, 3, "\\图集\\分类%d" % (r % 40))
        ws.write(r, 4, start + datetime.timedelta(days=r), date_style)
    wb.save(os.path.join(folder, "bench_5000x5.xls"))

    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("strings")
    for i in range(70000):
        ws.write(i % 60000, i // 60000, "字符串%06d-text" % i)
    wb.save(os.path.join(folder, "bench_sst70k.xls"))


def make_xlsx(folder):
    """A small .xlsx written part by part, the way other programs lay it out:
    rich and phonetic runs in shared strings, inline strings, absolute
    relationship targets, a custom date format and a hidden sheet."""
    ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    rel = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
    parts = {
        "[Content_Types].xml": '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/></Types>',
        "_rels/.rels": '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>',
        "xl/workbook.xml": '<?xml version="1.0" encoding="UTF-8"?><workbook %s %s><sheets>'
        '<sheet name="配置" sheetId="1" r:id="rId7"/><sheet name="Hidden" sheetId="2" state="hidden" r:id="rId8"/>'
        '</sheets></workbook>' % (ns, rel),
        "xl/_rels/workbook.xml.rels": '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId7" Type="x/worksheet" Target="/xl/worksheets/data.xml"/>'
        '<Relationship Id="rId8" Type="x/worksheet" Target="worksheets/../worksheets/h.xml"/></Relationships>',
        "xl/sharedStrings.xml": '<?xml version="1.0" encoding="UTF-8"?><sst %s count="2" uniqueCount="2">'
        '<si><t>图集</t></si><si><r><rPr><b/></rPr><t>粗</t></r><r><t xml:space="preserve"> text</t></r>'
        '<rPh sb="0" eb="1"><t>cu</t></rPh></si></sst>' % ns,
        "xl/styles.xml": '<?xml version="1.0" encoding="UTF-8"?><styleSheet %s><numFmts count="2">'
        '<numFmt numFmtId="164" formatCode="yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot;"/>'
        '<numFmt numFmtId="165" formatCode="0.00&quot;m/s&quot;"/></numFmts>'
        '<fonts count="1"><font><sz val="11"/><name val="宋体"/></font></fonts>'
        '<cellXfs count="4"><xf numFmtId="0" fontId="0"/><xf numFmtId="164" fontId="0"/>'
        '<xf numFmtId="165" fontId="0"/><xf numFmtId="14" fontId="0"/></cellXfs></styleSheet>' % ns,
        "xl/worksheets/data.xml": '<?xml version="1.0" encoding="UTF-8"?><worksheet %s><sheetData>'
        '<row r="3"><c r="C3" t="s"><v>0</v></c><c r="D3" t="s"><v>1</v></c><c r="E3"><v>42</v></c></row>'
        '<row r="4"><c r="C4" s="1"><v>43835</v></c><c r="D4" s="2"><v>12.5</v></c><c r="E4" s="3"><v>43835.5</v></c></row>'
        '<row r="5"><c r="C5" t="b"><v>1</v></c><c r="D5" t="e"><v>#DIV/0!</v></c><c r="E5" s="1"/>'
        '<c r="F5" t="inlineStr"><is><t>inline 文本</t></is></c></row>'
        '<row r="6"><c r="C6"><f>E3+1</f><v>43</v></c><c r="D6" t="str"><f>C3&amp;"x"</f><v>图集x</v></c></row>'
        '</sheetData><mergeCells count="1"><mergeCell ref="C8:D9"/></mergeCells></worksheet>' % ns,
        "xl/worksheets/h.xml": '<?xml version="1.0" encoding="UTF-8"?><worksheet %s><sheetData>'
        '<row r="1"><c r="A1" t="s"><v>0</v></c></row></sheetData></worksheet>' % ns,
    }
    with zipfile.ZipFile(os.path.join(folder, "other.xlsx"), "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            z.writestr(name, text.encode("utf-8"))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(folder, exist_ok=True)
    # --small: little workbooks (fuzzing seeds) in place of the test fixtures.
    make_cells(folder, long_text="--small" not in sys.argv)
    make_date1904(folder)
    make_xlsx(folder)
    if "--no-bench" not in sys.argv and "--small" not in sys.argv:
        make_bench(folder)


if __name__ == "__main__":
    main()
