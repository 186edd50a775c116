#pragma once

#include <QPair>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;
class QTimer;
class QTimerEvent;
class KxSlider;

namespace ORVIK {
namespace GENERAL {
class KxData;
}
}

// The "Exposure" page of the camera control dock: auto exposure, target
// brightness, exposure time, gain, gamma and a software metering of a
// rectangle on the live image. Every camera call goes through CameraManager,
// which does nothing and reads 0 while no camera is open. GUI thread only.
//
// The exposure slider is not linear: position p (slider units, the camera's
// range truncated to integers) maps to an exposure through a logistic curve
// whose midpoint lies at two thirds of the slider; ExposeToSliderPosition is
// its inverse. Exposure values are in the camera's unit (ms for every device
// but "UVC Camera", whose unit the page does not show).
class Exposure : public QWidget
{
    Q_OBJECT

public:
    // Milliseconds of a monotonic clock; the region metering's 500 ms rule
    // reads it (tests inject their own).
    using Clock = std::function<qint64()>;
    // The camera viewer's auto-exposure rectangle in frame pixels.
    using AERectSource = std::function<QRect()>;
    // A new copy of the camera viewer's displayed frame, or null when it does
    // not preview; the page deletes the copy.
    using FrameSource = std::function<ORVIK::GENERAL::KxData *()>;

    explicit Exposure(QWidget *parent = nullptr);
    ~Exposure() override;

    // Dock and parameter-set operations.
    void ApplyPlayState(bool playing);
    void SetPageEnabled(bool enable);
    void SetGammaEnabled(bool enable);
    void StopTimers();
    void ApplyDefaults();
    void ApplyAutoExpose(int value);
    int GetAutoExpose() const;
    int GetBrightness() const;
    double GetExposeValue() const;
    int GetGain() const;
    int GetGamma() const;
    void SetBrightness(int value);
    void SetGain(int value);
    void SetGamma(int value);
    void SetExposeValue(double value);
    // The "auto_expose" check box; a change runs OnAutoExposeChecked.
    bool IsAutoExposeChecked() const;
    void SetAutoExposeChecked(bool checked);

    // Slider position for exposure x: 0 at or below exposeMin, the slider's
    // maximum at or above exposeMax, the inverse curve truncated toward zero
    // between. A degenerate or invalid range gives 0.
    int ExposeToSliderPosition(double x) const;
    // Exposure for slider position p (the curve), exact at both ends.
    double SliderPositionToExpose(int p) const;
    double exposeMin() const { return m_exposeMin; }
    double exposeMax() const { return m_exposeMax; }

    // Hooks to the camera viewer, set by whoever assembles the window. Without
    // them the region metering meters nothing.
    void setAERectSource(AERectSource source);
    void setFrameSource(FrameSource source);
    void setClock(Clock clock);

    // One region-metering tick and one auto-exposure poll, as the timers run
    // them (public so tests drive them without waiting).
    void meterRegion();
    void pollCamera();
    bool isRegionMetering() const { return m_regionTimerId != 0; }
    bool isPolling() const;

signals:
    void cameraParameterChange();
    void exposeValueChange(const double &val);
    void gainValueChange(const int &val);
    void exposeAcquireTimerStateChange(const bool &running);
    // Show or hide the auto-exposure rectangle on the camera viewer
    // ("AutoExpose Region" toggled).
    void showAERectRequested(bool show);

public slots:
    void OnExposeChanged(double value);
    void OnGainChanged(int value);
    void OnBrightnessChanged(int value);
    void OnGammaChanged(int value);
    void OnAutoExposeChecked(int state);
    void OnAutoExposeRegion(bool checked);
    void OnExposeValueChanged(const double &val);
    void OnGainValueChanged(const int &val);
    void OnExposeSpinBoxValueChange(int position);
    void OnExposeSliderValueChange(double value);
    void GetCameraExposeRange(const QPair<double, double> &range);
    void setExposeUnit(const QString &deviceName);
    void onExposeAcquireTimerStateChange(const bool &running);

private slots:
    void onSetAutoExposEnble(bool enable);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void buildForm();
    void setExposeGainEnabled(bool enable);
    void setBrightnessEnabled(bool enable);
    void startAcquireIfArmed();
    qint64 now() const;
    // Puts value on slider; a slider that already shows it emits nothing, so
    // its slot (which writes the camera and the field) is run here instead.
    void showAndApply(KxSlider *slider, int value, void (Exposure::*slot)(int));

    QCheckBox *m_autoExposeBox = nullptr;
    QLabel *m_brightnessLabel = nullptr;
    QSpinBox *m_brightnessSpin = nullptr;
    KxSlider *m_brightnessSlider = nullptr;
    QLabel *m_exposeLabel = nullptr;
    QDoubleSpinBox *m_exposeSpin = nullptr;
    KxSlider *m_exposeSlider = nullptr;
    QLabel *m_gainLabel = nullptr;
    QSpinBox *m_gainSpin = nullptr;
    KxSlider *m_gainSlider = nullptr;
    QLabel *m_gammaLabel = nullptr;
    QSpinBox *m_gammaSpin = nullptr;
    KxSlider *m_gammaSlider = nullptr;
    QCheckBox *m_regionBox = nullptr;

    int m_autoExpose = 1;
    double m_exposeValue = 10.0;
    int m_brightness = 120;
    int m_gamma = 50;
    int m_gain = 0;
    int m_regionTimerId = 0;
    // Clock reading of the last target change; no change made yet when unset.
    qint64 m_lastAdjustTime = 0;
    QTimer *m_acquireTimer = nullptr;
    double m_exposeMin = 0.0;
    double m_exposeMax = 1024.0;

    AERectSource m_aeRectSource;
    FrameSource m_frameSource;
    Clock m_clock;
};
