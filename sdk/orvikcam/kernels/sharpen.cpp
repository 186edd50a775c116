/*
 * Sharpens a frame in place by unsharp masking: the image is copied, the copy is blurred, and copy
 * and blur are combined back into the image. The blur comes from IPP when that is allowed and its
 * setup succeeded, otherwise from a separable blur run in bands of rows. The IPP specification and
 * the scratch buffers live in the PlProc and are reused from frame to frame, so frames of one
 * processor must pass through one at a time. The exported functions are typed entries to shared
 * templates, some of which accept only certain component counts.
 */
#include "orvikcamlog.h"
#include "kernels.h"

#include "bandrun_p.h"
#include "plproc.h"
#include "sharpen_kernels.h"
#include "simdpaths.h"

#include "ipp.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace orvikcam {

namespace {

// Integer division makes this 65408 / 100 = 654, the same value sharpenStrength gives for its top
// level 511.
constexpr int kMaxStrength = 128 * 511 / 100;

// Grows a buffer only when it is too small, so a steady frame size allocates nothing. A request
// for zero bytes counts as failure, and a larger buffer is kept as it is.
bool ensure(AlignedBuffer &buffer, std::size_t bytes)
{
    return bytes != 0 && (buffer.size() >= bytes || buffer.allocate(bytes));
}

// The argument only selects the overload by its type; its value is not used.
constexpr IppDataType dataTypeOf(std::uint8_t) { return ipp8u; }
constexpr IppDataType dataTypeOf(std::uint16_t) { return ipp16u; }

// These overloads let the templates pick the IPP call by sample type. The border value (0 or null)
// has no effect, since the specification is initialised with replicated edges.
IppStatus gaussian1(const std::uint8_t *s, int ss, std::uint8_t *d, int ds, IppiSize roi, IppFilterGaussianSpec *gauss,
                    Ipp8u *work)
{
    return ippiFilterGaussianBorder_8u_C1R(s, ss, d, ds, roi, 0, gauss, work);
}
IppStatus gaussian1(const std::uint16_t *s, int ss, std::uint16_t *d, int ds, IppiSize roi,
                    IppFilterGaussianSpec *gauss, Ipp8u *work)
{
    return ippiFilterGaussianBorder_16u_C1R(s, ss, d, ds, roi, 0, gauss, work);
}
IppStatus gaussian3(const std::uint8_t *s, int ss, std::uint8_t *d, int ds, IppiSize roi, IppFilterGaussianSpec *gauss,
                    Ipp8u *work)
{
    return ippiFilterGaussianBorder_8u_C3R(s, ss, d, ds, roi, nullptr, gauss, work);
}
IppStatus gaussian3(const std::uint16_t *s, int ss, std::uint16_t *d, int ds, IppiSize roi,
                    IppFilterGaussianSpec *gauss, Ipp8u *work)
{
    return ippiFilterGaussianBorder_16u_C3R(s, ss, d, ds, roi, nullptr, gauss, work);
}
// Drops the fourth component, because the Gaussian filter is called here only for one or three
// channels.
IppStatus copy4To3(const std::uint8_t *s, int ss, std::uint8_t *d, int ds, IppiSize roi)
{
    return ippiCopy_8u_AC4C3R(s, ss, d, ds, roi);
}
IppStatus copy4To3(const std::uint16_t *s, int ss, std::uint16_t *d, int ds, IppiSize roi)
{
    return ippiCopy_16u_AC4C3R(s, ss, d, ds, roi);
}
// Writes three components of each pixel and leaves the fourth one in the destination as it was.
IppStatus copy3To4(const std::uint8_t *s, int ss, std::uint8_t *d, int ds, IppiSize roi)
{
    return ippiCopy_8u_C3AC4R(s, ss, d, ds, roi);
}
IppStatus copy3To4(const std::uint16_t *s, int ss, std::uint16_t *d, int ds, IppiSize roi)
{
    return ippiCopy_16u_C3AC4R(s, ss, d, ds, roi);
}

// IPP takes its row steps as int, so the byte length of one padded row must fit in INT_MAX. Width
// and height are tested for being positive before the conversion to size_t, where a negative value
// would turn huge.
template <typename Sample>
bool imageFits(int width, int height, int P)
{
    return width > 0 && height > 0 && (P == 1 || P == 3 || P == 4)
           && imageBytes<Sample>(std::size_t(width), 1, std::size_t(P)) <= std::size_t(INT_MAX);
}

// Prepares the IPP Gaussian for this radius, size and channel count, and returns at once when they
// equal the values of the last setup. Frames of 3 and 4 components share a specification, since
// 4-component ones are filtered as 3 channels.
template <typename Sample>
void initSharpenIpp(PlProc<Sample> *proc, int width, int height, int maxWidth, int maxHeight)
{
    if (!proc)
        return;
    const int P = proc->samplesPerPixel;
    if (!imageFits<Sample>(width, height, P))
        return;
    const int radius = std::min<int>(proc->sharpenRadius, kMaxSharpenRadius);
    const int channels = P == 1 ? 1 : 3;
    if (radius == proc->sharpenSpecRadius && width == proc->sharpenSpecWidth && height == proc->sharpenSpecHeight
        && channels == proc->sharpenSpecChannels)
        return;
    const int n = 2 * radius + 1;
    const IppiSize roi{width, height};
    int specBytes = 0, workBytes = 0;
    // IPP reports errors as negative status values and warnings as positive ones, so only a
    // negative result counts as failure here and below.
    if (ippiFilterGaussianGetBufferSize(roi, Ipp32u(n), dataTypeOf(Sample()), channels, &specBytes, &workBytes) < 0)
        return;

    // The work buffer doubles as the own blur's intermediate, so it always
    // holds a frame as well: a later failure of the library can fall back.
    const int w = std::max(width, maxWidth), h = std::max(height, maxHeight);
    const std::size_t frameBytes = imageBytes<Sample>(std::size_t(w), std::size_t(h), std::size_t(P));
    const float sigma = sharpenSigma(radius);
    // Emptied first, so that a failed setup leaves no specification behind; sharpenStep takes an
    // empty one as "no library".
    proc->gaussianSpec.reset();
    bool ready = ensure(proc->gaussianSpec, std::size_t(specBytes))
                 && ensure(proc->sharpenIntermediate, std::max(std::size_t(workBytes), frameBytes));
    // The intermediate serves as the temporary buffer of the initialisation too, so it has to be
    // allocated before this call.
    if (ready)
        ready = ippiFilterGaussianInit(roi, Ipp32u(n), sigma, ippBorderRepl, dataTypeOf(Sample()), channels,
                                       proc->gaussianSpec.template as<IppFilterGaussianSpec>(),
                                       proc->sharpenIntermediate.data())
                >= 0;
    if (!ready)
        proc->gaussianSpec.reset();
    // Stored after a failed initialisation as well, so the same failing setup is not tried again
    // on every frame but only once radius, size or channels change.
    proc->sharpenSpecRadius = radius;
    proc->sharpenSpecWidth = width;
    proc->sharpenSpecHeight = height;
    proc->sharpenSpecChannels = channels;

    // Two packed 3-component images: `sharpenScratch4` takes the input of the filter and
    // `sharpenScratch3` its result. Both are sized for 4 components, which is more than they use.
    // A failure is only logged, because sharpenStep checks their sizes before handing them on.
    if (P == 4) {
        const std::size_t scratchBytes = imageBytes<Sample>(std::size_t(w), std::size_t(h), 4);
        if (!ensure(proc->sharpenScratch4, scratchBytes) || !ensure(proc->sharpenScratch3, scratchBytes))
            ORVIKCAM_LOG_IF(::orvikcam::kLogErrorMask, "%s: no 4-component scratch for %d x %d", "InitSharpenIpp", w, h);
    }
}

// Blurs the whole frame through IPP. False means that `blur` cannot be relied on, and unsharpMask
// then turns to the separable blur. `work` is the library's scratch memory and is overwritten.
template <typename Sample>
bool gaussianBlurIpp(const Sample *copy, Sample *blur, Sample *work, IppFilterGaussianSpec *gauss, Sample *scratch4,
                     Sample *scratch3, int P, int width, int height)
{
    if (!copy || !blur || !work || !gauss || !imageFits<Sample>(width, height, P))
        return false;
    const IppiSize roi{width, height};
    // Steps are in bytes and include the row padding: 5 pixels of 3 components take 15 samples,
    // padded to 16, which is 16 bytes for 8-bit and 32 bytes for 16-bit samples.
    const int step = int(rowStride<Sample>(std::size_t(width), std::size_t(P)) * sizeof(Sample));
    Ipp8u *buffer = reinterpret_cast<Ipp8u *>(work);
    if (P == 1)
        return gaussian1(copy, step, blur, step, roi, gauss, buffer) >= 0;
    if (P == 3)
        return gaussian3(copy, step, blur, step, roi, gauss, buffer) >= 0;
    if (!scratch4 || !scratch3)
        return false;
    // The packed rows have a step of their own: 5 pixels of 8 bits take 20 bytes with 4 components
    // but 16 with 3.
    const int step3 = int(rowStride<Sample>(std::size_t(width), 3) * sizeof(Sample));
    return copy4To3(copy, step, scratch4, step3, roi) >= 0
           && gaussian3(scratch4, step3, scratch3, step3, roi, gauss, buffer) >= 0
           && copy3To4(scratch3, step3, blur, step, roi) >= 0;
}

// Returns false without writing anything when the processor lacks AVX2 or an argument is unusable,
// so the caller can run the scalar form on the same rows.
template <typename Sample>
bool unsharpAvx2(const Sample *copy, Sample *out, const Sample *blur, int P, int bits, int width, int height, int k,
                 int threshold)
{
    if (!cpuHasAvx2() || !copy || !out || !blur || width <= 0 || height <= 0 || (P != 1 && P != 3 && P != 4))
        return false;
    k = std::clamp(k, 0, kMaxStrength);
    // 8-bit frames use only the low byte of the threshold: 300 becomes 44.
    if constexpr (sizeof(Sample) == 1)
        avx2::unsharp8(copy, out, blur, P, bits, width, height, k, threshold & 0xFF);
    else
        avx2::unsharp16(copy, out, blur, P, bits, width, height, k, threshold);
    return true;
}

// The processor's bands for one frame: its pool, and a line of width x 4
// samples per band for the blur of 4-component frames (none: one band, P = 4
// then blurs by the reference).
template <typename Sample>
struct SharpenBands {
    // The defaults describe a call without a pool or lines, as made by the exported UnsharpMask
    // functions.
    BandPool *pool = nullptr;
    int minRows = 32;
    // Band i works in the part starting at `lines + i * lineSamples`, so bands running at the same
    // time do not share a line.
    Sample *lines = nullptr;
    std::size_t lineSamples = 0;
};

// Blurs `copy` into `blur`, then writes the sharpened rows to `out`. `copy` must not overlap `out`
// or `work`: both are written while rows of `copy` are still to be read. If neither blur is
// possible, `out` stays untouched.
template <typename Sample>
void unsharpMask(const Sample *copy, Sample *out, Sample *blur, Sample *work, IppFilterGaussianSpec *gauss,
                 Sample *scratch4, Sample *scratch3, int P, int bits, int width, int height, int k, int radius,
                 std::uint16_t threshold, bool ipp, bool simd, const SharpenBands<Sample> &bands = {})
{
    if (!copy || !out || !blur || width <= 0 || height <= 0)
        return;
    // The library blurs the full frame here, before any band starts. If it fails it may have
    // overwritten `work` and part of `blur`, but `copy` is intact, so the separable blur can start
    // over from it.
    const bool library = ipp && gauss && gaussianBlurIpp(copy, blur, work, gauss, scratch4, scratch3, P, width, height);
    const bool own = !library && work && radius >= 0 && radius <= kMaxSharpenRadius;
    // Without a blur of this frame the mask would read a stale one.
    if (!library && !own)
        return;
    const int t = sizeof(Sample) == 1 ? (threshold & 0xFF) : threshold;
    const std::ptrdiff_t stride = std::ptrdiff_t(rowStride<Sample>(std::size_t(width), std::size_t(P)));
    const bool avx2 = simd && cpuHasAvx2();
    // Step 0 blurs the rows of a band horizontally into `work`; step 1 finishes the blur
    // vertically, if it is not the library's, and applies the mask.
    auto phase = [&](int step, int rowBegin, int rowEnd, int band) {
        scalar::BlurLines<Sample> fast;
        fast.enabled = true;
        fast.avx2 = avx2;
        // A line shorter than this frame's width x 4 is not handed over, since the blur would run
        // past the band's share.
        if (bands.lines && bands.lineSamples >= std::size_t(width) * 4)
            fast.line = bands.lines + std::size_t(band) * bands.lineSamples;
        if (own && step == 0) {
            scalar::blurRowsHorizontal(copy, work, width, height, P, radius, rowBegin, rowEnd, fast);
            return;
        }
        if (own)
            scalar::blurRowsVertical(static_cast<const Sample *>(work), blur, width, height, P, radius, rowBegin,
                                     rowEnd, fast);
        // The mask needs only the blurred rows of its own band, so it can follow the vertical pass
        // directly. It gets pointers moved to the first row: with a stride of 16 samples, row 32
        // starts at sample 512.
        const std::ptrdiff_t first = std::ptrdiff_t(rowBegin) * stride;
        const int rows = rowEnd - rowBegin;
        if (simd && unsharpAvx2(copy + first, out + first, blur + first, P, bits, width, rows, k, t))
            return;
        scalar::unsharp(copy + first, out + first, blur + first, P, bits, width, rows, std::clamp(k, 0, kMaxStrength),
                        t);
    };
    // The blur reads `radius` rows beyond its band: all bands blur along rows first.
    runPhasesInBands(bands.pool, bands.minRows, height, own ? 2 : 1, [&](int step, int r0, int r1, int band) {
        // After a library blur a single phase is left, and it is passed on as step 1, the masking
        // step.
        phase(own ? step : 1, r0, r1, band);
    });
}

// Sharpens one frame of the pipeline in place, with the level taken from the processor's flags.
// Level 0 switches it off. When scratch memory is missing the image is left as it was.
template <typename Sample>
void sharpenStep(PlProc<Sample> *proc, Sample *image, int width, int height)
{
    if (!proc || !image)
        return;
    const int level = int((proc->settings.flags & kProcSharpenMask) >> kProcSharpenShift);
    const int P = proc->samplesPerPixel;
    if (level == 0 || !imageFits<Sample>(width, height, P))
        return;
    const int k = sharpenStrength(level);
    const int radius = std::min<int>(proc->sharpenRadius, kMaxSharpenRadius);
    // Scratch for the model's largest frame, or the current one when it is larger.
    const int w = std::max<int>(proc->modelMaxWidth, width), h = std::max<int>(proc->modelMaxHeight, height);
    const std::size_t frameBytes = imageBytes<Sample>(std::size_t(w), std::size_t(h), std::size_t(P));

    // Must come before `gaussianSpec` is tested, as it builds or replaces the specification. It
    // may also enlarge the intermediate beyond a frame for the library, and the later ensure()
    // keeps that larger size.
    if (proc->ippAllowed)
        initSharpenIpp(proc, width, height, w, h);
    const bool useIpp = proc->ippAllowed && !proc->gaussianSpec.isEmpty();
    // The intermediate (or the library's work buffer) always holds a frame,
    // so the own blur can stand in whenever the library fails.
    if (!ensure(proc->sharpenIntermediate, frameBytes) || !ensure(proc->sharpenBlur, frameBytes)
        || !ensure(proc->sharpenCopy, frameBytes)) {
        ORVIKCAM_LOG_IF(::orvikcam::kLogErrorMask, "%s: no sharpening scratch for %d x %d, frame not sharpened", "SharpenStep", width, height);
        return;
    }
    const std::size_t bytes = imageBytes<Sample>(std::size_t(width), std::size_t(height), std::size_t(P));
    // The image is also the output, so both the blur and the mask read from this copy. Only the
    // bytes of the current frame are copied, even if the buffer is sized for a larger one.
    std::memcpy(proc->sharpenCopy.data(), image, bytes);
    // One line of the largest width per band, for the blur of 4-component frames.
    SharpenBands<Sample> bands;
    bands.pool = &proc->bandPool;
    bands.minRows = proc->minBandRows;
    bands.lineSamples = std::size_t(w) * 4;
    // If this allocation fails, `lines` stays null and the frame is still sharpened, without the
    // per-band lines.
    if (P == 4 && ensure(proc->sharpenBandLines, bands.lineSamples * BandPool::kMaxBands * sizeof(Sample)))
        bands.lines = proc->sharpenBandLines.template as<Sample>();
    // Scratch that is missing or too small is passed as null. gaussianBlurIpp then refuses the
    // 4-component frame and the separable blur takes over.
    const bool scratch4 = P == 4 && proc->sharpenScratch4.size() >= imageBytes<Sample>(std::size_t(width), std::size_t(height), 4)
                          && proc->sharpenScratch3.size() >= imageBytes<Sample>(std::size_t(width), std::size_t(height), 4);
    unsharpMask(proc->sharpenCopy.template as<Sample>(), image, proc->sharpenBlur.template as<Sample>(),
                proc->sharpenIntermediate.template as<Sample>(),
                useIpp ? proc->gaussianSpec.template as<IppFilterGaussianSpec>() : nullptr,
                scratch4 ? proc->sharpenScratch4.template as<Sample>() : nullptr,
                scratch4 ? proc->sharpenScratch3.template as<Sample>() : nullptr, P, proc->bitDepth, width, height, k,
                radius, proc->sharpenThreshold, proc->ippAllowed, proc->simdAllowed, bands);
}

} // namespace

