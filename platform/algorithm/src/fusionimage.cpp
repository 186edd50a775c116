#include "fusionimage.h"

#include "orvikalgorithm.h"
#include "eccalign.h"
#include "signalcheck.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <memory>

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

void luminanceInto(const cv::Mat &image, cv::Mat &out)
{
    CV_Assert(image.type() == CV_8UC3);
    out.create(image.size(), CV_32F);
    // In one pass what the weighted sum of luminance gives: the rounded third
    // of the sum, which never lies near a half.
    for (int y = 0; y < image.rows; ++y) {
        const uchar *p = image.ptr<uchar>(y);
        float *o = out.ptr<float>(y);
        for (int x = 0; x < image.cols; ++x)
            o[x] = float((unsigned(p[3 * x]) + p[3 * x + 1] + p[3 * x + 2] + 1) / 3);
    }
}

cv::Mat luminance(const cv::Mat &image)
{
    if (image.type() == CV_8UC3) {
        cv::Mat out;
        luminanceInto(image, out);
        return out;
    }
    cv::Mat gray;
    if (image.channels() == 3)
        cv::transform(image, gray, cv::Matx13f(1.f / 3, 1.f / 3, 1.f / 3));
    else
        gray = image;
    cv::Mat out;
    gray.convertTo(out, CV_32F, image.depth() == CV_16U ? 1.0 / 257.0 : 1.0);
    return out;
}

void laplacianFocusInto(const cv::Mat &lum, cv::Mat &smooth, cv::Mat &lap, cv::Mat &energy)
{
    cv::GaussianBlur(lum, smooth, cv::Size(3, 3), 0.8, 0.8, cv::BORDER_REFLECT);
    cv::Laplacian(smooth, lap, CV_32F, 3, 1.0, 0.0, cv::BORDER_REFLECT);
    cv::multiply(lap, lap, energy);
    cv::GaussianBlur(energy, energy, cv::Size(0, 0), 2.0, 2.0, cv::BORDER_REFLECT);
}

cv::Mat laplacianFocus(const cv::Mat &lum)
{
    cv::Mat smooth, lap, energy;
    laplacianFocusInto(lum, smooth, lap, energy);
    return energy;
}

ScratchPool::Lease::Lease(ScratchPool &pool, std::unique_ptr<Buffers> buffers)
    : m_pool(pool)
    , m_buffers(std::move(buffers))
{
}

ScratchPool::Lease::~Lease()
{
    const std::lock_guard<std::mutex> lock(m_pool.m_mutex);
    m_pool.m_free.push_back(std::move(m_buffers));
}

cv::Mat ScratchPool::Lease::image(int slot, int rows, int cols, int type)
{
    CV_Assert(slot >= 0 && slot < int(std::size(m_buffers->slots)) && rows >= 0 && cols >= 0);
    std::vector<unsigned char> &buffer = m_buffers->slots[slot];
    const size_t bytes = size_t(rows) * size_t(cols) * CV_ELEM_SIZE(type);
    if (buffer.size() < bytes)
        buffer.resize(bytes);
    return cv::Mat(rows, cols, type, buffer.data());
}

ScratchPool::Lease ScratchPool::borrow()
{
    std::unique_ptr<Buffers> buffers;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_free.empty()) {
            buffers = std::move(m_free.back());
            m_free.pop_back();
        }
    }
    if (!buffers)
        buffers = std::make_unique<Buffers>();
    return Lease(*this, std::move(buffers));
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

