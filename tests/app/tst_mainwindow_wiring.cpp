/*
 * Builds the real main window and checks that something raised at one part arrives at another: the
 * colour panel's signals at the current image tab, the capture toolbar's at the status labels and
 * gallery, dropped files at new tabs. A test typically emits the signal, triggers the command or
 * calls the hook directly, then reads the result at the far end. Managers such as UIManager,
 * SettingsManager and CustomToolbar are reached through static accessors, and UIManager's test
 * observer is cleared after each test. Tests of lifetime let the fixture go out of scope and call
 * UIManager::release() before looking at what is left. Where a dialog is expected, its scripted
 * answer is queued before the action that opens it.
 */
#include "testkit.h"

#include "advancepanel.h"
#include "annotationhosthooks.h"
#include "annotationmanger.h"
#include "cameratoolbar.h"
#include "cameraviewer.h"
#include "chistogramwidget.h"
#include "component/ctabwidget.h"
#include "component/customtoolbar.h"
#include "component/extoolbutton.h"
#include "component/toolbarmime.h"
#include "galleryview.h"
#include "imageprocessmanager.h"
#include "iprocess.h"
#include "kxdata.h"
#include "kxdataviewer.h"
#include "mainwindow.h"
#include "mainwindowfixture.h"
#include "measurepanel.h"
#include "pictureviewer.h"
#include "pictureviewertoolbar.h"
#include "pluginproxymanager.h"
#include "scripteddialogs.h"
#include "settingsmanager.h"
#include "ui_mainwindow.h"
#include "uimanager.h"
#include "viewerhost.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QSlider>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

#include <cstring>

using ORVIK::GENERAL::KxData;
using ORVIK::GLOBAL::CustomToolbar;
using ORVIK::GLOBAL::ImageProcessManager;
using ORVIK::GLOBAL::PluginProxyManager;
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
    // One byte value goes to all three channels, so colourFrame(8, 4, 90) is a uniform grey of 90,
    // 90, 90. The length comes from the frame itself and not from w * h * 3, so the fill covers
    // exactly the buffer the frame reports. The frame is returned as a bare pointer from new.
    auto *frame = new KxData(w, h, ORVIK::GENERAL::IMAGE_RGB24);
    std::memset(frame->GetData(), value, size_t(frame->m_len));
    return frame;
}

// A still-image tab with path as its file path, made current.
PictureViewer *addImageTab(MainWindowFixture &fixture, const QString &text, const QString &path,
                           KxData *frame = nullptr)
{
    // The path and frame are set before the tab is added, so whatever reacts to the change of
    // current tab already finds a complete viewer. Without a frame the viewer gets no image at
    // all.
    QTabWidget *tabs = fixture.form()->central_tab;
    auto *viewer = new PictureViewer;
    viewer->setFilePath(path);
    if (frame)
        viewer->setData(frame, false);
    // addTab returns the new index, so the new viewer becomes current even when other tabs exist.
    // It also hands the viewer to the tab widget as its parent, so callers must not delete it.
    tabs->setCurrentIndex(tabs->addTab(viewer, text));
    return viewer;
}

// A processing plug-in whose result is a new 8 x 4 frame.
class NewFrameProcess : public ORVIK::INTERFACES::IProcess
{
public:
    QString GetName() override { return QStringLiteral("New Frame"); }
    KxData *Process(KxData *image, QList<QRect>) override
    {
        // Counted ahead of the null check, so a run that was given no image still shows in calls.
        ++calls;
        // The result is a separate frame and not the input changed in place. With no input there
        // is no result, so a test that expects one needs a current tab with a frame.
        return image ? colourFrame(8, 4, 33) : nullptr;
    }
    void Setup(QWidget *) override {}
    int calls = 0;
};

// A PNG of w x h in the current folder; its absolute path.
QString writePng(const QString &name, int w = 8, int h = 4)
{
    // QImage::save picks the format from the suffix, so name has to end in .png. A failed save
    // gives an empty string, which callers can test for. Writing the same name twice replaces the
    // first file.
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(Qt::darkCyan);
    const QString path = QDir::current().absoluteFilePath(name);
    return image.save(path) ? path : QString();
}

// Index of the first tab whose label equals text exactly, or -1. A changed image is labelled with
// a trailing asterisk, so "a.png" does not find "a.png*".
int tabWithText(QTabWidget *tabs, const QString &text)
{
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i) == text)
            return i;
    }
    return -1;
}

