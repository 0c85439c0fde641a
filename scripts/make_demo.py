#!/usr/bin/python3
"""Writes the data of a demo program folder.

  make_demo.py arch CATALOG.csv OUTDIR   architecture program
  make_demo.py hvac CATALOG.csv OUTDIR   HVAC/power program

CATALOG.csv is the edition's built-in atlas catalog (data/architecture.csv,
data/air.csv); the atlases bound in the sample workbook are picked from it,
so ids, codes and titles always match the catalog the program carries.
OUTDIR is replaced by:

  建筑.xls or 暖通空调.xls   configuration workbook of the edition
  16G101-1.pdf             the document opened at start
  图集/<code>.pdf          sample PDFs of the bound atlases (one bound file
                           is deliberately missing)

Needs python3-xlwt (Debian's /usr/bin/python3) and the sample generator
scripts/make_sample_pdfs beside this file.
"""
import csv
import importlib.machinery
import importlib.util
import os
import shutil
import sys

import xlwt

HERE = os.path.dirname(os.path.abspath(__file__))
FOLDER = "\\图集"  # relative folder, found under the program folder
DEFAULT_DOCUMENT = "16G101-1"  # the program opens this file of its folder at start


def config(name, description):
    # Settings rows in id order: the HVAC/power program reads them by position.
    return [
        (1, name),
        (2, "示例开发者"),
        (3, description),
        (4, "是"),
        (5, "保留"),
        (6, "2026.12"),
        (7, "是"),
        (14, "demo-client-id"),
        (15, "demo-client-secret"),
    ]


# Per edition: the workbook, the atlases bound in "Sheet1" by code (any
# missing from the catalog is replaced by another atlas of the catalog), one
# bound to a file that is not there, and the user-category sheets: (sheet
# name, [(code, binding)]), binding "pdf" = the sample PDF, "missing" = a
# file that is not there, "" = empty folder and file.
EDITIONS = {
    "arch": {
        "workbook": "建筑.xls",
        "bound": ["16G101-1", "12J201", "12J304", "15J403-1", "12J003", "16G362", "16G519"],
        "missing": "11G329-1",
        "user_sheets": [
            ("常用图集_结构", [("16G101-1", "pdf"), ("16G362", "pdf"), ("12G901-1", ""), ("11G329-1", "missing")]),
            ("常用图集_建筑构造", [("12J201", "pdf"), ("12J304", "pdf"), ("15J403-1", "pdf"), ("06J403-1", "")]),
        ],
        "config": config("Quillet 建筑图集管理", "建筑标准设计图集的目录与浏览（演示配置）"),
    },
    "hvac": {
        "workbook": "暖通空调.xls",
        "bound": ["94K101-1", "12K101-1", "12K101-2", "07K120", "10K121", "06K131"],
        "missing": "12K101-3",
        "user_sheets": [
            ("常用图集_通风", [("94K101-1", "pdf"), ("12K101-1", "pdf"), ("12K101-3", "missing")]),
            ("常用图集_空调_风阀", [("07K120", "pdf"), ("10K121", "pdf"), ("12K101-4", "")]),
        ],
        "config": config("Quillet 暖通空调图集管理", "暖通空调标准设计图集的目录与浏览（演示配置）"),
    },
}

COLUMNS = ["id", "code", "title", "图集所在文件夹", "文件名"]


def load_sample_generator():
    sys.dont_write_bytecode = True  # nothing to leave behind in the source tree
    path = os.path.join(HERE, "make_sample_pdfs")
    loader = importlib.machinery.SourceFileLoader("make_sample_pdfs", path)
    loader_spec = importlib.util.spec_from_loader("make_sample_pdfs", loader)
    module = importlib.util.module_from_spec(loader_spec)
    loader.exec_module(module)
    return module


def usable(row):
    # The workbook's texts go unescaped into SQL and CSV, and the code becomes
    # a file name: keep to plain codes and quote-free titles.
    code, title = row["code"], row["title"]
    return (code and title and all(c.isascii() and (c.isalnum() or c == "-") for c in code)
            and not any(q in title for q in "'\""))


def read_catalog(path):
    with open(path, encoding="utf-8", newline="") as f:
        rows = [r for r in csv.DictReader(f) if r.get("id")]
    return rows


def pick(rows, codes, taken):
    """Catalog rows for codes, in order; a code absent from the catalog is
    replaced by the next usable atlas not taken yet."""
    by_code = {r["code"]: r for r in rows if usable(r)}
    spare = iter(r for r in rows if usable(r))
    out = []
    for code in codes:
        row = by_code.get(code)
        if row is None or row["id"] in taken:
            row = next((r for r in spare if r["id"] not in taken), None)
            if row is None:
                continue
        taken.add(row["id"])
        out.append(row)
    return out


def write_sheet(book, name, header, rows):
    sheet = book.add_sheet(name)
    for c, text in enumerate(header):
        sheet.write(0, c, text)
    for r, values in enumerate(rows, start=1):
        for c, value in enumerate(values):
            sheet.write(r, c, value)
    return sheet


def main(argv):
    if len(argv) != 3 or argv[0] not in EDITIONS:
        sys.stderr.write(__doc__)
        return 2
    edition, catalog_path, outdir = argv
    e = EDITIONS[edition]
    rows = read_catalog(catalog_path)
    if not rows:
        sys.stderr.write("make_demo.py: no atlases in %s\n" % catalog_path)
        return 1
    samples = load_sample_generator()

    taken = set()
    bound = pick(rows, e["bound"], taken)
    missing = pick(rows, [e["missing"]], taken)
    by_code = {r["code"]: r for r in bound + missing}
    default_row = by_code.get(DEFAULT_DOCUMENT)

    if os.path.isdir(outdir):
        shutil.rmtree(outdir)
    atlas_dir = os.path.join(outdir, FOLDER.lstrip("\\"))
    os.makedirs(atlas_dir)

    for row in bound:
        samples.make_atlas(os.path.join(atlas_dir, row["code"] + ".pdf"), row["code"], row["title"])
    default_path = os.path.join(outdir, DEFAULT_DOCUMENT + ".pdf")
    if default_row is not None:
        shutil.copyfile(os.path.join(atlas_dir, DEFAULT_DOCUMENT + ".pdf"), default_path)
    else:
        samples.make_atlas(default_path, DEFAULT_DOCUMENT, "示例图集")

    book = xlwt.Workbook(encoding="utf-8")
    write_sheet(book, "版本信息", ["id", "属性值"], e["config"])
    sheet1 = [[int(r["id"]), r["code"], r["title"], FOLDER, r["code"] + ".pdf"] for r in bound]
    sheet1 += [[int(r["id"]), r["code"], r["title"], FOLDER, r["code"] + ".pdf"] for r in missing]
    write_sheet(book, "Sheet1", COLUMNS, sheet1)

    user_taken = set()
    for name, entries in e["user_sheets"]:
        picked = pick(rows, [code for code, _ in entries], user_taken)
        lines = []
        for row, (_, binding) in zip(picked, entries):
            if binding == "pdf" and row["code"] in by_code and row in bound:
                folder, file_name = FOLDER, row["code"] + ".pdf"
            elif binding == "missing":
                folder, file_name = FOLDER, row["code"] + ".pdf"
                if os.path.exists(os.path.join(atlas_dir, file_name)):
                    file_name = row["code"] + "-缺失.pdf"
            else:
                folder, file_name = "", ""
            lines.append([int(row["id"]), row["code"], row["title"], folder, file_name])
        user_taken.clear()
        write_sheet(book, name, COLUMNS, lines)

    book.save(os.path.join(outdir, e["workbook"]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
