/*
 * Runs a camera manager against fake camera plug-ins and checks which plug-ins it keeps, which
 * names it lists, which device an open picks, and what it answers with no camera open. A test
 * first copies plug-ins and their JSON configs into the folder, and only then asks for the
 * manager, so that the manager finds them. Results are read in two ways: from the manager's return
 * values and signals, and from the text log each fake writes, which shows whether a call reached
 * it. The manager and the settings object are shared by the whole process, so both are put back to
 * a known state before each test.
 */
#include "testkit.h"

#include "cameramanager.h"
#include "fixtures.h"
#include "kxdata.h"
#include "recordinguimanager.h"
#include "settingsmanager.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>

#include <functional>

using ORVIK::GLOBAL::CameraManager;
using ORVIK::GLOBAL::SettingsManager;

// Needed before a std::function can be a test data column: QTest::addColumn and QFETCH store the
// value by its meta type.
Q_DECLARE_METATYPE(std::function<QVariant(CameraManager &)>)

namespace {

// Keeps order, empty strings and repeats, which the configs below rely on for device indexes and
// for the filter tests.
QJsonArray names(const QStringList &list)
{
    return QJsonArray::fromStringList(list);
}

// A fakecam copy <base>.so with <base>.json; its call log goes to
// <app folder>/<base>.log, outside the Plugins folder.
bool installCamera(const QString &pluginDir, const QString &base, QJsonObject config)
{
    // The config is taken by value, so these two keys are added to a private copy and replace any
    // value the caller gave.
    config.insert(QStringLiteral("log"), QStringLiteral("../%1.log").arg(base));
    config.insert(QStringLiteral("logFrames"), false);
    // The JSON is written only if the copy succeeded. False means that one of the two files is not
    // in place.
    return !TvTest::copyTestPlugin(QStringLiteral("libfakecam.so"), pluginDir, base + ".so").isEmpty()
           && TvTest::writeJsonFile(pluginDir + '/' + base + ".json", config);
}

// The lines a fake has logged so far, oldest first. Call it again after an action, because the
// returned list does not follow the file.
QStringList callLog(const QString &base)
{
    const QString text = QString::fromUtf8(TvTest::readFileBytes(QDir::current().filePath(base + ".log")));
    // Without SkipEmptyParts the newline at the end of the log would add an empty last entry, and
    // an empty log would give one entry instead of none.
    return text.split('\n', Qt::SkipEmptyParts);
}

} // namespace

// Qt Test runs init and cleanup around every test function, and again for every data row. A slot
// whose name ends in _data only supplies rows.
class TestCameraManager : public QObject
{
    Q_OBJECT

private:
    // Set by init. Tests must fill this folder before their first CameraManager::instance().
    QString m_pluginDir;

    // Four families ("A" twice) plus files that are no camera plug-in.
    void installFamilies()
    {
        // A failed QVERIFY in this helper returns only from the helper. The calling test is marked
        // as failed but still runs on.
        QVERIFY(installCamera(m_pluginDir, "libDirectShow",
                              {{"family", "DirectShow"}, {"devices", names({"Cam X", "DS2"})}}));
        // "Cam X" is offered by four plug-ins, so that the list must drop repeats and opening must
        // choose between them.
        QVERIFY(installCamera(m_pluginDir, "libA", {{"family", "A"}, {"devices", names({"Cam X", "A1"})}}));
        QVERIFY(installCamera(m_pluginDir, "libA2", {{"family", "A"}, {"devices", names({"Only A2"})}}));
        // "nullcam" and the empty name are there to be filtered out. "Broken" is listed like a
        // normal camera, but its open is refused.
        QVERIFY(installCamera(m_pluginDir, "libB",
                              {{"family", "B"},
                               {"devices", names({"Cam X", "nullcam", "", "Broken"})},
                               {"refuseOpen", names({"Broken"})}}));
        // "Virtual Camera" comes first here, so that finding it at the end of the list proves it
        // was moved.
        QVERIFY(installCamera(m_pluginDir, "libC",
                              {{"family", "C"},
                               {"devices", names({"Virtual Camera", "Cam X", "C1"})},
                               {"still", "capture"}}));
        // Has a library's suffix but not its content, so loading it must fail without stopping the
        // scan. The text file below has the wrong suffix as well.
        QVERIFY(TvTest::writeTextFile(m_pluginDir + "/libgarbage.so", "not a library"));
        QVERIFY(TvTest::writeTextFile(m_pluginDir + "/readme.txt", "text"));
    }

private slots:
    void init()
    {
        UiManagerRecord::instance().reset();
        m_pluginDir = QDir::current().filePath("Plugins");
        QDir(m_pluginDir).removeRecursively();
        // A log left by an earlier test would let a contains() check pass on an old line.
        for (const QString &log : QDir::current().entryList({"*.log"}, QDir::Files))
            QFile::remove(log);
        // Drops the held manager first, so that the next instance() is built from the folder set
        // below.
        CameraManager::release();
        CameraManager::setPluginFolder(m_pluginDir);
        // The settings object outlives a single test, and autoExposeAndLogSwitch turns this on in
        // some rows.
        SettingsManager::instance()->enable_avocet_log = false;
    }

