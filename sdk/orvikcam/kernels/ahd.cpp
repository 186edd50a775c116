/*
 * Demosaics raw Bayer frames with AHD, either through IPP or through a multithreaded
 * implementation built on the scalar kernels. The IPP entry points try the library first and fall
 * back to that implementation when a buffer is too small or a call fails. There, the scratch
 * images are sized first, ahdTiled then runs the banded phases over horizontal bands, and the
 * refinement follows in tiles once the bands are finished. Both stages order their threads through
 * atomic counters. The scratch and progress buffers belong to the processor object, so one
 * processor must not work on two frames at the same time.
 */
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
        // Allocating for the largest size spares later frames another growth. If that fails, the
        // exact size is tried, so a smaller frame can still be processed when memory is short.
        if (!proc->ahdScratch.allocate(largest) && !proc->ahdScratch.allocate(need))
            return false;
    }
    images = scalar::ahdImagesIn<Sample>(proc->ahdScratch.data(), width, height, P);
    return true;
}

// Rows < done[k] of the band's own rows have phase k finished.
struct BandProgress {
    // Values are absolute frame rows and begin at the band's phaseEdge, not at 0. The release
    // store after a phase's rows are written pairs with the acquire load in finishedBelow, so a
    // band that sees the new count also sees those rows.
    std::atomic<int> done[scalar::kAhdBandedPhases];
};

// First row of phase k in band b: each phase starts one row lower than the
// one before, so a band reads nothing of the band above it and needs of the
// band below only its first rows, which that band does first.
int phaseEdge(int k, int b, int count, const int *starts, int height)
{
    if (b == 0)
        return 0;
    if (b == count)
        return height;
    // With starts[b] = 100 the last phase begins at row 100 and the one before it at row 99, which
    // is the topmost row that row 100 reads. The clamp keeps the edges of bands near the top of
    // the frame from going negative.
    return std::clamp(starts[b] - (scalar::kAhdBandedPhases - 1) + k, 0, height);
}

// Rows < the result of phase k are finished, as seen from band b whose own
// rows of that phase are finished below `own`.
int finishedBelow(int k, int b, int own, int count, const int *starts, int height, const BandProgress *progress)
{
    int x = own;
    // Reaching the first row of the next band means this band's part is complete, so the count
    // goes on with that band's progress, and through several bands when they are short.
    for (int next = b + 1; x == phaseEdge(k, next, count, starts, height); ++next) {
        // The bottom row has no row below it to wait for. At height 480 the result is 481, and the
        // caller's subtraction of 1 gives 480, so the next phase can finish row 479 instead of
        // stopping before it.
        if (next == count)
            return height + 1;
        x = progress[next].done[k].load(std::memory_order_acquire);
    }
    return x;
}

// Refines every threads-th row of tiles, starting with tile row t, from left to right. The outer
// two pixels on each side are left out. Tile row i waits only for tile row i - 1, which belongs to
// another thread unless there is just one, so all the threads must really run at the same time.
template <typename Sample>
void refineTiles(int threads, int t, const AhdTiling &tiling, std::atomic<int> *tileDone, int width, int height,
                 Sample *out, const Sample *unrefined, int bits, int P, bool topDown)
{
    const int T = tiling.tileRows, W = tiling.tileColumns;
    const int tileRowCount = (height - 4 + T - 1) / T;
    const int chunks = std::max(1, (width - 4 + W - 1) / W);
    for (int i = t; i < tileRowCount; i += threads) {
        const int top = 2 + i * T, rows = std::min(T, height - 2 - top);
        for (int j = 0; j < chunks; ++j) {
            if (i > 0) {
                // The slant makes two finished tiles above necessary. With 4 x 8 tiles, row 0 of
                // tile 0 covers columns 2 to 9 and needs column 10 above it. The last row of the
                // tile above ends before column 7 after one tile, but before column 15 after two.
                // The last tile has no right neighbour, hence the minimum with chunks.
                const int need = std::min(j + 2, chunks);
                while (tileDone[i - 1].load(std::memory_order_acquire) < need)
                    std::this_thread::yield();
            }
            // Row k of the tile starts k columns further left, so that the
            // pixel above and to the right of each is refined before it.
            for (int k = 0; k < rows; ++k) {
                // The first and last tiles keep straight outer edges at columns 2 and width - 2,
                // so the slanted spans in between cover each row without gap or overlap.
                const int begin = j == 0 ? 2 : 2 + j * W - k;
                const int end = j == chunks - 1 ? width - 2 : 2 + (j + 1) * W - k;
                scalar::ahdRefineSpanFrom(width, height, out, unrefined, bits, P, topDown, top + k, begin, end);
            }
            // Published only after all rows of the tile are written; the release pairs with the
            // acquire in the wait of the tile row below.
            tileDone[i].store(j + 1, std::memory_order_release);
        }
    }
}

} // namespace

