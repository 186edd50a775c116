#pragma once

// Filters and pins of the layer. A pin lives inside its filter and shares its
// reference count. Connections change only while the filter is stopped, so
// the streaming thread reads a pin's peer without a lock.

#include "comobject.h"
#include "dshow.h"
#include "mediatypes.h"

#include <mutex>
#include <string>
#include <vector>

namespace DShowImpl {

class FilterBase;
class FilterGraph;

// One sample on its way downstream; valid during the call only.
struct Sample
{
    const uint8_t *data = nullptr;
    size_t bytes = 0;
    REFERENCE_TIME time = 0;
};

class PinBase : public IPin
{
public:
    PinBase(FilterBase *filter, PIN_DIRECTION direction, const std::u16string &name);
    virtual ~PinBase();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE Connect(IPin *receiver, const AM_MEDIA_TYPE *type) override;
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *type) override;
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin **pin) override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE *type) override;
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO *info) override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION *direction) override;
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE *type) override;

    // Input pins: whether the pin takes this type.
    virtual bool accepts(const AM_MEDIA_TYPE &) { return false; }
    // Output pins: the types offered, best first (caller frees them).
    virtual std::vector<AM_MEDIA_TYPE> offeredTypes() { return {}; }
    // Input pins: a sample arrives on the streaming thread.
    virtual void receive(const Sample &) {}
    // Called after a connection is made or broken on this pin.
    virtual void connectionChanged() {}

    FilterBase *filter() const { return m_filter; }
    PIN_DIRECTION direction() const { return m_direction; }
    bool isConnected() const { return m_peer != nullptr; }
    PinBase *peer() const { return m_peer; }
    const AM_MEDIA_TYPE &mediaType() const { return m_type; }
    // Sends a sample to the connected input pin, if any.
    void deliver(const Sample &sample);

    // Sets up a connection to peer with type on this side only.
    HRESULT attach(PinBase *peer, const AM_MEDIA_TYPE &type);
    void detach();

private:
    FilterBase *m_filter;
    PIN_DIRECTION m_direction;
    std::u16string m_name;
    PinBase *m_peer = nullptr; // referenced
    AM_MEDIA_TYPE m_type{};
};

class FilterBase : public IBaseFilter, public RefCounted
{
public:
    explicit FilterBase(const CLSID &clsid);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override;
    DSHOW_REFCOUNT_METHODS

    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD timeoutMs, FILTER_STATE *state) override;
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins **pins) override;
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph *graph, LPCWSTR name) override;

    FILTER_STATE state() const;
    const std::vector<PinBase *> &pins() const { return m_pins; }
    FilterGraph *graph() const { return m_graph; }
    // Graph notification (stream end) from the streaming thread.
    void notify(LONG eventCode);

protected:
    // State changes; the base records the new state after success.
    virtual HRESULT onRun() { return S_OK; }
    virtual HRESULT onPause() { return S_OK; }
    virtual HRESULT onStop() { return S_OK; }
    void addPin(PinBase *pin) { m_pins.push_back(pin); }
    virtual HRESULT queryOther(REFIID, void **) { return E_NOINTERFACE; }

private:
    CLSID m_clsid;
    mutable std::mutex m_stateMutex;
    FILTER_STATE m_state = State_Stopped;
    FilterGraph *m_graph = nullptr; // not referenced (the graph references us)
    std::vector<PinBase *> m_pins; // owned by the derived filter
};

} // namespace DShowImpl
