/*
 * Drives the broken-line tool of annotation type 18 with synthetic mouse input and checks which
 * points end up in the kept annotation. Some tests draw through the tool with presses, moves,
 * double clicks or a direct finishAnnotation() call; others skip the drawing, add a finished item
 * and probe hit testing and the hover cursor. Each test builds its own Fixture after init() has
 * reset the common state, so a half-drawn line does not carry over into the next one.
 */
#include "annotationtestsupport.h"

#include "annotation.h"
#include "annotationhosthooks.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtoolmanager.h"
#include "brokenlineannotation.h"
#include "qgraphicstextitemwithbackground.h"
#include "settingsmanager.h"
#include "testkit.h"

#include <QAction>
#include <QGraphicsPathItem>
#include <QGraphicsSceneHoverEvent>
#include <QtTest>

#include <memory>

using ORVIK::GLOBAL::SettingsManager;

namespace {

struct Fixture : AnnotationTest::ToolFixture<BrokenLineAnnotationTool>
{
    Fixture() : ToolFixture(18) {}
    BrokenLineQtAnnotation *add(std::vector<QPointF> points)
    {
        return ToolFixture::add<BrokenLineQtAnnotation>(18, points);
    }
};

using Points = std::vector<QPointF>;

} // namespace

// Makes the alias known to Qt's meta-type system so that addColumn and QFETCH can carry Points
// through a data table. The macro specialises a Qt template, so it has to stand outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Points)

