/*
 * Measures the brightness of a frame on a scale of 0 to 255 and moves exposure time and gain until
 * it meets the target. AutoExposure is the entry: meter picks the source of the reading, then
 * Search::step corrects or advances the settings under settingsMutex. The search is spread over
 * many frames, so its status, reference points and last brightness live in the processor object
 * and Search itself is rebuilt for each call. Each new setting has to show up in a frame before
 * the next reading counts.
 */
#include "autoexposure.h"

#include "aesums_kernels.h"

#include "orvikcamlog.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace orvikcam {

// Rounds a time in microseconds to the nearest whole flicker period: 25000/3 us in mode 0, 10000
// us in mode 1. In mode 0, 20000 is 60000 thirds, or 2 periods and 10000 over; that is less than
// half a period, so the result is 50000 / 3 = 16666.
std::uint32_t antiFlickerRound(std::uint32_t mode, std::uint32_t time, std::uint32_t maxTime)
{
    if (mode > 1)
        return time;
    // Periods of 25000/3 are counted in thirds of a microsecond.
    const std::uint64_t scale = mode == 0 ? 3 : 1;
    const std::uint64_t period = mode == 0 ? 25000 : 10000;
    const std::uint64_t m = std::uint64_t(time) * scale;
    std::uint64_t n = m / period + (m % period >= period / 2 ? 1 : 0);
    // A time under half a period still gives one whole period, before maxTime is looked at. The
    // search relies on this: rounded(1) is how it gets the period length.
    if (n == 0)
        return std::uint32_t(period / scale);
    // Rounding up can pass the maximum: in mode 1 with a maxTime of 18000, 16000 would become
    // 20000 and drops back to 10000.
    if (n * period / scale > maxTime)
        --n;
    return std::uint32_t(n * period / scale);
}

namespace {

// The rectangle clipped to the frame; false (and the log line) when empty.
bool clipRect(const char *name, int width, int height, const AeRect &rc, AeRect &out)
{
    out.left = std::max(rc.left, 0);
    out.top = std::max(rc.top, 0);
    out.right = std::min(rc.right, width);
    out.bottom = std::min(rc.bottom, height);
    if (out.right > out.left && out.bottom > out.top)
        return true;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: bad, w = %d, h = %d, rc = [%d, %d, %d, %d]", name, width, height, rc.left,
                    rc.top, rc.right, rc.bottom);
    return false;
}

// Rows lie bottom-up without padding, so y = 0 is the last row in memory: with a height of 480 it
// starts at data + 479 x width.
template <typename Sample>
const Sample *rowOf(const Sample *data, int width, int height, int y)
{
    return data + std::size_t(height - 1 - y) * std::size_t(width);
}

// The rectangle must already be clipped and not empty, as no bounds are checked here and callers
// divide by its area.
template <typename Sample>
std::uint64_t sumOf(const Sample *data, int width, int height, const AeRect &c)
{
    std::uint64_t sum = 0;
    for (int y = c.top; y < c.bottom; ++y)
        sum += sumSamples(rowOf(data, width, height, y) + c.left, std::size_t(c.right - c.left));
    return sum;
}

std::uint64_t areaOf(const AeRect &c) { return std::uint64_t(c.right - c.left) * std::uint64_t(c.bottom - c.top); }

// Drops the extra low bits, then caps at 255: a 12-bit mean of 2048 becomes 2048 >> 4 = 128.
int to8Bits(std::uint64_t value, int bitDepth)
{
    if (bitDepth > 8)
        value >>= (bitDepth - 8);
    return int(std::min<std::uint64_t>(value, 255));
}

// Averages the brightest percent of the rectangle's pixels by counting the values and walking the
// counts from the top down. The histogram is the caller's and needs 1 << bitDepth entries. Null
// pointers or an empty rectangle give -1.
template <typename Sample>
int peakAverage(const char *name, int width, int height, const AeRect &rc, const Sample *data, int percent,
                std::uint32_t *histogram, int bitDepth)
{
    AeRect c;
    if (!data || !histogram || !clipRect(name, width, height, rc, c))
        return -1;
    const std::size_t bins = std::size_t(1) << bitDepth;
    std::memset(histogram, 0, bins * sizeof *histogram);
    for (int y = c.top; y < c.bottom; ++y) {
        const Sample *row = rowOf(data, width, height, y);
        for (int x = c.left; x < c.right; ++x)
            ++histogram[std::min<std::size_t>(row[x], bins - 1)];
    }
    // At least one pixel is taken, so n can be a divisor even at 0 percent or for a tiny
    // rectangle.
    const std::uint64_t n = std::max<std::uint64_t>(areaOf(c) * std::uint64_t(std::max(percent, 0)) / 100, 1);
    std::uint64_t running = 0, sum = 0;
    for (std::size_t v = bins; v-- > 0 && running < n;) {
        const std::uint64_t count = histogram[v];
        // The last bin gives only the pixels still wanted. With n = 100, 60 pixels at 250 and 80
        // at 240, the sum is 250 x 60 + 240 x 40 = 24600 and the mean 246.
        if (running + count >= n) {
            sum += v * (n - running);
            running = n;
        } else {
            sum += v * count;
            running += count;
        }
    }
    const int result = to8Bits(sum / n, bitDepth);
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %u", name, unsigned(result));
    return result;
}

} // namespace

