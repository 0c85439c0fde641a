#!/usr/bin/python3
"""Saving large workbooks: the library against the Python writers (xlwt for
.xls, openpyxl for .xlsx) writing the same data in the same run. Each writer
runs in its own process; the figures are its wall time and its peak memory
(maximum resident set size).

Usage: save_bench.py BUILD_BIN_FOLDER [OUTPUT_FOLDER]
Prints one line per writer and workbook.
"""
import os
import subprocess
import sys
import tempfile
import time

ROWS, COLS, STRINGS = 5000, 20, 70000

PY_GRID_XLS = """
import sys, xlwt
wb = xlwt.Workbook(); ws = wb.add_sheet("data")
for r in range(%d):
    for c in range(%d):
        ws.write(r, c, r * 0.5 + c if c %% 2 else "r%%dc%%d" %% (r, c))
wb.save(sys.argv[1])
""" % (ROWS, COLS)

PY_STRINGS_XLSX = """
import sys, openpyxl
wb = openpyxl.Workbook(); ws = wb.active; ws.title = "data"
for i in range(%d):
    ws.cell(row=i + 1, column=1, value="text number %%d" %% i)
wb.save(sys.argv[1])
""" % STRINGS

PY_GRID_XLSX = """
import sys, openpyxl
wb = openpyxl.Workbook(); ws = wb.active; ws.title = "data"
for r in range(%d):
    for c in range(%d):
        ws.cell(row=r + 1, column=c + 1, value=r * 0.5 + c if c %% 2 else "r%%dc%%d" %% (r, c))
wb.save(sys.argv[1])
""" % (ROWS, COLS)


def measure(args):
    start = time.monotonic()
    proc = subprocess.Popen(args)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.monotonic() - start
    if status != 0:
        sys.exit("failed: %s" % " ".join(args))
    return elapsed, usage.ru_maxrss / 1024.0


def main():
    tool = os.path.join(sys.argv[1], "libxl_save_tool")
    out = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="save-bench-")
    runs = [
        ("%dx%d .xls" % (ROWS, COLS), "library", [tool, "grid", os.path.join(out, "grid.xls"), str(ROWS), str(COLS)]),
        ("%dx%d .xls" % (ROWS, COLS), "xlwt", ["/usr/bin/python3", "-c", PY_GRID_XLS, os.path.join(out, "grid-py.xls")]),
        ("%d strings .xlsx" % STRINGS, "library", [tool, "strings", os.path.join(out, "strings.xlsx"), str(STRINGS)]),
        ("%d strings .xlsx" % STRINGS, "openpyxl",
         ["/usr/bin/python3", "-c", PY_STRINGS_XLSX, os.path.join(out, "strings-py.xlsx")]),
        ("%dx%d .xlsx" % (ROWS, COLS), "library", [tool, "grid", os.path.join(out, "grid.xlsx"), str(ROWS), str(COLS)]),
        ("%dx%d .xlsx" % (ROWS, COLS), "openpyxl",
         ["/usr/bin/python3", "-c", PY_GRID_XLSX, os.path.join(out, "grid-py.xlsx")]),
    ]
    print("%-20s %-9s %9s %12s %10s" % ("workbook", "writer", "time s", "peak MB", "file KB"))
    for name, writer, args in runs:
        elapsed, peak = measure(args)
        size = os.path.getsize(args[-1] if writer != "library" else args[2]) / 1024.0
        print("%-20s %-9s %9.2f %12.1f %10.0f" % (name, writer, elapsed, peak, size))


if __name__ == "__main__":
    main()
