// Operation 21: 16-bit RGB samples to 8-bit RGB, per sample.

#include "algorithmresult.h"
#include "operations.h"
#include "orvikalgorithm.h"
#include "signalcheck.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace ORVIK {
namespace ALGORITHM {

namespace {

// intParams[0].
enum Method : int {
    kHighByte = 0,        // v >> 8
    kStretch = 1,         // the page's [min, max] onto [0, 255]
    kSignificantBits = 2, // v >> (bit length of the page's maximum - 8), so 12-bit data fills 0..255
};

// The input buffer need not be 2-byte aligned.
inline uint16_t sampleAt(const unsigned char *in, size_t i)
{
    uint16_t value;
    std::memcpy(&value, in + 2 * i, sizeof value);
    return value;
}

// out may equal in: sample i is written at or behind where it was read.
void shiftSamples(const unsigned char *in, unsigned char *out, size_t samples, unsigned shift)
{
    for (size_t i = 0; i < samples; ++i)
        out[i] = static_cast<unsigned char>(sampleAt(in, i) >> shift);
}

void sampleRange(const unsigned char *in, size_t samples, uint16_t *low, uint16_t *high)
{
    uint16_t lo = 0xffff;
    uint16_t hi = 0;
    for (size_t i = 0; i < samples; ++i) {
        const uint16_t v = sampleAt(in, i);
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    *low = lo;
    *high = hi;
}

uint16_t largestSample(const unsigned char *in, size_t samples)
{
    uint16_t hi = 0;
    for (size_t i = 0; i < samples; ++i) {
        const uint16_t v = sampleAt(in, i);
        hi = v > hi ? v : hi;
    }
    return hi;
}

unsigned bitLength(uint16_t value)
{
    unsigned bits = 0;
    for (; value; value >>= 1)
        ++bits;
    return bits;
}

void stretchSamples(const unsigned char *in, unsigned char *out, size_t samples, uint16_t low,
                    uint16_t high)
{
    if (low == high) {
        // A flat page has no range to stretch: keep its brightness.
        shiftSamples(in, out, samples, 8);
        return;
    }
    const uint32_t range = uint32_t(high) - low;
    std::vector<unsigned char> table(size_t(range) + 1);
    for (uint32_t v = 0; v <= range; ++v)
        table[v] = static_cast<unsigned char>((v * 255u + range / 2) / range);
    for (size_t i = 0; i < samples; ++i)
        out[i] = table[sampleAt(in, i) - low];
}

} // namespace

// Pixel count = height x width, so either order of the two sizes works.
int rgb48ToRgb24(OrvikSignal &record, AlgorithmState &)
{
    if (!hasBuffers(record.inputs, record.inCount, 1) ||
        !hasBuffers(record.outputs, record.outCount, 1))
        return kBadArguments;
    if (record.inChannels != 3 || (record.outChannels != 0 && record.outChannels != 3))
        return kBadArguments;
    size_t inBytes = 0;
    if (!imageBytes(record.height, record.width, 3, 2, &inBytes))
        return kBadArguments;
    if (record.intParams.empty())
        return kBadArguments;
    const int method = record.intParams[0];

    const unsigned char *in = record.inputs[0];
    unsigned char *out = record.outputs[0];
    const size_t samples = inBytes / 2;
    switch (method) {
    case kHighByte:
        shiftSamples(in, out, samples, 8);
        return kSuccess;
    case kStretch: {
        uint16_t low = 0;
        uint16_t high = 0;
        sampleRange(in, samples, &low, &high);
        stretchSamples(in, out, samples, low, high);
        return kSuccess;
    }
    case kSignificantBits: {
        const unsigned bits = bitLength(largestSample(in, samples));
        shiftSamples(in, out, samples, bits > 8 ? bits - 8 : 0);
        return kSuccess;
    }
    default:
        return kBadArguments;
    }
}

} // namespace ALGORITHM
} // namespace ORVIK
