/*
 * Drives video capture devices through DirectShow filter graphs and maps their controls onto fixed
 * host scales. Open finds a device by name, builds a preview branch and, where the device allows
 * it, a still branch, then stores the record in m_devices under a handle made from the graph's
 * address; later calls find the record by that handle. Preview frames reach the host through the
 * sample callback on the streaming thread, while Capture polls the still grabber on its caller's
 * thread. GetDeviceName reads the names that ValidDeviceCount collected, so the count has to be
 * asked for first.
 */
#include "dshowplugin.h"

#include "dibconversion.h"
#include "dshowcallback.h"
#include "dshowcameraparam.h"
#include "dshowlayer.h"
#include "kxdata.h"

#include <QDebug>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace ORVIK {
namespace PLUGIN {

using ORVIK::GENERAL::KxData;

namespace {

const char16_t kUvcCamera[] = u"UVC Camera";

QString fromWide(const WCHAR *text)
{
    if (!text)
        return QString();
    return QString::fromUtf16(text);
}

// Takes the pointer by reference and clears it, so a second release of the same field does
// nothing. That lets release run on a record that was only partly built.
template <typename T>
void releaseAndNull(T *&p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// Reads a name of the moniker's property bag into text.
HRESULT readName(IPropertyBag *bag, const char16_t *key, QString *text)
{
    VARIANT value;
    // VT_EMPTY lets the bag return the value in its own type, and gives VariantClear a valid
    // variant even if Read fails.
    VariantInit(&value);
    const HRESULT hr = bag->Read(key, &value, nullptr);
    if (SUCCEEDED(hr) && value.vt == VT_BSTR)
        *text = fromWide(value.bstrVal);
    // Frees the BSTR. The text was already copied into the QString, so nothing points into the
    // variant afterwards.
    VariantClear(&value);
    return hr;
}

// The name of a moniker: "Description", else "FriendlyName"; false when
// neither can be read.
bool monikerName(IMoniker *moniker, QString *name)
{
    IPropertyBag *bag = nullptr;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                      reinterpret_cast<void **>(&bag))))
        return false;
    HRESULT hr = readName(bag, u"Description", name);
    qDebug() << "hr" << hr;
    if (FAILED(hr)) {
        hr = readName(bag, u"FriendlyName", name);
        qDebug() << "failed" << hr;
    }
    bag->Release();
    return SUCCEEDED(hr);
}

// The pin returned carries a reference that the caller must release. A null filter, a failed
// enumeration or no pin of the wanted direction gives null.
IPin *firstPin(IBaseFilter *filter, PIN_DIRECTION wanted)
{
    IEnumPins *pins = nullptr;
    if (!filter || FAILED(filter->EnumPins(&pins)))
        return nullptr;
    IPin *found = nullptr;
    IPin *pin = nullptr;
    // Each pin from Next comes with a reference: the match keeps it for the caller, the others
    // give it back before the next step.
    while (!found && pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted)
            found = pin;
        else
            pin->Release();
    }
    pins->Release();
    return found;
}

HRESULT createFilter(REFCLSID clsid, IBaseFilter **filter)
{
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                            reinterpret_cast<void **>(filter));
}

// Restricts what the grabber accepts to RGB24 video, the layout dibToRgb is given. Size and format
// block stay open, so the real dimensions are known only after connecting, through
// connectedFormat. It has to be called before the grabber's input pin is connected, because the
// type is applied during that negotiation.
void setRgb24VideoType(ISampleGrabber *grabber)
{
    AM_MEDIA_TYPE type;
    std::memset(&type, 0, sizeof type);
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_RGB24;
    grabber->SetMediaType(&type);
}

// Width and biHeight of a grabber's connected type.
bool connectedFormat(ISampleGrabber *grabber, int *width, int *biHeight)
{
    if (!grabber)
        return false;
    AM_MEDIA_TYPE type;
    std::memset(&type, 0, sizeof type);
    if (FAILED(grabber->GetConnectedMediaType(&type)))
        return false;
    bool ok = false;
    // The format block is read as a VIDEOINFOHEADER only when its GUID says so and it is long
    // enough. The sign of biHeight is kept: negative means the rows run top-down, and dibToRgb is
    // passed that sign.
    if (type.formattype == FORMAT_VideoInfo && type.pbFormat &&
        type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        VIDEOINFOHEADER info;
        std::memcpy(&info, type.pbFormat, sizeof info);
        *width = info.bmiHeader.biWidth;
        *biHeight = info.bmiHeader.biHeight;
        ok = *width > 0 && *biHeight != 0;
    }
    // GetConnectedMediaType allocates the format block for the caller, so it is freed whether or
    // not the format was usable.
    FreeMediaType(type);
    return ok;
}

// Frees a media type from GetStreamCaps: its format block, its IUnknown,
// then the structure.
void freeCapsType(AM_MEDIA_TYPE *type)
{
    if (!type)
        return;
    if (type->cbFormat)
        CoTaskMemFree(type->pbFormat);
    if (type->pUnk)
        type->pUnk->Release();
    CoTaskMemFree(type);
}

