// The option switch of the camera object: put_Option/get_Option, the
// accessory form, the plain-code table and the three code families.

#include "accessory.h"
#include "baseimpl.h"
#include "colourstage.h"
#include "implcfg.h"
#include "modelrecord.h"
#include "options_table.h"
#include "orvikcamlog.h"
#include "processstate.h"
#include "usb_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace orvikcam {

using namespace options;

namespace {

// The top byte of a code selects a family and the low 24 bits carry an index or type: 0x01000003
// is the sequencer time family with index 3. Plain codes have a zero top byte.
constexpr std::uint32_t kFamilyMask = 0xFF000000u;
constexpr std::uint32_t kSequencerTime = 0x01000000u;
constexpr std::uint32_t kSequencerGain = 0x02000000u;
constexpr std::uint32_t kEventHardware = 0x04000000u;
// The low byte, 0x15, is 21, the plain BLACKLEVEL code. The top bit falls inside kFamilyMask, so
// this code must be compared as a whole before the family is split off.
constexpr std::uint32_t kBlackLevelRaw = 0x80000015u;
// Three flag bits, any one of which is enough for anyDdr to admit DDR_DEPTH.
constexpr std::uint64_t kDdrFlags = 0x1C;

std::uint64_t F(BaseImpl &c) { return c.modelFlags(); }
// True only when the model has every one of the bits asked for, not just some of them.
bool has(BaseImpl &c, std::uint64_t bits) { return (F(c) & bits) == bits; }
bool isMono(BaseImpl &c) { return (F(c) & MF_MONO) != 0; }
// pl and dev dereference without a test. That holds because putOption and getOption return
// E_UNEXPECTED when the pipeline or the device is null, before any row or family handler runs.
PlBase &pl(BaseImpl &c) { return *c.m_pipeline; }
ICam &dev(BaseImpl &c) { return *c.m_device; }
bool hasProc(BaseImpl &c) { return c.m_pipeline && c.m_pipeline->hasProcessor(); }

// f on the processor (PlProc8 first); E_UNEXPECTED without one.
template <typename Fn>
HRESULT onProcessor(BaseImpl &c, Fn f)
{
    if (!c.m_pipeline)
        return E_UNEXPECTED;
    // f is instantiated for both processor types, so callers pass a generic lambda whose return
    // statements all yield HRESULT. With both processors present only the 8-bit one is visited.
    if (c.m_pipeline->proc8)
        return f(*c.m_pipeline->proc8);
    if (c.m_pipeline->proc16)
        return f(*c.m_pipeline->proc16);
    return E_UNEXPECTED;
}

// The processor's flag word; false without a processor.
bool procFlags(BaseImpl &c, std::uint32_t &flags)
{
    // flags is written only on success, so a caller that goes on after false must have initialised
    // it, as getDefectPixel does.
    return onProcessor(c, [&](auto &p) {
               flags = p.settings.flags;
               return S_OK;
           }) == S_OK;
}

HRESULT setProcFlag(BaseImpl &c, std::uint32_t bit, bool on)
{
    return onProcessor(c, [&](auto &p) {
        // Only the given bit changes; the rotation, sharpening and tone-curve bits in the same
        // word keep their values.
        p.settings.flags = on ? (p.settings.flags | bit) : (p.settings.flags & ~bit);
        return S_OK;
    });
}

// The shared tail of the getters: takes 64 bits so that signed and unsigned sources fit, then
// keeps the low 32. A packed word with its top bit set reads back as a negative number with the
// same bits. out must not be null; getOption tests it before calling a row's getter.
HRESULT write(std::int32_t *out, std::int64_t v)
{
    *out = std::int32_t(v);
    return S_OK;
}

// A device read of T into out.
template <typename T, HRESULT (ICam::*Read)(T *)>
HRESULT readDevice(BaseImpl &c, std::int32_t *out)
{
    // Read into a local of the device's own type first, so that a 16-bit result widens correctly
    // and a failed read leaves *out untouched.
    T v{};
    const HRESULT hr = (c.m_device->*Read)(&v);
    if (hr >= 0)
        *out = std::int32_t(v);
    return hr;
}

// The depth factor of BLACKLEVEL in 8-bit output of a deeper model; 1 otherwise.
std::uint32_t blackLevelScale(BaseImpl &c)
{
    // A deep format, or a model no deeper than 8 bits, already uses native units and needs no
    // factor. The other cases return 2 to the power of the extra bits: with MF_RAW10 a native
    // level of 40 is shown as 10.
    if (pl(c).modelBitDepth() <= 8 || isWideFormat(pl(c).pixelFormat))
        return 1;
    const std::uint64_t f = F(c);
    // The tests run from the smallest factor up and the first match wins, so a model flagged for
    // both 10 and 14 bits uses 4, not 64.
    if (f & MF_RAW10)
        return 4;
    if (f & 0x200002000ull)
        return 16;
    if (f & MF_RAW14)
        return 64;
    return 256;
}

// The frame-memory real-time state as the start sets it.
HRESULT applyDdrRealtime(BaseImpl &c)
{
    // Real-time mode is on for m_realTime 1 or -1, for DDR depth 1, and whenever the trigger mode
    // is 0. With trigger mode 1, m_realTime 0 and depth -1 it is off. Because the trigger mode
    // takes part, putTrigger calls this again after changing it.
    const bool rt = c.m_realTime == 1 || c.m_realTime == -1 || c.m_ddrDepth == 1 || dev(c).m_triggerMode == 0;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %d", "SetDdrRealtime", int(rt));
    // The device object keeps the state as well as being told it, so the two have to be set
    // together.
    dev(c).m_ddrRealtime = rt;
    return dev(c).SetDdrRealtime(rt);
}

// The pixel format BITDEPTH asks for; 0xFF when the model has none.
std::uint8_t bitDepthFormat(BaseImpl &c, std::int32_t v)
{
    // v is a switch, not a number of bits: 0 asks for the 8-bit format and anything else for a
    // deep one.
    const std::uint64_t f = F(c);
    if (v == 0)
        return (f & MF_RAW8) ? 0 : (f & MF_COMPLEMENTARY8) ? 9 : 0xFF;
    // Paired by position with formats below, so both arrays must change together. The search takes
    // the first depth the model has: a model with MF_RAW10 and MF_RAW12 gets format 1, and one
    // with only MF_RAW12 gets format 2.
    const std::uint64_t order[5] = {MF_RAW10, MF_RAW12, MF_RAW14, MF_RAW16, MF_COMPLEMENTARY12};
    const std::uint8_t formats[5] = {1, 2, 3, 4, 10};
    for (int i = 0; i < 5; ++i)
        if (f & order[i])
            return formats[i];
    return 0xFF;
}

// Camera-object state.
HRESULT putNoFrame(BaseImpl &c, std::int32_t v) { return c.putNoFrameTimeout(std::uint32_t(v)), S_OK; }
HRESULT getNoFrame(BaseImpl &c, std::int32_t *o) { return write(o, c.m_noFrameTimeout.load()); }
bool curNoFrame(BaseImpl &c, std::int64_t &v) { return v = c.m_noFrameTimeout.load(), true; }

HRESULT putPriority(BaseImpl &c, std::int32_t v)
{
    // Remembered first, then applied to whichever of the two threads exist. Before streaming there
    // may be none, and the call still succeeds.
    c.m_threadPriority = std::uint32_t(v);
    for (Win::Thread *t : {c.m_grabThread.get(), c.m_pipelineThread.get()})
        if (t)
            t->setPriority(Win::ThreadPriority(v));
    return S_OK;
}
HRESULT getPriority(BaseImpl &c, std::int32_t *o) { return write(o, c.m_threadPriority); }
bool curPriority(BaseImpl &c, std::int64_t &v) { return v = c.m_threadPriority, true; }

HRESULT putRaw(BaseImpl &c, std::int32_t v)
{
    // Tested here rather than through the row's notStarted so that the refusal is logged. The
    // row's unchanged test runs earlier, so writing the current value while streaming gives
    // S_FALSE, not this error.
    if (c.m_started) {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: RAW, failed by started", "putOption");
        return E_UNEXPECTED;
    }
    if (!c.m_store)
        return E_UNEXPECTED;
    c.m_store->setRawOutput(v != 0);
    return S_OK;
}
HRESULT getRaw(BaseImpl &c, std::int32_t *o) { return write(o, c.m_store && c.m_store->rawOutput() ? 1 : 0); }
bool curRaw(BaseImpl &c, std::int64_t &v) { return v = c.m_store && c.m_store->rawOutput(), true; }

HRESULT putHistogram(BaseImpl &c, std::int32_t v) { return c.m_histogramContinuous = v != 0, S_OK; }
HRESULT getHistogram(BaseImpl &c, std::int32_t *o) { return write(o, c.m_histogramContinuous.load()); }

HRESULT putFrameRateLimit(BaseImpl &c, std::int32_t v) { return c.putFrameRate(std::uint32_t(v)), S_OK; }
HRESULT getFrameRateLimit(BaseImpl &c, std::int32_t *o)
{
    // The limiter is shared state guarded by the statistics mutex, the same lock putTrigger takes
    // when it restarts the limiter.
    std::lock_guard<std::mutex> lock(c.m_statsMutex);
    return write(o, c.m_limiter.target);
}

HRESULT putDdr(BaseImpl &c, std::int32_t v)
{
    // The depth is kept even when nothing is running; S_FALSE then tells the caller that it was
    // stored but not sent to the device.
    c.m_ddrDepth = std::uint32_t(v);
    if (!c.m_started || !c.m_device)
        return S_FALSE;
    return applyDdrRealtime(c);
}
HRESULT getDdr(BaseImpl &c, std::int32_t *o) { return write(o, std::int32_t(c.m_ddrDepth)); }
// m_ddrDepth is unsigned and holds -1 as 0xFFFFFFFF. Without the cast it would widen to 4294967295
// and never equal a requested -1.
bool curDdr(BaseImpl &c, std::int64_t &v) { return v = std::int32_t(c.m_ddrDepth), true; }

HRESULT putCallbackThread(BaseImpl &c, std::int32_t v) { return c.m_callbackThreadWanted = v != 0, S_OK; }
HRESULT getCallbackThread(BaseImpl &c, std::int32_t *o) { return write(o, c.m_callbackThreadWanted ? 1 : 0); }
bool curCallbackThread(BaseImpl &c, std::int64_t &v) { return v = c.m_callbackThreadWanted, true; }

HRESULT putFrontLength(BaseImpl &c, std::int32_t v) { return c.m_frontCount = std::uint32_t(v), S_OK; }
HRESULT getFrontLength(BaseImpl &c, std::int32_t *o) { return write(o, c.m_frontCount); }
bool curFrontLength(BaseImpl &c, std::int64_t &v) { return v = c.m_frontCount, true; }

HRESULT putBackLength(BaseImpl &c, std::int32_t v) { return c.m_backLength = std::uint32_t(v), S_OK; }
bool curBackLength(BaseImpl &c, std::int64_t &v) { return v = c.m_backLength, true; }

HRESULT putFlush(BaseImpl &c, std::int32_t v) { return HRESULT(c.flushFrames(std::uint32_t(v))); }

HRESULT getUnprocessed(BaseImpl &c, std::int32_t *o)
{
    // Both counters are read under one lock so that they belong to the same moment.
    std::lock_guard<std::mutex> lock(c.m_statsMutex);
    const std::uint32_t g = c.m_stats.grabbed, d = c.m_stats.delivered;
    // Guards the unsigned subtraction: 7 grabbed and 5 delivered gives 2, while 3 grabbed and 5
    // delivered gives 0 instead of wrapping to a huge count.
    return write(o, g > d ? g - d : 0);
}
HRESULT getFrontCurrent(BaseImpl &c, std::int32_t *o)
{
    // The queue is changed by other threads, so even its size is read under the front mutex.
    std::lock_guard<std::mutex> lock(c.m_frontMutex);
    return write(o, std::int64_t(c.m_readyNodes.size()));
}
HRESULT getCallbackCurrent(BaseImpl &c, std::int32_t *o)
{
    std::lock_guard<std::mutex> lock(c.m_eventMutex);
    return write(o, std::int64_t(c.m_eventCodes.size()));
}
HRESULT getUsbPacket(BaseImpl &c, std::int32_t *o)
{
    // Only USB cameras set m_usb; without it there is no packet counter to read.
    if (!c.m_usb)
        return E_NOTIMPL;
    return write(o, c.m_usb->m_packetCounter);
}

// Guards both directions of DUMP_CFG, which is why putDump can use m_store without testing it.
bool storeHasFile(BaseImpl &c) { return c.m_store && c.m_store->tree(); }
HRESULT putDump(BaseImpl &c, std::int32_t v)
{
    // 0 and 1 switch the dump at stop. The row's range leaves -1 as the only negative value, and
    // that one writes the settings out at once.
    if (v >= 0) {
        if ((v != 0) == c.m_dumpAtStop)
            return S_FALSE;
        c.m_dumpAtStop = v != 0;
        return S_OK;
    }
    const std::uint32_t videos = c.m_model ? c.m_model->videoResCount : 0;
    // The sizes are stored only where the model offers a choice: more than one video resolution,
    // and for stills more than one still resolution as well.
    if (videos > 1) {
        c.m_store->PutU32("PreviewSize", c.m_resolution);
        if (c.m_model->stillResCount > 1)
            c.m_store->PutU32("StillSize", c.m_stillResolution);
    }
    // The pipeline puts its own settings into the store first; otherwise the dump below would lack
    // them.
    if (c.m_pipeline)
        c.m_pipeline->FlushCfg();
    return c.m_store->dump(nullptr);
}
HRESULT getDump(BaseImpl &c, std::int32_t *o) { return write(o, c.m_dumpAtStop ? 1 : 0); }

// The result of opening the device is the value delivered, not the return code: a failed open
// shows as a negative *out while the call itself returns S_OK.
HRESULT getDeviceStatus(BaseImpl &c, std::int32_t *o) { return write(o, c.m_device ? dev(c).m_hrOpen : E_UNEXPECTED); }

// Frame shape: the restart rows.
bool deeperThan8(BaseImpl &c) { return c.m_pipeline && pl(c).modelBitDepth() > 8; }
HRESULT putBitDepth(BaseImpl &c, std::int32_t v)
{
    const std::uint8_t format = bitDepthFormat(c, v);
    if (format == 0xFF)
        return E_INVALIDARG;
    // Compared as formats, not as 0 and 1, so asking for depth on a camera already in its deep
    // format causes no restart.
    if (format == pl(c).pixelFormat) {
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: BITDEPTH, ignore, %d", "putOption", v);
        return S_FALSE;
    }
    // The format decides the size of a frame, so it changes inside restartAround, which is given
    // the switch to run and tells it whether the camera was streaming.
    return c.restartAround([&](bool started) { pl(c).SetPixelFormat(format, false, started); });
}
// Answers whether the current format is a deep one, 1 or 0, to match what putBitDepth takes; it is
// not the number of bits.
HRESULT getBitDepth(BaseImpl &c, std::int32_t *o) { return write(o, isWideFormat(pl(c).pixelFormat) ? 1 : 0); }

HRESULT putTrigger(BaseImpl &c, std::int32_t v)
{
    const std::uint64_t f = F(c);
    // Value 3 is mode 2 driven by the sequencer, so it needs an I/O line on the model and a
    // sequencer in the device.
    if (v == 3 && (!c.m_model->ioLineCount || !dev(c).HasSequencer()))
        return E_NOTIMPL;
    // The device knows modes 0 to 2 only. Value 3 is stored as mode 2 with the companion flag set,
    // and getTrigger puts the two together again.
    const std::uint8_t mode = std::uint8_t(v == 3 ? 2 : v);
    const std::uint8_t companion = v == 3;
    // When a model has either trigger flag, modes 1 and 2 each need their own. A model with
    // neither still accepts mode 1 and refuses only mode 2.
    if (f & (MF_TRIGGER_SOFTWARE | MF_TRIGGER_EXTERNAL)) {
        if ((mode == 1 && !(f & MF_TRIGGER_SOFTWARE)) || (mode == 2 && !(f & MF_TRIGGER_EXTERNAL)))
            return E_NOTIMPL;
    } else if (mode == 2) {
        return E_NOTIMPL;
    }
    // Both parts must match: going from 2 to 3 keeps the mode but changes the companion flag, and
    // so still restarts.
    if (dev(c).m_triggerMode == mode && dev(c).m_sequencerTrigger == companion)
        return S_FALSE;
    return c.restartAround([&](bool started) {
        {
            std::lock_guard<std::mutex> lock(c.m_statsMutex);
            // Setting the target to its present value starts the limiter afresh, and the counters
            // are cleared with it, so frame rates from the old mode do not carry over into the new
            // one.
            c.m_limiter.setTarget(c.m_limiter.target);
            c.m_stats.clear();
        }
        dev(c).m_triggerMode = mode;
        dev(c).m_sequencerTrigger = companion;
        if (c.m_store && c.m_store->god() && (f & (MF_TRIGGER_SOFTWARE | MF_TRIGGER_EXTERNAL)))
            pl(c).ApplyModeExposure();
        // Must follow the assignment of m_triggerMode, since the real-time state is worked out
        // from it.
        if (f & MF_DDR)
            applyDdrRealtime(c);
        // Told to the device at once only if it was streaming; otherwise the mode just waits in
        // the device object.
        if (started)
            dev(c).ApplyTriggerMode();
    });
}
HRESULT getTrigger(BaseImpl &c, std::int32_t *o)
{
    const ICam &d = dev(c);
    // The inverse of the split in putTrigger: mode 2 reads as 3 when the sequencer flag is set and
    // as 2 otherwise.
    return write(o, d.m_triggerMode == 2 && d.m_sequencerTrigger ? 3 : d.m_triggerMode);
}

HRESULT putBinning(BaseImpl &c, std::int32_t v)
{
    // The low nibble is the factor, 1 to 8, and the high nibble the mode: 0x83 is factor 3 in mode
    // 0x80. Any bit above the low byte is refused.
    const std::uint32_t factor = std::uint32_t(v) & 0x0F;
    std::uint32_t mode = std::uint32_t(v) & 0xF0;
    if (factor == 0 || factor > 8 || (std::uint32_t(v) & ~0xFFu))
        return E_INVALIDARG;
    // Without binning the mode means nothing, so it is dropped: 0x81 becomes 0x01 and compares
    // equal to a camera that is not binning.
    if (factor == 1)
        mode = 0;
    else if (mode != 0x00 && mode != 0x40 && mode != 0x80)
        return E_INVALIDARG;
    // Mode 0x40 is available only while the store is set to raw output, so RAW has to be switched
    // on first.
    if (mode == 0x40 && !(c.m_store && c.m_store->rawOutput()))
        return E_NOTIMPL;
    const std::uint8_t byte = std::uint8_t(factor | mode);
    if (dev(c).m_binning == byte)
        return S_FALSE;
    return c.restartAround([&](bool) {
        dev(c).m_binning = byte;
        // The flat- and dark-field status is set along with the new binning, while the stream is
        // held by the restart.
        pl(c).PL_SetFfcStatus(0xFFFFFFFFu);
        pl(c).PL_SetDfcStatus(0xFFFFFFFFu);
    });
}
HRESULT getBinning(BaseImpl &c, std::int32_t *o) { return write(o, dev(c).m_binning); }

bool validRotate(std::int32_t v) { return v == 0 || v == 90 || v == 180 || v == 270; }
HRESULT putRotate(BaseImpl &c, std::int32_t v)
{
    // A quarter turn swaps width and height. Going from 0 to 180 or from 90 to 270 keeps the frame
    // shape and is applied on the fly; going from 0 to 90 needs a restart.
    const bool quarter = v == 90 || v == 270;
    if (quarter == pl(c).IsRotatedQuarter()) {
        const HRESULT hr = pl(c).PL_SetRotate(std::uint32_t(v));
        // A positive code such as S_FALSE from the pipeline is reported as plain S_OK; failures
        // pass through.
        return hr < 0 ? hr : S_OK;
    }
    // Checked before the restart because the result of PL_SetRotate is dropped inside it, and a
    // missing processor would otherwise go unreported.
    if (!hasProc(c))
        return E_UNEXPECTED;
    return c.restartAround([&](bool) { pl(c).PL_SetRotate(std::uint32_t(v)); });
}
HRESULT getRotate(BaseImpl &c, std::int32_t *o)
{
    std::uint32_t f = 0;
    // The angle is held only in the processor's flags, so without a processor there is nothing to
    // report.
    if (!procFlags(c, f))
        return E_UNEXPECTED;
    return write(o, (f & kProcRotate90) ? 90 : (f & kProcRotate180) ? 180 : (f & kProcRotate270) ? 270 : 0);
}

HRESULT putPixelFormat(BaseImpl &c, std::int32_t v)
{
    // v is used directly as an index; the row's range of 0 to 11 is what keeps it within the
    // formats, so the two have to agree.
    if (!pl(c).formatAvailable[v])
        return E_NOTIMPL;
    // Nothing to do for the current format, nor on a model that has just one.
    if (v == pl(c).pixelFormat || pl(c).formatCount < 2)
        return S_FALSE;
    return c.restartAround([&](bool started) { pl(c).SetPixelFormat(std::uint8_t(v), false, started); });
}
HRESULT getPixelFormat(BaseImpl &c, std::int32_t *o) { return write(o, pl(c).pixelFormat); }

HRESULT putByteOrder(BaseImpl &c, std::int32_t v)
{
    // Channel order has no meaning on a mono model, so the request is accepted as a no-op instead
    // of failing.
    if (isMono(c))
        return S_FALSE;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: BYTEORDER = %d", "putOption", v);
    if ((v != 0) == pl(c).bgr)
        return S_FALSE;
    return c.restartAround([&](bool) {
        // The order is held in the pipeline and in each processor that exists; all the copies
        // change within one restart so that no frame mixes them.
        pl(c).bgr = v != 0;
        if (pl(c).proc8)
            PL_SetByteOrder(pl(c).proc8, v != 0);
        if (pl(c).proc16)
            PL_SetByteOrder(pl(c).proc16, v != 0);
    });
}
HRESULT getByteOrder(BaseImpl &c, std::int32_t *o) { return write(o, pl(c).bgr ? 1 : 0); }

// Pipeline-base state.
HRESULT putRgb(BaseImpl &c, std::int32_t v)
{
    // Modes 1, 4 and 5 need a model deeper than 8 bits, and the next test keeps 3 and 4 for mono
    // models. Mode 4 therefore needs a deep mono model, while 0 and 2 pass on all of them.
    if (pl(c).modelBitDepth() <= 8 && (v == 1 || v == 4 || v == 5))
        return E_NOTIMPL;
    if (!isMono(c) && (v == 3 || v == 4))
        return E_NOTIMPL;
    // Comes before the started test, so writing the current mode while streaming gives S_FALSE
    // instead of E_UNEXPECTED.
    if (std::uint32_t(v) == pl(c).rgbMode)
        return S_FALSE;
    if (c.m_started)
        return E_UNEXPECTED;
    pl(c).rgbMode = std::uint32_t(v);
    return S_OK;
}
HRESULT getRgb(BaseImpl &c, std::int32_t *o) { return write(o, pl(c).rgbMode); }

bool colour(BaseImpl &c) { return !isMono(c); }
HRESULT putColorMatrix(BaseImpl &c, std::int32_t v)
{
    pl(c).useColorMatrix = v != 0;
    // The switch only selects the matrix; this call makes the pipeline take it up, so it has to
    // follow the assignment.
    pl(c).ApplyColorMatrix();
    return S_OK;
}
HRESULT getColorMatrix(BaseImpl &c, std::int32_t *o) { return write(o, pl(c).useColorMatrix); }
bool curColorMatrix(BaseImpl &c, std::int64_t &v) { return v = pl(c).useColorMatrix, true; }
HRESULT putWbGain(BaseImpl &c, std::int32_t v)
{
    pl(c).useInitWbGain = v != 0;
    pl(c).ApplyInitWbGain();
    return S_OK;
}
HRESULT getWbGain(BaseImpl &c, std::int32_t *o) { return write(o, pl(c).useInitWbGain); }
bool curWbGain(BaseImpl &c, std::int64_t &v) { return v = pl(c).useInitWbGain, true; }

HRESULT putMultithread(BaseImpl &c, std::int32_t v) { return pl(c).threaded = v != 0, S_OK; }
HRESULT getMultithread(BaseImpl &c, std::int32_t *o) { return write(o, pl(c).threaded); }
bool curMultithread(BaseImpl &c, std::int64_t &v) { return v = pl(c).threaded ? 1 : 0, true; }

HRESULT putUpsideDown(BaseImpl &c, std::int32_t v) { return pl(c).upsideDown = v != 0, S_OK; }
HRESULT getUpsideDown(BaseImpl &c, std::int32_t *o) { return write(o, pl(c).upsideDown); }
bool curUpsideDown(BaseImpl &c, std::int64_t &v) { return v = pl(c).upsideDown, true; }

HRESULT putAeTrigger(BaseImpl &c, std::int32_t v) { return pl(c).aeInTrigger = v != 0, S_OK; }
HRESULT getAeTrigger(BaseImpl &c, std::int32_t *o) { return write(o, pl(c).aeInTrigger ? 1 : 0); }
bool curAeTrigger(BaseImpl &c, std::int64_t &v) { return v = pl(c).aeInTrigger != 0, true; }

HRESULT putBlackLevel(BaseImpl &c, std::int32_t v)
{
    // Compared in the caller's units, after dividing by the depth factor: with a factor of 4, a
    // native level of 41 counts as 10, so asking for 10 returns S_FALSE and leaves 41 in place.
    if ((F(c) & MF_BLACKLEVEL) && std::uint32_t(pl(c).blackLevel) / blackLevelScale(c) == std::uint32_t(v))
        return S_FALSE;
    if (!(F(c) & MF_BLACKLEVEL))
        return E_NOTIMPL;
    // Scaled in 64 bits: a large value must not wrap into the range.
    const std::int64_t native = std::int64_t(v) * blackLevelScale(c);
    // The limit is in native units. With a factor of 4 a request for 64 is checked as 256, and a
    // negative request stays negative in 64 bits and is refused here.
    if (native < 0 || native > std::int64_t(pl(c).BlackLevelMax()))
        return E_INVALIDARG;
    return pl(c).SetBlackLevel(std::uint32_t(native));
}
// Integer division, so a native level that is not a multiple of the factor is rounded down.
HRESULT getBlackLevel(BaseImpl &c, std::int32_t *o) { return write(o, pl(c).blackLevel / blackLevelScale(c)); }

HRESULT putTestPattern(BaseImpl &c, std::int32_t v)
{
    c.m_testPattern = std::uint32_t(v);
    // S_FALSE means that the pattern is remembered but the pipeline is not running, so the device
    // was not told.
    if (!pl(c).started || !c.m_device)
        return S_FALSE;
    return dev(c).SetTestPattern(std::uint32_t(v));
}
HRESULT getTestPattern(BaseImpl &c, std::int32_t *o) { return write(o, c.m_testPattern); }
bool curTestPattern(BaseImpl &c, std::int64_t &v) { return v = c.m_testPattern, true; }

HRESULT putGlobalReset(BaseImpl &c, std::int32_t v)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %d", "SetGlobalReset", v);
    // Reduced to 0 or 1 so that the comparison, the pipeline field and the stored setting use one
    // form.
    const std::uint8_t on = v != 0;
    if (on == pl(c).globalResetMode) {
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: sfalse, %u", "SetGlobalReset", unsigned(on));
        return S_FALSE;
    }
    pl(c).globalResetMode = on;
    const HRESULT hr = dev(c).SetGlobalReset(on);
    if (hr < 0)
        return hr;
    // Reached only after the device has accepted the mode, so a rejected one is not written to the
    // settings store.
    if (c.m_store)
        c.m_store->PutU8("GlobalResetMode", on);
    return hr;
}
bool hasGlobalReset(BaseImpl &c) { return dev(c).HasGlobalReset(); }
HRESULT getGlobalReset(BaseImpl &c, std::int32_t *o) { return write(o, pl(c).globalResetMode); }

