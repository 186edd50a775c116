/*
 * Checks the geometry behind picking an annotation: whether a point lies close enough to an edge,
 * and which vertex is nearest to it. Qt Test runs a function once per row of the _data function
 * that shares its name. The calls are static and take plain points, so no scene or view is needed.
 */
#include "annotationhittest.h"

#include <QtTest>

#include <vector>

class TestAnnotationHitTest : public QObject
{
    Q_OBJECT

private slots:
    void edge_data()
    {
        QTest::addColumn<QPointF>("a");
        QTest::addColumn<QPointF>("b");
        QTest::addColumn<QPointF>("q");
        QTest::addColumn<bool>("hit");
        const QPointF a(100, 100), b(200, 100);
        QTest::newRow("on the edge") << a << b << QPointF(150, 100) << true;
        QTest::newRow("within d above") << a << b << QPointF(150, 91) << true;
        // The limit is strict: this point is exactly 10 from the edge and misses, while the one
        // above is 9 away and hits.
        QTest::newRow("d away") << a << b << QPointF(150, 110) << false;
        QTest::newRow("beyond the end, unclamped") << a << b << QPointF(204, 101) << true;
        QTest::newRow("far beyond the end") << a << b << QPointF(260, 100) << false;
        QTest::newRow("before the start") << a << b << QPointF(96, 99) << true;
        // A zero-length edge has no direction, so even a point lying on it must miss.
        QTest::newRow("zero length") << a << a << QPointF(100, 100) << false;
        QTest::newRow("vertical") << QPointF(50, 0) << QPointF(50, 300) << QPointF(56, 150) << true;
        // The distance here is |x - y| / sqrt(2): about 7.07 for this row, a hit, and about 14.1
        // for the next, a miss.
        QTest::newRow("diagonal") << QPointF(0, 0) << QPointF(100, 100) << QPointF(55, 45) << true;
        QTest::newRow("diagonal off") << QPointF(0, 0) << QPointF(100, 100) << QPointF(60, 40) << false;
    }
    void edge()
    {
        QFETCH(QPointF, a);
        QFETCH(QPointF, b);
        QFETCH(QPointF, q);
        QFETCH(bool, hit);
        double d2 = -1;
        QCOMPARE(AnnotationHitTest::edgeHit(a, b, q, 10, &d2), hit);
        QCOMPARE(AnnotationHitTest::edgeHit(b, a, q, 10), hit);
        if (hit)
            QVERIFY(d2 >= 0 && d2 < 100);
    }

    void nearestVertex_data()
    {
        QTest::addColumn<QPointF>("q");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<int>("index");
        QTest::newRow("on the first") << QPointF(10, 10) << 1.0 << 0;
        QTest::newRow("nearer the second") << QPointF(16, 10) << 1.0 << 1;
        QTest::newRow("equal: the first") << QPointF(15, 10) << 1.0 << 0;
        QTest::newRow("too far") << QPointF(10, 25) << 1.0 << -1;
        // The tolerance is divided by the zoom: 10 / 2 = 5, so 6 away misses; at 0.5 it is 20, so
        // 18 away hits.
        QTest::newRow("too far at zoom 2") << QPointF(10, 16) << 2.0 << -1;
        QTest::newRow("near at zoom 0.5") << QPointF(10, 28) << 0.5 << 0;
    }
    void nearestVertex()
    {
        QFETCH(QPointF, q);
        QFETCH(double, zoom);
        QFETCH(int, index);
        const std::vector<QPointF> points = {{10, 10}, {20, 10}, {200, 200}};
        QCOMPARE(AnnotationHitTest::nearestVertex(points, q, zoom, 10), index);
    }

    void noPointsNoVertex()
    {
        QCOMPARE(AnnotationHitTest::nearestVertex({}, QPointF(0, 0), 1, 10), -1);
    }
};

QTEST_MAIN(TestAnnotationHitTest)
#include "tst_annotationhittest.moc"
