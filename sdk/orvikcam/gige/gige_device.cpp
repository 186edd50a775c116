/*
 * Drives a GigE camera through the interface the image pipeline uses: settings become numbered
 * commands sent through the shared GCam object, and received packets become frames. The
 * constructor seeds the pipeline from the camera's description, openSession stores the frame
 * callbacks and opens the camera, StartStream creates or removes the engine, and onframe runs for
 * received frames. Most setters first check for a camera (E_UNEXPECTED), then for support in the
 * model flags or the description (E_NOTIMPL), and then send. close() releases the camera, so later
 * commands report E_UNEXPECTED.
 */
#include "gige_device.h"

#include "gige_engine.h"
#include "gige_frame.h"
#include "modelrecord.h"
#include "orvikcamlog.h"
#include "plusb.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#define GIMPL_TRACE(...) ORVIKCAM_LOG_IF(::orvikcam::kLogNormalMask, __VA_ARGS__)

namespace gige {

namespace {

// Transfer unit for flash and EEPROM: longer EEPROM transfers are split into blocks of this size,
// and flash reads and writes must start on a multiple of it.
constexpr std::uint32_t kBlock = 1024;
constexpr std::size_t kPresetHeaterOffset = 450;      // u8
constexpr std::size_t kPresetLightSourceOffset = 457; // u8

// Packs four 32-bit words into the 16-byte parameter block that goes with a command; unused words
// are sent as zero by the callers.
std::array<std::uint8_t, 16> paramsOf(const std::array<std::uint32_t, 4> &words)
{
    std::array<std::uint8_t, 16> out{};
    for (std::size_t i = 0; i < 4; ++i)
        writeU32(out.data() + 4 * i, words[i]);
    return out;
}

const GigeCameraInfo &emptyInfo()
{
    // Static, so the reference stays valid after the return. The constructor needs a description
    // for its base class arguments even when it is given no camera.
    static const GigeCameraInfo info;
    return info;
}

} // namespace

std::uint32_t GImpl::frameBufferBytes(const GigeCameraInfo &info)
{
    // Without a resolution there is no area to compute, so a small fixed size is returned.
    if (info.resolutions.empty())
        return 512;
    // Computed in 64 bits with one extra line. For 1920 x 1080 the area is 1920 * 1081 = 2075520,
    // which gives 2076032 bytes at one byte per pixel, or 4152064 when one of the masked format
    // flags asks for two.
    const std::uint64_t area = std::uint64_t(info.resolutions[0].width) * (std::uint64_t(info.resolutions[0].height) + 1);
    const std::uint64_t bytes = (info.flags & 0x63800F000ull) ? 2 * area + 1024 : area + 512;
    // Caps the size at the 32-bit maximum instead of letting a huge resolution wrap to a small
    // buffer.
    return std::uint32_t(std::min<std::uint64_t>(bytes, 0xFFFFFFFFull));
}

std::uint32_t GImpl::resolutionCount(const GigeCameraInfo &info)
{
    // With flag 0x20 the count becomes 2n - 1, so 3 resolutions count as 5. The test on n keeps an
    // empty list at 0, where 2n - 1 would wrap.
    const std::uint32_t n = std::uint32_t(info.resolutions.size());
    return (info.flags & 0x20) && n ? 2 * n - 1 : n;
}

// The base classes are built before m_camera, so their arguments read the camera parameter, which
// is moved from only afterwards. A null camera is allowed and leaves the pipeline with an empty
// description's values.
GImpl::GImpl(std::shared_ptr<GCam> camera, const orvikcam::ModelRecord *model, Implcfg *settings)
    : ICam(nullptr, model, settings)
    , PlBase(model, settings, nullptr, camera ? camera->info().bayer : 0,
             resolutionCount(camera ? camera->info() : emptyInfo()),
             frameBufferBytes(camera ? camera->info() : emptyInfo()))
    , m_camera(std::move(camera))
{
    // Stands until openSession stores the real result.
    m_hrOpen = E_UNEXPECTED;
    m_roi = {};
    // Points at the pipeline's own resolution field, so currentResolution and StartStream see
    // later changes without a copy to keep in step.
    m_resolutionIndex = &resolution;
    device = this;
    seedPipeline();
}

std::int32_t GImpl::parameterDefault(std::uint32_t id) const
{
    // A missing description and a missing parameter both give 0, so callers can't tell them from a
    // real default of 0.
    const GigeCameraInfo *d = info();
    const GigeParameter *p = d ? d->parameter(id) : nullptr;
    return p ? p->defaultValue : 0;
}

// The description's values into the pipeline: exposure range, black level,
// TEC voltage, heater and light source, white balance, colour matrix, serial.
void GImpl::seedPipeline()
{
    const GigeCameraInfo *d = info();
    if (!d)
        return;
    const std::uint64_t modelFlags = m_model ? m_model->flags : 0;
    // Parameter 11 is the exposure time, the same id SetExpoTime sends. Negative limits are raised
    // to 0 before the cast, since they would turn into huge unsigned times.
    if (const GigeParameter *e = d->parameter(11)) {
        exposureMin = std::uint32_t(std::max(e->minimum, 0));
        exposureMax = std::uint32_t(std::max(e->maximum, 0));
        exposureDefault = std::uint32_t(std::max(e->defaultValue, 0));
        // The trigger mode time must not exceed what this camera can expose, so the shared
        // constant is cut to exposureMax.
        triggerModeTime = std::min<std::uint32_t>(exposureMax, orvikcam::kUsbTriggerExpoUs);
        videoModeTime = exposureDefault;
        // Narrows the auto-exposure limits to the camera's range; limits that are already tighter
        // stay as they are.
        aeMaxTime = std::min(aeMaxTime, exposureMax);
        aeMinTime = std::max(aeMinTime, exposureMin);
    } else {
        // No exposure parameter: no exposure range either.
        exposureMin = exposureMax = exposureDefault = 0;
        triggerModeTime = videoModeTime = 0;
    }
    if (modelFlags & orvikcam::MF_BLACKLEVEL) {
        std::uint32_t level = std::uint32_t(std::clamp(parameterDefault(18), 0, 0xFFFF));
        // Scales the default level by the first flag that is set: 4, 16, 64 or 256 times. A
        // default of 10 with flag 0x4000 becomes 640. The clamp to 16 bits above keeps the shift
        // inside 32 bits, and the result is capped at 0xFFFF.
        if (d->flags & 0x1000)
            level <<= 2;
        else if (d->flags & 0x2000)
            level <<= 4;
        else if (d->flags & 0x4000)
            level <<= 6;
        else if (d->flags & 0x8000)
            level *= 256;
        blackLevel = std::uint16_t(std::min<std::uint32_t>(level, 0xFFFF));
    }
    if (const GigeParameter *v = d->parameter(4127))
        m_tecVoltageMax = std::uint16_t(v->maximum);
    if (modelFlags & orvikcam::MF_HEAT)
        heat = std::uint16_t(parameterDefault(32));
    if (modelFlags & orvikcam::MF_LIGHTSOURCE)
        lightSource = std::uint16_t(parameterDefault(33));
    for (int i = 0; i < 3; ++i)
        initWbGain[i] = d->wbGain[std::size_t(i)];
    std::copy(d->colorMatrix.begin(), d->colorMatrix.end(), colorMatrix);
    // An empty or longer serial leaves both the field and serialValid untouched. Clearing the
    // field first removes what a longer earlier text would leave behind the new one.
    if (!d->serial.empty() && d->serial.size() <= 31) {
        std::memset(serialNumber, 0, sizeof serialNumber);
        std::memcpy(serialNumber, d->serial.data(), d->serial.size());
        serialValid = true;
    }
}

GImpl::~GImpl()
{
    // Clears the pipeline's pointer to this object and both callbacks before the camera reference
    // is dropped, so onframe finds no buffer source from here on.
    device = nullptr;
    m_getBuffer = nullptr;
    m_frameDone = nullptr;
    m_camera.reset();
}

bool GImpl::has(std::uint32_t id) const
{
    // An id counts as supported when the description holds a parameter for it; without a
    // description nothing is supported.
    const GigeCameraInfo *d = info();
    return d && d->parameter(id) != nullptr;
}

HRESULT GImpl::putValue(std::uint32_t code, std::uint32_t value, std::uint16_t timeout, bool wait)
{
    // Common path for commands that carry one value. Several setters rely on this check and have
    // none of their own.
    if (!m_camera)
        return E_UNEXPECTED;
    return m_camera->put(code, value, timeout, wait);
}

HRESULT GImpl::putFeature(std::uint32_t feature, std::uint32_t value)
{
    if (!m_camera)
        return E_UNEXPECTED;
    // Tested after the camera check, so E_NOTIMPL means the connected camera lacks the feature and
    // E_UNEXPECTED means there is no camera.
    if (!has(feature))
        return E_NOTIMPL;
    return putValue(feature, value);
}

HRESULT GImpl::record(std::uint32_t code, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                      bool wait)
{
    if (!m_camera)
        return E_UNEXPECTED;
    // Sends up to four words in one command, for settings whose parts belong together, such as
    // exposure time with gain, or a line with its value.
    const auto params = paramsOf({a, b, c, d});
    return m_camera->putRecord(code, params.data(), 90, wait);
}

HRESULT GImpl::query(std::uint32_t code, const std::array<std::uint32_t, 4> &words, Bytes &reply,
                     std::uint16_t timeout)
{
    if (!m_camera)
        return E_UNEXPECTED;
    // The four words say what is wanted, for example block size and address. The reply may be
    // shorter or longer than expected, so callers check its size before using it.
    const auto params = paramsOf(words);
    return m_camera->get(code, params.data(), reply, timeout);
}

HRESULT GImpl::readValue(std::uint32_t code, std::uint32_t *value)
{
    if (!m_camera)
        return E_UNEXPECTED;
    if (!value)
        return E_POINTER;
    return m_camera->getValue(code, *value);
}

HRESULT GImpl::delay(std::uint32_t code, std::uint32_t value)
{
    if (!m_camera)
        return E_UNEXPECTED;
    // The code is sent only when the pipeline reports exposure delay support.
    return HasExposureDelay() ? putValue(code, value) : E_NOTIMPL;
}

HRESULT GImpl::copyText(const std::string &text, char *out, std::size_t capacity) const
{
    if (!out)
        return E_POINTER;
    // Cuts the text to leave room for the terminating zero, so a 16-byte buffer gets at most 15
    // characters. The capacity must be at least 1, or capacity - 1 wraps.
    const std::size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return S_OK;
}

const GigeResolution *GImpl::currentResolution() const
{
    const GigeCameraInfo *d = info();
    if (!d || d->resolutions.empty())
        return nullptr;
    // An index past the end selects the last resolution. The list is known not to be empty here,
    // so size() - 1 can't wrap.
    const std::size_t index = std::min<std::size_t>(*m_resolutionIndex, d->resolutions.size() - 1);
    return &d->resolutions[index];
}

// Session and frames.

HRESULT GImpl::openSession(GetBuffer getBuffer, FrameDone frameDone)
{
    if (!m_camera)
        return E_UNEXPECTED;
    // Both callbacks are stored before the camera is opened, because onframe uses them as soon as
    // packets arrive.
    m_getBuffer = std::move(getBuffer);
    m_frameDone = std::move(frameDone);
    // The lambdas capture this, so the object must outlive the camera's use of them. The second
    // argument of an event is not used.
    const HRESULT hr = m_camera->open([this](const void *packets, std::size_t count) { onframe(packets, count); },
                                      [this](std::uint32_t code, std::int32_t) {
                                          GIMPL_TRACE("%s: 0x%x", "EvtCallback", code);
                                          RaiseEvent(std::int32_t(code));
                                      });
    m_hrOpen = hr;
    return hr;
}

void GImpl::close()
{
    if (!m_camera)
        return;
    GIMPL_TRACE("%s: sid = %hhu, ip = %s", "close", m_camera->sessionId(), m_camera->info().ipText.c_str());
    // A session id of 0 means no session is open, so there is none to close.
    if (m_camera->sessionId() != 0) {
        GIMPL_TRACE("%s", "stop");
        m_camera->closeSession();
    }
    // From here the null checks in the other methods report E_UNEXPECTED.
    m_camera.reset();
}

HRESULT GImpl::open(void *hooks, void *, std::uint32_t)
{
    // Null hooks give empty callbacks. The session still opens, but onframe then drops its frames
    // for want of a buffer.
    const auto *h = static_cast<const orvikcam::FrontBufferHooks *>(hooks);
    return openSession(h ? h->take : GetBuffer{}, h ? h->give : FrameDone{});
}

void GImpl::onframe(const void *packets, std::size_t count)
{
    // Without a buffer source or a camera there is nowhere to assemble the frame, so its packets
    // are dropped.
    if (!m_getBuffer || !m_camera)
        return;
    // The buffer is borrowed: once taken it goes back through m_frameDone, with ok telling whether
    // the frame is usable. A null buffer drops the frame without a report.
    orvikcam::FrontBuffer *buffer = m_getBuffer();
    if (!buffer)
        return;
    const GigeCameraInfo &d = m_camera->info();
    const GigeResolution *r = currentResolution();
    const std::uint32_t width = r ? r->width : 0, height = r ? r->height : 0;
    const bool ok = assembleFrame(static_cast<const GPkt *const *>(packets), count, *buffer, d, width, height);
    if (ok) {
        // The auto-exposure step meters the frame as the grab thread's frames are.
        orvikcam::FrameRecord frame;
        frame.buffer = buffer->data;
        frame.received = std::uint32_t(expectedFrameBytes(*buffer, d, width, height));
        frame.pixelFormat = std::uint8_t(buffer->pixelFormat);
        if (buffer->hasRegion)
            frame.region = {std::int32_t(buffer->left), std::int32_t(buffer->top), std::int32_t(buffer->right),
                            std::int32_t(buffer->bottom)};
        frame.info = buffer->info;
        // Must run before m_frameDone, because the record points into the buffer, which is given
        // back there.
        AutoExposureStep(&frame);
    }
    // Also called for a failed frame, so that the buffer returns to its owner.
    if (m_frameDone)
        m_frameDone(buffer, ok);
}

// Pipeline operations.

void GImpl::GetTriggerWaitParameters(int *percent, int *extraMs, int *third)
{
    const GigeCameraInfo *d = info();
    // Without a description the three values are zeros. Null output pointers are skipped, so a
    // caller can ask for just the values it wants.
    const std::array<std::int32_t, 3> v = d ? d->sensorValues : std::array<std::int32_t, 3>{};
    if (percent)
        *percent = v[0];
    if (extraMs)
        *extraMs = v[1];
    if (third)
        *third = v[2];
}

void GImpl::FillPresetDefaults(orvikcam::PresetRecord *record)
{
    if (!record)
        return;
    // The shared USB defaults fill the record first; the fields below then overwrite parts of it,
    // so the order matters.
    orvikcam::FillUsbPresetDefaults(*record, model, exposureDefault);
    const std::uint64_t modelFlags = model ? model->flags : 0;
    // Writes the low bytes of the value, lowest first, whatever the byte order of the host.
    const auto put = [record](std::size_t at, std::uint32_t value, std::size_t bytes) {
        for (std::size_t i = 0; i < bytes; ++i)
            (*record)[at + i] = std::uint8_t(value >> (8 * i));
    };
    // The parameter's plain default is stored here, without the scaling seedPipeline applies to
    // blackLevel. Models without the feature get 0.
    put(orvikcam::kPresetBlackLevelOffset,
        (modelFlags & orvikcam::MF_BLACKLEVEL) ? std::uint32_t(parameterDefault(18)) : 0, 2);
    put(kPresetHeaterOffset, (modelFlags & orvikcam::MF_HEAT) ? std::uint32_t(parameterDefault(32)) : 0, 1);
    put(kPresetLightSourceOffset, (modelFlags & orvikcam::MF_LIGHTSOURCE) ? std::uint32_t(parameterDefault(33)) : 0,
        1);
}

std::uint32_t GImpl::GetOption84()
{
    const GigeCameraInfo *d = info();
    const GigeParameter *p = d ? d->parameter(4127) : nullptr;
    // Packs the range into one word, maximum in the upper half and minimum in the lower: a range
    // of 3 to 12 gives 0x000C0003. The mask keeps a negative minimum out of the upper half.
    return p ? (std::uint32_t(p->maximum) << 16) | (std::uint32_t(p->minimum) & 0xFFFF) : 0;
}

// ICam table.

void GImpl::SetSkip(bool)
{
    // The argument is ignored; what is sent is the pipeline's skip field, so it must be set before
    // the call.
    putValue(25, skip);
}

HRESULT GImpl::SetTec(bool on)
{
    if (!m_camera)
        return E_UNEXPECTED;
    // Support is read from the camera's own description here, while SetCg and SetLightSource look
    // at the model record.
    if (!(info()->flags & orvikcam::MF_TEC_ONOFF))
        return E_NOTIMPL;
    return putValue(4125, on ? 1 : 0);
}

HRESULT GImpl::SetCg(std::uint32_t mode)
{
    if (!m_camera)
        return E_UNEXPECTED;
    // Either of the two conversion gain flags is enough. Just the low byte of the mode is sent.
    if (!m_model || !(m_model->flags & (orvikcam::MF_CG | orvikcam::MF_CG_HDR)))
        return E_NOTIMPL;
    return putValue(19, std::uint8_t(mode));
}

// The processor's low-noise bit is sent (the caller has set it), else the model's default.
HRESULT GImpl::SetLowNoise(bool)
{
    if (!m_camera)
        return E_UNEXPECTED;
    if (!(info()->flags & orvikcam::MF_LOW_NOISE))
        return E_NOTIMPL;
    // Reads the flag under the processor's settings mutex, so that it isn't read while another
    // thread holding that mutex changes the settings.
    const auto bitOf = [](auto *proc) {
        std::lock_guard<std::mutex> lock(proc->settingsMutex);
        return (proc->settings.flags & orvikcam::kProcLowNoise) != 0;
    };
    bool on = m_model && m_model->defaultLowNoise;
    // The 8-bit processor is asked first and the 16-bit one only when there is none; the model's
    // default counts when neither exists.
    if (proc8)
        on = bitOf(proc8);
    else if (proc16)
        on = bitOf(proc16);
    return putValue(22, on ? 1 : 0);
}

HRESULT GImpl::SetLightSource(std::uint32_t index)
{
    if (!m_camera)
        return E_UNEXPECTED;
    // Both are needed: the model flag and parameter 33 in the camera's description.
    if (!m_model || !(m_model->flags & orvikcam::MF_LIGHTSOURCE) || !has(33))
        return E_NOTIMPL;
    return putValue(33, std::uint16_t(index));
}

// Does nothing for a list of regions.
void GImpl::bWriteRoi(const orvikcam::RoiRect *, int, const orvikcam::RoiRect &)
{
}

// Sends no command to the camera; it raises event 11. The region itself reaches the camera through
// StartStream, which passes m_roi to the engine.
void GImpl::bWriteRoi(const orvikcam::RoiRect &)
{
    GIMPL_TRACE("%s: 0x%x", "EvtCallback", 11u);
    RaiseEvent(11);
}

orvikcam::DeviceCounters GImpl::GetCounters()
{
    // Zeroed first, so the counters read as 0 when there is no camera to fill them.
    orvikcam::DeviceCounters counters{};
    if (m_camera)
        m_camera->stat('T', &counters, sizeof counters);
    return counters;
}

HRESULT GImpl::StartStream(bool start)
{
    if (!m_camera)
        return E_UNEXPECTED;
    if (!start) {
        // Stopping removes the engine but keeps the session, so streaming can be started again
        // without opening the camera anew.
        m_camera->deleng();
        return S_OK;
    }
    const bool high = IsHighBitDepth();
    const std::array<std::uint32_t, 4> region{std::uint32_t(m_roi.left), std::uint32_t(m_roi.top),
                                              std::uint32_t(m_roi.right), std::uint32_t(m_roi.bottom)};
    // The engine takes resolution, bit depth and region at creation, so they must be set before
    // the start. A negative result is an error code; other results become S_OK.
    const int r = m_camera->neweng(*m_resolutionIndex, high, region);
    return r < 0 ? HRESULT(r) : S_OK;
}

HRESULT GImpl::SetExpoTime(std::uint32_t microseconds, std::uint32_t)
{
    return putValue(11, microseconds);
}

HRESULT GImpl::SetExpoTimeGain(std::uint32_t microseconds, std::uint16_t percent)
{
    // Time and gain travel in one command, so the camera gets them together.
    return record(47, microseconds, percent);
}

HRESULT GImpl::SetFrameRate(std::uint32_t speedLevel, std::uint32_t)
{
    // Just the low 16 bits of the speed level are sent; the second argument is unused.
    return putValue(15, std::uint16_t(speedLevel));
}

void GImpl::KeepDefectTable(const void *table, std::uint32_t length)
{
    if (!m_camera)
        return;
    const auto *bytes = static_cast<const std::uint8_t *>(table);
    // A null table or a zero length stores an empty one, and ReadDefect goes to flash whenever the
    // kept table is empty.
    m_camera->keepDefects(bytes && length ? Bytes(bytes, bytes + length) : Bytes{});
}

// The pipeline passes a 128 KiB buffer.
std::uint32_t GImpl::ReadDefect(void *buffer)
{
    constexpr std::uint32_t kDefectMax = 0x20000;
    if (!m_camera || !buffer)
        return 0;
    std::uint8_t *out = static_cast<std::uint8_t *>(buffer);
    // The kept table wins over the one in flash and is cut to the buffer size if it is longer.
    if (const Bytes cached = m_camera->defects(); !cached.empty()) {
        const std::size_t n = std::min<std::size_t>(cached.size(), kDefectMax);
        std::memcpy(out, cached.data(), n);
        return std::uint32_t(n);
    }
    std::uint8_t *at = out;
    // The action means bank 1, operation 4 (read) in RwcFlash. A short block counts as a failure,
    // because the table would have a hole.
    const std::int32_t first = RwcFlash(0x01000004, 0, kBlock, at);
    if (first != std::int32_t(kBlock))
        return 0;
    // The table begins with its own length in bytes. Checking it against the buffer size before
    // the loop is what bounds the writes that follow.
    const std::uint32_t length = readU32(out);
    if (length < 1 || length > kDefectMax)
        return 0;
    // Rounds up to whole blocks: a length of 2500 needs 3 blocks, of which the first is already
    // read. The last one is read in full, so up to 3072 bytes are written although 2500 is
    // returned; the limit is a multiple of the block size, so this still fits.
    const std::uint32_t blocks = (length + kBlock - 1) / kBlock;
    for (std::uint32_t i = 1; i < blocks; ++i)
        if (RwcFlash(0x01000004, i * kBlock, kBlock, out + i * kBlock) != std::int32_t(kBlock))
            return 0;
    return length;
}

// Engine-local settings: written into the running engine (and its driver), then the camera is told.
void GImpl::setWaitPercent(std::uint32_t percent)
{
    GIMPL_TRACE("%s: wait percent = %d", "put", int(percent));
    // The value is just for a running engine. Without one it is dropped, not kept for the next.
    if (const auto engine = m_camera ? m_camera->engine() : nullptr)
        engine->setWaitPercent(percent);
}

HRESULT GImpl::Pause(bool on)
{
    if (!m_camera)
        return E_UNEXPECTED;
    GIMPL_TRACE("%s: pause = %d", "put", on ? 1 : 0);
    // The engine is told before the camera, so it knows of the pause before the camera acts on it.
    if (const auto engine = m_camera->engine())
        engine->setPause(on);
    return putValue(8, on ? 1 : 0);
}

HRESULT GImpl::DdrFlush()
{
    if (!m_camera)
        return E_UNEXPECTED;
    GIMPL_TRACE("%s: flush", "put");
    // The engine gets its flush request before the camera is told to flush. Without an engine the
    // command is still sent.
    if (const auto engine = m_camera->engine())
        engine->requestFlush();
    return putValue(42, 1);
}

HRESULT GImpl::SetDdrRealtime(bool on)
{
    if (!m_camera)
        return E_UNEXPECTED;
    // Inverts the switch: realtime on gives a wait percent of 0, off gives 1.
    setWaitPercent((on ? 1u : 0u) ^ 1u);
    return putValue(43, on ? 1 : 0);
}

void GImpl::ApplyTriggerMode()
{
    if (!m_camera)
        return;
    // Waits with 100 percent in a trigger mode and with 1 percent otherwise. This writes the same
    // engine value as SetDdrRealtime, so the later call wins.
    setWaitPercent(m_triggerMode != 0 ? 100 : 1);
    putValue(0x2028, m_triggerMode);
    putValue(0x2075, m_sequencerTrigger ? 1 : 0);
}

orvikcam::RoiRect GImpl::AlignRoi(const orvikcam::RoiRect &requested)
{
    orvikcam::RoiRect r = requested;
    const GigeCameraInfo *d = info();
    if (!d)
        return r;
    // Left and top round down, right and bottom round up, so the region grows and keeps what was
    // asked for. With a factor of 16, 100 to 500 becomes 96 to 512. Factors up to 2 change
    // nothing, which also keeps a factor of 0 out of the division.
    const auto down = [](std::int32_t v, std::uint16_t f) { return f > 2 ? v - v % f : v; };
    const auto up = [](std::int32_t v, std::uint16_t f) { return f > 2 ? (v + f - 1) / f * f : v; };
    r.left = down(r.left, d->roiFactors[0]);
    r.top = down(r.top, d->roiFactors[1]);
    r.right = up(r.right, d->roiFactors[2]);
    r.bottom = up(r.bottom, d->roiFactors[3]);
    const GigeResolution *res = currentResolution();
    const std::int32_t width = res ? std::int32_t(res->width) : 0;
    const std::int32_t height = res ? std::int32_t(res->height) : 0;
    // Four zeros ask for the full frame. Rounding leaves zeros as they are, so the test still
    // works after it.
    if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0) {
        r.right = width;
        r.bottom = height;
        return r;
    }
    // Widens a region below the minimum toward the side with more room. With size 1920 and minimum
    // 64, 100 to 130 becomes 100 to 164, and 1800 to 1830 becomes 1766 to 1830.
    const auto minimum = [](std::int32_t &lo, std::int32_t &hi, std::int32_t size, std::uint16_t m) {
        if (m > 2 && hi - lo < m) {
            if (lo < size - hi)
                hi = lo + m;
            else
                lo = hi - m;
        }
    };
    minimum(r.left, r.right, width, d->roiMinimum[0]);
    minimum(r.top, r.bottom, height, d->roiMinimum[1]);
    return r;
}