    void cleanup()
    {
        CameraManager::release();
    }

    void missingFolderLoadsNothing()
    {
        // Replaces the folder from init before the manager exists. A missing folder must give a
        // manager that works but is empty, not a failure.
        CameraManager::setPluginFolder(QDir::current().filePath("NoSuchFolder"));
        const std::shared_ptr<CameraManager> manager = CameraManager::instance();
        QVERIFY(manager->pluginNames().isEmpty());
        QVERIFY(manager->CameraList().isEmpty());
        QVERIFY(!manager->Open("Cam X"));
        QVERIFY(manager->IsNull());
    }

    void familiesAndDuplicates()
    {
        installFamilies();
        const std::shared_ptr<CameraManager> manager = CameraManager::instance();
        // The second "A" (libA2, later in file-name order) is dropped; the
        // files that are no plug-in are skipped.
        QCOMPARE(manager->pluginNames(), QStringList({"A", "B", "C", "DirectShow"}));
    }

    // Plug-ins are taken in name order: A gives Cam X and A1, B adds Broken, C adds C1, and
    // DirectShow adds nothing because its one name is already there.
    void cameraListOrderAndFilter()
    {
        installFamilies();
        const std::shared_ptr<CameraManager> manager = CameraManager::instance();
        const QStringList list = manager->CameraList();
        // First-seen order, no empty name, no "nullcam", no name twice, one
        // DirectShow name at most (its "DS2" is never asked), "Virtual Camera" last.
        QCOMPARE(list, QStringList({"Cam X", "A1", "Broken", "C1", "Virtual Camera"}));
        // Index 1 is "DS2". Its absence from the log shows that the name was never requested, not
        // just filtered afterwards.
        QVERIFY(!callLog("libDirectShow").contains("GetDeviceName 1"));
        // Asked again, the same list: the order does not depend on hashing.
        QCOMPARE(manager->CameraList(), list);
    }

    void openPrefersOtherPluginOverDirectShow()
    {
        installFamilies();
        const std::shared_ptr<CameraManager> manager = CameraManager::instance();
        // A, B, C and DirectShow all offer this name. A opens it, and DirectShow must not even be
        // tried.
        QVERIFY(manager->Open("Cam X"));
        QCOMPARE(manager->GetName(), QString("A"));
        QVERIFY(callLog("libA").contains("Open Cam X"));
        QVERIFY(!callLog("libDirectShow").contains("Open Cam X"));
        // A successful open is remembered twice, in the settings object and in the stored
        // settings, so both are checked.
        QCOMPARE(SettingsManager::instance()->last_camere_name, QString("Cam X"));
        QCOMPARE(TvTest::readSetting("camera/last_camere_name").toString(), QString("Cam X"));
    }

