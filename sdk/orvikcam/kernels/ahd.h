#pragma once

// The steps the AHD kernels are built from, by sample width and output order,
// on scratch images placed by scalar::ahdImagesIn (conventions there).

#include "ahd_kernels.h"
#include "alignedbuffer.h"
#include "bandpool.h"

#include <cstdint>

namespace orvikcam {

using AhdImages8 = scalar::AhdImages<std::uint8_t>;
using AhdImages16 = scalar::AhdImages<std::uint16_t>;

// Both candidates (greens, then red and blue) and their YCbCr on the interior
// and the ring; `out` holds the border fill's result.
void AhdCandidates8Bgr(std::uint8_t code, const std::uint8_t table[16], int width, int height,
                       const std::uint8_t *raw, const std::uint8_t *out, int bits, int P, bool topDown,
                       const AhdImages8 &im);
void AhdCandidates8Rgb(std::uint8_t code, const std::uint8_t table[16], int width, int height,
                       const std::uint8_t *raw, const std::uint8_t *out, int bits, int P, bool topDown,
                       const AhdImages8 &im);
void AhdCandidates16Bgr(std::uint8_t code, const std::uint8_t table[16], int width, int height,
                        const std::uint16_t *raw, const std::uint16_t *out, int bits, int P, bool topDown,
                        const AhdImages16 &im);
void AhdCandidates16Rgb(std::uint8_t code, const std::uint8_t table[16], int width, int height,
                        const std::uint16_t *raw, const std::uint16_t *out, int bits, int P, bool topDown,
                        const AhdImages16 &im);

void AhdTolerances8(int width, int height, int P, const AhdImages8 &im);
void AhdTolerances16(int width, int height, int P, const AhdImages16 &im);
void AhdHomogeneity8(int width, int height, int P, const AhdImages8 &im);
void AhdHomogeneity16(int width, int height, int P, const AhdImages16 &im);

// Rows a band's phases advance by, and the refinement's tiles (columns are
// raised to at least max(2, rows)).
struct AhdTiling {
    int stepRows = 4;
    int tileRows = 16;
    int tileColumns = 128;
};

// The own AHD of a frame of at least 5 x 5 on the pool's bands (as many as
// run at once): each band's phases a few rows apart, the selection into
// the horizontal candidate, then the refinement by tiles in a wavefront
// (a tile after the one to its left and those above it up to one to the
// right), the same bytes as the raster order. `progress` holds the tile
// rows' counters. False, with nothing written, for a smaller frame or when
// no memory is left for the counters.
template <typename Sample>
bool ahdTiled(BandPool &pool, int minBandRows, AlignedBuffer &progress, std::uint8_t code,
              const std::uint8_t table[16], int width, int height, const Sample *raw, Sample *out, int bits, int P,
              bool topDown, bool redFirst, const scalar::AhdImages<Sample> &im, AhdTiling tiling = {});

// Red and blue are refined alike, so the twins of one width do the same.
void AhdRefine8Bgr(int width, int height, std::uint8_t *out, int bits, int P, bool topDown);
void AhdRefine8Rgb(int width, int height, std::uint8_t *out, int bits, int P, bool topDown);
void AhdRefine16Bgr(int width, int height, std::uint16_t *out, int bits, int P, bool topDown);
void AhdRefine16Rgb(int width, int height, std::uint16_t *out, int bits, int P, bool topDown);

} // namespace orvikcam
