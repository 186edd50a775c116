/*
 * Keeps the camera settings that outlive a frame processor, builds the 8-bit or 16-bit processor
 * from them, and carries frames from the device read to the finished picture. A format change runs
 * from SetPixelFormat through PlbSwitchPipeline to PlbInit, which saves the running settings,
 * deletes the old processor and lets PlbNew build the next. Video frames get their defects
 * corrected in AfterFrameRead and are rendered by ProcessFrame8 or ProcessFrame16, while
 * PlbGrabFrame does the whole job for one still in its own buffer. The processor reports back
 * through the static fwd callbacks, whose context is the PlBase itself.
 */
#include "plbase.h"

#include "manualresetevent.h"

#include "colourstage.h"

#include "implcfg.h"
#include "modelrecord.h"
#include "orvikcamlog.h"
#include "pixelconversions.h"
#include "plprocess.h"
#include "processstart.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvikcam {

// The position in this table is the format code, so the order is fixed: the rankings in
// PixelFormatFromFlags, the code tests in SetPixelFormat and ProcessFrame8, and the "PixelFormat"
// value in the store all rely on it.
const PixelFormatInfo kPixelFormats[kPixelFormatCount] = {
    {MF_RAW8, 8, 1, false},           {MF_RAW10, 10, 2, true},           {MF_RAW12, 12, 2, true},
    {MF_RAW14, 14, 2, true},          {MF_RAW16, 16, 2, true},           {MF_FORMAT5, 12, 2, false},
    {MF_FORMAT6, 16, 2, false},       {MF_FORMAT7, 24, 3, false},        {MF_FORMAT8, 24, 3, false},
    {MF_COMPLEMENTARY8, 8, 1, false}, {MF_COMPLEMENTARY12, 12, 2, true}, {MF_FORMAT11, 12, 2, false},
};

// A code past the end of the table counts as one byte per pixel instead of reading beyond the
// array.
int formatBytesPerPixel(std::uint8_t format)
{
    return format < kPixelFormatCount ? kPixelFormats[format].bytesPerPixel : 1;
}

namespace {

// One step of a preference list: the first entry whose flag the model has supplies the format
// code, so the array order is the ranking.
struct Rank {
    std::uint64_t flag;
    std::uint8_t code;
};

constexpr std::uint64_t kWideOrPackedMask = 0x67800f000ull;

const char *yn(bool b) { return b ? "true" : "false"; }

// RoiRect has exclusive right and bottom edges, while the processor calls here get inclusive ones:
// 0, 0, 640, 480 becomes 0, 0, 639, 479. An empty rectangle must be filtered out first with
// emptyRect, since it would turn into an inverted one.
PixelRect toPixelRect(const RoiRect &r)
{
    return PixelRect{r.left, r.top, r.right - 1, r.bottom - 1};
}

bool emptyRect(const RoiRect &r) { return r.right <= r.left || r.bottom <= r.top; }

} // namespace

std::uint8_t PixelFormatFromFlags(const ModelRecord &model)
{
    const std::uint64_t F = model.flags;
    // Code 0, raw 8-bit, stands unless one of the two passes below finds a match.
    std::uint8_t result = 0;
    // The high-depth ranking needs all three conditions: one of the masked flags, a model that
    // prefers depth, and the superspeed flag. Such a model with RAW8, RAW10 and RAW12 starts in
    // code 2, because RAW12 is listed before RAW10.
    if ((F & kWideOrPackedMask) && model.preferHighDepth && (F & MF_SUPERSPEED)) {
        static const Rank ranking[] = {{MF_FORMAT8, 8},         {MF_FORMAT7, 7}, {MF_FORMAT11, 11}, {MF_FORMAT5, 5},
                                       {MF_FORMAT6, 6},         {MF_COMPLEMENTARY12, 10},          {MF_RAW16, 4},
                                       {MF_RAW14, 3},           {MF_RAW12, 2},   {MF_RAW10, 1}};
        for (const Rank &r : ranking)
            if (F & r.flag) {
                result = r.code;
                break;
            }
    }
    // A model without raw 8-bit cannot keep code 0, so a second list is searched. A match here
    // replaces the result of the ranking above; with no match the earlier result stays.
    if (!(F & MF_RAW8)) {
        static const Rank fallback[] = {{MF_FORMAT8, 8}, {MF_FORMAT11, 11},       {MF_FORMAT5, 5},        {MF_FORMAT6, 6},
                                        {MF_FORMAT7, 7}, {MF_COMPLEMENTARY12, 10}, {MF_COMPLEMENTARY8, 9}};
        for (const Rank &r : fallback)
            if (F & r.flag) {
                result = r.code;
                break;
            }
    }
    return result;
}

