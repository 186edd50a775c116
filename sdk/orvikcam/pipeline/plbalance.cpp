/*
 * Measures white and black balance over a stored region of a frame, and applies black levels and
 * white-balance tables to raw samples. A measurement first maps the region to the frame, then
 * takes colour sums either from the camera's data behind the samples or by walking the samples,
 * and passes sums and counts to the setters for the processor's gains or levels. Measured regions
 * count their rows from the last buffer row, while the apply functions run over the whole buffer
 * in place. The PL_ functions only raise request flags on the processor and measure nothing
 * themselves.
 */
#include "plbalance.h"

#include "frameutils.h"
#include "kernels.h"
#include "modelrecord.h"
#include "orvikcamlog.h"

#include <algorithm>
#include <cstring>

namespace orvikcam {

namespace {

// Colour (0 red, 1 green, 2 blue) of the site at (column, row) parity for a Bayer code.
struct SiteColours {
    // Indexed by code x 4 + column parity x 2 + row parity: code 1 at an odd column and even row
    // reads entry 6.
    std::uint8_t table[16];
    SiteColours() { fillBayerChannelTable(table, false); }
    int at(int code, int x, int y) const { return table[(code & 3) * 4 + (x & 1) * 2 + (y & 1)]; }
};

const SiteColours &siteColours()
{
    static const SiteColours colours;
    return colours;
}

template <typename Sample>
bool monoModel(const PlProc<Sample> *p)
{
    return (p->modelFlags & MF_MONO) != 0;
}

// The processor's inclusive region as an exclusive one.
PixelRect exclusive(const PixelRect &r)
{
    return {r.left, r.top, r.right + 1, r.bottom + 1};
}

// The frame's hardware region and unreduced size.
template <typename Sample>
struct FrameGeometry {
    PixelRect roi{};
    // Points at this object's own roi, or stays null when no frame region is set. A copied
    // FrameGeometry would still point into the original, so use it where it was built.
    const PixelRect *roiPtr = nullptr;
    int width = 0, height = 0; // as the camera sent it
    int factor = 1;
    explicit FrameGeometry(const PlProc<Sample> *p)
    {
        width = p->procWidth;
        height = p->procHeight;
        if (p->hasFrameRegion) {
            roi = exclusive(p->frameRegion);
            roi.right = std::min(roi.right, p->procWidth);
            roi.bottom = std::min(roi.bottom, p->procHeight);
            roiPtr = &roi;
            width = roi.right - roi.left;
            height = roi.bottom - roi.top;
        }
        factor = p->binning > 1 ? p->binning : 1;
    }
};

// The camera's six sums behind the samples (offsets 24..64), when the frame
// as received covers them.
bool trailerSums(const void *frame, std::size_t sampleBytes, std::uint32_t received, std::int64_t out[6])
{
    // Six 8-byte sums from offset 24 end at 72: a frame with 800000 sample bytes needs at least
    // 800072 received. A count of 0 is refused.
    if (!frame || received == 0 || std::size_t(received) < sampleBytes + 72)
        return false;
    const auto *t = static_cast<const std::uint8_t *>(frame) + sampleBytes;
    for (int i = 0; i < 6; ++i) {
        std::uint64_t u = 0;
        // Assembled byte by byte as little-endian, so neither the alignment of the trailer nor the
        // host's byte order matters; the cast below restores the sign.
        for (int b = 0; b < 8; ++b)
            u |= std::uint64_t(t[24 + 8 * i + b]) << (8 * b);
        out[i] = std::int64_t(u);
    }
    return true;
}

// The frame reports the result once, through ReportWhiteBalance: the store's
// own notifications are held back while the gains are applied.
template <typename Sample>
void whiteBalanceFromSums(PlProc<Sample> *p, const double sums[3], const std::uint32_t counts[3])
{
    // The destructor puts both hooks back on any way out of the function, so the setter runs
    // without them and later reports still have them. Hooks replaced in between would be
    // overwritten by the saved ones.
    struct Quiet {
        PlProc<Sample> *p;
        decltype(p->hooks.tempTintDone) tempTint;
        decltype(p->hooks.wbGainsDone) gains;
        explicit Quiet(PlProc<Sample> *proc) : p(proc), tempTint(proc->hooks.tempTintDone), gains(proc->hooks.wbGainsDone)
        {
            p->hooks.tempTintDone = nullptr;
            p->hooks.wbGainsDone = nullptr;
        }
        ~Quiet()
        {
            p->hooks.tempTintDone = tempTint;
            p->hooks.wbGainsDone = gains;
        }
    } quiet(p);
    if (p->bgr)
        SetWhiteBalanceFromSumsB(p, sums, counts);
    else
        SetWhiteBalanceFromSums(p, sums, counts);
}

template <typename Sample>
void blackBalanceFromSums(PlProc<Sample> *p, const double sums[3], const std::uint32_t counts[3])
{
    if constexpr (sizeof(Sample) == 1)
        SetBlackBalanceFromSums(p, sums, counts);
    else
        SetBlackBalanceFromSums16(p, sums, counts);
}

std::uint32_t areaOf(const BalanceRegion &r)
{
    // Needs left < right and top < bottom, which PrepareBalanceRegion ensures; a negative extent
    // would wrap to a huge count.
    return std::uint32_t(r.right - r.left) * std::uint32_t(r.bottom - r.top);
}

// Device sums at trailer entries first..first + 2 (red, green, blue), counts the area.
bool deviceSums(const char *name, const void *frame, std::size_t sampleBytes, std::uint32_t received, int first,
                const BalanceRegion &r, double sums[3], std::uint32_t counts[3])
{
    std::int64_t t[6];
    if (!trailerSums(frame, sampleBytes, received, t)) {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: no statistics behind the frame", name);
        return false;
    }
    for (int c = 0; c < 3; ++c) {
        sums[c] = double(t[first + c]);
        // Each colour gets the whole area as its count, whereas bayerSums counts sites: for 100 x
        // 100 samples this gives 10000 three times, the walk 2500 red, 5000 green and 2500 blue.
        counts[c] = areaOf(r);
    }
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %f, %f, %f", name, sums[0], sums[1], sums[2]);
    return true;
}

// Sums by site colour over a raw region whose rows count from the last raw row.
template <typename Sample>
void bayerSums(const Sample *raw, int w, int h, int code, const BalanceRegion &r, double sums[3],
               std::uint32_t counts[3])
{
    const SiteColours &sites = siteColours();
    for (int y = r.top; y < r.bottom; ++y) {
        const int row = h - 1 - y;
        const Sample *s = raw + std::size_t(row) * std::size_t(w);
        for (int x = r.left; x < r.right; ++x) {
            // The colour follows the buffer row, not y: with h = 480, y = 0 is row 479, an odd
            // row.
            const int c = sites.at(code, x, row);
            sums[c] += s[x];
            ++counts[c];
        }
    }
}

// The processor's region for a raw frame of w x h (reduced) samples; false: stop.
template <typename Sample>
bool rawRegion(const char *name, const PlProc<Sample> *p, const PixelRect &stored, int w, int h, bool device,
               BalanceRegion *r)
{
    const FrameGeometry<Sample> g(p);
    if (!PrepareBalanceRegion(name, exclusive(stored), g.roiPtr, g.factor, g.width, g.height, device, r))
        return false;
    if (!device) { // never beyond the samples given
        r->right = std::min(r->right, w);
        r->bottom = std::min(r->bottom, std::min(h, r->height));
        if (r->left >= r->right || r->top >= r->bottom)
            return false;
        // The walks mirror rows about this height, so it must not exceed the rows present in the
        // buffer.
        r->height = std::min(r->height, h);
    }
    return true;
}

// Bytes of the samples in front of the trailer: the frame as the camera sent it.
template <typename Sample>
std::size_t sentBytes(const PlProc<Sample> *p)
{
    const FrameGeometry<Sample> g(p);
    // Built from the geometry, not from a caller's w and h: a reduced frame is smaller than what
    // was sent, and the trailer sits behind the latter.
    return std::size_t(std::max(g.width, 0)) * std::size_t(std::max(g.height, 0)) * sizeof(Sample);
}

template <typename Sample>
std::uint8_t frameCode(const PlProc<Sample> *p)
{
    // A region that starts on an odd column or row shifts the colour pattern, so its first sample
    // needs a different code than the full frame's.
    return p->hasFrameRegion ? BayerCodeAtOffset(p->bayerCode, p->frameRegion.left, p->frameRegion.top)
                             : p->bayerCode;
}

void bitmapSums(const PlProc8 *p, const std::uint8_t *image, int w, const BalanceRegion &r, double sums[3],
                std::uint32_t counts[3])
{
    const int P = p->samplesPerPixel;
    const std::size_t stride = rowStride<std::uint8_t>(std::size_t(w), std::size_t(P));
    // Index 1 is green in either order; only red and blue swap places.
    const int red = p->bgr ? 2 : 0, blue = p->bgr ? 0 : 2;
    for (int y = r.top; y < r.bottom; ++y) {
        const std::uint8_t *row = image + std::size_t(r.height - 1 - y) * stride;
        for (int x = r.left; x < r.right; ++x) {
            const std::uint8_t *px = row + std::size_t(x) * std::size_t(P);
            sums[0] += px[red];
            sums[1] += px[1];
            sums[2] += px[blue];
        }
    }
    const std::uint32_t n = areaOf(r);
    counts[0] = counts[1] = counts[2] = n;
}

template <typename Sample>
void subtractBlack(std::uint8_t code, const std::uint16_t levels[3], int w, int h, Sample *raw)
{
    if (!levels || !raw || w <= 0 || h <= 0)
        return;
    const SiteColours &sites = siteColours();
    for (int y = 0; y < h; ++y) {
        Sample *row = raw + std::size_t(y) * std::size_t(w);
        // Colours repeat every two columns, so two lookups serve the whole row. A sample at or
        // below its level becomes 0 instead of wrapping: level 10 turns 7 into 0 and 50 into 40.
        const Sample lv[2] = {Sample(levels[sites.at(code, 0, y)]), Sample(levels[sites.at(code, 1, y)])};
        for (int x = 0; x < w; ++x) {
            const Sample l = lv[x & 1];
            row[x] = row[x] > l ? Sample(row[x] - l) : Sample(0);
        }
    }
}

// Each sample is used as an index without a range check, so every table needs an entry for the
// highest value raw can hold: 256 entries for bytes, 4096 for 12-bit data.
template <typename Sample>
void wbTables(std::uint8_t code, const Sample *red, const Sample *green, const Sample *blue, int w, int h, Sample *raw)
{
    if (!red || !green || !blue || !raw || w <= 0 || h <= 0)
        return;
    const Sample *tables[3] = {red, green, blue};
    const SiteColours &sites = siteColours();
    for (int y = 0; y < h; ++y) {
        Sample *row = raw + std::size_t(y) * std::size_t(w);
        const Sample *t[2] = {tables[sites.at(code, 0, y)], tables[sites.at(code, 1, y)]};
        for (int x = 0; x < w; ++x)
            row[x] = t[x & 1][row[x]];
    }
}

template <typename Sample>
HRESULT request(PlProc<Sample> *p, const char *name, bool white)
{
    if (!p)
        return E_UNEXPECTED;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s", name);
    if (white) {
        // Only white balance is refused on mono models; black balance serves them too, through
        // BlackBalanceInitMono.
        if (monoModel(p))
            return E_NOTIMPL;
        p->wbOnceRequested = true;
    } else {
        p->bbOnceRequested = true;
    }
    return S_OK;
}

} // namespace

// Expects right and bottom exclusive and turns the region into frame coordinates. A region that
// leaves roi is an error, while without roi it is clipped to the frame. Device measurements keep
// unreduced coordinates; others are divided by factor. out is written only on success, and its
// height is the one the region's rows are mirrored about.
bool PrepareBalanceRegion(const char *name, const PixelRect &region, const PixelRect *roi, int factor,
                          int frameWidth, int frameHeight, bool device, BalanceRegion *out)
{
    if (!out)
        return false;
    BalanceRegion r{region.left, region.top, region.right, region.bottom, frameWidth, frameHeight};
    if (roi) {
        if (r.left < roi->left || roi->right < r.right || r.top < roi->top || roi->bottom < r.bottom) {
            ORVIKCAM_LOG_IF(kLogErrorMask, "%s: bad rc, ae = [%d, %d, %d, %d], roi = [%d, %d, %d, %d]", name,
                            region.left, region.top, region.right, region.bottom, roi->left, roi->top, roi->right,
                            roi->bottom);
            return false;
        }
        r.left -= roi->left;
        r.right -= roi->left;
        r.top -= roi->top;
        r.bottom -= roi->top;
        r.width = roi->right - roi->left;
        r.height = roi->bottom - roi->top;
    }
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, r.width);
    r.bottom = std::min(r.bottom, r.height);
    if (r.left >= r.right || r.top >= r.bottom)
        return false;
    if (!device && factor > 1) {
        // Rounding down to even keeps the bounds on whole 2 x 2 Bayer cells: at factor 2, 107
        // becomes 53 and then 52. A thin region can vanish, 8 to 11 becoming 4 to 4, hence the
        // second emptiness test.
        auto down = [factor](int v) { return (v / factor) & ~1; };
        r.left = down(r.left);
        r.right = down(r.right);
        r.top = down(r.top);
        r.bottom = down(r.bottom);
        r.width = down(r.width);
        r.height = down(r.height);
        if (r.left >= r.right || r.top >= r.bottom)
            return false;
    }
    *out = r;
    return true;
}

