#pragma once

// Steps of the adaptive homogeneity-directed demosaic, one instantiation per
// sample type, on images the caller owns (AhdImages). Raw row order
// throughout: row r of every scratch image is raw row r; only the output
// follows the top-down flag.
//
// Interior: 2 <= column <= width - 3, 2 <= row <= height - 3. The ring just
// outside it (rows 1 and height - 2, columns 1 and width - 2) is read by the
// steps; ahdCandidates fills it in both candidates and their YCbCr from the
// border fill's components, so that no step reads an undefined value.
//
// Interpolations form each sum first and divide it once, truncated toward
// zero, so that a flat field or a flat colour comes out unchanged.
//
// Selection: per interior pixel, the candidate whose homogeneity counts sum
// higher over the 3 x 3 window wins; on equal sums the horizontal one.

#include <cstddef>
#include <cstdint>

namespace orvikcam {

// The candidates' YCbCr as the steps take it: RgbToYcbcr8/16's values, in
// integers (out: Y, Cb, Cr).
void RgbToYcbcrExact8(std::uint8_t r, std::uint8_t g, std::uint8_t b, int bits, std::uint8_t out[3]);
void RgbToYcbcrExact16(std::uint16_t r, std::uint16_t g, std::uint16_t b, int bits, std::uint16_t out[3]);

} // namespace orvikcam

namespace orvikcam::scalar {

template <typename Sample>
struct AhdImages {
    Sample *candidate[2]; // horizontal, vertical: output layout, P components
    Sample *ycc[2];       // Y, Cb, Cr of each candidate, same layout
    Sample *lumaTolerance;   // one entry a pixel, width per row
    Sample *chromaTolerance;
    Sample *homogeneity[2];
};

// Bytes of the images for a frame of width x height with P components;
// SIZE_MAX when that does not fit a size_t.
template <typename Sample>
std::size_t ahdImageBytes(int width, int height, int P);

// Places the images in `block`, which holds ahdImageBytes(width, height, P)
// bytes aligned for Sample.
template <typename Sample>
AhdImages<Sample> ahdImagesIn(void *block, int width, int height, int P);

// Steps 2 to 4: greens, then red and blue of both candidates, then their
// YCbCr, on the interior and the ring. `out` holds the border fill's result.
// redFirst: component 0 is red (else component 2).
template <typename Sample>
void ahdCandidates(std::uint8_t code, const std::uint8_t table[16], int width, int height, const Sample *raw,
                   const Sample *out, int bits, int P, bool topDown, bool redFirst, const AhdImages<Sample> &im);

// The steps below that take rowBegin, rowEnd work on the interior rows among
// rowBegin .. rowEnd - 1 alone.

// Luminance and chroma tolerances of each interior pixel, stored in the
// map's sample type (8-bit maps keep the low 8 bits).
template <typename Sample>
void ahdTolerances(int width, int height, int P, const AhdImages<Sample> &im, int rowBegin = 0,
                   int rowEnd = 1 << 30);

// Zeroes both homogeneity maps over the rows, then counts each
// interior pixel's homogeneous neighbours (0..4) per candidate.
template <typename Sample>
void ahdHomogeneity(int width, int height, int P, const AhdImages<Sample> &im, int rowBegin = 0,
                    int rowEnd = 1 << 30);

// ahdTolerances then ahdHomogeneity over the rows, the same values (the
// YCbCr images hold samples of `bits` bits).
template <typename Sample>
void ahdTolerancesAndHomogeneity(int width, int height, int bits, int P, const AhdImages<Sample> &im, int rowBegin = 0,
                                 int rowEnd = 1 << 30);

// Copies the selected candidate of each interior pixel into the output.
template <typename Sample>
void ahdSelect(int width, int height, Sample *out, int P, bool topDown, const AhdImages<Sample> &im, int rowBegin = 0,
               int rowEnd = 1 << 30);

// The selection into the horizontal candidate's image: where the vertical
// one wins, its pixel replaces the horizontal one's. That image then holds
// the unrefined output (raw row order, its ring the border fill's).
template <typename Sample>
void ahdSelectInPlace(int width, int height, int P, const AhdImages<Sample> &im, int rowBegin = 0,
                      int rowEnd = 1 << 30);

// Median refinement of the interior, in place, in raster order of raw rows.
template <typename Sample>
void ahdRefine(int width, int height, Sample *out, int bits, int P, bool topDown);

// The refinement of raw row `row`, interior columns columnBegin .. columnEnd
// - 1. The raster order's reads hold when row r - 1 is refined through
// column columnEnd and row r + 1 not yet from column columnBegin - 1 on, so
// rows may run on several threads a few columns apart (a wavefront).
template <typename Sample>
void ahdRefineSpan(int width, int height, Sample *out, int bits, int P, bool topDown, int row, int columnBegin,
                   int columnEnd);

// ahdRefineSpan reading the unrefined pixels from `unrefined` (as left by
// ahdSelectInPlace) and the refined ones from the output: its result holds
// in any order that refines the pixels above and to the left of a pixel
// before it.
template <typename Sample>
void ahdRefineSpanFrom(int width, int height, Sample *out, const Sample *unrefined, int bits, int P, bool topDown,
                       int row, int columnBegin, int columnEnd);

// The steps by row bands: phase k (0 .. kAhdBandedPhases - 1) of every band
// must end before phase k + 1 of any, as each phase reads its inputs one
// row above and below; row arguments as in ahdTolerances (only the rows
// rowBegin .. rowEnd - 1 are written). Phase 0: border fill, candidate
// greens, the ring; 1: red, blue and YCbCr of the candidates; 2: tolerances
// and homogeneity; 3: selection. The refinement then runs once over the
// frame: each pixel reads refined pixels above and to its left.
constexpr int kAhdBandedPhases = 4;
template <typename Sample>
void ahdPhase(int phase, std::uint8_t code, const std::uint8_t table[16], int width, int height, const Sample *raw,
              Sample *out, int bits, int P, bool topDown, bool redFirst, const AhdImages<Sample> &im, int rowBegin,
              int rowEnd);

// The whole own method: border fill, and for frames of at least 5 x 5 the
// steps above. `im` must come from ahdImagesIn for this frame.
template <typename Sample>
void ahdDemosaic(std::uint8_t code, const std::uint8_t table[16], int width, int height, const Sample *raw,
                 Sample *out, int bits, int P, bool topDown, bool redFirst, const AhdImages<Sample> &im);

} // namespace orvikcam::scalar
