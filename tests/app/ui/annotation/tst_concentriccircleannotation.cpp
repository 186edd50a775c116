/*
 * Checks the tool and item for concentric circles (type 32), where the first point is the shared
 * centre and each later point sets one more circle by its distance from it. Tests draw through
 * clicks, moves and double clicks, or add finished items, then read the radius labels, bounds, hit
 * areas and hover state. Label text and visibility are read after a render. The default state is
 * millimetres at 10 um per pixel, so 250 pixels read as 2.50 mm.
 */
#include "measuretoolfixture.h"

#include "annotation.h"
#include "annotationhosthooks.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtoolmanager.h"
#include "cgraphicstextitem.h"
#include "concentriccircleannotation.h"
#include "settingsmanager.h"

#include <QAction>
#include <QGraphicsSceneHoverEvent>
#include <QImage>
#include <QtTest>

#include <memory>

using ORVIK::GLOBAL::SettingsManager;

namespace {

struct Fixture
    : AnnotationTest::MeasureToolFixture<ConcentricCircleAnnotationTool, ConcentricCircleQtAnnotation>
{
    Fixture() : MeasureToolFixture(ORVIK::MEASURE::SHAPE_CONCENTRIC_CIRCLE) {}

    // Hides the base add() so that the tests need not repeat the type.
    ConcentricCircleQtAnnotation *add(const std::vector<QPointF> &points)
    {
        return MeasureToolFixture::add(32, points);
    }
    // Lists the label texts whether or not the labels are visible; shown() gives the matching
    // visibility in the same order.
    static QStringList texts(const ConcentricCircleQtAnnotation *item)
    {
        QStringList list;
        for (CGraphicsTextItem *label : item->radiusLabels())
            list << label->toPlainText();
        return list;
    }
    static QList<bool> shown(const ConcentricCircleQtAnnotation *item)
    {
        QList<bool> list;
        for (CGraphicsTextItem *label : item->radiusLabels())
            list << label->isVisible();
        return list;
    }
};

} // namespace

