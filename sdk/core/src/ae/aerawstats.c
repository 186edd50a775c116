/*
 * Turns a raw Bayer image into the histogram and cell figures that exposure control works from.
 * Both entry points check their input before clearing any buffer, so a return of -1 leaves the
 * output as it was. One walks a grid of cells with overlapping 2x2 quads and centre weights; the
 * other takes the brightest sample of each quad in a window. Both scale by bitDepth and clamp
 * histogram indices through topBinned.
 */
#include "aecctx.h"

#include <string.h>

/* Phase codes by pattern, columns: (even row, even column), (odd, even),
 * (even, odd), (odd, odd). */
static const uint8_t kBayerPhase[4][4] = {
    { 2, 3, 0, 1 },
    { 0, 1, 2, 3 },
    { 3, 2, 1, 0 },
    { 1, 0, 3, 2 },
};

/* Only the parity of y and x counts: pattern 0 at y = 1, x = 0 selects column 1, so phase 3.
   Phases 0 and 3 mean the quad's greens sit top right and bottom left. A pattern outside 0-3
   yields phase 0. */
int AecBayerPhase(int pattern, int y, int x)
{
    if (pattern < 0 || pattern > 3)
        return 0;
    return kBayerPhase[pattern][(y & 1) | ((x & 1) << 1)];
}

static int rawImageAcceptable(const AeRawImage *image)
{
    /* A depth of at least 8 keeps the later shifts by depth - 8 and depth - 4 from going negative. */
    return image && image->samples && image->width >= 64 && image->height >= 64
           && image->bitDepth >= 8 && image->bitDepth <= 16;
}

static int outputAcceptable(const AeStatBuffers *out, int needOverExposure)
{
    return out && out->histogram && out->cellValues && (!needOverExposure || out->cellOverExposure)
           && out->binCount >= 1 && out->cellCount >= 1 && out->cellCount <= kAecGridCells;
}

static uint32_t topBinned(uint32_t index, int32_t bins)
{
    /* Needs bins >= 1, which outputAcceptable ensures; with 0 the subtraction would wrap to a huge
       index. */
    return index < (uint32_t)bins ? index : (uint32_t)bins - 1;
}

AE_CORE_EXPORT int orvikAeStatistic(const AeRawImage *image, AeStatBuffers *out)
{
    if (!rawImageAcceptable(image) || !outputAcceptable(out, 1))
        return -1;
    const size_t stride = (size_t)image->width;
    const int depth = image->bitDepth;
    /* Integer division: leftover columns at the right and rows at the bottom belong to no cell. */
    const int cellWidth = image->width / kAecGridSide;
    const int cellHeight = image->height / kAecGridSide;
    memset(out->histogram, 0, (size_t)out->binCount * sizeof out->histogram[0]);
    memset(out->cellValues, 0, (size_t)out->cellCount * sizeof out->cellValues[0]);
    memset(out->cellOverExposure, 0, (size_t)out->cellCount * sizeof out->cellOverExposure[0]);

    for (int i = 0; i < out->cellCount; ++i) {
        const int row = i / kAecGridSide;
        const int column = i % kAecGridSide;
        const uint32_t weight = (uint32_t)aecCenterWeight(i);
        uint64_t sum = 0;
        uint32_t quads = 0;
        uint32_t over = 0;
        /* Stops one row short so the quad's bottom row stays in this cell; quads advance by one
           pixel and overlap. */
        for (int y = row * cellHeight; y < (row + 1) * cellHeight - 1; ++y) {
            const uint16_t *top = image->samples + (size_t)y * stride;
            const uint16_t *bottom = top + stride;
            for (int x = column * cellWidth; x < (column + 1) * cellWidth - 1; ++x) {
                const int phase = AecBayerPhase(image->bayerPattern, y, x);
                uint32_t g1, g2, a, b;
                if (phase == 0 || phase == 3) {
                    g1 = top[x + 1];
                    g2 = bottom[x];
                    a = top[x];
                    b = bottom[x + 1];
                } else {
                    g1 = top[x];
                    g2 = bottom[x + 1];
                    a = top[x + 1];
                    b = bottom[x];
                }
                const uint32_t g = (g1 + g2) >> 1;
                /* Full-scale 8-bit samples give (765 * 85) >> 8 = 254; the shift by depth keeps
                   that scale for deeper images, so the limit of 200 fits them too. */
                const uint32_t luma = ((g + a + b) * 85u) >> depth;
                sum += luma;
                ++quads;
                if (luma > 200)
                    ++over;
                /* Keeps the top four bits: a 12-bit 4095 becomes 15, which lands in bin 7 if
                   binCount is 8. */
                const int shift = depth - 4;
                out->histogram[topBinned(a >> shift, out->binCount)] += weight;
                out->histogram[topBinned(g >> shift, out->binCount)] += weight;
                out->histogram[topBinned(b >> shift, out->binCount)] += weight;
            }
        }
        /* Rounded mean: a sum of 7 over 2 quads gives (7 + 1) / 2 = 4. */
        out->cellValues[i] = quads ? (uint32_t)((sum + quads / 2) / quads) : 0;
        out->cellOverExposure[i] = (float)over;
    }
    return 0;
}

static uint32_t quadMaximum(const uint16_t *top, const uint16_t *bottom, int x)
{
    uint32_t m = top[x];
    if (top[x + 1] > m)
        m = top[x + 1];
    if (bottom[x] > m)
        m = bottom[x];
    if (bottom[x + 1] > m)
        m = bottom[x + 1];
    return m;
}

/* cellOverExposure may be null here and is not written. */
AE_CORE_EXPORT int orvikAeStatisticOp(const AeRawImage *image, AeStatBuffers *out, const AeRoi *window)
{
    if (!rawImageAcceptable(image) || !outputAcceptable(out, 0) || !window)
        return -1;
    const AecWindow fitted = aecFitWindow(window->x, window->y, window->width, window->height,
                                          image->width, image->height);
    memset(out->histogram, 0, (size_t)out->binCount * sizeof out->histogram[0]);
    memset(out->cellValues, 0, (size_t)out->cellCount * sizeof out->cellValues[0]);

    const size_t stride = (size_t)image->width;
    const int depth = image->bitDepth;
    const int64_t right = fitted.x + fitted.width;
    const int64_t bottomEdge = fitted.y + fitted.height;
    /* Rows stop two above the last and groups start below width - 2, so every
     * quad lies inside the buffer; on odd widths the last group's second quad
     * reaches the first column of the next rows. */
    uint32_t sum = 0;
    for (int64_t y = fitted.y; y < bottomEdge; y += 2) {
        const uint16_t *top = image->samples + (size_t)y * stride;
        const uint16_t *bottom = top + stride;
        for (int64_t x = fitted.x; x < right; x += 4) {
            for (int q = 0; q < 2; ++q) {
                const uint32_t m = quadMaximum(top, bottom, (int)x + 2 * q);
                out->histogram[topBinned(m >> (depth - 4), out->binCount)] += 1;
                sum += m >> (depth - 8);
            }
        }
    }
    /* The cells all receive the same window total, not a mean. */
    for (int i = 0; i < out->cellCount; ++i)
        out->cellValues[i] = sum;
    return 0;
}
