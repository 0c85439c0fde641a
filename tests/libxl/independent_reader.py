#!/usr/bin/python3
"""Makes workbooks with other writers and reads workbooks with other readers,
for the round-trip tests of the workbook library.

  independent_reader.py make-xls PATH [--picture]    xlwt: formats, merges, 300 sheets
  independent_reader.py make-xlsx PATH [--picture] [--fill]
                                                     openpyxl: the same, with comments,
                                                     hyperlinks and names
  independent_reader.py dump PATH                    xlrd (.xls) or openpyxl (.xlsx):
                                                     everything they see, as JSON
  independent_reader.py compare OLD NEW SHEET [--cells-only]
                                                     what differs between two workbooks,
                                                     one "DIFF" line each; cells only in
                                                     NEW on sheet SHEET as "ADDED" lines
  independent_reader.py compare-rich OLD NEW SHEET   the same, also comparing fills,
                                                     borders, rich text, validations,
                                                     filters, conditional formats, charts
                                                     (and the ranges they show), pictures
                                                     and page setup
  independent_reader.py dump-rich PATH               what compare-rich compares, as JSON

Run with Debian's python3 (python3-xlwt, python3-xlrd, python3-openpyxl).
"""
import json
import struct
import sys
import zipfile

SHEETS = 300


def cell_text(r, c, i):
    return ["名称 %d" % i, "emoji 😀 %d" % r, "nbsp\u00a0%d" % c, "한글 %d" % i][(r + c) % 4]


def bitmap():
    """A 2x2 24-bit bitmap (what xlwt's picture support takes)."""
    rows = b"".join(b"\x00\x00\xff\x00\xff\x00\x00\x00" for _ in range(2))
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return header + info + rows


def make_xls(path, picture):
    import xlwt
    wb = xlwt.Workbook(encoding="utf-8")
    xlwt.add_palette_colour("quillet_rose", 0x21)
    wb.set_colour_RGB(0x21, 251, 228, 228)  # a palette of the file's own
    bold = xlwt.easyxf("font: bold on; pattern: pattern solid, fore_colour quillet_rose; borders: left thin")
    money = xlwt.easyxf(num_format_str="0.00")
    for i in range(SHEETS):
        ws = wb.add_sheet("表%d" % i)
        for r in range(4):
            for c in range(3):
                if c == 1:
                    ws.write(r, c, r * 1.5 + i, money)
                else:
                    ws.write(r, c, cell_text(r, c, i), bold if r == 0 else xlwt.Style.default_style)
        ws.write_merge(5, 6, 0, 2, "merged %d" % i)
        italic = xlwt.Font()
        italic.italic = True
        ws.write_rich_text(4, 0, ["plain 文字 ", ("斜体 😀 italic", italic), " tail"])
        ws.col(0).width = 5000
        if picture and i == 7:
            bmp = path + ".bmp"
            with open(bmp, "wb") as f:
                f.write(bitmap())
            ws.insert_bitmap(bmp, 8, 1)
    wb.save(path)


def make_xlsx(path, picture, fill):
    import openpyxl
    from openpyxl.comments import Comment
    from openpyxl.styles import Alignment, Font, PatternFill
    from openpyxl.workbook.defined_name import DefinedName
    wb = openpyxl.Workbook()
    wb.remove(wb.active)
    for i in range(SHEETS):
        ws = wb.create_sheet("表%d" % i)
        for r in range(4):
            for c in range(3):
                cell = ws.cell(row=r + 1, column=c + 1)
                if c == 1:
                    cell.value = r * 1.5 + i
                    cell.number_format = "0.00"
                else:
                    cell.value = cell_text(r, c, i)
                if r == 0:
                    cell.font = Font(name="Arial", bold=True)
                    cell.alignment = Alignment(horizontal="center", wrap_text=True)
                    if fill:
                        cell.fill = PatternFill("solid", fgColor="FFFF00")
        ws.merge_cells(start_row=6, start_column=1, end_row=7, end_column=3)
        ws.cell(row=6, column=1).value = "merged %d" % i
        if i % 10 == 0:
            ws.cell(row=1, column=1).comment = Comment("批注 %d 😀" % i, "作者")
            ws.cell(row=2, column=3).hyperlink = "https://example.com/%d/한" % i
            wb.defined_names.append(DefinedName("范围%d" % i, attr_text="'表%d'!$A$1:$C$4" % i))
    wb.save(path)
    if picture:
        add_picture(path)