int GetAverageIntensityByte(int width, int height, const AeRect &rc, const std::uint8_t *data)
{
    AeRect c;
    if (!data || !clipRect("GetAverageIntensityByte", width, height, rc, c))
        return -1;
    const int result = to8Bits(sumOf(data, width, height, c) / areaOf(c), 8);
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %u", "GetAverageIntensityByte", unsigned(result));
    return result;
}

int GetAverageIntensityUshort(int width, int height, const AeRect &rc, const std::uint16_t *data, int bitDepth)
{
    AeRect c;
    if (!data || !clipRect("GetAverageIntensityUshort", width, height, rc, c))
        return -1;
    const int result = to8Bits(sumOf(data, width, height, c) / areaOf(c), bitDepth);
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %lld", "GetAverageIntensityUshort", static_cast<long long>(result));
    return result;
}

// Reads no pixels: the brightness comes from three 64-bit sums stored behind the image, weighted
// with the usual luma factors for red, green and blue. They are divided by the clipped area, so
// they have to cover that same rectangle.
int GetAverageIntensityIsp(int width, int height, const AeRect &rc, const void *data, int sampleBytes, int bitDepth,
                           std::uint8_t f, std::uint32_t received)
{
    AeRect c;
    if (!data || width <= 0 || height <= 0 || !clipRect("GetAverageIntensityIsp", width, height, rc, c))
        return -1;
    // The factor k makes the offset the end of the image. For 640 x 480 one-byte samples and f = 8
    // that is 921600, and received must be at least 921624 to include the sums.
    const std::uint64_t k = (f == 5 || f == 6 || f == 7 || f == 11) ? 2 : (f == 8 ? 3 : 1);
    const std::uint64_t offset = k * std::uint64_t(width) * std::uint64_t(height) * std::uint64_t(sampleBytes);
    if (std::uint64_t(received) < offset + 3 * sizeof(std::int64_t))
        return -1;
    std::int64_t sums[3];
    std::memcpy(sums, static_cast<const std::uint8_t *>(data) + offset, sizeof sums);
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %lld, %lld, %lld", "GetAverageIntensityIsp", static_cast<long long>(sums[0]),
                    static_cast<long long>(sums[1]), static_cast<long long>(sums[2]));
    std::int64_t luma =
        std::int64_t(0.299 * double(sums[0]) + 0.587 * double(sums[1]) + 0.114 * double(sums[2])) / std::int64_t(areaOf(c));
    if (bitDepth > 8)
        luma >>= (bitDepth - 8);
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s = %lld", "GetAverageIntensityIsp", static_cast<long long>(luma));
    return int(std::clamp<std::int64_t>(luma, 0, 255));
}

namespace {

// entry i = trunc((i - 16) x 1.164)
const std::array<std::int32_t, 256> &yuvLuma()
{
    // Built once, on first use. Entry 0 is -18 and entry 255 is 278, so the range is cut only on
    // the finished average.
    static const std::array<std::int32_t, 256> table = [] {
        std::array<std::int32_t, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[std::size_t(i)] = std::int32_t((i - 16) * 1.164);
        return t;
    }();
    return table;
}

// The clip without the log line.
bool clipQuiet(int width, int height, const AeRect &rc, AeRect &out)
{
    out = AeRect{std::max(rc.left, 0), std::max(rc.top, 0), std::min(rc.right, width), std::min(rc.bottom, height)};
    return out.right > out.left && out.bottom > out.top;
}

} // namespace

