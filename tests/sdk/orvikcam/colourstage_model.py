#!/usr/bin/env python3
"""Independent reference of the processor's colour stage for the tests.

Reads one job a line on stdin, tab-separated: a command and its arguments.
Arrays are raw little-endian files: uint8 for 8-bit images, uint16 otherwise;
tables are written as uint32 (histograms) or uint16 (everything else).

  tone <bits> <contrast> <brightness> <gamma> <out>
  computed <bits> <out>
  colour <bits> <bgr> <hue> <sat> <contrast> <brightness> <gamma> <w> <h> <P> <in> <out>
  hist <bits> <bgr> <w> <h> <P> <in> <out>        luma, red, green, blue (4 x 256 counts)
  gains <temperature> <tint> <out>                three gains
"""
import math
import sys

import numpy as np


def tone_table(bits, contrast, brightness, gamma):
    tmax = (1 << bits) - 1
    i = np.arange(tmax + 1, dtype=np.float64)
    if contrast == 0:
        C = np.arange(tmax + 1)
    else:
        d = (i - (tmax + 1) * 0.5 * contrast) / 255.0 + i
        C = np.where(d > tmax, tmax, np.where(d < 0, 0, np.trunc(d))).astype(np.int64)
    b = 2 * brightness
    ii = np.arange(tmax + 1, dtype=np.int64)
    if b == 0:
        B = ii
    elif b > 0:
        d = (255.0 / (255.0 - b) - 1.0) * i + i
        B = np.where(d > tmax, tmax, np.where(d < 0, 0, np.trunc(d))).astype(np.int64)
    else:
        prod = ii * b
        q = -((-prod) // 255)  # truncation toward zero of a negative product
        B = np.minimum(ii + q, tmax)
        B = np.maximum(B, 0)
    if gamma == 100:
        G = ii
    else:
        v = np.power(i / tmax, gamma / 100.0) * tmax
        G = np.where(v > tmax, tmax, np.trunc(v)).astype(np.int64)
    return G[B[C]].astype(np.int64)


def computed_curve(bits):
    M = (1 << bits) - 1
    f = lambda x: x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14)
    lg = lambda v: np.log10(np.clip(v, 0.0, 1.0))
    a, b, c = 0.5, 1.0, 1.0
    lo = a * c / 255.0
    E, L, K = lg(f(a)), lg(f(lo)), math.log10(0.0003035269835488375)
    x = np.arange(M + 1) / M * (a - lo) + lo
    v = lg(f(x))
    o = np.clip(10.0 ** ((E - v) / (E - L) * K * b), 0.0, 1.0)
    srgb = np.where(o <= 0.0031308, 12.92 * o, 1.055 * np.power(o, 1 / 2.4) - 0.055)
    r = np.where(o + 2.0 ** -52 >= 1.0, 1.0, np.clip(srgb, 0.0, 1.0))
    return np.trunc(r * M).astype(np.int64)


def hue_sat(hue, sat):
    t = hue * math.pi / 180.0
    d, c, s = sat / 128.0, math.cos(t), math.sin(t)
    return np.array([
        [0.299 + 0.701 * d * c + 0.16774 * d * s, 0.587 - 0.587 * d * c + 0.329309 * d * s,
         0.114 - 0.114 * d * c - 0.497049 * d * s],
        [0.299 - 0.299 * d * c - 0.328113 * d * s, 0.587 + 0.413 * d * c + 0.035467 * d * s,
         0.114 - 0.114 * d * c + 0.292646 * d * s],
        [0.299 - 0.299 * d * c + 1.249547 * d * s, 0.587 - 0.587 * d * c - 1.046339 * d * s,
         0.114 + 0.886 * d * c - 0.203207 * d * s]])


def stride(w, P, bits):
    n = w * P
    return (n + 3) & ~3 if bits == 8 else (n + 1) & ~1


def read_image(path, bits, w, h, P):
    dt = np.uint8 if bits == 8 else np.uint16
    flat = np.fromfile(path, dtype=dt).astype(np.int64)
    rows = flat.reshape(h, stride(w, P, bits))
    return rows, rows[:, :w * P].reshape(h, w, P)


def write_image(path, rows, bits):
    rows.astype(np.uint8 if bits == 8 else np.uint16).tofile(path)


