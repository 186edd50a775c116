/*
 * Checks the drawing tool and scene item shared by circles (type 5) and ellipses (type 16). Tests
 * either send clicks and moves to the tool and inspect the item the manager ends up holding, or
 * add a finished item from two scene points and query its label, hit area and handles. The first
 * point is the centre; the second gives a circle's radius as its distance, and an ellipse's
 * semi-axes as its horizontal and vertical offsets. Units, scale and label switches live in the
 * global settings, so they are reset before every test and set before the item that reads them is
 * built.
 */
#include "measuretoolfixture.h"

#include "annotation.h"
#include "annotationhosthooks.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtoolmanager.h"
#include "circleannotation.h"
#include "qgraphicstextitemwithbackground.h"
#include "settingsmanager.h"

#include <QAction>
#include <QGraphicsEllipseItem>
#include <QGraphicsSceneHoverEvent>
#include <QtTest>

#include <cmath>
#include <memory>

using ORVIK::GLOBAL::SettingsManager;

namespace {

// The constructor's type selects the tool under test, while add() takes its own type, so one
// fixture can hold a circle and an ellipse side by side.
struct Fixture : AnnotationTest::MeasureToolFixture<CircleAnnotationTool, CircleQtAnnotation>
{
    explicit Fixture(int type = 5) : MeasureToolFixture(type) {}

    // Adds up the text labels and ellipse outlines that serve as drawing aids. A shape in progress
    // is expected to give 2, and a committed or cancelled one 0, so a leaked aid shows up as a
    // wrong count.
    int aidCount() const
    {
        return aids<QGraphicsTextItemWithBackground>().size() + aids<QGraphicsEllipseItem>().size();
    }
    CircleQtAnnotation *add(int type, QPointF p0, QPointF p1) { return MeasureToolFixture::add(type, {p0, p1}); }
};

} // namespace

class TestCircleAnnotation : public QObject
{
    Q_OBJECT

private slots:
    // The cast gives null both for a type with no tool and for a tool of another class, so either
    // mistake in the registration fails here.
    void initTestCase()
    {
        AnnotationToolManager &registry = AnnotationToolManager::instance();
        for (int type : {5, 16})
            QVERIFY(dynamic_cast<CircleAnnotationTool *>(registry.tool(type).get()));
    }

    // Qt Test runs this before each data row as well as before each plain test. labelSwitches
    // depends on that, because every row there leaves one of these flags off.
    void init()
    {
        AnnotationTest::resetMeasureState(0, 1.0f);
        auto settings = SettingsManager::instance();
        settings->show_circle_rad = settings->show_circle_diameter = true;
        settings->show_circle_permeter = settings->show_circle_area = true;
        settings->show_ellipse_majorAxis = settings->show_ellipse_minorAxis = true;
        settings->show_ellipse_perimeter = settings->show_ellipse_area = true;
    }

    // Both types are expected to return the same strings, so the ellipse action carries the
    // circle's wording too.
    void actions()
    {
        Fixture circle(5), ellipse(16);
        const QStringList texts{"circletannotation", "CircleAnnotation", "Circle", "circletannotation", "kept"};
        QCOMPARE(circle.actionTexts(), texts);
        QCOMPARE(ellipse.actionTexts(), texts);
    }

