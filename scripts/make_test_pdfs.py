#!/usr/bin/python3
"""Writes the PDF files the viewer's tests and benchmarks use.

Only the Python standard library: the files are built object by object.

  make_test_pdfs.py OUTDIR            test fixtures
  make_test_pdfs.py OUTDIR --bench    also the large benchmark files

Fixtures: multi.pdf (5 pages, Chinese text on page 2, an outline, document
information, a link to page 5 on page 3, a web link on page 4, two layers
on page 1, an attached readme.txt),
encrypted.pdf (RC4 40-bit, user password "secret"),
damaged.pdf (wrong cross-reference offsets: MuPDF repairs it),
notpdf.pdf (no PDF at all), truncated.pdf (a header and nothing usable),
unsupported.pdf (an unknown security handler), certificate.pdf
(certificate security), twocolumn.pdf (text in two columns, written right
column first), atlas3.pdf (3 A3 drawing sheets). Benchmark: atlas200.pdf (200 A3 drawing pages),
atlas2000.pdf (2,000 of them).
"""
import hashlib
import os
import sys
import zlib


def pdf_string(text):
    """A PDF text string: ASCII as it is, otherwise UTF-16BE with a BOM."""
    try:
        text.encode("ascii")
        return "(" + text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"
    except UnicodeEncodeError:
        return "<FEFF" + text.encode("utf-16-be").hex().upper() + ">"


class Writer:
    def __init__(self):
        self.objects = []  # bytes of each object body, index = number - 1

    def reserve(self):
        self.objects.append(None)
        return len(self.objects)

    def set(self, num, body):
        self.objects[num - 1] = body.encode("latin-1") if isinstance(body, str) else body

    def add(self, body):
        num = self.reserve()
        self.set(num, body)
        return num

    def stream(self, data, extra="", compress=True):
        if isinstance(data, str):
            data = data.encode("latin-1")
        if compress:
            data = zlib.compress(data)
            extra += " /Filter /FlateDecode"
        return self.add(b"<< /Length %d%s >>\nstream\n" % (len(data), extra.encode()) + data + b"\nendstream")

    def write(self, path, root, info=None, encrypt=None, file_id=None, broken_offsets=False):
        out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
        offsets = []
        for i, body in enumerate(self.objects):
            offsets.append(len(out))
            out += b"%d 0 obj\n" % (i + 1) + body + b"\nendobj\n"
        xref = len(out)
        out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(self.objects) + 1)
        for off in offsets:
            if broken_offsets:
                off += 7
            out += b"%010d 00000 n \n" % off
        trailer = "<< /Size %d /Root %d 0 R" % (len(self.objects) + 1, root)
        if info:
            trailer += " /Info %d 0 R" % info
        if encrypt:
            trailer += " /Encrypt %d 0 R" % encrypt
        if file_id:
            trailer += " /ID [<%s> <%s>]" % (file_id.hex(), file_id.hex())
        trailer += " >>"
        out += b"trailer\n" + trailer.encode() + b"\nstartxref\n%d\n%%%%EOF\n" % xref
        with open(path, "wb") as f:
            f.write(out)


def text_ops(x, y, size, text, font="/F1"):
    return "BT %s %d Tf %d %d Td %s Tj ET\n" % (font, size, x, y, pdf_string(text))


def chinese_ops(x, y, size, text):
    # UniGB-UCS2-H takes the characters' UCS-2 codes.
    return "BT /F2 %d Tf %d %d Td <%s> Tj ET\n" % (size, x, y, text.encode("utf-16-be").hex().upper())


def add_fonts(w):
    helv = w.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    descendant = w.add(
        "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STSong-Light "
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) /Supplement 4 >> "
        "/FontDescriptor << /Type /FontDescriptor /FontName /STSong-Light /Flags 6 "
        "/FontBBox [-25 -254 1000 880] /ItalicAngle 0 /Ascent 880 /Descent -120 "
        "/CapHeight 880 /StemV 93 >> /DW 1000 >>")
    song = w.add("<< /Type /Font /Subtype /Type0 /BaseFont /STSong-Light /Encoding /UniGB-UCS2-H "
                 "/DescendantFonts [%d 0 R] >>" % descendant)
    return "<< /Font << /F1 %d 0 R /F2 %d 0 R >> >>" % (helv, song)