// Scales a level so that 100 gives 128, rounding down: 50 gives 64, 1 gives 1 and 511 gives 654.
// Levels outside 0 .. 511 are clamped first.
int sharpenStrength(int level)
{
    return (128 * std::clamp(level, 0, 511)) / 100;
}

float sharpenSigma(int radius)
{
    const int n = 2 * radius + 1;
    return (float(n - 1) * 0.5f - 1.0f) * 0.3f + 0.8f;
}

// Fills `weights` with n values that sum to 1: from a table up to n = 7, from a sampled Gaussian
// above. The caller provides room for n doubles; a null pointer or n below 1 writes nothing.
void MakeBinomialKernel(double *weights, int n)
{
    if (!weights || n < 1)
        return;
    static const double kRows[4][7] = {
        {1},
        {0.25, 0.5, 0.25},
        {0.0625, 0.25, 0.375, 0.25, 0.0625},
        {0.03125, 0.109375, 0.21875, 0.28125, 0.21875, 0.109375, 0.03125},
    };
    double sum = 0;
    if (n <= 7) {
        // n / 2 takes 1, 3, 5 and 7 to rows 0 to 3. An even n uses the first n values of its row:
        // 2 reads 0.25 and 0.5, which the division by 0.75 turns into 1/3 and 2/3.
        const double *row = kRows[n / 2];
        for (int i = 0; i < n; ++i)
            sum += row[i];
        for (int i = 0; i < n; ++i)
            weights[i] = row[i] / sum;
        return;
    }
    // Same rule as sharpenSigma, in double: n = 9 gives sigma 1.7 and centre 4.
    const double sigma = (double(n - 1) * 0.5 - 1.0) * 0.3 + 0.8;
    const double centre = double(n - 1) * 0.5;
    for (int i = 0; i < n; ++i) {
        const double x = double(i) - centre;
        weights[i] = std::exp(-(x * x) / (2.0 * sigma * sigma));
        sum += weights[i];
    }
    // The sampled values peak at 1 and do not sum to 1, so without this division the kernel would
    // brighten what it filters.
    for (int i = 0; i < n; ++i)
        weights[i] /= sum;
}