// Lists the distinct frame sizes the pin offers, in the order the driver reports them. A null pin,
// or one without IAMStreamConfig, gives an empty list.
QList<QSize> pinSizes(IPin *pin)
{
    QList<QSize> sizes;
    IAMStreamConfig *config = nullptr;
    if (!pin || FAILED(pin->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void **>(&config))))
        return sizes;
    int count = 0;
    int size = 0;
    if (config->GetNumberOfCapabilities(&count, &size) == S_OK) {
        // GetStreamCaps fills this buffer on each call, so it must hold the size the driver
        // reports. The contents are not used here; only the media type is.
        std::vector<BYTE> caps(size_t(std::max(size, int(sizeof(VIDEO_STREAM_CONFIG_CAPS)))));
        for (int i = 0; i < count; ++i) {
            AM_MEDIA_TYPE *type = nullptr;
            if (FAILED(config->GetStreamCaps(i, &type, caps.data())) || !type)
                continue;
            if (type->formattype == FORMAT_VideoInfo && type->pbFormat &&
                type->cbFormat >= sizeof(VIDEOINFOHEADER)) {
                VIDEOINFOHEADER info;
                std::memcpy(&info, type->pbFormat, sizeof info);
                const QSize s(info.bmiHeader.biWidth, info.bmiHeader.biHeight);
                // Drivers often report one size several times, for instance once per pixel format,
                // and such repeats collapse into one entry. Types with a negative height are left
                // out of the list.
                if (s.width() > 0 && s.height() > 0 && !sizes.contains(s))
                    sizes.append(s);
            }
            freeCapsType(type);
        }
    }
    config->Release();
    return sizes;
}

// trunc((v - min) / (max - min) x scale) in single precision; 0 for a
// degenerate range.
int toHostScale(LONG v, LONG min, LONG max, float scale)
{
    // A control whose range is a single value would divide by zero below. Otherwise -6 in the
    // range -11..-1 at scale 1024 gives 5 / 10 x 1024 = 512.
    if (max == min)
        return 0;
    // Each operand becomes a float before the subtraction, so a very wide LONG range cannot
    // overflow an integer.
    const float r = (float(v) - float(min)) / (float(max) - float(min)) * scale;
    return std::isfinite(r) ? int(std::trunc(r)) : 0;
}

// trunc((max - min) x (x / scale) + min); min for a degenerate range.
LONG fromHostScale(int x, LONG min, LONG max, float scale)
{
    if (max == min)
        return min;
    // The minimum is added before truncation, so negative results move towards zero. With range
    // -64..64 and scale 255, x = 100 gives 50.2 - 64 = -13.8, stored as -13; toHostScale reads
    // that back as 101. A value set and read again can therefore differ by one.
    const float r = (float(max) - float(min)) * (float(x) / scale) + float(min);
    return std::isfinite(r) ? LONG(std::trunc(r)) : min;
}

} // namespace

DShowPlugin::DShowPlugin()
{
    // Success, including S_FALSE when COM was already initialised on this thread, must be matched
    // by one CoUninitialize. A failure must not be, so the outcome is remembered for the
    // destructor.
    m_comInitialised = SUCCEEDED(CoInitialize(nullptr));
}

DShowPlugin::~DShowPlugin()
{
    // Works on a copy of the keys, because Close removes entries from m_devices during the loop.
    // The devices have to go before CoUninitialize, since closing them still calls into COM
    // objects.
    const QList<DeviceHandle> handles = m_devices.keys();
    for (DeviceHandle h : handles)
        Close(h);
    if (m_comInitialised)
        CoUninitialize();
}

QString DShowPlugin::GetName()
{
    return QStringLiteral("DirectShow");
}

// Calls visit for each video input device whose name can be read, and stops as soon as visit
// returns true. The moniker is released right after the call, so a visitor that wants to keep it
// must add its own reference.
template <typename Visit>
void DShowPlugin::forEachDevice(Visit visit)
{
    ICreateDevEnum *devices = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICreateDevEnum, reinterpret_cast<void **>(&devices))))
        return;
    IEnumMoniker *monikers = nullptr;
    const HRESULT hr = devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0);
    devices->Release();
    // For an empty category CreateClassEnumerator returns S_FALSE and a null enumerator. S_FALSE
    // passes SUCCEEDED, hence the comparison with S_OK.
    if (hr != S_OK || !monikers)
        return;
    IMoniker *moniker = nullptr;
    bool done = false;
    while (!done && monikers->Next(1, &moniker, nullptr) == S_OK) {
        QString name;
        if (monikerName(moniker, &name))
            done = visit(moniker, name);
        moniker->Release();
    }
    monikers->Release();
}

int DShowPlugin::ValidDeviceCount()
{
    // The list is rebuilt on each call, so unplugged devices drop out and repeated calls do not
    // pile up names.
    m_names.clear();
    forEachDevice([this](IMoniker *, const QString &name) {
        m_names.append(name);
        // False keeps the enumeration going through the remaining devices.
        return false;
    });
    return m_names.size();
}