namespace {

// How far ECC may take the seed: centre (full-size pixels), scale and shear.
constexpr double kEccReach = 4.0;
constexpr double kEccLinearReach = 0.03;
// Below this side ECC takes noise for scale and shear: the translation stands.
constexpr int kEccMinSide = 192;
// ECC steps at the coarse and the half size.
constexpr int kCoarseSteps = 20;
constexpr int kFineSteps = 5;
// How much a shift of phase correlation alone must raise the correlation with
// the reference to be taken (ECC's result, which maximises it, only has to
// beat no move).
constexpr double kShiftGain = 0.1;

// A map on full-size pixels as it reads on an image resized by factor, and
// back (pixel centres: x' = f x + (f - 1) / 2).
cv::Matx23d toResized(const cv::Matx23d &m, double f)
{
    const double c = (f - 1) / 2;
    cv::Matx23d out = m;
    for (int i = 0; i < 2; ++i)
        out(i, 2) = f * m(i, 2) + c * (1 - m(i, 0) - m(i, 1));
    return out;
}

cv::Matx23d fromResized(const cv::Matx23d &m, double f)
{
    const double c = (f - 1) / 2;
    cv::Matx23d out = m;
    for (int i = 0; i < 2; ++i)
        out(i, 2) = (m(i, 2) - c * (1 - m(i, 0) - m(i, 1))) / f;
    return out;
}

cv::Mat resized(const cv::Mat &lum, double factor)
{
    if (factor >= 1.0)
        return lum;
    cv::Mat out;
    cv::resize(lum, out, cv::Size(), factor, factor, cv::INTER_AREA);
    return out;
}

cv::Vec2d mapped(const cv::Matx23d &m, cv::Vec2d p)
{
    return cv::Vec2d(m(0, 0) * p[0] + m(0, 1) * p[1] + m(0, 2), m(1, 0) * p[0] + m(1, 1) * p[1] + m(1, 2));
}

// How far apart the two maps put the image's corners and centre, at most.
double largestMove(const cv::Matx23d &a, const cv::Matx23d &b, cv::Size size)
{
    const double w = size.width - 1, h = size.height - 1;
    const cv::Vec2d points[] = {{0, 0}, {w, 0}, {0, h}, {w, h}, {w / 2, h / 2}};
    double largest = 0;
    for (const cv::Vec2d &p : points)
        largest = std::max(largest, cv::norm(mapped(a, p) - mapped(b, p)));
    return largest;
}

// The translation taking the moving image onto the reference by phase
// correlation of the two resized by factor (the reference given with the
// window applied); false when the peak is weak or the move above a quarter of
// the image. The window goes onto a copy: phaseCorrelate would multiply it into
// images of a size the DFT takes as they are.
bool phaseShift(const cv::Mat &windowedRef, const cv::Mat &mov, const cv::Mat &hann, double factor,
                cv::Size full, cv::Matx23d *map)
{
    double response = 0;
    const cv::Point2d shift = cv::phaseCorrelate(windowedRef, mov.mul(hann), cv::noArray(), &response);
    // moving(x) = reference(x - shift): reference(x) = moving(x + shift).
    if (!std::isfinite(shift.x) || !std::isfinite(shift.y) || response < 0.1)
        return false;
    const double dx = shift.x / factor, dy = shift.y / factor;
    if (std::abs(dx) > full.width / 4.0 || std::abs(dy) > full.height / 4.0)
        return false;
    *map = cv::Matx23d(1, 0, dx, 0, 1, dy);
    return true;
}

// The map refined by an affine ECC of the moving image resized by factor
// against the template of that size, at most iterations steps; false when
// ECC does not converge.
bool refineByEcc(const EccTemplate &ref, const cv::Mat &mov, double factor, int iterations, cv::Matx23d *map)
{
    cv::Matx23d warp = toResized(*map, factor);
    if (!ref.refine(mov, iterations, 1e-6, &warp) || !cv::checkRange(cv::Mat(warp, false)))
        return false;
    *map = fromResized(warp, factor);
    return true;
}

// Normalised cross-correlation of a and b (CV_32F) where mask is set; -1
// when either is flat there.
double correlation(const cv::Mat &a, const cv::Mat &b, const cv::Mat &mask)
{
    cv::Scalar meanA, devA, meanB, devB;
    cv::meanStdDev(a, meanA, devA, mask);
    cv::meanStdDev(b, meanB, devB, mask);
    if (devA[0] <= 0 || devB[0] <= 0)
        return -1;
    const cv::Mat product = (a - meanA[0]).mul(b - meanB[0]);
    return cv::mean(product, mask)[0] / (devA[0] * devB[0]);
}

// Whether the moving image warped by map (on the images' own pixels) matches
// the reference better by gain than left where it is, over the part the warp
// covers. Frames focused on other planes correlate weakly everywhere and by
// chance a little better at some shift (phase correlation's peak, and ECC
// from it): taking such a shift pastes misplaced detail into a fused result,
// and every later frame then aligns to that.
bool matchesBetterThanStill(const cv::Mat &referenceLum, const cv::Mat &movingLum, const cv::Matx23d &map,
                            double gain)
{
    const int flags = cv::INTER_LINEAR | cv::WARP_INVERSE_MAP;
    cv::Mat warped, covered;
    cv::warpAffine(movingLum, warped, cv::Mat(map), movingLum.size(), flags, cv::BORDER_REPLICATE);
    cv::warpAffine(cv::Mat(movingLum.size(), CV_8U, cv::Scalar(255)), covered, cv::Mat(map),
                   movingLum.size(), cv::INTER_NEAREST | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                   cv::Scalar(0));
    if (cv::countNonZero(covered) == 0)
        return false;
    return correlation(referenceLum, warped, covered)
           > correlation(referenceLum, movingLum, covered) + gain;
}

// The map as CV_32F; the identity when it moves no corner by half a pixel
// (then the estimate is noise, and resampling would only blur).
cv::Mat alignmentMap(const cv::Matx23d &map, cv::Size full)
{
    cv::Mat out = cv::Mat::eye(2, 3, CV_32F);
    if (largestMove(map, cv::Matx23d(1, 0, 0, 0, 1, 0), full) >= 0.5)
        cv::Mat(map).convertTo(out, CV_32F);
    return out;
}

} // namespace

