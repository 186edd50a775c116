/*
 * Converts between white-balance gains and a colour temperature with tint, and stores the result
 * in a processor. TemperatureToRgb models the light, TempTint2Gain turns it into gains, and
 * Gain2TempTint searches the same model backwards. Measured gains enter through
 * storeWhiteBalanceGains, whose handling depends on the store's mode, and chosen values through
 * PL_SetWhiteBalanceTempTint. Both write settings and gains first, then rebuild the tables, then
 * update the store.
 */
#include "colourstage.h"

#include "implcfg.h"
#include "orvikcamlog.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace orvikcam {

namespace {

// Truncated toward zero; NaN or outside int gives the fallback.
int truncOr(double v, int fallback)
{
    // The limits are one past the int range and exclusive, since fractions beyond the last integer
    // still truncate into it. NaN fails both tests and so takes the fallback.
    if (!(v > double(std::numeric_limits<int>::min()) - 1.0 && v < double(std::numeric_limits<int>::max()) + 1.0))
        return fallback;
    return int(v);
}

} // namespace

void TemperatureToRgb(double T, double rgb[3])
{
    double x;
    // The chromaticity x is a cubic in 1 / T with its own coefficients per range, and y follows
    // from x on the daylight curve. With Y fixed at 1, the XYZ values are converted to linear RGB.
    if (T <= 4000.0)
        x = 2.7475e8 / (T * T * T) - 985980.0 / (T * T) + 1174.44 / T + 0.145986;
    else if (T <= 7000.0)
        x = 2967800.0 / (T * T) - 4.607e9 / (T * T * T) + 99.11 / T + 0.244063;
    else
        x = 1901800.0 / (T * T) - 2.0064e9 / (T * T * T) + 247.48 / T + 0.23704;
    const double y = 2.87 * x - 3.0 * x * x - 0.275;
    const double X = x / y, Y = 1.0, Z = (1.0 - x - y) / y;
    const double R = 3.24071 * X - 1.53726 * Y - 0.498571 * Z;
    const double G = -0.969258 * X + 1.87599 * Y + 0.0415557 * Z;
    const double B = 0.0556352 * X - 0.203996 * Y + 1.05707 * Z;
    const double m = std::max({R, G, B, 0.0});
    rgb[0] = R / m;
    rgb[1] = G / m;
    rgb[2] = B / m;
}

void TempTint2Gain(int temperature, int tint, int gains[3])
{
    if (temperature == kTempDefault && tint == kTintDefault) {
        gains[0] = gains[1] = gains[2] = 256;
        return;
    }
    if (temperature != kTempDefault)
        temperature = std::clamp(temperature, kTempMin, kTempMax);
    tint = std::clamp(tint, kTintMin, kTintMax);
    double rgb[3];
    TemperatureToRgb(double(temperature), rgb);
    gains[0] = truncOr(256.0 / rgb[0], 256);
    // Tint scales the green gain alone: 2000 doubles it compared with 1000. A zero component makes
    // the quotient infinite, which truncOr replaces with 256.
    gains[1] = truncOr(256.0 / (rgb[1] / (double(tint) * 0.001)), 256);
    gains[2] = truncOr(256.0 / rgb[2], 256);
}

bool Gain2TempTint(const int gains[3], int *temperature, int *tint, int *evaluations)
{
    int evals = 0;
    if (gains[0] == gains[1] && gains[1] == gains[2]) {
        *temperature = kTempDefault;
        *tint = kTintDefault;
        if (evaluations)
            *evaluations = 0;
        return true;
    }
    // Relative intensities of the light; a gain of 0 counts as the smallest possible.
    double in[3];
    // Gains are the inverse of the light, so a high red gain means little red in it. Dividing by
    // the smallest does not alter the ratios used below.
    for (int c = 0; c < 3; ++c)
        in[c] = 256.0 / double(std::max(gains[c], 1));
    const double smallest = std::min({in[0], in[1], in[2]});
    for (double &v : in)
        v /= smallest;
    const double target = in[2] / in[0];
    double low = kTempMin, high = kTempMax, probe = 8500.0;
    double rgb[3] = {1, 1, 1};
    do {
        TemperatureToRgb(probe, rgb);
        ++evals;
        // Blue over red rises with temperature, so a ratio above the target means the probe is too
        // hot. A light beyond either end settles near that end, at 2003 or 14996, so a false
        // result comes from the tint.
        if (rgb[2] / rgb[0] > target)
            high = probe;
        else
            low = probe;
        probe = (low + high) / 2.0;
    } while (high - low > 10.0);
    *temperature = truncOr(probe, kTempDefault);
    *tint = truncOr((rgb[1] / rgb[0]) / (in[1] / in[0]) * 1000.0, -1);
    if (evaluations)
        *evaluations = evals;
    return *temperature >= kTempMin && *temperature <= kTempMax && *tint >= kTintMin && *tint <= kTintMax;
}

