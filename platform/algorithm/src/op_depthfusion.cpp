// Operations 10, 642 and 643: extended depth of field.
//
// Live (inputs [result, candidate] of one size): the candidate, aligned to the
// result when shift is on, replaces the result where it is sharper than the
// best focus seen so far in the run (kept in the object until 643 or a size
// change), with a short ramp at the borders of the replaced areas.
// Files (paths, no input buffers): every file is read (w x h, BGR), aligned to
// the middle slice when shift is on, and fused at once; the BGR result goes to
// outputs[0]. Files runs keep no state.

#include "algorithmresult.h"
#include "algorithmstate.h"
#include "fusionimage.h"
#include "operations.h"
#include "orvikalgorithm.h"
#include "signalcheck.h"
#include "slicereader.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace ORVIK {
namespace ALGORITHM {

namespace {

// Fluorescence: below this local variance a pixel counts as flat, and the
// brighter of two flat pixels wins.
constexpr float kFlatVariance = 4.0f;

int param(const OrvikSignal &record, size_t index)
{
    return index < record.intParams.size() ? record.intParams[index] : 0;
}

// result = result (1 - w) + candidate w, w = take (0/255) ramped over about
// 2 px; result is written in its own type.
void blendInto(cv::Mat &result, const cv::Mat &candidate, const cv::Mat &take)
{
    cv::Mat weight;
    take.convertTo(weight, CV_32F, 1.0 / 255.0);
    cv::blur(weight, weight, cv::Size(5, 5), cv::Point(-1, -1), cv::BORDER_REFLECT);
    cv::Mat r, c;
    result.convertTo(r, CV_32F);
    candidate.convertTo(c, CV_32F);
    if (result.channels() == 3)
        cv::cvtColor(weight, weight, cv::COLOR_GRAY2BGR);
    cv::Mat fused = r + (c - r).mul(weight);
    fused.convertTo(result, result.type());
}

// The candidate aligned to the reference (or itself), with the valid area.
cv::Mat alignedCandidate(const cv::Mat &reference, const cv::Mat &candidate, bool shift,
                         cv::Mat *valid)
{
    if (!shift) {
        *valid = cv::Mat(candidate.size(), CV_8U, cv::Scalar(255));
        return candidate;
    }
    const cv::Mat map = estimateAlignment(luminance(reference), luminance(candidate));
    return warpToReference(candidate, map, valid);
}

using FocusMeasure = cv::Mat (*)(const cv::Mat &image);

cv::Mat laplacianOf(const cv::Mat &image)
{
    return laplacianFocus(luminance(image));
}

cv::Mat varianceOf(const cv::Mat &image)
{
    return localVariance(luminance(image), 9);
}

// Where the candidate wins, for the two focus measures. best is updated.
cv::Mat takeMask(const cv::Mat &focus, cv::Mat &best, const cv::Mat &valid, bool fluorescence,
                 const cv::Mat &resultLum, const cv::Mat &candidateLum)
{
    cv::Mat take = focus > best;
    if (fluorescence) {
        const cv::Mat flat = (focus < kFlatVariance) & (best < kFlatVariance);
        take = (take & ~flat) | (flat & (candidateLum > resultLum));
    }
    take &= valid;
    focus.copyTo(best, take);
    return take;
}

// One live step: result (in the output buffer) absorbs the candidate.
int liveStep(OrvikSignal &record, AlgorithmState &state, bool fluorescence)
{
    FrameLayout8or16 layout;
    if (!readFrameLayout(record, &layout))
        return kBadArguments;
    const size_t inputs = fluorescence ? 1 : 2;
    if (!buffersFit(record, layout, inputs, 1))
        return kBadArguments;
    cv::Mat result = wrapFrame(layout, record.outputs[0]);
    if (!fluorescence && record.inputs[0] != record.outputs[0])
        wrapFrame(layout, record.inputs[0]).copyTo(result);
    const cv::Mat candidate = wrapFrame(layout, record.inputs[fluorescence ? 0 : 1]);
    const FocusMeasure measure = fluorescence ? varianceOf : laplacianOf;

    FusionRun &run = state.fusion;
    const bool restart = fluorescence && param(record, 1) != 0;
    if (restart || !run.valid || run.height != layout.height || run.width != layout.width
        || run.type != layout.cvType()) {
        run = FusionRun();
        run.best = measure(result);
        run.height = layout.height;
        run.width = layout.width;
        run.type = layout.cvType();
        run.valid = true;
    }
    const bool shift = !fluorescence && param(record, 0) != 0;
    cv::Mat valid;
    const cv::Mat aligned = alignedCandidate(result, candidate, shift, &valid);
    const cv::Mat focus = measure(aligned);
    cv::Mat take = fluorescence
                       ? takeMask(focus, run.best, valid, true, luminance(result), luminance(aligned))
                       : takeMask(focus, run.best, valid, false, cv::Mat(), cv::Mat());
    blendInto(result, aligned, take);
    return kSuccess;
}

// Files: every path read as BGR w x h, in parallel; the code of the first
// failing path in list order: -4 unreadable, -5 another size.
int readSlices(const OrvikSignal &record, std::vector<cv::Mat> *slices)
{
    const int32_t count = record.inCount;
    if (count < 0 || size_t(count) > record.filePaths.size())
        return kBadArguments;
    const size_t n = count == 0 ? record.filePaths.size() : size_t(count);
    if (n == 0)
        return kBadArguments;
    for (size_t i = 0; i < n; ++i) {
        const std::string &path = record.filePaths[i];
        if (path.empty() || path.find('\0') != std::string::npos)
            return kBadArguments;
    }
    return readBgrSlices(std::vector<std::string>(record.filePaths.begin(), record.filePaths.begin() + ptrdiff_t(n)),
                         record.width, record.height, slices);
}

void alignToMiddle(std::vector<cv::Mat> &slices)
{
    const size_t middle = slices.size() / 2;
    const SliceAligner aligner(luminance(slices[middle]));
    forEachSlice(slices.size(), [&](size_t i) {
        if (i == middle)
            return;
        const cv::Mat map = aligner.mapFor(luminance(slices[i]));
        slices[i] = warpToReference(slices[i], map, nullptr);
    });
}

// Rows the focus of a row depends on, each side: the light Gaussian and the
// Laplacian 1 each, the smoothing Gaussian (sigma 2) 8.
constexpr int kFocusReach = 10;
// Rows the 5 x 5 median of the index map reads each side.
constexpr int kMedianReach = 2;
// Rows of a focus stripe: the reach adds a sixth more work, and a stripe's
// planes mostly stay in the caches (64 rows measured 9 % slower a core).
constexpr int kFocusStripeRows = 128;

// Index rows [y0, y1) (of type T): slice i where its focus beats the best so
// far (the first on a tie), best updated.
template <class T>
void takeBetter(const cv::Mat &focus, int skip, cv::Mat &best, cv::Mat &index, int y0, int y1, size_t i)
{
    for (int y = y0; y < y1; ++y) {
        const float *f = focus.ptr<float>(y - y0 + skip);
        float *b = best.ptr<float>(y - y0);
        T *at = index.ptr<T>(y);
        for (int x = 0; x < focus.cols; ++x) {
            if (f[x] > b[x]) {
                b[x] = f[x];
                at[x] = T(i);
            }
        }
    }
}

// out rows [y0, y1) = slices[median(index)(y, x)](y, x), the median of the
// whole index map taken on the rows with its reach (the replicated border
// only at the image's own edges).
template <class T>
void medianGather(const std::vector<cv::Mat> &slices, const cv::Mat &index, cv::Mat &out, int y0, int y1,
                  ScratchPool &pool)
{
    const int from = std::max(0, y0 - kMedianReach), to = std::min(index.rows, y1 + kMedianReach);
    ScratchPool::Lease buffers = pool.borrow();
    cv::Mat rows = buffers.image(0, to - from, index.cols, index.type());
    index.rowRange(from, to).copyTo(rows);
    cv::Mat median = buffers.image(1, to - from, index.cols, index.type());
    cv::medianBlur(rows, median, 5);
    for (int y = y0; y < y1; ++y) {
        const T *pick = median.ptr<T>(y - from);
        cv::Vec3b *to3 = out.ptr<cv::Vec3b>(y);
        for (int x = 0; x < out.cols; ++x)
            to3[x] = slices[pick[x]].template ptr<cv::Vec3b>(y)[x];
    }
}

// Method 0: per pixel the slice of best smoothed focus (the first on a tie),
// the index map median-filtered. Measured and compared in stripes of rows,
// each with the rows its focus reads (the stripe's focus is the one of the
// whole image there), on buffers the stripes share in turn, so no slice's
// focus is kept whole and no stripe allocates.
cv::Mat depthMapFusion(const std::vector<cv::Mat> &slices)
{
    // 8-bit indices while they fit (the faster median).
    const bool wide = slices.size() > 256;
    const int rows = slices[0].rows, cols = slices[0].cols;
    cv::Mat index(slices[0].size(), wide ? CV_16U : CV_8U, cv::Scalar(0));
    ScratchPool pool;
    forEachRowStripe(rows, [&](int y0, int y1) {
        const int from = std::max(0, y0 - kFocusReach), to = std::min(rows, y1 + kFocusReach);
        ScratchPool::Lease buffers = pool.borrow();
        cv::Mat lum = buffers.image(0, to - from, cols, CV_32F);
        cv::Mat smooth = buffers.image(1, to - from, cols, CV_32F);
        cv::Mat lap = buffers.image(2, to - from, cols, CV_32F);
        cv::Mat focus = buffers.image(3, to - from, cols, CV_32F);
        cv::Mat best = buffers.image(4, y1 - y0, cols, CV_32F);
        for (size_t i = 0; i < slices.size(); ++i) {
            luminanceInto(slices[i].rowRange(from, to), lum);
            laplacianFocusInto(lum, smooth, lap, focus);
            if (i == 0)
                focus.rowRange(y0 - from, y1 - from).copyTo(best);
            else if (wide)
                takeBetter<ushort>(focus, y0 - from, best, index, y0, y1, i);
            else
                takeBetter<uchar>(focus, y0 - from, best, index, y0, y1, i);
        }
    }, kFocusStripeRows);
    cv::Mat out(slices[0].size(), slices[0].type());
    forEachRowStripe(rows, [&](int y0, int y1) {
        if (wide)
            medianGather<ushort>(slices, index, out, y0, y1, pool);
        else
            medianGather<uchar>(slices, index, out, y0, y1, pool);
    }, 64);
    return out;
}

// Method 4: Laplacian pyramids; per level and pixel the coefficient of the
// slice with the largest local energy (the first on a tie); the coarsest
// level averaged. Slices are taken one at a time, in order, each level in
// stripes of rows in parallel: a stripe's smaller image, detail, energy and
// merge are made at once on the stripe and the rows around it, and only the
// smaller images are kept whole for the next level.
// Rows a level's merged values depend on, each side: the smaller image's 2
// (4 rows of the level), the detail's 1 more (2 rows), the energy's blur 2.
constexpr int kPyramidReach = 8;
// Rows of a stripe: its levels stay in the caches.
constexpr int kStripeRows = 64;

class PyramidFusion
{
public:
    PyramidFusion(int levels, size_t slices)
        : m_levels(levels)
        , m_slices(slices)
        , m_fused(size_t(levels) + 1)
        , m_best(size_t(levels))
        , m_smaller(size_t(levels))
    {
    }

