/*
 * Turns raw sensor frames into finished pictures, with one set of templates serving 8-bit and
 * 16-bit samples. A processor is built by plNew, may get worker threads from PL_Start, and is then
 * handed frames one at a time until PL_Stop or PL_Delete. A video frame is corrected in place in
 * the raw domain, expanded to pixels in a working image, coloured, counted into histograms,
 * sharpened, fitted to the output size and finally mirrored, inverted or rotated. Settings, band
 * description, histogram banks and scratch buffers live in the processor and are shared by these
 * steps, so two frames must not run on it at once. Only the colour step of the demosaicing path is
 * split over the workers; the frame's thread takes a band itself and waits for the others before
 * going on.
 */
#include "plprocess.h"

#include "fitoutput_p.h"
#include "plbase.h"
#include "plbalance.h"
#include "plcalibration.h"
#include "plstages.h"
#include "colourstage.h"
#include "processstart.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace orvikcam {

namespace {

template <typename Sample>
bool monoModel(const PlProc<Sample> *p)
{
    return (p->modelFlags & MF_MONO) != 0;
}

template <typename Sample>
bool deviceIsp(const PlProc<Sample> *p)
{
    return (p->modelFlags & MF_ISP) != 0;
}

// Modes outside 2 to 5, unknown ones included, count as three samples. The result sets
// bytesPerPixel and the buffer sizes in plNew, so a new mode has to be added here first.
int samplesForRgbMode(std::uint32_t mode)
{
    if (mode == 3 || mode == 4)
        return 1;
    if (mode == 2 || mode == 5)
        return 4;
    return 3;
}

// Negative sizes become 0 before the cast; as std::size_t a width of -1 would turn into an
// enormous byte count.
template <typename Sample>
std::size_t frameBytesOf(int w, int h, int P)
{
    return imageBytes<Sample>(std::size_t(std::max(w, 0)), std::size_t(std::max(h, 0)), std::size_t(P));
}

// Builds a processor from the setup, or returns null when the video size is not positive or when
// the processor or its intermediate image can't be allocated. The caller owns the result and
// releases it with PL_Delete. The linearisation table is copied, so the caller's array need not
// outlive the call. No thread is started here.
template <typename Sample>
PlProc<Sample> *plNew(const ProcessorSetup &s)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: ColorBGR = %s", "PL_New", s.bgr ? "true" : "false");
    if (s.videoWidth <= 0 || s.videoHeight <= 0)
        return nullptr;
    // The nothrow form turns a failed allocation of the object into the null return below instead
    // of an exception.
    auto *p = new (std::nothrow) PlProc<Sample>();
    if (!p)
        return nullptr;
    p->hooks.event = s.event;
    p->hooks.exposure = s.exposure;
    p->hooks.tempTintDone = s.tempTintDone;
    p->hooks.wbGainsDone = s.wbGainsDone;
    p->hooks.blackBalanceDone = s.blackBalanceDone;
    p->hooks.flatFieldHook = s.flatFieldHook;
    p->hooks.darkFieldHook = s.darkFieldHook;
    p->hooks.deviceColorMatrix = s.deviceColorMatrix;
    p->hooks.deviceWhiteBalance = s.deviceWhiteBalance;
    p->hooks.deviceBlackBalance = s.deviceBlackBalance;
    p->hooks.deviceGamma = s.deviceGamma;
    p->hooks.context = s.base;
    p->model = s.model;
    p->store = s.store;
    p->modelFlags = s.model ? s.model->flags : 0;
    p->pixelFormat = s.pixelFormat;
    p->rgbMode = s.rgbMode;
    p->multithread = s.threaded != 0;
    // The setup's flag is inverted here. ExpandMono reads topDown to decide whether the first raw
    // row becomes the first or the last row of the image.
    p->topDown = s.upsideDown == 0;
    p->resolution = s.resolution;
    p->videoWidth = s.videoWidth;
    p->videoHeight = s.videoHeight;
    // A missing read-out size falls back to the video size, which was checked above, so the
    // processing size is positive from here on.
    p->procWidth = s.readoutWidth > 0 ? s.readoutWidth : s.videoWidth;
    p->procHeight = s.readoutHeight > 0 ? s.readoutHeight : s.videoHeight;
    p->modelMaxWidth = std::max(p->videoWidth, p->procWidth);
    p->modelMaxHeight = std::max(p->videoHeight, p->procHeight);
    if (s.model) {
        p->modelMaxWidth = std::max<std::int32_t>(p->modelMaxWidth, std::int32_t(s.model->sensorWidth));
        p->modelMaxHeight = std::max<std::int32_t>(p->modelMaxHeight, std::int32_t(s.model->sensorHeight));
    }
    // The mask keeps the pattern code within 0 to 3. grabFrame relies on this when it replaces an
    // out-of-range code by this one.
    p->bayerCode = s.bayerCode & 3;
    p->deviceBlackBalance = s.ispBlackBalance != 0;
    // On a model with its own image processor the host tone curve is normally skipped; this flag
    // makes the colour paths run it all the same.
    p->hostToneCurve = s.ispGamma == 0;
    p->deviceStatistics = (p->modelFlags & MF_LEVELRANGE_HW) != 0;
    p->antiShutterSupported = s.antiShutterEffect != 0;
    p->perResolutionExposureKey = s.hasExposureTable != 0;
    for (int i = 0; i < 3; ++i)
        p->baseWbGain[i] = s.initWbGain[i];
    std::memcpy(p->colorMatrix, s.colorMatrix, sizeof p->colorMatrix);
    if constexpr (sizeof(Sample) == 1) {
        p->bitDepth = 8;
    } else {
        // 16-bit samples carry 9 to 16 significant bits. A model depth of 12 stays 12, a depth of
        // 8 is raised to 9, and without a model 16 is assumed. The reduction to 8 bits and the
        // 16-bit negative work from this number.
        const int depth = s.model ? s.model->bitDepth : 16;
        p->bitDepth = std::uint8_t(std::clamp(depth, 9, 16));
    }
    p->samplesPerPixel = std::uint8_t(samplesForRgbMode(s.rgbMode));
    p->bytesPerPixel = std::uint8_t(p->samplesPerPixel * sizeof(Sample));
    const std::uint32_t flags = processState().flags.load();
    p->ippAllowed = (flags & kFlagIppAllowed) != 0;
    p->simdAllowed = (flags & kFlagSimdAllowed) != 0;
    PL_SetByteOrder(p, s.bgr != 0);

    // The three entries are minimum, maximum and default, in that order. The first two also become
    // the limits of the automatic exposure, so they must be in place before the next lines.
    if (s.exposureLimits) {
        p->exposureMin = s.exposureLimits[0];
        p->exposureMax = s.exposureLimits[1];
        p->exposureDefault = s.exposureLimits[2];
    }
    p->aeMinTime = p->exposureMin;
    p->aeMaxTime = p->exposureMax;
    if (s.model) {
        p->aeMinGain = s.model->gainMin;
        p->aeMaxGain = s.model->gainMax;
        p->currentGain = s.model->gainDefault;
    }
    // The matrix counts as active when a coefficient differs from the identity by more than 2 to
    // the power -23, about 0.00000012. Rounding noise in a unit matrix therefore doesn't switch it
    // on.
    static const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    p->matrixActive = false;
    for (int i = 0; i < 9; ++i)
        if (std::abs(p->colorMatrix[i] - identity[i]) > 1.0 / (1 << 23))
            p->matrixActive = true;

