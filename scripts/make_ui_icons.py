#!/usr/bin/python3
"""Draws the pictures of the UI resources and writes resource.res.

    scripts/make_ui_icons.py [resources/ui folder]

Tool bar icons, tree icons and the two contact code pictures are drawn here
from simple shapes (signed distances, so edges are smooth) and written as
PNG with zlib; weixin.jpg is converted from PNG with ImageMagick's
`convert`. The output is committed; run the script again after changing a
drawing. Only Python's standard library is used.

The contact pictures are QR codes (version 3, level L, byte mode) of the
placeholder maker data: the QQ chat link and the WeChat id of the default
build options.
"""
import math
import os
import struct
import subprocess
import sys
import zlib

# --- PNG ---------------------------------------------------------------------


def write_png(path, width, height, rgba):
    """rgba: list of rows, each a bytes/bytearray of width*4."""
    raw = b"".join(b"\x00" + bytes(row) for row in rgba)

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


# --- shapes as signed distance functions (design grid units) -----------------


def seg(ax, ay, bx, by):
    def d(x, y):
        px, py, vx, vy = x - ax, y - ay, bx - ax, by - ay
        vv = vx * vx + vy * vy
        t = 0.0 if vv == 0 else max(0.0, min(1.0, (px * vx + py * vy) / vv))
        return math.hypot(px - vx * t, py - vy * t)
    return d


def capsule(ax, ay, bx, by, w):
    s = seg(ax, ay, bx, by)
    return lambda x, y: s(x, y) - w / 2


def polyline(points, w, closed=False):
    pts = list(points) + ([points[0]] if closed else [])
    segs = [seg(*pts[i], *pts[i + 1]) for i in range(len(pts) - 1)]
    return lambda x, y: min(s(x, y) for s in segs) - w / 2


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ellipse(cx, cy, a, b):
    m = min(a, b)
    return lambda x, y: (math.hypot((x - cx) / a, (y - cy) / b) - 1) * m