namespace {

// A measurement over the processor's white (trailer sums 0..2) or black
// (3..5) region: the camera's sums when it makes them, else walk(region,
// sums, counts) over the samples; then the gains or levels.
template <typename Sample, typename Walk>
void measure(const char *name, PlProc<Sample> *p, int w, int h, bool white, const void *deviceFrame,
             std::size_t deviceBytes, Walk walk)
{
    // The source is chosen separately for each kind: white by a model flag, black by a processor
    // field. The region is prepared even for device sums, because its area becomes the counts.
    const bool device = white ? (p->modelFlags & MF_ISP) != 0 : p->deviceBlackBalance;
    BalanceRegion r;
    if (!rawRegion(name, p, white ? p->awbRegion : p->abbRegion, w, h, device, &r))
        return;
    double sums[3] = {0, 0, 0};
    std::uint32_t counts[3] = {0, 0, 0};
    // There is no fallback to walking the samples: without a complete trailer the gains or levels
    // stay unchanged.
    if (device) {
        if (!deviceSums(name, deviceFrame, deviceBytes, p->receivedBytes, white ? 0 : 3, r, sums, counts))
            return;
    } else {
        walk(r, sums, counts);
    }
    if (white)
        whiteBalanceFromSums(p, sums, counts);
    else
        blackBalanceFromSums(p, sums, counts);
}

template <typename Sample>
void rawBalance(const char *name, PlProc<Sample> *p, const Sample *raw, int w, int h, bool white)
{
    if (!p || !raw || w <= 0 || h <= 0)
        return;
    measure(name, p, w, h, white, raw, sentBytes(p), [&](const BalanceRegion &r, double *sums, std::uint32_t *counts) {
        // Passes r.height, not h, because rounding to even can make it smaller: 1950 rows at
        // factor 4 give 487, then 486, and region rows count from that.
        bayerSums(raw, w, r.height, frameCode(p), r, sums, counts);
    });
}

} // namespace

