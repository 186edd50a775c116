/*
 * Tests the behaviour common to shapes through ProbeShape, whose points, flags and body answer can
 * be set directly. HitTest turns a point into a hit kind and leaves flags and indexes on the
 * shape; GetCursor, Adjust and ClampLabel are then run with such state, often set by hand here.
 * The test manager supplies the zoom and collects history entries. A label has to be created and
 * painted before its box can be used, and the expected clamp limits are those of a 640 x 480
 * image.
 */
#include "testkit.h"

#include "baseshape.h"
#include "measurelabel.h"
#include "probeshape.h"
#include "testoverlaymanager.h"

#include <QImage>
#include <QPainter>

#include <cmath>
#include <limits>

using namespace ORVIK::MEASURE;

using ShapeTest::ProbeShape;

class TstShapeBase : public QObject
{
    Q_OBJECT

private slots:
    void toleranceFollowsZoom_data();
    void toleranceFollowsZoom();
    void labelIsTestedFirst_data();
    void labelIsTestedFirst();
    void earlierAnchorWins();
    void unselectedShapeHitsOnlyBodyAndLabel();
    void farCoordinatesDoNotOverflow();
    void rubberBandCountsEdgesInside();
    void penWidthInImagePixels_data();
    void penWidthInImagePixels();
    void historyRecords_data();
    void historyRecords();
    void moveShiftsEveryPoint();
    void labelClamp_data();
    void labelClamp();
    void lineCursor_data();
    void lineCursor();
};

void TstShapeBase::toleranceFollowsZoom_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("tolerance");
    // The reach is 5 view pixels divided by the zoom: 5 / 2 = 2.5, so an offset of 2 hits and 3
    // misses, while 5 / 0.5 = 10.
    QTest::newRow("zoom 2") << 2.0 << 2;
    QTest::newRow("zoom 0.5") << 0.5 << 10;
    QTest::newRow("zoom 1") << 1.0 << 5;
    QTest::newRow("zoom 0 counts as 1") << 0.0 << 5;
    QTest::newRow("zoom nan counts as 1") << std::nan("") << 5;
}

void TstShapeBase::toleranceFollowsZoom()
{
    QFETCH(double, zoom);
    QFETCH(int, tolerance);
    TestOverlayManager manager(zoom);
    // The reference point is put far from the anchor at (100, 100) so that it cannot answer for
    // it.
    auto *shape = new ProbeShape(QPoint(300, 300), &manager);
    shape->m_anchors = {QPoint(100, 100)};
    QCOMPARE(shape->HitTest(QPoint(100 + tolerance, 100)), HIT_ANCHOR);
    QCOMPARE(shape->m_hitAnchor, 0);
    QCOMPARE(shape->HitTest(QPoint(100 + tolerance + 1, 100)), HIT_NONE);
    // A miss must also clear the index left by the hit before it; -1 means no anchor, since 0 is a
    // valid index.
    QCOMPARE(shape->m_hitAnchor, -1);
    // Diagonal: 3-4-5 at tolerance 5 is on the boundary.
    if (tolerance == 5)
        QCOMPARE(shape->HitTest(QPoint(103, 104)), HIT_ANCHOR);
}

void TstShapeBase::labelIsTestedFirst_data()
{
    QTest::addColumn<bool>("selected");
    QTest::newRow("selected") << true;
    QTest::newRow("unselected") << false;
}

void TstShapeBase::labelIsTestedFirst()
{
    QFETCH(bool, selected);
    TestOverlayManager manager;
    auto *shape = new ProbeShape(QPoint(100, 100), &manager);
    shape->CreateLabel();
    shape->m_anchors = {QPoint(110, 105)};
    shape->m_labelPoint = QPoint(100, 100);
    // Painting gives the label the box that HitTest uses. The check below makes sure the anchor
    // really lies inside it, as otherwise the test would not set label against anchor.
    shape->paintLabel();
    QVERIFY(shape->m_label->Box().contains(QPoint(110, 105)));
    shape->m_selected = selected;
    // Now label, body and, when selected, the anchor could all claim the point; the label must win
    // and leave the anchor index at -1.
    shape->bodyAnswer = true;
    QCOMPARE(shape->HitTest(QPoint(110, 105)), HIT_LABEL);
    QVERIFY(shape->m_labelHit);
    QCOMPARE(shape->m_hitAnchor, -1);
    QCOMPARE(shape->GetCursor(), int(Qt::SizeAllCursor));
}

