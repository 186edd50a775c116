#pragma once

#include "comobject.h"
#include "dshow.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace DShowImpl {

class FilterBase;

// The filter graph: IGraphBuilder, IMediaControl and IMediaEventEx on one
// object. Filters are referenced while in the graph; releasing the graph
// stops it, disconnects every pin and releases the filters.
class FilterGraph : public IGraphBuilder, public IMediaControl, public IMediaEventEx,
                    public RefCounted
{
public:
    FilterGraph() = default;
    ~FilterGraph() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override;
    DSHOW_REFCOUNT_METHODS

    HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter *filter, LPCWSTR name) override;
    HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter *filter) override;
    HRESULT STDMETHODCALLTYPE ConnectDirect(IPin *out, IPin *in, const AM_MEDIA_TYPE *type) override;
    HRESULT STDMETHODCALLTYPE Disconnect(IPin *pin) override;
    HRESULT STDMETHODCALLTYPE Connect(IPin *out, IPin *in) override;

    HRESULT STDMETHODCALLTYPE Run() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE GetState(LONG timeoutMs, FILTER_STATE *state) override;

    HRESULT STDMETHODCALLTYPE WaitForCompletion(LONG timeoutMs, LONG *eventCode) override;
    HRESULT STDMETHODCALLTYPE SetNotifyFlags(LONG) override { return S_OK; }

    // A stream of the graph ended (from a streaming thread).
    void notify(LONG eventCode);
    std::vector<std::u16string> filterNames() const;

private:
    struct Entry
    {
        FilterBase *filter;
        std::u16string name;
    };
    bool contains(FilterBase *filter) const;
    HRESULT setAll(FILTER_STATE state);

    std::vector<Entry> m_filters; // referenced
    mutable std::mutex m_mutex;
    std::condition_variable m_event;
    FILTER_STATE m_state = State_Stopped;
    LONG m_lastEvent = 0; // since the last Run
};

} // namespace DShowImpl