class TestConcentricCircleAnnotation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dynamic_cast<ConcentricCircleAnnotationTool *>(AnnotationToolManager::instance().tool(32).get()));
        QVERIFY(AnnotationItemFactory::instance().isRegistered(32));
    }

    void init()
    {
        AnnotationTest::resetMeasureState(2, 10.0f);
    }

    void action()
    {
        Fixture f;
        QCOMPARE(f.actionTexts(), (QStringList{"ConcentricCircleAnnotation", "ConcentricCircleAnnotation", "ConcentricCircle", "ConcentricCircleAnnotation", "kept"}));
    }

    // The clicks set the centre and a first circle of 250 pixels, and the double click adds one of
    // 200 before committing. The hovered positions (200, 100) and (300, 300) must not survive: the
    // point under the cursor is replaced, not kept.
    void clickAndDoubleClickCommitTwoCircles()
    {
        Fixture f;
        f.click({100, 100});
        f.move({200, 100});
        // The circle under the cursor is one more coordinate.
        QCOMPARE(f.manager->generatingAnnotation()->getAnnotation()->pointCount(), 2);
        f.click({350, 100});
        f.move({300, 300});
        f.doubleClick({100, 300});
        QVERIFY(!f.tool->isDrawing());
        ConcentricCircleQtAnnotation *item = f.committed();
        QVERIFY(item);
        QCOMPARE(item->getAnnotation()->getCoordinates(),
                 (std::vector<QPointF>{QPointF(100, 100), QPointF(350, 100), QPointF(100, 300)}));
        f.render();
        QCOMPARE(Fixture::texts(item), (QStringList{"1:2.50 mm", "2:2.00 mm"}));
        QCOMPARE(Fixture::shown(item), (QList<bool>{true, true}));
        // The item may have no general label or a hidden one, since the numbered radius labels
        // take its place.
        QVERIFY(!item->labelItem() || !item->labelItem()->isVisible());
    }

    // A double click on the last placed point commits without adding a circle, and the one
    // following the cursor is dropped. Its label still exists, so two entries are expected with
    // the second hidden.
    void leftoverCursorLabelIsHidden()
    {
        Fixture f;
        f.click({100, 100});
        f.click({350, 100});
        f.move({300, 300});
        // Rendering while the cursor circle exists gives that circle a label, which is the
        // leftover tested below.
        f.render();
        f.doubleClick({350, 100});
        ConcentricCircleQtAnnotation *item = f.committed();
        QVERIFY(item);
        QCOMPARE(item->getAnnotation()->pointCount(), 2);
        f.render();
        QCOMPARE(Fixture::texts(item).value(0), QStringLiteral("1:2.50 mm"));
        QCOMPARE(Fixture::shown(item), (QList<bool>{true, false}));
    }

    void doubleClickFarFromTheLastPointAddsACircle()
    {
        Fixture f;
        f.click({100, 100});
        // Sends the bare double-click event with no click before it. At 100 pixels from the centre
        // it counts as a new circle and the drawing goes on.
        AnnotationTest::sendToTool(*f.tool, QEvent::MouseButtonDblClick, QPoint(200, 100));
        QVERIFY(f.tool->isDrawing());
        QCOMPARE(f.manager->generatingAnnotation()->getAnnotation()->pointCount(), 2);
    }

    void doubleClickOnTheCentreDiscards()
    {
        Fixture f;
        f.click({100, 100});
        f.doubleClick({100, 100});
        QVERIFY(!f.tool->isDrawing());
        QVERIFY(!f.manager->generatingAnnotation());
        QVERIFY(f.manager->getItems().isEmpty());
    }

    // finishAnnotation() takes its position as a further circle even when it equals the last
    // point, unlike the double click, so the radius 250 appears twice.
    void finishAtTheLastPointAddsAnEqualCircle()
    {
        Fixture f;
        f.click({100, 100});
        f.click({350, 100});
        f.tool->finishAnnotation(QPoint(350, 100));
        QVERIFY(!f.tool->isDrawing());
        ConcentricCircleQtAnnotation *item = f.committed();
        QVERIFY(item);
        QCOMPARE(item->getAnnotation()->derivedValues(), (std::vector<double>{250, 250}));
    }

    // With just the centre placed, the finishing position is not accepted as a first circle and
    // the drawing is discarded.
    void finishWithoutPointsCancels()
    {
        Fixture f;
        f.click({100, 100});
        f.tool->finishAnnotation(QPoint(200, 100));
        QVERIFY(!f.tool->isDrawing());
        QVERIFY(!f.manager->generatingAnnotation());
        QVERIFY(f.manager->getItems().isEmpty());
    }

    // A radius of 0.0005 pixels would print as 0.0005 with four decimals but must read 0.0000,
    // while 0.002 is kept. The scale of 10 from init() does not affect pixel readings.
    void tinyRadiusReadsZero()
    {
        SettingsManager::instance()->length_unit = 0;
        annotationSettings().decimals = 4;
        Fixture f;
        ConcentricCircleQtAnnotation *item = f.add({QPointF(100, 100), QPointF(100.0005, 100), QPointF(100.002, 100)});
        f.render();
        QCOMPARE(Fixture::texts(item), (QStringList{"1:0.0000 pixels", "2:0.0020 pixels"}));
    }

    // Both points lie 100 from the centre, one to the right and one above. The bounds are in item
    // coordinates around the centre and reach 100 + 14.5 on each side.
    void equalRadiiBoundByTheFirst()
    {
        Fixture f;
        ConcentricCircleQtAnnotation *item = f.add({QPointF(200, 200), QPointF(300, 200), QPointF(200, 100)});
        const double grow = 10 + 4.5;
        QCOMPARE(item->boundingRect(),
                 QRectF(-100 - grow, -100 - grow, 200 + 2 * grow, 200 + 2 * grow));
        // With zero radii the margin alone remains, a square of 29 around the centre, so the item
        // can still be picked.
        ConcentricCircleQtAnnotation *zero = f.add({QPointF(200, 200), QPointF(200, 200), QPointF(200, 200)});
        QCOMPARE(zero->boundingRect(), QRectF(-grow, -grow, 2 * grow, 2 * grow));
        QVERIFY(zero->contains(QPointF(3, 3)));
    }

    // The radii are 50 and 100. Probes up to 5 pixels from a circle or the centre hit; the one at
    // 275 is 25 from both circles and misses, as does the one 30 beyond the outer circle.
    void hitNearACircleOrTheCentre_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<bool>("hit");
        QTest::newRow("centre") << QPointF(204, 200) << true;
        QTest::newRow("inner circle") << QPointF(200, 248) << true;
        QTest::newRow("outer circle") << QPointF(305, 200) << true;
        QTest::newRow("between") << QPointF(275, 200) << false;
        QTest::newRow("outside") << QPointF(330, 200) << false;
    }
    void hitNearACircleOrTheCentre()
    {
        QFETCH(QPointF, at);
        QFETCH(bool, hit);
        Fixture f;
        ConcentricCircleQtAnnotation *item = f.add({QPointF(200, 200), QPointF(250, 200), QPointF(300, 200)});
        QCOMPARE(item->contains(item->mapFromScene(at)), hit);
    }

    // The nearest point's index is reported at any distance, even for (400, 400), about 141 pixels
    // from point 2. The index therefore does not tell whether a handle is grabbed;
    // isHandleHovered() does, and it stays false on the centre.
    void hoverTakesTheNearestPoint_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("handle");
        QTest::newRow("defining point") << QPointF(252, 201) << 1 << true;
        QTest::newRow("centre") << QPointF(201, 200) << 0 << false;
        QTest::newRow("far") << QPointF(400, 400) << 2 << false;
    }
    void hoverTakesTheNearestPoint()
    {
        QFETCH(QPointF, at);
        QFETCH(int, index);
        QFETCH(bool, handle);
        Fixture f;
        ConcentricCircleQtAnnotation *item = f.add({QPointF(200, 200), QPointF(250, 200), QPointF(300, 300)});
        f.hover(item, at);
        QCOMPARE(item->hoverIndexes().first, index);
        QCOMPARE(item->isHandleHovered(), handle);
    }

    // Hiding and showing the labels must not move them, so the position is taken before the switch
    // and compared at the end.
    void showLabelsSwitch()
    {
        Fixture f;
        ConcentricCircleQtAnnotation *item = f.add({QPointF(200, 200), QPointF(250, 200), QPointF(300, 200)});
        f.render();
        const QPointF where = item->radiusLabels()[1]->pos();
        annotationSettings().showLabels = false;
        f.render();
        QCOMPARE(Fixture::shown(item), (QList<bool>{false, false}));
        annotationSettings().showLabels = true;
        f.render();
        QCOMPARE(Fixture::shown(item), (QList<bool>{true, true}));
        QCOMPARE(item->radiusLabels()[1]->pos(), where);
    }

    void styleReachesTheRadiusLabels()
    {
        Fixture f;
        ConcentricCircleQtAnnotation *item = f.add({QPointF(200, 200), QPointF(250, 200)});
        // The radius labels are fetched after this render. The style setters then have to reach
        // them directly, as no further render follows.
        f.render();
        QFont font(QStringLiteral("DejaVu Sans"), 14);
        item->setLabelFont(font);
        item->setLabelColor(Qt::green);
        QCOMPARE(item->radiusLabels()[0]->font(), font);
        QCOMPARE(item->radiusLabels()[0]->defaultTextColor(), QColor(Qt::green));
    }

    // A centre without any circle has empty bounds and is not hit even at its own origin.
    void withOnePointNothingIsHit()
    {
        Fixture f;
        auto annotation = std::make_shared<Annotation>();
        annotation->setType(32);
        annotation->setCoordinates({QPointF(100, 100)});
        ConcentricCircleQtAnnotation item(annotation, f.manager.get());
        QVERIFY(item.boundingRect().isEmpty());
        QVERIFY(!item.contains(QPointF(0, 0)));
    }
};

QTEST_MAIN(TestConcentricCircleAnnotation)
#include "tst_concentriccircleannotation.moc"
