/*
 * Builds the main window around simulated Z, XY and turret plug-ins and checks what the user gets
 * from them: docks, menus and objective buttons. A test first installs plug-ins into the folders
 * that init() opened, then builds a MainWindowFixture, because the window finds and opens the
 * devices while it is being built. The managers are singletons shared between tests, so init() and
 * cleanup() give each test its own start. Closing is tested by holding on to the managers and
 * asking them afterwards what state they were left in.
 */
#include "testkit.h"

#include "electriccontrolmanager.h"
#include "electricxymanager.h"
#include "electriczmanager.h"
#include "ielectriccontrol.h"
#include "mainwindow.h"
#include "mainwindowfixture.h"
#include "measurepanel.h"
#include "stagefixture.h"
#include "ui_mainwindow.h"
#include "uimanager.h"
#include "xycontrolpanel.h"
#include "zcontrolpanel.h"
#include "ui/measure/calibrationfile.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QSignalSpy>

#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>

using ORVIK::GLOBAL::ElectricControlManager;
using ORVIK::GLOBAL::ElectricXYManager;
using ORVIK::GLOBAL::ElectricZManager;
using ORVIK::GLOBAL::UIManager;

namespace {

// Gives null when no dock has that object name. The tests count on this, since a missing dock is
// the expected result in some rows.
QDockWidget *dockNamed(MainWindow *window, const QString &name)
{
    for (QDockWidget *dock : window->findChildren<QDockWidget *>()) {
        if (dock->objectName() == name)
            return dock;
    }
    return nullptr;
}

// Titles come in menu bar order, so an index in the list is also the position of the menu.
QStringList menuTitles(QMenuBar *bar)
{
    QStringList titles;
    for (QAction *action : bar->actions())
        titles << action->text();
    return titles;
}

} // namespace

// The stage and turret hosts in the assembled main window, against the
// simulated stage plug-ins.
class TestMainWindowStages : public QObject
{
    Q_OBJECT

private:
    StageFixture::HostTestFolder<ElectricZManager> m_z;
    StageFixture::HostTestFolder<ElectricXYManager> m_xy;
    StageFixture::HostTestFolder<ElectricControlManager> m_turret;

private slots:
    // As in the program, the three hosts scan one plug-in folder.
    void init()
    {
        // A UIManager kept from an earlier test would carry its panels into this one, so it goes
        // before the hosts start.
        UIManager::release();
        QVERIFY(m_z.begin());
        QVERIFY(m_xy.begin());
        QVERIFY(m_turret.begin());
    }

    // The turret host first, as the main window closes them: the stage hosts
    // keep loaders of the turret's library too.
    void cleanup()
    {
        ElectricControlManager::release();
        StageFixture::HostTestFolder<ElectricZManager>::closeHost();
        StageFixture::HostTestFolder<ElectricXYManager>::closeHost();
    }

    // The four rows cover each combination of the two stages, so a dock that depended on the other
    // stage would show up.
    void openStagesGetDocks_data()
    {
        QTest::addColumn<bool>("withZ");
        QTest::addColumn<bool>("withXY");
        QTest::newRow("both") << true << true;
        QTest::newRow("z only") << true << false;
        QTest::newRow("xy only") << false << true;
        QTest::newRow("none") << false << false;
    }

    void openStagesGetDocks()
    {
        QFETCH(bool, withZ);
        QFETCH(bool, withXY);
        // An empty name opens the fallback Z device.
        if (withZ)
            QVERIFY(StageFixture::install(m_z.path(), "fakez", "libZ",
                                          StageFixture::deviceConfig(
                                              QString::fromLatin1(ElectricZManager::kFallbackName))));
        if (withXY)
            QVERIFY(StageFixture::install(m_xy.path(), "fakexy", "libXY",
                                          StageFixture::deviceConfig("XY")));
        // Built after the installs above. A plug-in copied in later would not be there when the
        // window opens its stages.
        MainWindowFixture fixture;
        QCOMPARE(ElectricZManager::instance()->IsOpen(), withZ);
        QCOMPARE(ElectricXYManager::instance()->IsOpen(), withXY);

        QDockWidget *zDock = dockNamed(fixture.window(), QStringLiteral("ZControl"));
        QDockWidget *xyDock = dockNamed(fixture.window(), QStringLiteral("XYStage Control"));
        // Comparing the null test with the flag checks both ways: the dock exists with its stage
        // and is absent without it.
        QCOMPARE(zDock != nullptr, withZ);
        QCOMPARE(xyDock != nullptr, withXY);
        // The cast checks the panel's class as well as its presence. A null panel casts to null,
        // so rows without Z give false on both sides.
        QCOMPARE(qobject_cast<ORVIK::UI::ZControlPanel *>(fixture.manager()->GetZControlPanel())
                     != nullptr,
                 withZ);
        QCOMPARE(qobject_cast<ORVIK::UI::XYControlPanel *>(fixture.manager()->GetXYControlPanel())
                     != nullptr,
                 withXY);
        // Only with Z, as zDock is null in the other rows.
        if (withZ)
            QVERIFY(zDock->isAncestorOf(fixture.manager()->GetZControlPanel()));
    }

