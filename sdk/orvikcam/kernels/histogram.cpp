/*
 * Counts images into histograms and derives a level range from histograms. histogramTables clears
 * the caller's counts, has addHistogramCounts fill 256 bins a channel and, on request, publishes
 * them as fractions in the processor. histogramCallback instead counts at full bit depth and hands
 * its tables to a callback. levelLowOf and levelHighOf find the ends of a histogram of fractions
 * for CalcLevelRangeAuto, and showAeRegion inverts a rectangle of the image. The functions ending
 * in 8 and 16 check proc for null and forward to the templates.
 */
#include "colourstage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

namespace orvikcam {

namespace {

template <typename Sample, typename Fn>
void forEachPixel(int width, int height, const Sample *image, int P, Fn fn)
{
    const std::size_t stride = rowStride<Sample>(std::size_t(width), std::size_t(P));
    for (int y = 0; y < height; ++y) {
        const Sample *row = image + std::size_t(y) * stride;
        for (int x = 0; x < width; ++x)
            fn(row + std::size_t(x) * std::size_t(P));
    }
}

template <typename Sample>
bool countable(const PlProc<Sample> *proc, const Sample *image, int width, int height)
{
    const int P = proc->samplesPerPixel;
    return image && width > 0 && height > 0 && (P == 1 || P == 3 || P == 4);
}

// Bad input returns before the clear, so counts and the published tables keep their old contents.
// In mono only counts[0] is cleared and filled; the caller's other three rows are not touched.
template <typename Sample>
void histogramTables(PlProc<Sample> *proc, bool monochrome, const Sample *image, int width, int height, bool publish,
                     std::int32_t counts[4][256])
{
    if (!counts || !countable(proc, image, width, height))
        return;
    const bool mono = monochrome || proc->samplesPerPixel == 1;
    for (int k = 0; k < (mono ? 1 : 4); ++k)
        std::fill(counts[k], counts[k] + 256, 0);
    addHistogramCounts(proc, mono, image, width, height, counts);
    if (!publish)
        return;
    // Fractions are relative to the processor's size, so a channel adds up to 1 only when the
    // image has as many pixels. The image's own size serves when the processor has none.
    const double size = double(proc->procWidth) * double(proc->procHeight);
    const double divisor = size > 0 ? size : double(width) * double(height);
    // Taken after the counting, so the lock is held only for the copy. Mono repeats row 0 in all
    // four tables.
    std::lock_guard<std::mutex> lock(proc->histogramMutex);
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 256; ++i)
            proc->histogramTables[k][i] = float(double(counts[mono ? 0 : k][i]) / divisor);
}

template <typename Sample>
void histogramCallback(const PlProc<Sample> *proc, const Sample *image, int width, int height, bool monochrome,
                       FullHistogramCallback callback, void *context)
{
    const int P = proc->samplesPerPixel;
    if (!callback || !image || width <= 0 || height <= 0 || (P != 1 && P != 3 && P != 4))
        return;
    // One bin per sample value: 12 bits give n = 4096, with green starting at 4096 and blue at
    // 8192. Samples above M go into the last bin of their table.
    const std::size_t n = std::size_t(1) << std::clamp<int>(proc->bitDepth, 1, kSampleBits<Sample>);
    const std::uint32_t M = std::uint32_t(n - 1);
    const bool mono = monochrome || P == 1;
    std::vector<std::uint32_t> tables;
    try {
        tables.assign(mono ? n : 3 * n, 0);
    } catch (...) {
        // Without memory for the tables the callback is not called.
        return;
    }
    if (mono) {
        forEachPixel(width, height, image, P, [&](const Sample *px) { ++tables[std::min<std::uint32_t>(px[0], M)]; });
    } else {
        const int red = proc->bgr ? 2 : 0, blue = proc->bgr ? 0 : 2;
        forEachPixel(width, height, image, P, [&](const Sample *px) {
            ++tables[std::min<std::uint32_t>(px[red], M)];
            ++tables[n + std::min<std::uint32_t>(px[1], M)];
            ++tables[2 * n + std::min<std::uint32_t>(px[blue], M)];
        });
    }
    // Bit 15 marks a single table: 12-bit mono passes 0x800C. The tables are freed on return, so
    // the callback must copy what it keeps.
    callback(tables.data(), std::uint32_t(proc->bitDepth) + (mono ? 0x8000u : 0u), context);
}

template <typename Sample>
void showAeRegion(PlProc<Sample> *proc, Sample *image, int width, int height)
{
    // Advances before the checks, so rejected calls count too. One call in four draws nothing,
    // which makes the region blink.
    const std::uint32_t c = proc->aeRegionFrame++;
    const int P = proc->samplesPerPixel;
    if (c % 4 == 0 || !image || width <= 0 || height <= 0 || (P != 1 && P != 3 && P != 4))
        return;
    const PixelRect &r = proc->aeRegion;
    // Exclusive right and bottom; inside the image produced and the processing size.
    const int H = std::min(height, proc->procHeight > 0 ? proc->procHeight : height);
    const int x0 = std::max(0, r.left), x1 = std::min(width, r.right);
    const int y0 = std::max(0, r.top), y1 = std::min(H, r.bottom);
    const std::uint32_t M = maxSample<Sample>(proc->bitDepth);
    const std::size_t stride = rowStride<Sample>(std::size_t(width), std::size_t(P));
    const int n = std::min(P, 3);
    for (int y = y0; y < y1; ++y) {
        // Region rows count from the top; with H = 480 a bottom-up image holds row 0 at 479.
        const int outRow = proc->topDown ? y : H - 1 - y;
        if (outRow < 0 || outRow >= height)
            continue;
        Sample *row = image + std::size_t(outRow) * stride;
        for (int x = x0; x < x1; ++x)
            for (int k = 0; k < n; ++k) {
                Sample &v = row[std::size_t(x) * std::size_t(P) + std::size_t(k)];
                // Negative within the bit depth: at 8 bits 200 becomes 55. The min keeps a sample
                // above M from wrapping below zero.
                v = Sample(M - std::min<std::uint32_t>(v, M));
            }
    }
}

} // namespace

