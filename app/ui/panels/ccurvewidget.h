#pragma once

#include <QColor>
#include <QDialog>
#include <QVector>

#include <memory>

class CCurvePlot;
class COrvikAlgorithmDllLite;

// The modal tone curve editor: a CCurvePlot with one button per channel
// (RGB, red, green, blue), Reset, OK and Cancel. Each finished edit goes out
// as colorTableChanged; OK accepts, Cancel and closing reject. A new dialog
// starts from the straight curve. GUI thread only.
class CCurveWidget : public QDialog
{
    Q_OBJECT

public:
    CCurveWidget(QWidget *parent, const QColor &curveColor, const QColor &background);
    // As above, with the plot using algorithm (may be null).
    CCurveWidget(QWidget *parent, const QColor &curveColor, const QColor &background,
                 std::unique_ptr<COrvikAlgorithmDllLite> algorithm);
    ~CCurveWidget() override;

    CCurvePlot *curvePlot() const { return m_plot; }

signals:
    void colorTableChanged(int channel, QVector<double> &red, QVector<double> &green,
                           QVector<double> &blue);

public slots:
    void onPlotColorTableChanged(int channel, QVector<double> &red, QVector<double> &green,
                                 QVector<double> &blue);

private slots:
    void on_pushButton_rgb_clicked();
    void on_pushButton_Red_clicked();
    void on_pushButton_Green_clicked();
    void on_pushButton_Blue_clicked();
    void on_pushButton_Reset_clicked();
    void on_pushButton_OK_clicked();
    void on_pushButton_Cancel_clicked();

private:
    void buildForm(const QColor &curveColor, const QColor &background);

    CCurvePlot *m_plot = nullptr;
};
