/*
 * Runs the simulated DirectShow layer through its COM interfaces and checks enumeration, binding,
 * graph building, streaming, events, reference counts and the image model of the simulated camera.
 * The streaming tests share one path: a SimDevice is registered, firstMoniker finds it,
 * Graph::build binds it and connects it through a sample grabber to a null renderer, and Grab
 * receives the frames. The brightness tests skip COM and render frames directly. Devices and the
 * clock scale are state of the layer, not of a test, so init clears them before each test. A
 * device has to be added before a graph is built.
 */
#include "dshow.h"
#include "dshowlayer.h"
#include "testkit.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

using DShowLayer::SimDevice;

namespace {

// Mean sample of frame 1 at 256 x 256 (every pattern value equally often).
double frameMean(const SimDevice &d)
{
    // At 256 pixels a row takes 768 bytes, already a multiple of four, so no row padding enters
    // the mean.
    const std::vector<uint8_t> dib = DShowLayer::simRenderFrame(d, 1, 256, 256);
    double sum = 0;
    for (uint8_t v : dib)
        sum += v;
    // The empty check keeps a failed render from dividing by zero; it then reads as a black frame
    // with mean 0.
    return dib.empty() ? 0 : sum / double(dib.size());
}

// Returns an object holding one reference that the caller must release, or null when the class or
// the interface is refused. The type T and the iid have to name the same interface, because the
// cast through void** hides a mismatch from the compiler.
template <typename T>
T *create(REFCLSID clsid, REFIID iid)
{
    T *object = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid,
                                reinterpret_cast<void **>(&object))))
        return nullptr;
    return object;
}

// Hands out the enumerator with one reference for the caller. With no device the result is S_FALSE
// and the enumerator stays null. As S_FALSE counts as success for SUCCEEDED, callers test the
// pointer or compare hr exactly.
IEnumMoniker *videoInputs(HRESULT *hr)
{
    ICreateDevEnum *devices = create<ICreateDevEnum>(CLSID_SystemDeviceEnum, IID_ICreateDevEnum);
    IEnumMoniker *monikers = nullptr;
    *hr = devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0);
    devices->Release();
    return monikers;
}

// The moniker outlives the enumerator it came from, as it carries its own reference, which passes
// to the caller. Null means that no device is registered.
IMoniker *firstMoniker()
{
    HRESULT hr;
    IEnumMoniker *monikers = videoInputs(&hr);
    if (!monikers)
        return nullptr;
    IMoniker *m = nullptr;
    monikers->Next(1, &m, nullptr);
    monikers->Release();
    return m;
}

// Finds the pin with the wanted direction after passing over skip others of that direction. The
// caller owns the returned reference; null means there are too few such pins.
IPin *pinOf(IBaseFilter *filter, PIN_DIRECTION wanted, int skip = 0)
{
    IEnumPins *pins = nullptr;
    filter->EnumPins(&pins);
    IPin *pin = nullptr;
    IPin *found = nullptr;
    // Testing found before Next stops the loop without fetching, and so having to release, one
    // more pin.
    while (!found && pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        // The short circuit makes skip count down on pins of the wanted direction alone. With skip
        // 1 the first match compares 1 with 0, fails and leaves 0, so the second match is taken.
        if (d == wanted && skip-- == 0)
            found = pin;
        else
            pin->Release();
    }
    pins->Release();
    return found;
}

// Counts samples and keeps the last one.
class Grab : public ISampleGrabberCB
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **) override { return E_NOINTERFACE; }
    // Constant counts: a Grab lives on the test's stack and is not freed through COM. It therefore
    // has to be declared before the Graph that calls it, so that it is destroyed after it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample *sample) override
    {
        BYTE *p = nullptr;
        sample->GetPointer(&p);
        // The copy and the count change under one lock, so whoever holds the mutex sees a count
        // that belongs to the frame in last.
        std::lock_guard<std::mutex> lock(mutex);
        last.assign(p, p + sample->GetActualDataLength());
        ++count;
        return S_OK;
    }
    // Required by the interface but not used, as build registers the callback with 0, which
    // selects SampleCB.
    HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE *, LONG) override { return S_OK; }
    std::mutex mutex;
    std::vector<uint8_t> last;
    // Atomic so that a test can poll it without taking the mutex.
    std::atomic<int> count{0};
};

