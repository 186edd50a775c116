/*
 * Checks how a CimageProfilePlot turns the sample lists and maxima in its public fields into
 * graphs, axis ranges and colours. A test fills red, green, blue and the max fields and then calls
 * refreshPlot(), or onTypeChanged(), which refreshes as well; the results are read from the
 * underlying QCustomPlot. Until the first refresh the graphs are hidden, and the style test relies
 * on that because it reads the background from a rendered image.
 */
#include "testkit.h"

#include "cimageprofileplot.h"

#include <qcustomplot.h>

#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Gives 0, step, 2 * step and so on. With step 1.0 the result equals the expected keys, so ramp(3,
// 1.0) is 0, 1, 2.
QVector<double> ramp(int count, double step)
{
    QVector<double> values(count);
    for (int i = 0; i < count; ++i)
        values[i] = i * step;
    return values;
}

// A snapshot of the colours that a style switch changes. The pens keep the order of the axes, so
// the comparison goes axis by axis and covers whole pens, width included.
struct Style
{
    QColor xLabels;
    QColor yLabels;
    QColor background;
    QList<QPen> basePens;

    bool operator==(const Style &other) const
    {
        return xLabels == other.xLabels && yLabels == other.yLabels
               && background == other.background && basePens == other.basePens;
    }
};

// Call this only while the graphs are hidden, that is before any refresh; otherwise a curve could
// cross the sampled pixel.
Style styleOf(const CimageProfilePlot &profile)
{
    QCustomPlot *plot = profile.plot();
    Style style{plot->xAxis->tickLabelColor(), plot->yAxis->tickLabelColor(), QColor(), {}};
    // The background brush is not readable back; with the graphs hidden, the
    // middle of a render shows it.
    const QImage image = plot->toPixmap(200, 150).toImage();
    style.background = image.pixelColor(120, 60);
    for (QCPAxis *axis : plot->axisRect()->axes())
        style.basePens << axis->basePen();
    return style;
}

} // namespace

class TestCimageProfilePlot : public QObject
{
    Q_OBJECT

private slots:
    void startsWithHiddenGraphs();
    void refreshSetsRanges_data();
    void refreshSetsRanges();
    void emptyProfileDrawsNothing();
    void channelsOfDifferentLengths();
    void typeChangeRefreshes();
    void styleSwitchIsExact();
};

void TestCimageProfilePlot::startsWithHiddenGraphs()
{
    CimageProfilePlot profile;
    QCustomPlot *plot = profile.plot();
    QCOMPARE(plot->graphCount(), 4);
    const QColor colours[4] = {Qt::red, Qt::green, Qt::blue, Qt::gray};
    for (int i = 0; i < 4; ++i) {
        QVERIFY(!plot->graph(i)->visible());
        QCOMPARE(plot->graph(i)->pen().color(), colours[i]);
        QCOMPARE(plot->graph(i)->keyAxis(), plot->xAxis);
        QCOMPARE(plot->graph(i)->valueAxis(), plot->yAxis);
    }
    QCOMPARE(profile.keys.size(), 256);
    // Keys are sample indexes from 0, so 256 samples end at 255 while the axis runs on to 256.
    QCOMPARE(profile.keys.last(), 255.0);
    QCOMPARE(profile.red, QVector<double>(256, 0.0));
    QCOMPARE(plot->xAxis->range(), QCPRange(0, 256));
    QCOMPARE(plot->yAxis->range(), QCPRange(0, 256));
    const QPen axisPen = plot->xAxis->basePen();
    QCOMPARE(axisPen.color(), QColor(Qt::black));
    QCOMPARE(axisPen.width(), 2);
    // Square caps and bevel joins are the defaults of QPen.
    QCOMPARE(axisPen.capStyle(), Qt::SquareCap);
    QCOMPARE(axisPen.joinStyle(), Qt::BevelJoin);
}

void TestCimageProfilePlot::refreshSetsRanges_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<double>("maxRed");
    QTest::addColumn<double>("maxGreen");
    QTest::addColumn<double>("maxBlue");
    QTest::addColumn<double>("top");

    // The top is the largest maximum with its fraction cut off, plus 10: 200.9 becomes 200, then
    // 210.
    QTest::newRow("1000 samples") << 1000 << 12.5 << 200.9 << 30.0 << 210.0;
    QTest::newRow("blue largest") << 300 << 1.0 << 2.0 << 255.0 << 265.0;
    QTest::newRow("NaN counts as 0") << 100 << kNaN << 5.0 << 3.0 << 15.0;
    QTest::newRow("infinity counts as 0") << 100 << 40.0 << kInf << -kInf << 50.0;
    // With every maximum counted as 0, only the margin of 10 is left.
    QTest::newRow("all non-finite") << 100 << kNaN << kInf << kNaN << 10.0;
    QTest::newRow("16-bit") << 10 << 65535.0 << 0.0 << 0.0 << 65545.0;
    // 3e9 is larger than a 32-bit int can hold, so cutting the fraction must not go through that
    // type.
    QTest::newRow("beyond int") << 10 << 3e9 << 0.0 << 0.0 << 3e9 + 10;
}