HRESULT putHighFullwell(BaseImpl &c, std::int32_t v)
{
    if (!(F(c) & MF_LOW_NOISE))
        return E_NOTIMPL;
    pl(c).highFullwell = v != 0;
    // As with the test pattern, a stopped pipeline just keeps the value and answers S_FALSE.
    if (!pl(c).started || !c.m_device)
        return S_FALSE;
    return dev(c).SetHighFullwell(std::uint32_t(F(c)), v != 0);
}
HRESULT getHighFullwell(BaseImpl &c, std::int32_t *o) { return write(o, pl(c).highFullwell ? 1 : 0); }
bool curHighFullwell(BaseImpl &c, std::int64_t &v) { return v = pl(c).highFullwell != 0, true; }

// Device settings through the pipeline's setters.
HRESULT putFan(BaseImpl &c, std::int32_t v)
{
    // Only the low 16 bits count as the speed; higher bits are dropped before the comparison.
    const std::uint32_t speed = std::uint32_t(v) & 0xFFFF;
    // An equal speed is skipped only while started. Before that the pipeline's value may not have
    // reached the device, so it is sent regardless.
    if (c.m_started && speed == pl(c).fan)
        return S_FALSE;
    // The fan can be set before streaming: the device is opened on demand, and a failure to open
    // is returned as it is.
    const HRESULT hr = c.EnsureDeviceOpen();
    return hr < 0 ? hr : pl(c).SetFan(speed);
}
HRESULT getFan(BaseImpl &c, std::int32_t *o) { return write(o, pl(c).fan); }

