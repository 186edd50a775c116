#pragma once

// The DirectShow capture stack as the camera plug-ins call it: the COM basics
// (HRESULTs, GUIDs, reference counts, CoCreateInstance of the four classes,
// CoTaskMem*, UTF-16 strings) and the interfaces of device enumeration, the
// filter graph, pins, stream configuration, the sample grabber, the null
// renderer and the camera controls. Behind it: V4L2 capture devices, or the
// simulated devices of dshowlayer.h when TV_SIMULATED_DEVICES=1.
//
// Semantics follow DirectShow: every interface pointer handed out carries one
// reference that its receiver releases; pins share their filter's count;
// releasing the last reference to a graph stops it, disconnects its pins and
// releases its filters. Samples are bottom-up BGR24 DIBs whose rows are padded
// to 4 bytes, unless the media type's biHeight is negative (top-down).
//
// Threads: samples reach ISampleGrabberCB::SampleCB on the graph's streaming
// thread (one per running source). IMediaControl::Stop and Pause return only
// once no sample callback of that graph runs.

#include "hresult.h"

#include <cstddef>
#include <cstdint>

#if defined(TV_DSHOW_BUILD)
#define DSHOW_EXPORT __attribute__((visibility("default")))
#else
#define DSHOW_EXPORT
#endif

#define STDMETHODCALLTYPE

typedef uint32_t ULONG;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef int32_t BOOL;
typedef int64_t LONGLONG;
typedef int64_t REFERENCE_TIME; // 100 ns units
typedef char16_t WCHAR;         // UTF-16, so records keep their Windows sizes
typedef WCHAR *LPWSTR;
typedef const WCHAR *LPCWSTR;
typedef const WCHAR *LPCOLESTR;
typedef WCHAR *BSTR;
typedef uint16_t VARTYPE;

constexpr HRESULT E_PROP_ID_UNSUPPORTED = HRESULT(0x80070490u);
constexpr HRESULT REGDB_E_CLASSNOTREG = HRESULT(0x80040154u);
constexpr HRESULT CLASS_E_NOAGGREGATION = HRESULT(0x80040110u);
constexpr HRESULT VFW_E_INVALIDMEDIATYPE = HRESULT(0x80040200u);
constexpr HRESULT VFW_E_ALREADY_CONNECTED = HRESULT(0x80040204u);
constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = HRESULT(0x80040207u);
constexpr HRESULT VFW_E_NOT_CONNECTED = HRESULT(0x80040209u);
constexpr HRESULT VFW_E_NOT_IN_GRAPH = HRESULT(0x8004025Fu);
constexpr HRESULT VFW_E_CANNOT_CONNECT = HRESULT(0x80040217u);
constexpr HRESULT VFW_E_WRONG_STATE = HRESULT(0x80040227u);
constexpr HRESULT VFW_E_NOT_STOPPED = HRESULT(0x80040224u);
constexpr HRESULT VFW_E_DEVICE_LOST = HRESULT(0x80040273u); // the device vanished
constexpr HRESULT VFW_E_SAMPLE_NOT_BUFFERED = HRESULT(0x8004026Eu); // grabber holds no sample yet

inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }

static_assert(sizeof(GUID) == 16, "GUID layout");
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID &REFGUID;
typedef const IID &REFIID;
typedef const CLSID &REFCLSID;

DSHOW_EXPORT bool IsEqualGUID(REFGUID a, REFGUID b);

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC = 0x3;
constexpr LONG INFINITE = -1;