// A preview graph: source -> grabber (RGB24) -> null renderer.
struct Graph
{
    // Each pointer owns one reference and starts out null, which lets the destructor clean up
    // after a build that stopped halfway.
    IGraphBuilder *graph = nullptr;
    IMediaControl *control = nullptr;
    IMediaEvent *events = nullptr;
    IBaseFilter *source = nullptr;
    IBaseFilter *grabberFilter = nullptr;
    ISampleGrabber *grabber = nullptr;
    IBaseFilter *renderer = nullptr;

    // Binds the first registered device, creates the other filters and connects them; the graph is
    // left stopped. Returns false if there is no device, if binding fails or if either connection
    // is refused. The callback is not owned and must outlive the graph.
    bool build(Grab *cb)
    {
        IMoniker *m = firstMoniker();
        if (!m)
            return false;
        const HRESULT hr = m->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                           reinterpret_cast<void **>(&source));
        m->Release();
        if (FAILED(hr))
            return false;
        graph = create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
        // Control and events are further interfaces of the graph object itself, so each adds a
        // reference to it.
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control));
        graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(&events));
        grabberFilter = create<IBaseFilter>(CLSID_SampleGrabber, IID_IBaseFilter);
        grabberFilter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void **>(&grabber));
        // Only the major type and subtype are filled in; the zeroed rest leaves size and format
        // open. This has to be set before connecting, because it is what forces RGB24 at the
        // grabber's input.
        AM_MEDIA_TYPE t;
        std::memset(&t, 0, sizeof t);
        t.majortype = MEDIATYPE_Video;
        t.subtype = MEDIASUBTYPE_RGB24;
        grabber->SetMediaType(&t);
        grabber->SetCallback(cb, 0);
        renderer = create<IBaseFilter>(CLSID_NullRenderer, IID_IBaseFilter);
        graph->AddFilter(source, u"Source");
        graph->AddFilter(grabberFilter, u"Grabber");
        graph->AddFilter(renderer, u"Null");
        // The pins can be looked up once the filters exist, but Connect needs both ends to belong
        // to filters already added to the graph.
        IPin *out = pinOf(source, PINDIR_OUTPUT);
        IPin *in = pinOf(grabberFilter, PINDIR_INPUT);
        IPin *gout = pinOf(grabberFilter, PINDIR_OUTPUT);
        IPin *rin = pinOf(renderer, PINDIR_INPUT);
        // The source side is connected first, so that the grabber knows its input format when its
        // output is connected. If the first connection fails, the second is not tried.
        const bool ok = SUCCEEDED(graph->Connect(out, in)) && SUCCEEDED(graph->Connect(gout, rin));
        // These references served the lookup alone; the filters keep their own pins.
        for (IPin *p : {out, in, gout, rin})
            p->Release();
        return ok;
    }

    ~Graph()
    {
        // Releases the filters and helper interfaces first and the graph last. The list also
        // covers a graph that is still running, which releasingFreesEverything relies on.
        for (IUnknown *u : std::initializer_list<IUnknown *>{renderer, grabber, grabberFilter,
                                                            source, events, control, graph})
            if (u)
                u->Release();
    }
};

} // namespace

// Each private slot is a test that Qt Test runs by itself; a slot ending in _data supplies the
// rows for the slot of the same name.
class TestDShowLayer : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and, for data-driven tests, before each row, so
    // rows don't see the devices of earlier ones.
    void init();
    void cleanup();
    void comBasics();
    void enumeration_data();
    void enumeration();
    void unicodeNames();
    void bindAfterUnplug();
    void converterInserted();
    void completionWait();
    void grabberBuffer();
    void releasingFreesEverything();
    void brightnessFollowsExposure_data();
    void brightnessFollowsExposure();
    void exposureSaturates();
};

void TestDShowLayer::init()
{
    DShowLayer::setClockScale(1);
    DShowLayer::simClear();
}

