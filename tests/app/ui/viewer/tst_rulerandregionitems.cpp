/*
 * Drives the ruler and the region rectangle with hand-made pointer events and paints them into
 * plain images, then compares geometry, captions, emitted signals and single pixels. The free
 * helpers send the events and do the painting, and Stage supplies a scene with a view over it.
 * Event order matters in the drag tests: hover comes first, then press, move and release, and a
 * later step starts from the state the earlier one left. Tests share no items, since each builds
 * its own ruler or region.
 */
#include "testkit.h"

#include "cgraphicsrectitem.h"
#include "cgraphicsruleritem.h"

#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOptionGraphicsItem>

#include <cmath>

using ORVIK::UI::CGraphicsRectItem;
using ORVIK::UI::CGraphicsRulerItem;

namespace {

// Delivers the event straight to the item, so neither hit testing nor the scene's mouse grabber
// decides who gets it, and a drag can go on far outside the item or the scene. The item must
// already be in the scene. The previous positions are not filled in: lastPos() and lastScenePos()
// read (0, 0).
void mouse(QGraphicsScene &scene, QGraphicsItem *item, QEvent::Type type, const QPointF &scenePos)
{
    QGraphicsSceneMouseEvent event(type);
    event.setScenePos(scenePos);
    event.setPos(item->mapFromScene(scenePos));
    // Qt reports a move with no causing button but with the held ones in buttons(); a release is
    // the other way round, with the causing button set and no longer held.
    event.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
    event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
    scene.sendEvent(item, &event);
}

void hover(QGraphicsScene &scene, QGraphicsItem *item, QEvent::Type type, const QPointF &scenePos)
{
    QGraphicsSceneHoverEvent event(type);
    event.setScenePos(scenePos);
    event.setPos(item->mapFromScene(scenePos));
    scene.sendEvent(item, &event);
}

// Paints the item into an image at the zoom, as a view would.
QImage paintAt(QGraphicsItem *item, double zoom, QSize size = QSize(1000, 800))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    // The scale is the painter's whole transform, so item point (x, y) lands on pixel (x * zoom, y
    // * zoom): at zoom 2, (100, 100) is read back at (200, 200). The item's own pos() is not
    // applied.
    painter.scale(zoom, zoom);
    QStyleOptionGraphicsItem option;
    item->paint(&painter, &option, nullptr);
    return image;
}

// A scene with an 1000 x 800 rectangle and a view over it.
struct Stage
{
    QGraphicsScene scene{QRectF(0, 0, 1000, 800)};
    QGraphicsView view{&scene};

    // A ruler in the scene, bounded by the scene rectangle.
    CGraphicsRulerItem *addRuler(const QPointF &centre, double length)
    {
        // The scene owns the ruler after addItem(), so a test must not delete it.
        auto *ruler = new CGraphicsRulerItem(centre, length);
        scene.addItem(ruler);
        ruler->setBounds(scene.sceneRect());
        return ruler;
    }
};

// The move is a single jump to the end point, so one drag is one step that is accepted or refused,
// which keeps the signal counts predictable.
void dragRuler(Stage &stage, CGraphicsRulerItem *ruler, const QPointF &from, const QPointF &to)
{
    hover(stage.scene, ruler, QEvent::GraphicsSceneHoverEnter, from);
    hover(stage.scene, ruler, QEvent::GraphicsSceneHoverMove, from);
    mouse(stage.scene, ruler, QEvent::GraphicsSceneMousePress, from);
    mouse(stage.scene, ruler, QEvent::GraphicsSceneMouseMove, to);
    mouse(stage.scene, ruler, QEvent::GraphicsSceneMouseRelease, to);
}

} // namespace

class TestRulerAndRegionItems : public QObject
{
    Q_OBJECT

private slots:
    void rulerStartsCentred()
    {
        CGraphicsRulerItem ruler(QPointF(500, 400), 300);
        QCOMPARE(ruler.end(0), QPointF(350, 400));
        QCOMPARE(ruler.end(1), QPointF(650, 400));
        QCOMPARE(ruler.lengthSize(), QSizeF(300, 0));
        QVERIFY(!ruler.isActive());
        // Nothing is drawn before the bounds are set.
        QImage blank(1000, 800, QImage::Format_ARGB32);
        blank.fill(Qt::black);
        QCOMPARE(paintAt(&ruler, 1), blank);
    }