    // Adds the next slice (CV_8UC3); first for the stack's first one.
    void add(const cv::Mat &slice, bool first)
    {
        if (m_levels == 0) {
            slice.convertTo(m_base, CV_32FC3);
        }
        for (int k = 0; k < m_levels; ++k) {
            const cv::Size size = k == 0 ? slice.size() : m_smaller[size_t(k) - 1].size();
            m_smaller[size_t(k)].create((size.height + 1) / 2, (size.width + 1) / 2, CV_32FC3);
            if (first) {
                m_fused[size_t(k)].create(size, CV_32FC3);
                m_best[size_t(k)].create(size, CV_32F);
            }
            forEachRowStripe(size.height, [&](int y0, int y1) { addStripe(k, slice, y0, y1, first); },
                             kStripeRows);
        }
        const cv::Mat &coarse = m_levels == 0 ? m_base : m_smaller.back();
        if (first)
            m_fused[size_t(m_levels)] = coarse / double(m_slices);
        else
            m_fused[size_t(m_levels)] += coarse / double(m_slices);
    }

    // The fused CV_8UC3 image.
    cv::Mat result()
    {
        cv::Mat image = m_fused[size_t(m_levels)];
        for (int k = m_levels - 1; k >= 0; --k) {
            cv::Mat up;
            cv::pyrUp(image, up, m_fused[size_t(k)].size());
            forEachRowStripe(up.rows, [&](int y0, int y1) {
                cv::Mat rows = up.rowRange(y0, y1);
                rows += m_fused[size_t(k)].rowRange(y0, y1);
            });
            image = up;
        }
        cv::Mat out(image.size(), CV_8UC3);
        forEachRowStripe(out.rows, [&](int y0, int y1) {
            cv::Mat to = out.rowRange(y0, y1);
            image.rowRange(y0, y1).convertTo(to, CV_8UC3);
        });
        return out;
    }

private:
    // Level k's rows [y0, y1) of the slice: its smaller image's rows from
    // them, its detail merged. Computed on the rows with kPyramidReach more
    // each side (from an even row, so the smaller image's rows line up), which
    // give the level's values there as the whole level would.
    void addStripe(int k, const cv::Mat &slice, int y0, int y1, bool first)
    {
        const cv::Mat &whole = k == 0 ? slice : m_smaller[size_t(k) - 1];
        const int from = std::max(0, y0 - kPyramidReach) & ~1, to = std::min(whole.rows, y1 + kPyramidReach);
        // On buffers the stripes share in turn: stripes allocate nothing.
        const int n = to - from, cols = whole.cols;
        ScratchPool::Lease buffers = m_buffers.borrow();
        cv::Mat g;
        if (k == 0) {
            g = buffers.image(0, n, cols, CV_32FC3);
            slice.rowRange(from, to).convertTo(g, CV_32FC3);
        } else {
            g = whole.rowRange(from, to);
        }
        cv::Mat down = buffers.image(1, (n + 1) / 2, (cols + 1) / 2, CV_32FC3);
        cv::Mat detail = buffers.image(2, n, cols, CV_32FC3);
        cv::pyrDown(g, down);
        cv::pyrUp(down, detail, g.size());
        for (int j = (y0 + 1) / 2; j < (y1 + 1) / 2; ++j)
            down.row(j - from / 2).copyTo(m_smaller[size_t(k)].row(j));
        // Detail g - up (in place of up) and its energy, the mean of the
        // channels' magnitudes.
        cv::Mat raw = buffers.image(3, n, cols, CV_32F);
        for (int y = 0; y < g.rows; ++y) {
            const float *a = g.ptr<float>(y);
            float *d = detail.ptr<float>(y), *m = raw.ptr<float>(y);
            for (int x = 0; x < g.cols; ++x) {
                const float d0 = a[3 * x] - d[3 * x], d1 = a[3 * x + 1] - d[3 * x + 1],
                            d2 = a[3 * x + 2] - d[3 * x + 2];
                d[3 * x] = d0;
                d[3 * x + 1] = d1;
                d[3 * x + 2] = d2;
                m[x] = (std::abs(d0) + std::abs(d1) + std::abs(d2)) * (1.f / 3);
            }
        }
        cv::Mat energy = buffers.image(4, n, cols, CV_32F);
        cv::GaussianBlur(raw, energy, cv::Size(5, 5), 0);
        cv::Mat &fused = m_fused[size_t(k)];
        cv::Mat &best = m_best[size_t(k)];
        const int skip = y0 - from;
        if (first) {
            detail.rowRange(skip, skip + y1 - y0).copyTo(fused.rowRange(y0, y1));
            energy.rowRange(skip, skip + y1 - y0).copyTo(best.rowRange(y0, y1));
            return;
        }
        for (int y = y0; y < y1; ++y) {
            const float *en = energy.ptr<float>(y - from), *d = detail.ptr<float>(y - from);
            float *out = fused.ptr<float>(y), *b = best.ptr<float>(y);
            for (int x = 0; x < g.cols; ++x) {
                if (en[x] > b[x]) {
                    b[x] = en[x];
                    out[3 * x] = d[3 * x];
                    out[3 * x + 1] = d[3 * x + 1];
                    out[3 * x + 2] = d[3 * x + 2];
                }
            }
        }
    }

