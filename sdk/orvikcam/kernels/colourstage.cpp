/*
 * Builds the colour matrix and level tables from a processor's settings, publishes them as one
 * set, and applies such a set to images. The builders write into the processor and end with
 * publishTables, which copies tables and settings into a new set and swaps it in atomically. A
 * frame takes that set through frameTables and passes it to the colour step and the levels, so a
 * settings change during the frame does not mix old and new tables. The colour step picks one
 * kernel from the set's settings and the processor's flags, while curve and mono lookups take a
 * bare table.
 */
#include "colourstage.h"

#include "modelrecord.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orvikcam {

namespace {

// Calls fn with a pointer to the first sample of each pixel, row by row. Row starts come from
// rowStride, counted in samples, and not from width * P. How many of the P samples are changed is
// up to fn.
template <typename Sample, typename Fn>
void forEachPixel(int width, int height, Sample *image, int P, Fn fn)
{
    const std::size_t stride = rowStride<Sample>(std::size_t(width), std::size_t(P));
    for (int y = 0; y < height; ++y) {
        Sample *row = image + std::size_t(y) * stride;
        for (int x = 0; x < width; ++x)
            fn(row + std::size_t(x) * std::size_t(P));
    }
}

// One sample per pixel is accepted here, unlike in runColourStep, because levels, curves and mono
// lookups also work on single-channel images.
bool usable(const void *image, int width, int height, int P)
{
    return image && width > 0 && height > 0 && (P == 1 || P == 3 || P == 4);
}

// Truncated toward zero; NaN or outside the 32-bit range gives 0.
std::int32_t q14(double v)
{
    // One is 16384, so 0.5 becomes 8192 and 0.299 (4898.8) becomes 4898. The limits below lie one
    // past the 32-bit range and are exclusive, because a value such as 2147483647.5 still
    // truncates to one that fits.
    const double q = v * 16384.0;
    return (q > -2147483649.0 && q < 2147483648.0) ? std::int32_t(q) : 0;
}

// Settings and tables come from the set t, but the bit depth, component order, grey weights, model
// flags and host tone flags are read from the processor itself. Images without three colour
// components are left unchanged.
template <typename Sample>
void runColourStep(PlProc<Sample> *proc, const TableSet<Sample> &t, Sample *image, int width, int height)
{
    const int P = proc->samplesPerPixel;
    if (!image || width <= 0 || height <= 0 || (P != 3 && P != 4))
        return;
    ColourChoice c;
    c.colourProcessing = processState().colourProcessing.load();
    c.deviceIsp = (proc->modelFlags & MF_ISP) != 0;
    c.monochrome = t.monochrome;
    c.contrast = t.contrast;
    c.gamma = t.gamma;
    c.brightness = t.brightness;
    c.colorMatrixFlag = t.matrixActive;
    c.hue = t.hue;
    c.saturation = t.saturation;
    const int bits = proc->bitDepth;
    const bool bgr = proc->bgr;
    const double *wr = proc->grayWeights[0].data(), *wg = proc->grayWeights[1].data(), *wb = proc->grayWeights[2].data();
    const Sample *tone = t.tone.data();
    const typename TableSet<Sample>::ProductEntry *T[9];
    // The pointers refer into the set, so the set must outlive the kernel call.
    for (int i = 0; i < 9; ++i)
        T[i] = t.products[std::size_t(i)].data();
    switch (chooseColourKernel(c)) {
    case ColourKernel::None:
        return;
    case ColourKernel::GrayLut: {
        // With neither monochrome nor a host tone flag set, the kernel gets false for both steps
        // and leaves the image as it is.
        const bool lut = proc->hostToneCurve || proc->forceHostTone;
        // The branch must be resolved at compile time, since the 8-bit and 16-bit kernels take
        // different pointer types and the unused call would not compile.
        if constexpr (sizeof(Sample) == 1)
            (bgr ? ColorToGrayLut8Bgr : ColorToGrayLut8Rgb)(c.monochrome, lut, width, height, image, wr, wg, wb, tone, bits, P);
        else
            (bgr ? ColorToGrayLut16Bgr : ColorToGrayLut16Rgb)(c.monochrome, lut, width, height, image, wr, wg, wb, tone, bits, P);
        return;
    }
    case ColourKernel::GrayHueSat:
        if constexpr (sizeof(Sample) == 1)
            (bgr ? GrayHueSatLut8Bgr : GrayHueSatLut8Rgb)(c.hue, c.saturation, width, height, image, wr, wg, wb, t.hueSat, tone, bits, P);
        else
            (bgr ? GrayHueSatLut16Bgr : GrayHueSatLut16Rgb)(c.hue, c.saturation, width, height, image, wr, wg, wb, t.hueSat, tone, bits, P);
        return;
    case ColourKernel::Matrix:
        if constexpr (sizeof(Sample) == 1)
            (bgr ? ColorMatrix8Bgr : ColorMatrix8Rgb)(T, width, height, image, bits, P);
        else
            (bgr ? ColorMatrix16Bgr : ColorMatrix16Rgb)(T, width, height, image, bits, P);
        return;
    case ColourKernel::MatrixLut:
        if constexpr (sizeof(Sample) == 1)
            (bgr ? ColorMatrixLut8Bgr : ColorMatrixLut8Rgb)(tone, T, width, height, image, bits, P);
        else
            (bgr ? ColorMatrixLut16Bgr : ColorMatrixLut16Rgb)(tone, T, width, height, image, bits, P);
        return;
    case ColourKernel::ToneOnly: {
        const std::uint32_t M = maxSample<Sample>(bits);
        forEachPixel(width, height, image, P, [&](Sample *px) {
            // The index is clamped because a 16-bit word can exceed the bit depth: with M = 4095,
            // a sample of 5000 reads entry 4095.
            for (int k = 0; k < 3; ++k)
                px[k] = tone[std::min<std::uint32_t>(px[k], M)];
        });
        return;
    }
    }
}

// Monochrome images use table 3 on the first sample and copy the result to the other colour
// samples. Otherwise tables 0 to 2 follow the sample's position in the pixel, so the component
// order plays no part. Samples index the tables without a clamp, so a table needs an entry for
// every value a sample can hold.
template <typename Sample>
void applyLevels(const TableSet<Sample> &t, bool monochrome, Sample *image, int width, int height, int P)
{
    if (!usable(image, width, height, P))
        return;
    if (monochrome || P == 1) {
        const Sample *g = t.level[3].data();
        forEachPixel(width, height, image, P, [&](Sample *px) {
            const Sample v = g[px[0]];
            for (int k = 0; k < std::min(P, 3); ++k)
                px[k] = v;
        });
        return;
    }
    const Sample *l0 = t.level[0].data(), *l1 = t.level[1].data(), *l2 = t.level[2].data();
    forEachPixel(width, height, image, P, [&](Sample *px) {
        px[0] = l0[px[0]];
        px[1] = l1[px[1]];
        px[2] = l2[px[2]];
    });
}

// Table index of a sample: within the table, and within 0..M for tables of M + 1 entries.
template <typename Sample>
std::uint32_t indexOf(Sample v, std::uint32_t M)
{
    return std::min<std::uint32_t>(v, M);
}

// Sends each colour sample through the same table independently. The table needs M + 1 entries for
// the given depth, and a null table means no change.
template <typename Sample>
void applyCurve3(const Sample *table, int bits, Sample *image, int width, int height, int P)
{
    if (!table || !usable(image, width, height, P))
        return;
    const std::uint32_t M = maxSample<Sample>(bits);
    const int n = std::min(P, 3);
    forEachPixel(width, height, image, P, [&](Sample *px) {
        for (int k = 0; k < n; ++k)
            px[k] = table[indexOf(px[k], M)];
    });
}

template <typename Sample>
void applyMonoLut(const Sample *table, int bits, Sample *image, int width, int height, int P)
{
    if (!table || !usable(image, width, height, P))
        return;
    const std::uint32_t M = maxSample<Sample>(bits);
    forEachPixel(width, height, image, P, [&](Sample *px) {
        // Looked up once before the writes, because px[0] is overwritten in the first pass of the
        // loop.
        const Sample v = table[indexOf(px[0], M)];
        for (int k = 0; k < std::min(P, 3); ++k)
            px[k] = v;
    });
}

} // namespace

