/*
 * Tests a camera plug-in through its ICamera interface as a host would use it: load() copies the
 * library into a fresh folder, puts a JSON config beside it and creates the plug-in object, then
 * the test opens a device, plays it and checks the results. In push mode frames reach
 * recordFrame() on the camera's thread, which stores copies in a Recorder and releases a semaphore
 * the test waits on; in pull mode Trigger() and Capture() return frames directly. Pixels are
 * compared with values computed from fakepattern.h, so a stale, shifted or flipped frame fails.
 * Functions outside the interface, such as the call log, are reached by name through the plug-in's
 * QObject. Tests close the device before they read a Recorder's lists, and cleanup() deletes the
 * cameras still listed in m_cameras.
 */
#include "testkit.h"

#include "fakepattern.h"
#include "fixtures.h"
#include "icamera.h"
#include "kxdata.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QPluginLoader>
#include <QSemaphore>
#include <QSignalSpy>

#include <atomic>

using ORVIK::GENERAL::KxData;
using ORVIK::INTERFACES::DeviceHandle;
using ORVIK::INTERFACES::ICamera;

namespace {

// A wait ends as soon as enough callbacks have come, so the full ten seconds pass only in a
// failing run.
const int kBoundMs = 10000; // hang guard for waits on the camera's thread

// What a host callback saw, filled on the camera's thread.
struct Recorder
{
    // Guards the three lists and previousReadable; the flags below are atomic because they are
    // used outside this lock.
    QMutex mutex;
    // One permit per finished callback, the null unplug frame included, so acquiring n means at
    // least n entries are recorded.
    QSemaphore arrived;
    QList<KxData *> frames; // pointers as delivered (null = unplug)
    // sizes and pixels run parallel to frames: index i in each describes the same callback. A null
    // frame adds an invalid QSize and an empty array to keep them aligned.
    QList<QSize> sizes;
    QList<QByteArray> pixels;
    bool previousReadable = true;
    // Set by the test once Close() has returned; callbacks that start later are counted in
    // afterClose.
    std::atomic<bool> closed{false};
    std::atomic<int> afterClose{0};
    std::atomic<bool> inCallback{false};
};

// Runs on the camera's thread, so it only records and leaves the checks to the test. The context
// is the Recorder given to SetCallback() or SetCaptureCallback().
bool recordFrame(void *context, KxData *frame)
{
    auto *r = static_cast<Recorder *>(context);
    r->inCallback = true;
    if (r->closed)
        ++r->afterClose;
    {
        QMutexLocker locker(&r->mutex);
        // Skipped for the first frame, around a null frame and while the same live object is
        // refilled. Two stills also differ, but there the previous one is still alive because the
        // test frees stills only at its end.
        if (frame && !r->frames.isEmpty() && r->frames.last() && r->frames.last() != frame) {
            // A size change: the previous object must still be intact while
            // this callback runs (a freed one trips the sanitizer here).
            KxData *previous = r->frames.last();
            // The last byte is read through a volatile so that the compiler can't drop the access.
            volatile unsigned char sink = previous->m_data[previous->m_len - 1];
            (void)sink;
            // Holds the result of the latest object change only, which is enough for a test with a
            // single resize.
            r->previousReadable = previous->m_width > 0;
        }
        r->frames.append(frame);
        r->sizes.append(frame ? QSize(frame->m_width, frame->m_height) : QSize());
        // A deep copy is needed because the camera refills one live object: with pointers alone,
        // all earlier entries would show the newest frame.
        r->pixels.append(frame ? QByteArray(reinterpret_cast<const char *>(frame->m_data),
                                            int(frame->m_len))
                               : QByteArray());
    }
    r->inCallback = false;
    // Released last, when the lists are complete and the mutex is free, so the woken test finds
    // the entry in place.
    r->arrived.release();
    return true;
}

// Builds the whole buffer of one frame: rows from the top, samples interleaved, no padding between
// rows. A 5 x 3 frame of 3 narrow channels gives exactly 45 bytes, so padded rows would fail the
// comparison by length alone.
QByteArray expectedPixels(const QSize &size, int channels, bool wide, int64_t frame, int seed)
{
    QByteArray bytes;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            for (int c = 0; c < channels; ++c) {
                if (wide) {
                    // pattern16 is base * 257, which puts the same byte in both halves: base 5
                    // gives 1285 = 0x0505. The comparison therefore holds for either byte order.
                    const uint16_t v = FakeCam::pattern16(x, y, c, frame, seed);
                    bytes.append(char(v & 0xff));
                    bytes.append(char(v >> 8));
                } else {
                    bytes.append(char(FakeCam::pattern8(x, y, c, frame, seed)));
                }
            }
        }
    }
    return bytes;
}

// Shorthand for the default frame type, three 8-bit channels, with the seed left at 0.
QByteArray rgbPixels(const QSize &size, int64_t frame, int seed = 0)
{
    return expectedPixels(size, 3, false, frame, seed);
}

} // namespace

class TestFakeCam : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each test function, and once per data row,
    // so no camera is carried over between rows.
    void init();
    void cleanup();

    // Qt Test pairs a slot with the one named the same plus "_data" and runs it once for each row
    // that one adds.
    void config_data();
    void config();
    void ownConfigNameComesFirst();
    void pushSendsPatternFramesInOneObject();
    void closeStopsDeliveryBeforeReturning();
    void sizeChangeKeepsOldFrameThroughCallback();
    void unplugSendsOneNullFrame();
    void stillsByCallbackAreNewObjects();
    void pullTriggerAndCapture();
    void pullSizeChangeFreesOldOnNextTrigger();
    void frameTypes_data();
    void frameTypes();
    void controlsKeepState();
    void openRefusesOtherNames();
    void defaultSlotsAreNotOverridden();
    void parameterTableAnswersByName();
    void scriptedJitterShiftsPattern_data();
    void scriptedJitterShiftsPattern();
    void scriptedFocusSweep();
    void scriptedExInfoOnce();
    void refusedOpenAndNamesPastCount();
    void callLogGoesToFileAndObject();
    void sizeListsStatusAndExposeRange_data();
    void sizeListsStatusAndExposeRange();