HRESULT putTec(BaseImpl &c, std::int32_t v)
{
    const HRESULT hr = c.EnsureDeviceOpen();
    return hr < 0 ? hr : pl(c).SetTec(v != 0);
}
// The row asks for MF_TEC_ONOFF while the state belongs to MF_TEC, so a model with only the former
// reads 0.
HRESULT getTec(BaseImpl &c, std::int32_t *o) { return write(o, (F(c) & MF_TEC) ? pl(c).tec : 0); }
bool curTec(BaseImpl &c, std::int64_t &v) { return v = (F(c) & MF_TEC) ? pl(c).tec : 0, true; }

HRESULT putTecTarget(BaseImpl &c, std::int32_t v)
{
    const HRESULT hr = c.EnsureDeviceOpen();
    return hr < 0 ? hr : pl(c).SetTecTarget(v);
}
HRESULT getTecTarget(BaseImpl &c, std::int32_t *o)
{
    // A USB device is asked for the target it holds itself. Only E_NOTIMPL falls back to the
    // pipeline's copy; any other failure is returned, so that a stale value is not passed off as
    // the device's.
    if (c.m_usb) {
        std::int32_t t = 0;
        const HRESULT hr = c.m_usb->GetTecTarget(&t);
        if (hr != E_NOTIMPL)
            return hr < 0 ? hr : write(o, t);
    }
    return write(o, pl(c).tecTarget);
}
bool curTecTarget(BaseImpl &c, std::int64_t &v) { return v = pl(c).tecTarget, true; }

HRESULT putHeat(BaseImpl &c, std::int32_t v)
{
    // The upper limit comes from the model record, which is why this check is here and not a fixed
    // range in the table. The sign is tested first, as the comparison with the maximum is
    // unsigned.
    if (v < 0 || std::uint32_t(v) > c.m_model->maxHeat)
        return E_INVALIDARG;
    if (c.m_started && std::uint32_t(v) == pl(c).heat)
        return S_FALSE;
    const HRESULT hr = c.EnsureDeviceOpen();
    return hr < 0 ? hr : pl(c).SetHeat(std::uint32_t(v));
}
HRESULT getHeat(BaseImpl &c, std::int32_t *o) { return write(o, pl(c).heat); }
HRESULT getHeatMax(BaseImpl &c, std::int32_t *o) { return write(o, c.m_model->maxHeat); }

HRESULT putLightSource(BaseImpl &c, std::int32_t v)
{
    if (v < 0 || std::uint32_t(v) > c.m_model->maxLightSource)
        return E_INVALIDARG;
    // As with the fan, an unchanged value is skipped only while the camera is started.
    if (c.m_started && std::uint32_t(v) == pl(c).lightSource)
        return S_FALSE;
    const HRESULT hr = c.EnsureDeviceOpen();
    return hr < 0 ? hr : pl(c).SetLightSource(std::uint32_t(v));
}
HRESULT getLightSource(BaseImpl &c, std::int32_t *o) { return write(o, pl(c).lightSource); }
HRESULT getLightSourceMax(BaseImpl &c, std::int32_t *o) { return write(o, c.m_model->maxLightSource); }

