// Gaussian filter and the four-to-three channel copy of the stand-in.
// Weights: exp(-(i - c)^2 / (2 sigma^2)) sampled at the kernel's taps and
// normalised to sum 1; columns first into a one-row float buffer, then rows;
// results rounded to nearest and saturated to the type. The line sums are the
// camera SDK's blur lines, summed in tap order like the per-pixel form.

#include "ipp.h"
#include "ippfaults.h"

#include "blurline_kernels.h"
#include "cpufeatures.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <type_traits>
#include <vector>

// Head of a block that the caller allocates with the size from ippiFilterGaussianGetBufferSize.
// With 4-byte int and enum it takes 24 bytes, so the floats behind it are aligned and 5 taps make
// 44 bytes in total.
struct IppFilterGaussianSpec {
    // Set by the init function; the filter refuses a block without it, such as one filled with
    // zeros.
    std::uint32_t magic;
    // The filter call must pass exactly this size, otherwise it answers ippStsSizeErr.
    IppiSize roi;
    int kernelSize;
    int channels;
    IppDataType dataType;
    // kernelSize weights follow.
};

namespace {

constexpr std::uint32_t kSpecMagic = 0x47535043; // "CPSG"
// Also bounds the state size, so its conversion to int cannot lose anything.
constexpr Ipp32u kMaxKernelSize = 1023;

// Read by the size query and the init function only; a state that is already prepared keeps
// filtering.
std::atomic<TvIppGaussianFault> g_gaussianFault{tvIppGaussianNoFault};

// Init writes and the filter reads the weights through this one function, so both agree on the
// offset.
float *weightsOf(IppFilterGaussianSpec *filter)
{
    return reinterpret_cast<float *>(reinterpret_cast<unsigned char *>(filter) + sizeof(IppFilterGaussianSpec));
}

// Shared by the query and the init function, so both accept the same arguments. A bad data type or
// channel count also ends up as ippStsSizeErr in the callers. Even kernel sizes are refused
// because they have no centre tap.
bool sizesOf(IppiSize roi, Ipp32u kernelSize, IppDataType type, int channels, long long &specBytes,
             long long &bufferBytes)
{
    if (roi.width <= 0 || roi.height <= 0 || kernelSize == 0 || (kernelSize & 1) == 0 || kernelSize > kMaxKernelSize)
        return false;
    if ((type != ipp8u && type != ipp16u) || (channels != 1 && channels != 3))
        return false;
    specBytes = static_cast<long long>(sizeof(IppFilterGaussianSpec)) + static_cast<long long>(kernelSize) * 4;
    // One row of floats, whatever the height or kernel size: 640 pixels of 3 channels need 7680
    // bytes. The sum is done in long long because a width of 200 million with 3 channels would
    // need 2.4 billion bytes, more than an int can report.
    bufferBytes = static_cast<long long>(roi.width) * channels * static_cast<long long>(sizeof(float));
    return bufferBytes <= std::numeric_limits<int>::max();
}

template <typename T>
const T *rowOf(const T *base, int step, int row)
{
    return reinterpret_cast<const T *>(reinterpret_cast<const unsigned char *>(base) + std::ptrdiff_t(step) * row);
}

template <typename T>
T *rowOf(T *base, int step, int row)
{
    return reinterpret_cast<T *>(reinterpret_cast<unsigned char *>(base) + std::ptrdiff_t(step) * row);
}

// Replicates the border: with n = 5, index -2 becomes 0 and index 6 becomes 4.
int clampIndex(int i, int n)
{
    return i < 0 ? 0 : (i >= n ? n - 1 : i);
}

// Each output row takes two passes: the taps of several source rows are summed into line, then
// line is summed along the row into dst. Filtering in place would go wrong for kernels above 1,
// because later rows still read source rows above them that would already be overwritten.
template <typename T, int C>
IppStatus gaussian(const T *src, int srcStep, T *dst, int dstStep, IppiSize roi, IppFilterGaussianSpec *filter,
                   Ipp8u *buffer)
{
    if (const IppStatus forced = tvIppForcedStatus())
        return forced;
    if (!src || !dst || !filter || !buffer)
        return ippStsNullPtrErr;
    constexpr IppDataType type = sizeof(T) == 1 ? ipp8u : ipp16u;
    // The state must have been prepared for this very sample type and channel count.
    if (filter->magic != kSpecMagic || filter->dataType != type || filter->channels != C)
        return ippStsBadArgErr;
    if (roi.width != filter->roi.width || roi.height != filter->roi.height)
        return ippStsSizeErr;
    const long long rowBytes = static_cast<long long>(roi.width) * C * static_cast<long long>(sizeof(T));
    // rowBytes is positive, so negative steps fail here, unlike in the mirror functions.
    if (srcStep < rowBytes || dstStep < rowBytes || srcStep % int(sizeof(T)) || dstStep % int(sizeof(T)))
        return ippStsStepErr;

    const int n = filter->kernelSize;
    const int r = n / 2;
    const float *w = weightsOf(filter);
    float *line = reinterpret_cast<float *>(buffer);
    const int samples = roi.width * C;
    const float top = float(std::numeric_limits<T>::max());
    const bool avx2 = orvikcam::cpuFeatures().avx2 != 0;
    // Row pointers, then shifted line pointers, of the taps.
    std::vector<const T *> rows(static_cast<std::size_t>(n));
    std::vector<const float *> shifted(static_cast<std::size_t>(n));
    // For 10 columns and r = 2, columns 0, 1, 8 and 9 are clamped and 2 to 7 are not. For 4
    // columns inner becomes 4, so the first loop below handles the whole row and the second has
    // nothing left.
    const int inner = roi.width > 2 * r ? r : roi.width; // columns [inner, width - inner) need no clamping
    for (int y = 0; y < roi.height; ++y) {
        // Near the top and bottom the edge row is entered several times: for y = 0 and 5 taps the
        // rows are 0, 0, 0, 1, 2.
        for (int j = 0; j < n; ++j)
            rows[std::size_t(j)] = rowOf(src, srcStep, clampIndex(y + j - r, roi.height));
        orvikcam::floatTapLines(avx2, rows.data(), w, n, std::size_t(samples), line);
        T *out = rowOf(dst, dstStep, y);
        // Computes one pixel whose taps may reach past the row. The index is clamped in pixels and
        // only then multiplied by C, so each channel is mixed with itself alone.
        auto clamped = [&](int x) {
            for (int c = 0; c < C; ++c) {
                float sum = 0.f;
                for (int j = 0; j < n; ++j)
                    sum += w[j] * line[clampIndex(x + j - r, roi.width) * C + c];
                // Adding a half and truncating rounds to nearest, so 99.6 becomes 100. Both limits
                // are tested before the conversion, because converting a float outside the range
                // of T is undefined.
                const float v = sum + 0.5f;
                out[x * C + c] = v <= 0.f ? T(0) : (v >= top ? T(top) : T(v));
            }
        };
        for (int x = 0; x < inner; ++x)
            clamped(x);
        // Starting no earlier than inner keeps a narrow row from being computed twice.
        for (int x = std::max(roi.width - inner, inner); x < roi.width; ++x)
            clamped(x);
        // The second test matters because a width equal to r also makes inner equal to r, though
        // no column is free of clamping then.
        if (inner == r && roi.width > 2 * r) {
            // Tap j starts j pixels into line, so the first result combines pixels 0 to 2r and
            // belongs to pixel r, which is why the output starts at out + r * C.
            for (int j = 0; j < n; ++j)
                shifted[std::size_t(j)] = line + std::ptrdiff_t(j) * C;
            orvikcam::floatTapLines(avx2, shifted.data(), w, n, std::size_t(roi.width - 2 * r) * C, out + r * C);
        }
    }
    return ippStsNoErr;
}

// Accepts positive steps only; each source pixel advances by 4 samples and each result by 3, so
// the fourth is dropped.
template <typename T>
IppStatus copyAC4C3(const T *src, int srcStep, T *dst, int dstStep, IppiSize roi)
{
    if (const IppStatus forced = tvIppForcedStatus())
        return forced;
    if (!src || !dst)
        return ippStsNullPtrErr;
    if (roi.width <= 0 || roi.height <= 0)
        return ippStsSizeErr;
    const long long in = static_cast<long long>(roi.width) * 4 * static_cast<long long>(sizeof(T));
    const long long out = static_cast<long long>(roi.width) * 3 * static_cast<long long>(sizeof(T));
    if (srcStep < in || dstStep < out || srcStep % int(sizeof(T)) || dstStep % int(sizeof(T)))
        return ippStsStepErr;
    for (int y = 0; y < roi.height; ++y) {
        const T *a = rowOf(src, srcStep, y);
        T *b = rowOf(dst, dstStep, y);
        for (int x = 0; x < roi.width; ++x) {
            b[x * 3] = a[x * 4];
            b[x * 3 + 1] = a[x * 4 + 1];
            b[x * 3 + 2] = a[x * 4 + 2];
        }
    }
    return ippStsNoErr;
}

} // namespace