HRESULT GImpl::SetLedState(std::uint16_t index, std::uint16_t state, std::uint16_t period)
{
    if (!m_camera)
        return E_UNEXPECTED;
    if (!has(27))
        return E_NOTIMPL;
    return record(27, index, state, period);
}

std::int32_t GImpl::GetEepromSize()
{
    const GigeCameraInfo *d = info();
    return d ? std::int32_t(d->eepromSize) : E_UNEXPECTED;
}

HRESULT GImpl::eepromCheck(std::uint32_t address, std::uint32_t length, const void *data) const
{
    const GigeCameraInfo *d = info();
    if (!d)
        return E_UNEXPECTED;
    // The size is held in 64 bits so that address + length can't wrap around and pass the range
    // test.
    const std::uint64_t size = d->eepromSize;
    if (size == 0)
        return E_NOTIMPL;
    // An address at the very end is refused even for a length of 0. A null pointer is accepted
    // only when there are no bytes to move.
    if (address >= size || length > size || std::uint64_t(address) + length > size || (length && !data))
        return E_INVALIDARG;
    return S_OK;
}

std::int32_t GImpl::ReadEEPROM(std::uint32_t address, std::uint8_t *buffer, std::uint32_t length)
{
    if (const HRESULT hr = eepromCheck(address, length, buffer); hr != S_OK)
        return hr;
    // Reads block by block: 2500 bytes become 1024, 1024 and 452. The request carries the block
    // length first and then the address.
    for (std::uint32_t done = 0; done < length;) {
        const std::uint32_t block = std::min(kBlock, length - done);
        Bytes reply;
        HRESULT hr = query(0x4010, {block, address + done, 0, 0}, reply, eepromReadTimeout(block));
        // A short block fails the transfer: the caller asked for every byte.
        if (hr >= 0 && reply.size() != block)
            hr = E_FAIL;
        if (hr < 0) {
            GIMPL_TRACE("%s, hr = 0x%08x", "ReadEEPROM", unsigned(hr));
            return hr;
        }
        std::memcpy(buffer + done, reply.data(), block);
        done += block;
    }
    return std::int32_t(length);
}

