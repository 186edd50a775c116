/*
 * Checks the unit conversion, the grid, the centre cross and the text label that are painted over
 * a picture. Painting is examined in two ways: a recording device captures the lines and pens an
 * item issues, and small transparent images are inspected pixel by pixel. The unit, the scale and
 * the switches for grid and cross are shared settings, so init sets known values and a test
 * overrides them before it paints. Label tests drive the label with emitted signals and synthetic
 * hover events, then paint it and look at its leader line.
 */
#include "testkit.h"
#include "recordingpaintdevice.h"

#include "ccrossitem.h"
#include "cgraphicstextitem.h"
#include "cgridlineitem.h"
#include "settingsmanager.h"
#include "unitscale.h"

#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsView>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <climits>
#include <cmath>
#include <limits>

using ORVIK::GLOBAL::SettingsManager;

namespace {

using TvTest::paintItem;
using TvTest::RecordingDevice;

// Counts exact opaque red only, so a blended or half-transparent pixel is not counted. A row that
// crosses the vertical lines therefore gives the number of one-pixel lines.
int redPixelsInRow(const QImage &image, int y)
{
    int n = 0;
    for (int x = 0; x < image.width(); ++x)
        n += image.pixel(x, y) == qRgb(255, 0, 0);
    return n;
}

int redPixelsInColumn(const QImage &image, int x)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        n += image.pixel(x, y) == qRgb(255, 0, 0);
    return n;
}

QImage transparentImage(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is filled before anything is painted or counted.
    image.fill(Qt::transparent);
    return image;
}

// Stands for an annotation item: a selectable parent with the signal that
// carries the selection state before a change.
class AnnotationStandIn : public QGraphicsObject
{
    Q_OBJECT

public:
    AnnotationStandIn() { setFlag(QGraphicsItem::ItemIsSelectable); }
    QRectF boundingRect() const override { return QRectF(0, 0, 10, 10); }
    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}

signals:
    // The argument is the state before the change: false means the item is now being selected.
    // setSelected() does not emit this signal here, so tests that need a change emit it by hand.
    void selectdStatusChanged(bool wasSelected);
};

// Delivers the event straight to the item through the scene, so no view or real mouse is needed.
// The item must already be in that scene. No position is set on the event.
void sendHover(QGraphicsScene &scene, QGraphicsItem *item, QEvent::Type type,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QGraphicsSceneHoverEvent event(type);
    event.setModifiers(modifiers);
    scene.sendEvent(item, &event);
}

} // namespace

Q_DECLARE_METATYPE(QVector<int>)

