// The quality Bayer conversions of the stand-in run the camera SDK's own
// VNG and AHD loops, with the Bayer layout read from the grid's meaning.
// Work memory (a copy of a strided source, an image for an odd destination
// step, the AHD images) is per thread, grows on demand and is kept, so a
// steady stream of frames allocates nothing.

#include "ipp.h"

#include "cpufeatures.h"
#include "ippfaults.h"
#include "ippgrid_p.h"

#include "ahd_kernels.h"
#include "samples.h"
#include "vng_kernels.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace {

// The blocks are separate because one call can need all three at once: the packed source, the work
// image and the AHD images. Growing one must not move memory that another pointer still refers to.
struct WorkMemory {
    std::vector<unsigned char> source;
    std::vector<unsigned char> image;
    std::vector<unsigned char> ahd;
};

// Being per thread, the blocks need no lock. A pointer into a block holds only until the same
// thread reserves that block again.
thread_local WorkMemory t_work;

// Grows a kept block; false when memory runs out.
template <typename T>
T *reserve(std::vector<unsigned char> &block, std::size_t bytes)
{
    // The extra alignment bytes leave room to move the start forward to an aligned address, since
    // a byte vector alone need not start at one. A block that is already large enough is reused
    // with its old contents.
    try {
        if (block.size() < bytes + alignof(std::max_align_t))
            block.resize(bytes + alignof(std::max_align_t));
    } catch (const std::bad_alloc &) {
        // The callers turn this null into ippStsNoMemErr, so the exception does not leave the
        // library interface.
        return nullptr;
    }
    void *p = block.data();
    std::size_t space = block.size();
    return static_cast<T *>(std::align(alignof(std::max_align_t), bytes, p, space));
}

template <typename T>
T *rowAt(T *base, int step, std::ptrdiff_t row)
{
    using Byte = std::conditional_t<std::is_const_v<T>, const char, char>;
    return reinterpret_cast<T *>(reinterpret_cast<Byte *>(base) + static_cast<std::ptrdiff_t>(step) * row);
}

// Both values are long long so that callers can pass products such as 4LL * roi.width without
// overflow.
template <typename T>
bool stepFits(long long step, long long rowElements)
{
    return step % static_cast<long long>(sizeof(T)) == 0
           && std::llabs(step) >= rowElements * static_cast<long long>(sizeof(T));
}

// The subtractions cannot overflow because both sizes are known to be positive by then. Unlike the
// bilinear conversion, a width or height of 1 passes here.
bool regionInside(IppiRect roi, IppiSize size)
{
    return size.width > 0 && size.height > 0 && roi.width > 0 && roi.height > 0 && roi.x >= 0 && roi.y >= 0
           && roi.x <= size.width - roi.width && roi.y <= size.height - roi.height;
}

// Channel table (code 0 in the kernels' indexing) of the region's first cell:
// colour c of the grid goes to component component[c].
void tableFor(IppiBayerGrid grid, IppiRect roi, const int component[3], std::uint8_t table[16])
{
    // The grid cell is stored row by row but the table column by column, hence the swapped index.
    // For ippiBayerBGGR with blue first, a region at (0, 0) gives 0, 1, 1, 2; starting at x = 1 it
    // gives 1, 2, 0, 1, because the region's first sample is then green.
    const int *cell = kGridCells[grid];
    for (int column = 0; column < 2; ++column)
        for (int row = 0; row < 2; ++row)
            table[column * 2 + row] =
                std::uint8_t(component[cell[((roi.y + row) & 1) * 2 + ((roi.x + column) & 1)]]);
    // Repeats the four entries, so codes 4 to 15 describe the same two-by-two pattern.
    for (int i = 4; i < 16; ++i)
        table[i] = table[i & 3];
}

// The region as rows back to back: the source itself when it already is.
template <typename T>
const T *packedSource(const T *src, IppiRect roi, IppiSize size, int srcStep)
{
    // The kernels take no source step, so rows must follow each other without a gap; even one
    // sample of padding leads to the copy. As only the region is copied, the kernels treat its
    // edge as the image edge and never see samples around it.
    if (roi.x == 0 && roi.y == 0 && roi.width == size.width && roi.height == size.height
        && srcStep == int(sizeof(T)) * size.width)
        return src;
    T *packed = reserve<T>(t_work.source, std::size_t(roi.width) * std::size_t(roi.height) * sizeof(T));
    if (!packed)
        return nullptr;
    for (int y = 0; y < roi.height; ++y)
        std::memcpy(packed + std::size_t(y) * roi.width, rowAt(src, srcStep, roi.y + y) + roi.x,
                    std::size_t(roi.width) * sizeof(T));
    return packed;
}

