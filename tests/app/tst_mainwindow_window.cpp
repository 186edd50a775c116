/*
 * Drives the main window through tab drags, USB events, tab changes, tool button drops and
 * closing, and checks the resulting widgets and settings. Slots are called directly, signals are
 * emitted by hand and drag events are sent with sendEvent(), so neither devices nor a mouse are
 * involved. Some tests judge the outcome by lines caught in a MessageLog, which ties them to the
 * exact wording of those messages. The settings are a singleton, so tests that depend on a value
 * set it before they build the window.
 */
#include "testkit.h"

#include "component/toolbarmime.h"
#include "cwidget.h"
#include "fixtures.h"
#include "mainwindow.h"
#include "mainwindowfixture.h"
#include "measurepanel.h"
#include "pictureviewer.h"
#include "settingsmanager.h"
#include "ui_mainwindow.h"
#include "uimanager.h"
#include "watchusb.h"
#include "cameraviewer.h"
#include "kxdataviewer.h"
#include "scripteddialogs.h"
#include "ui/measure/calibrationfile.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDataStream>
#include <QDir>
#include <QDropEvent>
#include <QJsonObject>
#include <QMimeData>
#include <QToolButton>

#include <algorithm>

using ORVIK::GLOBAL::SettingsManager;
using ORVIK::GLOBAL::UIManager;
using ORVIK::UI::PictureViewer;

namespace {

// The viewer holds no picture, just a path and a title. The tab widget becomes its parent and
// owner.
PictureViewer *addViewerTab(MainWindowFixture &fixture, const QString &title, const QString &path)
{
    auto *viewer = new PictureViewer;
    viewer->setFilePath(path);
    fixture.form()->central_tab->addTab(viewer, title);
    return viewer;
}

// The id travels as QDataStream writes a qint32, four bytes with the highest first: 7 becomes 00
// 00 00 07. The object has no parent, so the caller must delete it.
QMimeData *toolButtonData(qint32 id)
{
    auto *data = new QMimeData;
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << id;
    data->setData(QStringLiteral("toolbtn_id"), bytes);
    // A drag this program started.
    ORVIK::GLOBAL::ToolbarMime::markInternal(data);
    return data;
}

} // namespace

class TestMainWindowWindow : public QObject
{
    Q_OBJECT

private slots:
    // With the camera tab there are four tabs, and index 2 is "torn". Taking it from the middle
    // shows that the right tab leaves and that it comes back at the end.
    void tearOffAndDockBack()
    {
        MainWindowFixture fixture;
        addViewerTab(fixture, QStringLiteral("first"), QStringLiteral("/tmp/first.png"));
        PictureViewer *viewer =
            addViewerTab(fixture, QStringLiteral("torn"), QStringLiteral("/tmp/torn.png"));
        addViewerTab(fixture, QStringLiteral("last"), QStringLiteral("/tmp/last.png"));
        const QPoint release(120, 140);
        fixture.window()->slot_tabDrag(2, release);

        QCOMPARE(fixture.form()->central_tab->count(), 3);
        // The viewer itself is moved, not copied: its parent is now the floating dock.
        auto *floating = qobject_cast<CWidget *>(viewer->parentWidget());
        QVERIFY(floating);
        QVERIFY(floating->isFloating());
        QCOMPARE(floating->windowTitle(), QStringLiteral("torn"));
        // The drop point becomes the top left corner, and the size is half the main window in each
        // direction.
        QCOMPARE(floating->geometry(), QRect(release, QSize(fixture.window()->width() / 2,
                                                            fixture.window()->height() / 2)));
        // Without this feature the dock has no close button, so the viewer cannot be closed away
        // with it. A double click on the title bar brings it back.
        QVERIFY(!(floating->features() & QDockWidget::DockWidgetClosable));
        QCOMPARE(fixture.manager()->tornOffViewers(), QList<QWidget *>{viewer});
        QCOMPARE(fixture.manager()->GetCurrentViewer(), viewer);

        // Turns null when the dock is deleted, which the raw pointer could not show.
        QPointer<CWidget> gone(floating);
        emit floating->sig_doubleClickedTitleBar();
        QCOMPARE(fixture.form()->central_tab->count(), 4);
        // The viewer returns as the last tab, index 3, not to its old place at index 2.
        QCOMPARE(fixture.form()->central_tab->widget(3), viewer);
        QCOMPARE(fixture.form()->central_tab->tabText(3), QStringLiteral("torn"));
        QVERIFY(fixture.manager()->tornOffViewers().isEmpty());
        // The emptied dock may be deleted a little later, from the event loop, so this check keeps
        // the loop running while it waits.
        QTRY_VERIFY(gone.isNull());
    }