void tvIppSetGaussianFault(TvIppGaussianFault fault)
{
    g_gaussianFault.store(fault);
}

// The first call of the sequence: query the sizes, allocate both blocks, initialise the state,
// then filter. The two results are written only on success.
IppStatus ippiFilterGaussianGetBufferSize(IppiSize roiSize, Ipp32u kernelSize, IppDataType dataType, int numChannels,
                                          int *pSpecSize, int *pBufferSize)
{
    if (const IppStatus forced = tvIppForcedStatus())
        return forced;
    if (g_gaussianFault.load() == tvIppGaussianFailQuery)
        return ippStsBadArgErr;
    if (!pSpecSize || !pBufferSize)
        return ippStsNullPtrErr;
    long long specBytes = 0, bufferBytes = 0;
    if (!sizesOf(roiSize, kernelSize, dataType, numChannels, specBytes, bufferBytes))
        return ippStsSizeErr;
    *pSpecSize = int(specBytes);
    *pBufferSize = int(bufferBytes);
    return ippStsNoErr;
}

// Nothing is written to the state until every argument has passed. The work buffer is only checked
// for null here; the filter is what fills it.
IppStatus ippiFilterGaussianInit(IppiSize roiSize, Ipp32u kernelSize, Ipp32f sigma, IppiBorderType borderType,
                                 IppDataType dataType, int numChannels, IppFilterGaussianSpec *pSpec, Ipp8u *pBuffer)
{
    if (const IppStatus forced = tvIppForcedStatus())
        return forced;
    if (g_gaussianFault.load() == tvIppGaussianFailInit)
        return ippStsBadArgErr;
    if (!pSpec || !pBuffer)
        return ippStsNullPtrErr;
    long long specBytes = 0, bufferBytes = 0;
    if (!sizesOf(roiSize, kernelSize, dataType, numChannels, specBytes, bufferBytes))
        return ippStsSizeErr;
    // Written as !(sigma > 0) so that NaN is refused too; infinity needs its own test.
    if (borderType != ippBorderRepl || !(sigma > 0.f) || !std::isfinite(sigma))
        return ippStsBadArgErr;
    pSpec->magic = kSpecMagic;
    pSpec->roi = roiSize;
    pSpec->kernelSize = int(kernelSize);
    pSpec->channels = numChannels;
    pSpec->dataType = dataType;
    const int r = int(kernelSize) / 2;
    // The centre tap contributes exactly 1, so the sum is never zero, however small sigma is.
    double sum = 0;
    for (int i = 0; i < int(kernelSize); ++i)
        sum += std::exp(-double(i - r) * double(i - r) / (2.0 * double(sigma) * double(sigma)));
    float *w = weightsOf(pSpec);
    // Dividing by the sum keeps flat areas at their value. For 3 taps and sigma 1 the raw values
    // 0.6065, 1, 0.6065 become about 0.274, 0.452, 0.274.
    for (int i = 0; i < int(kernelSize); ++i)
        w[i] = float(std::exp(-double(i - r) * double(i - r) / (2.0 * double(sigma) * double(sigma))) / sum);
    return ippStsNoErr;
}

