/*
 * Sends mouse events straight to the pan tool and checks what it asks of its view and of the
 * annotation manager. The view records each request as a line of text, so a test compares an
 * ordered list of calls instead of scroll positions. Tests that need a view build a fresh scene,
 * view, manager and tool through Fixture. The tool registry is shared by the whole process and is
 * emptied before each test, while the plain items are registered once for the run.
 */
#include "annotationtestsupport.h"

#include "annotationmanger.h"
#include "annotationtoolmanager.h"
#include "annotationviewcontrols.h"
#include "pantool.h"

#include <QAction>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QtTest>

#include <memory>

namespace {

// A view that records the panning it is asked for.
class RecordingViewer : public QGraphicsView, public AnnotationViewControls
{
public:
    void SetPanning(bool start, QPoint point) override
    {
        // A press at (100, 100) is recorded as "start 100,100" and the matching release as "end
        // ...", so one list shows both the order and the positions.
        calls << QStringLiteral("%1 %2,%3").arg(start ? "start" : "end").arg(point.x()).arg(point.y());
        panning = start;
    }
    void PanTo(QPoint point) override
    {
        calls << QStringLiteral("to %1,%2").arg(point.x()).arg(point.y());
    }
    bool isPanning() const override { return panning; }
    // Recorded like the pan calls, so a test that compares the whole list also fails on an
    // unexpected cursor update.
    void UpdateCursor() override { calls << QStringLiteral("cursor"); }

    QStringList calls;
    bool panning = false;
};

struct Fixture
{
    Fixture()
    {
        AnnotationTest::showOneToOne(scene, view);
        // The manager gets its view before the tool is built on the manager.
        manager.init(&view);
        tool = std::make_unique<PanTool>(&manager, ORVIK::MEASURE::SHAPE_NONE);
    }
    // The tool was given a pointer to the manager, so it goes while the manager, view and scene
    // still exist.
    ~Fixture() { tool.reset(); }

    QtAnnotation *add(int type, std::vector<QPointF> points)
    {
        auto annotation = std::make_shared<Annotation>();
        annotation->setType(type);
        annotation->setCoordinates(points);
        return manager.addAnnotation(annotation);
    }
    void send(QEvent::Type type, QPoint pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Qt reports the buttons still held after the event, so a release carries none, while a
        // press, move or double click carries the left one.
        const Qt::MouseButtons buttons =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
        AnnotationTest::sendToTool(*tool, type, pos, buttons, modifiers);
    }

    // Members are destroyed in reverse order: the manager goes before the view it was given, and
    // the view before its scene.
    QGraphicsScene scene;
    RecordingViewer view;
    AnnotationManger manager;
    std::unique_ptr<PanTool> tool;
};

} // namespace

class TestPanTool : public QObject
{
    Q_OBJECT

private slots:
    // Plain items for every type but the scale bar, which keeps its own class.
    void initTestCase() { AnnotationTest::registerPlainItems(); }
    void cleanupTestCase() { AnnotationTest::unregisterPlainItems(); }
    void init() { AnnotationToolManager::instance().clear(); }

    void actionAndName()
    {
        Fixture f;
        QCOMPARE(f.tool->name(), QStringLiteral("pan"));
        QAction *action = f.tool->getToolAction();
        QVERIFY(action);
        // A second call must return the same action, not build another one.
        QCOMPARE(action, f.tool->getToolAction());
        QCOMPARE(action->text(), QStringLiteral("Pan"));
        QCOMPARE(action->toolTip(), QStringLiteral("Drag"));
        QCOMPARE(action->objectName(), QStringLiteral("pan"));
        QVERIFY(action->icon().isNull());
    }

    void pressOnAnotherAnnotationPansAndSelectsNothing()
    {
        Fixture f;
        // The press below lands exactly on the first end of this line, where a drag that edits
        // would move a point.
        QtAnnotation *line = f.add(3, {{100, 100}, {200, 100}});
        QVERIFY(line);
        f.send(QEvent::MouseButtonPress, {100, 100});
        f.send(QEvent::MouseMove, {130, 100});
        f.send(QEvent::MouseButtonRelease, {130, 100});
        QCOMPARE(f.view.calls, (QStringList{"start 100,100", "to 130,100", "end 130,100"}));
        QVERIFY(f.manager.selectedAnnotations().isEmpty());
        QCOMPARE(line->getAnnotation()->getCoordinates()[0], QPointF(100, 100));
        QVERIFY(!f.tool->isDrawing());
        QVERIFY(!f.manager.generatingAnnotation());
    }

    void scaleBarDragsUnlessAltIsHeld()
    {
        Fixture f;
        // The same press is tried twice on the first point of the bar: with Alt it must pan,
        // without Alt it must drag the bar.
        QtAnnotation *bar = f.add(24, {{100, 400}, {300, 400}});
        QVERIFY(bar);
        const QPointF before = bar->getAnnotation()->getCoordinates()[0];
        const QPoint on = f.view.mapFromScene(before);
        f.send(QEvent::MouseButtonPress, on, Qt::AltModifier);
        f.send(QEvent::MouseButtonRelease, on, Qt::AltModifier);
        // value(0) yields an empty string if nothing was recorded, so a missing call fails the
        // comparison instead of reading past the list.
        QCOMPARE(f.view.calls.value(0), QStringLiteral("start %1,%2").arg(on.x()).arg(on.y()));
        // Emptied so that the later check covers the drag without Alt alone.
        f.view.calls.clear();

        f.send(QEvent::MouseButtonPress, on);
        QVERIFY(f.tool->isDraggingScaleItem());
        QVERIFY(f.manager.selectedAnnotations().contains(bar));
        f.send(QEvent::MouseMove, on + QPoint(20, 0));
        f.send(QEvent::MouseButtonRelease, on + QPoint(20, 0));
        QVERIFY(!f.tool->isDraggingScaleItem());
        QVERIFY(f.view.calls.isEmpty());
        // The view is one to one, so 20 view pixels are 20 scene units: the point goes from (100,
        // 400) to (120, 400).
        QCOMPARE(bar->getAnnotation()->getCoordinates()[0], before + QPointF(20, 0));
    }

    void doubleClickSelectsOrClears()
    {
        Fixture f;
        QtAnnotation *line = f.add(3, {{100, 100}, {200, 100}});
        // One pixel in from the end of the line, so this selects it; (500, 400) is far from any
        // annotation and clears the selection.
        f.send(QEvent::MouseButtonDblClick, {101, 100});
        QVERIFY(f.manager.selectedAnnotations().contains(line));
        f.send(QEvent::MouseButtonDblClick, {500, 400});
        QVERIFY(f.manager.selectedAnnotations().isEmpty());
        QVERIFY(f.view.calls.isEmpty());
    }

    void withoutAViewNothingHappens()
    {
        PanTool tool(nullptr, ORVIK::MEASURE::SHAPE_NONE);
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        // A new event starts out accepted, so it is ignored first; otherwise the last check could
        // not tell whether a handler took it.
        event.ignore();
        tool.mousePressEvent(&event);
        tool.mouseReleaseEvent(&event);
        QVERIFY(!event.isAccepted());
    }
};

QTEST_MAIN(TestPanTool)
#include "tst_pantool.moc"