// Runs the banded phases and the refinement for one frame. False means that nothing has been
// written to the output or the scratch images, so the caller can still choose another path; this
// is why the size check and the allocation come first.
template <typename Sample>
bool ahdTiled(BandPool &pool, int minBandRows, AlignedBuffer &progress, std::uint8_t code,
              const std::uint8_t table[16], int width, int height, const Sample *raw, Sample *out, int bits, int P,
              bool topDown, bool redFirst, const scalar::AhdImages<Sample> &im, AhdTiling tiling)
{
    // Refinement covers columns 2 to width - 3 and the matching rows, so 5 x 5 is the smallest
    // frame with a pixel to refine.
    if (width < 5 || height < 5)
        return false;
    tiling.stepRows = std::max(1, tiling.stepRows);
    tiling.tileRows = std::max(1, tiling.tileRows);
    // A tile must be at least as wide as it is high. Its last row is shifted left by tileRows - 1
    // columns, and with narrower tiles the two finished tiles above would no longer cover the
    // pixel above and to the right.
    tiling.tileColumns = std::max({2, tiling.tileRows, tiling.tileColumns});
    const int tileRowCount = (height - 4 + tiling.tileRows - 1) / tiling.tileRows;
    const std::size_t bytes = std::size_t(std::max(1, tileRowCount)) * sizeof(std::atomic<int>);
    if (progress.size() < bytes && !progress.allocate(bytes))
        return false;
    const int concurrent = pool.concurrentBands();
    int starts[BandPool::kMaxBands + 1] = {0, height};
    const int count = pool.split(height, minBandRows, starts);

    auto phase = [&](int k, int rowBegin, int rowEnd) {
        if (k == 2)
            scalar::ahdTolerancesAndHomogeneity(width, height, bits, P, im, rowBegin, rowEnd);
        else if (k < scalar::kAhdBandedPhases - 1)
            scalar::ahdPhase(k, code, table, width, height, raw, out, bits, P, topDown, redFirst, im, rowBegin,
                             rowEnd);
        else
            scalar::ahdSelectInPlace(width, height, P, im, rowBegin, rowEnd);
    };
    // Each band runs its phases a few rows behind one another, so that what a
    // phase reads was written shortly before.
    constexpr int kPhases = scalar::kAhdBandedPhases;
    // Every entry is set before any band starts, because a band may read its neighbour's progress
    // before that neighbour has run.
    BandProgress bandProgress[BandPool::kMaxBands];
    for (int b = 0; b < count; ++b)
        for (int k = 0; k < kPhases; ++k)
            bandProgress[b].done[k].store(phaseEdge(k, b, count, starts, height), std::memory_order_relaxed);
    auto band = [&](int b) {
        int done[kPhases];
        for (int k = 0; k < kPhases; ++k)
            done[k] = phaseEdge(k, b, count, starts, height);
        // The last phase can reach this row only after the earlier phases have finished their own
        // rows of the band, so it alone decides when the band is complete.
        const int last = phaseEdge(kPhases - 1, b + 1, count, starts, height);
        while (done[kPhases - 1] < last) {
            bool moved = false;
            for (int k = 0; k < kPhases; ++k) {
                const int end = phaseEdge(k, b + 1, count, starts, height);
                // Row r of a phase reads rows r - 1 .. r + 1 of the one before.
                const int limit =
                    k == 0 ? std::min(end, done[0] + tiling.stepRows)
                           : std::min(end, finishedBelow(k - 1, b, done[k - 1], count, starts, height, bandProgress) - 1);
                if (limit > done[k]) {
                    phase(k, done[k], limit);
                    done[k] = limit;
                    bandProgress[b].done[k].store(limit, std::memory_order_release);
                    moved = true;
                }
            }
            // No phase can advance only while the band below has not yet finished the rows needed
            // here.
            if (!moved)
                std::this_thread::yield();
        }
    };
    // Bands wait for each other by spinning, so they may go to the pool only when all of them can
    // run at once. Otherwise a waiting band could hold the thread that the band below needs.
    if (count > 1 && count <= concurrent) {
        runBands(pool, count, band);
    } else {
        // One after another, lowest first: a band waits only for the one below.
        for (int b = count - 1; b >= 0; --b)
            band(b);
    }

    std::atomic<int> *tileDone = reinterpret_cast<std::atomic<int> *>(progress.data());
    // The buffer is raw memory reused between frames, so the counters are constructed anew and
    // start at 0 for each frame.
    for (int i = 0; i < tileRowCount; ++i)
        new (&tileDone[i]) std::atomic<int>(0);
    // Capped at the number of bands that run at once, because each tile row spins on the one above
    // it, which another thread refines.
    const int threads = std::max(1, std::min(concurrent, tileRowCount));
    auto refine = [&](int t) {
        // The refinement takes its unrefined pixels from im.candidate[0] and writes its result to
        // out.
        refineTiles(threads, t, tiling, tileDone, width, height, out, im.candidate[0], bits, P, topDown);
    };
    if (threads > 1)
        runBands(pool, threads, refine);
    else
        refine(0);
    return true;
}

