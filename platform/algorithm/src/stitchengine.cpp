#include "stitchengine.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ORVIK {
namespace ALGORITHM {

namespace {

// Reduced size for the coarse search: a quarter, unless that leaves too
// little to correlate.
constexpr int kCoarseScale = 4;
constexpr int kMinCoarseSide = 32;
// Peaks of the coarse surface whose wrap candidates are judged, and the
// radius (reduced pixels) inside which a peak hides its neighbours.
constexpr int kPeaks = 6;
constexpr int kPeakRadius = 3;
// A second position whose NCC reaches this share of the best makes the
// answer ambiguous.
constexpr double kAmbiguousShare = 0.9;
// ... unless the NCC between the two positions falls this far below the
// second one's: then both lie on one broad peak (smooth content), not on two.
constexpr double kSeparatingDip = 0.05;
// Local mean removed from the reduced image (Gaussian sigma, reduced pixels).
constexpr double kBandSigma = 5.0;
// Largest refinement crop side; the sub-pixel grid (1 / kUpsample pixel)
// spans +-1 pixel around the integer peak.
constexpr int kMaxCrop = 512;
constexpr int kUpsample = 16;
// The cross power is whitened only partly (|A conj(B)| to this power): the
// weak frequencies that noise rules then weigh less.
constexpr double kWhitening = 0.7;
// The refinement's cross power is weighted by a Gaussian of this sigma
// (cycles per pixel): the peak becomes smooth, which the parabola fits, and
// the noisy high frequencies drop out.
constexpr double kRefineBand = 0.10;

cv::Mat padTo(const cv::Mat &m, cv::Size size)
{
    if (m.size() == size)
        return m;
    cv::Mat out;
    cv::copyMakeBorder(m, out, 0, size.height - m.rows, 0, size.width - m.cols,
                       cv::BORDER_CONSTANT, cv::Scalar(cv::mean(m)[0]));
    return out;
}

// Cross power A conj(B) / |A conj(B)|^kWhitening of the Fourier transforms
// (full complex).
cv::Mat crossPower(const cv::Mat &a, const cv::Mat &b)
{
    cv::Mat fa, fb, r;
    cv::dft(a, fa, cv::DFT_COMPLEX_OUTPUT);
    cv::dft(b, fb, cv::DFT_COMPLEX_OUTPUT);
    cv::mulSpectrums(fa, fb, r, 0, true);
    std::vector<cv::Mat> parts;
    cv::split(r, parts);
    cv::Mat mag;
    cv::magnitude(parts[0], parts[1], mag);
    mag += 1e-12 * (cv::norm(mag, cv::NORM_INF) + 1e-30);
    cv::pow(mag, kWhitening, mag);
    cv::divide(parts[0], mag, parts[0]);
    cv::divide(parts[1], mag, parts[1]);
    cv::merge(parts, r);
    return r;
}

// Correlation surface: its peak at t means a(x + t) = b(x) (mod size).
cv::Mat surfaceOf(const cv::Mat &power)
{
    cv::Mat s;
    cv::idft(power, s, cv::DFT_REAL_OUTPUT | cv::DFT_SCALE);
    return s;
}

std::vector<cv::Point> topPeaks(cv::Mat surface, int count)
{
    std::vector<cv::Point> peaks;
    for (int i = 0; i < count; ++i) {
        double maxValue = 0;
        cv::Point at;
        cv::minMaxLoc(surface, nullptr, &maxValue, nullptr, &at);
        if (i > 0 && maxValue <= 0)
            break;
        peaks.push_back(at);
        // Hide the neighbourhood, wrapping around the edges.
        for (int dy = -kPeakRadius; dy <= kPeakRadius; ++dy)
            for (int dx = -kPeakRadius; dx <= kPeakRadius; ++dx) {
                const int y = (at.y + dy + surface.rows) % surface.rows;
                const int x = (at.x + dx + surface.cols) % surface.cols;
                surface.at<float>(y, x) = -1e30f;
            }
    }
    return peaks;
}

int signedIndex(int k, int n) { return k > n / 2 ? k - n : k; }

// power weighted by a Gaussian of sigma kRefineBand cycles per pixel.
void bandLimit(cv::Mat &power)
{
    std::vector<float> wx(size_t(power.cols));
    for (int x = 0; x < power.cols; ++x) {
        const double f = double(signedIndex(x, power.cols)) / power.cols;
        wx[size_t(x)] = float(std::exp(-f * f / (2 * kRefineBand * kRefineBand)));
    }
    for (int y = 0; y < power.rows; ++y) {
        const double f = double(signedIndex(y, power.rows)) / power.rows;
        const float wy = float(std::exp(-f * f / (2 * kRefineBand * kRefineBand)));
        cv::Vec2f *row = power.ptr<cv::Vec2f>(y);
        for (int x = 0; x < power.cols; ++x)
            row[x] *= wy * wx[size_t(x)];
    }
}

// Cross-correlation of the cross power at t = centre + (i - half) / kUpsample,
// for i in [0, 2 half] on both axes, by matrix DFTs.
cv::Mat upsampledPeak(const cv::Mat &power, cv::Point2d centre, int half)
{
    const int n = power.cols, m = power.rows, q = 2 * half + 1;
    cv::Mat power64;
    power.convertTo(power64, CV_64FC2);
    cv::Mat ex(n, q, CV_64FC2), ey(q, m, CV_64FC2);
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < q; ++i) {
            const double t = centre.x + double(i - half) / kUpsample;
            const double a = 2 * CV_PI * signedIndex(k, n) * t / n;
            ex.at<cv::Vec2d>(k, i) = {std::cos(a), std::sin(a)};
        }
    for (int i = 0; i < q; ++i)
        for (int k = 0; k < m; ++k) {
            const double t = centre.y + double(i - half) / kUpsample;
            const double a = 2 * CV_PI * signedIndex(k, m) * t / m;
            ey.at<cv::Vec2d>(i, k) = {std::cos(a), std::sin(a)};
        }
    cv::Mat left, out;
    cv::gemm(ey, power64, 1.0, cv::noArray(), 0.0, left);
    cv::gemm(left, ex, 1.0, cv::noArray(), 0.0, out);
    std::vector<cv::Mat> parts;
    cv::split(out, parts);
    return parts[0];
}

// Vertex of the parabola through three samples, in -0.5 .. 0.5.
double parabolaVertex(double a, double b, double c)
{
    const double d = a - 2 * b + c;
    if (d >= 0)
        return 0;
    return std::clamp(0.5 * (a - c) / d, -0.5, 0.5);
}

// Overlap rectangles of ref and cur at integer offset (dx, dy).
bool overlapRects(cv::Size ref, cv::Size cur, int dx, int dy, cv::Rect *inRef, cv::Rect *inCur)
{
    const int x0 = std::max(0, dx), y0 = std::max(0, dy);
    const int x1 = std::min(ref.width, dx + cur.width), y1 = std::min(ref.height, dy + cur.height);
    if (x1 <= x0 || y1 <= y0)
        return false;
    *inRef = cv::Rect(x0, y0, x1 - x0, y1 - y0);
    *inCur = cv::Rect(x0 - dx, y0 - dy, x1 - x0, y1 - y0);
    return true;
}

} // namespace

