/*
 * Checks how the main window arranges its docks, tabs and bars, and how that arrangement travels
 * through customconfig.ini and through style files. Before each test, init() puts a fresh copy of
 * the installed file in place, so a test may edit, damage or delete it freely. A test that needs
 * stored values writes them through a short-lived QSettings before the window is built or the
 * style is loaded, then reads the outcome from the window or from a new QSettings. Dialogs are
 * answered by replies queued beforehand, in the order in which the dialogs will come.
 */
#include "testkit.h"

#include "chistogramwidget.h"
#include "component/ctabbar.h"
#include "fixtures.h"
#include "mainwindow.h"
#include "mainwindowfixture.h"
#include "scripteddialogs.h"
#include "settingsmanager.h"
#include "systemsettingsdlg.h"
#include "ui_mainwindow.h"
#include "uimanager.h"

#include <QDockWidget>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTabBar>

using ORVIK::GLOBAL::SettingsManager;
using ORVIK::GLOBAL::UIManager;

namespace {

// A relative name, so it is resolved against the working directory, where the tests also put their
// own style files.
const QString kConfig = QStringLiteral("customconfig.ini");

// The installed layouts into the application folder.
void installCustomConfig()
{
    // QFile::copy refuses to overwrite, so the file of the previous test has to go first.
    QFile::remove(kConfig);
    // A backup left by an earlier test could otherwise be taken for the one that
    // unreadableCustomConfigIsKeptBeforeWriting expects.
    QFile::remove(kConfig + QStringLiteral(".bak"));
    QVERIFY(QFile::copy(TvTest::testSourceDir() + QStringLiteral("/../app/resources/customconfig.ini"),
                        kConfig));
    // The copy takes over the permissions of its source; were those read-only, neither the tests
    // nor the program could write to it.
    QFile(kConfig).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

// False for a hidden dock and also for a name that no dock has. isVisible() further needs the main
// window itself to be shown.
bool dockShown(MainWindowFixture &fixture, const char *name)
{
    auto *dock = fixture.window()->findChild<QDockWidget *>(QLatin1String(name));
    return dock && dock->isVisible();
}

// The command ids of a stored tool-bar order ("id:position:checked:state",
// joined by ","); positions are renumbered by every load.
QStringList orderIds(const QString &order)
{
    // "3:1:1:0,6:2:1:0" gives {"3", "6"}; an empty order gives an empty list, because empty parts
    // are skipped.
    QStringList ids;
    for (const QString &entry : order.split(QLatin1Char(','), Qt::SkipEmptyParts))
        ids << entry.section(QLatin1Char(':'), 0, 0);
    return ids;
}

// Reads the file anew on each call, so two calls can be compared before and after an action.
QString storedOrder()
{
    QSettings custom(kConfig, QSettings::IniFormat);
    // QSettings reads an unquoted comma-separated ini value as a string list and a quoted one as a
    // single string. toStringList() takes both, and joining gives the same text in either case.
    return custom.value(QStringLiteral("toolbar/order")).toStringList().join(QLatin1Char(','));
}

// Works on the raw text, not on keys read by QSettings, so the group must be given as the file
// spells it: with its brackets, and with a space written as %20.
int linesStartingWith(const QByteArray &text, const QByteArray &prefix, const QByteArray &group)
{
    int count = 0;
    bool inGroup = false;
    for (const QByteArray &line : text.split('\n')) {
        // Each header line sets the flag afresh, so counting stops at the next group. trimmed()
        // drops a carriage return at the line end.
        if (line.startsWith('['))
            inGroup = line.trimmed() == group;
        else if (inGroup && line.startsWith(prefix))
            ++count;
    }
    return count;
}

} // namespace

// Qt Test runs the private slots as tests, except init(), which runs before each test and each
// data row, and the _data slots, which supply the rows.
class TestMainWindowLayouts : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        installCustomConfig();
        // The settings object outlives a single test, and some tests switch this value off, so it
        // is set again each time.
        SettingsManager::instance()->help_status = true;
    }

    // One dock is hidden beforehand, so a way back that merely shows everything would fail the
    // final comparison.
    void fullScreenTwiceRestores()
    {
        MainWindowFixture fixture;
        UIManager *manager = fixture.manager();
        fixture.form()->bottom_doker->hide();
        // Lets pending layout events run, so that the recorded arrangement and geometry are
        // settled ones.
        QCoreApplication::processEvents();
        // One string for each dock with name, area and visibility: a visible dock X in the left
        // area (value 1) gives "X 1 shown". Comparing the two lists then checks all three at once.
        const auto arrangement = [&fixture] {
            QStringList docks;
            for (QDockWidget *dock : fixture.window()->findChildren<QDockWidget *>()) {
                docks << dock->objectName() + QLatin1Char(' ')
                             + QString::number(fixture.window()->dockWidgetArea(dock))
                             + (dock->isVisible() ? " shown" : " hidden");
            }
            return docks;
        };
        const QStringList before = arrangement();
        const QRect geometry = fixture.window()->geometry();
        // Starts as false, so the check for true further down shows that the toggles have set it.
        SettingsManager::instance()->show_property_bar = false;
        // The spy has to exist before the first toggle to catch its signal.
        QSignalSpy notified(manager, &UIManager::NotifyFullScreen);

        manager->ToggleFullScreen();
        QVERIFY(manager->IsFullScreen());
        QVERIFY(!fixture.form()->menuBar->isVisible());
        QVERIFY(!fixture.form()->statusBar->isVisible());
        QVERIFY(!fixture.form()->mainToolBar->isVisible());
        QVERIFY(!fixture.form()->left_docker->isVisible());
        QVERIFY(!fixture.form()->central_tab->cTabBar()->isVisible());
        QVERIFY(fixture.window()->isFullScreen());

        manager->ToggleFullScreen();
        QVERIFY(!manager->IsFullScreen());
        // One signal for each toggle: the first carries true for entering, the second false for
        // leaving.
        QCOMPARE(notified.count(), 2);
        QCOMPARE(notified.at(0).at(0).toBool(), true);
        QCOMPARE(notified.at(1).at(0).toBool(), false);
        QVERIFY(SettingsManager::instance()->show_property_bar);
        QVERIFY(fixture.form()->menuBar->isVisible());
        QVERIFY(fixture.form()->statusBar->isVisible());
        QVERIFY(fixture.form()->central_tab->cTabBar()->isVisible());
        QVERIFY(!fixture.window()->isFullScreen());
        // Leaving full screen may be finished by queued events, so the comparison waits until
        // these have run.
        QCoreApplication::processEvents();
        QCOMPARE(arrangement(), before);
        QCOMPARE(fixture.window()->geometry(), geometry);
    }

    void escapeOutsideFullScreenKeepsTheWindow()
    {
        MainWindowFixture fixture;
        // saveState() packs the toolbars and docks into bytes, so any change to them shows up as a
        // difference. The version number 0 is part of those bytes and must be the same in both
        // calls.
        const QByteArray before = fixture.window()->saveState(0);
        QTest::keyClick(fixture.window(), Qt::Key_Escape);
        QVERIFY(!fixture.manager()->IsFullScreen());
        QCOMPARE(fixture.window()->saveState(0), before);
    }

    // The expected index of the left tab and the visibility of the gallery for each layout; only
    // the simple one hides the gallery.
    void builtInLayouts_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("gallery");
        QTest::newRow("default") << "Default" << 0 << true;
        QTest::newRow("simple") << "Simple" << 2 << false;
        QTest::newRow("measure") << "Measure" << 1 << true;
    }

    void builtInLayouts()
    {
        QFETCH(QString, layout);
        QFETCH(int, tab);
        QFETCH(bool, gallery);
        MainWindowFixture fixture;
        // Tab 2 differs from what the Default (0) and Measure (1) rows expect, so those layouts
        // have to move the tab themselves.
        fixture.form()->left_tab->setCurrentIndex(2);
        if (layout == QLatin1String("Default"))
            fixture.manager()->SetDefaultLayout();
        else if (layout == QLatin1String("Simple"))
            fixture.manager()->SetSimpleLayout();
        else
            fixture.manager()->SetMeasureLayout();
        QCOMPARE(fixture.form()->left_tab->currentIndex(), tab);
        QCOMPARE(dockShown(fixture, "Gallery"), gallery);
        QVERIFY(dockShown(fixture, "Image Control"));
    }

    // Shown in the default layout, the histogram panel's plot has room for
    // its bins and level lines.
    void histogramReadableInDefaultLayout()
    {
        MainWindowFixture fixture;
        fixture.window()->showMaximized();
        fixture.manager()->SetDefaultLayout();
        auto *dock = fixture.window()->findChild<QDockWidget *>(QStringLiteral("Histogram"));
        QVERIFY(dock);
        // Shown explicitly, so the result does not depend on whether the layout opens this dock.
        dock->setVisible(true);
        QWidget *plot = fixture.manager()->GetHistogramWidget()->findChild<QWidget *>(QStringLiteral("widget"));
        QVERIFY(plot);
        QTRY_VERIFY_WITH_TIMEOUT(plot->isVisible(), 5000);
        QCoreApplication::processEvents();
        // The measured height is the failure message, so a failing run tells how much room was
        // missing.
        QVERIFY2(plot->height() >= 150, qPrintable(QString::number(plot->height())));
    }

    // A round trip: values from customconfig.ini go into a style file, are then changed in
    // customconfig.ini, and must come back from the style file.
    void saveAndLoadStyle()
    {
        {
            // The block ends before the window is built, and the QSettings destructor writes the
            // values out at that point.
            QSettings custom(kConfig, QSettings::IniFormat);
            // Only the ids 3 and 6 are stored here, while the saved style is expected to hold 0,
            // 1, 3 and 6: the program adds 0 and 1 itself.
            custom.setValue(QStringLiteral("toolbar/order"), QStringLiteral("3:1:1:0,6:2:1:0"));
            custom.setValue(QStringLiteral("UIDisplay/BlackBalance"), true);
            custom.setValue(QStringLiteral("UIDisplay/Flip"), false);
            custom.setValue(QStringLiteral("camera_basic/Exposure"), true);
        }
        MainWindowFixture fixture;
        const QString file = QDir::current().filePath(QStringLiteral("mine.ini"));
        QFile::remove(file);
        TvTest::ScriptedDialogs dialogs;
        // The first answer serves the save dialog, the second the load dialog.
        dialogs.answerFile(file).answerFile(file);
        fixture.manager()->SaveStyleAs();
        const QByteArray text = TvTest::readFileBytes(file);
        const QByteArray group = "[Tessaview%20Desk]";
        // The exact numbers fix the set of saved entries: a change that stores more or fewer of
        // them must also change these counts.
        QCOMPARE(linesStartingWith(text, "UI_", group), 7);
        QCOMPARE(linesStartingWith(text, "Open_", group), 7);
        QCOMPARE(linesStartingWith(text, "fluo_toolbar", group), 0);
        // toString() works only if the order is stored as one quoted string; an unquoted comma
        // list of several entries would read back as a list and give an empty string here.
        QCOMPARE(orderIds(QSettings(file, QSettings::IniFormat)
                              .value(QStringLiteral("Tessaview Desk/order"))
                              .toString()),
                 QStringList({"0", "1", "3", "6"}));
        QVERIFY(text.contains("UI_Flip=false"));
        QVERIFY(text.contains("Open_Exposure=true"));

        {
            QSettings custom(kConfig, QSettings::IniFormat);
            // An order that shares no id with the saved one, so a load that changed nothing would
            // be noticed.
            custom.setValue(QStringLiteral("toolbar/order"), QStringLiteral("9:1:1:0"));
        }
        // Through the dialog's box, which acts only on a change.
        fixture.manager()->GetSettingsDlg()->SetFlipChecked(true);
        // Makes sure that true has reached the file, so that the false read after the load can
        // only come from the style.
        QCOMPARE(QSettings(kConfig, QSettings::IniFormat).value(QStringLiteral("UIDisplay/Flip")).toBool(),
                 true);
        fixture.manager()->LoadStyle();
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(orderIds(storedOrder()), QStringList({"0", "1", "3", "6"}));
        QSettings custom(kConfig, QSettings::IniFormat);
        QCOMPARE(custom.value(QStringLiteral("UIDisplay/Flip")).toBool(), false);
        // Stored as true at the start, yet expected to be false after the load: the values are not
        // simply copied back as the test first wrote them.
        QCOMPARE(custom.value(QStringLiteral("UIDisplay/BlackBalance")).toBool(), false);
        QCOMPARE(custom.value(QStringLiteral("UIDisplay/CameraList")).toBool(), true);
    }

    // The second row has the right group but no state, which shows that the group name alone does
    // not make a file acceptable.
    void loadStyleRefusesOtherFiles_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("other group") << QByteArray("[Other]\nstate=1\norder=x\n");
        QTest::newRow("group without state") << QByteArray("[Tessaview%20Desk]\norder=x\n");
        QTest::newRow("empty") << QByteArray();
    }

    void loadStyleRefusesOtherFiles()
    {
        QFETCH(QByteArray, contents);
        {
            QSettings custom(kConfig, QSettings::IniFormat);
            // The opposite of a missing value's default, so a refused load that still touched the
            // switches would show.
            custom.setValue(QStringLiteral("UIDisplay/Flip"), true);
        }
        const QString file = QDir::current().filePath(QStringLiteral("other.ini"));
        QVERIFY(TvTest::writeTextFile(file, contents));
        MainWindowFixture fixture;
        // Taken after the window is built, because building it may itself rewrite the stored
        // order.
        const QString order = storedOrder();
        const QByteArray state = fixture.window()->saveState(0);
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerFile(file).answerButton(QMessageBox::Ok);
        fixture.manager()->LoadStyle();
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(dialogs.shown().last().kind, ORVIK::UI::DialogRequest::MessageBox);
        QCOMPARE(storedOrder(), order);
        QSettings custom(kConfig, QSettings::IniFormat);
        QCOMPARE(custom.value(QStringLiteral("UIDisplay/Flip")).toBool(), true);
        QCOMPARE(fixture.window()->saveState(0), state);
    }

    void cancelledLayoutDialogsChangeNothing()
    {
        MainWindowFixture fixture;
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerCancel().answerCancel();
        fixture.manager()->SaveStyleAs();
        fixture.manager()->LoadStyle();
        TV_VERIFY_DIALOGS(dialogs);
        // One dialog for each call: a cancel brings up no message afterwards.
        QCOMPARE(dialogs.shown().size(), 2);
    }

    // An invalid QVariant stands for a key that is missing from the file. Only a stored true leads
    // to the default layout with its gallery; missing and false both restore "Current".
    void startRestoresCurrentUnlessFirstStart_data()
    {
        QTest::addColumn<QVariant>("firstStart");
        QTest::addColumn<bool>("gallery");
        QTest::newRow("first start") << QVariant(true) << true;
        QTest::newRow("absent") << QVariant() << false;
        QTest::newRow("false") << QVariant(false) << false;
    }

    void startRestoresCurrentUnlessFirstStart()
    {
        QFETCH(QVariant, firstStart);
        QFETCH(bool, gallery);
        {
            // "Current" from a window whose gallery was hidden.
            MainWindowFixture fixture;
            // The default layout shows the gallery, so a hidden one tells the two ways of starting
            // apart.
            fixture.form()->bottom_doker->hide();
            // With this off, closing the window ends the first start, which the check of
            // Install/firstStart below relies on.
            SettingsManager::instance()->help_status = false;
            fixture.close();
        }
        SettingsManager::instance()->help_status = true;
        {
            QSettings custom(kConfig, QSettings::IniFormat);
            QCOMPARE(custom.value(QStringLiteral("Install/firstStart")).toBool(), false);
            QVERIFY(custom.contains(QStringLiteral("Current/state")));
            if (firstStart.isValid())
                custom.setValue(QStringLiteral("Install/firstStart"), firstStart);
            else
                custom.remove(QStringLiteral("Install/firstStart"));
        }
        // A second window in the same process; the first is gone by now, and the edited file
        // decides what this one shows.
        MainWindowFixture fixture;
        QCOMPARE(dockShown(fixture, "Gallery"), gallery);
    }

    // The counterpart of the test above: with help_status on, closing leaves Install/firstStart
    // true, so the next start still counts as the first.
    void exitKeepsFirstStartWhileTheTourIsOn()
    {
        MainWindowFixture fixture;
        SettingsManager::instance()->help_status = true;
        fixture.close();
        QSettings custom(kConfig, QSettings::IniFormat);
        QCOMPARE(custom.value(QStringLiteral("Install/firstStart")).toBool(), true);
    }

    void missingCustomConfigLeavesTheWindowAsBuilt()
    {
        // Takes away the copy that init() has just made.
        QFile::remove(kConfig);
        MainWindowFixture fixture;
        QVERIFY(dockShown(fixture, "Image Control"));
        fixture.manager()->SetMeasureLayout();
        QCOMPARE(fixture.form()->left_tab->currentIndex(), 1);
        QVERIFY(dockShown(fixture, "Image Control"));
    }

    void unreadableCustomConfigIsKeptBeforeWriting()
    {
        // An unclosed group header, an unterminated quoted value and bytes that are not valid
        // UTF-8.
        const QByteArray garbage("[Current\nstate=\"unterminated\n\xff\xfe[[[\n");
        {
            // Parsed under another name: Qt caches what it parsed per path.
            const QString probe = QDir::current().filePath(QStringLiteral("probe.ini"));
            QVERIFY(TvTest::writeTextFile(probe, garbage));
            // If Qt accepts this text there is no damage to report, and the rest of the test would
            // have nothing to check.
            if (QSettings(probe, QSettings::IniFormat).status() != QSettings::FormatError)
                QSKIP("QSettings reads this file without a format error");
        }
        QVERIFY(TvTest::writeTextFile(kConfig, garbage));
        // The first reader that finds the damage tells it, while the window
        // is built.
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerButton(QMessageBox::Ok);
        MainWindowFixture fixture;
        fixture.manager()->ToggleFullScreen();
        fixture.manager()->ToggleFullScreen();
        // The backup must equal the damaged file byte for byte, while the file itself must be
        // readable again and hold Current/state.
        QCOMPARE(TvTest::readFileBytes(kConfig + QStringLiteral(".bak")), garbage);
        QSettings custom(kConfig, QSettings::IniFormat);
        QVERIFY(custom.contains(QStringLiteral("Current/state")));
        // Polled, since the message may appear only once the event loop runs.
        QTRY_COMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown().first().title, QStringLiteral("Layout"));
        QVERIFY2(dialogs.shown().first().text.contains(QStringLiteral("customconfig.ini.bak")),
                 qPrintable(dialogs.shown().first().text));
        // Gives a second message time to appear; several readers meet the same damage, but it may
        // be told only once.
        QTest::qWait(50);
        QCOMPARE(dialogs.shown().size(), 1);
    }
};

// The .moc include below is needed because the class with Q_OBJECT is declared in this source file
// and not in a header.
TV_TEST_MAIN(TestMainWindowLayouts)
#include "tst_mainwindow_layouts.moc"
