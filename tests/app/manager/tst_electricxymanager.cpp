/*
 * Checks the host for motorised XY stages: which plug-in it opens, what its calls do with and
 * without an open device, and how it is closed, released and used from several threads. The first
 * instance() call loads the folder and opens a device by itself, so plug-ins must be installed
 * before it. Tests then fetch the same plug-in object the host uses and compare its call log,
 * usually after clearing what loading wrote. This shows not only the returned values but exactly
 * which device calls were made, and in which order.
 */
#include "testkit.h"

#include "electricxymanager.h"
#include "stagefixture.h"

#include <QJsonArray>

#include <atomic>
#include <thread>

using ORVIK::GLOBAL::ElectricXYManager;

// Needed for the Call column of the data tables. It names the full type because the alias comes
// later, and it must stand outside any namespace.
Q_DECLARE_METATYPE(std::function<QVariant(ElectricXYManager &)>)

namespace {

using Call = std::function<QVariant(ElectricXYManager &)>;

} // namespace

// init and cleanup also run around every data row, so a row never sees the host or the plug-ins of
// the one before.
class TestElectricXYManager : public QObject
{
    Q_OBJECT

private:
    StageFixture::HostTestFolder<ElectricXYManager> m_plugins;

private slots:
    void init()
    {
        // Must succeed before anything is installed, since path() is only set here.
        QVERIFY(m_plugins.begin());
    }

    void cleanup()
    {
        // Closes the device as well as dropping the host. If the test already released its host,
        // there is nothing to close.
        m_plugins.closeHost();
    }

    void missingFolderLoadsNothing()
    {
        // Replaces the folder made by init before the first instance() call, which is when the
        // folder is read.
        ElectricXYManager::setPluginFolder(QDir::current().filePath("NoSuchFolder"));
        const std::shared_ptr<ElectricXYManager> host = ElectricXYManager::instance();
        QVERIFY(!host->IsOpen());
        QCOMPARE(host->loaderCount(), 0);
    }

    // The device is chosen by plug-in name, not by file name. The last two columns say whether
    // each plug-in's Open() was called at all.
    void firstNameInSortOrderWins_data()
    {
        QTest::addColumn<QString>("nameA");
        QTest::addColumn<bool>("opensA");
        QTest::addColumn<QString>("nameB");
        QTest::addColumn<bool>("opensB");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("openTriedA");
        QTest::addColumn<bool>("openTriedB");

        // Files libA.so and libB.so, scanned in that order.
        QTest::newRow("names in file order") << "Alpha" << true << "Beta" << true << "Alpha" << true << false;
        // Zeta is in the first file, but Beta sorts first and opens, so Zeta is never tried.
        QTest::newRow("names against file order") << "Zeta" << true << "Beta" << true << "Beta" << false << true;
        // Alpha is tried first and refuses, so the host goes on to Beta. Both logs then hold an
        // Open().
        QTest::newRow("first name fails to open") << "Alpha" << false << "Beta" << true << "Beta" << true << true;
    }

    void firstNameInSortOrderWins()
    {
        QFETCH(QString, nameA);
        QFETCH(bool, opensA);
        QFETCH(QString, nameB);
        QFETCH(bool, opensB);
        QFETCH(QString, expected);
        QFETCH(bool, openTriedA);
        QFETCH(bool, openTriedB);

        QVERIFY(StageFixture::install(m_plugins.path(), "fakexy", "libA", StageFixture::deviceConfig(nameA, opensA)));
        QVERIFY(StageFixture::install(m_plugins.path(), "fakexy", "libB", StageFixture::deviceConfig(nameB, opensB)));
        const std::shared_ptr<ElectricXYManager> host = ElectricXYManager::instance();
        QVERIFY(host->IsOpen());
        QCOMPARE(host->deviceName(), expected);
        // Both plug-ins stay listed, in sorted order, whichever one was opened.
        QStringList names{nameA, nameB};
        names.sort();
        QCOMPARE(host->pluginNames(), names);
        // The host has done its work by now, so the log already shows whether it tried this
        // plug-in.
        QCOMPARE(StageFixture::callLog(StageFixture::object(m_plugins.path(), "libA")).contains("Open()"), openTriedA);
        QCOMPARE(StageFixture::callLog(StageFixture::object(m_plugins.path(), "libB")).contains("Open()"), openTriedB);
    }