template <typename Sample>
void WhiteBalanceInit(PlProc<Sample> *p, const Sample *raw, int w, int h)
{
    rawBalance("WhiteBalanceInit", p, raw, w, h, true);
}

template <typename Sample>
void BlackBalanceInit(PlProc<Sample> *p, const Sample *raw, int w, int h)
{
    rawBalance("BlackBalanceInit", p, raw, w, h, false);
}

template <typename Sample>
void BlackBalanceInitMono(PlProc<Sample> *p, const Sample *raw, int w, int h)
{
    const char *name = "BlackBalanceInitMono";
    if (!p || !raw || w <= 0 || h <= 0)
        return;
    const bool device = p->deviceBlackBalance;
    BalanceRegion r;
    if (!rawRegion(name, p, p->abbRegion, w, h, device, &r))
        return;
    double sum = 0;
    std::uint32_t count = 0;
    if (device) {
        std::int64_t t[6];
        if (!trailerSums(raw, sentBytes(p), p->receivedBytes, t)) {
            ORVIKCAM_LOG_IF(kLogErrorMask, "%s: no statistics behind the frame", name);
            return;
        }
        sum = double(t[0]);
        count = areaOf(r);
    } else {
        for (int y = r.top; y < r.bottom; ++y) {
            const Sample *s = raw + std::size_t(r.height - 1 - y) * std::size_t(w);
            for (int x = r.left; x < r.right; ++x)
                sum += s[x];
        }
        count = areaOf(r);
    }
    // One sum stands for all three colours, so the setters of the colour path serve mono sensors
    // as well.
    const double sums[3] = {sum, sum, sum};
    const std::uint32_t counts[3] = {count, count, count};
    blackBalanceFromSums(p, sums, counts);
}