    // The shared pointers taken from current() keep the three managers alive beyond their release.
    // After the close they can still be asked for their open state and loader count, while
    // current() already gives null.
    void closeStopsClosesUnloadsAndReleases()
    {
        QVERIFY(StageFixture::install(m_z.path(), "fakez", "libZ",
                                      StageFixture::deviceConfig(
                                          QString::fromLatin1(ElectricZManager::kFallbackName))));
        QVERIFY(StageFixture::install(m_xy.path(), "fakexy", "libXY",
                                      StageFixture::deviceConfig("XY")));
        QVERIFY(StageFixture::install(m_turret.path(), "faketurret", "libTurret",
                                      {{"name", "Turret A"}}));
        QObject *zPlugin = StageFixture::object(m_z.path(), "libZ");
        QObject *xyPlugin = StageFixture::object(m_xy.path(), "libXY");
        MainWindowFixture fixture;
        std::shared_ptr<ElectricZManager> z = ElectricZManager::current();
        std::shared_ptr<ElectricXYManager> xy = ElectricXYManager::current();
        std::shared_ptr<ElectricControlManager> turret = ElectricControlManager::current();
        QVERIFY(z && xy && turret);
        QVERIFY(z->IsOpen());
        QVERIFY(xy->IsOpen());
        QCOMPARE(turret->pluginNames(), QStringList{"Turret A"});
        // Opening the window has already left calls in the logs. With the logs emptied here,
        // whatever is found after the close was called by closing.
        StageFixture::clearCallLog(zPlugin);
        StageFixture::clearCallLog(xyPlugin);

        fixture.close();
        QVERIFY(!z->IsOpen());
        QVERIFY(!xy->IsOpen());
        QCOMPARE(z->loaderCount(), 0);
        QCOMPARE(xy->loaderCount(), 0);
        QCOMPARE(turret->loaderCount(), 0);
        QVERIFY(!ElectricZManager::current());
        QVERIFY(!ElectricXYManager::current());
        QVERIFY(!ElectricControlManager::current());
        QVERIFY(!StageFixture::callLog(zPlugin).isEmpty());
        QVERIFY(!StageFixture::callLog(xyPlugin).isEmpty());
    }

    // Follows the turret in both directions: its panels become menus, and its signals reach the
    // objective buttons of the measure panel.
    void turretPanelsAndObjectiveRequests()
    {
        QVERIFY(StageFixture::install(m_turret.path(), "faketurret", "libTurret",
                                      {{"name", "Turret A"}}));
        // Two objectives are needed, so that a request for 10X leaves 4X as a button to be
        // disabled.
        ScopedCalibrationFile calibration(QJsonObject{
            {"Objective Info", QJsonObject{{"4X", ScopedCalibrationFile::objective(4, 1)},
                                           {"10X", ScopedCalibrationFile::objective(10, 2)}}}});
        MainWindowFixture fixture;
        std::shared_ptr<ElectricControlManager> turret = ElectricControlManager::current();
        QVERIFY(turret);
        QCOMPARE(turret->owner(), fixture.window());
        ORVIK::INTERFACES::IElectricControl *plugin = turret->plugin(QStringLiteral("Turret A"));
        QVERIFY(plugin);
        const QMap<QString, QWidget *> panels = plugin->GetPanels();
        QVERIFY(!panels.isEmpty());
        // One menu per panel, at index 3 of the menu bar.
        const QStringList titles = menuTitles(fixture.form()->menuBar);
        QVERIFY2(titles.contains(panels.firstKey()), qPrintable(titles.join(',')));
        // firstKey() is the smallest panel name, as QMap sorts its keys, so the menu of that panel
        // is the one expected at index 3.
        QCOMPARE(titles.indexOf(panels.firstKey()), 3);

        ORVIK::UI::MeasurePanel *measure = fixture.manager()->GetMeasurePanel();
        measure->onLoadObjecRbtn();
        QWidget *row = measure->findChild<QWidget *>(QStringLiteral("wObject"));
        QVERIFY(row);
        // Set up just before the two enable calls, so the count of 2 below means one signal for
        // each call.
        QSignalSpy enables(measure, &ORVIK::UI::MeasurePanel::signal_setObjenble);
        turret->OnSetObjectiveEnable(true);
        // isHidden() reports the row's own state. isVisible() would also depend on whether the
        // parents are on screen.
        QVERIFY(!row->isHidden());
        emit turret->objectiveRequested(QStringLiteral("10X"));
        // checkedButton() is null when nothing is checked, so this has to pass before the text is
        // read.
        QVERIFY(measure->objectiveGroup()->checkedButton());
        QCOMPARE(measure->objectiveGroup()->checkedButton()->text(), QStringLiteral("10X"));
        // The requested 10X stays enabled and 4X is locked, so the choice on screen cannot drift
        // from the turret's.
        for (QAbstractButton *button : measure->objectiveGroup()->buttons())
            QCOMPARE(button->isEnabled(), button->text() == QLatin1String("10X"));
        turret->OnSetObjectiveEnable(false);
        QVERIFY(row->isHidden());
        QCOMPARE(enables.size(), 2);
        QCOMPARE(enables.at(0).at(0).toBool(), true);
        QCOMPARE(enables.at(1).at(0).toBool(), false);
    }
};

// The class is declared in a source file and uses Q_OBJECT, so the moc output has to be included
// here, after the class.
TV_TEST_MAIN(TestMainWindowStages)
#include "tst_mainwindow_stages.moc"
