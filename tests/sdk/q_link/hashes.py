#!/usr/bin/env python3
"""The l_hash functions dx, rs, js and ap, written apart from the SDK's code.

Reads dx's constants from sdk/q_link/base/qlinkconstants.h. Usage:
  hashes.py FILE   one "dx rs js ap" line per hex-encoded line of FILE
"""
import os
import re
import sys

MASK = 0xFFFFFFFF
HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                      "..", "..", "..", "sdk", "q_link", "base", "qlinkconstants.h")


def constants():
    with open(HEADER, encoding="utf-8") as f:
        text = f.read()
    values = dict(re.findall(r"constexpr std::uint32_t (k\w+) = (0x[0-9A-Fa-f]+|\d+)u;", text))
    return {name: int(value, 0) for name, value in values.items()}


C = constants()


def signed_bytes(data):
    # Each byte as a signed 8-bit value widened to 32 bits.
    return [(b - 256 if b > 127 else b) & MASK for b in data]


def dx(data):
    a, b = C["kDxSeedA"], C["kDxSeedB"]
    for c in signed_bytes(data):
        x = (((c * C["kDxMultiplier"]) & MASK) ^ b) + a
        x &= MASK
        if x & 0x80000000:
            x = (x - C["kDxReduction"]) & MASK
        a, b = b, x
    return (2 * b) & MASK


def rs(data):
    h, a = 0, 63689
    for c in signed_bytes(data):
        h = (h * a + c) & MASK
        a = (a * 378551) & MASK
    return h


def js(data):
    h = C["kJsSeed"]
    for c in signed_bytes(data):
        h ^= ((h << 5) + (h >> 2) + c) & MASK
        h &= MASK
    return h


def ap(data):
    h = 0xAAAAAAAA
    for i, c in enumerate(signed_bytes(data)):
        if i % 2 == 0:
            h ^= ((h << 7) ^ ((c * (h >> 3)) & MASK)) & MASK
        else:
            h ^= (~(((h << 11) + (c ^ (h >> 5))) & MASK)) & MASK
        h &= MASK
    return h


def main():
    with open(sys.argv[1], encoding="ascii") as f:
        for line in f:
            data = bytes.fromhex(line.strip())
            print(dx(data), rs(data), js(data), ap(data))


if __name__ == "__main__":
    main()
