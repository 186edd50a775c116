// The system device enumerator, its moniker enumerator, monikers and
// property bags over the back end's device list.

#include "capturedevice.h"
#include "comobject.h"
#include "factories.h"
#include "sourcefilter.h"

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <memory>

namespace DShowImpl {

namespace {

// Keeps its own copies of both names, so a bag stays usable after the moniker that made it has
// been released.
class PropertyBag : public IPropertyBag, public RefCounted
{
public:
    PropertyBag(const std::string &friendlyName, const std::string &description)
        : m_friendlyName(friendlyName), m_description(description)
    {
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IPropertyBag)
            return handOut(static_cast<IPropertyBag *>(this), object);
        *object = nullptr;
        return E_NOINTERFACE;
    }
    DSHOW_REFCOUNT_METHODS

    HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT *value, IUnknown *) override
    {
        if (!name || !value)
            return E_POINTER;
        const std::string key = toUtf8(name);
        const std::string *text = nullptr;
        // An empty name counts as an absent property. It falls through to E_INVALIDARG below, so a
        // caller can tell a device without a description from one that has text.
        if (key == "FriendlyName" && !m_friendlyName.empty())
            text = &m_friendlyName;
        else if (key == "Description" && !m_description.empty())
            text = &m_description;
        if (!text)
            return E_INVALIDARG;
        const std::u16string wide = toUtf16(*text);
        // The caller must pass an initialised VARIANT, because VariantClear frees what it holds
        // according to its old vt. A failed lookup has already returned above and leaves the
        // caller's value as it was. The new string belongs to the caller.
        VariantClear(value);
        value->vt = VT_BSTR;
        value->bstrVal = SysAllocString(wide.c_str());
        return value->bstrVal ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE Write(LPCOLESTR, VARIANT *) override { return E_FAIL; }

private:
    std::string m_friendlyName;
    std::string m_description;
};

// Stands for one device by a copy of its entry, so it may outlive the enumerator. Reading its
// names does not open the device; only BindToObject does.
class Moniker : public IMoniker, public RefCounted
{
public:
    explicit Moniker(DeviceEntry entry) : m_entry(std::move(entry)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IMoniker)
            return handOut(static_cast<IMoniker *>(this), object);
        *object = nullptr;
        return E_NOINTERFACE;
    }
    DSHOW_REFCOUNT_METHODS

    HRESULT STDMETHODCALLTYPE BindToStorage(IUnknown *, IMoniker *, REFIID iid,
                                            void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (iid != IID_IPropertyBag)
            return E_NOINTERFACE;
        *object = static_cast<IPropertyBag *>(
            new PropertyBag(m_entry.friendlyName, m_entry.description));
        // The new bag starts with one reference, and that reference passes to the caller.
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE BindToObject(IUnknown *, IMoniker *, REFIID iid,
                                           void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // The device may have gone since the list was made. An entry without an open function and
        // an open that returns null both end in VFW_E_DEVICE_LOST.
        std::shared_ptr<CaptureDevice> device = m_entry.open ? m_entry.open() : nullptr;
        if (!device) {
            std::fprintf(stderr, "dshow: cannot open '%s'\n", m_entry.friendlyName.c_str());
            return VFW_E_DEVICE_LOST;
        }
        auto *filter = new SourceFilter(std::move(device));
        // The filter starts with one reference held here. A successful QueryInterface adds the
        // caller's, and Release then drops ours, leaving 1. If iid is refused, the same Release
        // takes the count to 0 and destroys the filter along with its hold on the device.
        const HRESULT hr = filter->QueryInterface(iid, object);
        filter->Release();
        return hr;
    }

private:
    DeviceEntry m_entry;
};

// Walks a snapshot of the device list taken when it was created. Reset replays the same snapshot,
// so a device added later shows up only in a new enumerator.
class MonikerEnumerator : public IEnumMoniker, public RefCounted
{
public:
    explicit MonikerEnumerator(std::vector<DeviceEntry> entries) : m_entries(std::move(entries)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IEnumMoniker)
            return handOut(static_cast<IEnumMoniker *>(this), object);
        *object = nullptr;
        return E_NOINTERFACE;
    }
    DSHOW_REFCOUNT_METHODS

    HRESULT STDMETHODCALLTYPE Next(ULONG count, IMoniker **monikers, ULONG *fetched) override
    {
        if (!monikers)
            return E_POINTER;
        ULONG n = 0;
        // With 3 entries and m_next at 2, Next(2) stores one moniker, sets fetched to 1 and
        // answers S_FALSE. The slots past fetched are not written. Each stored moniker is a new
        // object whose one reference the caller must release.
        while (n < count && m_next < m_entries.size())
            monikers[n++] = new Moniker(m_entries[m_next++]);
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override
    {
        // The position is clamped to the end: with 3 entries and m_next at 1, Skip(5) gives min(3,
        // 6) = 3, so later Next calls find nothing rather than index past the list.
        m_next = std::min(m_entries.size(), m_next + count);
        return m_next < m_entries.size() ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        m_next = 0;
        return S_OK;
    }

private:
    std::vector<DeviceEntry> m_entries;
    size_t m_next = 0;
};

class SystemDeviceEnum : public ICreateDevEnum, public RefCounted
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_ICreateDevEnum)
            return handOut(static_cast<ICreateDevEnum *>(this), object);
        *object = nullptr;
        return E_NOINTERFACE;
    }
    DSHOW_REFCOUNT_METHODS

    HRESULT STDMETHODCALLTYPE CreateClassEnumerator(REFCLSID category, IEnumMoniker **enumerator,
                                                    DWORD) override
    {
        if (!enumerator)
            return E_POINTER;
        *enumerator = nullptr;
        // S_FALSE is a success code, so SUCCEEDED does not tell a caller that there is an
        // enumerator. It has to compare with S_OK or test the pointer, which is null for other
        // categories and for an empty device list.
        if (category != CLSID_VideoInputDeviceCategory)
            return S_FALSE;
        std::vector<DeviceEntry> entries = enumerateDevices();
        if (entries.empty())
            return S_FALSE;
        *enumerator = new MonikerEnumerator(std::move(entries));
        return S_OK;
    }
};

} // namespace

IUnknown *newSystemDeviceEnum()
{
    // Goes through ICreateDevEnum as QueryInterface does for IID_IUnknown, so both give the same
    // identity pointer.
    return static_cast<ICreateDevEnum *>(new SystemDeviceEnum);
}

} // namespace DShowImpl
