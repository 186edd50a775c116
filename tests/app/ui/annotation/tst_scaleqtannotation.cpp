/*
 * Creates scale bars through the manager and checks their coordinates, their length text and how
 * they look when painted. Painting is checked by drawing the item into a transparent image and
 * counting covered rows, so no shown window is needed. The item takes its text rectangle and its
 * margins from the zoom of the painter, so checks on the bounds depend on an earlier paint. Unit
 * and scale are global and have to be set before the bar is read.
 */
#include "annotation.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtestsupport.h"
#include "measuretoolfixture.h"
#include "scaleqtannotation.h"
#include "settingsmanager.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QtTest>

using ORVIK::GLOBAL::SettingsManager;

namespace {

struct Fixture
{
    Fixture()
    {
        scene.setSceneRect(0, 0, 2000, 1500);
        view.setScene(&scene);
        manager.init(&view);
    }
    // Relies on the new bar being the last item in the manager's list. Returns null if the list is
    // empty or that item is of another class.
    ScaleQtAnnotation *bar(double length)
    {
        manager.onCreateScaleItem(length);
        const QList<QtAnnotation *> items = manager.getItems();
        return items.isEmpty() ? nullptr : qobject_cast<ScaleQtAnnotation *>(items.last());
    }
    QGraphicsScene scene;
    QGraphicsView view;
    AnnotationManger manager;
};

constexpr int kLeft = 20;
constexpr int kBarY = 80;

// The item painted with its first point at (kLeft, kBarY) of the image.
QImage paintAt(ScaleQtAnnotation *item, qreal zoom)
{
    // Wide enough for the longest case: a bar of 100 at zoom 4 covers 400 pixels and ends at x =
    // 420.
    QImage image(600, 160, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Translating before scaling keeps the start of the bar at the same pixel for every zoom. In
    // the other order the offset would be multiplied as well.
    painter.translate(kLeft, kBarY);
    painter.scale(zoom, zoom);
    QStyleOptionGraphicsItem option;
    item->paint(&painter, &option, nullptr);
    return image;
}

// The column toX itself is not examined. One pixel that is not fully transparent is enough.
bool paintedRow(const QImage &image, int y, int fromX, int toX)
{
    for (int x = fromX; x < toX; ++x)
        if (qAlpha(image.pixel(x, y)) > 0)
            return true;
    return false;
}

// Rows with paint between the ticks, above the ticks' reach.
int textHeight(const QImage &image, int barLength)
{
    int rows = 0;
    // Columns are inset by 3 at both ends to leave out the ticks, and rows stop at 73 to stay
    // clear of the bar at row 80.
    for (int y = 0; y < kBarY - 6; ++y)
        rows += paintedRow(image, y, kLeft + 3, kLeft + barLength - 3) ? 1 : 0;
    return rows;
}

// Counts covered rows in one column within 4 pixels of the bar's line, so the result is 9 at most.
int barWidth(const QImage &image, int x)
{
    int rows = 0;
    for (int y = kBarY - 4; y <= kBarY + 4; ++y)
        rows += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return rows;
}

} // namespace

class TestScaleQtAnnotation : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        AnnotationTest::resetMeasureState(3, 0.5f);
    }

    // A length of 100 at 0.5 µm per pixel is 50 µm, and at 10 µm per pixel it is 1000 µm or 1 mm.
    // A scale of 0 cannot convert, so the text falls back to pixels although the unit is µm.
    void lengthText_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<float>("scale");
        QTest::addColumn<QString>("text");
        QTest::newRow("um") << 3 << 0.5f << "50.00 µm";
        QTest::newRow("pixels") << 0 << 0.5f << "100.00 pixels";
        QTest::newRow("mm") << 2 << 10.0f << "1.00 mm";
        QTest::newRow("no calibration") << 3 << 0.0f << "100.00 pixels";
    }
    void lengthText()
    {
        QFETCH(int, unit);
        QFETCH(float, scale);
        QFETCH(QString, text);
        AnnotationTest::resetMeasureState(unit, scale);
        Fixture f;
        ScaleQtAnnotation *bar = f.bar(100);
        QVERIFY(bar);
        QCOMPARE(bar->lengthText(), text);
    }

    void createdBarIsCommittedAndSelected()
    {
        Fixture f;
        ScaleQtAnnotation *bar = f.bar(100);
        QVERIFY(bar);
        QVERIFY(bar->isSelected());
        QVERIFY(!f.manager.generatingAnnotation());
        // With a scene rectangle 1500 high, the bar lies 100 above the bottom edge and starts 100
        // from the left.
        QCOMPARE(bar->getAnnotation()->getCoordinates(),
                 (std::vector<QPointF>{QPointF(100, 1400), QPointF(200, 1400)}));
        QCOMPARE(bar->lengthText(), QStringLiteral("50.00 µm"));
    }

    void sizesKeepTheirScreenSize()
    {
        Fixture f;
        ScaleQtAnnotation *bar = f.bar(100);
        const QImage one = paintAt(bar, 1);
        const QImage four = paintAt(bar, 4);
        const int h1 = textHeight(one, 100);
        const int h4 = textHeight(four, 400);
        QVERIFY2(h1 >= 6, qPrintable(QString::number(h1)));
        // Text drawn at another zoom can be rasterized slightly differently, so two rows of
        // difference are allowed.
        QVERIFY2(std::abs(h1 - h4) <= 2, qPrintable(QStringLiteral("%1 %2").arg(h1).arg(h4)));
        // Offset 25 at zoom 1 and offset 100 at zoom 4 are the same place on the bar.
        QCOMPARE(barWidth(one, kLeft + 25), barWidth(four, kLeft + 100));
        QVERIFY(barWidth(one, kLeft + 25) >= 3);
    }

    void boundsHoldTheText()
    {
        Fixture f;
        ScaleQtAnnotation *bar = f.bar(100);
        // The text has not been measured before the first paint, so the bounds are just the bar
        // with a margin of 5 above and below.
        QVERIFY(bar->textRect().isEmpty());
        QCOMPARE(bar->boundingRect(), QRectF(0, -5, 100, 10));
        paintAt(bar, 1);
        const QRect text = bar->textRect();
        QVERIFY(!text.isEmpty());
        const QRectF bounds = bar->boundingRect();
        QVERIFY(bounds.top() < -5);
        // The text is centred over the bar, whose middle is at 50, so half the text width is taken
        // off there.
        QVERIFY(bounds.contains(QRectF(text.translated(50 - text.width() / 2, -text.height() / 2))));
        // The scene's index has the larger rectangle.
        const QPointF above = bar->mapToScene(QPointF(50, bounds.top() + 1));
        QVERIFY(f.scene.items(above, Qt::IntersectsItemBoundingRect).contains(bar));
        // A zoom change shrinks the text box with the bar's margins.
        paintAt(bar, 4);
        QVERIFY(bar->boundingRect().height() < bounds.height());
    }

    // Selection is applied while painting: paintColor() gives the base colour even for the newly
    // created, selected bar.
    void selectedBarIsLighter()
    {
        Fixture f;
        ScaleQtAnnotation *bar = f.bar(100);
        const QColor colour = bar->paintColor();
        bar->setSelected(true);
        QCOMPARE(paintAt(bar, 1).pixel(kLeft + 25, kBarY), colour.lighter(150).rgba());
        bar->setSelected(false);
        QCOMPARE(paintAt(bar, 1).pixel(kLeft + 25, kBarY), colour.rgba());
    }
};

QTEST_MAIN(TestScaleQtAnnotation)
#include "tst_scaleqtannotation.moc"
