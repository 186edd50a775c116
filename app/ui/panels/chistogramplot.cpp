/*
 * Draws channel histograms with three draggable level lines (left, right, gamma) and the transfer
 * curve they define. setBitDepth() sizes the buffers, setCounts() fills the bins and notes their
 * maxima, and nothing of that shows until updatePlot() hands it to the graphs and picks the scale.
 * The left and right levels live in the line items themselves, while gamma is kept in m_gamma.
 * After an end line moves, the gamma line is placed anew from m_gamma, the curve is recomputed,
 * and valueChanged reports the result unless the caller asked for no redraw.
 */
#include "chistogramplot.h"

#include <qcustomplot.h>

#include <QGridLayout>

#include <algorithm>
#include <cmath>

namespace {

// An end bin counts as a spike above this multiple of the other bins' top;
// the scale then leaves this much room above them.
constexpr double kEndBinSpike = 2.0;
// With other bins up to 1000 the scale then ends at 1100.
constexpr double kInnerHeadroom = 1.1;

// A line's second point: far up, so the straight line stays vertical.
constexpr double kLineTop = 2147483647.0;

// One infinite bin would otherwise become the maximum and ruin the vertical scale.
double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

QPen linePen(const QColor &color, double width)
{
    QPen pen(color, width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    return pen;
}

} // namespace

// The drawing surface: hands pointer events to the plot's level handling
// before QCustomPlot's own, and repaints on entering and leaving.
class HistogramCanvas : public QCustomPlot
{
public:
    HistogramCanvas(CHistogramPlot *owner)
        : QCustomPlot(owner)
        , m_owner(owner)
    {
        // Delivers moves without a pressed button too, which handleMove() needs to change the
        // cursor over a line.
        setMouseTracking(true);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        m_owner->handlePress(event);
        QCustomPlot::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        m_owner->handleMove(event);
        QCustomPlot::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        m_owner->handleRelease(event);
        QCustomPlot::mouseReleaseEvent(event);
    }
    void enterEvent(QEvent *event) override
    {
        QCustomPlot::enterEvent(event);
        replot();
    }
    void leaveEvent(QEvent *event) override
    {
        QCustomPlot::leaveEvent(event);
        replot();
    }

private:
    // Not owned. The canvas is a child widget of this object.
    CHistogramPlot *m_owner;
};

CHistogramPlot::CHistogramPlot(QWidget *parent)
    : QWidget(parent)
    , m_plot(new HistogramCanvas(this))
    , m_colorBar(nullptr)
{
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_plot, 0, 0);

    // The order is fixed: graphs 0 to 3 match the indexes of m_counts (red, green, blue, gray),
    // and graph 4 is the transfer curve. Other methods address them by number.
    const QColor graphColours[5] = {Qt::red, Qt::green, Qt::blue, Qt::gray, Qt::black};
    for (const QColor &colour : graphColours) {
        QCPGraph *graph = m_plot->addGraph();
        graph->setPen(QPen(colour));
        graph->setVisible(false);
    }

    m_plot->plotLayout()->setMargins(QMargins(0, 0, 0, 0));
    m_plot->axisRect()->setMinimumMargins(QMargins(0, 0, 0, 0));
    m_plot->axisRect()->setMargins(QMargins(0, 0, 0, 0));
    m_plot->axisRect()->setupFullAxesBox(false);
    for (QCPAxis *axis : m_plot->axisRect()->axes()) {
        axis->setTickPen(Qt::NoPen);
        axis->setSubTickPen(Qt::NoPen);
        axis->setTickLabels(false);
        axis->grid()->setVisible(false);
        axis->grid()->setSubGridVisible(false);
        axis->setTickLength(0, 0);
        axis->setSubTickLength(0, 0);
        axis->setTickLabelPadding(0);
        axis->setLabelPadding(0);
        axis->setPadding(0);
    }
    setAxisColor(Qt::black);