class TestOverlayItems : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and each data row, so a unit, scale or switch set by one row does not
    // leak into the next.
    void init()
    {
        auto settings = SettingsManager::instance();
        settings->show_cross_bar = true;
        settings->show_grid_line = true;
        settings->length_unit = 0;
        settings->scale = 1.0f;
    }

    // The scale is micrometres per pixel and the result is the chosen unit per pixel: 100 / 10000
    // = 0.01 cm, 0.5 / 1000 = 0.0005 mm, 254 / 25400 = 0.01 inch. Two fallbacks give 1.0 but
    // differ in suffix: an unknown unit has an empty one, while a scale that is zero, negative or
    // not finite reads as "px".
    void unitScale_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<float>("scale");
        QTest::addColumn<double>("expected");
        QTest::addColumn<QString>("suffix");
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        QTest::newRow("pixels") << 0 << 0.5f << 1.0 << "px";
        QTest::newRow("cm") << 1 << 100.0f << 0.01 << "cm";
        QTest::newRow("mm") << 2 << 0.5f << 0.0005 << "mm";
        QTest::newRow("um") << 3 << 0.5f << 0.5 << QString::fromUtf8("\xc2\xb5m");
        QTest::newRow("inch") << 4 << 254.0f << 0.01 << "inch";
        QTest::newRow("unknown unit") << 7 << 0.5f << 1.0 << "";
        QTest::newRow("negative unit") << -1 << 0.5f << 1.0 << "";
        QTest::newRow("zero scale") << 3 << 0.0f << 1.0 << "px";
        QTest::newRow("negative scale") << 2 << -2.0f << 1.0 << "px";
        QTest::newRow("nan scale") << 1 << nan << 1.0 << "px";
        QTest::newRow("infinite scale") << 3 << inf << 1.0 << "px";
        // The scale is positive and finite, but 1e-42 / 10000 = 1e-46 is below the smallest float
        // and becomes 0, so the result has to be checked as well as the input.
        QTest::newRow("underflowing scale") << 1 << 1e-42f << 1.0 << "px";
        QTest::newRow("pixels with bad scale") << 0 << nan << 1.0 << "px";
    }

    void unitScale()
    {
        QFETCH(int, unit);
        QFETCH(float, scale);
        QFETCH(double, expected);
        QFETCH(QString, suffix);
        auto settings = SettingsManager::instance();
        settings->length_unit = unit;
        settings->scale = scale;

        const double u = GetUnitScale();
        // The tolerance is relative, since the expected values range from 0.0005 to 1, and leaves
        // room for float rounding: 0.01 as a float is off by about 2 parts in 100 million.
        QVERIFY2(std::fabs(u - expected) <= expected * 1e-6, qPrintable(QString::number(u, 'g', 17)));
        // Single precision, widened.
        QCOMPARE(double(float(u)), u);
        // The functions that take arguments must agree with the ones that read the settings.
        QCOMPARE(unitScaleFor(unit, scale), u);
        QCOMPARE(GetUnitSuffix(), suffix);
        QCOMPARE(unitSuffixFor(unit, scale), suffix);
    }

    // The spacing is step / u cut to an int: 50 / 0.3 = 166.67 gives 166, and 50 / 1000 gives 0. A
    // ratio beyond the int range, such as 50 / 1e-9, is held at INT_MAX. A step of zero or less
    // gives 0. A u that is zero, negative or not finite counts as 1, so the step comes back
    // unchanged, even for infinity.
    void pixelSpacing_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<double>("u");
        QTest::addColumn<int>("expected");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("pixels") << 50 << 1.0 << 50;
        QTest::newRow("half micrometre") << 50 << 0.5 << 100;
        QTest::newRow("truncated") << 50 << 0.3 << 166;
        QTest::newRow("truncates to 0") << 50 << 1000.0 << 0;
        QTest::newRow("overflowing ratio") << 50 << 1e-9 << INT_MAX;
        QTest::newRow("largest step") << INT_MAX << 0.5 << INT_MAX;
        QTest::newRow("zero step") << 0 << 1.0 << 0;
        QTest::newRow("negative step") << -50 << 0.5 << 0;
        QTest::newRow("zero u") << 50 << 0.0 << 50;
        QTest::newRow("negative u") << 50 << -0.5 << 50;
        QTest::newRow("nan u") << 50 << nan << 50;
        QTest::newRow("infinite u") << 50 << inf << 50;
    }

    void pixelSpacing()
    {
        QFETCH(int, step);
        QFETCH(double, u);
        QFETCH(int, expected);
        QCOMPARE(CGridLineItem::pixelSpacing(step, u), expected);
    }

    void gridLines_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<int>("unit");
        QTest::addColumn<float>("scale");
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QVector<int>>("verticals");
        QTest::addColumn<QVector<int>>("horizontals");
        const QSizeF s(200, 100);
        // The far edge counts: a width of 200 still gets a line at x = 200.
        QTest::newRow("pixels step 50") << s << 0 << 1.0f << 50 << true
                                        << QVector<int>{0, 50, 100, 150, 200} << QVector<int>{0, 50, 100};
        QTest::newRow("um at half a micrometre") << s << 3 << 0.5f << 50 << true
                                                 << QVector<int>{0, 100, 200} << QVector<int>{0, 100};
        // 20 micrometres per pixel is 0.02 mm, so a step of 1 mm is 50 pixels. As a float 0.02
        // lies slightly below the exact value, so the ratio is just above 50 and truncation keeps
        // 50.
        QTest::newRow("mm") << s << 2 << 20.0f << 1 << true
                            << QVector<int>{0, 50, 100, 150, 200} << QVector<int>{0, 50, 100};
        QTest::newRow("unknown unit reads pixels") << s << 9 << 0.5f << 50 << true
                                                   << QVector<int>{0, 50, 100, 150, 200} << QVector<int>{0, 50, 100};
        QTest::newRow("uncalibrated reads pixels") << s << 3 << 0.0f << 50 << true
                                                   << QVector<int>{0, 50, 100, 150, 200} << QVector<int>{0, 50, 100};
        // The size is cut to 230 by 120. The next lines would be at 250 and 150, so they are left
        // out, and the drawn lines end at the whole-number edges.
        QTest::newRow("ragged edges") << QSizeF(230.7, 120.9) << 0 << 1.0f << 50 << true
                                      << QVector<int>{0, 50, 100, 150, 200} << QVector<int>{0, 50, 100};
        // The spacing is held at INT_MAX, so only the line at 0 falls inside the rectangle.
        QTest::newRow("spacing beyond int") << s << 3 << 1e-9f << 50 << true
                                            << QVector<int>{0} << QVector<int>{0};
        // A step of 50 at 1000 per pixel is less than one pixel, which truncates to 0, and then
        // nothing is drawn, not even the line at 0.
        QTest::newRow("spacing truncates to 0") << s << 3 << 1000.0f << 50 << true
                                                << QVector<int>{} << QVector<int>{};
        QTest::newRow("off") << s << 0 << 1.0f << 50 << false << QVector<int>{} << QVector<int>{};
        QTest::newRow("zero step") << s << 0 << 1.0f << 0 << true << QVector<int>{} << QVector<int>{};
        QTest::newRow("empty rect") << QSizeF(200, 0) << 0 << 1.0f << 50 << true
                                    << QVector<int>{} << QVector<int>{};
    }

    void gridLines()
    {
        QFETCH(QSizeF, size);
        QFETCH(int, unit);
        QFETCH(float, scale);
        QFETCH(int, step);
        QFETCH(bool, on);
        QFETCH(QVector<int>, verticals);
        QFETCH(QVector<int>, horizontals);
        auto settings = SettingsManager::instance();
        settings->length_unit = unit;
        settings->scale = scale;
        settings->show_grid_line = on;

        CGridLineItem grid;
        // Checks the default step before the row's own value replaces it.
        QCOMPARE(grid.step(), 50);
        grid.setStep(step);
        grid.setRect(QRectF(QPointF(0, 0), size));
        RecordingDevice device;
        paintItem(&grid, &device);

        QVector<QLineF> expected;
        const int w = int(size.width());
        const int h = int(size.height());
        for (int x : verticals)
            expected << QLineF(x, 0, x, h);
        for (int y : horizontals)
            expected << QLineF(0, y, w, y);
        // The order matters: vertical lines come first, then horizontal ones. All lines go out in
        // one draw call, and an empty grid makes no call at all. The checks below also make sure
        // that the item's own rectangle is not painted.
        QCOMPARE(device.engine.lines, expected);
        QCOMPARE(device.engine.lineCalls, expected.isEmpty() ? 0 : 1);
        QCOMPARE(device.engine.otherCalls, 0);
        QVERIFY(device.engine.rects.isEmpty());
    }

    void gridRaster()
    {
        CGridLineItem grid;
        grid.setRect(QRectF(0, 0, 200, 100));
        // One pixel larger than the grid each way, so the lines at x = 200 and y = 100 land inside
        // the image.
        QImage image = transparentImage(201, 101);
        paintItem(&grid, &image);
        // Row 25 lies between horizontal lines, so it meets only the five vertical ones at 0, 50,
        // 100, 150 and 200. Column 25 meets the three horizontal ones in the same way.
        QCOMPARE(redPixelsInRow(image, 25), 5);
        QCOMPARE(redPixelsInColumn(image, 25), 3);
        QCOMPARE(image.pixel(25, 25), qRgba(0, 0, 0, 0));
    }

    // The pen width is 1 / zoom, so a line stays one device pixel wide: 4 * 0.25 and 0.5 * 2 are
    // both 1.
    void overlayPen_data()
    {
        QTest::addColumn<qreal>("zoom");
        QTest::addColumn<qreal>("width");
        QTest::newRow("1:1") << 1.0 << 1.0;
        QTest::newRow("zoomed in") << 4.0 << 0.25;
        QTest::newRow("zoomed out") << 0.5 << 2.0;
    }

    void overlayPen()
    {
        QFETCH(qreal, zoom);
        QFETCH(qreal, width);
        CGridLineItem grid;
        CCrossItem cross;
        grid.setRect(QRectF(0, 0, 200, 100));
        cross.setRect(QRectF(0, 0, 200, 100));
        for (QGraphicsItem *item : {static_cast<QGraphicsItem *>(&grid), static_cast<QGraphicsItem *>(&cross)}) {
            RecordingDevice device;
            paintItem(item, &device, zoom);
            // Without this check the loop below would pass on an item that drew nothing.
            QVERIFY(!device.engine.pens.isEmpty());
            for (const QPen &pen : device.engine.pens) {
                QCOMPARE(pen.color(), QColor(Qt::red));
                QCOMPARE(pen.widthF(), width);
                QCOMPARE(pen.style(), Qt::SolidLine);
                QCOMPARE(pen.capStyle(), Qt::SquareCap);
                QCOMPARE(pen.joinStyle(), Qt::BevelJoin);
            }
        }
    }

    void crossLines_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QVector<QLineF>>("expected");
        QTest::newRow("centre lines") << QRectF(0, 0, 200, 100) << true
                                      << QVector<QLineF>{QLineF(0, 50, 200, 50), QLineF(100, 0, 100, 100)};
        // Only the size of the rectangle counts, not its corner: the lines sit at 40 / 2 = 20 and
        // 60 / 2 = 30 and start from 0, where a true centre would be (40, 40).
        QTest::newRow("from the origin, not the corner")
            << QRectF(10, 20, 60, 40) << true
            << QVector<QLineF>{QLineF(0, 20, 60, 20), QLineF(30, 0, 30, 40)};
        QTest::newRow("off") << QRectF(0, 0, 200, 100) << false << QVector<QLineF>{};
        QTest::newRow("empty rect") << QRectF(0, 0, 0, 100) << true << QVector<QLineF>{};
    }

    void crossLines()
    {
        QFETCH(QRectF, rect);
        QFETCH(bool, on);
        QFETCH(QVector<QLineF>, expected);
        SettingsManager::instance()->show_cross_bar = on;
        CCrossItem cross;
        cross.setRect(rect);
        RecordingDevice device;
        paintItem(&cross, &device);
        // The horizontal line is expected before the vertical one.
        QCOMPARE(device.engine.lines, expected);
        QCOMPARE(device.engine.otherCalls, 0);
        QVERIFY(device.engine.rects.isEmpty());
    }

    void crossStaysOnSceneWhenOff()
    {
        // The switch acts at paint time. The cross is added while it is off and must appear in the
        // second render after only the setting has changed, so it has to stay in the scene
        // meanwhile.
        SettingsManager::instance()->show_cross_bar = false;
        QGraphicsScene scene(0, 0, 200, 100);
        auto *cross = new CCrossItem;
        cross->setRect(scene.sceneRect());
        scene.addItem(cross);
        QImage image = transparentImage(200, 100);
        {
            QPainter painter(&image);
            scene.render(&painter, QRectF(0, 0, 200, 100), scene.sceneRect());
        }
        QCOMPARE(redPixelsInRow(image, 30), 0);
        QVERIFY(scene.items().contains(cross));

        SettingsManager::instance()->show_cross_bar = true;
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            scene.render(&painter, QRectF(0, 0, 200, 100), scene.sceneRect());
        }
        // Row 30 is off the horizontal line at y = 50, so its one red pixel belongs to the
        // vertical line; column 30 shows the horizontal line in the same way.
        QCOMPARE(redPixelsInRow(image, 30), 1);
        QCOMPARE(redPixelsInColumn(image, 30), 1);
    }

    void labelDefaults()
    {
        CGraphicsTextItem label;
        label.setPlainText(QString::fromUtf8("12.50 \xc2\xb5m"));
        QGraphicsTextItem plain;
        // Both items need the same font and text, so that the two-pixel margin on each side is the
        // only difference between their bounds.
        plain.setFont(label.font());
        plain.setPlainText(label.toPlainText());
        QCOMPARE(label.boundingRect(), plain.boundingRect().adjusted(-2, -2, 2, 2));
        QCOMPARE(label.font().family(), QStringLiteral("Arial"));
        QCOMPARE(label.defaultTextColor(), QColor(Qt::white));
        QVERIFY(label.acceptHoverEvents());
        QVERIFY(label.leader()->parentItem() == &label);
        // The leader is a child that ignores the view's zoom, so its line has to be given in
        // device pixels; leaderGeometry checks the numbers.
        QVERIFY(label.leader()->flags() & QGraphicsItem::ItemIgnoresTransformations);
        const QPen pen = label.leader()->pen();
        QCOMPARE(pen.color(), QColor(100, 100, 100, 100));
        QCOMPARE(pen.widthF(), 2.0);
        QCOMPARE(pen.style(), Qt::DashLine);
        QCOMPARE(label.anchor(), QPointF(0, 0));
    }

    void labelBox()
    {
        CGraphicsTextItem label;
        label.setPlainText(QStringLiteral("W"));
        const QRectF box = label.boundingRect();
        QImage image = transparentImage(int(std::ceil(box.width())), int(std::ceil(box.height())));
        {
            QPainter painter(&image);
            // The box starts left of and above the item's origin because of its margin, so it is
            // shifted to put its top left corner on pixel (0, 0).
            painter.translate(-box.topLeft());
            QStyleOptionGraphicsItem option;
            label.paint(&painter, &option, nullptr);
        }
        // The corners lie in the margin around the text, so they show the bare box: black with an
        // alpha of 75.
        QCOMPARE(image.pixel(0, 0), qRgba(0, 0, 0, 75));
        QCOMPARE(image.pixel(int(box.width()) - 1, int(box.height()) - 1), qRgba(0, 0, 0, 75));
        bool white = false;
        for (int y = 0; y < image.height() && !white; ++y)
            for (int x = 0; x < image.width() && !white; ++x)
                white = qRed(image.pixel(x, y)) > 200;
        QVERIFY2(white, "the text is painted over the box");
    }

    void labelHitTest()
    {
        CGraphicsTextItem label;
        label.setPlainText(QStringLiteral("10.00 px"));
        const QRectF r = label.shape().controlPointRect();
        QVERIFY(label.contains(r.center()));
        QVERIFY(!label.contains(r.bottomRight() + QPointF(5, 5)));

        // Both paths cross the edge of the label, and they differ only in direction. The path that
        // ends inside collides and the one that only starts inside does not, so the end point
        // decides, not the overlap.
        QPainterPath endsInside(r.bottomRight() + QPointF(50, 50));
        endsInside.lineTo(r.center());
        QVERIFY(label.collidesWithPath(endsInside));
        QPainterPath endsOutside(r.center());
        endsOutside.lineTo(r.bottomRight() + QPointF(50, 50));
        QVERIFY(!label.collidesWithPath(endsOutside));
    }

    // The leader shows while the annotation is selected or the label is hovered, and only if the
    // label has a parent. In "changes", 0 means the item was not selected before and so becomes
    // selected, and 1 means the reverse: {0, 1} selects and then deselects.
    void leaderVisibility_data()
    {
        QTest::addColumn<bool>("hasParent");
        QTest::addColumn<bool>("selectedAtStart");
        QTest::addColumn<QVector<int>>("changes"); // states before each change
        QTest::addColumn<bool>("hover");
        QTest::addColumn<bool>("leave");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("visible");
        QTest::newRow("idle") << true << false << QVector<int>{} << false << false << false << false;
        QTest::newRow("selected at start") << true << true << QVector<int>{} << false << false << true << true;
        QTest::newRow("selecting") << true << false << QVector<int>{0} << false << false << true << true;
        QTest::newRow("deselecting") << true << true << QVector<int>{1} << false << false << false << false;
        // Deselecting must not hide the leader while the pointer is still over the label.
        QTest::newRow("deselected but hovered") << true << true << QVector<int>{1} << true << false << false << true;
        QTest::newRow("hover left") << true << false << QVector<int>{} << true << true << false << false;
        QTest::newRow("selected and deselected") << true << false << QVector<int>{0, 1} << false << false << false << false;
        // The hover is recorded, but without a parent there is nothing for the leader to point to,
        // so it stays hidden.
        QTest::newRow("no parent hovered") << false << false << QVector<int>{} << true << false << false << false;
    }

    void leaderVisibility()
    {
        QFETCH(bool, hasParent);
        QFETCH(bool, selectedAtStart);
        QFETCH(QVector<int>, changes);
        QFETCH(bool, hover);
        QFETCH(bool, leave);
        QFETCH(bool, selected);
        QFETCH(bool, visible);

        QGraphicsScene scene(0, 0, 400, 300);
        auto *parent = new AnnotationStandIn;
        scene.addItem(parent);
        // Selected before the label exists and without a signal, so the label has to take its
        // initial state from the parent when it is created.
        parent->setSelected(selectedAtStart);
        CGraphicsTextItem *label = nullptr;
        if (hasParent) {
            label = new CGraphicsTextItem(parent);
        } else {
            label = new CGraphicsTextItem;
            scene.addItem(label);
        }
        label->setPlainText(QStringLiteral("label"));
        for (int wasSelected : changes)
            emit parent->selectdStatusChanged(wasSelected != 0);
        if (hover)
            sendHover(scene, label, QEvent::GraphicsSceneHoverEnter);
        // Checked before the leave event is sent, so it shows the effect of the enter event alone.
        QCOMPARE(label->isHovered(), hover);
        if (leave)
            sendHover(scene, label, QEvent::GraphicsSceneHoverLeave);

        // Leader visibility is read after a paint. Calling paint() directly does this without a
        // view.
        QImage image = transparentImage(100, 50);
        {
            QPainter painter(&image);
            QStyleOptionGraphicsItem option;
            label->paint(&painter, &option, nullptr);
        }
        QCOMPARE(label->isAnnotationSelected(), selected);
        QCOMPARE(label->leader()->isVisible(), visible);
    }

    // The label sits at (100, 50) and its anchor at (10, 10), which is an offset of (-90, -40).
    // The label ignores the view's zoom, so the offset has to be multiplied by it to end on the
    // anchor: zoom 2 gives (-180, -80).
    void leaderGeometry_data()
    {
        QTest::addColumn<qreal>("zoom");
        QTest::addColumn<QPointF>("target");
        QTest::newRow("1:1") << 1.0 << QPointF(-90, -40);
        QTest::newRow("zoom 2") << 2.0 << QPointF(-180, -80);
        QTest::newRow("zoom 0.5") << 0.5 << QPointF(-45, -20);
    }

    void leaderGeometry()
    {
        QFETCH(qreal, zoom);
        QFETCH(QPointF, target);
        QGraphicsScene scene(0, 0, 400, 300);
        QGraphicsView view(&scene);
        view.scale(zoom, zoom);
        auto *parent = new AnnotationStandIn;
        scene.addItem(parent);
        auto *label = new CGraphicsTextItem(parent);
        label->setFlag(QGraphicsItem::ItemIgnoresTransformations);
        label->setPlainText(QStringLiteral("label"));
        label->setPos(100, 50);
        label->setAnchor(QPointF(10, 10));

        QImage image = transparentImage(100, 50);
        {
            // This painter is not scaled, so the zoom in the expected target can only come from
            // the view, not from the painter.
            QPainter painter(&image);
            QStyleOptionGraphicsItem option;
            label->paint(&painter, &option, nullptr);
        }
        const QLineF line = label->leader()->line();
        // The line starts at the middle of the label's box, whatever the zoom, and only its far
        // end depends on the anchor.
        QCOMPARE(line.p1(), label->boundingRect().center());
        QCOMPARE(line.p2(), target);
    }

    void altHoverSetsCrossCursor_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("cursor");
        QTest::newRow("alt") << int(Qt::AltModifier) << int(Qt::CrossCursor);
        // The modifiers must be Alt alone. A test of just the Alt bit would show the cross here
        // too.
        QTest::newRow("alt and shift") << int(Qt::AltModifier | Qt::ShiftModifier) << int(Qt::ArrowCursor);
        QTest::newRow("none") << int(Qt::NoModifier) << int(Qt::ArrowCursor);
    }

    void altHoverSetsCrossCursor()
    {
        QFETCH(int, modifiers);
        QFETCH(int, cursor);
        QGraphicsScene scene(0, 0, 400, 300);
        QGraphicsView view(&scene);
        auto *parent = new AnnotationStandIn;
        scene.addItem(parent);
        auto *label = new CGraphicsTextItem(parent);
        sendHover(scene, label, QEvent::GraphicsSceneHoverMove, Qt::KeyboardModifiers(modifiers));
        // The cursor is checked on the view, so the label needs a scene that is shown in one.
        QCOMPARE(int(view.cursor().shape()), cursor);
    }
};

TV_TEST_MAIN(TestOverlayItems)
#include "tst_overlayitems.moc"
