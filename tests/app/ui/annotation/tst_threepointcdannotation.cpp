/*
 * Exercises the tool that measures the distance between the centres of two circles, each fixed by
 * three clicked points. Clicks and moves go through the shared tool fixture, which is also used to
 * read the previews, the live label and the committed item. Points 0 to 2 belong to the first
 * circle and 3 to 5 to the second, and the sixth point commits the measurement. Other tests add an
 * item from ready points to check hits, hovering and dragging. Global unit and scale are reset
 * before every test, and a test that needs others sets them before it builds its fixture.
 */
#include "measuretoolfixture.h"

#include "annotation.h"
#include "annotationsettings.h"
#include "annotationtoolmanager.h"
#include "threepointcdannotation.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QKeyEvent>
#include <QtTest>

#include <vector>

namespace {

// Binds the shared fixture to this tool and item class and adds helpers for the preview shapes.
struct Fixture : AnnotationTest::MeasureToolFixture<ThreePointCDAnnotationTool, ThreePointCDQtAnnotation>
{
    Fixture() : MeasureToolFixture(ORVIK::MEASURE::SHAPE_THREE_POINT_CENTER_DISTANCE) {}

    // Skips the clicks. The number of points is not restricted here, which the test with wrong
    // counts makes use of.
    ThreePointCDQtAnnotation *add(const std::vector<QPointF> &points)
    {
        return MeasureToolFixture::add(31, points);
    }
    // Counts circles, lines and labels together, so 0 means that no preview is left.
    int aidCount() const
    {
        return aids<QGraphicsEllipseItem>().size() + aids<QGraphicsLineItem>().size()
               + aids<QGraphicsTextItemWithBackground>().size();
    }
    // Needs a preview line to exist, as the first entry of an empty list must not be read. Call it
    // after a move that shows one.
    QLineF previewLine() const
    {
        return aids<QGraphicsLineItem>().first()->line();
    }
    void drag(QPoint from, QPoint to)
    {
        AnnotationTest::sendToTool(*tool, QEvent::MouseButtonPress, from);
        // The left button is reported as held during the move and as no longer held at the
        // release, as in a real drag.
        AnnotationTest::sendToTool(*tool, QEvent::MouseMove, to, Qt::LeftButton);
        AnnotationTest::sendToTool(*tool, QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
};

// Circles about (105, 105) and (125, 105), both of radius 7.07.
const std::vector<QPoint> kPoints = {{100, 100}, {110, 100}, {100, 110}, {120, 100}, {130, 100}, {120, 110}};

// The same six points as the clicks, as floating-point values, so that added items and clicked
// ones have equal geometry.
std::vector<QPointF> scenePoints()
{
    return std::vector<QPointF>(kPoints.begin(), kPoints.end());
}

} // namespace

class TestThreePointCDAnnotation : public QObject
{
    Q_OBJECT

private slots:
    // Both lookups go by the number 31: one finds the tool, the other the class that makes items.
    void initTestCase()
    {
        QVERIFY(dynamic_cast<ThreePointCDAnnotationTool *>(AnnotationToolManager::instance().tool(31).get()));
        QVERIFY(AnnotationItemFactory::instance().isRegistered(31));
    }

    void init()
    {
        AnnotationTest::resetMeasureState();
    }

    void action()
    {
        Fixture f;
        QCOMPARE(f.actionTexts(),
                 (QStringList{"ThreePointCenterDistanceAnnotation", "ThreePointCDAnnotation",
                              "ThreePointCenterDistance", "ThreePointCenterDistanceAnnotation", "kept"}));
    }

    // The preview depends on how many points are placed. One point gives the distance to the
    // cursor, two give a circle through the cursor, three measure from the finished centre to the
    // cursor. Four give a distance again, and five show both circles and the line between their
    // centres.
    void previewByPointCount_data()
    {
        QTest::addColumn<int>("placed");
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QLineF>("line");
        QTest::newRow("1") << 1 << QPoint(110, 100) << "Length:10.00  pixels"
                           << QLineF(100, 100, 110, 100);
        // The three points form a right angle, so the centre is the middle of the longest side,
        // (105, 105), and the radius is sqrt(50) = 7.07.
        QTest::newRow("2") << 2 << QPoint(100, 110) << "Radius:7.07  pixels"
                           << QLineF(105, 105, 100, 110);
        QTest::newRow("3") << 3 << QPoint(125, 105) << "Length:20.00  pixels"
                           << QLineF(105, 105, 125, 105);
        // The line starts at the cursor and ends at the fourth point, so its direction matters for
        // the comparison.
        QTest::newRow("4") << 4 << QPoint(130, 100) << "Length:10.00  pixels"
                           << QLineF(130, 100, 120, 100);
        QTest::newRow("5") << 5 << QPoint(120, 110) << "Length:20.00  pixels"
                           << QLineF(105, 105, 125, 105);
    }
    void previewByPointCount()
    {
        QFETCH(int, placed);
        QFETCH(QPoint, cursor);
        QFETCH(QString, text);
        QFETCH(QLineF, line);
        Fixture f;
        for (int i = 0; i < placed; ++i)
            f.click(kPoints[size_t(i)]);
        f.move(cursor);
        QCOMPARE(f.points(), placed);
        QCOMPARE(f.liveLabel(), text);
        QCOMPARE(f.previewLine(), line);
        int shownCircles = 0;
        // Visibility is what counts, because an ellipse could be in the scene without being shown.
        for (QGraphicsEllipseItem *circle : f.aids<QGraphicsEllipseItem>())
            shownCircles += circle->isVisible() ? 1 : 0;
        // One circle from two placed points on, two from five on.
        QCOMPARE(shownCircles, placed >= 5 ? 2 : placed >= 2 ? 1 : 0);
    }