int GetAverageIntensityYuv(int width, int height, const AeRect &rc, const std::uint8_t *data, std::uint8_t f)
{
    AeRect c;
    if (!data || (f != 6 && f != 11) || !clipQuiet(width, height, rc, c))
        return -1;
    const auto &table = yuvLuma();
    const std::size_t pitch = 2 * std::size_t(width);
    std::int64_t total = 0;
    for (int y = c.top; y < c.bottom; ++y) {
        const std::uint8_t *row = data + std::size_t(height - 1 - y) * pitch;
        if (f == 6) {
            // Here two luma bytes lie side by side in each four-byte group. A step takes both, and
            // an odd width rounds up: 5 columns need 3 steps.
            const int steps = ((c.right - c.left - 1) >> 1) + 1;
            for (int i = 0; i < steps; ++i) {
                const std::size_t at = 2 * std::size_t(c.left) + 2 + 4 * std::size_t(i);
                if (at + 1 >= pitch)
                    break; // the row ends
                total += table[row[at]] + table[row[at + 1]];
            }
        } else {
            // Here the luma is the second byte of each two-byte pixel.
            for (int i = 0; i < c.right - c.left; ++i)
                total += table[row[2 * std::size_t(c.left) + 1 + 2 * std::size_t(i)]];
        }
    }
    const std::int64_t avg = total / std::int64_t(areaOf(c));
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s = %llu", "GetAverageIntensityYuv", static_cast<unsigned long long>(avg));
    return int(std::clamp<std::int64_t>(avg, 0, 255));
}

// Applies a factor of 3/2 to the sum before dividing: a mean of 100 gives 150, and means from 170
// up give 255.
int GetAverageIntensityComplementary(int width, int height, const AeRect &rc, const std::uint8_t *data)
{
    AeRect c;
    if (!data || !clipQuiet(width, height, rc, c))
        return -1;
    const std::uint64_t avg = ((sumOf(data, width, height, c) * 3) >> 1) / areaOf(c);
    return int(std::min<std::uint64_t>(avg, 255));
}

int PeakAverageIntensityByte(int width, int height, const AeRect &rc, const std::uint8_t *data, int percent,
                             std::uint32_t *histogram)
{
    return peakAverage("PeakAverageIntensityByte", width, height, rc, data, percent, histogram, 8);
}

int PeakAverageIntensityUshort(int width, int height, const AeRect &rc, const std::uint16_t *data, int percent,
                               std::uint32_t *histogram, int bitDepth)
{
    bitDepth = std::clamp(bitDepth, 8, 16);
    return peakAverage("PeakAverageIntensityUshort", width, height, rc, data, percent, histogram, bitDepth);
}

} // namespace orvikcam

#include "plbase.h"

#include <cmath>
#include <cstdlib>
#include <mutex>

namespace orvikcam {

namespace {

// Above this reading the brightness counts as saturated and no longer tells how far off the
// exposure is, so the search falls back on fixed moves instead of ratios.
constexpr int kOverExposed = 230;

// Returns 0 to 255, or -1 when the frame can't be measured, which makes AutoExposure leave time
// and gain alone. Device statistics come first, then the sums behind the image, then the pixels.
template <typename Sample>
int meter(PlProc<Sample> *p, const Sample *frame, int width, int height, const AeRect *roi, const FrameInfo &info,
          std::uint32_t received)
{
    if (p->deviceStatistics) {
        const int percent = p->settings.aePercent;
        const std::int32_t v = (percent >= 1 && percent <= 99) ? info.peakBrightness : info.averageBrightness;
        return std::clamp<std::int32_t>(v, 0, 255);
    }
    AeRect rc{p->aeRegion.left, p->aeRegion.top, p->aeRegion.right, p->aeRegion.bottom};
    // With a roi the region has to lie wholly inside it and is moved to its origin: a left edge of
    // 100 in a roi that starts at 80 becomes 20.
    if (roi) {
        if (rc.left < roi->left || rc.right > roi->right || rc.top < roi->top || rc.bottom > roi->bottom) {
            ORVIKCAM_LOG_IF(kLogNormalMask, "%s: bad roi, ae = [%d, %d, %d, %d], roi = [%d, %d, %d, %d]",
                            "AutoExposure", rc.left, rc.top, rc.right, rc.bottom, roi->left, roi->top, roi->right,
                            roi->bottom);
            return -1;
        }
        rc = AeRect{rc.left - roi->left, rc.top - roi->top, rc.right - roi->left, rc.bottom - roi->top};
    }
    const std::uint8_t f = p->pixelFormat;
    const int percent = p->settings.aePercent;
    const int bits = p->bitDepth;
    const bool raw = f <= 4;
    // The stored sums can only give a plain mean, so a raw frame with a peak percentage goes on to
    // the histogram.
    if (!(raw && percent >= 1 && percent <= 99) && (p->modelFlags & MF_ISP))
        return GetAverageIntensityIsp(width, height, rc, frame, int(sizeof(Sample)),
                                      sizeof(Sample) == 1 && p->model ? p->model->bitDepth : bits, f, received);
    if (!raw) {
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(frame);
        if (f == 5 || f == 6 || f == 7 || f == 11)
            return GetAverageIntensityYuv(p->videoWidth, p->videoHeight, rc, bytes, f);
        if (f == 9 || f == 10)
            return GetAverageIntensityComplementary(p->videoWidth, p->videoHeight, rc, bytes);
        return -1;
    }
    if (percent >= 1 && percent <= 99) {
        // The buffer stays with the processor for reuse; peakAverage clears its bins before
        // counting, so counts of an earlier frame don't matter.
        p->aeHistogram.resize(std::size_t(1) << bits);
        if constexpr (sizeof(Sample) == 1)
            return PeakAverageIntensityByte(width, height, rc, frame, percent, p->aeHistogram.data());
        else
            return PeakAverageIntensityUshort(width, height, rc, frame, percent, p->aeHistogram.data(), bits);
    }
    if constexpr (sizeof(Sample) == 1)
        return GetAverageIntensityByte(width, height, rc, frame);
    else
        return GetAverageIntensityUshort(width, height, rc, frame, bits);
}

// The search state of one step, on the processor's fields.
template <typename Sample>
struct Search {
    PlProc<Sample> &p;
    // 0 moves only the time, 2 only the gain. 1 raises the time first and the gain once the time
    // is at tmax; 3 raises the gain first and the time once the gain is at gmax.
    int policy;
    std::uint32_t lf;
    std::uint32_t tmin, tmax;
    std::int32_t gmin, gmax;
    int target;