void InitSharpenIpp8(PlProc8 *proc, int width, int height, int maxWidth, int maxHeight)
{
    initSharpenIpp(proc, width, height, maxWidth, maxHeight);
}

void InitSharpenIpp16(PlProc16 *proc, int width, int height, int maxWidth, int maxHeight)
{
    initSharpenIpp(proc, width, height, maxWidth, maxHeight);
}

bool GaussianBlurIpp8(const std::uint8_t *copy, std::uint8_t *blur, std::uint8_t *work, IppFilterGaussianSpec *gauss,
                      std::uint8_t *scratch4, std::uint8_t *scratch3, int P, int width, int height)
{
    return gaussianBlurIpp(copy, blur, work, gauss, scratch4, scratch3, P, width, height);
}

bool GaussianBlurIpp16(const std::uint16_t *copy, std::uint16_t *blur, std::uint16_t *work,
                       IppFilterGaussianSpec *gauss, std::uint16_t *scratch4, std::uint16_t *scratch3, int P, int width,
                       int height)
{
    return gaussianBlurIpp(copy, blur, work, gauss, scratch4, scratch3, P, width, height);
}

void SeparableBlur8(const std::uint8_t *source, std::uint8_t *intermediate, std::uint8_t *blur, int width, int height,
                    int radius)
{
    scalar::separableBlur(source, intermediate, blur, width, height, 1, radius);
}