// The template is defined in this source file, so other sources can link only to these two sample
// types.
template bool ahdTiled<std::uint8_t>(BandPool &, int, AlignedBuffer &, std::uint8_t, const std::uint8_t *, int, int,
                                     const std::uint8_t *, std::uint8_t *, int, int, bool, bool,
                                     const scalar::AhdImages<std::uint8_t> &, AhdTiling);
template bool ahdTiled<std::uint16_t>(BandPool &, int, AlignedBuffer &, std::uint8_t, const std::uint8_t *, int,
                                      int, const std::uint16_t *, std::uint16_t *, int, int, bool, bool,
                                      const scalar::AhdImages<std::uint16_t> &, AhdTiling);

namespace {

template <typename Sample>
void ahdOwn(PlProc<Sample> *proc, std::uint8_t code, const std::uint8_t table[16], int width, int height,
            const Sample *raw, Sample *out, int P, bool topDown, bool redFirst)
{
    if (!proc || !demosaicFrameUsable(table, raw, out, width, height, P))
        return;
    const int bits = proc->bitDepth;
    scalar::AhdImages<Sample> images{};
    // Frames below 5 x 5 get no scratch images. ahdTiled rejects them, and they go through the
    // plain phases below with an empty images structure.
    if (width >= 5 && height >= 5 && !ahdScratchFor(proc, width, height, P, images)) {
        ORVIKCAM_LOG_IF(::orvikcam::kLogErrorMask, "%s: no memory for the AHD images of %d x %d, bilinear used", "DemosaicAhd", width, height);
        if constexpr (sizeof(Sample) == 1)
            Demosaic8BilinearRgb(code, table, width, height, raw, out, bits, P, topDown);
        else
            Demosaic16BilinearRgb(code, table, width, height, raw, out, bits, P, topDown);
        return;
    }
    if (ahdTiled(proc->bandPool, proc->minBandRows, proc->rowProgress, code, table, width, height, raw, out, bits, P,
                 topDown, redFirst, images))
        return;
    // Reached when the frame is too small or the tile counters could not be allocated. Every phase
    // goes through ahdPhase here, and the refinement then works on out in a single call.
    auto phase = [&](int k, int rowBegin, int rowEnd, int) {
        scalar::ahdPhase(k, code, table, width, height, raw, out, bits, P, topDown, redFirst, images, rowBegin,
                         rowEnd);
    };
    runPhasesInBands(&proc->bandPool, proc->minBandRows, height, scalar::kAhdBandedPhases, phase);
    if (width >= 5 && height >= 5)
        scalar::ahdRefine(width, height, out, bits, P, topDown);
}

// The two overloads let the template code call the right IPP function by sample type. All steps
// are in bytes, including that of the 16-bit work buffer.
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

// The AC4 form writes three samples per pixel and leaves the fourth sample of the destination as
// it was.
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
    // For example, 640 pixels at 8 bits give 15535 >> 3 = 1941, rounded down to 1940 bytes, when P
    // is 3, and 2584 bytes otherwise.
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
    // IPP takes steps as int, so wider rows are refused before the casts below.
    if (step4 > INT_MAX || workStep > INT_MAX)
        return false;
    // The processor's work buffer holds (largest width + 32) x 128 bytes (x 2 at 16 bits).
    if (proc->ippAhdScratch.isEmpty()
        || proc->ippAhdScratch.size() < (std::size_t(width) + 32) * 128 * sizeof(Sample))
        return false;
    Sample *target = out;
    if (P == 4) {
        // Dividing the size counts the whole rows that fit and avoids a product of step and
        // height.
        if (proc->ippOutputScratch.isEmpty() || proc->ippOutputScratch.size() / step3 < std::size_t(height))
            return false;
        target = proc->ippOutputScratch.template as<Sample>();
    }
    const std::ptrdiff_t rowElements = std::ptrdiff_t(step3 / sizeof(Sample));
    // For a bottom-up image the library starts at the last row in memory and moves back with a
    // negative step. At height 480 that is row 479, so the first image row lands there.
    Sample *first = proc->topDown ? target : target + std::ptrdiff_t(height - 1) * rowElements;
    const int dstStep = proc->topDown ? int(step3) : -int(step3);
    const IppiBayerGrid grid = (proc->bgr ? kGridBgr : kGridRgb)[code & 3];
    // Negative IPP status values are errors; positive ones are warnings, and the frame is kept.
    if (demosaicAhd(raw, IppiSize{width, height}, int(srcStep), first, dstStep, grid, proc->ippAhdScratch.data(),
                    int(workStep))
        < 0)
        return false;
    // Any flip has already happened in the scratch image, so both images are walked in memory
    // order with positive steps.
    if (P == 4 && copy3To4(target, int(step3), out, int(step4), IppiSize{width, height}) < 0)
        return false;
    return true;
}

template <typename Sample>
void ahdIpp(PlProc<Sample> *proc, std::uint8_t code, int width, int height, const Sample *raw, Sample *out)
{
    if (!proc || !demosaicFrameUsable(proc->BayerChannelTable, raw, out, width, height, proc->samplesPerPixel))
        return;
    // A failed library call may have left part of a frame in out; the fallback computes the frame
    // again from raw.
    if (!ahdThroughLibrary(proc, code, width, height, raw, out)) {
        ahdOwn(proc, code, proc->BayerChannelTable, width, height, raw, out, proc->samplesPerPixel, proc->topDown,
               !proc->bgr);
        return;
    }
    // The library call is not told the bit depth, so its 16-bit results are limited here, for
    // example to 4095 for 12 bits.
    if constexpr (sizeof(Sample) == 2)
        clampOutputToBitDepth16(out, width, height, proc->samplesPerPixel, proc->bitDepth);
}

} // namespace

// The Bgr and Rgb entry points differ only in the redFirst flag. P and topDown come from the
// caller, but the bit depth is taken from proc.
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

// Runs the candidate step alone on images supplied by the caller, with no check of pointers or
// sizes here.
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

// The refinement takes no channel order, so the Bgr and Rgb variants do the same work.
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
