#!/usr/bin/python3
"""Writes the PDF files of the viewer's measuring and search tests.

  make_measure_pdfs.py OUTDIR            test files
  make_measure_pdfs.py OUTDIR --bench    also text1000.pdf (1,000 text pages)

drawing.pdf: two A3 landscape sheets at 1:100 with the same drawing, the
second turned by its /Rotate 90: a wall 100 mm long on paper (from x 200
to 483.4646 at y 500 in PDF space), a cross wall at x 300 (y 300 to 700)
and a room 200 mm x 100 mm (from 600,200 to 1166.93,483.46).
search.pdf: four pages of Latin and Chinese text; "concrete cover" and
"钢筋混凝土" are split over two lines of a paragraph, "the inside face" and
"墙体内表面计算" over two widely spaced lines (page 4).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_test_pdfs import Writer, build_pages, output_folder, pdf_string, write_plain  # noqa: E402

MM = 72 / 25.4


def lines_ops(x, y, size, lines, font="/F1", leading=None):
    """One text object with several lines (one paragraph)."""
    leading = leading or size * 1.2
    ops = "BT %s %d Tf %d %d Td %.1f TL\n" % (font, size, x, y, leading)
    for i, line in enumerate(lines):
        if font == "/F2":
            shown = "<%s>" % line.encode("utf-16-be").hex().upper()
        else:
            shown = pdf_string(line)
        ops += ("T* " if i else "") + shown + " Tj\n"
    return ops + "ET\n"


def drawing():
    wall = 100 * MM
    room_w, room_h = 200 * MM, 100 * MM
    ops = [
        "0.5 w 20 20 1151 802 re S",
        "1.5 w 200 500 m %.4f 500 l S" % (200 + wall),
        "1.5 w 300 300 m 300 700 l S",
        "1 w 600 200 %.4f %.4f re S" % (room_w, room_h),
    ]
    return "\n".join(ops) + "\n" + lines_ops(60, 780, 14, ["Ground floor plan 1:100"])


def make_drawing(path):
    w = Writer()
    pages, _ = build_pages(w, [drawing(), drawing()], (1191, 842), rotate=[None, 90])
    write_plain(w, path, pages)


def make_search(path):
    p1 = lines_ops(72, 760, 12, [
        "Concrete cover of the slab is 15 mm. The concrete",
        "cover of beams is 25 mm; CONCRETE grade C30.",
        "Reinforcement bars HRB400; reinforcements lap 40d.",
    ])
    p1 += lines_ops(72, 600, 12, ["本图纸采用钢筋混", "凝土结构，钢筋保护层厚度见说明。"], font="/F2")
    p2 = lines_ops(72, 760, 12, ["Secondary reinforcement: see detail 3.", "No concrete here, only steel."])
    p3 = lines_ops(72, 760, 12, ["钢筋混凝土柱，钢筋采用 HRB400。", "混凝土强度等级 C30。"], font="/F2")
    # Paragraphs set with wide leading, whose lines MuPDF puts into blocks of
    # their own; the heading above them is not part of them.
    p4 = lines_ops(60, 790, 12, ["Notes"])
    p4 += lines_ops(72, 760, 12, ["The floor area is measured to the", "inside face of walls."], leading=24)
    p4 += lines_ops(72, 660, 12, ["房间面积按墙体内表面计", "算，详见附录。"], font="/F2", leading=24)
    w = Writer()
    pages, _ = build_pages(w, [p1, p2, p3, p4])
    write_plain(w, path, pages)


def make_text_book(path, count):
    contents = []
    for n in range(count):
        lines = ["Page %d of the atlas: general notes on reinforcement and detailing, item %d." % (n + 1, i)
                 for i in range(40)]
        text = lines_ops(50, 800, 10, lines)
        text += lines_ops(50, 300, 10, ["钢筋混凝土结构施工图平面整体表示方法制图规则和构造详图"], font="/F2")
        contents.append(text)
    w = Writer()
    pages, _ = build_pages(w, contents)
    write_plain(w, path, pages)


def main():
    out = output_folder(__doc__)
    if out is None:
        return 2
    make_drawing(os.path.join(out, "drawing.pdf"))
    make_search(os.path.join(out, "search.pdf"))
    if "--bench" in sys.argv:
        make_text_book(os.path.join(out, "text1000.pdf"), 1000)
    return 0


if __name__ == "__main__":
    sys.exit(main())