// Classes CoCreateInstance makes.
extern DSHOW_EXPORT const CLSID CLSID_SystemDeviceEnum;
extern DSHOW_EXPORT const CLSID CLSID_FilterGraph;
extern DSHOW_EXPORT const CLSID CLSID_SampleGrabber;
extern DSHOW_EXPORT const CLSID CLSID_NullRenderer;
// Device category.
extern DSHOW_EXPORT const CLSID CLSID_VideoInputDeviceCategory;
// Interfaces.
extern DSHOW_EXPORT const IID IID_IUnknown;
extern DSHOW_EXPORT const IID IID_ICreateDevEnum;
extern DSHOW_EXPORT const IID IID_IEnumMoniker;
extern DSHOW_EXPORT const IID IID_IMoniker;
extern DSHOW_EXPORT const IID IID_IPropertyBag;
extern DSHOW_EXPORT const IID IID_IBaseFilter;
extern DSHOW_EXPORT const IID IID_IEnumPins;
extern DSHOW_EXPORT const IID IID_IPin;
extern DSHOW_EXPORT const IID IID_IGraphBuilder;
extern DSHOW_EXPORT const IID IID_IMediaControl;
extern DSHOW_EXPORT const IID IID_IMediaEvent;
extern DSHOW_EXPORT const IID IID_IMediaEventEx;
extern DSHOW_EXPORT const IID IID_ISampleGrabber;
extern DSHOW_EXPORT const IID IID_ISampleGrabberCB;
extern DSHOW_EXPORT const IID IID_IMediaSample;
extern DSHOW_EXPORT const IID IID_IAMStreamConfig;
extern DSHOW_EXPORT const IID IID_IAMVideoControl;
extern DSHOW_EXPORT const IID IID_IAMCameraControl;
extern DSHOW_EXPORT const IID IID_IAMVideoProcAmp;
// Media types.
extern DSHOW_EXPORT const GUID MEDIATYPE_Video;
extern DSHOW_EXPORT const GUID MEDIASUBTYPE_RGB24; // B, G, R; bottom-up unless biHeight < 0
extern DSHOW_EXPORT const GUID MEDIASUBTYPE_YUY2;
extern DSHOW_EXPORT const GUID MEDIASUBTYPE_MJPG;
extern DSHOW_EXPORT const GUID MEDIASUBTYPE_RGB3;  // R, G, B top-down (V4L2 RGB24)
extern DSHOW_EXPORT const GUID FORMAT_VideoInfo;
extern DSHOW_EXPORT const GUID GUID_NULL;

struct RECT
{
    LONG left, top, right, bottom;
};

#pragma pack(push, 2)
struct BITMAPINFOHEADER
{
    DWORD biSize;
    LONG biWidth;
    LONG biHeight; // > 0 bottom-up, < 0 top-down
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER layout");

struct VIDEOINFOHEADER
{
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER) == 88, "VIDEOINFOHEADER layout");

struct IUnknown;

// pbFormat and pUnk belong to the structure: free them with CoTaskMemFree and
// Release (or FreeMediaType) before the structure itself.
struct AM_MEDIA_TYPE
{
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown *pUnk;
    ULONG cbFormat;
    BYTE *pbFormat;
};

struct VIDEO_STREAM_CONFIG_CAPS
{
    GUID guid;
    ULONG VideoStandard;
    LONG InputSizeCx, InputSizeCy;
    LONG MinCroppingSizeCx, MinCroppingSizeCy;
    LONG MaxCroppingSizeCx, MaxCroppingSizeCy;
    LONG CropGranularityX, CropGranularityY;
    LONG CropAlignX, CropAlignY;
    LONG MinOutputSizeCx, MinOutputSizeCy;
    LONG MaxOutputSizeCx, MaxOutputSizeCy;
    LONG OutputGranularityX, OutputGranularityY;
    LONG StretchTapsX, StretchTapsY;
    LONG ShrinkTapsX, ShrinkTapsY;
    LONGLONG MinFrameInterval, MaxFrameInterval;
    LONG MinBitsPerSecond, MaxBitsPerSecond;
};

constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_BSTR = 8;

struct VARIANT
{
    VARTYPE vt;
    uint16_t reserved[3];
    union {
        BSTR bstrVal;
        LONG lVal;
        LONGLONG llVal;
    };
};

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

struct IBaseFilter;
struct IPin;

struct PIN_INFO
{
    IBaseFilter *pFilter; // referenced: the caller releases it
    PIN_DIRECTION dir;
    WCHAR achName[128];
};

enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