    const int pw = p->procWidth, ph = p->procHeight;
    // Places a rectangle one fifth of the frame wide and high in its middle. For a width of 1920,
    // left is 768 and right is 768 + 384 = 1152.
    auto centre = [&](PixelRect &r) {
        r.left = 2 * pw / 5;
        r.right = r.left + pw / 5;
        r.top = 2 * ph / 5;
        r.bottom = r.top + ph / 5;
    };
    centre(p->aeRegion);
    centre(p->awbRegion);
    centre(p->abbRegion);
    for (auto &g : p->wbGain)
        g = 256;
    p->sharpenRadius = 2;
    p->sharpenThreshold = 0;

    stages::resetSettings(p);
    // This has to follow resetSettings. It sets each switch bit, among them 0x4, without which
    // linearTables returns nothing. A carry-over further down replaces the whole settings block,
    // switches included.
    p->settings.switches = 0xFF;
    // Stretches luma that starts at 16 to the full byte range, cutting off the fraction. 16 gives
    // 0, 235 gives 219 * 1.164 = 254.9 and so 254, and from 236 on the clamp holds the value at
    // 255.
    for (int v = 0; v < 256; ++v)
        p->lumaTable[std::size_t(v)] = std::uint8_t(std::clamp(int((v - 16) * 1.164), 0, 255));

    const int P = p->samplesPerPixel;
    // A working image apart from the caller's buffer is needed when the processed frame must still
    // be resized. 16-bit processing also needs one when the output is 8-bit, since the picture
    // stays 16 bits wide until the last step. A mono model in mode 4 gets none and works in the
    // caller's buffer; imageBuffer and its callers decide by whether this buffer is empty.
    const bool sizesDiffer = p->videoWidth != pw || p->videoHeight != ph;
    const bool mono4 = monoModel(p) && s.rgbMode == 4;
    bool wantIntermediate = sizesDiffer;
    if constexpr (sizeof(Sample) == 2)
        wantIntermediate = sizesDiffer || (s.rgbMode != 1 && s.rgbMode != 5);
    if (wantIntermediate && !mono4) {
        // The larger of the two sizes is taken, so the buffer can hold a whole image at either the
        // processing or the video size.
        const std::size_t bytes =
            std::max(frameBytesOf<Sample>(pw, ph, P), frameBytesOf<Sample>(p->videoWidth, p->videoHeight, P));
        // Workers are started only by PL_Start, so no thread can hold the pointer yet and a plain
        // delete is enough.
        if (!p->intermediate.allocate(bytes)) {
            delete p;
            return nullptr;
        }
    }
    if (p->ippAllowed && !monoModel(p)) {
        const std::size_t lw = std::size_t(std::max(pw, p->videoWidth));
        const std::size_t lh = std::size_t(std::max(ph, p->videoHeight));
        p->ippOutputScratch.allocate(lh * (lw + 4) * 4 * sizeof(Sample));
        p->ippAhdScratch.allocate((lw + 32) * 128 * sizeof(Sample));
    }
    if (s.model && s.model->hasCurve)
        stages::computeToneCurves(p);

    // The array must hold one entry for each possible sample value: 256 for 8-bit and 65536 for
    // 16-bit samples.
    if constexpr (sizeof(Sample) == 1) {
        if (s.linearTable8)
            p->userLinear8.assign(s.linearTable8, s.linearTable8 + 256);
    } else {
        if (s.linearTable16)
            p->userLinear16.assign(s.linearTable16, s.linearTable16 + 65536);
    }

    // The settings have one of two sources: loadSettings for a fresh processor, or a block handed
    // over by the caller. A handed-over block must not be followed by a load, which could replace
    // the values just taken over.
    if (!s.carryOver) {
        stages::loadSettings(p);
        return p;
    }
    {
        std::lock_guard<std::mutex> lock(p->settingsMutex);
        p->settings = *s.carryOver;
        // Exposure and gain from the handed-over block take precedence over the defaults set from
        // the limits and the model above.
        p->exposureDefault = p->settings.exposureTime;
        p->currentGain = p->settings.gain;
    }
    stages::recompute(p, true);
    return p;
}

// Rows [first, first + count) of the image B (w pixels a row): the colour work
// of one band, counted into one histogram bank.
template <typename Sample>
void bandWork(PlProc<Sample> *p, Sample *B, int w, int first, int count, int bank, bool histogram, bool countIt,
              bool levelsIt)
{
    // Happens when the image has fewer rows than there are bands: the band height is then 0 and
    // the worker has nothing to do, yet it still reports itself done.
    if (count <= 0)
        return;
    Sample *rows = B + std::size_t(first) * rowStride<Sample>(std::size_t(w), p->samplesPerPixel);
    const bool mono = p->bandMonochrome;
    // A region frame is left out here. This is the only step of the band that is told its first
    // row; the ones after it get just the band's pixels and row count.
    if (!p->hasFrameRegion && p->settings.vignetEnable)
        stages::vignette(p, rows, w, first, count);
    stages::colourStep(p, rows, w, count, mono);
    // Counting comes after the colour step but before level range and tone curve, so neither of
    // those two shows in the histogram. Each thread writes a bank of its own, which is why no lock
    // is taken.
    if (histogram && countIt)
        countHistogram(p, rows, w, count, mono, p->histogramCounts[bank]);
    if (levelsIt)
        stages::levelRange(p, rows, w, count, mono);
    if (!deviceIsp(p) || p->hostToneCurve)
        stages::toneCurve(p, rows, w, count);
}

// Neutral means low 0 and high 255 in all four channels. Callers use the answer to skip the level
// pass when it would have nothing to do.
template <typename Sample>
bool levelsNotNeutral(const PlProc<Sample> *p)
{
    for (int c = 0; c < 4; ++c)
        if (p->settings.levelLow[c] > 0 || p->settings.levelHigh[c] < 255)
            return true;
    return false;
}

// Body of a worker thread: sleep until woken, work on the band that colourWork has described in
// the processor and the worker slot, report, sleep again. It must not touch the shared band fields
// after reporting, because the frame's thread may then change them.
template <typename Sample>
void threadBottom(PlProc<Sample> *p, std::uint32_t index)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: <--", "threadBottom");
    auto &worker = p->workers[index];
    while (p->workersRunning.load()) {
        worker.wake.wait(-1);
        // PL_Stop uses the same wake-up as a new frame, so the flag has to be tested again before
        // the band fields are read.
        if (!p->workersRunning.load())
            break;
        // With device statistics a worker neither counts nor applies the level range, except that
        // a binned frame is still counted here.
        const bool bin = p->binning > 1;
        const bool stats = p->deviceStatistics;
        // Bank 0 belongs to the frame's thread, hence index + 1.
        bandWork(p, p->bandImage, p->bandWidth, worker.firstRow, worker.rowCount, int(index) + 1,
                 p->histogramThisFrame, bin || !stats, !stats && levelsNotNeutral(p));
        // fetch_add returns the count before the addition, so exactly one worker sees the total
        // reached. With three workers it is the one that reads 2, and it alone wakes the frame's
        // thread.
        if (p->workersDone.fetch_add(1) + 1 == p->workerCount)
            p->workersAllDone.set();
    }
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: -->", "threadBottom");
}

} // namespace

// Number of helpers besides the frame's own thread: none up to 3 processors, one for 4 to 7, three
// from 8 on. The image is thus cut into 1, 2 or 4 bands. A higher number would need more worker
// slots and histogram banks to match.
int workerCountFor(unsigned processors)
{
    if (processors <= 3)
        return 0;
    return processors < 8 ? 1 : 3;
}

PlProc8 *PL_New8(const ProcessorSetup &setup) { return plNew<std::uint8_t>(setup); }
PlProc16 *PL_New16(const ProcessorSetup &setup) { return plNew<std::uint16_t>(setup); }

