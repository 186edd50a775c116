/*
 * Paints an overlay manager into a white image and checks single pixels to find the grid, the
 * cross bar, the ruler and the scale bar. Settings installed before each test switch the overlays
 * on, and the manager must be given its geometry before it paints, or nothing appears. The
 * arithmetic behind the tick step, the bar length and the label text is tested directly through
 * static functions.
 */
#include "testkit.h"

#include "crossbar.h"
#include "gridline.h"
#include "overlayermanager.h"
#include "ruler.h"
#include "scalebar.h"
#include "testmeasuresettings.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <cmath>
#include <limits>

using namespace ORVIK::MEASURE;
using namespace ORVIK::MEASURE::SHAPE;

namespace {

// Colour expected of overlays drawn in the manager's own style, as opposed to that of a selected
// shape.
constexpr QRgb kManagerColor = 0xFFFF4040;

// The image starts white, so any other colour in the result was put there by an overlay.
QImage painted(OverlayerManager &manager, QSize size, bool onView = false)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    manager.Paint(&painter, true, onView, false);
    return image;
}

} // namespace

class TstFixedOverlays : public QObject
{
    Q_OBJECT

private slots:
    // The test keeps a pointer to the installed settings, so changes made later in a test still
    // reach the manager. cleanup() uninstalls them so that nothing carries over.
    void init() { m_settings = TestMeasureSettings::install(); }
    void cleanup() { MeasureSettingsSource::install(nullptr); }

    void nothingWithoutAnImageSize();
    void gridLines();
    void crossBarTakesTheSelectedShapesStyle();
    void rulerStep_data();
    void rulerStep();
    void rulerBandsFollowTheStyle();
    void scaleBarLength();
    void scaleBarText_data();
    void scaleBarText();
    void noFixedOverlayText();

private:
    std::shared_ptr<TestMeasureSettings> m_settings;
};

void TstFixedOverlays::nothingWithoutAnImageSize()
{
    m_settings->crossBar = m_settings->gridLine = m_settings->scaleBar = m_settings->rulerBar = true;
    // All overlays are on, but SetViewGeometry() is not called, so the image must stay blank.
    OverlayerManager manager;
    manager.ShowMagnification(true);
    QImage white(300, 300, QImage::Format_ARGB32);
    white.fill(Qt::white);
    QCOMPARE(painted(manager, white.size()), white);
}

void TstFixedOverlays::gridLines()
{
    m_settings->gridLine = true;
    OverlayerManager manager;
    manager.SetViewGeometry(1.0, QPoint(), QSize(250, 250), QSize(250, 250));
    const QImage image = painted(manager, QSize(250, 250));
    // Grid lines are 100 pixels apart, which puts them at 100 and 200 in a 250 pixel image. The
    // next loop checks that there is none at either border or halfway between.
    for (int at : {100, 200}) {
        QCOMPARE(image.pixel(at, 50), kManagerColor);
        QCOMPARE(image.pixel(50, at), kManagerColor);
    }
    for (int at : {0, 249, 50, 150}) {
        QCOMPARE(image.pixel(at, 50), qRgb(255, 255, 255));
        QCOMPARE(image.pixel(50, at), qRgb(255, 255, 255));
    }
    // A width of 0 means no grid at all, not the thinnest possible line.
    manager.ManagerProperty()->gridWidth = 0;
    QImage white(250, 250, QImage::Format_ARGB32);
    white.fill(Qt::white);
    QCOMPARE(painted(manager, white.size()), white);
}

void TstFixedOverlays::crossBarTakesTheSelectedShapesStyle()
{
    m_settings->crossBar = m_settings->gridLine = true;
    // The shape is there for its style: opaque green, unlike the manager's colour. The int cast
    // stores 0xff00ff00 as -16711936, which has the same bits.
    const QJsonArray shapes{QJsonObject{{"type", 9},
                                        {"shape_id", "{g}"},
                                        {"anchors", QJsonArray{0, 0, 1, 0, 1, 1, 0, 1}},
                                        {"shape_line_size", 1},
                                        {"shape_line_color", int(0xff00ff00)},
                                        {"shape_line_style", 1}}};
    const QJsonArray document{QJsonObject{{"layer_name", "a"}, {"shapes", shapes}}};
    std::unique_ptr<OverlayerManager> manager(
        OverlayerManager::FromJson(QString::fromUtf8(QJsonDocument(document).toJson()), true));
    manager->SetViewGeometry(1.0, QPoint(), QSize(250, 250), QSize(250, 250));
    // Once hidden, the shape adds no pixels of its own, yet its style still applies to the cross
    // bar.
    manager->SetShapeVisible("{g}", 0);
    const QImage image = painted(*manager, QSize(250, 250));
    // x = 125 is the middle of the 250 pixel width. The grid line at 100 keeps the manager's
    // colour, so the shape's style reaches only the cross bar.
    QCOMPARE(image.pixel(125, 30), qRgb(0, 255, 0));  // cross bar
    QCOMPARE(image.pixel(100, 30), kManagerColor);   // grid
}

void TstFixedOverlays::rulerStep_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<qint64>("step");
    QTest::newRow("zoom 1") << 1.0 << qint64(10);
    // The step starts at 10 and doubles while ticks would be too close on screen. At zoom 0.5 a
    // step of 10 covers 5 pixels and 20 covers 10; at zoom 0.1 a step of 40 covers 4 and 80 covers
    // 8.
    QTest::newRow("zoom 0.5") << 0.5 << qint64(20);
    QTest::newRow("zoom 0.1") << 0.1 << qint64(80);
    QTest::newRow("zoom 4") << 4.0 << qint64(10);
    // Doubling must end even if no step is ever wide enough. It stops at the first value past the
    // longer side: 160 is below 250, 320 is above.
    QTest::newRow("tiny zoom stops past the image") << 1e-300 << qint64(320);
    QTest::newRow("zoom 0") << 0.0 << qint64(320);
}

