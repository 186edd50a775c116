/*
 * Checks a histogram plot whose left, right and gamma lines set the levels, from its static gamma
 * formulas to pointer drags and the valueChanged signal. Counts go in through setCounts(), and
 * updatePlot() then scales the graphs, creates the lines and draws the transfer curve. readyPlot()
 * runs these steps in order and lays the plot out, which pixelAt() needs to aim pointer events at
 * a level; tests that send no events can use a bare plot. Gamma and its line are two views of one
 * value and must agree after each change.
 */
#include "testkit.h"

#include "chistogramplot.h"
#include "plotpointer.h"

#include <qcustomplot.h>

#include <QLayout>
#include <QSignalSpy>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Serves both as bad input and, in the drag table, as the mark for a line that must stay. NaN
// never equals itself, so test for it with std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The largest value is the last one, (count - 1) * step: ramp(256, 3) ends at 765. The scale tests
// rely on these maxima.
QVector<double> ramp(int count, double step)
{
    QVector<double> values(count);
    for (int i = 0; i < count; ++i)
        values[i] = i * step;
    return values;
}

// A laid-out plot with lines: counts red i, green 2i, blue 3i, gray 4i.
std::unique_ptr<CHistogramPlot> readyPlot(int bits = 8)
{
    auto plot = std::make_unique<CHistogramPlot>();
    // The fixed width sets the pointer precision: 8 bit levels with their margins span 260 units,
    // about 3 pixels a unit.
    plot->resize(800, 300);
    plot->show();
    plot->layout()->activate();
    // Must come before the counts, because levels() follows the bit depth and gives the length of
    // the lists.
    plot->setBitDepth(bits);
    const int n = plot->levels();
    plot->setCounts(ramp(n, 1), ramp(n, 2), ramp(n, 3), ramp(n, 4));
    // Creates the three lines; until then hasLines() is false and the single setters have no
    // effect.
    plot->updatePlot();
    // Brings the axis geometry up to date, so that coordToPixel() answers for the final size and
    // range.
    plot->plot()->replot();
    return plot;
}

// The lines are vertical, so x decides what is hit and the middle height will do. Rounding costs
// up to half a pixel, about 0.17 units at 8 bits. At 16 bits a pixel covers about 82 units, too
// coarse for the drag checks, which use 8 bits.
QPoint pixelAt(const CHistogramPlot &plot, double x)
{
    QCustomPlot *p = plot.plot();
    return QPoint(qRound(p->xAxis->coordToPixel(x)), p->axisRect()->center().y());
}

// One x unit in pixels is about 3, so a pointer lands within 0.5 of its aim.
constexpr double kPointerSlack = 0.5;

} // namespace

class TestCHistogramPlot : public QObject
{
    Q_OBJECT

private slots:
    void gammaFormulas_data();
    void gammaFormulas();
    void settersWaitForLines();
    void firstPlotPlacesLines_data();
    void firstPlotPlacesLines();
    void channelTypeChoosesGraphs_data();
    void channelTypeChoosesGraphs();
    void countsReadToShortestList();
    void clippedEndBinsLeaveTheScale_data();
    void clippedEndBinsLeaveTheScale();
    void transferCurve_data();
    void transferCurve();
    void dragMoves_data();
    void dragMoves();
    void releases_data();
    void releases();
    void gammaLineReleasedOutsideAgrees();
    void setLevelsAtOnce();
    void axisColour();
};

// The position solves gamma = (x - left) / (right + 1 - x), which gives x = (left + gamma * (right
// + 1)) / (1 + gamma). For 0/255 with gamma 3 that is 3 * 256 / 4 = 192; for 50/200 with gamma 1
// it is (50 + 201) / 2 = 125.5. The + 1 keeps the span above zero when both levels are equal:
// 10/10 gives 10.5.
void TestCHistogramPlot::gammaFormulas_data()
{
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("right");
    QTest::addColumn<double>("gamma");
    QTest::addColumn<double>("position");

    QTest::newRow("0/255/1 at 128") << 0.0 << 255.0 << 1.0 << 128.0;
    QTest::newRow("gamma 3") << 0.0 << 255.0 << 3.0 << 192.0;
    QTest::newRow("50/200/1 halfway") << 50.0 << 200.0 << 1.0 << 125.5;
    QTest::newRow("NaN counts as 1") << 0.0 << 255.0 << kNaN << 128.0;
    QTest::newRow("gamma 0 clamps to 0.01") << 0.0 << 255.0 << 0.0 << 256.0 * 0.01 / 1.01;
    QTest::newRow("equal levels") << 10.0 << 10.0 << 1.0 << 10.5;
}

