/*
 * Covers the circle defined by three rim points, from the previews while clicking to the labels,
 * hit areas and bounds of the finished item. Clicks run through the shared tool fixture, while the
 * geometry tests add items from given points. Hit distances and margins are fixed in screen
 * pixels, and the item learns the zoom from the painter, so those tests paint before they ask.
 * Unit, scale and the label switches are global and are set again before every test. Too few, too
 * many or collinear points are tested as well.
 */
#include "measuretoolfixture.h"

#include "annotation.h"
#include "annotationsettings.h"
#include "annotationtoolmanager.h"
#include "cgraphicstextitem.h"
#include "settingsmanager.h"
#include "threepointcircleannotation.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QKeyEvent>
#include <QtTest>

#include <cfloat>
#include <cmath>

using ORVIK::GLOBAL::SettingsManager;

namespace {

// Adds access to preview items, the label and the cursor to the shared fixture. Type number 6 is
// used for items added directly.
struct Fixture
    : AnnotationTest::MeasureToolFixture<ThreePointCircleAnnotationTool, ThreePointCircleQtAnnotation>
{
    Fixture() : MeasureToolFixture(ORVIK::MEASURE::SHAPE_THREE_POINT_CIRCLE) {}

    ThreePointCircleQtAnnotation *add(const std::vector<QPointF> &points)
    {
        return MeasureToolFixture::add(6, points);
    }
    // Sums the preview circles, lines and labels, so tests can check in one step that the previews
    // are gone.
    int aidCount() const
    {
        return aids<QGraphicsEllipseItem>().size() + aids<QGraphicsLineItem>().size()
               + aids<QGraphicsTextItemWithBackground>().size();
    }
    // Gives the item itself where position or stacking matters and not just the text. Null if no
    // live label is shown.
    QGraphicsTextItemWithBackground *liveLabelItem() const
    {
        const auto labels = aids<QGraphicsTextItemWithBackground>();
        return labels.isEmpty() ? nullptr : labels.first();
    }
    // Paints the item alone with the view zoom given.
    static void paintAt(QtAnnotation *item, qreal zoom)
    {
        // The picture is thrown away. It is painted for its side effect, that the item takes over
        // the zoom.
        QImage image(64, 64, QImage::Format_ARGB32);
        AnnotationTest::paintItem(item, &image, zoom);
    }
    // The cursor is read from the viewport, which is where a graphics view shows the cursors of
    // its items.
    Qt::CursorShape cursor() const
    {
        return view.viewport()->cursor().shape();
    }
};

// Rim points of the circle about (105, 105) of radius 7.07.
const QPoint kA(100, 100);
const QPoint kB(110, 100);
const QPoint kC(100, 110);

} // namespace

class TestThreePointCircleAnnotation : public QObject
{
    Q_OBJECT

private slots:
    // Type 6 has to be known both to the tool registry and to the item factory, independently of
    // the fixture.
    void initTestCase()
    {
        QVERIFY(dynamic_cast<ThreePointCircleAnnotationTool *>(AnnotationToolManager::instance().tool(6).get()));
        QVERIFY(AnnotationItemFactory::instance().isRegistered(6));
    }

    void init()
    {
        AnnotationTest::resetMeasureState();
        auto settings = SettingsManager::instance();
        // The labels test turns switches off in the shared settings, so they are turned on here
        // for the tests that expect four lines.
        settings->show_circle_rad = settings->show_circle_diameter = true;
        settings->show_circle_permeter = settings->show_circle_area = true;
    }

    void action()
    {
        Fixture f;
        QCOMPARE(f.actionTexts(), (QStringList{"threepointannotation", "ThreePointCircleAnnotation",
                                               "ThreePointCircleDistance", "threepointannotation", "kept"}));
    }

