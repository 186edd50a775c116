// Operation 12: mirror (left-right) and flip (top-bottom) of 8-bit interleaved
// pixels, in place or into a second buffer of the same size.

#include "algorithmresult.h"
#include "operations.h"
#include "orvikalgorithm.h"
#include "signalcheck.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace ORVIK {
namespace ALGORITHM {

namespace {

// Reverses the pixel order of one row of width pixels of channels bytes.
void mirrorRow(unsigned char *row, size_t width, size_t channels)
{
    if (channels == 1) {
        std::reverse(row, row + width);
        return;
    }
    unsigned char *left = row;
    unsigned char *right = row + (width - 1) * channels;
    unsigned char pixel[16];
    for (; left < right; left += channels, right -= channels) {
        std::memcpy(pixel, left, channels);
        std::memcpy(left, right, channels);
        std::memcpy(right, pixel, channels);
    }
}

} // namespace

// Sizes are checked here; answers kFailed (0) for a null buffer or a bad
// size, as callers only tell success from failure.
int mirrorFlip(OrvikSignal &record, AlgorithmState &)
{
    if (!hasBuffers(record.inputs, record.inCount, 1))
        return kFailed;
    const bool inPlace = record.outputs.empty() || record.outputs[0] == record.inputs[0];
    if (!inPlace && !hasBuffers(record.outputs, record.outCount, 1))
        return kFailed;
    const int32_t channels = record.inChannels;
    if (channels < 1 || channels > 16)
        return kFailed;
    size_t bytes = 0;
    if (!imageBytes(record.height, record.width, channels, 1, &bytes))
        return kFailed;
    const bool mirror = record.intParams.size() > 0 && record.intParams[0] != 0;
    const bool flip = record.intParams.size() > 1 && record.intParams[1] != 0;

    unsigned char *data = record.inputs[0];
    if (!inPlace) {
        std::memmove(record.outputs[0], data, bytes);
        data = record.outputs[0];
    }
    const size_t width = size_t(record.width);
    const size_t height = size_t(record.height);
    const size_t rowBytes = width * size_t(channels);
    if (flip && height > 1) {
        std::vector<unsigned char> spare(rowBytes);
        for (size_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
            unsigned char *a = data + top * rowBytes;
            unsigned char *b = data + bottom * rowBytes;
            std::memcpy(spare.data(), a, rowBytes);
            std::memcpy(a, b, rowBytes);
            std::memcpy(b, spare.data(), rowBytes);
        }
    }
    if (mirror && width > 1) {
        for (size_t y = 0; y < height; ++y)
            mirrorRow(data + y * rowBytes, width, size_t(channels));
    }
    return kSuccess;
}

} // namespace ALGORITHM
} // namespace ORVIK
