#!/usr/bin/python3
"""Writes crafted PDF files that must neither crash nor exhaust the viewer.

usage: make_hostile_pdfs.py OUTDIR [--seeds]

layer_label.pdf    an empty layer configuration whose /Order holds a label
layer_nested.pdf   two layers, a label, nested orders, one order nested in itself
count_huge.pdf     2 real pages under a page tree that claims 2,147,483,647
count_50m.pdf      the same claiming 50,000,000
pagetree_loop.pdf  a page tree whose second node points back at the root
pagetree_dag.pdf   one node shared 24 times on each of 6 levels (24^6 leaves claimed)
outline_deep.pdf   an outline nested 300,000 levels deep
names_dag.pdf      an attached-files name tree of shared nodes (24^6 paths to one file)
names_deep.pdf     a link to a named destination 300,000 levels down its name tree
outline_loop.pdf   an outline whose siblings and children point back
huge_image.pdf     a 60,000 x 60,000 RGB image drawn on the page
links.pdf          links to a desktop entry, a script, a text file, ftp and https
flate_bomb.pdf     a content stream that inflates to 512 MB (two flate layers)
Images whose declared size is far beyond what a page can hold, in a few
hundred bytes each:
jpx_huge.pdf       a JPEG 2000 image declaring 60,000 x 60,000 x 4
jpx_hidden.pdf     a JPEG 2000 image whose dictionary says 100 x 100, its codestream 40,000 x 40,000 x 3
jpx_nodims.pdf     a JPEG 2000 image without a size in its dictionary, its codestream 40,000 x 40,000 x 3
jbig2_huge.pdf     a JBIG2 generic region of 60,000 x 60,000
jbig2_hidden.pdf   a JBIG2 image whose dictionary says 100 x 100, its page 60,000 x 60,000
jbig2_slow.pdf     a JBIG2 generic region of 35,000 x 35,000: within the memory budget, seconds of decoding
dct_progressive.pdf a progressive JPEG declaring 60,000 x 60,000 x 3
dct_huge.pdf       a baseline JPEG declaring 60,000 x 60,000 x 3
dct_in_flate.pdf   the progressive JPEG of 60,000 x 60,000 x 3 inside a flate filter
dct_contents.pdf   a page whose content stream is that JPEG (a DCT filter on page contents)
jbig2_contents.pdf a page whose content stream is a JBIG2 page of 35,000 x 35,000
ccitt_huge.pdf     a CCITT fax image of 60,000 x 60,000
flate_gray_huge.pdf a flate image of 60,000 x 60,000 grey with a soft mask as large
inline_huge.pdf    an inline image of 60,000 x 60,000 RGB
mediabox_huge.pdf  a page 10^9 points wide and high
--seeds: only the small ones, and a 500-level outline instead of the deep one
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_test_pdfs import Writer, add_fonts, text_ops  # noqa: E402


def page(w, parent, content, resources=None):
    stream = w.stream(content)
    return w.add("<< /Type /Page /Parent %d 0 R /MediaBox [0 0 595 842] /Resources %s /Contents %d 0 R >>"
                 % (parent, resources or add_fonts(w), stream))


def simple(path, catalog_extra="", count=None, pages_n=2):
    w = Writer()
    pages = w.reserve()
    kids = [page(w, pages, text_ops(72, 760, 24, "Page %d" % (i + 1))) for i in range(pages_n)]
    w.set(pages, "<< /Type /Pages /Kids [%s] /Count %d >>"
          % (" ".join("%d 0 R" % k for k in kids), count if count is not None else len(kids)))
    return w, pages, kids, catalog_extra


def finish(w, pages, path, extra=""):
    catalog = w.add("<< /Type /Catalog /Pages %d 0 R %s >>" % (pages, extra))
    w.write(path, catalog)


def layer_label(path):
    w, pages, _, _ = simple(path)
    finish(w, pages, path, "/OCProperties << /OCGs [] /D << /Order [(Label)] >> >>")


def layer_nested(path):
    w, pages, _, _ = simple(path)
    a = w.add("<< /Type /OCG /Name (Walls) >>")
    b = w.add("<< /Type /OCG /Name (Pipes) >>")
    loop = w.reserve()
    w.set(loop, "[(Loop) %d 0 R %d 0 R]" % (b, loop))
    finish(w, pages, path, "/OCProperties << /OCGs [%d 0 R %d 0 R] /D << /OFF [%d 0 R] /Order "
           "[(Plan) %d 0 R [%d 0 R [(Deeper) (x)]] %d 0 R [] 7] >> >>" % (a, b, b, a, b, loop))


def count_claim(path, count):
    w, pages, _, _ = simple(path, count=count)
    finish(w, pages, path)


def pagetree_loop(path):
    w = Writer()
    root = w.reserve()
    inner = w.reserve()
    p1 = page(w, root, text_ops(72, 760, 24, "Page 1"))
    w.set(inner, "<< /Type /Pages /Parent %d 0 R /Kids [%d 0 R] /Count 1 >>" % (root, root))
    w.set(root, "<< /Type /Pages /Kids [%d 0 R %d 0 R] /Count 2 >>" % (p1, inner))
    finish(w, root, path)


def pagetree_dag(path):
    w = Writer()
    root = w.reserve()
    node = page(w, root, text_ops(72, 760, 24, "Shared page"))
    count = 1
    for _ in range(6):
        count *= 24
        node = w.add("<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(["%d 0 R" % node] * 24), count))
    w.set(root, "<< /Type /Pages /Kids [%d 0 R] /Count %d >>" % (node, count))
    finish(w, root, path)


def names_dag(path):
    """An attached-files name tree of 6 levels whose every node lists one child 24 times."""
    w, pages, _, _ = simple(path)
    data = b"Attached notes."
    stream = w.add(b"<< /Type /EmbeddedFile /Length %d >>\nstream\n" % len(data) + data + b"\nendstream")
    attached = w.add("<< /Type /Filespec /F (notes.txt) /UF (notes.txt) /EF << /F %d 0 R >> >>" % stream)
    node = w.add("<< /Names [(notes.txt) %d 0 R] >>" % attached)
    for _ in range(6):
        node = w.add("<< /Kids [%s] >>" % " ".join(["%d 0 R" % node] * 24))
    finish(w, pages, path, "/Names << /EmbeddedFiles %d 0 R >>" % node)


def outline_deep(path, depth):
    w, pages, kids, _ = simple(path)
    outlines = w.reserve()
    first = len(w.objects) + 1
    for i in range(depth):
        num = w.reserve()
        assert num == first + i
    for i in range(depth):
        num = first + i
        parent = outlines if i == 0 else num - 1
        child = " /First %d 0 R /Last %d 0 R /Count 1" % (num + 1, num + 1) if i + 1 < depth else ""
        dest = " /Dest [%d 0 R /Fit]" % kids[i % 2] if i < 100 else ""
        w.set(num, "<< /Title (L%d) /Parent %d 0 R%s%s >>" % (i, parent, dest, child))
    w.set(outlines, "<< /Type /Outlines /First %d 0 R /Last %d 0 R /Count 1 >>" % (first, first))
    finish(w, pages, path, "/Outlines %d 0 R" % outlines)


def names_deep(path, depth):
    """A link whose named destination sits at the bottom of a 300,000-level name tree."""
    w = Writer()
    pages = w.reserve()
    first = len(w.objects) + 1
    for _ in range(depth):
        w.reserve()
    link = w.add("<< /Type /Annot /Subtype /Link /Rect [0 0 595 842] /Dest (a) >>")
    p = page(w, pages, text_ops(72, 760, 24, "Page 1"))
    body = w.objects[p - 1].decode("latin-1")
    w.set(p, body[:body.rindex(">>")] + "/Annots [%d 0 R] >>" % link)
    w.set(pages, "<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % p)
    for i in range(depth):
        num = first + i
        if i + 1 < depth:
            w.set(num, "<< /Kids [%d 0 R] /Limits [(a) (a)] >>" % (num + 1))
        else:
            w.set(num, "<< /Names [(a) [%d 0 R /Fit]] /Limits [(a) (a)] >>" % p)
    finish(w, pages, path, "/Names << /Dests %d 0 R /EmbeddedFiles %d 0 R >>" % (first, first))


def outline_loop(path):
    w, pages, kids, _ = simple(path)
    outlines = w.reserve()
    a, b, c = w.reserve(), w.reserve(), w.reserve()
    w.set(a, "<< /Title (A) /Parent %d 0 R /Next %d 0 R /First %d 0 R /Dest [%d 0 R /Fit] >>" % (outlines, b, c, kids[0]))
    w.set(b, "<< /Title (B) /Parent %d 0 R /Next %d 0 R /Dest [%d 0 R /Fit] >>" % (outlines, a, kids[1]))
    w.set(c, "<< /Title (C) /Parent %d 0 R /First %d 0 R /Next %d 0 R >>" % (a, a, c))
    w.set(outlines, "<< /Type /Outlines /First %d 0 R /Last %d 0 R /Count 2 >>" % (a, b))
    finish(w, pages, path, "/Outlines %d 0 R" % outlines)


def huge_image(path):
    w = Writer()
    pages = w.reserve()
    data = zlib.compress(b"\x80" * (60000 * 3 * 4))  # four rows; the rest is missing
    image = w.add(b"<< /Type /XObject /Subtype /Image /Width 60000 /Height 60000 /ColorSpace /DeviceRGB "
                  b"/BitsPerComponent 8 /Filter /FlateDecode /Length %d >>\nstream\n" % len(data) + data
                  + b"\nendstream")
    p = page(w, pages, "q 500 0 0 700 40 60 cm /Im1 Do Q", "<< /XObject << /Im1 %d 0 R >> >>" % image)
    w.set(pages, "<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % p)
    finish(w, pages, path)


def flate_bomb(path):
    w = Writer()
    pages = w.reserve()
    # 512 MB of spaces, deflated twice: a few kilobytes on disk.
    inner = zlib.compressobj(9)
    chunk = b" " * (1 << 20)
    parts = [inner.compress(chunk) for _ in range(512)]
    inner_data = b"".join(parts) + inner.flush()
    data = zlib.compress(inner_data, 9)
    stream = w.add(b"<< /Length %d /Filter [/FlateDecode /FlateDecode] >>\nstream\n" % len(data) + data
                   + b"\nendstream")
    p = w.add("<< /Type /Page /Parent %d 0 R /MediaBox [0 0 595 842] /Contents %d 0 R >>" % (pages, stream))
    w.set(pages, "<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % p)
    finish(w, pages, path)


def image_page(path, image_dict, data, extra_objects=None):
    """One page drawing one image XObject; image_dict may refer to extra objects by %(name)d."""
    w = Writer()
    pages = w.reserve()
    refs = {}
    for name, body in (extra_objects or {}).items():
        refs[name] = w.add(body)
    head = (image_dict % refs).encode("latin-1")
    image = w.add(b"<< /Type /XObject /Subtype /Image " + head + b" /Length %d >>\nstream\n" % len(data) + data
                  + b"\nendstream")
    p = page(w, pages, "q 500 0 0 700 40 60 cm /Im1 Do Q", "<< /XObject << /Im1 %d 0 R >> >>" % image)
    w.set(pages, "<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % p)
    finish(w, pages, path)


def j2k_codestream(width, height, components):
    """A JPEG 2000 codestream with one tile of the whole size and almost no data."""
    siz = struct.pack(">HIIIIIIIIH", 0, width, height, 0, 0, width, height, 0, 0, components)
    siz += b"\x07\x01\x01" * components
    cod = struct.pack(">BBHBBBBBB", 0, 0, 1, 0, 5, 4, 4, 0, 1)
    qcd = b"\x40" + b"\x40" * 16
    sod_data = b"\x00" * 64
    sot = struct.pack(">HIBB", 0, 0, 0, 1)
    out = b"\xff\x4f"
    for marker, body in ((0x51, siz), (0x52, cod), (0x5C, qcd)):
        out += struct.pack(">HH", 0xFF00 | marker, len(body) + 2) + body
    out += struct.pack(">HH", 0xFF90, len(sot) + 2) + sot + b"\xff\x93" + sod_data + b"\xff\xd9"
    return out


def jbig2_stream(width, height, data_bytes):
    """Embedded JBIG2 segments: page information, then an immediate generic region of the page's size."""
    def segment(number, kind, body):
        return struct.pack(">IBBBI", number, kind, 0, 1, len(body)) + body
    page_info = struct.pack(">IIIIBH", width, height, 0, 0, 0, 0)
    region = struct.pack(">IIIIB", width, height, 0, 0, 0)
    generic = b"\x08" + bytes([3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE])  # template 0, typical prediction
    return segment(0, 48, page_info) + segment(1, 38, region + generic + b"\x00" * data_bytes)