private:
    // A fresh copy of the plug-in with config beside it; null config bytes
    // leave the config file away.
    ICamera *load(const QByteArray &config, const QString &libraryName = QString());
    // toJson() never gives null bytes, so this overload writes a config file even for an empty
    // object.
    ICamera *load(const QJsonObject &config) { return load(QJsonDocument(config).toJson()); }
    QStringList callLog(ICamera *camera) const;
    // Null for a camera that load() did not create. The entry outlives a camera the test deletes
    // itself, so it must not be used after that delete.
    QObject *object(ICamera *camera) const { return m_objects.value(camera); }

    // Folder of the latest load() only; a test that loads twice loses the first path.
    QString m_folder;
    // Cameras that cleanup() will delete. A test that deletes one itself has to take it out, or it
    // would be deleted twice.
    QList<ICamera *> m_cameras;
    QHash<ICamera *, QObject *> m_objects;
    // Never reset, so folder names stay unique over the whole run: cam1, cam2 and so on.
    int m_copies = 0;
};

// Returns null when the copy, the config or the loading fails, which callers check with QVERIFY.
// The camera is entered in m_cameras and so belongs to cleanup().
ICamera *TestFakeCam::load(const QByteArray &config, const QString &libraryName)
{
    // A new path for each call matters because Qt shares one library, and its single root object,
    // among loaders of the same file. With a fixed path a second load could meet the first camera
    // and its config.
    m_folder = QDir::current().filePath(QStringLiteral("cam%1").arg(++m_copies));
    const QString library = TvTest::copyTestPlugin(
        QStringLiteral("libfakecam.so"), m_folder,
        libraryName.isEmpty() ? QStringLiteral("libfakecam.so") : libraryName);
    if (library.isEmpty())
        return nullptr;
    // Tests for null, not empty: QByteArray() means no file at all, while empty but non-null bytes
    // would still write one. The file is written before the library is loaded, so it is there
    // whenever the plug-in looks for it.
    if (!config.isNull() &&
        !TvTest::writeTextFile(QDir(m_folder).filePath(QStringLiteral("fakecam.json")), config))
        return nullptr;
    // Destroying a QPluginLoader does not unload its library, so the instance stays valid after
    // this local goes out of scope.
    QPluginLoader loader(library);
    QObject *instance = loader.instance();
    if (!instance) {
        qWarning("%s", qPrintable(loader.errorString()));
        return nullptr;
    }
    // qt_metacast() gives a void pointer already adjusted to the ICamera part of the object, which
    // is why a static_cast is right here. It gives null if the object does not declare this
    // interface id.
    auto *camera = static_cast<ICamera *>(instance->qt_metacast(ORVIK_CAMERA_INTERFACE_IID));
    if (camera) {
        m_cameras.append(camera);
        m_objects.insert(camera, instance);
    }
    return camera;
}

// Called by name because the test knows only ICamera, not the plug-in's class. A direct connection
// runs the call on this thread, so the returned list is filled in when invokeMethod() returns.
QStringList TestFakeCam::callLog(ICamera *camera) const
{
    QStringList log;
    QMetaObject::invokeMethod(object(camera), "callLog", Qt::DirectConnection,
                              Q_RETURN_ARG(QStringList, log));
    return log;
}

void TestFakeCam::init()
{
    m_cameras.clear();
    m_objects.clear();
}

void TestFakeCam::cleanup()
{
    for (ICamera *camera : m_cameras)
        delete camera;
    m_cameras.clear();
}

// Each row gives the config bytes, the values the plug-in should then report, and one text
// fragment per expected problem.
void TestFakeCam::config_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("family");
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("problems"); // a part of each expected problem

    // The device list expected whenever the config gives no usable one.
    const QStringList fakeA{QStringLiteral("Fake A")};
    // Null bytes make load() leave the file away; the defaults then apply and one problem is
    // reported.
    QTest::newRow("missing file") << QByteArray() << "FakeCam" << fakeA << 2
                                  << QStringList{"cannot read"};
    QTest::newRow("not JSON") << QByteArray("{ \"family\": ") << "FakeCam" << fakeA << 2
                              << QStringList{"is not a JSON object"};
    QTest::newRow("array") << QByteArray("[1, 2]") << "FakeCam" << fakeA << 2
                           << QStringList{"not an object"};
    QTest::newRow("empty object") << QByteArray("{}") << "FakeCam" << fakeA << 2 << QStringList();
    QTest::newRow("all good")
        << QByteArray(R"({"family": "Cams", "devices": ["One", "Two"], "mode": 0})") << "Cams"
        << QStringList{"One", "Two"} << 0 << QStringList();
    // Seven wrong values give seven problems. A list with one bad entry is refused as a whole:
    // ["A", 3] leaves "Fake A" in place and does not keep "A".
    QTest::newRow("wrong values keep defaults")
        << QByteArray(R"({"family": 5, "devices": ["A", 3], "mode": 7, "width": 0,
                          "height": 2.5, "type": "YUV", "still": "later"})")
        << "FakeCam" << fakeA << 2
        << QStringList{"\"family\"", "\"devices\"", "\"mode\"", "\"width\"", "\"height\"",
                       "\"type\"", "\"still\""};
    // A misspelt key is reported rather than ignored, and the key it was meant for keeps its
    // default.
    QTest::newRow("unknown key") << QByteArray(R"({"famly": "X"})") << "FakeCam" << fakeA << 2
                                 << QStringList{"unknown key \"famly\""};
    // An empty device list is valid: the count is 0 and no problem is reported, unlike a list with
    // wrong entries.
    QTest::newRow("no devices") << QByteArray(R"({"devices": []})") << "FakeCam" << QStringList()
                                << 2 << QStringList();
}