    void endDragStaysInsideTheBounds()
    {
        Stage stage;
        auto *ruler = stage.addRuler(QPointF(500, 400), 300);
        QSignalSpy sizes(ruler, &CGraphicsRulerItem::CalibrationSize);
        dragRuler(stage, ruler, QPointF(650, 400), QPointF(700, 400));
        QVERIFY(ruler->isActive());
        QCOMPARE(ruler->end(1), QPointF(700, 400));
        QCOMPARE(sizes.size(), 1);
        QCOMPARE(sizes.first().first().toSizeF(), QSizeF(350, 0));
        // 1200 lies beyond the right bound of 1000. The step is refused as a whole, not cut back,
        // so the end remains at 700 and does not go to 1000.
        dragRuler(stage, ruler, QPointF(700, 400), QPointF(1200, 400));
        QCOMPARE(ruler->end(1), QPointF(700, 400));
    }

    void wholeDragStopsAtTheBounds()
    {
        Stage stage;
        auto *ruler = stage.addRuler(QPointF(500, 400), 300);
        QSignalSpy sizes(ruler, &CGraphicsRulerItem::CalibrationSize);
        hover(stage.scene, ruler, QEvent::GraphicsSceneHoverEnter, QPointF(500, 400));
        hover(stage.scene, ruler, QEvent::GraphicsSceneHoverMove, QPointF(500, 400));
        mouse(stage.scene, ruler, QEvent::GraphicsSceneMousePress, QPointF(500, 400));
        // Grabbing the middle shifts both ends alike: the step of 100 takes end 0 from 350 to 450
        // and end 1 from 650 to 750.
        mouse(stage.scene, ruler, QEvent::GraphicsSceneMouseMove, QPointF(600, 400));
        QCOMPARE(ruler->end(0), QPointF(450, 400));
        // End 1 would leave: nothing moves, no signal.
        mouse(stage.scene, ruler, QEvent::GraphicsSceneMouseMove, QPointF(900, 400));
        QCOMPARE(ruler->end(0), QPointF(450, 400));
        QCOMPARE(sizes.size(), 1);
        // The next step counts from the last accepted position (600, 400).
        mouse(stage.scene, ruler, QEvent::GraphicsSceneMouseMove, QPointF(610, 410));
        // (610, 410) - (600, 400) is a step of (10, 10); counting from the refused (900, 400)
        // would give -290 in x.
        QCOMPARE(ruler->end(0), QPointF(460, 410));
        QCOMPARE(ruler->end(1), QPointF(760, 410));
        mouse(stage.scene, ruler, QEvent::GraphicsSceneMouseRelease, QPointF(610, 410));
        QCOMPARE(sizes.size(), 2);
    }

    void screenSizesAtZoom2()
    {
        CGraphicsRulerItem ruler(QPointF(500, 400), 300);
        ruler.setBounds(QRectF(0, 0, 1000, 800));
        // Painting comes first because the ruler takes its zoom from the painter, and shape() and
        // contains() below rely on that zoom to turn screen pixels into scene units.
        paintAt(&ruler, 2, QSize(2000, 1600));
        QCOMPARE(ruler.zoom(), 2.0);
        const QVector<QLineF> lines = ruler.lines(2);
        // Ruler, three guides, then ticks from the middle towards end 0.
        QCOMPARE(lines.at(4).center(), QPointF(500, 400));
        QCOMPARE(lines.at(5).center(), QPointF(490, 400));
        QCOMPARE(lines.at(4).length(), 20.0); // long tick: 40 screen px
        QCOMPARE(lines.at(5).length(), 10.0);
        // 150 / 10 = 15 ticks each way.
        QCOMPARE(lines.size(), 4 + 15 + 15);
        // Screen sizes are halved by the zoom: the end square reaches 10 pixels, or 5 units, left
        // of 350, and the band 20 pixels, or 10 units, above and below 400. Hence y = 409 is
        // inside and 411 outside.
        const QRectF box = ruler.shape().boundingRect();
        QCOMPARE(box.left(), 345.0); // end square half side 5
        QCOMPARE(box.top(), 390.0);  // band 20 screen px each side
        QVERIFY(ruler.contains(QPointF(500, 409)));
        QVERIFY(!ruler.contains(QPointF(500, 411)));
    }