// Ends the workers and puts their slots back so that PL_Start can be called again; without running
// workers it does nothing. It must not overlap a frame: a worker that finds the flag cleared
// leaves without counting itself done, and colourWork would keep waiting for it.
template <typename Sample>
void PL_Stop(PlProc<Sample> *proc)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s", "PL_Stop");
    if (!proc || !proc->workersRunning.load())
        return;
    // The flag is cleared before the wake-ups. In the other order a worker could wake, still find
    // it set and go back to waiting, and the join would not return.
    proc->workersRunning.store(false);
    for (std::uint32_t i = 0; i < proc->workerCount; ++i) {
        proc->workers[i].wake.set();
        if (proc->workers[i].thread.joinable())
            proc->workers[i].thread.join();
    }
    // The slots are cleared only after the joins, when no thread reads them any more.
    for (auto &w : proc->workers) {
        w.wake.reset();
        w.firstRow = w.rowCount = 0;
        w.processor = nullptr;
        w.index = 0;
    }
    proc->workersAllDone.reset();
    proc->workersDone.store(0);
    // PL_Start fills the slots from this count upwards, so it has to begin at 0 again.
    proc->workerCount = 0;
    proc->bandMonochrome = false;
}

// Starts the helpers once; a second call while they run changes nothing. Mono models and models
// with MF_ISP get none, and neither does a processor with multithreading off. Frames need no
// running workers: colourWork then treats the image as one band.
template <typename Sample>
void PL_Start(PlProc<Sample> *proc)
{
    if (!proc || proc->workersRunning.load())
        return;
    if (monoModel(proc) || deviceIsp(proc) || !proc->multithread)
        return;
    const int n = workerCountFor(processorCount());
    if (n == 0)
        return;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: thread = %u", "PL_Start", unsigned(n));
    // Must be set before the first thread exists, as threadBottom tests it on entry and would end
    // at once.
    proc->workersRunning.store(true);
    proc->workersDone.store(0);
    proc->workersAllDone.reset();
    for (int i = 0; i < n; ++i) {
        auto &w = proc->workers[proc->workerCount];
        w.processor = proc;
        w.index = proc->workerCount;
        w.wake.reset();
        // std::thread throws when the system can't create a thread. The count is raised only after
        // success, so those already started stay in use and colourWork divides the image by their
        // real number.
        try {
            w.thread = std::thread(threadBottom<Sample>, proc, w.index);
            ++proc->workerCount;
        } catch (...) {
            break;
        }
    }
    // With no thread at all the flag is taken back, so that a later PL_Start may try again.
    if (proc->workerCount == 0)
        proc->workersRunning.store(false);
}

// Accepts null. The workers have to be joined first: they hold this pointer, and destroying a
// std::thread that is still joinable ends the program.
template <typename Sample>
void PL_Delete(PlProc<Sample> *proc)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s", "PL_Delete");
    if (!proc)
        return;
    PL_Stop(proc);
    delete proc; // buffers and tables are members
}

// Replaces the caller's linearisation table by a copy of kTableSize entries; null removes it. The
// copy is complete before the swap, so a failed allocation leaves the old table in force.
template <typename Sample>
void PL_SetLinear(PlProc<Sample> *proc, const Sample *table)
{
    if (!proc)
        return;
    std::vector<Sample> copy;
    if (table)
        copy.assign(table, table + PlProc<Sample>::kTableSize);
    if constexpr (sizeof(Sample) == 1)
        proc->userLinear8.swap(copy);
    else
        proc->userLinear16.swap(copy);
    // Frames read the published table set and not the vector itself, so a change takes effect only
    // through this call.
    publishTables(proc);
}

// The same copy, swap and publish as PL_SetLinear, for the tone table. Here too the array must
// hold kTableSize entries, and null clears it.
template <typename Sample>
void PL_SetCurve(PlProc<Sample> *proc, const Sample *table)
{
    if (!proc)
        return;
    std::vector<Sample> copy;
    if (table)
        copy.assign(table, table + PlProc<Sample>::kTableSize);
    if constexpr (sizeof(Sample) == 1)
        proc->userTone8.swap(copy);
    else
        proc->userTone16.swap(copy);
    publishTables(proc);
}

// Works out the output size (W, H) and the size to process (PW, PH) of a frame. With a region the
// two are equal, so no resizing follows. A region that lies outside the processing size gives 0,
// which the frame functions test for before they start.
template <typename Sample>
FrameSizes frameSizes(const PlProc<Sample> *p, const PixelRect *region, std::uint8_t binning)
{
    FrameSizes s{p->videoWidth, p->videoHeight, p->procWidth, p->procHeight};
    if (region) { // the part inside the processing size
        // Region edges are inclusive, hence the + 1. For a processing width of 1920, left 1800 and
        // right 2000 give 1919 - 1800 + 1 = 120 columns.
        const int left = std::max(0, region->left), top = std::max(0, region->top);
        s.W = s.PW = std::max(0, std::min(region->right, p->procWidth - 1) - left + 1);
        s.H = s.PH = std::max(0, std::min(region->bottom, p->procHeight - 1) - top + 1);
    }
    // The region is given in unbinned pixels, so it is divided as well. Clearing the lowest bit
    // keeps the sizes even, which Bayer pairs need: 1366 binned by 4 is 341 and becomes 340.
    if (binning > 1) {
        auto down = [&](int v) { return (v / binning) & ~1; };
        s.W = down(s.W);
        s.H = down(s.H);
        s.PW = down(s.PW);
        s.PH = down(s.PH);
    }
    return s;
}

// Turns one raw plane into pixels of samplesPerPixel samples. A callback registered by the
// application replaces the built-in kernel entirely; it is told neither samplesPerPixel nor the
// row direction. Null pointers and empty sizes are ignored and leave the output as it was.
template <typename Sample>
void Demosaic(PlProc<Sample> *proc, std::uint8_t code, std::uint8_t method, int width, int height, const Sample *raw,
              Sample *out)
{
    if (!proc || !raw || !out || width <= 0 || height <= 0)
        return;
    if (proc->demosaicCallback) {
        proc->demosaicCallback(bayerFourCC(code & 3), width, height, raw, out, proc->bitDepth, proc->demosaicContext);
        return;
    }
    RunDemosaicKernel(proc, code, method, width, height, raw, out);
}

// The mono counterpart of Demosaic: each raw sample is repeated over the colour samples of its
// pixel. Raw rows follow each other without padding, while output rows are rowStride apart.
template <typename Sample>
void ExpandMono(PlProc<Sample> *proc, int width, int height, const Sample *raw, Sample *out)
{
    if (!proc || !raw || !out || width <= 0 || height <= 0)
        return;
    if (proc->demosaicCallback) {
        // A fixed code stands where Demosaic passes the code of the Bayer pattern, so one callback
        // type serves both cases.
        proc->demosaicCallback(0x59595959u, width, height, raw, out, proc->bitDepth, proc->demosaicContext);
        return;
    }
    const int P = proc->samplesPerPixel;
    const std::size_t stride = rowStride<Sample>(std::size_t(width), std::size_t(P));
    for (int i = 0; i < height; ++i) {
        const Sample *s = raw + std::size_t(i) * std::size_t(width);
        // For a bottom-up image the rows are written in reverse: of 1080 rows, raw row 0 goes to
        // row 1079.
        Sample *o = out + std::size_t(proc->topDown ? i : height - 1 - i) * stride;
        if (P == 1) {
            std::memcpy(o, s, std::size_t(width) * sizeof(Sample));
            continue;
        }
        for (int x = 0; x < width; ++x, o += P) {
            o[0] = o[1] = o[2] = s[x];
            // The fourth sample is cleared, as it would otherwise keep whatever the buffer held
            // before.
            if (P == 4)
                o[3] = 0;
        }
    }
}