def add_picture(path):
    """Puts a picture on the eighth sheet (openpyxl would need an imaging library)."""
    png = bytes.fromhex(
        "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
        "0000000d49444154789c6360f80f0000010100005a4d6f530000000049454e44ae426082")
    with zipfile.ZipFile(path) as z:
        parts = {n: z.read(n) for n in z.namelist()}
    sheet = "xl/worksheets/sheet8.xml"
    rels = "xl/worksheets/_rels/sheet8.xml.rels"
    rel = (b'<Relationship Id="rIdPic" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
           b'relationships/drawing" Target="../drawings/drawing1.xml"/>')
    if rels in parts:
        parts[rels] = parts[rels].replace(b"</Relationships>", rel + b"</Relationships>")
    else:
        parts[rels] = (b'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/'
                       b'package/2006/relationships">' + rel + b"</Relationships>")
    parts[sheet] = parts[sheet].replace(
        b"</worksheet>", b'<drawing xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
        b'r:id="rIdPic"/></worksheet>')
    parts["xl/drawings/drawing1.xml"] = (
        b'<?xml version="1.0" encoding="UTF-8"?><xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/'
        b'drawingml/2006/spreadsheetDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
        b'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><xdr:oneCellAnchor>'
        b'<xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>8</xdr:row><xdr:rowOff>0</xdr:rowOff>'
        b'</xdr:from><xdr:ext cx="952500" cy="952500"/><xdr:pic><xdr:nvPicPr><xdr:cNvPr id="1" name="Picture 1"/>'
        b'<xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill><a:blip r:embed="rId1"/><a:stretch><a:fillRect/></a:stretch>'
        b'</xdr:blipFill><xdr:spPr><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic>'
        b'<xdr:clientData/></xdr:oneCellAnchor></xdr:wsDr>')
    parts["xl/drawings/_rels/drawing1.xml.rels"] = (
        b'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/'
        b'2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
        b'relationships/image" Target="../media/image1.png"/></Relationships>')
    parts["xl/media/image1.png"] = png
    types = parts["[Content_Types].xml"]
    if b'Extension="png"' not in types:
        types = types.replace(b"</Types>", b'<Default Extension="png" ContentType="image/png"/></Types>')
    parts["[Content_Types].xml"] = types.replace(
        b"</Types>", b'<Override PartName="/xl/drawings/drawing1.xml" '
        b'ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/></Types>')
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts.items():
            z.writestr(name, data)


def drawing_records(path):
    """Per worksheet, the drawing records (pictures, comments) as id and a
    digest of their bytes: xlrd reads no pictures, so they are compared as
    records."""
    import hashlib
    from xlrd import compdoc
    data = open(path, "rb").read()
    doc = compdoc.CompDoc(data)
    stream = doc.get_named_stream("Workbook") or doc.get_named_stream("Book")
    sheets, current, last_drawing, pos, depth = [], None, False, 0, 0
    while pos + 4 <= len(stream):
        rid, size = struct.unpack("<HH", stream[pos:pos + 4])
        body = stream[pos + 4:pos + 4 + size]
        pos += 4 + size
        if rid == 0x0809:
            depth += 1
            if depth == 1 and struct.unpack("<H", body[2:4])[0] == 0x10:
                current = []
            continue
        if rid == 0x000A:
            if depth == 1 and current is not None:
                sheets.append(current)
                current = None
            depth -= 1
            continue
        drawing = rid in (0x00EC, 0x005D, 0x01B6, 0x007F, 0x00ED) or (rid == 0x003C and last_drawing)
        last_drawing = drawing
        if drawing and current is not None and depth == 1:
            current.append([rid, size, hashlib.md5(body).hexdigest()[:8]])
    return sheets


