"""Reference binning with numpy: reshape-and-sum blocks (Bayer: each phase
a[dy::2, dx::2] binned on its own and interleaved back), then clamp, wrap or
floor-divide; the output overwrites the start of a copy of the input.

Usage: binning_reference.py CASES. Each line of CASES, fields separated by tabs:
    name path kind width height factor mode bits colour
kind is 8, 16 or rgb; mode Sum, Add or Avg. Prints "name sha256" per case,
the hash of the whole buffer after binning."""
import hashlib
import sys

import numpy as np


def bin_case(path, kind, w, h, n, mode, bits, colour):
    dtype = np.uint16 if kind == "16" else np.uint8
    buf = np.fromfile(path, dtype=dtype)
    ow, oh = (w // n) & ~1, (h // n) & ~1
    out = buf.copy()
    if ow == 0 or oh == 0:
        return out
    if kind == "rgb":
        a = buf.reshape(h, w, 3).astype(np.int64)
        s = a[: oh * n, : ow * n].reshape(oh, n, ow, n, 3).sum(axis=(1, 3))
    else:
        a = buf.reshape(h, w).astype(np.int64)
        if not colour:
            s = a[: oh * n, : ow * n].reshape(oh, n, ow, n).sum(axis=(1, 3))
        else:
            s = np.zeros((oh, ow), np.int64)
            for dy in (0, 1):
                for dx in (0, 1):
                    phase = a[dy::2, dx::2][: oh // 2 * n, : ow // 2 * n]
                    s[dy::2, dx::2] = phase.reshape(oh // 2, n, ow // 2, n).sum(axis=(1, 3))
    if mode == "Sum":
        top = 255 if kind != "16" else 65535 >> (16 - bits)
        r = np.minimum(s, top)
    elif mode == "Add":
        r = s % (65536 if kind == "16" else 256)
    else:
        r = s // (n * n)
    flat = r.astype(dtype).ravel()
    out[: flat.size] = flat
    return out


def main():
    with open(sys.argv[1]) as cases:
        for line in cases:
            name, path, kind, w, h, n, mode, bits, colour = line.rstrip("\n").split("\t")
            out = bin_case(path, kind, int(w), int(h), int(n), mode, int(bits), int(colour))
            print(name, hashlib.sha256(out.tobytes()).hexdigest())


if __name__ == "__main__":
    main()