SliceAligner::SliceAligner(const cv::Mat &referenceLum)
    : m_full(referenceLum.size())
{
    if (referenceLum.cols < 32 || referenceLum.rows < 32)
        return;
    // A quarter size, but not below 256 pixels across (fine texture aliases away).
    m_coarse = std::min(1.0, std::max(0.25, 256.0 / m_full.width));
    m_coarseRef = resized(referenceLum, m_coarse);
    if (m_coarseRef.cols < 16 || m_coarseRef.rows < 16)
        return;
    cv::createHanningWindow(m_hann, m_coarseRef.size(), CV_32F);
    m_windowedRef = m_coarseRef.mul(m_hann);
    m_usable = true;
    if (std::min(m_full.width, m_full.height) < kEccMinSide)
        return;
    m_coarseEcc = std::make_shared<EccTemplate>(m_coarseRef);
    if (m_coarse < 0.5)
        m_fineEcc = std::make_shared<EccTemplate>(resized(referenceLum, 0.5));
}

cv::Mat SliceAligner::mapFor(const cv::Mat &movingLum) const
{
    cv::Mat identity = cv::Mat::eye(2, 3, CV_32F);
    if (!m_usable || movingLum.size() != m_full)
        return identity;
    const cv::Mat mov = resized(movingLum, m_coarse);
    cv::Matx23d seed;
    if (!phaseShift(m_windowedRef, mov, m_hann, m_coarse, m_full, &seed))
        return identity;
    if (!m_coarseEcc)
        return checkedMap(seed, mov, kShiftGain);
    // ECC from the seed, coarse to fine: at the phase correlation's size, then
    // a few steps at half size (the costly ones).
    cv::Matx23d map = seed;
    bool refined = refineByEcc(*m_coarseEcc, mov, m_coarse, kCoarseSteps, &map);
    if (refined && m_fineEcc) {
        cv::Matx23d finer = map;
        if (refineByEcc(*m_fineEcc, resized(movingLum, 0.5), 0.5, kFineSteps, &finer))
            map = finer;
    }
    // A centre far from the seed's, or more than a few percent of scale or
    // shear: ECC went astray, and the seed stands.
    const cv::Vec2d centre((m_full.width - 1) / 2.0, (m_full.height - 1) / 2.0);
    const double linear = std::max({std::abs(map(0, 0) - 1), std::abs(map(1, 1) - 1), std::abs(map(0, 1)),
                                    std::abs(map(1, 0))});
    if (cv::norm(mapped(map, centre) - mapped(seed, centre)) > kEccReach || linear > kEccLinearReach) {
        map = seed;
        refined = false;
    }
    return checkedMap(map, mov, refined ? 0.0 : kShiftGain);
}

cv::Mat SliceAligner::checkedMap(const cv::Matx23d &map, const cv::Mat &coarseMoving, double gain) const
{
    cv::Mat out = alignmentMap(map, m_full);
    if (cv::countNonZero(out != cv::Mat::eye(2, 3, CV_32F)) != 0
        && !matchesBetterThanStill(m_coarseRef, coarseMoving, toResized(map, m_coarse), gain))
        out = cv::Mat::eye(2, 3, CV_32F);
    return out;
}

cv::Mat estimateAlignment(const cv::Mat &referenceLum, const cv::Mat &movingLum)
{
    if (referenceLum.size() != movingLum.size())
        return cv::Mat::eye(2, 3, CV_32F);
    return SliceAligner(referenceLum).mapFor(movingLum);
}

cv::Mat warpToReference(const cv::Mat &image, const cv::Mat &map, cv::Mat *valid)
{
    // The identity resamples every pixel onto itself (the cubic weights of a
    // whole-pixel position are 0, 1, 0, 0).
    const bool identity = cv::countNonZero(map != cv::Mat::eye(2, 3, map.type())) == 0;
    if (identity) {
        if (valid)
            *valid = cv::Mat(image.size(), CV_8U, cv::Scalar(255));
        return image;
    }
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

void forEachRowStripe(int rows, const std::function<void(int, int)> &body, int stripeRows)
{
    if (rows <= 0)
        return;
    if (sequential()) {
        body(0, rows);
        return;
    }
    // Stripes of at least 32 rows, a few per thread.
    const size_t stripes = size_t(std::max(
        1, stripeRows > 0 ? rows / stripeRows : std::min(rows / 32, 4 * cv::getNumThreads())));
    forEachSlice(stripes, [&](size_t s) {
        body(int(int64_t(rows) * int64_t(s) / int64_t(stripes)),
             int(int64_t(rows) * int64_t(s + 1) / int64_t(stripes)));
    });
}

} // namespace ALGORITHM
} // namespace ORVIK