    void tabsThatStay_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("title");
        QTest::newRow("camera tab") << 0 << "No Camera Opened";
        QTest::newRow("fluo tab") << 1 << "Fluo";
    }

    // A refused drag must leave no trace: both tabs remain, no viewer counts as torn off and no
    // floating dock was created.
    void tabsThatStay()
    {
        QFETCH(int, index);
        QFETCH(QString, title);
        MainWindowFixture fixture;
        addViewerTab(fixture, QStringLiteral("Fluo"), QStringLiteral("fluo"));
        fixture.window()->slot_tabDrag(index, QPoint(50, 50));
        QCOMPARE(fixture.form()->central_tab->count(), 2);
        QCOMPARE(fixture.form()->central_tab->tabText(index), title);
        QVERIFY(fixture.manager()->tornOffViewers().isEmpty());
        QVERIFY(fixture.window()->findChildren<CWidget *>().isEmpty());
    }

    // With no camera open, the list is reset in both directions. With one open, the plug-in name
    // and the direction decide together: the same name can reset on "out" and not on "in".
    void usbEvents_data()
    {
        QTest::addColumn<bool>("in");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("plugin");
        QTest::addColumn<bool>("reset");
        QTest::newRow("in, no camera") << true << false << "" << true;
        QTest::newRow("out, no camera") << false << false << "" << true;
        QTest::newRow("out, DirectShow") << false << true << "DirectShow" << true;
        QTest::newRow("in, DirectShow") << true << true << "DirectShow" << true;
        // The trailing blank belongs to the name being matched. The next row has the same name
        // without it and expects no reset.
        QTest::newRow("out, Wi-Fi with blank") << false << true << "Wi-Fi Camera " << true;
        QTest::newRow("out, Wi-Fi without blank") << false << true << "Wi-Fi Camera" << false;
        QTest::newRow("out, Avocet") << false << true << "Avocet" << true;
        QTest::newRow("in, Avocet") << true << true << "Avocet" << false;
        QTest::newRow("out, device plug-in") << false << true << "Orvik USB" << false;
        QTest::newRow("in, virtual") << true << true << "Virtual Camera" << true;
    }

    void usbEvents()
    {
        QFETCH(bool, in);
        QFETCH(bool, open);
        QFETCH(QString, plugin);
        QFETCH(bool, reset);
        // A static function of three values, so the whole table runs without a window.
        QCOMPARE(MainWindow::usbEventResetsCameraList(in, open, plugin), reset);
    }

    void usbSignalsWithoutCameraControlAreHarmless()
    {
        MainWindowFixture fixture;
        MessageLog log;
        emit fixture.window()->watchUsb()->USBDeviceIn();
        emit fixture.window()->watchUsb()->USBDeviceOut();
        // The messages prove that both signals reached their handlers. Without them, a lost
        // connection would pass as harmless too.
        QCOMPARE(log.withPrefix(QStringLiteral("charu")).size(), 1);
        QCOMPARE(log.withPrefix(QStringLiteral("bachu")).size(), 1);
    }

    // An empty array stands for no file at all. A scale of 0 is valid JSON but unusable as a
    // scale, so it must be treated like an unreadable file.
    void parameterFileSetsTheScale_data()
    {
        QTest::addColumn<QByteArray>("ocam");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("readable") << QByteArray(
            "{\"gen\":{\"measurescale\":0.5,\"objectname\":\"10X\",\"lensname\":\"L1\"}}") << true;
        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("not json") << QByteArray("{gen") << false;
        QTest::newRow("zero scale") << QByteArray("{\"gen\":{\"measurescale\":0}}") << false;
    }

    void parameterFileSetsTheScale()
    {
        QFETCH(QByteArray, ocam);
        QFETCH(bool, loaded);
        const QString picture = QDir::current().filePath(QStringLiteral("still.png"));
        // The rows share one folder, so the file written for "readable" would otherwise still be
        // there for "missing".
        QFile::remove(picture + QStringLiteral(".ocam"));
        if (!ocam.isEmpty())
            QVERIFY(TvTest::writeTextFile(picture + QStringLiteral(".ocam"), ocam));
        // The 4X record keeps the scale at 3 when the live objective is clicked.
        ScopedCalibrationFile calibration(QJsonObject{
            {"Objective Info", QJsonObject{{"4X", ScopedCalibrationFile::objective(4, 1)},
                                           {"10X", ScopedCalibrationFile::objective(10, 2)}}},
            {"Calibration Table",
             QJsonArray{ScopedCalibrationFile::record(QStringLiteral("c4"), QStringLiteral("4X"), 4, 3)}}});
        // The starting value must differ from the 0.5 in the file. Then 0.5 afterwards can come
        // from the file alone, and 3 means the file was passed over.
        SettingsManager::instance()->scale = 3.0f;
        MainWindowFixture fixture;
        PictureViewer *viewer = addViewerTab(fixture, QStringLiteral("still.png"), picture);
        // Names the objective that should be selected when the parameter file gives nothing
        // usable.
        viewer->setObjectiveName(QStringLiteral("4X"));
        ORVIK::UI::MeasurePanel *panel = fixture.manager()->GetMeasurePanel();
        const QList<QAbstractButton *> buttons = panel->objectiveGroup()->buttons();
        QCOMPARE(buttons.size(), 2);
        // Counts afresh at each call, as the buttons are enabled and disabled between the checks.
        auto enabledCount = [&buttons] {
            return int(std::count_if(buttons.begin(), buttons.end(),
                                     [](QAbstractButton *b) { return b->isEnabled(); }));
        };
        // The window reacts to the change of tab by looking for the parameter file. The new viewer
        // was not current before, so the change signal does come.
        fixture.form()->central_tab->setCurrentIndex(1);
        QCOMPARE(SettingsManager::instance()->current_tab_index, 1);
        // The picture's own scale of 0.5 wins. No objective may then stay checked or selectable,
        // as choosing one would replace that scale.
        if (loaded) {
            // A picture with its own parameters: both selectors off.
            QCOMPARE(SettingsManager::instance()->scale, 0.5f);
            QVERIFY(!panel->objectiveGroup()->checkedButton());
            QCOMPARE(enabledCount(), 0);
        } else {
            // Without a usable file the viewer's 4X is selected, and its calibration record gives
            // the scale of 3.
            QCOMPARE(SettingsManager::instance()->scale, 3.0f);
            QVERIFY(panel->objectiveGroup()->checkedButton());
            QCOMPARE(panel->objectiveGroup()->checkedButton()->text(), QStringLiteral("4X"));
            QCOMPARE(SettingsManager::instance()->objective_name, QStringLiteral("4X"));
            QCOMPARE(enabledCount(), 2);
        }
        // Back on the camera tab both objectives can be chosen again, also after a picture that
        // had locked them.
        fixture.form()->central_tab->setCurrentIndex(0);
        QCOMPARE(enabledCount(), 2);
    }

    void calibrationNeedsARunningCamera()
    {
        MainWindowFixture fixture;
        ORVIK::UI::MeasurePanel *panel = fixture.manager()->GetMeasurePanel();
        auto *calibrate = panel->findChild<QToolButton *>(QStringLiteral("calibration_button"));
        auto *add = panel->findChild<QToolButton *>(QStringLiteral("calibration_show_button"));
        QVERIFY(calibrate && add);
        ORVIK::UI::CameraViewer *live = fixture.manager()->GetCameraViewer();
        // The cast gives both sides the same pointer type, which QCOMPARE needs.
        QCOMPARE(fixture.manager()->GetCurrentViewer(), static_cast<PictureViewer *>(live));
        live->onImageVisChanged(true); // no camera: the live view is off
        {
            // A block of its own, so this script is gone before the second one starts and the two
            // do not share answers.
            TvTest::ScriptedDialogs dialogs;
            dialogs.answerButton(QMessageBox::Ok);
            calibrate->click();
            QCOMPARE(dialogs.shown().size(), 1);
            QCOMPARE(dialogs.shown().first().title, QStringLiteral("Warning"));
            QCOMPARE(dialogs.shown().first().text, QStringLiteral("Please Open Camera"));
            // The click alone would have checked the button, so the refusal has to undo that and
            // keep the second button hidden.
            QVERIFY(!calibrate->isChecked());
            QVERIFY(add->isHidden());
        }
        // Makes the panel believe that the live view is on, without a camera.
        live->onImageVisChanged(false);
        TvTest::ScriptedDialogs dialogs;
        // A view zoomed below 100 % is offered the 1:1 zoom first.
        if (live->view()->transform().m11() < 1.0)
            dialogs.answerButton(QMessageBox::No);
        // If the zoom question came, No was the answer, and calibration must start all the same.
        calibrate->click();
        QVERIFY(calibrate->isChecked());
        QVERIFY(!add->isHidden());
        // The button is a toggle: a second click ends calibration and hides the other button
        // again.
        calibrate->click();
        QVERIFY(add->isHidden());
        QString why;
        // Fails if a queued answer was left over, which would mean that the zoom question did not
        // come although the view was below 100 %.
        QVERIFY2(dialogs.verifyAllAnswered(&why), qPrintable(why));
    }

    // Fixes the shutdown sequence: viewers and devices close first, plug-ins are unloaded next,
    // then the managers are released, and the settings are saved and released last. A step added
    // to or moved in closeEvent has to be changed here too.
    void closeEventOrder()
    {
        MainWindowFixture fixture;
        MessageLog log;
        fixture.close();
        QStringList steps;
        // Cuts off "closeEvent: ", which is 12 characters long with its blank.
        for (const QString &line : log.withPrefix(QStringLiteral("closeEvent: ")))
            steps << line.mid(12);
        QCOMPARE(steps, QStringList({"UIManager::CloseCameraViewer", "CameraManager::Close",
                                     "UIManager::CloseTornOffViewers",
                                     "UIManager::CloseAllViewerTabs",
                                     "UIManager::StopStagePolling", "ElectricZManager::Close",
                                     "ElectricXYManager::Close",
                                     "CameraManager::UnloadPlugins",
                                     "ImageProcessManager::UnloadPlugins",
                                     "UIManager::UnloadPlugins",
                                     "ElectricControlManager::UnloadPlugins",
                                     "ElectricZManager::UnloadPlugins",
                                     "ElectricXYManager::UnloadPlugins", "UIManager::release",
                                     "ImageProcessManager::release", "CameraManager::release",
                                     "ElectricZManager::release", "ElectricXYManager::release",
                                     "ElectricControlManager::release",
                                     "SettingsManager::SaveAll", "SettingsManager::release"}));
        // The camera tab goes as well, so the count is 0 and not 1.
        QCOMPARE(fixture.form()->central_tab->count(), 0);
    }

    void closeAllViewerTabsDeletesEveryViewer()
    {
        MainWindowFixture fixture;
        // QPointers turn null when their widget is deleted. The camera viewer comes first, so
        // positions in this list match the tab indexes.
        QList<QPointer<QWidget>> viewers{fixture.form()->central_tab->widget(0)};
        for (int i = 0; i < 4; ++i)
            viewers << addViewerTab(fixture, QString::number(i), QStringLiteral("p"));
        fixture.form()->central_tab->setCurrentIndex(3);
        QCOMPARE(fixture.manager()->GetCurrentViewer(), viewers.at(3).data());
        fixture.manager()->CloseAllViewerTabs();
        // There is no waiting here, unlike in the tear-off test: the viewers must be gone by the
        // time CloseAllViewerTabs() returns.
        for (const QPointer<QWidget> &viewer : viewers)
            QVERIFY(viewer.isNull());
        // A pointer to the deleted viewer of tab 3 must not remain as the current one.
        QVERIFY(!fixture.manager()->GetCurrentViewer());
    }

    // Dropping a button on the window takes it off the tool bar, and dropping it on the tool bar
    // leaves it there.
    void toolButtonDrops_data()
    {
        QTest::addColumn<bool>("onToolBar");
        QTest::addColumn<QStringList>("removed");
        QTest::newRow("on the window") << false << QStringList{"removeAction 7"};
        QTest::newRow("on the tool bar") << true << QStringList{};
    }

    void toolButtonDrops()
    {
        QFETCH(bool, onToolBar);
        QFETCH(QStringList, removed);
        MainWindowFixture fixture;
        // The drag events only borrow the data, so it is owned here and has to outlive both of
        // them.
        std::unique_ptr<QMimeData> data(toolButtonData(7));
        const QPoint at = onToolBar ? fixture.form()->mainToolBar->geometry().center()
                                    : fixture.form()->centralWidget->geometry().center();
        QDragEnterEvent enter(at, Qt::MoveAction | Qt::CopyAction, data.get(), Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(fixture.window(), &enter);
        QVERIFY(enter.isAccepted());
        // Move and copy are both offered, and the window has to settle on move.
        QCOMPARE(enter.dropAction(), Qt::MoveAction);
        // Started after the drag has entered, so the lines compared below come from the drop.
        MessageLog log;
        QDropEvent drop(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(fixture.window(), &drop);
        QCOMPARE(log.withPrefix(QStringLiteral("removeAction")), removed);
    }

    // Plain text lacks the "toolbtn_id" format, so the window must turn the drag away as it
    // enters.
    void otherDragsAreRefused()
    {
        MainWindowFixture fixture;
        QMimeData data;
        data.setText(QStringLiteral("text"));
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(fixture.window(), &enter);
        QVERIFY(!enter.isAccepted());
    }

    void cameraTabDisablesSaving()
    {
        MainWindowFixture fixture;
        // Both actions are switched on by hand first, so finding them off can only be the work of
        // the call below.
        fixture.form()->actionSave->setEnabled(true);
        fixture.form()->actionRestore->setEnabled(true);
        // Called directly, because tab 0 is already current and selecting it again would send no
        // change signal.
        fixture.window()->OnViewtabChange(0);
        QVERIFY(!fixture.form()->actionSave->isEnabled());
        QVERIFY(!fixture.form()->actionRestore->isEnabled());
    }
};

TV_TEST_MAIN(TestMainWindowWindow)
#include "tst_mainwindow_window.moc"
