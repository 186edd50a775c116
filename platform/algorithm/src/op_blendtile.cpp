// Operation 635: blends a stitching tile into the mosaic under it, in place.
//
// Buffers (8-bit, 3 channels, tight rows of w x 3 bytes): inputs[0] the tile
// (changed in place), inputs[1] the mosaic rendered under it (white where it
// is empty), inputs[2] the mask: black (< 128 in its first channel) where the
// tile overlaps placed tiles, white elsewhere.
//
// White pixels keep the tile exactly. An overlap pixel becomes
// t * tile + (1 - t) * background, rounded, where the tile weight t rises
// from 0 at the tile's outer border (where the overlap meets the tile edge,
// the side the mosaic continues on) to 1 where the overlap meets the tile's
// own area: t = dBorder / (dBorder + dOwn), both distances in pixels (L2,
// 5x5 mask). A tile overlapped everywhere has no own area and gets the plain
// mean (t = 0.5).

#include "algorithmresult.h"
#include "operations.h"
#include "orvikalgorithm.h"
#include "signalcheck.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cstdint>

// Only the overlap's bounding box, grown by one pixel, is transformed. This
// gives the same distances as transforming the whole padded tile:
// - cv::distanceTransform (L2, 5 x 5 mask) finds, in 16.16 fixed point, the
//   cheapest chain of steps from a zero pixel; the cheapest chain between two
//   pixels can be taken monotone, so inside any rectangle holding both.
// - Every border zero lies next to an overlap pixel, so inside the grown box.
// - Every pixel outside the box is own area, and the nearest own pixel of an
//   overlap pixel is never outside the grown box: clamping it onto the box
//   gives an own pixel no farther in x or y, and a chain never gets cheaper
//   as x or y grows (step costs 1, 1.4, 2.1969).
// - The transform surrounds the map with a frame at kDistInit (8192 pixels),
//   so no distance exceeds kDistInit plus the way to that frame. That cap
//   shows only without any zero pixel, or across more than 8192 pixels. The
//   first (no border zero) is computed here as the whole tile's transform
//   gives it; past the second the whole padded tile is transformed.

