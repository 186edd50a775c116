/*
 * Checks the flag tool (type 14), which places a finished flag with a single press and never waits
 * for a second point. The flag is a polygon standing on that point, sized from the screen pixels
 * per centimetre in the settings and divided by the zoom seen when painting. Tests place flags or
 * build items directly, then check the outline, hit area, movement and cases with nothing to draw.
 */
#include "annotationtestsupport.h"

#include "annotation.h"
#include "annotationhosthooks.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtoolmanager.h"
#include "flagannotation.h"
#include "settingsmanager.h"
#include "testkit.h"

#include <QAction>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using ORVIK::GLOBAL::SettingsManager;

namespace {

struct Fixture : AnnotationTest::ToolFixture<FlagAnnotationTool>
{
    Fixture() : ToolFixture(14) {}
    // Returns the newest item, or null when the press placed nothing or the item is of another
    // class.
    FlagQtAnnotation *place(QPoint at)
    {
        press(at);
        return manager->getItems().isEmpty() ? nullptr
                                             : qobject_cast<FlagQtAnnotation *>(manager->getItems().last());
    }
};

} // namespace

class TestFlagAnnotation : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        AnnotationTest::resetToolTestState();
        // Fixes the flag's height and width at 38 scene pixels for zoom 1; the expected polygons
        // depend on it.
        SettingsManager::instance()->screen_pixels_per_cm = 38;
    }

    void action()
    {
        Fixture f;
        QCOMPARE(f.tool->name(), QStringLiteral("flagannotation"));
        QAction *action = f.tool->getToolAction();
        QCOMPARE(action->text(), QStringLiteral("FlagAnnotation"));
        QCOMPARE(action->toolTip(), QStringLiteral("Flag"));
        QVERIFY(AnnotationItemFactory::instance().isRegistered(14));
    }

    void oneClickPlacesOneFlag()
    {
        Fixture f;
        FlagQtAnnotation *item = f.place({100, 100});
        QVERIFY(item);
        QVERIFY(!f.tool->isDrawing());
        QVERIFY(!f.manager->generatingAnnotation());
        // From the foot at (100, 100) the pole rises 38 to y = 62, the pennant reaches 38 to the
        // right and slopes back to half height at 81, and the pole is 3 wide.
        QCOMPARE(item->mapToScene(item->flagPolygon()),
                 QPolygonF({{100, 100}, {100, 62}, {138, 62}, {103, 81}, {103, 100}}));
        QCOMPARE(f.place({300, 300})->getAnnotation()->point(0), QPointF(300, 300));
        QCOMPARE(f.manager->getItems().size(), 2);
    }

    void keepsItsScreenSize()
    {
        Fixture f;
        FlagQtAnnotation *item = f.place({100, 100});
        AnnotationTest::RecordingDevice device;
        // Painting is what tells the item its zoom. At 2.0 the item lengths halve, 38 to 19 and 3
        // to 1.5, so the size on screen stays the same. The half height is expected as 9, not 9.5.
        AnnotationTest::paintItem(item, &device, 2.0);
        QCOMPARE(item->flagZoom(), 2.0f);
        QCOMPARE(item->flagPolygon(), QPolygonF({{0, 0}, {0, -19}, {19, -19}, {1.5, -9}, {1.5, 0}}));
        QCOMPARE(item->boundingRect(), QRectF(0, -19, 19, 19));
        QVERIFY(!item->labelItem());
    }

    // Points are in item coordinates with the foot at the origin. (20, -10) lies within the
    // bounding rectangle but below the sloping edge, so a hit test on the rectangle alone would
    // fail this row.
    void hitInsideThePolygon_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<bool>("hit");
        QTest::newRow("pennant") << QPointF(20, -30) << true;
        QTest::newRow("pole") << QPointF(1, -5) << true;
        QTest::newRow("under the pennant") << QPointF(20, -10) << false;
    }
    void hitInsideThePolygon()
    {
        QFETCH(QPointF, at);
        QFETCH(bool, hit);
        Fixture f;
        FlagQtAnnotation *item = f.place({100, 100});
        QCOMPARE(item->contains(at), hit);
    }

    void moveAnnouncesNoChange()
    {
        Fixture f;
        FlagQtAnnotation *item = f.place({100, 100});
        // The spy is attached after placing, so it counts signals from the move alone. The stored
        // point and the item position must both change without annotationChanged being emitted.
        QSignalSpy changed(item, &QtAnnotation::annotationChanged);
        item->moveBy(QPointF(10, -5));
        QCOMPARE(changed.size(), 0);
        QCOMPARE(item->getAnnotation()->point(0), QPointF(110, 95));
        QCOMPARE(item->pos(), QPointF(110, 95));
        QCOMPARE(item->mapToScene(item->flagPolygon()).first(), QPointF(110, 95));
    }

    // A missing point and a screen size of zero or below must each leave an empty polygon, empty
    // bounds, no hit and nothing painted.
    void degenerateFlags_data()
    {
        QTest::addColumn<int>("perCm");
        QTest::addColumn<bool>("withPoint");
        QTest::newRow("no point") << 38 << false;
        QTest::newRow("no screen size") << 0 << true;
        QTest::newRow("negative screen size") << -5 << true;
    }
    void degenerateFlags()
    {
        QFETCH(int, perCm);
        QFETCH(bool, withPoint);
        SettingsManager::instance()->screen_pixels_per_cm = perCm;
        Fixture f;
        auto annotation = std::make_shared<Annotation>();
        annotation->setType(14);
        if (withPoint)
            annotation->setCoordinates({QPointF(50, 50)});
        // Lives on the stack after the fixture, so it is destroyed before the manager it was
        // given.
        FlagQtAnnotation item(annotation, f.manager.get());
        AnnotationTest::RecordingDevice device;
        AnnotationTest::paintItem(&item, &device);
        QVERIFY(item.flagPolygon().isEmpty());
        QVERIFY(item.boundingRect().isEmpty());
        QVERIFY(!item.contains(QPointF(0, 0)));
        QCOMPARE(device.engine.otherCalls, 0);
    }
};

TV_TEST_MAIN(TestFlagAnnotation)
#include "tst_flagannotation.moc"