// Adds to counts without clearing them, so the caller zeroes them first or accumulates several
// images. Row 0 takes the gray value, rows 1 to 3 red, green and blue in either output order.
template <typename Sample>
void addHistogramCounts(const PlProc<Sample> *proc, bool monochrome, const Sample *image, int width, int height,
                        std::int32_t counts[4][256])
{
    if (!proc || !counts || !countable(proc, image, width, height))
        return;
    const int P = proc->samplesPerPixel;
    // Leaves the top 8 bits as the bin: at 12 bits, 2748 >> 4 is 171. Depths up to 8 are not
    // shifted.
    const int shift = std::max(0, int(proc->bitDepth) - 8);
    const std::uint32_t M = maxSample<Sample>(proc->bitDepth);
    if (monochrome || P == 1) {
        forEachPixel(width, height, image, P, [&](const Sample *px) { ++counts[0][(px[0] >> shift) & 0xFF]; });
        return;
    }
    const int red = proc->bgr ? 2 : 0, blue = proc->bgr ? 0 : 2;
    const double *wr = proc->grayWeights[0].data(), *wg = proc->grayWeights[1].data(), *wb = proc->grayWeights[2].data();
    const std::uint32_t lumaMask = sizeof(Sample) == 1 ? 0xFF : 0xFFFF;
    forEachPixel(width, height, image, P, [&](const Sample *px) {
        // Clamped before the lookup because the weight tables have M + 1 entries.
        const std::uint32_t r = std::min<std::uint32_t>(px[red], M), g = std::min<std::uint32_t>(px[1], M),
                            b = std::min<std::uint32_t>(px[blue], M);
        const double l = wr[r] + wg[g] + wb[b];
        // The test keeps a negative sum from being converted to unsigned, which is undefined.
        const std::uint32_t luma = l > 0.0 ? std::uint32_t(l) & lumaMask : 0;
        ++counts[0][(luma >> shift) & 0xFF];
        ++counts[1][(r >> shift) & 0xFF];
        ++counts[2][(g >> shift) & 0xFF];
        ++counts[3][(b >> shift) & 0xFF];
    });
}