std::int32_t GImpl::WriteEEPROM(std::uint32_t address, const std::uint8_t *data, std::uint32_t length)
{
    if (const HRESULT hr = eepromCheck(address, length, data); hr != S_OK)
        return hr;
    for (std::uint32_t done = 0; done < length;) {
        const std::uint32_t block = std::min(kBlock, length - done);
        const std::array<std::uint32_t, 4> params{block, address + done, 0, 0};
        // The camera isn't tested again, as eepromCheck already fails without a description. When
        // a block fails, the blocks before it have been written and stay so.
        const HRESULT hr = m_camera->putData(0x4011, data + done, block, eepromWriteTimeout(block), true, &params);
        if (hr < 0)
            return hr;
        done += block;
    }
    return std::int32_t(length);
}

std::int32_t GImpl::RwcFlash(std::uint32_t action, std::uint32_t address, std::uint32_t length, void *buffer)
{
    const GigeCameraInfo *d = info();
    if (!d)
        return E_UNEXPECTED;
    // The top byte selects the bank and the rest the operation: 0x01000004 is a read of bank 1.
    // Bank 0xFF stands for the firmware, which has its own command codes and no entry in
    // flashRegions.
    const std::uint32_t bank = action >> 24;
    const std::uint32_t operation = action & 0xFFFFFF;
    const bool firmware = bank == 0xFF;
    if (!firmware && bank >= d->flashRegions.size())
        return E_INVALIDARG;
    const std::uint64_t region = firmware ? 0 : d->flashRegions[bank];
    // Address and length must be multiples of the unit and lie inside the region. A unit of 0 is
    // refused before it can divide, and the end is computed in 64 bits so it can't wrap.
    const auto inRegion = [&](std::uint32_t unit) {
        return unit != 0 && address % unit == 0 && length % unit == 0 && address < region && length <= region
            && std::uint64_t(address) + length <= region;
    };
    switch (operation) {
    case 0:
        // The firmware bank reports a size of 0, as it has no region in the description.
        return std::int32_t(region);
    case 1:
        return std::int32_t(d->flashBlockSize);
    case 2:
        return std::int32_t(kBlock);
    case 3: {
        std::uint32_t busy = 0;
        // Asks whether the flash is still busy; E_PENDING tells the caller to ask again.
        const HRESULT hr = m_camera->getValue(firmware ? 7 : 0x4007, busy);
        if (hr < 0)
            return hr;
        return busy ? E_PENDING : S_OK;
    }
    case 4: {
        if (!buffer || address % kBlock || length > kBlock)
            return E_INVALIDARG;
        // For a bank the length must be a whole block, given the limits above. Firmware reads skip
        // the region test and may be shorter.
        if (length == 0 || (!firmware && !inRegion(kBlock)))
            return E_INVALIDARG;
        Bytes reply;
        const std::uint32_t code = firmware ? 4 : (0x4004 | (bank << 16));
        // The timeout grows with the length: 90 + 10 for 1024 bytes, 90 + 5 for 512.
        const HRESULT hr = query(code, {address, 0, 0, 0}, reply, std::uint16_t(90 + ((length * 10) >> 10)));
        if (hr < 0)
            return hr;
        const std::size_t n = std::min<std::size_t>(length, reply.size());
        std::memcpy(buffer, reply.data(), n);
        // The number of bytes copied, which can be less than asked for. ReadDefect compares it
        // with the block size for that reason.
        return std::int32_t(n);
    }
    case 5: {
        if (!buffer || address % kBlock || length > kBlock)
            return E_INVALIDARG;
        if (!firmware
            && !(address % kBlock == 0 && length % kBlock == 0 && address < region && length <= region
                 && std::uint64_t(address) + length <= region))
            return E_INVALIDARG;
        const std::array<std::uint32_t, 4> params{address, 0, 0, 0};
        // The bank number goes into the upper 16 bits of the command, as for reading and erasing.
        // The address travels in the parameter block, the data apart from it.
        const std::uint32_t code = firmware ? 5 : (0x4005 | (bank << 16));
        const HRESULT hr =
            m_camera->putData(code, static_cast<const std::uint8_t *>(buffer), length, 90, true, &params);
        return hr < 0 ? hr : S_OK;
    }
    case 6: {
        // The firmware erase takes no range, so address and length are ignored.
        if (firmware)
            return putValue(6, 0, 90, true);
        // A block size of 0 cannot align an erase.
        if (!inRegion(d->flashBlockSize))
            return E_INVALIDARG;
        // Waits for the camera's answer, unlike the record calls that leave the last argument at
        // its default.
        return record(0x4006 | (bank << 16), address, length, 0, 0, true);
    }
    case 0x54:
        return 3000;
    default:
        return E_INVALIDARG;
    }
}

