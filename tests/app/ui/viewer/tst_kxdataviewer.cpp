/*
 * Follows a KxData frame through KxDataViewer: setData adjusts it into a display copy if needed,
 * makes a QImage, reports histograms and leaves the image item to be updated from the event loop.
 * Typically a test changes one setting, pushes a uniform or patterned frame and compares pixels,
 * pointers or signal counts. Stills go in as raw pointers and are normally freed when replaced,
 * while live frames stay owned by the test. Shared settings and the recorder pointer are cleared
 * before each test. The last two tests drive the same pass through a PictureViewer.
 */
#include "testkit.h"

#include "cimageitem.h"
#include "fixtures.h"
#include "kxdata.h"
#include "kxdataviewer.h"
#include "pictureviewer.h"
#include "recordinguimanager.h"
#include "settingsmanager.h"

#include <QGraphicsScene>
#include <QRunnable>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>

#include <cstring>
#include <memory>

using ORVIK::GENERAL::image_type;
using ORVIK::GENERAL::KxData;
using ORVIK::GLOBAL::SettingsManager;
using ORVIK::UI::KxDataViewer;
using ORVIK::UI::PictureViewer;

namespace {

// A frame filled with the fixture pattern of its type.
KxData *patternFrame(int width, int height, image_type type, int seed = 0)
{
    // The caller receives the new frame and has to free it or hand it on. The starting format also
    // serves RGB24, which has no case of its own and falls to default.
    auto *frame = new KxData(width, height, type);
    QImage::Format format = QImage::Format_RGB888;
    switch (type) {
    case ORVIK::GENERAL::IMAGE_RGBA32:
        format = QImage::Format_RGBA8888;
        break;
    case ORVIK::GENERAL::IMAGE_GRAY8:
        format = QImage::Format_Grayscale8;
        break;
    case ORVIK::GENERAL::IMAGE_GRAY16:
        format = QImage::Format_Grayscale16;
        break;
    default:
        break;
    }
    // The enum range from IMAGE_RGB24 to IMAGE_GRAY16 gets the pattern. A type outside it is
    // filled with 0x40 if it has a buffer and returned as it is if not.
    if (type >= ORVIK::GENERAL::IMAGE_RGB24 && type <= ORVIK::GENERAL::IMAGE_GRAY16) {
        const QImage pattern = TvTest::patternImage(QSize(width, height), format, seed);
        // Rows are copied one at a time because QImage pads its scan lines to 4 bytes while the
        // frame is packed: 17 RGB24 pixels take 51 bytes in the frame but 52 in the image.
        const int row = width * KxData::BytesPerPixel(type);
        for (int y = 0; y < height; ++y)
            std::memcpy(frame->GetData() + size_t(y) * size_t(row), pattern.constScanLine(y),
                        size_t(row));
    } else if (frame->m_data) {
        std::memset(frame->GetData(), 0x40, size_t(frame->m_len));
    }
    return frame;
}

// Each byte gets the same value, so the three channels are equal and the whole frame falls into
// one histogram bin, 16 counts for a 4 x 4 frame.
KxData *uniformFrame(int width, int height, uchar value)
{
    auto *frame = new KxData(width, height, ORVIK::GENERAL::IMAGE_RGB24);
    std::memset(frame->GetData(), value, size_t(frame->m_len));
    return frame;
}

// load() turns the recorder's shared pointer into a plain one that QCOMPARE can set against a
// frame.
KxData *recordedFrame()
{
    return SettingsManager::instance()->record_frame.load();
}

// Occupies one pool thread until released.
class Blocker : public QRunnable
{
public:
    QSemaphore started;
    QSemaphore release;
    void run() override
    {
        // Tells the test that the pool thread is now taken, then holds the thread until the test
        // releases the second semaphore.
        started.release();
        release.acquire();
    }
};

} // namespace

class TestKxDataViewer : public QObject
{
    Q_OBJECT

private slots:
    // These settings outlive a test, and a record_frame left over from an earlier one could point
    // at a frame that no longer exists.
    void init()
    {
        UiManagerRecord::instance().reset();
        auto settings = SettingsManager::instance();
        settings->adjustments_active = false;
        settings->histogram_visible = false;
        settings->record_frame = nullptr;
    }

