// Grey-world white balance, black balance and colour-temperature gains.

#include "balancecore.h"

#include <algorithm>
#include <cmath>

namespace Chromafix {

namespace {

// Measures white and black balance on a region of a raw mosaic frame and turns the channel means
// into gains, a colour temperature and a colour matrix. Both measuring entries validate through
// statsUsable, then let the double answer if it is enabled, and only then sum the region with
// regionSums. White balance passes the red/blue ratio to kelvinOfRatio and the resulting kelvin to
// ccmFor; the temperature entry uses the same exponential model in the other direction, from
// kelvin to gains. The computations keep no state between calls.
constexpr int32_t kMaxSide = 16384;
constexpr int32_t kMinKelvin = 2000;
constexpr int32_t kMaxKelvin = 15000;
constexpr double kReferenceKelvin = 4500.0;
constexpr int32_t kMaxWhiteGain = 16383;
constexpr int32_t kMaxTempGain = 4095;

// Per-channel sums of a region of the split-row mosaic.
struct RegionSums
{
    uint64_t sum[3] = {}; // red, green, blue
    uint64_t count[3] = {};
    uint64_t atOrAbove = 0; // samples at or above the threshold
    uint64_t total() const { return count[0] + count[1] + count[2]; }
    // An empty channel yields 0 instead of dividing by zero; the white balance relies on this to
    // notice a missing colour.
    double mean(int c) const { return count[c] ? double(sum[c]) / double(count[c]) : 0.0; }
};

// Sums samples k0..k1-1 of a half row; counts those >= threshold.
inline void sumRun(const uint16_t *p, int64_t k0, int64_t k1, uint32_t threshold, uint64_t &sum, uint64_t &count,
                   uint64_t &high)
{
    uint64_t s = 0, h = 0;
    for (int64_t k = k0; k < k1; ++k) {
        s += p[k];
        h += p[k] >= threshold;
    }
    sum += s;
    count += uint64_t(k1 - k0);
    high += h;
}

RegionSums regionSums(const BalanceStats &s, uint32_t threshold)
{
    RegionSums r;
    const int64_t w = s.width, half = w / 2;
    const int64_t x = s.region[0], y = s.region[1], rw = s.region[2], rh = s.region[3];
    // Even columns 2k in [x, x + rw): k in [ceil(x / 2), ceil((x + rw) / 2)); odd columns 2k + 1 likewise.
    const int64_t e0 = (x + 1) / 2, e1 = (x + rw + 1) / 2;
    const int64_t o0 = x / 2, o1 = (x + rw) / 2;
    for (int64_t row = y; row < y + rh; ++row) {
        const uint16_t *p = s.frame + row * w;
        // Even row: green at even columns, blue at odd; odd row: red at even, green at odd.
        const int even = (row & 1) ? 0 : 1;
        const int odd = (row & 1) ? 1 : 2;
        sumRun(p, e0, e1, threshold, r.sum[even], r.count[even], r.atOrAbove);
        // Odd columns start half a row in, which is why statsUsable insists on an even width.
        sumRun(p + half, o0, o1, threshold, r.sum[odd], r.count[odd], r.atOrAbove);
    }
    return r;
}

// Red/blue ratio of a grey surface under light of kelvin (smooth in mired).
double redBlueRatio(double kelvin)
{
    constexpr double a = 0.003643, b = -0.7229;
    return std::exp(a * (1e6 / kelvin) + b);
}

// Inverse of redBlueRatio, so both must keep the same a and b. A ratio of 1 gives 0.7229 /
// 0.003643 = 198.4 mired, about 5039 K. Very blue light can drive mired to zero or below, where
// 1e6 / mired has no meaning, so it takes the upper limit.
int32_t kelvinOfRatio(double ratio)
{
    constexpr double a = 0.003643, b = -0.7229;
    const double mired = (std::log(ratio) - b) / a;
    const double kelvin = mired > 0 ? 1e6 / mired : double(kMaxKelvin);
    return int32_t(std::lround(std::clamp(kelvin, double(kMinKelvin), double(kMaxKelvin))));
}

struct CcmPoint
{
    double kelvin;
    int32_t m[9];
};
// Rows sum to 128 (128 = 1.0).
constexpr CcmPoint kCcmTable[] = {
    {2800, {230, -90, -12, -35, 215, -52, 10, -95, 213}},
    {4500, {209, -73, -8, -27, 226, -71, 20, -63, 171}},
    {6500, {190, -55, -7, -22, 205, -55, 8, -45, 165}},
};

// Interpolates linearly in mired between the two table points around kelvin, so the table must
// stay in ascending kelvin. Outside the table a and b are the same point, t stays 0 and that
// matrix is used unchanged.
void ccmFor(int32_t kelvin, int32_t *out)
{
    constexpr size_t n = sizeof kCcmTable / sizeof kCcmTable[0];
    const double mired = 1e6 / kelvin;
    size_t hi = 0;
    while (hi < n && kCcmTable[hi].kelvin < kelvin)
        ++hi;
    const CcmPoint &a = kCcmTable[hi == 0 ? 0 : hi - 1];
    const CcmPoint &b = kCcmTable[std::min(hi, n - 1)];
    double t = 0;
    if (&a != &b)
        t = (1e6 / a.kelvin - mired) / (1e6 / a.kelvin - 1e6 / b.kelvin);
    for (int row = 0; row < 3; ++row) {
        int32_t sum = 0;
        for (int c = 0; c < 3; ++c) {
            const int i = row * 3 + c;
            out[i] = int32_t(std::lround(a.m[i] + t * (b.m[i] - a.m[i])));
            sum += out[i];
        }
        // Rounding each coefficient can shift the row sum. At 5500 K, t is about 0.591 and the
        // first row rounds to 198, -62, -7, which sums to 129, so the diagonal drops to 197.
        out[row * 4] += 128 - sum; // the diagonal keeps the row at 1.0
    }
}

// The denominator must be positive, which the caller checks first. Green 600 over red 400 gives
// 1536, or 1.5 times unity; the lower bound of 1 keeps a gain from rounding to zero.
int32_t gainOf(double numerator, double denominator, int32_t maxGain)
{
    return int32_t(std::clamp<double>(std::lround(1024.0 * numerator / denominator), 1.0, double(maxGain)));
}

} // namespace

bool statsUsable(const BalanceStats *s)
{
    if (!s || !s->frame || !s->region || !s->histogramWork || !s->frameWork)
        return false;
    if (s->bitDepth < 8 || s->bitDepth > 16)
        return false;
    if (s->width < 2 || s->height < 2 || s->width > kMaxSide || s->height > kMaxSide || (s->width & 1))
        return false;
    // Widened to 64 bits so that x + w and y + h cannot wrap around and let a huge region pass.
    const uint64_t x = s->region[0], y = s->region[1], w = s->region[2], h = s->region[3];
    return w > 0 && h > 0 && x + w <= uint64_t(s->width) && y + h <= uint64_t(s->height);
}

} // namespace Chromafix

