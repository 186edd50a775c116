/*
 * Checks the behaviour that annotation items inherit from QtAnnotation: position, change signals,
 * label, selection handles, hover cursors, colour and unit suffix, plus the group object and the
 * text item with a background. Most tests build an Annotation with annotationOf(), wrap it in a
 * PlainItem and act on the item directly. Painting matters to the order of calls, since the label
 * is created by the first paint and its text is refreshed by a later one. Paints go to a recording
 * device, so drawn rectangles and pens can be compared as numbers. Global annotation and unit
 * settings are reset before each test and data row.
 */
#include "testkit.h"

#include "annotation.h"
#include "annotationgroup.h"
#include "annotationsettings.h"
#include "annotationtestsupport.h"
#include "cgraphicstextitem.h"
#include "qgraphicstextitemwithbackground.h"
#include "qtannotation.h"
#include "qtannotationgroup.h"
#include "settingsmanager.h"

#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsView>
#include <QSignalSpy>

using AnnotationTest::PlainItem;
using AnnotationTest::RecordingDevice;
using ORVIK::GLOBAL::SettingsManager;

namespace {

// The caller shares ownership with the item, so a test that keeps the pointer can change the
// annotation or read its flags behind the item's back.
std::shared_ptr<Annotation> annotationOf(int type, std::vector<QPointF> points)
{
    auto a = std::make_shared<Annotation>();
    a->setType(type);
    a->setCoordinates(points);
    return a;
}

// Delivers the event synchronously through the item's scene, so the item must have been added to
// one. The modifiers travel in the event itself; the real keyboard state is not touched.
void hover(QGraphicsItem *item, QEvent::Type type, Qt::KeyboardModifiers modifiers = {})
{
    QGraphicsSceneHoverEvent event(type);
    event.setModifiers(modifiers);
    item->scene()->sendEvent(item, &event);
}

} // namespace

class TestQtAnnotation : public QObject
{
    Q_OBJECT

private slots:
    // An item whose margin keeps its screen size tells the scene when a new
    // zoom grows its bounds, so the scene finds it in the grown part.
    void zoomChangeAnnouncesTheBounds()
    {
        // The margin is 10 screen pixels, so in scene units it doubles when the zoom halves. With
        // corners at 100 and 120 the bounds span 90 to 130 at zoom 1 and 80 to 140 at zoom 0.5,
        // and 138 is inside the second span alone.
        struct ZoomItem : PlainItem
        {
            using PlainItem::PlainItem;
            QRectF boundingRect() const override
            {
                const qreal margin = 10.0 / qreal(m_zoom);
                return QRectF(QPointF(0, 0), mapFromScene(QPointF(120, 120)))
                    .adjusted(-margin, -margin, margin, margin);
            }
        };
        // A scene without a set rectangle grows it only by announced bounds.
        QGraphicsScene scene;
        // The scene takes ownership in addItem(), which is why items placed in a scene are
        // allocated with new and not deleted here.
        auto *item = new ZoomItem(annotationOf(3, {QPointF(100, 100), QPointF(120, 120)}), nullptr);
        scene.addItem(item);
        AnnotationTest::RecordingDevice device;
        AnnotationTest::paintItem(item, &device, 1.0); // makes the label
        QVERIFY(!scene.sceneRect().contains(QPointF(138, 138)));
        AnnotationTest::paintItem(item, &device, 0.5);
        QVERIFY(scene.sceneRect().contains(QPointF(138, 138)));
        AnnotationTest::paintItem(item, &device, 1.0);
        // A zoom change of half a percent is ignored and the stored value stays at 1.0, so tiny
        // differences do not announce new bounds.
        AnnotationTest::paintItem(item, &device, 1.005);
        QCOMPARE(item->zoom(), 1.0f);
    }

    // Unit 0 with scale 1 means plain pixels. Tests that alter the global settings rely on this
    // running before the next row.
    void init()
    {
        resetAnnotationSettings();
        SettingsManager::instance()->length_unit = 0;
        SettingsManager::instance()->scale = 1.0f;
    }

