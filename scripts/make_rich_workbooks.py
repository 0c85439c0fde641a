#!/usr/bin/python3
"""Makes the workbooks with charts, pictures, data validations, filters,
conditional formats, rich text, fills, borders and page setup that the
workbook-library round-trip tests load and save.

Usage: make_rich_workbooks.py OUTPUT_FOLDER

rich.xlsx is written by openpyxl (rich text and the picture are put into the
package afterwards: openpyxl 3.0 writes neither without an imaging library).
When LibreOffice is installed, it converts rich.xlsx into lo.xlsx and lo.xls,
LibreOffice's own way of writing the same workbook. The files it made are
committed under tests/libxl/fixtures, so the tests need no LibreOffice.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

import openpyxl
from openpyxl.chart import BarChart, Reference
from openpyxl.comments import Comment
from openpyxl.formatting.rule import CellIsRule
from openpyxl.styles import Border, Font, PatternFill, Side
from openpyxl.worksheet.datavalidation import DataValidation

PNG = bytes.fromhex(
    "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
    "0000000d49444154789c6360f80f0000010100005a4d6f530000000049454e44ae426082")
RICH_MARK = "RICH-TEXT-HERE"


def make_xlsx(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "数据"
    thin = Side(style="thin", color="FF000000")
    head_fill = PatternFill("solid", fgColor="FFFFFF00")
    for c, title in enumerate(["名称", "数量", "启用"], start=1):
        cell = ws.cell(row=1, column=c, value=title)
        cell.font = Font(bold=True)
        cell.fill = head_fill
        cell.border = Border(left=thin, right=thin, top=thin, bottom=thin)
    for r in range(2, 7):
        ws.cell(row=r, column=1, value="管件 %d" % (r - 1))
        ws.cell(row=r, column=2, value=r * 1.5)
        ws.cell(row=r, column=3, value="是" if r % 2 else "否")
    ws.cell(row=8, column=1, value=RICH_MARK)
    ws.column_dimensions["A"].width = 18
    ws.sheet_format.defaultColWidth = 12
    ws["E20"].comment = Comment("批注正文", "作者")  # given formatting below, as office suites write it
    link = ws.cell(row=12, column=1, value="规范")
    link.hyperlink = "https://example.com/规范"
    link.hyperlink.tooltip = "打开规范"
    link.hyperlink.display = "规范"
    dv = DataValidation(type="list", formula1='"是,否"', allow_blank=True, showDropDown=False)
    dv.prompt = "选择是或否"
    dv.promptTitle = "启用"
    dv.add("C2:C6")
    ws.add_data_validation(dv)
    ws.auto_filter.ref = "A1:C6"
    ws.auto_filter.add_filter_column(2, ["是"])
    ws.conditional_formatting.add(
        "B2:B6", CellIsRule(operator="greaterThan", formula=["6"], fill=PatternFill("solid", bgColor="FFFFC7CE")))
    chart = BarChart()
    chart.title = "数量"
    chart.add_data(Reference(ws, min_col=2, min_row=1, max_row=6), titles_from_data=True)
    chart.set_categories(Reference(ws, min_col=1, min_row=2, max_row=6))
    ws.add_chart(chart, "E2")
    ws2 = wb.create_sheet("参数")
    ws2["A1"] = "参数"
    ws2["B1"] = 42
    ws2.page_setup.orientation = "landscape"
    ws2.page_setup.paperSize = ws2.PAPERSIZE_A4
    ws2.page_margins.left = 0.5
    ws2.oddHeader.center.text = "页眉"
    ws2.freeze_panes = "A2"
    ws2.sheet_properties.tabColor = "FF00B050"
    # A chart that shows another sheet's cells.
    line = BarChart()
    line.add_data(Reference(ws, min_col=2, min_row=2, max_row=6))
    ws2.add_chart(line, "D4")
    # A sheet that is a chart only.
    sheet_chart = BarChart()
    sheet_chart.add_data(Reference(ws, min_col=2, min_row=1, max_row=6), titles_from_data=True)
    wb.create_chartsheet("图表").add_chart(sheet_chart)
    wb.save(path)
    add_rich_text_and_picture(path)


def add_rich_text_and_picture(path):
    with zipfile.ZipFile(path) as z:
        parts = {n: z.read(n) for n in z.namelist()}
    # openpyxl writes its texts inline, in the cell.
    sheet = parts["xl/worksheets/sheet1.xml"].decode()
    sheet = sheet.replace(
        "<is><t>%s</t></is>" % RICH_MARK,
        '<is><r><rPr><b/><sz val="11"/><color rgb="FFFF0000"/><rFont val="Calibri"/></rPr><t>红色粗体</t></r>'
        '<r><rPr><i/><sz val="11"/><rFont val="Calibri"/></rPr><t xml:space="preserve"> 斜体</t></r></is>')
    parts["xl/worksheets/sheet1.xml"] = sheet.encode()
    # A formula shared down D2:D4, as spreadsheet programs write a filled-down formula.
    sheet = parts["xl/worksheets/sheet1.xml"].decode()
    for r in range(2, 5):
        f = '<f t="shared" ref="D2:D4" si="0">B2*2+$B$2</f>' if r == 2 else '<f t="shared" si="0"/>'
        sheet = sheet.replace('</c></row><row r="%d">' % (r + 1), '</c><c r="D%d">%s<v>0</v></c></row><row r="%d">' % (r, f, r + 1), 1)
    parts["xl/worksheets/sheet1.xml"] = sheet.encode()
    comments = [n for n in parts if n.startswith("xl/comments")][0]
    parts[comments] = parts[comments].decode().replace(
        "<t>批注正文</t>", '<r><rPr><b/><sz val="9"/><rFont val="Tahoma"/></rPr><t>批注</t></r>'
        '<r><rPr><sz val="9"/><rFont val="Tahoma"/></rPr><t>正文</t></r>').encode()
    drawing = "xl/drawings/drawing1.xml"  # the drawing of the first sheet
    parts[drawing] = parts[drawing].replace(
        b"</xdr:wsDr>",
        b'<xdr:oneCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>9</xdr:row>'
        b'<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:ext cx="952500" cy="952500"/><xdr:pic><xdr:nvPicPr>'
        b'<xdr:cNvPr id="9" name="Picture 9"/><xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill>'
        b'<a:blip xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
        b'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" r:embed="rIdPng"/>'
        b'<a:stretch xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><a:fillRect/></a:stretch>'
        b'</xdr:blipFill><xdr:spPr><a:prstGeom xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
        b'prst="rect"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic><xdr:clientData/></xdr:oneCellAnchor>'
        b"</xdr:wsDr>")
    rels = "xl/drawings/_rels/drawing1.xml.rels"
    parts[rels] = parts[rels].replace(
        b"</Relationships>",
        b'<Relationship Id="rIdPng" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" '
        b'Target="../media/image1.png"/></Relationships>')
    parts["xl/media/image1.png"] = PNG
    types = parts["[Content_Types].xml"]
    if b'Extension="png"' not in types:
        types = types.replace(b"</Types>", b'<Default Extension="png" ContentType="image/png"/></Types>')
    parts["[Content_Types].xml"] = types
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts.items():
            z.writestr(name, data)


def convert(source, kind, target):
    """LibreOffice's own writing of `source` as `kind` (xls or xlsx)."""
    soffice = shutil.which("soffice")
    if not soffice:
        return False
    with tempfile.TemporaryDirectory() as out, tempfile.TemporaryDirectory() as profile:
        subprocess.run([soffice, "-env:UserInstallation=file://" + profile, "--headless", "--convert-to",
                        {"xls": "xls:MS Excel 97", "xlsx": "xlsx:Calc MS Excel 2007 XML"}[kind], "--outdir", out,
                        source], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        made = os.path.join(out, os.path.splitext(os.path.basename(source))[0] + "." + kind)
        shutil.move(made, target)
    return True


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    rich = os.path.join(folder, "rich.xlsx")
    make_xlsx(rich)
    for kind in ("xlsx", "xls"):
        if not convert(rich, kind, os.path.join(folder, "lo." + kind)):
            print("LibreOffice is not installed: lo.xls and lo.xlsx were not made", file=sys.stderr)
            break


if __name__ == "__main__":
    main()
