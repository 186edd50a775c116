#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace ORVIK {
namespace UI {

// The play bar floating over a viewer that shows a multi-page file: play
// (checkable), previous and next, and the "page/count" label. The viewer
// creates and places it and connects it to its commands and its playback
// thread. GUI thread.
class KxdPlayToolBar : public QWidget
{
    Q_OBJECT

public:
    explicit KxdPlayToolBar(QWidget *parent = nullptr);
    ~KxdPlayToolBar() override;

    QToolButton *playButton() const;
    QToolButton *previousButton() const;
    QToolButton *nextButton() const;
    QLabel *positionLabel() const;

signals:
    void playKxd();
    void stopKxd();
    void nextKxd();
    void previousKxd();

public slots:
    void OnPlay(bool checked);
    void OnNext();
    void OnPrevious();
    // The play ended by itself: unchecks the play button without stopKxd.
    void OnPlayFinished();
    void OnKxdPos(int count, int pos);

protected:
    void enterEvent(QEvent *event) override;

private:
    void setupUi();
    void retranslateUi();

    QHBoxLayout *m_outerLayout = nullptr;
    QHBoxLayout *m_layout = nullptr;
    QToolButton *m_play = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_next = nullptr;
    QLabel *m_label = nullptr;
};

} // namespace UI
} // namespace ORVIK