    std::uint32_t rounded(std::uint32_t t) const { return antiFlickerRound(lf, t, p.exposureMax); }
    bool flicker() const { return lf <= 1; }
    std::uint32_t &time() { return p.settings.exposureTime; }
    std::uint16_t &gain() { return p.settings.gain; }

    // Records that the present time and gain gave this brightness, so it may only be used for a
    // frame exposed with them. Slots 0 and 1 hold the darker and brighter ends of the main
    // bracket, slots 2 and 3 those of the gain bracket at a held time; in statuses 1 and 3 only
    // the lower slot of the pair is in use.
    void setPoint(int i, int bri)
    {
        p.aeRefBri[i] = bri;
        p.aeRefExpoTime[i] = std::int32_t(time());
        p.aeRefGain[i] = gain();
    }

    // The target was crossed since r[lo]: the darker point goes to r[lo],
    // the brighter to r[lo + 1].
    void bracketWith(int lo, bool darker, int nBri)
    {
        // The old r[lo] is the brighter point here and must move up before setPoint overwrites it.
        if (darker) {
            p.aeRefBri[lo + 1] = p.aeRefBri[lo];
            p.aeRefExpoTime[lo + 1] = p.aeRefExpoTime[lo];
            p.aeRefGain[lo + 1] = p.aeRefGain[lo];
            setPoint(lo, nBri);
        } else {
            setPoint(lo + 1, nBri);
        }
        p.aeLastBri = nBri;
    }

    // Proportional step from r0 (status 1).
    void proportional(std::uint32_t &t, std::int32_t &g) const
    {
        // A target of 120 and a brightness of 60 give a factor of 2, so a time of 10000 asks for
        // 20000. The factor stays within 0.1 to 10, and a black reference counts as 1 to keep the
        // divisor above zero.
        const double ratio = double(target) / double(std::max(p.aeRefBri[0], 1));
        const double f = ratio < 0.1 ? 0.1 : std::min(ratio, 10.0);
        const std::uint32_t T0 = std::uint32_t(p.aeRefExpoTime[0]);
        const std::int32_t G0 = p.aeRefGain[0];
        const std::uint32_t P = rounded(1);
        const auto tf = std::uint32_t(double(T0) * f);
        const auto gf = std::int32_t(double(G0) * f);
        t = T0;
        g = G0;
        if (policy == 0) {
            t = tf;
        } else if (policy == 2) {
            g = gf;
        } else if (policy == 1) {
            if (f > 1) {
                if (T0 == tmax) {
                    g = gf;
                } else {
                    t = rounded(tf);
                    // Rounding can bring the time back to T0 and stall the search, so it is pushed
                    // on by one period. In mode 1, 10000 x 1.2 = 12000 rounds to 10000 and becomes
                    // 20000.
                    if (t == T0 && flicker())
                        t += P;
                    g = gmin;
                }
            } else if (G0 == gmin) {
                t = rounded(tf);
                if (t == T0 && flicker())
                    t -= P;
                g = gmin;
            } else {
                // Policy 1 lowers a raised gain before it shortens the time.
                t = rounded(T0);
                g = gf;
            }
        } else { // policy 3
            if (f > 1) {
                if (G0 == gmax)
                    t = tf;
                else {
                    t = tmin;
                    g = gf;
                }
            } else if (T0 == tmin) {
                g = gf;
            } else {
                t = tf;
            }
        }
    }