    void threeClicksWithPreviews()
    {
        Fixture f;
        f.click(kA);
        f.move(kB);
        QCOMPARE(f.liveLabel(), QStringLiteral("10.00 pixels"));
        // The line runs from the cursor back to the first point.
        QCOMPARE(f.aids<QGraphicsLineItem>().first()->line(), QLineF(QPointF(kB), QPointF(kA)));
        f.click(kB);
        f.move(kC);
        // The third point makes a right angle, so the radius is sqrt(50) = 7.07. From it follow
        // the diameter 14.14, the perimeter 2 * pi * 7.07 = 44.43 and the area pi * 50 = 157.08.
        QCOMPARE(f.liveLabel(), QStringLiteral("Radius:7.07  pixels\nDiameter:14.14  pixels\n"
                                               "Perimeter:44.43  pixels\nArea:157.08  pixels^2"));
        // The cursor position (100, 110) plus an offset of 20 in both directions.
        QCOMPARE(f.liveLabelItem()->pos(), QPointF(120, 130));
        // The largest float as stacking value keeps the label above items with ordinary values.
        QCOMPARE(f.liveLabelItem()->zValue(), double(FLT_MAX));
        const QRectF preview = f.aids<QGraphicsEllipseItem>().first()->rect();
        QCOMPARE(preview.center(), QPointF(105, 105));
        // With two points placed the line starts at the centre of the circle and no longer at the
        // cursor.
        QCOMPARE(f.aids<QGraphicsLineItem>().first()->line().p1(), QPointF(105, 105));

        f.click(kC);
        // The third click commits, and the previews have to be gone by the time it returns.
        QCOMPARE(f.aidCount(), 0);
        QCOMPARE(f.points(), -1);
        QVERIFY(!f.tool->isDrawing());
        ThreePointCircleQtAnnotation *item = f.committed();
        QVERIFY(item);
        QCOMPARE(item->getAnnotation()->name(), QStringLiteral("Annotation 1"));
        QCOMPARE(item->getAnnotation()->typeString(), QStringLiteral("Three Point Circle"));
        f.render();
        QCOMPARE(item->labelText(), QStringLiteral("Radius: 7.07  pixels\nDiameter: 14.14  pixels\n"
                                                   "Perimeter: 44.43  pixels\nArea: 157.08  pixels^2"));
        QVERIFY(item->labelItem() && item->labelItem()->isVisible());
        QCOMPARE(item->labelPos(), item->mapFromScene(QPointF(105, 105)));
    }

    // A click on the last point adds nothing. Otherwise the second click on kA would count as a
    // point and the first one on kB would complete a circle with two equal points.
    void repeatedPointIsIgnored()
    {
        Fixture f;
        f.click(kA);
        f.click(kA);
        QCOMPARE(f.points(), 1);
        f.click(kB);
        f.click(kB);
        QCOMPARE(f.points(), 2);
    }