class TestBrokenLineAnnotation : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and again before every data row.
    void init()
    {
        AnnotationTest::resetToolTestState();
    }

    void action()
    {
        Fixture f;
        QCOMPARE(f.tool->name(), QStringLiteral("rectanglementannotation"));
        QAction *action = f.tool->getToolAction();
        // A second call must hand back the same QAction instead of creating another.
        QCOMPARE(action, f.tool->getToolAction());
        QCOMPARE(action->text(), QStringLiteral("BrokenLineAnnotation"));
        QCOMPARE(action->toolTip(), QStringLiteral("BrokenLine"));
        QCOMPARE(action->objectName(), QStringLiteral("rectanglementannotation"));
        QVERIFY(AnnotationItemFactory::instance().isRegistered(18));
    }

    void doubleClickAtANewPlaceKeepsTwoPoints()
    {
        Fixture f;
        f.press({100, 100});
        f.move({200, 100});
        const auto labels = f.aids<QGraphicsTextItemWithBackground>();
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels[0]->toPlainText(), QStringLiteral("100.00 pixels"));
        QCOMPARE(f.aids<QGraphicsPathItem>().size(), 1);
        // This press adds the second point. The double click on the same spot then ends the
        // drawing without adding a third, and the label and path aids must go with it.
        f.press({200, 100});
        f.doubleClick({200, 100});
        QVERIFY(!f.tool->isDrawing());
        QCOMPARE(f.kept(), (Points{{100, 100}, {200, 100}}));
        auto *item = qobject_cast<BrokenLineQtAnnotation *>(f.manager->getItems().last());
        QVERIFY(item);
        QCOMPARE(item->composeLabel(), QStringLiteral("100.00 pixels"));
        QVERIFY(f.aids<QGraphicsTextItemWithBackground>().isEmpty());
        QVERIFY(f.aids<QGraphicsPathItem>().isEmpty());
    }

    void clickSequences_data()
    {
        QTest::addColumn<QList<QPoint>>("clicks"); // each preceded by a move there
        QTest::addColumn<bool>("moveBefore");
        QTest::addColumn<Points>("expected");
        // The third click repeats (200, 100) and is dropped, so four clicks leave three points.
        // The closing double click repeats (200, 200) and adds nothing either.
        QTest::newRow("the same spot twice adds one")
            << QList<QPoint>{{100, 100}, {200, 100}, {200, 100}, {200, 200}} << true
            << Points{{100, 100}, {200, 100}, {200, 200}};
        QTest::newRow("clicks without moves between keep every point")
            << QList<QPoint>{{100, 100}, {200, 100}, {200, 200}, {300, 200}} << false
            << Points{{100, 100}, {200, 100}, {200, 200}, {300, 200}};
        // One press gives one point and the double click only repeats it. That is short of the two
        // a line needs, so nothing is kept.
        QTest::newRow("double click on empty space") << QList<QPoint>{{100, 100}} << false << Points{};
    }
    void clickSequences()
    {
        QFETCH(QList<QPoint>, clicks);
        QFETCH(bool, moveBefore);
        QFETCH(Points, expected);
        Fixture f;
        for (const QPoint &p : clicks) {
            if (moveBefore)
                f.move(p);
            f.press(p);
        }
        f.doubleClick(clicks.last());
        QVERIFY(!f.tool->isDrawing());
        QVERIFY(!f.manager->generatingAnnotation());
        QCOMPARE(f.kept(), expected);
    }

    void finishNeedsTwoPoints()
    {
        Fixture f;
        f.press({100, 100});
        // Finishing on the only point discards the drawing, and the manager must also stop
        // reporting that one is being generated.
        f.tool->finishAnnotation(QPoint(100, 100));
        QVERIFY(f.manager->getItems().isEmpty());
        QVERIFY(!f.manager->generatingAnnotation());
        f.press({100, 100});
        f.move({150, 150});
        // (150, 150) was moved to but never pressed; finishing there takes it as the second point.
        f.tool->finishAnnotation(QPoint(150, 150));
        QCOMPARE(f.kept(), (Points{{100, 100}, {150, 150}}));
        QVERIFY(f.aids<QGraphicsPathItem>().isEmpty());
    }

    void hits_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<bool>("hit");
        QTest::addColumn<int>("cursor");
        QTest::newRow("vertex") << QPoint(202, 101) << true << int(Qt::PointingHandCursor);
        QTest::newRow("first edge") << QPoint(150, 105) << true << int(Qt::SizeAllCursor);
        QTest::newRow("second edge") << QPoint(205, 150) << true << int(Qt::SizeAllCursor);
        // (150, 150) is 50 away from both edges but exactly on the diagonal from the last point
        // back to the first, so it would hit if the shape were closed. The next row tries 1.4 away
        // from that diagonal.
        QTest::newRow("inside the corner") << QPoint(150, 150) << false << int(Qt::SizeAllCursor);
        QTest::newRow("no closing edge") << QPoint(150, 148) << false << int(Qt::SizeAllCursor);
    }
    void hits()
    {
        QFETCH(QPoint, at);
        QFETCH(bool, hit);
        QFETCH(int, cursor);
        Fixture f;
        BrokenLineQtAnnotation *item = f.add({{100, 100}, {200, 100}, {200, 200}});
        QCOMPARE(f.tool->pickAnnotation(at) == item, hit);
        QGraphicsSceneHoverEvent hover(QEvent::GraphicsSceneHoverMove);
        hover.setScenePos(QPointF(at));
        // The event goes straight to the item, whatever pickAnnotation() found, so rows that miss
        // still expect the size-all cursor. Only the vertex row, about 2.2 from (200, 100), gets
        // the pointing hand.
        f.scene.sendEvent(item, &hover);
        QCOMPARE(int(f.view.viewport()->cursor().shape()), cursor);
    }

    void repeatedPointsAreNoEdges()
    {
        Fixture f;
        BrokenLineQtAnnotation *item = f.add({{100, 100}, {100, 100}, {100, 100}, {300, 100}});
        QVERIFY(item);
        QCOMPARE(f.tool->pickAnnotation(QPoint(250, 103)), item);
        // The repeated points form edges of zero length. (100, 130) is 30 from the real edge but
        // right below them, so it would hit if such an edge were taken for an endless vertical
        // line.
        QVERIFY(!f.tool->pickAnnotation(QPoint(100, 130)));
    }
};

TV_TEST_MAIN(TestBrokenLineAnnotation)
#include "tst_brokenlineannotation.moc"
