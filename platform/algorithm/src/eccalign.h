#pragma once

// Affine alignment by the enhanced correlation coefficient (ECC: Evangelidis
// and Psarakis, 2008), the iteration of cv::findTransformECC with
// MOTION_AFFINE, summed in one pass a step: the warped image, its gradients
// and the Jacobian are never stored as images.

#include <opencv2/core.hpp>

namespace ORVIK {
namespace ALGORITHM {

// The template side, prepared once for any number of moving images of its
// size: the template smoothed by the 5 x 5 Gaussian ECC uses.
class EccTemplate
{
public:
    explicit EccTemplate(const cv::Mat &lum); // CV_32F

    // Refines warp (2 x 3, template pixels to the moving image's, on this
    // size) over at most iterations steps, stopping early when the
    // correlation changes by less than eps (as findTransformECC does). False
    // when the moving image has another size, the correlation is not finite
    // or a step cannot be solved; warp is then unchanged.
    bool refine(const cv::Mat &movingLum, int iterations, double eps, cv::Matx23d *warp) const;

    cv::Size size() const { return m_template.size(); }

private:
    cv::Mat m_template;
};

} // namespace ALGORITHM
} // namespace ORVIK