    // Interpolation between the darker r[a] and the brighter r[b] (status 2).
    std::int64_t interpolate(std::int64_t a, std::int64_t b, int ia, int ib, bool isGain) const
    {
        const std::int64_t B0 = p.aeRefBri[ia], B1 = p.aeRefBri[ib];
        // A saturated upper point gives no usable slope, so the range is cut at a fixed place:
        // gains of 100 and 300 give 200, times of 10000 and 30000 give 15000.
        if (B1 > kOverExposed)
            return isGain ? (a + b) / 2 : a + (b - a) / 4;
        if (B1 == B0)
            return b;
        // A straight line through both points, read at the target: 10000 at brightness 80 and
        // 20000 at 160 give 20000 - 40 x 10000 / 80 = 15000 for a target of 120.
        return b + (target - B1) * (b - a) / (B1 - B0);
    }

    void bracketed(std::uint32_t &t, std::int32_t &g) const
    {
        const std::int64_t T0 = p.aeRefExpoTime[0], T1 = p.aeRefExpoTime[1];
        const std::int64_t G0 = p.aeRefGain[0], G1 = p.aeRefGain[1];
        t = std::uint32_t(T0);
        g = std::int32_t(G0);
        const auto X = [&](std::int64_t a, std::int64_t b, bool isGain) { return interpolate(a, b, 0, 1, isGain); };
        if (policy == 0) {
            // The target may lie slightly outside the bracket, and a negative result would turn
            // into a huge unsigned time.
            t = std::uint32_t(std::max<std::int64_t>(X(T0, T1, false), 0));
        } else if (policy == 2) {
            g = std::int32_t(X(G0, G1, true));
        } else if (policy == 1) {
            if (T0 == tmax) {
                g = std::int32_t(X(G0, G1, true));
            } else {
                t = rounded(std::uint32_t(std::max<std::int64_t>(X(T0, T1, false), 0)));
                g = gmin;
                const std::int64_t P = rounded(1);
                // Rounding may land on an end that was already measured, so the time goes one
                // period inwards: between 10000 and 40000 in mode 1, 12000 rounds to 10000 and
                // becomes 20000. Ends one period apart have nothing between them, so the darker
                // one is taken and step can go on to tune the gain there.
                if (flicker()) {
                    if (T1 - T0 <= P + 1) // one period of 25000/3 may span 8334
                        t = std::uint32_t(T0);
                    else if (t == T0)
                        t = std::uint32_t(T0 + P);
                    else if (t == T1)
                        t = std::uint32_t(T1 - P);
                }
            }
        } else {
            if (G0 == gmax) {
                t = std::uint32_t(std::max<std::int64_t>(X(T0, T1, false), 0));
            } else {
                g = std::int32_t(X(G0, G1, true));
                t = tmin;
            }
        }
    }

    // Whether the scene changed under the search (statuses 1 to 4).
    bool conditionChanged(int nBri) const
    {
        const int tol = flicker() ? 4 : 2;
        const int st = p.aeStatus;
        // With a single reference the brightness should move towards the target. For a target of
        // 120, a reference of 80 and a tolerance of 4, a reading of 76 is accepted and 75 means
        // the scene changed.
        if (st == 1 || st == 3) {
            const int ref = p.aeRefBri[st == 1 ? 0 : 2];
            return (ref <= target && nBri < ref - tol) || (ref > target && nBri > ref + tol);
        }
        const int d0 = st == 2 ? 0 : 2, d1 = d0 + 1; // darker, brighter
        const int Bd = p.aeRefBri[d0], Bb = p.aeRefBri[d1];
        if (target > Bb + tol || target < Bd - tol || nBri < Bd - tol || nBri > Bb + tol)
            return true;
        const std::int64_t T0 = p.aeRefExpoTime[0], T1 = p.aeRefExpoTime[1];
        const std::int64_t G0 = p.aeRefGain[0], G1 = p.aeRefGain[1];
        // The darker end must not have the higher exposure. Policies 1 and 3 compare the quantity
        // they raise last before the other one.
        if (st == 2) {
            const bool inconsistent = policy == 0   ? T0 > T1
                                      : policy == 2 ? G0 > G1
                                      : policy == 1 ? (G0 > G1 || (G0 == G1 && T0 > T1))
                                                    : (T0 > T1 || (T0 == T1 && G0 > G1));
            if (inconsistent)
                return true;
        }
        // The reading should have moved by at least a tenth of the distance still to go. A change
        // of 2 with 30 left is 0.07 and restarts the search; a change of 5 is 0.17 and carries on.
        const int d = std::abs(nBri - p.aeLastBri);
        if (d > 0) {
            const int dist = std::abs(nBri - target);
            return dist != 0 && double(d) / double(dist) < 0.1;
        }
        if (nBri > kOverExposed)
            return true;
        // The bracket of the quantity being moved: lower, upper and the upper's AE maximum.
        std::int64_t lower = 0, upper = 0, maxUpper = 0;
        const bool gains = st == 4 || policy == 2 || (policy == 1 && T1 >= tmax) || (policy == 3 && G1 < gmax);
        if (st == 4) {
            lower = p.aeRefGain[2];
            upper = p.aeRefGain[3];
        } else if (gains) {
            lower = G0;
            upper = G1;
        } else {
            lower = T0;
            upper = T1;
        }
        maxUpper = gains ? gmax : tmax;
        // Reached only when the reading did not change at all. Such a bracket is dropped if its
        // upper end is more than five times the lower, or if its brightness ends are still further
        // apart than the threshold while the upper end has room to grow.
        if (lower > 0 && double(upper) / double(lower) > 5)
            return true;
        return upper < maxUpper && Bb - Bd > int(p.settings.aeThreshold);
    }

