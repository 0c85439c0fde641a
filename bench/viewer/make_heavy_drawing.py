#!/usr/bin/env python3
"""Writes a heavy construction drawing for the viewer benchmarks.

  make_heavy_drawing.py OUT.pdf [PAGES]

Each A3 landscape sheet holds about 40,000 stroked segments in several line
widths and colours, 120 hatched regions (clipped 45-degree hatching) and
800 text labels: the load of a real building drawing at the engine's limit.
The pages differ (seeded by their number) so that no cache of one helps
another. Uses the writer of scripts/make_test_pdfs.py.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from make_test_pdfs import Writer, text_ops, write_pages  # noqa: E402

WIDTH, HEIGHT = 1191, 842


def heavy_page(n, strokes=40000, hatched=120, labels=800):
    seed = n * 7919 + 17

    def rnd():
        nonlocal seed
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        return seed

    ops = ["0.6 w 20 20 1151 802 re S", "1.5 w 40 40 1111 762 re S"]
    # Walls and members: short strokes, each stroked on its own as CAD
    # exports do, in a few pens.
    pens = ["0 0 0 RG 0.25 w", "0 0 0.8 RG 0.5 w", "0.7 0 0 RG 0.35 w", "0.2 0.5 0.2 RG 0.18 w"]
    per_pen = strokes // len(pens)
    for pen in pens:
        ops.append(pen)
        for _ in range(per_pen):
            r = rnd()
            x, y = 50 + r % 1090, 50 + (r >> 11) % 740
            r2 = rnd()
            if r2 & 1:
                ops.append("%d %d m %d %d l S" % (x, y, x + (r2 >> 3) % 60 - 30, y))
            else:
                ops.append("%d %d m %d %d l S" % (x, y, x, y + (r2 >> 3) % 60 - 30))
    # Hatched regions: a clip to a polygon, then dense diagonal lines.
    ops.append("0 0 0 RG 0.15 w")
    for _ in range(hatched):
        r = rnd()
        x, y = 60 + r % 1000, 60 + (r >> 11) % 680
        w, h = 30 + (r >> 3) % 70, 20 + (r >> 7) % 50
        ops.append("q %d %d %d %d re W n" % (x, y, w, h))
        for k in range(-h, w, 3):
            ops.append("%d %d m %d %d l" % (x + k, y, x + k + h, y + h))
        ops.append("S Q %d %d %d %d re S" % (x, y, w, h))
    text = "\n".join(ops) + "\n0 g\n"
    for i in range(labels):
        r = rnd()
        x, y = 60 + r % 1020, 60 + (r >> 11) % 720
        text += text_ops(x, y, 5 + r % 4, "W%d-%d C30 12@150" % (n, i))
    text += text_ops(900, 60, 14, "Sheet %d" % n)
    return text


def light_page(n):
    """A plan sheet with a frame, a title block and a few hundred lines."""
    ops = ["0.6 w 20 20 1151 802 re S", "1.5 w 40 40 1111 762 re S", "0.3 w"]
    for x in range(80, 1120, 40):
        ops.append("%d 80 m %d 760 l" % (x, x))
    ops.append("S")
    text = "\n".join(ops) + "\n"
    for row in range(10):
        text += text_ops(80, 740 - row * 60, 10, "Room %d-%d  area 24.5 m2" % (n, row))
    return text


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    pages = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    light = os.environ.get("QUILLET_LIGHT") == "1"
    make = light_page if light else heavy_page
    write_pages(sys.argv[1], [make(n + 1) for n in range(pages)], w=Writer(), size=(WIDTH, HEIGHT))
    return 0


if __name__ == "__main__":
    sys.exit(main())
