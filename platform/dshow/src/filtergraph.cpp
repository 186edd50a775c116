/*
 * Builds and runs a graph of filters: it holds the filters, joins their pins, switches them
 * between states together and lets a caller wait for the end of a stream. When two pins share no
 * type, Connect puts a colour converter between them. Events travel from a filter's notify to the
 * graph's, which wakes WaitForCompletion. m_mutex covers the graph state and the last event but
 * not the filter list, so changes to the graph must not overlap with other calls that use the
 * list.
 */
#include "filtergraph.h"

#include "clock.h"
#include "converterfilter.h"
#include "factories.h"
#include "filterbase.h"
#include "mediatypes.h"

#include <algorithm>

namespace DShowImpl {

IUnknown *newFilterGraph()
{
    // FilterGraph has several interface bases, so a plain conversion to IUnknown would be
    // ambiguous. IGraphBuilder is also the path QueryInterface takes for IID_IUnknown, which keeps
    // the object's identity pointer the same everywhere.
    return static_cast<IGraphBuilder *>(new FilterGraph);
}

FilterGraph::~FilterGraph()
{
    setAll(State_Stopped);
    // Connected filters reference each other, so releasing them alone would never bring their
    // counts to zero. All pins are detached first, while the graph's references still keep each
    // filter in the list alive.
    for (Entry &e : m_filters) {
        for (PinBase *pin : e.filter->pins())
            pin->detach();
    }
    for (Entry &e : m_filters) {
        // A client may still hold the filter, so its uncounted pointer to this graph has to be
        // cleared before the graph is gone.
        e.filter->JoinFilterGraph(nullptr, nullptr);
        e.filter->Release();
    }
}

HRESULT FilterGraph::QueryInterface(REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IGraphBuilder)
        return handOut(static_cast<IGraphBuilder *>(this), object);
    if (iid == IID_IMediaControl)
        return handOut(static_cast<IMediaControl *>(this), object);
    if (iid == IID_IMediaEvent || iid == IID_IMediaEventEx)
        return handOut(static_cast<IMediaEventEx *>(this), object);
    *object = nullptr;
    return E_NOINTERFACE;
}

bool FilterGraph::contains(FilterBase *filter) const
{
    return std::any_of(m_filters.begin(), m_filters.end(),
                       [filter](const Entry &e) { return e.filter == filter; });
}

HRESULT FilterGraph::AddFilter(IBaseFilter *filter, LPCWSTR name)
{
    auto *f = filter ? dynamic_cast<FilterBase *>(filter) : nullptr;
    if (!f)
        return E_POINTER;
    // Adding a filter twice takes no second reference, so a single RemoveFilter always balances
    // it.
    if (contains(f))
        return S_FALSE;
    std::u16string n = name ? std::u16string(name) : std::u16string();
    f->AddRef();
    f->JoinFilterGraph(this, name);
    m_filters.push_back(Entry{f, n});
    return S_OK;
}

HRESULT FilterGraph::RemoveFilter(IBaseFilter *filter)
{
    auto *f = filter ? dynamic_cast<FilterBase *>(filter) : nullptr;
    const auto it = std::find_if(m_filters.begin(), m_filters.end(),
                                 [f](const Entry &e) { return e.filter == f; });
    if (!f || it == m_filters.end())
        return E_INVALIDARG;
    f->Stop();
    for (PinBase *pin : f->pins()) {
        // detach clears one side only, so both ends are handled here. A peer left attached would
        // keep pointing at the removed filter's pin and hold its reference.
        if (PinBase *peer = pin->peer())
            peer->detach();
        pin->detach();
    }
    f->JoinFilterGraph(nullptr, nullptr);
    // The entry goes before the release, which may destroy the filter, so the list never holds a
    // dead pointer.
    m_filters.erase(it);
    f->Release();
    return S_OK;
}

HRESULT FilterGraph::ConnectDirect(IPin *out, IPin *in, const AM_MEDIA_TYPE *type)
{
    auto *o = out ? dynamic_cast<PinBase *>(out) : nullptr;
    auto *i = in ? dynamic_cast<PinBase *>(in) : nullptr;
    if (!o || !i)
        return E_POINTER;
    if (!contains(o->filter()) || !contains(i->filter()))
        return VFW_E_NOT_IN_GRAPH;
    return o->Connect(i, type);
}

HRESULT FilterGraph::Disconnect(IPin *pin)
{
    auto *p = pin ? dynamic_cast<PinBase *>(pin) : nullptr;
    if (!p)
        return E_POINTER;
    return p->Disconnect();
}