void TestCHistogramPlot::gammaFormulas()
{
    QFETCH(double, left);
    QFETCH(double, right);
    QFETCH(double, gamma);
    QFETCH(double, position);
    const double placed = CHistogramPlot::gammaLinePosition(left, right, gamma);
    QVERIFY(std::fabs(placed - position) < 1e-9);
    const double back = CHistogramPlot::gammaFromPosition(left, right, placed);
    // Compared with the clamped gamma, because NaN and 0 do not survive the round trip: they come
    // back as 1 and 0.01.
    QVERIFY(std::fabs(back - CHistogramPlot::clampGamma(gamma)) < 1e-9);
    // The formulas never divide by zero: beyond right + 1 gamma is the largest.
    QCOMPARE(CHistogramPlot::gammaFromPosition(left, right, right + 1), CHistogramPlot::kMaxGamma);
    // Left of the left level the quotient turns negative, so the smallest gamma is the answer.
    QCOMPARE(CHistogramPlot::gammaFromPosition(left, right, left - 5), CHistogramPlot::kMinGamma);
}

// Before the lines exist the single setters drop their values without a signal, so gamma stays at
// 1. Callers that need levels earlier must use setLevels(), which creates the lines itself.
void TestCHistogramPlot::settersWaitForLines()
{
    CHistogramPlot plot;
    QSignalSpy changed(&plot, &CHistogramPlot::valueChanged);
    plot.setLeftVal(10);
    plot.setRightVal(100);
    plot.setGamma(2.0);
    QVERIFY(!plot.hasLines());
    QCOMPARE(plot.gamma(), 1.0);
    QCOMPARE(changed.count(), 0);
    // Four channel graphs and, at index 4, the transfer curve. They exist from construction but
    // stay hidden until there is something to plot.
    QCOMPARE(plot.plot()->graphCount(), 5);
    for (int i = 0; i < 5; ++i)
        QVERIFY(!plot.plot()->graph(i)->visible());
    QCOMPARE(plot.plot()->xAxis->range(), QCPRange(-1, 256));
}

// The right line starts at the highest level and the gamma line halfway to right + 1: (0 + 65536)
// / 2 = 32768 at 16 bits.
void TestCHistogramPlot::firstPlotPlacesLines_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<double>("right");
    QTest::addColumn<double>("gammaLine");
    QTest::newRow("8 bits") << 8 << 255.0 << 128.0;
    QTest::newRow("16 bits") << 16 << 65535.0 << 32768.0;
}

void TestCHistogramPlot::firstPlotPlacesLines()
{
    QFETCH(int, bits);
    QFETCH(double, right);
    QFETCH(double, gammaLine);
    const auto plot = readyPlot(bits);
    QVERIFY(plot->hasLines());
    QCOMPARE(plot->linePosition(CHistogramPlot::LeftLine), 0.0);
    QCOMPARE(plot->linePosition(CHistogramPlot::RightLine), right);
    QCOMPARE(plot->linePosition(CHistogramPlot::GammaLine), gammaLine);
    // The margin leaves room to drop a line outside the levels: at 8 bits the axis runs from -2 to
    // 258, so -1 and 257 can still be pointed at.
    QCOMPARE(plot->plot()->xAxis->range(), QCPRange(-2, right + 3));
    QCOMPARE(plot->plot()->itemCount(), 3);
    for (int i = 0; i < 3; ++i) {
        auto *line = qobject_cast<QCPItemStraightLine *>(plot->plot()->item(i));
        QVERIFY(line);
        // QCustomPlot paints the overlay layer into a buffer of its own, so items on it can be
        // redrawn without the graphs.
        QCOMPARE(line->layer()->name(), QStringLiteral("overlay"));
        // A QCPItemStraightLine runs endlessly through its two points, so the height of point2
        // does not end the line.
        QCOMPARE(line->point2->coords().y(), 2147483647.0);
        // The item order counts: the first two are the wide yellow pair, the third is thinner and
        // has its own colour.
        QCOMPARE(line->pen().widthF(), i < 2 ? 3.0 : 2.0);
        QCOMPARE(line->pen().color(), i < 2 ? QColor(Qt::yellow) : QColor("#ffaa7f"));
    }
}