def jpeg_header(width, height, components, progressive):
    """A JPEG's markers up to its first scan, with a little entropy data."""
    out = b"\xff\xd8"
    out += b"\xff\xdb" + struct.pack(">H", 67) + b"\x00" + b"\x01" * 64
    sof = struct.pack(">BHHB", 8, height, width, components)
    for i in range(components):
        sof += bytes([i + 1, 0x11, 0])
    out += (b"\xff\xc2" if progressive else b"\xff\xc0") + struct.pack(">H", len(sof) + 2) + sof
    # One DC table with a single one-bit code.
    dht = b"\x00" + bytes([1] + [0] * 15) + b"\x00"
    out += b"\xff\xc4" + struct.pack(">H", len(dht) + 2) + dht
    if progressive:
        sos = bytes([components]) + b"".join(bytes([i + 1, 0]) for i in range(components)) + b"\x00\x00\x00"
    else:
        dht_ac = b"\x10" + bytes([1] + [0] * 15) + b"\x00"
        out += b"\xff\xc4" + struct.pack(">H", len(dht_ac) + 2) + dht_ac
        sos = bytes([components]) + b"".join(bytes([i + 1, 0]) for i in range(components)) + b"\x00\x3f\x00"
    out += b"\xff\xda" + struct.pack(">H", len(sos) + 2) + sos + b"\x00" * 256 + b"\xff\xd9"
    return out