// The border value goes unnamed in these four wrappers because init accepts replication only.
IppStatus ippiFilterGaussianBorder_8u_C1R(const Ipp8u *pSrc, int srcStep, Ipp8u *pDst, int dstStep, IppiSize roiSize,
                                          Ipp8u, IppFilterGaussianSpec *pSpec, Ipp8u *pBuffer)
{
    return gaussian<Ipp8u, 1>(pSrc, srcStep, pDst, dstStep, roiSize, pSpec, pBuffer);
}

IppStatus ippiFilterGaussianBorder_8u_C3R(const Ipp8u *pSrc, int srcStep, Ipp8u *pDst, int dstStep, IppiSize roiSize,
                                          const Ipp8u *, IppFilterGaussianSpec *pSpec, Ipp8u *pBuffer)
{
    return gaussian<Ipp8u, 3>(pSrc, srcStep, pDst, dstStep, roiSize, pSpec, pBuffer);
}

IppStatus ippiFilterGaussianBorder_16u_C1R(const Ipp16u *pSrc, int srcStep, Ipp16u *pDst, int dstStep,
                                           IppiSize roiSize, Ipp16u, IppFilterGaussianSpec *pSpec, Ipp8u *pBuffer)
{
    return gaussian<Ipp16u, 1>(pSrc, srcStep, pDst, dstStep, roiSize, pSpec, pBuffer);
}

IppStatus ippiFilterGaussianBorder_16u_C3R(const Ipp16u *pSrc, int srcStep, Ipp16u *pDst, int dstStep,
                                           IppiSize roiSize, const Ipp16u *, IppFilterGaussianSpec *pSpec,
                                           Ipp8u *pBuffer)
{
    return gaussian<Ipp16u, 3>(pSrc, srcStep, pDst, dstStep, roiSize, pSpec, pBuffer);
}

IppStatus ippiCopy_8u_AC4C3R(const Ipp8u *pSrc, int srcStep, Ipp8u *pDst, int dstStep, IppiSize roiSize)
{
    return copyAC4C3(pSrc, srcStep, pDst, dstStep, roiSize);
}

IppStatus ippiCopy_16u_AC4C3R(const Ipp16u *pSrc, int srcStep, Ipp16u *pDst, int dstStep, IppiSize roiSize)
{
    return copyAC4C3(pSrc, srcStep, pDst, dstStep, roiSize);
}