    // Restart after a condition change: 1 when a new first step follows.
    bool restart(int nBri)
    {
        if (nBri > kOverExposed) {
            if (policy != 2)
                time() = tmin;
            if (policy != 0)
                gain() = std::uint16_t(gmin);
            p.aeStatus = 0;
            return false;
        }
        // After a fold the reading no longer belongs to the settings in force, so it is not stored
        // as a reference.
        if (foldGain() || foldTime())
            return false;
        setPoint(0, nBri);
        p.aeStatus = 1;
        return true;
    }

    // Policy 1: a gain above the minimum goes into the time.
    bool foldGain()
    {
        if (!(policy == 1 && gain() != gmin && time() < tmax))
            return false;
        std::uint64_t folded = 0;
        if (gmin > 0) {
            // Keeps gain x time the same, rounded to nearest: a gain of 200 with a minimum of 100
            // turns a time of 10000 into 20000.
            const std::uint64_t num = std::uint64_t(gain()) * time();
            folded = (num + std::uint64_t(gmin) / 2) / std::uint64_t(gmin);
            if (folded > 0xFFFFFFFFull)
                folded = 0;
        }
        time() = std::clamp(rounded(std::uint32_t(folded)), tmin, tmax);
        gain() = std::uint16_t(gmin);
        return true;
    }

    // Policy 3: a time above the minimum goes into the gain.
    bool foldTime()
    {
        if (!(policy == 3 && time() != tmin && gain() < gmax && tmin > 0))
            return false;
        // Keeps the product here too, up to the gain limit: a time of 3000 with a tmin of 1000
        // takes a gain of 200 to 600.
        const auto g = std::int64_t(double(time()) / double(tmin) * double(gain()));
        gain() = std::uint16_t(std::clamp<std::int64_t>(g, gmin, gmax));
        time() = tmin;
        return true;
    }