template <typename Sample>
bool tempTintMode(const PlProc<Sample> *proc)
{
    return !proc->store || proc->store->temptint();
}

// Temperature/tint mode: the gains become a temperature and tint; out of range,
// the clamped pair's gains replace them. Gains mode: normalised so that the
// largest is 128, kept as the caller's gain + 128.
template <typename Sample>
void storeWhiteBalanceGains(PlProc<Sample> *proc, const int gains[3])
{
    if (!proc || !gains)
        return;
    int g[3] = {gains[0], gains[1], gains[2]};
    PipelineSettings &s = proc->settings;
    if (!proc->store) {
        // A stand-alone processor has no mode to keep: the gains apply as measured.
        std::copy(g, g + 3, proc->wbGain);
        RebuildWbTables(proc);
    } else if (tempTintMode(proc)) {
        int T = kTempDefault, tint = kTintDefault;
        // On failure T and tint still hold the computed values, so clamping them gives the nearest
        // allowed pair, and g is recomputed to agree with it.
        if (!Gain2TempTint(g, &T, &tint)) {
            T = std::clamp(T, kTempMin, kTempMax);
            tint = std::clamp(tint, kTintMin, kTintMax);
            TempTint2Gain(T, tint, g);
        }
        s.temperature = T;
        s.tint = tint;
        std::copy(g, g + 3, proc->wbGain);
        RebuildWbTables(proc);
        if (proc->store) {
            proc->store->PutI32("WhiteBalanceTemp", T);
            proc->store->PutI32("WhiteBalanceTint", tint);
        }
        if (proc->hooks.tempTintDone)
            proc->hooks.tempTintDone(proc->hooks.context, T, tint);
    } else {
        if (g[0] == g[1] && g[1] == g[2]) {
            g[0] = g[1] = g[2] = 128;
        } else {
            // Scales with rounding so that the largest gain becomes 128: 512, 256, 300 give 128,
            // 64, 75, stored below as 0, -64, -53. Negative gains wrap to huge values and end as
            // 0, and a largest gain of 0 avoids the division.
            const std::uint64_t M = std::uint64_t(std::int64_t(std::max({g[0], g[1], g[2]})));
            for (int &v : g) {
                const std::uint64_t q = M ? (std::uint64_t(std::int64_t(v)) * 128u + M / 2) / M : 0;
                v = q > 0xFFFFFFFFu ? 0 : int(std::min<std::uint64_t>(q, 128));
            }
        }
        std::copy(g, g + 3, proc->wbGain);
        // In this mode the two settings fields carry gains instead: green in the upper and red in
        // the lower 16 bits of temperature, blue in tint. Gains of 128, 64, 75 are kept as 4194432
        // and 75.
        s.temperature = std::int32_t((std::uint32_t(g[1]) << 16) | std::uint32_t(g[0] & 0xFFFF));
        s.tint = g[2];
        RebuildWbTables(proc);
        if (proc->store) {
            proc->store->PutI32("WBGainR", g[0] - 128);
            proc->store->PutI32("WBGainG", g[1] - 128);
            proc->store->PutI32("WBGainB", g[2] - 128);
        }
    }
    if (proc->hooks.wbGainsDone)
        proc->hooks.wbGainsDone(proc->hooks.context, proc->wbGain);
}

// Out-of-range values are refused before anything changes, not clamped as for measured gains, and
// no hook is called.
template <typename Sample>
HRESULT PL_SetWhiteBalanceTempTint(PlProc<Sample> *proc, int temperature, int tint)
{
    if (!proc)
        return E_UNEXPECTED;
    if (temperature < kTempMin || temperature > kTempMax || tint < kTintMin || tint > kTintMax)
        return E_INVALIDARG;
    ORVIKCAM_LOG_IF(::orvikcam::kLogNormalMask, "%s: %d, %d", "PL_SetWhiteBalanceTempTint", temperature, tint);
    proc->settings.temperature = temperature;
    proc->settings.tint = tint;
    TempTint2Gain(temperature, tint, proc->wbGain);
    RebuildWbTables(proc);
    if (proc->store) {
        proc->store->PutI32("WhiteBalanceTemp", temperature);
        proc->store->PutI32("WhiteBalanceTint", tint);
    }
    return S_OK;
}

template bool tempTintMode(const PlProc8 *);
template bool tempTintMode(const PlProc16 *);
template void storeWhiteBalanceGains(PlProc8 *, const int[3]);
template void storeWhiteBalanceGains(PlProc16 *, const int[3]);
template HRESULT PL_SetWhiteBalanceTempTint(PlProc8 *, int, int);
template HRESULT PL_SetWhiteBalanceTempTint(PlProc16 *, int, int);

} // namespace orvikcam