def colour(bits, bgr, hue, sat, contrast, brightness, gamma, w, h, P, src, dst):
    M = (1 << bits) - 1
    rows, px = read_image(src, bits, w, h, P)
    tone = tone_table(bits, contrast, brightness, gamma)
    neutral_tone = contrast == 0 and gamma == 100 and brightness == 0
    neutral_hs = hue == 0 and sat == 128
    red, blue = (2, 0) if bgr else (0, 2)
    rgb = np.stack([px[:, :, red], px[:, :, 1], px[:, :, blue]], axis=-1)
    if neutral_tone and neutral_hs:
        out = rgb
    elif neutral_hs:
        out = tone[rgb]
    else:
        q = np.trunc(hue_sat(hue, sat) * 16384.0).astype(np.int64)
        s = np.einsum('ij,hwj->hwi', q, np.minimum(rgb, M))
        lv = np.where(s < 0, 0, np.minimum(s >> 14, M))
        out = lv if neutral_tone else tone[lv]
    px[:, :, red], px[:, :, 1], px[:, :, blue] = out[:, :, 0], out[:, :, 1], out[:, :, 2]
    rows[:, :w * P] = px.reshape(h, w * P)
    write_image(dst, rows, bits)


def hist(bits, bgr, w, h, P, src, dst):
    import cv2
    shift = max(0, bits - 8)
    _, px = read_image(src, bits, w, h, P)
    red, blue = (2, 0) if bgr else (0, 2)
    r, g, b = px[:, :, red], px[:, :, 1], px[:, :, blue]
    mask = 0xFF if bits == 8 else 0xFFFF
    luma = (np.trunc(0.299 * r + 0.587 * g + 0.114 * b).astype(np.int64) & mask) >> shift
    tables = []
    for ch in (luma, r >> shift, g >> shift, b >> shift):
        img = (ch & 0xFF).astype(np.uint8)
        tables.append(cv2.calcHist([img], [0], None, [256], [0, 256]).ravel())
    np.array(tables, dtype=np.uint32).tofile(dst)


def temperature_rgb(T):
    if T <= 4000:
        x = 2.7475e8 / T ** 3 - 985980 / T ** 2 + 1174.44 / T + 0.145986
    elif T <= 7000:
        x = 2967800 / T ** 2 - 4.607e9 / T ** 3 + 99.11 / T + 0.244063
    else:
        x = 1901800 / T ** 2 - 2.0064e9 / T ** 3 + 247.48 / T + 0.23704
    y = 2.87 * x - 3 * x * x - 0.275
    X, Y, Z = x / y, 1.0, (1 - x - y) / y
    R = 3.24071 * X - 1.53726 * Y - 0.498571 * Z
    G = -0.969258 * X + 1.87599 * Y + 0.0415557 * Z
    B = 0.0556352 * X - 0.203996 * Y + 1.05707 * Z
    m = max(R, G, B, 0.0)
    return R / m, G / m, B / m


def gains(T, tint, dst):
    if T == 6503 and tint == 1000:
        g = [256, 256, 256]
    else:
        if T != 6503:
            T = min(max(T, 2000), 15000)
        tint = min(max(tint, 200), 2500)
        r, gg, b = temperature_rgb(float(T))
        g = [math.trunc(256 / r), math.trunc(256 / (gg / (tint * 0.001))), math.trunc(256 / b)]
    np.array(g, dtype=np.uint16).tofile(dst)


def main():
    for line in sys.stdin:
        a = line.rstrip('\n').split('\t')
        if not a or not a[0]:
            continue
        cmd, n = a[0], [x for x in a[1:]]
        if cmd == 'tone':
            tone_table(*map(int, n[:4])).astype(np.uint16).tofile(n[4])
        elif cmd == 'computed':
            computed_curve(int(n[0])).astype(np.uint16).tofile(n[1])
        elif cmd == 'colour':
            colour(*map(int, n[:10]), n[10], n[11])
        elif cmd == 'hist':
            hist(*map(int, n[:5]), n[5], n[6])
        elif cmd == 'gains':
            gains(int(n[0]), int(n[1]), n[2])
        else:
            sys.exit('unknown job ' + cmd)


if __name__ == '__main__':
    main()
