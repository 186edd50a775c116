// Operation 632: no-reference sharpness by re-blurring. The frame's luminance,
// pre-filtered by a Gaussian of sigma 0.8, is blurred again by a 21-tap box
// along each axis; the share of neighbour differences the re-blur removes is
// large for a sharp frame and small for a blurred one. The worse axis counts.
// The whole measure runs in op_sharpness_kernels, without forming the
// re-blurred frame.

#include "algorithmresult.h"
#include "fusionimage.h"
#include "op_sharpness_kernels.h"
#include "operations.h"
#include "orvikalgorithm.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace ORVIK {
namespace ALGORITHM {

namespace {

// Raw sharpness (removed share of variation) mapped linearly onto 0..1: at
// kRawBlurred and below 0, at kRawSharp and above 1.
constexpr double kRawBlurred = 0.10;
constexpr double kRawSharp = 0.85;

SharpnessSums sumsOf(const FrameLayout8or16 &layout, const unsigned char *pixels)
{
    static const bool avx2 = sharpnessAvx2Supported();
    const int w = layout.width, h = layout.height;
    // Every work value is written before it is read.
    const std::unique_ptr<float[]> work(new float[sharpnessWorkFloats(w, h)]);
    std::vector<int> indexes(2 * size_t(w) + 6);
    const size_t rowBytes = size_t(w) * size_t(layout.channels) * size_t(layout.bits / 8);
    return avx2 ? sharpnessOfFrameAvx2(pixels, rowBytes, w, h, layout.channels, layout.bits, work.get(),
                                       indexes.data())
                : sharpnessOfFrameScalar(pixels, rowBytes, w, h, layout.channels, layout.bits, work.get(),
                                         indexes.data());
}

double removedShare(double diff, double kept, size_t differences)
{
    if (diff <= 1e-6 * double(differences))
        return 0;
    return kept / diff;
}

} // namespace

int sharpness(OrvikSignal &record, AlgorithmState &)
{
    FrameLayout8or16 layout;
    if (!readFrameLayout(record, &layout) || !buffersFit(record, layout, 1, 0))
        return kBadArguments;
    if (layout.width < 2 || layout.height < 2)
        return kBadArguments;
    const SharpnessSums sums = sumsOf(layout, record.inputs[0]);
    const size_t w = size_t(layout.width), h = size_t(layout.height);
    const double raw = std::min(removedShare(sums.diffH, sums.keptH, (w - 1) * h),
                                removedShare(sums.diffV, sums.keptV, w * (h - 1)));
    const double score = std::clamp((raw - kRawBlurred) / (kRawSharp - kRawBlurred), 0.0, 1.0);
    record.doubleResults.assign(1, score);
    record.doubleResults.push_back(raw);
    return kSuccess;
}

} // namespace ALGORITHM
} // namespace ORVIK