void TestFakeCam::config()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, family);
    QFETCH(QStringList, devices);
    QFETCH(int, mode);
    QFETCH(QStringList, problems);

    ICamera *camera = load(json);
    QVERIFY(camera);
    QCOMPARE(camera->GetName(), family);
    QCOMPARE(camera->ValidDeviceCount(), devices.size());
    for (int i = 0; i < devices.size(); ++i)
        QCOMPARE(camera->GetDeviceName(i), devices.at(i));
    // The index just past the last device gives a null string, also when there are no devices and
    // that index is 0.
    QCOMPARE(camera->GetDeviceName(devices.size()), QString());
    QCOMPARE(camera->GetSupportedModes(), QList<int>{mode});
    QCOMPARE(camera->GetTriggerMode(0), 0); // no device behind handle 0

    QStringList reported;
    QMetaObject::invokeMethod(object(camera), "configProblems", Qt::DirectConnection,
                              Q_RETURN_ARG(QStringList, reported));
    // Equal counts together with a match for each fragment mean that no unexpected problem was
    // reported either.
    QCOMPARE(reported.size(), problems.size());
    for (const QString &part : problems)
        QVERIFY2(!reported.filter(part).isEmpty(), qPrintable(reported.join('\n')));
}

// Covers both halves of the rule: a renamed library with no config of its own name falls back to
// fakecam.json, and one that has such a config uses it.
void TestFakeCam::ownConfigNameComesFirst()
{
    ICamera *camera = load(R"({"family": "Shared"})", QStringLiteral("libowncam.so"));
    QVERIFY(camera);
    QCOMPARE(camera->GetName(), QStringLiteral("Shared"));
    delete camera;
    // This camera is already deleted, so cleanup() must not see it again.
    m_cameras.clear();

    // A copy with a config of its own name prefers it to fakecam.json.
    const QString folder = QDir::current().filePath(QStringLiteral("owned"));
    const QString library =
        TvTest::copyTestPlugin(QStringLiteral("libfakecam.so"), folder, QStringLiteral("libx.so"));
    QVERIFY(!library.isEmpty());
    QVERIFY(TvTest::writeJsonFile(folder + "/fakecam.json", QJsonObject{{"family", "Shared"}}));
    QVERIFY(TvTest::writeJsonFile(folder + "/libx.json", QJsonObject{{"family", "Own"}}));
    // Loaded by hand because load() writes only fakecam.json, while this case needs two configs in
    // place before loading.
    QPluginLoader loader(library);
    auto *own = qobject_cast<ICamera *>(loader.instance());
    QVERIFY(own);
    // Entered for deletion only: object() has no entry for it, so callLog() can't be used on this
    // camera.
    m_cameras.append(own);
    QCOMPARE(own->GetName(), QStringLiteral("Own"));
}

void TestFakeCam::pushSendsPatternFramesInOneObject()
{
    ICamera *camera = load(QJsonObject{{"frames", 3}, {"intervalMs", 1}, {"seed", 5}});
    QVERIFY(camera);
    Recorder rec;
    const DeviceHandle handle = camera->Open(QStringLiteral("Fake A"));
    QCOMPARE(handle, DeviceHandle(1));
    QCOMPARE(camera->GetCurrentPreviewIndex(handle), QSize(4, 2));
    // Play comes before SetCallback on purpose. The first delivery must still be frame 0, so no
    // frame may be used up while there is nobody to receive it.
    QVERIFY(camera->Play(handle));
    camera->SetCallback(&rec, handle, recordFrame);
    QVERIFY(rec.arrived.tryAcquire(3, kBoundMs));
    camera->Close(handle);

    QMutexLocker locker(&rec.mutex);
    QCOMPARE(rec.frames.size(), 3);
    QVERIFY(rec.frames.at(0));
    // The same pointer each time shows that the live object is refilled, not replaced.
    QCOMPARE(rec.frames.at(1), rec.frames.at(0));
    QCOMPARE(rec.frames.at(2), rec.frames.at(0));
    // The frame number moves the pattern: with seed 5 the first sample is 505 mod 256 = 249 in
    // frame 0 and 518 mod 256 = 6 in frame 1.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(rec.pixels.at(i), expectedPixels(QSize(4, 2), 3, false, i, 5));
    QVERIFY(rec.pixels.at(0) != rec.pixels.at(1));
    const QStringList log = callLog(camera);
    QVERIFY(log.contains("Open Fake A"));
    QVERIFY(log.contains("Play 1"));
    QVERIFY(log.contains("SetCallback 1"));
    // Handle 1, frame index 2, then the size, so this is the third and last frame.
    QVERIFY(log.contains("~live 1 2 4x2"));
    QVERIFY(log.contains("Close 1"));
}

