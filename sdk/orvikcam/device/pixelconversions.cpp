#include "pixelconversions.h"

#include "colourtables.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

namespace orvikcam {

namespace {

inline std::uint8_t clampByte(std::int32_t v)
{
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

// Byte positions within a group: chroma A, chroma B, first and second luma.
template <int PosA, int PosB, int PosY0, int PosY1>
void yuv422ToRgb24(const std::uint8_t *in, std::uint8_t *out, std::int32_t width, std::int32_t height)
{
    // The product can leave 32 bits; a count that is not a positive i32 converts nothing.
    const std::int64_t groups = static_cast<std::int64_t>(width) * height / 2;
    if (groups <= 0 || groups > std::numeric_limits<std::int32_t>::max())
        return;
    const YuvToRgbTables &t = kYuvToRgbTables;
    for (std::int64_t g = 0; g < groups; ++g, in += 4, out += 6) {
        const std::uint8_t a = in[PosA];
        const std::uint8_t b = in[PosB];
        const std::int32_t red = t.c1596[a];
        // Green takes 0.813 of the red chroma (A) and 0.391 of the blue one (B),
        // as BT.601 does.
        const std::int32_t green = t.c0813[a] + t.c0391[b];
        const std::int32_t blue = t.c2018[b];
        const std::int32_t y0 = t.luma[in[PosY0]];
        const std::int32_t y1 = t.luma[in[PosY1]];
        out[0] = clampByte(y0 + red);
        out[1] = clampByte(y0 - green);
        out[2] = clampByte(y0 + blue);
        out[3] = clampByte(y1 + red);
        out[4] = clampByte(y1 - green);
        out[5] = clampByte(y1 + blue);
    }
}

template <typename Sample, int Max>
void complementaryToPrimary(const Sample *src, Sample *dst, std::int32_t width, std::int32_t height)
{
    const std::size_t w = static_cast<std::size_t>(width);
    const auto clampSample = [](int v) { return static_cast<Sample>(std::clamp(v, 0, Max)); };
    for (std::int32_t i = 0; i + 2 < height; ++i) {
        const Sample *s0 = src + static_cast<std::size_t>(i) * w;
        const Sample *s2 = s0 + 2 * w;
        Sample *d = dst + static_cast<std::size_t>(i) * w;
        const bool outerRow = (i % 4 == 0) || (i % 4 == 3);
        for (std::int32_t j = 1; j + 1 < width; ++j) {
            const int e = ((s0[j - 1] + s0[j + 1]) >> 1) - s0[j];
            const int f = ((s2[j - 1] + s2[j + 1]) >> 1) - s2[j];
            const int h = (s0[j] + s0[j + 1] + s2[j] + s2[j + 1]) >> 2;
            int x = outerRow ? f : e;
            int v = outerRow ? e : f;
            if (j & 1) {
                x = -x;
                v = -v;
            }
            const int t = x;
            const int s = v;
            if ((i & 1) == 0 && (j & 1) == 0)
                d[j] = clampSample(h + (s >> 1) + 2 * t);
            else if ((i & 1) && (j & 1))
                d[j] = clampSample(h - 2 * s - (t >> 1));
            else
                d[j] = clampSample(2 * h - t + s);
        }
        d[0] = d[2];
        d[w - 1] = d[w - 3];
    }
    const std::size_t rowBytes = w * sizeof(Sample);
    const auto row = [&](std::int32_t r) { return dst + static_cast<std::size_t>(r) * w; };
    std::memcpy(row(0), row(2), rowBytes);
    std::memcpy(row(1), row(3), rowBytes);
    std::memcpy(row(height - 2), row(height - 4), rowBytes);
    std::memcpy(row(height - 1), row(height - 3), rowBytes);
}

} // namespace

void YuvToBgr24(const std::uint8_t *input, std::uint8_t *output, std::int32_t width, std::int32_t height)
{
    yuv422ToRgb24<0, 2, 1, 3>(input, output, width, height);
}

void YuvToBgr24Alt(const std::uint8_t *input, std::uint8_t *output, std::int32_t width, std::int32_t height)
{
    yuv422ToRgb24<1, 0, 3, 2>(input, output, width, height);
}

void CropRows(std::uint8_t *buffer, std::int32_t fullWidth, std::int32_t fullHeight, std::int32_t windowWidth,
              std::int32_t windowRows, std::int32_t left, std::int32_t top, std::uint8_t bytesPerPixel,
              std::int32_t tailLength)
{
    const std::size_t b = bytesPerPixel;
    const std::size_t rowBytes = static_cast<std::size_t>(windowWidth) * b;
    const std::int32_t rows = std::max(windowRows, 0);
    // A destination never lies behind its source, but the two may overlap.
    for (std::int32_t k = 0; k < rows; ++k) {
        const std::size_t from = b * (static_cast<std::size_t>(left)
                                      + static_cast<std::size_t>(fullWidth) * static_cast<std::size_t>(top + k));
        std::memmove(buffer + static_cast<std::size_t>(k) * rowBytes, buffer + from, rowBytes);
    }
    if (tailLength > 0) {
        const std::size_t tail = b * static_cast<std::size_t>(fullWidth) * static_cast<std::size_t>(fullHeight);
        std::memmove(buffer + static_cast<std::size_t>(rows) * rowBytes, buffer + tail,
                     static_cast<std::size_t>(tailLength));
    }
}

void ComplementaryToPrimary8(const std::uint8_t *source, std::uint8_t *destination, std::int32_t width,
                             std::int32_t height)
{
    complementaryToPrimary<std::uint8_t, 255>(source, destination, width, height);
}

void ComplementaryToPrimary12(const std::uint16_t *source, std::uint16_t *destination, std::int32_t width,
                              std::int32_t height)
{
    complementaryToPrimary<std::uint16_t, 4095>(source, destination, width, height);
}

} // namespace orvikcam
