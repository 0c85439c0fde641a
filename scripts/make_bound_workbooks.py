#!/usr/bin/python3
"""Writes workbooks that ask for more than any real one, or whose sheet names
try to run SQL, each with the settings and binding sheets a program starts
with.

usage: make_bound_workbooks.py OUTPUT_FOLDER [--small]

corner.xls     two cells: A1 and the far corner IV65536
blank.xls      one formatted empty cell at IV65536
col300.xls     a cell in column 301 (past IV)
corner.xlsx    two cells: A1 and XFD1048576
emptysi.xlsx   52 million empty <si/> in a 250 MiB shared-strings part
bigpart.xlsx   a sheet part that unpacks to more than 256 MiB
headers.xlsx   a header row of 16,384 equal names
dense.xlsx     1,111,000 numbers in about 120 KB (past the cell budget)
inject.xls     user sheets named to run SQL (a UNION, a recursive CTE)
--small        emptysi.xlsx and bigpart.xlsx past the limits of a test
               build only (for seed corpora)
"""
import os
import struct
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_hostile_workbooks import HEADER, bof, cell, compound_file, rec, settings_rows  # noqa: E402

UNION = "zz$] UNION SELECT 7,name,sql,1,2 FROM sqlite_master --"
# Pasted into "SELECT * FROM [" + name + "$]", this one would never end.
CTE = "cte$] UNION SELECT * FROM (WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM r) SELECT x,x,x,x,x FROM r) --"


def settings():
    # Seven rows: the HVAC/power program starts only with as many.
    return settings_rows() + [[2, "dev"], [3, "desc"], [6, "1"], [8, "x"]]


def binding():
    return [HEADER, [101, "03J111-1", "轻钢龙骨内隔墙", "\\图集", "03J111-1.pdf"]]


def book(extra_sheets, last_records=b""):
    """An Excel 5 book (code page 936): the settings and binding sheets, then
    extra_sheets [(name bytes, rows)], the last one ending in last_records."""
    sheets = [("版本信息".encode("gbk"), settings()), (b"Sheet1", binding())] + extra_sheets
    bodies = []
    for i, (_, rows) in enumerate(sheets):
        body = bof(0x0010)
        for r, row in enumerate(rows):
            for c, value in enumerate(row):
                if value is not None:
                    body += cell(r, c, value, "gb18030")
        if i == len(sheets) - 1:
            body += last_records
        bodies.append(body + rec(0x000A, b""))
    head = bof(0x0005) + rec(0x0042, struct.pack("<H", 936))
    offset = len(head) + sum(4 + 4 + 2 + 1 + len(name) for name, _ in sheets) + 4
    for (name, _), body in zip(sheets, bodies):
        head += rec(0x0085, struct.pack("<I", offset) + b"\x00\x00" + bytes([len(name)]) + name)
        offset += len(body)
    return compound_file(head + rec(0x000A, b"") + b"".join(bodies), "Book")


def write(folder, name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def xlsx(path, sheets, shared_strings=None, part_writer=None):
    """sheets: list of (name, sheet xml text) or (name, None) for part_writer."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        types = ['<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>']
        z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="xml" ContentType="application/xml"/>' + "".join(types) + "</Types>")
        z.writestr("_rels/.rels", '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>')
        wb = '<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>'
        rels = '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        for i, (name, _) in enumerate(sheets):
            wb += '<sheet name="%s" sheetId="%d" r:id="rId%d"/>' % (name, i + 1, i + 1)
            rels += ('<Relationship Id="rId%d" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" '
                     'Target="worksheets/sheet%d.xml"/>' % (i + 1, i + 1))
        z.writestr("xl/workbook.xml", wb + "</sheets></workbook>")
        z.writestr("xl/_rels/workbook.xml.rels", rels + "</Relationships>")
        for i, (name, text) in enumerate(sheets):
            part = "xl/worksheets/sheet%d.xml" % (i + 1)
            if text is None:
                with z.open(part, "w", force_zip64=True) as f:
                    part_writer(f)
            else:
                z.writestr(part, text)
        if shared_strings:
            with z.open("xl/sharedStrings.xml", "w", force_zip64=True) as f:
                shared_strings(f)


def sheet_xml(cells):
    """cells: list of (reference, inline text or number)."""
    rows = {}
    for ref, value in cells:
        row = int("".join(ch for ch in ref if ch.isdigit()))
        rows.setdefault(row, []).append((ref, value))
    out = '<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
    for row in sorted(rows):
        out += '<row r="%d">' % row
        for ref, value in rows[row]:
            if isinstance(value, str):
                out += '<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (ref, value)
            else:
                out += '<c r="%s"><v>%s</v></c>' % (ref, value)
        out += "</row>"
    return out + "</sheetData></worksheet>"


def column_name(c):
    name = ""
    c += 1
    while c:
        c, r = divmod(c - 1, 26)
        name = chr(65 + r) + name
    return name


def settings_xlsx():
    rows = settings()
    return sheet_xml([("%s%d" % ("AB"[c], r + 1), v) for r, row in enumerate(rows) for c, v in enumerate(row)])


def main():
    folder = sys.argv[1]
    small = "--small" in sys.argv[2:]
    os.makedirs(folder, exist_ok=True)
    user = [(b"far", [["id", "code"], [1, "a"]])]
    write(folder, "corner.xls", book(user, rec(0x0203, struct.pack("<HHH", 65535, 255, 0) + struct.pack("<d", 1.0))))
    write(folder, "blank.xls", book(user, rec(0x0201, struct.pack("<HHH", 65535, 255, 15))))
    write(folder, "col300.xls", book(user, rec(0x0203, struct.pack("<HHH", 3, 300, 0) + struct.pack("<d", 1.0))))
    write(folder, "inject.xls", book([(UNION.encode(), binding()), (CTE.encode(), binding())]))

    xlsx(os.path.join(folder, "corner.xlsx"),
         [("版本信息", settings_xlsx()), ("far", sheet_xml([("A1", "id"), ("XFD1048576", 1)]))])
    count = 600000 if small else 52 * 1000 * 1000

    def empty_si(f):
        f.write(b'<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">')
        chunk = b"<si/>" * 100000
        for _ in range(count // 100000):
            f.write(chunk)
        f.write(b"</sst>")

    xlsx(os.path.join(folder, "emptysi.xlsx"), [("版本信息", settings_xlsx())], shared_strings=empty_si)
    size = (3 << 20) if small else (257 << 20)

    def big_part(f):
        f.write(b'<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>')
        chunk = b" " * (1 << 20)
        for _ in range(size >> 20):
            f.write(chunk)
        f.write(b'<row r="1"><c r="A1"><v>1</v></c></row></sheetData></worksheet>')

    xlsx(os.path.join(folder, "bigpart.xlsx"), [("版本信息", settings_xlsx()), ("big", None)], part_writer=big_part)
    def dense(f):
        f.write(b'<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>')
        cells = b"".join(b"<c><v>%d</v></c>" % c for c in range(101))
        for r in range(11000):
            f.write(b'<row r="%d">' % (r + 1) + cells + b"</row>")
        f.write(b"</sheetData></worksheet>")

    xlsx(os.path.join(folder, "dense.xlsx"), [("版本信息", settings_xlsx()), ("dense", None)], part_writer=dense)
    headers = sheet_xml([("%s1" % column_name(c), "a") for c in range(16384)] + [("A2", 1)])
    xlsx(os.path.join(folder, "headers.xlsx"), [("版本信息", settings_xlsx()), ("wide", headers)])


if __name__ == "__main__":
    main()