std::uint16_t GImpl::GetRevision()
{
    const GigeCameraInfo *d = info();
    return d ? d->kind : 0;
}

HRESULT GImpl::GetProductionDate(char *text)
{
    const GigeCameraInfo *d = info();
    if (!d)
        return E_UNEXPECTED;
    if (!text)
        return E_POINTER;
    const std::string &date = d->productionDate;
    // Text of eight characters is used as it stands, and six characters get "20" in front for the
    // century. Other lengths are refused.
    if (date.size() == 8)
        return copyText(date, text, 16);
    if (date.size() == 6)
        return copyText("20" + date, text, 16);
    return E_UNEXPECTED;
}

HRESULT GImpl::GetFwVersion(char text[16])
{
    return info() ? copyText(info()->firmwareVersion, text, 16) : E_UNEXPECTED;
}

HRESULT GImpl::GetHwVersion(char text[16])
{
    return info() ? copyText(info()->hardwareVersion, text, 16) : E_UNEXPECTED;
}

HRESULT GImpl::GetFpgaVersion(char *text)
{
    return info() ? copyText(info()->fpgaVersion, text, 16) : E_UNEXPECTED;
}

HRESULT GImpl::QueryName(char name[64])
{
    return info() ? copyText(info()->name, name, 64) : E_UNEXPECTED;
}

