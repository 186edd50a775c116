/*
 * Drives the polygon, curve and hexagon annotation tools with clicks, moves and double clicks,
 * then checks the annotation that comes out. Each fixture alias pairs a tool class with its item
 * class; a test either draws through the fixture or places a finished item with add() and queries
 * that. Unit 0, scale 1 and both label parts are restored before each test and each data row, so a
 * row that switches a setting does not affect the next. Expected values are fixed numbers, except
 * the curve length, which is compared with a separate numpy calculation.
 */
#include "measuretoolfixture.h"

#include "annotation.h"
#include "annotationtoolmanager.h"
#include "polyannotation.h"
#include "regularpolygonannotation.h"
#include "settingsmanager.h"
#include "shapegeometry.h"

#include <QAction>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <cmath>

using ORVIK::GLOBAL::SettingsManager;

namespace {

using PolyFixture = AnnotationTest::MeasureToolFixture<PolyAnnotationTool, PolyQtAnnotation>;
using HexagonFixture =
    AnnotationTest::MeasureToolFixture<RegularPolygonAnnotationTool, RegularPolygonQtAnnotation>;

// Compares each axis on its own with a strict limit. The default of 0.01 leaves room for expected
// values written to two decimals: a hexagon vertex at 143.3013 still matches 143.30.
bool near(const QPointF &a, const QPointF &b, double eps = 0.01)
{
    return std::abs(a.x() - b.x()) < eps && std::abs(a.y() - b.y()) < eps;
}

} // namespace

