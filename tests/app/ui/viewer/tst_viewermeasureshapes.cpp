/*
 * Draws circles and axis distances with simulated mouse clicks and checks their measurements, hit
 * areas and guide line. Tabs are shown one to one, so click positions are scene coordinates and
 * the expected lengths follow from them. AnnotationToolManager is a single registry shared by all
 * tabs: each test points it at a tab's annotation manager before choosing a tool there, and clears
 * it at the end.
 */
#include "testkit.h"

#include "viewermouse.h"

#include "annotation.h"
#include "annotationmanger.h"
#include "annotationservice.h"
#include "annotationtoolmanager.h"
#include "cdannotation.h"
#include "circleannotation.h"
#include "kxdataviewer.h"
#include "pictureviewer.h"
#include "qtannotation.h"
#include "settingsmanager.h"
#include "uimanager.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QtTest>

#include <memory>

using ORVIK::GLOBAL::SettingsManager;
using ORVIK::UI::KxDataViewer;
using ORVIK::UI::PictureViewer;

using namespace ViewerMouse;


class TestViewerMeasureShapes : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The settings object is shared by the whole process, so these values are set before each
        // test. With scale 1 a length comes out in scene units.
        auto settings = SettingsManager::instance();
        settings->length_unit = 0;
        settings->scale = 1.0f;
        settings->adjustments_active = false;
        settings->histogram_visible = false;
    }

    void circleAndAxisDistanceDrawnByMouse()
    {
        PictureViewer tab;
        showOneToOne(tab);
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        // Confirms the one-to-one mapping that the click positions and measured values below
        // depend on.
        QCOMPARE(tab.view()->mapToScene(QPoint(100, 100)), QPointF(100, 100));
        AnnotationToolManager::instance().setAnnotationManager(tab.annotationManager());

        makeCurrent(tab);
        tab.setAnnotationTool(5);
        click(tab, {100, 100});
        // The clicks are the centre and a point on the rim, so the radius is 10: the length is 2 x
        // pi x 10 = 62.83 and the area pi x 100 = 314.16.
        click(tab, {110, 100});
        tab.setAnnotationTool(34);
        click(tab, {100, 200});
        click(tab, {300, 210});

        const QList<QtAnnotation *> items = tab.annotationManager()->getItems();
        QCOMPARE(items.size(), 2);
        const std::shared_ptr<Annotation> circle = items[0]->getAnnotation();
        QCOMPARE(circle->getType(), 5);
        QCOMPARE(QString::number(circle->length(), 'f', 2), QStringLiteral("62.83"));
        QCOMPARE(QString::number(circle->area(), 'f', 2), QStringLiteral("314.16"));
        QCOMPARE(items[1]->getAnnotation()->getType(), 34);
        // Only the horizontal part counts: 300 - 100 = 200. The straight distance between the
        // clicks, 10 apart in y, would be about 200.25.
        QCOMPARE(items[1]->getAnnotation()->length(), 200.0);
        // The axis distance has no row: the text ends with the circle's CR LF.
        QCOMPARE(tab.annotationManager()->exportMeasurements(),
                 QStringLiteral("Annotation 1,Circle,62.83,314.16,10.00,20.00,,,,,\r\n"));

        // (110, 103) is about 10.4 from the centre, close enough to the rim to hit; (125, 100) is
        // 25 away and misses.
        QCOMPARE(itemAt<CircleQtAnnotation>(tab, {110, 103}), items[0]);
        QVERIFY(!itemAt<CircleQtAnnotation>(tab, {125, 100}));
        // The item can be hit at x = 300 far below both clicks, at y = 450, but not halfway
        // between them at x = 200.
        QCOMPARE(itemAt<CDQtAnnotation>(tab, {300, 450}), items[1]);
        QVERIFY(!itemAt<CDQtAnnotation>(tab, {200, 450}));
        // The registry outlives the local tab, so it is detached before the tab goes.
        AnnotationToolManager::instance().setAnnotationManager(nullptr);

        // Through the annotation file's object into another tab: the same
        // items, hit at the same points.
        PictureViewer loaded;
        showOneToOne(loaded);
        QVERIFY(QTest::qWaitForWindowExposed(&loaded));
        QVERIFY(loaded.annotationManager()->service()->load(tab.annotationManager()->service()->toJson(), 1, 1));
        // The items are counted only after load and buildFromModel have both run, in that order.
        loaded.annotationManager()->buildFromModel();
        QCOMPARE(loaded.annotationManager()->getItems().size(), 2);
        auto *circleAgain = itemAt<CircleQtAnnotation>(loaded, {110, 103});
        QVERIFY(circleAgain);
        QCOMPARE(circleAgain->shapeText(), QStringLiteral("Circle"));
        QVERIFY(!itemAt<CircleQtAnnotation>(loaded, {125, 100}));
        auto *cdAgain = itemAt<CDQtAnnotation>(loaded, {300, 450});
        QVERIFY(cdAgain);
        QCOMPARE(cdAgain->mode(), 0);
        QVERIFY(!itemAt<CDQtAnnotation>(loaded, {200, 450}));
    }

    // The tool belongs to the shared registry, but its guide line sits in the scene of the tab in
    // use. Closing that tab takes the line away, and the tool must notice and work again
    // elsewhere.
    void closingATabWithTheGuideLineShown()
    {
        PictureViewer first;
        showOneToOne(first);
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        AnnotationToolManager &registry = AnnotationToolManager::instance();
        auto *tool = dynamic_cast<CDAnnotationTool *>(registry.tool(34).get());
        QVERIFY(tool);
        {
            auto second = std::make_unique<PictureViewer>();
            showOneToOne(*second);
            QVERIFY(QTest::qWaitForWindowExposed(second.get()));
            registry.setAnnotationManager(second->annotationManager());
            makeCurrent(*second);
            second->setAnnotationTool(34);
            move(*second, {150, 150});
            QVERIFY(tool->guideLine());
            QCOMPARE(tool->guideLine()->scene(), second->view()->scene());
        }
        // The second tab and its scene ended with the block; a pointer still set here would refer
        // to a deleted item.
        QVERIFY(!tool->guideLine());
        registry.setAnnotationManager(first.annotationManager());
        makeCurrent(first);
        first.setAnnotationTool(34);
        move(first, {120, 150});
        QVERIFY(tool->guideLine());
        // The next move makes a new guide line, this time in the first tab's scene.
        QCOMPARE(tool->guideLine()->scene(), first.view()->scene());
        click(first, {120, 150});
        click(first, {220, 160});
        QCOMPARE(first.annotationManager()->getItems().size(), 1);
        // Again the horizontal part alone: 220 - 120 = 100, with the 10 in y ignored.
        QCOMPARE(first.annotationManager()->getItems()[0]->getAnnotation()->length(), 100.0);
        registry.setAnnotationManager(nullptr);
    }
};

TV_TEST_MAIN(TestViewerMeasureShapes)
#include "tst_viewermeasureshapes.moc"
