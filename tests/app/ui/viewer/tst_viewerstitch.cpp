/*
 * Feeds tiles to a KxDataViewer and checks where they land, how overlaps are blended and what the
 * finished mosaic holds. A tile added with a last argument of true shows up both as the live tile
 * and as a placed one, and finishStitch then turns the placed tiles into the viewer's current
 * data. The merge setting and the library folder outlive a single test, so init and initTestCase
 * set them and a test that changes the folder puts it back. The last tests close a tab straight
 * after the finish and follow the EDF preview through zoom and scroll.
 */
#include "testkit.h"

#include "algorithmlibrary.h"
#include "cedfpreviewitem.h"
#include "cstitchpixitem.h"
#include "kxdata.h"
#include "kxdataviewer.h"
#include "pictureviewer.h"
#include "recordinguimanager.h"
#include "settingsmanager.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QSettings>

#include <cmath>

using ORVIK::GENERAL::AlgorithmLibrary;
using ORVIK::GENERAL::KxData;
using ORVIK::UI::KxDataViewer;

namespace {

// The constructor leaves the pixels uninitialised, so the fill is what makes two tiles of the same
// arguments compare equal.
QImage tile(int width, int height, QColor colour, QImage::Format format = QImage::Format_RGB888)
{
    QImage image(width, height, format);
    image.fill(colour);
    return image;
}

void setMerge(bool on)
{
    // The key is matched letter by letter: another spelling would write a different entry and
    // leave this one as it was.
    QSettings().setValue(QStringLiteral("ganeral/Stitch_enable_merge"), on);
}

} // namespace

