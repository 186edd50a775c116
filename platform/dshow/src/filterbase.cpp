/*
 * Implements how pins negotiate and hold connections, and how filters record their state and
 * expose their pins. An output pin's Connect offers media types one by one to the input pin's
 * ReceiveConnection; each side then stores the other and the agreed type through attach, and
 * samples flow through deliver into the peer's receive. Because a pin counts references on its
 * filter, two connected filters keep each other alive until detach is called on the pins. Stop,
 * Pause and Run call a hook of the derived class and record the new state only if it succeeds.
 */
#include "filterbase.h"

#include "filtergraph.h"

#include <algorithm>
#include <cstring>

namespace DShowImpl {

namespace {

class PinEnumerator : public IEnumPins, public RefCounted
{
public:
    // Pins live inside their filter, so the enumerator holds the filter to keep the pointers it
    // reads valid between calls.
    explicit PinEnumerator(FilterBase *filter) : m_filter(filter) { m_filter->AddRef(); }
    ~PinEnumerator() override { m_filter->Release(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IEnumPins)
            return handOut(static_cast<IEnumPins *>(this), object);
        *object = nullptr;
        return E_NOINTERFACE;
    }
    DSHOW_REFCOUNT_METHODS

    HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin **pins, ULONG *fetched) override
    {
        if (!pins)
            return E_POINTER;
        ULONG n = 0;
        const auto &all = m_filter->pins();
        // Reads the filter's own pin list on each call rather than a copy. Each pin handed out
        // gets a reference that the caller must release.
        while (n < count && m_next < all.size()) {
            pins[n] = all[m_next++];
            pins[n]->AddRef();
            ++n;
        }
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override
    {
        m_next = std::min(m_filter->pins().size(), m_next + count);
        return m_next < m_filter->pins().size() ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        m_next = 0;
        return S_OK;
    }

private:
    FilterBase *m_filter;
    size_t m_next = 0;
};

} // namespace

PinBase::PinBase(FilterBase *filter, PIN_DIRECTION direction, const std::u16string &name)
    : m_filter(filter), m_direction(direction), m_name(name)
{
}

PinBase::~PinBase()
{
    // The derived part is already gone here, so connectionChanged reaches the empty version in
    // PinBase and not an override.
    detach();
}

HRESULT PinBase::QueryInterface(REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IPin)
        return handOut(static_cast<IPin *>(this), object);
    *object = nullptr;
    return E_NOINTERFACE;
}

// A reference to a pin is a reference to its filter. Whoever holds a pin therefore keeps the whole
// filter alive, and the pin has no count of its own.
ULONG PinBase::AddRef() { return m_filter->AddRef(); }
ULONG PinBase::Release() { return m_filter->Release(); }

HRESULT PinBase::attach(PinBase *peer, const AM_MEDIA_TYPE &type)
{
    AM_MEDIA_TYPE copy;
    // The type is copied before anything changes, so a failure leaves the pin unconnected. The pin
    // must have no peer on entry, since m_peer and m_type are overwritten without being released;
    // Connect and ReceiveConnection check this first.
    const HRESULT hr = copyMediaType(type, &copy);
    if (FAILED(hr))
        return hr;
    peer->AddRef();
    m_peer = peer;
    m_type = copy;
    connectionChanged();
    return S_OK;
}

void PinBase::detach()
{
    if (!m_peer)
        return;
    // The peer is cleared before the hook runs, so connectionChanged sees isConnected() as false.
    // The release comes last because it may destroy the peer's filter, whose own pins then release
    // theirs, possibly this one; no member may be touched after it.
    PinBase *peer = m_peer;
    m_peer = nullptr;
    FreeMediaType(m_type);
    std::memset(&m_type, 0, sizeof m_type);
    connectionChanged();
    peer->Release();
}

