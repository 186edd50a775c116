// Operation 633: stitch image files into one BGR image. Pairwise offsets by
// the registration engine (every pair coarse, refined where the NCC passes),
// positions by weighted least squares with tile 0 fixed (edges whose residual
// exceeds kMaxResidual are dropped and the system solved again), a gain per
// tile from the overlaps, and a feathered blend.

#include "algorithmresult.h"
#include "fusionimage.h"
#include "operations.h"
#include "orvikalgorithm.h"
#include "stitchengine.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace ORVIK {
namespace ALGORITHM {

namespace {

constexpr double kMaxResidual = 3.0;
// Qt 5 images hold fewer bytes than this.
constexpr uint64_t kMaxOutputBytes = uint64_t(1) << 31;

// One measured pair of tiles, from < to by the way the pair loop builds it. confident is settled
// by the matching, while used changes as edges are added or dropped before a solve.
struct Edge
{
    int from = 0;
    int to = 0;
    PairOffset offset; // position of to relative to from
    bool confident = false;
    bool used = true;
};

// Weighted least squares of the positions, tile 0 at (0, 0), over the used
// edges. False when some tile is not reached.
bool solvePositions(int n, const std::vector<Edge> &edges, std::vector<cv::Point2d> *positions)
{
    // Tile 0 keeps this (0, 0); the other n - 1 tiles are the unknowns, so tile t has row t - 1
    // below.
    positions->assign(size_t(n), cv::Point2d(0, 0));
    if (n == 1)
        return true;
    const int m = n - 1;
    cv::Mat a = cv::Mat::zeros(m, m, CV_64F), bx = cv::Mat::zeros(m, 1, CV_64F),
            by = cv::Mat::zeros(m, 1, CV_64F);
    std::vector<int> parent(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        parent[size_t(i)] = i;
    // Union-find root with path halving; tiles joined by used edges end up with the same root.
    auto root = [&parent](int i) {
        while (parent[size_t(i)] != i)
            i = parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
        return i;
    };
    for (const Edge &e : edges) {
        if (!e.used)
            continue;
        parent[size_t(root(e.from))] = root(e.to);
        // Better matches and larger overlaps pull harder: ncc 0.8 with overlap 0.25 weighs 0.16.
        // The floor keeps each weight positive, which the Cholesky solve needs.
        const double w = std::max(1e-3, e.offset.ncc * e.offset.ncc * e.offset.overlap);
        // p_to - p_from = d
        const int i = e.from - 1, j = e.to - 1;
        // Normal equations of the edge. Index -1 is tile 0, whose terms vanish because it sits at
        // zero: a lone edge 0 to 1 with x offset 100 leaves w * x = 100 w.
        if (i >= 0) {
            a.at<double>(i, i) += w;
            bx.at<double>(i) -= w * e.offset.x;
            by.at<double>(i) -= w * e.offset.y;
        }
        if (j >= 0) {
            a.at<double>(j, j) += w;
            bx.at<double>(j) += w * e.offset.x;
            by.at<double>(j) += w * e.offset.y;
        }
        if (i >= 0 && j >= 0) {
            a.at<double>(i, j) -= w;
            a.at<double>(j, i) -= w;
        }
    }
    // A tile with no path to tile 0 would make the matrix singular, so it is refused before the
    // solve.
    for (int i = 1; i < n; ++i) {
        if (root(i) != root(0))
            return false;
    }
    cv::Mat px, py;
    if (!cv::solve(a, bx, px, cv::DECOMP_CHOLESKY) || !cv::solve(a, by, py, cv::DECOMP_CHOLESKY))
        return false;
    for (int i = 1; i < n; ++i)
        (*positions)[size_t(i)] = cv::Point2d(px.at<double>(i - 1), py.at<double>(i - 1));
    return true;
}

// Distance in pixels between the solved and the measured offset of an edge.
double residual(const Edge &e, const std::vector<cv::Point2d> &p)
{
    const cv::Point2d d = p[size_t(e.to)] - p[size_t(e.from)];
    return std::hypot(d.x - e.offset.x, d.y - e.offset.y);
}

// Mean luminance of from's and to's overlap at the edge's offset.
bool overlapMeans(const cv::Mat &a, const cv::Mat &b, const cv::Point2d &offset, double *ma,
                  double *mb)
{
    // Overlap in a's coordinates; subtracting the offset gives the same area in b. Two tiles 100
    // pixels wide with dx 30 share columns 30 to 99 of a and 0 to 69 of b.
    const int dx = int(std::lround(offset.x)), dy = int(std::lround(offset.y));
    const int x0 = std::max(0, dx), y0 = std::max(0, dy);
    const int x1 = std::min(a.cols, dx + b.cols), y1 = std::min(a.rows, dy + b.rows);
    if (x1 - x0 < 4 || y1 - y0 < 4)
        return false;
    *ma = cv::mean(a(cv::Rect(x0, y0, x1 - x0, y1 - y0)))[0];
    *mb = cv::mean(b(cv::Rect(x0 - dx, y0 - dy, x1 - x0, y1 - y0)))[0];
    // Nearly black overlaps are refused, as their ratio says little and a zero mean would break
    // the logarithm in tileGains.
    return *ma > 1 && *mb > 1;
}

// Gains g with g_from * mean_from = g_to * mean_to over the used edges, in
// the log domain, geometric mean 1.
std::vector<double> tileGains(int n, const std::vector<Edge> &edges,
                              const std::vector<cv::Mat> &lum)
{
    std::vector<double> gains(size_t(n), 1.0);
    if (n == 1)
        return gains;
    int row = 0;
    cv::Mat sys = cv::Mat::zeros(n, n, CV_64F), rhs = cv::Mat::zeros(n, 1, CV_64F);
    for (const Edge &e : edges) {
        double ma = 0, mb = 0;
        if (!e.used || !overlapMeans(lum[size_t(e.from)], lum[size_t(e.to)],
                                     cv::Point2d(e.offset.x, e.offset.y), &ma, &mb))
            continue;
        // log g_from - log g_to = log(mb / ma)
        const double d = std::log(mb / ma);
        const int i = e.from, j = e.to;
        // Each edge counts equally here. With means 100 and 120 on the only edge of two tiles, the
        // log gains are about 0.091 and -0.091, so gains of 1.095 and 0.913 bring both means to
        // 109.5.
        sys.at<double>(i, i) += 1;
        sys.at<double>(j, j) += 1;
        sys.at<double>(i, j) -= 1;
        sys.at<double>(j, i) -= 1;
        rhs.at<double>(i) += d;
        rhs.at<double>(j) -= d;
        ++row;
    }
    if (row == 0)
        return gains;
    // The sum of log gains is 0.
    sys += cv::Mat::ones(n, n, CV_64F);
    cv::Mat g;
    // SVD still gives an answer where skipped edges leave tiles unconnected and the matrix
    // singular.
    if (!cv::solve(sys, rhs, g, cv::DECOMP_SVD))
        return gains;
    // The clamp holds every gain between about 0.37 and 2.72.
    for (int i = 0; i < n; ++i)
        gains[size_t(i)] = std::exp(std::clamp(g.at<double>(i), -1.0, 1.0));
    return gains;
}

// A pixel's weight is its distance to the nearest tile border, starting at 1: the middle row of a
// 5 x 5 tile reads 1, 2, 3, 2, 1. It never reaches 0, so a zero sum in the blend means that no
// tile covers the pixel.
cv::Mat featherWeight(cv::Size size)
{
    cv::Mat w(size, CV_32F);
    for (int y = 0; y < size.height; ++y) {
        float *row = w.ptr<float>(y);
        const int dy = std::min(y + 1, size.height - y);
        for (int x = 0; x < size.width; ++x)
            row[x] = float(std::min(dy, std::min(x + 1, size.width - x)));
    }
    return w;
}

} // namespace

int stitchFiles(OrvikSignal &record, AlgorithmState &)
{
    // Cleared before any check, so a failing return hands back no earlier image or positions.
    record.intResults.clear();
    record.outputRecords.clear();
    if (!record.outputs.empty())
        record.outputs[0] = nullptr;
    const int32_t count = record.inCount;
    if (count < 0 || size_t(count) > record.filePaths.size())
        return kBadArguments;
    const size_t n = count == 0 ? record.filePaths.size() : size_t(count);
    if (n == 0 || (record.outChannels != 0 && record.outChannels != 3))
        return kBadArguments;

    std::vector<cv::Mat> images(n), lum(n);
    for (size_t i = 0; i < n; ++i) {
        const std::string &path = record.filePaths[i];
        std::error_code error;
        // An embedded NUL would cut the path short in C file calls.
        if (path.empty() || path.find('\0') != std::string::npos)
            return kBadArguments;
        if (!std::filesystem::is_regular_file(path, error))
            return kUnreadableInput;
        // The flags give 8-bit BGR whatever the file holds and leave its orientation tag
        // unapplied, so positions refer to the pixels as stored.
        images[i] = cv::imread(path, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
        if (images[i].empty())
            return kUnreadableInput;
        lum[i] = luminance(images[i]);
    }

    // All tiles share the smallest scale registrationScale gives for any of them, at most 4, so
    // both images of a pair are prepared alike.
    int scale = 4;
    for (const cv::Mat &m : lum)
        scale = std::min(scale, registrationScale(m.size()));
    std::vector<RegistrationImage> reg(n);
    for (size_t i = 0; i < n; ++i)
        reg[i] = prepareRegistration(lum[i], scale);

    // Every pair coarse; refined where it passes.
    std::vector<Edge> edges;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) {
            Edge e;
            e.from = int(i);
            e.to = int(j);
            e.offset = coarseOffset(reg[i], reg[j]);
            if (!e.offset.valid || e.offset.overlap < kMinOverlap)
                continue;
            // Refinement can lose confidence; such an edge stays in the list as a candidate for
            // the weak search below.
            if (confident(e.offset)) {
                e.offset = refineOffset(reg[i], reg[j], e.offset);
                e.confident = confident(e.offset);
            }
            edges.push_back(e);
        }

    // Confident edges first; a tile none of them reaches takes its best weak edge.
    for (Edge &e : edges)
        e.used = e.confident;
    std::vector<cv::Point2d> positions;
    std::vector<double> confidence(n, 0.0);
    for (const Edge &e : edges) {
        if (e.confident) {
            confidence[size_t(e.from)] = std::max(confidence[size_t(e.from)], e.offset.ncc);
            confidence[size_t(e.to)] = std::max(confidence[size_t(e.to)], e.offset.ncc);
        }
    }
    // Only t is marked here, so a partner without confidence picks its own edge in its turn.
    // Groups of tiles linked by no used edge are still refused by solvePositions.
    for (size_t t = 0; t < n && n > 1; ++t) {
        if (confidence[t] > 0)
            continue;
        Edge *weak = nullptr;
        for (Edge &e : edges) {
            if ((size_t(e.from) == t || size_t(e.to) == t) && !e.offset.ambiguous
                && (!weak || e.offset.ncc > weak->offset.ncc))
                weak = &e;
        }
        if (!weak || weak->offset.ncc <= 0) {
            std::fprintf(stderr, "stitch: %s has no usable overlap\n", record.filePaths[t].c_str());
            return kFailed;
        }
        weak->used = true;
        confidence[t] = weak->offset.ncc;
        std::fprintf(stderr, "stitch: %s placed by a weak match (confidence %.3f)\n",
                     record.filePaths[t].c_str(), weak->offset.ncc);
    }
    if (!solvePositions(int(n), edges, &positions))
        return kFailed;
    bool dropped = false;
    // Confident edges are all tested against the same first solution; weak edges are exempt.
    for (Edge &e : edges) {
        if (e.used && e.confident && residual(e, positions) > kMaxResidual) {
            e.used = false;
            dropped = true;
        }
    }
    if (dropped && !solvePositions(int(n), edges, &positions)) {
        // A dropped edge was a bridge: keep the first solution's edges.
        for (Edge &e : edges)
            e.used = e.used || e.confident;
        if (!solvePositions(int(n), edges, &positions))
            return kFailed;
    }

    const std::vector<double> gains = tileGains(int(n), edges, lum);

    // Canvas.
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (size_t i = 0; i < n; ++i) {
        // Rounded before the extents are taken, and again the same way when pasting, so each tile
        // rectangle lies inside the canvas. A leftmost tile at x -40 makes minX -40 and puts tile
        // 0 at column 40.
        const double x = std::round(positions[i].x), y = std::round(positions[i].y);
        minX = i ? std::min(minX, x) : x;
        minY = i ? std::min(minY, y) : y;
        maxX = i ? std::max(maxX, x + images[i].cols) : x + images[i].cols;
        maxY = i ? std::max(maxY, y + images[i].rows) : y + images[i].rows;
    }
    const double width = maxX - minX, height = maxY - minY;
    // Checked in double, before the casts to int could overflow.
    if (width * height * 3 >= double(kMaxOutputBytes)) {
        std::fprintf(stderr, "stitch: result of %.0f x %.0f pixels is too large\n", width, height);
        return kFailed;
    }
    const cv::Size canvas{static_cast<int>(width), static_cast<int>(height)};
    cv::Mat sum = cv::Mat::zeros(canvas, CV_32FC3), weight = cv::Mat::zeros(canvas, CV_32F);
    for (size_t i = 0; i < n; ++i) {
        const cv::Rect at(int(std::round(positions[i].x) - minX), int(std::round(positions[i].y) - minY),
                          images[i].cols, images[i].rows);
        const cv::Mat w = featherWeight(images[i].size());
        cv::Mat tile;
        // Values scaled by the gain stay in float, so nothing clips until the blend is done.
        images[i].convertTo(tile, CV_32FC3, gains[i]);
        cv::Mat w3;
        cv::merge(std::vector<cv::Mat>{w, w, w}, w3);
        // part shares its pixels with sum, so the addition writes into the canvas.
        cv::Mat part = sum(at);
        part += tile.mul(w3);
        cv::Mat wpart = weight(at);
        wpart += w;
    }
    auto result = std::make_shared<cv::Mat>(canvas, CV_8UC3, cv::Scalar(0, 0, 0));
    for (int y = 0; y < canvas.height; ++y) {
        const cv::Vec3f *s = sum.ptr<cv::Vec3f>(y);
        const float *w = weight.ptr<float>(y);
        cv::Vec3b *o = result->ptr<cv::Vec3b>(y);
        for (int x = 0; x < canvas.width; ++x) {
            // Weighted mean: 100 at weight 1 and 120 at weight 3 give 115. Uncovered pixels skip
            // the division and stay black.
            if (w[x] > 0)
                o[x] = cv::Vec3b(cv::saturate_cast<uchar>(s[x][0] / w[x]),
                                 cv::saturate_cast<uchar>(s[x][1] / w[x]),
                                 cv::saturate_cast<uchar>(s[x][2] / w[x]));
        }
    }

    // values: x, y (canvas pixels), confidence.
    for (size_t i = 0; i < n; ++i) {
        OrvikRecord r;
        // Unrounded positions against the rounded origin, so a value can differ from the pasted
        // place by up to half a pixel and be slightly negative.
        r.values[0] = positions[i].x - minX;
        r.values[1] = positions[i].y - minY;
        r.values[2] = n == 1 ? 1.0 : confidence[i];
        record.outputRecords.push_back(r);
    }
    if (record.outputs.empty())
        record.outputs.resize(1);
    // outputs[0] only points into the Mat. The completion callback's copy of the shared pointer
    // keeps the pixels alive until it runs and releases them.
    record.outputs[0] = result->data;
    record.intResults = {result->rows, result->cols, 3};
    record.completion = [result](int) { result->release(); };
    return kSuccess;
}

} // namespace ALGORITHM
} // namespace ORVIK
