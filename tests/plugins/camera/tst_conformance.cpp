/*
 * Runs a shared set of conformance checks over the camera plug-ins, and then over a stub with
 * selectable faults to show that the checks themselves catch errors. For a plug-in, subject()
 * bundles the loaded camera with hooks that plug, unplug, fail or resize its simulated device, and
 * plugins() runs one check per row on that bundle. For the stub, one object loaded in initTestCase
 * serves every row: brokenStub() sets the row's fault, runs all checks and looks for the expected
 * failure text. The simulated devices are shared state too, so the prepare hooks clear them first.
 */
#include "cameraplugintestutil.h"
#include "conformance.h"
#include "dshowlayer.h"
#include "fixtures.h"
#include "lucamsim.h"
#include "simusbcameras.h"
#include "testkit.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMetaObject>

using ORVIK::INTERFACES::DeviceHandle;
using ORVIK::INTERFACES::ICamera;
using TvTest::CameraConformance;
using TvTest::CameraSubject;
using TvTest::ConformanceCheck;

// QTest keeps column values as variants, so the enum must be a known metatype before addColumn and
// QFETCH can use it.
Q_DECLARE_METATYPE(ConformanceCheck)

namespace {

// A different size of PreviewList, the smallest, through SetCurrentPreviewSize.
bool switchPreviewSize(ICamera *camera, DeviceHandle handle)
{
    const QSize current = camera->GetCurrentPreviewIndex(handle);
    // A default QSize is invalid, so the first size other than the current one is always taken,
    // and later ones only if their area is smaller. With 64 x 48 current and 32 x 24 also listed,
    // target becomes 32 x 24.
    QSize target;
    for (const QSize &s : camera->PreviewList(handle)) {
        if (s != current && (!target.isValid() || s.width() * s.height() < target.width() * target.height()))
            target = s;
    }
    // When the list offers no other size, target is still invalid and the answer is false without
    // a call to the camera.
    return target.isValid() && camera->SetCurrentPreviewSize(handle, target);
}

DShowLayer::SimDevice smallUvcCamera()
{
    DShowLayer::SimDevice d;
    // Two capture sizes, so that there is another one to switch to in the size-change check.
    d.captureSizes = {{64, 48}, {32, 24}};
    d.stillSizes = {{64, 48}};
    d.framesPerSecond = 100;
    return d;
}

} // namespace

class TestConformance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void plugins_data();
    void plugins();
    void brokenStub_data();
    void brokenStub();

private:
    CameraSubject subject(const QString &name);
    QString fakecamCopy(const QString &as, const QJsonObject &config);

    // Shared by all brokenStub rows, so a fault set in one row stays until the next setFault call.
    QObject *m_stub = nullptr;
};

// Gives each configuration its own folder and library name, so the plain and the unplugging fake
// do not share a fakecam.json. The file is written before the path is returned, and so before the
// caller loads the library.
QString TestConformance::fakecamCopy(const QString &as, const QJsonObject &config)
{
    const QString folder = QDir::current().filePath(as);
    const QString path = TvTest::copyTestPlugin(QStringLiteral("libfakecam.so"), folder, as + ".so");
    TvTest::writeJsonFile(folder + "/fakecam.json", config);
    return path;
}

void TestConformance::initTestCase()
{
    QVERIFY2(QFileInfo::exists(TvTest::builtPlugin("libdshowsource.so")), "dshowsource not built");
    QVERIFY2(QFileInfo::exists(TvTest::builtPlugin("liblumenera_source.so")),
             "lumenera_source not built");
    // orvikcamera reads its settings from the working folder when the
    // Avocet plug-in loads it.
    QFile::copy(TvTest::binDir() + "/Setting.ini", QDir::current().filePath("Setting.ini"));
    m_stub = TvTest::pluginObject(TvTest::testPluginDir() + "/libbrokenstub.so");
    QVERIFY(m_stub);
}

