/*
 * Checks the measurement between the centres of two circles, annotation type 30. Four points
 * describe it: centre and outline point of the first circle, then centre and outline point of the
 * second. The length is the distance between points 0 and 2, and the derived values are the two
 * radii. Part of the tests click the points in through the tool and watch the live label and
 * drawing aids, up to the commit or discard; the rest add an item directly and probe labels, hover
 * order, hits and handle moves.
 */
#include "measuretoolfixture.h"

#include "annotation.h"
#include "annotationhosthooks.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtoolmanager.h"
#include "centerdistanceannotation.h"
#include "qgraphicstextitemwithbackground.h"
#include "settingsmanager.h"

#include <QAction>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsSceneHoverEvent>
#include <QtTest>

#include <memory>

using ORVIK::GLOBAL::SettingsManager;

namespace {

struct Fixture
    : AnnotationTest::MeasureToolFixture<CenterDistanceAnnotationTool, CenterDistanceQtAnnotation>
{
    Fixture() : MeasureToolFixture(ORVIK::MEASURE::SHAPE_CENTER_DISTANCE) {}

    // Adds up the three kinds of drawing aid, so a result of 0 proves that no label, circle or
    // line is left over.
    int aidCount() const
    {
        return aids<QGraphicsTextItemWithBackground>().size() + aids<QGraphicsEllipseItem>().size()
               + aids<QGraphicsLineItem>().size();
    }
    CenterDistanceQtAnnotation *add(const std::vector<QPointF> &points)
    {
        return MeasureToolFixture::add(30, points);
    }
};

} // namespace

