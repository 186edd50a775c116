/*
 * Turns calibration sums and frames into the correction data a processor object holds: flat-field
 * gains, dark planes, the defect list, black levels and white-balance gains. The public entries
 * forward to templates over the sample type, so 8-bit and 16-bit processors share one
 * implementation. Sums must be accumulated before the call, and the defect search reads the dark
 * frame already stored in the processor. The table builders set their ready flags last, once the
 * data is written. White balance ends in ApplyWhiteBalanceGain, the same path that gains set
 * directly take.
 */
#include "orvikcamlog.h"
#include "kernels.h"

#include "colourstage.h"
#include "plproc.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

namespace orvikcam {

namespace {

// Buffers grow but do not shrink: one that is large enough is kept with its old contents. A
// request for 0 bytes counts as failure.
bool ensure(AlignedBuffer &buffer, std::size_t bytes)
{
    return bytes != 0 && (buffer.size() >= bytes || buffer.allocate(bytes));
}

// Sizes tables for the model's full frame, so a later, larger region needs no new allocation. A
// 1000 x 1000 frame on a 4000 x 3000 model gives 12,000,000 pixels; if either model dimension is
// unset, the frame's own size decides.
template <typename Sample>
std::size_t fullFramePixels(const PlProc<Sample> *proc, int width, int height)
{
    const std::size_t full = proc->modelMaxWidth > 0 && proc->modelMaxHeight > 0
                                 ? std::size_t(proc->modelMaxWidth) * std::size_t(proc->modelMaxHeight)
                                 : 0;
    return std::max(full, std::size_t(width) * std::size_t(height));
}

// 0xFFFFFFFF >> bits with the depth limited to the processor's sample width.
template <typename Sample>
std::uint32_t gainCap(int bits)
{
    // The clamp also keeps the shift between 1 and the sample width. For 12 bits the cap is
    // 0xFFFFF, and that times the largest sample, 4095, still fits 32 bits.
    const int b = std::clamp(bits, 1, kSampleBits<Sample>);
    return 0xFFFFFFFFu >> b;
}

// Gain that lifts or lowers one pixel to its channel's mean, in fixed point with 4096 as 1.0. A
// channel sum of 4000 over 4 pixels and a pixel of 500 give 4000 x 4096 / (4 x 500) = 8192, a gain
// of 2. A pixel of 0 is divided as 1.
std::uint32_t gainOf(double channelSum, double channelCount, std::uint32_t a, std::uint32_t cap)
{
    const double g = channelSum * 4096.0 / (channelCount * double(a ? a : 1));
    // The cap is compared in double, before the cast, because converting a double beyond the
    // integer's range is undefined.
    return g > double(cap) ? cap : std::uint32_t(g);
}

// Colour of an output component: 0 red, 1 green, 2 blue.
int colourOfComponent(int component, bool bgr)
{
    if (component == 1)
        return 1;
    // Component 2 is red in BGR order and component 0 is red in RGB order; both make the
    // comparison true. The other outer component is blue.
    return (component == 2) == bgr ? 0 : 2;
}

// Two passes over the mosaic: the first gathers sum and pixel count per colour channel, the second
// divides each channel's mean by each pixel. Both must use the same table lookup, or a pixel would
// be scaled to another channel's mean.
template <typename Sample>
void buildGainBayer(PlProc<Sample> *proc, int width, int height, const std::uint32_t *sums)
{
    if (!proc || !sums || width <= 0 || height <= 0)
        return;
    const int code = proc->bayerCode & 3;
    const std::uint8_t *table = proc->BayerChannelTable;
    double S[3] = {0, 0, 0}, N[3] = {0, 0, 0};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Each pattern code owns four entries, with column parity as the high bit and row
            // parity as the low one: code 1, x = 3, y = 2 reads entry 4 + 2 + 0 = 6. The remainder
            // keeps k inside the three-element arrays.
            const int k = table[code * 4 + (x & 1) * 2 + (y & 1)] % 3;
            S[k] += double(sums[std::size_t(y) * width + x]);
            N[k] += 1;
        }
    // A channel that is dark or has no pixels, as in a one-row image, has no usable mean. Past
    // this test each N[k] is above 0, so gainOf does not divide by zero.
    if (!(S[0] > 0 && S[1] > 0 && S[2] > 0))
        return;
    if (!ensure(proc->flatGains, fullFramePixels(proc, width, height) * sizeof(std::uint32_t))) {
        ORVIKCAM_LOG_IF(::orvikcam::kLogErrorMask, "%s: no gain table for %d x %d", "BuildFlatFieldGainBayer", width, height);
        return;
    }
    const std::uint32_t cap = gainCap<Sample>(proc->bitDepth);
    std::uint32_t *gains = proc->flatGains.template as<std::uint32_t>();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Gains are packed by the width of this frame, though the buffer may be sized for the
            // full one.
            const std::size_t i = std::size_t(y) * width + x;
            const int k = table[code * 4 + (x & 1) * 2 + (y & 1)] % 3;
            gains[i] = gainOf(S[k], N[k], sums[i], cap);
        }
    proc->flatFieldReady = true;
    proc->calibrationDone = true;
}

