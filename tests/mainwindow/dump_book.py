#!/usr/bin/python3
"""Prints every cell of every sheet of an .xls workbook, read with xlrd (a
reader independent of the program's workbook library), one line per cell:
sheet <TAB> row <TAB> column <TAB> type <TAB> value.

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