// Builds the harness's view of one plug-in. A hook left unset here goes with a skipped row in
// plugins_data: the plain fake has no unplug or failStream, VyraCamera no failStream, and
// OrvikCameraPlugin no changeSize. Whoever adds or removes a hook must change the skips column as
// well, or plugins() fails on the mismatch.
CameraSubject TestConformance::subject(const QString &name)
{
    CameraSubject s;
    s.label = name;
    const QJsonObject fake{{"devices", QJsonArray{"Fake A"}}, {"mode", 2}, {"width", 8},
                           {"height", 4}, {"resizeAfter", 1000000}, {"resizeWidth", 6}, {"resizeHeight", 2},
                           {"intervalMs", 5}, {"log", ""}};
    if (name == "fakecam") {
        s.camera = TvTest::loadCameraPlugin(fakecamCopy("libfakeconf", fake));
        s.deviceName = "Fake A";
        s.changeSize = switchPreviewSize;
    } else if (name == "fakecam unplugging") {
        // Adds the key to a copy, so the plain fake's configuration stays without it.
        QJsonObject config = fake;
        config.insert("unplugAfter", 20);
        s.camera = TvTest::loadCameraPlugin(fakecamCopy("libfakeunplug", config));
        s.deviceName = "Fake A";
        s.unplug = []() { return true; }; // after its 20th frame
    } else if (name == "dshowsource") {
        s.camera = TvTest::loadCameraPlugin(TvTest::builtPlugin("libdshowsource.so"));
        s.deviceName = "UVC Camera";
        // Starts from a cleared layer, since an earlier check may have unplugged the device or
        // failed its stream.
        s.prepare = []() {
            DShowLayer::simClear();
            DShowLayer::simAddDevice(smallUvcCamera());
        };
        s.unplug = []() { return DShowLayer::simUnplug("UVC Camera"); };
        s.failStream = []() { return DShowLayer::simFailStream("UVC Camera"); };
        s.changeSize = switchPreviewSize;
    } else if (name == "VyraCamera" || name == "OrvikCameraPlugin") {
        const bool vyra = name == "VyraCamera";
        s.camera = TvTest::loadCameraPlugin(TvTest::builtPlugin("lib" + name + ".so"));
        s.deviceName = vyra ? QStringLiteral("OC Islay 2.3MP") : QStringLiteral("Avocet");
        s.opensAnyName = !vyra;
        // The id is known only once prepare has plugged the camera, and it changes if prepare runs
        // again. The hooks therefore share one int through the pointer they capture by value: it
        // outlives this function, and unplug and failStream read the latest id when they are
        // called.
        auto id = std::make_shared<int>(0);
        s.prepare = [id, vyra]() {
            // Clears the whole registry, because an Islay or Avocet from an earlier row may still
            // be plugged.
            Usb::Sim::unplugAll();
            *id = vyra ? TvTest::plugIslay() : TvTest::plugAvocet();
        };
        s.unplug = [id]() {
            Usb::Sim::unplug(*id);
            return true;
        };
        if (!vyra) {
            s.failStream = [id]() {
                Usb::SimFault fault;
                fault.stall = true;
                Usb::Sim::setFault(*id, 0x86, fault);
                return true;
            };
        }
        // The simulated Avocet streams 3840 x 2160 only.
        if (vyra)
            s.changeSize = switchPreviewSize;
    } else if (name == "lumenera_source") {
        s.camera = TvTest::loadCameraPlugin(TvTest::builtPlugin("liblumenera_source.so"));
        s.deviceName = "Lumenera_0";
        // Setting the format here also undoes the 32 x 24 that changeSize leaves behind, so a
        // prepared run starts at 64 x 48.
        s.prepare = []() {
            LucamSim::reset();
            LucamSim::setFormat(1, 64, 48);
            LucamSim::setFrameIntervalMs(1, 5);
        };
        s.unplug = []() {
            LucamSim::unplug(1);
            return true;
        };
        s.failStream = []() {
            LucamSim::failStream(1);
            return true;
        };
        // Lumenera sizes come from the camera's format, read by Play.
        s.changeSize = [](ICamera *camera, DeviceHandle handle) {
            // The order matters: the format is changed between Stop and Play, so that the new
            // stream picks up 32 x 24. The hook's answer is whether Play succeeded.
            camera->Stop(handle);
            LucamSim::setFormat(1, 32, 24);
            return camera->Play(handle);
        };
    }
    return s;
}

// Pairs every listed plug-in with every check the harness offers, so a check added there gets its
// rows here by itself. The skips column says which pairs the harness is expected to pass over.
void TestConformance::plugins_data()
{
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<ConformanceCheck>("check");
    QTest::addColumn<bool>("skips");
    const QStringList plugins{"fakecam", "dshowsource", "lumenera_source", "VyraCamera", "OrvikCameraPlugin"};
    for (const QString &p : plugins) {
        for (ConformanceCheck c : CameraConformance::checks()) {
            // The multi-model plug-in's stream errors come only as the SDK's
            // events; its unplug check covers them.
            const bool skips = (p == "fakecam" && (c == ConformanceCheck::ErrorEndsStream ||
                                                   c == ConformanceCheck::Unplug)) ||
                               (p == "VyraCamera" && c == ConformanceCheck::ErrorEndsStream) ||
                               (p == "OrvikCameraPlugin" && c == ConformanceCheck::SizeChange);
            QTest::newRow(qPrintable(p + ": " + CameraConformance::name(c))) << p << c << skips;
        }
    }
    // The plain fake's unplug row is expected to be skipped, so this copy, which unplugs by
    // itself, covers that check.
    QTest::newRow("fakecam unplugging: unplug")
        << QString("fakecam unplugging") << ConformanceCheck::Unplug << false;
}

void TestConformance::plugins()
{
    QFETCH(QString, plugin);
    QFETCH(ConformanceCheck, check);
    QFETCH(bool, skips);
    const CameraSubject s = subject(plugin);
    QVERIFY2(s.camera, qPrintable(plugin));
    const TvTest::ConformanceResult r = CameraConformance::run(s, check);
    // Compared in both directions: a check that is skipped unexpectedly fails the row, and so does
    // one that runs where a skip was expected. A hook that gets lost therefore cannot pass as a
    // quiet skip.
    QCOMPARE(r.skipped, skips);
    QVERIFY2(r.failures.isEmpty(), qPrintable(r.failures.join("; ")));
}

