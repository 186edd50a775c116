#!/usr/bin/env python3
"""Reference of the in-place row crop: the window as a numpy slice, then the
tail that follows the full frame, written over the start of the buffer.
Usage: crop_reference.py IN OUT W H w n x y b t"""
import sys

import numpy as np


def main():
    src, dst = sys.argv[1], sys.argv[2]
    W, H, w, n, x, y, b, t = (int(v) for v in sys.argv[3:11])
    data = np.fromfile(src, dtype=np.uint8)
    frame = data[: W * H * b].reshape(H, W, b)
    window = frame[y : y + n, x : x + w, :].reshape(-1)
    tail = data[W * H * b : W * H * b + t] if t > 0 else data[:0]
    out = data.copy()
    moved = np.concatenate([window, tail])
    out[: moved.size] = moved
    out.tofile(dst)


if __name__ == "__main__":
    main()