    m_colorBar = new QCPColorScale(m_plot);
    m_plot->plotLayout()->addElement(1, 0, m_colorBar);
    m_colorBar->setType(QCPAxis::atBottom);
    m_colorBar->setBarWidth(14);
    m_colorBar->setDataRange(QCPRange(0, 1));
    m_colorBar->setMinimumMargins(QMargins(0, 0, 0, 0));
    QCPAxis *barAxis = m_colorBar->axis();
    barAxis->setBasePen(Qt::NoPen);
    barAxis->setTickPen(Qt::NoPen);
    barAxis->setSubTickPen(Qt::NoPen);
    barAxis->setTickLabels(false);
    barAxis->setTickLength(0, 0);
    barAxis->setSubTickLength(0, 0);
    barAxis->setTickLabelPadding(0);
    barAxis->setLabelPadding(0);
    // Ties the side margins of the bar to those of the plot area, so that the gradient lines up
    // with the bins above it.
    auto *group = new QCPMarginGroup(m_plot);
    m_plot->axisRect()->setMarginGroup(QCP::msLeft | QCP::msRight, group);
    m_colorBar->setMarginGroup(QCP::msLeft | QCP::msRight, group);

    // Last, so that the buffers and the x range are set before any caller supplies data.
    setBitDepth(8);
}

CHistogramPlot::~CHistogramPlot() = default;

void CHistogramPlot::setBitDepth(int bits)
{
    // Any depth other than 8 is treated as 16, so 12 also gives 65536 levels.
    m_bitDepth = bits == 8 ? 8 : 16;
    m_levels = 1 << m_bitDepth;
    m_positions.resize(m_levels);
    for (int i = 0; i < m_levels; ++i)
        m_positions[i] = i;
    // The old counts are dropped, so setCounts() has to follow a change of depth.
    for (QVector<double> &counts : m_counts)
        counts.fill(0.0, m_levels);
    m_transfer.fill(0.0, m_levels);
    m_plot->xAxis->setRange(-1, m_levels);
}

void CHistogramPlot::setCounts(const QVector<double> &red, const QVector<double> &green,
                               const QVector<double> &blue, const QVector<double> &gray)
{
    const QVector<double> *sources[4] = {&red, &green, &blue, &gray};
    // The shortest list limits all four channels. Bins past it stay 0, entries past m_levels are
    // ignored, and one empty list blanks every channel.
    int count = m_levels;
    for (const QVector<double> *source : sources)
        count = std::min(count, source->size());
    for (int c = 0; c < 4; ++c) {
        QVector<double> &bins = m_counts[c];
        bins.fill(0.0, m_levels);
        double largest = 0.0;
        double inner = 0.0;
        for (int i = 0; i < count; ++i) {
            bins[i] = finiteOrZero((*sources[c])[i]);
            largest = std::max(largest, bins[i]);
            // Leaves out the first and last bin, where clipped values pile up; updatePlot()
            // compares this maximum with the full one.
            if (i > 0 && i + 1 < m_levels)
                inner = std::max(inner, bins[i]);
        }
        m_maxima[c] = largest;
        m_innerMaxima[c] = inner;
    }
}

void CHistogramPlot::updatePlot()
{
    for (int c = 0; c < 4; ++c)
        m_plot->graph(c)->setData(m_positions, m_counts[c], true);
    m_plot->graph(4)->setData(m_positions, m_transfer, true);
    m_plot->graph(4)->setVisible(true);

    // Types 1 to 4 show one channel each, at index type - 1. Any other value shows red, green and
    // blue together, scaled to the highest of the three. The bar stays white for gray and for the
    // combined view.
    bool shown[4] = {false, false, false, false};
    double top = 0.0;
    QColor bar = Qt::white;
    switch (m_channelType) {
    case 1:
        shown[0] = true;
        top = m_maxima[0];
        bar = Qt::red;
        break;
    case 2:
        shown[1] = true;
        top = m_maxima[1];
        bar = Qt::green;
        break;
    case 3:
        shown[2] = true;
        top = m_maxima[2];
        bar = Qt::blue;
        break;
    case 4:
        shown[3] = true;
        top = m_maxima[3];
        break;
    default:
        shown[0] = shown[1] = shown[2] = true;
        top = std::max({m_maxima[0], m_maxima[1], m_maxima[2]});
        break;
    }
    for (int c = 0; c < 4; ++c)
        m_plot->graph(c)->setVisible(shown[c]);
    // Clipped shadows or highlights (a first or last bin far above the rest)
    // would squash every other bar to the bottom: the scale follows the
    // other bins, with room above them, and the end bins run off the top.
    double inner = 0.0;
    for (int c = 0; c < 4; ++c) {
        if (shown[c])
            inner = std::max(inner, m_innerMaxima[c]);
    }
    // With a top of 9000 and inner bins up to 1000, 9000 exceeds 2000 and the scale drops to 1100;
    // a top of 1800 would stay. If all counts sit in the end bins, inner is 0 and the full top is
    // kept.
    if (inner > 0.0 && top > kEndBinSpike * inner)
        top = kInnerHeadroom * inner;

    // The lines must exist before updateTransferCurve() below, which does nothing without them.
    ensureLines();

    QCPColorGradient gradient;
    gradient.clearColorStops();
    gradient.setColorStopAt(0, Qt::black);
    gradient.setColorStopAt(1, bar);
    m_colorBar->setGradient(gradient);
    // An empty histogram keeps a range of 1, so the transfer curve still shows.
    m_plot->yAxis->setRange(0, std::max(1.0, std::trunc(top)));
    // Two levels of room on either side keep lines at 0 and at the last level clear of the frame.
    m_plot->xAxis->setRange(-2, m_levels + 2);
    // Must follow the y range, whose upper end is the curve's full height.
    updateTransferCurve();
    m_plot->replot();
}