bool validCg(std::int32_t v) { return v >= 0 && v <= 2; }
HRESULT putCg(BaseImpl &c, std::int32_t v)
{
    // validCg admits 0 to 2 for any model with MF_CG; value 2 needs MF_CG_HDR on top.
    if (v == 2 && !(F(c) & MF_CG_HDR))
        return E_INVALIDARG;
    if (std::uint32_t(v) == pl(c).GetCG())
        return S_FALSE;
    return pl(c).PL_SetCG(std::uint32_t(v));
}
HRESULT getCg(BaseImpl &c, std::int32_t *o) { return write(o, pl(c).GetCG()); }

HRESULT putLowNoise(BaseImpl &c, std::int32_t v) { return pl(c).PL_SetLowNoise(v != 0); }
HRESULT getLowNoise(BaseImpl &c, std::int32_t *o) { return write(o, pl(c).GetLowNoise() ? 1 : 0); }
bool curLowNoise(BaseImpl &c, std::int64_t &v) { return v = pl(c).GetLowNoise(), true; }

bool hasDenoise(BaseImpl &c) { return dev(c).HasDenoise(); }
HRESULT putDenoise(BaseImpl &c, std::int32_t v) { return pl(c).SetDenoise(std::uint32_t(v)); }
HRESULT getDenoise(BaseImpl &c, std::int32_t *o) { return write(o, pl(c).denoise); }
bool curDenoise(BaseImpl &c, std::int64_t &v) { return v = pl(c).denoise, true; }

HRESULT putFfc(BaseImpl &c, std::int32_t v) { return pl(c).PL_SetFfcStatus(std::uint32_t(v)); }
HRESULT putDfc(BaseImpl &c, std::int32_t v) { return pl(c).PL_SetDfcStatus(std::uint32_t(v)); }
template <bool Flat>
HRESULT getField(BaseImpl &c, std::int32_t *o)
{
    return onProcessor(c, [&](auto &p) {
        const bool ready = Flat ? p.flatFieldReady : p.darkFieldReady;
        const bool enabled = Flat ? p.flatFieldEnabled : p.darkFieldEnabled;
        const bool capturing = Flat ? p.flatFieldCapturing : p.darkFieldCapturing;
        // The low byte is the state: 0 for no field, 1 for ready and in use, 2 for ready but
        // switched off.
        std::uint32_t w = ready ? (enabled ? 1 : 2) : 0;
        if (capturing) {
            const std::uint32_t frames = Flat ? p.flatFrames : p.calibrationFrames;
            const std::uint32_t count = Flat ? p.flatCount : p.calibrationCount;
            // During a capture the frame figure goes into bits 16 to 23 and the count into bits 8
            // to 15. With frames 10, count 3 and no field ready yet the word is 0x000A0300.
            w |= (frames & 0xFF) << 16 | (count & 0xFF) << 8;
        }
        return write(o, w);
    });
}

HRESULT putSharpening(BaseImpl &c, std::int32_t v) { return pl(c).PL_SetUSM(std::uint32_t(v)); }
HRESULT getSharpening(BaseImpl &c, std::int32_t *o)
{
    // When the device sharpens, the settings are kept in the pipeline; otherwise they are in the
    // processor. Both branches pack the word alike: threshold 1, radius 2 and strength 50 give
    // 0x01020032.
    if (c.m_device && dev(c).HasSharpening())
        return write(o, std::uint32_t(pl(c).usmThreshold) << 24 | std::uint32_t(pl(c).usmRadius) << 16
                            | pl(c).usmStrength);
    if (!hasProc(c))
        return write(o, 0);
    return onProcessor(c, [&](auto &p) {
        // The strength shares the processor's flag word with the switches, so it is masked out and
        // shifted down.
        const std::uint32_t strength = (p.settings.flags & kProcSharpenMask) >> kProcSharpenShift;
        return write(o, std::uint32_t(p.sharpenThreshold & 0xFF) << 24 | std::uint32_t(p.sharpenRadius) << 16
                            | strength);
    });
}

HRESULT putPrecise(BaseImpl &c, std::int32_t v)
{
    const std::uint32_t min = dev(c).GetPreciseMin(), max = dev(c).GetPreciseMax();
    // The bounds are unsigned in the device but compared as signed 32-bit numbers, to match the
    // signed option value.
    if (std::int64_t(v) < std::int32_t(min) || std::int64_t(v) > std::int32_t(max))
        return E_INVALIDARG;
    if (std::uint32_t(v) == pl(c).precise)
        return S_FALSE;
    pl(c).explicitBandwidth = 1;
    // A minimum of 0 is raised to 1 and the maximum kept above it, because std::clamp requires an
    // ordered interval. With min 0 and max 0 a request for 0 is clamped to 1, within 1 to 2.
    const std::uint32_t lo = min ? min : 1;
    const std::uint32_t hi = max > lo ? max : lo + 1;
    const std::uint32_t clamped = std::clamp<std::uint32_t>(std::uint32_t(v), lo, hi);
    if (clamped == pl(c).precise) {
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: sfalse, %u, min = %u, max = %u", "SetPreciseLoose", clamped, lo, hi);
        return S_FALSE;
    }
    pl(c).SetPrecise(clamped);
    // Stored after SetPrecise, from the pipeline's own field, together with the resolution and
    // whether the 16-bit processor is in use.
    if (c.m_store)
        c.m_store->PutPrecise(pl(c).precise, pl(c).resolution, pl(c).proc16 != nullptr);
    return S_OK;
}
HRESULT getPrecise(BaseImpl &c, std::int32_t *o) { return write(o, pl(c).precise); }
HRESULT getPreciseMax(BaseImpl &c, std::int32_t *o)
{
    // The effective maximum is available only while streaming; before that the answer is
    // E_UNEXPECTED.
    return c.m_started ? write(o, pl(c).PreciseMaxEffective()) : E_UNEXPECTED;
}
HRESULT getPreciseMin(BaseImpl &c, std::int32_t *o)
{
    if (!c.m_started)
        return E_UNEXPECTED;
    const std::uint32_t min = dev(c).GetPreciseMin();
    // Reports the same lower bound that putPrecise clamps to, 1 in place of 0.
    return write(o, min ? min : 1);
}

HRESULT putBandwidth(BaseImpl &c, std::int32_t v)
{
    pl(c).explicitBandwidth = 1;
    return pl(c).SetBandwidthLoose(std::uint32_t(v));
}
HRESULT getBandwidth(BaseImpl &c, std::int32_t *o) { return write(o, pl(c).bandwidth); }
bool curBandwidth(BaseImpl &c, std::int64_t &v) { return v = pl(c).bandwidth, true; }

HRESULT putAePercent(BaseImpl &c, std::int32_t v)
{
    // The result is ignored on purpose of the flow: without a processor the pipeline below still
    // takes the percentage. The row limits v to 0 to 100, so the byte cast loses nothing.
    onProcessor(c, [&](auto &p) { return p.settings.aePercent = std::uint8_t(v), S_OK; });
    return pl(c).SetAutoExposurePercent(std::uint32_t(v));
}
HRESULT getAePercent(BaseImpl &c, std::int32_t *o)
{
    return onProcessor(c, [&](auto &p) { return write(o, p.settings.aePercent); });
}

bool hasAntiShutter(BaseImpl &c) { return dev(c).HasAntiShutter(); }
HRESULT putAntiShutter(BaseImpl &c, std::int32_t v) { return pl(c).SetAntiShutterEffect(std::uint32_t(v) & 0xFF); }
HRESULT getAntiShutter(BaseImpl &c, std::int32_t *o)
{
    return onProcessor(c, [&](auto &p) { return write(o, p.settings.antiShutterEffect); });
}

// Takes both the model flag and the device's own answer, so a flagged model whose device lacks HDR
// is refused.
bool hasHdr(BaseImpl &c) { return has(c, MF_CG_HDR) && dev(c).HasHdr(); }
HRESULT putHdrKb(BaseImpl &c, std::int32_t v)
{
    // k is the high half and b the low half: 0x00100020 sets k to 16 and b to 32. The value -1
    // stands for the model's defaults, so the pair of 0xFFFF and 0xFFFF cannot be asked for.
    std::uint32_t k = std::uint32_t(v) >> 16, b = std::uint32_t(v) & 0xFFFF;
    if (v == -1) {
        k = c.m_model->defaultHdrK;
        b = c.m_model->defaultHdrB;
    }
    return pl(c).PlbSetHdrKb(k, b);
}
HRESULT getHdrKb(BaseImpl &c, std::int32_t *o) { return write(o, std::uint32_t(pl(c).hdrK << 16 | pl(c).hdrB)); }
HRESULT putHdrThreshold(BaseImpl &c, std::int32_t v)
{
    // -1 selects the model's default; otherwise only the low 16 bits are used. The limit of 4094
    // applies to both.
    const std::uint32_t t = v == -1 ? c.m_model->defaultHdrThreshold : std::uint32_t(v) & 0xFFFF;
    if (t > 4094)
        return E_INVALIDARG;
    return pl(c).PlbSetHdrThreshold(t);
}
HRESULT getHdrThreshold(BaseImpl &c, std::int32_t *o) { return write(o, pl(c).hdrThreshold); }

bool isGige(BaseImpl &c) { return (F(c) & MF_NETWORK) != 0; }
HRESULT putGigeTimeout(BaseImpl &c, std::int32_t v) { return pl(c).SetGigeTimeout(std::uint32_t(v)); }
HRESULT getGigeTimeout(BaseImpl &c, std::int32_t *o) { return write(o, pl(c).gigeTimeout); }

bool hasOverclock(BaseImpl &c) { return dev(c).GetOverclockMax() != 0; }
HRESULT putOverclock(BaseImpl &c, std::int32_t v)
{
    // Only the low byte of the device's word is the limit: 0x0105 allows 0 to 5. getOverclockMax
    // applies the same mask.
    if (v < 0 || std::uint32_t(v) > (dev(c).GetOverclockMax() & 0xFF))
        return E_INVALIDARG;
    return pl(c).SetOverclock(std::uint32_t(v));
}
HRESULT getOverclock(BaseImpl &c, std::int32_t *o) { return write(o, pl(c).overclock); }
HRESULT getOverclockMax(BaseImpl &c, std::int32_t *o) { return write(o, dev(c).GetOverclockMax() & 0xFF); }