def dump_xls(path):
    import xlrd
    book = xlrd.open_workbook(path, formatting_info=True)
    drawings = drawing_records(path)
    out = {"sheets": [], "names": [], "palette": list(book.colour_map.get(0x21) or [])}
    for sh in book.sheets():
        cells = []
        for r in range(sh.nrows):
            for c in range(sh.ncols):
                cell = sh.cell(r, c)
                if cell.ctype == xlrd.XL_CELL_EMPTY:
                    continue
                xf = book.xf_list[cell.xf_index]
                font = book.font_list[xf.font_index]
                fmt = book.format_map[xf.format_key].format_str
                cells.append([r, c, cell.ctype, cell.value, font.weight >= 700, fmt,
                              xf.background.pattern_colour_index, xf.border.left_line_style])
        out["sheets"].append({
            "name": sh.name,
            "cells": cells,
            "merged": sorted(list(m) for m in sh.merged_cells),
            "comments": sorted([k[0], k[1], n.text, n.author] for k, n in sh.cell_note_map.items()),
            "links": sorted([h.frowx, h.lrowx, h.fcolx, h.lcolx, h.url_or_path or "", h.textmark or ""]
                            for h in sh.hyperlink_list),
            "col0width": sh.colinfo_map[0].width if 0 in sh.colinfo_map else None,
            "pictures": [d for d in drawings[len(out["sheets"])] if d[0] == 0x007F]
                        if len(drawings) > len(out["sheets"]) else [],
            "rich": sorted([k[0], k[1], [[o, book.font_list[f].italic] for o, f in runs]]
                           for k, runs in sh.rich_text_runlist_map.items()),
        })
    for n in book.name_obj_list:
        try:
            sheet, rlo, rhi, clo, chi = n.area2d()
            out["names"].append([n.name, n.scope, sheet.name, rlo, rhi, clo, chi])
        except Exception:  # print titles and other names of more than one area
            out["names"].append([n.name, n.scope, n.result.text if n.result else ""])
    out["names"].sort()
    return out


def xlsx_pictures(path):
    """Per sheet, digests of the picture files its drawing names (read from
    the package: openpyxl needs an imaging library for pictures)."""
    import hashlib
    import posixpath
    import re
    z = zipfile.ZipFile(path)
    names = set(z.namelist())

    def rels(part):
        folder, base = posixpath.split(part)
        rel = posixpath.join(folder, "_rels", base + ".rels")
        if rel not in names:
            return {}
        text = z.read(rel).decode("utf-8")
        out = {}
        for m in re.finditer(r"<Relationship\b([^>]*)/?>", text):
            attrs = dict(re.findall(r'(\w+)="([^"]*)"', m.group(1)))
            target = attrs.get("Target", "")
            full = target[1:] if target.startswith("/") else posixpath.normpath(posixpath.join(folder, target))
            out[attrs.get("Id")] = (attrs.get("Type", ""), full)
        return out

    workbook = z.read("xl/workbook.xml").decode("utf-8")
    book_rels = rels("xl/workbook.xml")
    result = []
    for m in re.finditer(r"<sheet\b[^>]*?r:id=\"([^\"]+)\"", workbook):
        sheet = book_rels[m.group(1)][1]
        pictures = []
        for kind, drawing in rels(sheet).values():
            if kind.endswith("/drawing"):
                for k2, media in rels(drawing).values():
                    if k2.endswith("/image"):
                        pictures.append(hashlib.md5(z.read(media)).hexdigest()[:8])
        result.append(sorted(pictures))
    return result