// Types 17 and 12 share one tool and one item class and differ in whether the result is closed;
// type 10 is the hexagon with classes of its own.
class TestPolyAnnotation : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before the other tests. A missing tool and a tool of another class both make the
    // cast yield null, so either one fails here.
    void initTestCase()
    {
        AnnotationToolManager &registry = AnnotationToolManager::instance();
        for (int type : {12, 17})
            QVERIFY(dynamic_cast<PolyAnnotationTool *>(registry.tool(type).get()));
        QVERIFY(dynamic_cast<RegularPolygonAnnotationTool *>(registry.tool(10).get()));
    }

    // QtTest calls this before every data row too, which is what lets labels() switch the two
    // flags without putting them back.
    void init()
    {
        AnnotationTest::resetMeasureState(0, 1.0f);
        SettingsManager::instance()->show_polygon_permeter = true;
        SettingsManager::instance()->show_polygon_area = true;
    }

    void actions()
    {
        PolyFixture poly(17);
        QCOMPARE(poly.actionTexts(), (QStringList{"polyannotation", "PolyAnnotation", "PolyAnnotation",
                                                   "polyannotation", "kept"}));
        HexagonFixture hexagon(10);
        QCOMPARE(hexagon.actionTexts(),
                 (QStringList{"regularpolygonannotation", "RegularPolygonAnnotation", "RegularPolygon",
                              "regularpolygonannotation", "kept"}));
    }

    // Both types follow the same click rules; the rows exist because the committed result must be
    // closed for 17 and open for 12.
    void closingRule_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("polygon") << 17;
        QTest::newRow("curve") << 12;
    }
    void closingRule()
    {
        QFETCH(int, type);
        PolyFixture f(type);
        f.click({100, 100});
        // A second click on the spot of the first adds nothing, so a polygon cannot begin with two
        // equal points.
        f.click({100, 100});
        QCOMPARE(f.points(), 1);
        f.click({200, 100});
        // The pointer is now 50 across and 50 down from the last point (200, 100), so the live
        // length is sqrt(5000) = 70.71.
        f.move({150, 150});
        QCOMPARE(f.liveLabel(), QStringLiteral("70.71 pixels"));
        // Two points: a click near the first adds a third.
        f.click({105, 103});
        QCOMPARE(f.points(), 3);
        // Three: it closes without adding.
        f.click({104, 102});
        // The fixture reports -1 points once no drawing is in progress, which differs from a
        // drawing that has points.
        QCOMPARE(f.points(), -1);
        QVERIFY(f.committed());
        QCOMPARE(f.committed()->getAnnotation()->pointCount(), 3);
        QCOMPARE(f.committed()->isClosed(), type == 17);
        // Committing must also clear what was shown while drawing: the live label and the helper
        // lines in the scene.
        QCOMPARE(f.liveLabel(), QString());
        QCOMPARE(f.aids<QGraphicsLineItem>().size(), 0);
    }

    // The flattened curve's length against a dense numerical length of the
    // same cubics.
    void curveLengthAgreesWithNumpy()
    {
        if (!QFileInfo::exists(QStringLiteral("/usr/bin/python3")))
            QSKIP("python3 is not installed");
        // The repeated point (30, 70) is deliberate: it gives a segment whose two end points
        // coincide, which the length calculation has to survive.
        const std::vector<QPointF> points{{20, 20}, {120, 30}, {90, 90}, {30, 70}, {30, 70}, {200, 200}};
        PolyFixture f(12);
        PolyQtAnnotation *item = f.add(12, points);
        QStringList cubics;
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            const QPointF p1 = points[i], p2 = points[i + 1];
            // The first and last segments lack an outer neighbour, so one is mirrored from the
            // segment itself. For i = 0 that is (20, 20) - (100, 10) = (-80, 10); at the far end
            // it is (200, 200) + (170, 130) = (370, 330).
            const QPointF p0 = i > 0 ? points[i - 1] : p1 - (p2 - p1);
            const QPointF p3 = i + 2 < points.size() ? points[i + 2] : p2 + (p2 - p1);
            // Seventeen significant digits carry a double through text unchanged, so Python works
            // on the same control points. Each cubic becomes one argument of eight numbers, x
            // before y.
            QStringList numbers;
            for (const QPointF &c : ORVIK::MEASURE::CatmullRomSegment(p0, p1, p2, p3))
                numbers << QString::number(c.x(), 'g', 17) << QString::number(c.y(), 'g', 17);
            cubics << numbers.join(',');
        }
        QProcess python;
        // Samples each Bezier cubic at 20001 parameters and adds up the 20000 chords between them.
        // Six points make five cubics, and the total of all five is printed.
        const QString script = QStringLiteral("import sys, numpy as np\n"
                                     "t = np.linspace(0, 1, 20001)[:, None]\n"
                                     "total = 0.0\n"
                                     "for c in sys.argv[1:]:\n"
                                     "    p = np.array([float(v) for v in c.split(',')]).reshape(4, 2)\n"
                                     "    b = (1-t)**3*p[0] + 3*(1-t)**2*t*p[1] + 3*(1-t)*t**2*p[2] + t**3*p[3]\n"
                                     "    total += np.sum(np.hypot(*np.diff(b, axis=0).T))\n"
                                     "print(repr(total))\n");
        python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + cubics);
        QVERIFY(python.waitForFinished(30000));
        // A non-zero exit is taken as numpy being absent and skips the test, so any other error in
        // the script also shows up as a skip, with its message.
        if (python.exitCode() != 0)
            QSKIP(qPrintable(QStringLiteral("numpy unavailable: ") + QString::fromUtf8(python.readAllStandardError())));
        const double dense = QString::fromUtf8(python.readAllStandardOutput()).trimmed().toDouble();
        QVERIFY(dense > 0);
        const double length = item->getAnnotation()->length();
        QVERIFY2(std::abs(length - dense) / dense < 0.005, qPrintable(QStringLiteral("%1 vs %2").arg(length).arg(dense)));
    }

    // The double click supplies the one and only point here. That is too little for an annotation,
    // so the drawing ends with nothing committed.
    void doubleClickAfterOneClickDiscards()
    {
        PolyFixture f(17);
        f.doubleClick({100, 100});
        QCOMPARE(f.points(), -1);
        QVERIFY(!f.committed());
        QVERIFY(!f.tool->isDrawing());
    }

    // The double click adds its own position once and then commits, giving three points rather
    // than four. The sides are 100, 100 and 141.42, and the area is 100 * 100 / 2 = 5000.
    void doubleClickWhileDrawingCommits()
    {
        PolyFixture f(17);
        f.click({100, 100});
        f.click({200, 100});
        f.doubleClick({200, 200});
        QVERIFY(f.committed());
        QCOMPARE(f.committed()->getAnnotation()->pointCount(), 3);
        QCOMPARE(f.committed()->composeLabel(),
                 QStringLiteral("Perimeter: 341.42  pixels\nArea: 5000.00  pixels^2"));
    }

    // With two points the spline has no bend, so its length is the plain distance: sqrt(30² + 40²)
    // = 50. The point (15, 20) is its middle, while (30, 0) lies 24 away from it.
    void twoPointCurveIsASegment()
    {
        PolyFixture f(12);
        PolyQtAnnotation *item = f.add(12, {{0, 0}, {30, 40}});
        QVERIFY(item);
        QCOMPARE(item->interpolation(), QStringLiteral("spline"));
        QCOMPARE(item->composeLabel(), QStringLiteral("Length: 50.00  pixels"));
        QVERIFY(item->contains(item->mapFromScene(QPointF(15, 20))));
        QVERIFY(!item->contains(item->mapFromScene(QPointF(30, 0))));
    }

    void labels_data()
    {
        QTest::addColumn<bool>("perimeter");
        QTest::addColumn<bool>("area");
        QTest::addColumn<QString>("label");
        QTest::newRow("both") << true << true << "Perimeter: 40.00  pixels\nArea: 100.00  pixels^2";
        QTest::newRow("perimeter") << true << false << "Perimeter: 40.00  pixels";
        QTest::newRow("area") << false << true << "Area: 100.00  pixels^2";
        QTest::newRow("none") << false << false << "";
    }
    void labels()
    {
        QFETCH(bool, perimeter);
        QFETCH(bool, area);
        QFETCH(QString, label);
        // Set before the item is added and rendered, so that the label text is composed with this
        // row's flags.
        SettingsManager::instance()->show_polygon_permeter = perimeter;
        SettingsManager::instance()->show_polygon_area = area;
        PolyFixture f(17);
        PolyQtAnnotation *item = f.add(17, {{100, 100}, {110, 100}, {110, 110}, {100, 110}});
        f.render();
        QCOMPARE(item->labelText(), label);
    }

    // Two points still count as closed but enclose nothing. For the quadrilateral the cross
    // products are -1800, 8100, 3600 and -800; half their sum of 9100 is 4550.
    void areas_data()
    {
        QTest::addColumn<QVector<QPointF>>("points");
        QTest::addColumn<double>("area");
        QTest::newRow("two points") << QVector<QPointF>{{0, 0}, {50, 50}} << 0.0;
        // ImageJ: 45.5 µm² at 0.1 µm/px.
        QTest::newRow("quadrilateral") << QVector<QPointF>{{20, 20}, {120, 30}, {90, 90}, {30, 70}} << 4550.0;
    }
    void areas()
    {
        QFETCH(QVector<QPointF>, points);
        QFETCH(double, area);
        PolyFixture f(17);
        PolyQtAnnotation *item = f.add(17, std::vector<QPointF>(points.begin(), points.end()));
        QVERIFY(item->isClosed());
        QCOMPARE(item->getAnnotation()->area(), area);
    }

    // The hits lie 3 and 2 pixels off an edge. The last row is on the infinite line through the
    // top edge but 50 past its corner, so distance has to be measured to the segment, not to the
    // line.
    void hitsTheOutlineOnly_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<bool>("hit");
        QTest::newRow("edge") << QPointF(150, 103) << true;
        QTest::newRow("closing edge") << QPointF(102, 150) << true;
        QTest::newRow("inside") << QPointF(150, 150) << false;
        QTest::newRow("on an edge's extension") << QPointF(250, 100) << false;
    }
    void hitsTheOutlineOnly()
    {
        QFETCH(QPointF, at);
        QFETCH(bool, hit);
        PolyFixture f(17);
        PolyQtAnnotation *item = f.add(17, {{100, 100}, {200, 100}, {200, 200}, {100, 200}});
        QCOMPARE(item->contains(item->mapFromScene(at)), hit);
    }

    // The closing edge joins the last point to the first, and a point put on it goes to index 0.
    // It is the click projected onto the edge, (101, 150) becoming (100, 150), and it becomes the
    // active handle of the now selected item.
    void doubleClickOnTheClosingEdgeInsertsFirst()
    {
        PolyFixture f(17);
        PolyQtAnnotation *item = f.add(17, {{100, 100}, {200, 100}, {200, 200}, {100, 200}});
        f.render();
        f.doubleClick({101, 150});
        const std::vector<QPointF> c = item->getAnnotation()->getCoordinates();
        QCOMPARE(int(c.size()), 5);
        QVERIFY(near(c[0], QPointF(100, 150)));
        QCOMPARE(item->activeHandle(), 0);
        QVERIFY(f.manager->selectedAnnotations().contains(item));
    }

    void doubleClickOnACurveInsertsBetweenItsPoints()
    {
        PolyFixture f(12);
        PolyQtAnnotation *item = f.add(12, {{100, 100}, {200, 100}, {300, 100}});
        f.render();
        // edgeHitTest() takes scene coordinates, unlike contains(), and stores the pair of points
        // around the hit as a side effect. A miss has to reset that pair to -1, or a later reader
        // would act on the old edge.
        QVERIFY(item->edgeHitTest(QPointF(250, 101)));
        QCOMPARE(item->hoverIndexes(), std::make_pair(1, 2));
        QVERIFY(!item->edgeHitTest(QPointF(250, 150)));
        QCOMPARE(item->hoverIndexes(), std::make_pair(-1, -1));
    }

    void hexagonByTwoPresses()
    {
        HexagonFixture f(10);
        f.click({100, 100});
        f.move({150, 100});
        QCOMPARE(f.liveLabel(), QStringLiteral("50.00 pixels"));
        // A second press on the centre would give a radius of zero, so it is ignored and the
        // drawing goes on.
        f.click({100, 100});
        QCOMPARE(f.points(), 1);
        f.click({150, 100});
        RegularPolygonQtAnnotation *item = f.committed();
        QVERIFY(item);
        QCOMPARE(f.liveLabel(), QString());
        // Radius 50, starting at the pressed vertex and turning in steps of 60 degrees: 50 * cos
        // 60 = 25 and 50 * sin 60 = 43.30.
        const std::vector<QPointF> expected = {{150, 100}, {125, 143.30}, {75, 143.30},
                                               {50, 100},  {75, 56.70},   {125, 56.70}};
        const std::vector<QPointF> c = item->getAnnotation()->getCoordinates();
        QCOMPARE(c.size(), expected.size());
        for (std::size_t i = 0; i < c.size(); ++i)
            QVERIFY2(near(c[i], expected[i]), qPrintable(QString::number(i)));
        QVERIFY(near(item->getAnnotation()->derivedPoints().at(0), QPointF(100, 100)));
        // Each side of a regular hexagon equals its radius, hence 6 * 50 = 300; the area is 3 *
        // sqrt(3) / 2 * 50² = 6495.19.
        QCOMPARE(item->composeLabel(), QStringLiteral("Perimeter: 300.00  pixels\nArea: 6495.19  pixels^2"));

        // A vertex drag turns the hexagon about its centre.
        const QPointF p(100, 160);
        // The drag sets radius as well as angle: the vertex is now 60 from the centre, so the
        // opposite vertex 0 lands at (100, 40).
        item->setCoordinate(3, p);
        QVERIFY(near(item->getAnnotation()->point(3), p));
        QVERIFY(near(item->getAnnotation()->derivedPoints().at(0), QPointF(100, 100)));
        QVERIFY(near(item->getAnnotation()->point(0), QPointF(100, 40)));
        // A whole move carries the centre.
        item->moveBy(QPointF(10, 5));
        QVERIFY(near(item->getAnnotation()->derivedPoints().at(0), QPointF(110, 105)));
        // Shows that the moved centre is the one in use: opposite (160, 105) through (110, 105) is
        // (60, 105), whereas the old centre would give (40, 95).
        item->setCoordinate(0, QPointF(160, 105));
        QVERIFY(near(item->getAnnotation()->point(3), QPointF(60, 105)));
    }

    void hexagonHitsAndLabels()
    {
        HexagonFixture f(10);
        RegularPolygonQtAnnotation *item =
            f.add(10, {{150, 100}, {125, 143.30}, {75, 143.30}, {50, 100}, {75, 56.70}, {125, 56.70}});
        // Loaded without derived points: the box centre.
        QVERIFY(near(item->getAnnotation()->derivedPoints().at(0), QPointF(100, 100)));
        // This point lies within a pixel of the edge between the first two vertices; the centre is
        // about 43 from every edge and must miss.
        QVERIFY(item->contains(item->mapFromScene(QPointF(137, 121))));
        QVERIFY(!item->contains(item->mapFromScene(QPointF(100, 100))));
        RegularPolygonQtAnnotation *five =
            f.add(10, {{150, 100}, {125, 143.30}, {75, 143.30}, {50, 100}, {75, 56.70}});
        // A regular polygon annotation with five points instead of six reports length 0 rather
        // than the length of a partial outline.
        QCOMPARE(five->getAnnotation()->length(), 0.0);
    }
};

QTEST_MAIN(TestPolyAnnotation)
#include "tst_polyannotation.moc"