void HistogramTables8(PlProc8 *proc, bool monochrome, const std::uint8_t *image, int width, int height, bool publish,
                      std::int32_t counts[4][256])
{
    if (proc)
        histogramTables(proc, monochrome, image, width, height, publish, counts);
}

void HistogramTables16(PlProc16 *proc, bool monochrome, const std::uint16_t *image, int width, int height,
                       bool publish, std::int32_t counts[4][256])
{
    if (proc)
        histogramTables(proc, monochrome, image, width, height, publish, counts);
}

void HistogramCallback8(const PlProc8 *proc, const std::uint8_t *image, int width, int height, bool monochrome,
                        FullHistogramCallback callback, void *context)
{
    if (proc)
        histogramCallback(proc, image, width, height, monochrome, callback, context);
}

void HistogramCallback16(const PlProc16 *proc, const std::uint16_t *image, int width, int height, bool monochrome,
                         FullHistogramCallback callback, void *context)
{
    if (proc)
        histogramCallback(proc, image, width, height, monochrome, callback, context);
}

void ShowAeRegion8(PlProc8 *proc, std::uint8_t *image, int width, int height)
{
    if (proc)
        showAeRegion(proc, image, width, height);
}

void ShowAeRegion16(PlProc16 *proc, std::uint16_t *image, int width, int height)
{
    if (proc)
        showAeRegion(proc, image, width, height);
}

template void addHistogramCounts(const PlProc8 *, bool, const std::uint8_t *, int, int, std::int32_t[4][256]);
template void addHistogramCounts(const PlProc16 *, bool, const std::uint16_t *, int, int, std::int32_t[4][256]);

// Sums bins from the dark end until the next one would move the total further from 0.006, and
// returns that next bin. With 0.004, 0.003, 0.5 the sum stops at 0.007 and the result is 2. An
// all-zero histogram never stops the loop and gives 0.
int levelLowOf(const float h[256])
{
    float s = 0.0f;
    for (int i = 0; i < 255; ++i) {
        s = s + h[i];
        if (std::fabs(double(s) + double(h[i + 1]) - 0.006) > std::fabs(double(s) - 0.006))
            return i + 1;
    }
    return 0;
}

// The same walk from the bright end: h[255] = 0.01 and h[254] = 0.1 give 254. An all-zero
// histogram gives 255.
int levelHighOf(const float h[256])
{
    float s = 0.0f;
    for (int i = 255; i >= 1; --i) {
        s = s + h[i];
        if (std::fabs(double(s) + double(h[i - 1]) - 0.006) > std::fabs(double(s) - 0.006))
            return i - 1;
    }
    return 255;
}

void CalcLevelRangeAuto(const float h1[256], const float h2[256], const float h3[256], const float h4[256], bool bgr,
                        std::uint8_t low[4], std::uint8_t high[4])
{
    // Channel k from these histograms.
    const float *src[4] = {bgr ? h4 : h2, h3, bgr ? h2 : h4, h1};
    // All four channels share the lowest low and the highest high: lows of 12, 20, 9 and 15 give
    // 9. An all-zero histogram therefore opens the range to 0..255.
    int L = 255, H = 0;
    for (const float *h : src)
        L = std::min(L, levelLowOf(h));
    for (const float *h : src)
        H = std::max(H, levelHighOf(h));
    for (int k = 0; k < 4; ++k) {
        low[k] = std::uint8_t(L);
        high[k] = std::uint8_t(H);
    }
    ORVIKCAM_LOG_IF(::orvikcam::kLogNormalMask, "%s: %hhu, %hhu", "CalcLevelRangeAuto", std::uint8_t(L),
                    std::uint8_t(H));
}

} // namespace orvikcam