    void neutralPassKeepsFormatAndMakesNoCopy_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("format");
        QTest::newRow("gray8") << int(ORVIK::GENERAL::IMAGE_GRAY8) << int(QImage::Format_Grayscale8);
        QTest::newRow("gray16") << int(ORVIK::GENERAL::IMAGE_GRAY16) << int(QImage::Format_Grayscale16);
        QTest::newRow("rgb24") << int(ORVIK::GENERAL::IMAGE_RGB24) << int(QImage::Format_RGB888);
        QTest::newRow("rgba32") << int(ORVIK::GENERAL::IMAGE_RGBA32) << int(QImage::Format_RGBA8888);
    }

    void neutralPassKeepsFormatAndMakesNoCopy()
    {
        QFETCH(int, type);
        QFETCH(int, format);
        KxDataViewer viewer;
        // A width of 17 makes the packed rows of three of the four types shorter than QImage's
        // padded ones, for example 17 against 20 bytes in gray8, so a wrong stride shows up in the
        // comparison.
        KxData *frame = patternFrame(17, 9, image_type(type));
        viewer.setData(frame, false);
        QVERIFY(!viewer.isAdjustActive());
        QCOMPARE(viewer.displayedFrame(), frame); // the frame itself, no display copy
        QCOMPARE(recordedFrame(), nullptr);        // a still never feeds the recorder
        const QImage shown = viewer.GetDisplayImage();
        QCOMPARE(int(shown.format()), format);
        QCOMPARE(shown, frame->ToQImage(true));
        QVERIFY(shown.constBits() != frame->m_data); // a copy at this size
        QCOMPARE(viewer.currentData(), frame);
    }

    // A live view publishes the displayed frame to the recorder, so that pointer tells which frame
    // was shown. After brightness returns to 0, one more pass still goes through the copy; from
    // the next pass on the source frame itself is shown.
    void oneNeutralPassFollowsReset()
    {
        KxDataViewer viewer;
        viewer.setLiveView(true);
        std::unique_ptr<KxData> frame(patternFrame(8, 4, ORVIK::GENERAL::IMAGE_RGB24));

        viewer.setBrightness(10);
        viewer.setData(frame.get(), false);
        KxData *copy = recordedFrame();
        QVERIFY(copy && copy != frame.get());
        // The sum is clamped at the top, so a source byte of 250 gives 255 and not 260.
        QCOMPARE(int(copy->m_data[0]), std::min(frame->m_data[0] + 10, 255));

        viewer.setBrightness(0);
        viewer.setData(frame.get(), false);
        QCOMPARE(recordedFrame(), copy); // once more through the copy, now neutral
        QCOMPARE(std::memcmp(copy->m_data, frame->m_data, size_t(frame->m_len)), 0);
        QVERIFY(!SettingsManager::instance()->adjustments_active);

        viewer.setData(frame.get(), false);
        QCOMPARE(recordedFrame(), frame.get());
        viewer.setData(frame.get(), false);
        QCOMPARE(recordedFrame(), frame.get());
    }

    // The first frame yields a histogram and the nine after it are skipped, which over 30 frames
    // gives 1, 11 and 21. The same frame can be pushed repeatedly because the count depends on
    // passes, not on content.
    void liveHistogramEveryTenthFrame()
    {
        SettingsManager::instance()->histogram_visible = true;
        KxDataViewer viewer;
        viewer.setLiveView(true);
        QSignalSpy spy(&viewer, &KxDataViewer::updataHistogram);
        std::unique_ptr<KxData> frame(patternFrame(16, 16, ORVIK::GENERAL::IMAGE_RGB24));
        QList<int> emittingFrames;
        for (int i = 1; i <= 30; ++i) {
            const int before = spy.count();
            viewer.setData(frame.get(), false);
            if (spy.count() > before)
                emittingFrames << i;
        }
        QCOMPARE(emittingFrames, (QList<int>{1, 11, 21}));
        QCOMPARE(spy.first().at(0).value<QVector<double>>().size(), 256);
        QCOMPARE(spy.first().at(7).toBool(), false);
    }

    void stillHistogramEveryTime()
    {
        SettingsManager::instance()->histogram_visible = true;
        KxDataViewer viewer;
        QSignalSpy spy(&viewer, &KxDataViewer::updataHistogram);
        for (int i = 0; i < 3; ++i)
            viewer.setData(uniformFrame(4, 4, uchar(50 + i)), false);
        QCOMPARE(spy.count(), 3);
        const QVector<double> red = spy.last().at(0).value<QVector<double>>();
        // The last of the three stills is filled with 52, so its 16 pixels land in bin 52.
        QCOMPARE(red[52], 16.0);
    }

    void noHistogramWhilePanelHidden()
    {
        // init() has switched histogram_visible off, and a pass then emits nothing.
        KxDataViewer viewer;
        QSignalSpy spy(&viewer, &KxDataViewer::updataHistogram);
        viewer.setData(uniformFrame(4, 4, 9), false);
        QCOMPARE(spy.count(), 0);
    }

    // Brightness is applied first, 100 + 10 = 110, and the frame's own levels of 0 to 200 then
    // stretch it: 255 * 110 / 200 = 140.25, shown as 140. Finding the 16 pixels in red bin 110
    // shows that this histogram is taken between the two steps.
    void histogramOfAdjustedPass()
    {
        SettingsManager::instance()->histogram_visible = true;
        KxDataViewer viewer;
        viewer.setBrightness(10);
        QSignalSpy spy(&viewer, &KxDataViewer::updataHistogram);
        KxData *frame = uniformFrame(4, 4, 100);
        frame->SetLevels(0, 200, 1.0);
        viewer.setData(frame, false);
        QCOMPARE(spy.count(), 1);
        // Red from the copy without levels, gray from the displayed copy.
        QCOMPARE(spy.first().at(0).value<QVector<double>>()[110], 16.0);
        QCOMPARE(spy.first().at(4).toInt(), 0);
        QCOMPARE(spy.first().at(5).toInt(), 200);
        QCOMPARE(int(viewer.GetDisplayImage().pixel(0, 0) >> 16 & 0xff), 140); // 255 * 110 / 200
    }

    // An empty name marks a light type without a label, here 9 and 17, for which no signal is
    // expected at all.
    void lightTypeNames_data()
    {
        QTest::addColumn<int>("lightType");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << "BF";
        QTest::newRow("2") << 2 << "FITC";
        QTest::newRow("10") << 10 << "Merge";
        QTest::newRow("16") << 16 << "GRAY";
        QTest::newRow("9") << 9 << QString();
        QTest::newRow("17") << 17 << QString();
    }

    void lightTypeNames()
    {
        QFETCH(int, lightType);
        QFETCH(QString, name);
        KxDataViewer viewer;
        QSignalSpy spy(&viewer, &KxDataViewer::updataHistlight);
        KxData *frame = uniformFrame(2, 2, 1);
        frame->m_lightType = uint32_t(lightType);
        viewer.setData(frame, false);
        if (name.isEmpty()) {
            QCOMPARE(spy.count(), 0);
        } else {
            QCOMPARE(spy.count(), 1);
            QCOMPARE(spy.first().at(0).toString(), name);
        }
    }

    // The limit applies to either side of the frame: at 10001 the image uses the frame's buffer
    // directly, at exactly 10000 it is a copy.
    void bufferSharingBoundary_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("adjusted");
        QTest::addColumn<bool>("shared");
        QTest::newRow("10001 x 10") << 10001 << 10 << false << true;
        QTest::newRow("10 x 10001") << 10 << 10001 << false << true;
        QTest::newRow("10000 x 10") << 10000 << 10 << false << false;
        QTest::newRow("10001 x 10 adjusted") << 10001 << 10 << true << true;
        QTest::newRow("10000 x 10 adjusted") << 10000 << 10 << true << false;
    }

    void bufferSharingBoundary()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, adjusted);
        QFETCH(bool, shared);
        KxDataViewer viewer;
        if (adjusted)
            viewer.setBrightness(3);
        KxData *frame = uniformFrame(width, height, 7);
        viewer.setData(frame, false);
        // With an adjustment the shown frame is the display copy, so sharing is judged against
        // that buffer and not against the source.
        const KxData *shown = viewer.displayedFrame();
        QCOMPARE(shown != frame, adjusted);
        const QImage image = viewer.GetDisplayImage();
        QCOMPARE(image.constBits() == shown->m_data, shared);
        // The far corner is read because a wrong row stride would show there first; the adjusted
        // value is 7 + 3 = 10.
        QCOMPARE(qRed(image.pixel(width - 1, height - 1)), adjusted ? 10 : 7);
    }

    // A still of this width would share its buffer. A live frame is refilled by its producer while
    // the image may be on screen, so the image has to be a copy.
    void liveFrameIsNeverShared()
    {
        KxDataViewer viewer;
        viewer.setLiveView(true);
        std::unique_ptr<KxData> frame(uniformFrame(10001, 2, 5));
        viewer.setData(frame.get(), false);
        QVERIFY(viewer.GetDisplayImage().constBits() != frame->m_data);
    }

    // A live view reuses display images, but never one that is still held.
    void liveViewNeverOverwritesHeldImages()
    {
        KxDataViewer viewer;
        viewer.setLiveView(true);
        std::unique_ptr<KxData> frame(uniformFrame(40, 30, 10));
        viewer.setData(frame.get(), false);
        QCoreApplication::processEvents();
        // Holding this QImage keeps a reference to the first display image, so the viewer has to
        // use a different one for later passes.
        const QImage held = viewer.imageItem()->image();
        for (int value = 20; value <= 120; value += 10) {
            std::memset(frame->GetData(), value, size_t(frame->m_len));
            viewer.setData(frame.get(), false);
            QCOMPARE(qRed(viewer.GetDisplayImage().pixel(39, 29)), value);
            // Events run for 20, 40 and so on up to 120. In between, the item keeps an older image
            // while two new ones are made, so the reuse is tested with several images in play.
            if (value % 20 == 0)
                QCoreApplication::processEvents();
            QCOMPARE(qRed(held.pixel(39, 29)), 10);
        }
        QCoreApplication::processEvents();
        QCOMPARE(qRed(viewer.imageItem()->image().pixel(0, 0)), 120);
    }

    // The item still paints the previous still when the next one replaces it.
    void replacingSharedStillKeepsPaintedBuffer()
    {
        KxDataViewer viewer;
        // At 10001 wide the image borrows the still's pixels, so their memory has to outlive the
        // replacement for as long as the item or the test holds the image.
        viewer.setData(uniformFrame(10001, 4, 11), false);
        QCoreApplication::processEvents();
        const QImage painted = viewer.imageItem()->image();
        QCOMPARE(qRed(painted.pixel(10000, 3)), 11);

        viewer.setData(uniformFrame(10001, 4, 22), false); // frees the first still
        QCOMPARE(qRed(painted.pixel(10000, 3)), 11);       // ... once nothing paints it
        QCOMPARE(qRed(viewer.imageItem()->image().pixel(0, 0)), 11);
        // Paints the scene between the replacement and the queued update, when the item still
        // reads the pixels of the first still.
        QImage target(64, 16, QImage::Format_RGB32);
        QPainter painter(&target);
        viewer.scene()->render(&painter);
        painter.end();
        QCoreApplication::processEvents();
        QCOMPARE(qRed(viewer.imageItem()->image().pixel(0, 0)), 22);
    }

    void replacingSharedDisplayCopyKeepsPaintedBuffer()
    {
        KxDataViewer viewer;
        viewer.setBrightness(1);
        viewer.setData(uniformFrame(10001, 4, 11), false);
        QCoreApplication::processEvents();
        const QImage painted = viewer.imageItem()->image();
        // The three widths differ, so each pass needs a new display copy. The held image must keep
        // 11 + 1 = 12 across two replacements, while the last frame arrives as 40 + 1 = 41.
        viewer.setData(uniformFrame(10002, 4, 30), false); // size change: copy replaced
        viewer.setData(uniformFrame(10003, 4, 40), false); // and the replaced one handed on
        QCOMPARE(qRed(painted.pixel(10000, 3)), 12);
        QCoreApplication::processEvents();
        QCOMPARE(qRed(viewer.imageItem()->image().pixel(10002, 3)), 41);
    }

    // A frame with m_flag set gets its adjusted pixels stored in m_processedData, 70 + 5 = 75, and
    // the still it replaces is left alive instead of being freed.
    void keepsDisplayResultKeepsPreviousStill()
    {
        KxDataViewer viewer;
        KxData *first = uniformFrame(4, 4, 60);
        viewer.setData(first, false);
        viewer.setBrightness(5); // redraws the first still
        KxData *second = uniformFrame(4, 4, 70);
        second->m_flag = true;
        viewer.setData(second, false);
        QCOMPARE(int(first->m_data[0]), 60); // still alive, back with its producer
        QVERIFY(second->IsProcessed());
        QCOMPARE(int(second->m_processedData[0]), 75);
        QCOMPARE(int(second->m_processedData[second->m_len - 1]), 75);
        // The viewer gave this still up without freeing it, so the test has to.
        delete first;
    }

    void replacedStillIsFreed()
    {
        // Under the sanitizer build a leak or a double free shows here.
        KxDataViewer viewer;
        for (int i = 0; i < 5; ++i)
            viewer.setData(uniformFrame(8, 8, uchar(i)), false);
        // Passing the current still again must not free it as if it had been replaced; its value
        // of 4 is from the last round of the loop.
        viewer.setData(viewer.currentData(), false); // the same still again stays
        QCOMPARE(int(viewer.currentData()->m_data[0]), 4);
    }

    void mergeOverlayShowsItemAndSignals()
    {
        KxDataViewer viewer;
        viewer.setFluoMergeImage(QImage(4, 4, QImage::Format_RGB888));
        // The overlay is hidden first, so the visibility checked below has to come from the
        // frame's m_fluoVisible.
        viewer.setMergeOverlayVisible(false);
        QSignalSpy spy(&viewer, &KxDataViewer::signal_fluoMerge);
        KxData *merged = uniformFrame(4, 4, 1);
        merged->m_fluoVisible = true;
        viewer.setData(merged, false);
        QCOMPARE(spy.count(), 1);
        // Overlay visibility is updated from the event loop, so events are processed before it is
        // checked.
        QCoreApplication::processEvents();
        QVERIFY(viewer.mergeOverlayItem()->isVisible());
        QCOMPARE(viewer.mergeOverlayItem()->zValue(), 19.0);

        // A frame without the flag hides the overlay again and adds no signal.
        viewer.setData(uniformFrame(4, 4, 2), false);
        QCOMPARE(spy.count(), 1);
        QCoreApplication::processEvents();
        QVERIFY(!viewer.mergeOverlayItem()->isVisible());
    }

    void framesThatShowNothing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("adjusted");
        // Five kinds, each with and without adjustments, give ten rows. The adjusted rows matter
        // because an active adjustment would otherwise lead to a display copy.
        for (bool adjusted : {false, true}) {
            const char *suffix = adjusted ? " adjusted" : "";
            QTest::addRow("jpeg type%s", suffix) << 0 << adjusted;
            QTest::addRow("type 7%s", suffix) << 1 << adjusted;
            QTest::addRow("bufferless%s", suffix) << 2 << adjusted;
            QTest::addRow("0 x 0%s", suffix) << 3 << adjusted;
            QTest::addRow("rgb48%s", suffix) << 4 << adjusted;
        }
    }

    void framesThatShowNothing()
    {
        QFETCH(int, kind);
        QFETCH(bool, adjusted);
        KxDataViewer viewer;
        if (adjusted)
            viewer.setHistogramRange(10, 100, 1.0);
        SettingsManager::instance()->histogram_visible = true;
        KxData *frame = nullptr;
        switch (kind) {
        case 0:
            frame = new KxData(4, 4, ORVIK::GENERAL::IMAGE_JPEG);
            break;
        case 1:
            frame = new KxData(4, 4, image_type(7));
            break;
        case 2:
            frame = new KxData(4, 4, ORVIK::GENERAL::IMAGE_RGB24);
            // Length and capacity are cleared together with the pointer, so the frame consistently
            // describes an empty buffer.
            delete[] frame->m_data;
            frame->m_data = nullptr;
            frame->m_len = 0;
            frame->m_capacity = 0;
            break;
        case 3:
            frame = new KxData(0, 0, ORVIK::GENERAL::IMAGE_RGB24);
            break;
        default:
            frame = new KxData(4, 4, ORVIK::GENERAL::IMAGE_RGB48);
            std::memset(frame->GetData(), 0x7f, size_t(frame->m_len));
            break;
        }
        if (adjusted)
            frame->SetLevels(10, 100, 1.0);
        viewer.setData(frame, false);
        QVERIFY(viewer.GetDisplayImage().isNull());
        QCOMPARE(viewer.displayedFrame(), frame); // no copy was made or touched
        QCOMPARE(viewer.currentData(), frame);
        // The same frame then goes through the other two entry points, which must end with a null
        // image as well.
        viewer.setDataInPlace(frame);
        QVERIFY(viewer.GetDisplayImage().isNull());
        viewer.ShowFrame(frame, false);
        QVERIFY(viewer.GetDisplayImage().isNull());
    }

    void nullFramesDoNothing()
    {
        KxDataViewer viewer;
        KxData *frame = uniformFrame(3, 3, 3);
        viewer.setData(frame, false);
        // The spy is attached after the valid frame, so its count covers the null calls alone.
        // Asking for plugin delivery with a null frame must not be recorded either.
        QSignalSpy changed(&viewer, &KxDataViewer::frameChanged);
        viewer.setData(nullptr, true);
        viewer.setDataInPlace(nullptr);
        viewer.ShowFrame(nullptr, true);
        viewer.ShowFrame(nullptr, false);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(viewer.currentData(), frame);
        QCOMPARE(UiManagerRecord::instance().frameCount(), 0);
    }

    // The second argument requests delivery to the plugins, so two passes with one request give a
    // count of 1.
    void framesGoToPluginsOnRequest()
    {
        KxDataViewer viewer;
        KxData *frame = uniformFrame(3, 3, 3);
        viewer.setData(frame, true);
        viewer.setData(frame, false);
        QCOMPARE(UiManagerRecord::instance().frameCount(), 1);
    }

    void histogramRangeWritesCurrentFrame()
    {
        KxDataViewer viewer;
        QSignalSpy spy(&viewer, &KxDataViewer::colorParaChanged);
        viewer.setHistogramRange(5, 250, 1.5); // no frame: stored, nothing emitted
        QCOMPARE(spy.count(), 0);
        int left = 0, right = 0;
        viewer.getLevels(&left, &right);
        QCOMPARE(left, 5);
        QCOMPARE(right, 250);

        viewer.setLiveView(true);
        std::unique_ptr<KxData> frame(uniformFrame(4, 4, 125));
        viewer.setData(frame.get(), false);
        // The new range is written to the live frame at once, and the next pass uses it: 255 *
        // (125 - 50) / (200 - 50) = 127.5, cut to 127.
        viewer.setHistogramRange(50, 200, 1.0);
        QCOMPARE(spy.count(), 1);
        int lo = 0, hi = 0;
        double gamma = 0;
        frame->GetLevels(&lo, &hi, &gamma);
        QCOMPARE(lo, 50);
        QCOMPARE(hi, 200);
        viewer.setData(frame.get(), false);
        QCOMPARE(qRed(viewer.GetDisplayImage().pixel(1, 1)), 127);
    }

    // The first four calls repeat the defaults and stay silent. After that, the first
    // setBrightness(4) and the first setRGBScale(0, 1, 0) account for both signals; their repeats
    // change nothing, and flip, mirror, channel and bit depth are stored without colorParaChanged.
    void parameterSlotsEmitOnChangeOnly()
    {
        KxDataViewer viewer;
        QSignalSpy spy(&viewer, &KxDataViewer::colorParaChanged);
        viewer.setBrightness(0);
        viewer.setHue(0);
        viewer.setRGBScale(0, 0, 0);
        viewer.setInvert(false);
        QCOMPARE(spy.count(), 0);
        viewer.setBrightness(4);
        viewer.setBrightness(4);
        viewer.setRGBScale(0, 1, 0);
        viewer.setRGBScale(0, 1, 0);
        viewer.setFlip(true);
        viewer.setMirror(true);
        viewer.setHistogramChannel(2);
        viewer.setBitDepth(16);
        QCOMPARE(spy.count(), 2);
        QVERIFY(viewer.isFlip() && viewer.isMirror());
        QCOMPARE(viewer.bitDepth(), 16);
        QCOMPARE(viewer.greenScale(), 1);
    }

    // A parameter change redraws the current still without another setData: inverting gives 255 -
    // 100 = 155, and switching it off brings back 100.
    void stillRedrawsOnParameterChange()
    {
        KxDataViewer viewer;
        viewer.setData(uniformFrame(4, 4, 100), false);
        viewer.setInvert(true);
        QCOMPARE(qRed(viewer.GetDisplayImage().pixel(0, 0)), 155);
        viewer.setInvert(false);
        QCOMPARE(qRed(viewer.GetDisplayImage().pixel(0, 0)), 100);
    }

    void pseudoColorTypes()
    {
        KxDataViewer viewer;
        QSignalSpy spy(&viewer, &KxDataViewer::colorParaChanged);
        viewer.setPseudoColor(4);
        QCOMPARE(spy.count(), 1);
        QVERIFY(viewer.isPseudoColorActive());
        // The step from 127 to 128 between the last two entries pins down the rounding; plain
        // integer halving of 254 and 255 would give 127 twice.
        QCOMPARE(int(viewer.levelTables().channel[1][254]), 127);
        QCOMPARE(int(viewer.levelTables().channel[1][255]), 128);
        // 99 puts the tables back to identity and does so without a signal, so the count stays at
        // 1.
        viewer.setPseudoColor(99);
        QCOMPARE(spy.count(), 1);
        QVERIFY(!viewer.isPseudoColorActive());
        QVERIFY(viewer.levelTables().isIdentity());
        QVERIFY(!viewer.isAdjustActive());
    }

    // Going back to neutral removes the pseudo colour alone. The brightness stays in the tables,
    // so level 0 still maps to 10.
    void pseudoColorNeutralKeepsOtherAdjustments()
    {
        KxDataViewer viewer;
        viewer.setBrightness(10);
        viewer.setPseudoColor(2);
        viewer.setPseudoColor(99);
        QVERIFY(viewer.isAdjustActive());
        QCOMPARE(int(viewer.levelTables().channel[0][0]), 10);
    }

    void toneCurveShowsOnce_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("rgb24") << int(ORVIK::GENERAL::IMAGE_RGB24);
        QTest::newRow("gray8") << int(ORVIK::GENERAL::IMAGE_GRAY8);
    }

    void toneCurveShowsOnce()
    {
        QFETCH(int, type);
        KxDataViewer viewer;
        KxData *frame = patternFrame(6, 3, image_type(type));
        viewer.setData(frame, false);
        const QImage plain = viewer.GetDisplayImage();
        QVector<double> red(256), green(256), blue(256);
        for (int i = 0; i < 256; ++i) {
            // The curves cover the awkward inputs: red is reversed, green doubles and has a NaN at
            // 0, blue lies below zero. Results are clamped to 0..255, so a green of 200 becomes
            // 255 instead of 400, while NaN and -5 become 0.
            red[i] = 255 - i;
            green[i] = i == 0 ? std::numeric_limits<double>::quiet_NaN() : i * 2.0;
            blue[i] = -5;
        }
        QSignalSpy changed(&viewer, &KxDataViewer::frameChanged);
        viewer.setColorTable(0, red, green, blue);
        QCOMPARE(changed.count(), 1);
        const QImage toned = viewer.GetDisplayImage();
        // A gray8 frame also comes out as RGB888, because the three curves give its channels
        // different values.
        QCOMPARE(toned.format(), QImage::Format_RGB888);
        for (int x = 0; x < 6; ++x) {
            const QRgb in = plain.pixel(x, 1);
            const QRgb out = toned.pixel(x, 1);
            QCOMPARE(qRed(out), 255 - qRed(in));
            QCOMPARE(qGreen(out), qGreen(in) == 0 ? 0 : std::min(2 * qGreen(in), 255));
            QCOMPARE(qBlue(out), 0);
        }
        // The curve isn't kept: the next pass over the same frame shows the plain picture again,
        // which also proves that the curve left the frame's own pixels alone.
        viewer.setData(frame, false);
        QCOMPARE(viewer.GetDisplayImage(), plain);
    }

    // A curve needs exactly 256 entries, a frame must be present and its type must be one the
    // viewer can show. Each row breaks one of these rules.
    void badToneCurvesRefused_data()
    {
        QTest::addColumn<int>("redSize");
        QTest::addColumn<int>("greenSize");
        QTest::addColumn<bool>("withFrame");
        QTest::addColumn<int>("frameType");
        QTest::newRow("short red") << 255 << 256 << true << int(ORVIK::GENERAL::IMAGE_RGB24);
        QTest::newRow("long green") << 256 << 257 << true << int(ORVIK::GENERAL::IMAGE_RGB24);
        QTest::newRow("empty") << 0 << 0 << true << int(ORVIK::GENERAL::IMAGE_RGB24);
        QTest::newRow("no frame") << 256 << 256 << false << int(ORVIK::GENERAL::IMAGE_RGB24);
        QTest::newRow("rgb48 frame") << 256 << 256 << true << int(ORVIK::GENERAL::IMAGE_RGB48);
    }

    void badToneCurvesRefused()
    {
        QFETCH(int, redSize);
        QFETCH(int, greenSize);
        QFETCH(bool, withFrame);
        QFETCH(int, frameType);
        KxDataViewer viewer;
        if (withFrame)
            viewer.setData(new KxData(4, 4, image_type(frameType)), false);
        // This is a null image in the rows without a frame the viewer can show; there the
        // comparison at the end checks that it stays null.
        const QImage before = viewer.GetDisplayImage();
        QSignalSpy changed(&viewer, &KxDataViewer::frameChanged);
        QVector<double> red(redSize, 1.0), green(greenSize, 1.0), blue(256, 1.0);
        viewer.setColorTable(0, red, green, blue);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(viewer.GetDisplayImage(), before);
    }

    // Unlike setData, this pass writes the adjusted values into the frame's own buffer, 30 + 10 =
    // 40.
    void inPlaceAdjustsOwnPixels()
    {
        KxDataViewer viewer;
        viewer.setBrightness(10);
        KxData *frame = uniformFrame(5, 5, 30);
        viewer.setDataInPlace(frame);
        QCOMPARE(int(frame->m_data[0]), 40);
        QCOMPARE(qGreen(viewer.GetDisplayImage().pixel(4, 4)), 40);
        QCOMPARE(viewer.currentData(), frame);
    }

    // For gray8 the brightness of 10 isn't applied: the bytes stay as they were and the image
    // keeps the frame's own format.
    void inPlaceShowsOtherTypesByTheirFormat()
    {
        KxDataViewer viewer;
        viewer.setBrightness(10);
        KxData *frame = patternFrame(5, 5, ORVIK::GENERAL::IMAGE_GRAY8);
        // QByteArray takes a deep copy here, so a change to the frame's buffer would show in the
        // comparison.
        const QByteArray before(reinterpret_cast<const char *>(frame->m_data), int(frame->m_len));
        viewer.setDataInPlace(frame);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(frame->m_data), int(frame->m_len)), before);
        QCOMPARE(viewer.GetDisplayImage().format(), QImage::Format_Grayscale8);
        QCOMPARE(viewer.GetDisplayImage(), frame->ToQImage(true));
    }

    // Where setData frees a replaced still, this call leaves the old frame to its owner, so a
    // unique_ptr can hold it.
    void inPlaceReplacementGoesBackToProducer()
    {
        KxDataViewer viewer;
        std::unique_ptr<KxData> first(uniformFrame(3, 3, 1));
        viewer.setDataInPlace(first.get());
        KxData *second = uniformFrame(3, 3, 2);
        viewer.setDataInPlace(second); // first stays alive, the test frees it
        QCOMPARE(int(first->m_data[0]), 1);
    }

    // ShowFrame gives the item its image directly, without frameChanged and without a turn of the
    // event loop, and that image points into the frame's buffer.
    void showFrameUsesOwnFormat()
    {
        KxDataViewer viewer;
        std::unique_ptr<KxData> frame(patternFrame(7, 3, ORVIK::GENERAL::IMAGE_GRAY16));
        QSignalSpy changed(&viewer, &KxDataViewer::frameChanged);
        viewer.ShowFrame(frame.get(), false);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(viewer.imageItem()->image().format(), QImage::Format_Grayscale16);
        QCOMPARE(viewer.imageItem()->image().constBits(), frame->m_data);
        // This has to come before the test returns: the frame is declared after the viewer and so
        // is destroyed first, while the item's image still uses its buffer.
        viewer.on_SetDataNull();
    }

    // The item is hidden at once, with no event processing in between. Reading the frame at the
    // end shows that it is still allocated.
    void setDataNullForgetsWithoutFreeing()
    {
        KxDataViewer viewer;
        std::unique_ptr<KxData> frame(uniformFrame(3, 3, 9));
        viewer.setData(frame.get(), false);
        QCoreApplication::processEvents();
        viewer.on_SetDataNull();
        QVERIFY(!viewer.currentData());
        QVERIFY(!viewer.imageItem()->isVisible());
        QCOMPARE(int(frame->m_data[0]), 9);
    }

    // The item stays empty until the event loop runs. This keeps changes to the item on the GUI
    // thread even when setData is called from another one.
    void frameChangedReachesItemQueued()
    {
        KxDataViewer viewer;
        QSignalSpy fluo(&viewer, &KxDataViewer::signal_FranmeChanged_toFluo);
        viewer.setData(uniformFrame(3, 2, 44), false);
        QVERIFY(viewer.imageItem()->image().isNull());
        QCoreApplication::processEvents();
        QCOMPARE(viewer.imageItem()->image().size(), QSize(3, 2));
        QCOMPARE(viewer.imageItem()->boundingRect(), QRectF(0, 0, 3, 2));
        QCOMPARE(fluo.count(), 1);
    }

    // Levels written by the GUI thread while a camera thread shows frames.
    void levelsAndPassesFromTwoThreads()
    {
        SettingsManager::instance()->histogram_visible = true;
        KxDataViewer viewer;
        viewer.setLiveView(true);
        std::unique_ptr<KxData> frame(uniformFrame(64, 64, 90));
        QThread *camera = QThread::create([&]() {
            for (int i = 0; i < 200; ++i)
                viewer.setData(frame.get(), false);
        });
        camera->start();
        for (int i = 0; !camera->isFinished(); ++i) {
            // The range slides from 0..200 up to 49..249 and stays 200 wide, so the lower level
            // remains below the upper one while passes are running.
            viewer.setHistogramRange(i % 50, 200 + i % 50, 1.0);
            // Delivers the updates queued by the camera thread while it is still producing more.
            QCoreApplication::processEvents();
        }
        // A QThread must not be deleted while it runs, and once wait() returns the camera thread
        // has stopped using the viewer and the frame.
        camera->wait();
        delete camera;
        QCoreApplication::processEvents();
        QVERIFY(!viewer.GetDisplayImage().isNull());
    }

    // In the busy row the pool has no free thread, so a pass that had to wait for one would hang.
    void pictureViewerSetDataReturnsAfterPass_data()
    {
        QTest::addColumn<bool>("blockPool");
        QTest::newRow("pool of one") << false;
        QTest::newRow("pool of one, busy") << true;
    }

    void pictureViewerSetDataReturnsAfterPass()
    {
        QFETCH(bool, blockPool);
        QThreadPool *pool = QThreadPool::globalInstance();
        // The global pool is shared by the whole process, so its size is noted here and put back
        // at the end.
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        Blocker *blocker = nullptr;
        if (blockPool) {
            blocker = new Blocker;
            // The test deletes the blocker itself after using its semaphores, so the pool must not
            // delete it when run() ends.
            blocker->setAutoDelete(false);
            pool->start(blocker);
            // Waits until the blocker is really running, since start() alone doesn't show that the
            // pool's one thread is taken.
            blocker->started.acquire();
        }
        SettingsManager::instance()->histogram_visible = true;
        {
            PictureViewer tab;
            tab.view()->setBrightness(2);
            QSignalSpy histogram(tab.view(), &KxDataViewer::updataHistogram);
            KxData *frame = uniformFrame(32, 32, 5);
            // No events are processed after this call, so the copy, the image, the histogram and
            // the plugin report must be done by the time it returns. The last pixel shows 5 + 2 =
            // 7.
            tab.setData(frame, true);
            QCOMPARE(tab.currentData(), frame);
            QVERIFY(tab.view()->displayedFrame() != frame);
            QCOMPARE(qRed(tab.GetDisplayImage().pixel(31, 31)), 7);
            QCOMPARE(histogram.count(), 1);
            QCOMPARE(UiManagerRecord::instance().frameCount(), 1);
        }
        if (blocker) {
            blocker->release.release();
            // run() may still be inside the semaphore right after the release, so the blocker is
            // deleted once the pool has finished with it.
            pool->waitForDone();
            delete blocker;
        }
        pool->setMaxThreadCount(threads);
    }

    void pictureViewerSetDataOffGuiThreadRunsThere()
    {
        PictureViewer tab;
        QThread *caller = nullptr;
        {
            // The hook is installed under the record's mutex, and the inner scope gives the mutex
            // back before the worker starts.
            QMutexLocker lock(&UiManagerRecord::instance().mutex);
            UiManagerRecord::instance().onFrame = [&caller](KxData *) {
                caller = QThread::currentThread();
            };
        }
        KxData *frame = uniformFrame(4, 4, 1);
        // The hook notes the thread it is called on. setData has to do its pass on the calling
        // thread instead of passing it to the GUI thread, which is blocked in wait().
        QThread *worker = QThread::create([&]() { tab.setData(frame, true); });
        worker->start();
        worker->wait();
        // The comparison comes before the delete, while the pointer still belongs to an existing
        // thread object.
        QCOMPARE(caller, worker);
        delete worker;
        QCOMPARE(tab.currentData(), frame);
    }
};

TV_TEST_MAIN(TestKxDataViewer)
#include "tst_kxdataviewer.moc"
