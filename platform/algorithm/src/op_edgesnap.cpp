// Operation 601: snaps the two ends of a drawn line to the strongest edges
// near them, a caliper along the line (README.md, "601 — snap a line's ends").
//
// inputs[0]: tight RGB24 rows (w x 3 bytes), inChannels 3. inputPoints: the
// two ends, pixel-centre coordinates. outputPoints becomes exactly the two
// ends, each snapped or kept.

#include "algorithmresult.h"
#include "operations.h"
#include "orvikalgorithm.h"
#include "signalcheck.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ORVIK {
namespace ALGORITHM {

namespace {

constexpr double kSmoothSigma = 1.0;
constexpr int kHalfAcross = 2;           // the profile averages -2..+2 px across the line
constexpr double kMinReach = 8.0;        // profile half-length bounds, px
constexpr double kMaxReach = 40.0;
constexpr double kNoiseFactor = 4.0;     // edge must beat this multiple of the median gradient
constexpr double kMinEdgeStep = 2.0;     // and this absolute gradient (gray levels per px)
constexpr int kBlurMargin = 4;           // > 3 sigma: the blur inside the box is exact

struct Vec
{
    double x;
    double y;
};

// Smoothed luminance of a box of the frame; samples clamp to the box, which
// reaches the frame's border wherever the samples do.
class Patch
{
public:
    Patch(const unsigned char *rgb, int width, int height, cv::Rect box) : m_box(box)
    {
        const cv::Mat frame(height, width, CV_8UC3, const_cast<unsigned char *>(rgb), size_t(width) * 3);
        cv::Mat gray;
        cv::cvtColor(frame(box), gray, cv::COLOR_RGB2GRAY);
        gray.convertTo(m_gray, CV_32F);
        cv::GaussianBlur(m_gray, m_gray, cv::Size(0, 0), kSmoothSigma, kSmoothSigma, cv::BORDER_REPLICATE);
    }