using namespace Chromafix;

extern "C" {

int orvikWhiteBalance(const BalanceStats *stats, AwbResult *out, const char *ccmFile)
{
    if (!out || !statsUsable(stats))
        return CHROMAFIX_BAD_INPUT;
    int answer = 0;
    if (Impl::interceptWhite(*stats, out, ccmFile, answer))
        return answer;
    const uint32_t full = fullScale(stats->bitDepth);
    const RegionSums r = regionSums(*stats, uint32_t(std::ceil(1000.0 * full / 1023.0)));
    // Exactly half the samples at the threshold still passes. The test comes before the means are
    // used because clipped samples would distort the colour ratios.
    if (2 * r.atOrAbove > r.total())
        return CHROMAFIX_EXPOSURE;
    const double red = r.mean(0), green = r.mean(1), blue = r.mean(2);
    if (red <= 0 || green <= 0 || blue <= 0)
        return CHROMAFIX_BAD_INPUT; // a region without all three colours, or black
    out->iRgain = gainOf(green, red, kMaxWhiteGain);
    out->iBgain = gainOf(green, blue, kMaxWhiteGain);
    out->colourTemperature = kelvinOfRatio(red / blue);
    ccmFor(out->colourTemperature, out->ccm);
    return CHROMAFIX_OK;
}

int orvikBlackBalance(const BalanceStats *stats, BbResult *out)
{
    if (!out || !statsUsable(stats))
        return CHROMAFIX_BAD_INPUT;
    int answer = 0;
    if (Impl::interceptBlack(*stats, out, answer))
        return answer;
    const uint32_t full = fullScale(stats->bitDepth);
    // The threshold lies above full scale because the high count is not used here.
    const RegionSums r = regionSums(*stats, full + 1);
    // Tests counts rather than means, since a mean of zero is a valid black level.
    if (r.count[0] == 0 || r.count[1] == 0 || r.count[2] == 0)
        return CHROMAFIX_BAD_INPUT;
    // Weighted by sample count, so green counts twice in a region with even sides. At 12 bits the
    // limit below is 256 * 4095 / 1023 = 1024.75.
    const double all = double(r.sum[0] + r.sum[1] + r.sum[2]) / double(r.total());
    if (all > 256.0 * full / 1023.0)
        return CHROMAFIX_EXPOSURE;
    out->red = uint16_t(std::lround(r.mean(0)));
    out->green = uint16_t(std::lround(r.mean(1)));
    out->blue = uint16_t(std::lround(r.mean(2)));
    return CHROMAFIX_OK;
}

int orvikColorTempratureAdjsut(int32_t kelvin, AwbResult *out)
{
    if (!out || kelvin < kMinKelvin || kelvin > kMaxKelvin)
        return CHROMAFIX_BAD_INPUT;
    int answer = 0;
    if (Impl::interceptTemperature(kelvin, out, answer))
        return answer;
    // 1023 = unity at the reference; warmer light gets less red and more blue.
    const double shift = std::sqrt(redBlueRatio(kelvin) / redBlueRatio(kReferenceKelvin));
    out->iRgain = int32_t(std::clamp<long>(std::lround(1023.0 / shift), 1, kMaxTempGain));
    out->iBgain = int32_t(std::clamp<long>(std::lround(1023.0 * shift), 1, kMaxTempGain));
    return CHROMAFIX_OK;
}

} // extern "C"