    // A new item sits at its first point, and -1 stands for no active handle and no hovered edge.
    // There is no label yet, so code that runs before the first paint must expect null from
    // labelItem().
    void constructionTakesStyleAndPosition()
    {
        annotationSettings().lineWidth = 4.7;
        annotationSettings().lineStyle = Qt::DashLine;
        PlainItem item(annotationOf(3, {QPointF(10, 20), QPointF(30, 40)}), nullptr);
        QCOMPARE(item.pos(), QPointF(10, 20));
        QVERIFY(item.flags() & QGraphicsItem::ItemIsSelectable);
        QVERIFY(item.acceptHoverEvents());
        QCOMPARE(item.toolTip(), QStringLiteral("Alt to label"));
        QCOMPARE(item.activeHandle(), -1);
        QVERIFY(!item.isFinished());
        QVERIFY(!item.labelItem());
        QCOMPARE(item.hoverIndexes(), std::make_pair(-1, -1));
    }

    // The item's position follows point 0. Moving it by (5, -3) gives (15, 17), and inserting at 0
    // makes the new point the position, while appending leaves the position alone. The operation
    // numbers match the switch in the test below.
    void pointChangesMoveTheItem_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QPointF>("position");
        QTest::addColumn<int>("points");
        QTest::newRow("moveCoordinateBy 0") << 0 << QPointF(15, 17) << 2;
        QTest::newRow("moveCoordinateBy out of range") << 1 << QPointF(10, 20) << 2;
        QTest::newRow("moveBy") << 2 << QPointF(11, 22) << 2;
        QTest::newRow("setCoordinate 0") << 3 << QPointF(-4, 5) << 2;
        QTest::newRow("appendPoint") << 4 << QPointF(10, 20) << 3;
        QTest::newRow("insertCoordinate at 0") << 5 << QPointF(1, 1) << 3;
        QTest::newRow("setCoordinates") << 6 << QPointF(7, 8) << 1;
    }

    void pointChangesMoveTheItem()
    {
        QFETCH(int, operation);
        QFETCH(QPointF, position);
        QFETCH(int, points);
        PlainItem item(annotationOf(3, {QPointF(10, 20), QPointF(30, 40)}), nullptr);
        // Stores the hook counter as it stands when the signal arrives. A hook that ran after the
        // signal would leave 0 here, and a second signal would add a second entry.
        QList<int> order;
        connect(&item, &QtAnnotation::annotationChanged, this,
                [&](QtAnnotation *sender) {
                    QCOMPARE(sender, &item);
                    order << item.hooks;
                });
        switch (operation) {
        case 0: item.moveCoordinateBy(0, QPointF(5, -3)); break;
        // Index 7 does not exist, so points and position stay as they were, yet the hook and the
        // signal still run once like for the other operations.
        case 1: item.moveCoordinateBy(7, QPointF(5, -3)); break;
        case 2: item.moveBy(QPointF(1, 2)); break;
        case 3: item.setCoordinate(0, QPointF(-4, 5)); break;
        case 4: item.appendPoint(50.0f, 60.0f); break;
        case 5: item.insertCoordinate(0, QPointF(1, 1)); break;
        case 6: item.setCoordinates({QPointF(7, 8)}); break;
        }
        QCOMPARE(item.pos(), position);
        QCOMPARE(item.getAnnotation()->pointCount(), points);
        // The hook runs before the signal, once per change.
        QCOMPARE(order, QList<int>{1});
    }

    // The third constructor argument scales annotation coordinates to the item position: (10, 20)
    // * 0.5 = (5, 10). The offset passed to moveCoordinateBy() is in annotation coordinates, so
    // (2, 2) gives (12, 22) and then (6, 11).
    void coordinateScaleMultipliesThePosition()
    {
        auto a = annotationOf(3, {QPointF(10, 20)});
        class Half : public QtAnnotation
        {
        public:
            explicit Half(std::shared_ptr<Annotation> a) : QtAnnotation(std::move(a), nullptr, 0.5f) {}
            QRectF boundingRect() const override { return QRectF(); }
        } half(a);
        QCOMPARE(half.pos(), QPointF(5, 10));
        half.moveCoordinateBy(0, QPointF(2, 2));
        QCOMPARE(half.pos(), QPointF(6, 11));
    }

    // An item may be built on a null annotation. Its change methods then have no point to alter
    // but still emit the signal, and the paint colour falls back to a fixed one.
    void withoutAnnotationOnlyTheSignal()
    {
        PlainItem item(nullptr, nullptr);
        QSignalSpy changed(&item, &QtAnnotation::annotationChanged);
        item.moveBy(QPointF(1, 1));
        item.appendPoint(QPointF(3, 3));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(item.paintColor(), QColor(QStringLiteral("#F4FA58")));
    }

    void activeHandleInRange()
    {
        PlainItem item(annotationOf(3, {QPointF(0, 0), QPointF(1, 1)}), nullptr);
        QSignalSpy changed(&item, &QtAnnotation::annotationChanged);
        item.setActiveHandle(1);
        QCOMPARE(item.activeHandle(), 1);
        // Two points allow indexes 0 and 1. An index beyond them is ignored and keeps the previous
        // handle instead of clearing it; changing the handle is not a change of the annotation, so
        // no signal follows.
        item.setActiveHandle(2);
        QCOMPARE(item.activeHandle(), 1);
        item.clearActiveHandle();
        QCOMPARE(item.activeHandle(), -1);
        QCOMPARE(changed.count(), 0);
    }

    // Finishing goes through the same hook and signal as a point change, so listeners also hear of
    // it when no coordinate has moved.
    void finishSetsTheFlag()
    {
        PlainItem item(annotationOf(3, {QPointF(0, 0)}), nullptr);
        QSignalSpy changed(&item, &QtAnnotation::annotationChanged);
        item.finish();
        QVERIFY(item.isFinished());
        QCOMPARE(item.hooks, 1);
        QCOMPARE(changed.count(), 1);
    }

    // The argument is the state before the change: selecting sends false and deselecting sends
    // true. A receiver that wants the new state has to negate it.
    void selectionSignalCarriesTheOldState()
    {
        QGraphicsScene scene;
        auto *item = new PlainItem(annotationOf(3, {QPointF(0, 0), QPointF(5, 5)}), nullptr);
        scene.addItem(item);
        QSignalSpy spy(item, &QtAnnotation::selectdStatusChanged);
        item->setSelected(true);
        item->setSelected(false);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toBool(), false);
        QCOMPARE(spy.at(1).at(0).toBool(), true);
    }

    // The first row shows the label and the others each change one condition from it. Types 8, 32,
    // 33 and 37 hide it even though labels are on, enabled and have text.
    void labelVisibility_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("showLabels");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("visible");
        QTest::newRow("line") << 3 << true << true << "L" << true;
        QTest::newRow("point-line distance") << 8 << true << true << "L" << false;
        QTest::newRow("concentric") << 32 << true << true << "L" << false;
        QTest::newRow("three-point concentric") << 33 << true << true << "L" << false;
        QTest::newRow("offset") << 37 << true << true << "L" << false;
        QTest::newRow("labels off") << 3 << false << true << "L" << false;
        QTest::newRow("label disabled") << 3 << true << false << "L" << false;
        QTest::newRow("empty text") << 3 << true << true << "" << false;
    }

    void labelVisibility()
    {
        QFETCH(int, type);
        QFETCH(bool, showLabels);
        QFETCH(bool, enabled);
        QFETCH(QString, text);
        QFETCH(bool, visible);
        annotationSettings().showLabels = showLabels;
        QGraphicsScene scene;
        auto *item = new PlainItem(annotationOf(type, {QPointF(0, 0), QPointF(5, 5)}), nullptr);
        scene.addItem(item);
        // QString("") is empty but not null, so a null check on the override would still see it as
        // set.
        item->labelOverride = text.isEmpty() ? QString("") : text;
        item->setLabelEnabled(enabled);
        RecordingDevice device;
        AnnotationTest::paintItem(item, &device);
        // The label exists in every row, including those where it is hidden, so visibility is what
        // has to be tested, not the pointer. Ignoring transformations keeps its text the same size
        // on screen at any zoom.
        QVERIFY(item->labelItem());
        QCOMPARE(item->labelItem()->parentItem(), item);
        QVERIFY(item->labelItem()->flags() & QGraphicsItem::ItemIgnoresTransformations);
        QCOMPARE(item->labelItem()->isVisible(), visible);
    }

    void labelTextOnlyWhenDirty()
    {
        QGraphicsScene scene;
        auto a = annotationOf(3, {QPointF(0, 0), QPointF(5, 5)});
        auto *item = new PlainItem(a, nullptr);
        scene.addItem(item);
        RecordingDevice device;
        item->labelOverride = QStringLiteral("first");
        AnnotationTest::paintItem(item, &device);
        QCOMPARE(item->labelItem()->toPlainText(), QStringLiteral("first"));
        // Painting clears the dirty flag once the text has been taken over. The flag lives in the
        // annotation, not in the item.
        QVERIFY(!a->isLabelDirty());
        item->labelOverride = QStringLiteral("second");
        // Moving the label anchor does not mark the text dirty, so the next paint keeps "first"
        // although the override has changed.
        item->setLabelPos(QPointF(3, 4));
        AnnotationTest::paintItem(item, &device);
        QCOMPARE(item->labelItem()->toPlainText(), QStringLiteral("first"));
        item->moveCoordinateBy(1, QPointF(1, 0)); // recomputes: dirty
        AnnotationTest::paintItem(item, &device);
        QCOMPARE(item->labelItem()->toPlainText(), QStringLiteral("second"));
        QCOMPARE(item->labelItem()->anchor(), QPointF(3, 4));
        // The label's own position (user dragged) stays.
        QCOMPARE(item->labelItem()->pos(), QPointF(0, 0));
    }

    void labelFontAndColour()
    {
        QGraphicsScene scene;
        auto *item = new PlainItem(annotationOf(3, {QPointF(0, 0), QPointF(5, 5)}), nullptr);
        scene.addItem(item);
        // A colour set before the first paint is lost, because the label then takes its colour
        // from the settings when it is created. Once the label exists, colour and font apply at
        // once without another paint.
        item->setLabelColor(Qt::green); // no label yet: not kept
        RecordingDevice device;
        AnnotationTest::paintItem(item, &device);
        QCOMPARE(item->labelItem()->defaultTextColor(), annotationSettings().textColor);
        item->setLabelColor(Qt::green);
        QCOMPARE(item->labelItem()->defaultTextColor(), QColor(Qt::green));
        QFont font(QStringLiteral("DejaVu Sans"), 17);
        item->setLabelFont(font);
        QCOMPARE(item->labelItem()->font().pointSize(), 17);
    }

    void handlesOfASelectedItem_data()
    {
        QTest::addColumn<qreal>("zoom");
        QTest::newRow("1:1") << 1.0;
        QTest::newRow("zoom 4") << 4.0;
    }

    void handlesOfASelectedItem()
    {
        QFETCH(qreal, zoom);
        QGraphicsScene scene;
        auto a = annotationOf(3, {QPointF(10, 10), QPointF(30, 20)});
        auto *item = new PlainItem(a, nullptr);
        scene.addItem(item);
        // PlainItem draws no rectangles of its own, so whatever the device records after selection
        // is a handle.
        RecordingDevice unselected;
        AnnotationTest::paintItem(item, &unselected, zoom);
        QVERIFY(unselected.engine.rects.isEmpty());

        item->setSelected(true);
        RecordingDevice device;
        AnnotationTest::paintItem(item, &device, zoom);
        const auto handles = a->handles();
        QCOMPARE(device.engine.rects.size(), int(handles.size()));
        // Handles keep a size of 6 screen pixels with a pen 1 pixel wide. At zoom 4 that means
        // half = 0.75, a side of 1.5 and a pen of 0.25 in item units.
        const qreal half = 3.0 / zoom;
        for (int i = 0; i < int(handles.size()); ++i) {
            // The annotation gives its handles in scene coordinates, while painting happens in
            // item coordinates relative to the first point.
            const QPointF c = item->mapFromScene(handles[size_t(i)]);
            QCOMPARE(device.engine.rects[i], QRectF(c.x() - half, c.y() - half, 2 * half, 2 * half));
            QCOMPARE(device.engine.rectPens[i].widthF(), 1.0 / zoom);
            QCOMPARE(device.engine.rectPens[i].color(), QColor(0, 0, 0));
        }
    }

    void hoverCursors()
    {
        QGraphicsScene scene;
        QGraphicsView view(&scene);
        // This is the cursor that entering the item must remember and leaving it must bring back.
        view.viewport()->setCursor(Qt::PointingHandCursor);
        auto *item = new PlainItem(annotationOf(3, {QPointF(0, 0), QPointF(5, 5)}), nullptr);
        scene.addItem(item);
        hover(item, QEvent::GraphicsSceneHoverEnter);
        QCOMPARE(view.viewport()->cursor().shape(), Qt::SizeAllCursor);
        // Overwrites the cursor to show that a move over an unfinished item leaves it alone, since
        // the tool that is still drawing may have set it.
        view.viewport()->setCursor(Qt::ArrowCursor);
        hover(item, QEvent::GraphicsSceneHoverMove);
        QCOMPARE(view.viewport()->cursor().shape(), Qt::ArrowCursor); // not finished
        item->finish();
        hover(item, QEvent::GraphicsSceneHoverMove);
        QCOMPARE(view.viewport()->cursor().shape(), Qt::SizeAllCursor);
        // Over a handle, Alt gives the cross cursor; adding Shift returns to the move cursor.
        item->setHandleHovered(true);
        hover(item, QEvent::GraphicsSceneHoverMove, Qt::AltModifier);
        QCOMPARE(view.viewport()->cursor().shape(), Qt::CrossCursor);
        hover(item, QEvent::GraphicsSceneHoverMove, Qt::AltModifier | Qt::ShiftModifier);
        QCOMPARE(view.viewport()->cursor().shape(), Qt::SizeAllCursor);
        // Leaving restores the pointing hand that was active at the enter event, not the arrow set
        // in between.
        hover(item, QEvent::GraphicsSceneHoverLeave);
        QCOMPARE(view.viewport()->cursor().shape(), Qt::PointingHandCursor);
    }

    // There is no viewport whose cursor could be read or set. The test has no assertions and
    // passes if neither event crashes.
    void hoverWithoutViewIsHarmless()
    {
        QGraphicsScene scene;
        auto *item = new PlainItem(annotationOf(3, {QPointF(0, 0)}), nullptr);
        scene.addItem(item);
        hover(item, QEvent::GraphicsSceneHoverEnter);
        hover(item, QEvent::GraphicsSceneHoverLeave);
    }

    // The outermost group wins: with yellow on the annotation, green on the inner group and blue
    // on the outer one, the result is blue. The colour is worked out on each call, so joining or
    // leaving a group takes effect without telling the item.
    void paintColourOfTheOutermostGroup()
    {
        auto outer = std::make_shared<AnnotationGroup>();
        outer->setColor(Qt::blue);
        auto inner = std::make_shared<AnnotationGroup>();
        inner->setColor(Qt::green);
        QVERIFY(inner->setParentGroup(outer));
        auto a = annotationOf(3, {QPointF(0, 0)});
        a->setColor(Qt::yellow);
        PlainItem item(a, nullptr);
        QCOMPARE(item.paintColor(), QColor(Qt::yellow));
        QVERIFY(a->setParentGroup(inner));
        QCOMPARE(item.paintColor(), QColor(Qt::blue));
        // An invalid colour outside any group counts as unset and falls through to the line colour
        // of the settings.
        a->setColor(QColor());
        a->setParentGroup(nullptr);
        QCOMPARE(item.paintColor(), annotationSettings().lineColor);
    }

    // Units outside 0 to 4 give a lone space. A scale of 0 or NaN means there is no calibration,
    // so a real unit such as mm falls back to pixels.
    void unitSuffix_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<float>("scale");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("pixels") << 0 << 1.0f << " pixels";
        QTest::newRow("cm") << 1 << 1.0f << " cm";
        QTest::newRow("mm") << 2 << 1.0f << " mm";
        // The two escaped bytes are the UTF-8 form of the micro sign U+00B5. The Greek letter mu
        // looks alike but is another character and would not compare equal.
        QTest::newRow("um") << 3 << 1.0f << QString::fromUtf8(" \xc2\xb5m");
        QTest::newRow("inch") << 4 << 1.0f << " inch";
        QTest::newRow("unknown") << 9 << 1.0f << " ";
        QTest::newRow("negative unit") << -1 << 1.0f << " ";
        QTest::newRow("um without calibration") << 3 << 0.0f << " pixels";
        QTest::newRow("mm with NaN scale") << 2 << std::numeric_limits<float>::quiet_NaN()
                                          << " pixels";
    }

    void unitSuffix()
    {
        QFETCH(int, unit);
        QFETCH(float, scale);
        QFETCH(QString, suffix);
        SettingsManager::instance()->length_unit = unit;
        SettingsManager::instance()->scale = scale;
        QCOMPARE(QtAnnotation::unitSuffix(), suffix);
        // The suffix starts with a space in every row, so callers can append it straight to a
        // number.
        QCOMPARE(QtAnnotation::unitSuffix().at(0), QChar(' '));
    }

    // The object hands back the very same shared group, not a copy; the comparison is between
    // pointers.
    void groupObjectHoldsItsGroup()
    {
        auto group = std::make_shared<AnnotationGroup>();
        QtAnnotationGroup object(group, nullptr);
        QCOMPARE(object.getGroup(), group);
    }

    void textWithBackground()
    {
        QGraphicsTextItemWithBackground item(QStringLiteral("12.5 px"));
        QCOMPARE(item.toPlainText(), QStringLiteral("12.5 px"));
        // QFont::family() returns the requested name, so this holds on machines where the font is
        // not installed.
        QCOMPARE(item.font().family(), QStringLiteral("Microsoft YaHei"));
        QVERIFY(!item.parentItem());
        // A plain text item with the same font serves as the measure, so the test does not depend
        // on the metrics of the installed fonts. The background adds 5 units on each side.
        QGraphicsTextItem plain(QStringLiteral("12.5 px"));
        plain.setFont(item.font());
        QCOMPARE(item.boundingRect(), plain.boundingRect().adjusted(-5, -5, 5, 5));
        QImage image(200, 60, QImage::Format_ARGB32);
        // The inner scope ends the painter before the image is read.
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.translate(20, 20);
            QStyleOptionGraphicsItem option;
            item.paint(&painter, &option, nullptr);
        }
        // Black at alpha 75 over white, inside the grown box only.
        const QRgb box = image.pixel(20 + int(item.boundingRect().left()) + 1,
                                     20 + int(item.boundingRect().top()) + 1);
        // Rounded blending: (255 * 75 + 127) / 255 = 75 in integer arithmetic, leaving 255 - 75 =
        // 180.
        QCOMPARE(qRed(box), 255 - (255 * 75 + 127) / 255);
        QCOMPARE(image.pixel(199, 59), qRgb(255, 255, 255));
    }
};

TV_TEST_MAIN(TestQtAnnotation)
#include "tst_qtannotation.moc"