HRESULT putTecVoltageMax(BaseImpl &c, std::int32_t v)
{
    if (std::uint32_t(v) == pl(c).tecVoltageMax)
        return S_FALSE;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: TEC_VOLTAGE_MAX = %u", "putOption", std::uint32_t(v));
    // The allowed range comes packed, minimum in the low half and maximum in the high half:
    // 0x00640032 admits 50 to 100.
    const std::uint32_t range = pl(c).GetOption84();
    if (std::uint32_t(v) < (range & 0xFFFF) || std::uint32_t(v) > (range >> 16))
        return E_INVALIDARG;
    const HRESULT hr = dev(c).SetTecVoltageMax(std::uint32_t(v));
    if (hr < 0)
        return hr;
    // Recorded only once the device has taken the value, so a failed call leaves the old limit
    // readable and can be repeated.
    pl(c).tecVoltageMax = std::uint32_t(v);
    return hr;
}
HRESULT getTecVoltageMax(BaseImpl &c, std::int32_t *o) { return write(o, pl(c).tecVoltageMax); }
HRESULT getTecVoltageRange(BaseImpl &c, std::int32_t *o) { return write(o, pl(c).GetOption84()); }
HRESULT getTecVoltage(BaseImpl &c, std::int32_t *o)
{
    // A device that has already failed is not opened again just to read a voltage.
    if (c.m_deviceFailed)
        return E_UNEXPECTED;
    const HRESULT hr = c.EnsureDeviceOpen();
    if (hr < 0)
        return hr;
    const std::int32_t v = dev(c).GetTecVoltage();
    // The reading and its errors share one signed number: E_NOTIMPL is passed on and -1 becomes
    // E_FAIL. Any other value, negative ones included, is delivered as the voltage.
    if (v == E_NOTIMPL)
        return E_NOTIMPL;
    return v == -1 ? E_FAIL : write(o, v);
}

// The processor's settings.
HRESULT putLinear(BaseImpl &c, std::int32_t v)
{
    return onProcessor(c, [&](auto &p) {
        // Bit 0x04 of the switches is the linear setting. Both tables are rebuilt right after it
        // changes, so that they are made with the new value.
        p.settings.switches = v ? (p.settings.switches | 0x04) : (p.settings.switches & ~0x04);
        RebuildToneTable(&p);
        RebuildWbTables(&p);
        return S_OK;
    });
}
HRESULT getLinear(BaseImpl &c, std::int32_t *o)
{
    // A camera without a processor reads as 0 instead of failing.
    if (!hasProc(c))
        return write(o, 0);
    return onProcessor(c, [&](auto &p) { return write(o, (p.settings.switches & 0x04) ? 1 : 0); });
}

bool hasCurve(BaseImpl &c) { return c.m_model->hasCurve != 0; }
// Without a processor this answers false, which skips the unchanged test and lets putCurve report
// the missing processor.
bool curCurve(BaseImpl &c, std::int64_t &v) { return hasProc(c) && (v = pl(c).GetCurveMode(), true); }
HRESULT putCurve(BaseImpl &c, std::int32_t v)
{
    return onProcessor(c, [&](auto &p) {
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %d", "PL_SetCurve", v);
        if (!c.m_model->hasCurve)
            return E_NOTIMPL;
        const std::uint32_t bits = v == 1 ? kProcToneCurve1 : v == 2 ? kProcToneCurve2 : 0;
        // The two curve bits exclude each other: both are cleared before the chosen one is set,
        // and v = 0 leaves both clear.
        const std::uint32_t next = (p.settings.flags & ~(kProcToneCurve1 | kProcToneCurve2)) | bits;
        if (next == p.settings.flags)
            return S_FALSE;
        p.settings.flags = next;
        // The tone table is rebuilt here only for models with MF_ISP whose processor has no host
        // tone curve; elsewhere changing the flag is all that happens.
        if ((F(c) & MF_ISP) && !p.hostToneCurve)
            RebuildToneTable(&p);
        return S_OK;
    });
}
HRESULT getCurve(BaseImpl &c, std::int32_t *o) { return write(o, pl(c).GetCurveMode()); }

bool curAePolicy(BaseImpl &c, std::int64_t &v)
{
    // The comma expression stores the policy and yields S_OK, so the result is true exactly when a
    // processor was there to read.
    return onProcessor(c, [&](auto &p) { return v = p.settings.aePolicy, S_OK; }) == S_OK;
}
HRESULT putAePolicy(BaseImpl &c, std::int32_t v)
{
    return onProcessor(c, [&](auto &p) {
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %hhu", "PL_SetAePolicy", std::uint8_t(v));
        // The auto-exposure settings are written under the processor's settings mutex because
        // other threads may be using them.
        std::lock_guard<std::mutex> lock(p.settingsMutex);
        p.settings.aePolicy = std::uint8_t(v);
        return S_OK;
    });
}
HRESULT getAePolicy(BaseImpl &c, std::int32_t *o)
{
    return onProcessor(c, [&](auto &p) { return write(o, p.settings.aePolicy); });
}

HRESULT putAeThreshold(BaseImpl &c, std::int32_t v)
{
    return onProcessor(c, [&](auto &p) {
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %d", "PL_SetAeThreshold", v);
        std::lock_guard<std::mutex> lock(p.settingsMutex);
        p.settings.aeThreshold = std::uint32_t(v);
        return S_OK;
    });
}
HRESULT getAeThreshold(BaseImpl &c, std::int32_t *o)
{
    return onProcessor(c, [&](auto &p) { return write(o, p.settings.aeThreshold); });
}

HRESULT getAeStable(BaseImpl &c, std::int32_t *o)
{
    if (!hasProc(c))
        return write(o, 0);
    return onProcessor(c, [&](auto &p) { return write(o, p.aeStable); });
}

HRESULT putDefectPixel(BaseImpl &c, std::int32_t v) { return setProcFlag(c, kProcDefectCorrection, v != 0); }
HRESULT getDefectPixel(BaseImpl &c, std::int32_t *o)
{
    std::uint32_t f = 0;
    // The one switch here that reads as 1 without a processor; otherwise it follows the flag bit.
    return write(o, procFlags(c, f) ? ((f & kProcDefectCorrection) ? 1 : 0) : 1);
}

HRESULT putDynamicDefect(BaseImpl &c, std::int32_t v)
{
    return onProcessor(c, [&](auto &p) {
        // The first threshold is the high half and the second the low half: 0x00280014 is 40 and
        // 20. The first must be 10 to 100, the second 0 to 100; both are unsigned, so the second
        // needs no lower test.
        const std::uint32_t t1 = std::uint32_t(v) >> 16, t2 = std::uint32_t(v) & 0xFFFF;
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %hu, %hu", "PL_SetDynamicDefect", std::uint16_t(t1), std::uint16_t(t2));
        if (t1 < 10 || t1 > 100 || t2 > 100)
            return E_INVALIDARG;
        if (t1 == p.settings.defectT1 && t2 == p.settings.defectT2)
            return S_FALSE;
        p.settings.defectT1 = std::uint8_t(t1);
        p.settings.defectT2 = std::uint8_t(t2);
        return S_OK;
    });
}
HRESULT getDynamicDefect(BaseImpl &c, std::int32_t *o)
{
    if (!hasProc(c))
        return write(o, 0);
    return onProcessor(c, [&](auto &p) {
        return write(o, std::uint32_t(p.settings.defectT1) << 16 | p.settings.defectT2);
    });
}

// Demosaic methods: which = 1 video, 2 still, 3 both.
template <int Which>
HRESULT putDemosaic(BaseImpl &c, std::int32_t v)
{
    // Which works as a bit mask: 1 changes the video method, 2 the still method, and 3 both. The
    // references let one body serve the three rows.
    return onProcessor(c, [&](auto &p) {
        std::uint8_t &video = p.settings.videoDemosaic;
        std::uint8_t &still = p.settings.stillDemosaic;
        if ((Which == 3 && v == video && v == still) || (Which == 1 && v == video) || (Which == 2 && v == still))
            return S_FALSE;
        const std::uint8_t m = std::uint8_t(v);
        if (m > 4)
            return E_INVALIDARG;
        if (Which == 3 && m == video && m == still)
            return S_FALSE;
        if (Which & 1)
            video = m;
        if (Which & 2)
            still = m;
        return S_OK;
    });
}
template <int Which>
HRESULT getDemosaic(BaseImpl &c, std::int32_t *o)
{
    return onProcessor(c, [&](auto &p) {
        const std::uint8_t video = p.settings.videoDemosaic, still = p.settings.stillDemosaic;
        if (Which == 1)
            return write(o, video);
        if (Which == 2)
            return write(o, still);
        // The combined option can report a single number only if the two methods agree or the
        // model takes no stills. Otherwise it is E_INVALIDARG, and the caller has to ask for video
        // and still separately.
        if (!c.m_model->stillResCount || video == still)
            return write(o, video);
        return E_INVALIDARG;
    });
}

// Device operations passed through.
bool hasSequencer(BaseImpl &c) { return dev(c).HasSequencer(); }
HRESULT putSequencerOnOff(BaseImpl &c, std::int32_t v) { return dev(c).SetSequencerOnOff(v != 0); }
HRESULT getSequencerOnOff(BaseImpl &c, std::int32_t *o)
{
    bool on = false;
    const HRESULT hr = dev(c).GetSequencerOnOff(&on);
    return hr < 0 ? hr : write(o, on ? 1 : 0);
}
HRESULT putSequencerNumber(BaseImpl &c, std::int32_t v)
{
    if (!dev(c).HasSequencer())
        return E_NOTIMPL;
    // The number counts the camera's main exposure as step 0, which is not in these lists, so they
    // hold v - 1 entries: 4 gives three, for indexes 1 to 3. Entries that remain keep their values
    // and new ones start at 0. The row's minimum of 1 keeps v - 1 from going negative.
    pl(c).sequencerTimes.resize(std::size_t(v - 1), 0);
    c.m_sequencerGains.resize(std::size_t(v - 1), 0);
    return dev(c).SetSequencerNumber(std::uint32_t(v));
}
HRESULT getSequencerNumber(BaseImpl &c, std::int32_t *o)
{
    // Adds back step 0, so this returns what putSequencerNumber was given; with empty lists it is
    // 1.
    return write(o, std::int64_t(pl(c).sequencerTimes.size()) + 1);
}

HRESULT putDeviceReset(BaseImpl &c, std::int32_t)
{
    const HRESULT hr = c.EnsureDeviceOpen();
    return hr < 0 ? hr : dev(c).DeviceReset();
}
HRESULT notImpl(BaseImpl &, std::int32_t) { return E_NOTIMPL; }
HRESULT getNotImpl(BaseImpl &, std::int32_t *) { return E_NOTIMPL; }
// The settings reset: the model's defaults, restarted at the default
// resolution when streaming elsewhere; event 0x8001.
HRESULT putFactory(BaseImpl &c, std::int32_t)
{
    // The wrong-thread code goes out unchanged, while any failure of the preset load itself is
    // reduced to E_FAIL.
    const HRESULT wrong = c.CheckWrongThread();
    if (wrong < 0)
        return wrong;
    return c.LoadPreset(-1) < 0 ? E_FAIL : S_OK;
}