// Searches the window's children at any depth by object name, not by title, and gives null when no
// dock carries the name.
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
    // Qt Test runs this after each test, failed ones included. An observer may hold a reference to
    // a local variable of the test that set it, so leaving it installed would let a later shape
    // drag write to a variable that no longer exists.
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
        // Only shapeDragged is filled in. The lambda captures the local counter by reference,
        // which cleanup() makes harmless by dropping the observer after the test.
        UIManager::Observer observer;
        observer.shapeDragged = [&dragged] { ++dragged; };
        UIManager::setObserver(observer);
        ORVIK::UI::MeasurePanel *panel = fixture.manager()->GetMeasurePanel();
        auto *angle = panel->findChild<QToolButton *>(QStringLiteral("angle_button"));
        auto *select = panel->findChild<QToolButton *>(QStringLiteral("select_arrow"));
        QVERIFY(angle && select);
        // The angle tool is selected first so that ending on the select tool proves the hook made
        // the switch; otherwise the panel might simply have started there.
        angle->click();
        QCOMPARE(panel->currentToolButton(), angle);
        hooks.dragShape();
        QCOMPARE(dragged, 1);
        // Back to dragging: the select tool, the angle tool released.
        QCOMPARE(panel->currentToolButton(), select);
        QVERIFY(select->isChecked());
        QVERIFY(!angle->isChecked());
        // No camera dock yet: nothing to check, nothing breaks.
        hooks.checkAWBRectButton(true);
    }

    void annotationHooksOutliveNoManager()
    {
        // A copy, not a reference as in the test above: the callables have to stay in hand after
        // the manager that installed them has gone. There is no check at the end, since surviving
        // the two calls is the whole test.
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
        // Toggled through the host and read from both sides, which shows that host and manager
        // share one full-screen state and do not each keep their own.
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
        // Switching off again tests the other direction, so a setter that only ever turned the
        // setting on would fail. It also leaves both settings off at the end.
        host->setShowCrossBar(false);
        host->setShowGridLine(false);
        QVERIFY(!settings->show_cross_bar);
        QVERIFY(!settings->show_grid_line);
    }

    void viewerHostGoesWithItsManager()
    {
        // Kept only to compare addresses. The host it points to may be gone after the inner scope
        // and release(), so it must not be dereferenced.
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

    // The custom toolbar must hold the very objects the window uses, so the main and camera
    // toolbars are compared by pointer. The viewer toolbar is known by its object name and has to
    // be hidden at this point.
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
        // The tab is looked up by its label, so its position may change freely. If no label
        // matches, advanced stays -1 and the check below stops the test before widget(-1) is used.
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
        // Asks for an ancestor and not for dock->widget(), so the histogram may sit at any depth
        // inside the dock.
        QVERIFY(dock->isAncestorOf(histogram));
    }

    void colourPanelReachesTheCurrentTab()
    {
        MainWindowFixture fixture;
        PictureViewer *viewer = addImageTab(fixture, "a.png", "/tmp/a.png", colourFrame(8, 4, 90));
        QCOMPARE(fixture.manager()->GetCurrentViewer(), viewer);
        AdvancePanel *panel = fixture.manager()->GetAdvancePanel();
        // Signals are public in Qt, so the test can emit them in the panel's place without moving
        // sliders. Each number differs from the others, including 1, 2, 3 for the colour scales,
        // so two crossed connections would show up as swapped values.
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
        // With all viewer tabs closed GetCurrentViewer() is null, so each slot reached below has
        // to cope with having no target. Nothing is compared afterwards: the test passes if all
        // calls return.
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
        // Set on the viewer directly while its tab is current, so the panel has not been told
        // through its own signals. It can learn the values only when the tab becomes current
        // again.
        first->setHue(40);
        first->setBrightness(-12);
        // The second tab is needed to move away from the first. Without it the first would still
        // be current, setCurrentWidget would change nothing, and no change signal would load the
        // panel.
        addImageTab(fixture, "b.png", "/tmp/b.png", colourFrame(8, 4, 90));
        fixture.form()->central_tab->setCurrentWidget(first);
        QCOMPARE(fixture.manager()->GetCurrentViewer(), first);
        // findChildren follows the order of the child objects, so indexes 0 and 2 depend on how
        // the panel is built. A slider inserted ahead of them shifts both and this test must
        // follow.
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
        // The first commit turns "a.png" into "a.png*" and leaves the tool tip as the plain path.
        // The second must see the mark and leave it, not produce "a.png**".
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
        // Commands 3, 4 and 5 must be the camera toolbar's own actions and not copies, so enabling
        // or triggering one acts on both places at once.
        QCOMPARE(toolbar->commandAction(3), cameraBar->captureAction());
        QCOMPARE(toolbar->commandAction(4), cameraBar->delayCaptureAction());
        QCOMPARE(toolbar->commandAction(5), cameraBar->zstackCaptureAction());
        for (int id : {2, 6, 7, 9, 10, 11, 12, 13})
            QVERIFY2(toolbar->commandAction(id), qPrintable(QString::number(id)));
        // A smaller set than above: 9, 10 and 13 are only required to exist, and nothing is
        // claimed here about whether they are checkable.
        for (int id : {2, 6, 7, 11, 12})
            QVERIFY(toolbar->commandAction(id)->isCheckable());
    }

    void toolbarViewCommandsReachTheViewer()
    {
        MainWindowFixture fixture;
        CustomToolbar *toolbar = CustomToolbar::instance();
        auto settings = SettingsManager::instance();
        // Commands 6 and 7 are checkable, so each trigger() flips them. For 7 the first trigger
        // turns the cross bar on and the next one, below, turns it off.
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
        // trigger() on a checkable action checks it before its slots run. Finding it unchecked
        // afterwards therefore means that the failed start has put it back.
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
        // Counts every full-screen change, entering as well as leaving, since the bool is ignored.
        QObject::connect(fixture.manager(), &UIManager::NotifyFullScreen,
                         [&fullScreenSignals](bool) { ++fullScreenSignals; });
        fixture.manager()->ToggleFullScreen();
        QCOMPARE(fullScreenSignals, 1);
        // A layout ends full screen at most once: one connection per id.
        emit CustomToolbar::instance()->commandTriggered(15, false);
        // One signal came from the toggle above, and the layout command may add one more by
        // leaving full screen, which makes 2. A third would mean that the command was handled more
        // than once.
        QVERIFY(fullScreenSignals <= 2);
        fixture.manager()->ExitFullScreen();
    }

    void scaleRequestGoesToTheCurrentViewer()
    {
        MainWindowFixture fixture;
        PictureViewer *viewer = addImageTab(fixture, "a.png", "/tmp/a.png", colourFrame(64, 32, 9));
        // The count is taken first and compared as before + 1, so the test does not depend on a
        // new viewer starting without items.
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
            // The log lives in its own scope, so it takes in only the messages of the unplug. A
            // size of exactly 1 catches a missing connection as well as a doubled one, which would
            // log the start twice.
            MessageLog log;
            emit camera->cameraUnplug();
            QCOMPARE(log.withPrefix(QStringLiteral("onUnplugCam start")).size(), 1);
        }
        auto settings = SettingsManager::instance();
        // Both values are tried, so a view that merely happens to start in the right state cannot
        // pass. The setting is changed before StartPreview() because the preview start is what has
        // to apply it.
        for (bool shown : {true, false}) {
            settings->show_magification = shown;
            camera->StartPreview();
            QCOMPARE(camera->view()->isMagnificationVisible(), shown);
        }
    }

    void functionKeysReachTheCaptureToolbar_data()
    {
        // The dialogs column does two jobs: it lists the titles expected in order, and its length
        // tells how many cancel answers are queued. F10 thus gets one answer, the other keys none.
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("dialogs");
        // Without a camera F8 captures nothing; F10 asks for the video file.
        QTest::newRow("F8") << int(Qt::Key_F8) << QStringList();
        QTest::newRow("F10") << int(Qt::Key_F10) << QStringList{"Save Video"};
        QTest::newRow("F9") << int(Qt::Key_F9) << QStringList();
        QTest::newRow("Return") << int(Qt::Key_Return) << QStringList();
    }

    void functionKeysReachTheCaptureToolbar()
    {
        QFETCH(int, key);
        QFETCH(QStringList, dialogs);
        MainWindowFixture fixture;
        TvTest::ScriptedDialogs scripted;
        for (int i = 0; i < dialogs.size(); ++i)
            scripted.answerCancel();
        // sendEvent delivers the key straight to the window and returns once it is handled, so the
        // test needs neither keyboard focus nor an event loop.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(fixture.window(), &press);
        QStringList titles;
        for (const ORVIK::UI::DialogRequest &request : scripted.shown())
            titles << request.title;
        // Comparing the whole list finds a dialog that failed to appear and also one too many. The
        // recording check below holds for F10 too, because its file dialog was cancelled.
        QCOMPARE(titles, dialogs);
        QVERIFY(!fixture.manager()->GetCameraToolbar()->IsRecording());
        QString why;
        QVERIFY2(scripted.verifyAllAnswered(&why), qPrintable(why));
    }

    void captureToolbarSignalsReachTheirViews()
    {
        MainWindowFixture fixture;
        UIManager *manager = fixture.manager();
        CameraToolbar *cameraBar = manager->GetCameraToolbar();
        // The label is found by its position, so inserting a status label ahead of it means
        // changing this index.
        QLabel *number = manager->statusLabels().at(5);
        emit cameraBar->captureNumberChanged(7);
        QCOMPARE(number->text(), QStringLiteral("Capture Number:7"));
        // A negative number empties the label instead of showing "Capture Number:-1".
        emit cameraBar->captureNumberChanged(-1);
        QCOMPARE(number->text(), QString());

        ORVIK::UI::GalleryView *gallery = manager->GetGalleryView();
        QVERIFY(gallery);
        emit cameraBar->galleryFolderChanged(QStringLiteral("/tmp/series"));
        QCOMPARE(gallery->shownFolder(), QStringLiteral("/tmp/series"));

        CustomToolbar *toolbar = CustomToolbar::instance();
        // The toolbar is loaded before buttons() is read, since the test needs at least one real
        // button to address by its command id.
        toolbar->LoadToolbar(true);
        const QList<ORVIK::GLOBAL::ExToolButton *> buttons = toolbar->buttons();
        QVERIFY(!buttons.isEmpty());
        ORVIK::GLOBAL::ExToolButton *entry = buttons.first();
        // Qt ignores setChecked() on a button that is not checkable, so without this the loop
        // would fail on its first pass whichever entry came first.
        entry->setCheckable(true);
        for (bool checked : {true, false}) {
            emit cameraBar->toolbarEntryChecked(entry->commandId(), checked);
            QCOMPARE(entry->isChecked(), checked);
        }
    }

    void captureToolbarHooksReachTheManager()
    {
        MainWindowFixture fixture;
        CameraToolbar *cameraBar = fixture.manager()->GetCameraToolbar();
        {
            TvTest::ScriptedDialogs dialogs;
            // Queued before the call because onCameraSetting() is expected to open the dialog and
            // have it answered before it returns.
            dialogs.answerDialogResult(QDialog::Rejected);
            cameraBar->onCameraSetting();
            QString why;
            QVERIFY2(dialogs.verifyAllAnswered(&why), qPrintable(why));
        }
        // Stopping the play closes the camera tab through the manager, which
        // disables broadcasting.
        QAction *broadcast = fixture.form()->actionBroadcast;
        // Enabled by hand first, so that finding it disabled afterwards can only come from
        // stopping the play.
        broadcast->setEnabled(true);
        cameraBar->onPlay(false);
        QVERIFY(!broadcast->isEnabled());
    }

    void autoSavedImageOpensWithItsGallery()
    {
        MainWindowFixture fixture;
        const QString path = writePng(QStringLiteral("auto_0001.png"));
        QVERIFY(!path.isEmpty());
        QTabWidget *tabs = fixture.form()->central_tab;
        const int before = tabs->count();
        // The image lies in the current folder while the gallery path is a different one. The
        // gallery must therefore show the folder passed as second argument, not the one taken from
        // the image path.
        emit PluginProxyManager::instance()->imageAutoSaved(path, QStringLiteral("/tmp/gallery/a"));
        QCOMPARE(tabs->count(), before + 1);
        QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("auto_0001.png"));
        QCOMPARE(fixture.manager()->GetCurrentViewer()->filePath(), path);
        QCOMPARE(fixture.manager()->GetGalleryView()->shownFolder(),
                 QStringLiteral("/tmp/gallery/a"));
    }

    void relayGoesWithItsManager()
    {
        {
            // The fixture is built only to be destroyed, so that the relay has been connected once
            // before its manager goes.
            MainWindowFixture fixture;
        }
        UIManager::release();
        // No manager, no window: the signals reach nothing and break nothing.
        emit PluginProxyManager::instance()->imageAutoSaved(writePng("late.png"), QString());
        emit PluginProxyManager::instance()->startCameraViewer(QStringLiteral("Cam"));
        UIManager::release();
    }

    void reopenedCameraStartsTheCameraViewer()
    {
        MainWindowFixture fixture;
        QTabWidget *tabs = fixture.form()->central_tab;
        // Establishes that tab 0 is the camera's, which is what lets the label check on tab 0
        // below speak for the camera viewer.
        QCOMPARE(tabs->widget(0), fixture.manager()->GetCameraViewer());
        QAction *broadcast = fixture.form()->actionBroadcast;
        // Disabled first, so that the enabled state checked after the signal must come from the
        // start of the viewer.
        broadcast->setEnabled(false);
        emit PluginProxyManager::instance()->startCameraViewer(QStringLiteral("Sim Cam 2"));
        QCOMPARE(tabs->tabText(0), QStringLiteral("Sim Cam 2"));
        QVERIFY(broadcast->isEnabled());
        fixture.manager()->CloseCameraViewer();
    }

    void processingResultOpensInANewTab()
    {
        MainWindowFixture fixture;
        // The process gives no result without an input image, so a tab with a frame has to be
        // current before DoProcess() runs.
        addImageTab(fixture, "a.png", "/tmp/a.png", colourFrame(8, 4, 90));
        QTabWidget *tabs = fixture.form()->central_tab;
        const int before = tabs->count();
        NewFrameProcess process;
        ImageProcessManager::instance()->DoProcess(&process);
        // Exactly one run: the new tab below must stem from a single call, not from a process
        // started twice.
        QCOMPARE(process.calls, 1);
        QCOMPARE(tabs->count(), before + 1);
        // The manager's tab: its file path and tool tip name it.
        const int index = tabs->currentIndex();
        QCOMPARE(tabs->tabText(index), QStringLiteral("New*"));
        QCOMPARE(tabs->tabToolTip(index), QStringLiteral("New*"));
        PictureViewer *result = fixture.manager()->GetCurrentViewer();
        QVERIFY(result);
        QCOMPARE(result->filePath(), QStringLiteral("New*"));
    }

    void droppedFilesOpenEach_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("opened");
        QTest::newRow("two images") << QStringList{"d1.png", "d2.png"}
                                    << QStringList{"d1.png", "d2.png"};
        // The second d1.png refers to a file that is already open, so two paths lead to one tab.
        QTest::newRow("same twice") << QStringList{"d1.png", "d1.png"} << QStringList{"d1.png"};
        // The missing file comes first on purpose: if its error ended the loop, d2.png would not
        // open.
        QTest::newRow("one missing") << QStringList{"missing.png", "d2.png"}
                                     << QStringList{"d2.png"};
    }

    void droppedFilesOpenEach()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, opened);
        MainWindowFixture fixture;
        auto *tabs = qobject_cast<CTabWidget *>(fixture.form()->central_tab);
        QVERIFY(tabs);
        TvTest::ScriptedDialogs dialogs;
        QStringList paths;
        // The prefix "missing" is the marker for a file that is not written. Each such name also
        // queues one Ok for the message box it will raise.
        for (const QString &name : names) {
            if (name.startsWith(QLatin1String("missing"))) {
                // The unreadable file is reported and the next one still opens.
                paths << QDir::current().absoluteFilePath(name);
                dialogs.answerButton(QMessageBox::Ok);
            } else {
                paths << writePng(name);
            }
        }
        const int before = tabs->count();
        emit tabs->openFiles(paths);
        // The expected growth is 2 for two images and 1 for each of the other rows. The check by
        // label that follows makes sure they are the right tabs and not just the right number.
        QCOMPARE(tabs->count(), before + opened.size());
        for (const QString &name : opened)
            QVERIFY2(tabWithText(tabs, name) >= 0, qPrintable(name));
        QString why;
        QVERIFY2(dialogs.verifyAllAnswered(&why), qPrintable(why));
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
        // Positions start at 1 and run up to and including positionCounter(). Some may have no
        // button, so the first occupied one is taken; if there is none, position stays -1 and the
        // next check fails.
        for (int p = 1; p <= toolbar->positionCounter() && position < 0; ++p) {
            if (toolbar->buttonAt(p))
                position = p;
        }
        QVERIFY(position > 0);

        // The drag events store only a pointer to this object, so it has to outlive both of them.
        QMimeData data;
        // The payload is the same in both rows and names a valid button. Only the internal mark
        // differs, so the mark alone decides the outcome.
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
        // Sent even when the enter event was refused, which a real drag would not do. The drop
        // handler therefore has to check the mark itself and cannot rely on the earlier refusal.
        QDropEvent drop(point, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(fixture.window(), &drop);
        // A drop off the tool bar takes away one command when it comes from this program, so 12
        // would become 11. From elsewhere the count stays as it was.
        QCOMPARE(toolbar->commands().size(), removed ? before - 1 : before);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included below it.
// Without that include the meta-object would be undefined at link time.
TV_TEST_MAIN(TestMainWindowWiring)
#include "tst_mainwindow_wiring.moc"