void TstFixedOverlays::rulerStep()
{
    QFETCH(double, zoom);
    QFETCH(qint64, step);
    QCOMPARE(Ruler::TickStep(zoom, QSize(250, 200)), step);
}

void TstFixedOverlays::rulerBandsFollowTheStyle()
{
    m_settings->rulerBar = true;
    OverlayerManager manager;
    manager.SetViewGeometry(1.0, QPoint(), QSize(250, 250), QSize(300, 300));
    m_settings->style = 0;
    QImage image = painted(manager, QSize(300, 300));
    // 155 is not a multiple of 10, so this pixel lies between ticks and shows the band itself. The
    // light band is as white as the page, which is why the tick colour is checked too.
    QCOMPARE(image.pixel(155, 1), qRgb(255, 255, 255));
    QCOMPARE(manager.RulerOverlay()->TickColor(), QColor(50, 50, 50));
    // Changed between two paints of the same manager, so the style has to be read anew for each
    // paint.
    m_settings->style = 1;
    image = painted(manager, QSize(300, 300));
    QCOMPARE(image.pixel(155, 1), qRgb(80, 80, 80));
    QCOMPARE(image.pixel(1, 155), qRgb(80, 80, 80));
    QCOMPARE(image.pixel(155, 155), qRgb(255, 255, 255));
    manager.SetRulerTheme(0);
    QCOMPARE(manager.RulerOverlay()->Background(), QColor(255, 255, 255));
    // An unknown theme number leaves the background light.
    manager.SetRulerTheme(7);
    QCOMPARE(manager.RulerOverlay()->Background(), QColor(255, 255, 255));
    // A zoom of 0 or NaN draws no ruler.
    for (double zoom : {0.0, std::numeric_limits<double>::quiet_NaN()}) {
        manager.SetViewGeometry(zoom, QPoint(), QSize(250, 250), QSize(300, 300));
        // The style setting is still 1, so a band that was drawn would show up dark against the
        // white page.
        QCOMPARE(painted(manager, QSize(300, 300)).pixel(155, 1), qRgb(255, 255, 255));
    }
}

void TstFixedOverlays::scaleBarLength()
{
    m_settings->scaleBar = true;
    m_settings->scale = 0.5f;
    OverlayerManager manager;
    manager.SetViewGeometry(1.0, QPoint(), QSize(400, 300), QSize(400, 300));
    const QImage image = painted(manager, QSize(400, 300));
    // 100 units at scale 0.5 make 200 pixels, so the bar runs from x = 40 to 240 at y = 260. The
    // pixel at (240,255) belongs to the end mark that rises above the bar, and 30 and 243 lie just
    // outside.
    QCOMPARE(image.pixel(40, 260), kManagerColor);
    QCOMPARE(image.pixel(140, 260), kManagerColor);
    QCOMPARE(image.pixel(239, 260), kManagerColor);
    QCOMPARE(image.pixel(240, 255), kManagerColor);
    QCOMPARE(image.pixel(243, 260), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(30, 260), qRgb(255, 255, 255));
    QCOMPARE(ScaleBar::PixelLength(100, 0.5f), 200);
    // A scale of 0 or NaN cannot be divided by, so the length is taken as pixels unchanged. Below,
    // a huge quotient is capped at 1 << 30 to fit an int, and a negative length becomes 0.
    QCOMPARE(ScaleBar::PixelLength(100, 0.0f), 100);
    QCOMPARE(ScaleBar::PixelLength(100, std::numeric_limits<float>::quiet_NaN()), 100);
    QCOMPARE(ScaleBar::PixelLength(1e30f, 1e-30f), 1 << 30);
    QCOMPARE(ScaleBar::PixelLength(-5, 1), 0);
}

void TstFixedOverlays::scaleBarText_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("text");
    // Unit 0 shows the length in pixels, 100 / 0.5 = 200. The other units convert the 100
    // micrometres and do not depend on the scale. The inch text has no space before its unit.
    QTest::newRow("pixels") << 0 << QString("200 pixels");
    QTest::newRow("cm") << 1 << QString("0.01 cm");
    QTest::newRow("mm") << 2 << QString("0.1 mm");
    QTest::newRow("micrometres, U+00B5") << 3 << QString::fromUtf8("100 \u00b5m");
    QTest::newRow("inch") << 4 << QString("0.00393701inch");
}

void TstFixedOverlays::scaleBarText()
{
    QFETCH(int, unit);
    QFETCH(QString, text);
    QCOMPARE(ScaleBar::LabelText(100, 0.5f, unit), text);
}

void TstFixedOverlays::noFixedOverlayText()
{
    OverlayerManager manager;
    // A new manager holds no user shapes, so the first layer has just the built-in ones, and these
    // must add no text to a list of measurements.
    for (const BaseShape *shape : manager.Layers().first()->shapes) {
        QCOMPARE(shape->ToString(), QString());
        QCOMPARE(shape->GetMeasureRow(), QString());
    }
}

TV_TEST_MAIN(TstFixedOverlays)
#include "tst_fixedoverlays.moc"