// Takes 3 or 4 components; with any other count `blur` is not written.
void SeparableBlur8Rgb(const std::uint8_t *source, std::uint8_t *intermediate, std::uint8_t *blur, int width,
                       int height, int P, int radius)
{
    if (P == 3 || P == 4)
        scalar::separableBlur(source, intermediate, blur, width, height, P, radius);
}

void SeparableBlur16(const std::uint16_t *source, std::uint16_t *intermediate, std::uint16_t *blur, int width,
                     int height, int radius)
{
    scalar::separableBlur(source, intermediate, blur, width, height, 1, radius);
}

void SeparableBlur16Rgb(const std::uint16_t *source, std::uint16_t *intermediate, std::uint16_t *blur, int width,
                        int height, int P, int radius)
{
    if (P == 3 || P == 4)
        scalar::separableBlur(source, intermediate, blur, width, height, P, radius);
}

// For single-component frames only; another P leaves `out` unchanged. It passes no bands, so
// neither the processor's pool nor its lines are used.
void UnsharpMask8(const std::uint8_t *copy, std::uint8_t *out, std::uint8_t *blur, std::uint8_t *work,
                  IppFilterGaussianSpec *gauss, std::uint8_t *scratch4, std::uint8_t *scratch3, int P, int bits,
                  int width, int height, int k, int radius, std::uint16_t threshold, bool ipp, bool simd)
{
    if (P == 1)
        unsharpMask(copy, out, blur, work, gauss, scratch4, scratch3, P, bits, width, height, k, radius, threshold,
                    ipp, simd);
}