// The index is ignored. The answer depends only on the collected names: the UVC camera's name if
// it is among them, "nullcam" if there are only others, and an empty string if there are none.
QString DShowPlugin::GetDeviceName(int)
{
    const QString uvc = QString::fromUtf16(kUvcCamera);
    for (const QString &name : m_names) {
        if (name == uvc)
            return uvc;
    }
    return m_names.isEmpty() ? QString() : QStringLiteral("nullcam");
}

QList<int> DShowPlugin::GetSupportedModes()
{
    return {1};
}

DShowCameraParam *DShowPlugin::record(DeviceHandle handle) const
{
    // An unknown or already closed handle gives null, and the lookup does not insert an entry.
    return m_devices.value(handle, nullptr);
}

// Returns 0 on failure, which is never a valid handle because a successful Open uses the address
// of a live graph. The source filter is bound first, then the graph and preview branch are built
// around it, and the still branch comes last.
DShowPlugin::DeviceHandle DShowPlugin::Open(const QString &deviceName)
{
    if (deviceName.isEmpty())
        return 0;
    // The unique_ptr frees only the structure, not the interfaces in it. Failure paths after the
    // source is bound must therefore go through fail, which calls release first.
    std::unique_ptr<DShowCameraParam> p(new DShowCameraParam);
    p->triggerMode = 1;

    forEachDevice([&](IMoniker *moniker, const QString &name) {
        qDebug() << "dname: " << name;
        qDebug() << "name: " << deviceName;
        if (name != deviceName)
            return false;
        const HRESULT hr = moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                                 reinterpret_cast<void **>(&p->source));
        qDebug() << "hr: " << hr;
        // If binding fails the search continues, so a second device with the same name still gets
        // its chance.
        return SUCCEEDED(hr);
    });
    if (!p->source)
        return 0;

    // Pointers not yet obtained are still null and are skipped by release, so this works after any
    // of the steps below. The structure itself goes when the unique_ptr leaves scope.
    auto fail = [&](const char *what) -> DeviceHandle {
        qDebug("DShowPlugin::Open %s failed for %s", what, qPrintable(deviceName));
        release(p.get());
        return 0;
    };

    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void **>(&p->graph))) ||
        FAILED(p->graph->QueryInterface(IID_IMediaControl,
                                        reinterpret_cast<void **>(&p->mediaControl))) ||
        FAILED(p->graph->QueryInterface(IID_IMediaEventEx,
                                        reinterpret_cast<void **>(&p->mediaEvent))))
        return fail("filter graph");

    if (FAILED(createFilter(CLSID_SampleGrabber, &p->previewGrabberFilter)) ||
        FAILED(p->graph->AddFilter(p->previewGrabberFilter, u"Preview Grabber")) ||
        FAILED(p->previewGrabberFilter->QueryInterface(
            IID_ISampleGrabber, reinterpret_cast<void **>(&p->previewGrabber))))
        return fail("preview grabber");
    setRgb24VideoType(p->previewGrabber);

    if (FAILED(p->graph->AddFilter(p->source, u"Source")) ||
        FAILED(p->source->EnumPins(&p->sourcePins)))
        return fail("source");
    IPin *grabberIn = firstPin(p->previewGrabberFilter, PINDIR_INPUT);
    IPin *pin = nullptr;
    // Takes the first output pin that the graph manages to connect to the grabber. Connect may
    // insert intermediate filters, such as a decoder, to reach RGB24.
    while (!p->capturePin && grabberIn && p->sourcePins->Next(1, &pin, nullptr) == S_OK) {
        PIN_INFO info;
        if (SUCCEEDED(pin->QueryPinInfo(&info))) {
            qDebug("get source out pin name %s", qPrintable(fromWide(info.achName)));
            // QueryPinInfo adds a reference to the owning filter. Without this release the source
            // would outlive Close.
            if (info.pFilter)
                info.pFilter->Release();
            if (info.dir == PINDIR_OUTPUT && SUCCEEDED(p->graph->Connect(pin, grabberIn))) {
                p->capturePin = pin;
                // Skips the Release below, so the record takes over the enumerator's reference.
                // The loop then ends because capturePin is set.
                continue;
            }
        }
        pin->Release();
    }
    releaseAndNull(grabberIn);
    if (!p->capturePin)
        return fail("capture pin connection");

    IPin *grabberOut = firstPin(p->previewGrabberFilter, PINDIR_OUTPUT);
    IPin *nullIn = nullptr;
    // The order of the chain matters: the filter must exist and be in the graph before its pin can
    // be connected. Both local pins are released afterwards whatever the outcome, since a
    // connection holds its own references.
    const bool nullOk = SUCCEEDED(createFilter(CLSID_NullRenderer, &p->previewNull)) &&
                        SUCCEEDED(p->graph->AddFilter(p->previewNull, u"Null Filter")) &&
                        (nullIn = firstPin(p->previewNull, PINDIR_INPUT)) && grabberOut &&
                        SUCCEEDED(p->graph->Connect(grabberOut, nullIn));
    releaseAndNull(grabberOut);
    releaseAndNull(nullIn);
    if (!nullOk)
        return fail("null renderer");
    // With one-shot mode off the graph keeps running after the first sample, as a continuous
    // preview requires.
    p->previewGrabber->SetOneShot(0);

    p->callback = new DShowCallback;
    // Method 0 selects SampleCB. Method 1 would select BufferCB, which does nothing in
    // DShowCallback, so no live frame would arrive.
    if (FAILED(p->previewGrabber->SetCallback(p->callback, 0)))
        return fail("sample callback");

    // The still branch is optional: when it cannot be built, the device opens for preview all the
    // same.
    if (!buildStillBranch(p.get()))
        qDebug("create still capture filter failed!");

    p->deviceStatus = 1;
    DShowCameraParam *opened = p.release();
    // The record holds a reference on the graph until Close, so no other open device can have the
    // same address.
    const DeviceHandle handle = DeviceHandle(reinterpret_cast<uintptr_t>(opened->graph));
    m_devices.insert(handle, opened);
    return handle;
}

