#pragma once

// Measures on grey pictures for tests of simulated cameras: the mean level,
// the sharpness (variance of the Laplacian) and the shift between two
// pictures by phase correlation.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace TvTest {

struct GreyImage
{
    int width = 0;
    int height = 0;
    std::vector<float> v; // row-major

    float at(int x, int y) const { return v[size_t(y) * size_t(width) + size_t(x)]; }
    // Samples of `channels` interleaved values of `sampleBytes` (1 or 2)
    // each, rows of `stride` bytes; the picture is their per-pixel mean.
    static GreyImage fromSamples(const void *data, int width, int height, size_t stride, int channels,
                                 int sampleBytes);
    // The mean of each 2 x 2 block (a Bayer mosaic's grey), half the size.
    GreyImage binned2() const;
    GreyImage crop(int x, int y, int w, int h) const;
};

double meanLevel(const GreyImage &img);
double laplacianVariance(const GreyImage &img);

struct Shift
{
    double dx = 0;
    double dy = 0;
    double peak = 0; // height of the correlation peak (1: a perfect match)
};
// The shift d with b(x) ~ a(x - d), for |d| below a quarter of the size,
// from the central power-of-two square (at most 512) of both pictures.
Shift phaseShift(const GreyImage &a, const GreyImage &b);
// The measured shift of b against a near a predicted one (ex, ey), of
// either sign (the picture's row order is the camera's): the centre halves
// compared at the prediction, the residual added.
Shift measuredShift(const GreyImage &a, const GreyImage &b, double ex, double ey);

} // namespace TvTest

#include <functional>
#include <string>

namespace TvTest {
// "" when values (sharpness at evenly spaced Z) peak at index `centre` and
// fall strictly on both sides, else what is wrong.
std::string focusCurveProblem(const std::vector<double> &values, size_t centre);
// The sharpness of pictureAt(z) for z = focus + i * step, i = -5..5, checked
// as above (peak at the focus).
std::string focusSweepProblem(const std::function<GreyImage(double z)> &pictureAt, double focus, double step);
} // namespace TvTest