void TestFakeCam::closeStopsDeliveryBeforeReturning()
{
    ICamera *camera = load(QJsonObject{{"intervalMs", 1}});
    QVERIFY(camera);
    Recorder rec;
    const DeviceHandle handle = camera->Open(QStringLiteral("Fake A"));
    QVERIFY(handle);
    // Here the callback is set before Play, the reverse of the previous test; both orders have to
    // work.
    camera->SetCallback(&rec, handle, recordFrame);
    QVERIFY(camera->Play(handle));
    QVERIFY(rec.arrived.tryAcquire(2, kBoundMs));
    camera->Close(handle);
    // Set only now because callbacks that run while Close() is still waiting are allowed. From
    // here on each new one counts as a failure.
    rec.closed = true;
    QVERIFY(!rec.inCallback);
    // A second close and slots on the closed handle are harmless.
    camera->Close(handle);
    QVERIFY(!camera->Play(handle));
    QCOMPARE(camera->Trigger(handle), static_cast<KxData *>(nullptr));
    // Deleting the camera before reading the count takes in deliveries up to the very end of its
    // life.
    delete camera;
    m_cameras.clear();
    QCOMPARE(rec.afterClose.load(), 0);
}

void TestFakeCam::sizeChangeKeepsOldFrameThroughCallback()
{
    // With resizeAfter 2, frames 0 and 1 are 4 x 2 and frames 2 and 3 are 8 x 4.
    ICamera *camera = load(QJsonObject{{"frames", 4},
                                       {"intervalMs", 1},
                                       {"resizeAfter", 2},
                                       {"resizeWidth", 8},
                                       {"resizeHeight", 4}});
    QVERIFY(camera);
    Recorder rec;
    const DeviceHandle handle = camera->Open(QStringLiteral("Fake A"));
    // The size scripted for later is listed from the start, before the change happens.
    QCOMPARE(camera->PreviewList(handle), (QList<QSize>{QSize(4, 2), QSize(8, 4)}));
    camera->SetCallback(&rec, handle, recordFrame);
    QVERIFY(camera->Play(handle));
    QVERIFY(rec.arrived.tryAcquire(4, kBoundMs));
    QCOMPARE(camera->GetCurrentPreviewIndex(handle), QSize(8, 4));
    camera->Close(handle);

    QMutexLocker locker(&rec.mutex);
    QCOMPARE(rec.sizes, (QList<QSize>{QSize(4, 2), QSize(4, 2), QSize(8, 4), QSize(8, 4)}));
    // Comparing addresses is sound because the old object must still exist when the new one is
    // handed over, so its memory can't have been reused.
    QVERIFY(rec.frames.at(2) != rec.frames.at(1));
    QCOMPARE(rec.frames.at(3), rec.frames.at(2));
    QVERIFY(rec.previousReadable);
    // Frame numbers run on through a size change: the first large frame is number 2, not 0.
    QCOMPARE(rec.pixels.at(2), rgbPixels(QSize(8, 4), 2));
}

void TestFakeCam::unplugSendsOneNullFrame()
{
    ICamera *camera = load(QJsonObject{{"intervalMs", 1}, {"unplugAfter", 2}});
    QVERIFY(camera);
    Recorder rec;
    const DeviceHandle handle = camera->Open(QStringLiteral("Fake A"));
    camera->SetCallback(&rec, handle, recordFrame);
    QVERIFY(camera->Play(handle));
    // Two frames and the null one make three callbacks.
    QVERIFY(rec.arrived.tryAcquire(3, kBoundMs));
    QVERIFY(!camera->Play(handle)); // a lost device does not start again
    camera->Close(handle);

    QMutexLocker locker(&rec.mutex);
    QCOMPARE(rec.frames.size(), 3);
    QVERIFY(rec.frames.at(0));
    QVERIFY(rec.frames.at(1));
    QCOMPARE(rec.frames.at(2), static_cast<KxData *>(nullptr));
    QVERIFY(callLog(camera).contains("~unplug 1"));
}

void TestFakeCam::stillsByCallbackAreNewObjects()
{
    // A limit of 0 frames keeps the live stream silent, so what arrives can only be stills, whose
    // size is set apart from the preview size.
    ICamera *camera = load(QJsonObject{{"frames", 0}, {"stillWidth", 6}, {"stillHeight", 3}});
    QVERIFY(camera);
    Recorder live;
    Recorder stills;
    const DeviceHandle handle = camera->Open(QStringLiteral("Fake A"));
    camera->SetCallback(&live, handle, recordFrame);
    camera->SetCaptureCallback(&stills, handle, recordFrame);
    QVERIFY(camera->Play(handle));
    QCOMPARE(camera->GetCurrentCaptureIndex(handle), QSize(6, 3));
    // In push mode Capture() returns null even on success, because the still arrives through the
    // capture callback. Two requests in a row must give two stills, with neither merged nor
    // dropped.
    QCOMPARE(camera->Capture(handle, 0), static_cast<KxData *>(nullptr));
    QCOMPARE(camera->Capture(handle, 0), static_cast<KxData *>(nullptr));
    QVERIFY(stills.arrived.tryAcquire(2, kBoundMs));
    camera->Close(handle);

    QMutexLocker locker(&stills.mutex);
    QCOMPARE(stills.frames.size(), 2);
    QVERIFY(stills.frames.at(0) != stills.frames.at(1));
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(stills.sizes.at(i), QSize(6, 3));
        // Stills have their own frame numbers, starting at 0 in the order of the requests.
        QCOMPARE(stills.pixels.at(i), rgbPixels(QSize(6, 3), i));
    }
    // Stills are the host's: freeing them here must be safe and final.
    qDeleteAll(stills.frames);
    QCOMPARE(live.frames.size(), 0);
}

