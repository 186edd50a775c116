/*
 * Drives fake Z, XY and turret plug-ins through their public interfaces and checks what they
 * report. A test gets two handles on a freshly installed copy: the interface for the device calls,
 * and the plug-in's QObject, through which the test-only calls go by name. Motion is checked on a
 * manual clock, except in the test with polling threads: set up the axis, start a move, advance
 * the time, then compare exact positions. The status numbers used throughout are 2 while moving, 3
 * at rest between the limits, 4 at the upper limit, 5 at the lower one and 6 at the base point.
 */
#include "testkit.h"

#include "ielectriccontrol.h"
#include "ielectricxy.h"
#include "ielectricz.h"
#include "stagefixture.h"

#include <QJsonArray>
#include <QThread>

#include <atomic>
#include <cmath>
#include <thread>

using ORVIK::INTERFACES::IElectricXY;
using ORVIK::INTERFACES::IElectricZ;

// The simulated stage plug-ins themselves: their config, the motion model on
// the manual clock, the call log and the test hooks.
class TestSimulatedStages : public QObject
{
    Q_OBJECT

private:
    QString m_pluginDir;
    // Goes up with each installed copy and is part of its file name, so no test loads a copy that
    // another one has configured or moved.
    int m_count = 0;

    // A fresh copy with its config; the plug-in object and its interface.
    template <class Interface>
    Interface *load(const QString &kind, const QJsonObject &config, QObject **object = nullptr,
                    const char *iid = nullptr)
    {
        // The first fakez copy becomes "libfakez_1"; the library and its config share this base
        // name.
        const QString base = QStringLiteral("lib%1_%2").arg(kind).arg(++m_count);
        if (!StageFixture::install(m_pluginDir, kind, base, config))
            return nullptr;
        QObject *root = StageFixture::object(m_pluginDir, base);
        if (object)
            *object = root;
        // qt_metacast() returns a void pointer, so the compiler cannot check the cast: iid must be
        // the identifier of Interface. With the default null iid the result is null.
        return root ? static_cast<Interface *>(root->qt_metacast(iid)) : nullptr;
    }

    IElectricZ *loadZ(QJsonObject config, QObject **object = nullptr)
    {
        // Time then moves only through advance(), which makes positions exact. A config that names
        // its own clock keeps it.
        if (!config.contains("clock"))
            config.insert("clock", "manual");
        return load<IElectricZ>("fakez", config, object, ORVIK_ELECTRIC_Z_INTERFACE_IID);
    }

    static void advance(QObject *plugin, double ms)
    {
        // Called by name through the meta-object, so the test needs no header of the plug-in
        // class. The name and the argument type must match the plug-in's method exactly.
        QMetaObject::invokeMethod(plugin, "advanceClock", Q_ARG(double, ms));
    }

    static QStringList problems(QObject *plugin)
    {
        QStringList list;
        QMetaObject::invokeMethod(plugin, "configProblems", Q_RETURN_ARG(QStringList, list));
        return list;
    }

private slots:
    void initTestCase()
    {
        // Plug-in copies go below the current working directory; the folder has to exist before
        // the first load.
        m_pluginDir = QDir::current().filePath("Plugins");
        QVERIFY(QDir().mkpath(m_pluginDir));
    }

    void defaults()
    {
        QObject *object = nullptr;
        IElectricZ *z = loadZ({}, &object);
        QVERIFY(z);
        QCOMPARE(z->GetName(), QString("Larch-Z"));
        QCOMPARE(z->ValidDeviceCount(), 1);
        QVERIFY(z->Open());
        QVERIFY(z->Open()); // a second Open is allowed
        QCOMPARE(z->GetPosition(), 0.0);
        QCOMPARE(z->GetStatus(), 6); // at the base point
        QVERIFY(problems(object).isEmpty());
        // The getters called above leave no entry; concurrentCalls() relies on that too when it
        // counts the log.
        QCOMPARE(StageFixture::callLog(object), QStringList({"Open()", "Open()"}));
    }