def jpx_huge(path):
    image_page(path, "/Width 60000 /Height 60000 /ColorSpace /DeviceCMYK /BitsPerComponent 8 /Filter /JPXDecode",
               j2k_codestream(60000, 60000, 4))


def jpx_hidden(path):
    image_page(path, "/Width 100 /Height 100 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /JPXDecode",
               j2k_codestream(40000, 40000, 3))


def jpx_nodims(path):
    image_page(path, "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /JPXDecode", j2k_codestream(40000, 40000, 3))


def jbig2_huge(path):
    image_page(path, "/Width 60000 /Height 60000 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode",
               jbig2_stream(60000, 60000, 700))


def jbig2_hidden(path):
    image_page(path, "/Width 100 /Height 100 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode",
               jbig2_stream(60000, 60000, 700))


def jbig2_slow(path):
    image_page(path, "/Width 35000 /Height 35000 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode",
               jbig2_stream(35000, 35000, 700))


def dct(path, progressive):
    image_page(path, "/Width 60000 /Height 60000 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
               jpeg_header(60000, 60000, 3, progressive))


def dct_in_flate(path):
    image_page(path, "/Width 60000 /Height 60000 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
               "/Filter [/FlateDecode /DCTDecode]", zlib.compress(jpeg_header(60000, 60000, 3, True)))