namespace {

// Mirroring and negative for an 8-bit image, a 16-bit image or both; a null pointer skips that
// one. Neither step changes the picture's size, so this runs before rotation, while width and
// height still describe the buffer.
template <typename Sample, typename Image>
void finishSteps(PlProc<Sample> *p, Image *img8, std::uint16_t *img16, int width, int height)
{
    const int P = p->samplesPerPixel;
    const int mirror = p->settings.mirror & 3;
    if (img8)
        Flip8(mirror, width, height, img8, P, p->ippAllowed);
    if (img16)
        Flip16(mirror, width, height, img16, P, p->ippAllowed);
    if (p->settings.flags & kProcNegative) {
        if (img8)
            NegativeImage8(img8, width, height, P, p->simdAllowed);
        if (img16)
            NegativeImage16(img16, width, height, P, p->bitDepth, p->simdAllowed);
    }
}

// The first rotation flag on an 8-bit image of a 16-bit processor, through
// its rotation buffer (sized for 16-bit samples, so large enough).
void rotate8ByFlags(PlProc16 *p, std::uint8_t *image, int W, int H)
{
    const std::uint32_t flags = p->settings.flags;
    const int P = p->samplesPerPixel;
    // When several rotation flags are set, 90 wins over 180 and 180 wins over 270. Only the
    // quarter turns need a second buffer.
    if (flags & kProcRotate90 || (!(flags & kProcRotate180) && (flags & kProcRotate270))) {
        // AllocRotateBuffer16 is given nothing but the processor, so the size has to be stored
        // there first. If it fails, the image is left unrotated.
        p->width = W;
        p->height = H;
        if (!AllocRotateBuffer16(p))
            return;
        auto *buffer = p->rotationBuffer.as<std::uint8_t>();
        if (flags & kProcRotate90)
            Rotate90_8(image, buffer, W, H, P);
        else
            Rotate270_8(image, buffer, W, H, P);
    } else if (flags & kProcRotate180) {
        Rotate180_8(image, W, H, P);
    }
}

} // namespace

// Last step of an 8-bit frame, with the size after fitting. Rotation comes last because a quarter
// turn exchanges width and height.
void FinishOutput(PlProc8 *proc, std::uint8_t *out8, int width, int height)
{
    if (!proc || !out8 || width <= 0 || height <= 0)
        return;
    finishSteps<std::uint8_t, std::uint8_t>(proc, out8, nullptr, width, height);
    RotateByFlags(proc, out8, width, height);
}

// The 16-bit processor may deliver either depth. In modes 1, 4 and 5 the 8-bit pointer is ignored
// even when given, because rgbMode and not the pointers decides the output.
void FinishOutput(PlProc16 *proc, std::uint8_t *out8, std::uint16_t *out16, int width, int height)
{
    if (!proc || width <= 0 || height <= 0)
        return;
    const std::uint32_t mode = proc->rgbMode;
    if (mode == 1 || mode == 4 || mode == 5)
        out8 = nullptr;
    if (!out8 && !out16)
        return;
    finishSteps<std::uint16_t, std::uint8_t>(proc, out8, out16, width, height);
    const std::uint32_t flags = proc->settings.flags;
    if (!(flags & (kProcRotate90 | kProcRotate180 | kProcRotate270)))
        return;
    if (out8)
        rotate8ByFlags(proc, out8, width, height);
    if (out16) {
        int w = width, h = height;
        RotateByFlags(proc, out16, w, h);
    }
}

