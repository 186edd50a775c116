/*
 * Runs part of the processor's frame steps by passing the data on to the stage functions, with the
 * 8-bit or 16-bit variant picked at compile time from the sample type. beginFrameTables stores one
 * table set in the processor, and the table-driven steps that follow read that same set through
 * tablesOf. The rows or image are changed in place, while the histogram steps only read them.
 * Settings and tone curve setup pass through here too, but use no frame tables. The templates are
 * defined in this source file, so the explicit instantiations near the end are what other sources
 * link to.
 */
#include "plstages.h"

#include "colourstage.h"
#include "modelrecord.h"
#include "plbalance.h"
#include "plvignet.h"

#include <algorithm>

namespace orvikcam {

namespace stages {

namespace {

// The tables of the frame being processed (taken once at its start).
template <typename Sample>
std::shared_ptr<const TableSet<Sample>> tablesOf(PlProc<Sample> *p)
{
    // Without a frame snapshot, the currently published set is used. Callers keep the returned
    // shared_ptr in a local, so the tables outlive the call even if a new set is published
    // meanwhile.
    return p->frameSet ? p->frameSet : frameTables(p);
}

template <typename Sample>
bool isDeviceIsp(const PlProc<Sample> *p)
{
    return (p->modelFlags & MF_ISP) != 0;
}

// Adapts the processor's full-depth callback, which takes no flags.
struct FullDepthTarget {
    // Both members are needed to make the call: callFullDepth receives this struct as its context
    // and hands the inner context on, dropping the flags argument.
    void (*callback)(const void *counts, void *context);
    void *context;
};

void callFullDepth(const std::uint32_t *counts, std::uint32_t, void *context)
{
    auto *t = static_cast<FullDepthTarget *>(context);
    t->callback(counts, t->context);
}

} // namespace

template <typename Sample> void resetSettings(PlProc<Sample> *proc) { ResetSettings(proc); }
template <typename Sample> void loadSettings(PlProc<Sample> *proc) { LoadSettings(proc); }

// The carried block takes its checks before the recompute.
template <typename Sample> void recompute(PlProc<Sample> *proc, bool unpackGain)
{
    // The settings are passed as a temporary copy, so the source block stays unchanged while
    // CarryOverSettings writes to the processor's own settings.
    if (unpackGain)
        CarryOverSettings(proc, PipelineSettings(proc->settings));
    else
        Recompute(proc, false);
}

template <typename Sample> void computeToneCurves(PlProc<Sample> *proc)
{
    BuildToneCurve8(proc->toneCurve8.data());
    // A non-zero model depth wins over the processor's depth. With 12 bits the second table holds
    // 4096 entries, 8192 bytes; at 8 bits or less, above 16, or when the allocation fails, only
    // the 8-bit curve is built.
    const int bits = proc->model && proc->model->bitDepth ? proc->model->bitDepth : proc->bitDepth;
    if (bits > 8 && bits <= 16 && proc->toneCurve16.allocate((std::size_t(1) << bits) * sizeof(std::uint16_t)))
        BuildToneCurve16(bits, proc->toneCurve16.template as<std::uint16_t>());
}


// Each raw site through the white-balance table of its colour.
template <typename Sample> void applyWbTablesBayer(PlProc<Sample> *proc, Sample *raw, int w, int h, std::uint8_t code)
{
    const auto t = tablesOf(proc);
    // With softwareWb off, the raw samples are left as they are.
    if (!t->softwareWb)
        return;
    if constexpr (sizeof(Sample) == 1)
        ApplyWbTablesBayer8(code, t->wb[0].data(), t->wb[1].data(), t->wb[2].data(), w, h, raw);
    else
        ApplyWbTablesBayer16(code, t->wb[0].data(), t->wb[1].data(), t->wb[2].data(), w, h, raw);
}

// The last parameter is unnamed because the mono flag has no effect here; it stays so the
// signature matches the declared step.
template <typename Sample> void colourStep(PlProc<Sample> *proc, Sample *rows, int w, int count, bool)
{
    const auto t = tablesOf(proc);
    if constexpr (sizeof(Sample) == 1)
        ColorStep8(proc, *t, rows, w, count);
    else
        ColorStep16(proc, *t, rows, w, count);
}

template <typename Sample> void levelRange(PlProc<Sample> *proc, Sample *rows, int w, int count, bool mono)
{
    const auto t = tablesOf(proc);
    if constexpr (sizeof(Sample) == 1)
        ApplyLevels8(*t, mono, rows, w, count, proc->samplesPerPixel);
    else
        ApplyLevels16(*t, mono, rows, w, count, proc->samplesPerPixel);
}

template <typename Sample> void toneCurve(PlProc<Sample> *proc, Sample *rows, int w, int count)
{
    // On an MF_ISP model the curve is skipped unless hostToneCurve is set. Without a model, or
    // with one lacking hasCurve, the rows pass unchanged.
    if (!proc->model || !proc->model->hasCurve || (isDeviceIsp(proc) && !proc->hostToneCurve))
        return;
    const auto t = tablesOf(proc);
    if constexpr (sizeof(Sample) == 1)
        ApplyCurve3_8(ToneMapCurve8(proc, t->userCurve), rows, w, count, proc->samplesPerPixel);
    else
        ApplyCurve3_16(ToneMapCurve16(proc, t->userCurve), proc->bitDepth, rows, w, count, proc->samplesPerPixel);
}

// The 16-bit variant also takes bitDepth, because a 16-bit sample may carry fewer significant bits
// than its type.
template <typename Sample> void monoTone(PlProc<Sample> *proc, Sample *rows, int w, int count)
{
    const auto t = tablesOf(proc);
    if constexpr (sizeof(Sample) == 1)
        ApplyMonoLut8(t->tone.data(), rows, w, count, proc->samplesPerPixel);
    else
        ApplyMonoLut16(t->tone.data(), proc->bitDepth, rows, w, count, proc->samplesPerPixel);
}

template <typename Sample> void fullDepthHistogram(PlProc<Sample> *proc, const Sample *image, int w, int h)
{
    // Callback and context are copied as a pair under the mutex, so one can't be matched with the
    // other's replacement. The lock ends before counting starts, so this function doesn't hold it
    // through the callback. The target is a local, so its address must not be kept past this call.
    FullDepthTarget target{};
    {
        // The caller's thread replaces the pair under the same mutex.
        std::lock_guard<std::mutex> lock(proc->histogramMutex);
        target = {proc->histogramV2Callback, proc->histogramV2Context};
    }
    if (!target.callback)
        return;
    // One sample per pixel or the monochrome setting is enough for a mono count, so a three-sample
    // image can be counted as mono too.
    const bool mono = proc->samplesPerPixel == 1 || proc->settings.monochrome != 0;
    if constexpr (sizeof(Sample) == 1)
        HistogramCallback8(proc, image, w, h, mono, callFullDepth, &target);
    else
        HistogramCallback16(proc, image, w, h, mono, callFullDepth, &target);
}


template <typename Sample> void showAeRegion(PlProc<Sample> *proc, Sample *image, int w, int h)
{
    if constexpr (sizeof(Sample) == 1)
        ShowAeRegion8(proc, image, w, h);
    else
        ShowAeRegion16(proc, image, w, h);
}

template <typename Sample> void beginFrameTables(PlProc<Sample> *proc)
{
    // Must run before the frame's table-driven steps: they keep this set until the next call here,
    // so tables published halfway through can't split one image between two settings.
    proc->frameSet = frameTables(proc);
    PrepareVignetTables(proc, proc->width, proc->height);
}

// A new stage defined above needs its line in this list, for otherwise its callers compile but
// fail to link.
#define ORVIKCAM_STAGES(S)                                                                                  \
    template void resetSettings(PlProc<S> *);                                                              \
    template void loadSettings(PlProc<S> *);                                                               \
    template void recompute(PlProc<S> *, bool);                                                            \
    template void computeToneCurves(PlProc<S> *);                                                          \
    template void applyWbTablesBayer(PlProc<S> *, S *, int, int, std::uint8_t);                            \
    template void colourStep(PlProc<S> *, S *, int, int, bool);                                            \
    template void levelRange(PlProc<S> *, S *, int, int, bool);                                            \
    template void toneCurve(PlProc<S> *, S *, int, int);                                                   \
    template void monoTone(PlProc<S> *, S *, int, int);                                                    \
    template void fullDepthHistogram(PlProc<S> *, const S *, int, int);                                    \
    template void showAeRegion(PlProc<S> *, S *, int, int);                                                \
    template void beginFrameTables(PlProc<S> *);
ORVIKCAM_STAGES(std::uint8_t)
ORVIKCAM_STAGES(std::uint16_t)
#undef ORVIKCAM_STAGES

} // namespace stages

template <typename Sample>
void countHistogram(const PlProc<Sample> *proc, const Sample *rows, int w, int count, bool mono,
                    std::int32_t bank[4][256])
{
    addHistogramCounts(proc, mono, rows, w, count, bank);
}

template void countHistogram(const PlProc8 *, const std::uint8_t *, int, int, bool, std::int32_t[4][256]);
template void countHistogram(const PlProc16 *, const std::uint16_t *, int, int, bool, std::int32_t[4][256]);

} // namespace orvikcam
