#pragma once

#include <QMetaObject>
#include <QVector>
#include <QWidget>

#include <functional>

class QCheckBox;
class QPushButton;
class QSlider;
class QSpinBox;

namespace ORVIK {
namespace UI {

// The dock panel of display adjustments: hue, saturation, brightness,
// contrast and red, green and blue offsets (slider and spin box each), gray
// scale, invert, the tone curve editor and Default.
//
// The panel holds no image state: each change is sent out as the signal
// named after the UIManager call that forwards it to the current tab's
// viewer; the owner loads the current tab's values back with
// LoadViewerParameters, which sends nothing. Sliders do not track: a drag
// reports once, at release. Initial values come from the settings cache,
// which is saved when the panel goes. GUI thread only.
class AdvancePanel : public QWidget
{
    Q_OBJECT

public:
    // What making the previewed tone curve permanent did.
    enum class CurveCommit {
        NoViewer,  // no current tab: nothing happened
        Copied,    // the displayed image is the tab's frame now
        NotCopied, // the frame cannot take it (not 8-bit colour); unchanged
    };
    using CurveCommitHook = std::function<CurveCommit()>;

    explicit AdvancePanel(QWidget *parent = nullptr);
    ~AdvancePanel() override;

    // The call behind OK in the curve editor (UIManager::OnCurveChanged).
    // Without a hook OK does what it does without a current tab: nothing.
    void setCurveCommitHook(CurveCommitHook hook);

    // Shows the current viewer's values with the slot connections down;
    // mirror and flip are not shown.
    void LoadViewerParameters(int red, int green, int blue, int brightness, int contrast, int hue,
                              int saturation, bool gray, bool mirror, bool flip, bool invert);
    // live: the camera tab or a plug-in view, where a curve cannot be baked,
    // so the curve button is disabled.
    void UpdateControlState(bool live);

signals:
    void SetHue(int value);
    void SetSaturation(int value);
    void SetBrightness(int value);
    void SetContrast(int value);
    void SetRGBScale(int red, int green, int blue);
    void SetGrayScale(bool set);
    void SetInvert(bool set);
    void SetMirror(bool set);
    void SetFlip(bool set);
    // Tone-curve preview for the current viewer's setColorTable.
    void SetColorTable(int channel, QVector<double> &red, QVector<double> &green,
                       QVector<double> &blue);
    // The current tab rebuilds its display from its frame and parameters
    // (PictureViewer::onColorParaChanged).
    void OnColorParaChanged();

public slots:
    void onHueChanged(int val);
    void onSaturationChanged(int val);
    void onBrightnessChanged(int val);
    void onContrastChanged(int val);
    void onRedGainChanged(int val);
    void onGreenGainChanged(int val);
    void onBlueGainChanged(int val);
    void onGrayScale(bool set);
    void onInvert(bool set);
    void onMirror(bool set);
    void onFlip(bool set);
    void onDefault();
    void on_pushButton_curve_clicked();

private:
    enum Row { Hue, Saturation, Brightness, Contrast, Red, Green, Blue, kRowCount };

    void buildForm();
    void connectSliders();
    void disconnectSliders();
    void sendGains();

    QSlider *m_sliders[kRowCount] = {};
    QSpinBox *m_spins[kRowCount] = {};
    QMetaObject::Connection m_sliderConnections[kRowCount];
    QCheckBox *m_gray = nullptr;
    QCheckBox *m_invert = nullptr;
    QPushButton *m_curve = nullptr;
    QPushButton *m_default = nullptr;
    CurveCommitHook m_commitCurve;
};

} // namespace UI
} // namespace ORVIK