// Camera control and video proc amp properties and flags.
enum CameraControlProperty {
    CameraControl_Pan = 0,
    CameraControl_Tilt = 1,
    CameraControl_Roll = 2,
    CameraControl_Zoom = 3,
    CameraControl_Exposure = 4, // log2 seconds: -7 = 1/128 s
    CameraControl_Iris = 5,
    CameraControl_Focus = 6,
};
enum VideoProcAmpProperty {
    VideoProcAmp_Brightness = 0,
    VideoProcAmp_Contrast = 1,
    VideoProcAmp_Hue = 2,
    VideoProcAmp_Saturation = 3,
    VideoProcAmp_Sharpness = 4,
    VideoProcAmp_Gamma = 5,
    VideoProcAmp_ColorEnable = 6,
    VideoProcAmp_WhiteBalance = 7, // kelvin
    VideoProcAmp_BacklightCompensation = 8,
    VideoProcAmp_Gain = 9,
};
constexpr LONG CameraControl_Flags_Auto = 0x1;
constexpr LONG CameraControl_Flags_Manual = 0x2;
constexpr LONG VideoProcAmp_Flags_Auto = 0x1;
constexpr LONG VideoProcAmp_Flags_Manual = 0x2;
constexpr LONG VideoControlFlag_FlipHorizontal = 0x1;
constexpr LONG VideoControlFlag_FlipVertical = 0x2;
constexpr LONG VideoControlFlag_ExternalTriggerEnable = 0x4;
constexpr LONG VideoControlFlag_Trigger = 0x8;

// Event codes of IMediaEvent.
constexpr LONG EC_COMPLETE = 0x01;
constexpr LONG EC_ERRORABORT = 0x03;
constexpr LONG EC_DEVICE_LOST = 0x1F;

struct IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    ~IUnknown() = default;
};

struct IPropertyBag : IUnknown
{
    // "FriendlyName" and "Description" (VT_BSTR; the caller clears the variant).
    virtual HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT *value, IUnknown *errorLog) = 0;
    virtual HRESULT STDMETHODCALLTYPE Write(LPCOLESTR name, VARIANT *value) = 0;
};

struct IMoniker : IUnknown
{
    // IID_IPropertyBag: the device's names.
    virtual HRESULT STDMETHODCALLTYPE BindToStorage(IUnknown *context, IMoniker *left, REFIID iid,
                                                    void **object) = 0;
    // IID_IBaseFilter: the device's source filter (fails when the device is gone).
    virtual HRESULT STDMETHODCALLTYPE BindToObject(IUnknown *context, IMoniker *left, REFIID iid,
                                                   void **object) = 0;
};

struct IEnumMoniker : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, IMoniker **monikers, ULONG *fetched) = 0;
    virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
};

struct ICreateDevEnum : IUnknown
{
    // S_FALSE and a null enumerator for an empty category.
    virtual HRESULT STDMETHODCALLTYPE CreateClassEnumerator(REFCLSID category,
                                                            IEnumMoniker **enumerator,
                                                            DWORD flags) = 0;
};

struct IEnumPins : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin **pins, ULONG *fetched) = 0;
    virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
};

struct IPin : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Connect(IPin *receiver, const AM_MEDIA_TYPE *type) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin *connector,
                                                        const AM_MEDIA_TYPE *type) = 0;
    virtual HRESULT STDMETHODCALLTYPE Disconnect() = 0;
    // VFW_E_NOT_CONNECTED and null when not connected.
    virtual HRESULT STDMETHODCALLTYPE ConnectedTo(IPin **pin) = 0;
    virtual HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE *type) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO *info) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION *direction) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE *type) = 0;
};

struct IMediaFilter : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
    virtual HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetState(DWORD timeoutMs, FILTER_STATE *state) = 0;
};

struct IFilterGraph;

struct IBaseFilter : IMediaFilter
{
    virtual HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins **pins) = 0;
    virtual HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph *graph, LPCWSTR name) = 0;
};

struct IFilterGraph : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter *filter, LPCWSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter *filter) = 0;
    virtual HRESULT STDMETHODCALLTYPE ConnectDirect(IPin *out, IPin *in,
                                                    const AM_MEDIA_TYPE *type) = 0;
    // Disconnects this one pin (call it for both ends).
    virtual HRESULT STDMETHODCALLTYPE Disconnect(IPin *pin) = 0;
};

struct IGraphBuilder : IFilterGraph
{
    // Connects out to in, inserting a converter to RGB24 when in needs it.
    virtual HRESULT STDMETHODCALLTYPE Connect(IPin *out, IPin *in) = 0;
};

struct IMediaControl : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Run() = 0;
    virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetState(LONG timeoutMs, FILTER_STATE *state) = 0;
};

struct IMediaEvent : IUnknown
{
    // Waits at most timeoutMs (INFINITE: no bound) for the stream to end:
    // S_OK with EC_COMPLETE or EC_DEVICE_LOST, E_ABORT when the time ran out,
    // VFW_E_WRONG_STATE when the graph is stopped.
    virtual HRESULT STDMETHODCALLTYPE WaitForCompletion(LONG timeoutMs, LONG *eventCode) = 0;
};

