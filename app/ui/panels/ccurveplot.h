#pragma once

#include <QColor>
#include <QVector>
#include <QWidget>

#include <memory>

class COrvikAlgorithmDllLite;
class QCPGraph;
class QCustomPlot;
class QMouseEvent;

// The tone curve of the curve editor, for four channels: 0 RGB (all three
// colours together), 1 red, 2 green, 3 blue. Each channel keeps its control
// points (plot units 0 .. 255, (0, 0) and (255, 255) at start) and its last
// computed curve, whose y list is the channel's table: 256 output levels
// (0 .. 255) indexed by input level.
//
// The curve through the points comes from the algorithm library (id 6);
// without a library, or when it fails, the points still move and the curve
// and table keep their last state. Every successful computation sets the
// changed flag; a pointer release (and reset) then sends colorTableChanged
// and clears it. Construction computes the RGB curve, so the first release
// sends the straight curve.
//
// The QCustomPlot fills this widget (plot()); its pointer handling is
// replaced by the editing below. GUI thread only.
class CCurvePlot : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kLevels = 256;

    // Loads the algorithm library from the application folder.
    explicit CCurvePlot(QWidget *parent = nullptr);
    // Uses algorithm (may be null: no curve is ever computed).
    CCurvePlot(std::unique_ptr<COrvikAlgorithmDllLite> algorithm, QWidget *parent = nullptr);
    ~CCurvePlot() override;

    QCustomPlot *plot() const { return m_plot; }

    void setChannel(int channel);
    int channel() const { return m_channel; }
    // Colour of the RGB curve; computes the current curve.
    void setCurveColor(const QColor &color);
    void setBackgroundColor(const QColor &color);
    // Every channel back to (0, 0), (255, 255) and identity tables; computes
    // the current curve and sends it as a release does.
    void reset();

    QVector<double> pointsX(int channel) const;
    QVector<double> pointsY(int channel) const;
    QVector<double> table(int channel) const;
    bool isChanged() const { return m_changed; }
    int selectedPoint() const { return m_selected; }

    // Plot coordinates of a widget position of plot(), rounded to float.
    QPointF toPlot(const QPoint &pos) const;
    // Widget position of plot() showing plot coordinates.
    QPoint toWidget(const QPointF &value) const;

signals:
    // Channel 0: all three tables are the RGB table. 1-3: the red, green and
    // blue tables, each its channel's own.
    void colorTableChanged(int channel, QVector<double> &red, QVector<double> &green,
                           QVector<double> &blue);

private:
    friend class CurveCanvas;

    struct Channel
    {
        QVector<double> px, py; // control points, in list order
        QVector<double> cx, cy; // curve keys and table
    };

    void init();
    void interpolate();
    void showPoints();
    void sendTables();
    QColor channelColor() const;
    void handlePress(QMouseEvent *event);
    void handleMove(QMouseEvent *event);
    void handleDoubleClick(QMouseEvent *event);
    void handleRelease(QMouseEvent *event);

    QCustomPlot *m_plot = nullptr;
    QCPGraph *m_curveGraph = nullptr;
    QCPGraph *m_pointGraph = nullptr;
    std::unique_ptr<COrvikAlgorithmDllLite> m_algorithm;
    Channel m_channels[4];
    int m_channel = 0;
    int m_selected = -1;
    bool m_changed = false;
    QColor m_rgbColor = QColor(40, 40, 40);
};
