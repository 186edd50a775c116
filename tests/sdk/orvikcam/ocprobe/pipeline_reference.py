# OpenCV reference of ocprobe's process output: the plain output against
# OpenCV's bilinear demosaic (interior within 1), mirrored or turned outputs
# exactly against cv2.flip / cv2.rotate of the plain one.
# Arguments: raw.pgm plain.ppm code [other.ppm mirror rotate]...
import sys

import cv2
import numpy as np

# Our codes by their first two rows (0 G R / B G, 1 R G / G B, 2 B G / G R,
# 3 G B / R G) to OpenCV's names, which read the second row from its second pixel.
CODES = {0: cv2.COLOR_BayerGB2RGB, 1: cv2.COLOR_BayerBG2RGB, 2: cv2.COLOR_BayerRG2RGB, 3: cv2.COLOR_BayerGR2RGB}


def read(path):
    image = cv2.imread(path, cv2.IMREAD_UNCHANGED)
    if image is None:
        sys.exit(f"cannot read {path}")
    return image


raw = read(sys.argv[1])
plain = cv2.cvtColor(read(sys.argv[2]), cv2.COLOR_BGR2RGB)
code = int(sys.argv[3])
ref = cv2.cvtColor(raw, CODES[code])
if raw.dtype == np.uint16:
    bits = int(np.ceil(np.log2(int(raw.max()) + 1)))
    ref = (ref >> max(bits - 8, 0)).astype(np.uint8) if plain.dtype == np.uint8 else ref
inner = (slice(2, -2), slice(2, -2))
diff = np.abs(plain[inner].astype(np.int32) - ref[inner].astype(np.int32))
if diff.max() > 1:
    sys.exit(f"interior differs by {diff.max()} at {np.unravel_index(diff.argmax(), diff.shape)}")

finishes = sys.argv[4:]
if len(finishes) % 3:
    sys.exit("each other output needs its mirror and rotation")
for at in range(0, len(finishes), 3):
    other = cv2.cvtColor(read(finishes[at]), cv2.COLOR_BGR2RGB)
    mirror, rotate = int(finishes[at + 1]), int(finishes[at + 2])
    expected = plain
    if mirror:
        expected = cv2.flip(expected, {1: 1, 2: 0, 3: -1}[mirror])
    if rotate:
        expected = cv2.rotate(expected, {90: cv2.ROTATE_90_COUNTERCLOCKWISE, 180: cv2.ROTATE_180,
                                         270: cv2.ROTATE_90_CLOCKWISE}[rotate])
    if expected.shape != other.shape or not np.array_equal(expected, other):
        sys.exit(f"mirror {mirror} rotate {rotate}: shapes {expected.shape} {other.shape}, "
                 f"{int(np.count_nonzero(expected != other)) if expected.shape == other.shape else -1} samples differ")
