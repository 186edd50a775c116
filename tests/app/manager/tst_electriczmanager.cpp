/*
 * Drives the Z-stage host against fake plug-in libraries that StageFixture puts into a folder
 * prepared before each test. A test writes a config for each library, calls instance() to get the
 * host, then compares the host's answers with the call log kept by the fake device. Libraries go
 * in before instance(), because the checks straight after it expect them to be loaded and
 * "Larch-Z" to have been tried. The later tests deal with waiting for a move (normal, bounded and
 * stuck) and with the order of shutdown.
 */
#include "testkit.h"

#include "electriczmanager.h"
#include "stagefixture.h"

#include <QJsonArray>

#include <functional>

using ORVIK::GLOBAL::ElectricZManager;

// Lets test data columns carry a callable inside a QVariant. The macro specialises a Qt template,
// so it stands outside any namespace, and it spells the type out because the alias Call is
// declared after it.
Q_DECLARE_METATYPE(std::function<QVariant(ElectricZManager &)>)

namespace {

using Call = std::function<QVariant(ElectricZManager &)>;

} // namespace

// Qt Test pairs a slot x_data() with x(): the first builds the rows, the second runs once per row,
// with init() and cleanup() around each run. Every row therefore starts with a new begin().
class TestElectricZManager : public QObject
{
    Q_OBJECT

private:
    StageFixture::HostTestFolder<ElectricZManager> m_plugins;

    // Finds the fake device by the base name given to install(). Through the QObject a test reads
    // or clears the call log and invokes the fake's own hooks by name, none of which go through
    // the host.
    QObject *plugin(const QString &base) { return StageFixture::object(m_plugins.path(), base); }

private slots:
    void init()
    {
        // A failure here makes Qt Test skip the test function, so no test body runs on a
        // half-prepared folder.
        QVERIFY(m_plugins.begin());
    }

    void cleanup()
    {
        // Runs after a failed check too, so a test that returns early from a QCOMPARE still gets
        // its host closed.
        m_plugins.closeHost();
    }

    // The main window's order: instance() tries "Larch-Z", then Open("")
    // tries "Thorlabs KDC101".
    void openOrder_data()
    {
        // larchOpens is handed to the fake's config and decides whether its Open succeeds. It has
        // no effect in rows where larchPresent is false.
        QTest::addColumn<bool>("larchPresent");
        QTest::addColumn<bool>("larchOpens");
        QTest::addColumn<bool>("thorlabsPresent");
        QTest::addColumn<QString>("afterInstance");
        QTest::addColumn<QString>("afterFallback");

        QTest::newRow("Larch-Z opens") << true << true << true << "Larch-Z" << "Larch-Z";
        // The refused open leaves the name empty after instance(), and the Open("") that follows
        // settles on the second name.
        QTest::newRow("Larch-Z fails") << true << false << true << "" << "Thorlabs KDC101";
        QTest::newRow("Larch-Z absent") << false << false << true << "" << "Thorlabs KDC101";
        QTest::newRow("only another name") << false << false << false << "" << "";
    }

    void openOrder()
    {
        QFETCH(bool, larchPresent);
        QFETCH(bool, larchOpens);
        QFETCH(bool, thorlabsPresent);
        QFETCH(QString, afterInstance);
        QFETCH(QString, afterFallback);

        // Installed in every row, so even the row with no known name has a plug-in loaded, and
        // that plug-in must stay unopened.
        QVERIFY(StageFixture::install(m_plugins.path(), "fakez", "libOther", StageFixture::deviceConfig("Other Z")));
        if (larchPresent)
            QVERIFY(StageFixture::install(m_plugins.path(), "fakez", "libLarch", StageFixture::deviceConfig("Larch-Z", larchOpens)));
        if (thorlabsPresent)
            QVERIFY(StageFixture::install(m_plugins.path(), "fakez", "libThorlabs", StageFixture::deviceConfig("Thorlabs KDC101")));

        const std::shared_ptr<ElectricZManager> host = ElectricZManager::instance();
        QCOMPARE(host->deviceName(), afterInstance);
        // The expected result comes from the name column: a non-empty name means a device is open.
        // In the first row the host is already open when Open("") is called, and it still has to
        // answer true.
        QCOMPARE(host->Open(QString()), !afterFallback.isEmpty());
        QCOMPARE(host->deviceName(), afterFallback);
        QCOMPARE(host->IsOpen(), !afterFallback.isEmpty());
        // A plug-in of any other name is loaded but never opened.
        QVERIFY(host->pluginNames().contains("Other Z"));
        QCOMPARE(StageFixture::callLog(plugin("libOther")), QStringList());
        // Once open, further Opens change nothing.
        if (host->IsOpen()) {
            // Asks for a name that is loaded and could be opened. The answer is true, yet in the
            // "Larch-Z fails" row the device remains "Thorlabs KDC101".
            QVERIFY(host->Open("Other Z"));
            QCOMPARE(host->deviceName(), afterFallback);
        }
    }

