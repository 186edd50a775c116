#include "testkit.h"

#include "advancepanel.h"
#include "annotationhosthooks.h"
#include "annotationmanger.h"
#include "cameratoolbar.h"
#include "cameraviewer.h"
#include "chistogramwidget.h"
#include "component/customtoolbar.h"
#include "component/toolbarmime.h"
#include "kxdata.h"
#include "kxdataviewer.h"
#include "mainwindow.h"
#include "mainwindowfixture.h"
#include "measurepanel.h"
#include "pictureviewer.h"
#include "pictureviewertoolbar.h"
#include "scripteddialogs.h"
#include "settingsmanager.h"
#include "ui_mainwindow.h"
#include "uimanager.h"
#include "viewerhost.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QMenu>
#include <QMimeData>
#include <QSlider>
#include <QTabWidget>
#include <QToolBar>

#include <cstring>

using ORVIK::GENERAL::KxData;
using ORVIK::GLOBAL::CustomToolbar;
using ORVIK::GLOBAL::SettingsManager;
using ORVIK::GLOBAL::UIManager;
using ORVIK::UI::AdvancePanel;
using ORVIK::UI::CHistogramWidget;
using ORVIK::UI::PictureViewer;
using ORVIK::UI::ViewerHost;

namespace {

// An 8-bit colour frame of w x h, every pixel value.
KxData *colourFrame(int w, int h, unsigned char value)
{
    auto *frame = new KxData(w, h, ORVIK::GENERAL::IMAGE_RGB24);
    std::memset(frame->GetData(), value, size_t(frame->m_len));
    return frame;
}

// A still-image tab with path as its file path, made current.
PictureViewer *addImageTab(MainWindowFixture &fixture, const QString &text, const QString &path,
                           KxData *frame = nullptr)
{
    QTabWidget *tabs = fixture.form()->central_tab;
    auto *viewer = new PictureViewer;
    viewer->setFilePath(path);
    if (frame)
        viewer->setData(frame, false);
    tabs->setCurrentIndex(tabs->addTab(viewer, text));
    return viewer;
}

QDockWidget *dockNamed(MainWindow *window, const QString &name)
{
    for (QDockWidget *dock : window->findChildren<QDockWidget *>()) {
        if (dock->objectName() == name)
            return dock;
    }
    return nullptr;
}

} // namespace