// Scales each row to a sum of 1, so that equal red, green and blue inputs come out equal and grey
// stays grey. A row 1.5, 0.3, 0.2 sums to 2 and becomes 0.75, 0.15, 0.1.
void normaliseMatrixRows(double m[9])
{
    for (int r = 0; r < 3; ++r) {
        const double sum = m[3 * r] + m[3 * r + 1] + m[3 * r + 2];
        // Sums within 0.01 of 1 are left alone so that rounded coefficients are not disturbed, and
        // a zero sum is skipped because it cannot be divided by.
        if (std::fabs(sum - 1.0) > 0.01 && sum != 0.0)
            for (int c = 0; c < 3; ++c)
                m[3 * r + c] /= sum;
    }
}

PlBase::PlBase(const ModelRecord *model_, Implcfg *store_, const std::uint32_t (*exposureTable_)[3],
               std::uint8_t bayerCode_, std::uint32_t defectListCount_, std::uint32_t frameBytes_)
    : Preset(store_), frameBytes(frameBytes_), defectListCount(defectListCount_), model(model_),
      exposureTable(exposureTable_), store(store_), bayerCode(bayerCode_)
{
    // Without a model the members keep their initial values, and the helpers below fall back to 8
    // bits, colour and no resolutions.
    if (model) {
        const std::uint64_t F = model->flags;
        resolution = std::uint8_t(model->defaultResolution);
        highFullwell = model->defaultHighFullwell;
        fan = model->defaultFanSpeed;
        frameRateLevel = model->defaultSpeed;
        denoise = model->defaultDenoise;
        usmStrength = model->defaultUsmStrength;
        tecTarget = model->defaultTecTarget;
        hdrK = model->defaultHdrK;
        hdrB = model->defaultHdrB;
        hdrThreshold = model->defaultHdrThreshold;
        for (int i = 0; i < 3; ++i)
            initWbGain[i] = std::int32_t(model->wbGain[i]);
        std::memcpy(colorMatrix, model->colorMatrix, sizeof colorMatrix);
        skip = (F & MF_BIN_OR_SKIP) ? 1 : 0;
        tec = (F & MF_TEC_ONOFF) ? 1 : 0;
        explicitBandwidth = (F & MF_PRECISE_FRAMERATE) ? 1 : 0;
        // Besides the availability flags this counts the formats, and SetPixelFormat chooses its
        // switching rule by that count.
        for (int f = 0; f < kPixelFormatCount; ++f) {
            formatAvailable[f] = (F & kPixelFormats[f].flag) != 0;
            formatCount = std::uint8_t(formatCount + (formatAvailable[f] ? 1 : 0));
        }
        pixelFormat = PixelFormatFromFlags(*model);
    }
    defectLists.resize(defectListCount);
}

// The processor goes first, while the members whose addresses fillSetup handed to it still exist.
PlBase::~PlBase()
{
    DeleteProcessor();
    ClearDefects();
}

HRESULT PlBase::EnsureOpen(void *frameHook, void *eventHook)
{
    if (!device)
        return E_UNEXPECTED;
    // E_UNEXPECTED in m_hrOpen marks a device that has not been opened yet. Any other result,
    // success or failure, is remembered and returned again without a second attempt, and the hooks
    // of such a later call are ignored.
    if (device->m_hrOpen == E_UNEXPECTED)
        device->m_hrOpen = device->open(frameHook, eventHook, 0);
    return device->m_hrOpen;
}

// Defaults for a pipeline that does not override these hooks. The -1 counts as a read error, so
// PlbGrabFrame ends at once instead of looping.
int PlBase::ReadFrame(FrameRecord *, int, int, const RoiRect *, Win::AutoResetEvent *) { return -1; }
void PlBase::EnableIsp() {}
bool PlBase::IsDefectMapOnDevice() { return false; }
void PlBase::SetLightFrequency(std::uint32_t) {}
void PlBase::OnDefectBlock(const void *, std::uint32_t) {}

int PlBase::GetFrameInfo(FrameInfo *record)
{
    if (record)
        std::memset(record, 0, sizeof *record);
    return 0;
}

const char *PlBase::GetSerial() { return serialValid ? serialNumber : nullptr; }

// Copies a fixed 32 bytes and adds no terminator, so the buffer must have that size. A missing
// serial number is reported before a null buffer is.
HRESULT PlBase::CopySerial(char out[32])
{
    if (!serialValid)
        return E_NOTIMPL;
    if (!out)
        return E_POINTER;
    std::memcpy(out, serialNumber, 32);
    return S_OK;
}

int PlBase::modelBitDepth() const { return model ? model->bitDepth : 8; }
bool PlBase::isMono() const { return model && (model->flags & MF_MONO); }
// Chooses between the two processors. Both conditions count: a wide format on a model of 8 bits
// still runs on the 8-bit processor.
bool PlBase::IsHighBitDepth() const { return modelBitDepth() > 8 && isWideFormat(pixelFormat); }

// Gives the size of the delivered picture: the final table comes first, then the readout table,
// then the sizes in the model record. Width and height are zeroed before any check, so a caller
// that ignores the result gets 0 x 0 rather than stale numbers.
bool PlBase::resolutionSize(std::uint8_t r, int &width, int &height) const
{
    width = height = 0;
    if (!model || r >= model->videoResCount || r >= kMaxResolutions)
        return false;
    const OrvikcamResolution *table = model->finalResTable ? model->finalResTable : model->resTable;
    if (table) {
        width = int(table[r].width);
        height = int(table[r].height);
    } else {
        width = int(model->sizes[r].width);
        height = int(model->sizes[r].height);
    }
    return width > 0 && height > 0;
}

