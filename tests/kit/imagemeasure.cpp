/*
 * Reduces pictures to grey floats and measures brightness, sharpness and displacement on them. For
 * a displacement, the central squares are windowed, transformed, reduced to their phase difference
 * and transformed back, and the highest point of the result gives the shift. A predicted shift is
 * handled by cropping around it first and measuring the small remainder. Focus checks take the
 * sharpness of a series of pictures and test that it rises to the expected step and falls after
 * it. The functions share no state.
 */
#include "imagemeasure.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

namespace TvTest {

namespace {

using Complex = std::complex<double>;

// In-place radix-2 transform; the length must be a power of two. Neither direction scales, so a
// forward and an inverse pass multiply the data by n, and the caller has to divide.
void fft(std::vector<Complex> &a, bool inverse)
{
    const size_t n = a.size();
    // Puts the elements in bit-reversed order, with j kept as the reversal of i by carrying from
    // the top bit down. For n = 8, index 1 (001) trades places with 4 (100). The test i < j swaps
    // each pair once; a second swap would undo it.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = 2 * M_PI / double(len) * (inverse ? 1 : -1);
        const Complex wl(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            Complex w(1);
            for (size_t k = 0; k < len / 2; ++k) {
                // Both inputs are read before either is overwritten, since the results go back
                // into the same two places.
                const Complex u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

void fft2(std::vector<Complex> &a, int n, bool inverse)
{
    std::vector<Complex> line(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r) {
        std::copy_n(a.begin() + size_t(r) * n, n, line.begin());
        fft(line, inverse);
        std::copy_n(line.begin(), n, a.begin() + size_t(r) * n);
    }
    // Columns are not contiguous, so each is gathered into line, transformed and scattered back.
    for (int c = 0; c < n; ++c) {
        for (int r = 0; r < n; ++r)
            line[size_t(r)] = a[size_t(r) * n + c];
        fft(line, inverse);
        for (int r = 0; r < n; ++r)
            a[size_t(r) * n + c] = line[size_t(r)];
    }
}

// Takes the central n x n square, which must fit in the picture. Removing the mean and fading the
// borders with a Hann window keeps the overall brightness and the jump between opposite edges,
// which the transform treats as adjacent, from dominating the correlation.
std::vector<Complex> windowed(const GreyImage &img, int n)
{
    const int x0 = (img.width - n) / 2, y0 = (img.height - n) / 2;
    double mean = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            mean += img.at(x0 + x, y0 + y);
    mean /= double(n) * n;
    std::vector<Complex> out(size_t(n) * n);
    for (int y = 0; y < n; ++y) {
        const double wy = 0.5 - 0.5 * std::cos(2 * M_PI * (y + 0.5) / n);
        for (int x = 0; x < n; ++x) {
            const double wx = 0.5 - 0.5 * std::cos(2 * M_PI * (x + 0.5) / n);
            out[size_t(y) * n + x] = (img.at(x0 + x, y0 + y) - mean) * wx * wy;
        }
    }
    return out;
}

// Sub-sample offset of a peak from its neighbours (parabola).
double refine(double left, double centre, double right)
{
    // With 0.2, 1.0 and 0.6 the curvature d is -1.2 and the offset 0.5 * -0.4 / -1.2, about 0.17
    // towards the higher neighbour. Three values on a line have no vertex, so the offset is then
    // 0.
    const double d = left - 2 * centre + right;
    return std::fabs(d) < 1e-12 ? 0 : 0.5 * (left - right) / d;
}

} // namespace

GreyImage GreyImage::fromSamples(const void *data, int width, int height, size_t stride, int channels,
                                 int sampleBytes)
{
    GreyImage g;
    g.width = width;
    g.height = height;
    g.v.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const uint8_t *row = static_cast<const uint8_t *>(data) + size_t(y) * stride;
        for (int x = 0; x < width; ++x) {
            double sum = 0;
            for (int c = 0; c < channels; ++c) {
                // Counts samples, not bytes: pixel 2, channel 1 of three channels is sample 7, at
                // byte 14 when samples take two bytes.
                const size_t i = size_t(x) * channels + c;
                if (sampleBytes == 2) {
                    uint16_t s;
                    // memcpy allows rows at odd addresses; the sample is read in host byte order.
                    std::memcpy(&s, row + 2 * i, 2);
                    sum += s;
                } else {
                    sum += row[i];
                }
            }
            g.v[size_t(y) * width + x] = float(sum / channels);
        }
    }
    return g;
}

GreyImage GreyImage::binned2() const
{
    GreyImage g;
    // An odd last column or row is dropped: width 5 gives 2.
    g.width = width / 2;
    g.height = height / 2;
    g.v.resize(size_t(g.width) * size_t(g.height));
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
            g.v[size_t(y) * g.width + x] = 0.25f * (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) +
                                                    at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1));
    return g;
}

GreyImage GreyImage::crop(int x, int y, int w, int h) const
{
    GreyImage g;
    // The origin is clamped before the size is cut. In a picture 100 wide, x 80 with w 50 leaves
    // 20 columns, but x -10 with w 50 starts at 0 and still has 50.
    x = std::clamp(x, 0, width);
    y = std::clamp(y, 0, height);
    g.width = std::min(w, width - x);
    g.height = std::min(h, height - y);
    g.v.resize(size_t(std::max(0, g.width)) * size_t(std::max(0, g.height)));
    for (int r = 0; r < g.height; ++r)
        for (int c = 0; c < g.width; ++c)
            g.v[size_t(r) * g.width + c] = at(x + c, y + r);
    return g;
}

double meanLevel(const GreyImage &img)
{
    double sum = 0;
    for (float v : img.v)
        sum += v;
    return img.v.empty() ? 0 : sum / double(img.v.size());
}

double laplacianVariance(const GreyImage &img)
{
    double sum = 0, sum2 = 0;
    size_t n = 0;
    // The border is left out because the stencil needs all four neighbours; a picture under 3
    // pixels either way has no such pixel and gives 0.
    for (int y = 1; y + 1 < img.height; ++y) {
        for (int x = 1; x + 1 < img.width; ++x) {
            const double l = double(img.at(x - 1, y)) + img.at(x + 1, y) + img.at(x, y - 1) +
                             img.at(x, y + 1) - 4.0 * img.at(x, y);
            sum += l;
            sum2 += l * l;
            ++n;
        }
    }
    if (n == 0)
        return 0;
    const double mean = sum / double(n);
    return sum2 / double(n) - mean * mean;
}

Shift phaseShift(const GreyImage &a, const GreyImage &b)
{
    int n = 512;
    const int limit = std::min({a.width, a.height, b.width, b.height});
    // Halving from 512 keeps n a power of two for fft: a smallest side of 300 gives 256. Below 8
    // the default Shift with peak 0 is returned.
    while (n > limit)
        n /= 2;
    Shift s;
    if (n < 8)
        return s;
    std::vector<Complex> fa = windowed(a, n), fb = windowed(b, n);
    fft2(fa, n, false);
    fft2(fb, n, false);
    for (size_t i = 0; i < fa.size(); ++i) {
        // With b as the shifted picture and a conjugated, the peak lands at plus d. Swapping the
        // two would flip the sign.
        const Complex c = fb[i] * std::conj(fa[i]);
        const double m = std::abs(c);
        // Dividing by the magnitude keeps the phase alone, so contrast does not weigh in; bins
        // with almost no energy are zeroed, as their phase is noise.
        fa[i] = m > 1e-12 ? c / m : Complex(0);
    }
    fft2(fa, n, true);
    std::vector<double> r(fa.size());
    size_t best = 0;
    for (size_t i = 0; i < fa.size(); ++i) {
        // Makes up for the unscaled inverse transform over n * n bins and so limits the peak to 1.
        r[i] = fa[i].real() / (double(n) * n);
        if (r[i] > r[best])
            best = i;
    }
    const int by = int(best / size_t(n)), bx = int(best % size_t(n));
    // The correlation is cyclic, so neighbours of a peak at the edge wrap round: x -1 reads column
    // n - 1.
    auto at = [&](int x, int y) { return r[size_t((y + n) % n) * n + size_t((x + n) % n)]; };
    const double fx = refine(at(bx - 1, by), at(bx, by), at(bx + 1, by));
    const double fy = refine(at(bx, by - 1), at(bx, by), at(bx, by + 1));
    // Positions past the middle stand for negative shifts: with n = 512, column 510 means -2.
    s.dx = (bx > n / 2 ? bx - n : bx) + fx;
    s.dy = (by > n / 2 ? by - n : by) + fy;
    s.peak = r[best];
    return s;
}

} // namespace TvTest

