#pragma once

// The operations of the library, one file each (op_<kind>.cpp). An operation
// validates every record field it reads (kBadArguments otherwise), writes its
// results into the record and answers a code of algorithmresult.h. It may
// throw; the dispatcher's guard turns exceptions into codes.
//
// On entry record.completion is a no-op. An operation whose outputs the
// library allocates sets record.completion to a function that owns them, so
// they are freed when the caller calls it, when the next call on the record
// replaces it, or when the record is destroyed, whichever comes first.

struct OrvikSignal;

namespace ORVIK {
namespace ALGORITHM {

struct AlgorithmState;

using Operation = int (*)(OrvikSignal &record, AlgorithmState &state);

// 8: inputs[0] sharpened in place by an unsharp mask, taps intParams[0], amount intParams[1] / 100.
int sharpen(OrvikSignal &record, AlgorithmState &state);
// 10: live [result, candidate] -> result fused (state until 643); files: paths -> BGR output.
int depthFusion(OrvikSignal &record, AlgorithmState &state);
// 6: inputPoints (control points) -> pointLists[0], 256 points x 0..255, monotone cubic.
int toneCurve(OrvikSignal &record, AlgorithmState &state);
// 12: in place (or into outputs[0]) mirror intParams[0], flip intParams[1]; 8-bit, inChannels.
int mirrorFlip(OrvikSignal &record, AlgorithmState &state);
// 18: paths[0] -> library-made pixels in outputs[0], intResults {h, w, channels, type}.
int readImageFile(OrvikSignal &record, AlgorithmState &state);
// 21: inputs[0] RGB48 (host order) -> outputs[0] RGB24, method intParams[0].
int rgb48ToRgb24(OrvikSignal &record, AlgorithmState &state);
// 601: inputPoints (two ends) on inputs[0] RGB24 -> outputPoints, the ends snapped to edges.
int snapLineToEdges(OrvikSignal &record, AlgorithmState &state);

// 631: inputs [a, b] -> doubleResults[0] = SSIM x 100 of their luminance.
int similarity(OrvikSignal &record, AlgorithmState &state);
// 637: inputs[0] RGB24 -> intResults {low, high}, ratios doubleParams {below, above}.
int autoLevelRange(OrvikSignal &record, AlgorithmState &state);
// 642: fluorescence fusion (local variance, brightest where flat); live or files as 10.
int fluorescenceFusion(OrvikSignal &record, AlgorithmState &state);
// 643: drops the object's fusion run; a null record is fine.
int endFusion(OrvikSignal &record, AlgorithmState &state);
// 600: inputs [reference, current] -> outputRecords[0] {x, y, ncc, overlap}; 0 when unsure.
int stitchOffset(OrvikSignal &record, AlgorithmState &state);
// 632: inputs[0] -> doubleResults {score 0..1, raw re-blur share}.
int sharpness(OrvikSignal &record, AlgorithmState &state);
// 633: filePaths -> library-made BGR mosaic in outputs[0], intResults {h, w, 3}.
int stitchFiles(OrvikSignal &record, AlgorithmState &state);

// 635: inputs [tile, background, mask] -> the tile blended in place over its overlap.
int blendTile(OrvikSignal &record, AlgorithmState &state);
// 910: inputs[0] becomes the stabiliser reference, max shift doubleParams {mx, my}.
int stabiliseReference(OrvikSignal &record, AlgorithmState &state);
// 911: inputs[0] shifted in place onto the reference; 0 without a matching reference.
int stabilise(OrvikSignal &record, AlgorithmState &state);

} // namespace ALGORITHM
} // namespace ORVIK