    // The second point is written as an offset from the centre at (200, 200), which makes the
    // radius or the semi-axes readable from the row. Scale is in micrometres per pixel and has no
    // part in the pixel rows, where it is 1.
    void itemLabels_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("unit");
        QTest::addColumn<float>("scale");
        QTest::addColumn<QPointF>("second");
        QTest::addColumn<QString>("label");
        const QPointF c(200, 200);
        QTest::newRow("circle px") << 5 << 0 << 1.0f << c + QPointF(12, 0)
                                   << "Radius: 12.00  pixels\nDiameter: 24.00  pixels\n"
                                      "Perimeter: 75.40  pixels\nArea: 452.39  pixels^2";
        // The offset (90, 120) is 150 pixels long, which tells a true distance from a single
        // coordinate difference. At 10 um per pixel that is 1500 um, or 1.50 mm, and the area is
        // pi * 1.5 * 1.5 = 7.07.
        QTest::newRow("circle mm") << 5 << 2 << 10.0f << c + QPointF(90, 120)
                                   << "Radius: 1.50  mm\nDiameter: 3.00  mm\n"
                                      "Perimeter: 9.42  mm\nArea: 7.07  mm^2";
        QTest::newRow("circle um") << 5 << 3 << 0.5f << c + QPointF(0, -100)
                                   << QString::fromUtf8("Radius: 50.00  \u00b5m\nDiameter: 100.00  \u00b5m\n"
                                                        "Perimeter: 314.16  \u00b5m\nArea: 7853.98  \u00b5m^2");
        // Semi-axes 150 and 100 px; the perimeter is the model's.
        QTest::newRow("ellipse px") << 16 << 0 << 1.0f << c + QPointF(150, -100)
                                    << "Major Axis: 150.00  pixels\nMinor Axis: 100.00  pixels\n"
                                       "Perimeter: 793.27  pixels\nArea: 47123.89  pixels^2";
        // The negative horizontal offset must still give a positive axis: 150 pixels * 10 um =
        // 1.50 mm. The area is pi * 1.5 * 1.0 = 4.71.
        QTest::newRow("ellipse mm") << 16 << 2 << 10.0f << c + QPointF(-150, 100)
                                    << "Major Axis: 1.50  mm\nMinor Axis: 1.00  mm\n"
                                       "Perimeter: 7.93  mm\nArea: 4.71  mm^2";
        // Here the vertical offset is the larger one, so the major axis has to be picked by length
        // and not by direction: 150 * 0.5 = 75 um against 100 * 0.5 = 50 um.
        QTest::newRow("ellipse um") << 16 << 3 << 0.5f << c + QPointF(100, 150)
                                    << QString::fromUtf8("Major Axis: 75.00  \u00b5m\nMinor Axis: 50.00  \u00b5m\n"
                                                         "Perimeter: 396.64  \u00b5m\nArea: 11780.97  \u00b5m^2");
    }
    void itemLabels()
    {
        QFETCH(int, type);
        QFETCH(int, unit);
        QFETCH(float, scale);
        QFETCH(QPointF, second);
        QFETCH(QString, label);
        SettingsManager::instance()->length_unit = unit;
        SettingsManager::instance()->scale = scale;
        Fixture f(type);
        CircleQtAnnotation *item = f.add(type, QPointF(200, 200), second);
        // QVERIFY returns from the test on failure, so a null item is not dereferenced below.
        QVERIFY(item);
        QCOMPARE(item->shapeText(), type == 16 ? QStringLiteral("Ellipse") : QStringLiteral("Circle"));
        QCOMPARE(item->composeLabel(), label);
    }

    // The "off" column is an index into the switches array of labelSwitches(): 0 to 3 are the
    // circle's lines and 4 to 7 the ellipse's, in label order. Reordering that array without these
    // rows would switch off the wrong line.
    void labelSwitches_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("off");
        QTest::addColumn<QString>("label");
        QTest::newRow("no radius") << 5 << 0
                                   << "Diameter: 3.00  mm\nPerimeter: 9.42  mm\nArea: 7.07  mm^2";
        QTest::newRow("no diameter") << 5 << 1 << "Radius: 1.50  mm\nPerimeter: 9.42  mm\nArea: 7.07  mm^2";
        QTest::newRow("no perimeter") << 5 << 2 << "Radius: 1.50  mm\nDiameter: 3.00  mm\nArea: 7.07  mm^2";
        QTest::newRow("no area") << 5 << 3 << "Radius: 1.50  mm\nDiameter: 3.00  mm\nPerimeter: 9.42  mm";
        QTest::newRow("no major") << 16 << 4 << "Minor Axis: 1.50  mm\nPerimeter: 9.42  mm\nArea: 7.07  mm^2";
        QTest::newRow("no minor") << 16 << 5 << "Major Axis: 1.50  mm\nPerimeter: 9.42  mm\nArea: 7.07  mm^2";
        QTest::newRow("no ellipse perimeter") << 16 << 6
                                              << "Major Axis: 1.50  mm\nMinor Axis: 1.50  mm\nArea: 7.07  mm^2";
        QTest::newRow("no ellipse area") << 16 << 7
                                         << "Major Axis: 1.50  mm\nMinor Axis: 1.50  mm\nPerimeter: 9.42  mm";
    }
    void labelSwitches()
    {
        QFETCH(int, type);
        QFETCH(int, off);
        QFETCH(QString, label);
        auto settings = SettingsManager::instance();
        settings->length_unit = 2;
        settings->scale = 10.0f;
        // Pointers into the shared settings let a row clear one flag by index. The remaining seven
        // stay on from init(), so the expected label lacks exactly one line.
        bool *switches[] = {&settings->show_circle_rad,        &settings->show_circle_diameter,
                            &settings->show_circle_permeter,   &settings->show_circle_area,
                            &settings->show_ellipse_majorAxis, &settings->show_ellipse_minorAxis,
                            &settings->show_ellipse_perimeter, &settings->show_ellipse_area};
        *switches[off] = false;
        Fixture f(type);
        // r = 150 px; the ellipse is a circle (equal semi-axes).
        CircleQtAnnotation *item = f.add(type, QPointF(200, 200), QPointF(350, type == 16 ? 350 : 200));
        QCOMPARE(item->composeLabel(), label);
    }

    // Follows a circle through click, move and click. The live label has no space after the colon,
    // unlike the committed item's composeLabel(), so the two strings cannot share one expected
    // value.
    void drawsWithLiveLabel()
    {
        Fixture f(5);
        f.click({100, 100});
        QVERIFY(f.tool->isDrawing());
        f.move({112, 100});
        QCOMPARE(f.liveLabel(), QStringLiteral("Radius:12.00  pixels\nDiameter:24.00  pixels\n"
                                               "Perimeter:75.40  pixels\nArea:452.39  pixels^2"));
        QCOMPARE(f.aidCount(), 2);
        f.click({112, 100});
        QVERIFY(!f.tool->isDrawing());
        QCOMPARE(f.manager->getItems().size(), 1);
        QCOMPARE(f.aidCount(), 0);
        const auto annotation = f.manager->getItems()[0]->getAnnotation();
        // The model keeps the radius in pixels: 112 - 100 = 12.
        QCOMPARE(annotation->radius(), 12.0);
        QCOMPARE(qobject_cast<CircleQtAnnotation *>(f.manager->getItems()[0])->shapeText(),
                 QStringLiteral("Circle"));
    }

    void ellipseLiveLabelStartsWithTheMinorAxis()
    {
        Fixture f(16);
        f.click({100, 100});
        // Straight right of the centre: b = 0.
        f.move({200, 100});
        const QStringList lines = f.liveLabel().split('\n');
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QStringLiteral("Minor Axis:0.00  pixels"));
        QCOMPARE(lines[1], QStringLiteral("Major Axis:100.00  pixels"));
        // A flat ellipse's perimeter is close to 4a.
        const double perimeter = lines[2].section(':', 1).section(' ', 0, 0).toDouble();
        QVERIFY(std::abs(perimeter - 400) < 0.5);
        QCOMPARE(lines[3], QStringLiteral("Area:0.00  pixels^2"));
        // The live values are those the committed item reports.
        f.move({160, 140});
        // The cursor at (160, 140) gives semi-axes of 60 and 40. The text is saved before the
        // click, since committing removes the aids that show it.
        const QString live = f.liveLabel();
        f.click({160, 140});
        auto *item = qobject_cast<CircleQtAnnotation *>(f.manager->getItems().value(0));
        QVERIFY(item);
        QCOMPARE(item->shapeText(), QStringLiteral("Ellipse"));
        // Compares the perimeter lines only, after dropping the blank that the committed label has
        // behind its colon.
        QCOMPARE(live.section('\n', 2, 2), item->composeLabel().section('\n', 2, 2).replace(": ", ":"));
    }

    // A shape whose second point equals its centre has no size. The double click must end the
    // drawing and leave neither a pending nor a committed item.
    void doubleClickOnTheCentreLeavesNothing()
    {
        Fixture f(5);
        f.click({100, 100});
        f.doubleClick({100, 100});
        QVERIFY(!f.tool->isDrawing());
        QVERIFY(!f.manager->generatingAnnotation());
        QVERIFY(f.manager->getItems().isEmpty());
        QCOMPARE(f.aidCount(), 0);
    }

    // Cancelling has to clear the label and outline as well as the pending annotation. The count
    // of 2 beforehand proves there was something to remove.
    void cancelRemovesTheAids()
    {
        Fixture f(16);
        f.click({100, 100});
        f.move({150, 130});
        QCOMPARE(f.aidCount(), 2);
        f.tool->cancelAnnotation();
        QCOMPARE(f.aidCount(), 0);
        QVERIFY(!f.manager->generatingAnnotation());
    }

    // The ellipse's offsets are 60 and 60, so it covers the same outline as the circle of radius
    // 60. Both must agree at 41 by 41 grid points that reach 20 pixels beyond the outline.
    void roundEllipseHitsLikeTheCircle()
    {
        Fixture f;
        CircleQtAnnotation *circle = f.add(5, QPointF(200, 200), QPointF(260, 200));
        CircleQtAnnotation *ellipse = f.add(16, QPointF(200, 200), QPointF(260, 260));
        for (int y = 120; y <= 280; y += 4)
            for (int x = 120; x <= 280; x += 4) {
                // contains() works in item coordinates, so the scene point is mapped separately
                // for each item.
                const QPointF p(x, y);
                QVERIFY2(circle->contains(circle->mapFromScene(p)) == ellipse->contains(ellipse->mapFromScene(p)),
                         qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            }
        // Agreement alone would also hold if both items hit everywhere or nowhere. These probes
        // rule that out: 2 pixels outside the outline and 5 from the centre hit, while 30 from
        // both misses.
        QVERIFY(circle->contains(circle->mapFromScene(QPointF(262, 200))));
        QVERIFY(circle->contains(circle->mapFromScene(QPointF(205, 200))));
        QVERIFY(!circle->contains(circle->mapFromScene(QPointF(230, 200))));
    }

    // Probes are scene points and the centre is (200, 200). Together the rows fix the outline and
    // the centre as hit areas, with the interior between them left out.
    void hitTests_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QPointF>("second");
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<bool>("hit");
        // Zero vertical semi-axis: foci at the ends, the hit follows the segment.
        QTest::newRow("flat on segment") << 16 << QPointF(300, 200) << QPointF(250, 203) << true;
        QTest::newRow("flat past the end") << 16 << QPointF(300, 200) << QPointF(320, 200) << false;
        // 15 pixels off the segment misses where 3 pixels hit, so the tolerance lies between the
        // two.
        QTest::newRow("flat beside") << 16 << QPointF(300, 200) << QPointF(250, 215) << false;
        // Semi-axes are 100 and 50, so the outline's top is at (200, 150) and the probe lies 2
        // pixels outside it.
        QTest::newRow("ellipse outline") << 16 << QPointF(300, 150) << QPointF(200, 148) << true;
        QTest::newRow("ellipse inside") << 16 << QPointF(300, 150) << QPointF(250, 200) << false;
        QTest::newRow("ellipse centre") << 16 << QPointF(300, 150) << QPointF(203, 200) << true;
        QTest::newRow("zero radius centre") << 5 << QPointF(200, 200) << QPointF(202, 201) << true;
        QTest::newRow("zero radius away") << 5 << QPointF(200, 200) << QPointF(220, 200) << false;
    }
    void hitTests()
    {
        QFETCH(int, type);
        QFETCH(QPointF, second);
        QFETCH(QPointF, at);
        QFETCH(bool, hit);
        Fixture f;
        CircleQtAnnotation *item = f.add(type, QPointF(200, 200), second);
        QVERIFY(item);
        QCOMPARE(item->contains(item->mapFromScene(at)), hit);
    }

    // Three points instead of two make the shape undefined: the bounds must be empty and no probe
    // may hit, not even one on a stored point.
    void withoutTwoPointsNothingIsHit()
    {
        Fixture f;
        auto annotation = std::make_shared<Annotation>();
        annotation->setType(16);
        annotation->setCoordinates({QPointF(100, 100), QPointF(120, 120), QPointF(150, 150)});
        // Declared after the fixture and so destroyed before it, which keeps the manager alive for
        // as long as the item refers to it.
        CircleQtAnnotation item(annotation, f.manager.get());
        item.setShapeText(QStringLiteral("Ellipse"));
        QVERIFY(item.boundingRect().isEmpty());
        QVERIFY(!item.contains(QPointF(0, 0)));
        QVERIFY(!item.contains(item.mapFromScene(QPointF(120, 120))));
    }

    // Semi-axes are 50 and 30. The ends are numbered 0 top, 1 left, 2 right and 3 bottom, with 4
    // for no end.
    void ellipseEndsHover_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<int>("end");
        QTest::newRow("left") << QPointF(150, 200) << 1;
        QTest::newRow("right") << QPointF(250, 200) << 2;
        QTest::newRow("top") << QPointF(200, 170) << 0;
        QTest::newRow("bottom") << QPointF(200, 230) << 3;
        // Almost on the outline, as (35/50)^2 + (21/30)^2 = 0.98, but away from the four ends. An
        // ellipse is thus resized by its axis ends and not by its whole outline.
        QTest::newRow("none") << QPointF(235, 221) << 4;
    }
    void ellipseEndsHover()
    {
        QFETCH(QPointF, at);
        QFETCH(int, end);
        Fixture f;
        CircleQtAnnotation *item = f.add(16, QPointF(200, 200), QPointF(250, 230));
        f.hover(item, at);
        QCOMPARE(item->hoveredAxisEnd(), end);
        QCOMPARE(item->isHandleHovered(), end < 4);
    }

    // A circle can be gripped anywhere along its outline. The probe at (200, 245) is 45 from the
    // centre with radius 50, far from the stored point (250, 200), and still reports index 1.
    void circleOutlineHover()
    {
        Fixture f;
        CircleQtAnnotation *item = f.add(5, QPointF(200, 200), QPointF(250, 200));
        f.hover(item, QPointF(200, 245));
        QVERIFY(item->isHandleHovered());
        QCOMPARE(item->hoverIndexes().first, 1);
        f.hover(item, QPointF(200, 220));
        QVERIFY(!item->isHandleHovered());
        // Dragging the outline changes the radius, the centre stays.
        item->setCoordinate(1, QPointF(200, 280));
        // The new point (200, 280) is 80 below the centre, so the radius follows the distance and
        // not the direction of the old point.
        QCOMPARE(item->getAnnotation()->radius(), 80.0);
        QCOMPARE(item->getAnnotation()->center(), QPointF(200, 200));
    }

    // Dragging an axis end changes one semi-axis, and the stored point keeps its side of the
    // centre. With the point below, pulling the top end from 170 to 150 grows the vertical
    // semi-axis from 30 to 50 and moves the point to y = 250, not 150.
    void ellipseHandleDrag_data()
    {
        QTest::addColumn<QPointF>("second");
        QTest::addColumn<QPointF>("handle");
        QTest::addColumn<QPointF>("cursor");
        QTest::addColumn<QPointF>("moved");
        QTest::newRow("top, point above") << QPointF(240, 170) << QPointF(200, 170) << QPointF(200, 150)
                                          << QPointF(240, 150);
        QTest::newRow("top, point below") << QPointF(240, 230) << QPointF(200, 170) << QPointF(200, 150)
                                          << QPointF(240, 250);
        QTest::newRow("left, point left") << QPointF(160, 230) << QPointF(160, 200) << QPointF(140, 200)
                                          << QPointF(140, 230);
        // The right end goes to 270, a semi-axis of 70, and the point left of the centre moves to
        // x = 200 - 70 = 130.
        QTest::newRow("right, point left") << QPointF(160, 230) << QPointF(240, 200) << QPointF(270, 200)
                                           << QPointF(130, 230);
    }
    void ellipseHandleDrag()
    {
        QFETCH(QPointF, second);
        QFETCH(QPointF, handle);
        QFETCH(QPointF, cursor);
        QFETCH(QPointF, moved);
        Fixture f;
        CircleQtAnnotation *item = f.add(16, QPointF(200, 200), second);
        f.hover(item, handle);
        QVERIFY(item->isHandleHovered());
        // The index is -1 in all rows, so the call does not name the end being dragged. The hover
        // has to come first, as it would under a real mouse.
        item->setCoordinate(-1, cursor);
        QCOMPARE(item->getAnnotation()->point(1), moved);
        QCOMPARE(item->getAnnotation()->center(), QPointF(200, 200));
    }

    void factoryMakesBothShapes()
    {
        Fixture f;
        for (int type : {5, 16}) {
            QVERIFY(AnnotationItemFactory::instance().isRegistered(type));
            f.manager->setCurrentType(ORVIK::MEASURE::SHAPE_TYPE(type));
            f.manager->createQtAnnotation(10, 10, ORVIK::MEASURE::SHAPE_TYPE(type));
            auto *item = qobject_cast<CircleQtAnnotation *>(f.manager->generatingAnnotation());
            QVERIFY(item);
            QCOMPARE(item->shapeText(), type == 5 ? QStringLiteral("Circle") : QStringLiteral("Ellipse"));
            // Ends the pending item so that the next type starts without one.
            f.manager->endGenerating(true);
        }
    }
};

// The moc output is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
QTEST_MAIN(TestCircleAnnotation)
#include "tst_circleannotation.moc"
