#pragma once

#include "capturedevice.h"
#include "filterbase.h"

#include <memory>
#include <mutex>

namespace DShowImpl {

// The source filter of one capture device: a capture pin ("Capture") and,
// when the device has one, a still pin ("Still"), both with IAMStreamConfig;
// IAMCameraControl, IAMVideoProcAmp and IAMVideoControl on the filter.
// Running streams the capture pin's format; a trigger sends the next frame
// down the still pin.
class SourceFilter : public FilterBase,
                     public IAMCameraControl,
                     public IAMVideoControl,
                     private StreamSink
{
public:
    explicit SourceFilter(std::shared_ptr<CaptureDevice> device);
    ~SourceFilter() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override
    {
        return FilterBase::QueryInterface(iid, object);
    }
    DSHOW_REFCOUNT_METHODS

    // IAMCameraControl; IAMVideoProcAmp (same signatures) is a part object.
    HRESULT STDMETHODCALLTYPE GetRange(LONG property, LONG *min, LONG *max, LONG *step,
                                       LONG *defaultValue, LONG *capsFlags) override;
    HRESULT STDMETHODCALLTYPE Set(LONG property, LONG value, LONG flags) override;
    HRESULT STDMETHODCALLTYPE Get(LONG property, LONG *value, LONG *flags) override;

    HRESULT STDMETHODCALLTYPE GetCaps(IPin *pin, LONG *flags) override;
    HRESULT STDMETHODCALLTYPE SetMode(IPin *pin, LONG mode) override;
    HRESULT STDMETHODCALLTYPE GetMode(IPin *pin, LONG *mode) override;

protected:
    HRESULT queryOther(REFIID iid, void **object) override;
    HRESULT onRun() override;
    HRESULT onPause() override;
    HRESULT onStop() override;

private:
    class SourcePin;
    class ProcAmp;

    void onFrame(const uint8_t *data, size_t bytes, int64_t index) override;
    void onStill(const uint8_t *data, size_t bytes) override;
    void onStreamEnd(LONG eventCode) override;
    void stopStream();

    std::shared_ptr<CaptureDevice> m_device;
    std::unique_ptr<SourcePin> m_capture;
    std::unique_ptr<SourcePin> m_still;
    std::unique_ptr<ProcAmp> m_procAmp;
    std::mutex m_streamMutex;
    bool m_streaming = false;
    LONG m_stillMode = 0;
};

} // namespace DShowImpl