// Gives the size in which samples arrive from the camera. It passes over the final table, so it
// differs from resolutionSize when a model has both tables; buffers and defect lists go by this
// size.
bool PlBase::readoutSize(std::uint8_t r, int &width, int &height) const
{
    width = height = 0;
    if (!model || r >= model->videoResCount || r >= kMaxResolutions)
        return false;
    if (!model->resTable)
        return resolutionSize(r, width, height);
    width = int(model->resTable[r].width);
    height = int(model->resTable[r].height);
    return width > 0 && height > 0;
}

bool PlBase::ispForwardingOn() const { return store && store->cameraIspOn(); }

void PlBase::fwdEvent(void *context, std::uint32_t code)
{
    auto *self = static_cast<PlBase *>(context);
    if (!self)
        return;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: 0x%x", "EventProc", code);
    // The hook gets the address of this call's own copy of the code, which is valid only until the
    // hook returns.
    if (self->eventHook)
        self->eventHook(&code);
}

void PlBase::fwdExposure(void *context, std::uint16_t gain)
{
    if (auto *self = static_cast<PlBase *>(context))
        self->ExpoProcBoth(gain);
}

namespace {

// Answers a one-time request. The slot is emptied before the call, so the callback may register a
// new request from inside itself without having it wiped, and a second result finds nothing to
// call.
void fireOnce(PlBase::OneShot &once, int a, int b, int c)
{
    auto cb = once.callback;
    void *user = once.user;
    once.callback = nullptr;
    once.user = nullptr;
    if (cb)
        cb(a, b, c, user);
}

} // namespace

void PlBase::fwdTempTint(void *context, int temperature, int tint)
{
    // A temperature and tint result has two values, so the third argument is a plain zero.
    if (auto *self = static_cast<PlBase *>(context))
        fireOnce(self->tempTintOnce, temperature, tint, 0);
}

void PlBase::fwdWbGains(void *context, const int gains[3])
{
    auto *self = static_cast<PlBase *>(context);
    if (self && gains)
        fireOnce(self->wbGainsOnce, gains[0], gains[1], gains[2]);
}

void PlBase::fwdBlackBalance(void *context, const std::uint16_t levels[3])
{
    auto *self = static_cast<PlBase *>(context);
    if (self && levels)
        fireOnce(self->blackBalanceOnce, levels[0], levels[1], levels[2]);
}

void PlBase::fwdFlatField(void *context, int a, int b, int c)
{
    auto *self = static_cast<PlBase *>(context);
    if (self && self->ffcHook)
        self->ffcHook(a, b, c);
}

void PlBase::fwdDarkField(void *context, int a, int b, int c)
{
    auto *self = static_cast<PlBase *>(context);
    if (self && self->dfcHook)
        self->dfcHook(a, b, c);
}

void PlBase::fwdDeviceMatrix(void *context, const double matrix[9])
{
    auto *self = static_cast<PlBase *>(context);
    // The matrix reaches the camera only while its own image processing is on, the matrix switch
    // is loaded as set and the model is an ISP one. The white-balance and gamma forwarders have
    // the same gates with their own switches; black balance has no switch.
    if (self && self->device && matrix && self->ispForwardingOn() && loadSwitches().ispMatrix && self->ispModel)
        self->device->IspSetMatrix(matrix);
}

void PlBase::fwdDeviceWb(void *context, const int gains[3])
{
    auto *self = static_cast<PlBase *>(context);
    if (self && self->device && gains && self->ispForwardingOn() && loadSwitches().ispWb && self->ispModel) {
        const std::int32_t g[3] = {gains[0], gains[1], gains[2]};
        self->device->IspSetWB(g);
    }
}

void PlBase::fwdDeviceBb(void *context, const std::uint16_t levels[3])
{
    auto *self = static_cast<PlBase *>(context);
    if (self && self->device && levels && self->ispForwardingOn() && self->ispModel)
        self->device->IspSetBB(levels);
}

void PlBase::fwdDeviceGamma(void *context, const void *table, std::uint8_t)
{
    // A device that owns its gamma never gets this table. Others receive it as 16-bit entries
    // together with the model's bit depth.
    auto *self = static_cast<PlBase *>(context);
    if (self && self->device && table && self->ispForwardingOn() && loadSwitches().ispGamma && self->ispModel
        && !self->device->IspOwnsGamma())
        self->device->IspSetGamma(static_cast<const std::uint16_t *>(table), self->modelBitDepth());
}

