#pragma once

#include <QSlider>

// A slider that jumps to where the left button presses it. The press position
// is widened by up to 8 pixels towards the nearer end (none in the middle), so
// both ends are easy to hit; a jump of 2 or less is not made. The horizontal
// mapping is used whatever the orientation.
class KxSlider : public QSlider
{
    Q_OBJECT

public:
    explicit KxSlider(QWidget *parent = nullptr);
    ~KxSlider() override;

    bool eventFilter(QObject *watched, QEvent *event) override;
};
