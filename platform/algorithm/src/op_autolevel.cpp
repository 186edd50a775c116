// Operation 637: the automatic level range of one 8-bit RGB image.
//
// inputs[0] holds h x w pixels of 3 bytes, tight rows; inChannels is not read
// (callers send 1 for their RGB buffer). One histogram of all 3 x w x h
// samples: low is the first level at which the share of samples at or below
// it exceeds doubleParams[0]; high is the last level at which the share of
// samples at or above it exceeds doubleParams[1]. So about that share of
// samples lies below low and above high, as sample percentiles give. When
// low would not be below high (a flat or nearly flat image) the range is the
// neutral 0 .. 255.

#include "algorithmresult.h"
#include "operations.h"
#include "orvikalgorithm.h"
#include "signalcheck.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace ORVIK {
namespace ALGORITHM {

namespace {

bool usableRatio(double r)
{
    return std::isfinite(r) && r >= 0.0 && r < 0.5;
}

} // namespace

int autoLevelRange(OrvikSignal &record, AlgorithmState &)
{
    record.intResults.clear();
    if (record.inputs.empty() || !record.inputs[0] || record.doubleParams.size() < 2)
        return kFailed;
    const double lowRatio = record.doubleParams[0];
    const double highRatio = record.doubleParams[1];
    if (!usableRatio(lowRatio) || !usableRatio(highRatio))
        return kFailed;
    size_t bytes = 0;
    if (!imageBytes(record.height, record.width, 3, 1, &bytes))
        return kFailed;

    // Four partial histograms break the store-to-load chain of equal samples.
    std::array<std::array<uint64_t, 256>, 4> parts{};
    const unsigned char *p = record.inputs[0];
    size_t i = 0;
    for (; i + 4 <= bytes; i += 4) {
        ++parts[0][p[i]];
        ++parts[1][p[i + 1]];
        ++parts[2][p[i + 2]];
        ++parts[3][p[i + 3]];
    }
    for (; i < bytes; ++i)
        ++parts[0][p[i]];
    std::array<uint64_t, 256> histogram{};
    for (int v = 0; v < 256; ++v)
        histogram[size_t(v)] = parts[0][size_t(v)] + parts[1][size_t(v)] + parts[2][size_t(v)] +
                               parts[3][size_t(v)];

    const double total = double(bytes);
    int low = 255;
    uint64_t below = 0;
    for (int v = 0; v < 256; ++v) {
        below += histogram[size_t(v)];
        if (double(below) > lowRatio * total) {
            low = v;
            break;
        }
    }
    int high = 0;
    uint64_t above = 0;
    for (int v = 255; v >= 0; --v) {
        above += histogram[size_t(v)];
        if (double(above) > highRatio * total) {
            high = v;
            break;
        }
    }
    if (low >= high) {
        low = 0;
        high = 255;
    }
    record.intResults = {low, high};
    return kSuccess;
}

} // namespace ALGORITHM
} // namespace ORVIK