// Recomputes the hue/saturation matrix, combines it with the colour matrix and fills the nine
// product tables that the matrix kernels add up. Call it after a change to hue, saturation, the
// colour matrix or the bit depth.
template <typename Sample>
void SetColorMatrixTables(PlProc<Sample> *proc)
{
    if (!proc)
        return;
    const PipelineSettings &s = proc->settings;
    const double theta = double(s.hue) * M_PI / 180.0;
    const double d = double(s.saturation) / 128.0, c = std::cos(theta), sn = std::sin(theta);
    double *H = proc->hueSatMatrix;
    // Rows are output red, green, blue. Saturation 128 and hue 0 give d = 1, c = 1, sn = 0 and so
    // the identity; saturation 0 turns each row into 0.299, 0.587, 0.114, which is grey. The
    // factors of d * c and d * sn cancel along a row, to rounding, so grey pixels stay grey at any
    // hue.
    H[0] = 0.299 + 0.701 * d * c + 0.16774 * d * sn;
    H[1] = 0.587 - 0.587 * d * c + 0.329309 * d * sn;
    H[2] = 0.114 - 0.114 * d * c - 0.497049 * d * sn;
    H[3] = 0.299 - 0.299 * d * c - 0.328113 * d * sn;
    H[4] = 0.587 + 0.413 * d * c + 0.035467 * d * sn;
    H[5] = 0.114 - 0.114 * d * c + 0.292646 * d * sn;
    H[6] = 0.299 - 0.299 * d * c + 1.249547 * d * sn;
    H[7] = 0.587 - 0.587 * d * c - 1.046339 * d * sn;
    H[8] = 0.114 + 0.886 * d * c - 0.203207 * d * sn;
    const double *C = proc->colorMatrix;
    bool identity = true;
    // Indices 0, 4 and 8 are the diagonal. The comparison is exact, and it looks at the colour
    // matrix alone: hue and saturation reach the kernel choice as separate values.
    for (int i = 0; i < 9; ++i)
        identity = identity && C[i] == ((i % 4 == 0) ? 1.0 : 0.0);
    proc->matrixActive = !identity;
    proc->colorMatrixFlag = !identity;
    double q[9];
    const std::uint32_t M = maxSample<Sample>(proc->bitDepth);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // H stands on the left, so the colour matrix acts on the pixel first and hue and
            // saturation act on its result.
            const double m = H[3 * i] * C[j] + H[3 * i + 1] * C[3 + j] + H[3 * i + 2] * C[6 + j];
            const std::int32_t qi = q14(m);
            q[3 * i + j] = double(qi) / 16384.0;
            auto &table = proc->productTables[std::size_t(3 * i + j)];
            // The cast comes before the multiplication so that it runs in the entry's own width:
            // 65535 * 40000 would not fit 32 bits. Entries past M repeat the one for M. A
            // coefficient of 0.5 gives 200 * 8192 = 1638400, which the kernel shifts back to 100.
            for (std::size_t v = 0; v < table.size(); ++v)
                table[v] = typename PlProc<Sample>::ProductEntry(std::min<std::size_t>(v, M)) * qi;
        }
    // The device gets the coefficients after rounding to Q14, the same values the host tables were
    // built from.
    if ((proc->modelFlags & MF_ISP) && proc->hooks.deviceColorMatrix)
        proc->hooks.deviceColorMatrix(proc->hooks.context, q);
    // Comes last so that the published set holds the finished tables.
    publishTables(proc);
}