// The top column is the highest maximum among the visible graphs. In the rgb row that is blue's
// 765; gray reaches 1020 but is hidden and must not stretch the axis.
void TestCHistogramPlot::channelTypeChoosesGraphs_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QList<bool>>("visible");
    QTest::addColumn<double>("top");
    QTest::addColumn<QColor>("bar");

    // Maxima of readyPlot: red 255, green 510, blue 765, gray 1020.
    QTest::newRow("rgb") << 0 << QList<bool>{true, true, true, false} << 765.0 << QColor(Qt::white);
    QTest::newRow("red") << 1 << QList<bool>{true, false, false, false} << 255.0 << QColor(Qt::red);
    QTest::newRow("green") << 2 << QList<bool>{false, true, false, false} << 510.0
                           << QColor(Qt::green);
    QTest::newRow("blue") << 3 << QList<bool>{false, false, true, false} << 765.0
                          << QColor(Qt::blue);
    QTest::newRow("gray") << 4 << QList<bool>{false, false, false, true} << 1020.0
                          << QColor(Qt::white);
}

void TestCHistogramPlot::channelTypeChoosesGraphs()
{
    QFETCH(int, type);
    QFETCH(QList<bool>, visible);
    QFETCH(double, top);
    QFETCH(QColor, bar);
    const auto plot = readyPlot();
    plot->onTypeChanged(type);
    QCustomPlot *p = plot->plot();
    for (int i = 0; i < 4; ++i)
        QCOMPARE(p->graph(i)->visible(), visible[i]);
    // The transfer curve stays visible whichever channel is chosen.
    QVERIFY(p->graph(4)->visible());
    QCOMPARE(p->yAxis->range(), QCPRange(0, top));
    // The colour scale is expected in row 1 of the plot layout; moving it makes the cast give
    // null.
    auto *scale = qobject_cast<QCPColorScale *>(p->plotLayout()->element(1, 0));
    QVERIFY(scale);
    QCOMPARE(scale->barWidth(), 14);
    QCOMPARE(scale->gradient().colorStops().value(0), QColor(Qt::black));
    QCOMPARE(scale->gradient().colorStops().value(1), bar);
    // The transfer curve reaches the top of the shown graphs.
    QCOMPARE(plot->transferCurve().last(), top);
}

// A spike in the first or last bin is left out of the scale, which then ends a tenth above the
// highest remaining count: 1000 * 1.1 = 1100. An end bin at twice the rest still counts, and so
// does a spike in an inner bin, however high. The rows place the limit somewhere between 2 and 9
// times the rest.
void TestCHistogramPlot::clippedEndBinsLeaveTheScale_data()
{
    QTest::addColumn<int>("bin");
    QTest::addColumn<double>("count");
    QTest::addColumn<double>("top");
    // Even counts of 1000; one bin raised.
    QTest::newRow("black spike") << 0 << 12000.0 << 1100.0;
    QTest::newRow("white spike") << 255 << 9000.0 << 1100.0;
    QTest::newRow("end bin twice the rest") << 0 << 2000.0 << 2000.0;
    QTest::newRow("inner spike") << 128 << 12000.0 << 12000.0;
}

void TestCHistogramPlot::clippedEndBinsLeaveTheScale()
{
    QFETCH(int, bin);
    QFETCH(double, count);
    QFETCH(double, top);
    CHistogramPlot plot;
    plot.resize(800, 300);
    QVector<double> even(256, 1000.0);
    QVector<double> raised = even;
    raised[bin] = count;
    plot.setCounts(raised, even, even, even);
    plot.updatePlot();
    QCOMPARE(plot.plot()->yAxis->range(), QCPRange(0, top));
    // The axis alone ignores the spike; maximum() still reports the true count.
    QCOMPARE(plot.maximum(0), count);
    // Green has no spike, so its scale ends at its own maximum with no tenth added.
    plot.onTypeChanged(2);
    QCOMPARE(plot.plot()->yAxis->range(), QCPRange(0, 1000));
}

