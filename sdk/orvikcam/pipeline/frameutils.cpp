/*
 * Holds small frame steps: inversion, output fitting, Bayer code shifts and defect repair work on
 * plain pointers and sizes and keep no state. The two templates work on a processor instead. One
 * hands its white-balance values to the hooks, the other turns the sums in flatSums into flatGains
 * and then raises flatFieldReady.
 */
#include "frameutils.h"

#include "fitoutput_p.h"
#include "implcfg.h"
#include "plbase.h"

#include <algorithm>
#include <cstring>

namespace orvikcam {

void NegativeImage8(std::uint8_t *image, int width, int height, int bytesPerPixel, bool simd)
{
    Negative8(image, width, height, bytesPerPixel, simd);
}

void NegativeImage16(std::uint16_t *image, int width, int height, int samplesPerPixel, int bits, bool simd)
{
    Negative16(image, width, height, samplesPerPixel, bits, simd);
}

void FitOutputSize(int ow, int oh, int sw, int sh, std::uint8_t *out, std::uint8_t *source, int bytesPerPixel)
{
    fitOutput<std::uint8_t>(ow, oh, sw, sh, out, source, bytesPerPixel);
}

// An odd column flips bit 0 of the code and an odd row flips bit 1, so only the parity of the
// offset matters: code 0 becomes 1 at (3, 2) and 3 at (3, 5).
std::uint8_t BayerCodeAtOffset(std::uint8_t code, int x, int y)
{
    // Columns: x odd y even, x even y odd, x odd y odd.
    static const std::uint8_t table[4][3] = {{1, 2, 3}, {0, 3, 2}, {3, 0, 1}, {2, 1, 0}};
    code &= 3;
    const bool xo = (x & 1) != 0, yo = (y & 1) != 0;
    if (!xo && !yo)
        return code;
    return table[code][xo && yo ? 2 : (xo ? 0 : 1)];
}

void RepairDefectsYuv(int count, const DefectEntry *entries, int width, int height, std::uint8_t *frame)
{
    if (!entries || !frame || width <= 0 || height <= 0)
        return;
    const std::size_t pitch = std::size_t(width) * 2;
    for (int i = 0; i < count; ++i) {
        const DefectEntry &e = entries[i];
        if (!e.interior)
            continue;
        const int x = e.x, y = e.y;
        // The neighbours used below must lie inside the frame.
        if (y < 1 || y > height - 2 || x >= width)
            continue;
        std::uint8_t *p = frame + std::size_t(y) * pitch + std::size_t(2 * x);
        const int above = p[-std::ptrdiff_t(pitch)], below = p[pitch];
        // Only the first byte of the pixel is replaced. Odd columns use just the rows above and
        // below, so they need no horizontal check; even columns also read two bytes either way and
        // are skipped at both side edges.
        if (x & 1) {
            *p = std::uint8_t((above + below) >> 1);
        } else {
            if (x < 1 || x > width - 2)
                continue;
            *p = std::uint8_t((p[-2] + p[2] + above + below) >> 2);
        }
    }
}

void RepairDefectsRgb24(int count, const DefectEntry *entries, int width, int height, std::uint8_t *frame,
                        const PixelRect *region)
{
    if (!entries || !frame || width <= 0 || height <= 0)
        return;
    int w = width, h = height;
    // Region bounds are inclusive and frame then holds the region alone, so the pitch follows its
    // clipped width: left 100 and right 899 in an 800-wide frame give w = 700.
    if (region) {
        w = std::min(region->right, width - 1) - region->left + 1;
        h = std::min(region->bottom, height - 1) - region->top + 1;
        if (region->left < 0 || region->top < 0 || w <= 0 || h <= 0)
            return;
    }
    const std::size_t pitch = std::size_t(w) * 3;
    for (int i = 0; i < count; ++i) {
        int x = entries[i].x, y = entries[i].y;
        if (region) {
            if (x < region->left || x > region->right || y < region->top || y > region->bottom)
                continue;
            x -= region->left;
            y -= region->top;
        }
        if (x >= w || y >= h)
            continue;
        std::uint8_t *p = frame + std::size_t(y) * pitch + std::size_t(x) * 3;
        const std::ptrdiff_t dx = 3, dy = std::ptrdiff_t(pitch);
        // Side edges are tested before top and bottom, so a corner copies its horizontal
        // neighbour; a 1 x 1 image stays as it is. Repairs are in place, so a later entry can read
        // an already repaired neighbour.
        for (int c = 0; c < 3; ++c) {
            int v;
            // The position decides; a flag that says otherwise takes the edge rule.
            if (x == 0 && w > 1)
                v = p[c + dx];
            else if (x == w - 1 && w > 1)
                v = p[c - dx];
            else if (y == 0 && h > 1)
                v = p[c + dy];
            else if (y == h - 1 && h > 1)
                v = p[c - dy];
            else if (x > 0 && x < w - 1 && y > 0 && y < h - 1)
                v = (p[c - dx] + p[c + dx] + p[c - dy] + p[c + dy]) >> 2;
            else
                continue;
            p[c] = std::uint8_t(v);
        }
    }
}

template <typename Sample>
void ReportWhiteBalance(PlProc<Sample> *proc)
{
    if (!proc)
        return;
    const bool temptint = !proc->store || proc->store->temptint();
    if (temptint) {
        if (proc->hooks.tempTintDone)
            proc->hooks.tempTintDone(proc->hooks.context, proc->settings.temperature, proc->settings.tint);
    } else if (proc->hooks.wbGainsDone) {
        // Stored gains are offset by 128: 160 is reported as 32 and 128 as 0.
        const int gains[3] = {proc->wbGain[0] - 128, proc->wbGain[1] - 128, proc->wbGain[2] - 128};
        proc->hooks.wbGainsDone(proc->hooks.context, gains);
    }
}

template <typename Sample>
void BuildFlatFieldGains(PlProc<Sample> *proc, int width, int height)
{
    if (!proc || width <= 0 || height <= 0)
        return;
    const std::size_t n = std::size_t(width) * std::size_t(height);
    if (proc->flatSums.size() < n * sizeof(std::uint32_t))
        return;
    const std::uint32_t *acc = proc->flatSums.template as<std::uint32_t>();
    double total = 0;
    for (std::size_t i = 0; i < n; ++i)
        total += acc[i];
    // With all sums zero there is no mean to scale to; existing gains and the ready flag stay as
    // they were.
    if (total == 0)
        return;
    if (proc->flatGains.size() < n * sizeof(std::uint32_t) && !proc->flatGains.allocate(n * sizeof(std::uint32_t)))
        return;
    std::uint32_t *gains = proc->flatGains.template as<std::uint32_t>();
    // Keeps a sample of bitDepth bits times its gain within 32 bits: at 8 bits the cap is
    // 16777215, and 255 times that still fits.
    const double cap = double(0xFFFFFFFFu >> proc->bitDepth);
    const double N = double(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The mean over the pixel's own sum, in Q12: a sum of 500 against a mean of 1000 gives
        // 8192, or 2.0. The floor of 1 avoids a division by zero.
        const double g = total * 4096.0 / (double(std::max<std::uint32_t>(acc[i], 1)) * N);
        gains[i] = std::uint32_t(std::min(cap, g));
    }
    proc->flatFieldReady = true;
}

template void ReportWhiteBalance(PlProc8 *);
template void ReportWhiteBalance(PlProc16 *);
template void BuildFlatFieldGains(PlProc8 *, int, int);
template void BuildFlatFieldGains(PlProc16 *, int, int);

} // namespace orvikcam