def image_contents(path, data, filters):
    w = Writer()
    pages = w.reserve()
    stream = w.add(b"<< /Length %d /Filter %s >>\nstream\n" % (len(data), filters) + data + b"\nendstream")
    p = w.add("<< /Type /Page /Parent %d 0 R /MediaBox [0 0 595 842] /Contents %d 0 R >>" % (pages, stream))
    w.set(pages, "<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % p)
    finish(w, pages, path)


def ccitt_huge(path):
    # All-white rows in two-dimensional coding: one "vertical 0" code per row.
    image_page(path, "/Width 60000 /Height 60000 /ImageMask true /Filter /CCITTFaxDecode "
               "/DecodeParms << /K -1 /Columns 60000 /Rows 60000 >>", b"\x00" * 200)


def flate_gray_huge(path):
    data = zlib.compress(b"\x80" * 60000 * 4)
    image_page(path, "/Width 60000 /Height 60000 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode "
               "/SMask %(mask)d 0 R", data,
               {"mask": b"<< /Type /XObject /Subtype /Image /Width 60000 /Height 60000 /ColorSpace /DeviceGray "
                        b"/BitsPerComponent 8 /Filter /FlateDecode /Length %d >>\nstream\n" % len(data) + data
                        + b"\nendstream"})


def inline_huge(path):
    w = Writer()
    pages = w.reserve()
    data = zlib.compress(b"\x80" * 60000 * 3 * 2)
    content = (b"q 500 0 0 700 40 60 cm BI /W 60000 /H 60000 /BPC 8 /CS /RGB /F /Fl /L %d ID " % len(data)
               + data + b" EI Q")
    stream = w.add(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
    p = w.add("<< /Type /Page /Parent %d 0 R /MediaBox [0 0 595 842] /Contents %d 0 R >>" % (pages, stream))
    w.set(pages, "<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % p)
    finish(w, pages, path)


def mediabox_huge(path):
    w = Writer()
    pages = w.reserve()
    stream = w.stream(text_ops(72, 760, 24, "A page of a billion points") + "\n0 0 m 1000000000 1000000000 l S")
    p = w.add("<< /Type /Page /Parent %d 0 R /MediaBox [0 0 1000000000 1000000000] /Resources %s /Contents %d 0 R >>"
              % (pages, add_fonts(w), stream))
    w.set(pages, "<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % p)
    finish(w, pages, path)


def links(path):
    """Links out of the document, one below the other from y 700 down in steps of 50."""
    w = Writer()
    pages = w.reserve()
    actions = ["<< /S /URI /URI (file:tool.desktop) >>", "<< /S /URI /URI (file:notes.txt) >>",
               "<< /S /URI /URI (ftp://example.org/drawings/a.pdf) >>", "<< /S /URI /URI (file:run.sh) >>",
               "<< /S /URI /URI (https://example.org/ok) >>", "<< /S /URI /URI (file:renamed.txt) >>",
               "<< /S /URI /URI (mailto:a@example.org?subject=Hi&attach=/etc/passwd&Attachment=x) >>"]
    annots = [w.add("<< /Type /Annot /Subtype /Link /Rect [70 %d 230 %d] /Border [0 0 0] /A %s >>"
                    % (700 - 50 * i, 720 - 50 * i, a)) for i, a in enumerate(actions)]
    p = page(w, pages, text_ops(72, 760, 24, "Links"))
    body = w.objects[p - 1].decode("latin-1")
    w.set(p, body[:body.rindex(">>")] + "/Annots [%s] >>" % " ".join("%d 0 R" % a for a in annots))
    w.set(pages, "<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % p)
    finish(w, pages, path)


def main():
    out = sys.argv[1]
    seeds = "--seeds" in sys.argv[2:]
    os.makedirs(out, exist_ok=True)
    p = lambda name: os.path.join(out, name)
    layer_label(p("layer_label.pdf"))
    layer_nested(p("layer_nested.pdf"))
    count_claim(p("count_huge.pdf"), 2147483647)
    pagetree_loop(p("pagetree_loop.pdf"))
    pagetree_dag(p("pagetree_dag.pdf"))
    names_dag(p("names_dag.pdf"))
    outline_loop(p("outline_loop.pdf"))
    huge_image(p("huge_image.pdf"))
    links(p("links.pdf"))
    jpx_huge(p("jpx_huge.pdf"))
    jpx_hidden(p("jpx_hidden.pdf"))
    jpx_nodims(p("jpx_nodims.pdf"))
    jbig2_huge(p("jbig2_huge.pdf"))
    jbig2_hidden(p("jbig2_hidden.pdf"))
    jbig2_slow(p("jbig2_slow.pdf"))
    dct(p("dct_progressive.pdf"), True)
    dct(p("dct_huge.pdf"), False)
    dct_in_flate(p("dct_in_flate.pdf"))
    image_contents(p("dct_contents.pdf"), jpeg_header(60000, 60000, 3, True), b"/DCTDecode")
    image_contents(p("jbig2_contents.pdf"), zlib.compress(jbig2_stream(35000, 35000, 700)),
                   b"[/FlateDecode /JBIG2Decode]")
    ccitt_huge(p("ccitt_huge.pdf"))
    flate_gray_huge(p("flate_gray_huge.pdf"))
    inline_huge(p("inline_huge.pdf"))
    mediabox_huge(p("mediabox_huge.pdf"))
    if seeds:
        outline_deep(p("outline_500.pdf"), 500)
        return
    count_claim(p("count_50m.pdf"), 50000000)
    outline_deep(p("outline_deep.pdf"), 300000)
    names_deep(p("names_deep.pdf"), 300000)
    flate_bomb(p("flate_bomb.pdf"))


if __name__ == "__main__":
    main()
