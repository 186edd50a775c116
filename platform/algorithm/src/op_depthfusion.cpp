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

// Files: every path read as BGR w x h; -4 unreadable, -5 another size.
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
        cv::Mat image = cv::imread(path, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
        if (image.empty())
            return kUnreadableInput;
        if (image.rows != record.height || image.cols != record.width)
            return kUnsupportedFormat;
        slices->push_back(image);
    }
    return kSuccess;
}

void alignToMiddle(std::vector<cv::Mat> &slices)
{
    const size_t middle = slices.size() / 2;
    const cv::Mat reference = luminance(slices[middle]);
    for (size_t i = 0; i < slices.size(); ++i) {
        if (i == middle)
            continue;
        const cv::Mat map = estimateAlignment(reference, luminance(slices[i]));
        slices[i] = warpToReference(slices[i], map, nullptr);
    }
}

// Method 0: per pixel the slice of best smoothed focus, the index map median-filtered.
cv::Mat depthMapFusion(const std::vector<cv::Mat> &slices)
{
    cv::Mat bestFocus = laplacianFocus(luminance(slices[0]));
    cv::Mat index(slices[0].size(), CV_8U, cv::Scalar(0));
    for (size_t i = 1; i < slices.size(); ++i) {
        const cv::Mat focus = laplacianFocus(luminance(slices[i]));
        const cv::Mat better = focus > bestFocus;
        focus.copyTo(bestFocus, better);
        index.setTo(cv::Scalar(double(i)), better);
    }
    cv::medianBlur(index, index, 5);
    cv::Mat out(slices[0].size(), slices[0].type());
    for (size_t i = 0; i < slices.size(); ++i)
        slices[i].copyTo(out, index == double(i));
    return out;
}

// Method 4: Laplacian pyramids; per level and pixel the coefficient of the
// slice with the largest local energy; the coarsest level averaged.
cv::Mat pyramidFusion(const std::vector<cv::Mat> &slices)
{
    const int minSide = std::min(slices[0].rows, slices[0].cols);
    int levels = 0;
    while (levels < 6 && (minSide >> (levels + 1)) >= 16)
        ++levels;
    std::vector<cv::Mat> fused{size_t(levels) + 1};
    std::vector<cv::Mat> energy{size_t(levels)};
    for (size_t s = 0; s < slices.size(); ++s) {
        cv::Mat g;
        slices[s].convertTo(g, CV_32FC3);
        for (int k = 0; k < levels; ++k) {
            cv::Mat down, up;
            cv::pyrDown(g, down);
            cv::pyrUp(down, up, g.size());
            const cv::Mat lap = g - up;
            cv::Mat e = luminance(cv::abs(lap));
            cv::GaussianBlur(e, e, cv::Size(5, 5), 0);
            if (s == 0) {
                fused[size_t(k)] = lap.clone();
                energy[size_t(k)] = e;
            } else {
                const cv::Mat better = e > energy[size_t(k)];
                lap.copyTo(fused[size_t(k)], better);
                e.copyTo(energy[size_t(k)], better);
            }
            g = down;
        }
        if (s == 0)
            fused[size_t(levels)] = g / double(slices.size());
        else
            fused[size_t(levels)] += g / double(slices.size());
    }
    cv::Mat image = fused[size_t(levels)];
    for (int k = levels - 1; k >= 0; --k) {
        cv::Mat up;
        cv::pyrUp(image, up, fused[size_t(k)].size());
        image = up + fused[size_t(k)];
    }
    cv::Mat out;
    image.convertTo(out, CV_8UC3);
    return out;
}

// Fluorescence over files: the slices fused in order as a live run would.
cv::Mat fluorescenceFilesFusion(const std::vector<cv::Mat> &slices)
{
    cv::Mat result = slices[0].clone();
    cv::Mat best = varianceOf(result);
    const cv::Mat valid(result.size(), CV_8U, cv::Scalar(255));
    for (size_t i = 1; i < slices.size(); ++i) {
        const cv::Mat focus = varianceOf(slices[i]);
        const cv::Mat take =
            takeMask(focus, best, valid, true, luminance(result), luminance(slices[i]));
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
