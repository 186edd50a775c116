#pragma once

#include <QDialog>

class ExpendSlider;
class QPushButton;

namespace ORVIK {
namespace UI {

// The frameless pop-up of a ValueSlider: "-" button, slider, "+" button,
// working on whole numbers. Every change of its value is reported through
// valueChanged, also when the value stays the same; moving the handle
// reports nothing until it is released. It closes itself when another window
// becomes active. GUI thread only.
class FloatSlider : public QDialog
{
    Q_OBJECT

public:
    explicit FloatSlider(QWidget *parent = nullptr);
    ~FloatSlider() override;

    void setRange(int min, int max, int step);
    // Sets the slider to v (kept inside the range) and emits valueChanged
    // with the slider's value.
    void setValue(int v);

    ExpendSlider *slider() const { return m_slider; }

signals:
    void valueChanged(int val);
    void valueChangedext(int val);
    void valuebirghtChanged(int value);
    void EnableSetupValue(bool val);

public slots:
    // One page step up or down, held inside the range; always emits.
    void on_btn_add_clicked();
    void on_btn_minus_clicked();
    void onSliderRelease();
    void slider_mousePressEvent(QMouseEvent *event);
    void onValueChanged(int val);
    void onValuebirghtChanged(int value);
    void onEnableSetupValue(bool val);

protected:
    bool event(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPushButton *m_minus;
    ExpendSlider *m_slider;
    QPushButton *m_add;
};

} // namespace UI
} // namespace ORVIK