// Describes the processor to be built. It holds addresses of members, such as the limits, tables
// and format flags, rather than copies, so it is meant to be used while this object is alive.
void PlBase::fillSetup(ProcessorSetup &s, const PipelineSettings *carryOver)
{
    // Whatever is not assigned below stays zero or null.
    std::memset(&s, 0, sizeof s);
    s.event = fwdEvent;
    s.exposure = fwdExposure;
    s.tempTintDone = fwdTempTint;
    s.wbGainsDone = fwdWbGains;
    s.blackBalanceDone = fwdBlackBalance;
    s.flatFieldHook = fwdFlatField;
    s.darkFieldHook = fwdDarkField;
    s.deviceColorMatrix = fwdDeviceMatrix;
    s.deviceWhiteBalance = fwdDeviceWb;
    s.deviceBlackBalance = fwdDeviceBb;
    s.deviceGamma = fwdDeviceGamma;
    s.base = this;
    s.pixelFormat = pixelFormat;
    s.rgbMode = rgbMode;
    s.threaded = threaded;
    s.upsideDown = upsideDown;
    s.resolution = resolution;
    int w = 0, h = 0;
    // One pair of variables serves both sizes: output first, then readout. A failed lookup leaves
    // zeros, so the readout size never inherits the output size.
    resolutionSize(resolution, w, h);
    s.videoWidth = w;
    s.videoHeight = h;
    readoutSize(resolution, w, h);
    s.readoutWidth = w;
    s.readoutHeight = h;
    const std::uint64_t F = model ? model->flags : 0;
    s.hasExposureTable = exposureTable != nullptr;
    s.modelFlag40 = (F & MF_SUPERSPEED) != 0;
    if ((F & MF_ISP) && device) {
        s.ispBlackBalance = device->IspAdvanced();
        s.ispGamma = device->IspOwnsGamma();
    }
    s.one = 1;
    s.canSetExpoBoth = device && device->CanSetExpoBoth();
    s.antiShutterEffect = device && device->HasAntiShutter();
    s.bgr = bgr;
    s.bayerCode = bayerCode;
    // Same rule as ApplyInitWbGain: the model's gains count only when enabled and when red is
    // positive; otherwise all three are 256.
    const bool ownGains = useInitWbGain && initWbGain[0] > 0;
    for (int i = 0; i < 3; ++i)
        s.initWbGain[i] = ownGains ? initWbGain[i] : 256;
    static const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // A matrix that is switched off, or whose first coefficient is practically zero, is replaced
    // by the identity. The copy is normalised, so the member keeps the model's original numbers.
    if (useColorMatrix && colorMatrix[0] > 1.0 / (1 << 23)) {
        std::memcpy(s.colorMatrix, colorMatrix, sizeof s.colorMatrix);
        normaliseMatrixRows(s.colorMatrix);
    } else {
        std::memcpy(s.colorMatrix, identity, sizeof s.colorMatrix);
    }
    // The limits are gathered in a member because the setup carries only their address, which must
    // outlast this call. The order is minimum, maximum, default.
    m_limits[0] = exposureMin;
    m_limits[1] = exposureMax;
    m_limits[2] = exposureDefault;
    s.exposureLimits = m_limits;
    s.carryOver = carryOver;
    s.formatAvailable = formatAvailable;
    s.linearTable8 = linearTable8.empty() ? nullptr : linearTable8.data();
    s.linearTable16 = linearTable16.empty() ? nullptr : linearTable16.data();
    s.model = model;
    s.store = store;
}

// Clears each pointer after deletion, so a second call does nothing and the width tests elsewhere
// see no processor.
void PlBase::DeleteProcessor()
{
    if (proc8) {
        PL_Delete(proc8);
        proc8 = nullptr;
    }
    if (proc16) {
        PL_Delete(proc16);
        proc16 = nullptr;
    }
}

namespace {

// Gives a new processor what the setup does not carry: the auto-exposure range, the callbacks and
// the tone curve.
template <typename Sample>
void handOver(PlBase *b, PlProc<Sample> *p)
{
    // The auto-exposure range within the processor's time and the model's gain range.
    p->aeMaxTime = std::clamp(b->aeMaxTime, p->exposureMin, std::max(p->exposureMin, p->exposureMax));
    // The maximum is settled first and bounds the minimum, so the range cannot be inverted. With a
    // processor range of 100 to 350000, a requested 50 to 1000000 becomes 100 to 350000.
    p->aeMinTime = std::clamp(b->aeMinTime, p->exposureMin, p->aeMaxTime);
    const std::uint16_t gMin = b->model ? b->model->gainMin : 0;
    // Raising the upper gain limit to at least the lower one keeps the bounds ordered, as
    // std::clamp requires. Without a model the full 16-bit range applies.
    const std::uint16_t gMax = b->model ? std::max(gMin, b->model->gainMax) : 0xFFFF;
    p->aeMaxGain = std::clamp(b->aeMaxGain, gMin, gMax);
    p->aeMinGain = std::clamp(b->aeMinGain, gMin, p->aeMaxGain);
    p->histogramV2Callback = b->histogramV2Callback;
    p->histogramV2Context = b->histogramV2Context;
    // Assigned only when set, so that a null here leaves the processor's own demosaic callback in
    // place; the histogram callbacks are copied even when null.
    if (b->demosaicCallback) {
        p->demosaicCallback = b->demosaicCallback;
        p->demosaicContext = b->demosaicContext;
    }
    // Each processor takes only the curve of its own sample width, and an empty table leaves the
    // curve it was built with.
    if constexpr (sizeof(Sample) == 1) {
        if (!b->curveTable8.empty())
            PL_SetCurve(p, b->curveTable8.data());
    } else {
        if (!b->curveTable16.empty())
            PL_SetCurve(p, b->curveTable16.data());
    }
    p->histogramCallback = b->histogramCallback;
    p->histogramContext = b->histogramContext;
}

} // namespace

