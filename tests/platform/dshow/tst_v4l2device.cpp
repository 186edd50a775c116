/*
 * Tests the V4L2 back end of the DirectShow layer, first with a folder of entries that must not be
 * listed and then with a real camera if there is one. The back end and the scan root are settings
 * of the layer that stay in force between tests, so they are switched once at the start and put
 * back at the end. The camera test uses videoInputNames to choose a device, opens it by that name
 * through the camera plug-in, and follows live frames and a still through the counters in Frames.
 */
#include "dshow.h"
#include "icamera.h"
#include "kxdata.h"
#include "dshowlayer.h"
#include "testkit.h"

#include <QDir>
#include <QFile>
#include <QPluginLoader>

#include <atomic>

#include <cstring>
#include <unistd.h>

namespace {

// Lists the friendly names through the same COM calls a DirectShow program makes. The raw
// enumerator result goes out through result, because S_FALSE, meaning an empty category, can't be
// told from the list alone.
QStringList videoInputNames(HRESULT *result)
{
    ICreateDevEnum *devices = nullptr;
    CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                     reinterpret_cast<void **>(&devices));
    IEnumMoniker *monikers = nullptr;
    *result = devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0);
    devices->Release();
    QStringList names;
    IMoniker *m = nullptr;
    // The enumerator is null for an empty category, so it is checked before each use.
    while (monikers && monikers->Next(1, &m, nullptr) == S_OK) {
        IPropertyBag *bag = nullptr;
        m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void **>(&bag));
        VARIANT v;
        VariantInit(&v);
        // A device whose name can't be read is left out, so the list may be shorter than the
        // number of devices.
        if (SUCCEEDED(bag->Read(u"FriendlyName", &v, nullptr)))
            names.append(QString::fromUtf16(v.bstrVal));
        VariantClear(&v);
        bag->Release();
        m->Release();
    }
    if (monikers)
        monikers->Release();
    return names;
}

// Collects what the plug-in's callbacks report. The context pointer carries the Frames object,
// since the callbacks are static functions, and the members are atomic so that the test can poll
// them while callbacks run.
struct Frames
{
    std::atomic<int> count{0};
    std::atomic<int> stills{0};
    std::atomic<bool> stillOk{false};
    // Counts only non-null frames and does not delete them, unlike still.
    static bool live(void *context, ORVIK::GENERAL::KxData *frame)
    {
        if (frame)
            ++static_cast<Frames *>(context)->count;
        return true;
    }
    static bool still(void *context, ORVIK::GENERAL::KxData *frame)
    {
        auto *f = static_cast<Frames *>(context);
        // Checked before the delete, as the frame's fields are gone afterwards.
        f->stillOk = frame && frame->m_width > 0 && frame->m_type == ORVIK::GENERAL::IMAGE_RGB24;
        delete frame;
        // Raised last: the test waits for stills and then reads stillOk, which must be settled by
        // then.
        ++f->stills;
        return true;
    }
};

} // namespace

// The V4L2 back end: a scan root with nodes that are no capture devices,
// and a real camera when one is attached.
class TestV4l2Device : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void notCaptureNodes();
    void realDevice();
};

void TestV4l2Device::initTestCase()
{
    // Runs once before the tests, so that each enumeration below goes to V4L2 and not to the
    // simulated devices.
    DShowLayer::setBackend(DShowLayer::Backend::V4l2);
}

void TestV4l2Device::cleanupTestCase()
{
    // Undoes both settings, as notCaptureNodes and realDevice leave their own scan root behind.
    DShowLayer::setV4l2ScanRoot(std::string());
    DShowLayer::setBackend(DShowLayer::Backend::Simulated);
}

void TestV4l2Device::notCaptureNodes()
{
    // Regular files, a character device that is no video node, and names
    // that are no video<N>: nothing is listed, nothing crashes.
    QDir root(QDir::current().filePath("scanroot"));
    QVERIFY(QDir().mkpath(root.path()));
    // The first two names fit the pattern but are regular files; the other three don't fit it.
    for (const char *name : {"video0", "video10", "videox", "video", "webcam"}) {
        QFile f(root.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a device");
    }
    // This entry has a fitting name and leads to a character device, so it has to be rejected
    // because it does not act as a video device.
    QVERIFY(::symlink("/dev/null", qPrintable(root.filePath("video2"))) == 0);
    DShowLayer::setV4l2ScanRoot(root.path().toStdString());
    QCOMPARE(DShowLayer::v4l2ScanRoot(), root.path().toStdString());
    HRESULT hr = S_OK;
    QVERIFY(videoInputNames(&hr).isEmpty());
    QCOMPARE(hr, S_FALSE);
    // A folder that does not exist must give an empty list, just like one without cameras.
    DShowLayer::setV4l2ScanRoot("/no/such/folder");
    QVERIFY(videoInputNames(&hr).isEmpty());
}

void TestV4l2Device::realDevice()
{
    // Set explicitly, since the test before this one leaves the scan root at a folder that does
    // not exist.
    DShowLayer::setV4l2ScanRoot("/dev");
    // QDir::System is needed because device nodes are not regular files and would otherwise not be
    // listed.
    if (QDir("/dev").entryList({"video*"}, QDir::System).isEmpty())
        QSKIP("no /dev/video* device on this machine");
    HRESULT hr = S_OK;
    const QStringList names = videoInputNames(&hr);
    // Nodes may exist without any of them being a capture device, for example metadata nodes, so
    // this is a second reason to skip.
    if (names.isEmpty())
        QSKIP("the /dev/video* nodes here are no streaming capture devices");

    // The first capture device through the plug-in, opened by its card name.
    QPluginLoader loader(TvTest::binDir() + "/Plugins/libdshowsource.so");
    QObject *instance = loader.instance();
    QVERIFY2(instance, qPrintable(loader.errorString()));
    // Looks the interface up by its identifier string, so the test needs no class from the
    // plug-in. The result is a plain void pointer already adjusted to ICamera, which makes
    // static_cast the right cast.
    auto *camera = static_cast<ORVIK::INTERFACES::ICamera *>(
        instance->qt_metacast(ORVIK_CAMERA_INTERFACE_IID));
    QVERIFY(camera->ValidDeviceCount() >= 1);
    const ORVIK::INTERFACES::DeviceHandle h = camera->Open(names.first());
    QVERIFY2(h, qPrintable(names.first()));
    Frames frames;
    // Both callbacks are set before Play, so no early frame goes uncounted.
    camera->SetCallback(&frames, h, &Frames::live);
    camera->SetCaptureCallback(&frames, h, &Frames::still);
    QVERIFY(camera->Play(h));
    QTRY_VERIFY_WITH_TIMEOUT(frames.count >= 10, 20000);
    const int before = camera->GetTargetBrightness(h);
    // Chooses a value at least 64 away from the current one: 100 becomes 192 and 200 becomes 64. A
    // changed reading therefore can't be hidden by asking for the value already set.
    camera->SetTargetBrightness(h, before > 128 ? 64 : 192);
    // A starting value of 0 is let through, so the check does not insist on a change in that case.
    QVERIFY(camera->GetTargetBrightness(h) != before || before == 0);
    QVERIFY(!camera->Capture(h, 0));
    QTRY_VERIFY_WITH_TIMEOUT(frames.stills >= 1, 20000);
    QVERIFY(frames.stillOk);
    // Comes while frames is still in scope, because both callbacks hold its address.
    camera->Close(h);
}

TV_TEST_MAIN(TestV4l2Device)
#include "tst_v4l2device.moc"