// Reads interleaved sums and writes three separate gain planes. Each component is scaled to its
// own mean, so S and sums share the index c, and only the destination plane depends on the
// component order.
template <typename Sample>
void buildGainRgb(PlProc<Sample> *proc, int width, int height, const std::uint32_t *sums)
{
    if (!proc || !sums || width <= 0 || height <= 0)
        return;
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    double S[3] = {0, 0, 0};
    for (std::size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c)
            S[c] += double(sums[i * 3 + c]);
    if (!(S[0] > 0 && S[1] > 0 && S[2] > 0))
        return;
    // This is also the distance between planes, so a reader must step by the full-frame pixel
    // count and not by width x height.
    const std::size_t plane = fullFramePixels(proc, width, height);
    if (!ensure(proc->flatGains, plane * 3 * sizeof(std::uint32_t))) {
        ORVIKCAM_LOG_IF(::orvikcam::kLogErrorMask, "%s: no gain planes for %d x %d", "BuildFlatFieldGainRgb", width, height);
        return;
    }
    const std::uint32_t cap = gainCap<Sample>(proc->bitDepth);
    const double N = double(pixels);
    std::uint32_t *planes = proc->flatGains.template as<std::uint32_t>();
    for (int c = 0; c < 3; ++c) {
        // Planes lie in red, green, blue order for both layouts: in BGR order c = 0 is blue and
        // starts at 2 x plane.
        std::uint32_t *out = planes + std::size_t(colourOfComponent(c, proc->bgr)) * plane;
        for (std::size_t i = 0; i < pixels; ++i)
            out[i] = gainOf(S[c], N, sums[i * 3 + c], cap);
    }
    proc->flatFieldReady = true;
    proc->calibrationDone = true;
}

template <typename Sample>
void averageFramesRgb(PlProc<Sample> *proc, int width, int height, const std::uint32_t *sums)
{
    // The frame count is the divisor below, so a count of 0 has to stop here.
    if (!proc || !sums || width <= 0 || height <= 0 || proc->calibrationFrames == 0)
        return;
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    const std::size_t plane = fullFramePixels(proc, width, height);
    // All planes are secured before the first is written, so a failed allocation cannot leave a
    // partly updated set.
    for (AlignedBuffer &b : proc->darkPlanes)
        if (!ensure(b, plane)) {
            ORVIKCAM_LOG_IF(::orvikcam::kLogErrorMask, "%s: no dark planes for %d x %d", "AverageCalibrationFramesRgb", width, height);
            return;
        }
    const std::uint32_t frames = proc->calibrationFrames;
    for (int c = 0; c < 3; ++c) {
        std::uint8_t *out = proc->darkPlanes[colourOfComponent(c, proc->bgr)].data();
        // Levels are stored as bytes for either sample type, truncated and capped: a sum of 1023
        // over 8 frames gives 127.
        for (std::size_t i = 0; i < pixels; ++i)
            out[i] = std::uint8_t(std::min<std::uint32_t>(sums[i * 3 + c] / frames, 255));
    }
    proc->darkFieldReady = true;
    proc->calibrationDone = true;
}