// Runs `kernel(out, topDown)` on an image of C components a pixel with the
// kernels' row stride; straight into the destination when its step is that
// stride, else through a work image whose first three components are copied.
template <typename T, int C, typename Kernel>
IppStatus intoDestination(T *dst, int dstStep, IppiSize roi, Kernel kernel)
{
    // The stride is in samples, hence the factor sizeof(T) wherever bytes are meant.
    const std::size_t stride = orvikcam::rowStride<T>(std::size_t(roi.width), C);
    if (std::llabs(static_cast<long long>(dstStep)) == static_cast<long long>(stride * sizeof(T))) {
        // With a negative step, dst is the top row and sits at the highest address, so the kernel
        // gets the lowest one and is told the order is not top down. For 4 rows and a step of
        // -1920, that start is 5760 bytes before dst.
        T *first = dstStep > 0 ? dst : rowAt(dst, dstStep, roi.height - 1);
        kernel(first, dstStep > 0);
        return ippStsNoErr;
    }
    T *image = reserve<T>(t_work.image, stride * std::size_t(roi.height) * sizeof(T));
    if (!image)
        return ippStsNoMemErr;
    // The work image starts out with the destination's pixels, so a sample the kernel does not
    // write comes back with its old value.
    for (int y = 0; y < roi.height; ++y)
        std::memcpy(image + std::size_t(y) * stride, rowAt(dst, dstStep, y), std::size_t(roi.width) * C * sizeof(T));
    // The work image is always top down; a negative destination step is dealt with by rowAt during
    // the copy back.
    kernel(image, true);
    for (int y = 0; y < roi.height; ++y) {
        T *out = rowAt(dst, dstStep, y);
        const T *in = image + std::size_t(y) * stride;
        // Copying pixel by pixel leaves a fourth component and the padding after each row
        // untouched.
        for (int x = 0; x < roi.width; ++x)
            std::memcpy(out + std::size_t(x) * C, in + std::size_t(x) * C, 3 * sizeof(T));
    }
    return ippStsNoErr;
}

// All arguments are checked before any work memory is reserved, so a refused call costs no
// allocation and leaves the destination alone.
template <typename T>
IppStatus vngToBgra(const T *src, IppiRect roi, IppiSize size, int srcStep, const Ipp32f scale[4], T *dst,
                    int dstStep, IppiBayerGrid grid)
{
    if (const IppStatus forced = tvIppForcedStatus())
        return forced;
    if (!src || !dst || !scale)
        return ippStsNullPtrErr;
    if (!regionInside(roi, size))
        return ippStsSizeErr;
    if (srcStep <= 0 || !stepFits<T>(srcStep, size.width) || !stepFits<T>(dstStep, 4LL * roi.width))
        return ippStsStepErr;
    if (grid < ippiBayerBGGR || grid > ippiBayerGRBG)
        return ippStsBadArgErr;
    // The comparison is exact, and a NaN factor is refused as well.
    for (int i = 0; i < 4; ++i)
        if (scale[i] != 1.0f)
            return ippStsBadArgErr;
    const T *raw = packedSource(src, roi, size, srcStep);
    if (!raw)
        return ippStsNoMemErr;
    // Indexed by grid colour: red (0) goes to component 2, green stays at 1 and blue (2) goes to
    // 0.
    static constexpr int kBlueFirst[3] = {2, 1, 0};
    std::uint8_t table[16];
    tableFor(grid, roi, kBlueFirst, table);
    return intoDestination<T, 4>(dst, dstStep, IppiSize{roi.width, roi.height}, [&](T *out, bool topDown) {
        const orvikcam::CpuFeatures &cpu = orvikcam::cpuFeatures();
        // The pattern offset is 0 because the table already accounts for the region's origin. The
        // bit depth follows from the type, 8 or 16.
        orvikcam::scalar::vngDemosaicInLanes<T>(cpu.avx2 != 0, cpu.sse41 != 0, 0, table, roi.width, roi.height, raw,
                                                out, int(sizeof(T)) * 8, 4, topDown);
    });
}