void PlBase::PlbNew(const PipelineSettings *carryOver)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: pixelformat = %hhu, rgb = %u, bgr = %c, upsizedown = %c", "PlbNew",
                    pixelFormat, rgbMode, bgr ? 'y' : 'n', upsideDown ? 'y' : 'n');
    ProcessorSetup setup;
    // The old processor is deleted before the new one reads the setup, so carryOver must not point
    // into it. PlbInit passes a local copy for this reason.
    fillSetup(setup, carryOver);
    DeleteProcessor();
    if (IsHighBitDepth()) {
        proc16 = PL_New16(setup);
        if (proc16)
            handOver(this, proc16);
    } else {
        proc8 = PL_New8(setup);
        if (proc8)
            handOver(this, proc8);
    }
}

// Returns true when a processor was built, which tells the caller to run the next start step, and
// false when the present one already fits.
bool PlBase::PlbInit(std::uint8_t newFormat, bool presetLoad)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: newformat = %hhu, bPrestLoad = %s", "PlbInit", newFormat, yn(presetLoad));
    // These are the properties fixed when a processor is built. A difference in any one of them
    // forces a rebuild; topDown is the inverse of upsideDown, hence the negation.
    auto same = [&](const auto *p) {
        return p && p->pixelFormat == newFormat && p->rgbMode == rgbMode && p->multithread == threaded
               && p->bgr == bgr && p->topDown == !upsideDown && p->resolution == resolution;
    };
    if (same(proc8) || same(proc16))
        return false;
    PipelineSettings carry;
    const bool hadProcessor = hasProcessor();
    if (proc8)
        carry = proc8->settings;
    else if (proc16)
        carry = proc16->settings;
    // The levels are copied out because they may need another scale than the carried settings
    // have.
    std::uint16_t bb[3] = {carry.blackLevel[0], carry.blackLevel[1], carry.blackLevel[2]};
    const bool wasWide = proc16 != nullptr;
    const bool willBeWide = modelBitDepth() > 8 && isWideFormat(newFormat);
    // Black levels are in sample units, so a change of width rescales them: with 12 bits, 160
    // becomes 10 on the way down and 10 becomes 160 on the way up, capped at 65535. A preset load
    // skips this and keeps the numbers. It must run before DeleteProcessor, since the bit depth is
    // read from the old processor.
    if (!presetLoad && hadProcessor && wasWide != willBeWide) {
        for (auto &level : bb) {
            if (wasWide)
                level = std::uint16_t(level >> std::max(0, int(proc16->bitDepth) - 8));
            else
                level = std::uint16_t(std::min(0xFFFF, int(level) << std::max(0, modelBitDepth() - 8)));
        }
    }
    DeleteProcessor();
    // The new code must be in place before PlbNew, which reads it to choose the sample width and
    // to fill the setup.
    pixelFormat = newFormat;
    PlbNew(hadProcessor ? &carry : nullptr);
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %d, %d, %d", "PL_SetBlackBalance", bb[0], bb[1], bb[2]);
    // The carried settings still hold the levels in the old scale, so the converted ones are
    // written over them after the build.
    if (proc8)
        std::copy(bb, bb + 3, proc8->settings.blackLevel);
    if (proc16)
        std::copy(bb, bb + 3, proc16->settings.blackLevel);
    return true;
}

void PlBase::PlbSwitchPipeline(std::uint8_t newFormat, bool presetLoad, bool started_)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: newformat = %hhu, bPrestLoad = %s, bStarted = %s", "PlbSwitchPipeline",
                    newFormat, yn(presetLoad), yn(started_));
    // The choice is saved whether or not the pipeline runs. Before the start only the code is
    // noted, and no processor is built here.
    if (store)
        store->PutU8("PixelFormat", newFormat);
    if (started_) {
        // The second start step runs only after a real rebuild; a processor that already fits
        // keeps running untouched.
        if (PlbInit(newFormat, presetLoad))
            InitPipeLineStep2();
    } else {
        pixelFormat = newFormat;
    }
}

