#!/usr/bin/python3
"""Writes the sample resource index (downsearch.csv) from the catalog tables.

The index is sample data: every row is a made-up download entry whose file
name is built from a catalog atlas code and title. The output depends only on
the input tables, so every build makes the same bytes.

usage: gen_downsearch.py OUTPUT.csv CATALOG.csv [CATALOG.csv ...]
"""
import csv
import sys

ROWS = 71553

# File-name decorations seen on shared copies of the same book.
FORMS = [
    "{code} {title}.pdf",
    "{code}{title}.pdf",
    "{code}.pdf",
    "{code} {title}（高清版）.pdf",
    "{code} {title}（扫描版）.pdf",
    "{code} {title}（书签版）.pdf",
    "{code} {title}（含勘误）.pdf",
    "{code}_{title}.pdf",
    "{code} {title}.zip",
    "{code} {title}.rar",
    "{title}（{code}）.pdf",
    "{title} {code}.pdf",
    "国标图集{code} {title}.pdf",
    "{code}图集 {title}.pdf",
    "{code} {title} 文字版.pdf",
    "{code} {title} 第{part}部分.pdf",
    "{code} {title}（{part}）.pdf",
    "{code}-{part} {title}.pdf",
    "{code} {title} 图集说明.doc",
    "{code} {title} 目录.txt",
]


class Lcg:
    """Numerical Recipes' 32-bit generator: fixed across Python versions."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self, bound):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return (self.state >> 8) % bound


def read_books(paths):
    books = []
    for path in paths:
        with open(path, encoding="utf-8", newline="") as f:
            for row in csv.DictReader(f):
                books.append((row["code"], row["title"]))
    return books


def main():
    out_path, inputs = sys.argv[1], sys.argv[2:]
    books = read_books(inputs)
    if not books:
        sys.exit("no catalog rows")
    rng = Lcg(20200420)
    postid = 1000
    lines = ['"postid","title","size"\r\n']
    for _ in range(ROWS):
        code, title = books[rng.next(len(books))]
        form = FORMS[rng.next(len(FORMS))]
        name = form.format(code=code, title=title, part=1 + rng.next(6))
        postid += 1 + rng.next(7)
        if rng.next(100) < 7:
            size = "未知"
        else:
            size = str(100_000 + rng.next(80_000_000))
        for text in (name, size):
            if any(c in text for c in "\",'\r\n"):
                sys.exit("unsafe character in " + text)
        lines.append('"%d","%s","%s"\r\n' % (postid, name, size))
    with open(out_path, "w", encoding="utf-8", newline="") as f:
        f.writelines(lines)


if __name__ == "__main__":
    main()