    // The search's step; -1 once-mode exit, 0 moved or waiting, 1 stable.
    int step(int nBri, const FrameInfo &info)
    {
        // The order of the checks matters. Settings outside the rules are corrected first,
        // whatever frame this is; then the step waits for a frame exposed with the present
        // settings; only after that is the reading judged and stored.
        const bool once = p.settings.aeMode == 2;
        bool current = info.exposureTime == time() && info.gain == gain();
        const std::uint32_t N = p.model ? p.model->aePeriod : 0;
        // Without a match, a non-zero aePeriod lets some frames count as current all the same:
        // with a period of 4, those that bring the counter to 4, 8, 12 and so on.
        if (!current && N) {
            ++p.aeFrameCounter;
            current = p.aeFrameCounter % std::int32_t(N) == 0;
        }
        p.aeStable = 0;
        if (nBri > kOverExposed) {
            ORVIKCAM_LOG_IF(kLogNormalMask, "%s: over exposure, nBri = %d, aeStatus = %d, autoexpo = %d",
                            "AutoExposure", nBri, p.aeStatus, int(p.settings.aeMode));
            if (once && current && time() == tmin && gain() == gmin) {
                ORVIKCAM_LOG_IF(kLogNormalMask, "%s: once exit without stable, over exposure, nBri = %d, threshold = %d",
                                "AutoExposure", nBri, int(p.settings.aeThreshold));
                p.aeStatus = 0;
                return -1;
            }
            // There is no unsaturated reference to work from yet, so what the policy may move
            // drops to its minimum. Otherwise the search goes on from its earlier points.
            if (p.aeStatus == 0 || (p.aeStatus == 1 && p.aeRefBri[0] > kOverExposed)) {
                if (policy != 2)
                    time() = tmin;
                if (policy != 0)
                    gain() = std::uint16_t(gmin);
                return 0;
            }
        }
        // A time off the flicker periods is moved onto one at once, and the search starts over
        // because its references no longer fit. Differences under 10 us are left alone: in mode 0,
        // 8340 stays and 9000 becomes 8333.
        if (flicker() && policy != 2) {
            const std::uint32_t r = rounded(time());
            if ((r > time() ? r - time() : time() - r) >= 10) {
                time() = r;
                p.aeStatus = 0;
                return 0;
            }
        }
        if (policy != 2 && (time() < tmin || time() > tmax)) {
            time() = time() < tmin ? tmin : tmax;
            p.aeStatus = 0;
            return 0;
        }
        if (policy != 0 && (gain() < gmin || gain() > gmax)) {
            gain() = std::uint16_t(gain() < gmin ? gmin : gmax);
            p.aeStatus = 0;
            return 0;
        }
        // A gain tuned at a held time (statuses 3 and 4, or on target) stays:
        // folding it into the time would undo the tuning frame after frame.
        const bool tuned = p.aeStatus == 3 || p.aeStatus == 4
                           || std::abs(std::max(nBri, 1) - target) < int(p.settings.aeThreshold);
        if ((!tuned && foldGain()) || foldTime()) {
            p.aeStatus = 0;
            return 0;
        }
        if (!current)
            return 0;
        if (nBri == 0)
            nBri = 1;
        const int threshold = int(p.settings.aeThreshold);
        // The limit itself is outside: with a target of 120 and a threshold of 10, readings of 111
        // to 129 are stable.
        if (std::abs(nBri - target) < threshold) {
            p.aeStatus = 0;
            p.aeStable = 1;
            ORVIKCAM_LOG_IF(kLogNormalMask,
                            once ? "%s: stable now, once finish, nBri = %d, threshold = %d"
                                 : "%s: stable now, nBri = %d, threshold = %d",
                            "AutoExposure", nBri, threshold);
            return 1;
        }
        const bool darker = nBri < target;
        // Once mode must also end when the target is out of reach, so it gives up with -1 when the
        // policy has no room left in the needed direction.
        if (once) {
            bool limit = false;
            if (policy == 0)
                limit = darker ? time() == tmax : time() == tmin;
            else if (policy == 2)
                limit = darker ? gain() == gmax : gain() == gmin;
            else
                limit = darker ? (time() == tmax && gain() == gmax) : (time() == tmin && gain() == gmin);
            if (limit) {
                ORVIKCAM_LOG_IF(kLogNormalMask,
                                darker ? "%s: once exit without stable, too dark, nBri = %d, threshold = %d"
                                       : "%s: once exit without stable, too bright, nBri = %d, threshold = %d",
                                "AutoExposure", nBri, threshold);
                p.aeStatus = 0;
                return -1;
            }
        }
        if ((p.aeStatus == 3 || p.aeStatus == 4) && policy != 1)
            return 0;
        if (p.aeStatus >= 1 && p.aeStatus <= 4 && conditionChanged(nBri)) {
            ORVIKCAM_LOG_IF(kLogNormalMask, "%s: condition change from %d, nBri = %d", "AutoExposure", p.aeStatus, nBri);
            // When restart returns true, slot 0 and status 1 are set and control goes on to the
            // proportional step below.
            if (!restart(nBri))
                return 0;
        } else if (p.aeStatus == 0) {
            setPoint(0, nBri);
            p.aeStatus = 1;
        } else if (p.aeStatus == 1) {
            const int B0 = p.aeRefBri[0];
            const bool crossed = (B0 > target && darker) || (B0 < target && !darker);
            const bool moved = p.aeRefExpoTime[0] != std::int32_t(time()) || p.aeRefGain[0] != gain();
            // A crossing makes a bracket only if time or gain changed in between. If neither did,
            // the light changed, and the reference is just replaced.
            if (crossed && moved) {
                bracketWith(0, darker, nBri);
                p.aeStatus = 2;
            } else {
                setPoint(0, nBri);
            }
        } else if (p.aeStatus == 2) {
            setPoint(darker ? 0 : 1, nBri);
            p.aeLastBri = nBri;
            const std::int64_t P = rounded(1);
            // Whole periods of 25000/3 us are 8333 or 8334 apart.
            const std::int64_t span = std::int64_t(p.aeRefExpoTime[1]) - p.aeRefExpoTime[0];
            // The bracket is one period wide, so there is no time left to try between its ends.
            // The darker time is held from here on, and slot 2 becomes the base for tuning the
            // gain.
            if (policy == 1 && flicker() && (span == P || span == P + 1)
                && std::int32_t(time()) == p.aeRefExpoTime[0]) {
                p.aeRefBri[2] = nBri;
                p.aeRefExpoTime[2] = p.aeRefExpoTime[0];
                p.aeRefGain[2] = gmin;
                p.aeStatus = 3;
            }
        } else if (p.aeStatus == 3) {
            const int B2 = p.aeRefBri[2];
            const bool crossed = (B2 > target && darker) || (B2 < target && !darker);
            const bool sameGain = p.aeRefGain[2] == gain();
            if (crossed && !sameGain) {
                bracketWith(2, darker, nBri);
                p.aeStatus = 4;
            } else if (sameGain && p.aeRefExpoTime[2] == std::int32_t(time())) {
                p.aeRefBri[2] = nBri;
            } else {
                setPoint(2, nBri);
            }
        } else {
            setPoint(darker ? 2 : 3, nBri);
            p.aeLastBri = nBri;
        }
        std::uint32_t t = time();
        std::int32_t g = gain();
        if (p.aeStatus == 1) {
            proportional(t, g);
        } else if (p.aeStatus == 2) {
            bracketed(t, g);
        } else if (p.aeStatus == 3) {
            // The time stays at that of slot 2 and only the gain moves: a target of 120, a reading
            // of 100 and a gain of 100 give 120.
            t = rounded(std::uint32_t(p.aeRefExpoTime[2]));
            g = std::int32_t(std::min(double(target) / double(std::max(p.aeRefBri[2], 1)), 10.0) * p.aeRefGain[2]);
        } else {
            t = rounded(std::uint32_t(p.aeRefExpoTime[2]));
            g = std::int32_t(interpolate(p.aeRefGain[2], p.aeRefGain[3], 2, 3, true));
        }
        if (policy != 2)
            t = rounded(t);
        // A result equal to the present settings would repeat the same exposure, so once mode ends
        // here instead of waiting for a change that won't come.
        if (once) {
            const bool same = policy == 0   ? t == time()
                              : policy == 2 ? g == gain()
                                            : (t == time() && g == gain());
            if (same) {
                ORVIKCAM_LOG_IF(kLogNormalMask,
                                "%s: once exit without stable, step is too big and cal result is the same as the "
                                "last one, nBri = %d, threshold = %d",
                                "AutoExposure", nBri, threshold);
                p.aeStatus = 0;
                return -1;
            }
        }
        if (policy != 2)
            time() = std::clamp(t, tmin, tmax);
        if (policy != 0)
            gain() = std::uint16_t(std::clamp(g, gmin, gmax));
        // Without flicker rounding the policy's order is enforced after the clamp: gain stays at
        // its minimum while the time has room, or the time at its minimum while the gain has room.
        if (!flicker()) {
            if (policy == 1 && time() < tmax)
                gain() = std::uint16_t(gmin);
            if (policy == 3 && gain() < gmax)
                time() = p.aeMinTime;
        }
        return 0;
    }
};

} // namespace

// Runs one search step on a frame and returns the event to report, or 0. An aeMode of 0 turns it
// off; 2 searches until it converges or gives up and then resets the mode to 0; other modes go on
// searching and report each stable reading.
template <typename Sample>
std::uint32_t AutoExposure(PlProc<Sample> *p, const Sample *frame, int width, int height, const AeRect *roi,
                           const FrameInfo &info, std::uint32_t received)
{
    if (!p || !frame || p->settings.aeMode == 0)
        return 0;
    const int nBri = meter(p, frame, width, height, roi, info, received);
    if (nBri < 0)
        return 0;
    // The pass over the pixels is finished by now, so the mutex is held only for the search and
    // the mode change.
    std::lock_guard<std::mutex> lock(p->settingsMutex);
    const std::uint32_t lf = p->settings.lightFrequency;
    // The fields are filled by position, so this list must follow the order of Search's members.
    // Policies above 3 act as 3, and both time limits are rounded like the times compared with
    // them.
    Search<Sample> s{*p,
                     std::min<int>(p->settings.aePolicy, 3),
                     lf,
                     antiFlickerRound(lf, p->aeMinTime, p->exposureMax),
                     antiFlickerRound(lf, p->aeMaxTime, p->exposureMax),
                     p->aeMinGain,
                     p->aeMaxGain,
                     p->settings.aeTarget};
    const int result = s.step(nBri, info);
    if (p->settings.aeMode == 2) {
        if (result == 0)
            return 0;
        p->settings.aeMode = 0;
        return result > 0 ? kAeEventConverged : kAeEventOnceFailed;
    }
    return result > 0 ? kAeEventConverged : 0;
}

// The template's body is in this source, so both sample types are instantiated here for callers in
// other sources to link to.
template std::uint32_t AutoExposure(PlProc8 *, const std::uint8_t *, int, int, const AeRect *, const FrameInfo &,
                                    std::uint32_t);
template std::uint32_t AutoExposure(PlProc16 *, const std::uint16_t *, int, int, const AeRect *, const FrameInfo &,
                                    std::uint32_t);

} // namespace orvikcam
