/*
 * Checks the host for motorised objective turrets: which plug-ins it accepts, and how a hole
 * number becomes signals that hide the objective and request objectives by name. The names come
 * from a calibration file written once for all tests, which maps objectives to holes. Some tests
 * call the host directly, others start at the fake turret or at a button on its panel, and all of
 * them read the result from signal spies. Each test has its own plug-in folder and host.
 */
#include "testkit.h"

#include "electriccontrolmanager.h"
#include "ielectriccontrol.h"
#include "stagefixture.h"

#include <QSignalSpy>
#include <QAbstractButton>
#include <QWidget>

using ORVIK::GLOBAL::ElectricControlManager;
using ORVIK::INTERFACES::IElectricControl;

// Lets the pointer be stored in a QVariant and taken out again with value(), as the loaded
// signal's argument is below.
Q_DECLARE_METATYPE(ORVIK::INTERFACES::IElectricControl *)

class TestElectricControlManager : public QObject
{
    Q_OBJECT

private:
    StageFixture::HostTestFolder<ElectricControlManager> m_plugins;

private slots:
    void initTestCase()
    {
        // QSignalSpy can record an argument only if its type is registered, so this runs before
        // the first spy.
        qRegisterMetaType<IElectricControl *>();
        // Two objectives share hole 3 and one has hole 2. "4X" has no hole and "odd" has its hole
        // as text, and neither may ever be selected.
        const QJsonObject objectives{
            {"10X", QJsonObject{{"holeindex", 3}, {"magnification", 10}}},
            {"20X", QJsonObject{{"holeindex", 2}, {"magnification", 20}}},
            {"40X", QJsonObject{{"holeindex", 3}, {"magnification", 40}}},
            {"4X", QJsonObject{{"magnification", 4}}},
            {"odd", QJsonObject{{"holeindex", "3"}}},
        };
        // Lies in the current folder, not in a plug-in folder, so it stays valid when init moves
        // to a new one.
        QVERIFY(TvTest::writeJsonFile(QDir::current().filePath("calibration"),
                                      QJsonObject{{"Objective Info", objectives}}));
    }

    void init()
    {
        // Runs for every data row too, so each row starts with an empty folder and no held host.
        QVERIFY(m_plugins.begin());
    }

    void cleanup()
    {
        ElectricControlManager::release();
    }

    void loadsTurretsAndAnnouncesEach()
    {
        QVERIFY(StageFixture::install(m_plugins.path(), "faketurret", "libTurret", {{"name", "Turret A"}}));
        QVERIFY(StageFixture::install(m_plugins.path(), "fakexy", "libXY", {{"name", "XY"}}));
        QVERIFY(TvTest::writeTextFile(m_plugins.path() + "/libgarbage.so", "not a library"));
        QObject window;
        const std::shared_ptr<ElectricControlManager> host = ElectricControlManager::instance(&window);
        QCOMPARE(host->owner(), &window);
        // Later calls ignore their parent.
        QObject other;
        QCOMPARE(ElectricControlManager::instance(&other)->owner(), &window);

        // Loading happens in Init, not in instance(), so a spy made between the two sees every
        // announcement.
        QSignalSpy loaded(host.get(), &ElectricControlManager::electricControlLoaded);
        QVERIFY(host->Init());
        // The XY plug-in loads as a library but is no turret, so it is neither listed nor
        // announced.
        QCOMPARE(host->pluginNames(), QStringList{"Turret A"});
        QCOMPARE(loaded.count(), 1);
        IElectricControl *turret = loaded.at(0).at(0).value<IElectricControl *>();
        QCOMPARE(turret, host->plugin("Turret A"));
        const QMap<QString, QWidget *> panels = turret->GetPanels();
        QCOMPARE(panels.size(), 1);
        QVERIFY(panels.first());
        // Every file that gave an instance keeps a loader, the XY one too.
        QCOMPARE(host->loaderCount(), 2);
        host->UnloadPlugins();
        QVERIFY(host->pluginNames().isEmpty());
        QCOMPARE(host->loaderCount(), 0);
    }

