#pragma once

// Translation registration of two overlapping frames (operations 600 and 633):
// phase correlation of the luminance less its local mean at a reduced size,
// the wrap candidates of its peaks judged by the normalised cross-correlation
// (NCC) of their overlap, then a sub-pixel refinement at full size on the
// overlap crops (Hann window, band-limited cross power, upsampled-DFT peak).

#include <opencv2/core.hpp>

namespace ORVIK {
namespace ALGORITHM {

// Luminance (CV_32F) of one frame at full and reduced size; band is the
// reduced one less its local mean, which drops vignetting and gain slopes,
// and is what the coarse search and the confidence judge.
struct RegistrationImage
{
    cv::Mat full;
    cv::Mat small;
    cv::Mat band;
    int scale = 1; // full = small x scale
};

// scale 0 chooses the reduced size from the frame; frames registered against
// each other need one scale.
RegistrationImage prepareRegistration(const cv::Mat &luminance, int scale = 0);

// The reduced-size factor prepareRegistration chooses for a frame of this size.
int registrationScale(cv::Size size);

// Position of the current frame relative to the reference: cur(x, y) shows
// ref(x + x0, y + y0). ncc is that of the overlap, overlap its area over the
// smaller frame's.
struct PairOffset
{
    bool valid = false; // a candidate with enough overlap was found
    double x = 0;
    double y = 0;
    double ncc = 0;
    double overlap = 0;
    bool ambiguous = false; // another position matches about as well (periodic content)
};

// Thresholds a registration must pass to count as found.
constexpr double kMinNcc = 0.5;
constexpr double kMinOverlap = 0.1;

inline bool confident(const PairOffset &o)
{
    return o.valid && !o.ambiguous && o.ncc >= kMinNcc && o.overlap >= kMinOverlap;
}

// Coarse offset at the reduced size (x, y in full-size pixels). The frames
// may differ in size.
PairOffset coarseOffset(const RegistrationImage &ref, const RegistrationImage &cur);

// Refines a coarse offset at full size; the NCC is that of the band images'
// overlap at the refined position.
PairOffset refineOffset(const RegistrationImage &ref, const RegistrationImage &cur,
                        const PairOffset &coarse);

// NCC of the overlap of ref and cur placed at the integer offset (dx, dy);
// overlap receives the overlap's area over the smaller frame's. 0 for no
// overlap or a flat overlap.
double overlapNcc(const cv::Mat &ref, const cv::Mat &cur, int dx, int dy, double *overlap);

} // namespace ALGORITHM
} // namespace ORVIK
