#!/usr/bin/python3
"""Writes workbooks whose sheet names and cells try to run SQL, and plain
Excel 5 workbooks as seeds for the .xls fuzzer.

usage: make_hostile_workbooks.py OUTPUT_FOLDER [--seeds | --names]

hostile5.xls  Excel 5 (BIFF5) in code page 936: the payloads as GBK bytes,
              with broken double-byte sequences before the quotes and without
hostile8.xls  BIFF8 (xlwt): the same payloads as Unicode text
--seeds       instead: excel5_*.xls, small Excel 5 workbooks for the fuzzer
--names       instead: names5.xls (Excel 5, code page 936) and names8.xls
              (BIFF8), which bind atlases 101 and 102 to files whose names
              hold characters outside GBK ("\\图集\\drawing–rev2 ✓.pdf",
              "\\图集\\한국_é.pdf")

The payloads name their targets with char() so that they hold no quote of
their own: "h" is the file a VACUUM INTO would write, "v" a database file
whose table "k" an ATTACH would drop; both are relative to the working folder.
"""
import os
import struct
import sys

import xlwt
from xlwt import CompoundDoc, Utils

HEADER = ["id", "code", "title", "图集所在文件夹", "文件名"]

# Sheet names and cells as the bytes of an Excel 5 file in code page 936.
SHEET_PAYLOADS = [
    b"x\x81';VACUUM INTO char(104);--",
    b"y\x81';ATTACH char(118) AS v;DROP TABLE v.k;--",
    b"z';VACUUM INTO char(104);--",
    b"w\x81\x30';ATTACH char(118) AS v;DROP TABLE v.k;--",
    b"q\x81';DROP TABLE Sheet1;--",
    b"r\xFF`;DROP TABLE Sheet1;--",
]
CELL_PAYLOADS = [
    b"a\x81',header=true);VACUUM INTO char(104);--",
    b"b\x81');ATTACH char(118) AS v;DROP TABLE v.k;--",
    b"c\"',header=true);DROP TABLE Sheet1;--",
    "d✓한국".encode("gb18030"),
]


def rec(record_id, data):
    return struct.pack("<HH", record_id, len(data)) + data


def bof(kind):
    return rec(0x0809, struct.pack("<HHHH", 0x0500, kind, 0, 0))


def label(row, col, text):
    return rec(0x0204, struct.pack("<HHHH", row, col, 0, len(text)) + text)


def number(row, col, value):
    return rec(0x0203, struct.pack("<HHH", row, col, 0) + struct.pack("<d", value))


def cell(row, col, value, encoding):
    if isinstance(value, (int, float)):
        return number(row, col, value)
    if isinstance(value, str):
        value = value.encode(encoding)
    return label(row, col, value)


def biff5_book(sheets, code_page=936, encoding="gb18030"):
    """sheets: list of (name bytes, rows); a BIFF5 'Book' stream in a compound file."""
    sheet_streams = []
    for _, rows in sheets:
        body = bof(0x0010)
        for r, row in enumerate(rows):
            for c, value in enumerate(row):
                if value is not None:
                    body += cell(r, c, value, encoding)
        sheet_streams.append(body + rec(0x000A, b""))
    head = bof(0x0005) + rec(0x0042, struct.pack("<H", code_page))
    bound_size = sum(4 + 4 + 2 + 1 + len(name) for name, _ in sheets)
    offset = len(head) + bound_size + 4
    for (name, _), body in zip(sheets, sheet_streams):
        head += rec(0x0085, struct.pack("<I", offset) + b"\x00\x00" + bytes([len(name)]) + name)
        offset += len(body)
    stream = head + rec(0x000A, b"") + b"".join(sheet_streams)
    return compound_file(stream, "Book")


