/*
 * Checks PictureViewer, the tab widget that joins a KxDataViewer with an annotation manager and an
 * overlay manager. The tests call the tab's slots and setters, then look at the inner view, the
 * managers and the signals the tab sends on. A second group guards the signal and slot signatures
 * that other code connects to by text, with NamedPeer standing at the far end. Some work finishes
 * on other threads or through the event loop, so those tests process events before they check.
 * Settings are shared by the whole program and the tab reads several of them when it is built, so
 * they must be set first.
 */
#include "testkit.h"

#include "annotation.h"
#include "annotationmanger.h"
#include "annotationtoolmanager.h"
#include "cimageitem.h"
#include "fixtures.h"
#include "ioverlayermanager.h"
#include "kxdata.h"
#include "kxdataviewer.h"
#include "baseshape.h"
#include "overlayermanager.h"
#include "pictureviewer.h"
#include "qtannotation.h"
#include "recordingoverlaymanager.h"
#include "recordinguimanager.h"
#include "settingsmanager.h"

#include <QGraphicsScene>
#include <QSignalSpy>
#include <QThread>

#include <cstring>

using ORVIK::GENERAL::KxData;
using ORVIK::GLOBAL::SettingsManager;
using ORVIK::UI::KxDataViewer;
using ORVIK::UI::CImageItem;
using ORVIK::UI::PictureViewer;

using PointLists = std::vector<std::vector<QPointF>>;

namespace {

// Senders and receivers with the signatures other parts connect by name.
class NamedPeer : public QObject
{
    Q_OBJECT

signals:
    // Text-based connections compare the written signatures, so the parameter types are spelled
    // with their full namespaces to match the tab's slots.
    void display_image_fluo(ORVIK::GENERAL::KxData *data);
    void getAllanno();
    void paint();
    void deletSelectAnno(qreal area);
    void clearViewData();
    void setobjenble(bool enable);

public slots:
    // Keeps what arrived, so a test can tell whether a queued call has been delivered yet. The
    // other slots stay empty because being connectable is enough.
    void points(std::vector<std::vector<QPointF>> points) { received = points; }
    void frameForFluo(QImage) {}
    void objectiveChanged(QString) {}
    void fluoMerge() {}

public:
    PointLists received;
};

// Polygon (0,0)-(w,0)-(w,1)-(0,1): area w.
std::shared_ptr<Annotation> stripAnnotation(int type, double width)
{
    // With a height of 1, the area equals the width, so a test can pick an exact area by choosing
    // one number. The width also appears as the x of the second point, which identifies the strip
    // later.
    auto annotation = std::make_shared<Annotation>();
    annotation->setType(type);
    annotation->setCoordinates({QPointF(0, 0), QPointF(width, 0), QPointF(width, 1), QPointF(0, 1)});
    // Comes after the coordinates, so that geometry derived from the points matches the final
    // outline.
    annotation->updateGeometry();
    return annotation;
}

// Keeps the order of getItems(), which the deletion test relies on to tell which annotations
// survived.
QList<double> areasOf(const AnnotationManger &manager)
{
    QList<double> areas;
    for (QtAnnotation *item : manager.getItems())
        areas << item->getAnnotation()->area();
    return areas;
}

} // namespace

class TestPictureViewer : public QObject
{
    Q_OBJECT

private slots:
    // Resets the record and two settings only. Other settings keep what an earlier test wrote, so
    // a test that depends on one has to set it itself.
    void init()
    {
        UiManagerRecord::instance().reset();
        auto settings = SettingsManager::instance();
        settings->adjustments_active = false;
        settings->histogram_visible = false;
    }

