#!/usr/bin/python3
"""Packs one catalog table into the block format the programs carry.

Block: CRC-32 (zlib's, little-endian) of the rest, then one zlib stream made
with the default compression level.

usage: pack_block.py INPUT.csv OUTPUT.bin
"""
import struct
import sys
import zlib


def main():
    src, dst = sys.argv[1], sys.argv[2]
    with open(src, "rb") as f:
        text = f.read()
    stream = zlib.compress(text)  # default level: header 78 9C
    block = struct.pack("<I", zlib.crc32(stream) & 0xFFFFFFFF) + stream
    with open(dst, "wb") as f:
        f.write(block)


if __name__ == "__main__":
    main()
