#pragma once

// Shared helpers of the kernel tests: raw mosaics, output images with
// sentinels, and the kernel entry points picked by sample width.

#include "kernels.h"
#include "plproc.h"

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace KernelTest {

constexpr std::uint16_t kSentinel = 0xA5;

// Colour (0 red, 1 green, 2 blue) of a site for a Bayer code, written from the
// cell layouts G R / B G, R G / G B, B G / G R, G B / R G.
inline int siteColour(int code, int row, int column)
{
    static const int cells[4][2][2] = {{{1, 0}, {2, 1}}, {{0, 1}, {1, 2}}, {{2, 1}, {1, 0}}, {{1, 2}, {0, 1}}};
    return cells[code][row & 1][column & 1];
}

template <typename S>
std::vector<S> randomMosaic(int w, int h, int bits, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<std::uint32_t> dist(0, orvikcam::maxSample<S>(bits));
    std::vector<S> raw(std::size_t(w) * std::size_t(h));
    for (S &v : raw)
        v = S(dist(gen));
    return raw;
}

// A mosaic of one colour: red r, green g, blue b at their sites.
template <typename S>
std::vector<S> flatMosaic(int w, int h, int code, S r, S g, S b)
{
    std::vector<S> raw(std::size_t(w) * std::size_t(h));
    const S values[3] = {r, g, b};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            raw[std::size_t(y) * w + x] = values[siteColour(code, y, x)];
    return raw;
}

template <typename S>
std::vector<S> sentinelImage(int w, int h, int P)
{
    return std::vector<S>(orvikcam::rowStride<S>(std::size_t(w), std::size_t(P)) * std::size_t(h), S(kSentinel));
}

template <typename S>
void bilinear(bool bgr, std::uint8_t code, const std::uint8_t *table, int w, int h, const S *raw, S *out, int bits,
              int P, bool topDown)
{
    if constexpr (sizeof(S) == 1)
        (bgr ? orvikcam::Demosaic8BilinearBgr : orvikcam::Demosaic8BilinearRgb)(code, table, w, h, raw, out, bits, P,
                                                                              topDown);
    else
        (bgr ? orvikcam::Demosaic16BilinearBgr : orvikcam::Demosaic16BilinearRgb)(code, table, w, h, raw, out, bits,
                                                                                P, topDown);
}

template <typename S>
void borderFill(std::uint8_t code, const std::uint8_t *table, int w, int h, const S *raw, S *out, int bits, int P,
                bool topDown)
{
    if constexpr (sizeof(S) == 1)
        orvikcam::DemosaicBorderFill8(code, table, raw, out, w, h, bits, P, topDown);
    else
        orvikcam::DemosaicBorderFill16(code, table, raw, out, w, h, bits, P, topDown);
}

template <typename S>
std::unique_ptr<orvikcam::PlProc<S>> makeProcessor(bool bgr, int P, bool topDown, bool ipp)
{
    auto proc = std::make_unique<orvikcam::PlProc<S>>();
    orvikcam::PL_SetByteOrder(proc.get(), bgr);
    proc->samplesPerPixel = std::uint8_t(P);
    proc->topDown = topDown;
    proc->ippAllowed = ipp;
    proc->bitDepth = sizeof(S) == 1 ? 8 : 12;
    return proc;
}

} // namespace KernelTest
