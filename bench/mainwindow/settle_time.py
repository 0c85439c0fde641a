#!/usr/bin/env python3
"""Starts a program on the current X display and prints the milliseconds
from its launch to its settled screen: the last change of the screen before
it stays unchanged for 1.5 s. Changes of fewer than 16 blocks of 32 x 32
pixels (a clock's seconds, a blinking caret) do not count.

  settle_time.py COMMAND [ARGS...]

SETTLE_LOG=1 prints each change counted, with its time and size.
"""
import hashlib
import os
import signal
import struct
import subprocess
import sys
import time

BLOCK = 32
QUIET_MS = 1500
TIMEOUT_MS = 30000
MIN_BLOCKS = 16


def grab():
    raw = subprocess.run(["xwd", "-root", "-silent"], stdout=subprocess.PIPE, check=True).stdout
    header_size, = struct.unpack(">I", raw[0:4])
    width, height = struct.unpack(">II", raw[16:24])
    bytes_per_line, = struct.unpack(">I", raw[48:52])
    ncolors, = struct.unpack(">I", raw[76:80])
    start = header_size + 12 * ncolors
    return raw[start:], width, height, bytes_per_line


def blocks(frame):
    """A digest of each 32 x 32 block, row of blocks by row of blocks."""
    data, width, height, bpl = frame
    step = BLOCK * (bpl // width)
    digests = []
    for by in range(0, height, BLOCK):
        rows = [data[y * bpl:(y + 1) * bpl] for y in range(by, min(by + BLOCK, height))]
        for bx in range(0, bpl, step):
            h = hashlib.blake2b(digest_size=8)
            for row in rows:
                h.update(row[bx:bx + step])
            digests.append(h.digest())
    return digests


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    previous = blocks(grab())
    start = time.monotonic()
    proc = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    last = -1
    while True:
        current = blocks(grab())
        t = (time.monotonic() - start) * 1000
        changed = sum(1 for a, b in zip(previous, current) if a != b)
        if changed >= MIN_BLOCKS:
            if os.environ.get("SETTLE_LOG"):
                print("%5d ms: %d blocks changed" % (t, changed), file=sys.stderr)
            last = t
            previous = current
        if (last >= 0 and t - last >= QUIET_MS) or t >= TIMEOUT_MS:
            break
        time.sleep(0.005)
    os.killpg(proc.pid, signal.SIGTERM)
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
    print(int(last))
    return 0


if __name__ == "__main__":
    sys.exit(main())