// Mirrors the preview wiring on a second output pin, but the grabber buffers a sample for Capture
// to poll instead of calling back. On failure the pieces already created stay in the record, and
// release drops them when the device is closed.
bool DShowPlugin::buildStillBranch(DShowCameraParam *p)
{
    if (FAILED(createFilter(CLSID_SampleGrabber, &p->stillGrabberFilter)) ||
        FAILED(p->graph->AddFilter(p->stillGrabberFilter, u"capture Grabber")) ||
        FAILED(p->stillGrabberFilter->QueryInterface(IID_ISampleGrabber,
                                                     reinterpret_cast<void **>(&p->stillGrabber))))
        return false;
    setRgb24VideoType(p->stillGrabber);

    IPin *grabberIn = firstPin(p->stillGrabberFilter, PINDIR_INPUT);
    // Open left this enumerator just past the capture pin, so it is rewound to offer every pin.
    // The capture pin is already connected and refuses a second Connect, and the loop moves on to
    // a free output pin.
    p->sourcePins->Reset();
    IPin *pin = nullptr;
    while (!p->stillPin && grabberIn && p->sourcePins->Next(1, &pin, nullptr) == S_OK) {
        qDebug("DShowPlugin::createCaptureGraph");
        PIN_INFO info;
        if (SUCCEEDED(pin->QueryPinInfo(&info))) {
            qDebug("createCaptureGraph:get source out pin name %s",
                   qPrintable(fromWide(info.achName)));
            if (info.pFilter)
                info.pFilter->Release();
            if (info.dir == PINDIR_OUTPUT) {
                qDebug("DShowPlugin::createCaptureGraph PINDIR_OUTPUT");
                if (SUCCEEDED(p->graph->Connect(pin, grabberIn))) {
                    p->stillPin = pin;
                    // As in Open, the pin's reference now belongs to the record and must not be
                    // released here.
                    continue;
                }
            }
        }
        pin->Release();
    }
    releaseAndNull(grabberIn);
    if (!p->stillPin)
        return false;

    IPin *grabberOut = firstPin(p->stillGrabberFilter, PINDIR_OUTPUT);
    IPin *nullIn = nullptr;
    const bool ok = SUCCEEDED(createFilter(CLSID_NullRenderer, &p->stillNull)) &&
                    SUCCEEDED(p->graph->AddFilter(p->stillNull, u"Capture Null Filter")) &&
                    (nullIn = firstPin(p->stillNull, PINDIR_INPUT)) && grabberOut &&
                    SUCCEEDED(p->graph->Connect(grabberOut, nullIn));
    releaseAndNull(grabberOut);
    releaseAndNull(nullIn);
    if (!ok)
        return false;
    // Buffering is what makes GetCurrentBuffer usable in Capture. One-shot stays off because
    // stopping the graph after a still would stop the preview too.
    return SUCCEEDED(p->stillGrabber->SetBufferSamples(1)) &&
           SUCCEEDED(p->stillGrabber->SetOneShot(0));
}

// Serves both Close and a failed Open, so each pointer may be null here. The structure itself is
// left for the caller to free.
void DShowPlugin::release(DShowCameraParam *p)
{
    // Stopped first: once Stop has returned no sample callback runs, so the
    // callback object may go after the graph.
    if (p->mediaControl)
        p->mediaControl->Stop();
    releaseAndNull(p->stillNull);
    releaseAndNull(p->stillPin);
    releaseAndNull(p->stillGrabber);
    releaseAndNull(p->stillGrabberFilter);
    releaseAndNull(p->previewNull);
    releaseAndNull(p->capturePin);
    releaseAndNull(p->sourcePins);
    releaseAndNull(p->source);
    releaseAndNull(p->previewGrabber);
    releaseAndNull(p->previewGrabberFilter);
    releaseAndNull(p->mediaEvent);
    releaseAndNull(p->mediaControl);
    releaseAndNull(p->graph);
    delete p->callback;
    p->callback = nullptr;
}

// Hands the grabber's negotiated format to the callback. If there is none, 0, 0 makes SampleCB
// ignore samples instead of measuring them against a stale size.
void DShowPlugin::refreshFormat(DShowCameraParam *p)
{
    int width = 0;
    int biHeight = 0;
    if (connectedFormat(p->previewGrabber, &width, &biHeight))
        p->callback->setFormat(width, biHeight);
    else
        p->callback->setFormat(0, 0);
}

