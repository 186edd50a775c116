/*
 * Entry points of the variable-number-of-gradients demosaic for 8- and 16-bit samples. The plain
 * forms check the frame and run the scalar kernel. The Ipp forms try Intel IPP first, through a
 * scratch image when the output has three samples per pixel, and run the scalar kernel over the
 * whole frame when the library path declines or fails. A frame that does not pass the check is
 * left unwritten.
 */
#include "kernels.h"

#include "bayergrids_p.h"
#include "bayersite_p.h"
#include "plproc.h"
#include "vng_kernels.h"

#include "ipp.h"

#include <climits>
#include <cstddef>

namespace orvikcam {

namespace {

template <typename Sample>
void vng(std::uint8_t code, const std::uint8_t table[16], int width, int height, const Sample *raw, Sample *out,
         int bits, int P, bool topDown)
{
    if (demosaicFrameUsable(table, raw, out, width, height, P))
        scalar::vngDemosaic(code, table, width, height, raw, out, bits, P, topDown);
}

IppStatus vngToBgra(const std::uint8_t *src, IppiSize size, int srcStep, std::uint8_t *dst, int dstStep,
                    IppiBayerGrid grid)
{
    // Unit factors, so the library does not scale the samples; the overloads let the template
    // below use one name for both sample types.
    static const Ipp32f kUnit[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    return ippiCFAToBGRA_VNG_8u_C1C4R(src, IppiRect{0, 0, size.width, size.height}, size, srcStep, kUnit, dst,
                                      dstStep, grid);
}

IppStatus vngToBgra(const std::uint16_t *src, IppiSize size, int srcStep, std::uint16_t *dst, int dstStep,
                    IppiBayerGrid grid)
{
    static const Ipp32f kUnit[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    return ippiCFAToBGRA_VNG_16u_C1C4R(src, IppiRect{0, 0, size.width, size.height}, size, srcStep, kUnit, dst,
                                       dstStep, grid);
}

IppStatus copy4To3(const std::uint8_t *src, int srcStep, std::uint8_t *dst, int dstStep, IppiSize roi)
{
    // The AC4 form skips the fourth sample of each source pixel.
    return ippiCopy_8u_AC4C3R(src, srcStep, dst, dstStep, roi);
}

IppStatus copy4To3(const std::uint16_t *src, int srcStep, std::uint16_t *dst, int dstStep, IppiSize roi)
{
    return ippiCopy_16u_AC4C3R(src, srcStep, dst, dstStep, roi);
}

// The library's VNG into the output (P = 4) or the scratch image (P = 3,
// then copied to three components). False when it did not produce the frame.
template <typename Sample>
bool vngThroughLibrary(PlProc<Sample> *proc, std::uint8_t code, int width, int height, const Sample *raw,
                       Sample *out)
{
    const int P = proc->samplesPerPixel;
    const std::size_t step4 = std::size_t(width) * 4 * sizeof(Sample);
    const std::size_t step3 = rowStride<Sample>(std::size_t(width), 3) * sizeof(Sample);
    const std::size_t srcStep = std::size_t(width) * sizeof(Sample);
    // IPP takes its steps as int. The source step needs no test of its own, being a quarter of
    // step4.
    if (step4 > INT_MAX || step3 > INT_MAX)
        return false;
    Sample *target = out;
    if (P == 3) {
        // Dividing the scratch size by the row size tests the capacity without a product that
        // could overflow. Too small a scratch image is no error here, only a reason to use the
        // scalar kernel.
        if (proc->ippOutputScratch.isEmpty() || proc->ippOutputScratch.size() / step4 < std::size_t(height))
            return false;
        target = proc->ippOutputScratch.template as<Sample>();
    }
    const std::ptrdiff_t rowElements = std::ptrdiff_t(step4 / sizeof(Sample));
    // For bottom-up output the library starts at the last row in memory and walks back with a
    // negative step. With width 4 and height 3 a row has 16 samples, so first is target + 32.
    Sample *first = proc->topDown ? target : target + std::ptrdiff_t(height - 1) * rowElements;
    const int dstStep = proc->topDown ? int(step4) : -int(step4);
    // The library knows nothing of the channel table: its output order comes from the grid chosen
    // by proc->bgr, while the scalar fallback takes it from BayerChannelTable. The two settings
    // must therefore agree.
    const IppiBayerGrid grid = (proc->bgr ? kVngGridBgr : kVngGridRgb)[code & 3];
    // Negative IPP statuses are errors and positive ones warnings, so a warning still counts as a
    // produced frame.
    if (vngToBgra(raw, IppiSize{width, height}, int(srcStep), first, dstStep, grid) < 0)
        return false;
    // The scratch image already has its final row order, so the copy uses positive steps for both
    // directions.
    if (P == 3 && copy4To3(target, int(step4), out, int(step3), IppiSize{width, height}) < 0)
        return false;
    return true;
}

template <typename Sample>
void vngIpp(PlProc<Sample> *proc, std::uint8_t code, int width, int height, const Sample *raw, Sample *out)
{
    if (!proc || !demosaicFrameUsable(proc->BayerChannelTable, raw, out, width, height, proc->samplesPerPixel))
        return;
    // The fallback starts again from raw, so it does not depend on anything a failed library call
    // left in the output.
    if (!vngThroughLibrary(proc, code, width, height, raw, out)) {
        scalar::vngDemosaic(code, proc->BayerChannelTable, width, height, raw, out, proc->bitDepth,
                            proc->samplesPerPixel, proc->topDown);
        return;
    }
    // The 16-bit library call is given no bit depth, so interpolation may pass the maximum of,
    // say, 12-bit data. The scalar path needs no such step because it receives bitDepth itself and
    // has returned by now.
    if constexpr (sizeof(Sample) == 2)
        clampOutputToBitDepth16(out, width, height, proc->samplesPerPixel, proc->bitDepth);
}

} // namespace

// The table carries the output order, so both twins share one kernel.
void Demosaic8VngBgr(std::uint8_t code, const std::uint8_t table[16], int width, int height,
                     const std::uint8_t *raw, std::uint8_t *out, int bits, int P, bool topDown)
{
    vng(code, table, width, height, raw, out, bits, P, topDown);
}

void Demosaic8VngRgb(std::uint8_t code, const std::uint8_t table[16], int width, int height,
                     const std::uint8_t *raw, std::uint8_t *out, int bits, int P, bool topDown)
{
    vng(code, table, width, height, raw, out, bits, P, topDown);
}

void Demosaic16VngBgr(std::uint8_t code, const std::uint8_t table[16], int width, int height,
                      const std::uint16_t *raw, std::uint16_t *out, int bits, int P, bool topDown)
{
    vng(code, table, width, height, raw, out, bits, P, topDown);
}

void Demosaic16VngRgb(std::uint8_t code, const std::uint8_t table[16], int width, int height,
                      const std::uint16_t *raw, std::uint16_t *out, int bits, int P, bool topDown)
{
    vng(code, table, width, height, raw, out, bits, P, topDown);
}

void Demosaic8VngIpp(PlProc8 *proc, std::uint8_t code, int width, int height, const std::uint8_t *raw,
                     std::uint8_t *out)
{
    vngIpp(proc, code, width, height, raw, out);
}

void Demosaic16VngIpp(PlProc16 *proc, std::uint8_t code, int width, int height, const std::uint16_t *raw,
                      std::uint16_t *out)
{
    vngIpp(proc, code, width, height, raw, out);
}

} // namespace orvikcam