    double at(double x, double y) const
    {
        x = std::clamp(x - m_box.x, 0.0, double(m_box.width - 1));
        y = std::clamp(y - m_box.y, 0.0, double(m_box.height - 1));
        const int x0 = int(x), y0 = int(y);
        const int x1 = std::min(x0 + 1, m_box.width - 1), y1 = std::min(y0 + 1, m_box.height - 1);
        const double fx = x - x0, fy = y - y0;
        const float *r0 = m_gray.ptr<float>(y0);
        const float *r1 = m_gray.ptr<float>(y1);
        return (r0[x0] * (1 - fx) + r0[x1] * fx) * (1 - fy) + (r1[x0] * (1 - fx) + r1[x1] * fx) * fy;
    }

private:
    cv::Rect m_box;
    cv::Mat m_gray;
};

struct Profile
{
    Vec end;
    int reach = 0;              // samples at t = -reach .. +reach
    std::vector<double> grad;   // central differences, index t + reach
};

Profile takeProfile(const unsigned char *rgb, int width, int height, Vec end, Vec along, int reach)
{
    const Vec across{-along.y, along.x};
    const double span = reach + kHalfAcross + 1 + kBlurMargin;
    const int left = std::max(0, int(std::floor(end.x - span)));
    const int top = std::max(0, int(std::floor(end.y - span)));
    const int right = std::min(width - 1, int(std::ceil(end.x + span)));
    const int bottom = std::min(height - 1, int(std::ceil(end.y + span)));
    const Patch patch(rgb, width, height, cv::Rect(left, top, right - left + 1, bottom - top + 1));

    std::vector<double> values(size_t(2 * reach + 3));
    for (int i = 0; i < int(values.size()); ++i) {
        const double t = i - reach - 1;
        double sum = 0;
        for (int k = -kHalfAcross; k <= kHalfAcross; ++k)
            sum += patch.at(end.x + t * along.x + k * across.x, end.y + t * along.y + k * across.y);
        values[size_t(i)] = sum / (2 * kHalfAcross + 1);
    }
    Profile profile;
    profile.end = end;
    profile.reach = reach;
    profile.grad.resize(size_t(2 * reach + 1));
    for (size_t i = 0; i < profile.grad.size(); ++i)
        profile.grad[i] = (values[i + 2] - values[i]) / 2;
    return profile;
}

// Offset along the line of the strongest gradient extremum above bound, with
// parabolic sub-pixel refinement; false when none.
bool strongestEdge(const Profile &profile, double bound, double *offset)
{
    const std::vector<double> &g = profile.grad;
    int best = -1;
    for (int i = 1; i + 1 < int(g.size()); ++i) {
        const double m = std::fabs(g[size_t(i)]);
        if (m <= bound || m < std::fabs(g[size_t(i - 1)]) || m < std::fabs(g[size_t(i + 1)]))
            continue;
        // Of equally strong edges the one nearest the end.
        if (best < 0 || m > std::fabs(g[size_t(best)])
            || (m == std::fabs(g[size_t(best)]) && std::abs(i - profile.reach) < std::abs(best - profile.reach)))
            best = i;
    }
    if (best < 0)
        return false;
    const double a = std::fabs(g[size_t(best - 1)]), b = std::fabs(g[size_t(best)]), c = std::fabs(g[size_t(best + 1)]);
    const double denominator = a - 2 * b + c;
    const double shift = denominator != 0 ? std::clamp(0.5 * (a - c) / denominator, -0.5, 0.5) : 0.0;
    *offset = best - profile.reach + shift;
    return true;
}

OrvikPoint toPoint(Vec v, int width, int height)
{
    OrvikPoint p;
    p.x = int(std::clamp(std::lround(v.x), 0L, long(width - 1)));
    p.y = int(std::clamp(std::lround(v.y), 0L, long(height - 1)));
    return p;
}

} // namespace

int snapLineToEdges(OrvikSignal &record, AlgorithmState &)
{
    size_t bytes = 0;
    if (!hasBuffers(record.inputs, record.inCount, 1) || record.inputPoints.size() < 2
        || !imageBytes(record.height, record.width, 3, 1, &bytes))
        return kBadArguments;
    if (record.inChannels != 3)
        return kOutOfMemory; // the contract's code for a channel count other than 3
    const int width = record.width, height = record.height;
    const auto clampEnd = [&](const OrvikPoint &p) {
        return Vec{double(std::clamp(p.x, 0, width - 1)), double(std::clamp(p.y, 0, height - 1))};
    };
    Vec ends[2] = {clampEnd(record.inputPoints[0]), clampEnd(record.inputPoints[1])};
    record.outputPoints.clear();
    record.outputPoints.push_back(toPoint(ends[0], width, height));
    record.outputPoints.push_back(toPoint(ends[1], width, height));

    const double dx = ends[1].x - ends[0].x, dy = ends[1].y - ends[0].y;
    const double length = std::sqrt(dx * dx + dy * dy);
    if (length == 0)
        return kFailed;
    const Vec along{dx / length, dy / length};
    const int reach = int(std::lround(std::clamp(length / 4, kMinReach, kMaxReach)));

    const unsigned char *rgb = record.inputs[0];
    const Profile profiles[2] = {takeProfile(rgb, width, height, ends[0], along, reach),
                                 takeProfile(rgb, width, height, ends[1], along, reach)};
    std::vector<double> magnitudes;
    for (const Profile &p : profiles)
        for (double g : p.grad)
            magnitudes.push_back(std::fabs(g));
    std::nth_element(magnitudes.begin(), magnitudes.begin() + magnitudes.size() / 2, magnitudes.end());
    const double bound = std::max(kMinEdgeStep, kNoiseFactor * magnitudes[magnitudes.size() / 2]);

    for (int i = 0; i < 2; ++i) {
        double offset = 0;
        if (strongestEdge(profiles[i], bound, &offset))
            record.outputPoints[size_t(i)] =
                toPoint(Vec{ends[i].x + offset * along.x, ends[i].y + offset * along.y}, width, height);
    }
    return kSuccess;
}

} // namespace ALGORITHM
} // namespace ORVIK
