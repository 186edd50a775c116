/*
 * Checks the units, tick steps and tick walk behind the viewer's edge rulers, first as plain
 * functions and then through painted widgets. Unit and scale live in one SettingsManager instance
 * shared by the whole run, so they are reset before each test. The tick step is shared too:
 * painting the vertical ruler sets it and the horizontal ruler draws with it, so the vertical one
 * is painted first. The pixel checks grab a ruler into an image and rely on scene units matching
 * pixels.
 */
#include "testkit.h"

#include "chorruler.h"
#include "cverruler.h"
#include "rulerscale.h"
#include "settingsmanager.h"
#include "unitscale.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QSignalSpy>

#include <climits>
#include <cmath>
#include <limits>

using ORVIK::GLOBAL::SettingsManager;
using ORVIK::UI::CHorRuler;
using ORVIK::UI::CVerRuler;
using ORVIK::UI::EdgeRuler;

namespace {

// A view whose viewport shows exactly side x side scene units at zoom 1.
struct PlainView
{
    // With no frame, no scroll bars and top-left alignment, the viewport is as large as the widget
    // and a scene of the same size starts at its corner, so scene x equals pixel x. A hidden
    // widget gets its resize event only when shown, hence show() before the events are processed.
    explicit PlainView(int side, const QRectF &sceneRect)
    {
        scene.setSceneRect(sceneRect);
        view.setScene(&scene);
        view.setFrameShape(QFrame::NoFrame);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        view.resize(side, side);
        view.show();
        QCoreApplication::processEvents();
    }
    QGraphicsScene scene;
    QGraphicsView view;
};

bool isDark(const QImage &image, int x, int y)
{
    // A point outside the image counts as not dark, so a !isDark() check alone does not prove that
    // the point lies on the ruler.
    return image.valid(x, y) && qGray(image.pixel(x, y)) < 128;
}

} // namespace

