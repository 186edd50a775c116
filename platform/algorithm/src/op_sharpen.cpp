// Operation 8: unsharp mask in place. intParams[0] is the Gaussian's tap
// count (odd, 3 to 31), intParams[1] the amount in percent (0 to 500);
// differences up to a noise threshold of 2 levels (8-bit scale) are left.

#include "algorithmresult.h"
#include "fusionimage.h"
#include "operations.h"
#include "orvikalgorithm.h"

#include <opencv2/imgproc.hpp>

namespace ORVIK {
namespace ALGORITHM {

int sharpen(OrvikSignal &record, AlgorithmState &)
{
    FrameLayout8or16 layout;
    if (!readFrameLayout(record, &layout) || !buffersFit(record, layout, 1, 0))
        return kBadArguments;
    if (!record.outputs.empty() && record.outputs[0] && record.outputs[0] != record.inputs[0])
        return kBadArguments; // in place only
    if (record.intParams.size() < 2)
        return kBadArguments;
    const int taps = record.intParams[0];
    const int percent = record.intParams[1];
    if (taps < 3 || taps > 31 || taps % 2 == 0 || percent < 0 || percent > 500)
        return kBadArguments;
    cv::Mat image = wrapFrame(layout, record.inputs[0]);
    cv::Mat f, blurred;
    image.convertTo(f, CV_32F);
    cv::GaussianBlur(f, blurred, cv::Size(taps, taps), 0, 0, cv::BORDER_REFLECT);
    cv::Mat detail = f - blurred;
    const double threshold = 2.0 * (layout.bits == 16 ? 257.0 : 1.0);
    cv::Mat small = cv::abs(detail) <= threshold;
    detail.setTo(cv::Scalar::all(0), small);
    cv::Mat out = f + detail * (percent / 100.0);
    out.convertTo(image, image.type()); // saturating
    return kSuccess;
}

} // namespace ALGORITHM
} // namespace ORVIK