    void noneOpensLeavesHostClosed()
    {
        QVERIFY(StageFixture::install(m_plugins.path(), "fakexy", "libA", StageFixture::deviceConfig("Alpha", false)));
        const std::shared_ptr<ElectricXYManager> host = ElectricXYManager::instance();
        QVERIFY(!host->IsOpen());
        QCOMPARE(host->deviceName(), QString());
        // A move without an open device answers -1, so a caller can tell that nothing moved.
        QCOMPARE(host->MoveToX(10), -1);
        // The whole log is compared: one attempt, no close after the refusal, and no trace of the
        // move above.
        QCOMPARE(StageFixture::callLog(StageFixture::object(m_plugins.path(), "libA")), QStringList{"Open()"});
    }

    void deviceLessPluginKeepsOnlyItsLoader()
    {
        // The last argument sets the number of devices to 0. The plug-in loads, but it is not
        // listed and not opened.
        QVERIFY(StageFixture::install(m_plugins.path(), "fakexy", "libA", StageFixture::deviceConfig("Alpha", true, 0)));
        QVERIFY(StageFixture::install(m_plugins.path(), "fakez", "libZ", {{"name", "Larch-Z"}}));
        QVERIFY(TvTest::writeTextFile(m_plugins.path() + "/libgarbage.so", "not a library"));
        QVERIFY(TvTest::writeTextFile(m_plugins.path() + "/readme.txt", "text"));
        const std::shared_ptr<ElectricXYManager> host = ElectricXYManager::instance();
        QVERIFY(host->pluginNames().isEmpty());
        QVERIFY(!host->IsOpen());
        // Every file that gave an instance, of any kind, keeps its loader.
        QCOMPARE(host->loaderCount(), 2);
        host->UnloadPlugins();
        QCOMPARE(host->loaderCount(), 0);
    }