bool DShowPlugin::Play(DeviceHandle handle)
{
    DShowCameraParam *p = record(handle);
    if (!p)
        return false;
    qDebug("play dirction ");
    // Must come before Run, so that the first sample already finds a format to be checked against.
    refreshFormat(p);
    if (FAILED(p->mediaControl->Run()))
        return false;
    // Exposure control is optional, and its outcome does not affect the result. Each Play asks for
    // automatic exposure, so a manual value has to be set after it.
    IAMCameraControl *control = nullptr;
    if (SUCCEEDED(p->source->QueryInterface(IID_IAMCameraControl,
                                            reinterpret_cast<void **>(&control)))) {
        control->Set(CameraControl_Exposure, 1, CameraControl_Flags_Auto);
        control->Release();
    }
    return true;
}

bool DShowPlugin::Pause(DeviceHandle handle)
{
    DShowCameraParam *p = record(handle);
    if (!p || FAILED(p->mediaControl->Pause()))
        return false;
    LONG code = 0;
    // The wait is bounded and its result unused, so Pause reports success even when the time runs
    // out.
    p->mediaEvent->WaitForCompletion(kCompletionWaitMs, &code);
    return true;
}

void DShowPlugin::Stop(DeviceHandle handle)
{
    DShowCameraParam *p = record(handle);
    if (!p || FAILED(p->mediaControl->Stop()))
        return;
    LONG code = 0;
    p->mediaEvent->WaitForCompletion(kCompletionWaitMs, &code);
}

void DShowPlugin::Close(DeviceHandle handle)
{
    // take removes the entry before anything is released, so the handle is unknown from here on
    // and a second Close does nothing.
    DShowCameraParam *p = m_devices.take(handle);
    if (!p)
        return;
    release(p);
    delete p;
}

int DShowPlugin::GetDeviceStatus(DeviceHandle handle)
{
    DShowCameraParam *p = record(handle);
    // Open sets the status to 1, and Play, Pause and Stop do not change it; 0 is the answer for an
    // unknown handle.
    return p ? p->deviceStatus : 0;
}

bool DShowPlugin::SetTriggerMode(DeviceHandle handle, int mode)
{
    DShowCameraParam *p = record(handle);
    if (!p)
        return false;
    // The mode is only remembered for GetTriggerMode; nothing in the graph changes.
    p->triggerMode = mode;
    return true;
}

int DShowPlugin::GetTriggerMode(DeviceHandle handle)
{
    DShowCameraParam *p = record(handle);
    return p ? p->triggerMode : 0;
}

QList<QSize> DShowPlugin::PreviewList(DeviceHandle handle)
{
    DShowCameraParam *p = record(handle);
    return p ? pinSizes(p->capturePin) : QList<QSize>();
}

QList<QSize> DShowPlugin::CaptureList(DeviceHandle handle)
{
    DShowCameraParam *p = record(handle);
    // stillPin is null on a device without a still pin, and pinSizes answers that with an empty
    // list.
    return p ? pinSizes(p->stillPin) : QList<QSize>();
}

