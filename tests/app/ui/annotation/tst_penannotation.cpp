/*
 * Checks the freehand tool in its two forms, an open line (type 19) and a closed region (type 20).
 * A press starts the stroke without adding a point, each move in these tests adds one, and a later
 * press or a double click ends it. Finishing with too few points keeps nothing. Tests follow the
 * stroke through the live label and strokeSize(), then read the finished item from the manager or
 * pixels from a rendered scene.
 */
#include "annotationtestsupport.h"

#include "annotation.h"
#include "annotationhosthooks.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtoolmanager.h"
#include "penannotation.h"
#include "qgraphicstextitemwithbackground.h"
#include "settingsmanager.h"
#include "testkit.h"

#include <QAction>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <memory>

using ORVIK::GLOBAL::SettingsManager;

namespace {

struct Fixture : AnnotationTest::ToolFixture<PenAnnotationTool>
{
    explicit Fixture(int type) : ToolFixture(type) {}
    // last() must not be called on an empty list, hence the check. An item of another class also
    // gives null, so a test has to check the result before using it.
    PenQtAnnotation *kept() const
    {
        return manager->getItems().isEmpty() ? nullptr
                                             : qobject_cast<PenQtAnnotation *>(manager->getItems().last());
    }
    PenQtAnnotation *add(int type, std::vector<QPointF> points)
    {
        return ToolFixture::add<PenQtAnnotation>(type, points);
    }
};

} // namespace

