#!/usr/bin/python3
"""Writes the PDF files the viewer's annotation tests use.

  make_annotation_pdfs.py OUTDIR

rotated.pdf (4 pages with text, their own /Rotate 0, 90, 180, 270),
blank.pdf (one page of line art, no text),
locked.pdf (RC4 security with an empty user password that forbids changes
and annotations), annotated.pdf (a page with a red square, a blue ink
stroke and a yellow highlight, plus damaged annotations: one whose object
is missing, one with a broken rectangle and appearance).
"""
import hashlib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_test_pdfs import Writer, output_folder, text_ops, write_pages, write_rc4  # noqa: E402


def make_rotated(path):
    turns = [0, 90, 180, 270]
    contents = []
    for turn in turns:
        text = text_ops(72, 760, 24, "Rotated %d" % turn)
        text += text_ops(72, 700, 14, "The quick brown fox jumps over the lazy dog.")
        contents.append(text)
    write_pages(path, contents, rotate=turns)


def make_blank(path):
    write_pages(path, ["1 w 50 50 495 742 re S 100 400 m 495 400 l S\n"])


def make_locked(path):
    # Printing allowed; modifying (bit 4) and annotating (bit 6) not.
    permissions = -4 & ~(1 << 3) & ~(1 << 5)
    file_id = hashlib.md5(b"quillet locked fixture").digest()
    write_rc4(path, [text_ops(72, 760, 24, "Locked against changes")], b"", b"owner", permissions, file_id)


def make_annotated(path):
    w = Writer()
    square = w.add("<< /Type /Annot /Subtype /Square /Rect [100 600 200 700] /C [1 0 0] /BS << /W 2 >> >>")
    ink = w.add("<< /Type /Annot /Subtype /Ink /Rect [300 600 400 700] /C [0 0 1] "
                "/InkList [[310 610 350 690 390 610]] /BS << /W 3 >> >>")
    highlight = w.add("<< /Type /Annot /Subtype /Highlight /Rect [70 715 300 735] /C [1 1 0] "
                      "/QuadPoints [72 734 298 734 72 716 298 716] >>")
    broken = w.add("<< /Type /Annot /Subtype /Circle /Rect (not a rectangle) /C [0 1] /AP << /N 9999 0 R >> >>")
    text = text_ops(72, 720, 14, "Annotated page with some text on it.")
    # 8888 is no object of the file at all.
    write_pages(path, [text], w, annots={0: [square, ink, 8888, highlight, broken]})


def main():
    out = output_folder(__doc__)
    if out is None:
        return 2
    make_rotated(os.path.join(out, "rotated.pdf"))
    make_blank(os.path.join(out, "blank.pdf"))
    make_locked(os.path.join(out, "locked.pdf"))
    make_annotated(os.path.join(out, "annotated.pdf"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