// The format is negotiated when pins connect, so a new size means stopping the graph, taking the
// connections apart, setting the format on the capture pin, reconnecting both branches and running
// again.
bool DShowPlugin::SetCurrentPreviewSize(DeviceHandle handle, const QSize &size)
{
    DShowCameraParam *p = record(handle);
    if (!p)
        return false;
    // Filters refuse to disconnect while they are active, so the graph has to be stopped first.
    p->mediaControl->Stop();

    IBaseFilter *const filters[] = {p->source, p->previewGrabberFilter, p->previewNull,
                                    p->stillGrabberFilter, p->stillNull};
    for (IBaseFilter *filter : filters) {
        IEnumPins *pins = nullptr;
        if (!filter || FAILED(filter->EnumPins(&pins)))
            continue;
        IPin *pin = nullptr;
        while (pins->Next(1, &pin, nullptr) == S_OK) {
            IPin *peer = nullptr;
            const HRESULT hr = pin->ConnectedTo(&peer);
            if (hr == S_OK || hr == VFW_E_NOT_CONNECTED) {
                qDebug("Disconnect a pin,%d,ul:%d", int(hr), int(hr == S_OK));
                // Disconnect breaks only the end it is given, so the loop visits the pins of both
                // neighbours. On an unconnected pin the call is harmless.
                p->graph->Disconnect(pin);
            }
            releaseAndNull(peer);
            pin->Release();
        }
        pins->Release();
    }

    bool changed = false;
    IAMStreamConfig *config = nullptr;
    if (SUCCEEDED(p->capturePin->QueryInterface(IID_IAMStreamConfig,
                                                reinterpret_cast<void **>(&config)))) {
        int count = 0;
        int capsSize = 0;
        if (config->GetNumberOfCapabilities(&count, &capsSize) == S_OK) {
            std::vector<BYTE> caps(
                size_t(std::max(capsSize, int(sizeof(VIDEO_STREAM_CONFIG_CAPS)))));
            for (int i = 0; i < count && !changed; ++i) {
                AM_MEDIA_TYPE *type = nullptr;
                if (FAILED(config->GetStreamCaps(i, &type, caps.data())) || !type)
                    continue;
                if (type->formattype == FORMAT_VideoInfo && type->pbFormat &&
                    type->cbFormat >= sizeof(VIDEOINFOHEADER)) {
                    VIDEOINFOHEADER info;
                    std::memcpy(&info, type->pbFormat, sizeof info);
                    // The absolute height lets top-down types match as well. If SetFormat refuses
                    // a matching type, the loop goes on to the next one with the same size,
                    // perhaps in another pixel format.
                    if (info.bmiHeader.biWidth == size.width() &&
                        std::abs(info.bmiHeader.biHeight) == size.height() &&
                        SUCCEEDED(config->SetFormat(type))) {
                        qDebug("success change format to %dx%d", size.width(), size.height());
                        changed = true;
                    }
                }
                freeCapsType(type);
            }
        }
        config->Release();
    }
    if (!changed)
        return false;

    // A null output pin or a filter without an input pin counts as a failed connection. The input
    // pin is borrowed only for the call.
    auto connect = [p](IPin *out, IBaseFilter *to) {
        IPin *in = firstPin(to, PINDIR_INPUT);
        const bool ok = out && in && SUCCEEDED(p->graph->Connect(out, in));
        releaseAndNull(in);
        return ok;
    };
    auto connectFilters = [&](IBaseFilter *from, IBaseFilter *to) {
        IPin *out = firstPin(from, PINDIR_OUTPUT);
        const bool ok = connect(out, to);
        releaseAndNull(out);
        return ok;
    };
    // The source side goes first, because the grabber's output can only offer the type its input
    // was connected with.
    if (!connect(p->capturePin, p->previewGrabberFilter) ||
        !connectFilters(p->previewGrabberFilter, p->previewNull))
        return false;
    if (p->stillPin && (!connect(p->stillPin, p->stillGrabberFilter) ||
                        !connectFilters(p->stillGrabberFilter, p->stillNull)))
        return false;
    // Published while the graph is stopped, so no sample of the new size is checked against the
    // old format.
    refreshFormat(p);
    return SUCCEEDED(p->mediaControl->Run());
}

bool DShowPlugin::SetCurrentCaptureSize(DeviceHandle handle, const QSize &)
{
    return record(handle) != nullptr;
}

QSize DShowPlugin::GetCurrentPreviewIndex(DeviceHandle handle)
{
    DShowCameraParam *p = record(handle);
    int width = 0;
    int biHeight = 0;
    // The size comes from the live connection, not from the last request. An unknown handle or an
    // unconnected grabber gives an invalid QSize.
    if (!p || !connectedFormat(p->previewGrabber, &width, &biHeight))
        return QSize();
    return QSize(width, std::abs(biHeight));
}

QSize DShowPlugin::GetCurrentCaptureIndex(DeviceHandle handle)
{
    DShowCameraParam *p = record(handle);
    int width = 0;
    int biHeight = 0;
    if (!p || !p->stillPin || !connectedFormat(p->stillGrabber, &width, &biHeight))
        return QSize();
    return QSize(width, std::abs(biHeight));
}

namespace {

// The source filter's interface iid, or null.
template <typename T>
T *sourceInterface(DShowCameraParam *p, REFIID iid)
{
    // A null p is accepted, so callers can pass record(handle) unchecked. A non-null result
    // carries a reference that they must release.
    T *iface = nullptr;
    if (!p || !p->source || FAILED(p->source->QueryInterface(iid, reinterpret_cast<void **>(&iface))))
        return nullptr;
    return iface;
}

} // namespace

bool DShowPlugin::IsAutoExpose(DeviceHandle handle)
{
    auto *control = sourceInterface<IAMCameraControl>(record(handle), IID_IAMCameraControl);
    if (!control)
        return false;
    LONG value = 0;
    LONG flags = 0;
    const bool isAuto = SUCCEEDED(control->Get(CameraControl_Exposure, &value, &flags)) &&
                        (flags & CameraControl_Flags_Auto);
    control->Release();
    return isAuto;
}

bool DShowPlugin::SetAutoExpose(DeviceHandle handle, bool enable)
{
    auto *control = sourceInterface<IAMCameraControl>(record(handle), IID_IAMCameraControl);
    if (!control)
        return false;
    LONG value = 0;
    LONG flags = 0;
    // Set takes value and mode together, so the current value is read and passed back with the new
    // mode.
    control->Get(CameraControl_Exposure, &value, &flags);
    const HRESULT hr = control->Set(CameraControl_Exposure, value,
                                    enable ? CameraControl_Flags_Auto : CameraControl_Flags_Manual);
    control->Release();
    return SUCCEEDED(hr);
}

