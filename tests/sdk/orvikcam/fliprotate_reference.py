# Reference mirrors and turns for the kernel tests: numpy's flip and rot90 on
# the images a manifest names. Each line: name dtype height width components op.
import sys

import numpy as np

OPS = {
    "flip1": lambda a: np.flip(a, axis=1),
    "flip2": lambda a: np.flip(a, axis=0),
    "flip3": lambda a: np.flip(a, axis=(0, 1)),
    "rot1": lambda a: np.rot90(a, k=1),
    "rot2": lambda a: np.rot90(a, k=2),
    "rot3": lambda a: np.rot90(a, k=3),
}

folder = sys.argv[1]
with open(f"{folder}/manifest.txt") as manifest:
    for line in manifest:
        name, dtype, h, w, p, op = line.split()
        data = np.fromfile(f"{folder}/{name}.in", dtype=np.dtype(dtype).newbyteorder("<"))
        image = data.reshape(int(h), int(w), int(p))
        np.ascontiguousarray(OPS[op](image)).tofile(f"{folder}/{name}.out")