HRESULT GImpl::SetHeat(std::uint32_t level)
{
    return putFeature(32, std::uint16_t(level));
}

HRESULT GImpl::SetTecTarget(std::int32_t target)
{
    // A negative target keeps its bits in the unsigned value: -50 is sent as 0xFFFFFFCE.
    return putFeature(4126, std::uint32_t(target));
}

HRESULT GImpl::SetFan(std::uint32_t level)
{
    return putFeature(4124, std::uint16_t(level));
}

HRESULT GImpl::SetBlackLevel(std::uint32_t level)
{
    return putFeature(18, std::uint16_t(level));
}

HRESULT GImpl::SetTecVoltageMax(std::uint32_t value)
{
    return putFeature(4127, value);
}

HRESULT GImpl::SetTestPattern(std::uint32_t pattern)
{
    return putFeature(38, pattern);
}

HRESULT GImpl::GetTemperature(std::int16_t *temperature)
{
    const GigeCameraInfo *d = info();
    if (!d)
        return E_UNEXPECTED;
    if (!(d->flags & 0x400))
        return E_NOTIMPL;
    if (!temperature)
        return E_POINTER;
    std::uint32_t value = 0;
    const HRESULT hr = m_camera->getValue(4131, value);
    if (hr < 0)
        return hr;
    // Values this low are taken as a failed reading. The caller's variable is written only on
    // success.
    if (std::int32_t(value) <= -2730)
        return E_FAIL;
    *temperature = std::int16_t(value);
    return S_OK;
}

