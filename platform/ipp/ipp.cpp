/*
 * Converts single-channel Bayer images to RGB by averaging neighbours, mirrors images in place and
 * widens three-channel pixels to four. The exported functions only choose a sample type and
 * channel count, then hand over to one template per operation. Each template first returns the
 * forced status if one is set, then checks pointers, sizes, steps and remaining arguments in that
 * order, and touches pixels only when all of them pass. The forced status is the one piece of
 * shared state, held in an atomic so that a test thread can change it while others are calling.
 */
#include "ipp.h"
#include "ippfaults.h"
#include "ippgrid_p.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <type_traits>

namespace {

std::atomic<IppStatus> g_forcedStatus{ippStsNoErr};

// Steps count bytes, so the pointer goes through char before it is moved; the conditional type
// keeps a const image const. Widening the step before the product stops tall images from
// overflowing int. A step of -640 and row 2 give the address 1280 bytes before base.
template <typename T>
T *rowAt(T *base, int step, std::ptrdiff_t row)
{
    return reinterpret_cast<T *>(reinterpret_cast<std::conditional_t<std::is_const_v<T>, const char, char> *>(base)
                                 + static_cast<std::ptrdiff_t>(step) * row);
}

// The step must be a whole number of samples, so that each row starts aligned, and its magnitude
// must cover one row; the sign is left to the caller. For 16-bit RGB, 5 pixels wide, that means at
// least 30 bytes, and 31 is refused. Widening before llabs keeps the magnitude of INT_MIN
// representable.
template <typename T>
bool stepFits(int step, std::ptrdiff_t rowElements)
{
    if (step % static_cast<int>(sizeof(T)) != 0)
        return false;
    return std::llabs(static_cast<long long>(step)) >= static_cast<long long>(rowElements) * sizeof(T);
}

template <typename T>
IppStatus cfaToRgb(const T *src, IppiRect roi, IppiSize size, int srcStep, T *dst, int dstStep,
                   IppiBayerGrid grid, int interpolation)
{
    if (const IppStatus forced = g_forcedStatus.load())
        return forced;
    if (!src || !dst)
        return ippStsNullPtrErr;
    // Two rows and two columns guarantee each pixel a neighbour of both other colours. The bounds
    // are compared by subtraction because roi.x + roi.width could overflow.
    if (size.width < 2 || size.height < 2 || roi.width <= 0 || roi.height <= 0 || roi.x < 0 || roi.y < 0
        || roi.x > size.width - roi.width || roi.y > size.height - roi.height)
        return ippStsSizeErr;
    // Only the destination may run upwards; a source step of zero or less is refused.
    if (srcStep <= 0 || !stepFits<T>(srcStep, size.width) || !stepFits<T>(dstStep, std::ptrdiff_t(roi.width) * 3))
        return ippStsStepErr;
    // The grid indexes kGridCells below, so its range has to be settled first.
    if (grid < ippiBayerBGGR || grid > ippiBayerGRBG || interpolation != 0)
        return ippStsBadArgErr;

    const int *cell = kGridCells[grid];
    for (int y = 0; y < roi.height; ++y) {
        const int sy = roi.y + y;
        T *out = rowAt(dst, dstStep, y);
        for (int x = 0; x < roi.width; ++x) {
            const int sx = roi.x + x;
            // The parity comes from source coordinates, not from x and y, so a region with an odd
            // origin still gets the right colours: with roi.x = 1, the first output pixel reads
            // column 1 of the cell.
            const int own = cell[(sy & 1) * 2 + (sx & 1)];
            unsigned sum[3] = {0, 0, 0};
            unsigned count[3] = {0, 0, 0};
            // Neighbours are clipped to the whole image, not to the region, so a region's edge
            // pixels still use samples outside it. At the image border the average simply has
            // fewer terms.
            for (int dy = -1; dy <= 1; ++dy) {
                const int ny = sy + dy;
                if (ny < 0 || ny >= size.height)
                    continue;
                const T *line = rowAt(src, srcStep, ny);
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = sx + dx;
                    if (nx < 0 || nx >= size.width || (dx == 0 && dy == 0))
                        continue;
                    const int colour = cell[(ny & 1) * 2 + (nx & 1)];
                    // Green sites see their diagonal greens; bilinear uses the four direct ones.
                    if (colour == 1 && own == 1)
                        continue;
                    if (colour == 1 && dx != 0 && dy != 0)
                        continue;
                    sum[colour] += line[nx];
                    ++count[colour];
                }
            }
            const T self = rowAt(src, srcStep, sy)[sx];
            // The site's own colour is passed through unchanged. Adding half the count rounds the
            // average to nearest: a sum of 42 over 4 samples gives (42 + 2) / 4 = 11.
            for (int c = 0; c < 3; ++c) {
                if (c == own)
                    out[x * 3 + c] = self;
                else
                    out[x * 3 + c] = count[c] ? static_cast<T>((sum[c] + count[c] / 2) / count[c]) : self;
            }
        }
    }
    return ippStsNoErr;
}

// Moves a whole pixel at a time, so the channel order inside it survives the mirroring.
template <typename T, int C>
void swapPixels(T *a, T *b)
{
    for (int k = 0; k < C; ++k) {
        const T t = a[k];
        a[k] = b[k];
        b[k] = t;
    }
}