// Mode 0 is pull mode: no callback is set, and the returned pointers are the only way frames
// arrive.
void TestFakeCam::pullTriggerAndCapture()
{
    ICamera *camera = load(QJsonObject{{"mode", 0}, {"frames", 2}});
    QVERIFY(camera);
    const DeviceHandle handle = camera->Open(QStringLiteral("Fake A"));
    QVERIFY(handle);
    QCOMPARE(camera->GetTriggerMode(handle), 0);
    QCOMPARE(camera->Trigger(handle), static_cast<KxData *>(nullptr)); // not playing yet
    QVERIFY(camera->Play(handle));
    // The refused Trigger before Play used up no frame, so this one is still number 0.
    KxData *first = camera->Trigger(handle);
    QVERIFY(first);
    // Compared before the next Trigger, which overwrites this same object with frame 1.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(first->m_data), int(first->m_len)),
             rgbPixels(QSize(4, 2), 0));
    KxData *second = camera->Trigger(handle);
    QCOMPARE(second, first);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(second->m_data), int(second->m_len)),
             rgbPixels(QSize(4, 2), 1));
    QCOMPARE(camera->Trigger(handle), static_cast<KxData *>(nullptr)); // frames used up

    // The limit on live frames does not apply to stills, and the still is number 0 although two
    // live frames were taken.
    KxData *still = camera->Capture(handle, 0);
    QVERIFY(still);
    QVERIFY(still != first);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(still->m_data), int(still->m_len)),
             rgbPixels(QSize(4, 2), 0));
    // A still belongs to the caller and is deleted here; the live object stays the camera's and is
    // not.
    delete still;
    camera->Close(handle);
}

void TestFakeCam::pullSizeChangeFreesOldOnNextTrigger()
{
    ICamera *camera = load(QJsonObject{{"mode", 0},
                                       {"resizeAfter", 1},
                                       {"resizeWidth", 2},
                                       {"resizeHeight", 2}});
    QVERIFY(camera);
    const DeviceHandle handle = camera->Open(QStringLiteral("Fake A"));
    QVERIFY(camera->Play(handle));
    KxData *first = camera->Trigger(handle);
    QVERIFY(first);
    KxData *second = camera->Trigger(handle);
    QVERIFY(second);
    QVERIFY(second != first);
    QCOMPARE(QSize(second->m_width, second->m_height), QSize(2, 2));
    // The host may still read the previous object until it pulls again.
    QCOMPARE(first->m_width, 4);
    // The last byte of the old 4 x 2 frame is pixel (3, 1), channel 2: 3 * 7 + 31 + 2 * 85 = 222.
    QCOMPARE(int(first->m_data[first->m_len - 1]), int(FakeCam::pattern8(3, 1, 2, 0, 0)));
    // No later line may touch first, since this Trigger lets the camera free it.
    QCOMPARE(camera->Trigger(handle), second);
    camera->Close(handle);
}

void TestFakeCam::frameTypes_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("expectedType");
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("wide");

    QTest::newRow("RGB24") << "RGB24" << int(ORVIK::GENERAL::IMAGE_RGB24) << 3 << false;
    // The fourth channel follows the pattern as well and is not a constant alpha: with seed 2 its
    // first sample is (255 + 202) mod 256 = 201.
    QTest::newRow("RGBA32") << "RGBA32" << int(ORVIK::GENERAL::IMAGE_RGBA32) << 4 << false;
    QTest::newRow("GRAY8") << "GRAY8" << int(ORVIK::GENERAL::IMAGE_GRAY8) << 1 << false;
    QTest::newRow("GRAY16") << "GRAY16" << int(ORVIK::GENERAL::IMAGE_GRAY16) << 1 << true;
    QTest::newRow("RGB48") << "RGB48" << int(ORVIK::GENERAL::IMAGE_RGB48) << 3 << true;
}

void TestFakeCam::frameTypes()
{
    QFETCH(QString, type);
    QFETCH(int, expectedType);
    QFETCH(int, channels);
    QFETCH(bool, wide);

    // An odd width makes row padding show: a row of RGB24 is 15 bytes, which an alignment to 4
    // would turn into 16.
    ICamera *camera = load(QJsonObject{{"mode", 0}, {"type", type}, {"width", 5},
                                       {"height", 3}, {"seed", 2}});
    QVERIFY(camera);
    const DeviceHandle handle = camera->Open(QStringLiteral("Fake A"));
    QVERIFY(camera->Play(handle));
    KxData *frame = camera->Trigger(handle);
    QVERIFY(frame);
    QCOMPARE(int(frame->m_type), expectedType);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(frame->m_data), int(frame->m_len)),
             expectedPixels(QSize(5, 3), channels, wide, 0, 2));
    camera->Close(handle);
}