    void sixClicksCommit()
    {
        Fixture f;
        for (QPoint p : kPoints) {
            f.move(p);
            f.click(p);
        }
        QCOMPARE(f.aidCount(), 0);
        // The fixture reports -1 when no annotation is being drawn, which differs from one with no
        // points yet.
        QCOMPARE(f.points(), -1);
        ThreePointCDQtAnnotation *item = f.committed();
        QVERIFY(item);
        const std::shared_ptr<Annotation> a = item->getAnnotation();
        // The derived points are the two centres. They are level and 20 apart, which is the
        // measured length.
        QCOMPARE(a->derivedPoints(), (std::vector<QPointF>{{105, 105}, {125, 105}}));
        QCOMPARE(a->length(), 20.0);
        f.render();
        QCOMPARE(item->labelText(), QStringLiteral("Length: 20.00  pixels"));
        // The label is placed at the middle of the centre line: (105 + 125) / 2 = 115.
        QCOMPARE(item->labelPos(), item->mapFromScene(QPointF(115, 105)));
    }

    void labelInMillimetres()
    {
        AnnotationTest::resetMeasureState(2, 10.0f);
        Fixture f;
        ThreePointCDQtAnnotation *item = f.add(scenePoints());
        f.render();
        // 20 pixels at 10 µm each are 200 µm, shown as 0.20 mm.
        QCOMPARE(item->labelText(), QStringLiteral("Length: 0.20  mm"));
    }

    void doubleClickOnlySelects()
    {
        Fixture f;
        ThreePointCDQtAnnotation *item = f.add(scenePoints());
        // Without this an item left selected by its creation would upset the check below.
        f.manager->clearSelection();
        f.click({300, 300});
        f.click({310, 300});
        f.doubleClick({320, 300});
        // The press of the double click placed a point; nothing was dropped.
        QVERIFY(f.tool->isDrawing());
        QCOMPARE(f.points(), 3);
        QVERIFY(!item->isSelected());
        f.tool->cancelAnnotation();
        f.render();
        // The middle of the centre line, where the item can be hit. No drawing is in progress now,
        // so the double click selects.
        f.doubleClick({115, 105});
        QVERIFY(item->isSelected());
        QCOMPARE(f.manager->getItems().size(), 1);
    }

    // The position passed in counts as one more point. With four placed that makes five and the
    // drawing is dropped, with five placed it makes six and is committed.
    void finishAnnotation()
    {
        Fixture f;
        for (int i = 0; i < 4; ++i)
            f.click(kPoints[size_t(i)]);
        f.tool->finishAnnotation(kPoints[4]);
        QCOMPARE(f.points(), -1);
        QVERIFY(f.manager->getItems().isEmpty());
        QCOMPARE(f.aidCount(), 0);
        for (int i = 0; i < 5; ++i)
            f.click(kPoints[size_t(i)]);
        f.tool->finishAnnotation(kPoints[5]);
        QCOMPARE(f.manager->getItems().size(), 1);
        QCOMPARE(f.committed()->getAnnotation()->length(), 20.0);
    }

    void escapeRemovesEverything()
    {
        Fixture f;
        for (int i = 0; i < 5; ++i)
            f.click(kPoints[size_t(i)]);
        f.move({120, 110});
        // Two circles, the centre line and the live label.
        QCOMPARE(f.aidCount(), 4);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        f.tool->keyPressEvent(&escape);
        QCOMPARE(f.aidCount(), 0);
        QCOMPARE(f.points(), -1);
        // The unfinished item has to leave the scene as well, not just its previews.
        QVERIFY(f.aids<ThreePointCDQtAnnotation>().isEmpty());
    }

    // The reach is 10 units at this zoom, so distances of 9 hit and 11 miss, measured from the
    // rim.
    void hits()
    {
        Fixture f;
        ThreePointCDQtAnnotation *item = f.add(scenePoints());
        f.render();
        auto hits = [&](QPointF scene) { return item->contains(item->mapFromScene(scene)); };
        QVERIFY(hits({115, 109}));             // the centre line
        QVERIFY(hits({105, 105 - 7.07 - 9}));  // first rim
        QVERIFY(!hits({105, 105 - 7.07 - 11}));
        QVERIFY(hits({125, 105 + 7.07 + 9}));  // second rim
        QVERIFY(!hits({125, 105 + 7.07 + 11}));
        QVERIFY(hits({90, 106}));              // the line through the centres
        // 12 below the line through the centres, and about 12 outside the first rim, so neither of
        // the two tests reaches it.
        QVERIFY(!hits({90, 117}));
    }