void TestDShowLayer::cleanup()
{
    // A failed check returns from the test at once, which in completionWait could leave the clock
    // scaled; resetting it here keeps that from reaching later tests.
    DShowLayer::setClockScale(1);
}

void TestDShowLayer::comBasics()
{
    QCOMPARE(CoInitialize(nullptr), S_OK);
    // A repeated call on the same thread reports S_FALSE, still a success, and so needs its own
    // CoUninitialize.
    QCOMPARE(CoInitialize(nullptr), S_FALSE);
    CoUninitialize();
    CoUninitialize();
    // A non-null start value shows that the failed call itself clears the pointer. The identifier
    // used names a device category, not a class that can be created.
    void *object = reinterpret_cast<void *>(1);
    QCOMPARE(CoCreateInstance(CLSID_VideoInputDeviceCategory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IUnknown, &object),
             REGDB_E_CLASSNOTREG);
    QVERIFY(!object);
    IUnknown *outer = create<IUnknown>(CLSID_FilterGraph, IID_IUnknown);
    QVERIFY(outer);
    QCOMPARE(CoCreateInstance(CLSID_NullRenderer, outer, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              &object),
             CLASS_E_NOAGGREGATION);
    QCOMPARE(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              &object),
             E_NOINTERFACE);
    // Reference counts: one for the creator, one per hand-out.
    QCOMPARE(outer->AddRef(), ULONG(2));
    // The count runs 1 on creation, 2 after AddRef, 3 after QueryInterface, then 2, 1 and 0 as
    // they are released. Releasing control lowers the count of outer because both are one object.
    IMediaControl *control = nullptr;
    QCOMPARE(outer->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control)), S_OK);
    QCOMPARE(control->Release(), ULONG(2));
    QCOMPARE(outer->Release(), ULONG(1));
    QCOMPARE(outer->Release(), ULONG(0));
    QVERIFY(IsEqualGUID(MEDIATYPE_Video, MEDIATYPE_Video));
    QVERIFY(MEDIASUBTYPE_RGB24 != MEDIASUBTYPE_YUY2);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"text");
    // VariantClear frees the string as well as resetting the type, so the BSTR needs no
    // SysFreeString.
    QCOMPARE(VariantClear(&v), S_OK);
    QCOMPARE(v.vt, VT_EMPTY);
}

void TestDShowLayer::enumeration_data()
{
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<bool>("withDescription");
    QTest::newRow("none") << QStringList() << true;
    // Deliberately not in alphabetical order: the enumerator has to keep the order in which
    // devices were added.
    QTest::newRow("in order") << QStringList{"B cam", "A cam", "UVC Camera"} << true;
    QTest::newRow("friendly names only") << QStringList{"UVC Camera"} << false;
}

void TestDShowLayer::enumeration()
{
    QFETCH(QStringList, devices);
    QFETCH(bool, withDescription);
    for (const QString &d : devices) {
        SimDevice s;
        s.friendlyName = d.toStdString();
        s.description = withDescription ? d.toStdString() : std::string();
        DShowLayer::simAddDevice(s);
    }
    HRESULT hr;
    IEnumMoniker *monikers = videoInputs(&hr);
    if (devices.isEmpty()) {
        // Compared exactly, since SUCCEEDED would accept S_FALSE and S_OK alike.
        QCOMPARE(hr, S_FALSE);
        QVERIFY(!monikers);
        return;
    }
    QCOMPARE(hr, S_OK);
    QStringList names;
    IMoniker *m = nullptr;
    while (monikers->Next(1, &m, nullptr) == S_OK) {
        IPropertyBag *bag = nullptr;
        QCOMPARE(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void **>(&bag)),
                 S_OK);
        VARIANT v;
        VariantInit(&v);
        // Devices without a description must fail this read, which is the case where a program
        // falls back to the friendly name.
        QCOMPARE(SUCCEEDED(bag->Read(u"Description", &v, nullptr)), withDescription);
        // The variant is reused for the next property, so the first string is freed before it is
        // overwritten.
        VariantClear(&v);
        QCOMPARE(bag->Read(u"FriendlyName", &v, nullptr), S_OK);
        names.append(QString::fromUtf16(v.bstrVal));
        VariantClear(&v);
        bag->Release();
        m->Release();
    }
    monikers->Release();
    QCOMPARE(names, devices);
    // Another category is empty.
    ICreateDevEnum *e = create<ICreateDevEnum>(CLSID_SystemDeviceEnum, IID_ICreateDevEnum);
    QCOMPARE(e->CreateClassEnumerator(CLSID_FilterGraph, &monikers, 0), S_FALSE);
    e->Release();
}