// Each control is set and read back; where a refused value is tried, the earlier one must stay.
void TestFakeCam::controlsKeepState()
{
    ICamera *camera = load(QJsonObject{{"frames", 0}});
    QVERIFY(camera);
    const DeviceHandle h = camera->Open(QStringLiteral("Fake A"));
    QVERIFY(h);

    QVERIFY(camera->SetGain(h, 42));
    // 256 is out of range for the gain, and the read that follows shows that 42 was not replaced.
    QVERIFY(!camera->SetGain(h, 256));
    QCOMPARE(camera->GetGain(h), 42);
    QVERIFY(camera->SetExposeValue(h, 12.5));
    QVERIFY(!camera->SetExposeValue(h, camera->GetExposeRange(h).second * 2));
    QCOMPARE(camera->GetExposeValue(h), 12.5);
    QVERIFY(camera->SetAutoExpose(h, true));
    QVERIFY(camera->IsAutoExpose(h));
    QVERIFY(camera->SetTargetBrightness(h, 99));
    QCOMPARE(camera->GetTargetBrightness(h), 99);
    QVERIFY(camera->SetAutoWhiteBalance(h, true));
    QVERIFY(camera->IsAutoWhiteBalance(h));
    QVERIFY(camera->SetWhiteBalance(h, 6500));
    QCOMPARE(camera->GetWhiteBalance(h), 6500);
    QVERIFY(camera->SetGammaValue(h, 80));
    QCOMPARE(camera->GetGammaValue(h), 80);
    QVERIFY(camera->SetWhiteBalanceRect(h, 1, 2, 3, 4));
    int x = 0, y = 0, w = 0, hh = 0;
    QVERIFY(camera->GetWhiteBalanceRect(h, &x, &y, &w, &hh));
    QCOMPARE(QRect(x, y, w, hh), QRect(1, 2, 3, 4));
    // One null output pointer makes the whole call fail instead of being written through.
    QVERIFY(!camera->GetWhiteBalanceRect(h, nullptr, &y, &w, &hh));
    QVERIFY(camera->SetTriggerMode(h, 2));
    QVERIFY(!camera->SetTriggerMode(h, 9));
    // Only sizes in the preview list are accepted, and this config leaves it at the single 4 x 2
    // entry.
    QVERIFY(!camera->SetCurrentPreviewSize(h, QSize(640, 480)));
    QVERIFY(camera->SetCurrentPreviewSize(h, QSize(4, 2)));
    QCOMPARE(camera->GetDeviceStatus(h), 1);

    camera->Close(h);
    QCOMPARE(camera->GetDeviceStatus(h), 0);
    QVERIFY(!camera->SetGain(h, 1));
    // A closed handle reads as 0 although the device still keeps 42, which comes back after the
    // next Open.
    QCOMPARE(camera->GetGain(h), 0);
    // Settings survive closing and opening the same device.
    const DeviceHandle again = camera->Open(QStringLiteral("Fake A"));
    QCOMPARE(again, h);
    QCOMPARE(camera->GetGain(again), 42);
    camera->Close(again);

    // Unknown handles answer defaults.
    QVERIFY(!camera->SetGain(99, 1));
    QCOMPARE(camera->GetCurrentPreviewIndex(99), QSize());
    QCOMPARE(camera->PreviewList(0), QList<QSize>());
}

void TestFakeCam::openRefusesOtherNames()
{
    ICamera *own = load(QJsonObject{{"devices", QJsonArray{"Fake A", "Fake B"}}});
    QVERIFY(own);
    QCOMPARE(own->Open(QString()), DeviceHandle(0));
    QCOMPARE(own->Open(QStringLiteral("Fake C")), DeviceHandle(0));
    // The handle is the device index plus 1, so the second name gives 2 and 0 is free to mean
    // refused.
    const DeviceHandle b = own->Open(QStringLiteral("Fake B"));
    QCOMPARE(b, DeviceHandle(2));
    QCOMPARE(own->Open(QStringLiteral("Fake B")), b); // already open: same handle
    own->Close(b);

    ICamera *any = load(QJsonObject{{"acceptAnyName", true}});
    QVERIFY(any);
    const DeviceHandle empty = any->Open(QString());
    QVERIFY(empty != 0);
    // An accepted unknown name gets a device of its own and does not share that of "Fake A". The
    // count below stays 1, so such extra devices are not listed.
    QVERIFY(empty != any->Open(QStringLiteral("Fake A")));
    QCOMPARE(any->ValidDeviceCount(), 1);
}

void TestFakeCam::defaultSlotsAreNotOverridden()
{
    ICamera *camera = load(QJsonObject{{"extendedSettings", true}});
    QVERIFY(camera);
    // Without an open device.
    QVERIFY(camera->HasExtendedSettings());
    camera->ShowPropertyDlg(nullptr);

    const DeviceHandle h = camera->Open(QStringLiteral("Fake A"));
    // FakeCamera does not override these four slots, so the base class answers. They leave no
    // trace in the log, since only overridden slots write to it.
    QCOMPARE(camera->Reserved52(), -1);
    QCOMPARE(camera->Reserved55(), -1);
    camera->SetMicroscopeBrightness(h, 3);
    camera->SetConfig(h, QJsonObject());
    camera->Close(h);
    const QStringList log = callLog(camera);
    QVERIFY(log.contains("HasExtendedSettings"));
    QVERIFY(log.contains("ShowPropertyDlg"));
    QVERIFY(log.filter("Microscope").isEmpty());
    QVERIFY(log.filter("SetConfig").isEmpty());
}

void TestFakeCam::parameterTableAnswersByName()
{
    ICamera *camera = load(QJsonObject{{"parameters", QJsonObject{{"Avocet", 31}, {"Godwit(B)", 12}}}});
    QVERIFY(camera);
    const DeviceHandle h = camera->Open(QStringLiteral("Fake A"));
    // A start value that is neither expected result shows whether GetParameter wrote anything at
    // all.
    int out = 77;
    camera->GetParameter(h, QStringLiteral("Avocet"), &out);
    QCOMPARE(out, 31);
    camera->GetParameter(h, QStringLiteral("avocet"), &out); // names are case-sensitive
    // An unknown name writes 0; it does not leave the previous 31 in place.
    QCOMPARE(out, 0);
    // A name missing from the config can still be set, and is then stored.
    camera->SetParameter(h, QStringLiteral("fps"), 5);
    camera->GetParameter(h, QStringLiteral("fps"), &out);
    QCOMPARE(out, 5);
    camera->Close(h);
    const QStringList log = callLog(camera);
    QVERIFY(log.contains("GetParameter 1 Avocet"));
    QVERIFY(log.contains("SetParameter 1 fps 5"));

    // A parameter value that is not a number is reported as one problem, and the plug-in still
    // loads.
    ICamera *bad = load(QJsonObject{{"parameters", QJsonObject{{"x", "text"}}}});
    QVERIFY(bad);
    QStringList problems;
    QMetaObject::invokeMethod(object(bad), "configProblems", Qt::DirectConnection,
                              Q_RETURN_ARG(QStringList, problems));
    QCOMPARE(problems.filter("parameters").size(), 1);
}