void TstShapeBase::earlierAnchorWins()
{
    TestOverlayManager manager;
    auto *shape = new ProbeShape(QPoint(300, 300), &manager);
    // Tested at (11, 10), the first two anchors are 1 pixel away and the third is exact. Index 0
    // is expected, so list order decides, not distance. The control point is also within reach but
    // comes after the anchors.
    shape->m_anchors = {QPoint(10, 10), QPoint(12, 10), QPoint(11, 10)};
    shape->m_controlPoints = {QPoint(11, 11)};
    QCOMPARE(shape->HitTest(QPoint(11, 10)), HIT_ANCHOR);
    QCOMPARE(shape->m_hitAnchor, 0);
    shape->m_anchors = {QPoint(50, 50)};
    QCOMPARE(shape->HitTest(QPoint(11, 10)), HIT_CONTROL);
    QCOMPARE(shape->m_hitControlPoint, 0);
    // Offset by 2 in both directions, about 2.8 pixels from the reference point and far from the
    // other points.
    QCOMPARE(shape->HitTest(QPoint(302, 298)), HIT_CENTER);
    QVERIFY(shape->m_centerHit);
}

void TstShapeBase::unselectedShapeHitsOnlyBodyAndLabel()
{
    TestOverlayManager manager;
    auto *shape = new ProbeShape(QPoint(10, 10), &manager);
    shape->m_anchors = {QPoint(10, 10)};
    shape->m_selected = false;
    // The point lies exactly on both the anchor and the reference point, yet neither counts while
    // the shape is unselected.
    QCOMPARE(shape->HitTest(QPoint(10, 10)), HIT_NONE);
    shape->bodyAnswer = true;
    QCOMPARE(shape->HitTest(QPoint(10, 10)), HIT_BODY);
    QVERIFY(shape->m_bodyHit);
    QCOMPARE(shape->GetCursor(), int(Qt::PointingHandCursor));
    shape->SetRemoved(true, false);
    // Removal comes before the body test, which would still answer true here.
    QCOMPARE(shape->HitTest(QPoint(10, 10)), HIT_NONE);
    QVERIFY(shape->m_bodyHit); // a removed shape keeps its hit state
}

void TstShapeBase::farCoordinatesDoNotOverflow()
{
    TestOverlayManager manager;
    const int big = std::numeric_limits<int>::max();
    auto *shape = new ProbeShape(QPoint(-big, -big), &manager);
    shape->m_anchors = {QPoint(big, big)};
    // The x distance to the anchor is 4294967294, which would wrap to 2 in 32 bits and look like a
    // hit. The y distance to the reference point would wrap the same way, so the differences need
    // a wider type.
    QCOMPARE(shape->HitTest(QPoint(-big, big)), HIT_NONE);
    QCOMPARE(shape->HitTest(QPoint(big - 3, big)), HIT_ANCHOR);
    // Painting it (handles, label) and clamping its label stay in range.
    shape->CreateLabel();
    shape->m_labelPoint = QPoint(big, -big);
    shape->paintLabel();
    shape->m_labelHit = true;
    shape->ClampLabel();
    QVERIFY(shape->m_labelPoint.x() <= 640);
    QCOMPARE(shape->m_labelPoint.y(), 0);
}

void TstShapeBase::rubberBandCountsEdgesInside()
{
    TestOverlayManager manager;
    auto *shape = new ProbeShape(QPoint(0, 0), &manager);
    shape->m_anchors = {QPoint(0, 0), QPoint(9, 9)};
    shape->m_controlPoints = {QPoint(9, 0)};
    // QRect's right edge is left + width - 1, so the anchor at (9, 9) sits exactly on the corner
    // and counts as inside.
    QRect band(0, 0, 10, 10); // right and bottom 9
    QVERIFY(shape->SelectInRect(&band));
    QVERIFY(shape->m_selected);
    // One column narrower, the right edge is 8 and two points fall outside. The shape was selected
    // by the call before, so this also shows that a failed band clears the selection.
    QRect smaller(0, 0, 9, 10);
    QVERIFY(!shape->SelectInRect(&smaller));
    QVERIFY(!shape->m_selected);
}

