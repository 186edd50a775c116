/*
 * Keeps editable tone curves for the channels and turns their control points into lookup tables.
 * Pointer events on the canvas reach the handle methods, which change the point lists of the
 * channel in m_channel, refresh the markers and call interpolate(). That hands the points to the
 * algorithm library and, on success, stores the curve and sets the changed flag. sendTables()
 * emits on release or reset, so a drag recomputes the curve continuously but reports it once.
 */
#include "ccurveplot.h"

#include "algorithmlibrary.h"
#include "orvikalgorithm.h"

#include <qcustomplot.h>

#include <QGridLayout>

#include <algorithm>
#include <cmath>

namespace {

// Half the side, in plot units, of the square around a point in which a press picks it. The
// comparison is strict, so exactly 5 away is a miss.
constexpr double kHitDistance = 5.0;
// Least x distance of a moved or new point from its list neighbours, so that they still differ
// once interpolate() cuts them to int: 10.9 and 12.9 become 10 and 12.
constexpr double kMinGap = 2.0;

QVector<double> identity()
{
    QVector<double> values(CCurvePlot::kLevels);
    for (int i = 0; i < values.size(); ++i)
        values[i] = i;
    return values;
}

} // namespace

// The drawing surface: its pointer events are the curve editing alone.
class CurveCanvas : public QCustomPlot
{
public:
    CurveCanvas(CCurvePlot *owner)
        : QCustomPlot(owner)
        , m_owner(owner)
    {
    }

protected:
    // The base handlers are not called, so QCustomPlot starts no drag, zoom or selection of its
    // own here.
    void mousePressEvent(QMouseEvent *event) override { m_owner->handlePress(event); }
    void mouseMoveEvent(QMouseEvent *event) override { m_owner->handleMove(event); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { m_owner->handleDoubleClick(event); }
    void mouseReleaseEvent(QMouseEvent *event) override { m_owner->handleRelease(event); }

private:
    // Not owned. The canvas is a child widget of this object and so cannot outlive it.
    CCurvePlot *m_owner;
};

CCurvePlot::CCurvePlot(QWidget *parent)
    : CCurvePlot(ORVIK::GENERAL::AlgorithmLibrary::create(), parent)
{
}

CCurvePlot::CCurvePlot(std::unique_ptr<COrvikAlgorithmDllLite> algorithm, QWidget *parent)
    : QWidget(parent)
    , m_plot(new CurveCanvas(this))
    , m_algorithm(std::move(algorithm))
{
    // init() must come first: interpolate() reads the points and writes to the graph that it
    // creates.
    init();
    interpolate();
}

// Defaulted here rather than in the header because the unique_ptr needs the complete algorithm
// type to delete it.
CCurvePlot::~CCurvePlot() = default;

void CCurvePlot::init()
{
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_plot, 0, 0);

    for (Channel &c : m_channels) {
        c.px = {0, 255};
        c.py = {0, 255};
        c.cx = identity();
        c.cy = identity();
    }