    void changeObjective_data()
    {
        QTest::addColumn<int>("hole");
        QTest::addColumn<QVariantList>("visibility");
        QTest::addColumn<QStringList>("objectives");

        // Numbers outside the accepted range must send no signal at all, not even the one that
        // hides the objective.
        QTest::newRow("0 ignored") << 0 << QVariantList() << QStringList();
        QTest::newRow("7 ignored") << 7 << QVariantList() << QStringList();
        QTest::newRow("-1 ignored") << -1 << QVariantList() << QStringList();
        // "odd" is missing although its hole is the text "3": only a number counts.
        QTest::newRow("3 selects both with hole 3") << 3 << QVariantList{false} << QStringList{"10X", "40X"};
        QTest::newRow("2") << 2 << QVariantList{false} << QStringList{"20X"};
        // 6 is accepted although no objective sits there. The old objective is hidden and none is
        // requested.
        QTest::newRow("6 hides without a match") << 6 << QVariantList{false} << QStringList();
    }

    void changeObjective()
    {
        QFETCH(int, hole);
        QFETCH(QVariantList, visibility);
        QFETCH(QStringList, objectives);
        // No plug-in is installed and Init is not called: translating a hole needs only the
        // calibration file.
        const std::shared_ptr<ElectricControlManager> host = ElectricControlManager::instance();
        QSignalSpy visible(host.get(), &ElectricControlManager::objectiveVisibilityRequested);
        QSignalSpy selected(host.get(), &ElectricControlManager::objectiveRequested);
        host->OnChangeObjective(hole);
        // Comparing the whole list checks the number of signals and their values together. An
        // empty list means that none was sent.
        QVariantList shown;
        for (const QList<QVariant> &call : visible)
            shown << call.at(0);
        QCOMPARE(shown, visibility);
        QStringList names;
        for (const QList<QVariant> &call : selected)
            names << call.at(0).toString();
        // Sorted because the order of the requests is not part of what is tested.
        names.sort();
        QCOMPARE(names, objectives);
    }

    void turretSignalsReachTheHost()
    {
        QVERIFY(StageFixture::install(m_plugins.path(), "faketurret", "libTurret"));
        const std::shared_ptr<ElectricControlManager> host = ElectricControlManager::instance();
        QVERIFY(host->Init());
        // The same object the host loaded, so a signal sent from it takes the real path to the
        // host.
        QObject *turret = StageFixture::object(m_plugins.path(), "libTurret");
        QSignalSpy visible(host.get(), &ElectricControlManager::objectiveVisibilityRequested);
        QSignalSpy selected(host.get(), &ElectricControlManager::objectiveRequested);

        QMetaObject::invokeMethod(turret, "emitSetObjectiveEnable", Q_ARG(bool, true));
        QMetaObject::invokeMethod(turret, "emitChangeObjective", Q_ARG(int, 2));
        // The first signal is the turret's own request to show. The second is the hide that comes
        // with the change to hole 2.
        QCOMPARE(visible.count(), 2);
        QCOMPARE(visible.at(0).at(0).toBool(), true);
        QCOMPARE(visible.at(1).at(0).toBool(), false);
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(0).toString(), QString("20X"));

        // After unloading the relay is cut, even though the test's own
        // loader keeps the turret object alive.
        host->UnloadPlugins();
        QMetaObject::invokeMethod(turret, "emitChangeObjective", Q_ARG(int, 2));
        QCOMPARE(selected.count(), 1);
    }

    void turretPanelButtonsReport()
    {
        QVERIFY(StageFixture::install(m_plugins.path(), "faketurret", "libTurret"));
        const std::shared_ptr<ElectricControlManager> host = ElectricControlManager::instance();
        QVERIFY(host->Init());
        QSignalSpy selected(host.get(), &ElectricControlManager::objectiveRequested);
        // The name was not set in a config here, so this is the fake's default.
        QWidget *panel = host->plugin("FakeTurret")->GetPanels().first();
        // Buttons are found by object name, which carries the hole number.
        auto *hole = panel->findChild<QAbstractButton *>("hole_3");
        QVERIFY(hole);
        hole->click();
        // Hole 3 belongs to 10X and 40X, so one click gives two requests.
        QCOMPARE(selected.count(), 2);
    }
};

TV_TEST_MAIN(TestElectricControlManager)
#include "tst_electriccontrolmanager.moc"