def box(x0, y0, x1, y1, r=0.0):
    cx, cy, hx, hy = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def d(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r
    return d


def polygon(points):
    pts = list(points)
    n = len(pts)
    segs = [seg(*pts[i], *pts[(i + 1) % n]) for i in range(n)]

    def d(x, y):
        dist = min(s(x, y) for s in segs)
        inside = False
        j = n - 1
        for i in range(n):
            xi, yi = pts[i]
            xj, yj = pts[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                inside = not inside
            j = i
        return -dist if inside else dist
    return d


def arc(cx, cy, r, a0, a1, w):
    """Arc from angle a0 to a1 (degrees, counter-clockwise on screen means
    decreasing y: angles are measured with y pointing up)."""
    lo, hi = math.radians(min(a0, a1)), math.radians(max(a0, a1))
    e0 = (cx + r * math.cos(lo), cy - r * math.sin(lo))
    e1 = (cx + r * math.cos(hi), cy - r * math.sin(hi))

    def d(x, y):
        ang = math.atan2(-(y - cy), x - cx)
        while ang < lo:
            ang += 2 * math.pi
        if ang <= hi:
            return abs(math.hypot(x - cx, y - cy) - r) - w / 2
        return min(math.hypot(x - e0[0], y - e0[1]), math.hypot(x - e1[0], y - e1[1])) - w / 2
    return d


def union(*fs):
    return lambda x, y: min(f(x, y) for f in fs)


def minus(a, b):
    return lambda x, y: max(a(x, y), -b(x, y))


def ring(f, w):
    """The outline of a shape, w wide, centred on its edge."""
    return lambda x, y: abs(f(x, y)) - w / 2


def arrowhead(tx, ty, angle, size):
    """A filled triangle with its tip at (tx, ty) pointing along angle (deg, y up)."""
    a = math.radians(angle)
    bx, by = tx - size * math.cos(a), ty + size * math.sin(a)
    px, py = -math.sin(a) * size * 0.6, -math.cos(a) * size * 0.6
    return polygon([(tx, ty), (bx + px, by + py), (bx - px, by - py)])


# --- colours and rendering ------------------------------------------------------

INK = (51, 65, 85, 255)
BLUE = (37, 99, 235, 255)
LIGHT = (191, 219, 254, 255)
RED = (220, 38, 38, 255)
GREEN = (22, 163, 74, 255)
AMBER = (217, 119, 6, 255)
YELLOW = (250, 204, 21, 255)
PAPER = (255, 255, 255, 255)
GREY = (148, 163, 184, 255)
LIGHTGREY = (226, 232, 240, 255)
PINK = (244, 114, 182, 255)


def render(layers, width, height, grid_w=24.0, grid_h=24.0, palette=None):
    sx, sy = width / grid_w, height / grid_h
    scale = min(sx, sy)
    buf = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]
    for shape, colour in layers:
        if palette:
            colour = palette.get(colour, colour)
        if colour is None:
            continue
        r, g, b, a = (c / 255.0 for c in colour)
        for py in range(height):
            y = (py + 0.5) / sy
            for px in range(width):
                cov = 0.5 - shape((px + 0.5) / sx, y) * scale
                if cov <= 0:
                    continue
                cov = min(cov, 1.0) * a
                p = buf[py * width + px]
                # premultiplied "over"
                p[0] = r * cov + p[0] * (1 - cov)
                p[1] = g * cov + p[1] * (1 - cov)
                p[2] = b * cov + p[2] * (1 - cov)
                p[3] = cov + p[3] * (1 - cov)
    rows = []
    for py in range(height):
        row = bytearray()
        for px in range(width):
            pr, pg, pb, pa = buf[py * width + px]
            if pa <= 0:
                row += b"\x00\x00\x00\x00"
            else:
                row += bytes((round(min(1, pr / pa) * 255), round(min(1, pg / pa) * 255),
                              round(min(1, pb / pa) * 255), round(pa * 255)))
        rows.append(row)
    return rows


# --- drawings (24 x 24 grid) ------------------------------------------------


def page(x0=5, y0=2.5, x1=19, y1=21.5, fold=4.5):
    outline = polygon([(x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1)])
    return [(outline, PAPER), (ring(outline, 1.5), INK),
            (polyline([(x1 - fold, y0), (x1 - fold, y0 + fold), (x1, y0 + fold)], 1.3), INK)]


def text_lines(x0, x1, ys, colour=GREY, w=1.6):
    return [(capsule(x0, y, x1, y, w), colour) for y in ys]


def lens(cx=10, cy=10, r=6, fill=LIGHT):
    return [(circle(cx, cy, r), fill), (ring(circle(cx, cy, r), 2), INK),
            (capsule(cx + r * 0.72, cy + r * 0.72, 20.5, 20.5, 3.2), INK)]


def letter_u(colour=INK):
    return [(union(capsule(7.5, 3.5, 7.5, 11, 2.2), capsule(16.5, 3.5, 16.5, 11, 2.2),
                   arc(12, 11, 4.5, 180, 360, 2.2)), colour)]


def printer(ox=0, oy=0, body=INK):
    return [(box(6.5 + ox, 2.5 + oy, 17.5 + ox, 9 + oy, 0.8), PAPER),
            (ring(box(6.5 + ox, 2.5 + oy, 17.5 + ox, 9 + oy, 0.8), 1.4), INK),
            (box(2.5 + ox, 8 + oy, 21.5 + ox, 17 + oy, 2), body),
            (box(6.5 + ox, 14 + oy, 17.5 + ox, 21.5 + oy, 0.8), PAPER),
            (ring(box(6.5 + ox, 14 + oy, 17.5 + ox, 21.5 + oy, 0.8), 1.4), INK),
            (capsule(9 + ox, 17.5 + oy, 15 + ox, 17.5 + oy, 1.2), GREY),
            (circle(18.3 + ox, 11 + oy, 0.9), GREEN)]


def floppy(colour=BLUE):
    body = polygon([(3, 3), (17.5, 3), (21, 6.5), (21, 21), (3, 21)])
    return [(body, colour), (box(7, 3, 16, 9, 0.6), PAPER), (box(12.5, 4.2, 14.5, 7.8), colour),
            (box(6, 13, 18, 21, 0.8), PAPER), (capsule(8.5, 16, 15.5, 16, 1.2), LIGHT),
            (capsule(8.5, 18.5, 15.5, 18.5, 1.2), LIGHT)]


def folder_shape(back, front):
    return [(polygon([(2.5, 5), (9, 5), (11, 7.5), (21.5, 7.5), (21.5, 19.5), (2.5, 19.5)]), back),
            (polygon([(2.5, 10), (21.5, 10), (21.5, 19.5), (2.5, 19.5)]), front)]


def gear(colour):
    teeth = [capsule(12 + 6.5 * math.cos(math.radians(a)), 12 + 6.5 * math.sin(math.radians(a)),
                     12 + 9.2 * math.cos(math.radians(a)), 12 + 9.2 * math.sin(math.radians(a)), 3.4)
             for a in range(0, 360, 45)]
    return [(minus(union(circle(12, 12, 7), *teeth), circle(12, 12, 3)), colour)]


def person(cx, cy, s, colour):
    return [(circle(cx, cy - 4.5 * s, 3 * s), colour),
            (minus(circle(cx, cy + 6 * s, 6.2 * s), box(cx - 8 * s, cy + 5.5 * s, cx + 8 * s, cy + 14 * s)), colour)]


def bubble(x0, y0, x1, y1, tail_left=True, colour=INK, fill=PAPER):
    body = box(x0, y0, x1, y1, 2.5)
    tx = x0 + 3 if tail_left else x1 - 3
    tail = polygon([(tx - 1.5, y1 - 1), (tx + 2, y1 - 1), (tx - 2.5 if tail_left else tx + 3.5, y1 + 3.5)])
    shape = union(body, tail)
    return [(shape, fill), (ring(shape, 1.5), colour)]


def arc_arrow(cx, cy, r, lo, hi, head_at_hi, w, size, colour, head_colour=None):
    """An arc with an arrowhead at one end, pointing the way the arc runs."""
    theta = math.radians(hi if head_at_hi else lo)
    a = math.degrees(theta) + (90 if head_at_hi else -90)
    ex, ey = cx + r * math.cos(theta), cy - r * math.sin(theta)
    tx = ex + size * 0.5 * math.cos(math.radians(a))
    ty = ey - size * 0.5 * math.sin(math.radians(a))
    return [(arc(cx, cy, r, lo, hi, w), colour), (arrowhead(tx, ty, a, size), head_colour or colour)]


def rotate(clockwise):
    if clockwise:
        return arc_arrow(12, 13, 7, -270, 20, False, 2.2, 5.5, INK, BLUE)
    return arc_arrow(12, 13, 7, 160, 450, True, 2.2, 5.5, INK, BLUE)


def book(cover, edge):
    return [(box(5, 2.5, 19, 21.5, 1.5), cover), (box(7.5, 17, 19, 21.5, 1), edge),
            (box(5, 2.5, 8, 21.5, 1.2), (0, 0, 0, 50)),
            (capsule(10.5, 7, 16, 7, 1.4), PAPER), (capsule(10.5, 10, 14.5, 10, 1.4), PAPER)]


def cloud_shape():
    return union(circle(8, 14, 4.5), circle(13, 10.5, 5.5), circle(17.5, 14.5, 4), box(8, 13, 17.5, 18.5, 0))


ICONS = {
    "open": folder_shape(LIGHT, BLUE) + [(ring(polygon([(2.5, 5), (9, 5), (11, 7.5), (21.5, 7.5), (21.5, 19.5),
                                                       (2.5, 19.5)]), 1.3), INK)],
    "save": floppy(),
    "saveas": floppy() + [(capsule(13.5, 21, 21, 13.5, 3.6), PAPER), (capsule(14, 20.5, 20.5, 14, 2.2), AMBER),
                          (arrowhead(12.6, 21.9, 225, 2.4), INK)],
    "savepage": page() + [(capsule(12, 8, 12, 17, 2.2), BLUE), (arrowhead(12, 19.5, -90, 5), BLUE)],
    "print": printer(),
    "info": [(circle(12, 12, 9.5), BLUE), (circle(12, 7.2, 1.5), PAPER), (capsule(12, 10.8, 12, 17, 2.4), PAPER)],
    "hand": [(capsule(8, 12, 8, 5.5, 2.6), INK), (capsule(11, 11, 11, 3.5, 2.6), INK),
             (capsule(14, 11, 14, 4, 2.6), INK), (capsule(17, 12, 17, 6.5, 2.6), INK),
             (polygon([(6.7, 10.5), (18.3, 10.5), (18.3, 16), (15.5, 21), (9, 21), (6.7, 17.5)]), INK),
             (capsule(7, 16.5, 3.8, 12.5, 2.6), INK)],
    "select": [(box(4, 8, 20, 16, 1), LIGHT), (capsule(12, 4, 12, 20, 1.8), INK), (capsule(9, 4, 15, 4, 1.8), INK),
               (capsule(9, 20, 15, 20, 1.8), INK)],
    "snapshot": [(polyline([(3, 8), (3, 3), (8, 3)], 2), INK), (polyline([(16, 3), (21, 3), (21, 8)], 2), INK),
                 (polyline([(21, 16), (21, 21), (16, 21)], 2), INK), (polyline([(8, 21), (3, 21), (3, 16)], 2), INK),
                 (box(7, 8.5, 17, 16.5, 1.5), BLUE), (circle(12, 12.5, 2.3), PAPER)],
    "magnifier": lens() + [(capsule(7, 10, 13, 10, 1.8), BLUE), (capsule(10, 7, 10, 13, 1.8), BLUE)],
    "loupe": lens(fill=PAPER) + [(box(7, 7, 13, 13, 0.8), BLUE)],
    "zoomin": lens(fill=PAPER) + [(capsule(7, 10, 13, 10, 2), BLUE), (capsule(10, 7, 10, 13, 2), BLUE)],
    "zoomout": lens(fill=PAPER) + [(capsule(7, 10, 13, 10, 2), BLUE)],
    "find": page(3.5, 2.5, 16.5, 20.5, 4) + text_lines(6, 12, [9, 12]) +
    [(circle(15.5, 15.5, 4.2), PAPER), (ring(circle(15.5, 15.5, 4.2), 1.8), BLUE),
     (capsule(18.5, 18.5, 21.5, 21.5, 2.6), BLUE)],
    "actualsize": [(ring(box(2.5, 4.5, 21.5, 19.5, 2), 1.5), INK),
                   (capsule(7, 9, 7, 15.5, 2), BLUE), (capsule(5.8, 10, 7, 9, 1.6), BLUE),
                   (capsule(16, 9, 16, 15.5, 2), BLUE), (capsule(14.8, 10, 16, 9, 1.6), BLUE),
                   (circle(11.5, 10.3, 1.1), INK), (circle(11.5, 14.2, 1.1), INK)],
    "fitpage": page(5.5, 2.5, 18.5, 21.5, 3.5) +
    [(capsule(12, 7, 12, 17, 1.8), BLUE), (arrowhead(12, 5.5, 90, 3.6), BLUE), (arrowhead(12, 18.5, -90, 3.6), BLUE)],
    "fitwidth": page(5.5, 2.5, 18.5, 21.5, 3.5) +
    [(capsule(8, 12, 16, 12, 1.8), BLUE), (arrowhead(6.5, 12, 180, 3.6), BLUE), (arrowhead(17.5, 12, 0, 3.6), BLUE)],
    "fullwidth": [(capsule(3, 5, 3, 19, 2), INK), (capsule(21, 5, 21, 19, 2), INK),
                  (capsule(7.5, 12, 16.5, 12, 2), BLUE), (arrowhead(5.5, 12, 180, 4), BLUE),
                  (arrowhead(18.5, 12, 0, 4), BLUE)],
    "rotateleft": rotate(False),
    "rotateright": rotate(True),
    "typewriter": [(capsule(5.5, 5, 18.5, 5, 2.6), INK), (capsule(12, 5, 12, 19.5, 2.6), INK),
                   (capsule(9, 19.5, 15, 19.5, 1.8), INK), (capsule(19.5, 14, 19.5, 21, 1.4), BLUE)],
    "textbox": [(box(2.5, 4, 21.5, 20, 1.5), PAPER), (ring(box(2.5, 4, 21.5, 20, 1.5), 1.5), BLUE),
                (capsule(7.5, 8, 16.5, 8, 2.2), INK), (capsule(12, 8, 12, 16.5, 2.2), INK)],
    "highlight": [(box(2.5, 17, 21.5, 21.5, 1), YELLOW),
                  (polygon([(9, 15), (6.5, 12.5), (15.5, 3.5), (18, 6)]), INK),
                  (polygon([(6.5, 12.5), (9, 15), (7, 17), (4.5, 17), (4.5, 14.5)]), AMBER)],
    "pencil": [(polygon([(6, 21), (3, 21), (3, 18), (15.5, 5.5), (18.5, 8.5)]), AMBER),
               (polygon([(3, 18), (6, 21), (3, 21)]), INK),
               (polygon([(15.5, 5.5), (17.5, 3.5), (20.5, 6.5), (18.5, 8.5)]), PINK),
               (ring(polygon([(6, 21), (3, 21), (3, 18), (17.5, 3.5), (20.5, 6.5)]), 1.2), INK)],
    "underline": letter_u() + [(capsule(4.5, 20, 19.5, 20, 2.2), BLUE)],
    "squiggly": letter_u() + [(polyline([(3.5 + i * 1.5, 20 + (1.6 if i % 2 else -0.4)) for i in range(12)], 1.6),
                               RED)],
    "strikeout": letter_u() + [(capsule(3.5, 10, 20.5, 10, 2.2), RED)],
    "eraser": [(polygon([(4, 15), (13, 6), (20, 13), (11, 22)]), PINK),
               (polygon([(4, 15), (8.5, 10.5), (15.5, 17.5), (11, 22)]), LIGHTGREY),
               (ring(polygon([(4, 15), (13, 6), (20, 13), (11, 22)]), 1.3), INK)],
    "line": [(capsule(5, 19, 19, 5, 2), INK), (circle(5, 19, 2.4), BLUE), (circle(19, 5, 2.4), BLUE)],
    "polyline": [(polyline([(3.5, 18), (9, 7), (15, 16), (20.5, 5)], 2), INK)] +
    [(circle(x, y, 2), BLUE) for x, y in [(3.5, 18), (9, 7), (15, 16), (20.5, 5)]],
    "arrow": [(capsule(4.5, 19.5, 16, 8, 2.2), INK), (arrowhead(20, 4, 45, 7), BLUE)],
    "square": [(box(4.5, 4.5, 19.5, 19.5, 1), LIGHT), (ring(box(4.5, 4.5, 19.5, 19.5, 1), 2), INK)],
    "rectangle": [(box(2.5, 6.5, 21.5, 17.5, 1), LIGHT), (ring(box(2.5, 6.5, 21.5, 17.5, 1), 2), INK)],
    "cloud": [(cloud_shape(), LIGHT), (ring(cloud_shape(), 1.8), INK)],
    "polygon": [(polygon([(12, 3), (21, 9.5), (17.5, 20.5), (6.5, 20.5), (3, 9.5)]), LIGHT),
                (ring(polygon([(12, 3), (21, 9.5), (17.5, 20.5), (6.5, 20.5), (3, 9.5)]), 2), INK)],
    "ellipse": [(ellipse(12, 12, 9.5, 6.5), LIGHT), (ring(ellipse(12, 12, 9.5, 6.5), 2), INK)],
    "circle": [(circle(12, 12, 8.5), LIGHT), (ring(circle(12, 12, 8.5), 2), INK)],
    "distance": [(box(2.5, 12, 21.5, 19, 1), YELLOW), (ring(box(2.5, 12, 21.5, 19, 1), 1.3), INK)] +
    [(capsule(x, 12, x, 14.8 if x % 4 else 16, 1.1), INK) for x in range(5, 21, 2)] +
    [(capsule(6, 6, 18, 6, 1.6), BLUE), (arrowhead(3.5, 6, 180, 3.4), BLUE), (arrowhead(20.5, 6, 0, 3.4), BLUE)],
    "perimeter": [(polyline([(4, 19), (7, 5), (19, 4), (20, 19)], 2, closed=True), BLUE)] +
    [(circle(x, y, 2), INK) for x, y in [(4, 19), (7, 5), (19, 4), (20, 19)]],
    "area": [(polygon([(4, 19), (7, 5), (19, 4), (20, 19)]), (37, 99, 235, 90)),
             (ring(polygon([(4, 19), (7, 5), (19, 4), (20, 19)]), 1.8), BLUE)] +
    [(circle(x, y, 1.8), INK) for x, y in [(4, 19), (7, 5), (19, 4), (20, 19)]],
    "note": [(polygon([(3.5, 3.5), (20.5, 3.5), (20.5, 15), (15, 20.5), (3.5, 20.5)]), YELLOW),
             (polygon([(15, 20.5), (15, 15), (20.5, 15)]), AMBER),
             (ring(polygon([(3.5, 3.5), (20.5, 3.5), (20.5, 15), (15, 20.5), (3.5, 20.5)]), 1.3), INK)] +
    text_lines(7, 17, [8, 11.5], INK, 1.4),
    "callout": bubble(2.5, 3.5, 21.5, 16.5, True, BLUE) + text_lines(6.5, 17.5, [8, 11.5], INK, 1.5),
    "bookmarks": [(polygon([(6, 2.5), (18, 2.5), (18, 21.5), (12, 16.5), (6, 21.5)]), BLUE),
                  (capsule(9, 7, 15, 7, 1.4), PAPER)],
    "pages": [(box(8, 2.5, 20.5, 17, 1), LIGHT), (ring(box(8, 2.5, 20.5, 17, 1), 1.4), INK),
              (box(3.5, 7, 16, 21.5, 1), PAPER), (ring(box(3.5, 7, 16, 21.5, 1), 1.4), INK)] +
    text_lines(6.5, 13, [11.5, 14.5, 17.5], GREY, 1.3),
    "layers": [(polygon([(12, 12), (21.5, 16.5), (12, 21), (2.5, 16.5)]), GREY),
               (polygon([(12, 7.5), (21.5, 12), (12, 16.5), (2.5, 12)]), LIGHT),
               (ring(polygon([(12, 7.5), (21.5, 12), (12, 16.5), (2.5, 12)]), 1.2), INK),
               (polygon([(12, 3), (21.5, 7.5), (12, 12), (2.5, 7.5)]), BLUE)],
    "attachments": [(minus(ring(box(7, 2.5, 17, 21.5, 5), 1.8), box(6, 12, 12, 22, 0)), INK),
                    (union(capsule(12, 7.5, 12, 17, 1.8), arc(9.6, 7.5, 2.4, 0, 180, 1.8),
                           capsule(7.2, 7.5, 7.2, 17, 1.8), arc(9.6, 17, 2.4, 180, 360, 1.8)), BLUE)],
    "extracttext": page(3, 2.5, 15.5, 21.5, 3.5) + text_lines(5.8, 11.5, [8, 11, 14, 17], GREY, 1.4) +
    [(capsule(11, 13, 18.5, 13, 2), BLUE), (arrowhead(21.5, 13, 0, 4.2), BLUE)],
    "ocr": [(polyline([(3, 8), (3, 3), (8, 3)], 2), BLUE), (polyline([(16, 3), (21, 3), (21, 8)], 2), BLUE),
            (polyline([(21, 16), (21, 21), (16, 21)], 2), BLUE), (polyline([(8, 21), (3, 21), (3, 16)], 2), BLUE),
            (capsule(7, 8, 17, 8, 2), INK), (capsule(12, 8, 12, 17, 2), INK)],
    "update": arc_arrow(12, 12, 7.5, 30, 165, True, 2.2, 5, GREEN) + arc_arrow(12, 12, 7.5, 210, 345, True, 2.2, 5, GREEN),
    "website": [(circle(12, 12, 9), LIGHT), (ring(circle(12, 12, 9), 1.6), BLUE),
                (ring(ellipse(12, 12, 4, 9), 1.4), BLUE), (capsule(3, 12, 21, 12, 1.4), BLUE),
                (capsule(4.5, 7.5, 19.5, 7.5, 1.2), BLUE), (capsule(4.5, 16.5, 19.5, 16.5, 1.2), BLUE)],
    "group": person(16, 11.5, 0.85, LIGHT) + person(9.5, 12.5, 1.0, BLUE),
    "manual": [(polygon([(12, 6), (12, 20.5), (2.5, 18.5), (2.5, 4)]), LIGHT),
               (polygon([(12, 6), (21.5, 4), (21.5, 18.5), (12, 20.5)]), PAPER),
               (ring(polygon([(2.5, 4), (12, 6), (21.5, 4), (21.5, 18.5), (12, 20.5), (2.5, 18.5)]), 1.4), INK),
               (capsule(12, 6, 12, 20.5, 1.4), INK), (capsule(14.5, 9, 19, 8, 1.2), BLUE),
               (capsule(14.5, 12, 19, 11, 1.2), BLUE)],
    "changelog": page() + [(circle(8.5, 9, 1.2), BLUE), (circle(8.5, 13, 1.2), BLUE), (circle(8.5, 17, 1.2), BLUE)] +
    text_lines(11, 15.5, [9, 13, 17], INK, 1.4),
    "faq": [(circle(12, 12, 9.5), BLUE), (arc(12, 9.3, 3.2, -90, 180, 2.3), PAPER),
            (capsule(12, 12.5, 12, 14, 2.3), PAPER), (circle(12, 17.3, 1.4), PAPER)],
    "tips": [(circle(12, 9.5, 6.5), YELLOW), (ring(circle(12, 9.5, 6.5), 1.4), AMBER),
             (box(9, 15, 15, 19, 1), GREY), (capsule(10, 21, 14, 21, 1.6), INK),
             (capsule(12, 7, 12, 12, 1.4), AMBER)],
    "email": [(box(2.5, 5, 21.5, 19, 1.5), PAPER), (ring(box(2.5, 5, 21.5, 19, 1.5), 1.5), INK),
              (polyline([(3.5, 6.5), (12, 13), (20.5, 6.5)], 1.6), BLUE)],
    "qq": [(box(2.5, 2.5, 21.5, 21.5, 4), BLUE), (ring(circle(12, 11.5, 5), 2.2), PAPER),
           (capsule(14, 14.5, 17, 18, 2.2), PAPER)],
    "wechat": [(circle(9.5, 10, 7), GREEN), (polygon([(5, 14), (4, 19), (9, 16)]), GREEN),
               (circle(15.5, 14.5, 6), (74, 197, 110, 255)), (ring(circle(15.5, 14.5, 6), 1.2), PAPER),
               (circle(7, 9, 1.1), PAPER), (circle(12, 9, 1.1), PAPER),
               (circle(13.5, 14, 0.9), PAPER), (circle(17.5, 14, 0.9), PAPER)],
    "forum": bubble(2.5, 3, 16, 12.5, True, INK, LIGHT) + bubble(8, 9, 21.5, 18.5, False, INK, PAPER),
    "settings": gear(INK),
    "about": [(ring(circle(12, 12, 9), 1.8), INK), (circle(12, 7.5, 1.4), INK), (capsule(12, 11, 12, 17, 2.2), INK)],
    "batchprint": [(box(9, 1.5, 19, 8, 0.8), LIGHT), (ring(box(9, 1.5, 19, 8, 0.8), 1.2), INK)] + printer(0, 1),
    "import": [(polyline([(3, 13), (3, 21), (21, 21), (21, 13)], 2), INK), (capsule(12, 3, 12, 13, 2.2), BLUE),
               (arrowhead(12, 17, -90, 5.5), BLUE)],
    "devtest": [(polygon([(9, 3), (15, 3), (15, 9), (20.5, 19), (19.5, 21.5), (4.5, 21.5), (3.5, 19), (9, 9)]),
                 PAPER),
                (polygon([(6.5, 14), (17.5, 14), (20.5, 19), (19.5, 21.5), (4.5, 21.5), (3.5, 19)]), GREEN),
                (ring(polygon([(9, 3), (15, 3), (15, 9), (20.5, 19), (19.5, 21.5), (4.5, 21.5), (3.5, 19), (9, 9)]),
                      1.4), INK), (capsule(7.5, 3, 16.5, 3, 1.6), INK)],
    "atlaspath": book(BLUE, PAPER) + [(circle(17.5, 9, 5), RED), (polygon([(13.3, 11.5), (21.7, 11.5), (17.5, 18)]), RED),
                                      (circle(17.5, 9, 1.9), PAPER)],
    "resourcesearch": [(cloud_shape(), LIGHT), (ring(cloud_shape(), 1.6), INK),
                       (capsule(12.5, 10, 12.5, 17, 2), BLUE), (arrowhead(12.5, 20.5, -90, 5), BLUE)],
    "logo": [(box(1, 1, 23, 23, 5), BLUE),
             (polygon([(12, 7.5), (12, 18.5), (4.5, 16.5), (4.5, 5.5)]), PAPER),
             (polygon([(12.8, 7.5), (19.5, 5.5), (19.5, 16.5), (12.8, 18.5)]), (219, 234, 254, 255))],
    "catalog": [(box(3, 3, 10, 10, 1.2), BLUE), (box(3, 14, 10, 21, 1.2), LIGHT),
                (ring(box(3, 14, 10, 21, 1.2), 1.2), BLUE),
                (capsule(13, 5, 21, 5, 1.8), INK), (capsule(13, 8.5, 18, 8.5, 1.4), GREY),
                (capsule(13, 16, 21, 16, 1.8), INK), (capsule(13, 19.5, 18, 19.5, 1.4), GREY)],
    "outline": [(capsule(3, 5, 16, 5, 2), INK), (capsule(7, 10, 21, 10, 1.6), GREY),
                (capsule(7, 14.5, 19, 14.5, 1.6), GREY), (capsule(3, 19.5, 16, 19.5, 2), INK)],
    "sidebar": [(box(2.5, 4, 21.5, 20, 1.5), PAPER), (box(2.5, 4, 9, 20, 1.5), LIGHT),
                (ring(box(2.5, 4, 21.5, 20, 1.5), 1.5), INK), (capsule(9, 4, 9, 20, 1.5), INK),
                (capsule(4.6, 8, 7, 8, 1.2), BLUE), (capsule(4.6, 11, 7, 11, 1.2), BLUE)],
    "folder": [(polygon([(2.5, 5), (9, 5), (11, 7.5), (21.5, 7.5), (21.5, 19.5), (2.5, 19.5)]), (217, 119, 6, 255)),
               (box(2.5, 9.5, 21.5, 19.5, 1), (251, 191, 36, 255))],
    "book": book(BLUE, PAPER),
    "book-missing": book(GREY, LIGHTGREY),
}

# Title-bar variants: white on the dark bar.
WHITE_PALETTE = {INK: PAPER, BLUE: PAPER, GREY: PAPER, LIGHT: None, GREEN: PAPER, AMBER: PAPER,
                 PAPER: None, (74, 197, 110, 255): None}
WHITE_ICONS = {
    "forum-w": [(ring(union(box(2.5, 3, 16, 12.5, 2.5), polygon([(4, 11.5), (7.5, 11.5), (3, 16)])), 1.6), INK),
                (ring(union(box(8, 9, 21.5, 18.5, 2.5), polygon([(17, 17.5), (20.5, 17.5), (21.5, 22)])), 1.6), INK)],
    "qq-w": [(ring(box(3, 3, 21, 21, 4), 1.6), INK), (ring(circle(12, 11.5, 4.8), 2), INK),
             (capsule(14, 14.5, 17, 18, 2), INK)],
    "group-w": person(16, 11.5, 0.85, INK) + person(9.5, 12.5, 1.0, INK),
    "settings-w": gear(INK),
    "about-w": [(ring(circle(12, 12, 9), 1.8), INK), (circle(12, 7.5, 1.4), INK), (capsule(12, 11, 12, 17, 2.2), INK)],
    "print-w": [(ring(box(6.5, 2.5, 17.5, 9, 0.8), 1.6), INK), (ring(box(2.5, 8, 21.5, 17, 2), 1.6), INK),
                (box(6.5, 14, 17.5, 21.5, 0.8), INK), (circle(18.3, 11, 1), INK)],
}

# Name -> (width, height) in pixels. Tool bar icons are drawn at twice the
# size they are shown at; tree and status icons at their own size.
SIZES = {"folder": (22, 22), "book": (22, 22), "book-missing": (22, 22), "catalog": (18, 18), "outline": (18, 18)}
DEFAULT_SIZE = (36, 36)


# --- QR code (version 3, error correction level L, byte mode) ---------------


def gf_mul(x, y):
    z = 0
    for i in range(7, -1, -1):
        z = (z << 1) ^ ((z >> 7) * 0x11D)
        z ^= ((y >> i) & 1) * x
    return z


def rs_remainder(data, degree):
    divisor = [0] * (degree - 1) + [1]
    root = 1
    for _ in range(degree):
        for j in range(degree):
            divisor[j] = gf_mul(divisor[j], root)
            if j + 1 < degree:
                divisor[j] ^= divisor[j + 1]
        root = gf_mul(root, 0x02)
    result = [0] * degree
    for b in data:
        factor = b ^ result.pop(0)
        result.append(0)
        for i, coef in enumerate(divisor):
            result[i] ^= gf_mul(coef, factor)
    return result


def qr_modules(text, mask=0):
    """The modules of a version 3-L QR code holding text (up to 53 bytes)."""
    size, data_words, ecc_words = 29, 55, 15
    payload = text.encode("utf-8")
    if len(payload) > 53:
        raise ValueError("text too long for version 3-L")
    bits = [0, 1, 0, 0] + [(len(payload) >> i) & 1 for i in range(7, -1, -1)]
    for byte in payload:
        bits += [(byte >> i) & 1 for i in range(7, -1, -1)]
    bits += [0] * min(4, data_words * 8 - len(bits))
    bits += [0] * (-len(bits) % 8)
    words = [int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8)]
    pad = 0xEC
    while len(words) < data_words:
        words.append(pad)
        pad ^= 0xEC ^ 0x11
    words += rs_remainder(words, ecc_words)

    dark = [[False] * size for _ in range(size)]
    function = [[False] * size for _ in range(size)]

    def put(x, y, on):
        dark[y][x] = on
        function[y][x] = True

    for i in range(size):
        put(6, i, i % 2 == 0)
        put(i, 6, i % 2 == 0)
    for cx, cy in ((3, 3), (size - 4, 3), (3, size - 4)):
        for dy in range(-4, 5):
            for dx in range(-4, 5):
                x, y = cx + dx, cy + dy
                if 0 <= x < size and 0 <= y < size:
                    put(x, y, max(abs(dx), abs(dy)) not in (2, 4))
    for dy in range(-2, 3):
        for dx in range(-2, 3):
            put(22 + dx, 22 + dy, max(abs(dx), abs(dy)) != 1)

    def format_bits(m):
        data = (1 << 3) | m  # level L
        rem = data
        for _ in range(10):
            rem = (rem << 1) ^ ((rem >> 9) * 0x537)
        value = ((data << 10) | rem) ^ 0x5412
        fb = [(value >> i) & 1 == 1 for i in range(15)]
        for i in range(6):
            put(8, i, fb[i])
        put(8, 7, fb[6])
        put(8, 8, fb[7])
        put(7, 8, fb[8])
        for i in range(9, 15):
            put(14 - i, 8, fb[i])
        for i in range(8):
            put(size - 1 - i, 8, fb[i])
        for i in range(8, 15):
            put(8, size - 15 + i, fb[i])
        put(8, size - 8, True)

    format_bits(mask)
    stream = [(w >> (7 - k)) & 1 for w in words for k in range(8)]
    i = 0
    right = size - 1
    while right >= 1:
        if right == 6:
            right = 5
        for vert in range(size):
            for j in range(2):
                x = right - j
                upward = ((right + 1) & 2) == 0
                y = size - 1 - vert if upward else vert
                if not function[y][x] and i < len(stream):
                    dark[y][x] = stream[i] == 1
                    i += 1
        right -= 2
    masks = [lambda x, y: (x + y) % 2 == 0, lambda x, y: y % 2 == 0, lambda x, y: x % 3 == 0,
             lambda x, y: (x + y) % 3 == 0, lambda x, y: (x // 3 + y // 2) % 2 == 0,
             lambda x, y: x * y % 2 + x * y % 3 == 0, lambda x, y: (x * y % 2 + x * y % 3) % 2 == 0,
             lambda x, y: ((x + y) % 2 + x * y % 3) % 2 == 0]
    for y in range(size):
        for x in range(size):
            if not function[y][x] and masks[mask](x, y):
                dark[y][x] = not dark[y][x]
    return dark


def qr_picture(text, scale=8, quiet=4):
    grid = qr_modules(text)
    modules = len(grid)
    size = (modules + 2 * quiet) * scale
    rows = []
    for y in range(size):
        row = bytearray()
        r = y // scale - quiet
        for x in range(size):
            c = x // scale - quiet
            on = 0 <= r < modules and 0 <= c < modules and grid[r][c]
            row += b"\x11\x18\x27\xff" if on else b"\xff\xff\xff\xff"
        rows.append(row)
    return size, rows


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ui = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "ui")
    icons = os.path.join(ui, "icons")
    os.makedirs(icons, exist_ok=True)
    names = []
    for name, layers in ICONS.items():
        w, h = SIZES.get(name, DEFAULT_SIZE)
        write_png(os.path.join(icons, name + ".png"), w, h, render(layers, w, h))
        names.append("icons/" + name + ".png")
    for name, layers in WHITE_ICONS.items():
        w, h = DEFAULT_SIZE
        write_png(os.path.join(icons, name + ".png"), w, h, render(layers, w, h, palette=WHITE_PALETTE))
        names.append("icons/" + name + ".png")
    # Small icons of the status line and the fold bar.
    write_png(os.path.join(icons, "zoom-s.png"), 16, 16, render(ICONS["zoomin"], 16, 16))
    names.append("icons/zoom-s.png")
    fold = [(polygon([(6, 3), (6, 9), (2, 6)]), INK), (polygon([(2, 15), (2, 21), (6, 18)]), INK)]
    write_png(os.path.join(icons, "fold.png"), 12, 36, render(fold, 12, 36, 8, 24))
    names.append("icons/fold.png")

    # Contact code pictures of the placeholder maker data.
    size, rows = qr_picture("tencent://message/?uin=10000")
    write_png(os.path.join(ui, "QQ.png"), size, size, rows)
    size, rows = qr_picture("weixin://contacts/profile/quillet-example")
    tmp = os.path.join(ui, "weixin.tmp.png")
    write_png(tmp, size, size, rows)
    subprocess.run(["convert", tmp, "-strip", "-quality", "92", os.path.join(ui, "weixin.jpg")], check=True)
    os.remove(tmp)

    with open(os.path.join(ui, "resource.res"), "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n')
        f.write("<!-- Written by scripts/make_ui_icons.py: the style sheet and every picture. -->\n")
        f.write("<resource>\n")
        f.write('  <style file="style.qss"/>\n')
        f.write('  <picture name="QQ.png" file="QQ.png"/>\n')
        f.write('  <picture name="weixin.jpg" file="weixin.jpg"/>\n')
        for n in sorted(names):
            f.write('  <picture name="%s" file="%s"/>\n' % (n, n))
        f.write("</resource>\n")


if __name__ == "__main__":
    main()
