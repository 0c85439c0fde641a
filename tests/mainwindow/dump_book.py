#!/usr/bin/python3
"""Prints every cell of every sheet of an .xls workbook, read with xlrd (a
reader independent of the program's workbook library), one line per cell:
sheet <TAB> row <TAB> column <TAB> type <TAB> value; then the cells with
borders and the data validations (which xlrd does not read: from the records).

usage: dump_book.py BOOK.xls
"""
import sys

import xlrd

book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
for sheet in book.sheets():
    print("sheet\t%s\t%d\t%d\t%d" % (sheet.name, sheet.nrows, sheet.ncols, len(sheet.merged_cells)))
    for r in range(sheet.nrows):
        for c in range(sheet.ncols):
            cell = sheet.cell(r, c)
            if cell.ctype != xlrd.XL_CELL_EMPTY:
                print("%s\t%d\t%d\t%d\t%r" % (sheet.name, r, c, cell.ctype, cell.value))
for sheet in book.sheets():
    for r in range(sheet.nrows):
        for c in range(sheet.ncols):
            b = book.xf_list[sheet.cell_xf_index(r, c)].border
            lines = (b.left_line_style, b.right_line_style, b.top_line_style, b.bottom_line_style)
            if any(lines):
                print("border\t%s\t%d\t%d\t%r" % (sheet.name, r, c, lines))

import struct  # noqa: E402
from xlrd import compdoc  # noqa: E402

stream = compdoc.CompDoc(open(sys.argv[1], "rb").read()).get_named_stream("Workbook")
pos, depth, sheet = 0, 0, -1
while pos + 4 <= len(stream):
    rid, size = struct.unpack("<HH", stream[pos:pos + 4])
    body = stream[pos + 4:pos + 4 + size]
    pos += 4 + size
    if rid == 0x0809:
        depth += 1
        if depth == 1 and struct.unpack("<H", body[2:4])[0] == 0x10:
            sheet += 1
    elif rid == 0x000A:
        depth -= 1
    elif rid == 0x01BE and depth == 1:
        print("validation\t%s\t%08x\t%s" % (book.sheet_by_index(sheet).name, struct.unpack("<I", body[:4])[0],
                                              body[4:].hex()))