HRESULT putNoPacket(BaseImpl &c, std::int32_t v) { return dev(c).m_noPacketTimeout = v, S_OK; }
HRESULT getNoPacket(BaseImpl &c, std::int32_t *o) { return write(o, dev(c).m_noPacketTimeout); }
bool curNoPacket(BaseImpl &c, std::int64_t &v) { return v = dev(c).m_noPacketTimeout, true; }

bool hasReload(BaseImpl &c) { return dev(c).HasReload(); }
HRESULT putReload(BaseImpl &c, std::int32_t v)
{
    // Reloading applies to trigger modes only; in mode 0 it is E_UNEXPECTED and the device is not
    // called.
    return dev(c).m_triggerMode == 0 ? E_UNEXPECTED : dev(c).Reload(std::uint32_t(v));
}

// Zero is accepted as a special value next to the range of 100 to 10000, which a plain range could
// not express.
bool validHeartbeat(std::int32_t v) { return v == 0 || (v >= 100 && v <= 10000); }
HRESULT putHeartbeat(BaseImpl &c, std::int32_t v) { return dev(c).SetHeartbeat(std::uint32_t(v)); }

HRESULT putFocusPos(BaseImpl &c, std::int32_t v) { return dev(c).SetFocusPos(v); }
HRESULT putAfMode(BaseImpl &c, std::int32_t v) { return dev(c).SetAfMode(std::uint32_t(v)); }
HRESULT putAfZone(BaseImpl &c, std::int32_t v) { return dev(c).SetAfZone(std::uint32_t(v)); }
HRESULT putDigitalGain(BaseImpl &c, std::int32_t v) { return dev(c).SetDigitalGain(std::uint16_t(v)); }
HRESULT getEepromSize(BaseImpl &c, std::int32_t *o)
{
    // The size doubles as the return code: a negative one is the error and leaves *out alone, and
    // a good one is returned as well as written.
    const std::int32_t size = dev(c).GetEepromSize();
    if (size >= 0)
        *o = size;
    return size;
}

// The four delays: the device first, then the stored value.
bool hasDelays(BaseImpl &c) { return dev(c).HasExposureDelay(); }
template <std::uint32_t ICam::*Field, HRESULT (ICam::*Set)(std::uint32_t)>
HRESULT putDelay(BaseImpl &c, std::int32_t v)
{
    // Field and Set are bound at compile time, so one body serves the four delay rows; each row
    // must name a field and a setter that belong together.
    const HRESULT hr = (dev(c).*Set)(std::uint32_t(v));
    if (hr < 0)
        return hr;
    dev(c).*Field = std::uint32_t(v);
    return hr;
}
template <std::uint32_t ICam::*Field>
HRESULT getDelay(BaseImpl &c, std::int32_t *o)
{
    return write(o, dev(c).*Field);
}

bool anyDdr(BaseImpl &c) { return (F(c) & kDdrFlags) != 0; }

// Row builder.
struct R : Row {
    // R adds only chaining methods and no data, so copying it into a vector of Row loses nothing.
    // Anything a row does not name keeps the default that Row gives it.
    R(std::uint32_t c, const char *n, LogForm l = LogForm::Int)
    {
        code = c;
        name = n;
        log = l;
    }
    R &need(std::uint64_t m) { return needs = m, *this; }
    R &capable(Cap f) { return cap = f, *this; }
    R &range(std::int64_t a, std::int64_t b) { return ranged = true, lo = a, hi = b, *this; }
    // Reverses the usual order of errors for a row: an out-of-range value is then E_INVALIDARG
    // even on a model without the feature.
    R &rangeBeforeCapability() { return rangeFirst = true, *this; }
    R &rule(Valid f) { return valid = f, *this; }
    // isBool compares only zero against non-zero, so 5 equals 1. startedOnly ignores equality
    // while the camera is stopped, which the cooling rows need so that a value is still sent to a
    // device that has not had it.
    R &unchanged(Current f, bool isBool = false, bool startedOnly = false)
    {
        return current = f, boolean = isBool, onlyStarted = startedOnly, *this;
    }
    R &notStarted() { return refuseStarted = true, *this; }
    R &action(Put f) { return put = f, *this; }
    R &getNeed(std::uint64_t m) { return getNeeds = m, *this; }
    R &getCapable(Cap f) { return getCap = f, *this; }
    R &reads(Get f) { return get = f, *this; }
};

bool validNoFrame(std::int32_t v) { return v == 0 || v == 1 || v >= 500; }
bool validNoPacket(std::int32_t v) { return v >= 500; }