HRESULT GImpl::IspSetWB(const std::int32_t gains[3])
{
    if (!gains)
        return E_INVALIDARG;
    // The signed gains are sent with their bits unchanged in the three words.
    return record(48, std::uint32_t(gains[0]), std::uint32_t(gains[1]), std::uint32_t(gains[2]));
}

HRESULT GImpl::IspSetBB(const std::uint16_t offsets[3])
{
    if (!offsets)
        return E_INVALIDARG;
    return record(49, offsets[0], offsets[1], offsets[2]);
}

HRESULT GImpl::IspSetMatrix(const double matrix[9])
{
    if (!m_camera)
        return E_UNEXPECTED;
    if (!matrix)
        return E_INVALIDARG;
    std::uint8_t data[18];
    for (int i = 0; i < 9; ++i) {
        // Coefficients become fixed point with 1.0 as 1023, cut toward zero: 1.5 gives 1534 and
        // -0.5 gives -511. The clamp comes before the cast, because converting a double outside
        // the 16-bit range is undefined.
        const double scaled = std::trunc(matrix[i] * 1023.0);
        const std::int16_t v = std::int16_t(std::clamp(scaled, -32768.0, 32767.0));
        // Low byte first, so -511 (0xFE01) is sent as 01 FE.
        data[2 * i] = std::uint8_t(std::uint16_t(v) & 0xFF);
        data[2 * i + 1] = std::uint8_t(std::uint16_t(v) >> 8);
    }
    return m_camera->putData(50, data, sizeof data, 90, false);
}

HRESULT GImpl::IspSetAWBRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    // The casts keep the low 16 bits of each coordinate, here and in the two methods below.
    return record(44, std::uint16_t(x), std::uint16_t(y), std::uint16_t(width), std::uint16_t(height));
}

HRESULT GImpl::IspSetAERect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    return record(45, std::uint16_t(x), std::uint16_t(y), std::uint16_t(width), std::uint16_t(height));
}

HRESULT GImpl::IspSetABBRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    return record(46, std::uint16_t(x), std::uint16_t(y), std::uint16_t(width), std::uint16_t(height));
}

HRESULT GImpl::IspSetGamma(const std::uint16_t *table, std::int32_t bitDepth)
{
    if (!m_camera)
        return E_UNEXPECTED;
    // The depth sets how many entries are read, so the table must hold 2 to the power of bitDepth
    // of them. The upper limit of 16 bounds both that read and the size of the command.
    if (!table || bitDepth < 1 || bitDepth > 16)
        return E_INVALIDARG;
    const std::size_t entries = std::size_t(1) << bitDepth;
    Bytes data;
    data.reserve(entries * 2);
    for (std::size_t i = 0; i < entries; ++i) {
        data.push_back(std::uint8_t(table[i] & 0xFF));
        // Up to 8 bits an entry is sent as one byte, above that as two, low byte first: 8 bits
        // make 256 bytes, 12 bits make 8192.
        if (bitDepth > 8)
            data.push_back(std::uint8_t(table[i] >> 8));
    }
    return m_camera->putData(57, data.data(), data.size(), 90, false);
}

bool GImpl::highDepthReadout() const
{
    return IsHighBitDepth();
}

bool GImpl::rateTerms(RateTerms &terms) const
{
    const GigeCameraInfo *d = info();
    const GigeResolution *r = currentResolution();
    // The percentage is divided by bandwidth further down, so a bandwidth of 0 ends here.
    if (!d || !r || bandwidth == 0)
        return false;
    const bool high = highDepthReadout();
    // An empty region means the whole resolution is read out.
    const bool roi = m_roi.right > m_roi.left && m_roi.bottom > m_roi.top;
    const std::uint64_t width = roi ? std::uint64_t(m_roi.right - m_roi.left) : r->width;
    const std::uint64_t height = roi ? std::uint64_t(m_roi.bottom - m_roi.top) : r->height;
    terms.t0 = high ? r->lineTimeHigh : r->lineTime8;
    terms.lineTime = terms.t0;
    if (!r->speedFactors.empty()) {
        // The total is the given line length, or else (height + margin) * width, times the speed
        // factor for the bit depth. A list with a single factor serves both depths.
        std::uint64_t length = r->lineLength ? r->lineLength : (std::uint64_t(d->vminmargin) + r->height) * r->width;
        length *= r->speedFactors[std::min<std::size_t>(high ? 1 : 0, r->speedFactors.size() - 1)];
        if (length != 0) {
            // Adding half the divisor rounds to the nearest value. The line time can only grow
            // from this, as t0 stays its lower limit.
            const std::uint64_t g = (width * d->sensorclock + length / 2) / length;
            if (g <= 0xFFFFFFFFull)
                terms.lineTime = std::max(terms.t0, g);
        }
    }
    terms.lines = r->heightOverride ? r->heightOverride : height + d->vminmargin;
    // Scales the line time by the bandwidth share and rounds up to an even number: a line time of
    // 500 at 80 percent gives 625, then 626. The cap of 0xFFFE is even, so rounding can't push it
    // past 16 bits.
    std::uint64_t b = std::min<std::uint64_t>(terms.lineTime * 100 / bandwidth, 0xFFFE);
    terms.percentLine = (b + 1) & ~std::uint64_t(1);
    // Success guarantees that both divisors used by GetPreciseMax and GetPreciseMin are not 0.
    return terms.lines * terms.percentLine != 0 && terms.t0 * d->vminmax != 0;
}