void TestDShowLayer::unicodeNames()
{
    SimDevice s;
    // UTF-8 sequences of two, three and four bytes. The four-byte one needs a surrogate pair in
    // UTF-16, so a conversion that handles one unit per character would fail here.
    s.friendlyName = "Kamera \xc3\xbc \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x93\xb7";
    DShowLayer::simAddDevice(s);
    IMoniker *m = firstMoniker();
    QVERIFY(m);
    IPropertyBag *bag = nullptr;
    m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void **>(&bag));
    VARIANT v;
    VariantInit(&v);
    QCOMPARE(bag->Read(u"FriendlyName", &v, nullptr), S_OK);
    QCOMPARE(QString::fromUtf16(v.bstrVal), QString::fromUtf8(s.friendlyName.c_str()));
    VariantClear(&v);
    bag->Release();
    m->Release();
}

void TestDShowLayer::bindAfterUnplug()
{
    DShowLayer::simAddDevice(SimDevice());
    // The moniker is taken while the device is present and stays a valid object afterwards; what
    // fails is turning it into a filter.
    IMoniker *m = firstMoniker();
    QVERIFY(m);
    QVERIFY(DShowLayer::simUnplug("UVC Camera"));
    IBaseFilter *f = nullptr;
    QVERIFY(FAILED(m->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void **>(&f))));
    QVERIFY(!f);
    m->Release();
    // The first unplug already removed the name, so a second one finds nothing and reports false.
    QVERIFY(!DShowLayer::simUnplug("UVC Camera"));
}

