# Writes scikit-image's colour samples (cropped to even sizes) as truth (P6)
# and as R G / G B mosaics (P5) into a folder, and prints OpenCV's bilinear
# CPSNR of each: "name width height cpsnr", 3 channels, 10-pixel border left out.
import sys

import cv2
import numpy as np
import skimage.data

NAMES = ["astronaut", "chelsea", "coffee", "rocket", "immunohistochemistry"]
BORDER = 10


def cpsnr(a, b):
    a = a[BORDER:-BORDER, BORDER:-BORDER].astype(np.float64)
    b = b[BORDER:-BORDER, BORDER:-BORDER].astype(np.float64)
    return 10 * np.log10(255.0 ** 2 / np.mean((a - b) ** 2))


folder = sys.argv[1]
for name in NAMES:
    rgb = getattr(skimage.data, name)()[:, :, :3]
    h, w = rgb.shape[0] & ~1, rgb.shape[1] & ~1
    rgb = np.ascontiguousarray(rgb[:h, :w])
    mosaic = np.empty((h, w), np.uint8)
    mosaic[0::2, 0::2] = rgb[0::2, 0::2, 0]
    mosaic[0::2, 1::2] = rgb[0::2, 1::2, 1]
    mosaic[1::2, 0::2] = rgb[1::2, 0::2, 1]
    mosaic[1::2, 1::2] = rgb[1::2, 1::2, 2]
    with open(f"{folder}/{name}.ppm", "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h) + rgb.tobytes())
    with open(f"{folder}/{name}.pgm", "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (w, h) + mosaic.tobytes())
    opencv = cv2.cvtColor(mosaic, cv2.COLOR_BayerBG2RGB)
    print(name, w, h, "%.4f" % cpsnr(opencv, rgb))