    // With equal centres the line between them has no length and no direction, so it has to be
    // treated as a point. A position 5 away hits, while one 25 away is also 25 from the rim and
    // misses.
    void coincidentCentresHitAPoint()
    {
        Fixture f;
        // Both circles about (200, 200) with radius 50.
        ThreePointCDQtAnnotation *item = f.add({{150, 200}, {250, 200}, {200, 150},
                                                {150, 200}, {250, 200}, {200, 250}});
        f.render();
        QVERIFY(item->contains(item->mapFromScene(QPointF(200, 205))));
        QVERIFY(!item->contains(item->mapFromScene(QPointF(200, 225))));
    }

    // The spots lie close together: (100, 108) is 2 from point 2 but also less than 6 from the
    // first centre. The rows check which target wins, and that a centre is hovered without
    // counting as a point.
    void hoverOrder_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("overPoint");
        QTest::addColumn<int>("cursor");
        QTest::newRow("point 2") << QPointF(100, 108) << 2 << true << int(Qt::PointingHandCursor);
        QTest::newRow("first centre") << QPointF(106, 105) << ThreePointCDQtAnnotation::kFirstCentre << false
                                      << int(Qt::PointingHandCursor);
        QTest::newRow("second centre") << QPointF(124, 106) << ThreePointCDQtAnnotation::kSecondCentre << false
                                       << int(Qt::PointingHandCursor);
    }
    void hoverOrder()
    {
        QFETCH(QPointF, at);
        QFETCH(int, index);
        QFETCH(bool, overPoint);
        QFETCH(int, cursor);
        Fixture f;
        ThreePointCDQtAnnotation *item = f.add(scenePoints());
        f.render();
        f.hover(item, at);
        QCOMPARE(item->hoverIndexes().first, index);
        QCOMPARE(item->isHandleHovered(), overPoint);
        QCOMPARE(int(f.view.viewport()->cursor().shape()), cursor);
        // Centre indexes are no handles.
        item->setActiveHandle(unsigned(index));
        // The handle has to remain a valid point index even when a centre index is passed in.
        QVERIFY(item->activeHandle() < 6);
    }

    // A grab 2 units from a centre moves the three points of that circle. The middle of the line
    // is 100 from both centres and moves all six.
    void dragMovesByTheNearestCentre_data()
    {
        QTest::addColumn<QPoint>("grab");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        // Above the label, which starts at the middle of the centre line.
        QTest::newRow("second centre") << QPoint(350, 198) << 3 << 5;
        QTest::newRow("first centre") << QPoint(150, 198) << 0 << 2;
        QTest::newRow("centre line") << QPoint(250, 195) << 0 << 5;
    }
    void dragMovesByTheNearestCentre()
    {
        QFETCH(QPoint, grab);
        QFETCH(int, first);
        QFETCH(int, last);
        Fixture f;
        // Circles about (150, 200) and (350, 200) of radius 50.
        const std::vector<QPointF> start = {{100, 200}, {200, 200}, {150, 250},
                                            {300, 200}, {400, 200}, {350, 250}};
        ThreePointCDQtAnnotation *item = f.add(start);
        f.render();
        f.hover(item, grab);
        f.drag(grab, grab + QPoint(10, 0));
        const std::vector<QPointF> points = item->getAnnotation()->getCoordinates();
        // Points outside the range from first to last are expected at their old place, so a drag
        // of one circle must not disturb the other.
        for (int i = 0; i < 6; ++i)
            QCOMPARE(points[size_t(i)], start[size_t(i)] + QPointF(i >= first && i <= last ? 10 : 0, 0));
    }

    void withoutSixPointsItIsInert_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("3") << 3;
        QTest::newRow("5") << 5;
        QTest::newRow("7") << 7;
    }
    void withoutSixPointsItIsInert()
    {
        QFETCH(int, count);
        Fixture f;
        std::vector<QPointF> points = scenePoints();
        // Shortens the list to 3 or 5 points, or fills it up to 7 with an extra one.
        points.resize(size_t(count), QPointF(140, 100));
        ThreePointCDQtAnnotation *item = f.add(points);
        f.render();
        QVERIFY(item->boundingRect().isEmpty());
        QVERIFY(!item->contains(item->mapFromScene(points[0])));
        f.hover(item, QPointF(125, 105));
        // Bounds and hits are empty for a wrong count, but the stored points can still be shifted.
        item->moveBy(QPointF(1, 0));
        QCOMPARE(item->getAnnotation()->point(0), points[0] + QPointF(1, 0));
    }
};

QTEST_MAIN(TestThreePointCDAnnotation)
#include "tst_threepointcdannotation.moc"