HRESULT PinBase::Connect(IPin *receiver, const AM_MEDIA_TYPE *type)
{
    if (!receiver)
        return E_POINTER;
    if (m_direction != PINDIR_OUTPUT)
        return E_UNEXPECTED;
    if (m_peer)
        return VFW_E_ALREADY_CONNECTED;
    if (m_filter->state() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    // Both ends use the PinBase side of each other directly, so pins of other implementations are
    // refused.
    auto *in = dynamic_cast<PinBase *>(receiver);
    if (!in)
        return E_INVALIDARG;
    std::vector<AM_MEDIA_TYPE> types;
    if (type) {
        // A type given by the caller is copied so that the loop below can free every candidate
        // alike, whichever way the list was filled.
        AM_MEDIA_TYPE copy;
        if (SUCCEEDED(copyMediaType(*type, &copy)))
            types.push_back(copy);
    } else {
        types = offeredTypes();
    }
    HRESULT hr = types.empty() ? VFW_E_NO_ACCEPTABLE_TYPES : VFW_E_NO_ACCEPTABLE_TYPES;
    for (AM_MEDIA_TYPE &candidate : types) {
        // Candidates are tried in order until one connects, and the rest are only freed. With
        // three types of which the first is refused and the second taken, the third is never
        // offered. If none connects, the last candidate's error is returned.
        if (!m_peer) {
            hr = in->ReceiveConnection(this, &candidate);
            if (SUCCEEDED(hr)) {
                hr = attach(in, candidate);
                // The input side has attached itself by now. Without this detach it would stay
                // connected to an output pin that does not know it, and would go on holding a
                // reference to that pin's filter.
                if (FAILED(hr))
                    in->detach();
            }
        }
        FreeMediaType(candidate);
    }
    return m_peer ? S_OK : hr;
}

HRESULT PinBase::ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *type)
{
    if (!connector || !type)
        return E_POINTER;
    if (m_direction != PINDIR_INPUT)
        return E_UNEXPECTED;
    if (m_peer)
        return VFW_E_ALREADY_CONNECTED;
    if (m_filter->state() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    auto *out = dynamic_cast<PinBase *>(connector);
    if (!out)
        return E_INVALIDARG;
    // The derived pin decides on the type before any state changes, so a refusal leaves this pin
    // free for the next candidate.
    if (!accepts(*type))
        return VFW_E_INVALIDMEDIATYPE;
    return attach(out, *type);
}

HRESULT PinBase::Disconnect()
{
    if (m_filter->state() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    if (!m_peer)
        return S_FALSE;
    // Clears this side only. The peer keeps its pointer and reference until it is disconnected as
    // well.
    detach();
    return S_OK;
}

HRESULT PinBase::ConnectedTo(IPin **pin)
{
    if (!pin)
        return E_POINTER;
    *pin = nullptr;
    if (!m_peer)
        return VFW_E_NOT_CONNECTED;
    m_peer->AddRef();
    *pin = m_peer;
    return S_OK;
}

HRESULT PinBase::ConnectionMediaType(AM_MEDIA_TYPE *type)
{
    if (!type)
        return E_POINTER;
    // Zeroed before the connection check, so an unconnected pin leaves the caller an empty type
    // rather than stale pointers.
    std::memset(type, 0, sizeof *type);
    if (!m_peer)
        return VFW_E_NOT_CONNECTED;
    return copyMediaType(m_type, type);
}

HRESULT PinBase::QueryPinInfo(PIN_INFO *info)
{
    if (!info)
        return E_POINTER;
    std::memset(info, 0, sizeof *info);
    info->pFilter = m_filter;
    // The caller receives a counted filter pointer and must release it.
    m_filter->AddRef();
    info->dir = m_direction;
    // achName holds 128 characters. Copying at most 127 into the zeroed structure always leaves a
    // terminator; "Input" copies 5 characters, or 10 bytes.
    const size_t n = std::min<size_t>(m_name.size(), 127);
    std::memcpy(info->achName, m_name.data(), n * sizeof(WCHAR));
    return S_OK;
}

HRESULT PinBase::QueryDirection(PIN_DIRECTION *direction)
{
    if (!direction)
        return E_POINTER;
    *direction = m_direction;
    return S_OK;
}

HRESULT PinBase::QueryAccept(const AM_MEDIA_TYPE *type)
{
    if (!type)
        return E_POINTER;
    return accepts(*type) ? S_OK : S_FALSE;
}

void PinBase::deliver(const Sample &sample)
{
    if (PinBase *peer = m_peer)
        peer->receive(sample);
}

FilterBase::FilterBase(const CLSID &clsid) : m_clsid(clsid) {}

HRESULT FilterBase::QueryInterface(REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IBaseFilter)
        return handOut(static_cast<IBaseFilter *>(this), object);
    *object = nullptr;
    // A derived filter adds its interfaces through queryOther. The pointer is already null, so a
    // refusal there needs no cleanup.
    return queryOther(iid, object);
}

FILTER_STATE FilterBase::state() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_state;
}

HRESULT FilterBase::Stop()
{
    // The hook runs without m_stateMutex, which is not recursive: a hook that calls state() would
    // otherwise deadlock. Until the hook has returned, other threads still see the old state.
    const HRESULT hr = onStop();
    if (SUCCEEDED(hr)) {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_state = State_Stopped;
    }
    return hr;
}

HRESULT FilterBase::Pause()
{
    const HRESULT hr = onPause();
    if (SUCCEEDED(hr)) {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_state = State_Paused;
    }
    return hr;
}

HRESULT FilterBase::Run(REFERENCE_TIME)
{
    const HRESULT hr = onRun();
    if (SUCCEEDED(hr)) {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_state = State_Running;
    }
    return hr;
}

HRESULT FilterBase::GetState(DWORD, FILTER_STATE *state)
{
    if (!state)
        return E_POINTER;
    *state = this->state();
    return S_OK;
}

HRESULT FilterBase::EnumPins(IEnumPins **pins)
{
    if (!pins)
        return E_POINTER;
    *pins = new PinEnumerator(this);
    return S_OK;
}

HRESULT FilterBase::JoinFilterGraph(IFilterGraph *graph, LPCWSTR)
{
    // The pointer is not counted, so the graph must pass null here before it lets go of the
    // filter. A graph of another implementation is stored as null, and notify then drops its
    // events.
    m_graph = graph ? dynamic_cast<FilterGraph *>(graph) : nullptr;
    return S_OK;
}

void FilterBase::notify(LONG eventCode)
{
    if (FilterGraph *g = m_graph)
        g->notify(eventCode);
}

} // namespace DShowImpl