// The plain codes as data: runPut and getOption walk the same fields for each row, so a new option
// needs a row and its functions but no new branch.
const std::vector<Row> &table()
{
    using L = LogForm;
    // Built on first use and never changed, so the pointers findRow gives out stay valid. A row
    // with no action answers a write with E_INVALIDARG, while one with notImpl answers E_NOTIMPL;
    // the choice is visible to callers. Codes absent from the table, such as 3, 60 and 89, are
    // E_INVALIDARG both ways.
    static const std::vector<Row> rows = {
        R(1, "NOFRAME_TIMEOUT").rule(validNoFrame).unchanged(curNoFrame).action(putNoFrame).reads(getNoFrame),
        R(2, "THREAD_PRIORITY").range(0, 3).unchanged(curPriority).action(putPriority).reads(getPriority),
        R(4, "RAW").unchanged(curRaw, true).action(putRaw).reads(getRaw),
        R(5, "HISTOGRAM").action(putHistogram).reads(getHistogram),
        R(6, "BITDEPTH").capable(deeperThan8).action(putBitDepth).getCapable(deeperThan8).reads(getBitDepth),
        R(7, "FAN").need(MF_FAN).action(putFan).getNeed(MF_FAN).reads(getFan),
        R(8, "TEC").need(MF_TEC_ONOFF).unchanged(curTec, true, true).action(putTec).getNeed(MF_TEC_ONOFF).reads(getTec),
        R(9, "LINEAR").action(putLinear).reads(getLinear),
        R(10, "CURVE").range(0, 2).unchanged(curCurve).action(putCurve).getCapable(hasCurve).reads(getCurve),
        R(11, "TRIGGER").range(0, 3).action(putTrigger).reads(getTrigger),
        R(12, "RGB").range(0, 5).action(putRgb).reads(getRgb),
        R(13, "COLORMATIX").capable(colour).unchanged(curColorMatrix, true).action(putColorMatrix).getCapable(colour)
            .reads(getColorMatrix),
        R(14, "WBGAIN").capable(colour).unchanged(curWbGain, true).action(putWbGain).getCapable(colour)
            .reads(getWbGain),
        R(15, "TECTARGET").need(MF_TEC_ONOFF).unchanged(curTecTarget, false, true).action(putTecTarget)
            .getNeed(MF_TEC_ONOFF).reads(getTecTarget),
        R(16, "AUTOEXP_POLICY").range(0, 3).unchanged(curAePolicy).action(putAePolicy).reads(getAePolicy),
        R(17, "FRAMERATE").range(0, 63).action(putFrameRateLimit).reads(getFrameRateLimit),
        R(18, "DEMOSAIC").capable(colour).action(putDemosaic<3>).getCapable(colour).reads(getDemosaic<3>),
        R(19, "DEMOSAIC_VIDEO").capable(colour).action(putDemosaic<1>).getCapable(colour).reads(getDemosaic<1>),
        R(20, "DEMOSAIC_STILL").capable(colour).action(putDemosaic<2>).getCapable(colour).reads(getDemosaic<2>),
        R(21, "BLACKLEVEL").action(putBlackLevel).getNeed(MF_BLACKLEVEL).reads(getBlackLevel),
        R(22, "MULTITHREAD").unchanged(curMultithread).notStarted().action(putMultithread).reads(getMultithread),
        R(23, "BINNING", L::Hex).action(putBinning).reads(getBinning),
        R(24, "ROTATE").rule(validRotate).action(putRotate).reads(getRotate),
        R(25, "CG").need(MF_CG).rule(validCg).action(putCg).getNeed(MF_CG).reads(getCg),
        R(26, "PIXEL_FORMAT").range(0, 11).action(putPixelFormat).reads(getPixelFormat),
        R(27, "FFC", L::None).action(putFfc).reads(getField<true>),
        R(28, "DDR_DEPTH").capable(anyDdr).range(-1, 1).unchanged(curDdr).action(putDdr).reads(getDdr),
        R(29, "DFC", L::None).action(putDfc).reads(getField<false>),
        R(30, "SHARPENING").action(putSharpening).reads(getSharpening),
        R(31, "FACTORY").range(0, 0).action(putFactory).reads(getNotImpl),
        R(32, "TEC_VOLTAGE").action(notImpl).getNeed(MF_TEC_ONOFF).reads(getTecVoltage),
        R(33, "TEC_VOLTAGE_MAX", L::None).need(MF_TEC_ONOFF).action(putTecVoltageMax).getNeed(MF_TEC_ONOFF)
            .reads(getTecVoltageMax),
        R(34, "DEVICE_RESET", L::Bare).action(putDeviceReset).reads(getNotImpl),
        R(35, "UPSIDE_DOWN").unchanged(curUpsideDown, true).notStarted().action(putUpsideDown).reads(getUpsideDown),
        R(36, "FOCUSPOS").need(MF_FOCUS_MOTOR).action(putFocusPos).getNeed(MF_FOCUS_MOTOR)
            .reads(readDevice<std::int32_t, &ICam::GetFocusPos>),
        R(37, "AFMODE").need(MF_AUTOFOCUS).action(putAfMode).getNeed(MF_AUTOFOCUS)
            .reads(readDevice<std::uint32_t, &ICam::GetAfMode>),
        R(38, "AFZONE").need(MF_AUTOFOCUS).action(putAfZone).getNeed(MF_AUTOFOCUS)
            .reads(readDevice<std::uint32_t, &ICam::GetAfZone>),
        R(39, "AFREADBACK").action(notImpl).getNeed(MF_AUTOFOCUS)
            .reads(readDevice<std::uint32_t, &ICam::GetAfReserved>),
        R(40, "TESTPATTERN").unchanged(curTestPattern).action(putTestPattern).reads(getTestPattern),
        R(41, "AUTOEXP_THRESHOLD").range(2, 15).action(putAeThreshold).reads(getAeThreshold),
        R(42, "BYTEORDER", L::None).action(putByteOrder).getCapable(colour).reads(getByteOrder),
        R(43, "NOPACKET_TIMEOUT").rule(validNoPacket).unchanged(curNoPacket).action(putNoPacket).reads(getNoPacket),
        R(44, "PRECISE_FRAMERATE_MAX").action(notImpl).getNeed(MF_PRECISE_FRAMERATE).reads(getPreciseMax),
        R(45, "PRECISE_FRAMERATE").need(MF_PRECISE_FRAMERATE).action(putPrecise).getNeed(MF_PRECISE_FRAMERATE)
            .reads(getPrecise),
        R(46, "BANDWIDTH").need(MF_PRECISE_FRAMERATE).range(1, 100).unchanged(curBandwidth).action(putBandwidth)
            .getNeed(MF_PRECISE_FRAMERATE).reads(getBandwidth),
        R(47, "RELOAD", L::Bare).capable(hasReload).action(putReload).getCapable(hasReload),
        R(48, "CALLBACK_THREAD").unchanged(curCallbackThread, true).notStarted().action(putCallbackThread)
            .reads(getCallbackThread),
        R(49, "FRONTEND_DEQUE_LENGTH").range(2, 1024).unchanged(curFrontLength).notStarted().action(putFrontLength)
            .reads(getFrontLength),
        R(50, "PRECISE_FRAMERATE_MIN").action(notImpl).getNeed(MF_PRECISE_FRAMERATE).reads(getPreciseMin),
        R(51, "SEQUENCER_ONOFF").capable(hasSequencer).action(putSequencerOnOff).getCapable(hasSequencer)
            .reads(getSequencerOnOff),
        R(52, "SEQUENCER_NUMBER").range(1, 255).action(putSequencerNumber).getCapable(hasSequencer)
            .reads(getSequencerNumber),
        R(53, "DENOISE").range(0, 100).rangeBeforeCapability().capable(hasDenoise).unchanged(curDenoise)
            .action(putDenoise)
            .getCapable(hasDenoise).reads(getDenoise),
        R(54, "HEAT_MAX").getNeed(MF_HEAT).reads(getHeatMax),
        R(55, "HEAT").need(MF_HEAT).action(putHeat).getNeed(MF_HEAT).reads(getHeat),
        R(56, "LOW_NOISE").need(MF_LOW_NOISE).unchanged(curLowNoise, true).action(putLowNoise).getNeed(MF_LOW_NOISE)
            .reads(getLowNoise),
        R(57, "GIGE_PARAM_0022").action(notImpl).reads(readDevice<std::uint32_t, &ICam::GetGigeStatus>),
        R(58, "GLOBAL_RESET").action(putGlobalReset).getCapable(hasGlobalReset).reads(getGlobalReset),
        R(59, "DEVICE_STATUS").reads(getDeviceStatus),
        R(61, "FLUSH").action(putFlush),
        R(62, "FRAMES_UNPROCESSED").reads(getUnprocessed),
        R(63, "DUMP_CFG").capable(storeHasFile).range(-1, 1).action(putDump).getCapable(storeHasFile).reads(getDump),
        R(64, "DEFECT_PIXEL").action(putDefectPixel).reads(getDefectPixel),
        R(65, "BACKEND_DEQUE_LENGTH").range(2, 1024).unchanged(curBackLength).notStarted().action(putBackLength),
        R(66, "LIGHTSOURCE_MAX").action(notImpl).getNeed(MF_LIGHTSOURCE).reads(getLightSourceMax),
        R(67, "LIGHTSOURCE").need(MF_LIGHTSOURCE).action(putLightSource).getNeed(MF_LIGHTSOURCE).reads(getLightSource),
        R(68, "HEARTBEAT").need(MF_EVENT_HW).rule(validHeartbeat).action(putHeartbeat).getNeed(MF_EVENT_HW)
            .reads(readDevice<std::uint32_t, &ICam::GetHeartbeat>),
        R(69, "FRONTEND_DEQUE_CURRENT").action(notImpl).reads(getFrontCurrent),
        R(70, "CALLBACK_DEQUE_CURRENT").action(notImpl).reads(getCallbackCurrent),
        R(71, "USB_PACKET").action(notImpl).reads(getUsbPacket),
        R(72, "SLOT").action(notImpl).reads(getNotImpl),
        R(73, "POSITION").action(notImpl).reads(getNotImpl),
        R(74, "AUTOEXPOSURE_PERCENT", L::Byte).range(0, 100).action(putAePercent).reads(getAePercent),
        R(75, "ANTI_SHUTTER_EFFECT").capable(hasAntiShutter).action(putAntiShutter).getCapable(hasAntiShutter)
            .reads(getAntiShutter),
        R(76, "GIGE_PARAM_1024").action(notImpl).reads(readDevice<std::uint32_t, &ICam::GetGigeStatusB>),
        R(77, "GIGE_PARAM_1025").action(notImpl).reads(readDevice<std::uint32_t, &ICam::GetGigeStatusC>),
        R(78, "EXPOSURE_PRE_DELAY", L::Unsigned).capable(hasDelays)
            .action(putDelay<&ICam::m_exposurePreDelay, &ICam::SetExposurePreDelay>).getCapable(hasDelays)
            .reads(getDelay<&ICam::m_exposurePreDelay>),
        R(79, "EXPOSURE_POST_DELAY", L::Unsigned).capable(hasDelays)
            .action(putDelay<&ICam::m_exposurePostDelay, &ICam::SetExposurePostDelay>).getCapable(hasDelays)
            .reads(getDelay<&ICam::m_exposurePostDelay>),
        R(80, "AUTOEXPO_STABLE").action(notImpl).reads(getAeStable),
        R(81, "AUTOEXPO_TRIGGER").unchanged(curAeTrigger, true).action(putAeTrigger).reads(getAeTrigger),
        R(82, "LINE_PRE_DELAY", L::Unsigned).capable(hasDelays)
            .action(putDelay<&ICam::m_linePreDelay, &ICam::SetLinePreDelay>).getCapable(hasDelays)
            .reads(getDelay<&ICam::m_linePreDelay>),
        R(83, "LINE_POST_DELAY", L::Unsigned).capable(hasDelays)
            .action(putDelay<&ICam::m_linePostDelay, &ICam::SetLinePostDelay>).getCapable(hasDelays)
            .reads(getDelay<&ICam::m_linePostDelay>),
        R(84, "TEC_VOLTAGE_MAX_RANGE").getNeed(MF_TEC_ONOFF).reads(getTecVoltageRange),
        R(85, "HIGH_FULLWELL").need(MF_HIGH_FULLWELL).unchanged(curHighFullwell, true).action(putHighFullwell)
            .getNeed(MF_HIGH_FULLWELL).reads(getHighFullwell),
        R(86, "DYNAMIC_DEFECT", L::Pair).action(putDynamicDefect).reads(getDynamicDefect),
        R(87, "HDR_KB", L::Pair).capable(hasHdr).action(putHdrKb).getCapable(hasHdr).reads(getHdrKb),
        R(88, "HDR_THRESHOLD", L::Unsigned).capable(hasHdr).action(putHdrThreshold).getCapable(hasHdr)
            .reads(getHdrThreshold),
        R(90, "GIGETIMEOUT", L::Unsigned).capable(isGige).range(0, 2).action(putGigeTimeout).getCapable(isGige)
            .reads(getGigeTimeout),
        R(91, "").reads(getEepromSize),
        R(92, "OVERCLOCK_MAX").action(notImpl).getCapable(hasOverclock).reads(getOverclockMax),
        R(93, "OVERCLOCK", L::None).capable(hasOverclock).action(putOverclock).getCapable(hasOverclock)
            .reads(getOverclock),
        R(0x1001, "DIGITAL_GAIN").action(putDigitalGain).reads(readDevice<std::uint16_t, &ICam::GetDigitalGain>),
    };
    return rows;
}

} // namespace

namespace options {

const Row *findRow(std::uint32_t code)
{
    // A linear search is enough for a table this short; the codes have gaps, so they cannot serve
    // as indexes.
    for (const Row &r : table())
        if (r.code == code)
            return &r;
    return nullptr;
}

void logPut(const Row &row, std::int32_t value)
{
    // Leaves before any formatting when normal logging is off. Rows with form None end here too:
    // several of their setters write a log line of their own.
    if (!(processState().flags.load(std::memory_order_relaxed) & kLogNormalMask) || row.log == LogForm::None)
        return;
    // Indexed by the numeric value of LogForm, so the order must follow the enumerators.
    static const char *const kValue[] = {" = %d", " = %u", " = 0x%08x", " = %hhu", " = %hu, %hu", ""};
    char format[96];
    // The doubled percent sign survives as %s for the function name, while the row's name and
    // value format are pasted in: FAN gives the format %s: FAN = %d.
    std::snprintf(format, sizeof format, "%%s: %s%s", row.name, kValue[int(row.log)]);
    const std::uint32_t u = std::uint32_t(value);
    // The arguments must fit the format chosen above: Pair takes two 16-bit halves, so 0x00280014
    // prints as 40, 20, and Bare takes no value at all.
    switch (row.log) {
    case LogForm::Byte:
        log_printf(format, "putOption", std::uint8_t(u));
        break;
    case LogForm::Pair:
        log_printf(format, "putOption", std::uint16_t(u >> 16), std::uint16_t(u));
        break;
    case LogForm::Bare:
        log_printf(format, "putOption");
        break;
    default:
        log_printf(format, "putOption", value);
        break;
    }
}

} // namespace options

namespace {

HRESULT runPut(BaseImpl &c, const Row &row, std::int32_t v)
{
    if (!row.put)
        return E_INVALIDARG;
    // Logged before the checks, so values that are refused afterwards appear in the log as well.
    logPut(row, v);
    // The flags say what the model has and cap asks the live object; a row may use either or both,
    // and every flag bit in needs must be present.
    const bool capable = (c.modelFlags() & row.needs) == row.needs && (!row.cap || row.cap(c));
    const bool inRange = (!row.ranged || (v >= row.lo && v <= row.hi)) && (!row.valid || row.valid(v));
    // DENOISE is the row that asks for this: 150 is E_INVALIDARG on a model without the feature,
    // where BANDWIDTH 150 on an unsupported model gives E_NOTIMPL.
    if (row.rangeFirst && !inRange)
        return E_INVALIDARG;
    if (!capable)
        return E_NOTIMPL;
    if (!inRange)
        return E_INVALIDARG;
    std::int64_t now = 0;
    // current returns false when there is nothing to compare with, and the write then goes ahead.
    if (row.current && (!row.onlyStarted || c.m_started) && row.current(c, now)
        && (row.boolean ? (v != 0) == (now != 0) : std::int64_t(v) == now))
        return S_FALSE;
    // After the equality test, so repeating the present value while streaming gives S_FALSE and
    // only a real change is refused.
    if (row.refuseStarted && c.m_started)
        return E_UNEXPECTED;
    return row.put(c, v);
}

HRESULT putSequencer(BaseImpl &c, bool time, std::uint32_t n, std::int32_t v)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, time ? "%s: SEQUENCER_EXPOTIME = %u, %u" : "%s: SEQUENCER_EXPOGAIN = %u, %u",
                    "putOption", n, std::uint32_t(v));
    if (n > 255)
        return E_INVALIDARG;
    PlBase &p = pl(c);
    const std::uint32_t u = std::uint32_t(v);
    // The value is checked before the sequencer capability, so a bad value is E_INVALIDARG on any
    // model. Times are held to the pipeline's exposure limits and gains to the model's.
    if (time ? (u < p.exposureMin || u > p.exposureMax) : (u < c.m_model->gainMin || u > c.m_model->gainMax))
        return E_INVALIDARG;
    if (!dev(c).HasSequencer())
        return E_NOTIMPL;
    // Index 0 is the camera's ordinary exposure or gain, not a list entry, so it goes through the
    // normal exposure path.
    if (n == 0) {
        if (time)
            return onProcessor(c, [&](auto &proc) {
                proc.settings.exposureTime = u;
                return p.ExpoProcTime(false);
            });
        return p.ExpoProcGain(std::uint16_t(u), false);
    }
    // The lists have one entry less than SEQUENCER_NUMBER: after setting 4, indexes 1 to 3 are
    // valid and 4 is refused.
    if (n > (time ? p.sequencerTimes.size() : c.m_sequencerGains.size()))
        return E_INVALIDARG;
    if (time) {
        // With MF_PRECISE_FRAMERATE, a precise rate of 0 and a device that reports it, the time is
        // only kept in the list and not sent to the device.
        const bool hostOnly = (c.modelFlags() & MF_PRECISE_FRAMERATE) && p.precise == 0 && dev(c).SequencerHostOnly();
        if (!hostOnly) {
            const HRESULT hr = dev(c).SetSequencerExpoTime(n, u);
            if (hr < 0)
                return hr;
        }
        // Written after the device call, so the list never takes a time the device refused. Index
        // n is at n - 1 because step 0 has no entry.
        p.sequencerTimes[n - 1] = u;
    } else {
        const HRESULT hr = dev(c).SetSequencerExpoGain(n, std::uint16_t(u));
        if (hr < 0)
            return hr;
        c.m_sequencerGains[n - 1] = std::uint16_t(u);
    }
    return S_OK;
}