namespace TvTest {

std::string focusCurveProblem(const std::vector<double> &values, size_t centre)
{
    std::string text;
    for (double v : values)
        text += std::to_string(v) + " ";
    for (size_t i = 0; i + 1 < values.size(); ++i) {
        const bool rising = i < centre;
        // The negated comparisons reject equal neighbours and NaN as well as a wrong direction.
        if (rising ? !(values[i] < values[i + 1]) : !(values[i] > values[i + 1]))
            return "not peaked at step " + std::to_string(centre) + ": " + text;
    }
    return std::string();
}

std::string focusSweepProblem(const std::function<GreyImage(double z)> &pictureAt, double focus, double step)
{
    std::vector<double> sharpness;
    for (int i = -5; i <= 5; ++i)
        sharpness.push_back(laplacianVariance(pictureAt(focus + i * step)));
    // The loop yields eleven values, and index 5 is the one taken at i = 0, the focus itself.
    return focusCurveProblem(sharpness, 5);
}

Shift measuredShift(const GreyImage &a, const GreyImage &b, double ex, double ey)
{
    Shift best;
    // Below the peak of 0 that a picture too small to compare returns, so the first sign tried is
    // still stored.
    best.peak = -1;
    for (int sign : {1, -1}) {
        const int ox = int(std::lround(sign * ex)), oy = int(std::lround(sign * ey));
        const int w = a.width / 2, h = a.height / 2;
        // Moving the crop of b by the prediction leaves the remainder to measure: a true shift of
        // 41 predicted as 40.3 is cropped at 40 and measures about 1. The moved crop must stay
        // inside b, since crop would clamp its origin and the offset added below would no longer
        // match.
        Shift s = phaseShift(a.crop(w / 2, h / 2, w, h), b.crop(w / 2 + ox, h / 2 + oy, w, h));
        s.dx += ox;
        s.dy += oy;
        if (s.peak > best.peak)
            best = s;
    }
    return best;
}

} // namespace TvTest
