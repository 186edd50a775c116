/*
 * Checks what the viewer's context menu offers and what its commands do to annotations, ROI,
 * dialogs, clipboard and host. Menu tests ask contextMenuEntries for a point and compare labels
 * and order; command tests call the On... slots directly and read the result from the viewer, the
 * annotation items or the recording doubles. ScopedViewerDoubles stands in for the host and
 * factories: tests set its flags first, then read its m_calls. ROI figures follow from the scene
 * rectangle, so it is set before ShowRoi. Dialog answers are scripted before the slot that opens
 * the dialog runs.
 */
#include "testkit.h"

#include "annotation.h"
#include "annotationmanger.h"
#include "fixtures.h"
#include "kxdata.h"
#include "kxdataviewer.h"
#include "pictureviewer.h"
#include "qtannotation.h"
#include "recordingoverlaymanager.h"
#include "recordinguimanager.h"
#include "scripteddialogs.h"
#include "settingsmanager.h"
#include "tifffile.h"
#include "viewerdoubles.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstring>
#include <memory>

using ORVIK::GENERAL::KxData;
using ORVIK::UI::KxDataViewer;
using ORVIK::UI::PictureViewer;

namespace {

// Keeps the menu order, so one QCOMPARE on the result catches a missing, extra or misplaced entry.
QStringList texts(const QList<KxDataViewer::MenuEntry> &entries)
{
    QStringList out;
    for (const KxDataViewer::MenuEntry &e : entries)
        out << e.text;
    return out;
}

// Fills every byte with one value, so a pixel reads the same in each channel and the channel order
// cannot affect a check. The frame is allocated with new; the tests pass it straight to setData
// and do not delete it themselves.
KxData *uniformFrame(int width, int height, uchar value)
{
    auto *frame = new KxData(width, height, ORVIK::GENERAL::IMAGE_RGB24);
    std::memset(frame->GetData(), value, size_t(frame->m_len));
    return frame;
}

// A viewer whose scene point (x, y) is viewer point (x, y): actual size,
// scrolled to the origin, no frame.
void mapOneToOne(KxDataViewer &viewer, const QRectF &scene)
{
    // A frame or a scroll bar would take space from the viewport. Without them a 400 x 200 widget
    // shows exactly a 400 x 200 scene, and no offset slips in between viewer points and scene
    // points.
    viewer.setFrameShape(QFrame::NoFrame);
    viewer.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewer.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewer.scene()->setSceneRect(scene);
    viewer.resize(int(scene.width()), int(scene.height()));
    viewer.SetZoomMode(1);
    viewer.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Centring comes last, once size, zoom and alignment are settled. For a 400 x 200 scene the
    // centre (200, 100) lands in the middle of the equally large viewport, which puts scene (0, 0)
    // at its top-left corner.
    viewer.centerOn(scene.center());
}

// Stores the rectangle as two opposite corners: QRectF(160, 80, 20, 10) becomes (160, 80) and
// (180, 90). The first coordinate is therefore the top-left corner, which hdRoiRoundTrip relies
// on.
std::shared_ptr<Annotation> box(const QRectF &r)
{
    auto annotation = std::make_shared<Annotation>();
    annotation->setType(ORVIK::MEASURE::SHAPE_TYPE(9));
    annotation->setCoordinates({r.topLeft(), r.bottomRight()});
    return annotation;
}

} // namespace

// Qt Test runs the private slots one by one; a slot ending in _data supplies the rows for the slot
// of the same name, which then runs once per row.
class TestViewerContextMenu : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests of the class and removed with it, so files from one row are still there
    // for the next.
    QTemporaryDir m_dir;