void CHistogramPlot::ensureLines()
{
    // Lines are created once, so later updates keep the positions the user has set.
    if (m_left)
        return;
    // The plot registers each item on construction and deletes it with itself, so these pointers
    // are not to be deleted here.
    m_left = new QCPItemStraightLine(m_plot);
    m_right = new QCPItemStraightLine(m_plot);
    m_gammaLine = new QCPItemStraightLine(m_plot);
    for (QCPItemStraightLine *line : {m_left, m_right, m_gammaLine})
        line->setLayer(QStringLiteral("overlay"));
    m_left->setPen(linePen(Qt::yellow, 3));
    m_right->setPen(linePen(Qt::yellow, 3));
    m_gammaLine->setPen(linePen(QColor(QStringLiteral("#ffaa7f")), 2));
    moveLine(m_left, 0);
    moveLine(m_right, m_levels - 1);
    // The place of gamma 1 between the full ends: for 8 bits, (256 * 1 + 0) / 2 = 128.
    moveLine(m_gammaLine, m_levels / 2);
}

// The ends are taken as given, without a range check, while gamma is clamped. With redraw false
// there is neither a repaint nor a signal, so a caller can set values without hearing them back.
void CHistogramPlot::setLevels(double left, double right, double gamma, bool redraw)
{
    ensureLines();
    moveLine(m_left, left);
    moveLine(m_right, right);
    m_gamma = clampGamma(gamma);
    // After both ends, since the place of the gamma line is worked out from their positions.
    placeGammaLine();
    updateTransferCurve();
    if (!redraw)
        return;
    m_plot->replot();
    emit valueChanged(left, right, m_gamma);
}

// Each level between the ends gets top * ratio ^ gamma, where ratio is its share of the way from
// left to right. With ends 50 and 150 and gamma 2, level 100 has ratio 0.5 and a quarter of the
// height. Levels outside are 0.
void CHistogramPlot::updateTransferCurve()
{
    if (!hasLines())
        return;
    const double left = linePosition(LeftLine);
    const double right = linePosition(RightLine);
    const double top = m_plot->yAxis->range().upper;
    const int first = qRound(left);
    const int last = qRound(right);
    m_transfer.resize(m_levels);
    for (int i = 0; i < m_levels; ++i) {
        if (i < first || i > last) {
            m_transfer[i] = 0.0;
            continue;
        }
        double ratio;
        // The ends are rounded for the loop but not here: with left at 10.4, level 10 is included
        // and its ratio is negative. The clamp makes it 0, as pow() of a negative base with a
        // fractional exponent gives NaN. Ends that coincide or cross would divide by zero or flip
        // the curve, so they give a step at right instead.
        if (right - left > 0)
            ratio = std::clamp((i - left) / (right - left), 0.0, 1.0);
        else
            ratio = i >= right ? 1.0 : 0.0;
        m_transfer[i] = top * std::pow(ratio, m_gamma);
    }
    m_plot->graph(4)->setData(m_positions, m_transfer, true);
}

