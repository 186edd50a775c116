/*
 * Tests the rules that shapes share: starting state, ownership of the label, passing of properties
 * and selection by rectangle. A minimal shape and a minimal label make the base classes
 * constructible and open their fields. Each test creates a TestOverlayManager first, because the
 * shapes and labels take it as their QObject parent. Several tests then delete the objects in
 * different orders to show that shape, label and manager agree on who deletes what.
 */
#include "testkit.h"

#include "baseshape.h"
#include "measurelabel.h"
#include "testoverlaymanager.h"

#include <QPointer>
#include <QRect>
#include <QUuid>

using namespace ORVIK::MEASURE;

namespace {

// Has just enough overrides to be constructed. property() shows the label's own record, so a test
// can compare it with the one held by the shape.
class TestLabel : public SHAPE::MeasureLabel
{
public:
    using MeasureLabel::MeasureLabel;
    int GetCursor() const override { return -1; }
    bool InRange(QPoint) override { return false; }
    void CreateLabel() override {}
    const ShapeProperty &property() const { return m_property; }
};

// A shape that opens its fields to the test.
class TestShape : public BaseShape
{
public:
    TestShape(QPoint point, ORVIK::INTERFACES::IOverlayerManager *manager, bool showHandles)
        : BaseShape(point, manager, showHandles)
    {
        // constructedState() expects GetType() to report this value.
        m_type = SHAPE_LINE;
    }
    int GetCursor() const override { return -1; }
    bool InRange(QPoint) override { return false; }
    // The label's parent is the manager and not the shape. The two are therefore siblings in the
    // QObject tree, and the shape has to delete its label itself.
    void CreateLabel() override { m_label = new TestLabel(m_center, m_manager, true); }

    // The cast holds because CreateLabel() above stores a TestLabel. Before that call, and after
    // the label is deleted, the result is null.
    TestLabel *label() const { return static_cast<TestLabel *>(m_label.data()); }
    // Replaces both lists and the centre together. These are the points that SelectInRect() is
    // tested against.
    void setPoints(const QList<QPoint> &anchors, const QList<QPoint> &controls, QPoint center)
    {
        m_anchors = anchors;
        m_controlPoints = controls;
        m_center = center;
    }
    void setVisible(bool visible) { m_visible = visible; }
    void setRemovedFlag(bool removed) { m_removed = removed; }
    bool isSelected() const { return m_selected; }

    using BaseShape::m_bodyHit;
    using BaseShape::m_center;
    using BaseShape::m_centerHit;
    using BaseShape::m_creating;
    using BaseShape::m_describe;
    using BaseShape::m_hitAnchor;
    using BaseShape::m_hitControlPoint;
    using BaseShape::m_labelHit;
    using BaseShape::m_labelPoint;
    using BaseShape::m_manager;
    using BaseShape::m_name;
    using BaseShape::m_removed;
    using BaseShape::m_selected;
    using BaseShape::m_showHandles;
    using BaseShape::m_values;
    using BaseShape::m_visible;
};

} // namespace

class TstBaseShape : public QObject
{
    Q_OBJECT

private slots:
    void constructedState();
    void idsAreFresh();
    void deletesItsLabel();
    void labelGoneFirstIsSafe();
    void managerDeletesShapeAndLabelOnce();
    void setPropertyReachesTheLabel();
    void accessorsGiveCopies();
    void selectInRect_data();
    void selectInRect();
    void selectInRectSkipsHiddenAndRemoved();
};