struct IMediaEventEx : IMediaEvent
{
    virtual HRESULT STDMETHODCALLTYPE SetNotifyFlags(LONG flags) = 0;
};

struct IMediaSample : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetPointer(BYTE **buffer) = 0;
    virtual LONG STDMETHODCALLTYPE GetSize() = 0;
    virtual LONG STDMETHODCALLTYPE GetActualDataLength() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME *start, REFERENCE_TIME *end) = 0;
};

struct ISampleGrabberCB : IUnknown
{
    // On the streaming thread; the sample is valid until the call returns.
    virtual HRESULT STDMETHODCALLTYPE SampleCB(double time, IMediaSample *sample) = 0;
    virtual HRESULT STDMETHODCALLTYPE BufferCB(double time, BYTE *buffer, LONG length) = 0;
};

struct ISampleGrabber : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE SetOneShot(BOOL oneShot) = 0;
    // Types the input accepts: the major type, subtype and (unless GUID_NULL)
    // format type must match.
    virtual HRESULT STDMETHODCALLTYPE SetMediaType(const AM_MEDIA_TYPE *type) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConnectedMediaType(AM_MEDIA_TYPE *type) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBufferSamples(BOOL buffer) = 0;
    // buffer null: *size = bytes of the buffered sample. Otherwise copies at
    // most *size bytes. VFW_E_SAMPLE_NOT_BUFFERED until a sample was buffered,
    // E_INVALIDARG when *size is too small.
    virtual HRESULT STDMETHODCALLTYPE GetCurrentBuffer(LONG *size, LONG *buffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentSample(IMediaSample **sample) = 0;
    // which 0: SampleCB, 1: BufferCB. The grabber references the callback.
    virtual HRESULT STDMETHODCALLTYPE SetCallback(ISampleGrabberCB *callback, LONG which) = 0;
};

struct IAMStreamConfig : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE *type) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE **type) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int *count, int *size) = 0;
    // *type is CoTaskMemAlloc'ed with its format block: the caller frees both.
    virtual HRESULT STDMETHODCALLTYPE GetStreamCaps(int index, AM_MEDIA_TYPE **type,
                                                    BYTE *caps) = 0;
};

struct IAMVideoControl : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetCaps(IPin *pin, LONG *flags) = 0;
    // VideoControlFlag_Trigger on the still pin takes one still.
    virtual HRESULT STDMETHODCALLTYPE SetMode(IPin *pin, LONG mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMode(IPin *pin, LONG *mode) = 0;
};

struct IAMCameraControl : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetRange(LONG property, LONG *min, LONG *max, LONG *step,
                                               LONG *defaultValue, LONG *capsFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Set(LONG property, LONG value, LONG flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Get(LONG property, LONG *value, LONG *flags) = 0;
};

struct IAMVideoProcAmp : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetRange(LONG property, LONG *min, LONG *max, LONG *step,
                                               LONG *defaultValue, LONG *capsFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Set(LONG property, LONG value, LONG flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Get(LONG property, LONG *value, LONG *flags) = 0;
};

extern "C" {
// Per thread, counted; the layer needs no more than the count.
DSHOW_EXPORT HRESULT CoInitialize(void *reserved);
DSHOW_EXPORT void CoUninitialize();
// The four classes above, in-process only (no aggregation).
DSHOW_EXPORT HRESULT CoCreateInstance(REFCLSID clsid, IUnknown *outer, DWORD context, REFIID iid,
                                      void **object);
DSHOW_EXPORT void *CoTaskMemAlloc(size_t bytes);
DSHOW_EXPORT void CoTaskMemFree(void *memory);
DSHOW_EXPORT BSTR SysAllocString(const WCHAR *text);
DSHOW_EXPORT void SysFreeString(BSTR text);
DSHOW_EXPORT void VariantInit(VARIANT *value);
DSHOW_EXPORT HRESULT VariantClear(VARIANT *value);
}

// Frees the format block and pUnk of a media type (not the structure).
DSHOW_EXPORT void FreeMediaType(AM_MEDIA_TYPE &type);
// FreeMediaType, then CoTaskMemFree of the structure.
DSHOW_EXPORT void DeleteMediaType(AM_MEDIA_TYPE *type);
