#pragma once

#include <QColor>
#include <QVector>
#include <QWidget>

class QCustomPlot;

// Plot of the line-profile panel: red, green and blue intensities along a
// line as three curves over the sample index. The panel writes the vectors
// and maxima directly, then calls refreshPlot. The QCustomPlot widget fills
// this widget; graphs 0-3 are red, green, blue and gray, on the bottom x and
// left y axes.
class CimageProfilePlot : public QWidget
{
    Q_OBJECT

public:
    explicit CimageProfilePlot(QWidget *parent = nullptr);
    ~CimageProfilePlot() override;

    // Redraws from the vectors and maxima: y 0 ... (largest finite maximum,
    // truncated) + 10 (non-finite maxima count as 0), x 0 ... red.size(),
    // keys rebuilt as 0, 1, ...; graphs 0-2 shown.
    void refreshPlot();
    // Night: white tick labels on (50, 50, 50), axes (240, 240, 240);
    // day: black tick labels on (240, 240, 240), black axes.
    void setNightStyle(bool night);
    // Base pen of all four axes: solid, 2 pixels, square cap, bevel join.
    void setAxisColor(const QColor &color);

    QCustomPlot *plot() const { return m_plot; }

    QVector<double> keys;
    QVector<double> red;
    QVector<double> green;
    QVector<double> blue;
    QVector<double> gray; // data of graph 3; nothing fills it
    int sample_count = 256;
    double max_red = 0;
    double max_green = 0;
    double max_blue = 0;
    int profile_type = 0; // stored only

public slots:
    void onTypeChanged(int idx);

private:
    QCustomPlot *m_plot;
};