def compound_file(stream, name):
    import io
    out = io.BytesIO()
    CompoundDoc.XlsDoc().save(out, stream)
    data = bytearray(out.getvalue())
    # xlwt names its stream "Workbook"; Excel 5 files call it "Book".
    old = "Workbook\x00".encode("utf-16-le")
    at = data.find(old)
    new = (name + "\x00").encode("utf-16-le")
    data[at:at + 64] = new + b"\x00" * (64 - len(new))
    data[at + 64:at + 66] = struct.pack("<H", len(new))
    return bytes(data)


def settings_rows():
    return [["id", "属性值"], [1, "图集管理"], [4, "是"], [7, "是"]]


def binding_rows():
    return [HEADER, [101, "03J111-1", "轻钢龙骨内隔墙", "\\图集", "03J111-1.pdf"]]


def hostile5(path):
    sheets = [("版本信息".encode("gbk"), settings_rows()), (b"Sheet1", binding_rows())]
    sheets += [(name, binding_rows()) for name in SHEET_PAYLOADS]
    sheets.append((b"cells", [HEADER] + [[i + 1, p, "t", "", ""] for i, p in enumerate(CELL_PAYLOADS)]))
    with open(path, "wb") as f:
        f.write(biff5_book(sheets))


def hostile8(path):
    # Excel refuses names over 31 characters; the file format does not.
    Utils.valid_sheet_name = lambda name: True
    book = xlwt.Workbook(encoding="utf-8")

    def write(sheet, rows):
        for r, row in enumerate(rows):
            for c, value in enumerate(row):
                if value is not None:
                    sheet.write(r, c, value)

    # In BIFF8 a byte 0x81 can only arrive as the character U+0081.
    text = lambda b: b.decode("gb18030", errors="strict") if b.startswith(b"d") else b.decode("latin-1")
    write(book.add_sheet("版本信息"), settings_rows())
    write(book.add_sheet("Sheet1"), binding_rows())
    for name in SHEET_PAYLOADS:
        write(book.add_sheet(text(name)), binding_rows())
    write(book.add_sheet("cells"), [HEADER] + [[i + 1, text(p), "t", "", ""] for i, p in enumerate(CELL_PAYLOADS)])
    book.save(path)


def seeds(folder):
    plain = [("版本信息".encode("gbk"), settings_rows()), (b"Sheet1", binding_rows()),
             ("标准_A".encode("gbk"), [HEADER, [1, "A1", "甲", "\\a", "1.pdf"], [2.5, "✓", "한국", None, "x"]])]
    with open(os.path.join(folder, "excel5_cp936.xls"), "wb") as f:
        f.write(biff5_book(plain))
    with open(os.path.join(folder, "excel5_cp1252.xls"), "wb") as f:
        f.write(biff5_book([(b"Caf\xe9", [["id", "name"], [1, "na\xefve"]])], code_page=1252, encoding="cp1252"))
    hostile5(os.path.join(folder, "excel5_hostile.xls"))


def names(folder):
    rows = [HEADER, [101, "03J111-1", "轻钢龙骨内隔墙", "\\图集", "drawing–rev2 ✓.pdf"],
            [102, "03J111-2", "条板", "\\图集", "한국_é.pdf"]]
    with open(os.path.join(folder, "names5.xls"), "wb") as f:
        f.write(biff5_book([("版本信息".encode("gbk"), settings_rows()), (b"Sheet1", rows)]))
    book = xlwt.Workbook(encoding="utf-8")
    for name, data in (("版本信息", settings_rows()), ("Sheet1", rows)):
        sheet = book.add_sheet(name)
        for r, row in enumerate(data):
            for c, value in enumerate(row):
                sheet.write(r, c, value)
    book.save(os.path.join(folder, "names8.xls"))


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    if "--names" in sys.argv[2:]:
        names(folder)
        return
    if "--seeds" in sys.argv[2:]:
        seeds(folder)
        return
    hostile5(os.path.join(folder, "hostile5.xls"))
    hostile8(os.path.join(folder, "hostile8.xls"))


if __name__ == "__main__":
    main()
