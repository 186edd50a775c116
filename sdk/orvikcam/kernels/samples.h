#pragma once

// Sample arithmetic shared by the kernels: maximum value of a bit depth and
// the row strides of the output images.

#include <cstddef>
#include <cstdint>

namespace orvikcam {

template <typename Sample>
constexpr int kSampleBits = int(sizeof(Sample) * 8);

// M = 255 >> (8 - bits) (65535 >> (16 - bits) for 16-bit samples), with the bit
// depth limited to 1 .. sample width so that no shift is negative.
template <typename Sample>
constexpr std::uint32_t maxSample(int bits)
{
    const int b = bits < 1 ? 1 : (bits > kSampleBits<Sample> ? kSampleBits<Sample> : bits);
    return std::uint32_t((1u << kSampleBits<Sample>) - 1u) >> (kSampleBits<Sample> - b);
}

// Row stride in samples: 8-bit rows rounded up to 4 bytes, 16-bit rows to an
// even number of words (also 4 bytes).
template <typename Sample>
constexpr std::size_t rowStride(std::size_t width, std::size_t components)
{
    if constexpr (sizeof(Sample) == 1)
        return (width * components + 3) & ~std::size_t(3);
    else
        return (width * components + 1) & ~std::size_t(1);
}

// Bytes of an image of that many rows.
template <typename Sample>
constexpr std::size_t imageBytes(std::size_t width, std::size_t height, std::size_t components)
{
    return rowStride<Sample>(width, components) * height * sizeof(Sample);
}

} // namespace orvikcam