void TestConformance::brokenStub_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<ConformanceCheck>("fires"); // the check that must fail
    QTest::addColumn<QString>("failure");        // a text of its failures

    // The empty failure text marks the row without a fault. The check in its second column is then
    // only a filler, as brokenStub() tests for the empty text before it looks at fires.
    QTest::newRow("a correct stub passes every check")
        << QString() << ConformanceCheck::OpenStartStop << QString();
    QTest::newRow("openFails") << "openFails" << ConformanceCheck::OpenStartStop
                               << "Open(\"Stub A\") answered 0";
    QTest::newRow("pullMode") << "pullMode" << ConformanceCheck::OpenStartStop << "not a push mode";
    QTest::newRow("unknownHandleAnswers") << "unknownHandleAnswers" << ConformanceCheck::OpenStartStop
                                          << "GetDeviceStatus of an unknown handle";
    QTest::newRow("callbackAfterClose") << "callbackAfterClose" << ConformanceCheck::OpenStartStop
                                        << "after Close returned";
    QTest::newRow("overlappingCallbacks") << "overlappingCallbacks" << ConformanceCheck::CallbackOrder
                                          << "at once";
    QTest::newRow("callerThread") << "callerThread" << ConformanceCheck::CallbackOrder
                                  << "caller's thread";
    QTest::newRow("newObjectEachFrame") << "newObjectEachFrame" << ConformanceCheck::CallbackOrder
                                        << "same size";
    QTest::newRow("stillWithoutCapture") << "stillWithoutCapture" << ConformanceCheck::CallbackOrder
                                         << "without Capture";
    QTest::newRow("errorIgnored") << "errorIgnored" << ConformanceCheck::ErrorEndsStream
                                  << "went on after the stream error";
    QTest::newRow("unplugIgnored") << "unplugIgnored" << ConformanceCheck::Unplug
                                   << "went on after the unplug";
    QTest::newRow("framesAfterLost") << "framesAfterLost" << ConformanceCheck::Unplug
                                     << "after the lost-device report";
    QTest::newRow("freesOldFirst") << "freesOldFirst" << ConformanceCheck::SizeChange
                                   << "freed before the callback";
    QTest::newRow("sizeIgnored") << "sizeIgnored" << ConformanceCheck::SizeChange
                                 << "no live frame of a new size";
}

void TestConformance::brokenStub()
{
    QFETCH(QString, fault);
    QFETCH(ConformanceCheck, fires);
    QFETCH(QString, failure);
#if defined(__SANITIZE_ADDRESS__)
    if (fault == "freesOldFirst")
        QSKIP("under ASan the sanitizer itself reports the freed frame");
#endif
    // The stub is known here only as a QObject, so its methods are called by name. invokeMethod
    // answers false if no such method exists, which ends the row here instead of testing a stub
    // without its fault.
    QVERIFY(QMetaObject::invokeMethod(m_stub, "setFault", Q_ARG(QString, fault)));
    CameraSubject s;
    s.label = "brokenstub";
    s.camera = static_cast<ICamera *>(m_stub->qt_metacast(ORVIK_CAMERA_INTERFACE_IID));
    s.deviceName = "Stub A";
    s.boundMs = 3000;
    QObject *stub = m_stub;
    s.unplug = [stub]() { return QMetaObject::invokeMethod(stub, "unplug"); };
    s.failStream = [stub]() { return QMetaObject::invokeMethod(stub, "failStream"); };
    s.changeSize = switchPreviewSize;

    // None of the checks may be skipped, since the stub's subject sets the unplug, failStream and
    // changeSize hooks.
    for (ConformanceCheck c : CameraConformance::checks()) {
        const TvTest::ConformanceResult r = CameraConformance::run(s, c);
        QVERIFY(!r.skipped);
        // Without an expected failure, each check must pass. With a fault, only the check named in
        // fires is judged: for pullMode, OpenStartStop must report "not a push mode", while the
        // other checks run but their failures are not looked at, as one fault may disturb several.
        if (failure.isEmpty() || c != fires) {
            // Only the faulty check must fail; a correct stub passes all.
            if (failure.isEmpty())
                QVERIFY2(r.passed(), qPrintable(CameraConformance::name(c) + ": " + r.failures.join("; ")));
            continue;
        }
        QVERIFY2(!r.failures.isEmpty(), qPrintable(CameraConformance::name(c) + " did not fire"));
        // The failures are joined first, so the expected text may stand in any of them and further
        // failures beside it do no harm.
        QVERIFY2(r.failures.join("; ").contains(failure), qPrintable(r.failures.join("; ")));
    }
}

TV_TEST_MAIN(TestConformance)
#include "tst_conformance.moc"
