#!/usr/bin/python3
"""Extra seeds for the .xls fuzz target: Excel 5 workbooks in code page 936
(valid, broken and hostile double-byte texts as sheet names and cells), and,
when the built library is given, a workbook with comments, hyperlinks and
names written by it.

Usage: make_seeds.py FOLDER [path/to/libxl.dll]
"""
import ctypes
import os
import struct
import sys

from xlwt import CompoundDoc


def rec(rid, data):
    return struct.pack("<HH", rid, len(data)) + data


def excel5(name, cell):
    bof = lambda kind: rec(0x0809, struct.pack("<HHHH", 0x0500, kind, 0, 0))
    globals_ = bof(0x0005) + rec(0x0042, struct.pack("<H", 936))
    sheet_name = bytes([len(name)]) + name
    boundsheet_at = len(globals_) + 4
    globals_ += rec(0x0085, struct.pack("<IBB", 0, 0, 0) + sheet_name) + rec(0x000A, b"")
    sheet = bof(0x0010)
    sheet += rec(0x0204, struct.pack("<HHHH", 0, 0, 0, len(cell)) + cell)
    sheet += rec(0x0203, struct.pack("<HHHd", 1, 0, 0, 2.5))
    sheet += rec(0x000A, b"")
    stream = bytearray(globals_ + sheet)
    stream[boundsheet_at:boundsheet_at + 4] = struct.pack("<I", len(globals_))
    return bytes(stream) + b"\0" * max(0, 4096 - len(stream))


def with_library(folder, dll):
    lib = ctypes.CDLL(dll)
    book = lib.xlCreateBookCA()
    sheet = lib.xlBookAddSheetA(book, "表".encode("gb18030"), 0)
    lib.xlSheetWriteStrA(sheet, 0, 0, "批注 😀".encode("gb18030"), 0)
    lib.xlSheetWriteCommentA(sheet, 0, 0, "note 😀".encode("gb18030"), b"author", 100, 60)
    lib.xlSheetAddHyperlinkA(sheet, b"https://example.com/x", 1, 1, 0, 0)
    lib.xlSheetAddHyperlinkA(sheet, b"#A1", 2, 2, 0, 0)
    lib.xlSheetSetNamedRangeA(sheet, b"range", 0, 3, 0, 2, -1)
    lib.xlSheetWriteFormulaA(sheet, 4, 0, b"SUM(A1:A3)", 0)
    lib.xlBookSaveA(book, os.path.join(folder, "library_extras.xls").encode())


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    texts = {
        "valid": "表1".encode("gb18030"),
        "four_byte": "😀 한".encode("gb18030"),
        "lead_quote": b"x\x81'; VACUUM INTO 'x'; --",
        "bad_trail": b"\x81\x7f\xff\xfe'",
        "cut": b"ab\xd6",
    }
    for key, text in texts.items():
        with open(os.path.join(folder, "excel5_%s.xls" % key), "wb") as f:
            CompoundDoc.XlsDoc().save(f, excel5(text, text))
    if len(sys.argv) > 2 and os.path.exists(sys.argv[2]):
        with_library(folder, sys.argv[2])


if __name__ == "__main__":
    main()
