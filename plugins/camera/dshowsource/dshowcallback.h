#pragma once

#include "dshow.h"
#include "framecallbackslot.h"
#include "kxdata.h"
#include "liveframe.h"

#include <atomic>

namespace ORVIK {
namespace PLUGIN {

// The preview grabber's sample callback of one device: turns each sample into
// the device's live frame and hands it to the host's live callback, on the
// graph's streaming thread. It holds the host's callbacks too.
//
// No reference counting: the device record owns it and frees it only after
// the graph is stopped and released (so no SampleCB runs any more).
class DShowCallback : public ISampleGrabberCB
{
public:
    DShowCallback() = default;
    virtual ~DShowCallback() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE SampleCB(double time, IMediaSample *sample) override;
    HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE *, LONG) override { return 0; }

    // The grabber's connected format (width, biHeight); refreshed by Play and
    // the format change; cleared with 0, 0.
    void setFormat(int width, int biHeight);
    bool hasFormat() const { return m_format.load() != 0; }

    FrameCallbackSlot &liveCallback() { return m_live; }
    FrameCallbackSlot &stillCallback() { return m_still; }
    // Samples dropped for being shorter than their format says.
    int64_t droppedSamples() const { return m_dropped.load(); }

private:
    FrameCallbackSlot m_live;
    FrameCallbackSlot m_still;
    std::atomic<uint64_t> m_format{0}; // width << 32 | (uint32) biHeight
    LiveFrame m_frame;                 // streaming thread only
    std::atomic<int64_t> m_dropped{0};
};

} // namespace PLUGIN
} // namespace ORVIK