// Lists pixels of the stored dark frame that stand out above its mean. It works on brightness in
// 8-bit units and appends to the defect list without clearing it, so entries from earlier calls
// remain.
template <typename Sample>
void detectDefects(PlProc<Sample> *proc, int width, int height)
{
    // Two rows at the top and bottom are skipped, so 4 rows or fewer leave nothing to test. A
    // narrow width needs no test, as its column loops are just empty.
    if (!proc || width <= 0 || height <= 4)
        return;
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    if (proc->darkFrame.size() < pixels * sizeof(Sample))
        return;
    const Sample *dark = proc->darkFrame.template as<Sample>();
    const bool mono = (proc->modelFlags & MF_MONO) != 0;
    const int code = proc->bayerCode & 3;
    const double weights[3] = {0.299, 0.587, 0.114};
    // A mosaic sample is weighted by its colour's share in luma, so the same raw excess counts for
    // more in green than in blue. Monochrome samples are taken as they are.
    const auto value = [&](int x, int y) {
        const double s = double(dark[std::size_t(y) * width + x]);
        if (mono)
            return s;
        const int component = proc->BayerChannelTable[code * 4 + (x & 1) * 2 + (y & 1)] % 3;
        return s * weights[colourOfComponent(component, proc->bgr)];
    };
    double sum = 0;
    for (int y = 2; y < height - 2; ++y)
        for (int x = 2; x < width - 2; ++x)
            sum += value(x, y);
    const int bits = std::clamp<int>(proc->bitDepth, 1, kSampleBits<Sample>);
    // Brings deeper samples to 8-bit units so that the limits 64 and 16 suit each depth: at 12
    // bits the scale is 16. With a monochrome mean of 10, a sample of 420 gives 26.25 and is
    // listed, while 416 gives exactly 26 and is not.
    const double scale = bits > 8 ? double(1u << (bits - 8)) : 1.0;
    const double mean = sum / double(pixels) / scale;
    // A frame this bright is not treated as dark, and the list stays as it was.
    if (mean > 64)
        return;
    // A failed allocation stops appending; what is listed stays.
    try {
        for (int y = 2; y < height - 2; ++y)
            for (int x = 2; x < width - 2; ++x)
                if (value(x, y) / scale > mean + 16 && x <= 0xFFFF && y <= 0xFFFF)
                    proc->defects.push_back({std::uint16_t(x), std::uint16_t(y)});
    } catch (const std::bad_alloc &) {
        ORVIKCAM_LOG_IF(::orvikcam::kLogErrorMask, "%s: defect list full at %zu entries", "DetectDefectPixels", proc->defects.size());
    }
}

// sum / count in double, truncated, 0 for no count or no number, within 0..65535.
std::uint16_t levelOf(double sum, std::uint32_t count)
{
    if (count == 0)
        return 0;
    const double v = sum / double(count);
    // Written as a negation so that a NaN, which fails every comparison, also ends as 0.
    if (!(v > 0))
        return 0;
    return v >= 65535.0 ? 65535 : std::uint16_t(v);
}

// Stores the channel means as black levels in the settings and, if the device balances black
// itself, passes it the same values. The hook receives a local array, so it must not keep the
// pointer after returning.
template <typename Sample>
void blackBalance(PlProc<Sample> *proc, const double sums[3], const std::uint32_t counts[3])
{
    if (!proc || !sums || !counts)
        return;
    std::uint16_t levels[3];
    for (int c = 0; c < 3; ++c)
        levels[c] = levelOf(sums[c], counts[c]);
    std::copy(levels, levels + 3, proc->settings.blackLevel);
    if (proc->deviceBlackBalance && proc->hooks.deviceBlackBalance)
        proc->hooks.deviceBlackBalance(proc->hooks.context, levels);
}

// Truncated to an integer; anything outside the signed 32-bit range (or not a number) counts as 0.
std::int32_t gainFromDouble(double g)
{
    // The bounds are open and one beyond the integer range because truncation follows:
    // -2147483648.5 still converts to the lowest integer. NaN fails both comparisons.
    if (!(g > -2147483649.0 && g < 2147483648.0))
        return 0;
    return std::int32_t(g);
}

template <typename Sample>
void whiteBalance(PlProc<Sample> *proc, const double sums[3], const std::uint32_t counts[3])
{
    if (!proc || !sums || !counts)
        return;
    double m[3];
    for (int c = 0; c < 3; ++c)
        m[c] = counts[c] ? sums[c] / double(counts[c]) : 0.0;
    const double tiny = std::ldexp(1.0, -23);
    if (m[0] <= tiny || m[2] <= tiny)
        m[0] = 1e-10;
    // The means come from the frame before its white-balance tables, so the
    // gains follow from the model's base gains, not from the current ones.
    const double gR = proc->baseWbGain[0], gG = proc->baseWbGain[1], gB = proc->baseWbGain[2];
    // Green stays at 256, which is 1.0, and the others are matched to it. With equal base gains,
    // means of 80, 100 and 50 give 320, 256 and 512.
    int gains[3] = {gainFromDouble(m[1] * gG * 256.0 / (gR * m[0])), 256,
                    gainFromDouble(m[1] * gG * 256.0 / (gB * m[2]))};
    // Both are reset together, since correcting one channel alone would tint the picture.
    if (gains[0] <= 0 || gains[2] <= 0)
        gains[0] = gains[2] = 256;
    ApplyWhiteBalanceGain(proc, gains);
}