// The lists have 256, 10, 256 and 300 entries, so the first 10 bins are read from each. The stored
// lists keep 256 entries and hold 0 from bin 10 on, even where red supplied a 5.
void TestCHistogramPlot::countsReadToShortestList()
{
    CHistogramPlot plot;
    plot.setCounts(QVector<double>(256, 5), QVector<double>(10, 7), QVector<double>(256, kNaN),
                   QVector<double>(300, 1));
    for (int c = 0; c < 4; ++c)
        QCOMPARE(plot.counts(c).size(), 256);
    QCOMPARE(plot.counts(0).at(9), 5.0);
    QCOMPARE(plot.counts(0).at(10), 0.0);
    QCOMPARE(plot.counts(1).at(9), 7.0);
    QCOMPARE(plot.counts(2).at(0), 0.0); // not finite
    QCOMPARE(plot.maximum(0), 5.0);
    QCOMPARE(plot.maximum(2), 0.0);

    // Empty lists make all counts 0. The curve is scaled by the highest count, so this is where a
    // division by zero would show as a value that is not finite.
    plot.setCounts({}, {}, {}, {});
    plot.updatePlot(); // an empty histogram draws, with lines
    QVERIFY(plot.hasLines());
    for (double v : plot.transferCurve())
        QVERIFY(std::isfinite(v));
}

// Inside the window the value is ((bin - left) / (right - left)) ^ gamma. Bin 51 of 0/255 gives
// 0.2, and 0.04 with gamma 2; bin 125 of 50/200 gives 75 / 150 = 0.5. Outside it the value is 0 on
// both sides, so bin 201 drops back from 1 to 0.
void TestCHistogramPlot::transferCurve_data()
{
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<double>("gamma");
    QTest::addColumn<QList<QPointF>>("values"); // (bin, value / top)

    QTest::newRow("identity") << 0 << 255 << 1.0
                              << QList<QPointF>{{0, 0}, {51, 0.2}, {255, 1}};
    QTest::newRow("50/200 window") << 50 << 200 << 1.0
                                   << QList<QPointF>{{49, 0}, {50, 0}, {125, 0.5}, {200, 1},
                                                     {201, 0}};
    QTest::newRow("gamma 2") << 0 << 255 << 2.0 << QList<QPointF>{{51, 0.04}, {255, 1}};
    // The span is zero here, so the quotient cannot be used; the single bin at the level gets 1
    // instead.
    QTest::newRow("equal levels are a step") << 100 << 100 << 1.0
                                             << QList<QPointF>{{99, 0}, {100, 1}, {101, 0}};
    QTest::newRow("right below left is empty") << 150 << 100 << 1.0
                                               << QList<QPointF>{{100, 0}, {125, 0}, {150, 0}};
}

void TestCHistogramPlot::transferCurve()
{
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(double, gamma);
    QFETCH(QList<QPointF>, values);
    const auto plot = readyPlot();
    // The setters accept equal and even crossed levels, which a drag refuses, so the curve has to
    // cope with both.
    plot->setRightVal(right);
    plot->setLeftVal(left);
    plot->setGamma(gamma);
    const double top = plot->plot()->yAxis->range().upper;
    for (double v : plot->transferCurve())
        QVERIFY(std::isfinite(v));
    for (const QPointF &p : values) {
        // The curve is stored in count units to share the axis with the graphs; dividing by the
        // axis top gives back 0 to 1.
        const double got = plot->transferCurve().at(int(p.x())) / top;
        QVERIFY2(std::fabs(got - p.y()) < 1e-9,
                 qPrintable(QStringLiteral("bin %1: %2").arg(p.x()).arg(got)));
    }
}

// The refused targets overshoot their limits by at least 0.3, more than the pixel error of about
// 0.17, so rounding cannot turn them into legal moves. For instance, 99.6 is past right - 1 = 99,
// and 255.8 is past 256 - 0.5 = 255.5.
void TestCHistogramPlot::dragMoves_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("right"); // right level before the drag
    QTest::addColumn<double>("to");
    QTest::addColumn<double>("expected"); // NaN: the line stays

    QTest::newRow("left moves") << int(CHistogramPlot::LeftLine) << 255 << 40.0 << 40.0;
    QTest::newRow("left stops below right - 1") << int(CHistogramPlot::LeftLine) << 100 << 99.6
                                                << kNaN;
    QTest::newRow("left not below 0") << int(CHistogramPlot::LeftLine) << 255 << -1.0 << kNaN;
    QTest::newRow("right moves") << int(CHistogramPlot::RightLine) << 255 << 180.0 << 180.0;
    QTest::newRow("right not beyond levels - 0.5") << int(CHistogramPlot::RightLine) << 200
                                                   << 255.8 << kNaN;
    QTest::newRow("gamma moves") << int(CHistogramPlot::GammaLine) << 255 << 60.0 << 60.0;
    QTest::newRow("gamma not beyond right - 1") << int(CHistogramPlot::GammaLine) << 255 << 254.6
                                                << kNaN;
}