void TstBaseShape::constructedState()
{
    // Declared before the shapes so that it is destroyed after them. Each shape then leaves the
    // child list first, and the manager does not try to delete an object that lives on the stack.
    TestOverlayManager manager;
    TestShape shape(QPoint(7, 9), &manager, true);
    QCOMPARE(shape.parent(), &manager);
    QCOMPARE(shape.m_manager, &manager);
    QCOMPARE(shape.GetType(), int(SHAPE_LINE));
    QCOMPARE(shape.m_name, QStringLiteral("None"));
    QVERIFY(shape.m_visible);
    QVERIFY(!shape.m_removed);
    QVERIFY(!shape.IsRemoved());
    // A new shape starts selected. The selection tests rely on this: a cleared flag shows that
    // SelectInRect() wrote to it, and a set flag that it did not.
    QVERIFY(shape.m_selected);
    QVERIFY(!shape.m_centerHit && !shape.m_bodyHit && !shape.m_labelHit);
    QCOMPARE(shape.m_center, QPoint(7, 9));
    // List indexes start at 0, so -1 cannot be mistaken for the first anchor or control point.
    QCOMPARE(shape.m_hitAnchor, -1);
    QCOMPARE(shape.m_hitControlPoint, -1);
    QVERIFY(shape.GetAnchors().isEmpty());
    QVERIFY(shape.GetControlPoints().isEmpty());
    QCOMPARE(shape.GetProperty()->font, QFont());
    QCOMPARE(shape.m_labelPoint, QPoint(0, 0));
    QVERIFY(!shape.label());
    QVERIFY(shape.GetDescribe().isEmpty());
    QVERIFY(shape.GetValues().isEmpty());
    QVERIFY(shape.m_creating);
    QVERIFY(shape.m_showHandles);
    // QUuid turns malformed text into a null id, so this checks the format as well. It also parses
    // text without braces, which is why the braces are checked separately.
    QVERIFY(!QUuid(shape.GetId()).isNull());
    QVERIFY(shape.GetId().startsWith(QLatin1Char('{')) && shape.GetId().endsWith(QLatin1Char('}')));
    QCOMPARE(shape.GetMeasureRow(), QString());

    TestLabel label(QPoint(1, 2), &manager, true);
    QCOMPARE(label.GetType(), int(SHAPE_MEASURE_LABEL));
    QCOMPARE(label.ToString(), QStringLiteral("Measure_Label"));
}

void TstBaseShape::idsAreFresh()
{
    TestOverlayManager manager;
    TestShape a(QPoint(), &manager, false);
    TestShape b(QPoint(), &manager, false);
    QVERIFY(a.GetId() != b.GetId());
}

void TstBaseShape::deletesItsLabel()
{
    TestOverlayManager manager;
    auto *shape = new TestShape(QPoint(1, 1), &manager, false);
    shape->CreateLabel();
    // A QPointer becomes null when its object is destroyed, so the test can ask about the label
    // afterwards without touching freed memory.
    QPointer<QObject> label = shape->label();
    QVERIFY(label);
    QCOMPARE(label->parent(), &manager);
    delete shape;
    QVERIFY(label.isNull());
    QVERIFY(manager.children().isEmpty());
}

void TstBaseShape::labelGoneFirstIsSafe()
{
    TestOverlayManager manager;
    auto *shape = new TestShape(QPoint(1, 1), &manager, false);
    shape->CreateLabel();
    // The shape has to notice this deletion. If it kept the old address, its own destructor would
    // delete the label a second time.
    delete shape->label();
    QVERIFY(!shape->label());
    delete shape;
    QVERIFY(manager.children().isEmpty());
}

void TstBaseShape::managerDeletesShapeAndLabelOnce()
{
    // Either order of the manager's children: label before shape and after.
    auto *manager = new TestOverlayManager;
    // This label belongs to no shape. The manager deletes its children in the order they were
    // added: early, then shape, whose destructor also removes late while the manager is still
    // going through its list.
    auto *early = new TestLabel(QPoint(), manager, true);
    auto *shape = new TestShape(QPoint(), manager, false);
    shape->CreateLabel();
    QPointer<QObject> late = shape->label();
    QPointer<QObject> watchShape = shape;
    QPointer<QObject> watchEarly = early;
    delete manager;
    QVERIFY(watchShape.isNull() && watchEarly.isNull() && late.isNull());
}

