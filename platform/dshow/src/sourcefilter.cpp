/*
 * Presents one capture device as a DirectShow source filter. Each pin chooses its format from the
 * device's list. When the filter runs, onRun reads the formats the pins were connected with and
 * starts the device with the filter itself as its sink, so frames, stills and the end of the
 * stream come back through onFrame, onStill and onStreamEnd. Control calls go straight to the
 * device, tagged with the Camera or ProcAmp set. m_streaming, guarded by m_streamMutex, pairs a
 * successful device start with a single stop.
 */
#include "sourcefilter.h"

#include <algorithm>
#include <cstring>

namespace DShowImpl {

// Output pin used for both roles. m_isStill only decides where the format list comes from, and the
// still list is derived from the capture pin's current format, so SetFormat on the capture pin can
// change what the still pin offers.
class SourceFilter::SourcePin : public PinBase, public IAMStreamConfig
{
public:
    SourcePin(SourceFilter *owner, bool still)
        : PinBase(owner, PINDIR_OUTPUT, still ? u"Still" : u"Capture"), m_owner(owner),
          m_isStill(still)
    {
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IAMStreamConfig)
            return handOut(static_cast<IAMStreamConfig *>(this), object);
        return PinBase::QueryInterface(iid, object);
    }
    // These overrides serve both bases, so a reference taken through IAMStreamConfig lands in the
    // same PinBase count.
    ULONG STDMETHODCALLTYPE AddRef() override { return PinBase::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return PinBase::Release(); }

    std::vector<VideoFormat> caps()
    {
        CaptureDevice &d = *m_owner->m_device;
        if (!m_isStill)
            return d.captureFormats();
        return d.stillFormats(m_owner->m_capture->current());
    }

    // Returns the format chosen by SetFormat while the device still lists it, otherwise the first
    // listed one. The check matters because the still list follows the capture format and can
    // leave an old choice behind. An empty list gives a default VideoFormat, which callers screen
    // out by its width.
    VideoFormat current()
    {
        const std::vector<VideoFormat> all = caps();
        if (m_hasFormat && std::find(all.begin(), all.end(), m_format) != all.end())
            return m_format;
        return all.empty() ? VideoFormat() : all.front();
    }

    std::vector<AM_MEDIA_TYPE> offeredTypes() override
    {
        std::vector<VideoFormat> formats;
        // After SetFormat the pin offers that one format alone, so a connection cannot settle on
        // another from the list.
        if (m_hasFormat)
            formats.push_back(current());
        else
            formats = caps();
        std::vector<AM_MEDIA_TYPE> types;
        for (const VideoFormat &f : formats) {
            if (f.width <= 0 || f.height <= 0)
                continue;
            AM_MEDIA_TYPE type;
            if (SUCCEEDED(makeMediaType(f, &type)))
                types.push_back(type);
        }
        return types;
    }

    HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE *type) override
    {
        // The device is started with the connected formats, so a choice can change only while the
        // filter is stopped. A null type drops the choice and brings back the full list.
        if (m_owner->state() != State_Stopped)
            return VFW_E_NOT_STOPPED;
        if (!type) {
            m_hasFormat = false;
            return S_OK;
        }
        VideoFormat wanted;
        if (!readVideoFormat(*type, &wanted))
            return VFW_E_INVALIDMEDIATYPE;
        const std::vector<VideoFormat> all = caps();
        // Only subtype and size have to match. The device's own list entry is what gets stored, so
        // a frame rate or row order in the caller's type has no effect.
        const auto it = std::find_if(all.begin(), all.end(), [&](const VideoFormat &f) {
            return f.subtype == wanted.subtype && f.width == wanted.width &&
                   f.height == wanted.height;
        });
        if (it == all.end())
            return VFW_E_INVALIDMEDIATYPE;
        // A connected pin accepts only the format current() already reports; anything else would
        // contradict the connection.
        if (isConnected() && !(*it == current()))
            return VFW_E_ALREADY_CONNECTED;
        m_format = *it;
        m_hasFormat = true;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE **type) override
    {
        if (!type)
            return E_POINTER;
        *type = nullptr;
        VideoFormat f;
        // The connected type takes precedence over the choice made by SetFormat; without a
        // readable one, current() answers.
        if (isConnected() && readVideoFormat(mediaType(), &f)) {
            // the connected format
        } else {
            f = current();
        }
        if (f.width <= 0)
            return VFW_E_NOT_CONNECTED;
        *type = newMediaType(f);
        return *type ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int *count, int *size) override
    {
        if (!count || !size)
            return E_POINTER;
        *count = int(caps().size());
        *size = int(sizeof(VIDEO_STREAM_CONFIG_CAPS));
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetStreamCaps(int index, AM_MEDIA_TYPE **type, BYTE *scc) override
    {
        if (!type || !scc)
            return E_POINTER;
        *type = nullptr;
        const std::vector<VideoFormat> all = caps();
        // S_FALSE, not an error, tells a caller counting upwards that the list has ended.
        if (index < 0 || size_t(index) >= all.size())
            return S_FALSE;
        const VideoFormat &f = all[size_t(index)];
        VIDEO_STREAM_CONFIG_CAPS c{};
        c.guid = FORMAT_VideoInfo;
        c.InputSizeCx = c.MinOutputSizeCx = c.MaxOutputSizeCx = f.width;
        c.InputSizeCy = c.MinOutputSizeCy = c.MaxOutputSizeCy = f.height;
        // Intervals are in 100 ns units: 30 frames per second gives 10000000 / 30, about 333333.
        // Minimum and maximum are equal because a list entry stands for one fixed size and rate; a
        // rate of 0 gives 0 instead of a division by zero.
        c.MinFrameInterval = c.MaxFrameInterval =
            f.framesPerSecond > 0 ? 10000000 / f.framesPerSecond : 0;
        // The caller's buffer is plain bytes and must hold the size reported by
        // GetNumberOfCapabilities; copying makes no demand on its alignment.
        std::memcpy(scc, &c, sizeof c);
        *type = newMediaType(f);
        return *type ? S_OK : E_OUTOFMEMORY;
    }

private:
    SourceFilter *m_owner;
    bool m_isStill;
    bool m_hasFormat = false;
    VideoFormat m_format;
};

