#pragma once

#include <opencv2/core.hpp>

#include <cstdint>

namespace ORVIK {
namespace ALGORITHM {

// The stabiliser's reference (910), kept until the next 910 on the object.
// gray is the reference's gray window (CV_32F) at window, in frame pixels,
// times hann.
struct StabiliserReference
{
    bool valid = false;
    int32_t height = 0;
    int32_t width = 0;
    int32_t channels = 0;
    int32_t bitsPerSample = 0;
    int maxShiftX = 0; // pixels, the largest |shift| 911 applies
    int maxShiftY = 0;
    cv::Rect window;
    cv::Mat gray;
    cv::Mat hann;
};

// A live fusion run (10 and 642 on frames), kept until 643 or a call whose
// size or layout differs. best is the best focus seen per pixel (CV_32F).
struct FusionRun
{
    bool valid = false;
    int32_t height = 0;
    int32_t width = 0;
    int type = -1; // the frames' cv type
    cv::Mat best;
};

// State of one algorithm object that outlives a call: operations that span
// several calls (a fusion run up to its end, the stabiliser's reference frame)
// keep theirs here. The dispatcher hands every operation its object's state;
// calls on one object are serialised by its owner, so no locking is needed.
struct AlgorithmState
{
    StabiliserReference stabiliser;
    FusionRun fusion;
};

} // namespace ALGORITHM
} // namespace ORVIK