namespace {

// The caller's linearisation table as published (the frame's set when one
// was taken); empty when none or switched off.
template <typename Sample>
std::shared_ptr<const TableSet<Sample>> linearTables(PlProc<Sample> *p)
{
    if (!(p->settings.switches & 0x4))
        return nullptr;
    // The set taken for the frame is preferred, so a table published halfway through doesn't
    // change the rest of that frame. The shared pointer keeps the set alive while the caller reads
    // from it.
    auto t = p->frameSet ? p->frameSet : frameTables(p);
    // The size test is what allows linearise to index the table with a sample without a check for
    // each pixel.
    return t && t->userLinear.size() >= PlProc<Sample>::kTableSize ? t : nullptr;
}

template <typename Sample>
void linearise(PlProc<Sample> *p, Sample *raw, std::size_t n)
{
    const auto t = linearTables(p);
    if (!t)
        return;
    const Sample *table = t->userLinear.data();
    for (std::size_t i = 0; i < n; ++i)
        raw[i] = table[raw[i]];
}

// Raw-domain steps 2 to 10 (flat and dark field, black and white balance,
// linearisation) on w x h samples of R.
template <typename Sample>
void rawSteps(PlProc<Sample> *p, Sample *raw, const FrameSizes &s, std::uint8_t code, bool colour)
{
    // Calibration arrays have the processing size: frames of another size skip them.
    if (s.W == s.PW && s.H == s.PH)
        FlatDarkSteps(p, raw, s.W, s.H);
    // The request is cleared first, so it is served by one frame only. Levels are read from the
    // settings below, after the measurement, and so already apply to this frame.
    if (p->bbOnceRequested) {
        p->bbOnceRequested = false;
        stages::blackBalanceInit(p, raw, s.PW, s.PH);
        if (p->hooks.blackBalanceDone)
            p->hooks.blackBalanceDone(p->hooks.context, p->settings.blackLevel);
    }
    const std::uint16_t *bl = p->settings.blackLevel;
    // Black is subtracted before any white-balance gain; the other way round the gain would scale
    // the offset too. A mono frame uses only the first level.
    if (!p->deviceBlackBalance && (bl[0] || bl[1] || bl[2])) {
        if (colour)
            stages::subtractBlackBayer(p, raw, s.PW, s.PH, p->bayerCode);
        else if constexpr (sizeof(Sample) == 1)
            BlackLevelCorrect8(s.PW, s.PH, raw, bl[0], p->simdAllowed);
        else
            BlackLevelCorrect16(s.PW, s.PH, raw, bl[0], p->simdAllowed);
    }
    if (colour) {
        bool served = false;
        if (p->wbOnceRequested) {
            p->wbOnceRequested = false;
            stages::whiteBalanceInit(p, raw, s.PW, s.PH);
            ReportWhiteBalance(p);
            served = true;
        }
        // A frame that has just served a one-time request has already been through
        // whiteBalanceInit, so the tables are not run over the same samples as well.
        if (!served && loadSwitches().pipelineWb && !deviceIsp(p) && p->softwareWbActive)
            stages::applyWbTablesBayer(p, raw, s.PW, s.PH, code);
    }
    p->receivedBytes = 0; // the trailer belongs to this frame only
    linearise(p, raw, std::size_t(s.PW) * std::size_t(s.PH));
}

// Adds up the banks filled by the threads and scales each bin to a share of the pixels. In a frame
// of 1920 x 1080, a bin with 20736 counts becomes 0.01. For a mono image channel 0 is copied to
// all four. The caller must be sure that no worker is still counting.
template <typename Sample>
void buildFloatTables(PlProc<Sample> *p, int banks, int PW, int PH, bool mono)
{
    std::lock_guard<std::mutex> lock(p->histogramMutex);
    const double n = double(std::max(1, PW)) * double(std::max(1, PH));
    for (int bin = 0; bin < 256; ++bin) {
        double c[4] = {0, 0, 0, 0};
        for (int b = 0; b < banks; ++b)
            for (int ch = 0; ch < 4; ++ch)
                c[ch] += p->histogramCounts[b][ch][bin];
        for (int ch = 0; ch < 4; ++ch)
            p->histogramTables[ch][bin] = float((mono ? c[0] : c[ch]) / n);
    }
}

// Step 12: the colour work on B, split between the workers and this thread.
template <typename Sample>
void colourWork(PlProc<Sample> *p, Sample *B, int PW, int PH)
{
    const bool histogram = p->histogramThisFrame;
    // All banks are cleared here, before any worker is woken; clearing later could wipe counts
    // already made.
    if (histogram)
        std::memset(p->histogramCounts, 0, sizeof p->histogramCounts);
    // Read once for the frame, so that all bands agree even if the setting changes while they are
    // being worked on.
    p->bandMonochrome = p->settings.monochrome != 0;
    const std::uint32_t n = p->workersRunning.load() ? p->workerCount : 0;
    int callerFirst = 0;
    if (n > 0) {
        // The division rounds down and this thread takes the rest. With 1082 rows and three
        // workers the band is 270 rows: the workers take 0 to 809 and this thread the 272 rows
        // from 810.
        const int band = PH / int(n + 1);
        p->bandImage = B;
        p->bandWidth = PW;
        for (std::uint32_t i = 0; i < n; ++i) {
            p->workers[i].firstRow = int(i) * band;
            p->workers[i].rowCount = band;
        }
        // A second loop, so that the image and all bands are fully described before the first
        // worker runs.
        for (std::uint32_t i = 0; i < n; ++i)
            p->workers[i].wake.set();
        callerFirst = int(n) * band;
        bandWork(p, B, PW, callerFirst, PH - callerFirst, 0, histogram, true, levelsNotNeutral(p));
        // Nothing may read the image or the banks before this wait is over. The counter is then
        // set back to 0, or the next frame's last worker would not recognise itself.
        p->workersAllDone.wait(-1);
        p->workersDone.store(0);
    } else {
        const bool stats = p->deviceStatistics;
        bandWork(p, B, PW, 0, PH, 0, histogram, p->binning > 1 || !stats, !stats && levelsNotNeutral(p));
    }
    if (histogram)
        buildFloatTables(p, int(n) + 1, PW, PH, p->bandMonochrome);
}

// Delivers the normalised histogram if this frame made one, then runs the full-depth histogram
// step. Clearing histogramThisFrame keeps one frame from reporting twice.
template <typename Sample>
void histogramCallbacks(PlProc<Sample> *p, const Sample *B, int PW, int PH)
{
    if (p->histogramThisFrame) {
        p->histogramThisFrame = false;
        void (*callback)(const float *, void *) = nullptr;
        void *context = nullptr;
        {
            // The caller's thread replaces the pair under the same mutex.
            std::lock_guard<std::mutex> lock(p->histogramMutex);
            callback = p->histogramCallback;
            context = p->histogramContext;
        }
        // Called with the mutex released, so the callback may itself do things that take it. The
        // pointer leads to the processor's own table, which later frames overwrite, so a receiver
        // has to copy what it wants to keep.
        if (callback)
            callback(&p->histogramTables[0][0], context);
    }
    stages::fullDepthHistogram(p, B, PW, PH);
}

// Steps that need the whole image rather than a band, which is why they come after the workers are
// done. The exposure region is drawn last, so that sharpening and defect removal don't alter its
// marking.
template <typename Sample>
void imageSteps(PlProc<Sample> *p, Sample *B, int PW, int PH)
{
    if (((p->settings.flags & kProcSharpenMask) >> kProcSharpenShift) > 0) {
        if constexpr (sizeof(Sample) == 1)
            SharpenStep8(p, B, PW, PH);
        else
            SharpenStep16(p, B, PW, PH);
    }
    if (p->settings.defectT1 > 10 && p->settings.defectT2 > 0)
        stages::dynamicDefect(p, B, PW, PH);
    if (p->showAeRegion)
        stages::showAeRegion(p, B, PW, PH);
}

// Records what the later steps look up in the processor: region, binning, histogram wish and
// processing size. It has to run before rawSteps.
template <typename Sample>
void beginFrame(PlProc<Sample> *p, const PixelRect *region, std::uint8_t binning, const FrameSizes &s)
{
    p->hasFrameRegion = region != nullptr;
    if (region)
        p->frameRegion = *region;
    p->binning = binning;
    p->histogramThisFrame = p->histogramRequest != 0;
    // Bit 0 asks for a single histogram and is used up here, while the other bits stay. A request
    // of 1 serves one frame; 3 becomes 2 and goes on serving each following one.
    p->histogramRequest &= ~1u;
    p->width = s.PW;
    p->height = s.PH;
    stages::beginFrameTables(p);
}

// The 16-bit end: reduction to 8 bits and size fitting into O, then finishing.
void finish16(PlProc16 *p, std::uint16_t *B, std::uint8_t *out8, std::uint16_t *out16, const FrameSizes &s,
              bool keep16)
{
    const int P = p->samplesPerPixel;
    const bool same = s.W == s.PW && s.H == s.PH;
    // These modes deliver 16-bit samples and ignore out8. Mono frames in mode 4 ask for the same
    // through keep16.
    const bool wide = p->rgbMode == 1 || p->rgbMode == 5 || keep16;
    if (wide) {
        // When the frame was worked on directly in out16 there is nothing to copy.
        if (out16 && B != out16) {
            if (same)
                std::memcpy(out16, B, frameBytesOf<std::uint16_t>(s.W, s.H, P));
            else
                fitOutput<std::uint16_t>(s.W, s.H, s.PW, s.PH, out16, B, P);
        }
        FinishOutput(p, nullptr, out16, s.W, s.H);
        return;
    }
    if (!out8)
        return;
    if (same) {
        ConvertTo8Bit(B, out8, s.W, s.H, P, p->bitDepth, p->simdAllowed);
    } else {
        // Reduced within its own buffer to save a second one: 8-bit samples take half the space.
        // This relies on ConvertTo8Bit accepting the same memory as source and target, and the
        // 16-bit picture is gone afterwards.
        auto *B8 = reinterpret_cast<std::uint8_t *>(B);
        ConvertTo8Bit(B, B8, s.PW, s.PH, P, p->bitDepth, p->simdAllowed);
        fitOutput<std::uint8_t>(s.W, s.H, s.PW, s.PH, out8, B8, P);
    }
    FinishOutput(p, out8, nullptr, s.W, s.H);
}

// Takes the histogram from a trailer that follows the raw samples, instead of counting. It returns
// false when there is no such trailer, and the caller then counts itself. It returns true also
// when the trailer's flag bit is clear; the tables then keep their earlier values.
template <typename Sample>
bool readTrailerHistogram(PlProc<Sample> *p, const Sample *raw, const FrameSizes &s, std::uint32_t received)
{
    const std::size_t samples = std::size_t(s.PW) * std::size_t(s.PH) * sizeof(Sample);
    // The last byte used is at offset 2128, so 2129 bytes must have arrived. The 256 counts of 8
    // bytes each fill offsets 64 to 2111.
    if (!p->deviceStatistics || p->binning > 1 || received < samples + 2129)
        return false;
    const std::uint8_t *end = reinterpret_cast<const std::uint8_t *>(raw) + samples;
    if (end[2128] & 1) {
        std::lock_guard<std::mutex> lock(p->histogramMutex);
        const double n = double(std::max(1, s.PW)) * double(std::max(1, s.PH));
        for (int bin = 0; bin < 256; ++bin) {
            std::uint64_t c;
            // memcpy is used because the address need not be aligned for a 64-bit read.
            std::memcpy(&c, end + 64 + 8 * bin, 8);
            const float v = float(double(c) / n);
            for (int ch = 0; ch < 4; ++ch)
                p->histogramTables[ch][bin] = v;
        }
    }
    return true;
}

// The mono counterpart of colourWork, run on the frame's thread alone. Unlike the colour path it
// applies the tone step before the histogram, so counts made here include contrast, gamma and
// brightness.
template <typename Sample>
void monoColourWork(PlProc<Sample> *p, Sample *B, const Sample *raw, const FrameSizes &s, std::uint32_t received)
{
    if (!p->hasFrameRegion && p->settings.vignetEnable)
        stages::vignette(p, B, s.PW, 0, s.PH);
    const auto &st = p->settings;
    // Contrast 0, gamma 100 and brightness 0 are the neutral values; with all three neutral the
    // pass is skipped.
    if ((st.contrast != 0 || st.gamma != 100 || st.brightness != 0) && (!deviceIsp(p) || p->hostToneCurve))
        stages::monoTone(p, B, s.PW, s.PH);
    if (p->histogramThisFrame && !readTrailerHistogram(p, raw, s, received)) {
        std::memset(p->histogramCounts, 0, sizeof p->histogramCounts);
        countHistogram(p, B, s.PW, s.PH, true, p->histogramCounts[0]);
        buildFloatTables(p, 1, s.PW, s.PH, true);
    }
    histogramCallbacks(p, B, s.PW, s.PH);
    if (!p->deviceStatistics && levelsNotNeutral(p))
        stages::levelRange(p, B, s.PW, s.PH, true);
}

// Chooses where the picture is worked on: in the intermediate image if plNew allocated one,
// otherwise directly in the caller's buffer. The result is null when neither exists.
template <typename Sample>
Sample *imageBuffer(PlProc<Sample> *p, Sample *out)
{
    return p->intermediate.isEmpty() ? out : p->intermediate.template as<Sample>();
}

} // namespace

