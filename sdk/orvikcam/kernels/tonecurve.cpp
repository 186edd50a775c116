/*
 * Builds a tone lookup table by chaining contrast, brightness, gamma and an optional curve from
 * the caller. The steps run in that order, each as its own table over 0..tmax with values held
 * inside that range, so that each result can index the next table without a further check. Both
 * public overloads run the same template and differ only in the entry type.
 */
#include "kernels.h"

#include "processstate.h"

#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

namespace orvikcam {

namespace {

// tmax when d > tmax, 0 when d < 0 or not a number, else d truncated.
std::uint32_t clampTruncate(double d, std::uint32_t tmax)
{
    // Negated so that NaN, which fails every comparison, also ends here; converting it to unsigned
    // would be undefined.
    if (!(d > 0.0))
        return 0;
    if (d > double(tmax))
        return tmax;
    return std::uint32_t(d);
}

template <typename Entry>
void buildToneTable(Entry *lut, std::uint8_t bits, int contrast, int brightness, int gamma, const Entry *curve)
{
    if (!lut)
        return;
    const std::uint32_t tmax = maxSample<Entry>(bits);
    if (isSdkLogOn() && (processState().flags.load() & kFlagToneLog))
        log_printf("%s: bitdepth = %hhu, con = %d, bri = %d, gmm = %d, curve = %d, tmax = %u", "CalcToneCurveLut",
                   bits, contrast, brightness, gamma, curve ? 1 : 0, tmax);

    const std::size_t n = std::size_t(tmax) + 1;
    std::vector<std::uint32_t> C, B, G, result;
    try {
        C.resize(n);
        B.resize(n);
        G.resize(n);
        result.resize(n);
    } catch (...) {
        // Out of memory leaves lut as it was, since only the last loop writes it.
        return;
    }

    for (std::uint32_t i = 0; i <= tmax; ++i) {
        if (contrast == 0)
            C[i] = i;
        else
            C[i] = clampTruncate((double(i) - double(tmax + 1) * 0.5 * contrast) / 255.0 + double(i), tmax);
    }

    const int b = 2 * brightness;
    for (std::uint32_t i = 0; i <= tmax; ++i) {
        if (b == 0) {
            B[i] = i;
        } else if (b > 0) {
            // Brightness 50 gives b = 100 and a gain of 255 / 155, so 100 becomes 164; brightness
            // -50 takes the branch below, where 100 becomes 100 - 39 = 61.
            B[i] = clampTruncate((255.0 / (255.0 - double(b)) - 1.0) * double(i) + double(i), tmax);
        } else {
            const std::int64_t v = std::int64_t(i) + (std::int64_t(i) * b) / 255;
            B[i] = v < 0 ? 0 : (v > std::int64_t(tmax) ? tmax : std::uint32_t(v));
        }
    }

    for (std::uint32_t k = 0; k <= tmax; ++k) {
        // Gamma is in hundredths: at 50 and tmax 255 the exponent is 0.5 and 64 becomes 127.
        if (gamma == 100)
            G[k] = k;
        else
            G[k] = clampTruncate(std::pow(double(k) / double(tmax), double(gamma) / 100.0) * double(tmax), tmax);
    }

    for (std::uint32_t i = 0; i <= tmax; ++i) {
        std::uint32_t v = G[B[C[i]]];
        // The curve needs tmax + 1 entries; its values are capped because they may exceed the bit
        // depth.
        if (curve)
            v = curve[v] > tmax ? tmax : curve[v];
        result[i] = v;
    }
    for (std::uint32_t i = 0; i <= tmax; ++i)
        lut[i] = Entry(result[i]);
}

} // namespace

void CalcToneCurveLut(std::uint16_t *lut, std::uint8_t bits, int contrast, int brightness, int gamma,
                      const std::uint16_t *curve)
{
    buildToneTable(lut, bits, contrast, brightness, gamma, curve);
}

void CalcToneCurveLut(std::uint8_t *lut, std::uint8_t bits, int contrast, int brightness, int gamma,
                      const std::uint8_t *curve)
{
    buildToneTable(lut, bits, contrast, brightness, gamma, curve);
}

} // namespace orvikcam
