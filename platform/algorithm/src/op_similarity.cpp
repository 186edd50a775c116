// Operation 631: similarity of two frames as SSIM x 100 of their luminance,
// downscaled to about 640 pixels across (Gaussian window, sigma 1.5).

#include "algorithmresult.h"
#include "fusionimage.h"
#include "operations.h"
#include "orvikalgorithm.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace ORVIK {
namespace ALGORITHM {

namespace {

constexpr int kWidth = 640;

cv::Mat prepared(const cv::Mat &frame)
{
    cv::Mat lum = luminance(frame);
    // Only wider frames shrink, by one factor on both axes, so 1920 x 1080 becomes 640 x 360;
    // others keep their size.
    if (lum.cols > kWidth) {
        const double factor = double(kWidth) / lum.cols;
        cv::resize(lum, lum, cv::Size(), factor, factor, cv::INTER_AREA);
    }
    return lum;
}

// Returns the mean of the SSIM map; both images must have the same size. Identical inputs make num
// equal den, giving 1; flat frames of 100 and 110 give 22006.5 / 22106.5, about 0.995.
double ssim(const cv::Mat &a, const cv::Mat &b)
{
    // Constants for a 0 to 255 range, 6.5025 and 58.5225; they keep den away from zero in black or
    // flat areas.
    const double c1 = (0.01 * 255) * (0.01 * 255);
    const double c2 = (0.03 * 255) * (0.03 * 255);
    auto blur = [](const cv::Mat &m) {
        cv::Mat out;
        cv::GaussianBlur(m, out, cv::Size(11, 11), 1.5, 1.5, cv::BORDER_REFLECT);
        return out;
    };
    const cv::Mat muA = blur(a), muB = blur(b);
    const cv::Mat muA2 = muA.mul(muA), muB2 = muB.mul(muB), muAB = muA.mul(muB);
    // Variance as the local mean of squares minus the square of the local mean.
    const cv::Mat sA = blur(a.mul(a)) - muA2;
    const cv::Mat sB = blur(b.mul(b)) - muB2;
    const cv::Mat sAB = blur(a.mul(b)) - muAB;
    cv::Mat num = (2 * muAB + c1).mul(2 * sAB + c2);
    cv::Mat den = (muA2 + muB2 + c1).mul(sA + sB + c2);
    cv::Mat map;
    cv::divide(num, den, map);
    return cv::mean(map)[0];
}

} // namespace

int similarity(OrvikSignal &record, AlgorithmState &)
{
    FrameLayout8or16 layout;
    if (!readFrameLayout(record, &layout) || !buffersFit(record, layout, 2, 0))
        return kBadArguments;
    const cv::Mat a = prepared(wrapFrame(layout, record.inputs[0]));
    const cv::Mat b = prepared(wrapFrame(layout, record.inputs[1]));
    // SSIM can be negative for opposed structure; such scores become 0.
    const double score = std::clamp(ssim(a, b) * 100.0, 0.0, 100.0);
    record.doubleResults.assign(1, score);
    return kSuccess;
}

} // namespace ALGORITHM
} // namespace ORVIK