class TestCenterDistanceAnnotation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dynamic_cast<CenterDistanceAnnotationTool *>(AnnotationToolManager::instance().tool(30).get()));
        QVERIFY(AnnotationItemFactory::instance().isRegistered(30));
    }

    void init()
    {
        AnnotationTest::resetMeasureState(0, 1.0f);
    }

    void action()
    {
        Fixture f;
        QCOMPARE(f.actionTexts(), (QStringList{"centerDistancannotation", "CenterDistancAnnotation", "CenterDistance", "centerDistancannotation", "kept"}));
    }

    void fourClicksWithAids()
    {
        Fixture f;
        f.click({100, 100});
        f.move({130, 140});
        // The second point sets the first radius: the offset (30, 40) gives 50.
        QCOMPARE(f.liveLabel(), QStringLiteral("Radius:50.00  pixels"));
        f.click({130, 140});
        f.move({400, 100});
        QCOMPARE(f.liveLabel(), QStringLiteral("Length:300.00  pixels"));
        f.click({400, 100});
        f.move({400, 160});
        // While the second circle is being sized the label keeps showing the centre distance, 400
        // - 100 = 300, not the radius.
        QCOMPARE(f.liveLabel(), QStringLiteral("Length:300.00  pixels"));
        QCOMPARE(f.aidCount(), 4);
        // A fourth click on the third point is ignored.
        f.click({400, 100});
        QCOMPARE(f.points(), 3);
        f.click({400, 160});
        QVERIFY(!f.tool->isDrawing());
        QCOMPARE(f.aidCount(), 0);
        // value(0) yields null for an empty list, so a missing item fails the check below instead
        // of crashing the test.
        auto *item = qobject_cast<CenterDistanceQtAnnotation *>(f.manager->getItems().value(0));
        QVERIFY(item);
        // The radii in point order: 50 from the offset (30, 40), and 160 - 100 = 60.
        QCOMPARE(item->getAnnotation()->derivedValues(), (std::vector<double>{50, 60}));
        QCOMPARE(item->composeLabel(), QStringLiteral("Length: 300.00  pixels"));
    }

    void labelInMicrometres()
    {
        // The settings are changed before the fixture and item are made. The centres are 100
        // pixels apart, and at a scale of 0.5 that reads 50.00.
        SettingsManager::instance()->length_unit = 3;
        SettingsManager::instance()->scale = 0.5f;
        Fixture f;
        CenterDistanceQtAnnotation *item =
            f.add({QPointF(100, 100), QPointF(120, 100), QPointF(200, 100), QPointF(210, 100)});
        QCOMPARE(item->composeLabel(), QString::fromUtf8("Length: 50.00  \u00b5m"));
    }

    void finishAnnotation_data()
    {
        QTest::addColumn<int>("clicks");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("items");
        QTest::addColumn<bool>("drawing");
        QTest::newRow("two discard") << 2 << QPoint(300, 300) << 0 << false;
        // With three points placed, the finish position becomes the fourth, so the item is
        // committed. With only two, as in the row above, the drawing is dropped.
        QTest::newRow("three commit") << 3 << QPoint(300, 300) << 1 << false;
        // (250, 100) is the third point itself and would give a second radius of 0. Finishing
        // there neither commits nor discards; the drawing stays open.
        QTest::newRow("three, same point") << 3 << QPoint(250, 100) << 0 << true;
    }
    void finishAnnotation()
    {
        QFETCH(int, clicks);
        QFETCH(QPoint, at);
        QFETCH(int, items);
        QFETCH(bool, drawing);
        Fixture f;
        const QPoint clicked[] = {{100, 100}, {150, 100}, {250, 100}};
        for (int i = 0; i < clicks; ++i)
            f.click(clicked[i]);
        f.move(at);
        f.tool->finishAnnotation(at);
        QCOMPARE(f.manager->getItems().size(), items);
        QCOMPARE(f.tool->isDrawing(), drawing);
        if (!drawing) {
            QVERIFY(!f.manager->generatingAnnotation());
            QCOMPARE(f.aidCount(), 0);
        }
    }

    void doubleClickOnlyPicks()
    {
        Fixture f;
        f.click({100, 100});
        // The event is sent without a press, so any new point or early finish could only come from
        // the double click itself.
        AnnotationTest::sendToTool(*f.tool, QEvent::MouseButtonDblClick, QPoint(100, 100));
        QVERIFY(f.tool->isDrawing());
        QCOMPARE(f.points(), 1);
    }

    void hoverOrder_data()
    {
        QTest::addColumn<QVector<QPointF>>("points");
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("handle");
        // Both circles share the centre (200, 200), with radii 50 and 80. (202, 200) is equally
        // near to points 0 and 2, and the lower index wins. (249, 200) and (281, 200) are each 1
        // off the inner and the outer outline.
        const QVector<QPointF> concentric{{200, 200}, {250, 200}, {200, 200}, {280, 200}};
        QTest::newRow("concentric centre") << concentric << QPointF(202, 200) << 0 << true;
        QTest::newRow("concentric inner") << concentric << QPointF(249, 200) << 1 << true;
        QTest::newRow("concentric outer") << concentric << QPointF(281, 200) << 3 << true;
        // Overlapping circles of radius 100: (300, 200) lies on both outlines;
        // of the tied values the first candidate wins.
        const QVector<QPointF> overlap{{200, 200}, {300, 200}, {400, 200}, {300, 200}};
        QTest::newRow("both outlines") << overlap << QPointF(300, 200) << 1 << true;
        // (300, 300) is 141.4 from both centres and so 41.4 from both outlines. An index is still
        // reported, the first of the tied ones, so callers need isHandleHovered() to know whether
        // a handle is really within reach.
        QTest::newRow("nothing near") << overlap << QPointF(300, 300) << 1 << false;
    }
    void hoverOrder()
    {
        QFETCH(QVector<QPointF>, points);
        QFETCH(QPointF, at);
        QFETCH(int, index);
        QFETCH(bool, handle);
        Fixture f;
        CenterDistanceQtAnnotation *item = f.add(std::vector<QPointF>(points.begin(), points.end()));
        f.hover(item, at);
        QCOMPARE(item->hoverIndexes().first, index);
        QCOMPARE(item->isHandleHovered(), handle);
    }

    void hits_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<bool>("hit");
        // The first circle has radius 100 and the second 160, so (100, 203) and (400, 263) are
        // each 3 outside an outline. (300, 104) is 4 below the line joining the centres.
        QTest::newRow("first outline") << QPointF(100, 203) << true;
        QTest::newRow("second outline") << QPointF(400, 263) << true;
        QTest::newRow("centre line") << QPointF(300, 104) << true;
        QTest::newRow("inside first") << QPointF(100, 130) << false;
        // The point is 141.4 from the second centre, which puts it inside that circle, 18.6 from
        // its outline. Only outlines and the centre line count, so it is still a miss.
        QTest::newRow("outside both") << QPointF(300, 200) << false;
    }
    void hits()
    {
        QFETCH(QPointF, at);
        QFETCH(bool, hit);
        Fixture f;
        CenterDistanceQtAnnotation *item =
            f.add({QPointF(100, 100), QPointF(200, 100), QPointF(400, 100), QPointF(400, 260)});
        QCOMPARE(item->contains(item->mapFromScene(at)), hit);
    }

    void coincidentCentresHitAPointNotALine()
    {
        Fixture f;
        CenterDistanceQtAnnotation *item =
            f.add({QPointF(200, 200), QPointF(250, 200), QPointF(200, 200), QPointF(300, 200)});
        QCOMPARE(item->getAnnotation()->length(), 0.0);
        // With a length of 0 the centre line shrinks to a point, which can still be hit from 3
        // pixels away. The outlines, at radius 50 and 100, are too far off to account for this.
        QVERIFY(item->contains(item->mapFromScene(QPointF(203, 200))));
        // The vertical through the centre is no line of the item.
        QVERIFY(!item->contains(item->mapFromScene(QPointF(200, 230))));
    }

    void centreHandleMovesTheWholeCircle()
    {
        Fixture f;
        CenterDistanceQtAnnotation *item =
            f.add({QPointF(100, 100), QPointF(150, 100), QPointF(400, 100), QPointF(400, 160)});
        // The centre moves by (20, 20) and takes its outline point along, from (400, 160) to (420,
        // 180), which keeps the radius at 60.
        item->setCoordinate(2, QPointF(420, 120));
        QCOMPARE(item->getAnnotation()->point(2), QPointF(420, 120));
        QCOMPARE(item->getAnnotation()->point(3), QPointF(420, 180));
        QCOMPARE(item->getAnnotation()->derivedValues()[1], 60.0);
        // An outline point moves alone: the centre stays at (100, 100) and the radius becomes 180
        // - 100 = 80.
        item->setCoordinate(1, QPointF(100, 180));
        QCOMPARE(item->getAnnotation()->derivedValues()[0], 80.0);
        QCOMPARE(item->getAnnotation()->point(0), QPointF(100, 100));
    }

    void withoutFourPointsItIsInert()
    {
        Fixture f;
        auto annotation = std::make_shared<Annotation>();
        annotation->setType(30);
        annotation->setCoordinates({QPointF(100, 100), QPointF(120, 100), QPointF(200, 100)});
        // The item lives on the stack and is never added to the scene. It is declared after the
        // fixture, so it is destroyed first, while its manager still exists.
        CenterDistanceQtAnnotation item(annotation, f.manager.get());
        QVERIFY(item.boundingRect().isEmpty());
        QVERIFY(!item.contains(QPointF(0, 0)));
        // (120, 100) is one of the stored points, yet with three of the four points present even
        // that must not hit.
        QVERIFY(!item.contains(item.mapFromScene(QPointF(120, 100))));
    }
};

QTEST_MAIN(TestCenterDistanceAnnotation)
#include "tst_centerdistanceannotation.moc"