private slots:
    // Runs before each test function and each data row, so no row sees what an earlier one
    // recorded.
    void init() { UiManagerRecord::instance().reset(); }

    // The rows fix two rules: "3D" appears in the ROI menu on file tabs only, even when the host
    // reports 3-D data for a live tab, and "Full HD ROI" appears on live tabs until HD-ROI mode is
    // on.
    void roiMenu_data()
    {
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("has3D");
        QTest::addColumn<bool>("hdRoi");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("file tab") << false << false << false << QStringList{"Copy", "Save ROI"};
        QTest::newRow("file tab, 3-D") << false << true << false << QStringList{"Copy", "3D", "Save ROI"};
        QTest::newRow("live tab") << true << false << false
                                  << QStringList{"Copy", "Full HD ROI", "Save ROI"};
        QTest::newRow("live tab, 3-D") << true << true << false
                                       << QStringList{"Copy", "Full HD ROI", "Save ROI"};
        QTest::newRow("live tab, HD-ROI") << true << false << true << QStringList{"Copy", "Save ROI"};
    }

    void roiMenu()
    {
        QFETCH(bool, live);
        QFETCH(bool, has3D);
        QFETCH(bool, hdRoi);
        QFETCH(QStringList, expected);
        // Declared before the viewer and so destroyed after it: the doubles stay in place for the
        // viewer's whole life, its destructor included.
        ScopedViewerDoubles doubles;
        doubles.host.m_has3D = has3D;
        KxDataViewer viewer;
        viewer.SetMovieMode(live);
        mapOneToOne(viewer, QRectF(0, 0, 400, 200));
        if (hdRoi) {
            viewer.ShowRoi(true);
            viewer.OnHDROI();
        }
        // Needed again after OnHDROI, which hides the ROI; without a visible ROI under the point
        // the general menu would come up instead.
        viewer.ShowRoi(true);
        QCOMPARE(texts(viewer.contextMenuEntries(QPoint(200, 100))), expected);
    }

    // Edges count as inside (QRect::contains, not proper).
    void roiHitTest_data()
    {
        // The ROI is QRect(150, 75, 100, 50). Its last column is 150 + 100 - 1 = 249 and its last
        // row 75 + 50 - 1 = 124, so (249, 124) is still inside while x = 250 or y = 74 is just
        // outside.
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<bool>("inRoi");
        QTest::newRow("top-left corner") << QPoint(150, 75) << true;
        QTest::newRow("bottom-right corner") << QPoint(249, 124) << true;
        QTest::newRow("right of it") << QPoint(250, 100) << false;
        QTest::newRow("above it") << QPoint(200, 74) << false;
    }

    void roiHitTest()
    {
        QFETCH(QPoint, point);
        QFETCH(bool, inRoi);
        ScopedViewerDoubles doubles;
        KxDataViewer viewer;
        mapOneToOne(viewer, QRectF(0, 0, 400, 200));
        viewer.ShowRoi(true);
        // The default ROI has a quarter of the scene's width and height and sits in its centre:
        // 400 / 4 = 100 and 200 / 4 = 50, with the corner at ((400 - 100) / 2, (200 - 50) / 2) =
        // (150, 75).
        QCOMPARE(viewer.ROIRects(), QList<QRect>{QRect(150, 75, 100, 50)});
        // Checks the premise of the test: if mapOneToOne were off by a pixel, the edge rows would
        // test the wrong points.
        QCOMPARE(viewer.mapToScene(point).toPoint(), point);
        // The first label tells the menus apart: the ROI menu starts with "Copy", the general menu
        // of a file tab without frames with "Remove Selected Shapes".
        QCOMPARE(texts(viewer.contextMenuEntries(point)).first() == "Copy", inRoi);
    }

    void generalMenu_data()
    {
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("fullScreen");
        QTest::addColumn<bool>("hdRoi");
        QTest::addColumn<bool>("extras"); // playback, ruler, image menu, 3-D
        QTest::addColumn<QStringList>("expected");
        // These two entries are in every row. Playback entries go before them and the rest after,
        // which is why the last row builds its list around base.
        const QStringList base{"Remove Selected Shapes", "Remove All Shapes"};
        QTest::newRow("live tab") << true << false << false << false << base + QStringList{"FullScreen"};
        QTest::newRow("live, full screen") << true << true << false << false
                                           << base + QStringList{"Exit FullScreen"};
        QTest::newRow("live, HD-ROI") << true << false << true << false
                                      << base + QStringList{"FullScreen", "Exit Full HD ROI"};
        QTest::newRow("file tab") << false << false << false << false
                                  << base + QStringList{"FullScreen", "Load camera param of Image"};
        QTest::newRow("file tab, everything")
            << false << false << false << true
            << QStringList{"Previous Frame", "Next Frame", "Play All Frame", "Export Frames"} + base
                   + QStringList{"FullScreen", "New Calibration", "Load camera param of Image",
                                 "Open in tab", "Rotate", "3D"};
    }

    void generalMenu()
    {
        QFETCH(bool, live);
        QFETCH(bool, fullScreen);
        QFETCH(bool, hdRoi);
        QFETCH(bool, extras);
        QFETCH(QStringList, expected);
        ScopedViewerDoubles doubles;
        doubles.host.m_fullScreen = fullScreen;
        QAction open(QStringLiteral("Open in tab"));
        QAction rotate(QStringLiteral("Rotate"));
        doubles.host.m_imageActions = {&open, &rotate};
        doubles.host.m_has3D = extras;
        KxDataViewer viewer;
        viewer.SetMovieMode(live);
        mapOneToOne(viewer, QRectF(0, 0, 400, 200));
        if (hdRoi) {
            viewer.ShowRoi(true);
            viewer.OnHDROI();
        }
        if (extras) {
            const QString path = m_dir.filePath("menu.tif");
            {
                // The inner block destroys the writer before the viewer opens the same path. A
                // single 4 x 4 page is enough to bring up the four playback entries.
                ORVIK::GENERAL::TiffFileWriter writer(path, 0);
                KxData page(4, 4, ORVIK::GENERAL::IMAGE_GRAY16);
                writer.WriteKxData(&page);
            }
            viewer.LoadMultiFrameTiff(path);
            // A shown calibration ruler is what adds "New Calibration" to the expected list.
            viewer.StartCalibration(true);
        } else {
            doubles.host.m_imageActions.clear();
        }
        if (!extras && !live)
            doubles.host.m_imageActions.clear();
        // (5, 5) is far from the centred ROI, so the general menu is asked for even in the HD-ROI
        // row.
        const QList<KxDataViewer::MenuEntry> entries = viewer.contextMenuEntries(QPoint(5, 5));
        QCOMPARE(texts(entries), expected);
        if (extras) {
            // The full list has 12 entries, so size - 3 is index 9, "Open in tab", followed by
            // "Rotate" and "3D". An entry made from a host action carries that same QAction and
            // leaves run empty, so triggering it goes through the action.
            QCOMPARE(entries[entries.size() - 3].action, &open); // the action itself
            QVERIFY(!entries[entries.size() - 3].run);
        }
    }

    // Entering HD-ROI hides annotations outside the ROI and moves all into
    // cropped coordinates; leaving restores both.
    void hdRoiRoundTrip()
    {
        ScopedViewerDoubles doubles;
        PictureViewer tab;
        KxDataViewer &viewer = *tab.view();
        viewer.SetMovieMode(true);
        viewer.scene()->setSceneRect(0, 0, 400, 200); // ROI (150, 75, 100, 50)
        AnnotationManger *manager = tab.annotationManager();
        // This box spans (160, 80) to (180, 90), wholly within the ROI; the next one ends at x =
        // 30, well to the left of it.
        QtAnnotation *inside = manager->addAnnotation(box(QRectF(160, 80, 20, 10)));
        QtAnnotation *outside = manager->addAnnotation(box(QRectF(10, 10, 20, 10)));
        QVERIFY(inside && outside);
        // Copies, not references: OnHDROI rewrites the coordinates in the annotations, and the
        // originals are needed to check both the shift and the return.
        const auto insidePoints = inside->getAnnotation()->getCoordinates();
        const auto outsidePoints = outside->getAnnotation()->getCoordinates();
        viewer.ShowRoi(true);

        viewer.OnHDROI();
        QVERIFY(viewer.isHDROI());
        QVERIFY(!viewer.isROIVisible());
        // The host gets the region once, in full-scene coordinates.
        QCOMPARE(doubles.host.m_hdRegions, QList<QRect>{QRect(150, 75, 100, 50)});
        QVERIFY(inside->isVisible());
        QVERIFY(!outside->isVisible());
        // Cropped coordinates count from the ROI's corner: (160, 80) - (150, 75) = (10, 5).
        QCOMPARE(inside->getAnnotation()->getCoordinates().front(), insidePoints.front() - QPointF(150, 75));

        viewer.OnExitHDROI();
        QVERIFY(!viewer.isHDROI());
        QVERIFY(doubles.host.m_calls.contains("exitHDROI"));
        QVERIFY(outside->isVisible());
        // The hidden annotation was shifted as well, so its points must come back exactly too, not
        // just its visibility.
        QCOMPARE(outside->getAnnotation()->getCoordinates(), outsidePoints);
        QCOMPARE(inside->getAnnotation()->getCoordinates(), insidePoints);
        QCOMPARE(viewer.ROIRects(), QList<QRect>{QRect(150, 75, 100, 50)});
    }

    // Outside HD-ROI mode leaving touches no item; the camera restore runs.
    void exitHdRoiOutsideMode()
    {
        ScopedViewerDoubles doubles;
        PictureViewer tab;
        KxDataViewer &viewer = *tab.view();
        QtAnnotation *item = tab.annotationManager()->addAnnotation(box(QRectF(10, 10, 5, 5)));
        // With no crop in force, moving the items back by an ROI offset would displace them; the
        // points are kept to show that both calls leave them alone.
        const auto points = item->getAnnotation()->getCoordinates();
        viewer.OnExitHDROI(); // no ROI item at all
        viewer.ShowRoi(false);
        viewer.OnExitHDROI(); // a hidden ROI item, never stored
        // Both calls reach the host, even though there is no mode to leave.
        QCOMPARE(doubles.host.m_calls.count("exitHDROI"), 2);
        QVERIFY(!viewer.isROIVisible());
        QCOMPARE(item->getAnnotation()->getCoordinates(), points);
    }

    void removeSelectedShapes_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("yes") << int(QMessageBox::Yes);
        QTest::newRow("no") << int(QMessageBox::No);
    }

    // Only a Yes removes the selected item and tells the host. The second box stays unselected, to
    // show that the rest survives.
    void removeSelectedShapes()
    {
        QFETCH(int, answer);
        const bool yes = answer == QMessageBox::Yes;
        ScopedViewerDoubles doubles;
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerButton(QMessageBox::StandardButton(answer));
        PictureViewer tab(nullptr, new RecordingOverlayManager);
        // The spy is attached before the slot runs, as it only counts signals sent after it was
        // made.
        QSignalSpy layers(tab.overlayerManager(), &ORVIK::INTERFACES::IOverlayerManager::NotifyLayerChange);
        AnnotationManger *manager = tab.annotationManager();
        QtAnnotation *selected = manager->addAnnotation(box(QRectF(1, 1, 5, 5)));
        manager->addAnnotation(box(QRectF(20, 20, 5, 5)));
        selected->setSelected(true);
        tab.view()->OnRemoveSelectedShape();
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(dialogs.shown()[0].title, QStringLiteral("Remove Shapes?"));
        QCOMPARE(dialogs.shown()[0].text, QStringLiteral("Press Yes Button To Remove The Shape!"));
        // Two items were added and one selected, so Yes leaves 1 and No leaves 2.
        QCOMPARE(manager->getItems().size(), yes ? 1 : 2);
        QCOMPARE(doubles.host.m_calls.contains("removeSelectedShapesWithoutUndo"), yes);
        QCOMPARE(layers.count(), 1); // also after No
    }

    // No answer is scripted here, unlike for the selected shapes. Comparing the whole call list
    // also rules out a second notification to the host.
    void removeAllShapes()
    {
        ScopedViewerDoubles doubles;
        PictureViewer tab;
        tab.annotationManager()->addAnnotation(box(QRectF(1, 1, 5, 5)));
        tab.view()->OnRemoveAllShape();
        QVERIFY(tab.annotationManager()->getItems().isEmpty());
        QCOMPARE(doubles.host.m_calls, QStringList{"removeAllShapes"});
    }

    // The dialog is made on first need and then reused: each later request resets it and hands it
    // a new length instead of opening another one.
    void calibrationDialogIsOnePerViewer()
    {
        ScopedViewerDoubles doubles;
        KxDataViewer viewer;
        viewer.OnAddCalibration(); // no ruler: nothing
        QVERIFY(doubles.factory.dialogs.isEmpty());
        viewer.StartCalibration(true);
        viewer.OnAddCalibration();
        viewer.ShowCalibrationDialog(12.5, 0);
        QCOMPARE(doubles.factory.dialogs.size(), 1);
        FakeCalibrationDialog *dialog = doubles.factory.dialogs.first();
        QCOMPARE(dialog->parentWidget(), &viewer);
        // One reset from OnAddCalibration and one from ShowCalibrationDialog; the first call,
        // without a ruler, made no dialog at all.
        QCOMPARE(dialog->m_resets, 2);
        QCOMPARE(dialog->m_lengths.last(), QSizeF(12.5, 0));
        // OnAddCalibration passes the ruler's current length, while ShowCalibrationDialog passes
        // the caller's own values.
        QCOMPARE(dialog->m_lengths.first(), doubles.factory.rulers.first()->lengthSize());
        QVERIFY(dialog->isVisible());
        // It must not block the viewer, yet has to stay in sight above it, hence non-modal
        // together with the stay-on-top flag.
        QVERIFY(!dialog->isModal());
        QVERIFY(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
        viewer.StartCalibration(false);
        viewer.OnAddCalibration(); // hidden ruler: nothing
        QCOMPARE(dialog->m_resets, 2);
    }

    void saveRoi_data()
    {
        QTest::addColumn<QString>("answer"); // "" cancels
        QTest::addColumn<bool>("saved");
        QTest::newRow("png") << "roi.png" << true;
        QTest::newRow("cancel") << "" << false;
        QTest::newRow("read-only folder") << "ro/roi.png" << false;
        QTest::newRow("missing folder") << "nofolder/roi.png" << false; // fails as root too
    }

    void saveRoi()
    {
        QFETCH(QString, answer);
        QFETCH(bool, saved);
        ScopedViewerDoubles doubles;
        QDir(m_dir.path()).mkpath("ro");
        QFile::setPermissions(m_dir.filePath("ro"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // File permissions do not bind every user, root for one. The probe tries to create a file
        // in the folder; if that succeeds, the read-only row cannot fail as expected and is
        // skipped.
        const bool readOnlyWorks = !QFile(m_dir.filePath("ro/probe")).open(QIODevice::WriteOnly);
        if (answer.startsWith("ro/") && !readOnlyWorks)
            QSKIP("running as a user that writes into read-only folders");
        const QString path = answer.isEmpty() ? QString() : m_dir.filePath(answer);
        // Clears a leftover, so that the exists check below speaks only for this run.
        QFile::remove(path);
        TvTest::ScriptedDialogs dialogs;
        if (path.isEmpty())
            dialogs.answerCancel();
        else
            dialogs.answerFile(path).answerButton(QMessageBox::Ok);
        KxDataViewer viewer;
        viewer.scene()->setSceneRect(0, 0, 40, 20);
        viewer.setData(uniformFrame(40, 20, 90), false);
        viewer.ShowRoi(true);
        viewer.OnSaveROI();
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(dialogs.shown()[0].title, QStringLiteral("Save Image"));
        QVERIFY(dialogs.shown()[0].directory.endsWith("/roi.png"));
        QCOMPARE(QFile::exists(path), saved);
        if (saved) {
            QCOMPARE(dialogs.shown()[1].text, QStringLiteral("Save Successful!"));
            const QImage image(path);
            // The ROI of a 40 x 20 scene is 10 x 5, a quarter each way, and every byte of the
            // frame is 90.
            QCOMPARE(image.size(), QSize(10, 5));
            QCOMPARE(qRed(image.pixel(0, 0)), 90);
        } else if (!path.isEmpty()) {
            QCOMPARE(dialogs.shown()[1].icon, QMessageBox::Warning);
            // A failed save must leave nothing behind, not even a hidden temporary file.
            QVERIFY(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        }
        // Undoes the permission change made at the start of the row.
        QFile::setPermissions(m_dir.filePath("ro"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void copyRoiToClipboard()
    {
        ScopedViewerDoubles doubles;
        KxDataViewer viewer;
        viewer.scene()->setSceneRect(0, 0, 40, 20);
        viewer.setData(uniformFrame(40, 20, 33), false);
        viewer.OnCopyROI(); // no ROI: nothing
        viewer.ShowRoi(true);
        viewer.OnCopyROI();
        const QImage copied = QGuiApplication::clipboard()->image();
        // Again a quarter of 40 x 20. Pixel (3, 3) lies inside the 10 x 5 copy and has the frame's
        // value of 33.
        QCOMPARE(copied.size(), QSize(10, 5));
        QCOMPARE(qGreen(copied.pixel(3, 3)), 33);
    }

    void fullScreenAndCameraConfig()
    {
        ScopedViewerDoubles doubles;
        PictureViewer tab;
        tab.setFilePath(QStringLiteral("/images/a.tif"));
        tab.view()->OnFullScreen();
        // The slot picks its call by the host's state: it enters full screen when the flag is
        // false and leaves it when true. The test sets the flag itself between the two calls.
        doubles.host.m_fullScreen = true;
        tab.view()->OnFullScreen();
        tab.view()->OnLoadCameraconfig();
        // ".ocam" is appended to the whole file name, so "a.tif" gives "a.tif.ocam", not "a.ocam".
        QCOMPARE(doubles.host.m_calls, (QStringList{"toggleFullScreen", "exitFullScreen",
                                                    "loadCameraConfig(/images/a.tif.ocam)"}));
    }

    void rulersAndMagnifier()
    {
        ScopedViewerDoubles doubles;
        KxDataViewer viewer;
        viewer.setFrameShape(QFrame::NoFrame);
        viewer.OnRule(true);
        // The rulers take 24 pixels at the top and left, which pushes the viewport to (24, 24).
        // The frame is switched off above so that it adds nothing to this.
        QCOMPARE(viewer.viewport()->geometry().topLeft(), QPoint(24, 24));
        // The viewer is never shown, so isVisible would be false for any child; isHidden reports
        // the child's own state.
        QVERIFY(!viewer.horizontalRuler()->isHidden());
        viewer.OnRule(false);
        QCOMPARE(viewer.viewport()->geometry().topLeft(), QPoint(0, 0));
        QVERIFY(viewer.verticalRuler()->isHidden());

        viewer.SetMagnifier(true);
        // The magnifier comes with full viewport repaints; switching it off has to bring back the
        // cheaper minimal mode.
        QCOMPARE(viewer.viewportUpdateMode(), QGraphicsView::FullViewportUpdate);
        QVERIFY(!viewer.magnifier()->isHidden());
        QCOMPARE(viewer.magnifier()->pos(), QPoint(0, 0));
        viewer.SetMagnifier(false);
        QCOMPARE(viewer.viewportUpdateMode(), QGraphicsView::MinimalViewportUpdate);
        QVERIFY(viewer.magnifier()->isHidden());
    }
};

TV_TEST_MAIN(TestViewerContextMenu)
#include "tst_viewercontextmenu.moc"