void TstShapeBase::penWidthInImagePixels_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<bool>("onView");
    QTest::addColumn<int>("width");
    // At zoom 0.5 a line drawn into the image must be wider to remain visible once scaled down,
    // whereas on the view it is 2 wide. At zoom 3 the width stays at 1 instead of dropping to 0.
    QTest::newRow("zoom 0.5 into the image") << 0.5 << false << 5;
    QTest::newRow("zoom 0.5 on the view") << 0.5 << true << 2;
    QTest::newRow("zoom 3 into the image") << 3.0 << false << 1;
    QTest::newRow("zoom 0 counts as 1") << 0.0 << false << 3;
    QTest::newRow("zoom inf counts as 1") << std::numeric_limits<double>::infinity() << false << 3;
}

void TstShapeBase::penWidthInImagePixels()
{
    QFETCH(double, zoom);
    QFETCH(bool, onView);
    QFETCH(int, width);
    TestOverlayManager manager(zoom);
    auto *shape = new ProbeShape(QPoint(0, 0), &manager);
    QCOMPARE(shape->penWidth(onView), width);
}

void TstShapeBase::historyRecords_data()
{
    QTest::addColumn<int>("action"); // 0 move, 1 adjust, 2 remove, 3 restore
    QTest::addColumn<bool>("record");
    // Flattened triples: 4, 0, 0 is one move entry, with operation 4, part 0 and index 0.
    // Operation 5 stands for adjust and 6 for remove.
    QTest::addColumn<QList<int>>("expected"); // operation, part, index per entry

    QTest::newRow("move unrecorded") << 0 << false << QList<int>();
    QTest::newRow("adjust unrecorded") << 1 << false << QList<int>();
    // Restoring leaves no entry even when recording is asked for.
    QTest::newRow("restore recorded") << 3 << true << QList<int>();
    QTest::newRow("remove unrecorded") << 2 << false << QList<int>();
    QTest::newRow("move") << 0 << true << QList<int>{4, 0, 0};
    // One adjust call makes four entries, in the order label (4), reference (1), anchor (2),
    // control point (3); the last two carry the indexes 1 and 2 set in the test.
    QTest::newRow("adjust label, reference, anchor, control")
        << 1 << true << QList<int>{5, 4, 0, 5, 1, 0, 5, 2, 1, 5, 3, 2};
    QTest::newRow("remove") << 2 << true << QList<int>{6, 0, 0};
}

void TstShapeBase::historyRecords()
{
    QFETCH(int, action);
    QFETCH(bool, record);
    QFETCH(QList<int>, expected);
    TestOverlayManager manager;
    auto *shape = new ProbeShape(QPoint(0, 0), &manager);
    // All four parts are marked as hit for every action, so a move that recorded by part instead
    // of once for the whole shape would show up.
    shape->m_labelHit = shape->m_centerHit = true;
    shape->m_hitAnchor = 1;
    shape->m_hitControlPoint = 2;
    switch (action) {
    case 0: shape->Move(3, 4, record); break;
    case 1: shape->Adjust(3, 4, record); break;
    case 2: shape->SetRemoved(true, record); break;
    default: shape->SetRemoved(false, record); break;
    }
    // Compared first so that the loop's 3 * i indexes stay within the expected list.
    QCOMPARE(manager.history.size() * 3, expected.size());
    for (int i = 0; i < manager.history.size(); ++i) {
        const auto &entry = manager.history.at(i);
        QCOMPARE(entry.shape, shape);
        QCOMPARE(entry.operation, expected.at(3 * i));
        QCOMPARE(entry.part, expected.at(3 * i + 1));
        QCOMPARE(entry.index, expected.at(3 * i + 2));
        // Removal has no offset, so its entry holds zeros; move and adjust keep the 3 and 4 they
        // were called with.
        QCOMPARE(entry.dx, action == 2 ? 0 : 3);
        QCOMPARE(entry.dy, action == 2 ? 0 : 4);
        QVERIFY(entry.newStep);
    }
    QCOMPARE(shape->IsRemoved(), action == 2);
}