    // The bits of the switches are 1 for radius, 2 for diameter, 4 for perimeter and 8 for area,
    // so 0xA asks for diameter and area.
    void labels_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<float>("scale");
        QTest::addColumn<int>("switches");
        QTest::addColumn<QString>("label");
        QTest::newRow("pixels, all") << 0 << 1.0f << 0xF
                                     << "Radius: 7.07  pixels\nDiameter: 14.14  pixels\n"
                                        "Perimeter: 44.43  pixels\nArea: 157.08  pixels^2";
        // Half of 7.07 pixels, at 0.5 µm per pixel.
        QTest::newRow("um radius") << 3 << 0.5f << 0x1 << "Radius: 3.54  µm";
        // The diameter is 141.4 µm or 0.14 mm. The area scales with the square: 157.08 * 100 =
        // 15708 µm^2, which is 0.0157 mm^2 and rounds to 0.02.
        QTest::newRow("mm diameter and area") << 2 << 10.0f << 0xA
                                              << "Diameter: 0.14  mm\nArea: 0.02  mm^2";
        // A scale of 0 gives no conversion, so pixels are shown although the unit is µm.
        QTest::newRow("no calibration") << 3 << 0.0f << 0x4 << "Perimeter: 44.43  pixels";
        QTest::newRow("none") << 0 << 1.0f << 0 << "";
    }
    void labels()
    {
        QFETCH(int, unit);
        QFETCH(float, scale);
        QFETCH(int, switches);
        QFETCH(QString, label);
        AnnotationTest::resetMeasureState(unit, scale);
        auto settings = SettingsManager::instance();
        settings->show_circle_rad = switches & 1;
        settings->show_circle_diameter = switches & 2;
        settings->show_circle_permeter = switches & 4;
        settings->show_circle_area = switches & 8;
        Fixture f;
        ThreePointCircleQtAnnotation *item = f.add({kA, kB, kC});
        f.render();
        QCOMPARE(item->labelText(), label);
        QVERIFY(item->labelItem());
        // The label item exists even for an empty text and is merely hidden.
        QCOMPARE(item->labelItem()->isVisible(), !label.isEmpty());
    }

    // A double click places its point and ends the drawing. As first or second point that leaves
    // too few and nothing is kept, as third point it completes the circle.
    void doubleClick_data()
    {
        QTest::addColumn<int>("clicksBefore");
        QTest::addColumn<int>("items");
        QTest::newRow("as first point") << 0 << 0;
        QTest::newRow("as second point") << 1 << 0;
        QTest::newRow("as third point") << 2 << 1;
    }
    void doubleClick()
    {
        QFETCH(int, clicksBefore);
        QFETCH(int, items);
        Fixture f;
        const QPoint points[] = {kA, kB, kC};
        for (int i = 0; i < clicksBefore; ++i) {
            f.click(points[i]);
            // Moves on to the next position, as a real mouse would before its next click, so the
            // previews exist when the double click comes.
            f.move(points[i + 1]);
        }
        f.doubleClick(points[clicksBefore]);
        QCOMPARE(f.manager->getItems().size(), items);
        QCOMPARE(f.points(), -1);
        QVERIFY(!f.tool->isDrawing());
        QCOMPARE(f.aidCount(), 0);
    }

    void escapeRemovesPreviewsAndItem()
    {
        Fixture f;
        f.click(kA);
        f.click(kB);
        f.move(kC);
        // The circle, the line and the live label.
        QCOMPARE(f.aidCount(), 3);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        f.tool->keyPressEvent(&escape);
        QCOMPARE(f.aidCount(), 0);
        QCOMPARE(f.points(), -1);
        QVERIFY(f.aids<ThreePointCircleQtAnnotation>().isEmpty());
        QVERIFY(f.manager->getItems().isEmpty());
    }

    // Destroys the manager in the middle of a drawing while the tool still exists. The scene
    // outlives both and must not keep the previews.
    void previewsLeaveWithTheManager()
    {
        Fixture f;
        f.click(kA);
        f.move(kB);
        QVERIFY(f.aidCount() > 0);
        f.manager.reset();
        QCOMPARE(f.aidCount(), 0);
    }

    // The position passed in is added as a point: the first call reaches two and is dropped, the
    // second reaches three and is committed.
    void finishAnnotation()
    {
        Fixture f;
        f.click(kA);
        f.tool->finishAnnotation(kB);
        QCOMPARE(f.points(), -1);
        QVERIFY(f.manager->getItems().isEmpty());
        f.click(kA);
        f.click(kB);
        f.move(kC);
        f.tool->finishAnnotation(kC);
        QCOMPARE(f.manager->getItems().size(), 1);
        QCOMPARE(f.aidCount(), 0);
        QCOMPARE(f.committed()->getAnnotation()->radius(), std::sqrt(50.0));
    }

    void hitsAtZoom_data()
    {
        QTest::addColumn<qreal>("zoom");
        QTest::newRow("1") << qreal(1);
        QTest::newRow("2") << qreal(2);
    }
    // The reach is 10 screen pixels, which is 10 / zoom in the scene. At zoom 2 that is 5, so 4.5
    // from the rim hits and 5.5 misses.
    void hitsAtZoom()
    {
        QFETCH(qreal, zoom);
        Fixture f;
        // Centre (300, 200), radius 100.
        ThreePointCircleQtAnnotation *item = f.add({{200, 200}, {300, 100}, {400, 200}});
        // Has to come before the hit tests, as they use the zoom of the last paint.
        Fixture::paintAt(item, zoom);
        auto hits = [&](QPointF scene) { return item->contains(item->mapFromScene(scene)); };
        QVERIFY(hits({400 + 9 / zoom, 200}));
        QVERIFY(!hits({400 + 11 / zoom, 200}));
        QVERIFY(hits({300, 300 - 9 / zoom}));
        QVERIFY(!hits({300, 300 - 11 / zoom}));
        // The centre can be grabbed too, with the same reach.
        QVERIFY(hits({300 + 9 / zoom, 200}));
        // Between centre and rim: at zoom 1 this is 42 from the centre and 58 from the rim, so the
        // inside of the circle is not a hit area.
        QVERIFY(!hits({300 + 30 / zoom, 200 + 30 / zoom}));

        // Just outside the third rim point, which has index 2, so a point is hovered and the hand
        // is shown.
        f.hover(item, {400 + 9 / zoom, 200});
        QVERIFY(item->isHandleHovered());
        QCOMPARE(item->hoverIndexes().first, 2);
        QCOMPARE(f.cursor(), Qt::PointingHandCursor);
        // The lowest part of the rim has no point nearby, so the whole circle is meant: no index,
        // and the cursor for moving.
        f.hover(item, {300, 300 + 9 / zoom});
        QVERIFY(!item->isHandleHovered());
        QCOMPARE(item->hoverIndexes().first, -1);
        QCOMPARE(f.cursor(), Qt::SizeAllCursor);
    }

    // The margin is 14.5 screen pixels, so it shrinks to 7.25 at zoom 2. The spot at x = 190 is
    // inside the left bound of 185.5 at zoom 1 and outside that of 192.75 at zoom 2.
    void boundsFollowTheZoom()
    {
        Fixture f;
        ThreePointCircleQtAnnotation *item = f.add({{200, 200}, {300, 100}, {400, 200}});
        Fixture::paintAt(item, 1);
        QCOMPARE(item->sceneBoundingRect(), QRectF(200, 100, 200, 200).adjusted(-14.5, -14.5, 14.5, 14.5));
        QCOMPARE(f.scene.items(QPointF(190, 200), Qt::IntersectsItemBoundingRect).contains(item), true);
        Fixture::paintAt(item, 2);
        QCOMPARE(item->sceneBoundingRect(), QRectF(200, 100, 200, 200).adjusted(-7.25, -7.25, 7.25, 7.25));
        // The scene index knows the smaller rectangle.
        QCOMPARE(f.scene.items(QPointF(190, 200), Qt::IntersectsItemBoundingRect).contains(item), false);
    }

    void wrongPointCountIsInert_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("1") << 1;
        QTest::newRow("2") << 2;
        QTest::newRow("4") << 4;
    }
    void wrongPointCountIsInert()
    {
        QFETCH(int, count);
        Fixture f;
        std::vector<QPointF> points;
        // The y values alternate between 100 and 107, so three or more of these points do not form
        // a straight line and the count alone makes the item inert.
        for (int i = 0; i < count; ++i)
            points.push_back(QPointF(100 + 10 * i, 100 + 7 * (i % 2)));
        ThreePointCircleQtAnnotation *item = f.add(points);
        f.render();
        QVERIFY(item->boundingRect().isEmpty());
        QVERIFY(!item->contains(item->mapFromScene(points[0])));
        QVERIFY(item->labelText().isEmpty());
        f.hover(item, points[0]);
        QImage image(200, 200, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so it is cleared before the colour is checked.
        image.fill(Qt::transparent);
        AnnotationTest::paintItem(item, &image);
        // The points in light red.
        QCOMPARE(image.pixel(0, 0), QColor(Qt::red).lighter(150).rgba());
    }

    // Three points on one line have no circle through them, and a plain division by zero would
    // give infinite or undefined bounds. A very large but finite circle is expected, and it still
    // gets a label.
    void collinearPointsGiveAFiniteCircle()
    {
        Fixture f;
        ThreePointCircleQtAnnotation *item = f.add({{100, 100}, {200, 100}, {300, 100}});
        f.render();
        const QRectF bounds = item->boundingRect();
        QVERIFY(std::isfinite(bounds.width()) && bounds.width() > 1e5);
        QVERIFY(std::isfinite(item->getAnnotation()->radius()));
        QVERIFY(!item->labelText().isEmpty());
    }
};

QTEST_MAIN(TestThreePointCircleAnnotation)
#include "tst_threepointcircleannotation.moc"