// IAMVideoProcAmp has the same method signatures as IAMCameraControl, so one class implementing
// both could not tell which set a call is for. This object supplies the distinction. Identity and
// reference count remain the filter's, and it lives as long as the filter does.
class SourceFilter::ProcAmp : public IAMVideoProcAmp
{
public:
    explicit ProcAmp(SourceFilter *owner) : m_owner(owner) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override
    {
        return m_owner->QueryInterface(iid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return m_owner->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return m_owner->Release(); }

    HRESULT STDMETHODCALLTYPE GetRange(LONG property, LONG *min, LONG *max, LONG *step,
                                       LONG *defaultValue, LONG *capsFlags) override
    {
        if (!min || !max || !step || !defaultValue || !capsFlags)
            return E_POINTER;
        return m_owner->m_device->getRange(ControlSet::ProcAmp, property, min, max, step,
                                           defaultValue, capsFlags);
    }
    HRESULT STDMETHODCALLTYPE Set(LONG property, LONG value, LONG flags) override
    {
        return m_owner->m_device->set(ControlSet::ProcAmp, property, value, flags);
    }
    HRESULT STDMETHODCALLTYPE Get(LONG property, LONG *value, LONG *flags) override
    {
        if (!value || !flags)
            return E_POINTER;
        return m_owner->m_device->get(ControlSet::ProcAmp, property, value, flags);
    }

private:
    SourceFilter *m_owner;
};

SourceFilter::SourceFilter(std::shared_ptr<CaptureDevice> device)
    : FilterBase(GUID_NULL), m_device(std::move(device))
{
    // The capture pin comes first because the still pin's caps() reads m_capture.
    m_capture.reset(new SourcePin(this, false));
    addPin(m_capture.get());
    if (m_device->hasStillPin()) {
        m_still.reset(new SourcePin(this, true));
        addPin(m_still.get());
    }
    m_procAmp.reset(new ProcAmp(this));
    m_device->filterCreated();
}

SourceFilter::~SourceFilter()
{
    // The device delivers into the pins, so it has to be stopped before they are detached and
    // destroyed.
    stopStream();
    m_capture->detach();
    if (m_still)
        m_still->detach();
    m_device->filterDestroyed();
}

HRESULT SourceFilter::queryOther(REFIID iid, void **object)
{
    // An interface is handed out only if the device supports it, so clients can detect a missing
    // feature by E_NOINTERFACE.
    if (iid == IID_IAMCameraControl && m_device->hasControls(ControlSet::Camera))
        return handOut(static_cast<IAMCameraControl *>(this), object);
    if (iid == IID_IAMVideoProcAmp && m_device->hasControls(ControlSet::ProcAmp))
        return handOut(static_cast<IAMVideoProcAmp *>(m_procAmp.get()), object);
    if (iid == IID_IAMVideoControl && m_device->hasVideoControl())
        return handOut(static_cast<IAMVideoControl *>(this), object);
    return E_NOINTERFACE;
}

HRESULT SourceFilter::GetRange(LONG property, LONG *min, LONG *max, LONG *step,
                               LONG *defaultValue, LONG *capsFlags)
{
    if (!min || !max || !step || !defaultValue || !capsFlags)
        return E_POINTER;
    return m_device->getRange(ControlSet::Camera, property, min, max, step, defaultValue,
                              capsFlags);
}

HRESULT SourceFilter::Set(LONG property, LONG value, LONG flags)
{
    return m_device->set(ControlSet::Camera, property, value, flags);
}

HRESULT SourceFilter::Get(LONG property, LONG *value, LONG *flags)
{
    if (!value || !flags)
        return E_POINTER;
    return m_device->get(ControlSet::Camera, property, value, flags);
}

HRESULT SourceFilter::GetCaps(IPin *pin, LONG *flags)
{
    if (!pin || !flags)
        return E_POINTER;
    *flags = 0;
    // Only the still pin has trigger flags. The capture pin is valid but reports 0, and a pin that
    // is not this filter's is refused.
    if (m_still && pin == static_cast<IPin *>(m_still.get()))
        *flags = VideoControlFlag_Trigger | VideoControlFlag_ExternalTriggerEnable;
    else if (pin != static_cast<IPin *>(m_capture.get()))
        return E_INVALIDARG;
    return S_OK;
}

HRESULT SourceFilter::SetMode(IPin *pin, LONG mode)
{
    if (!pin)
        return E_POINTER;
    // On any other pin a trigger is an error, while other mode bits are accepted and dropped.
    if (!m_still || pin != static_cast<IPin *>(m_still.get()))
        return (mode & VideoControlFlag_Trigger) ? E_INVALIDARG : S_OK;
    // The trigger is a one-time action, so its bit is kept out of the mode that GetMode reports.
    m_stillMode = mode & ~VideoControlFlag_Trigger;
    if (mode & VideoControlFlag_Trigger) {
        // Holding the lock keeps stopStream from ending the stream between the check and the
        // trigger.
        std::lock_guard<std::mutex> lock(m_streamMutex);
        if (!m_streaming)
            return VFW_E_WRONG_STATE;
        return m_device->triggerStill();
    }
    return S_OK;
}

HRESULT SourceFilter::GetMode(IPin *pin, LONG *mode)
{
    if (!pin || !mode)
        return E_POINTER;
    *mode = (m_still && pin == static_cast<IPin *>(m_still.get())) ? m_stillMode : 0;
    return S_OK;
}

HRESULT SourceFilter::onRun()
{
    std::lock_guard<std::mutex> lock(m_streamMutex);
    if (m_streaming)
        return S_OK;
    VideoFormat capture;
    // Without a connected capture pin the run succeeds with the device idle, even if the still pin
    // is connected.
    if (!m_capture->isConnected() || !readVideoFormat(m_capture->mediaType(), &capture))
        return S_OK; // nothing to stream
    VideoFormat still;
    const bool hasStill =
        m_still && m_still->isConnected() && readVideoFormat(m_still->mediaType(), &still);
    const HRESULT hr = m_device->start(capture, hasStill ? &still : nullptr, this);
    // Set only on success, so stopStream never stops a device whose start failed.
    if (SUCCEEDED(hr))
        m_streaming = true;
    return hr;
}

HRESULT SourceFilter::onPause()
{
    // Pausing stops the device altogether, so no frames flow while paused and the next run starts
    // it afresh.
    stopStream();
    return S_OK;
}

HRESULT SourceFilter::onStop()
{
    stopStream();
    return S_OK;
}

void SourceFilter::stopStream()
{
    std::lock_guard<std::mutex> lock(m_streamMutex);
    if (!m_streaming)
        return;
    // The device may wait here for its stream thread, as V4l2Device::stop does, with m_streamMutex
    // held. The sink callbacks below must therefore not take that mutex, or both threads would
    // wait for each other.
    m_device->stop();
    m_streaming = false;
}

void SourceFilter::onFrame(const uint8_t *data, size_t bytes, int64_t index)
{
    Sample s;
    s.data = data;
    s.bytes = bytes;
    // Time in 100 ns units from the frame index at 30 per second: index 1 gives 333333, index 30
    // gives 10000000. Multiplying before dividing keeps rounding errors from adding up.
    s.time = index * 10000000 / 30;
    m_capture->deliver(s);
}

void SourceFilter::onStill(const uint8_t *data, size_t bytes)
{
    if (!m_still)
        return;
    Sample s;
    s.data = data;
    s.bytes = bytes;
    m_still->deliver(s);
}

void SourceFilter::onStreamEnd(LONG eventCode)
{
    // m_streaming stays true after the device ends the stream by itself, so a later stopStream
    // still calls the device's stop to clean up.
    notify(eventCode);
}

} // namespace DShowImpl
