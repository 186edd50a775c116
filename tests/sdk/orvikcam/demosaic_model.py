# Reference model of the VNG and PPG interiors, one site at a time, for
# byte-for-byte comparison with the kernels.
#   demosaic_model.py vng|ppg CODE BITS bgr|rgb W H RAW OUT
#   demosaic_model.py --jobs     (the same eight fields a line, tab-separated,
#                                 from standard input)
# RAW: W x H samples, uint16 little-endian. OUT: H x W x 3 uint16, rows top
# down, components in the output order; only rows and columns 2 .. size - 3
# are computed, the rest is 0. PPG's later passes need the border greens,
# so for PPG the model also computes the border fill.
import sys

import numpy as np

ORTHOGONAL = {
    "N": "(-1,0)/(1,0); (-2,0)/(0,0) | (-1,-1)/(1,-1); (-1,1)/(1,1); (-2,-1)/(0,-1); (-2,1)/(0,1)",
    "E": "(0,1)/(0,-1); (0,2)/(0,0) | (-1,1)/(-1,-1); (1,1)/(1,-1); (-1,2)/(-1,0); (1,2)/(1,0)",
    "W": "(0,-1)/(0,1); (0,-2)/(0,0) | (1,-1)/(1,1); (-1,-1)/(-1,1); (1,-2)/(1,0); (-1,-2)/(-1,0)",
    "S": "(1,0)/(-1,0); (2,0)/(0,0) | (1,1)/(-1,1); (1,-1)/(-1,-1); (2,1)/(0,1); (2,-1)/(0,-1)",
}
DIAGONAL_COLOUR = {
    "NE": "(-1,1)/(1,-1); (-2,2)/(0,0) | (-1,0)/(0,-1); (0,1)/(1,0); (-2,1)/(-1,0); (-1,2)/(0,1)",
    "SE": "(1,1)/(-1,-1); (2,2)/(0,0) | (1,0)/(0,-1); (0,1)/(-1,0); (2,1)/(1,0); (1,2)/(0,1)",
    "NW": "(-1,-1)/(1,1); (-2,-2)/(0,0) | (-1,0)/(0,1); (0,-1)/(1,0); (-2,-1)/(-1,0); (-1,-2)/(0,-1)",
    "SW": "(1,-1)/(-1,1); (2,-2)/(0,0) | (1,0)/(0,1); (0,-1)/(-1,0); (2,-1)/(1,0); (1,-2)/(0,-1)",
}
DIAGONAL_GREEN = {
    "NE": "(-1,1)/(1,-1); (-2,2)/(0,0); (-2,1)/(0,-1); (-1,2)/(1,0) |",
    "SE": "(1,1)/(-1,-1); (2,2)/(0,0); (2,1)/(0,-1); (1,2)/(-1,0) |",
    "NW": "(-1,-1)/(1,1); (-2,-2)/(0,0); (-2,-1)/(0,1); (-1,-2)/(1,0) |",
    "SW": "(1,-1)/(-1,1); (2,-2)/(0,0); (2,-1)/(0,1); (1,-2)/(-1,0) |",
}
STEPS = {"N": (-1, 0), "E": (0, 1), "W": (0, -1), "S": (1, 0),
         "NE": (-1, 1), "SE": (1, 1), "NW": (-1, -1), "SW": (1, -1)}
ORDER = ["N", "E", "W", "S", "NE", "SE", "NW", "SW"]


def parse(text):
    def pairs(part):
        out = []
        for item in part.split(";"):
            item = item.strip()
            if not item:
                continue
            a, b = item.split("/")
            out.append((tuple(int(v) for v in a.strip("() ").split(",")),
                        tuple(int(v) for v in b.strip("() ").split(","))))
        return out
    full, half = text.split("|")
    return pairs(full), pairs(half)


def table(bgr):
    B, R = (0, 2) if bgr else (2, 0)
    return [1, B, R, 1, R, 1, 1, B, B, 1, 1, R, 1, R, B, 1]


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def clamp(v, M):
    return 0 if v < 0 else (M if v > M else v)


