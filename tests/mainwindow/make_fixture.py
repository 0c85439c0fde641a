#!/usr/bin/python3
"""Writes the main window tests' program folder: 建筑.xls and its PDFs.

usage: make_fixture.py <output folder>

Bindings of Sheet1:
  101  \\图集\\a.pdf            found under the program folder
  102  <output>\\abs\\b.pdf     an absolute path that exists
  103  \\图集\\missing.pdf      a file that is not there
  105  "" and ""               the lone "\\" path
  104 has no row (unbound).
User sheets 标准_A and 标准_B give the category 标准 with two children.
"""
import os
import sys

import xlwt

PDF = b"%PDF-1.4\n% fixture\n%%EOF\n"
COLUMNS = ["id", "code", "title", "图集所在文件夹", "文件名"]


def write_pdfs(out, names):
    """Small stand-in PDFs at the given paths below out."""
    for name in names:
        os.makedirs(os.path.dirname(os.path.join(out, name)), exist_ok=True)
        with open(os.path.join(out, name), "wb") as f:
            f.write(PDF)


def add_settings(book):
    """The 版本信息 sheet: ids 1-7 with their values."""
    settings = book.add_sheet("版本信息")
    settings.write(0, 0, "id")
    settings.write(0, 1, "属性值")
    for row, value in enumerate(["测试软件", "测试人", "测试说明", "是", "保留", "9.9", "是"], start=1):
        settings.write(row, 0, row)
        settings.write(row, 1, value)


def add_catalog_sheet(book, name, rows):
    """A sheet of atlases under the catalog's column titles."""
    sheet = book.add_sheet(name)
    for c, title in enumerate(COLUMNS):
        sheet.write(0, c, title)
    for r, values in enumerate(rows, start=1):
        for c, value in enumerate(values):
            sheet.write(r, c, value)


def main(out):
    write_pdfs(out, ["图集/a.pdf", "abs/b.pdf"])
    book = xlwt.Workbook(encoding="utf-8")
    add_settings(book)
    absolute = "\\" + os.path.abspath(os.path.join(out, "abs")).strip("/").replace("/", "\\")
    add_catalog_sheet(book, "Sheet1", [
        (101, "03J111-1", "轻钢龙骨内隔墙", "\\图集", "a.pdf"),
        (102, "03J111-2", "预制混凝土轻质条板内隔墙", absolute, "b.pdf"),
        (103, "10J113-1", "内隔墙—轻质条板（一）", "\\图集", "missing.pdf"),
        (105, "x", "y", "", ""),
    ])
    add_catalog_sheet(book, "标准_A", [(101, "03J111-1", "轻钢龙骨内隔墙", "\\图集", "a.pdf")])
    add_catalog_sheet(book, "标准_B", [(103, "10J113-1", "内隔墙—轻质条板（一）", "", "")])
    book.save(os.path.join(out, "建筑.xls"))

    # A workbook without "Sheet1" and "版本信息": one sheet of something else.
    bad = xlwt.Workbook(encoding="utf-8")
    other = bad.add_sheet("其他")
    other.write(0, 0, "说明")
    other.write(1, 0, "这不是配置表")
    os.makedirs(os.path.join(out, "bad"), exist_ok=True)
    bad.save(os.path.join(out, "bad", "建筑.xls"))


if __name__ == "__main__":
    main(sys.argv[1])
