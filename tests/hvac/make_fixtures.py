#!/usr/bin/python3
"""Workbooks of the HVAC/power program's tests and of its demo folder.

  make_fixtures.py OUTDIR

OUTDIR/full/暖通空调.xls   settings rows out of id order (ids 2, 1, 3, ..., the
                          seventh row has id 8), Sheet1 bindings, user sheets
OUTDIR/six/暖通空调.xls    a settings sheet of six rows
OUTDIR/xlsx/暖通空调.xls   the demo workbook's sheets in .xlsx content under the
                          .xls name (ADO reads it; the sheet list does not)
OUTDIR/types.xls          typed cells for the record set: numbers, texts,
                          dates, logical values, a blank header, a duplicate
                          column name and formatted empty rows at the end;
                          a sheet of cells unlike most of their column
OUTDIR/demo/暖通空调.xls   the demo folder's workbook (settings in id order)
OUTDIR/binding/暖通空调.xls atlas 102 unbound in Sheet1 and two user sheets,
                          905 unbound in a user sheet only (binding tests)
OUTDIR/bench.xls          a Sheet1 of 2,000 bindings (benchmarks)
"""
import datetime
import os
import sys

import openpyxl
import xlwt

COLUMNS = ["id", "code", "title", "图集所在文件夹", "文件名"]


def sheet(book, name, header, rows):
    s = book.add_sheet(name)
    for c, text in enumerate(header):
        s.write(0, c, text)
    for r, values in enumerate(rows, start=1):
        for c, value in enumerate(values):
            if value is not None:
                s.write(r, c, value)
    return s


def settings(book, rows):
    sheet(book, "版本信息", ["id", "属性值"], rows)


def full(path):
    book = xlwt.Workbook(encoding="utf-8")
    settings(book, [(2, "示例开发者"), (1, "Quillet 暖通空调"), (3, "暖通空调图集（测试）"), (4, "是"),
                    (5, "保留"), (6, "2026.12"), (8, "是"), (14, "id"), (15, "secret")])
    sheet(book, "Sheet1", COLUMNS, [
        (101, "94K101-1", "通风机安装", "\\图集", "101.pdf"),
        (102, "12K101-1", "轴流通风机安装", "", "102.pdf"),
        (103, "12K101-2", "离心通风机安装", "\\图集", ""),
        ("104", "12K101-3", "屋顶通风机安装", "\\图集", "104.pdf"),
    ])
    sheet(book, "通风", COLUMNS, [
        (901, "Z-2", "后写的图集", "\\图集", "z2.pdf"),
        (902, "", "没有编号的图集", "\\图集", "x.pdf"),
        (903, "A-1", "先写的图集", "", ""),
    ])
    sheet(book, "通风_风机", COLUMNS, [(911, "F-1", "风机图集", "\\图集", "f1.pdf")])
    sheet(book, "通风_风机_轴流", COLUMNS, [(921, "Z-1", "轴流图集", "\\图集", "zl.pdf"),
                                            (922, "Z-3", "轴流图集二", "\\图集", "zl3.pdf")])
    sheet(book, "空调_冷源_机组", COLUMNS, [(931, "J-1", "机组图集", "\\图集", "j1.pdf")])
    book.save(path)


def six(path):
    book = xlwt.Workbook(encoding="utf-8")
    settings(book, [(i, "值%d" % i) for i in range(1, 7)])
    sheet(book, "Sheet1", COLUMNS, [])
    book.save(path)


def types(path):
    book = xlwt.Workbook(encoding="utf-8")
    date = xlwt.easyxf(num_format_str="yyyy-mm-dd")
    s = book.add_sheet("数据")
    for c, text in enumerate(["名称", "数量", "日期", "标志", None, "名称"]):
        if text is not None:
            s.write(0, c, text)
    rows = [
        ["甲", 1.5, datetime.date(2020, 4, 20), True, "x1", "重复"],
        ["乙", "不是数", None, False, "x2", None],
        ["O'Brien", 3, datetime.date(1999, 12, 31), True, None, None],
        ["丁", -2.75, None, None, "x4", None],
    ]
    for r, values in enumerate(rows, start=1):
        for c, v in enumerate(values):
            if v is None:
                continue
            if isinstance(v, datetime.date):
                s.write(r, c, v, date)
            else:
                s.write(r, c, v)
    # Formatted but empty cells below the data.
    for r in (5, 6):
        s.write(r, 0, None, date)
    book.add_sheet("空表")
    # Cells of another kind than most of their column: each keeps its own.
    mixed = book.add_sheet("混合")
    for c, text in enumerate(["属性值", "编号", "日期"]):
        mixed.write(0, c, text)
    mixed_rows = [
        ["软件名", 1, datetime.date(2020, 4, 20)],
        [2023, "007", datetime.date(2021, 1, 2)],
        [3.5, 2, 42],
        [datetime.date(2023, 5, 1), 3, datetime.date(2022, 3, 4)],
        ["说明", 4, None],
    ]
    for r, values in enumerate(mixed_rows, start=1):
        for c, v in enumerate(values):
            if v is not None:
                mixed.write(r, c, v, date if isinstance(v, datetime.date) else xlwt.Style.default_style)
    book.save(path)