int registrationScale(cv::Size size)
{
    for (int s = kCoarseScale; s > 1; s /= 2) {
        if (std::min(size.width, size.height) / s >= kMinCoarseSide)
            return s;
    }
    return 1;
}

RegistrationImage prepareRegistration(const cv::Mat &luminance, int scale)
{
    RegistrationImage r;
    r.full = luminance;
    r.scale = scale > 0 ? scale : registrationScale(luminance.size());
    if (r.scale == 1)
        r.small = luminance;
    else
        cv::resize(luminance, r.small, cv::Size(luminance.cols / r.scale, luminance.rows / r.scale),
                   0, 0, cv::INTER_AREA);
    cv::Mat mean;
    cv::GaussianBlur(r.small, mean, cv::Size(0, 0), kBandSigma, kBandSigma, cv::BORDER_REFLECT);
    cv::subtract(r.small, mean, r.band);
    return r;
}

double overlapNcc(const cv::Mat &ref, const cv::Mat &cur, int dx, int dy, double *overlap)
{
    cv::Rect a, b;
    if (overlap)
        *overlap = 0;
    if (!overlapRects(ref.size(), cur.size(), dx, dy, &a, &b))
        return 0;
    if (overlap)
        *overlap = double(a.area()) / std::min(ref.size().area(), cur.size().area());
    cv::Scalar meanA, devA, meanB, devB;
    const cv::Mat pa = ref(a), pb = cur(b);
    cv::meanStdDev(pa, meanA, devA);
    cv::meanStdDev(pb, meanB, devB);
    if (devA[0] < 1e-3 || devB[0] < 1e-3)
        return 0;
    cv::Mat za, zb;
    cv::subtract(pa, meanA, za);
    cv::subtract(pb, meanB, zb);
    return za.dot(zb) / (double(a.area()) * devA[0] * devB[0]);
}