def vng(raw, code, M, t):
    h, w = raw.shape
    out = np.zeros((h, w, 3), np.int64)
    for r in range(2, h - 2):
        for c in range(2, w - 2):
            def S(dr, dc):
                return int(raw[r + dr, c + dc])
            C = S(0, 0)
            k = t[code * 4 + (c & 1) * 2 + (r & 1)]
            tables = dict(ORTHOGONAL)
            tables.update(DIAGONAL_GREEN if k == 1 else DIAGONAL_COLOUR)
            grads = {}
            for d in ORDER:
                full, half = parse(tables[d])
                grads[d] = sum(abs(S(*a) - S(*b)) for a, b in full) + \
                    sum(abs(S(*a) - S(*b)) // 2 for a, b in half)
            T = min(grads.values()) + max(grads.values()) // 2
            chosen = [d for d in ORDER if grads[d] <= T]
            n = len(chosen)
            if k != 1:
                sx = sg = sy = 0
                for d in chosen:
                    dr, dc = STEPS[d]
                    sx += (C + S(2 * dr, 2 * dc)) // 2
                    if d in ("N", "S"):
                        sg += S(dr, 0)
                        sy += (S(dr, -1) + S(dr, 1)) // 2
                    elif d in ("E", "W"):
                        sg += S(0, dc)
                        sy += (S(-1, dc) + S(1, dc)) // 2
                    else:
                        sg += (S(dr, 0) + S(0, dc) + S(2 * dr, dc) + S(dr, 2 * dc)) // 4
                        sy += S(dr, dc)
                out[r, c, k] = C
                out[r, c, 1] = clamp(C + tdiv(sg - sx, n), M)
                out[r, c, 2 - k] = clamp(C + tdiv(sy - sx, n), M)
            else:
                H = t[code * 4 + ((c - 1) & 1) * 2 + (r & 1)]
                sg = sh = sv = 0
                for d in chosen:
                    dr, dc = STEPS[d]
                    if d in ("N", "S"):
                        sg += (C + S(2 * dr, 0)) // 2
                        sh += (S(0, -1) + S(0, 1) + S(2 * dr, -1) + S(2 * dr, 1)) // 4
                        sv += S(dr, 0)
                    elif d in ("E", "W"):
                        sg += (C + S(0, 2 * dc)) // 2
                        sh += S(0, dc)
                        sv += (S(-1, 0) + S(1, 0) + S(-1, 2 * dc) + S(1, 2 * dc)) // 4
                    else:
                        sg += S(dr, dc)
                        sh += (S(0, dc) + S(2 * dr, dc)) // 2
                        sv += (S(dr, 0) + S(dr, 2 * dc)) // 2
                out[r, c, 1] = C
                out[r, c, H] = clamp(C + tdiv(sh - sg, n), M)
                out[r, c, 2 - H] = clamp(C + tdiv(sv - sg, n), M)
    return out


def border_greens(raw, code, M, t, out):
    h, w = raw.shape
    for r in range(h):
        for c in range(w):
            if 2 <= r < h - 2 and 2 <= c < w - 2:
                continue
            own = t[code * 4 + (c & 1) * 2 + (r & 1)]
            total = [0, 0, 0]
            count = [0, 0, 0]
            for dr in (-1, 0, 1):
                for dc in (-1, 0, 1):
                    y, x = r + dr, c + dc
                    if (dr, dc) == (0, 0) or not (0 <= y < h and 0 <= x < w):
                        continue
                    col = t[code * 4 + (x & 1) * 2 + (y & 1)]
                    if col != own:
                        total[col] += int(raw[y, x])
                        count[col] += 1
            for k in range(3):
                if k == own:
                    out[r, c, k] = raw[r, c]
                elif count[k]:
                    out[r, c, k] = min(M, int(total[k] / count[k]))


def ht(l1, l2, l3, v1, v3):
    if l1 < l2 < l3 or l1 > l2 > l3:
        return v1 + tdiv((v3 - v1) * (l2 - l1), l3 - l1)
    return tdiv(2 * l2 - l1 - l3, 4) + (v1 + v3) // 2


def ppg(raw, code, M, t):
    h, w = raw.shape
    out = np.zeros((h, w, 3), np.int64)
    border_greens(raw, code, M, t, out)
    def kind(r, c):
        return t[code * 4 + (c & 1) * 2 + (r & 1)]
    inner = [(r, c) for r in range(2, h - 2) for c in range(2, w - 2)]
    for r, c in inner:
        def S(dr, dc):
            return int(raw[r + dr, c + dc])
        C = S(0, 0)
        k = kind(r, c)
        if k == 1:
            out[r, c, 1] = C
            continue
        grads = [
            ("N", abs(S(-1, 0) - S(1, 0)) + 2 * abs(S(-2, 0) - C),
             tdiv(3 * S(-1, 0) + S(1, 0) + C - S(-2, 0), 4)),
            ("E", abs(S(0, -1) - S(0, 1)) + 2 * abs(S(0, 2) - C),
             tdiv(3 * S(0, 1) + S(0, -1) + C - S(0, 2), 4)),
            ("W", abs(S(0, -1) - S(0, 1)) + 2 * abs(S(0, -2) - C),
             tdiv(3 * S(0, -1) + S(0, 1) + C - S(0, -2), 4)),
            ("S", abs(S(-1, 0) - S(1, 0)) + 2 * abs(S(2, 0) - C),
             tdiv(3 * S(1, 0) + S(-1, 0) + C - S(2, 0), 4)),
        ]
        best = min(g for _, g, _ in grads)
        estimate = next(e for _, g, e in grads if g == best)
        out[r, c, k] = C
        out[r, c, 1] = clamp(estimate, M)
    def g(r, c):
        return int(out[r, c, 1])
    for r, c in inner:
        if kind(r, c) != 1:
            continue
        S = lambda dr, dc: int(raw[r + dr, c + dc])
        H = kind(r, c - 1)
        out[r, c, H] = clamp(ht(g(r, c - 1), S(0, 0), g(r, c + 1), S(0, -1), S(0, 1)), M)
        out[r, c, 2 - H] = clamp(ht(g(r - 1, c), S(0, 0), g(r + 1, c), S(-1, 0), S(1, 0)), M)
    for r, c in inner:
        k = kind(r, c)
        if k == 1:
            continue
        S = lambda dr, dc: int(raw[r + dr, c + dc])
        C = S(0, 0)
        dne = abs(C - S(2, -2)) + abs(S(-2, 2) - C) + abs(S(-1, 1) - S(1, -1)) + \
            abs(g(r, c) - g(r + 1, c - 1)) + abs(g(r - 1, c + 1) - g(r, c))
        dnw = abs(C - S(2, 2)) + abs(S(-2, -2) - C) + abs(S(-1, -1) - S(1, 1)) + \
            abs(g(r, c) - g(r + 1, c + 1)) + abs(g(r - 1, c - 1) - g(r, c))
        if dnw < dne:
            y = ht(g(r - 1, c - 1), g(r, c), g(r + 1, c + 1), S(-1, -1), S(1, 1))
        else:
            y = ht(g(r - 1, c + 1), g(r, c), g(r + 1, c - 1), S(-1, 1), S(1, -1))
        out[r, c, 2 - k] = clamp(y, M)
    mask = np.zeros((h, w), bool)
    mask[2:h - 2, 2:w - 2] = True
    out[~mask] = 0
    return out


def run(method, code, bits, order, w, h, src, dst):
    code, bits, w, h = int(code), int(bits), int(w), int(h)
    M = (255 >> (8 - bits)) if bits <= 8 else (65535 >> (16 - bits))
    raw = np.fromfile(src, dtype="<u2").reshape(h, w)
    t = table(order == "bgr")
    out = (vng if method == "vng" else ppg)(raw, code, M, t)
    out.astype("<u2").tofile(dst)


def main():
    if sys.argv[1:2] == ["--jobs"]:
        for line in sys.stdin:
            if line.strip():
                run(*line.rstrip("\n").split("\t"))
    else:
        run(*sys.argv[1:9])


main()