void CHistogramPlot::setGamma(double gamma)
{
    if (!hasLines())
        return;
    m_gamma = clampGamma(gamma);
    placeGammaLine();
    updateTransferCurve();
    m_plot->replot();
    // Emitted on every call, even when gamma is unchanged; setLeftVal() and setRightVal() rely on
    // this to report their move.
    emit valueChanged(linePosition(LeftLine), linePosition(RightLine), m_gamma);
}

void CHistogramPlot::setAxisColor(const QColor &color)
{
    const QPen pen(color, 2, Qt::SolidLine);
    for (QCPAxis *axis : m_plot->axisRect()->axes())
        axis->setBasePen(pen);
    m_plot->replot();
}

void CHistogramPlot::setBackgroundColor(const QColor &color)
{
    m_plot->setBackground(QBrush(color));
    m_plot->replot();
}

double CHistogramPlot::linePosition(Line line) const
{
    const QCPItemStraightLine *item = line == LeftLine    ? m_left
                                      : line == RightLine ? m_right
                                      : line == GammaLine ? m_gammaLine
                                                          : nullptr;
    // Gives 0 for NoLine and for lines not yet created, which looks the same as a line at level 0.
    return item ? item->point1->coords().x() : 0.0;
}

const QVector<double> &CHistogramPlot::counts(int channel) const
{
    // Indexes run 0 red, 1 green, 2 blue, 3 gray, one below the matching m_channelType; others are
    // clamped. The reference shows later changes by setCounts() and setBitDepth().
    return m_counts[std::clamp(channel, 0, 3)];
}

double CHistogramPlot::maximum(int channel) const
{
    return m_maxima[std::clamp(channel, 0, 3)];
}

double CHistogramPlot::gammaLinePosition(double left, double right, double gamma)
{
    const double g = clampGamma(gamma);
    // Solves gamma = (p - left) / (right + 1 - p) for p, the inverse of gammaFromPosition(). With
    // ends 0 and 255, gamma 1 gives 128 and, if the limits admit it, gamma 3 gives 192; back
    // again, 192 / (256 - 192) = 3.
    return ((right + 1) * g + left) / (g + 1);
}

double CHistogramPlot::gammaFromPosition(double left, double right, double position)
{
    const double divisor = right + 1 - position;
    // Reached at or beyond right + 1, where the quotient would be infinite or negative. The
    // negated test also catches a NaN divisor.
    if (!(divisor > 0))
        return kMaxGamma;
    return clampGamma((position - left) / divisor);
}

double CHistogramPlot::clampGamma(double gamma)
{
    // std::clamp would hand NaN back, because its comparisons with NaN are all false.
    if (std::isnan(gamma))
        return 1.0;
    return std::clamp(gamma, kMinGamma, kMaxGamma);
}

void CHistogramPlot::onTypeChanged(int idx)
{
    m_channelType = idx;
    updatePlot();
}

void CHistogramPlot::setLeftVal(int val)
{
    if (!hasLines())
        return;
    moveLine(m_left, val);
    // Keeps gamma and lets setGamma() do the rest: gamma line, curve, repaint and signal. With
    // right at 255 and gamma 1, moving left from 0 to 100 shifts the gamma line from 128 to (256 +
    // 100) / 2 = 178.
    setGamma(m_gamma);
}

void CHistogramPlot::setRightVal(int val)
{
    if (!hasLines())
        return;
    moveLine(m_right, val);
    setGamma(m_gamma);
}

void CHistogramPlot::moveLine(QCPItemStraightLine *line, double x)
{
    // Both points share x, so linePosition() can read the line's place from point1 alone.
    // Repainting is left to the caller.
    line->point1->setCoords(x, 0);
    line->point2->setCoords(x, kLineTop);
}

void CHistogramPlot::placeGammaLine()
{
    moveLine(m_gammaLine, gammaLinePosition(linePosition(LeftLine), linePosition(RightLine),
                                            m_gamma));
}

double CHistogramPlot::pointerX(const QPoint &pos) const
{
    return double(float(m_plot->xAxis->pixelToCoord(pos.x())));
}

