#!/usr/bin/python3
"""Writes the configuration workbooks that the catalog tests and benchmark read.

usage: make_catalog_fixtures.py OUTPUT_FOLDER

catalog.xls  sheets for the import edge cases (settings rows, bindings, user
             categories, odd used ranges, quotes in names and cells)
bench.xls    20 sheets: settings, a 2,000-row Sheet1, 18 user categories
"""
import os
import sys

import xlwt

HEADER = ["id", "code", "title", "图集所在文件夹", "文件名"]


def write_rows(sheet, rows, first_row=0, first_col=0):
    for r, row in enumerate(rows):
        for c, value in enumerate(row):
            if value is not None:
                sheet.write(first_row + r, first_col + c, value)


def catalog_book(path):
    book = xlwt.Workbook(encoding="utf-8")
    write_rows(book.add_sheet("版本信息"), [
        ["id", "属性值"],
        [1, "图集管理"],
        [2, "开发者"],
        [3, "说明"],
        [4, "是"],
        [6, "2.1"],
        [7, "是"],        # id stored as the number 7
        ["08", "文本"],   # id stored as the text 08
    ])
    write_rows(book.add_sheet("Sheet1"), [
        HEADER,
        [101, "03J111-1", "轻钢龙骨内隔墙", "\\图集", "03J111-1.pdf"],
        [102, "03J111-2", "条板", "", ""],
        [101, "03J111-1", "重复行", "\\别处", "x.pdf"],
    ])
    write_rows(book.add_sheet("标准_A"), [HEADER, [1, "A1", "甲", "\\a", "1.pdf"]])
    write_rows(book.add_sheet("标准_B"), [HEADER, [2, "B2", "乙", "", ""], ["", "B3", "无编号", "", ""]])
    write_rows(book.add_sheet("A__B"), [HEADER, [3, "C3", "丙", "\\c", "3.pdf"]])
    write_rows(book.add_sheet("起于第三行"), [HEADER, [4, "D4", "丁", "\\d", "4.pdf"]], first_row=2, first_col=1)
    write_rows(book.add_sheet("单列"), [["id"], [5], [6]])
    write_rows(book.add_sheet("C列空"), [["id", "code", None, "title"], [7, "E7", "第三列", "戊"]])
    write_rows(book.add_sheet("O'Neil"), [HEADER, [8, "F'8", 'say "hi", O\'Neil', "\\it's", "8.pdf"]])
    book.add_sheet("空表")
    book.save(path)


def bench_book(path):
    book = xlwt.Workbook(encoding="utf-8")
    write_rows(book.add_sheet("版本信息"), [["id", "属性值"]] + [[i, "值%d" % i] for i in range(1, 16)])
    rows = [HEADER] + [[100 + i, "CODE-%04d" % i, "图集名称%d" % i, "\\图集", "CODE-%04d.pdf" % i]
                       for i in range(2000)]
    write_rows(book.add_sheet("Sheet1"), rows)
    for s in range(18):
        name = "分类%02d_子类%d" % (s // 3, s % 3)
        write_rows(book.add_sheet(name), [HEADER] + [[1000 + s * 20 + i, "U%02d-%02d" % (s, i), "用户图集%d" % i,
                                                       "\\用户", "%d.pdf" % i] for i in range(20)])
    book.save(path)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    catalog_book(os.path.join(out, "catalog.xls"))
    bench_book(os.path.join(out, "bench.xls"))


if __name__ == "__main__":
    main()
