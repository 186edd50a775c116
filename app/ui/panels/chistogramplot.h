#pragma once

#include <QColor>
#include <QVector>
#include <QWidget>

class QCustomPlot;
class QMouseEvent;
class QCPColorScale;
class QCPItemStraightLine;

// Histogram of an image with its display levels: four count graphs (red,
// green, blue, gray), the transfer curve, a colour bar under the axes and
// three vertical lines (left level, right level, gamma) that the user drags.
// Keys are bin indices 0 .. levels() - 1; a line's x is in bin units and may
// hold fractions while it is dragged. Gamma and the gamma line's position
// follow each other (gammaLinePosition, gammaFromPosition); gamma is kept in
// 0.01 .. 999.
//
// The QCustomPlot fills this widget (plot()); its pointer events come here
// first. The lines exist from the first updatePlot on; before that the level
// and gamma setters do nothing. GUI thread only.
class CHistogramPlot : public QWidget
{
    Q_OBJECT

public:
    enum Line { NoLine = -1, LeftLine, RightLine, GammaLine };

    static constexpr double kMinGamma = 0.01;
    static constexpr double kMaxGamma = 999.0;

    explicit CHistogramPlot(QWidget *parent = nullptr);
    ~CHistogramPlot() override;

    QCustomPlot *plot() const { return m_plot; }

    // 8 or 16 (other values count as 16): levels 2^bits, bin positions
    // 0 .. levels - 1, every list resized to levels (zeros), x range
    // -1 .. levels.
    void setBitDepth(int bits);
    int bitDepth() const { return m_bitDepth; }
    int levels() const { return m_levels; }
    // Copies the counts into the bins, reading each list only as far as the
    // shortest of the four; bins beyond stay 0. Records each list's largest
    // value (non-finite values count as 0). Does not redraw.
    void setCounts(const QVector<double> &red, const QVector<double> &green,
                   const QVector<double> &blue, const QVector<double> &gray);

    // Graph data, visibility by channel type, colour bar, y range 0 .. the
    // shown maximum (1.1 x the other bins' top when the first or last bin
    // holds more than twice it), x range -2 .. levels + 2, lines (created on
    // first use), transfer curve; repaints.
    void updatePlot();
    // For each bin i: 0 outside qRound(left) .. qRound(right), else
    // top * ((i - left) / (right - left))^gamma with the ratio held in 0 .. 1;
    // right <= left gives a step at right. top is the y range's upper bound.
    void updateTransferCurve();
    // Clamps gamma (NaN gives 1), places the gamma line from it, updates the
    // transfer curve, repaints and emits valueChanged. Nothing before the
    // lines exist.
    void setGamma(double gamma);
    double gamma() const { return m_gamma; }
    // All three at once (creating the lines when needed): left and right
    // lines, gamma clamped, gamma line and transfer curve. With redraw, one
    // repaint and one valueChanged; without, neither (updatePlot follows).
    void setLevels(double left, double right, double gamma, bool redraw = true);
    // Base pens of the four axes: colour, width 2, solid.
    void setAxisColor(const QColor &color);
    void setBackgroundColor(const QColor &color);

    bool hasLines() const { return m_left != nullptr; }
    // x of a line; 0 before the lines exist.
    double linePosition(Line line) const;
    int channelType() const { return m_channelType; }
    const QVector<double> &counts(int channel) const; // 0 red, 1 green, 2 blue, 3 gray
    double maximum(int channel) const;
    const QVector<double> &transferCurve() const { return m_transfer; }
    Line draggedLine() const { return m_dragged; }

    // Gamma line x for the levels and gamma: ((right + 1) gamma + left) / (gamma + 1).
    static double gammaLinePosition(double left, double right, double gamma);
    // Gamma from the gamma line x: (x - left) / (right + 1 - x), clamped to
    // kMinGamma .. kMaxGamma (and kMaxGamma where the divisor is not positive).
    static double gammaFromPosition(double left, double right, double position);
    static double clampGamma(double gamma);

signals:
    void valueChanged(double lhs, double rhs, double gamma);

public slots:
    // 0 RGB, 1 red, 2 green, 3 blue, 4 gray.
    void onTypeChanged(int idx);
    void setLeftVal(int val);
    void setRightVal(int val);

private:
    friend class HistogramCanvas;

    void handlePress(QMouseEvent *event);
    void handleMove(QMouseEvent *event);
    void handleRelease(QMouseEvent *event);
    Line lineAt(const QPoint &pos) const;
    void ensureLines();
    void moveLine(QCPItemStraightLine *line, double x);
    void placeGammaLine();
    double pointerX(const QPoint &pos) const;

    QCustomPlot *m_plot;
    QCPColorScale *m_colorBar;
    QVector<double> m_positions;
    QVector<double> m_counts[4];
    double m_maxima[4] = {0, 0, 0, 0};
    double m_innerMaxima[4] = {0, 0, 0, 0}; // without the first and the last bin
    QVector<double> m_transfer;
    int m_levels = 256;
    int m_bitDepth = 8;
    int m_channelType = 0;
    double m_gamma = 1.0;
    QCPItemStraightLine *m_left = nullptr;
    QCPItemStraightLine *m_right = nullptr;
    QCPItemStraightLine *m_gammaLine = nullptr;
    Line m_dragged = NoLine;
};