// The connections UIManager makes between parts built apart, in the
// assembled main window.
class TestMainWindowWiring : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        UIManager::setObserver({});
    }

    void annotationHooksReachTheManager()
    {
        MainWindowFixture fixture;
        const AnnotationHostHooks &hooks = AnnotationHostHooks::current();
        QVERIFY(hooks.setAWBAuxRect);
        QVERIFY(hooks.setAutoWhiteBalance);
        QVERIFY(hooks.checkAWBRectButton);
        QVERIFY(hooks.dragShape);

        int dragged = 0;
        UIManager::Observer observer;
        observer.shapeDragged = [&dragged] { ++dragged; };
        UIManager::setObserver(observer);
        fixture.manager()->GetMeasurePanel()->clearCalls();
        hooks.dragShape();
        QCOMPARE(dragged, 1);
        QCOMPARE(fixture.manager()->GetMeasurePanel()->calls(), QStringList{"setShapeDrag"});
        // No camera dock yet: nothing to check, nothing breaks.
        hooks.checkAWBRectButton(true);
    }

    void annotationHooksOutliveNoManager()
    {
        AnnotationHostHooks hooks;
        {
            MainWindowFixture fixture;
            hooks = AnnotationHostHooks::current();
        }
        UIManager::release();
        // The manager that installed them is gone: the hooks do nothing.
        hooks.dragShape();
        hooks.checkAWBRectButton(false);
    }

    void viewerHostIsTheManager()
    {
        MainWindowFixture fixture;
        UIManager *manager = fixture.manager();
        ViewerHost *host = ViewerHost::instance();
        QVERIFY(!host->has3DRender());
        QCOMPARE(host->imageMenuActions(), fixture.form()->menuImage->actions());

        QVERIFY(!host->isFullScreen());
        host->toggleFullScreen();
        QVERIFY(manager->IsFullScreen());
        QVERIFY(host->isFullScreen());
        host->exitFullScreen();
        QVERIFY(!manager->IsFullScreen());

        auto settings = SettingsManager::instance();
        host->setShowCrossBar(true);
        QVERIFY(settings->show_cross_bar);
        host->setShowGridLine(true);
        QVERIFY(settings->show_grid_line);
        host->setShowCrossBar(false);
        host->setShowGridLine(false);
        QVERIFY(!settings->show_cross_bar);
        QVERIFY(!settings->show_grid_line);
    }

    void viewerHostGoesWithItsManager()
    {
        ViewerHost *installed = nullptr;
        {
            MainWindowFixture fixture;
            installed = ViewerHost::instance();
        }
        UIManager::release();
        QVERIFY(ViewerHost::instance() != installed);
        // The default host answers "nothing there".
        QVERIFY(ViewerHost::instance()->imageMenuActions().isEmpty());
    }

    void viewerToolbarIsHandedToTheCustomToolbar()
    {
        MainWindowFixture fixture;
        CustomToolbar *toolbar = CustomToolbar::instance();
        ORVIK::UI::PictureViewerToolbar *viewerBar = toolbar->pictureViewerToolbar();
        QVERIFY(viewerBar);
        QCOMPARE(viewerBar->objectName(), QStringLiteral("viewer_toolbar"));
        QVERIFY(viewerBar->isHidden());
        QCOMPARE(toolbar->toolBar(), fixture.form()->mainToolBar);
        QCOMPARE(toolbar->cameraToolbar(), fixture.manager()->GetCameraToolbar());
    }

    void panelsAreTheRealOnes()
    {
        MainWindowFixture fixture;
        QTabWidget *left = fixture.form()->left_tab;
        int advanced = -1;
        for (int i = 0; i < left->count(); ++i) {
            if (left->tabText(i) == QLatin1String("Advanced"))
                advanced = i;
        }
        QVERIFY(advanced >= 0);
        QVERIFY(qobject_cast<AdvancePanel *>(left->widget(advanced)));
        QCOMPARE(left->widget(advanced), fixture.manager()->GetAdvancePanel());

        QDockWidget *dock = dockNamed(fixture.window(), QStringLiteral("Histogram"));
        QVERIFY(dock);
        CHistogramWidget *histogram = fixture.manager()->GetHistogramWidget();
        QVERIFY(histogram);
        QVERIFY(dock->isAncestorOf(histogram));
    }

    void colourPanelReachesTheCurrentTab()
    {
        MainWindowFixture fixture;
        PictureViewer *viewer = addImageTab(fixture, "a.png", "/tmp/a.png", colourFrame(8, 4, 90));
        QCOMPARE(fixture.manager()->GetCurrentViewer(), viewer);
        AdvancePanel *panel = fixture.manager()->GetAdvancePanel();
        emit panel->SetHue(30);
        emit panel->SetSaturation(-20);
        emit panel->SetBrightness(15);
        emit panel->SetContrast(-5);
        emit panel->SetRGBScale(1, 2, 3);
        emit panel->SetGrayScale(true);
        emit panel->SetInvert(true);
        emit panel->SetMirror(true);
        emit panel->SetFlip(true);
        QCOMPARE(viewer->hue(), 30);
        QCOMPARE(viewer->saturation(), -20);
        QCOMPARE(viewer->brightness(), 15);
        QCOMPARE(viewer->contrast(), -5);
        QCOMPARE(viewer->redScale(), 1);
        QCOMPARE(viewer->greenScale(), 2);
        QCOMPARE(viewer->blueScale(), 3);
        QVERIFY(viewer->isGrayScale());
        QVERIFY(viewer->isInvert());
        QVERIFY(viewer->isMirror());
        QVERIFY(viewer->isFlip());
        // Rebuilding the display from the frame and parameters keeps them.
        emit panel->OnColorParaChanged();
        QCOMPARE(viewer->hue(), 30);
    }

    void colourPanelWithoutTabDoesNothing()
    {
        MainWindowFixture fixture;
        fixture.manager()->CloseAllViewerTabs();
        QVERIFY(!fixture.manager()->GetCurrentViewer());
        AdvancePanel *panel = fixture.manager()->GetAdvancePanel();
        emit panel->SetHue(30);
        emit panel->OnColorParaChanged();
        QVector<double> table(256, 0.0);
        emit panel->SetColorTable(0, table, table, table);
        fixture.manager()->OnCurveChanged();
    }

    void newCurrentTabLoadsThePanel()
    {
        MainWindowFixture fixture;
        PictureViewer *first = addImageTab(fixture, "a.png", "/tmp/a.png", colourFrame(8, 4, 90));
        first->setHue(40);
        first->setBrightness(-12);
        addImageTab(fixture, "b.png", "/tmp/b.png", colourFrame(8, 4, 90));
        fixture.form()->central_tab->setCurrentWidget(first);
        QCOMPARE(fixture.manager()->GetCurrentViewer(), first);
        const QList<QSlider *> sliders =
            fixture.manager()->GetAdvancePanel()->findChildren<QSlider *>();
        QVERIFY(sliders.size() >= 3);
        QCOMPARE(sliders.at(0)->value(), 40);  // hue
        QCOMPARE(sliders.at(2)->value(), -12); // brightness
        // Loading sent nothing back.
        QCOMPARE(first->hue(), 40);
    }

    void curveCommitMarksAnImageTabOnce()
    {
        MainWindowFixture fixture;
        PictureViewer *viewer = addImageTab(fixture, "a.png", "/tmp/dir/a.png",
                                            colourFrame(8, 4, 90));
        QTabWidget *tabs = fixture.form()->central_tab;
        const int index = tabs->indexOf(viewer);
        fixture.manager()->OnCurveChanged();
        QCOMPARE(tabs->tabText(index), QStringLiteral("a.png*"));
        QCOMPARE(tabs->tabToolTip(index), QStringLiteral("/tmp/dir/a.png"));
        fixture.manager()->OnCurveChanged();
        QCOMPARE(tabs->tabText(index), QStringLiteral("a.png*"));
    }

    void toolbarCommandsAreRegistered()
    {
        MainWindowFixture fixture;
        CustomToolbar *toolbar = CustomToolbar::instance();
        CameraToolbar *cameraBar = fixture.manager()->GetCameraToolbar();
        QCOMPARE(toolbar->commandAction(3), cameraBar->captureAction());
        QCOMPARE(toolbar->commandAction(4), cameraBar->delayCaptureAction());
        QCOMPARE(toolbar->commandAction(5), cameraBar->zstackCaptureAction());
        for (int id : {2, 6, 7, 9, 10, 11, 12, 13})
            QVERIFY2(toolbar->commandAction(id), qPrintable(QString::number(id)));
        for (int id : {2, 6, 7, 11, 12})
            QVERIFY(toolbar->commandAction(id)->isCheckable());
    }

    void toolbarViewCommandsReachTheViewer()
    {
        MainWindowFixture fixture;
        CustomToolbar *toolbar = CustomToolbar::instance();
        auto settings = SettingsManager::instance();
        toolbar->commandAction(7)->trigger();
        QVERIFY(settings->show_cross_bar);
        toolbar->commandAction(6)->trigger();
        QVERIFY(settings->show_grid_line);
        toolbar->commandAction(7)->trigger();
        QVERIFY(!settings->show_cross_bar);
        toolbar->commandAction(13)->trigger();
        QVERIFY(fixture.manager()->IsFullScreen());
        fixture.manager()->ExitFullScreen();
    }

    void recordWithoutCameraStaysUnchecked()
    {
        MainWindowFixture fixture;
        QAction *record = CustomToolbar::instance()->commandAction(2);
        // The capture panel asks for the file; without a camera nothing records.
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerFile(QDir::current().filePath(QStringLiteral("clip.mp4")));
        record->trigger();
        QVERIFY(!record->isChecked());
        QString why;
        QVERIFY2(dialogs.verifyAllAnswered(&why), qPrintable(why));
    }

    void layoutCommandsRunOnce()
    {
        MainWindowFixture fixture;
        int fullScreenSignals = 0;
        QObject::connect(fixture.manager(), &UIManager::NotifyFullScreen,
                         [&fullScreenSignals](bool) { ++fullScreenSignals; });
        fixture.manager()->ToggleFullScreen();
        QCOMPARE(fullScreenSignals, 1);
        // A layout ends full screen at most once: one connection per id.
        emit CustomToolbar::instance()->commandTriggered(15, false);
        QVERIFY(fullScreenSignals <= 2);
        fixture.manager()->ExitFullScreen();
    }

    void scaleRequestGoesToTheCurrentViewer()
    {
        MainWindowFixture fixture;
        PictureViewer *viewer = addImageTab(fixture, "a.png", "/tmp/a.png", colourFrame(64, 32, 9));
        const int before = viewer->annotationManager()->getItems().size();
        emit CustomToolbar::instance()->scaleItemRequested(20.0);
        QCOMPARE(viewer->annotationManager()->getItems().size(), before + 1);
    }

    void cameraViewerHooksReachTheManager()
    {
        MainWindowFixture fixture;
        ORVIK::UI::CameraViewer *camera = fixture.manager()->GetCameraViewer();
        QVERIFY(camera);
        {
            MessageLog log;
            emit camera->cameraUnplug();
            QCOMPARE(log.withPrefix(QStringLiteral("onUnplugCam start")).size(), 1);
        }
        auto settings = SettingsManager::instance();
        for (bool shown : {true, false}) {
            settings->show_magification = shown;
            camera->StartPreview();
            QCOMPARE(camera->view()->isMagnificationVisible(), shown);
        }
    }

    void buttonDropsOnlyFromThisProgram_data()
    {
        QTest::addColumn<bool>("internal");
        QTest::addColumn<bool>("removed");
        QTest::newRow("from this program") << true << true;
        QTest::newRow("from elsewhere") << false << false;
    }

    void buttonDropsOnlyFromThisProgram()
    {
        QFETCH(bool, internal);
        QFETCH(bool, removed);
        MainWindowFixture fixture;
        CustomToolbar *toolbar = CustomToolbar::instance();
        toolbar->LoadToolbar(true);
        const int before = toolbar->commands().size();
        QVERIFY(before > 0);
        const QList<ORVIK::GLOBAL::ExToolButton *> buttons = toolbar->buttons();
        QVERIFY(!buttons.isEmpty());
        int position = -1;
        for (int p = 1; p <= toolbar->positionCounter() && position < 0; ++p) {
            if (toolbar->buttonAt(p))
                position = p;
        }
        QVERIFY(position > 0);

        QMimeData data;
        data.setData(ORVIK::GLOBAL::ToolbarMime::kToolButton,
                     ORVIK::GLOBAL::ToolbarMime::encodePosition(position));
        if (internal)
            ORVIK::GLOBAL::ToolbarMime::markInternal(&data);
        // Off the tool bar: the bottom-right corner of the window.
        const QPoint point(fixture.window()->width() - 2, fixture.window()->height() - 2);
        QVERIFY(!fixture.form()->mainToolBar->geometry().contains(point));
        QDragEnterEvent enter(point, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(fixture.window(), &enter);
        QCOMPARE(enter.isAccepted(), internal);
        QDropEvent drop(point, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(fixture.window(), &drop);
        QCOMPARE(toolbar->commands().size(), removed ? before - 1 : before);
    }
};

TV_TEST_MAIN(TestMainWindowWiring)
#include "tst_mainwindow_wiring.moc"
