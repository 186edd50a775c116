/*
 * Exercises the overlay shapes one at a time: rectangle, ellipse, three-point circle, free line
 * and magnification text. A test builds a shape on a manager, gives it geometry through FromJson()
 * or mouse calls, and then compares values, anchors, table rows or the pixels of a painted QImage.
 * Order matters: the tests read GetValues() after a Paint(), and Adjust() acts on the part that
 * the last HitTest() found. The settings in m_settings are replaced before every test and shared
 * with the code under test, so a test changes a unit or mode through them.
 */
#include "testkit.h"

#include "ellispe.h"
#include "freeline.h"
#include "magnification.h"
#include "overlayermanager.h"
#include "rectangle.h"
#include "testmeasuresettings.h"
#include "overlayshapeobject.h"
#include "testoverlaymanager.h"
#include "threepointcircleshape.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>

#include <climits>

using namespace ORVIK::MEASURE;
using namespace ORVIK::MEASURE::SHAPE;

using Values = QMap<QString, float>;

namespace {

using OverlayShapeObject::shapeObject;

// Paints into a throwaway image. Callers want the side effect on the shape, such as refreshed
// values or a radius taken over from the property, and not the pixels.
void paint(BaseShape *shape, QSize size = QSize(300, 200))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    shape->Paint(&painter, true, true);
}

using OverlayShapeObject::compareValues;

} // namespace

class TstMeasureShapes : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each data row too, so a changed unit, scale or circle mode lasts for one run
    // only.
    void init() { m_settings = TestMeasureSettings::install(); }
    void cleanup() { MeasureSettingsSource::install(nullptr); }

    void boxValues_data();
    void boxValues();
    void boxWithoutAnchorsKeepsItsValues();
    void hiddenBoxKeepsValuesAndDrawsNothing();
    void rectangleIsDrawnAtImageScale();
    void boxDragAndAdjust();
    void boxRows();
    void extremeCoordinatesStayFinite();
    void circleFromControlPoints();
    void circleFollowsPropertyRadius();
    void circleModeShowsDiameter();
    void circleKeepsItselfWithoutACircle_data();
    void circleKeepsItselfWithoutACircle();
    void freeLineFromTextDrawsNothing();
    void magnificationNeedsAnImageSize();

private:
    std::shared_ptr<TestMeasureSettings> m_settings;
};

void TstMeasureShapes::boxValues_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QList<QPoint>>("anchors");
    QTest::addColumn<Values>("expected");
    const QList<QPoint> ordered = {{10, 10}, {110, 10}, {110, 60}, {10, 60}};
    // The first two corners here are diagonal to each other, about 111.8 apart. Code that measured
    // between neighbouring entries would fail, so width and height must come from the extent of
    // all four points.
    const QList<QPoint> shuffled = {{110, 60}, {10, 10}, {10, 60}, {110, 10}};
    const QMap<QString, float> rectangle = {{"Width", 100}, {"Height", 50}, {"Area", 5000}, {"Perimeter", 300}};
    // With half axes 50 and 25 the area is pi * 50 * 25 = 3926.99. The perimeter 242.21 needs a
    // good ellipse formula; the crude 2 * pi * b + 4 * (a - b) would give 257.08.
    const QMap<QString, float> ellipse = {
        {"Major Axis", 100}, {"Minor Axis", 50}, {"Area", 3926.99f}, {"Perimeter", 242.21f}};
    QTest::newRow("rectangle") << int(SHAPE_RECTANGLE) << ordered << rectangle;
    QTest::newRow("rectangle, corners in another order") << int(SHAPE_RECTANGLE) << shuffled << rectangle;
    QTest::newRow("ellipse") << int(SHAPE_ELLIPSE) << ordered << ellipse;
    QTest::newRow("ellipse, corners in another order") << int(SHAPE_ELLIPSE) << shuffled << ellipse;
    // Equal axes must reduce to the circle formulas: with r = 20, pi * r * r = 1256.64 and 2 * pi
    // * r = 125.66.
    const QList<QPoint> square = {{0, 0}, {40, 0}, {40, 40}, {0, 40}};
    QTest::newRow("circle as ellipse: 2 pi r")
        << int(SHAPE_ELLIPSE) << square
        << QMap<QString, float>{{"Major Axis", 40}, {"Minor Axis", 40}, {"Area", 1256.64f}, {"Perimeter", 125.66f}};
}