    void coincidentEnds()
    {
        Stage stage;
        auto *ruler = stage.addRuler(QPointF(650, 400), 0);
        QSignalSpy sizes(ruler, &CGraphicsRulerItem::CalibrationSize);
        // An end dragged out of the bounds stays: the ruler is still a point.
        dragRuler(stage, ruler, QPointF(650, 400), QPointF(1650, 400));
        QCOMPARE(ruler->end(0), ruler->end(1));
        // Unlike the refused drag of the whole ruler above, this one does emit, and the size it
        // reports is zero.
        QCOMPARE(sizes.last().first().toSizeF(), QSizeF(0, 0));
        QCOMPARE(ruler->lines(1).size(), 1); // the point only
        QCOMPARE(ruler->shape().boundingRect(), QRectF(640, 390, 20, 20));
        QVERIFY(ruler->boundingRect().isValid());
        const QImage image = paintAt(ruler, 1);
        QCOMPARE(image.pixelColor(650, 100), QColor(Qt::black)); // no guide
        QCOMPARE(image.pixelColor(640, 400), QColor(Qt::white)); // end square
        // Still draggable apart.
        dragRuler(stage, ruler, QPointF(650, 400), QPointF(700, 400));
        QCOMPARE(ruler->lengthSize(), QSizeF(50, 0));
    }