namespace {

// The 24-bit colour models; the camera's frame has 16 bits a pixel.
void bitmapBalance(const char *name, PlProc8 *p, const std::uint8_t *image, int w, int h,
                   const std::uint8_t *deviceFrame, bool white)
{
    // image is the processed bitmap and deviceFrame the camera's own buffer, read only for device
    // sums. If it is null in that case, the measurement ends with a log line and no change.
    if (!p || !image || w <= 0 || h <= 0 || p->samplesPerPixel < 3)
        return;
    const FrameGeometry<std::uint8_t> g(p);
    const std::size_t bytes = std::size_t(std::max(g.width, 0)) * std::size_t(std::max(g.height, 0)) * 2;
    measure(name, p, w, h, white, deviceFrame, bytes, [&](const BalanceRegion &r, double *sums, std::uint32_t *counts) {
        bitmapSums(p, image, w, r, sums, counts);
    });
}

} // namespace

void WhiteBalanceInitBmp(PlProc8 *p, const std::uint8_t *image, int w, int h, const std::uint8_t *deviceFrame)
{
    bitmapBalance("WhiteBalanceInitBmp", p, image, w, h, deviceFrame, true);
}

void BlackBalanceInitBmp(PlProc8 *p, const std::uint8_t *image, int w, int h, const std::uint8_t *deviceFrame)
{
    bitmapBalance("BlackBalanceInitBmp", p, image, w, h, deviceFrame, false);
}