std::uint32_t GImpl::GetPreciseMax()
{
    RateTerms t;
    // The highest rate follows from the shortest frame: clock divided by lines times the
    // bandwidth-adjusted line time. It therefore changes with region, bit depth and bandwidth.
    return rateTerms(t) ? std::uint32_t(info()->sensorclock / (t.lines * t.percentLine)) : 0;
}

std::uint32_t GImpl::GetPreciseMin()
{
    RateTerms t;
    // The lowest rate uses the longest frame, vminmax lines at t0. Adding 1 keeps the result above
    // the quotient, so the frame stays shorter than vminmax lines.
    return rateTerms(t) ? std::uint32_t(info()->sensorclock / (t.t0 * info()->vminmax) + 1) : 0;
}

HRESULT GImpl::SetPrecise(std::uint32_t value)
{
    if (!m_camera)
        return E_UNEXPECTED;
    if (!m_model || !(m_model->flags & (1ull << 38)))
        return E_NOTIMPL;
    RateTerms t;
    if (!rateTerms(t))
        return E_INVALIDARG;
    const std::uint32_t low = GetPreciseMin();
    const std::uint32_t high = GetPreciseMax();
    // The value is brought into the current range and stored before it is sent, so the field holds
    // what the camera was asked for, not what the caller passed.
    precise = value < low ? low : std::min(value, high);
    return record(4113, precise, std::uint32_t(t.lineTime));
}

HRESULT GImpl::SetBandwidth(std::uint32_t percent, bool precise)
{
    if (!m_camera)
        return E_UNEXPECTED;
    if (!m_model || !(m_model->flags & (1ull << 38)))
        return E_NOTIMPL;
    const HRESULT hr = putValue(4112, std::uint8_t(percent));
    if (hr < 0)
        return hr;
    // Stored only once the command has succeeded, and before SetPrecise, which computes its range
    // from this field.
    bandwidth = std::uint8_t(percent);
    // The parameter hides the field of the same name, hence the qualified name. Sending the stored
    // rate again fits it to the range the new bandwidth allows.
    return precise ? SetPrecise(PlBase::precise) : hr;
}

bool GImpl::IspAdvanced()
{
    return info() && (info()->features & 0x4);
}

bool GImpl::IspOwnsGamma()
{
    return info() && (info()->features & 0x2);
}

bool GImpl::HasSequencer()
{
    // Looks at the IO lines in the description, while the sequencer commands below test parameter
    // 8276.
    return info() && info()->ioLines != 0;
}

bool GImpl::HasCapabilityFour()
{
    return info() && (info()->features & 0x10);
}

bool GImpl::HasIoExtension()
{
    return info() && (info()->features & 0x20);
}

orvikcam::IspOffsetRecord GImpl::GetIspOffset()
{
    orvikcam::IspOffsetRecord out{};
    if (const GigeCameraInfo *d = info()) {
        // At most 32 offsets are copied; the slot after them holds how many are valid.
        const std::size_t n = std::min<std::size_t>(d->ispOffsets.size(), 32);
        std::copy_n(d->ispOffsets.begin(), n, out.entries);
        out.entries[32] = std::uint16_t(n);
    }
    return out;
}

HRESULT GImpl::GetSequencerOnOff(bool *on)
{
    if (!m_camera)
        return E_UNEXPECTED;
    if (!has(8276))
        return E_NOTIMPL;
    if (!on)
        return E_POINTER;
    std::uint32_t value = 0;
    const HRESULT hr = m_camera->getValue(8276, value);
    // The caller's variable stays as it was when the read fails.
    if (hr >= 0)
        *on = value != 0;
    return hr;
}

HRESULT GImpl::SetSequencerOnOff(bool on)
{
    return putFeature(8276, on ? 1 : 0);
}

HRESULT GImpl::SetSequencerNumber(std::uint32_t count)
{
    if (!m_camera)
        return E_UNEXPECTED;
    // Parameter 8276, the sequencer switch, also stands for the number, time and gain commands,
    // which have no support test of their own.
    return has(8276) ? putValue(8277, count) : E_NOTIMPL;
}

HRESULT GImpl::SetSequencerExpoTime(std::uint32_t entry, std::uint32_t microseconds)
{
    if (!m_camera)
        return E_UNEXPECTED;
    return has(8276) ? record(8278, entry, microseconds) : E_NOTIMPL;
}

HRESULT GImpl::SetSequencerExpoGain(std::uint32_t entry, std::uint16_t percent)
{
    if (!m_camera)
        return E_UNEXPECTED;
    return has(8276) ? record(8279, entry, percent) : E_NOTIMPL;
}

HRESULT GImpl::SetEventHardware(std::uint32_t type, bool on)
{
    if (!m_camera)
        return E_UNEXPECTED;
    if (!m_model || !(m_model->flags & (1ull << 42)))
        return E_NOTIMPL;
    return record(51, std::uint16_t(type), on ? 1 : 0);
}

std::int32_t GImpl::GetTecVoltage()
{
    std::uint32_t value = 0;
    // Failure, a missing camera and a negative reading all give 0, so 0 doesn't prove that the
    // voltage is 0.
    if (!m_camera || m_camera->getValue(4127, value) < 0 || std::int32_t(value) < 0)
        return 0;
    return std::int32_t(value);
}

HRESULT GImpl::SetName(const char *name)
{
    if (!m_camera)
        return E_UNEXPECTED;
    if (!name)
        return E_INVALIDARG;
    // The name is sent without its terminating zero, and the call waits for the answer.
    return m_camera->putData(2, reinterpret_cast<const std::uint8_t *>(name), std::strlen(name), 190, true);
}

std::int32_t GImpl::WriteUart(const std::uint8_t *data, std::uint16_t length)
{
    if (!m_camera)
        return E_UNEXPECTED;
    if (!has(8300))
        return E_NOTIMPL;
    if (!data)
        return E_INVALIDARG;
    return m_camera->putData(8303, data, length, 90, false);
}

std::int32_t GImpl::ReadUart(std::uint8_t *buffer, std::uint16_t length)
{
    if (!m_camera)
        return E_UNEXPECTED;
    // Parameter 8300 tells whether the camera has a UART; reading and writing use the two commands
    // 8304 and 8303.
    if (!has(8300))
        return E_NOTIMPL;
    if (!buffer || length == 0)
        return E_INVALIDARG;
    Bytes reply;
    const HRESULT hr = query(8304, {0, 0, 0, 0}, reply, 90);
    if (hr < 0)
        return hr;
    std::memcpy(buffer, reply.data(), std::min<std::size_t>(length, reply.size()));
    // Returns the size of the reply, which can exceed the bytes copied when the caller's buffer is
    // smaller.
    return std::int32_t(reply.size());
}