// One Bayer frame with 8-bit samples. The raw buffer is changed in place by rawSteps, so the
// caller can't use it as the original afterwards. The still flag only chooses between the two
// demosaic settings.
void ProcessVideoFrame(PlProc8 *p, std::uint8_t *raw, std::uint8_t *out, const PixelRect *region,
                       std::uint8_t binning, bool still)
{
    if (!p || !raw || !out)
        return;
    const FrameSizes s = frameSizes(p, region, binning);
    if (s.PW <= 0 || s.PH <= 0)
        return;
    // A region that starts on an odd row or column begins on another colour of the pattern, so its
    // code is worked out from the region's corner.
    const std::uint8_t code = region ? BayerCodeAtOffset(p->bayerCode, region->left, region->top) : p->bayerCode;
    beginFrame(p, region, binning, s);
    std::uint8_t *B = imageBuffer(p, out);
    rawSteps(p, raw, s, code, true);
    Demosaic(p, code, still ? p->settings.stillDemosaic : p->settings.videoDemosaic, s.PW, s.PH, raw, B);
    colourWork(p, B, s.PW, s.PH);
    histogramCallbacks(p, B, s.PW, s.PH);
    imageSteps(p, B, s.PW, s.PH);
    // A different pointer means the picture is still in the intermediate image and has to be
    // brought into the caller's buffer, resized where the sizes differ.
    if (B != out)
        FitOutputSize(s.W, s.H, s.PW, s.PH, out, B, p->samplesPerPixel);
    FinishOutput(p, out, s.W, s.H);
}

void ProcessVideoFrame(PlProc16 *p, std::uint16_t *raw, std::uint8_t *out8, std::uint16_t *out16,
                       const PixelRect *region, std::uint8_t binning, bool still)
{
    if (!p || !raw || (!out8 && !out16))
        return;
    const FrameSizes s = frameSizes(p, region, binning);
    if (s.PW <= 0 || s.PH <= 0)
        return;
    const std::uint8_t code = region ? BayerCodeAtOffset(p->bayerCode, region->left, region->top) : p->bayerCode;
    beginFrame(p, region, binning, s);
    const bool same = s.W == s.PW && s.H == s.PH;
    // If nothing has to be resized and out16 is given, the frame is worked on there directly.
    // Otherwise only the intermediate image will do; null is passed as the alternative because
    // out8 has no room for 16-bit samples.
    std::uint16_t *B = (same && out16) ? out16 : imageBuffer<std::uint16_t>(p, nullptr);
    if (!B)
        return;
    rawSteps(p, raw, s, code, true);
    Demosaic(p, code, still ? p->settings.stillDemosaic : p->settings.videoDemosaic, s.PW, s.PH, raw, B);
    colourWork(p, B, s.PW, s.PH);
    histogramCallbacks(p, B, s.PW, s.PH);
    imageSteps(p, B, s.PW, s.PH);
    finish16(p, B, out8, out16, s, false);
}

void ProcessVideoFrameMono(PlProc8 *p, std::uint8_t *raw, std::uint8_t *out, const PixelRect *region,
                           std::uint8_t binning, bool still, std::uint32_t received)
{
    (void)still;
    if (!p || !raw || !out)
        return;
    const FrameSizes s = frameSizes(p, region, binning);
    if (s.PW <= 0 || s.PH <= 0)
        return;
    beginFrame(p, region, binning, s);
    std::uint8_t *B = imageBuffer(p, out);
    // Has to be set before rawSteps, which clears the field again. The number is therefore also
    // handed to monoColourWork as an argument, where it tells whether a histogram trailer arrived.
    p->receivedBytes = received;
    rawSteps(p, raw, s, p->bayerCode, false);
    ExpandMono(p, s.PW, s.PH, raw, B);
    monoColourWork(p, B, raw, s, received);
    imageSteps(p, B, s.PW, s.PH);
    if (B != out)
        FitOutputSize(s.W, s.H, s.PW, s.PH, out, B, p->samplesPerPixel);
    FinishOutput(p, out, s.W, s.H);
}

void ProcessVideoFrameMono(PlProc16 *p, std::uint16_t *raw, std::uint8_t *out8, std::uint16_t *out16,
                           const PixelRect *region, std::uint8_t binning, bool still, std::uint32_t received)
{
    (void)still;
    if (!p || !raw || (!out8 && !out16))
        return;
    const FrameSizes s = frameSizes(p, region, binning);
    if (s.PW <= 0 || s.PH <= 0)
        return;
    beginFrame(p, region, binning, s);
    const bool same = s.W == s.PW && s.H == s.PH;
    std::uint16_t *B = (same && out16) ? out16 : imageBuffer<std::uint16_t>(p, nullptr);
    // Reached when no intermediate image was allocated, as for mono models in mode 4.
    if (!B)
        B = out16;
    if (!B)
        return;
    p->receivedBytes = received;
    rawSteps(p, raw, s, p->bayerCode, false);
    ExpandMono(p, s.PW, s.PH, raw, B);
    monoColourWork(p, B, raw, s, received);
    imageSteps(p, B, s.PW, s.PH);
    finish16(p, B, out8, out16, s, p->rgbMode == 4);
}