    void doubleClickAsksForTheDialog()
    {
        Stage stage;
        auto *ruler = new CGraphicsRulerItem(QPointF(500, 400), 300);
        stage.scene.addItem(ruler);
        QSignalSpy shown(ruler, &CGraphicsRulerItem::showRuler);
        mouse(stage.scene, ruler, QEvent::GraphicsSceneMouseDoubleClick, QPointF(500, 400));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().first().toSizeF(), QSizeF(300, 0));
    }

    void regionMoveStopsAtTheEdge()
    {
        Stage stage;
        auto *region = new CGraphicsRectItem(QRectF(100, 100, 200, 100));
        stage.scene.addItem(region);
        QCOMPARE(region->caption(), QStringLiteral("Auto Expose Area"));
        hover(stage.scene, region, QEvent::GraphicsSceneHoverEnter, QPointF(200, 150));
        hover(stage.scene, region, QEvent::GraphicsSceneHoverMove, QPointF(200, 150));
        QCOMPARE(region->zone(), 8);
        QVERIFY(region->isMovableMode());
        mouse(stage.scene, region, QEvent::GraphicsSceneMousePress, QPointF(200, 150));
        // A step of -700 would put the left side at -600. The region is cut back to the edge,
        // where the ruler would refuse the step, and keeps its size of 200 x 100.
        mouse(stage.scene, region, QEvent::GraphicsSceneMouseMove, QPointF(-500, 150));
        QCOMPARE(region->rect(), QRectF(0, 100, 200, 100));
        hover(stage.scene, region, QEvent::GraphicsSceneHoverLeave, QPointF(-500, 150));
        QVERIFY(!region->isMovableMode());
    }

    void regionEdgePastTheOther()
    {
        Stage stage;
        auto *region = new CGraphicsRectItem(QRectF(100, 100, 200, 100));
        stage.scene.addItem(region);
        QSignalSpy moved(region, &CGraphicsRectItem::locChanged);
        // A release without a press emits nothing.
        mouse(stage.scene, region, QEvent::GraphicsSceneMouseRelease, QPointF(100, 150));
        QCOMPARE(moved.size(), 0);
        hover(stage.scene, region, QEvent::GraphicsSceneHoverEnter, QPointF(100, 150));
        hover(stage.scene, region, QEvent::GraphicsSceneHoverMove, QPointF(100, 150));
        QCOMPARE(region->zone(), 5);
        mouse(stage.scene, region, QEvent::GraphicsSceneMousePress, QPointF(100, 150));
        // The left edge passes the right one at 300, and during the drag the rectangle stays
        // unsorted: 300 - 400 = -100. The release puts the sides in order, so both the signal and
        // rect() give a positive width.
        mouse(stage.scene, region, QEvent::GraphicsSceneMouseMove, QPointF(400, 150));
        QCOMPARE(region->rect().width(), -100.0);
        mouse(stage.scene, region, QEvent::GraphicsSceneMouseRelease, QPointF(400, 150));
        QCOMPARE(moved.size(), 1);
        QCOMPARE(moved.first().first().toRectF(), QRectF(300, 100, 100, 100));
        QCOMPARE(region->rect(), QRectF(300, 100, 100, 100));
    }

    void regionScreenSizesAtZoom2()
    {
        CGraphicsRectItem region(QRectF(100, 100, 200, 100));
        const QImage image = paintAt(&region, 2, QSize(800, 600));
        QCOMPARE(region.zoom(), 2.0);
        // Handle at the top-left corner: white outline 4 screen px from it.
        QCOMPARE(image.pixelColor(200 - 4, 200 + 1), QColor(Qt::white));
        QCOMPARE(image.pixelColor(200 - 7, 200 + 1), QColor(Qt::black));
        // Frame 2 screen px wide across the left edge, away from handles.
        int framed = 0;
        // The left edge lies at pixel 100 * 2 = 200. Counting the non-black pixels from 195 to 205
        // checks the width without fixing on which side of 200 the frame falls.
        for (int x = 195; x <= 205; ++x)
            framed += image.pixelColor(x, 260) != QColor(Qt::black);
        QCOMPARE(framed, 2);
        QVERIFY(region.boundingRect().contains(QRectF(100, 100, 200, 100)));
    }

    void meanGray_data()
    {
        QTest::addColumn<QVector<double>>("histogram");
        QTest::addColumn<QString>("caption");
        QVector<double> mid(256, 0.0);
        mid[128] = 1000;
        QTest::newRow("mid grey") << mid << "ROI_GRAY:128";
        QTest::newRow("all zero") << QVector<double>(256, 0.0) << "ROI_GRAY:0";
        QTest::newRow("empty") << QVector<double>() << "ROI_GRAY:0";
        QVector<double> halves(256, 0.0);
        halves[1] = 1;
        halves[2] = 1;
        // (1 * 1 + 2 * 1) / 2 = 1.5, which the caption shows as 2.
        QTest::newRow("half rounds up") << halves << "ROI_GRAY:2";
        QVector<double> bad(256, 0.0);
        bad[10] = std::nan("");
        bad[20] = -5;
        bad[30] = INFINITY;
        QTest::newRow("not finite, negative") << bad << "ROI_GRAY:0";
        // The row above keeps its own copy of the vector, so this change reaches only the next
        // row. Bin 40 is then the only one that counts: 40 * 2 / 2 = 40.
        bad[40] = 2;
        QTest::newRow("bad bins count 0") << bad << "ROI_GRAY:40";
    }
    void meanGray()
    {
        QFETCH(QVector<double>, histogram);
        QFETCH(QString, caption);
        CGraphicsRectItem region(QRectF(0, 0, 10, 10));
        region.setCaption(QStringLiteral("ROI"));
        // Only the fourth list has data, so the grey value must come from it. The second call
        // leaves out the last argument and must give the same text; the caption is reset in
        // between because the first call has already added its suffix.
        region.onChangeGray({}, {}, {}, histogram, 0, 255, 1.0, true);
        QCOMPARE(region.caption(), caption);
        region.setCaption(QStringLiteral("ROI"));
        region.onChangeGray({}, {}, {}, histogram, 0, 255, 1.0);
        QCOMPARE(region.caption(), caption);
    }
};

TV_TEST_MAIN(TestRulerAndRegionItems)
#include "tst_rulerandregionitems.moc"
