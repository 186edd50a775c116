#!/usr/bin/env python3
"""Independent reference for the overlay shapes' arithmetic.

Reads a JSON object {"polygons": [[x, y, x, y, ...], ...], "regular": [[cx, cy,
n], ...]} and writes {"areas": [...], "regular": [[x, y, ...], ...]}: each
polygon's area by shapely, and the vertices of each regular polygon of radius
250 round (cx, cy), rotated with numpy in double precision and truncated
toward zero.
"""
import json
import sys

import numpy as np
from shapely.geometry import Polygon


def regular(cx, cy, n):
    i = np.arange(n, dtype=np.float64)
    theta = 360.0 / n * 3.1415926 / 180 * i + 1.5707963
    xs = np.trunc(250 * np.cos(theta) + cx).astype(np.int64)
    ys = np.trunc(250 * np.sin(theta) + cy).astype(np.int64)
    out = []
    for x, y in zip(xs, ys):
        out += [int(x), int(y)]
    return out


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        cases = json.load(f)
    areas = []
    for flat in cases["polygons"]:
        points = list(zip(flat[0::2], flat[1::2]))
        areas.append(Polygon(points).area if len(points) >= 3 else 0.0)
    result = {"areas": areas, "regular": [regular(*r) for r in cases["regular"]]}
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        json.dump(result, f)


if __name__ == "__main__":
    main()