CHistogramPlot::Line CHistogramPlot::lineAt(const QPoint &pos) const
{
    // itemAt() returns null on a miss, which would equal m_left while the lines are still null.
    if (!hasLines())
        return NoLine;
    // The false includes items that are not selectable.
    QCPAbstractItem *item = m_plot->itemAt(pos, false);
    if (item == m_left)
        return LeftLine;
    if (item == m_right)
        return RightLine;
    if (item == m_gammaLine)
        return GammaLine;
    return NoLine;
}

void CHistogramPlot::handlePress(QMouseEvent *event)
{
    m_dragged = lineAt(event->pos());
    if (m_dragged != NoLine) {
        // Takes gamma from where the line stands, so that a drag starts from what is shown.
        m_gamma = gammaFromPosition(linePosition(LeftLine), linePosition(RightLine),
                                    linePosition(GammaLine));
    }
}

void CHistogramPlot::handleMove(QMouseEvent *event)
{
    m_plot->setCursor(lineAt(event->pos()) != NoLine ? Qt::SizeHorCursor : Qt::ArrowCursor);
    if (m_dragged != NoLine) {
        const double x = pointerX(event->pos());
        const double left = linePosition(LeftLine);
        const double right = linePosition(RightLine);
        bool allowed = false;
        // A move outside these limits is ignored, not clamped. With left at 10 and right at 200,
        // the gamma line may go from 11 to just below 199. The right line stops short of m_levels
        // - 0.5, so for 8 bits it never rounds above 255.
        switch (m_dragged) {
        case LeftLine:
            allowed = x >= 0 && x < right - 1;
            break;
        case RightLine:
            allowed = x >= std::trunc(left + 1) && x < m_levels - 0.5;
            break;
        case GammaLine:
            allowed = x >= std::trunc(left + 1) && x < right - 1;
            break;
        case NoLine:
            break;
        }
        if (allowed) {
            if (m_dragged == GammaLine) {
                // The allowed range keeps the divisor above 2.
                const double raw = (x - left) / (right + 1 - x);
                m_gamma = clampGamma(raw);
                // A clamped gamma puts the line where that gamma belongs.
                if (m_gamma == raw)
                    moveLine(m_gammaLine, x);
                else
                    placeGammaLine();
            } else {
                moveLine(m_dragged == LeftLine ? m_left : m_right, x);
                // Gamma is kept while an end moves; its line shifts to hold the same proportion
                // between the ends.
                placeGammaLine();
            }
            updateTransferCurve();
            // Sent for each accepted move, with fractional positions, so receivers get a stream of
            // values during a drag.
            emit valueChanged(linePosition(LeftLine), linePosition(RightLine), m_gamma);
        }
    }
    // Runs for every move, dragging or not.
    m_plot->replot();
}

void CHistogramPlot::handleRelease(QMouseEvent *event)
{
    const Line dragged = m_dragged;
    // Cleared before the signal below, so a connected slot already finds the drag ended.
    m_dragged = NoLine;
    if (dragged == NoLine)
        return;
    if (dragged != GammaLine) {
        const double x = pointerX(event->pos());
        const double left = linePosition(LeftLine);
        const double right = linePosition(RightLine);
        const double last = m_levels - 1;
        // handleMove() ignores positions off the scale, so a fast drag past the edge leaves the
        // line short of it. The release finishes the move.
        if (x > m_levels) {
            // The right line goes to the last level. The left line stops two levels before the
            // right one: with right at 200 it lands on 198.
            if (dragged == RightLine)
                moveLine(m_right, last);
            else
                moveLine(m_left, std::clamp<double>(qRound(right - 2), 0, last));
        } else if (x < 0) {
            // The mirror case: the left line goes to 0, and the right line stops two levels after
            // the left one, at 12 for a left of 10. The clamp holds results within the levels.
            if (dragged == LeftLine)
                moveLine(m_left, 0);
            else
                moveLine(m_right, std::clamp<double>(qRound(left + 2), 0, last));
        }
        placeGammaLine();
        updateTransferCurve();
    }
    // A released gamma line stays where the last move left it, so the line
    // and gamma agree wherever the pointer ends.
    m_plot->replot();
    // Ends every drag with one signal, even if the pointer never moved.
    emit valueChanged(linePosition(LeftLine), linePosition(RightLine), m_gamma);
}