void TestFakeCam::scriptedJitterShiftsPattern_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::newRow("ramp") << "ramp";
    QTest::newRow("texture") << "texture";
}

// Two shifts over three frames show that the list starts again from its beginning. Both patterns
// are needed: the ramp also changes with the frame number, while the texture changes by the shift
// alone.
void TestFakeCam::scriptedJitterShiftsPattern()
{
    QFETCH(QString, pattern);
    const QSize size(12, 9);
    ICamera *camera = load(QJsonObject{{"mode", 0}, {"width", size.width()}, {"height", size.height()},
                                       {"type", "GRAY8"}, {"pattern", pattern}, {"seed", 3},
                                       {"jitter", QJsonArray{QJsonArray{0, 0}, QJsonArray{5, -3}}}});
    QVERIFY(camera);
    const DeviceHandle h = camera->Open(QStringLiteral("Fake A"));
    QVERIFY(camera->Play(h));
    const bool texture = pattern == "texture";
    const QPoint shifts[] = {QPoint(0, 0), QPoint(5, -3), QPoint(0, 0)};
    for (int n = 0; n < 3; ++n) {
        KxData *frame = camera->Trigger(h);
        QVERIFY(frame);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                // With the shift (5, -3), pixel (0, 0) shows source (-5, 3), so negative
                // coordinates are covered. There textureBase uses block -((5 + 3) / 4) = -2, where
                // plain integer division would give -1.
                const int sx = x - shifts[n].x();
                const int sy = y - shifts[n].y();
                const int want = texture ? FakeCam::textureBase(sx, sy, 0, 3)
                                         : FakeCam::patternBase(sx, sy, 0, n, 3);
                // GRAY8 has one byte per pixel and no row padding, so y * width + x is the byte
                // offset.
                QCOMPARE(int(frame->m_data[y * size.width() + x]), want);
            }
        }
    }
    camera->Close(h);
}

// Asking for focus bands gives the texture without setting "pattern". Its content is the same for
// all frame numbers, so only the sharp band moves.
void TestFakeCam::scriptedFocusSweep()
{
    const QSize size(12, 4);
    ICamera *camera = load(QJsonObject{{"mode", 0}, {"width", size.width()}, {"height", size.height()},
                                       {"type", "GRAY8"}, {"focusBands", 3}, {"seed", 2}});
    QVERIFY(camera);
    const DeviceHandle h = camera->Open(QStringLiteral("Fake A"));
    QVERIFY(camera->Play(h));
    // One frame more than there are bands, so that the wrap is seen: frame 3 is sharp in band 0
    // again.
    for (int n = 0; n < 4; ++n) {
        KxData *frame = camera->Trigger(h);
        QVERIFY(frame);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                // Restates the band rule without calling inFocus(): 12 columns in 3 bands are 4
                // columns each, so frame 1 is sharp in columns 4 to 7.
                const bool sharp = x / 4 == n % 3;
                const int want = sharp ? FakeCam::textureBase(x, y, 0, 2)
                                       : FakeCam::defocusedTextureBase(x, y, 0, 2);
                QCOMPARE(int(frame->m_data[y * size.width() + x]), want);
            }
        }
    }
    camera->Close(h);
}

void TestFakeCam::scriptedExInfoOnce()
{
    ICamera *camera = load(QJsonObject{{"mode", 0}, {"exInfoAfter", 1}, {"exInfoCode", 9}});
    QVERIFY(camera);
    // The string form of the signal is needed because the plug-in's class is unknown here.
    QSignalSpy spy(object(camera), SIGNAL(signal_exInfo(int)));
    const DeviceHandle h = camera->Open(QStringLiteral("Fake A"));
    QVERIFY(camera->Play(h));
    QVERIFY(camera->Trigger(h));
    // The spy is read straight after Trigger() with no event loop running, so the signal has to be
    // sent within the call. Frame 0 must not send it, frame 1 must, and frame 2 must not repeat
    // it.
    QCOMPARE(spy.count(), 0);
    QVERIFY(camera->Trigger(h));
    QVERIFY(camera->Trigger(h));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 9);
    camera->Close(h);
    QVERIFY(callLog(camera).contains("~exInfo 9"));
}

// A device that refuses to open is still counted; only Open() turns it away, with handle 0.
void TestFakeCam::refusedOpenAndNamesPastCount()
{
    ICamera *camera = load(QJsonObject{{"devices", QJsonArray{"One", "Two"}}, {"refuseOpen", QJsonArray{"Two"}}});
    QVERIFY(camera);
    QCOMPARE(camera->ValidDeviceCount(), 2);
    QCOMPARE(camera->GetDeviceName(2), QString());
    QCOMPARE(camera->GetDeviceName(-1), QString());
    QCOMPARE(camera->Open(QStringLiteral("Two")), DeviceHandle(0));
    const DeviceHandle h = camera->Open(QStringLiteral("One"));
    QCOMPARE(h, DeviceHandle(1));
    camera->Close(h);
}