class TestPenAnnotation : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Unit and scale live in a shared settings object that strokeLengthFollowsTheUnit changes,
        // so the state is reset before each test.
        AnnotationTest::resetToolTestState();
    }

    void action()
    {
        Fixture f(19);
        QCOMPARE(f.tool->name(), QStringLiteral("linementannotation"));
        QAction *action = f.tool->getToolAction();
        QCOMPARE(action->text(), QStringLiteral("PenAnnotation"));
        QCOMPARE(action->toolTip(), QStringLiteral("Line"));
        QCOMPARE(action->objectName(), QStringLiteral("linementannotation"));
    }

    void pressAfterTwoMovesGoesOn()
    {
        Fixture f(19);
        f.press({50, 50});
        f.move({100, 100});
        f.move({130, 140});
        // With two points in the stroke this press does not end it, whereas in squareStroke a
        // press after four points does.
        f.press({130, 140});
        QVERIFY(f.tool->isDrawing());
        QCOMPARE(f.tool->strokeSize(), 2);
        // From (100, 100) to (130, 140) is 30 across and 40 down, so 50. Counting the press at
        // (50, 50) would add about 71 more.
        QCOMPARE(f.liveLabel(), QStringLiteral("50.00 pixels"));
        // Ends the stroke without adding a point; the two moves are all that is kept.
        AnnotationTest::sendToTool(*f.tool, QEvent::MouseButtonDblClick, {130, 140});
        QVERIFY(!f.tool->isDrawing());
        PenQtAnnotation *item = f.kept();
        QVERIFY(item);
        QCOMPARE(item->kindText(), QStringLiteral("FreeLine"));
        // The creating press is not part of the stroke.
        QCOMPARE(item->getAnnotation()->getCoordinates(),
                 (std::vector<QPointF>{{100, 100}, {130, 140}}));
        QCOMPARE(item->composeLabel(), QStringLiteral("Length: 50.00  pixels"));
        QCOMPARE(f.liveLabel(), QString());
    }

    void squareStroke_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("closingEdgeHits");
        // The square has sides of 10. The region includes the edge back to its start, giving 4 x
        // 10 = 40 and an area of 100; the free line has three edges, so 30 and no area.
        QTest::newRow("irregular region") << 20
                                          << "Perimeter: 40.00  pixels\nArea: 100.00  pixels^2" << true;
        QTest::newRow("free line") << 19 << "Length: 30.00  pixels" << false;
    }
    void squareStroke()
    {
        QFETCH(int, type);
        QFETCH(QString, label);
        Fixture f(type);
        f.press({100, 100});
        // The first move repeats the press position, because the press itself adds no point and
        // that corner would be missing.
        for (QPoint p : {QPoint(100, 100), QPoint(110, 100), QPoint(110, 110), QPoint(100, 110)})
            f.move(p);
        f.press({100, 110});
        QVERIFY(!f.tool->isDrawing());
        PenQtAnnotation *item = f.kept();
        QVERIFY(item);
        QCOMPARE(item->composeLabel(), label);
        // The closing press adds no fifth point.
        QCOMPARE(item->getAnnotation()->pointCount(), 4);
    }

    void hitNearTheOutlineOnly_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<bool>("hit");
        // (150, 104) is 4 off the top edge. (103, 150) is 3 off the left edge, which exists only
        // when the outline is closed, so it hits the region and misses the free line. (150, 150)
        // is 50 from every edge and misses both.
        QTest::newRow("region, edge") << 20 << QPoint(150, 104) << true;
        QTest::newRow("region, closing edge") << 20 << QPoint(103, 150) << true;
        QTest::newRow("region, inside") << 20 << QPoint(150, 150) << false;
        QTest::newRow("free line, edge") << 19 << QPoint(150, 104) << true;
        QTest::newRow("free line, closing edge") << 19 << QPoint(103, 150) << false;
        QTest::newRow("free line, inside") << 19 << QPoint(150, 150) << false;
    }
    void hitNearTheOutlineOnly()
    {
        QFETCH(int, type);
        QFETCH(QPoint, at);
        QFETCH(bool, hit);
        Fixture f(type);
        PenQtAnnotation *item = f.add(type, {{100, 100}, {200, 100}, {200, 200}, {100, 200}});
        QVERIFY(item);
        QCOMPARE(item->kindText(), type == 19 ? QStringLiteral("FreeLine") : QStringLiteral("Pen"));
        // Comparing with item first turns the pick into a bool, so the same line checks hits and
        // misses.
        QCOMPARE(f.tool->pickAnnotation(at) == item, hit);
    }

    void previewShowsTheStroke()
    {
        Fixture f(19);
        f.press({100, 100});
        for (int x = 100; x <= 200; x += 5)
            f.move({x, 100});
        QImage shot(640, 480, QImage::Format_ARGB32);
        // A new QImage has undefined pixels, so it needs a fill before the white check below can
        // mean anything.
        shot.fill(Qt::white);
        QPainter painter(&shot);
        // Source and target rectangles are equal, so scene point (x, y) ends up at pixel (x, y).
        f.scene.render(&painter, QRectF(0, 0, 640, 480), QRectF(0, 0, 640, 480));
        // Painting is ended before the pixels are read.
        painter.end();
        // x = 150 is one of the moved-to points, so the pixel lies on the stroke; the next one is
        // 30 below it.
        QCOMPARE(QColor(shot.pixel(150, 100)), annotationSettings().lineColor);
        QCOMPARE(QColor(shot.pixel(150, 130)), QColor(Qt::white));
        f.tool->cancelAnnotation();
        // Cancelling must take the preview out of the scene as well, not just stop the drawing.
        QCOMPARE(f.scene.items().size(), 0);
    }

    void shortStrokesAreDropped()
    {
        Fixture f(20);
        f.press({100, 100});
        // The stroke holds this single point, since the press does not count, and so finishing
        // drops it.
        f.move({120, 100});
        f.tool->finishAnnotation(QPoint());
        QVERIFY(f.manager->getItems().isEmpty());
        QVERIFY(!f.manager->generatingAnnotation());
        QVERIFY(!f.tool->isDrawing());
        QCOMPARE(f.tool->strokeSize(), 0);
        QCOMPARE(f.tool->strokeLength(), 0.0);
    }

    void strokeLengthFollowsTheUnit()
    {
        SettingsManager::instance()->length_unit = 3;
        // The stroke from (10, 10) to (40, 50) is 50 pixels long, and 50 x 0.5 gives the 25.00 in
        // both labels.
        SettingsManager::instance()->scale = 0.5f;
        Fixture f(19);
        f.press({10, 10});
        f.move({10, 10});
        f.move({40, 50});
        QCOMPARE(f.liveLabel(), QString::fromUtf8("25.00 \u00b5m"));
        f.tool->finishAnnotation(QPoint());
        QCOMPARE(f.kept()->composeLabel(), QString::fromUtf8("Length: 25.00  \u00b5m"));
    }
};

TV_TEST_MAIN(TestPenAnnotation)
#include "tst_penannotation.moc"