def demo(path):
    book = xlwt.Workbook(encoding="utf-8")
    settings(book, [(1, "Quillet 暖通空调图集"), (2, "示例开发者"), (3, "暖通空调标准图集的目录与浏览（演示配置）"),
                    (4, "是"), (5, "保留"), (6, "2026.12"), (7, "是")])
    sheet(book, "Sheet1", COLUMNS, [
        (101, "94K101-1", "通风机安装", "\\图集", "94K101-1.pdf"),
        (102, "12K101-1", "轴流通风机安装", "\\图集", "12K101-1.pdf"),
    ])
    sheet(book, "常用图集_通风", COLUMNS, [(101, "94K101-1", "通风机安装", "\\图集", "94K101-1.pdf")])
    sheet(book, "常用图集_空调_机房", COLUMNS, [(102, "12K101-1", "轴流通风机安装", "\\图集", "12K101-1.pdf")])
    book.save(path)


def binding(path):
    book = xlwt.Workbook(encoding="utf-8")
    settings(book, [(1, "Quillet 暖通空调图集"), (2, "示例开发者"), (3, "绑定测试"), (4, "是"), (5, "保留"),
                    (6, "2026.12"), (7, "是")])
    sheet(book, "Sheet1", COLUMNS, [
        (101, "94K101-1", "通风机安装", "\\图集", "101.pdf"),
        (102, "12K101-1", "轴流通风机安装", "", ""),
    ])
    sheet(book, "通风", COLUMNS, [(102, "12K101-1", "轴流通风机安装", "", ""),
                                (905, "Z-5", "自编图集", "", "")])
    sheet(book, "通风_风机", COLUMNS, [(102, "12K101-1", "轴流通风机安装", "", "")])
    book.save(path)


def bench(path):
    book = xlwt.Workbook(encoding="utf-8")
    settings(book, [(i, "值%d" % i) for i in range(1, 8)])
    sheet(book, "Sheet1", COLUMNS, [(1000 + i, "B-%d" % i, "图集%d" % i, "\\图集", "B-%d.pdf" % i)
                                    for i in range(2000)])
    book.save(path)


def xlsx_named_xls(path):
    book = openpyxl.Workbook()
    book.remove(book.active)
    binding = (101, "94K101-1", "通风机安装", "\\图集", "94K101-1.pdf")
    for name, rows in (("版本信息", [("id", "属性值"), (1, "Quillet 暖通空调图集"), (2, "示例开发者"), (3, "说明"),
                                     (4, "是"), (5, "保留"), (6, "2026.12"), (7, "是")]),
                       ("Sheet1", [COLUMNS, binding]), ("常用图集_通风", [COLUMNS, binding])):
        sheet = book.create_sheet(name)
        for row in rows:
            sheet.append(list(row))
    book.save(path)


def main(argv):
    if len(argv) != 1:
        sys.stderr.write(__doc__)
        return 2
    out = argv[0]
    for sub in ("full", "six", "demo", "binding", "xlsx"):
        os.makedirs(os.path.join(out, sub), exist_ok=True)
    full(os.path.join(out, "full", "暖通空调.xls"))
    six(os.path.join(out, "six", "暖通空调.xls"))
    xlsx_named_xls(os.path.join(out, "xlsx", "暖通空调.xls"))
    types(os.path.join(out, "types.xls"))
    demo(os.path.join(out, "demo", "暖通空调.xls"))
    binding(os.path.join(out, "binding", "暖通空调.xls"))
    bench(os.path.join(out, "bench.xls"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