void TestFakeCam::callLogGoesToFileAndObject()
{
    ICamera *camera = load(QJsonObject{{"frames", 0}, {"log", "calls.txt"}});
    QVERIFY(camera);
    // A relative log path is taken from the plug-in's folder, not from the current directory.
    const QString logFile = QDir(m_folder).filePath(QStringLiteral("calls.txt"));
    QString reportedPath;
    QMetaObject::invokeMethod(object(camera), "logPath", Qt::DirectConnection,
                              Q_RETURN_ARG(QString, reportedPath));
    QCOMPARE(reportedPath, logFile);

    const DeviceHandle h = camera->Open(QStringLiteral("Fake A"));
    QVERIFY(camera->SetGain(h, 10));
    camera->SetMirror(h, true);
    camera->SetAEAuxRect(h, QRect(1, 2, 3, 4));
    camera->Close(h);
    // The list is compared whole, so the limit of 0 frames matters: a "~live" line would break it.
    // It also shows that reading logPath is not logged.
    const QStringList expected{"Open Fake A", "SetGain 1 10", "SetMirror 1 true",
                               "SetAEAuxRect 1 1,2,3,4", "Close 1"};
    QCOMPARE(callLog(camera), expected);
    // "Destroyed" is logged while the object is being deleted, so it can be seen only in the file,
    // and only after this line.
    delete camera;
    m_cameras.clear();

    QFile file(logFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), (expected + QStringList{"Destroyed"}).join('\n') + '\n');
}


using SizeList = QList<QSize>;

void TestFakeCam::sizeListsStatusAndExposeRange_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<SizeList>("previews");
    QTest::addColumn<SizeList>("stills");
    QTest::addColumn<int>("status");
    QTest::addColumn<double>("exposeMin");
    QTest::addColumn<double>("exposeMax");
    QTest::addColumn<int>("problems");

    QTest::newRow("defaults") << QByteArray(R"({"frames": 0})") << SizeList{QSize(4, 2)}
                              << SizeList{QSize(4, 2)} << 1 << 0.1 << 1000.0 << 0;
    // An empty captureSizes list is valid and means no still sizes, unlike a missing key, which
    // gives the default size.
    QTest::newRow("set")
        << QByteArray(R"({"frames": 0, "previewSizes": [[1280, 720], [1920, 1080]],
                          "captureSizes": [], "deviceStatus": 3, "exposeRange": [0, 1000]})")
        << SizeList{QSize(1280, 720), QSize(1920, 1080)} << SizeList() << 3 << 0.0 << 1000.0 << 0;
    // Four wrong values, four problems: a width of 0, a size with one number, a status that is
    // text and a range whose start lies above its end.
    QTest::newRow("wrong values keep defaults")
        << QByteArray(R"({"frames": 0, "previewSizes": [[0, 5]], "captureSizes": [[3]],
                          "deviceStatus": "on", "exposeRange": [5, 1]})")
        << SizeList{QSize(4, 2)} << SizeList{QSize(4, 2)} << 1 << 0.1 << 1000.0 << 4;
}

void TestFakeCam::sizeListsStatusAndExposeRange()
{
    QFETCH(QByteArray, json);
    QFETCH(SizeList, previews);
    QFETCH(SizeList, stills);
    QFETCH(int, status);
    QFETCH(double, exposeMin);
    QFETCH(double, exposeMax);
    QFETCH(int, problems);

    ICamera *camera = load(json);
    QVERIFY(camera);
    QStringList reported;
    QMetaObject::invokeMethod(object(camera), "configProblems", Qt::DirectConnection,
                              Q_RETURN_ARG(QStringList, reported));
    QCOMPARE(reported.size(), problems);

    const DeviceHandle h = camera->Open(QStringLiteral("Fake A"));
    QVERIFY(h);
    QCOMPARE(camera->PreviewList(h), previews);
    QCOMPARE(camera->CaptureList(h), stills);
    QCOMPARE(camera->GetDeviceStatus(h), status);
    QCOMPARE(camera->GetExposeRange(h), qMakePair(exposeMin, exposeMax));
    // Only listed sizes and exposures inside the range are taken.
    for (const QSize &size : previews)
        QVERIFY(camera->SetCurrentPreviewSize(h, size));
    QVERIFY(!camera->SetCurrentPreviewSize(h, QSize(641, 479)));
    for (const QSize &size : stills)
        QVERIFY(camera->SetCurrentCaptureSize(h, size));
    QVERIFY(!camera->SetCurrentCaptureSize(h, QSize(641, 479)));
    // The upper end of the range is itself allowed. The two refused values after it must leave it
    // in place, as the read below checks.
    QVERIFY(camera->SetExposeValue(h, exposeMax));
    QVERIFY(!camera->SetExposeValue(h, exposeMax + 1));
    QVERIFY(!camera->SetExposeValue(h, exposeMin - 1));
    QCOMPARE(camera->GetExposeValue(h), exposeMax);
    camera->Close(h);
    QCOMPARE(camera->GetDeviceStatus(h), 0);
    // A refused call is logged too, with the value that was asked for: for a maximum of 1000 the
    // line is "SetExposeValue 1 1001".
    QVERIFY(callLog(camera).contains(QStringLiteral("SetExposeValue 1 %1").arg(exposeMax + 1)));
}

// The .moc include that follows is needed because TestFakeCam, a Q_OBJECT class, is declared in
// this source file and not in a header.
TV_TEST_MAIN(TestFakeCam)
#include "tst_fakecam.moc"