template <typename Sample>
void BuildLevelTables(PlProc<Sample> *proc)
{
    if (!proc)
        return;
    PipelineSettings &s = proc->settings;
    const std::uint32_t M = maxSample<Sample>(proc->bitDepth);
    const int shift = std::max(0, int(proc->bitDepth) - 8);
    for (int k = 0; k < 4; ++k) {
        // The pair is corrected in the settings themselves, which also keeps span above zero for
        // the division below.
        if (s.levelLow[k] >= s.levelHigh[k]) {
            s.levelLow[k] = 0;
            s.levelHigh[k] = 255;
        }
        // Levels are on an 8-bit scale and the low one is shifted up to the sample depth. At 8
        // bits, 16 / 235 maps 16 to 0, 128 to 112 * 255 / 219 = 130 and 235 to 255. At 12 bits,
        // 235 * 16 = 3760 maps to 4080, and larger samples go on up to M. The pair 0 / 255 leaves
        // samples up to M unchanged.
        const double L = double(std::uint32_t(s.levelLow[k]) << shift);
        const double span = double(s.levelHigh[k] - s.levelLow[k]);
        auto &table = proc->levelTables[std::size_t(k == 3 ? 3 : k)];
        for (std::size_t v = 0; v < table.size(); ++v) {
            const double e = std::max(0.0, double(std::min<std::size_t>(v, M)) - L) * 255.0 / span;
            table[v] = Sample(e >= double(M) ? M : std::uint32_t(e));
        }
    }
    publishTables(proc);
}

