/*
 * Turns a Bayer raw frame into three- or four-component pixels with the kernel that the method
 * number and the library permission select. RunDemosaicKernel settles the Bayer code and hands the
 * frame either to a library or AHD routine or to ownInBands, which cuts it into row bands for the
 * bilinear, VNG and PPG loops. When the library's CFA conversion fails, the bilinear kernel redoes
 * the whole frame. The channel table decides which output component a site carries, so it must be
 * filled for the wanted RGB or BGR order beforehand. Scratch memory belongs to the processor
 * object, so one object serves one frame at a time.
 */
#include "kernels.h"

#include "bandrun_p.h"
#include "bayergrids_p.h"
#include "bayersite_p.h"
#include "demosaic_kernels.h"
#include "demosaic_lanes_p.h"
#include "plproc.h"
#include "ppg_kernels.h"
#include "vng_kernels.h"

#include "simdpaths.h"

#include "ipp.h"

#include <algorithm>
#include <climits>
#include <cstddef>

namespace orvikcam {

namespace {

template <typename Sample>
bool argumentsUsable(const std::uint8_t *table, const Sample *raw, const Sample *out, int width, int height, int P)
{
    return table && raw && out && width > 0 && height > 0 && (P == 3 || P == 4);
}

template <typename Sample>
void bilinear(std::uint8_t code, const std::uint8_t table[16], int width, int height, const Sample *raw,
              Sample *out, int bits, int P, bool topDown)
{
    if (!argumentsUsable(table, raw, out, width, height, P))
        return;
    // The border goes first because the interior overlaps it on odd sizes: at width 7 the interior
    // writes columns 2 to 5, and column 5 is also border column width - 2. Swapping the calls
    // would change that column.
    scalar::demosaicBorderFill(code, table, raw, out, width, height, bits, P, topDown);
    scalar::bilinearInterior(code, table, width, height, raw, out, P, topDown);
}

IppStatus cfaToRgb(const std::uint8_t *src, IppiRect roi, IppiSize size, int srcStep, std::uint8_t *dst,
                   int dstStep, IppiBayerGrid grid)
{
    return ippiCFAToRGB_8u_C1C3R(src, roi, size, srcStep, dst, dstStep, grid, 0);
}

IppStatus cfaToRgb(const std::uint16_t *src, IppiRect roi, IppiSize size, int srcStep, std::uint16_t *dst,
                   int dstStep, IppiBayerGrid grid)
{
    return ippiCFAToRGB_16u_C1C3R(src, roi, size, srcStep, dst, dstStep, grid, 0);
}

// The AC4 form of the copy leaves the fourth destination component as it was.
IppStatus copy3To4(const std::uint8_t *src, int srcStep, std::uint8_t *dst, int dstStep, IppiSize roi)
{
    return ippiCopy_8u_C3AC4R(src, srcStep, dst, dstStep, roi);
}

IppStatus copy3To4(const std::uint16_t *src, int srcStep, std::uint16_t *dst, int dstStep, IppiSize roi)
{
    return ippiCopy_16u_C3AC4R(src, srcStep, dst, dstStep, roi);
}

// Method 4 through the library. False when it did not produce the frame.
template <typename Sample>
bool cfaToRgbFrame(PlProc<Sample> *proc, std::uint8_t code, int width, int height, const Sample *raw, Sample *out)
{
    const int P = proc->samplesPerPixel;
    const std::size_t step3 = rowStride<Sample>(std::size_t(width), 3) * sizeof(Sample);
    const std::size_t srcStep = std::size_t(width) * sizeof(Sample);
    const std::size_t step4 = std::size_t(width) * 4 * sizeof(Sample);
    // The library takes its steps as int, so a row too long for that is refused here and left to
    // the fallback.
    if (step3 > INT_MAX || step4 > INT_MAX || srcStep > INT_MAX)
        return false;

    Sample *target = out;
    // The library writes three components, so four-component output goes through a scratch frame.
    // It is not allocated here: an empty or short one sends the frame to the bilinear kernel.
    if (P == 4) {
        if (proc->ippOutputScratch.isEmpty() || proc->ippOutputScratch.size() < step3 * std::size_t(height))
            return false;
        target = proc->ippOutputScratch.template as<Sample>();
    }
    const std::ptrdiff_t stepElements = std::ptrdiff_t(step3 / sizeof(Sample));
    // For bottom-up output the library starts at the last row and walks back with a negative step:
    // with height 480, raw row 0 lands 479 rows into the target. A scratch frame is flipped by
    // this too, so the later copy runs straight from its start.
    Sample *first = proc->topDown ? target : target + std::ptrdiff_t(height - 1) * stepElements;
    const int dstStep = proc->topDown ? int(step3) : -int(step3);
    const IppiBayerGrid grid = proc->bgr ? kGridBgr[code] : kGridRgb[code];
    // Negative statuses are errors; zero and the positive warnings count as done.
    if (cfaToRgb(raw, IppiRect{0, 0, width, height}, IppiSize{width, height}, int(srcStep), first, dstStep, grid)
        < 0)
        return false;
    if (P == 4 && copy3To4(target, int(step3), out, int(step4), IppiSize{width, height}) < 0)
        return false;
    return true;
}

// The lane forms of the bilinear, VNG and PPG interiors for the processor's
// instruction sets; none without the SIMD flag (the scalar loops).
template <typename Sample>
struct Lanes {
    void (*bilinear)(std::uint8_t, const std::uint8_t *, int, int, const Sample *, Sample *, int, bool, int,
                     int) = scalar::bilinearInterior<Sample>;
    // Null means that no lane form was chosen; ownInBands then runs the scalar VNG and PPG rows,
    // which take no scratch.
    void (*vng)(std::uint8_t, const std::uint8_t *, int, int, const Sample *, Sample *, int, int, bool, int, int,
                std::int32_t *) = nullptr;
    void (*ppg)(bool, std::uint8_t, const std::uint8_t *, int, int, const Sample *, Sample *, int, int, bool, int,
                int, std::int32_t *) = nullptr;
};

template <typename Sample>
Lanes<Sample> lanesFor(bool simd)
{
    Lanes<Sample> l;
    if (!simd)
        return l;
    // The widest set is tested first, since a processor with AVX2 also has SSE4.1 and the other
    // order would not reach the wider forms. Each branch sets the three pointers together, so
    // testing one of them answers for all.
    if (cpuHasAvx2()) {
        l.bilinear = avx2::bilinearInteriorRows<Sample>;
        l.vng = avx2::vngInteriorRows<Sample>;
        l.ppg = avx2::ppgInteriorRows<Sample>;
    } else if (cpuHasSse41()) {
        l.bilinear = sse41::bilinearInteriorRows<Sample>;
        l.vng = sse41::vngInteriorRows<Sample>;
        l.ppg = sse41::ppgInteriorRows<Sample>;
    } else {
        l.bilinear = sse2::bilinearInteriorRows<Sample>;
        l.vng = sse2::vngInteriorRows<Sample>;
        l.ppg = sse2::ppgInteriorRows<Sample>;
    }
    return l;
}

// Per-band scratch of `entries` 32-bit values for the largest frame width;
// null when it cannot be had (the scalar loops need none).
template <typename Sample>
std::int32_t *bandScratch(PlProc<Sample> *proc, std::size_t entries)
{
    // One block is cut into kMaxBands equal slices, so bands running at once do not share an
    // entry. It is replaced when too small and otherwise reused from frame to frame.
    const std::size_t bytes = entries * sizeof(std::int32_t) * BandPool::kMaxBands;
    if (proc->bandScratch.size() < bytes && !proc->bandScratch.allocate(bytes))
        return nullptr;
    return proc->bandScratch.template as<std::int32_t>();
}

// The own bilinear, VNG and PPG kernels over the processor's row bands; the
// output equals the one-band run's byte for byte.
template <typename Sample>
void ownInBands(PlProc<Sample> *proc, DemosaicKernel kernel, std::uint8_t code, int width, int height,
                const Sample *raw, Sample *out)
{
    const std::uint8_t *table = proc->BayerChannelTable;
    const int P = proc->samplesPerPixel, bits = proc->bitDepth;
    const bool topDown = proc->topDown;
    if (!demosaicFrameUsable(table, raw, out, width, height, P))
        return;
    const Lanes<Sample> lanes = lanesFor<Sample>(proc->simdAllowed);
    // Sizing for the model's largest width avoids a new allocation when a wider frame follows a
    // narrow one; the current width still counts should it be the larger.
    const int widest = std::max<int>(width, proc->modelMaxWidth);
    const std::size_t entries = kernel == DemosaicKernel::Vng ? scalar::vngScratchEntries(widest)
                                                                : scalar::ppgScratchEntries(widest);
    // lanes.vng stands for the PPG pointer as well. A null scratch, whether from the scalar choice
    // or a failed allocation, sends both kernels to their scalar loops instead of dropping the
    // frame.
    std::int32_t *scratch = lanes.vng && kernel != DemosaicKernel::Bilinear ? bandScratch(proc, entries) : nullptr;
    // Handles phase k for raw rows rowBegin to rowEnd - 1. The band number picks the scratch
    // slice: with 1000 entries, band 2 starts at element 2000, so bands running together need
    // different numbers.
    auto phase = [&](int k, int rowBegin, int rowEnd, int band) {
        std::int32_t *own = scratch ? scratch + std::size_t(band) * entries : nullptr;
        // The lane forms cover only the interior, so the border is filled separately, once, in
        // phase 0 and ahead of the lanes. The scalar VNG and PPG branches get no such call.
        if (own && k == 0)
            scalar::demosaicBorderFill(code, table, raw, out, width, height, bits, P, topDown, rowBegin, rowEnd);
        switch (kernel) {
        case DemosaicKernel::Vng:
            if (own)
                lanes.vng(code, table, width, height, raw, out, bits, P, topDown, rowBegin, rowEnd, own);
            else
                scalar::vngRows(code, table, width, height, raw, out, bits, P, topDown, rowBegin, rowEnd);
            break;
        case DemosaicKernel::Ppg:
            // The first argument is false in phase 0 and true in phase 1, matching the split into
            // greens and colours of the scalar branch.
            if (own)
                lanes.ppg(k == 1, code, table, width, height, raw, out, bits, P, topDown, rowBegin, rowEnd, own);
            else
                (k == 0 ? scalar::ppgGreens<Sample> : scalar::ppgColours<Sample>)(code, table, width, height, raw,
                                                                                  out, bits, P, topDown, rowBegin,
                                                                                  rowEnd);
            break;
        default:
            // Border and interior get the same row range, so within a band the interior still
            // writes last where the two overlap.
            scalar::demosaicBorderFill(code, table, raw, out, width, height, bits, P, topDown, rowBegin, rowEnd);
            lanes.bilinear(code, table, width, height, raw, out, P, topDown, rowBegin, rowEnd);
            break;
        }
    };
    // PPG takes two phases, greens and then colours; the other kernels finish in one.
    runPhasesInBands(&proc->bandPool, proc->minBandRows, height, kernel == DemosaicKernel::Ppg ? 2 : 1, phase);
}

template <typename Sample>
void runKernel(PlProc<Sample> *proc, std::uint8_t code, std::uint8_t method, int width, int height,
               const Sample *raw, Sample *out)
{
    if (!proc || !raw || !out || width <= 0 || height <= 0)
        return;
    // Code 4 asks for the processor's own Bayer code. The mask below then keeps the value inside
    // the table's four patterns, so 5 acts as 1.
    if (code == 4)
        code = proc->bayerCode;
    code &= 3;
    const int P = proc->samplesPerPixel;
    const std::uint8_t *table = proc->BayerChannelTable;

    switch (chooseDemosaicKernel(method, proc->ippAllowed)) {
    case DemosaicKernel::CfaToRgbIpp:
        // A component count other than 3 or 4, or a conversion that returns false, leaves the
        // switch and reaches the bilinear call at the end, which starts again from the raw frame.
        if ((P == 3 || P == 4) && cfaToRgbFrame(proc, code, width, height, raw, out))
            return;
        break;
    case DemosaicKernel::VngIpp:
        // The two routines take different processor types, so the test must be constexpr: with a
        // plain if, the branch for the other sample size would have to compile too.
        if constexpr (sizeof(Sample) == 1)
            Demosaic8VngIpp(proc, code, width, height, raw, out);
        else
            Demosaic16VngIpp(proc, code, width, height, raw, out);
        return;
    case DemosaicKernel::Vng:
    case DemosaicKernel::Ppg:
        ownInBands(proc, chooseDemosaicKernel(method, proc->ippAllowed), code, width, height, raw, out);
        return;
    case DemosaicKernel::AhdIpp:
        if constexpr (sizeof(Sample) == 1)
            Demosaic8AhdIpp(proc, code, width, height, raw, out);
        else
            Demosaic16AhdIpp(proc, code, width, height, raw, out);
        return;
    case DemosaicKernel::Ahd:
        if constexpr (sizeof(Sample) == 1)
            (proc->bgr ? Demosaic8AhdBgr : Demosaic8AhdRgb)(proc, code, table, width, height, raw, out, P,
                                                            proc->topDown);
        else
            (proc->bgr ? Demosaic16AhdBgr : Demosaic16AhdRgb)(proc, code, table, width, height, raw, out, P,
                                                              proc->topDown);
        return;
    case DemosaicKernel::Bilinear:
        break;
    }
    ownInBands(proc, DemosaicKernel::Bilinear, code, width, height, raw, out);
}

} // namespace

// Each pattern takes four entries, indexed by code * 4 + column parity * 2 + row parity. For code
// 1 in RGB order they are 0, 1, 1, 2: red where column and row are even, blue where both are odd,
// green elsewhere. The bgr flag exchanges 0 and 2, so loops that read the table need no order flag
// of their own.
void fillBayerChannelTable(std::uint8_t table[16], bool bgr)
{
    const std::uint8_t B = bgr ? 0 : 2;
    const std::uint8_t R = bgr ? 2 : 0;
    const std::uint8_t layout[16] = {1, B, R, 1, R, 1, 1, B, B, 1, 1, R, 1, R, B, 1};
    for (int i = 0; i < 16; ++i)
        table[i] = layout[i];
}

// The first letter goes into the lowest byte, so RGGB packs to 0x42474752. Codes above 3 give the
// last entry; they are not masked as in runKernel.
std::uint32_t bayerFourCC(std::uint8_t code)
{
    static const char *const kNames[4] = {"GBRG", "RGGB", "BGGR", "GRBG"};
    const char *name = kNames[code < 3 ? code : 3];
    return std::uint32_t(std::uint8_t(name[0])) | std::uint32_t(std::uint8_t(name[1])) << 8
           | std::uint32_t(std::uint8_t(name[2])) << 16 | std::uint32_t(std::uint8_t(name[3])) << 24;
}

// Checks the arguments first because the scalar fill reads the table and both frame pointers
// without testing them.
void DemosaicBorderFill8(std::uint8_t code, const std::uint8_t table[16], const std::uint8_t *raw,
                         std::uint8_t *out, int width, int height, int bits, int P, bool topDown)
{
    if (argumentsUsable(table, raw, out, width, height, P))
        scalar::demosaicBorderFill(code, table, raw, out, width, height, bits, P, topDown);
}

void DemosaicBorderFill16(std::uint8_t code, const std::uint8_t table[16], const std::uint16_t *raw,
                          std::uint16_t *out, int width, int height, int bits, int P, bool topDown)
{
    if (argumentsUsable(table, raw, out, width, height, P))
        scalar::demosaicBorderFill(code, table, raw, out, width, height, bits, P, topDown);
}

// The table carries the output order, so both twins share one kernel.
void Demosaic8BilinearBgr(std::uint8_t code, const std::uint8_t table[16], int width, int height,
                          const std::uint8_t *raw, std::uint8_t *out, int bits, int P, bool topDown)
{
    bilinear(code, table, width, height, raw, out, bits, P, topDown);
}

void Demosaic8BilinearRgb(std::uint8_t code, const std::uint8_t table[16], int width, int height,
                          const std::uint8_t *raw, std::uint8_t *out, int bits, int P, bool topDown)
{
    bilinear(code, table, width, height, raw, out, bits, P, topDown);
}

void Demosaic16BilinearBgr(std::uint8_t code, const std::uint8_t table[16], int width, int height,
                           const std::uint16_t *raw, std::uint16_t *out, int bits, int P, bool topDown)
{
    bilinear(code, table, width, height, raw, out, bits, P, topDown);
}

void Demosaic16BilinearRgb(std::uint8_t code, const std::uint8_t table[16], int width, int height,
                           const std::uint16_t *raw, std::uint16_t *out, int bits, int P, bool topDown)
{
    bilinear(code, table, width, height, raw, out, bits, P, topDown);
}

// Without library permission, methods 1 and 3 move to the own VNG and AHD kernels, while 4 drops
// to bilinear. Method 2 ignores the flag. Method 0 and unknown numbers also give bilinear, so
// every method value yields a kernel.
DemosaicKernel chooseDemosaicKernel(std::uint8_t method, bool ippAllowed)
{
    switch (method) {
    case 1:
        return ippAllowed ? DemosaicKernel::VngIpp : DemosaicKernel::Vng;
    case 2:
        return DemosaicKernel::Ppg;
    case 3:
        return ippAllowed ? DemosaicKernel::AhdIpp : DemosaicKernel::Ahd;
    case 4:
        return ippAllowed ? DemosaicKernel::CfaToRgbIpp : DemosaicKernel::Bilinear;
    default:
        return DemosaicKernel::Bilinear;
    }
}

// The overloads only fix the sample type. A null processor or frame, or a size that is not
// positive, returns with the output untouched.
void RunDemosaicKernel(PlProc8 *proc, std::uint8_t code, std::uint8_t method, int width, int height,
                       const std::uint8_t *raw, std::uint8_t *out)
{
    runKernel(proc, code, method, width, height, raw, out);
}

void RunDemosaicKernel(PlProc16 *proc, std::uint8_t code, std::uint8_t method, int width, int height,
                       const std::uint16_t *raw, std::uint16_t *out)
{
    runKernel(proc, code, method, width, height, raw, out);
}

} // namespace orvikcam