void UnsharpMask16(const std::uint16_t *copy, std::uint16_t *out, std::uint16_t *blur, std::uint16_t *work,
                   IppFilterGaussianSpec *gauss, std::uint16_t *scratch4, std::uint16_t *scratch3, int P, int bits,
                   int width, int height, int k, int radius, std::uint16_t threshold, bool ipp, bool simd)
{
    if (P == 1)
        unsharpMask(copy, out, blur, work, gauss, scratch4, scratch3, P, bits, width, height, k, radius, threshold,
                    ipp, simd);
}

// With P = 4 and null scratch pointers the library blur is refused, and the separable one is used
// if `work` is given and the radius is in range.
void UnsharpMask8Rgb(const std::uint8_t *copy, std::uint8_t *out, std::uint8_t *blur, std::uint8_t *work,
                     IppFilterGaussianSpec *gauss, std::uint8_t *scratch4, std::uint8_t *scratch3, int P, int bits,
                     int width, int height, int k, int radius, std::uint16_t threshold, bool ipp, bool simd)
{
    if (P == 3 || P == 4)
        unsharpMask(copy, out, blur, work, gauss, scratch4, scratch3, P, bits, width, height, k, radius, threshold,
                    ipp, simd);
}

void UnsharpMask16Rgb(const std::uint16_t *copy, std::uint16_t *out, std::uint16_t *blur, std::uint16_t *work,
                      IppFilterGaussianSpec *gauss, std::uint16_t *scratch4, std::uint16_t *scratch3, int P, int bits,
                      int width, int height, int k, int radius, std::uint16_t threshold, bool ipp, bool simd)
{
    if (P == 3 || P == 4)
        unsharpMask(copy, out, blur, work, gauss, scratch4, scratch3, P, bits, width, height, k, radius, threshold,
                    ipp, simd);
}

// A false result means nothing was written to `out`, so the caller has to sharpen these rows
// another way.
bool UnsharpMaskAvx2_8(const std::uint8_t *copy, std::uint8_t *out, const std::uint8_t *blur, int P, int bits,
                       int width, int height, int k, std::uint16_t threshold)
{
    return unsharpAvx2(copy, out, blur, P, bits, width, height, k, threshold & 0xFF);
}

// Passes the threshold in full, unlike the 8-bit form, which keeps its low byte.
bool UnsharpMaskAvx2_16(const std::uint16_t *copy, std::uint16_t *out, const std::uint16_t *blur, int P, int bits,
                        int width, int height, int k, std::uint16_t threshold)
{
    return unsharpAvx2(copy, out, blur, P, bits, width, height, k, threshold);
}

void SharpenStep8(PlProc8 *proc, std::uint8_t *image, int width, int height)
{
    sharpenStep(proc, image, width, height);
}

void SharpenStep16(PlProc16 *proc, std::uint16_t *image, int width, int height)
{
    sharpenStep(proc, image, width, height);
}

} // namespace orvikcam
