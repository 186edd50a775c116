#!/usr/bin/env python3
"""Reassembles one GVSP block from captured UDP payloads.

Reads hex payloads (one datagram a line, as tshark's udp.payload field gives
them) on standard input; prints the image bytes of the block named by the
first argument: its payload packets' sizes on one line, then the bytes as
hex; nothing when the block is not whole.
"""
import sys


def main():
    block = int(sys.argv[1], 0)
    parts = {}
    leader = trailer = None
    for line in sys.stdin:
        line = line.strip().replace(":", "")
        if len(line) < 16:
            continue
        data = bytes.fromhex(line)
        if int.from_bytes(data[2:4], "big") != block:
            continue
        fmt = data[4]
        packet = int.from_bytes(data[5:8], "big")
        if fmt == 1:
            leader = packet
        elif fmt == 2:
            trailer = packet
        elif fmt == 3:
            parts[packet] = data[8:]
    if leader != 0 or trailer is None or sorted(parts) != list(range(1, trailer)):
        return
    print(" ".join(str(len(parts[i])) for i in range(1, trailer)))
    print(b"".join(parts[i] for i in range(1, trailer)).hex())


main()
