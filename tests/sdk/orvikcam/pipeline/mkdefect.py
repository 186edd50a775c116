#!/usr/bin/env python3
"""Writes an orvikcam camera defect block (the camera-memory image read by
PlbInitDefect) for tests and ocprobe.

  mkdefect.py OUT [--lists JSON] [--serial TEXT] [options]

--lists: a JSON array, one entry per list; an entry is an array of groups
[xHigh, yHigh, [yLow...], [xLow...]] or an object {"count": C, "groups": [...]}
whose count overrides the sum of the groups. Entries are x = xHigh*255 + xLow,
y = yHigh*255 + yLow.

Faults for bad-input tests: --version (outer byte), --inner-version,
--list-count (N written), --ulen (U written), --length (L written),
--corrupt (flip compressed bytes), --pad (bytes of memory after the serial).
"""

import argparse
import bz2
import json
import struct
import sys


def list_bytes(entry):
    if isinstance(entry, dict):
        groups = entry.get("groups", [])
        count = entry.get("count")
    else:
        groups, count = entry, None
    body = b""
    total = 0
    for x_high, y_high, y_low, x_low in groups:
        if len(y_low) != len(x_low):
            raise ValueError("yLow and xLow differ in length")
        body += struct.pack("<BBH", x_high, y_high, len(y_low)) + bytes(y_low) + bytes(x_low)
        total += len(y_low)
    return struct.pack("<i", total if count is None else count) + body


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--lists", default="[]")
    ap.add_argument("--serial", default=None, help="up to 31 characters, zero-padded to 32 bytes")
    ap.add_argument("--serial-hex", default=None, help="the 32 serial bytes as hexadecimal")
    ap.add_argument("--version", default="2")
    ap.add_argument("--inner-version", default="2")
    ap.add_argument("--list-count", type=int, default=None)
    ap.add_argument("--ulen", type=int, default=None)
    ap.add_argument("--length", type=int, default=None)
    ap.add_argument("--corrupt", action="store_true")
    ap.add_argument("--truncate-inner", type=int, default=None, help="drop the expanded data's last bytes")
    ap.add_argument("--pad", type=int, default=0)
    a = ap.parse_args()

    lists = json.loads(a.lists)
    count = len(lists) if a.list_count is None else a.list_count
    inner = a.inner_version.encode("latin-1")[:1] + struct.pack("<H", count)
    for entry in lists:
        inner += list_bytes(entry)
    if a.truncate_inner:
        inner = inner[: len(inner) - a.truncate_inner]
    packed = bytearray(bz2.compress(inner))
    if a.corrupt:
        for i in range(10, min(len(packed), 30)):
            packed[i] ^= 0x5A
    length = 9 + len(packed) if a.length is None else a.length
    ulen = len(inner) if a.ulen is None else a.ulen
    block = struct.pack("<I", length) + a.version.encode("latin-1")[:1] + struct.pack("<I", ulen) + bytes(packed)
    if a.serial_hex is not None:
        serial = bytes.fromhex(a.serial_hex)
    elif a.serial is not None:
        serial = a.serial.encode("latin-1")[:31].ljust(32, b"\0")
    else:
        serial = b""
    with open(a.out, "wb") as f:
        f.write(block + serial + bytes(a.pad))
    return 0


if __name__ == "__main__":
    sys.exit(main())