double DShowPlugin::GetExposeValue(DeviceHandle handle)
{
    auto *control = sourceInterface<IAMCameraControl>(record(handle), IID_IAMCameraControl);
    if (!control)
        return 0.0;
    // The result is a whole number on the scale that GetExposeRange announces. 0.0 can mean the
    // bottom of the device's range as well as a control that is missing or unreadable.
    LONG min = 0, max = 0, step = 0, def = 0, caps = 0, value = 0, flags = 0;
    int scaled = 0;
    if (SUCCEEDED(control->GetRange(CameraControl_Exposure, &min, &max, &step, &def, &caps)) &&
        SUCCEEDED(control->Get(CameraControl_Exposure, &value, &flags)))
        scaled = toHostScale(value, min, max, 1024.0f);
    control->Release();
    return double(scaled);
}

bool DShowPlugin::SetExposeValue(DeviceHandle handle, double x)
{
    auto *control = sourceInterface<IAMCameraControl>(record(handle), IID_IAMCameraControl);
    if (!control)
        return false;
    LONG min = 0, max = 0, step = 0, def = 0, caps = 0;
    bool ok = false;
    if (SUCCEEDED(control->GetRange(CameraControl_Exposure, &min, &max, &step, &def, &caps))) {
        LONG value = min;
        if (max != min && std::isfinite(x)) {
            // Unlike fromHostScale, the offset is truncated before the minimum is added, so it
            // rounds towards the minimum. With range -13..-1, x = 500 gives 12 x 500 / 1024 =
            // 5.86, so 5, and the device gets -8; fromHostScale would give -7.
            const float r = std::trunc((float(max) - float(min)) * float(x) / 1024.0f);
            value = std::isfinite(r) ? min + LONG(r) : min;
        }
        ok = SUCCEEDED(control->Set(CameraControl_Exposure, value, CameraControl_Flags_Manual));
    }
    control->Release();
    return ok;
}

QPair<double, double> DShowPlugin::GetExposeRange(DeviceHandle)
{
    // Fixed for all devices, and it must match the 1024 used by GetExposeValue and SetExposeValue.
    return {0.0, 1024.0};
}

// Collects range, current value and mode flags in one go. On false the range may be only partly
// filled, so callers must not use it.
bool DShowPlugin::readProcAmp(DShowCameraParam *p, LONG property, Range *range) const
{
    auto *amp = sourceInterface<IAMVideoProcAmp>(p, IID_IAMVideoProcAmp);
    if (!amp)
        return false;
    LONG step = 0, def = 0, caps = 0;
    const bool ok =
        SUCCEEDED(amp->GetRange(property, &range->min, &range->max, &step, &def, &caps)) &&
        SUCCEEDED(amp->Get(property, &range->value, &range->flags));
    amp->Release();
    return ok;
}

int DShowPlugin::procAmpScaled(DeviceHandle handle, LONG property, float scale) const
{
    Range r;
    // 0 is also the scaled value of a control at its minimum, so callers cannot tell failure from
    // the lowest setting.
    if (!readProcAmp(record(handle), property, &r))
        return 0;
    return toHostScale(r.value, r.min, r.max, scale);
}

bool DShowPlugin::setProcAmpScaled(DeviceHandle handle, LONG property, int value, float scale)
{
    auto *amp = sourceInterface<IAMVideoProcAmp>(record(handle), IID_IAMVideoProcAmp);
    if (!amp)
        return false;
    LONG min = 0, max = 0, step = 0, def = 0, caps = 0;
    bool ok = false;
    // The device's own range is needed to convert the value, so nothing is written when it cannot
    // be read. The manual flag takes the property out of automatic mode.
    if (SUCCEEDED(amp->GetRange(property, &min, &max, &step, &def, &caps)))
        ok = SUCCEEDED(amp->Set(property, fromHostScale(value, min, max, scale),
                                VideoProcAmp_Flags_Manual));
    amp->Release();
    return ok;
}

bool DShowPlugin::SetTargetBrightness(DeviceHandle handle, int target)
{
    setProcAmpScaled(handle, VideoProcAmp_Brightness, target, 255.0f);
    return false;
}

int DShowPlugin::GetTargetBrightness(DeviceHandle handle)
{
    return procAmpScaled(handle, VideoProcAmp_Brightness, 255.0f);
}

bool DShowPlugin::SetGain(DeviceHandle handle, int gain)
{
    return setProcAmpScaled(handle, VideoProcAmp_Gain, gain, 255.0f);
}

int DShowPlugin::GetGain(DeviceHandle handle)
{
    return procAmpScaled(handle, VideoProcAmp_Gain, 255.0f);
}

int DShowPlugin::GetGammaValue(DeviceHandle handle)
{
    // Gamma uses a 0..100 scale, while gain and brightness use 0..255. With a device range of
    // 100..500, a value of 200 reads as 25. SetGammaValue has to use the same scale.
    return procAmpScaled(handle, VideoProcAmp_Gamma, 100.0f);
}

bool DShowPlugin::SetGammaValue(DeviceHandle handle, int value)
{
    return setProcAmpScaled(handle, VideoProcAmp_Gamma, value, 100.0f);
}

