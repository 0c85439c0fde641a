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
from make_test_pdfs import PAD, Writer, build_pages, rc4, text_ops  # noqa: E402


def make_rotated(path):
    w = Writer()
    contents = []
    for turn in (0, 90, 180, 270):
        text = text_ops(72, 760, 24, "Rotated %d" % turn)
        text += text_ops(72, 700, 14, "The quick brown fox jumps over the lazy dog.")
        contents.append(text)
    pages, kids = build_pages(w, contents)
    for i, turn in enumerate((0, 90, 180, 270)):
        body = w.objects[kids[i] - 1].decode("latin-1")
        w.set(kids[i], body.replace("/Type /Page ", "/Type /Page /Rotate %d " % turn))
    catalog = w.add("<< /Type /Catalog /Pages %d 0 R >>" % pages)
    w.write(path, catalog)


def make_blank(path):
    w = Writer()
    pages, _ = build_pages(w, ["1 w 50 50 495 742 re S 100 400 m 495 400 l S\n"])
    catalog = w.add("<< /Type /Catalog /Pages %d 0 R >>" % pages)
    w.write(path, catalog)


def make_locked(path):
    # Printing allowed; modifying (bit 4) and annotating (bit 6) not.
    permissions = -4 & ~(1 << 3) & ~(1 << 5)
    user, owner = b"", b"owner"
    file_id = hashlib.md5(b"quillet locked fixture").digest()
    o_key = hashlib.md5((owner + PAD)[:32]).digest()[:5]
    o_value = rc4(o_key, (user + PAD)[:32])
    key = hashlib.md5((user + PAD)[:32] + o_value + (permissions & 0xFFFFFFFF).to_bytes(4, "little") + file_id).digest()[:5]
    u_value = rc4(key, PAD)
    w = Writer()
    pages = w.reserve()
    font = w.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    num = w.reserve()
    obj_key = hashlib.md5(key + num.to_bytes(3, "little") + b"\x00\x00").digest()[:10]
    data = rc4(obj_key, text_ops(72, 760, 24, "Locked against changes").encode("latin-1"))
    w.set(num, b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream")
    kid = w.add("<< /Type /Page /Parent %d 0 R /MediaBox [0 0 595 842] "
                "/Resources << /Font << /F1 %d 0 R >> >> /Contents %d 0 R >>" % (pages, font, num))
    w.set(pages, "<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % kid)
    catalog = w.add("<< /Type /Catalog /Pages %d 0 R >>" % pages)
    encrypt = w.add("<< /Filter /Standard /V 1 /R 2 /O <%s> /U <%s> /P %d >>" % (o_value.hex(), u_value.hex(), permissions))
    w.write(path, catalog, encrypt=encrypt, file_id=file_id)


def make_annotated(path):
    w = Writer()
    square = w.add("<< /Type /Annot /Subtype /Square /Rect [100 600 200 700] /C [1 0 0] /BS << /W 2 >> >>")
    ink = w.add("<< /Type /Annot /Subtype /Ink /Rect [300 600 400 700] /C [0 0 1] "
                "/InkList [[310 610 350 690 390 610]] /BS << /W 3 >> >>")
    highlight = w.add("<< /Type /Annot /Subtype /Highlight /Rect [70 715 300 735] /C [1 1 0] "
                      "/QuadPoints [72 734 298 734 72 716 298 716] >>")
    broken = w.add("<< /Type /Annot /Subtype /Circle /Rect (not a rectangle) /C [0 1] /AP << /N 9999 0 R >> >>")
    text = text_ops(72, 720, 14, "Annotated page with some text on it.")
    pages, _ = build_pages(w, [text], annots={0: [square, ink, 8888, highlight, broken]})
    # 8888 is no object of the file at all.
    catalog = w.add("<< /Type /Catalog /Pages %d 0 R >>" % pages)
    w.write(path, catalog)


def main():
    if len(sys.argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    make_rotated(os.path.join(out, "rotated.pdf"))
    make_blank(os.path.join(out, "blank.pdf"))
    make_locked(os.path.join(out, "locked.pdf"))
    make_annotated(os.path.join(out, "annotated.pdf"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
