// Operation 12: mirror (left-right) and flip (top-bottom) of 8-bit interleaved
// pixels, in place or into a second buffer of the same size.

#include "algorithmresult.h"
#include "op_mirrorflip_kernels.h"
#include "operations.h"
#include "orvikalgorithm.h"
#include "signalcheck.h"

#include <cstring>
#include <vector>

namespace ORVIK {
namespace ALGORITHM {

namespace {

using ReverseBytes = void (*)(unsigned char *, size_t);

ReverseBytes pickReverseBytes()
{
    if (mirrorFlipKernelSupported(MirrorFlipKernel::Avx2))
        return reverseBytesAvx2;
    if (mirrorFlipKernelSupported(MirrorFlipKernel::Ssse3))
        return reverseBytesSsse3;
    return reverseBytesScalar;
}

// Reverses pixels pixels of channels bytes in place; gray runs go to the
// vector kernel picked once from the CPU.
void reversePixels(unsigned char *data, size_t pixels, size_t channels)
{
    static const ReverseBytes reverseBytes = pickReverseBytes();
    if (channels == 1)
        reverseBytes(data, pixels);
    else
        reversePixelsScalar(data, pixels, channels);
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
    if (mirror && flip) {
        // Rows are tight, so both at once is the reversal of all pixels.
        reversePixels(data, width * height, size_t(channels));
    } else if (flip && height > 1) {
        std::vector<unsigned char> spare(rowBytes);
        for (size_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
            unsigned char *a = data + top * rowBytes;
            unsigned char *b = data + bottom * rowBytes;
            std::memcpy(spare.data(), a, rowBytes);
            std::memcpy(a, b, rowBytes);
            std::memcpy(b, spare.data(), rowBytes);
        }
    } else if (mirror && width > 1) {
        for (size_t y = 0; y < height; ++y)
            reversePixels(data + y * rowBytes, width, size_t(channels));
    }
    return kSuccess;
}

} // namespace ALGORITHM
} // namespace ORVIK