    m_curveGraph = m_plot->addGraph();
    m_curveGraph->setPen(QPen(m_rgbColor, 1.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    m_pointGraph = m_plot->addGraph();
    m_pointGraph->setLineStyle(QCPGraph::lsNone);
    m_pointGraph->setScatterStyle(
        QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(Qt::black, 1.5), QBrush(Qt::white), 9));

    m_plot->axisRect()->setupFullAxesBox(false);
    m_plot->axisRect()->setMargins(QMargins(0, 0, 0, 0));
    m_plot->axisRect()->setAutoMargins(QCP::msNone);
    for (QCPAxis *axis : m_plot->axisRect()->axes()) {
        axis->setTickPen(Qt::NoPen);
        axis->setSubTickPen(Qt::NoPen);
        axis->setTickLabels(false);
        axis->grid()->setVisible(false);
        axis->grid()->setSubGridVisible(false);
        axis->setRange(-1, 256);
    }
    // Shows the straight line even if no curve is ever computed. The true says the keys already
    // ascend, so the graph skips sorting.
    m_curveGraph->setData(m_channels[0].cx, m_channels[0].cy, true);
    showPoints();
    m_plot->setToolTip(tr("Double-click the curve to add a point; drag a point to bend it"));
}

QVector<double> CCurvePlot::pointsX(int channel) const
{
    return m_channels[std::clamp(channel, 0, 3)].px;
}

QVector<double> CCurvePlot::pointsY(int channel) const
{
    return m_channels[std::clamp(channel, 0, 3)].py;
}

QVector<double> CCurvePlot::table(int channel) const
{
    return m_channels[std::clamp(channel, 0, 3)].cy;
}

QColor CCurvePlot::channelColor() const
{
    switch (m_channel) {
    case 1:
        return Qt::red;
    case 2:
        return Qt::green;
    case 3:
        return Qt::blue;
    default:
        return m_rgbColor;
    }
}

void CCurvePlot::setChannel(int channel)
{
    m_channel = std::clamp(channel, 0, 3);
    // The index belongs to the previous channel's point list and means nothing in the new one.
    m_selected = -1;
    const Channel &c = m_channels[m_channel];
    m_curveGraph->setData(c.cx, c.cy, true);
    showPoints();
    // Recomputing also gives the line this channel's colour and sets the changed flag, so the next
    // release sends tables even if no point was moved.
    interpolate();
}

void CCurvePlot::setCurveColor(const QColor &color)
{
    m_rgbColor = color;
    interpolate();
}

void CCurvePlot::setBackgroundColor(const QColor &color)
{
    m_plot->setBackground(QBrush(color));
    m_plot->replot();
}

void CCurvePlot::reset()
{
    for (Channel &c : m_channels) {
        c.px = {0, 255};
        c.py = {0, 255};
        c.cx = identity();
        c.cy = identity();
    }
    m_selected = -1;
    showPoints();
    // Must run before sendTables(), which emits nothing unless a successful computation has set
    // the flag.
    interpolate();
    sendTables();
}

void CCurvePlot::interpolate()
{
    Channel &c = m_channels[m_channel];
    if (m_algorithm) {
        OrvikSignal record;
        record.intParams = {0};
        for (int i = 0; i < c.px.size(); ++i) {
            OrvikPoint p;
            // The cast truncates, so a point dragged to 127.9 is passed on as 127, while the
            // marker stays at 127.9.
            p.x = int(c.px[i]);
            p.y = int(c.py[i]);
            record.inputPoints.push_back(p);
        }
        const int result = m_algorithm->OrvikAlogrithmLiteProcess(&record, ORVIK_ALG_TONE_CURVE);
        // Anything but a full curve of 256 levels counts as a failure.
        if (result == 1 && !record.pointLists.empty()
            && record.pointLists[0].size() == size_t(kLevels)) {
            QVector<double> xs(kLevels), ys(kLevels);
            for (int i = 0; i < kLevels; ++i) {
                xs[i] = record.pointLists[0][size_t(i)].x;
                // A curve that swings past the ends is cut back to valid levels: 262 becomes 255
                // and -3 becomes 0.
                ys[i] = std::clamp(record.pointLists[0][size_t(i)].y, 0, kLevels - 1);
            }
            c.cx = xs;
            c.cy = ys;
            m_curveGraph->setData(c.cx, c.cy, true);
            m_curveGraph->setPen(
                QPen(channelColor(), 1.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            m_changed = true;
        }
    }
    // Outside the success branch on purpose of the markers: a moved point must be drawn even when
    // no new curve came back.
    m_plot->replot();
}

void CCurvePlot::showPoints()
{
    const Channel &c = m_channels[m_channel];
    // Does not repaint; callers rely on the interpolate() that follows to replot.
    m_pointGraph->setData(c.px, c.py, true);
}

void CCurvePlot::sendTables()
{
    if (!m_changed)
        return;
    // Cleared before the emit, so a slot that leads back here without a new computation sends
    // nothing twice.
    m_changed = false;
    if (m_channel == 0) {
        // The signal passes non-const references, so receivers get local copies and cannot write
        // into the stored tables.
        QVector<double> red = m_channels[0].cy;
        QVector<double> green = red;
        QVector<double> blue = red;
        emit colorTableChanged(0, red, green, blue);
    } else {
        QVector<double> red = m_channels[1].cy;
        QVector<double> green = m_channels[2].cy;
        QVector<double> blue = m_channels[3].cy;
        emit colorTableChanged(m_channel, red, green, blue);
    }
}

QPointF CCurvePlot::toPlot(const QPoint &pos) const
{
    return QPointF(double(float(m_plot->xAxis->pixelToCoord(pos.x()))),
                   double(float(m_plot->yAxis->pixelToCoord(pos.y()))));
}

QPoint CCurvePlot::toWidget(const QPointF &value) const
{
    return QPoint(qRound(m_plot->xAxis->coordToPixel(value.x())),
                  qRound(m_plot->yAxis->coordToPixel(value.y())));
}

void CCurvePlot::handlePress(QMouseEvent *event)
{
    const QPointF p = toPlot(event->pos());
    const Channel &c = m_channels[m_channel];
    m_selected = -1;
    for (int i = 0; i < c.px.size(); ++i) {
        // The first match in list order wins. With no match m_selected stays -1 and handleMove()
        // ignores the drag.
        if (std::fabs(p.x() - c.px[i]) < kHitDistance
            && std::fabs(p.y() - c.py[i]) < kHitDistance) {
            m_selected = i;
            break;
        }
    }
}

void CCurvePlot::handleMove(QMouseEvent *event)
{
    const QPointF p = toPlot(event->pos());
    const double x = p.x();
    const double y = p.y();
    Channel &c = m_channels[m_channel];
    if (m_selected < 0 || m_selected >= c.px.size() || x < 0 || x > 255 || y < 0 || y > 255)
        return;
    // Start value for the nearest-neighbour distance, well above kMinGap, because an end point has
    // a neighbour on one side alone.
    double d = 100.0;
    if (m_selected > 0)
        d = std::min(d, std::fabs(x - c.px[m_selected - 1]));
    if (m_selected + 1 < c.px.size() && m_selected <= 254)
        d = std::min(d, std::fabs(x - c.px[m_selected + 1]));
    // A refused move leaves the point at its last accepted place. With a neighbour at 0, x = 1.5
    // is refused and x = 2 accepted.
    if (d < kMinGap)
        return;
    c.px[m_selected] = x;
    c.py[m_selected] = y;
    showPoints();
    interpolate();
}

void CCurvePlot::handleDoubleClick(QMouseEvent *event)
{
    const QPointF p = toPlot(event->pos());
    const double x = p.x();
    Channel &c = m_channels[m_channel];
    for (int i = 0; i + 1 < c.px.size(); ++i) {
        if (!(c.px[i] < x && x < c.px[i + 1]))
            continue;
        const double d = std::min({100.0, x - c.px[i], c.px[i + 1] - x});
        if (d < kMinGap)
            return;
        // Both lists take the new entry at the same index to stay paired. With points at 0 and
        // 255, a double-click at x = 100 gives 0, 100, 255. The point is not selected, so dragging
        // it takes a fresh press.
        c.px.insert(i + 1, x);
        c.py.insert(i + 1, p.y());
        showPoints();
        interpolate();
        return;
    }
}

void CCurvePlot::handleRelease(QMouseEvent *event)
{
    Q_UNUSED(event);
    m_selected = -1;
    sendTables();
}
