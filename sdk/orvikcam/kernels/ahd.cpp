#include "orvikcamlog.h"
#include "ahd.h"

#include "bandrun_p.h"
#include "bayergrids_p.h"
#include "bayersite_p.h"
#include "kernels.h"
#include "plproc.h"

#include "ipp.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <new>
#include <thread>

namespace orvikcam {

namespace {

// The scratch images for this frame, grown to the model's largest frame (or
// this one, when larger); false when memory runs out.
template <typename Sample>
bool ahdScratchFor(PlProc<Sample> *proc, int width, int height, int P, scalar::AhdImages<Sample> &images)
{
    const std::size_t need = scalar::ahdImageBytes<Sample>(width, height, P);
    if (proc->ahdScratch.size() < need) {
        const std::size_t largest = scalar::ahdImageBytes<Sample>(std::max<int>(width, proc->modelMaxWidth),
                                                                  std::max<int>(height, proc->modelMaxHeight), P);
        if (!proc->ahdScratch.allocate(largest) && !proc->ahdScratch.allocate(need))
            return false;
    }
    images = scalar::ahdImagesIn<Sample>(proc->ahdScratch.data(), width, height, P);
    return true;
}

// The refinement's rows dealt round the pool's threads; a thread refines a
// span of its row once the row above is refined one column past it, so every
// pixel reads what the raster order gives it: refined pixels above and to the
// left, unrefined ones below and to the right.
template <typename Sample>
void refineInWavefront(PlProc<Sample> *proc, int width, int height, Sample *out, int bits, int P, bool topDown)
{
    constexpr int kSpan = 64;
    const int threads = std::min(proc->bandPool.concurrentBands(), std::max(1, height / proc->minBandRows));
    const std::size_t rows = std::size_t(std::max<int>(height, proc->modelMaxHeight));
    const std::size_t bytes = rows * sizeof(std::atomic<int>);
    if (threads < 2 || (proc->rowProgress.size() < bytes && !proc->rowProgress.allocate(bytes))) {
        scalar::ahdRefine(width, height, out, bits, P, topDown);
        return;
    }
    std::atomic<int> *done = reinterpret_cast<std::atomic<int> *>(proc->rowProgress.data());
    for (int r = 0; r < height; ++r)
        new (&done[r]) std::atomic<int>(2);
    const int end = width - 2;
    auto band = [&](int b) {
        for (int r = 2 + b; r <= height - 3; r += threads) {
            for (int c = 2; c < end; c += kSpan) {
                const int spanEnd = std::min(c + kSpan, end);
                if (r > 2) {
                    const int need = std::min(spanEnd + 1, end);
                    while (done[r - 1].load(std::memory_order_acquire) < need)
                        std::this_thread::yield();
                }
                scalar::ahdRefineSpan(width, height, out, bits, P, topDown, r, c, spanEnd);
                done[r].store(spanEnd, std::memory_order_release);
            }
        }
    };
    runBands(proc->bandPool, threads, band);
}

template <typename Sample>
void ahdOwn(PlProc<Sample> *proc, std::uint8_t code, const std::uint8_t table[16], int width, int height,
            const Sample *raw, Sample *out, int P, bool topDown, bool redFirst)
{
    if (!proc || !demosaicFrameUsable(table, raw, out, width, height, P))
        return;
    const int bits = proc->bitDepth;
    scalar::AhdImages<Sample> images{};
    if (width >= 5 && height >= 5 && !ahdScratchFor(proc, width, height, P, images)) {
        ORVIKCAM_LOG_IF(::orvikcam::kLogErrorMask, "%s: no memory for the AHD images of %d x %d, bilinear used", "DemosaicAhd", width, height);
        if constexpr (sizeof(Sample) == 1)
            Demosaic8BilinearRgb(code, table, width, height, raw, out, bits, P, topDown);
        else
            Demosaic16BilinearRgb(code, table, width, height, raw, out, bits, P, topDown);
        return;
    }
    auto phase = [&](int k, int rowBegin, int rowEnd, int) {
        scalar::ahdPhase(k, code, table, width, height, raw, out, bits, P, topDown, redFirst, images, rowBegin,
                         rowEnd);
    };
    runPhasesInBands(&proc->bandPool, proc->minBandRows, height, scalar::kAhdBandedPhases, phase);
    if (width >= 5 && height >= 5)
        refineInWavefront(proc, width, height, out, bits, P, topDown);
}

IppStatus demosaicAhd(const std::uint8_t *src, IppiSize size, int srcStep, std::uint8_t *dst, int dstStep,
                      IppiBayerGrid grid, std::uint8_t *tmp, int tmpStep)
{
    return ippiDemosaicAHD_8u_C1C3R(src, IppiRect{0, 0, size.width, size.height}, size, srcStep, dst, dstStep,
                                    grid, tmp, tmpStep);
}

IppStatus demosaicAhd(const std::uint16_t *src, IppiSize size, int srcStep, std::uint16_t *dst, int dstStep,
                      IppiBayerGrid grid, std::uint8_t *tmp, int tmpStep)
{
    return ippiDemosaicAHD_16u_C1C3R(src, IppiRect{0, 0, size.width, size.height}, size, srcStep, dst, dstStep,
                                     grid, reinterpret_cast<std::uint16_t *>(tmp), tmpStep);
}

IppStatus copy3To4(const std::uint8_t *src, int srcStep, std::uint8_t *dst, int dstStep, IppiSize roi)
{
    return ippiCopy_8u_C3AC4R(src, srcStep, dst, dstStep, roi);
}

IppStatus copy3To4(const std::uint16_t *src, int srcStep, std::uint16_t *dst, int dstStep, IppiSize roi)
{
    return ippiCopy_16u_C3AC4R(src, srcStep, dst, dstStep, roi);
}

// Step of the library's work buffer for this width and pixel size, in bytes.
template <typename Sample>
std::size_t ahdWorkStep(std::size_t width, int P)
{
    if constexpr (sizeof(Sample) == 1)
        return P == 3 ? ((24 * width + 175) >> 3) & ~std::size_t(3) : 4 * width + 24;
    else
        return P == 3 ? ((48 * width + 319) >> 3) & ~std::size_t(3) : 8 * width + 48;
}

// The library's AHD into the output (P = 3) or the three-component scratch
// image (P = 4, then widened). False when it did not produce the frame.
template <typename Sample>
bool ahdThroughLibrary(PlProc<Sample> *proc, std::uint8_t code, int width, int height, const Sample *raw,
                       Sample *out)
{
    const int P = proc->samplesPerPixel;
    const std::size_t step3 = rowStride<Sample>(std::size_t(width), 3) * sizeof(Sample);
    const std::size_t step4 = std::size_t(width) * 4 * sizeof(Sample);
    const std::size_t srcStep = std::size_t(width) * sizeof(Sample);
    const std::size_t workStep = ahdWorkStep<Sample>(std::size_t(width), P);
    if (step4 > INT_MAX || workStep > INT_MAX)
        return false;
    // The processor's work buffer holds (largest width + 32) x 128 bytes (x 2 at 16 bits).
    if (proc->ippAhdScratch.isEmpty()
        || proc->ippAhdScratch.size() < (std::size_t(width) + 32) * 128 * sizeof(Sample))
        return false;
    Sample *target = out;
    if (P == 4) {
        if (proc->ippOutputScratch.isEmpty() || proc->ippOutputScratch.size() / step3 < std::size_t(height))
            return false;
        target = proc->ippOutputScratch.template as<Sample>();
    }
    const std::ptrdiff_t rowElements = std::ptrdiff_t(step3 / sizeof(Sample));
    Sample *first = proc->topDown ? target : target + std::ptrdiff_t(height - 1) * rowElements;
    const int dstStep = proc->topDown ? int(step3) : -int(step3);
    const IppiBayerGrid grid = (proc->bgr ? kGridBgr : kGridRgb)[code & 3];
    if (demosaicAhd(raw, IppiSize{width, height}, int(srcStep), first, dstStep, grid, proc->ippAhdScratch.data(),
                    int(workStep))
        < 0)
        return false;
    if (P == 4 && copy3To4(target, int(step3), out, int(step4), IppiSize{width, height}) < 0)
        return false;
    return true;
}

template <typename Sample>
void ahdIpp(PlProc<Sample> *proc, std::uint8_t code, int width, int height, const Sample *raw, Sample *out)
{
    if (!proc || !demosaicFrameUsable(proc->BayerChannelTable, raw, out, width, height, proc->samplesPerPixel))
        return;
    if (!ahdThroughLibrary(proc, code, width, height, raw, out)) {
        ahdOwn(proc, code, proc->BayerChannelTable, width, height, raw, out, proc->samplesPerPixel, proc->topDown,
               !proc->bgr);
        return;
    }
    if constexpr (sizeof(Sample) == 2)
        clampOutputToBitDepth16(out, width, height, proc->samplesPerPixel, proc->bitDepth);
}

} // namespace

void Demosaic8AhdBgr(PlProc8 *proc, std::uint8_t code, const std::uint8_t table[16], int width, int height,
                     const std::uint8_t *raw, std::uint8_t *out, int P, bool topDown)
{
    ahdOwn(proc, code, table, width, height, raw, out, P, topDown, false);
}

void Demosaic8AhdRgb(PlProc8 *proc, std::uint8_t code, const std::uint8_t table[16], int width, int height,
                     const std::uint8_t *raw, std::uint8_t *out, int P, bool topDown)
{
    ahdOwn(proc, code, table, width, height, raw, out, P, topDown, true);
}

void Demosaic16AhdBgr(PlProc16 *proc, std::uint8_t code, const std::uint8_t table[16], int width, int height,
                      const std::uint16_t *raw, std::uint16_t *out, int P, bool topDown)
{
    ahdOwn(proc, code, table, width, height, raw, out, P, topDown, false);
}

void Demosaic16AhdRgb(PlProc16 *proc, std::uint8_t code, const std::uint8_t table[16], int width, int height,
                      const std::uint16_t *raw, std::uint16_t *out, int P, bool topDown)
{
    ahdOwn(proc, code, table, width, height, raw, out, P, topDown, true);
}

void Demosaic8AhdIpp(PlProc8 *proc, std::uint8_t code, int width, int height, const std::uint8_t *raw,
                     std::uint8_t *out)
{
    ahdIpp(proc, code, width, height, raw, out);
}

void Demosaic16AhdIpp(PlProc16 *proc, std::uint8_t code, int width, int height, const std::uint16_t *raw,
                      std::uint16_t *out)
{
    ahdIpp(proc, code, width, height, raw, out);
}

void AhdCandidates8Bgr(std::uint8_t code, const std::uint8_t table[16], int width, int height,
                       const std::uint8_t *raw, const std::uint8_t *out, int bits, int P, bool topDown,
                       const AhdImages8 &im)
{
    scalar::ahdCandidates(code, table, width, height, raw, out, bits, P, topDown, false, im);
}

void AhdCandidates8Rgb(std::uint8_t code, const std::uint8_t table[16], int width, int height,
                       const std::uint8_t *raw, const std::uint8_t *out, int bits, int P, bool topDown,
                       const AhdImages8 &im)
{
    scalar::ahdCandidates(code, table, width, height, raw, out, bits, P, topDown, true, im);
}

void AhdCandidates16Bgr(std::uint8_t code, const std::uint8_t table[16], int width, int height,
                        const std::uint16_t *raw, const std::uint16_t *out, int bits, int P, bool topDown,
                        const AhdImages16 &im)
{
    scalar::ahdCandidates(code, table, width, height, raw, out, bits, P, topDown, false, im);
}

void AhdCandidates16Rgb(std::uint8_t code, const std::uint8_t table[16], int width, int height,
                        const std::uint16_t *raw, const std::uint16_t *out, int bits, int P, bool topDown,
                        const AhdImages16 &im)
{
    scalar::ahdCandidates(code, table, width, height, raw, out, bits, P, topDown, true, im);
}

void AhdTolerances8(int width, int height, int P, const AhdImages8 &im) { scalar::ahdTolerances(width, height, P, im); }
void AhdTolerances16(int width, int height, int P, const AhdImages16 &im) { scalar::ahdTolerances(width, height, P, im); }
void AhdHomogeneity8(int width, int height, int P, const AhdImages8 &im) { scalar::ahdHomogeneity(width, height, P, im); }
void AhdHomogeneity16(int width, int height, int P, const AhdImages16 &im) { scalar::ahdHomogeneity(width, height, P, im); }

void AhdRefine8Bgr(int width, int height, std::uint8_t *out, int bits, int P, bool topDown)
{
    scalar::ahdRefine(width, height, out, bits, P, topDown);
}

void AhdRefine8Rgb(int width, int height, std::uint8_t *out, int bits, int P, bool topDown)
{
    scalar::ahdRefine(width, height, out, bits, P, topDown);
}

void AhdRefine16Bgr(int width, int height, std::uint16_t *out, int bits, int P, bool topDown)
{
    scalar::ahdRefine(width, height, out, bits, P, topDown);
}

void AhdRefine16Rgb(int width, int height, std::uint16_t *out, int bits, int P, bool topDown)
{
    scalar::ahdRefine(width, height, out, bits, P, topDown);
}

} // namespace orvikcam