    // The neutral answers differ by call: moves give -1, but SetSpeed and Stop give 0, as they
    // also do with a device. A 0 from those two therefore does not prove that a device was there.
    void forwardersWithoutDevice_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("SetSpeed") << Call([](ElectricXYManager &h) { return QVariant(h.SetSpeed(1, 2)); }) << QVariant(0);
        QTest::newRow("Stop") << Call([](ElectricXYManager &h) { return QVariant(h.Stop()); }) << QVariant(0);
        QTest::newRow("MoveToX") << Call([](ElectricXYManager &h) { return QVariant(h.MoveToX(5)); }) << QVariant(-1);
        QTest::newRow("MoveToY") << Call([](ElectricXYManager &h) { return QVariant(h.MoveToY(5)); }) << QVariant(-1);
        QTest::newRow("GetXPosition") << Call([](ElectricXYManager &h) { return QVariant(h.GetXPosition()); }) << QVariant(0.0);
        QTest::newRow("GetYPosition") << Call([](ElectricXYManager &h) { return QVariant(h.GetYPosition()); }) << QVariant(0.0);
        QTest::newRow("GetXStatus") << Call([](ElectricXYManager &h) { return QVariant(h.GetXStatus()); }) << QVariant(0);
        QTest::newRow("GetYStatus") << Call([](ElectricXYManager &h) { return QVariant(h.GetYStatus()); }) << QVariant(0);
        // The limits are left as the caller set them, here 7 and 8, so callers must give both
        // variables a value beforehand.
        QTest::newRow("GetXLimits untouched") << Call([](ElectricXYManager &h) {
            double min = 7, max = 8;
            h.GetXLimits(&min, &max);
            return QVariant(QString("%1 %2").arg(min).arg(max));
        }) << QVariant("7 8");
        QTest::newRow("GetYLimits untouched") << Call([](ElectricXYManager &h) {
            double min = 7, max = 8;
            h.GetYLimits(&min, &max);
            return QVariant(QString("%1 %2").arg(min).arg(max));
        }) << QVariant("7 8");
        // Nothing is returned, so the row passes if the calls run through and the plug-in's log
        // stays empty. Close is included: closing a host that never opened is allowed.
        QTest::newRow("void forwarders") << Call([](ElectricXYManager &h) {
            h.SetMode(1, 2);
            h.SetXStep(3);
            h.SetYStep(3);
            h.JogX(1);
            h.JogY(2);
            h.Close();
            return QVariant(true);
        }) << QVariant(true);
    }

    void forwardersWithoutDevice()
    {
        QFETCH(Call, call);
        QFETCH(QVariant, expected);
        // Loaded but not opened: the plug-in must see no call at all.
        QVERIFY(StageFixture::install(m_plugins.path(), "fakexy", "libA", StageFixture::deviceConfig("Alpha", false)));
        const std::shared_ptr<ElectricXYManager> host = ElectricXYManager::instance();
        QObject *plugin = StageFixture::object(m_plugins.path(), "libA");
        // The failed attempt to open has already been logged, and it would hide what the call
        // under test does.
        StageFixture::clearCallLog(plugin);
        QCOMPARE(call(*host), expected);
        QCOMPARE(StageFixture::callLog(plugin), QStringList());
    }

    // Each row lists the exact device calls, in order, that one host call must cause.
    void forwardersReachTheDevice_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<QStringList>("log");
        // Both values go to both axes. They are not one value for X and one for Y, and SetSpeed
        // below works the same way.
        QTest::newRow("SetMode") << Call([](ElectricXYManager &h) { h.SetMode(1, 2); return QVariant(); })
                                 << QVariant() << QStringList{"SetXMode(1,2)", "SetYMode(1,2)"};
        QTest::newRow("SetSpeed") << Call([](ElectricXYManager &h) { return QVariant(h.SetSpeed(1000, 900)); })
                                  << QVariant(0) << QStringList{"SetXSpeed(1000,900)", "SetYSpeed(1000,900)"};
        QTest::newRow("Stop") << Call([](ElectricXYManager &h) { return QVariant(h.Stop()); })
                              << QVariant(0) << QStringList{"StopX()", "StopY()"};
        QTest::newRow("steps and jogs") << Call([](ElectricXYManager &h) {
            h.SetXStep(12.5);
            h.SetYStep(3);
            h.JogX(2);
            h.JogY(1);
            return QVariant();
        }) << QVariant() << QStringList{"SetXStep(12.5)", "SetYStep(3)", "JogX(2)", "JogY(1)"};
        // The device is asked whether it is ready before each move, and the move follows only if
        // it says yes.
        QTest::newRow("MoveToX ready") << Call([](ElectricXYManager &h) { return QVariant(h.MoveToX(250)); })
                                       << QVariant(0) << QStringList{"IsReady()", "MoveToX(250)"};
        // With the device not ready, the host answers -1 and the log ends at the question: MoveToY
        // is never passed on. The lambda captures nothing, so it finds the plug-in through the
        // host's own folder.
        QTest::newRow("MoveToY not ready") << Call([](ElectricXYManager &h) {
            QObject *plugin = StageFixture::object(ElectricXYManager::pluginFolder(), "libA");
            QMetaObject::invokeMethod(plugin, "setReady", Q_ARG(bool, false));
            return QVariant(h.MoveToY(250));
        }) << QVariant(-1) << QStringList{"IsReady()"};
        // The order matters: the device is closed first and disconnected after that.
        QTest::newRow("Close") << Call([](ElectricXYManager &h) {
            h.Close();
            return QVariant(h.IsOpen());
        }) << QVariant(false) << QStringList{"Close()", "Disconnect()"};
    }

    void forwardersReachTheDevice()
    {
        QFETCH(Call, call);
        QFETCH(QVariant, expected);
        QFETCH(QStringList, log);
        QJsonObject config = StageFixture::deviceConfig("Alpha");
        // The rows for the moves expect IsReady() in the log, so logging of queries is turned on.
        config.insert("logQueries", true);
        QVERIFY(StageFixture::install(m_plugins.path(), "fakexy", "libA", config));
        const std::shared_ptr<ElectricXYManager> host = ElectricXYManager::instance();
        QVERIFY(host->IsOpen());
        QObject *plugin = StageFixture::object(m_plugins.path(), "libA");
        // Removes the lines from loading and opening, so that the log can be compared as a whole.
        StageFixture::clearCallLog(plugin);
        QCOMPARE(call(*host), expected);
        QCOMPARE(StageFixture::callLog(plugin), log);
    }

    void closedHostCallsNothingMore()
    {
        QVERIFY(StageFixture::install(m_plugins.path(), "fakexy", "libA", StageFixture::deviceConfig("Alpha")));
        const std::shared_ptr<ElectricXYManager> host = ElectricXYManager::instance();
        QObject *plugin = StageFixture::object(m_plugins.path(), "libA");
        // Close writes to the log itself, so the log is cleared after it and not before.
        host->Close();
        StageFixture::clearCallLog(plugin);
        host->JogX(1);
        // A closed host answers like one that never had a device, and the empty log below shows
        // that the plug-in was not asked.
        QCOMPARE(host->GetXPosition(), 0.0);
        QCOMPARE(StageFixture::callLog(plugin), QStringList());
    }

    void releaseKeepsDeviceAndLoadsAgain()
    {
        QVERIFY(StageFixture::install(m_plugins.path(), "fakexy", "libA", StageFixture::deviceConfig("Alpha")));
        // current() only reports a host and never makes one, so it is null until instance() has
        // been called.
        QVERIFY(!ElectricXYManager::current());
        std::shared_ptr<ElectricXYManager> first = ElectricXYManager::instance();
        QCOMPARE(ElectricXYManager::current(), first);
        // Fetched while the host is alive. It also keeps the library loaded, so the same object
        // and its log are still there after the host has gone.
        QObject *plugin = StageFixture::object(m_plugins.path(), "libA");
        // Drops only the shared reference. The host lives on while this test holds its own
        // pointer.
        ElectricXYManager::release();
        QVERIFY(!ElectricXYManager::current());
        // The released host still works for whoever holds it.
        QVERIFY(first->IsOpen());
        // The last reference, so the host is destroyed here.
        first.reset();
        // Released without Close; the next host opens the same plug-in again.
        QCOMPARE(StageFixture::callLog(plugin), QStringList{"Open()"});
        const std::shared_ptr<ElectricXYManager> second = ElectricXYManager::instance();
        QVERIFY(second->IsOpen());
        // Two opens with no close between them, both in one log, show that the second host got the
        // same plug-in object.
        QCOMPARE(StageFixture::callLog(plugin), QStringList({"Open()", "Open()"}));
    }

    // Two threads read positions and states while this thread sends commands, as pollers and the
    // user interface would. It looks for crashes and hangs, so no exact position is expected.
    void pollersAndGuiCallsAtOnce()
    {
        QVERIFY(StageFixture::install(m_plugins.path(), "fakexy", "libA",
                                      {{"name", "Alpha"}, {"clock", "real"}}));
        const std::shared_ptr<ElectricXYManager> host = ElectricXYManager::instance();
        QVERIFY(host->IsOpen());
        std::atomic<bool> stop{false};
        std::atomic<int> polls{0};
        auto poll = [&] {
            while (!stop) {
                // The copied shared_ptr keeps the host alive for all four calls, even if it were
                // released in the meantime.
                if (std::shared_ptr<ElectricXYManager> current = ElectricXYManager::current()) {
                    current->GetXPosition();
                    current->GetYPosition();
                    current->GetXStatus();
                    current->GetYStatus();
                }
                ++polls;
            }
        };
        // From here to the joins no QVERIFY may be used: it could return early, and destroying a
        // std::thread that has not been joined ends the process.
        std::thread first(poll);
        std::thread second(poll);
        for (int i = 0; i < 200; ++i) {
            host->SetMode(2, 2);
            host->SetXStep(1);
            host->SetSpeed(100000, 100000);
            // Alternates between 1 and 2: i = 0 gives 1, i = 1 gives 2.
            host->JogX(i % 2 + 1);
            host->MoveToY(i);
            host->Stop();
        }
        // The 200 rounds may be over before the threads have really started. Waiting for 100 polls
        // makes sure that they ran.
        while (polls < 100)
            std::this_thread::yield();
        // Must come before the joins, because the pollers leave their loop only when they see it.
        stop = true;
        first.join();
        second.join();
        // The position depends on timing, so only a finite number is required.
        QVERIFY(std::isfinite(host->GetXPosition()));
    }
};

TV_TEST_MAIN(TestElectricXYManager)
#include "tst_electricxymanager.moc"