PairOffset coarseOffset(const RegistrationImage &ref, const RegistrationImage &cur)
{
    PairOffset best;
    const cv::Mat &rs = ref.band, &cs = cur.band;
    if (rs.empty() || cs.empty() || ref.scale != cur.scale)
        return best;
    const cv::Size size(std::max(rs.cols, cs.cols), std::max(rs.rows, cs.rows));
    const cv::Mat surface = surfaceOf(crossPower(padTo(rs, size), padTo(cs, size)));
    // Coarse positions are in reduced pixels of the reference's scale.
    const double scale = ref.scale;
    struct Candidate { int dx, dy; double ncc, overlap; };
    std::vector<Candidate> candidates;
    for (const cv::Point &p : topPeaks(surface.clone(), kPeaks)) {
        for (const int wx : {-1, 0, 1})
            for (const int wy : {-1, 0, 1}) {
                const int dx = p.x + wx * size.width, dy = p.y + wy * size.height;
                if (dx <= -cs.cols || dx >= rs.cols || dy <= -cs.rows || dy >= rs.rows)
                    continue;
                double overlap = 0;
                const double ncc = overlapNcc(rs, cs, dx, dy, &overlap);
                if (overlap < kMinOverlap)
                    continue;
                candidates.push_back({dx, dy, ncc, overlap});
            }
    }
    if (candidates.empty())
        return best;
    const auto top = std::max_element(candidates.begin(), candidates.end(),
                                      [](const Candidate &a, const Candidate &b) { return a.ncc < b.ncc; });
    best.valid = true;
    best.x = top->dx * scale;
    best.y = top->dy * scale;
    best.ncc = top->ncc;
    best.overlap = top->overlap;
    for (const Candidate &c : candidates) {
        if (std::abs(c.dx - top->dx) <= 2 && std::abs(c.dy - top->dy) <= 2)
            continue;
        if (top->ncc < kMinNcc || c.ncc < kAmbiguousShare * top->ncc)
            continue;
        // A second peak only when the NCC dips on the way to it.
        const int steps = std::max(std::abs(c.dx - top->dx), std::abs(c.dy - top->dy));
        double lowest = c.ncc;
        for (int k = 1; k < steps; ++k) {
            const int x = top->dx + int(std::lround(double(c.dx - top->dx) * k / steps));
            const int y = top->dy + int(std::lround(double(c.dy - top->dy) * k / steps));
            lowest = std::min(lowest, overlapNcc(rs, cs, x, y, nullptr));
        }
        if (lowest < c.ncc - kSeparatingDip)
            best.ambiguous = true;
    }
    return best;
}

PairOffset refineOffset(const RegistrationImage &ref, const RegistrationImage &cur,
                        const PairOffset &coarse)
{
    PairOffset out = coarse;
    if (!coarse.valid)
        return out;
    double x = coarse.x, y = coarse.y;
    // Two rounds: the second starts within half a pixel, where the window's
    // pull towards zero shift is smallest.
    for (int round = 0; round < 2; ++round) {
        const int dx = int(std::lround(x)), dy = int(std::lround(y));
        cv::Rect a, b;
        if (!overlapRects(ref.full.size(), cur.full.size(), dx, dy, &a, &b))
            return PairOffset{};
        const int w = std::min(a.width, kMaxCrop), h = std::min(a.height, kMaxCrop);
        if (w < 8 || h < 8)
            break;
        const cv::Point shrink((a.width - w) / 2, (a.height - h) / 2);
        const cv::Rect ca(a.tl() + shrink, cv::Size(w, h)), cb(b.tl() + shrink, cv::Size(w, h));
        cv::Mat hann;
        cv::createHanningWindow(hann, cv::Size(w, h), CV_32F);
        auto windowed = [&hann](const cv::Mat &m) {
            cv::Mat z;
            cv::subtract(m, cv::mean(m), z);
            return cv::Mat(z.mul(hann));
        };
        cv::Mat power = crossPower(windowed(ref.full(ca)), windowed(cur.full(cb)));
        bandLimit(power);
        const cv::Mat surface = surfaceOf(power);
        cv::Point at;
        cv::minMaxLoc(surface, nullptr, nullptr, nullptr, &at);
        const cv::Point2d peak(signedIndex(at.x, w), signedIndex(at.y, h));
        const int half = kUpsample;
        const cv::Mat up = upsampledPeak(power, peak, half);
        cv::Point upAt;
        cv::minMaxLoc(up, nullptr, nullptr, nullptr, &upAt);
        double fx = upAt.x, fy = upAt.y;
        if (upAt.x > 0 && upAt.x < up.cols - 1)
            fx += parabolaVertex(up.at<double>(upAt.y, upAt.x - 1), up.at<double>(upAt.y, upAt.x),
                                 up.at<double>(upAt.y, upAt.x + 1));
        if (upAt.y > 0 && upAt.y < up.rows - 1)
            fy += parabolaVertex(up.at<double>(upAt.y - 1, upAt.x), up.at<double>(upAt.y, upAt.x),
                                 up.at<double>(upAt.y + 1, upAt.x));
        x = dx + peak.x + (fx - half) / kUpsample;
        y = dy + peak.y + (fy - half) / kUpsample;
    }
    out.x = x;
    out.y = y;
    cv::Rect a, b;
    if (!overlapRects(ref.full.size(), cur.full.size(), int(std::lround(x)), int(std::lround(y)), &a, &b))
        return PairOffset{};
    out.overlap = double(a.area()) / std::min(ref.full.size().area(), cur.full.size().area());
    out.ncc = overlapNcc(ref.band, cur.band, int(std::lround(x / ref.scale)), int(std::lround(y / ref.scale)),
                         nullptr);
    out.valid = true;
    return out;
}

} // namespace ALGORITHM
} // namespace ORVIK