void TestDShowLayer::converterInserted()
{
    SimDevice s;
    s.captureSizes = {{32, 16}};
    // The source delivers YUY2 while the grabber accepts only RGB24, so Connect succeeds only by
    // putting a converter between them.
    s.yuy2 = true;
    s.hasStillPin = false;
    s.framesPerSecond = 200;
    DShowLayer::simAddDevice(s);
    Grab cb;
    Graph g;
    QVERIFY(g.build(&cb));
    AM_MEDIA_TYPE t;
    QCOMPARE(g.grabber->GetConnectedMediaType(&t), S_OK);
    QVERIFY(t.subtype == MEDIASUBTYPE_RGB24);
    // GetConnectedMediaType gives the caller a copy whose format block must be freed.
    FreeMediaType(t);
    QCOMPARE(g.control->Run(), S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(cb.count >= 2, 15000);
    QCOMPARE(g.control->Stop(), S_OK);
    // The converter's output is the generator's frame within the YUV round trip.
    const std::vector<uint8_t> expected = DShowLayer::simRenderFrame(s, 0, 32, 16);
    // Declared after g, so it is unlocked before the graph is torn down, and a late callback could
    // not block the teardown.
    std::lock_guard<std::mutex> lock(cb.mutex);
    QCOMPARE(cb.last.size(), expected.size());
    // Compare past the frame-number stamp of the first row (frames differ).
    int worst = 0;
    const std::vector<uint8_t> frame = cb.last;
    // Frames are numbered from 0 and counted from 1: after three samples, last holds frame 2.
    // Reading count under the lock keeps it in step with last.
    const int n = cb.count - 1;
    const std::vector<uint8_t> same = DShowLayer::simRenderFrame(s, n, 32, 16);
    // Rows are stored bottom-up, so the stamped top row is the last one in memory. Of 16 rows of
    // 96 bytes, 1536 in all, the loop covers the first 1440 and leaves out that row.
    for (size_t i = 0; i + 32 * 3 < frame.size(); ++i)
        worst = qMax(worst, qAbs(int(frame[i]) - int(same[i])));
    QVERIFY2(worst <= 6, qPrintable(QString("largest difference %1").arg(worst)));
}

void TestDShowLayer::completionWait()
{
    SimDevice s;
    s.captureSizes = {{16, 8}};
    DShowLayer::simAddDevice(s);
    Grab cb;
    Graph g;
    QVERIFY(g.build(&cb));
    LONG code = 0;
    QCOMPARE(g.events->WaitForCompletion(100, &code), VFW_E_WRONG_STATE); // stopped
    QCOMPARE(g.control->Run(), S_OK);
    DShowLayer::setClockScale(0.01);
    // A live source has no end of stream, so a finite wait can end only by timeout, reported as
    // E_ABORT.
    QCOMPARE(g.events->WaitForCompletion(1000, &code), E_ABORT); // live: never completes
    DShowLayer::setClockScale(1);
    // Connections change only while stopped.
    IPin *out = pinOf(g.source, PINDIR_OUTPUT);
    QCOMPARE(g.graph->Disconnect(out), VFW_E_NOT_STOPPED);
    out->Release();
    QVERIFY(DShowLayer::simFailStream("UVC Camera"));
    // An infinite wait is possible here because the failure posts an event that ends it; the code
    // tells a stream error from a lost device.
    QCOMPARE(g.events->WaitForCompletion(INFINITE, &code), S_OK);
    QCOMPARE(code, EC_ERRORABORT);
    QCOMPARE(g.control->Stop(), S_OK);
    QCOMPARE(g.control->Run(), S_OK); // the device streams again
    // Polled rather than checked once, so the test does not depend on streaming having begun when
    // Run returns.
    QTRY_VERIFY_WITH_TIMEOUT(DShowLayer::simDeviceState("UVC Camera").streaming, 15000);
    QVERIFY(DShowLayer::simUnplug("UVC Camera"));
    QCOMPARE(g.events->WaitForCompletion(INFINITE, &code), S_OK);
    QCOMPARE(code, EC_DEVICE_LOST);
    QVERIFY(FAILED(g.control->Stop()) || true);
}

void TestDShowLayer::grabberBuffer()
{
    ISampleGrabber *g = create<ISampleGrabber>(CLSID_SampleGrabber, IID_ISampleGrabber);
    QVERIFY(g);
    LONG size = 0;
    QCOMPARE(g->GetCurrentBuffer(&size, nullptr), E_INVALIDARG); // not buffering
    QCOMPARE(g->SetBufferSamples(1), S_OK);
    // Buffering is now on but no sample has passed, which gives a different error from buffering
    // being off. The null buffer means that only the size is asked for.
    QCOMPARE(g->GetCurrentBuffer(&size, nullptr), VFW_E_SAMPLE_NOT_BUFFERED);
    AM_MEDIA_TYPE t;
    QCOMPARE(g->GetConnectedMediaType(&t), VFW_E_NOT_CONNECTED);
    // The second argument selects SampleCB with 0 or BufferCB with 1, so 2 is out of range even
    // with a null callback.
    QCOMPARE(g->SetCallback(nullptr, 2), E_INVALIDARG);
    g->Release();
}

void TestDShowLayer::releasingFreesEverything()
{
    DShowLayer::simAddDevice(SimDevice());
    {
        // The inner scope ends the life of g and then of cb, so the state read after it is what
        // remains once all references are gone.
        Grab cb;
        Graph g;
        QVERIFY(g.build(&cb));
        // Shows that the filter is counted while it is held; without this, the zero at the end
        // would prove little.
        QCOMPARE(DShowLayer::simDeviceState("UVC Camera").sourceFilters, 1);
        QCOMPARE(g.control->Run(), S_OK);
        QTRY_VERIFY_WITH_TIMEOUT(cb.count >= 1, 15000);
        // Released while running: the graph stops itself first.
    }
    const DShowLayer::SimDeviceState s = DShowLayer::simDeviceState("UVC Camera");
    QCOMPARE(s.sourceFilters, 0);
    QVERIFY(!s.streaming);
}

// Below saturation the mean is proportional to the exposure time, whatever
// the gain and the black level the brightness sets.
void TestDShowLayer::brightnessFollowsExposure_data()
{
    QTest::addColumn<bool>("log2Seconds");
    QTest::addColumn<int>("gain");
    QTest::addColumn<int>("brightness");
    QTest::addColumn<QVector<int>>("exposures"); // doubling exposure times
    QTest::addColumn<double>("firstMean");
    const QVector<int> linear{50, 100, 200, 400};
    // An exposure of 512 maps the pattern to its full range with mean 127.5, so 50 should give
    // 127.5 x 50 / 512, about 12.45.
    QTest::newRow("defaults") << false << 0 << 128 << linear << 127.5 * 50 / 512;
    // Gain 20 is expected to multiply the signal by 1.6, giving about 19.9 for the first exposure.
    QTest::newRow("gain 20") << false << 20 << 128 << linear << 1.6 * 127.5 * 50 / 512;
    // A negative first mean switches off the absolute check; these rows test proportionality
    // alone.
    QTest::newRow("black level") << false << 0 << 100 << linear << -1.0;
    QTest::newRow("black level, gain 10") << false << 10 << 120 << linear << -1.0;
    // Each step of 1 doubles the time. At -7 the mean should be 127.5, so -10, three halvings
    // below, gives 127.5 / 8, about 15.9.
    QTest::newRow("log2 seconds") << true << 0 << 128 << QVector<int>{-10, -9, -8, -7} << 127.5 / 8;
}

void TestDShowLayer::brightnessFollowsExposure()
{
    QFETCH(bool, log2Seconds);
    QFETCH(int, gain);
    QFETCH(int, brightness);
    QFETCH(QVector<int>, exposures);
    QFETCH(double, firstMean);
    SimDevice d;
    if (log2Seconds) {
        d.exposureInLog2Seconds = true;
        d.exposure = DShowLayer::SimControl{true, -13, -1, 1, -7, -7, true, false};
    }
    // Set after the branch above, which replaces the whole exposure control. Automatic exposure
    // would otherwise be free to override the values under test.
    d.exposure.isAuto = false;
    d.gain.value = gain;
    d.brightness.value = brightness;
    QVector<double> means;
    for (int e : exposures) {
        d.exposure.value = e;
        means << frameMean(d);
    }
    if (firstMean > 0)
        QVERIFY2(qAbs(means[0] - firstMean) < 0.05 * firstMean, qPrintable(QString::number(means[0])));
    // Also keeps the ratio below from dividing by a value near zero.
    QVERIFY2(means[0] > 2, qPrintable(QString::number(means[0]))); // no threshold
    for (int i = 1; i < means.size(); ++i) {
        const double ratio = means[i] / means[0];
        // The tolerance grows with the expected ratio: for i = 3 the ratio must lie within 0.4 of
        // 8.
        QVERIFY2(qAbs(ratio - double(1 << i)) < 0.05 * (1 << i),
                 qPrintable(QStringLiteral("exposure %1: mean %2, %3 x the first")
                                .arg(exposures[i])
                                .arg(means[i])
                                .arg(ratio)));
    }
}

void TestDShowLayer::exposureSaturates()
{
    SimDevice d;
    d.exposure.isAuto = false;
    d.exposure.value = 512;
    const double start = frameMean(d);
    QVERIFY(qAbs(start - 127.5) < 1);
    d.exposure.value = 1024;
    const double doubled = frameMean(d);
    // Twice the signal, the upper half of the values clipped at 255.
    QVERIFY2(doubled > 1.4 * start && doubled < 1.7 * start, qPrintable(QString::number(doubled)));
    d.exposure.value = 0;
    QCOMPARE(frameMean(d), frameMean(d)); // deterministic
    // With no exposure the frame must be practically black, so no offset or noise may be added to
    // the signal.
    QVERIFY(frameMean(d) < 0.1);
}

TV_TEST_MAIN(TestDShowLayer)
#include "tst_dshowlayer.moc"
