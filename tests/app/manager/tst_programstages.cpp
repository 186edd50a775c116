// The program's simulated stage plug-ins of bin/Plugins: they offer their
// device only with simulated devices on (and TV_SIM_STAGE not 0), their
// positions are the simulated microscope's, and the turret's objective
// sets its magnification.
#include "ielectriccontrol.h"
#include "ielectricxy.h"
#include "ielectricz.h"
#include "signalagent.h"
#include "simscope.h"
#include "testkit.h"

#include <QPluginLoader>

using ORVIK::INTERFACES::IElectricControl;
using ORVIK::INTERFACES::IElectricXY;
using ORVIK::INTERFACES::IElectricZ;

namespace {

// Loads a real plug-in from the build's Plugins folder. If loading fails, instance() is null, the
// casts give null too, and the check in initTestCase() reports it.
QObject *plugin(const char *file)
{
    static QList<QPluginLoader *> kept; // loaded for the whole run
    auto *loader = new QPluginLoader(TvTest::binDir() + QStringLiteral("/Plugins/") + QLatin1String(file));
    kept << loader;
    return loader->instance();
}

} // namespace

class TestProgramStages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_z = qobject_cast<IElectricZ *>(plugin("libsimz.so"));
        m_xy = qobject_cast<IElectricXY *>(plugin("libsimxy.so"));
        // The turret is kept as a QObject as well, because emitChangeObjective is invoked by name
        // and needs the meta-object.
        m_turretObject = plugin("libsimturret.so");
        m_turret = qobject_cast<IElectricControl *>(m_turretObject);
        QVERIFY(m_z && m_xy && m_turret);
    }
    void cleanup()
    {
        // Both variables affect the whole process. Resetting them after every row keeps one row's
        // values out of the next test.
        qputenv("TV_SIMULATED_DEVICES", "1");
        qputenv("TV_SIM_STAGE", "0");
    }

    void offeredOnlyWithSimulatedDevices_data()
    {
        QTest::addColumn<QByteArray>("simulated"); // "-": unset
        QTest::addColumn<QByteArray>("stage");
        QTest::addColumn<int>("devices");
        QTest::newRow("simulated devices") << QByteArray("1") << QByteArray("-") << 1;
        QTest::newRow("stage knob 1") << QByteArray("1") << QByteArray("1") << 1;
        QTest::newRow("stage knob 0") << QByteArray("1") << QByteArray("0") << 0;
        QTest::newRow("no simulated devices") << QByteArray("-") << QByteArray("-") << 0;
        // The stage knob cannot switch devices on by itself: with the main variable at 0, a knob
        // of 1 still offers none.
        QTest::newRow("simulated devices 0") << QByteArray("0") << QByteArray("1") << 0;
    }
    void offeredOnlyWithSimulatedDevices()
    {
        QFETCH(QByteArray, simulated);
        QFETCH(QByteArray, stage);
        QFETCH(int, devices);
        auto set = [](const char *name, const QByteArray &v) {
            if (v == "-")
                qunsetenv(name);
            else
                qputenv(name, v);
        };
        set("TV_SIMULATED_DEVICES", simulated);
        set("TV_SIM_STAGE", stage);
        // The plug-ins were loaded once, before these variables changed, so the answer has to
        // follow the environment at the time of the call, not at load.
        QCOMPARE(m_z->ValidDeviceCount(), devices);
        QCOMPARE(m_xy->ValidDeviceCount(), devices);
        // The turret is judged by its panels: one when it is offered, none otherwise.
        QCOMPARE(m_turret->GetPanels().size(), devices);
    }

    void positionsAreTheMicroscopes()
    {
        qputenv("TV_SIM_STAGE", "1");
        QVERIFY(m_xy->Open() && m_z->Open());
        // The huge speed makes the moves short. The XY moves are then polled for up to 30 s, while
        // Z has its own wait and is compared directly.
        m_xy->SetXSpeed(1e7, 0);
        m_xy->SetYSpeed(1e7, 0);
        m_xy->MoveToX(250);
        m_xy->MoveToY(-125);
        m_z->SetSpeed(1e7, 0);
        m_z->MoveTo(12.5);
        m_z->WaitForMove();
        QTRY_COMPARE_WITH_TIMEOUT(SimScope::optics().x, 250.0, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(SimScope::optics().y, -125.0, 30000);
        QCOMPARE(SimScope::optics().z, 12.5);
        QCOMPARE(m_xy->GetXPosition(), SimScope::optics().x);

        // Turret position 4: 40x.
        QVERIFY(QMetaObject::invokeMethod(m_turretObject, "emitChangeObjective", Q_ARG(int, 4)));
        QCOMPARE(SimScope::optics().magnification, 40.0);
    }

private:
    IElectricZ *m_z = nullptr;
    IElectricXY *m_xy = nullptr;
    IElectricControl *m_turret = nullptr;
    QObject *m_turretObject = nullptr;
};

TV_TEST_MAIN(TestProgramStages)
#include "tst_programstages.moc"