def build_pages(w, contents, size=(595, 842), annots=None, rotate=None):
    """contents: list of content texts; annots: page index -> annotation
    objects; rotate: each page's /Rotate (None: none). Returns (pages object,
    page objects)."""
    pages = w.reserve()
    resources = add_fonts(w)
    kids = []
    for i, text in enumerate(contents):
        stream = w.stream(text)
        extra = ""
        if annots and i in annots:
            extra = " /Annots [%s]" % " ".join("%d 0 R" % a for a in annots[i])
        if rotate and rotate[i] is not None:
            extra += " /Rotate %d" % rotate[i]
        kids.append(w.add("<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %d %d] /Resources %s /Contents %d 0 R%s >>"
                          % (pages, size[0], size[1], resources, stream, extra)))
    w.set(pages, "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join("%d 0 R" % k for k in kids), len(kids)))
    return pages, kids


def write_plain(w, path, pages):
    """Writes the document with a catalog that names only its pages."""
    w.write(path, w.add("<< /Type /Catalog /Pages %d 0 R >>" % pages))


def write_pages(path, contents, w=None, **layout):
    """Writes a plain document of the pages (build_pages' contents and
    layout); w: a writer that already holds objects the pages name."""
    if w is None:
        w = Writer()
    pages, _ = build_pages(w, contents, **layout)
    write_plain(w, path, pages)


def output_folder(usage):
    """The OUTDIR argument, created; None (the usage written) without one."""
    if len(sys.argv) < 2:
        sys.stderr.write(usage)
        return None
    os.makedirs(sys.argv[1], exist_ok=True)
    return sys.argv[1]


def make_multi(path, broken=False):
    w = Writer()
    contents = []
    for n in range(1, 6):
        text = text_ops(72, 760, 24, "Page %d" % n)
        if n == 1:
            # Marked content of the two layers: a big block on each.
            text += "/OC /L1 BDC q 0 0 1 rg 72 300 200 200 re f Q EMC\n"
            text += "/OC /L2 BDC q 1 0 0 rg 320 300 200 200 re f Q EMC\n"
        text += text_ops(72, 720, 12, "Quillet viewer test document, page %d of 5." % n)
        if n == 2:
            text += chinese_ops(72, 680, 16, "国家建筑标准设计图集")
            text += chinese_ops(72, 650, 16, "混凝土结构施工图")
        if n == 3:
            text += text_ops(72, 600, 12, "Go to page 5")
        if n == 4:
            text += text_ops(72, 600, 12, "https://example.org/atlas")
        contents.append(text)
    link = w.reserve()
    web = w.add("<< /Type /Annot /Subtype /Link /Rect [70 595 230 615] /Border [0 0 0] "
                "/A << /S /URI /URI (https://example.org/atlas) >> >>")
    pages, kids = build_pages(w, contents, annots={2: [link], 3: [web]})
    w.set(link, "<< /Type /Annot /Subtype /Link /Rect [70 595 160 615] /Border [0 0 0] "
                "/Dest [%d 0 R /XYZ 0 842 0] >>" % kids[4])
    ocg1 = w.add("<< /Type /OCG /Name (Dimensions) >>")
    ocg2 = w.add("<< /Type /OCG /Name %s >>" % pdf_string("注释"))
    # Layers are named on page 1's resources.
    first = w.objects[kids[0] - 1].decode("latin-1")
    first = first.replace("/Resources << /Font", "/Resources << /Properties << /L1 %d 0 R /L2 %d 0 R >> /Font" % (ocg1, ocg2))
    w.set(kids[0], first)
    note = "Attached notes for the atlas.\n"
    attached = w.stream(note, " /Type /EmbeddedFile /Params << /Size %d >>" % len(note), compress=False)
    filespec = w.add("<< /Type /Filespec /F (readme.txt) /UF (readme.txt) /EF << /F %d 0 R >> >>" % attached)
    # A file that does not state its size.
    unsized = w.stream("no size given\n", " /Type /EmbeddedFile", compress=False)
    filespec2 = w.add("<< /Type /Filespec /F (unsized.txt) /UF (unsized.txt) /EF << /F %d 0 R >> >>" % unsized)
    outlines = w.reserve()
    titles = ["第一章 总说明", "Chapter 2", "Chapter 3"]
    items = [w.reserve() for _ in titles]
    for i, num in enumerate(items):
        body = "<< /Title %s /Parent %d 0 R /Dest [%d 0 R /XYZ 0 842 0]" % (pdf_string(titles[i]), outlines, kids[i * 2])
        if i > 0:
            body += " /Prev %d 0 R" % items[i - 1]
        if i < len(items) - 1:
            body += " /Next %d 0 R" % items[i + 1]
        w.set(num, body + " >>")
    w.set(outlines, "<< /Type /Outlines /First %d 0 R /Last %d 0 R /Count %d >>" % (items[0], items[-1], len(items)))
    catalog = w.add("<< /Type /Catalog /Pages %d 0 R /Outlines %d 0 R /PageMode /UseOutlines "
                    "/OCProperties << /OCGs [%d 0 R %d 0 R] /D << /Order [%d 0 R %d 0 R] /ON [%d 0 R %d 0 R] >> >> "
                    "/Names << /EmbeddedFiles << /Names [(readme.txt) %d 0 R (unsized.txt) %d 0 R] >> >> >>"
                    % (pages, outlines, ocg1, ocg2, ocg1, ocg2, ocg1, ocg2, filespec, filespec2))
    info = w.add("<< /Title %s /Author (Test Author) /Subject (Viewer fixtures) /Producer (make_test_pdfs) "
                 "/CreationDate (D:20240315093000+08'00') >>" % pdf_string("测试图集"))
    w.write(path, catalog, info, broken_offsets=broken)


def make_two_column(path):
    # The right column comes first in the content: reading order must not.
    text = text_ops(320, 700, 12, "Right top") + text_ops(320, 680, 12, "Right bottom")
    text += text_ops(72, 760, 14, "Heading line")
    text += text_ops(72, 700, 12, "Left top") + text_ops(72, 680, 12, "Left bottom")
    write_pages(path, [text])


# --- RC4 40-bit standard security (revision 2) ---------------------------

PAD = bytes.fromhex("28BF4E5E4E758A4164004E56FFFA01082E2E00B6D0683E802F0CA9FE6453697A")


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 255
        s[i], s[j] = s[j], s[i]
    out = bytearray()
    i = j = 0
    for b in data:
        i = (i + 1) & 255
        j = (j + s[i]) & 255
        s[i], s[j] = s[j], s[i]
        out.append(b ^ s[(s[i] + s[j]) & 255])
    return bytes(out)


def write_rc4(path, contents, user, owner, permissions, file_id):
    """Writes pages of Helvetica text under RC4 40-bit standard security
    (revision 2), each content stream encrypted with its object's key."""
    o_key = hashlib.md5((owner + PAD)[:32]).digest()[:5]
    o_value = rc4(o_key, (user + PAD)[:32])
    key = hashlib.md5((user + PAD)[:32] + o_value + (permissions & 0xFFFFFFFF).to_bytes(4, "little") + file_id).digest()[:5]
    u_value = rc4(key, PAD)

    w = Writer()
    pages = w.reserve()
    font = w.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    kids = []
    for text in contents:
        num = w.reserve()  # the stream's object number feeds its key
        obj_key = hashlib.md5(key + num.to_bytes(3, "little") + b"\x00\x00").digest()[:10]
        data = rc4(obj_key, text.encode("latin-1"))
        w.set(num, b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream")
        kids.append(w.add("<< /Type /Page /Parent %d 0 R /MediaBox [0 0 595 842] "
                          "/Resources << /Font << /F1 %d 0 R >> >> /Contents %d 0 R >>" % (pages, font, num)))
    w.set(pages, "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join("%d 0 R" % k for k in kids), len(kids)))
    catalog = w.add("<< /Type /Catalog /Pages %d 0 R >>" % pages)
    encrypt = w.add("<< /Filter /Standard /V 1 /R 2 /O <%s> /U <%s> /P %d >>" % (o_value.hex(), u_value.hex(), permissions))
    w.write(path, catalog, encrypt=encrypt, file_id=file_id)


def make_encrypted(path, user=b"secret", owner=b"owner"):
    contents = [text_ops(72, 760, 24, "Secret page %d" % n) for n in (1, 2)]
    file_id = hashlib.md5(b"quillet encrypted fixture").digest()
    write_rc4(path, contents, user, owner, -4, file_id)  # -4: everything allowed


def make_foreign_security(path, handler):
    w = Writer()
    pages, _ = build_pages(w, [text_ops(72, 760, 24, "Locked")])
    catalog = w.add("<< /Type /Catalog /Pages %d 0 R >>" % pages)
    if handler == "Adobe.PubSec":
        encrypt = w.add("<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5 /V 4 /R 4 /Length 128 "
                        "/CF << /DefaultCryptFilter << /CFM /AESV2 /Recipients [<3082>] >> >> "
                        "/StmF /DefaultCryptFilter /StrF /DefaultCryptFilter >>")
    else:
        encrypt = w.add("<< /Filter /%s /V 2 /R 3 /Length 128 >>" % handler)
    w.write(path, catalog, encrypt=encrypt, file_id=b"0123456789abcdef")


# --- benchmark atlases ---------------------------------------------------

def drawing_page(n):
    """An A3 landscape drawing sheet: frame, grid, many short strokes, text."""
    ops = ["0.5 w 20 20 1151 802 re S", "1.5 w 40 40 1111 762 re S", "0.25 w"]
    for x in range(60, 1140, 30):
        ops.append("%d 60 m %d 780 l" % (x, x))
    for y in range(60, 790, 30):
        ops.append("60 %d m 1140 %d l" % (y, y))
    ops.append("S 0 0 1 RG 0.8 w")
    seed = n * 7919
    for i in range(1500):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        x, y = 60 + seed % 1080, 60 + (seed >> 11) % 720
        ops.append("%d %d m %d %d l" % (x, y, x + (seed >> 5) % 40 - 20, y + (seed >> 7) % 40 - 20))
    ops.append("S 0 0 0 RG")
    text = "\n".join(ops) + "\n" + text_ops(900, 60, 14, "Sheet %d" % n)
    for row in range(12):
        text += text_ops(80, 740 - row * 50, 9, "Detail %d-%d  reinforcement 12@150  C30 concrete" % (n, row))
    return text


def make_atlas(path, pages):
    write_pages(path, [drawing_page(n + 1) for n in range(pages)], size=(1191, 842))


def main():
    out = output_folder(__doc__)
    if out is None:
        return 2
    make_multi(os.path.join(out, "multi.pdf"))
    make_multi(os.path.join(out, "damaged.pdf"), broken=True)
    make_two_column(os.path.join(out, "twocolumn.pdf"))
    make_encrypted(os.path.join(out, "encrypted.pdf"))
    make_foreign_security(os.path.join(out, "unsupported.pdf"), "FooSecurity")
    make_foreign_security(os.path.join(out, "certificate.pdf"), "Adobe.PubSec")
    make_atlas(os.path.join(out, "atlas3.pdf"), 3)
    with open(os.path.join(out, "notpdf.pdf"), "wb") as f:
        f.write(b"This is a plain text file, not a PDF document.\n" * 20)
    with open(os.path.join(out, "truncated.pdf"), "wb") as f:
        f.write(b"%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pa")
    if "--bench" in sys.argv:
        make_atlas(os.path.join(out, "atlas200.pdf"), 200)
        make_atlas(os.path.join(out, "atlas2000.pdf"), 2000)
    return 0


if __name__ == "__main__":
    sys.exit(main())