    void badConfigKeepsDefaults_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("problemCount");
        QTest::newRow("not JSON") << QByteArray("{oops") << 1;
        QTest::newRow("array") << QByteArray("[1,2]") << 1;
        QTest::newRow("unknown key") << QByteArray(R"({"speed": 3})") << 1;
        // One problem for each of the four keys, so reading goes on after the first bad value.
        QTest::newRow("wrong types") << QByteArray(R"({"name": 5, "devices": "two", "open": 1, "clock": "fast"})") << 4;
        QTest::newRow("negative devices") << QByteArray(R"({"devices": -1})") << 1;
        QTest::newRow("bad axis") << QByteArray(R"({"z": {"min": 10, "max": 0}})") << 1;
        // Two problems: "min" is not a number and "top" is not an axis key.
        QTest::newRow("axis not a number") << QByteArray(R"({"z": {"min": "low", "top": 1}})") << 2;
        // The key itself is refused here, as its object is empty.
        QTest::newRow("axis of XY on Z") << QByteArray(R"({"x": {}})") << 1;
        QTest::newRow("bad hang") << QByteArray(R"({"hangWaitForMove": 7})") << 1;
    }

    void badConfigKeepsDefaults()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, problemCount);
        const QString base = QStringLiteral("libfakez_bad%1").arg(++m_count);
        // Installed by hand because StageFixture::install() takes a QJsonObject, which cannot hold
        // broken JSON or a top-level array. Both files are in place before the plug-in object is
        // fetched.
        QVERIFY(!TvTest::copyTestPlugin("libfakez.so", m_pluginDir, base + ".so").isEmpty());
        QVERIFY(TvTest::writeTextFile(m_pluginDir + '/' + base + ".json", json));
        QObject *object = StageFixture::object(m_pluginDir, base);
        auto *z = static_cast<IElectricZ *>(object->qt_metacast(ORVIK_ELECTRIC_Z_INTERFACE_IID));
        QCOMPARE(problems(object).size(), problemCount);
        QCOMPARE(z->GetName(), QString("Larch-Z"));
        QCOMPARE(z->ValidDeviceCount(), 1);
        double min = 0, max = 0;
        // For the row with min 10 and max 0 this shows that neither value was taken over.
        z->GetLimits(&min, &max);
        QCOMPARE(min, -50000.0);
        QCOMPARE(max, 50000.0);
    }

    void configured()
    {
        QObject *object = nullptr;
        IElectricZ *z = loadZ({{"name", "Thorlabs KDC101"},
                               {"devices", 0},
                               {"open", false},
                               {"z", QJsonObject{{"min", -10}, {"max", 90}, {"start", 40}, {"base", 40}}}},
                              &object);
        QCOMPARE(z->GetName(), QString("Thorlabs KDC101"));
        QCOMPARE(z->ValidDeviceCount(), 0);
        // A refused Open() does not silence the device: limits, position and status are still
        // answered below.
        QVERIFY(!z->Open());
        double min = 0, max = 0;
        z->GetLimits(&min, &max);
        QCOMPARE(min, -10.0);
        QCOMPARE(max, 90.0);
        QCOMPARE(z->GetPosition(), 40.0);
        // The status is 6 because start and base are both 40; the base point need not be 0.
        QCOMPARE(z->GetStatus(), 6);
        // Either pointer may be null; the check is that the call returns.
        z->GetLimits(nullptr, nullptr);
    }

    // Motion on the manual clock: speed in um/s, so 100 ms at 1000 um/s is
    // 100 um.
    void motion_data()
    {
        // Mode 2 travels one step, while mode 1 runs on to the limit whatever the step is.
        // Direction 1 raises the position and 2 lowers it.
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("step");
        QTest::addColumn<int>("direction");
        QTest::addColumn<double>("afterHalf");
        QTest::addColumn<double>("atEnd");
        QTest::addColumn<int>("endStatus");
        // Axis -500..500 from 0; 1000 um/s; half = 100 ms, end = 10 s.
        QTest::newRow("step forward") << 2 << 150.0 << 1 << 100.0 << 150.0 << 3;
        QTest::newRow("step reverse") << 2 << 150.0 << 2 << -100.0 << -150.0 << 3;
        // The step would end at 800, so the axis stops at 500 and reports the limit instead of a
        // finished step.
        QTest::newRow("step into the limit") << 2 << 800.0 << 1 << 100.0 << 500.0 << 4;
        QTest::newRow("continuous forward") << 1 << 1.0 << 1 << 100.0 << 500.0 << 4;
        QTest::newRow("continuous reverse") << 1 << 1.0 << 2 << -100.0 << -500.0 << 5;
        // Direction 3 starts no move, so the axis stays at its base point with status 6.
        QTest::newRow("unknown direction") << 2 << 150.0 << 3 << 0.0 << 0.0 << 6;
    }

    void motion()
    {
        QFETCH(int, mode);
        QFETCH(double, step);
        QFETCH(int, direction);
        QFETCH(double, afterHalf);
        QFETCH(double, atEnd);
        QFETCH(int, endStatus);
        QObject *object = nullptr;
        IElectricZ *z = loadZ({{"z", QJsonObject{{"min", -500}, {"max", 500}}}}, &object);
        z->SetMode(mode, 2);
        z->SetStep(step);
        z->SetSpeed(1000, 1000);
        z->Step(direction);
        advance(object, 100);
        QCOMPARE(z->GetPosition(), afterHalf);
        // The row that never moves is left out, as its status is not 2.
        if (afterHalf != 0.0)
            QCOMPARE(z->GetStatus(), 2);
        advance(object, 10000);
        QCOMPARE(z->GetPosition(), atEnd);
        QCOMPARE(z->GetStatus(), endStatus);
    }

    void stopAndAbsoluteMoves()
    {
        QObject *object = nullptr;
        IElectricZ *z = loadZ({{"z", QJsonObject{{"min", 0}, {"max", 300}, {"start", 100}}}}, &object);
        z->SetSpeed(500, 0);
        z->MoveTo(250);
        advance(object, 100);
        z->Stop();
        // Without the stop, this second would carry the axis on to 250. It stays at 150: 100 ms at
        // 500 um/s is 50 um from the start at 100.
        advance(object, 1000);
        QCOMPARE(z->GetPosition(), 150.0);
        QCOMPARE(z->GetStatus(), 3);
        // Targets beyond the limits stop at the limit; NaN moves nothing.
        z->MoveTo(1e9);
        // Nothing advances the manual clock here, so WaitForMove() itself has to bring the move to
        // its end.
        z->WaitForMove();
        QCOMPARE(z->GetPosition(), 300.0);
        QCOMPARE(z->GetStatus(), 4);
        z->MoveTo(std::nan(""));
        z->WaitForMove();
        QCOMPARE(z->GetPosition(), 300.0);
        // An unusable speed keeps the last one.
        z->SetSpeed(-1, 0);
        z->SetSpeed(std::nan(""), 0);
        z->MoveTo(200);
        advance(object, 100);
        // Still 500 um/s: 100 ms takes the axis from 300 down to 250.
        QCOMPARE(z->GetPosition(), 250.0);
        // A new speed applies from now on, not to the distance covered.
        z->SetSpeed(1000, 0);
        // 20 ms at the new 1000 um/s is 20 um, from 250 to 230. Counting the whole 120 ms at the
        // new speed would already have reached 200.
        advance(object, 20);
        QCOMPARE(z->GetPosition(), 230.0);
        advance(object, 30);
        QCOMPARE(z->GetPosition(), 200.0);
        QCOMPARE(z->GetStatus(), 3);
    }

    void hooks()
    {
        QObject *object = nullptr;
        IElectricZ *z = loadZ({}, &object);
        QMetaObject::invokeMethod(object, "forceStatus", Q_ARG(int, 42));
        QCOMPARE(z->GetStatus(), 42);
        // -1 ends the forcing and the status comes from the motion model again.
        QMetaObject::invokeMethod(object, "forceStatus", Q_ARG(int, -1));
        QCOMPARE(z->GetStatus(), 6);
        QMetaObject::invokeMethod(object, "forcePosition", Q_ARG(double, std::nan("")));
        QVERIFY(std::isnan(z->GetPosition()));
        QMetaObject::invokeMethod(object, "clearForcedPosition");
        QCOMPARE(z->GetPosition(), 0.0);
    }

    void hangingWaitReleasedByStop()
    {
        QObject *object = nullptr;
        IElectricZ *z = loadZ({}, &object);
        // WaitForMove() now blocks even though no move is under way.
        QMetaObject::invokeMethod(object, "hangWaitForMove", Q_ARG(int, 1));
        std::thread waiter([z] { z->WaitForMove(); });
        int waiting = 0;
        // Stop() must not come before the other thread is inside the wait, or the log order
        // checked below would not be certain.
        while (waiting == 0) {
            QMetaObject::invokeMethod(object, "waitingCount", Q_RETURN_ARG(int, waiting));
            std::this_thread::yield();
        }
        z->Stop();
        // Returns only if Stop() released the wait; otherwise the test hangs here.
        waiter.join();
        QMetaObject::invokeMethod(object, "waitingCount", Q_RETURN_ARG(int, waiting));
        QCOMPARE(waiting, 0);
        QCOMPARE(StageFixture::callLogWithThreads(object),
                 QStringList({"thread WaitForMove()", "gui Stop()"}));
    }

    void xyAxesAndReady()
    {
        QObject *object = nullptr;
        auto *xy = load<IElectricXY>("fakexy",
                                     {{"clock", "manual"},
                                      {"ready", false},
                                      {"x", QJsonObject{{"min", 0}, {"max", 100}, {"start", 50}}},
                                      {"y", QJsonObject{{"min", -20}, {"max", 20}}}},
                                     &object, ORVIK_ELECTRIC_XY_INTERFACE_IID);
        QVERIFY(xy);
        QCOMPARE(xy->GetName(), QString("FakeXY"));
        QVERIFY(!xy->IsReady());
        QMetaObject::invokeMethod(object, "setReady", Q_ARG(bool, true));
        QVERIFY(xy->IsReady());
        double min = 0, max = 0;
        xy->GetYLimits(&min, &max);
        QCOMPARE(min, -20.0);
        QCOMPARE(max, 20.0);
        xy->SetXMode(1, 2);
        xy->SetXSpeed(1000, 1000);
        // X runs on in reverse from 50, while Y makes a single step of 5 from 0, so both axes move
        // at once with different modes.
        xy->JogX(2);
        xy->SetYMode(2, 2);
        xy->SetYStep(5);
        xy->JogY(1);
        advance(object, 20);
        QCOMPARE(xy->GetXPosition(), 30.0);
        QCOMPARE(xy->GetXStatus(), 2);
        // The Y speed was never set; its default has to be at least 250 um/s to cover 5 um in
        // these 20 ms.
        QCOMPARE(xy->GetYPosition(), 5.0);
        QCOMPARE(xy->GetYStatus(), 3);
        xy->StopX();
        advance(object, 1000);
        QCOMPARE(xy->GetXPosition(), 30.0);
        // A target below the minimum of -20 is still accepted with 0; Y then stops at the limit,
        // hence status 5.
        QCOMPARE(xy->MoveToY(-100), 0);
        advance(object, 1000);
        QCOMPARE(xy->GetYStatus(), 5);
        // The first argument picks the axis, 0 being X, and the second is the status to report.
        QMetaObject::invokeMethod(object, "forceStatus", Q_ARG(int, 0), Q_ARG(int, 5));
        QCOMPARE(xy->GetXStatus(), 5);
    }

    // The GUI thread and two pollers at once (ASan and the assertions catch
    // torn state).
    void concurrentCalls()
    {
        QObject *object = nullptr;
        auto *xy = load<IElectricXY>("fakexy", {{"clock", "real"}}, &object,
                                     ORVIK_ELECTRIC_XY_INTERFACE_IID);
        std::atomic<bool> stop{false};
        std::atomic<bool> finite{true};
        auto poll = [&] {
            while (!stop) {
                finite = finite && std::isfinite(xy->GetXPosition()) && std::isfinite(xy->GetYPosition());
                const int status = xy->GetXStatus();
                finite = finite && status >= 2 && status <= 6;
            }
        };
        std::thread first(poll);
        std::thread second(poll);
        for (int i = 0; i < 300; ++i) {
            xy->SetXMode(i % 2 + 1, 2);
            xy->SetXSpeed(1e6, 0);
            xy->JogX(i % 2 + 1);
            xy->MoveToY(i);
            if (i % 3 == 0)
                xy->StopX();
        }
        // Both pollers must have ended before the result is read and the locals they use by
        // reference go away.
        stop = true;
        first.join();
        second.join();
        QVERIFY(finite);
        // Four logged calls in each of the 300 passes, plus StopX() for i = 0, 3, ... 297, which
        // is 100 times: 1300 entries. The pollers' getters add none.
        QCOMPARE(StageFixture::callLog(object).size(), 300 * 4 + 100);
    }

    void turretPanelsAndSignals()
    {
        QObject *object = nullptr;
        auto *turret = load<ORVIK::INTERFACES::IElectricControl>(
            "faketurret", {{"name", "T"}, {"panels", QJsonArray{"One", "Two"}}}, &object,
            ORVIK_ELECTRIC_CONTROL_INTERFACE_IID);
        QVERIFY(turret);
        QCOMPARE(turret->GetName(), QString("T"));
        QMap<QString, QWidget *> panels = turret->GetPanels();
        QCOMPARE(panels.keys(), QStringList({"One", "Two"}));
        // Asking again gives the same widgets, not new ones.
        QCOMPARE(turret->GetPanels(), panels);
        // A caller may delete a panel; the next GetPanels() must offer a widget under that name
        // again.
        delete panels.value("One");
        QVERIFY(turret->GetPanels().value("One"));
        int hole = 0;
        connect(&turret->signalAgent, &ORVIK::INTERFACES::SignalAgent::ChangeObjective, this,
                [&hole](int index) { hole = index; });
        // The signal is delivered before this call returns, so the index can be compared at once.
        QMetaObject::invokeMethod(object, "emitChangeObjective", Q_ARG(int, 4));
        QCOMPARE(hole, 4);
    }
};

TV_TEST_MAIN(TestSimulatedStages)
#include "tst_simulatedstages.moc"
