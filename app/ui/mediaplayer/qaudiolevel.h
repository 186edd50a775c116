#pragma once

#include <QWidget>

// One channel's level meter: red from the left up to level x width, black
// after it. Level 1.0 is full scale. 15 to 50 pixels high.
class QAudioLevel : public QWidget
{
    Q_OBJECT

public:
    explicit QAudioLevel(QWidget *parent = nullptr);
    ~QAudioLevel() override;

    qreal level() const { return m_level; }
    // Repaints only when the level changes.
    void setLevel(qreal level);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_level = 0.0;
};