HRESULT FilterGraph::Connect(IPin *out, IPin *in)
{
    auto *o = out ? dynamic_cast<PinBase *>(out) : nullptr;
    auto *i = in ? dynamic_cast<PinBase *>(in) : nullptr;
    if (!o || !i)
        return E_POINTER;
    if (!contains(o->filter()) || !contains(i->filter()))
        return VFW_E_NOT_IN_GRAPH;
    if (o->direction() != PINDIR_OUTPUT || i->direction() != PINDIR_INPUT)
        return VFW_E_CANNOT_CONNECT;
    if (o->isConnected() || i->isConnected())
        return VFW_E_ALREADY_CONNECTED;
    // The direct connection is tried first, so a converter is inserted only when the pins agree on
    // no offered type.
    HRESULT hr = o->Connect(i, nullptr);
    if (SUCCEEDED(hr))
        return hr;

    // A converter to RGB24 between the two, for the first type it can take.
    std::vector<AM_MEDIA_TYPE> types = o->offeredTypes();
    for (AM_MEDIA_TYPE &type : types) {
        if (!o->isConnected() && ConverterFilter::canConvert(type)) {
            // The new converter has one reference from its creation, and AddFilter takes another.
            // If both connections succeed, the Release below leaves the references of the graph
            // and the connected pins. If either fails, RemoveFilter undoes any half-made link,
            // which frees the output pin for the next type, and the Release destroys the
            // converter.
            ConverterFilter *converter = new ConverterFilter;
            AddFilter(converter, u"Colour Space Converter");
            if (SUCCEEDED(o->Connect(converter->input(), &type)) &&
                SUCCEEDED(converter->output()->Connect(i, nullptr)))
                hr = S_OK;
            else
                RemoveFilter(converter);
            converter->Release();
        }
        FreeMediaType(type);
    }
    return o->isConnected() ? S_OK : VFW_E_CANNOT_CONNECT;
}

HRESULT FilterGraph::setAll(FILTER_STATE state)
{
    // Only source filters look at their state; the others pass samples on
    // whatever theirs, so the order of the filters does not matter.
    HRESULT result = S_OK;
    for (Entry &e : m_filters) {
        HRESULT hr = S_OK;
        if (state == State_Running)
            hr = e.filter->Run(0);
        else if (state == State_Paused)
            hr = e.filter->Pause();
        else
            hr = e.filter->Stop();
        // Every filter is asked even after one has failed, and the first failure is the one
        // returned. Stopping thus reaches the whole graph.
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return result;
}

HRESULT FilterGraph::Run()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Cleared before the filters start. A short stream may report its end while setAll is
        // still running, and clearing afterwards would lose that event.
        m_lastEvent = 0;
    }
    // The mutex is not held during the switch, because notify needs it and may be called from a
    // streaming thread meanwhile.
    const HRESULT hr = setAll(State_Running);
    // Some filters may already be running when another fails, so all are stopped again and the
    // graph records State_Stopped.
    if (FAILED(hr))
        setAll(State_Stopped);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = FAILED(hr) ? State_Stopped : State_Running;
    m_event.notify_all();
    return hr;
}

HRESULT FilterGraph::Pause()
{
    const HRESULT hr = setAll(State_Paused);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (SUCCEEDED(hr))
        m_state = State_Paused;
    m_event.notify_all();
    return hr;
}

HRESULT FilterGraph::Stop()
{
    const HRESULT hr = setAll(State_Stopped);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = State_Stopped;
    // Wakes a thread in WaitForCompletion, whose condition also ends on a stopped graph.
    m_event.notify_all();
    return hr;
}

HRESULT FilterGraph::GetState(LONG, FILTER_STATE *state)
{
    if (!state)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    *state = m_state;
    return S_OK;
}

HRESULT FilterGraph::WaitForCompletion(LONG timeoutMs, LONG *eventCode)
{
    if (eventCode)
        *eventCode = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    // Zero stands for no event, so an event code must not be zero. A paused graph keeps the caller
    // waiting.
    auto ended = [this]() { return m_lastEvent != 0 || m_state == State_Stopped; };
    if (timeoutMs == INFINITE)
        m_event.wait(lock, ended);
    else if (!clockWait(m_event, lock, timeoutMs, ended))
        return E_ABORT;
    // The wait ended because the graph is stopped and no event has come since the last Run, so
    // there is no code to hand out.
    if (m_lastEvent == 0)
        return VFW_E_WRONG_STATE;
    if (eventCode)
        *eventCode = m_lastEvent;
    return S_OK;
}

void FilterGraph::notify(LONG eventCode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the latest event is kept; a second one overwrites the first, even if nobody has read
    // it.
    m_lastEvent = eventCode;
    m_event.notify_all();
}

std::vector<std::u16string> FilterGraph::filterNames() const
{
    std::vector<std::u16string> names;
    for (const Entry &e : m_filters)
        names.push_back(e.name);
    return names;
}

} // namespace DShowImpl