    void formAndFields()
    {
        auto settings = SettingsManager::instance();
        // Written before the tab exists, because the constructor copies these three values into
        // its fields.
        settings->scale = 0.25f;
        settings->objective_name = QStringLiteral("10X");
        settings->zoomLensName = QStringLiteral("lens A");
        PictureViewer tab;
        QCOMPARE(tab.objectName(), QStringLiteral("PictureViewer"));
        QCOMPARE(tab.view()->objectName(), QStringLiteral("main_view"));
        QCOMPARE(tab.view()->minimumSize(), QSize(200, 100));
        QVERIFY(tab.findChild<QWidget *>(QStringLiteral("widget")));
        QVERIFY(tab.filePath().isEmpty());
        QVERIFY(tab.isMovieMode());
        QCOMPARE(tab.measureScale(), 0.25f);
        QCOMPARE(tab.objectiveName(), QStringLiteral("10X"));
        QCOMPARE(tab.zoomLensName(), QStringLiteral("lens A"));
        QVERIFY(tab.view()->isHistogramEnabled());
        QVERIFY(tab.layerManager());
        // Both getters give the same object: one through the general interface, the other as the
        // concrete layer manager. With a foreign manager the second is null, as
        // recordingManagerIgnoresLayerCommands() shows.
        QCOMPARE(tab.overlayerManager(), tab.layerManager());
        QCOMPARE(tab.layerManager()->Viewer(), tab.view());
        // The tab, the view and both managers must refer to one another. A broken link would leave
        // input or drawing on the wrong object.
        QCOMPARE(tab.view()->overlayerManager(), tab.overlayerManager());
        QVERIFY(tab.annotationManager());
        QCOMPARE(tab.view()->annotationManager(), tab.annotationManager());
        QCOMPARE(tab.annotationManager()->view(), tab.view());
        QVERIFY(tab.layerWidget());
    }

    // Three outcomes are told apart. Unusable content leaves scale and names alone, a filled gen
    // object without a usable scale sets the scale to -1 but keeps the names, and a usable scale
    // replaces all three values.
    void loadImageParameter_data()
    {
        QTest::addColumn<QByteArray>("content"); // "<missing>" for no file
        QTest::addColumn<bool>("result");
        QTest::addColumn<float>("scale");
        QTest::addColumn<QString>("objective");
        QTest::addColumn<QString>("lens");
        const QString keptObjective = QStringLiteral("old objective");
        const QString keptLens = QStringLiteral("old lens");
        QTest::newRow("missing file") << QByteArray("<missing>") << false << 2.0f << keptObjective << keptLens;
        QTest::newRow("empty file") << QByteArray() << false << 2.0f << keptObjective << keptLens;
        QTest::newRow("invalid json") << QByteArray("{\"gen\": {") << false << 2.0f << keptObjective << keptLens;
        QTest::newRow("array") << QByteArray("[{\"gen\":{\"measurescale\":1}}]") << false << 2.0f
                               << keptObjective << keptLens;
        // An empty gen object counts as unusable content, so the scale stays 2. The later row that
        // has names but no scale ends at -1 instead.
        QTest::newRow("empty gen") << QByteArray("{\"gen\":{}}") << false << 2.0f << keptObjective << keptLens;
        QTest::newRow("gen not an object") << QByteArray("{\"gen\":5}") << false << 2.0f << keptObjective
                                           << keptLens;
        QTest::newRow("no measurescale")
            << QByteArray("{\"gen\":{\"objectname\":\"40X\",\"lensname\":\"L\"}}") << false << -1.0f
            << keptObjective << keptLens;
        QTest::newRow("complete")
            << QByteArray("{\"gen\":{\"measurescale\":0.5,\"objectname\":\"40X\",\"lensname\":\"L2\"}}")
            << true << 0.5f << QStringLiteral("40X") << QStringLiteral("L2");
        // Names absent from a file with a good scale become empty; names from the previous image
        // must not survive beside the new scale.
        QTest::newRow("scale only clears names")
            << QByteArray("{\"gen\":{\"measurescale\":1.5}}") << true << 1.5f << QString() << QString();
        // A scale that means no calibration: as if the key were missing.
        QTest::newRow("scale zero") << QByteArray("{\"gen\":{\"measurescale\":0,\"objectname\":\"x\"}}")
                                    << false << -1.0f << keptObjective << keptLens;
        QTest::newRow("scale negative") << QByteArray("{\"gen\":{\"measurescale\":-3}}") << false << -1.0f
                                        << keptObjective << keptLens;
        QTest::newRow("scale text") << QByteArray("{\"gen\":{\"measurescale\":\"0.5\"}}") << false << -1.0f
                                    << keptObjective << keptLens;
        QTest::newRow("scale null") << QByteArray("{\"gen\":{\"measurescale\":null}}") << false << -1.0f
                                    << keptObjective << keptLens;
        // 1e300 fits a double but not a float, whose largest value is about 3.4e38, so it must be
        // refused before it turns into infinity.
        QTest::newRow("scale beyond float") << QByteArray("{\"gen\":{\"measurescale\":1e300}}") << false
                                            << -1.0f << keptObjective << keptLens;
        // Not a number JSON can hold: the document does not parse.
        QTest::newRow("scale beyond double") << QByteArray("{\"gen\":{\"measurescale\":1e999}}") << false
                                             << 2.0f << keptObjective << keptLens;
        // The opposite end: 1e-300 is a valid positive double but becomes 0 as a float, and a
        // scale of zero is refused.
        QTest::newRow("scale below float") << QByteArray("{\"gen\":{\"measurescale\":1e-300}}") << false
                                           << -1.0f << keptObjective << keptLens;
    }