    int m_levels;
    size_t m_slices;
    std::vector<cv::Mat> m_fused;   // per level, and the coarsest last
    std::vector<cv::Mat> m_best;    // per level: the winning energy
    // The slice's smaller images, kept for the next slice.
    std::vector<cv::Mat> m_smaller;
    cv::Mat m_base; // the slice as float, without levels
    ScratchPool m_buffers;

};

cv::Mat pyramidFusion(const std::vector<cv::Mat> &slices)
{
    const int minSide = std::min(slices[0].rows, slices[0].cols);
    int levels = 0;
    while (levels < 6 && (minSide >> (levels + 1)) >= 16)
        ++levels;
    PyramidFusion fusion(levels, slices.size());
    for (size_t s = 0; s < slices.size(); ++s)
        fusion.add(slices[s], s == 0);
    return fusion.result();
}

// Fluorescence over files: the slices fused in order as a live run would
// (their own measures made in parallel first).
cv::Mat fluorescenceFilesFusion(const std::vector<cv::Mat> &slices)
{
    std::vector<cv::Mat> focus(slices.size()), lum(slices.size());
    forEachSlice(slices.size(), [&](size_t i) {
        focus[i] = varianceOf(slices[i]);
        lum[i] = luminance(slices[i]);
    });
    cv::Mat result = slices[0].clone();
    cv::Mat best = focus[0];
    const cv::Mat valid(result.size(), CV_8U, cv::Scalar(255));
    for (size_t i = 1; i < slices.size(); ++i) {
        const cv::Mat take = takeMask(focus[i], best, valid, true, luminance(result), lum[i]);
        blendInto(result, slices[i], take);
    }
    return result;
}

int filesRun(OrvikSignal &record, bool fluorescence)
{
    if (record.outChannels != 0 && record.outChannels != 3)
        return kBadArguments;
    FrameLayout8or16 layout;
    layout.height = record.height;
    layout.width = record.width;
    layout.channels = 3;
    if (!imageBytes(record.height, record.width, 3, 1, &layout.bytes))
        return kBadArguments;
    if (!buffersFit(record, layout, 0, 1))
        return kBadArguments;
    std::vector<cv::Mat> slices;
    const int read = readSlices(record, &slices);
    if (read != kSuccess)
        return read;
    cv::Mat fused;
    if (fluorescence) {
        fused = fluorescenceFilesFusion(slices);
    } else {
        if (param(record, 0) != 0 && slices.size() > 1)
            alignToMiddle(slices);
        const int method = param(record, 1);
        if (method == 0)
            fused = depthMapFusion(slices);
        else if (method == 4)
            fused = pyramidFusion(slices);
        else
            return kBadArguments;
    }
    fused.copyTo(wrapFrame(layout, record.outputs[0]));
    return kSuccess;
}

bool isFilesRun(const OrvikSignal &record)
{
    return record.inputs.empty() && !record.filePaths.empty();
}

} // namespace

int depthFusion(OrvikSignal &record, AlgorithmState &state)
{
    return isFilesRun(record) ? filesRun(record, false) : liveStep(record, state, false);
}

int fluorescenceFusion(OrvikSignal &record, AlgorithmState &state)
{
    return isFilesRun(record) ? filesRun(record, true) : liveStep(record, state, true);
}

int endFusion(OrvikSignal &, AlgorithmState &state)
{
    state.fusion = FusionRun();
    return kSuccess;
}

} // namespace ALGORITHM
} // namespace ORVIK
