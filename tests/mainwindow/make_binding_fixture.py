#!/usr/bin/python3
"""Writes the binding tests' workbook: the main window fixture's settings and
Sheet1 (ids 101-103 and 105; 104 has no row), two user sheets (常用 with 104
unbound and 103 as in Sheet1; 常用_自编 with 901, an atlas the catalog does
not know, and 104 again) and, beside them, what a user's workbook holds and a
save must keep: a sheet with merged cells, column widths, numbers, dates,
logical values, long texts, bordered cells and a 是/否 drop-down (a data
validation, which xlwt can't write: its records are put into the sheet
afterwards), and 300 sheets in all.

usage: make_binding_fixture.py <output folder>
"""
import datetime
import os
import struct
import sys

import xlwt
from xlwt import CompoundDoc

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_fixture import add_catalog_sheet, add_settings, write_pdfs  # noqa: E402

out = sys.argv[1]
write_pdfs(out, ["图集/a.pdf"])
book = xlwt.Workbook(encoding="utf-8")
add_settings(book)
add_catalog_sheet(book, "Sheet1", [
    (101, "03J111-1", "轻钢龙骨内隔墙", "\\图集", "a.pdf"),
    (102, "03J111-2", "预制混凝土轻质条板内隔墙", "\\图集", "b.pdf"),
    (103, "10J113-1", "内隔墙—轻质条板（一）", "\\图集", "missing.pdf"),
    (105, "x", "y", "", ""),
])
add_catalog_sheet(book, "常用", [
    (104, "13J104", "蒸压加气混凝土砌块、板材构造", "", ""),
    (103, "10J113-1", "内隔墙—轻质条板（一）", "\\图集", "missing.pdf"),
])
add_catalog_sheet(book, "常用_自编", [
    (901, "U-1", "自编图集", "", ""),
    (104, "13J104", "蒸压加气混凝土砌块、板材构造", "", ""),
])

notes = book.add_sheet("说明")
notes.write_merge(0, 1, 0, 3, "合并的标题")
notes.col(0).width = 6000
date = xlwt.easyxf(num_format_str="yyyy-mm-dd")
bold = xlwt.easyxf("font: bold on")
notes.write(2, 0, 3.25)
notes.write(2, 1, datetime.date(2021, 6, 1), date)
notes.write(2, 2, True)
notes.write(2, 3, "加粗", bold)
notes.write(3, 0, "很长的说明" * 60)
notes.write(4, 0, "007")
thin = xlwt.easyxf("borders: left thin, right thin, top thin, bottom thin")
notes.write(5, 0, "启用", thin)
notes.write(5, 1, "是", thin)
for n in range(1, 295):
    extra = book.add_sheet("附表_%d" % n)
    extra.write(0, 0, "第%d张" % n)
    extra.write(1, 1, n * 1.5)


def with_drop_down(stream, sheet_index, first_row, last_row, col, items):
    """The workbook stream with a list validation (DVAL and DV records) put
    at the end of one sheet, and the later sheets' offsets moved on."""
    chars = "\0".join(items).encode("utf-16-le")
    rgce = struct.pack("<BBB", 0x17, len(chars) // 2, 1) + chars
    empty = struct.pack("<HBB", 1, 0, 0)
    flags = 3 | 0x80 | 0x100 | 0x40000 | 0x80000  # list, written out, blanks allowed, messages shown
    dv = (struct.pack("<I", flags) + empty * 4 + struct.pack("<HH", len(rgce), 0) + rgce +
          struct.pack("<HH", 0, 0) + struct.pack("<HHHHH", 1, first_row, last_row, col, col))
    dval = struct.pack("<HIIII", 0, 0, 0, 0xFFFFFFFF, 1)
    added = struct.pack("<HH", 0x01B2, len(dval)) + dval + struct.pack("<HH", 0x01BE, len(dv)) + dv
    bound = []  # (position of the offset field, offset)
    pos = 0
    while pos + 4 <= len(stream):
        rid, size = struct.unpack("<HH", stream[pos:pos + 4])
        if rid == 0x0085:
            bound.append((pos + 4, struct.unpack("<I", stream[pos + 4:pos + 8])[0]))
        if rid == 0x000A:
            break
        pos += 4 + size
    start = bound[sheet_index][1]
    pos = start
    while True:
        rid, size = struct.unpack("<HH", stream[pos:pos + 4])
        if rid == 0x000A:
            break
        pos += 4 + size
    stream = stream[:pos] + added + stream[pos:]
    for field, offset in bound:
        if offset > start:
            stream = stream[:field] + struct.pack("<I", offset + len(added)) + stream[field + 4:]
    return stream


names = [sheet.name for sheet in book._Workbook__worksheets]
stream = with_drop_down(book.get_biff_data(), names.index("说明"), 5, 9, 1, ["是", "否"])
CompoundDoc.XlsDoc().save(os.path.join(out, "建筑.xls"), stream)
