# Reference of the control SDK's Bayer conversions, one pixel at a time.
#   demosaic_reference.py METHOD W H RAW OUT [WIDE]
# METHOD 0: RAW is W x H bytes; 1 and 2: W x H uint16 little-endian (shifted
# right by 2 or 4 for the 8-bit output). OUT: H x W x 3 bytes; WIDE (methods
# 1, 2): H x W x 3 uint32 little-endian with the full samples.
import struct
import sys


def convert(method, w, h, samples):
    shift = {0: 0, 1: 2, 2: 4}[method]
    p8 = [(v >> shift) & 0xFF for v in samples]

    def run(p):
        out = [0] * (w * h * 3)

        def put(y, x, rgb):
            i = (y * w + x) * 3
            out[i:i + 3] = rgb

        def at(y, x):
            return p[y * w + x]

        for y in range(0, h, 2):
            for x in range(0, w, 2):
                first, third = at(y, x), at(y + 1, x + 1)
                interior = method != 0 and 2 <= y < h - 2 and 2 <= x < w - 2
                if interior:
                    g00 = (at(y - 1, x) + at(y, x - 1) + at(y, x + 1) + at(y + 1, x)) // 4
                    g11 = (at(y, x + 1) + at(y + 1, x) + at(y + 1, x + 2) + at(y + 2, x + 1)) // 4
                    put(y, x, [first, g00, third])
                    put(y, x + 1, [first, g11, third])
                    put(y + 1, x, [first, at(y + 1, x), third])
                    put(y + 1, x + 1, [first, g11, third])
                else:
                    for dx in (0, 1):
                        put(y, x + dx, [first, at(y, x + 1), third])
                        put(y + 1, x + dx, [first, at(y + 1, x), third])
        return out

    return run(p8), (run(samples) if method else None)


def main():
    method, w, h = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    raw = open(sys.argv[4], "rb").read()
    if method == 0:
        samples = list(raw[:w * h])
    else:
        samples = list(struct.unpack("<%dH" % (w * h), raw[:2 * w * h]))
    out, wide = convert(method, w, h, samples)
    open(sys.argv[5], "wb").write(bytes(out))
    if wide is not None:
        open(sys.argv[6], "wb").write(struct.pack("<%dI" % len(wide), *wide))


if __name__ == "__main__":
    main()
