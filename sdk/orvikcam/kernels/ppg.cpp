/*
 * Turns a whole Bayer frame into a colour image with the scalar PPG kernel, for 8-bit and 16-bit
 * samples. Each entry point forwards to the ppg template, which checks the arguments before
 * scalar::ppgDemosaic fills the border and runs the interior passes. No state is kept here between
 * calls.
 */
#include "kernels.h"

#include "bayersite_p.h"
#include "ppg_kernels.h"

namespace orvikcam {

namespace {

template <typename Sample>
void ppg(std::uint8_t code, const std::uint8_t table[16], int width, int height, const Sample *raw, Sample *out,
         int bits, int P, bool topDown)
{
    // Refused arguments end the call without a demosaic and without telling the caller.
    if (demosaicFrameUsable(table, raw, out, width, height, P))
        scalar::ppgDemosaic(code, table, width, height, raw, out, bits, P, topDown);
}

} // namespace

// Strictly rising or falling greens interpolate: 100, 110, 140 with colours 50 and 90 give 50 + 40
// * 10 / 40 = 60.
std::int32_t PpgHueTransit(std::int32_t l1, std::int32_t l2, std::int32_t l3, std::int32_t v1, std::int32_t v3)
{
    return scalar::hueTransit(l1, l2, l3, v1, v3);
}

// The table carries the output order, so both twins share one kernel.
void Demosaic8PpgBgr(std::uint8_t code, const std::uint8_t table[16], int width, int height,
                     const std::uint8_t *raw, std::uint8_t *out, int bits, int P, bool topDown)
{
    ppg(code, table, width, height, raw, out, bits, P, topDown);
}

void Demosaic8PpgRgb(std::uint8_t code, const std::uint8_t table[16], int width, int height,
                     const std::uint8_t *raw, std::uint8_t *out, int bits, int P, bool topDown)
{
    ppg(code, table, width, height, raw, out, bits, P, topDown);
}

void Demosaic16PpgBgr(std::uint8_t code, const std::uint8_t table[16], int width, int height,
                      const std::uint16_t *raw, std::uint16_t *out, int bits, int P, bool topDown)
{
    ppg(code, table, width, height, raw, out, bits, P, topDown);
}

void Demosaic16PpgRgb(std::uint8_t code, const std::uint8_t table[16], int width, int height,
                      const std::uint16_t *raw, std::uint16_t *out, int bits, int P, bool topDown)
{
    ppg(code, table, width, height, raw, out, bits, P, topDown);
}

} // namespace orvikcam