HRESULT GImpl::SetHdrKb(std::uint16_t k, std::uint16_t b)
{
    const HRESULT hr = putValue(54, k);
    // The second value is sent only if the first was accepted; a failure here leaves the first one
    // in place.
    return hr < 0 ? hr : putValue(55, b);
}

HRESULT GImpl::SetOverclock(std::uint32_t level)
{
    if (!m_camera)
        return E_UNEXPECTED;
    const GigeParameter *p = info()->parameter(63);
    if (!p)
        return E_NOTIMPL;
    // The low byte is both compared and sent, so the limit applies to the value the camera gets.
    if (std::int32_t(std::uint8_t(level)) > p->maximum)
        return E_INVALIDARG;
    return putValue(63, std::uint8_t(level));
}

std::uint32_t GImpl::GetOverclockMax()
{
    const GigeParameter *p = info() ? info()->parameter(63) : nullptr;
    return p ? std::uint32_t(p->maximum) : 0;
}

HRESULT GImpl::GigeWrite(char area, std::uint32_t length, const void *data)
{
    if (!m_camera)
        return E_UNEXPECTED;
    if (!data)
        return E_INVALIDARG;
    std::uint32_t code = 0;
    std::uint16_t timeout = 190;
    switch (area) {
    case 'E':
        code = 0x4008;
        // Long writes get more time: 4096 bytes give 190 + 3 * 960 = 3070. The product is formed
        // in 64 bits and capped, since the timeout holds 16 bits.
        timeout = std::uint16_t(std::min<std::uint64_t>(0xFFFF, 190 + 3 * ((std::uint64_t(length) * 15) >> 6)));
        break;
    case 'N': code = 2; break;
    case 'O': code = 58; break;
    case 'P': code = 59; break;
    default: return E_INVALIDARG;
    }
    return m_camera->putData(code, static_cast<const std::uint8_t *>(data), length, timeout, true);
}

std::int32_t GImpl::readTextKind(std::uint32_t code, std::uint32_t size, void *out)
{
    if (!out || size == 0)
        return E_INVALIDARG;
    Bytes reply;
    const HRESULT hr = query(code, {0, 0, 0, 0}, reply, 190);
    if (hr < 0)
        return hr;
    // Copies what fits and adds no terminating zero. The return value is the size of the whole
    // reply, so a caller can see that its buffer was too small.
    std::memcpy(out, reply.data(), std::min<std::size_t>(size, reply.size()));
    return std::int32_t(reply.size());
}

std::int32_t GImpl::GigeRead(char area, std::uint32_t length, void *buffer)
{
    if (!m_camera)
        return E_UNEXPECTED;
    const GigeCameraInfo &d = m_camera->info();
    switch (area) {
    case 'E': {
        if (!buffer || length == 0)
            return E_INVALIDARG;
        Bytes reply;
        const auto timeout =
            std::uint16_t(std::min<std::uint64_t>(0xFFFF, 190 + 3 * ((std::uint64_t(length) * 15) >> 7)));
        const HRESULT hr = query(0x4009, {0, 0, 0, 0}, reply, timeout);
        if (hr < 0)
            return hr;
        std::memcpy(buffer, reply.data(), std::min<std::size_t>(length, reply.size()));
        return std::int32_t(reply.size());
    }
    case 'H':
    case 'S':
        if (!buffer)
            return E_POINTER;
        return m_camera->stat(area, buffer, length);
    case 'I':
        if (!buffer)
            return E_POINTER;
        // The address is copied with its terminating zero, so the buffer needs one byte more than
        // the text. Success returns S_OK here, while 'M' returns its byte count.
        if (length < d.ipText.size() + 1)
            return HR_BUFFER_TOO_SMALL;
        std::memcpy(buffer, d.ipText.c_str(), d.ipText.size() + 1);
        return S_OK;
    case 'M':
        if (!buffer)
            return E_POINTER;
        if (length < 6)
            return HR_BUFFER_TOO_SMALL;
        std::memcpy(buffer, d.mac.data(), 6);
        return 6;
    case 'N': return readTextKind(2, length, buffer);
    case 'O': return readTextKind(58, length, buffer);
    case 'P': return readTextKind(59, length, buffer);
    default: return E_INVALIDARG;
    }
}

// IO control: odd types read, even types write; 8303 and 8304 stay for the UART.
std::uint32_t GImpl::ioCommand(std::uint32_t type)
{
    // These types have no command; 0 tells IoControl to refuse them.
    if (type == 0 || type == 2 || type == 23 || type > 54)
        return 0;
    // Types 13 and 14 both give 6 and so share 8286. From type 47 on the base is 2 higher, which
    // steps over the UART commands: 47 gives 23 and 8305.
    const std::uint32_t pair = (type - 1) / 2; // read 2k+1 and write 2k+2 share command
    return pair <= 22 ? 8280 + pair // 1..46 -> 8280..8302
                      : 8282 + pair; // 47..54 -> 8305..8308
}

HRESULT GImpl::IoControl(std::int32_t line, std::uint32_t type, std::int32_t value, std::int32_t *out)
{
    if (!m_camera)
        return E_UNEXPECTED;
    const std::uint32_t code = ioCommand(type);
    if (code == 0)
        return E_INVALIDARG;
    // Types that concern the camera as a whole rather than one line; for these the line argument
    // is ignored and a plain value is sent or read.
    static constexpr std::uint32_t kLineFree[] = {9, 10, 17, 18, 19, 20, 21, 22, 29, 30,
                                                  39, 40, 47, 48, 51, 52, 53, 54, 55, 56};
    const bool lineFree = std::find(std::begin(kLineFree), std::end(kLineFree), type) != std::end(kLineFree);
    // Even types write and return here, so out may be null for them.
    if (type % 2 == 0)
        return lineFree ? putValue(code, std::uint32_t(value)) : record(code, std::uint32_t(line), std::uint32_t(value));
    if (!out)
        return E_POINTER;
    std::uint32_t result = 0;
    if (lineFree) {
        const HRESULT hr = m_camera->getValue(code, result);
        if (hr < 0)
            return hr;
    } else {
        Bytes reply;
        const HRESULT hr = query(code, {std::uint32_t(line), 0, 0, 0}, reply, 90);
        if (hr < 0)
            return hr;
        // The result is read from the first four bytes, so a shorter reply can't be used.
        if (reply.size() < 4)
            return E_INVALIDARG;
        result = readU32(reply.data());
    }
    *out = std::int32_t(result);
    return S_OK;
}

void GImpl::SetTriggerSource(std::int32_t value)
{
    IoControl(0, 14, value, nullptr);
}

} // namespace gige
