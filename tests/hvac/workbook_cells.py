#!/usr/bin/python3
"""Workbooks written and read by other programs, for the tests of records
changed through ADO.

  workbook_cells.py make PATH     a sheet 数据 of typed records, by xlwt (.xls)
                                  or openpyxl (.xlsx); column F a formula
                                  saved without a calculated value
  workbook_cells.py cells PATH SHEET
                                  every row of the sheet as a JSON list, read
                                  by xlrd (.xls) or openpyxl (.xlsx): numbers
                                  as floats, dates as "date:...", formulas as
                                  "formula:...", empty cells as null

Run with Debian's python3 (python3-xlwt, python3-xlrd, python3-openpyxl).
"""
import datetime
import json
import sys

HEADER = ["id", "名称", "数量", "日期", "标志", "公式"]
ROWS = [
    [1, "甲", 1.5, datetime.date(2020, 4, 20), True],
    [2, "乙", 2, datetime.date(2021, 1, 2), False],
    [3, "丙", 3.25, datetime.date(2022, 3, 4), True],
]


def make_xls(path):
    import xlwt
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("数据")
    date = xlwt.easyxf(num_format_str="yyyy-mm-dd")
    boxed = xlwt.easyxf("borders: left thin, right thin, top thin, bottom thin")
    for c, text in enumerate(HEADER):
        sheet.write(0, c, text)
    for r, values in enumerate(ROWS, start=1):
        for c, v in enumerate(values):
            sheet.write(r, c, v, date if isinstance(v, datetime.date) else boxed)
        sheet.write(r, 5, xlwt.Formula("C%d*2" % (r + 1)))
    book.save(path)


def make_xlsx(path):
    import openpyxl
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "数据"
    sheet.append(HEADER)
    for r, values in enumerate(ROWS, start=2):
        sheet.append(values + ["=C%d*2" % r])
        sheet.cell(row=r, column=4).number_format = "yyyy-mm-dd"
    book.save(path)


def text(value):
    if value is None or value == "":
        return None
    if isinstance(value, bool):
        return value
    if isinstance(value, (int, float)):
        return float(value)
    if isinstance(value, datetime.datetime):
        return "date:" + (value.strftime("%Y-%m-%d") if value.time() == datetime.time() else value.isoformat(" "))
    if isinstance(value, str) and value.startswith("="):
        return "formula:" + value
    return value


def cells_xls(path, name):
    import xlrd
    book = xlrd.open_workbook(path)
    sheet = book.sheet_by_name(name)
    for r in range(sheet.nrows):
        row = []
        for c in range(sheet.ncols):
            cell = sheet.cell(r, c)
            if cell.ctype == xlrd.XL_CELL_DATE:
                row.append(text(xlrd.xldate.xldate_as_datetime(cell.value, book.datemode)))
            elif cell.ctype == xlrd.XL_CELL_BOOLEAN:
                row.append(bool(cell.value))
            else:
                row.append(text(cell.value))
        print(json.dumps(row, ensure_ascii=False))


def cells_xlsx(path, name):
    import openpyxl
    sheet = openpyxl.load_workbook(path)[name]
    for values in sheet.iter_rows(values_only=True):
        print(json.dumps([text(v) for v in values], ensure_ascii=False))


def main(argv):
    if len(argv) == 2 and argv[0] == "make":
        (make_xlsx if argv[1].endswith(".xlsx") else make_xls)(argv[1])
    elif len(argv) == 3 and argv[0] == "cells":
        (cells_xlsx if argv[1].endswith(".xlsx") else cells_xls)(argv[1], argv[2])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
