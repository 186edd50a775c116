#!/usr/bin/env python3
"""Independent reference for the shape geometry test.

Reads one case per line (x1 y1 x2 y2 x3 y3 x4 y4 count) and writes one line of
results per case, in the order the test compares them: circle through P1-P3
(cx cy r), foot of P4 on P1-P2 (fx fy), distance to that foot, distance of P4
to the line P1-P2, the regular polygon round P1 from P2 with count vertices,
the arc angles of [P1, P2, P3], and the two Bezier controls of the
Catmull-Rom segment P1-P4. Double-precision steps use Python floats (IEEE
double), single-precision steps numpy.float32, and the single-precision arc
tangent is the C library's atanf.
"""
import ctypes
import math
import sys

import numpy as np

F32 = np.float32
LIBM = ctypes.CDLL("libm.so.6")
LIBM.atanf.restype = ctypes.c_float
LIBM.atanf.argtypes = [ctypes.c_float]


def distance(a, b):
    dx = a[0] - b[0]
    dy = a[1] - b[1]
    return math.sqrt(dx * dx + dy * dy)


def circle(p1, p2, p3):
    c = 2 * (p2[0] - p1[0])
    d = 2 * (p2[1] - p1[1])
    f = 2 * (p3[0] - p2[0])
    g = 2 * (p3[1] - p2[1])
    h = p2[0] * p2[0] - p1[0] * p1[0] + p2[1] * p2[1] - p1[1] * p1[1]
    e = p3[0] * p3[0] - p2[0] * p2[0] + p3[1] * p3[1] - p2[1] * p2[1]
    l = g * c - f * d
    if abs(l) < 1e-5:
        l = 1e-5
    m = f * d - g * c
    if abs(m) < 1e-5:
        m = 1e-5
    center = ((g * h - e * d) / l, (f * h - e * c) / m)
    return [center[0], center[1], distance(center, p2)]


def foot(p, l1, l2):
    k = 10000.0 if l1[0] == l2[0] else (l2[1] - l1[1]) / (l2[0] - l1[0])
    if abs(k) < 1e-6:
        return (p[0], l1[1])
    if abs(k) > 100000:
        return (l1[0], p[1])
    n = l1[1] - k * l1[0]
    return ((p[0] + k * p[1] - n * k) / (k * k + 1), (k * k * p[1] + k * p[0] + n) / (k * k + 1))


def line_distance(l1, l2, p):
    d = np.array([l2[0] - l1[0], l2[1] - l1[1]], dtype=np.float64)
    length = float(np.sqrt(d[0] * d[0] + d[1] * d[1]))
    if length == 0:
        return distance(p, l1)
    cross = d[0] * (p[1] - l1[1]) - d[1] * (p[0] - l1[0])
    return float(abs(cross)) / length


def polygon(center, first, count):
    if count <= 2:
        return []
    rx = first[0] - center[0]
    ry = first[1] - center[1]
    out = []
    for i in range(count):
        a = 360.0 / count * 3.141592653589793 / 180 * i
        c = math.cos(a)
        s = math.sin(a)
        out += [rx * c - ry * s + center[0], rx * s + ry * c + center[1]]
    return out


def atan_degrees(q):
    f = F32(q)
    scaled = F32(LIBM.atanf(float(f))) * F32(180)
    return float(scaled) / 3.1415925


def direction(dx, dy):
    ax, ay = abs(dx), abs(dy)
    if dx > 0 and dy == 0:
        return 0.0
    if dx > 0 and dy < 0:
        return atan_degrees(ay / ax)
    if dx == 0 and dy < 0:
        return 90.0
    if dx < 0 and dy < 0:
        return atan_degrees(ax / ay) + 90
    if dx < 0 and dy == 0:
        return 180.0
    if dx < 0 and dy > 0:
        return atan_degrees(ay / ax) + 180
    if dx == 0 and dy > 0:
        return 270.0
    if dx > 0 and dy > 0:
        return atan_degrees(ax / ay) + 270
    return 0.0


def angle_arc(v, a, b):
    start = direction(a[0] - v[0], a[1] - v[1])
    end = direction(b[0] - v[0], b[1] - v[1])
    if end < start:
        end += 360
    return [start, end]


def control(ta, tmid, sa, smid, pa, pb, pc):
    ta, tmid, sa, smid = float(ta), float(tmid), float(sa), float(smid)
    k = 2.0 * ta + 3.0 * sa * smid + tmid
    value = (ta * pb - tmid * pa + k * pc) / (3.0 * sa * (sa + smid))
    with np.errstate(over="ignore"):
        return float(F32(value))


def catmull_rom(p0, p1, p2, p3):
    t1 = F32(distance(p0, p1))
    t2 = F32(distance(p1, p2))
    t3 = F32(distance(p2, p3))
    s1, s2, s3 = np.sqrt(t1), np.sqrt(t2), np.sqrt(t3)
    b1 = list(p1)
    if t1 != 0 and t2 != 0:
        b1 = [control(t1, t2, s1, s2, p0[i], p2[i], p1[i]) for i in (0, 1)]
    b2 = list(p2)
    if t3 != 0 and t2 != 0:
        b2 = [control(t3, t2, s3, s2, p3[i], p1[i], p2[i]) for i in (0, 1)]
    return b1 + b2


def main():
    source, target = sys.argv[1], sys.argv[2]
    with open(source) as cases, open(target, "w") as out:
        for line in cases:
            fields = line.split()
            if not fields:
                continue
            v = [float(x) for x in fields[:8]]
            count = int(fields[8])
            p1, p2, p3, p4 = (v[0], v[1]), (v[2], v[3]), (v[4], v[5]), (v[6], v[7])
            f = foot(p4, p1, p2)
            results = circle(p1, p2, p3)
            results += [f[0], f[1], distance(p4, f)]
            results.append(line_distance(p1, p2, p4))
            results += polygon(p1, p2, count)
            results += angle_arc(p1, p2, p3)
            results += catmull_rom(p1, p2, p3, p4)
            out.write(" ".join(repr(float(r)) for r in results) + "\n")


if __name__ == "__main__":
    main()
