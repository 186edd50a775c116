// Operation 632: no-reference sharpness by re-blurring. The frame's luminance,
// pre-filtered by a Gaussian of sigma 0.8, is blurred again by a 21-tap box
// along each axis; the share of neighbour differences the re-blur removes is
// large for a sharp frame and small for a blurred one. The worse axis counts.

#include "algorithmresult.h"
#include "fusionimage.h"
#include "operations.h"
#include "orvikalgorithm.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace ORVIK {
namespace ALGORITHM {

namespace {

constexpr int kReblurTaps = 21;
// Raw sharpness (removed share of variation) mapped linearly onto 0..1: at
// kRawBlurred and below 0, at kRawSharp and above 1.
constexpr double kRawBlurred = 0.10;
constexpr double kRawSharp = 0.85;

// Removed share of the neighbour differences along one axis (dx, dy) = (1, 0)
// or (0, 1).
double removedShare(const cv::Mat &f, bool horizontal)
{
    cv::Mat b;
    cv::blur(f, b, horizontal ? cv::Size(kReblurTaps, 1) : cv::Size(1, kReblurTaps), cv::Point(-1, -1),
             cv::BORDER_REFLECT);
    const cv::Rect a = horizontal ? cv::Rect(1, 0, f.cols - 1, f.rows) : cv::Rect(0, 1, f.cols, f.rows - 1);
    const cv::Rect p = horizontal ? cv::Rect(0, 0, f.cols - 1, f.rows) : cv::Rect(0, 0, f.cols, f.rows - 1);
    cv::Mat df = cv::abs(f(a) - f(p));
    cv::Mat db = cv::abs(b(a) - b(p));
    cv::Mat v = cv::max(df - db, 0.0);
    const double sf = cv::sum(df)[0];
    if (sf <= 1e-6 * df.total())
        return 0;
    return cv::sum(v)[0] / sf;
}

} // namespace

int sharpness(OrvikSignal &record, AlgorithmState &)
{
    FrameLayout8or16 layout;
    if (!readFrameLayout(record, &layout) || !buffersFit(record, layout, 1, 0))
        return kBadArguments;
    if (layout.width < 2 || layout.height < 2)
        return kBadArguments;
    cv::Mat f;
    cv::GaussianBlur(luminance(wrapFrame(layout, record.inputs[0])), f, cv::Size(0, 0), 0.8, 0.8,
                     cv::BORDER_REFLECT);
    const double raw = std::min(removedShare(f, true), removedShare(f, false));
    const double score = std::clamp((raw - kRawBlurred) / (kRawSharp - kRawBlurred), 0.0, 1.0);
    record.doubleResults.assign(1, score);
    record.doubleResults.push_back(raw);
    return kSuccess;
}

} // namespace ALGORITHM
} // namespace ORVIK