HRESULT getSequencer(BaseImpl &c, bool time, std::uint32_t n, std::int32_t *out)
{
    // The order of the checks differs from the write: a missing sequencer is reported first, even
    // for a null out or a bad index.
    if (!dev(c).HasSequencer())
        return E_NOTIMPL;
    if (!out)
        return E_POINTER;
    if (n > 255)
        return E_INVALIDARG;
    PlBase &p = pl(c);
    if (n == 0) {
        const HRESULT hr = onProcessor(c, [&](auto &proc) {
            return write(out, time ? std::int64_t(proc.settings.exposureTime) : std::int64_t(proc.settings.gain));
        });
        if (hr == E_UNEXPECTED && time)
            *out = std::int32_t(p.appliedExposure.load());
        return hr;
    }
    if (n > (time ? p.sequencerTimes.size() : c.m_sequencerGains.size()))
        return E_INVALIDARG;
    return write(out, time ? p.sequencerTimes[n - 1] : c.m_sequencerGains[n - 1]);
}

// Five event types, both ends included.
bool knownEventType(std::uint32_t t) { return t >= 0x4000 && t <= 0x4004; }

HRESULT putEventHardware(BaseImpl &c, std::uint32_t type, std::int32_t v)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: EVENT_HARDWARE, type = 0x%x, value = %d", "putOption", type, v);
    if (!(c.modelFlags() & MF_EVENT_HW))
        return E_NOTIMPL;
    // Type 0 is the switch for hardware events as a whole. It is held in the camera object and can
    // be changed only while stopped; the single types go straight to the device.
    if (type == 0) {
        if (c.m_started)
            return E_UNEXPECTED;
        c.m_hardwareEvents = v != 0;
        return S_OK;
    }
    // The family leaves 24 bits here, of which the low 16 name the event: code 0x04004002 is type
    // 0x4002.
    const std::uint32_t t = type & 0xFFFF;
    if (!knownEventType(t))
        return E_INVALIDARG;
    return dev(c).SetEventHardware(t, v != 0);
}

HRESULT getEventHardware(BaseImpl &c, std::uint32_t type, std::int32_t *out)
{
    if (!(c.modelFlags() & MF_EVENT_HW))
        return E_NOTIMPL;
    if (!out)
        return E_POINTER;
    if (type != 0 && !knownEventType(type & 0xFFFF))
        return E_INVALIDARG;
    if (type == 0)
        return write(out, c.m_hardwareEvents ? 1 : 0);
    // One signed result carries both error and state: negative is passed on as the failure, and
    // anything else becomes 0 or 1.
    const std::int32_t r = dev(c).GetEventHardware(type & 0xFFFF);
    return r < 0 ? HRESULT(r) : write(out, r != 0);
}

HRESULT putBlackLevelRaw(BaseImpl &c, std::int32_t v)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: BLACKLEVEL= %d", "putOption", v);
    // Works in native units with no depth factor, unlike BLACKLEVEL: with a factor of 4, 40 here
    // sets the same level as 10 there.
    if ((c.modelFlags() & MF_BLACKLEVEL) && std::uint32_t(v) == pl(c).blackLevel)
        return S_FALSE;
    return pl(c).SetBlackLevel(std::uint32_t(v));
}

// The accessory's marker "XW" at camera-memory address 0.
HRESULT markerCheck(BaseImpl &c)
{
    std::uint8_t b[2] = {};
    // ReadEEPROM is expected to return the number of bytes read, so a short read counts as failure
    // just like an error code.
    if (dev(c).ReadEEPROM(0, b, 2) != 2)
        return E_NOTIMPL;
    if (b[0] == 'X' && b[1] == 'W')
        return S_OK;
    static const std::uint8_t kMarker[2] = {'X', 'W'};
    // A memory without the marker gets it written, so this check can change the EEPROM although it
    // is reached through get_Option.
    if (dev(c).WriteEEPROM(0, kMarker, 2) != 2)
        return E_NOTIMPL;
    // Cleared so that the comparison can pass only on bytes delivered by the second read, which
    // proves that the write took hold.
    std::memset(b, 0, sizeof b);
    if (dev(c).ReadEEPROM(0, b, 2) == 2 && b[0] == 'X' && b[1] == 'W')
        return S_OK;
    return E_NOTIMPL;
}

// The cast checks nothing at run time, so m_accessory has to point to an IFilterWheel; a null
// pointer stays null and the callers test for it.
IFilterWheel *wheel(BaseImpl &c) { return static_cast<IFilterWheel *>(c.m_accessory); }

} // namespace

HRESULT BaseImpl::put_Option(std::uint32_t code, std::int32_t value)
{
    // The model's flag picks the option set: an accessory knows a few codes of its own, and the
    // camera table is not consulted for it.
    if (flags() & MF_ACCESSORY)
        return putAccessoryOption(code, value);
    return putOption(code, value);
}

HRESULT BaseImpl::putAccessoryOption(std::uint32_t code, std::int32_t value)
{
    // 72 and 73 are the codes an accessory can write. The camera table holds the same two as rows
    // that answer E_NOTIMPL, so their meaning does not clash.
    if (code != 72 && code != 73)
        return E_NOTIMPL;
    ORVIKCAM_LOG_IF(kLogNormalMask, code == 72 ? "%s: SLOT = %d" : "%s: POSITION = %d", "putAccessoryOption", value);
    IFilterWheel *w = wheel(*this);
    if (!w)
        return E_UNEXPECTED;
    return HRESULT(code == 72 ? w->setSlotCount(value) : w->setPosition(value));
}

HRESULT BaseImpl::putOption(std::uint32_t code, std::int32_t value)
{
    // The precondition for everything below: the helpers and row functions dereference the
    // pipeline and the device without testing them.
    if (!m_pipeline || !m_device)
        return E_UNEXPECTED;
    // Must come before the split: masked, this code leaves 0x80000000, which is no known family
    // and would end in E_INVALIDARG.
    if (code == kBlackLevelRaw)
        return putBlackLevelRaw(*this, value);
    // For example 0x02000005 splits into the gain family and index 5, which putSequencer stores as
    // the fifth list entry.
    const std::uint32_t family = code & kFamilyMask, index = code & ~kFamilyMask;
    if (family == kSequencerTime || family == kSequencerGain)
        return putSequencer(*this, family == kSequencerTime, index, value);
    if (family == kEventHardware)
        return putEventHardware(*this, index, value);
    if (family)
        return E_INVALIDARG;
    const Row *row = findRow(code);
    return row ? runPut(*this, *row, value) : E_INVALIDARG;
}

HRESULT BaseImpl::get_Option(std::uint32_t code, std::int32_t *out)
{
    // Answered ahead of the accessory split, so it works for both kinds and without a pipeline. A
    // null out is allowed, since the size is also the return value.
    if (code == 91) {
        if (!m_device)
            return E_UNEXPECTED;
        const std::int32_t size = m_device->GetEepromSize();
        if (out && size >= 0)
            *out = size;
        return size;
    }
    if (!(flags() & MF_ACCESSORY))
        return getOption(code, out);
    if (!out)
        return E_POINTER;
    IFilterWheel *w = wheel(*this);
    // Needs just the device and not the filter wheel, so it comes before the test of w. The answer
    // is the return code alone; *out is not written.
    if (code == 0x1002)
        return m_device ? markerCheck(*this) : E_UNEXPECTED;
    if (code != 72 && code != 73)
        return E_NOTIMPL;
    if (!w)
        return E_UNEXPECTED;
    const int r = code == 72 ? w->getSlotCount() : w->getPosition();
    // The lowest valid answer differs: a slot count may not be negative, but a position of -1 is a
    // proper value and is delivered. Anything lower is returned as the error.
    if (r < (code == 72 ? 0 : -1))
        return HRESULT(r);
    *out = r;
    return S_OK;
}

HRESULT BaseImpl::getOption(std::uint32_t code, std::int32_t *out)
{
    if (!m_pipeline || !m_device)
        return E_UNEXPECTED;
    if (code == kBlackLevelRaw) {
        if (!(flags() & MF_BLACKLEVEL))
            return E_NOTIMPL;
        return out ? write(out, m_pipeline->blackLevel) : E_POINTER;
    }
    const std::uint32_t family = code & kFamilyMask, index = code & ~kFamilyMask;
    if (family == kSequencerTime || family == kSequencerGain)
        return getSequencer(*this, family == kSequencerTime, index, out);
    if (family == kEventHardware)
        return getEventHardware(*this, index, out);
    if (family)
        return E_INVALIDARG;
    const Row *row = findRow(code);
    // Code 47, RELOAD, has no getter but must get past this test, because reading it is a way to
    // ask whether the device supports it.
    if (!row || (!row->get && code != 47))
        return E_INVALIDARG;
    // Reading has its own requirements, separate from those for writing: TEC_VOLTAGE_MAX_RANGE,
    // for instance, has no action but still needs MF_TEC_ONOFF to be read.
    if ((flags() & row->getNeeds) != row->getNeeds || (row->getCap && !row->getCap(*this)))
        return E_NOTIMPL;
    // The capability test above was the whole question, so out is neither needed nor written.
    if (code == 47)
        return S_OK;
    // Tested after the capabilities, so an unsupported option is E_NOTIMPL even with a null out.
    // From here on the getters may write through out freely.
    if (!out)
        return E_POINTER;
    return row->get(*this, out);
}

} // namespace orvikcam
