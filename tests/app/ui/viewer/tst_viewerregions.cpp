/*
 * Tests what KxDataViewer derives from a frame: whole-frame and region histograms, ruler
 * calibration, cut-outs for 3D rendering, data copies, rendered images and the frame handed to the
 * recorder. Most frames carry a computed pattern, so results can be checked by counting pixels or
 * by recomputing each one. ScopedViewerDoubles records what the viewer creates through the factory
 * and calls on the host, and it is declared before the viewer so that it is destroyed after it. A
 * still frame passed to setData is given up by the test, while a live frame remains the test's to
 * free.
 */
#include "testkit.h"

#include "cimageitem.h"
#include "colortransfer.h"
#include "fixtures.h"
#include "kxdata.h"
#include "kxdataviewer.h"
#include "recordinguimanager.h"
#include "scripteddialogs.h"
#include "settingsmanager.h"
#include "viewerdoubles.h"

#include <QGraphicsScene>
#include <QSignalSpy>
#include <QThreadPool>

#include <cstring>
#include <limits>
#include <memory>
#include <thread>

using ORVIK::GENERAL::KxData;
using ORVIK::GENERAL::image_type;
using ORVIK::GLOBAL::SettingsManager;
using ORVIK::UI::KxDataViewer;

namespace {

// Pixel (x, y) channel c = (x * 7 + y * 31 + c * 85) mod 256; alpha 200.
KxData *patternFrame(int width, int height, image_type type)
{
    // The caller gets ownership of the frame. Bytes are written as one packed block, so row y
    // starts at y * width * bpp without padding. In pixel (2, 1), for example, channel 1 is 14 +
    // 31 + 85 = 130. For gray16 the two channels are the two bytes of one sample.
    auto *frame = new KxData(width, height, type);
    const int bpp = KxData::BytesPerPixel(type);
    uint8_t *p = frame->GetData();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < bpp; ++c)
                p[(size_t(y) * width + x) * bpp + c] =
                    uint8_t(c == 3 ? 200 : (x * 7 + y * 31 + c * 85) % 256);
    return frame;
}

// Shows frame through the viewer and waits for the item to take it.
void show(KxDataViewer &viewer, KxData *frame)
{
    // The scene takes the frame's size first, so that scene coordinates match image pixels and a
    // region's default place, which comes from the scene rectangle, fits the frame.
    viewer.scene()->setSceneRect(0, 0, frame->m_width, frame->m_height);
    viewer.setData(frame, false);
    QCoreApplication::processEvents();
}

double sum(const QVector<double> &bins)
{
    // Where the bins count pixels, their total is the number of pixels counted, which can be
    // compared with the width * height of a region.
    double n = 0;
    for (double v : bins)
        n += v;
    return n;
}

} // namespace