def dump_xlsx(path):
    import openpyxl
    wb = openpyxl.load_workbook(path)
    pictures = xlsx_pictures(path)
    out = {"sheets": [], "names": []}
    for ws in wb.worksheets:
        cells, comments, links = [], [], []
        for row in ws.iter_rows():
            for cell in row:
                if cell.value is None:
                    continue
                # "general" and no wrapping are what a cell without an alignment has.
                cells.append([cell.row, cell.column, cell.value, cell.font.b, cell.number_format,
                              None if cell.alignment.horizontal == "general" else cell.alignment.horizontal,
                              cell.alignment.wrap_text or None])
                if cell.comment:
                    comments.append([cell.row, cell.column, cell.comment.text, cell.comment.author])
                if cell.hyperlink:
                    links.append([cell.row, cell.column, cell.hyperlink.target or "", cell.hyperlink.location or ""])
        out["sheets"].append({
            "name": ws.title,
            "cells": cells,
            "merged": sorted(str(m) for m in ws.merged_cells.ranges),
            "comments": comments,
            "links": links,
            "pictures": pictures[len(out["sheets"])],
        })
    for n in wb.defined_names.definedName:
        out["names"].append([n.name, n.localSheetId, n.attr_text])
    out["names"].sort(key=str)
    return out


def dump(path, rich=False):
    out = dump_xlsx(path) if path.endswith(".xlsx") else dump_xls(path)
    if rich:
        extra = rich_xlsx(path) if path.endswith(".xlsx") else rich_xls(path)
        for sheet, more in zip(out["sheets"], extra):
            sheet.update(more)
        if path.endswith(".xlsx"):
            import openpyxl
            out["chartsheets"] = [[cs.title, [c.tagname for c in cs._charts]]
                                  for cs in openpyxl.load_workbook(path).chartsheets]
    return out


def tab_colour(colour):
    if colour is None:
        return None
    return colour.rgb if colour.type == "rgb" else "%s %s" % (colour.type, getattr(colour, colour.type))


def rich_xlsx(path):
    """Per sheet: styles of the cells, rich text runs, validations, filters,
    conditional formats, charts with the ranges they show, page setup."""
    import re
    import openpyxl
    wb = openpyxl.load_workbook(path)
    z = zipfile.ZipFile(path)
    runs_of = {}
    for name in z.namelist():
        if name == "xl/sharedStrings.xml" or name.startswith("xl/worksheets/sheet"):
            text = z.read(name).decode("utf-8")
            for si in re.findall(r"<(?:si|is)>(.*?)</(?:si|is)>", text, re.S):
                runs = []
                for rpr, t in re.findall(r"<r>(?:<rPr>(.*?)</rPr>)?<t[^>]*>(.*?)</t></r>", si, re.S):
                    color = re.search(r'<color rgb="([0-9A-F]+)"', rpr or "")
                    on = lambda tag: re.search(r'<%s(?: val="(?:1|true)")?\s*/>' % tag, rpr or "") is not None
                    runs.append([t, on("b"), on("i"), color.group(1) if color else None])
                if runs:
                    runs_of["".join(r[0] for r in runs)] = runs
    out = []
    for ws in wb.worksheets:
        styles, rich = [], []
        for row in ws.iter_rows():
            for cell in row:
                if cell.value is None and not cell.has_style:
                    continue
                b = cell.border
                styles.append([cell.row, cell.column, cell.font.b, cell.font.i,
                               cell.font.color.rgb if cell.font.color is not None and cell.font.color.type == "rgb" else None,
                               cell.fill.fill_type, cell.fill.fgColor.rgb if cell.fill.fill_type else None,
                               [b.left.style, b.right.style, b.top.style, b.bottom.style]])
                if isinstance(cell.value, str) and cell.value in runs_of:
                    rich.append([cell.row, cell.column, runs_of[cell.value]])
        validations = sorted([str(v.sqref), v.type, v.formula1, v.formula2, v.allow_blank, v.prompt, v.promptTitle]
                             for v in ws.data_validations.dataValidation)
        filters = [ws.auto_filter.ref, sorted([c.colId, sorted(c.filters.filter) if c.filters else None]
                                             for c in ws.auto_filter.filterColumn)]
        conditional = []
        for rng, rules in ws.conditional_formatting._cf_rules.items():
            for rule in rules:
                fill = rule.dxf.fill if rule.dxf is not None else None
                conditional.append([str(rng.sqref), rule.type, rule.operator, list(rule.formula),
                                    fill.bgColor.rgb if fill is not None and fill.bgColor is not None else None])
        charts = []
        for chart in ws._charts:
            refs = []
            for series in chart.series:
                for ref in (series.val.numRef if series.val else None, series.cat.strRef if series.cat else None,
                            series.cat.numRef if series.cat else None, series.tx.strRef if series.tx else None):
                    if ref is not None:
                        refs.append(ref.f.replace("$", ""))
            charts.append([chart.tagname, sorted(refs)])
        setup = [ws.page_setup.orientation or "portrait", ws.page_setup.paperSize, ws.page_margins.left,
                 ws.oddHeader.center.text, ws.freeze_panes, tab_colour(ws.sheet_properties.tabColor)]
        links = sorted([h.ref, h.display, h.tooltip] for h in ws._hyperlinks)
        out.append({"styles": styles, "rich": rich, "validations": validations, "filters": filters,
                    "conditional": sorted(conditional), "charts": sorted(charts), "setup": setup,
                    "defcolwidth": ws.sheet_format.defaultColWidth, "linktexts": links})
    return out