// Fills a new set and never edits the published one, so a frame that still holds the old set can
// go on reading it until it lets go. If memory runs out, the function returns without reporting
// it.
template <typename Sample>
void publishTables(PlProc<Sample> *proc)
{
    if (!proc)
        return;
    std::shared_ptr<TableSet<Sample>> set;
    try {
        set = std::make_shared<TableSet<Sample>>();
    } catch (...) {
        return; // the last published set stays
    }
    const PipelineSettings &s = proc->settings;
    set->wb = proc->wbTables;
    set->softwareWb = proc->softwareWbActive;
    set->tone = proc->toneTable;
    set->level = proc->levelTables;
    bool levels = false;
    // One pair other than 0 / 255 is enough to mark the levels as active.
    for (int k = 0; k < 4; ++k)
        levels = levels || s.levelLow[k] != 0 || s.levelHigh[k] != 255;
    set->levelsActive = levels;
    set->products = proc->productTables;
    std::copy(proc->hueSatMatrix, proc->hueSatMatrix + 9, set->hueSat);
    set->matrixActive = proc->matrixActive;
    set->hue = s.hue;
    set->saturation = s.saturation;
    set->brightness = s.brightness;
    set->contrast = s.contrast;
    set->gamma = s.gamma;
    set->monochrome = s.monochrome != 0;
    set->flags = s.flags;
    try {
        if constexpr (sizeof(Sample) == 1) {
            set->userCurve = proc->userTone8;
            set->userLinear = proc->userLinear8;
        } else {
            set->userCurve = proc->userTone16;
            set->userLinear = proc->userLinear16;
        }
    } catch (...) {
        return; // the last published set stays
    }
    // Must stay the last step: once stored, the set is visible to readers and is const to them.
    std::atomic_store(&proc->published, std::shared_ptr<const TableSet<Sample>>(std::move(set)));
}

// The caller should keep the returned pointer for the whole frame, as it is what keeps the tables
// alive. The result is null without a processor, or when nothing was published before and building
// the first set failed.
template <typename Sample>
std::shared_ptr<const TableSet<Sample>> frameTables(PlProc<Sample> *proc)
{
    if (!proc)
        return nullptr;
    auto t = std::atomic_load(&proc->published);
    if (!t) {
        publishTables(proc);
        t = std::atomic_load(&proc->published);
    }
    return t;
}

void ColorStep8(PlProc8 *proc, const TableSet<std::uint8_t> &t, std::uint8_t *image, int width, int height)
{
    if (proc)
        runColourStep(proc, t, image, width, height);
}

void ColorStep16(PlProc16 *proc, const TableSet<std::uint16_t> &t, std::uint16_t *image, int width, int height)
{
    if (proc)
        runColourStep(proc, t, image, width, height);
}

void ApplyLevels8(const TableSet<std::uint8_t> &t, bool monochrome, std::uint8_t *image, int width, int height, int P)
{
    applyLevels(t, monochrome, image, width, height, P);
}

void ApplyLevels16(const TableSet<std::uint16_t> &t, bool monochrome, std::uint16_t *image, int width, int height,
                   int P)
{
    applyLevels(t, monochrome, image, width, height, P);
}

// The depth is fixed at 8, whereas the 16-bit form needs it from the caller to know where the
// table ends.
void ApplyCurve3_8(const std::uint8_t *table, std::uint8_t *image, int width, int height, int P)
{
    applyCurve3(table, 8, image, width, height, P);
}

void ApplyCurve3_16(const std::uint16_t *table, int bits, std::uint16_t *image, int width, int height, int P)
{
    applyCurve3(table, bits, image, width, height, P);
}

void ApplyMonoLut8(const std::uint8_t *table, std::uint8_t *image, int width, int height, int P)
{
    applyMonoLut(table, 8, image, width, height, P);
}

void ApplyMonoLut16(const std::uint16_t *table, int bits, std::uint16_t *image, int width, int height, int P)
{
    applyMonoLut(table, bits, image, width, height, P);
}

// The template bodies are in this source file, so other units can link only to the sample types
// instantiated here.
template void SetColorMatrixTables(PlProc8 *);
template void SetColorMatrixTables(PlProc16 *);
template void BuildLevelTables(PlProc8 *);
template void BuildLevelTables(PlProc16 *);
template void publishTables(PlProc8 *);
template void publishTables(PlProc16 *);
template std::shared_ptr<const TableSet<std::uint8_t>> frameTables(PlProc8 *);
template std::shared_ptr<const TableSet<std::uint16_t>> frameTables(PlProc16 *);

} // namespace orvikcam