void TestCHistogramPlot::dragMoves()
{
    QFETCH(int, line);
    QFETCH(int, right);
    QFETCH(double, to);
    QFETCH(double, expected);
    const auto plot = readyPlot();
    plot->setRightVal(right);
    // A gamma other than 1 makes it visible whether gamma is kept when a level moves; at 1 a reset
    // to the default would go unnoticed.
    plot->setGamma(2.0);
    plot->plot()->replot();
    const auto which = CHistogramPlot::Line(line);
    const double before = plot->linePosition(which);
    QSignalSpy changed(plot.get(), &CHistogramPlot::valueChanged);

    TvTest::sendPointer(plot->plot(), QEvent::MouseButtonPress, pixelAt(*plot, before));
    QCOMPARE(plot->draggedLine(), which);
    TvTest::sendPointer(plot->plot(), QEvent::MouseMove, pixelAt(*plot, to));

    const double left = plot->linePosition(CHistogramPlot::LeftLine);
    const double r = plot->linePosition(CHistogramPlot::RightLine);
    // A refused move changes nothing and stays silent; the line is not pulled to the nearest legal
    // position.
    if (std::isnan(expected)) {
        QCOMPARE(plot->linePosition(which), before);
        QCOMPARE(changed.count(), 0);
        return;
    }
    QVERIFY(std::fabs(plot->linePosition(which) - expected) < kPointerSlack);
    QCOMPARE(changed.count(), 1);
    // The signal carries left, right and gamma in this order, already updated for the move.
    QCOMPARE(changed.at(0).at(0).toDouble(), left);
    QCOMPARE(changed.at(0).at(1).toDouble(), r);
    if (which == CHistogramPlot::GammaLine) {
        // Gamma follows its line: (x - left) / (right + 1 - x).
        QCOMPARE(plot->gamma(),
                 CHistogramPlot::gammaFromPosition(left, r, plot->linePosition(which)));
    } else {
        // Gamma stays, its line follows the levels.
        QCOMPARE(plot->gamma(), 2.0);
        // For example, dragging left to 40 with right at 255 and gamma 2 puts the gamma line at
        // (40 + 2 * 256) / 3 = 184.
        QCOMPARE(plot->linePosition(CHistogramPlot::GammaLine),
                 CHistogramPlot::gammaLinePosition(left, r, 2.0));
    }
    QCOMPARE(changed.at(0).at(2).toDouble(), plot->gamma());
}

// A release outside the levels puts the line on a legal value, where a move would leave it alone.
// The replacement depends on the other line in two rows: 200 - 2 = 198 for left and 50 + 2 = 52
// for right, which keeps the two apart.
void TestCHistogramPlot::releases_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<double>("at");
    QTest::addColumn<double>("expected");

    // levels = 256.
    QTest::newRow("left beyond levels -> right - 2") << int(CHistogramPlot::LeftLine) << 20 << 200
                                                     << 257.0 << 198.0;
    QTest::newRow("right beyond levels -> levels - 1") << int(CHistogramPlot::RightLine) << 20
                                                       << 200 << 257.0 << 255.0;
    QTest::newRow("left below 0 -> 0") << int(CHistogramPlot::LeftLine) << 20 << 200 << -1.0
                                       << 0.0;
    QTest::newRow("right below 0 -> left + 2") << int(CHistogramPlot::RightLine) << 50 << 200
                                               << -1.0 << 52.0;
}

