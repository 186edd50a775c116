// The sample grabber: an in-place filter that shows each sample to a callback
// and, when asked, keeps a copy of the last one.

#include "factories.h"
#include "filterbase.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace DShowImpl {

namespace {

// An IMediaSample over a sample passed down the graph; lives on the stack
// for one callback.
class MediaSample : public IMediaSample
{
public:
    explicit MediaSample(const Sample &sample) : m_sample(sample) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override
    {
        if (!object)
            return E_POINTER;
        // No AddRef call is needed before handing out the pointer, because the counts of this
        // object are fixed.
        if (iid == IID_IUnknown || iid == IID_IMediaSample) {
            *object = static_cast<IMediaSample *>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed counts: the object lives on the stack of grab, so no Release may destroy it. A
    // callback that keeps the pointer after SampleCB returns is left with a dangling one, even if
    // it called AddRef.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE GetPointer(BYTE **buffer) override
    {
        if (!buffer)
            return E_POINTER;
        *buffer = const_cast<BYTE *>(m_sample.data);
        return S_OK;
    }
    LONG STDMETHODCALLTYPE GetSize() override { return LONG(m_sample.bytes); }
    LONG STDMETHODCALLTYPE GetActualDataLength() override { return LONG(m_sample.bytes); }
    // Start and end are the same instant, so a duration computed from them is 0. Either pointer
    // may be null.
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME *start, REFERENCE_TIME *end) override
    {
        if (start)
            *start = m_sample.time;
        if (end)
            *end = m_sample.time;
        return S_OK;
    }

private:
    // Copies the descriptor and not the bytes: data still points at the buffer of whoever
    // delivered the sample.
    Sample m_sample;
};

// A sample arriving at InputPin::receive goes to grab, which copies it if buffering is on, calls
// the callback and then delivers the same sample through m_output. The output offers the type the
// input is connected with, so nothing is converted. One-shot and buffering may be switched while
// streaming, under m_mutex; the callback may not.
class SampleGrabber : public FilterBase, public ISampleGrabber
{
public:
    SampleGrabber() : FilterBase(CLSID_SampleGrabber), m_input(this), m_output(this)
    {
        // Zeroed GUIDs equal GUID_NULL, which accepts reads as no restriction.
        std::memset(&m_accepted, 0, sizeof m_accepted);
        addPin(&m_input);
        addPin(&m_output);
    }
    ~SampleGrabber() override
    {
        m_input.detach();
        m_output.detach();
        if (m_callback)
            m_callback->Release();
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override
    {
        // FilterBase and ISampleGrabber both bring in the IUnknown methods, so one override has to
        // serve both; queryOther answers for ISampleGrabber.
        return FilterBase::QueryInterface(iid, object);
    }
    DSHOW_REFCOUNT_METHODS

    HRESULT STDMETHODCALLTYPE SetOneShot(BOOL oneShot) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_oneShot = oneShot != 0;
        // Arms the shot again: calling this with TRUE a second time lets one more sample through.
        m_shotTaken = false;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SetMediaType(const AM_MEDIA_TYPE *type) override
    {
        if (!type)
            return E_POINTER;
        // Keeps the three GUIDs and nothing else. The caller's format block is neither copied nor
        // referenced, so the caller may free it after the call.
        m_accepted.majortype = type->majortype;
        m_accepted.subtype = type->subtype;
        m_accepted.formattype = type->formattype;
        m_hasAccepted = true;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetConnectedMediaType(AM_MEDIA_TYPE *type) override
    {
        if (!type)
            return E_POINTER;
        return m_input.ConnectionMediaType(type);
    }

    // Switching buffering off drops the buffered sample.
    HRESULT STDMETHODCALLTYPE SetBufferSamples(BOOL buffer) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bufferSamples = buffer != 0;
        if (!m_bufferSamples) {
            m_buffer.clear();
            m_hasBuffer = false;
        }
        return S_OK;
    }

    // Meant for two calls: a null buffer asks for the size in bytes, then a second call copies.
    // The lock is dropped in between, so a larger sample may arrive and make the second call fail
    // with E_INVALIDARG.
    HRESULT STDMETHODCALLTYPE GetCurrentBuffer(LONG *size, LONG *buffer) override
    {
        if (!size)
            return E_POINTER;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_bufferSamples)
            return E_INVALIDARG;
        if (!m_hasBuffer)
            return VFW_E_SAMPLE_NOT_BUFFERED;
        if (!buffer) {
            *size = LONG(m_buffer.size());
            return S_OK;
        }
        if (*size < LONG(m_buffer.size()))
            return E_INVALIDARG;
        std::memcpy(buffer, m_buffer.data(), m_buffer.size());
        *size = LONG(m_buffer.size());
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetCurrentSample(IMediaSample **sample) override
    {
        if (sample)
            *sample = nullptr;
        return E_NOTIMPL;
    }

    HRESULT STDMETHODCALLTYPE SetCallback(ISampleGrabberCB *callback, LONG which) override
    {
        if (which != 0 && which != 1)
            return E_INVALIDARG;
        // grab reads m_callback and m_which without taking the lock, so they must not change while
        // samples flow.
        if (state() != State_Stopped)
            return VFW_E_NOT_STOPPED;
        // The new reference is taken before the old one is released, so setting the same callback
        // again cannot destroy it in between.
        if (callback)
            callback->AddRef();
        if (m_callback)
            m_callback->Release();
        m_callback = callback;
        m_which = which;
        return S_OK;
    }

protected:
    HRESULT queryOther(REFIID iid, void **object) override
    {
        // The cast matters: the ISampleGrabber part sits at another address than the FilterBase
        // part.
        if (iid == IID_ISampleGrabber)
            return handOut(static_cast<ISampleGrabber *>(this), object);
        return E_NOINTERFACE;
    }

private:
    class InputPin : public PinBase
    {
    public:
        explicit InputPin(SampleGrabber *f) : PinBase(f, PINDIR_INPUT, u"Input"), m_owner(f) {}
        bool accepts(const AM_MEDIA_TYPE &type) override { return m_owner->accepts(type); }
        void receive(const Sample &sample) override { m_owner->grab(sample); }
        SampleGrabber *m_owner;
    };
    class OutputPin : public PinBase
    {
    public:
        explicit OutputPin(SampleGrabber *f) : PinBase(f, PINDIR_OUTPUT, u"Output"), m_owner(f) {}
        std::vector<AM_MEDIA_TYPE> offeredTypes() override
        {
            // The output type is the input's, so there is nothing to offer until the input is
            // connected.
            if (!m_owner->m_input.isConnected())
                return {};
            AM_MEDIA_TYPE type;
            // Each call makes a fresh deep copy, and its format block belongs to the receiver of
            // the list.
            if (FAILED(copyMediaType(m_owner->m_input.mediaType(), &type)))
                return {};
            return {type};
        }
        SampleGrabber *m_owner;
    };

    // A field left at GUID_NULL matches everything. With video and RGB24 set and the format type
    // left null, RGB24 video is accepted whatever its format type.
    bool accepts(const AM_MEDIA_TYPE &type) const
    {
        if (!m_hasAccepted)
            return true;
        if (m_accepted.majortype != GUID_NULL && type.majortype != m_accepted.majortype)
            return false;
        if (m_accepted.subtype != GUID_NULL && type.subtype != m_accepted.subtype)
            return false;
        if (m_accepted.formattype != GUID_NULL && type.formattype != m_accepted.formattype)
            return false;
        return true;
    }

    void grab(const Sample &sample)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // A sample after the first is dropped here entirely: it reaches neither the buffer,
            // the callback nor the output pin.
            if (m_oneShot && m_shotTaken)
                return;
            m_shotTaken = true;
            if (m_bufferSamples) {
                // Stored before the callback runs, so GetCurrentBuffer called from inside it
                // returns this very sample.
                m_buffer.assign(sample.data, sample.data + sample.bytes);
                m_hasBuffer = true;
            }
        }
        // The lock is released by now. A callback that calls GetCurrentBuffer or SetOneShot would
        // otherwise block on the mutex its own thread holds.
        if (ISampleGrabberCB *cb = m_callback) {
            if (m_which == 0) {
                MediaSample wrapped(sample);
                // Sample times count units of 100 ns and the callback wants seconds: 333333
                // becomes 0.0333333.
                cb->SampleCB(double(sample.time) / 1e7, &wrapped);
            } else {
                cb->BufferCB(double(sample.time) / 1e7, const_cast<BYTE *>(sample.data),
                             LONG(sample.bytes));
            }
        }
        // Runs after the callback and passes on the same data pointer, so bytes changed by the
        // callback are what goes downstream.
        m_output.deliver(sample);
    }

    InputPin m_input;
    OutputPin m_output;
    AM_MEDIA_TYPE m_accepted;
    bool m_hasAccepted = false;
    // Set only while stopped; read by the streaming thread.
    ISampleGrabberCB *m_callback = nullptr;
    LONG m_which = 0;

    std::mutex m_mutex; // guards what follows
    bool m_oneShot = false;
    bool m_shotTaken = false;
    bool m_bufferSamples = false;
    bool m_hasBuffer = false;
    std::vector<uint8_t> m_buffer;
};

} // namespace

IUnknown *newSampleGrabber()
{
    // IUnknown is reached through more than one base, so a direct conversion would be ambiguous;
    // the cast picks one path.
    return static_cast<IBaseFilter *>(new SampleGrabber);
}

} // namespace DShowImpl