class TestViewerStitch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { AlgorithmLibrary::setFolder(TvTest::binDir()); }

    // Runs before each test and each data row. Setting the merge to true undoes
    // mergeOffLoadsNoLibrary, whatever order the tests run in.
    void init()
    {
        UiManagerRecord::instance().reset();
        setMerge(true);
    }

    // The scene doubles (to the right, downwards) when a tile comes within
    // its own size of an edge; every tile then moves by the centre's shift.
    void sceneGrowth_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSizeF>("scene");
        QTest::addColumn<QPointF>("shift");
        // Centred in 1000 x 1000, this tile leaves 300 at its sides and 350 above and below, and
        // both directions double. The centre goes from (500, 500) to (1000, 1000), which is the
        // shift. The 350 is more than the tile's height, so height alone does not set the vertical
        // limit; in the last row 450 is left and the height stays.
        QTest::newRow("400 x 300") << QSize(400, 300) << QSizeF(2000, 2000) << QPointF(500, 500);
        QTest::newRow("200 x 150") << QSize(200, 150) << QSizeF(1000, 1000) << QPointF(0, 0);
        QTest::newRow("400 x 100") << QSize(400, 100) << QSizeF(2000, 1000) << QPointF(500, 0);
    }

    void sceneGrowth()
    {
        QFETCH(QSize, size);
        QFETCH(QSizeF, scene);
        QFETCH(QPointF, shift);
        KxDataViewer viewer;
        viewer.resize(500, 400);
        viewer.scene()->setSceneRect(0, 0, 1000, 1000);
        QImage image = tile(size.width(), size.height(), Qt::gray);
        viewer.addStitchItem(image, QPointF(0, 0), Qt::blue, true);
        QVERIFY(image.isNull()); // taken over
        QCOMPARE(viewer.scene()->sceneRect().size(), scene);
        // An offset of (0, 0) means centred in the scene. For 400 x 300 this is (500, 500) - (200,
        // 150) + (500, 500) = (800, 850).
        const QPointF placedAt = QPointF(500, 500) - QPointF(size.width() / 2, size.height() / 2) + shift;
        QCOMPARE(viewer.liveTile()->pos(), placedAt);
        QCOMPARE(viewer.placedTiles().size(), 1);
        QCOMPARE(viewer.placedTiles()[0]->pos(), placedAt);
        QCOMPARE(viewer.mosaicBounds(), QRect(placedAt.toPoint(), size));
        // The live tile has to lie above the placed ones, or the copy placed at the same position
        // would hide it.
        QCOMPARE(viewer.liveTile()->zValue(), 200.0);
        QCOMPARE(viewer.placedTiles()[0]->zValue(), 100.0);
        QCOMPARE(viewer.liveTile()->colour(), QColor(Qt::blue));
    }

    // A tile that overlaps nothing is placed exactly as it came (white mask);
    // an overlapping one is blended only where it overlaps.
    void blending()
    {
        KxDataViewer viewer;
        viewer.resize(500, 400);
        viewer.scene()->setSceneRect(0, 0, 4000, 4000);
        QVERIFY(viewer.scene()->sceneRect().width() == 4000);
        QImage first = tile(100, 80, QColor(200, 200, 200));
        viewer.addStitchItem(first, QPointF(0, 0), Qt::blue, true);
        QVERIFY(viewer.hasStitchLibrary());
        // QImage's comparison also looks at the format, and a pixmap hands back the platform's
        // own, so it is converted to the format of tile() first.
        const QImage placed = viewer.placedTiles()[0]->pixmap().toImage().convertToFormat(QImage::Format_RGB888);
        QCOMPARE(placed, tile(100, 80, QColor(200, 200, 200)));

        QImage second = tile(100, 80, QColor(20, 20, 20));
        // The second tile covers mosaic columns 50 to 149: its columns 0 to 49 lie over the first
        // tile, 50 to 99 over nothing.
        viewer.addStitchItem(second, QPointF(50, 0), Qt::yellow, true); // half over the first
        QCOMPARE(viewer.placedTiles().size(), 2);
        const QImage blended = viewer.placedTiles()[1]->pixmap().toImage().convertToFormat(QImage::Format_RGB888);
        QCOMPARE(qRed(blended.pixel(99, 40)), 20); // its own area: unchanged
        // Column 0 lies deepest in the first tile and column 49 is the last one shared. The weight
        // moves from the mosaic (200) to the tile (20) between them, so no hard seam shows at
        // either end.
        const int edge = qRed(blended.pixel(0, 40));
        const int seam = qRed(blended.pixel(49, 40));
        QVERIFY2(edge > 150 && edge <= 200, qPrintable(QString::number(edge))); // mostly the mosaic
        QVERIFY2(seam >= 20 && seam < 60, qPrintable(QString::number(seam)));    // mostly the tile
        QCOMPARE(viewer.mosaicBounds().width(), 150);
    }

    // The tiles overlap just as in blending(), yet the second one keeps its value of 20 in every
    // pixel, the shared half included.
    void mergeOffLoadsNoLibrary()
    {
        setMerge(false);
        KxDataViewer viewer;
        viewer.scene()->setSceneRect(0, 0, 4000, 4000);
        QImage first = tile(100, 80, QColor(200, 200, 200));
        viewer.addStitchItem(first, QPointF(0, 0), Qt::blue, true);
        QImage second = tile(100, 80, QColor(20, 20, 20));
        viewer.addStitchItem(second, QPointF(50, 0), Qt::blue, true);
        QVERIFY(!viewer.hasStitchLibrary());
        const QImage placed = viewer.placedTiles()[1]->pixmap().toImage().convertToFormat(QImage::Format_RGB888);
        QCOMPARE(placed, tile(100, 80, QColor(20, 20, 20)));
    }

    void missingLibraryPlacesUnblended()
    {
        AlgorithmLibrary::setFolder(QStringLiteral("/nonexistent"));
        KxDataViewer viewer;
        viewer.scene()->setSceneRect(0, 0, 4000, 4000);
        QImage first = tile(60, 40, Qt::white);
        viewer.addStitchItem(first, QPointF(0, 0), Qt::blue, true);
        // Put back before the checks, because a failing QVERIFY returns at once and would leave
        // the later tests without the library.
        AlgorithmLibrary::setFolder(TvTest::binDir());
        QVERIFY(!viewer.hasStitchLibrary());
        QCOMPARE(viewer.placedTiles().size(), 1); // the first tile is placed too
    }

    void oddTilesAreIgnoredOrConverted()
    {
        KxDataViewer viewer;
        viewer.scene()->setSceneRect(0, 0, 4000, 4000);
        QImage empty;
        viewer.addStitchItem(empty, QPointF(0, 0), Qt::blue, true);
        QVERIFY(!viewer.liveTile());
        // A row of 31 RGB888 pixels is 93 bytes, which QImage pads to 96. The last pixel, (30,
        // 16), would come out wrong if rows were taken as packed.
        QImage argb = tile(31, 17, QColor(10, 120, 230), QImage::Format_ARGB32);
        viewer.addStitchItem(argb, QPointF(0, 0), Qt::blue, true);
        const QImage placed = viewer.placedTiles()[0]->pixmap().toImage();
        QCOMPARE(placed.size(), QSize(31, 17));
        QCOMPARE(placed.pixel(30, 16), qRgb(10, 120, 230));
    }

    void finishRendersMultiplesOfFour()
    {
        KxDataViewer viewer;
        viewer.resize(500, 400);
        viewer.scene()->setSceneRect(0, 0, 8000, 8000);
        QImage a = tile(503, 398, QColor(90, 10, 10));
        viewer.addStitchItem(a, QPointF(0, 0), Qt::blue, true);
        QImage b = tile(503, 398, QColor(10, 90, 10));
        viewer.addStitchItem(b, QPointF(500, 400), Qt::blue, true);
        // 500 + 503 = 1003 and 400 + 398 = 798; the finish cuts these down to 1000 and 796. The
        // tiles are two rows apart, so nothing is blended and the colours can be compared exactly.
        QCOMPARE(viewer.mosaicBounds().size(), QSize(1003, 798));
        viewer.finishStitch();
        // The result may still be pending when finishStitch returns, so nothing of it is read
        // before this wait.
        viewer.waitForStitchResult();
        QVERIFY(!viewer.liveTile());
        QVERIFY(viewer.placedTiles().isEmpty());
        QCOMPARE(viewer.scene()->sceneRect(), QRectF(0, 0, 1000, 796));
        KxData *result = viewer.currentData();
        QVERIFY(result);
        QCOMPARE(QSize(result->m_width, result->m_height), QSize(1000, 796));
        QCOMPARE(int(result->m_type), int(ORVIK::GENERAL::IMAGE_RGB24));
        QCOMPARE(int(result->m_data[0]), 90); // top-left: the first tile
        // Row 795, column 999, three bytes a pixel: the last pixel of the result. A width that is
        // a multiple of four makes each row a multiple of four bytes, so there is no padding to
        // count.
        const uint8_t *far = result->m_data + (size_t(795) * 1000 + 999) * 3;
        QCOMPARE(int(far[1]), 90); // bottom-right: the second
        // Repeated finishes and a finish with only a live tile are harmless.
        viewer.finishStitch();
        QImage live = tile(40, 40, Qt::white);
        // With false the tile is live but not placed. The finish then drops it and must keep the
        // earlier result, which is compared by pointer below.
        viewer.addStitchItem(live, QPointF(0, 0), Qt::blue, false);
        QVERIFY(viewer.liveTile());
        viewer.finishStitch();
        QVERIFY(!viewer.liveTile());
        QCOMPARE(viewer.currentData(), result);
    }

    // A tab closed at once after the finish: the pending show is waited for.
    void closeRightAfterFinish()
    {
        auto tab = std::make_unique<ORVIK::UI::PictureViewer>();
        tab->view()->scene()->setSceneRect(0, 0, 4000, 4000);
        tab->AddStitchItem(tile(64, 48, Qt::red), QPointF(0, 0), Qt::blue, true);
        // No wait may come between this and the reset. Nothing is checked explicitly; a result
        // delivered to a destroyed tab would show as a crash.
        tab->finishStitch();
        tab.reset();
    }

    // The preview is a quarter of the viewport wide at its bottom-left
    // corner, at any zoom and scroll; an empty pixmap gives nothing.
    void edfPreviewFollowsTheView_data()
    {
        QTest::addColumn<double>("scale");
        // Zero stands for leaving the viewer's zoom as it is after showing.
        QTest::newRow("fit") << 0.0;
        QTest::newRow("1") << 1.0;
        QTest::newRow("2.5") << 2.5;
        QTest::newRow("0.3") << 0.3;
    }

    void edfPreviewFollowsTheView()
    {
        QFETCH(double, scale);
        KxDataViewer viewer;
        viewer.resize(600, 400);
        viewer.scene()->setSceneRect(0, 0, 3000, 2000);
        viewer.show();
        // The viewport has its real size only once the window is shown, and the expected sizes are
        // taken from it.
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        viewer.SetEDFPreview(QPixmap::fromImage(tile(200, 100, Qt::cyan)));
        if (scale > 0) {
            viewer.SetZoomMode(0);
            viewer.setTransform(QTransform::fromScale(scale, scale));
            // The transform is set directly on the view, so the test announces the change itself.
            // The centerOn that follows scrolls without such an announcement.
            emit viewer.fieldOfViewChanged(QRectF());
            viewer.centerOn(1700, 1100);
        }
        // Mapped to viewport pixels, the preview must measure the same at any scale. The mapping
        // rounds to whole pixels and QRect's bottom() is one less than top plus height, hence the
        // tolerance of 2. The height is half the width because the pixmap is 200 x 100.
        const QRectF inView = viewer.mapFromScene(viewer.edfPreview()->sceneBoundingRect()).boundingRect();
        const QRect viewport = viewer.viewport()->rect();
        QVERIFY2(std::abs(inView.width() - viewport.width() / 4.0) <= 2.0, qPrintable(QString::number(inView.width())));
        QVERIFY(std::abs(inView.height() - inView.width() / 2.0) <= 2.0);
        QVERIFY(std::abs(inView.left() - viewport.left()) <= 2.0);
        QVERIFY(std::abs(inView.bottom() - viewport.bottom()) <= 2.0);

        viewer.hideEDFPreview();
        QVERIFY(!viewer.edfPreview()->isVisible());
        viewer.SetEDFPreview(QPixmap());
        QVERIFY(viewer.edfPreview()->boundingRect().isEmpty());
    }
};

TV_TEST_MAIN(TestViewerStitch)
#include "tst_viewerstitch.moc"
