/*
 * Sets up a QCustomPlot with four curves and redraws three of them from public vectors. The
 * constructor fixes the look and adds the graphs hidden; refreshPlot reaches them again by index,
 * so the order in which they are added matters. The owner fills the vectors and maxima first and
 * then calls refreshPlot, which rebuilds the keys and both axis ranges, since nothing here watches
 * the data.
 */
#include "cimageprofileplot.h"

#include <qcustomplot.h>

#include <QGridLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kGraphCount = 4;

double finiteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }

// Pairs keys with values up to the shorter of the two (as the graph would,
// without its complaint about differing sizes).
void setGraphData(QCPGraph *graph, const QVector<double> &keys, const QVector<double> &values)
{
    const int count = std::min(keys.size(), values.size());
    // The last argument tells the graph that the keys are already ascending, as fillKeys makes
    // them, so it does not sort. With 256 keys and 100 values, 100 points are drawn; an empty list
    // empties the graph.
    if (count == keys.size() && count == values.size())
        graph->setData(keys, values, true);
    else
        graph->setData(keys.mid(0, count), values.mid(0, count), true);
}

void fillKeys(QVector<double> &keys, int count)
{
    keys.resize(count);
    for (int i = 0; i < count; ++i)
        keys[i] = i;
}

} // namespace

CimageProfilePlot::CimageProfilePlot(QWidget *parent)
    : QWidget(parent)
    , m_plot(new QCustomPlot(this))
{
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_plot, 0, 0);

    fillKeys(keys, 256);
    red.fill(0.0, sample_count);
    green.fill(0.0, sample_count);
    blue.fill(0.0, sample_count);

    m_plot->xAxis->setRange(0, 256);
    // Shows the top and right axes as a frame; false leaves their ranges unlinked from the bottom
    // and left ones.
    m_plot->axisRect()->setupFullAxesBox(false);
    m_plot->yAxis->setRange(0, 256);

    setAxisColor(Qt::black);

    m_plot->yAxis->setOffset(2);
    m_plot->yAxis2->setOffset(2);
    m_plot->xAxis->setTickLength(0, 0);
    m_plot->xAxis->setTickLabelPadding(0);
    m_plot->xAxis->setLabelPadding(0);
    m_plot->xAxis->setPadding(0);

    for (QCPAxis *axis : m_plot->axisRect()->axes()) {
        axis->setTickPen(Qt::NoPen);
        axis->setSubTickPen(Qt::NoPen);
    }

    m_plot->xAxis->grid()->setVisible(false);
    m_plot->yAxis->grid()->setVisible(false);
    m_plot->xAxis->setTickLabels(false);
    m_plot->yAxis->setTickLabels(true);

    m_plot->plotLayout()->setRowSpacing(1);
    m_plot->plotLayout()->setMargins(QMargins(0, 0, 0, 0));

    const QVector<double> *data[kGraphCount] = {&red, &green, &blue, &gray};
    const QColor colours[kGraphCount] = {Qt::red, Qt::green, Qt::blue, Qt::gray};
    for (int i = 0; i < kGraphCount; ++i) {
        QCPGraph *graph = m_plot->addGraph(m_plot->xAxis, m_plot->yAxis);
        setGraphData(graph, keys, *data[i]);
        graph->setPen(QPen(colours[i]));
        // No curve is drawn until refreshPlot shows graphs 0 to 2; the gray one stays hidden.
        graph->setVisible(false);
    }

    m_plot->axisRect()->setMinimumMargins(QMargins(0, 0, 0, 0));
}

CimageProfilePlot::~CimageProfilePlot() = default;

void CimageProfilePlot::refreshPlot()
{
    const double largest = std::max(
        {finiteOrZero(max_red), finiteOrZero(max_green), finiteOrZero(max_blue)});
    // The added 10 leaves room above the highest curve and keeps the range from collapsing when
    // the maxima are 0: a largest value of 200.7 gives 0 .. 210, and 0 gives 0 .. 10.
    m_plot->yAxis->setRange(0, std::trunc(largest) + 10);
    m_plot->xAxis->setRange(0, red.size());

    // red alone sets the number of keys, so longer green or blue lists are cut to it by
    // setGraphData.
    fillKeys(keys, red.size());

    const QVector<double> *data[3] = {&red, &green, &blue};
    for (int i = 0; i < 3; ++i) {
        QCPGraph *graph = m_plot->graph(i);
        setGraphData(graph, keys, *data[i]);
        graph->setVisible(true);
    }
    m_plot->replot(QCustomPlot::rpRefreshHint);
}

void CimageProfilePlot::onTypeChanged(int idx)
{
    profile_type = idx;
    refreshPlot();
}

void CimageProfilePlot::setNightStyle(bool night)
{
    const QColor labels = night ? QColor(255, 255, 255) : QColor(Qt::black);
    m_plot->xAxis->setTickLabelColor(labels);
    m_plot->yAxis->setTickLabelColor(labels);
    m_plot->setBackground(QBrush(night ? QColor(50, 50, 50) : QColor(240, 240, 240)));
    // Comes last because setAxisColor replots, which also brings the new label and background
    // colours onto the screen.
    setAxisColor(night ? QColor(240, 240, 240) : QColor(Qt::black));
}

void CimageProfilePlot::setAxisColor(const QColor &color)
{
    const QPen pen(QBrush(color), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    for (QCPAxis *axis : m_plot->axisRect()->axes())
        axis->setBasePen(pen);
    m_plot->replot(QCustomPlot::rpRefreshHint);
}