namespace ORVIK {
namespace ALGORITHM {

namespace {

constexpr uchar kOverlap = 0;
constexpr uchar kOther = 255;
constexpr int kDistShift = 16;
constexpr int kDistInit = INT_MAX >> 2;
constexpr int kMaxRegionSpan = 8192; // width + height of a map, in pixels

bool isOverlap(uchar first)
{
    return first < 128;
}

// Eight pixels of tight 3-channel rows: true when none overlaps.
bool noOverlapIn8(const uchar *p)
{
    return (p[0] & p[3] & p[6] & p[9] & p[12] & p[15] & p[18] & p[21] & 0x80) != 0;
}

// First overlap pixel of row m in [from, to), or -1.
int firstOverlap(const uchar *m, int from, int to)
{
    int x = from;
    while (x + 8 <= to && noOverlapIn8(m + 3 * x))
        x += 8;
    for (; x < to; ++x)
        if (isOverlap(m[3 * x]))
            return x;
    return -1;
}

// Last overlap pixel of row m in [from, to), or -1.
int lastOverlap(const uchar *m, int from, int to)
{
    int x = to;
    while (x - 8 >= from && noOverlapIn8(m + 3 * (x - 8)))
        x -= 8;
    for (; x > from; --x)
        if (isOverlap(m[3 * (x - 1)]))
            return x - 1;
    return -1;
}

// Inclusive tile coordinates of the overlap's bounding box; false without overlap.
bool overlapBox(const cv::Mat &mask, cv::Rect *box)
{
    const int w = mask.cols;
    int x0 = w, x1 = -1, y0 = -1, y1 = -1;
    for (int y = 0; y < mask.rows; ++y) {
        const uchar *m = mask.ptr<uchar>(y);
        const int first = firstOverlap(m, 0, x0);
        if (first >= 0)
            x0 = first;
        const int last = lastOverlap(m, std::max(x1 + 1, first + 1), w);
        if (last >= 0)
            x1 = std::max(x1, last);
        if (first < 0 && last < 0 && (x1 < x0 || firstOverlap(m, x0, x1 + 1) < 0))
            continue;
        if (first >= 0 && x1 < first)
            x1 = first;
        if (y0 < 0)
            y0 = y;
        y1 = y;
    }
    if (y0 < 0)
        return false;
    *box = cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
    return true;
}

// What the transform gives a map without zero pixels: kDistInit plus the
// step count to the frame around the (h + 2) x (w + 2) padded tile.
float distanceWithoutZero(int x, int y, int w, int h)
{
    const int64_t frame = std::min({x + 2, w + 1 - x, y + 2, h + 1 - y});
    const int64_t fixed = int64_t(kDistInit) + (frame << kDistShift);
    return float(fixed) * (1.0f / float(1 << kDistShift));
}

uchar blendSample(uchar tile, uchar background, float t)
{
    const float v = std::min(255.0f, std::max(0.0f, t * float(tile) + (1.0f - t) * float(background)));
    // lround for v >= 0: halves away from zero.
    const int whole = int(v);
    return uchar(whole + (v - float(whole) >= 0.5f ? 1 : 0));
}

} // namespace

// Answers kFailed (0), leaving the tile untouched, for null buffers, fewer
// than 3 inputs, channels other than 3 or a size that is not positive.
int blendTile(OrvikSignal &record, AlgorithmState &)
{
    if (record.inputs.size() < 3 || record.inCount < 3 || !hasBuffers(record.inputs, record.inCount, 3))
        return kFailed;
    if (record.inChannels != 3)
        return kFailed;
    size_t bytes = 0;
    if (!imageBytes(record.height, record.width, 3, 1, &bytes))
        return kFailed;
    if (!record.outputs.empty() && record.outputs[0] && record.outputs[0] != record.inputs[0])
        return kFailed; // in place only

    const int w = record.width;
    const int h = record.height;
    cv::Mat tile(h, w, CV_8UC3, record.inputs[0]);
    const cv::Mat background(h, w, CV_8UC3, record.inputs[1]);
    const cv::Mat mask(h, w, CV_8UC3, record.inputs[2]);

    cv::Rect box;
    if (!overlapBox(mask, &box))
        return kSuccess;

    // The maps cover `region` of the tile padded by one pixel (padded
    // coordinates: tile x + 1, y + 1): the box grown by one.
    cv::Rect region(box.x, box.y, box.width + 2, box.height + 2);
    if (region.width + region.height > kMaxRegionSpan)
        region = cv::Rect(0, 0, w + 2, h + 2);

    // Distances to the own area: zero at own pixels. Distances to the outer
    // border: zero on the padding next to an overlap pixel (including
    // diagonal neighbours at the corners).
    cv::Mat toOwn(region.height, region.width, CV_8U, cv::Scalar(kOther));
    cv::Mat toBorder(region.height, region.width, CV_8U, cv::Scalar(kOther));
    bool anyOwn = false;
    const int tx0 = std::max(region.x - 1, 0);
    const int tx1 = std::min(region.x + region.width - 1, w); // exclusive
    for (int y = std::max(region.y - 1, 0); y < std::min(region.y + region.height - 1, h); ++y) {
        const uchar *m = mask.ptr<uchar>(y);
        uchar *own = toOwn.ptr<uchar>(y + 1 - region.y);
        for (int x = tx0; x < tx1; ++x) {
            const bool overlap = isOverlap(m[3 * x]);
            own[x + 1 - region.x] = overlap ? kOther : kOverlap;
            anyOwn = anyOwn || !overlap;
        }
    }

    bool anyBorder = false;
    auto markBorder = [&](int px, int py) { // padded coordinates, inside region
        const int x = std::min(std::max(px - 1, 0), w - 1);
        const int y = std::min(std::max(py - 1, 0), h - 1);
        if (isOverlap(mask.ptr<uchar>(y)[3 * x])) {
            toBorder.at<uchar>(py - region.y, px - region.x) = kOverlap;
            anyBorder = true;
        }
    };
    const int px0 = region.x, px1 = region.x + region.width - 1;
    const int py0 = region.y, py1 = region.y + region.height - 1;
    for (int px = px0; px <= px1; ++px) {
        if (py0 == 0)
            markBorder(px, 0);
        if (py1 == h + 1)
            markBorder(px, h + 1);
    }
    for (int py = std::max(py0, 1); py <= std::min(py1, h); ++py) {
        if (px0 == 0)
            markBorder(0, py);
        if (px1 == w + 1)
            markBorder(w + 1, py);
    }

    // The two transforms, and then the rows, are independent: run in parallel.
    cv::Mat distOwn, distBorder;
    if (anyOwn) {
        cv::parallel_for_(cv::Range(0, 2), [&](const cv::Range &maps) {
            for (int i = maps.start; i < maps.end; ++i) {
                if (i == 0) {
                    cv::distanceTransform(toOwn, distOwn, cv::DIST_L2, cv::DIST_MASK_5, CV_32F);
                } else if (anyBorder) {
                    cv::distanceTransform(toBorder, distBorder, cv::DIST_L2, cv::DIST_MASK_5, CV_32F);
                } else {
                    distBorder.create(region.height, region.width, CV_32F);
                    for (int py = py0; py <= py1; ++py) {
                        float *d = distBorder.ptr<float>(py - py0);
                        for (int px = px0; px <= px1; ++px)
                            d[px - px0] = distanceWithoutZero(px - 1, py - 1, w, h);
                    }
                }
            }
        }, 2);
    }

    cv::parallel_for_(cv::Range(box.y, box.y + box.height), [&](const cv::Range &rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const uchar *m = mask.ptr<uchar>(y);
            const uchar *bg = background.ptr<uchar>(y);
            uchar *t = tile.ptr<uchar>(y);
            // Map column of tile x: x + 1 - px0.
            const float *dB = anyOwn ? distBorder.ptr<float>(y + 1 - py0) : nullptr;
            const float *dO = anyOwn ? distOwn.ptr<float>(y + 1 - py0) : nullptr;
            for (int x = box.x; x < box.x + box.width; ++x) {
                if (!isOverlap(m[3 * x]))
                    continue;
                float weight = 0.5f;
                if (dO) {
                    const int i = x + 1 - px0;
                    const float sum = dB[i] + dO[i];
                    weight = sum > 0.0f ? dB[i] / sum : 0.5f;
                }
                for (int c = 0; c < 3; ++c)
                    t[3 * x + c] = blendSample(t[3 * x + c], bg[3 * x + c], weight);
            }
        }
    });
    return kSuccess;
}

} // namespace ALGORITHM
} // namespace ORVIK