void PlBase::SetPixelFormat(std::uint8_t newFormat, bool presetLoad, bool started_)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: newformat = %hhu, bPrestLoad = %s", "SetPixelFormat", newFormat,
                    yn(presetLoad));
    if (newFormat >= kPixelFormatCount || !formatAvailable[newFormat])
        return;
    // With two formats only the sample width matters, and the switch needs a processor of the
    // other width. On a RAW8 and RAW12 model running 8-bit, code 2 switches and code 0 returns.
    // The device is told a bit depth here, but a format code when there are three or more.
    if (formatCount == 2) {
        const bool wide = isWideFormat(newFormat);
        const bool narrow = newFormat == 0 || newFormat == 9;
        if (!((wide && proc8) || (narrow && proc16)))
            return;
        PlbSwitchPipeline(newFormat, presetLoad, started_);
        if (started_ && device)
            device->SetBitDepth(wide);
    } else if (formatCount >= 3) {
        if (newFormat == pixelFormat)
            return;
        PlbSwitchPipeline(newFormat, presetLoad, started_);
        if (started_ && device)
            device->SetPixelFormat(newFormat);
    } else {
        return;
    }
    // The device gets its black level again after each switch made while running.
    if (started_ && device)
        device->SetBlackLevel(blackLevel);
}

// Models that bin or skip have one list for full resolution and two for each reduced one.
// Resolution 2 uses list 3 when binning and list 4 when skipping; resolution 0 uses list 0 either
// way. Returns -1 when there is no such list, which callers must test before indexing.
int PlBase::defectListIndex(std::uint8_t r) const
{
    int index = r;
    if (model && (model->flags & MF_BIN_OR_SKIP))
        index = r == 0 ? 0 : (skip ? 2 * r : 2 * r - 1);
    return index < int(defectListCount) ? index : -1;
}

void PlBase::UpdateFrameGeometry() { SelectDefectList(); }

void PlBase::PrepareFrame(FrameRecord *record)
{
    if (!record)
        return;
    if (device) {
        record->region = device->m_roi;
        record->readout = device->m_storedRoi;
        if (device->m_roiPending) {
            // The flag is cleared before the write, so one raised while the write is under way
            // survives for the next frame.
            device->m_roiPending = 0;
            device->bWriteRoi(record->readout);
        }
    }
    int w = 0, h = 0;
    resolutionSize(resolution, w, h);
    const RoiRect &g = record->region;
    // Empty rectangles mean no region and never count as a crop. For a 1920 x 1080 picture, a
    // region of 1920 x 800 is cropped because one smaller side is enough.
    record->cropped = !emptyRect(g) && (g.right - g.left < w || g.bottom - g.top < h);
    const RoiRect &o = record->readout;
    record->readoutDiffers = !emptyRect(o) && !(o.right - o.left >= w && o.bottom - o.top >= h);
    // The format travels with the frame, so later steps such as correctDefects read the buffer as
    // it was captured.
    record->pixelFormat = pixelFormat;
}

int PlBase::ReadFrameLogged(FrameRecord *record, int width, int height, const RoiRect *region,
                            Win::AutoResetEvent *stopEvent)
{
    ORVIKCAM_LOG_IF(kLogDetailMask, "%s: <--", "PlbGrabFrame");
    const int r = ReadFrame(record, width, height, region, stopEvent);
    ORVIKCAM_LOG_IF(kLogDetailMask, "%s: -->, %d", "PlbGrabFrame", r);
    return r;
}

void PlBase::correctDefects(FrameRecord *record, const DefectList *list, int width, int height)
{
    if (!record || !record->buffer || !list || list->entries.empty())
        return;
    const int n = int(list->entries.size());
    // The frame's own format decides how the buffer is read. If no processor of that width exists,
    // the frame passes uncorrected.
    if (isWideFormat(record->pixelFormat)) {
        if (proc16)
            CorrectDefectPixels(proc16, n, list->entries.data(), width, height,
                                static_cast<std::uint16_t *>(record->buffer), nullptr);
    } else if (proc8) {
        CorrectDefectPixels(proc8, n, list->entries.data(), width, height, static_cast<std::uint8_t *>(record->buffer),
                            nullptr);
    }
}

// Runs on each video frame between reading and rendering. Defects are corrected first, so that the
// exposure step measures the repaired samples; that step runs even when there is no defect list.
void PlBase::AfterFrameRead(FrameRecord *record)
{
    if (!record)
        return;
    int w = 0, h = 0;
    readoutSize(resolution, w, h);
    const int index = defectListIndex(resolution);
    std::vector<DefectList> *lists = nullptr;
    // Raw output prefers the offset lists, but only if they reach this index; otherwise the
    // ordinary lists are used.
    if (store && store->rawOutput() && index >= 0 && std::size_t(index) < offsetDefectLists.size())
        lists = &offsetDefectLists;
    else if (index >= 0)
        lists = &defectLists;
    if (lists) {
        MarkDefects(*lists, index, w, h);
        correctDefects(record, &(*lists)[std::size_t(index)], w, h);
    }
    AutoExposureStep(record);
}