template <typename T, int C>
IppStatus mirror(T *image, int step, IppiSize roi, IppiAxis axis)
{
    if (const IppStatus forced = g_forcedStatus.load())
        return forced;
    if (!image)
        return ippStsNullPtrErr;
    if (roi.width <= 0 || roi.height <= 0)
        return ippStsSizeErr;
    if (!stepFits<T>(step, std::ptrdiff_t(roi.width) * C))
        return ippStsStepErr;
    if (axis != ippAxsHorizontal && axis != ippAxsVertical && axis != ippAxsBoth)
        return ippStsBadArgErr;

    if (axis == ippAxsVertical || axis == ippAxsBoth) {
        for (int y = 0; y < roi.height; ++y) {
            T *row = rowAt(image, step, y);
            // The indices meet in the middle: a width of 5 swaps 0 with 4 and 1 with 3, and column
            // 2 stays.
            for (int l = 0, r = roi.width - 1; l < r; ++l, --r)
                swapPixels<T, C>(row + std::ptrdiff_t(l) * C, row + std::ptrdiff_t(r) * C);
        }
    }
    // With ippAxsBoth this runs on rows already reversed above, which together turns the image by
    // 180 degrees.
    if (axis == ippAxsHorizontal || axis == ippAxsBoth) {
        for (int t = 0, b = roi.height - 1; t < b; ++t, --b) {
            T *top = rowAt(image, step, t);
            T *bottom = rowAt(image, step, b);
            for (std::ptrdiff_t i = 0; i < std::ptrdiff_t(roi.width) * C; ++i) {
                const T v = top[i];
                top[i] = bottom[i];
                bottom[i] = v;
            }
        }
    }
    return ippStsNoErr;
}

// Source and destination must not share memory: writing out[4] would overwrite in[4] before the
// next assignment reads it.
template <typename T>
IppStatus copyC3AC4(const T *src, int srcStep, T *dst, int dstStep, IppiSize roi)
{
    if (const IppStatus forced = g_forcedStatus.load())
        return forced;
    if (!src || !dst)
        return ippStsNullPtrErr;
    if (roi.width <= 0 || roi.height <= 0)
        return ippStsSizeErr;
    if (!stepFits<T>(srcStep, std::ptrdiff_t(roi.width) * 3) || !stepFits<T>(dstStep, std::ptrdiff_t(roi.width) * 4))
        return ippStsStepErr;
    for (int y = 0; y < roi.height; ++y) {
        const T *in = rowAt(src, srcStep, y);
        T *out = rowAt(dst, dstStep, y);
        for (int x = 0; x < roi.width; ++x) {
            out[x * 4] = in[x * 3];
            out[x * 4 + 1] = in[x * 3 + 1];
            out[x * 4 + 2] = in[x * 3 + 2];
        }
    }
    return ippStsNoErr;
}

} // namespace

// Takes effect at the next check; a call that is already past its own check finishes normally.
void tvIppSetForcedStatus(IppStatus status) { g_forcedStatus.store(status); }
IppStatus tvIppForcedStatus() { return g_forcedStatus.load(); }

IppStatus ippiCFAToRGB_8u_C1C3R(const Ipp8u *pSrc, IppiRect srcRoi, IppiSize srcSize, int srcStep, Ipp8u *pDst,
                                int dstStep, IppiBayerGrid grid, int interpolation)
{
    return cfaToRgb(pSrc, srcRoi, srcSize, srcStep, pDst, dstStep, grid, interpolation);
}

IppStatus ippiCFAToRGB_16u_C1C3R(const Ipp16u *pSrc, IppiRect srcRoi, IppiSize srcSize, int srcStep, Ipp16u *pDst,
                                 int dstStep, IppiBayerGrid grid, int interpolation)
{
    return cfaToRgb(pSrc, srcRoi, srcSize, srcStep, pDst, dstStep, grid, interpolation);
}

// The channel count cannot be deduced from the pointer type, so the mirror wrappers spell out both
// template arguments.
IppStatus ippiMirror_8u_C1IR(Ipp8u *p, int step, IppiSize roi, IppiAxis flip) { return mirror<Ipp8u, 1>(p, step, roi, flip); }
IppStatus ippiMirror_8u_C3IR(Ipp8u *p, int step, IppiSize roi, IppiAxis flip) { return mirror<Ipp8u, 3>(p, step, roi, flip); }
IppStatus ippiMirror_8u_C4IR(Ipp8u *p, int step, IppiSize roi, IppiAxis flip) { return mirror<Ipp8u, 4>(p, step, roi, flip); }
IppStatus ippiMirror_16u_C1IR(Ipp16u *p, int step, IppiSize roi, IppiAxis flip) { return mirror<Ipp16u, 1>(p, step, roi, flip); }
IppStatus ippiMirror_16u_C3IR(Ipp16u *p, int step, IppiSize roi, IppiAxis flip) { return mirror<Ipp16u, 3>(p, step, roi, flip); }
IppStatus ippiMirror_16u_C4IR(Ipp16u *p, int step, IppiSize roi, IppiAxis flip) { return mirror<Ipp16u, 4>(p, step, roi, flip); }

IppStatus ippiCopy_8u_C3AC4R(const Ipp8u *pSrc, int srcStep, Ipp8u *pDst, int dstStep, IppiSize roiSize)
{
    return copyC3AC4(pSrc, srcStep, pDst, dstStep, roiSize);
}

IppStatus ippiCopy_16u_C3AC4R(const Ipp16u *pSrc, int srcStep, Ipp16u *pDst, int dstStep, IppiSize roiSize)
{
    return copyC3AC4(pSrc, srcStep, pDst, dstStep, roiSize);
}