    // The open plug-in and its handle belong together. A failed open must leave both as they were,
    // or later calls would send one plug-in's handle to another.
    void failedOpenKeepsPreviousPair()
    {
        installFamilies();
        const std::shared_ptr<CameraManager> manager = CameraManager::instance();
        QVERIFY(manager->Open("A1"));
        const auto handle = manager->currentHandle();
        QVERIFY(handle != 0);

        QVERIFY(!manager->Open("Broken"));
        // Shows that B was really asked and refused, so this is a failed open and not a name that
        // was not found.
        QVERIFY(callLog("libB").contains("Open Broken"));
        QCOMPARE(manager->GetName(), QString("A"));
        QCOMPARE(manager->currentHandle(), handle);
        // Setting a value after the failure shows where calls now go: to A with the old handle,
        // and not to B.
        manager->SetGain(12);
        QVERIFY(callLog("libA").contains(QStringLiteral("SetGain %1 12").arg(handle)));
        QVERIFY(!callLog("libB").join('\n').contains("SetGain"));

        // The other way to fail: no plug-in offers the name. The open camera stays here too.
        QVERIFY(!manager->Open("No such camera"));
        QCOMPARE(manager->GetName(), QString("A"));
    }

    void failedFirstOpenLeavesNoCamera()
    {
        installFamilies();
        const std::shared_ptr<CameraManager> manager = CameraManager::instance();
        // With no earlier camera to fall back on, a refused open must leave the manager empty, not
        // half set to B.
        QVERIFY(!manager->Open("Broken"));
        QVERIFY(manager->IsNull());
        QCOMPARE(manager->Capture(), static_cast<ORVIK::GENERAL::KxData *>(nullptr));
    }

    void captureNeedsOpenDevice()
    {
        installFamilies();
        const std::shared_ptr<CameraManager> manager = CameraManager::instance();
        QVERIFY(manager->Capture() == nullptr);
        QVERIFY(manager->Open("C1"));
        // The caller owns the returned image, so a unique_ptr deletes it.
        std::unique_ptr<ORVIK::GENERAL::KxData> still(manager->Capture());
        QVERIFY(still);
        manager->Close();
        QVERIFY(manager->IsNull());
        QCOMPARE(manager->currentHandle(), ORVIK::INTERFACES::DeviceHandle(0));
        // C1 stands third in libC's device list, and the close is logged with the number 3.
        QVERIFY(callLog("libC").contains("Close 3"));
        QVERIFY(manager->Capture() == nullptr);
    }

    // Each row holds one call and the neutral value it must return with no camera open. Results
    // are wrapped in QVariant so that one test body can compare them all.
    void forwardersWithoutCamera_data()
    {
        QTest::addColumn<std::function<QVariant(CameraManager &)>>("call");
        QTest::addColumn<QVariant>("expected");
        using Call = std::function<QVariant(CameraManager &)>;
        QTest::newRow("GetName") << Call([](CameraManager &m) { return QVariant(m.GetName()); })
                                 << QVariant(QString());
        QTest::newRow("GetDeviceName")
            << Call([](CameraManager &m) { return QVariant(m.GetDeviceName()); }) << QVariant(QString());
        QTest::newRow("PreviewList")
            << Call([](CameraManager &m) { return QVariant(m.PreviewList().size()); }) << QVariant(0);
        QTest::newRow("CaptureList")
            << Call([](CameraManager &m) { return QVariant(m.CaptureList().size()); }) << QVariant(0);
        QTest::newRow("Play") << Call([](CameraManager &m) { return QVariant(m.Play()); }) << QVariant(false);
        // The pointer is reduced to a null check, so that the row can hold a plain bool.
        QTest::newRow("Trigger")
            << Call([](CameraManager &m) { return QVariant(m.Trigger() == nullptr); }) << QVariant(true);
        QTest::newRow("GetTriggerMode")
            << Call([](CameraManager &m) { return QVariant(m.GetTriggerMode()); }) << QVariant(0);
        QTest::newRow("GetDeviceStatus")
            << Call([](CameraManager &m) { return QVariant(m.GetDeviceStatus()); }) << QVariant(0);
        // A default QSize is -1 by -1, so the expected answer is an invalid size and not 0 by 0.
        QTest::newRow("GetCurrentPreviewIndex")
            << Call([](CameraManager &m) { return QVariant(m.GetCurrentPreviewIndex()); })
            << QVariant(QSize());
        QTest::newRow("GetExposeValue")
            << Call([](CameraManager &m) { return QVariant(m.GetExposeValue()); }) << QVariant(0.0);
        QTest::newRow("GetExposeRange")
            << Call([](CameraManager &m) {
                   const QPair<double, double> r = m.GetExposeRange();
                   return QVariant(r.first == 0.0 && r.second == 0.0);
               })
            << QVariant(true);
        QTest::newRow("GetGain") << Call([](CameraManager &m) { return QVariant(m.GetGain()); })
                                 << QVariant(0);
        QTest::newRow("IsAutoWhiteBalance")
            << Call([](CameraManager &m) { return QVariant(m.IsAutoWhiteBalance()); }) << QVariant(false);
        QTest::newRow("GetParameter")
            << Call([](CameraManager &m) { return QVariant(m.GetParameter("Avocet")); }) << QVariant(0);
        QTest::newRow("HasExtendedSettings")
            << Call([](CameraManager &m) { return QVariant(m.HasExtendedSettings()); }) << QVariant(false);
        // These return nothing to compare. The row passes if they all run through without a camera
        // and libA's log stays the same.
        QTest::newRow("setters") << Call([](CameraManager &m) {
            m.SetGain(3);
            m.SetAutoExpose(true);
            m.SetMirror(true);
            m.SetParameter("x", 1);
            m.SetCurrentPreviewSize(QSize(8, 4));
            m.EnableEnhanceMode();
            m.ShowPropertyDlg(nullptr);
            m.ShowSelectedPropertyDlg(nullptr);
            return QVariant(true);
        }) << QVariant(true);
    }