void TstBaseShape::setPropertyReachesTheLabel()
{
    TestOverlayManager manager;
    TestShape shape(QPoint(), &manager, false);
    shape.CreateLabel();
    // Starts from the defaults so that every field not set below has a known value, lineSize among
    // them.
    ShapeProperty p = ShapeProperty::managerDefaults();
    p.lineColor = 0xFF00FF00u;
    p.font = QFont(QStringLiteral("DejaVu Sans"), 17);
    shape.SetProperty(p);
    QCOMPARE(shape.GetProperty()->lineColor, 0xFF00FF00u);
    QCOMPARE(shape.label()->property().lineColor, 0xFF00FF00u);
    QCOMPARE(shape.label()->property().font, QFont(QStringLiteral("DejaVu Sans"), 17));
    // The record the caller may change in place is the shape's own.
    shape.GetProperty()->lineSize = 9;
    QCOMPARE(shape.GetProperty()->lineSize, 9);
    // Only SetProperty() passes values on. The label keeps its own copy, so the change made
    // through GetProperty() does not reach it.
    QCOMPARE(shape.label()->property().lineSize, p.lineSize);
}

void TstBaseShape::accessorsGiveCopies()
{
    TestOverlayManager manager;
    TestShape shape(QPoint(), &manager, false);
    shape.setPoints({QPoint(1, 2)}, {QPoint(3, 4)}, QPoint());
    QList<QPoint> anchors = shape.GetAnchors();
    // Writing to the returned list changes the local copy alone; the shape still reports (1,2).
    anchors[0] = QPoint(99, 99);
    QCOMPARE(shape.GetAnchors(), QList<QPoint>{QPoint(1, 2)});
    QCOMPARE(shape.GetControlPoints(), QList<QPoint>{QPoint(3, 4)});
    shape.SetDescribe(QStringLiteral("say \"hi\""));
    QCOMPARE(shape.GetDescribe(), QStringLiteral("say \"hi\""));
    // Offsets add up from (0,0): (3,-2) and then (1,1) give (4,-1).
    shape.MoveLabel(3, -2);
    shape.MoveLabel(1, 1);
    QCOMPARE(shape.m_labelPoint, QPoint(4, -1));
    shape.SetSelected(false);
    QVERIFY(!shape.isSelected());
}

void TstBaseShape::selectInRect_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<bool>("selected");

    // Points: anchors (10,10), (20,20); control (15,12); centre (15,15).
    QTest::newRow("all inside") << QRect(QPoint(0, 0), QPoint(30, 30)) << true;
    // A QRect built from two corners includes both, so (20,20) is still inside. In the next rows a
    // right edge of 19 leaves out the anchor (20,20), and a top edge of 13 leaves out the control
    // point (15,12). One point outside is enough to refuse the shape.
    QTest::newRow("all on the edges") << QRect(QPoint(10, 10), QPoint(20, 20)) << true;
    QTest::newRow("an anchor outside") << QRect(QPoint(10, 10), QPoint(19, 20)) << false;
    QTest::newRow("the control point outside") << QRect(QPoint(10, 13), QPoint(20, 20)) << false;
    QTest::newRow("nothing inside") << QRect(QPoint(100, 100), QPoint(120, 120)) << false;
}

void TstBaseShape::selectInRect()
{
    QFETCH(QRect, rect);
    QFETCH(bool, selected);
    TestOverlayManager manager;
    TestShape shape(QPoint(), &manager, false);
    shape.setPoints({QPoint(10, 10), QPoint(20, 20)}, {QPoint(15, 12)}, QPoint(15, 15));
    QCOMPARE(shape.SelectInRect(&rect), selected);
    // The flag follows the return value. As the shape starts selected, the false rows show that a
    // miss clears it.
    QCOMPARE(shape.isSelected(), selected);
}

void TstBaseShape::selectInRectSkipsHiddenAndRemoved()
{
    TestOverlayManager manager;
    QRect everything(QPoint(-100, -100), QPoint(100, 100));
    TestShape hidden(QPoint(), &manager, false);
    hidden.setVisible(false);
    // A hidden or removed shape is passed over: the call returns false but leaves the flag alone,
    // unlike a visible shape outside the rectangle, which loses its selection.
    QVERIFY(!hidden.SelectInRect(&everything));
    QVERIFY(hidden.isSelected());
    TestShape removed(QPoint(), &manager, false);
    removed.setRemovedFlag(true);
    QVERIFY(!removed.SelectInRect(&everything));
    QVERIFY(removed.isSelected());
    TestShape shape(QPoint(), &manager, false);
    QVERIFY(!shape.SelectInRect(nullptr));
}

TV_TEST_MAIN(TstBaseShape)
#include "tst_baseshape.moc"