// For frames that arrive as colour pixels: the picture is already in out and is processed there,
// so demosaicing and the workers are not used. The raw pointer is only passed on to the two
// one-time balance measurements.
void ProcessVideoFrameColour(PlProc8 *p, const std::uint8_t *raw, std::uint8_t *out, const PixelRect *region,
                             std::uint8_t binning, bool still)
{
    (void)still;
    if (!p || !out)
        return;
    const FrameSizes s = frameSizes(p, region, binning);
    if (s.PW <= 0 || s.PH <= 0)
        return;
    beginFrame(p, region, binning, s);
    if (s.W == s.PW && s.H == s.PH)
        FlatDarkStepsRgb(p, out, s.PW, s.PH);
    const int P = p->samplesPerPixel;
    const std::size_t stride = rowStride<std::uint8_t>(std::size_t(s.PW), std::size_t(P));
    if (p->bbOnceRequested) {
        p->bbOnceRequested = false;
        BlackBalanceInitBmp(p, out, s.PW, s.PH, raw);
        if (p->hooks.blackBalanceDone)
            p->hooks.blackBalanceDone(p->hooks.context, p->settings.blackLevel);
    }
    if (p->wbOnceRequested && !monoModel(p)) {
        p->wbOnceRequested = false;
        WhiteBalanceInitBmp(p, out, s.PW, s.PH, raw);
        ReportWhiteBalance(p);
    }
    p->receivedBytes = 0;
    const std::uint16_t *bl = p->settings.blackLevel;
    if (!p->deviceBlackBalance && (bl[0] || bl[1] || bl[2]) && P >= 3) {
        // The levels are stored as red, green, blue, while the pixel may be in the opposite order,
        // so the first and last positions are exchanged for BGR. The subtraction stops at 0: a
        // sample of 10 with level 16 becomes 0 and doesn't wrap round.
        const int ri = p->bgr ? 2 : 0, bi = p->bgr ? 0 : 2;
        const int lv[3] = {bl[0] & 0xFF, bl[1] & 0xFF, bl[2] & 0xFF};
        for (int y = 0; y < s.PH; ++y) {
            std::uint8_t *row = out + std::size_t(y) * stride;
            for (int x = 0; x < s.PW; ++x, row += P) {
                row[ri] = std::uint8_t(std::max(0, row[ri] - lv[0]));
                row[1] = std::uint8_t(std::max(0, row[1] - lv[1]));
                row[bi] = std::uint8_t(std::max(0, row[bi] - lv[2]));
            }
        }
    }
    if (const auto lin = linearTables(p))
        for (int y = 0; y < s.PH; ++y) {
            std::uint8_t *row = out + std::size_t(y) * stride;
            // Runs over all samples of the row, so with four samples per pixel the fourth goes
            // through the table too.
            for (int x = 0; x < s.PW * P; ++x)
                row[x] = lin->userLinear[row[x]];
        }
    if (!p->hasFrameRegion && p->settings.vignetEnable)
        stages::vignette(p, out, s.PW, 0, s.PH);
    stages::colourStep(p, out, s.PW, s.PH, p->settings.monochrome != 0);
    if (p->histogramThisFrame) {
        std::memset(p->histogramCounts, 0, sizeof p->histogramCounts);
        countHistogram(p, out, s.PW, s.PH, p->settings.monochrome != 0, p->histogramCounts[0]);
        buildFloatTables(p, 1, s.PW, s.PH, p->settings.monochrome != 0);
    }
    histogramCallbacks(p, out, s.PW, s.PH);
    if (levelsNotNeutral(p))
        stages::levelRange(p, out, s.PW, s.PH, false);
    if (!deviceIsp(p) || p->hostToneCurve)
        stages::toneCurve(p, out, s.PW, s.PH);
    imageSteps(p, out, s.PW, s.PH);
    // The picture lies in out, which is also the target of the fitting. It is moved to the
    // intermediate image first, so that source and target don't overlap.
    if ((s.W != s.PW || s.H != s.PH) && !p->intermediate.isEmpty()) {
        std::uint8_t *B = p->intermediate.as<std::uint8_t>();
        std::memcpy(B, out, frameBytesOf<std::uint8_t>(s.PW, s.PH, P));
        FitOutputSize(s.W, s.H, s.PW, s.PH, out, B, P);
    }
    FinishOutput(p, out, s.W, s.H);
}

namespace {

// Processes a single frame whose sizes and output layout come from the caller instead of from the
// video settings. False means a null processor or a layout that isn't served. Empty sizes, null
// buffers and a failed temporary buffer return true without writing anything, so true alone
// doesn't prove that out was filled.
template <typename Sample>
bool grabFrame(PlProc<Sample> *p, Sample *raw, void *out, int outputBits, int vw, int vh, int pw, int ph,
               std::uint8_t code)
{
    if (!p)
        return false;
    if (!raw || !out || vw <= 0 || vh <= 0 || pw <= 0 || ph <= 0)
        return true;
    if (code > 3)
        code = p->bayerCode;
    const bool colour = !monoModel(p);
    // The caller's buffer is sized by outputBits: its layout decides what is written.
    const bool out16Bits = outputBits == 48 || outputBits == 64 || outputBits == 16;
    int P = 0;
    switch (outputBits) {
    case 8: case 16: P = 1; break;
    case 24: case 48: P = 3; break;
    case 32: case 64: P = 4; break;
    default: break;
    }
    // A colour picture can't be put into one sample per pixel, and 8-bit processing can't fill a
    // 16-bit layout.
    if (P == 0 || (colour && P == 1) || (sizeof(Sample) == 1 && out16Bits)) {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: bits = %d not served", "ProcessGrabFrame", outputBits);
        return false;
    }
    // Later steps read the pixel layout from the processor, so it is changed for this call. The
    // destructor puts the video layout back on each way out, the early returns included.
    struct KeepLayout {
        PlProc<Sample> *p;
        std::uint8_t P, bytes;
        ~KeepLayout()
        {
            p->samplesPerPixel = P;
            p->bytesPerPixel = bytes;
        }
    } keep{p, p->samplesPerPixel, p->bytesPerPixel};
    p->samplesPerPixel = std::uint8_t(P);
    p->bytesPerPixel = std::uint8_t(P * int(sizeof(Sample)));
    const bool same = vw == pw && vh == ph;
    AlignedBuffer temp;
    Sample *B = nullptr;
    if constexpr (sizeof(Sample) == 1) {
        if (!same) {
            if (!temp.allocate(std::max(frameBytesOf<Sample>(pw, ph, P), frameBytesOf<Sample>(vw, vh, P))))
                return true;
            B = temp.as<Sample>();
        } else {
            B = static_cast<Sample *>(out);
        }
    } else {
        // Only a 16-bit output of equal size can serve as the working image. Anything else is
        // worked on in a temporary buffer, which is released on return.
        const bool keep16 = same && out16Bits;
        if (!keep16) {
            if (!temp.allocate(std::max(frameBytesOf<Sample>(pw, ph, P), frameBytesOf<Sample>(vw, vh, P))))
                return true;
            B = temp.as<Sample>();
        } else {
            B = static_cast<Sample *>(out);
        }
    }
    p->width = pw;
    p->height = ph;
    const std::uint16_t *bl = p->settings.blackLevel;
    if ((bl[0] || bl[1] || bl[2]) && !p->deviceBlackBalance) {
        if (colour)
            stages::subtractBlackBayer(p, raw, pw, ph, code);
        else if constexpr (sizeof(Sample) == 1)
            BlackLevelCorrect8(pw, ph, raw, bl[0], p->simdAllowed);
        else
            BlackLevelCorrect16(pw, ph, raw, bl[0], p->simdAllowed);
    }
    if (colour && loadSwitches().pipelineWb && p->softwareWbActive && !deviceIsp(p))
        stages::applyWbTablesBayer(p, raw, pw, ph, code);
    linearise(p, raw, std::size_t(pw) * std::size_t(ph));
    if (colour)
        Demosaic(p, code, p->settings.stillDemosaic, pw, ph, raw, B);
    else
        ExpandMono(p, pw, ph, raw, B);
    if (p->settings.vignetEnable)
        stages::vignette(p, B, pw, 0, ph);
    // The order differs by kind: mono applies tone before the level range, colour applies the
    // level range before its tone curve.
    if (!colour) {
        const auto &st = p->settings;
        if (st.contrast != 0 || st.gamma != 100 || st.brightness != 0)
            stages::monoTone(p, B, pw, ph);
    } else {
        stages::colourStep(p, B, pw, ph, p->settings.monochrome != 0);
    }
    if (levelsNotNeutral(p))
        stages::levelRange(p, B, pw, ph, !colour);
    if (colour && (!deviceIsp(p) || p->hostToneCurve))
        stages::toneCurve(p, B, pw, ph);
    imageSteps(p, B, pw, ph);
    if constexpr (sizeof(Sample) == 1) {
        if (!same)
            FitOutputSize(vw, vh, pw, ph, static_cast<std::uint8_t *>(out), B, P);
        // Mirroring, negative and rotation are applied to the 24-bit and 48-bit layouts only; the
        // others are delivered as processed.
        if (outputBits == 24)
            FinishOutput(p, static_cast<std::uint8_t *>(out), vw, vh);
    } else {
        if (out16Bits) {
            auto *o16 = static_cast<std::uint16_t *>(out);
            if (!same)
                fitOutput<std::uint16_t>(vw, vh, pw, ph, o16, B, P);
            if (outputBits == 48) {
                int w = vw, h = vh;
                // FinishOutput isn't used here because it decides by rgbMode, whereas this call
                // goes by outputBits. In mode 1, for example, it would drop an 8-bit picture.
                finishSteps<std::uint16_t, std::uint8_t>(p, nullptr, o16, vw, vh);
                RotateByFlags(p, o16, w, h);
            }
        } else {
            auto *o8 = static_cast<std::uint8_t *>(out);
            auto *B8 = reinterpret_cast<std::uint8_t *>(B);
            // The picture is in the temporary buffer in this branch, so it can be reduced in place
            // before it is copied or fitted into the caller's.
            ConvertTo8Bit(B, B8, pw, ph, P, p->bitDepth, p->simdAllowed);
            if (same)
                std::memcpy(o8, B8, frameBytesOf<std::uint8_t>(vw, vh, P));
            else
                fitOutput<std::uint8_t>(vw, vh, pw, ph, o8, B8, P);
            if (outputBits == 24) {
                finishSteps<std::uint16_t, std::uint8_t>(p, o8, nullptr, vw, vh);
                rotate8ByFlags(p, o8, vw, vh);
            }
        }
    }
    return true;
}

} // namespace