def rich_xls(path):
    """Per sheet: the records xlrd does not read (validations, filters,
    conditional formats, drawing objects by kind) as digests, and the
    ranges the charts on it show, read through EXTERNSHEET as sheet names."""
    import hashlib
    from xlrd import compdoc
    data = open(path, "rb").read()
    stream = compdoc.CompDoc(data).get_named_stream("Workbook")
    pos, depth, sheet_names, extern, out, current = 0, 0, [], [], [], None
    kept = {0x01B2: "dval", 0x01BE: "dv", 0x009D: "autofilterinfo", 0x009E: "autofilter", 0x009B: "filtermode",
            0x01B0: "condfmt", 0x01B1: "cf", 0x087A: "cf12", 0x0055: "defcolwidth", 0x0862: "sheetext"}
    pending = []
    while pos + 4 <= len(stream):
        rid, size = struct.unpack("<HH", stream[pos:pos + 4])
        body = stream[pos + 4:pos + 4 + size]
        pos += 4 + size
        if rid == 0x0085 and depth == 1 and current is None:
            n = body[6]
            sheet_names.append(body[8:8 + 2 * n].decode("utf-16-le") if body[7] & 1 else body[8:8 + n].decode("latin-1"))
        elif rid == 0x0017 and depth == 1:
            count = struct.unpack("<H", body[:2])[0]
            extern = [struct.unpack("<HHH", body[2 + 6 * i:8 + 6 * i]) for i in range(count)]
        if rid == 0x0809:
            depth += 1
            if depth == 1 and struct.unpack("<H", body[2:4])[0] == 0x10:
                current = {"records": [], "objects": [], "charts": []}
            continue
        if rid == 0x000A:
            if depth == 1 and current is not None:
                current["records"].sort()
                out.append(current)
                current = None
            depth -= 1
            continue
        if current is None:
            continue
        if depth == 1 and rid == 0x009E:  # a filter column, by what it lets through
            entry, grbit = struct.unpack("<HH", body[:4])
            conditions, at = [], 24
            for k in range(2):
                doper = body[4 + 10 * k:14 + 10 * k]
                if doper[0] == 6:
                    n = doper[6]
                    high = body[at] & 1
                    text = body[at + 1:at + 1 + n * (2 if high else 1)]
                    at += 1 + n * (2 if high else 1)
                    conditions.append([doper[1], text.decode("utf-16-le" if high else "latin-1")])
                elif doper[0] == 4:
                    conditions.append([doper[1], struct.unpack("<d", doper[2:10])[0]])
            current["records"].append(["autofilter", entry, grbit & 3 if len(conditions) > 1 else 0,
                                       grbit >> 4, conditions])
        elif depth == 1 and rid in kept:
            current["records"].append([kept[rid], hashlib.md5(body).hexdigest()[:8]])
        if depth == 1 and rid == 0x005D and len(body) >= 6:
            current["objects"].append(struct.unpack("<H", body[4:6])[0])
        if depth == 2 and rid == 0x1051 and len(body) >= 8:
            cce = struct.unpack("<H", body[6:8])[0]
            f = body[8:8 + cce]
            if cce == 11 and f[0] in (0x3B, 0x5B, 0x7B):
                ixti, r1, r2, c1, c2 = struct.unpack("<HHHHH", f[1:11])
                current["charts"].append([sheet_names[extern[ixti][1]], r1, r2, c1 & 0xFF, c2 & 0xFF])
    import xlrd
    book = xlrd.open_workbook(path, formatting_info=True)
    for sheet, sh in zip(out, book.sheets()):
        sheet["charts"].sort()
        sheet["defcolwidth"] = sh.defcolwidth
        sheet["linktexts"] = sorted([h.frowx, h.fcolx, h.desc, h.quicktip] for h in sh.hyperlink_list)
    return out


