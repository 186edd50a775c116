/*
 * Feeds mouse and key events straight into an AnnotationTool and checks what becomes of the
 * drawing and the selection in its manager. A press starts a shape or adds a point to the
 * manager's generating item, until the shape is closed and appears in getItems() or is dropped.
 * TestTool adds a live label to the base behaviour, so the cleanup of such aids can be watched
 * too. Fixture shows its scene one to one, which lets a case write a click position and the
 * expected scene point with the same numbers.
 */
#include "annotationtestsupport.h"

#include "annotationmanger.h"
#include "annotationtool.h"
#include "annotationtoolmanager.h"
#include "qgraphicstextitemwithbackground.h"

#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QtTest>

#include <memory>

namespace {

// The base's drawing, with a live label shown at every point.
class TestTool : public AnnotationTool
{
public:
    TestTool(AnnotationManger *manager, int type)
        : AnnotationTool(manager, ORVIK::MEASURE::SHAPE_TYPE(type))
    {
    }
    QString name() const override { return QStringLiteral("test"); }
    // The base goes first, because the new point may close the shape. Only afterwards does
    // isDrawing() tell whether the label should follow the point or go away.
    void appendPoint(QPointF scenePos) override
    {
        AnnotationTool::appendPoint(scenePos);
        if (isDrawing())
            showLiveLabel(QStringLiteral("live"), scenePos);
        else
            removeLiveLabel();
    }
    // A cancel does not pass through appendPoint(), so the label has to be removed here as well.
    void cancelAnnotation() override
    {
        removeLiveLabel();
        AnnotationTool::cancelAnnotation();
    }
    QGraphicsTextItemWithBackground *liveLabel() const { return m_liveLabel; }
};

// A 640 x 480 view showing its scene one to one.
struct Fixture
{
    // Type 17 is the default because the closing, sampling and snapping cases are built on it. The
    // view is set up before the manager is bound to it.
    explicit Fixture(int type = 17)
    {
        AnnotationTest::showOneToOne(scene, view);
        manager = std::make_unique<AnnotationManger>();
        manager->init(&view);
        tool = std::make_unique<TestTool>(manager.get(), type);
    }
    // The tool refers to the manager, so it goes first, and both go while the view and scene still
    // exist. A case may have reset the manager already; resetting an empty pointer does nothing.
    ~Fixture()
    {
        tool.reset();
        manager.reset();
    }

    void press(QPoint pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        AnnotationTest::clickTool(*tool, pos, modifiers);
    }
    // The left button counts as held by default, so a plain move() is a drag.
    void move(QPoint pos, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        AnnotationTest::sendToTool(*tool, QEvent::MouseMove, pos, buttons);
    }
    void doubleClick(QPoint pos)
    {
        AnnotationTest::sendToTool(*tool, QEvent::MouseButtonDblClick, pos);
    }
    // Returns -1 when nothing is being drawn, which keeps that state apart from a drawing without
    // points.
    int generatingPoints() const
    {
        QtAnnotation *item = manager->generatingAnnotation();
        return item ? int(item->getAnnotation()->getCoordinates().size()) : -1;
    }
    // The fourth click is one pixel from the first in each direction, so it closes the shape and
    // the triangle keeps three points. The result is nullptr if nothing was committed, hence the
    // checks at the callers.
    QtAnnotation *commitTriangle()
    {
        for (QPoint p : {QPoint(100, 100), QPoint(200, 100), QPoint(200, 200), QPoint(101, 101)})
            press(p);
        return manager->getItems().value(0);
    }

    QGraphicsScene scene;
    QGraphicsView view;
    std::unique_ptr<AnnotationManger> manager;
    std::unique_ptr<TestTool> tool;
};

} // namespace

// Lets a list of points be used as a test data column. It has to stand outside the anonymous
// namespace and before the first use of the type in addColumn() or QFETCH().
Q_DECLARE_METATYPE(QList<QPoint>)