template <typename Sample>
void applyWhiteBalanceGain(PlProc<Sample> *proc, const int gains[3])
{
    if (!proc || !gains)
        return;
    storeWhiteBalanceGains(proc, gains);
}

} // namespace

void BuildFlatFieldGainBayer(PlProc8 *proc, int width, int height, const std::uint32_t *sums)
{
    buildGainBayer(proc, width, height, sums);
}
void BuildFlatFieldGainBayer(PlProc16 *proc, int width, int height, const std::uint32_t *sums)
{
    buildGainBayer(proc, width, height, sums);
}
// The B forms run the same template as the plain ones, so a change there reaches both.
void BuildFlatFieldGainBayerB(PlProc8 *proc, int width, int height, const std::uint32_t *sums)
{
    buildGainBayer(proc, width, height, sums);
}
void BuildFlatFieldGainBayerB(PlProc16 *proc, int width, int height, const std::uint32_t *sums)
{
    buildGainBayer(proc, width, height, sums);
}

void BuildFlatFieldGainRgb(PlProc8 *proc, int width, int height, const std::uint32_t *sums)
{
    buildGainRgb(proc, width, height, sums);
}
void BuildFlatFieldGainRgb(PlProc16 *proc, int width, int height, const std::uint32_t *sums)
{
    buildGainRgb(proc, width, height, sums);
}
void BuildFlatFieldGainRgbB(PlProc8 *proc, int width, int height, const std::uint32_t *sums)
{
    buildGainRgb(proc, width, height, sums);
}
void BuildFlatFieldGainRgbB(PlProc16 *proc, int width, int height, const std::uint32_t *sums)
{
    buildGainRgb(proc, width, height, sums);
}

void AverageCalibrationFramesRgb(PlProc8 *proc, int width, int height, const std::uint32_t *sums)
{
    averageFramesRgb(proc, width, height, sums);
}
void AverageCalibrationFramesRgbB(PlProc8 *proc, int width, int height, const std::uint32_t *sums)
{
    averageFramesRgb(proc, width, height, sums);
}

// Bgr and Rgb in these names do not select anything: the component order comes from the
// processor's bgr flag, and both names run the same search.
void DetectDefectPixels8Bgr(PlProc8 *proc, int width, int height)
{
    detectDefects(proc, width, height);
}
void DetectDefectPixels8Rgb(PlProc8 *proc, int width, int height)
{
    detectDefects(proc, width, height);
}
void DetectDefectPixels16Bgr(PlProc16 *proc, int width, int height)
{
    detectDefects(proc, width, height);
}
void DetectDefectPixels16Rgb(PlProc16 *proc, int width, int height)
{
    detectDefects(proc, width, height);
}

void SetBlackBalanceFromSums(PlProc8 *proc, const double sums[3], const std::uint32_t counts[3])
{
    blackBalance(proc, sums, counts);
}
void SetBlackBalanceFromSums16(PlProc16 *proc, const double sums[3], const std::uint32_t counts[3])
{
    blackBalance(proc, sums, counts);
}

void SetWhiteBalanceFromSums(PlProc8 *proc, const double sums[3], const std::uint32_t counts[3])
{
    whiteBalance(proc, sums, counts);
}
void SetWhiteBalanceFromSums(PlProc16 *proc, const double sums[3], const std::uint32_t counts[3])
{
    whiteBalance(proc, sums, counts);
}
void SetWhiteBalanceFromSumsB(PlProc8 *proc, const double sums[3], const std::uint32_t counts[3])
{
    whiteBalance(proc, sums, counts);
}
void SetWhiteBalanceFromSumsB(PlProc16 *proc, const double sums[3], const std::uint32_t counts[3])
{
    whiteBalance(proc, sums, counts);
}

// Used by callers with ready gains and by whiteBalance above. Overloading on the processor type
// lets that template call it for either sample width.
void ApplyWhiteBalanceGain(PlProc8 *proc, const int gains[3])
{
    applyWhiteBalanceGain(proc, gains);
}
void ApplyWhiteBalanceGain(PlProc16 *proc, const int gains[3])
{
    applyWhiteBalanceGain(proc, gains);
}

} // namespace orvikcam