void TstMeasureShapes::boxValues()
{
    QFETCH(int, type);
    QFETCH(QList<QPoint>, anchors);
    // The alias is needed because the comma in QMap<QString, float> would split the macro's
    // arguments.
    QFETCH(Values, expected);
    OverlayerManager manager;
    std::unique_ptr<BaseShape> shape(type == SHAPE_RECTANGLE ? static_cast<BaseShape *>(new Rectangle({}, &manager, true))
                                                             : new Ellispe({}, &manager, true));
    shape->FromJson(shapeObject(type, anchors));
    paint(shape.get());
    compareValues(shape->GetValues(), expected);
}

void TstMeasureShapes::boxWithoutAnchorsKeepsItsValues()
{
    OverlayerManager manager;
    Rectangle rectangle({}, &manager, true);
    rectangle.FromJson(shapeObject(SHAPE_RECTANGLE, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
    paint(&rectangle);
    const QMap<QString, float> before = rectangle.GetValues();
    // Two points are too few for a box. Painting it must not replace the values computed from the
    // earlier 10 by 10 box.
    rectangle.FromJson(shapeObject(SHAPE_RECTANGLE, {{0, 0}, {20, 0}}));
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        rectangle.Paint(&painter, true, false);
    }
    QCOMPARE(rectangle.GetValues(), before);
    // (5, 5) was inside the old box, so hit testing follows the new, unusable anchors although
    // GetValues() still holds the old numbers. The row below is worked out from the anchors as
    // well and shows zeros.
    QVERIFY(!rectangle.InRange(QPoint(5, 5)));
    QCOMPARE(rectangle.GetMeasureRow(), QString("Rectangle,0.00,0.00,,0.00,0.00,,,"));
}

void TstMeasureShapes::hiddenBoxKeepsValuesAndDrawsNothing()
{
    OverlayerManager manager;
    Ellispe ellipse({}, &manager, true);
    ellipse.FromJson(shapeObject(SHAPE_ELLIPSE, {{10, 10}, {110, 10}, {110, 60}, {10, 60}}));
    paint(&ellipse);
    const QMap<QString, float> before = ellipse.GetValues();
    // The hidden box is far larger than the first one, so values refreshed by reading or painting
    // it would show up in the comparison at the end.
    QJsonObject hidden = shapeObject(SHAPE_ELLIPSE, {{0, 0}, {300, 0}, {300, 300}, {0, 300}});
    hidden["visible"] = false;
    ellipse.FromJson(hidden);
    QImage image(320, 320, QImage::Format_ARGB32);
    image.fill(Qt::white);
    // QImage copies share their pixels until one is written to, so painting on the image would
    // detach it and leave this reference white.
    QImage white = image;
    {
        QPainter painter(&image);
        ellipse.Paint(&painter, true, true);
    }
    QCOMPARE(image, white);
    QCOMPARE(ellipse.GetValues(), before);
}

void TstMeasureShapes::rectangleIsDrawnAtImageScale()
{
    OverlayerManager manager;
    Rectangle rectangle({}, &manager, true);
    rectangle.FromJson(shapeObject(SHAPE_RECTANGLE, {{10, 10}, {110, 10}, {110, 60}, {10, 60}}));
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(Qt::gray);
    {
        QPainter painter(&image);
        rectangle.Paint(&painter, false, false);
    }
    QCOMPARE(image.pixel(10, 30), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(110, 30), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(60, 10), qRgb(255, 0, 0));
    // A point inside the box keeps the background colour, so the rectangle is an outline without a
    // fill.
    QCOMPARE(image.pixel(30, 45), QColor(Qt::gray).rgb());
}

void TstMeasureShapes::boxDragAndAdjust()
{
    TestOverlayManager manager;
    Rectangle rectangle(QPoint(10, 10), &manager, true);
    rectangle.OnMouseMove(QPoint(50, 30));
    rectangle.OnMouseRelease(QPoint(110, 60));
    // Two opposite corners become four anchors, clockwise from the top left. The control points
    // are the edge midpoints in the order top, right, bottom, left, for example (10 + 110) / 2 =
    // 60 for the top.
    QCOMPARE(rectangle.GetAnchors(), (QList<QPoint>{{10, 10}, {110, 10}, {110, 60}, {10, 60}}));
    QCOMPARE(rectangle.GetControlPoints(), (QList<QPoint>{{60, 10}, {110, 35}, {60, 60}, {10, 35}}));
    QVERIFY(rectangle.InRange(QPoint(50, 30)));
    // A point exactly on the left edge does not count as inside.
    QVERIFY(!rectangle.InRange(QPoint(10, 30)));

    // The selected shape's corner 2 at (110, 60): dragging it keeps the box
    // axis-aligned and records the step.
    QCOMPARE(rectangle.HitTest(QPoint(110, 60)), HIT_ANCHOR);
    QCOMPARE(rectangle.GetCursor(), int(Qt::SizeFDiagCursor));
    // HitTest() has chosen corner 2, which moves to (120, 65). Corner 1 takes over the new x and
    // corner 3 the new y, while corner 0 stays put.
    rectangle.Adjust(10, 5, true);
    QCOMPARE(rectangle.GetAnchors(), (QList<QPoint>{{10, 10}, {120, 10}, {120, 65}, {10, 65}}));
    // One step in all, so drawing the box with the mouse recorded none.
    QCOMPARE(manager.history.size(), 1);
    QCOMPARE(manager.history.first().part, 2);
    // The right edge's midpoint is now at x = 120 and y = (10 + 65) / 2 = 37.5. A midpoint moves
    // its own edge only, so the -20 below takes x from 120 to 100 and leaves every y alone.
    QCOMPARE(rectangle.HitTest(QPoint(120, 37)), HIT_CONTROL);
    QCOMPARE(rectangle.GetCursor(), int(Qt::SizeHorCursor));
    rectangle.Adjust(-20, 0, false);
    QCOMPARE(rectangle.GetAnchors(), (QList<QPoint>{{10, 10}, {100, 10}, {100, 65}, {10, 65}}));
}

void TstMeasureShapes::boxRows()
{
    m_settings->unit = 3;
    m_settings->scale = 0.5f;
    OverlayerManager manager;
    Rectangle rectangle({}, &manager, true);
    Ellispe ellipse({}, &manager, true);
    const QList<QPoint> anchors = {{10, 10}, {110, 10}, {110, 60}, {10, 60}};
    rectangle.FromJson(shapeObject(SHAPE_RECTANGLE, anchors));
    ellipse.FromJson(shapeObject(SHAPE_ELLIPSE, anchors));
    // Lengths are halved and areas quartered by the scale 0.5: perimeter 300 becomes 150 and area
    // 5000 becomes 1250. The last two numbers are height then width here, but major then minor
    // axis in the ellipse row.
    QCOMPARE(rectangle.GetMeasureRow(), QString("Rectangle,150.00,1250.00,,25.00,50.00,,,"));
    QCOMPARE(ellipse.GetMeasureRow(), QString("Ellispe,121.11,981.75,,50.00,25.00,,,"));
}

void TstMeasureShapes::extremeCoordinatesStayFinite()
{
    OverlayerManager manager;
    Rectangle rectangle({}, &manager, true);
    rectangle.FromJson(shapeObject(SHAPE_RECTANGLE, {{INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}, {INT_MAX, INT_MAX},
                                                      {INT_MIN, INT_MAX}}));
    paint(&rectangle);
    // The width is 4294967295, which does not fit an int. A subtraction done in int would
    // overflow, so the difference has to be taken in a wider type.
    QVERIFY(rectangle.GetValues().value("Width") > 4.0e9f);
    ThreePointCircleShape circle({}, &manager, true);
    circle.FromJson(shapeObject(SHAPE_THREE_POINT_CIRCLE, {}, {{INT_MIN, 0}, {INT_MAX, 0}, {0, INT_MAX}}, 5));
    // Nothing is compared for the circle; the test only needs painting to return with such points.
    paint(&circle);
}

void TstMeasureShapes::circleFromControlPoints()
{
    OverlayerManager manager;
    ThreePointCircleShape circle({}, &manager, true);
    // The angle at (0, 0) is a right angle, so the line from (20, 0) to (0, 20) is a diameter.
    // That puts the centre at (10, 10) with a radius of 14.14, kept as the whole number 14.
    circle.FromJson(shapeObject(SHAPE_THREE_POINT_CIRCLE, {}, {{0, 0}, {20, 0}, {0, 20}}, 14));
    QCOMPARE(circle.Center(), QPoint(10, 10));
    QCOMPARE(circle.Radius(), 14);
    QCOMPARE(circle.GetAnchors(), (QList<QPoint>{{-4, -4}, {24, -4}, {24, 24}, {-4, 24}}));
    paint(&circle);
    QCOMPARE(circle.Radius(), 14);
    // Both results use the rounded radius: 2 * pi * 14 = 87.96 and pi * 14 * 14 = 615.75.
    compareValues(circle.GetValues(), {{"Radius", 14}, {"Perimeter", 87.96452f}, {"Area", 615.75164f}});
    // Unlike a box, the circle counts its own outline as inside: (10, 24) is exactly 14 from the
    // centre. The corner (24, 24) of its anchor square is 19.8 away and is rejected.
    QVERIFY(circle.InRange(QPoint(10, 24)));
    QVERIFY(!circle.InRange(QPoint(24, 24)));
    // The circle's perimeter stands in the seventh column, whereas the box rows have theirs in the
    // second.
    QCOMPARE(circle.GetMeasureRow(), QString("Circle,,615.75,14.00,,,87.96,,"));
}

void TstMeasureShapes::circleFollowsPropertyRadius()
{
    OverlayerManager manager;
    ThreePointCircleShape circle({}, &manager, true);
    circle.FromJson(shapeObject(SHAPE_THREE_POINT_CIRCLE, {}, {{0, 0}, {20, 0}, {0, 20}}, 14));
    circle.GetProperty()->radius = 30;
    // The edited radius takes effect through painting. The centre stays at (10, 10), so the
    // anchors become 10 - 30 = -20 and 10 + 30 = 40.
    paint(&circle);
    QCOMPARE(circle.Radius(), 30);
    QCOMPARE(circle.GetAnchors(), (QList<QPoint>{{-20, -20}, {40, -20}, {40, 40}, {-20, 40}}));
}

void TstMeasureShapes::circleModeShowsDiameter()
{
    m_settings->circle = 1;
    OverlayerManager manager;
    ThreePointCircleShape circle({}, &manager, true);
    circle.FromJson(shapeObject(SHAPE_THREE_POINT_CIRCLE, {}, {{0, 0}, {20, 0}, {0, 20}}, 14));
    paint(&circle);
    QCOMPARE(circle.GetValues().value("Diameter"), 28.0f);
    // The diameter replaces the radius entry in this mode and is not added beside it.
    QVERIFY(!circle.GetValues().contains("Radius"));
}

void TstMeasureShapes::circleKeepsItselfWithoutACircle_data()
{
    QTest::addColumn<QList<QPoint>>("points");
    QTest::newRow("collinear") << QList<QPoint>{{0, 0}, {10, 10}, {20, 20}};
    QTest::newRow("one point twice") << QList<QPoint>{{5, 5}, {5, 5}, {30, 0}};
    QTest::newRow("two points") << QList<QPoint>{{0, 0}, {10, 0}};
    QTest::newRow("none") << QList<QPoint>{};
    // These points do have a circle, but its centre is about 5e11 away, far beyond the range of an
    // int, so it is treated like a straight line.
    QTest::newRow("nearly collinear, far centre") << QList<QPoint>{{0, 0}, {1000000, 1}, {2000000, 0}};
}

void TstMeasureShapes::circleKeepsItselfWithoutACircle()
{
    QFETCH(QList<QPoint>, points);
    OverlayerManager manager;
    ThreePointCircleShape circle({}, &manager, true);
    circle.FromJson(shapeObject(SHAPE_THREE_POINT_CIRCLE, {}, {{0, 0}, {20, 0}, {0, 20}}, 14));
    QJsonObject object = shapeObject(SHAPE_THREE_POINT_CIRCLE, {}, points, 14);
    // The file's own centre and radius describe the same circle as before, so they must survive
    // points that define none.
    object["center"] = QJsonArray{10, 10};
    circle.FromJson(object);
    QCOMPARE(circle.Center(), QPoint(10, 10));
    QCOMPARE(circle.Radius(), 14);
    // Dragging a control point onto a line keeps the circle too.
    paint(&circle);
}

void TstMeasureShapes::freeLineFromTextDrawsNothing()
{
    OverlayerManager manager;
    FreeLine line(QPoint(5, 5), &manager, true);
    line.OnMouseMove(QPoint(50, 5));
    line.OnMouseRelease(QPoint(50, 5));
    // The release repeats the position of the last move and adds no second copy of it.
    QCOMPARE(line.Path().size(), 2);
    QImage image(100, 20, QImage::Format_ARGB32);
    image.fill(Qt::white);
    line.SetProperty(*manager.ManagerProperty());
    {
        QPainter painter(&image);
        line.Paint(&painter, true, false);
    }
    QCOMPARE(image.pixel(20, 5), QColor(0xFFFF4040).rgb());

    FreeLine read({}, &manager, true);
    read.FromJson(shapeObject(SHAPE_FREE_LINE, {{0, 0}, {50, 50}}));
    // Reading keeps just the first anchor as the path, and a single point gives no line to draw.
    QCOMPARE(read.Path(), QVector<QPoint>{QPoint(0, 0)});
    image.fill(Qt::white);
    const QImage white = image;
    {
        QPainter painter(&image);
        read.Paint(&painter, true, false);
    }
    QCOMPARE(image, white);
}

void TstMeasureShapes::magnificationNeedsAnImageSize()
{
    m_settings->objective = 10;
    OverlayerManager manager;
    Magnification magnification({}, &manager, true);
    magnification.SetShown(true);
    QCOMPARE(magnification.Text(10), QString("Objective:10 X"));
    QImage image(400, 200, QImage::Format_ARGB32);
    image.fill(Qt::white);
    const QImage white = image;
    {
        QPainter painter(&image);
        magnification.Paint(&painter, false, false);
    }
    // Without an image size there is no place to put the text, so nothing is drawn, no anchor is
    // set and nothing is written out, even though the item is shown.
    QCOMPARE(image, white);
    QVERIFY(magnification.GetAnchors().isEmpty());
    QCOMPARE(magnification.ToString(), QString());

    // The image size alone is enough; the view size stays at 0 by 0.
    manager.SetViewGeometry(1.0, QPoint(), QSize(400, 200), QSize(0, 0));
    {
        QPainter painter(&image);
        magnification.Paint(&painter, false, false);
    }
    QVERIFY(image != white);
    QCOMPARE(magnification.GetAnchors(), QList<QPoint>{QPoint(50, 160)});
    QCOMPARE(magnification.Value(), 10.0);
    QCOMPARE(cornerTextPixelSize(400, 0), 15);
    QCOMPARE(cornerTextPixelSize(800, 400), 30);
}

TV_TEST_MAIN(TstMeasureShapes)
#include "tst_measureshapes.moc"