class TestUnitsAndRulers : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs this once before the other slots. That order is needed: the static step loses its
    // starting value as soon as a vertical ruler is painted.
    void initTestCase()
    {
        // Nothing painted a vertical ruler yet.
        QCOMPARE(EdgeRuler::tickStep(), 10000);
    }

    // Runs before each test function and each data row, so a unit or scale set by one case does
    // not reach the next.
    void init()
    {
        auto s = SettingsManager::instance();
        s->length_unit = 0;
        s->scale = 1.0f;
    }

    void unitScale_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<float>("scale");
        QTest::addColumn<double>("expected");
        QTest::addColumn<QString>("suffix");
        // Expected values are worked out in float and then widened, because QCOMPARE on doubles is
        // tight enough to notice float rounding. By hand: 0.5 / 1000 = 0.0005, and 254 / 10000 /
        // 2.54 = 0.01.
        QTest::newRow("mm at 0.5") << 2 << 0.5f << double(0.5f / 1000.0f) << "mm";
        QTest::newRow("inch at 254") << 4 << 254.0f << double(254.0f / 10000.0f / 2.54f) << "inch";
        QTest::newRow("pixels") << 0 << 5.0f << 1.0 << "px";
        QTest::newRow("unknown unit") << 7 << 5.0f << 1.0 << "";
        // An unusable scale falls back to pixels in both factor and suffix, even though unit 3 is
        // set.
        QTest::newRow("scale -1") << 3 << -1.0f << 1.0 << "px";
        QTest::newRow("scale NaN") << 3 << std::numeric_limits<float>::quiet_NaN() << 1.0 << "px";
    }

    void unitScale()
    {
        QFETCH(int, unit);
        QFETCH(float, scale);
        QFETCH(double, expected);
        QFETCH(QString, suffix);
        auto s = SettingsManager::instance();
        s->length_unit = unit;
        s->scale = scale;
        QCOMPARE(GetUnitScale(), expected);
        QCOMPARE(GetUnitSuffix(), suffix);
    }

    void unitScaleSinglePrecision()
    {
        QCOMPARE(float(unitScaleFor(2, 0.5f)), 0.0005f);
        QCOMPARE(float(unitScaleFor(4, 254.0f)), 0.01f);
    }

    void tickStep_data()
    {
        QTest::addColumn<double>("extent");
        QTest::addColumn<double>("unitScale");
        QTest::addColumn<int>("step");
        QTest::newRow("1000 px") << 1000.0 << 1.0 << 100;
        QTest::newRow("5000 px") << 5000.0 << 1.0 << 500;
        // The product of extent and unit scale decides the step: 2000 * 0.5 = 1000, which gives
        // 100 like the first row.
        QTest::newRow("2000 px at 0.5 um") << 2000.0 << 0.5 << 100;
        QTest::newRow("tiny extent") << 3.0 << 1.0 << 1;
        QTest::newRow("zero") << 0.0 << 1.0 << 1;
        QTest::newRow("negative") << -500.0 << 1.0 << 1;
        QTest::newRow("NaN extent") << std::nan("") << 1.0 << 1;
        QTest::newRow("NaN scale") << 1000.0 << std::nan("") << 1;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 1.0 << 1000000000;
        QTest::newRow("huge") << 1e300 << 1.0 << 1000000000;
    }

    void tickStep()
    {
        QFETCH(double, extent);
        QFETCH(double, unitScale);
        QFETCH(int, step);
        QCOMPARE(rulerTickStep(extent, unitScale), step);
    }

    void labels()
    {
        QCOMPARE(rulerLabel(0, 100, QStringLiteral("px")), QStringLiteral("0px"));
        QCOMPARE(rulerLabel(5, 100, QStringLiteral("px")), QStringLiteral("500px"));
        // 64-bit: no wrap at the int limit.
        QCOMPARE(rulerLabel(10, INT_MAX, QString()), QStringLiteral("21474836470"));
    }

    void thickness()
    {
        QCOMPARE(rulerThickness(1080), 24);
        QCOMPARE(rulerThickness(0), 0);
    }

    void walkIsBounded_data()
    {
        QTest::addColumn<double>("increment");
        QTest::addColumn<int>("maxTicks");
        QTest::newRow("every 100") << 100.0 << 11;
        QTest::newRow("tiny") << 1e-12 << 1003;
        QTest::newRow("zero") << 0.0 << 1;
        QTest::newRow("negative") << -3.0 << 1;
        QTest::newRow("NaN") << std::nan("") << 1;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 1;
    }

    void walkIsBounded()
    {
        QFETCH(double, increment);
        QFETCH(int, maxTicks);
        RulerTickWalk walk(increment, 1e12, 0, 1000);
        int64_t k = 0;
        double p = 0;
        int n = 0;
        // The limit on n ends the loop even if next() keeps returning true, so a missing bound
        // shows as a failed check and not as a hang: 1000 / 1e-12 would be 10^15 ticks.
        while (walk.next(&k, &p) && n < 10000000)
            ++n;
        QVERIFY2(n >= 1 && n <= maxTicks, qPrintable(QString::number(n)));
    }

    void walkSkipsTicksLeftOfTheView()
    {
        RulerTickWalk walk(10.0, 1e9, 995.0, 1020.0);
        int64_t k = 0;
        double p = 0;
        QVERIFY(walk.next(&k, &p));
        // The walk starts one tick left of the view: 995 / 10 rounds down to 99, at position 990.
        // The right side is included, since tick 102 sits exactly at 1020.
        QCOMPARE(k, int64_t(99));
        QList<int64_t> ticks{k};
        while (walk.next(&k, &p))
            ticks.append(k);
        QCOMPARE(ticks, (QList<int64_t>{99, 100, 101, 102}));
    }

    void rulersPaintTicksEvery100Pixels()
    {
        PlainView plain(1000, QRectF(0, 0, 1000, 1000));
        CVerRuler vertical(&plain.view);
        CHorRuler horizontal(&plain.view);
        horizontal.setFixedSize(1000, 24);
        vertical.setFixedSize(24, 1000);
        const QImage v = vertical.grab().toImage();
        QCOMPARE(EdgeRuler::tickStep(), 100);
        const QImage h = horizontal.grab().toImage();
        // Minor ticks at 100, 200 ... (bottom 5 pixels), none between.
        const int bottom = h.height() - 2;
        for (int x : {100, 200, 300, 400, 600})
            QVERIFY2(isDark(h, x, bottom), qPrintable(QString::number(x)));
        for (int x : {50, 150, 250})
            QVERIFY2(!isDark(h, x, bottom), qPrintable(QString::number(x)));
        // Major ticks at 0 and 500 run from 4 down, minor ones only 5 pixels.
        QVERIFY(isDark(h, 500, 5));
        QVERIFY(!isDark(h, 300, 5));
        QVERIFY(isDark(v, v.width() - 2, 300));
        QVERIFY(isDark(v, 5, 500));
        QVERIFY(!isDark(v, 5, 300));
    }

    void markerIsADashedRedLine()
    {
        PlainView plain(400, QRectF(0, 0, 400, 400));
        CHorRuler horizontal(&plain.view);
        horizontal.setFixedSize(400, 24);
        horizontal.setMarker(123.0);
        QCOMPARE(horizontal.marker(), 123.0);
        const QImage h = horizontal.grab().toImage();
        bool red = false;
        // The dashes leave gaps, so the whole column is searched and one strongly red pixel is
        // enough.
        for (int y = 0; y < h.height(); ++y)
            red = red || (qRed(h.pixel(123, y)) > 200 && qGreen(h.pixel(123, y)) < 60);
        QVERIFY(red);
    }

    void invalidScalePaints_data()
    {
        QTest::addColumn<float>("scale");
        QTest::newRow("-1") << -1.0f;
        QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN();
        QTest::newRow("tiny") << 1e-30f;
        QTest::newRow("huge") << 3e38f;
    }

    void invalidScalePaints()
    {
        QFETCH(float, scale);
        auto s = SettingsManager::instance();
        // Unit 3 makes the scale count, unlike pixels. The test asks only that painting ends, even
        // over a very large scene, and leaves a step of at least 1.
        s->length_unit = 3;
        s->scale = scale;
        PlainView plain(800, QRectF(0, 0, 1e7, 1e7));
        CVerRuler vertical(&plain.view);
        CHorRuler horizontal(&plain.view);
        horizontal.setFixedSize(800, 24);
        vertical.setFixedSize(24, 800);
        QVERIFY(!vertical.grab().isNull());
        QVERIFY(!horizontal.grab().isNull());
        QVERIFY(EdgeRuler::tickStep() >= 1);
    }

    void sizesFollowTheView()
    {
        PlainView plain(300, QRectF(0, 0, 640, 480));
        CHorRuler horizontal(&plain.view);
        CVerRuler vertical(&plain.view);
        QCOMPARE(horizontal.height(), EdgeRuler::thickness());
        QCOMPARE(vertical.width(), EdgeRuler::thickness());
        QSignalSpy sizes(&vertical, &ORVIK::UI::ViewerRuler::sizeChanged);
        vertical.notifySize();
        QCOMPARE(sizes.size(), 1);
        QCOMPARE(sizes.first().first().toSize(), vertical.size());
        // A resize makes the horizontal ruler five scene widths long.
        horizontal.show();
        // The requested width is cut back to 5 * 640 = 3200. The ruler is shown first because a
        // hidden widget gets no resize event until it is shown.
        horizontal.setFixedWidth(100000);
        QCOMPARE(horizontal.width(), 5 * 640);
    }
};

TV_TEST_MAIN(TestUnitsAndRulers)
#include "tst_unitsandrulers.moc"