bool ProcessGrabFrame(PlProc8 *proc, std::uint8_t *raw, void *out, int outputBits, int videoWidth, int videoHeight,
                      int procWidth, int procHeight, std::uint8_t code)
{
    return grabFrame(proc, raw, out, outputBits, videoWidth, videoHeight, procWidth, procHeight, code);
}

bool ProcessGrabFrame(PlProc16 *proc, std::uint16_t *raw, void *out, int outputBits, int videoWidth,
                      int videoHeight, int procWidth, int procHeight, std::uint8_t code)
{
    return grabFrame(proc, raw, out, outputBits, videoWidth, videoHeight, procWidth, procHeight, code);
}

// Replaces each listed pixel by a value from its neighbours, directly in the raw data. It runs
// only when both the process-wide switch and the processor's flag are on. Entries are in
// full-frame coordinates, while with a region raw holds just the region's rows and columns.
template <typename Sample>
void CorrectDefectPixels(PlProc<Sample> *proc, int count, const DefectEntry *entries, int width, int height,
                         Sample *raw, const PixelRect *region)
{
    if (!proc || !entries || !raw || count <= 0 || width <= 0 || height <= 0)
        return;
    if (!loadSwitches().defectCorrection || !(proc->settings.flags & kProcDefectCorrection))
        return;
    const std::uint8_t f = proc->pixelFormat;
    // Some pixel formats have repair functions of their own for 8-bit data and are left alone for
    // 16-bit data; formats from 12 on are not repaired at all.
    if constexpr (sizeof(Sample) == 1) {
        if (f == 5 || f == 6 || f == 7 || f == 11) {
            RepairDefectsYuv(count, entries, width, height, raw);
            return;
        }
        if (f == 8) {
            RepairDefectsRgb24(count, entries, width, height, raw, region);
            return;
        }
    } else if (f == 5 || f == 6 || f == 7 || f == 8 || f == 11) {
        return;
    }
    if (f >= 12)
        return;
    // In a Bayer pattern the nearest pixel of the same colour is two away, in a mono image one.
    const int d = monoModel(proc) ? 1 : 2;
    int w = width, h = height;
    if (region) {
        // The size that remains after clipping is also the row length used for addressing, so it
        // has to match how the region was stored.
        w = std::min(region->right, width - 1) - region->left + 1;
        h = std::min(region->bottom, height - 1) - region->top + 1;
        if (region->left < 0 || region->top < 0 || w <= 0 || h <= 0)
            return;
    }
    for (int i = 0; i < count; ++i) {
        int x = entries[i].x, y = entries[i].y;
        if (region) {
            if (x < region->left || x > region->right || y < region->top || y > region->bottom)
                continue;
            x -= region->left;
            y -= region->top;
        }
        if (x >= w || y >= h)
            continue;
        auto at = [&](int xx, int yy) -> Sample & { return raw[std::size_t(yy) * std::size_t(w) + std::size_t(xx)]; };
        const bool inside = x >= d && x < w - d && y >= d && y < h - d;
        Sample v;
        if (inside) {
            // The average of left, right, upper and lower neighbour: 100, 104, 98 and 102 give 404
            // / 4 = 101. The sum is formed in 32 bits, which four 16-bit samples can't overflow.
            v = Sample((std::uint32_t(at(x - d, y)) + at(x + d, y) + at(x, y - d) + at(x, y + d)) / 4);
        } else if (x < d) {
            if (x + d >= w)
                continue;
            v = at(x + d, y);
        } else if (x >= w - d) {
            v = at(x - d, y);
        } else if (y < d) {
            if (y + d >= h)
                continue;
            v = at(x, y + d);
        } else {
            v = at(x, y - d);
        }
        // Written back at once, so a later entry next to this one already averages the repaired
        // value; the order of the list can affect the result.
        at(x, y) = v;
    }
}

// The template bodies are only in this source file, so both sample types are instantiated here for
// other files to link against. A new public template needs its line in this list.
#define ORVIKCAM_PROC_OPS(S)                                                                                       \
    template void PL_Delete(PlProc<S> *);                                                                         \
    template void PL_Start(PlProc<S> *);                                                                          \
    template void PL_Stop(PlProc<S> *);                                                                           \
    template void PL_SetLinear(PlProc<S> *, const S *);                                                           \
    template void PL_SetCurve(PlProc<S> *, const S *);                                                            \
    template FrameSizes frameSizes(const PlProc<S> *, const PixelRect *, std::uint8_t);                           \
    template void Demosaic(PlProc<S> *, std::uint8_t, std::uint8_t, int, int, const S *, S *);                    \
    template void ExpandMono(PlProc<S> *, int, int, const S *, S *);                                              \
    template void CorrectDefectPixels(PlProc<S> *, int, const DefectEntry *, int, int, S *, const PixelRect *);
ORVIKCAM_PROC_OPS(std::uint8_t)
ORVIKCAM_PROC_OPS(std::uint16_t)
#undef ORVIKCAM_PROC_OPS

} // namespace orvikcam
