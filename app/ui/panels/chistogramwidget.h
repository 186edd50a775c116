#pragma once

#include <QString>
#include <QVector>
#include <QWidget>

class CHistogramPlot;
class QButtonGroup;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;

namespace ORVIK {
namespace UI {

// The histogram dock panel: the current tab's histogram on a CHistogramPlot,
// its display levels as three lines and three spin boxes, the channel the
// levels act on, the average gray value and, on the fluorescence tab, the
// light source.
//
// The panel holds no image state. A change of levels or channel is sent out
// as SetLevels / SetHistogramChannel, which the owner forwards to the current
// tab's viewer; values come in through OnHistogramChanged, which sends
// nothing back. While the panel is shown the settings cache's
// histogram_visible flag is set, so viewers count histograms only then.
// GUI thread only.
class CHistogramWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CHistogramWidget(QWidget *parent = nullptr);
    ~CHistogramWidget() override;

    CHistogramPlot *histogramPlot() const { return m_plot; }
    // Non-zero: dark plot background (50) with light axes (240); else
    // background 240 with black axes.
    void SetWindowsStyle(int dark);

signals:
    // Levels for the current viewer's setHistogramRange.
    void SetLevels(int left, int right, double gamma);
    // 0 RGB, 1 red, 2 green, 3 blue, 4 gray, for the current viewer.
    void SetHistogramChannel(int channel);

public slots:
    // A new histogram of the current viewer. Without isRoiEnable: 8 bits
    // while the red list has at most 256 entries, else 16; the counts, the
    // levels (clamped to 0 .. levels - 1) and gamma (0.01 .. 999, NaN 1) go
    // to the plot and the boxes with signals blocked. Always: the average
    // gray of the gray list. bitdepth and view are not used.
    void OnHistogramChanged(int bitdepth, QVector<double> r, QVector<double> g,
                            QVector<double> b, QVector<double> gray, int left, int right,
                            double gamma, void *view, bool isRoiEnable);
    void OnHistogramChanged(int bitdepth, QVector<double> r, QVector<double> g,
                            QVector<double> b, QVector<double> gray, int left, int right,
                            double gamma, void *view);
    // "FITC" selects green, "RHOD" red, "DAPI" blue, anything else RGB;
    // shows the name.
    void OnSetHistLightSourse(QString name);
    // true shows the light source row instead of the channel buttons.
    void OnFluoView(bool fluo);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildForm();
    void onPlotValueChanged(double lhs, double rhs, double gamma);
    void onChannelToggled(int id, bool checked);

    CHistogramPlot *m_plot = nullptr;
    QWidget *m_lightRow = nullptr;
    QWidget *m_channelRow = nullptr;
    QLabel *m_lightName = nullptr;
    QLabel *m_grayValue = nullptr;
    QSpinBox *m_left = nullptr;
    QSpinBox *m_right = nullptr;
    QDoubleSpinBox *m_gamma = nullptr;
    QButtonGroup *m_channels = nullptr;
};

} // namespace UI
} // namespace ORVIK
