// The COM basics: GUIDs, class creation, task memory, strings, variants.

#include "dshow.h"
#include "factories.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Our own GUID values; only their distinctness matters inside the process.
#define TV_GUID(name, n) const GUID name = {0x7456a000u + (n), 0x5d1c, 0x4f2e, {0x9b, 0x31, 0x44, 0x53, 0x48, 0x4f, 0x57, uint8_t(n)}}

// The number goes into both the first field and the last byte: 10 gives 0x7456a00a and a final
// 0x0a. Two entries with the same number would compare equal, so a new one needs a number not yet
// used.
TV_GUID(CLSID_SystemDeviceEnum, 1);
TV_GUID(CLSID_FilterGraph, 2);
TV_GUID(CLSID_SampleGrabber, 3);
TV_GUID(CLSID_NullRenderer, 4);
TV_GUID(CLSID_VideoInputDeviceCategory, 5);
TV_GUID(IID_IUnknown, 10);
TV_GUID(IID_ICreateDevEnum, 11);
TV_GUID(IID_IEnumMoniker, 12);
TV_GUID(IID_IMoniker, 13);
TV_GUID(IID_IPropertyBag, 14);
TV_GUID(IID_IBaseFilter, 15);
TV_GUID(IID_IEnumPins, 16);
TV_GUID(IID_IPin, 17);
TV_GUID(IID_IGraphBuilder, 18);
TV_GUID(IID_IMediaControl, 19);
TV_GUID(IID_IMediaEvent, 20);
TV_GUID(IID_IMediaEventEx, 21);
TV_GUID(IID_ISampleGrabber, 22);
TV_GUID(IID_ISampleGrabberCB, 23);
TV_GUID(IID_IMediaSample, 24);
TV_GUID(IID_IAMStreamConfig, 25);
TV_GUID(IID_IAMVideoControl, 26);
TV_GUID(IID_IAMCameraControl, 27);
TV_GUID(IID_IAMVideoProcAmp, 28);
TV_GUID(MEDIATYPE_Video, 40);
TV_GUID(MEDIASUBTYPE_RGB24, 41);
TV_GUID(MEDIASUBTYPE_YUY2, 42);
TV_GUID(MEDIASUBTYPE_MJPG, 43);
TV_GUID(MEDIASUBTYPE_RGB3, 44);
TV_GUID(FORMAT_VideoInfo, 45);
const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }

namespace {
// Counted per thread, so one thread's CoInitialize has no effect on what another thread gets back.
thread_local int t_comInits = 0;
}