void SubtractBlackBayer8(std::uint8_t code, const std::uint16_t levels[3], int w, int h, std::uint8_t *raw)
{
    // Tested here because subtractBlack sees only the local copy, which is never null.
    if (!levels)
        return;
    // Only the low byte of a level counts for 8-bit samples: 300 acts as 44.
    const std::uint16_t low[3] = {std::uint16_t(levels[0] & 0xFF), std::uint16_t(levels[1] & 0xFF),
                                  std::uint16_t(levels[2] & 0xFF)};
    subtractBlack(code, low, w, h, raw);
}

void SubtractBlackBayer16(std::uint8_t code, const std::uint16_t levels[3], int w, int h, std::uint16_t *raw)
{
    subtractBlack(code, levels, w, h, raw);
}

void ApplyWbTablesBayer8(std::uint8_t code, const std::uint8_t *red, const std::uint8_t *green,
                         const std::uint8_t *blue, int w, int h, std::uint8_t *raw)
{
    wbTables(code, red, green, blue, w, h, raw);
}

void ApplyWbTablesBayer16(std::uint8_t code, const std::uint16_t *red, const std::uint16_t *green,
                          const std::uint16_t *blue, int w, int h, std::uint16_t *raw)
{
    wbTables(code, red, green, blue, w, h, raw);
}