void TstShapeBase::moveShiftsEveryPoint()
{
    TestOverlayManager manager;
    auto *shape = new ProbeShape(QPoint(1, 1), &manager);
    shape->CreateLabel();
    shape->m_anchors = {QPoint(2, 2)};
    shape->m_controlPoints = {QPoint(3, 3)};
    shape->m_labelPoint = QPoint(4, 4);
    shape->Move(10, -1, false);
    QCOMPARE(shape->GetAnchors(), QList<QPoint>{QPoint(12, 1)});
    QCOMPARE(shape->GetControlPoints(), QList<QPoint>{QPoint(13, 2)});
    QCOMPARE(shape->m_labelPoint, QPoint(14, 3));
    // The label keeps a removed state of its own, which must follow that of its shape.
    shape->SetRemoved(true, false);
    QVERIFY(shape->m_label->IsRemoved());
}

void TstShapeBase::labelClamp_data()
{
    QTest::addColumn<QPoint>("dragged");
    // Limits at the right and bottom depend on the size of the painted label, so -1 marks them to
    // be worked out in the test.
    QTest::addColumn<int>("expectedX"); // -1: right edge rule
    QTest::addColumn<int>("expectedY"); // -1: bottom edge rule
    QTest::newRow("past the left edge") << QPoint(-30, 200) << 0 << 200;
    QTest::newRow("past the top edge") << QPoint(200, -5) << 200 << 0;
    QTest::newRow("inside") << QPoint(200, 200) << 200 << 200;
    QTest::newRow("past the right edge") << QPoint(639, 200) << -1 << 200;
    QTest::newRow("past the bottom edge") << QPoint(200, 479) << 200 << -1;
}

void TstShapeBase::labelClamp()
{
    QFETCH(QPoint, dragged);
    QFETCH(int, expectedX);
    QFETCH(int, expectedY);
    TestOverlayManager manager;
    auto *shape = new ProbeShape(QPoint(0, 0), &manager);
    shape->CreateLabel();
    shape->m_labelPoint = dragged;
    shape->paintLabel();
    const QRect box = shape->m_label->Box();
    // A width above 10 and a height above 0 put the right limit at 639 or less and the bottom
    // limit at 479 or less, so the dragged points 639 and 479 do reach them.
    QVERIFY(box.width() > 10 && box.height() > 0);
    shape->m_labelHit = true;
    shape->ClampLabel();
    // The right limit leaves 10 pixels of slack: a box 60 wide gives 640 - 60 + 10 = 590. The
    // bottom has none: a box 20 high gives 480 - 20 = 460.
    QCOMPARE(shape->m_labelPoint.x(), expectedX < 0 ? 640 - box.width() + 10 : expectedX);
    QCOMPARE(shape->m_labelPoint.y(), expectedY < 0 ? 480 - box.height() : expectedY);
}

void TstShapeBase::lineCursor_data()
{
    QTest::addColumn<int>("hit");
    QTest::addColumn<int>("cursor");
    // The numbers are Qt cursor shapes: 9 is SizeAllCursor and 13 PointingHandCursor. With nothing
    // hit, -1 means that the shape asks for no cursor.
    QTest::newRow("anchor") << int(HIT_ANCHOR) << 9;
    QTest::newRow("reference") << int(HIT_CENTER) << 9;
    QTest::newRow("body") << int(HIT_BODY) << 13;
    QTest::newRow("label") << int(HIT_LABEL) << 9;
    QTest::newRow("nothing") << int(HIT_NONE) << -1;
}

void TstShapeBase::lineCursor()
{
    QFETCH(int, hit);
    QFETCH(int, cursor);
    TestOverlayManager manager;
    auto *shape = new ProbeShape(QPoint(0, 0), &manager);
    // Sets the state by hand instead of through HitTest, so that one kind of hit at a time decides
    // the cursor.
    shape->m_hitAnchor = hit == HIT_ANCHOR ? 0 : -1;
    shape->m_centerHit = hit == HIT_CENTER;
    shape->m_bodyHit = hit == HIT_BODY;
    shape->m_labelHit = hit == HIT_LABEL;
    QCOMPARE(shape->GetCursor(), cursor);
}

TV_TEST_MAIN(TstShapeBase)
#include "tst_shapebase.moc"