    void forwardersWithoutCamera()
    {
        QFETCH(std::function<QVariant(CameraManager &)>, call);
        QFETCH(QVariant, expected);
        installFamilies();
        const std::shared_ptr<CameraManager> manager = CameraManager::instance();
        // Read after the manager is made, so that anything logged while loading is in both copies
        // and only the call under test can make a difference.
        const QStringList before = callLog("libA");
        QCOMPARE(call(*manager), expected);
        // No plug-in was asked anything.
        QCOMPARE(callLog("libA"), before);
    }

    void selectCamera()
    {
        installFamilies();
        const std::shared_ptr<CameraManager> manager = CameraManager::instance();
        // Selecting sets selectedPlugin() without Open having been called.
        manager->SelectCamera("C1");
        QVERIFY(manager->selectedPlugin());
        QCOMPARE(manager->selectedPlugin()->GetName(), QString("C"));
        // Offered by A, B, C and DirectShow: the last in key order wins.
        manager->SelectCamera("Cam X");
        QCOMPARE(manager->selectedPlugin()->GetName(), QString("DirectShow"));
        // An empty name clears the selection.
        manager->SelectCamera(QString());
        QVERIFY(!manager->selectedPlugin());
    }

    // All rows use the same plug-in family, so the different outcomes come from the device name
    // and the log setting. An empty triggerLine means that no such call may be logged.
    void autoExposeAndLogSwitch_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("avocetLog");
        QTest::addColumn<bool>("autoExpose");
        QTest::addColumn<QString>("triggerLine");
        // The last digit follows the log setting: 0 when it is off, 1 when it is on.
        QTest::newRow("avocet-log-off") << "Avocet Cam" << false << false << "SetTriggerMode 0 0";
        QTest::newRow("avocet-log-on") << "Avocet Cam" << true << false << "SetTriggerMode 0 1";
        QTest::newRow("curlew") << "Curlew WiFi 2" << false << false << QString();
        // The log setting is on here, yet no trigger call is expected, so the setting alone does
        // not cause one.
        QTest::newRow("other") << "Plain Cam" << true << true << QString();
    }

    void autoExposeAndLogSwitch()
    {
        QFETCH(QString, device);
        QFETCH(bool, avocetLog);
        QFETCH(bool, autoExpose);
        QFETCH(QString, triggerLine);
        QVERIFY(installCamera(m_pluginDir, "libavocet",
                              {{"family", "Avocet USB3"}, {"devices", names({device})}}));
        // Must be set before Open, during which the trigger call is made.
        SettingsManager::instance()->enable_avocet_log = avocetLog;
        const std::shared_ptr<CameraManager> manager = CameraManager::instance();
        // The spies must exist before Open, because the signals they count are sent while it runs.
        QSignalSpy autoSpy(manager.get(), &CameraManager::signal_isAutoExposeEnable);
        QSignalSpy unitSpy(manager.get(), &CameraManager::signal_sendUnit);
        QSignalSpy rangeSpy(manager.get(), &CameraManager::signal_sendCameraExposeRange);
        QVERIFY(manager->Open(device));
        QCOMPARE(autoSpy.count(), 1);
        QCOMPARE(autoSpy.at(0).at(0).toBool(), autoExpose);
        QCOMPARE(unitSpy.count(), 1);
        QCOMPARE(unitSpy.at(0).at(0).toString(), device);
        QCOMPARE(rangeSpy.count(), 1);
        const QStringList log = callLog("libavocet");
        QVERIFY(log.contains("EnableMaxBitDepth 1 false"));
        QVERIFY(log.contains("EnableGrayMode 1 false"));
        // The search text ends after the first number, so it finds the call with either last
        // digit.
        const bool hasTrigger = log.join('\n').contains("SetTriggerMode 0 ");
        QCOMPARE(hasTrigger, !triggerLine.isEmpty());
        if (!triggerLine.isEmpty())
            QVERIFY(log.contains(triggerLine));
    }

    void avocetFaultRelayed()
    {
        QVERIFY(installCamera(m_pluginDir, "libavocet",
                              {{"family", "Avocet USB3"},
                               {"devices", names({"Avocet Cam"})},
                               {"mode", 0},
                               {"exInfoAfter", 0},
                               {"exInfoCode", 7}}));
        const std::shared_ptr<CameraManager> manager = CameraManager::instance();
        QSignalSpy faults(manager.get(), &CameraManager::signal_cameraEx);
        QVERIFY(manager->Open("Avocet Cam"));
        QVERIFY(manager->Play());
        QVERIFY(manager->Trigger());
        QVERIFY(manager->Trigger());
        // Keeps the event loop running until the count is 1 or the wait times out, so a signal
        // delivered later is still seen.
        QTRY_COMPARE(faults.count(), 1);
    }

    void otherFamilyFaultNotConnected()
    {
        QVERIFY(installCamera(m_pluginDir, "libplain",
                              {{"family", "Plain"}, {"mode", 0}, {"exInfoAfter", 0}}));
        const std::shared_ptr<CameraManager> manager = CameraManager::instance();
        QSignalSpy faults(manager.get(), &CameraManager::signal_cameraEx);
        // The config names no devices, so this is a name the fake offers by itself.
        QVERIFY(manager->Open("Fake A"));
        QVERIFY(manager->Play());
        QVERIFY(manager->Trigger());
        // Delivers any queued signal first. Otherwise the count could be zero only because nothing
        // had arrived yet.
        QCoreApplication::processEvents();
        QCOMPARE(faults.count(), 0);
    }

    void countZeroAndEmptyNames()
    {
        QVERIFY(installCamera(m_pluginDir, "libnone", {{"family", "None"}, {"devices", names({})}}));
        QVERIFY(installCamera(m_pluginDir, "libDirectShow",
                              {{"family", "DirectShow"}, {"devices", names({})}}));
        const std::shared_ptr<CameraManager> manager = CameraManager::instance();
        QVERIFY(manager->CameraList().isEmpty());
        // DirectShow is asked for index 0 even with no device; it answers "".
        QVERIFY(callLog("libDirectShow").contains("GetDeviceName 0"));
        // DirectShow has just answered with an empty name, and an empty request must not be
        // matched with it.
        QVERIFY(!manager->Open(QString()));
    }
};

// The class with Q_OBJECT is defined in this .cpp file, so the .moc include after this line is
// needed to link.
TV_TEST_MAIN(TestCameraManager)
#include "tst_cameramanager.moc"
