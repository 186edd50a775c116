#include "fusionimage.h"

#include "orvikalgorithm.h"
#include "signalcheck.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>

namespace ORVIK {
namespace ALGORITHM {

bool readFrameLayout(const OrvikSignal &record, FrameLayout8or16 *layout)
{
    if (record.inChannels != 1 && record.inChannels != 3)
        return false;
    if (record.bitsPerSample != 8 && record.bitsPerSample != 16)
        return false;
    size_t bytes = 0;
    if (!imageBytes(record.height, record.width, record.inChannels,
                    size_t(record.bitsPerSample / 8), &bytes))
        return false;
    layout->height = record.height;
    layout->width = record.width;
    layout->channels = record.inChannels;
    layout->bits = record.bitsPerSample;
    layout->bytes = bytes;
    return true;
}

bool buffersFit(const OrvikSignal &record, const FrameLayout8or16 &layout, size_t inNeeded,
                size_t outNeeded)
{
    if (inNeeded && !hasBuffers(record.inputs, record.inCount, inNeeded))
        return false;
    if (outNeeded && !hasBuffers(record.outputs, record.outCount, outNeeded))
        return false;
    for (size_t i = 0; i < inNeeded; ++i) {
        if (!lengthCovers(record.inputBytes, i, layout.bytes))
            return false;
    }
    for (size_t i = 0; i < outNeeded; ++i) {
        if (!lengthCovers(record.outputBytes, i, layout.bytes))
            return false;
    }
    return true;
}

cv::Mat wrapFrame(const FrameLayout8or16 &layout, unsigned char *data)
{
    return cv::Mat(layout.height, layout.width, layout.cvType(), data);
}

cv::Mat luminance(const cv::Mat &image)
{
    cv::Mat gray;
    if (image.channels() == 3)
        cv::transform(image, gray, cv::Matx13f(1.f / 3, 1.f / 3, 1.f / 3));
    else
        gray = image;
    cv::Mat out;
    gray.convertTo(out, CV_32F, image.depth() == CV_16U ? 1.0 / 257.0 : 1.0);
    return out;
}

cv::Mat laplacianFocus(const cv::Mat &lum)
{
    cv::Mat smooth;
    cv::GaussianBlur(lum, smooth, cv::Size(3, 3), 0.8, 0.8, cv::BORDER_REFLECT);
    cv::Mat lap;
    cv::Laplacian(smooth, lap, CV_32F, 3, 1.0, 0.0, cv::BORDER_REFLECT);
    cv::Mat energy = lap.mul(lap);
    cv::GaussianBlur(energy, energy, cv::Size(0, 0), 2.0, 2.0, cv::BORDER_REFLECT);
    return energy;
}

cv::Mat localVariance(const cv::Mat &lum, int window)
{
    const int k = std::max(3, window | 1);
    cv::Mat mean, meanSq;
    cv::boxFilter(lum, mean, CV_32F, cv::Size(k, k), cv::Point(-1, -1), true, cv::BORDER_REFLECT);
    cv::boxFilter(lum.mul(lum), meanSq, CV_32F, cv::Size(k, k), cv::Point(-1, -1), true,
                  cv::BORDER_REFLECT);
    cv::Mat var = meanSq - mean.mul(mean);
    cv::max(var, 0.0, var);
    return var;
}

cv::Mat estimateAlignment(const cv::Mat &referenceLum, const cv::Mat &movingLum)
{
    cv::Mat identity = cv::Mat::eye(2, 3, CV_32F);
    if (referenceLum.size() != movingLum.size() || referenceLum.cols < 32 || referenceLum.rows < 32)
        return identity;
    // A quarter size, but not below 256 pixels across (fine texture aliases away).
    const double factor = std::min(1.0, std::max(0.25, 256.0 / referenceLum.cols));
    cv::Mat ref, mov;
    cv::resize(referenceLum, ref, cv::Size(), factor, factor, cv::INTER_AREA);
    cv::resize(movingLum, mov, cv::Size(), factor, factor, cv::INTER_AREA);
    if (ref.cols < 16 || ref.rows < 16)
        return identity;
    cv::Mat hann;
    cv::createHanningWindow(hann, ref.size(), CV_32F);
    double response = 0;
    const cv::Point2d shift = cv::phaseCorrelate(ref, mov, hann, &response);
    // moving(x) = reference(x - shift): reference(x) = moving(x + shift), in
    // full-size pixels. A weak peak or a move above a quarter is no alignment.
    if (!std::isfinite(shift.x) || !std::isfinite(shift.y) || response < 0.1)
        return identity;
    const double dx = shift.x / factor, dy = shift.y / factor;
    if (std::abs(dx) > referenceLum.cols / 4.0 || std::abs(dy) > referenceLum.rows / 4.0)
        return identity;
    // Below half a pixel the estimate is noise, and resampling would only blur.
    if (std::hypot(dx, dy) < 0.5)
        return identity;
    identity.at<float>(0, 2) = float(dx);
    identity.at<float>(1, 2) = float(dy);
    return identity;
}

cv::Mat warpToReference(const cv::Mat &image, const cv::Mat &map, cv::Mat *valid)
{
    cv::Mat out;
    const int flags = cv::INTER_CUBIC | cv::WARP_INVERSE_MAP;
    cv::warpAffine(image, out, map, image.size(), flags, cv::BORDER_REPLICATE);
    if (valid) {
        cv::Mat ones(image.size(), CV_8U, cv::Scalar(255));
        cv::warpAffine(ones, *valid, map, image.size(), cv::INTER_NEAREST | cv::WARP_INVERSE_MAP,
                       cv::BORDER_CONSTANT, cv::Scalar(0));
    }
    return out;
}

namespace {

bool sequential()
{
    const char *value = std::getenv("TV_ALG_SEQUENTIAL");
    return value && *value;
}

} // namespace

void forEachSlice(size_t n, const std::function<void(size_t)> &body)
{
    if (n == 0)
        return;
    if (n == 1 || sequential()) {
        for (size_t i = 0; i < n; ++i)
            body(i);
        return;
    }
    std::vector<std::exception_ptr> failures(n);
    cv::parallel_for_(cv::Range(0, int(n)), [&](const cv::Range &range) {
        for (int i = range.start; i < range.end; ++i) {
            try {
                body(size_t(i));
            } catch (...) {
                failures[size_t(i)] = std::current_exception();
            }
        }
    }, double(n));
    for (const std::exception_ptr &failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
}

void forEachRowStripe(int rows, const std::function<void(int, int)> &body)
{
    if (rows <= 0)
        return;
    if (sequential()) {
        body(0, rows);
        return;
    }
    // Stripes of at least 32 rows, a few per thread.
    const size_t stripes = size_t(std::max(1, std::min(rows / 32, 4 * cv::getNumThreads())));
    forEachSlice(stripes, [&](size_t s) {
        body(int(int64_t(rows) * int64_t(s) / int64_t(stripes)),
             int(int64_t(rows) * int64_t(s + 1) / int64_t(stripes)));
    });
}

} // namespace ALGORITHM
} // namespace ORVIK