// PL_AwbOnce and PL_AwbInit raise the same flag and differ only in the logged name.
template <typename Sample> HRESULT PL_AwbOnce(PlProc<Sample> *p) { return request(p, "PL_AwbOnce", true); }
template <typename Sample> HRESULT PL_AwbInit(PlProc<Sample> *p) { return request(p, "PL_AwbInit", true); }
template <typename Sample> HRESULT PL_AbbOnce(PlProc<Sample> *p) { return request(p, "PL_AbbOnce", false); }

// The templates are defined in this source file, so others can link only to the sample widths
// instantiated through this list. A new public template above needs its own entry here.
#define ORVIKCAM_BALANCE(S)                                                                                      \
    template void WhiteBalanceInit(PlProc<S> *, const S *, int, int);                                           \
    template void BlackBalanceInit(PlProc<S> *, const S *, int, int);                                           \
    template void BlackBalanceInitMono(PlProc<S> *, const S *, int, int);                                       \
    template HRESULT PL_AwbOnce(PlProc<S> *);                                                                   \
    template HRESULT PL_AwbInit(PlProc<S> *);                                                                   \
    template HRESULT PL_AbbOnce(PlProc<S> *);
ORVIKCAM_BALANCE(std::uint8_t)
ORVIKCAM_BALANCE(std::uint16_t)
#undef ORVIKCAM_BALANCE

namespace stages {

template <typename Sample> void blackBalanceInit(PlProc<Sample> *proc, const Sample *raw, int w, int h)
{
    // monoModel reads proc without a null test, so proc must be valid here, although both
    // functions called below accept null.
    if (monoModel(proc))
        BlackBalanceInitMono(proc, raw, w, h);
    else
        BlackBalanceInit(proc, raw, w, h);
}

template <typename Sample> void subtractBlackBayer(PlProc<Sample> *proc, Sample *raw, int w, int h, std::uint8_t code)
{
    // code must already describe the first sample of raw; no region offset is added here, unlike
    // frameCode in the measurements.
    if constexpr (sizeof(Sample) == 1)
        SubtractBlackBayer8(code, proc->settings.blackLevel, w, h, raw);
    else
        SubtractBlackBayer16(code, proc->settings.blackLevel, w, h, raw);
}

template <typename Sample> void whiteBalanceInit(PlProc<Sample> *proc, const Sample *raw, int w, int h)
{
    WhiteBalanceInit(proc, raw, w, h);
}

template void blackBalanceInit(PlProc8 *, const std::uint8_t *, int, int);
template void blackBalanceInit(PlProc16 *, const std::uint16_t *, int, int);
template void subtractBlackBayer(PlProc8 *, std::uint8_t *, int, int, std::uint8_t);
template void subtractBlackBayer(PlProc16 *, std::uint16_t *, int, int, std::uint8_t);
template void whiteBalanceInit(PlProc8 *, const std::uint8_t *, int, int);
template void whiteBalanceInit(PlProc16 *, const std::uint16_t *, int, int);

} // namespace stages

} // namespace orvikcam