// Reads and renders one still. A negative status is a read error and 0 a stop request; the frame
// information is filled in only when the whole job is done, with status 1.
void PlBase::PlbGrabFrame(GrabResult *result, void *image, void *rawCopy, int outputBits,
                          Win::AutoResetEvent *stopEvent, std::uint8_t r, int bayerOverride)
{
    if (!result)
        return;
    *result = GrabResult{};
    int ow = 0, oh = 0, rw = 0, rh = 0;
    resolutionSize(r, ow, oh);
    if (!readoutSize(r, rw, rh))
        return;
    const std::size_t rawBytes = std::size_t(std::max(rw, 0)) * std::size_t(std::max(rh, 0))
                                 * std::size_t(formatBytesPerPixel(pixelFormat));
    // The buffer is allocated on the first grab and then reused. It takes the larger of the two
    // sizes, and a later still that does not fit is turned down rather than reallocated: 4000 x
    // 3000 at two bytes needs 24000000 bytes.
    if (frameBuffer.isEmpty() && !frameBuffer.allocate(std::max<std::size_t>(frameBytes, rawBytes)))
        return;
    if (frameBuffer.size() < rawBytes)
        return;
    FrameRecord record;
    record.pixelFormat = pixelFormat;
    record.buffer = frameBuffer.data();
    record.info.flags |= 0x8000; // a still grab: models that settle a frame first read twice
    for (;;) {
        ORVIKCAM_LOG_IF(kLogDetailMask, "%s: <--", "PlbGrabFrame");
        const int read = ReadFrame(&record, rw, rh, nullptr, stopEvent);
        ORVIKCAM_LOG_IF(kLogDetailMask, "%s: -->, %d", "PlbGrabFrame", read);
        result->status = read;
        if (read < 0)
            return;
        if (read > 0)
            break;
        // A read of 0 means no frame yet, so the loop tries again. The stop events are looked at
        // only after such a read, so a frame that did arrive is still delivered.
        if ((stopEvent && stopEvent->isSet()) || (grabAbort && grabAbort->isSet())) {
            result->status = 0;
            return;
        }
    }
    result->pixelFormat = record.pixelFormat;
    const int index = defectListIndex(r);
    std::vector<DefectList> *lists = nullptr;
    if (rawCopy && index >= 0 && std::size_t(index) < offsetDefectLists.size())
        lists = &offsetDefectLists;
    else if (index >= 0)
        lists = &defectLists;
    if (lists) {
        MarkDefects(*lists, index, rw, rh);
        correctDefects(&record, &(*lists)[std::size_t(index)], rw, rh);
    }
    // Taken after defect correction but before rendering, which gets the buffer as writable
    // memory.
    if (rawCopy)
        std::memcpy(rawCopy, record.buffer, rawBytes);
    if (image) {
        // Zero output bits asks for the samples themselves, so the image buffer must then hold the
        // full readout size, not the output size.
        if (outputBits == 0) {
            std::memcpy(image, record.buffer, rawBytes);
        } else {
            bool ok = false;
            if (isWideFormat(pixelFormat))
                ok = ProcessGrabFrame(proc16, static_cast<std::uint16_t *>(record.buffer), image, outputBits, ow, oh,
                                      rw, rh, std::uint8_t(bayerOverride));
            else
                ok = ProcessGrabFrame(proc8, static_cast<std::uint8_t *>(record.buffer), image, outputBits, ow, oh, rw,
                                      rh, std::uint8_t(bayerOverride));
            if (!ok)
                return;
        }
    }
    result->info = record.info;
    result->status = 1;
}

// Renders one frame on the 8-bit processor by one of three routes: monochrome, colour already
// formed by the camera, or raw Bayer. A null or empty region means the full frame.
void PlBase::ProcessFrame8(std::uint8_t *raw, std::uint8_t *out, const RoiRect *region, std::uint8_t binning,
                           std::uint8_t mode, std::uint32_t received)
{
    if (!proc8 || !raw || !out)
        return;
    PixelRect rect{};
    const bool hasRegion = region && !emptyRect(*region);
    if (hasRegion)
        rect = toPixelRect(*region);
    const PixelRect *pr = hasRegion ? &rect : nullptr;
    const bool still = (mode & 1) != 0;
    if (isMono()) {
        ProcessVideoFrameMono(proc8, raw, out, pr, binning, still, received);
        LevelRangeTrailer(raw, region, received);
        return;
    }
    const std::uint8_t f = pixelFormat;
    if (f == 5 || f == 6 || f == 7 || f == 8 || f == 11) {
        int w = 0, h = 0;
        if (hasRegion) {
            w = region->right - region->left;
            h = region->bottom - region->top;
        } else {
            resolutionSize(resolution, w, h);
        }
        if (binning >= 2) {
            // The reduced size is rounded down to even numbers: 1000 with binning 3 gives 333,
            // then 332.
            w = (w / binning) & ~1;
            h = (h / binning) & ~1;
        }
        if (w <= 0 || h <= 0)
            return;
        // 24-bit blue-green-red rows without padding, then the output layout.
        const std::uint8_t *bgr24 = raw;
        if (f == 6 || f == 11) {
            // The scratch buffer is a member so that its memory is reused from frame to frame.
            m_packed.resize(std::size_t(w) * std::size_t(h) * 3);
            (f == 6 ? YuvToBgr24Alt : YuvToBgr24)(raw, m_packed.data(), w, h);
            bgr24 = m_packed.data();
        }
        // Codes 7 and 8 arrive as 24-bit rows and are laid out directly, 6 and 11 after
        // conversion. Code 5 skips this step and reaches the colour stage with the output still
        // unwritten.
        if (f != 5)
            layOutColour(bgr24, out, w, h);
        proc8->receivedBytes = received; // the camera's statistics behind the frame
        ProcessVideoFrameColour(proc8, raw, out, pr, binning, still);
        return;
    }
    proc8->receivedBytes = received;
    ProcessVideoFrame(proc8, raw, out, pr, binning, still);
}

