/*
 * Draws a four-corner polygon and a hexagon with simulated mouse clicks in a PictureViewer tab,
 * then checks their measurements, export text and hit testing. The annotations then travel as JSON
 * into a second tab, where items are rebuilt from the model and one hexagon vertex is moved.
 * Drawing goes through the AnnotationToolManager singleton, which must point at the tab's
 * annotation manager before the first click.
 */
#include "testkit.h"

#include "viewermouse.h"

#include "annotation.h"
#include "annotationmanger.h"
#include "annotationservice.h"
#include "annotationtoolmanager.h"
#include "polyannotation.h"
#include "regularpolygonannotation.h"
#include "kxdataviewer.h"
#include "pictureviewer.h"
#include "qtannotation.h"
#include "settingsmanager.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QtTest>

#include <cmath>
#include <memory>

using ORVIK::GLOBAL::SettingsManager;
using ORVIK::UI::KxDataViewer;
using ORVIK::UI::PictureViewer;

using namespace ViewerMouse;


class TestViewerPolygons : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        auto settings = SettingsManager::instance();
        // The expected texts depend on these shared settings: with unit 0 and scale 1 the lengths
        // come out in pixels.
        settings->length_unit = 0;
        settings->scale = 1.0f;
        settings->adjustments_active = false;
        settings->histogram_visible = false;
        settings->show_polygon_permeter = true;
        settings->show_polygon_area = true;
    }

    void polygonAndHexagonDrawnByMouse()
    {
        PictureViewer tab;
        showOneToOne(tab);
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        // At twice the size: the fourth corner lies 20 view pixels from the
        // first, beyond the 12 that close the polygon; (103, 102) within them.
        tab.view()->setTransform(QTransform::fromScale(2, 2));
        tab.view()->centerOn(160, 120);
        auto at = [&](double x, double y) { return tab.view()->mapFromScene(QPointF(x, y)); };
        // mapFromScene rounds to whole view pixels. These checks make sure the corners map back
        // exactly, as a rounded click would change the 40.00 and 100.00 expected below.
        QCOMPARE(tab.view()->mapToScene(at(100, 100)), QPointF(100, 100));
        QCOMPARE(tab.view()->mapToScene(at(110, 110)), QPointF(110, 110));
        AnnotationToolManager::instance().setAnnotationManager(tab.annotationManager());

        tab.setAnnotationTool(17);
        // The fifth click is sqrt(9 + 4) * 2, about 7.2 view pixels, from the first corner, so it
        // closes the polygon without adding a point.
        for (QPoint p : {at(100, 100), at(110, 100), at(110, 110), at(100, 110), at(103, 102)})
            click(tab, p);
        // The centre is the polygon's corner: Alt draws instead of picking it.
        tab.setAnnotationTool(10);
        click(tab, at(100, 100), Qt::AltModifier);
        click(tab, at(150, 100));

        const QList<QtAnnotation *> items = tab.annotationManager()->getItems();
        QCOMPARE(items.size(), 2);
        auto *polygon = qobject_cast<PolyQtAnnotation *>(items[0]);
        QVERIFY(polygon);
        QCOMPARE(polygon->getAnnotation()->pointCount(), 4);
        QVERIFY(polygon->isClosed());
        QCOMPARE(polygon->composeLabel(), QStringLiteral("Perimeter: 40.00  pixels\nArea: 100.00  pixels^2"));
        QCOMPARE(items[1]->getAnnotation()->getType(), 10);
        // A square of side 10 gives 40 and 100. The hexagon's radius is 50, so its perimeter is 6
        // * 50 = 300 and its area 1.5 * sqrt(3) * 2500 = 6495.19.
        QCOMPARE(tab.annotationManager()->exportMeasurements(),
                 QStringLiteral("Annotation 1,NoRegularPolygon,40.00,100.00,,,,,,,\r\n"
                                "Annotation 2,Polygon,300.00,6495.19,,,,,,,"));
        QCOMPARE(itemAt<PolyQtAnnotation>(tab, at(105, 101)), polygon);
        // This point is outside the square but inside the hexagon, so the lookup has to tell the
        // two kinds of item apart.
        QVERIFY(!itemAt<PolyQtAnnotation>(tab, at(125, 105)));
        AnnotationToolManager::instance().setAnnotationManager(nullptr);

        // Saved and loaded into another tab: a vertex drag still turns the
        // hexagon about its centre.
        PictureViewer loaded;
        showOneToOne(loaded);
        QVERIFY(QTest::qWaitForWindowExposed(&loaded));
        QVERIFY(loaded.annotationManager()->service()->load(tab.annotationManager()->service()->toJson(), 1, 1));
        loaded.annotationManager()->buildFromModel();
        const QList<QtAnnotation *> again = loaded.annotationManager()->getItems();
        QCOMPARE(again.size(), 2);
        QVERIFY(qobject_cast<PolyQtAnnotation *>(again[0]));
        auto *hexagon = qobject_cast<RegularPolygonQtAnnotation *>(again[1]);
        QVERIFY(hexagon);
        // The new place is 70 from the centre (100, 100), so all six vertices must move from
        // radius 50 to 70.
        hexagon->setCoordinate(2, QPointF(100, 170));
        const std::shared_ptr<Annotation> a = hexagon->getAnnotation();
        QCOMPARE(a->point(2), QPointF(100, 170));
        for (int i = 0; i < 6; ++i)
            QVERIFY2(std::abs(QLineF(a->point(i), QPointF(100, 100)).length() - 70) < 1e-6, qPrintable(QString::number(i)));
    }
};

QTEST_MAIN(TestViewerPolygons)
#include "tst_viewerpolygons.moc"
