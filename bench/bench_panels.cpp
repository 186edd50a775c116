// The histogram panel and the curve editor against a bare QCustomPlot
// drawing the same graphs: what the panels add to a replot.
//
//   B1 OnHistogramChanged + replot at 256 and 65536 bins vs the bare plot
//      replotting five graphs of that many points.
//   B2 one curve-drag step (pointer move: id 6 + replot) vs the bare plot
//      replotting the curve and its points.

#include "algorithmlibrary.h"
#include "ccurveplot.h"
#include "chistogramwidget.h"

#include <qcustomplot.h>

#include "benchgui.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QLayout>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <memory>

using ORVIK::GENERAL::AlgorithmLibrary;
using ORVIK::UI::CHistogramWidget;

namespace {

// Whole numbers from 0 to 996, repeating every 997 bins; the seed shifts the pattern so the
// channels differ. Bin 30 with seed 1 gives (1110 + 101) % 997 = 214. The largest product, for bin
// 65535, still fits an int.
QVector<double> counts(int bins, int seed)
{
    QVector<double> v(bins);
    for (int i = 0; i < bins; ++i)
        v[i] = double((i * 37 + seed * 101) % 997);
    return v;
}

// Ascending keys, which the setData calls rely on when they pass true for already sorted data.
QVector<double> keys(int count)
{
    QVector<double> v(count);
    for (int i = 0; i < count; ++i)
        v[i] = i;
    return v;
}

void BM_B1_HistogramPanel(benchmark::State &state)
{
    const int bins = int(state.range(0));
    CHistogramWidget panel;
    panel.resize(400, 400);
    panel.show();
    // Applies the layout now, so that sizing the children does not fall into the first timed call.
    panel.layout()->activate();
    const QVector<double> r = counts(bins, 0), g = counts(bins, 1), b = counts(bins, 2),
                          gray = counts(bins, 3);
    // The last bin index, 255 or 65535, so the levels passed below sit 10 bins inside either end:
    // 10 to 245 for 256 bins.
    const int last = bins > 256 ? 65535 : 255;
    for (auto _ : state)
        panel.OnHistogramChanged(8, r, g, b, gray, 10, last - 10, 1.2, nullptr, false);
}

void BM_B1_BarePlot(benchmark::State &state)
{
    const int bins = int(state.range(0));
    QCustomPlot plot;
    plot.resize(400, 300);
    plot.show();
    const QColor colours[5] = {Qt::red, Qt::green, Qt::blue, Qt::gray, Qt::black};
    for (const QColor &c : colours)
        plot.addGraph()->setPen(QPen(c));
    // Hidden graphs are not drawn, but this one still gets its data on each pass, so its setData
    // cost is counted.
    plot.graph(3)->setVisible(false);
    const QVector<double> x = keys(bins);
    const QVector<double> data[5] = {counts(bins, 0), counts(bins, 1), counts(bins, 2),
                                     counts(bins, 3), counts(bins, 4)};
    // Two keys of margin on each side; the value range of 1000 stays above the largest count, 996.
    plot.xAxis->setRange(-2, bins + 2);
    plot.yAxis->setRange(0, 1000);
    for (auto _ : state) {
        for (int i = 0; i < 5; ++i)
            plot.graph(i)->setData(x, data[i], true);
        plot.replot();
    }
}

void BM_B2_CurveDragStep(benchmark::State &state)
{
    CCurvePlot curve;
    curve.resize(400, 300);
    curve.show();
    curve.layout()->activate();
    // QCustomPlot places its axis rectangle during a replot, and the toWidget calls below need
    // that placement to turn curve values into pixels.
    curve.plot()->replot();
    QWidget *canvas = curve.plot();
    // sendEvent runs the handlers before it returns, so their work falls inside the iteration;
    // posted events would only be queued. A release reports no button held, the other types report
    // the left one.
    auto send = [canvas](QEvent::Type type, const QPoint &pos) {
        QMouseEvent e(type, QPointF(pos), canvas->mapToGlobal(pos), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(canvas, &e);
    };
    const QPoint mid = curve.toWidget(QPointF(128, 128));
    // The double click at (128, 128) is followed by a release, then by a press that is left open,
    // so the timed moves arrive as a drag.
    send(QEvent::MouseButtonDblClick, mid);
    send(QEvent::MouseButtonRelease, mid);
    send(QEvent::MouseButtonPress, mid);
    const QPoint up = curve.toWidget(QPointF(128, 180));
    const QPoint down = curve.toWidget(QPointF(128, 90));
    bool flip = false;
    // Alternating between two heights at the same key gives the point a new position on each move;
    // repeating one position could leave nothing to change.
    for (auto _ : state) {
        send(QEvent::MouseMove, flip ? up : down);
        flip = !flip;
    }
    // Index 1 lies between the two end points. If it is not selected after the loop, the moves did
    // not drag it and the timing is reported as an error.
    if (curve.selectedPoint() != 1)
        state.SkipWithError("the drag did not hold the middle point");
}

void BM_B2_BareCurveReplot(benchmark::State &state)
{
    QCustomPlot plot;
    plot.resize(400, 300);
    plot.show();
    // The editor's pens and axes, so only its own work differs.
    QCPGraph *line = plot.addGraph();
    line->setPen(QPen(QColor(40, 40, 40), 1.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    QCPGraph *points = plot.addGraph();
    points->setLineStyle(QCPGraph::lsNone);
    points->setScatterStyle(
        QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(Qt::black, 1.5), QBrush(Qt::white), 9));
    plot.axisRect()->setupFullAxesBox(false);
    // The full box shows four axes, and false leaves their ranges unlinked, so each axis gets its
    // own range. -1 to 256 leaves one unit around the values 0 to 255.
    for (QCPAxis *axis : plot.axisRect()->axes()) {
        axis->setTickPen(Qt::NoPen);
        axis->setSubTickPen(Qt::NoPen);
        axis->setTickLabels(false);
        axis->grid()->setVisible(false);
        axis->setRange(-1, 256);
    }
    const QVector<double> x = keys(256);
    QVector<double> y = x;
    bool flip = false;
    for (auto _ : state) {
        // Only key 128 moves, between the same heights as in the drag benchmark; the other values
        // stay on the diagonal. The line keeps 256 points and the markers three.
        y[128] = flip ? 180 : 90;
        flip = !flip;
        line->setData(x, y, true);
        points->setData({0, 128, 255}, {0, y[128], 255}, true);
        plot.replot();
    }
}

// Wall time is reported instead of the main thread's CPU time, so waiting and work on other
// threads count as well.
BENCHMARK(BM_B1_HistogramPanel)->Arg(256)->Arg(65536)->UseRealTime();
BENCHMARK(BM_B1_BarePlot)->Arg(256)->Arg(65536)->UseRealTime();
BENCHMARK(BM_B2_CurveDragStep)->UseRealTime();
BENCHMARK(BM_B2_BareCurveReplot)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    BenchGui gui(argc, argv);
    // The library folder is set before run(), ahead of the first panel a benchmark creates.
    AlgorithmLibrary::setFolder(QStringLiteral(TV_PANELS_BENCH_BIN));
    return gui.run(argc, argv);
}