class TestViewerRegions : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The record and the settings are shared by all rows, so active adjustments or a recorded
        // frame left by one row would otherwise reach the next viewer.
        UiManagerRecord::instance().reset();
        auto settings = SettingsManager::instance();
        settings->adjustments_active = false;
        settings->record_frame = nullptr;
        settings->show_objective = true;
    }

    // The default region takes a quarter of each side of the scene, not of its area: 2000 x 1000
    // gives 500 x 250, placed at (2000 - 500) / 2 = 750 and (1000 - 250) / 2 = 375. No frame is
    // needed, as the scene rectangle alone decides.
    void firstRoiIsTheCentredQuarter()
    {
        ScopedViewerDoubles doubles;
        KxDataViewer viewer;
        viewer.scene()->setSceneRect(0, 0, 2000, 1000);
        QVERIFY(viewer.ROIRects().isEmpty());
        QCOMPARE(viewer.aeRect(), QRect()); // before any show
        viewer.ShowRoi(true);
        QCOMPARE(viewer.ROIRects(), QList<QRect>{QRect(750, 375, 500, 250)});
        // value(0) yields null instead of asserting when no region was created, so the next check
        // can report the failure.
        FakeRegionItem *roi = doubles.factory.regions.value(0);
        QVERIFY(roi);
        QCOMPARE(roi->m_caption, QStringLiteral("ROI"));
        QCOMPARE(roi->m_color, QColor(Qt::white));
        QCOMPARE(roi->zValue(), double(std::numeric_limits<float>::max()));

        viewer.ShowRoi(false);
        QVERIFY(viewer.ROIRects().isEmpty());
        QVERIFY(!viewer.isROIVisible());
        // Hidden, not deleted: the next show keeps the place.
        roi->setRect(10, 20, 30, 40);
        viewer.ShowRoi(true);
        QCOMPARE(viewer.ROIRects(), QList<QRect>{QRect(10, 20, 30, 40)});
        QCOMPARE(doubles.factory.regions.size(), 1);

        // The auto-expose area is a second item with the same default place, and it does not
        // follow the ROI that was moved to (10, 20). Hiding it again keeps the item, so the
        // factory's list still has two entries.
        viewer.UpdateAERect(true);
        QCOMPARE(viewer.aeRect(), QRect(750, 375, 500, 250));
        viewer.UpdateAERect(false);
        QCOMPARE(doubles.factory.regions.size(), 2);
        QCOMPARE(doubles.factory.regions[1]->m_caption, QStringLiteral("Auto Expose Area"));
    }

    // No ScopedViewerDoubles is set up here, so there is no factory to create items. All three
    // calls must then leave nothing behind: no region, an empty rectangle and a null ruler.
    void roiWithoutFactoryIsAbsent()
    {
        KxDataViewer viewer;
        viewer.ShowRoi(true);
        viewer.UpdateAERect(true);
        viewer.StartCalibration(true);
        QVERIFY(viewer.ROIRects().isEmpty());
        QCOMPARE(viewer.aeRect(), QRect());
        QVERIFY(!viewer.rulerItem());
    }

    // Whole-frame and region statistics; a region partly outside the frame
    // counts only its inside, one wholly outside counts nothing.
    void roiHistograms_data()
    {
        // regionPixels counts the part of the region inside the 40 x 20 frame. (30, 15, 20, 20)
        // keeps columns 30 to 39 and rows 15 to 19, so 10 * 5 = 50. The -1 in the hidden row is
        // never compared.
        QTest::addColumn<QRect>("region");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<double>("regionPixels");
        QTest::newRow("inside") << QRect(10, 5, 20, 10) << true << 200.0;
        QTest::newRow("partly outside") << QRect(30, 15, 20, 20) << true << 50.0;
        QTest::newRow("outside") << QRect(100, 100, 5, 5) << true << 0.0;
        QTest::newRow("hidden") << QRect(10, 5, 20, 10) << false << -1.0;
    }

    void roiHistograms()
    {
        QFETCH(QRect, region);
        QFETCH(bool, shown);
        QFETCH(double, regionPixels);
        ScopedViewerDoubles doubles;
        KxDataViewer viewer;
        show(viewer, patternFrame(40, 20, ORVIK::GENERAL::IMAGE_RGB24));
        viewer.ShowRoi(true);
        FakeRegionItem *roi = doubles.factory.regions.first();
        roi->setRect(region);
        // The first show creates the item, which is then moved. The spies come after that, so they
        // see only the signals of the second ShowRoi call.
        QSignalSpy whole(&viewer, &KxDataViewer::updataHistogram);
        QSignalSpy part(&viewer, &KxDataViewer::updataROIHistogram);
        viewer.ShowRoi(shown);
        QCOMPARE(whole.count(), 1);
        QCOMPARE(sum(whole[0][3].value<QVector<double>>()), 800.0);
        // Argument 7 tells whether the region is shown. The whole-frame histogram is sent in both
        // cases, the region's own only when it is visible; a region wholly outside still gets its
        // signal, with a total of 0.
        QCOMPARE(whole[0][7].toBool(), shown);
        QCOMPARE(part.count(), shown ? 1 : 0);
        if (shown) {
            QCOMPARE(sum(part[0][3].value<QVector<double>>()), regionPixels);
            QCOMPARE(roi->m_grayCounts.last(), regionPixels); // connected to the item
        }

        // A drag of the item refreshes the region statistics.
        part.clear();
        // The statistics use the rectangle carried by the signal, 4 * 5 = 20 pixels, and not the
        // one stored in the item. This holds in the hidden row too.
        emit roi->locChanged(QRectF(0, 0, 4, 5));
        QCOMPARE(part.count(), 1);
        QCOMPARE(sum(part[0][3].value<QVector<double>>()), 20.0);
    }

    // The display pass counts the visible ROI too, for stills, live frames
    // and live frames pushed from a camera's thread, with and without
    // adjustments.
    void roiHistogramInDisplayPass_data()
    {
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("otherThread");
        QTest::addColumn<bool>("adjusted");
        QTest::addColumn<bool>("shown");
        QTest::newRow("still") << false << false << false << true;
        QTest::newRow("still, adjusted") << false << false << true << true;
        QTest::newRow("live") << true << false << false << true;
        QTest::newRow("live, camera thread") << true << true << false << true;
        QTest::newRow("live, camera thread, adjusted") << true << true << true << true;
        QTest::newRow("hidden") << false << false << false << false;
    }

    void roiHistogramInDisplayPass()
    {
        QFETCH(bool, live);
        QFETCH(bool, otherThread);
        QFETCH(bool, adjusted);
        QFETCH(bool, shown);
        SettingsManager::instance()->histogram_visible = true;
        ScopedViewerDoubles doubles;
        std::unique_ptr<KxData> liveFrame; // outlives the viewer that shows it
        KxDataViewer viewer;
        viewer.setLiveView(live);
        viewer.scene()->setSceneRect(0, 0, 40, 20);
        viewer.ShowRoi(true);
        FakeRegionItem *roi = doubles.factory.regions.first();
        roi->setRect(QRect(10, 5, 20, 10));
        viewer.ShowRoi(shown);
        if (adjusted)
            viewer.setBrightness(10);
        // Placing the region and setting the brightness are done before the spies exist, so what
        // they record comes from setData alone.
        QSignalSpy whole(&viewer, &KxDataViewer::updataHistogram);
        QSignalSpy part(&viewer, &KxDataViewer::updataROIHistogram);
        // ignoreMessage also fails the test when the message does not appear, so this line asserts
        // that it is logged. The text has to match the program's output letter for letter.
        if (shown)
            QTest::ignoreMessage(QtDebugMsg, "updataROIHistogram satrt3");

        KxData *frame = patternFrame(40, 20, ORVIK::GENERAL::IMAGE_RGB24);
        if (live)
            liveFrame.reset(frame); // a live frame stays its producer's
        if (otherThread) {
            // Joining at once means that setData has returned before the counts are read. No event
            // loop runs in between, so the histogram signals must have been emitted within the
            // call.
            std::thread camera([&viewer, frame]() { viewer.setData(frame, false); });
            camera.join();
        } else {
            viewer.setData(frame, false);
        }

        QCOMPARE(whole.count(), 1);
        QCOMPARE(sum(whole[0][3].value<QVector<double>>()), 800.0);
        QCOMPARE(whole[0][7].toBool(), shown);
        QCOMPARE(part.count(), shown ? 1 : 0);
        if (!shown)
            return;
        QCOMPARE(sum(part[0][3].value<QVector<double>>()), 200.0);
        QCOMPARE(sum(part[0][0].value<QVector<double>>()), 200.0);
        QCOMPARE(part[0][7].toBool(), true);
        // The item may get its counts through a queued call, above all when the frame came from
        // another thread, so this check is polled with the event loop running.
        QTRY_VERIFY_WITH_TIMEOUT(!roi->m_grayCounts.isEmpty(), 5000);
        QCOMPARE(roi->m_grayCounts.last(), 200.0); // the item's statistics follow
    }

    void calibrationQuestion_data()
    {
        // answer matters only where asked is true; the 0 in the other rows is a filler. The
        // question comes at scale 0.5 but not at 1 or 2, and Yes sets the scale to 1 while No
        // keeps 0.5.
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<double>("scaleAfter");
        QTest::newRow("0.5 yes") << 0.5 << int(QMessageBox::Yes) << true << 1.0;
        QTest::newRow("0.5 no") << 0.5 << int(QMessageBox::No) << true << 0.5;
        QTest::newRow("1") << 1.0 << 0 << false << 1.0;
        QTest::newRow("2") << 2.0 << 0 << false << 2.0;
    }

    void calibrationQuestion()
    {
        QFETCH(double, scale);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(double, scaleAfter);
        ScopedViewerDoubles doubles;
        TvTest::ScriptedDialogs dialogs;
        if (asked)
            dialogs.answerButton(QMessageBox::StandardButton(answer));
        KxDataViewer viewer;
        viewer.resize(400, 300);
        show(viewer, patternFrame(300, 200, ORVIK::GENERAL::IMAGE_RGB24));
        viewer.SetZoomMode(0);
        // Set after the zoom mode, so that this transform is the one StartCalibration finds. A
        // scale of 0.5 appears as 50.00% in the question.
        viewer.setTransform(QTransform::fromScale(scale, scale));
        viewer.StartCalibration(true);
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(dialogs.shown().size(), asked ? 1 : 0);
        if (asked) {
            QCOMPARE(dialogs.shown()[0].title, QStringLiteral("Calibration"));
            QVERIFY2(dialogs.shown()[0].text.startsWith(QStringLiteral("Current Image Scale is 50.00%. ")),
                     qPrintable(dialogs.shown()[0].text));
        }
        QCOMPARE(viewer.transform().m11(), scaleAfter);
        QVERIFY(viewer.rulerItem() && viewer.rulerItem()->isVisible()); // also after No
        FakeRulerItem *ruler = doubles.factory.rulers.first();
        QCOMPARE(ruler->m_bounds, viewer.imageItem()->boundingRect());
        QVERIFY(ruler->m_length > 0);

        // Later calls only show or hide: no second question, no second ruler.
        viewer.StartCalibration(false);
        QVERIFY(!viewer.rulerItem()->isVisible());
        // 0.5 is the scale that raised the question in the first two rows. With the ruler already
        // there it must not be asked again, so the dialog count stays as it was.
        viewer.setTransform(QTransform::fromScale(0.5, 0.5));
        viewer.StartCalibration(true);
        QCOMPARE(dialogs.shown().size(), asked ? 1 : 0);
        QCOMPARE(doubles.factory.rulers.size(), 1);
    }

    // Length: half the smaller of the visible width and the image width;
    // without an image the visible width alone (never 0).
    void rulerLength()
    {
        ScopedViewerDoubles doubles;
        {
            KxDataViewer viewer;
            viewer.resize(400, 300);
            viewer.StartCalibration(true);
            QVERIFY(doubles.factory.rulers.last()->m_length > 50);
        }
        KxDataViewer viewer;
        viewer.resize(400, 300);
        show(viewer, patternFrame(60, 40, ORVIK::GENERAL::IMAGE_RGB24));
        viewer.SetZoomMode(1);
        viewer.StartCalibration(true);
        // The 60 pixel wide image is narrower than the area the 400 pixel wide viewer shows, so
        // the length is 60 / 2 = 30.
        QCOMPARE(doubles.factory.rulers.last()->m_length, 30.0);
    }

    // showRuler creates the dialog and passes the first length, while CalibrationSize only updates
    // a dialog that exists. The dialog's list must therefore hold 42 and 43, but not the 12 sent
    // too early.
    void rulerSignalsReachTheDialog()
    {
        ScopedViewerDoubles doubles;
        KxDataViewer viewer;
        viewer.StartCalibration(true);
        FakeRulerItem *ruler = doubles.factory.rulers.first();
        emit ruler->CalibrationSize(QSizeF(12, 0)); // no dialog yet: nothing
        QVERIFY(doubles.factory.dialogs.isEmpty());
        emit ruler->showRuler(QSizeF(42, 0));
        QCOMPARE(doubles.factory.dialogs.size(), 1);
        emit ruler->CalibrationSize(QSizeF(43, 0));
        QCOMPARE(doubles.factory.dialogs[0]->m_lengths,
                 (QList<QSizeF>{QSizeF(42, 0), QSizeF(43, 0)}));
    }

    void roiTo3DCutsMultiplesOfFour_data()
    {
        // The region is clipped to the 200 x 120 frame and then each side is rounded down to a
        // multiple of 4. 103 x 58 becomes 100 x 56; the second row is clipped to 50 x 30 and
        // becomes 48 x 28. A width of 3 rounds down to 0, so nothing is sent.
        QTest::addColumn<QRect>("roi");
        QTest::addColumn<QRect>("sent"); // null: nothing sent
        QTest::newRow("103 x 58") << QRect(7, 9, 103, 58) << QRect(7, 9, 100, 56);
        QTest::newRow("partly outside, clipped") << QRect(150, 90, 100, 50) << QRect(150, 90, 48, 28);
        QTest::newRow("3 wide") << QRect(5, 5, 3, 40) << QRect();
        QTest::newRow("outside") << QRect(300, 300, 40, 40) << QRect();
    }

    void roiTo3DCutsMultiplesOfFour()
    {
        QFETCH(QRect, roi);
        QFETCH(QRect, sent);
        ScopedViewerDoubles doubles;
        KxDataViewer viewer;
        KxData *frame = patternFrame(200, 120, ORVIK::GENERAL::IMAGE_RGB24);
        show(viewer, frame);
        viewer.ShowRoi(true);
        doubles.factory.regions.first()->setRect(roi);
        viewer.OnRoi3DRender();
        QCOMPARE(doubles.host.m_rendered.size(), sent.isNull() ? 0 : 1);
        if (!sent.isNull()) {
            const QImage image = doubles.host.m_rendered.first();
            QCOMPARE(image.size(), sent.size());
            // The top left corner stays in place and only the right and bottom edges shrink, so
            // the cut equals a plain copy of the display image at the sent rectangle.
            QCOMPARE(image, viewer.GetDisplayImage().copy(sent));
        }
    }

    void copyCurrentData_data()
    {
        // Widths 101 and 17 give rows whose byte length is not a multiple of 4, such as 101 * 3 =
        // 303. A copy that mistook packed rows for padded lines would go wrong there.
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("width");
        QTest::newRow("rgb24 101") << int(ORVIK::GENERAL::IMAGE_RGB24) << 101;
        QTest::newRow("rgba32 33") << int(ORVIK::GENERAL::IMAGE_RGBA32) << 33;
        QTest::newRow("gray8 101") << int(ORVIK::GENERAL::IMAGE_GRAY8) << 101;
        QTest::newRow("gray16 17") << int(ORVIK::GENERAL::IMAGE_GRAY16) << 17;
    }

    // Unadjusted copies are exact while adjustments are active; adjusted ones
    // go through the pixel step by the frame's type.
    void copyCurrentData()
    {
        QFETCH(int, type);
        QFETCH(int, width);
        KxDataViewer viewer;
        QVERIFY(!viewer.copyCurrentData(false));
        KxData *frame = patternFrame(width, 7, image_type(type));
        viewer.setBrightness(20);
        viewer.setInvert(true);
        show(viewer, frame);
        QVERIFY(viewer.isAdjustActive());

        // The test owns both copies and frees them through unique_ptr. The exact copy needs memory
        // of its own: the pointers must differ while the bytes agree.
        std::unique_ptr<KxData> exact(viewer.copyCurrentData(false));
        QCOMPARE(int(exact->m_type), type);
        QCOMPARE(exact->m_len, frame->m_len);
        QVERIFY(exact->m_data != frame->m_data);
        QCOMPARE(std::memcmp(exact->m_data, frame->m_data, size_t(frame->m_len)), 0);

        std::unique_ptr<KxData> adjusted(viewer.copyCurrentData(true));
        const ORVIK::UI::ColorTables tables = viewer.levelTables();
        // The expected values come from the frame's own RGB24 conversion, run through adjustPixel,
        // which changes r, g and b in place. Gray frames are thus expected as RGB24 with three
        // bytes per pixel, while RGBA32 keeps its type and its alpha of 200.
        std::unique_ptr<KxData> rgb(frame->ToRGB24());
        const int bpp = type == ORVIK::GENERAL::IMAGE_RGBA32 ? 4 : 3;
        QCOMPARE(int(adjusted->m_type), bpp == 4 ? type : int(ORVIK::GENERAL::IMAGE_RGB24));
        for (int i = 0; i < width * 7; ++i) {
            unsigned char r = rgb->m_data[3 * i], g = rgb->m_data[3 * i + 1], b = rgb->m_data[3 * i + 2];
            ORVIK::UI::ColorTransfer::adjustPixel(r, g, b, tables, 0, 0, false);
            const uint8_t *got = adjusted->m_data + size_t(i) * bpp;
            QCOMPARE(int(got[0]), int(r));
            QCOMPARE(int(got[1]), int(g));
            QCOMPARE(int(got[2]), int(b));
            if (bpp == 4)
                QCOMPARE(int(got[3]), 200);
        }
    }

    // Scanline by scanline: at width 101 (padded lines) every row keeps its colours.
    void renderWithOverlayAdjustsEachRow()
    {
        ScopedViewerDoubles doubles;
        KxDataViewer viewer;
        show(viewer, patternFrame(101, 9, ORVIK::GENERAL::IMAGE_RGB24));
        viewer.setBrightness(30);
        // No setData follows the brightness change, so the adjustment state and the tables are
        // brought up to date by hand, before levelTables is read.
        viewer.CheckAdjustments();
        viewer.BuildColorTables();
        const ORVIK::UI::ColorTables tables = viewer.levelTables();
        const QImage source = TvTest::patternImage(QSize(101, 9), QImage::Format_RGB32);
        QImage image = source;
        // The image is changed in place and comes back as RGB888, so the untouched source is kept
        // for the expected values. A row has 303 bytes, which QImage pads to 304: code that
        // ignored the stride would drift by one more byte on each row.
        viewer.RenderWithOverlay(image, false);
        QCOMPARE(image.format(), QImage::Format_RGB888);
        const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 101; ++x) {
                const QRgb in = rgb.pixel(x, y);
                unsigned char r = uchar(qRed(in)), g = uchar(qGreen(in)), b = uchar(qBlue(in));
                ORVIK::UI::ColorTransfer::adjustPixel(r, g, b, tables, 0, 0, false);
                QCOMPARE(image.pixel(x, y), qRgb(r, g, b));
            }

        // With overlays the image item is not drawn: only overlay items show.
        QImage blank(101, 9, QImage::Format_RGB888);
        blank.fill(Qt::black);
        viewer.setBrightness(0);
        viewer.CheckAdjustments();
        viewer.BuildColorTables();
        viewer.RenderWithOverlay(blank, true);
        // The frame's pixel here is not black, its first channel being (50 * 7 + 4 * 31) mod 256 =
        // 218, so a black result shows that the image item was left out.
        QCOMPARE(blank.pixel(50, 4), qRgb(0, 0, 0));
        // The item has to be visible after the call, or the viewer itself would stop showing its
        // frame.
        QVERIFY(viewer.imageItem()->isVisible());
    }

    void copyDisplayToData_data()
    {
        // Only RGB24 frames take over the displayed pixels; the other types must be refused with
        // false and keep every byte. Width 64 gives 192-byte rows that need no padding in a
        // QImage, width 101 gives rows that do.
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("copies");
        QTest::newRow("rgb24 101") << int(ORVIK::GENERAL::IMAGE_RGB24) << 101 << true;
        QTest::newRow("rgb24 64") << int(ORVIK::GENERAL::IMAGE_RGB24) << 64 << true;
        QTest::newRow("gray8") << int(ORVIK::GENERAL::IMAGE_GRAY8) << 64 << false;
        QTest::newRow("rgba32") << int(ORVIK::GENERAL::IMAGE_RGBA32) << 31 << false;
    }

    void copyDisplayToData()
    {
        QFETCH(int, type);
        QFETCH(int, width);
        QFETCH(bool, copies);
        KxDataViewer viewer;
        QVERIFY(!viewer.copyDisplayToData());
        KxData *frame = patternFrame(width, 5, image_type(type));
        viewer.setBrightness(40);
        show(viewer, frame);
        // This QByteArray constructor makes its own copy, so before keeps the old bytes when the
        // frame's buffer is overwritten.
        const QByteArray before(reinterpret_cast<const char *>(frame->m_data), int(frame->m_len));
        QCOMPARE(viewer.copyDisplayToData(), copies);
        const QByteArray after(reinterpret_cast<const char *>(frame->m_data), int(frame->m_len));
        if (!copies) {
            QCOMPARE(after, before);
            return;
        }
        const QImage display = viewer.GetDisplayImage().convertToFormat(QImage::Format_RGB888);
        // Compared row by row, because the frame's rows are packed at width * 3 bytes while a
        // QImage scanline can be longer.
        for (int y = 0; y < 5; ++y)
            QCOMPARE(after.mid(y * width * 3, width * 3),
                     QByteArray(reinterpret_cast<const char *>(display.constScanLine(y)), width * 3));
        // Brightness 40 was set before the frame was shown, so the display differs from the
        // original data. Equal bytes would mean that nothing was written.
        QVERIFY(after != before);
    }

    void imageWithInfo()
    {
        KxDataViewer viewer;
        QVERIFY(viewer.GetImageWithInfo().isNull());
        KxData *frame = patternFrame(8, 4, ORVIK::GENERAL::IMAGE_RGB24);
        frame->m_cameraGamma = 12;
        frame->m_brightness = -3;
        frame->SetObjective(2.5f);
        frame->m_lightType = 4;
        frame->SetOffset(16, 32);
        // -5000000000 is beyond the 32-bit range, so a stage position narrowed to an int on its
        // way to the text would show up here.
        frame->SetStagePosition(-5000000000LL, 7, 9);
        show(viewer, frame);
        const QImage image = viewer.GetImageWithInfo();
        QCOMPARE(image.text(QStringLiteral("Gamma")), QStringLiteral("12"));
        QCOMPARE(image.text(QStringLiteral("Brightness")), QStringLiteral("-3"));
        QCOMPARE(image.text(QStringLiteral("Objective")), QStringLiteral("2.5"));
        QCOMPARE(image.text(QStringLiteral("LightSource")), QStringLiteral("4"));
        QCOMPARE(image.text(QStringLiteral("OffsetH")), QStringLiteral("16"));
        QCOMPARE(image.text(QStringLiteral("OffsetV")), QStringLiteral("32"));
        QCOMPARE(image.text(QStringLiteral("StageX")), QStringLiteral("-5000000000"));
        QCOMPARE(image.text(QStringLiteral("StageY")), QStringLiteral("7"));
        QCOMPARE(image.text(QStringLiteral("StageZ")), QStringLiteral("9"));
        // Only GetImageWithInfo attaches the texts; the plain display image of the same frame must
        // stay without them.
        QVERIFY(viewer.GetDisplayImage().text(QStringLiteral("Gamma")).isEmpty());
    }

    // The live view stamps the objective label bottom-right, about an
    // eighth of the frame wide; a still tab does not.
    void renderToPixmapStamp_data()
    {
        QTest::addColumn<bool>("live");
        QTest::newRow("live") << true;
        QTest::newRow("still") << false;
    }

    void renderToPixmapStamp()
    {
        QFETCH(bool, live);
        ScopedViewerDoubles doubles;
        KxDataViewer viewer;
        QVERIFY(viewer.RenderToPixmap().isNull());
        viewer.setLiveView(live);
        std::unique_ptr<KxData> liveFrame;
        KxData *frame = patternFrame(800, 400, ORVIK::GENERAL::IMAGE_RGB24);
        if (live)
            liveFrame.reset(frame);
        show(viewer, frame);
        const QImage shot = viewer.RenderToPixmap().toImage();
        QCOMPARE(shot.size(), QSize(800, 400));
        // Stamp: width 100, at (800 - 100 - 40, 400 - h - 40).
        const QRgb corner = shot.pixel(800 - 40 - 50, 400 - 40 - 2);
        // The probe at (710, 358) is in the middle of a stamp that spans x 660 to 760, two rows
        // above its lower edge at 360. The pattern's first channel there is 196, so pure red can
        // only come from the stamp.
        QCOMPARE(corner == qRgb(255, 0, 0), live);
        // A pixel far from the stamp must equal the plain display image, which shows that the
        // stamp leaves the rest of the frame alone.
        QCOMPARE(shot.pixel(10, 10), viewer.GetDisplayImage().pixel(10, 10));
        auto *label = qobject_cast<FakeMagnificationLabel *>(viewer.magnificationLabel());
        QCOMPARE(label->m_point, 12.0); // restored
    }

    // Only the live view hands its frame to the recorder.
    void recordFrameOnlyFromLiveView_data()
    {
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("adjusted");
        QTest::newRow("still") << false << false;
        QTest::newRow("still adjusted") << false << true;
        QTest::newRow("live") << true << false;
        QTest::newRow("live adjusted") << true << true;
    }

    void recordFrameOnlyFromLiveView()
    {
        QFETCH(bool, live);
        QFETCH(bool, adjusted);
        // The marker's address serves as a recognisable value: if record_frame still holds it
        // after setData, the still view did not touch the pointer.
        KxData marker(1, 1, ORVIK::GENERAL::IMAGE_RGB24);
        SettingsManager::instance()->record_frame = &marker;
        KxDataViewer viewer;
        viewer.setLiveView(live);
        if (adjusted)
            viewer.setBrightness(5);
        std::unique_ptr<KxData> liveFrame(patternFrame(16, 8, ORVIK::GENERAL::IMAGE_RGB24));
        // release() hands a still frame over to the viewer, while a live one stays with liveFrame,
        // so each frame has one owner.
        KxData *frame = live ? liveFrame.get() : liveFrame.release();
        viewer.setData(frame, false);
        KxData *recorded = SettingsManager::instance()->record_frame.load();
        if (!live) {
            QCOMPARE(recorded, &marker);
        } else {
            // Without adjustments the recorder gets the very frame that was passed in. With them
            // it gets a different frame, whose width must still be 16.
            QCOMPARE(recorded != frame, adjusted);
            QCOMPARE(recorded->m_width, 16);
        }
        // marker is a local object, so the shared pointer must not keep its address past the end
        // of this function.
        SettingsManager::instance()->record_frame = nullptr;
    }
};

TV_TEST_MAIN(TestViewerRegions)
#include "tst_viewerregions.moc"