bool DShowPlugin::IsAutoWhiteBalance(DeviceHandle handle)
{
    Range r;
    return readProcAmp(record(handle), VideoProcAmp_WhiteBalance, &r) &&
           (r.flags & VideoProcAmp_Flags_Auto);
}

bool DShowPlugin::SetAutoWhiteBalance(DeviceHandle handle, bool enable)
{
    auto *amp = sourceInterface<IAMVideoProcAmp>(record(handle), IID_IAMVideoProcAmp);
    if (!amp)
        return false;
    LONG value = 0;
    LONG flags = 0;
    // Only the mode is meant to change, so the current value is written back with it; if it cannot
    // be read, nothing is written.
    if (SUCCEEDED(amp->Get(VideoProcAmp_WhiteBalance, &value, &flags)))
        amp->Set(VideoProcAmp_WhiteBalance, value,
                 enable ? VideoProcAmp_Flags_Auto : VideoProcAmp_Flags_Manual);
    amp->Release();
    return false;
}

bool DShowPlugin::SetWhiteBalance(DeviceHandle handle, int value)
{
    auto *amp = sourceInterface<IAMVideoProcAmp>(record(handle), IID_IAMVideoProcAmp);
    if (!amp)
        return false;
    // The value goes to the driver in its own units, without the scaling used for gain and gamma,
    // and switches automatic white balance off.
    const HRESULT hr = amp->Set(VideoProcAmp_WhiteBalance, value, VideoProcAmp_Flags_Manual);
    amp->Release();
    return SUCCEEDED(hr);
}

// Triggers a still, waits for the grabber to buffer it and passes the converted frame to the still
// callback before returning. The return value is null on every path, so the callback is the only
// way to get the picture. The integer argument is not used.
KxData *DShowPlugin::Capture(DeviceHandle handle, int)
{
    DShowCameraParam *p = record(handle);
    if (!p)
        return nullptr;
    FrameCallbackSlot &still = p->callback->stillCallback();
    if (!p->stillPin || !p->stillGrabber) {
        // The null frame tells the callback at once that this device can deliver no still.
        still.call(nullptr);
        return nullptr;
    }
    // A sample buffered for an earlier still is dropped, so this still is
    // the frame after the trigger.
    p->stillGrabber->SetBufferSamples(0);
    p->stillGrabber->SetBufferSamples(1);
    // Without IAMVideoControl no trigger is sent, but a sample that arrives on the still pin by
    // itself can still end the wait.
    if (auto *video = sourceInterface<IAMVideoControl>(p, IID_IAMVideoControl)) {
        video->SetMode(p->stillPin, VideoControlFlag_Trigger);
        video->Release();
    }
    LONG size = 0;
    const int64_t deadline = DShowLayer::clockNowMs() + kStillWaitMs;
    // With a null buffer the call only asks for the size, and it fails until a sample has been
    // buffered, which makes it the test for arrival. The deadline is checked after a failed
    // attempt, so there is at least one.
    while (FAILED(p->stillGrabber->GetCurrentBuffer(&size, nullptr))) {
        if (DShowLayer::clockNowMs() >= deadline) {
            qDebug("DShowPlugin::Capture: no still within %d ms", kStillWaitMs);
            still.call(nullptr);
            return nullptr;
        }
        DShowLayer::clockSleepMs(kStillPollMs);
    }
    int width = 0;
    int biHeight = 0;
    if (!connectedFormat(p->stillGrabber, &width, &biHeight) || size <= 0)
        return nullptr;
    std::vector<uint8_t> work;
    KxData *frame = nullptr;
    try {
        // The sample buffer is allocated before the frame, so if it throws there is no frame to
        // free.
        work.resize(size_t(size));
        frame = new KxData(width, std::abs(biHeight), ORVIK::GENERAL::IMAGE_RGB24);
    } catch (const std::bad_alloc &) {
        qWarning("DShowPlugin::Capture: still of %d x %d cannot be allocated", width, biHeight);
        return nullptr;
    }
    // On input size is the room in work, on output the bytes copied, and that count is what
    // dibToRgb checks the image against.
    if (FAILED(p->stillGrabber->GetCurrentBuffer(&size, reinterpret_cast<LONG *>(work.data()))) ||
        !dibToRgb(work.data(), size_t(size), width, biHeight, frame->GetData())) {
        qDebug("DShowPlugin::Capture: still sample of %d bytes unusable for %dx%d", int(size),
               width, biHeight);
        // Until it is passed to the callback the frame belongs to this function.
        delete frame;
        return nullptr;
    }
    still.call(frame);
    return nullptr;
}

void DShowPlugin::SetCallback(void *context, DeviceHandle handle, FrameCallback callback)
{
    // The live callback runs on the graph's streaming thread. An unknown handle is ignored.
    if (DShowCameraParam *p = record(handle))
        p->callback->liveCallback().set(context, callback);
}

void DShowPlugin::SetCaptureCallback(void *context, DeviceHandle handle, FrameCallback callback)
{
    // Capture invokes this one itself, so it runs on the thread that called Capture.
    if (DShowCameraParam *p = record(handle))
        p->callback->stillCallback().set(context, callback);
}

} // namespace PLUGIN
} // namespace ORVIK
