#pragma once

// Reference counting shared by the layer's COM objects. An object starts with
// one reference (the creator's) and deletes itself at zero.

#include "dshow.h"

#include <atomic>

namespace DShowImpl {

class RefCounted
{
public:
    RefCounted() = default;
    RefCounted(const RefCounted &) = delete;
    RefCounted &operator=(const RefCounted &) = delete;
    virtual ~RefCounted() = default;

    ULONG addRef() { return ++m_refs; }
    ULONG release()
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<ULONG> m_refs{1};
};

// Hands out iface with one reference added, as QueryInterface does.
template <typename T>
HRESULT handOut(T *iface, void **object)
{
    iface->AddRef();
    *object = iface;
    return S_OK;
}

template <typename T>
void releaseAndNull(T *&iface)
{
    if (iface) {
        iface->Release();
        iface = nullptr;
    }
}

#define DSHOW_REFCOUNT_METHODS                                                                     \
    ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }                                 \
    ULONG STDMETHODCALLTYPE Release() override { return release(); }

} // namespace DShowImpl