    void loadImageParameter()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, result);
        QFETCH(float, scale);
        QFETCH(QString, objective);
        QFETCH(QString, lens);
        const QString path = QDir::current().filePath(QStringLiteral("image.bmp.ocam"));
        // All rows share one path, so a file left by the previous row would make the row without a
        // file succeed or fail for the wrong reason.
        QFile::remove(path);
        if (content != "<missing>")
            QVERIFY(TvTest::writeTextFile(path, content));
        PictureViewer tab;
        // Known values set beforehand make "kept", "reset to -1" and "replaced" distinguishable in
        // the checks below.
        tab.setMeasureScale(2.0f);
        tab.setObjectiveName(QStringLiteral("old objective"));
        tab.setZoomLensName(QStringLiteral("old lens"));
        QCOMPARE(tab.LoadImageParameter(path), result);
        QCOMPARE(tab.measureScale(), scale);
        QCOMPARE(tab.objectiveName(), objective);
        QCOMPARE(tab.zoomLensName(), lens);
    }

    void copyAdjustmentsFrom()
    {
        PictureViewer source;
        // Nearly every setting gets its own value, one of them negative, so a copy that mixes up
        // two fields or drops a sign is noticed.
        source.setRGBScale(1, -2, 3);
        source.setBrightness(4);
        source.setContrast(5);
        source.setHue(6);
        source.setSaturation(7);
        source.setGrayScale(true);
        source.setMirror(true);
        source.setFlip(true);
        source.setInvert(true);
        source.view()->setBitDepth(16);
        source.setHistogramRange(30, 220, 2.2);

        PictureViewer tab;
        // Attached after construction, so the count covers only what the copy itself emits.
        QSignalSpy changes(tab.view(), &KxDataViewer::colorParaChanged);
        tab.copyAdjustmentsFrom(&source);
        QCOMPARE(tab.redScale(), 1);
        QCOMPARE(tab.greenScale(), -2);
        QCOMPARE(tab.blueScale(), 3);
        QCOMPARE(tab.brightness(), 4);
        QCOMPARE(tab.contrast(), 5);
        QCOMPARE(tab.hue(), 6);
        QCOMPARE(tab.saturation(), 7);
        QVERIFY(tab.isGrayScale() && tab.isMirror() && tab.isFlip() && tab.isInvert());
        QCOMPARE(tab.view()->bitDepth(), 16);
        int left = 0, right = 0;
        tab.view()->getLevels(&left, &right);
        QCOMPARE(left, 30);
        QCOMPARE(right, 220);
        // The level limits are copied but the gamma is not: the source holds 2.2 and the target
        // stays at 1.0.
        QCOMPARE(tab.view()->levelGamma(), 1.0);
        // The three gains travel in one change. Mirror, flip, bit depth and levels are copied
        // without adding to this count.
        QCOMPARE(changes.count(), 7); // gains, brightness, contrast, hue, saturation, gray, invert
    }

    void deleteSelectedByArea()
    {
        PictureViewer tab;
        AnnotationManger *manager = tab.annotationManager();
        // Areas are compared after rounding to whole numbers: 10.4 and 9.6 become 10 and are
        // deleted, while 10.5 becomes 11 and stays. Cutting off the decimals would keep 9.6 and
        // delete 10.5.
        manager->addAnnotation(stripAnnotation(17, 10.4));
        manager->addAnnotation(stripAnnotation(17, 10.5));
        manager->addAnnotation(stripAnnotation(17, 9.6));
        // Type decides as well as area. This strip and the rectangle below both cover 10 units but
        // are not of type 17, so they must survive.
        manager->addAnnotation(stripAnnotation(19, 10.0));
        auto rectangle = std::make_shared<Annotation>();
        rectangle->setType(9);
        rectangle->setCoordinates({QPointF(0, 0), QPointF(10, 1)});
        manager->addAnnotation(rectangle);
        QCOMPARE(areasOf(*manager).size(), 5);
        tab.on_deletSelectAnno(10.0);
        const QList<double> left = areasOf(*manager);
        QCOMPARE(left.size(), 3);
        // The survivors keep their order, so the first is the strip of 10.5. The small tolerance
        // allows for rounding in the area calculation.
        QVERIFY(std::abs(left[0] - 10.5) < 1e-9);
        QCOMPARE(manager->getItems()[1]->getAnnotation()->getType(), 19);
        QCOMPARE(manager->getItems()[2]->getAnnotation()->getType(), 9);
    }

    void pointCollection()
    {
        PictureViewer tab;
        QSignalSpy points(&tab, &PictureViewer::signal_send_points);
        tab.on_getAllanno();
        QCOMPARE(points.count(), 0); // no annotations: nothing

        AnnotationManger *manager = tab.annotationManager();
        // With some annotation present the signal is sent even if none has type 17, and it then
        // carries an empty list. A receiver has to handle that case.
        manager->addAnnotation(stripAnnotation(19, 3));
        tab.on_getAllanno();
        QCOMPARE(points.count(), 1);
        QVERIFY(points.last().at(0).value<PointLists>().empty());

        manager->addAnnotation(stripAnnotation(17, 2));
        // Starts a drawing session for type 17. Collecting the points afterwards also ends it: the
        // flag drops and the type returns to 0.
        tab.on_paint();
        QVERIFY(manager->paintingFlag());
        QCOMPARE(int(manager->currentType()), 17);
        tab.on_getAllanno();
        QVERIFY(!manager->paintingFlag());
        QCOMPARE(int(manager->currentType()), 0);
        // Only the strip of type 17 is sent. Its second point is (2,0), while the strip of type 19
        // would show (3,0).
        const PointLists polygons = points.last().at(0).value<PointLists>();
        QCOMPARE(polygons.size(), size_t(1));
        QCOMPARE(polygons[0][1], QPointF(2, 0));

        // The direct getter covers the other kind: it returns the type 19 strip and leaves out
        // type 17.
        const PointLists lines = tab.getAnnotationPoints();
        QCOMPARE(lines.size(), size_t(1));
        QCOMPARE(lines[0][1], QPointF(3, 0));

        tab.on_ManualSeg_paint();
        QCOMPARE(int(manager->currentType()), 19);
        // Deleting everything must also end the drawing session opened on the line before, or the
        // next click would go on drawing.
        tab.on_deleteAllanno();
        QVERIFY(manager->getItems().isEmpty());
        QVERIFY(!manager->paintingFlag());
    }

    // Each row holds one signature exactly as other code writes it, odd spellings included.
    // Renaming one of these members on the tab would still compile elsewhere, and the connection
    // would fail only at run time.
    void namedSignaturesConnect_data()
    {
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<bool>("fromTab");
        QTest::newRow("on_display_image_fluo") << QByteArray(SIGNAL(display_image_fluo(ORVIK::GENERAL::KxData*)))
                                               << QByteArray(SLOT(on_display_image_fluo(ORVIK::GENERAL::KxData*)))
                                               << false;
        QTest::newRow("on_getAllanno") << QByteArray(SIGNAL(getAllanno())) << QByteArray(SLOT(on_getAllanno()))
                                       << false;
        QTest::newRow("on_paint") << QByteArray(SIGNAL(paint())) << QByteArray(SLOT(on_paint())) << false;
        QTest::newRow("on_deletSelectAnno") << QByteArray(SIGNAL(deletSelectAnno(qreal)))
                                            << QByteArray(SLOT(on_deletSelectAnno(qreal))) << false;
        QTest::newRow("on_clearViewData") << QByteArray(SIGNAL(clearViewData()))
                                          << QByteArray(SLOT(on_clearViewData())) << false;
        QTest::newRow("on_Setobjenble") << QByteArray(SIGNAL(setobjenble(bool)))
                                        << QByteArray(SLOT(on_Setobjenble(bool))) << false;
        QTest::newRow("signal_send_points")
            << QByteArray(SIGNAL(signal_send_points(std::vector<std::vector<QPointF>>)))
            << QByteArray(SLOT(points(std::vector<std::vector<QPointF>>))) << true;
        QTest::newRow("siganl_sendFChangedtoFluo") << QByteArray(SIGNAL(siganl_sendFChangedtoFluo(QImage)))
                                                   << QByteArray(SLOT(frameForFluo(QImage))) << true;
        QTest::newRow("send_objchanged") << QByteArray(SIGNAL(send_objchanged(QString)))
                                         << QByteArray(SLOT(objectiveChanged(QString))) << true;
        QTest::newRow("send_signal_fluoMerge") << QByteArray(SIGNAL(send_signal_fluoMerge()))
                                               << QByteArray(SLOT(fluoMerge())) << true;
    }

    void namedSignaturesConnect()
    {
        QFETCH(QByteArray, signal);
        QFETCH(QByteArray, slot);
        QFETCH(bool, fromTab);
        PictureViewer tab;
        NamedPeer peer;
        // The direction depends on the row, since some members are slots of the tab and others its
        // signals. A text-based connect reports a mismatch through its return value, which is
        // converted to bool here.
        const bool connected = fromTab
            ? bool(QObject::connect(&tab, signal.constData(), &peer, slot.constData()))
            : bool(QObject::connect(&peer, signal.constData(), &tab, slot.constData()));
        QVERIFY(connected);
    }

    void pointsTravelQueuedByName()
    {
        PictureViewer tab;
        NamedPeer peer;
        // A queued call stores copies of its arguments, so the nested vector type has to be known
        // to Qt's meta-type system under this very name. Otherwise the connection could not
        // deliver it.
        QVERIFY(QObject::connect(&tab, SIGNAL(signal_send_points(std::vector<std::vector<QPointF>>)),
                                 &peer, SLOT(points(std::vector<std::vector<QPointF>>)),
                                 Qt::QueuedConnection));
        tab.annotationManager()->addAnnotation(stripAnnotation(17, 4));
        tab.on_getAllanno();
        // Nothing may arrive before the event loop runs, which proves that the call was really
        // queued and not made directly.
        QVERIFY(peer.received.empty());
        QCoreApplication::processEvents();
        QCOMPARE(peer.received.size(), size_t(1));
    }

    void adoptedLayerManagerDrawsOnTheTab()
    {
        // One layer with one shape of type 9. The anchors are x and y pairs, here the corners
        // (0,0), (5,0), (5,5) and (0,5).
        const QString text = QStringLiteral(
            "[{\"layer_name\":\"L\",\"shapes\":[{\"type\":9,\"shape_id\":\"{r}\",\"visible\":true,"
            "\"anchors\":[0,0,5,0,5,5,0,5]}]}]");
        ORVIK::MEASURE::OverlayerManager *layers = ORVIK::MEASURE::OverlayerManager::FromJson(text, true);
        // Passing a manager to the constructor makes the tab adopt it in place of its own. From
        // here on the tab owns it, so the test must not delete it.
        PictureViewer tab(nullptr, layers);
        QCOMPARE(tab.layerManager(), layers);
        QCOMPARE(layers->Viewer(), tab.view());
        // After the shape is hidden and the selection reset, it counts as removed but can still be
        // found. That is what lets Undo bring it back and Redo remove it again.
        layers->SetShapeVisible(QStringLiteral("{r}"), 0);
        tab.ResetShapeSelection();
        QVERIFY(layers->FindShape(QStringLiteral("{r}"))->IsRemoved());
        tab.Undo();
        QVERIFY(!layers->FindShape(QStringLiteral("{r}"))->IsRemoved());
        tab.Redo();
        QVERIFY(layers->FindShape(QStringLiteral("{r}"))->IsRemoved());
        // The white balance rectangle uses type 26, which has to reach both the layer manager and
        // the annotation manager. Switching it off returns the layer manager to 0.
        tab.ShowAWBRect(true);
        QCOMPARE(layers->CreateType(), 26);
        QCOMPARE(int(tab.annotationManager()->currentType()), 26);
        tab.ShowAWBRect(false);
        QCOMPARE(layers->CreateType(), 0);
        // Any mode other than 0 is expected to turn the region mode on; the test tries 2 for on
        // and 0 for off.
        tab.ShowAERect(2);
        QVERIFY(layers->IsAutoExposeRegionMode());
        tab.ShowAERect(0);
        QVERIFY(!layers->IsAutoExposeRegionMode());
        tab.CancelShapeCreation();
        tab.OnShowMagnification(true);
    }

    // This manager offers the general interface but is not a layer manager, so layerManager() is
    // null. Each forwarding command must then return quietly instead of using the null pointer.
    void recordingManagerIgnoresLayerCommands()
    {
        auto *overlay = new RecordingOverlayManager;
        PictureViewer tab(nullptr, overlay);
        QVERIFY(!tab.layerManager());
        tab.Undo();
        tab.Redo();
        tab.ResetShapeSelection();
        tab.CancelShapeCreation();
        tab.ShowAWBRect(true);
        tab.ShowAERect(1);
        tab.OnShowMagnification(true);
    }

    void adoptedManagerDiesWithTab()
    {
        // Declared outside the inner block, because the manager writes to it from its destructor
        // when the tab goes away.
        bool destroyed = false;
        auto *overlay = new RecordingOverlayManager(&destroyed);
        {
            // The block ends the tab's life at a known point, so the flag can be checked both
            // before and after.
            PictureViewer tab(nullptr, overlay);
            QCOMPARE(tab.overlayerManager(), overlay);
            QCOMPARE(tab.view()->overlayerManager(), overlay);
            QVERIFY(!destroyed);
        }
        QVERIFY(destroyed);
    }

    void overlaySignalsReachTab()
    {
        auto *overlay = new RecordingOverlayManager;
        PictureViewer tab(nullptr, overlay);
        QSignalSpy select(&tab, &PictureViewer::SetShapeType2Select);
        QSignalSpy changed(&tab, &PictureViewer::OverlayerChanged);
        // Three signals go in, yet each spy must count exactly one. A relay wired to two of them
        // would show up as a count of 2.
        emit overlay->ShapeCreated();
        emit overlay->NotifyLayerChange();
        emit overlay->Update();
        QCOMPARE(select.count(), 1);
        QCOMPARE(changed.count(), 1);
        QVERIFY(changed.first().at(0).toString().contains(QStringLiteral("\"Selected\"")));
        tab.view()->scene(); // the view repainted without a crash
    }

    void tabWithoutManagerIsSafe()
    {
        // No tools registered: the tab answers an empty tool name.
        AnnotationToolManager::instance().clear();
        PictureViewer tab;
        // The tab normally gives its view a manager. Taking it away shows that a click is still
        // recorded with the tab's overlay manager and still marks the tab as active.
        tab.view()->setAnnotationManager(nullptr);
        QTest::mouseClick(tab.view()->viewport(), Qt::LeftButton);
        QCOMPARE(UiManagerRecord::instance().presses.size(), 1);
        QCOMPARE(UiManagerRecord::instance().presses.first().overlay, tab.overlayerManager());
        QCOMPARE(UiManagerRecord::instance().activeViewers.size(), 1);
        QCOMPARE(UiManagerRecord::instance().activeViewers.first(), &tab);
        QVERIFY(tab.setAnnotationTool(3).isEmpty());
    }

    void viewSignalsAreRelayed()
    {
        // Set before the tab is built, because the histogram is expected only while this setting
        // is on.
        SettingsManager::instance()->histogram_visible = true;
        PictureViewer tab;
        QSignalSpy histogram(&tab, &PictureViewer::imageHistogrameChanged);
        QSignalSpy light(&tab, &PictureViewer::imageHistlightChanged);
        QSignalSpy fluo(&tab, &PictureViewer::siganl_sendFChangedtoFluo);
        QSignalSpy merge(&tab, &PictureViewer::send_signal_fluoMerge);
        QSignalSpy objective(&tab, &PictureViewer::send_objchanged);
        // The direct connection runs the lambda on whichever thread emits the signal, which is how
        // the test learns where the merge request comes from.
        QThread *mergeThread = nullptr;
        connect(&tab, &PictureViewer::send_signal_fluoMerge, &tab,
                [&mergeThread]() { mergeThread = QThread::currentThread(); }, Qt::DirectConnection);
        auto *frame = new KxData(8, 8, ORVIK::GENERAL::IMAGE_RGB24);
        // All 192 bytes are 3, so the 64 pixels of the 8 by 8 frame fall into bin 3 of the
        // histogram. That is the 64.0 checked below.
        std::memset(frame->GetData(), 3, size_t(frame->m_len));
        frame->m_lightType = 3;
        frame->m_fluoVisible = true;
        tab.setData(frame, false);
        // Checked before events are processed: the merge request has already been sent when
        // setData() returns, while the other signals are awaited through the event loop.
        QCOMPARE(merge.count(), 1);
        QVERIFY(mergeThread && mergeThread != qApp->thread()); // direct, on the pool thread
        QCoreApplication::processEvents();
        QCOMPARE(histogram.count(), 1);
        QCOMPARE(histogram.first().at(3).value<QVector<double>>()[3], 64.0);
        QCOMPARE(light.count(), 1);
        QCOMPARE(light.first().at(0).toString(), QStringLiteral("DAPI"));
        QCOMPARE(fluo.count(), 1);
        // The view's own signal is emitted by hand to check the relay alone, without changing an
        // objective.
        emit tab.view()->siganl_send_objchanged(QStringLiteral("20X"));
        QCOMPARE(objective.count(), 1);
        QCOMPARE(objective.first().at(0).toString(), QStringLiteral("20X"));
    }

    void stitchOffsets_data()
    {
        QTest::addColumn<QList<QPointF>>("positions");
        QTest::addColumn<QList<bool>>("adds");
        QTest::addColumn<QList<QPointF>>("placed");
        // With add set, the position moves the running offset: (10,0) plus (5,5) places the second
        // tile at (15,5).
        QTest::newRow("add accumulates") << QList<QPointF>{{10, 0}, {5, 5}} << QList<bool>{true, true}
                                         << QList<QPointF>{{10, 0}, {15, 5}};
        // Without add, the position is taken relative to the offset and leaves it unchanged:
        // (10,0) plus (1,2) gives (11,2).
        QTest::newRow("relative to offset") << QList<QPointF>{{10, 0}, {1, 2}} << QList<bool>{true, false}
                                            << QList<QPointF>{{10, 0}, {11, 2}};
        // A zero position without add repeats the last placed tile, (13,3), and does not fall back
        // to the offset, (10,0).
        QTest::newRow("zero repeats last") << QList<QPointF>{{10, 0}, {3, 3}, {0, 0}}
                                           << QList<bool>{true, false, false}
                                           << QList<QPointF>{{10, 0}, {13, 3}, {13, 3}};
        QTest::newRow("zero with add stays") << QList<QPointF>{{10, 4}, {0, 0}} << QList<bool>{true, true}
                                             << QList<QPointF>{{10, 4}, {10, 4}};
    }

    void stitchOffsets()
    {
        QFETCH(QList<QPointF>, positions);
        QFETCH(QList<bool>, adds);
        QFETCH(QList<QPointF>, placed);
        PictureViewer tab;
        // The position is checked after every tile, not just at the end, because each step depends
        // on the offset left by the one before. The three lists of a row must have equal length.
        for (int i = 0; i < positions.size(); ++i) {
            tab.AddStitchItem(QImage(), positions[i], Qt::blue, adds[i]);
            QCOMPARE(tab.lastTilePosition(), placed[i]);
        }
    }

    void movieModeAndForwarders()
    {
        PictureViewer tab;
        // The mode belongs to the tab alone: switching it off must leave the view's own flag on.
        tab.SetMovieMode(false);
        QVERIFY(!tab.isMovieMode());
        QVERIFY(tab.view()->isMovieMode());
        tab.SetZoomModeTimesTwo(false);
        QCOMPARE(tab.view()->zoomMode(), 0);
        // Setting the scene rectangle also switches to mode 2, so the new area is fitted even
        // though the mode was 0 just before.
        tab.SetSceneRect(QRectF(0, 0, 30, 20));
        QCOMPARE(tab.view()->sceneRect(), QRectF(0, 0, 30, 20));
        QCOMPARE(tab.view()->zoomMode(), 2);
        tab.setLiveView(true);
        QVERIFY(tab.view()->isLiveView());
    }

    void fluoSlotShowsMergeOrFrame()
    {
        PictureViewer tab;
        std::unique_ptr<KxData> merge(new KxData(6, 4, ORVIK::GENERAL::IMAGE_GRAY8));
        std::memset(merge->GetData(), 90, size_t(merge->m_len));
        // Light type 10 marks the frame as a merge result. It is shown as an overlay and does not
        // become the tab's current frame, so the test keeps ownership through the unique pointer.
        merge->m_lightType = 10;
        tab.on_display_image_fluo(merge.get());
        CImageItem *item = tab.view()->mergeOverlayItem();
        QVERIFY(item && item->isVisible());
        QCOMPARE(item->image().format(), QImage::Format_Grayscale8); // read by its own type
        // The last pixel of the 6 by 4 image, so a size or row length read wrongly is likely to
        // show here first.
        QCOMPARE(qRed(item->image().pixel(5, 3)), 90);
        QVERIFY(!tab.currentData());
        QCOMPARE(tab.view()->sceneRect(), QRectF(0, 0, 6, 4));

        auto *frame = new KxData(6, 4, ORVIK::GENERAL::IMAGE_RGB24);
        std::memset(frame->GetData(), 5, size_t(frame->m_len));
        // An ordinary frame hides the overlay and becomes the current data. It is handed over as a
        // raw pointer and not deleted here, unlike the merge frame above.
        tab.on_display_image_fluo(frame);
        QVERIFY(!item->isVisible());
        QCOMPARE(tab.currentData(), frame);
    }

    void pluginResultShownInPlace()
    {
        PictureViewer tab;
        tab.setBrightness(20);
        auto *frame = new KxData(5, 3, ORVIK::GENERAL::IMAGE_RGB24);
        std::memset(frame->GetData(), 10, size_t(frame->m_len));
        tab.on_display_image(frame);
        // The brightness of 20 is added to the frame's own bytes, 10 + 20 = 30, so the buffer that
        // was passed in is changed and no separate copy is shown.
        QCOMPARE(int(frame->m_data[0]), 30);
        QCOMPARE(tab.view()->sceneRect(), QRectF(0, 0, 5, 3));
        QCOMPARE(tab.currentData(), frame);
    }

    // Through the real widget, painted offscreen.
    void endToEndLevelsAndPseudoColour()
    {
        PictureViewer tab;
        tab.resize(300, 300);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        tab.SetSceneRect(QRectF(0, 0, 64, 64));
        tab.SetZoomMode(1);
        auto *frame = new KxData(64, 64, ORVIK::GENERAL::IMAGE_RGB24);
        std::memset(frame->GetData(), 125, size_t(frame->m_len));
        // The frame is handed over from a second thread, as a camera would do it. Capturing by
        // reference is fine because the thread is finished before the locals go away.
        QThread *camera = QThread::create([&]() { tab.setData(frame, true); });
        camera->start();
        // Blocks the GUI thread, so a live setData() must return without waiting for it; otherwise
        // the two would deadlock. The thread also has to be finished before it is deleted.
        camera->wait();
        delete camera;
        // Set before the events are processed, so the first painted picture should already use
        // these levels: (125 - 50) / (200 - 50) is 0.5, and half of 255 is 127.5, shown as 127.
        tab.setHistogramRange(50, 200, 1.0);
        QCoreApplication::processEvents();

        const QPoint centre = tab.view()->mapFromScene(QPointF(32, 32));
        const QPoint corner = tab.view()->mapFromScene(QPointF(2, 61));
        // Renders the viewport into an image, so the check covers the whole path to the painted
        // pixel and not just the stored values.
        auto shown = [&](QPoint at) {
            const QImage grabbed = tab.view()->viewport()->grab().toImage();
            return grabbed.pixel(at);
        };
        // Two places far apart, one near the lower left edge, show that the levels cover the whole
        // frame. The corner lies a little inside to stay clear of the border.
        for (const QPoint &at : {centre, corner}) {
            const QRgb p = shown(at);
            QCOMPARE(qRed(p), 127);
            QCOMPARE(qGreen(p), 127);
            QCOMPARE(qBlue(p), 127);
        }
        // Pseudo colour 1 keeps the levelled value in red and clears the other channels, so 127
        // grey becomes (127, 0, 0). The frame is not sent again; the change alone has to repaint
        // it.
        tab.setpcolor(1);
        QCoreApplication::processEvents();
        const QRgb p = shown(centre);
        QCOMPARE(qRed(p), 127);
        QCOMPARE(qGreen(p), 0);
        QCOMPARE(qBlue(p), 0);
    }
};

// The generated code included below also serves NamedPeer, whose signals and slots would otherwise
// have no definitions to link against.
TV_TEST_MAIN(TestPictureViewer)
#include "tst_pictureviewer.moc"
