/*
 * Mirrors and turns images in place, for 8-bit and 16-bit samples. flipColumns, rotateQuarter and
 * rotateHalf switch the run-time P to a helper compiled for 1, 3 or 4 components, so the inner
 * loops have a fixed length; another P leaves the image untouched. flipRows swaps rows as bytes
 * and needs no such switch. Only the quarter turn takes a second buffer, because its row length
 * changes.
 */
#include "fliprotate_kernels.h"

#include "samples.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace orvikcam::scalar {

namespace {

template <typename Sample, int P>
inline void swapPixel(Sample *a, Sample *b)
{
    for (int k = 0; k < P; ++k)
        std::swap(a[k], b[k]);
}

// Swaps pixels inward from both ends: W = 5 exchanges 0 with 4 and 1 with 3 and leaves 2. The
// indices are signed, so W = 0 gives r = -1 and the loop does not start.
template <typename Sample, int P>
void reverseRow(Sample *row, int W)
{
    for (std::ptrdiff_t l = 0, r = W - 1; l < r; ++l, --r)
        swapPixel<Sample, P>(row + l * P, row + r * P);
}

template <typename Sample, int P>
void flipColumnsP(int W, int H, Sample *image)
{
    const std::ptrdiff_t stride = std::ptrdiff_t(rowStride<Sample>(std::size_t(W), P));
    for (int y = 0; y < H; ++y)
        reverseRow<Sample, P>(image + y * stride, W);
}

template <typename Sample, int P>
void rotateQuarterP(Sample *image, Sample *buffer, int W, int H, bool threeQuarters)
{
    const std::ptrdiff_t oldStride = std::ptrdiff_t(rowStride<Sample>(std::size_t(W), P));
    const std::ptrdiff_t newStride = std::ptrdiff_t(rowStride<Sample>(std::size_t(H), P));
    // The turned rows overwrite the same memory with another stride, so the source is first copied
    // whole, padding included. buffer must hold oldStride * H samples and must not overlap image.
    std::memcpy(buffer, image, std::size_t(oldStride) * std::size_t(H) * sizeof(Sample));
    // Tiles keep both the read and the write side in cache.
    constexpr int kTile = 32;
    for (int i0 = 0; i0 < W; i0 += kTile) {
        const int i1 = std::min(W, i0 + kTile);
        for (int j0 = 0; j0 < H; j0 += kTile) {
            const int j1 = std::min(H, j0 + kTile);
            for (int i = i0; i < i1; ++i) { // new row
                Sample *dst = image + i * newStride;
                // Each destination pixel (i, j) looks up its source. With W = 4 and H = 3, new (0,
                // 2) comes from old (2, 3) when threeQuarters is false and from old (0, 0) when it
                // is true.
                const std::ptrdiff_t c = threeQuarters ? i : W - 1 - i;
                for (int j = j0; j < j1; ++j) { // new column
                    const std::ptrdiff_t r = threeQuarters ? H - 1 - j : j;
                    const Sample *src = buffer + r * oldStride + c * P;
                    for (int k = 0; k < P; ++k)
                        dst[std::ptrdiff_t(j) * P + k] = src[k];
                }
            }
        }
    }
}

template <typename Sample, int P>
void rotateHalfP(Sample *image, int W, int H)
{
    const std::ptrdiff_t stride = std::ptrdiff_t(rowStride<Sample>(std::size_t(W), P));
    for (int i = 0; i < H / 2; ++i) {
        Sample *top = image + i * stride;
        Sample *bottom = image + std::ptrdiff_t(H - 1 - i) * stride;
        for (std::ptrdiff_t c = 0; c < W; ++c)
            swapPixel<Sample, P>(top + c * P, bottom + (W - 1 - c) * P);
    }
    // With odd H the middle row is its own partner and only needs reversing: for H = 5 the loop
    // pairs rows 0-4 and 1-3, leaving row 2.
    if (H & 1)
        reverseRow<Sample, P>(image + std::ptrdiff_t((H - 1) / 2) * stride, W);
}

} // namespace

template <typename Sample>
void flipColumns(int W, int H, Sample *image, int P)
{
    switch (P) {
    case 1: flipColumnsP<Sample, 1>(W, H, image); break;
    case 3: flipColumnsP<Sample, 3>(W, H, image); break;
    case 4: flipColumnsP<Sample, 4>(W, H, image); break;
    default: break;
    }
}

template <typename Sample>
void flipRows(int W, int H, Sample *image, int P)
{
    const std::size_t stride = rowStride<Sample>(std::size_t(W), std::size_t(P));
    // Pixel bytes only, so the padding of each row stays where it is.
    const std::size_t rowBytes = std::size_t(W) * std::size_t(P) * sizeof(Sample);
    for (int i = 0; i < H / 2; ++i) {
        Sample *a = image + std::ptrdiff_t(i) * std::ptrdiff_t(stride);
        Sample *b = image + std::ptrdiff_t(H - 1 - i) * std::ptrdiff_t(stride);
        std::swap_ranges(reinterpret_cast<std::uint8_t *>(a), reinterpret_cast<std::uint8_t *>(a) + rowBytes,
                         reinterpret_cast<std::uint8_t *>(b));
    }
}

template <typename Sample>
void rotateQuarter(Sample *image, Sample *buffer, int W, int H, int P, bool threeQuarters)
{
    switch (P) {
    case 1: rotateQuarterP<Sample, 1>(image, buffer, W, H, threeQuarters); break;
    case 3: rotateQuarterP<Sample, 3>(image, buffer, W, H, threeQuarters); break;
    case 4: rotateQuarterP<Sample, 4>(image, buffer, W, H, threeQuarters); break;
    default: break;
    }
}

template <typename Sample>
void rotateHalf(Sample *image, int W, int H, int P)
{
    switch (P) {
    case 1: rotateHalfP<Sample, 1>(image, W, H); break;
    case 3: rotateHalfP<Sample, 3>(image, W, H); break;
    case 4: rotateHalfP<Sample, 4>(image, W, H); break;
    default: break;
    }
}

// The template bodies are defined here, so other translation units can link only the sample types
// instantiated below.
template void flipColumns<std::uint8_t>(int, int, std::uint8_t *, int);
template void flipColumns<std::uint16_t>(int, int, std::uint16_t *, int);
template void flipRows<std::uint8_t>(int, int, std::uint8_t *, int);
template void flipRows<std::uint16_t>(int, int, std::uint16_t *, int);
template void rotateQuarter<std::uint8_t>(std::uint8_t *, std::uint8_t *, int, int, int, bool);
template void rotateQuarter<std::uint16_t>(std::uint16_t *, std::uint16_t *, int, int, int, bool);
template void rotateHalf<std::uint8_t>(std::uint8_t *, int, int, int);
template void rotateHalf<std::uint16_t>(std::uint16_t *, int, int, int);

} // namespace orvikcam::scalar