void TestCHistogramPlot::releases()
{
    QFETCH(int, line);
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(double, at);
    QFETCH(double, expected);
    const auto plot = readyPlot();
    plot->setRightVal(right);
    plot->setLeftVal(left);
    // With levels 20 and 200 this puts the gamma line at (20 + 1.5 * 201) / 2.5 = 128.6, well
    // clear of the line that is pressed.
    plot->setGamma(1.5);
    plot->plot()->replot();
    const auto which = CHistogramPlot::Line(line);
    QSignalSpy changed(plot.get(), &CHistogramPlot::valueChanged);

    TvTest::sendPointer(plot->plot(), QEvent::MouseButtonPress,
                        pixelAt(*plot, plot->linePosition(which)));
    QCOMPARE(plot->draggedLine(), which);
    // No move is sent first, so the correction must come from the release handler alone.
    TvTest::sendPointer(plot->plot(), QEvent::MouseButtonRelease, pixelAt(*plot, at));

    QCOMPARE(plot->linePosition(which), expected);
    QCOMPARE(plot->draggedLine(), CHistogramPlot::NoLine);
    const double l = plot->linePosition(CHistogramPlot::LeftLine);
    const double r = plot->linePosition(CHistogramPlot::RightLine);
    // The correction has to carry the gamma line along, just as a drag does.
    QCOMPARE(plot->linePosition(CHistogramPlot::GammaLine),
             CHistogramPlot::gammaLinePosition(l, r, plot->gamma()));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toDouble(), l);
    QCOMPARE(changed.at(0).at(1).toDouble(), r);
}

// Unlike the level lines, the gamma line has no replacement position: released outside, it stays
// where the last accepted move left it, and gamma must still match that place.
void TestCHistogramPlot::gammaLineReleasedOutsideAgrees()
{
    const auto plot = readyPlot();
    QCustomPlot *p = plot->plot();
    TvTest::sendPointer(p, QEvent::MouseButtonPress, pixelAt(*plot, 128));
    QCOMPARE(plot->draggedLine(), CHistogramPlot::GammaLine);
    TvTest::sendPointer(p, QEvent::MouseMove, pixelAt(*plot, 60));
    const double moved = plot->linePosition(CHistogramPlot::GammaLine);
    // Created after the move, so it counts the signal of the release alone.
    QSignalSpy changed(plot.get(), &CHistogramPlot::valueChanged);
    TvTest::sendPointer(p, QEvent::MouseButtonRelease, pixelAt(*plot, 257.5));
    QCOMPARE(plot->linePosition(CHistogramPlot::GammaLine), moved);
    QCOMPARE(plot->gamma(), CHistogramPlot::gammaFromPosition(0, 255, moved));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(2).toDouble(), plot->gamma());

    // A press away from the lines drags nothing.
    TvTest::sendPointer(p, QEvent::MouseButtonPress, pixelAt(*plot, 200));
    // 200 is far from the lines, which now stand at 0, about 60 and 255.
    QCOMPARE(plot->draggedLine(), CHistogramPlot::NoLine);
}

void TestCHistogramPlot::setLevelsAtOnce()
{
    CHistogramPlot plot;
    QSignalSpy changed(&plot, &CHistogramPlot::valueChanged);
    // The gamma of 0 is raised to the smallest allowed value before the line is placed, so the two
    // still agree.
    plot.setLevels(20, 180, 0.0, false); // creates the lines, tells no one
    QVERIFY(plot.hasLines());
    QCOMPARE(changed.count(), 0);
    QCOMPARE(plot.gamma(), CHistogramPlot::kMinGamma);
    QCOMPARE(plot.linePosition(CHistogramPlot::GammaLine),
             CHistogramPlot::gammaLinePosition(20, 180, CHistogramPlot::kMinGamma));
    // The signal is on by default and comes once for the three values, so a listener does not see
    // a half-changed set.
    plot.setLevels(30, 200, 2.0);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0), (QList<QVariant>{30.0, 200.0, 2.0}));
}

void TestCHistogramPlot::axisColour()
{
    CHistogramPlot plot;
    plot.setAxisColor(QColor(240, 240, 240));
    // Covers all the axes of the rect, top and right included, so the frame around the plot has
    // one colour.
    for (QCPAxis *axis : plot.plot()->axisRect()->axes()) {
        QCOMPARE(axis->basePen().color(), QColor(240, 240, 240));
        QCOMPARE(axis->basePen().widthF(), 2.0);
        QCOMPARE(axis->basePen().style(), Qt::SolidLine);
        // Ticks and labels are off, which leaves the base line as the visible part of an axis.
        QCOMPARE(axis->tickPen().style(), Qt::NoPen);
        QVERIFY(!axis->tickLabels());
    }
}

TV_TEST_MAIN(TestCHistogramPlot)
#include "tst_chistogramplot.moc"