void TestCimageProfilePlot::refreshSetsRanges()
{
    QFETCH(int, samples);
    QFETCH(double, maxRed);
    QFETCH(double, maxGreen);
    QFETCH(double, maxBlue);
    QFETCH(double, top);

    CimageProfilePlot profile;
    profile.red = ramp(samples, 0.1);
    profile.green = ramp(samples, 0.2);
    profile.blue = ramp(samples, 0.03);
    // The height comes from these fields, not from the samples: with 1000 samples the green ramp
    // peaks at 199.8, which would give 209 instead of the expected 210.
    profile.max_red = maxRed;
    profile.max_green = maxGreen;
    profile.max_blue = maxBlue;
    profile.refreshPlot();

    QCustomPlot *plot = profile.plot();
    QCOMPARE(plot->yAxis->range().lower, 0.0);
    QCOMPARE(plot->yAxis->range().upper, top);
    QCOMPARE(plot->xAxis->range(), QCPRange(0, samples));
    // The refresh rebuilds the keys to match the sample count, replacing the 256 made at
    // construction.
    QCOMPARE(profile.keys, ramp(samples, 1.0));

    const QVector<double> *values[3] = {&profile.red, &profile.green, &profile.blue};
    for (int g = 0; g < 3; ++g) {
        QCPGraph *graph = plot->graph(g);
        QVERIFY(graph->visible());
        QCOMPARE(graph->dataCount(), samples);
        // The last point is the one to go wrong if keys and values were paired with an offset.
        QCOMPARE(graph->data()->at(samples - 1)->key, double(samples - 1));
        QCOMPARE(graph->data()->at(samples - 1)->value, values[g]->at(samples - 1));
    }
    // The fourth, gray graph stays hidden after a refresh too.
    QVERIFY(!plot->graph(3)->visible());
}

void TestCimageProfilePlot::emptyProfileDrawsNothing()
{
    CimageProfilePlot profile;
    profile.red.clear();
    profile.green.clear();
    profile.blue.clear();
    profile.refreshPlot();
    QVERIFY(profile.keys.isEmpty());
    for (int g = 0; g < 3; ++g)
        QCOMPARE(profile.plot()->graph(g)->dataCount(), 0);
    // The maxima keep their initial values here, and the axis still gets a usable height from the
    // margin.
    QCOMPARE(profile.plot()->yAxis->range(), QCPRange(0, 10));
}

void TestCimageProfilePlot::channelsOfDifferentLengths()
{
    CimageProfilePlot profile;
    profile.red = ramp(100, 1.0);
    profile.green = ramp(40, 1.0);
    profile.blue = ramp(150, 1.0);
    profile.refreshPlot();
    QCustomPlot *plot = profile.plot();
    // Red sets the length. Green has only 40 samples and ends early, while blue is cut from 150 to
    // 100.
    QCOMPARE(plot->xAxis->range(), QCPRange(0, 100));
    QCOMPARE(plot->graph(0)->dataCount(), 100);
    QCOMPARE(plot->graph(1)->dataCount(), 40);
    QCOMPARE(plot->graph(2)->dataCount(), 100);
}

void TestCimageProfilePlot::typeChangeRefreshes()
{
    CimageProfilePlot profile;
    profile.red = ramp(50, 1.0);
    profile.green = ramp(50, 1.0);
    profile.blue = ramp(50, 1.0);
    profile.max_red = 49;
    // No refreshPlot() call follows: the axis can only move from 256 to 50 if the type change
    // refreshes by itself.
    profile.onTypeChanged(2);
    QCOMPARE(profile.profile_type, 2);
    QCOMPARE(profile.plot()->xAxis->range(), QCPRange(0, 50));
    QVERIFY(profile.plot()->graph(0)->visible());
}

void TestCimageProfilePlot::styleSwitchIsExact()
{
    CimageProfilePlot profile;
    profile.resize(200, 150);

    profile.setNightStyle(true);
    const Style night = styleOf(profile);
    QCOMPARE(night.xLabels, QColor(255, 255, 255));
    QCOMPARE(night.background, QColor(50, 50, 50));
    QCOMPARE(night.basePens.first().color(), QColor(240, 240, 240));

    profile.setNightStyle(false);
    const Style day = styleOf(profile);
    QCOMPARE(day.yLabels, QColor(Qt::black));
    QCOMPARE(day.background, QColor(240, 240, 240));
    QCOMPARE(day.basePens.first().color(), QColor(Qt::black));

    // A second round must give back both snapshots exactly, which fails if one of the two
    // directions leaves a colour or pen unset.
    profile.setNightStyle(true);
    QVERIFY(styleOf(profile) == night);
    profile.setNightStyle(false);
    QVERIFY(styleOf(profile) == day);
}

TV_TEST_MAIN(TestCimageProfilePlot)
#include "tst_cimageprofileplot.moc"