HRESULT CoInitialize(void *)
{
    // The first call on a thread gives S_OK and a nested one S_FALSE, which still counts and needs
    // its own CoUninitialize.
    return t_comInits++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    // Surplus calls are ignored; a negative count would make the next first CoInitialize return
    // S_FALSE.
    if (t_comInits > 0)
        --t_comInits;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown *outer, DWORD context, REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // The output is already null here, so this and the later early returns leave the caller no
    // stale pointer.
    if (outer)
        return CLASS_E_NOAGGREGATION;
    if (!(context & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    IUnknown *made = nullptr;
    // Exceptions must not cross the COM boundary, so they become HRESULTs.
    try {
        if (clsid == CLSID_SystemDeviceEnum)
            made = DShowImpl::newSystemDeviceEnum();
        else if (clsid == CLSID_FilterGraph)
            made = DShowImpl::newFilterGraph();
        else if (clsid == CLSID_SampleGrabber)
            made = DShowImpl::newSampleGrabber();
        else if (clsid == CLSID_NullRenderer)
            made = DShowImpl::newNullRenderer();
        else
            return REGDB_E_CLASSNOTREG;
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
    if (!made)
        return E_OUTOFMEMORY;
    // The new object holds its creator's reference and QueryInterface adds the caller's. Releasing
    // the first leaves the caller as sole owner, or deletes the object when iid is not supported.
    const HRESULT hr = made->QueryInterface(iid, object);
    made->Release();
    return hr;
}

// malloc(0) may return null, which callers would take for lack of memory, so an empty request
// still asks for one byte.
void *CoTaskMemAlloc(size_t bytes) { return std::malloc(bytes ? bytes : 1); }
void CoTaskMemFree(void *memory) { std::free(memory); }

BSTR SysAllocString(const WCHAR *text)
{
    if (!text)
        return nullptr;
    size_t n = 0;
    while (text[n])
        ++n;
    // n excludes the terminator, so n + 1 characters are copied. No length is stored in front of
    // the text, which lets SysFreeString pass the pointer straight to free.
    auto *copy = static_cast<WCHAR *>(std::malloc((n + 1) * sizeof(WCHAR)));
    if (copy)
        std::memcpy(copy, text, (n + 1) * sizeof(WCHAR));
    return copy;
}

void SysFreeString(BSTR text) { std::free(text); }

void VariantInit(VARIANT *value)
{
    if (value)
        std::memset(value, 0, sizeof *value);
}

HRESULT VariantClear(VARIANT *value)
{
    if (!value)
        return E_POINTER;
    // The tag decides whether there is a string to free, so the variant must have been initialised
    // before it gets here.
    if (value->vt == VT_BSTR)
        SysFreeString(value->bstrVal);
    std::memset(value, 0, sizeof *value);
    return S_OK;
}

// Frees what the type points to, not the structure itself, so it also suits types on the stack.
// Clearing the fields makes a second call harmless.
void FreeMediaType(AM_MEDIA_TYPE &type)
{
    if (type.cbFormat && type.pbFormat)
        CoTaskMemFree(type.pbFormat);
    type.cbFormat = 0;
    type.pbFormat = nullptr;
    if (type.pUnk) {
        type.pUnk->Release();
        type.pUnk = nullptr;
    }
}

void DeleteMediaType(AM_MEDIA_TYPE *type)
{
    if (!type)
        return;
    // The contents go first, because their pointers are unreadable once the structure is freed.
    // The structure itself must come from CoTaskMemAlloc.
    FreeMediaType(*type);
    CoTaskMemFree(type);
}

namespace DShowImpl {

std::u16string toUtf16(const std::string &text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A stray continuation byte, or a sequence cut off by the end of the text, keeps these
        // defaults: it becomes U+FFFD and decoding resumes at the next byte.
        uint32_t cp = 0xfffd;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xe0) == 0xc0 && i + 1 < text.size()) {
            // For example, C3 A9 gives (3 << 6) | 0x29 = U+00E9.
            cp = ((c & 0x1fu) << 6) | (text[i + 1] & 0x3f);
            len = 2;
        } else if ((c & 0xf0) == 0xe0 && i + 2 < text.size()) {
            cp = ((c & 0x0fu) << 12) | ((text[i + 1] & 0x3fu) << 6) | (text[i + 2] & 0x3f);
            len = 3;
        } else if ((c & 0xf8) == 0xf0 && i + 3 < text.size()) {
            cp = ((c & 0x07u) << 18) | ((text[i + 1] & 0x3fu) << 12) |
                 ((text[i + 2] & 0x3fu) << 6) | (text[i + 3] & 0x3f);
            len = 4;
        }
        i += len;
        if (cp >= 0x10000) {
            // Code points above 16 bits become a surrogate pair: U+1F600 leaves 0xF600, whose top
            // ten bits give D83D and low ten bits DE00.
            cp -= 0x10000;
            out.push_back(char16_t(0xd800 + (cp >> 10)));
            out.push_back(char16_t(0xdc00 + (cp & 0x3ff)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

std::string toUtf8(const WCHAR *text)
{
    std::string out;
    if (!text)
        return out;
    for (size_t i = 0; text[i]; ++i) {
        uint32_t cp = text[i];
        // Looking one unit ahead stays within the text: at worst it reads the terminator, which
        // fails the range test.
        if (cp >= 0xd800 && cp < 0xdc00 && text[i + 1] >= 0xdc00 && text[i + 1] < 0xe000) {
            cp = 0x10000 + ((cp - 0xd800) << 10) + (text[i + 1] - 0xdc00);
            // The low half is already used up, so the loop must not see it again.
            ++i;
        }
        // The code point's size picks one to four bytes: U+00E9 falls in the second case and gives
        // C3 A9.
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xc0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3f)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xe0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3f)));
            out.push_back(char(0x80 | (cp & 0x3f)));
        } else {
            out.push_back(char(0xf0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3f)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3f)));
            out.push_back(char(0x80 | (cp & 0x3f)));
        }
    }
    return out;
}

} // namespace DShowImpl