class TestAnnotationTool : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { AnnotationTest::registerPlainItems(); }
    void cleanupTestCase() { AnnotationTest::unregisterPlainItems(); }
    void init() { AnnotationToolManager::instance().clear(); }

    // Guards the assumption behind the other cases that a view position and a scene position have
    // the same numbers.
    void identityView()
    {
        Fixture f;
        QCOMPARE(f.view.mapToScene(QPoint(100, 100)), QPointF(100, 100));
    }

    // A click near the first point closes the shape only once three points are placed. The closing
    // click is not stored, so four clicks give three points; with two points placed the near click
    // is simply stored as the third.
    void closingRule_data()
    {
        QTest::addColumn<QList<QPoint>>("clicks");
        QTest::addColumn<bool>("committed");
        QTest::addColumn<int>("points");
        QTest::newRow("three points, then near the first")
            << QList<QPoint>{{100, 100}, {200, 100}, {200, 200}, {105, 104}} << true << 3;
        QTest::newRow("two points, then near the first")
            << QList<QPoint>{{100, 100}, {200, 100}, {105, 104}} << false << 3;
        QTest::newRow("three points, then 12 px away")
            << QList<QPoint>{{100, 100}, {200, 100}, {200, 200}, {112, 100}} << false << 4;
        // Together with the row above this fixes the limit: 11 pixels from the first point still
        // closes, 12 does not.
        QTest::newRow("three points, then 11 px away")
            << QList<QPoint>{{100, 100}, {200, 100}, {200, 200}, {111, 100}} << true << 3;
    }
    void closingRule()
    {
        QFETCH(QList<QPoint>, clicks);
        QFETCH(bool, committed);
        QFETCH(int, points);
        Fixture f;
        for (QPoint p : clicks)
            f.press(p);
        QCOMPARE(f.tool->isDrawing(), !committed);
        if (committed) {
            QCOMPARE(f.manager->getItems().size(), 1);
            QCOMPARE(int(f.manager->getItems()[0]->getAnnotation()->getCoordinates().size()), points);
            QVERIFY(!f.tool->liveLabel());
        } else {
            QCOMPARE(f.generatingPoints(), points);
            QVERIFY(f.tool->liveLabel());
        }
    }

    void doubleClickOnEmptySpaceLeavesNothing()
    {
        Fixture f;
        f.press({300, 300});
        QVERIFY(f.tool->isDrawing());
        // The press before it has already placed one point. A single point makes no shape of this
        // type, so the double click must drop the drawing instead of committing it.
        f.doubleClick({300, 300});
        QVERIFY(!f.tool->isDrawing());
        QVERIFY(!f.manager->generatingAnnotation());
        QVERIFY(f.manager->getItems().isEmpty());
    }

    void finishDropsAnIncompleteShape()
    {
        Fixture f;
        f.press({100, 100});
        f.press({200, 100});
        // Two placed points are too few for this type, so finishing removes the drawing and
        // commits nothing.
        f.tool->finishAnnotation(QPoint(200, 200));
        QVERIFY(!f.tool->isDrawing());
        QVERIFY(!f.manager->generatingAnnotation());
        QVERIFY(f.manager->getItems().isEmpty());
    }

    void clickSelectsControlClickToggles()
    {
        Fixture f;
        QtAnnotation *item = f.commitTriangle();
        QVERIFY(item);
        // A commit leaves the new item selected, so the selection is emptied to make the next
        // check mean something.
        f.manager->clearSelection();
        // This is the first corner of the triangle, so the press hits the item and selects it
        // instead of starting a shape.
        f.press({100, 100});
        QVERIFY(!f.tool->isDrawing());
        QVERIFY(f.manager->selectedAnnotations().contains(item));
        f.press({100, 100}, Qt::ControlModifier);
        QVERIFY(!f.manager->selectedAnnotations().contains(item));
        f.press({100, 100}, Qt::ControlModifier);
        QVERIFY(f.manager->selectedAnnotations().contains(item));
    }

    void altPressOverAnItemStartsAnew()
    {
        Fixture f;
        QtAnnotation *item = f.commitTriangle();
        QVERIFY(item);
        // The position lies on the edge between the first two corners, where a press without Alt
        // would concern the existing item.
        f.press({150, 100}, Qt::AltModifier);
        QVERIFY(f.tool->isDrawing());
        QCOMPARE(f.generatingPoints(), 1);
    }

    void dragMovesTheSelectionInsideTheScene()
    {
        Fixture f;
        QtAnnotation *item = f.commitTriangle();
        // A bare press with no release after it, so that the moves below belong to one drag.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(150, 100), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        f.tool->mousePressEvent(&press);
        // The pointer goes from (150, 100) to (160, 105), a shift of (10, 5), which takes the
        // first corner from (100, 100) to (110, 105). The next move must not change that.
        f.move({160, 105});
        f.move({700, 105}); // outside the scene: ignored
        QCOMPARE(item->getAnnotation()->getCoordinates()[0], QPointF(110, 105));
    }

    void freehandSamplesBeyond40ViewPixels_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("points");
        QTest::newRow("left button") << int(Qt::LeftButton) << 3;
        QTest::newRow("no button") << int(Qt::NoButton) << 1;
        QTest::newRow("left and right") << int(Qt::LeftButton | Qt::RightButton) << 1;
    }
    void freehandSamplesBeyond40ViewPixels()
    {
        QFETCH(int, buttons);
        QFETCH(int, points);
        Fixture f;
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 100), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        f.tool->mousePressEvent(&press);
        // Distances count from the last stored point and must exceed 40. From 100, x = 140 is
        // exactly 40 away and is skipped, 145 is stored; from there 185 is again exactly 40 and
        // skipped, 186 is stored. With the press that makes three points. The other rows show that
        // the left button has to be the only one held.
        for (int x : {130, 140, 145, 160, 185, 186})
            f.move({x, 100}, Qt::MouseButtons(buttons));
        QCOMPARE(f.generatingPoints(), points);
    }

    // The same drag over 100 pixels adds no point under type 5, so sampling depends on the type.
    void otherTypesDoNotSample()
    {
        Fixture f(5);
        f.press({100, 100});
        f.move({200, 100});
        QCOMPARE(f.generatingPoints(), 1);
    }

    void shiftSnapsToTheReferenceAxis_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QList<QPoint>>("placed");
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QPointF>("expected");
        const QList<QPoint> one{{100, 100}};
        QTest::newRow("horizontal") << 17 << one << QPoint(150, 110) << int(Qt::ShiftModifier)
                                    << QPointF(150, 100);
        QTest::newRow("vertical") << 17 << one << QPoint(110, 150) << int(Qt::ShiftModifier)
                                  << QPointF(100, 150);
        // Both distances are 20, and the tie goes to the horizontal axis, so y takes the reference
        // value.
        QTest::newRow("equal leans horizontal") << 17 << one << QPoint(120, 120)
                                                << int(Qt::ShiftModifier) << QPointF(120, 100);
        QTest::newRow("without Shift") << 17 << one << QPoint(150, 110) << int(Qt::NoModifier)
                                       << QPointF(150, 110);
        // Snapping asks for Shift alone; a further modifier leaves the pointer where it is.
        QTest::newRow("Shift and Control") << 17 << one << QPoint(150, 110)
                                           << int(Qt::ShiftModifier | Qt::ControlModifier)
                                           << QPointF(150, 110);
        QTest::newRow("last of several") << 17 << QList<QPoint>{{100, 100}, {300, 200}}
                                         << QPoint(350, 210) << int(Qt::ShiftModifier)
                                         << QPointF(350, 200);
        // The reference is the point before the last, (100, 100): 250 across against 10 down snaps
        // y to 100. Measured from the last point, (300, 200), it would be 50 against 90 and x
        // would snap instead.
        QTest::newRow("type 8 steps one more back")
            << 8 << QList<QPoint>{{100, 100}, {300, 200}} << QPoint(350, 110)
            << int(Qt::ShiftModifier) << QPointF(350, 100);
        // With one point placed there is none before the last, so the position stays unchanged.
        QTest::newRow("type 8 with one point") << 8 << one << QPoint(150, 110)
                                               << int(Qt::ShiftModifier) << QPointF(150, 110);
    }
    void shiftSnapsToTheReferenceAxis()
    {
        QFETCH(int, type);
        QFETCH(QList<QPoint>, placed);
        QFETCH(QPoint, pointer);
        QFETCH(int, modifiers);
        QFETCH(QPointF, expected);
        Fixture f(type);
        for (QPoint p : placed)
            f.press(p);
        QMouseEvent event(QEvent::MouseMove, pointer, Qt::NoButton, Qt::NoButton,
                          Qt::KeyboardModifiers(modifiers));
        // Rewrites the position inside the event it is given, so the result is read back from the
        // same event.
        f.tool->constrainToAxis(&event);
        QCOMPARE(event.localPos(), expected);
    }

    void pickTiesGoToTheLaterItem()
    {
        Fixture f;
        QtAnnotation *first = f.commitTriangle();
        QtAnnotation *second = f.commitTriangle();
        QVERIFY(first && second);
        first->setZValue(2);
        second->setZValue(1);
        QCOMPARE(f.tool->pickAnnotation(QPoint(100, 100)), second);
        // A nearer coordinate beats the stacking.
        second->setCoordinate(0, QPointF(90, 90));
        QCOMPARE(f.tool->pickAnnotation(QPoint(101, 101)), first);
        // No annotation lies near this point, so the pick yields null.
        QVERIFY(!f.tool->pickAnnotation(QPoint(500, 400)));
    }

    void noViewDoesNothing()
    {
        // A tool without a manager has no view to map positions through, so the handlers must
        // return without starting a drawing.
        TestTool tool(nullptr, 17);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        tool.mousePressEvent(&press);
        tool.mouseMoveEvent(&press);
        tool.mouseDoubleClickEvent(&press);
        QVERIFY(!tool.isDrawing());
        QVERIFY(!tool.pickAnnotation(QPoint(1, 1)));
    }

    void deleteKeyLeftToEditableText_data()
    {
        QTest::addColumn<int>("flags"); // of a focused text item; -1: none
        QTest::addColumn<bool>("removed");
        QTest::newRow("no focus item") << -1 << true;
        QTest::newRow("editable text") << int(Qt::TextEditorInteraction) << false;
        QTest::newRow("read-only text") << int(Qt::TextBrowserInteraction) << true;
    }
    void deleteKeyLeftToEditableText()
    {
        QFETCH(int, flags);
        QFETCH(bool, removed);
        Fixture f;
        QtAnnotation *item = f.commitTriangle();
        QVERIFY(item);
        // Gives the Delete key something to remove; otherwise an ignored key and a handled one
        // would look different only by luck.
        f.manager->selectTreeItem(item);
        QGraphicsTextItem text(QStringLiteral("typed"));
        if (flags >= 0) {
            f.scene.addItem(&text);
            // Set before setFocus(), because a text item accepts the focus only once it has
            // interaction flags.
            text.setTextInteractionFlags(Qt::TextInteractionFlags(flags));
            text.setFocus();
            QCOMPARE(f.scene.focusItem(), &text);
        }
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        f.tool->keyPressEvent(&del);
        QCOMPARE(f.manager->getItems().isEmpty(), removed);
        // The text item lives on the stack, so it is taken out of the scene that would otherwise
        // count it as its own.
        if (flags >= 0)
            f.scene.removeItem(&text);
    }

    // Tools outlive tabs: the aids go before their manager does.
    void aidsLeaveWithTheirManager()
    {
        Fixture f;
        f.press({100, 100});
        f.press({200, 100});
        QPointer<QGraphicsTextItemWithBackground> label = f.tool->liveLabel();
        QVERIFY(label);
        QCOMPARE(label->scene(), &f.scene);
        // Destroys the manager while the tool lives on. The label must be deleted at once, as no
        // deferred delete is delivered before the check.
        f.manager.reset();
        QVERIFY(!label);
        QVERIFY(!f.tool->isDrawing());
        QVERIFY(f.scene.items().isEmpty());

        // Replacing the manager cancels for the old one; the other tab draws.
        Fixture g;
        g.press({100, 100});
        g.press({200, 100});
        QVERIFY(g.tool->liveLabel());
        QGraphicsScene otherScene;
        otherScene.setSceneRect(0, 0, 640, 480);
        QGraphicsView otherView(&otherScene);
        AnnotationManger other;
        other.init(&otherView);
        // The swap must end the drawing in the old manager before the tool takes over the view of
        // the new one.
        g.tool->setAnnotationManager(&other);
        QVERIFY(!g.tool->liveLabel());
        QVERIFY(!g.tool->isDrawing());
        QVERIFY(!g.manager->generatingAnnotation());
        QCOMPARE(g.tool->view(), &otherView);
        // The other manager was declared after g and is destroyed before it, so the tool has to
        // let go of it first.
        g.tool->setAnnotationManager(nullptr);
    }
};

// Creates the QApplication that the views need before any case runs.
QTEST_MAIN(TestAnnotationTool)
#include "tst_annotationtool.moc"