    void deviceLessPluginIsNotKept()
    {
        // The last argument, 0, makes the fake report no device. The plug-in loads as a proper Z
        // plug-in and is still dropped.
        QVERIFY(StageFixture::install(m_plugins.path(), "fakez", "libLarch", StageFixture::deviceConfig("Larch-Z", true, 0)));
        QVERIFY(StageFixture::install(m_plugins.path(), "fakexy", "libXY", {{"name", "XY"}}));
        // A text file with a library suffix has to be passed over without upsetting the scan.
        QVERIFY(TvTest::writeTextFile(m_plugins.path() + "/libgarbage.so", "not a library"));
        const std::shared_ptr<ElectricZManager> host = ElectricZManager::instance();
        QVERIFY(!host->IsOpen());
        QVERIFY(host->pluginNames().isEmpty());
        // Neither the device-less Z plug-in nor the XY one leaves a loader.
        QCOMPARE(host->loaderCount(), 0);
    }

    void forwardersWithoutDevice_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("GetPosition") << Call([](ElectricZManager &h) { return QVariant(h.GetPosition()); }) << QVariant(0.0);
        QTest::newRow("GetStatus") << Call([](ElectricZManager &h) { return QVariant(h.GetStatus()); }) << QVariant(0);
        // With no device there is nothing to wait for, so the wait counts as successful, not as a
        // timeout.
        QTest::newRow("WaitForMove") << Call([](ElectricZManager &h) { return QVariant(h.WaitForMove()); }) << QVariant(true);
        // The outputs start at 7 and 8 so that a forwarder writing zeros shows up as "0 0" instead
        // of "7 8".
        QTest::newRow("GetLimits untouched") << Call([](ElectricZManager &h) {
            double min = 7, max = 8;
            h.GetLimits(&min, &max);
            return QVariant(QString("%1 %2").arg(min).arg(max));
        }) << QVariant("7 8");
        // These calls return nothing. The true only fills the expected column, and the real check
        // is the empty call log afterwards.
        QTest::newRow("void forwarders") << Call([](ElectricZManager &h) {
            h.SetMode(2, 2);
            h.SetSpeed(1500, 2400);
            h.SetStep(1);
            h.MoveTo(10);
            h.Step(1);
            h.Stop();
            h.Close();
            return QVariant(true);
        }) << QVariant(true);
    }

    void forwardersWithoutDevice()
    {
        QFETCH(Call, call);
        QFETCH(QVariant, expected);
        // The fake is loaded but refuses to open, so a plug-in exists that a careless forwarder
        // could reach.
        QVERIFY(StageFixture::install(m_plugins.path(), "fakez", "libLarch", StageFixture::deviceConfig("Larch-Z", false)));
        const std::shared_ptr<ElectricZManager> host = ElectricZManager::instance();
        QObject *z = plugin("libLarch");
        // Drops whatever instance() caused while trying to open, so the log compared below holds
        // just what the tested call let through.
        StageFixture::clearCallLog(z);
        QCOMPARE(call(*host), expected);
        QCOMPARE(StageFixture::callLog(z), QStringList());
    }

    // The Z-stack's calls reach the drive in order, and each wait returns
    // with the move done (manual clock: the wait jumps to the move's end).
    void stackSequenceMovesTheDrive()
    {
        QJsonObject config = StageFixture::deviceConfig("Larch-Z");
        config.insert("z", QJsonObject{{"min", 0}, {"max", 1000}, {"start", 120}});
        QVERIFY(StageFixture::install(m_plugins.path(), "fakez", "libLarch", config));
        const std::shared_ptr<ElectricZManager> host = ElectricZManager::instance();
        QVERIFY(host->IsOpen());
        QObject *z = plugin("libLarch");
        StageFixture::clearCallLog(z);

        host->SetMode(2, 2);
        host->SetStep(12.5);
        host->SetSpeed(1500, 2400);
        host->MoveTo(170);
        QVERIFY(host->WaitForMove());
        QCOMPARE(host->GetPosition(), 170.0);
        QList<double> positions;
        for (int n = 0; n < 4; ++n) {
            // The 2 selects a direction, not a distance: each call moves down by the step of 12.5,
            // so 170 becomes 157.5, then 145, 132.5 and 120.
            host->Step(2);
            QVERIFY(host->WaitForMove());
            positions << host->GetPosition();
        }
        QCOMPARE(positions, QList<double>({157.5, 145.0, 132.5, 120.0}));
        // Position reads leave no entry in this log, although GetPosition() is called after every
        // wait. The list therefore shows the pairing of moves and waits.
        QCOMPARE(StageFixture::callLog(z),
                 QStringList({"SetMode(2,2)", "SetStep(12.5)", "SetSpeed(1500,2400)", "MoveTo(170)",
                              "WaitForMove()", "Step(2)", "WaitForMove()", "Step(2)", "WaitForMove()",
                              "Step(2)", "WaitForMove()", "Step(2)", "WaitForMove()"}));
    }

    void realClockWaitEndsWithTheMove()
    {
        QVERIFY(StageFixture::install(m_plugins.path(), "fakez", "libLarch",
                                      {{"name", "Larch-Z"}, {"clock", "real"}}));
        const std::shared_ptr<ElectricZManager> host = ElectricZManager::instance();
        host->SetSpeed(2000, 2000);
        host->MoveTo(40);
        // With the real clock the wait has to last as long as the motion. Reading 40 straight
        // afterwards shows that it did not return early.
        QVERIFY(host->WaitForMove());
        QCOMPARE(host->GetPosition(), 40.0);
        QVERIFY(host->GetStatus() != 2);
    }

    // A wait that never ends by itself meets the bound: the drive is
    // stopped and the call reports it.
    void hangingWaitMeetsTheBound()
    {
        QVERIFY(StageFixture::install(m_plugins.path(), "fakez", "libLarch", StageFixture::deviceConfig("Larch-Z")));
        const std::shared_ptr<ElectricZManager> host = ElectricZManager::instance();
        // Has to be set before the wait starts. Without it the test would sit through the default
        // bound, 60000 ms according to the setting test below.
        host->setWaitTimeoutMs(50);
        QObject *z = plugin("libLarch");
        // Mode 1 hangs the wait until Stop() arrives, and mode 0 restores normal waits.
        QMetaObject::invokeMethod(z, "hangWaitForMove", Q_ARG(int, 1));
        StageFixture::clearCallLog(z);
        host->MoveTo(100);
        QVERIFY(!host->WaitForMove());
        // The test never calls Stop() itself. The last entry comes from the host when its 50 ms
        // run out.
        QCOMPARE(StageFixture::callLog(z), QStringList({"MoveTo(100)", "WaitForMove()", "Stop()"}));
        // The stop ended the plug-in's wait, so the next wait is normal.
        QMetaObject::invokeMethod(z, "hangWaitForMove", Q_ARG(int, 0));
        host->MoveTo(10);
        QVERIFY(host->WaitForMove());
    }

    // A wait that not even Stop ends leaves its thread in the plug-in: the
    // plug-in then stays loaded, and later waits fail at once.
    void stuckWaitKeepsThePluginLoaded()
    {
        // No loader of the test's own holds the library here, so only the
        // host's decision keeps the plug-in alive.
        QJsonObject config = StageFixture::deviceConfig("Larch-Z");
        // A log file can be read without plugin(), whose loader would hold the library and hide
        // what the host decided.
        config.insert("log", "../stuck.log");
        // Mode 2, a wait that ignores Stop(), is set through the config for the same reason:
        // invoking the hook would need the object.
        config.insert("hangWaitForMove", 2);
        QVERIFY(StageFixture::install(m_plugins.path(), "fakez", "libLarch", config));
        const std::shared_ptr<ElectricZManager> host = ElectricZManager::instance();
        host->setWaitTimeoutMs(30);
        host->MoveTo(100);
        QVERIFY(!host->WaitForMove());
        // The first call used up the 30 ms. This one is refused without entering the plug-in,
        // hence the single WaitForMove entry in the log.
        QVERIFY(!host->WaitForMove());
        host->Close();
        host->UnloadPlugins();
        // The host holds no loader any more, yet the log has no Destroyed entry: it let go of the
        // loader without unloading the library.
        QCOMPARE(host->loaderCount(), 0);
        const QStringList log = StageFixture::textLines(QDir::current().filePath("stuck.log"));
        QCOMPARE(log.filter("WaitForMove").size(), 1);
        QCOMPARE(log.filter("Destroyed").size(), 0);
        QVERIFY(log.contains("Larch-Z gui Close()"));
        // Let the stuck thread go before the test ends.
        QObject *z = plugin("libLarch");
        int waiting = 0;
        QMetaObject::invokeMethod(z, "waitingCount", Q_RETURN_ARG(int, waiting));
        // One and not two, since the second WaitForMove() never reached the plug-in.
        QCOMPARE(waiting, 1);
        QMetaObject::invokeMethod(z, "releaseWaitForMove");
    }

    void waitBoundComesFromTheSetting_data()
    {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<int>("expected");
        // An invalid QVariant stands for an absent key. Zero, negative and non-numeric settings
        // give the same 60000, so just a positive number replaces the default.
        QTest::newRow("absent") << QVariant() << 60000;
        QTest::newRow("set") << QVariant(2500) << 2500;
        QTest::newRow("zero") << QVariant(0) << 60000;
        QTest::newRow("negative") << QVariant(-5) << 60000;
        QTest::newRow("text") << QVariant("soon") << 60000;
    }

    void waitBoundComesFromTheSetting()
    {
        QFETCH(QVariant, setting);
        QFETCH(int, expected);
        QVERIFY(TvTest::writeSettings({{"stage/wait_for_move_ms", setting}}));
        const std::shared_ptr<ElectricZManager> host = ElectricZManager::instance();
        QCOMPARE(host->waitTimeoutMs(), expected);
        // Writing an invalid value returns the key to the state of the "absent" row, so tests that
        // run later see the default bound.
        QVERIFY(TvTest::writeSettings({{"stage/wait_for_move_ms", QVariant()}}));
    }

    // Shutdown: Close then Disconnect, and unloading destroys the plug-in
    // only afterwards.
    void shutdownOrder()
    {
        QJsonObject config = StageFixture::deviceConfig("Larch-Z");
        // The file outlives the plug-in object, so it can still show the Destroyed entry once the
        // object is gone.
        config.insert("log", "../shutdown.log");
        QVERIFY(StageFixture::install(m_plugins.path(), "fakez", "libLarch", config));
        {
            const std::shared_ptr<ElectricZManager> host = ElectricZManager::instance();
            QVERIFY(host->IsOpen());
            host->Close();
            // The test asks for Close() and unloading only. The Disconnect() entry between them is
            // the host's own doing and must precede the destruction.
            host->UnloadPlugins();
        }
        QCOMPARE(StageFixture::textLines(QDir::current().filePath("shutdown.log")),
                 QStringList({"Larch-Z gui Open()", "Larch-Z gui Close()", "Larch-Z gui Disconnect()",
                              "Larch-Z gui Destroyed()"}));
    }
};

// The test class is declared in a .cpp, so its moc output has to be included after it for the
// Q_OBJECT parts to be defined.
TV_TEST_MAIN(TestElectricZManager)
#include "tst_electriczmanager.moc"