def compare(old_path, new_path, added_sheet, cells_only, rich=False):
    old, new = dump(old_path, rich), dump(new_path, rich)
    lines = []
    if len(old["sheets"]) != len(new["sheets"]):
        lines.append("DIFF sheet count %d -> %d" % (len(old["sheets"]), len(new["sheets"])))
    for i, (a, b) in enumerate(zip(old["sheets"], new["sheets"])):
        if i == added_sheet:
            rows = {cell[0] for cell in a["cells"]}
            for cell in b["cells"]:
                if cell[0] not in rows:
                    lines.append("ADDED %s" % json.dumps(cell[:4], ensure_ascii=False))
            b = dict(b, cells=[cell for cell in b["cells"] if cell[0] in rows])
            if "styles" in b:
                b["styles"] = [cell for cell in b["styles"] if cell[0] in rows]
        for key in sorted(a):
            if cells_only and key in ("comments", "links"):
                continue
            if a[key] != b.get(key):
                first = [x for x in a[key] if x not in b.get(key, [])][:1] if isinstance(a[key], list) else a[key]
                extra = [x for x in b.get(key, []) if x not in a[key]][:1] if isinstance(a[key], list) else b.get(key)
                lines.append("DIFF sheet %d %s: %s -> %s" % (i, key, json.dumps(first, ensure_ascii=False),
                                                               json.dumps(extra, ensure_ascii=False)))
    if old.get("chartsheets") != new.get("chartsheets"):
        lines.append("DIFF chart sheets %s -> %s" % (old.get("chartsheets"), new.get("chartsheets")))
    if old.get("palette") != new.get("palette"):
        lines.append("DIFF palette %s -> %s" % (old.get("palette"), new.get("palette")))
    if not cells_only and old["names"] != new["names"]:
        lines.append("DIFF names %s -> %s" % (json.dumps(old["names"][:2], ensure_ascii=False),
                                              json.dumps(new["names"][:2], ensure_ascii=False)))
    if len(lines) > 8:  # enough to see what went wrong
        lines = lines[:8] + ["... %d more" % (len(lines) - 8)]
    print("\n".join(lines))


def main():
    cmd, path = sys.argv[1], sys.argv[2]
    flags = sys.argv[3:]
    if cmd == "make-xls":
        make_xls(path, "--picture" in flags)
    elif cmd == "make-xlsx":
        make_xlsx(path, "--picture" in flags, "--fill" in flags)
    elif cmd == "dump":
        json.dump(dump(path), sys.stdout, ensure_ascii=False, sort_keys=True, indent=0)
    elif cmd == "compare":
        compare(path, flags[0], int(flags[1]), "--cells-only" in flags)
    elif cmd == "compare-rich":
        compare(path, flags[0], int(flags[1]), False, rich=True)
    elif cmd == "dump-rich":
        json.dump(dump(path, True), sys.stdout, ensure_ascii=False, sort_keys=True, indent=0)
    else:
        sys.exit("unknown command " + cmd)


if __name__ == "__main__":
    main()
