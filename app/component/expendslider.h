#pragma once

#include <QSlider>

// Slider of the value sliders with minus and plus buttons. The wheel does not
// move it: a step up emits wheelBigEvent, a step down wheelSmallEvent. A press
// emits EnableSetupValue(false); each release emits EnableSetupValue(true) on
// the GUI thread 100 ms or more later (one WorkThread per release). A notice
// still pending when the slider is destroyed is dropped.
class ExpendSlider : public QSlider
{
    Q_OBJECT

public:
    explicit ExpendSlider(QWidget *parent = nullptr);
    ~ExpendSlider() override;

signals:
    void EnableSetupValue(bool value);
    void wheelBigEvent();
    void wheelSmallEvent();

public slots:
    void onEnableSetupValue(bool value);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
};