void PlBase::layOutColour(const std::uint8_t *bgr24, std::uint8_t *out, int w, int h)
{
    const int P = proc8->samplesPerPixel;
    const std::size_t pitch = rowStride<std::uint8_t>(std::size_t(w), std::size_t(P));
    const bool swap = !proc8->bgr;
    const std::size_t row = std::size_t(w) * 3;
    // Bottom row first, so that an input in the output buffer is never overwritten early.
    for (int y = h - 1; y >= 0; --y) {
        const std::uint8_t *s = bgr24 + std::size_t(y) * row;
        std::uint8_t *o = out + std::size_t(y) * pitch;
        if (P == 3 && !swap) {
            // Source and destination may overlap when the frame was read into the output buffer,
            // which memcpy would not allow.
            std::memmove(o, s, row);
            continue;
        }
        // Walking from the right protects an input in the same buffer: with four bytes per pixel,
        // pixel x is written at 4x but read at 3x, so its neighbours to the left are still intact.
        for (int x = w - 1; x >= 0; --x) {
            const std::uint8_t b = s[3 * x], g = s[3 * x + 1], r = s[3 * x + 2];
            std::uint8_t *px = o + std::size_t(x) * std::size_t(P);
            if (P == 1) {
                // Weighted grey, truncated to an integer: red 200, green 100, blue 50 give 59.8 +
                // 58.7 + 5.7 = 124.2, stored as 124.
                px[0] = std::uint8_t(std::min(255, int(0.299 * r + 0.587 * g + 0.114 * b)));
                continue;
            }
            px[0] = swap ? r : b;
            px[1] = g;
            px[2] = swap ? b : r;
            if (P == 4)
                px[3] = 0;
        }
    }
}

// The 16-bit counterpart of ProcessFrame8. It passes on both an 8-bit and a 16-bit output and has
// no route for colour formed by the camera, since those formats run on the 8-bit processor.
void PlBase::ProcessFrame16(std::uint16_t *raw, std::uint8_t *out8, std::uint16_t *out16, const RoiRect *region,
                            std::uint8_t binning, std::uint8_t mode, std::uint32_t received)
{
    if (modelBitDepth() <= 8 || !proc16 || !raw)
        return;
    PixelRect rect{};
    const bool hasRegion = region && !emptyRect(*region);
    if (hasRegion)
        rect = toPixelRect(*region);
    const bool still = (mode & 1) != 0;
    if (isMono()) {
        ProcessVideoFrameMono(proc16, raw, out8, out16, hasRegion ? &rect : nullptr, binning, still, received);
        LevelRangeTrailer(raw, region, received);
    } else {
        // Set before the call because the colour routine, unlike the monochrome one, does not take
        // the byte count as an argument.
        proc16->receivedBytes = received;
        ProcessVideoFrame(proc16, raw, out8, out16, hasRegion ? &rect : nullptr, binning, still);
    }
}

// Replaces both tables; a null argument removes that one. They are kept here as well as given to
// the processor, so that fillSetup can pass them on after a rebuild. The inputs must hold 256 and
// 65536 entries.
void PlBase::putLinear(const std::uint8_t *table8, const std::uint16_t *table16)
{
    linearTable8.clear();
    linearTable16.clear();
    if (table8)
        linearTable8.assign(table8, table8 + 256);
    if (table16)
        linearTable16.assign(table16, table16 + 65536);
    if (proc8)
        PL_SetLinear(proc8, linearTable8.empty() ? nullptr : linearTable8.data());
    if (proc16)
        PL_SetLinear(proc16, linearTable16.empty() ? nullptr : linearTable16.data());
}

// Works like putLinear, except that a rebuilt processor gets the curve from handOver and not from
// the setup.
void PlBase::putCurve(const std::uint8_t *table8, const std::uint16_t *table16)
{
    curveTable8.clear();
    curveTable16.clear();
    if (table8)
        curveTable8.assign(table8, table8 + 256);
    if (table16)
        curveTable16.assign(table16, table16 + 65536);
    if (proc8)
        PL_SetCurve(proc8, curveTable8.empty() ? nullptr : curveTable8.data());
    if (proc16)
        PL_SetCurve(proc16, curveTable16.empty() ? nullptr : curveTable16.data());
}

} // namespace orvikcam