// Follows the same path as vngToBgra, with three components and red first. The caller's tmp is
// checked for null and for its step, while the images the kernel works on come from t_work.ahd.
template <typename T>
IppStatus demosaicAhd(const T *src, IppiRect roi, IppiSize size, int srcStep, T *dst, int dstStep,
                      IppiBayerGrid grid, const T *tmp, int tmpStep)
{
    if (const IppStatus forced = tvIppForcedStatus())
        return forced;
    if (!src || !dst || !tmp)
        return ippStsNullPtrErr;
    if (!regionInside(roi, size))
        return ippStsSizeErr;
    if (srcStep <= 0 || !stepFits<T>(srcStep, size.width) || !stepFits<T>(dstStep, 3LL * roi.width)
        || tmpStep <= 0 || !stepFits<T>(tmpStep, 3LL * roi.width))
        return ippStsStepErr;
    if (grid < ippiBayerBGGR || grid > ippiBayerGRBG)
        return ippStsBadArgErr;
    const T *raw = packedSource(src, roi, size, srcStep);
    if (!raw)
        return ippStsNoMemErr;
    // The size and the layout below must be computed from the same width, height and component
    // count, or the images would run past the block.
    void *block = reserve<T>(t_work.ahd, orvikcam::scalar::ahdImageBytes<T>(roi.width, roi.height, 3));
    if (!block)
        return ippStsNoMemErr;
    const auto images = orvikcam::scalar::ahdImagesIn<T>(block, roi.width, roi.height, 3);
    static constexpr int kRedFirst[3] = {0, 1, 2};
    std::uint8_t table[16];
    tableFor(grid, roi, kRedFirst, table);
    // If a work image is needed, it is reserved in t_work.image, so raw and images stay valid
    // while the kernel runs.
    return intoDestination<T, 3>(dst, dstStep, IppiSize{roi.width, roi.height}, [&](T *out, bool topDown) {
        orvikcam::scalar::ahdDemosaic<T>(0, table, roi.width, roi.height, raw, out, int(sizeof(T)) * 8, 3, topDown,
                                         true, images);
    });
}

} // namespace

// The sample type is deduced from the pointers, so the 8-bit and 16-bit entry points differ only
// in their signatures.
IppStatus ippiCFAToBGRA_VNG_8u_C1C4R(const Ipp8u *pSrc, IppiRect srcRoi, IppiSize srcSize, int srcStep,
                                     const Ipp32f scale[4], Ipp8u *pDst, int dstStep, IppiBayerGrid grid)
{
    return vngToBgra(pSrc, srcRoi, srcSize, srcStep, scale, pDst, dstStep, grid);
}

IppStatus ippiCFAToBGRA_VNG_16u_C1C4R(const Ipp16u *pSrc, IppiRect srcRoi, IppiSize srcSize, int srcStep,
                                      const Ipp32f scale[4], Ipp16u *pDst, int dstStep, IppiBayerGrid grid)
{
    return vngToBgra(pSrc, srcRoi, srcSize, srcStep, scale, pDst, dstStep, grid);
}

IppStatus ippiDemosaicAHD_8u_C1C3R(const Ipp8u *pSrc, IppiRect srcRoi, IppiSize srcSize, int srcStep, Ipp8u *pDst,
                                   int dstStep, IppiBayerGrid grid, Ipp8u *pTmp, int tmpStep)
{
    return demosaicAhd(pSrc, srcRoi, srcSize, srcStep, pDst, dstStep, grid, pTmp, tmpStep);
}

IppStatus ippiDemosaicAHD_16u_C1C3R(const Ipp16u *pSrc, IppiRect srcRoi, IppiSize srcSize, int srcStep,
                                    Ipp16u *pDst, int dstStep, IppiBayerGrid grid, Ipp16u *pTmp, int tmpStep)
{
    return demosaicAhd(pSrc, srcRoi, srcSize, srcStep, pDst, dstStep, grid, pTmp, tmpStep);
}
